// Weighted grey and coloured grey. Also holds the palette and row frames that the swap and
// balance operations share with them.
#include "tone/channel_frame.h"
#include "tone/gray_scale_kernels.h"

#include <cstdint>
#include <initializer_list>
#include <cstring>
#include <memory>


namespace {

using Block = KernelBuffer<void>;
using Context = RowAccessPtr;

// Puts the caller's status callback back on every path.
class SilencedStatus {
public:
    // The last two arguments receive the pair that was in force, so the destructor can hand
    // exactly that pair back. Calls made while the object lives run with no callback, and the
    // caller sees no progress from helper steps.
    SilencedStatus() { SetStatusCallback(nullptr, nullptr, &callback_, &userData_); }
    ~SilencedStatus() { SetStatusCallback(callback_, userData_, nullptr, nullptr); }
    // A copy would restore the saved callback a second time, possibly over one installed in the
    // meantime.
    SilencedStatus(const SilencedStatus &) = delete;
    SilencedStatus &operator=(const SilencedStatus &) = delete;

private:
    StatusCallback callback_ = nullptr;
    void *userData_ = nullptr;
};

// Thousandths per channel. The exported functions check that each is 0 to 1000 and that the sum is
// at most 1000 before they cast to unsigned.
struct Weights {
    uint32_t red, green, blue;
};

// Arguments of the palette path, which works out each tint directly; the row path uses TintTables
// instead. Tints are signed thousandths from -1000 (channel removed) to 1000 (channel doubled).
struct TintArgs {
    Weights weights;
    int32_t redTint, greenTint, blueTint;
};

// Tables by grey level for the coloured-grey rows.
struct TintTables {
    // Borrowed pointers into one block held by PX_ConvertToColoredGray. Each table needs an entry
    // for every level up to the sample maximum, since the rows index it without a check.
    const uint16_t *blue, *green, *red;
    Weights weights;
};

// With weights 300, 590, 110 the colour 200, 100, 50 gives 60000 + 59000 + 5500 = 124500, so level
// 124. Even 16-bit samples stay within 32 bits: 65535 x 1000 is 65535000.
inline uint32_t GreyLevel(uint32_t red, uint32_t green, uint32_t blue, const Weights &w) {
    // The weights sum to at most 1000, so the level never exceeds the sample maximum.
    return (red * w.red + green * w.green + blue * w.blue) / 1000u;
}

// Truncates the whole product, while FillTintTable truncates just the change, so palette and row
// results can differ by one. Grey 101 with tint -15 gives 99.485 and thus 99 here, but 101 - 1 =
// 100 in the table.
inline uint8_t TintByte(uint32_t grey, int32_t tint) {
    const double v = static_cast<double>(grey) * (1.0 + tint * 0.001);
    // Both ends are cut off before the cast, because converting a double outside the range of
    // uint8_t is undefined. A tint of -1000 makes the factor 0 and ends here.
    if (!(v > 0.0)) return 0;
    if (v >= 255.0) return 255;
    return static_cast<uint8_t>(v);
}

// Matches the PaletteEdit signature, so args must point to a Weights; nothing checks that. Weights
// that sum to less than 1000 also darken grey entries: 200 with a sum of 900 becomes 180.
void GreyPalette(PaletteEntry *entries, int32_t count, const void *args) {
    const Weights &w = *static_cast<const Weights *>(args);
    for (int32_t i = 0; i < count; ++i) {
        PaletteEntry &e = entries[i];
        const uint8_t g = static_cast<uint8_t>(GreyLevel(e.red, e.green, e.blue, w));
        e.blue = e.green = e.red = g;
    }
}

void ColouredGreyPalette(PaletteEntry *entries, int32_t count, const void *args) {
    const TintArgs &t = *static_cast<const TintArgs *>(args);
    for (int32_t i = 0; i < count; ++i) {
        PaletteEntry &e = entries[i];
        // The level is taken before the three writes below, which overwrite the samples it is made
        // from.
        const uint32_t g = GreyLevel(e.red, e.green, e.blue, t.weights);
        e.blue = TintByte(g, t.blueTint);
        e.green = TintByte(g, t.greenTint);
        e.red = TintByte(g, t.redTint);
    }
}

// Works on pixels left up to but not including right. Samples lie in blue, green, red order, hence
// p[2] as the red argument.
template <typename Sample>
void GreyRow(Sample *row, int32_t left, int32_t right, const Weights &w) {
    // The column is widened before it is multiplied by 3, so that the sample offset of a very wide
    // row can't overflow 32 bits.
    for (Sample *p = row + 3 * static_cast<int64_t>(left), *end = row + 3 * static_cast<int64_t>(right);
         p < end; p += 3) {
        const Sample g = static_cast<Sample>(GreyLevel(p[2], p[1], p[0], w));
        p[0] = p[1] = p[2] = g;
    }
}

void GreyRows(void *row, int32_t left, int32_t right, uint32_t bits, const void *args) {
    const Weights &w = *static_cast<const Weights *>(args);
    // The kernel takes an unsigned count, so an empty or reversed span must be dropped first: a
    // difference of -1 would turn into a huge size_t. The 16-bit loop needs no guard, as p < end
    // fails at once.
    if (bits == 16)
        GreyRow(static_cast<uint16_t *>(row), left, right, w);
    else if (right > left)
        PickKernel(kWeightedGreyRow8)(static_cast<uint8_t *>(row) + 3 * static_cast<int64_t>(left),
                                      static_cast<size_t>(right - left), w.red, w.green, w.blue);
}

template <typename Sample>
void TintRow(Sample *row, int32_t left, int32_t right, const TintTables &t) {
    for (Sample *p = row + 3 * static_cast<int64_t>(left), *end = row + 3 * static_cast<int64_t>(right);
         p < end; p += 3) {
        // The level is read out first because the next three lines overwrite its samples. It is
        // also the table index, so the tables must reach the maximum of this sample type.
        const uint32_t g = GreyLevel(p[2], p[1], p[0], t.weights);
        p[0] = static_cast<Sample>(t.blue[g]);
        p[1] = static_cast<Sample>(t.green[g]);
        p[2] = static_cast<Sample>(t.red[g]);
    }
}

// The tables must be filled for the depth given in bits. A 16-bit row can index up to 65535, far
// past the end of tables made for 256 levels.
void TintRows(void *row, int32_t left, int32_t right, uint32_t bits, const void *args) {
    const TintTables &t = *static_cast<const TintTables *>(args);
    if (bits == 16)
        TintRow(static_cast<uint16_t *>(row), left, right, t);
    else
        TintRow(static_cast<uint8_t *>(row), left, right, t);
}

// entry c = c + (c x tint) / 1000, only the change truncated, clamped to 0..maximum.
void FillTintTable(uint16_t *table, int32_t maximum, int32_t tint) {
    // The maximum itself gets an entry, so the table needs maximum + 1 places. The product is at
    // most 65535 x 1000 in size and fits in 32 bits. With maximum 255 and tint 500, level 100
    // becomes 150 and level 200 becomes 300, cut to 255.
    for (int32_t c = 0; c <= maximum; ++c) {
        int32_t v = c + (c * tint) / 1000;
        if (v < 0) v = 0;
        if (v > maximum) v = maximum;
        table[c] = static_cast<uint16_t>(v);
    }
}

// Looks at each weight alone and leaves the limit on the sum to the callers. Once it has passed,
// three weights add up to at most 3000, so a plain 32-bit sum can't overflow.
int32_t CheckWeights(int32_t red, int32_t green, int32_t blue) {
    if (red < 0 || green < 0 || blue < 0) return RES_INVALID_PARAMETER;
    if (red > 1000 || green > 1000 || blue > 1000) return RES_INVALID_PARAMETER;
    return RES_SUCCESS;
}

// Chooses between 65536-entry and 256-entry tables. Depth 16 counts as deep just for grey; 16-bit
// colour takes the 256-entry tables.
bool IsDeepPath(const BitmapDescriptor *bitmap) {
    const int32_t bpp = bitmap->bitsPerPixel;
    return bpp == 12 || bpp == 48 || bpp == 64 || (bpp == 16 && IsGrayScaleBitmap(bitmap) != 0);
}

}  // namespace

