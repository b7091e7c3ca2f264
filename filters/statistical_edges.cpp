// Statistical edge detectors: a sample becomes the edge colour where the mean of the dim
// samples on one side of it along a line differs from the mean on the other side by more
// than a threshold, else the background colour.
#include "filters/filters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// Side samples of one run of steps: a column offset in samples, a window row index and
// the number of steps that read that sample. Steps whose column lies past the bitmap's
// last column (or row past its last row) read the edge for every pixel, so a side needs
// no more entries than the bitmap has columns and rows, whatever dim is.
struct EdgeSideEntry {
    int32_t column;
    uint32_t row;
    uint64_t weight;
};

template <typename T>
using Block = KernelBuffer<T>;

template <typename T>
Block<T> Allocate(uint64_t count) {
    const uint64_t bytes = count * sizeof(T);
    if (count != 0 && bytes / count != sizeof(T))
        return Block<T>();
    if (bytes > SIZE_MAX)
        return Block<T>();
    return Block<T>(static_cast<T *>(AllocMemory(static_cast<size_t>(bytes))));
}

using Context = RowAccessPtr;

constexpr int kMaxDirections = 4;

// The reach of the windows over a bitmap: columns (rows) past these offsets read the
// edge, and the rows a window holds around its centre.
struct EdgeReach {
    int64_t columns;  // width - 1
    int64_t rows;     // height - 1
    int64_t centre;   // window index of the centre row: min(dim, rows) + 1
};

EdgeReach ReachOf(uint32_t dim, int32_t width, int32_t height) {
    const int64_t columns = std::max<int64_t>(width, 1) - 1, rows = std::max<int64_t>(height, 1) - 1;
    return {columns, rows, std::min<int64_t>(dim, rows) + 1};
}

// Side tables, steps 1..dim in runs of equal samples; count entries each.
struct SideTables {
    int directions = 0;
    Block<EdgeSideEntry> a[kMaxDirections];
    Block<EdgeSideEntry> b[kMaxDirections];
    uint32_t countA[kMaxDirections] = {};
    uint32_t countB[kMaxDirections] = {};
};

// A side has at most one run per distinct clamped column and row it meets.
uint64_t SideEntries(uint32_t dim, const EdgeReach &reach) {
    return std::min<uint64_t>(dim, 2 * static_cast<uint64_t>(reach.columns + reach.rows) + 2);
}

int32_t AllocSideTables(SideTables &tables, int directions, uint32_t dim, const EdgeReach &reach) {
    tables.directions = directions;
    const uint64_t entries = SideEntries(dim, reach);
    for (int d = 0; d < directions; ++d) {
        tables.a[d] = Allocate<EdgeSideEntry>(entries);
        tables.b[d] = Allocate<EdgeSideEntry>(entries);
        if (!tables.a[d] || !tables.b[d])
            return RES_NO_MEMORY;
    }
    return RES_SUCCESS;
}

// Fills `out` with the runs of steps 1..dim of a side whose step i reads column offset
// column(i) and row offset row(i) (pixels; both monotone in i). Answers the run count.
template <typename Column, typename Row>
uint32_t BuildSide(EdgeSideEntry *out, uint32_t dim, const EdgeReach &reach, uint32_t channels, Column column,
                   Row row) {
    const auto key = [&](uint64_t i) {
        return std::pair<int64_t, int64_t>(std::clamp<int64_t>(column(i), -reach.columns, reach.columns),
                                           std::clamp<int64_t>(row(i), -reach.rows, reach.rows));
    };
    uint32_t count = 0;
    for (uint64_t i = 1; i <= dim;) {
        const auto k = key(i);
        // The steps are monotone in both offsets.
        const uint64_t last = static_cast<uint64_t>(LastOfRun(static_cast<int64_t>(i), static_cast<int64_t>(dim),
                                                              [&](int64_t j) { return key(static_cast<uint64_t>(j)) == k; }));
        out[count++] = {static_cast<int32_t>(k.first * channels), static_cast<uint32_t>(reach.centre + k.second),
                        last - i + 1};
        i = last + 1;
    }
    return count;
}

