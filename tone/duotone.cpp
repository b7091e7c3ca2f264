// Duotone and multitone: grey content coloured through a tone table indexed by grey
// level (or palette index), a ramp from a colour at black to white at full intensity.
#include "frame/frame.h"
#include "frame/scoped.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

constexpr int32_t kEntryBytes = 4;  // blue, green, red, unused
constexpr int32_t kLevels = 256;

uint8_t *AllocBytes(int64_t bytes, uint32_t flags = 0) {
    return static_cast<uint8_t *>(AllocMemoryFlags(static_cast<size_t>(bytes), flags));
}

// Blue, green, red of a colour value; a 16-bit grey level gives its high byte on every
// channel.
void ColourChannels(uint32_t colour, uint8_t bgr[3]) {
    if (colour & COLOR_VALUE_GRAY16) {
        bgr[0] = bgr[1] = bgr[2] = static_cast<uint8_t>(colour >> 8);
        return;
    }
    bgr[0] = static_cast<uint8_t>(colour >> 16);
    bgr[1] = static_cast<uint8_t>(colour >> 8);
    bgr[2] = static_cast<uint8_t>(colour);
}

// Blue, green, red of a colour value as it stands (the 1-bit multitone palette ignores
// the grey marker).
void PutColourEntry(uint8_t *entry, uint32_t colour) {
    entry[0] = static_cast<uint8_t>(colour >> 16);
    entry[1] = static_cast<uint8_t>(colour >> 8);
    entry[2] = static_cast<uint8_t>(colour);
    entry[3] = 0;
}

// Grey pixels (three equal samples) of columns first .. end - 1 take the table's colour.
void ToneRow8(uint8_t *row, const uint8_t *table, int32_t first, int32_t end) {
    for (int64_t x = first; x < end; ++x) {
        uint8_t *p = row + 3 * x;
        if (p[0] != p[1] || p[1] != p[2]) continue;
        const uint8_t *t = table + kEntryBytes * p[0];
        p[0] = t[0];
        p[1] = t[1];
        p[2] = t[2];
    }
}

// 16-bit grey pixels: the high byte is toned, the low byte kept.
void ToneRow16(uint16_t *row, const uint8_t *table, int32_t first, int32_t end) {
    for (int64_t x = first; x < end; ++x) {
        uint16_t *p = row + 3 * x;
        if (p[0] != p[1] || p[1] != p[2]) continue;
        const uint32_t low = p[0] & 0xFFu;
        const uint8_t *t = table + kEntryBytes * (p[0] >> 8);
        p[0] = static_cast<uint16_t>(t[0] * 256u + low);
        p[1] = static_cast<uint16_t>(t[1] * 256u + low);
        p[2] = static_cast<uint16_t>(t[2] * 256u + low);
    }
}

}  // namespace

// n entries from the colour at index 0 up to white; the span of each channel is a
// multiple of 255 so that 256 entries end exactly at 255. A single entry is the colour.
void BuildToneRamp(uint32_t colour, uint8_t *table, int32_t n) {
    if (n <= 0) return;
    uint8_t bgr[3];
    ColourChannels(colour, bgr);
    for (int32_t c = 0; c < 3; ++c) {
        const uint32_t start = bgr[c] * 1000u;
        const uint32_t span = 255000u - (start / 255u) * 255u;
        const uint32_t step = n > 1 ? span / static_cast<uint32_t>(n - 1) : 0;
        for (int32_t k = 0; k < n; ++k)
            table[kEntryBytes * k + c] = static_cast<uint8_t>((start + 500u + k * step) / 1000u);
    }
}

