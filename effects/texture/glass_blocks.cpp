// Glass blocks: the area cut into cells, each showing the image around its own start
// shrunk to half size in both directions. Fractional periods carry their fraction from
// cell to cell, so cells of neighbouring integer sizes alternate.
#include "effects/texture/texture.h"
#include "frame/scoped.h"

#include <cmath>
#include <cstring>

namespace {

// Source positions of one direction, s .. e - 1, for period p (phase p / 2).
class CellMapping {
public:
    // The first boundary lies half a period in, so the area opens with a half cell. The members
    // initialise in declaration order, and b_ reads boundary_, so boundary_ must stay declared
    // before it. With s = 0 and p = 4, x = 0, 1 map to 0, 2, and the cell at x = 2 .. 5 maps to 0,
    // 2, 4, 6.
    CellMapping(int32_t s, int32_t e, double p)
        : s_(s), e_(e), p_(p), whole_(std::trunc(p)), fraction_(p - std::trunc(p)), q_(s),
          boundary_(s + p / 2), b_(static_cast<int64_t>(std::trunc(boundary_))),
          carry_(p / 2 - std::trunc(p / 2)) {}

    // Called for x = s, s + 1, ... in turn.
    int32_t Next(int32_t x) {
        // At most one boundary is passed per call, which is why x may not skip ahead. Stepping
        // back by the new cell's length, while every pixel advances by 2, starts each cell ahead
        // of its own first position.
        if (x >= b_) {
            boundary_ += p_;
            b_ = static_cast<int64_t>(std::trunc(boundary_));
            q_ -= static_cast<int64_t>(whole_);
            const double before = std::trunc(carry_);
            carry_ += fraction_;
            // The carry gains a whole unit when the cell now starting is one pixel longer. Period
            // 3.5 from s = 0 has boundaries at 1, 5, 8 and 12, and the steps back are 4, 3, 4 and
            // 3.
            if (std::trunc(carry_) != before)
                q_ -= 1;
        }
        // Positions before the area repeat its first one, while positions past the end show the
        // pixel itself.
        const int32_t source = q_ < s_ ? s_ : (q_ >= e_ ? x : static_cast<int32_t>(q_));
        q_ += 2;
        return source;
    }

private:
    int32_t s_, e_;
    double p_, whole_, fraction_;
    int64_t q_;
    double boundary_;
    int64_t b_;
    double carry_;
};

// Copies the mapped columns (sources[x - left]) of `source` into `out`, all channels.
template <typename T>
void GlassRow(T *out, const T *source, const int32_t *sources, int32_t left, int32_t right, uint32_t channels) {
    for (int32_t x = left; x < right; ++x) {
        // The sources are absolute columns, so only the index into the map subtracts left.
        const T *from = source + static_cast<size_t>(sources[x - left]) * channels;
        T *to = out + static_cast<size_t>(x) * channels;
        for (uint32_t c = 0; c < channels; ++c)
            to[c] = from[c];
    }
}

int32_t GlassEffectImpl(BitmapDescriptor *bitmap, double px, double py) {
    if (px <= 0.0 || py <= 0.0 || bitmap == nullptr || !(bitmap->flags & BITMAP_FLAG_ALLOCATED))
        return RES_INVALID_PARAMETER;
    RECT rect{};
    GetBitmapRegionBounds(bitmap, nullptr, &rect);
    // As both periods are above zero, this also refuses an area less than two pixels wide or high.
    if (px > (rect.right - rect.left) / 2 || py > (rect.bottom - rect.top) / 2)
        return RES_INVALID_PARAMETER;

    RowAccessPtr context;
    int32_t result = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE, &context);
    if (result != RES_SUCCESS)
        return result;
    const uint32_t rowBytes = GetRowWorkBytes(context.get());
    const int64_t reach = static_cast<int64_t>(std::ceil(py));
    // A period of 3.5 gives a reach of 4 and a ring of 9 rows, enough for the current row and the
    // reach on both sides.
    const int64_t ringRows = 2 * reach + 1;
    KernelBuffer<uint8_t> ring = AllocKernelArray<uint8_t>(static_cast<size_t>(ringRows) * rowBytes);
    KernelBuffer<uint8_t> out = AllocKernelArray<uint8_t>(rowBytes);
    KernelBuffer<int32_t> columns = AllocKernelArray<int32_t>(static_cast<size_t>(rect.right - rect.left));
    if (!ring || !out || !columns)
        return RES_NO_MEMORY;
    // GlassRow fills only left .. right - 1, so this gives the remaining columns a defined value.
    std::memset(out.get(), 0, rowBytes);
    result = BitmapHasRegion(bitmap) ? InitRegionRowProgressFull(context.get(), bitmap)
                                     : InitRowProgressFull(context.get(), bitmap);
    if (result != RES_SUCCESS)
        return result;

