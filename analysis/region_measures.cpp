// Region measures: growing or shrinking a region by whole pixel layers, its border ring's
// length and pixels, and the largest distance in a point set.
//
// A layer is what one pass of a one-pixel frame along the inside of the region's border
// takes away (or, growing, of its complement's border adds): the pixels with a neighbour
// outside to the left, right, above or below. One layer is therefore one erosion (or
// dilation) by the four-neighbour cross, done here on the region's spans row by row: a
// shrunk row is the row narrowed by one pixel at both ends of each span and cut by the rows
// above and below; a grown row is the row widened by one pixel joined with the rows above
// and below. Each layer costs the spans it touches, so k layers cost k passes over the
// spans, however far the region reaches. Where the region's box, grown by the layers, holds
// few 64-pixel words for its spans, the layers run on bit rows instead: a word of a layer is
// the word and its four neighbours or-ed (growing) or and-ed (shrinking).
//
// The perimeter and the contour only see the ring inside the bitmap (after the caller's
// move), so they read the region only within the bitmap's window, one pixel wider.
#include "analysis/analysis.h"
#include "frame/scoped.h"
#include "platform/view/bitmap_region.h"
#include "platform/view/span_engine.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// ---- rows of spans -----------------------------------------------------------------------
// Rows top .. top + rows - 1 of a region: row r holds the values at[r] .. at[r + 1] of
// `values`, two per span (first column, column after the last), ascending, apart.
struct SpanRows {
    int64_t top = 0;
    uint32_t rows = 0;
    KernelBuffer<uint32_t> at;
    KernelBuffer<int32_t> values;
    size_t capacity = 0;  // values

    size_t Count() const { return rows ? at.get()[rows] : 0; }
    const int32_t *Row(int64_t r, uint32_t *n) const {
        if (r < 0 || r >= rows) {
            *n = 0;
            return nullptr;
        }
        *n = at.get()[r + 1] - at.get()[r];
        return values.get() + at.get()[r];
    }
    // Room for `rowCount` rows and `valueCount` values; the contents are not kept.
    bool Reserve(uint64_t rowCount, uint64_t valueCount) {
        if (rowCount >= UINT32_MAX || valueCount >= UINT32_MAX) return false;
        at = AllocKernelArray<uint32_t>(size_t(rowCount) + 1);
        if (valueCount > capacity || !values) {
            values = AllocKernelArray<int32_t>(size_t(valueCount));
            capacity = values ? size_t(valueCount) : 0;
        }
        rows = static_cast<uint32_t>(rowCount);
        return at && values;
    }
};

// The record's rows first .. last - 1, each clipped to [left, right), as span rows.
int32_t LoadRows(const RegionData *record, int64_t first, int64_t last, int64_t left, int64_t right,
                 SpanRows *out) {
    const auto clampRow = [](int64_t y) { return std::clamp<int64_t>(y, INT32_MIN, int64_t{INT32_MAX} + 1); };
    first = clampRow(first);
    last = std::max(first, clampRow(last));
    uint64_t bound = 0;
    for (int64_t y = first; y < last; ++y) {
        const int32_t *spans = nullptr;
        bound += pxview::RecordRow(record, static_cast<int32_t>(y), &spans) & ~1u;
    }
    if (!out->Reserve(uint64_t(last - first), bound)) return RES_NO_MEMORY;
    out->top = first;
    uint32_t *at = out->at.get();
    int32_t *v = out->values.get();
    uint32_t n = 0;
    for (int64_t y = first; y < last; ++y) {
        at[y - first] = n;
        const uint32_t rowStart = n;
        const int32_t *spans = nullptr;
        const uint32_t values = pxview::RecordRow(record, static_cast<int32_t>(y), &spans) & ~1u;
        for (uint32_t k = 0; k < values; k += 2) {
            const int32_t a = static_cast<int32_t>(std::max<int64_t>(spans[k], left));
            const int32_t b = static_cast<int32_t>(std::min<int64_t>(spans[k + 1], right));
            if (a >= b) continue;
            if (n > rowStart && a <= v[n - 1]) {  // touching or overlapping: one span
                v[n - 1] = std::max(v[n - 1], b);
                continue;
            }
            v[n++] = a;
            v[n++] = b;
        }
    }
    at[last - first] = n;
    return RES_SUCCESS;
}

