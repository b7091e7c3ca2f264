// Channel mix: each output channel a weighted sum of the three input channels plus a
// constant, all in hundredths.
#include "frame/frame.h"

#include <cstdint>
#include <initializer_list>
#include <memory>

namespace {

using Block = KernelBuffer<void>;

// q(x): hundredths to units, rounded by adding half and truncating toward zero.
inline int32_t Hundredths(int32_t x) { return (x + 50) / 100; }

inline int32_t Clamp(int32_t v, int32_t maximum) { return v < 0 ? 0 : (v > maximum ? maximum : v); }

// What one call holds; FreeChannelMixBuffers lets go of all of it.
struct ChannelMixBuffers {
    // Stays null until OpenRowAccess succeeds; the release code tests it before closing.
    RowAccessContext *context = nullptr;
    void *row = nullptr;
    // Slot 3 * output + input, so slot 5 is the blue input's share of the green output. The 8-bit
    // rows read these tables; the 16-bit rows compute directly from the factors.
    int32_t *tables[9] = {};  // by output channel red, green, blue: tables of R, G, B inputs
};

// Can run twice for one call, once explicitly and once more through BuffersGuard. Clearing each
// pointer after its release keeps the second run from releasing the same memory or context again.
void FreeChannelMixBuffers(ChannelMixBuffers &buffers) {
    for (int32_t *&table : buffers.tables) {
        FreeMemory(table);
        table = nullptr;
    }
    if (buffers.context) CloseRowAccess(buffers.context);
    buffers.context = nullptr;
    FreeMemory(buffers.row);
    buffers.row = nullptr;
}

// Covers the early returns of PX_ChannelMix. It must be declared after the buffers it refers to,
// so that it is destroyed before them.
struct BuffersGuard {
    ChannelMixBuffers &buffers;
    ~BuffersGuard() { FreeChannelMixBuffers(buffers); }
};

// The sum is still in hundredths; callers round and clamp it. The constant is scaled by the full
// sample value, so 100 adds a whole white. With red 50, constant 10 and a red sample of 200 at
// full 255: 10000 + 2550 = 12550, which rounds to 126.
inline int32_t MixOne(const ChannelMixFactors &f, int32_t red, int32_t green, int32_t blue,
                      int32_t full) {
    return f.red * red + f.green * green + f.blue * blue + f.constant * full;
}

// Rounds the whole sum once, while ChannelMixRow8 rounds term by term, so the two can differ
// slightly. Three weights of 33 on a grey of 5 give 495, hence 5 here, but 2 + 2 + 2 = 6 in a row.
int32_t ChannelMixPalette(BitmapDescriptor *bitmap, const ChannelMixFactors *red,
                          const ChannelMixFactors *green, const ChannelMixFactors *blue) {
    if (bitmap->palette == nullptr) return RES_INVALID_PARAMETER;
    const int32_t count = bitmap->paletteEntries < 0 ? 0 : bitmap->paletteEntries;
    Block buffer(AllocMemory(4u * static_cast<size_t>(count)));
    if (!buffer) return RES_NO_MEMORY;
    auto *entries = static_cast<PaletteEntry *>(buffer.get());
    // Fewer entries than asked for may come back; the edit and the write-back both stop at this
    // number.
    const int32_t copied = GetBitmapColors(bitmap, 0, count, entries);
    if (copied == 0) return 0;
    for (int32_t i = 0; i < copied; ++i) {
        PaletteEntry &e = entries[i];
        // The inputs are copied first because the entry is overwritten one channel at a time, and
        // green and blue still need the old red.
        const int32_t r = e.red, g = e.green, b = e.blue;
        e.red = static_cast<uint8_t>(Clamp((MixOne(*red, r, g, b, 255) + 50) / 100, 255));
        e.green = static_cast<uint8_t>(Clamp((MixOne(*green, r, g, b, 255) + 50) / 100, 255));
        e.blue = static_cast<uint8_t>(Clamp((MixOne(*blue, r, g, b, 255) + 50) / 100, 255));
    }
    if (PutBitmapColors(bitmap, 0, copied, entries) == 0) return 0;
    return RES_SUCCESS;
}

// Every term is rounded by itself through the tables: three reads and two additions per
// output channel.
void ChannelMixRow8(uint8_t *row, int32_t left, int32_t right, uint32_t step,
                    int32_t *const *tables) {
    // First letter the output channel, second the input: rg is what the green input adds to red.
    const int32_t *rr = tables[0], *rg = tables[1], *rb = tables[2];
    const int32_t *gr = tables[3], *gg = tables[4], *gb = tables[5];
    const int32_t *br = tables[6], *bg = tables[7], *bb = tables[8];
    // left, right and step count samples per pixel, not bytes. The product is widened to 64 bits
    // before it is formed. With a step of 4 the fourth sample is left as it was.
    uint8_t *p = row + static_cast<int64_t>(left) * step;
    uint8_t *const end = row + static_cast<int64_t>(right) * step;
    for (; p < end; p += step) {
        // All three samples are read before the first is written, since each output depends on all
        // three.
        const uint8_t b = p[0], g = p[1], r = p[2];
        p[0] = static_cast<uint8_t>(Clamp(br[r] + bg[g] + bb[b], 255));
        p[1] = static_cast<uint8_t>(Clamp(gr[r] + gg[g] + gb[b], 255));
        p[2] = static_cast<uint8_t>(Clamp(rr[r] + rg[g] + rb[b], 255));
    }
}

// The sum stays within 32 bits: 4 x 1000 x 65535.
void ChannelMixRow16(uint16_t *row, int32_t left, int32_t right, uint32_t step,
                     const ChannelMixFactors *const *factors) {
    // Tables would need 65536 entries per input here, so each sum is computed directly and, unlike
    // in the 8-bit rows, rounded once.
    const ChannelMixFactors &fr = *factors[0], &fg = *factors[1], &fb = *factors[2];
    uint16_t *p = row + static_cast<int64_t>(left) * step;
    uint16_t *const end = row + static_cast<int64_t>(right) * step;
    for (; p < end; p += step) {
        const int32_t b = p[0], g = p[1], r = p[2];
        p[0] = static_cast<uint16_t>(Clamp(Hundredths(MixOne(fb, r, g, b, 65535)), 65535));
        p[1] = static_cast<uint16_t>(Clamp(Hundredths(MixOne(fg, r, g, b, 65535)), 65535));
        p[2] = static_cast<uint16_t>(Clamp(Hundredths(MixOne(fr, r, g, b, 65535)), 65535));
    }
}

// Turns the factors into per-input tables for ChannelMixRow8. Entries are signed and may exceed
// 255; clamping waits until the three shares are added, so a negative share can offset a large
// one.
void FillChannelMixTables(int32_t *const *tables, const ChannelMixFactors *const *factors) {
    for (int32_t channel = 0; channel < 3; ++channel) {
        const ChannelMixFactors &f = *factors[channel];
        int32_t *tr = tables[3 * channel], *tg = tables[3 * channel + 1], *tb = tables[3 * channel + 2];
        // Added to the blue table below, which saves the row loop a fourth addition. A constant of
        // 10 becomes (2550 + 50) / 100 = 26, one of -10 becomes -2500 / 100 = -25.
        const int32_t constant = Hundredths(f.constant * 255);
        for (int32_t v = 0; v < 256; ++v) {
            tr[v] = Hundredths(f.red * v);
            tg[v] = Hundredths(f.green * v);
            tb[v] = Hundredths(f.blue * v) + constant;
        }
    }
}

// The limit of ten times in either direction is what keeps the 32-bit sums in MixOne from
// overflowing.
bool FactorsInRange(const ChannelMixFactors &f) {
    for (int32_t v : {f.red, f.green, f.blue, f.constant})
        if (v < -1000 || v > 1000) return false;
    return true;
}

}  // namespace

