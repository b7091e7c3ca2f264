// Page slicing: the items of a scanned page found on a reduced grey copy (the analysis page)
// and handed to the caller one at a time, scaled back to the page. The skew is measured on a
// 1-bit copy of the analysis page and limited; a straightened page is cut from a turned copy,
// so the caller's page is never changed.
#include "document/document.h"

#include "frame/scoped.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

constexpr int32_t kAnalysisSide = 540;

// A FreeMemoryAlt block held by its pointer, which the pipeline's steps may replace or clear.
template <typename T>
struct AltList {
    T *entries = nullptr;
    uint32_t count = 0;
    ~AltList() { FreeMemoryAlt(entries); }
};

// The position of step k of start..end.
int32_t StepPosition(int32_t start, int32_t end, int32_t k) {
    return static_cast<int32_t>(int64_t{start} + (int64_t{end} - start) * k / 100);
}

// Truncated toward zero into 32 bits; values beyond the range stop at its ends.
int64_t Truncated(double value) {
    if (!(value == value)) return 0;
    const double limit = static_cast<double>(std::numeric_limits<int32_t>::max());
    return static_cast<int64_t>(std::clamp(value, -limit - 1, limit));
}

int32_t ClampToInt32(int64_t value) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Row and column groups of the items, appended to the list (kinds and roles 1 and 2).
int32_t AppendGroups(AltList<SliceRect> &list) {
    const uint32_t items = list.count;
    auto entries = AllocKernelArray<MergeEntry>(items);
    if (!entries) return RES_NO_MEMORY;
    auto fill = [&] {
        for (uint32_t i = 0; i < items; ++i) {
            const SliceRect &s = list.entries[i];
            entries.get()[i] = MergeEntry{s.left, s.top, s.right, s.bottom, 1, 0};
        }
    };
    AltList<RECT> rows, columns;
    fill();
    int32_t result = MergeRowNeighbours(entries.get(), items, &rows.entries, &rows.count);
    if (result != RES_SUCCESS) return result;
    fill();
    result = MergeColumnNeighbours(entries.get(), items, &columns.entries, &columns.count);
    if (result != RES_SUCCESS) return result;
    for (int32_t role = 1; role <= 2; ++role) {
        const AltList<RECT> &groups = role == 1 ? rows : columns;
        for (uint32_t i = 0; i < groups.count; ++i) {
            const RECT &g = groups.entries[i];
            if (IsRectEmpty(&g)) continue;
            if (!AppendAltEntry(&list.entries, &list.count,
                                SliceRect{g.left, g.top, g.right, g.bottom, role, 0, 0, 0, 0, role}))
                return RES_NO_MEMORY;
        }
    }
    return RES_SUCCESS;
}

// Limits the measured skew to +-|largest|, in 64 bits so that the most negative limit has
// an absolute value.
int32_t LimitAngle(int32_t angle, int32_t largest) {
    const int64_t limit = std::llabs(int64_t{largest});
    return static_cast<int32_t>(std::clamp<int64_t>(angle, -limit, limit));
}

// Measures the skew of the analysis page on a 1-bit copy, limited to the largest angle.
int32_t MeasureSkew(BitmapDescriptor *analysis, ProgressRange *progress, int32_t largest, int32_t *angle) {
    LocalBitmap copy;
    int32_t result;
    {
        SilentStatusCallback quiet;
        result = CopyBitmap(&copy.d, analysis, PX_DESCRIPTOR_SIZE);
        if (result == RES_SUCCESS) result = PX_IntensityDetectBitmap(&copy.d, 30, 255, 0xFFFFFF, 0, 0);
    }
    if (result != RES_SUCCESS) return result;
    if ((result = StepProgress(progress, 15)) != RES_SUCCESS) return result;
    *angle = 0;
    {
        SilentStatusCallback quiet;
        result = ConvertBitmapBits(&copy.d, &copy.d, PX_DESCRIPTOR_SIZE, 1, CONVERT_DITHER, 0, nullptr, nullptr,
                                   nullptr, nullptr);
        if (result == RES_SUCCESS) result = DeskewImpl(&copy.d, angle, 0, DESKEW_MEASURE_ONLY | DESKEW_ANALYSIS_SWITCH);
    }
    if (result != RES_SUCCESS) return result;
    if ((result = StepProgress(progress, 25)) != RES_SUCCESS) return result;
    *angle = LimitAngle(*angle, largest);
    return RES_SUCCESS;
}

}  // namespace

void SliceAnalysisSize(int32_t width, int32_t height, int32_t *analysisWidth, int32_t *analysisHeight) {
    if (width > height) {
        *analysisWidth = kAnalysisSide;
        *analysisHeight = width > 0 ? static_cast<int32_t>(int64_t{height} * kAnalysisSide / width) : 0;
    } else {
        *analysisHeight = kAnalysisSide;
        *analysisWidth = height > 0 ? static_cast<int32_t>(int64_t{width} * kAnalysisSide / height) : 0;
    }
}