// Horizontal, vertical, rising and falling diagonal.
void BuildStatisticalEdgeTables(SideTables &tables, uint32_t dim, const EdgeReach &reach, uint32_t channels) {
    static const int kColumn[kMaxDirections] = {1, 0, 1, 1};
    static const int kRow[kMaxDirections] = {0, 1, -1, 1};
    for (int d = 0; d < kMaxDirections; ++d) {
        const int64_t dc = kColumn[d], dr = kRow[d];
        tables.countA[d] = BuildSide(tables.a[d].get(), dim, reach, channels,
                                     [&](uint64_t i) { return dc * static_cast<int64_t>(i); },
                                     [&](uint64_t i) { return dr * static_cast<int64_t>(i); });
        tables.countB[d] = BuildSide(tables.b[d].get(), dim, reach, channels,
                                     [&](uint64_t i) { return -dc * static_cast<int64_t>(i); },
                                     [&](uint64_t i) { return -dr * static_cast<int64_t>(i); });
    }
}

void BuildDirectionEdgeTables(SideTables &tables, double theta, uint32_t dim, const EdgeReach &reach,
                              uint32_t channels) {
    const double c = std::cos(theta), s = std::sin(theta);
    const double h = static_cast<double>(dim) + 1.0;
    // Rows as the window indices of a centre row at dim + 1, taken relative to it.
    tables.countA[0] = BuildSide(
        tables.a[0].get(), dim, reach, channels,
        [&](uint64_t i) { return static_cast<int64_t>(std::floor(static_cast<double>(i) * c)); },
        [&](uint64_t i) { return static_cast<int64_t>(std::ceil(h - static_cast<double>(i) * s)) - (int64_t{dim} + 1); });
    tables.countB[0] = BuildSide(
        tables.b[0].get(), dim, reach, channels,
        [&](uint64_t i) { return static_cast<int64_t>(std::ceil(-(static_cast<double>(i) * c))); },
        [&](uint64_t i) { return static_cast<int64_t>(std::floor(h + static_cast<double>(i) * s)) - (int64_t{dim} + 1); });
}

// Output samples of the bounding rectangle's columns; window rows are padded by the
// tables' reach on each side, so side offsets need no clamping. The first direction that
// fires decides.
template <typename T>
void StatisticalEdgeRow(const uint8_t *const *window, T *output, const SideTables &tables,
                        const T *edge, const T *background, const RECT &rect, int64_t threshold,
                        uint32_t dim, uint32_t channels) {
    for (uint32_t c = 0; c < channels; ++c)
        for (int32_t x = rect.left; x < rect.right; ++x) {
            const int64_t p = int64_t{x} * channels + c;
            bool fires = false;
            for (int d = 0; d < tables.directions && !fires; ++d) {
                const EdgeSideEntry *a = tables.a[d].get(), *b = tables.b[d].get();
                int64_t sa = 0, sb = 0;
                for (uint32_t i = 0; i < tables.countA[d]; ++i)
                    sa += static_cast<int64_t>(a[i].weight) *
                          reinterpret_cast<const T *>(window[a[i].row])[p + a[i].column];
                for (uint32_t i = 0; i < tables.countB[d]; ++i)
                    sb += static_cast<int64_t>(b[i].weight) *
                          reinterpret_cast<const T *>(window[b[i].row])[p + b[i].column];
                const int64_t q = (sa - sb) / dim;
                fires = (q < 0 ? -q : q) > threshold;
            }
            output[p] = fires ? edge[c] : background[c];
        }
}

void StatisticalEdgeRow8(const uint8_t *const *window, uint8_t *output, const SideTables &tables,
                         const uint8_t *edge, const uint8_t *background, const RECT &rect,
                         int64_t threshold, uint32_t dim, uint32_t channels) {
    StatisticalEdgeRow(window, output, tables, edge, background, rect, threshold, dim, channels);
}

void StatisticalEdgeRow16(const uint8_t *const *window, uint16_t *output, const SideTables &tables,
                          const uint16_t *edge, const uint16_t *background, const RECT &rect,
                          int64_t threshold, uint32_t dim, uint32_t channels) {
    StatisticalEdgeRow(window, output, tables, edge, background, rect, threshold, dim, channels);
}

