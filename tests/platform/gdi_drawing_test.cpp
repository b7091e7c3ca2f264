// Drawing on bitmap device contexts: which pixels lines, pens, polygons, curves, frames,
// clips and copies touch.
#include "pxproc.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using pxtest::Bitmap;
using pxtest::MakeBitmap;
using pxtest::ReadSamples;
using Pixels = std::set<std::pair<int, int>>; // (x, y)

// All three channels are equal, so the result does not depend on channel order, and on a grey
// palette it selects the brightest entry.
constexpr ColorValue kWhite = 0xFFFFFF;

// An 8-bit grey canvas, all black: white drawing gives 255.
Bitmap canvas(int width, int height) { return MakeBitmap(width, height, 8, {}, BITMAP_ORDER_BGR, pxtest::GreyPalette(256)); }

// Indexes one sample per pixel, so it suits palette bitmaps. A 24-bit bitmap gives three samples
// per pixel, and tests on those index the samples themselves.
Pixels lit(const Bitmap &b) {
    Pixels out;
    const std::vector<uint32_t> s = ReadSamples(*b.get());
    for (int y = 0; y < b->height; ++y)
        for (int x = 0; x < b->width; ++x)
            if (s[static_cast<size_t>(y * b->width + x)]) out.insert({x, y});
    return out;
}

// Rows as text, '#' for a lit pixel: easy to compare with a drawn picture.
std::vector<std::string> picture(const Bitmap &b) {
    // Starts from rows of dots, top row first, so that a failed comparison prints as a readable
    // picture.
    std::vector<std::string> rows(static_cast<size_t>(b->height), std::string(static_cast<size_t>(b->width), '.'));
    for (auto [x, y] : lit(b)) rows[static_cast<size_t>(y)][static_cast<size_t>(x)] = '#';
    return rows;
}

// A context with a white pen of the width selected, released at the end.
struct Drawing {
    HDC dc;
    HPEN pen;
    // The pen the context held at creation. It is put back before the own pen is deleted.
    HGDIOBJ oldPen;
    // The context draws into b, so the bitmap has to outlive this object. The tests declare the
    // bitmap first, and locals are destroyed in reverse order.
    Drawing(Bitmap &b, int width = 1) : dc(CreateBitmapDC(b.get())), pen(CreatePen(PS_SOLID, width, kWhite)) {
        oldPen = SelectObject(dc, pen);
    }
    // Runs in the reverse order of construction: the pen is deselected before it is deleted, and
    // the context goes last because deselecting needs it.
    ~Drawing() {
        SelectObject(dc, oldPen);
        DeleteObject(pen);
        DeleteBitmapDC(dc);
    }
};

// The pixel count of a one-pixel line is the larger of the two distances, since the end point is
// left out: (7,0) to (1,3) spans 6 columns and 3 rows and gives 6. A line of no length draws
// nothing.
TEST(GdiLines, EndPointIsNotDrawnAndPositionMoves) {
    const struct {
        POINT from, to;
        int count;
    } cases[] = {
        {{1, 1}, {6, 1}, 5}, {{6, 1}, {1, 1}, 5}, {{2, 0}, {2, 7}, 7}, {{0, 0}, {7, 7}, 7},
        {{7, 0}, {1, 3}, 6}, {{1, 1}, {3, 8}, 7}, {{4, 4}, {4, 4}, 0}, {{4, 4}, {5, 5}, 1},
    };
    for (const auto &c : cases) {
        Bitmap b = canvas(10, 10);
        Drawing d(b);
        MoveToEx(d.dc, c.from.x, c.from.y, nullptr);
        EXPECT_TRUE(LineTo(d.dc, c.to.x, c.to.y));
        const Pixels p = lit(b);
        EXPECT_EQ(static_cast<int>(p.size()), c.count) << c.from.x << "," << c.from.y << " -> " << c.to.x << "," << c.to.y;
        EXPECT_EQ(p.count({c.to.x, c.to.y}), 0u);
        if (c.count) {
            EXPECT_EQ(p.count({c.from.x, c.from.y}), 1u);
        }
        POINT at;
        // MoveToEx reports the position it replaces, which is how the test reads where LineTo left
        // the context.
        MoveToEx(d.dc, 0, 0, &at);
        EXPECT_EQ(at.x, c.to.x);
        EXPECT_EQ(at.y, c.to.y);
    }
}

