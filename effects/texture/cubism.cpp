// Cubism: the image repainted as soft-edged squares laid on a jittered grid and painted in
// a random order, each in the image's colour at its centre, shaded across its width and
// blended in through the 3 x 3 mean of its own mask.
#include "effects/scaled_product.h"
#include "effects/texture/texture.h"
#include "frame/scoped.h"
#include "platform/view/region_spans.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kPi = 3.1415926535;
// Scales a draw of 0 .. 999 to 0 .. 1 with both ends reached.
constexpr double kOver999 = 0.001001001001001001;
constexpr double kPer100thDegree = 5.555555555555556e-05;  // 1 / 18000: with pi, hundredths of a degree to radians
// All three masks contain the top four bits, so a bit set there takes part in the comparison of
// background, shape and angle mode alike.
constexpr uint32_t kBackgroundField = 0xF00F, kShapeField = 0xF0F0, kAngleField = 0xFF00;

// A number in 0 .. 999. Each call uses up one value of the runtime generator, so adding, dropping
// or reordering calls changes the picture that a given seed produces.
int32_t Draw1000() { return RuntimeRand() % 1000; }

// A quarter cell in from the cell's start, less up to half a cell of jitter, kept in
// first .. last and truncated.
int32_t JitteredCentre(int32_t first, int32_t last, int32_t spacing, uint32_t cell, int32_t r) {
    // With first = 0, spacing 40 and cell 2, a draw of 0 gives 10 + 80 = 90 and a draw of 999
    // gives 70, a quarter cell either side of the cell's start.
    const double c = first + spacing * 0.25 + static_cast<double>(cell) * spacing - r * kOver999 * spacing * 0.5;
    return static_cast<int32_t>(std::clamp(c, static_cast<double>(first), static_cast<double>(last)));
}

// squareSize x (0.875 .. 1.125), truncated; a negative size wraps as the unsigned side does.
uint32_t JitteredSide(int32_t squareSize, int32_t r) {
    // A squareSize of 80 gives 70 for a draw of 0 and 90 for a draw of 999.
    const double side = (r * kOver999 * 0.25 + 1.0) * squareSize - squareSize * 0.125;
    return static_cast<uint32_t>(static_cast<int64_t>(side));
}

// Clamps while still in floating point, so the conversion can't overflow however far a corner lies
// outside. first must not exceed last.
int32_t ClampTruncate(double v, int32_t first, int32_t last) {
    return static_cast<int32_t>(std::clamp(v, static_cast<double>(first), static_cast<double>(last)));
}

// Borrowed tables for the paint loop. products is used by the 8-bit branch alone and is left
// unbuilt for 16-bit images.
struct CubismPaint {
    const ScaledProductTable *products;  // 8-bit samples
    const uint32_t *brightness;          // B: 256 or 65536 entries
    uint32_t channels;
};

