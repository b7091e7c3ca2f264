// Spatial filter: square integer kernels (built-in or the caller's), applied as
// correlation with edge samples repeated, turned to the bitmap's stored orientation.
#include "filters/filters.h"
#include "filters/spatial_kernels.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// The weights go row by row: m0 to m2 weigh the left, middle and right pixel of the row above, m4
// the pixel itself and m6 to m8 the row below. The 3 is the dimension, which sends the kernel to
// the fixed 3 x 3 path.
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
    // The bias is passed as written for 8 bits; the kernel multiplies it by 257, so 128 becomes
    // 32896 here.
    PickKernel(kNormalizeSums16)(width, sums, out, divisor, bias, channels);
}

} // namespace

// In each entry the weights add up to 0, so a flat area comes out as the bias: 128 for embossing
// and 0 for the others. With emboss N, 100 above and 60 below give 100 - 60 + 128 = 168. Where the
// bias is 0 a negative response is cut to 0, so those kernels show an edge by its positive side.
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
    // NormalizeSamples divides by this value, so 0 is refused before a row is touched.
    if (kernel->divisor == 0)
        return RES_INVALID_PARAMETER;
    KernelBuffer<int32_t> sums;
    return RunSquare3x3(
        bitmap,
        [&](const SquarePass &pass) {
            // Allocated here because the row length is known only once the pass is. The buffer is
            // held outside both callbacks, so the row callback can still use it; a failed
            // allocation is answered with false.
            sums = AllocKernelArray<int32_t>(pass.samples);
            return sums != nullptr;
        },
        [&](const SquarePass &pass, const uint8_t *above, const uint8_t *current, const uint8_t *below, uint8_t *out) {
            // Rows arrive as bytes whatever the depth. The offsets count samples, not bytes, so
            // after the cast the same channels and 2 x channels reach the middle and right pixels.
            if (pass.bits == 16)
                Convolve3x3Row16(pass.width, kernel, reinterpret_cast<uint16_t *>(out),
                                 reinterpret_cast<const uint16_t *>(above), reinterpret_cast<const uint16_t *>(current),
                                 reinterpret_cast<const uint16_t *>(below), pass.channels, 2 * pass.channels,
                                 sums.get());
            else
                Convolve3x3Row8(pass.width, kernel, out, above, current, below, pass.channels, 2 * pass.channels,
                                sums.get());
        });
}

int32_t SpatialFilterNxN(BitmapDescriptor *bitmap, const SpatialFilterKernel *kernel) {
    const uint32_t n = kernel->dimension;
    if (n == 0 || kernel->divisor == 0)
        return RES_INVALID_PARAMETER;
    KernelBuffer<int32_t> sumRow;

    // 8-bit samples under weights whose sums fit 16 bits: every tap of a row in one pass.
    // Such weights have at most 128 taps that are not 0.
    constexpr uint32_t kListedTaps = 128;
    int32_t tapWeights[kListedTaps];
    uint32_t tapRows[kListedTaps], tapColumns[kListedTaps];
    const uint8_t *tapSources[kListedTaps];
    uint32_t tapCount = 0;
    bool listed = true;
    for (uint32_t r = 0; r < n && listed; ++r)
        for (uint32_t c = 0; c < n && listed; ++c) {
            const int32_t w = kernel->matrix[static_cast<size_t>(r) * n + c];
            // A weight of 0 adds nothing, so leaving it out saves a pass over the row and keeps
            // sparse large kernels within the list.
            if (w == 0)
                continue;
            // Each listed weight has a magnitude of at least 1 and so can add 255: 128 of them
            // reach 32640, a 129th would reach 32895, above the 32767 allowed. A longer list could
            // not pass the test below, so the scan stops.
            if (tapCount == kListedTaps) {
                listed = false;
                break;
            }
            tapWeights[tapCount] = w;
            tapRows[tapCount] = r;
            tapColumns[tapCount++] = c;
        }
    // The test assumes samples up to 255, which is why a 16-bit pass takes the general way even
    // when listed is true.
    listed = listed && TapSumsFitSixteenBits(tapWeights, tapCount, kernel->divisor, kernel->bias);
    const TapList8Fn tapList = PickKernel(kTapList8);

    return RunSquareNxN(
        bitmap, n,
        [&](const SquarePass &pass) {
            sumRow = AllocKernelArray<int32_t>(pass.samples);
            return sumRow != nullptr;
        },
        [&](const SquarePass &pass, const PaddedRowRing &ring, int32_t y, uint8_t *out) {
            if (listed && pass.bits == 8) {
                // Kernel row r lies over image row y - h + r, and column c starts c pixels into
                // the padded row, so index i means the same output sample for every tap. With h =
                // 2 and y = 0, row 0 of the kernel asks for image row -2, so the index must stay
                // signed, which the 64-bit y ensures.
                for (uint32_t t = 0; t < tapCount; ++t)
                    tapSources[t] = PaddedRingRow(&ring, int64_t{y} - ring.h + tapRows[t]) +
                                    static_cast<size_t>(tapColumns[t]) * pass.channels;
                tapList(tapSources, tapWeights, tapCount, pass.samples, kernel->divisor, kernel->bias, out);
                return;
            }
            int32_t *sums = sumRow.get();
            // The row kernels add to what is there, so without this the sums of the previous
            // output row would leak into this one.
            std::memset(sums, 0, pass.samples * sizeof(int32_t));
            // All n rows are summed before the one division. Dividing row by row would truncate
            // each part: 3 / 2 + 3 / 2 gives 2, while 6 / 2 gives 3.
            for (uint32_t r = 0; r < n; ++r) {
                const uint8_t *row = PaddedRingRow(&ring, int64_t{y} - ring.h + r);
                const int32_t *matrixRow = kernel->matrix + static_cast<size_t>(r) * n;
                if (pass.bits == 16)
                    ConvolveRows16(pass.width, matrixRow, n, sums, reinterpret_cast<const uint16_t *>(row),
                                   pass.channels);
                else
                    ConvolveRows8(pass.width, matrixRow, n, sums, row, pass.channels);
            }
            if (pass.bits == 16)
                NormalizeSums16(pass.width, sums, reinterpret_cast<uint16_t *>(out), kernel->divisor, kernel->bias,
                                pass.channels);
            else
                NormalizeSums8(pass.width, sums, out, kernel->divisor, kernel->bias, pass.channels);
        });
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
    // Only 1 leads on to the filter. Any other answer is returned to the caller unchanged, before
    // the bitmap is filtered or marked.
    if (prepared != 1)
        return prepared;

    const int32_t result =
        use->dimension == 3 ? SpatialFilter3x3(bitmap, use) : SpatialFilterNxN(bitmap, use);
    // The kernel in use may lie in this buffer, so it is released only after the filter has
    // returned.
    turned.reset();
    // Reached after a failed filter as well, a refused divisor of 0 included; only the early
    // returns above leave the bitmap unmarked.
    MarkBitmapModified(bitmap);
    return result;
}
