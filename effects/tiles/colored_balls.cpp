// Coloured balls: shaded, anti-aliased discs scattered at random over the area, coloured
// from a table and the image under their centres, lit from one direction, drawn over the
// image or a painted background. The area is held as read and as output, so every ball's
// colour comes from the image as it was.
#include "effects/scaled_product.h"
#include "frame/scoped.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Builds one lit disc template per radius, then stamps those templates at random places. The
// exported entry checks its arguments and packs them into a BallRequest. ColoredBallsImpl then
// sizes and fills the templates, reads the area into BallWork, optionally paints a background,
// draws the balls and writes the rows back. Templates must exist before the first draw, and the
// output buffer must be filled from the copy before background or balls go in. PaintBallBackground
// and DrawBall work on the samples in memory, so the bitmap receives nothing until the final loop.
// Progress steps run between stages, and a result other than success ends the call there.
constexpr double kPi = 3.1415926535;
// This is 1 / 18000, so an angle of 9000 times pi times this factor gives pi / 2, a quarter turn.
constexpr double kPer100thDegree = 5.555555555555556e-05;  // with pi: hundredths of a degree to radians

constexpr uint32_t kColourField = 0xF000, kBackgroundField = 0x0F00, kDepthField = 0x00F0, kStyleField = 0x000F;

// Templates are (2r + 1)^2 cells; larger balls would overflow the cell counts.
constexpr int64_t kLargestRadius = 23169;

// One radius: disc mask M (0..255), height H (0..254) and shading S (0..top) over
// (2r + 1) x (2r + 1) cells, centre at (r, r).
struct BallTemplate {
    // Radius 0 is a legal entry when the variation is 100 per cent. Its three pointers stay null,
    // so it must never be drawn.
    int32_t radius = 0;
    // The three planes point into BallWork::cells, one after another, and are not owned here. They
    // are valid only while that block lives.
    uint16_t *mask = nullptr;
    uint16_t *height = nullptr;
    uint16_t *shade = nullptr;
};

// The disc is filled with a hard edge first, then softened. For r = 3 and i = 1 the circle is at h
// = 2.83. Cell (1, 3) lies outside and gets 0.83 x 255 = 211, while cell (1, 2) lies inside and is
// already full.
void DrawAntialiasedDiscMask(uint16_t *m, int32_t r, uint32_t level) {
    const int32_t side = 2 * r + 1;
    auto cell = [&](int32_t x, int32_t y) -> uint16_t & {
        return m[static_cast<size_t>(y + r) * side + static_cast<size_t>(x + r)];
    };
    const int64_t rr = static_cast<int64_t>(r) * r;
    for (int32_t y = -r; y <= r; ++y)
        for (int32_t x = -r; x <= r; ++x)
            cell(x, y) = static_cast<int64_t>(x) * x + static_cast<int64_t>(y) * y <= rr ? static_cast<uint16_t>(level) : 0;
    // Coverage of the cells just outside the edge, an octant at a time.
    auto add = [&](int32_t a, int32_t b, double amount) {
        if (a < -r || a > r || b < -r || b > r) return;
        uint16_t &v = cell(a, b);
        // Contributions add to what the cell holds and saturate at 255, so inner edge cells filled
        // by the first pass stay at full level and a cell reached twice by symmetry cannot wrap.
        v = static_cast<uint16_t>(std::min(255.0, v + 255.0 * amount));
    };
    // Mirrors one octant point to all eight. Points on an axis or a diagonal are visited twice,
    // which the saturation in add absorbs.
    auto eight = [&](int32_t i, int32_t j, double amount) {
        for (int32_t si : {-1, 1})
            for (int32_t sj : {-1, 1}) {
                add(si * i, sj * j, amount);
                add(sj * j, si * i, amount);
            }
    };
    // Walks i up to the diagonal, where i reaches h and the mirrored octants take over. The step
    // that crosses the diagonal is still drawn, then the loop ends. At i = r the root is 0, so i
    // never passes r and the radicand never goes negative.
    for (int32_t i = 1;; ++i) {
        const double h = std::sqrt(static_cast<double>(rr - static_cast<int64_t>(i) * i));
        const bool inside = i < h;
        if (!inside && static_cast<double>(i) == h) break;
        const int32_t j = static_cast<int32_t>(h);
        const int32_t k = std::min(r, j + 1);
        // The distance from the circle to each neighbouring cell becomes the other cell's
        // coverage: j gets k - h and k gets h - j, which sum to 1.
        eight(i, j, k - h);
        eight(i, k, h - j);
        if (!inside) break;
    }
}

