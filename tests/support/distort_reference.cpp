/*
 * Builds expected images for warps one pixel at a time. The radial and point entry points choose a
 * sample type and run one shared template, which turns a target pixel into a source position,
 * applies the edge mode and passes the position to the bilinear samplers from distort.h. The wave
 * path is separate and does its own integer blend. Both paths read the untouched input and write
 * to a copy, so skipped pixels keep their value and no result feeds a later one. The frame
 * builders prepare the case structs from a depth entry.
 */
#include "support/distort_reference.h"

#include "distort/distort.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace pxtest {
namespace {

// One of profile and point must be set: point wins if present, and calling an empty profile would
// throw. The rectangle must lie inside the bitmap, since rows and columns are indexed from it
// unchecked.
template <typename T>
std::vector<uint32_t> Warp(const std::vector<uint32_t> &samples, const RadialWarpCase &w,
                           const RadialProfileFunction &profile, const SourcePointFunction &point)
{
    const int n = w.channels;
    std::vector<std::vector<T>> source(static_cast<size_t>(w.height));
    std::vector<const void *> rows;
    for (int y = 0; y < w.height; ++y) {
        for (int i = 0; i < w.width * n; ++i)
            source[static_cast<size_t>(y)].push_back(static_cast<T>(samples[static_cast<size_t>(y * w.width * n + i)]));
        // The pointer stays valid because source already has its final number of rows and this row
        // has finished growing.
        rows.push_back(source[static_cast<size_t>(y)].data());
    }
    std::vector<uint32_t> result = samples;
    auto put = [&](int x, int y, const T *v) {
        const bool inside = w.region.empty() ? true : w.region[static_cast<size_t>(y)][static_cast<size_t>(x)] == '#';
        if (!inside)
            return;
        for (int c = 0; c < n; ++c)
            result[static_cast<size_t>((y * w.width + x) * n + c)] = v[c];
    };
    for (int y = w.rect.top; y < w.rect.bottom; ++y) {
        std::vector<T> out = source[static_cast<size_t>(y)];
        auto fillAt = [&](int x) {
            for (int c = 0; c < n; ++c)
                out[static_cast<size_t>(x * n + c)] = static_cast<T>(w.fill[c]);
        };
        for (int x = w.rect.left; x < w.rect.right; ++x) {
            const double dx = x - w.cx, dy = y - w.cy;
            const double r = std::sqrt(dx * dx + dy * dy);
            const double theta = std::atan2(dy, dx);
            double rp = 0;
            double xs = 0, ys = 0;
            if (point) {
                if (!point(x, y, &xs, &ys))
                    continue;
            }
            const int how = point ? 1 : profile(r, theta, &rp);
            if (how == 0)
                continue;
            // Without noFold a negative radius goes on through the centre: theta 0 and rp -1 read
            // from cx - 1. With it, the pixel is kept, filled, or (rp set to 0 below) sampled at
            // the centre itself.
            if (how == 2 && rp <= 0 && w.noFold) {
                if (w.edge == EDGE_MODE_KEEP)
                    continue;
                if (w.edge == EDGE_MODE_FILL) {
                    if (dy == 0 && dx == 0)
                        continue;
                    fillAt(x);
                    // The centre pixel skips its own fill above and gets it from a folded left or
                    // right neighbour instead. The tests on cx keep that write inside the
                    // rectangle: with left 0 and x 0, dx is 1 when cx is -1, which would index
                    // before the row.
                    if (dy == 0 && ((dx == 1 && w.cx >= w.rect.left) || (dx == -1 && w.cx < w.rect.right)))
                        fillAt(w.cx);
                    continue;
                }
                rp = 0;
            }
            if (!point) {
                xs = w.cx + rp * std::cos(theta);
                ys = w.cy + rp * std::sin(theta);
            }
            if (xs < w.rect.left || xs >= w.rect.right || ys < w.rect.top || ys >= w.rect.bottom) {
                if (w.edge == EDGE_MODE_FILL) {
                    fillAt(x);
                    continue;
                }
                if (w.edge == EDGE_MODE_KEEP)
                    continue;
                // Only the axis that is out of range moves. The limit is right - 1, yet a position
                // such as right - 0.5 passes the test above and reaches the sampler unchanged.
                xs = xs < w.rect.left ? w.rect.left : (xs >= w.rect.right ? w.rect.right - 1 : xs);
                ys = ys < w.rect.top ? w.rect.top : (ys >= w.rect.bottom ? w.rect.bottom - 1 : ys);
            }
            T *o = out.data() + x * n;
            const int rectRows = w.rect.bottom - w.rect.top;
            const void *const *array = rows.data();
            int count = w.height;
            double yr = y + (ys - y);
            // Declared outside the branches because array may point into it until the sampler has
            // run.
            std::vector<const void *> window;
            if (w.ringRows >= rectRows) {
                array = rows.data() + w.rect.top;
                count = rectRows;
                // Row coordinates count from the first row of array: with top 10, y 12 and ys
                // 13.5, yr is 2 + 1.5 = 3.5.
                yr = (y - w.rect.top) + (ys - y);
            } else if (w.ringRows > 0) {
                // A ring of 5 at y 0 holds rows 0, 0, 0, 1, 2. With ys 1.5, yr is 2 + 1.5 = 3.5,
                // halfway between the entries for rows 1 and 2.
                const int ring = int(w.ringRows), half = ring / 2;
                for (int k = 0; k < ring; ++k)
                    window.push_back(rows[size_t(std::clamp(y - half + k, 0, w.height - 1))]);
                array = window.data();
                count = ring;
                yr = half + (ys - y);
            }
            if constexpr (sizeof(T) == 1)
                SampleBilinear8(array, xs, yr, count, n, w.width, o);
            else
                SampleBilinear16(array, xs, yr, count, n, w.width, o);
        }
        // Written only once the row is complete, because the pixel right of the centre can still
        // change the centre after the loop has passed it.
        for (int x = w.rect.left; x < w.rect.right; ++x)
            put(x, y, out.data() + x * n);
    }
    return result;
}

}  // namespace

