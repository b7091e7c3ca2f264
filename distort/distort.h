// Distortion family: the conventions every warp shares (entry checks, orientation, work
// rectangle and centre, fill colour, edge modes, the no-fold rule, the ring worker), the
// source-side samplers that the radial and zoom blurs of the filters reuse, the bilinear
// weight table of the wave family and the lighting effects, and the distortion curve.
#pragma once

#include "frame/frame.h"
#include "frame/scoped.h"

#include <cmath>
#include <cstdint>

// ---- samplers -------------------------------------------------------------------------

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

namespace distort_detail {

template <typename T>
constexpr int32_t SampleMax() { return sizeof(T) == 2 ? 65535 : 255; }

// Truncates toward zero, then clamps; NaN (from a NaN coordinate) lands on 0.
template <typename T>
inline T StoreClamped(double v)
{
    if (v >= static_cast<double>(SampleMax<T>()))
        return static_cast<T>(SampleMax<T>());
    if (!(v > -1.0))
        return 0;
    const auto t = static_cast<int32_t>(v);
    return static_cast<T>(t < 0 ? 0 : t);
}

// Neighbour pair of the truncated coordinate t0 over 0 .. limit - 1 (both 0 when
// t0 + 1 <= 0, both limit - 1 when t0 + 1 >= limit), tested on the doubles so that no
// out-of-range value is converted.
inline void NeighbourPair(double t0, int32_t limit, int32_t *i0, int32_t *i1)
{
    const double t1 = t0 + 1.0;
    if (!(t1 > 0.0)) {
        *i0 = *i1 = 0;
    } else if (t1 >= static_cast<double>(limit)) {
        *i0 = *i1 = limit - 1;
    } else {
        *i0 = static_cast<int32_t>(t0);
        *i1 = *i0 + 1;
    }
}

} // namespace distort_detail

// The bilinear sampler as an inline template for row loops (SampleBilinear8/16 are it
// with the channel count as an argument); Channels 1 or 3.
template <typename T, int Channels>
inline void SampleBilinearPixel(const void *const *rows, double x, double y, int32_t rowCount, int32_t width,
                                T *out)
{
    const double tx = std::trunc(x);
    const double ty = std::trunc(y);
    const double fx = x - tx;
    const double fy = y - ty;
    int32_t y0, y1, x0, x1;
    distort_detail::NeighbourPair(ty, rowCount, &y0, &y1);
    distort_detail::NeighbourPair(tx, width, &x0, &x1);
    const T *r0 = static_cast<const T *>(rows[y0]);
    const T *r1 = static_cast<const T *>(rows[y1]);
    const T *pa = r0 + static_cast<int64_t>(x0) * Channels;
    const T *pb = r0 + static_cast<int64_t>(x1) * Channels;
    const T *pc = r1 + static_cast<int64_t>(x0) * Channels;
    const T *pd = r1 + static_cast<int64_t>(x1) * Channels;
    for (int c = 0; c < Channels; ++c) {
        const int32_t a = pa[c], b = pb[c], cc = pc[c], d = pd[c];
        const double v = (static_cast<double>(d - cc - b + a) * fx + static_cast<double>(cc - a)) * fy +
                         static_cast<double>(b - a) * fx + static_cast<double>(a);
        out[c] = distort_detail::StoreClamped<T>(v);
    }
}

// The linear row sampler as an inline template; x >= 0.
template <typename T, int Channels>
inline void SampleRowLinearPixel(const T *row, double x, int32_t width, T *out)
{
    const auto x0 = static_cast<int32_t>(x);
    const double f = x - x0;
    int32_t x1 = x0 + 1;
    if (x1 >= width)
        x1 = width - 1;
    const T *pa = row + static_cast<int64_t>(x0) * Channels;
    const T *pb = row + static_cast<int64_t>(x1) * Channels;
    for (int c = 0; c < Channels; ++c) {
        const int32_t a = pa[c], b = pb[c];
        out[c] = distort_detail::StoreClamped<T>(static_cast<double>(b - a) * f + a);
    }
}

// ---- entry conventions ----------------------------------------------------------------

constexpr double kDistortPi = 3.1415926535;