void BuildHeights(BallTemplate &t) {
    const int32_t r = t.radius, side = 2 * r + 1;
    const int64_t rr = static_cast<int64_t>(r) * r;
    for (int32_t y = -r; y <= r; ++y)
        for (int32_t x = -r; x <= r; ++x) {
            const size_t i = static_cast<size_t>(y + r) * side + static_cast<size_t>(x + r);
            const int64_t q = rr - static_cast<int64_t>(x) * x - static_cast<int64_t>(y) * y;
            // The sphere's height is scaled so the centre is exactly 254: r x 254 / r. With r = 2,
            // cell (1, 0) gives sqrt(3) x 127, truncated to 219. Rim cells beyond the true radius
            // have q below 0 and get height 0. The value 255 is left free for DrawBall to mark a
            // centre.
            t.height[i] = t.mask[i] != 0 && q > 0 ? static_cast<uint16_t>(std::sqrt(static_cast<double>(q)) * 254 / r) : 0;
        }
}

// Diffuse shading of a sphere by a point light. The surface normal at a cell is (x, y, z) / r, and
// the cosine between it and the direction to the light, scaled to top, is the weight of the light
// colour. Negative cosines face away and stay 0.
void ShadeBallTemplate(BallTemplate &t, uint32_t top, int32_t angle) {
    const int32_t r = t.radius, side = 2 * r + 1;
    const int64_t rr = static_cast<int64_t>(r) * r;
    // The light stands 1.5 radii from the centre, with the half truncated, raised 45 degrees.
    // Because it is that close, the direction to it is worked out per cell instead of once per
    // ball.
    const double distance = r + r / 2;
    const double elevation = kPi / 4, azimuth = angle * kPi * kPer100thDegree;
    const double lx = std::cos(azimuth) * std::sin(elevation) * distance;
    // Rows grow with y, so angle 9000 puts the light towards the higher row numbers.
    const double ly = std::sin(azimuth) * std::sin(elevation) * distance;
    const double lz = std::cos(elevation) * distance;
    for (int32_t y = -r; y <= r; ++y)
        for (int32_t x = -r; x <= r; ++x) {
            const size_t i = static_cast<size_t>(y + r) * side + static_cast<size_t>(x + r);
            const int64_t q = rr - static_cast<int64_t>(x) * x - static_cast<int64_t>(y) * y;
            t.shade[i] = 0;
            if (t.mask[i] == 0 || q <= 0) continue;
            const double z = std::sqrt(static_cast<double>(q));
            const double vx = lx - x, vy = ly - y, vz = lz - z;
            const double length = std::sqrt(vx * vx + vy * vy + vz * vz);
            // Keeps the division below from dividing by zero if the surface point and the light
            // coincide.
            if (length == 0) continue;
            const double dot = (vx * x + vy * y + vz * z) / (length * r);
            if (dot > 0) t.shade[i] = static_cast<uint16_t>(std::min(dot, 1.0) * top);
        }
}

// The work of one call: templates, the area as read and as output, the depth map.
struct BallWork {
    KernelBuffer<BallTemplate> templates;
    KernelBuffer<uint16_t> cells;
    KernelBuffer<uint8_t> copy, out, depth;
    // Rows in copy and out span the whole bitmap width, so users add area.left to reach the area,
    // while row numbers count from area.top. The depth map differs: it is width x height of the
    // area alone, with no left offset.
    size_t rowBytes = 0;
    uint8_t *CopyRow(int32_t j) const { return copy.get() + static_cast<size_t>(j) * rowBytes; }
    uint8_t *OutRow(int32_t j) const { return out.get() + static_cast<size_t>(j) * rowBytes; }
};

