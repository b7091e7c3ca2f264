// Application of intensity lookup tables to palettes, grey lookup tables and rows.
#include "tone/tone.h"
#include "frame/row_kernels.h"

#include <algorithm>
#include <memory>

namespace {

// The unsigned cast turns a negative channel into a huge value, so one comparison rejects both
// ends of the range.
bool ValidChannel(int32_t channel) { return static_cast<uint32_t>(channel) <= 3; }

// Maps palette-like entries in place; channel 0 maps all three bytes.
void MapEntries(PaletteEntry *entries, int32_t count, const uint32_t *table, int32_t channel) {
    const bool red = channel == 0 || channel == 1;
    const bool green = channel == 0 || channel == 2;
    const bool blue = channel == 0 || channel == 3;
    // Each sample indexes the table by its old byte, so the table must hold 256 entries; results
    // are cut to their low byte.
    for (int32_t i = 0; i < count; ++i) {
        PaletteEntry &e = entries[i];
        if (red) e.red = static_cast<uint8_t>(table[e.red]);
        if (green) e.green = static_cast<uint8_t>(table[e.green]);
        if (blue) e.blue = static_cast<uint8_t>(table[e.blue]);
    }
}

// Palette and grey-table paths: report start, map, report end (only when it differs).
int32_t ApplyToEntries(PaletteEntry *entries, int32_t count, const uint32_t *table,
                       int32_t channel, int32_t start, int32_t end,
                       BitmapDescriptor *writeBack) {
    // A start answer other than 1 returns before any entry changes. A refusal at the end is passed
    // on too, but by then the entries are already mapped.
    void *userData = nullptr;
    StatusCallback callback = GetStatusCallback(&userData);
    if (callback) {
        int32_t answer = callback(start, userData);
        if (answer != 1) return answer;
    }
    MapEntries(entries, count, table, channel);
    // Null for the grey table, whose entries are the bitmap's own array and were changed in place;
    // palette entries are a temporary copy and must be put back.
    if (writeBack) PutBitmapColors(writeBack, 0, count, entries);
    if (callback && end != start) return callback(end, userData);
    return 1;
}

}  // namespace

bool IsGrayLUTInForce(const BitmapDescriptor *bitmap) {
    return bitmap->grayLUT != nullptr && (bitmap->flags & BITMAP_FLAG_LUT_PALETTE) != 0;
}

uint32_t GetBitmapLUTLength(const BitmapDescriptor *bitmap) {
    const int32_t bpp = bitmap->bitsPerPixel;
    // The order of the tests matters: deep colour is settled first, then palette depths and
    // colour, and only grey data without a table in force reaches the shift, where 12 bits give
    // 4096.
    if (bpp >= 48) return 65536;
    // Palette depths map their palette (or 8-bit rows) through 256 entries whatever the
    // colour order says: their samples are indices, not grey levels of bpp bits.
    if (bpp <= 8 || bitmap->colorOrder != BITMAP_ORDER_GRAY) return 256;
    if (IsGrayLUTInForce(bitmap)) return 256;
    if (bpp < 1 || bpp > 16) return 256;
    return 1u << bpp;
}

// The length alone picks the path. ApplyLUT8 does not receive n, so even a shorter count must come
// with a table of 256 readable entries.
int32_t ApplyLUTDispatch(BitmapDescriptor *bitmap, const uint32_t *table, uint32_t n,
                         int32_t channel, int32_t start, int32_t end) {
    if (n > 256) return ApplyLUT16(bitmap, table, n, channel, start, end);
    return ApplyLUT8(bitmap, table, channel, start, end);
}

// Takes the cheapest route that gives the right pixels: without a region, changing the palette or
// the grey table recolours the whole bitmap and leaves the pixel data alone. Otherwise the rows
// themselves are mapped.
int32_t ApplyLUT8(BitmapDescriptor *bitmap, const uint32_t *table, int32_t channel,
                  int32_t start, int32_t end) {
    if (!bitmap || !(bitmap->flags & BITMAP_FLAG_ALLOCATED)) return RES_FAILURE;
    if (!ValidChannel(channel)) return RES_INVALID_PARAMETER;
    if (!table) return RES_INVALID_PARAMETER;

    if (bitmap->bitsPerPixel <= 8 && bitmap->regionData == nullptr) {
        const int32_t count = std::max(bitmap->paletteEntries, 0);
        auto entries = AllocKernelArray<PaletteEntry>(static_cast<size_t>(count));
        if (!entries) return RES_NO_MEMORY;
        // Fewer colours than requested counts as failure, since the rest of the array would be
        // mapped and written back without having been read.
        if (GetBitmapColors(bitmap, 0, count, entries.get()) < count) return RES_FAILURE;
        return ApplyToEntries(entries.get(), count, table, channel, start, end, bitmap);
    }

    if (bitmap->colorOrder == BITMAP_ORDER_GRAY && IsGrayLUTInForce(bitmap)) {
        if (bitmap->regionData == nullptr) {
            const int32_t count = static_cast<int32_t>(
                std::min<uint32_t>(bitmap->grayLUTEntries, INT32_MAX));
            return ApplyToEntries(bitmap->grayLUT, count, table, channel, start, end, nullptr);
        }
        // The grey table is shared by all pixels, so changing it would also alter those outside
        // the region. The bitmap is converted first, and then only its rows are mapped.
        int32_t answer = ConvertToGrayBitmap(bitmap, bitmap->bitsPerPixel);
        if (answer != 1) return answer;
    }
    return ApplyLUTRows8(bitmap, table, channel, start, end);
}

