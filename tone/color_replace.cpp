// Colour replacement: every pixel gets a weight (0..1000) from its distance in L*a*b* to
// the caller's colours, a Gaussian per component read from one table built per call; the
// changed pixel is blended with the pixel as it was by that weight.
#include "frame/frame.h"
#include "tone/color_space.h"
#include "tone/color_space_internal.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

using namespace colorspace;

// Replaces or maps colours near a given set in a bitmap. Both exported calls check their
// arguments, open row access, and have ColorReplaceCore turn the entries into a table with one row
// per sample value. Bitmaps of up to 8 bits per pixel are then edited through their palette, the
// others row by row inside the region bounds. One operation shifts hue, saturation and brightness
// by weight. The other writes the weight itself as grey and converts the result to 8-bit grey. The
// Depth traits let one set of row templates serve 8-bit and 16-bit samples.
static_assert(sizeof(ColorReplaceEntry) == 12, "entry record");

namespace {

using Block = KernelBuffer<void>;


// FreeLabTables has to run first because it reads the record that FreeMemory then releases.
struct LabTablesFree {
    void operator()(LabTables *tables) const {
        FreeLabTables(tables);
        FreeMemory(tables);
    }
};
using LabTablesBlock = std::unique_ptr<LabTables, LabTablesFree>;

// One table row: weights of L* (or the grey level), a* and b*.
struct WeightRow {
    // Each cell holds 0..1000 and belongs to one component, so the three cells of a row are
    // unrelated: a pixel usually reads them from three different rows.
    uint32_t cell[3];
};
static_assert(sizeof(WeightRow) == 12, "weight row");

// Stores 1000 * e^x only if it beats what the cell holds, so with several entries the closest
// colour wins and their order does not matter. For x = -1 the result is 367; a cell already at 500
// stays at 500.
inline void RaiseCell(uint32_t &cell, double x) {
    double w = 1000.0 * std::exp(x);
    if (!(w > 0.0)) w = 0.0;  // also a NaN
    if (w > 1000.0) w = 1000.0;
    // The limits above must come first, since converting a double outside the uint32_t range, or a
    // NaN, is undefined.
    const uint32_t v = static_cast<uint32_t>(w);
    if (v > cell) cell = v;
}

// Sample-depth traits of the row loops.
template <typename T>
struct Depth;

// An 8-bit HSV or HLS pixel holds hue in whole degrees in its first two bytes. HLS saturation is a
// percentage in byte 3.
template <>
struct Depth<uint8_t> {
    static constexpr int64_t kMax = 255;
    static constexpr int64_t kHueTurn = 360;
    static constexpr int64_t kSatFull = 100;
    static constexpr int64_t kSpaceBytes = 4;  // HSV and HLS pixels
    static constexpr int64_t kLabBytes = 3;
    static int32_t Convert(ColorSpaceCode code, void *bgr, void *space, const LabTables *tables,
                           int32_t first, int32_t end) {
        return ConvertRowsColorSpace8(code, bgr, space, tables, first, end);
    }
    static int64_t Hue(const uint8_t *p) { return Load16(p); }
    static void SetHue(uint8_t *p, int64_t v) { Store16(p, static_cast<uint32_t>(v)); }
    static int64_t HlsSat(const uint8_t *p) { return p[3]; }
    static void SetHlsSat(uint8_t *p, int64_t v) { p[3] = static_cast<uint8_t>(v); }
    // Table rows of one L*a*b* pixel: L at row L, a* and b* at row value + 128.
    static void LabRows(const uint8_t *p, uint32_t rows[3]) {
        // The cast to int8_t is needed for negative a* and b*: byte 246 is -10 and must give row
        // 118, not 374, which lies past the 256 rows.
        rows[0] = p[0];
        rows[1] = static_cast<uint32_t>(static_cast<int8_t>(p[1]) + 128);
        rows[2] = static_cast<uint32_t>(static_cast<int8_t>(p[2]) + 128);
    }
};

// The same layout with wider fields: hue in hundredths of a degree in four bytes, HLS saturation
// in hundredths of a percent at byte 6.
template <>
struct Depth<uint16_t> {
    static constexpr int64_t kMax = 65535;
    static constexpr int64_t kHueTurn = 36000;
    static constexpr int64_t kSatFull = 10000;
    static constexpr int64_t kSpaceBytes = 8;
    static constexpr int64_t kLabBytes = 6;
    static int32_t Convert(ColorSpaceCode code, void *bgr, void *space, const LabTables *tables,
                           int32_t first, int32_t end) {
        return ConvertRowsColorSpace16(code, bgr, space, tables, first, end);
    }
    static int64_t Hue(const uint8_t *p) { return Load32(p); }
    static void SetHue(uint8_t *p, int64_t v) { Store32(p, static_cast<uint32_t>(v)); }
    static int64_t HlsSat(const uint8_t *p) { return Load16(p + 6); }
    static void SetHlsSat(uint8_t *p, int64_t v) { Store16(p + 6, static_cast<uint32_t>(v)); }
    // a* and b* are held times 257 and sit at row value + 32896; the last rows of a
    // wrapped 16-bit value are kept inside the table.
    static void LabRows(const uint8_t *p, uint32_t rows[3]) {
        // L* arrives in hundredths, so L* 50 reads row 5000.
        rows[0] = Load16(p);
        // An a* of 10 is held as 2570 and gives row 35466, whose high byte 138 is 10 + 128, the
        // value ColorReplaceCore compares with. The smallest possible sum is 128, so only the
        // upper end needs a limit.
        const int32_t a = static_cast<int16_t>(Load16(p + 2)) + 32896;
        const int32_t b = static_cast<int16_t>(Load16(p + 4)) + 32896;
        rows[1] = static_cast<uint32_t>(a > 65535 ? 65535 : a);
        rows[2] = static_cast<uint32_t>(b > 65535 ? 65535 : b);
    }
};

// The result is never above the smallest of the three but can be below it: 1000 & 1000 & 367 is
// 360. A zero in one component gives zero, and since no cell exceeds 1000 the blends can rely on
// 1000 - w not being negative.
inline uint32_t CombinedWeight(const WeightRow *table, const uint32_t rows[3]) {
    // Bitwise AND of the three weights, as the weights have always been combined.
    return table[rows[0]].cell[0] & table[rows[1]].cell[1] & table[rows[2]].cell[2];
}

// Spreads the weight over the full sample range for use as a grey level.
template <int64_t kMax>
inline uint32_t ScaledWeight(const WeightRow *table, const uint32_t rows[3]) {
    // Each weight is scaled before the AND, which differs from scaling the combined weight. With
    // kMax 255, weights 1000, 1000 and 367 become 255, 255 and 93 and combine to 93, while
    // CombinedWeight's 360 would scale to 91.
    const uint64_t w = (static_cast<uint64_t>(table[rows[0]].cell[0]) * kMax / 1000) &
                       (static_cast<uint64_t>(table[rows[1]].cell[1]) * kMax / 1000) &
                       (static_cast<uint64_t>(table[rows[2]].cell[2]) * kMax / 1000);
    return static_cast<uint32_t>(w > static_cast<uint64_t>(kMax) ? kMax : w);
}

// Hue shift and saturation factor in the units of one depth.
struct Changes {
    // The struct does not own lut; the caller's block must outlive it. lut needs an element for
    // each sample value of the depth.
    int64_t shift;
    int64_t factor;
    const uint32_t *lut;
};

// Takes hue in hundredths of a degree and saturation in tenths of a percent. Hue 4550 stays 4550
// at 16 bits and becomes 45 at 8 bits; saturation 255 becomes 2550 of 10000 or 25 of 100. The
// 8-bit divisions drop the fraction.
inline Changes ChangesFor(uint32_t bits, int32_t hue, int32_t saturation, const uint32_t *lut) {
    if (bits == 16) return {hue, static_cast<int64_t>(saturation) * 10, lut};
    return {hue / 100, saturation / 10, lut};
}

// Works in place on columns first to end - 1. The row goes through HSV for the hue and HLS for the
// saturation, and is converted back to BGR after each. saved must hold the same row as it was on
// entry, because the final blend needs the original samples.
template <typename T>
int32_t ReplaceColorRows(T *row, const T *saved, uint8_t *lab, uint8_t *hsv, uint8_t *hls,
                         const LabTables *tables, const WeightRow *weights, const Changes &c,
                         int32_t first, int32_t end) {
    using D = Depth<T>;
    // This has to come before any change to row: the weights depend on the original colour, and
    // lab is the only place it is kept in that form.
    int32_t result = D::Convert(COLOR_SPACE_LAB_TABLE, row, lab, tables, first, end);
    if (result != RES_SUCCESS) return result;
    result = D::Convert(COLOR_SPACE_HSV, row, hsv, nullptr, first, end);
    if (result != RES_SUCCESS) return result;
    for (int64_t i = first; i < end; ++i) {
        uint8_t *p = hsv + D::kSpaceBytes * i;
        int64_t h = D::Hue(p) + c.shift;
        // One added turn is enough because PX_ColorReplaceBitmap limits the shift to half a turn.
        // At 8 bits, hue 20 with shift -45 gives -25 and then 335. The modulo below handles sums
        // past a full turn.
        if (h < 0) h += D::kHueTurn;
        D::SetHue(p, h % D::kHueTurn);
    }
    // The shifted hue must be back in row before the HLS conversion, which starts from row.
    result = D::Convert(COLOR_SPACE_HSV + COLOR_SPACE_TO_BGR, row, hsv, nullptr, first, end);
    if (result != RES_SUCCESS) return result;
    result = D::Convert(COLOR_SPACE_HLS, row, hls, nullptr, first, end);
    if (result != RES_SUCCESS) return result;
    for (int64_t i = first; i < end; ++i) {
        uint8_t *p = hls + D::kSpaceBytes * i;
        const int64_t s = D::HlsSat(p);
        // The change is relative to the present saturation, so a pixel with saturation 0 stays at
        // 0. At 8 bits with factor 50, 40 becomes 60, and 80 would become 120 and is held at 100.
        D::SetHlsSat(p, Clamp<int64_t>(s + s * c.factor / D::kSatFull, 0, D::kSatFull));
    }
    result = D::Convert(COLOR_SPACE_HLS + COLOR_SPACE_TO_BGR, row, hls, nullptr, first, end);
    if (result != RES_SUCCESS) return result;
    for (int64_t i = first; i < end; ++i) {
        uint32_t rows[3];
        D::LabRows(lab + D::kLabBytes * i, rows);
        const int64_t w = CombinedWeight(weights, rows);
        for (int64_t k = 3 * i; k < 3 * i + 3; ++k) {
            // Brightness comes last, as a lookup on the sample that already has its new hue and
            // saturation.
            const int64_t changed = c.lut[row[k]];
            // Weight 0 returns the saved sample exactly and weight 1000 the changed one. With
            // saved 100, changed 200 and w 360 the result is (64000 + 72000) / 1000 = 136.
            const int64_t v = (saved[k] * (1000 - w) + changed * w) / 1000;
            row[k] = static_cast<T>(v > D::kMax ? D::kMax : v);
        }
    }
    return RES_SUCCESS;
}

// Grey has no hue or saturation, so only brightness applies. The sample itself is the table row,
// and v keeps the original value for the blend, so no saved copy is needed.
template <typename T>
void ReplaceGreyRow(T *row, const WeightRow *weights, const uint32_t *lut, int32_t first, int32_t end) {
    for (int64_t i = first; i < end; ++i) {
        const int64_t v = row[i];
        const int64_t w = weights[v].cell[0];
        const int64_t r = (static_cast<int64_t>(lut[v]) * w + v * (1000 - w)) / 1000;
        row[i] = static_cast<T>(r > Depth<T>::kMax ? Depth<T>::kMax : r);
    }
}

// Overwrites each pixel with its weight in all three channels. The whole span is converted to
// L*a*b* beforehand, so writing into row does not disturb later pixels.
template <typename T>
int32_t WeightColorRows(T *row, uint8_t *lab, const LabTables *tables, const WeightRow *weights,
                        int32_t first, int32_t end) {
    using D = Depth<T>;
    const int32_t result = D::Convert(COLOR_SPACE_LAB_TABLE, row, lab, tables, first, end);
    if (result != RES_SUCCESS) return result;
    for (int64_t i = first; i < end; ++i) {
        uint32_t rows[3];
        D::LabRows(lab + D::kLabBytes * i, rows);
        const T w = static_cast<T>(ScaledWeight<D::kMax>(weights, rows));
        row[3 * i] = row[3 * i + 1] = row[3 * i + 2] = w;
    }
    return RES_SUCCESS;
}

// The sample is replaced by the weight found at its own level: weight 500 gives 127 at 8 bits and
// 32767 at 16 bits.
template <typename T>
void WeightGreyRow(T *row, const WeightRow *weights, int32_t first, int32_t end) {
    for (int64_t i = first; i < end; ++i) {
        const uint64_t w = static_cast<uint64_t>(weights[row[i]].cell[0]) * Depth<T>::kMax / 1000;
        row[i] = static_cast<T>(w > static_cast<uint64_t>(Depth<T>::kMax) ? Depth<T>::kMax : w);
    }
}

// Table rows of a palette entry from its single-colour 8-bit L*a*b*.
inline void EntryRows(PaletteEntry &e, uint32_t rows[3]) {
    uint8_t lab[8] = {};
    ConvertPixelColorSpace(COLOR_SPACE_LAB, &e.red, &e.green, &e.blue, lab);
    Depth<uint8_t>::LabRows(lab, rows);
}

// Palette path of both operations: the entries are colours, whatever grey working layout
// their bitmap would have, so their weights come from the colour form of the table.
int32_t EditPalette(BitmapDescriptor *bitmap, const WeightRow *weights, const Changes *changes) {
    // A negative count becomes zero so that the size computed from it cannot wrap to a huge value.
    const int64_t entries = bitmap->paletteEntries > 0 ? bitmap->paletteEntries : 0;
    Block buffer(AllocMemory(static_cast<size_t>(entries * sizeof(PaletteEntry))));
    if (!buffer) return RES_NO_MEMORY;
    auto *palette = static_cast<PaletteEntry *>(buffer.get());
    // Fewer entries than asked for may come back; only those read are changed and written back.
    const int32_t read = GetBitmapColors(bitmap, 0, static_cast<int32_t>(entries), palette);
    if (read <= 0) return RES_FAILURE;
    // The entries are handled in 8-bit units throughout, so weights and changes must have been
    // built for 8 bits: a table of 256 rows, a hue turn of 360 and a saturation of 100.
    uint8_t pixel[8] = {};
    for (int32_t i = 0; i < read; ++i) {
        PaletteEntry &e = palette[i];
        uint32_t rows[3];
        EntryRows(e, rows);
        // Null changes select the weight operation: the entry becomes a grey of its scaled weight.
        if (changes == nullptr) {
            e.red = e.green = e.blue = static_cast<uint8_t>(ScaledWeight<255>(weights, rows));
            continue;
        }
        const int64_t w = CombinedWeight(weights, rows);
        // Copied before the conversions below write new colours into the entry. The order blue,
        // green, red has to match that of after, since the blend pairs them by index.
        const uint8_t before[3] = {e.blue, e.green, e.red};
        ConvertPixelColorSpace(COLOR_SPACE_HSV, &e.red, &e.green, &e.blue, pixel);
        // These are the same steps as in ReplaceColorRows, done on a single pixel: hue through
        // HSV, saturation through HLS, brightness through lut, then the blend.
        int64_t h = Load16(pixel) + changes->shift;
        if (h < 0) h += 360;
        Store16(pixel, static_cast<uint32_t>(h % 360));
        ConvertPixelColorSpace(COLOR_SPACE_HSV + COLOR_SPACE_TO_BGR, &e.red, &e.green, &e.blue, pixel);
        ConvertPixelColorSpace(COLOR_SPACE_HLS, &e.red, &e.green, &e.blue, pixel);
        const int64_t s = pixel[3];
        pixel[3] = static_cast<uint8_t>(Clamp<int64_t>(s + s * changes->factor / 100, 0, 100));
        ConvertPixelColorSpace(COLOR_SPACE_HLS + COLOR_SPACE_TO_BGR, &e.red, &e.green, &e.blue, pixel);
        uint8_t *after[3] = {&e.blue, &e.green, &e.red};
        for (int k = 0; k < 3; ++k) {
            const int64_t changed = changes->lut[*after[k]];
            const int64_t v = (before[k] * (1000 - w) + changed * w) / 1000;
            *after[k] = static_cast<uint8_t>(v > 255 ? 255 : v);
        }
    }
    if (PutBitmapColors(bitmap, 0, read, palette) != 1) return RES_FAILURE;
    return RES_SUCCESS;
}

// Opens the context and builds the weight table, the start both workers share.
struct ReplaceSetup {
    // Owns the open context. Members are destroyed in reverse order, so the weight table goes
    // before the context closes.
    RowAccessPtr context;
    Block weights;
    uint32_t channels = 0;
    uint32_t bits = 0;
    // Bytes of a working row plus four extra bytes per channel; the colour workers size their
    // buffers from it.
    uint64_t rowLength = 0;
    // One table row for each possible sample value, 256 or 65536; ColorReplaceImpl uses the same
    // count for its brightness lookup.
    uint32_t rows = 0;
};

int32_t BeginReplace(BitmapDescriptor *bitmap, ReplaceSetup &setup);

}  // namespace

