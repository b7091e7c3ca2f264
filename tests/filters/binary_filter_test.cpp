/*
 * Runs PX_BinaryFilterBitmap in place on small noise bitmaps and compares the samples with
 * ReferenceMorphology, a separate computation of the same result. An element reaches the filter
 * either as a small index cast to a pointer or as a record laid out in memory by ElementRecord.
 * The 1-bit cases scale their bits to 0 and 255, take the grey reference and cut it at 128, so one
 * reference serves packed and sample bitmaps. Other tests pin down regions, palettes,
 * orientations, the order of the argument checks and what a stopped run leaves behind.
 */
#include "filters/filters.h"
#include "support/filter_reference.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <array>

using namespace pxtest;

namespace {

// A cell of 256 takes no part in the element. Any other value takes part and is added to the
// sample it covers before the maximum or minimum is chosen.
constexpr int32_t X = 256;

// The result is a number in pointer form and must not be dereferenced here. ChecksInOrder shows
// that 8, 99 and 0xFFFF are read as indexes too and refused, not followed as addresses.
const BinaryFilterKernel *Selector(uintptr_t index) { return reinterpret_cast<const BinaryFilterKernel *>(index); }

// Builds a caller's element as consecutive 32-bit words: size, maximum flag, dimension, then the
// cells row by row. The vector owns the storage, so a pointer from get() lasts only as long as the
// record.
struct ElementRecord {
    std::vector<int32_t> words;
    // The matrix must hold n x n cells, which is not checked here. A different `size` makes a
    // record that the filter's size check refuses.
    ElementRecord(bool maximum, uint32_t n, const std::vector<int32_t> &matrix, uint32_t size = BINARY_FILTER_KERNEL_SIZE) {
        words = {(int32_t)size, maximum ? 1 : 0, (int32_t)n};
        words.insert(words.end(), matrix.begin(), matrix.end());
        // Dimension 0 has no cells, yet one word still follows the header so that a read of the
        // first cell stays inside the vector.
        if (matrix.empty()) words.push_back(0);
    }
    const BinaryFilterKernel *get() const { return reinterpret_cast<const BinaryFilterKernel *>(words.data()); }
};

struct BuiltIn {
    int index;
    bool maximum;
    std::array<int32_t, 9> matrix;
};
// Entries 0 to 3 take the maximum and 4 to 7 the minimum over the same four shapes in the same
// order: full square, middle row, middle column, and the corners with the centre.
const BuiltIn kBuiltIns[] = {
    {0, true, {0, 0, 0, 0, 0, 0, 0, 0, 0}},  {1, true, {X, X, X, 0, 0, 0, X, X, X}},
    {2, true, {X, 0, X, X, 0, X, X, 0, X}},  {3, true, {0, X, 0, X, 0, X, 0, X, 0}},
    {4, false, {0, 0, 0, 0, 0, 0, 0, 0, 0}}, {5, false, {X, X, X, 0, 0, 0, X, X, X}},
    {6, false, {X, 0, X, X, 0, X, X, 0, X}}, {7, false, {0, X, 0, X, 0, X, 0, X, 0}},
};

// 1-bit samples (0/1) from noise with about one pixel in `ones` set.
std::vector<uint32_t> Bits(size_t count, uint32_t ones, uint32_t seed) {
    // The noise lies in 0 to ones - 1, so turning its zeros into 1 sets one pixel in `ones` on
    // average: with 4, about a quarter.
    std::vector<uint32_t> v = NoiseSamples(count, ones, seed);
    for (auto &s : v) s = s == 0 ? 1 : 0;
    return v;
}

std::vector<uint32_t> Scale(const std::vector<uint32_t> &bits, uint32_t one) {
    std::vector<uint32_t> out(bits);
    for (auto &s : out) s = s ? one : 0;
    return out;
}

// Reads a grey result as black or white: 127 becomes 0 and 128 becomes 1.
std::vector<uint32_t> Threshold(const std::vector<uint32_t> &samples) {
    std::vector<uint32_t> out(samples);
    for (auto &s : out) s = s >= 128 ? 1 : 0;
    return out;
}

// An element whose cells mix 0, 256 and other values.
std::vector<int32_t> Cells(uint32_t n, uint32_t seed, bool onlyZero) {
    std::vector<uint32_t> noise = NoiseSamples(n * n, 5, seed);
    // With onlyZero the element just selects neighbours. Otherwise a fifth of the cells on average
    // lower their sample by 60 and another fifth raise it by 90.
    const int32_t values[5] = {0, X, 0, onlyZero ? X : -60, onlyZero ? 0 : 90};
    std::vector<int32_t> cells(n * n);
    for (size_t i = 0; i < cells.size(); ++i) cells[i] = values[noise[i]];
    // It also guarantees that the element has at least one cell, even for n = 1, so these elements
    // never fall into the case of no cell left.
    cells[0] = 0;  // the top-left cell takes part, as the packed path must honour it
    return cells;
}

}  // namespace