int32_t ApplyLUTRows8(BitmapDescriptor *bitmap, const uint32_t *table, int32_t channel,
                      int32_t start, int32_t end) {
    if (!table || !ValidChannel(channel)) return RES_INVALID_PARAMETER;
    RowAccessContext *raw = nullptr;
    int32_t answer = OpenRowAccess(bitmap, &raw, channel != 0 ? 0x21u : 0x20u);
    // An empty area is not an error: it falls through so that the context is owned and closed, and
    // completion is still reported below.
    if (answer != 1 && answer != RES_AREA_EMPTY) return answer;
    RowAccessPtr context(raw);

    if (answer == RES_AREA_EMPTY) {
        answer = ReportProgressDone(bitmap);
        context.reset();
        if (answer == 1) MarkBitmapModified(bitmap);
        return answer;
    }

    KernelBuffer<uint8_t> row(static_cast<uint8_t *>(AllocRowBuffer(context.get())));
    KernelBuffer<int32_t> spans(AllocRowSpanBuffer(context.get()));
    if (!row || !spans) return RES_NO_MEMORY;

    answer = InitRowProgress(context.get(), start, end, bitmap);
    if (answer != 1) return answer;

    const uint32_t format = context->workFormat;
    const uint32_t channels = GetRowWorkChannels(context.get());
    const RECT rect = context->rect;
    // The row loops read 256 entries (8-bit samples, or the high byte of 16-bit grey),
    // narrowed once to the width they store.
    uint8_t bytes[256];
    uint16_t words[256];
    bool inverts = true;
    for (int32_t i = 0; i < 256; ++i) {
        bytes[i] = static_cast<uint8_t>(table[i]);
        // Multiplying by 257 repeats the byte in both halves, so 128 becomes 32896 and 255 becomes
        // 65535, reaching the full 16-bit range. Rows mapped this way hold at most 256 distinct
        // levels.
        words[i] = static_cast<uint16_t>((table[i] & 0xFFFFu) * 257u);
        // Stays true only if every entry is 255 - i, in which case the inversion kernel replaces
        // the table lookup.
        inverts = inverts && bytes[i] == 255 - i;
    }
    const InvertBytesFn invert = PickKernel(kInvertBytes);
    const MapBytesFn map = PickKernel(kMapBytes);
    const int32_t pixels = context->pixelCount;
    for (int32_t y = rect.top; y < rect.bottom && answer == 1; ++y) {
        uint32_t spanCount = 0;
        // Use the returned pointer, not the row buffer, for mapping and writing: a direct read may
        // point elsewhere.
        uint8_t *pixelRow = static_cast<uint8_t *>(ReadRowDirect(context.get(), row.get(), y, spans.get(), &spanCount));
        const int32_t *s = spans.get();
        // Spans come in pairs, first column and the column after the last. They are clipped to the
        // row, and pairs left empty are skipped.
        for (uint32_t k = 0; k + 1 < spanCount; k += 2) {
            const int32_t first = std::max(s[k], 0), after = std::min(s[k + 1], pixels);
            if (after <= first) continue;
            if (channel == 0 && format == ROW_FORMAT_GRAY16) {
                uint16_t *p = reinterpret_cast<uint16_t *>(pixelRow);
                for (int32_t x = first; x < after; ++x) p[x] = words[p[x] >> 8];
            } else if (channel == 0) {
                uint8_t *p = pixelRow + static_cast<size_t>(first) * channels;
                const size_t n = static_cast<size_t>(after - first) * channels;
                if (inverts)
                    invert(p, n);
                else
                    map(p, n, bytes);
            } else {
                // Mode 0x21 always gives three 8-bit channels: red 2, green 1, blue 0.
                const size_t offset = static_cast<size_t>(3 - channel);
                uint8_t *p = pixelRow + static_cast<size_t>(first) * 3 + offset;
                uint8_t *stop = pixelRow + static_cast<size_t>(after) * 3;
                for (; p < stop; p += 3) *p = bytes[*p];
            }
        }
        answer = WriteRowDirect(context.get(), pixelRow, y, spans.get(), spanCount, 1);
    }
    context.reset();
    if (answer == 1) MarkBitmapModified(bitmap);
    return answer;
}