namespace {

int32_t ToneOneBit(BitmapDescriptor *bitmap, const uint8_t *table, uint32_t colour) {
    uint8_t palette[2 * kEntryBytes] = {};
    uint8_t *dark = palette;
    uint8_t *light = palette + kEntryBytes;
    // Only a black-to-white palette keeps index 0 dark.
    if (IsGrayScaleBitmap(bitmap) != 1) std::swap(dark, light);
    if (table) {
        std::memcpy(dark, table, kEntryBytes);
        std::memcpy(light, table + kEntryBytes, kEntryBytes);
    } else {
        ColourChannels(colour, light);
    }
    const int32_t count = std::clamp(bitmap->paletteEntries, 0, 2);
    const int32_t result =
        PutBitmapColors(bitmap, 0, count, reinterpret_cast<const PaletteEntry *>(palette));
    ReportProgressDone(bitmap);
    return result;
}

int32_t TonePalette(BitmapDescriptor *bitmap, const uint8_t *table, uint32_t colour, int32_t mode) {
    // Palettes never hold more than 256 entries; the multitone table has no more either.
    const int32_t n = std::clamp(bitmap->paletteEntries, 0, kLevels);
    const int64_t bytes = static_cast<int64_t>(kEntryBytes) * n;
    KernelBuffer<uint8_t> fresh(AllocBytes(bytes, 1));
    if (!fresh) return RES_NO_MEMORY;
    KernelBuffer<uint8_t> ramp;
    if (!table) {
        ramp.reset(AllocBytes(bytes));
        if (!ramp) return RES_NO_MEMORY;
        BuildToneRamp(colour, ramp.get(), n);
        table = ramp.get();
    }
    uint8_t *out = fresh.get();
    if (mode == 0) {
        // Zero-filled so that a palette the kernel cannot read multiplies to black.
        KernelBuffer<uint8_t> current(AllocBytes(bytes, 1));
        if (!current) return RES_NO_MEMORY;
        GetBitmapPalette(bitmap, 0, n, reinterpret_cast<PaletteEntry *>(current.get()));
        const uint8_t *in = current.get();
        for (int64_t i = 0; i < bytes; i += kEntryBytes)
            for (int32_t c = 0; c < 3; ++c)
                out[i + c] = static_cast<uint8_t>((in[i + c] * table[i + c] + 128u) / 255u);
    } else {
        for (int64_t i = 0; i < bytes; i += kEntryBytes) std::memcpy(out + i, table + i, 3);
    }
    const int32_t put = PutBitmapColors(bitmap, 0, n, reinterpret_cast<const PaletteEntry *>(out));
    fresh.reset();
    ramp.reset();
    if (put == 0) return 0;
    return ReportProgressDone(bitmap);
}

int32_t ToneRows(BitmapDescriptor *bitmap, const uint8_t *table, uint32_t colour, int32_t mode) {
    if (bitmap->bitsPerPixel == 12 || bitmap->bitsPerPixel == 16) {
        // Toned grey needs three channels; the kernel's own progress stays silent. Without
        // the wider form the rows below would be one-channel, so a failure ends here.
        int32_t converted;
        {
            SilentStatusCallback silent;
            converted = ConvertBitmapBits(bitmap, bitmap, PX_DESCRIPTOR_SIZE, 48, 4, 0, nullptr,
                                          nullptr, nullptr, nullptr);
        }
        if (converted != RES_SUCCESS) return converted;
    }
    RowAccessPtr context;
    const int32_t open = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE, &context);
    if (open != RES_SUCCESS) return open;
    RowAccessContext *opened = context.get();
    KernelBuffer<uint8_t> row(static_cast<uint8_t *>(AllocRowBuffer(opened)));
    if (!row) return RES_NO_MEMORY;
    const uint32_t bits = GetRowWorkBitsPerChannel(opened);
    // Deeper bitmaps always open with three channels here; anything else has no grey
    // pixels to tone.
    if (GetRowWorkChannels(opened) != 3) return RES_NEEDS_COLOR;

    KernelBuffer<uint8_t> work(AllocBytes(static_cast<int64_t>(kEntryBytes) * kLevels, 1));
    if (!work) return RES_NO_MEMORY;
    uint8_t *tone = work.get();
    if (table)
        std::memcpy(tone, table, static_cast<size_t>(kEntryBytes) * kLevels);
    else
        BuildToneRamp(colour, tone, kLevels);
    if (mode == 0)
        for (uint32_t g = 0; g < kLevels; ++g)
            for (int32_t c = 0; c < 3; ++c) {
                uint8_t &e = tone[kEntryBytes * g + c];
                e = static_cast<uint8_t>((e * g + 128u) / 255u);
            }