TEST(BinaryFilter, EveryBuiltInElementMatchesBruteForce) {
    const int w = 7, h = 6;
    const std::vector<uint32_t> samples = NoiseSamples(w * h, 256, 30);
    for (const BuiltIn &e : kBuiltIns) {
        // The filter overwrites its bitmap, so each element starts from a fresh copy of the same
        // noise.
        Bitmap bitmap = MakeBitmap(w, h, 8, samples);
        ASSERT_EQ(PX_BinaryFilterBitmap(bitmap.get(), Selector(e.index)), 1);
        EXPECT_EQ(ReadSamples(*bitmap), ReferenceMorphology({w, h, 1, samples}, {e.matrix.begin(), e.matrix.end()}, 3, e.maximum, false))
            << "element " << e.index;
    }
}

TEST(BinaryFilter, SampleShapesAndOffsets) {
    // One white pixel: a horizontal run of three, or an X of five.
    std::vector<uint32_t> dot(25, 0);
    // Index 12 is row 2, column 2, the centre of the 5 x 5 picture, so the grown shape stays clear
    // of the edges.
    dot[12] = 255;
    Bitmap horz = MakeBitmap(5, 5, 8, dot), diag = MakeBitmap(5, 5, 8, dot);
    ASSERT_EQ(PX_BinaryFilterBitmap(horz.get(), Selector(BINARY_MAX_HORZ)), 1);
    ASSERT_EQ(PX_BinaryFilterBitmap(diag.get(), Selector(BINARY_MAX_DIAG)), 1);
    std::vector<uint32_t> run(25, 0), cross(25, 0);
    for (int i : {11, 12, 13}) run[i] = 255;
    // These are the centre and its four diagonal neighbours: 6 is row 1, column 1 and 18 is row 3,
    // column 3.
    for (int i : {6, 8, 12, 16, 18}) cross[i] = 255;
    EXPECT_EQ(ReadSamples(*horz), run);
    EXPECT_EQ(ReadSamples(*diag), cross);

    // One cell of 50 with the maximum raises a flat 100 to 150, or to 100 + 50 x 257.
    ElementRecord raise(true, 3, {0, 0, 0, 0, 0, 50, 0, 0, 0});
    // On a flat picture every neighbour is 100, so the result shows the offset alone, whatever the
    // edge handling. The eight zero cells give 100 and lose to the one that gives 150.
    Bitmap grey = MakeBitmap(3, 2, 8, std::vector<uint32_t>(6, 100));
    Bitmap deep = MakeBitmap(3, 2, 16, std::vector<uint32_t>(6, 100), BITMAP_ORDER_GRAY);
    ASSERT_EQ(PX_BinaryFilterBitmap(grey.get(), raise.get()), 1);
    ASSERT_EQ(PX_BinaryFilterBitmap(deep.get(), raise.get()), 1);
    EXPECT_EQ(ReadSamples(*grey), std::vector<uint32_t>(6, 150));
    EXPECT_EQ(ReadSamples(*deep), std::vector<uint32_t>(6, 12950));

    // No cell left: black for the maximum, white for the minimum.
    ElementRecord noneMax(true, 3, std::vector<int32_t>(9, X)), noneMin(false, 3, std::vector<int32_t>(9, X));
    // Noise as the source shows that the constant result does not depend on what the bitmap held.
    Bitmap a = MakeBitmap(3, 2, 8, NoiseSamples(6, 256, 1)), b = MakeBitmap(3, 2, 8, NoiseSamples(6, 256, 1));
    ASSERT_EQ(PX_BinaryFilterBitmap(a.get(), noneMax.get()), 1);
    ASSERT_EQ(PX_BinaryFilterBitmap(b.get(), noneMin.get()), 1);
    EXPECT_EQ(ReadSamples(*a), std::vector<uint32_t>(6, 0));
    EXPECT_EQ(ReadSamples(*b), std::vector<uint32_t>(6, 255));
}

