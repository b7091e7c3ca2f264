// Colour intensity balance: one table per channel built from shifts for the shadows,
// midtones and highlights, applied to the palette or to the rows channel by channel.
#include "tone/tone.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

template <typename T>
using MemoryPtr = KernelBuffer<T>;

constexpr uint32_t kShiftRecordSize = 16;

template <typename T>
MemoryPtr<T> Allocate(size_t count, uint32_t flags = 0) {
    // A count of zero still requests one element, so an empty palette is not mistaken for a failed
    // allocation.
    return MemoryPtr<T>(static_cast<T *>(AllocMemoryFlags(sizeof(T) * std::max<size_t>(count, 1), flags)));
}

inline int32_t ClampTo(int64_t v, int32_t max) {
    return static_cast<int32_t>(v < 0 ? 0 : (v > max ? max : v));
}
// The negated comparison sends NaN to 0 along with zero and negative values. Fractions are
// dropped, so 127.5 becomes 127.
inline uint32_t ClampDouble(double v, int32_t max) {
    if (!(v > 0.0)) return 0;
    if (v > max) return static_cast<uint32_t>(max);
    return static_cast<uint32_t>(v);
}

bool ShiftInRange(int32_t s) { return s >= -100 && s <= 100; }

// Reads the three records, so they must have passed CheckRecordEntry first. The range limit also
// keeps the divisors of the relative mode above zero.
int32_t CheckColorIntensityBalance(const BitmapDescriptor *bitmap, const ColorBalanceShift *shadows,
                                   const ColorBalanceShift *midtones,
                                   const ColorBalanceShift *highlights, uint32_t) {
    if (IsGrayScaleBitmap(bitmap)) return RES_NEEDS_COLOR;
    for (const ColorBalanceShift *r : {shadows, midtones, highlights})
        if (!ShiftInRange(r->red) || !ShiftInRange(r->blue) || !ShiftInRange(r->green))
            return RES_INVALID_PARAMETER;
    return 1;
}

// The weight curves A, B and C of the additive mode over n entries.
void BuildBalanceWeightTables(int32_t *a, int32_t *b, int32_t *c, uint32_t n) {
    // For 256 entries m is 255, q 64 and e 32. The curves b and c peak at q, a quarter of the way
    // up, not in the middle.
    const uint32_t m = n - 1, q = n / 4, e = n / 8;
    for (uint32_t i = 0; i <= m; ++i) {
        // Weights are in ten-thousandths. This one starts at 10000 for i = 0, reaches 10500 at i =
        // e and ends at 10889. The arithmetic is unsigned, and 10000 * 65535 still fits in 32
        // bits.
        a[i] = static_cast<int32_t>(11000u - 10000000u / (10000u * i / e + 10000u));
        const int32_t D = static_cast<int32_t>(i <= q ? q : m - q);
        // Distance from the peak in thousandths, with a separate divisor for each side, so it runs
        // from -1000 at the bottom through 0 at q to 1000 at the top.
        const int32_t d = 1000 * (static_cast<int32_t>(i) - static_cast<int32_t>(q)) / D;
        // A parabola: 6660 at q and 0 at both ends, so midtone shifts leave black and white alone.
        // The next one has the same shape with a peak of 3360.
        b[i] = (666000000 - 666 * d * d) / 100000;
        c[i] = (336000000 - 336 * d * d) / 100000;
    }
}

struct BalanceTables {
    MemoryPtr<uint32_t> red, green, blue;
};