struct BallColours {
    uint32_t light[3];
    uint32_t first[3];
    uint32_t second[3];
};

struct BallPaint {
    // Built only when samples are 8 bits wide. The 16-bit paths must not read it.
    const ScaledProductTable *products;  // 8-bit samples
    const BallColours *colours;
    uint32_t top;
    bool blend;
    bool depth;
};

// Blends a over b by weight w of top: a x w / top + b x (top - w) / top.
template <typename T>
inline uint32_t Mix(uint32_t a, uint32_t b, uint32_t w, const BallPaint &p) {
    // The weight w must not exceed top, or the complementary weight wraps. The 8-bit branch caps
    // the sum of two separately scaled products. The 16-bit branch divides once, after adding: a =
    // 65535, b = 0, w = 32768 gives 32768.
    if constexpr (sizeof(T) == 1) {
        const ScaledProductTable &M = *p.products;
        return std::min<uint32_t>(255, M(a, w) + M(b, 255 - w));
    } else {
        return static_cast<uint32_t>(
            std::min<uint64_t>(65535, (uint64_t{a} * w + uint64_t{b} * (65535 - w)) / 65535));
    }
}

template <typename T>
void PaintBallBackground(BallWork &work, const RECT &area, uint32_t channels, uint32_t style, double frequency,
                         const BallPaint &p) {
    const int32_t width = area.right - area.left, height = area.bottom - area.top;
    const double w = width, h = height;
    const double diagonal = std::sqrt(w * w + h * h);
    // At least sqrt(2), because the diagonal squared is no less than twice the shorter side
    // squared. This keeps the corners of the elliptical ramp at or inside e = 1: a 40 x 30 area
    // gives k = 1.67 and corners at e = 0.85.
    const double k = diagonal / std::min(w, h);
    const uint32_t top = p.top;
    // Maps the cosine's -1..1 onto 0..top: t = 0 gives top, t = pi gives 0.
    auto level = [&](double t) {
        const double scale = sizeof(T) == 1 ? 127.5 : 32767.5;
        return static_cast<uint32_t>((std::cos(t) + 1) * scale);
    };
    // Returns the weight of the first colour; the second takes the rest. With frequency 1 the
    // horizontal ramp falls from the first colour at the left towards the second at the right, and
    // with frequency 2 it goes there and back.
    auto ramp = [&](int32_t col, int32_t row) -> uint32_t {
        switch (style) {
        case BALLS_BACKGROUND_SOLID: return top;
        case BALLS_BACKGROUND_HORIZONTAL: return level(col * kPi * frequency / w);
        case BALLS_BACKGROUND_VERTICAL: return level(row * kPi * frequency / h);
        default: break;
        }
        const double c = col - width / 2, d = row - height / 2;
        const double e = style == BALLS_BACKGROUND_CIRCULAR
                             ? std::sqrt(c * c + d * d) / (0.5 * diagonal)
                             : std::sqrt(c * c / (w * w * k * k * 0.25) + d * d / (h * h * k * k * 0.25));
        // From e = 1 outwards the second colour is used flat, whatever the frequency.
        return e >= 1 ? 0 : level(e * kPi * frequency);
    };
    const BallColours &colours = *p.colours;
    for (int32_t j = 0; j < height; ++j) {
        T *row = reinterpret_cast<T *>(work.OutRow(j)) + static_cast<size_t>(area.left) * channels;
        for (int32_t col = 0; col < width; ++col, row += channels) {
            const uint32_t u = ramp(col, j);
            for (uint32_t ch = 0; ch < channels; ++ch)
                row[ch] = static_cast<T>(Mix<T>(colours.first[ch], colours.second[ch], u, p));
        }
    }
}

