// Conversions through a palette handle and with error diffusion, turns about a given centre,
// drawing scaled into a bitmap, cropping and signed grey to unsigned.
#include <gtest/gtest.h>

#include <cstring>

#include "support/fixtures.h"

#include <climits>
#include <vector>

using pxtest::Bitmap;
using pxtest::MakeBitmap;
using pxtest::ReadSamples;

namespace {

// Neighbouring samples differ, so a shifted or swapped pixel shows up in a comparison. With modulo
// 2 the values alternate 1, 0, 1, 0; with 256 none repeats within 256 samples, because 7 and 256
// share no factor.
std::vector<uint32_t> Ramp(int n, uint32_t modulo) {
    std::vector<uint32_t> v(n);
    for (int i = 0; i < n; ++i) v[i] = (uint32_t)(i * 7 + 3) % modulo;
    return v;
}

// n distinct colours (red rises with the index).
std::vector<PaletteEntry> Distinct(int n) {
    // The second and third fields move by 256 / n per entry, 16 for n = 16 and 1 for n = 256,
    // which keeps the entries different. Above 256 entries that step would be zero.
    std::vector<PaletteEntry> p(n);
    for (int i = 0; i < n; ++i)
        p[i] = PaletteEntry{(uint8_t)((i * 37 + 11) & 255), (uint8_t)(255 - i * (256 / n)), (uint8_t)(i * (256 / n)), 0};
    return p;
}

int32_t Convert(BitmapDescriptor *b, int32_t bpp, uint32_t flags, HPALETTE handle = nullptr, int32_t entries = 0,
                const PaletteEntry *colours = nullptr) {
    // Source and destination are the same descriptor, so the conversion happens in place and a
    // caller that needs the old pixels must read them beforehand.
    return ConvertBitmapBits(b, b, PX_DESCRIPTOR_SIZE, bpp, flags, entries, handle, colours, nullptr, nullptr);
}

bool SameEntries(const BitmapDescriptor &b, const std::vector<PaletteEntry> &p) {
    // The count is compared first, so the loop can't run past the shorter palette, and a missing
    // palette counts as a mismatch. The fourth byte of an entry takes no part.
    if (b.paletteEntries != (int32_t)p.size() || !b.palette) return false;
    for (size_t i = 0; i < p.size(); ++i)
        if (b.palette[i].red != p[i].red || b.palette[i].green != p[i].green || b.palette[i].blue != p[i].blue)
            return false;
    return true;
}

}  // namespace

TEST(GeometryConvertHandle, PaletteRoundTripsRestoreIndicesAndPalette) {
    struct Case { int bpp; std::vector<PaletteEntry> palette; int via; uint32_t back; };
    const Case cases[] = {
        {1, pxtest::Palette({{255, 255, 255}, {0, 0, 0}}), 8, CONVERT_USE_PALETTE},  // white first
        {1, pxtest::Palette({{200, 30, 40}, {20, 40, 220}}), 8, CONVERT_USE_PALETTE},
        {4, Distinct(16), 24, CONVERT_USE_PALETTE},
        {8, Distinct(256), 24, CONVERT_USE_PALETTE},
        // Exact colours leave no error to diffuse.
        {8, Distinct(256), 24, CONVERT_USE_PALETTE | CONVERT_DITHER},
    };
    for (const Case &c : cases) {
        // A depth of bpp bits addresses 1 << bpp entries, and taking the ramp modulo n keeps each
        // sample a valid index into the palette.
        const int n = 1 << c.bpp;
        const std::vector<uint32_t> samples = Ramp(7 * 5, (uint32_t)n);
        Bitmap b = MakeBitmap(7, 5, c.bpp, samples, BITMAP_ORDER_BGR, c.palette);
        // The handle is made while the bitmap still has its original palette. After the conversion
        // to c.via it is what brings the original colours, in their original order, into the
        // conversion back.
        HPALETTE handle = CreatePaletteHandle(b.get());
        ASSERT_NE(handle, nullptr);
        ASSERT_EQ(Convert(b.get(), c.via, CONVERT_LUT_RGB), RES_SUCCESS);
        ASSERT_EQ(b->bitsPerPixel, c.via);
        ASSERT_EQ(Convert(b.get(), c.bpp, c.back, handle), RES_SUCCESS);
        EXPECT_EQ(b->bitsPerPixel, c.bpp);
        EXPECT_EQ(ReadSamples(*b), samples) << c.bpp << " via " << c.via << " flags " << c.back;
        // The 35 pixels can't reach all 256 entries of the 8-bit cases, so the palette is compared
        // on its own as well.
        EXPECT_TRUE(SameEntries(*b, c.palette)) << c.bpp;
        EXPECT_TRUE(DeleteObject(handle));
    }
}

