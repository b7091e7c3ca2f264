// Holes removal. Worked on the region's spans rather than on pixels: the gaps between the
// spans of a row are the candidates, gaps of neighbouring rows that share a column are
// joined, and a gap joined to the outside of the region's bounds (a row's first or last
// gap, a row without spans, the rows above and below the bounds) is outside. Every other
// gap is enclosed and becomes part of the region. The new region is built in full before
// it replaces the old one, so a failure leaves the caller's region as it was.
#include "analysis/analysis.h"
#include "frame/scoped.h"
#include "platform/view/span_engine.h"

namespace {

// Union-find over the enclosed-gap candidates; node 0 stands for the outside, and joins
// keep the lower index as the root, so a gap is outside exactly when its root is 0.
uint32_t Root(uint32_t *parent, uint32_t i) {
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

void Join(uint32_t *parent, uint32_t a, uint32_t b) {
    a = Root(parent, a);
    b = Root(parent, b);
    if (a < b)
        parent[b] = a;
    else if (b < a)
        parent[a] = b;
}

// Walks a row's spans in column order, merging spans that touch or overlap: span(first,
// end) for each merged span and gap(first, end) for each gap between two of them, in
// order. Answers the row's extent [first start, last end), empty without spans.
template <typename Span, typename Gap>
void WalkRow(const int32_t *spans, uint32_t values, int32_t *lo, int32_t *hi, Span span, Gap gap) {
    bool any = false;
    int32_t start = 0, end = 0;
    *lo = 0;
    for (uint32_t k = 0; k + 1 < values; k += 2) {
        if (spans[k] >= spans[k + 1])
            continue;
        if (!any) {
            *lo = start = spans[k];
            any = true;
        } else if (spans[k] > end) {
            span(start, end);
            gap(end, spans[k]);
            start = spans[k];
        }
        end = std::max(end, spans[k + 1]);
    }
    if (any)
        span(start, end);
    *hi = any ? end : *lo;
}

struct RowExtent {
    int32_t lo, hi;      // first span start and last span end; lo == hi without spans
    uint32_t firstGap;   // node of the row's first enclosed-gap candidate
};

} // namespace

int32_t RemoveRegionHoles(BitmapDescriptor *bitmap) {
    int32_t result = CheckBitmapEntry(bitmap, ENTRY_NEEDS_PIXELS);
    if (result != RES_SUCCESS)
        return result;
    if (!BitmapHasRegion(bitmap))
        return RES_INVALID_PARAMETER;

    RECT bounds{};
    GetBitmapRegionBounds(bitmap, nullptr, &bounds);
    const int32_t rows = std::max(bounds.bottom - bounds.top, 0);
    pxview::RecordPtr filled;
    if (rows == 0 || bounds.right <= bounds.left) {
        // No pixel of the region inside the bitmap: nothing encloses anything.
        filled.reset(pxview::EmptyRecord());
        if (!filled)
            return RES_NO_MEMORY;
        FreeRegionData(bitmap->regionData);
        bitmap->regionData = filled.release();
        return RES_SUCCESS;
    }

    uint32_t widest = 2;
    GetBitmapRegionSize(bitmap, &widest);
    widest = std::max<uint32_t>(widest, 2);
    KernelBuffer<int32_t> spans = AllocKernelArray<int32_t>(widest);
    KernelBuffer<RowExtent> extent = AllocKernelArray<RowExtent>(static_cast<size_t>(rows) + 1);
    if (!spans || !extent)
        return RES_NO_MEMORY;

    // First pass: each row's extent and the number of gaps between its spans.
    uint64_t gaps = 0;
    for (int32_t r = 0; r < rows; ++r) {
        uint32_t values = widest;
        GetBitmapRegionRowSpans(bitmap, bounds.top + r, spans.get(), &values);
        RowExtent &e = extent.get()[r];
        e.firstGap = static_cast<uint32_t>(gaps + 1);
        WalkRow(spans.get(), std::min(values, widest), &e.lo, &e.hi, [](int32_t, int32_t) {},
                [&](int32_t, int32_t) { ++gaps; });
    }
    extent.get()[rows].firstGap = static_cast<uint32_t>(gaps + 1);
    if (gaps >= UINT32_MAX / 4)
        return RES_NO_MEMORY;
    const size_t nodes = static_cast<size_t>(gaps) + 1;
    KernelBuffer<uint32_t> parent = AllocKernelArray<uint32_t>(nodes);
    KernelBuffer<int32_t> gapSpan = AllocKernelArray<int32_t>(2 * nodes);
    if (!parent || !gapSpan)
        return RES_NO_MEMORY;
    uint32_t *up = parent.get();
    int32_t *g = gapSpan.get();
    for (size_t i = 0; i < nodes; ++i)
        up[i] = static_cast<uint32_t>(i);

    // Second pass: record the gaps, join each to the outside where a neighbouring row leaves
    // its columns open, and to the gaps of the row above that share a column.
    for (int32_t r = 0; r < rows; ++r) {
        uint32_t values = widest;
        GetBitmapRegionRowSpans(bitmap, bounds.top + r, spans.get(), &values);
        uint32_t node = extent.get()[r].firstGap;
        int32_t lo, hi;
        WalkRow(spans.get(), std::min(values, widest), &lo, &hi, [](int32_t, int32_t) {},
                [&](int32_t a, int32_t b) {
                    g[2 * node] = a;
                    g[2 * node + 1] = b;
                    ++node;
                });
        const uint32_t first = extent.get()[r].firstGap, last = extent.get()[r + 1].firstGap;
        for (int d = -1; d <= 1; d += 2) {
            const int32_t n = r + d;
            const bool open = n < 0 || n >= rows || extent.get()[n].lo >= extent.get()[n].hi;
            for (uint32_t i = first; i < last; ++i)
                if (open || g[2 * i] < extent.get()[n].lo || g[2 * i + 1] > extent.get()[n].hi)
                    Join(up, 0, i);
        }
        if (r == 0)
            continue;
        uint32_t i = first, j = extent.get()[r - 1].firstGap;
        const uint32_t jEnd = first;
        while (i < last && j < jEnd) {
            if (std::max(g[2 * i], g[2 * j]) < std::min(g[2 * i + 1], g[2 * j + 1]))
                Join(up, i, j);
            if (g[2 * i + 1] < g[2 * j + 1])
                ++i;
            else
                ++j;
        }
    }

    // The filled region: each row's spans with its enclosed gaps.
    pxview::RecordBuilder builder;
    pxview::BeginRecord(builder, bounds.top);
    for (int32_t r = 0; r < rows; ++r) {
        uint32_t values = widest;
        GetBitmapRegionRowSpans(bitmap, bounds.top + r, spans.get(), &values);
        uint32_t node = extent.get()[r].firstGap;
        int32_t lo, hi;
        WalkRow(spans.get(), std::min(values, widest), &lo, &hi,
                [&](int32_t a, int32_t b) { pxview::AddRecordSpan(builder, a, b); },
                [&](int32_t a, int32_t b) {
                    if (Root(up, node++) != 0)
                        pxview::AddRecordSpan(builder, a, b);
                });
        pxview::EndRecordRow(builder);
    }
    filled.reset(pxview::FinishRecord(builder));
    if (!filled)
        return RES_NO_MEMORY;
    FreeRegionData(bitmap->regionData);
    bitmap->regionData = filled.release();
    return RES_SUCCESS;
}

PX_EXPORT int32_t PXAPI PX_HolesRemovalBitmapRgn(BitmapDescriptor *bitmap) {
    return RemoveRegionHoles(bitmap);
}
