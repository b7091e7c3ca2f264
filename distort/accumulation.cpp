// Supersampling of the plane distortions: bilinear samples added into running sums.
#include "distort/distort.h"

namespace {

// Adds one bilinear sample at (x, y) to totals the caller owns, with the sample type fixed by the
// 8-bit or 16-bit entry point. Nothing is reset or averaged here, so the caller must initialise
// the sums.
template <typename T>
void Accumulate(const void *const *rows, double x, double y, int32_t height, int32_t channels, int32_t width,
                double *sumThird, double *sumSecond, double *sumFirst)
{
    if (channels == 1) {
        // With one channel, sumSecond and sumThird are never dereferenced.
        AccumulateBilinearPixel<T, 1>(rows, x, y, height, width, sumFirst);
        return;
    }
    // Any count other than 1 is handled as three channels. Index 0 is sumFirst, the reverse of the
    // parameter order.
    double sums[3] = {*sumFirst, *sumSecond, *sumThird};
    AccumulateBilinearPixel<T, 3>(rows, x, y, height, width, sums);
    *sumFirst = sums[0];
    *sumSecond = sums[1];
    *sumThird = sums[2];
}

} // namespace

void AccumulateBilinear8(const void *const *rows, double x, double y, int32_t height, int32_t channels,
                         int32_t width, double *sumThird, double *sumSecond, double *sumFirst)
{
    Accumulate<uint8_t>(rows, x, y, height, channels, width, sumThird, sumSecond, sumFirst);
}

void AccumulateBilinear16(const void *const *rows, double x, double y, int32_t height, int32_t channels,
                          int32_t width, double *sumThird, double *sumSecond, double *sumFirst)
{
    Accumulate<uint16_t>(rows, x, y, height, channels, width, sumThird, sumSecond, sumFirst);
}
