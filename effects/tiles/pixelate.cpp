// Pixelate: cells over the work area (the region's bounds or the whole bitmap), each
// given its maximum, minimum or average per channel and blended into its pixels.
// Rectangular cells are worked band by band (a band is one row of cells), so only one
// band of cell statistics is held; a band's rows are gathered down the columns, whole
// rows at a time, before its cells are summed across. Circular cells (sectors crossed
// with rings about a centre) are gathered over the whole area first, each pixel's cell
// stored once. Cell sums are 64-bit: an average cell of 16-bit samples can pass 2^32.
#include "frame/frame.h"
#include "frame/scoped.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace {

constexpr uint32_t kModeMaximum = 0, kModeMinimum = 1, kModeAverage = 2;

// Pixels of a row that lie in one cell, side by side.
struct CellRun {
    uint32_t cell;
    int32_t first, length;
};

// The runs of equal cells of a row of `pixels` cells; answers their count.
int32_t MakeRuns(const uint32_t *cell, int32_t pixels, CellRun *runs) {
    int32_t count = 0;
    for (int32_t i = 0; i < pixels;) {
        int32_t j = i + 1;
        while (j < pixels && cell[j] == cell[i]) ++j;
        runs[count++] = CellRun{cell[i], i, j - i};
        i = j;
    }
    return count;
}

// Cell statistics: `channels` values per cell (maximum, minimum or sum) and, for the
// average, one pixel count per cell.
class CellStats {
public:
    bool Allocate(uint64_t cells, uint32_t channels, uint32_t mode) {
        if (cells > std::numeric_limits<uint32_t>::max() / channels) return false;  // cell indices are 32-bit
        cells_ = cells;
        channels_ = channels;
        mode_ = mode;
        values_ = AllocKernelArray<uint64_t>(static_cast<size_t>(cells * channels));
        if (!values_) return false;
        if (mode == kModeAverage) {
            counts_ = AllocKernelArray<uint64_t>(static_cast<size_t>(cells));
            if (!counts_) return false;
        }
        scaled_ = AllocKernelArray<uint32_t>(static_cast<size_t>(cells * channels));
        return scaled_ != nullptr;
    }

    void Clear() {
        const size_t n = static_cast<size_t>(cells_ * channels_);
        std::fill_n(values_.get(), n, mode_ == kModeMinimum ? std::numeric_limits<uint64_t>::max() : 0);
        if (counts_) std::fill_n(counts_.get(), static_cast<size_t>(cells_), 0);
    }

    // Column statistics of some rows of a band: per pixel and channel the sum, maximum or
    // minimum down those rows, in A, which holds `kColumnRows<T>` rows of sums.
    template <typename A>
    void ClearColumns(A *columns, size_t n) const {
        std::fill_n(columns, n, mode_ == kModeMinimum ? std::numeric_limits<A>::max() : A{0});
    }
    template <typename T, typename A>
    void AddToColumns(const T *row, A *columns, size_t n) const {
        switch (mode_) {
        case kModeMaximum:
            for (size_t i = 0; i < n; ++i) columns[i] = std::max<A>(columns[i], row[i]);
            break;
        case kModeMinimum:
            for (size_t i = 0; i < n; ++i) columns[i] = std::min<A>(columns[i], row[i]);
            break;
        default:
            for (size_t i = 0; i < n; ++i) columns[i] = static_cast<A>(columns[i] + row[i]);
            break;
        }
    }
    // Merges `rows` rows' column statistics (or one row of pixels, rows 1) into the cells of
    // their runs, each run's statistic taken in registers and merged into its cell once.
    template <typename A>
    void MergeColumns(const A *columns, const CellRun *runs, int32_t count, int64_t rows) {
        switch (mode_) {
        case kModeMaximum: MergeAs<A, kModeMaximum>(columns, runs, count, rows); break;
        case kModeMinimum: MergeAs<A, kModeMinimum>(columns, runs, count, rows); break;
        default: MergeAs<A, kModeAverage>(columns, runs, count, rows); break;
        }
    }

