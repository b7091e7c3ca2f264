// Puzzle: the region's bounds (or the whole bitmap) cut into rectangular pieces that trade
// places with pieces of their own size, optionally with the piece borders drawn. The pieces
// move from one set of working rows into a second, which is written and pasted back.
#include "effects/texture/texture.h"
#include "effects/tiles/tiles.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// Works out a random order for each group of equal-sized pieces, then copies pieces by that order
// from untouched source rows to destination rows. PuzzleEffectImpl drives this: PrepareCellWork
// gives the cell size, OpenCellWork the context on which ShufflePieceOrder and MovePuzzlePieces
// count their steps, and PasteCellWork takes the finished rows. The orders must be ready before
// pieces move, and the grid is drawn last. A failure on the way returns before the paste.
constexpr uint32_t kPuzzleGrid = 0x1, kPuzzleShuffle = 0x2, kPuzzlePixels = 0x10, kPuzzleCounts = 0x20,
                   kPuzzleWholeCells = 0x100;

int32_t ValidatePuzzleParams(const BitmapDescriptor *bitmap, uint32_t first, uint32_t second, uint32_t seed,
                             uint32_t flags) {
    RECT area{};
    GetBitmapRegionBounds(bitmap, nullptr, &area);
    const auto w = static_cast<uint32_t>(area.right - area.left), h = static_cast<uint32_t>(area.bottom - area.top);
    // The limits are the same for pixel sizes and counts, so no count asks for more pieces along a
    // side than it has pixels. An area of zero width or height is refused too, since nothing
    // nonzero is at most 0.
    if (first == 0 || first > w || second == 0 || second > h || seed > 500) return RES_INVALID_PARAMETER;
    if ((flags & kPuzzlePixels) && (flags & kPuzzleCounts)) return RES_INVALID_PARAMETER;
    // One of the two size modes must be set; 0x123 is whole cells, counts, shuffle and grid
    // together.
    if (!(flags & (kPuzzlePixels | kPuzzleCounts)) || flags > 0x123) return RES_INVALID_PARAMETER;
    return RES_SUCCESS;
}

// Pairs AllocMemory with FreeMemory, so an order is released on every return path.
struct FreePermutation {
    void operator()(uint32_t *p) const { FreeMemory(p); }
};
using Permutation = std::unique_ptr<uint32_t, FreePermutation>;

// A shuffled order of 0 .. count - 1, each swap one progress step; the generator is reseeded
// for every group, so a group's order depends on its size and the seed alone.
int32_t ShufflePieceOrder(RowAccessContext *context, uint32_t seed, Permutation *out, uint32_t count) {
    // An empty group leaves *out as it was and takes no progress steps.
    if (count == 0) return RES_SUCCESS;
    out->reset(static_cast<uint32_t *>(AllocMemory(static_cast<uint64_t>(count) * sizeof(uint32_t))));
    uint32_t *order = out->get();
    if (order == nullptr) return RES_NO_MEMORY;
    for (uint32_t i = 0; i < count; ++i) order[i] = i;
    // Seed 0 takes the tick count, so the order can change from run to run; any other seed repeats
    // its order for the same count.
    RuntimeSrand(seed != 0 ? seed : GetTickCount());
    for (uint32_t i = 0; i < count; ++i) {
        const auto r1 = static_cast<uint64_t>(RuntimeRand());
        const auto r2 = static_cast<uint64_t>(RuntimeRand());
        // The product of two draws reaches past the range of one, and 64 bits hold it. Swapping
        // keeps order a permutation, so no piece is lost or doubled. With count = 4, i = 0 and
        // draws 3 and 5, 15 % 4 = 3 turns 0 1 2 3 into 3 1 2 0.
        std::swap(order[i], order[r1 * r2 % count]);
        const int32_t result = StepRowProgress(context);
        if (result != RES_SUCCESS) {
            out->reset();
            return result;
        }
    }
    return RES_SUCCESS;
}

// columns and rows include a narrow last column or low last row; remW and remH are the pixels left
// over after whole pieces, 0 when they fit the side.
struct PuzzleGeometry {
    uint32_t columns, rows, pieceWidth, pieceHeight;
    uint32_t remW, remH;
};