TEST(GeometryConvertHandle, EntriesLimitHandleAndColoursComeFirst) {
    // The handle has red at index 0 and blue at index 1, while the pixels below come blue first.
    // Index order and pixel order are therefore opposite.
    const std::vector<PaletteEntry> red = pxtest::Palette({{255, 0, 0}, {0, 0, 255}});
    Bitmap model = MakeBitmap(2, 1, 1, {0, 1}, BITMAP_ORDER_BGR, red);
    HPALETTE handle = CreatePaletteHandle(model.get());
    ASSERT_NE(handle, nullptr);
    const std::vector<uint32_t> blueRed = {255, 0, 0, 0, 0, 255};  // blue, then red
    // Only the first entry of the handle.
    Bitmap b = MakeBitmap(2, 1, 24, blueRed);
    // With the limit of 1 the handle offers red alone, so the blue pixel also has to take index 0.
    // The resulting palette has one entry although one bit could address two.
    ASSERT_EQ(Convert(b.get(), 1, CONVERT_USE_PALETTE, handle, 1), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(b->paletteEntries, 1);
    // A colours array wins over the handle.
    const std::vector<PaletteEntry> blueFirst = pxtest::Palette({{0, 0, 255}, {255, 0, 0}});
    Bitmap c = MakeBitmap(2, 1, 24, blueRed);
    // The array lists the colours the other way round from the handle. The handle would give 1, 0
    // and the array gives 0, 1, so the samples tell which palette was used.
    ASSERT_EQ(Convert(c.get(), 1, CONVERT_USE_PALETTE, handle, 2, blueFirst.data()), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*c), (std::vector<uint32_t>{0, 1}));
    // A handle that is gone is refused and the bitmap stays as it was.
    ASSERT_TRUE(DeleteObject(handle));
    Bitmap d = MakeBitmap(2, 1, 24, blueRed);
    EXPECT_EQ(Convert(d.get(), 1, CONVERT_USE_PALETTE, handle), RES_INVALID_PARAMETER);
    // Since the conversion works in place, both the depth and the samples are checked to show that
    // the refusal came before any change.
    EXPECT_EQ(d->bitsPerPixel, 24);
    EXPECT_EQ(ReadSamples(*d), blueRed);
}

TEST(GeometryConvertDither, DiffusionKeepsTheMeanAndNoDitherWins) {
    const int W = 16, H = 8;
    const std::vector<uint32_t> flat(W * H * 3, 128);
    // Equal bounds demand an exact count: the first two cases need all 16 * 8 = 128 pixels white.
    // The diffused case allows 61 to 67, because grey 128 is about half of 255 and so about half
    // the pixels turn white.
    struct Case { uint32_t flags; int minWhite, maxWhite; };
    const Case cases[] = {
        {CONVERT_FIXED_PALETTE, W * H, W * H},                                     // 128 is nearer white
        {CONVERT_FIXED_PALETTE | CONVERT_DITHER | CONVERT_NO_DITHER, W * H, W * H},
        {CONVERT_FIXED_PALETTE | CONVERT_DITHER, W * H / 2 - 3, W * H / 2 + 3},
    };
    for (const Case &c : cases) {
        Bitmap b = MakeBitmap(W, H, 24, flat);
        ASSERT_EQ(Convert(b.get(), 1, c.flags), RES_SUCCESS);
        int white = 0;
        // One-bit samples are 0 or 1 and white is index 1 here, so their sum is the number of
        // white pixels.
        for (uint32_t s : ReadSamples(*b)) white += (int)s;
        EXPECT_GE(white, c.minWhite) << c.flags;
        EXPECT_LE(white, c.maxWhite) << c.flags;
    }
    // A colour of the fixed cube carries no error: one index everywhere.
    Bitmap cube = MakeBitmap(W, H, 24, [&] {
        // The samples are in blue, green, red order, and each is a multiple of 51: 3, 2 and 1
        // times.
        std::vector<uint32_t> v;
        for (int i = 0; i < W * H; ++i) v.insert(v.end(), {153, 102, 51});
        return v;
    }());
    ASSERT_EQ(Convert(cube.get(), 8, CONVERT_FIXED_PALETTE | CONVERT_DITHER), RES_SUCCESS);
    const std::vector<uint32_t> s = ReadSamples(*cube);
    // Comparing with the first sample asks for a uniform result without fixing which index the
    // colour has in the palette.
    EXPECT_EQ(s, std::vector<uint32_t>(W * H, s[0]));
    // A uniform but wrong index would pass the check above, so one pixel is also read back as a
    // colour. MAKE_COLOR_VALUE takes red first, the reverse of the sample order.
    EXPECT_EQ(GetPixelColor(cube.get(), 3, 3), MAKE_COLOR_VALUE(51, 102, 153));
}

