// Whole-bitmap conversions between depths, to grey, signed to unsigned, and the colour
// count. Every conversion decodes to 16-bit red, green, blue first, so that the way back
// meets the same values and untouched pixels survive a round trip.
#include "platform/core/geometry_internal.h"
#include "platform/core/grey_kernels.h"
#include "platform/core/palette_search.h"
#include "platform/core/owned_memory.h"
#include "platform/core/pixel_access.h"
#include "platform/view/region_record.h"
#include "pxproc/gdi.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

// The palette-handle accessor lives in the GDI layer; weak so the kernel links alone.
#pragma weak GetPaletteHandleEntries

namespace pxgeo {
namespace {

using AltPalette = std::unique_ptr<PaletteEntry[], pxcore::AltDeleter>;

// Depth alone does not settle it: a 16-bit bitmap with a colour order holds 5-5-5 colour instead.
bool IsGreyDeep(const BitmapDescriptor *b) { return pxcore::IsDeepGrey(b->bitsPerPixel, b->colorOrder); }

// 16-bit red, green, blue per pixel.
struct Rgb {
    Block data;
    int32_t width = 0, height = 0;
    // Rows are packed without padding, three words a pixel, so row 2 of a 10 pixel wide picture
    // starts at word 60.
    uint16_t *Row(int32_t r) const { return reinterpret_cast<uint16_t *>(data.get()) + (size_t)r * (size_t)width * 3u; }
};

// Decodes every pixel; grey tells whether every colour is grey.
int32_t Decode(const BitmapDescriptor *s, uint32_t flags, Rgb &out, bool &grey) {
    // LoadImage spreads the stored rows into whole units: one byte a pixel up to 8 bits, two for
    // 12 and 16 bits, and the plain samples above that.
    Image units;
    int32_t result = LoadImage(s, units);
    if (result != RES_SUCCESS) return result;
    // Three 16-bit samples make 6 bytes a pixel.
    out.data = AllocBlock((uint64_t)s->width * (uint64_t)s->height * 6u);
    if (!out.data) return RES_NO_MEMORY;
    out.width = s->width;
    out.height = s->height;
    int32_t bpp = s->bitsPerPixel;
    bool four = bpp == 32 || bpp == 64;
    const pxcore::ChannelPositions at = pxcore::ChannelPositionsOf(s->colorOrder, four);
    const int32_t pr = at.red, pg = at.green, pb = at.blue;
    // The full 16-bit field is the default; for deep grey GreyField narrows it to the bits that
    // hold the sample.
    int32_t low = 0, bits = 16;
    if (IsGreyDeep(s)) GreyField(s, low, bits);
    // The table counts only when the flag is set and the table has entries, which also keeps the
    // last index below from wrapping.
    bool lut = IsGreyDeep(s) && (s->flags & BITMAP_FLAG_LUT_PALETTE) && s->grayLUT && s->grayLUTEntries > 0;
    bool isSigned = (s->flags & BITMAP_FLAG_SIGNED) != 0;
    uint32_t fieldMask = (1u << bits) - 1u, signBit = 1u << (bits - 1);
    // A palette may be shorter than the depth allows, or claim to be longer; indexes are checked
    // against the smaller count.
    int32_t entries = bpp <= 8 ? std::min(s->paletteEntries, 1 << bpp) : 0;
    for (int32_t r = 0; r < s->height; ++r) {
        const uint8_t *u = units.Row(r);
        uint16_t *o = out.Row(r);
        for (int32_t x = 0; x < s->width; ++x, o += 3) {
            uint32_t red, green, blue;
            if (bpp <= 8) {
                int32_t i = u[x];
                if (s->palette && i < entries) {
                    // Multiplying by 257 repeats the byte, so 255 becomes 65535 and 128 becomes
                    // 32896, and the high byte gives the old value back.
                    red = s->palette[i].red * 257u, green = s->palette[i].green * 257u, blue = s->palette[i].blue * 257u;
                } else {
                    // Without a palette entry the index is read as a grey level: index 7 of a
                    // 4-bit bitmap gives 7 * 255 / 15 = 119, then 119 * 257 = 30583.
                    red = green = blue = (uint32_t)(i * 255 / ((1 << bpp) - 1)) * 257u;
                }
            } else if (IsGreyDeep(s)) {
                uint32_t word = (uint32_t)u[2 * x] | ((uint32_t)u[2 * x + 1] << 8);
                uint32_t field = (word >> low) & fieldMask;
                // Flipping the sign bit moves the signed range up to start at zero: in a 12-bit
                // field 0x800, the lowest value, becomes 0, and 0 becomes 0x800.
                if (isSigned) field ^= signBit;
                if (lut) {
                    // Values beyond the table take its last entry.
                    const PaletteEntry &e = s->grayLUT[std::min<uint32_t>(field, s->grayLUTEntries - 1)];
                    uint32_t b0 = e.blue, b2 = e.red;
                    // This flag exchanges the red and blue members of the table entry.
                    if (flags & CONVERT_LUT_RGB) std::swap(b0, b2);
                    red = b2 * 257u, green = e.green * 257u, blue = b0 * 257u;
                } else {
                    // The sample is moved to the top of the word without filling the low bits:
                    // 12-bit 0xFFF becomes 0xFFF0, and a shift back by 4 returns it exactly.
                    red = green = blue = (field << (16 - bits)) & 0xFFFFu;
                }
            } else if (bpp == 16) {
                uint32_t w = (uint32_t)u[2 * x] | ((uint32_t)u[2 * x + 1] << 8);
                // Repeats the top bits of a 5-bit level to fill a byte, so 31 gives 255 and 16
                // gives 132, then widens that byte to 16 bits.
                auto widen = [](uint32_t c) { return ((c << 3) | (c >> 2)) * 257u; };
                uint32_t hi = widen((w >> 10) & 31), mid = widen((w >> 5) & 31), lo = widen(w & 31);
                // BGR order has red in the top five bits; with other colour orders red sits in the
                // lowest five.
                if (s->colorOrder == BITMAP_ORDER_BGR) red = hi, green = mid, blue = lo;
                else red = lo, green = mid, blue = hi;
            } else if (bpp <= 32) {
                const uint8_t *p = u + (size_t)x * (bpp / 8);
                red = p[pr] * 257u, green = p[pg] * 257u, blue = p[pb] * 257u;
            } else {
                const uint8_t *p = u + (size_t)x * (bpp / 8);
                // 48- and 64-bit samples are stored low byte first, two bytes per channel.
                red = p[2 * pr] | (p[2 * pr + 1] << 8), green = p[2 * pg] | (p[2 * pg + 1] << 8),
                blue = p[2 * pb] | (p[2 * pb + 1] << 8);
            }
            o[0] = (uint16_t)red, o[1] = (uint16_t)green, o[2] = (uint16_t)blue;
        }
    }
    // Judged from the decoded pixels, not the palette, so a palette bitmap whose coloured entries
    // go unused still counts as grey. The search stops at the first coloured pixel.
    grey = true;
    for (int32_t r = 0; r < out.height && grey; ++r) {
        const uint16_t *o = out.Row(r);
        for (int32_t x = 0; x < out.width; ++x, o += 3)
            if (o[0] != o[1] || o[1] != o[2]) {
                grey = false;
                break;
            }
    }
    return RES_SUCCESS;
}

// The palette must have room for all entries of the depth; their number is returned.
int32_t GreyRamp(int32_t bpp, PaletteEntry *palette) {
    int32_t n = 1 << bpp;
    pxcore::FillGreyRamp(palette, n);
    return n;
}

// Fills a palette that does not depend on the picture and returns its entry count: 16 set colours
// for 4 bits, a colour cube plus greys for 8 bits, a grey ramp otherwise.
int32_t FixedPalette(int32_t bpp, PaletteEntry *palette) {
    if (bpp == 4) {
        static const uint8_t k16[16][3] = {{0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                           {0, 0, 128},   {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                                           {128, 128, 128}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
                                           {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
        // The table lists red first while PaletteEntry is filled blue first, so the triples are
        // turned round.
        for (int i = 0; i < 16; ++i) palette[i] = PaletteEntry{k16[i][2], k16[i][1], k16[i][0], 0};
        return 16;
    }
    if (bpp == 8) {
        int32_t n = 0;
        // Six levels a channel, 51 apart, take entries 0 to 215, with blue changing fastest. Red
        // 1, green 2, blue 3 lands at 36 + 12 + 3 = 51 and holds levels 51, 102 and 153.
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b) palette[n++] = PaletteEntry{(uint8_t)(b * 51), (uint8_t)(g * 51), (uint8_t)(r * 51), 0};
        // Greys between the cube's levels.
        for (int i = 1; n < 256; ++i) {
            if (i % 6 == 0) continue;
            uint8_t v = (uint8_t)(i * 255 / 42);
            palette[n++] = PaletteEntry{v, v, v, 0};
        }
        return 256;
    }
    return GreyRamp(bpp, palette);  // 1 and 2 bits: black to white
}

// Storage of the converted picture in the target form.
struct Converted {
    // Owned here until Commit takes them over, so an early return from Encode releases both the
    // units and the palette.
    Image units;
    AltPalette palette;
    int32_t entries = 0;
    int32_t order = BITMAP_ORDER_BGR;
};

// Writes the decoded picture into out at the new depth: it settles the palette or channel order,
// then maps row by row. It stores nothing in a descriptor itself, so stopping halfway leaves
// source and destination as they were. The source is still needed for its channel order and its
// fourth sample.
int32_t Encode(const BitmapDescriptor *source, const Rgb &rgb, bool grey, int32_t bpp, uint32_t flags,
               int32_t entries, HPALETTE handle, const PaletteEntry *colors, ConvertRowCallback callback,
               void *userData, BitmapDescriptor *reported, Converted &out) {
    int32_t result = MakeImage(out.units, rgb.width, rgb.height, UnitBytes(bpp));
    if (result != RES_SUCCESS) return result;
    if (bpp <= 8) {
        int32_t capacity = 1 << bpp;
        out.palette.reset(static_cast<PaletteEntry *>(AllocMemoryFlagsAlt((size_t)capacity * sizeof(PaletteEntry), 1)));
        if (!out.palette) return RES_NO_MEMORY;
        // The palette is chosen in a fixed order: the caller's colours, then the palette handle,
        // then a grey ramp for grey pictures unless the fixed palette is asked for, and otherwise
        // the fixed palette. An entry count of 0 makes the caller's colours count as not given.
        if (colors && entries > 0) {
            out.entries = std::min(entries, capacity);
            std::memcpy(out.palette.get(), colors, (size_t)out.entries * sizeof(PaletteEntry));
        } else if ((flags & CONVERT_USE_PALETTE) && handle) {
            // The accessor is a weak symbol, so its address is null when no GDI layer is linked,
            // and calling it then would crash.
            if (!GetPaletteHandleEntries) return RES_NOT_AVAILABLE;
            // A count of 0 asks for as many entries as the depth can index.
            int32_t limit = entries > 0 ? std::min(entries, capacity) : capacity;
            out.entries = GetPaletteHandleEntries(handle, out.palette.get(), limit);
            if (out.entries <= 0) return RES_INVALID_PARAMETER;
        } else if (!(flags & CONVERT_FIXED_PALETTE) && grey) {
            out.entries = GreyRamp(bpp, out.palette.get());
        } else {
            out.entries = FixedPalette(bpp, out.palette.get());
        }
    } else {
        // A colour source keeps its RGB or BGR order; grey, palette and other sources come out as
        // BGR.
        bool colourSource = source->bitsPerPixel >= 16 && !IsGreyDeep(source) &&
                            (source->colorOrder == BITMAP_ORDER_RGB || source->colorOrder == BITMAP_ORDER_BGR);
        out.order = colourSource ? source->colorOrder : BITMAP_ORDER_BGR;
    }
    // The flag against dithering wins when both are set, and depths above 8 bits are not dithered.
    bool dither = bpp <= 8 && (flags & CONVERT_DITHER) && !(flags & CONVERT_NO_DITHER);
    Block errors;
    int32_t *errNow = nullptr, *errNext = nullptr;
    if (dither) {
        // Two rows of error sums, each with a spare cell at both ends, so the spreading below
        // needs no edge tests. They must start at zero, because the first row reads them before
        // anything is added.
        errors = AllocBlock((uint64_t)(rgb.width + 2) * 3u * 2u * sizeof(int32_t), true);
        if (!errors) return RES_NO_MEMORY;
        errNow = reinterpret_cast<int32_t *>(errors.get());
        errNext = errNow + (size_t)(rgb.width + 2) * 3u;
    }
    std::unique_ptr<pxcore::NearestCache> cache;
    if (bpp <= 8) {
        cache.reset(new (std::nothrow) pxcore::NearestCache);
        if (!cache) return RES_NO_MEMORY;
        // Cached answers are palette indexes, so the cache has to start empty for the palette
        // chosen above.
        pxcore::ClearNearestCache(cache.get());
    }
    bool four = bpp == 32 || bpp == 64;
    const pxcore::ChannelPositions at = pxcore::ChannelPositionsOf(out.order, four);
    const int32_t pr = at.red, pg = at.green, pb = at.blue;
    for (int32_t r = 0; r < rgb.height; ++r) {
        const uint16_t *in = rgb.Row(r);
        uint8_t *u = out.units.Row(r);
        if (bpp <= 8) {
            for (int32_t x = 0; x < rgb.width; ++x, in += 3) {
                // Palette matching works on 8-bit levels, the high byte of each sample.
                int32_t c[3] = {in[0] >> 8, in[1] >> 8, in[2] >> 8};
                // Sums are kept in sixteenths and divided only here. Pixel x uses cell x + 1
                // because of the spare cell on the left. The clamp keeps the corrected level
                // within a byte for the search.
                if (dither)
                    for (int k = 0; k < 3; ++k) c[k] = std::clamp(c[k] + errNow[(x + 1) * 3 + k] / 16, 0, 255);
                uint32_t i = pxcore::CachedNearest(cache.get(), out.palette.get(), out.entries, (uint32_t)c[0],
                                                   (uint32_t)c[1], (uint32_t)c[2]);
                u[x] = (uint8_t)i;
                if (dither) {
                    const PaletteEntry &e = out.palette[i];
                    int32_t got[3] = {e.red, e.green, e.blue};
                    for (int k = 0; k < 3; ++k) {
                        // What the chosen entry misses is passed on to pixels not yet written
                        // (Floyd-Steinberg): 7/16 to the right, 3/16 below left, 5/16 below and
                        // 1/16 below right. Wanted 100 and got 84 leaves 16, which reaches those
                        // neighbours as 7, 3, 5 and 1.
                        int32_t err = c[k] - got[k];
                        errNow[(x + 2) * 3 + k] += err * 7;
                        errNext[x * 3 + k] += err * 3;
                        errNext[(x + 1) * 3 + k] += err * 5;
                        errNext[(x + 2) * 3 + k] += err;
                    }
                }
            }
            if (dither) {
                // The sums for the row below become the current ones, and the used row is cleared
                // to collect the next. Without the clearing, old errors would be counted again.
                std::swap(errNow, errNext);
                std::memset(errNext, 0, (size_t)(rgb.width + 2) * 3u * sizeof(int32_t));
            }
        } else if (bpp <= 32) {
            int32_t step = bpp / 8;
            for (int32_t x = 0; x < rgb.width; ++x, in += 3, u += step) {
                // Dropping the low byte undoes the widening by 257, so 8-bit samples come back
                // unchanged.
                u[pr] = (uint8_t)(in[0] >> 8), u[pg] = (uint8_t)(in[1] >> 8), u[pb] = (uint8_t)(in[2] >> 8);
            }
        } else {
            int32_t step = bpp / 8;
            for (int32_t x = 0; x < rgb.width; ++x, in += 3, u += step) {
                const int32_t at[3] = {pr, pg, pb};
                for (int k = 0; k < 3; ++k) u[2 * at[k]] = (uint8_t)in[k], u[2 * at[k] + 1] = (uint8_t)(in[k] >> 8);
            }
        }
        if (four && (source->bitsPerPixel == 32 || source->bitsPerPixel == 64)) {
            // The unused fourth sample is carried over, so same-depth and 32 <-> 64-bit
            // conversions keep it (8-bit values widen by 257, 16-bit keep their high byte).
            const int32_t sourceBpp = source->bitsPerPixel, sourceStep = sourceBpp / 8;
            const int32_t sourceExtra = pxcore::ChannelPositionsOf(source->colorOrder, true).extra;
            // The decoded form has only three samples, so the fourth is read from the stored
            // source rows. This works because the source pixels are not replaced until Commit.
            const uint8_t *s = source->data + (size_t)r * (size_t)source->bytesPerLine;
            uint8_t *d = out.units.Row(r);
            const int32_t step = bpp / 8;
            for (int32_t x = 0; x < rgb.width; ++x, s += sourceStep, d += step) {
                // An 8-bit 0xAB becomes 0xABAB, while a 16-bit 0xABCD is stored as 0xAB in a
                // 32-bit target.
                const uint32_t v = sourceBpp == 64 ? (uint32_t)(s[2 * sourceExtra] | (s[2 * sourceExtra + 1] << 8))
                                                   : s[sourceExtra] * 257u;
                if (bpp == 64)
                    d[2 * at.extra] = (uint8_t)v, d[2 * at.extra + 1] = (uint8_t)(v >> 8);
                else
                    d[at.extra] = (uint8_t)(v >> 8);
            }
        }
        // Called after each finished row. An answer other than RES_SUCCESS ends the conversion and
        // becomes its result, and Commit is then not reached.
        if (callback) {
            int32_t answer = callback(reported, 0, 1, userData);
            if (answer != RES_SUCCESS) return answer;
        }
    }
    return RES_SUCCESS;
}

// Puts the converted picture into the target descriptor (the source itself or a fresh one).
int32_t Commit(BitmapDescriptor *source, BitmapDescriptor *destination, int32_t bpp, Converted &c) {
    BitmapDescriptor *target = destination ? destination : source;
    if (destination) {
        RegionData *region = nullptr;
        if (source->regionData) {
            // The target needs a region record of its own, as each bitmap frees its record in
            // FreeBitmap.
            region = CopyRegionRecord(source->regionData);
            if (!region) return RES_NO_MEMORY;
        }
        BitmapDescriptor fresh = *source;
        // The block pointers are cleared so that storing the new picture cannot touch or share the
        // source's blocks. What the destination held before is overwritten, not freed.
        fresh.data = nullptr;
        fresh.palette = nullptr;
        fresh.grayLUT = nullptr;
        fresh.grayLUTEntries = 0;
        fresh.regionData = region;
        fresh.reserved32 = 0;
        fresh.flags = (source->flags | BITMAP_FLAG_ALLOCATED | BITMAP_FLAG_ADDRESSABLE) & ~BITMAP_FLAG_INDIRECT;
        fresh.bitsPerPixel = bpp;
        int32_t result = StoreImage(&fresh, c.units);
        if (result != RES_SUCCESS) {
            if (region) FreeRegionData(region);
            return result;
        }
        *destination = fresh;
    } else {
        int32_t old = target->bitsPerPixel;
        // The new depth is set before StoreImage, as in the other branch, and put back if storing
        // fails, so the bitmap still matches its old pixels.
        target->bitsPerPixel = bpp;
        int32_t result = StoreImage(target, c.units);
        if (result != RES_SUCCESS) {
            target->bitsPerPixel = old;
            return result;
        }
        // The old palette goes only once the new pixels are in place.
        FreeMemoryAlt(target->palette);
    }
    // Null for targets above 8 bits, which then have no palette and no entries.
    target->palette = c.palette.release();
    target->paletteEntries = c.entries;
    // For 12 and 16 bits the order is left for ConvertToGrayBitmap to set after this call.
    target->colorOrder = bpp == 12 || bpp == 16 ? target->colorOrder : c.order;
    // The picture now holds displayed values: no bit range, sign or table applies to it.
    if (bpp != 12 && bpp != 16) target->lowBit = 0, target->highBit = 0;
    // Only the flag for the table is dropped; in place, the table block stays attached and is
    // freed with the bitmap.
    target->flags &= ~(BITMAP_FLAG_SIGNED | BITMAP_FLAG_LUT_PALETTE);
    return RES_SUCCESS;
}

// 24- and 32-bit colour to grey of 8 or 16 bits in one pass over the stored rows, the
// level (2R + 5G + B + 4) / 8 taken at 8 bits (widened by 257 for 16). The grey rows are
// no longer than the colour rows, so each lands in the same block before any row it could
// overwrite is read; the block is then shrunk to the grey size.
int32_t ColourToGreyOnePass(BitmapDescriptor *bitmap, int32_t bpp) {
    const int32_t width = bitmap->width, height = bitmap->height;
    const uint64_t rowBytes = pxcore::PaddedRowBytes(width, bpp);
    const uint64_t total = rowBytes * (uint64_t)height;
    // Working in place depends on grey rows being no longer than the colour rows, so a bitmap
    // where they would be is refused.
    if (rowBytes == 0 || rowBytes > (uint64_t)bitmap->bytesPerLine) return RES_INVALID_PARAMETER;
    AltPalette palette;
    if (bpp == 8) {
        // Both allocations happen before the first pixel is written, so running out of memory
        // leaves the colour bitmap whole.
        palette.reset(static_cast<PaletteEntry *>(AllocMemoryFlagsAlt(256 * sizeof(PaletteEntry), 1)));
        if (!palette) return RES_NO_MEMORY;
        GreyRamp(8, palette.get());
    }
    // 16-bit levels are taken into a row of their own first: two bytes a pixel could
    // overtake unread pixels of the source row they overlap.
    Block levels;
    if (bpp == 16 && !(levels = AllocBlock((uint64_t)width))) return RES_NO_MEMORY;
    const bool four = bitmap->bitsPerPixel == 32;
    uint8_t weights[4];
    // The weights are laid out in the byte order of the pixel, so one kernel serves every channel
    // order.
    pxcore::GreyWeights(bitmap->colorOrder, four, weights);
    const pxcore::GreyRowFn grey = PickKernel(four ? pxcore::kGreyFromColour32 : pxcore::kGreyFromColour24);
    const size_t used = (size_t)width * (size_t)(bpp / 8);
    for (int32_t r = 0; r < height; ++r) {
        // Target row r starts at or before source row r and ends before source row r + 1
        // starts.
        const uint8_t *source = bitmap->data + (size_t)r * (size_t)bitmap->bytesPerLine;
        // With colour rows of 300 bytes and grey rows of 100, row 2 is read from byte 600 and
        // written at byte 200, so the writing stays behind the reading.
        uint8_t *target = bitmap->data + (size_t)r * (size_t)rowBytes;
        if (bpp == 8) {
            grey(source, target, (size_t)width, weights);
        } else {
            uint8_t *level = levels.get();
            grey(source, level, (size_t)width, weights);
            for (int32_t x = 0; x < width; ++x) target[2 * x] = target[2 * x + 1] = level[x];  // v * 257
        }
        // The padding would otherwise keep leftover colour bytes.
        std::memset(target + used, 0, (size_t)rowBytes - used);
    }
    // A refused shrink leaves the larger block, which still holds the grey rows.
    if (void *smaller = ResizeMemoryAlt(bitmap->data, (size_t)std::max<uint64_t>(total, 1)))
        bitmap->data = static_cast<uint8_t *>(smaller);
    bitmap->bitsPerPixel = bpp;
    bitmap->bytesPerLine = (int32_t)rowBytes;
    // A colour bitmap may carry a palette block too; it is released before the new pointer, null
    // for 16 bits, replaces it.
    FreeMemoryAlt(bitmap->palette);
    bitmap->palette = palette.release();
    bitmap->paletteEntries = bpp == 8 ? 256 : 0;
    bitmap->flags &= ~(BITMAP_FLAG_SIGNED | BITMAP_FLAG_LUT_PALETTE);
    // For 16 bits, the bit range and the order are set by ConvertToGrayBitmap.
    if (bpp == 8) bitmap->lowBit = 0, bitmap->highBit = 0;
    return RES_SUCCESS;
}

// Every other source through the 16-bit decoding. Sources of 8-bit samples (palettes,
// 5-5-5, 24 and 32 bits) take the level at 8 bits, as the row conversions do, so that it
// rounds as (2R + 5G + B + 4) / 8 and not once more on the widened samples.
int32_t ConvertToGreyThroughRgb(BitmapDescriptor *bitmap, int32_t bitsPerPixel) {
    Rgb rgb;
    bool grey = false;
    // No conversion flags are passed, so a grey table is read in its normal red and blue order.
    int32_t result = Decode(bitmap, 0, rgb, grey);
    if (result != RES_SUCCESS) return result;
    // Deep grey is left out because its samples may carry more than 8 significant bits.
    const bool narrow = bitmap->bitsPerPixel <= 32 && !IsGreyDeep(bitmap);
    Converted c;
    result = MakeImage(c.units, rgb.width, rgb.height, UnitBytes(bitsPerPixel));
    if (result != RES_SUCCESS) return result;
    if (bitsPerPixel == 8) {
        c.palette.reset(static_cast<PaletteEntry *>(AllocMemoryFlagsAlt(256 * sizeof(PaletteEntry), 1)));
        if (!c.palette) return RES_NO_MEMORY;
        c.entries = GreyRamp(8, c.palette.get());
    }
    for (int32_t r = 0; r < rgb.height; ++r) {
        const uint16_t *in = rgb.Row(r);
        uint8_t *u = c.units.Row(r);
        for (int32_t x = 0; x < rgb.width; ++x, in += 3) {
            uint32_t level;
            // A picture that is grey throughout takes its level directly. The weights add up to 8,
            // so the formula would give the same value. For a narrow source, pure red gives (510 +
            // 4) / 8 = 64, widened to 16448.
            if (grey)
                level = in[0];
            else if (narrow)
                level = (2u * (in[0] >> 8) + 5u * (in[1] >> 8) + (in[2] >> 8) + 4u) / 8u * 257u;
            else
                level = (2u * in[0] + 5u * in[1] + in[2] + 4u) / 8u;
            if (bitsPerPixel == 8) {
                u[x] = (uint8_t)(level >> 8);
            } else {
                // Keeps the top bits, so 0xFFFF becomes 0xFFF at 12 bits; at 16 bits the shift is
                // 0.
                uint32_t v = level >> (16 - bitsPerPixel);
                u[2 * x] = (uint8_t)v, u[2 * x + 1] = (uint8_t)(v >> 8);
            }
        }
    }
    // Commit does not read the decoded samples, so their 6 bytes a pixel are given back before it
    // stores the result.
    rgb.data.reset();
    return Commit(bitmap, nullptr, bitsPerPixel, c);
}

// 12 and 16 bits are missing because those depths are reached through ConvertToGrayBitmap;
// ConvertBitmapBits accepts them only as sources.
bool IsTargetDepth(int32_t bpp) {
    return bpp == 1 || bpp == 2 || bpp == 4 || bpp == 8 || bpp == 24 || bpp == 32 || bpp == 48 || bpp == 64;
}

}  // namespace
}  // namespace pxgeo

using namespace pxgeo;

extern "C" {

// Checks, decodes, encodes, then commits. The result goes to destination, or replaces the source
// when destination is null. Until Commit the work is held in local buffers, so a failure or a stop
// by the callback loses no pixels.
int32_t ConvertBitmapBits(BitmapDescriptor *source, BitmapDescriptor *destination, uint32_t size,
                          int32_t bitsPerPixel, uint32_t flags, int32_t entries, HPALETTE palette,
                          const PaletteEntry *colors, ConvertRowCallback callback, void *userData) {
    if (!source) return RES_NULL_POINTER;
    if (size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    int32_t result = CheckPixels(source);
    if (result != RES_SUCCESS) return result;
    if (!IsTargetDepth(bitsPerPixel) || entries < 0) return RES_INVALID_PARAMETER;
    // The same descriptor twice means in place; treated as a separate target, it would be
    // overwritten and its old blocks lost.
    if (destination == source) destination = nullptr;
    Rgb rgb;
    bool grey = false;
    result = Decode(source, flags, rgb, grey);
    if (result != RES_SUCCESS) return result;
    Converted converted;
    result = Encode(source, rgb, grey, bitsPerPixel, flags, entries, palette, colors, callback, userData, source, converted);
    if (result != RES_SUCCESS) return result;
    rgb.data.reset();
    return Commit(source, destination, bitsPerPixel, converted);
}

// Converts in place to 8, 12 or 16-bit grey, with 0 standing for 8. Both conversion paths leave
// order and bit range unfinished for deep results, so the end of this method sets them.
int32_t ConvertToGrayBitmap(BitmapDescriptor *bitmap, int32_t bitsPerPixel) {
    int32_t result = CheckPixels(bitmap);
    if (result != RES_SUCCESS) return result;
    if (bitsPerPixel == 0) bitsPerPixel = 8;
    if (bitsPerPixel != 8 && bitsPerPixel != 12 && bitsPerPixel != 16) return RES_INVALID_PARAMETER;
    bool lut = (bitmap->flags & BITMAP_FLAG_LUT_PALETTE) && bitmap->grayLUT && bitmap->grayLUTEntries > 0;
    // The entry count is tested as well, because a shorter palette that is evenly spaced also
    // returns 1.
    if (bitsPerPixel == 8 && bitmap->bitsPerPixel == 8 && IsGrayScaleBitmap(bitmap) == 1 && bitmap->paletteEntries == 256)
        return RES_SUCCESS;
    // A signed bitmap, or one shown through a table, still has to be decoded, since its stored
    // values are not the displayed levels.
    if (bitsPerPixel == bitmap->bitsPerPixel && IsGreyDeep(bitmap) && !lut && !(bitmap->flags & BITMAP_FLAG_SIGNED))
        return RES_SUCCESS;
    // The one-pass route writes only 8 and 16 bits, so a 12-bit result goes through the decoded
    // form.
    if ((bitmap->bitsPerPixel == 24 || bitmap->bitsPerPixel == 32) && bitsPerPixel != 12) {
        result = ColourToGreyOnePass(bitmap, bitsPerPixel);
    } else {
        result = ConvertToGreyThroughRgb(bitmap, bitsPerPixel);
    }
    if (result != RES_SUCCESS) return result;
    // The samples now fill the word from bit 0, so the top bit is 11 or 15.
    if (bitsPerPixel != 8) {
        bitmap->colorOrder = BITMAP_ORDER_GRAY;
        bitmap->lowBit = 0;
        bitmap->highBit = bitsPerPixel - 1;
    } else {
        bitmap->colorOrder = BITMAP_ORDER_BGR;
    }
    return RES_SUCCESS;
}

// Rewrites signed grey samples as unsigned, with the lowest value at 0 and the order of levels
// kept. An unsigned bitmap of any depth succeeds unchanged, while a signed one must be deep grey.
int32_t ConvertSignedToUnsignedCore(BitmapDescriptor *bitmap) {
    int32_t result = CheckPixels(bitmap);
    if (result != RES_SUCCESS) return result;
    if (!(bitmap->flags & BITMAP_FLAG_SIGNED)) return RES_SUCCESS;
    if (!IsGreyDeep(bitmap)) return RES_INVALID_PARAMETER;
    Image units;
    result = LoadImage(bitmap, units);
    if (result != RES_SUCCESS) return result;
    int32_t low, bits;
    GreyField(bitmap, low, bits);
    // The sign bit is the top of the sample field, wherever that lies in the word: 12 bits from
    // bit 0 give 0x800, and from bit 4 give 0x8000. Flipping it turns -2048 into 0 and -1 into
    // 2047; bits outside the field are kept.
    uint32_t sign = 1u << (bits - 1 + low);
    for (int32_t r = 0; r < units.height; ++r) {
        uint8_t *u = units.Row(r);
        for (int32_t x = 0; x < units.width; ++x) {
            uint32_t w = ((uint32_t)u[2 * x] | ((uint32_t)u[2 * x + 1] << 8)) ^ sign;
            u[2 * x] = (uint8_t)w, u[2 * x + 1] = (uint8_t)(w >> 8);
        }
    }
    result = StoreImage(bitmap, units);
    if (result != RES_SUCCESS) return result;
    // Cleared only after the pixels are stored, since a flag that disagrees with them would make a
    // later call flip the values again.
    bitmap->flags &= ~BITMAP_FLAG_SIGNED;
    return RES_SUCCESS;
}

// Gives each pixel a 64-bit key, sorts the keys and counts the distinct ones. This takes 8 bytes a
// pixel of working memory on top of the loaded image.
int32_t CountBitmapColors(const BitmapDescriptor *bitmap, uint32_t *count, uint32_t flags) {
    (void)flags;
    if (!count) return RES_NULL_POINTER;
    int32_t result = CheckPixels(bitmap);
    if (result != RES_SUCCESS) return result;
    Image units;
    result = LoadImage(bitmap, units);
    if (result != RES_SUCCESS) return result;
    uint64_t n = (uint64_t)units.width * (uint64_t)units.height;
    Block keys = AllocBlock(n * sizeof(uint64_t));
    if (!keys) return RES_NO_MEMORY;
    auto *k = reinterpret_cast<uint64_t *>(keys.get());
    int32_t bpp = bitmap->bitsPerPixel;
    // Palette pixels count by colour; deep pixels by their stored value (a fourth
    // channel is not a colour).
    int32_t used = bpp == 32 ? 3 : bpp == 64 ? 6 : units.unit;
    for (int32_t r = 0; r < units.height; ++r) {
        const uint8_t *u = units.Row(r);
        for (int32_t x = 0; x < units.width; ++x) {
            // Starts at zero because fewer than 8 bytes are copied in; leftover bytes would make
            // equal pixels differ.
            uint64_t key = 0;
            if (bpp <= 8) {
                // Two indexes with the same palette colour give the same key and count once.
                key = DecodeUnit(bitmap, u + x);
            } else {
                const uint8_t *p = u + (size_t)x * units.unit;
                // In this order the fourth sample comes first, so it is stepped over: 2 bytes at
                // 64 bits, 1 byte at 32.
                if (bpp == 64 && bitmap->colorOrder == BITMAP_ORDER_ALT) p += 2;
                if (bpp == 32 && bitmap->colorOrder == BITMAP_ORDER_ALT) p += 1;
                std::memcpy(&key, p, (size_t)used);
            }
            *k++ = key;
        }
    }
    // The pointer ran to the end while filling, so it is set back to the first key.
    k = reinterpret_cast<uint64_t *>(keys.get());
    // std::unique drops only neighbouring repeats, so the sort must come first: 7, 3, 7, 3 becomes
    // 3, 3, 7, 7 and counts 2.
    std::sort(k, k + n);
    *count = (uint32_t)(std::unique(k, k + n) - k);
    return RES_SUCCESS;
}

// Entry i holds the number of set bits in i, so entry 11 (binary 1011) is 3. The table is built on
// the first call and lives until the program ends; the caller must not free it.
const uint8_t *GetBitCountTable(void) {
    static const struct Table {
        uint8_t bits[256];
        Table() {
            for (int i = 0; i < 256; ++i) bits[i] = (uint8_t)__builtin_popcount((unsigned)i);
        }
    } table;
    return table.bits;
}

}  // extern "C"