// a and b intersected; answers the values written (at most na + nb).
uint32_t Intersect(const int32_t *a, uint32_t na, const int32_t *b, uint32_t nb, int32_t *out) {
    uint32_t i = 0, j = 0, n = 0;
    while (i < na && j < nb) {
        const int32_t lo = std::max(a[i], b[j]), hi = std::min(a[i + 1], b[j + 1]);
        if (lo < hi) {
            out[n++] = lo;
            out[n++] = hi;
        }
        if (a[i + 1] < b[j + 1]) i += 2;
        else j += 2;
    }
    return n;
}

// a without b; answers the values written (at most na + nb).
uint32_t Subtract(const int32_t *a, uint32_t na, const int32_t *b, uint32_t nb, int32_t *out) {
    uint32_t n = 0, j = 0;
    for (uint32_t i = 0; i < na; i += 2) {
        int32_t lo = a[i];
        const int32_t hi = a[i + 1];
        while (j < nb && b[j + 1] <= lo) j += 2;
        for (uint32_t k = j; k < nb && b[k] < hi; k += 2) {
            if (b[k] > lo) {
                out[n++] = lo;
                out[n++] = b[k];
            }
            lo = std::max(lo, b[k + 1]);
        }
        if (lo < hi) {
            out[n++] = lo;
            out[n++] = hi;
        }
    }
    return n;
}

// One layer off: each row narrowed by a pixel at both ends of its spans and cut by its
// neighbours above and below (rows beyond the list are empty). `scratch` holds three times
// the widest row.
void ShrinkLayer(const SpanRows &in, SpanRows *out, int32_t *scratch) {
    out->top = in.top;
    uint32_t *at = out->at.get();
    int32_t *v = out->values.get();
    uint32_t n = 0;
    for (uint32_t r = 0; r < in.rows; ++r) {
        at[r] = n;
        uint32_t na, nb, nc;
        const int32_t *a = in.Row(int64_t{r} - 1, &na), *b = in.Row(r, &nb), *c = in.Row(int64_t{r} + 1, &nc);
        if (!na || !nb || !nc) continue;
        uint32_t narrowed = 0;
        for (uint32_t k = 0; k < nb; k += 2)
            if (int64_t{b[k + 1]} - b[k] > 2) {
                scratch[narrowed++] = b[k] + 1;
                scratch[narrowed++] = b[k + 1] - 1;
            }
        if (!narrowed) continue;
        int32_t *cut = scratch + nb;
        const uint32_t ncut = Intersect(a, na, c, nc, cut);
        n += Intersect(scratch, narrowed, cut, ncut, v + n);
    }
    at[in.rows] = n;
}

// One layer on: each row widened by a pixel at both ends of its spans and joined with its
// neighbours above and below; the list gains a row at each end.
void GrowLayer(const SpanRows &in, SpanRows *out) {
    out->top = in.top - 1;
    uint32_t *at = out->at.get();
    int32_t *v = out->values.get();
    uint32_t n = 0;
    for (int64_t r = -1; r <= int64_t{in.rows}; ++r) {
        at[r + 1] = n;
        uint32_t na, nb, nc;
        const int32_t *a = in.Row(r - 1, &na), *b = in.Row(r, &nb), *c = in.Row(r + 1, &nc);
        uint32_t i = 0, j = 0, k = 0;
        const uint32_t rowStart = n;
        for (;;) {
            // The next span by its first column: from a, from b widened, or from c.
            int32_t lo = INT32_MAX, hi = 0;
            int which = -1;
            if (i < na && a[i] < lo) lo = a[i], hi = a[i + 1], which = 0;
            if (j < nb && b[j] - 1 < lo) lo = b[j] - 1, hi = b[j + 1] + 1, which = 1;
            if (k < nc && c[k] < lo) lo = c[k], hi = c[k + 1], which = 2;
            if (which < 0) break;
            (which == 0 ? i : which == 1 ? j : k) += 2;
            if (n > rowStart && lo <= v[n - 1]) {
                v[n - 1] = std::max(v[n - 1], hi);
            } else {
                v[n++] = lo;
                v[n++] = hi;
            }
        }
    }
    at[in.rows + 2] = n;
}

uint32_t WidestRow(const SpanRows &rows) {
    uint32_t widest = 0;
    for (uint32_t r = 0; r < rows.rows; ++r) widest = std::max(widest, rows.at.get()[r + 1] - rows.at.get()[r]);
    return widest;
}