TEST(GeometryRotateCentre, QuarterTurnsAboutTheGivenCentre) {
    // Angles are in hundredths of a degree, so 9000 is a quarter turn. The centre is given as
    // column, then row, and may lie on a corner or off the middle of the picture.
    struct Case { int bpp, w, h; int32_t angle; uint32_t mode; int cx, cy; };
    const Case cases[] = {
        {24, 5, 5, 9000, 0, 2, 2},  {24, 4, 3, 9000, 2, 1, 1},  {24, 4, 3, -9000, 4, 0, 0},
        {24, 6, 4, 18000, 0, 3, 1}, {24, 5, 5, 27000, 2, 4, 0}, {24, 3, 4, 9000 + 36000, 1, 0, 3},
        {1, 9, 3, 9000, 2, 4, 1},   {12, 4, 3, -9000, 4, 2, 1},  // nearest for palettes; packed grey
    };
    // Three different channels reveal a swapped order. In 12-bit grey the fill becomes (2 * 1 + 5
    // * 2 + 3 + 4) / 8 = 2, which widens to 2 * 257 = 514 and is cut to 514 >> 4 = 32.
    const ColorValue fill = MAKE_COLOR_VALUE(1, 2, 3);
    for (const Case &c : cases) {
        const int order = c.bpp == 12 ? BITMAP_ORDER_GRAY : BITMAP_ORDER_BGR;
        const int spp = pxtest::SamplesPerPixel(c.bpp, order);
        // One-bit samples have to be 0 or 1. The modulus 251 keeps the others within a byte, so
        // the same ramp serves 24-bit and 12-bit pixels.
        const std::vector<uint32_t> samples = Ramp(c.w * c.h * spp, c.bpp == 1 ? 2u : 251u);
        // Blue, green, red of the fill; black for the 1-bit palette; its grey level for 12 bits.
        const std::vector<uint32_t> filled = c.bpp == 24 ? std::vector<uint32_t>{3, 2, 1}
                                             : c.bpp == 1 ? std::vector<uint32_t>{0}
                                                          : std::vector<uint32_t>{((2 * 1 + 5 * 2 + 3 + 4) / 8) * 257u >> 4};
        Bitmap b = MakeBitmap(c.w, c.h, c.bpp, samples, order);
        RECT one{1, 0, 2, 1};  // row 0, column 1
        ASSERT_EQ(SetBitmapRegionRect(b.get(), nullptr, &one, REGION_MODE_SET), RES_SUCCESS);
        ASSERT_EQ(RotateBitmapAboutCenter(b.get(), c.angle, c.mode, fill, 0, 100, c.cx, c.cy), RES_SUCCESS);
        // The frame keeps its size even for a quarter turn of a 4 x 3 picture. Pixels turned out
        // of it are lost, and places that no source pixel reaches take the fill.
        ASSERT_EQ(b->width, c.w);
        ASSERT_EQ(b->height, c.h);
        const std::vector<uint32_t> turned = ReadSamples(*b);
        // The remainder of a negative number is negative in C++, so 4 is added before the second
        // remainder: -9000 gives -1 and then 3. A full extra turn drops out, as 45000 gives 5 and
        // then 1.
        int q = ((c.angle / 9000) % 4 + 4) % 4;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                // The check runs backwards, from each target pixel to the source pixel it must
                // have come from, so uncovered places are tested too. dx and dy are the target's
                // offset from the centre.
                int dx = x - c.cx, dy = y - c.cy, sx, sy;
                if (q == 1) {
                    // This is a clockwise turn. About centre (1, 1), the target x = 2, y = 1 has
                    // dx = 1, dy = 0 and reads x = 1, y = 0: the pixel above the centre moves to
                    // its right.
                    sx = c.cx + dy, sy = c.cy - dx;
                } else if (q == 2) {
                    sx = c.cx - dx, sy = c.cy - dy;
                } else {
                    // Here q is 3, a quarter turn the other way. None of the cases gives q = 0,
                    // and one with angle 0 would also land in this branch.
                    sx = c.cx - dy, sy = c.cy + dx;
                }
                bool inside = sx >= 0 && sy >= 0 && sx < c.w && sy < c.h;
                for (int k = 0; k < spp; ++k) {
                    uint32_t want = inside ? samples[(sy * c.w + sx) * spp + k] : filled[k];
                    ASSERT_EQ(turned[(y * c.w + x) * spp + k], want)
                        << c.bpp << ": " << c.angle << " about " << c.cx << "," << c.cy << " at " << y << "," << x;
                }
                // IsPointInBitmapRegion takes the row before the column. The region started as the
                // single pixel at row 0, column 1, so it must now cover just the place that this
                // pixel moved to, or nothing if it left the frame.
                EXPECT_EQ(IsPointInBitmapRegion(b.get(), y, x) != 0, sx == 1 && sy == 0) << y << "," << x;
            }
    }
}

