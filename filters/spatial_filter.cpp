// Spatial filter: square integer kernels (built-in or the caller's), applied as
// correlation with edge samples repeated, turned to the bitmap's stored orientation.
#include "filters/filters.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

#define K3(divisor, bias, m0, m1, m2, m3, m4, m5, m6, m7, m8) \
    { SPATIAL_FILTER_KERNEL_SIZE, divisor, bias, 3, { m0, m1, m2, m3, m4, m5, m6, m7, m8 } }

// value = sum / divisor (truncating; 1 means none) + bias, limited to 0..maxValue.
template <typename T>
void NormalizeSamples(const int32_t *__restrict sums, T *__restrict out, size_t count, int32_t divisor, int64_t bias,
                      int64_t maxValue) {
    if (divisor == 1 && bias >= -(1 << 20) && bias <= (1 << 20)) {
        // Limiting the sums to +-2^30 first keeps the addition in 32 bits without
        // changing any clamped result.
        const int32_t b = static_cast<int32_t>(bias);
        const int32_t top = static_cast<int32_t>(maxValue);
        auto one = [&](size_t i) {
            const int32_t s = std::clamp(sums[i], -(1 << 30), 1 << 30);
            out[i] = static_cast<T>(std::clamp(s + b, 0, top));
        };
        size_t i = 0;
        for (; i + 16 <= count; i += 16)
            for (size_t j = i; j < i + 16; ++j)
                one(j);
        for (; i < count; ++i)
            one(i);
    } else if (divisor == 1) {
        for (size_t i = 0; i < count; ++i)
            out[i] = static_cast<T>(std::clamp<int64_t>(sums[i] + bias, 0, maxValue));
    } else if (divisor == -1) {
        for (size_t i = 0; i < count; ++i)
            out[i] = static_cast<T>(std::clamp<int64_t>(-int64_t{sums[i]} + bias, 0, maxValue));
    } else {
        for (size_t i = 0; i < count; ++i)
            out[i] = static_cast<T>(std::clamp<int64_t>(sums[i] / divisor + bias, 0, maxValue));
    }
}

template <typename T>
constexpr int64_t SampleMax() {
    return sizeof(T) == 2 ? 65535 : 255;
}

template <typename T>
int64_t ScaledBias(int32_t bias) {
    return sizeof(T) == 2 ? int64_t{bias} * 257 : int64_t{bias};
}

// One output row of the 3 x 3 path. The three rows are padded (pixel x + 1 holds image
// column x); sums wrap in 32 bits, as the weights are not bounded.
template <typename T>
void Convolve3x3Row(uint32_t width, const SpatialFilterKernel *kernel, T *out,
                    const T *__restrict above, const T *__restrict current,
                    const T *__restrict below, uint32_t channels, uint32_t twiceChannels,
                    int32_t *__restrict sums) {
    const int32_t *m = kernel->matrix;
    const uint32_t w0 = static_cast<uint32_t>(m[0]), w1 = static_cast<uint32_t>(m[1]),
                   w2 = static_cast<uint32_t>(m[2]), w3 = static_cast<uint32_t>(m[3]),
                   w4 = static_cast<uint32_t>(m[4]), w5 = static_cast<uint32_t>(m[5]),
                   w6 = static_cast<uint32_t>(m[6]), w7 = static_cast<uint32_t>(m[7]),
                   w8 = static_cast<uint32_t>(m[8]);
    const size_t count = static_cast<size_t>(width) * channels;
    const size_t c1 = channels, c2 = twiceChannels;
    auto cell = [&](size_t i) {
        const uint32_t s = w0 * above[i] + w1 * above[i + c1] + w2 * above[i + c2] +
                           w3 * current[i] + w4 * current[i + c1] + w5 * current[i + c2] +
                           w6 * below[i] + w7 * below[i + c1] + w8 * below[i + c2];
        sums[i] = static_cast<int32_t>(s);
    };
    size_t i = 0;
    for (; i + 16 <= count; i += 16)
        for (size_t j = i; j < i + 16; ++j)
            cell(j);
    for (; i < count; ++i)
        cell(i);
    NormalizeSamples(sums, out, count, kernel->divisor, ScaledBias<T>(kernel->bias),
                     SampleMax<T>());
}

void Convolve3x3Row8(uint32_t width, const SpatialFilterKernel *kernel, uint8_t *out,
                     const uint8_t *above, const uint8_t *current, const uint8_t *below,
                     uint32_t channels, uint32_t twiceChannels, int32_t *sums) {
    Convolve3x3Row(width, kernel, out, above, current, below, channels, twiceChannels, sums);
}

void Convolve3x3Row16(uint32_t width, const SpatialFilterKernel *kernel, uint16_t *out,
                      const uint16_t *above, const uint16_t *current, const uint16_t *below,
                      uint32_t channels, uint32_t twiceChannels, int32_t *sums) {
    Convolve3x3Row(width, kernel, out, above, current, below, channels, twiceChannels, sums);
}

// Adds one kernel row into the sums. The input row is padded so that sample i + k x
// channels is column x - h + k of the sample i (x = i / channels), edges repeated.
template <typename T>
void ConvolveRows(uint32_t width, const int32_t *matrixRow, uint32_t n, int32_t *__restrict sums,
                  const T *padded, uint32_t channels) {
    const size_t count = static_cast<size_t>(width) * channels;
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t w = static_cast<uint32_t>(matrixRow[k]);
        if (w == 0)
            continue;
        const T *__restrict src = padded + static_cast<size_t>(k) * channels;
        // Fixed blocks of 16 let the compiler use vector code without a cost guess.
        size_t i = 0;
        for (; i + 16 <= count; i += 16)
            for (size_t j = i; j < i + 16; ++j)
                sums[j] = static_cast<int32_t>(static_cast<uint32_t>(sums[j]) + w * src[j]);
        for (; i < count; ++i)
            sums[i] = static_cast<int32_t>(static_cast<uint32_t>(sums[i]) + w * src[i]);
    }
}

void ConvolveRows8(uint32_t width, const int32_t *matrixRow, uint32_t n, int32_t *sums,
                   const uint8_t *padded, uint32_t channels) {
    ConvolveRows(width, matrixRow, n, sums, padded, channels);
}

void ConvolveRows16(uint32_t width, const int32_t *matrixRow, uint32_t n, int32_t *sums,
                    const uint16_t *padded, uint32_t channels) {
    ConvolveRows(width, matrixRow, n, sums, padded, channels);
}

void NormalizeSums8(uint32_t width, const int32_t *sums, uint8_t *out, int32_t divisor,
                    int32_t bias, uint32_t channels) {
    NormalizeSamples(sums, out, static_cast<size_t>(width) * channels, divisor,
                     ScaledBias<uint8_t>(bias), 255);
}

void NormalizeSums16(uint32_t width, const int32_t *sums, uint16_t *out, int32_t divisor,
                     int32_t bias, uint32_t channels) {
    NormalizeSamples(sums, out, static_cast<size_t>(width) * channels, divisor,
                     ScaledBias<uint16_t>(bias), 65535);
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

    int32_t *sums = sumRow.get();
    for (int32_t y = 0; y < height; ++y) {
        result = FillPaddedRowRing(&ring, raw, y);
        if (result != 1)
            break;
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
