// Line removal on 1-bit pages: ruled lines followed column by column along thin runs of
// ink, across short gaps, one-row steps and crossing characters; lines long and thin
// enough are offered to the caller and painted background. Vertical lines are searched
// the same way on the page as a quarter turn would lay it.
//
// The search walks the page by columns, so the ink it tests and the pixels already traced
// are kept in planes of their own stored column by column (a column's rows are adjacent
// bits): finding the next start in a column and measuring a column's thickness are word
// operations, and the page is read once, row by row, whatever its storage. The planes are
// laid in the search's frame, so vertical lines need no turned copy of the page: the
// frame is mapped onto the page where pixels are read and painted, and where lines are
// reported.
#include "document/document.h"
#include "frame/scoped.h"

#include "platform/view/region_spans.h"

#include <bit>
#include <climits>
#include <cstring>

namespace {

constexpr uint32_t kLineFlags = CLEANUP_SIZE_INCHES | CLEANUP_SINGLE_REGION | CLEANUP_REGION_TO_BITMAP |
                                CLEANUP_CALLBACK_REGION | CLEANUP_IMAGE_UNCHANGED | LINE_BRIDGE_CROSSINGS |
                                LINE_USE_GAP | LINE_USE_VARIANCE;

// States of a traced column.
constexpr uint32_t LINE_SOLID = 1;       // the line, within the column limit
constexpr uint32_t LINE_TOO_THICK = 2;   // the line's pixel inside something thicker (a crossing)
constexpr uint32_t LINE_JUMP = 4;        // solid, but far thicker than its neighbours
constexpr uint32_t LINE_GAP = 8;         // the line missing; the extent is the tracked row
constexpr uint32_t LINE_BRIDGED = 0x10000000;  // a crossing or jump given a solid column's extent

// One column of a traced line: its extent (rows, inclusive) and what was found there.
struct LineColumn {
    int32_t savedTop, savedBottom;  // the extent before bridging
    int32_t top, bottom;
    uint32_t state;
};

// The line traced last: columns first .. first + count - 1 of the records, which are
// indexed by the search frame's column.
struct LineColumnList {
    int32_t first;
    int32_t count;
    LineColumn *columns;
};

inline bool Removed(const LineColumn &column) {
    return column.state == LINE_SOLID || (column.state & LINE_BRIDGED) != 0;
}

// A 1-bit plane over the work area, stored by column: bit (row - top) of column
// (x - left). Bits past the last row stay 0.
struct LinePlane {
    int32_t left = 0, top = 0, columns = 0, rows = 0;
    size_t wordsPerColumn = 0;
    KernelBuffer<uint64_t> words;

    bool Allocate(const RECT &area) {
        left = area.left, top = area.top;
        columns = area.right - area.left, rows = area.bottom - area.top;
        wordsPerColumn = (static_cast<size_t>(rows) + 63) / 64;
        const size_t total = wordsPerColumn * static_cast<size_t>(columns);
        words = AllocKernelArray<uint64_t>(total);
        if (!words) return false;
        std::memset(words.get(), 0, std::max<size_t>(total, 1) * sizeof(uint64_t));
        return true;
    }
    uint64_t *Column(int32_t x) { return words.get() + static_cast<size_t>(x - left) * wordsPerColumn; }
    const uint64_t *Column(int32_t x) const {
        return words.get() + static_cast<size_t>(x - left) * wordsPerColumn;
    }
    bool Test(int32_t row, int32_t x) const {
        const int64_t b = int64_t{row} - top;
        if (b < 0 || b >= rows || x < left || x - left >= columns) return false;
        return (Column(x)[b >> 6] >> (b & 63)) & 1u;
    }
    // Sets (or clears) rows first..last of column x, both inside the area.
    void Span(int32_t x, int32_t first, int32_t last, bool set) {
        uint64_t *column = Column(x);
        for (int64_t b = int64_t{first} - top, end = int64_t{last} - top; b <= end;) {
            const int64_t word = b >> 6, low = b & 63;
            const int64_t high = std::min<int64_t>(63, low + (end - b));
            const uint64_t mask = (high == 63 ? ~uint64_t{0} : ((uint64_t{1} << (high + 1)) - 1)) & (~uint64_t{0} << low);
            if (set)
                column[word] |= mask;
            else
                column[word] &= ~mask;
            b += high - low + 1;
        }
    }
};

// Pixels already traced as part of a line.
using LineMarks = LinePlane;

// How the search's frame lies on the page (W x H): as stored, or turned a quarter the way
// the orientation-aware turn turns it, frame pixel (y, x) being page pixel (x, W - 1 - y),
// or for the mirrored orientations the other way, (H - 1 - x, y).
enum class LineFrame { Stored, Quarter, MirroredQuarter };

// Everything one search works with.
struct LineWork {
    BitmapDescriptor *bitmap;
    LineRemoveOptions options;  // limits in pixels
    RECT area;
    HRGN removedLines;
    LineRemoveCallback callback;
    void *userData;
    BitPixelChange change;
    bool rowForm;
    LineFrame frame;
    int32_t frameWidth, frameHeight;
    LinePlane ink;              // foreground inside the page's region
    LineMarks marks;
    KernelBuffer<LineColumn> records;
    KernelBuffer<uint8_t> row;  // a stored row, in the row-buffer form
    CleanupList<int32_t> spanColumns;  // region building: columns sorted by row
    CleanupList<uint32_t> rowStarts;