// Each step goes to a neighbouring pixel, so it paints just its own start. Four steps light four
// pixels, and the last point, (4,3), stays dark.
TEST(GdiLines, ChainOfNeighboursPaintsEachStartPixel) {
    Bitmap b = canvas(6, 4);
    Drawing d(b);
    const POINT chain[] = {{1, 1}, {2, 1}, {3, 2}, {4, 2}, {4, 3}};
    MoveToEx(d.dc, chain[0].x, chain[0].y, nullptr);
    for (size_t i = 1; i < 5; ++i) LineTo(d.dc, chain[i].x, chain[i].y);
    EXPECT_EQ(picture(b), (std::vector<std::string>{"......", ".##...", "...##.", "......"}));
}

TEST(GdiLines, WidePensStampDiscs) {
    // An even width has no centre pixel, so the disc of width 2 at (3,3) extends right and down to
    // column 4 and row 4. Width 5 loses its four corners, leaving 3 + 5 + 5 + 5 + 3 = 21 pixels.
    const struct {
        int width;
        std::vector<std::string> rows;
    } cases[] = {
        {2, {".......", ".......", ".......", "...##..", "...##..", ".......", "......."}},
        {3, {".......", ".......", "..###..", "..###..", "..###..", ".......", "......."}},
        {5, {".......", "..###..", ".#####.", ".#####.", ".#####.", "..###..", "......."}},
    };
    for (const auto &c : cases) {
        Bitmap b = canvas(7, 7);
        Drawing d(b, c.width);
        MoveToEx(d.dc, 3, 3, nullptr);
        LineTo(d.dc, 4, 3); // one point: one disc
        EXPECT_EQ(picture(b), c.rows) << "width " << c.width;
    }
    Bitmap b = canvas(12, 7);
    Drawing d(b, 3);
    MoveToEx(d.dc, 2, 3, nullptr);
    // The centres run from column 2 to 8, as column 9 is the end point. Discs of width 3 add one
    // column on each side, giving columns 1 to 9.
    LineTo(d.dc, 9, 3);
    EXPECT_EQ(picture(b), (std::vector<std::string>{"............", "............", ".#########..", ".#########..",
                                                    ".#########..", "............", "............"}));
}

TEST(GdiPolygons, InteriorAtPixelCentresThenOutline) {
    Bitmap b = canvas(10, 10);
    Drawing d(b);
    HBRUSH brush = CreateSolidBrush(kWhite);
    HGDIOBJ oldBrush = SelectObject(d.dc, brush);
    const POINT square[] = {{2, 2}, {7, 2}, {7, 7}, {2, 7}};
    // With no outline, the fill can be counted alone. The call returns the white pen, which is
    // selected again for the second polygon.
    HGDIOBJ pen = SelectObject(d.dc, GetStockObject(NULL_PEN));
    Polygon(d.dc, square, 4);
    EXPECT_EQ(lit(b).size(), 25u); // columns and rows 2..6
    SelectObject(d.dc, pen);
    Polygon(d.dc, square, 4);
    // The outline runs through the corner coordinates themselves, so the lit square grows from 5
    // by 5 to 6 by 6.
    EXPECT_EQ(lit(b).size(), 36u); // the outline adds column 7 and row 7

    // Even-odd: the inner pentagon of a five-pointed star stays empty.
    Bitmap star = canvas(21, 21);
    Drawing s(star);
    SelectObject(s.dc, GetStockObject(NULL_PEN));
    SelectObject(s.dc, GetStockObject(WHITE_BRUSH));
    // The points join every second tip, so the edges cross. Going right from (10,11) meets two
    // edges, near x = 13 and x = 15; two is even, so the centre counts as outside. A winding fill
    // would paint it.
    const POINT points[] = {{10, 0}, {16, 20}, {0, 7}, {20, 7}, {4, 20}};
    Polygon(s.dc, points, 5);
    const Pixels p = lit(star);
    EXPECT_EQ(p.count({10, 11}), 0u); // centre
    EXPECT_EQ(p.count({10, 3}), 1u);  // top point
    EXPECT_EQ(p.count({3, 8}), 1u);   // left point
    // The brush has to leave the context before it is deleted, and d is still alive here to allow
    // that.
    SelectObject(d.dc, oldBrush);
    DeleteObject(brush);
}