int32_t DeliverSlices(BitmapDescriptor *page, int32_t angle, const SliceRect *list, uint32_t count,
                      SliceCallback callback, void *userData, double xs, double ys, uint32_t flags) {
    if (!page || (count && !list)) return RES_NULL_POINTER;
    const bool cut = (flags & SLICE_DELIVER_BITMAPS) && callback;
    const RECT bounds{0, 0, page->width, page->height};
    for (uint32_t i = 0; i < count; ++i) {
        const SliceRect &e = list[i];
        if (e.role != 0) continue;
        // The item's last column and row are inclusive: half a pixel past them and the next.
        const int64_t left = Truncated(e.left * xs), right = Truncated((e.right + 1.5) * xs);
        const int64_t top = Truncated(e.top * ys), bottom = Truncated((e.bottom + 1.5) * ys);
        const int64_t leftMargin = Truncated(e.leftMargin * xs), rightMargin = Truncated(e.rightMargin * xs);
        const int64_t topMargin = Truncated(e.topMargin * ys), bottomMargin = Truncated(e.bottomMargin * ys);
        const RECT wanted{ClampToInt32(left - leftMargin), ClampToInt32(top - topMargin),
                          ClampToInt32(right + rightMargin), ClampToInt32(bottom + bottomMargin)};
        RECT slice{};
        IntersectRect(&slice, &wanted, &bounds);
        BitmapDescriptor *bitmap = nullptr;
        if (cut) {
            // A slice its margins shrank to nothing has no pixels to cut.
            if (IsRectEmpty(&slice)) continue;
            bitmap = static_cast<BitmapDescriptor *>(AllocMemoryAlt(sizeof(BitmapDescriptor)));
            if (!bitmap) return RES_NO_MEMORY;
            *bitmap = BitmapDescriptor{};
            const int32_t result = CopyBitmapRect(bitmap, page, PX_DESCRIPTOR_SIZE, slice.left, slice.top,
                                                  slice.right - slice.left, slice.bottom - slice.top);
            if (result != RES_SUCCESS) {
                if (bitmap->flags & BITMAP_FLAG_ALLOCATED) FreeBitmap(bitmap);
                FreeMemoryAlt(bitmap);
                return result;
            }
        }
        if (callback) {
            const int32_t answer = callback(bitmap, &slice, angle, userData);
            if (answer != RES_SUCCESS) return answer;
        }
    }
    return RES_SUCCESS;
}

int32_t SliceBitmapImpl(BitmapDescriptor *analysis, BitmapDescriptor *page, int32_t angle, SliceCallback callback,
                        void *userData, ProgressRange *progress, int32_t start, int32_t end, double xs, double ys,
                        uint32_t flags) {
    if (!analysis || !page || !progress) return RES_NULL_POINTER;
    LocalBitmap edges;
    AltList<SliceRect> list;
    AltList<SeparatorGap> gaps;
    // Runs one step with the kernel silent, then reports step k unless k is 0.
    auto step = [&](int32_t k, auto work) {
        int32_t result;
        {
            SilentStatusCallback quiet;
            result = work();
        }
        if (result != RES_SUCCESS || k == 0) return result;
        return StepProgress(progress, StepPosition(start, end, k));
    };
    const int32_t lower[] = {100}, middle[] = {150}, upper[] = {180};
    BorderRemoveOptions border{};
    border.structSize = BORDER_REMOVE_OPTIONS_SIZE;
    border.flags = 0x800u;
    border.sides = BORDER_LEFT | BORDER_RIGHT | BORDER_TOP | BORDER_BOTTOM;
    border.percent = 2;
    border.gap = 5;
    border.jump = 2;

    int32_t result = step(5, [&] { return PX_LightControlBitmap(analysis, lower, middle, upper, LIGHT_CONTROL_LUMINANCE); });
    // The edge mask: white edges on black, bands of edges running in from the page's sides
    // (the scan's own border) removed.
    if (result == RES_SUCCESS)
        result = step(10, [&] {
            const int32_t r = CopyBitmap(&edges.d, analysis, PX_DESCRIPTOR_SIZE);
            return r == RES_SUCCESS ? PX_EdgeDetectEffectBitmap(&edges.d, 50, 0, 1) : r;
        });
    if (result == RES_SUCCESS)
        result = step(15, [&] {
            return ConvertBitmapBits(&edges.d, &edges.d, PX_DESCRIPTOR_SIZE, 1, CONVERT_FIXED_PALETTE, 0, nullptr,
                                     nullptr, nullptr, nullptr);
        });
    if (result == RES_SUCCESS) result = step(20, [&] { return PX_InvertBitmap(&edges.d); });
    if (result == RES_SUCCESS) result = step(25, [&] { return RemoveBorderObjects(&edges.d, &border, nullptr, nullptr); });
    if (result == RES_SUCCESS) result = step(30, [&] { return PX_InvertBitmap(&edges.d); });
    if (result == RES_SUCCESS) result = step(35, [&] { return ConvertToGrayBitmap(&edges.d, 8); });
    // The item mask: the items (darker than the paper) white, the paper black.
    if (result == RES_SUCCESS)
        result = step(40, [&] { return PX_IntensityDetectBitmap(analysis, 0, 149, 0xFFFFFF, 0, 0); });
    if (result == RES_SUCCESS) result = step(45, [&] { return ConvertToGrayBitmap(analysis, 8); });
    if (result == RES_SUCCESS) result = step(50, [&] { return BinaryWindowFilter(analysis, 3, 1, 0, 100); });
    if (result == RES_SUCCESS) result = step(55, [&] { return BinaryWindowFilter(analysis, 3, 0, 0, 100); });
    if (result == RES_SUCCESS) result = step(60, [&] { return BinaryWindowFilter(analysis, 9, 2, 0, 100); });
    if (result == RES_SUCCESS)
        result = step(85, [&] { return FindSliceRects(analysis, &list.entries, &list.count); });
    if (result == RES_SUCCESS) result = step(0, [&] { return AppendGroups(list); });
    if (result == RES_SUCCESS)
        result = step(90, [&] { return FindRowSeparators(&edges.d, &list.entries, &list.count, &gaps.entries, &gaps.count); });
    if (result == RES_SUCCESS)
        result = step(100, [&] {
            return FindColumnSeparators(&edges.d, &list.entries, &list.count, &gaps.entries, &gaps.count);
        });
    if (result != RES_SUCCESS) return result;
    ApplySeparatorMargins(list.entries, list.count, gaps.entries, gaps.count);
    return DeliverSlices(page, angle, list.entries, list.count, callback, userData, xs, ys, flags);
}

