// Histograms of stored samples inside a bitmap's region.
#include "tone/tone.h"
#include "frame/row_kernels.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Row progress over the rows of a rectangle, with the arithmetic of the context's row
// progress; the stored-row builders have no context.
struct RowSteps {
    StatusCallback callback = nullptr;
    void *userData = nullptr;
    int32_t current = 0;
    // Between calls the accumulator stays below steps. It gathers the remainder row by row and
    // gives one extra unit each time it reaches steps.
    uint32_t accumulator = 0, quotient = 0, remainder = 0, steps = 0;
    int32_t last = 1;

    // Answers 1 to go on and passes any other callback answer through. From 0 to 100 over 30 rows
    // the quotient is 3 and the remainder 10, so the rows report 3, 6, 10 and so on up to 100.
    int32_t Start(int32_t start, int32_t end, uint32_t rows) {
        // Leaves before the divisions by the row count. The callback stays null as well, so a
        // later Step would do nothing.
        if (rows == 0) return 1;
        callback = GetStatusCallback(&userData);
        last = 1;
        if (!callback) return 1;
        steps = rows;
        quotient = static_cast<uint32_t>(end - start) / steps;
        remainder = static_cast<uint32_t>(end - start) % steps;
        current = start;
        accumulator = 0;
        last = callback(start, userData);
        return last;
    }
    int32_t Step() {
        if (!callback) return 1;
        current += static_cast<int32_t>(quotient);
        accumulator += remainder;
        // The remainder is smaller than steps, so one subtraction is enough to bring the
        // accumulator back into range.
        if (accumulator >= steps) {
            accumulator -= steps;
            ++current;
        } else if (quotient == 0) {
            // The value hasn't moved, so the callback isn't bothered. With 250 rows the
            // accumulator runs 100, 200, 300, and the first report, 1, comes at the third row.
            return 1;
        }
        last = callback(current, userData);
        return last;
    }
};

// Left edge of a stored row part: a byte boundary for sub-byte and 12-bit pixels.
int32_t AlignFirstColumn(int32_t left, int32_t bpp) {
    // Rounds down to the nearest pixel that begins on a byte: eight 3-bit pixels fill 3 bytes,
    // four 6-bit pixels 3 bytes, two 12-bit pixels 3 bytes. Column 13 becomes 8 at 1 bit and 12 at
    // 12 bits.
    switch (bpp) {
    case 1: case 3: case 5: case 7: return left & ~7;
    case 2: case 6: return left & ~3;
    case 4: case 12: return left & ~1;
    default: return left;
    }
}

// A high bit of -1 stands for the top bit of the pixel, which is 11 at 12 bits.
int32_t NormalizedHighBit(const BitmapDescriptor *bitmap) {
    return bitmap->highBit == -1 ? bitmap->bitsPerPixel - 1 : bitmap->highBit;
}

