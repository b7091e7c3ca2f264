// Free-hand shear: every row of the work rectangle moves sideways by its own amount, read
// from the caller's curve drawn from the rectangle's top to its bottom, and is resampled
// linearly with integer weights; the vertical shear does the same to the columns on the
// bitmap turned to orientation 8. Each output row comes from its own input row only.
#include "distort/distort.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Weights of one hundredth step: entry j holds trunc(10000 f) and trunc(10000 (1 - f)),
// f = (j mod 100) / 100; entries 100..199 repeat 0..99 (3200 bytes in all).
struct ShearWeight {
    uint32_t first;
    uint32_t second;
    uint32_t unused[2];
};
using ShearWeightTable = ShearWeight *;
constexpr int32_t kShearWeightEntries = 200;

inline double Frac(double v)
{
    return v - std::trunc(v);
}

void BuildShearWeightTable(ShearWeightTable table)
{
    for (int32_t j = 0; j < kShearWeightEntries; ++j) {
        const double f = Frac((j % 100) * 0.01);
        table[j] = ShearWeight{static_cast<uint32_t>(10000 * f), static_cast<uint32_t>(10000 * (1 - f)), {0, 0}};
    }
}

// Move in pixels of each rectangle row: the curve spread over the rows, an amplitude of
// 1000 at scale 100 moving by half the rectangle's width.
void BuildShearOffsetTable(double *offsets, uint32_t scale, const int32_t *curve, int64_t rw, int64_t rh,
                           int32_t count)
{
    for (int64_t i = 0; i < rh; ++i) {
        const double t = Frac(std::fabs(static_cast<double>(i) / static_cast<double>(rh))) * (count - 1);
        const auto k = static_cast<int32_t>(t);
        const double f = Frac(t);
        double a = curve[k];
        if (f != 0)
            a = curve[k] * (1 - f) + curve[k + 1] * f;
        offsets[i] = a * scale * 0.01 * (static_cast<double>(rw) * 0.5) * 0.001;
    }
}

struct ShearRowJob {
    const double *offsets;
    const ShearWeight *weights;
    const uint8_t *fill;
    RECT rect;
    int32_t width;
    uint32_t edge;
};

// Output columns left .. right - 1 of row y: the input sampled at x - d, d the row's move.
// A source before column 0 or past the last column takes the fill (FILL), keeps the input
// pixel (KEEP) or the edge pixel (any other mode).
template <typename T, int Channels>
void ShearRow(const ShearRowJob &job, const T *in, T *out, int32_t y)
{
    const double d = job.offsets[y - job.rect.top];
    // Source x - d = x + n + g with n = floor(-d), 0 <= g < 1; the weights of entry
    // trunc(100 g) interpolate there in hundredths.
    const double minus = -d;
    const double n = std::floor(minus);
    const double g = minus - n;
    const ShearWeight &w = job.weights[std::clamp(static_cast<int32_t>(g * 100), 0, 99)];
    constexpr uint32_t D = sizeof(T) == 2 ? 10000 : 9990;
    const int64_t last = int64_t{job.width} - 1;
    // Far moves stay far in 64 bits.
    const auto shift = static_cast<int64_t>(std::clamp(n, -4.0e12, 4.0e12));
    const T *fill = reinterpret_cast<const T *>(job.fill);
    for (int64_t x = job.rect.left; x < job.rect.right; ++x) {
        int64_t x0 = x + shift;
        T *o = out + x * Channels;
        if (x0 < 0 || x0 > last) {
            if (job.edge == EDGE_MODE_FILL) {
                std::memcpy(o, fill, sizeof(T) * Channels);
                continue;
            }
            if (job.edge == EDGE_MODE_KEEP) {
                std::memcpy(o, in + x * Channels, sizeof(T) * Channels);
                continue;
            }
            x0 = x0 < 0 ? 0 : last;
            std::memcpy(o, in + x0 * Channels, sizeof(T) * Channels);
            continue;
        }
        const int64_t x1 = std::min(x0 + 1, last);
        const T *a = in + x0 * Channels;
        const T *b = in + x1 * Channels;
        for (int c = 0; c < Channels; ++c)
            o[c] = static_cast<T>((uint64_t{a[c]} * w.second + uint64_t{b[c]} * w.first) / D);
    }
}

struct ShearBuffers {
    RowAccessPtr context;
    KernelBuffer<uint8_t> input;
    KernelBuffer<uint8_t> output;
    KernelBuffer<double> offsets;
    KernelBuffer<ShearWeight> weights;
    KernelBuffer<uint8_t> fill;
};