PX_EXPORT int32_t PXAPI PX_SliceBitmap(BitmapDescriptor *bitmap, SliceOptions *options, int32_t *angle,
                                       SliceCallback callback, void *userData) {
    if (!bitmap) return RES_FAILURE;
    if (!options) return RES_NULL_POINTER;
    if (options->structSize != SLICE_OPTIONS_SIZE) return RES_INVALID_STRUCT_SIZE;
    const SliceOptions record = *options;

    ScopedProgress progress;
    int32_t result = InitProgressFull(progress.get(), bitmap);
    if (result != RES_SUCCESS) return result;

    // The analysis page: grey, its longer side 540 pixels.
    LocalBitmap analysis;
    {
        SilentStatusCallback quiet;
        result = CopyBitmap(&analysis.d, bitmap, PX_DESCRIPTOR_SIZE);
        if (result == RES_SUCCESS) result = ConvertToGrayBitmap(&analysis.d, 8);
    }
    if (result != RES_SUCCESS) return result;
    if ((result = StepProgress(progress.get(), 5)) != RES_SUCCESS) return result;
    int32_t width = 0, height = 0;
    SliceAnalysisSize(analysis.d.width, analysis.d.height, &width, &height);
    {
        SilentStatusCallback quiet;
        result = ResizeBitmapData(&analysis.d, width, height, 2);
    }
    if (result != RES_SUCCESS) return result;
    if ((result = StepProgress(progress.get(), 10)) != RES_SUCCESS) return result;

    // Straightening: the analysis page and a copy of the page turned by the limited skew.
    BitmapDescriptor *delivered = bitmap;
    BitmapCopy turned;
    int32_t applied = 0;
    if (!(record.flags & SLICE_NO_DESKEW)) {
        if ((result = MeasureSkew(&analysis.d, progress.get(), record.largestAngle, &applied)) != RES_SUCCESS)
            return result;
        SilentStatusCallback quiet;
        // The corners the turn uncovers are paper: dark ones would be found as items.
        if ((result = RotateBitmap(&analysis.d, applied, 0, 0xFFFFFF)) != RES_SUCCESS) return result;
        turned.reset(static_cast<BitmapDescriptor *>(AllocMemory(sizeof(BitmapDescriptor))));
        if (!turned) return RES_NO_MEMORY;
        *turned = BitmapDescriptor{};
        if ((result = CopyBitmap(turned.get(), bitmap, PX_DESCRIPTOR_SIZE)) != RES_SUCCESS) return result;
        if ((result = RotateBitmap(turned.get(), applied, 0, record.fill)) != RES_SUCCESS) return result;
        if (angle) *angle = applied;
        delivered = turned.get();
    }
    if ((result = StepProgress(progress.get(), 30)) != RES_SUCCESS) return result;

    const double xs = static_cast<double>(bitmap->width) / analysis.d.width;
    const double ys = static_cast<double>(bitmap->height) / analysis.d.height;
    result = SliceBitmapImpl(&analysis.d, delivered, applied, callback, userData, progress.get(), 30, 95, xs, ys,
                             record.flags);
    if (result != RES_SUCCESS) return result;
    return StepProgress(progress.get(), 100);
}
