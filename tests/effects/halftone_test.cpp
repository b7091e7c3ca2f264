#include "effects/tiles/halftone.h"
#include "support/allocation_sweep.h"
#include "support/filter_reference.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

using namespace pxtest;

namespace {

Bitmap Grey(int width, int height, const std::vector<uint32_t> &samples) {
    return MakeBitmap(width, height, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
}

// The 0/1 bits of a 1-bit result as 0 (black) and 1 (white), checking its palette.
std::vector<uint32_t> Bits(const BitmapDescriptor &b) {
    EXPECT_EQ(b.bitsPerPixel, 1);
    if (b.bitsPerPixel != 1 || !b.palette) return {};
    EXPECT_EQ(b.palette[0].red, 0);
    EXPECT_EQ(b.palette[1].red, 255);
    return ReadSamples(b);
}

// Cells of a dimension-d pattern k as a picture, '#' black.
Picture PatternPicture(const HalfTonePatternTable &t, uint32_t k) {
    Picture p;
    for (uint32_t y = 0; y < t.dimension; ++y) {
        std::string row;
        for (uint32_t x = 0; x < t.dimension; ++x) row += HalfTonePatternBlack(t, k, y * t.dimension + x) ? '#' : '.';
        p.push_back(row);
    }
    return p;
}

struct Table {
    HalfTonePatternTable t;
    explicit Table(uint32_t dimension, bool whole = false) {
        EXPECT_EQ(AllocHalfTonePatternTable(&t, dimension, whole), RES_SUCCESS);
    }
    ~Table() { FreeHalfTonePatternTable(&t); }
};

// The positions (row, column) each pattern 2..n adds, in order.
std::vector<std::pair<uint32_t, uint32_t>> Added(const HalfTonePatternTable &t) {
    std::vector<std::pair<uint32_t, uint32_t>> added;
    for (uint32_t k = 2; k <= t.n; ++k)
        for (uint32_t p = 0; p < t.n; ++p)
            if (HalfTonePatternBlack(t, k, p) && !HalfTonePatternBlack(t, k - 1, p))
                added.push_back({p / t.dimension, p % t.dimension});
    return added;
}

}  // namespace

TEST(HalfToneScreen, WhiteAndBlackOnEveryDepth) {
    for (const int bpp : {1, 4, 8, 16, 24, 48}) {
        for (const uint32_t type : {0u, 1u}) {
            for (const bool white : {false, true}) {
                const int spp = SamplesPerPixel(bpp, bpp == 16 ? BITMAP_ORDER_GRAY : BITMAP_ORDER_BGR);
                const uint32_t top = bpp <= 8 ? (1u << bpp) - 1 : (bpp == 24 ? 255 : 65535);
                Bitmap b = bpp <= 8 ? MakeBitmap(11, 9, bpp, std::vector<uint32_t>(99, white ? top : 0), BITMAP_ORDER_BGR,
                                                 GreyPalette(1 << bpp))
                                    : MakeBitmap(11, 9, bpp, std::vector<uint32_t>(99 * spp, white ? top : 0),
                                                 bpp == 16 ? BITMAP_ORDER_GRAY : BITMAP_ORDER_BGR);
                ASSERT_EQ(PX_HalfToneBitmap(b.get(), type, 1234, 0, nullptr), RES_SUCCESS);
                EXPECT_EQ(Bits(*b), std::vector<uint32_t>(99, white ? 1u : 0u)) << bpp << " bits, type " << type;
            }
        }
    }
}

TEST(HalfToneScreen, AngleZeroWalksTheMatrixStraightAndAQuarterTurnsIt) {
    const int w = 21, h = 19;
    const auto samples = NoiseSamples(size_t(w) * h, 256, 5);
    for (const uint32_t type : {0u, 1u}) {
        const uint8_t *m = type == 0 ? HalfToneClusteredMatrix : HalfToneDispersedMatrix;
        struct Case {
            int32_t angle, orientation;
        };
        // 0 on orientation 2 becomes a screen angle of 36000, a full turn.
        for (const Case c : {Case{0, 1}, Case{0, 2}, Case{-36000 * 5, 1}, Case{9000, 1}, Case{-9000, 2}}) {
            Bitmap b = Grey(w, h, samples);
            b->orientation = c.orientation;
            ASSERT_EQ(PX_HalfToneBitmap(b.get(), type, c.angle, 7, nullptr), RES_SUCCESS);
            const auto bits = Bits(*b);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // A screen angle of 27000 (9000 turned back) has u = y and v = -x.
                    const bool quarter = c.angle != 0 && c.angle % 36000 != 0;
                    const uint8_t t = quarter ? m[((-x) & 7) * 8 + (y & 7)] : m[(y & 7) * 8 + (x & 7)];
                    ASSERT_EQ(bits[size_t(y) * w + x], samples[size_t(y) * w + x] > t ? 1u : 0u)
                        << "type " << type << " angle " << c.angle << " orientation " << c.orientation << " at "
                        << x << ", " << y;
                }
        }
    }
}