TEST(BinaryFilter, CallerElementsOnSampleBitmaps) {
    struct Case {
        int bpp, order, channels;
        uint32_t n;
        bool maximum;
    };
    // Covers odd and even dimensions from 1 to 5, both operations, and one and three channels at 8
    // and 16 bits per sample.
    const Case cases[] = {{8, 1, 1, 1, true}, {8, 1, 1, 2, false}, {8, 1, 1, 5, true},  {24, 1, 3, 3, false},
                          {24, 1, 3, 4, true}, {16, 2, 1, 3, true}, {48, 1, 3, 5, false}};
    const int w = 8, h = 5;
    for (const Case &c : cases) {
        const bool deep = c.bpp == 16 || c.bpp == 48;
        const std::vector<uint32_t> samples = NoiseSamples((size_t)w * h * c.channels, deep ? 65536 : 256, c.n);
        // Offsets of -60 and 90 carry some samples out of range, such as 30 to -30 or 200 to 290
        // at 8 bits, so the limits of the sample range are tested as well.
        const std::vector<int32_t> cells = Cells(c.n, c.n * 7 + c.bpp, false);
        ElementRecord element(c.maximum, c.n, cells);
        Bitmap bitmap = MakeBitmap(w, h, c.bpp, samples, c.order);
        ASSERT_EQ(PX_BinaryFilterBitmap(bitmap.get(), element.get()), 1);
        EXPECT_EQ(ReadSamples(*bitmap), ReferenceMorphology({w, h, c.channels, samples}, cells, (int)c.n, c.maximum, deep))
            << "bpp " << c.bpp << " n " << c.n;
    }
}

TEST(BinaryFilter, PackedRowsMatchTheGreyResult) {
    // With values of 0 and 256 the 1-bit result equals the 8-bit one; with values within
    // -127..127 it equals the 8-bit result read as white from 128 up.
    for (auto [w, h] : {std::pair{13, 9}, std::pair{70, 6}, std::pair{130, 5}, std::pair{1, 4}}) {
        // None of the widths 13, 70, 130 and 1 is a multiple of 8, so each packed row ends inside
        // a byte. 70 and 130 also run just past 64 and 128 bits.
        const std::vector<uint32_t> bits = Bits((size_t)w * h, 4, w + h);
        for (uint32_t n : {1u, 2u, 3u, 5u, 8u})
            for (bool maximum : {true, false})
                for (bool onlyZero : {true, false}) {
                    SCOPED_TRACE(testing::Message() << w << "x" << h << " n " << n << " max " << maximum << " zero " << onlyZero);
                    const std::vector<int32_t> cells = Cells(n, n * 3 + maximum + 5 * onlyZero, onlyZero);
                    ElementRecord element(maximum, n, cells);
                    Bitmap packed = MakeBitmap(w, h, 1, bits);
                    ASSERT_EQ(PX_BinaryFilterBitmap(packed.get(), element.get()), 1);
                    const std::vector<uint32_t> grey =
                        ReferenceMorphology({w, h, 1, Scale(bits, 255)}, cells, (int)n, maximum, false);
                    // Offsets this small cannot turn a pixel over: white with -60 gives 195, still
                    // at least 128, and black with 90 gives 90, still below. At the limits, 255 -
                    // 127 = 128 and 0 + 127 = 127.
                    EXPECT_EQ(ReadSamples(*packed), Threshold(grey));
                }
    }
}

