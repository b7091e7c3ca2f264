// Automatic trim: the smallest rectangle holding everything that stands out from the
// even margin around a page, found against one reference colour per edge, and the crop
// to it.
#include "frame/frame.h"
#include "frame/scoped.h"

#include <cstdlib>

namespace {

// Per-channel sums of pixels, for the mean colour of one edge.
struct EdgeSum {
    uint64_t sum[3] = {0, 0, 0};
    uint64_t count = 0;

    template <typename S, int C>
    void Add(const S *pixel) {
        for (int c = 0; c < C; ++c) sum[c] += pixel[c];
        ++count;
    }
    // Integer mean per channel; an edge without pixels keeps 0.
    template <int C>
    void Mean(uint32_t *reference) const {
        for (int c = 0; c < C; ++c) reference[c] = count ? static_cast<uint32_t>(sum[c] / count) : 0;
    }
};

// A pixel differs from a reference when the sum of its squared channel differences
// exceeds channels x limit^2: for one channel that is |level - reference| > limit.
template <typename S, int C>
struct Difference {
    uint64_t limit;
    bool operator()(const S *pixel, const uint32_t *reference) const {
        uint64_t sum = 0;
        for (int c = 0; c < C; ++c) {
            const int64_t d = static_cast<int64_t>(pixel[c]) - reference[c];
            sum += static_cast<uint64_t>(d * d);
        }
        return sum > limit;
    }
};

// The two passes over the work rectangle in one working layout. `result` holds the
// values reached so far when a read or the status callback stops the passes.
template <typename S, int C>
int32_t FindTrimRect(RowAccessContext *context, void *rowBuffer, int32_t *spans, uint32_t threshold,
                     RECT *result) {
    const RECT work = context->rect;
    const int32_t base = context->firstColumn;
    const int32_t from = work.left - base;
    const int32_t to = context->pixelCount;
    const S *row = static_cast<const S *>(rowBuffer);
    // The row's spans clipped to the work rectangle, relative to the buffer's first pixel.
    auto readRow = [&](int32_t y, uint32_t *count) {
        *count = 0;
        const int32_t answer = ReadRow(context, rowBuffer, y, spans, count);
        for (uint32_t k = 0; k + 1 < *count; k += 2) {
            spans[k] = std::clamp(spans[k], from, to);
            spans[k + 1] = std::clamp(spans[k + 1], spans[k], to);
        }
        return answer;
    };

    EdgeSum top, bottom, left, right;
    int32_t answer = InitRowProgress(context, 0, 50, context->bitmap);
    if (answer != 1) return answer;
    for (int32_t y = work.top; y < work.bottom; ++y) {
        uint32_t count = 0;
        answer = readRow(y, &count);
        if (answer != 1) return answer;
        int32_t first = -1, last = -1;
        for (uint32_t k = 0; k + 1 < count; k += 2) {
            if (spans[k] >= spans[k + 1]) continue;
            if (first < 0) first = spans[k];
            last = spans[k + 1] - 1;
            if (y == work.top || y == work.bottom - 1)
                for (int32_t x = spans[k]; x < spans[k + 1]; ++x) {
                    if (y == work.top) top.Add<S, C>(row + C * x);
                    if (y == work.bottom - 1) bottom.Add<S, C>(row + C * x);
                }
        }
        if (first >= 0) {
            left.Add<S, C>(row + C * first);
            right.Add<S, C>(row + C * last);
        }
        answer = StepRowProgress(context);
        if (answer != 1) return answer;
    }
    uint32_t topRef[3], bottomRef[3], leftRef[3], rightRef[3];
    top.Mean<C>(topRef);
    bottom.Mean<C>(bottomRef);
    left.Mean<C>(leftRef);
    right.Mean<C>(rightRef);

    const uint64_t limit = sizeof(S) == 2 ? uint64_t{threshold} * 257 : threshold;
    const Difference<S, C> differs{C * limit * limit};
    answer = InitRowProgress(context, 51, 100, context->bitmap);
    if (answer != 1) return answer;
    for (int32_t y = work.top; y < work.bottom; ++y) {
        uint32_t count = 0;
        answer = readRow(y, &count);
        if (answer != 1) return answer;
        // Each edge moves on its own test, so each is searched only where it still can.
        bool topFound = y >= result->top, bottomFound = y < result->bottom;
        for (uint32_t k = 0; k + 1 < count; k += 2) {
            const int32_t a = spans[k], b = spans[k + 1];
            for (int32_t x = a; x < b && !(topFound && bottomFound); ++x) {
                if (!topFound && differs(row + C * x, topRef)) {
                    result->top = y;
                    topFound = true;
                }
                if (!bottomFound && differs(row + C * x, bottomRef)) {
                    result->bottom = y + 1;
                    bottomFound = true;
                }
            }
            for (int32_t x = a; x < b && base + x < result->left; ++x)
                if (differs(row + C * x, leftRef)) {
                    result->left = base + x;
                    break;
                }
            for (int32_t x = b - 1; x >= a && base + x >= result->right; --x)
                if (differs(row + C * x, rightRef)) {
                    result->right = base + x + 1;
                    break;
                }
        }
        answer = StepRowProgress(context);
        if (answer != 1) return answer;
    }
    return 1;
}

}  // namespace