// Blends one row of one square into a destination row (pixel 0 is bitmap column 0): the
// square's colour k shaded by the pixel's place along edge P0 -> P1, brightened through B
// and laid over the row by the mask level.
template <typename T>
void PaintCubismRow(T *row, const uint8_t *levels, int32_t left, int32_t right, int32_t y, const CubismSquare &q,
                    const uint32_t *k, const CubismPaint &paint) {
    constexpr uint32_t top = sizeof(T) == 1 ? 255 : 65535;
    constexpr uint32_t least = sizeof(T) == 1 ? 51 : 13107;  // 0.2 x top
    const uint32_t channels = paint.channels;
    const uint32_t *B = paint.brightness;
    // The row's fixed part of the distance along the edge from corner 0 to corner 1; the loop adds
    // the column's part.
    const double along = static_cast<double>(y - q.corner[0].y) * q.unitY;
    for (int32_t x = left; x < right; ++x) {
        // levels starts at the rectangle's left column, unlike row. Level 0 is outside the
        // softened square, where the destination stays as it is.
        const uint32_t m = levels[x - left];
        if (m == 0)
            continue;
        uint32_t s = top;
        // An inverse length of 0 marks an edge whose two corners coincide. It has no direction to
        // shade along, so the colour is used at full strength.
        if (q.inverseLength != 0) {
            // t is 0 at corner 0 and 1 at corner 1. For 8 bits, t = 0.5 gives s = 127; below 0.2
            // it stays at 51, so the weak end still shows a fifth of the colour.
            const double t = q.inverseLength * (along + static_cast<double>(x - q.corner[0].x) * q.unitX);
            s = t < 0.2 ? least : t > 1.0 ? top : static_cast<uint32_t>(t * top);
        }
        T *p = row + static_cast<size_t>(x) * channels;
        for (uint32_t c = 0; c < channels; ++c) {
            const uint32_t d = p[c];
            if constexpr (sizeof(T) == 1) {
                const ScaledProductTable &M = *paint.products;
                // The shading mixes the square's colour with what is already painted there, so a
                // square is more transparent near corner 0. The sum is capped because it indexes
                // B.
                const uint32_t shaded = std::min<uint32_t>(255, M(d, 255 - s) + M(k[c], s));
                p[c] = static_cast<T>(std::min<uint32_t>(255, M(B[shaded], m) + M(d, 255 - m)));
            } else {
                // Two weights that add up to 65535 keep this sum within 65535 * 65535, which just
                // fits 32 bits.
                const uint32_t shaded = std::min<uint32_t>(65535, (d * (65535 - s) + s * k[c]) / 65535);
                // Widens the mask level so that 255 becomes 65535. Even with a B entry of 65536
                // the sum below fits in 32 bits, and the minimum brings the result back into
                // range.
                const uint32_t m16 = m * 257;
                p[c] = static_cast<T>(std::min<uint32_t>(65535, (d * (65535 - m16) + B[shaded] * m16) / 65535));
            }
        }
    }
}

// Rows Y0 .. Y1 - 1 of the work area, whole working rows `stride` bytes apart.
struct RowCopies {
    KernelBuffer<uint8_t> block;
    size_t stride = 0;
    // i counts from the top of the work area, so a caller with a bitmap row must subtract
    // area.top.
    uint8_t *Row(int32_t i) const { return block.get() + static_cast<size_t>(i) * stride; }
    // Replaces any earlier block with a zeroed one. Returns false when the byte count would
    // overflow size_t or the allocation fails.
    bool Alloc(size_t rowBytes, int32_t rows) {
        stride = rowBytes;
        if (rows > 0 && rowBytes > SIZE_MAX / static_cast<size_t>(rows))
            return false;
        block = AllocKernelArray<uint8_t>(rowBytes * static_cast<size_t>(std::max(rows, 0)));
        if (block)
            std::memset(block.get(), 0, std::max<size_t>(rowBytes * static_cast<size_t>(std::max(rows, 0)), 1));
        return static_cast<bool>(block);
    }
};