// Pieces of one group from the source to the destination rows: slot i takes the piece the
// permutation names. Kind 0 full pieces over `fullColumns` columns, 1 the narrow last column,
// 2 the low last row, 3 the corner (it stays; two progress steps). One step per piece.
int32_t MovePuzzlePieces(RowAccessContext *context, const uint32_t *order, const PuzzleGeometry &g,
                         size_t pixelBytes, void **source, void **destination, int kind, uint32_t fullColumns,
                         uint32_t count) {
    const uint32_t pw = g.pieceWidth, ph = g.pieceHeight;
    const uint32_t lastX = (g.columns - 1) * pw, lastY = (g.rows - 1) * ph;
    // Takes pixel coordinates. memcpy is allowed because source and destination are separate sets
    // of rows.
    auto copy = [&](uint32_t sx, uint32_t sy, uint32_t dx, uint32_t dy, uint32_t w, uint32_t h) {
        for (uint32_t r = 0; r < h; ++r)
            std::memcpy(static_cast<uint8_t *>(destination[dy + r]) + dx * pixelBytes,
                        static_cast<const uint8_t *>(source[sy + r]) + sx * pixelBytes, w * pixelBytes);
    };
    // Must come before the loop, since the corner is passed a null order. Its pixels are already
    // in the destination rows, and the second step makes up for the shuffle step it never had.
    if (kind == 3) {
        const int32_t result = StepRowProgress(context);
        if (result != RES_SUCCESS) return result;
        return StepRowProgress(context);
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t p = order[i];
        // Slots are numbered row by row over the full columns only. With fullColumns = 3 and 30 x
        // 20 pieces, slot i = 1 with p = 5 copies from (60, 20) to (30, 0).
        if (kind == 0)
            copy(p % fullColumns * pw, p / fullColumns * ph, i % fullColumns * pw, i / fullColumns * ph, pw, ph);
        else if (kind == 1)
            copy(lastX, p * ph, lastX, i * ph, g.remW, ph);
        else
            copy(p * pw, lastY, i * pw, lastY, pw, g.remH);
        const int32_t result = StepRowProgress(context);
        if (result != RES_SUCCESS) return result;
    }
    return RES_SUCCESS;
}