TEST(GeometryRotateCentre, ProgressRunsFromStartToEndAndStops) {
    const std::vector<uint32_t> samples = Ramp(6 * 4, 256);
    {
        Bitmap b = MakeBitmap(6, 4, 8, samples);
        pxtest::StatusRecorder recorder;
        // 3000 is thirty degrees, so this run covers an angle that is not a quarter turn, while
        // the stopped runs below use one. The reported range is the 20 to 60 passed in, not 0 to
        // 100.
        ASSERT_EQ(RotateBitmapAboutCenter(b.get(), 3000, 0, 0, 20, 60, 2, 2), RES_SUCCESS);
        ASSERT_FALSE(recorder.percents.empty());
        EXPECT_EQ(recorder.percents.front(), 20);
        EXPECT_EQ(recorder.percents.back(), 60);
        // Equal neighbours are allowed, since a percentage may be reported more than once; only a
        // step back fails.
        for (size_t i = 1; i < recorder.percents.size(); ++i) EXPECT_LE(recorder.percents[i - 1], recorder.percents[i]);
    }
    for (int stopAt : {1, 2}) {
        Bitmap b = MakeBitmap(6, 4, 8, samples);
        pxtest::StatusRecorder recorder(stopAt, -4);
        // The code given to the recorder comes back as the result of the call. A stopped turn must
        // leave the samples as they were, whichever of the two stopping points is used.
        EXPECT_EQ(RotateBitmapAboutCenter(b.get(), 9000, 2, 0, 0, 100, 2, 2), -4) << stopAt;
        EXPECT_EQ(ReadSamples(*b), samples) << stopAt;
    }
}

