// Colour threshold: pixels are converted into a colour space, each of the three components
// is tested against a caller range, hits become the component's smallest or largest value,
// and the pixels are converted back.
#include "frame/frame.h"
#include "tone/color_space.h"
#include "tone/color_space_internal.h"

#include <cstdint>
#include <cstring>
#include <memory>

using namespace colorspace;

// Each row goes through a fixed chain: conversion to the chosen space, a split into three 32-bit
// arrays, a test of each array against a lookup table, packing into the same space row, and
// conversion back. The limits are worked out first, since they bound the caller's records, size
// the hit tables and supply the replacement values. The tables are then built once and read for
// every row. Bitmaps of at most 8 bits per pixel send their palette through the same chain as a
// single row, and their pixel indices stay untouched.
static_assert(sizeof(ColorThresholdComponent) == 16, "component record");

namespace {

using Block = KernelBuffer<void>;


// The flags word is compared as one number, so no bit above the mode nibble can be set. Together
// with the mode 2 rule in ValidateColorThreshold this leaves 0x200 as the one accepted word of
// mode 2.
constexpr uint32_t kFlagsLimit = 0x211;

// Zero makes the values outside low..high the hits, nonzero the values inside, where low and high
// both count as inside.
inline uint32_t HitBits(uint32_t flags) { return flags & 0xF; }
inline uint32_t AllBits(uint32_t flags) { return (flags >> 4) & 0xF; }
// Mode 0 sends hits to the component's minimum and mode 1 to its maximum. Mode 2 sends values
// below low to the minimum and values above high to the maximum.
inline uint32_t ModeBits(uint32_t flags) { return (flags >> 8) & 0xF; }

// The three records in the order of the component arrays: RGB pixels split blue first,
// while its records name red first.
inline const ColorThresholdComponent &RecordOf(const ColorThresholdComponent *components,
                                               ColorSpaceCode space, int k) {
    // For RGB, array k holds sample 2 - k of the pixel (see FieldsOf) and takes record 2 - k, so
    // record 0 still tests the sample at offset 0. The two reversals must change together.
    return components[space == COLOR_SPACE_RGB ? 2 - k : k];
}

}  // namespace

// Smallest and largest value of each component of a space's pixels.
struct ColorThresholdLimits {
    // Both ends belong to the range, so a component has maximum - minimum + 1 possible values.
    int32_t minimum[3];
    int32_t maximum[3];
};

// Hit tables (one entry per value of a component's limits) and replacement values.
struct ColorThresholdTables {
    // Indexed by value - minimum: 0 is no hit, 1 takes the replacement, 2 takes the maximum. The
    // memory belongs to the caller, which must keep it alive while rows are processed.
    uint8_t *hit[3];
    int32_t minimum[3];
    int32_t maximum[3];
    int32_t replacement[3];  // A: the maximum for records of mode 1, else the minimum
    bool all[3];             // a hit replaces all three components
};

// Gives every component the full unsigned range, then overrides those that a space treats
// differently. It runs before the space code is validated, so an unknown code must also leave
// usable limits, which the default case does.
void ColorThresholdRanges(int32_t bitsPerPixel, ColorThresholdLimits *limits, ColorSpaceCode colorSpace) {
    const bool deep = bitsPerPixel == 48 || bitsPerPixel == 64;
    const int32_t full = deep ? 65535 : 255;
    // Hue and percentages are a hundred times finer at 16 bits: a hue of 180 becomes 18000 and 50
    // percent becomes 5000.
    const int32_t hue = deep ? 36000 : 360;
    const int32_t percent = deep ? 10000 : 100;
    auto set = [&](int k, int32_t lo, int32_t hi) {
        limits->minimum[k] = lo;
        limits->maximum[k] = hi;
    };
    for (int k = 0; k < 3; ++k) set(k, 0, full);
    switch (colorSpace) {
    case COLOR_SPACE_HSV:
        set(0, 0, hue);
        set(1, 0, percent);
        break;
    // Saturation is the third component here, not the second as in HSV, so the percentage range
    // moves to index 2 and lightness keeps the full range.
    case COLOR_SPACE_HLS:
        set(0, 0, hue);
        set(2, 0, percent);
        break;
    case COLOR_SPACE_YCBCR:
        set(1, deep ? -32768 : -128, deep ? 32767 : 127);
        set(2, deep ? -32768 : -128, deep ? 32767 : 127);
        break;
    case COLOR_SPACE_YUV:
        set(1, deep ? -28567 : -112, deep ? 28566 : 111);
        set(2, deep ? -35337 : -138, deep ? 35336 : 137);
        break;
    case COLOR_SPACE_LAB:
        set(0, 0, percent);
        set(1, deep ? -32768 : -128, deep ? 32767 : 127);
        set(2, deep ? -32768 : -128, deep ? 32767 : 127);
        break;
    default:
        break;
    }
}

