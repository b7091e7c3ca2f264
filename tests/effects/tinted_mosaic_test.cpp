#include "support/allocation_sweep.h"
#include "support/filter_reference.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

using namespace pxtest;

namespace {

Bitmap Grey(int w, int h, const std::vector<uint32_t> &samples) {
    return MakeBitmap(w, h, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
}

Bitmap Plain(int w, int h, int bpp, uint32_t value, int order = BITMAP_ORDER_BGR) {
    const int n = SamplesPerPixel(bpp, order);
    if (bpp == 8) return Grey(w, h, std::vector<uint32_t>(size_t(w) * h, value));
    return MakeBitmap(w, h, bpp, std::vector<uint32_t>(size_t(w) * h * n, value), order);
}

// A list that owns copies of the given bitmaps, destroyed with them.
struct List {
    BitmapList handle = nullptr;
    explicit List(std::vector<Bitmap> items) {
        EXPECT_EQ(CreateBitmapList(&handle), 1);
        for (Bitmap &b : items) {
            BitmapDescriptor copy{};
            EXPECT_EQ(CopyBitmap(&copy, b.get(), PX_DESCRIPTOR_SIZE), 1);
            EXPECT_EQ(InsertBitmapListItem(handle, -1, &copy), 1);
        }
    }
    ~List() { DestroyBitmapList(handle); }
};

// The mean of each cell per channel, cells from the top-left corner, with the last column
// and the last row repeated to fill the cells past the edges; one value per sample.
std::vector<uint32_t> CellMeans(const std::vector<uint32_t> &s, int w, int h, int ch, int cw, int chh) {
    std::vector<uint32_t> out(s.size());
    for (int y0 = 0; y0 < h; y0 += chh)
        for (int x0 = 0; x0 < w; x0 += cw)
            for (int c = 0; c < ch; ++c) {
                uint64_t sum = 0;
                for (int y = y0; y < y0 + chh; ++y)
                    for (int x = x0; x < x0 + cw; ++x) sum += s[(size_t(std::min(y, h - 1)) * w + std::min(x, w - 1)) * ch + c];
                for (int y = y0; y < std::min(h, y0 + chh); ++y)
                    for (int x = x0; x < std::min(w, x0 + cw); ++x) out[(size_t(y) * w + x) * ch + c] = uint32_t(sum / (uint64_t(cw) * chh));
            }
    return out;
}

uint32_t Luma(uint32_t b, uint32_t g, uint32_t r) { return (9798 * r + 19235 * g + 3736 * b) >> 15; }

}  // namespace

TEST(PicturizeSingle, WhiteAndBlackTilesOnEveryDepth) {
    // White tile at factor 0: every cell its mean colour. Black tile: black at factor 0; at
    // factor 1000 the cell's brightness on every channel (the means themselves when grey).
    struct Depth { int bpp, order, channels; uint32_t top; };
    for (const Depth d : {Depth{8, BITMAP_ORDER_BGR, 1, 255}, Depth{24, BITMAP_ORDER_BGR, 3, 255},
                          Depth{16, BITMAP_ORDER_GRAY, 1, 65535}, Depth{48, BITMAP_ORDER_BGR, 3, 65535}}) {
        // 10 x 7 with cells of 4 x 3: the last column of cells is 2 wide, the last band 1 high.
        const auto samples = NoiseSamples(size_t(10) * 7 * d.channels, d.top + 1, uint32_t(d.bpp));
        const auto means = CellMeans(samples, 10, 7, d.channels, 4, 3);
        auto picture = [&] {
            return d.bpp == 8 ? Grey(10, 7, samples) : MakeBitmap(10, 7, d.bpp, samples, d.order);
        };
        Bitmap white = Plain(4, 3, d.bpp, d.top, d.order), black = Plain(4, 3, d.bpp, 0, d.order);
        Bitmap a = picture();
        ASSERT_EQ(PX_PicturizeBitmapSingle(a.get(), white.get(), 4, 3, 0), 1) << d.bpp;
        EXPECT_EQ(ReadSamples(*a), means) << d.bpp;
        Bitmap b = picture();
        ASSERT_EQ(PX_PicturizeBitmapSingle(b.get(), black.get(), 4, 3, 0), 1) << d.bpp;
        EXPECT_EQ(ReadSamples(*b), std::vector<uint32_t>(samples.size(), 0)) << d.bpp;
        Bitmap c = picture();
        ASSERT_EQ(PX_PicturizeBitmapSingle(c.get(), black.get(), 4, 3, 1000), 1) << d.bpp;
        auto expect = means;
        if (d.channels == 3)
            for (size_t i = 0; i < expect.size(); i += 3)
                expect[i] = expect[i + 1] = expect[i + 2] = Luma(means[i], means[i + 1], means[i + 2]);
        EXPECT_EQ(ReadSamples(*c), expect) << d.bpp;
    }
}

TEST(PicturizeSingle, TilePixelsTintedByTheCellMean) {
    // A patterned grey tile at factor 0: tile x mean / 255; factor 500 gives back half.
    const std::vector<uint32_t> tileSamples = {255, 128, 0, 64, 200, 255};
    Bitmap tile = Grey(3, 2, tileSamples);
    const auto samples = NoiseSamples(7 * 5, 256, 4);
    const auto means = CellMeans(samples, 7, 5, 1, 3, 2);
    for (uint32_t factor : {0u, 500u}) {
        Bitmap b = Grey(7, 5, samples);
        ASSERT_EQ(PX_PicturizeBitmapSingle(b.get(), tile.get(), 3, 2, factor), 1);
        const auto out = ReadSamples(*b);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) {
                const uint32_t m = means[size_t(y) * 7 + x], v = tileSamples[size_t(y % 2) * 3 + x % 3] * m / 255;
                EXPECT_EQ(out[size_t(y) * 7 + x], v + (m - v) * factor / 1000) << x << "," << y;
            }
    }
}