    bool mirrored() const { return frame == LineFrame::MirroredQuarter; }
    // The page pixel of frame pixel (y, x).
    void ToPage(int32_t y, int32_t x, int32_t *row, int32_t *column) const {
        *row = frame == LineFrame::Stored ? y : frame == LineFrame::Quarter ? x : frameWidth - 1 - x;
        *column = frame == LineFrame::Stored ? x : frame == LineFrame::Quarter ? frameHeight - 1 - y : y;
    }
};

// Consecutive ink directly below (down) or above (up) the pixel of a column, at most limit.
int32_t CountInkBelow(const LinePlane &ink, const uint64_t *column, int32_t bit, int32_t limit) {
    int64_t count = 0;
    for (int64_t b = int64_t{bit} + 1; b < ink.rows && count < limit;) {
        const int64_t offset = b & 63;
        const int ones = std::countr_one(column[b >> 6] >> offset);
        count += ones;
        b += ones;
        if (ones < 64 - offset) break;
    }
    return static_cast<int32_t>(std::min<int64_t>(count, limit));
}

int32_t CountInkAbove(const uint64_t *column, int32_t bit, int32_t limit) {
    int64_t count = 0;
    for (int64_t b = int64_t{bit} - 1; b >= 0 && count < limit;) {
        const int64_t low = b & 63;
        const int ones = std::countl_one(column[b >> 6] << (63 - low));
        count += ones;
        b -= ones;
        if (ones < low + 1) break;
    }
    return static_cast<int32_t>(std::min<int64_t>(count, limit));
}

// The thickness of column x through the pixel (row, x): ink directly below (at most limit,
// not past the page) in *down, directly above in *up; answers up + down + 1.
int64_t MeasureLineThickness(const LinePlane &ink, int32_t row, int32_t x, int32_t *up, int32_t *down,
                             int32_t limit) {
    const uint64_t *column = ink.Column(x);
    const int32_t bit = row - ink.top;
    *down = limit > 0 ? CountInkBelow(ink, column, bit, limit) : 0;
    *up = limit > 0 ? CountInkAbove(column, bit, limit) : 0;
    return int64_t{*up} + *down + 1;
}

// Rows to look at in the next column when the line is not at its tracked row: pairs
// row + 1, row - 1, row + 2, row - 2 ... within the extent, the rest of the extent below,
// then above, then the row just below the extent and the row just above it. At most 100.
int32_t BuildLineSearchRows(int32_t *rows, int32_t row, int32_t up, int32_t down, int32_t lastRow) {
    int32_t n = 0;
    const int32_t pairs = std::min(up, down);
    for (int32_t k = 1; k <= pairs && n + 2 <= 100; ++k) {
        rows[n++] = row + k;
        rows[n++] = row - k;
    }
    for (int32_t k = pairs + 1; k <= down && n < 100; ++k) rows[n++] = row + k;
    for (int32_t k = pairs + 1; k <= up && n < 100; ++k) rows[n++] = row - k;
    if (n < 100 && int64_t{row} + down + 1 <= lastRow) rows[n++] = row + down + 1;
    if (n < 100 && int64_t{row} - up - 1 >= 0) rows[n++] = row - up - 1;
    return n;
}

void MarkLineColumn(LineMarks &marks, int32_t x, int32_t top, int32_t bottom) { marks.Span(x, top, bottom, true); }

// Follows a line from its pixel (row, c) to the right and records its columns; answers
// their number (0 when no line starts there).
int32_t TraceHorizontalLine(LineWork &w, int32_t c, int32_t row, LineColumnList *line) {
    const int32_t limit = w.options.maxColumn;
    line->first = c;
    line->count = 0;
    if (!w.ink.Test(row, c) || w.marks.Test(row, c)) return 0;
    int32_t up = 0, down = 0;
    if (MeasureLineThickness(w.ink, row, c, &up, &down, limit) > limit) return 0;
    LineColumn *records = w.records.get();
    records[c] = {row - up, row + down, row - up, row + down, LINE_SOLID};
    int32_t tracked = row;
    int64_t budget = w.options.gapLength;
    bool inGap = false;
    const int32_t lastRow = w.area.bottom - 1;
    int32_t x = c + 1;
    for (; x < w.area.right && !w.marks.Test(tracked, x); ++x) {
        int32_t candidate = tracked;
        if (w.ink.Test(tracked, x)) {
            inGap = false;
            budget = w.options.gapLength;
        } else {
            int32_t search[100];
            const int32_t count = BuildLineSearchRows(search, tracked, up, down, lastRow);
            int32_t found = -1;
            for (int32_t i = 0; i < count && found < 0; ++i)
                if (w.ink.Test(search[i], x)) found = search[i];
            if (found < 0) {
                if (budget <= 0) break;
                --budget;
                inGap = true;
            }
            if (found < 0 || inGap) {
                records[x] = {tracked, tracked, tracked, tracked, LINE_GAP};
                continue;
            }
            candidate = found;
        }
        int32_t u = 0, d = 0;
        if (MeasureLineThickness(w.ink, candidate, x, &u, &d, limit) <= limit) {
            tracked = candidate, up = u, down = d;
            MarkLineColumn(w.marks, x, candidate - u, candidate + d);
            records[x] = {candidate - u, candidate + d, candidate - u, candidate + d, LINE_SOLID};
        } else {
            records[x] = {candidate - u, candidate + d, candidate - u, candidate + d, LINE_TOO_THICK};
        }
    }
    line->count = x - c;
    return line->count;
}

// Mean of (bottom - top) over the solid columns, 0 without any.
int64_t AverageThickness(const LineColumnList &line) {
    int64_t sum = 0, solid = 0;
    for (int32_t i = 0; i < line.count; ++i) {
        const LineColumn &column = line.columns[line.first + i];
        if (column.state != LINE_SOLID) continue;
        sum += int64_t{column.bottom} - column.top;
        ++solid;
    }
    return solid ? sum / solid : 0;
}

// Solid columns thicker than the run of columns before them (from a column of at least
// average thickness, both ways) by more than the variation become jumps.
void MarkThicknessJumps(LineColumnList &line, int32_t variation) {
    const int64_t average = AverageThickness(line);
    LineColumn *columns = line.columns + line.first;
    int32_t reference = -1;
    for (int32_t i = 0; i < line.count && reference < 0; ++i)
        if (columns[i].state == LINE_SOLID && int64_t{columns[i].bottom} - columns[i].top >= average) reference = i;
    if (reference < 0) return;
    const int64_t start = int64_t{columns[reference].bottom} - columns[reference].top;
    for (int step : {1, -1}) {
        int64_t value = start;
        for (int32_t i = reference; i >= 0 && i < line.count; i += step) {
            LineColumn &column = columns[i];
            if (column.state != LINE_SOLID) continue;
            const int64_t thickness = int64_t{column.bottom} - column.top;
            if (thickness > value + variation)
                column.state = LINE_JUMP;
            else
                value = thickness;
        }
    }
}

// Gives the crossings and jumps met after the first solid column of the pass the extent
// carried from the column before them, keeping their own in the saved fields.
void BridgeLineColumns(LineColumnList &line, bool forward) {
    LineColumn *columns = line.columns + line.first;
    const int32_t step = forward ? 1 : -1;
    int32_t i = forward ? 0 : line.count - 1;
    while (i >= 0 && i < line.count && columns[i].state != LINE_SOLID) i += step;
    if (i < 0 || i >= line.count) return;
    int32_t top = columns[i].top, bottom = columns[i].bottom;
    for (; i >= 0 && i < line.count; i += step) {
        LineColumn &column = columns[i];
        if (column.state == LINE_TOO_THICK || column.state == LINE_JUMP) {
            column.savedTop = column.top, column.savedBottom = column.bottom;
            column.top = top, column.bottom = bottom;
            column.state += LINE_BRIDGED;
        } else {
            top = column.top, bottom = column.bottom;
        }
    }
}

// The region of a horizontal line's removed columns: one pixel wide from top to bottom
// row in each. Rows are gathered by a counting sort of the columns' pixels.
HRGN LineRegionHorizontal(LineWork &w, const LineColumnList &line) {
    int32_t top = INT32_MAX, bottom = INT32_MIN, left = INT32_MAX, right = INT32_MIN;
    uint64_t pixels = 0;
    for (int32_t i = 0; i < line.count; ++i) {
        const LineColumn &column = line.columns[line.first + i];
        if (!Removed(column)) continue;
        top = std::min(top, column.top), bottom = std::max(bottom, column.bottom);
        left = std::min(left, line.first + i), right = std::max(right, line.first + i + 1);
        pixels += static_cast<uint64_t>(int64_t{column.bottom} - column.top + 1);
    }
    if (pixels == 0) return CreateRectRgn(0, 0, 0, 0);
    const uint64_t rows = static_cast<uint64_t>(int64_t{bottom} - top + 1);
    if (pixels > UINT32_MAX - 1 || rows > UINT32_MAX - 1 ||
        !w.spanColumns.Reserve(static_cast<uint32_t>(pixels)) || !w.rowStarts.Reserve(static_cast<uint32_t>(rows + 1)))
        return nullptr;
    uint32_t *starts = w.rowStarts.entries;
    std::fill_n(starts, rows + 1, 0u);
    for (int32_t i = 0; i < line.count; ++i) {
        const LineColumn &column = line.columns[line.first + i];
        if (!Removed(column)) continue;
        for (int32_t y = column.top; y <= column.bottom; ++y) ++starts[y - top + 1];
    }
    for (uint64_t k = 1; k <= rows; ++k) starts[k] += starts[k - 1];
    int32_t *sorted = w.spanColumns.entries;
    for (int32_t i = 0; i < line.count; ++i) {
        const LineColumn &column = line.columns[line.first + i];
        if (!Removed(column)) continue;
        for (int32_t y = column.top; y <= column.bottom; ++y) sorted[starts[y - top]++] = line.first + i;
    }
    // starts[k] is now the end of row k's columns, and the start of row k + 1's.
    RegionDataBuilder builder;
    const RECT bounds{left, top, right, bottom + 1};
    if (BeginRegionData(&builder, &bounds) != RES_SUCCESS) return nullptr;
    uint32_t k = 0;
    for (uint64_t r = 0; r < rows; ++r) {
        for (; k < starts[r]; ++k) AddRegionDataSpan(&builder, sorted[k], sorted[k] + 1);
        if (EndRegionDataRow(&builder) != RES_SUCCESS) return nullptr;
    }
    return CreateRegionObject(FinishRegionData(&builder));
}

// The region of a line of the turned frame in the page's own rows and columns: column x of
// the frame with rows t..b is row x, columns W - 1 - b .. W - 1 - t of the page (W the
// frame's height), or, turned the other way, row H - 1 - x, columns t..b (H its width).
HRGN LineRegionVertical(const LineWork &w, const LineColumnList &line) {
    const int32_t turnedWidth = w.frameWidth, turnedHeight = w.frameHeight;
    int32_t left = INT32_MAX, right = INT32_MIN, first = INT32_MAX, last = INT32_MIN;
    for (int32_t i = 0; i < line.count; ++i) {
        const LineColumn &column = line.columns[line.first + i];
        if (!Removed(column)) continue;
        const int32_t x = line.first + i;
        const int32_t row = w.mirrored() ? turnedWidth - 1 - x : x;
        const int32_t from = w.mirrored() ? column.top : turnedHeight - 1 - column.bottom;
        const int32_t to = w.mirrored() ? column.bottom : turnedHeight - 1 - column.top;
        left = std::min(left, from), right = std::max(right, to + 1);
        first = std::min(first, row), last = std::max(last, row);
    }
    if (first > last) return CreateRectRgn(0, 0, 0, 0);
    RegionDataBuilder builder;
    const RECT bounds{left, first, right, last + 1};
    if (BeginRegionData(&builder, &bounds) != RES_SUCCESS) return nullptr;
    for (int32_t row = first; row <= last; ++row) {
        const int32_t x = w.mirrored() ? turnedWidth - 1 - row : row;
        const LineColumn &column = line.columns[x];
        if (Removed(column)) {
            if (w.mirrored())
                AddRegionDataSpan(&builder, column.top, column.bottom + 1);
            else
                AddRegionDataSpan(&builder, turnedHeight - column.bottom - 1, turnedHeight - column.top);
        }
        if (EndRegionDataRow(&builder) != RES_SUCCESS) return nullptr;
    }
    return CreateRegionObject(FinishRegionData(&builder));
}

// Paints every pixel of the removed columns with the change function (in the row-buffer
// form the stored row is read, changed and written back, once for the pixels of a column
// that lie in one stored row) and takes them out of the ink.
void ApplyToLinePixels(LineWork &w, const LineColumnList &line) {
    const uint32_t bytes = static_cast<uint32_t>(w.bitmap->bytesPerLine);
    for (int32_t i = 0; i < line.count; ++i) {
        const LineColumn &column = line.columns[line.first + i];
        if (!Removed(column)) continue;
        const int32_t x = line.first + i;
        int32_t held = INT32_MIN;
        for (int32_t y = column.top; y <= column.bottom; ++y) {
            int32_t row = 0, pageColumn = 0;
            w.ToPage(y, x, &row, &pageColumn);
            if (!w.rowForm) {
                w.change(w.bitmap, nullptr, row, pageColumn);
                continue;
            }
            if (row != held) {
                if (held != INT32_MIN) PutBitmapRow(w.bitmap, w.row.get(), held, bytes);
                GetBitmapRow(w.bitmap, w.row.get(), row, bytes);
                held = row;
            }
            w.change(w.bitmap, w.row.get(), row, pageColumn);
        }
        if (held != INT32_MIN) PutBitmapRow(w.bitmap, w.row.get(), held, bytes);
        w.ink.Span(x, std::max(column.top, w.ink.top), std::min(column.bottom, w.ink.top + w.ink.rows - 1), false);
    }
}

// Calls sink(column) for every ink pixel of a stored row in columns from..to - 1; paper
// is passed eight bytes at a time.
template <typename Sink>
void ForEachInk(const uint8_t *stored, uint8_t flip, int32_t from, int32_t to, Sink sink) {
    const uint64_t paper = flip ? ~uint64_t{0} : 0;
    for (int32_t x = from; x < to;) {
        if ((x & 7) == 0 && x + 64 <= to) {
            uint64_t eight;
            std::memcpy(&eight, stored + (x >> 3), 8);
            if (eight == paper) {
                x += 64;
                continue;
            }
        }
        uint8_t byte = static_cast<uint8_t>((stored[x >> 3] ^ flip) & (0xFFu >> (x & 7)));
        const int32_t byteEnd = (x | 7) + 1;
        if (byteEnd > to) byte = static_cast<uint8_t>(byte & (0xFFu << (byteEnd - to)));
        while (byte) {
            const int32_t column = (x & ~7) + std::countl_zero(byte);
            sink(column);
            byte = static_cast<uint8_t>(byte & ~(0x80u >> (column & 7)));
        }
        x = byteEnd;
    }
}

// Reads the page's ink inside its region (over pageArea, the page's rows and columns of
// the search's area) into the plane, row by row. A stored row is a row of the plane, whose
// bits are gathered 64 rows at a time in one word per column before they are stored, or
// in a turned frame one of its columns.
int32_t ReadInk(LineWork &w, const RECT &pageArea, uint32_t inkBit) {
    BitmapDescriptor *b = w.bitmap;
    uint32_t spanValues = 2;
    GetBitmapRegionSize(b, &spanValues);
    auto spans = AllocKernelArray<int32_t>(spanValues);
    const bool stored = w.frame == LineFrame::Stored;
    auto block = AllocKernelArray<uint64_t>(stored ? static_cast<size_t>(w.ink.columns) : 1);
    if (!spans || !block) return RES_NO_MEMORY;
    uint64_t *words = block.get();
    if (stored) std::fill_n(words, w.ink.columns, uint64_t{0});
    const uint8_t flip = inkBit ? 0x00 : 0xFF;
    for (int32_t y = pageArea.top; y < pageArea.bottom; ++y) {
        const uint8_t *row = w.row.get();
        if (w.rowForm) {
            const int32_t result = GetBitmapRow(b, w.row.get(), y, static_cast<uint32_t>(b->bytesPerLine));
            if (result != RES_SUCCESS) return result;
        } else {
            row = b->data + static_cast<size_t>(y) * static_cast<size_t>(b->bytesPerLine);
        }
        uint32_t count = 0;
        GetBitmapRegionRowSpans(b, y, spans.get(), &count);
        const int32_t bit = y - w.ink.top;
        const uint64_t rowBit = uint64_t{1} << (bit & 63);
        uint64_t *turned =
            stored ? nullptr : w.ink.Column(w.frame == LineFrame::Quarter ? y : w.frameWidth - 1 - y);
        for (uint32_t s = 0; s + 1 < count; s += 2) {
            const int32_t from = std::max(spans.get()[s], pageArea.left);
            const int32_t to = std::min(spans.get()[s + 1], pageArea.right);
            if (stored) {
                ForEachInk(row, flip, from, to, [&](int32_t column) { words[column - w.ink.left] |= rowBit; });
            } else {
                ForEachInk(row, flip, from, to, [&](int32_t column) {
                    const int32_t frameRow =
                        (w.frame == LineFrame::Quarter ? w.frameHeight - 1 - column : column) - w.ink.top;
                    turned[frameRow >> 6] |= uint64_t{1} << (frameRow & 63);
                });
            }
        }
        if (stored && ((bit & 63) == 63 || y + 1 == pageArea.bottom)) {
            for (int32_t x = 0; x < w.ink.columns; ++x) w.ink.Column(w.ink.left + x)[bit >> 6] = words[x];
            std::fill_n(words, w.ink.columns, uint64_t{0});
        }
    }
    return RES_SUCCESS;
}

// The next row from bit on (area-relative) holding ink not yet traced in the column, or
// the area's row count.
int32_t NextUntracedInk(const LinePlane &ink, const uint64_t *inkColumn, const uint64_t *markColumn, int32_t bit) {
    for (int64_t word = bit >> 6; bit < ink.rows; ++word, bit = static_cast<int32_t>(word * 64)) {
        const uint64_t free = inkColumn[word] & ~markColumn[word] & (~uint64_t{0} << (bit & 63));
        if (free) return std::min(static_cast<int32_t>(word * 64 + std::countr_zero(free)), ink.rows);
    }
    return ink.rows;
}

// Offers one line and acts on the answer: 1 (done), or the stopping answer, or a failure.
int32_t OfferLine(LineWork &w, const LineColumnList &line) {
    const LineColumn &start = line.columns[line.first];
    int32_t row = start.top, column = line.first;
    if (w.frame != LineFrame::Stored) {
        row = w.mirrored() ? w.frameWidth - 1 - line.first : line.first;
        column = w.mirrored() ? start.top : w.frameHeight - start.bottom - 1;
    }
    const uint32_t flags = w.options.flags;
    struct Handle {
        HRGN h = nullptr;
        ~Handle() {
            if (h) DeleteObject(h);
        }
    } own;
    if (flags & (CLEANUP_CALLBACK_REGION | CLEANUP_SINGLE_REGION)) {
        own.h = w.frame != LineFrame::Stored ? LineRegionVertical(w, line) : LineRegionHorizontal(w, line);
        if (!own.h) return RES_NO_MEMORY;
    }
    int32_t answer = 1;
    if (w.callback) {
        HRGN given = nullptr;
        if (flags & CLEANUP_CALLBACK_REGION) {
            // The callback owns what it is given; the line's own handle is still needed
            // for the collected region.
            if (flags & CLEANUP_SINGLE_REGION) {
                given = CreateRectRgn(0, 0, 0, 0);
                if (!given || CombineRgn(given, own.h, nullptr, RGN_COPY) == ERROR) {
                    if (given) DeleteObject(given);
                    return RES_NO_MEMORY;
                }
            } else {
                given = own.h;
                own.h = nullptr;
            }
        }
        answer = w.callback(given, row, column, line.count, w.userData);
    }
    if (answer == 1) {
        if (!(flags & CLEANUP_IMAGE_UNCHANGED)) ApplyToLinePixels(w, line);
        if ((flags & CLEANUP_SINGLE_REGION) && CombineRgn(w.removedLines, w.removedLines, own.h, RGN_OR) == ERROR)
            return RES_NO_MEMORY;
        return RES_SUCCESS;
    }
    return answer == 2 ? RES_SUCCESS : answer;
}

int32_t InPixels(int32_t value, int32_t resolution) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{resolution} * value / 1000, INT32_MIN, INT32_MAX));
}

