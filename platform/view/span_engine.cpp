// Region records: row reading, the row-by-row builder, set operations, copies and the
// geometric shapes. Records are read the same whether built here or by other code.
#include "platform/view/span_engine.h"

#include "pxproc/kernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pxview {

namespace {

// Keeps pixel regions as rows of half-open column spans and computes on them row by row. A record
// is a row table with two words per row (value count and byte offset), indexed from bounds.top,
// plus one array of span values. Shapes and set operations feed a RecordBuilder: BeginRecord, then
// spans and EndRecordRow for each row from top to bottom, then FinishRecord, which hands the
// builder's blocks to the record. Readers fetch rows through RecordRow, which checks a table entry
// against the data size. A failure in the builder sticks and comes out as null from FinishRecord.
constexpr uint32_t kMaxValues = 0x3FFFFFFFu;  // span bytes must fit 32 bits
// A row takes 8 bytes, so this many rows need 0xFFFFFFF8 bytes, the last multiple of 8 below 2^32.
constexpr uint32_t kMaxRows = 0x1FFFFFFFu;    // row-table bytes must fit 32 bits

// Doubles the capacity, starting at 64 units, so appending one span at a time stays cheap:
// capacity 64 with 66 needed becomes 128. The limit caps the doubling, and the 64-bit arithmetic
// keeps it from wrapping. On failure the block and capacity are left as they were, so the caller
// still owns a valid block to free.
bool Grow(void **block, uint32_t *capacity, uint32_t needed, uint32_t limit, size_t unit) {
    if (needed <= *capacity) return true;
    if (needed > limit) return false;
    uint64_t next = std::max<uint64_t>((uint64_t)*capacity * 2, 64);
    next = std::max<uint64_t>(next, needed);
    next = std::min<uint64_t>(next, limit);
    void *grown = ResizeMemoryAlt(*block, (size_t)next * unit);
    if (!grown) return false;
    *block = grown;
    *capacity = (uint32_t)next;
    return true;
}

// Keeps the clip test cheap: a null clip is every coordinate.
struct Clip {
    int64_t left, top, right, bottom;
};
// The 64-bit extremes lie outside all 32-bit coordinates, so the max and min against them change
// nothing and callers need no separate path for a null clip.
Clip MakeClip(const RECT *clip) {
    if (!clip) return {INT64_MIN, INT64_MIN, INT64_MAX, INT64_MAX};
    return {clip->left, clip->top, clip->right, clip->bottom};
}

// Calls visit(a, b) for every span of the record clipped to a non-empty [a, b),
// and done(row) after each row inside the clip's rows.
template <class Visit, class Done>
void ForClippedSpans(const RegionData *record, const Clip &clip, Visit visit, Done done) {
    int32_t rows = RecordRowCount(record);
    for (int32_t k = 0; k < rows; ++k) {
        int64_t row = (int64_t)record->bounds.top + k;
        if (row < clip.top || row >= clip.bottom) continue;
        const int32_t *spans;
        uint32_t values = RecordRow(record, (int32_t)row, &spans);
        for (uint32_t v = 0; v + 1 < values; v += 2) {
            int64_t a = std::max<int64_t>(spans[v], clip.left);
            int64_t b = std::min<int64_t>(spans[v + 1], clip.right);
            if (a < b) visit(a, b);
        }
        // This also runs for a row that gave no span, so the callbacks must keep their own per-row
        // state and reset it here.
        done(row);
    }
}

inline bool Apply(SpanOp op, bool a, bool b) {
    switch (op) {
    case SPAN_AND: return a && b;
    case SPAN_OR: return a || b;
    case SPAN_XOR: return a != b;
    default: return a && !b;
    }
}

// Merges two rows of sorted span values by the operation into the builder.
void MergeRow(RecordBuilder &builder, const int32_t *a, uint32_t na, const int32_t *b, uint32_t nb,
              SpanOp op) {
    // Walks the edges of both rows from left to right and flips an inside flag at each edge. A
    // span opens where the operation's result turns true and closes where it turns false. Both
    // rows must be sorted and hold an even number of values, otherwise a span would stay open at
    // the end and be lost.
    uint32_t i = 0, j = 0;
    bool inA = false, inB = false, out = false;
    int32_t start = 0;
    while (i < na || j < nb) {
        int32_t x;
        if (i < na && (j >= nb || a[i] <= b[j])) x = a[i];
        else x = b[j];
        // All edges at x are consumed before the result is judged, so touching spans join: [0, 5)
        // OR [5, 9) flips both flags at 5, the result stays true and one span [0, 9) comes out.
        while (i < na && a[i] == x) {
            inA = !inA;
            ++i;
        }
        while (j < nb && b[j] == x) {
            inB = !inB;
            ++j;
        }
        bool now = Apply(op, inA, inB);
        if (now && !out) start = x;
        else if (!now && out) AddRecordSpan(builder, start, x);
        out = now;
    }
}

}  // namespace

