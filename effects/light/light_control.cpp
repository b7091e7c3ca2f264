// Light control: the image's measured levels (darkest, lower mean, mean, upper mean) are
// sent to the caller's lower, middle and upper levels through a table of straight
// segments, per channel, on the luminance or on the grey level.
#include "effects/light/light.h"

#include <cstring>

namespace {

// Levels measured from one histogram.
struct LightLevels {
    uint32_t darkest, mean, lower, upper;
};

// Mean of the levels lo .. hi - 1 by their counts (truncated), with the count of samples.
uint32_t MeanLevel(const uint32_t *histogram, uint32_t lo, uint32_t hi, uint64_t *count) {
    uint64_t n = 0, sum = 0;
    for (uint32_t l = lo; l < hi; ++l) {
        n += histogram[l];
        sum += uint64_t{l} * histogram[l];
    }
    *count = n;
    return n ? static_cast<uint32_t>(sum / n) : 0;
}

// Sums are exact in 64 bits (a count of at most 2^32 per level), so both sample widths
// measure alike.
LightLevels MeasureLightLevels(const uint32_t *histogram, uint32_t top) {
    LightLevels v{};
    uint32_t d = 0;
    while (d < top && histogram[d] == 0) ++d;
    v.darkest = d;
    uint64_t count = 0;
    v.mean = MeanLevel(histogram, d, top + 1, &count);
    v.lower = MeanLevel(histogram, d, std::max(d, v.mean), &count);
    v.upper = MeanLevel(histogram, v.mean, top + 1, &count);
    if (count == 0) v.upper = v.mean;
    return v;
}

// Entries a .. b (inclusive) of the table on the line from output p to output q; a = b
// sets entry a to p; a > b writes nothing. Outputs never fall (q >= p), so the truncated
// quotient is the floor, exact in 64-bit integers.
void FillLevelSegment(int32_t *table, uint32_t a, uint32_t b, int32_t p, int32_t q) {
    if (a > b) return;
    if (a == b) {
        table[a] = p;
        return;
    }
    const uint64_t rise = static_cast<uint64_t>(int64_t{q} - p), run = b - a;
    for (uint32_t x = a; x <= b; ++x) table[x] = p + static_cast<int32_t>((uint64_t{x - a} * rise) / run);
}

// Luminance of the working samples, limited to the top level (white's weights add up
// to 32769).
inline uint32_t LightLuminance(uint32_t b, uint32_t g, uint32_t r, uint32_t top) {
    const uint64_t y = (19235 * uint64_t{g} + 9798 * uint64_t{r} + 3736 * uint64_t{b}) >> 15;
    return y > top ? top : static_cast<uint32_t>(y);
}
inline uint32_t LightGray(uint32_t b, uint32_t g, uint32_t r) { return (2 * r + 5 * g + b + 4) / 8; }

struct LightControlWork {
    RowAccessContext *context = nullptr;
    void *row = nullptr;
    int32_t *spans = nullptr;
    uint32_t *histograms = nullptr;  // tables x levels counts
    int32_t *tables = nullptr;       // tables x levels outputs
    ~LightControlWork() {
        FreeLightBuffers(context, row, spans);
        if (histograms) FreeMemory(histograms);
        if (tables) FreeMemory(tables);
    }
};

// Counting pass: the samples of the region's pixels of each row of the rectangle.
template <typename S>
int32_t CountLightLevels(LightControlWork &w, const RECT &rect, uint32_t channels, uint32_t mode, uint32_t levels,
                         uint32_t top) {
    uint32_t *h0 = w.histograms, *h1 = h0 + levels, *h2 = h1 + levels;
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        uint32_t entries = 0;
        const int32_t result = ReadRow(w.context, w.row, y, w.spans, &entries);
        if (result != RES_SUCCESS) return result;
        const S *row = static_cast<const S *>(w.row);
        for (uint32_t k = 0; k + 1 < entries; k += 2) {
            const int32_t from = std::max(w.spans[k], rect.left), to = std::min(w.spans[k + 1], rect.right);
            for (int32_t x = from; x < to; ++x) {
                if (channels == 1) {
                    ++h0[row[x]];
                    continue;
                }
                const S *p = row + static_cast<size_t>(x) * 3;
                if (mode == LIGHT_CONTROL_PER_CHANNEL) {
                    ++h0[p[0]];
                    ++h1[p[1]];
                    ++h2[p[2]];
                } else if (mode == LIGHT_CONTROL_LUMINANCE) {
                    ++h0[LightLuminance(p[0], p[1], p[2], top)];
                } else {
                    ++h0[LightGray(p[0], p[1], p[2])];
                }
            }
        }
    }
    return RES_SUCCESS;
}