// `layers` layers on or off `rows`, `after(i)` called after layer i (a result other than 1
// stops); a shrink stops once nothing is left.
// The first set (or clear, with `set` false) bit of a bit row at or after `from`; the row's
// length when there is none.
uint64_t NextBit(const uint64_t *row, size_t words, uint64_t from, bool set) {
    const uint64_t length = uint64_t{words} * 64;
    while (from < length) {
        const uint64_t w = (set ? row[from / 64] : ~row[from / 64]) >> (from % 64);
        if (w) return std::min(length, from + static_cast<uint64_t>(__builtin_ctzll(w)));
        from = (from / 64 + 1) * 64;
    }
    return length;
}

// The layers on bit rows: a layer is one pass of whole words (a pixel and its four
// neighbours, or-ed to grow, and-ed to shrink), taken where the region's box, grown by the
// layers, holds few words for its spans. The rows come back as spans.
template <typename After>
int32_t ResizeLayersOnBits(SpanRows *rows, uint32_t layers, bool grow, After after, int64_t minX, size_t words,
                           uint32_t margin) {
    const uint64_t height = uint64_t{rows->rows} + 2 * uint64_t{margin};
    const size_t cells = words * size_t(height);
    KernelBuffer<uint64_t> bits = AllocKernelArray<uint64_t>(cells), next = AllocKernelArray<uint64_t>(cells);
    if (!bits || !next) return RES_NO_MEMORY;
    std::fill_n(bits.get(), cells, 0);
    const int64_t left = minX - margin;
    for (uint32_t r = 0; r < rows->rows; ++r) {
        uint32_t n;
        const int32_t *spans = rows->Row(r, &n);
        uint64_t *row = bits.get() + (size_t(r) + margin) * words;
        for (uint32_t k = 0; k < n; k += 2)
            for (uint64_t x = uint64_t(spans[k] - left), end = uint64_t(spans[k + 1] - left); x < end;) {
                const uint64_t upto = std::min(end, (x / 64 + 1) * 64);
                const uint64_t ones = upto - x == 64 ? ~uint64_t{0} : ((uint64_t{1} << (upto - x)) - 1) << (x % 64);
                row[x / 64] |= ones;
                x = upto;
            }
    }
    bool any = true;
    for (uint32_t i = 0; i < layers; ++i) {
        if (!grow && !any) break;
        uint64_t seen = 0;
        for (uint64_t y = 0; y < height; ++y) {
            const uint64_t *mid = bits.get() + size_t(y) * words;
            const uint64_t *up = y > 0 ? mid - words : nullptr, *down = y + 1 < height ? mid + words : nullptr;
            uint64_t *out = next.get() + size_t(y) * words;
            for (size_t k = 0; k < words; ++k) {
                const uint64_t m = mid[k];
                const uint64_t west = (m << 1) | (k > 0 ? mid[k - 1] >> 63 : 0);
                const uint64_t east = (m >> 1) | (k + 1 < words ? mid[k + 1] << 63 : 0);
                const uint64_t u = up ? up[k] : 0, d = down ? down[k] : 0;
                const uint64_t o = grow ? m | west | east | u | d : m & west & east & u & d;
                out[k] = o;
                seen |= o;
            }
        }
        any = seen != 0;
        std::swap(bits, next);
        const int32_t result = after(i);
        if (result != RES_SUCCESS) return result;
    }
    // Back to spans: the runs of set bits, counted first.
    uint64_t values = 0;
    const uint64_t length = uint64_t{words} * 64;
    for (uint64_t y = 0; y < height; ++y) {
        const uint64_t *row = bits.get() + size_t(y) * words;
        for (uint64_t x = NextBit(row, words, 0, true); x < length; x = NextBit(row, words, x, true)) {
            x = NextBit(row, words, x, false);
            values += 2;
        }
    }
    SpanRows out;
    if (!out.Reserve(height, values)) return RES_NO_MEMORY;
    out.top = rows->top - margin;
    uint32_t *at = out.at.get(), n = 0;
    int32_t *v = out.values.get();
    for (uint64_t y = 0; y < height; ++y) {
        at[y] = n;
        const uint64_t *row = bits.get() + size_t(y) * words;
        for (uint64_t x = NextBit(row, words, 0, true); x < length; x = NextBit(row, words, x, true)) {
            const uint64_t end = NextBit(row, words, x, false);
            v[n++] = static_cast<int32_t>(left + int64_t(x));
            v[n++] = static_cast<int32_t>(left + int64_t(end));
            x = end;
        }
    }
    at[height] = n;
    *rows = std::move(out);
    return RES_SUCCESS;
}

