// Region measures: growing or shrinking a region by whole pixel layers, its border ring's
// length and pixels, and the largest distance in a point set.
//
// A layer is what one pass of a one-pixel frame along the inside of the region's border
// takes away (or, growing, of its complement's border adds): the pixels with a neighbour
// outside to the left, right, above or below. k layers are therefore exactly the pixels
// within city-block distance k of the outside (or, growing, of the region), so the work is
// one two-pass distance transform however many layers are asked for.
#include "analysis/analysis.h"
#include "frame/scoped.h"
#include "platform/view/bitmap_region.h"
#include "platform/view/span_engine.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr uint32_t kFar = std::numeric_limits<uint32_t>::max() / 2;

// City-block distances over a w x h grid, from the cells holding 0 (every other cell holds
// kFar); with `edgeIsSource` the cells beyond the grid count as sources too.
void CityBlockDistances(uint32_t *d, uint32_t w, uint32_t h, bool edgeIsSource) {
    const uint32_t beyond = edgeIsSource ? 0 : kFar;
    for (uint32_t y = 0; y < h; ++y) {
        uint32_t *row = d + size_t(y) * w;
        const uint32_t *up = y > 0 ? row - w : nullptr;
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t left = x > 0 ? row[x - 1] : beyond, above = up ? up[x] : beyond;
            row[x] = std::min(row[x], std::min(left, above) + 1);
        }
    }
    for (uint32_t y = h; y-- > 0;) {
        uint32_t *row = d + size_t(y) * w;
        const uint32_t *down = y + 1 < h ? row + w : nullptr;
        for (uint32_t x = w; x-- > 0;) {
            const uint32_t right = x + 1 < w ? row[x + 1] : beyond, below = down ? down[x] : beyond;
            row[x] = std::min(row[x], std::min(right, below) + 1);
        }
    }
}

// The region's pixels as a w x h grid from (gridLeft, gridTop): 0 inside (the sources when
// growing) or outside (the sources when shrinking), kFar elsewhere.
void MarkRegion(const RegionData *record, int64_t gridLeft, int64_t gridTop, uint32_t w, uint32_t h, uint32_t *grid,
                bool insideIsSource) {
    std::fill_n(grid, size_t(w) * h, insideIsSource ? kFar : 0u);
    for (uint32_t y = 0; y < h; ++y) {
        const int32_t *spans = nullptr;
        const uint32_t values = pxview::RecordRow(record, static_cast<int32_t>(gridTop + y), &spans);
        uint32_t *row = grid + size_t(y) * w;
        for (uint32_t k = 0; k + 1 < values; k += 2)
            std::fill(row + (spans[k] - gridLeft), row + (spans[k + 1] - gridLeft), insideIsSource ? 0u : kFar);
    }
}