// ---- reading ------------------------------------------------------------------------

int32_t RecordRowCount(const RegionData *record) {
    // The count comes from the size of the table and not from bounds.bottom, so a loop over it
    // cannot run past the table even if the box disagrees.
    if (!record || !record->rowTable) return 0;
    return (int32_t)std::min<uint32_t>(record->rowTableBytes / 8, kMaxRows);
}

uint32_t RecordRow(const RegionData *record, int32_t row, const int32_t **spans) {
    *spans = nullptr;
    if (!record || !record->spanData) return 0;
    // Widened to 64 bits because the distance between a row and a far-off top may not fit 32 bits.
    int64_t index = (int64_t)row - record->bounds.top;
    if (index < 0 || index >= RecordRowCount(record)) return 0;
    // An odd count is rounded down, so callers can read the values in pairs.
    uint32_t values = record->rowTable[2 * index] & ~1u;
    uint32_t offset = record->rowTable[2 * index + 1];
    // The offset is in bytes and must fall on a whole value. The sum is formed in 64 bits so a
    // large count cannot wrap and pass the test. With offset 8 and 4 values the row needs 24 bytes
    // of span data.
    if (values == 0 || (offset & 3u) || (uint64_t)offset + 4ull * values > record->spanDataBytes)
        return 0;
    *spans = record->spanData + offset / 4;
    return values;
}

// The output needs room for as many values as the input at worst. Spans that the clip reduces to
// nothing are dropped, so the result may be shorter, and 0 means the row has no pixel in range.
uint32_t ClipRowSpans(const int32_t *spans, uint32_t values, int32_t left, int32_t right,
                      int32_t *out) {
    uint32_t n = 0;
    for (uint32_t k = 0; k + 1 < values; k += 2) {
        int32_t a = std::max(spans[k], left), b = std::min(spans[k + 1], right);
        if (a < b) {
            out[n++] = a;
            out[n++] = b;
        }
    }
    return n;
}

// Measures the spans themselves and ignores the stored left, right and bottom. Empty rows at
// either end do not count: rows 3 to 5 with only row 4 holding [2, 5) give the box (2, 4, 5, 5).
RECT RecordBox(const RegionData *record, const RECT *clipRect) {
    int64_t left = INT64_MAX, right = INT64_MIN, top = 0, bottom = 0;
    bool any = false, rowAny = false;
    ForClippedSpans(
        record, MakeClip(clipRect),
        [&](int64_t a, int64_t b) {
            left = std::min(left, a);
            right = std::max(right, b);
            rowAny = true;
        },
        [&](int64_t row) {
            if (!rowAny) return;
            if (!any) top = row;
            bottom = row + 1;
            any = true;
            rowAny = false;
        });
    if (!any) return RECT{0, 0, 0, 0};
    return RECT{(int32_t)left, (int32_t)top, (int32_t)right, (int32_t)bottom};
}

