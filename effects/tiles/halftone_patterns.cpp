// Halftone cell patterns: the image cut into square cells, each drawn as the dot pattern
// its mean grey picks. Patterns grow by points around the cell's centre (rings, round
// dots, turned ellipses, random order, turned lines) or come from the caller's bitmaps.
#include "effects/tiles/halftone.h"
#include "frame/scoped.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// HalfToneImpl sends types 0 and 1 to the screen and runs the cell types in two stages:
// BuildPatterns fills a table, then HalfToneCellPass redraws the bitmap from it. The builders of
// types 2, 3, 4 and 6 produce points in a certain order, and PointPainter turns that order into
// the pattern number from which each position is black. Type 5 writes those numbers itself, and
// type 7 stores whole patterns. The cell pass reads a band of rows completely before writing it,
// because a cell's pattern depends on all its pixels. A builder needs a table already allocated
// for the same dimension.
constexpr double PI = 3.1415926535;
constexpr double DEGREE = 0.005555555555555556;        // x pi: degrees to radians
constexpr double HUNDREDTH = 5.555555555555556e-05;    // x pi: hundredths of a degree to radians

// Returns 0 for 0, so a coordinate on the centre line stays there in PaintRounded whatever is
// added to its size.
double Sign(double v) { return v > 0 ? 1.0 : (v < 0 ? -1.0 : 0.0); }

// Paints the points of a builder in turn: the k-th point (from 2) makes its position black
// from pattern k on. X grows to the left and Y upwards of the centre; positions run on
// from row to row, and only those outside the cell are dropped.
struct PointPainter {
    // Borrowed, not owned; its firstBlack entries must be allocated and filled with n + 1
    // beforehand, as painting only ever lowers them.
    HalfTonePatternTable *table;
    int64_t centre;
    int64_t dimension;
    uint32_t k = 2;

    // Takes pattern 1 for the centre, which is why k starts at 2. With an odd side n / 2 is the
    // middle (side 5: position 12, row 2, column 2); with an even side it is the start of row d /
    // 2 (side 4: position 8).
    PointPainter(HalfTonePatternTable *t, int32_t d) : table(t), centre(t->n / 2), dimension(d) {
        table->firstBlack[centre] = 1;
    }
    void Paint(double x, double y) {
        // Patterns end at n, so later points change nothing and a builder may safely produce more
        // points than the cell has positions.
        if (k <= table->n) {
            // With side 5 and centre 12, the point (1, 0) is position 11, to the left, and (0, 1)
            // is position 7, one row up.
            const int64_t position = centre - static_cast<int64_t>(y) * dimension - static_cast<int64_t>(x);
            if (position >= 0 && position < table->n)
                table->firstBlack[position] = std::min(table->firstBlack[position], k);
        }
        // Counts repeated and dropped points too, so pattern k can hold fewer than k black
        // positions.
        ++k;
    }
    // The point rounded to the nearest whole coordinates, halves away from the centre
    // (`half` just above 0.5 makes values a hair below a half round up as well).
    void PaintRounded(double xc, double ys, double half) {
        Paint(std::trunc(Sign(xc) * (std::fabs(xc) + half)), std::trunc(Sign(ys) * (std::fabs(ys) + half)));
    }
};

// whole chooses which storage must be there: bytes for type 7, firstBlack for the others. The
// dimension has to match the table's, because the builders compute positions from it and the
// table's size bounds them.
int32_t CheckBuilder(const HalfTonePatternTable *table, int32_t dimension, bool whole = false) {
    if (!table || !(whole ? table->bytes != nullptr : table->firstBlack != nullptr)) return RES_NO_MEMORY;
    if (dimension < 1 || static_cast<uint32_t>(dimension) != table->dimension) return RES_INVALID_PARAMETER;
    return RES_SUCCESS;
}