// Reads the stored rows of the region's bounds from the byte holding their first column
// and hands each row with its spans (relative to that column) to count. The bins are
// cleared once the buffers stand. Answers 1, RES_NO_MEMORY or the callback's stop value.
template <typename Count>
int32_t ScanStoredRows(BitmapDescriptor *bitmap, uint32_t *bins, size_t binCount, int32_t start,
                       int32_t end, Count count) {
    RECT bounds{};
    GetBitmapRegionBounds(bitmap, nullptr, &bounds);
    const int32_t bpp = bitmap->bitsPerPixel;
    const int32_t first = AlignFirstColumn(bounds.left, bpp);
    // Counted from the aligned column, not from the region's left edge, so the row part includes
    // the few pixels skipped by the alignment. A region that ends before it starts gives 0.
    const int64_t pixels = std::max<int64_t>(int64_t{bounds.right} - first, 0);
    // Rounded up to whole bytes in 64 bits: 13 pixels of 3 bits are 39 bits and need 5 bytes.
    const uint64_t rowBytes = (static_cast<uint64_t>(pixels) * static_cast<uint64_t>(bpp) + 7) / 8;
    // The length is cast to 32 bits for GetBitmapRowPart, so a longer row has to be refused here.
    if (rowBytes > UINT32_MAX) return RES_NO_MEMORY;
    uint32_t spanEntries = 0;
    GetBitmapRegionSize(bitmap, &spanEntries);

    auto spans = AllocKernelArray<int32_t>(spanEntries);
    // Two spare bytes let sub-byte pixels be read through a 16-bit window.
    auto row = AllocKernelArray<uint8_t>(static_cast<size_t>(rowBytes) + 2);
    if (!spans || !row) return RES_NO_MEMORY;
    // Gives the spare bytes a known value, as the 16-bit window reads past the last stored byte.
    std::memset(row.get(), 0, static_cast<size_t>(rowBytes) + 2);

    // No return may be added between here and EndBitmapAccess. A stop leaves the loop through its
    // condition, so that the state is handed back on that path too.
    const uint32_t state = BeginBitmapAccess(bitmap);
    std::fill(bins, bins + binCount, 0u);
    // Compared first, because a negative height cast to unsigned would become a huge number of
    // rows.
    const uint32_t rows = bounds.bottom > bounds.top
                              ? static_cast<uint32_t>(bounds.bottom - bounds.top) : 0u;
    RowSteps progress;
    int32_t answer = progress.Start(start, end, rows);
    for (int32_t y = bounds.top; answer == 1 && y < bounds.bottom; ++y) {
        // 8-bit rows are read where they are stored; other depths through the padded copy.
        uint8_t *stored = row.get();
        // At 8 bits a column number is also a byte offset, so the row can be read in place.
        // Anything outside the stored rows goes through the copy. The counter must not write to an
        // 8-bit row, since it may be the bitmap itself.
        if (bpp == 8 && first >= 0 && y >= 0 && y < bitmap->height && bitmap->data)
            stored = bitmap->data + static_cast<size_t>(y) * static_cast<size_t>(bitmap->bytesPerLine) +
                     static_cast<size_t>(first);
        else
            GetBitmapRowPart(bitmap, row.get(), y, first, static_cast<uint32_t>(rowBytes));
        uint32_t entries = 0;
        GetBitmapRegionRowSpans(bitmap, y, spans.get(), &entries);
        entries = std::min(entries, spanEntries);
        int32_t *s = spans.get();
        // Spans come as begin and end pairs, so an odd entry at the end is ignored.
        for (uint32_t k = 0; k + 1 < entries; k += 2) {
            // Shifts the span to the aligned column and keeps it inside the row part. With first 8
            // and 20 pixels, a span 13 to 40 becomes 5 to 20. The counters cast these values to
            // unsigned and index with them unchecked, so they rely on this.
            s[k] = std::clamp<int64_t>(int64_t{s[k]} - first, 0, pixels);
            s[k + 1] = std::clamp<int64_t>(int64_t{s[k + 1]} - first, 0, pixels);
        }
        count(stored, s, entries);
        answer = progress.Step();
    }
    EndBitmapAccess(bitmap, state);
    return answer;
}

// Sub-byte pixel p of a row, most significant bits first.
inline uint32_t PackedPixel(const uint8_t *row, uint32_t p, uint32_t bpp, uint32_t mask) {
    const uint32_t bit = p * bpp;
    // Pixels of 3, 5, 6 or 7 bits can straddle two bytes, so the next byte is read each time, even
    // for the last pixel of the row.
    const uint32_t window = (uint32_t{row[bit >> 3]} << 8) | row[(bit >> 3) + 1];
    // Pixel 3 at 3 bits starts at bit 9, which is bit 1 of byte 1. The shift is 16 - 3 - 1 = 12,
    // and the mask 7 keeps its three bits.
    return (window >> (16 - bpp - (bit & 7))) & mask;
}

