// Source sampling of the distortions: bilinear over rows, linear within a row, and the
// unrolling of the row ring.
#include "distort/distort.h"

// Any channel count other than 1 takes the three-channel path, so out must then have room for
// three samples.
void SampleBilinear8(const void *const *rows, double x, double y, int32_t rowCount,
                     int32_t channels, int32_t width, uint8_t *out)
{
    if (channels == 1)
        SampleBilinearPixel<uint8_t, 1>(rows, x, y, rowCount, width, out);
    else
        SampleBilinearPixel<uint8_t, 3>(rows, x, y, rowCount, width, out);
}

void SampleBilinear16(const void *const *rows, double x, double y, int32_t rowCount,
                      int32_t channels, int32_t width, uint16_t *out)
{
    if (channels == 1)
        SampleBilinearPixel<uint16_t, 1>(rows, x, y, rowCount, width, out);
    else
        SampleBilinearPixel<uint16_t, 3>(rows, x, y, rowCount, width, out);
}

void SampleRowLinear8(const uint8_t *row, double x, int32_t channels, int32_t width,
                      uint8_t *out)
{
    if (channels == 1)
        SampleRowLinearPixel<uint8_t, 1>(row, x, width, out);
    else
        SampleRowLinearPixel<uint8_t, 3>(row, x, width, out);
}

void SampleRowLinear16(const uint16_t *row, double x, int32_t channels, int32_t width,
                       uint16_t *out)
{
    if (channels == 1)
        SampleRowLinearPixel<uint16_t, 1>(row, x, width, out);
    else
        SampleRowLinearPixel<uint16_t, 3>(row, x, width, out);
}

// unrolled[0] becomes ring[start] and the rest follow in ring order. Needs 0 <= start < count and
// two separate arrays: the slots before start are read after the first entries of unrolled are
// written.
void UnrollRowRing(void *const *ring, void **unrolled, int32_t count, int32_t start)
{
    for (int32_t k = 0; k < count; ++k) {
        // start + k stays below 2 count, so one subtraction wraps it: count 5 and start 3 give
        // slots 3, 4, 0, 1, 2.
        const int32_t slot = start + k;
        unrolled[k] = ring[slot < count ? slot : slot - count];
    }
}