TEST(BinaryFilter, InvertedPaletteStillGrowsWhite) {
    const int w = 11, h = 7;
    const std::vector<uint32_t> bits = Bits(w * h, 6, 3);
    for (int index : {BINARY_MAX_OMNI, BINARY_MIN_VERT, BINARY_MAX_DIAG}) {
        Bitmap normal = MakeBitmap(w, h, 1, bits);
        std::vector<uint32_t> flipped(bits);
        // Flipping the indexes and swapping the palette leaves the displayed picture the same.
        // Only a filter that ignored the palette would grow the wrong colour.
        for (auto &s : flipped) s ^= 1;
        Bitmap inverted = MakeBitmap(w, h, 1, flipped, BITMAP_ORDER_BGR, Palette({{255, 255, 255}, {0, 0, 0}}));
        ASSERT_EQ(PX_BinaryFilterBitmap(normal.get(), Selector(index)), 1);
        ASSERT_EQ(PX_BinaryFilterBitmap(inverted.get(), Selector(index)), 1);
        std::vector<uint32_t> expected = ReadSamples(*normal);
        // The two results must show the same picture, so their indexes are opposites again.
        for (auto &s : expected) s ^= 1;
        EXPECT_EQ(ReadSamples(*inverted), expected) << "element " << index;
    }
}

TEST(BinaryFilter, PackedConstantResultFillsEveryRowWithoutProgress) {
    const int w = 10, h = 4;
    Bitmap bitmap = MakeBitmap(w, h, 1, Bits(w * h, 3, 4));
    const RECT rect{2, 1, 6, 3};
    ASSERT_EQ(SetBitmapRegionRect(bitmap.get(), nullptr, &rect, REGION_MODE_SET), 1);
    // The 200 cell lifts even a black pixel to at least 128, so each result is white whatever the
    // picture holds.
    ElementRecord white(true, 3, {0, 0, 0, 0, 200, 0, 0, 0, 0});
    StatusRecorder recorder;
    ASSERT_EQ(PX_BinaryFilterBitmap(bitmap.get(), white.get()), 1);
    // The fill covers the whole bitmap, also outside the region set above, unlike the row by row
    // path tested in RegionLimitsThePackedAndSampleWrites.
    EXPECT_EQ(ReadSamples(*bitmap), std::vector<uint32_t>(w * h, 1));
    EXPECT_TRUE(recorder.percents.empty());

    // On a white-then-black palette white is index 0.
    Bitmap inverted = MakeBitmap(w, h, 1, Bits(w * h, 3, 5), BITMAP_ORDER_BGR, Palette({{255, 255, 255}, {0, 0, 0}}));
    // 255 - 128 = 127 falls below the cut, so the minimum is black at every pixel. Black is index
    // 1 on this palette, hence the ones expected below.
    ElementRecord black(false, 2, {0, -128, 0, 0});
    ASSERT_EQ(PX_BinaryFilterBitmap(inverted.get(), black.get()), 1);
    EXPECT_EQ(ReadSamples(*inverted), std::vector<uint32_t>(w * h, 1));
}