// Reads the work area into source, prepares destination with the background, paints all squares
// there and writes it back at the end. Colours come from source, which stays unchanged, so a
// square never picks up the paint of an earlier one.
int32_t CubismImpl(BitmapDescriptor *bitmap, int32_t spacing, int32_t squareSize, int32_t brightness, int32_t angle,
                   ColorValue color, uint32_t background, uint32_t shape, uint32_t angleMode) {
    RECT area{};
    GetBitmapRegionBounds(bitmap, nullptr, &area);
    const int32_t rows = area.bottom - area.top;
    RowAccessPtr context;
    int32_t result = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE, &context);
    if (result != RES_SUCCESS)
        return result;
    // Positions 1 to 7 and 10 cover the preparation, the squares take the next 87 and writing the
    // last 3, so the shares add up to 100. The steps must be in rising order.
    ScopedProgress progress;
    if ((result = InitProgressFull(progress.get(), bitmap)) != RES_SUCCESS)
        return result;

    const uint32_t bits = GetRowWorkBitsPerChannel(context.get());
    const uint32_t channels = GetRowWorkChannels(context.get());
    ScaledProductTable products;
    if (bits == 8) {
        if (!products.Build())
            return RES_NO_MEMORY;
        if ((result = StepProgress(progress.get(), 1)) != RES_SUCCESS)
            return result;
    }
    if ((result = StepProgress(progress.get(), 2)) != RES_SUCCESS)
        return result;

    // One mask serves all squares; its buffers are sized for the whole area, which no square's
    // rectangle exceeds.
    CubismMask mask;
    if ((result = mask.Init(area, bitmap->width, bitmap->height, bits)) != RES_SUCCESS)
        return result;
    KernelBuffer<CubismSquare> squares;
    uint32_t count = 0;
    result = MakeCubismSquares(&squares, &count, area, spacing, squareSize, angle, angleMode == CUBISM_ANGLE_RANDOM,
                               shape == CUBISM_SHAPE_RECTANGLE);
    if (result != RES_SUCCESS)
        return result;
    if ((result = StepProgress(progress.get(), 3)) != RES_SUCCESS)
        return result;

    // B: the level plus brightness thousandths of the range, kept in range; levels above
    // 255 one higher still (only the 16-bit table has them).
    const int32_t levelsCount = bits == 16 ? 65536 : 256;
    KernelBuffer<uint32_t> table = AllocKernelArray<uint32_t>(static_cast<size_t>(levelsCount));
    if (!table)
        return RES_NO_MEMORY;
    // Rounded thousandths of the highest level: for 8 bits, brightness 100 gives 26000 / 1000 = 26
    // and -100 gives -25000 / 1000 = -25.
    const int32_t offset = ((levelsCount - 1) * brightness + 500) / 1000;
    for (int32_t i = 0; i < levelsCount; ++i) {
        const int32_t v = std::clamp(offset + i, 0, levelsCount - 1);
        table.get()[i] = static_cast<uint32_t>(v > 255 ? v + 1 : v);
    }
    if ((result = StepProgress(progress.get(), 4)) != RES_SUCCESS)
        return result;

    const size_t rowBytes = static_cast<size_t>(GetRowWorkBytes(context.get())) + 4 * channels;
    RowCopies source, destination;
    if (!source.Alloc(rowBytes, rows))
        return RES_NO_MEMORY;
    if ((result = StepProgress(progress.get(), 5)) != RES_SUCCESS)
        return result;
    if (!destination.Alloc(rowBytes, rows))
        return RES_NO_MEMORY;
    if ((result = StepProgress(progress.get(), 6)) != RES_SUCCESS)
        return result;
    // All rows are read before the first is written, so the source is complete when squares are
    // coloured.
    for (int32_t i = 0; i < rows; ++i)
        if ((result = ReadRow(context.get(), source.Row(i), area.top + i, nullptr, nullptr)) != RES_SUCCESS)
            return result;
    if ((result = StepProgress(progress.get(), 7)) != RES_SUCCESS)
        return result;
    const size_t pixelBytes = static_cast<size_t>(channels) * (bits / 8);
    if (background == CUBISM_BACKGROUND_IMAGE) {
        // One copy suffices because both blocks have the same stride. The entry point has ruled
        // out an empty area.
        std::memcpy(destination.Row(0), source.Row(0), rowBytes * static_cast<size_t>(rows));
    } else {
        // Room for four 16-bit channels. The colour is converted once and then repeated over the
        // area's columns.
        uint8_t pixel[8] = {};
        SetWorkPixelColor(pixel, color, bits, channels);
        for (int32_t i = 0; i < rows; ++i) {
            uint8_t *p = destination.Row(i) + static_cast<size_t>(area.left) * pixelBytes;
            for (int32_t x = area.left; x < area.right; ++x, p += pixelBytes)
                std::memcpy(p, pixel, pixelBytes);
        }
    }
    if ((result = StepProgress(progress.get(), 10)) != RES_SUCCESS)
        return result;

    const CubismPaint paint{&products, table.get(), channels};
    int32_t position = 10;
    uint32_t last = 0;
    // The array is already in random order, so painting it from front to back is the random order,
    // with later squares over earlier ones.
    for (uint32_t i = 0; i < count; ++i) {
        const CubismSquare &q = squares.get()[i];
        RECT rect{};
        // Sets up the mask and the rectangle it covers, and must come before mask.Row for this
        // square.
        if ((result = mask.Begin(q.corner, &rect)) != RES_SUCCESS)
            return result;
        if (rect.right > rect.left && rect.bottom > rect.top) {
            // The square's colour: the image's pixel at its centre.
            uint32_t k[3] = {};
            // The centre was clamped into the area, so this stays inside source. Rows are relative
            // to the area but columns are those of the bitmap.
            const uint8_t *centre = source.Row(q.centerY - area.top) + static_cast<size_t>(q.centerX) * pixelBytes;
            for (uint32_t c = 0; c < channels; ++c)
                k[c] = bits == 16 ? reinterpret_cast<const uint16_t *>(centre)[c] : centre[c];
            // Rows go up one at a time from rect.top because the mask carries its counts over from
            // row to row.
            for (int32_t y = rect.top; y < rect.bottom; ++y) {
                const uint8_t *levels = mask.Row(y);
                uint8_t *row = destination.Row(y - area.top);
                if (bits == 16)
                    PaintCubismRow(reinterpret_cast<uint16_t *>(row), levels, rect.left, rect.right, y, q, k, paint);
                else
                    PaintCubismRow(row, levels, rect.left, rect.right, y, q, k, paint);
            }
        }
        // Also reached when the rectangle is empty, since Begin may have created a polygon even
        // then.
        mask.End();
        if ((result = StepCubismShare(progress.get(), &position, &last, i, count, 87)) != RES_SUCCESS)
            return result;
    }

    // Only the caller's region is written; the row progress of the context stays silent.
    position = 97;
    // StepCubismShare keeps its last share here, so it must start again at 0 for the second loop.
    last = 0;
    for (int32_t j = 0; j < rows; ++j) {
        if ((result = WriteRowNoProgress(context.get(), destination.Row(j), area.top + j, nullptr, 0)) !=
            RES_SUCCESS)
            return result;
        if ((result = StepCubismShare(progress.get(), &position, &last, static_cast<uint32_t>(j),
                                      static_cast<uint64_t>(rows), 3)) != RES_SUCCESS)
            return result;
    }
    context.reset();
    MarkBitmapModified(bitmap);
    return RES_SUCCESS;
}

} // namespace