// One rectangle means that the rows with pixels follow each other without a gap and each reduces
// to the same single span. Empty rows before the first or after the last such row do not matter.
int32_t RecordKind(const RegionData *record) {
    int32_t rows = RecordRowCount(record);
    bool any = false, gap = false, complex = false;
    int32_t left = 0, right = 0;
    for (int32_t k = 0; k < rows && !complex; ++k) {
        const int32_t *spans;
        uint32_t values = RecordRow(record, record->bounds.top + k, &spans);
        // Touching spans of hand-built records still make one rectangle row.
        int32_t a = 0, b = 0;
        uint32_t parts = 0;
        for (uint32_t v = 0; v + 1 < values; v += 2) {
            if (spans[v] >= spans[v + 1]) continue;
            // With the values 2, 5, 5, 9 the second span starts at the current end, so b moves to
            // 9 and the row still counts as one part.
            if (parts && spans[v] == b) b = spans[v + 1];
            else {
                if (!parts) a = spans[v];
                b = spans[v + 1];
                ++parts;
            }
        }
        if (parts == 0) {
            // An empty row below content is only a possible gap. It makes the region complex once
            // another row with pixels follows.
            if (any) gap = true;
            continue;
        }
        if (parts > 1 || gap || (any && (a != left || b != right))) complex = true;
        left = a;
        right = b;
        any = true;
    }
    if (complex) return COMPLEXREGION;
    return any ? SIMPLEREGION : NULLREGION;
}

// Spans are half-open, so b - a is the pixel count. Spans of a row must not overlap, or the shared
// pixels are counted twice.
uint64_t RecordArea(const RegionData *record, const RECT *clipRect) {
    uint64_t area = 0;
    ForClippedSpans(
        record, MakeClip(clipRect), [&](int64_t a, int64_t b) { area += (uint64_t)(b - a); },
        [](int64_t) {});
    return area;
}

// The answer is in values, so a row with three spans gives 6. It matches what ClipRowSpans writes
// for that row with the same left and right, which makes it fit for sizing that buffer.
uint32_t RecordWidestRow(const RegionData *record, const RECT *clipRect) {
    uint32_t widest = 0, n = 0;
    ForClippedSpans(
        record, MakeClip(clipRect), [&](int64_t, int64_t) { n += 2; },
        [&](int64_t) {
            widest = std::max(widest, n);
            n = 0;
        });
    return widest;
}

bool RecordContains(const RegionData *record, int32_t x, int32_t y) {
    const int32_t *spans;
    uint32_t values = RecordRow(record, y, &spans);
    for (uint32_t v = 0; v + 1 < values; v += 2) {
        // Spans ascend, so once x lies left of a span no later one can hold it.
        if (x < spans[v]) return false;
        if (x < spans[v + 1]) return true;
    }
    return false;
}

// ---- building -----------------------------------------------------------------------

void BeginRecord(RecordBuilder &builder, int32_t firstRow) {
    // Resets the builder without freeing anything, so one that still holds blocks must go through
    // FinishRecord or AbandonRecord first.
    builder = RecordBuilder{};
    builder.currentRow = firstRow;
}

// Spans of a row must come with ascending starts, because a new span is compared with the last one
// alone. Empty spans are ignored, and after a failure further calls do nothing.
void AddRecordSpan(RecordBuilder &builder, int32_t first, int32_t end) {
    if (first >= end || builder.failed) return;
    // The rowStart test keeps a span from merging into the last span of the row above. Within a
    // row, [2, 5) followed by [4, 9) or [5, 9) becomes [2, 9), and the maximum keeps a contained
    // span from shortening the earlier one.
    if (builder.spanCount > builder.rowStart && first <= builder.spans[builder.spanCount - 1]) {
        builder.spans[builder.spanCount - 1] = std::max(builder.spans[builder.spanCount - 1], end);
        return;
    }
    void *block = builder.spans;
    if (!Grow(&block, &builder.spanCapacity, builder.spanCount + 2, kMaxValues, sizeof(int32_t))) {
        builder.failed = true;
        return;
    }
    builder.spans = (int32_t *)block;
    builder.spans[builder.spanCount++] = first;
    builder.spans[builder.spanCount++] = end;
}

void AddRecordSpans(RecordBuilder &builder, const int32_t *spans, uint32_t values, int32_t shift) {
    for (uint32_t v = 0; v + 1 < values; v += 2)
        AddRecordSpan(builder, spans[v] + shift, spans[v + 1] + shift);
}