TEST(HalfToneScreen, MirroredOrientationsTurnTheScreenTheOtherWay) {
    const int w = 33, h = 27;
    const auto samples = NoiseSamples(size_t(w) * h, 256, 9);
    auto screen = [&](int32_t angle, int32_t orientation) {
        Bitmap b = Grey(w, h, samples);
        b->orientation = orientation;
        EXPECT_EQ(PX_HalfToneBitmap(b.get(), 0, angle, 0, nullptr), RES_SUCCESS);
        return Bits(*b);
    };
    // 4500 on orientation 1 is a screen angle of 31500; on orientation 2 one of 4500,
    // which -4500 gives on orientation 1.
    const auto turned = screen(4500, 1);
    EXPECT_NE(turned, screen(-4500, 1));
    EXPECT_EQ(screen(4500, 2), screen(-4500, 1));
    EXPECT_EQ(screen(4500, 4), screen(-4500, 3));
    EXPECT_EQ(screen(4500, 6), turned);
    EXPECT_EQ(screen(4500 + 36000 * 7, 1), turned);
}

TEST(HalfToneScreen, FourBitPixelsReadHighNibbleFirst) {
    // Columns 0 and 1 are the high and low nibble of one byte: black, then white.
    Bitmap b = MakeBitmap(2, 1, 4, {0, 15}, BITMAP_ORDER_BGR, GreyPalette(16));
    ASSERT_EQ(b->data[0], 0x0F);
    ASSERT_EQ(PX_HalfToneBitmap(b.get(), 1, 0, 0, nullptr), RES_SUCCESS);
    EXPECT_EQ(Bits(*b), (std::vector<uint32_t>{0, 1}));
    // A 1-bit page of white-then-black order keeps its picture: the result's set bits are white.
    Bitmap inverted = MakeBitmap(4, 1, 1, {0, 1, 0, 1}, BITMAP_ORDER_BGR, Palette({{255, 255, 255}, {0, 0, 0}}));
    ASSERT_EQ(PX_HalfToneBitmap(inverted.get(), 0, 0, 0, nullptr), RES_SUCCESS);
    EXPECT_EQ(Bits(*inverted), (std::vector<uint32_t>{1, 0, 1, 0}));
}

TEST(HalfToneScreen, EveryPixelIsScreenedAndTheRegionStays) {
    const int w = 9, h = 7;
    const Picture region = {".........", ".#####...", ".######..", "..######.", "...#####.", ".........", "........."};
    for (const uint32_t type : {0u, 3u}) {
        Bitmap b = MakeBitmap(w, h, 24, std::vector<uint32_t>(size_t(w) * h * 3, 255));
        SetPictureRegion(*b, region);
        ASSERT_EQ(PX_HalfToneBitmap(b.get(), type, 0, 3, nullptr), RES_SUCCESS);
        EXPECT_EQ(Bits(*b), std::vector<uint32_t>(size_t(w) * h, 1u));
        EXPECT_EQ(RegionPicture(*b), region);
    }
}

TEST(HalfToneScreen, AStoppingCallbackLeavesTheBitmap) {
    for (const uint32_t type : {1u, 2u}) {
        const auto samples = NoiseSamples(size_t(40) * 30 * 3, 256, 3);
        Bitmap b = MakeBitmap(40, 30, 24, samples);
        StatusRecorder stop(3, -55);
        EXPECT_EQ(PX_HalfToneBitmap(b.get(), type, 0, 4, nullptr), -55);
        EXPECT_EQ(b->bitsPerPixel, 24);
        if (type == 1) {
            EXPECT_EQ(ReadSamples(*b), samples);
        }
    }
}