// First checks of a distortion: null or unallocated RES_FAILURE, size
// RES_INVALID_STRUCT_SIZE, signed samples RES_SIGNED_DATA_NOT_SUPPORTED; else RES_SUCCESS.
int32_t CheckDistortionEntry(const BitmapDescriptor *bitmap);

// Flag word: bits 4-7 other than 0 or 1 answer `badOperationBits`, then an edge mode
// (bits 0-3) other than 0, 1, 2 RES_INVALID_PARAMETER; higher bits are not looked at.
int32_t CheckDistortionFlags(uint32_t flags, int32_t badOperationBits = RES_INVALID_PARAMETER);

// Work rectangle: the region's bounding rectangle, or the whole bitmap without a region.
RECT DistortionWorkRect(const BitmapDescriptor *bitmap);

// After the switch to orientation 1: an empty work rectangle answers RES_EMPTY_RANGE, a
// centre outside it enlarged by one pixel on every side RES_PARAMETER_OUT_OF_RANGE.
int32_t CheckWorkRectAndCentre(const BitmapDescriptor *bitmap, int32_t cx, int32_t cy);
// The centre test alone: RES_PARAMETER_OUT_OF_RANGE outside the enlarged rectangle.
int32_t CheckDistortionCentre(const RECT &rect, int32_t cx, int32_t cy);

// Operations do their work through WorkInOrientation (frame/scoped.h) in orientation 1;
// the vertical one-dimensional variants nest a second switch to orientation 5.

// ---- fill colour ----------------------------------------------------------------------

// Fill colour as samples of the working layout: channel[0] blue, [1] green, [2] red; a
// one-channel pixel takes channel[0], which on grey bitmaps holds the grey level.
struct FillColorComponents {
    uint32_t channel[3];
};

// Which test makes the fill a grey level: the kernel's grey test, or colour order 2.
enum class FillGreyTest { Kernel, ColorOrder };

// The radial family's fill rule: 8-bit channels of the colour, times 256 where the working
// samples are 16-bit (bits 0-15 instead on 12/16-bit grey with COLOR_VALUE_GRAY16); on
// grey bitmaps all three become (2 red + 5 green + blue) / 8, truncated.
FillColorComponents MakeFillColorComponents(const BitmapDescriptor *bitmap, ColorValue colour,
                                            uint32_t workBitsPerChannel, FillGreyTest test);

// ---- the row worker -------------------------------------------------------------------

// Fixed for one call, known once the rows are open.
struct DistortionWork {
    RECT rect;              // work rectangle
    int32_t width;          // pixels of every row (whole bitmap rows)
    int32_t height;
    uint32_t channels;      // 1 or 3
    uint32_t bits;          // 8 or 16 per channel
    FillColorComponents fill;
};

// Handed to the row function for target row y.
struct DistortionRows {
    const void *const *rows; // source rows, whole bitmap rows in the working layout
    int32_t rowCount;        // entries of rows
    int32_t index;           // the entry holding row y: row coordinate = index + (ys - y)
    void *out;               // row y itself; what the function does not write stays
    int32_t y;
};

using DistortionRowFunction = void (*)(const DistortionWork &work, const DistortionRows &rows, void *user);

struct DistortionWorkerSpec {
    int64_t ringRows;                       // rows held about row y (capped at the rectangle's)
    ColorValue fillColour = 0;
    FillGreyTest greyTest = FillGreyTest::Kernel;
    bool readBeforeProgress = false;        // whole rectangle read before progress starts
};

// The ring worker: opens whole-row access, holds ringRows source rows (all rows of the
// work rectangle when that many or more, else rows y - n/2 .. clamped to the bitmap, row y
// at entry n/2), and for each row y top to bottom - 1 calls fn on row y and writes it back
// inside the region with one row of progress. Answers 1, RES_NO_MEMORY, or the first
// failure or callback answer other than 1; frees everything on every path.
int32_t RunDistortionWorker(BitmapDescriptor *bitmap, const DistortionWorkerSpec &spec, DistortionRowFunction fn,
                            void *user);

// ---- pixel conventions for row loops ---------------------------------------------------

template <typename T, int Channels>
inline void WriteFillPixel(const FillColorComponents &fill, T *o)
{
    for (int c = 0; c < Channels; ++c)
        o[c] = static_cast<T>(fill.channel[c]);
}