// One report to the status callback, when there is one: 1 or its answer.
int32_t ReportPercent(int32_t percent) {
    void *user = nullptr;
    const StatusCallback callback = GetStatusCallback(&user);
    return callback ? callback(percent, user) : RES_SUCCESS;
}

// The search over pageArea (the page's rows and columns) in the frame given, lines removed
// with `change` and collected into removedLines; progress over the frame's columns.
int32_t LineRemoveImpl(BitmapDescriptor *bitmap, const LineRemoveOptions &options, const RECT &pageArea,
                       HRGN removedLines, LineRemoveCallback callback, void *userData, int32_t startPercent,
                       int32_t endPercent, uint32_t inkBit, BitPixelChange change, LineFrame frame) {
    if (bitmap->flags & BITMAP_FLAGS_PREPARE_STORAGE) {
        const int32_t prepared = PrepareBitmapStorage(bitmap);
        if (prepared != RES_SUCCESS) return prepared;
    }
    const bool turned = frame != LineFrame::Stored;
    const int32_t W = bitmap->width, H = bitmap->height;
    const RECT area = frame == LineFrame::Stored ? pageArea
                      : frame == LineFrame::Quarter
                          ? RECT{pageArea.top, W - pageArea.right, pageArea.bottom, W - pageArea.left}
                          : RECT{H - pageArea.bottom, pageArea.left, H - pageArea.top, pageArea.right};
    LineWork w{};
    w.bitmap = bitmap;
    w.options = options;
    w.area = area;
    w.frame = frame;
    w.frameWidth = turned ? H : W;
    w.frameHeight = turned ? W : H;
    w.removedLines = removedLines;
    w.callback = callback;
    w.userData = userData;
    w.change = change;
    w.rowForm = UsesRowBuffer(bitmap);
    w.records = AllocKernelArray<LineColumn>(static_cast<size_t>(std::max(w.frameWidth, 1)));
    if (!w.records || !w.ink.Allocate(area) || !w.marks.Allocate(area)) return RES_NO_MEMORY;
    if (w.rowForm) {
        w.row = AllocKernelArray<uint8_t>(static_cast<size_t>(std::max(bitmap->bytesPerLine, 1)));
        if (!w.row) return RES_NO_MEMORY;
    }
    std::memset(w.records.get(), 0, sizeof(LineColumn) * static_cast<size_t>(std::max(w.frameWidth, 1)));

    LineRemoveOptions &o = w.options;
    if (!(o.flags & LINE_USE_GAP)) o.gapLength = 0;
    if (!(o.flags & LINE_USE_VARIANCE)) o.maxVariation = INT32_MAX;
    if (o.flags & CLEANUP_SIZE_INCHES) {
        // The frame's horizontal resolution: the page's vertical one when it is turned.
        const int32_t resolution = turned ? bitmap->yResolution : bitmap->xResolution;
        o.minLength = InPixels(o.minLength, resolution);
        o.maxAverage = InPixels(o.maxAverage, resolution);
        o.maxColumn = InPixels(o.maxColumn, resolution);
        o.gapLength = InPixels(o.gapLength, resolution);
        o.maxVariation = InPixels(o.maxVariation, resolution);
    }
    // A line has at least one column, whatever a length in inches came to.
    const int32_t minLength = std::max(o.minLength, 1);

    ScopedBitmapAccess access(bitmap);
    int32_t result = ReadInk(w, pageArea, inkBit);
    if (result != RES_SUCCESS) return result;

    ProgressRange progress{};
    // An area without columns (a region off the page) still reports the search's start.
    if (area.right <= area.left) return ReportPercent(startPercent);
    result = StartRowsProgress(&progress, startPercent, endPercent, area.right - area.left);
    if (result != RES_SUCCESS) return result;
    LineColumnList line{0, 0, w.records.get()};
    for (int32_t c = area.left; c < area.right; ++c) {
        for (int32_t bit = 0;; ++bit) {
            bit = NextUntracedInk(w.ink, w.ink.Column(c), w.marks.Column(c), bit);
            if (bit >= w.ink.rows) break;
            int32_t n = TraceHorizontalLine(w, c, area.top + bit, &line);
            while (n > 0 && (line.columns[c + n - 1].state == LINE_TOO_THICK || line.columns[c + n - 1].state == LINE_GAP))
                --n;
            line.count = n;
            if (n < minLength) continue;
            if (o.flags & LINE_USE_VARIANCE) MarkThicknessJumps(line, o.maxVariation);
            if (o.flags & LINE_BRIDGE_CROSSINGS) {
                BridgeLineColumns(line, true);
                BridgeLineColumns(line, false);
            }
            int64_t crossings = 0;
            for (int32_t i = 0; i < n; ++i)
                if (line.columns[c + i].state & LINE_TOO_THICK) ++crossings;
            if (AverageThickness(line) > o.maxAverage || crossings * 100 / n > o.maxPercent) continue;
            result = OfferLine(w, line);
            if (result != RES_SUCCESS) return result;
        }
        result = StepRowsProgress(&progress);
        if (result != RES_SUCCESS) return result;
    }
    return RES_SUCCESS;
}