// Builds one record per grid cell, in painting order. The outputs are emptied first and filled at
// the end, so a failure leaves no squares and a count of 0. spacing must be positive and the area
// must not be empty.
int32_t MakeCubismSquares(KernelBuffer<CubismSquare> *squares, uint32_t *count, const RECT &area, int32_t spacing,
                          int32_t squareSize, int32_t angle, bool randomAngle, bool rectangles) {
    *count = 0;
    squares->reset();
    const uint64_t step = static_cast<uint32_t>(spacing);
    const uint64_t width = static_cast<uint32_t>(area.right - area.left);
    const uint64_t height = static_cast<uint32_t>(area.bottom - area.top);
    // Cells needed to cover the side, rounded up, plus one more: width 100 with spacing 40 gives 3
    // + 1 = 4 columns. The extra cell's centre is clamped back to the edge.
    const uint64_t columns = (width + step - 1) / step + 1, gridRows = (height + step - 1) / step + 1;
    const uint64_t total = columns * gridRows;
    // The cell numbers and the count are 32 bits wide, so a larger grid is refused.
    if (total > UINT32_MAX)
        return RES_NO_MEMORY;
    const uint32_t n = static_cast<uint32_t>(total);
    KernelBuffer<CubismSquare> records = AllocKernelArray<CubismSquare>(n);
    if (!records)
        return RES_NO_MEMORY;
    CubismSquare *r = records.get();
    for (uint32_t i = 0; i < n; ++i) {
        r[i] = CubismSquare{};
        r[i].order = static_cast<int32_t>(i);
    }
    // Random swaps of the cell numbers alone. Every cell stays present exactly once, however the
    // draws fall, and a swap with itself does no harm.
    for (uint64_t swaps = 4 * total; swaps > 0; --swaps) {
        const uint32_t a = static_cast<uint32_t>(RuntimeRand()) % n;
        const uint32_t b = static_cast<uint32_t>(RuntimeRand()) % n;
        std::swap(r[a].order, r[b].order);
    }

    const double fixed = angle * kPi * kPer100thDegree;
    // The last column and row are inclusive, so clamped centres and corners are real pixels.
    const int32_t x0 = area.left, x1 = area.right - 1, y0 = area.top, y1 = area.bottom - 1;
    for (uint32_t i = 0; i < n; ++i) {
        CubismSquare &q = r[i];
        // The shuffled number decides the place in the grid, while i decides when the square is
        // painted.
        const uint32_t cell = static_cast<uint32_t>(q.order);
        const uint32_t column = static_cast<uint32_t>(cell % columns), row = static_cast<uint32_t>(cell / columns);
        // The first draw jitters x in both angle modes, so both give the same centres.
        const int32_t r1 = Draw1000();
        q.angle = randomAngle ? 2.0 * kPi * r1 * kOver999 : fixed;
        q.centerX = JitteredCentre(x0, x1, spacing, column, r1);
        // The draws come in a fixed order: x, y, width and, for rectangles, height. Rectangles use
        // one more per square, so the two shapes give different layouts after the first square.
        const int32_t r2 = Draw1000();
        q.centerY = JitteredCentre(y0, y1, spacing, row, r2);
        q.width = JitteredSide(squareSize, Draw1000());
        q.height = rectangles ? JitteredSide(squareSize, Draw1000()) : q.width;
        q.halfWidth = q.width >> 1;
        q.halfHeight = q.height >> 1;

        // u points along the width and v at right angles to it along the height, both of length 1.
        const double ux = std::cos(q.angle), uy = std::sin(q.angle), vx = -std::sin(q.angle), vy = std::cos(q.angle);
        const double cx = q.centerX, cy = q.centerY, hw = q.halfWidth, hh = q.halfHeight;
        // The corners go round the outline: 0 to 1 is a width edge and 1 to 2 a height edge. The
        // shading depends on this order, as it runs from corner 0 to corner 1.
        const double px[4] = {cx - hw * ux - hh * vx, cx + hw * ux - hh * vx, cx + hw * ux + hh * vx,
                              cx - hw * ux + hh * vx};
        const double py[4] = {cy - hw * uy - hh * vy, cy + hw * uy - hh * vy, cy + hw * uy + hh * vy,
                              cy - hw * uy + hh * vy};
        for (int k = 0; k < 4; ++k) {
            q.corner[k].x = ClampTruncate(px[k], x0, x1);
            q.corner[k].y = ClampTruncate(py[k], y0, y1);
        }
        // Measured between the clamped corners, so the shade spans the edge as it is drawn, not
        // the part cut off by the area.
        const double dx = static_cast<double>(q.corner[1].x) - q.corner[0].x;
        const double dy = static_cast<double>(q.corner[1].y) - q.corner[0].y;
        const double length = std::sqrt(dx * dx + dy * dy);
        // When both corners fall on one pixel the fields keep their initial values and no division
        // by zero takes place.
        if (length != 0) {
            q.inverseLength = 1.0 / length;
            q.unitX = dx / length;
            q.unitY = dy / length;
        }
    }
    *squares = std::move(records);
    *count = n;
    return RES_SUCCESS;
}

