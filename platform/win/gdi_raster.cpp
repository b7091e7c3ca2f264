// The rasteriser of the device contexts: every drawing call turns into horizontal spans
// of the displayed picture, which are clipped and painted into the stored rows.
#include "platform/core/palette_search.h"
#include "platform/core/pixel_access.h"
#include "platform/view/region_spans.h"
#include "platform/win/gdi_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace pxgdi {
namespace {

// ---- surfaces ---------------------------------------------------------------------------

// Displayed size and the mapping of displayed (x, y) to stored (row, column).
struct View {
    // Borrowed, not owned. Views are built as locals inside a drawing call, after the surface has
    // been looked up.
    BitmapDescriptor *b;
    int32_t width, height; // displayed
    bool transposed;       // orientations 5..8
    bool flipRows, flipColumns;
};

// Starts from the stored size and swaps it for the transposed orientations. Example: a bitmap
// stored 100 wide and 60 high with orientation 6 is displayed 60 wide and 100 high, and displayed
// pixel (0, 0) maps to stored row 59, column 0.
View viewOf(BitmapDescriptor *b) {
    View v{b, b->width, b->height, false, false, false};
    switch (b->orientation) {
    case 2: v.flipColumns = true; break;
    case 3: v.flipColumns = v.flipRows = true; break;
    case 4: v.flipRows = true; break;
    case 5: v.transposed = true; break;
    case 6: v.transposed = v.flipRows = true; break;       // stored row from the displayed right
    case 7: v.transposed = v.flipRows = v.flipColumns = true; break;
    case 8: v.transposed = v.flipColumns = true; break;    // stored column from the displayed bottom
    default: break;
    }
    if (v.transposed) std::swap(v.width, v.height);
    return v;
}

// Stored row and column of a displayed pixel.
inline void storedAt(const View &v, int32_t x, int32_t y, int32_t *row, int32_t *column) {
    // The sizes in the view are displayed ones. In the transposed branch v.width therefore counts
    // stored rows and v.height stored columns, which is why the row is mirrored with the width.
    if (!v.transposed) {
        *row = v.flipRows ? v.height - 1 - y : y;
        *column = v.flipColumns ? v.width - 1 - x : x;
    } else {
        *row = v.flipRows ? v.width - 1 - x : x;
        *column = v.flipColumns ? v.height - 1 - y : y;
    }
}

// A colour made ready for one surface.
struct Ink {
    uint32_t index;    // palette depths
    // The largest case uses six of these bytes: three samples of two bytes.
    uint8_t bytes[8];  // deeper formats, as stored
    int32_t count;     // bytes written per pixel (the fourth channel is left alone)
    int32_t stride;    // bytes per pixel
    int32_t offset;    // byte of the pixel where the written bytes start
};

// The weights add up to 256, so white stays 255 and the result fits a byte; the 128 rounds to
// nearest.
uint32_t luma(uint32_t r, uint32_t g, uint32_t b) { return (r * 77 + g * 150 + b * 29 + 128) >> 8; }

// The colour value carries red in its lowest byte, then green, then blue. What comes out depends
// on depth, channel order and palette, so an Ink fits just the bitmap it was made for.
Ink inkFor(const BitmapDescriptor *b, ColorValue colour) {
    const uint32_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, bl = (colour >> 16) & 0xFF;
    Ink ink{};
    const int32_t bpp = b->bitsPerPixel;
    const bool rgb = b->colorOrder == BITMAP_ORDER_RGB;
    if (bpp <= 8) {
        // The palette may hold more entries than the depth can address. For a 4-bit bitmap the
        // search stops at 16, so the index found fits the pixel.
        const int32_t n = std::min(b->paletteEntries, 1 << bpp);
        ink.index = pxcore::NearestEntry(b->palette, n, r, g, bl);
        return ink;
    }
    ink.stride = bpp / 8;
    if (bpp == 16) {
        uint32_t v;
        if (b->colorOrder == BITMAP_ORDER_GRAY)
            v = luma(r, g, bl) * 257;
        else
            v = rgb ? ((bl >> 3) << 10) | ((g >> 3) << 5) | (r >> 3) : ((r >> 3) << 10) | ((g >> 3) << 5) | (bl >> 3);
        // Low byte first. Grey spreads 8 bits over 16 by the factor 257, so 255 gives 65535.
        // Otherwise five bits per channel are packed: red 255, green 128, blue 0 gives 0x7E00 with
        // red in the high bits, or 0x021F in RGB order.
        ink.bytes[0] = static_cast<uint8_t>(v), ink.bytes[1] = static_cast<uint8_t>(v >> 8);
        ink.count = 2;
    } else {
        // Colour samples in the bitmap's channel order; with the unused sample first (the
        // alternative order of four-sample pixels) the written bytes start one sample in.
        const pxcore::ChannelPositions at = pxcore::ChannelPositionsOf(b->colorOrder, bpp == 32 || bpp == 64);
        // Subtracting first turns channel positions 1 to 3 into slots 0 to 2 of s when the unused
        // sample leads. The offset then skips that sample: one byte at 32 bits, two at 64.
        const int32_t first = at.extra == 0 ? 1 : 0;
        const int32_t sampleBytes = bpp >= 48 ? 2 : 1;
        uint32_t s[3];
        s[at.red - first] = r, s[at.green - first] = g, s[at.blue - first] = bl;
        // For two-byte samples the same byte is written twice, so 0x80 becomes 0x8080 and 255
        // reaches the full 65535.
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < sampleBytes; ++k) ink.bytes[sampleBytes * i + k] = static_cast<uint8_t>(s[i]);
        ink.count = 3 * sampleBytes;
        ink.offset = first * sampleBytes;
    }
    return ink;
}

// Packed indices go through the kernel's accessors, which also handle the 3-, 5-, 6- and
// 7-bit pixels that straddle two bytes.
inline void putIndex(uint8_t *row, int32_t bpp, int32_t column, uint32_t index) {
    pxcore::PutIndex(row, static_cast<uint32_t>(bpp), column, index);
}
inline uint32_t getIndex(const uint8_t *row, int32_t bpp, int32_t column) {
    return pxcore::GetIndex(row, static_cast<uint32_t>(bpp), column);
}

inline uint8_t *storedRow(const BitmapDescriptor *b, int32_t row) {
    // The product is formed in size_t, as the offset in a large picture can exceed int32_t.
    return b->data + static_cast<size_t>(row) * static_cast<size_t>(b->bytesPerLine);
}