// Palette bitmaps have their colour entries mixed and their rows left alone; others are mixed row
// by row within the region bounds or the whole bitmap. A grey bitmap is refused before the factor
// pointers are looked at.
PX_EXPORT int32_t PXAPI PX_ChannelMix(BitmapDescriptor *bitmap, const ChannelMixFactors *red,
                                      const ChannelMixFactors *green,
                                      const ChannelMixFactors *blue) {
    const int32_t check = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED);
    if (check != RES_SUCCESS) return check;
    if (IsGrayScaleBitmap(bitmap) != 0) return RES_NEEDS_COLOR;
    if (red == nullptr || green == nullptr || blue == nullptr) return RES_INVALID_PARAMETER;
    if (!FactorsInRange(*red) || !FactorsInRange(*green) || !FactorsInRange(*blue))
        return RES_INVALID_PARAMETER;

    ChannelMixBuffers buffers;
    BuffersGuard guard{buffers};
    const int32_t open = OpenRowAccess(bitmap, &buffers.context, ROW_ACCESS_WHOLE);
    if (open != RES_SUCCESS) {
        // Keeps the guard from closing a context that failed to open.
        buffers.context = nullptr;
        return open;
    }
    const uint32_t bits = GetRowWorkBitsPerChannel(buffers.context);
    const uint32_t channels = GetRowWorkChannels(buffers.context);

    if (bitmap->bitsPerPixel <= 8) {
        const int32_t result = ChannelMixPalette(bitmap, red, green, blue);
        // The row context is closed before progress is reported and the bitmap is marked; the
        // palette path needs no rows.
        FreeChannelMixBuffers(buffers);
        ReportProgressDone(bitmap);
        MarkBitmapModified(bitmap);
        return result;
    }
    // Only a colour layout has three channels to mix.
    if (channels < 3) return RES_NEEDS_COLOR;

    const bool hasRegion = BitmapHasRegion(bitmap) != 0;
    RECT rect{0, 0, bitmap->width, bitmap->height};
    // Narrows both the row range and the columns passed to the mixers to the region's bounding
    // rectangle.
    if (hasRegion) GetBitmapRegionBounds(bitmap, nullptr, &rect);
    int32_t result = hasRegion ? InitRegionRowProgressFull(buffers.context, bitmap)
                               : InitRowProgressFull(buffers.context, bitmap);
    if (result != RES_SUCCESS) return result;
    buffers.row = AllocRowBuffer(buffers.context);
    if (!buffers.row) return RES_NO_MEMORY;
    for (int32_t *&table : buffers.tables) {
        table = static_cast<int32_t *>(AllocMemoryFlags(256 * sizeof(int32_t), 1));
        if (!table) return RES_NO_MEMORY;
    }
    const ChannelMixFactors *const factors[3] = {red, green, blue};
    if (bits != 16) FillChannelMixTables(buffers.tables, factors);

    // Rows are mixed in place in one buffer. The first failing read or write ends the call; rows
    // already written are not restored, and the bitmap is not marked as modified here.
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        result = ReadRow(buffers.context, buffers.row, y, nullptr, nullptr);
        if (result != RES_SUCCESS) return result;
        if (bits == 16)
            ChannelMixRow16(static_cast<uint16_t *>(buffers.row), rect.left, rect.right, channels, factors);
        else
            ChannelMixRow8(static_cast<uint8_t *>(buffers.row), rect.left, rect.right, channels,
                           buffers.tables);
        result = WriteRow(buffers.context, buffers.row, y, nullptr, 0);
        if (result != RES_SUCCESS) return result;
    }
    // Closes the row context before the bitmap is marked; the guard then finds cleared pointers.
    FreeChannelMixBuffers(buffers);
    MarkBitmapModified(bitmap);
    return RES_SUCCESS;
}