int32_t CubismMask::Init(const RECT &area, int32_t bitmapWidth, int32_t bitmapHeight, uint32_t bitsPerChannel) {
    area_ = area;
    width_ = bitmapWidth;
    height_ = bitmapHeight;
    // Turns a count of covered pixels out of nine into a mask level of 0 .. 255. Five gives 5 *
    // 255 / 9 = 141 for 8-bit images and 36408 >> 8 = 142 for 16-bit ones.
    for (uint32_t n = 0; n <= 9; ++n)
        level_[n] = static_cast<uint8_t>(bitsPerChannel == 16 ? (n * 65535 / 9) >> 8 : n * 255 / 9);
    // Three rows of counts, the coverage row (one column more each side) and the levels.
    const size_t w = static_cast<size_t>(std::max(area.right - area.left, 0)) + 2;
    // Three rows of w, one of w + 2 and one of w share this block, so a change to one part's size
    // must be made in the offsets below as well.
    block_ = AllocKernelArray<uint8_t>(5 * w + 2);
    if (!block_)
        return RES_NO_MEMORY;
    uint8_t *p = block_.get();
    for (uint8_t *&row : count_) {
        row = p;
        p += w;
    }
    coverage_ = p;
    levels_ = p + w + 2;
    return RES_SUCCESS;
}