// Stored columns [first, first + n) of one stored row.
void fillStored(const BitmapDescriptor *b, const Ink &ink, int32_t row, int32_t first, int32_t n) {
    // No range is checked here. Painter::span has already cut the run to the picture, and the
    // mapping keeps it inside the stored row.
    uint8_t *p = storedRow(b, row);
    const int32_t bpp = b->bitsPerPixel;
    if (bpp == 8) {
        std::memset(p + first, static_cast<int>(ink.index), static_cast<size_t>(n));
    } else if (bpp < 8) {
        for (int32_t c = first; c < first + n; ++c) putIndex(p, bpp, c, ink.index);
    } else {
        uint8_t *q = p + static_cast<size_t>(first) * static_cast<size_t>(ink.stride);
        // Steps by whole pixels but writes just count bytes at the offset, which leaves the fourth
        // channel of 32- and 64-bit pixels as it was.
        for (int32_t i = 0; i < n; ++i, q += ink.stride) std::memcpy(q + ink.offset, ink.bytes, static_cast<size_t>(ink.count));
    }
}

// Displayed columns [left, right) of displayed row y, already inside the picture.
void fillDisplayed(const View &v, const Ink &ink, int32_t y, int32_t left, int32_t right) {
    if (!v.transposed) {
        const int32_t row = v.flipRows ? v.height - 1 - y : y;
        // A mirrored run starts where its last displayed pixel lands. With width 10, displayed
        // columns 2 to 4 are stored columns 5 to 7, so first is 10 - 5 = 5.
        const int32_t first = v.flipColumns ? v.width - right : left;
        fillStored(v.b, ink, row, first, right - left);
        return;
    }
    // In a transposed bitmap a displayed row runs down a stored column, so each pixel lies in a
    // different stored row and is written by itself.
    for (int32_t x = left; x < right; ++x) {
        int32_t row, column;
        storedAt(v, x, y, &row, &column);
        fillStored(v.b, ink, row, column, 1);
    }
}

// ---- span painting ------------------------------------------------------------------------

// Collects spans, clips them to the picture and the context's clip, and paints them.
struct Painter {
    // The shared end of the drawing calls: shapes are turned into rows and column ranges elsewhere
    // and handed to span, which alone applies picture bounds and clip. Code that paints through it
    // can therefore pass coordinates outside the surface.
    View view;
    Ink ink;
    // Points into the context's current state, so the clip must not be replaced while a painter is
    // in use.
    const Clip *clip;
    // False when the context has no drawable surface. The view and ink are then empty, and span
    // ignores its calls.
    bool live;

    Painter(DeviceContext *dc, ColorValue colour) : view{}, ink{}, clip(&dc->state.clip), live(false) {
        BitmapDescriptor *b = SurfaceOf(dc);
        if (!b || !IsDrawable(b)) return;
        view = viewOf(b);
        ink = inkFor(b, colour);
        live = true;
    }

    // The columns are 64-bit so that callers can add pen offsets or widths to 32-bit coordinates
    // before the range is cut. After cutting to the picture they fit int32_t again.
    void span(int32_t y, int64_t left, int64_t right) {
        if (!live || y < 0 || y >= view.height) return;
        left = std::max<int64_t>(left, 0);
        right = std::min<int64_t>(right, view.width);
        if (left >= right) return;
        if (!clip->active) {
            fillDisplayed(view, ink, y, static_cast<int32_t>(left), static_cast<int32_t>(right));
            return;
        }
        // Clip rows are counted from clip->top: with top 10 and five rows, y = 12 reads row 2,
        // while y = 9 and y = 15 paint nothing.
        const int64_t r = static_cast<int64_t>(y) - clip->top;
        if (r < 0 || r >= static_cast<int64_t>(clip->rows.size())) return;
        // A span can fall apart here: [0, 20) against clip spans [2, 5) and [8, 30) paints [2, 5)
        // and [8, 20).
        for (const Span &s : clip->rows[static_cast<size_t>(r)]) {
            const int64_t a = std::max<int64_t>(left, s.left), e = std::min<int64_t>(right, s.right);
            if (a < e) fillDisplayed(view, ink, y, static_cast<int32_t>(a), static_cast<int32_t>(e));
        }
    }
};

// Pixel runs of a line merged into spans, so that flat lines paint whole runs.
struct PixelRun {
    Painter &painter;
    bool open = false;
    int32_t y = 0;
    int64_t left = 0, right = 0;
    explicit PixelRun(Painter &p) : painter(p) {}
    void pixel(int64_t x, int64_t py) {
        // Extends the run at either end, so lines drawn leftwards merge too: after pixel 5 the run
        // is [5, 6), and pixel 4 makes it [4, 6). A pixel on another row or with a gap ends the
        // run.
        if (open && py == y && (x == right || x == left - 1)) {
            if (x == right) ++right;
            else --left;
            return;
        }
        flush();
        open = true, y = static_cast<int32_t>(py), left = x, right = x + 1;
    }
    void flush() {
        if (open) painter.span(y, left, right);
        // Clearing the flag lets the destructor flush again without painting the last run twice.
        open = false;
    }
    // The last run is painted here, so a line is complete on the surface when its Stroke ends.
    ~PixelRun() { flush(); }
};

// Spans (dy, left, right) of a disc as wide as the pen, relative to its pixel.
std::vector<std::pair<int32_t, Span>> discOf(int32_t width) {
    std::vector<std::pair<int32_t, Span>> disc;
    // An odd width is centred on the pixel, an even one half a pixel to the right and below, which
    // lets the disc span exactly width pixels.
    const double c = (width % 2) ? 0.0 : 0.5, r2 = width * width / 4.0;
    // The division truncates towards zero: width 3 gives -1 to 1, and width 4 gives -1 to 2.
    const int32_t lo = -(width - 1) / 2, hi = width / 2;
    for (int32_t dy = lo; dy <= hi; ++dy) {
        // Starts as an empty range, which the first pixel inside the circle replaces. For width 4
        // the rows come out as [0, 2), [-1, 3), [-1, 3) and [0, 2), since the corner distance 4.5
        // exceeds the squared radius 4.
        int32_t a = hi + 1, e = lo;
        for (int32_t dx = lo; dx <= hi; ++dx) {
            const double fx = dx - c, fy = dy - c;
            // The small tolerance keeps pixels whose centre lies exactly on the circle.
            if (fx * fx + fy * fy <= r2 + 1e-9) a = std::min(a, dx), e = std::max(e, dx + 1);
        }
        if (a < e) disc.push_back({dy, Span{a, e}});
    }
    return disc;
}