    // Turns the statistics into value x percent per cell and channel (averages rounded
    // down, 0 for a cell without pixels); at 100 percent the values themselves.
    void Finish(uint32_t percent) {
        const size_t n = static_cast<size_t>(cells_ * channels_);
        uint64_t *values = values_.get();
        uint32_t *scaled = scaled_.get();
        for (size_t i = 0; i < n; ++i) {
            uint64_t v = values[i];
            if (mode_ == kModeAverage) {
                const uint64_t count = counts_.get()[i / channels_];
                v = count == 0 ? 0 : v / count;
            } else if (mode_ == kModeMinimum && v == std::numeric_limits<uint64_t>::max()) {
                v = 0;  // no pixels
            }
            scaled[i] = static_cast<uint32_t>(v) * (percent == 100 ? 1 : percent);
        }
    }

    // One row blended with its cells: (value x percent + sample x (100 - percent)) / 100.
    template <typename T>
    void Apply(T *row, const CellRun *runs, int32_t count, uint32_t percent) const {
        if (channels_ == 3) ApplyAs<T, 3>(row, runs, count, percent);
        else ApplyAs<T, 1>(row, runs, count, percent);
    }

private:
    template <typename A, uint32_t Mode>
    void MergeAs(const A *columns, const CellRun *runs, int32_t count, int64_t rows) {
        if (channels_ == 3) MergeIn<A, Mode, 3>(columns, runs, count, rows);
        else MergeIn<A, Mode, 1>(columns, runs, count, rows);
    }
    template <typename A, uint32_t Mode, uint32_t Channels>
    void MergeIn(const A *columns, const CellRun *runs, int32_t count, int64_t rows) {
        uint64_t *values = values_.get();
        uint64_t *counts = counts_.get();
        for (int32_t r = 0; r < count; ++r) {
            const CellRun &run = runs[r];
            uint64_t *v = values + static_cast<size_t>(run.cell) * Channels;
            const A *s = columns + static_cast<size_t>(run.first) * Channels;
            uint64_t acc[Channels];
            for (uint32_t c = 0; c < Channels; ++c) acc[c] = Mode == kModeMinimum ? UINT64_MAX : 0;
            for (int32_t i = 0; i < run.length; ++i, s += Channels)
                for (uint32_t c = 0; c < Channels; ++c) {
                    if constexpr (Mode == kModeMaximum) acc[c] = std::max<uint64_t>(acc[c], s[c]);
                    else if constexpr (Mode == kModeMinimum) acc[c] = std::min<uint64_t>(acc[c], s[c]);
                    else acc[c] += s[c];
                }
            for (uint32_t c = 0; c < Channels; ++c) {
                if constexpr (Mode == kModeMaximum) v[c] = std::max(v[c], acc[c]);
                else if constexpr (Mode == kModeMinimum) v[c] = std::min(v[c], acc[c]);
                else v[c] += acc[c];
            }
            if constexpr (Mode == kModeAverage)
                counts[run.cell] += static_cast<uint64_t>(run.length) * static_cast<uint64_t>(rows);
        }
    }

    template <typename T, uint32_t Channels>
    void ApplyAs(T *row, const CellRun *runs, int32_t count, uint32_t percent) const {
        const uint32_t *scaled = scaled_.get();
        const uint32_t keep = 100 - percent;
        for (int32_t r = 0; r < count; ++r) {
            const CellRun &run = runs[r];
            T value[Channels];
            uint32_t part[Channels];
            for (uint32_t c = 0; c < Channels; ++c) {
                part[c] = scaled[static_cast<size_t>(run.cell) * Channels + c];
                value[c] = static_cast<T>(part[c]);
            }
            T *s = row + static_cast<size_t>(run.first) * Channels;
            if (percent == 100) {  // the cell values themselves
                for (int32_t i = 0; i < run.length; ++i, s += Channels)
                    for (uint32_t c = 0; c < Channels; ++c) s[c] = value[c];
            } else {
                for (int32_t i = 0; i < run.length; ++i, s += Channels)
                    for (uint32_t c = 0; c < Channels; ++c) s[c] = static_cast<T>((part[c] + s[c] * keep) / 100);
            }
        }
    }