// Closes the current row and moves to the next. Empty rows are not stored at once: those before
// the first span just move the starting row, and later ones are counted in pendingEmpty until a
// row with spans follows. The finished table therefore begins and ends with a row that has spans.
void EndRecordRow(RecordBuilder &builder) {
    if (builder.failed) return;
    uint32_t values = builder.spanCount - builder.rowStart;
    if (values == 0) {
        if (builder.any) ++builder.pendingEmpty;
        ++builder.currentRow;
        return;
    }
    // The bottom edge is currentRow + 1 and must still fit 32 bits.
    if (builder.currentRow > INT32_MAX - 1 || builder.currentRow < INT32_MIN) {
        builder.failed = true;
        return;
    }
    if (!builder.any) {
        builder.top = (int32_t)builder.currentRow;
        builder.left = builder.spans[builder.rowStart];
        builder.right = builder.spans[builder.spanCount - 1];
    }
    // Room is taken for the postponed empty rows as well as this one, so the writes below need no
    // further check.
    uint32_t needed = builder.tableRows + builder.pendingEmpty + 1;
    void *block = builder.table;
    if (!Grow(&block, &builder.tableCapacity, needed, kMaxRows, 2 * sizeof(uint32_t))) {
        builder.failed = true;
        return;
    }
    builder.table = (uint32_t *)block;
    // The table is indexed by distance from the top, so empty rows in between need entries too.
    // Rows 10 and 13 with nothing between them give four entries, the middle two zero.
    for (; builder.pendingEmpty; --builder.pendingEmpty, ++builder.tableRows) {
        builder.table[2 * builder.tableRows] = 0;
        builder.table[2 * builder.tableRows + 1] = 0;
    }
    builder.table[2 * builder.tableRows] = values;
    // The builder counts in values while the table stores byte offsets, so value 6 becomes offset
    // 24.
    builder.table[2 * builder.tableRows + 1] = builder.rowStart * 4;
    ++builder.tableRows;
    builder.left = std::min(builder.left, builder.spans[builder.rowStart]);
    builder.right = std::max(builder.right, builder.spans[builder.spanCount - 1]);
    builder.bottom = (int32_t)builder.currentRow + 1;
    builder.any = true;
    builder.rowStart = builder.spanCount;
    ++builder.currentRow;
}

// Moves ahead without a call per row. An open row is closed first and counts as one of the skipped
// rows. Before the first span only currentRow moves, since leading empty rows are not stored.
void SkipRecordRows(RecordBuilder &builder, int64_t rows) {
    if (rows <= 0 || builder.failed) return;
    if (builder.spanCount > builder.rowStart) {
        EndRecordRow(builder);
        --rows;
    }
    if (builder.any) {
        uint64_t pending = builder.pendingEmpty + (uint64_t)rows;
        if (pending > kMaxRows) builder.failed = true;
        else builder.pendingEmpty = (uint32_t)pending;
    }
    builder.currentRow += rows;
}

// Resetting after the release clears the pointers, so a second call cannot free the same blocks
// again.
void AbandonRecord(RecordBuilder &builder) {
    FreeMemoryAlt(builder.spans);
    FreeMemoryAlt(builder.table);
    builder = RecordBuilder{};
}

// Turns the builder into a record owned by the caller. The builder is left reset on success and on
// failure alike, so the caller has nothing to clean up. Empty rows still pending at the end are
// dropped, and a builder without spans gives a record without rows, which differs from null.
RegionData *FinishRecord(RecordBuilder &builder) {
    if (builder.failed) {
        AbandonRecord(builder);
        return nullptr;
    }
    // An unfinished row counts as ended.
    if (builder.spanCount > builder.rowStart) EndRecordRow(builder);
    RegionData *record = builder.failed ? nullptr
                                        : (RegionData *)AllocMemoryFlagsAlt(sizeof(RegionData), 1);
    if (!record) {
        AbandonRecord(builder);
        return nullptr;
    }
    if (builder.any) {
        record->bounds = RECT{builder.left, builder.top, builder.right, builder.bottom};
        record->rowTableBytes = builder.tableRows * 8;
        record->spanDataBytes = builder.spanCount * 4;
        // Trimming is best effort: a failed shrink keeps the larger block.
        void *table = ResizeMemoryAlt(builder.table, record->rowTableBytes);
        void *spans = ResizeMemoryAlt(builder.spans, record->spanDataBytes);
        record->rowTable = (uint32_t *)(table ? table : builder.table);
        record->spanData = (int32_t *)(spans ? spans : builder.spans);
    } else {
        FreeMemoryAlt(builder.spans);
        FreeMemoryAlt(builder.table);
    }
    // The blocks now belong to the record, so the builder must forget them.
    builder = RecordBuilder{};
    return record;
}