TEST(HalfToneCells, DimensionThreePatterns) {
    using Points = std::vector<std::pair<uint32_t, uint32_t>>;
    {
        Table t(3);
        ASSERT_EQ(HalfToneSweepPatterns(&t.t, 3), RES_SUCCESS);
        EXPECT_EQ(PatternPicture(t.t, 1), (Picture{"...", ".#.", "..."}));
        EXPECT_EQ(Added(t.t), (Points{{1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}, {0, 0}}));
        EXPECT_EQ(PatternPicture(t.t, 9), (Picture{"###", "###", "###"}));
    }
    {
        Table t(3);
        ASSERT_EQ(HalfToneRoundPatterns(&t.t, 3), RES_SUCCESS);
        // Pattern 6 repeats (0, 0), so it adds nothing.
        EXPECT_EQ(Added(t.t), (Points{{0, 0}, {0, 2}, {2, 2}, {2, 0}, {0, 1}, {1, 2}, {2, 1}}));
        EXPECT_EQ(PatternPicture(t.t, 6), PatternPicture(t.t, 5));
        EXPECT_EQ(PatternPicture(t.t, 9), (Picture{"###", ".##", "###"}));
    }
    {
        Table t(3);
        ASSERT_EQ(HalfToneLinePatterns(&t.t, 3, 0), RES_SUCCESS);
        EXPECT_EQ(Added(t.t), (Points{{1, 0}, {1, 2}, {0, 1}, {0, 0}, {0, 2}, {2, 1}, {2, 0}, {2, 2}}));
    }
    {
        // Dimension 4: the centre is (2, 0), and a point left of it ends row 1.
        Table t(4);
        ASSERT_EQ(HalfToneLinePatterns(&t.t, 4, 0), RES_SUCCESS);
        EXPECT_EQ(PatternPicture(t.t, 1), (Picture{"....", "....", "#...", "...."}));
        EXPECT_EQ(Added(t.t).front(), (std::pair<uint32_t, uint32_t>{1, 3}));
        Table s(4);
        ASSERT_EQ(HalfToneSweepPatterns(&s.t, 4), RES_SUCCESS);
        EXPECT_EQ(Added(s.t).front(), (std::pair<uint32_t, uint32_t>{1, 3}));
    }
    // Every builder refuses a dimension below 1 or one its table was not made for.
    Table t(3);
    EXPECT_EQ(HalfToneRoundPatterns(&t.t, 0), RES_INVALID_PARAMETER);
    EXPECT_EQ(HalfToneEllipsePatterns(&t.t, -3, 0), RES_INVALID_PARAMETER);
}

TEST(HalfToneCells, RandomPatternsRepeatWithinASecondAndFillTheCell) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::time_t before = std::time(nullptr);
        Table a(5), b(5);
        ASSERT_EQ(HalfToneRandomPatterns(&a.t, 5), RES_SUCCESS);
        ASSERT_EQ(HalfToneRandomPatterns(&b.t, 5), RES_SUCCESS);
        if (std::time(nullptr) != before) continue;
        for (uint32_t k = 0; k <= 25; ++k) EXPECT_EQ(PatternPicture(a.t, k), PatternPicture(b.t, k));
        EXPECT_EQ(PatternPicture(a.t, 25), Picture(5, "#####"));
        EXPECT_EQ(PatternPicture(a.t, 0), Picture(5, "....."));
        return;
    }
}

TEST(HalfToneCells, RandomPatternsReseedTheSharedGeneratorWithTheTime) {
    // Every draw reseeds the shared generator with the time in seconds: after the call it
    // stands one draw past that seed.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::time_t before = std::time(nullptr);
        Table t(4);
        ASSERT_EQ(HalfToneRandomPatterns(&t.t, 4), RES_SUCCESS);
        const int32_t next = RuntimeRand();
        if (std::time(nullptr) != before) continue;
        RuntimeSrand(static_cast<uint32_t>(before));
        RuntimeRand();
        EXPECT_EQ(RuntimeRand(), next);
        return;
    }
}

