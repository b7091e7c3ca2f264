// Slice groups, separator lines and margins: items of one text line or column are gathered
// into groups, the separator lines between groups are found in the edge mask by voting over
// a few angles, and each item's margins carry its slice out to its group and those lines.
#include "document/document.h"

#include "frame/scoped.h"

#include <cmath>
#include <cstring>

namespace {

// Gathers neighbouring entries into group rectangles, measures how far each group lies from the
// separator lines around it, and turns those distances into item margins. For each group, the
// strip up to its nearest neighbour or the mask's edge is cut from the edge mask, and lit pixels
// vote there for nearly level or upright lines. The distances travel in a gap list, which
// ApplySeparatorMargins needs complete before it runs. Row and column versions share templates,
// with a mode of 0 for level lines and 1 for upright ones.
RECT EntryRect(const MergeEntry &e) { return RECT{e.left, e.top, e.right, e.bottom}; }

// Rows: overlap across the rows and a height ratio within 0.33..3.3; columns the same turned.
template <bool Rows>
int32_t MergeNeighbours(MergeEntry *entries, uint32_t n, RECT **out, uint32_t *count) {
    // Entries may be null when n is 0; the caller then still gets an allocated block with a count
    // of 0.
    if (!out || !count || (n && !entries)) return RES_NULL_POINTER;
    *out = static_cast<RECT *>(AllocMemoryFlagsAlt(sizeof(RECT), 1));
    *count = 0;
    if (!*out) return RES_NO_MEMORY;
    for (uint32_t i = 0; i < n; ++i) {
        if (!entries[i].active) continue;
        // This rectangle grows with each joined entry, and the tests below use the grown one, not
        // the entry it began as.
        RECT cur = EntryRect(entries[i]);
        for (uint32_t j = 0; j < n; ++j) {
            const MergeEntry &e = entries[j];
            if (j == i || !e.active) continue;
            // The comparisons are strict, so entries that only touch at an edge do not overlap.
            const bool overlaps = Rows ? e.top < cur.bottom && e.bottom > cur.top : e.left < cur.right && e.right > cur.left;
            const int64_t mine = Rows ? int64_t{cur.bottom} - cur.top : int64_t{cur.right} - cur.left;
            const int64_t theirs = Rows ? int64_t{e.bottom} - e.top : int64_t{e.right} - e.left;
            if (!overlaps || theirs <= 0) continue;
            const double ratio = static_cast<double>(mine) / static_cast<double>(theirs);
            // Heights of 20 and 60 give 0.333 and pass; 20 and 61 give 0.328 and do not. As the
            // rectangle grows, its ratio to the remaining entries changes too.
            if (ratio < 0.33 || ratio > 3.3) continue;
            RECT joined{};
            const RECT other = EntryRect(e);
            UnionRect(&joined, &cur, &other);
            // A third rectangle the union would swallow blocks it.
            bool blocked = false;
            // Only active entries can block; those already joined lie inside the rectangle and are
            // skipped.
            for (uint32_t k = 0; k < n && !blocked; ++k) {
                if (k == i || k == j || !entries[k].active) continue;
                RECT meet{};
                const RECT third = EntryRect(entries[k]);
                blocked = IntersectRect(&meet, &joined, &third) != 0;
            }
            if (blocked) continue;
            cur = joined;
            entries[i].active = 0;
            entries[j].active = 0;
            // The count is still the index that this rectangle will get when it is appended after
            // the scan.
            entries[j].group = static_cast<int32_t>(*count);
            // The loop's increment wraps this to 0. The grown rectangle may now reach entries
            // passed over earlier. Each restart has made one more entry inactive, so the scanning
            // ends.
            j = static_cast<uint32_t>(-1);  // scan again from the first entry
        }
        // A failed append drops the whole list, but the active and group fields already changed in
        // the entries stay changed.
        if (!AppendAltEntry(out, count, cur)) {
            FreeMemoryAlt(*out);
            *out = nullptr;
            *count = 0;
            return RES_NO_MEMORY;
        }
    }
    return RES_SUCCESS;
}

// The distance found in one strip of the edge mask: the line's position from the strip's
// near side to the group (before: from its first row or column; after: up to it). A strip
// of no extent gives 0; one without a line its whole extent.
int32_t StripDistance(BitmapDescriptor *edgeMask, const RECT &strip, int32_t mode, bool before, int32_t *distance) {
    const int32_t extent = mode == 0 ? strip.bottom - strip.top : strip.right - strip.left;
    *distance = 0;
    if (extent <= 0 || strip.right <= strip.left || strip.bottom <= strip.top) return RES_SUCCESS;
    BitmapDescriptor cut{};
    int32_t result = CopyBitmapRect(&cut, edgeMask, PX_DESCRIPTOR_SIZE, strip.left, strip.top,
                                    strip.right - strip.left, strip.bottom - strip.top);
    // Other than running out of memory, a failed copy counts as distance 0, so one bad strip does
    // not stop the search.
    if (result != RES_SUCCESS) return result == RES_NO_MEMORY ? result : RES_SUCCESS;
    // Without a line the far edge stands: the whole strip is distance.
    int32_t position = before ? 0 : (mode == 0 ? cut.height : cut.width);
    // The position is written only when a line is found, so the value set above stands for no
    // line.
    result = FindSeparatorLine(&cut, &position, mode);
    FreeBitmap(&cut);
    if (result == RES_NO_MEMORY) return result;
    // In a strip 30 rows high with a line at row 12, a group below it is 30 - 12 = 18 rows away
    // and a group above it 12. Without a line, the preset positions 0 and 30 both give 30.
    const int32_t cutExtent = mode == 0 ? cut.height : cut.width;
    *distance = before ? cutExtent - position : position;
    return RES_SUCCESS;
}

template <bool Rows>
int32_t FindSeparators(BitmapDescriptor *edgeMask, SliceRect **list, uint32_t *count, SeparatorGap **gaps,
                       uint32_t *gapCount) {
    if (!edgeMask || !list || !count || !gaps || !gapCount || (*count && !*list)) return RES_NULL_POINTER;
    // Row groups carry role 1 and column groups role 2; other list members are neither measured
    // nor taken as neighbours.
    const int32_t role = Rows ? 1 : 2;
    const uint32_t present = *count;
    for (uint32_t i = 0; i < present; ++i) {
        const SliceRect g = (*list)[i];
        if (g.role != role) continue;
        // The nearest group on either side; the first of equal gaps wins.
        int32_t beforeGap = 50000, afterGap = 50000;
        // Groups 50000 or more pixels away do not count as neighbours, and the strip then runs to
        // the edge of the mask. The pointers stay valid because the list does not grow here.
        const SliceRect *nearBefore = nullptr, *nearAfter = nullptr;
        for (uint32_t j = 0; j < present; ++j) {
            const SliceRect &o = (*list)[j];
            if (j == i || o.role != role) continue;
            const int64_t gb = Rows ? int64_t{g.top} - o.bottom : int64_t{g.left} - o.right;
            const int64_t ga = Rows ? int64_t{o.top} - g.bottom : int64_t{o.left} - g.right;
            // Rows need at least one pixel between them. Columns also accept a neighbour that
            // touches, which leaves a strip of no width and so a distance of 0.
            if (gb >= (Rows ? 1 : 0) && gb < beforeGap) beforeGap = static_cast<int32_t>(gb), nearBefore = &o;
            if (ga >= (Rows ? 1 : 0) && ga < afterGap) afterGap = static_cast<int32_t>(ga), nearAfter = &o;
        }
        RECT stripBefore{}, stripAfter{};
        if (Rows) {
            stripBefore = RECT{g.left, nearBefore ? nearBefore->bottom : 0, g.right, g.top};
            stripAfter = RECT{g.left, g.bottom, g.right, nearAfter ? nearAfter->top : edgeMask->height};
        } else {
            stripBefore = RECT{nearBefore ? nearBefore->right : 0, g.top, g.left, g.bottom};
            stripAfter = RECT{g.right, g.top, nearAfter ? nearAfter->left : edgeMask->width, g.bottom};
        }
        // The type, 3 for rows and 4 for columns, tells ApplySeparatorMargins which margins to
        // set. Distances stay 0 for a strip that is not searched.
        SeparatorGap gap{RECT{g.left, g.top, g.right, g.bottom}, Rows ? 3 : 4, 0, 0};
        const int32_t mode = Rows ? 0 : 1;
        // Column strips one pixel wide or less are not searched.
        auto searched = [&](const RECT &s) { return Rows || s.right - s.left > 1; };
        int32_t result = RES_SUCCESS;
        if (searched(stripBefore)) result = StripDistance(edgeMask, stripBefore, mode, true, &gap.before);
        if (result == RES_SUCCESS && searched(stripAfter))
            result = StripDistance(edgeMask, stripAfter, mode, false, &gap.after);
        if (result != RES_SUCCESS) return result;
        // One gap is added per group, in list order. After a failure, the gaps added so far stay
        // in the caller's list.
        if (!AppendAltEntry(gaps, gapCount, gap)) return RES_NO_MEMORY;
    }
    return RES_SUCCESS;
}

// Index 5 is exactly across the axis, 90 degrees; the others let a slightly tilted line gather its
// votes.
constexpr int32_t kFirstAngle = 95, kAngles = 10;  // 95, 94, ..., 86 degrees

// Every lit pixel adds one vote per angle, to the distance from the origin of the line through it
// at that angle. Pixels on one line share a distance and pile up in one counter. In mode 0, a
// pixel at row 12 votes at 90 degrees for distance 12, index D + 12.
template <typename T>
void VoteLineRow(const T *row, uint32_t channels, int32_t left, int32_t right, int32_t firstColumn, int32_t y,
                 int32_t mode, const double *sines, const double *cosines, uint32_t *accumulator, int64_t D) {
    const size_t rowLength = static_cast<size_t>(2 * D + 1);
    for (int32_t x = left; x < right; ++x) {
        // The buffer begins at firstColumn, not at column 0 of the bitmap.
        const T *p = row + static_cast<size_t>(x - firstColumn) * channels;
        bool lit = false;
        // A pixel is lit when at least one of its channels is not zero.
        for (uint32_t k = 0; k < channels; ++k) lit |= p[k] != 0;
        if (!lit) continue;
        for (int32_t a = 0; a < kAngles; ++a) {
            const double distance = mode == 0 ? y * sines[a] + x * cosines[a] : y * cosines[a] + x * sines[a];
            // Distances can be negative for angles above 90 degrees, so D is added to keep the
            // index from starting below 0.
            const int64_t index = static_cast<int64_t>(distance) + D;
            if (index >= 0 && index < static_cast<int64_t>(rowLength))
                ++accumulator[static_cast<size_t>(a) * rowLength + static_cast<size_t>(index)];
        }
    }
}

}  // namespace

