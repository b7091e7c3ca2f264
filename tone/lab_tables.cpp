// Table-driven L*a*b*: integer arithmetic and table reads in place of powers, for
// operations that convert whole bitmaps and rebuild the tables on every call.
#include "tone/color_space.h"
#include "tone/color_space_internal.h"

#include <cmath>
#include <cstdint>

using namespace colorspace;

namespace {

constexpr int32_t kProducts = 256;       // product arrays indexed by a sample
// White reaches 278 here: the Z coefficients sum to 1.088754, and 255 times that is 277.6. A
// byte-sized array would be too short for it.
constexpr int32_t kProductsZ = 279;      // product arrays indexed by z of the way back
constexpr int32_t kUnit = 10001;         // F, LY, YL: index i stands for i / 10000
constexpr int32_t kFiLow = -6400;        // FI is indexed kFiLow..kFiHigh
constexpr int32_t kFiHigh = 12560;
constexpr int32_t kFiOffset = 6401;      // FI's entry 0 within its block
// Covers -6401..12560: 6401 entries below zero, zero itself and 12560 above it make 18962.
constexpr int32_t kFiBlock = 18962;
constexpr int32_t kDiffOffset = 10000;   // AT and BT are indexed -10000..9999
constexpr int32_t kDiffBlock = 20001;

// Scaled by 1000000, nine factors for the way forward and then nine for the way back.
// FillLabTables pairs them with product tables by position, so their order must match the LAB_
// indices. The Y factors sum to exactly 1000000, which keeps white at index 10000.
constexpr int32_t kCoefficient[18] = {412453,  357580,   180423,   212671,  715160,  72169,
                                      19334,   119193,   950227,   3240479, -969256, 55648,
                                      -1537150, 1875992, -204043,  -498535, 41556,   1057311};

// The pointer is stored even when it is null, so the caller need only test the result and
// FreeLabTables can skip the gap.
int32_t *Take(LabTables *tables, int32_t index, int32_t entries) {
    int32_t *block = static_cast<int32_t *>(AllocMemory(static_cast<size_t>(entries) * sizeof(int32_t)));
    tables->table[index] = block;
    return block;
}

// The way back reads FI and the product arrays at computed indices that colours outside
// the forward conversion's reach can push past the arrays: they are limited to them.
inline int32_t FiAt(const int32_t *fi, int64_t k) {
    // For example, fy = 9999 with b = -128 asks for 9999 + 6400 = 16399 and gets entry 12560.
    return fi[Clamp<int64_t>(k, kFiLow, kFiHigh)];
}

}  // namespace

// All or nothing: on failure the blocks already taken are freed and every pointer is null again.
// Pointers held on entry are overwritten without being freed, so release an earlier set first.
int32_t AllocLabTables(LabTables *tables) {
    if (tables == nullptr) return RES_INVALID_PARAMETER;
    for (int32_t i = 0; i < LAB_TABLE_COUNT; ++i) tables->table[i] = nullptr;
    static constexpr int32_t kProductOrder[18] = {2, 1, 0, 5, 4, 3, 8, 7, 6,
                                                  11, 10, 9, 14, 13, 12, 17, 16, 15};
    bool ok = true;
    // Once ok is false the short circuit stops further allocation, and the remaining pointers keep
    // the null set above.
    for (int32_t index : kProductOrder)
        ok = ok && Take(tables, index, index >= LAB_RED_FROM_Z ? kProductsZ : kProducts) != nullptr;
    ok = ok && Take(tables, LAB_F, kUnit) != nullptr;
    ok = ok && Take(tables, LAB_LY, kUnit) != nullptr;
    ok = ok && Take(tables, LAB_YL, kUnit) != nullptr;
    ok = ok && Take(tables, LAB_FI_BLOCK, kFiBlock) != nullptr;
    // Shifting the base lets readers use negative indices directly: entry -6401 is the first
    // element of the block. The shifted pointer must not be passed to FreeMemory.
    if (ok) tables->table[LAB_FI] = tables->table[LAB_FI_BLOCK] + kFiOffset;
    ok = ok && Take(tables, LAB_AT_BLOCK, kDiffBlock) != nullptr;
    if (ok) tables->table[LAB_AT] = tables->table[LAB_AT_BLOCK] + kDiffOffset;
    ok = ok && Take(tables, LAB_BT_BLOCK, kDiffBlock) != nullptr;
    if (ok) tables->table[LAB_BT] = tables->table[LAB_BT_BLOCK] + kDiffOffset;
    if (!ok) {
        FreeLabTables(tables);
        return RES_NO_MEMORY;
    }
    return RES_SUCCESS;
}

