// Spatial filter: square integer kernels (built-in or the caller's), applied as
// correlation with edge samples repeated, turned to the bitmap's stored orientation.
#include "filters/filters.h"
#include "filters/spatial_kernels.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

#define K3(divisor, bias, m0, m1, m2, m3, m4, m5, m6, m7, m8) \
    { SPATIAL_FILTER_KERNEL_SIZE, divisor, bias, 3, { m0, m1, m2, m3, m4, m5, m6, m7, m8 } }

// The row kernels (filters/spatial_kernels.h), picked per call.
void Convolve3x3Row8(uint32_t width, const SpatialFilterKernel *kernel, uint8_t *out,
                     const uint8_t *above, const uint8_t *current, const uint8_t *below,
                     uint32_t channels, uint32_t twiceChannels, int32_t *sums) {
    PickKernel(kConvolve3x3Row8)(width, kernel, out, above, current, below, channels, twiceChannels, sums);
}

void Convolve3x3Row16(uint32_t width, const SpatialFilterKernel *kernel, uint16_t *out,
                      const uint16_t *above, const uint16_t *current, const uint16_t *below,
                      uint32_t channels, uint32_t twiceChannels, int32_t *sums) {
    PickKernel(kConvolve3x3Row16)(width, kernel, out, above, current, below, channels, twiceChannels, sums);
}

void ConvolveRows8(uint32_t width, const int32_t *matrixRow, uint32_t n, int32_t *sums,
                   const uint8_t *padded, uint32_t channels) {
    PickKernel(kConvolveRows8)(width, matrixRow, n, sums, padded, channels);
}

void ConvolveRows16(uint32_t width, const int32_t *matrixRow, uint32_t n, int32_t *sums,
                    const uint16_t *padded, uint32_t channels) {
    PickKernel(kConvolveRows16)(width, matrixRow, n, sums, padded, channels);
}

void NormalizeSums8(uint32_t width, const int32_t *sums, uint8_t *out, int32_t divisor,
                    int32_t bias, uint32_t channels) {
    PickKernel(kNormalizeSums8)(width, sums, out, divisor, bias, channels);
}

void NormalizeSums16(uint32_t width, const int32_t *sums, uint16_t *out, int32_t divisor,
                     int32_t bias, uint32_t channels) {
    PickKernel(kNormalizeSums16)(width, sums, out, divisor, bias, channels);
}

} // namespace

const SpatialFilterKernel3x3 SpatialFilterTable[SPATIAL_FILTER_COUNT] = {
    K3(1, 128, 0, 1, 0, 0, 0, 0, 0, -1, 0),       // emboss N
    K3(1, 128, 0, 0, 1, 0, 0, 0, -1, 0, 0),       // emboss NE
    K3(1, 128, 0, 0, 0, -1, 0, 1, 0, 0, 0),       // emboss E
    K3(1, 128, -1, 0, 0, 0, 0, 0, 0, 0, 1),       // emboss SE
    K3(1, 128, 0, -1, 0, 0, 0, 0, 0, 1, 0),       // emboss S
    K3(1, 128, 0, 0, -1, 0, 0, 0, 1, 0, 0),       // emboss SW
    K3(1, 128, 0, 0, 0, 1, 0, -1, 0, 0, 0),       // emboss W
    K3(1, 128, 1, 0, 0, 0, 0, 0, 0, 0, -1),       // emboss NW
    K3(1, 0, 1, 1, 1, 1, -2, 1, -1, -1, -1),      // gradient N
    K3(1, 0, 1, 1, 1, -1, -2, 1, -1, -1, 1),      // gradient NE
    K3(1, 0, -1, 1, 1, -1, -2, 1, -1, 1, 1),      // gradient E
    K3(1, 0, -1, -1, 1, -1, -2, 1, 1, 1, 1),      // gradient SE
    K3(1, 0, -1, -1, -1, 1, -2, 1, 1, 1, 1),      // gradient S
    K3(1, 0, 1, -1, -1, 1, -2, -1, 1, 1, 1),      // gradient SW
    K3(1, 0, 1, 1, -1, 1, -2, -1, 1, 1, -1),      // gradient W
    K3(1, 0, 1, 1, 1, 1, -2, -1, 1, -1, -1),      // gradient NW
    K3(1, 0, 0, -1, 0, -1, 4, -1, 0, -1, 0),      // Laplacian, four neighbours
    K3(1, 0, -1, -1, -1, -1, 8, -1, -1, -1, -1),  // Laplacian, eight neighbours
    K3(1, 0, 1, -2, 1, -2, 4, -2, 1, -2, 1),      // Laplacian, weighted
    K3(1, 0, -1, 0, -1, 0, 4, 0, -1, 0, -1),      // Laplacian, diagonal
    K3(1, 0, 0, -1, 0, 0, 2, 0, 0, -1, 0),        // Laplacian, horizontal edges
    K3(1, 0, 0, 0, 0, -1, 2, -1, 0, 0, 0),        // Laplacian, vertical edges
    K3(1, 0, 1, 2, 1, 0, 0, 0, -1, -2, -1),       // Sobel, horizontal edges
    K3(1, 0, 1, 0, -1, 2, 0, -2, 1, 0, -1),       // Sobel, vertical edges
    K3(1, 0, -1, -1, -1, 0, 0, 0, 1, 1, 1),       // Prewitt, horizontal edges
    K3(1, 0, 1, 0, -1, 1, 0, -1, 1, 0, -1),       // Prewitt, vertical edges
    K3(1, 0, -1, 0, 0, 0, 1, 0, 0, 0, 0),         // shift and difference, diagonal
    K3(1, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0),         // shift and difference, horizontal
    K3(1, 0, 0, 0, 0, -1, 1, 0, 0, 0, 0),         // shift and difference, vertical
    K3(1, 0, -1, -1, -1, 2, 2, 2, -1, -1, -1),    // line, horizontal
    K3(1, 0, -1, 2, -1, -1, 2, -1, -1, 2, -1),    // line, vertical
    K3(1, 0, -1, -1, 2, -1, 2, -1, 2, -1, -1),    // line, rising
    K3(1, 0, 2, -1, -1, -1, 2, -1, -1, -1, 2),    // line, falling
};

