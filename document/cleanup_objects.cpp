// The connected-object engine of the 1-bit cleanups: scans a page for ink that no earlier
// object has taken, traces each object's outer outline, fills it into runs, offers the
// object to the caller and changes it on request, and gathers the changed objects into
// one region.
#include "document/document.h"

#include "frame/scoped.h"

#include <climits>
#include <cstring>
#include <memory>

namespace {

// A corner of the traced outline. Trace adds one where the heading changes, so axis moves in a
// straight stretch leave no points between its ends, and a closed trace repeats its start point at
// the end. ContourToEdges depends on this order, because it reads neighbouring points as the two
// ends of one stretch.
struct ContourPoint {
    int32_t row;
    int32_t column;
    int32_t direction;  // heading in force from this point on
};

// One vertical stretch of the outline, both end rows included. Fill counts `length` down on the
// entries it puts in `active`, so the entries in `edges` keep their values.
struct ContourEdge {
    int32_t row;
    int32_t column;
    int32_t length;     // rows
    int32_t direction;  // 0: a left edge (met going up); others: a right edge
};

// Headings clockwise from up, as (row step, column step).
constexpr int32_t kRowStep[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
// Even headings are axis moves and odd ones are diagonals, which Trace tells apart by the low bit;
// adding 2 modulo 8 is a quarter turn clockwise. Heading 3, for example, steps one row down and
// one column right.
constexpr int32_t kColumnStep[8] = {0, 1, 1, 1, 0, -1, -1, -1};

// How a trace ended: the start pixel has no ink neighbour, the outline climbed above the start
// row, it outgrew the limits or the step bound, or it came back to the start pixel. Scan goes on
// with Isolated and Closed and drops the other two.
enum class Outcome { Isolated, AboveStart, TooLarge, Closed };

struct MemoryFree {
    void operator()(void *p) const { FreeMemory(p); }
};

struct RegionFree {
    void operator()(void *region) const {
        if (region) DeleteObject(region);
    }
};
using RegionPtr = std::unique_ptr<void, RegionFree>;

// Rows of a bitmap for reading: the storage itself, or a buffer refreshed from the stored
// row when the bitmap is reached only by copies.
class RowReader {
public:
    int32_t Init(const BitmapDescriptor *bitmap, bool rowForm) {
        bitmap_ = bitmap;
        rowForm_ = rowForm;
        if (!rowForm) return RES_SUCCESS;
        buffer_.reset(static_cast<uint8_t *>(AllocMemory(static_cast<size_t>(std::max(bitmap->bytesPerLine, 1)))));
        return buffer_ ? RES_SUCCESS : RES_NO_MEMORY;
    }
    // The row buffer an accessor of this form takes (null in the direct form).
    uint8_t *Row(int32_t y) {
        if (!rowForm_) return nullptr;
        // A row outside the bitmap leaves the buffer and its cached number as they were. NextStep
        // does ask for such rows at the page border, for example row -1 from row 0, so the
        // foreground test must judge the coordinates it is given and not rely on the buffer alone.
        if (y != cached_ && y >= 0 && y < bitmap_->height) {
            GetBitmapRow(bitmap_, buffer_.get(), y, static_cast<uint32_t>(bitmap_->bytesPerLine));
            cached_ = y;
        }
        return buffer_.get();
    }
    // INT32_MIN is no row of a bitmap, so the next valid request reads the stored row again. This
    // is needed whenever the stored row was written by another way than this buffer, as MarkRuns
    // does through `workRow`.
    void Forget() { cached_ = INT32_MIN; }
    bool rowForm() const { return rowForm_; }

private:
    const BitmapDescriptor *bitmap_ = nullptr;
    bool rowForm_ = false;
    std::unique_ptr<uint8_t, MemoryFree> buffer_;
    int32_t cached_ = INT32_MIN;
};

// State shared by the steps Scan takes for one object: Trace fills `points`, ContourToEdges turns
// them into `edges`, Fill turns those into `runs`, and MarkRuns, Offer and ChangeRuns read `runs`.
// Scan empties the three lists before each object. The bitmaps and the region handle are borrowed
// from FindCleanupObjects, which must keep them alive while the engine is in use.
struct Engine {
    BitmapDescriptor *page = nullptr;
    CleanupObjectOptions *options = nullptr;
    CleanupObjectCallback callback = nullptr;
    void *userData = nullptr;
    BitPixelTest foreground = nullptr;
    BitPixelChange change = nullptr;
    bool eight = false;
    RowReader ink;          // the page, for the foreground test
    BitmapDescriptor *work = nullptr;  // taken pixels: set bits
    RowReader marks;
    std::unique_ptr<uint8_t, MemoryFree> workRow;  // row-form work bitmap: a row to change
    BitmapDescriptor *copy = nullptr;  // the page's descriptor, for object regions
    HRGN kept = nullptr;    // objects the callback left
    CleanupList<ContourPoint> points;
    CleanupList<ContourEdge> edges;
    CleanupList<ContourEdge> active;
    ObjectRunList runs;
    bool failed = false;  // the engine itself failed (not a stop)

    // Sets the flag that parts an engine failure from a stop by the callback or the progress
    // report. FindCleanupObjects delivers no region once it is set, so a failure in Scan that
    // leaves half-done work has to return through here.
    int32_t Fail(int32_t result) {
        failed = true;
        return result;
    }
    int32_t Ink(int32_t y, int32_t x) { return foreground(page, ink.Row(y), y, x); }
    bool Marked(int32_t y, int32_t x) {
        if (marks.rowForm()) return TestRowBit(marks.Row(y), x) != 0;
        return TestRowBit(work->data + static_cast<size_t>(y) * static_cast<size_t>(work->bytesPerLine), x) != 0;
    }

    // Heading of the move to the first ink neighbour in the trial order, or 8.
    int32_t NextStep(int32_t heading, int32_t y, int32_t x, int32_t *ny, int32_t *nx) {
        // The trials begin a quarter turn to the left of the heading and go round clockwise, which
        // keeps the outside on the left hand and walks the outer outline clockwise. That is why a
        // left edge is met going up. The last entries lead back the way the walk came, so a
        // one-pixel spur is left again.
        static constexpr int32_t kTrials8[] = {-2, -1, 0, 1, 2, 3, 4, 5};
        static constexpr int32_t kTrials4[] = {-2, 0, 2, 4};
        const int32_t *trials = eight ? kTrials8 : kTrials4;
        const int count = eight ? 8 : 4;
        for (int i = 0; i < count; ++i) {
            // Adding 8 keeps the sum from going negative before the mask: heading 0 with trial -2
            // gives 6, left.
            const int32_t d = (heading + trials[i] + 8) & 7;
            const int32_t yy = y + kRowStep[d], xx = x + kColumnStep[d];
            if (Ink(yy, xx)) {
                *ny = yy;
                *nx = xx;
                return d;
            }
        }
        return 8;
    }

    // Traces the outline from the start pixel; false when memory ran out.
    bool Trace(int32_t y0, int32_t x0, int32_t startHeading, RECT &box, Outcome *outcome, int32_t *last) {
        if (!points.Add({y0, x0, startHeading})) return false;
        int32_t y = y0, x = x0, heading = startHeading, inForce = startHeading;
        // A deterministic walk in a bounded box visits each (pixel, heading) state once
        // before it repeats; a walk longer than that is abandoned.
        uint64_t steps = 0;
        for (;;) {
            int32_t ny = y, nx = x;
            const int32_t d = NextStep(heading, y, x, &ny, &nx);
            if (d == 8) {
                *outcome = Outcome::Isolated;
                return true;
            }
            // The start pixel has to lie on the object's top row. Ink of an object refused for its
            // size is not marked, so lower rows can meet it again; such a trace ends here once it
            // climbs.
            if (ny < y0) {
                *outcome = Outcome::AboveStart;
                return true;
            }
            // The right and bottom sides are exclusive. The top needs no update, since moves above
            // the start row have already returned.
            box.left = std::min(box.left, nx);
            box.right = std::max(box.right, nx + 1);
            box.bottom = std::max(box.bottom, ny + 1);
            bool added = true;
            if ((d & 1) == 0) {
                // The point is the pixel being left, not the one reached, because the new heading
                // holds from there on.
                if (d != inForce) added = points.Add({y, x, d});
                inForce = d;
            } else {
                // A diagonal move as two axis moves through its corner pixel.
                switch (d) {
                // The corner lies on the right hand of the move, the object's side, and may itself
                // be paper. From row 5, column 3 up-right to row 4, column 4 this adds (5,3)
                // heading right and (5,4) heading up. `inForce` takes the second heading, so going
                // on upwards adds no further point.
                case 1: added = points.Add({y, x, 2}) && points.Add({ny + 1, nx, 0}); inForce = 0; break;
                case 3: added = points.Add({y, x, 4}) && points.Add({ny, nx - 1, 2}); inForce = 2; break;
                case 5: added = points.Add({y, x, 6}) && points.Add({ny - 1, nx, 4}); inForce = 4; break;
                default: added = points.Add({y, x, 0}) && points.Add({ny, nx + 1, 6}); inForce = 6; break;
                }
            }
            if (!added) return false;
            heading = d;
            y = ny;
            x = nx;
            // Checking the size after each move ends the walk round a large object early. The sums
            // are 64-bit so that neither they nor the step bound overflow; a box 10 wide and 4
            // high allows 8 * 12 * 6 = 576 steps.
            const int64_t w = int64_t{box.right} - box.left, h = int64_t{box.bottom} - box.top;
            if (h > options->maxHeight || w > options->maxWidth ||
                ++steps > 8 * static_cast<uint64_t>(w + 2) * static_cast<uint64_t>(h + 2)) {
                *outcome = Outcome::TooLarge;
                return true;
            }
            if (y == y0 && x == x0) {
                if (!points.Add({y0, x0, startHeading})) return false;
                *outcome = Outcome::Closed;
                *last = d;
                return true;
            }
        }
    }

    bool ContourToEdges() {
        const uint32_t n = points.count;
        const ContourPoint *p = points.entries;
        // The start pixel gets a one-row left edge of its own, because an object of a single row
        // has no vertical stretch to supply one.
        if (!edges.Add({p[0].row, p[0].column, 1, 0})) return false;
        for (uint32_t i = 0; i < n; ++i) {
            const ContourPoint &cur = p[i];
            const ContourPoint &prev = p[(i + n - 1) % n];
            // A vertical stretch covers the pixels at both ends, hence the + 1: from row 6 up to
            // row 2 gives row 2, length 5. For the first point `prev` wraps to the closing point,
            // which is the same pixel, so nothing is added.
            if (cur.column == prev.column && cur.row != prev.row) {
                if (!edges.Add({std::min(cur.row, prev.row), cur.column, std::abs(cur.row - prev.row) + 1,
                                prev.direction}))
                    return false;
            } else if (cur.column != prev.column && i > 0) {
                // With three points on one row, no vertical stretch between them marks the pixel
                // at `prev`, where the outline may turn back. A one-row edge is put there, its
                // side taken from the heading that led to it: going right (2) gives 4, a right
                // edge, and going left (6) wraps to 0, a left edge.
                const ContourPoint &before = p[(i + n - 2) % n];
                if (before.row == prev.row && prev.row == cur.row &&
                    !edges.Add({prev.row, prev.column, 1, (before.direction + 2) & 7}))
                    return false;
            }
        }
        return true;
    }

    bool AddRun(int32_t y, int32_t first, int32_t last) {
        if (runs.count) {
            ObjectRun &r = runs.entries[runs.count - 1];
            // Spans that overlap or just touch become one run. A run with first 3 and length 7
            // covers columns 3 to 9, so a span from 10 joins it and one from 11 starts a new run.
            // Only the last run is looked at, so spans must arrive row by row and from left to
            // right, as Fill sends them.
            if (r.row == y && first <= r.first + r.length) {
                const int32_t start = std::min(r.first, first);
                const int32_t end = std::max(r.first + r.length - 1, last);
                r.first = start;
                r.length = end - start + 1;
                return true;
            }
        }
        return runs.Add({y, first, last - first + 1, 0});
    }

    // The outline's edges, filled row by row into runs.
    bool Fill(int32_t firstRow) {
        // Sorting by row lets `next` move through the list once. `firstRow` must not lie below the
        // top edge, since an edge starts counting its rows when it enters `active`; Scan passes
        // the start row, above which a usable trace never goes.
        std::sort(edges.entries, edges.entries + edges.count, [](const ContourEdge &a, const ContourEdge &b) {
            if (a.row != b.row) return a.row < b.row;
            if (a.column != b.column) return a.column < b.column;
            return a.direction < b.direction;
        });
        int32_t lastRow = INT32_MIN;
        for (uint32_t i = 0; i < edges.count; ++i)
            lastRow = std::max(lastRow, edges.entries[i].row + edges.entries[i].length - 1);
        active.count = 0;
        uint32_t next = 0;
        for (int32_t y = firstRow; y <= lastRow; ++y) {
            while (next < edges.count && edges.entries[next].row <= y)
                if (!active.Add(edges.entries[next++])) return false;
            // Edges whose rows are used up leave; the others count one more row.
            uint32_t kept = 0;
            for (uint32_t i = 0; i < active.count; ++i) {
                if (active.entries[i].length == 0) continue;
                // The count drops before the row is filled, so an edge at zero still serves this
                // row and leaves on the next. An edge at row 5 with length 3 serves rows 5, 6 and
                // 7 and is dropped at row 8.
                --active.entries[i].length;
                active.entries[kept++] = active.entries[i];
            }
            active.count = kept;
            // On the same column a left edge sorts before a right one, so a part one pixel wide
            // opens before it closes.
            std::sort(active.entries, active.entries + active.count, [](const ContourEdge &a, const ContourEdge &b) {
                if (a.column != b.column) return a.column < b.column;
                return a.direction < b.direction;
            });
            for (uint32_t i = 0; i < active.count; ++i) {
                const ContourEdge &e = active.entries[i];
                int32_t end = e.column;
                // A left edge fills up to the next edge, paper inside included, so holes and
                // whatever lies in them become part of the object. A right edge reaches on only
                // when ink follows it. With a left edge at 3, a right edge at 9 and paper at 10,
                // the spans 3 to 9 and 9 to 9 merge into one run of length 7.
                if (i + 1 < active.count && (e.direction == 0 || Ink(y, e.column + 1)))
                    end = active.entries[i + 1].column;
                if (!AddRun(y, e.column, end)) return false;
            }
        }
        return true;
    }

    // Marks the runs as taken whatever the callback answers later, so that Scan does not offer the
    // object again from a lower row. DeliverRegion also reads the changed objects from these
    // marks.
    void MarkRuns() {
        for (uint32_t i = 0; i < runs.count; ++i) {
            const ObjectRun &r = runs.entries[i];
            if (!marks.rowForm()) {
                SetRowBitSpan(work->data + static_cast<size_t>(r.row) * static_cast<size_t>(work->bytesPerLine), r.first,
                              r.first + r.length - 1);
                continue;
            }
            // The row is read first because putting it back replaces the whole row, including
            // marks set for earlier objects.
            GetBitmapRow(work, workRow.get(), r.row, static_cast<uint32_t>(work->bytesPerLine));
            SetRowBitSpan(workRow.get(), r.first, r.first + r.length - 1);
            PutBitmapRow(work, workRow.get(), r.row, static_cast<uint32_t>(work->bytesPerLine));
        }
        marks.Forget();
    }

    // Applies the change to each pixel of the runs, enclosed paper too, and not just to the ink.
    // In row form the change lands in the reader's buffer and has to be put back; in the direct
    // form `row` is null.
    void ChangeRuns() {
        for (uint32_t i = 0; i < runs.count; ++i) {
            const ObjectRun &r = runs.entries[i];
            uint8_t *row = ink.Row(r.row);
            for (int32_t x = r.first; x < r.first + r.length; ++x) change(page, row, r.row, x);
            if (ink.rowForm()) PutBitmapRow(page, row, r.row, static_cast<uint32_t>(page->bytesPerLine));
        }
    }

    int32_t BuildRegion(int32_t *other, int32_t *fore) {
        return ink.rowForm() ? BuildObjectRegionRow(copy, &runs, page, foreground, other, fore)
                             : BuildObjectRegion(copy, &runs, page, foreground, other, fore);
    }

    // Offers the object; *answer receives the callback's answer, the result is 1 or a
    // failure of the engine.
    int32_t Offer(int32_t *answer) {
        FreeBitmapRegion(copy);
        // Without a callback each object counts as answered with 1, the answer that lets Scan
        // change it.
        if (!callback) {
            *answer = 1;
            return RES_SUCCESS;
        }
        const uint32_t flags = options->flags;
        int32_t other = 0, fore = 0;
        RECT bounds{};
        HRGN handed = nullptr;
        if (flags & CLEANUP_CALLBACK_REGION) {
            int32_t result = BuildRegion(&other, &fore);
            if (result != RES_SUCCESS) return result;
            GetBitmapRegionBounds(copy, nullptr, &bounds);
            result = GetBitmapRegionHandle(copy, nullptr, &handed);
            if (result != RES_SUCCESS) {
                FreeBitmapRegion(copy);
                return result;
            }
        } else {
            // Fill leaves the runs in row order, so the first and last give the top and bottom.
            // Left and right need the loop, which also counts ink and paper; this must happen
            // before ChangeRuns alters the page.
            bounds = RECT{runs.entries[0].first, runs.entries[0].row, 0, runs.entries[runs.count - 1].row + 1};
            bounds.right = runs.entries[0].first + runs.entries[0].length;
            for (uint32_t i = 0; i < runs.count; ++i) {
                const ObjectRun &r = runs.entries[i];
                bounds.left = std::min(bounds.left, r.first);
                bounds.right = std::max(bounds.right, r.first + r.length);
                for (int32_t x = r.first; x < r.first + r.length; ++x) {
                    if (Ink(r.row, x))
                        ++fore;
                    else
                        ++other;
                }
            }
        }
        *answer = callback(handed, &bounds, other, fore, userData);
        int32_t result = RES_SUCCESS;
        if (*answer == 2 && (flags & CLEANUP_SINGLE_REGION)) {
            // The callback owns its handle: the kept region gets one of its own.
            if (!(flags & CLEANUP_CALLBACK_REGION)) result = BuildRegion(&other, &fore);
            HRGN own = nullptr;
            if (result == RES_SUCCESS) result = GetBitmapRegionHandle(copy, nullptr, &own);
            if (result == RES_SUCCESS && CombineRgn(kept, kept, own, RGN_OR) == ERROR) result = RES_NO_MEMORY;
            if (own) DeleteObject(own);
        }
        FreeBitmapRegion(copy);
        return result;
    }
};

// The four size limits in stored pixels.
void NormalizeCleanupSizes(const BitmapDescriptor *bitmap, CleanupObjectOptions *options) {
    const uint32_t units = options->flags & (CLEANUP_SIZE_INCHES | CLEANUP_USE_SIZE);
    // Without CLEANUP_USE_SIZE the caller's limits are replaced by 1 to 2 pixels each way, and
    // CLEANUP_SIZE_INCHES has no effect. The results are written into the caller's options.
    if (!(units & CLEANUP_USE_SIZE)) {
        options->minWidth = 1, options->minHeight = 1, options->maxWidth = 2, options->maxHeight = 2;
        return;
    }
    if (!(units & CLEANUP_SIZE_INCHES)) return;
    // Limits are thousandths of the resolution's unit, and fractions are cut off: 50 at a
    // resolution of 300 gives 15 pixels, 5 gives 1. The product is 64-bit and clamped, so large
    // limits do not wrap.
    auto scale = [](int32_t limit, int32_t resolution) {
        const int64_t v = int64_t{limit} * resolution / 1000;
        return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    };
    options->minWidth = scale(options->minWidth, bitmap->xResolution);
    options->maxWidth = scale(options->maxWidth, bitmap->xResolution);
    options->minHeight = scale(options->minHeight, bitmap->yResolution);
    options->maxHeight = scale(options->maxHeight, bitmap->yResolution);
}

// An empty record, for a work bitmap that took nothing.
int32_t EmptyRecord(RegionData **record) {
    RegionDataBuilder builder;
    const RECT none{0, 0, 0, 0};
    const int32_t result = BeginRegionData(&builder, &none);
    if (result != RES_SUCCESS) return result;
    *record = FinishRegionData(&builder);
    return RES_SUCCESS;
}

// The region of the changed objects: the taken pixels minus the kept objects.
int32_t DeliverRegion(Engine &e) {
    CleanupObjectOptions *options = e.options;
    int32_t result = SetBitmapRegionColor(e.work, MAKE_COLOR_VALUE(0, 0, 0), REGION_MODE_SET);
    if (result != RES_SUCCESS) return result;
    RegionData *taken = e.work->regionData;
    // Takes the record away from the work bitmap, so that it has one owner from here on.
    e.work->regionData = nullptr;
    if (!taken && (result = EmptyRecord(&taken)) != RES_SUCCESS) return result;
    // Holds a reference to the pointer rather than a copy, so that setting `taken` to null further
    // down hands the record over without a second release.
    struct Free {
        RegionData *&r;
        ~Free() { FreeRegionData(r); }
    } freeTaken{taken};
    if (options->flags & CLEANUP_REGION_TO_BITMAP) {
        RegionData *keptRecord = nullptr;
        result = RegionToBitmapRegion(e.kept, &keptRecord);
        if (result != RES_SUCCESS) return result;
        RegionData *difference = nullptr;
        result = SubtractRegionData(&difference, taken, keptRecord);
        FreeRegionData(keptRecord);
        if (result != RES_SUCCESS) return result;
        // The descriptor is copied without a region and the difference attached afterwards, since
        // copying would overwrite it. From then on the record belongs to the caller's bitmap.
        e.copy->regionData = nullptr;
        result = CopyBitmapDescriptor(options->regionBitmap, e.copy, options->regionBitmapSize);
        if (result != RES_SUCCESS) {
            FreeRegionData(difference);
            return result;
        }
        options->regionBitmap->regionData = difference;
        return RES_SUCCESS;
    }
    // FindCleanupObjects has freed the copy's last object region before this, so the assignment
    // drops nothing. FreeBitmapRegion below then releases the record.
    e.copy->regionData = taken;
    taken = nullptr;
    HRGN region = nullptr;
    result = GetBitmapRegionHandle(e.copy, nullptr, &region);
    FreeBitmapRegion(e.copy);
    if (result != RES_SUCCESS) return result;
    // The order of the sources matters: this is the taken region minus the kept one.
    if (CombineRgn(region, region, e.kept, RGN_DIFF) == ERROR) {
        DeleteObject(region);
        return RES_NO_MEMORY;
    }
    options->region = region;
    return RES_SUCCESS;
}

// First column from x on, before width, that holds ink not yet taken (width when none):
// paper and taken pixels passed a word at a time.
int32_t NextUntakenInk(const uint8_t *page, const uint8_t *marks, int32_t x, int32_t width, bool inkSet) {
    const uint8_t flip = inkSet ? 0x00 : 0xFF;
    const int32_t bytes = (width + 7) >> 3;
    int32_t i = x >> 3;
    // Needs x below width. The last mask hides the columns before x: for x = 10 it is byte 1 with
    // 0x3F, leaving columns 10 to 15.
    uint8_t bits = static_cast<uint8_t>((page[i] ^ flip) & ~marks[i] & (0xFFu >> (x & 7)));
    while (!bits) {
        if (++i >= bytes) return width;
        // Only whole words inside the row are read, and they are tested just for being zero, so
        // byte order does not matter. The byte steps then find the exact column.
        for (; i + 8 <= bytes; i += 8) {
            uint64_t ink, taken;
            std::memcpy(&ink, page + i, 8);
            std::memcpy(&taken, marks + i, 8);
            if ((inkSet ? ink : ~ink) & ~taken) break;
        }
        if (i >= bytes) return width;
        bits = static_cast<uint8_t>((page[i] ^ flip) & ~marks[i]);
    }
    // The highest bit is the leftmost column. The count is for 32 bits, so 24 is taken off: 0x20
    // gives 26 - 24 = 2, the third column of its byte.
    const int32_t c = i * 8 + __builtin_clz(static_cast<unsigned>(bits)) - 24;
    // Padding bits after the last column can look like ink, above all when clear bits are ink.
    return c < width ? c : width;
}

// Whether the pixel walk from x gets to the untaken ink at `next`, at or past the area's
// right edge: it passes taken pixels wherever they lie, but paper from right - 1 on ends
// the row.
bool WalkPassesTaken(const uint8_t *marks, int32_t x, int32_t next, int32_t right) {
    // Between x and `next` there is no untaken ink, so an unmarked pixel here is paper. With right
    // = 20 and next = 23, columns 19 to 22 must all be taken.
    for (int32_t k = std::max(x, right - 1); k < next; ++k)
        if (!TestRowBit(marks, k)) return false;
    return true;
}

int32_t Scan(Engine &e, const RECT &area) {
    ProgressRange progress{};
    const int32_t rows = area.bottom - area.top;
    int32_t result = StartRowsProgress(&progress, 0, 100, std::max(rows, 0));
    if (result != RES_SUCCESS) return result;
    const CleanupObjectOptions &o = *e.options;
    const int32_t width = e.page->width;
    // A page read in place by the image-guarded test is searched for untaken ink by words;
    // the columns reached are those of the pixel walk.
    const bool inkSet = e.foreground == TestPixelBitInImage;
    // The word search reads bits straight from storage, so it needs both bitmaps in direct form
    // and a test known to mean a plain set or clear bit. Other cases go through Marked and Ink.
    const bool words = (inkSet || e.foreground == TestPixelNotBitInImage) && !e.ink.rowForm() &&
                       !e.marks.rowForm();
    for (int32_t y = area.top; y < area.bottom; ++y) {
        int32_t x = area.left;
        const uint8_t *pageRow = e.page->data + static_cast<size_t>(y) * static_cast<size_t>(e.page->bytesPerLine);
        const uint8_t *markRow = e.work->data + static_cast<size_t>(y) * static_cast<size_t>(e.work->bytesPerLine);
        while (x < area.right) {
            int32_t n = 0;
            if (words) {
                const int32_t next = NextUntakenInk(pageRow, markRow, x, width, inkSet);
                if (next >= width || (next >= area.right && !WalkPassesTaken(markRow, x, next, area.right))) break;
                x = next;
                while (x + n < width &&
                       ((pageRow[(x + n) >> 3] >> (7 - ((x + n) & 7))) & 1) == static_cast<unsigned>(inkSet))
                    ++n;
            } else {
                while (x < width && e.Marked(y, x)) ++x;
                while (x + n < width && e.Ink(y, x + n)) ++n;
            }
            // A run of ink wider than the limit cannot belong to an object that fits, so no trace
            // is made.
            if (n > 0 && n <= o.maxWidth) {
                e.points.count = 0;
                e.edges.count = 0;
                e.runs.count = 0;
                RECT box{x, y, x + 1, y + 1};
                Outcome outcome = Outcome::Isolated;
                int32_t last = 0;
                // These headings make the first trial up-left with eight neighbours and up with
                // four, so ink above the start is met at once.
                if (!e.Trace(y, x, e.eight ? 1 : 2, box, &outcome, &last)) return e.Fail(RES_NO_MEMORY);
                // Closed on the start pixel while the object goes on below it.
                if (outcome == Outcome::Closed &&
                    ((last == 6 && e.Ink(y + 1, x)) || (e.eight && (last == 6 || last == 7) && e.Ink(y + 1, x - 1)))) {
                    // Heading 6 makes down the first trial, then down-left. With ink at (0,0),
                    // (0,1) and (1,0), the first trace goes right and returns leftwards; this one
                    // adds the lower pixel. Points and box carry on from the first trace, so both
                    // loops form one object.
                    if (!e.Trace(y, x, 6, box, &outcome, &last)) return e.Fail(RES_NO_MEMORY);
                }
                bool offer = outcome != Outcome::TooLarge && outcome != Outcome::AboveStart;
                if (offer) {
                    if (outcome == Outcome::Isolated) {
                        // A lone pixel has no outline points to convert, so it gets its left and
                        // right edge directly.
                        if (!e.edges.Add({y, x, 1, 0}) || !e.edges.Add({y, x, 1, 4})) return e.Fail(RES_NO_MEMORY);
                    } else if (!e.ContourToEdges()) {
                        return e.Fail(RES_NO_MEMORY);
                    }
                    RECT b{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
                    for (uint32_t i = 0; i < e.edges.count; ++i) {
                        const ContourEdge &edge = e.edges.entries[i];
                        b.left = std::min(b.left, edge.column);
                        b.right = std::max(b.right, edge.column + 1);
                        b.top = std::min(b.top, edge.row);
                        b.bottom = std::max(b.bottom, edge.row + edge.length);
                    }
                    const int64_t w = int64_t{b.right} - b.left, h = int64_t{b.bottom} - b.top;
                    // Trace has checked the upper limits while walking; the lower limits can be
                    // judged only now that the outline is complete.
                    offer = w >= o.minWidth && w <= o.maxWidth && h >= o.minHeight && h <= o.maxHeight;
                }
                if (offer) {
                    if (!e.Fill(y)) return e.Fail(RES_NO_MEMORY);
                    e.MarkRuns();
                    int32_t answer = 1;
                    result = e.Offer(&answer);
                    if (result != RES_SUCCESS) return e.Fail(result);
                    // Answer 2 keeps the object. With CLEANUP_IMAGE_UNCHANGED the page stays as it
                    // is, but the object still counts as changed in the delivered region.
                    if (answer == 1 && !(o.flags & CLEANUP_IMAGE_UNCHANGED)) {
                        e.ChangeRuns();
                        e.ink.Forget();
                    }
                    // Other answers end the scan and become its result, without the failure flag.
                    if (answer != 1 && answer != 2) return answer;
                }
            }
            // Steps over the ink run and the pixel after it, which is known not to be ink or lies
            // past the page.
            x += n + 1;
        }
        result = StepRowsProgress(&progress);
        if (result != RES_SUCCESS) return result;
    }
    return RES_SUCCESS;
}

}  // namespace

int32_t FindCleanupObjects(BitmapDescriptor *bitmap, CleanupObjectOptions *options, const RECT *rectangle,
                           CleanupObjectCallback callback, void *userData, BitPixelTest foreground,
                           BitPixelTest background, BitPixelChange change) {
    (void)background;  // objects are found by their ink alone
    // This descriptor shares the page's storage, so its own memory is all that gets freed here;
    // regions attached to it are released separately.
    std::unique_ptr<BitmapDescriptor, MemoryFree> copy(
        static_cast<BitmapDescriptor *>(AllocMemoryFlags(PX_DESCRIPTOR_SIZE, 1)));
    BitmapCopy work(static_cast<BitmapDescriptor *>(AllocMemoryFlags(PX_DESCRIPTOR_SIZE, 1)));
    if (!copy || !work) return RES_NO_MEMORY;

    // These orientations swap rows and columns. The swap comes before the scaling so that each
    // limit meets the resolution of its stored axis.
    if (bitmap->orientation >= 5 && bitmap->orientation <= 8) {
        std::swap(options->minWidth, options->minHeight);
        std::swap(options->maxWidth, options->maxHeight);
    }
    NormalizeCleanupSizes(bitmap, options);
    RECT rect = rectangle ? *rectangle : RECT{0, 0, bitmap->width, bitmap->height};
    AdjustBitmapRect(bitmap, 1, &rect);
    int32_t result;
    if (bitmap->flags & BITMAP_FLAGS_PREPARE_STORAGE) {
        result = PrepareBitmapStorage(bitmap);
        if (result != RES_SUCCESS) return result;
    }

    Engine e;
    e.page = bitmap;
    e.options = options;
    e.callback = callback;
    e.userData = userData;
    e.foreground = foreground;
    e.change = change;
    e.eight = (options->flags & CLEANUP_8_CONNECTED) != 0;
    const uint32_t listStart = static_cast<uint32_t>(std::max(bitmap->width, 1));
    if (!e.points.Reserve(listStart) || !e.edges.Reserve(listStart) || !e.runs.Reserve(listStart))
        return RES_NO_MEMORY;
    RegionPtr kept(CreateRectRgn(0, 0, 0, 0));
    if (!kept) return RES_NO_MEMORY;
    e.kept = static_cast<HRGN>(kept.get());
    const bool rowForm = UsesRowBuffer(bitmap);
    result = CreateWhiteOneBitPage(work.get(), bitmap->width, bitmap->height, rowForm ? 0x80u : 1u);
    if (result != RES_SUCCESS) return result;
    e.work = work.get();
    result = CopyBitmapDescriptor(copy.get(), bitmap, PX_DESCRIPTOR_SIZE);
    if (result != RES_SUCCESS) return result;
    // Otherwise the first FreeBitmapRegion on the copy would release the page's region.
    copy->regionData = nullptr;  // the page's own region stays the page's
    e.copy = copy.get();
    if ((result = e.ink.Init(bitmap, rowForm)) != RES_SUCCESS) return result;
    if ((result = e.marks.Init(work.get(), UsesRowBuffer(work.get()))) != RES_SUCCESS) return result;
    if (e.marks.rowForm()) {
        e.workRow.reset(static_cast<uint8_t *>(AllocMemory(static_cast<size_t>(work->bytesPerLine))));
        if (!e.workRow) return RES_NO_MEMORY;
    }
    ScopedBitmapAccess access(bitmap);

    // The area limits where the scan looks for start pixels; Trace is not clipped to it, so an
    // object may reach beyond.
    RECT area = rect;
    if (BitmapHasRegion(bitmap)) {
        RECT bounds{};
        GetBitmapRegionBounds(bitmap, nullptr, &bounds);
        if (!IntersectRect(&area, &bounds, &rect)) area = RECT{0, 0, 0, 0};
    }
    // Cleared before the scan, so the caller finds null unless DeliverRegion sets a handle.
    options->region = nullptr;
    result = Scan(e, area);
    FreeBitmapRegion(copy.get());
    // A stop keeps what was taken so far; a failure outputs nothing.
    if ((options->flags & CLEANUP_SINGLE_REGION) && !e.failed) {
        const int32_t delivered = DeliverRegion(e);
        // A failed delivery replaces the scan's result; after a good one the caller still sees the
        // code that stopped the scan.
        if (delivered != RES_SUCCESS) result = delivered;
    }
    return result;
}
