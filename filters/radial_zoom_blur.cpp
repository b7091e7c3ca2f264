// Radial (spin) and zoom blur about a caller's centre. Each pixel averages samples on the
// arc of the circle through it (radial) or on the line from the centre through it (zoom);
// the number of samples grows with the distance from the centre so that the farthest
// point of the work rectangle gets dim of them. Rows are held in a ring around the output
// row and unrolled into row order for each output row.
#include "distort/distort.h"
#include "frame/frame.h"
#include "frame/scoped.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace {

constexpr double kPi = 3.1415926535;
constexpr int32_t kZoomDirections = 360;

// Displacement from the output pixel, which the zoom row core subtracts from the pixel's position:
// the entry that points along the pixel's own direction from the centre therefore leads back
// towards the centre.
struct ZoomOffset {
    int32_t ox;
    int32_t oy;
};

// What the row functions need of one call.
struct BlurFrame {
    RECT rect;
    int64_t cx;
    int64_t cy;
    // Whole-number distance from the centre to the farthest corner of the work rectangle; both
    // sample counts are scaled by distance / reach, so it must not be 0.
    double reach;      // R
    // Already lowered to reach where the caller asked for more. It is also the stride of the
    // direction tables, so it must equal the dim they were built with.
    uint64_t dim;
    // Number of entries in the row array handed to the row functions; sample rows are clamped to 0
    // .. nrows - 1 of that array, not to bitmap rows.
    int64_t nrows;
    int64_t width;
    double phi;        // radial: angle the arc spans
    double s;          // zoom: stress x 0.1
    const ZoomOffset *tables;  // zoom: kZoomDirections tables of dim entries
};