    uint64_t cells_ = 0;
    uint32_t channels_ = 1;
    uint32_t mode_ = 0;
    KernelBuffer<uint64_t> values_;
    KernelBuffer<uint64_t> counts_;
    KernelBuffer<uint32_t> scaled_;
};

// The open context, its row buffer and the area, shared by both cell shapes.
struct PixelateWork {
    RowAccessPtr context;
    KernelBuffer<uint8_t> row;
    RECT area{};
    int32_t pixels = 0;
    uint32_t channels = 1;
    bool wide = false;
    bool whole = false;  // no region: the area is every pixel of every row

    int32_t Open(BitmapDescriptor *bitmap) {
        const int32_t result = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE, &context);
        if (result != RES_SUCCESS) return result;
        GetBitmapRegionBounds(bitmap, nullptr, &area);
        whole = !BitmapHasRegion(bitmap);
        pixels = area.right - area.left;
        channels = GetRowWorkChannels(context.get());
        wide = GetRowWorkBitsPerChannel(context.get()) == 16;
        return RES_SUCCESS;
    }
    bool AllocateRow() {
        row = KernelBuffer<uint8_t>(static_cast<uint8_t *>(AllocRowBuffer(context.get())));
        return row != nullptr;
    }
    int32_t StartProgress(BitmapDescriptor *bitmap) {
        const int32_t result = BitmapHasRegion(bitmap) ? InitRegionRowProgressFull(context.get(), bitmap)
                                                       : InitRowProgressFull(context.get(), bitmap);
        return result == RES_SUCCESS ? result : RES_NO_MEMORY;
    }
    // The area's part of the row buffer, after reading row y.
    bool Read(int32_t y) { return ReadRow(context.get(), row.get(), y, nullptr, nullptr) == RES_SUCCESS; }
    uint8_t *AreaRow() const {
        return row.get() + static_cast<size_t>(area.left) * channels * (wide ? 2 : 1);
    }
    void Accumulate(CellStats &stats, const CellRun *runs, int32_t count) const {
        if (wide) stats.MergeColumns(reinterpret_cast<const uint16_t *>(AreaRow()), runs, count, 1);
        else stats.MergeColumns(AreaRow(), runs, count, 1);
    }
    void Apply(const CellStats &stats, const CellRun *runs, int32_t count, uint32_t percent) const {
        if (wide) stats.Apply(reinterpret_cast<uint16_t *>(AreaRow()), runs, count, percent);
        else stats.Apply(AreaRow(), runs, count, percent);
    }
    // Reads, blends and writes row y; a stop or a failed read answers RES_NO_MEMORY. A
    // row that the cells cover whole at full strength is not read first.
    int32_t Blend(int32_t y, const CellStats &stats, const CellRun *runs, int32_t count, uint32_t percent) {
        if (!(whole && percent == 100) && !Read(y)) return RES_NO_MEMORY;
        Apply(stats, runs, count, percent);
        return WriteRow(context.get(), row.get(), y, nullptr, 0) == RES_SUCCESS ? RES_SUCCESS : RES_NO_MEMORY;
    }
};

// Column statistics of 8-bit samples go in 16 bits over at most 257 rows (257 x 255 =
// 65535), of 16-bit samples in 32 bits over at most 65537 rows, then into the 64-bit cells.
template <typename T>
using ColumnValue = std::conditional_t<sizeof(T) == 1, uint16_t, uint32_t>;
template <typename T>
constexpr int64_t kColumnRows = sizeof(T) == 1 ? 257 : 65537;

