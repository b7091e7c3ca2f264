// Intensity detection: samples inside a range take one colour's channels, the others
// another's; in luminance mode the pixel becomes white or black. Also the binariser of
// the document and analysis operations.
#include "tone/tone.h"

#include <algorithm>
#include <memory>

namespace {

using ContextPtr = RowAccessPtr;

// An owning buffer, so the early returns below need no release of their own.
template <typename T>
using MemoryPtr = KernelBuffer<T>;


// Byte of a colour for working channel c (0 blue, 1 green, 2 red).
inline uint32_t ColorByte(ColorValue colour, uint32_t c) {
    // Red is the lowest byte of a colour, while channel 0 is blue: for 0x112233 channel 0 gives
    // 0x11 and channel 2 gives 0x33.
    return (colour >> (c == 0 ? 16 : c == 1 ? 8 : 0)) & 0xFFu;
}

// entries values: in-value on low..high (none when low > high), out-value elsewhere.
void FillDecisionTable(uint32_t *table, uint32_t entries, uint32_t low, uint32_t high,
                       uint32_t inValue, uint32_t outValue) {
    // Everything gets the out-value first, so an empty range or one that starts past the table
    // needs no further work.
    std::fill(table, table + entries, outValue);
    if (low > high || low >= entries) return;
    // The end is computed in 64 bits so that the largest high does not wrap to 0, then cut to the
    // table. Low 100 and high 200 fill 101 entries.
    std::fill(table + low, table + std::min<uint64_t>(uint64_t{high} + 1, entries), inValue);
}

// Palette of a bitmap of 8 bits per pixel or fewer; `tables` holds three 256-entry tables.
int32_t IntensityDetectPalette(BitmapDescriptor *bitmap, uint32_t low, uint32_t high,
                               ColorValue inColor, ColorValue outColor, uint32_t channels,
                               uint32_t *const *tables, uint32_t tableCount) {
    // The mode is the operation's: luminance only for grey or with no channel group set.
    const bool luminance = IsGrayScaleBitmap(bitmap) != 0 || (channels & 0xFFFu) == 0;
    // Which bytes change: blue, green, red selected by exactly their documented bit.
    const bool selected[3] = {(channels & 0xF00u) == 0x100u, (channels & 0x0F0u) == 0x010u,
                              (channels & 0x00Fu) == 0x001u};
    // Luminance tables hold 255 and 0. Otherwise each channel gets the matching byte of the two
    // colours.
    for (uint32_t c = 0; c < tableCount; ++c) {
        if (luminance) FillDecisionTable(tables[c], 256, low, high, 255, 0);
        else FillDecisionTable(tables[c], 256, low, high, ColorByte(inColor, c), ColorByte(outColor, c));
    }

    const int32_t count = std::max(bitmap->paletteEntries, 0);
    MemoryPtr<PaletteEntry> palette = AllocKernelArray<PaletteEntry>(static_cast<size_t>(count));
    if (!palette) return RES_NO_MEMORY;
    int32_t answer = GetBitmapPalette(bitmap, 0, count, palette.get());
    if (answer != 1) return answer;
    for (int32_t i = 0; i < count; ++i) {
        PaletteEntry &e = palette.get()[i];
        if (luminance) {
            // The weights add up to 8 and the 4 rounds to nearest, so the result stays within
            // 0..255 and can index the table. Red 200, green 100, blue 40 gives 944 / 8 = 118.
            const uint32_t l = (5u * e.green + 2u * e.red + e.blue + 4u) / 8u;
            e.blue = e.green = e.red = static_cast<uint8_t>(tables[0][l]);
        } else {
            // Each byte is judged alone by its own value, so one entry may take the in-colour in
            // one channel and the out-colour in another.
            if (selected[0]) e.blue = static_cast<uint8_t>(tables[0][e.blue]);
            if (selected[1]) e.green = static_cast<uint8_t>(tables[1][e.green]);
            if (selected[2]) e.red = static_cast<uint8_t>(tables[2][e.red]);
        }
    }
    return PutBitmapColors(bitmap, 0, count, palette.get());
}

// Replaces samples by table lookup, one channel after another, over pixels left up to but not
// including right. The table must have an entry for every value a Sample can hold, as no index is
// checked.
template <typename Sample>
void DetectRow(Sample *row, uint32_t channels, int32_t left, int32_t right,
               uint32_t *const *tables) {
    for (uint32_t c = 0; c < channels; ++c) {
        const uint32_t *t = tables[c];
        // A null table marks a channel that is to stay unchanged.
        if (!t) continue;
        Sample *p = row + static_cast<size_t>(left) * channels + c;
        Sample *stop = row + static_cast<size_t>(right) * channels;
        for (; p < stop; p += channels) *p = static_cast<Sample>(t[*p]);
    }
}

}  // namespace