// Applying pass: the rectangle's part of each row through the tables; the write changes
// only region pixels and steps the progress.
template <typename S>
int32_t ApplyLightControl(LightControlWork &w, const RECT &rect, uint32_t channels, uint32_t mode, uint32_t levels,
                          uint32_t top) {
    const int32_t *t0 = w.tables, *t1 = t0 + levels, *t2 = t1 + levels;
    if (mode != LIGHT_CONTROL_PER_CHANNEL) t1 = t2 = t0;
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        int32_t result = ReadRow(w.context, w.row, y, nullptr, nullptr);
        if (result != RES_SUCCESS) return result;
        S *row = static_cast<S *>(w.row);
        if (channels == 1) {
            for (int32_t x = rect.left; x < rect.right; ++x) row[x] = static_cast<S>(t0[row[x]]);
        } else if (mode == LIGHT_CONTROL_LUMINANCE) {
            // The luminance's change moves all three channels alike.
            for (int32_t x = rect.left; x < rect.right; ++x) {
                S *p = row + static_cast<size_t>(x) * 3;
                const int64_t Y = LightLuminance(p[0], p[1], p[2], top);
                const int64_t d = t0[Y] - Y;
                for (int c = 0; c < 3; ++c) p[c] = static_cast<S>(std::clamp<int64_t>(p[c] + d, 0, top));
            }
        } else {
            for (int32_t x = rect.left; x < rect.right; ++x) {
                S *p = row + static_cast<size_t>(x) * 3;
                p[0] = static_cast<S>(t0[p[0]]);
                p[1] = static_cast<S>(t1[p[1]]);
                p[2] = static_cast<S>(t2[p[2]]);
            }
        }
        result = WriteRow(w.context, w.row, y, nullptr, 0);
        if (result != RES_SUCCESS) return result;
    }
    return RES_SUCCESS;
}

// Checks of the export that the engine repeats; a null bitmap fails here.
int32_t CheckLightControl(const BitmapDescriptor *bitmap, const int32_t *lower, const int32_t *middle,
                          const int32_t *upper, uint32_t mode) {
    if (!(bitmap->flags & BITMAP_FLAG_ALLOCATED)) return RES_FAILURE;
    if (mode != LIGHT_CONTROL_PER_CHANNEL && mode != LIGHT_CONTROL_LUMINANCE && mode != LIGHT_CONTROL_GRAY)
        return RES_INVALID_PARAMETER;
    if (!lower || !middle || !upper) return RES_INVALID_PARAMETER;
    return RES_SUCCESS;
}

}  // namespace