int32_t PuzzleEffectImpl(BitmapDescriptor *bitmap, uint32_t first, uint32_t second, uint32_t seed, uint32_t flags,
                         ColorValue colour) {
    uint32_t channels, bits;
    {
        // Only the working layout is wanted from this context.
        RowAccessPtr probe;
        // This context is released at the end of the block, before OpenCellWork sets up the one
        // used for the work.
        const int32_t result = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE, &probe);
        if (result != RES_SUCCESS) return result;
        channels = GetRowWorkChannels(probe.get());
        bits = GetRowWorkBitsPerChannel(probe.get());
    }
    const bool counts = (flags & kPuzzleCounts) != 0, whole = (flags & kPuzzleWholeCells) != 0;
    CellWork cell;
    int32_t result = PrepareCellWork(bitmap, first, second, counts, whole, &cell);
    if (result != RES_SUCCESS) return result;

    PuzzleGeometry g{};
    g.pieceWidth = cell.cellWidth;
    g.pieceHeight = cell.cellHeight;
    const uint32_t W = cell.width, H = cell.height;
    if (whole) {
        g.columns = W / g.pieceWidth;
        g.rows = H / g.pieceHeight;
    } else if (counts) {
        // Counts that do not divide the side add a last, narrower column or lower row.
        g.columns = first + (W % first != 0 ? 1 : 0);
        g.rows = second + (H % second != 0 ? 1 : 0);
    } else {
        // Rounds up, so a partial piece counts as a column: W = 100 and pieceWidth = 30 give 129 /
        // 30 = 4 columns, with remW = 10.
        g.columns = (W + g.pieceWidth - 1) / g.pieceWidth;
        g.rows = (H + g.pieceHeight - 1) / g.pieceHeight;
    }
    g.remW = W % g.pieceWidth;
    g.remH = H % g.pieceHeight;

    const uint64_t n = static_cast<uint64_t>(g.columns) * g.rows;
    // The 5n/2 part is n/2 steps taken at once below, n for shuffling and n for moving. With 12
    // pieces including a corner that is 6 + 11 + 11 and the corner's 2, or 30.
    result = OpenCellWork(&cell, bitmap, static_cast<int64_t>(H + n * 5 / 2));
    if (result != RES_SUCCESS) return result;
    RowAccessContext *context = cell.context.get();
    result = StepRowProgressBy(context, static_cast<int32_t>(std::min<uint64_t>(n / 2, INT32_MAX)));
    if (result != RES_SUCCESS) return result;

    // Groups: the full pieces, the narrow last column, the low last row; a corner piece
    // where both remain stays where it is.
    const int type = (g.remW != 0 ? 1 : 0) + (g.remH != 0 ? 2 : 0);
    // Bit 0 of type marks a narrow column, bit 1 a low row. With 4 columns, 2 rows and only remW
    // nonzero, type is 1: fullColumns is 3, fullCount 6, columnCount 2 and rowCount 0.
    const uint32_t fullColumns = g.columns - (type & 1), fullRows = g.rows - (type >> 1 & 1);
    const uint32_t fullCount = fullColumns * fullRows;
    const uint32_t columnCount = (type & 1) ? fullRows : 0, rowCount = (type & 2) ? fullColumns : 0;
    Permutation full, lastColumn, lastRow;
    result = ShufflePieceOrder(context, seed, &full, fullCount);
    // The second group is the low row only when type is 2. For type 0 its count is 0 and nothing
    // happens, and type 3 needs the third call for its row.
    if (result == RES_SUCCESS) result = ShufflePieceOrder(context, seed, type == 2 ? &lastRow : &lastColumn,
                                                          type == 2 ? rowCount : columnCount);
    if (result == RES_SUCCESS && type == 3) result = ShufflePieceOrder(context, seed, &lastRow, rowCount);
    if (result != RES_SUCCESS) return result;

    const RECT rect{0, 0, static_cast<int32_t>(W), static_cast<int32_t>(H)};
    CellRows source, destination;
    source.count = destination.count = static_cast<int32_t>(H);
    result = ReadRectRows(context, &source.rows, &rect);
    // The same rectangle is read twice, so the destination starts as a full copy: pixels that no
    // piece covers keep the image, as does everything when only the grid is wanted.
    if (result == RES_SUCCESS) result = ReadRectRows(context, &destination.rows, &rect);
    if (result != RES_SUCCESS) return result;

    const bool wide = bits == 16;
    if (flags & kPuzzleShuffle) {
        const size_t pixelBytes = static_cast<size_t>(channels) * (wide ? 2 : 1);
        result = MovePuzzlePieces(context, full.get(), g, pixelBytes, source.rows, destination.rows, 0, fullColumns,
                                  fullCount);
        if (result == RES_SUCCESS && (type & 1))
            result = MovePuzzlePieces(context, lastColumn.get(), g, pixelBytes, source.rows, destination.rows, 1,
                                      fullColumns, columnCount);
        if (result == RES_SUCCESS && (type & 2))
            result = MovePuzzlePieces(context, lastRow.get(), g, pixelBytes, source.rows, destination.rows, 2,
                                      fullColumns, rowCount);
        if (result == RES_SUCCESS && type == 3)
            result = MovePuzzlePieces(context, nullptr, g, pixelBytes, source.rows, destination.rows, 3, fullColumns,
                                      1);
        if (result != RES_SUCCESS) return result;
    }
    // Drawn after the moves, so the lines lie on the cell borders and do not travel with the
    // pieces.
    if (flags & kPuzzleGrid) {
        if (wide)
            DrawCellGrid16(destination.rows, colour, channels, W, H, g.pieceWidth, g.pieceHeight, cell.work.colorOrder);
        else
            DrawCellGrid8(destination.rows, colour, channels, W, H, g.pieceWidth, g.pieceHeight, cell.work.colorOrder);
    }
    return PasteCellWork(bitmap, &cell, destination.rows);
}

}  // namespace

PX_EXPORT int32_t PXAPI PX_PuzzleEffectBitmap(BitmapDescriptor *bitmap, uint32_t first, uint32_t second,
                                              uint32_t seed, uint32_t flags, ColorValue colour) {
    const int32_t result = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED);
    if (result != RES_SUCCESS) return result;
    // The checks run on b because first and second must be measured against the sides of the
    // bitmap actually worked on. It is marked modified only after success.
    return WorkInOrientation(bitmap, 1, [&](BitmapDescriptor *b) -> int32_t {
        int32_t r = ValidatePuzzleParams(b, first, second, seed, flags);
        if (r != RES_SUCCESS) return r;
        r = PuzzleEffectImpl(b, first, second, seed, flags, colour);
        if (r == RES_SUCCESS) MarkBitmapModified(b);
        return r;
    });
}