// The bands of rectangular cells: the rows of a band are gathered down the columns first,
// so each cell's pixels are summed across once a band; a band at full strength over the
// whole bitmap has every row alike, made once and copied into each.
template <typename T>
int32_t PixelateRectBands(PixelateWork &work, CellStats &band, ColumnValue<T> *columns, uint8_t *ready,
                          const CellRun *runs, int32_t runCount, double perRow, uint32_t percent) {
    RowAccessContext *context = work.context.get();
    const size_t n = static_cast<size_t>(work.pixels) * work.channels;
    const size_t offset = static_cast<size_t>(work.area.left) * work.channels * sizeof(T), bytes = n * sizeof(T);
    const bool same = ready != nullptr;
    // Stored rows already in the working layout are worked in place.
    const bool direct = ReadRowDirect(context, work.row.get(), work.area.top, nullptr, nullptr) != work.row.get();
    auto cellRow = [&](int32_t y) { return static_cast<int64_t>((y - work.area.top) * perRow); };
    for (int32_t top = work.area.top; top < work.area.bottom;) {
        int32_t bottom = top + 1;
        while (bottom < work.area.bottom && cellRow(bottom) == cellRow(top)) ++bottom;
        band.Clear();
        band.ClearColumns(columns, n);
        int64_t held = 0;
        for (int32_t y = top; y < bottom; ++y) {
            const auto *row = static_cast<const uint8_t *>(ReadRowDirect(context, work.row.get(), y, nullptr, nullptr));
            band.AddToColumns(reinterpret_cast<const T *>(row + offset), columns, n);
            if (++held == kColumnRows<T>) {
                band.MergeColumns(columns, runs, runCount, held);
                band.ClearColumns(columns, n);
                held = 0;
            }
        }
        if (held) band.MergeColumns(columns, runs, runCount, held);
        band.Finish(percent);
        if (same) band.Apply(reinterpret_cast<T *>(ready + offset), runs, runCount, percent);
        for (int32_t y = top; y < bottom; ++y) {
            int32_t written;
            if (!work.whole) {
                if (!work.Read(y)) return RES_NO_MEMORY;
                band.Apply(reinterpret_cast<T *>(work.AreaRow()), runs, runCount, percent);
                written = WriteRow(context, work.row.get(), y, nullptr, 0);
            } else {
                uint8_t *row = direct ? static_cast<uint8_t *>(ReadRowDirect(context, work.row.get(), y, nullptr, nullptr))
                                      : work.row.get();
                if (same) std::memcpy(row + offset, ready + offset, bytes);
                else {
                    if (!direct && !work.Read(y)) return RES_NO_MEMORY;
                    band.Apply(reinterpret_cast<T *>(row + offset), runs, runCount, percent);
                }
                written = WriteRowDirect(context, row, y, nullptr, 0, 1);
            }
            if (written != RES_SUCCESS) return RES_NO_MEMORY;
        }
        top = bottom;
    }
    return RES_SUCCESS;
}