int32_t LightControlImpl(BitmapDescriptor *bitmap, const int32_t *lower, const int32_t *middle,
                         const int32_t *upper, uint32_t mode) {
    if (!bitmap) return RES_FAILURE;
    int32_t result = CheckLightControl(bitmap, lower, middle, upper, mode);
    if (result != RES_SUCCESS) return result;

    LightControlWork w;
    RowAccessContext *opened = nullptr;
    result = OpenRowAccess(bitmap, &opened, ROW_ACCESS_WHOLE);
    if (result != RES_SUCCESS) {
        if (opened) CloseRowAccess(opened);
        return result;
    }
    w.context = opened;
    const uint32_t bits = GetRowWorkBitsPerChannel(w.context), channels = GetRowWorkChannels(w.context);
    w.row = AllocRowBuffer(w.context);
    if (!w.row) return RES_NO_MEMORY;

    const uint32_t top = bits == 16 ? 65535 : 255, levels = top + 1;
    const uint32_t tableCount = mode == LIGHT_CONTROL_PER_CHANNEL ? 3 : 1;
    for (uint32_t i = 0; i < tableCount; ++i) {
        const int64_t l = lower[i], m = middle[i], u = upper[i];
        if (l < 0 || m < 0 || u < 0 || l > top || m > top || u > top || l > m || m > u) return RES_INVALID_PARAMETER;
    }

    const size_t entries = size_t{tableCount} * levels;
    w.histograms = static_cast<uint32_t *>(AllocMemory(entries * sizeof(uint32_t)));
    w.tables = static_cast<int32_t *>(AllocMemory(entries * sizeof(int32_t)));
    w.spans = AllocRowSpanBuffer(w.context);
    if (!w.histograms || !w.tables || !w.spans) return RES_NO_MEMORY;
    std::memset(w.histograms, 0, entries * sizeof(uint32_t));
    std::memset(w.tables, 0, entries * sizeof(int32_t));

    RECT rect{};
    GetBitmapRegionBounds(bitmap, nullptr, &rect);
    result = BitmapHasRegion(bitmap) ? InitRegionRowProgressFull(w.context, bitmap)
                                     : InitRowProgressFull(w.context, bitmap);
    if (result != RES_SUCCESS) return result;

    result = bits == 16 ? CountLightLevels<uint16_t>(w, rect, channels, mode, levels, top)
                        : CountLightLevels<uint8_t>(w, rect, channels, mode, levels, top);
    if (result != RES_SUCCESS) return result;

    for (uint32_t i = 0; i < tableCount; ++i) {
        const LightLevels v = MeasureLightLevels(w.histograms + size_t{i} * levels, top);
        int32_t *table = w.tables + size_t{i} * levels;
        const int32_t T = static_cast<int32_t>(top);
        // A later segment overwrites the entry where it meets the one before.
        FillLevelSegment(table, v.darkest, v.lower, 0, lower[i]);
        FillLevelSegment(table, v.lower, v.mean, lower[i], middle[i]);
        FillLevelSegment(table, v.mean, v.upper, middle[i], upper[i]);
        FillLevelSegment(table, v.upper, top, upper[i], T);
    }

    result = bits == 16 ? ApplyLightControl<uint16_t>(w, rect, channels, mode, levels, top)
                        : ApplyLightControl<uint8_t>(w, rect, channels, mode, levels, top);
    if (result != RES_SUCCESS) return result;
    MarkBitmapModified(bitmap);
    return RES_SUCCESS;
}

PX_EXPORT int32_t PXAPI PX_LightControlBitmap(BitmapDescriptor *bitmap, const int32_t *lowerLevels,
                                              const int32_t *middleLevels, const int32_t *upperLevels,
                                              uint32_t mode) {
    int32_t result = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED | ENTRY_NEEDS_PIXELS);
    if (result != RES_SUCCESS) return result;
    result = CheckLightControl(bitmap, lowerLevels, middleLevels, upperLevels, mode);
    if (result != RES_SUCCESS) return result;
    if (BitmapHasRegion(bitmap)) {
        RECT bounds{};
        GetBitmapRegionBounds(bitmap, nullptr, &bounds);
        if (bounds.left == bounds.right || bounds.top == bounds.bottom) return RES_EMPTY_RANGE;
    }
    return LightControlImpl(bitmap, lowerLevels, middleLevels, upperLevels, mode);
}