TEST(GdiCurves, BezierDrawsBothEnds) {
    Bitmap b = canvas(12, 8);
    Drawing d(b);
    // All four points lie in row 1, so the curve is a straight run from column 0 to 10. Eleven
    // pixels are expected where LineTo would give ten.
    const POINT straight[] = {{0, 1}, {3, 1}, {6, 1}, {10, 1}};
    EXPECT_TRUE(PolyBezier(d.dc, straight, 4));
    EXPECT_EQ(picture(b)[1], "###########.");
    // Seven points make two curves: one start, then two control points and an end for each. (11,7)
    // ends the first curve and starts the second.
    const POINT curve[] = {{0, 7}, {0, 2}, {11, 2}, {11, 7}, {11, 7}, {6, 7}, {5, 7}};
    EXPECT_TRUE(PolyBezier(d.dc, curve, 7));
    const Pixels p = lit(b);
    for (POINT q : {POINT{0, 7}, POINT{11, 7}, POINT{5, 7}}) EXPECT_EQ(p.count({q.x, q.y}), 1u) << q.x;
    EXPECT_FALSE(PolyBezier(d.dc, curve, 5)); // not 3k + 1 points
}

TEST(GdiFrames, RectangleRingAndRegionFrames) {
    Bitmap b = canvas(10, 10);
    HDC dc = CreateBitmapDC(b.get());
    HBRUSH brush = CreateSolidBrush(kWhite);
    const RECT whole{0, 0, 10, 10};
    FrameRect(dc, &whole, brush);
    EXPECT_EQ(lit(b).size(), 36u);
    DeleteObject(brush);
    DeleteBitmapDC(dc);

    // width is the thickness of the left and right sides, height that of the top and bottom. For 2
    // by 1 on 10 by 10 the untouched inside is 6 by 8, so 100 - 48 = 52 pixels are lit. With two
    // rows no inside is left.
    const struct {
        RECT shape;
        int width, height;
        size_t count;
    } cases[] = {
        {{0, 0, 10, 10}, 1, 1, 36}, // the outermost ring
        {{0, 0, 10, 10}, 2, 2, 64}, // two rings
        {{0, 0, 10, 10}, 2, 1, 52}, // two columns on each side, one row
        {{0, 2, 10, 5}, 1, 1, 22},  // three rows: both outer rows and the ends of the middle
        {{0, 2, 10, 4}, 1, 1, 20},  // two rows: every pixel
    };
    for (const auto &c : cases) {
        Bitmap frame = canvas(12, 12);
        HDC fdc = CreateBitmapDC(frame.get());
        HBRUSH white = CreateSolidBrush(kWhite);
        // Moved one pixel in from the border of the 12 by 12 canvas, so a stray pixel outside the
        // region would be counted and not cut off by the bitmap's edge.
        HRGN region = CreateRectRgn(c.shape.left + 1, c.shape.top + 1, c.shape.right + 1, c.shape.bottom + 1);
        EXPECT_TRUE(FrameRgn(fdc, region, white, c.width, c.height));
        EXPECT_EQ(lit(frame).size(), c.count) << c.width << "x" << c.height;
        DeleteObject(region);
        DeleteObject(white);
        DeleteBitmapDC(fdc);
    }
}

