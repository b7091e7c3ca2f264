// Distortion family: the conventions every warp shares (entry checks, orientation, work
// rectangle and centre, fill colour, edge modes, the no-fold rule, the ring worker), the
// source-side samplers that the radial and zoom blurs of the filters reuse, the bilinear
// weight table of the wave family and the lighting effects, and the distortion curve.
#pragma once

#include "frame/frame.h"
#include "frame/scoped.h"
#include "distort/sampling_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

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

// True where the sampler's neighbours of (x, y) all lie inside: 0 <= x < width - 1 and
// 0 <= y < rowCount - 1 (NaN is not).
inline bool IsInteriorPoint(double x, double y, int32_t rowCount, int32_t width)
{
    return x >= 0 && y >= 0 && x < static_cast<double>(width - 1) && y < static_cast<double>(rowCount - 1);
}

// The bilinear sample of an interior point: there the truncations are the integer parts,
// and the value, within the four samples' range but for rounding, needs no clamping.
template <typename T, int Channels>
inline void SampleInteriorPixel(const void *const *rows, double x, double y, T *out)
{
    const auto x0 = static_cast<int32_t>(x);
    const auto y0 = static_cast<int32_t>(y);
    const double fx = x - x0;
    const double fy = y - y0;
    const T *pa = static_cast<const T *>(rows[y0]) + static_cast<int64_t>(x0) * Channels;
    const T *pc = static_cast<const T *>(rows[y0 + 1]) + static_cast<int64_t>(x0) * Channels;
    for (int c = 0; c < Channels; ++c) {
        const int32_t a = pa[c], b = pa[c + Channels], cc = pc[c], d = pc[c + Channels];
        const double v = (static_cast<double>(d - cc - b + a) * fx + static_cast<double>(cc - a)) * fy +
                         static_cast<double>(b - a) * fx + static_cast<double>(a);
        out[c] = static_cast<T>(static_cast<int32_t>(v));
    }
}

