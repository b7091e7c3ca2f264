// Colour halftone: three turned dot screens, one per channel, paint round dots of the
// complementary ink on white (one screen of black dots on grey images); each dot's radius
// follows the ink the image needs under its centre. Also the antialiased dot mask that the
// pointillist shares.
#include "effects/tiles/tiles.h"
#include "frame/scoped.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr double kPi = 3.1415926535;
// This is 1/18000, so angles count hundredths of a degree: 4500 times pi times this is pi/4.
constexpr double kPer100thDegree = 5.555555555555556e-05;
// Scales 16-bit levels to the 8-bit range, as 65535 / 257 = 255; one radius curve then serves both
// depths.
constexpr double kOver257 = 0.0038910505836575876;

// Levels k = max - sample with their dot radius; levels of one radius share one mask.
struct DotTable {
    KernelBuffer<uint32_t> radius;            // per level
    std::vector<KernelBuffer<uint16_t>> masks;  // per radius 0..R, null where unused or 0
    const uint16_t *Mask(uint32_t r) const { return masks[r].get(); }
};

int32_t BuildHalfToneDotTable(DotTable *table, uint32_t levels, uint32_t R, ProgressStage *stage) {
    table->radius = AllocKernelArray<uint32_t>(levels);
    if (!table->radius) return RES_NO_MEMORY;
    try {
        table->masks.resize(static_cast<size_t>(R) + 1);
    } catch (...) {
        return RES_NO_MEMORY;
    }
    // The radius grows with the square root of the level up to the middle, then along a mirrored
    // root curve. `g` is chosen so that both halves meet at level 128 and the last level gives R.
    // For R = 10, `f` is 0.5, level 4 gives 1, level 128 gives 5.66 and level 255 gives 10.
    const double f = 0.05 * R;
    const double twoR = static_cast<double>(2 * static_cast<uint64_t>(R));
    const double g = (twoR - 2.0 * std::sqrt(128.0) * f) / std::sqrt(127.0);
    const uint32_t max = levels - 1;
    for (uint32_t k = 0; k < levels; ++k) {
        double r;
        if (levels == 256)
            r = k <= 128 ? f * std::sqrt(static_cast<double>(k)) : (twoR - g * std::sqrt(255.0 - k)) * 0.5;
        else
            r = k <= 32768 ? f * std::sqrt(k * kOver257) : (twoR - g * std::sqrt(255.0 - k * kOver257)) * 0.5;
        // The fraction is dropped, so the lightest levels get radius 0 and no dot (level 3 at R =
        // 10 gives 0.87). The cap at R keeps the index inside `masks`.
        const uint32_t radius = std::min(static_cast<uint32_t>(std::max(r, 0.0)), R);
        table->radius.get()[k] = radius;
        if (radius != 0 && !table->masks[radius]) {
            const size_t side = 2 * static_cast<size_t>(radius) + 1;
            table->masks[radius] = AllocKernelArray<uint16_t>(side * side);
            if (!table->masks[radius]) return RES_NO_MEMORY;
            BuildHalfToneDotMask(table->masks[radius].get(), radius, max);
        }
        const int32_t result = stage->After(k, levels);
        if (result != RES_SUCCESS) return result;
    }
    return RES_SUCCESS;
}

// Paints through one screen: `channel` of three (colour) or -1 (grey).
template <typename T>
struct DotPainter {
    const DotTable *table;
    const RectRows *source, *output;
    // In bitmap coordinates. Columns are used as they are, while row 0 of `source` and `output`
    // stands for rect.top; `cx` and `cy` in Paint follow the same split.
    RECT rect;
    int32_t height;
    uint32_t channels;
    int32_t channel;

