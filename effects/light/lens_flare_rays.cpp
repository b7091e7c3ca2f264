// Rays of the lens flare: a star of thin rays of random length around the flare point,
// splatted with bilinear weights into the buffered rows they can reach and fading along
// their length.
#include "distort/distort.h"
#include "effects/light/light.h"
#include "frame/scoped.h"

#include <cmath>
#include <cstdlib>

namespace {

// Paints a star of fading rays of random length into a buffered copy of the rows around the flare
// point, then writes those rows back. The entry function checks the point and the spacing, and the
// drawing function opens the row access, sizes the row range and starts the progress before it
// reads the rows. The job structure carries the buffer, its geometry and the ray settings to the
// painter, which exists for 8-bit and 16-bit samples. No row is written until the last ray is
// painted, because one ray can cross many rows.
struct RayJob {
    uint8_t *rows;     // buffered rows top' .. bottom' - 1, `stride` bytes apart
    size_t stride;
    int32_t rowCount;  // h
    RECT rect;
    int32_t x;
    int32_t y;         // the flare row relative to the first buffered row
    // Exclusive upper limit of the random lengths: 100 gives lengths 0 to 99.
    int32_t length;
    uint64_t brightness;
    int32_t spacing;
    // A group holds span + 1 rays; a negative span paints none.
    int32_t span;
    uint32_t channels;
    BilinearWeightTable weights;
};

// v + (max - v) w b / 1000000 for each sample of the pixel, in 64 bits (w is at most 2000,
// so the product holds for any brightness), limited to max.
template <typename T>
inline void BrightenPixel(T *pixel, uint32_t channels, uint64_t w, uint64_t b) {
    constexpr uint64_t max = sizeof(T) == 1 ? 255 : 65535;
    for (uint32_t c = 0; c < channels; ++c) {
        const uint64_t v = pixel[c];
        // The gain is a share of the headroom, so a sample at max stays there. In 8 bits, v = 55,
        // w = 2000 and b = 100 gain 200 * 2000 * 100 / 1000000 = 40 and give 95; b = 1000 would
        // gain 400 and stop at 255.
        const uint64_t out = v + (max - v) * w * b / 1000000;
        pixel[c] = static_cast<T>(out > max ? max : out);
    }
}

// Paints every ray into the buffered rows, stepping the row progress once per ray; 1 or
// the callback's answer.
template <typename T>
int32_t PaintFlareRays(RowAccessContext *context, const RayJob &job) {
    const double left = job.rect.left, right = job.rect.right;
    // Each point also writes the row below its own, so the last usable row is rowCount - 2. With
    // fewer than two rows this is negative and no point passes the test.
    const double lastRow = static_cast<double>(job.rowCount) - 2;
    const size_t pixelSize = sizeof(T) * job.channels;
    for (int32_t a = 0; a < 360; a += job.spacing) {
        for (int32_t k = 0; k <= job.span; ++k) {
            const double theta = static_cast<double>(a - 45 + k) * 3.14 / 180;
            const double c = std::cos(theta), s = std::sin(theta);
            // The zero test keeps the remainder from dividing by zero.
            const uint32_t len =
                job.length != 0 ? static_cast<uint32_t>(RuntimeRand()) % static_cast<uint32_t>(job.length) : 0;
            for (uint32_t i = 0; i < len; ++i) {
                const double px = job.x + c * i;
                const double py = job.y + s * i;
                // Skips the point but not the rest of the ray. With 10 rows and job.y = 9 the
                // start fails py <= 8, yet an upward ray enters the rows a little later.
                if (!(left <= px && px <= right && 0 <= py && py <= lastRow))
                    continue;
                // The fractions of the position become table indexes 0 to 99: px = 12.25 gives 25.
                const auto fx = static_cast<uint32_t>((px - std::trunc(px)) * 100);
                const auto fy = static_cast<uint32_t>((py - std::trunc(py)) * 100);
                const BilinearWeights &w = job.weights[fx][fy];
                // The left pixels fade by step i and the right ones by step i + 1. For len = 4, a1
                // runs 2000, 1500, 1000, 500 and a2 runs 1500, 1000, 500, 0.
                const auto a1 = static_cast<int32_t>(2000 * (1 - static_cast<double>(i) / len));
                const auto a2 = static_cast<int32_t>(2000 * (1 - static_cast<double>(i + 1) / len));
                const auto wTL = static_cast<uint64_t>(w.w[0] * 0.0001 * a1);
                const auto wTR = static_cast<uint64_t>(w.w[1] * 0.0001 * a2);
                const auto wBL = static_cast<uint64_t>(w.w[2] * 0.0001 * a1);
                const auto wBR = static_cast<uint64_t>(w.w[3] * 0.0001 * a2);
                const auto r0 = static_cast<size_t>(py);
                const auto c0 = static_cast<size_t>(px);
                const auto c1 = static_cast<size_t>(px + 1.0);
                uint8_t *upper = job.rows + r0 * job.stride;
                uint8_t *lower = upper + job.stride;
                BrightenPixel(reinterpret_cast<T *>(upper + c1 * pixelSize), job.channels, wTR, job.brightness);
                BrightenPixel(reinterpret_cast<T *>(upper + c0 * pixelSize), job.channels, wTL, job.brightness);
                BrightenPixel(reinterpret_cast<T *>(lower + c1 * pixelSize), job.channels, wBR, job.brightness);
                BrightenPixel(reinterpret_cast<T *>(lower + c0 * pixelSize), job.channels, wBL, job.brightness);
            }
            // Steps for a ray of length 0 too, because the step total counts rays, not points.
            const int32_t result = StepRowProgress(context);
            if (result != RES_SUCCESS)
                return result;
        }
    }
    return RES_SUCCESS;
}

struct WeightTableFree {
    void operator()(BilinearWeights **table) const { FreeBilinearWeightTable(table); }
};

int32_t DrawLensFlareRays(BitmapDescriptor *bitmap, int32_t x, int32_t y, int32_t rayLength, uint32_t brightness,
                          int32_t spacing, int32_t span, int32_t start, int32_t end) {
    RowAccessPtr context;
    int32_t result = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE, &context);
    if (result != RES_SUCCESS)
        return result;
    const uint32_t channels = GetRowWorkChannels(context.get());
    const uint32_t bits = GetRowWorkBitsPerChannel(context.get());