// Merges all entries into one table through RaiseCell. The memory must hold 256 rows, or 65536 for
// 16 bits, and be zeroed beforehand, since cells are only ever raised and some are not visited.
// One channel selects the grey form, any other count the L*a*b* form.
int32_t ColorReplaceCore(void *tableMemory, const ColorReplaceEntry *entries, int32_t count,
                         uint32_t channels, uint32_t bits) {
    auto *table = static_cast<WeightRow *>(tableMemory);
    const int64_t maxIndex = bits == 16 ? 65535 : 255;
    // At 16 bits this brings a row index down to 8-bit steps for a* and b*, and scales the spread
    // up in the grey form.
    const uint32_t shift = bits == 16 ? 8 : 0;
    for (int32_t n = 0; n < count; ++n) {
        const ColorReplaceEntry &entry = entries[n];
        const uint32_t colour = entry.color;
        // The colour is packed with red in the lowest byte.
        const uint32_t red = colour & 0xFF, green = (colour >> 8) & 0xFF, blue = (colour >> 16) & 0xFF;
        if (channels == 1) {
            // Wide enough that a large spread does not wrap.
            const double sigma = std::trunc(std::pow(static_cast<double>(static_cast<uint64_t>(entry.spread) << shift), 1.5));
            // With the COLOR_VALUE_GRAY16 flag the low 16 bits are the grey level, of which 8-bit
            // work takes the high byte. Otherwise the level is (2 red + 5 green + blue) / 8,
            // rounded: red 200, green 100, blue 40 give 944 >> 3 = 118, or 30208 after the shift
            // for 16 bits.
            int64_t g;
            if (bits == 16)
                g = (colour & COLOR_VALUE_GRAY16) ? (colour & 0xFFFF) : (((2 * red + 5 * green + blue + 4) >> 3) << 8);
            else
                g = (colour & COLOR_VALUE_GRAY16) ? ((colour >> 8) & 0xFF) : ((2 * red + 5 * green + blue + 4) >> 3);
            for (int64_t i = 0; i <= maxIndex; ++i) {
                const double d = static_cast<double>(i - g);
                // Spread 4 at 8 bits gives sigma 8, so a level one step from g gets e^(-1/8), a
                // weight of 882.
                RaiseCell(table[i].cell[0], -(d * d) / sigma);
                table[i].cell[1] = 1000;
                table[i].cell[2] = 1000;
            }
            continue;
        }
        uint8_t r8 = static_cast<uint8_t>(red), g8 = static_cast<uint8_t>(green), b8 = static_cast<uint8_t>(blue);
        uint8_t lab[8] = {};
        ConvertPixelColorSpace(COLOR_SPACE_LAB, &r8, &g8, &b8, lab);
        const int64_t L = lab[0], a = static_cast<int8_t>(lab[1]), b = static_cast<int8_t>(lab[2]);
        // The spread is not shifted here as it is for grey, because the distances below are taken
        // in 8-bit L*a*b* units at both depths.
        const double sigma = std::trunc(std::pow(static_cast<double>(entry.spread), 1.5));
        // The offset of 128 mirrors LabRows. With a* 20, spread 4 and sigma 8, row 150 is 2 away
        // and gets e^(-0.5), a weight of 606. At 16 bits, 256 neighbouring rows share each weight.
        for (int64_t i = 0; i <= maxIndex; ++i) {
            const double db = static_cast<double>((i >> shift) - b - 128);
            RaiseCell(table[i].cell[2], -(db * db) / sigma);
            const double da = static_cast<double>((i >> shift) - a - 128);
            RaiseCell(table[i].cell[1], -(da * da) / sigma);
        }
        // L* ends at 100, or 10000 in hundredths, so the rows above keep the zero they started
        // with in cell 0.
        const int64_t lastL = bits == 16 ? 10000 : 100;
        for (int64_t i = 0; i <= lastL; ++i) {
            // Lightness differences count 6.5 times as much as those in a* or b*: with sigma 8,
            // one step of L* leaves 443 where one step of a* leaves 882. At 16 bits the
            // whole-number division gives 100 rows the same weight.
            const double dl = static_cast<double>((bits == 16 ? i / 100 : i) - L);
            RaiseCell(table[i].cell[0], -6.5 * dl * dl / sigma);
        }
    }
    return RES_SUCCESS;
}