    void Paint(int32_t cx, int32_t cy) const {
        constexpr uint32_t max = sizeof(T) == 1 ? 255 : 65535;
        // A centre outside the area samples the nearest edge pixel, so dots that only overlap the
        // border still get a size.
        const int32_t sy = std::clamp(cy, 0, height - 1);
        const int32_t sx = std::clamp(cx, static_cast<int32_t>(rect.left), static_cast<int32_t>(rect.right) - 1);
        const T *under = reinterpret_cast<const T *>(source->Row(sy)) + static_cast<size_t>(sx) * channels;
        const uint32_t k = max - under[channel < 0 ? 0 : channel];
        const int32_t r = static_cast<int32_t>(table->radius.get()[k]);
        if (r == 0) return;
        const uint16_t *mask = table->Mask(static_cast<uint32_t>(r));
        const int32_t side = 2 * r + 1;
        // Clips the dot to the area in offsets from its centre. With rect.left 0, cx -2 and r 5,
        // x0 is 2, which is column 0. A dot wholly outside gets an empty range.
        const int32_t x0 = std::max(-r, static_cast<int32_t>(rect.left) - cx);
        const int32_t x1 = std::min(r, static_cast<int32_t>(rect.right) - 1 - cx);
        const int32_t y0 = std::max(-r, -cy), y1 = std::min(r, height - 1 - cy);
        for (int32_t y = y0; y <= y1; ++y) {
            // Points at the middle of the mask row, so m[x] is valid from -r to r.
            const uint16_t *m = mask + static_cast<size_t>(y + r) * side + r;
            T *row = reinterpret_cast<T *>(output->Row(cy + y));
            if (channel < 0) {
                // Clearing bits makes the order of grey dots irrelevant. On white, coverage 64
                // leaves 191, a second 64 changes nothing, and 255 gives black.
                for (int32_t x = x0; x <= x1; ++x) row[cx + x] = static_cast<T>(row[cx + x] & ~m[x]);
            } else {
                // A channel still at `max` counts as unpainted, which relies on the output
                // starting out white. Once a rim has left 191, a later full dot cannot darken it,
                // so the order of the lattice points shapes the result.
                T *p = row + static_cast<size_t>(cx) * 3 + channel;
                // The first dot to reach a channel decides it.
                for (int32_t x = x0; x <= x1; ++x)
                    if (m[x] != 0 && p[3 * x] == max) p[3 * x] = static_cast<T>(max - m[x]);
            }
        }
    }
};

struct Lattice {
    KernelBuffer<int32_t> offsets;  // trunc(i x step) - S for i = 0 .. n - 1
    uint32_t n = 0;
};

// Turns the square lattice about its origin and paints the points that land near the area. The
// caller's offsets must reach far enough to both sides of zero for the turned lattice to cover it.
template <typename T>
int32_t RunScreen(const DotPainter<T> &painter, const Lattice &lattice, int32_t angle, int32_t W, int32_t H,
                  int32_t R, ProgressStage stage) {
    const double theta = angle * kPi * kPer100thDegree;
    const double c = std::cos(theta), s = std::sin(theta);
    const uint64_t count = static_cast<uint64_t>(lattice.n) * lattice.n;
    const int32_t *g = lattice.offsets.get();
    uint64_t index = 0;
    for (uint32_t a = 0; a < lattice.n; ++a) {
        const double gy = g[a];
        for (uint32_t b = 0; b < lattice.n; ++b, ++index) {
            const double gx = g[b];
            const double X = std::trunc(gx * c - gy * s), Y = std::trunc(gy * c + gx * s);
            // Positions are shifted by R, so centres up to R outside the area are kept, as their
            // dots can still reach in. With W = 100 and R = 10, X runs from 0 to 120, meaning
            // columns -10 to 110 from the left edge.
            if (X >= 0 && X <= W + 2.0 * R && Y >= 0 && Y <= H + 2.0 * R)
                painter.Paint(painter.rect.left + static_cast<int32_t>(X) - R, static_cast<int32_t>(Y) - R);
            // Skipped points count too, so progress follows the lattice and not the number of dots
            // painted.
            const int32_t result = stage.After(index, count);
            if (result != RES_SUCCESS) return result;
        }
    }
    return RES_SUCCESS;
}