// Prepares one square; Init must have succeeded before. Any polygon still held is released first,
// so calling it again leaks nothing.
int32_t CubismMask::Begin(const POINT corner[4], RECT *rect) {
    End();
    rect_ = *rect = RECT{};
    polygon_ = CreatePolygonRgn(corner, 4, ALTERNATE);
    if (!polygon_)
        return RES_NO_MEMORY;
    RegionObjectBounds(polygon_, &box_);
    // Flat or single-point squares have no pixels. This is success with an empty rectangle, and
    // Row must not be called for it.
    if (box_.right <= box_.left || box_.bottom <= box_.top)
        return RES_SUCCESS;
    // One pixel wider on each side than the polygon, because the 3 x 3 mean spreads its edge that
    // far, then cut to the work area.
    rect_ = RECT{std::max(box_.left - 1, area_.left), std::max(box_.top - 1, area_.top),
                 std::min(box_.right + 1, area_.right), std::min(box_.bottom + 1, area_.bottom)};
    *rect = rect_;
    // Row supplies just the row below, so the row above the first and the first itself are counted
    // here. Adding 2 selects the slot of rect_.top - 1 without a negative remainder at the top of
    // the bitmap.
    CountRow(rect_.top - 1, count_[(rect_.top + 2) % 3]);
    CountRow(rect_.top, count_[rect_.top % 3]);
    return RES_SUCCESS;
}

// Writes for each column of the rectangle how many of it and its two neighbours the polygon covers
// in this row, 0 to 3.
void CubismMask::CountRow(int32_t row, uint8_t *out) {
    const int32_t w = rect_.right - rect_.left;
    // Rows beyond the bitmap repeat the nearest edge row, so a square touching the border does not
    // fade there.
    row = std::clamp(row, 0, height_ - 1);
    if (row < box_.top || row >= box_.bottom) {
        std::memset(out, 0, static_cast<size_t>(w));
        return;
    }
    // coverage[i] is column rect.left - 1 + i, clamped into the bitmap.
    const int32_t base = rect_.left - 1;
    std::memset(coverage_, 0, static_cast<size_t>(w) + 2);
    const int32_t *spans = nullptr;
    uint32_t values = 0;
    RegionObjectRowSpans(polygon_, row, &spans, &values);
    // The values come in pairs, a start column and the column after the end.
    for (uint32_t v = 0; v + 1 < values; v += 2) {
        const int32_t a = spans[v], b = spans[v + 1];
        // Cut to the rectangle plus one column each side, which is exactly what the coverage row
        // holds.
        const int32_t from = std::max(a, base), to = std::min(b, rect_.right + 1);
        if (from < to)
            std::memset(coverage_ + (from - base), 1, static_cast<size_t>(to - from));
        if (base < 0 && a <= 0 && b > 0)
            coverage_[0] = 1;  // column -1 repeats column 0
        if (rect_.right == width_ && a < width_ && b >= width_)
            coverage_[w + 1] = 1;  // the column after the last repeats it
    }
    for (int32_t i = 0; i < w; ++i)
        out[i] = static_cast<uint8_t>(coverage_[i] + coverage_[i + 1] + coverage_[i + 2]);
}