int32_t SpatialFilter3x3(BitmapDescriptor *bitmap, const SpatialFilterKernel *kernel) {
    if (kernel->divisor == 0)
        return RES_INVALID_PARAMETER;
    RowAccessContext *raw = nullptr;
    int32_t result = OpenRowAccess(bitmap, &raw, ROW_ACCESS_WHOLE);
    if (result != 1)
        return result;
    RowAccessPtr context(raw);

    const uint32_t bits = GetRowWorkBitsPerChannel(raw);
    const uint32_t channels = GetRowWorkChannels(raw);
    const size_t rowBytes = GetRowWorkBytes(raw);
    const uint32_t width = static_cast<uint32_t>(std::max(bitmap->width, 0));
    const int32_t height = bitmap->height;
    const size_t bufferBytes = rowBytes + 4 * static_cast<size_t>(channels);

    auto output = AllocKernelArray<uint8_t>(bufferBytes);
    auto first = AllocKernelArray<uint8_t>(bufferBytes);
    auto second = AllocKernelArray<uint8_t>(bufferBytes);
    auto third = AllocKernelArray<uint8_t>(bufferBytes);
    auto sumRow = AllocKernelArray<int32_t>(static_cast<size_t>(width) * channels);
    if (!output || !first || !second || !third || !sumRow)
        return RES_NO_MEMORY;

    result = InitRowProgressFull(raw, bitmap);
    if (result != 1)
        return result;

    int32_t *sums = sumRow.get();
    return RunPadded3x3Rows(
        raw, first.get(), second.get(), third.get(), output.get(), bufferBytes, width, height,
        static_cast<int32_t>(channels), bits,
        [&](const uint8_t *above, const uint8_t *current, const uint8_t *below) {
            if (bits == 16)
                Convolve3x3Row16(width, kernel, reinterpret_cast<uint16_t *>(output.get()),
                                 reinterpret_cast<const uint16_t *>(above),
                                 reinterpret_cast<const uint16_t *>(current),
                                 reinterpret_cast<const uint16_t *>(below), channels, 2 * channels,
                                 sums);
            else
                Convolve3x3Row8(width, kernel, output.get(), above, current, below, channels,
                                2 * channels, sums);
        });
}