TEST(GdiFrames, FrameOfARegionWithAHole) {
    Bitmap b = canvas(7, 7);
    HDC dc = CreateBitmapDC(b.get());
    HRGN outer = CreateRectRgn(0, 0, 7, 7), hole = CreateRectRgn(3, 3, 4, 4);
    // outer is both an operand and the result, so from here on it is the 7 by 7 square without its
    // centre pixel.
    CombineRgn(outer, outer, hole, RGN_DIFF);
    FrameRgn(dc, outer, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)), 1, 1);
    // A region pixel belongs to the frame when a pixel beside, above or below it is outside. The
    // four such neighbours of the hole are lit; the diagonal ones, such as (2,2), are not, and
    // neither is the hole itself.
    EXPECT_EQ(picture(b), (std::vector<std::string>{"#######", "#.....#", "#..#..#", "#.#.#.#", "#..#..#", "#.....#",
                                                    "#######"}));
    DeleteObject(outer);
    DeleteObject(hole);
    DeleteBitmapDC(dc);
}

TEST(GdiClip, PathClipLimitsBitBltToTheTriangle) {
    Bitmap b = MakeBitmap(10, 10, 24, {});
    HDC dc = CreateBitmapDC(b.get());
    // Saved before the clip is set, so that restoring can remove it. The first save returns level
    // 1.
    const int level = SaveDC(dc);
    EXPECT_EQ(level, 1);
    BeginPath(dc);
    const POINT triangle[] = {{0, 0}, {10, 0}, {10, 10}};
    // Between BeginPath and EndPath the polygon is recorded as a path instead of being painted,
    // which the all-zero samples below confirm.
    EXPECT_TRUE(Polygon(dc, triangle, 3));
    EndPath(dc);
    EXPECT_TRUE(SelectClipPath(dc, RGN_COPY));
    EXPECT_EQ(ReadSamples(*b), std::vector<uint32_t>(300, 0)); // recording draws nothing

    HDC memory = CreateCompatibleDC(dc);
    HBITMAP box = CreateCompatibleBitmap(dc, 10, 10);
    // The memory context needs a bitmap of its own to draw on. The one it held before is kept, so
    // that box can be deselected and deleted later.
    HGDIOBJ old = SelectObject(memory, box);
    const RECT all{0, 0, 10, 10};
    FillRect(memory, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    EXPECT_TRUE(BitBlt(dc, 0, 0, 10, 10, memory, 0, 0, SRCCOPY));
    const std::vector<uint32_t> s = ReadSamples(*b);
    int white = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            // Each pixel has three samples, so 3 * (y * 10 + x) is the first sample of pixel (x,
            // y).
            const bool on = s[static_cast<size_t>(3 * (y * 10 + x))] == 255;
            EXPECT_EQ(on, x >= y) << x << "," << y; // centre on or right of the diagonal
            white += on;
        }
    // Row y lights columns y to 9, which is 10 - y pixels: 10 + 9 + ... + 1 = 55.
    EXPECT_EQ(white, 55);

    EXPECT_TRUE(RestoreDC(dc, -1)); // the clip goes with the saved state
    // One save allows one restore, so with nothing left to restore the second call fails.
    EXPECT_FALSE(RestoreDC(dc, -1));
    EXPECT_TRUE(BitBlt(dc, 0, 0, 10, 10, memory, 0, 0, SRCCOPY));
    EXPECT_EQ(ReadSamples(*b), std::vector<uint32_t>(300, 255));
    EXPECT_FALSE(BitBlt(dc, 0, 0, 10, 10, memory, 0, 0, 0x00EE0086)); // only source copy
    // The bitmap is taken out of the memory context before it is deleted, and both contexts go
    // after that.
    SelectObject(memory, old);
    DeleteObject(box);
    DeleteDC(memory);
    DeleteBitmapDC(dc);
}