template <typename After>
int32_t ResizeLayers(SpanRows *rows, uint32_t layers, bool grow, After after) {
    // Bit rows where the box (grown by the layers) has no more words than a few per span
    // value: a far-reaching region stays on its spans.
    if (rows->Count() && layers) {
        int64_t minX = INT64_MAX, maxX = INT64_MIN;
        for (uint32_t r = 0; r < rows->rows; ++r) {
            uint32_t n;
            const int32_t *spans = rows->Row(r, &n);
            if (n) minX = std::min<int64_t>(minX, spans[0]), maxX = std::max<int64_t>(maxX, spans[n - 1]);
        }
        const uint32_t margin = grow ? layers : 0;
        const uint64_t words = (uint64_t(maxX - minX) + 2 * uint64_t{margin} + 63) / 64;
        const uint64_t height = uint64_t{rows->rows} + 2 * uint64_t{margin};
        if (words * height <= 4 * (rows->Count() + height) + 4096)
            return ResizeLayersOnBits(rows, layers, grow, after, minX, size_t(words), margin);
    }
    SpanRows next;
    KernelBuffer<int32_t> scratch;
    for (uint32_t i = 0; i < layers; ++i) {
        if (!grow && rows->Count() == 0) break;
        // A shrunk row holds at most the values of its three rows, a grown one likewise.
        const uint64_t bound = 3 * uint64_t{rows->Count()};
        if (!next.Reserve(uint64_t{rows->rows} + (grow ? 2 : 0), bound)) return RES_NO_MEMORY;
        if (grow) {
            GrowLayer(*rows, &next);
        } else {
            scratch = AllocKernelArray<int32_t>(3 * size_t{WidestRow(*rows)});
            if (!scratch) return RES_NO_MEMORY;
            ShrinkLayer(*rows, &next, scratch.get());
        }
        std::swap(*rows, next);
        const int32_t result = after(i);
        if (result != RES_SUCCESS) return result;
    }
    return RES_SUCCESS;
}

// The rows as a region record; null (with RES_SUCCESS) when they hold no span.
int32_t RowsRecord(const SpanRows &rows, pxview::RecordPtr *out) {
    out->reset();
    if (rows.Count() == 0) return RES_SUCCESS;
    pxview::RecordBuilder builder;
    pxview::BeginRecord(builder, static_cast<int32_t>(rows.top));
    for (uint32_t r = 0; r < rows.rows; ++r) {
        uint32_t n;
        const int32_t *spans = rows.Row(r, &n);
        pxview::AddRecordSpans(builder, spans, n, 0);
        pxview::EndRecordRow(builder);
    }
    out->reset(pxview::FinishRecord(builder));
    if (!*out) return RES_NO_MEMORY;
    if (pxview::RecordKind(out->get()) == NULLREGION) out->reset();
    return RES_SUCCESS;
}