// Strokes with the selected pen: single pixels for thin pens, discs for wide ones.
struct Stroke {
    // The order of these members matters. The run refers to the painter, so the painter must be
    // built first and destroyed last, as the destructor of the run still paints. A copied Stroke
    // would refer to the painter of the original.
    Painter painter;
    PixelRun run;
    std::vector<std::pair<int32_t, Span>> disc;
    bool wide, visible;

    Stroke(DeviceContext *dc)
        : painter(dc, dc->state.pen ? dc->state.pen->colour : 0), run(painter), wide(false),
          visible(dc->state.pen && dc->state.pen->style != PS_NULL && painter.live) {
        // The disc is built once per stroke and reused at each point. Null pens and contexts
        // without a surface skip it.
        if (visible && dc->state.pen->width > 1) {
            wide = true;
            disc = discOf(dc->state.pen->width);
        }
    }
    void point(int64_t x, int64_t y) {
        if (!visible) return;
        if (!wide) return run.pixel(x, y);
        // Wide points paint directly, not through the run. Neighbouring discs overlap, which does
        // no harm because they write the same colour.
        for (const auto &d : disc) painter.span(static_cast<int32_t>(y + d.first), x + d.second.left, x + d.second.right);
    }
    // Bresenham from a to b; the end point is not drawn.
    void line(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
        if (!visible) return;
        // The 64-bit arithmetic holds the difference of any two 32-bit coordinates.
        const int64_t dx = std::llabs(x1 - x0), dy = std::llabs(y1 - y0);
        const int64_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        int64_t err = dx - dy;
        int64_t x = x0, y = y0;
        // From (0, 0) to (3, 1) the error starts at 2 and the points are (0, 0), (1, 0) and (2,
        // 1). Leaving out the end lets joined segments share a corner without drawing it twice; a
        // line of length zero draws nothing.
        while (x != x1 || y != y1) {
            point(x, y);
            const int64_t e2 = 2 * err;
            // Both tests use the error from before this step, so x and y can advance together for
            // a diagonal move.
            if (e2 > -dy) err -= dy, x += sx;
            if (e2 < dx) err += dx, y += sy;
        }
    }
};

// ---- figures -------------------------------------------------------------------------------

// Spans of the even-odd interior sampled at pixel centres, for rows [top, bottom).
template <class Emit>
void scanFigures(const std::vector<std::vector<POINT>> &figures, int32_t top, int32_t bottom, Emit emit) {
    // The extremes start reversed, so figures without points leave lo above hi and the scan ends
    // at once.
    int64_t lo = INT64_MAX, hi = INT64_MIN;
    for (const auto &f : figures)
        for (const POINT &p : f) lo = std::min<int64_t>(lo, p.y), hi = std::max<int64_t>(hi, p.y);
    if (lo > hi) return;
    // The largest y is itself excluded: the centre of that row lies half a pixel below the lowest
    // vertex, where no edge crosses.
    const int64_t first = std::max<int64_t>(lo, top), last = std::min<int64_t>(hi, bottom);
    std::vector<double> xs;
    for (int64_t y = first; y < last; ++y) {
        const double yc = static_cast<double>(y) + 0.5;
        // Crossings of all the figures go into one list, so a figure inside another cuts a hole
        // under the even-odd rule.
        xs.clear();
        for (const auto &f : figures) {
            const size_t n = f.size();
            for (size_t i = 0; i < n; ++i) {
                // The modulo joins the last point to the first, which closes a figure recorded as
                // an open line. A figure of a single point meets itself and adds no crossing.
                const POINT &a = f[i], &b = f[(i + 1) % n];
                // Vertices have whole coordinates and the centre line lies at a half, so it can't
                // pass through a vertex. Horizontal edges are skipped too, which keeps the divisor
                // below from being zero.
                if ((a.y <= yc) == (b.y <= yc)) continue; // does not cross this centre line
                xs.push_back(a.x + (yc - a.y) * (static_cast<double>(b.x) - a.x) / (static_cast<double>(b.y) - a.y));
            }
        }
        std::sort(xs.begin(), xs.end());
        // Closed figures cross the line an even number of times, so the sorted crossings pair up
        // as entry and exit.
        for (size_t i = 0; i + 1 < xs.size(); i += 2) {
            // Pixel x is inside when its centre x + 0.5 lies in [xa, xb).
            const int64_t left = static_cast<int64_t>(std::ceil(xs[i] - 0.5));
            // Crossings at 1.2 and 4.5 give left 1 and right 4, so pixels 1 to 3 are inside and
            // the one centred at 4.5 is not. Shapes that share an edge thus don't claim the same
            // pixel twice.
            const int64_t right = static_cast<int64_t>(std::ceil(xs[i + 1] - 0.5));
            if (left < right) emit(static_cast<int32_t>(y), left, right);
        }
    }
}

// Cubic curve points, rounded, with the end point last.
void flattenCubic(const POINT *p, std::vector<POINT> &out) {
    // The three sides of the control polygon are together at least as long as the curve, so one
    // step per unit of that length keeps neighbouring points about a pixel apart or closer.
    const double length = std::hypot(p[1].x - p[0].x, p[1].y - p[0].y) + std::hypot(p[2].x - p[1].x, p[2].y - p[1].y) +
                          std::hypot(p[3].x - p[2].x, p[3].y - p[2].y);
    // At least one step, so a curve whose four points coincide still yields its end point; at most
    // 4096, which bounds the work for huge curves.
    const int32_t steps = static_cast<int32_t>(std::min(4096.0, std::max(1.0, std::ceil(length))));
    for (int32_t i = 1; i <= steps; ++i) {
        // Bernstein weights of the cubic, which add up to 1. For (0,0), (0,10), (10,10), (10,0)
        // the middle step, t = 0.5, gives (5, 7.5), rounded to (5, 8).
        const double t = static_cast<double>(i) / steps, u = 1 - t;
        const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
        const double x = a * p[0].x + b * p[1].x + c * p[2].x + d * p[3].x;
        const double y = a * p[0].y + b * p[1].y + c * p[2].y + d * p[3].y;
        const POINT q{static_cast<int32_t>(std::lround(x)), static_cast<int32_t>(std::lround(y))};
        // The end is pushed as given, not as computed, so that the next curve starts exactly
        // there. Other points are dropped when they round to the same pixel as the one before.
        if (i == steps) out.push_back(p[3]);
        else if (out.empty() || out.back().x != q.x || out.back().y != q.y) out.push_back(q);
    }
}