TEST(PicturizeSingle, TilesOfAnotherLayoutAreBroughtToTheBitmaps) {
    // A grey tile on colour, a colour tile on grey, 8-bit tiles on 16-bit bitmaps and back:
    // white tiles give the cell means, whatever layout the tile had.
    struct Case { int bpp, order, channels; uint32_t top; int tileBpp, tileOrder; uint32_t tileTop; };
    for (const Case c : {Case{24, BITMAP_ORDER_BGR, 3, 255, 8, BITMAP_ORDER_BGR, 255},
                         Case{8, BITMAP_ORDER_BGR, 1, 255, 24, BITMAP_ORDER_BGR, 255},
                         Case{48, BITMAP_ORDER_BGR, 3, 65535, 8, BITMAP_ORDER_BGR, 255},
                         Case{16, BITMAP_ORDER_GRAY, 1, 65535, 24, BITMAP_ORDER_BGR, 255},
                         Case{16, BITMAP_ORDER_GRAY, 1, 65535, 8, BITMAP_ORDER_BGR, 255},
                         Case{24, BITMAP_ORDER_BGR, 3, 255, 16, BITMAP_ORDER_GRAY, 65535},
                         Case{8, BITMAP_ORDER_BGR, 1, 255, 48, BITMAP_ORDER_BGR, 65535},
                         Case{4, BITMAP_ORDER_BGR, 1, 15, 24, BITMAP_ORDER_BGR, 255}}) {
        const auto samples = NoiseSamples(size_t(9) * 6 * c.channels, c.top + 1, uint32_t(c.bpp + c.tileBpp));
        Bitmap b = c.bpp == 8   ? Grey(9, 6, samples)
                   : c.bpp == 4 ? MakeBitmap(9, 6, 4, samples, BITMAP_ORDER_BGR, GreyPalette(16))
                                : MakeBitmap(9, 6, c.bpp, samples, c.order);
        Bitmap tile = Plain(5, 4, c.tileBpp, c.tileTop, c.tileOrder);
        ASSERT_EQ(PX_PicturizeBitmapSingle(b.get(), tile.get(), 3, 3, 0), 1) << c.bpp << " from " << c.tileBpp;
        auto expect = CellMeans(samples, 9, 6, c.channels, 3, 3);
        if (c.bpp == 4) {  // means of the grey levels, stored as the nearest of 16
            std::vector<uint32_t> levels(samples);
            for (uint32_t &v : levels) v *= 17;
            expect = CellMeans(levels, 9, 6, 1, 3, 3);
            for (uint32_t &v : expect) v = (2 * v + 17) / 34;
        }
        EXPECT_EQ(ReadSamples(*b), expect) << c.bpp << " from " << c.tileBpp;
    }
}

