// Grey levels of stored rows, one byte per pixel, for every stored depth.
#include "tone/stored_grey.h"
#include "tone/tone.h"

#include <algorithm>
#include <cstring>

namespace {

uint32_t EntryGrey(const PaletteEntry &e) { return QuickLuminance8(e.red, e.green, e.blue); }

uint32_t DeepGrey(const StoredGreyRow &r, uint32_t sample) {
    const uint32_t value = (sample >> r.shift) & r.mask;
    // With a table in force the sample is an index, and one past the end reads as 0. This comes
    // before the mask tests, which concern plain samples only.
    if (r.table) return value < r.tableEntries ? EntryGrey(r.table[value]) : 0;
    if (r.mask == 0) return 0;  // no usable bit range
    if (r.mask >= 255) return value & 0xFF;
    // Stretch maps the largest sample to 255, whereas the shift below leaves the low bits zero.
    // With 4 significant bits and mask 15, sample 15 becomes 255 or 240, and 8 becomes 136 or 128.
    if (r.scale == DeepGreyScale::Stretch) return value * 255 / r.mask;
    return (value << (8 - r.significantBits)) & 0xFF;
}

}  // namespace

// Resets the whole reader, so SetStoredGreyPalette has to be called after it. The reader refers to
// the bitmap's own grey table, which must outlive its use.
int32_t InitStoredGreyRow(StoredGreyRow *reader, const BitmapDescriptor *bitmap, DeepGreyScale scale) {
    *reader = StoredGreyRow{};
    reader->bitsPerPixel = bitmap->bitsPerPixel;
    reader->colorOrder = bitmap->colorOrder;
    reader->width = std::max(bitmap->width, 0);
    reader->scale = scale;
    const int32_t bpp = bitmap->bitsPerPixel;
    if (bpp <= 8 || bitmap->colorOrder != BITMAP_ORDER_GRAY) return RES_SUCCESS;
    const bool tableInForce = (bitmap->flags & BITMAP_FLAG_LUT_PALETTE) && bitmap->grayLUT;
    const int32_t result = GetBitRangeParams(bpp, tableInForce ? bpp : 8, bitmap->lowBit, bitmap->highBit,
                                             &reader->significantBits, &reader->mask, &reader->shift);
    // Clearing the mask keeps the reader usable after a failure: the table is not attached either,
    // so DeepGrey returns 0 for every sample.
    if (result != RES_SUCCESS) {
        reader->mask = reader->shift = 0;
        reader->significantBits = 0;
        return result;
    }
    if (tableInForce) {
        reader->table = bitmap->grayLUT;
        reader->tableEntries = bitmap->grayLUTEntries;
    }
    return RES_SUCCESS;
}

// Clearing first gives indexes at or beyond count a grey of 0. Entries past 256 are ignored, since
// a stored index is at most one byte.
void SetStoredGreyPalette(StoredGreyRow *reader, const PaletteEntry *entries, int32_t count) {
    std::memset(reader->paletteGrey, 0, sizeof reader->paletteGrey);
    for (int32_t i = 0; i < std::min(count, 256); ++i)
        reader->paletteGrey[i] = static_cast<uint8_t>(EntryGrey(entries[i]));
}

void ConvertStoredGreyRow(const StoredGreyRow &r, const uint8_t *stored, uint8_t *grey) {
    const int32_t w = r.width;
    const bool bgr = r.colorOrder == BITMAP_ORDER_BGR;
    switch (r.bitsPerPixel) {
    case 8:
        for (int32_t x = 0; x < w; ++x) grey[x] = r.paletteGrey[stored[x]];
        break;
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: {
        const uint32_t bpp = static_cast<uint32_t>(r.bitsPerPixel);
        const uint32_t fieldMask = (1u << bpp) - 1;
        for (int32_t x = 0; x < w; ++x) {
            const size_t bit = static_cast<size_t>(x) * bpp;
            const size_t at = bit >> 3;
            // Fields are most significant bits first and may straddle two bytes.
            uint32_t pair = static_cast<uint32_t>(stored[at]) << 8;
            // The second byte is read only when the field reaches into it, so the last pixel does
            // not read beyond the row. At 3 bits, pixel 2 starts at bit 6, needs both bytes and is
            // shifted down by 16 - 6 - 3 = 7.
            if ((bit & 7) + bpp > 8) pair |= stored[at + 1];
            grey[x] = r.paletteGrey[(pair >> (16 - (bit & 7) - bpp)) & fieldMask];
        }
        break;
    }
    case 12:
        if (r.colorOrder != BITMAP_ORDER_GRAY) {
            std::memset(grey, 0, static_cast<size_t>(w));
            break;
        }
        // Two samples in three bytes: the low 12 bits of the word at 3k, the high 12 of 3k + 1.
        for (int32_t x = 0; x < w; ++x) {
            // For the bytes AB CD EF in hexadecimal, pixel 0 takes the word CDAB and keeps DAB;
            // pixel 1 takes EFCD and keeps EFC.
            const size_t at = static_cast<size_t>(x / 2) * 3 + (x & 1);
            const uint32_t word = stored[at] | static_cast<uint32_t>(stored[at + 1]) << 8;
            grey[x] = static_cast<uint8_t>(DeepGrey(r, (x & 1) ? word >> 4 : word & 0xFFF));
        }
        break;
    case 16:
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t word = stored[2 * x] | static_cast<uint32_t>(stored[2 * x + 1]) << 8;
            if (r.colorOrder == BITMAP_ORDER_GRAY) {
                grey[x] = static_cast<uint8_t>(DeepGrey(r, word));
                continue;
            }
            // Widens 5 bits to 8 by repeating the top bits below, so 31 becomes 248 + 7 = 255 and
            // 16 becomes 132.
            auto widen = [](uint32_t c) { return c * 8 + c / 4; };
            const uint32_t top = widen((word >> 10) & 31), middle = widen((word >> 5) & 31), bottom = widen(word & 31);
            // QuickLuminance8 takes red, green, blue, as EntryGrey shows. Red is thus the top
            // field in BGR order and the bottom field otherwise.
            grey[x] = static_cast<uint8_t>(bgr ? QuickLuminance8(top, middle, bottom) : QuickLuminance8(bottom, middle, top));
        }
        break;
    case 24: case 32: case 48: case 64: {
        // The stride covers the full pixel, so a fourth channel at 32 or 64 bits is stepped over
        // and does not affect the grey.
        const size_t pixel = static_cast<size_t>(r.bitsPerPixel / 8);
        // 8-bit channels at bytes 0, 1, 2; 16-bit ones by their high bytes 1, 3, 5.
        const size_t step = r.bitsPerPixel >= 48 ? 2 : 1, first = step - 1;
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t *p = stored + static_cast<size_t>(x) * pixel + first;
            const uint32_t c0 = p[0], c1 = p[step], c2 = p[2 * step];
            grey[x] = static_cast<uint8_t>(bgr ? QuickLuminance8(c2, c1, c0) : QuickLuminance8(c0, c1, c2));
        }
        break;
    }
    default:
        std::memset(grey, 0, static_cast<size_t>(w));
        break;
    }
}