namespace {

int32_t BeginReplace(BitmapDescriptor *bitmap, ReplaceSetup &setup) {
    RowAccessContext *opened = nullptr;
    const int32_t open = OpenRowAccess(bitmap, &opened, ROW_ACCESS_WHOLE);
    if (open != RES_SUCCESS) {
        // setup does not own the context yet, so one handed out by a failed open has to be closed
        // here.
        if (opened != nullptr) CloseRowAccess(opened);
        return open;
    }
    setup.context.reset(opened);
    setup.channels = GetRowWorkChannels(opened);
    setup.bits = GetRowWorkBitsPerChannel(opened);
    setup.rowLength = static_cast<uint64_t>(GetRowWorkBytes(opened)) + 4 * setup.channels;
    setup.rows = setup.bits == 16 ? 65536 : 256;
    return RES_SUCCESS;
}

// Needs BeginReplace to have run, since the table size, depth and channel count come from setup.
int32_t FillWeights(BitmapDescriptor *bitmap, const ColorReplaceEntry *entries, int32_t count,
                    ReplaceSetup &setup) {
    setup.weights.reset(AllocMemory(static_cast<size_t>(setup.rows) * sizeof(WeightRow)));
    if (!setup.weights) return RES_NO_MEMORY;
    // Needed because RaiseCell compares with the old content, and because the L* cells above the
    // last lightness row are not written.
    std::memset(setup.weights.get(), 0, static_cast<size_t>(setup.rows) * sizeof(WeightRow));
    // Palette entries are looked up by L*a*b*, so they need the three-component table even when
    // the working row has one channel.
    const uint32_t channels = bitmap->bitsPerPixel <= 8 ? 3 : setup.channels;
    return ColorReplaceCore(setup.weights.get(), entries, count, channels, setup.bits);
}

int32_t AllocTables(LabTablesBlock &tables) {
    auto *record = static_cast<LabTables *>(AllocMemory(sizeof(LabTables)));
    if (record == nullptr) return RES_NO_MEMORY;
    // Zeroed before the owner takes it, so that if AllocLabTables fails, FreeLabTables does not
    // meet uninitialised fields.
    std::memset(record, 0, sizeof(LabTables));
    // Ownership passes before the inner allocation, so a failure below leaves the record with the
    // caller's smart pointer, which frees it.
    tables.reset(record);
    if (AllocLabTables(record) != RES_SUCCESS) return RES_NO_MEMORY;
    FillLabTables(record);
    return RES_SUCCESS;
}

int32_t CheckReplaceEntries(const BitmapDescriptor *bitmap, const ColorReplaceEntry *entries,
                            int32_t count) {
    int32_t result = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED);
    if (result != RES_SUCCESS) return result;
    // Has to pass before the loop below reads the entries.
    result = CheckRecordEntry(entries, sizeof(ColorReplaceEntry));
    if (result != RES_SUCCESS) return result;
    if (count < 1) return RES_INVALID_PARAMETER;
    // A spread of 0 would make sigma 0 and the exponents divide by zero; from 1 upwards sigma is
    // at least 1.
    for (int32_t i = 0; i < count; ++i)
        if (entries[i].spread == 0) return RES_INVALID_PARAMETER;
    return RES_SUCCESS;
}

}  // namespace