TEST(PicturizeSingle, RegionPixelsOnlyWithMeansOfWholeCells) {
    const Picture picture = {"........", ".####...", ".####...", "........", "........"};
    const auto samples = NoiseSamples(40, 256, 12);
    Bitmap b = Grey(8, 5, samples);
    SetPictureRegion(*b, picture);
    Bitmap white = Plain(2, 2, 8, 255);
    ASSERT_EQ(PX_PicturizeBitmapSingle(b.get(), white.get(), 2, 2, 0), 1);
    const auto means = CellMeans(samples, 8, 5, 1, 2, 2), out = ReadSamples(*b);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(out[i], picture[i / 8][i % 8] == '#' ? means[i] : samples[i]) << i;
}

TEST(PicturizeSingle, CellsStartAtThePictureTopWhateverTheStorage) {
    const auto samples = NoiseSamples(7 * 5 * 3, 256, 6);
    Bitmap upright = MakeBitmap(7, 5, 24, samples), bottomUp = MakeBitmap(7, 5, 24, samples);
    ASSERT_EQ(ChangeBitmapOrientation(nullptr, bottomUp.get(), PX_DESCRIPTOR_SIZE, 4, 0), 1);
    Bitmap white = Plain(3, 2, 24, 255);
    ASSERT_EQ(PX_PicturizeBitmapSingle(upright.get(), white.get(), 3, 2, 0), 1);
    ASSERT_EQ(PX_PicturizeBitmapSingle(bottomUp.get(), white.get(), 3, 2, 0), 1);
    EXPECT_EQ(bottomUp->orientation, 4);
    ASSERT_EQ(ChangeBitmapOrientation(nullptr, bottomUp.get(), PX_DESCRIPTOR_SIZE, 1, 0), 1);
    EXPECT_EQ(ReadSamples(*bottomUp), ReadSamples(*upright));
    EXPECT_EQ(ReadSamples(*upright), CellMeans(samples, 7, 5, 3, 3, 2));
}

TEST(PicturizeSingle, SixteenBitMeansOfLargeCellsStayExact) {
    // 300 x 300 cells of 60000: sums far beyond 32 bits.
    Bitmap b = Plain(300, 300, 16, 60000, BITMAP_ORDER_GRAY);
    Bitmap white = Plain(2, 2, 16, 65535, BITMAP_ORDER_GRAY);
    ASSERT_EQ(PX_PicturizeBitmapSingle(b.get(), white.get(), 300, 300, 0), 1);
    for (uint32_t v : ReadSamples(*b)) ASSERT_EQ(v, 60000u);
}