TEST(HalfToneCells, CellsPickTheirPatternByTheirMean) {
    // 7 columns in cells of 3: the last cell column is one pixel wide and its mean is its own.
    const int w = 7, h = 3;
    std::vector<uint32_t> samples(size_t(w) * h, 0);
    for (int y = 0; y < h; ++y) samples[size_t(y) * w + 6] = 255;
    Bitmap b = Grey(w, h, samples);
    ASSERT_EQ(PX_HalfToneBitmap(b.get(), 6, 0, 3, nullptr), RES_SUCCESS);
    std::vector<uint32_t> expected(size_t(w) * h, 0);
    for (int y = 0; y < h; ++y) expected[size_t(y) * w + 6] = 1;
    EXPECT_EQ(Bits(*b), expected);
    // A mid grey picks pattern 9 - 128 x 9 / 255 = 5 of the round dots: the four corners and
    // the centre black.
    Bitmap grey = Grey(3, 3, std::vector<uint32_t>(9, 128));
    ASSERT_EQ(PX_HalfToneBitmap(grey.get(), 3, 0, 3, nullptr), RES_SUCCESS);
    EXPECT_EQ(Bits(*grey), (std::vector<uint32_t>{0, 1, 0, 1, 0, 1, 0, 1, 0}));
    // 16-bit working samples take their mean over 65535.
    Bitmap deep = MakeBitmap(3, 3, 16, std::vector<uint32_t>(9, 32896), BITMAP_ORDER_GRAY);
    ASSERT_EQ(PX_HalfToneBitmap(deep.get(), 3, 0, 3, nullptr), RES_SUCCESS);
    EXPECT_EQ(Bits(*deep), (std::vector<uint32_t>{0, 1, 0, 1, 0, 1, 0, 1, 0}));
}

TEST(HalfToneCells, ChecksAndDimensionOne) {
    Bitmap b = Grey(5, 5, std::vector<uint32_t>(25, 200));
    EXPECT_EQ(PX_HalfToneBitmap(nullptr, 0, 0, 0, nullptr), RES_NULL_POINTER);
    b->size = 0;
    EXPECT_EQ(PX_HalfToneBitmap(b.get(), 0, 0, 0, nullptr), RES_INVALID_STRUCT_SIZE);
    b->size = PX_DESCRIPTOR_SIZE;
    b->flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_HalfToneBitmap(b.get(), 0, 0, 0, nullptr), RES_SIGNED_DATA_NOT_SUPPORTED);
    b->flags &= ~BITMAP_FLAG_SIGNED;
    struct Case {
        uint32_t type, dimension;
        int32_t result;
    };
    // Above 255 the table of (n + 1) x n bytes no longer fits in 32 bits.
    for (const Case c : {Case{2, 0, RES_INVALID_PARAMETER}, Case{8, 2, RES_INVALID_PARAMETER},
                         Case{2, 256, RES_INVALID_PARAMETER}, Case{3, 65536, RES_INVALID_PARAMETER},
                         Case{6, 0x80000000u, RES_INVALID_PARAMETER}, Case{7, 2, RES_INVALID_PARAMETER}}) {
        Bitmap c2 = Grey(5, 5, std::vector<uint32_t>(25, 200));
        EXPECT_EQ(PX_HalfToneBitmap(c2.get(), c.type, 0, c.dimension, nullptr), c.result) << c.type << " " << c.dimension;
        EXPECT_EQ(c2->bitsPerPixel, 8);
    }
    // Dimension 1 only converts, whatever the type.
    for (const uint32_t type : {2u, 7u, 99u}) {
        Bitmap one = Grey(5, 5, std::vector<uint32_t>(25, 200));
        ASSERT_EQ(PX_HalfToneBitmap(one.get(), type, 0, 1, nullptr), RES_SUCCESS);
        EXPECT_EQ(Bits(*one), std::vector<uint32_t>(25, 1u));
    }
    // The largest dimension works.
    Bitmap large = Grey(300, 2, std::vector<uint32_t>(600, 0));
    ASSERT_EQ(PX_HalfToneBitmap(large.get(), 6, 0, 255, nullptr), RES_SUCCESS);
    EXPECT_EQ(Bits(*large), std::vector<uint32_t>(600, 0u));
    Bitmap unallocated;
    unallocated->size = PX_DESCRIPTOR_SIZE;
    EXPECT_EQ(PX_HalfToneBitmap(unallocated.get(), 0, 0, 0, nullptr), RES_FAILURE);
}