// Expects three records and limits already filled by ColorThresholdRanges for the same space and
// depth.
int32_t ValidateColorThreshold(ColorSpaceCode colorSpace, const ColorThresholdComponent *components,
                               const ColorThresholdLimits *limits) {
    // CMYK, the table-driven L*a*b* and spherical RGB have no component split here: CMYK
    // has four fields, the table-driven form needs tables, spherical radii exceed 0..255.
    if (static_cast<uint32_t>(colorSpace) > COLOR_SPACE_CMY) return RES_INVALID_PARAMETER;
    // Records are compared with the limits of the same index, without RecordOf. In RGB the three
    // limits are equal, so the reversed pairing used later gives the same answer.
    for (int j = 0; j < 3; ++j) {
        const ColorThresholdComponent &c = components[j];
        // Once this passes, minimum <= low <= high <= maximum holds, and a range of a single value
        // is allowed. Mode 2 needs a clear low byte, so it always tests outside the range and
        // never replaces all three components.
        if (c.low < limits->minimum[j] || c.high > limits->maximum[j] || c.high < c.low ||
            (ModeBits(c.flags) == 2 && (c.flags & 0xFF) != 0) || c.flags > kFlagsLimit)
            return RES_INVALID_PARAMETER;
    }
    return RES_SUCCESS;
}

// Fills the hit tables (allocated with maximum - minimum + 1 entries) and the values.
void BuildColorThresholdTables(ColorThresholdTables *tables, ColorSpaceCode colorSpace,
                               const ColorThresholdComponent *components,
                               const ColorThresholdLimits *limits) {
    for (int k = 0; k < 3; ++k) {
        const ColorThresholdComponent &c = RecordOf(components, colorSpace, k);
        const int32_t lo = limits->minimum[k], hi = limits->maximum[k];
        const uint32_t mode = ModeBits(c.flags);
        // h is the code for values outside the range. With low 50 and high 200 on 0..255, flags 0
        // mark 0..49 and 201..255 with 1 and the middle with 0; flags 1 swap the two. Flags 0x200
        // mark 0..49 with 1 and 201..255 with 2.
        const uint8_t h = HitBits(c.flags) == 0 ? 1 : 0;
        tables->minimum[k] = lo;
        tables->maximum[k] = hi;
        // Mode 2 takes the minimum here for its values below low; its values above high reach the
        // maximum through code 2 instead.
        tables->replacement[k] = mode == 1 ? hi : lo;
        tables->all[k] = AllBits(c.flags) != 0;
        uint8_t *hit = tables->hit[k];
        // Subtracting lo moves a negative minimum to entry 0: for -128..127, the value -128 lands
        // at 0 and 127 at 255.
        for (int64_t v = lo; v <= hi; ++v) {
            uint8_t value;
            if (v < c.low)
                value = h;
            else if (v <= c.high)
                value = static_cast<uint8_t>(1 - h);
            else
                value = mode == 2 ? 2 : h;
            hit[v - lo] = value;
        }
    }
}