TEST(GeometryResizeInto, DrawsAtTheDestinationSizeDepthAndPalette) {
    const std::vector<uint32_t> colours = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};  // 2 x 2, BGR
    // Builds the picture enlarged by a whole factor. Integer division sends target columns 0, 1,
    // 2, 3 to source columns 0, 0, 1, 1 for factor 2, and rows likewise, so each pixel becomes a
    // square of equal pixels.
    auto block = [](const std::vector<uint32_t> &s, int spp, int w, int h, int factor) {
        std::vector<uint32_t> out;
        for (int y = 0; y < h * factor; ++y)
            for (int x = 0; x < w * factor; ++x)
                for (int k = 0; k < spp; ++k) out.push_back(s[((y / factor) * w + x / factor) * spp + k]);
        return out;
    };
    const std::vector<PaletteEntry> grey = pxtest::GreyPalette(256);
    // In the reversed palette grey level v sits at index 255 - v. That is why 0, 255, 200, 30 are
    // expected as 255, 0, 55, 225: the colours stay and the indices change.
    std::vector<PaletteEntry> reversed(grey.rbegin(), grey.rend());
    struct Case {
        int sbpp, sw, sh; std::vector<uint32_t> source; int dw, dh, dbpp, dorder; std::vector<PaletteEntry> dpalette;
        std::vector<uint32_t> expected;
    };
    // The shrinking case starts from squares of equal pixels, so any pixel picked from a square
    // gives the same answer. In the one-bit case 200 is nearer white and 30 nearer black, and only
    // the width doubles, so the rows are 0 0 1 1 and 1 1 0 0.
    const Case cases[] = {
        {24, 2, 2, colours, 4, 4, 24, BITMAP_ORDER_BGR, {}, block(colours, 3, 2, 2, 2)},
        {24, 2, 2, colours, 4, 4, 24, BITMAP_ORDER_RGB, {}, block(colours, 3, 2, 2, 2)},
        {24, 4, 4, block(colours, 3, 2, 2, 2), 2, 2, 24, BITMAP_ORDER_BGR, {}, colours},
        {8, 2, 2, {0, 255, 200, 30}, 4, 2, 1, BITMAP_ORDER_BGR, pxtest::Palette({{0, 0, 0}, {255, 255, 255}}),
         {0, 0, 1, 1, 1, 1, 0, 0}},
        {8, 2, 2, {0, 255, 200, 30}, 2, 2, 8, BITMAP_ORDER_BGR, reversed, {255, 0, 55, 225}},
        {8, 2, 2, {0, 255, 200, 30}, 2, 2, 24, BITMAP_ORDER_RGB, {}, {0, 0, 0, 255, 255, 255, 200, 200, 200, 30, 30, 30}},
    };
    for (const Case &c : cases) {
        Bitmap s = MakeBitmap(c.sw, c.sh, c.sbpp, c.source, BITMAP_ORDER_BGR, c.sbpp == 8 ? grey : std::vector<PaletteEntry>{});
        Bitmap d = MakeBitmap(c.dw, c.dh, c.dbpp, {}, c.dorder, c.dpalette);
        ASSERT_EQ(ResizeBitmapInto(s.get(), d.get(), 0), RES_SUCCESS) << c.dbpp << "/" << c.dorder;
        // The destination's own size, depth, colour order and palette decide the result; the call
        // must adapt the pixels to them and not replace them with those of the source.
        EXPECT_EQ(d->width, c.dw);
        EXPECT_EQ(d->bitsPerPixel, c.dbpp);
        EXPECT_EQ(d->colorOrder, c.dorder);
        EXPECT_EQ(ReadSamples(*d), c.expected) << c.dbpp << "/" << c.dorder << " " << c.dw << "x" << c.dh;
        if (!c.dpalette.empty()) {
            EXPECT_TRUE(SameEntries(*d, c.dpalette));
        }
        EXPECT_EQ(ReadSamples(*s), c.source);
    }
    Bitmap s = MakeBitmap(2, 2, 8, {});
    BitmapDescriptor empty;
    InitBitmap(&empty, PX_DESCRIPTOR_SIZE, 2, 2, 8);
    // This destination is initialised for 2 x 2 but given no samples. It is refused with a
    // different code from a missing descriptor, which is tested next.
    EXPECT_EQ(ResizeBitmapInto(s.get(), &empty, 0), RES_FAILURE);
    EXPECT_EQ(ResizeBitmapInto(nullptr, s.get(), 0), RES_NULL_POINTER);
}