// The bitmap's region grown or shrunk by `amount` layers, as a new record (null when a
// shrink leaves nothing); the region's bounds are not empty.
int32_t ResizedRecord(const RegionData *record, const RECT &bounds, uint32_t amount, bool grow,
                      pxview::RecordPtr *out, uint32_t *deepest) {
    // The grid: the region's box, grown by the amount when growing.
    const int64_t margin = grow ? amount : 0;
    const int64_t gridLeft = bounds.left - margin, gridTop = bounds.top - margin;
    const auto w = static_cast<uint64_t>(bounds.right - int64_t{bounds.left} + 2 * margin);
    const auto h = static_cast<uint64_t>(bounds.bottom - int64_t{bounds.top} + 2 * margin);
    if (w > SIZE_MAX / sizeof(uint32_t) / h) return RES_NO_MEMORY;
    KernelBuffer<uint32_t> grid = AllocKernelArray<uint32_t>(size_t(w) * h);
    if (!grid) return RES_NO_MEMORY;
    MarkRegion(record, gridLeft, gridTop, static_cast<uint32_t>(w), static_cast<uint32_t>(h), grid.get(), grow);
    CityBlockDistances(grid.get(), static_cast<uint32_t>(w), static_cast<uint32_t>(h), !grow);
    *deepest = grow ? 0 : *std::max_element(grid.get(), grid.get() + size_t(w) * h);

    // Growing keeps the cells within `amount` of the region, shrinking those farther than
    // `amount` from its outside.
    const auto kept = [&](uint32_t v) { return grow ? v <= amount : v > amount; };
    pxview::RecordBuilder builder;
    pxview::BeginRecord(builder, static_cast<int32_t>(gridTop));
    for (uint32_t y = 0; y < h; ++y) {
        const uint32_t *row = grid.get() + size_t(y) * w;
        for (uint32_t x = 0; x < w;) {
            if (!kept(row[x])) {
                ++x;
                continue;
            }
            const uint32_t first = x;
            while (x < w && kept(row[x])) ++x;
            pxview::AddRecordSpan(builder, static_cast<int32_t>(gridLeft + first), static_cast<int32_t>(gridLeft + x));
        }
        pxview::EndRecordRow(builder);
    }
    pxview::RecordPtr resized(pxview::FinishRecord(builder));
    if (!resized) return RES_NO_MEMORY;
    if (pxview::RecordKind(resized.get()) == NULLREGION) resized.reset();
    *out = std::move(resized);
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
    pxview::RecordPtr resized;
    uint32_t deepest = 0;
    if (!empty) {
        result = ResizedRecord(bitmap->regionData, bounds, amount, grow, &resized, &deepest);
        if (result != RES_SUCCESS) return result;
    }
    result = StepProgress(progress.get(), 7);
    if (result != RES_SUCCESS) return result;
    // One report per layer; a shrink stops once nothing is left.
    const uint32_t passes = grow ? amount : std::min(amount, deepest);
    for (uint32_t i = 0; i < passes; ++i) {
        result = StepProgress(progress.get(), 7 + MulDiv(91, static_cast<int32_t>(i), static_cast<int32_t>(amount)));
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

// The border ring (the pixels a one-layer shrink removes) as the bitmap's region, moved by
// the transform; *initial receives the region to give back.
int32_t SetBorderRing(BitmapDescriptor *bitmap, const RegionTransform *transform, pxview::RecordPtr *initial) {
    initial->reset(CopyRegionRecord(bitmap->regionData));
    if (!*initial) return RES_NO_MEMORY;
    const int32_t result = PX_ResizeBitmapRgn(bitmap, 1, 2, 0);
    if (result != RES_SUCCESS) return result;
    pxview::RecordPtr ring(BitmapHasRegion(bitmap)
                               ? pxview::CombineRecords(initial->get(), bitmap->regionData, pxview::SPAN_XOR)
                               : CopyRegionRecord(initial->get()));
    if (!ring) return RES_NO_MEMORY;
    if (transform) {
        const int32_t moved = pxview::ApplyTransform(ring.get(), transform);
        if (moved != RES_SUCCESS) return moved;
    }
    FreeRegionData(bitmap->regionData);
    bitmap->regionData = ring.release();
    return RES_SUCCESS;
}

// Puts the region back as it was on entry, on every path.
struct RegionRestore {
    BitmapDescriptor *bitmap;
    pxview::RecordPtr initial;
    ~RegionRestore() {
        if (initial) {
            FreeRegionData(bitmap->regionData);
            bitmap->regionData = initial.release();
        }
    }
};

int32_t GetRgnPerimeterLengthImpl(BitmapDescriptor *bitmap, const RegionTransform *transform, uint32_t *length) {
    if (!BitmapHasRegion(bitmap)) return RES_NO_REGION;
    RegionRestore restore{bitmap, nullptr};
    const int32_t result = SetBorderRing(bitmap, transform, &restore.initial);
    if (result != RES_SUCCESS) return result;
    uint32_t area = 0;
    GetBitmapRegionArea(bitmap, &area);
    *length = area;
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
    RegionRestore restore{bitmap, nullptr};
    int32_t result;
    {
        SilentStatusCallback quiet;
        result = SetBorderRing(bitmap, transform, &restore.initial);
    }
    if (result != RES_SUCCESS) return result;
    uint32_t n = 0;
    GetBitmapRegionArea(bitmap, &n);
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
    uint32_t spanValues = 2;
    GetBitmapRegionSize(bitmap, &spanValues);
    KernelBuffer<int32_t> spans = AllocKernelArray<int32_t>(spanValues);
    if (!spans) return RES_NO_MEMORY;
    RECT ring{};
    GetBitmapRegionBounds(bitmap, nullptr, &ring);
    const int64_t rows = ring.bottom - ring.top;
    uint32_t listed = 0;
    int32_t reported = 25;
    for (int32_t y = ring.top; y < ring.bottom; ++y) {
        uint32_t values = spanValues;
        GetBitmapRegionRowSpans(bitmap, y, spans.get(), &values);
        for (uint32_t k = 0; k + 1 < values; k += 2)
            for (int32_t x = spans.get()[k]; x < spans.get()[k + 1] && listed < n; ++x) list[listed++] = POINT{x, y};
        const int64_t i = y - ring.top;
        const auto percent = static_cast<int32_t>(25 + i * 74 / rows);
        if (i > 0 && percent != reported) {
            reported = percent;
            result = StepProgress(progress.get(), percent);
            if (result != RES_SUCCESS) return result;
        }
    }
    result = StepProgress(progress.get(), 100);
    if (result != RES_SUCCESS) return result;
    if (listed == n) {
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