// One ball of template t centred at area column x, area row y.
template <typename T>
void DrawBall(BallWork &work, const RECT &area, uint32_t channels, const BallTemplate &t, int32_t x, int32_t y,
              const uint32_t *entry, uint32_t v, const BallPaint &p) {
    const int32_t width = area.right - area.left, height = area.bottom - area.top;
    const uint32_t top = p.top;
    // Reads from the copy, not from out, so neither the painted background nor earlier balls
    // affect this colour.
    const T *centre = reinterpret_cast<const T *>(work.CopyRow(y)) + static_cast<size_t>(area.left + x) * channels;
    uint32_t colour[3] = {};
    for (uint32_t ch = 0; ch < channels; ++ch) {
        const uint64_t c = centre[ch], e = entry[ch];
        // With c = 200, e = 100, v = 51 on 8-bit samples, blending gives (200 x 204 + 100 x 51) /
        // 255 = 180, and modulating gives (51 + 100) x 200 / 255 = 118. Modulation can exceed top
        // when v + e does, hence its cap. Blending cannot as long as v is at most top, which the
        // caller ensures.
        colour[ch] = static_cast<uint32_t>(
            p.blend ? (c * (top - v) + e * v) / top : std::min<uint64_t>(top, (v + e) * c / top));
    }
    const int32_t r = t.radius, side = 2 * r + 1;
    // Clips the template to the area. The centre is always inside it, so both ranges hold at least
    // one cell.
    const int32_t y0 = std::max(0, y - r), y1 = std::min(height - 1, y + r);
    const int32_t x0 = std::max(0, x - r), x1 = std::min(width - 1, x + r);
    const uint32_t *light = p.colours->light;
    for (int32_t row = y0; row <= y1; ++row) {
        // Template index for column 0 of this row. When x > r the term r - x is negative and wraps
        // as size_t; adding col, which is at least x - r, wraps it back to the right cell.
        const size_t base = static_cast<size_t>(row - y + r) * side + static_cast<size_t>(r - x);
        T *out = reinterpret_cast<T *>(work.OutRow(row)) + static_cast<size_t>(area.left) * channels;
        uint8_t *depth = work.depth.get() + static_cast<size_t>(row) * width;
        for (int32_t col = x0; col <= x1; ++col) {
            const size_t i = base + static_cast<size_t>(col);
            const uint32_t m = t.mask[i];
            if (m == 0) continue;
            T *pixel = out + static_cast<size_t>(col) * channels;
            bool paint = true;
            if (p.depth) {
                // A cell loses only to a strictly greater height, so the later ball wins ties. A
                // drawn centre is stored as 255, above the template maximum of 254, so no later
                // ball can paint over it while depth is on.
                if (t.height[i] < depth[col]) paint = false;
                else depth[col] = row == y && col == x ? 255 : static_cast<uint8_t>(t.height[i]);
            }
            if (paint) {
                for (uint32_t ch = 0; ch < channels; ++ch) {
                    if constexpr (sizeof(T) == 1) {
                        const ScaledProductTable &M = *p.products;
                        pixel[ch] = static_cast<T>(std::min<uint32_t>(255, M(pixel[ch], 255 - m) + M(colour[ch], m)));
                    } else {
                        // The mask stays on 0..255 even for 16-bit samples, hence the division by
                        // 255. The sum is at most 65535 x 255, which fits 32 bits.
                        pixel[ch] = static_cast<T>(
                            std::min<uint32_t>(65535, (uint32_t{pixel[ch]} * (255 - m) + m * colour[ch]) / 255));
                    }
                }
            }
            // Shading sits outside the paint test, so it also reaches cells whose disc colour was
            // held back by the depth map. Rim cells carry shade 0.
            const uint32_t s = t.shade[i];
            for (uint32_t ch = 0; ch < channels; ++ch) pixel[ch] = static_cast<T>(Mix<T>(light[ch], pixel[ch], s, p));
        }
    }
}

struct BallRequest {
    int32_t count;
    int32_t radius;
    uint32_t radiusVariation;
    int32_t lightAngle;
    ColorValue light, first, second;
    const ColorValue *table;
    uint32_t entries;
    uint32_t level;  // on the working scale
    uint32_t levelVariation;
    int32_t frequency;
    uint32_t flags;
};

