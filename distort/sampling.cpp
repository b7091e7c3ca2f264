// Source sampling of the distortions: bilinear over rows, linear within a row, and the
// unrolling of the row ring.
#include "distort/distort.h"

#include <cmath>

namespace {

template <typename T>
constexpr int32_t SampleMax()
{
    return sizeof(T) == 2 ? 65535 : 255;
}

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

// Neighbour pair (i0, i1) of trunc'd coordinate t0 over 0 .. limit - 1: both 0 when
// t0 + 1 <= 0, both limit - 1 when t0 + 1 >= limit. Tested on the doubles so that no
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

template <typename T>
void SampleBilinear(const void *const *rows, double x, double y, int32_t rowCount,
                    int32_t channels, int32_t width, T *out)
{
    const double tx = std::trunc(x);
    const double ty = std::trunc(y);
    const double fx = x - tx;
    const double fy = y - ty;
    int32_t y0, y1, x0, x1;
    NeighbourPair(ty, rowCount, &y0, &y1);
    NeighbourPair(tx, width, &x0, &x1);
    const int32_t n = channels == 1 ? 1 : 3;
    const T *r0 = static_cast<const T *>(rows[y0]);
    const T *r1 = static_cast<const T *>(rows[y1]);
    const T *pa = r0 + static_cast<int64_t>(x0) * n;
    const T *pb = r0 + static_cast<int64_t>(x1) * n;
    const T *pc = r1 + static_cast<int64_t>(x0) * n;
    const T *pd = r1 + static_cast<int64_t>(x1) * n;
    for (int32_t c = 0; c < n; ++c) {
        const int32_t a = pa[c], b = pb[c], cc = pc[c], d = pd[c];
        const double v = (static_cast<double>(d - cc - b + a) * fx + static_cast<double>(cc - a)) * fy +
                         static_cast<double>(b - a) * fx + static_cast<double>(a);
        out[c] = StoreClamped<T>(v);
    }
}

template <typename T>
void SampleRowLinear(const T *row, double x, int32_t channels, int32_t width, T *out)
{
    const auto x0 = static_cast<int32_t>(x);
    const double f = x - x0;
    int32_t x1 = x0 + 1;
    if (x1 >= width)
        x1 = width - 1;
    const int32_t n = channels == 1 ? 1 : 3;
    const T *pa = row + static_cast<int64_t>(x0) * n;
    const T *pb = row + static_cast<int64_t>(x1) * n;
    for (int32_t c = 0; c < n; ++c) {
        const int32_t a = pa[c], b = pb[c];
        out[c] = StoreClamped<T>(static_cast<double>(b - a) * f + a);
    }
}

} // namespace

void SampleBilinear8(const void *const *rows, double x, double y, int32_t rowCount,
                     int32_t channels, int32_t width, uint8_t *out)
{
    SampleBilinear<uint8_t>(rows, x, y, rowCount, channels, width, out);
}

void SampleBilinear16(const void *const *rows, double x, double y, int32_t rowCount,
                      int32_t channels, int32_t width, uint16_t *out)
{
    SampleBilinear<uint16_t>(rows, x, y, rowCount, channels, width, out);
}

void SampleRowLinear8(const uint8_t *row, double x, int32_t channels, int32_t width,
                      uint8_t *out)
{
    SampleRowLinear<uint8_t>(row, x, channels, width, out);
}

void SampleRowLinear16(const uint16_t *row, double x, int32_t channels, int32_t width,
                       uint16_t *out)
{
    SampleRowLinear<uint16_t>(row, x, channels, width, out);
}

void UnrollRowRing(void *const *ring, void **unrolled, int32_t count, int32_t start)
{
    for (int32_t k = 0; k < count; ++k) {
        const int32_t slot = start + k;
        unrolled[k] = ring[slot < count ? slot : slot - count];
    }
}