// Additive mode: each value moves by weighted shifts, shadows, then midtones, then
// highlights, each weight looked up at the value reached so far.
int32_t ApplyColorIntensityBalance(BalanceTables &t, uint32_t n, const ColorBalanceShift *shadows,
                                   const ColorBalanceShift *midtones,
                                   const ColorBalanceShift *highlights) {
    MemoryPtr<int32_t> a = Allocate<int32_t>(n), b = Allocate<int32_t>(n), c = Allocate<int32_t>(n);
    if (!a || !b || !c) return RES_NO_MEMORY;
    BuildBalanceWeightTables(a.get(), b.get(), c.get(), n);
    // k stretches a shift given in 8-bit steps to the table's range: 1 for 256 entries, 257 for
    // 65536.
    const int32_t M = static_cast<int32_t>(n - 1), k = M / 255;
    const int32_t *A = a.get(), *B = b.get(), *C = c.get();
    struct Channel {
        uint32_t *table;
        int32_t s, m, h;
    };
    const Channel channels[3] = {
        {t.red.get(), shadows->red, midtones->red, highlights->red},
        {t.green.get(), shadows->green, midtones->green, highlights->green},
        {t.blue.get(), shadows->blue, midtones->blue, highlights->blue},
    };
    for (const Channel &ch : channels) {
        for (int32_t v = 0; v <= M; ++v) {
            const int32_t cv = ClampTo(v, M);
            // A raising shadow shift fades out at both ends, while a lowering one acts on the
            // whole range at full weight or slightly more. At -20 with 256 entries, 0 moves by -21
            // and 255 by -20. Highlights below do the reverse.
            const int32_t ws = ch.s > 0 ? C[cv] : A[M - cv];
            const int32_t x1 = v + ws * ch.s * k / 10000;
            // The value is clamped for the lookup but not in the running sum, so a later shift can
            // bring back what an earlier one pushed out. With shadows -20, midtones 0 and
            // highlights 30, 10 goes to -11 and then to 19, not to 30.
            const int32_t x2 = x1 + B[ClampTo(x1, M)] * ch.m * k / 10000;
            const int32_t c2 = ClampTo(x2, M);
            const int32_t wh = ch.h > 0 ? A[c2] : C[c2];
            const int32_t x3 = x2 + wh * ch.h * k / 10000;
            ch.table[v] = static_cast<uint32_t>(ClampTo(x3, M));
        }
    }
    return 1;
}

// Runs first, because it fills the tables from the index without reading them. The channel with
// the largest shift keeps its values; the others are darkened by their distance from it, with
// white held in place. For 256 entries and a distance of 55, 55 maps to 0, 155 to 127 and 255 to
// 255.
void BalanceShadowsRelative(uint32_t *const tables[3], int32_t M, const ColorBalanceShift *r) {
    const int32_t shifts[3] = {r->red, r->green, r->blue};
    const int32_t S = std::max({shifts[0], shifts[1], shifts[2]});
    const int32_t k = M / 255;
    for (int c = 0; c < 3; ++c) {
        const int32_t dc = (shifts[c] - S) * k;
        uint32_t *t = tables[c];
        for (int32_t j = 0; j <= M; ++j)
            t[j] = dc < 0 ? ClampDouble(static_cast<double>(j + dc) * M / (M + dc), M)
                          : static_cast<uint32_t>(j);
    }
}

// Each channel moves by its own shift less the other two, so raising red also lowers green and
// blue. It works on the values the shadow step left in the tables.
void BalanceMidtonesRelative(uint32_t *const tables[3], int32_t M, const ColorBalanceShift *r) {
    const uint32_t q = (static_cast<uint32_t>(M) + 1) / 4;
    const int32_t k = static_cast<int32_t>(static_cast<uint32_t>(M) / 255);
    const int32_t D[3] = {(r->red - r->green - r->blue) * k, (r->green - r->blue - r->red) * k,
                          (r->blue - r->green - r->red) * k};
    const double qd = q, upper = static_cast<double>(M) - q;
    for (int c = 0; c < 3; ++c) {
        uint32_t *t = tables[c];
        for (int32_t j = 0; j <= M; ++j) {
            const double v = t[j];
            // w is 0 at the quarter point and 1 at both ends, so the change is largest at q and
            // vanishes at black and white. With red 30 and the others 0, a value of 64 becomes 73
            // in red and 54 in green and blue.
            const double w = v <= qd ? std::fabs(v - qd) / qd : std::fabs(v - qd) / upper;
            t[j] = ClampDouble(v + (1.0 - w * w) * D[c] * 0.33, M);
        }
    }
}

// Brightens each channel by its distance above the smallest shift; the channel with that shift is
// skipped. The formula amounts to v * M / (M - dc): with M 255 and dc 55, 100 becomes 127 and
// values from 200 up become 255.
void BalanceHighlightsRelative(uint32_t *const tables[3], int32_t M, const ColorBalanceShift *r) {
    const int32_t shifts[3] = {r->red, r->green, r->blue};
    const int32_t L = std::min({shifts[0], shifts[1], shifts[2]});
    const int32_t k = M / 255;
    for (int c = 0; c < 3; ++c) {
        const int32_t dc = (shifts[c] - L) * k;
        if (dc <= 0) continue;
        uint32_t *t = tables[c];
        for (int32_t j = 0; j <= M; ++j) {
            const double v = t[j];
            t[j] = ClampDouble(M - ((M - v) - dc) * M / (M - dc), M);
        }
    }
}