// Joins entries lying side by side. The distance between them is not limited; only a third entry
// in the way keeps them apart.
int32_t MergeRowNeighbours(MergeEntry *entries, uint32_t n, RECT **out, uint32_t *count) {
    return MergeNeighbours<true>(entries, n, out, count);
}

// Joins entries lying above one another, comparing widths instead of heights.
int32_t MergeColumnNeighbours(MergeEntry *entries, uint32_t n, RECT **out, uint32_t *count) {
    return MergeNeighbours<false>(entries, n, out, count);
}

// Measures above and below each row group.
int32_t FindRowSeparators(BitmapDescriptor *edgeMask, SliceRect **list, uint32_t *count, SeparatorGap **gaps,
                          uint32_t *gapCount) {
    return FindSeparators<true>(edgeMask, list, count, gaps, gapCount);
}

// Measures to the left and right of each column group.
int32_t FindColumnSeparators(BitmapDescriptor *edgeMask, SliceRect **list, uint32_t *count, SeparatorGap **gaps,
                             uint32_t *gapCount) {
    return FindSeparators<false>(edgeMask, list, count, gaps, gapCount);
}

// Gives the row of the strongest level line in mode 0, otherwise the column of the strongest
// upright one. When no line is found it still succeeds and leaves position alone, so the caller
// must set it beforehand.
int32_t FindSeparatorLine(BitmapDescriptor *strip, int32_t *position, int32_t mode) {
    if (!strip) return RES_FAILURE;
    if (strip->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    if (!position) return RES_NULL_POINTER;
    RowAccessPtr context;
    int32_t result = OpenScopedRowAccess(strip, ROW_ACCESS_WHOLE, &context);
    if (result != RES_SUCCESS) return result;
    RowAccessContext *raw = context.get();
    const double w = strip->width, h = strip->height;
    // No pixel lies farther from the origin than the diagonal. A strip of 300 by 40 gives D = 302
    // and 605 counters per angle.
    const int64_t D = static_cast<int64_t>(std::sqrt(w * w + h * h));
    const size_t rowLength = static_cast<size_t>(2 * D + 1);
    KernelBuffer<void> row(AllocRowBuffer(raw));
    auto accumulator = AllocKernelArray<uint32_t>(rowLength * kAngles);
    if (!row || !accumulator) return RES_NO_MEMORY;
    // The counters are only ever incremented, so they must start at 0.
    std::memset(accumulator.get(), 0, rowLength * kAngles * sizeof(uint32_t));
    double sines[kAngles], cosines[kAngles];
    for (int32_t a = 0; a < kAngles; ++a) {
        const double radians = (kFirstAngle - a) * 3.1415926535 * 0.005555555555555556;
        sines[a] = std::sin(radians);
        cosines[a] = std::cos(radians);
    }
    RECT bounds{};
    // Only the rows and columns within these bounds vote.
    GetBitmapRegionBounds(strip, nullptr, &bounds);
    if ((result = BitmapHasRegion(strip) ? InitRegionRowProgressFull(raw, strip) : InitRowProgressFull(raw, strip)) !=
        RES_SUCCESS)
        return result;
    const uint32_t channels = GetRowWorkChannels(raw), bits = GetRowWorkBitsPerChannel(raw);
    for (int32_t y = bounds.top; y < bounds.bottom; ++y) {
        if ((result = ReadRow(raw, row.get(), y, nullptr, nullptr)) != RES_SUCCESS) return result;
        // The sample width decides how the untyped row buffer is read.
        if (bits == 16)
            VoteLineRow(static_cast<const uint16_t *>(row.get()), channels, bounds.left, bounds.right,
                        raw->firstColumn, y, mode, sines, cosines, accumulator.get(), D);
        else
            VoteLineRow(static_cast<const uint8_t *>(row.get()), channels, bounds.left, bounds.right,
                        raw->firstColumn, y, mode, sines, cosines, accumulator.get(), D);
        if ((result = StepRowProgress(raw)) != RES_SUCCESS) return result;
    }
    // The peak within a degree of the axis at a positive distance; ties go to the last. A
    // strip without votes has no line.
    uint32_t best = 0;
    int64_t bestRow = -1, bestIndex = 0;
    // Indexes 4 to 6 are 91, 90 and 89 degrees. Starting at D + 1 leaves out distance 0, so a line
    // along the strip's first row is not reported.
    for (int64_t r = 4; r <= 6; ++r)
        for (int64_t i = D + 1; i <= 2 * D; ++i) {
            const uint32_t votes = accumulator.get()[static_cast<size_t>(r) * rowLength + static_cast<size_t>(i)];
            if (votes >= best && votes > 0) best = votes, bestRow = r, bestIndex = i;
        }
    if (bestRow >= 0) {
        // Dividing by the sine turns the distance at right angles to the line into the place where
        // the line crosses the strip's first column, or its first row for upright lines.
        const double radians = static_cast<double>(kFirstAngle - bestRow) * 3.1415926535 * 0.005555555555555556;
        *position = static_cast<int32_t>(static_cast<double>(bestIndex - D) / std::sin(radians));
    }
    MarkBitmapModified(strip);
    return RES_SUCCESS;
}

// Margins of all list members are cleared first, so repeated calls do not add up; without gaps
// they stay 0.
void ApplySeparatorMargins(SliceRect *list, uint32_t count, const SeparatorGap *gaps, uint32_t gapCount) {
    if (!list) return;
    for (uint32_t i = 0; i < count; ++i)
        list[i].topMargin = list[i].bottomMargin = list[i].leftMargin = list[i].rightMargin = 0;
    if (!gaps) return;
    for (uint32_t i = 0; i < count; ++i) {
        SliceRect &e = list[i];
        // Only role 0, the items themselves, gets margins; groups keep 0.
        if (e.role != 0) continue;
        const RECT item{e.left, e.top, e.right, e.bottom};
        for (uint32_t k = 0; k < gapCount; ++k) {
            const SeparatorGap &g = gaps[k];
            RECT meet{};
            // An item takes margins only from groups it truly overlaps. Values are assigned, not
            // added, so among several groups of one type the last in the list decides.
            if (!IntersectRect(&meet, &item, &g.rectangle)) continue;
            if (g.type == 3) {
                e.topMargin = std::abs(e.top - g.rectangle.top) + g.before;
                e.bottomMargin = std::abs(e.bottom - g.rectangle.bottom) + g.after;
            } else if (g.type == 4) {
                // A piece of a split item keeps to its column group's edges.
                const bool piece = e.kind == 1;
                // With the item 4 columns inside its group and a gap of 10, a whole item gets 14
                // and a piece only 4.
                e.leftMargin = std::abs(e.left - g.rectangle.left) + (piece ? 0 : g.before);
                e.rightMargin = std::abs(e.right - g.rectangle.right) + (piece ? 0 : g.after);
            }
        }
    }
}
