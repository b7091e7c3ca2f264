// Target sampling: a lookup table per channel sends the sample colour's level to the
// target colour's, pinned at the ends of the range, applied to the palette or to every
// pixel of the region.
#include "analysis/analysis.h"

#include <algorithm>
#include <cmath>

namespace {

// Requests are validated, and one whose sample and target already agree in the levels that matter
// ends early with progress reported as done. Otherwise row access is opened to learn the working
// depth and channel count, and one table is built, or three when all colour channels change.
// Bitmaps of up to 8 bits per pixel then have their palette entries remapped; deeper ones are
// read, remapped and written back row by row. Table order is red, green, blue, while working rows
// are stored blue, green, red.
constexpr uint32_t kShapeMask = 0xFFF0, kChoiceMask = 0xFF0F;

// Bits 8 to 15 lie in both masks, so a stray bit there fails the choice test: 0x101 gives 257,
// which is above 4. Bits 16 and up are ignored.
bool ValidFlags(uint32_t flags) {
    const uint32_t shape = flags & kShapeMask, choice = flags & kChoiceMask;
    return (shape == SAMPLE_TARGET_THROUGH_TOP || shape == SAMPLE_TARGET_CURVE ||
            shape == SAMPLE_TARGET_THROUGH_ZERO) &&
           choice >= 1 && choice <= 4;
}

// Red, green, blue and grey levels of a colour for 8- or 16-bit working samples.
struct Levels {
    uint32_t red, green, blue, grey;
};

Levels ColourLevels(ColorValue colour, uint32_t bits) {
    if (colour & COLOR_VALUE_GRAY16) {
        // An 8-bit working sample takes the high byte of the 16-bit grey level, so 0xABCD becomes
        // 0xAB.
        const uint32_t v = bits == 16 ? (colour & 0xFFFF) : ((colour >> 8) & 0xFF);
        return {v, v, v, v};
    }
    uint32_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    if (bits == 16) {
        // 257 stretches a byte over the full 16-bit range: 255 * 257 = 65535.
        r *= 257;
        g *= 257;
        b *= 257;
    }
    // Grey weighs red 2, green 5 and blue 1 in eighths, and the 4 rounds to nearest: pure red 255
    // gives 514 / 8 = 64, white stays 255.
    return {r, g, b, (b + 5 * g + 2 * r + 4) / 8};
}

// The tables in use, per channel of the working row: grey rows use the first.
struct Tables {
    KernelBuffer<uint16_t> table[3];
};

void ApplyPaletteEntry(PaletteEntry &e, const uint16_t *const *t, uint32_t channels, uint32_t choice) {
    if (channels == 1) {
        // Red alone supplies the index on grey palettes, and the result goes to all three
        // components.
        e.blue = e.green = e.red = static_cast<uint8_t>(t[0][e.red]);
        return;
    }
    // A single chosen component uses t[0], because only one table is built for it; choice 4 falls
    // to the default and uses all three.
    switch (choice) {
    case 1: e.red = static_cast<uint8_t>(t[0][e.red]); break;
    case 2: e.green = static_cast<uint8_t>(t[0][e.green]); break;
    case 3: e.blue = static_cast<uint8_t>(t[0][e.blue]); break;
    default:
        e.red = static_cast<uint8_t>(t[0][e.red]);
        e.green = static_cast<uint8_t>(t[1][e.green]);
        e.blue = static_cast<uint8_t>(t[2][e.blue]);
        break;
    }
}

template <typename Sample>
void ApplyRow(Sample *row, const uint16_t *t0, const uint16_t *t1, const uint16_t *t2, const RECT &rect,
              uint32_t channels, uint32_t choice) {
    // The columns are 64-bit so that 3 * c below is not computed in 32 bits; the right edge is
    // exclusive.
    const int64_t first = rect.left, end = rect.right;
    if (channels == 1) {
        for (int64_t c = first; c < end; ++c) row[c] = static_cast<Sample>(t0[row[c]]);
        return;
    }
    // Working rows hold blue, green, red.
    if (choice != 4) {
        // Turns the choice into an offset within the pixel: 1 (red) is sample 2, 2 (green) is
        // sample 1, 3 (blue) is sample 0.
        const int64_t k = choice == 1 ? 2 : choice == 2 ? 1 : 0;
        for (int64_t c = first; c < end; ++c) row[3 * c + k] = static_cast<Sample>(t0[row[3 * c + k]]);
        return;
    }
    for (int64_t c = first; c < end; ++c) {
        Sample *p = row + 3 * c;
        p[2] = static_cast<Sample>(t0[p[2]]);
        p[1] = static_cast<Sample>(t1[p[1]]);
        p[0] = static_cast<Sample>(t2[p[0]]);
    }
}

// Palette progress: 0 first, then per entry 100 / entries with the remainder carried.
int32_t SampleTargetPalette(BitmapDescriptor *bitmap, const uint16_t *const *t, uint32_t channels, uint32_t choice) {
    const int32_t count = std::max(bitmap->paletteEntries, 0);
    KernelBuffer<PaletteEntry> entries = AllocKernelArray<PaletteEntry>(static_cast<size_t>(count));
    if (!entries) return RES_NO_MEMORY;
    // The number of entries actually fetched, not the number asked for, drives the loop, the
    // progress and the write-back.
    const int32_t copied = GetBitmapColors(bitmap, 0, count, entries.get());
    void *userData = nullptr;
    const StatusCallback callback = GetStatusCallback(&userData);
    if (callback) {
        const int32_t answer = callback(0, userData);
        // Any answer but success stops the work. Entries are changed in a local copy, so stopping
        // here or in the loop leaves the bitmap's palette as it was.
        if (answer != RES_SUCCESS) return answer;
    }
    // With 3 entries the quotient is 33 and the remainder 1, giving reports of 33, 66 and 100.
    const int32_t quotient = copied > 0 ? 100 / copied : 0, remainder = copied > 0 ? 100 % copied : 0;
    int32_t percent = 0, accumulator = 0;
    for (int32_t i = 0; i < copied; ++i) {
        ApplyPaletteEntry(entries.get()[i], t, channels, choice);
        percent += quotient;
        accumulator += remainder;
        // Above 100 entries the quotient is 0, so a report comes only when the carry adds a
        // percent: with 256 entries the first is at the third entry, where 300 reaches 256.
        bool report = quotient != 0;
        if (accumulator >= copied) {
            ++percent;
            accumulator -= copied;
            report = true;
        }
        if (report && callback) {
            const int32_t answer = callback(percent, userData);
            if (answer != RES_SUCCESS) return answer;
        }
    }
    if (copied > 0 && PutBitmapColors(bitmap, 0, copied, entries.get()) == 0) return RES_FAILURE;
    return RES_SUCCESS;
}

int32_t SampleTargetImpl(BitmapDescriptor *bitmap, ColorValue sample, ColorValue target, uint32_t flags) {
    if (!(bitmap->flags & BITMAP_FLAG_ALLOCATED)) return RES_FAILURE;
    if (!ValidFlags(flags)) return RES_INVALID_PARAMETER;
    RowAccessContext *opened = nullptr;
    const int32_t open = OpenRowAccess(bitmap, &opened, ROW_ACCESS_WHOLE);
    if (open != RES_SUCCESS) return open;
    RowAccessPtr context(opened);
    // Both values come from the opened context, so access must be opened before the colours are
    // converted and the tables sized.
    const uint32_t bits = GetRowWorkBitsPerChannel(opened), channels = GetRowWorkChannels(opened);
    const Levels s = ColourLevels(sample, bits), t = ColourLevels(target, bits);
    KernelBuffer<void> row(AllocRowBuffer(opened));
    if (!row) return RES_NO_MEMORY;
    RECT rect;
    GetBitmapRegionBounds(bitmap, nullptr, &rect);

    const uint32_t shape = flags & kShapeMask, choice = flags & kChoiceMask;
    const uint32_t entries = bits == 16 ? 65536 : 256;
    Tables tables;
    // Bare pointers into the buffers of tables, which must outlive every use of t3.
    const uint16_t *t3[3] = {};
    const int tableCount = channels == 3 && choice == 4 ? 3 : 1;
    for (int k = 0; k < tableCount; ++k) {
        uint32_t from, to;
        if (channels == 1) {
            from = s.grey, to = t.grey;
        } else {
            // With choice 4, table k serves component k + 1, which gives the red, green, blue
            // order the appliers expect.
            const uint32_t which = choice == 4 ? static_cast<uint32_t>(k + 1) : choice;
            from = which == 1 ? s.red : which == 2 ? s.green : s.blue;
            to = which == 1 ? t.red : which == 2 ? t.green : t.blue;
        }
        tables.table[k] = AllocKernelArray<uint16_t>(entries);
        if (!tables.table[k]) return RES_NO_MEMORY;
        BuildSampleTargetTable(tables.table[k].get(), from, to, shape, entries);
        t3[k] = tables.table[k].get();
    }
    // Unused slots point to the first table, so none is passed on as null.
    for (int k = tableCount; k < 3; ++k) t3[k] = t3[0];

    // The palette serves the whole bitmap, so the region's bounds play no part on this path.
    if (bitmap->bitsPerPixel <= 8) return SampleTargetPalette(bitmap, t3, channels, choice);

    int32_t result = BitmapHasRegion(bitmap) ? InitRegionRowProgressFull(opened, bitmap)
                                             : InitRowProgressFull(opened, bitmap);
    if (result != RES_SUCCESS) return result;
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        // The same buffer is read, changed and written back. An error or stop returns at once, and
        // the rows already written stay changed.
        result = ReadRow(opened, row.get(), y, nullptr, nullptr);
        if (result != RES_SUCCESS) return result;
        if (bits == 16)
            ApplySampleTargetRow16(static_cast<uint16_t *>(row.get()), t3[0], t3[1], t3[2], &rect, channels, choice);
        else
            ApplySampleTargetRow8(static_cast<uint8_t *>(row.get()), t3[0], t3[1], t3[2], &rect, channels, choice);
        result = WriteRow(opened, row.get(), y, nullptr, 0);
        if (result != RES_SUCCESS) return result;
    }
    return RES_SUCCESS;
}

}  // namespace

