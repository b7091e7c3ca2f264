// Selective colour: cyan, magenta, yellow and black ink changed separately for six hue
// classes and three tonal classes. Each pixel is split into a chromatic part shared by
// the two hue classes its hue lies between and a tonal part shared by whites and
// neutrals (light pixels) or neutrals and blacks (dark ones); every class's amounts act
// only on its share. Percent arithmetic is integer and goes through tables built once.
#include "frame/frame.h"
#include "frame/scoped.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

// The entry point passes this same constant to CheckRecordEntry, so a change in the struct's
// layout has to stop the build here.
static_assert(sizeof(SelectiveColorOptions) == SELECTIVE_COLOR_OPTIONS_SIZE, "selective options");

namespace {

constexpr int32_t kPercents = 101;  // 0..100

struct HuePosition {
    uint8_t sector;
    uint8_t next;
    uint8_t fraction;  // 0..98: share of the next class
};

// Lookup tables filled by BuildSelectiveColorTables and only read afterwards. Percent indexes run
// from 0 to 100, so callers must keep value, saturation and amounts in that range.
struct SelectiveColorTables {
    uint8_t pct[256][kPercents];        // (n p + 49) / 100
    uint8_t mul[kPercents][kPercents];  // (i j + 50) / 100
    uint8_t ratio[51][52];              // (200 i + j) / (2 j)
    uint8_t value[256];                 // value in percent of the largest channel
    uint8_t saturation[256][256];       // [largest][largest - smallest]
    uint8_t hueStep[256][256];          // [largest - smallest][|difference|]: 60 |d| / delta
    HuePosition hue[360];
    uint8_t neutral[kPercents];         // dark neutral weight
    uint8_t curveX[50];                 // light curve, indexed by value - 51
    uint8_t curveY[50];
};

// 256 x high bytes of 16-bit shares: (256 h p - 1) / 100.
using HighTable = uint16_t[256][kPercents];

// Saturation limit of the whites class, indexed by value - 51: at or above it WeighTone gives
// whites no share. An entry also picks the column of ratio, so it must stay between 1 and 51.
constexpr uint8_t kCurveY[50] = {2,  4,  6,  8,  10, 11, 13, 14, 16, 17, 19, 20, 21, 22, 24, 25, 26,
                                 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 36, 37, 38, 39, 40, 40, 41,
                                 42, 42, 43, 44, 44, 45, 46, 46, 47, 47, 48, 48, 48, 49, 50, 51};

// Class weights of one pixel.
struct PixelClass {
    uint32_t sector;
    uint32_t next;
    uint32_t fraction;
    // Percentages of the pixel. chromatic is split between sector and next by fraction; tonal
    // belongs to whites in a light pixel and to neutrals in a dark one. What both leave goes to
    // neutrals or blacks respectively.
    uint32_t chromatic;  // C
    uint32_t tonal;      // K
    bool light;          // value above 50
};

// Effective amounts per class and channel (0 blue/yellow, 1 green/magenta, 2 red/cyan).
using Amounts = int32_t[SELECTIVE_COLOR_CLASSES][3];

// Black is added to each ink before clamping, so cyan 80 with black 40 acts as 100. The clamp
// matters for memory as well as for colour, since the magnitude later indexes a table of 101
// columns. The yellow, magenta, cyan order matches the blue, green, red order of the pixel
// samples.
void ComputeAmounts(const SelectiveColorOptions *options, Amounts &out) {
    for (int32_t k = 0; k < SELECTIVE_COLOR_CLASSES; ++k) {
        const SelectiveColorAmounts &a = options->classes[k];
        const int32_t inks[3] = {a.yellow, a.magenta, a.cyan};
        for (int32_t c = 0; c < 3; ++c) out[k][c] = std::clamp(inks[c] + a.black, -100, 100);
    }
}

bool AllAmountsZero(const SelectiveColorOptions *options) {
    for (const SelectiveColorAmounts &a : options->classes)
        if (a.cyan || a.magenta || a.yellow || a.black) return false;
    return true;
}

// Turns value v and saturation s, both 0 to 100, and a hue in degrees into class weights. Both
// classifiers end here, so 8-bit and 16-bit pixels share one weighting.
inline void WeighTone(const SelectiveColorTables &t, uint32_t v, uint32_t s, uint32_t hue,
                      PixelClass &out) {
    if (hue >= 360) hue = 0;
    out.sector = t.hue[hue].sector;
    out.next = t.hue[hue].next;
    out.fraction = t.hue[hue].fraction;
    out.chromatic = t.mul[v][s];
    out.light = v > 50;
    if (!out.light) {
        // v is at most 50 here, so 2 * v stays a valid percent index. For v = 25 and s = 50,
        // neutral is 75 and tonal is 75 x 50 percent = 38; chromatic is 13, which leaves 49 for
        // blacks.
        out.tonal = t.mul[t.neutral[s]][2 * v];
    } else {
        const uint32_t x = t.curveX[v - 51];
        const uint32_t y = t.curveY[v - 51];
        // The whites share grows with value and falls to zero as saturation reaches y. For v = 75
        // and s = 17, x is 50, y is 34 and ratio is 50, so tonal is 25. The test y <= s comes
        // first because ratio has rows only up to 50.
        out.tonal = y <= s ? 0 : t.mul[x][100 - t.ratio[s][y]];
    }
}

// Value, saturation and hue of 8-bit blue, green, red, all from the tables.
inline void Classify8(const SelectiveColorTables &t, const uint8_t *p, PixelClass &out) {
    const uint32_t b = p[0], g = p[1], r = p[2];
    const uint32_t hi = std::max({r, g, b});
    const uint32_t lo = std::min({r, g, b});
    const uint32_t delta = hi - lo;
    const uint32_t v = t.value[hi];
    const uint32_t s = hi ? t.saturation[hi][delta] : 0;
    uint32_t hue = 0;
    // A saturation that rounds to zero leaves hue at 0, which does no harm because chromatic is
    // then zero too.
    if (s != 0) {
        // Ties go to red, then green.
        int32_t base, d;
        if (r == hi) {
            base = 0;
            d = static_cast<int32_t>(g) - static_cast<int32_t>(b);
        } else if (g == hi) {
            base = 120;
            d = static_cast<int32_t>(b) - static_cast<int32_t>(r);
        } else {
            base = 240;
            d = static_cast<int32_t>(r) - static_cast<int32_t>(g);
        }
        // The table is indexed by the magnitude and the sign is put back afterwards. For red 200,
        // green 100, blue 150, delta is 100 and d is -50, so q is 30 and the hue is -30, wrapped
        // to 330.
        const int32_t q = t.hueStep[delta][d < 0 ? -d : d];
        int32_t h = base + (d < 0 ? -q : q);
        if (h < 0) h += 360;
        hue = static_cast<uint32_t>(h);
    }
    WeighTone(t, v, s, hue, out);
}

// 16-bit samples: value rounded to nearest, saturation and hue in double precision.
inline void Classify16(const SelectiveColorTables &t, const uint16_t *p, PixelClass &out) {
    const int32_t b = p[0], g = p[1], r = p[2];
    const int32_t hi = std::max({r, g, b});
    const int32_t lo = std::min({r, g, b});
    const int32_t delta = hi - lo;
    const uint32_t v = static_cast<uint32_t>((200ll * hi + 65535) / 131070);
    const uint32_t s = hi ? static_cast<uint32_t>(100.0 * delta / hi + 0.5) : 0;
    int32_t hue = 0;
    // Nonzero saturation implies a nonzero delta, so the divisions below are defined. As in
    // Classify8, the order of the tests sends ties to red, then green.
    if (s != 0) {
        double h;
        if (r == hi)
            h = 60.0 * (g - b) / delta + 0.5;
        else if (g == hi)
            h = 60.0 * (b - r) / delta + 0.5 + 120.0;
        else
            h = 60.0 * (r - g) / delta + 0.5 + 240.0;
        hue = static_cast<int32_t>(h);
        if (hue < 0) hue += 360;
    }
    WeighTone(t, std::min<uint32_t>(v, 100), std::min<uint32_t>(s, 100),
              static_cast<uint32_t>(hue), out);
}

// p percent of a share: a table entry for 8-bit shares, high and low byte apart for
// 16-bit ones.
template <bool kDeep>
inline uint32_t Pct(const SelectiveColorTables &t, const HighTable *high, uint32_t n, uint32_t p) {
    // The sum of the two parts can fall slightly below the exact share: 100 percent of 65535 is
    // 65279 + 255 = 65534.
    if constexpr (kDeep)
        return (*high)[n >> 8][p] + t.pct[n & 0xFFu][p];
    else
        return t.pct[n][p];
}

// Negative amounts give back part of the ink share, positive ones take part of the
// paper share.
template <bool kDeep>
inline void ApplyAmount(const SelectiveColorTables &t, const HighTable *high, int32_t amount,
                        uint32_t ink, uint32_t paper, uint32_t &value) {
    if (amount < 0)
        value += Pct<kDeep>(t, high, ink, static_cast<uint32_t>(-amount));
    else if (amount > 0)
        value -= Pct<kDeep>(t, high, paper, static_cast<uint32_t>(amount));
}

// Splits the ink and paper of one sample among four classes and applies each class's amount to its
// own part. A grey of 128 has value 50 and saturation 0, so neutrals hold all of it: cyan +10
// takes (1280 + 49) / 100 = 13 from red, giving 115, and cyan -10 adds (1270 + 49) / 100 = 13,
// giving 141.
template <bool kDeep>
inline uint32_t AdjustChannel(const SelectiveColorTables &t, const HighTable *high,
                              const Amounts &amounts, const PixelClass &pc, int32_t channel,
                              uint32_t x) {
    constexpr uint32_t kFull = kDeep ? 65535u : 255u;
    const uint32_t ink = kFull - x;
    const uint32_t paper = x;
    const uint32_t a = Pct<kDeep>(t, high, ink, pc.chromatic);
    const uint32_t b = Pct<kDeep>(t, high, paper, pc.chromatic);
    const uint32_t a2 = Pct<kDeep>(t, high, a, pc.fraction);
    const uint32_t b2 = Pct<kDeep>(t, high, b, pc.fraction);
    const uint32_t wi = Pct<kDeep>(t, high, ink, pc.tonal);
    const uint32_t wp = Pct<kDeep>(t, high, paper, pc.tonal);
    // The weights never sum past 100, so the rests are never negative.
    const uint32_t ri = ink - wi - a;
    const uint32_t rp = paper - wp - b;
    // The four ink parts add up to ink and the four paper parts to paper, and an amount moves at
    // most its whole part. The result therefore stays within 0 to kFull without a clamp. The parts
    // come from the original x, so the order of the four calls does not affect the result.
    uint32_t value = x;
    ApplyAmount<kDeep>(t, high, amounts[pc.sector][channel], a - a2, b - b2, value);
    ApplyAmount<kDeep>(t, high, amounts[pc.next][channel], a2, b2, value);
    if (pc.light) {
        ApplyAmount<kDeep>(t, high, amounts[SELECTIVE_COLOR_WHITES][channel], wi, wp, value);
        ApplyAmount<kDeep>(t, high, amounts[SELECTIVE_COLOR_NEUTRALS][channel], ri, rp, value);
    } else {
        ApplyAmount<kDeep>(t, high, amounts[SELECTIVE_COLOR_BLACKS][channel], ri, rp, value);
        ApplyAmount<kDeep>(t, high, amounts[SELECTIVE_COLOR_NEUTRALS][channel], wi, wp, value);
    }
    return value;
}

void SelectiveColorRow16(const SelectiveColorTables &t, const HighTable *high,
                         const Amounts &amounts, uint16_t *row, int32_t first, int32_t end) {
    PixelClass pc;
    for (int64_t x = first; x < end; ++x) {
        uint16_t *p = row + 3 * x;
        // Classification must finish before the channel loop, which overwrites the samples that
        // value, saturation and hue are computed from.
        Classify16(t, p, pc);
        for (int32_t c = 0; c < 3; ++c)
            p[c] = static_cast<uint16_t>(AdjustChannel<true>(t, high, amounts, pc, c, p[c]));
    }
}

// Every table of one call; the 16-bit share table only when asked for.
int32_t BuildSelectiveColorTables(SelectiveColorTables *t, HighTable *high) {
    // The 49 rounds exact halves down, which AdjustChannel relies on. With weights 50 and 50, a
    // sample part of 255 gives 127 twice; rounding up would give 128 twice, and the unsigned rest
    // would wrap below zero.
    for (uint32_t n = 0; n < 256; ++n)
        for (uint32_t p = 0; p < kPercents; ++p) t->pct[n][p] = static_cast<uint8_t>((n * p + 49) / 100);
    for (uint32_t i = 0; i < kPercents; ++i)
        for (uint32_t j = 0; j < kPercents; ++j) t->mul[i][j] = static_cast<uint8_t>((i * j + 50) / 100);
    // Column 0 is cleared here because the loop starts at j = 1 to avoid dividing by zero.
    std::memset(t->ratio, 0, sizeof t->ratio);
    for (uint32_t i = 0; i < 51; ++i)
        for (uint32_t j = 1; j < 52; ++j) t->ratio[i][j] = static_cast<uint8_t>((200 * i + j) / (2 * j));
    for (uint32_t hi = 0; hi < 256; ++hi) {
        t->value[hi] = static_cast<uint8_t>((200 * hi + 255) / 510);
        // A difference larger than the largest channel cannot occur in a pixel. Those entries are
        // set to 0, as is the row for hi = 0, where the division would fail.
        for (uint32_t d = 0; d < 256; ++d)
            t->saturation[hi][d] = hi == 0 || d > hi ? 0 : static_cast<uint8_t>((200 * d + hi) / (2 * hi));
    }
    for (uint32_t delta = 0; delta < 256; ++delta)
        for (uint32_t d = 0; d < 256; ++d)
            t->hueStep[delta][d] =
                delta == 0 || d > delta ? 0 : static_cast<uint8_t>((120 * d + delta) / (2 * delta));
    for (uint32_t h = 0; h < 360; ++h) {
        const uint32_t m = h % 60;
        t->hue[h].sector = static_cast<uint8_t>(h / 60);
        t->hue[h].next = static_cast<uint8_t>((h / 60 + 1) % 6);
        // Hue 30 gives (150 - 1) / 3 = 49 and hue 59 gives 98. A multiple of 60 needs its own
        // case, since 0 - 1 would wrap in unsigned arithmetic; it lies wholly in its own sector.
        t->hue[h].fraction = static_cast<uint8_t>(m > 0 ? (5 * m - 1) / 3 : 0);
    }
    for (uint32_t s = 0; s < kPercents; ++s) t->neutral[s] = static_cast<uint8_t>(100 - (s + 1) / 2);
    for (uint32_t i = 0; i < 50; ++i) {
        t->curveX[i] = static_cast<uint8_t>(2 * (i + 1));
        t->curveY[i] = kCurveY[i];
    }
    // Subtracting 1 keeps this part strictly below the exact share, so that adding the rounded
    // low-byte part cannot push two complementary shares past the sample. Zero products are
    // handled apart because 0 - 1 would wrap.
    if (high)
        for (uint32_t h = 0; h < 256; ++h)
            for (uint32_t p = 0; p < kPercents; ++p)
                (*high)[h][p] = static_cast<uint16_t>(h * p > 0 ? (256 * h * p - 1) / 100 : 0);
    return RES_SUCCESS;
}

// The 8-bit core: blue, green, red pixels of columns first .. end - 1.
void SelectiveColorRow8(const SelectiveColorTables &t, const Amounts &amounts, uint8_t *row,
                        int32_t first, int32_t end) {
    PixelClass pc;
    for (int64_t x = first; x < end; ++x) {
        uint8_t *p = row + 3 * x;
        Classify8(t, p, pc);
        for (int32_t c = 0; c < 3; ++c)
            p[c] = static_cast<uint8_t>(AdjustChannel<false>(t, nullptr, amounts, pc, c, p[c]));
    }
}

// For bitmaps of up to 8 bits per pixel only the colours of the palette change, not the stored
// indexes. The entries are packed as one row of blue, green, red pixels so that SelectiveColorRow8
// can process them; other members of an entry go back as they were read.
int32_t SelectivePalette(BitmapDescriptor *bitmap, const SelectiveColorTables &t,
                         const Amounts &amounts) {
    const int32_t n = std::max(bitmap->paletteEntries, 0);
    auto palette = AllocKernelArray<PaletteEntry>(static_cast<size_t>(n));
    auto packed = AllocKernelArray<uint8_t>(3 * static_cast<size_t>(n));
    if (!palette || !packed) return RES_NO_MEMORY;
    int32_t result = GetBitmapPalette(bitmap, 0, n, palette.get());
    if (result != RES_SUCCESS) return result;
    uint8_t *p = packed.get();
    for (int32_t i = 0; i < n; ++i) {
        p[3 * i] = palette.get()[i].blue;
        p[3 * i + 1] = palette.get()[i].green;
        p[3 * i + 2] = palette.get()[i].red;
    }
    SelectiveColorRow8(t, amounts, p, 0, n);
    for (int32_t i = 0; i < n; ++i) {
        palette.get()[i].blue = p[3 * i];
        palette.get()[i].green = p[3 * i + 1];
        palette.get()[i].red = p[3 * i + 2];
    }
    result = PutBitmapColors(bitmap, 0, n, palette.get());
    if (result != RES_SUCCESS) return result;
    return ReportProgressDone(bitmap);
}

// Reads, changes and writes back one row at a time through a single buffer, touching only the
// columns of rect. It stops at the first failing row, by which time earlier rows have already been
// passed to WriteRow.
int32_t SelectiveRows(RowAccessContext *context, void *row,
                      const RECT &rect, const SelectiveColorTables &t, const HighTable *high,
                      const Amounts &amounts) {
    const bool deep = GetRowWorkBitsPerChannel(context) == 16;
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        int32_t result = ReadRow(context, row, y, nullptr, nullptr);
        if (result != RES_SUCCESS) return result;
        if (deep)
            SelectiveColorRow16(t, high, amounts, static_cast<uint16_t *>(row), rect.left, rect.right);
        else
            SelectiveColorRow8(t, amounts, static_cast<uint8_t *>(row), rect.left, rect.right);
        result = WriteRow(context, row, y, nullptr, 0);
        if (result != RES_SUCCESS) return result;
    }
    return RES_SUCCESS;
}

}  // namespace