TEST(BinaryFilter, RegionLimitsThePackedAndSampleWrites) {
    const int w = 12, h = 8;
    // Right and bottom are exclusive: the region holds columns 3 to 8 and rows 2 to 5.
    const RECT rect{3, 2, 9, 6};
    const std::vector<uint32_t> bits = Bits(w * h, 5, 6);
    for (int bpp : {1, 8}) {
        const std::vector<uint32_t> samples = bpp == 1 ? bits : Scale(bits, 255);
        Bitmap bitmap = MakeBitmap(w, h, bpp, samples);
        ASSERT_EQ(SetBitmapRegionRect(bitmap.get(), nullptr, &rect, REGION_MODE_SET), 1);
        ASSERT_EQ(PX_BinaryFilterBitmap(bitmap.get(), Selector(BINARY_MAX_OMNI)), 1);
        // The reference filters the whole picture, so a pixel at the region's border must still
        // take its neighbours from outside the region. For 1 bit it works on the raw 0 and 1,
        // which a maximum with zero offsets keeps as 0 and 1.
        const std::vector<uint32_t> filtered =
            ReferenceMorphology({w, h, 1, samples}, std::vector<int32_t>(9, 0), 3, true, false);
        const std::vector<uint32_t> got = ReadSamples(*bitmap);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool inside = x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
                const uint32_t want = inside ? filtered[y * w + x] : samples[y * w + x];
                EXPECT_EQ(got[y * w + x], bpp == 1 && inside ? (want ? 1u : 0u) : want) << bpp << " " << x << "," << y;
            }
    }
}

TEST(BinaryFilter, ElementActsOnTheDisplayedImageInEveryOrientation) {
    const int w = 9, h = 6;
    const std::vector<uint32_t> bits = Bits(w * h, 5, 8);
    // Only the top-left, top-centre and centre cells take part. No rotation or mirroring maps this
    // shape onto itself, so an element applied in storage order gives itself away.
    ElementRecord asym3(true, 3, {0, 0, X, X, 0, X, X, X, X});
    // An even dimension has no centre cell, so a mirrored view must shift the element's anchor as
    // well as reorder its cells.
    ElementRecord asym4(false, 4, {0, X, X, X, X, 0, X, X, X, X, X, X, X, X, X, 0});
    for (const ElementRecord *e : {&asym3, &asym4}) {
        const BinaryFilterKernel *rec = e->get();
        const std::vector<int32_t> cells(rec->matrix, rec->matrix + rec->dimension * rec->dimension);
        const std::vector<uint32_t> expected =
            ReferenceMorphology({w, h, 1, Scale(bits, 255)}, cells, (int)rec->dimension, rec->maximum != 0, false);
        for (int orientation = 1; orientation <= 8; ++orientation)
            for (int bpp : {1, 8}) {
                SCOPED_TRACE(testing::Message() << "n " << rec->dimension << " orientation " << orientation << " bpp " << bpp);
                Bitmap bitmap = MakeBitmap(w, h, bpp, bpp == 1 ? bits : Scale(bits, 255));
                // Only the stored order changes, not the displayed picture. Filtering in this
                // order and turning back to orientation 1 must give the result computed once for
                // the upright picture.
                ASSERT_EQ(ChangeBitmapOrientation(nullptr, bitmap.get(), PX_DESCRIPTOR_SIZE, orientation, 0), 1);
                ASSERT_EQ(PX_BinaryFilterBitmap(bitmap.get(), rec), 1);
                ASSERT_EQ(ChangeBitmapOrientation(nullptr, bitmap.get(), PX_DESCRIPTOR_SIZE, 1, 0), 1);
                EXPECT_EQ(ReadSamples(*bitmap), bpp == 1 ? Threshold(expected) : expected);
            }
    }
}