int32_t PixelateRectCellsImpl(BitmapDescriptor *bitmap, double cellWidth, double cellHeight, uint32_t percent,
                              uint32_t mode) {
    PixelateWork work;
    int32_t result = work.Open(bitmap);
    if (result != RES_SUCCESS) return result;
    const double perRow = 1.0 / cellHeight, perColumn = 1.0 / cellWidth;
    const auto columns = static_cast<uint64_t>((work.area.right - work.area.left) / cellWidth);
    CellStats band;
    KernelBuffer<uint32_t> cellOfColumn = AllocKernelArray<uint32_t>(static_cast<size_t>(work.pixels));
    KernelBuffer<CellRun> runs = AllocKernelArray<CellRun>(static_cast<size_t>(work.pixels));
    if (!band.Allocate(columns + 1, work.channels, mode) || !cellOfColumn || !runs || !work.AllocateRow())
        return RES_NO_MEMORY;
    const size_t samples = static_cast<size_t>(work.pixels) * work.channels;
    KernelBuffer<uint16_t> narrow;
    KernelBuffer<uint32_t> wide;
    if (work.wide ? !(wide = AllocKernelArray<uint32_t>(samples)) : !(narrow = AllocKernelArray<uint16_t>(samples)))
        return RES_NO_MEMORY;
    KernelBuffer<uint8_t> ready;
    if (work.whole && percent == 100) {
        ready = KernelBuffer<uint8_t>(static_cast<uint8_t *>(AllocRowBuffer(work.context.get())));
        if (!ready) return RES_NO_MEMORY;
    }
    for (int32_t i = 0; i < work.pixels; ++i)
        cellOfColumn.get()[i] = std::min<uint32_t>(static_cast<uint32_t>(i * perColumn), static_cast<uint32_t>(columns));
    // Every row of the area crosses the same cells of its band.
    const int32_t runCount = MakeRuns(cellOfColumn.get(), work.pixels, runs.get());
    result = work.StartProgress(bitmap);
    if (result != RES_SUCCESS) return result;
    if (work.wide)
        return PixelateRectBands<uint16_t>(work, band, wide.get(), ready.get(), runs.get(), runCount, perRow, percent);
    return PixelateRectBands<uint8_t>(work, band, narrow.get(), ready.get(), runs.get(), runCount, perRow, percent);
}

int32_t PixelateCircleCellsImpl(BitmapDescriptor *bitmap, double sectorAngle, double ringValue, int32_t centerX,
                                int32_t centerY, uint32_t percent, uint32_t mode, bool ringCount) {
    PixelateWork work;
    int32_t result = work.Open(bitmap);
    if (result != RES_SUCCESS) return result;
    const RECT &a = work.area;
    const auto sectors = static_cast<uint64_t>(360.0 / sectorAngle);
    const double dx = std::max(centerX - a.left, a.right - centerX);
    const double dy = std::max(centerY - a.top, a.bottom - centerY);
    const double reach = std::sqrt(dx * dx + dy * dy);
    double ringWidth;
    uint64_t rings;
    if (ringCount) {
        rings = static_cast<uint64_t>(ringValue);
        ringWidth = reach / ringValue;
    } else {
        ringWidth = ringValue;
        rings = static_cast<uint64_t>(reach / ringWidth);
    }
    if (rings == 0) {
        ringWidth = reach;
        rings = 1;
    }
    const int32_t height = a.bottom - a.top;
    CellStats stats;
    KernelBuffer<uint32_t> cells =
        AllocKernelArray<uint32_t>(static_cast<size_t>(static_cast<uint64_t>(work.pixels) * height));
    KernelBuffer<CellRun> runs = AllocKernelArray<CellRun>(static_cast<size_t>(work.pixels));
    if (!stats.Allocate((sectors + 1) * (rings + 1), work.channels, mode) || !cells || !runs || !work.AllocateRow())
        return RES_NO_MEMORY;
    stats.Clear();

    const double perSector = 1.0 / sectorAngle, perRing = 1.0 / ringWidth;
    const double degrees = 180.0 / 3.1415926535;
    for (int32_t y = a.top; y < a.bottom; ++y) {
        uint32_t *cell = cells.get() + static_cast<size_t>(y - a.top) * work.pixels;
        const double ry = y - centerY;
        for (int32_t x = a.left; x < a.right; ++x) {
            const double rx = x - centerX;
            const uint64_t ring =
                std::min<uint64_t>(static_cast<uint64_t>(std::sqrt(rx * rx + ry * ry) * perRing), rings);
            uint64_t sector = 0;
            if (ring != 0) {
                double angle = std::atan2(ry, rx) * degrees;
                if (angle < 0) angle += 360.0;
                if (angle == 360.0) angle = 0;
                sector = std::min<uint64_t>(static_cast<uint64_t>(angle * perSector), sectors);
            }
            cell[x - a.left] = static_cast<uint32_t>(sector * (rings + 1) + ring);
        }
        if (!work.Read(y)) return RES_NO_MEMORY;
        work.Accumulate(stats, runs.get(), MakeRuns(cell, work.pixels, runs.get()));
    }
    stats.Finish(percent);
    result = work.StartProgress(bitmap);
    if (result != RES_SUCCESS) return result;
    for (int32_t y = a.top; y < a.bottom; ++y) {
        const uint32_t *cell = cells.get() + static_cast<size_t>(y - a.top) * work.pixels;
        result = work.Blend(y, stats, runs.get(), MakeRuns(cell, work.pixels, runs.get()), percent);
        if (result != RES_SUCCESS) return result;
    }
    return RES_SUCCESS;
}