void strokePolyline(DeviceContext *dc, const POINT *p, int32_t n, bool closed) {
    // One Stroke serves the whole outline, so pixel runs can merge across corners and the wide
    // disc is built once.
    Stroke s(dc);
    for (int32_t i = 0; i + 1 < n; ++i) s.line(p[i].x, p[i].y, p[i + 1].x, p[i + 1].y);
    // An open line leaves its last point undrawn. Closing the figure draws that point as the start
    // of this final segment.
    if (closed && n > 1) s.line(p[n - 1].x, p[n - 1].y, p[0].x, p[0].y);
    // A single point has no segment, so it is set directly.
    if (closed && n == 1) s.point(p[0].x, p[0].y);
}

void fillFigures(DeviceContext *dc, const std::vector<std::vector<POINT>> &figures, BrushObject *brush) {
    if (!brush || brush->hollow) return;
    Painter painter(dc, brush->colour);
    if (!painter.live) return;
    // Limiting the scan to the displayed rows keeps shapes that reach far off the surface from
    // costing time per hidden row.
    scanFigures(figures, 0, painter.view.height,
                [&](int32_t y, int64_t left, int64_t right) { painter.span(y, left, right); });
}

bool addFigure(DeviceContext *dc, const POINT *p, int32_t n) {
    try {
        // The points are copied, so the caller's array need not last until the path is used.
        dc->figures.emplace_back(p, p + n);
    } catch (...) {
        return false;
    }
    // A figure added whole stands alone: a later LineTo starts a new one from the current
    // position.
    dc->figureOpen = false;
    return true;
}

// ---- region rows -----------------------------------------------------------------------------

// Appends a span to a row sorted by left edge, merging it with the last one where they
// touch or overlap.
inline void appendMerged(std::vector<Span> &row, Span s) {
    // The comparison includes equality, so [2, 5) followed by [5, 8) becomes [2, 8). A span nested
    // in the last one changes nothing, thanks to the maximum.
    if (!row.empty() && s.left <= row.back().right) row.back().right = std::max(row.back().right, s.right);
    else row.push_back(s);
}

// The region's spans of one row, merged where they touch.
bool regionRow(HRGN region, int32_t row, std::vector<Span> &out) {
    // Cleared before the lookup, so a failed row reads as an empty one. FrameRgn and SelectClipRgn
    // ignore the result and depend on this.
    out.clear();
    const int32_t *spans = nullptr;
    uint32_t count = 0;
    if (!RegionObjectRowSpans(region, row, &spans, &count)) return false;
    // The spans arrive as a flat list of left and right edges, taken in pairs; empty or reversed
    // pairs are dropped.
    for (uint32_t i = 0; i + 1 < count; i += 2) {
        if (spans[i] < spans[i + 1]) appendMerged(out, Span{spans[i], spans[i + 1]});
    }
    return true;
}

// a minus b, both sorted and disjoint.
void subtract(const std::vector<Span> &a, const std::vector<Span> &b, std::vector<Span> &out) {
    // Carried over from one span of a to the next: pieces of b that end before the current span
    // can't matter to later ones, so both lists are walked in order.
    size_t j = 0;
    for (const Span &s : a) {
        int32_t left = s.left;
        while (j < b.size() && b[j].right <= left) ++j;
        // A separate index, because a piece of b may reach past this span into the next one and
        // must be seen again there.
        size_t k = j;
        while (k < b.size() && b[k].left < s.right) {
            // Results are appended without clearing out. Example: [0, 10) minus [2, 4) and [6, 12)
            // leaves [0, 2) and [4, 6); left then stands at 12, so no tail follows.
            if (b[k].left > left) out.push_back(Span{left, b[k].left});
            left = std::max(left, b[k].right);
            ++k;
        }
        if (left < s.right) out.push_back(Span{left, s.right});
    }
}

// Combines two sorted span lists by a clip mode; edges is scratch space kept by the caller
// so that a whole clip is combined without an allocation per row.
void combineRow(const std::vector<Span> &a, const std::vector<Span> &b, int32_t mode, std::vector<Span> &out,
                std::vector<int32_t> &edges) {
    out.clear();
    edges.clear();
    // Membership in a or b can change just at these edges, so testing the left end of each
    // interval between two of them settles the whole interval.
    for (const Span &s : a) edges.push_back(s.left), edges.push_back(s.right);
    for (const Span &s : b) edges.push_back(s.left), edges.push_back(s.right);
    std::sort(edges.begin(), edges.end());
    // Duplicates would make intervals of width zero.
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    size_t i = 0, j = 0;
    for (size_t k = 0; k + 1 < edges.size(); ++k) {
        const int32_t x = edges[k];
        while (i < a.size() && a[i].right <= x) ++i;
        while (j < b.size() && b[j].right <= x) ++j;
        // After the skipping above, i names the first span that ends beyond x, so x is inside a
        // exactly when that span has begun.
        const bool inA = i < a.size() && a[i].left <= x, inB = j < b.size() && b[j].left <= x;
        bool in = false;
        // For a = [0, 5) and b = [3, 8) the edges are 0, 3, 5, 8. XOR keeps [0, 3) and [5, 8), AND
        // keeps [3, 5), DIFF keeps [0, 3).
        switch (mode) {
        case RGN_AND: in = inA && inB; break;
        case RGN_OR: in = inA || inB; break;
        case RGN_XOR: in = inA != inB; break;
        case RGN_DIFF: in = inA && !inB; break;
        default: in = inB; break; // copy
        }
        if (!in) continue;
        // Joins neighbouring intervals, so OR of the same spans gives one [0, 8) and not three
        // pieces.
        if (!out.empty() && out.back().right == x) out.back().right = edges[k + 1];
        else out.push_back(Span{x, edges[k + 1]});
    }
}

int32_t clipKind(const Clip &c) {
    size_t spans = 0;
    const std::vector<Span> *firstRow = nullptr;
    bool sameRows = true;
    for (const auto &r : c.rows) {
        if (r.empty()) continue;
        spans += r.size();
        // Comparing the first span is enough: the result matters just when the first row has a
        // single span, and then the sizes have to match as well.
        if (!firstRow) firstRow = &r;
        else if (r.size() != firstRow->size() || r[0].left != (*firstRow)[0].left || r[0].right != (*firstRow)[0].right)
            sameRows = false;
    }
    // This return comes before firstRow is read, as the pointer is still null when no row has a
    // span.
    if (!spans) return NULLREGION;
    return firstRow->size() == 1 && sameRows ? SIMPLEREGION : COMPLEXREGION;
}

