// Dice: the region's bounds (or the whole bitmap) cut into cells, each turned or mirrored
// at random. The rectangle is copied into a work bitmap held as rows, the cells are
// rearranged in place, and the work bitmap is pasted back. Also the cell grid the puzzle
// draws with.
#include "effects/texture/texture.h"
#include "effects/tiles/tiles.h"
#include "frame/scoped.h"

#include <algorithm>

namespace {

constexpr uint32_t kDiceGrid = 0x1, kDicePixels = 0x10, kDiceCounts = 0x20, kDiceWholeCells = 0x100;

// A cell of w x h pixels at (x, y) of the rows, pixels of `channels` samples of T.
template <typename T>
struct Cell {
    void **rows;
    uint32_t channels;
    uint32_t x, y, w, h;

    T *Pixel(uint32_t row, uint32_t column) const {
        return static_cast<T *>(rows[y + row]) + static_cast<size_t>(x + column) * channels;
    }
    // Pixel (i, j) with (j, i); the cell is square.
    void Transpose() const {
        for (uint32_t i = 0; i < w; ++i)
            for (uint32_t j = i + 1; j < w; ++j) std::swap_ranges(Pixel(i, j), Pixel(i, j) + channels, Pixel(j, i));
    }
    // Columns k and w - 1 - k in every row.
    void Mirror() const {
        for (uint32_t r = 0; r < h; ++r)
            for (uint32_t k = 0; k < w / 2; ++k)
                std::swap_ranges(Pixel(r, k), Pixel(r, k) + channels, Pixel(r, w - 1 - k));
    }
    // Rows k and h - 1 - k.
    void Flip() const {
        const size_t samples = static_cast<size_t>(w) * channels;
        for (uint32_t k = 0; k < h / 2; ++k) std::swap_ranges(Pixel(k, 0), Pixel(k, 0) + samples, Pixel(h - 1 - k, 0));
    }
    // The choice of a strip piece or of a cell that is not square.
    void FlipOrMirror(int32_t r) const {
        if (r == 1 || r == 2) {
            if (r == 2) Mirror();
            Flip();
        } else if (r == 3) {
            Mirror();
        }
    }
    // The choice of a square cell: a quarter turn either way or a half turn.
    void Turn(int32_t r) const {
        if (r == 1) {
            Transpose();
            Mirror();
        } else if (r == 2) {
            Mirror();
            Flip();
        } else if (r == 3) {
            Transpose();
            Flip();
        }
    }
};

// Cells of cw x ch over width x height: full cells row by row, then the right strip top to
// bottom, then the bottom strip under the full columns, each drawing one choice.
template <typename T>
void ShuffleCells(void **rows, uint32_t channels, uint32_t width, uint32_t height, uint32_t cw, uint32_t ch,
                  uint32_t seed) {
    RuntimeSrand(seed != 0 ? seed : GetTickCount());
    const bool square = cw == ch;
    const uint32_t fullW = width - width % cw, fullH = height - height % ch;
    for (uint32_t y = 0; y < fullH; y += ch)
        for (uint32_t x = 0; x < fullW; x += cw) {
            const Cell<T> cell{rows, channels, x, y, cw, ch};
            const int32_t r = RuntimeRand() % 4;
            if (square) cell.Turn(r);
            else cell.FlipOrMirror(r);
        }
    if (width % cw != 0) {
        for (uint32_t y = 0; y < height;) {
            const uint32_t piece = height - y >= 2 * ch ? ch : height - y;
            Cell<T>{rows, channels, fullW, y, width % cw, piece}.FlipOrMirror(RuntimeRand() % 4);
            y += piece;
        }
    }
    if (height % ch != 0)
        for (uint32_t x = 0; x < fullW; x += cw)
            Cell<T>{rows, channels, x, fullH, cw, height % ch}.FlipOrMirror(RuntimeRand() % 4);
}

template <typename T>
void DrawCellGrid(void **rows, ColorValue colour, uint32_t channels, uint32_t width, uint32_t height,
                  uint32_t cellWidth, uint32_t cellHeight, int32_t colorOrder) {
    if (cellWidth < 5 || cellHeight < 5) return;
    constexpr uint32_t scale = sizeof(T) == 2 ? 257 : 1;
    const uint32_t red = colour & 0xFF, green = (colour >> 8) & 0xFF, blue = (colour >> 16) & 0xFF;
    T line[3];
    if (colorOrder == BITMAP_ORDER_GRAY) {
        T grey = static_cast<T>((2 * red + 5 * green + blue + 4) / 8 * scale);
        if (sizeof(T) == 2 && (colour & COLOR_VALUE_GRAY16)) grey = static_cast<T>(colour & 0xFFFF);
        line[0] = line[1] = line[2] = grey;
    } else {
        line[0] = static_cast<T>(blue * scale);
        line[1] = static_cast<T>(green * scale);
        line[2] = static_cast<T>(red * scale);
    }
    channels = std::min<uint32_t>(channels, 3);
    auto paint = [&](T *row, uint32_t column) {
        for (uint32_t c = 0; c < channels; ++c) row[static_cast<size_t>(column) * channels + c] = line[c];
    };
    auto lineRow = [&](uint32_t y) { return y == 1 || y % cellHeight == 0 || (y + 1) % cellHeight == 0; };
    for (uint32_t y = 0; y < height; ++y) {
        T *row = static_cast<T *>(rows[y]);
        if (lineRow(y)) {
            for (uint32_t x = 0; x < width; ++x) paint(row, x);
            continue;
        }
        if (width > 1) paint(row, 1);
        for (uint32_t x = 0; x < width; x += cellWidth) paint(row, x);
        for (uint32_t x = cellWidth - 1; x < width; x += cellWidth) paint(row, x);
    }
}

int32_t ValidateDiceParams(const BitmapDescriptor *bitmap, uint32_t first, uint32_t second, uint32_t seed,
                           uint32_t flags) {
    RECT area{};
    GetBitmapRegionBounds(bitmap, nullptr, &area);
    const auto w = static_cast<uint32_t>(area.right - area.left), h = static_cast<uint32_t>(area.bottom - area.top);
    // Neither pixels nor counts leaves the cell size undefined: refused like the other flags.
    if ((flags & kDicePixels) && (flags & kDiceCounts)) return RES_INVALID_PARAMETER;
    if (flags == 0 || flags > 0x121 || !(flags & (kDicePixels | kDiceCounts))) return RES_INVALID_PARAMETER;
    if (first == 0 || first > w || second == 0 || second > h || seed > 500) return RES_INVALID_PARAMETER;
    return RES_SUCCESS;
}

int32_t DiceEffectImpl(BitmapDescriptor *bitmap, uint32_t first, uint32_t second, uint32_t seed, uint32_t flags,
                       int32_t colorOrder, ColorValue colour) {
    CellWork cell;
    int32_t result = PrepareCellWork(bitmap, first, second, (flags & kDiceCounts) != 0,
                                     (flags & kDiceWholeCells) != 0, &cell);
    if (result != RES_SUCCESS) return result;
    result = OpenCellWork(&cell, bitmap, cell.height);
    if (result != RES_SUCCESS) return result;
    const RECT rect{0, 0, static_cast<int32_t>(cell.width), static_cast<int32_t>(cell.height)};
    CellRows rows;
    rows.count = static_cast<int32_t>(cell.height);
    result = ReadRectRows(cell.context.get(), &rows.rows, &rect);
    if (result != RES_SUCCESS) return result;

    const uint32_t channels = GetRowWorkChannels(cell.context.get());
    const bool wide = GetRowWorkBitsPerChannel(cell.context.get()) == 16;
    const uint32_t width = cell.width, height = cell.height, cw = cell.cellWidth, ch = cell.cellHeight;
    if (wide) ShuffleCells<uint16_t>(rows.rows, channels, width, height, cw, ch, seed);
    else ShuffleCells<uint8_t>(rows.rows, channels, width, height, cw, ch, seed);
    if (flags & kDiceGrid) {
        if (wide) DrawCellGrid16(rows.rows, colour, channels, width, height, cw, ch, colorOrder);
        else DrawCellGrid8(rows.rows, colour, channels, width, height, cw, ch, colorOrder);
    }
    return PasteCellWork(bitmap, &cell, rows.rows);
}

}  // namespace