// Target pixel o from the source point (xs, ys): inside columns left .. right - 1 and rows
// low .. high (exclusive) it is sampled bilinearly at column xs and row coordinate
// coordinate(ys); outside, FILL writes the fill, CLAMP samples the nearest point inside and
// KEEP leaves o.
template <typename T, int Channels, typename Coordinate>
inline void TakeBoundedPixel(const DistortionWork &w, const DistortionRows &rows, uint32_t edge, double xs, double ys,
                             double low, double high, const Coordinate &coordinate, T *o)
{
    const RECT &r = w.rect;
    if (xs < r.left || xs >= r.right || ys < low || ys >= high) {
        if (edge == EDGE_MODE_FILL) {
            WriteFillPixel<T, Channels>(w.fill, o);
            return;
        }
        if (edge != EDGE_MODE_CLAMP)
            return;
        if (xs < r.left)
            xs = r.left;
        else if (xs >= r.right)
            xs = r.right - 1;
        if (ys < low)
            ys = low;
        else if (ys >= high)
            ys = high - 1;
    }
    SampleBilinearPixel<T, Channels>(rows.rows, xs, coordinate(ys), rows.rowCount, w.width, o);
}

// The source point (xs, ys) in bitmap rows, tested against the work rectangle and sampled
// at row coordinate rows.index + (ys - y).
template <typename T, int Channels>
inline void TakeSourcePixel(const DistortionWork &w, const DistortionRows &rows, uint32_t edge, double xs,
                            double ys, T *o)
{
    TakeBoundedPixel<T, Channels>(w, rows, edge, xs, ys, w.rect.top, w.rect.bottom,
                                  [&](double v) { return rows.index + (v - rows.y); }, o);
}

// The source given as an array row coordinate yr, tested against 0 .. rowCount
// (operations that hold every row of the rectangle).
template <typename T, int Channels>
inline void TakeArrayPixel(const DistortionWork &w, const DistortionRows &rows, uint32_t edge, double xs, double yr,
                           T *o)
{
    TakeBoundedPixel<T, Channels>(w, rows, edge, xs, yr, 0.0, rows.rowCount, [](double v) { return v; }, o);
}

// The no-fold rule for a target pixel at column x whose mapped radius is <= 0 (centre
// column cx, dx = x - cx, dy its row's offset). FILL writes the fill colour, except that
// the centre pixel itself is left and its horizontal neighbours also fill column cx when
// that lies inside the work rectangle; KEEP leaves the pixel. Answers true for CLAMP: the
// caller then samples the centre.
template <typename T, int Channels>
inline bool ApplyNoFold(const DistortionWork &w, uint32_t edge, T *out, int64_t x, int64_t cx, int64_t dy)
{
    if (edge == EDGE_MODE_CLAMP)
        return true;
    if (edge != EDGE_MODE_FILL)
        return false;
    const int64_t dx = x - cx;
    if (dy == 0 && dx == 0)
        return false;
    WriteFillPixel<T, Channels>(w.fill, out + x * Channels);
    if (dy == 0 && ((dx == 1 && cx + 1 != w.rect.left) || (dx == -1 && cx - 1 != int64_t{w.rect.right} - 1)))
        WriteFillPixel<T, Channels>(w.fill, out + cx * Channels);
    return false;
}

// What a radial profile makes of one pixel: leave it, map it by r', or map it by an r'
// that may reach through the centre (r' <= 0 then follows the no-fold rule).
enum class RadialMap { Keep, Map, Folding };

// Source of a radial target pixel: (cx + r' cos theta, cy + r' sin theta) through
// TakeSourcePixel.
template <typename T, int Channels>
struct RadialSource {
    const DistortionWork &w;
    const DistortionRows &rows;
    double cx;
    double cy;
    uint32_t edge;
    void operator()(double rp, double theta, T *o) const
    {
        TakeSourcePixel<T, Channels>(w, rows, edge, cx + rp * std::cos(theta), cy + rp * std::sin(theta), o);
    }
};