    int32_t result = BitmapHasRegion(bitmap) ? InitRegionRowProgressFull(opened, bitmap)
                                             : InitRowProgressFull(opened, bitmap);
    if (result != RES_SUCCESS) return result;
    RECT rect;
    GetBitmapRegionBounds(bitmap, nullptr, &rect);
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        result = ReadRow(opened, row.get(), y, nullptr, nullptr);
        if (result != RES_SUCCESS) return result;
        if (bits == 16)
            ToneRow16(reinterpret_cast<uint16_t *>(row.get()), tone, rect.left, rect.right);
        else
            ToneRow8(row.get(), tone, rect.left, rect.right);
        result = WriteRow(opened, row.get(), y, nullptr, 0);
        if (result != RES_SUCCESS) return result;
    }
    work.reset();
    context.reset();
    row.reset();
    MarkBitmapModified(bitmap);
    return RES_SUCCESS;
}

}  // namespace

// Shared worker: the 1-bit palette, the palette of 2 to 8 bits, or the grey pixels of
// deeper rows. The table, when given, is only read.
int32_t GrayScaleToToneImpl(BitmapDescriptor *bitmap, const uint8_t *table, uint32_t colour,
                            int32_t mode) {
    if (mode != 0 && mode != 1) return RES_INVALID_PARAMETER;
    if (bitmap->bitsPerPixel == 1) return ToneOneBit(bitmap, table, colour);
    if (bitmap->bitsPerPixel <= 8) return TonePalette(bitmap, table, colour, mode);
    return ToneRows(bitmap, table, colour, mode);
}

int32_t GrayScaleToMultitoneImpl(BitmapDescriptor *bitmap, uint32_t lastTone, int32_t distribution,
                                 const uint32_t *colours, const uint8_t *const *tables,
                                 int32_t mode) {
    if (bitmap->bitsPerPixel == 1) {
        if (!colours) return RES_INVALID_PARAMETER;
        // The two palette entries always take the first two colours of the array, whatever
        // the number of tones: callers pass two colours for a 1-bit bitmap.
        uint8_t pair[2 * kEntryBytes];
        PutColourEntry(pair, colours[0]);
        PutColourEntry(pair + kEntryBytes, colours[1]);
        return GrayScaleToToneImpl(bitmap, pair, 0, 0);
    }
    const int64_t bytes = static_cast<int64_t>(kEntryBytes) * kLevels;
    KernelBuffer<uint8_t> combinedBlock(AllocBytes(bytes, 1));
    KernelBuffer<uint8_t> toneBlock(AllocBytes(bytes, 1));
    if (!combinedBlock || !toneBlock) return RES_NO_MEMORY;
    uint8_t *combined = combinedBlock.get();
    BuildToneRamp(0xFFFFFFu, combined, kLevels);
    if (distribution == 1 && !tables) return RES_INVALID_PARAMETER;
    for (uint32_t t = 0; t <= lastTone; ++t) {
        const uint8_t *tone = toneBlock.get();
        if (distribution == 0) {
            BuildToneRamp(colours[t], toneBlock.get(), kLevels);
        } else {
            tone = tables[t];
            if (!tone) return RES_INVALID_PARAMETER;
        }
        for (int64_t i = 0; i < bytes; i += kEntryBytes)
            for (int32_t c = 0; c < 3; ++c)
                combined[i + c] = static_cast<uint8_t>((tone[i + c] * combined[i + c] + 128u) / 255u);
    }
    return GrayScaleToToneImpl(bitmap, combined, 0, lastTone == 3 ? 1 : mode);
}

PX_EXPORT int32_t PXAPI PX_GrayScaleToDuotone(BitmapDescriptor *bitmap, const uint8_t *toneTable,
                                              uint32_t colour, int32_t mode) {
    const int32_t entry = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED);
    if (entry != RES_SUCCESS) return entry;
    return GrayScaleToToneImpl(bitmap, toneTable, colour, mode);
}

PX_EXPORT int32_t PXAPI PX_GrayScaleToMultitone(BitmapDescriptor *bitmap, uint32_t lastTone,
                                                int32_t distribution, const uint32_t *colours,
                                                const uint8_t *const *tables, int32_t mode) {
    const int32_t entry = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED);
    if (entry != RES_SUCCESS) return entry;
    if (distribution != 0 && distribution != 1) return RES_INVALID_PARAMETER;
    if (lastTone > 3) return RES_INVALID_PARAMETER;
    if (distribution == 0 && !colours) return RES_INVALID_PARAMETER;
    if (mode != 0 && mode != 1) return RES_INVALID_PARAMETER;
    return GrayScaleToMultitoneImpl(bitmap, lastTone, distribution, colours, tables, mode);
}