TEST(GdiClip, RegionClipAndOffsetBlitBetweenFormats) {
    Bitmap b = canvas(8, 8);
    HDC dc = CreateBitmapDC(b.get());
    HRGN clip = CreateRectRgn(2, 2, 5, 5);
    EXPECT_EQ(SelectClipRgn(dc, clip), SIMPLEREGION);
    DeleteObject(clip); // the context keeps a copy
    const RECT all{0, 0, 8, 8};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    EXPECT_EQ(lit(b).size(), 9u);
    // A null region removes the clip. Otherwise the black fill and the copy below would be
    // confined to the 3 by 3 square.
    SelectClipRgn(dc, nullptr);

    // A 24-bit source copied into the 8-bit grey canvas at an offset, cut at both edges.
    Bitmap source = MakeBitmap(4, 4, 24, std::vector<uint32_t>(48, 128));
    HDC sdc = CreateBitmapDC(source.get());
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    // The copy would cover columns 6 to 9 and rows -1 to 2. On the 8 by 8 canvas that leaves
    // columns 6 and 7 in rows 0 to 2, six pixels.
    EXPECT_TRUE(BitBlt(dc, 6, -1, 4, 4, sdc, 0, 0, SRCCOPY));
    const std::vector<uint32_t> s = ReadSamples(*b);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(s[static_cast<size_t>(y * 8 + x)], (x >= 6 && y <= 2) ? 128u : 0u);
    DeleteBitmapDC(sdc);
    DeleteBitmapDC(dc);
}

TEST(GdiSurfaces, PixelWritersOfEveryDepth) {
    std::vector<PaletteEntry> sixteen = pxtest::GreyPalette(16);
    // Gives the 4-bit case an exact match. The entry lists blue, green, red, while
    // MAKE_COLOR_VALUE takes red first, so both describe the same colour.
    sixteen[9] = PaletteEntry{50, 100, 200, 0};
    const ColorValue colour = MAKE_COLOR_VALUE(200, 100, 50);
    // A 16-bit pixel is one packed sample with 5 bits per channel: 200, 100 and 50 shift right by
    // 3 to 25, 12 and 6, and the colour order decides which end red takes. For 48 and 64 bits each
    // channel is multiplied by 257, so that 255 would reach 65535.
    const struct {
        int bpp, order;
        std::vector<PaletteEntry> palette;
        ColorValue colour;
        std::vector<uint32_t> expected; // samples of the drawn pixel
    } cases[] = {
        {1, BITMAP_ORDER_BGR, pxtest::GreyPalette(2), kWhite, {1}},
        {4, BITMAP_ORDER_BGR, sixteen, colour, {9}},
        {8, BITMAP_ORDER_BGR, pxtest::GreyPalette(256), MAKE_COLOR_VALUE(90, 90, 90), {90}},
        {16, BITMAP_ORDER_BGR, {}, colour, {(25u << 10) | (12u << 5) | 6u}},
        {16, BITMAP_ORDER_RGB, {}, colour, {(6u << 10) | (12u << 5) | 25u}},
        {24, BITMAP_ORDER_BGR, {}, colour, {50, 100, 200}},
        {24, BITMAP_ORDER_RGB, {}, colour, {50, 100, 200}},
        {32, BITMAP_ORDER_BGR, {}, colour, {50, 100, 200, 0}},
        {48, BITMAP_ORDER_BGR, {}, colour, {50 * 257, 100 * 257, 200 * 257}},
        {64, BITMAP_ORDER_BGR, {}, colour | 0x04000000u, {50 * 257, 100 * 257, 200 * 257, 0}},
    };
    for (const auto &c : cases) {
        Bitmap b = MakeBitmap(3, 2, c.bpp, {}, c.order, c.palette);
        HDC dc = CreateBitmapDC(b.get());
        ASSERT_NE(dc, nullptr) << c.bpp;
        HPEN pen = CreatePen(PS_SOLID, 1, c.colour);
        HGDIOBJ old = SelectObject(dc, pen);
        MoveToEx(dc, 1, 1, nullptr);
        LineTo(dc, 2, 1);
        const std::vector<uint32_t> s = ReadSamples(*b);
        const size_t n = c.expected.size();
        // The line paints pixel (1,1) of a bitmap 3 wide, which is pixel 1 * 3 + 1 = 4, so its n
        // samples start at 4 * n.
        const std::vector<uint32_t> pixel(s.begin() + static_cast<long>(4 * n), s.begin() + static_cast<long>(5 * n));
        EXPECT_EQ(pixel, c.expected) << c.bpp << "/" << c.order;
        EXPECT_EQ(std::vector<uint32_t>(s.begin(), s.begin() + static_cast<long>(4 * n)), std::vector<uint32_t>(4 * n, 0));
        SelectObject(dc, old);
        DeleteObject(pen);
        DeleteBitmapDC(dc);
    }
}

