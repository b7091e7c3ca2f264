// Progress reporting: row progress of a context, the progress record and the
// 0-then-100 report.
#include "frame/frame.h"

#include <gtest/gtest.h>

#include "support/fixtures.h"

#include <vector>

namespace {

// A context record whose work rectangle has `rows` rows (the row progress reads no other
// field).
RowAccessContext ContextOfRows(int32_t rows)
{
    RowAccessContext context{};
    context.rect = RECT{0, 0, 4, rows};
    context.rowCount = rows;
    return context;
}

using pxtest::StatusRecorder;
using Percents = std::vector<int32_t>;

struct RowSequence {
    int32_t rows;
    Percents expected; // after the start's 0
};

// After r rows the percentage is 100 x r / rows, rounded down. For 7 rows each step adds 14 and
// carries a remainder of 2; at the fourth row the carried 8 exceeds 7 and adds one more, giving
// 57. The carry is what makes the last row land on exactly 100.
TEST(RowProgress, StepsReportTheCarriedPercentages)
{
    Percents everyOther;
    for (int32_t p = 2; p <= 100; p += 2)
        everyOther.push_back(p);
    const RowSequence cases[] = {
        {7, {14, 28, 42, 57, 71, 85, 100}},
        {1, {100}},
        {50, everyOther},
    };
    for (const RowSequence &c : cases) {
        // The recorder has to come before the context is started, because the start already
        // reports.
        StatusRecorder recorder;
        RowAccessContext context = ContextOfRows(c.rows);
        ASSERT_EQ(InitRowProgressFull(&context, nullptr), 1);
        for (int32_t r = 0; r < c.rows; ++r)
            ASSERT_EQ(StepRowProgress(&context), 1);
        Percents expected{0};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(recorder.percents, expected) << c.rows << " rows";
    }
}

// One row is worth a third of a percent here. The two rows in between move no whole percentage and
// must stay silent, which limits a tall image to about a hundred callbacks.
TEST(RowProgress, ThreeHundredRowsReportOnEveryThirdRow)
{
    StatusRecorder recorder;
    RowAccessContext context = ContextOfRows(300);
    ASSERT_EQ(InitRowProgressFull(&context, nullptr), 1);
    for (int32_t r = 1; r <= 300; ++r) {
        const size_t before = recorder.percents.size();
        ASSERT_EQ(StepRowProgress(&context), 1);
        if (r % 3 == 0) {
            ASSERT_EQ(recorder.percents.size(), before + 1) << "row " << r;
            EXPECT_EQ(recorder.percents.back(), r / 3);
        } else {
            ASSERT_EQ(recorder.percents.size(), before) << "row " << r;
        }
    }
}

// 40 points over 4 rows are 10 a row, counted from 20. Such a range lets one pass of a longer
// operation report its own share.
TEST(RowProgress, PartialRangeStartsAtItsStart)
{
    StatusRecorder recorder;
    RowAccessContext context = ContextOfRows(4);
    ASSERT_EQ(InitRowProgress(&context, 20, 60, nullptr), 1);
    for (int i = 0; i < 4; ++i)
        StepRowProgress(&context);
    EXPECT_EQ(recorder.percents, (Percents{20, 30, 40, 50, 60}));
}

// The callback's answer comes back from the very call that made the report, so a row loop can test
// each step and leave at once.
TEST(RowProgress, AnswerOtherThanOneStopsAtOnce)
{
    {
        // The start's own report answers 0.
        StatusRecorder recorder(1, 0);
        RowAccessContext context = ContextOfRows(7);
        EXPECT_EQ(InitRowProgressFull(&context, nullptr), 0);
    }
    // The third report (second row) answers 0.
    StatusRecorder recorder(3, 0);
    RowAccessContext context = ContextOfRows(7);
    ASSERT_EQ(InitRowProgressFull(&context, nullptr), 1);
    EXPECT_EQ(StepRowProgress(&context), 1);
    EXPECT_EQ(StepRowProgress(&context), 0);
    EXPECT_EQ(recorder.percents, (Percents{0, 14, 28}));
}

TEST(RowProgress, StepByManyRowsCarriesWholePercentages)
{
    {
        StatusRecorder recorder;
        RowAccessContext context = ContextOfRows(7);
        ASSERT_EQ(InitRowProgressFull(&context, nullptr), 1);
        // Three of seven rows are 300 / 7 = 42. The rows are added up first and reported in one
        // call, not as 14, 28, 42.
        EXPECT_EQ(StepRowProgressBy(&context, 3), 1);
        EXPECT_EQ(StepRowProgressBy(&context, 4), 1);
        EXPECT_EQ(recorder.percents, (Percents{0, 42, 100}));
    }
    // 300 rows: a step that does not reach the next percentage makes no call and
    // answers the last answer.
    StatusRecorder recorder(2, 9);
    RowAccessContext context = ContextOfRows(300);
    ASSERT_EQ(InitRowProgressFull(&context, nullptr), 1);
    EXPECT_EQ(StepRowProgressBy(&context, 2), 1);
    // Six rows in all make 2 percent, reported once with no separate call for 1.
    EXPECT_EQ(StepRowProgressBy(&context, 4), 9);
    // The seventh row reaches no new percentage, yet the 9 is repeated. A caller that missed it
    // one step earlier still learns of it.
    EXPECT_EQ(StepRowProgressBy(&context, 1), 9);
    EXPECT_EQ(recorder.percents, (Percents{0, 2}));
}

// From here to the restoring call at the end the checks are all EXPECT. An ASSERT could return
// early and leave the callback cleared for the tests that follow.
TEST(RowProgress, WithoutCallbackEverythingAnswersOne)
{
    StatusCallback saved = nullptr;
    void *savedUser = nullptr;
    SetStatusCallback(nullptr, nullptr, &saved, &savedUser);

    // Never started: a zeroed context can be stepped and answers 1.
    RowAccessContext fresh = ContextOfRows(5);
    EXPECT_EQ(StepRowProgress(&fresh), 1);
    EXPECT_EQ(StepRowProgressBy(&fresh, 2), 1);

    RowAccessContext context = ContextOfRows(5);
    EXPECT_EQ(InitRowProgressFull(&context, nullptr), 1);
    EXPECT_EQ(StepRowProgress(&context), 1);
    EXPECT_EQ(StepRowProgressBy(&context, 3), 1);

    ProgressRange record{};
    EXPECT_EQ(InitProgressFull(&record, nullptr), 1);
    EXPECT_EQ(StepProgress(&record, 50), 1);
    EXPECT_EQ(ReportProgressDone(nullptr), 1);
    SetStatusCallback(saved, savedUser, nullptr, nullptr);
}

// Zero rows leave nothing to divide the range by, so the start answers 1 and makes no report, not
// even the 0. A rectangle is empty when top equals bottom; a null one is an error instead.
TEST(RowProgress, EmptyRangesAnswerOneWithoutReporting)
{
    StatusRecorder recorder;
    RowAccessContext context = ContextOfRows(0);
    EXPECT_EQ(InitRowProgressFull(&context, nullptr), 1);
    const RECT empty{0, 3, 5, 3};
    context = ContextOfRows(4);
    EXPECT_EQ(InitRectRowProgressFull(&context, &empty, nullptr), 1);
    EXPECT_EQ(InitRectRowProgress(&context, 0, 100, &empty, nullptr), 1);
    EXPECT_TRUE(recorder.percents.empty());
    EXPECT_EQ(InitRectRowProgressFull(&context, nullptr, nullptr), RES_INVALID_PARAMETER);
}

TEST(RowProgress, RectangleStartCountsTheRectangleRows)
{
    StatusRecorder recorder;
    RowAccessContext context = ContextOfRows(100);
    // Two rows out of the context's hundred, so each step is worth 50.
    const RECT rect{0, 10, 5, 12};
    ASSERT_EQ(InitRectRowProgressFull(&context, &rect, nullptr), 1);
    StepRowProgress(&context);
    StepRowProgress(&context);
    EXPECT_EQ(recorder.percents, (Percents{0, 50, 100}));
}

// While the record is open the installed callback is taken out, so operations run between two
// steps find none and can't mix their own 0 to 100 into the sequence. StepProgress still reaches
// it through the record, and step 100 puts it back together with its user pointer.
TEST(ProgressRecord, SilencesTheKernelUntilTheLastStep)
{
    StatusRecorder recorder;
    void *user = nullptr;
    const StatusCallback installed = GetStatusCallback(&user);
    ProgressRange record{};
    ASSERT_EQ(InitProgressFull(&record, nullptr), 1);
    EXPECT_EQ(GetStatusCallback(nullptr), nullptr);

    EXPECT_EQ(StepProgress(&record, 30), 1);
    EXPECT_EQ(GetStatusCallback(nullptr), nullptr);
    // Unlike row progress, which keeps quiet until the percentage moves, each step of a record
    // reports.
    EXPECT_EQ(StepProgress(&record, 30), 1); // reported again although it did not move
    EXPECT_EQ(StepProgress(&record, 100), 1);
    EXPECT_EQ(recorder.percents, (Percents{0, 30, 30, 100}));

    void *after = nullptr;
    EXPECT_EQ(GetStatusCallback(&after), installed);
    EXPECT_EQ(after, user);
}

// Position 40 is not the last step, but the refusal ends the record all the same and restores
// callback and user pointer. The caller gets -7 unchanged and can return without any cleanup of
// its own.
TEST(ProgressRecord, StopLeavesTheCallerCallbackInstalled)
{
    StatusRecorder recorder(3, -7);
    void *user = nullptr;
    const StatusCallback installed = GetStatusCallback(&user);
    ProgressRange record{};
    ASSERT_EQ(InitProgressFull(&record, nullptr), 1);
    EXPECT_EQ(StepProgress(&record, 10), 1);
    EXPECT_EQ(StepProgress(&record, 40), -7);
    void *after = nullptr;
    EXPECT_EQ(GetStatusCallback(&after), installed);
    EXPECT_EQ(after, user);
    EXPECT_EQ(recorder.percents, (Percents{0, 10, 40}));
}

// When the very first report is refused the callback is still in place afterwards, so a caller may
// return at once here too.
TEST(ProgressRecord, StartRefusedByTheCallerSilencesNothing)
{
    StatusRecorder recorder(1, 0);
    const StatusCallback installed = GetStatusCallback(nullptr);
    ProgressRange record{};
    EXPECT_EQ(InitProgressFull(&record, nullptr), 0);
    EXPECT_EQ(GetStatusCallback(nullptr), installed);
}

TEST(ProgressRecord, PartialRangeUsesTheUnsignedArithmetic)
{
    // 20..60 over 100 steps: quotient 0, remainder 40; position 50 is (50 - 20) steps
    // from the start, 12 percentage points.
    StatusRecorder recorder;
    ProgressRange record{};
    ASSERT_EQ(InitProgress(&record, 20, 60, 100, nullptr), 1);
    // 30 x 40 / 100 = 12, and 20 + 12 = 32. Positions are given on the scale of the range's start,
    // so 20 and not 0 is where this one begins.
    EXPECT_EQ(StepProgress(&record, 50), 1);
    EXPECT_EQ(recorder.percents, (Percents{20, 32}));
    // A step count of 0 is answered with an error before it can become a divisor.
    EXPECT_EQ(InitProgress(&record, 0, 100, 0, nullptr), RES_INVALID_PARAMETER);
}

// For operations with nothing to measure: both ends are reported in one call, and the callback's
// answer is passed on as it is.
TEST(ReportProgressDone, ReportsZeroThenHundred)
{
    {
        StatusRecorder recorder;
        EXPECT_EQ(ReportProgressDone(nullptr), 1);
        EXPECT_EQ(recorder.percents, (Percents{0, 100}));
    }
    struct Case {
        int stopAt;
        int32_t answer;
        size_t calls;
    };
    // A refusal of the 0 suppresses the 100, so one call is made. In the second case both are made
    // and the 7 given to the 100 is the result.
    for (const Case &c : {Case{1, 0, 1}, Case{2, 7, 2}}) {
        StatusRecorder recorder(c.stopAt, c.answer);
        const StatusCallback installed = GetStatusCallback(nullptr);
        EXPECT_EQ(ReportProgressDone(nullptr), c.answer);
        EXPECT_EQ(recorder.percents.size(), c.calls);
        // No record is opened for this report, and the callback is in place afterwards even when
        // it refused.
        EXPECT_EQ(GetStatusCallback(nullptr), installed);
    }
}

} // namespace