int32_t FreeHandShearImpl(BitmapDescriptor *bitmap, const int32_t *curve, int32_t count, uint32_t scale,
                          ColorValue fillColor, uint32_t edge)
{
    ShearBuffers b;
    int32_t result = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE, &b.context);
    if (result != RES_SUCCESS)
        return result;
    RowAccessContext *context = b.context.get();
    const RECT rect = DistortionWorkRect(bitmap);
    const int64_t rw = int64_t{rect.right} - rect.left;
    const int64_t rh = int64_t{rect.bottom} - rect.top;

    b.input.reset(static_cast<uint8_t *>(AllocRowBuffer(context)));
    if (b.input)
        b.output.reset(static_cast<uint8_t *>(AllocRowBuffer(context)));
    if (b.output)
        b.offsets = AllocKernelArray<double>(static_cast<size_t>(std::max<int64_t>(rh, 0)) + 1);
    if (b.offsets)
        b.weights = AllocKernelArray<ShearWeight>(kShearWeightEntries);
    if (b.weights)
        b.fill = AllocKernelArray<uint8_t>(8);
    if (!b.fill)
        return RES_NO_MEMORY;

    result = BitmapHasRegion(bitmap) ? InitRegionRowProgressFull(context, bitmap) : InitRowProgressFull(context, bitmap);
    if (result != RES_SUCCESS)
        return result;
    // No rows: nothing to write, and the table would divide by zero.
    if (rh <= 0)
        return RES_SUCCESS;

    BuildShearOffsetTable(b.offsets.get(), scale, curve, rw, rh, count);
    BuildShearWeightTable(b.weights.get());
    const uint32_t bits = GetRowWorkBitsPerChannel(context);
    const uint32_t channels = GetRowWorkChannels(context);
    SetWorkPixelColor(b.fill.get(), fillColor, bits, channels);

    const ShearRowJob job{b.offsets.get(), b.weights.get(), b.fill.get(), rect, bitmap->width, edge};
    DistortionWork layout{};
    layout.bits = bits;
    layout.channels = channels;
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        result = ReadRow(context, b.input.get(), y, nullptr, nullptr);
        if (result != RES_SUCCESS)
            return result;
        DispatchPixelLayout(layout, [&]<typename T, int Channels>() {
            ShearRow<T, Channels>(job, reinterpret_cast<const T *>(b.input.get()),
                                  reinterpret_cast<T *>(b.output.get()), y);
        });
        result = WriteRow(context, b.output.get(), y, nullptr, 0);
        if (result != RES_SUCCESS)
            return result;
    }
    MarkBitmapModified(bitmap);
    return RES_SUCCESS;
}

} // namespace

PX_EXPORT int32_t PXAPI PX_FreeHandShearBitmap(BitmapDescriptor *bitmap, const int32_t *curve, int32_t count,
                                               uint32_t scale, ColorValue fillColor, uint32_t flags)
{
    if (!bitmap)
        return RES_NULL_POINTER;
    if (bitmap->size != PX_DESCRIPTOR_SIZE)
        return RES_INVALID_STRUCT_SIZE;
    if (bitmap->flags & BITMAP_FLAG_SIGNED)
        return RES_SIGNED_DATA_NOT_SUPPORTED;
    if (scale > 100)
        return RES_INVALID_PARAMETER;
    // A curve that is said to hold values must be there to be read.
    if (count > 0 && !curve)
        return RES_NULL_POINTER;
    int64_t m = 0;
    for (int32_t i = 0; i < count; ++i)
        m = std::max<int64_t>(m, std::llabs(int64_t{curve[i]}));
    if (scale == 0)
        return ReportProgressDone(bitmap);
    if (m > 1000)
        return RES_INVALID_PARAMETER;
    if (m == 0)
        return ReportProgressDone(bitmap);

    const uint32_t mode = flags & 0xFu;
    const uint32_t edge = mode == EDGE_MODE_FILL || mode == EDGE_MODE_KEEP ? mode : uint32_t{EDGE_MODE_CLAMP};
    auto work = [&](BitmapDescriptor *b) { return FreeHandShearImpl(b, curve, count, scale, fillColor, edge); };
    const uint32_t direction = flags & 0xF0u;
    if (direction == 0)
        return WorkInOrientation(bitmap, BITMAP_ORIENTATION_TOP_LEFT, work);
    if (direction == SHEAR_FLAG_VERTICAL)
        return WorkInOrientation(bitmap, BITMAP_ORIENTATION_LEFT_BOTTOM, work);
    return work(bitmap);
}