// Type 3 and type 4 walk the same angles: start angles 0, delta, -delta, 2 delta ... r delta,
// each followed round in quarter turns while below L (one unit above 2 pi, so that a point
// at exactly a full turn is painted).
template <typename Point>
void QuarterTurnRings(int32_t dimension, double (*ringDelta)(int32_t), Point point) {
    // DEGREE is 1 / 180 rounded, which is what lifts this product the one unit above 2 x PI.
    const double limit = PI * 360.0 * DEGREE;
    // A side of 1 has no rings, so only the centre is painted.
    for (int32_t r = 1; r <= dimension / 2; ++r) {
        const double delta = ringDelta(r);
        for (int32_t i = 0; i < 2 * r; ++i) {
            // For r = 2 and a delta of 22.5 degrees the starts are 0, 22.5, -22.5 and 45. Each is
            // carried round all four quarters before the next, so a ring fills evenly on all
            // sides.
            double theta = (i % 2 == 0) ? i * delta * -0.5 : ((i + 1) / 2) * delta;
            while (theta < limit) {
                point(r, theta);
                theta = theta + PI * 0.5;
            }
        }
    }
}

// Clears the residue that the shortened PI leaves at quarter turns, where a cosine comes out near
// 4e-11 instead of 0.
double Zeroed(double v, double below) { return std::fabs(v) < below ? 0.0 : v; }

}  // namespace

// Overwrites the struct without freeing it, so a table in use must be freed first. Everything
// starts white: bytes at 255, or firstBlack at n + 1, which no pattern number from 0 to n reaches.
int32_t AllocHalfTonePatternTable(HalfTonePatternTable *table, uint32_t dimension, bool wholePatterns) {
    *table = HalfTonePatternTable{};
    if (dimension == 0 || dimension > HALFTONE_MAX_DIMENSION) return RES_INVALID_PARAMETER;
    table->dimension = dimension;
    table->n = dimension * dimension;
    const size_t n = table->n;
    if (wholePatterns) {
        // At side 255 this is 65026 x 65025 = 4228315650 bytes, still under 2^32.
        table->bytes = static_cast<uint8_t *>(AllocMemory((n + 1) * n));
        if (!table->bytes) return RES_NO_MEMORY;
        std::memset(table->bytes, 255, (n + 1) * n);
    } else {
        table->firstBlack = static_cast<uint32_t *>(AllocMemory(n * sizeof(uint32_t)));
        if (!table->firstBlack) return RES_NO_MEMORY;
        std::fill(table->firstBlack, table->firstBlack + n, table->n + 1);
    }
    return RES_SUCCESS;
}

// Clears the struct as well, so that no pointer to freed storage stays behind.
void FreeHalfTonePatternTable(HalfTonePatternTable *table) {
    FreeMemory(table->firstBlack);
    FreeMemory(table->bytes);
    *table = HalfTonePatternTable{};
}

// Type 2 goes round each ring in one sweep, starting left of the centre and moving down, right and
// up. In a 3 x 3 cell the eight neighbours become black in the order 3, 6, 7, 8, 5, 2, 1, 0, as k
// runs from 2 to 9.
int32_t HalfToneSweepPatterns(HalfTonePatternTable *table, int32_t dimension) {
    if (const int32_t r = CheckBuilder(table, dimension); r != RES_SUCCESS) return r;
    PointPainter painter(table, dimension);
    const double turns[4] = {PI / 2, PI, 1.5 * PI, 2 * PI};
    for (int32_t r = 1; r <= dimension / 2; ++r) {
        // Ring r is walked in steps of 90 / 2r degrees: 45 for the first ring, 22.5 for the
        // second.
        const double delta = 90.0 / (r + r) * PI * DEGREE;
        const double eps = delta * 0.1;
        double theta = (r - 1) * delta;
        do {
            double xc = r * std::cos(theta), ys = r * std::sin(theta);
            // Must come before the rounding up: a residue of 4e-11 at a quarter turn would
            // otherwise become a whole step of 1.
            if (std::fabs(xc) < 0.00035) xc = 0;
            if (std::fabs(ys) < 0.00035) ys = 0;
            // Rounded away from the centre.
            const double x = Sign(xc) * std::ceil(std::fabs(xc)), y = Sign(ys) * std::ceil(std::fabs(ys));
            theta = theta - delta;
            // Pulls an angle within a tenth of a step of a quarter turn exactly onto it, so the
            // errors of repeated subtraction don't build up around the ring.
            for (const double turn : turns)
                if (turn - eps <= std::fabs(theta) && std::fabs(theta) <= turn + eps) theta = theta > 0 ? turn : -turn;
            painter.Paint(x, y);
        } while (std::fabs(theta) <= 2 * PI + delta);
    }
    return RES_SUCCESS;
}