inline int64_t Clamp64(int64_t v, int64_t lo, int64_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Round half away from zero.
inline int32_t RoundAway(double v)
{
    // The cast cuts towards zero, so the half takes the sign of v: 2.5 becomes 3 and -2.5 becomes
    // -3.
    return static_cast<int32_t>(v >= 0 ? v + 0.5 : v - 0.5);
}

// Here row is an index into the row array and column counts pixels; neither is checked, so callers
// clamp first.
template <typename T, uint32_t Channels>
inline void CopyPixel(const void *const *rows, int64_t row, int64_t column, T *out)
{
    const T *p = static_cast<const T *>(rows[row]) + column * Channels;
    for (uint32_t c = 0; c < Channels; ++c)
        out[c] = p[c];
}

// Blurs row y of the work rectangle, whose original samples must be at rows[centre]. The output is
// indexed by bitmap column, so samples outside rect.left .. rect.right - 1 are left as they are in
// out.
template <typename T, uint32_t Channels>
void RadialBlurRowCore(const void *const *rows, T *out, int64_t centre, const BlurFrame &f, int64_t y)
{
    const double dim = static_cast<double>(f.dim);
    const double lastColumn = static_cast<double>(f.width - 1);
    const double lastRow = static_cast<double>(f.nrows - 1);
    const auto dy = static_cast<double>(y - f.cy);
    for (int64_t x = f.rect.left; x < f.rect.right; ++x) {
        T *o = out + x * Channels;
        const auto dx = static_cast<double>(x - f.cx);
        double theta = std::atan2(dy, dx);
        if (theta < 0)
            theta += 2 * kPi;
        // The radius is cut to whole pixels: an offset of (3, 4) samples the circle of radius 5,
        // an offset of (1, 1) the circle of radius 1.
        const double r = std::trunc(std::sqrt(dx * dx + dy * dy));
        // With reach 100 and dim 20, a pixel at radius 50 gets 10 samples, and one at radius 2
        // gets 0.4 + 0.5, cut to 0. No pixel of the rectangle is farther away than reach, so n
        // does not exceed dim.
        const auto n = static_cast<uint64_t>(r * dim / f.reach + 0.5);
        // Next to the centre no sample is due: the pixel is copied, which also keeps n out of the
        // divisions below.
        if (n == 0) {
            CopyPixel<T, Channels>(rows, centre, Clamp64(x, 0, f.width - 1), o);
            continue;
        }
        const double nd = static_cast<double>(n);
        // At n == dim the arc starts half of phi before the pixel's own angle. Samples are phi / n
        // apart, so the last one lies one step short of first + phi.
        const double first = theta - nd * f.phi / (2 * dim);
        // Array index at which the centre's row would lie; it may fall outside the array. With cy
        // 100, y 110 and centre 20 it is 10, and adding r x sin(a) gives a sample's array index
        // directly.
        const double rowBase = static_cast<double>(centre) - dy;
        // 64-bit totals: up to 2^32 samples of 16 bits need 48 bits.
        uint64_t sum[Channels] = {};
        for (uint64_t i = 0; i < n; ++i) {
            const double a = first + static_cast<double>(i) * f.phi / nd;
            const double X = static_cast<double>(f.cx) + r * std::cos(a);
            const double Y = rowBase + r * std::sin(a);
            // Rounds to the nearest pixel and repeats the edges. The limits are applied while the
            // value is still floating point, so the cast only sees values that lie inside the row;
            // the row index below is held in the same way.
            int64_t column = 0;
            if (X >= 0)
                column = X + 0.5 >= lastColumn ? f.width - 1 : static_cast<int64_t>(X + 0.5);
            int64_t row = 0;
            if (Y >= 0)
                row = static_cast<int64_t>(std::min(lastRow, Y + 0.5));
            const T *p = static_cast<const T *>(rows[row]) + column * Channels;
            for (uint32_t c = 0; c < Channels; ++c)
                sum[c] += p[c];
        }
        for (uint32_t c = 0; c < Channels; ++c)
            o[c] = static_cast<T>(sum[c] / n);
    }
}

// Zoom counterpart of the radial core, with the same contract for rows, centre and out. Directions
// come from the precomputed tables, so sine and cosine are not evaluated per sample.
template <typename T, uint32_t Channels>
void ZoomBlurRowCore(const void *const *rows, T *out, int64_t centre, const BlurFrame &f, int64_t y)
{
    const double dim = static_cast<double>(f.dim);
    const auto dy = static_cast<double>(y - f.cy);
    for (int64_t x = f.rect.left; x < f.rect.right; ++x) {
        T *o = out + x * Channels;
        const auto dx = static_cast<double>(x - f.cx);
        const double angle = std::atan2(dy, dx);
        // Whole degrees, cut towards zero. An angle of -10.5 gives -10 and then 350; one of -0.5
        // gives 0 and then 360, which the check below folds back to table 0.
        auto d = static_cast<int32_t>(angle * 180.0 / kPi);
        if (angle < 0)
            d += 360;
        if (d >= kZoomDirections)
            d = 0;
        const double rho = std::sqrt(dx * dx + dy * dy);
        // rho keeps its fraction while reach was cut to a whole number, so the ratio can pass 1
        // slightly; the minimum keeps k inside the dim entries of a table.
        const auto count = std::min(static_cast<uint64_t>(rho * dim / f.reach), f.dim);
        if (count == 0) {
            CopyPixel<T, Channels>(rows, centre, Clamp64(x, 0, f.width - 1), o);
            continue;
        }
        // A pixel uses the first count entries of its direction. Pairs are stored nearest first,
        // so a smaller count means a shorter line around the pixel.
        const ZoomOffset *table = f.tables + static_cast<size_t>(d) * f.dim;
        uint64_t sum[Channels] = {};
        if (f.s != 0) {
            // Stretches the offsets with distance, from 1 at the centre to about s + 1 at reach.
            // For s = 5 and a pixel halfway out the factor is 3.5, so an offset of 4 becomes 14.
            const double scale = rho * f.s / f.reach + 1.0;
            for (uint64_t k = 0; k < count; ++k) {
                const int64_t column = Clamp64(x - static_cast<int64_t>(table[k].ox * scale), 0, f.width - 1);
                const int64_t row = Clamp64(centre + static_cast<int64_t>(-table[k].oy * scale), 0, f.nrows - 1);
                const T *p = static_cast<const T *>(rows[row]) + column * Channels;
                for (uint32_t c = 0; c < Channels; ++c)
                    sum[c] += p[c];
            }
        } else {
            // With s == 0 the factor would be 1, so the table's whole-number offsets are used
            // directly.
            for (uint64_t k = 0; k < count; ++k) {
                const int64_t column = Clamp64(x - table[k].ox, 0, f.width - 1);
                const int64_t row = Clamp64(centre - table[k].oy, 0, f.nrows - 1);
                const T *p = static_cast<const T *>(rows[row]) + column * Channels;
                for (uint32_t c = 0; c < Channels; ++c)
                    sum[c] += p[c];
            }
        }
        for (uint32_t c = 0; c < Channels; ++c)
            o[c] = static_cast<T>(sum[c] / count);
    }
}

void RadialBlurRow8(const void *const *rows, uint8_t *out, int64_t centre, uint32_t channels,
                    const BlurFrame &f, int64_t y)
{
    // The channel count becomes a template argument so the inner loops have a fixed length; a
    // count other than 3 takes the one-channel core.
    channels == 3 ? RadialBlurRowCore<uint8_t, 3>(rows, out, centre, f, y)
                  : RadialBlurRowCore<uint8_t, 1>(rows, out, centre, f, y);
}

void RadialBlurRow16(const void *const *rows, uint16_t *out, int64_t centre, uint32_t channels,
                     const BlurFrame &f, int64_t y)
{
    channels == 3 ? RadialBlurRowCore<uint16_t, 3>(rows, out, centre, f, y)
                  : RadialBlurRowCore<uint16_t, 1>(rows, out, centre, f, y);
}

void ZoomBlurRow8(const void *const *rows, uint8_t *out, int64_t centre, uint32_t channels,
                  const BlurFrame &f, int64_t y)
{
    channels == 3 ? ZoomBlurRowCore<uint8_t, 3>(rows, out, centre, f, y)
                  : ZoomBlurRowCore<uint8_t, 1>(rows, out, centre, f, y);
}

void ZoomBlurRow16(const void *const *rows, uint16_t *out, int64_t centre, uint32_t channels,
                   const BlurFrame &f, int64_t y)
{
    channels == 3 ? ZoomBlurRowCore<uint16_t, 3>(rows, out, centre, f, y)
                  : ZoomBlurRowCore<uint16_t, 1>(rows, out, centre, f, y);
}

// One table per whole degree: entry 0 is the pixel, then pairs at distances 1 .. dim/2 - 1
// towards and away from the centre; the rest stays (0, 0).
void BuildZoomTable(ZoomOffset *tables, uint64_t dim)
{
    // Entries that are not written here, entry 0 among them, are still read as offsets, so the
    // block must arrive zero-filled.
    for (int32_t d = 0; d < kZoomDirections; ++d) {
        const double a = d * kPi * 0.005555555555555556;
        const double cs = std::cos(a);
        const double sn = std::sin(a);
        ZoomOffset *t = tables + static_cast<size_t>(d) * dim;
        // For dim 10, k runs from 1 to 4 and fills entries 1 .. 8; entry 9 stays (0, 0) and
        // samples the pixel itself again. The highest index, 2 x (dim / 2 - 1), stays below dim.
        for (uint64_t k = 1; k < dim / 2; ++k) {
            const double kd = static_cast<double>(k);
            const int32_t ox = RoundAway(kd * cs);
            const int32_t oy = RoundAway(kd * sn);
            t[2 * k - 1] = {ox, oy};
            t[2 * k] = {-ox, -oy};
        }
    }
}

// Owns what one call allocates. The pointers start null so that FreeZoomBuffers can run after a
// failure at any stage; ring and unrolled only point at rows inside ringRows, which is freed as
// one block.
struct BlurBuffers {
    RowAccessContext *context = nullptr;
    void **ring = nullptr;
    void **unrolled = nullptr;
    uint8_t *ringRows = nullptr;
    ZoomOffset *tables = nullptr;
    void *output = nullptr;
};

// Serves the radial blur too, where tables stays null. Resetting the struct makes a second call
// harmless.
void FreeZoomBuffers(BlurBuffers &b)
{
    for (void *block : {b.output, static_cast<void *>(b.unrolled), static_cast<void *>(b.tables),
                        static_cast<void *>(b.ringRows), static_cast<void *>(b.ring)})
        if (block)
            FreeMemory(block);
    if (b.context)
        CloseRowAccess(b.context);
    b = BlurBuffers{};
}

// The frame both blurs share; zoom selects the row function and the direction tables.
int32_t RadialZoomImpl(BitmapDescriptor *bitmap, uint64_t dim, bool zoom, int32_t stress, double s,
                       int32_t cx, int32_t cy)
{
    if (!bitmap)
        return RES_FAILURE;
    if (dim == 0)
        return RES_INVALID_PARAMETER;

    BlurFrame f{};
    GetBitmapRegionBounds(bitmap, nullptr, &f.rect);
    f.cx = cx;
    f.cy = cy;
    // Works for a centre on either side of an edge. For a rectangle of 100 x 80 at the origin and
    // centre (40, 30) the distances are 60 and 50, and reach is 78.
    const int64_t dxmax = std::max(int64_t{f.rect.right} - cx, int64_t{cx} - f.rect.left);
    const int64_t dymax = std::max(int64_t{f.rect.bottom} - cy, int64_t{cy} - f.rect.top);
    const auto reach = static_cast<uint64_t>(std::sqrt(static_cast<double>(dxmax) * dxmax +
                                                       static_cast<double>(dymax) * dymax));
    if (reach == 0)
        return RES_INVALID_PARAMETER;  // only for a rectangle that has no pixels
    // Allows at most one sample per pixel of distance; a dim of 100 with reach 78 becomes 78.
    if (reach < dim)
        dim = reach;
    const int64_t height = bitmap->height;
    int64_t nrows;
    if (zoom) {
        // Rows needed on one side. For s 2.5 and dim 10 this gives 30, hence 61 rows, while the
        // farthest offset is 4 x 3.5 = 14 rows. The comparison is made in floating point, before
        // the cast.
        const double half = (std::trunc(s) + 1) * static_cast<double>(dim);
        nrows = half >= static_cast<double>(height) ? height : 2 * static_cast<int64_t>(half) + 1;
    } else {
        uint64_t step = reach / dim;
        if (step == 0) {
            dim = reach;
            step = 1;
        }
        // The angle whose tangent is stress over the sample spacing. Reach 300 and dim 30 give
        // step 10; stress 10 then means 45 degrees, and nrows is 2 x 212 + 1 = 425.
        f.phi = std::atan2(static_cast<double>(stress), static_cast<double>(step));
        nrows = 2 * static_cast<int64_t>(static_cast<double>(reach) * std::sin(f.phi)) + 1;
    }
    // A window cut to the bitmap's height selects the whole-bitmap path below. Otherwise nrows is
    // odd, so entry half is the exact middle of the window.
    nrows = std::min(nrows, height);
    const int64_t half = nrows / 2;
    f.reach = static_cast<double>(reach);
    f.dim = dim;
    f.nrows = nrows;
    f.width = bitmap->width;
    f.s = s;

    BlurBuffers b;
    int32_t result = OpenRowAccess(bitmap, &b.context, ROW_ACCESS_WHOLE);
    if (result != RES_SUCCESS) {
        FreeZoomBuffers(b);
        return result;
    }
    const uint32_t channels = GetRowWorkChannels(b.context);
    const bool deep = GetRowWorkBitsPerChannel(b.context) == 16;
    const size_t slotBytes = GetRowWorkBytes(b.context) + 4 * static_cast<size_t>(channels);
    const auto rows = static_cast<uint64_t>(nrows);
    // Tests the sizes by division because the products themselves could wrap; the allocations
    // below rely on it.
    const bool fits = rows <= SIZE_MAX / slotBytes &&
                      (!zoom || dim <= SIZE_MAX / sizeof(ZoomOffset) / kZoomDirections);
    if (fits) {
        b.ring = static_cast<void **>(AllocMemory(rows * sizeof(void *)));
        b.unrolled = static_cast<void **>(AllocMemory(rows * sizeof(void *)));
        b.ringRows = static_cast<uint8_t *>(AllocMemory(rows * slotBytes));
        if (zoom)
            b.tables = static_cast<ZoomOffset *>(
                AllocMemoryFlags(static_cast<size_t>(dim) * kZoomDirections * sizeof(ZoomOffset), 1));
        b.output = AllocMemoryFlags(slotBytes, 1);
    }
    // One test covers all the allocations, since freeing skips those that failed.
    if (!fits || !b.ring || !b.unrolled || !b.ringRows || (zoom && !b.tables) || !b.output) {
        FreeZoomBuffers(b);
        return RES_NO_MEMORY;
    }
    for (uint64_t i = 0; i < rows; ++i)
        b.ring[i] = b.ringRows + static_cast<size_t>(i) * slotBytes;

    result = BitmapHasRegion(bitmap) ? InitRegionRowProgressFull(b.context, bitmap)
                                     : InitRowProgressFull(b.context, bitmap);
    if (result != RES_SUCCESS) {
        FreeZoomBuffers(b);
        return result;
    }
    // dim is final by now and equal to f.dim, which the row core uses to find a direction's table.
    if (zoom) {
        BuildZoomTable(b.tables, dim);
        f.tables = b.tables;
    }

    // Blurs one row into b.output and writes it. The caller must have the original of row y at
    // array[centre].
    auto blurRow = [&](const void *const *array, int64_t centre, int32_t y) {
        if (zoom) {
            deep ? ZoomBlurRow16(array, static_cast<uint16_t *>(b.output), centre, channels, f, y)
                 : ZoomBlurRow8(array, static_cast<uint8_t *>(b.output), centre, channels, f, y);
        } else {
            deep ? RadialBlurRow16(array, static_cast<uint16_t *>(b.output), centre, channels, f, y)
                 : RadialBlurRow8(array, static_cast<uint8_t *>(b.output), centre, channels, f, y);
        }
        return WriteRow(b.context, b.output, y, nullptr, 0);
    };

    // All rows are read before the first is written, so no blurred row is used as a source.
    if (nrows == height) {
        // The window reaches every row: hold the whole bitmap, entry j being row j.
        for (int64_t j = 0; j < height && result == RES_SUCCESS; ++j)
            result = ReadRow(b.context, b.ring[j], static_cast<int32_t>(j), nullptr, nullptr);
        for (int32_t y = f.rect.top; y < f.rect.bottom && result == RES_SUCCESS; ++y)
            result = blurRow(b.ring, y, y);
    } else if (f.rect.bottom > f.rect.top) {
        // Rows y - half .. y + half (clamped into the bitmap), read once each in order.
        int64_t v = int64_t{f.rect.top} - half;
        int64_t slot = 0;
        int64_t oldest = 0;
        for (; slot + 1 < nrows && result == RES_SUCCESS; ++slot, ++v)
            result = ReadRow(b.context, b.ring[slot], static_cast<int32_t>(Clamp64(v, 0, height - 1)),
                             nullptr, nullptr);
        // The row read here is y + half, or the last row, so it is at or below y and has not been
        // written yet; reading must stay ahead of writing.
        for (int32_t y = f.rect.top; y < f.rect.bottom && result == RES_SUCCESS; ++y) {
            result = ReadRow(b.context, b.ring[slot], static_cast<int32_t>(Clamp64(v++, 0, height - 1)),
                             nullptr, nullptr);
            if (result != RES_SUCCESS)
                break;
            // The next read overwrites the slot that held the oldest row of this window.
            slot = slot + 1 == nrows ? 0 : slot + 1;
            // Must run after the read and before oldest moves on: the window starts at oldest and
            // ends with the row just read.
            UnrollRowRing(b.ring, b.unrolled, static_cast<int32_t>(nrows), static_cast<int32_t>(oldest));
            oldest = oldest + 1 == nrows ? 0 : oldest + 1;
            result = blurRow(b.unrolled, half, y);
        }
    }
    FreeZoomBuffers(b);
    return result;
}

} // namespace