namespace channelframe {

// Palette buffers hold 256 entries, whatever the descriptor claims.
int32_t ClampPaletteCount(const BitmapDescriptor *bitmap) {
    const int32_t count = bitmap->paletteEntries;
    return count < 0 ? 0 : (count > 256 ? 256 : count);
}

// The buffer must have room for 256 entries. A palette count of zero leaves it untouched, so its
// contents mean nothing then.
void ReadPaletteSilenced(const BitmapDescriptor *bitmap, PaletteEntry *buffer) {
    SilencedStatus silenced;
    const int32_t count = ClampPaletteCount(bitmap);
    if (bitmap->paletteEntries != 0) GetBitmapPalette(bitmap, 0, count, buffer);
}

// Palette edit with progress entry by entry. A palette of no entries has nothing to
// step over: 0 and 100 are reported and the answer is 1. A short read or a refused
// write is a failure, so that no stale entries are stored and no lost edit looks done.
int32_t EditPaletteWithProgress(BitmapDescriptor *bitmap, PaletteEntry *buffer, PaletteEdit edit,
                                const void *args) {
    const int32_t count = ClampPaletteCount(bitmap);
    if (count == 0) {
        ReportProgressDone(bitmap);
        return RES_SUCCESS;
    }
    if (GetBitmapColors(bitmap, 0, count, buffer) < count) return RES_FAILURE;
    void *userData = nullptr;
    const StatusCallback callback = GetStatusCallback(&userData);
    // Spreads 100 percent over the entries in whole numbers. With 16 entries the quotient is 6 and
    // the remainder 4, so the reports run 6, 12, 18, 25: each fourth entry gets one extra percent,
    // and the last one lands on 100.
    const int32_t quotient = 100 / count;
    const int32_t remainder = 100 % count;
    int32_t percent = 0;
    int32_t carried = 0;
    if (callback) {
        const int32_t answer = callback(0, userData);
        if (answer != RES_SUCCESS) return answer;
    }
    // The edits touch just the buffer. The bitmap's palette is written once after the loop, so a
    // callback that stops the operation midway leaves the stored palette unchanged.
    for (int32_t i = 0; i < count; ++i) {
        edit(buffer + i, 1, args);
        if (!callback) continue;
        percent += quotient;
        carried += remainder;
        // With more than 100 entries the quotient is 0, and a report is due only when the carry
        // yields a percent. For 256 entries the carry runs 100, 200, 300, so the first report
        // comes at the third entry.
        bool report = quotient != 0;
        if (carried >= count) {
            carried -= count;
            ++percent;
            report = true;
        }
        if (report) {
            const int32_t answer = callback(percent, userData);
            if (answer != RES_SUCCESS) return answer;
        }
    }
    if (PutBitmapColors(bitmap, 0, count, buffer) != 1) return RES_FAILURE;
    return RES_SUCCESS;
}

// Row frame of the weighted grey, coloured grey, swap and balance: the region's bounding
// rectangle (the whole bitmap without a region), row progress over the region's rows.
int32_t EditColourRows(BitmapDescriptor *bitmap, RowEdit edit, const void *args) {
    RowAccessContext *opened = nullptr;
    const int32_t open = OpenRowAccess(bitmap, &opened, ROW_ACCESS_WHOLE);
    if (open != RES_SUCCESS) return open;
    // Ownership passes to the smart pointer at once, so that the many early returns below release
    // the row access.
    Context context(opened);
    const uint32_t channels = GetRowWorkChannels(opened);
    // Every caller comes here with a colour layout; a grey one would be overrun.
    if (channels != 3) return RES_NEEDS_COLOR;
    const uint32_t bits = GetRowWorkBitsPerChannel(opened);
    Block row(AllocMemory(static_cast<size_t>(GetRowWorkBytes(opened)) + 4u * channels));
    if (!row) return RES_NO_MEMORY;
    const bool hasRegion = BitmapHasRegion(bitmap) != 0;
    // Without a region this rectangle stands as it is; with one, the region's bounds replace it.
    RECT rect{0, 0, bitmap->width, bitmap->height};
    if (hasRegion) GetBitmapRegionBounds(bitmap, nullptr, &rect);
    // Progress is set up before the first row is touched, so a failure or a stop answered here
    // leaves the pixels as they were.
    int32_t result = hasRegion ? InitRegionRowProgressFull(opened, bitmap)
                               : InitRowProgressFull(opened, bitmap);
    if (result != RES_SUCCESS) return result;
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        // The edits cover whole rows: without a region they may work on the stored rows.
        void *pixels = row.get();
        if (hasRegion) {
            result = ReadRow(opened, pixels, y, nullptr, nullptr);
            if (result != RES_SUCCESS) return result;
        } else {
            // The returned address is the one to edit and to write back. It may differ from the
            // buffer passed in, so the steps below must use pixels and not row.get().
            pixels = ReadRowDirect(opened, pixels, y, nullptr, nullptr);
        }
        edit(pixels, rect.left, rect.right, bits, args);
        // A failure or stop at row y ends the loop at once; rows above it have already been
        // written and stay changed.
        result = hasRegion ? WriteRow(opened, pixels, y, nullptr, 0) : WriteRowDirect(opened, pixels, y, nullptr, 0, 1);
        if (result != RES_SUCCESS) return result;
    }
    return RES_SUCCESS;
}

}  // namespace channelframe