int32_t SelectiveColorImpl(BitmapDescriptor *bitmap, const SelectiveColorOptions *options,
                           int32_t start, int32_t end) {
    // This test precedes the colour check, so a grey bitmap with nothing to change is not refused
    // with RES_NEEDS_COLOR.
    if (AllAmountsZero(options)) return ReportProgressDone(bitmap);
    RowAccessPtr context;
    const int32_t open = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE, &context);
    if (open != RES_SUCCESS) return open;
    RowAccessContext *opened = context.get();
    if (GetRowWorkChannels(opened) == 1) return RES_NEEDS_COLOR;

    // Must agree with the depth test in SelectiveRows, which passes high on to the 16-bit code.
    // That function runs only above 8 bits per pixel, so the table exists whenever it is read.
    const bool deep = bitmap->bitsPerPixel > 8 && GetRowWorkBitsPerChannel(opened) == 16;
    auto tables = AllocKernelArray<SelectiveColorTables>(1);
    auto high = deep ? AllocKernelArray<HighTable>(1) : KernelBuffer<HighTable>();
    if (!tables || (deep && !high)) return RES_NO_MEMORY;
    BuildSelectiveColorTables(tables.get(), high.get());
    RECT rect;
    GetBitmapRegionBounds(bitmap, nullptr, &rect);
    Amounts amounts;
    ComputeAmounts(options, amounts);
    KernelBuffer<void> row(AllocRowBuffer(opened));
    if (!row) return RES_NO_MEMORY;

    int32_t result = BitmapHasRegion(bitmap) ? InitRegionRowProgress(opened, start, end, bitmap)
                                             : InitRowProgress(opened, start, end, bitmap);
    if (result != RES_SUCCESS) return result;
    if (bitmap->bitsPerPixel <= 8)
        result = SelectivePalette(bitmap, *tables, amounts);
    else
        result = SelectiveRows(opened, row.get(), rect, *tables, high.get(), amounts);
    // Row access ends before the bitmap is marked. Left to the destructors, row would go first,
    // because it was declared later. The mark is set only on success.
    context.reset();
    row.reset();
    if (result == RES_SUCCESS) MarkBitmapModified(bitmap);
    return result;
}

PX_EXPORT int32_t PXAPI PX_SelectiveColorBitmap(BitmapDescriptor *bitmap,
                                                const SelectiveColorOptions *options) {
    const int32_t entry = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED);
    if (entry != RES_SUCCESS) return entry;
    const int32_t record = CheckRecordEntry(options, SELECTIVE_COLOR_OPTIONS_SIZE);
    if (record != RES_SUCCESS) return record;
    return SelectiveColorImpl(bitmap, options, 0, 100);
}