// Two pixels share three bytes, low bits first. From the bytes 0x34, 0x12, 0xAB the even pixel is
// 0x234 and the odd one 0xAB1.
inline uint32_t Sample12(const uint8_t *row, uint32_t p) {
    const uint8_t *b = row + (p >> 1) * 3;
    return (p & 1) ? ((uint32_t{b[1]} | (uint32_t{b[2]} << 8)) >> 4)
                   : ((uint32_t{b[0]} | (uint32_t{b[1]} << 8)) & 0xFFF);
}

// Put together from single bytes, low byte first, so the row needs no 16-bit alignment.
inline uint32_t Sample16(const uint8_t *row, uint32_t p) {
    return uint32_t{row[2 * p]} | (uint32_t{row[2 * p + 1]} << 8);
}

// Counts 12- and 16-bit grey spans through a per-value bin table.
template <typename Bin>
void CountGraySpans(const uint8_t *row, const int32_t *spans, uint32_t entries, int32_t bpp,
                    uint32_t shift, uint32_t mask, uint32_t *bins, Bin bin) {
    // Shift and mask cut the significant bits out of each sample: with shift 4 and mask 0xFF,
    // 0x1234 counts as 0x23. The bin function must give a valid index for each value the mask lets
    // through.
    for (uint32_t k = 0; k + 1 < entries; k += 2) {
        const uint32_t a = static_cast<uint32_t>(spans[k]), b = static_cast<uint32_t>(spans[k + 1]);
        if (bpp == 12) {
            for (uint32_t p = a; p < b; ++p) ++bins[bin((Sample12(row, p) >> shift) & mask)];
        } else {
            for (uint32_t p = a; p < b; ++p) ++bins[bin((Sample16(row, p) >> shift) & mask)];
        }
    }
}

// Channels 1, 2 and 3 pick red, green and blue; another value, in practice 0, gives the
// brightness.
uint8_t EntryBin(const PaletteEntry &e, int32_t channel) {
    switch (channel) {
    case 1: return e.red;
    case 2: return e.green;
    case 3: return e.blue;
    default: return static_cast<uint8_t>(QuickLuminance8(e.red, e.green, e.blue));
    }
}

}  // namespace

