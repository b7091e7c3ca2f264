// Relief lines: every (spacing + 1)-th row of the image becomes a white line on black whose
// dots are lifted upwards by their brightness, like a terrain seen from the side. Output
// rows are gathered in a ring and written once no later line can reach them.
#include "effects/texture/texture.h"
#include "frame/scoped.h"

#include <algorithm>
#include <cstring>

namespace {

// Slack after each ring row, as the row buffers of the row access have.
constexpr size_t kRowSlack = 16;

// Ring slot k is ring[(base + k) mod n]: the ring turns by moving its base, never its rows.
struct ReliefRing {
    uint8_t *rows;
    size_t stride;
    uint32_t n;
    uint32_t base = 0;
    uint8_t *Slot(uint32_t k) const {
        const uint32_t i = base + k;
        return rows + static_cast<size_t>(i >= n ? i - n : i) * stride;
    }
};

template <typename S>
void LiftDots(const S *row, const ReliefRing &ring, const uint32_t *slot, int32_t left, int32_t right) {
    constexpr S white = sizeof(S) == 1 ? 0xFF : 0xFFFF;
    for (int32_t x = left; x < right; ++x)
        reinterpret_cast<S *>(ring.Slot(slot[row[x]]))[x] = white;
}

int32_t ReliefLinesImpl(BitmapDescriptor *bitmap, uint32_t spacing, uint32_t maxHeight) {
    const bool deep = bitmap->bitsPerPixel == 12 || bitmap->bitsPerPixel == 16 || bitmap->bitsPerPixel == 48 ||
                      bitmap->bitsPerPixel == 64;
    RowAccessPtr context;
    int32_t result =
        OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE | (deep ? ROW_ACCESS_GRAY16 : ROW_ACCESS_GRAY8), &context);
    if (result != RES_SUCCESS)
        return result;
    KernelBuffer<uint8_t> row(static_cast<uint8_t *>(AllocRowBuffer(context.get())));
    if (!row)
        return RES_NO_MEMORY;
    RECT rect{};
    GetBitmapRegionBounds(bitmap, nullptr, &rect);
    const bool region = BitmapHasRegion(bitmap) != 0;
    result = region ? InitRegionRowProgressFull(context.get(), bitmap) : InitRowProgressFull(context.get(), bitmap);
    if (result != RES_SUCCESS)
        return result;

    const uint32_t ringRows = std::max(spacing, maxHeight) + 1;
    const size_t rowBytes = GetRowWorkBytes(context.get());
    const size_t stride = rowBytes + kRowSlack;
    const bool wide = GetRowWorkBitsPerChannel(context.get()) == 16;
    const uint32_t levels = wide ? 65536 : 256;
    KernelBuffer<uint8_t> block = AllocKernelArray<uint8_t>(static_cast<uint64_t>(ringRows) * stride);
    KernelBuffer<uint32_t> slot = AllocKernelArray<uint32_t>(levels);
    if (!block || !slot)
        return RES_NO_MEMORY;
    std::memset(block.get(), 0, static_cast<size_t>(ringRows) * stride);
    ReliefRing ring{block.get(), stride, ringRows};
    // The slot of a dot of level v: maxHeight x v / levels rows up, to the nearest row (the
    // product in 64 bits: 65535 x maxHeight passes 32 bits on tall bitmaps).
    for (uint32_t v = 0; v < levels; ++v)
        slot.get()[v] = ringRows - 1 -
                        static_cast<uint32_t>((levels / 2 + static_cast<uint64_t>(v) * maxHeight) / levels);
    result = region ? InitRegionRowProgressFull(context.get(), bitmap) : InitRowProgressFull(context.get(), bitmap);
    if (result != RES_SUCCESS)
        return result;

    // Slot k of the ring stands for output row y - ringRows + 1 + k.
    const int64_t step = static_cast<int64_t>(spacing) + 1;
    int64_t written = static_cast<int64_t>(rect.top) - 1;  // the last output row written
    const auto writeSlot = [&](uint32_t k, int64_t r) {
        return WriteRow(context.get(), ring.Slot(k), static_cast<int32_t>(r), nullptr, 0);
    };
    int64_t y = rect.top;
    for (; y < rect.bottom; y += step) {
        result = ReadRow(context.get(), row.get(), static_cast<int32_t>(y), nullptr, nullptr);
        if (result != RES_SUCCESS)
            return result;
        if (wide)
            LiftDots(reinterpret_cast<const uint16_t *>(row.get()), ring, slot.get(), rect.left, rect.right);
        else
            LiftDots(row.get(), ring, slot.get(), rect.left, rect.right);
        // No later line reaches rows up to y - ringRows + 1 + spacing; dots above the
        // rectangle are dropped.
        for (uint32_t k = 0; k <= spacing; ++k) {
            const int64_t r = y - ringRows + 1 + k;
            if (r < rect.top)
                continue;
            result = writeSlot(k, r);
            if (result != RES_SUCCESS)
                return result;
            written = r;
        }
        // The written slots, cleared, come last: slots spacing + 1 .. move down to 0 ...
        for (uint32_t k = 0; k <= spacing; ++k)
            std::memset(ring.Slot(k), 0, rowBytes);
        ring.base = static_cast<uint32_t>((static_cast<uint64_t>(ring.base) + spacing + 1) % ringRows);
    }
    // Rows after the last line's reach: slot k now stands for row y - ringRows + 1 + k.
    for (int64_t r = std::max<int64_t>(written + 1, rect.top); r < rect.bottom; ++r) {
        result = writeSlot(static_cast<uint32_t>(r - (y - ringRows + 1)), r);
        if (result != RES_SUCCESS)
            return result;
    }
    MarkBitmapModified(bitmap);
    return RES_SUCCESS;
}

} // namespace

PX_EXPORT int32_t PXAPI PX_RevEffectBitmap(BitmapDescriptor *bitmap, uint32_t spacing, uint32_t maxHeight) {
    // A null bitmap is refused before its size field is read.
    if (bitmap == nullptr)
        return RES_NULL_POINTER;
    if (bitmap->size != PX_DESCRIPTOR_SIZE)
        return RES_INVALID_STRUCT_SIZE;
    const uint32_t height = static_cast<uint32_t>(bitmap->height);
    if (spacing > height || maxHeight > height)
        return RES_INVALID_PARAMETER;
    if (bitmap->flags & BITMAP_FLAG_SIGNED)
        return RES_SIGNED_DATA_NOT_SUPPORTED;
    return WorkInOrientation(bitmap, 1, [spacing, maxHeight](BitmapDescriptor *b) {
        return ReliefLinesImpl(b, spacing, maxHeight);
    });
}