// ---- records --------------------------------------------------------------------------

RegionData *CombineRecords(const RegionData *a, const RegionData *b, SpanOp op) {
    // Ends are computed as top plus row count in 64 bits, so the sum cannot overflow and a record
    // without rows has its end equal to its top.
    int64_t ta = a ? a->bounds.top : 0, tb = b ? b->bounds.top : 0;
    int64_t ea = ta + RecordRowCount(a), eb = tb + RecordRowCount(b);
    bool emptyA = ea == ta, emptyB = eb == tb;
    int64_t first, end;
    switch (op) {
    // Only shared rows can hold pixels. If the records share none, first is not below end, the
    // loop does not run and an empty record results.
    case SPAN_AND:
        first = std::max(ta, tb);
        end = std::min(ea, eb);
        break;
    case SPAN_A_MINUS_B:
        first = ta;
        end = ea;
        break;
    default:
        // The top of an empty record says nothing about where pixels are. Counting it would make
        // an empty record at 0 joined with rows 1000 to 1009 walk a thousand useless rows.
        if (emptyA) {
            first = tb;
            end = eb;
        } else if (emptyB) {
            first = ta;
            end = ea;
        } else {
            first = std::min(ta, tb);
            end = std::max(ea, eb);
        }
        break;
    }
    RecordBuilder builder;
    BeginRecord(builder, (int32_t)std::clamp<int64_t>(first, INT32_MIN, INT32_MAX));
    for (int64_t row = first; row < end && !builder.failed; ++row) {
        // Jump the rows between two records that share none.
        int64_t next = row;
        // With rows 0 to 9 and 100 to 109, row 10 jumps by 90 to row 100. The builder must be told
        // of the skip, or the later rows would be recorded too high.
        if (!emptyA && !emptyB) {
            if (row >= ea && row < tb) next = tb;
            else if (row >= eb && row < ta) next = ta;
        }
        if (next != row) {
            SkipRecordRows(builder, next - row);
            row = next;
        }
        const int32_t *sa, *sb;
        uint32_t na = RecordRow(a, (int32_t)row, &sa);
        uint32_t nb = RecordRow(b, (int32_t)row, &sb);
        MergeRow(builder, sa, na, sb, nb, op);
        EndRecordRow(builder);
    }
    return FinishRecord(builder);
}

RegionData *EmptyRecord() {
    RecordBuilder builder;
    BeginRecord(builder, 0);
    return FinishRecord(builder);
}

RegionData *RectRecord(const RECT &r) {
    RecordBuilder builder;
    BeginRecord(builder, r.top);
    // Without width each row would be empty, so the loop over a possibly tall rectangle is left
    // out.
    if (r.left < r.right) {
        for (int64_t row = r.top; row < r.bottom && !builder.failed; ++row) {
            AddRecordSpan(builder, r.left, r.right);
            EndRecordRow(builder);
        }
    }
    return FinishRecord(builder);
}