// Fills 256 bins with brightness (channel 0), red, green or blue. The depth decides how a pixel
// finds its bin: through a table made beforehand for palettes and deep grey, or straight from its
// samples for colour. The caller must supply room for 256 entries.
int32_t BuildHistogram256(BitmapDescriptor *bitmap, uint32_t *histogram, int32_t channel,
                          int32_t start, int32_t end) {
    if (!bitmap || !(bitmap->flags & BITMAP_FLAG_ALLOCATED)) return RES_FAILURE;
    // The cast turns a negative channel into a large number, so one comparison refuses both ends.
    if (!histogram || static_cast<uint32_t>(channel) > 3) return RES_INVALID_PARAMETER;

    const int32_t bpp = bitmap->bitsPerPixel;
    const int32_t order = bitmap->colorOrder;
    const bool deepGray = order == BITMAP_ORDER_GRAY && (bpp == 12 || bpp == 16);

    // Deep grey: a bin for every value the significant bits can take.
    KernelBuffer<uint8_t> grayBin;
    uint32_t shift = 0, mask = 0;
    if (order == BITMAP_ORDER_GRAY) {
        const bool lut = IsGrayLUTInForce(bitmap);
        int32_t bits = 0;
        // Asked for each grey-order bitmap, including depths that use neither mask nor shift
        // later, so a bad bit range is refused there too. Without a lookup table in force the
        // request is for 8 bits, otherwise for the full depth.
        int32_t answer = GetBitRangeParams(bpp, lut ? bpp : 8, bitmap->lowBit,
                                           NormalizedHighBit(bitmap), &bits, &mask, &shift);
        if (answer != 1) return answer;
        if (deepGray) {
            // Limits the map to 65536 entries and makes sure that the loops up to and including
            // mask can end.
            if (mask > 0xFFFF) return RES_INVALID_PARAMETER;
            grayBin = AllocKernelArray<uint8_t>(size_t{mask} + 1);
            if (!grayBin) return RES_NO_MEMORY;
            uint8_t *map = grayBin.get();
            if (lut) {
                // Values past the table's end show as its last entry.
                const uint32_t last = bitmap->grayLUTEntries ? bitmap->grayLUTEntries - 1 : 0;
                // An empty table sends each value to bin 0. Otherwise the index is capped, so a
                // table shorter than the value range isn't read past its end.
                for (uint32_t v = 0; v <= mask; ++v)
                    map[v] = bitmap->grayLUTEntries
                                 ? EntryBin(bitmap->grayLUT[std::min(v, last)], channel) : 0;
            } else {
                // Fewer than 8 significant bits are stretched over the whole range: with mask 15,
                // value 7 goes to bin 119 and value 15 to bin 255.
                for (uint32_t v = 0; v <= mask; ++v)
                    map[v] = static_cast<uint8_t>(mask < 255 ? v * 255 / mask : v);
            }
        }
    }

    // Palette indices: a value map from the palette (indices past it count in bin 0).
    uint8_t valueMap[256] = {};
    if (bpp >= 1 && bpp <= 8) {
        const int32_t count = std::max(bitmap->paletteEntries, 0);
        auto entries = AllocKernelArray<PaletteEntry>(static_cast<size_t>(count));
        if (!entries) return RES_NO_MEMORY;
        // A short read is refused, since entries that were not filled in would send pixels to
        // arbitrary bins.
        if (GetBitmapColors(bitmap, 0, count, entries.get()) < count) return RES_FAILURE;
        // A descriptor may claim more than 256 entries, but the map has room for 256.
        for (int32_t i = 0; i < std::min(count, 256); ++i)
            valueMap[i] = EntryBin(entries.get()[i], channel);
    }

    // Positions in samples, not bytes: BGR has red at 2 and blue at 0, RGB the reverse. They are
    // scaled to bytes below once the sample size is known.
    const int32_t redPos = order == BITMAP_ORDER_BGR ? 2 : 0;
    const int32_t bluePos = order == BITMAP_ORDER_RGB ? 2 : 0;
    uint32_t *bins = histogram;
    // 8-bit rows count their bytes first and move the counts to their bins after.
    const CountBytesFn countBytes = PickKernel(kCountBytes);
    bool identity = true;
    // True when each index shows as its own value, as with a full grey ramp. The 8-bit counts can
    // then be added without the map.
    for (uint32_t v = 0; v < 256; ++v) identity = identity && valueMap[v] == v;

    return ScanStoredRows(bitmap, histogram, 256, start, end,
                          [&](uint8_t *row, const int32_t *spans, uint32_t entries) {
        for (uint32_t k = 0; k + 1 < entries; k += 2) {
            const uint32_t a = static_cast<uint32_t>(spans[k]);
            const uint32_t b = static_cast<uint32_t>(spans[k + 1]);
            // The difference is unsigned, so a reversed span would wrap round to a huge length.
            if (b <= a) continue;
            if (bpp == 8) {
                uint32_t counts[256] = {};
                countBytes(row + a, b - a, counts);
                if (identity) {
                    for (uint32_t v = 0; v < 256; ++v) bins[v] += counts[v];
                } else {
                    // Several indices can share a bin, so the counts are added and not assigned.
                    for (uint32_t v = 0; v < 256; ++v) bins[valueMap[v]] += counts[v];
                }
            } else if (bpp == 1) {
                // Whole bytes by their bit count; the partial bytes at the ends masked.
                const uint8_t *bitCount = GetBitCountTable();
                uint32_t ones = 0;
                for (uint32_t p = a; p < b;) {
                    const uint32_t byte = p >> 3, bit = p & 7;
                    const uint32_t take = std::min(8 - bit, b - p);
                    // Keeps the bits from bit to bit + take - 1, counted from the top. For pixels
                    // 3 to 12 the first byte takes 5 bits with mask 0x1F and the second takes 5
                    // with mask 0xF8.
                    const uint32_t m = ((0xFFu >> bit) & (0xFFu << (8 - bit - take))) & 0xFFu;
                    ones += bitCount[row[byte] & m];
                    p += take;
                }
                bins[valueMap[1]] += ones;
                // Zeros are what is left of the span: 10 pixels with 4 ones give 6. Both values
                // may map to the same bin, which then gets the full 10.
                bins[valueMap[0]] += (b - a) - ones;
            } else if (bpp < 8) {
                const uint32_t m = (1u << bpp) - 1;
                for (uint32_t p = a; p < b; ++p)
                    ++bins[valueMap[PackedPixel(row, p, static_cast<uint32_t>(bpp), m)]];
            }
        }
        if (bpp <= 8) return;
        if (deepGray) {
            const uint8_t *map = grayBin.get();
            CountGraySpans(row, spans, entries, bpp, shift, mask, bins,
                           [map](uint32_t v) { return map[v]; });
            return;
        }
        if (bpp == 16) {
            // 5-5-5: the field at bits 10-14 is red for colour order 1, blue otherwise.
            const bool hiRed = order == BITMAP_ORDER_BGR;
            for (uint32_t k = 0; k + 1 < entries; k += 2) {
                for (uint32_t p = static_cast<uint32_t>(spans[k]); p < static_cast<uint32_t>(spans[k + 1]); ++p) {
                    const uint32_t w = Sample16(row, p);
                    const uint32_t hi = (w >> 10) & 31, mid = (w >> 5) & 31, lo = w & 31;
                    const uint32_t r5 = hiRed ? hi : lo, b5 = hiRed ? lo : hi;
                    // Repeats the top bits at the bottom to widen 5 bits to 8, so that 31 becomes
                    // 255 and not 248; 16 becomes 132.
                    const uint32_t red = (r5 << 3) | (r5 >> 2), green = (mid << 3) | (mid >> 2),
                                   blue = (b5 << 3) | (b5 >> 2);
                    const uint32_t v = channel == 1 ? red : channel == 2 ? green
                                     : channel == 3 ? blue : QuickLuminance8(red, green, blue);
                    ++bins[v];
                }
            }
            return;
        }
        if (bpp != 24 && bpp != 32 && bpp != 48 && bpp != 64) return;
        const uint32_t bytes = static_cast<uint32_t>(bpp / 8);
        const uint32_t step = bpp >= 48 ? 2 : 1;   // samples of deep pixels by their high byte
        // Samples of two bytes are stored low byte first, so the high byte is the second one.
        const uint32_t high = bpp >= 48 ? 1 : 0;
        for (uint32_t k = 0; k + 1 < entries; k += 2) {
            const uint32_t a = static_cast<uint32_t>(spans[k]);
            const uint32_t b = static_cast<uint32_t>(spans[k + 1]);
            if (b <= a) continue;
            uint8_t *p = row + static_cast<size_t>(a) * bytes;
            const uint8_t *stop = row + static_cast<size_t>(b) * bytes;
            if (channel == 0) {
                int32_t r = redPos, bl = bluePos;
                // Pixels in this order are first brought to blue, green, red, because the
                // brightness needs all three samples in known places.
                if (order == BITMAP_ORDER_ALT && (bpp == 24 || bpp == 48)) {
                    // Rewrites the pixels where they lie. That is possible because 24- and 48-bit
                    // rows come from ScanStoredRows as a private copy, not as the bitmap's own
                    // memory.
                    ConvertPixelBuffer(p, static_cast<int32_t>(b - a), bpp, bpp, BITMAP_ORDER_ALT,
                                       BITMAP_ORDER_BGR, nullptr, nullptr);
                    r = 2;
                    bl = 0;
                }
                // Byte offsets within a pixel. In 48-bit BGR, step is 2 and high is 1, so red is
                // at 5, green at 3 and blue at 1.
                const uint32_t ro = static_cast<uint32_t>(r) * step + high;
                const uint32_t go = step + high;
                const uint32_t bo = static_cast<uint32_t>(bl) * step + high;
                for (; p < stop; p += bytes) ++bins[QuickLuminance8(p[ro], p[go], p[bo])];
            } else {
                const int32_t pos = channel == 1 ? redPos : channel == 2 ? 1 : bluePos;
                const uint32_t o = static_cast<uint32_t>(pos) * step + high;
                for (; p < stop; p += bytes) ++bins[p[o]];
            }
        }
    });
}