bool ExactlyOne(uint32_t flags, uint32_t a, uint32_t b) { return ((flags & a) != 0) != ((flags & b) != 0); }

}  // namespace

PX_EXPORT int32_t PXAPI PX_PixelateBitmap(BitmapDescriptor *bitmap, int32_t size1, int32_t size2, uint32_t percent,
                                          int32_t centerX, int32_t centerY, uint32_t flags) {
    if (bitmap == nullptr || !(bitmap->flags & BITMAP_FLAG_ALLOCATED)) return RES_FAILURE;
    int32_t result = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED);
    if (result != RES_SUCCESS) return result;
    const uint32_t shape = flags & 0xF0;
    if ((shape != PIXELATE_RECTANGLES && shape != PIXELATE_CIRCLES) || (flags & 0xFF000) != 0 ||
        !(ExactlyOne(flags, PIXELATE_WIDTH_COUNT, PIXELATE_WIDTH_SIZE) ||
          ExactlyOne(flags, PIXELATE_HEIGHT_COUNT, PIXELATE_HEIGHT_SIZE)))
        return RES_INVALID_PARAMETER;
    if (percent == 0) return RES_SUCCESS;
    if (percent > 100) return RES_INVALID_PARAMETER;
    const uint32_t mode = flags & 0xF;
    if (mode > kModeAverage) return RES_INVALID_PARAMETER;
    const bool widthCount = flags & PIXELATE_WIDTH_COUNT, heightCount = flags & PIXELATE_HEIGHT_COUNT;

    return WorkInOrientation(bitmap, 1, [&](BitmapDescriptor *b) -> int32_t {
        RECT area{};
        GetBitmapRegionBounds(b, nullptr, &area);
        if (BitmapHasRegion(b) && (area.left == area.right || area.top == area.bottom)) return RES_EMPTY_RANGE;
        if (size1 < 1 || size2 < 1) return RES_PARAMETER_OUT_OF_RANGE;
        if (shape == PIXELATE_CIRCLES) {
            if (widthCount && size1 > 360) return RES_PARAMETER_OUT_OF_RANGE;
            const double angle = widthCount ? 360.0 / size1 : std::min(size1, 360);
            RECT reach = area;
            InflateRect(&reach, 1, 1);
            if (!PtInRect(&reach, POINT{centerX, centerY})) return RES_PARAMETER_OUT_OF_RANGE;
            return PixelateCircleCellsImpl(b, angle, size2, centerX, centerY, percent, mode, heightCount);
        }
        const int32_t width = area.right - area.left, height = area.bottom - area.top;
        if ((widthCount && size1 > width) || (heightCount && size2 > height)) return RES_PARAMETER_OUT_OF_RANGE;
        const double cellWidth = widthCount ? static_cast<double>(width) / size1 : std::min(size1, width);
        const double cellHeight = heightCount ? static_cast<double>(height) / size2 : std::min(size2, height);
        if (!widthCount && !heightCount && cellWidth == 1 && cellHeight == 1) return RES_SUCCESS;
        return PixelateRectCellsImpl(b, cellWidth, cellHeight, percent, mode);
    });
}
