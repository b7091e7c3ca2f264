// Tint: every colour is turned on the sphere of spherical RGB, by one angle from the
// blue axis and another from the red axis toward green, keeping its radius.
#include "frame/frame.h"
#include "frame/scoped.h"
#include "tone/color_space.h"
#include "tone/color_space_internal.h"

#include <cstdint>
#include <memory>

using namespace colorspace;

namespace {

// Both angles in hundredths of a degree, as signed 16-bit values; one turn past a
// quarter circle is brought back once.
inline void TurnAngle(uint8_t *field, int32_t shift) {
    // With the field within -9000 to 9000 and the shift within -18000 to 18000, the sum stays
    // within 27000 either way, so it fits 16 bits and one correction is enough: 5000 turned by
    // 6000 gives 11000, stored as -7000. Wider shifts would break both.
    int32_t v = static_cast<int16_t>(static_cast<int16_t>(Load16(field)) + static_cast<int16_t>(shift));
    if (v > 9000)
        v -= 18000;
    else if (v < -9000)
        v += 18000;
    // A negative angle is stored as its two's-complement bits, -7000 as 58536, and the int16_t
    // cast on the next load restores the sign.
    Store16(field, static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(v))));
}

// Pixel layouts of spherical RGB: the angles follow a 2-byte radius (8-bit samples) or a
// 4-byte radius (16-bit samples).
template <int32_t kPixel, int32_t kPolar>
inline void TurnPixels(uint8_t *spherical, int32_t polarShift, int32_t azimuthShift, int32_t first,
                       int32_t end) {
    // The 64-bit index keeps the byte offset kPixel * i from overflowing 32 bits on very wide
    // rows.
    for (int64_t i = first; i < end; ++i) {
        uint8_t *p = spherical + kPixel * i;
        TurnAngle(p + kPolar, polarShift);
        TurnAngle(p + kPolar + 2, azimuthShift);
    }
}

}  // namespace

// Turns pixels first to end - 1 of an 8-bit row in place, by way of sphericalRow. Columns count
// from the row start, so sphericalRow needs 6 x end bytes, not 6 x (end - first).
int32_t AdjustTintRows8(void *bgrRow, void *sphericalRow, int32_t polarShift, int32_t azimuthShift,
                        int32_t first, int32_t end) {
    const int32_t result = ConvertRowsColorSpace8(COLOR_SPACE_SPHERICAL, bgrRow, sphericalRow, nullptr,
                                                  first, end);
    if (result != RES_SUCCESS) return result;
    TurnPixels<6, 2>(static_cast<uint8_t *>(sphericalRow), polarShift, azimuthShift, first, end);
    return ConvertRowsColorSpace8(COLOR_SPACE_SPHERICAL + COLOR_SPACE_TO_BGR, bgrRow, sphericalRow,
                                  nullptr, first, end);
}

// The same three steps for 16-bit samples; the wider radius makes a pixel 8 bytes, so sphericalRow
// needs 8 x end bytes.
int32_t AdjustTintRows16(void *bgrRow, void *sphericalRow, int32_t polarShift, int32_t azimuthShift,
                         int32_t first, int32_t end) {
    const int32_t result = ConvertRowsColorSpace16(COLOR_SPACE_SPHERICAL, bgrRow, sphericalRow,
                                                   nullptr, first, end);
    if (result != RES_SUCCESS) return result;
    TurnPixels<8, 4>(static_cast<uint8_t *>(sphericalRow), polarShift, azimuthShift, first, end);
    return ConvertRowsColorSpace16(COLOR_SPACE_SPHERICAL + COLOR_SPACE_TO_BGR, bgrRow, sphericalRow,
                                   nullptr, first, end);
}