// Relative mode: shadows, midtones and highlights in turn on tables that start cleared.
int32_t ApplyColorIntensityBalanceLum(BalanceTables &t, uint32_t n, const ColorBalanceShift *shadows,
                                      const ColorBalanceShift *midtones,
                                      const ColorBalanceShift *highlights) {
    // Red, green, blue, the same order as the shift arrays in the three steps. The shadow step
    // must come first, since the other two read back what it wrote.
    uint32_t *const tables[3] = {t.red.get(), t.green.get(), t.blue.get()};
    const int32_t M = static_cast<int32_t>(n - 1);
    BalanceShadowsRelative(tables, M, shadows);
    BalanceMidtonesRelative(tables, M, midtones);
    BalanceHighlightsRelative(tables, M, highlights);
    return 1;
}

// Needs tables of at least 256 entries, which the caller's choice of n guarantees. A palette that
// yields no entries ends in RES_FAILURE, and on success the answer is that of ReportProgressDone.
int32_t ColorBalancePalette(BitmapDescriptor *bitmap, const uint32_t *red, const uint32_t *green,
                            const uint32_t *blue) {
    const int32_t count = std::max(bitmap->paletteEntries, 0);
    MemoryPtr<PaletteEntry> palette = Allocate<PaletteEntry>(static_cast<size_t>(count));
    if (!palette) return RES_NO_MEMORY;
    const int32_t read = GetBitmapColors(bitmap, 0, count, palette.get());
    if (read == 0) return RES_FAILURE;
    for (int32_t i = 0; i < read; ++i) {
        PaletteEntry &e = palette.get()[i];
        e.blue = static_cast<uint8_t>(blue[e.blue]);
        e.green = static_cast<uint8_t>(green[e.green]);
        e.red = static_cast<uint8_t>(red[e.red]);
    }
    if (PutBitmapColors(bitmap, 0, read, palette.get()) == 0) return RES_FAILURE;
    return ReportProgressDone(bitmap);
}

}  // namespace

// Builds one table per channel, then applies them to the palette at up to 8 bits per pixel or to
// the rows otherwise. A relative value of 0 picks the additive mode, any other value the relative
// one.
PX_EXPORT int32_t PXAPI PX_ColorIntensityBalance(BitmapDescriptor *bitmap,
                                                 const ColorBalanceShift *shadows,
                                                 const ColorBalanceShift *midtones,
                                                 const ColorBalanceShift *highlights,
                                                 uint32_t relative) {
    int32_t answer = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED);
    if (answer != 1) return answer;
    for (const ColorBalanceShift *r : {shadows, midtones, highlights}) {
        // Must come before the range check, which reads the fields of all three records.
        answer = CheckRecordEntry(r, kShiftRecordSize);
        if (answer != 1) return answer;
    }
    answer = CheckColorIntensityBalance(bitmap, shadows, midtones, highlights, relative);
    if (answer != 1) return answer;

    // The table length must cover the sample range: 65536 entries from 48 bits per pixel, 256
    // below that.
    const uint32_t n = bitmap->bitsPerPixel >= 48 ? 65536u : 256u;
    BalanceTables t;
    // The relative mode builds on cleared tables.
    t.red = Allocate<uint32_t>(n, 1);
    t.green = Allocate<uint32_t>(n, 1);
    t.blue = Allocate<uint32_t>(n, 1);
    if (!t.red || !t.green || !t.blue) return RES_NO_MEMORY;
    answer = relative == 0 ? ApplyColorIntensityBalance(t, n, shadows, midtones, highlights)
                           : ApplyColorIntensityBalanceLum(t, n, shadows, midtones, highlights);
    if (answer != 1) return answer;

    if (bitmap->bitsPerPixel <= 8)
        return ColorBalancePalette(bitmap, t.red.get(), t.green.get(), t.blue.get());
    // One pass per channel, with 0 to 100 split among the three. A failure in a later pass returns
    // after the earlier channels have already been processed.
    answer = ApplyLUTDispatch(bitmap, t.red.get(), n, CHANNEL_RED, 0, 33);
    if (answer != 1) return answer;
    answer = ApplyLUTDispatch(bitmap, t.green.get(), n, CHANNEL_GREEN, 34, 66);
    if (answer != 1) return answer;
    return ApplyLUTDispatch(bitmap, t.blue.get(), n, CHANNEL_BLUE, 67, 100);
}