// Expects arguments already checked by the caller. Rows are read, changed in place and written
// back one at a time; the two percentages go to the progress setup.
int32_t ColorReplaceImpl(BitmapDescriptor *bitmap, const ColorReplaceEntry *entries, int32_t count,
                         int32_t hue, int32_t saturation, int32_t brightness, int32_t startPercent,
                         int32_t endPercent) {
    ReplaceSetup setup;
    int32_t result = BeginReplace(bitmap, setup);
    if (result != RES_SUCCESS) return result;
    RowAccessContext *context = setup.context.get();

    const int64_t maxv = setup.bits == 16 ? 65535 : 255;
    Block lutBlock(AllocMemory(static_cast<size_t>(setup.rows) * sizeof(uint32_t)));
    if (!lutBlock) return RES_NO_MEMORY;
    auto *lut = static_cast<uint32_t *>(lutBlock.get());
    // Brightness is in thousandths of the full range: 200 at 8 bits gives (51000 + 500) / 1000 =
    // 51.
    const int64_t offset = (maxv * brightness + 500) / 1000;
    // Holding the sums within 0..maxv here means the row loops can use each looked-up value as a
    // sample directly.
    for (int64_t i = 0; i < setup.rows; ++i) lut[i] = static_cast<uint32_t>(Clamp<int64_t>(i + offset, 0, maxv));
    result = FillWeights(bitmap, entries, count, setup);
    if (result != RES_SUCCESS) return result;
    const auto *weights = static_cast<const WeightRow *>(setup.weights.get());
    const Changes changes = ChangesFor(setup.bits, hue, saturation, lut);

    if (bitmap->bitsPerPixel <= 8) {
        result = EditPalette(bitmap, weights, &changes);
        // Table, lookup and context are released on success and failure alike, before progress is
        // reported. The raw pointers weights, lut and context must not be used after this.
        setup.weights.reset();
        lutBlock.reset();
        setup.context.reset();
        if (result != RES_SUCCESS) return result;
        return ReportProgressDone(bitmap);
    }

    const bool deep = setup.bits == 16;
    Block row(AllocRowBuffer(context));
    Block saved(AllocMemory(static_cast<size_t>(setup.rowLength)));
    // The factors match kSpaceBytes and kLabBytes. As rowLength counts bytes and a pixel takes at
    // least one, each buffer has room for every pixel of the row.
    Block hls(AllocMemory(static_cast<size_t>(setup.rowLength * (deep ? 8 : 4))));
    Block hsv(AllocMemory(static_cast<size_t>(setup.rowLength * (deep ? 8 : 4))));
    Block lab(AllocMemory(static_cast<size_t>(setup.rowLength * (deep ? 6 : 3))));
    // One test covers all five buffers; those that were obtained free themselves on return.
    if (!row || !saved || !hls || !hsv || !lab) return RES_NO_MEMORY;
    LabTablesBlock tables;
    result = AllocTables(tables);
    if (result != RES_SUCCESS) return result;

    result = BitmapHasRegion(bitmap) ? InitRegionRowProgress(context, startPercent, endPercent, bitmap)
                                     : InitRowProgress(context, startPercent, endPercent, bitmap);
    if (result != RES_SUCCESS) return result;
    RECT bounds;
    GetBitmapRegionBounds(bitmap, nullptr, &bounds);
    const size_t workBytes = GetRowWorkBytes(context);
    // The right and bottom bounds are exclusive. Columns outside left..right stay in the buffer as
    // read.
    for (int32_t y = bounds.top; y < bounds.bottom; ++y) {
        uint32_t spanCount = 0;
        result = ReadRow(context, row.get(), y, nullptr, &spanCount);
        if (result != RES_SUCCESS) return result;
        // Must come between reading and changing the row: ReplaceColorRows blends against this
        // copy.
        std::memcpy(saved.get(), row.get(), workBytes);
        if (setup.channels == 1) {
            if (deep)
                ReplaceGreyRow(static_cast<uint16_t *>(row.get()), weights, lut, bounds.left, bounds.right);
            else
                ReplaceGreyRow(static_cast<uint8_t *>(row.get()), weights, lut, bounds.left, bounds.right);
        } else {
            auto *labRow = static_cast<uint8_t *>(lab.get());
            auto *hsvRow = static_cast<uint8_t *>(hsv.get());
            auto *hlsRow = static_cast<uint8_t *>(hls.get());
            result = deep ? ReplaceColorRows(static_cast<uint16_t *>(row.get()),
                                             static_cast<const uint16_t *>(saved.get()), labRow, hsvRow,
                                             hlsRow, tables.get(), weights, changes, bounds.left, bounds.right)
                          : ReplaceColorRows(static_cast<uint8_t *>(row.get()),
                                             static_cast<const uint8_t *>(saved.get()), labRow, hsvRow,
                                             hlsRow, tables.get(), weights, changes, bounds.left, bounds.right);
            if (result != RES_SUCCESS) return result;
        }
        result = WriteRow(context, row.get(), y, nullptr, 0);
        if (result != RES_SUCCESS) return result;
    }
    // Reached only when every row has been written; the error returns above skip it.
    MarkBitmapModified(bitmap);
    return RES_SUCCESS;
}