// Expects a set that AllocLabTables filled successfully; the table pointers themselves are not
// tested. F must be built before LY, which is derived from it.
int32_t FillLabTables(LabTables *tables) {
    if (tables == nullptr) return RES_INVALID_PARAMETER;
    int32_t **t = tables->table;
    for (int32_t index = 0; index < 18; ++index) {
        const int32_t n = index >= LAB_RED_FROM_Z ? kProductsZ : kProducts;
        // The largest product, 3240479 * 255 = 826322145, still fits in 32 bits.
        for (int32_t v = 0; v < n; ++v) t[index][v] = kCoefficient[index] * v;
    }
    int32_t *f = t[LAB_F];
    for (int32_t i = 0; i <= 88; ++i) f[i] = static_cast<int32_t>(7.787 * i + 1379.0);
    // F holds 10000 times the L*a*b* cube root. With t = i / 10000, the cube root of 0.1 * i is
    // ten times that of t, hence the factor 1000. The straight part ends at 88 because the limit,
    // 0.008856, lies between 88 and 89.
    for (int32_t i = 89; i < kUnit; ++i) f[i] = static_cast<int32_t>(std::pow(0.1 * i, 0.333333) * 1000);
    int32_t *ly = t[LAB_LY];
    for (int32_t i = 0; i <= 88; ++i) ly[i] = (903 * i + 5000) / 10000;
    // This is 116 * f - 16 in units of 1/10000, with 5000 added for rounding: -160000 + 5000 =
    // -155000. The top entry, f = 9999, gives 1004884 / 10000 = 100.
    for (int32_t i = 89; i < kUnit; ++i) ly[i] = (116 * f[i] - 155000) / 10000;
    // Every entry of the blocks is filled, also the one spare entry each holds.
    int32_t *at = t[LAB_AT], *bt = t[LAB_BT];
    for (int32_t k = -kDiffOffset; k <= kDiffOffset; ++k) {
        at[k] = (500 * k + 5000) / 10000;
        bt[k] = (200 * k + 5000) / 10000;
    }
    int32_t *yl = t[LAB_YL];
    for (int32_t l = 0; l < kUnit; ++l) yl[l] = 0;
    for (int32_t l = 0; l <= 100; ++l) {
        int32_t y = static_cast<int32_t>(std::pow((l + 16) * 0.008620689655172414, 3.0) * 10000);
        // Dark values follow the straight line L* / 903.3 instead of the cube. For l = 5 the cube
        // gives 59, so the entry becomes 500000 / 9033 = 55.
        if (y < 89) y = 100000 * l / 9033;
        yl[l] = y;
    }
    int32_t *fi = t[LAB_FI];
    // Entries below about 1379 are negative, for example fi[1000] = -48, so a reader that uses the
    // result as an index must limit it first.
    for (int32_t k = -kFiOffset; k <= kFiHigh; ++k) {
        const double v = k * 0.0001;
        fi[k] = v > 0.206893 ? static_cast<int32_t>(std::pow(v, 3.0) * 10000)
                             : static_cast<int32_t>((v - 0.137931) * 1284.191601386927);
    }
    return RES_SUCCESS;
}

void FreeLabTables(LabTables *tables) {
    if (tables == nullptr) return;
    for (int32_t i = 0; i < LAB_TABLE_COUNT; ++i) {
        // FI, AT and BT point into blocks that are freed on their own.
        if (i != LAB_FI && i != LAB_AT && i != LAB_BT && tables->table[i] != nullptr)
            FreeMemory(tables->table[i]);
    }
    for (int32_t i = 0; i < LAB_TABLE_COUNT; ++i) tables->table[i] = nullptr;
}