TEST(GdiSurfaces, DrawingFollowsTheDisplayedPicture) {
    // Displayed (x, y) = (2, 0) on a picture displayed 3 wide and 2 high.
    const struct {
        // Stored position of the displayed pixel. Orientation 3 turns the picture by 180 degrees,
        // so (2,0) on 3 by 2 is stored in column 2 - 2 = 0 and row 1 - 0 = 1.
        int orientation, storedRow, storedColumn;
    } cases[] = {{1, 0, 2}, {2, 0, 0}, {3, 1, 0}, {4, 1, 2}, {5, 2, 0}, {6, 0, 0}, {7, 0, 1}, {8, 2, 1}};
    for (const auto &c : cases) {
        const bool turned = c.orientation >= 5;
        // Orientations 5 to 8 exchange rows and columns, so the bitmap is stored 2 wide and 3 high
        // to be displayed 3 by 2.
        Bitmap b = MakeBitmap(turned ? 2 : 3, turned ? 3 : 2, 8, {}, BITMAP_ORDER_BGR, pxtest::GreyPalette(256));
        b->orientation = c.orientation;
        Drawing d(b);
        MoveToEx(d.dc, 2, 0, nullptr);
        LineTo(d.dc, 3, 0);
        const Pixels p = lit(b);
        ASSERT_EQ(p.size(), 1u) << c.orientation;
        // The set holds (x, y), so the column comes first, the reverse of the order in the table.
        EXPECT_EQ(*p.begin(), std::make_pair(c.storedColumn, c.storedRow)) << c.orientation;
    }
}

TEST(GdiObjects, SelectionDeletionAndRefusals) {
    Bitmap b = canvas(4, 4);
    HDC dc = CreateBitmapDC(b.get());
    HPEN pen = CreatePen(PS_SOLID, 1, kWhite);
    HGDIOBJ stockPen = SelectObject(dc, pen);
    EXPECT_EQ(stockPen, GetStockObject(BLACK_PEN));
    EXPECT_TRUE(DeleteObject(pen)); // still selected: kept until deselected
    MoveToEx(dc, 0, 0, nullptr);
    LineTo(dc, 2, 0);
    EXPECT_EQ(lit(b).size(), 2u);
    // The deleted pen is still returned as the previous object. Deselecting it ends its life, so
    // the handle is used here just for comparison.
    EXPECT_EQ(SelectObject(dc, stockPen), pen);
    EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_PEN))); // stock objects stay
    // The black pen was selected again two calls earlier, so it is also the previous object. This
    // shows that it still works after DeleteObject.
    EXPECT_EQ(SelectObject(dc, GetStockObject(BLACK_PEN)), GetStockObject(BLACK_PEN));

    // Region handles are recognised by their header, so the stand-in is at least that big.
    alignas(16) uint8_t notAnObject[64] = {};
    EXPECT_FALSE(DeleteObject(notAnObject));
    EXPECT_EQ(SelectObject(dc, notAnObject), nullptr);
    EXPECT_FALSE(LineTo(notAnObject, 1, 1));
    EXPECT_EQ(DeleteBitmapDC(dc), RES_SUCCESS);
    // A context handle that was already deleted has to be refused and not released twice.
    EXPECT_NE(DeleteBitmapDC(dc), RES_SUCCESS);

    Bitmap grey12 = MakeBitmap(2, 2, 12, {});
    EXPECT_EQ(CreateBitmapDC(grey12.get()), nullptr);
    EXPECT_EQ(CreateBitmapDC(nullptr), nullptr);
}