// A colour as the working channels take it: blue, green, red, or its grey level; x 257 on
// 16-bit samples.
void WorkColour(ColorValue c, uint32_t channels, uint32_t bits, uint32_t *out) {
    const uint32_t red = c & 0xFF, green = (c >> 8) & 0xFF, blue = (c >> 16) & 0xFF;
    const uint32_t scale = bits == 16 ? 257 : 1;
    if (channels == 1) {
        out[0] = (2 * red + 5 * green + blue + 4) / 8 * scale;
    } else {
        out[0] = blue * scale;
        out[1] = green * scale;
        out[2] = red * scale;
    }
}

// Maps index 0..count - 1 onto start..end with both ends reached: 10 to 15 over 101 rows is 12 at
// index 50. A single row goes straight to end, which also avoids dividing by zero. The arithmetic
// is unsigned, so end must not be below start.
int32_t StepShare(ProgressRange *progress, int32_t start, int32_t end, uint64_t index, uint64_t count) {
    const int64_t position = count <= 1 ? end : start + static_cast<int64_t>((end - start) * index / (count - 1));
    return StepProgress(progress, static_cast<int32_t>(position));
}

int32_t ColoredBallsImpl(BitmapDescriptor *bitmap, const BallRequest &q) {
    ScopedProgress progress;
    int32_t result = InitProgressFull(progress.get(), bitmap);
    if (result != RES_SUCCESS) return result;
    RowAccessPtr context;
    if ((result = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE, &context)) != RES_SUCCESS) return result;
    const uint32_t channels = GetRowWorkChannels(context.get());
    const uint32_t bits = GetRowWorkBitsPerChannel(context.get());
    const uint32_t top = bits == 16 ? 65535 : 255;

    // Radii r0 - spread .. r0 + spread; their templates in one block.
    const int64_t spread = static_cast<int64_t>(q.radius) * q.radiusVariation / 100;
    const int64_t smallest = q.radius - spread;
    const int32_t radii = static_cast<int32_t>(2 * spread + 1);
    BallWork work;
    work.templates = AllocKernelArray<BallTemplate>(static_cast<size_t>(radii));
    uint64_t cells = 0;
    // Counts the cells of one plane for radii from 1 up. It must cover the same radii as the
    // filling loop below, which takes three planes per radius from the block.
    for (int64_t r = std::max<int64_t>(smallest, 1); r <= smallest + radii - 1; ++r) cells += uint64_t(2 * r + 1) * uint64_t(2 * r + 1);
    if (!work.templates || cells > SIZE_MAX / 3) return RES_NO_MEMORY;
    work.cells = AllocKernelArray<uint16_t>(static_cast<size_t>(cells) * 3);
    if (!work.cells) return RES_NO_MEMORY;
    uint16_t *next = work.cells.get();
    for (int32_t i = 0; i < radii; ++i) {
        BallTemplate &t = work.templates.get()[i];
        t = BallTemplate{};
        t.radius = static_cast<int32_t>(smallest + i);
        if (t.radius > 0) {
            const size_t n = static_cast<size_t>(2 * t.radius + 1) * static_cast<size_t>(2 * t.radius + 1);
            t.mask = next;
            t.height = next + n;
            t.shade = next + 2 * n;
            next += 3 * n;
            DrawAntialiasedDiscMask(t.mask, t.radius, 255);
            BuildHeights(t);
            ShadeBallTemplate(t, top, q.lightAngle);
        }
        if ((result = StepProgress(progress.get(), static_cast<int32_t>(10 * (int64_t{i} + 1) / radii))) != RES_SUCCESS)
            return result;
    }

    RECT area{};
    GetBitmapRegionBounds(bitmap, nullptr, &area);
    const int32_t width = area.right - area.left, height = area.bottom - area.top;
    // No pixel to draw on: nothing to place a ball at.
    if (width <= 0 || height <= 0) return RES_SUCCESS;

    // Four spare pixels follow each row.
    work.rowBytes = static_cast<size_t>(GetRowWorkBytes(context.get())) + 4 * channels;
    const size_t rows = static_cast<size_t>(height);
    // Checked by division, since the product itself could overflow. rows is above zero after the
    // test above.
    if (work.rowBytes > SIZE_MAX / rows) return RES_NO_MEMORY;
    work.copy = AllocKernelArray<uint8_t>(work.rowBytes * rows);
    work.out = AllocKernelArray<uint8_t>(work.rowBytes * rows);
    work.depth = AllocKernelArray<uint8_t>(static_cast<size_t>(width) * rows);
    if (!work.copy || !work.out || !work.depth) return RES_NO_MEMORY;
    std::memset(work.depth.get(), 0, static_cast<size_t>(width) * rows);
    ScaledProductTable products;
    if (bits == 8 && !products.Build()) return RES_NO_MEMORY;

    for (int32_t j = 0; j < height; ++j) {
        if ((result = ReadRow(context.get(), work.CopyRow(j), area.top + j, nullptr, nullptr)) != RES_SUCCESS)
            return result;
        if ((result = StepShare(progress.get(), 10, 15, j, rows)) != RES_SUCCESS) return result;
    }

    BallColours colours{};
    WorkColour(q.light, channels, bits, colours.light);
    WorkColour(q.first, channels, bits, colours.first);
    WorkColour(q.second, channels, bits, colours.second);
    // Holds the addresses of products and colours, which must outlive each use of paint.
    const BallPaint paint{&products, &colours, top, (q.flags & kColourField) == BALLS_BLEND,
                          (q.flags & kDepthField) == BALLS_DEPTH};
    const bool painted = (q.flags & kBackgroundField) == BALLS_PAINTED_BACKGROUND;
    // Whole rows are written back at the end, so the columns outside the area must hold their
    // original samples. Painting replaces only the columns inside it.
    std::memcpy(work.out.get(), work.copy.get(), work.rowBytes * rows);
    if (painted) {
        // The parameter is an offset in hundredths: 0 gives one half wave, 100 gives two, and -100
        // gives a flat first colour.
        const double frequency = (static_cast<double>(q.frequency) + 100) * 0.01;
        const uint32_t style = q.flags & kStyleField;
        if (bits == 16) PaintBallBackground<uint16_t>(work, area, channels, style, frequency, paint);
        else PaintBallBackground<uint8_t>(work, area, channels, style, frequency, paint);
    }
    // Only moves the progress from 15 to 20; no pixel is touched.
    for (int32_t j = 0; j < height; ++j)
        if ((result = StepShare(progress.get(), 15, 20, j, rows)) != RES_SUCCESS) return result;

    // Level 128 with a variation of 50 gives amplitude 64, so draws fall in 64..192 before
    // clamping.
    const int64_t amplitude = int64_t{q.level} * q.levelVariation / 100;
    const uint64_t count = q.count > 0 ? static_cast<uint64_t>(q.count) : 0;
    for (uint64_t placed = 0; placed < count;) {
        // The order of the draws is x, y, radius, table entry, level. Reordering them changes the
        // picture that a given random sequence produces.
        const int32_t x = static_cast<int32_t>(static_cast<uint32_t>(RuntimeRand()) % static_cast<uint32_t>(width));
        const int32_t y = static_cast<int32_t>(static_cast<uint32_t>(RuntimeRand()) % static_cast<uint32_t>(height));
        const BallTemplate &t = work.templates.get()[static_cast<uint32_t>(RuntimeRand()) % static_cast<uint32_t>(radii)];
        // Such a draw is not counted as placed. The loop still ends, because radius 0 occurs only
        // when the spread equals the radius, and then larger templates exist too.
        if (t.radius == 0) continue;  // the smallest radius of a wide range: draw again
        const ColorValue entry = q.table[static_cast<uint32_t>(RuntimeRand()) % q.entries];
        const int64_t drawn = int64_t{q.level} + (RuntimeRand() % 201 - 100) * amplitude / 100;
        // Keeps v within 0..top, without which top - v in DrawBall would wrap.
        const uint32_t v = static_cast<uint32_t>(std::clamp<int64_t>(drawn, 0, top));
        uint32_t tableColour[3] = {};
        WorkColour(entry, channels, bits, tableColour);
        if (bits == 16) DrawBall<uint16_t>(work, area, channels, t, x, y, tableColour, v, paint);
        else DrawBall<uint8_t>(work, area, channels, t, x, y, tableColour, v, paint);
        ++placed;
        const int32_t position = static_cast<int32_t>(20 + 70 * placed / count);
        if ((result = StepProgress(progress.get(), position)) != RES_SUCCESS) return result;
    }
    if ((result = StepProgress(progress.get(), 90)) != RES_SUCCESS) return result;

    // Stopping before this loop leaves the bitmap's rows unwritten; stopping inside it leaves the
    // rows above already replaced.
    for (int32_t j = 0; j < height; ++j) {
        if ((result = WriteRowNoProgress(context.get(), work.OutRow(j), area.top + j, nullptr, 0)) != RES_SUCCESS)
            return result;
        if ((result = StepShare(progress.get(), 90, 100, j, rows)) != RES_SUCCESS) return result;
    }
    return RES_SUCCESS;
}