int32_t DrawCellGrid8(void **rows, ColorValue colour, uint32_t channels, uint32_t width, uint32_t height,
                      uint32_t cellWidth, uint32_t cellHeight, int32_t colorOrder) {
    DrawCellGrid<uint8_t>(rows, colour, channels, width, height, cellWidth, cellHeight, colorOrder);
    return RES_SUCCESS;
}

int32_t DrawCellGrid16(void **rows, ColorValue colour, uint32_t channels, uint32_t width, uint32_t height,
                       uint32_t cellWidth, uint32_t cellHeight, int32_t colorOrder) {
    DrawCellGrid<uint16_t>(rows, colour, channels, width, height, cellWidth, cellHeight, colorOrder);
    return RES_SUCCESS;
}

PX_EXPORT int32_t PXAPI PX_DiceEffectBitmap(BitmapDescriptor *bitmap, uint32_t first, uint32_t second, uint32_t seed,
                                            uint32_t flags, ColorValue colour) {
    const int32_t result = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED);
    if (result != RES_SUCCESS) return result;
    const int32_t colorOrder = bitmap->colorOrder;
    return WorkInOrientation(bitmap, 1, [&](BitmapDescriptor *b) -> int32_t {
        int32_t r = ValidateDiceParams(b, first, second, seed, flags);
        if (r != RES_SUCCESS) return r;
        r = DiceEffectImpl(b, first, second, seed, flags, colorOrder, colour);
        if (r == RES_SUCCESS) MarkBitmapModified(b);
        return r;
    });
}