// The area searched: the region's bounds, or the whole page.
RECT LineArea(const BitmapDescriptor *bitmap) {
    RECT area{0, 0, bitmap->width, bitmap->height};
    if (BitmapHasRegion(bitmap)) GetBitmapRegionBounds(bitmap, nullptr, &area);
    return area;
}

uint32_t InkBit(BinaryPolarity polarity) { return polarity == BINARY_POLARITY_BLACK_ZERO ? 0u : 1u; }

// The reports of a quarter turn of the page over start..end percent: its start and its end
// (1, or the status callback's stopping answer).
int32_t ReportQuarterTurn(int32_t startPercent, int32_t endPercent) {
    const int32_t answer = ReportPercent(startPercent);
    return answer != RES_SUCCESS ? answer : ReportPercent(endPercent);
}

// Vertical lines: the horizontal search in the frame of the page turned a quarter, with
// the progress of the turn there (0..10 percent) and back (91..100, left out after a
// failure or stop). Orientations outside 1..8 cannot be turned: 0.
int32_t RemoveVerticalLines(BitmapDescriptor *bitmap, const LineRemoveOptions &options, BinaryPolarity polarity,
                            HRGN removedLines, LineRemoveCallback callback, void *userData) {
    const int32_t orientation = bitmap->orientation;
    if (orientation < 1 || orientation > 8) return 0;
    int32_t result = ReportQuarterTurn(0, 10);
    if (result != RES_SUCCESS) return result;
    const bool mirrored = orientation == 2 || orientation == 4 || orientation == 5 || orientation == 7;
    const BitPixelRoles roles = SelectBitPixelRoles(bitmap, polarity, false);
    result = LineRemoveImpl(bitmap, options, LineArea(bitmap), removedLines, callback, userData, 11, 90,
                            InkBit(polarity), roles.paintBackground,
                            mirrored ? LineFrame::MirroredQuarter : LineFrame::Quarter);
    if (result != RES_SUCCESS) return result;
    return ReportQuarterTurn(91, 100);
}

}  // namespace