// Needs one table entry for every value a sample can index, which the length check ensures before
// any row is opened. Palette bitmaps and colour below 48 bits are refused.
int32_t ApplyLUT16(BitmapDescriptor *bitmap, const uint32_t *table, uint32_t n, int32_t channel,
                   int32_t start, int32_t end) {
    if (!bitmap) return RES_FAILURE;
    if (!table || !ValidChannel(channel)) return RES_INVALID_PARAMETER;
    // Only 12- and 16-bit pixels of colour order 2 are grey samples; palette indices and
    // colour pixels are not, whatever their colour order says.
    const bool gray = bitmap->colorOrder == BITMAP_ORDER_GRAY &&
                      (bitmap->bitsPerPixel == 12 || bitmap->bitsPerPixel == 16);
    if (!gray && bitmap->bitsPerPixel < 48) return RES_INVALID_PARAMETER;
    // Grey pixels have a single sample, so a request for one colour is treated as a request for
    // all.
    if (gray) channel = 0;
    const bool twelve = bitmap->bitsPerPixel == 12;
    // The row loop indexes by every 16-bit working sample (by sample >> 4 for 12-bit data).
    if (n < (twelve ? 4096u : 65536u)) return RES_INVALID_PARAMETER;

    RowAccessContext *raw = nullptr;
    int32_t answer = OpenRowAccess(bitmap, &raw, ROW_ACCESS_WHOLE);
    RowAccessPtr context(raw);
    if (answer != 1) return answer;

    KernelBuffer<uint16_t> row(static_cast<uint16_t *>(AllocRowBuffer(context.get())));
    if (!row) return RES_NO_MEMORY;

    const uint32_t channels = GetRowWorkChannels(context.get());
    const uint32_t stride = channel == 0 ? 1 : channels;
    // Samples lie in blue, green, red order: channel 1 starts at 2, channel 2 at 1 and channel 3
    // at 0. For red in three-channel rows the loop visits samples 2, 5, 8 and so on.
    const uint32_t offset = channel == 0 ? 0 : static_cast<uint32_t>((3 - channel) % 3);

    answer = InitRowProgress(context.get(), start, end, bitmap);
    if (answer != 1) return answer;

    const size_t samples = static_cast<size_t>(context->pixelCount) * channels;
    const bool whole = !BitmapHasRegion(bitmap);
    for (int32_t y = 0; y < bitmap->height; ++y) {
        uint32_t unused = 0;
        // The table goes over whole rows: without a region they may be the stored rows.
        uint16_t *p = row.get();
        if (whole)
            p = static_cast<uint16_t *>(ReadRowDirect(context.get(), p, y, nullptr, &unused));
        else
            ReadRow(context.get(), p, y, nullptr, &unused);
        if (twelve) {
            // 12-bit samples sit in the upper bits of the 16-bit word: 0xABC0 looks up entry
            // 0xABC, and a result of 1000 is stored as 16000.
            for (size_t i = offset; i < samples; i += stride)
                p[i] = static_cast<uint16_t>((table[p[i] >> 4] & 0xFFFFu) << 4);
        } else {
            for (size_t i = offset; i < samples; i += stride)
                p[i] = static_cast<uint16_t>(table[p[i]]);
        }
        answer = whole ? WriteRowDirect(context.get(), p, y, nullptr, 0, 1) : WriteRow(context.get(), p, y, nullptr, 0);
        if (answer != 1) return answer;
    }
    MarkBitmapModified(bitmap);
    return 1;
}

// Re-bases a table from unsigned levels to signed bit patterns, shifting indices and values alike,
// so an identity table stays an identity. With n = 256, an entry of 200 moves from index 128 to
// index 0 and becomes (200 + 128) mod 256 = 72.
void RotateLUTForSignedData(uint32_t *table, uint32_t n) {
    if (!table || n == 0) return;
    const uint32_t h = n / 2;
    // new[j] = old[(j + h) mod n], then each value moved down by h modulo n.
    std::rotate(table, table + h, table + n);
    // Adding n - h is subtracting h modulo n without going below zero, for odd n as well. The
    // 64-bit type keeps the sum from wrapping when n is large.
    const uint64_t shift = n - h;
    for (uint32_t j = 0; j < n; ++j)
        table[j] = static_cast<uint32_t>((table[j] % n + shift) % n);
}