namespace {

// Field of one component inside a converted pixel.
struct Field {
    int32_t offset;
    int32_t bytes;  // 1, 2 or 4
    // Has no effect on 4-byte fields, which LoadField always reads as signed 32-bit values.
    bool isSigned;
};

// Component fields of spaces 0..7 at 8 or 16 bits, in the order of the component arrays.
bool FieldsOf(ColorSpaceCode space, uint32_t bits, Field fields[3]) {
    const bool deep = bits == 16;
    const int32_t w = deep ? 2 : 1;
    switch (space) {
    case COLOR_SPACE_RGB:
        fields[0] = {2 * w, w, false};
        fields[1] = {w, w, false};
        fields[2] = {0, w, false};
        return true;
    case COLOR_SPACE_HSV:
    case COLOR_SPACE_HLS:
        // Hue gets twice the sample width because 360 does not fit in a byte. The 8-bit pixel is
        // therefore 2 + 1 + 1 bytes and the 16-bit one 4 + 2 + 2.
        fields[0] = {0, deep ? 4 : 2, false};
        fields[1] = {deep ? 4 : 2, w, false};
        fields[2] = {deep ? 6 : 3, w, false};
        return true;
    case COLOR_SPACE_XYZ:
    case COLOR_SPACE_CMY:
        fields[0] = {0, w, false};
        fields[1] = {w, w, false};
        fields[2] = {2 * w, w, false};
        return true;
    case COLOR_SPACE_YCBCR:
    case COLOR_SPACE_LAB:
        fields[0] = {0, w, false};
        fields[1] = {w, w, true};
        fields[2] = {2 * w, w, true};
        return true;
    case COLOR_SPACE_YUV:
        fields[0] = {0, w, false};
        fields[1] = {w, w, true};
        // The third component is twice as wide as the second: its range of -138..137 does not fit
        // a signed byte, nor does -35337..35336 fit a signed 16-bit value.
        fields[2] = {2 * w, 2 * w, true};
        return true;
    default:
        return false;
    }
}

// Widens a field to 32 bits, extending the sign where needed: the byte 0xF6 reads as -10 in a
// signed field and as 246 in an unsigned one.
inline int32_t LoadField(const uint8_t *p, const Field &f) {
    switch (f.bytes) {
    case 1:
        return f.isSigned ? static_cast<int8_t>(p[0]) : p[0];
    case 2:
        return f.isSigned ? static_cast<int16_t>(Load16(p)) : Load16(p);
    default:
        return static_cast<int32_t>(Load32(p));
    }
}

// Keeps only the low bytes, so -10 goes back as 0xF6. Nothing is clamped here, so v must already
// fit the field; replacement values do, as they come from the limits.
inline void StoreField(uint8_t *p, const Field &f, int32_t v) {
    switch (f.bytes) {
    case 1:
        p[0] = static_cast<uint8_t>(v);
        break;
    case 2:
        Store16(p, static_cast<uint32_t>(v));
        break;
    default:
        Store32(p, static_cast<uint32_t>(v));
        break;
    }
}

}  // namespace

// Columns count from the start of the row, and the arrays use the same index, so entry i belongs
// to pixel i and entries outside first..end - 1 keep their old contents. A space without a field
// layout fails before anything is written.
int32_t UnpackColorSpaceRow(int32_t *const componentArrays[3], const void *spaceRow, int32_t first,
                            int32_t end, ColorSpaceCode colorSpace, uint32_t bits) {
    Field fields[3];
    if (!FieldsOf(colorSpace, bits, fields)) return RES_INVALID_PARAMETER;
    const int64_t size = ColorSpacePixelSize(colorSpace, static_cast<int32_t>(bits));
    const auto *row = static_cast<const uint8_t *>(spaceRow);
    for (int k = 0; k < 3; ++k) {
        int32_t *out = componentArrays[k];
        const Field f = fields[k];
        for (int64_t i = first; i < end; ++i) out[i] = LoadField(row + size * i + f.offset, f);
    }
    return RES_SUCCESS;
}