// Counts stored 12- or 16-bit grey values as they are, without the lookup table, one bin for each
// value. Callers who want displayed values have to fold the result afterwards.
int32_t BuildHistogram16Gray(BitmapDescriptor *bitmap, uint32_t *histogram, uint32_t count,
                             int32_t start, int32_t end, bool fullDepth) {
    if (!bitmap || !(bitmap->flags & BITMAP_FLAG_ALLOCATED)) return RES_FAILURE;
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    if (!histogram || bitmap->colorOrder != BITMAP_ORDER_GRAY) return RES_INVALID_PARAMETER;
    const int32_t bpp = bitmap->bitsPerPixel;
    if (bpp != 12 && bpp != 16) return RES_INVALID_PARAMETER;

    int32_t bits = 0;
    uint32_t mask = 0, shift = 0;
    // Asks for the full depth, so the significant bits aren't reduced to 8 as they can be in
    // BuildHistogram256.
    int32_t answer = GetBitRangeParams(bpp, bpp, bitmap->lowBit, NormalizedHighBit(bitmap), &bits,
                                       &mask, &shift);
    if (answer != 1) return answer;
    // Counts the whole stored sample and ignores the low and high bit, so the histogram needs 4096
    // or 65536 entries whatever the significant range is.
    if (fullDepth) {
        shift = 0;
        mask = bpp == 12 ? 4095 : 65535;
        if (count <= mask) return RES_INVALID_PARAMETER;
    }
    // The range of bits is tested before the shift, as shifting by a negative or too large amount
    // is undefined. Ten significant bits need 1024 entries.
    if (bits < 0 || bits > 16 || count < (1u << bits)) return RES_INVALID_PARAMETER;
    // Every value the mask lets through must have its bin.
    if (count <= mask) return RES_INVALID_PARAMETER;

    return ScanStoredRows(bitmap, histogram, count, start, end,
                          [&](uint8_t *row, const int32_t *spans, uint32_t entries) {
        CountGraySpans(row, spans, entries, bpp, shift, mask, histogram,
                       [](uint32_t v) { return v; });
    });
}