// The shared worker: the rows a window reaches are held once each, padded, in a ring
// of min(n, height) slots; rows beyond the bitmap repeat its first and last rows.
int32_t StatisticalEdgeWorker(BitmapDescriptor *bitmap, uint64_t n, uint32_t dim, int64_t threshold,
                              int directions, double theta, ColorValue edgeColor,
                              ColorValue backgroundColor, bool scaleTwelveBit) {
    RowAccessContext *raw = nullptr;
    int32_t result = OpenRowAccess(bitmap, &raw, ROW_ACCESS_WHOLE);
    if (result != RES_SUCCESS)
        return result;
    Context context(raw);
    const uint32_t channels = GetRowWorkChannels(raw);
    const uint32_t bits = GetRowWorkBitsPerChannel(raw);
    const uint64_t pixelBytes = uint64_t{channels} * bits / 8;
    const int32_t width = bitmap->width, height = bitmap->height;
    // Windows hold the rows within reach of the centre; rows are padded by the columns.
    const EdgeReach reach = ReachOf(dim, width, height);
    const uint64_t padPixels = std::min<uint64_t>(dim, static_cast<uint64_t>(reach.columns));
    n = std::min<uint64_t>(n, 2 * static_cast<uint64_t>(reach.centre) + 1);
    const uint64_t pad = padPixels * pixelBytes;
    const uint64_t body = std::max<uint64_t>(GetRowWorkBytes(raw), uint64_t(width) * pixelBytes + pad);
    const uint64_t slotBytes = (pad + body + 16 + 7) & ~uint64_t{7};
    const uint64_t slots = std::max<uint64_t>(1, std::min<uint64_t>(n, uint64_t(std::max(height, 1))));

    Block<uint8_t> ring = Allocate<uint8_t>(slots * slotBytes);
    if (slots != 0 && (slots * slotBytes) / slots != slotBytes)
        ring.reset();
    Block<const uint8_t *> window = Allocate<const uint8_t *>(n);
    SideTables tables;
    Block<uint8_t> output(static_cast<uint8_t *>(AllocRowBuffer(raw)));
    uint8_t edge[8] = {}, background[8] = {};
    if (!ring || !window || AllocSideTables(tables, directions, dim, reach) != RES_SUCCESS || !output)
        return RES_NO_MEMORY;

    if (scaleTwelveBit && bitmap->bitsPerPixel == 12)
        threshold *= 16;
    SetWorkPixelColor(background, backgroundColor, bits, channels);
    SetWorkPixelColor(edge, edgeColor, bits, channels);
    if (directions == kMaxDirections)
        BuildStatisticalEdgeTables(tables, dim, reach, channels);
    else
        BuildDirectionEdgeTables(tables, theta, dim, reach, channels);

    result = BitmapHasRegion(bitmap) ? InitRegionRowProgressFull(raw, bitmap)
                                     : InitRowProgressFull(raw, bitmap);
    if (result != RES_SUCCESS)
        return result;
    RECT rect{};
    GetBitmapRegionBounds(bitmap, nullptr, &rect);

    const int64_t h = reach.centre;
    int64_t nextRow = std::max<int64_t>(0, rect.top - h);
    auto slotOf = [&](int64_t row) {
        row = std::clamp<int64_t>(row, 0, height - 1);
        return ring.get() + (static_cast<uint64_t>(row) % slots) * slotBytes;
    };
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        const int64_t last = std::min<int64_t>(height - 1, y + h);
        for (; nextRow <= last; ++nextRow) {
            uint8_t *slot = slotOf(nextRow);
            result = ReadRow(raw, slot + pad, static_cast<int32_t>(nextRow), nullptr, nullptr);
            if (result != RES_SUCCESS)
                return result;
            for (uint64_t k = 0; k < padPixels; ++k) {
                std::memcpy(slot + k * pixelBytes, slot + pad, pixelBytes);
                std::memcpy(slot + pad + uint64_t(width) * pixelBytes + k * pixelBytes,
                            slot + pad + uint64_t(width - 1) * pixelBytes, pixelBytes);
            }
        }
        for (uint64_t k = 1; k + 1 < n; ++k)
            window.get()[k] = slotOf(y - h + static_cast<int64_t>(k)) + pad;
        if (bits == 16)
            StatisticalEdgeRow16(window.get(), reinterpret_cast<uint16_t *>(output.get()), tables,
                                 reinterpret_cast<const uint16_t *>(edge),
                                 reinterpret_cast<const uint16_t *>(background), rect, threshold,
                                 dim, channels);
        else
            StatisticalEdgeRow8(window.get(), output.get(), tables, edge, background, rect,
                                threshold, dim, channels);
        result = WriteRow(raw, output.get(), y, nullptr, 0);
        if (result != RES_SUCCESS)
            return result;
    }
    MarkBitmapModified(bitmap);
    return RES_SUCCESS;
}