// Uses the same field layout as UnpackColorSpaceRow, so values that were not changed return to the
// bytes they came from.
int32_t PackColorSpaceRow(int32_t *const componentArrays[3], void *spaceRow, int32_t first, int32_t end,
                          ColorSpaceCode colorSpace, uint32_t bits) {
    Field fields[3];
    if (!FieldsOf(colorSpace, bits, fields)) return RES_INVALID_PARAMETER;
    const int64_t size = ColorSpacePixelSize(colorSpace, static_cast<int32_t>(bits));
    auto *row = static_cast<uint8_t *>(spaceRow);
    for (int k = 0; k < 3; ++k) {
        const int32_t *in = componentArrays[k];
        const Field f = fields[k];
        for (int64_t i = first; i < end; ++i) StoreField(row + size * i + f.offset, f, in[i]);
    }
    return RES_SUCCESS;
}

namespace {

// Looks up the hit code of one value; with a minimum of -128, the value -10 reads entry 118.
inline uint8_t HitOf(const ColorThresholdTables &t, int k, int32_t v) {
    // Conversions stay inside the limits; the clamp only keeps the lookup in the table.
    const int32_t c = Clamp(v, t.minimum[k], t.maximum[k]);
    return t.hit[k][c - t.minimum[k]];
}

void ThresholdComponents(int32_t *const arrays[3], const ColorThresholdTables &t, int32_t first,
                         int32_t end) {
    // Array by array: later arrays see what earlier ones wrote.
    for (int k = 0; k < 3; ++k) {
        int32_t *values = arrays[k];
        // A hit here rewrites the same pixel in all three arrays, each with its own component's
        // replacement. The following arrays then test these new values, not the converted ones.
        // Code 2 cannot occur in this branch, because validation refuses mode 2 with the all bits
        // set.
        if (t.all[k]) {
            for (int64_t i = first; i < end; ++i) {
                if (HitOf(t, k, values[i]) == 0) continue;
                arrays[0][i] = t.replacement[0];
                arrays[1][i] = t.replacement[1];
                arrays[2][i] = t.replacement[2];
            }
        } else {
            for (int64_t i = first; i < end; ++i) {
                const uint8_t hit = HitOf(t, k, values[i]);
                if (hit == 2)
                    values[i] = t.maximum[k];
                else if (hit == 1)
                    values[i] = t.replacement[k];
            }
        }
    }
}

}  // namespace

// Overwrites bgrRow with the result. spaceRow and the arrays are scratch memory and must reach at
// least column end - 1.
int32_t ColorThresholdRows8(uint8_t *bgrRow, uint8_t *spaceRow, int32_t *const arrays[3],
                            const ColorThresholdTables *tables, ColorSpaceCode colorSpace,
                            int32_t first, int32_t end) {
    int32_t result = ConvertRowsColorSpace8(colorSpace, bgrRow, spaceRow, nullptr, first, end);
    if (result != RES_SUCCESS) return result;
    result = UnpackColorSpaceRow(arrays, spaceRow, first, end, colorSpace, 8);
    if (result != RES_SUCCESS) return result;
    ThresholdComponents(arrays, *tables, first, end);
    // The result can be ignored: only the space and depth decide failure, and UnpackColorSpaceRow
    // has just accepted the same pair.
    PackColorSpaceRow(arrays, spaceRow, first, end, colorSpace, 8);
    // Adding COLOR_SPACE_TO_BGR selects the opposite direction. Pixels without a hit pass through
    // both conversions as well.
    return ConvertRowsColorSpace8(colorSpace + COLOR_SPACE_TO_BGR, bgrRow, spaceRow, nullptr, first, end);
}