namespace colorspace {

// first and end count pixels, not rows, with end excluded. Each pixel is read fully before it is
// written, so bgr and lab may be the same buffer.
void LabTableRowsForward8(const LabTables *tables, const uint8_t *bgr, uint8_t *lab,
                          int32_t first, int32_t end) {
    int32_t *const *t = tables->table;
    const int32_t *f = t[LAB_F], *ly = t[LAB_LY], *at = t[LAB_AT], *bt = t[LAB_BT];
    for (int64_t i = first; i < end; ++i) {
        const uint8_t *p = bgr + 3 * i;
        const int32_t b = p[0], g = p[1], r = p[2];
        // The divisors bring white to 10000 on all three axes, the last valid index of F: for Y,
        // 255 * 1000000 / 25500 = 10000. A smaller divisor would read past the table.
        const int32_t yi = (t[LAB_Y_FROM_RED][r] + t[LAB_Y_FROM_GREEN][g] + t[LAB_Y_FROM_BLUE][b]) / 25500;
        const int32_t xi = (t[LAB_X_FROM_RED][r] + t[LAB_X_FROM_GREEN][g] + t[LAB_X_FROM_BLUE][b]) / 24236;
        const int32_t zi = (t[LAB_Z_FROM_RED][r] + t[LAB_Z_FROM_GREEN][g] + t[LAB_Z_FROM_BLUE][b]) / 27763;
        uint8_t *o = lab + 3 * i;
        o[0] = static_cast<uint8_t>(ly[yi]);
        // F runs from 1379 to 9999, so differences stay within 8620 either way, inside AT and BT.
        // Negative results are stored as two's complement bytes, which LabTableRowsBack8 reads as
        // signed.
        o[1] = static_cast<uint8_t>(at[f[xi] - f[yi]]);
        o[2] = static_cast<uint8_t>(bt[f[yi] - f[zi]]);
    }
}

void LabTableRowsBack8(const LabTables *tables, const uint8_t *lab, uint8_t *bgr, int32_t first,
                       int32_t end) {
    int32_t *const *t = tables->table;
    const int32_t *f = t[LAB_F], *fi = t[LAB_FI], *yl = t[LAB_YL];
    for (int64_t i = first; i < end; ++i) {
        const uint8_t *p = lab + 3 * i;
        // YL holds L* 0..100 only.
        const int32_t l = p[0] < 100 ? p[0] : 100;
        const int32_t a = static_cast<int8_t>(p[1]), b = static_cast<int8_t>(p[2]);
        const int32_t y = yl[l];
        const int32_t fy = f[y];
        // Inverts a* = 500 * (fx - fy): at F's scale one unit of a* is 20, and one of b* is 50.
        // The factor 242 is X's white on the byte scale. The limit is needed at both ends, since
        // FI can be negative or exceed white.
        const int32_t x = Clamp(FiAt(fi, fy + 20 * a) * 242 / 10000, 0, kProducts - 1);
        const int32_t yy = y * 255 / 10000;
        const int32_t z = Clamp(FiAt(fi, fy - 50 * b) * 278 / 10000, 0, kProductsZ - 1);
        const int64_t rr = (static_cast<int64_t>(t[LAB_RED_FROM_X][x]) + t[LAB_RED_FROM_Y][yy] + t[LAB_RED_FROM_Z][z]) / 1000000;
        const int64_t gg = (static_cast<int64_t>(t[LAB_GREEN_FROM_X][x]) + t[LAB_GREEN_FROM_Y][yy] + t[LAB_GREEN_FROM_Z][z]) / 1000000;
        const int64_t bb = (static_cast<int64_t>(t[LAB_BLUE_FROM_X][x]) + t[LAB_BLUE_FROM_Y][yy] + t[LAB_BLUE_FROM_Z][z]) / 1000000;
        uint8_t *o = bgr + 3 * i;
        o[0] = static_cast<uint8_t>(Clamp<int64_t>(bb, 0, 255));
        o[1] = static_cast<uint8_t>(Clamp<int64_t>(gg, 0, 255));
        o[2] = static_cast<uint8_t>(Clamp<int64_t>(rr, 0, 255));
    }
}

// Computes the sums directly, because product tables for 16-bit samples would be far larger. L* is
// stored times 100, a* and b* times 257.
void LabTableRowsForward16(const LabTables *tables, const uint16_t *bgr, uint8_t *lab,
                           int32_t first, int32_t end) {
    const int32_t *f = tables->table[LAB_F];
    for (int64_t i = first; i < end; ++i) {
        const uint16_t *p = bgr + 3 * i;
        const int64_t b = p[0], g = p[1], r = p[2];
        const int64_t yi = (2126 * r + 7152 * g + 722 * b) / 65535;
        const int64_t xi = (4124 * r + 3576 * g + 1804 * b) / 62288;
        const int64_t zi = (193 * r + 1192 * g + 9502 * b) / 71352;
        // The two branches meet at the limit: for yi = 89 both give 803.
        const int64_t l = yi > 89 ? (116 * static_cast<int64_t>(f[yi]) - 160000) / 100 : yi * 9033 / 1000;
        // One step of F is 0.05 of a*, and 0.05 * 257 = 12.85; for b* it is 0.02 * 257 = 5.14.
        const int64_t a = static_cast<int64_t>(f[xi] - f[yi]) * 1285 / 100;
        const int64_t bb = static_cast<int64_t>(f[yi] - f[zi]) * 514 / 100;
        uint8_t *o = lab + 6 * i;
        Store16(o, static_cast<uint32_t>(l));
        Store16(o + 2, static_cast<uint32_t>(a));
        Store16(o + 4, static_cast<uint32_t>(bb));
    }
}

void LabTableRowsBack16(const LabTables *tables, const uint8_t *lab, uint16_t *bgr,
                        int32_t first, int32_t end) {
    const int32_t *f = tables->table[LAB_F], *fi = tables->table[LAB_FI];
    for (int64_t i = first; i < end; ++i) {
        const uint8_t *p = lab + 6 * i;
        const int64_t l = Load16(p);
        const int64_t a = static_cast<int16_t>(Load16(p + 2));
        const int64_t b = static_cast<int16_t>(Load16(p + 4));
        // Uses the power itself because YL knows whole L* values only, while l counts hundredths.
        // The factor is 1 / 11600, that is 116 * 100.
        int64_t y = static_cast<int64_t>(std::pow((static_cast<double>(l) + 1600) * 8.620689655172413e-5, 3.0) * 10000.0);
        if (y < 89) y = l * 10000 / 90330;
        y = Clamp<int64_t>(y, 0, kUnit - 1);  // F's range; only L* above 100 reaches past it
        const int64_t fy = f[y];
        const int64_t x = static_cast<int64_t>(FiAt(fi, fy + a * 100 / 1285)) * 62288 / 10000;
        const int64_t yy = y * 65535 / 10000;
        const int64_t z = static_cast<int64_t>(FiAt(fi, fy - b * 100 / 514)) * 71352 / 10000;
        uint16_t *o = bgr + 3 * i;
        // Needs 64 bits: x can reach 123417, and 32404 times that is beyond INT32_MAX. Negative x
        // and z are kept, as they index nothing here; only the finished sample is limited.
        o[2] = static_cast<uint16_t>(Clamp<int64_t>((32404 * x - 15371 * yy - 4985 * z + 5000) / 10000, 0, 65535));
        o[1] = static_cast<uint16_t>(Clamp<int64_t>((-9692 * x + 18759 * yy + 415 * z + 5000) / 10000, 0, 65535));
        o[0] = static_cast<uint16_t>(Clamp<int64_t>((556 * x - 2040 * yy + 10573 * z + 5000) / 10000, 0, 65535));
    }
}

}  // namespace colorspace
