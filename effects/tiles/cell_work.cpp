// The work bitmap the cell effects rearrange: made from the caller's area, pasted back.
#include "effects/texture/texture.h"
#include "effects/tiles/tiles.h"

#include <algorithm>
#include <limits>

namespace {

// A remainder of at least half the side (halves truncated) rounds up; an exact multiple
// stays as it is (a side of 1 would otherwise grow it by one).
uint32_t RoundToMultiple(uint32_t value, uint32_t side) {
    // The side must not be zero. With side 4, 10 leaves 2 and becomes 12, while 9 leaves 1 and
    // becomes 8; a value under half the side becomes 0.
    const uint32_t whole = value / side, rest = value % side;
    return (rest != 0 && rest >= side / 2 ? whole + 1 : whole) * side;
}

}  // namespace

// The row access was opened on the work bitmap, so it has to close before that bitmap's memory
// goes.
CellWork::~CellWork() {
    context.reset();
    if (work.flags & BITMAP_FLAG_ALLOCATED) FreeBitmap(&work);
}

CellRows::~CellRows() {
    if (rows != nullptr) FreeRowBufferArrays(rows, nullptr, count);
}

// `first` and `second` are cell sizes, or the numbers of cells across and down when `counts` is
// set. Neither may be zero, since most paths divide by them.
int32_t PrepareCellWork(BitmapDescriptor *bitmap, uint32_t first, uint32_t second, bool counts, bool wholeCells,
                        CellWork *cell) {
    RECT &area = cell->area;
    GetBitmapRegionBounds(bitmap, nullptr, &area);
    const auto w = static_cast<uint32_t>(area.right - area.left), h = static_cast<uint32_t>(area.bottom - area.top);
    uint32_t width = w, height = h, cw, ch;
    int32_t result;
    SilentStatusCallback quiet;
    if (wholeCells) {
        if (!counts) {
            cw = first;
            ch = second;
            width = RoundToMultiple(w, cw);
            height = RoundToMultiple(h, ch);
        } else {
            // Rounding to the number of cells makes the divisions below exact: 100 pixels in 8
            // cells become 104, so each cell is 13 wide.
            width = RoundToMultiple(w, first);
            height = RoundToMultiple(h, second);
            cw = width / first;
            ch = height / second;
        }
        // With a region only the copy is resized, so the caller's bitmap keeps its size. Without
        // one the bitmap itself is resized first and the copy is taken from the result.
        if (BitmapHasRegion(bitmap)) {
            result = CopyBitmapRect(&cell->work, bitmap, PX_DESCRIPTOR_SIZE, area.left, area.top,
                                    static_cast<int32_t>(w), static_cast<int32_t>(h));
            if (result == RES_SUCCESS)
                result = ResizeBitmapData(&cell->work, static_cast<int32_t>(width), static_cast<int32_t>(height), 4);
        } else {
            result = ResizeBitmapData(bitmap, static_cast<int32_t>(width), static_cast<int32_t>(height), 4);
            if (result == RES_SUCCESS)
                result = CopyBitmapRect(&cell->work, bitmap, PX_DESCRIPTOR_SIZE, 0, 0, static_cast<int32_t>(width),
                                        static_cast<int32_t>(height));
        }
    } else {
        // Nothing is resized here, so a count may leave a remainder: 100 pixels in 8 cells give 12
        // each and 4 left over.
        cw = counts ? w / first : first;
        ch = counts ? h / second : second;
        result = CopyBitmapRect(&cell->work, bitmap, PX_DESCRIPTOR_SIZE, area.left, area.top,
                                static_cast<int32_t>(w), static_cast<int32_t>(h));
    }
    cell->width = width;
    cell->height = height;
    cell->cellWidth = cw;
    cell->cellHeight = ch;
    return result;
}

int32_t OpenCellWork(CellWork *cell, const BitmapDescriptor *bitmap, int64_t progressRows) {
    int32_t result = OpenScopedRowAccess(&cell->work, ROW_ACCESS_WHOLE, &cell->context);
    if (result != RES_SUCCESS) return result;
    // Progress budgets past the row type's range are clamped; they only pace the percentages.
    const auto rows = static_cast<int32_t>(std::min<int64_t>(progressRows, std::numeric_limits<int32_t>::max()));
    // The height is the caller's row budget, which need not equal the image height.
    const RECT rect{0, 0, static_cast<int32_t>(cell->width), rows};
    return InitRectRowProgress(cell->context.get(), 0, 100, &rect, bitmap);
}

int32_t PasteCellWork(BitmapDescriptor *bitmap, CellWork *cell, void **rows) {
    for (uint32_t y = 0; y < cell->height; ++y) {
        const int32_t result = WriteRow(cell->context.get(), rows[y], static_cast<int32_t>(y), nullptr, 0);
        if (result != RES_SUCCESS) return result;
    }
    // Row access ends before the work bitmap serves as a source. The caller's bitmap is written
    // only by the call below, so a failed row write leaves it unchanged.
    cell->context.reset();
    SilentStatusCallback quiet;
    return PX_CombineBitmapExt(bitmap, cell->area.left, cell->area.top, static_cast<int32_t>(cell->width),
                               static_cast<int32_t>(cell->height), &cell->work, 0, 0, 0x320);
}
