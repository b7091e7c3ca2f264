// Tiles family: the engines its effects share.
#pragma once

#include "frame/frame.h"
#include "frame/scoped.h"

#include <cstdint>

// ---- cell grid ---------------------------------------------------------------------------
// Cell borders over rows of width x height working pixels (8- or 16-bit samples): rows 0,
// 1, and each multiple of the cell height and the row before it; the same for columns.
// Cells narrower or lower than 5 pixels get no borders. The colour goes in as blue, green,
// red, or, for colour order 2, as its luma (x 257 on 16-bit rows, where a colour with bit
// 0x04000000 gives its low 16 bits as the grey value). Always answers 1.
int32_t DrawCellGrid8(void **rows, ColorValue colour, uint32_t channels, uint32_t width, uint32_t height,
                      uint32_t cellWidth, uint32_t cellHeight, int32_t colorOrder);
int32_t DrawCellGrid16(void **rows, ColorValue colour, uint32_t channels, uint32_t width, uint32_t height,
                       uint32_t cellWidth, uint32_t cellHeight, int32_t colorOrder);

// ---- cell work (dice, puzzle) ------------------------------------------------------------
// The region's bounds (or the whole bitmap) copied into a work bitmap, cut into cells and
// pasted back. Freed on every path: the rows, the context, the work bitmap.
struct CellWork {
    BitmapDescriptor work{};
    RECT area{};                     // the region's bounds in the caller's bitmap
    uint32_t width = 0, height = 0;  // of the work bitmap
    uint32_t cellWidth = 0, cellHeight = 0;
    RowAccessPtr context;
    CellWork() = default;
    CellWork(const CellWork &) = delete;
    CellWork &operator=(const CellWork &) = delete;
    ~CellWork();
};
// Cell sizes from pixels (first, second are the cell width and height) or from counts
// (columns and rows: the cell side is the area's side / count, truncated). With wholeCells
// the area is rounded to whole cells (a remainder of at least half a side, halves
// truncated, rounds up; an exact multiple stays): with a region the rectangle is copied and
// the copy resized, without one the caller's bitmap itself is resized (flags 4) and copied.
// The status callback is off meanwhile. Answers 1 or the first failure.
int32_t PrepareCellWork(BitmapDescriptor *bitmap, uint32_t first, uint32_t second, bool counts, bool wholeCells,
                        CellWork *cell);
// Opens the context over the whole work bitmap and starts its row progress, 0 to 100 %, over
// progressRows rows.
int32_t OpenCellWork(CellWork *cell, const BitmapDescriptor *bitmap, int64_t progressRows);
// Writes every row (one progress step each), closes the context and pastes the work bitmap
// back at the area's corner with the callback off (combine 0x320: only region pixels change).
int32_t PasteCellWork(BitmapDescriptor *bitmap, CellWork *cell, void **rows);

// Rows of a ReadRectRows read, freed with FreeRowBufferArrays.
struct CellRows {
    void **rows = nullptr;
    int32_t count = 0;
    CellRows() = default;
    CellRows(const CellRows &) = delete;
    CellRows &operator=(const CellRows &) = delete;
    ~CellRows();
};

// ---- round dots of the colour halftone and the pointillist ------------------------------
// Largest dot radius: a mask of (2r + 1)^2 16-bit cells stays within 32-bit sizes.
constexpr uint32_t HALFTONE_DOT_MAX_RADIUS = 23169;
// Fills the (2r + 1)^2 cells of an antialiased disc of radius r, row by row from (-r, -r):
// `max` inside x^2 + y^2 <= r^2, the coverage of the rim just outside it, 0 elsewhere.
void BuildHalfToneDotMask(uint16_t *mask, uint32_t r, uint32_t max);

// Progress of one fixed stage of an operation through its progress record: after item i of
// count, start + i x (end - start) / (count - 1), reported only when it differs from the
// stage's last report (0 before the first). A stage of one item reports its end after it.
struct ProgressStage {
    ProgressRange *record;
    int32_t start, end;
    int32_t last = 0;
    ProgressStage(ProgressRange *r, int32_t s, int32_t e) : record(r), start(s), end(e) {}
    int32_t After(uint64_t i, uint64_t count) {
        if (i == 0 && count > 1) return RES_SUCCESS;
        const int32_t position =
            count <= 1 ? end : start + static_cast<int32_t>(i * static_cast<uint64_t>(end - start) / (count - 1));
        if (position == last) return RES_SUCCESS;
        last = position;
        return StepProgress(record, position);
    }
};

// Work rows of a rectangle in one block, `stride` bytes apart (false: no memory).
struct RectRows {
    KernelBuffer<uint8_t> block;
    size_t stride = 0;
    bool Alloc(size_t rowBytes, int32_t rows) {
        stride = rowBytes;
        block = AllocKernelArray<uint8_t>(rowBytes * static_cast<size_t>(std::max(rows, 0)));
        return static_cast<bool>(block);
    }
    uint8_t *Row(int32_t i) const { return block.get() + static_cast<size_t>(i) * stride; }
};