std::vector<uint32_t> ReferenceRadialWarp(const std::vector<uint32_t> &samples, const RadialWarpCase &warp,
                                          const RadialProfileFunction &profile)
{
    return warp.sixteenBit ? Warp<uint16_t>(samples, warp, profile, nullptr)
                           : Warp<uint8_t>(samples, warp, profile, nullptr);
}

std::vector<uint32_t> ReferencePointWarp(const std::vector<uint32_t> &samples, const RadialWarpCase &warp,
                                         const SourcePointFunction &source)
{
    return warp.sixteenBit ? Warp<uint16_t>(samples, warp, nullptr, source)
                           : Warp<uint8_t>(samples, warp, nullptr, source);
}

// The 8-bit entry has one channel but BGR order, so the two grey tests in WholeBitmapWarp disagree
// on it.
const DistortDepth kDistortDepths[4] = {{8, BITMAP_ORDER_BGR, 1, false, 255},
                                        {24, BITMAP_ORDER_BGR, 3, false, 255},
                                        {16, BITMAP_ORDER_GRAY, 1, true, 65535},
                                        {48, BITMAP_ORDER_BGR, 3, true, 65535}};

Bitmap MakeDepthBitmap(const DistortDepth &d, int width, int height, const std::vector<uint32_t> &samples)
{
    return d.bpp == 8 ? MakeBitmap(width, height, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256))
                      : MakeBitmap(width, height, d.bpp, samples, d.order);
}

// Leaves region empty and ringRows 0, so a caller that wants a mask or a limited set of rows sets
// them afterwards.
RadialWarpCase WholeBitmapWarp(const DistortDepth &d, int width, int height, int cx, int cy, uint32_t flags,
                               ColorValue fill, bool greyByColorOrder)
{
    RadialWarpCase warp;
    warp.width = width;
    warp.height = height;
    warp.channels = d.channels;
    warp.sixteenBit = d.sixteen;
    warp.rect = {0, 0, width, height};
    warp.cx = cx;
    warp.cy = cy;
    warp.edge = flags & 0xF;
    warp.noFold = flags & 0x10;
    // A factor of 256 takes level 255 to 65280, not 65535; WaveFillPixel widens differently, so
    // the two fills are not interchangeable.
    const uint32_t widen = d.sixteen ? 256 : 1;
    const uint32_t red = (fill & 0xFF) * widen, green = ((fill >> 8) & 0xFF) * widen, blue = ((fill >> 16) & 0xFF) * widen;
    const bool grey = greyByColorOrder ? d.order == BITMAP_ORDER_GRAY : d.channels == 1;
    // The weights add up to 8, so equal red, green and blue give back the same level. When grey
    // does not apply, a one-channel bitmap takes the blue level alone.
    warp.fill[0] = grey ? (2 * red + 5 * green + blue) / 8 : blue;
    warp.fill[1] = green;
    warp.fill[2] = red;
    return warp;
}

// R is the half diagonal taken from whole half extents. A 101 x 81 rectangle gives 50 and 40, so R
// is about 64.03; strength 50 or -50 then gives 3 + trunc(14.09) = 17.
int64_t RadialRingRows(const RECT &rect, int32_t strength)
{
    const int hw = (rect.right - rect.left - 1) / 2, hh = (rect.bottom - rect.top - 1) / 2;
    return 3 + int64_t(0.44 * std::sqrt(double(hw) * hw + double(hh) * hh) * (std::abs(strength) * 0.01));
}

}  // namespace pxtest