    // The column map is the same for every row, so it is built once, from left to right as Next
    // requires.
    CellMapping across(rect.left, rect.right, px);
    for (int32_t x = rect.left; x < rect.right; ++x)
        columns.get()[x - rect.left] = across.Next(x);
    const uint32_t channels = GetRowWorkChannels(context.get());
    const bool wide = GetRowWorkBitsPerChannel(context.get()) == 16;
    const int32_t height = bitmap->height;
    // Adding reach keeps the remainder from going negative for the first entries, which lie above
    // top. With top 10 and reach 4, rows 6 and 15 share slot 0.
    auto slot = [&](int64_t r) { return ring.get() + static_cast<size_t>((r - rect.top + reach) % ringRows) * rowBytes; };

    // Ring entry r holds bitmap row r limited to top .. height - 1, from top - reach on.
    int64_t next = static_cast<int64_t>(rect.top) - reach;
    CellMapping down(rect.top, rect.bottom, py);
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        int64_t source = down.Next(y);
        // Row y is read even when its source lies higher, because the write below replaces it and
        // later rows may still need the original.
        const int64_t needed = std::max<int64_t>(source, y);
        for (; next <= needed; ++next) {
            const int32_t row = static_cast<int32_t>(std::clamp<int64_t>(next, rect.top, height - 1));
            result = ReadRow(context.get(), slot(next), row, nullptr, nullptr);
            if (result != RES_SUCCESS)
                return result;
        }
        source = std::max(source, next - ringRows);  // beyond the ring's reach: its oldest row
        if (wide)
            GlassRow(reinterpret_cast<uint16_t *>(out.get()), reinterpret_cast<const uint16_t *>(slot(source)),
                     columns.get(), rect.left, rect.right, channels);
        else
            GlassRow(out.get(), slot(source), columns.get(), rect.left, rect.right, channels);
        result = WriteRow(context.get(), out.get(), y, nullptr, 0);
        if (result != RES_SUCCESS)
            return result;
    }
    MarkBitmapModified(bitmap);
    return RES_SUCCESS;
}

} // namespace

PX_EXPORT int32_t PXAPI PX_GlassEffectBitmap(BitmapDescriptor *bitmap, uint32_t width, uint32_t height,
                                             uint32_t flags) {
    const int32_t result = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED | ENTRY_NEEDS_PIXELS);
    if (result != RES_SUCCESS)
        return result;
    RECT rect{};
    GetBitmapRegionBounds(bitmap, nullptr, &rect);
    const int64_t halfW = (static_cast<int64_t>(rect.right) - rect.left) / 2;
    const int64_t halfH = (static_cast<int64_t>(rect.bottom) - rect.top) / 2;
    if (width == 0 || height == 0 || static_cast<int32_t>(width) > halfW || static_cast<int32_t>(height) > halfH)
        return RES_INVALID_PARAMETER;
    // The first mask clears bits 4 .. 7 and the second bits 0 .. 3, so each mode is compared
    // without the other's nibble.
    const uint32_t across = flags & 0xFF0F, down = flags & 0xFFF0;
    // A count of 1 would make the period twice the half width, more than GlassEffectImpl accepts.
    if ((across != GLASS_WIDTH_COUNT && across != GLASS_WIDTH_PIXELS) || (across == GLASS_WIDTH_COUNT && width < 2))
        return RES_INVALID_PARAMETER;
    if ((down != GLASS_HEIGHT_COUNT && down != GLASS_HEIGHT_PIXELS) || (down == GLASS_HEIGHT_COUNT && height < 2))
        return RES_INVALID_PARAMETER;
    // A count divides the even part of the size: 101 columns with a count of 8 give 100 / 8 =
    // 12.5.
    const double px = across == GLASS_WIDTH_COUNT ? 2.0 * static_cast<double>(halfW) / width : width;
    const double py = down == GLASS_HEIGHT_COUNT ? 2.0 * static_cast<double>(halfH) / height : height;
    // A period of one pixel or less leaves nothing to shrink, so the call succeeds with the image
    // untouched and its progress reported as done.
    if (px <= 1.0 || py <= 1.0) {
        ReportProgressDone(bitmap);
        return RES_SUCCESS;
    }
    return WorkInOrientation(bitmap, 1, [px, py](BitmapDescriptor *b) { return GlassEffectImpl(b, px, py); });
}