extern "C" {

PX_EXPORT int32_t PXAPI PX_GetAutoTrimRect(BitmapDescriptor *bitmap, uint32_t threshold, RECT *rectangle) {
    int32_t answer = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED);
    if (answer != RES_SUCCESS) return answer;
    if (!(bitmap->flags & BITMAP_FLAG_ALLOCATED) || !rectangle || threshold > 255) return RES_INVALID_PARAMETER;

    RowAccessContext *raw = nullptr;
    answer = OpenRowAccess(bitmap, &raw, ROW_ACCESS_NO_DEEP16);
    RowAccessPtr context(answer == 1 || answer == RES_AREA_EMPTY ? raw : nullptr);
    if (answer == RES_AREA_EMPTY) {
        context.reset();
        *rectangle = RECT{0, 0, 0, 0};
        answer = ReportProgressDone(bitmap);
        return answer == 1 ? RES_EMPTY_AREA : answer;
    }
    if (answer != 1) return answer;
    KernelBuffer<void> row(AllocRowBuffer(context.get()));
    KernelBuffer<int32_t> spans(AllocRowSpanBuffer(context.get()));
    if (!row || !spans) return RES_NO_MEMORY;

    RECT work{};
    GetRowAccessRect(context.get(), &work);
    // Inverted: each edge moves only once a pixel differs from that edge's reference.
    RECT result{work.right, work.bottom, work.left, work.top};
    switch (context->workFormat) {
    case ROW_FORMAT_GRAY8:
        answer = FindTrimRect<uint8_t, 1>(context.get(), row.get(), spans.get(), threshold, &result);
        break;
    case ROW_FORMAT_GRAY16:
        answer = FindTrimRect<uint16_t, 1>(context.get(), row.get(), spans.get(), threshold, &result);
        break;
    case ROW_FORMAT_BGR8:
        answer = FindTrimRect<uint8_t, 3>(context.get(), row.get(), spans.get(), threshold, &result);
        break;
    default:
        answer = FindTrimRect<uint16_t, 3>(context.get(), row.get(), spans.get(), threshold, &result);
        break;
    }
    *rectangle = result;
    if (answer != 1) return answer;
    if (!IsRectEmpty(&result)) return 1;

    // Empty: nothing differed at all, or the found pixels span no width or no height.
    const bool nothing = result.left == work.right && result.top == work.bottom && result.right == work.left &&
                         result.bottom == work.top;
    const bool noWidth = result.right == result.left, noHeight = result.bottom == result.top;
    *rectangle = RECT{0, 0, 0, 0};
    return !nothing && noWidth != noHeight ? RES_TRIM_RECT_EMPTY : RES_EMPTY_AREA;
}

PX_EXPORT int32_t PXAPI PX_AutoTrimBitmap(BitmapDescriptor *bitmap, uint32_t threshold) {
    int32_t answer = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED);
    if (answer != RES_SUCCESS) return answer;
    RECT rect{};
    answer = PX_GetAutoTrimRect(bitmap, threshold, &rect);
    if (answer != 1) return answer;
    const SilentStatusCallback silent;
    return CropBitmap(bitmap, rect.left, rect.top, rect.right - rect.left, std::abs(rect.bottom - rect.top));
}

}  // extern "C"