int32_t ResizeRegionImpl(BitmapDescriptor *bitmap, uint32_t amount, bool grow, bool band) {
    ScopedProgress progress;
    int32_t result = InitProgressFull(progress.get(), bitmap);
    if (result != RES_SUCCESS) return result;
    amount = std::min(amount, static_cast<uint32_t>(std::max(bitmap->width - 1, bitmap->height - 1)));
    // The whole stored region, also where it reaches past the bitmap; an empty one stays so.
    const RECT bounds = pxview::RecordBox(bitmap->regionData, nullptr);
    const bool empty = pxview::RecordKind(bitmap->regionData) == NULLREGION;
    if (grow && (int64_t{std::min(bounds.left, bounds.top)} - amount < std::numeric_limits<int32_t>::min() ||
                 int64_t{std::max(bounds.right, bounds.bottom)} + amount > std::numeric_limits<int32_t>::max()))
        return RES_INVALID_PARAMETER;
    for (const int32_t step : {1, 3}) {
        result = StepProgress(progress.get(), step);
        if (result != RES_SUCCESS) return result;
    }
    SpanRows rows;
    if (!empty) {
        const int64_t wide = std::numeric_limits<int64_t>::max() / 4;
        result = LoadRows(bitmap->regionData, bounds.top, bounds.bottom, -wide, wide, &rows);
        if (result != RES_SUCCESS) return result;
    }
    result = StepProgress(progress.get(), 7);
    if (result != RES_SUCCESS) return result;
    // One report per layer; a shrink stops once nothing is left. An empty region has no
    // spans to move, but a grow still reports its layers.
    const auto report = [&](uint32_t i) {
        return StepProgress(progress.get(), 7 + MulDiv(91, static_cast<int32_t>(i), static_cast<int32_t>(amount)));
    };
    if (empty) {
        for (uint32_t i = 0; grow && i < amount; ++i) {
            result = report(i);
            if (result != RES_SUCCESS) return result;
        }
    } else {
        result = ResizeLayers(&rows, amount, grow, report);
        if (result != RES_SUCCESS) return result;
    }
    pxview::RecordPtr resized;
    if (!empty) {
        result = RowsRecord(rows, &resized);
        if (result != RES_SUCCESS) return result;
    }
    result = StepProgress(progress.get(), 98);
    if (result != RES_SUCCESS) return result;
    if (!empty && band) {
        // The ring added, or the ring removed; a shrink that removes everything removes the
        // whole region, and that is its band.
        pxview::RecordPtr ring(grow ? pxview::CombineRecords(resized.get(), bitmap->regionData, pxview::SPAN_A_MINUS_B)
                                    : pxview::CombineRecords(bitmap->regionData, resized.get(), pxview::SPAN_A_MINUS_B));
        if (!ring) return RES_NO_MEMORY;
        resized = std::move(ring);
    }
    result = StepProgress(progress.get(), 100);
    if (result != RES_SUCCESS) return result;
    // The new region was made whole first, so every failure above keeps the old one. A
    // shrink that leaves nothing leaves the bitmap without a region.
    if (!empty) {
        FreeRegionData(bitmap->regionData);
        bitmap->regionData = resized.release();
    }
    return RES_SUCCESS;
}