PX_EXPORT int32_t PXAPI PX_GrayScaleBitmapExt(BitmapDescriptor *bitmap, int32_t redWeight,
                                              int32_t greenWeight, int32_t blueWeight) {
    if (bitmap == nullptr) return RES_FAILURE;
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    if (CheckWeights(redWeight, greenWeight, blueWeight) != RES_SUCCESS ||
        static_cast<int64_t>(redWeight) + greenWeight + blueWeight > 1000)
        return RES_INVALID_PARAMETER;
    // A bitmap that is grey already is reported as done and left alone, so weights with a sum
    // below 1000 don't darken it.
    if (IsGrayScaleBitmap(bitmap) != 0) {
        ReportProgressDone(bitmap);
        return RES_SUCCESS;
    }
    const Weights weights{static_cast<uint32_t>(redWeight), static_cast<uint32_t>(greenWeight),
                          static_cast<uint32_t>(blueWeight)};
    PaletteEntry palette[256];
    channelframe::ReadPaletteSilenced(bitmap, palette);
    // Up to 8 bits the colours live in the palette: changing its entries recolours the image, and
    // the stored indices stay as they are.
    if (bitmap->bitsPerPixel <= 8)
        return channelframe::EditPaletteWithProgress(bitmap, palette, GreyPalette, &weights);
    return channelframe::EditColourRows(bitmap, GreyRows, &weights);
}