int32_t SpatialFilterNxN(BitmapDescriptor *bitmap, const SpatialFilterKernel *kernel) {
    const uint32_t n = kernel->dimension;
    if (n == 0 || kernel->divisor == 0)
        return RES_INVALID_PARAMETER;
    RowAccessContext *raw = nullptr;
    int32_t result = OpenRowAccess(bitmap, &raw, ROW_ACCESS_WHOLE);
    if (result != 1)
        return result;
    RowAccessPtr context(raw);

    const uint32_t bits = GetRowWorkBitsPerChannel(raw);
    const uint32_t channels = GetRowWorkChannels(raw);
    const size_t rowBytes = GetRowWorkBytes(raw);
    const uint32_t width = static_cast<uint32_t>(std::max(bitmap->width, 0));
    const int32_t height = bitmap->height;
    const size_t samplesPerRow = static_cast<size_t>(width) * channels;

    PaddedRowRing ring;
    if (InitPaddedRowRing(&ring, raw, n, width, height) != 1)
        return RES_NO_MEMORY;
    std::unique_ptr<PaddedRowRing, void (*)(PaddedRowRing *)> ringGuard(&ring, FreePaddedRowRing);
    auto sumRow = AllocKernelArray<int32_t>(samplesPerRow);
    auto output = AllocKernelArray<uint8_t>(rowBytes + 4 * static_cast<size_t>(channels));
    if (!sumRow || !output)
        return RES_NO_MEMORY;

    result = InitRowProgressFull(raw, bitmap);
    if (result != 1)
        return result;

    // 8-bit samples under weights whose sums fit 16 bits: every tap of a row in one pass.
    // Such weights have at most 128 taps that are not 0.
    constexpr uint32_t kListedTaps = 128;
    int32_t tapWeights[kListedTaps];
    uint32_t tapRows[kListedTaps], tapColumns[kListedTaps];
    const uint8_t *tapSources[kListedTaps];
    uint32_t tapCount = 0;
    bool listed = bits == 8;
    for (uint32_t r = 0; r < n && listed; ++r)
        for (uint32_t c = 0; c < n && listed; ++c) {
            const int32_t w = kernel->matrix[static_cast<size_t>(r) * n + c];
            if (w == 0)
                continue;
            if (tapCount == kListedTaps) {
                listed = false;
                break;
            }
            tapWeights[tapCount] = w;
            tapRows[tapCount] = r;
            tapColumns[tapCount++] = c;
        }
    listed = listed && TapSumsFitSixteenBits(tapWeights, tapCount, kernel->divisor, kernel->bias);
    const TapList8Fn tapList = PickKernel(kTapList8);

    int32_t *sums = sumRow.get();
    for (int32_t y = 0; y < height; ++y) {
        result = FillPaddedRowRing(&ring, raw, y);
        if (result != 1)
            break;
        if (listed) {
            for (uint32_t t = 0; t < tapCount; ++t)
                tapSources[t] = PaddedRingRow(&ring, int64_t{y} - ring.h + tapRows[t]) +
                                static_cast<size_t>(tapColumns[t]) * channels;
            tapList(tapSources, tapWeights, tapCount, samplesPerRow, kernel->divisor, kernel->bias, output.get());
            result = WriteRow(raw, output.get(), y, nullptr, 0);
            if (result != 1)
                break;
            continue;
        }
        std::memset(sums, 0, samplesPerRow * sizeof(int32_t));
        for (uint32_t r = 0; r < n; ++r) {
            const uint8_t *row = PaddedRingRow(&ring, int64_t{y} - ring.h + r);
            const int32_t *matrixRow = kernel->matrix + static_cast<size_t>(r) * n;
            if (bits == 16)
                ConvolveRows16(width, matrixRow, n, sums, reinterpret_cast<const uint16_t *>(row),
                               channels);
            else
                ConvolveRows8(width, matrixRow, n, sums, row, channels);
        }
        if (bits == 16)
            NormalizeSums16(width, sums, reinterpret_cast<uint16_t *>(output.get()),
                            kernel->divisor, kernel->bias, channels);
        else
            NormalizeSums8(width, sums, output.get(), kernel->divisor, kernel->bias, channels);
        result = WriteRow(raw, output.get(), y, nullptr, 0);
        if (result != 1)
            break;
    }
    return result;
}

PX_EXPORT int32_t PXAPI PX_SpatialFilterBitmap(BitmapDescriptor *bitmap,
                                               const SpatialFilterKernel *kernel) {
    if (const int32_t entry = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED); entry != RES_SUCCESS)
        return entry;
    KernelBuffer<SpatialFilterKernel> turned;
    const SpatialFilterKernel *use = nullptr;
    const KernelLayout layout{offsetof(SpatialFilterKernel, matrix),
                              offsetof(SpatialFilterKernel, dimension), 0};
    const int32_t prepared = PrepareKernelArgument(kernel, SPATIAL_FILTER_COUNT,
                                                   SpatialFilterTableKernel,
                                                   SPATIAL_FILTER_KERNEL_SIZE, layout,
                                                   bitmap->orientation, &turned, &use);
    if (prepared != 1)
        return prepared;

    const int32_t result =
        use->dimension == 3 ? SpatialFilter3x3(bitmap, use) : SpatialFilterNxN(bitmap, use);
    turned.reset();
    MarkBitmapModified(bitmap);
    return result;
}
