// Ring effect: concentric rings about a centre, each turned by its own angle like the
// rings of a dial. The rows the rings reach are held, since a turned source lies rows away.
#include "effects/texture/texture.h"
#include "frame/scoped.h"

#include <cmath>
#include <cstring>

namespace {

// Turns rings by working backwards: for each output pixel, its ring's angle gives the source
// position to copy from. RingEffectImpl settles the ring width and count, cuts the rings' reach to
// the work area and loads those rows through ReadRectRows before writing any. It then computes one
// sine and cosine per ring, the innermost first, and RingRow edits a copy of each row before it is
// written. The held rows must stay unchanged until the last row is done, because later output rows
// still sample them.
constexpr double kRingPi = 3.1415926535;
constexpr double kDegree = 0.005555555555555556;  // 1 / 180

struct RingOptions {
    int32_t centerX;
    int32_t centerY;
    int32_t count;   // rings
    int32_t width;   // of each ring
    int32_t flags;
    int32_t seed;
    ColorValue color;
    int32_t angle;
};

// Limits are tied to the bitmap's diagonal: a 300 x 400 image allows a size up to 500 and up to
// 250 rings. The centre may lie on the far edge, one past the last pixel.
int32_t CheckRingOptions(const BitmapDescriptor *bitmap, int32_t x, int32_t y, uint32_t size, uint32_t count,
                         uint32_t seed, int32_t angle, uint32_t flags) {
    const int32_t result = CheckBitmapEntry(bitmap, ENTRY_NULL_IS_FAILURE);
    if (result != RES_SUCCESS)
        return result;
    if (x < 0 || x > bitmap->width || y < 0 || y > bitmap->height || seed > 500 || flags > 530 || angle < -18000 ||
        angle > 18000)
        return RES_INVALID_PARAMETER;
    const double w = bitmap->width, h = bitmap->height;
    const auto diagonal = static_cast<uint32_t>(std::trunc(std::sqrt(h * h + w * w)));
    if (size < 2 || size > diagonal || count < 1 || count > diagonal / 2)
        return RES_INVALID_PARAMETER;
    // Without a size mode there is no ring width to divide by.
    if (!(flags & (RING_SIZE_WIDTH | RING_SIZE_TOTAL)))
        return RES_INVALID_PARAMETER;
    return RES_SUCCESS;
}

// What a row pass needs: the rows held (entry i is bitmap row top + i of the processed
// rectangle), the work area, the rings and their angles' sines and cosines.
struct RingJob {
    void *const *rows;
    RECT area;       // work area
    RECT held;       // processed rectangle
    const double *cosine;
    const double *sine;
    RingOptions options;
    uint8_t fill[8];  // the fill colour as one working pixel
};

// Row Y of the processed rectangle, already holding the row as read, in `out`.
template <typename T, int Channels>
void RingRow(const RingJob &job, T *out, int32_t Y) {
    const RingOptions &o = job.options;
    const int64_t w = o.width;
    // The disc inside the first ring width is left as it is, so the rings end at (count + 1)
    // widths. In width mode size and count are capped separately but not their product, hence the
    // 64 bits.
    const int64_t outer = (int64_t{o.count} + 1) * w;
    const int64_t dy = int64_t{Y} - o.centerY;
    const T *fill = reinterpret_cast<const T *>(job.fill);
    const double cx = o.centerX, cy = o.centerY;
    const auto fdy = static_cast<double>(dy);
    for (int32_t X = job.held.left; X < job.held.right; ++X) {
        const int64_t dx = int64_t{X} - o.centerX;
        const auto d = static_cast<int64_t>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
        // Skipped pixels keep the values already copied into the row.
        if (d < w || d > outer)
            continue;
        // With width 10 and 3 rings, distances 10 to 19 give ring 0, 20 to 29 ring 1 and 30 to 40
        // ring 2. The clamp matters at exactly 40, where the division would give index 3.
        const int64_t k = std::clamp<int64_t>(d / w - 1, 0, o.count - 1);
        const double c = job.cosine[k], s = job.sine[k];
        const auto fdx = static_cast<double>(dx);
        // The centre is added before truncation, so the cut toward zero acts on the bitmap
        // coordinate and not on the offset from the centre.
        auto sx = static_cast<int64_t>(std::trunc(fdx * c - fdy * s + cx));
        auto sy = static_cast<int64_t>(std::trunc(s * fdx + fdy * c + cy));
        T *p = out + static_cast<size_t>(X) * Channels;
        // A source inside the area lies within the rings' reach, so inside the rows held.
        if (sx < job.area.left || sx >= job.area.right || sy < job.held.top || sy >= job.held.bottom) {
            if (o.flags & RING_OUTSIDE_REPEAT) {
                // Repeating takes the nearest pixel of the processed rectangle; this also keeps
                // the row index below within the held array.
                sx = std::clamp<int64_t>(sx, job.held.left, job.held.right - 1);
                sy = std::clamp<int64_t>(sy, job.held.top, job.held.bottom - 1);
            } else {
                if (!(o.flags & RING_OUTSIDE_KEEP))
                    for (int ch = 0; ch < Channels; ++ch)
                        p[ch] = fill[ch];
                continue;
            }
        }
        const T *from = static_cast<const T *>(job.rows[sy - job.held.top]) + static_cast<size_t>(sx) * Channels;
        for (int ch = 0; ch < Channels; ++ch)
            p[ch] = from[ch];
    }
}

int32_t RingEffectImpl(BitmapDescriptor *bitmap, RingOptions o, uint32_t size, uint32_t count) {
    RowAccessPtr context;
    int32_t result = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE, &context);
    if (result != RES_SUCCESS)
        return result;
    // In width mode size is the width of one ring; otherwise it is the total radius, shared
    // between the rings and the untouched centre. A total of 100 with 4 rings gives 100 / 5 = 20
    // pixels each.
    if (o.flags & RING_SIZE_WIDTH) {
        o.width = static_cast<int32_t>(size);
        o.count = static_cast<int32_t>(count);
    } else {
        o.width = static_cast<int32_t>(size / (uint64_t{count} + 1));
        o.count = static_cast<int32_t>(count);
        // A width below 2 becomes 2 and the ring count becomes size, so code after this point must
        // use o.count, not the count argument. A total of 10 with 9 rings turns into 10 rings of
        // width 2.
        if (o.width < 2) {
            o.width = 2;
            o.count = static_cast<int32_t>(size);
        }
    }
    RingJob job{};
    GetBitmapRegionBounds(bitmap, nullptr, &job.area);
    // Two pixels beyond the outermost ring, so that truncated source positions still fall inside
    // the held rows.
    const int64_t reach = (int64_t{o.count} + 1) * o.width + 2;
    job.held.left = static_cast<int32_t>(std::clamp<int64_t>(o.centerX - reach, job.area.left, job.area.right));
    job.held.right = static_cast<int32_t>(std::clamp<int64_t>(o.centerX + reach, job.area.left, job.area.right));
    job.held.top = static_cast<int32_t>(std::clamp<int64_t>(o.centerY - reach, job.area.top, job.area.bottom));
    job.held.bottom = static_cast<int32_t>(std::clamp<int64_t>(o.centerY + reach, job.area.top, job.area.bottom));
    result = InitRectRowProgress(context.get(), 0, 100, &job.held, bitmap);
    if (result != RES_SUCCESS)
        return result;

