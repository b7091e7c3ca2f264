// Distortion family: the source-side primitives that every warp shares, and that the
// radial and zoom blurs of the filters reuse.
#pragma once

#include "frame/frame.h"

#include <cstdint>

// Bilinear sample of an array of working rows at column x and row coordinate y (an index
// into rows). rowCount entries, each a whole bitmap row of `width` pixels; channels 1, any
// other value means 3 (blue, green, red). Neighbours beyond the first or last row or
// column are that row or column, so a clamped axis loses its weight; values are
// truncated toward zero and clamped to the sample range. Writes `channels` samples.
void SampleBilinear8(const void *const *rows, double x, double y, int32_t rowCount,
                     int32_t channels, int32_t width, uint8_t *out);
void SampleBilinear16(const void *const *rows, double x, double y, int32_t rowCount,
                      int32_t channels, int32_t width, uint16_t *out);

// Linear sample within one row at column x >= 0 (x < width); the right neighbour is
// clamped to the last column.
void SampleRowLinear8(const uint8_t *row, double x, int32_t channels, int32_t width,
                      uint8_t *out);
void SampleRowLinear16(const uint16_t *row, double x, int32_t channels, int32_t width,
                       uint16_t *out);

// Copies a ring of `count` row pointers into row order: unrolled[k] is
// ring[(start + k) mod count] for 0 <= start < count. Pass the slot of the oldest row of a
// window: entry 0 is then its top row and entry count / 2 its centre. Only pointers are
// copied. A count below 1 copies nothing.
void UnrollRowRing(void *const *ring, void **unrolled, int32_t count, int32_t start);