// Combines the clip with the rows [top, top + rows.size()) by the mode.
bool combineClip(DeviceContext *dc, int32_t top, std::vector<std::vector<Span>> &&rows, int32_t mode) {
    Clip &clip = dc->state.clip;
    // These cases take the new rows over unchanged and need no merge. Intersecting with an
    // inactive clip gives the rows themselves, since it lets everything through.
    if (mode == RGN_COPY || (!clip.active && (mode == RGN_AND || mode == RGN_OR))) {
        clip.active = true, clip.top = top, clip.rows = std::move(rows);
        return true;
    }
    if (!clip.active) {
        // Without a clip the whole surface counts as the current clip.
        BitmapDescriptor *b = SurfaceOf(dc);
        if (!b) return false;
        const View v = viewOf(b);
        // XOR and DIFF need real spans to work on. On a surface displayed 100 by 50 this makes 50
        // rows of [0, 100).
        clip.active = true, clip.top = 0;
        clip.rows.assign(static_cast<size_t>(v.height), std::vector<Span>{Span{0, v.width}});
    }
    // The result covers the rows of both sides. A clip on rows 10 to 14 combined with new rows 0
    // to 11 runs from 0 to 15, and a row absent on one side counts as empty there.
    const int64_t newTop = std::min<int64_t>(clip.top, top);
    const int64_t newBottom = std::max<int64_t>(clip.top + static_cast<int64_t>(clip.rows.size()),
                                                top + static_cast<int64_t>(rows.size()));
    std::vector<std::vector<Span>> merged(static_cast<size_t>(newBottom - newTop));
    static const std::vector<Span> none;
    std::vector<int32_t> edges;
    for (int64_t y = newTop; y < newBottom; ++y) {
        const int64_t ra = y - clip.top, rb = y - top;
        const auto &a = ra >= 0 && ra < static_cast<int64_t>(clip.rows.size()) ? clip.rows[static_cast<size_t>(ra)] : none;
        const auto &b = rb >= 0 && rb < static_cast<int64_t>(rows.size()) ? rows[static_cast<size_t>(rb)] : none;
        combineRow(a, b, mode, merged[static_cast<size_t>(y - newTop)], edges);
    }
    // The top changes after the loop because ra is measured from the old one; it then goes with
    // the merged rows.
    clip.top = static_cast<int32_t>(newTop);
    clip.rows = std::move(merged);
    return true;
}

} // namespace

Clip FigureInterior(const std::vector<std::vector<POINT>> &figures, int32_t height) {
    Clip c;
    c.active = true;
    // The rows start at 0 and there are none when the height is 0. The clip is active all the
    // same, so it then lets nothing through.
    c.rows.assign(static_cast<size_t>(std::max(height, 0)), {});
    scanFigures(figures, 0, height, [&](int32_t y, int64_t left, int64_t right) {
        // Narrowed to the 32-bit range before the casts, as crossings are computed in 64 bits.
        // Figures may reach beyond the surface; painting cuts the columns later.
        c.rows[static_cast<size_t>(y)].push_back(
            Span{static_cast<int32_t>(std::max<int64_t>(left, INT32_MIN)), static_cast<int32_t>(std::min<int64_t>(right, INT32_MAX))});
    });
    std::vector<Span> merged;
    for (auto &row : c.rows) { // overlapping figures can give unsorted pieces
        std::sort(row.begin(), row.end(), [](const Span &a, const Span &b) { return a.left < b.left; });
        merged.clear();
        for (const Span &s : row) appendMerged(merged, s);
        // Copied and not moved, so the scratch vector keeps its storage for the next row.
        row.assign(merged.begin(), merged.end());
    }
    return c;
}

} // namespace pxgdi

using namespace pxgdi;