TEST(PicturizeSingle, RefusalsInOrderAndAStop) {
    const auto samples = NoiseSamples(6 * 6, 256, 3);
    Bitmap b = Grey(6, 6, samples), tile = Plain(2, 2, 8, 255);
    BitmapDescriptor wrongSize = *b, signedData = *b, wrongTile = *tile, signedTile = *tile;
    wrongSize.size = PX_DESCRIPTOR_SIZE + 1;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    wrongTile.size = PX_DESCRIPTOR_SIZE - 1;
    signedTile.flags |= BITMAP_FLAG_SIGNED;
    struct Case { BitmapDescriptor *bitmap, *tile; int32_t w, h; uint32_t factor; int32_t expect; };
    for (const Case c : {Case{nullptr, tile.get(), 0, 2, 0, RES_FAILURE}, Case{&wrongSize, nullptr, 0, 2, 0, RES_INVALID_STRUCT_SIZE},
                         Case{&signedData, nullptr, 0, 2, 0, RES_SIGNED_DATA_NOT_SUPPORTED},
                         Case{b.get(), nullptr, 0, 2, 0, RES_FAILURE}, Case{b.get(), &wrongTile, 0, 2, 0, RES_INVALID_STRUCT_SIZE},
                         Case{b.get(), &signedTile, 0, 2, 0, RES_SIGNED_DATA_NOT_SUPPORTED},
                         Case{b.get(), tile.get(), 0, 2, 0, RES_INVALID_PARAMETER}, Case{b.get(), tile.get(), 7, 2, 0, RES_INVALID_PARAMETER},
                         Case{b.get(), tile.get(), 2, 0, 0, RES_INVALID_PARAMETER}, Case{b.get(), tile.get(), 2, 7, 0, RES_INVALID_PARAMETER},
                         Case{b.get(), tile.get(), 2, 2, 1001, RES_INVALID_PARAMETER}})
        EXPECT_EQ(PX_PicturizeBitmapSingle(c.bitmap, c.tile, c.w, c.h, c.factor), c.expect) << c.w << " " << c.h;
    EXPECT_EQ(ReadSamples(*b), samples);
    // One cell of the whole bitmap is allowed.
    EXPECT_EQ(PX_PicturizeBitmapSingle(b.get(), tile.get(), 6, 6, 0), 1);
    // A stop at the third report (row 2 written): the first band of two rows stays written.
    Bitmap s = Grey(6, 6, samples);
    StatusRecorder recorder(3, 4);
    EXPECT_EQ(PX_PicturizeBitmapSingle(s.get(), tile.get(), 2, 2, 0), 4);
    const auto means = CellMeans(samples, 6, 6, 1, 2, 2), out = ReadSamples(*s);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 12, means.begin()));
    EXPECT_TRUE(std::equal(out.begin() + 12, out.end(), samples.begin() + 12));
}

TEST(PicturizeList, CellsTakeTheTileOfTheirBrightnessRank) {
    // Four tiles in shuffled order; cells of brightness 0-63 take the darkest, 64-127 the
    // second, 128-191 the third, 192-255 the brightest, whatever their own levels.
    std::vector<Bitmap> tiles;
    for (uint32_t level : {160u, 20u, 250u, 90u}) tiles.push_back(Plain(2, 2, 8, level));
    List list(std::move(tiles));
    const uint32_t cells[4] = {40, 100, 170, 230};  // one per 2 x 2 cell across
    std::vector<uint32_t> samples(8 * 2);
    for (int x = 0; x < 8; ++x) samples[x] = samples[8 + x] = cells[x / 2];
    Bitmap b = Grey(8, 2, samples);
    ASSERT_EQ(PX_PicturizeBitmapList(b.get(), 2, 2, 0, list.handle), 1);
    const uint32_t ranked[4] = {20, 90, 160, 250};
    const auto out = ReadSamples(*b);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(out[x], ranked[x / 2] * cells[x / 2] / 255) << x;
}

TEST(PicturizeList, EqualBrightnessKeepsTheFirstAndRanksFewer) {
    // Tiles A and B both measure 100; only A is used and the ranks are A and C (128 each).
    Bitmap a = Grey(2, 1, {0, 200}), bb = Grey(2, 1, {200, 0}), c = Grey(2, 1, {250, 250});
    std::vector<Bitmap> items;
    items.push_back(std::move(a));
    items.push_back(std::move(bb));
    items.push_back(std::move(c));
    List list(std::move(items));
    Bitmap b = Grey(4, 1, {127, 127, 128, 128});
    ASSERT_EQ(PX_PicturizeBitmapList(b.get(), 2, 1, 0, list.handle), 1);
    EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{0, 200 * 127 / 255, 250 * 128 / 255, 250 * 128 / 255}));
}