int32_t RadialBlurImpl(BitmapDescriptor *bitmap, uint32_t dim, int32_t stress, int32_t cx, int32_t cy)
{
    return RadialZoomImpl(bitmap, dim, false, stress, 0.0, cx, cy);
}

int32_t ZoomBlurImpl(BitmapDescriptor *bitmap, uint32_t dim, double s, int32_t cx, int32_t cy)
{
    return RadialZoomImpl(bitmap, dim, true, 0, s, cx, cy);
}

PX_EXPORT int32_t PXAPI PX_RadialBlurBitmap(BitmapDescriptor *bitmap, uint32_t dim, int32_t stress,
                                            int32_t cx, int32_t cy)
{
    int32_t result = CheckDistortionEntry(bitmap);
    if (result != RES_SUCCESS)
        return result;
    // Comes before the shortcut, so a negative stress is refused even when dim leaves nothing to
    // do.
    if (stress < 0)
        return RES_INVALID_PARAMETER;
    // A single sample or an arc of no width would reproduce the picture, so only the progress is
    // completed.
    if (dim < 2 || stress == 0) {
        ReportProgressDone(bitmap);
        return RES_SUCCESS;
    }
    // The rectangle and centre are checked inside the callback, on the descriptor that is actually
    // blurred.
    return WorkInOrientation(bitmap, 1, [&](BitmapDescriptor *b) {
        const int32_t checked = CheckWorkRectAndCentre(b, cx, cy);
        return checked != RES_SUCCESS ? checked : RadialBlurImpl(b, dim, stress, cx, cy);
    });
}

PX_EXPORT int32_t PXAPI PX_ZoomBlurBitmap(BitmapDescriptor *bitmap, uint32_t dim, uint32_t stress,
                                          int32_t cx, int32_t cy)
{
    int32_t result = CheckDistortionEntry(bitmap);
    if (result != RES_SUCCESS)
        return result;
    // stress is unsigned, so a negative number from a caller arrives as a huge value and is
    // refused here as well.
    if (stress > 100)
        return RES_PARAMETER_OUT_OF_RANGE;
    // Unlike the radial blur, stress 0 is not a shortcut: it blurs with unstretched offsets.
    if (dim < 2) {
        ReportProgressDone(bitmap);
        return RES_SUCCESS;
    }
    return WorkInOrientation(bitmap, 1, [&](BitmapDescriptor *b) {
        const int32_t checked = CheckWorkRectAndCentre(b, cx, cy);
        // Maps 0 .. 100 to an s of 0 .. 10, so the offsets at the rim grow up to about 11 times.
        return checked != RES_SUCCESS ? checked : ZoomBlurImpl(b, dim, stress * 0.1, cx, cy);
    });
}