// Fills entries values; s and t must be below entries. The examples inside use s = 100, t = 150
// and 256 entries.
void BuildSampleTargetTable(uint16_t *table, uint32_t s, uint32_t t, uint32_t shape, uint32_t entries) {
    const int64_t max = static_cast<int64_t>(entries) - 1;
    auto limit = [max](double v) { return static_cast<uint16_t>(std::clamp(v, 0.0, static_cast<double>(max))); };
    // Equal levels give the identity for each shape. Without this, s = t = 0 through zero would
    // send every level above 0 to the maximum.
    if (s == t) {
        for (uint32_t i = 0; i < entries; ++i) table[i] = static_cast<uint16_t>(i);
        return;
    }
    const double ds = s, dt = t, dmax = static_cast<double>(max);
    for (uint32_t i = 0; i < entries; ++i) {
        const double di = i;
        switch (shape) {
        case SAMPLE_TARGET_THROUGH_TOP:
            // A line through (s, t) and (max, max): level 0 gives ceil(-67.7) + 150 = 83, and 255
            // stays 255. A sample at the maximum would divide by zero, so the table is then flat
            // at the maximum.
            table[i] = s == static_cast<uint32_t>(max) ? static_cast<uint16_t>(max)
                                                       : limit(std::ceil((di - ds) * (dmax - dt) / (dmax - ds)) + dt);
            break;
        case SAMPLE_TARGET_CURVE:
            // Two parabolas meet at the sample, and both ends stay fixed: 50 becomes 62, 100
            // becomes 150 and 200 becomes 206. Level 0 takes this branch even when s is 0, which
            // keeps it at 0; s at the maximum avoids the zero divisor in the upper half.
            if (i < s || i == 0)
                table[i] = s == 0 ? 0 : limit(std::trunc(di + (dt - ds) * di * di / (ds * ds)));
            else
                table[i] = s == static_cast<uint32_t>(max)
                               ? static_cast<uint16_t>(max)
                               : limit(std::trunc(di + (dt - ds) * (dmax - di) * (dmax - di) /
                                                               ((dmax - ds) * (dmax - ds))));
            break;
        default:  // through zero
            // Levels scale by t / s, truncated and capped: 100 becomes 150, and 200 would be 300
            // but stops at 255. With s = 0 there is no ratio, so 0 stays and the rest go to the
            // maximum.
            if (s == 0)
                table[i] = i == 0 ? 0 : static_cast<uint16_t>(max);
            else
                table[i] = static_cast<uint16_t>(
                    std::min<uint64_t>(static_cast<uint64_t>(i) * t / s, static_cast<uint64_t>(max)));
            break;
        }
    }
}