bool FieldIn(uint32_t flags, uint32_t field, uint32_t a, uint32_t b) {
    const uint32_t v = flags & field;
    return v == a || v == b;
}

}  // namespace

PX_EXPORT int32_t PXAPI PX_ColoredBallsBitmap(BitmapDescriptor *bitmap, int32_t count, int32_t radius,
                                              uint32_t radiusVariation, int32_t lightAngle, ColorValue lightColor,
                                              ColorValue firstBackground, ColorValue secondBackground,
                                              const ColorValue *colors, uint32_t colorCount, uint32_t level,
                                              uint32_t levelVariation, int32_t frequency, uint32_t flags) {
    int32_t result = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED);
    if (result != RES_SUCCESS) return result;
    if (radius < 1 || radiusVariation > 100 || levelVariation > 100 || !colors || colorCount == 0)
        return RES_INVALID_PARAMETER;
    if (!FieldIn(flags, kColourField, BALLS_MODULATE, BALLS_BLEND) ||
        !FieldIn(flags, kBackgroundField, BALLS_IMAGE_BACKGROUND, BALLS_PAINTED_BACKGROUND) ||
        !FieldIn(flags, kDepthField, BALLS_FLAT, BALLS_DEPTH))
        return RES_INVALID_PARAMETER;
    const uint32_t style = flags & kStyleField;
    // The style matters only for a painted background, so it is not checked when the image is
    // kept.
    if ((flags & kBackgroundField) == BALLS_PAINTED_BACKGROUND &&
        (style < BALLS_BACKGROUND_SOLID || style > BALLS_BACKGROUND_ELLIPTICAL))
        return RES_INVALID_PARAMETER;
    // The largest ball's template must be countable.
    if (radius + static_cast<int64_t>(radius) * radiusVariation / 100 > kLargestRadius) return RES_INVALID_PARAMETER;
    const bool twelve = bitmap->bitsPerPixel == 12;
    const bool deep = bitmap->colorOrder == BITMAP_ORDER_GRAY || bitmap->bitsPerPixel == 48 || bitmap->bitsPerPixel == 64;
    const uint32_t most = twelve ? 4095 : deep ? 65535 : 255;
    if (level > most) return RES_INVALID_PARAMETER;

    // The initialiser is positional and must follow the field order of BallRequest. Twelve-bit
    // levels are multiplied by 16 to reach the 16-bit scale, so 4095 becomes 65520.
    const BallRequest request{count,  radius, radiusVariation, lightAngle, lightColor, firstBackground, secondBackground,
                              colors, colorCount, twelve ? level * 16 : level, levelVariation, frequency, flags};
    return ColoredBallsImpl(bitmap, request);
}
