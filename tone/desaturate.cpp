// Desaturate: every colour pixel (palette entry) takes the midpoint of its largest and
// smallest channel in all three channels.
#include "frame/frame.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace {

using Block = KernelBuffer<void>;
using Context = RowAccessPtr;

// The midpoint of 200, 100 and 50 is (200 + 50) / 2 = 125; the middle value has no influence. The
// sum is formed in 32 bits because two samples can exceed the sample type (255 + 255 = 510), while
// the halved result always fits it again. An odd sum rounds down.
template <typename Sample>
inline Sample Midpoint(Sample a, Sample b, Sample c) {
    const uint32_t hi = std::max({a, b, c});
    const uint32_t lo = std::min({a, b, c});
    return static_cast<Sample>((hi + lo) / 2);
}

// Works on columns left up to but not including right, with step samples per pixel. Just the first
// three samples are written, so a fourth channel keeps its value. An empty range leaves the row
// untouched.
template <typename Sample>
void DesaturateRow(Sample *row, int32_t left, int32_t right, uint32_t step) {
    Sample *p = row + static_cast<int64_t>(left) * step;
    Sample *const end = row + static_cast<int64_t>(right) * step;
    // The midpoint is complete before the first assignment, so overwriting the samples in place
    // cannot disturb it.
    for (; p < end; p += step) p[0] = p[1] = p[2] = Midpoint(p[0], p[1], p[2]);
}

void DesaturateRow8(void *row, int32_t left, int32_t right, uint32_t channels) {
    DesaturateRow(static_cast<uint8_t *>(row), left, right, channels);
}

void DesaturateRow16(void *row, int32_t left, int32_t right, uint32_t channels) {
    DesaturateRow(static_cast<uint16_t *>(row), left, right, channels);
}

// Recolours the palette and leaves the pixel indices alone, so the change shows wherever an entry
// is used; no region is consulted on this path.
int32_t DesaturatePalette(BitmapDescriptor *bitmap) {
    // A negative entry count would turn into a huge size once cast for the allocation.
    const int32_t count = std::max(bitmap->paletteEntries, 0);
    Block buffer(AllocMemory(4u * static_cast<size_t>(count)));
    if (!buffer) return RES_NO_MEMORY;
    auto *entries = static_cast<PaletteEntry *>(buffer.get());
    // Only the entries the kernel copied are edited and stored back.
    const int32_t copied = GetBitmapColors(bitmap, 0, count, entries);
    if (copied == 0) return RES_FAILURE;
    for (int32_t i = 0; i < copied; ++i) {
        PaletteEntry &e = entries[i];
        e.blue = e.green = e.red = Midpoint(e.blue, e.green, e.red);
    }
    if (PutBitmapColors(bitmap, 0, copied, entries) == 0) return RES_FAILURE;
    // The copy is no longer needed after the store, so it is released before progress is reported.
    buffer.reset();
    return ReportProgressDone(bitmap);
}

int32_t DesaturateImpl(BitmapDescriptor *bitmap) {
    // Content that is already grey is refused with the same code as a layout with fewer than three
    // channels.
    if (IsGrayScaleBitmap(bitmap) != 0) return RES_NEEDS_COLOR;
    if (bitmap->bitsPerPixel <= 8) return DesaturatePalette(bitmap);

    RowAccessContext *opened = nullptr;
    const int32_t open = OpenRowAccess(bitmap, &opened, ROW_ACCESS_WHOLE);
    if (open != RES_SUCCESS) return open;
    // Takes ownership of the opened row access, so each early return below closes it. The row
    // buffer is declared later and is therefore freed first.
    Context context(opened);
    const uint32_t channels = GetRowWorkChannels(opened);
    // Only a colour layout has three channels to bring together.
    if (channels < 3) return RES_NEEDS_COLOR;
    const uint32_t bits = GetRowWorkBitsPerChannel(opened);
    Block row(AllocRowBuffer(opened));
    if (!row) return RES_NO_MEMORY;
    int32_t result = BitmapHasRegion(bitmap) ? InitRegionRowProgressFull(opened, bitmap)
                                             : InitRowProgressFull(opened, bitmap);
    if (result != RES_SUCCESS) return result;
    RECT rect;
    GetBitmapRegionBounds(bitmap, nullptr, &rect);
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        result = ReadRow(opened, row.get(), y, nullptr, nullptr);
        if (result != RES_SUCCESS) return result;
        if (bits == 16)
            DesaturateRow16(row.get(), rect.left, rect.right, channels);
        else
            DesaturateRow8(row.get(), rect.left, rect.right, channels);
        result = WriteRow(opened, row.get(), y, nullptr, 0);
        if (result != RES_SUCCESS) return result;
    }
    // Reached only after every row in the bounds was read and written without an error.
    MarkBitmapModified(bitmap);
    return RES_SUCCESS;
}

}  // namespace

PX_EXPORT int32_t PXAPI PX_DesaturateBitmap(BitmapDescriptor *bitmap) {
    const int32_t check = CheckBitmapEntry(bitmap, ENTRY_NULL_IS_FAILURE | ENTRY_REFUSE_SIGNED);
    if (check != RES_SUCCESS) return check;
    return DesaturateImpl(bitmap);
}