// Solves the ellipse equation at the vertical centre of each row and keeps the pixels whose
// centres lie between the two solutions. For (0, 0, 4, 4) row 0 has dy = -0.75 and dx of about
// 1.32, which gives [1, 3), while row 1 gives [0, 4).
RegionData *EllipseRecord(const RECT &r) {
    RecordBuilder builder;
    BeginRecord(builder, r.top);
    if (r.left < r.right && r.top < r.bottom) {
        double cx = ((double)r.left + r.right) / 2, cy = ((double)r.top + r.bottom) / 2;
        double ax = ((double)r.right - r.left) / 2, ay = ((double)r.bottom - r.top) / 2;
        for (int64_t row = r.top; row < r.bottom && !builder.failed; ++row) {
            double dy = (row + 0.5 - cy) / ay;
            double q = 1.0 - dy * dy;
            if (q >= 0) {
                double dx = ax * std::sqrt(q);
                // Pixel centres x + 0.5 within [cx - dx, cx + dx].
                int64_t a = (int64_t)std::ceil(cx - dx - 0.5), b = (int64_t)std::floor(cx + dx - 0.5) + 1;
                // Holds the span inside the rectangle should rounding push an end past it.
                a = std::max<int64_t>(a, r.left);
                b = std::min<int64_t>(b, r.right);
                if (a < b) AddRecordSpan(builder, (int32_t)a, (int32_t)b);
            }
            EndRecordRow(builder);
        }
    }
    return FinishRecord(builder);
}

// Scan-converts the polygon: for each row it collects where edges cross the row's centre line,
// sorts these by x and fills between neighbours that the rule calls inside. The last point joins
// back to the first. For the triangle (0,0), (4,0), (0,4) row 0 is cut at 0 and 3.5 and yields [0,
// 3).
RegionData *PolygonRecord(const POINT *points, uint32_t count, bool winding) {
    RecordBuilder builder;
    if (count < 3) {
        BeginRecord(builder, 0);
        return FinishRecord(builder);
    }
    int64_t top = INT64_MAX, bottom = INT64_MIN;
    for (uint32_t k = 0; k < count; ++k) {
        top = std::min<int64_t>(top, points[k].y);
        bottom = std::max<int64_t>(bottom, points[k].y);
    }
    BeginRecord(builder, (int32_t)top);
    struct Crossing {
        double x;
        int32_t direction;
    };
    // At most one crossing per edge and row.
    std::unique_ptr<Crossing, void (*)(Crossing *)> buffer(
        (Crossing *)AllocMemory((size_t)count * sizeof(Crossing)), [](Crossing *p) { FreeMemory(p); });
    // The builder has allocated nothing yet, so there is nothing to abandon.
    if (!buffer) return nullptr;
    Crossing *crossings = buffer.get();
    for (int64_t row = top; row < bottom && !builder.failed; ++row) {
        double y = row + 0.5;
        size_t found = 0;
        for (uint32_t k = 0; k < count; ++k) {
            const POINT &p = points[k];
            const POINT &q = points[(k + 1) % count];
            // A horizontal edge does not cross a row's centre line, and it would divide by zero
            // below.
            if (p.y == q.y) continue;
            // Half-open in y so a vertex shared by two edges counts once.
            bool down = p.y < q.y;
            double y0 = down ? p.y : q.y, y1 = down ? q.y : p.y;
            if (y < y0 || y >= y1) continue;
            double x = p.x + (y - p.y) * ((double)q.x - p.x) / ((double)q.y - p.y);
            crossings[found++] = Crossing{x, down ? 1 : -1};
        }
        std::sort(crossings, crossings + found,
                  [](const Crossing &l, const Crossing &r) { return l.x < r.x; });
        int32_t wind = 0;
        for (size_t k = 0; k + 1 < found; ++k) {
            wind += crossings[k].direction;
            // Where two loops of the same direction overlap, wind reaches 2 and the area stays
            // filled, while the even-odd rule leaves it out. Neighbouring filled intervals touch
            // and are joined by AddRecordSpan.
            bool inside = winding ? wind != 0 : (k % 2) == 0;
            if (!inside) continue;
            // Pixels whose centre x + 0.5 lies in [x0, x1).
            double a = std::ceil(crossings[k].x - 0.5), b = std::ceil(crossings[k + 1].x - 0.5);
            // The ends are clamped while still doubles, because converting a double outside the
            // 32-bit range to int32_t is undefined.
            if (a < b)
                AddRecordSpan(builder, (int32_t)std::clamp<double>(a, INT32_MIN, INT32_MAX),
                              (int32_t)std::clamp<double>(b, INT32_MIN, INT32_MAX));
        }
        EndRecordRow(builder);
    }
    return FinishRecord(builder);
}