// Must be called for y rising by one from rect.top. The result lives in a shared buffer and lasts
// until the next call.
const uint8_t *CubismMask::Row(int32_t y) {
    // Overwrites the slot of row y - 2, which is no longer needed. For y = 6 the rows 5, 6 and 7
    // lie in slots 2, 0 and 1.
    CountRow(y + 1, count_[(y + 1) % 3]);
    const uint8_t *above = count_[(y + 2) % 3], *middle = count_[y % 3], *below = count_[(y + 1) % 3];
    const int32_t w = rect_.right - rect_.left;
    // Three counts of up to 3 give 0 to 9, the exact range of the level table.
    for (int32_t i = 0; i < w; ++i)
        levels_[i] = level_[above[i] + middle[i] + below[i]];
    return levels_;
}

// May be called repeatedly or without a polygon, as the handle is cleared after it is deleted.
void CubismMask::End() {
    if (polygon_)
        DeleteObject(polygon_);
    polygon_ = nullptr;
}

// Advances progress by one position whenever the whole-number share done has changed. With share
// 87 and many items this makes 87 steps; with count = 5 the shares are 21, 43, 65 and 87, so only
// four steps are made.
int32_t StepCubismShare(ProgressRange *progress, int32_t *position, uint32_t *last, uint64_t index, uint64_t count,
                        uint32_t share) {
    // A single item would divide by zero below, and the first item has no share yet.
    if (count < 2 || index == 0)
        return RES_SUCCESS;
    const uint32_t q = static_cast<uint32_t>(share * index / (count - 1));
    if (q == *last)
        return RES_SUCCESS;
    *last = q;
    ++*position;
    return StepProgress(progress, *position);
}

PX_EXPORT int32_t PXAPI PX_CubismBitmap(BitmapDescriptor *bitmap, int32_t spacing, int32_t squareSize,
                                        int32_t brightness, int32_t angle, ColorValue color, uint32_t flags) {
    const int32_t entry = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED | ENTRY_NEEDS_PIXELS);
    if (entry != RES_SUCCESS)
        return entry;
    if (spacing == 0 || brightness < -1000 || brightness > 1000)
        return RES_INVALID_PARAMETER;
    const uint32_t background = flags & kBackgroundField;
    if (background != CUBISM_BACKGROUND_IMAGE && background != CUBISM_BACKGROUND_COLOR)
        return RES_INVALID_PARAMETER;
    // Squares of no size leave just the background: the image as it is, or the fill colour. Shape,
    // angle and the upper limit on spacing are not examined in this case.
    if (squareSize == 0) {
        if (background == CUBISM_BACKGROUND_IMAGE) {
            ReportProgressDone(bitmap);
            return RES_SUCCESS;
        }
        return FillBitmap(bitmap, color);
    }
    const uint32_t shape = flags & kShapeField, angleMode = flags & kAngleField;
    if (shape != CUBISM_SHAPE_SQUARE && shape != CUBISM_SHAPE_RECTANGLE)
        return RES_INVALID_PARAMETER;
    // The angle is in hundredths of a degree, up to a full turn either way, and is checked just
    // when it is used.
    if ((angleMode != CUBISM_ANGLE_RANDOM && angleMode != CUBISM_ANGLE_FIXED) ||
        (angleMode == CUBISM_ANGLE_FIXED && (angle < -36000 || angle > 36000)))
        return RES_INVALID_PARAMETER;
    RECT area{};
    GetBitmapRegionBounds(bitmap, nullptr, &area);
    const int32_t width = area.right - area.left, height = area.bottom - area.top;
    if (width <= 0 || height <= 0)
        return RES_EMPTY_RANGE;
    // A negative step would pass the size test and leave a grid of one cell.
    if (spacing < 0 || spacing >= width || spacing >= height)
        return RES_INVALID_PARAMETER;
    // CubismImpl can then treat row and column numbers as running from the top left corner.
    return WorkInOrientation(bitmap, BITMAP_ORIENTATION_TOP_LEFT, [&](BitmapDescriptor *upright) {
        return CubismImpl(upright, spacing, squareSize, brightness, angle, color, background, shape, angleMode);
    });
}