// The border ring (the pixels a one-layer shrink removes), moved by the transform, as far
// as it lies inside the bitmap: rows of spans in the region's own coordinates, from the
// first to the last row with ring pixels inside, and their pixel count. The region is read
// only in the bitmap's window (moved back) and one pixel around it, which is all that the
// shrink looks at there. The shrink reports as a one-layer PX_ResizeBitmapRgn reports, to
// the status callback in force; the transform is refused as it would be for the whole
// ring. With a null `ring` only the count is made.
int32_t BorderRingInside(BitmapDescriptor *bitmap, const RegionTransform *transform, SpanRows *ring,
                         uint64_t *area) {
    *area = 0;
    if (ring) ring->rows = 0;
    const RegionData *record = bitmap->regionData;
    const RECT box = pxview::RecordBox(record, nullptr);
    const bool empty = pxview::RecordKind(record) == NULLREGION;
    // On a 1 x 1 bitmap the shrink's amount is cut to 0: nothing is removed, no ring.
    const bool layer = static_cast<uint32_t>(std::max(bitmap->width - 1, bitmap->height - 1)) >= 1;
    const bool anyRing = layer && !empty;
    const int64_t dx = transform ? transform->xOffset : 0, dy = transform ? transform->yOffset : 0;
    const int64_t left = std::max<int64_t>(box.left, -dx), right = std::min<int64_t>(box.right, bitmap->width - dx);
    const int64_t top = std::max<int64_t>(box.top, -dy), bottom = std::min<int64_t>(box.bottom, bitmap->height - dy);

    ScopedProgress progress;
    int32_t result = InitProgressFull(progress.get(), bitmap);
    for (const int32_t step : {1, 3})
        if (result == RES_SUCCESS) result = StepProgress(progress.get(), step);
    if (result != RES_SUCCESS) return result;
    SpanRows region, shrunk;
    KernelBuffer<int32_t> scratch;
    if (anyRing && left < right && top < bottom) {
        result = LoadRows(record, top - 1, bottom + 1, left - 1, right + 1, &region);
        if (result != RES_SUCCESS) return result;
        scratch = AllocKernelArray<int32_t>(3 * size_t{WidestRow(region)});
        if (!scratch || !shrunk.Reserve(region.rows, 3 * uint64_t{region.Count()}) ||
            (ring && !ring->Reserve(uint64_t(bottom - top), region.Count() + shrunk.capacity)))
            return RES_NO_MEMORY;
        ShrinkLayer(region, &shrunk, scratch.get());
    }
    if (anyRing && left < right && top < bottom && !ring) {
        // What the shrink keeps lies inside the window (its pixels had their four neighbours
        // read), so the ring holds the region's pixels inside the window less those.
        for (uint32_t r = 1; r + 1 < region.rows; ++r) {
            uint32_t n;
            const int32_t *spans = region.Row(r, &n);
            for (uint32_t k = 0; k < n; k += 2) {
                const int64_t first = std::max<int64_t>(spans[k], left), end = std::min<int64_t>(spans[k + 1], right);
                *area += uint64_t(std::max<int64_t>(end - first, 0));
            }
        }
        for (size_t k = 0; k < shrunk.Count(); k += 2)
            *area -= uint64_t(int64_t{shrunk.values.get()[k + 1]} - shrunk.values.get()[k]);
    } else if (anyRing && left < right && top < bottom) {
        // Row by row: the region inside the window less what the shrink kept.
        const int32_t window[2] = {static_cast<int32_t>(left), static_cast<int32_t>(right)};
        uint32_t *at = ring->at.get(), n = 0, first = UINT32_MAX, last = 0;
        int32_t *v = ring->values.get();
        for (uint32_t r = 0; r < ring->rows; ++r) {
            at[r] = n;
            uint32_t na, nb;
            const int32_t *a = region.Row(int64_t{r} + 1, &na), *b = shrunk.Row(int64_t{r} + 1, &nb);
            const uint32_t clipped = Intersect(a, na, window, 2, scratch.get());
            const uint32_t added = Subtract(scratch.get(), clipped, b, nb, v + n);
            for (uint32_t k = 0; k < added; k += 2) *area += uint64_t(int64_t{v[n + k + 1]} - v[n + k]);
            if (added) {
                first = std::min(first, r);
                last = r;
            }
            n += added;
        }
        at[ring->rows] = n;
        // Trimmed to the rows with ring pixels.
        if (first == UINT32_MAX) {
            ring->rows = 0;
        } else {
            ring->top = top + first;
            for (uint32_t r = 0; r + first <= last + 1; ++r) at[r] = at[r + first];
            ring->rows = last - first + 1;
        }
    }
    // The shrink's one layer is reported when there was one to take off.
    result = StepProgress(progress.get(), 7);
    if (result == RES_SUCCESS && anyRing) result = StepProgress(progress.get(), 7);
    for (const int32_t step : {98, 100})
        if (result == RES_SUCCESS) result = StepProgress(progress.get(), step);
    if (result != RES_SUCCESS) return result;
    // The ring's box is the region's box: moving it must keep every coordinate in range.
    if (transform && anyRing &&
        (box.left + dx < INT32_MIN || box.right + dx > INT32_MAX || box.top + dy < INT32_MIN ||
         box.bottom + dy > INT32_MAX))
        return RES_INVALID_PARAMETER;
    return RES_SUCCESS;
}

int32_t GetRgnPerimeterLengthImpl(BitmapDescriptor *bitmap, const RegionTransform *transform, uint32_t *length) {
    if (!BitmapHasRegion(bitmap)) return RES_NO_REGION;
    uint64_t area = 0;
    const int32_t result = BorderRingInside(bitmap, transform, nullptr, &area);
    if (result != RES_SUCCESS) return result;
    *length = static_cast<uint32_t>(std::min<uint64_t>(area, UINT32_MAX));
    return RES_SUCCESS;
}

struct GlobalBlock {
    HGLOBAL handle = nullptr;
    ~GlobalBlock() {
        if (handle) {
            GlobalUnlock(handle);
            GlobalFree(handle);
        }
    }
};