TEST(GdiPalettes, BitmapPaletteForTheContext) {
    std::vector<PaletteEntry> colours = pxtest::GreyPalette(16);
    colours[3] = PaletteEntry{1, 2, 3, 0};
    Bitmap b = MakeBitmap(2, 2, 4, {}, BITMAP_ORDER_BGR, colours);
    Bitmap deep = MakeBitmap(2, 2, 24, {});
    HDC dc = CreateBitmapDC(b.get());
    EXPECT_EQ(CreateBitmapPaletteForDC(dc, deep.get()), nullptr);
    HPALETTE palette = CreateBitmapPaletteForDC(dc, b.get());
    ASSERT_NE(palette, nullptr);
    PaletteEntry back[16];
    // A null buffer with a count of 0 asks how many entries the palette has.
    EXPECT_EQ(GetPaletteHandleEntries(palette, nullptr, 0), 16);
    // The count limits the copy to entries 0 to 3, so back[3] is the last one filled. Its red is
    // the third value of {1, 2, 3, 0}.
    EXPECT_EQ(GetPaletteHandleEntries(palette, back, 4), 4);
    EXPECT_EQ(back[3].red, 3);
    HPALETTE old = SelectPalette(dc, palette, FALSE);
    EXPECT_EQ(RealizePalette(dc), 16u);
    // The palette is deselected before it is deleted. After that, its handle yields 0 entries.
    EXPECT_EQ(SelectPalette(dc, old, FALSE), palette);
    EXPECT_TRUE(DeleteObject(palette));
    EXPECT_EQ(GetPaletteHandleEntries(palette, back, 4), 0);
    DeleteBitmapDC(dc);
}

// expected is taken by value, so callers can pass a temporary and its address can still be given
// to EqualRect.
bool same(const RECT &r, RECT expected) { return EqualRect(&r, &expected); }

TEST(UserRectangles, Helpers) {
    RECT a, b, out;
    SetRect(&a, 0, 0, 10, 10);
    SetRect(&b, 5, 5, 15, 20);
    EXPECT_TRUE(IntersectRect(&out, &a, &b));
    EXPECT_TRUE(same(out, RECT{5, 5, 10, 10}));
    EXPECT_TRUE(UnionRect(&out, &a, &b));
    EXPECT_TRUE(same(out, RECT{0, 0, 15, 20}));
    // Moves b to {25, 5, 35, 20}, clear of a, whose right edge is 10. A failed intersection must
    // also empty the output rectangle.
    OffsetRect(&b, 20, 0);
    EXPECT_FALSE(IntersectRect(&out, &a, &b));
    EXPECT_TRUE(IsRectEmpty(&out));
    // The amounts apply to each side: -2 moves left and right inwards to 2 and 8, and 1 moves top
    // and bottom outwards to -1 and 11.
    InflateRect(&a, -2, 1);
    EXPECT_TRUE(same(a, RECT{2, -1, 8, 11}));
    EXPECT_TRUE(PtInRect(&a, POINT{2, -1}));
    EXPECT_FALSE(PtInRect(&a, POINT{8, 5})); // right edge is outside
    SetRectEmpty(&b);
    EXPECT_TRUE(UnionRect(&out, &a, &b));
    EXPECT_TRUE(EqualRect(&out, &a)); // an empty rectangle adds nothing
    CopyRect(&b, &a);
    EXPECT_TRUE(EqualRect(&a, &b));
}

} // namespace