int32_t EdgeDetectStatisticalImpl(BitmapDescriptor *bitmap, uint64_t n, uint32_t dim,
                                  uint32_t threshold, ColorValue edgeColor,
                                  ColorValue backgroundColor) {
    return StatisticalEdgeWorker(bitmap, n, dim, threshold, kMaxDirections, 0.0, edgeColor,
                                 backgroundColor, false);
}

int32_t DirectionEdgeStatisticalImpl(BitmapDescriptor *bitmap, uint64_t n, uint32_t dim,
                                     uint32_t threshold, int32_t angle, ColorValue edgeColor,
                                     ColorValue backgroundColor) {
    const double theta = (static_cast<double>(angle) * 3.1415926535) * (1.0 / 18000.0);
    return StatisticalEdgeWorker(bitmap, n, dim, threshold, 1, theta, edgeColor, backgroundColor,
                                 true);
}

int32_t CheckStatisticalEntry(const BitmapDescriptor *bitmap, uint32_t dim) {
    const int32_t result = CheckBitmapEntry(bitmap, ENTRY_NULL_IS_FAILURE | ENTRY_REFUSE_SIGNED);
    if (result != RES_SUCCESS)
        return result;
    return dim == 0 ? RES_INVALID_PARAMETER : RES_SUCCESS;
}

}  // namespace

PX_EXPORT int32_t PXAPI PX_EdgeDetectStatisticalBitmap(BitmapDescriptor *bitmap, uint32_t dim,
                                                       uint32_t threshold, ColorValue edgeColor,
                                                       ColorValue backgroundColor) {
    const int32_t result = CheckStatisticalEntry(bitmap, dim);
    if (result != RES_SUCCESS)
        return result;
    const int32_t bpp = bitmap->bitsPerPixel;
    const bool grey = IsGrayScaleBitmap(bitmap) != 0;
    uint32_t limit = 255;
    if (bpp == 12 && grey)
        limit = 4095;
    else if ((bpp == 16 && grey) || bpp == 48 || bpp == 64)
        limit = 65535;
    if (threshold > limit)
        return RES_INVALID_PARAMETER;
    return EdgeDetectStatisticalImpl(bitmap, 2 * uint64_t{dim} + 3, dim, threshold, edgeColor,
                                     backgroundColor);
}

PX_EXPORT int32_t PXAPI PX_DirectionEdgeStatisticalBitmap(BitmapDescriptor *bitmap, uint32_t dim,
                                                          uint32_t threshold, int32_t angle,
                                                          ColorValue edgeColor,
                                                          ColorValue backgroundColor) {
    const int32_t result = CheckStatisticalEntry(bitmap, dim);
    if (result != RES_SUCCESS)
        return result;
    const int32_t bpp = bitmap->bitsPerPixel;
    uint64_t limit = 256;
    if (bpp >= 48)
        limit = 65536;
    else if (bitmap->colorOrder == BITMAP_ORDER_GRAY &&
             !(bitmap->grayLUT && (bitmap->flags & BITMAP_FLAG_LUT_PALETTE)))
        limit = uint64_t{1} << std::clamp(bpp, 0, 32);
    if (threshold >= limit)
        return RES_INVALID_PARAMETER;
    if (angle > 18000 || angle < -18000)
        return RES_INVALID_PARAMETER;
    if (angle < 0)
        angle += 18000;
    return DirectionEdgeStatisticalImpl(bitmap, 2 * uint64_t{dim} + 3, dim, threshold, angle,
                                        edgeColor, backgroundColor);
}