// Follows the same course as ColorReplaceImpl but needs only the L*a*b* buffer: the weight
// replaces the pixel, so there is no saved row, lookup or HSV and HLS stage.
int32_t ColorReplaceWeightsImpl(BitmapDescriptor *bitmap, const ColorReplaceEntry *entries, int32_t count) {
    ReplaceSetup setup;
    int32_t result = BeginReplace(bitmap, setup);
    if (result != RES_SUCCESS) return result;
    RowAccessContext *context = setup.context.get();
    result = FillWeights(bitmap, entries, count, setup);
    if (result != RES_SUCCESS) return result;
    const auto *weights = static_cast<const WeightRow *>(setup.weights.get());

    if (bitmap->bitsPerPixel <= 8) {
        // The null argument makes EditPalette write weights instead of changed colours.
        result = EditPalette(bitmap, weights, nullptr);
        setup.weights.reset();
        setup.context.reset();
        if (result != RES_SUCCESS) return result;
        return ReportProgressDone(bitmap);
    }

    const bool deep = setup.bits == 16;
    Block row(AllocRowBuffer(context));
    if (!row) return RES_NO_MEMORY;
    result = BitmapHasRegion(bitmap) ? InitRegionRowProgressFull(context, bitmap)
                                     : InitRowProgressFull(context, bitmap);
    if (result != RES_SUCCESS) return result;
    Block lab(AllocMemory(static_cast<size_t>(setup.rowLength * (deep ? 6 : 3))));
    if (!lab) return RES_NO_MEMORY;
    LabTablesBlock tables;
    result = AllocTables(tables);
    if (result != RES_SUCCESS) return result;

    RECT bounds;
    GetBitmapRegionBounds(bitmap, nullptr, &bounds);
    auto *labRow = static_cast<uint8_t *>(lab.get());
    for (int32_t y = bounds.top; y < bounds.bottom; ++y) {
        uint32_t spanCount = 0;
        result = ReadRow(context, row.get(), y, nullptr, &spanCount);
        if (result != RES_SUCCESS) return result;
        // A one-channel row uses its samples as table rows directly and needs no L*a*b*
        // conversion.
        if (setup.channels == 1) {
            if (deep)
                WeightGreyRow(static_cast<uint16_t *>(row.get()), weights, bounds.left, bounds.right);
            else
                WeightGreyRow(static_cast<uint8_t *>(row.get()), weights, bounds.left, bounds.right);
        } else {
            result = deep ? WeightColorRows(static_cast<uint16_t *>(row.get()), labRow, tables.get(), weights,
                                            bounds.left, bounds.right)
                          : WeightColorRows(static_cast<uint8_t *>(row.get()), labRow, tables.get(), weights,
                                            bounds.left, bounds.right);
            if (result != RES_SUCCESS) return result;
        }
        result = WriteRow(context, row.get(), y, nullptr, 0);
        if (result != RES_SUCCESS) return result;
    }
    MarkBitmapModified(bitmap);
    return RES_SUCCESS;
}