int32_t ColorThresholdRows16(uint16_t *bgrRow, uint8_t *spaceRow, int32_t *const arrays[3],
                             const ColorThresholdTables *tables, ColorSpaceCode colorSpace,
                             int32_t first, int32_t end) {
    int32_t result = ConvertRowsColorSpace16(colorSpace, bgrRow, spaceRow, nullptr, first, end);
    if (result != RES_SUCCESS) return result;
    result = UnpackColorSpaceRow(arrays, spaceRow, first, end, colorSpace, 16);
    if (result != RES_SUCCESS) return result;
    ThresholdComponents(arrays, *tables, first, end);
    PackColorSpaceRow(arrays, spaceRow, first, end, colorSpace, 16);
    return ConvertRowsColorSpace16(colorSpace + COLOR_SPACE_TO_BGR, bgrRow, spaceRow, nullptr, first, end);
}

// The palette laid out as one 8-bit blue-green-red row of at most 256 pixels.
int32_t ColorThresholdPalette(BitmapDescriptor *bitmap, uint8_t *spaceRow, int32_t *const arrays[3],
                              const ColorThresholdTables *tables, ColorSpaceCode colorSpace) {
    int64_t entries = bitmap->paletteEntries > 0 ? bitmap->paletteEntries : 0;
    if (entries > 256) entries = 256;  // the component arrays hold 256 pixels
    Block buffer(AllocMemory(static_cast<size_t>(entries * sizeof(PaletteEntry))));
    if (!buffer) return RES_NO_MEMORY;
    auto *palette = static_cast<PaletteEntry *>(buffer.get());
    // Fewer entries than requested may come back; only those read are converted and written.
    const int32_t read = GetBitmapColors(bitmap, 0, static_cast<int32_t>(entries), palette);
    if (read <= 0) return RES_FAILURE;
    Block bgrBlock(AllocMemory(static_cast<size_t>(entries * 3)));
    if (!bgrBlock) return RES_NO_MEMORY;
    auto *bgr = static_cast<uint8_t *>(bgrBlock.get());
    for (int32_t i = 0; i < read; ++i) {
        bgr[3 * i] = palette[i].blue;
        bgr[3 * i + 1] = palette[i].green;
        bgr[3 * i + 2] = palette[i].red;
    }
    const int32_t result = ColorThresholdRows8(bgr, spaceRow, arrays, tables, colorSpace, 0, read);
    if (result != RES_SUCCESS) return result;
    for (int32_t i = 0; i < read; ++i) {
        palette[i].blue = bgr[3 * i];
        palette[i].green = bgr[3 * i + 1];
        palette[i].red = bgr[3 * i + 2];
    }
    // The palette is stored only after the whole chain has succeeded, so a failed conversion
    // leaves the bitmap's colours as they were.
    if (PutBitmapColors(bitmap, 0, read, palette) != 1) return RES_FAILURE;
    return RES_SUCCESS;
}