// Row loop of the centre-based warps for target row rows.y: for each x of the work
// rectangle dx = x - cx, dy = y - cy, r = sqrt(dx^2 + dy^2), theta = atan2(dy, dx);
// profile(r, theta, &rPrime) -> RadialMap; a folding r' <= 0 under noFold follows the
// no-fold rule (CLAMP: r' = 0); then take(r', theta, pixel) writes the pixel.
template <typename T, int Channels, typename Profile, typename Take>
inline void MapRadialRow(const DistortionWork &w, const DistortionRows &rows, int64_t cx, int64_t cy, uint32_t edge,
                         bool noFold, const Profile &profile, const Take &take)
{
    T *out = static_cast<T *>(rows.out);
    const int64_t dy = int64_t{rows.y} - cy;
    const auto fdy = static_cast<double>(dy);
    for (int64_t x = w.rect.left; x < w.rect.right; ++x) {
        const auto fdx = static_cast<double>(x - cx);
        const double r = std::sqrt(fdx * fdx + fdy * fdy);
        const double theta = std::atan2(fdy, fdx);
        double rp = 0;
        const RadialMap how = profile(r, theta, &rp);
        if (how == RadialMap::Keep)
            continue;
        if (how == RadialMap::Folding && rp <= 0 && noFold) {
            if (!ApplyNoFold<T, Channels>(w, edge, out, x, cx, dy))
                continue;
            rp = 0;
        }
        take(rp, theta, out + x * Channels);
    }
}

// The same with the radial source about the centre.
template <typename T, int Channels, typename Profile>
inline void MapRadialRow(const DistortionWork &w, const DistortionRows &rows, int32_t cx, int32_t cy, uint32_t edge,
                         bool noFold, const Profile &profile)
{
    MapRadialRow<T, Channels>(w, rows, int64_t{cx}, int64_t{cy}, edge, noFold, profile,
                              RadialSource<T, Channels>{w, rows, double(cx), double(cy), edge});
}

// Calls body.template operator()<T, Channels>() for the work's sample width and channels.
template <typename Body>
inline void DispatchPixelLayout(const DistortionWork &w, Body &&body)
{
    if (w.bits == 16) {
        if (w.channels == 1)
            body.template operator()<uint16_t, 1>();
        else
            body.template operator()<uint16_t, 3>();
    } else {
        if (w.channels == 1)
            body.template operator()<uint8_t, 1>();
        else
            body.template operator()<uint8_t, 3>();
    }
}

// Radial geometry of a work rectangle: hw = (width - 1) / 2, hh = (rows - 1) / 2
// (integer), the half diagonal R.
struct RadialHalfSizes {
    int32_t hw;
    int32_t hh;
    double halfDiagonal;
};
RadialHalfSizes MakeRadialHalfSizes(const RECT &rect);

// Rows the bend, punch and spherize hold: 3 + trunc(0.44 R s), s = |strength| / 100.
int64_t RadialRingRows(double halfDiagonal, double s);

// ---- bilinear weight table ------------------------------------------------------------

// Four weights of one pair of fractions: top-left, top-right, bottom-left, bottom-right.
struct BilinearWeights {
    uint32_t w[4];
};
// 101 pointers (horizontal fraction in hundredths) to blocks of 101 entries (vertical
// fraction); entry [i][j] weighs the four neighbours in ten-thousandths.
using BilinearWeightTable = BilinearWeights **;
constexpr int32_t kBilinearSteps = 101;

// Fills every entry of a table whose 101 blocks are allocated; cannot fail.
void BuildBilinearWeightTable(BilinearWeightTable table);
// A table from AllocMemory (pointer array and blocks), built; null when out of memory.
// Free with FreeBilinearWeightTable (null is ignored).
BilinearWeightTable AllocBilinearWeightTable();
void FreeBilinearWeightTable(BilinearWeightTable table);

// Dense table of count entries, ten per control step: dense[i] blends control[i / 10]
// and control[i / 10 + 1] by integer weights of tenths. control holds at least
// (count - 1) / 10 + 2 values; a count of 0 or below writes nothing.
void InterpolateControlValues(double *dense, const double *control, int32_t count);

// ---- distortion curve -----------------------------------------------------------------

// The caller's curve: `count` signed 32-bit values, read only; its unit and smallest
// count are each operation's own.
struct DistortionCurve {
    const int32_t *values;
    uint32_t count;
};

// Resamples the curve evenly onto `length` entries (length >= 2): entry i lies at
// i / (length - 1) of the way along the values, linearly between neighbours (a count of 1
// gives a constant), times `factor`.
void ResampleDistortionCurve(const DistortionCurve &curve, double *table, int64_t length, double factor);