TEST(GeometryCrop, CutsPixelsOfEveryPackingAndClips) {
    // The first four numbers after the order are the requested rectangle, the last four the part
    // expected to remain. Columns -2 to 2 clip to 0 to 2, so a request 5 wide leaves 3. Adding 1
    // to INT32_MAX would overflow, yet that request must leave 11 - 1 = 10 columns and 3 - 1 = 2
    // rows.
    struct Case { int bpp, order; int l, t, w, h; int cl, ct, cw, ch; };
    const Case cases[] = {
        {1, BITMAP_ORDER_BGR, 3, 1, 6, 2, 3, 1, 6, 2},    // not on a byte boundary
        {4, BITMAP_ORDER_BGR, 5, 0, 4, 3, 5, 0, 4, 3},
        {8, BITMAP_ORDER_BGR, -2, -1, 5, 3, 0, 0, 3, 2},  // clipped at the top left
        {12, BITMAP_ORDER_GRAY, 1, 1, 3, 2, 1, 1, 3, 2},  // two samples in three bytes
        {24, BITMAP_ORDER_BGR, 8, 2, 9, 9, 8, 2, 3, 1},   // clipped at the bottom right
        {8, BITMAP_ORDER_BGR, 1, 1, INT32_MAX, INT32_MAX, 1, 1, 10, 2},  // no overflow at the edge
    };
    const int W = 11, H = 3;
    for (const Case &c : cases) {
        const int spp = pxtest::SamplesPerPixel(c.bpp, c.order);
        // The modulus is the number of values a sample can hold: 2 and 16 for the small depths,
        // 4096 for 12 bits, and 256 for 8 and 24 bits, where a 24-bit pixel has three such
        // samples.
        const std::vector<uint32_t> samples = Ramp(W * H * spp, c.bpp >= 8 ? (c.bpp == 12 ? 4096u : 256u) : 1u << c.bpp);
        Bitmap b = MakeBitmap(W, H, c.bpp, samples, c.order);
        ASSERT_EQ(CropBitmap(b.get(), c.l, c.t, c.w, c.h), RES_SUCCESS) << c.bpp;
        ASSERT_EQ(b->width, c.cw) << c.bpp;
        ASSERT_EQ(b->height, c.ch) << c.bpp;
        std::vector<uint32_t> want;
        // The expected pixels are picked from the unpacked samples one by one, so this side has no
        // bit offsets or row padding to get wrong.
        for (int y = c.ct; y < c.ct + c.ch; ++y)
            for (int x = c.cl; x < c.cl + c.cw; ++x)
                for (int k = 0; k < spp; ++k) want.push_back(samples[(y * W + x) * spp + k]);
        EXPECT_EQ(ReadSamples(*b), want) << c.bpp;
    }
}

TEST(GeometryCrop, BadRectanglesAreRefusedAndChangeNothing) {
    struct Case { int l, t, w, h; };
    // Beside zero and negative sizes, these rectangles miss the 6 x 4 picture. Column 6 and row 4
    // are the first ones past the edge, and -3 with width 3 ends at 0, just before the first
    // column. INT32_MIN + INT32_MAX is -1, also left of the picture.
    const Case cases[] = {{0, 0, 0, 2}, {0, 0, 2, 0}, {0, 0, -3, 2}, {6, 0, 2, 2}, {0, 4, 2, 2}, {-3, 0, 3, 2}, {0, -2, 2, 2},
                          {INT32_MIN, 0, INT32_MAX, 2}};
    const std::vector<uint32_t> samples = Ramp(6 * 4, 256);
    // One bitmap serves the whole loop, so a refused crop that changed anything would also upset
    // the cases after it.
    Bitmap b = MakeBitmap(6, 4, 8, samples);
    for (const Case &c : cases) {
        EXPECT_EQ(CropBitmap(b.get(), c.l, c.t, c.w, c.h), RES_INVALID_PARAMETER) << c.l << "," << c.t << " " << c.w << "x" << c.h;
        EXPECT_EQ(b->width, 6);
        EXPECT_EQ(ReadSamples(*b), samples);
    }
    EXPECT_EQ(CropBitmap(nullptr, 0, 0, 1, 1), RES_NULL_POINTER);
}