// The bilinear sampler as an inline template for row loops (SampleBilinear8/16 are it
// with the channel count as an argument); Channels 1 or 3.
template <typename T, int Channels>
inline void SampleBilinearPixel(const void *const *rows, double x, double y, int32_t rowCount, int32_t width,
                                T *out)
{
    if (IsInteriorPoint(x, y, rowCount, width)) {
        SampleInteriorPixel<T, Channels>(rows, x, y, out);
        return;
    }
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

// What the linear row sampler takes for a column x >= 0: the neighbours x0, x1 and the
// weight f of x1.
struct RowLinearTap {
    int32_t x0;
    int32_t x1;
    double f;
};

inline RowLinearTap RowLinearTapAt(double x, int32_t width)
{
    RowLinearTap tap;
    tap.x0 = static_cast<int32_t>(x);
    tap.f = x - tap.x0;
    tap.x1 = tap.x0 + 1 < width ? tap.x0 + 1 : width - 1;
    return tap;
}

// One pixel of the linear row sampler from its tap.
template <typename T, int Channels>
inline void SampleRowLinearTap(const T *row, const RowLinearTap &tap, T *out)
{
    const T *pa = row + static_cast<int64_t>(tap.x0) * Channels;
    const T *pb = row + static_cast<int64_t>(tap.x1) * Channels;
    for (int c = 0; c < Channels; ++c) {
        const int32_t a = pa[c], b = pb[c];
        out[c] = distort_detail::StoreClamped<T>(static_cast<double>(b - a) * tap.f + a);
    }
}

// The linear row sampler as an inline template; x >= 0.
template <typename T, int Channels>
inline void SampleRowLinearPixel(const T *row, double x, int32_t width, T *out)
{
    SampleRowLinearTap<T, Channels>(row, RowLinearTapAt(x, width), out);
}

// ---- supersampled accumulation --------------------------------------------------------

// One bilinear sample at (x, y), taken as SampleBilinear8/16 take it over rows 0 .. height - 1,
// added to caller-owned sums given red (third), green (second), blue or grey (first); a
// one-channel sample goes to *sumFirst. The 16-bit form adds |trunc(v fx)| instead of v where
// x lies outside columns 0 .. width - 1 (fx = x - trunc(x)), so its picture differs from the
// 8-bit one at the side edges. The sums are never reset.
void AccumulateBilinear8(const void *const *rows, double x, double y, int32_t height, int32_t channels,
                         int32_t width, double *sumThird, double *sumSecond, double *sumFirst);
void AccumulateBilinear16(const void *const *rows, double x, double y, int32_t height, int32_t channels,
                          int32_t width, double *sumThird, double *sumSecond, double *sumFirst);

// The accumulation as an inline template for row loops: sums[c] in working channel order.
template <typename T, int Channels>
inline void AccumulateBilinearPixel(const void *const *rows, double x, double y, int32_t height, int32_t width,
                                    double *sums)
{
    T v[Channels];
    SampleBilinearPixel<T, Channels>(rows, x, y, height, width, v);
    if (sizeof(T) == 2 && (x < 0 || x >= width)) {
        const double fx = x - std::trunc(x);
        for (int c = 0; c < Channels; ++c)
            sums[c] += std::fabs(std::trunc(v[c] * fx));
        return;
    }
    for (int c = 0; c < Channels; ++c)
        sums[c] += v[c];
}

// ---- entry conventions ----------------------------------------------------------------

constexpr double kDistortPi = 3.1415926535;

// First checks of a distortion: null or unallocated RES_FAILURE, size
// RES_INVALID_STRUCT_SIZE, signed samples RES_SIGNED_DATA_NOT_SUPPORTED; else RES_SUCCESS.
int32_t CheckDistortionEntry(const BitmapDescriptor *bitmap);
// The same in the order of the free radial bend and the plane family: null
// RES_NULL_POINTER, size, signed samples, then unallocated RES_FAILURE.
int32_t CheckDistortionEntryNullFirst(const BitmapDescriptor *bitmap);
// The wave family's order: null RES_FAILURE, size, signed samples; allocation is checked
// by its worker.
int32_t CheckWaveEntry(const BitmapDescriptor *bitmap);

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
// grey bitmaps all three become (2 red + 5 green + blue + greyRounding) / 8, truncated.
FillColorComponents MakeFillColorComponents(const BitmapDescriptor *bitmap, ColorValue colour,
                                            uint32_t workBitsPerChannel, FillGreyTest test,
                                            uint32_t greyRounding = 0);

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
    // Null, or (all rows held, no region, stored rows in the working layout) the stored
    // rows of the rectangle, entries as in rows: a function may write rows after y ahead
    // of their turn there, raising *ahead to the last row so written; out is then the
    // stored row y, and rows after y are put back should the work stop early.
    void *const *stored;
    int32_t *ahead;
};

using DistortionRowFunction = void (*)(const DistortionWork &work, const DistortionRows &rows, void *user);

struct DistortionWorkerSetup {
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
int32_t RunDistortionWorker(BitmapDescriptor *bitmap, const DistortionWorkerSetup &setup, DistortionRowFunction fn,
                            void *user);

// ---- mirror rows -----------------------------------------------------------------------

// Rows cy - k and cy + k of a warp about an integer centre see the same distances and the
// angle of each pixel negated: atan2 is odd in its first argument, the cosine even and the
// sine odd, bit for bit in the C library (checked for every offset up to 16384 each way
// and at random beyond). The upper row of such a pair keeps `values` doubles per pixel of
// the rectangle for the lower row, which is worked later. Only the pairs nearest the centre
// that fit kMirrorStoreBytes are kept; when the allocation fails there are none, and every
// row is worked on its own with the same result.
class MirrorRowStore {
public:
    static constexpr int64_t kMirrorStoreBytes = int64_t{128} << 20;

    MirrorRowStore(const RECT &rect, int64_t cy, int32_t values)
        : cy_(cy), stride_((int64_t{rect.right} - rect.left) * values)
    {
        int64_t pairs = std::min(cy - rect.top, int64_t{rect.bottom} - 1 - cy);
        if (pairs <= 0 || stride_ <= 0)
            return;
        pairs = std::min(pairs, kMirrorStoreBytes / (stride_ * int64_t{sizeof(double)}));
        if (pairs <= 0)
            return;
        buffer_ = AllocKernelArray<double>(static_cast<size_t>(pairs * stride_));
        if (buffer_)
            pairs_ = pairs;
    }

