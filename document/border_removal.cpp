// Border removal on 1-bit pages: black bands along the page edges, measured row by row as
// runs from the edge, smoothed against rows where page content touches them, offered to
// the caller and painted white. Top and bottom bands are measured down the page's columns:
// each column is a row of the page turned a quarter, without turning it.
#include "document/document.h"

#include "frame/scoped.h"
#include "platform/view/region_record.h"
#include "platform/view/region_spans.h"

#include <algorithm>

namespace {

constexpr uint32_t kSideBits = BORDER_LEFT | BORDER_RIGHT | BORDER_TOP | BORDER_BOTTOM;
constexpr uint32_t kAllowedFlags = CLEANUP_SINGLE_REGION | CLEANUP_REGION_TO_BITMAP | CLEANUP_CALLBACK_REGION |
                                   CLEANUP_IMAGE_UNCHANGED | 0x800u;

// Side bits of the page as displayed onto the stored rows and columns (forward) or back.
// Entries: what left, right, top and bottom become.
uint32_t MapSidesToOrientation(const BitmapDescriptor *bitmap, uint32_t mask, int32_t forward) {
    static const uint32_t kForward[8][4] = {
        {BORDER_LEFT, BORDER_RIGHT, BORDER_TOP, BORDER_BOTTOM}, {BORDER_RIGHT, BORDER_LEFT, BORDER_TOP, BORDER_BOTTOM},
        {BORDER_RIGHT, BORDER_LEFT, BORDER_BOTTOM, BORDER_TOP}, {BORDER_LEFT, BORDER_RIGHT, BORDER_BOTTOM, BORDER_TOP},
        {BORDER_TOP, BORDER_BOTTOM, BORDER_LEFT, BORDER_RIGHT}, {BORDER_BOTTOM, BORDER_TOP, BORDER_LEFT, BORDER_RIGHT},
        {BORDER_BOTTOM, BORDER_TOP, BORDER_RIGHT, BORDER_LEFT}, {BORDER_TOP, BORDER_BOTTOM, BORDER_RIGHT, BORDER_LEFT},
    };
    static const uint32_t kBack[8][4] = {
        {BORDER_LEFT, BORDER_RIGHT, BORDER_TOP, BORDER_BOTTOM}, {BORDER_RIGHT, BORDER_LEFT, BORDER_TOP, BORDER_BOTTOM},
        {BORDER_RIGHT, BORDER_LEFT, BORDER_BOTTOM, BORDER_TOP}, {BORDER_LEFT, BORDER_RIGHT, BORDER_BOTTOM, BORDER_TOP},
        {BORDER_TOP, BORDER_BOTTOM, BORDER_LEFT, BORDER_RIGHT}, {BORDER_TOP, BORDER_BOTTOM, BORDER_RIGHT, BORDER_LEFT},
        {BORDER_BOTTOM, BORDER_TOP, BORDER_RIGHT, BORDER_LEFT}, {BORDER_BOTTOM, BORDER_TOP, BORDER_LEFT, BORDER_RIGHT},
    };
    const int32_t o = bitmap->orientation;
    if (o < 1 || o > 8) return 0;
    const uint32_t(&row)[4] = forward ? kForward[o - 1] : kBack[o - 1];
    uint32_t out = 0;
    for (int bit = 0; bit < 4; ++bit)
        if (mask & (1u << bit)) out |= row[bit];
    return out;
}

// The orientations whose quarter turn carries the stored top row to the turned left side.
bool TurnsTopToLeft(int32_t orientation) {
    return orientation == 1 || orientation == 3 || orientation == 6 || orientation == 8;
}

// Stored top and bottom bits onto the left and right of the turned page (forward), or the
// turned page's left and right back onto stored top and bottom.
uint32_t MapSidesForQuarterTurn(const BitmapDescriptor *bitmap, uint32_t mask, int32_t forward) {
    const int32_t o = bitmap->orientation;
    if (o < 1 || o > 8) return 0;
    const bool direct = TurnsTopToLeft(o);
    uint32_t out = 0;
    if (forward) {
        if (mask & BORDER_TOP) out |= direct ? BORDER_LEFT : BORDER_RIGHT;
        if (mask & BORDER_BOTTOM) out |= direct ? BORDER_RIGHT : BORDER_LEFT;
    } else {
        if (mask & BORDER_LEFT) out |= direct ? BORDER_TOP : BORDER_BOTTOM;
        if (mask & BORDER_RIGHT) out |= direct ? BORDER_BOTTOM : BORDER_TOP;
    }
    return out;
}

// Pixel `column` of a stored 1-bit row.
inline uint32_t BitAt(const uint8_t *row, int32_t column) {
    return (row[column >> 3] >> (7 - (column & 7))) & 1u;
}

// Width of the black run from the left edge: gaps of at most `gap` white pixels bridged,
// a trailing gap not counted. Whole bytes of one kind are taken at once.
int32_t LeftRunWidth(const uint8_t *row, int32_t width, uint32_t ink, int32_t gap) {
    const uint8_t black = ink ? 0xFF : 0x00, white = static_cast<uint8_t>(~black);
    int64_t count = 0, budget = gap;
    int32_t c = 0;
    while (c < width) {
        if ((c & 7) == 0 && c + 8 <= width) {
            const uint8_t byte = row[c >> 3];
            if (byte == black) { count += 8, budget = gap, c += 8; continue; }
            if (byte == white && budget >= 8) { count += 8, budget -= 8, c += 8; continue; }
        }
        if (BitAt(row, c) == ink) budget = gap;
        else if (budget == 0) break;
        else --budget;
        ++count, ++c;
    }
    return static_cast<int32_t>(count - gap + budget);
}

// The same from the last column leftwards.
int32_t RightRunWidth(const uint8_t *row, int32_t width, uint32_t ink, int32_t gap) {
    const uint8_t black = ink ? 0xFF : 0x00, white = static_cast<uint8_t>(~black);
    int64_t count = 0, budget = gap;
    int32_t c = width - 1;
    while (c >= 0) {
        if ((c & 7) == 7) {
            const uint8_t byte = row[c >> 3];
            if (byte == black) { count += 8, budget = gap, c -= 8; continue; }
            if (byte == white && budget >= 8) { count += 8, budget -= 8, c -= 8; continue; }
        }
        if (BitAt(row, c) == ink) budget = gap;
        else if (budget == 0) break;
        else --budget;
        ++count, --c;
    }
    return static_cast<int32_t>(count - gap + budget);
}

// Cleans one side's measured widths into `out` (n rows): rows beyond the limit at either
// end get -1; between the first and last row within it, a row growing by more than `jump`
// over the band (its neighbours' widths, or their mean) takes the band's width. Answers 1
// when the side has a border, 0 when every row exceeds the limit.
int32_t SmoothBorderWidths(int32_t *out, const int32_t *in, int32_t limit, int32_t jump, int32_t n) {
    int32_t i = 0;
    while (i < n && in[i] > limit) out[i++] = -1;
    if (i == n) return 0;
    int32_t j = n - 1;
    while (j > i && in[j] > limit) out[j--] = -1;
    int64_t sum = 0, count = 0;
    for (int32_t k = i; k <= j; ++k)
        if (in[k] <= limit) sum += in[k], ++count;
    const int64_t mean = sum / count;
    int64_t prev = in[i];
    for (int32_t k = i; k <= j; ++k) {
        if (in[k] - std::max(prev, mean) > jump) out[k] = static_cast<int32_t>(prev);
        else prev = in[k];
    }
    int64_t last = std::max<int64_t>(in[j], mean);
    for (int32_t k = j; k >= i; --k) {
        if (in[k] - std::max(last, mean) > jump) {
            out[k] = static_cast<int32_t>(std::max<int64_t>(out[k], last));
        } else {
            last = in[k];
            out[k] = in[k];
        }
    }
    return 1;
}

// What one call works with, shared by its passes.
struct BorderWork {
    uint32_t flags;
    int32_t percent;
    int32_t gap;
    int32_t jump;
    uint32_t ink;                 // stored bit of black pixels
    void (*paintWhite)(uint8_t *row, int32_t first, int32_t last);
    BorderRemoveCallback callback;
    void *userData;
    HRGN output;                  // the accepted borders, stored coordinates of the page
    const BitmapDescriptor *page; // the caller's page as it lies (for regions and sides)
};

struct RegionHandle {
    HRGN handle = nullptr;
    ~RegionHandle() {
        if (handle) DeleteObject(handle);
    }
};

// The region of one side's border in the page's stored coordinates. In a plain pass row k
// covers columns 0 .. w - 1 (left) or the last w columns (right). In the turned pass
// turned row k (of n) is a column of the page and its width a run of rows from the page's
// top or bottom edge, by the turn's direction.
HRGN BuildBorderRegion(uint32_t side, bool turned, const BitmapDescriptor *page, int32_t n, const int32_t *widths) {
    int32_t widest = 0;
    for (int32_t k = 0; k < n; ++k) widest = std::max(widest, widths[k]);
    RegionDataBuilder builder;
    if (!turned) {
        const int32_t w = page->width;
        const RECT bounds{0, 0, w, n};
        if (BeginRegionData(&builder, &bounds) != RES_SUCCESS) return nullptr;
        for (int32_t k = 0; k < n; ++k) {
            const int32_t run = std::min(widths[k], w);
            if (run > 0) {
                if (side == BORDER_LEFT) AddRegionDataSpan(&builder, 0, run);
                else AddRegionDataSpan(&builder, w - run, w);
            }
            if (EndRegionDataRow(&builder) != RES_SUCCESS) return nullptr;
        }
    } else {
        const int32_t rows = page->height;
        const bool direct = TurnsTopToLeft(page->orientation);
        const bool fromTop = (side == BORDER_LEFT) == direct;
        widest = std::min(widest, rows);
        const RECT bounds{0, fromTop ? 0 : rows - widest, n, fromTop ? widest : rows};
        if (BeginRegionData(&builder, &bounds) != RES_SUCCESS) return nullptr;
        for (int32_t r = bounds.top; r < bounds.bottom; ++r) {
            // Page row r lies in the run of column c when the run reaches it.
            const int32_t reach = fromTop ? r : rows - 1 - r;
            int32_t c = 0;
            while (c < n) {
                auto covered = [&](int32_t column) { return widths[direct ? n - 1 - column : column] > reach; };
                if (!covered(c)) { ++c; continue; }
                const int32_t first = c;
                while (c < n && covered(c)) ++c;
                AddRegionDataSpan(&builder, first, c);
            }
            if (EndRegionDataRow(&builder) != RES_SUCCESS) return nullptr;
        }
    }
    return CreateRegionObject(FinishRegionData(&builder));
}

// Runs of black pixels down each column of the page from its top row (fromTop) or up from
// its bottom row, with the gaps of a row's run: run[c] for every column c. Only columns
// still in their run are visited, so the cost follows the runs.
int32_t MeasureColumnRuns(const BitmapDescriptor *page, const BorderWork &work, bool fromTop, int32_t *run) {
    const int32_t width = page->width, height = page->height;
    auto alive = AllocKernelArray<int32_t>(static_cast<size_t>(width));
    auto budget = AllocKernelArray<int64_t>(static_cast<size_t>(width));
    auto count = AllocKernelArray<int64_t>(static_cast<size_t>(width));
    if (!alive || !budget || !count) return RES_NO_MEMORY;
    int32_t *live = alive.get();
    int64_t *left = budget.get(), *counted = count.get();
    for (int32_t c = 0; c < width; ++c) live[c] = c, left[c] = work.gap, counted[c] = 0;
    int32_t n = width;
    const size_t line = static_cast<size_t>(page->bytesPerLine);
    for (int32_t k = 0; k < height && n > 0; ++k) {
        const uint8_t *row = page->data + static_cast<size_t>(fromTop ? k : height - 1 - k) * line;
        int32_t kept = 0;
        for (int32_t i = 0; i < n; ++i) {
            const int32_t c = live[i];
            if (BitAt(row, c) == work.ink) {
                left[c] = work.gap;
            } else if (left[c] == 0) {
                continue;  // the run ends before this pixel
            } else {
                --left[c];
            }
            ++counted[c];
            live[kept++] = c;
        }
        n = kept;
    }
    for (int32_t c = 0; c < width; ++c) run[c] = static_cast<int32_t>(counted[c] - work.gap + left[c]);
    return RES_SUCCESS;
}

// Paints white the first top[c] rows and the last bottom[c] rows of each column c (null:
// none), inside the page's region.
int32_t PaintColumnRuns(BitmapDescriptor *page, const BorderWork &work, const int32_t *top, const int32_t *bottom,
                        int32_t *spans) {
    const int32_t width = page->width, height = page->height;
    int32_t deepestTop = 0, deepestBottom = 0;
    for (int32_t c = 0; c < width; ++c) {
        if (top) deepestTop = std::max(deepestTop, std::min(top[c], height));
        if (bottom) deepestBottom = std::max(deepestBottom, std::min(bottom[c], height));
    }
    const bool region = BitmapHasRegion(page) != 0;
    const size_t line = static_cast<size_t>(page->bytesPerLine);
    for (int32_t r = 0; r < height; ++r) {
        const bool inTop = r < deepestTop, inBottom = r >= height - deepestBottom;
        if (!inTop && !inBottom) {
            r = height - deepestBottom - 1;  // on to the bottom band
            continue;
        }
        uint32_t count = 2;
        if (region) {
            const int32_t result = GetBitmapRegionRowSpans(page, r, spans, &count);
            if (result != RES_SUCCESS) return result;
        } else {
            spans[0] = 0;
            spans[1] = width;
        }
        uint8_t *row = page->data + static_cast<size_t>(r) * line;
        auto covered = [&](int32_t c) {
            return (top && top[c] > r) || (bottom && bottom[c] > height - 1 - r);
        };
        for (uint32_t i = 0; i + 1 < count; i += 2) {
            const int32_t spanEnd = std::min(spans[i + 1], width);
            for (int32_t c = std::max(spans[i], 0); c < spanEnd;) {
                if (!covered(c)) {
                    ++c;
                    continue;
                }
                const int32_t first = c;
                while (c < spanEnd && covered(c)) ++c;
                work.paintWhite(row, first, c - 1);
            }
        }
    }
    return RES_SUCCESS;
}

// What the top and bottom pass paints once the turn's progress has gone on to its end:
// the depth of the run from the top and from the bottom of each column (null: none).
struct ColumnPaint {
    KernelBuffer<int32_t> depths, spans;
    const int32_t *top = nullptr, *bottom = nullptr;
};

// One pass over the left and right sides of the page (turned: of the page turned a
// quarter, whose rows are the page's columns, painted later through *columns) for the
// sides in *mask; a border left by the callback is taken out of *mask.
int32_t ScanBorderSides(BitmapDescriptor *bitmap, BorderWork &work, uint32_t mask, bool turned, HRGN pageRegion,
                        int32_t start, int32_t end, ColumnPaint *columns = nullptr) {
    const int32_t width = turned ? bitmap->height : bitmap->width, rows = turned ? bitmap->width : bitmap->height;
    uint32_t spanCapacity = 2;
    GetBitmapRegionSize(bitmap, &spanCapacity);
    auto spans = AllocKernelArray<int32_t>(std::max<uint32_t>(spanCapacity, 2));
    auto measured = AllocKernelArray<int32_t>(size_t{2} * static_cast<uint32_t>(rows));
    auto cleaned = AllocKernelArray<int32_t>(size_t{2} * static_cast<uint32_t>(rows));
    auto row = AllocKernelArray<uint8_t>(static_cast<size_t>(static_cast<uint32_t>(bitmap->bytesPerLine)) + 4);
    if (!spans || !measured || !cleaned || !row) return RES_NO_MEMORY;
    int32_t *measuredSide[2] = {measured.get(), measured.get() + rows};
    int32_t *cleanedSide[2] = {cleaned.get(), cleaned.get() + rows};
    std::fill_n(measured.get(), size_t{2} * static_cast<uint32_t>(rows), 0);
    // The turned page's row k is the page's column rows - 1 - k when the turn carries the
    // top to the left, else column k; its left side is then the top, else the bottom.
    const bool direct = turned && TurnsTopToLeft(bitmap->orientation);
    if (turned) {
        for (int s = 0; s < 2; ++s) {
            if (!(mask & (s == 0 ? BORDER_LEFT : BORDER_RIGHT))) continue;
            const bool fromTop = (s == 0) == direct;
            int32_t result = MeasureColumnRuns(bitmap, work, fromTop, cleanedSide[s]);
            if (result != RES_SUCCESS) return result;
            for (int32_t k = 0; k < rows; ++k) measuredSide[s][k] = cleanedSide[s][direct ? rows - 1 - k : k];
        }
    }

    ProgressRange progress{};
    int32_t result = StartRowsProgress(&progress, start, end, rows);
    if (result != RES_SUCCESS) return result;
    ScopedBitmapAccess access(bitmap);

    for (int32_t y = 0; y < rows; ++y) {
        if (!turned) {
            result = GetBitmapRow(bitmap, row.get(), y, bitmap->bytesPerLine);
            if (result != RES_SUCCESS) return result;
            if (mask & BORDER_LEFT) measuredSide[0][y] = LeftRunWidth(row.get(), width, work.ink, work.gap);
            if (mask & BORDER_RIGHT) measuredSide[1][y] = RightRunWidth(row.get(), width, work.ink, work.gap);
        }
        result = StepRowsProgress(&progress);
        if (result != RES_SUCCESS) return result;
    }

    const int32_t limit = static_cast<int32_t>(int64_t{work.percent} * width / 100);
    std::copy_n(measured.get(), size_t{2} * static_cast<uint32_t>(rows), cleaned.get());
    bool found[2] = {false, false};
    for (int s = 0; s < 2; ++s) {
        const uint32_t side = s == 0 ? BORDER_LEFT : BORDER_RIGHT;
        if (!(mask & side)) continue;
        if (!SmoothBorderWidths(cleanedSide[s], measuredSide[s], limit, work.jump, rows)) continue;
        found[s] = true;
        RegionHandle border;
        border.handle = BuildBorderRegion(side, turned, work.page, rows, cleanedSide[s]);
        if (!border.handle) return RES_NO_MEMORY;
        if (pageRegion && CombineRgn(border.handle, border.handle, pageRegion, RGN_AND) == ERROR) return RES_NO_MEMORY;
        RECT box{};
        GetRgnBox(border.handle, &box);
        int32_t answer = 1;
        if (work.callback && box.right > box.left && box.bottom > box.top) {
            // The callback owns what it is given; the pass keeps its own handle to collect.
            HRGN given = nullptr;
            if (work.flags & CLEANUP_CALLBACK_REGION) {
                given = CreateRectRgn(0, 0, 0, 0);
                if (!given || CombineRgn(given, border.handle, nullptr, RGN_COPY) == ERROR) {
                    if (given) DeleteObject(given);
                    return RES_NO_MEMORY;
                }
            }
            const uint32_t displayed =
                MapSidesToOrientation(work.page, turned ? MapSidesForQuarterTurn(work.page, side, 0) : side, 0);
            answer = work.callback(given, displayed, &box, work.userData);
        }
        if (answer <= 0) return answer;
        if (answer == 2) {
            mask &= ~side;
        } else if (answer == 1 && (work.flags & CLEANUP_SINGLE_REGION)) {
            if (CombineRgn(work.output, work.output, border.handle, RGN_OR) == ERROR) return RES_NO_MEMORY;
        }
    }

    if (work.flags & CLEANUP_IMAGE_UNCHANGED) return RES_SUCCESS;
    const bool paintLeft = found[0] && (mask & BORDER_LEFT), paintRight = found[1] && (mask & BORDER_RIGHT);
    if (!paintLeft && !paintRight) return RES_SUCCESS;
    if (turned) {
        // Back to the page's columns: the depth of the run painted from the top and from
        // the bottom of each column.
        int32_t *depth[2] = {measuredSide[0], measuredSide[1]};  // top, bottom
        const bool paints[2] = {paintLeft, paintRight};
        for (int s = 0; s < 2; ++s) {
            if (!paints[s]) continue;
            int32_t *into = depth[(s == 0) == direct ? 0 : 1];
            for (int32_t k = 0; k < rows; ++k) into[direct ? rows - 1 - k : k] = cleanedSide[s][k];
        }
        const bool top = direct ? paintLeft : paintRight, bottom = direct ? paintRight : paintLeft;
        columns->top = top ? depth[0] : nullptr;
        columns->bottom = bottom ? depth[1] : nullptr;
        columns->depths = std::move(measured);
        columns->spans = std::move(spans);
        return RES_SUCCESS;
    }
    for (int32_t y = 0; y < rows; ++y) {
        const int32_t left = paintLeft ? std::min(cleanedSide[0][y], width) : 0;
        const int32_t right = paintRight ? std::min(cleanedSide[1][y], width) : 0;
        if (left <= 0 && right <= 0) continue;
        uint32_t count = 0;
        result = GetBitmapRegionRowSpans(bitmap, y, spans.get(), &count);
        if (result != RES_SUCCESS) return result;
        if (count == 0) continue;
        result = GetBitmapRow(bitmap, row.get(), y, bitmap->bytesPerLine);
        if (result != RES_SUCCESS) return result;
        if (left > 0) work.paintWhite(row.get(), 0, left - 1);
        if (right > 0) work.paintWhite(row.get(), width - right, width - 1);
        result = PutBitmapRowSpans(bitmap, row.get(), y, 0, spans.get(), count, 1);
        if (result != RES_SUCCESS) return result;
    }
    return RES_SUCCESS;
}

// The quarter turn's progress, start and end, as the turn there and back reports it.
int32_t ReportTurn(int32_t start, int32_t end) {
    void *user = nullptr;
    const StatusCallback callback = GetStatusCallback(&user);
    if (!callback) return RES_SUCCESS;
    if (const int32_t answer = callback(start, user); answer != RES_SUCCESS) return answer;
    return end == start ? RES_SUCCESS : callback(end, user);
}

// The top and bottom pass, on the page's columns as the rows of the page turned a quarter
// (with the turn's progress there and back). Rows come back from the turn packed afresh:
// the bits past the last pixel are cleared.
int32_t ScanTurnedSides(BitmapDescriptor *page, BorderWork &work, uint32_t stored, HRGN pageRegion,
                        int32_t turnStart, int32_t turnEnd, int32_t scanStart) {
    int32_t result = ReportTurn(turnStart, turnEnd);
    if (result != RES_SUCCESS) return result;
    ColumnPaint columns;
    result = ScanBorderSides(page, work, MapSidesForQuarterTurn(page, stored, 1), true, pageRegion, scanStart, 89,
                             &columns);
    if (result != RES_SUCCESS) return result;
    result = ReportTurn(90, 100);
    if (result != RES_SUCCESS) return result;
    if (columns.top || columns.bottom) {
        result = PaintColumnRuns(page, work, columns.top, columns.bottom, columns.spans.get());
        if (result != RES_SUCCESS) return result;
    }
    const int32_t tail = page->width % 8;
    const size_t used = (static_cast<size_t>(page->width) + 7) / 8, line = static_cast<size_t>(page->bytesPerLine);
    for (int32_t r = 0; r < page->height; ++r) {
        uint8_t *row = page->data + static_cast<size_t>(r) * line;
        if (tail) row[used - 1] = static_cast<uint8_t>(row[used - 1] & (0xFF00u >> tail));
        std::fill(row + used, row + line, uint8_t{0});
    }
    return RES_SUCCESS;
}

// Hands the collected borders to the caller as the record asks: a region handle, the
// region of a descriptor copy in the region bitmap, or nothing. Takes over `output`.
int32_t DeliverBorderRegion(BitmapDescriptor *page, BorderRemoveOptions *options, HRGN output) {
    RegionHandle owned;
    owned.handle = output;
    if (!options || !(options->flags & CLEANUP_SINGLE_REGION)) return RES_SUCCESS;
    if (!(options->flags & CLEANUP_REGION_TO_BITMAP)) {
        options->region = owned.handle;
        owned.handle = nullptr;
        return RES_SUCCESS;
    }
    RegionData *record = nullptr;
    int32_t result = RegionToBitmapRegion(output, &record);
    if (result != RES_SUCCESS) return result;
    BitmapDescriptor *target = options->regionBitmap;
    target->size = PX_DESCRIPTOR_SIZE;
    result = CopyBitmapDescriptor(target, page, options->regionBitmapSize);
    if (result != RES_SUCCESS) {
        FreeRegionData(record);
        return result;
    }
    // The copy shares the page's pixels; its region is the borders' own.
    target->regionData = record;
    return RES_SUCCESS;
}

}  // namespace