TEST(GeometryCrop, RegionMovesWithThePixels) {
    // The expected region is the old one shifted by the crop's corner and clipped to the new size.
    // {0, 0, 6, 4} cropped at 2, 1 becomes {-2, -1, 4, 3}, of which {0, 0, 2, 2} is left.
    struct Case { RECT region; int l, t, w, h; RECT moved; };
    const Case cases[] = {
        {{2, 1, 5, 3}, 1, 1, 4, 2, {1, 0, 4, 2}},
        {{0, 0, 6, 4}, 2, 1, 2, 2, {0, 0, 2, 2}},
        {{0, 0, 1, 1}, 2, 2, 2, 2, {0, 0, 0, 0}},  // nothing of it left: an empty region, not the whole
    };
    for (const Case &c : cases) {
        Bitmap b = MakeBitmap(6, 4, 8, std::vector<uint32_t>(24, 0));
        RECT r = c.region;
        ASSERT_EQ(SetBitmapRegionRect(b.get(), nullptr, &r, REGION_MODE_SET), RES_SUCCESS);
        ASSERT_EQ(CropBitmap(b.get(), c.l, c.t, c.w, c.h), RES_SUCCESS);
        // The fill is limited to the region, so painting white over the black pixels shows that
        // drawing respects the moved region, in addition to the direct query below.
        ASSERT_EQ(FillBitmap(b.get(), MAKE_COLOR_VALUE(255, 255, 255)), RES_SUCCESS);
        const std::vector<uint32_t> s = ReadSamples(*b);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                // Right and bottom are exclusive, so the rectangle of zeros contains no pixel at
                // all.
                bool in = x >= c.moved.left && x < c.moved.right && y >= c.moved.top && y < c.moved.bottom;
                EXPECT_EQ(IsPointInBitmapRegion(b.get(), y, x) != 0, in) << y << "," << x;
                EXPECT_EQ(s[y * c.w + x], in ? 255u : 0u) << y << "," << x;
            }
    }
}

TEST(GeometrySigned, OffsetByHalfTheSignificantRange) {
    // low and high bound the significant bits. The offset is half their range, shifted up by low,
    // and the carry is dropped: for bits 0 to 11 it is 0x800, and 0xFFF + 0x800 = 0x17FF becomes
    // 0x7FF.
    struct Case { int bpp, low, high; std::vector<uint32_t> in, out; };
    const Case cases[] = {
        {16, 0, 15, {0x8000, 0xFFFF, 0x0000, 0x7FFF}, {0x0000, 0x7FFF, 0x8000, 0xFFFF}},
        {12, 0, 11, {0x800, 0xFFF, 0x000, 0x7FF}, {0x000, 0x7FF, 0x800, 0xFFF}},
        {16, 0, 11, {0x800, 0xFFF, 0x000, 0x7FF}, {0x000, 0x7FF, 0x800, 0xFFF}},
        {16, 4, 15, {0x8000, 0xFFF0, 0x0000, 0x7FF0}, {0x0000, 0x7FF0, 0x8000, 0xFFF0}},
    };
    for (const Case &c : cases) {
        Bitmap b = MakeBitmap(4, 1, c.bpp, c.in, BITMAP_ORDER_GRAY);
        b->lowBit = c.low;
        b->highBit = c.high;
        b->flags |= BITMAP_FLAG_SIGNED;
        ASSERT_EQ(ConvertSignedToUnsignedCore(b.get()), RES_SUCCESS) << c.bpp << " " << c.low << ".." << c.high;
        EXPECT_EQ(ReadSamples(*b), c.out) << c.bpp << " " << c.low << ".." << c.high;
        // Clearing the flag is what makes a second call harmless. Adding half the range twice
        // would bring back the signed values, as 0x8000 + 0x8000 wraps to 0.
        EXPECT_EQ(b->flags & BITMAP_FLAG_SIGNED, 0u);
        // Without the flag the data is already unsigned.
        ASSERT_EQ(ConvertSignedToUnsignedCore(b.get()), RES_SUCCESS);
        EXPECT_EQ(ReadSamples(*b), c.out);
    }
    EXPECT_EQ(ConvertSignedToUnsignedCore(nullptr), RES_NULL_POINTER);
}