    // The values of row y, from the rectangle's left pixel on (`values` per pixel), or null
    // when row y has no partner kept.
    double *Row(int64_t y) const
    {
        const int64_t k = y < cy_ ? cy_ - y : y - cy_;
        return k >= 1 && k <= pairs_ ? buffer_.get() + (k - 1) * stride_ : nullptr;
    }
    // True for the upper row of a pair: it writes the values the lower one reads.
    bool Upper(int64_t y) const { return y < cy_; }

private:
    KernelBuffer<double> buffer_;
    int64_t cy_;
    int64_t stride_;
    int64_t pairs_ = 0;
};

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
// The edge modes of a source point (xs, ys) tested against columns left .. right - 1 and
// rows low .. high: answers true when the point is to be sampled (moved inside under
// CLAMP), false when the pixel o is done (FILL has written the fill, KEEP left it).
template <typename T, int Channels>
inline bool BoundSourcePoint(const DistortionWork &w, uint32_t edge, double *xs, double *ys, double low, double high,
                             T *o)
{
    const RECT &r = w.rect;
    if (*xs < r.left || *xs >= r.right || *ys < low || *ys >= high) {
        if (edge == EDGE_MODE_FILL) {
            WriteFillPixel<T, Channels>(w.fill, o);
            return false;
        }
        if (edge != EDGE_MODE_CLAMP)
            return false;
        if (*xs < r.left)
            *xs = r.left;
        else if (*xs >= r.right)
            *xs = r.right - 1;
        if (*ys < low)
            *ys = low;
        else if (*ys >= high)
            *ys = high - 1;
    }
    return true;
}

template <typename T, int Channels, typename Coordinate>
inline void TakeBoundedPixel(const DistortionWork &w, const DistortionRows &rows, uint32_t edge, double xs, double ys,
                             double low, double high, const Coordinate &coordinate, T *o)
{
    if (BoundSourcePoint<T, Channels>(w, edge, &xs, &ys, low, high, o))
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

// Points (xs[k], ys[k]) of targets out + target[k] Channels, k < n <= kPointBlock, each
// taken as TakeBoundedPixel takes it; the interior points of 8-bit colour rows go to the
// list sampler (PickKernel(kBilinearPointsBgr8), unused otherwise) together.
constexpr int64_t kPointBlock = 64;
template <typename T, int Channels, typename Coordinate>
inline void TakeBoundedPoints(const DistortionWork &w, const DistortionRows &rows, uint32_t edge, const double *xs,
                              const double *ys, const int32_t *target, int64_t n, double low, double high,
                              const Coordinate &coordinate, T *out, BilinearPointsBgr8Fn sampler)
{
    double px[kPointBlock], py[kPointBlock];
    int32_t at[kPointBlock];
    size_t listed = 0;
    for (int64_t k = 0; k < n; ++k) {
        T *o = out + int64_t{target[k]} * Channels;
        double x = xs[k], y = ys[k];
        if (!BoundSourcePoint<T, Channels>(w, edge, &x, &y, low, high, o))
            continue;
        y = coordinate(y);
        if constexpr (sizeof(T) == 1 && Channels == 3) {
            if (IsInteriorPoint(x, y, rows.rowCount, w.width)) {
                px[listed] = x;
                py[listed] = y;
                at[listed] = target[k];
                ++listed;
                continue;
            }
        }
        SampleBilinearPixel<T, Channels>(rows.rows, x, y, rows.rowCount, w.width, o);
    }
    if constexpr (sizeof(T) == 1 && Channels == 3)
        sampler(rows.rows, px, py, at, listed, reinterpret_cast<uint8_t *>(out));
}

// The points as TakeArrayPixel takes them (array row coordinates).
template <typename T, int Channels>
inline void TakeArrayPoints(const DistortionWork &w, const DistortionRows &rows, uint32_t edge, const double *xs,
                            const double *yr, const int32_t *target, int64_t n, T *out, BilinearPointsBgr8Fn sampler)
{
    TakeBoundedPoints<T, Channels>(w, rows, edge, xs, yr, target, n, 0.0, rows.rowCount,
                                   [](double v) { return v; }, out, sampler);
}

// The points as TakeSourcePixel takes them (bitmap rows).
template <typename T, int Channels>
inline void TakeSourcePoints(const DistortionWork &w, const DistortionRows &rows, uint32_t edge, const double *xs,
                             const double *ys, const int32_t *target, int64_t n, T *out, BilinearPointsBgr8Fn sampler)
{
    TakeBoundedPoints<T, Channels>(w, rows, edge, xs, ys, target, n, w.rect.top, w.rect.bottom,
                                   [&](double v) { return rows.index + (v - rows.y); }, out, sampler);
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

// The angle of a radial target pixel; it reads as the angle itself, and its cosine and sine
// are computed once for the profile and the source together.
class RadialDirection {
public:
    explicit RadialDirection(double theta) : theta_(theta) {}
    operator double() const { return theta_; }
    double Cos() const
    {
        Know();
        return c_;
    }
    double Sin() const
    {
        Know();
        return s_;
    }

private:
    void Know() const
    {
        if (known_)
            return;
        c_ = std::cos(theta_);
        s_ = std::sin(theta_);
        known_ = true;
    }
    double theta_;
    mutable double c_ = 0;
    mutable double s_ = 0;
    mutable bool known_ = false;
};


// Row loop of the centre-based warps for target row rows.y: for each x of the work
// rectangle dx = x - cx, dy = y - cy, r = sqrt(dx^2 + dy^2), theta = atan2(dy, dx) (a
// RadialDirection); profile(r, theta, &rPrime) -> RadialMap; a folding r' <= 0 under noFold follows the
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
        const RadialDirection theta(std::atan2(fdy, fdx));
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

// The same with the radial source about the centre; the source points of a block of
// pixels are sampled together (and before the no-fold rule writes, so the order of
// writes stays the pixels'). With mirror rows (`mirror` not null; only for profiles that
// depend on the angle through the squares of its cosine and sine) the lower row of a pair
// maps every pixel as its upper row did: per pixel the upper row keeps the source column
// and r' sin(theta), which the lower one takes negated; a NaN column marks a pixel kept
// (second value 0) or one the no-fold rule takes (1).
template <typename T, int Channels, typename Profile>
inline void MapRadialRow(const DistortionWork &w, const DistortionRows &rows, int32_t cx, int32_t cy, uint32_t edge,
                         bool noFold, const Profile &profile, const MirrorRowStore *mirror = nullptr)
{
    const BilinearPointsBgr8Fn sampler = PickKernel(kBilinearPointsBgr8);
    T *out = static_cast<T *>(rows.out);
    const int64_t dy = int64_t{rows.y} - cy;
    const auto fdy = static_cast<double>(dy);
    const auto fcx = static_cast<double>(cx), fcy = static_cast<double>(cy);
    double *const mirrorRow = mirror ? mirror->Row(rows.y) : nullptr;
    const bool lower = mirrorRow && !mirror->Upper(rows.y);
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    double xs[kPointBlock], ys[kPointBlock];
    int32_t target[kPointBlock];
    int64_t n = 0;
    auto flush = [&]() {
        TakeSourcePoints<T, Channels>(w, rows, edge, xs, ys, target, n, out, sampler);
        n = 0;
    };
    for (int64_t x = w.rect.left; x < w.rect.right; ++x) {
        double *const kept = mirrorRow ? mirrorRow + 2 * (x - w.rect.left) : nullptr;
        if (lower) {
            if (std::isnan(kept[0])) {
                if (kept[1] == 0)
                    continue;
                flush();
                if (!ApplyNoFold<T, Channels>(w, edge, out, x, cx, dy))
                    continue;
                // r' = 0: the centre itself (adding a zero leaves the integer coordinates).
                xs[n] = fcx;
                ys[n] = fcy;
            } else {
                xs[n] = kept[0];
                ys[n] = fcy - kept[1];
            }
        } else {
            const auto fdx = static_cast<double>(x - cx);
            const double r = std::sqrt(fdx * fdx + fdy * fdy);
            const RadialDirection theta(std::atan2(fdy, fdx));
            double rp = 0;
            const RadialMap how = profile(r, theta, &rp);
            if (how == RadialMap::Keep) {
                if (kept) {
                    kept[0] = kNaN;
                    kept[1] = 0;
                }
                continue;
            }
            const bool folded = how == RadialMap::Folding && rp <= 0 && noFold;
            if (folded) {
                if (kept) {
                    kept[0] = kNaN;
                    kept[1] = 1;
                }
                flush();
                if (!ApplyNoFold<T, Channels>(w, edge, out, x, cx, dy))
                    continue;
                rp = 0;
            }
            const double shift = rp * theta.Sin();
            xs[n] = fcx + rp * theta.Cos();
            ys[n] = fcy + shift;
            if (kept && !folded) {
                kept[0] = xs[n];
                kept[1] = shift;
            }
        }
        target[n++] = static_cast<int32_t>(x);
        if (n == kPointBlock)
            flush();
    }
    flush();
}

// Calls body.template operator()<T, Channels>() for the work's sample width and channels
// (a DistortionWork or a WaveWork).
template <typename Work, typename Body>
inline void DispatchPixelLayout(const Work &w, Body &&body)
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

// ---- wave family ----------------------------------------------------------------------
// The wave, zig-zag, radial wave, zoom wave, free-hand wave and displacement map share one
// worker: a ring of source rows about each target row (rows clamped to the bitmap, not to
// the work rectangle, and not limited by the bitmap height), a fill pixel as
// SetWorkPixelColor makes it, and integer bilinear sampling through the weight table.

// Fixed for one call, known once the rows are open.
struct WaveWork {
    RECT rect;                   // work rectangle (region bounds, or the whole bitmap)
    int32_t width;               // pixels of every row (whole bitmap rows)
    int32_t height;
    uint32_t channels;           // 1 or 3
    uint32_t bits;               // 8 or 16 per channel
    FillColorComponents fill;    // the fill pixel in the working layout
    BilinearWeightTable weights;
    int64_t ringRows;            // n
    int64_t half;                // h = n / 2: ring entry h is the target row
};

// Source rows of target row y. Bitmap rows lo .. hi are held (every row the ring of n
// rows about y reaches, clamped to the bitmap; every row of the bitmap in the all-rows
// form); Row clamps to them, so any row number is safe.
struct WaveRows {
    const void *const *window;   // window[r - base] is bitmap row r, lo <= r <= hi
    int64_t base;
    int64_t lo;
    int64_t hi;
    int64_t first;               // bitmap row of ring entry 0: y - h
    void *out;                   // row y as written back; the function writes every pixel
    int32_t y;                   // of the work rectangle (nothing is read into it)

    const void *Row(int64_t r) const
    {
        r = r < lo ? lo : (r > hi ? hi : r);
        return window[r - base];
    }
    // Ring entry k (entry h is row y), as a bitmap row clamped to the bitmap.
    const void *Ring(int64_t k) const { return Row(first + k); }
};

// Answers 1 to go on, or a failure that ends the worker with that result.
using WaveRowFunction = int32_t (*)(const WaveWork &work, const WaveRows &rows, void *user);

struct WaveWorkerSetup {
    int64_t ringRows;            // n = 2h + 1 and the like; above 32 bits RES_NO_MEMORY
    ColorValue fillColour = 0;
    bool allRowsAtHeight = false; // n = height: every row is read first and held (all-rows form)
};

// The wave-family worker: whole-row access, weight table and fill pixel, row progress
// (the region's rows with a region), then for each row y of the work rectangle the ring
// of rows y - h .. y - h + n - 1 (clamped to the bitmap), fn, and the row written back
// inside the region. MarkBitmapModified after the last row, also when the rectangle has
// none. Answers 1, RES_NO_MEMORY, or the first failure; frees everything on every path.
int32_t RunWaveWorker(BitmapDescriptor *bitmap, const WaveWorkerSetup &setup, WaveRowFunction fn, void *user);

namespace distort_detail {

// Truncation toward zero of a coordinate that may be huge or NaN (NaN gives 0).
inline int64_t TruncCoordinate(double v)
{
    if (!(v == v))
        return 0;
    constexpr double kLimit = 4.0e15;
    return static_cast<int64_t>(v < -kLimit ? -kLimit : (v > kLimit ? kLimit : v));
}

// trunc(100 frac(|v|)): the weight-table index of a coordinate's fraction.
inline uint32_t WeightIndex(double v)
{
    const double a = std::fabs(v);
    const double f = a - std::trunc(a);
    return f >= 0 && f < 1 ? static_cast<uint32_t>(f * 100) : 0;
}

} // namespace distort_detail

// Weighted sum of the neighbours (x0, row0) (x1, row0) (x0, row1) (x1, row1) by w0..w3,
// divided by Divisor (10000 or 9990) and stored at most at the sample maximum.
template <typename T, int Channels, uint32_t Divisor>
inline void BlendWeightedPixel(const void *row0, const void *row1, int64_t x0, int64_t x1, const uint32_t *weights,
                               T *out)
{
    const T *a = static_cast<const T *>(row0) + x0 * Channels;
    const T *b = static_cast<const T *>(row0) + x1 * Channels;
    const T *c = static_cast<const T *>(row1) + x0 * Channels;
    const T *d = static_cast<const T *>(row1) + x1 * Channels;
    for (int k = 0; k < Channels; ++k) {
        const uint32_t v = (a[k] * weights[0] + b[k] * weights[1] + c[k] * weights[2] + d[k] * weights[3]) / Divisor;
        out[k] = static_cast<T>(v > uint32_t(distort_detail::SampleMax<T>()) ? distort_detail::SampleMax<T>() : v);
    }
}

// Columns x0 = trunc(X) clamped to 0 .. width - 2 and x0 + 1 (both 0 in a one-pixel row).
inline void WaveColumns(const WaveWork &w, double X, int64_t *x0, int64_t *x1)
{
    const int64_t last = int64_t{w.width} - 2;
    if (last < 0) {
        *x0 = *x1 = 0;
        return;
    }
    int64_t c = distort_detail::TruncCoordinate(X);
    c = c < 0 ? 0 : (c > last ? last : c);
    *x0 = c;
    *x1 = c + 1;
}

// Sample at column X and row coordinate Yr over `count` rows starting at bitmap row
// `firstRow` (the ring: y - h and n; every row: 0 and height): rows trunc(Yr) limited to
// 0 .. count - 2 and the next, weights at [trunc(100 frac |X|)][trunc(100 frac |Yr|)].
// What SampleWavePixel blends: the two rows, the columns and the four weights.
struct WaveTap {
    const void *row0;
    const void *row1;
    int64_t x0;
    int64_t x1;
    const uint32_t *weights;
};

inline WaveTap WaveTapAt(const WaveWork &w, const WaveRows &rows, double X, double Yr, int64_t firstRow,
                         int64_t count)
{
    WaveTap tap;
    // Both coordinates at least 0 and short of the last column and row: the truncations
    // are the integer parts, nothing is limited, and the fractions are X - x0, Yr - r0.
    if (X >= 0 && Yr >= 0 && X < static_cast<double>(w.width - 1) && Yr < static_cast<double>(count - 1)) {
        const auto x0 = static_cast<int64_t>(X);
        const auto r0 = static_cast<int64_t>(Yr);
        const auto fx = static_cast<uint32_t>((X - static_cast<double>(x0)) * 100);
        const auto fy = static_cast<uint32_t>((Yr - static_cast<double>(r0)) * 100);
        tap.row0 = rows.Row(firstRow + r0);
        tap.row1 = rows.Row(firstRow + r0 + 1);
        tap.x0 = x0;
        tap.x1 = x0 + 1;
        tap.weights = w.weights[fx][fy].w;
        return tap;
    }
    WaveColumns(w, X, &tap.x0, &tap.x1);
    int64_t r0 = distort_detail::TruncCoordinate(Yr);
    const int64_t last = count - 2;
    r0 = r0 > last ? last : r0;
    r0 = r0 < 0 ? 0 : r0;
    tap.row0 = rows.Row(firstRow + r0);
    tap.row1 = rows.Row(firstRow + r0 + 1);
    tap.weights = w.weights[distort_detail::WeightIndex(X)][distort_detail::WeightIndex(Yr)].w;
    return tap;
}

template <typename T, int Channels, uint32_t Divisor>
inline void SampleWavePixel(const WaveWork &w, const WaveRows &rows, double X, double Yr, int64_t firstRow,
                            int64_t count, T *out)
{
    const WaveTap tap = WaveTapAt(w, rows, X, Yr, firstRow, count);
    BlendWeightedPixel<T, Channels, Divisor>(tap.row0, tap.row1, tap.x0, tap.x1, tap.weights, out);
}

// Pixel x of row y as it was: what a pixel keeps (nothing is read into the output row).
template <typename T, int Channels>
inline void CopyOwnPixel(const WaveRows &rows, int64_t x, T *o)
{
    const T *own = static_cast<const T *>(rows.Row(rows.y)) + x * Channels;
    for (int k = 0; k < Channels; ++k)
        o[k] = own[k];
}

// True when the source column trunc(X) lies outside 0 .. width (both bounds inclusive).
inline bool WaveColumnOutside(const WaveWork &w, double X)
{
    // On the double: trunc(X) < 0 exactly when X <= -1, trunc(X) > width exactly when
    // X >= width + 1; NaN is neither (its truncation counts as 0).
    return X <= -1.0 || X >= static_cast<double>(w.width) + 1.0;
}
// True when bitmap row r lies outside 0 .. height (both bounds inclusive).
inline bool WaveRowOutside(const WaveWork &w, int64_t r)
{
    return r < 0 || r > w.height;
}

// Target pixel x of row y from column X and row coordinate Yr over `count` rows from
// bitmap row `firstRow` (as SampleWavePixel): when `outside` (the operation's own test)
// the fill (FILL), the pixel's own value (KEEP) or the sample (CLAMP); inside the sample.
template <typename T, int Channels, uint32_t Divisor>
inline void TakeWaveRowsPixel(const WaveWork &w, const WaveRows &rows, uint32_t edge, int64_t x, bool outside,
                              double X, double Yr, int64_t firstRow, int64_t count, T *out)
{
    T *o = out + x * Channels;
    if (outside) {
        if (edge == EDGE_MODE_FILL) {
            WriteFillPixel<T, Channels>(w.fill, o);
            return;
        }
        if (edge != EDGE_MODE_CLAMP) {
            CopyOwnPixel<T, Channels>(rows, x, o);
            return;
        }
    }
    SampleWavePixel<T, Channels, Divisor>(w, rows, X, Yr, firstRow, count, o);
}

// The same at ring position Yr (entry h is row y).
template <typename T, int Channels, uint32_t Divisor>
inline void TakeWavePixel(const WaveWork &w, const WaveRows &rows, uint32_t edge, int64_t x, bool outside, double X,
                          double Yr, T *out)
{
    TakeWaveRowsPixel<T, Channels, Divisor>(w, rows, edge, x, outside, X, Yr, rows.first, w.ringRows, out);
}

// The wave test: outside when trunc(X) is outside 0 .. width or y + trunc(Yr) - h outside
// 0 .. height.
inline bool WaveRingOutside(const WaveWork &w, const WaveRows &rows, double X, double Yr)
{
    return WaveColumnOutside(w, X) || WaveRowOutside(w, rows.first + distort_detail::TruncCoordinate(Yr));
}

// Target pixels of one output row taken as TakeWaveRowsPixel takes them, where the
// samples of 8-bit colour rows at least two pixels wide are gathered and blended a block
// at a time by the weighted list sampler (PickKernel(kWeightedPointsBgr8)); Flush before
// the row is done. Fills and kept pixels are written at once: no target is both.
template <typename T, int Channels, uint32_t Divisor>
class WavePixelQueue {
public:
    WavePixelQueue(const WaveWork &w, const WaveRows &rows, T *out)
        : w_(w), rows_(rows), out_(out), listed_(sizeof(T) == 1 && Channels == 3 && w.width >= 2),
          columnEnd_(static_cast<double>(w.width - 1)), ringEnd_(static_cast<double>(w.ringRows - 1)),
          height_(w.height), first_(rows.first), lo_(rows.lo), hi_(rows.hi), base_(rows.base), window_(rows.window),
          weightTable_(w.weights)
    {
        if (listed_)
            sampler_ = PickKernel(kWeightedPointsBgr8);
    }
    WavePixelQueue(const WavePixelQueue &) = delete;
    WavePixelQueue &operator=(const WavePixelQueue &) = delete;
    ~WavePixelQueue() { Flush(); }

    void Take(uint32_t edge, int64_t x, bool outside, double X, double Yr, int64_t firstRow, int64_t count)
    {
        if (!listed_ || (outside && edge != EDGE_MODE_CLAMP)) {
            TakeWaveRowsPixel<T, Channels, Divisor>(w_, rows_, edge, x, outside, X, Yr, firstRow, count, out_);
            return;
        }
        const WaveTap tap = WaveTapAt(w_, rows_, X, Yr, firstRow, count);
        top_[n_] = static_cast<const uint8_t *>(tap.row0) + 3 * tap.x0;
        bottom_[n_] = static_cast<const uint8_t *>(tap.row1) + 3 * tap.x0;
        weights_[n_] = tap.weights;
        at_[n_] = static_cast<int32_t>(x);
        if (++n_ == kPointBlock)
            Flush();
    }
    // The same at ring position Yr.
    void TakeRing(uint32_t edge, int64_t x, bool outside, double X, double Yr)
    {
        Take(edge, x, outside, X, Yr, rows_.first, w_.ringRows);
    }
    // The same under the wave test (WaveRingOutside): a point short of the last column and
    // ring row is tested and tapped from its integer parts alone.
    void TakeRingTested(uint32_t edge, int64_t x, double X, double Yr)
    {
        if (!(X >= 0 && Yr >= 0 && X < columnEnd_ && Yr < ringEnd_)) {
            TakeRing(edge, x, WaveRingOutside(w_, rows_, X, Yr), X, Yr);
            return;
        }
        const auto x0 = static_cast<int64_t>(X);
        const auto r0 = static_cast<int64_t>(Yr);
        const int64_t row = first_ + r0;
        // The column lies inside; the row may not.
        if ((row < 0 || row > height_) && edge != EDGE_MODE_CLAMP) {
            TakeWaveRowsPixel<T, Channels, Divisor>(w_, rows_, edge, x, true, X, Yr, first_, w_.ringRows, out_);
            return;
        }
        const auto fx = static_cast<uint32_t>((X - static_cast<double>(x0)) * 100);
        const auto fy = static_cast<uint32_t>((Yr - static_cast<double>(r0)) * 100);
        const uint32_t *weights = weightTable_[fx][fy].w;
        const void *row0 = HeldRow(row), *row1 = HeldRow(row + 1);
        if (!listed_) {
            BlendWeightedPixel<T, Channels, Divisor>(row0, row1, x0, x0 + 1, weights, out_ + x * Channels);
            return;
        }
        top_[n_] = static_cast<const uint8_t *>(row0) + 3 * x0;
        bottom_[n_] = static_cast<const uint8_t *>(row1) + 3 * x0;
        weights_[n_] = weights;
        at_[n_] = static_cast<int32_t>(x);
        if (++n_ == kPointBlock)
            Flush();
    }
    void Flush()
    {
        if (n_ > 0)
            sampler_(top_, bottom_, weights_, at_, static_cast<size_t>(n_), Divisor, reinterpret_cast<uint8_t *>(out_));
        n_ = 0;
    }

private:
    // rows_.Row(r) from the copies.
    const void *HeldRow(int64_t r) const
    {
        r = r < lo_ ? lo_ : (r > hi_ ? hi_ : r);
        return window_[r - base_];
    }

    const WaveWork &w_;
    const WaveRows &rows_;
    T *out_;
    bool listed_;
    // What the tested form reads for every point, held here rather than reached through
    // the references.
    double columnEnd_;
    double ringEnd_;
    int64_t height_;
    int64_t first_;
    int64_t lo_;
    int64_t hi_;
    int64_t base_;
    const void *const *window_;
    BilinearWeightTable weightTable_;
    WeightedPointsBgr8Fn sampler_ = nullptr;
    int64_t n_ = 0;
    const uint8_t *top_[kPointBlock];
    const uint8_t *bottom_[kPointBlock];
    const uint32_t *weights_[kPointBlock];
    int32_t at_[kPointBlock];
};

// Distances from (cx, cy) to the corners (left, top), (right, top), (left, bottom),
// (right, bottom) of a rectangle (right and bottom the exclusive edges), each truncated:
// the largest and the smallest.
int64_t FarthestCornerDistance(const RECT &rect, int32_t cx, int32_t cy);
int64_t NearestCornerDistance(const RECT &rect, int32_t cx, int32_t cy);