template <typename T>
int32_t PaintScreens(const DotTable &table, const RectRows &source, const RectRows &output, const RECT &rect,
                     uint32_t channels, const Lattice &lattice, uint32_t R, const int32_t angles[4],
                     ProgressRange *progress) {
    const int32_t W = rect.right - rect.left, H = rect.bottom - rect.top;
    DotPainter<T> painter{&table, &source, &output, rect, H, channels, -1};
    const int32_t r = static_cast<int32_t>(R);
    if (channels == 1) return RunScreen(painter, lattice, angles[3], W, H, r, ProgressStage(progress, 5, 95));
    // Blue with the blue angle first, then green, then red.
    const int32_t order[3] = {angles[2], angles[1], angles[0]};
    // Each screen touches just its own channel, so the three never block one another. Their
    // progress spans are 5 to 35, 35 to 65 and 65 to 95.
    for (int32_t c = 0; c < 3; ++c) {
        painter.channel = c;
        const int32_t result =
            RunScreen(painter, lattice, order[c], W, H, r, ProgressStage(progress, 5 + 30 * c, 35 + 30 * c));
        if (result != RES_SUCCESS) return result;
    }
    return RES_SUCCESS;
}

int32_t ColorHalfToneImpl(BitmapDescriptor *bitmap, uint32_t R, const int32_t angles[4]) {
    ScopedProgress progress;
    int32_t result = InitProgressFull(progress.get(), bitmap);
    if (result != RES_SUCCESS) return result;
    RowAccessPtr context;
    if ((result = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE, &context)) != RES_SUCCESS) return result;
    const uint32_t bits = GetRowWorkBitsPerChannel(context.get());
    const uint32_t channels = GetRowWorkChannels(context.get());
    const uint32_t levels = bits == 16 ? 65536 : 256;

    DotTable table;
    ProgressStage dots(progress.get(), 0, 5);
    if ((result = BuildHalfToneDotTable(&table, levels, R, &dots)) != RES_SUCCESS) return result;

    RECT rect{0, 0, bitmap->width, bitmap->height};
    if (BitmapHasRegion(bitmap)) {
        RECT bounds{};
        const RECT whole = rect;
        GetBitmapRegionBounds(bitmap, nullptr, &bounds);
        // An empty intersection leaves an empty rectangle, which the size check below turns into
        // finished progress and success.
        IntersectRect(&rect, &bounds, &whole);
    }
    const int32_t W = rect.right - rect.left, H = rect.bottom - rect.top;
    if (W <= 0 || H <= 0) return StepProgress(progress.get(), 100);  // nothing to screen

    const size_t rowBytes = static_cast<size_t>(GetRowWorkBytes(context.get())) + 4 * channels;
    RectRows source, output;
    if (!source.Alloc(rowBytes, H) || !output.Alloc(rowBytes, H)) return RES_NO_MEMORY;
    // All bits set is full white at 8 and at 16 bits per channel, the state the painter takes as
    // unpainted.
    std::memset(output.block.get(), 0xFF, rowBytes * static_cast<size_t>(H));
    // Dots sample rows in no fixed order, so the whole area is read first. Keeping it apart from
    // the output means that no dot samples another dot's ink.
    for (int32_t i = 0; i < H; ++i)
        if ((result = ReadRow(context.get(), source.Row(i), rect.top + i, nullptr, nullptr)) != RES_SUCCESS)
            return result;

    // The spacing is R times the diagonal over the longer side, so from R to about 1.42 R. For 400
    // x 300 and R = 10: d = 500, S = 510, step = 12.5 and 83 points, with offsets from -510 to
    // 515.
    const int32_t d = static_cast<int32_t>(std::sqrt(static_cast<double>(W) * W + static_cast<double>(H) * H));
    const double S = static_cast<double>(d) + R;
    const double step = d / (static_cast<double>(std::max(W, H)) / R);
    const double points = std::ceil(2.0 / step * S + 1.0);
    Lattice lattice;
    // The negated test also catches NaN. The upper limit bounds the offset array and keeps the
    // squared point count well within 64 bits.
    if (!(points >= 1.0) || points > 1e6) return RES_NO_MEMORY;
    lattice.n = static_cast<uint32_t>(points);
    lattice.offsets = AllocKernelArray<int32_t>(lattice.n);
    if (!lattice.offsets) return RES_NO_MEMORY;
    for (uint32_t i = 0; i < lattice.n; ++i)
        lattice.offsets.get()[i] = static_cast<int32_t>(std::trunc(i * step) - S);

    result = bits == 16
                 ? PaintScreens<uint16_t>(table, source, output, rect, channels, lattice, R, angles, progress.get())
                 : PaintScreens<uint8_t>(table, source, output, rect, channels, lattice, R, angles, progress.get());
    if (result != RES_SUCCESS) return result;

    ProgressStage writes(progress.get(), 95, 100);
    // The bitmap's rows are written only after all screens are done, so an earlier failure or stop
    // writes none of them.
    for (int32_t i = 0; i < H; ++i) {
        if ((result = WriteRow(context.get(), output.Row(i), rect.top + i, nullptr, 0)) != RES_SUCCESS) return result;
        if ((result = writes.After(static_cast<uint64_t>(i), static_cast<uint64_t>(H))) != RES_SUCCESS) return result;
    }
    return RES_SUCCESS;
}