    RECT rect{};
    GetBitmapRegionBounds(bitmap, nullptr, &rect);
    // Computed in 64 bits so that y plus or minus the length cannot overflow. For y = 500 and
    // rayLength = 100 the rows are 400 to 599: the farthest point is 98 rows down, and its lower
    // neighbour is row 599 at most.
    const auto top = static_cast<int32_t>(std::max<int64_t>(rect.top, int64_t{y} - rayLength));
    const auto bottom = static_cast<int32_t>(std::min<int64_t>(rect.bottom, int64_t{y} + rayLength));
    const int32_t rowCount = std::max(bottom - top, 0);

    std::unique_ptr<BilinearWeights *, WeightTableFree> weights(AllocBilinearWeightTable());
    if (!weights)
        return RES_NO_MEMORY;
    // One step per row written and one per ray painted, counted exactly so that the
    // progress ends at `end`.
    const int64_t rays = int64_t{(359 / spacing) + 1} * std::max(span + 1, 0);
    // Only the height of this rectangle carries the step count: 200 rows and 72 rays make it 272
    // high.
    const RECT steps{0, top, 0, static_cast<int32_t>(std::min<int64_t>(int64_t{top} + rowCount + rays, INT32_MAX))};
    result = InitRectRowProgress(context.get(), start, end, &steps, bitmap);
    if (result != RES_SUCCESS)
        return result;

    // A point may lie at px = right, and its right neighbour is then column right + 1. The 4 *
    // channels bytes after the working row take both columns when right is the bitmap's width:
    // they hold two pixels at 16 bits and four at 8.
    const size_t stride = size_t{GetRowWorkBytes(context.get())} + 4 * channels;
    KernelBuffer<uint8_t> rows = AllocKernelArray<uint8_t>(stride * static_cast<size_t>(rowCount));
    if (!rows)
        return RES_NO_MEMORY;
    for (int32_t r = 0; r < rowCount; ++r) {
        result = ReadRow(context.get(), rows.get() + stride * static_cast<size_t>(r), top + r, nullptr, nullptr);
        if (result != RES_SUCCESS)
            return result;
    }
    const RayJob job{rows.get(), stride,     rowCount, rect, x,        y - top,
                     rayLength,  brightness, spacing,  span, channels, weights.get()};
    result = bits == 16 ? PaintFlareRays<uint16_t>(context.get(), job) : PaintFlareRays<uint8_t>(context.get(), job);
    if (result != RES_SUCCESS)
        return result;
    for (int32_t r = 0; r < rowCount; ++r) {
        result = WriteRow(context.get(), rows.get() + stride * static_cast<size_t>(r), top + r, nullptr, 0);
        if (result != RES_SUCCESS)
            return result;
    }
    context.reset();
    MarkBitmapModified(bitmap);
    return RES_SUCCESS;
}

}  // namespace

// The null test must precede the bounds query. Since y lies inside the bounds, a positive
// rayLength gives a row range that contains y.
int32_t AddLensFlareRays(BitmapDescriptor *bitmap, int32_t x, int32_t y, int32_t rayLength, uint32_t brightness,
                         int32_t spacing, int32_t span, int32_t start, int32_t end) {
    if (!bitmap)
        return RES_FAILURE;
    RECT rect{};
    GetBitmapRegionBounds(bitmap, nullptr, &rect);
    // A spacing below 1 would never finish the circle.
    if (x < rect.left || x >= rect.right || y < rect.top || y >= rect.bottom || spacing < 1)
        return RES_INVALID_PARAMETER;
    return DrawLensFlareRays(bitmap, x, y, rayLength, brightness, spacing, span, start, end);
}