namespace {

// Pixels of 3, 5, 6 and 7 bits straddle byte boundaries: a filled rectangle must set
// exactly its own pixels to the brush's palette index and leave its neighbours alone.
TEST(GdiSurfaces, FillsOfOddDepthsSetPixelsThatStraddleBytes) {
    for (int bpp : {3, 5, 6, 7}) {
        const int entries = 1 << bpp;
        Bitmap b = MakeBitmap(11, 3, bpp, {}, BITMAP_ORDER_BGR, pxtest::GreyPalette(entries));
        HDC dc = CreateBitmapDC(b.get());
        ASSERT_NE(dc, nullptr) << bpp;
        HBRUSH brush = CreateSolidBrush(kWhite);
        // Right and bottom are excluded, so this covers pixels 2 to 8 of row 1. At 3 bits they
        // take bits 6 to 26 of the row, starting in the middle of byte 0 and ending inside byte 3,
        // and pixel 2 itself crosses into byte 1.
        const RECT r{2, 1, 9, 2};
        EXPECT_NE(FillRect(dc, &r, brush), 0);
        DeleteObject(brush);
        DeleteBitmapDC(dc);
        const std::vector<uint32_t> s = ReadSamples(*b.get());
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 11; ++x) {
                const bool inside = y == 1 && x >= 2 && x < 9;
                // White maps to the last palette entry, which has all bits of the pixel set: 7 at
                // 3 bits, 127 at 7 bits.
                EXPECT_EQ(s[static_cast<size_t>(y * 11 + x)], inside ? static_cast<uint32_t>(entries - 1) : 0u)
                    << bpp << " bits at " << x << "," << y;
            }
    }
}

}  // namespace

namespace {

// Drawing writes each channel where the kernel keeps it, for every colour order, and
// leaves the unused fourth sample alone.
TEST(GdiSurfaces, ColourOrdersPlaceChannelsAsTheKernelDoes) {
    // In the 64-bit case both bytes of a channel are equal, as 10 * 257 is 0x0A0A, so the expected
    // bytes do not depend on byte order.
    const struct {
        int bpp, order;
        std::vector<int> bytes; // expected stored bytes of one pixel; -1: untouched (0x55)
    } cases[] = {
        {24, BITMAP_ORDER_BGR, {30, 20, 10}},
        {24, BITMAP_ORDER_RGB, {10, 20, 30}},
        {24, BITMAP_ORDER_ALT, {10, 20, 30}},
        {32, BITMAP_ORDER_BGR, {30, 20, 10, -1}},
        {32, BITMAP_ORDER_ALT, {-1, 10, 20, 30}},
        {64, BITMAP_ORDER_ALT, {-1, -1, 10, 10, 20, 20, 30, 30}},
    };
    for (const auto &c : cases) {
        BitmapDescriptor d{};
        ASSERT_EQ(CreateBitmap(&d, PX_DESCRIPTOR_SIZE, 1, 2, 1, c.bpp, c.order, nullptr, 1, nullptr, 0), RES_SUCCESS);
        // A known pattern, unlike any of the three channel values, shows which bytes the fill
        // wrote and which it left alone.
        std::memset(d.data, 0x55, static_cast<size_t>(d.bytesPerLine));
        HDC dc = CreateBitmapDC(&d);
        HBRUSH brush = CreateSolidBrush(MAKE_COLOR_VALUE(10, 20, 30));
        const RECT r{0, 0, 1, 1};
        EXPECT_NE(FillRect(dc, &r, brush), 0);
        DeleteObject(brush);
        DeleteBitmapDC(dc);
        for (size_t i = 0; i < c.bytes.size(); ++i)
            EXPECT_EQ(d.data[i], c.bytes[i] < 0 ? 0x55 : c.bytes[i]) << c.bpp << "/" << c.order << " byte " << i;
        // The second pixel is not touched.
        EXPECT_EQ(d.data[c.bytes.size()], 0x55);
        // Reading back through the kernel's conversion gives the colour again.
        EXPECT_EQ(GetPixelColor(&d, 0, 0) & 0xFFFFFF, MAKE_COLOR_VALUE(10, 20, 30)) << c.bpp << "/" << c.order;
        // The descriptor is a local, but its pixel memory has to be released here, after the
        // context that drew on it is gone.
        FreeBitmap(&d);
    }
}

}  // namespace