// One rim step at (i, y) of the first octant, mirrored into all eight.
void AddRimCoverage(uint16_t *mask, int32_t r, uint32_t max, int32_t i, double y) {
    const int32_t side = 2 * r + 1;
    // The exact rim height `y` is shared between the two rows around it by distance. For r = 5 and
    // i = 1, y is 4.9: row 4 is already full and stays capped, while row 5 gets 0.9 of `max`, or
    // 229 of 255.
    const int32_t t = static_cast<int32_t>(y);
    const int32_t u = std::min(r, t + 1);
    auto add = [&](int32_t a, int32_t b, double amount) {
        const int32_t pairs[8][2] = {{a, b}, {-a, b}, {a, -b}, {-a, -b}, {b, a}, {-b, a}, {b, -a}, {-b, -a}};
        for (const auto &p : pairs) {
            uint16_t &cell = mask[static_cast<size_t>(p[1] + r) * side + (p[0] + r)];
            // The cap matters because cells inside the disc are already full and mirrored pairs
            // can hit the same cell twice.
            cell = static_cast<uint16_t>(std::min(static_cast<double>(max), cell + amount));
        }
    };
    add(i, t, (u - y) * max);
    add(i, u, (y - t) * max);
}

}  // namespace

// Fills a hard-edged disc, then softens its edge. `mask` must hold (2 x radius + 1) squared cells.
void BuildHalfToneDotMask(uint16_t *mask, uint32_t radius, uint32_t max) {
    const int32_t r = static_cast<int32_t>(radius);
    const int32_t side = 2 * r + 1;
    const int64_t r2 = static_cast<int64_t>(r) * r;
    for (int32_t y = -r; y <= r; ++y)
        for (int32_t x = -r; x <= r; ++x)
            mask[static_cast<size_t>(y + r) * side + (x + r)] =
                static_cast<int64_t>(x) * x + static_cast<int64_t>(y) * y <= r2 ? static_cast<uint16_t>(max) : 0;
    auto rim = [&](int32_t i) { return std::sqrt(static_cast<double>(r2 - static_cast<int64_t>(i) * i)); };
    // Column 0 needs no rim step, since there the circle meets the row at exactly r and the disc
    // has filled it.
    int32_t i = 1;
    double y = rim(i);
    // Walks one octant, until the column passes the rim height; mirroring supplies the rest.
    for (; i < y; y = rim(++i)) AddRimCoverage(mask, r, max, i, y);
    if (i == y) {
        for (const int32_t a : {-i, i})
            for (const int32_t b : {-i, i}) mask[static_cast<size_t>(b + r) * side + (a + r)] = static_cast<uint16_t>(max);
    } else if (i <= r) {
        // One more step covers the column where the rim crosses the diagonal. For r = 4 the loop
        // ends at i = 3 with y = 2.65, and without this step cell (3, 3) would stay empty.
        AddRimCoverage(mask, r, max, i, y);
    }
}

PX_EXPORT int32_t PXAPI PX_ColorHalfToneBitmap(BitmapDescriptor *bitmap, uint32_t maxRadius, int32_t redAngle,
                                               int32_t greenAngle, int32_t blueAngle, int32_t greyAngle) {
    const int32_t result = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED);
    if (result != RES_SUCCESS) return result;
    // Radii past the largest mask would overflow its size.
    if (maxRadius < 5 || maxRadius > HALFTONE_DOT_MAX_RADIUS) return RES_INVALID_PARAMETER;
    // PaintScreens picks angles by position, so this order must stay red, green, blue, grey.
    const int32_t angles[4] = {redAngle, greenAngle, blueAngle, greyAngle};
    return ColorHalfToneImpl(bitmap, maxRadius, angles);
}