int32_t GetRgnContourPointsImpl(BitmapDescriptor *bitmap, const RegionTransform *transform, POINT **points,
                                uint32_t *count) {
    *points = nullptr;
    *count = 0;
    if (!BitmapHasRegion(bitmap)) return RES_NO_REGION;
    SpanRows ring;
    uint64_t area = 0;
    int32_t result;
    {
        SilentStatusCallback quiet;
        result = BorderRingInside(bitmap, transform, &ring, &area);
    }
    if (result != RES_SUCCESS) return result;
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(area, UINT32_MAX));
    if (n == 0) return RES_NO_REGION;

    ScopedProgress progress;
    GlobalBlock block;
    block.handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size_t(n) * sizeof(POINT));
    auto *list = block.handle ? static_cast<POINT *>(GlobalLock(block.handle)) : nullptr;
    if (!list) return RES_NO_MEMORY;
    for (const int32_t step : {-1, 5, 15, 25}) {
        result = step < 0 ? InitProgressFull(progress.get(), bitmap) : StepProgress(progress.get(), step);
        if (result != RES_SUCCESS) return result;
    }
    // Points in the bitmap's coordinates, the ring's rows top to bottom.
    const int32_t dx = transform ? transform->xOffset : 0, dy = transform ? transform->yOffset : 0;
    const int64_t rows = ring.rows;
    uint32_t listed = 0;
    int32_t reported = 25;
    for (uint32_t r = 0; r < ring.rows; ++r) {
        uint32_t values;
        const int32_t *spans = ring.Row(r, &values);
        const auto y = static_cast<int32_t>(ring.top + r + dy);
        for (uint32_t k = 0; k < values; k += 2)
            for (int32_t x = spans[k]; x < spans[k + 1] && listed < n; ++x) list[listed++] = POINT{x + dx, y};
        const int64_t i = r;
        const auto percent = static_cast<int32_t>(25 + i * 74 / rows);
        if (i > 0 && percent != reported) {
            reported = percent;
            result = StepProgress(progress.get(), percent);
            if (result != RES_SUCCESS) return result;
        }
    }
    result = StepProgress(progress.get(), 100);
    if (result != RES_SUCCESS) return result;
    if (listed == area) {
        *points = list;
        *count = n;
        block.handle = nullptr;  // the caller's from now on
    }
    return RES_SUCCESS;
}

}  // namespace

PX_EXPORT int32_t PXAPI PX_ResizeBitmapRgn(BitmapDescriptor *bitmap, uint32_t amount, uint32_t flags,
                                           uint32_t band) {
    if (amount == 0) return RES_INVALID_PARAMETER;
    if (bitmap == nullptr || !(bitmap->flags & BITMAP_FLAG_ALLOCATED)) return RES_FAILURE;
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    if (!BitmapHasRegion(bitmap)) return 0;
    return ResizeRegionImpl(bitmap, amount, (flags & 1) != 0, band != 0);
}

PX_EXPORT int32_t PXAPI PX_GetRgnPerimeterLength(BitmapDescriptor *bitmap, const RegionTransform *transform,
                                                 uint32_t *length) {
    if (bitmap == nullptr) return RES_FAILURE;
    // The descriptor size and signed samples are checked as the sibling measures check them.
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    if (!(bitmap->flags & BITMAP_FLAG_ALLOCATED)) return RES_FAILURE;
    if (bitmap->flags & BITMAP_FLAG_SIGNED) return RES_SIGNED_DATA_NOT_SUPPORTED;
    if (length == nullptr) return RES_INVALID_PARAMETER;
    return GetRgnPerimeterLengthImpl(bitmap, transform, length);
}

PX_EXPORT int32_t PXAPI PX_GetRgnContourPoints(BitmapDescriptor *bitmap, const RegionTransform *transform,
                                               POINT **points, uint32_t *count) {
    const int32_t result = CheckBitmapEntry(bitmap, ENTRY_NEEDS_PIXELS);
    if (result != RES_SUCCESS) return result;
    if (points == nullptr || count == nullptr) return RES_INVALID_PARAMETER;
    return GetRgnContourPointsImpl(bitmap, transform, points, count);
}

PX_EXPORT int32_t PXAPI PX_GetFeretsDiameter(const POINT *points, uint32_t count, uint32_t *diameter,
                                             uint32_t *first, uint32_t *second) {
    if (points == nullptr || count == 0 || diameter == nullptr || first == nullptr || second == nullptr)
        return RES_INVALID_PARAMETER;
    double largest = 0;
    for (uint32_t i = 0; i < count; ++i)
        for (uint32_t j = i; j < count; ++j) {
            const double d = std::hypot(double(points[i].x) - points[j].x, double(points[i].y) - points[j].y);
            if (d > largest) {
                largest = d;
                *first = i;
                *second = j;
            }
        }
    *diameter = static_cast<uint32_t>(std::min(largest * 1000, 4294967295.0));
    return RES_SUCCESS;
}