    void **raw = nullptr;
    result = ReadRectRows(context.get(), &raw, &job.held);
    // Declared before the result is tested because a failed read leaves the array and its buffers
    // to the caller. When allocation failed, the pointer is null and the release does nothing.
    struct Rows {
        void **rows;
        int32_t n;
        ~Rows() { FreeRowBufferArrays(rows, nullptr, n); }
    } heldRows{raw, std::max(job.held.bottom - job.held.top, 0)};
    if (result != RES_SUCCESS)
        return result;
    // One block holds both tables: cosines in the first half, sines in the second.
    KernelBuffer<double> angles = AllocKernelArray<double>(2 * static_cast<size_t>(o.count));
    const uint32_t rowBytes = GetRowWorkBytes(context.get());
    KernelBuffer<uint8_t> out = AllocKernelArray<uint8_t>(rowBytes);
    if (!angles || !out)
        return RES_NO_MEMORY;
    double *cosine = angles.get(), *sine = angles.get() + o.count;
    if (o.flags & RING_FIXED_ANGLE) {
        for (int32_t i = 0; i < o.count; ++i) {
            // The angle is in hundredths of a degree and grows with each ring outwards: 1500 turns
            // ring 0 by 15 degrees, ring 1 by 30 and ring 2 by 45.
            const double a = (i + 1.0) * o.angle * 0.01 * kRingPi * kDegree;
            cosine[i] = std::cos(a);
            sine[i] = std::sin(a);
        }
    } else {
        // A non-zero seed repeats the same angles on each run, while 0 takes the tick count. One
        // draw is used per ring, in ring order, giving whole degrees from 0 down to -359.
        RuntimeSrand(o.seed != 0 ? static_cast<uint32_t>(o.seed) : GetTickCount());
        for (int32_t i = 0; i < o.count; ++i) {
            const double a = -(RuntimeRand() % 360) * kRingPi * kDegree;
            cosine[i] = std::cos(a);
            sine[i] = std::sin(a);
        }
    }
    job.rows = raw;
    job.cosine = cosine;
    job.sine = sine;
    job.options = o;
    const uint32_t channels = GetRowWorkChannels(context.get());
    const uint32_t bits = GetRowWorkBitsPerChannel(context.get());
    SetWorkPixelColor(job.fill, o.color, bits, channels);

    for (int32_t Y = job.held.top; Y < job.held.bottom; ++Y) {
        // Working on a copy keeps the held row intact as a source and supplies the pixels no ring
        // covers.
        std::memcpy(out.get(), raw[Y - job.held.top], rowBytes);
        if (bits == 16) {
            auto *row = reinterpret_cast<uint16_t *>(out.get());
            channels == 1 ? RingRow<uint16_t, 1>(job, row, Y) : RingRow<uint16_t, 3>(job, row, Y);
        } else {
            channels == 1 ? RingRow<uint8_t, 1>(job, out.get(), Y) : RingRow<uint8_t, 3>(job, out.get(), Y);
        }
        result = WriteRow(context.get(), out.get(), Y, nullptr, 0);
        if (result != RES_SUCCESS)
            return result;
    }
    MarkBitmapModified(bitmap);
    return RES_SUCCESS;
}

} // namespace

PX_EXPORT int32_t PXAPI PX_RingEffectBitmap(BitmapDescriptor *bitmap, int32_t x, int32_t y, uint32_t size,
                                            uint32_t count, uint32_t seed, ColorValue color, int32_t angle,
                                            uint32_t flags) {
    int32_t result = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED);
    if (result != RES_SUCCESS)
        return result;
    result = CheckRingOptions(bitmap, x, y, size, count, seed, angle, flags);
    if (result != RES_SUCCESS)
        return result;
    // Ring count and width start at 0 and are filled in by RingEffectImpl from size and count.
    RingOptions o{x, y, 0, 0, static_cast<int32_t>(flags), static_cast<int32_t>(seed), color, angle};
    return WorkInOrientation(bitmap, 1, [o, size, count](BitmapDescriptor *b) {
        return RingEffectImpl(b, o, size, count);
    });
}