PX_EXPORT int32_t PXAPI PX_LineRemoveBitmap(BitmapDescriptor *bitmap, LineRemoveOptions *options,
                                            LineRemoveCallback callback, void *userData) {
    int32_t result = CheckCleanupBitmap(bitmap);
    if (result != RES_SUCCESS) return result;
    if (!options) return RES_NULL_POINTER;
    if (options->structSize != LINE_REMOVE_OPTIONS_SIZE) return RES_INVALID_STRUCT_SIZE;
    BinaryPolarity polarity = BINARY_POLARITY_NONE;
    result = CheckBlackAndWhitePage(bitmap, &polarity);
    if (result != RES_SUCCESS) return result;
    const LineRemoveOptions o = *options;
    result = CheckRegionFlags(o.flags, kLineFlags, o.regionBitmap);
    if (result != RES_SUCCESS) return result;
    if (o.minLength < 1 || o.maxAverage < 1 || o.maxAverage > 100 || ((o.flags & LINE_USE_GAP) && o.gapLength < 0) ||
        ((o.flags & LINE_USE_VARIANCE) && o.maxVariation < 0) || o.maxPercent < 0 || o.maxPercent > 100 ||
        (o.direction != 1 && o.direction != 2))
        return RES_INVALID_PARAMETER;

    struct Lines {
        HRGN h;
        ~Lines() {
            if (h) DeleteObject(h);
        }
    } removed{CreateRectRgn(0, 0, 0, 0)};
    if (!removed.h) return RES_NO_MEMORY;
    if (o.direction == 2) {
        result = RemoveVerticalLines(bitmap, o, polarity, removed.h, callback, userData);
    } else {
        const BitPixelRoles roles = SelectBitPixelRoles(bitmap, polarity, false);
        result = LineRemoveImpl(bitmap, o, LineArea(bitmap), removed.h, callback, userData, 0, 100, InkBit(polarity),
                                roles.paintBackground, LineFrame::Stored);
    }
    if (result != RES_SUCCESS || !(o.flags & CLEANUP_SINGLE_REGION)) return result;
    if (!(o.flags & CLEANUP_REGION_TO_BITMAP)) {
        options->region = removed.h;
        removed.h = nullptr;
        return RES_SUCCESS;
    }
    RegionData *record = nullptr;
    result = RegionToBitmapRegion(removed.h, &record);
    if (result != RES_SUCCESS) return result;
    result = CopyBitmapDescriptor(o.regionBitmap, bitmap, o.regionBitmapSize);
    if (result != RES_SUCCESS) {
        FreeRegionData(record);
        return result;
    }
    // The copy shares the page's pixels; its region is the removed lines.
    o.regionBitmap->regionData = record;
    return RES_SUCCESS;
}