// Reads through row access, which delivers 16-bit samples, and counts at full precision: 4096 bins
// for 12-bit pixels, 65536 for the others. Grey rows have one channel and ignore the channel
// argument.
int32_t BuildHistogram48(BitmapDescriptor *bitmap, uint32_t *histogram, int32_t channel,
                         uint32_t count, int32_t start, int32_t end) {
    if (!bitmap || !(bitmap->flags & BITMAP_FLAG_ALLOCATED)) return RES_FAILURE;
    if (!histogram) return RES_INVALID_PARAMETER;
    const int32_t bpp = bitmap->bitsPerPixel;
    if (bitmap->colorOrder != BITMAP_ORDER_GRAY && bpp != 48 && bpp != 64)
        return RES_INVALID_PARAMETER;
    if (count < (bpp == 12 ? 4096u : 65536u)) return RES_INVALID_PARAMETER;
    if (static_cast<uint32_t>(channel) > 3) return RES_INVALID_PARAMETER;

    // Cleared after the argument checks but before the row access is opened, so a later failure
    // leaves zeros or partial counts.
    std::fill(histogram, histogram + count, 0u);
    RowAccessContext *raw = nullptr;
    int32_t answer = OpenRowAccess(bitmap, &raw, ROW_ACCESS_WHOLE);
    // Takes ownership before the answer is tested, so the failure return is covered as well.
    RowAccessPtr context(raw);
    if (answer != 1) return answer;
    KernelBuffer<uint16_t> row(static_cast<uint16_t *>(AllocRowBuffer(context.get())));
    KernelBuffer<int32_t> spans(AllocRowSpanBuffer(context.get()));
    if (!row || !spans) return RES_NO_MEMORY;

    RECT bounds{};
    GetBitmapRegionBounds(bitmap, nullptr, &bounds);
    answer = InitRegionRowProgress(context.get(), start, end, bitmap);
    if (answer != 1) return answer;

    const uint32_t channels = GetRowWorkChannels(context.get());
    const bool twelve = bpp == 12;
    for (int32_t y = bounds.top; y < bounds.bottom; ++y) {
        // The region's spans of the row are the columns inside it (mode 2 starts at 0).
        uint32_t entries = 0;
        ReadRow(context.get(), row.get(), y, spans.get(), &entries);
        const uint16_t *r = row.get();
        const int32_t *s = spans.get();
        for (uint32_t k = 0; k + 1 < entries; k += 2) {
            const int32_t a = std::max(s[k], bounds.left), b = std::min(s[k + 1], bounds.right);
            if (channels == 1) {
                // A 12-bit sample sits in the upper bits of the 16-bit work value. Shifting by 4
                // brings it back to 0 to 4095, which fits the smaller histogram.
                for (int32_t x = a; x < b; ++x) ++histogram[twelve ? r[x] >> 4 : r[x]];
            } else if (channel != 0) {
                // Work rows lie in blue, green, red order, so channels 1, 2 and 3 are found at 2,
                // 1 and 0.
                const uint32_t o = static_cast<uint32_t>(3 - channel);
                for (int32_t x = a; x < b; ++x) ++histogram[r[3 * x + o]];
            } else {
                for (int32_t x = a; x < b; ++x) {
                    const uint16_t *p = r + 3 * x;
                    // Brightness as 2/8 red, 5/8 green and 1/8 blue, with 4 added to round. Red
                    // 1000, green 2000, blue 500 gives 12504 / 8 = 1563. Three samples of 65535
                    // give 65535, so the index stays inside the histogram.
                    ++histogram[(2u * p[2] + 5u * p[1] + p[0] + 4u) / 8u];
                }
            }
        }
        answer = StepRowProgress(context.get());
        if (answer != 1) return answer;
    }
    return 1;
}