int32_t RemoveBorderObjects(BitmapDescriptor *bitmap, BorderRemoveOptions *options, BorderRemoveCallback callback,
                            void *userData) {
    if (!bitmap || !(bitmap->flags & BITMAP_FLAG_ALLOCATED)) return RES_FAILURE;
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    if (bitmap->flags & BITMAP_FLAG_SIGNED) return RES_SIGNED_DATA_NOT_SUPPORTED;
    if (bitmap->bitsPerPixel != 1) return RES_NEEDS_1BIT;
    const BinaryPolarity polarity = GetBinaryPolarity(bitmap);
    if (polarity == BINARY_POLARITY_NONE) return RES_NOT_BLACK_AND_WHITE;

    BorderRemoveOptions record{};
    if (options) {
        if (options->structSize != BORDER_REMOVE_OPTIONS_SIZE) return RES_INVALID_PARAMETER;
        record = *options;
        if (record.flags & ~kAllowedFlags) return RES_INVALID_PARAMETER;
        if ((record.flags & CLEANUP_REGION_TO_BITMAP) &&
            (!(record.flags & CLEANUP_SINGLE_REGION) || !record.regionBitmap))
            return RES_INVALID_PARAMETER;
        if (!(record.sides & kSideBits)) return RES_INVALID_PARAMETER;
        if (record.percent < 1 || record.percent > 100 || record.gap < 0 || record.jump < 0)
            return RES_INVALID_PARAMETER;
    } else {
        record.flags = 0x800u;
        record.sides = kSideBits;
        record.percent = 20;
        record.gap = 0;
        record.jump = 3;
    }

    HRGN output = CreateRectRgn(0, 0, 0, 0);
    if (!output) return RES_NO_MEMORY;
    // Borders are cut to the page's region, which no pass changes.
    RegionHandle pageRegion;
    if (BitmapHasRegion(bitmap) && GetBitmapRegionHandle(bitmap, nullptr, &pageRegion.handle) != RES_SUCCESS) {
        DeleteObject(output);
        return RES_NO_MEMORY;
    }
    BorderWork work{record.flags, record.percent, record.gap, record.jump,
                    polarity == BINARY_POLARITY_BLACK_ZERO ? 0u : 1u,
                    polarity == BINARY_POLARITY_BLACK_ZERO ? SetRowBitSpan : ClearRowBitSpan,
                    callback, userData, output, bitmap};

    const uint32_t stored = MapSidesToOrientation(bitmap, record.sides & kSideBits, 1);
    const bool across = stored & (BORDER_LEFT | BORDER_RIGHT), down = stored & (BORDER_TOP | BORDER_BOTTOM);
    int32_t result = RES_SUCCESS;
    if (across)
        result = ScanBorderSides(bitmap, work, stored & (BORDER_LEFT | BORDER_RIGHT), false, pageRegion.handle, 0,
                                 down ? 39 : 100);
    if (result == RES_SUCCESS && down)
        result = across ? ScanTurnedSides(bitmap, work, stored, pageRegion.handle, 40, 49, 50)
                        : ScanTurnedSides(bitmap, work, stored, pageRegion.handle, 0, 9, 10);
    const int32_t delivered = DeliverBorderRegion(bitmap, options, output);
    if (result == RES_SUCCESS) result = delivered;
    return result;
}

PX_EXPORT int32_t PXAPI PX_BorderRemoveBitmap(BitmapDescriptor *bitmap, BorderRemoveOptions *options,
                                              BorderRemoveCallback callback, void *userData) {
    return RemoveBorderObjects(bitmap, options, callback, userData);
}