// Turns the palette in a local copy, through one 6-byte spherical pixel reused for each entry, and
// writes it back in one call once every entry is done.
int32_t TintPalette(BitmapDescriptor *bitmap, int32_t polarShift, int32_t azimuthShift) {
    KernelBuffer<void> pixel(AllocMemory(6));
    if (!pixel) return RES_NO_MEMORY;
    PaletteEntry entries[256];
    const int32_t count = bitmap->paletteEntries < 0 ? 0 : (bitmap->paletteEntries > 256 ? 256 : bitmap->paletteEntries);
    // The comparison uses the unclamped count, so a short read fails before any entry is changed.
    if (GetBitmapColors(bitmap, 0, count, entries) < bitmap->paletteEntries) return RES_FAILURE;
    uint8_t *px = static_cast<uint8_t *>(pixel.get());
    for (int32_t i = 0; i < count; ++i) {
        PaletteEntry &e = entries[i];
        ConvertPixelColorSpace(COLOR_SPACE_SPHERICAL, &e.red, &e.green, &e.blue, px);
        TurnPixels<6, 2>(px, polarShift, azimuthShift, 0, 1);
        ConvertPixelColorSpace(COLOR_SPACE_SPHERICAL + COLOR_SPACE_TO_BGR, &e.red, &e.green, &e.blue, px);
    }
    if (PutBitmapColors(bitmap, 0, count, entries) != 1) return RES_FAILURE;
    return RES_SUCCESS;
}

PX_EXPORT int32_t PXAPI PX_AdjustBitmapTint(BitmapDescriptor *bitmap, int32_t polarShift,
                                            int32_t azimuthShift) {
    const int32_t entry = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED);
    if (entry != RES_SUCCESS) return entry;
    // These limits are what TurnAngle relies on for its 16-bit sum and single correction.
    if (polarShift < -18000 || polarShift > 18000 || azimuthShift < -18000 || azimuthShift > 18000)
        return RES_INVALID_PARAMETER;
    // Tested before the grey check, so a grey bitmap with two zero shifts does not get
    // RES_NEEDS_COLOR.
    if (polarShift == 0 && azimuthShift == 0) return ReportProgressDone(bitmap);
    if (IsGrayScaleBitmap(bitmap) != 0) return RES_NEEDS_COLOR;

    RECT bounds;
    GetBitmapRegionBounds(bitmap, nullptr, &bounds);
    RowAccessPtr context;
    const int32_t open = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE, &context);
    if (open != RES_SUCCESS) return open;
    RowAccessContext *opened = context.get();
    // The working depth picks both the size of the spherical buffer and the row worker below; the
    // two choices must agree.
    const uint32_t bits = GetRowWorkBitsPerChannel(opened);
    // A grey working layout cannot hold a colour to turn.
    if (GetRowWorkChannels(opened) != 3) return RES_NEEDS_COLOR;
    KernelBuffer<void> row(AllocRowBuffer(opened));
    // Sized up to the right edge rather than the width of the bounds, because the workers index by
    // absolute column: bounds from 100 to 300 take 300 x 6 = 1800 bytes at 8 bits.
    const int64_t columns = bounds.right > 0 ? bounds.right : 0;
    KernelBuffer<void> spherical(AllocMemory(static_cast<size_t>(columns * (bits == 16 ? 8 : 6))));
    if (!row || !spherical) return RES_NO_MEMORY;

    // Changing a palette entry recolours every pixel that uses it, so this short path is only for
    // bitmaps without a region; with one, the rows are edited instead.
    if (bitmap->bitsPerPixel <= 8 && !BitmapHasRegion(bitmap)) {
        const int32_t result = TintPalette(bitmap, polarShift, azimuthShift);
        row.reset();
        spherical.reset();
        // The row access is closed after the buffers and before the final progress report.
        context.reset();
        ReportProgressDone(bitmap);
        return result;
    }

    int32_t result = BitmapHasRegion(bitmap) ? InitRegionRowProgressFull(opened, bitmap)
                                             : InitRowProgressFull(opened, bitmap);
    if (result != RES_SUCCESS) return result;
    for (int32_t y = bounds.top; y < bounds.bottom; ++y) {
        uint32_t spanCount = 0;
        result = ReadRow(opened, row.get(), y, nullptr, &spanCount);
        if (result != RES_SUCCESS) return result;
        result = bits == 16
                     ? AdjustTintRows16(row.get(), spherical.get(), polarShift, azimuthShift, bounds.left, bounds.right)
                     : AdjustTintRows8(row.get(), spherical.get(), polarShift, azimuthShift, bounds.left, bounds.right);
        if (result != RES_SUCCESS) return result;
        result = WriteRow(opened, row.get(), y, nullptr, 0);
        if (result != RES_SUCCESS) return result;
    }
    // Reached only when every row in the bounds has been written; a failure or stop returns
    // earlier.
    MarkBitmapModified(bitmap);
    return RES_SUCCESS;
}