// Type 3 starts each ring on the diagonal. In a 3 x 3 cell the corners take k = 2 to 5, the full
// turn hits the first corner again and uses up 6, and the sides follow from 7.
int32_t HalfToneRoundPatterns(HalfTonePatternTable *table, int32_t dimension) {
    if (const int32_t r = CheckBuilder(table, dimension); r != RES_SUCCESS) return r;
    PointPainter painter(table, dimension);
    QuarterTurnRings(
        dimension, [](int32_t r) { return 90.0 / (r + r) * PI * DEGREE; },
        [&](int32_t r, double theta) {
            const double phi = theta + PI * 0.25;
            const double c = Zeroed(std::cos(phi), 1e-05), s = Zeroed(std::sin(phi), 1e-05);
            painter.PaintRounded(r * c, r * s, 0.50001);
        });
    return RES_SUCCESS;
}

// Type 4 uses rings with half axes r and r / 2, turned by angle in hundredths of a degree.
int32_t HalfToneEllipsePatterns(HalfTonePatternTable *table, int32_t dimension, int32_t angle) {
    if (const int32_t r = CheckBuilder(table, dimension); r != RES_SUCCESS) return r;
    PointPainter painter(table, dimension);
    const double alpha = angle * PI * HUNDREDTH;
    // The step is a whole number of degrees, as the division is done on integers: r = 4 gives 90 /
    // 8 = 11.
    QuarterTurnRings(
        dimension, [](int32_t r) { return (90 / (2 * r)) * PI * DEGREE; },
        [&](int32_t r, double theta) {
            const int32_t h = r / 2;
            const double c = Zeroed(std::cos(theta), 1e-05), s = Zeroed(std::sin(theta), 1e-05);
            // The distance shrinks from r along the long axis to h across it: for r = 4, from 4 to
            // 2. At r = 1 h is 0, so the points across the axis fall back on the centre.
            const double rho = std::sqrt((r * c) * (r * c) + (h * s) * (h * s));
            const double beta = theta + alpha;
            painter.PaintRounded(rho * std::cos(beta), rho * std::sin(beta), 0.50001);
        });
    return RES_SUCCESS;
}

// Type 6 adds whole rows one after another, nearest first, with every point turned about the
// centre by angle in hundredths of a degree. The calls number n - 1, so k runs exactly from 2 to
// n. At angle 0 and side 5, pattern 5 is the full middle row, positions 10 to 14.
int32_t HalfToneLinePatterns(HalfTonePatternTable *table, int32_t dimension, int32_t angle) {
    if (const int32_t r = CheckBuilder(table, dimension); r != RES_SUCCESS) return r;
    PointPainter painter(table, dimension);
    const double alpha = angle * PI * HUNDREDTH;
    auto paint = [&](int32_t a, int32_t b) {
        const double rho = b == 0 ? std::fabs(static_cast<double>(a)) : std::sqrt(static_cast<double>(a * a + b * b));
        // Turning is done in polar form: the point's own direction plus alpha, at an unchanged
        // distance.
        const double beta = std::atan2(static_cast<double>(b), static_cast<double>(a)) + alpha;
        painter.PaintRounded(rho * std::cos(beta), rho * std::sin(beta), 0.5);
    };
    // The middle row first, 1, -1, 2, -2 ... from the centre; then the rows 1, -1, 2 ...
    // away from it, each from its own column 0 outwards.
    for (int32_t i = 0; i < dimension - 1; ++i) paint((i / 2 + 1) * (i % 2 == 0 ? 1 : -1), 0);
    for (int32_t j = 1; j < dimension; ++j) {
        // Alternates the sides of the middle row: j = 1, 2, 3, 4 give b = 1, -1, 2, -2.
        const int32_t b = ((j - 1) / 2 + 1) * ((j - 1) % 2 == 0 ? 1 : -1);
        paint(0, b);
        for (int32_t i = 0; i < dimension - 1; ++i) paint((i / 2 + 1) * (i % 2 == 0 ? 1 : -1), b);
    }
    return RES_SUCCESS;
}