// Has no early exit for grey input, unlike PX_GrayScaleBitmapExt, since the tints give grey pixels
// a colour too. Level 100 with tints 200, 0, -200 comes out as red 120, green 100, blue 80.
PX_EXPORT int32_t PXAPI PX_ConvertToColoredGray(BitmapDescriptor *bitmap, int32_t redWeight,
                                                int32_t greenWeight, int32_t blueWeight,
                                                int32_t redTint, int32_t greenTint,
                                                int32_t blueTint) {
    if (bitmap == nullptr) return RES_FAILURE;
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    if (CheckWeights(redWeight, greenWeight, blueWeight) != RES_SUCCESS) return RES_INVALID_PARAMETER;
    for (int32_t tint : {redTint, greenTint, blueTint})
        if (tint < -1000 || tint > 1000) return RES_INVALID_PARAMETER;
    if (redWeight + greenWeight + blueWeight > 1000) return RES_INVALID_PARAMETER;

    const TintArgs args{{static_cast<uint32_t>(redWeight), static_cast<uint32_t>(greenWeight),
                         static_cast<uint32_t>(blueWeight)},
                        redTint, greenTint, blueTint};
    PaletteEntry palette[256];
    channelframe::ReadPaletteSilenced(bitmap, palette);
    if (bitmap->bitsPerPixel <= 8) {
        const bool hadEntries = channelframe::ClampPaletteCount(bitmap) != 0;
        const int32_t result =
            channelframe::EditPaletteWithProgress(bitmap, palette, ColouredGreyPalette, &args);
        if (result != RES_SUCCESS) return result;
        // Entries may now differ between channels, so the grey mark has to go. It stays when the
        // palette had no entries, as nothing was coloured, and after a failed or stopped edit.
        if (hadEntries && bitmap->colorOrder == BITMAP_ORDER_GRAY) bitmap->colorOrder = BITMAP_ORDER_BGR;
        return RES_SUCCESS;
    }

    const bool deep = IsDeepPath(bitmap);
    // Deep grey and 48-bit pixels are tinted as 64-bit colour, widened before anything is
    // allocated: a later failure leaves the bitmap at 64 bits. A refused widening would
    // leave one-channel rows, so its answer ends the operation.
    const int32_t finalDepth = bitmap->bitsPerPixel == 64 ? 64 : 48;
    if (deep && bitmap->bitsPerPixel != 64) {
        // The guard ends with this block, so the caller's callback is back in place when
        // EditColourRows starts to report its rows.
        SilencedStatus silenced;
        const int32_t widened =
            ConvertBitmapBits(bitmap, bitmap, PX_DESCRIPTOR_SIZE, 64, 4, 0, nullptr, nullptr, nullptr, nullptr);
        if (widened != RES_SUCCESS) return widened;
    }
    const int32_t maximum = deep ? 65535 : 255;
    const size_t entries = static_cast<size_t>(maximum) + 1;
    // One block holds the three tables in a row: 1536 bytes for 256 levels, 393216 for 65536. The
    // block must outlive the row pass, because TintTables just points into it.
    Block tables(AllocMemory(3 * entries * sizeof(uint16_t)));
    if (!tables) return RES_NO_MEMORY;
    uint16_t *blue = static_cast<uint16_t *>(tables.get());
    uint16_t *green = blue + entries;
    uint16_t *red = green + entries;
    FillTintTable(blue, maximum, blueTint);
    FillTintTable(green, maximum, greenTint);
    FillTintTable(red, maximum, redTint);
    const TintTables tint{blue, green, red, args.weights};
    if (!deep) return channelframe::EditColourRows(bitmap, TintRows, &tint);

    const int32_t result = channelframe::EditColourRows(bitmap, TintRows, &tint);
    if (result != RES_SUCCESS) return result;
    // The row pass has done the reporting, so the change of depth runs without the callback.
    SilencedStatus silenced;
    ConvertBitmapBits(bitmap, bitmap, PX_DESCRIPTOR_SIZE, finalDepth, 0x14, 0, nullptr, nullptr, nullptr,
                      nullptr);
    return RES_SUCCESS;
}