void ApplySampleTargetRow8(uint8_t *row, const uint16_t *first, const uint16_t *second, const uint16_t *third,
                           const RECT *rect, uint32_t channels, uint32_t choice) {
    ApplyRow(row, first, second, third, *rect, channels, choice);
}

void ApplySampleTargetRow16(uint16_t *row, const uint16_t *first, const uint16_t *second, const uint16_t *third,
                            const RECT *rect, uint32_t channels, uint32_t choice) {
    ApplyRow(row, first, second, third, *rect, channels, choice);
}

PX_EXPORT int32_t PXAPI PX_SampleTargetBitmap(BitmapDescriptor *bitmap, ColorValue sample, ColorValue target,
                                              uint32_t flags) {
    const int32_t entry = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED | ENTRY_NEEDS_PIXELS);
    if (entry != RES_SUCCESS) return entry;
    // Must come before the comparison below, which shifts by 8 * (choice - 1) and needs a choice
    // of at least 1.
    if (!ValidFlags(flags)) return RES_INVALID_PARAMETER;
    // Nothing would change: compare the levels the data is worked in, so that a 16-bit
    // grey level given with bit 26 counts whole on 12- and 16-bit grey data.
    bool same;
    if (IsGrayScaleBitmap(bitmap) != 0) {
        const uint32_t bits = bitmap->bitsPerPixel == 12 || bitmap->bitsPerPixel == 16 ? 16 : 8;
        // Different colours can share a grey level and then count as equal: red 4 alone and blue 8
        // alone both give 1.
        same = ColourLevels(sample, bits).grey == ColourLevels(target, bits).grey;
    } else {
        const uint32_t choice = flags & kChoiceMask;
        const uint32_t diff = (sample ^ target) & 0xFFFFFF;
        // Only the chosen component's byte counts: 0x102030 against 0x502030 differs in blue
        // alone, so choice 2 finds nothing to do while choice 3 goes on.
        same = choice == 4 ? diff == 0 : ((diff >> (8 * (choice - 1))) & 0xFF) == 0;
    }
    if (same) return ReportProgressDone(bitmap);
    return SampleTargetImpl(bitmap, sample, target, flags);
}