TEST(PicturizeList, OneBitmapFactorsAndNarrowLastCells) {
    // One tile serves every cell; factor 1000 on grey gives each cell its mean, with the
    // last column and row repeated into the cells past the edges.
    const auto samples = NoiseSamples(11 * 7, 256, 21);
    const auto means = CellMeans(samples, 11, 7, 1, 4, 3);
    for (uint32_t factor : {0u, 1000u}) {
        std::vector<Bitmap> one;
        one.push_back(Grey(3, 3, {10, 60, 110, 160, 210, 255, 5, 80, 130}));
        List list(std::move(one));
        Bitmap b = Grey(11, 7, samples);
        ASSERT_EQ(PX_PicturizeBitmapList(b.get(), 4, 3, factor, list.handle), 1);
        const auto out = ReadSamples(*b);
        if (factor == 1000) {
            EXPECT_EQ(out, means);
            continue;
        }
        // The 3 x 3 tile drawn at 4 x 3 by nearest pixel: compare against the tile as the mosaic drew it.
        Bitmap white = Plain(11, 7, 8, 255);
        std::vector<Bitmap> again;
        again.push_back(Grey(3, 3, {10, 60, 110, 160, 210, 255, 5, 80, 130}));
        List same(std::move(again));
        ASSERT_EQ(PX_PicturizeBitmapList(white.get(), 4, 3, 0, same.handle), 1);
        const auto tile = ReadSamples(*white);  // the tile repeated, times 255 / 255
        for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], tile[i] * means[i] / 255) << i;
    }
}

TEST(PicturizeList, WhiteDeepTilesMeasureAtMost255) {
    // The luma weights sum to 32769: a white 48- or 64-bit tile would measure 256. Two
    // white tiles measure alike, so the second is dropped and every cell takes the first.
    for (int bpp : {48, 64}) {
        const int n = SamplesPerPixel(bpp, BITMAP_ORDER_BGR);
        std::vector<Bitmap> items;
        items.push_back(Plain(4, 2, bpp, 65535));
        items.push_back(Plain(3, 3, bpp, 65535));
        List list(std::move(items));
        const auto samples = NoiseSamples(45 * 3 * size_t(n), 65536, 7);
        Bitmap b = MakeBitmap(45, 3, bpp, samples);
        ASSERT_EQ(PX_PicturizeBitmapList(b.get(), 11, 1, 0, list.handle), RES_SUCCESS) << bpp;
        // A white tile times the cell mean is the mean: (65535 x mean) / 65535.
        const auto means = CellMeans(samples, 45, 3, n, 11, 1), out = ReadSamples(*b);
        for (size_t i = 0; i < out.size(); ++i) {
            if (n == 4 && i % 4 == 3) continue;  // the fourth channel is not tinted
            EXPECT_EQ(out[i], means[i]) << bpp << " " << i;
        }
    }
}

TEST(PicturizeList, ColourCellsKeepTheirBrightnessAtFullFactor) {
    // Two colour tiles; at factor 1000 every channel gains the brightness the tint lost.
    std::vector<Bitmap> items;
    items.push_back(Plain(2, 2, 24, 40));
    items.push_back(MakeBitmap(2, 2, 24, std::vector<uint32_t>(12, 220)));
    List list(std::move(items));
    const auto samples = NoiseSamples(6 * 4 * 3, 256, 30);
    const auto means = CellMeans(samples, 6, 4, 3, 2, 2);
    Bitmap b = MakeBitmap(6, 4, 24, samples);
    ASSERT_EQ(PX_PicturizeBitmapList(b.get(), 2, 2, 1000, list.handle), 1);
    const auto out = ReadSamples(*b);
    for (size_t i = 0; i < out.size(); i += 3) {
        const uint32_t Y = Luma(means[i], means[i + 1], means[i + 2]);
        const uint32_t t = Y < 128 ? 40 : 220, v[3] = {t * means[i] / 255, t * means[i + 1] / 255, t * means[i + 2] / 255};
        const uint32_t delta = Y - Luma(v[0], v[1], v[2]);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(out[i + c], std::min(255u, v[c] + delta)) << i;
    }
}