// Grey bitmaps and bad parameters are refused before row access is opened, so those returns have
// nothing to close.
int32_t ColorThresholdImpl(BitmapDescriptor *bitmap, ColorSpaceCode colorSpace,
                           const ColorThresholdComponent *components, int32_t startPercent,
                           int32_t endPercent) {
    (void)startPercent;  // the row progress always covers 0..100 percent
    (void)endPercent;
    if (IsGrayScaleBitmap(bitmap) != 0) return RES_NEEDS_COLOR;
    ColorThresholdLimits limits;
    ColorThresholdRanges(bitmap->bitsPerPixel, &limits, colorSpace);
    int32_t result = ValidateColorThreshold(colorSpace, components, &limits);
    if (result != RES_SUCCESS) return result;

    RowAccessContext *opened = nullptr;
    const int32_t open = OpenRowAccess(bitmap, &opened, ROW_ACCESS_WHOLE);
    if (open != RES_SUCCESS) {
        // A failed open can still leave a context behind. RowAccessPtr takes ownership only
        // further down, so it has to be closed by hand here.
        if (opened != nullptr) CloseRowAccess(opened);
        return open;
    }
    RowAccessPtr context(opened);
    const uint32_t bits = GetRowWorkBitsPerChannel(opened);
    // Grey bitmaps are refused above; a one-channel working row could not be split.
    if (GetRowWorkChannels(opened) != 3) return RES_NEEDS_COLOR;
    const int64_t pixelSize = ColorSpacePixelSize(colorSpace, static_cast<int32_t>(bits));

    const bool palette = bitmap->bitsPerPixel <= 8;
    // 256 matches the cap in ColorThresholdPalette. Otherwise the buffers span the full width,
    // even for a narrow region, because they are indexed by absolute column.
    const int64_t pixels = palette ? 256 : (bitmap->width > 0 ? bitmap->width : 0);
    Block arrayBlocks[3], hitBlocks[3];
    int32_t *arrays[3];
    ColorThresholdTables tables{};
    for (int k = 0; k < 3; ++k) {
        arrayBlocks[k].reset(AllocMemory(static_cast<size_t>(pixels * 4)));
        // One byte per possible value, both ends included: 361 for an 8-bit hue, 36001 for a
        // 16-bit one.
        const int64_t span = static_cast<int64_t>(limits.maximum[k]) - limits.minimum[k] + 1;
        hitBlocks[k].reset(AllocMemory(static_cast<size_t>(span)));
        if (!arrayBlocks[k] || !hitBlocks[k]) return RES_NO_MEMORY;
        arrays[k] = static_cast<int32_t *>(arrayBlocks[k].get());
        tables.hit[k] = static_cast<uint8_t *>(hitBlocks[k].get());
    }
    Block spaceBlock(AllocMemory(static_cast<size_t>(pixels * pixelSize)));
    if (!spaceBlock) return RES_NO_MEMORY;
    auto *spaceRow = static_cast<uint8_t *>(spaceBlock.get());
    BuildColorThresholdTables(&tables, colorSpace, components, &limits);

    // Only colours change on this path, so the region bounds and the row loop below play no part.
    if (palette) return ColorThresholdPalette(bitmap, spaceRow, arrays, &tables, colorSpace);

    RECT bounds;
    GetBitmapRegionBounds(bitmap, nullptr, &bounds);
    Block row(AllocRowBuffer(opened));
    if (!row) return RES_NO_MEMORY;
    result = BitmapHasRegion(bitmap) ? InitRegionRowProgressFull(opened, bitmap) : InitRowProgressFull(opened, bitmap);
    if (result != RES_SUCCESS) return result;
    // Every column of the bounding rectangle is processed, whatever the shape of the region; the
    // span count from ReadRow is not used.
    for (int32_t y = bounds.top; y < bounds.bottom; ++y) {
        uint32_t spanCount = 0;
        result = ReadRow(opened, row.get(), y, nullptr, &spanCount);
        if (result != RES_SUCCESS) return result;
        // The sample type follows the context's working depth, because that is what the row buffer
        // holds.
        result = bits == 16 ? ColorThresholdRows16(static_cast<uint16_t *>(row.get()), spaceRow, arrays, &tables,
                                                   colorSpace, bounds.left, bounds.right)
                            : ColorThresholdRows8(static_cast<uint8_t *>(row.get()), spaceRow, arrays, &tables,
                                                  colorSpace, bounds.left, bounds.right);
        if (result != RES_SUCCESS) return result;
        result = WriteRow(opened, row.get(), y, nullptr, 0);
        if (result != RES_SUCCESS) return result;
    }
    // The row buffer goes first, then the context. Resetting the context here closes row access
    // before the bitmap is marked; left to its destructor, it would close afterwards.
    row.reset();
    context.reset();
    MarkBitmapModified(bitmap);
    return RES_SUCCESS;
}

// components must point to three records. Their ranges and flags are tested in ColorThresholdImpl,
// once the limits for the bitmap's depth are known.
PX_EXPORT int32_t PXAPI PX_ColorThresholdBitmap(BitmapDescriptor *bitmap, ColorSpaceCode colorSpace,
                                                const ColorThresholdComponent *components) {
    int32_t result = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED);
    if (result != RES_SUCCESS) return result;
    result = CheckRecordEntry(components, sizeof(ColorThresholdComponent));
    if (result != RES_SUCCESS) return result;
    return ColorThresholdImpl(bitmap, colorSpace, components, 0, 100);
}