// Type 5 draws every position once without replacement, and the j-th draw is black from pattern j
// on. The centre is black from 1 in any case, so pattern k holds k black positions, or k + 1 while
// the centre has not been drawn.
int32_t HalfToneRandomPatterns(HalfTonePatternTable *table, int32_t dimension) {
    if (const int32_t r = CheckBuilder(table, dimension); r != RES_SUCCESS) return r;
    const uint32_t n = table->n;
    auto positions = AllocKernelArray<uint32_t>(n);
    if (!positions) return RES_NO_MEMORY;
    for (uint32_t i = 0; i < n; ++i) positions.get()[i] = i;
    table->firstBlack[n / 2] = 1;
    for (uint32_t j = 1; j <= n; ++j) {
        const uint32_t remaining = n - j + 1;
        // The shared generator reseeded before every draw, so draws within one second start alike.
        RuntimeSrand(static_cast<uint32_t>(std::time(nullptr)));
        const uint32_t q = static_cast<uint32_t>(RuntimeRand()) % remaining;
        uint32_t &black = table->firstBlack[positions.get()[q]];
        black = std::min(black, j);
        // Fills the gap with the last position still in play, so the first remaining - 1 entries
        // are always the undrawn ones: 0, 1, 2, 3 with q = 1 leaves 0, 3, 2.
        positions.get()[q] = positions.get()[remaining - 1];
    }
    return RES_SUCCESS;
}

// Type 7 needs n + 1 items in the list, one for each pattern; HalfToneImpl checks the count before
// it gets here.
int32_t HalfToneBitmapPatterns(HalfTonePatternTable *table, int32_t dimension, BitmapList list) {
    if (const int32_t r = CheckBuilder(table, dimension, true); r != RES_SUCCESS) return r;
    const uint32_t n = table->n;
    const size_t side = static_cast<size_t>(dimension);
    for (uint32_t i = 0; i <= n; ++i) {
        BitmapDescriptor item{};
        BitmapDescriptor copy{};
        // Frees the copy at the end of each round and on every early return; a copy that was never
        // allocated has no flag set and is skipped.
        struct Release {
            BitmapDescriptor *b;
            ~Release() {
                if (b->flags & BITMAP_FLAG_ALLOCATED) FreeBitmap(b);
            }
        } release{&copy};
        int32_t result = GetBitmapListItem(list, static_cast<int32_t>(i), &item, PX_DESCRIPTOR_SIZE);
        // The resize works in place, so it is given a copy and the caller's list item keeps its
        // size.
        if (result == RES_SUCCESS) result = CopyBitmap(&copy, &item, PX_DESCRIPTOR_SIZE);
        if (result == RES_SUCCESS) {
            SilentStatusCallback quiet;
            result = ResizeBitmapData(&copy, dimension, dimension, 2);
        }
        if (result != RES_SUCCESS) return result;
        // Declared after release, so it is destroyed first and the row access closes before the
        // copy is freed.
        RowAccessPtr context;
        result = OpenScopedRowAccess(&copy, ROW_ACCESS_WHOLE | ROW_ACCESS_GRAY8, &context);
        if (result != RES_SUCCESS) return result;
        // The items may have any depth: each gets a row buffer of its own context.
        KernelBuffer<uint8_t> row(static_cast<uint8_t *>(AllocRowBuffer(context.get())));
        if (!row) return RES_NO_MEMORY;
        // Item 0 is the darkest pattern n, item n the white pattern 0.
        uint8_t *pattern = table->bytes + static_cast<size_t>(n - i) * n;
        for (int32_t y = 0; y < dimension; ++y) {
            result = ReadRow(context.get(), row.get(), y, nullptr, nullptr);
            if (result != RES_SUCCESS) return result;
            // Splits the greys at the middle: 127 is black, 128 is white.
            for (size_t x = 0; x < side; ++x) pattern[static_cast<size_t>(y) * side + x] = row.get()[x] < 128 ? 0 : 255;
        }
    }
    return RES_SUCCESS;
}