namespace pxtest {

int WaveFraction(double v)
{
    const double a = std::fabs(v);
    return int((a - std::trunc(a)) * 100);
}

// Clamping the columns does not touch fx: at width 10, X 9.5 with fx 50 blends columns 8 and 9
// equally. row0 and row1 must already be valid bitmap rows.
uint32_t ReferenceWaveSample(const std::vector<uint32_t> &samples, int width, int channels, int channel, double X,
                             int row0, int row1, int fx, int fy, uint32_t divisor, uint32_t top)
{
    int x0 = std::clamp(int(std::trunc(X)), 0, std::max(width - 2, 0));
    int x1 = width == 1 ? 0 : x0 + 1;
    const double a = fx * 0.01, b = fy * 0.01;
    // Rounding in the doubles can cost a weight one unit. On a flat area of 255 with weights
    // summing to 9999, divisor 10000 gives 254 and 9990 gives 255. The full sum, 65535 x 10000,
    // still fits 32 bits.
    const uint32_t w[4] = {uint32_t((1 - a) * (1 - b) * 10000), uint32_t(a * (1 - b) * 10000),
                           uint32_t((1 - a) * b * 10000), uint32_t(a * b * 10000)};
    auto at = [&](int x, int y) { return samples[size_t((y * width + x) * channels + channel)]; };
    const uint32_t v = (at(x0, row0) * w[0] + at(x1, row0) * w[1] + at(x0, row1) * w[2] + at(x1, row1) * w[3]) / divisor;
    return std::min(v, top);
}

}  // namespace pxtest

namespace pxtest {

std::vector<uint32_t> ReferenceWaveWarp(const std::vector<uint32_t> &samples, const WaveWarpCase &w,
                                        const WaveSourceFunction &source)
{
    std::vector<uint32_t> out = samples;
    const int n = w.channels;
    const int64_t half = w.ringRows / 2;
    for (int y = w.rect.top; y < w.rect.bottom; ++y)
        for (int x = w.rect.left; x < w.rect.right; ++x) {
            if (!w.region.empty() && w.region[size_t(y)][size_t(x)] != '#')
                continue;
            double X = 0, Yr = 0;
            bool outside = false;
            if (!source(x, y, &X, &Yr, &outside))
                continue;
            uint32_t *o = &out[size_t((y * w.width + x) * n)];
            if (outside && w.edge == EDGE_MODE_FILL) {
                for (int c = 0; c < n; ++c)
                    o[c] = w.fill[size_t(c)];
                continue;
            }
            // An edge mode other than fill and clamp keeps the pixel here, whereas the radial warp
            // clamps for any mode other than fill and keep.
            if (outside && w.edge != EDGE_MODE_CLAMP)
                continue;
            const int64_t count = w.allRows ? w.height : w.ringRows;
            const int64_t first = w.allRows ? 0 : y - half;
            // Limited before the cast, because converting a double outside the int64_t range is
            // undefined.
            const double t = std::clamp(std::trunc(Yr), -1e15, 1e15);
            // The lower bound is applied last, so a single held row gives 0 rather than -1. With a
            // ring of 5, y 10 and Yr 2.5, first is 8 and r0 is 2, which selects rows 10 and 11.
            const int64_t r0 = std::max<int64_t>(std::min<int64_t>(int64_t(t), count - 2), 0);
            const int row0 = int(std::clamp<int64_t>(first + r0, 0, w.height - 1));
            const int row1 = int(std::clamp<int64_t>(first + r0 + 1, 0, w.height - 1));
            for (int c = 0; c < n; ++c)
                o[c] = ReferenceWaveSample(samples, w.width, n, c, X, row0, row1, WaveFraction(X), WaveFraction(Yr),
                                           w.divisor, w.top);
        }
    return out;
}

// Returns one value per channel, in the blue, green, red order of the samples. The 4 rounds the
// grey level to nearest, and this happens before widening, so a 16-bit grey fill is a multiple of
// 257.
std::vector<uint32_t> WaveFillPixel(const DistortDepth &d, ColorValue colour)
{
    const uint32_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    const uint32_t widen = d.sixteen ? 257 : 1;
    if (d.channels == 1)
        return {(2 * r + 5 * g + b + 4) / 8 * widen};
    return {b * widen, g * widen, r * widen};
}

// allRows stays false, so ringRows matters unless the caller changes that. divisor8 has no effect
// on 16-bit depths.
WaveWarpCase WholeWaveWarp(const DistortDepth &d, int width, int height, int64_t ringRows, uint32_t edge,
                           ColorValue fill, uint32_t divisor8)
{
    WaveWarpCase w;
    w.width = width;
    w.height = height;
    w.channels = d.channels;
    w.top = d.top;
    w.rect = {0, 0, width, height};
    w.ringRows = ringRows;
    w.edge = edge;
    w.fill = WaveFillPixel(d, fill);
    w.divisor = d.sixteen ? 10000 : divisor8;
    return w;
}

}  // namespace pxtest
