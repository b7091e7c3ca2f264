// Centre-based warps computed directly over the whole picture, for tests of the
// distortions to compare against: every source row is at hand, so no row ring is needed.
#pragma once

#include "pxproc.h"
#include "support/fixtures.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pxtest {

struct RadialWarpCase {
    int width = 0;
    int height = 0;
    int channels = 1;          // samples per pixel of the working layout (1 or 3)
    bool sixteenBit = false;
    RECT rect{};               // work rectangle
    int32_t cx = 0;
    int32_t cy = 0;
    uint32_t edge = 0;         // EdgeMode
    bool noFold = false;
    uint32_t fill[3] = {};     // blue, green, red (one channel: fill[0])
    std::vector<std::string> region;  // '#' pixels are written; empty: the whole rectangle
    // Source rows the operation holds about each row: at least the rectangle's rows means
    // those rows only; fewer a ring of rows y - n/2 .. (clamped to the bitmap) with row y at
    // n/2; 0 every row of the bitmap.
    int64_t ringRows = 0;
};

// Mapped radius of a pixel at distance r and angle theta: answers 0 to leave it, 1 to map
// it by *rp, 2 to map it by an *rp that may fold through the centre.
using RadialProfileFunction = std::function<int(double r, double theta, double *rp)>;

// The warp of row-major samples (channels interleaved) by the profile about (cx, cy),
// with the edge modes and the no-fold rule of the distortions.
std::vector<uint32_t> ReferenceRadialWarp(const std::vector<uint32_t> &samples, const RadialWarpCase &warp,
                                          const RadialProfileFunction &profile);

// Target (x, y) takes its source at (*xs, *ys) in bitmap coordinates; false leaves it.
using SourcePointFunction = std::function<bool(int x, int y, double *xs, double *ys)>;

// The same frame (rectangle test, edge modes, region, rows held) for a warp given by its
// source point; no folding.
std::vector<uint32_t> ReferencePointWarp(const std::vector<uint32_t> &samples, const RadialWarpCase &warp,
                                         const SourcePointFunction &source);

// The depths the distortion tests run on: 8-bit grey palette, 24-bit, 16-bit grey, 48-bit.
struct DistortDepth {
    int bpp;
    int order;
    int channels;
    bool sixteen;
    uint32_t top;  // largest sample
};
extern const DistortDepth kDistortDepths[4];
Bitmap MakeDepthBitmap(const DistortDepth &depth, int width, int height, const std::vector<uint32_t> &samples);

// The frame of a call over a whole width x height bitmap of that depth: rectangle, centre,
// edge mode and no-fold bit of `flags`, and the fill as the radial rule makes it (8-bit
// levels x 256 on 16-bit samples; grey bitmaps (2 red + 5 green + blue) / 8, where only
// colour order 2 counts as grey when greyByColorOrder).
RadialWarpCase WholeBitmapWarp(const DistortDepth &depth, int width, int height, int cx, int cy, uint32_t flags,
                               ColorValue fill, bool greyByColorOrder = false);

// Rows the bend, punch and spherize hold: 3 + trunc(0.44 R |strength| / 100).
int64_t RadialRingRows(const RECT &rect, int32_t strength);

}  // namespace pxtest

namespace pxtest {

// The wave family's integer bilinear sample of channel `channel` of row-major samples:
// columns trunc(X) clamped to 0 .. width - 2 and the next (both 0 one pixel wide), rows
// row0 and row1 (bitmap rows), weights of the fractions in hundredths (fx, fy) each
// truncated from 10000 times the bilinear product, the sum divided by `divisor` and
// limited to `top`.
uint32_t ReferenceWaveSample(const std::vector<uint32_t> &samples, int width, int channels, int channel, double X,
                             int row0, int row1, int fx, int fy, uint32_t divisor, uint32_t top);
// trunc(100 frac(|v|)).
int WaveFraction(double v);

}  // namespace pxtest

namespace pxtest {

// The frame of a wave-family call: ring of ringRows rows about each row (entry n / 2 is
// the row itself, rows clamped to the bitmap) or every row, the fill pixel, the divisor.
struct WaveWarpCase {
    int width = 0;
    int height = 0;
    int channels = 1;
    uint32_t top = 255;        // largest sample
    RECT rect{};
    int64_t ringRows = 0;
    bool allRows = false;      // row coordinates are bitmap rows
    uint32_t edge = 0;
    std::vector<uint32_t> fill;
    uint32_t divisor = 10000;
    std::vector<std::string> region;  // '#' pixels are written; empty: the whole rectangle
};

// Source of target (x, y): column *X, row coordinate *Yr and whether it lies outside;
// false keeps the pixel.
using WaveSourceFunction = std::function<bool(int x, int y, double *X, double *Yr, bool *outside)>;

// The warp with the family's edge modes and integer sampling (rows trunc(Yr) limited to
// the rows held, and the next).
std::vector<uint32_t> ReferenceWaveWarp(const std::vector<uint32_t> &samples, const WaveWarpCase &warp,
                                        const WaveSourceFunction &source);

// The fill pixel as the wave family writes it: 8-bit levels x 257 on 16-bit samples,
// grey (2 red + 5 green + blue + 4) / 8.
std::vector<uint32_t> WaveFillPixel(const DistortDepth &depth, ColorValue colour);

// A whole-bitmap frame of that depth: divisor 9990 on 8-bit samples unless `divisor`.
WaveWarpCase WholeWaveWarp(const DistortDepth &depth, int width, int height, int64_t ringRows, uint32_t edge,
                           ColorValue fill, uint32_t divisor8 = 9990);

}  // namespace pxtest