// Adds to the sums without clearing them, so the caller zeroes them for each band and then calls
// this once per row. The row holds one grey sample per pixel. The largest sum, 255 x 255 samples
// of 65535, is 4261413375 and still fits in 32 bits.
void HalfToneCellMeans(const void *row, uint32_t *sums, uint32_t *counts, uint32_t *cellColumn, uint32_t,
                       uint32_t bitsPerChannel, uint32_t width, uint32_t dimension) {
    const uint8_t *row8 = static_cast<const uint8_t *>(row);
    const uint16_t *row16 = static_cast<const uint16_t *>(row);
    uint32_t cell = 0, within = 0;
    for (uint32_t x = 0; x < width; ++x) {
        cellColumn[x] = cell;
        sums[cell] += bitsPerChannel == 16 ? row16[x] : row8[x];
        ++counts[cell];
        if (++within == dimension) {
            within = 0;
            ++cell;
        }
    }
}

// Replaces each sum by its mean, so it can run only once per band. The pattern is stored per pixel
// column, which lets the drawing look it up by x alone.
void HalfTonePickPatterns(uint32_t *sums, const uint32_t *counts, const uint32_t *cellColumn, uint32_t *chosen,
                          uint32_t cells, uint32_t width, uint32_t n, uint32_t bitsPerChannel) {
    const uint32_t max = bitsPerChannel == 16 ? 65535 : 255;
    for (uint32_t c = 0; c < cells; ++c) sums[c] = counts[c] ? sums[c] / counts[c] : 0;
    // The division rounds down, so k leans to the dark side: with n = 16 in 8 bits, a mean of 255
    // gives 0, 254 gives 1, 128 gives 8 and 0 gives 16.
    for (uint32_t x = 0; x < width; ++x) chosen[x] = n - (sums[cellColumn[x]] * n) / max;
}

// Overwrites every sample without reading it, so the row may hold anything on entry. rowOffset is
// the row within the cell times the dimension, and each cell starts again at column 0 of its
// pattern.
void HalfToneApplyPattern(void *row, const uint32_t *chosen, const HalfTonePatternTable &table, uint32_t rowOffset,
                          uint32_t bitsPerChannel, uint32_t width, uint32_t dimension) {
    uint8_t *row8 = static_cast<uint8_t *>(row);
    uint16_t *row16 = static_cast<uint16_t *>(row);
    uint32_t within = 0;
    for (uint32_t x = 0; x < width; ++x) {
        const bool white = !HalfTonePatternBlack(table, chosen[x], rowOffset + within);
        if (bitsPerChannel == 16)
            row16[x] = white ? 65535 : 0;
        else
            row8[x] = white ? 255 : 0;
        if (++within == dimension) within = 0;
    }
}