extern "C" {

BOOL MoveToEx(HDC handle, int32_t x, int32_t y, POINT *previous) {
    DeviceContext *dc = AsDC(handle);
    if (!dc) return FALSE;
    // Read before the position is overwritten.
    if (previous) *previous = dc->state.position;
    dc->state.position = POINT{x, y};
    if (dc->recording) dc->figureOpen = false; // the next line starts a new figure
    return TRUE;
}

BOOL LineTo(HDC handle, int32_t x, int32_t y) {
    DeviceContext *dc = AsDC(handle);
    if (!dc) return FALSE;
    const POINT from = dc->state.position;
    if (dc->recording) {
        try {
            // The figure begins at the current position, which may come from a MoveToEx or from
            // the last LineTo. Further calls add to it until figureOpen is cleared.
            if (!dc->figureOpen) dc->figures.push_back({from}), dc->figureOpen = true;
            dc->figures.back().push_back(POINT{x, y});
        } catch (...) {
            return FALSE;
        }
    } else {
        // The temporary Stroke ends with this statement, and its destructor paints the pixels
        // still held in the run.
        Stroke(dc).line(from.x, from.y, x, y);
    }
    // The position moves on while recording as well, so the next figure or line continues from
    // here.
    dc->state.position = POINT{x, y};
    return TRUE;
}

BOOL Polyline(HDC handle, const POINT *points, int32_t count) {
    DeviceContext *dc = AsDC(handle);
    if (!dc || !points || count < 2) return FALSE;
    if (dc->recording) return addFigure(dc, points, count);
    // Drawn from its own points alone: the current position is neither used nor changed.
    strokePolyline(dc, points, count, false);
    return TRUE;
}

BOOL PolyBezier(HDC handle, const POINT *points, int32_t count) {
    DeviceContext *dc = AsDC(handle);
    // One start point plus three per curve: 4, 7, 10 and so on. A single point passes the test too
    // and is drawn as a point.
    if (!dc || !points || count < 1 || (count - 1) % 3 != 0) return FALSE;
    std::vector<POINT> flat;
    try {
        flat.push_back(points[0]);
        // Each curve starts on the end of the one before: with 7 points the curves use points 0 to
        // 3 and 3 to 6. Just the very first point has to be pushed by hand, as flattenCubic leaves
        // out its start.
        for (int32_t i = 0; i + 3 < count; i += 3) flattenCubic(points + i, flat);
    } catch (...) {
        return FALSE;
    }
    if (dc->recording) return addFigure(dc, flat.data(), static_cast<int32_t>(flat.size()));
    Stroke s(dc);
    for (size_t i = 0; i + 1 < flat.size(); ++i) s.line(flat[i].x, flat[i].y, flat[i + 1].x, flat[i + 1].y);
    s.point(flat.back().x, flat.back().y); // curves end on their last point
    return TRUE;
}

BOOL Polygon(HDC handle, const POINT *points, int32_t count) {
    DeviceContext *dc = AsDC(handle);
    if (!dc || !points || count < 2) return FALSE;
    if (dc->recording) return addFigure(dc, points, count);
    try {
        // The interior goes first so that the outline drawn afterwards covers its edge pixels. A
        // null pen leaves just the filled interior.
        fillFigures(dc, {std::vector<POINT>(points, points + count)}, dc->state.brush);
    } catch (...) {
        return FALSE;
    }
    strokePolyline(dc, points, count, true);
    return TRUE;
}

BOOL Rectangle(HDC handle, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    DeviceContext *dc = AsDC(handle);
    if (!dc) return FALSE;
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    // Right and bottom are exclusive, so the ring runs through the last pixels inside. A recorded
    // path takes this same ring.
    const POINT ring[4] = {{left, top}, {right - 1, top}, {right - 1, bottom - 1}, {left, bottom - 1}};
    if (dc->recording) return addFigure(dc, ring, 4);
    if (right - left < 1 || bottom - top < 1) return TRUE;
    const bool pen = dc->state.pen && dc->state.pen->style != PS_NULL;
    if (dc->state.brush && !dc->state.brush->hollow) {
        // The outline covers the edge pixels; without a pen the shape is one pixel smaller.
        Painter p(dc, dc->state.brush->colour);
        const int32_t inset = pen ? 1 : 0;
        // For (0, 0, 10, 6) with a pen the fill covers columns 1 to 8 of rows 1 to 4, inside the
        // outline. With a null pen it covers columns 0 to 8 of rows 0 to 4.
        for (int64_t y = static_cast<int64_t>(top) + inset; y < static_cast<int64_t>(bottom) - 1; ++y)
            p.span(static_cast<int32_t>(y), static_cast<int64_t>(left) + inset, static_cast<int64_t>(right) - 1);
    }
    if (pen) strokePolyline(dc, ring, 4, true);
    return TRUE;
}

int32_t FillRect(HDC handle, const RECT *r, HBRUSH brush) {
    DeviceContext *dc = AsDC(handle);
    auto *b = static_cast<BrushObject *>(AsOwned(brush, GDI_KIND_BRUSH));
    if (!dc || !r || !b) return 0;
    // A hollow brush and a context without a surface both count as success with nothing painted; 0
    // is kept for bad arguments.
    if (b->hollow) return 1;
    Painter p(dc, b->colour);
    if (!p.live) return 1;
    // Rows off the surface paint nothing: only those on it are visited.
    const int32_t bottom = std::min(r->bottom, p.view.height);
    for (int32_t y = std::max(r->top, 0); y < bottom; ++y) p.span(y, r->left, r->right);
    return 1;
}

int32_t FrameRect(HDC handle, const RECT *r, HBRUSH brush) {
    DeviceContext *dc = AsDC(handle);
    auto *b = static_cast<BrushObject *>(AsOwned(brush, GDI_KIND_BRUSH));
    if (!dc || !r || !b) return 0;
    if (b->hollow || r->right <= r->left || r->bottom <= r->top) return 1;
    Painter p(dc, b->colour);
    p.span(r->top, r->left, r->right);
    // A rectangle one row high has the same top and bottom row, which is painted once.
    if (r->bottom - 1 > r->top) p.span(r->bottom - 1, r->left, r->right);
    // The sides between those rows. For (0, 0, 5, 4) rows 0 and 3 are painted whole, and rows 1
    // and 2 get columns 0 and 4. A width of one column skips the right side.
    for (int32_t y = r->top + 1; y < r->bottom - 1; ++y) {
        p.span(y, r->left, static_cast<int64_t>(r->left) + 1);
        if (r->right - 1 > r->left) p.span(y, static_cast<int64_t>(r->right) - 1, r->right);
    }
    return 1;
}

BOOL FrameRgn(HDC handle, HRGN region, HBRUSH brush, int32_t width, int32_t height) {
    DeviceContext *dc = AsDC(handle);
    auto *b = static_cast<BrushObject *>(AsOwned(brush, GDI_KIND_BRUSH));
    RECT box;
    if (!dc || !b || !IsRegionObject(region) || width < 0 || height < 0) return FALSE;
    const int32_t kind = RegionObjectBounds(region, &box);
    if (kind == ERROR) return FALSE;
    // The box is read after this point alone, when the region is known to have an area.
    if (kind == NULLREGION || b->hollow) return TRUE;
    Painter p(dc, b->colour);
    try {
        // Declared outside the loop so that their storage is reused from row to row.
        std::vector<Span> above, here, below, part, frame, rest;
        for (int64_t y = box.top; y < box.bottom; ++y) {
            const int32_t row = static_cast<int32_t>(y);
            regionRow(region, row, here);
            if (here.empty()) continue;
            // The sums are made in 64 bits and clamped, so a height near the limits can't wrap
            // round to a row inside the region.
            regionRow(region, static_cast<int32_t>(std::max<int64_t>(y - height, INT32_MIN)), above);
            regionRow(region, static_cast<int32_t>(std::min<int64_t>(y + height, INT32_MAX)), below);
            // A pixel is frame when its neighbour at that distance on either side, or above
            // or below, lies outside the region.
            frame.clear();
            for (const Span &s : here) {
                const int64_t leftEnd = std::min<int64_t>(static_cast<int64_t>(s.left) + width, s.right);
                // Starting no earlier than leftEnd keeps the two strips apart. With width 3, [10,
                // 20) gives [10, 13) and [17, 20), while [10, 14) gives [10, 13) and [13, 14), the
                // whole span.
                const int64_t rightStart = std::max<int64_t>(static_cast<int64_t>(s.right) - width, leftEnd);
                if (s.left < leftEnd) frame.push_back(Span{s.left, static_cast<int32_t>(leftEnd)});
                if (rightStart < s.right) frame.push_back(Span{static_cast<int32_t>(rightStart), s.right});
            }
            part.clear();
            // What the row at the given distance lacks is edge. With height 2 the first two rows
            // of a rectangle are framed whole, since the rows two above them lie outside. Height 0
            // compares the row with itself and adds nothing.
            subtract(here, above, part);
            subtract(here, below, part);
            frame.insert(frame.end(), part.begin(), part.end());
            // Side strips and vertical parts overlap and come in no order. Sorting by left edge
            // lets the loop below merge them, so that a pixel is painted once.
            std::sort(frame.begin(), frame.end(), [](const Span &a, const Span &c) { return a.left < c.left; });
            rest.clear();
            for (const Span &s : frame) {
                if (!rest.empty() && s.left <= rest.back().right) rest.back().right = std::max(rest.back().right, s.right);
                else rest.push_back(s);
            }
            for (const Span &s : rest) p.span(row, s.left, s.right);
        }
    } catch (...) {
        return FALSE;
    }
    return TRUE;
}

BOOL FillRgn(HDC handle, HRGN region, HBRUSH brush) {
    DeviceContext *dc = AsDC(handle);
    auto *b = static_cast<BrushObject *>(AsOwned(brush, GDI_KIND_BRUSH));
    RECT box;
    if (!dc || !b || !IsRegionObject(region)) return FALSE;
    const int32_t kind = RegionObjectBounds(region, &box);
    if (kind == ERROR) return FALSE;
    if (kind == NULLREGION || b->hollow) return TRUE;
    Painter p(dc, b->colour);
    for (int32_t y = box.top; y < box.bottom; ++y) {
        const int32_t *spans = nullptr;
        uint32_t count = 0;
        // A row without spans to report is passed over. The others are painted as they come,
        // because Painter::span cuts them to the surface and drops empty ones.
        if (!RegionObjectRowSpans(region, y, &spans, &count)) continue;
        for (uint32_t i = 0; i + 1 < count; i += 2) p.span(y, spans[i], spans[i + 1]);
    }
    return TRUE;
}

BOOL PaintRgn(HDC handle, HRGN region) {
    DeviceContext *dc = AsDC(handle);
    // FillRgn checks the region; this adds just the brush selected in the context.
    return dc && dc->state.brush && FillRgn(handle, region, dc->state.brush);
}

BOOL BeginPath(HDC handle) {
    DeviceContext *dc = AsDC(handle);
    if (!dc) return FALSE;
    // Starting a path throws away an earlier one, even if it was finished but not yet used.
    dc->figures.clear();
    dc->recording = true, dc->pathReady = false, dc->figureOpen = false;
    return TRUE;
}

BOOL EndPath(HDC handle) {
    DeviceContext *dc = AsDC(handle);
    // Fails unless BeginPath came first, so pathReady is set for a finished recording alone.
    if (!dc || !dc->recording) return FALSE;
    dc->recording = false, dc->pathReady = true, dc->figureOpen = false;
    return TRUE;
}

BOOL SelectClipPath(HDC handle, int32_t mode) {
    DeviceContext *dc = AsDC(handle);
    if (!dc || !dc->pathReady || mode < RGN_AND || mode > RGN_COPY) return FALSE;
    BitmapDescriptor *b = SurfaceOf(dc);
    // Without a surface the height is 0 and the path gives no rows.
    const int32_t height = b ? viewOf(b).height : 0;
    try {
        Clip path = FigureInterior(dc->figures, height);
        // The top is 0 because FigureInterior counts its rows from the top of the surface.
        if (!combineClip(dc, 0, std::move(path.rows), mode)) return FALSE;
    } catch (...) {
        return FALSE;
    }
    // Reached on success alone: after a failure above, the path stays ready for another attempt.
    dc->figures.clear(); // a path is used up by selecting it
    dc->pathReady = false;
    return TRUE;
}

int32_t SelectClipRgn(HDC handle, HRGN region) {
    DeviceContext *dc = AsDC(handle);
    if (!dc) return ERROR;
    if (!region) {
        // A null region removes the clip, so the whole surface can be drawn on again.
        dc->state.clip = Clip{};
        return SIMPLEREGION;
    }
    RECT box;
    if (!IsRegionObject(region)) return ERROR;
    const int32_t kind = RegionObjectBounds(region, &box);
    if (kind == ERROR) return ERROR;
    try {
        // Built aside and moved in at the end, so that an exception leaves the old clip in force.
        // The spans are copied, and the region itself is not referenced afterwards.
        Clip c;
        c.active = true;
        // An empty region leaves an active clip without rows, which blocks drawing altogether.
        if (kind != NULLREGION) {
            c.top = box.top;
            c.rows.resize(static_cast<size_t>(static_cast<int64_t>(box.bottom) - box.top));
            for (size_t r = 0; r < c.rows.size(); ++r) regionRow(region, box.top + static_cast<int32_t>(r), c.rows[r]);
        }
        dc->state.clip = std::move(c);
    } catch (...) {
        return ERROR;
    }
    return clipKind(dc->state.clip);
}

BOOL BitBlt(HDC destination, int32_t x, int32_t y, int32_t width, int32_t height, HDC source, int32_t sourceX,
            int32_t sourceY, uint32_t operation) {
    DeviceContext *dd = AsDC(destination), *sd = AsDC(source);
    if (!dd || !sd || operation != SRCCOPY) return FALSE;
    BitmapDescriptor *db = SurfaceOf(dd), *sb = SurfaceOf(sd);
    // If both surfaces exist, a format that can't be drawn or a size of zero or less reports
    // success without copying. A missing surface gives FALSE.
    if (!db || !sb || !IsDrawable(db) || !IsDrawable(sb) || width <= 0 || height <= 0) return db && sb;
    const View dv = viewOf(db), sv = viewOf(sb);
    // Equal formats let stored pixels be copied as they are. Palette depths also need equal
    // palettes, as the same index would otherwise stand for another colour. IsDrawable has made
    // sure that both palettes exist.
    const bool same = db->bitsPerPixel == sb->bitsPerPixel && db->colorOrder == sb->colorOrder &&
                      (db->bitsPerPixel > 8 || (db->paletteEntries == sb->paletteEntries &&
                                                std::memcmp(db->palette, sb->palette,
                                                            sizeof(PaletteEntry) * static_cast<size_t>(db->paletteEntries)) == 0));
    // Whole runs can be copied as bytes when neither picture is turned or mirrored and each pixel
    // fills whole bytes.
    const bool straight = same && db->orientation == 1 && sb->orientation == 1 && db->bitsPerPixel % 8 == 0;
    std::unique_ptr<pxcore::NearestCache> cache;
    // Needed just when colours must be matched to a destination palette. It remembers matches
    // across the whole copy and has to be cleared before its first use.
    if (!same && db->bitsPerPixel <= 8) {
        cache.reset(new (std::nothrow) pxcore::NearestCache);
        if (!cache) return FALSE;
        pxcore::ClearNearestCache(cache.get());
    }
    const int32_t dbpp = db->bitsPerPixel, sbpp = sb->bitsPerPixel;
    const int32_t dbytes = dbpp / 8, sbytes = sbpp / 8;
    // At most what the depth can address: a 4-bit bitmap with 256 entries counts 16. Deeper
    // formats get 0 and don't use the value.
    const int32_t dentries = std::min(db->paletteEntries, dbpp <= 8 ? 1 << dbpp : 0);
    const int32_t sentries = std::min(sb->paletteEntries, sbpp <= 8 ? 1 << sbpp : 0);

    // One displayed pixel from the source to the destination.
    auto copyPixel = [&](int32_t dx, int32_t dy, int32_t sx, int32_t sy) {
        int32_t dr, dc2, sr, sc;
        storedAt(dv, dx, dy, &dr, &dc2);
        storedAt(sv, sx, sy, &sr, &sc);
        const uint8_t *s = storedRow(sb, sr);
        uint8_t *d = storedRow(db, dr);
        // Copies the stored pixel complete, including a fourth channel, which the converting path
        // below leaves alone.
        if (same) {
            if (dbpp >= 8) {
                std::memcpy(d + static_cast<size_t>(dc2) * dbytes, s + static_cast<size_t>(sc) * sbytes, static_cast<size_t>(dbytes));
            } else {
                putIndex(d, dbpp, dc2, getIndex(s, sbpp, sc));
            }
            return;
        }
        uint32_t r, g, b;
        if (sbpp <= 8) {
            const uint32_t v = getIndex(s, sbpp, sc);
            // An index beyond the source palette is read as black, not looked up past its end.
            const PaletteEntry e = static_cast<int32_t>(v) < sentries ? sb->palette[v] : PaletteEntry{0, 0, 0, 0};
            r = e.red, g = e.green, b = e.blue;
        } else {
            const uint8_t *q = s + static_cast<size_t>(sc) * sbytes;
            const bool rgb = sb->colorOrder == BITMAP_ORDER_RGB;
            if (sbpp == 16) {
                // Low byte first, as inkFor writes it. Grey keeps the high byte of its 16 bits.
                const uint32_t v = q[0] | (q[1] << 8);
                if (sb->colorOrder == BITMAP_ORDER_GRAY) {
                    r = g = b = v >> 8;
                } else {
                    const uint32_t hi = (v >> 10) & 31, mid = (v >> 5) & 31, lo = v & 31;
                    r = rgb ? lo : hi, g = mid, b = rgb ? hi : lo;
                    // Repeating the top bits fills the lower ones, so 31 becomes 255 and 16
                    // becomes 132; a plain shift would stop at 248.
                    r = (r << 3) | (r >> 2), g = (g << 3) | (g >> 2), b = (b << 3) | (b >> 2);
                }
            } else {
                // High byte of 16-bit samples; channel positions by the colour order.
                const pxcore::ChannelPositions at = pxcore::ChannelPositionsOf(sb->colorOrder, sbpp == 32 || sbpp == 64);
                const int32_t step = sbpp >= 48 ? 2 : 1, high = step - 1;
                r = q[at.red * step + high], g = q[at.green * step + high], b = q[at.blue * step + high];
            }
        }
        if (dbpp <= 8) {
            // The cache exists here: this branch means that the formats differ and the destination
            // has a palette depth, the condition under which it was created.
            putIndex(d, dbpp, dc2, pxcore::CachedNearest(cache.get(), db->palette, dentries, r, g, b));
        } else {
            const Ink ink = inkFor(db, r | (g << 8) | (b << 16));
            std::memcpy(d + static_cast<size_t>(dc2) * ink.stride + ink.offset, ink.bytes, static_cast<size_t>(ink.count));
        }
    };

    // The clip of the destination applies; that of the source context is not consulted.
    const Clip &clip = dd->state.clip;
    // A list of one span for rows without a clip, so that clipped and unclipped rows share the
    // loop below.
    std::vector<Span> whole(1);
    for (int64_t i = 0; i < height; ++i) {
        const int64_t ty = static_cast<int64_t>(y) + i, syy = static_cast<int64_t>(sourceY) + i;
        // Rows that miss either picture are skipped, so the destination keeps its old pixels
        // there.
        if (ty < 0 || ty >= dv.height || syy < 0 || syy >= sv.height) continue;
        // Destination columns whose source lies inside the source picture.
        const int64_t shift = static_cast<int64_t>(sourceX) - x;
        // Example: x = -5, width 20, sourceX 3 and a source 12 wide give a shift of 8. On a wide
        // destination left is 0 and right is min(15, 12 - 8) = 4, so columns 0 to 3 take source
        // columns 8 to 11.
        const int64_t left = std::max<int64_t>({static_cast<int64_t>(x), 0, -shift});
        const int64_t right = std::min<int64_t>({static_cast<int64_t>(x) + width, dv.width, sv.width - shift});
        if (left >= right) continue;
        const std::vector<Span> *spans = &whole;
        whole[0] = Span{static_cast<int32_t>(left), static_cast<int32_t>(right)};
        if (clip.active) {
            const int64_t r = ty - clip.top;
            if (r < 0 || r >= static_cast<int64_t>(clip.rows.size())) continue;
            spans = &clip.rows[static_cast<size_t>(r)];
        }
        for (const Span &s : *spans) {
            // Clip spans may reach past the copied range, so each is cut to it; the limits above
            // then still hold for both pictures.
            const int64_t a = std::max<int64_t>(left, s.left), e = std::min<int64_t>(right, s.right);
            if (a >= e) continue;
            if (straight) {
                // Adding the shift turns a destination column into its source column. It can't go
                // below 0, because left is at least -shift.
                std::memcpy(storedRow(db, static_cast<int32_t>(ty)) + static_cast<size_t>(a) * dbytes,
                            storedRow(sb, static_cast<int32_t>(syy)) + static_cast<size_t>(a + shift) * sbytes,
                            static_cast<size_t>(e - a) * dbytes);
                continue;
            }
            for (int64_t dx = a; dx < e; ++dx)
                copyPixel(static_cast<int32_t>(dx), static_cast<int32_t>(ty), static_cast<int32_t>(dx + shift),
                          static_cast<int32_t>(syy));
        }
    }
    return TRUE;
}

} // extern "C"