TEST(PicturizeList, RegionRefusalsAndTheListLeftAlone) {
    const Picture picture = {"......", ".##...", ".##...", "......"};
    const auto samples = NoiseSamples(24, 256, 2);
    std::vector<Bitmap> one;
    one.push_back(Plain(2, 2, 8, 255));
    List list(std::move(one));
    Bitmap b = Grey(6, 4, samples);
    SetPictureRegion(*b, picture);
    ASSERT_EQ(PX_PicturizeBitmapList(b.get(), 3, 2, 0, list.handle), 1);
    const auto means = CellMeans(samples, 6, 4, 1, 3, 2), out = ReadSamples(*b);
    for (int i = 0; i < 24; ++i) EXPECT_EQ(out[i], picture[i / 6][i % 6] == '#' ? means[i] : samples[i]) << i;
    uint32_t count = 0;
    ASSERT_EQ(GetBitmapListCount(list.handle, &count), 1);
    EXPECT_EQ(count, 1u);
    BitmapDescriptor item{};
    ASSERT_EQ(GetBitmapListItem(list.handle, 0, &item, PX_DESCRIPTOR_SIZE), 1);
    EXPECT_EQ(ReadSamples(item), std::vector<uint32_t>(4, 255));

    Bitmap c = Grey(6, 4, samples);
    BitmapDescriptor wrongSize = *c, signedData = *c;
    wrongSize.size = 0;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    List empty({});
    EXPECT_EQ(PX_PicturizeBitmapList(nullptr, 2, 2, 0, list.handle), RES_FAILURE);
    EXPECT_EQ(PX_PicturizeBitmapList(&wrongSize, 0, 2, 0, list.handle), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_PicturizeBitmapList(&signedData, 0, 2, 0, list.handle), RES_SIGNED_DATA_NOT_SUPPORTED);
    EXPECT_EQ(PX_PicturizeBitmapList(c.get(), 7, 2, 0, list.handle), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_PicturizeBitmapList(c.get(), 2, 5, 0, list.handle), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_PicturizeBitmapList(c.get(), 2, 2, 1001, list.handle), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_PicturizeBitmapList(c.get(), 2, 2, 0, empty.handle), RES_FAILURE);
    EXPECT_EQ(PX_PicturizeBitmapList(c.get(), 2, 2, 0, nullptr), RES_FAILURE);
    EXPECT_EQ(ReadSamples(*c), samples);
}

TEST(TilesAllocation, PictureMosaicsFromAListAndOneTileFreeWhatTheyTook) {
    SweepAllocationFailures("list mosaic", [](BitmapDescriptor *b) {
        std::vector<Bitmap> items;
        {
            AllocationsAllowed allowed;
            items.push_back(Plain(3, 3, 24, 30));
            items.push_back(Plain(2, 2, 8, 200));
        }
        BitmapList list = nullptr;
        {
            AllocationsAllowed allowed;
            CreateBitmapList(&list);
            for (Bitmap &item : items) {
                BitmapDescriptor copy{};
                CopyBitmap(&copy, item.get(), PX_DESCRIPTOR_SIZE);
                InsertBitmapListItem(list, -1, &copy);
            }
        }
        const int32_t answer = PX_PicturizeBitmapList(b, 3, 2, 300, list);
        DestroyBitmapList(list);
        return answer;
    });
    SweepAllocationFailures("single-tile mosaic", [](BitmapDescriptor *b) {
        Bitmap tile;
        {
            AllocationsAllowed allowed;
            tile = Plain(4, 3, 8, 180);
        }
        return PX_PicturizeBitmapSingle(b, tile.get(), 2, 3, 500);
    });
}