namespace {

// Expects types 2 to 7 only: whatever is not listed goes to the caller's bitmaps, which need a
// table of whole patterns.
int32_t BuildPatterns(HalfTonePatternTable *table, uint32_t type, int32_t angle, int32_t dimension, BitmapList list) {
    switch (type) {
    case 2: return HalfToneSweepPatterns(table, dimension);
    case 3: return HalfToneRoundPatterns(table, dimension);
    case 4: return HalfToneEllipsePatterns(table, dimension, angle);
    case 5: return HalfToneRandomPatterns(table, dimension);
    case 6: return HalfToneLinePatterns(table, dimension, angle);
    default: return HalfToneBitmapPatterns(table, dimension, list);
    }
}

// Every band of rows: the cell means from its rows, then its rows drawn from the patterns.
int32_t HalfToneCellPass(BitmapDescriptor *bitmap, const HalfTonePatternTable &table) {
    RowAccessPtr context;
    int32_t result = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE | ROW_ACCESS_GRAY, &context);
    if (result != RES_SUCCESS) return result;
    RowAccessContext *rows = context.get();
    const uint32_t channels = GetRowWorkChannels(rows), bits = GetRowWorkBitsPerChannel(rows);
    const uint32_t width = static_cast<uint32_t>(std::max(bitmap->width, 0));
    const int32_t height = bitmap->height;
    const uint32_t dimension = table.dimension;
    // Rounds up, so a narrower cell at the right edge counts too: width 10 and side 4 give 3
    // cells, the last 2 pixels wide.
    const uint32_t cells = (width + dimension - 1) / dimension;
    auto sums = AllocKernelArray<uint32_t>(cells), counts = AllocKernelArray<uint32_t>(cells);
    auto cellColumn = AllocKernelArray<uint32_t>(width), chosen = AllocKernelArray<uint32_t>(width);
    KernelBuffer<uint8_t> row(static_cast<uint8_t *>(AllocRowBuffer(rows)));
    if (!sums || !counts || !cellColumn || !chosen || !row) return RES_NO_MEMORY;
    result = InitRowProgressFull(rows, bitmap);
    if (result != RES_SUCCESS) return result;
    // 64-bit, so that adding the dimension near the largest height can't overflow.
    for (int64_t top = 0; top < height; top += dimension) {
        // The last band may be shorter. Its means stay right because counts holds the pixels
        // actually added.
        const int32_t bottom = static_cast<int32_t>(std::min<int64_t>(height, top + dimension));
        std::fill(sums.get(), sums.get() + cells, 0u);
        std::fill(counts.get(), counts.get() + cells, 0u);
        std::fill(cellColumn.get(), cellColumn.get() + width, 0u);
        std::fill(chosen.get(), chosen.get() + width, 0u);
        for (int32_t y = static_cast<int32_t>(top); y < bottom; ++y) {
            result = ReadRow(rows, row.get(), y, nullptr, nullptr);
            if (result != RES_SUCCESS) return result;
            HalfToneCellMeans(row.get(), sums.get(), counts.get(), cellColumn.get(), channels, bits, width, dimension);
        }
        HalfTonePickPatterns(sums.get(), counts.get(), cellColumn.get(), chosen.get(), cells, width, table.n, bits);
        // Starts only when the whole band has been read, as the means need the original pixels of
        // all its rows.
        for (int32_t y = static_cast<int32_t>(top); y < bottom; ++y) {
            HalfToneApplyPattern(row.get(), chosen.get(), table, static_cast<uint32_t>(y - top) * dimension, bits, width,
                                 dimension);
            result = WriteRow(rows, row.get(), y, nullptr, 0);
            if (result != RES_SUCCESS) return result;
        }
    }
    // Ends the row access before the bitmap is marked as modified.
    context.reset();
    MarkBitmapModified(bitmap);
    return RES_SUCCESS;
}

}  // namespace

int32_t HalfToneImpl(BitmapDescriptor *bitmap, uint32_t type, int32_t angle, uint32_t dimension, BitmapList list) {
    if (!bitmap || !(bitmap->flags & BITMAP_FLAG_ALLOCATED)) return RES_FAILURE;
    if (type <= 1) return HalfToneScreenOneBit(bitmap, type, angle);
    if (dimension == 0) return RES_INVALID_PARAMETER;
    // A cell of one pixel has no room for a pattern, so the bitmap is converted to 1 bit directly,
    // whatever the type.
    if (dimension == 1)
        return ConvertBitmapBits(bitmap, bitmap, PX_DESCRIPTOR_SIZE, 1, CONVERT_FIXED_PALETTE, 0, nullptr, nullptr,
                                 nullptr, nullptr);
    // Beyond 255 the pattern table would not fit in 32 bits.
    if (dimension > HALFTONE_MAX_DIMENSION) return RES_INVALID_PARAMETER;
    HalfTonePatternTable table;
    // Frees the table on every return below, including a failed allocation or an unknown type.
    struct Release {
        HalfTonePatternTable *t;
        ~Release() { FreeHalfTonePatternTable(t); }
    } release{&table};
    int32_t result = AllocHalfTonePatternTable(&table, dimension, type == 7);
    if (result != RES_SUCCESS) return result;
    if (type > 7) return RES_INVALID_PARAMETER;
    if (type == 7) {
        if (!list) return RES_INVALID_PARAMETER;
        uint32_t count = 0;
        result = GetBitmapListCount(list, &count);
        if (result != RES_SUCCESS) return result;
        // One bitmap is needed for each pattern from 0 to n: side 4 takes 17.
        if (count < table.n + 1) return RES_TOO_FEW_BITMAPS;
    }
    // The patterns are complete before the cell pass touches the bitmap, so a failure here leaves
    // its pixels as they were.
    result = BuildPatterns(&table, type, angle, static_cast<int32_t>(dimension), list);
    if (result != RES_SUCCESS) return result;
    return HalfToneCellPass(bitmap, table);
}