TEST(HalfToneCells, BitmapPatternsComeFromTheListDarkestFirst) {
    // Dimension 2: five 2 x 2 items, item i with 4 - i black pixels from the top left.
    BitmapList list = nullptr;
    ASSERT_EQ(CreateBitmapList(&list), RES_SUCCESS);
    for (uint32_t i = 0; i < 5; ++i) {
        std::vector<uint32_t> cell(4, 255);
        for (uint32_t p = 0; p < 4 - i; ++p) cell[p] = 0;
        Bitmap item = Grey(2, 2, cell);
        ASSERT_EQ(InsertBitmapListItem(list, -1, item.get()), RES_SUCCESS);
        *item = BitmapDescriptor{};  // the list owns it now
    }
    {
        Bitmap b = Grey(4, 2, {0, 0, 255, 255, 0, 0, 255, 255});
        ASSERT_EQ(PX_HalfToneBitmap(b.get(), 7, 0, 2, list), RES_SUCCESS);
        EXPECT_EQ(Bits(*b), (std::vector<uint32_t>{0, 0, 1, 1, 0, 0, 1, 1}));
        // A grey of 128 picks pattern 4 - 128 x 4 / 255 = 2: item 2, its first two pixels black.
        Bitmap g = Grey(2, 2, std::vector<uint32_t>(4, 128));
        ASSERT_EQ(PX_HalfToneBitmap(g.get(), 7, 0, 2, list), RES_SUCCESS);
        EXPECT_EQ(Bits(*g), (std::vector<uint32_t>{0, 0, 1, 1}));
    }
    Bitmap b = Grey(4, 4, std::vector<uint32_t>(16, 9));
    EXPECT_EQ(PX_HalfToneBitmap(b.get(), 7, 0, 3, list), RES_TOO_FEW_BITMAPS);
    EXPECT_EQ(b->bitsPerPixel, 8);
    DestroyBitmapList(list);
}

TEST(HalfToneCells, BitmapPatternsOfMixedDepths) {
    // Dimension 3: ten 3 x 3 items, item i with 9 - i black pixels from the top left, stored
    // in turn as 8-bit grey, 2-bit palette and 24-bit colour: deeper items after a shallow
    // first one are read whole.
    BitmapList list = nullptr;
    ASSERT_EQ(CreateBitmapList(&list), RES_SUCCESS);
    const int depths[3] = {8, 2, 24};
    for (uint32_t i = 0; i < 10; ++i) {
        const int bpp = depths[i % 3];
        std::vector<uint32_t> cell;
        for (uint32_t p = 0; p < 9; ++p) {
            const bool black = p < 9 - i;
            if (bpp == 24) cell.insert(cell.end(), 3, black ? 0u : 255u);
            else cell.push_back(black ? 0u : (bpp == 2 ? 3u : 255u));
        }
        Bitmap item = bpp == 24 ? MakeBitmap(3, 3, 24, cell) : MakeBitmap(3, 3, bpp, cell, BITMAP_ORDER_BGR,
                                                                         GreyPalette(bpp == 2 ? 4 : 256));
        ASSERT_EQ(InsertBitmapListItem(list, -1, item.get()), RES_SUCCESS);
        *item = BitmapDescriptor{};  // the list owns it now
    }
    // Cell means 0, 85, 170 and 255 pick patterns 9, 6, 3 and 0: items 0, 3, 6 and 9.
    std::vector<uint32_t> samples;
    for (int y = 0; y < 3; ++y)
        for (uint32_t level : {0u, 85u, 170u, 255u}) samples.insert(samples.end(), 3, level);
    Bitmap b = Grey(12, 3, samples);
    ASSERT_EQ(PX_HalfToneBitmap(b.get(), 7, 0, 3, list), RES_SUCCESS);
    const auto bits = Bits(*b);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 12; ++x) {
            const uint32_t item = uint32_t(x / 3) * 3, p = uint32_t(y * 3 + x % 3);
            EXPECT_EQ(bits[size_t(y) * 12 + x], p < 9 - item ? 0u : 1u) << x << "," << y;
        }
    DestroyBitmapList(list);
}

TEST(HalfTone, AllocationFailures) {
    struct Case {
        uint32_t type, dimension;
    };
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{2, 3}, Case{4, 2}, Case{5, 3}, Case{6, 4}}) {
        SweepAllocationFailures(
            "PX_HalfToneBitmap type " + std::to_string(c.type),
            [c](BitmapDescriptor *b) { return PX_HalfToneBitmap(b, c.type, 3000, c.dimension, nullptr); });
    }
}