// Turns counts by stored value into counts by displayed value, in the caller's own array. Without
// a lookup table in force the histogram stays as it is and outCount repeats count.
int32_t FoldHistogramThroughPalette(const BitmapDescriptor *bitmap, uint32_t *histogram,
                                    uint32_t count, uint32_t *outCount, int32_t channel) {
    if (!bitmap || !(bitmap->flags & BITMAP_FLAG_ALLOCATED)) return RES_FAILURE;
    if (!histogram || !outCount) return RES_INVALID_PARAMETER;
    if (!IsGrayLUTInForce(bitmap)) {
        *outCount = count;
        return 1;
    }
    // The 256 displayed values are written back into the caller's histogram.
    if (count < 256) return RES_INVALID_PARAMETER;
    *outCount = 256;
    // The sums are built aside, since the array being read is also the one to be written.
    uint32_t work[256] = {};
    if (static_cast<uint32_t>(channel) <= 3) {
        // Stops at the shorter of histogram and table. Counts of values past the table's end are
        // not carried over.
        const uint32_t n = std::min(count, bitmap->grayLUTEntries);
        for (uint32_t i = 0; i < n; ++i) work[EntryBin(bitmap->grayLUT[i], channel)] += histogram[i];
    }
    // Clears the full length, so the bins from 256 on don't keep counts by stored value.
    std::fill(histogram, histogram + count, 0u);
    std::copy(work, work + 256, histogram);
    return 1;
}