namespace {

// Turns work in square tiles: a bitmap larger than a tile in both directions must come
// back unchanged from every orientation, and orientation 5 must store the transpose.
TEST(GeometryTiles, LargeTurnsRoundTripAndTransposeExactly) {
    // Unequal sides make a result with swapped width and height visible.
    const int32_t width = 150, height = 70;
    BitmapDescriptor original{};
    ASSERT_EQ(CreateBitmap(&original, PX_DESCRIPTOR_SIZE, 1, width, height, 24, BITMAP_ORDER_BGR, nullptr, 1,
                           nullptr, 0),
              RES_SUCCESS);
    for (int32_t r = 0; r < height; ++r)
        for (int32_t c = 0; c < width; ++c) {
            // Rows are reached through bytesPerLine and not 3 * width, because a row may end in
            // padding.
            uint8_t *p = original.data + static_cast<size_t>(r) * original.bytesPerLine + 3 * c;
            // Rows stay below 70 and columns below 150, so the first two bytes hold a pixel's
            // exact position. The third mixes both and wraps at 256.
            p[0] = static_cast<uint8_t>(r), p[1] = static_cast<uint8_t>(c), p[2] = static_cast<uint8_t>(r * 7 + c);
        }
    for (int32_t orientation = 1; orientation <= 8; ++orientation) {
        // Each orientation starts from a fresh copy, which keeps the original as the reference for
        // the byte comparison.
        BitmapDescriptor b{};
        ASSERT_EQ(CopyBitmap(&b, &original, PX_DESCRIPTOR_SIZE), RES_SUCCESS);
        ASSERT_EQ(ChangeBitmapOrientation(nullptr, &b, PX_DESCRIPTOR_SIZE, orientation, 0), RES_SUCCESS);
        if (orientation == 5) {
            ASSERT_EQ(b.width, height);
            ASSERT_EQ(b.height, width);
            for (int32_t r = 0; r < b.height; ++r)
                for (int32_t c = 0; c < b.width; ++c) {
                    const uint8_t *p = b.data + static_cast<size_t>(r) * b.bytesPerLine + 3 * c;
                    // In the transpose the pixel stored at row r, column c came from row c, column
                    // r, and its first two bytes say so directly.
                    ASSERT_EQ(p[0], c);
                    ASSERT_EQ(p[1], r);
                }
        }
        ASSERT_EQ(ChangeBitmapOrientation(nullptr, &b, PX_DESCRIPTOR_SIZE, 1, 0), RES_SUCCESS);
        ASSERT_EQ(b.width, width);
        for (int32_t r = 0; r < height; ++r)
            ASSERT_EQ(std::memcmp(b.data + static_cast<size_t>(r) * b.bytesPerLine,
                                  original.data + static_cast<size_t>(r) * original.bytesPerLine, 3 * width),
                      0)
                << "orientation " << orientation << " row " << r;
        FreeBitmap(&b);
    }
    FreeBitmap(&original);
}

}  // namespace

namespace {

// Whole-bitmap conversions between four-sample depths carry the unused fourth sample.
TEST(ConvertBitmapBitsFourth, UnusedSampleIsCarriedOver) {
    // Going from 8 to 16 bits multiplies by 257, which takes 255 to exactly 65535 and 77 to 19789.
    // Going back keeps the high byte, so 0x1234 becomes 0x12.
    const struct {
        int32_t from, to;
        uint32_t in, out;
    } cases[] = {{64, 64, 4000, 4000}, {32, 32, 77, 77}, {32, 64, 77, 77 * 257}, {64, 32, 0x1234, 0x12}};
    for (const auto &c : cases) {
        Bitmap b = MakeBitmap(1, 1, c.from, {10, 20, 30, c.in});
        // No palette and no flags are passed, so the pairs of equal depth also show that a
        // conversion to the same depth leaves the fourth sample alone.
        ASSERT_EQ(ConvertBitmapBits(b.get(), b.get(), PX_DESCRIPTOR_SIZE, c.to, 0, 0, nullptr, nullptr, nullptr,
                                    nullptr),
                  RES_SUCCESS);
        EXPECT_EQ(ReadSamples(*b)[3], c.out) << c.from << " -> " << c.to;
    }
}

}  // namespace
