// Unpacked images, colour units and the region as a mask: the common ground of the
// geometry and conversion services.
#include "platform/core/geometry_internal.h"
#include "platform/view/region_record.h"
#include "platform/core/palette_search.h"
#include "platform/core/pixel_access.h"

namespace pxgeo {

// Depths of 8 and from 16 up are copied as they are; 12-bit pixels widen to two bytes and smaller
// indices to one byte each. The output needs width * UnitBytes(bpp) bytes, and the line's padding
// is not carried over.
void UnpackRow(const uint8_t *row, int32_t bpp, int32_t width, uint8_t *out) {
    if (bpp == 8 || bpp >= 16) {
        std::memcpy(out, row, (size_t)width * (size_t)(bpp / 8));
    } else if (bpp == 12) {
        for (int32_t i = 0; i < width; ++i) pxcore::Store16(out + 2 * (size_t)i, pxcore::Get12(row, i));
    } else {
        for (int32_t i = 0; i < width; ++i) out[i] = (uint8_t)pxcore::GetIndex(row, (uint32_t)bpp, i);
    }
}

// The inverse of UnpackRow, with the same three cases; it writes pixels only, so the caller
// decides what the padding holds.
void PackRow(const uint8_t *in, int32_t bpp, int32_t width, uint8_t *row) {
    if (bpp == 8 || bpp >= 16) {
        std::memcpy(row, in, (size_t)width * (size_t)(bpp / 8));
    } else if (bpp == 12) {
        // Only 12 bits are stored per pixel, so the upper four bits of the two-byte unit are
        // dropped.
        for (int32_t i = 0; i < width; ++i) pxcore::Put12(row, i, pxcore::Load16(in + 2 * (size_t)i) & 0x0FFF);
    } else {
        for (int32_t i = 0; i < width; ++i) pxcore::PutIndex(row, (uint32_t)bpp, i, in[i]);
    }
}

// The null test must come first and the size test before the other fields are relied on. LoadImage
// and EncodeColor read the descriptor without these tests, so run this before them.
int32_t CheckPixels(const BitmapDescriptor *bitmap) {
    if (!bitmap) return RES_NULL_POINTER;
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    if (!pxcore::HasPixels(bitmap)) return RES_FAILURE;
    return RES_SUCCESS;
}

// The zeroed pixels matter to LoadRegionMask, which writes only the ones. Width, height and unit
// are set after the allocation succeeds, so on failure they must not be used with the now null
// pixels.
int32_t MakeImage(Image &image, int32_t width, int32_t height, int32_t unit) {
    if (width <= 0 || height <= 0) return RES_INVALID_PARAMETER;
    image.pixels = AllocBlock((uint64_t)width * (uint64_t)height * (uint64_t)unit, true);
    if (!image.pixels) return RES_NO_MEMORY;
    image.width = width;
    image.height = height;
    image.unit = unit;
    return RES_SUCCESS;
}

int32_t LoadImage(const BitmapDescriptor *bitmap, Image &image) {
    int32_t result = MakeImage(image, bitmap->width, bitmap->height, UnitBytes(bitmap->bitsPerPixel));
    if (result != RES_SUCCESS) return result;
    for (int32_t r = 0; r < bitmap->height; ++r)
        UnpackRow(bitmap->data + (size_t)r * (size_t)bitmap->bytesPerLine, bitmap->bitsPerPixel,
                  bitmap->width, image.Row(r));
    return RES_SUCCESS;
}

// The bitmap keeps its depth, so the image's unit must equal UnitBytes of that depth. The old
// pixels are freed only after the new ones are packed, which leaves the bitmap unchanged on each
// error return.
int32_t StoreImage(BitmapDescriptor *bitmap, const Image &image) {
    uint64_t rowBytes = pxcore::PaddedRowBytes(image.width, bitmap->bitsPerPixel);
    uint64_t total = rowBytes * (uint64_t)image.height;
    if (rowBytes == 0 || total > pxcore::kMaxBitmapBytes || total > SIZE_MAX) return RES_INVALID_PARAMETER;
    // The bitmap owns this buffer from here on and releases it with FreeMemoryAlt, so it comes
    // from the matching allocator and not from AllocBlock.
    auto *pixels = static_cast<uint8_t *>(AllocMemoryFlagsAlt((size_t)total, 1));
    if (!pixels) return RES_NO_MEMORY;
    for (int32_t r = 0; r < image.height; ++r)
        PackRow(image.Row(r), bitmap->bitsPerPixel, image.width, pixels + (size_t)r * (size_t)rowBytes);
    FreeMemoryAlt(bitmap->data);
    bitmap->data = pixels;
    bitmap->width = image.width;
    bitmap->height = image.height;
    bitmap->bytesPerLine = (int32_t)rowBytes;
    return RES_SUCCESS;
}

// Without a region the mask is left untouched and the call still succeeds, so callers must test
// hasRegion before using it. A row whose spans cannot be read stays zero, which means outside the
// region.
int32_t LoadRegionMask(const BitmapDescriptor *bitmap, Image &mask, bool &hasRegion) {
    hasRegion = bitmap->regionData && BitmapHasRegion(bitmap);
    if (!hasRegion) return RES_SUCCESS;
    int32_t result = MakeImage(mask, bitmap->width, bitmap->height, 1);
    if (result != RES_SUCCESS) return result;
    uint32_t entries = 0;
    if (GetBitmapRegionSize(bitmap, &entries) != RES_SUCCESS || entries == 0) entries = 2;
    Block spans = AllocBlock((uint64_t)entries * 4u + 8u);
    if (!spans) return RES_NO_MEMORY;
    auto *pairs = reinterpret_cast<int32_t *>(spans.get());
    for (int32_t r = 0; r < bitmap->height; ++r) {
        // The count goes in as the capacity of the buffer and comes back as the number of values,
        // so it is set anew for each row.
        uint32_t count = entries;
        if (GetBitmapRegionRowSpans(bitmap, r, pairs, &count) != RES_SUCCESS) continue;
        if (count > entries) count = entries;
        uint8_t *row = mask.Row(r);
        // Values are taken in pairs; an odd one at the end is ignored.
        for (uint32_t k = 0; k + 1 < count; k += 2) {
            int32_t a = pairs[k] < 0 ? 0 : pairs[k];
            int32_t b = pairs[k + 1] > mask.width ? mask.width : pairs[k + 1];
            if (a < b) std::memset(row + a, 1, (size_t)(b - a));
        }
    }
    return RES_SUCCESS;
}

// Runs of a mask row as span pairs; answers the number of values written.
static uint32_t MaskRuns(const uint8_t *row, int32_t width, int32_t *pairs) {
    // Ends are exclusive: the row 0 1 1 0 1 gives 1, 3, 4, 5 and the answer 4. An alternating row
    // is the worst case, with at most width + 1 values.
    uint32_t n = 0;
    int32_t x = 0;
    while (x < width) {
        while (x < width && !row[x]) ++x;
        if (x >= width) break;
        int32_t a = x;
        while (x < width && row[x]) ++x;
        pairs[n++] = a;
        pairs[n++] = x;
    }
    return n;
}

// Works in two passes: the first finds the row range, bounds and number of values, the second
// writes into tables of exactly that size. An empty mask succeeds with a record that has no
// tables. The caller owns the record, and out is set only on success.
static int32_t BuildRegionRecord(const Image &mask, RegionData **out) {
    // Built straight in the record form: row table from the first to the last row with
    // spans, then the span pairs of those rows in order.
    int32_t first = -1, last = -1, left = mask.width, right = 0;
    uint64_t values = 0;
    Block scratch = AllocBlock((uint64_t)(mask.width + 2) * 8u);
    if (!scratch) return RES_NO_MEMORY;
    auto *pairs = reinterpret_cast<int32_t *>(scratch.get());
    for (int32_t r = 0; r < mask.height; ++r) {
        uint32_t n = MaskRuns(mask.Row(r), mask.width, pairs);
        if (!n) continue;
        if (first < 0) first = r;
        last = r;
        values += n;
        // Runs are in rising order, so the first value and the last one are enough to widen the
        // bounds.
        if (pairs[0] < left) left = pairs[0];
        if (pairs[n - 1] > right) right = pairs[n - 1];
    }
    // Span offsets and the span table's size are 32-bit byte counts, so a larger total is refused
    // before anything is narrowed.
    if (values * 4u > 0xFFFFFFFFull) return RES_NO_MEMORY;
    auto *record = static_cast<RegionData *>(AllocMemoryFlagsAlt(sizeof(RegionData), 1));
    if (!record) return RES_NO_MEMORY;
    if (first >= 0) {
        // Rows without spans between the first and last still take an entry: spans in rows 2 and 4
        // give three entries, or 24 bytes.
        uint32_t rows = (uint32_t)(last - first + 1);
        record->rowTable = static_cast<uint32_t *>(AllocMemoryFlagsAlt((size_t)rows * 8u, 1));
        record->spanData = static_cast<int32_t *>(AllocMemoryAlt((size_t)values * 4u));
        if (!record->rowTable || !record->spanData) {
            FreeMemoryAlt(record->rowTable);
            FreeMemoryAlt(record->spanData);
            FreeMemoryAlt(record);
            return RES_NO_MEMORY;
        }
        // Right and bottom are exclusive, like the span ends.
        record->bounds = RECT{left, first, right, last + 1};
        record->rowTableBytes = rows * 8u;
        record->spanDataBytes = (uint32_t)(values * 4u);
        uint32_t offset = 0;
        for (int32_t r = first; r <= last; ++r) {
            uint32_t n = MaskRuns(mask.Row(r), mask.width, record->spanData + offset / 4u);
            // Each entry holds the number of values and then their byte offset. A row with two
            // runs stores 4 and moves the offset on by 16; an empty row stores 0 and leaves it.
            record->rowTable[2 * (r - first)] = n;
            record->rowTable[2 * (r - first) + 1] = offset;
            offset += n * 4u;
        }
    }
    *out = record;
    return RES_SUCCESS;
}

// With a null mask the bitmap's existing region is left alone, even if the size changes.
int32_t StorePicture(BitmapDescriptor *bitmap, const Image &pixels, const Image *mask) {
    // The region record is built first: once the pixels are stored nothing can fail, so a
    // refusal leaves pixels and region as they were.
    RegionData *record = nullptr;
    if (mask) {
        const int32_t built = BuildRegionRecord(*mask, &record);
        if (built != RES_SUCCESS) return built;
    }
    const int32_t result = StoreImage(bitmap, pixels);
    if (result != RES_SUCCESS) {
        // The bitmap has not taken the record over yet, so it is released here.
        if (record) FreeRegionData(record);
        return result;
    }
    if (mask) {
        // The old region goes before the new record is attached; the other order would free the
        // new one.
        FreeBitmapRegion(bitmap);
        bitmap->regionData = record;
    }
    return RES_SUCCESS;
}

// The old region is dropped only once its replacement exists. An empty mask attaches a record
// without rows instead of leaving the bitmap with no record.
int32_t StoreRegionMask(BitmapDescriptor *bitmap, const Image &mask) {
    RegionData *record = nullptr;
    const int32_t result = BuildRegionRecord(mask, &record);
    if (result != RES_SUCCESS) return result;
    FreeBitmapRegion(bitmap);
    bitmap->regionData = record;
    return RES_SUCCESS;
}

// An out-of-range high bit becomes the top bit of the depth, and a low bit that is negative or
// above the high one becomes 0, so the count lies in 1..bpp. High bit 11 and low bit 0 at 16 bits
// give a 12-bit field.
void GreyField(const BitmapDescriptor *bitmap, int32_t &low, int32_t &bits) {
    int32_t bpp = bitmap->bitsPerPixel;
    int32_t high = bitmap->highBit < 0 || bitmap->highBit >= bpp ? bpp - 1 : bitmap->highBit;
    low = bitmap->lowBit < 0 || bitmap->lowBit > high ? 0 : bitmap->lowBit;
    // A descriptor that never set its range (high bit 0 with a deep depth) is full range.
    if (high == 0 && low == 0) high = bpp - 1;
    bits = high - low + 1;
}

int32_t NearestEntry(const PaletteEntry *palette, int32_t entries, int32_t r, int32_t g, int32_t b) {
    if (!palette || entries <= 0) return 0;
    return (int32_t)pxcore::NearestEntry(palette, entries, (uint32_t)r, (uint32_t)g, (uint32_t)b);
}

static bool IsGreyDeep(const BitmapDescriptor *bitmap) {
    return pxcore::IsDeepGrey(bitmap->bitsPerPixel, bitmap->colorOrder);
}

void EncodeColor(const BitmapDescriptor *bitmap, ColorValue color, uint8_t *unit) {
    int32_t bpp = bitmap->bitsPerPixel;
    uint32_t r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
    // The grey level weighs red, green and blue 2:5:1 with rounding. Pure red gives (510 + 4) / 8
    // = 64, and multiplying by 257 repeats the byte in both halves, so 255 reaches 65535 exactly.
    uint32_t level16 = (color & COLOR_VALUE_GRAY16) ? (color & 0xFFFF) : ((2 * r + 5 * g + b + 4) / 8) * 257u;
    if (color & COLOR_VALUE_GRAY16) r = g = b = level16 >> 8;
    if (bpp <= 8) {
        // The search stops at what the depth can index: a 256-entry palette on a 4-bit bitmap
        // offers only its first 16 entries.
        int32_t entries = bitmap->paletteEntries < (1 << bpp) ? bitmap->paletteEntries : (1 << bpp);
        unit[0] = (uint8_t)NearestEntry(bitmap->palette, entries, (int32_t)r, (int32_t)g, (int32_t)b);
        return;
    }
    if (IsGreyDeep(bitmap)) {
        int32_t low, bits;
        GreyField(bitmap, low, bits);
        // The top bits of the level are kept and moved to the field: for 12 bits at low bit 0,
        // 65535 becomes 4095.
        uint32_t stored = (level16 >> (16 - bits)) << low;
        unit[0] = (uint8_t)stored;
        unit[1] = (uint8_t)(stored >> 8);
        return;
    }
    if (bpp == 16) {
        uint32_t high = bitmap->colorOrder == BITMAP_ORDER_BGR ? r : b;
        uint32_t lowc = bitmap->colorOrder == BITMAP_ORDER_BGR ? b : r;
        // Five bits per channel, with bit 15 left clear: white becomes 0x7FFF.
        uint32_t v = ((high >> 3) << 10) | ((g >> 3) << 5) | (lowc >> 3);
        unit[0] = (uint8_t)v;
        unit[1] = (uint8_t)(v >> 8);
        return;
    }
    bool four = bpp == 32 || bpp == 64;
    const pxcore::ChannelPositions at = pxcore::ChannelPositionsOf(bitmap->colorOrder, four);
    const int32_t pr = at.red, pg = at.green, pb = at.blue;
    if (bpp <= 32) {
        // Clearing the unit first gives the fourth byte of a 32-bit pixel a defined value of 0.
        std::memset(unit, 0, (size_t)(bpp / 8));
        unit[pr] = (uint8_t)r, unit[pg] = (uint8_t)g, unit[pb] = (uint8_t)b;
    } else {
        std::memset(unit, 0, (size_t)(bpp / 8));
        uint32_t v[3] = {r * 257u, g * 257u, b * 257u};
        int32_t at[3] = {pr, pg, pb};
        for (int k = 0; k < 3; ++k) {
            // Samples are written low byte first; DecodeUnit relies on this when it takes the
            // second byte.
            unit[2 * at[k]] = (uint8_t)v[k];
            unit[2 * at[k] + 1] = (uint8_t)(v[k] >> 8);
        }
    }
}

ColorValue DecodeUnit(const BitmapDescriptor *bitmap, const uint8_t *unit) {
    int32_t bpp = bitmap->bitsPerPixel;
    if (bpp <= 8) {
        int32_t index = unit[0];
        // An index with no palette entry is shown as a grey of the same number.
        if (!bitmap->palette || index >= bitmap->paletteEntries) return MAKE_COLOR_VALUE(index, index, index);
        const PaletteEntry &e = bitmap->palette[index];
        return MAKE_COLOR_VALUE(e.red, e.green, e.blue);
    }
    uint32_t word = (uint32_t)unit[0] | ((uint32_t)unit[1] << 8);
    if (IsGreyDeep(bitmap)) {
        int32_t low, bits;
        GreyField(bitmap, low, bits);
        uint32_t field = (word >> low) & ((1u << bits) - 1u);
        // The field moves up to the top of 16 bits with zeros below, so 4095 in 12 bits gives
        // 65520. EncodeColor shifts it back by the same amount, so the level survives a round
        // trip.
        return COLOR_VALUE_GRAY16 | ((field << (16 - bits)) & 0xFFFFu);
    }
    if (bpp == 16) {
        // The top bits are repeated below so that the range is filled: 31 becomes 255 and 16
        // becomes 132. Shifting right by 3 gives the original five bits again.
        auto widen = [](uint32_t c) { return (c << 3) | (c >> 2); };
        uint32_t high = widen((word >> 10) & 31), mid = widen((word >> 5) & 31), lowc = widen(word & 31);
        return bitmap->colorOrder == BITMAP_ORDER_BGR ? MAKE_COLOR_VALUE(high, mid, lowc)
                                                      : MAKE_COLOR_VALUE(lowc, mid, high);
    }
    bool four = bpp == 32 || bpp == 64;
    const pxcore::ChannelPositions at = pxcore::ChannelPositionsOf(bitmap->colorOrder, four);
    const int32_t pr = at.red, pg = at.green, pb = at.blue;
    if (bpp <= 32) return MAKE_COLOR_VALUE(unit[pr], unit[pg], unit[pb]);
    // Only the high byte of each 16-bit sample is kept, so finer levels are lost.
    return MAKE_COLOR_VALUE(unit[2 * pr + 1], unit[2 * pg + 1], unit[2 * pb + 1]);
}

// Formats not named here, such as 16-bit colour and other palette images, keep 0 channels:
// averaging their units would mix packed fields or unrelated indices.
Blend BlendOf(const BitmapDescriptor *bitmap) {
    Blend blend;
    int32_t bpp = bitmap->bitsPerPixel;
    if (bpp == 8 && IsGrayScaleBitmap(bitmap) == 1 && bitmap->paletteEntries == 256) {
        blend.channels = 1;  // indices are grey levels
    } else if (IsGreyDeep(bitmap)) {
        // Grey of 12 bits counts as two-byte samples too, because its unpacked unit takes two
        // bytes.
        blend.channels = 1, blend.sampleBytes = 2;
    } else if (bpp == 24 || bpp == 32) {
        blend.channels = bpp / 8;
    } else if (bpp == 48 || bpp == 64) {
        blend.channels = bpp / 16, blend.sampleBytes = 2;
    }
    return blend;
}

}  // namespace pxgeo