// All range checks come before the first write, which is what leaves the record unchanged on
// false. Rows are found relative to bounds.top, so a vertical move changes the bounds alone, while
// a horizontal one must rewrite the span values.
bool OffsetRecord(RegionData *record, int64_t dx, int64_t dy) {
    if (!record || RecordRowCount(record) == 0) return true;
    RECT box = RecordBox(record, nullptr);
    if (box.right <= box.left) return true;
    if (box.left + dx < INT32_MIN || box.right + dx > INT32_MAX) return false;
    int64_t top = (int64_t)record->bounds.top + dy;
    if (top < INT32_MIN || top + RecordRowCount(record) > INT32_MAX ||
        (int64_t)record->bounds.bottom + dy > INT32_MAX || (int64_t)record->bounds.bottom + dy < INT32_MIN)
        return false;
    if (dx) {
        uint32_t values = record->spanDataBytes / 4;
        for (uint32_t v = 0; v < values; ++v) record->spanData[v] += (int32_t)dx;
    }
    // The checks above used the real box of the spans. The stored left and right may be wider, so
    // they are clamped instead of refused.
    record->bounds.left = (int32_t)std::clamp<int64_t>(record->bounds.left + dx, INT32_MIN, INT32_MAX);
    record->bounds.right = (int32_t)std::clamp<int64_t>(record->bounds.right + dx, INT32_MIN, INT32_MAX);
    record->bounds.top = (int32_t)top;
    record->bounds.bottom = (int32_t)(record->bounds.bottom + dy);
    return true;
}

bool RecordsEqual(const RegionData *a, const RegionData *b) {
    // Compares pixels and not layout, so records that split the same row differently are equal.
    // FinishRecord drops outer empty rows, hence any row left in the XOR is a real difference. A
    // failed combination also answers false.
    RecordPtr difference(CombineRecords(a, b, SPAN_XOR));
    return difference && RecordRowCount(difference.get()) == 0;
}

}  // namespace pxview

using namespace pxview;

// ---- record services ------------------------------------------------------------------

RegionData *CopyRegionRecord(const RegionData *record) {
    if (!record) return nullptr;
    RecordPtr copy((RegionData *)AllocMemoryFlagsAlt(sizeof(RegionData), 1));
    if (!copy) return nullptr;
    std::memcpy(copy.get(), record, sizeof(RegionData));
    // The copied pointers still refer to the source's blocks. They must be cleared before any
    // early return, or the deleter would free memory that belongs to the source.
    copy->rowTable = nullptr;
    copy->spanData = nullptr;
    // A missing block counts as zero bytes whatever its size field says, so the copy's sizes agree
    // with what it holds.
    uint32_t tableBytes = record->rowTable ? record->rowTableBytes : 0;
    uint32_t spanBytes = record->spanData ? record->spanDataBytes : 0;
    copy->rowTableBytes = tableBytes;
    copy->spanDataBytes = spanBytes;
    if (tableBytes) {
        copy->rowTable = (uint32_t *)AllocMemoryFlagsAlt(tableBytes, 1);
        if (!copy->rowTable) return nullptr;
        std::memcpy(copy->rowTable, record->rowTable, tableBytes);
    }
    if (spanBytes) {
        copy->spanData = (int32_t *)AllocMemoryAlt(spanBytes);
        if (!copy->spanData) return nullptr;
        std::memcpy(copy->spanData, record->spanData, spanBytes);
    }
    return copy.release();
}

// The record owns its two blocks, and all three are released separately through the same allocator
// family that builds them here.
void FreeRegionData(RegionData *record) {
    if (!record) return;
    FreeMemoryAlt(record->rowTable);
    FreeMemoryAlt(record->spanData);
    FreeMemoryAlt(record);
}

RegionData *CopyRegionData(const BitmapDescriptor *bitmap) {
    // The size field is checked before regionData is read. Null is the answer for a wrong
    // descriptor, a bitmap without a region and a failed copy alike.
    if (!bitmap || bitmap->size != PX_DESCRIPTOR_SIZE) return nullptr;
    return CopyRegionRecord(bitmap->regionData);
}