// Builds one decision table per channel, then applies them either to the palette (8 bits per pixel
// or fewer) or to the working rows within the region bounds.
PX_EXPORT int32_t PXAPI PX_IntensityDetectBitmap(BitmapDescriptor *bitmap, uint32_t low, uint32_t high,
                                                 ColorValue inColor, ColorValue outColor,
                                                 ChannelMask channels) {
    int32_t answer = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED);
    if (answer != 1) return answer;
    if (channels > 0x111u) return RES_INVALID_PARAMETER;
    const int32_t bpp = bitmap->bitsPerPixel;
    // Both limits are given in the bitmap's own sample range, so they are checked against it
    // before any scaling.
    const uint32_t largest = bpp == 12 ? 4095u : (bpp == 16 || bpp == 48 || bpp == 64) ? 65535u : 255u;
    if (high > largest) return RES_INVALID_PARAMETER;
    if (low > largest) return RES_INVALID_PARAMETER;
    // Each 12-bit value covers 16 working values, and the range must take in all of them: low and
    // high of 100 become 1600..1615, and a high of 4095 becomes 65535.
    if (bpp == 12) {
        // 12-bit samples arrive as 16-bit working samples.
        low *= 16;
        high = high * 16 + 15;
    }

    const bool gray = IsGrayScaleBitmap(bitmap) != 0;
    bool select[3] = {(channels & 0xF00u) != 0, (channels & 0x0F0u) != 0, (channels & 0x00Fu) != 0};
    // With no channel chosen, or on a grey bitmap, the two colours are ignored and the result is
    // full scale or 0.
    const bool luminance = gray || !(select[0] || select[1] || select[2]);

    uint32_t mode = ROW_ACCESS_WHOLE;
    if (luminance)
        mode |= (bpp == 12 || bpp == 16 || bpp == 48 || bpp == 64) ? ROW_ACCESS_GRAY16 : ROW_ACCESS_GRAY8;
    RowAccessContext *raw = nullptr;
    answer = OpenRowAccess(bitmap, &raw, mode);
    // The pointer takes over the context before the answer is tested, so a failed open also goes
    // through its release.
    ContextPtr context(raw);
    if (answer != 1) return answer;
    const uint32_t workChannels = GetRowWorkChannels(context.get());
    const bool work16 = GetRowWorkBitsPerChannel(context.get()) == 16;
    MemoryPtr<uint8_t> row(static_cast<uint8_t *>(AllocRowBuffer(context.get())));
    if (!row) return RES_NO_MEMORY;

    RECT bounds{};
    GetBitmapRegionBounds(bitmap, nullptr, &bounds);
    answer = BitmapHasRegion(bitmap) ? InitRegionRowProgressFull(context.get(), bitmap)
                                     : InitRowProgressFull(context.get(), bitmap);
    if (answer != 1) return answer;

    const bool palette = bpp <= 8;
    // The palette path judges bytes; the row path every value a working sample can take.
    const uint32_t entries = palette || !work16 ? 256u : 65536u;
    const uint32_t tableCount = palette ? 3u : (luminance ? 1u : workChannels);
    // One block holds all the tables back to back. Pointers beyond tableCount stay null, which
    // DetectRow skips.
    MemoryPtr<uint32_t> storage = AllocKernelArray<uint32_t>(size_t{entries} * tableCount);
    if (!storage) return RES_NO_MEMORY;
    uint32_t *tables[3] = {};
    for (uint32_t c = 0; c < tableCount; ++c) tables[c] = storage.get() + size_t{entries} * c;

    if (palette) {
        answer = IntensityDetectPalette(bitmap, low, high, inColor, outColor, channels, tables, 3);
    } else {
        if (luminance) {
            // The in-value is the largest sample of the working depth, so white stays full scale
            // in 16-bit rows.
            FillDecisionTable(tables[0], entries, low, high, work16 ? 65535u : 255u, 0);
        } else {
            // Multiplying by 257 repeats the byte in both halves of a 16-bit sample: 0xAB becomes
            // 0xABAB and 255 becomes 65535.
            const uint32_t widen = work16 ? 257u : 1u;
            for (uint32_t c = 0; c < tableCount; ++c) {
                // An unselected channel loses its table, so its samples pass through DetectRow
                // unchanged.
                if (c < 3 && !select[c]) {
                    tables[c] = nullptr;
                    continue;
                }
                FillDecisionTable(tables[c], entries, low, high, ColorByte(inColor, c) * widen,
                                  ColorByte(outColor, c) * widen);
            }
        }
        // Each row is read, changed and written back before the next. A failure leaves the loop
        // rather than the function, so the releases below still run.
        for (int32_t y = bounds.top; y < bounds.bottom; ++y) {
            uint32_t unused = 0;
            answer = ReadRow(context.get(), row.get(), y, nullptr, &unused);
            if (answer != 1) break;
            if (work16)
                DetectRow(reinterpret_cast<uint16_t *>(row.get()), workChannels, bounds.left,
                          bounds.right, tables);
            else
                DetectRow(row.get(), workChannels, bounds.left, bounds.right, tables);
            answer = WriteRow(context.get(), row.get(), y, nullptr, 0);
            if (answer != 1) break;
        }
    }
    // Tables and context are released before the answer is tested, and the bitmap is marked as
    // modified only after success.
    storage.reset();
    context.reset();
    if (answer != 1) return answer;
    MarkBitmapModified(bitmap);
    return 1;
}