PX_EXPORT int32_t PXAPI PX_ColorReplaceBitmap(BitmapDescriptor *bitmap,
                                              const ColorReplaceEntry *entries, int32_t count,
                                              int32_t hue, int32_t saturation,
                                              int32_t brightness) {
    const int32_t result = CheckReplaceEntries(bitmap, entries, count);
    if (result != RES_SUCCESS) return result;
    // Hue is limited to 180 degrees either way, in hundredths, which the single wrap in the hue
    // loops depends on. Saturation and brightness run in thousandths from -1000 to 1000;
    // saturation -1000 brings a pixel's saturation to 0.
    if (saturation < -1000 || saturation > 1000 || brightness < -1000 || brightness > 1000 ||
        hue < -18000 || hue > 18000)
        return RES_INVALID_PARAMETER;
    return ColorReplaceImpl(bitmap, entries, count, hue, saturation, brightness, 0, 100);
}

// Works in two steps: the weights are written in the bitmap's own format, then the bitmap becomes
// 8-bit grey. If the first step fails, the conversion is not tried.
PX_EXPORT int32_t PXAPI PX_ColorReplaceWeightsBitmap(BitmapDescriptor *bitmap,
                                                     const ColorReplaceEntry *entries,
                                                     int32_t count) {
    const int32_t result = CheckReplaceEntries(bitmap, entries, count);
    if (result != RES_SUCCESS) return result;
    const int32_t worked = ColorReplaceWeightsImpl(bitmap, entries, count);
    if (worked != RES_SUCCESS) return worked;
    // The conversion to grey is part of the operation, not a step the caller watches.
    StatusCallback oldCallback = nullptr;
    void *oldUserData = nullptr;
    // Removes the caller's status callback and keeps it with its user data. The conversion result
    // is stored rather than returned at once, so that the callback is put back even when the
    // conversion fails.
    SetStatusCallback(nullptr, nullptr, &oldCallback, &oldUserData);
    const int32_t converted = ConvertToGrayBitmap(bitmap, 8);
    SetStatusCallback(oldCallback, oldUserData, nullptr, nullptr);
    return converted;
}