TEST(BinaryFilter, ChecksInOrder) {
    Bitmap grey = MakeBitmap(4, 4, 8, {});
    Bitmap colourBits = MakeBitmap(4, 4, 1, {}, BITMAP_ORDER_BGR, Palette({{255, 0, 0}, {0, 0, 255}}));
    ElementRecord good(true, 3, std::vector<int32_t>(9, 0));
    ElementRecord size15(true, 3, std::vector<int32_t>(9, 0), 15);
    ElementRecord dimension0(true, 0, {});

    // Most calls here carry a second fault, such as selector 99, so the answer shows which check
    // comes first.
    EXPECT_EQ(PX_BinaryFilterBitmap(nullptr, Selector(99)), RES_NULL_POINTER);
    grey->size = PX_DESCRIPTOR_SIZE - 1;
    EXPECT_EQ(PX_BinaryFilterBitmap(grey.get(), Selector(99)), RES_INVALID_STRUCT_SIZE);
    // The right size must be back before the next call, or the size check would answer in place of
    // the signed one.
    grey->size = PX_DESCRIPTOR_SIZE;
    grey->flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_BinaryFilterBitmap(grey.get(), Selector(99)), RES_SIGNED_DATA_NOT_SUPPORTED);
    grey->flags &= ~BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_BinaryFilterBitmap(grey.get(), Selector(8)), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_BinaryFilterBitmap(grey.get(), Selector(0xFFFF)), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_BinaryFilterBitmap(grey.get(), size15.get()), RES_INVALID_STRUCT_SIZE);
    // Red and blue are no black and white pair, so a 1-bit bitmap with this palette is refused
    // even with a valid element.
    EXPECT_EQ(PX_BinaryFilterBitmap(colourBits.get(), good.get()), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_BinaryFilterBitmap(colourBits.get(), dimension0.get()), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_BinaryFilterBitmap(grey.get(), dimension0.get()), RES_INVALID_PARAMETER);

    BitmapDescriptor unallocated{};
    // Sets up the descriptor without allocating samples. With a valid element this is the only
    // fault left, and it gets the general failure code.
    ASSERT_EQ(InitBitmap(&unallocated, PX_DESCRIPTOR_SIZE, 4, 4, 8), 1);
    EXPECT_EQ(PX_BinaryFilterBitmap(&unallocated, good.get()), RES_FAILURE);
}

TEST(BinaryFilter, PackedDimensionZeroIsRefusedAndChangesNothing) {
    // An empty element would otherwise take the constant path and blacken every row.
    const std::vector<uint32_t> bits = Bits(6 * 3, 2, 9);
    Bitmap bitmap = MakeBitmap(6, 3, 1, bits);
    ElementRecord dimension0(true, 0, {});
    EXPECT_EQ(PX_BinaryFilterBitmap(bitmap.get(), dimension0.get()), RES_INVALID_PARAMETER);
    // Unchanged bits show that the refusal comes before any row is written.
    EXPECT_EQ(ReadSamples(*bitmap), bits);
}

TEST(BinaryFilter, PackedProgressAndStop) {
    const std::vector<uint32_t> bits = Bits(9 * 7, 3, 10);
    {
        Bitmap bitmap = MakeBitmap(9, 7, 1, bits);
        StatusRecorder recorder;
        ASSERT_EQ(PX_BinaryFilterBitmap(bitmap.get(), Selector(BINARY_MIN_OMNI)), 1);
        // Each of the 7 rows reports row x 100 / 7 rounded down, such as 300 / 7 = 42, and a
        // closing 100 makes eight calls.
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 14, 28, 42, 57, 71, 85, 100}));
    }
    Bitmap bitmap = MakeBitmap(9, 7, 1, bits);
    StatusRecorder recorder(3, -5);  // stops after the second row
    EXPECT_EQ(PX_BinaryFilterBitmap(bitmap.get(), Selector(BINARY_MAX_OMNI)), -5);
    const std::vector<uint32_t> filtered = Threshold(ReferenceMorphology({9, 7, 1, Scale(bits, 255)}, std::vector<int32_t>(9, 0), 3, true, false));
    std::vector<uint32_t> expected(bits);
    // Two rows of 9 pixels are final when the third call stops the run; the later rows keep their
    // source bits.
    std::copy(filtered.begin(), filtered.begin() + 18, expected.begin());
    EXPECT_EQ(ReadSamples(*bitmap), expected);
}
