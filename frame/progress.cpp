// Progress reporting through the caller's status callback: the row progress of a
// row-access context, the progress record of operations with steps of their own, and
// the 0-then-100 report of operations without steps.
//
// The arithmetic is unsigned 32-bit throughout, as callers' expected percentage
// sequences depend on its exact carries.
#include "frame/frame.h"

namespace {

// Advances by n steps; true when the callback is due, with the percentage updated.
bool AdvanceProgress(ProgressRange *progress, uint32_t n)
{
    uint32_t current = static_cast<uint32_t>(progress->current) + progress->quotient * n;
    progress->accumulator += progress->remainder * n;
    bool due = progress->quotient != 0;
    if (progress->accumulator >= progress->steps) {
        current += progress->accumulator / progress->steps;
        progress->accumulator %= progress->steps;
        due = true;
    }
    progress->current = static_cast<int32_t>(current);
    return due;
}

int32_t RowsOf(const RECT &rect)
{
    return rect.bottom - rect.top;
}

} // namespace

int32_t StartRowsProgress(ProgressRange *progress, int32_t start, int32_t end, int32_t rows)
{
    if (rows <= 0) {
        *progress = ProgressRange{};
        progress->lastResult = RES_SUCCESS;
        return RES_SUCCESS;
    }
    progress->callback = GetStatusCallback(&progress->userData);
    progress->lastResult = RES_SUCCESS;
    if (!progress->callback)
        return RES_SUCCESS;
    const uint32_t steps = static_cast<uint32_t>(rows);
    const uint32_t span = static_cast<uint32_t>(end) - static_cast<uint32_t>(start);
    progress->steps = steps;
    progress->quotient = span / steps;
    progress->remainder = span % steps;
    progress->current = start;
    progress->accumulator = 0;
    const int32_t answer = progress->callback(start, progress->userData);
    progress->lastResult = answer;
    return answer != RES_SUCCESS ? answer : RES_SUCCESS;
}

int32_t StepRowsProgress(ProgressRange *progress)
{
    if (!progress->callback)
        return RES_SUCCESS;
    if (!AdvanceProgress(progress, 1))
        return RES_SUCCESS;
    const int32_t answer = progress->callback(progress->current, progress->userData);
    progress->lastResult = answer;
    return answer != RES_SUCCESS ? answer : RES_SUCCESS;
}

int32_t InitRowProgress(RowAccessContext *context, int32_t start, int32_t end, const void *)
{
    const int32_t rows = RowsOf(context->rect);
    if (rows == 0)
        return RES_SUCCESS;
    return StartRowsProgress(&context->progress, start, end, rows);
}

int32_t InitRowProgressFull(RowAccessContext *context, const void *ignored)
{
    return InitRowProgress(context, 0, 100, ignored);
}

int32_t InitRegionRowProgress(RowAccessContext *context, int32_t start, int32_t end, const void *)
{
    RECT bounds{};
    GetBitmapRegionBounds(context->bitmap, nullptr, &bounds);
    const int32_t rows = RowsOf(bounds);
    if (rows == 0)
        return RES_SUCCESS;
    return StartRowsProgress(&context->progress, start, end, rows);
}

int32_t InitRegionRowProgressFull(RowAccessContext *context, const void *ignored)
{
    return InitRegionRowProgress(context, 0, 100, ignored);
}

int32_t InitRectRowProgress(RowAccessContext *context, int32_t start, int32_t end,
                            const RECT *rect, const void *)
{
    if (!rect)
        return RES_INVALID_PARAMETER;
    const int32_t rows = RowsOf(*rect);
    if (rows == 0)
        return RES_SUCCESS;
    return StartRowsProgress(&context->progress, start, end, rows);
}

int32_t InitRectRowProgressFull(RowAccessContext *context, const RECT *rect, const void *ignored)
{
    if (!rect)
        return RES_INVALID_PARAMETER;
    return InitRectRowProgress(context, 0, 100, rect, ignored);
}

int32_t StepRowProgress(RowAccessContext *context)
{
    return StepRowsProgress(&context->progress);
}

int32_t StepRowProgressBy(RowAccessContext *context, int32_t rows)
{
    ProgressRange *progress = &context->progress;
    // A row progress that was never started has no answer yet (last result 0): that is
    // not a stop, so it answers 1 as when no call was made.
    if (!progress->callback)
        return progress->lastResult != 0 ? progress->lastResult : RES_SUCCESS;
    if (!AdvanceProgress(progress, static_cast<uint32_t>(rows)))
        return progress->lastResult;
    progress->lastResult = progress->callback(progress->current, progress->userData);
    return progress->lastResult;
}

int32_t InitProgress(ProgressRange *record, int32_t start, int32_t end, int32_t steps, const void *)
{
    // No caller passes 0 steps; refuse it rather than divide by it.
    if (steps == 0) {
        record->callback = nullptr;
        record->userData = nullptr;
        record->lastResult = RES_SUCCESS;
        return RES_INVALID_PARAMETER;
    }
    record->callback = GetStatusCallback(&record->userData);
    record->lastResult = RES_SUCCESS;
    if (record->callback) {
        const uint32_t span = static_cast<uint32_t>(end) - static_cast<uint32_t>(start);
        record->steps = static_cast<uint32_t>(steps);
        record->current = start;
        record->accumulator = 0;
        record->quotient = span / record->steps;
        record->remainder = span % record->steps;
        const int32_t answer = record->callback(start, record->userData);
        if (answer != RES_SUCCESS) {
            // The kernel's callback is left as it was.
            record->lastResult = answer;
            return answer;
        }
    }
    // Kernel operations called while the operation runs report nothing of their own.
    SetStatusCallback(nullptr, nullptr, nullptr, nullptr);
    return RES_SUCCESS;
}

int32_t InitProgressFull(ProgressRange *record, const void *ignored)
{
    return InitProgress(record, 0, 100, 100, ignored);
}

int32_t StepProgress(ProgressRange *record, int32_t position)
{
    if (!record->callback)
        return RES_SUCCESS;
    const uint32_t n =
        ((static_cast<uint32_t>(position) - static_cast<uint32_t>(record->current)) *
         record->steps) / 100u;
    SetStatusCallback(record->callback, record->userData, nullptr, nullptr);
    if (AdvanceProgress(record, n)) {
        const int32_t answer = record->callback(record->current, record->userData);
        if (answer != RES_SUCCESS) {
            // Stopping: the kernel keeps the caller's callback.
            record->lastResult = answer;
            return answer;
        }
    }
    if (position < 100)
        SetStatusCallback(nullptr, nullptr, nullptr, nullptr);
    return RES_SUCCESS;
}

int32_t ReportProgressDone(const void *)
{
    void *userData = nullptr;
    const StatusCallback callback = GetStatusCallback(&userData);
    if (!callback)
        return RES_SUCCESS;
    const int32_t first = callback(0, userData);
    if (first != RES_SUCCESS)
        return first;
    return callback(100, userData);
}