// Chooses the builder by depth and colour order. The lowest four bits of flags hold the channel
// and the next four the depth request; higher bits are ignored.
int32_t GetBitmapHistogramImpl(BitmapDescriptor *bitmap, uint32_t *histogram, uint32_t count,
                               uint32_t flags, int32_t start, int32_t end) {
    const uint32_t depthBits = flags & 0xF0u;
    const int32_t channel = static_cast<int32_t>(flags & 0xFu);
    if ((depthBits != 0 && depthBits != HISTOGRAM_FULL_DEPTH) || channel > 3)
        return RES_INVALID_PARAMETER;
    if (!bitmap) return RES_FAILURE;
    const int32_t bpp = bitmap->bitsPerPixel;
    const int32_t order = bitmap->colorOrder;

    if ((bpp >= 1 && bpp <= 8) || bpp == 24 || bpp == 32 || (bpp == 16 && order != BITMAP_ORDER_GRAY)) {
        // These paths always fill 256 bins; the builder's own checks come first.
        if (histogram && count < 256 && (bitmap->flags & BITMAP_FLAG_ALLOCATED))
            return RES_INVALID_PARAMETER;
        return BuildHistogram256(bitmap, histogram, channel, start, end);
    }
    if (bpp == 12 || bpp == 16) {
        const bool full = depthBits == HISTOGRAM_FULL_DEPTH;
        // The stored counts go straight to the caller when no table is in force, and also when the
        // histogram has one bin for each table entry. Otherwise they are folded below.
        if (!IsGrayLUTInForce(bitmap) || bitmap->grayLUTEntries == count)
            return BuildHistogram16Gray(bitmap, histogram, count, start, end, full);
        // Stored values are counted aside and folded into the displayed values, so that
        // the caller's histogram needs only its own count of entries.
        if (histogram && count < 256 && (bitmap->flags & BITMAP_FLAG_ALLOCATED))
            return RES_INVALID_PARAMETER;
        const uint32_t bins = bitmap->grayLUTEntries;
        auto stored = AllocKernelArray<uint32_t>(bins);
        if (!stored) return RES_NO_MEMORY;
        // A null histogram is passed on as null, so that the builder refuses it before the lines
        // below would write through it.
        int32_t answer = BuildHistogram16Gray(bitmap, histogram ? stored.get() : nullptr, bins,
                                              start, end, full);
        if (answer != 1) return answer;
        std::fill(histogram, histogram + count, 0u);
        // The entry's red value serves as the displayed grey and lies below the 256 bins required
        // above. Entries with the same red add up in one bin.
        for (uint32_t i = 0; i < bins; ++i) histogram[bitmap->grayLUT[i].red] += stored.get()[i];
        return 1;
    }
    if (bpp == 48 || bpp == 64) return BuildHistogram48(bitmap, histogram, channel, count, start, end);
    return RES_NEEDS_COLOR;
}

// Answers RES_NULL_POINTER for a missing bitmap, where the function it calls would answer
// RES_FAILURE. The bit range is normalized before any builder reads it, and progress runs from 0
// to 100.
PX_EXPORT int32_t PXAPI PX_GetBitmapHistogram(BitmapDescriptor *bitmap, uint32_t *histogram,
                                              uint32_t count, uint32_t flags) {
    if (!bitmap) return RES_NULL_POINTER;
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    NormalizeBitRange(bitmap);
    return GetBitmapHistogramImpl(bitmap, histogram, count, flags, 0, 100);
}
