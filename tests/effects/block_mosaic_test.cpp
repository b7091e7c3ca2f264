/*
 * Compares PX_MosaicBitmap with block means computed in the plainest way by Means. The effect runs
 * in place on noise or a constant, and the samples read back must match a reference that cuts
 * blocks from the top-left corner, divides by the pixels really in a block and drops the fraction.
 * Depth, storage direction, region and an early stop vary the conditions around that comparison.
 */
#include "support/allocation_sweep.h"
#include "support/filter_reference.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

using namespace pxtest;

namespace {

// The block means of a picture written out directly: blocks from the top-left corner.
std::vector<uint32_t> Means(const std::vector<uint32_t> &s, int w, int h, int channels, int cell) {
    std::vector<uint32_t> out(s.size());
    for (int by = 0; by < h; by += cell)
        for (int bx = 0; bx < w; bx += cell)
            for (int c = 0; c < channels; ++c) {
                uint64_t sum = 0, n = 0;
                // Blocks at the right and bottom edges are cut short, and n counts only what is
                // left: in a 10 x 7 picture with cell 4 the corner block has 2 x 3 = 6 pixels.
                for (int y = by; y < std::min(h, by + cell); ++y)
                    for (int x = bx; x < std::min(w, bx + cell); ++x, ++n) sum += s[(size_t(y) * w + x) * channels + c];
                for (int y = by; y < std::min(h, by + cell); ++y)
                    for (int x = bx; x < std::min(w, bx + cell); ++x)
                        out[(size_t(y) * w + x) * channels + c] = uint32_t(sum / n);
            }
    return out;
}

}  // namespace

TEST(BlockMosaic, BlocksFromTheTopLeftOnEveryDepth) {
    struct Depth { int bpp, channels; uint32_t limit; };
    for (const Depth d : {Depth{8, 1, 256}, Depth{24, 3, 256}, Depth{48, 3, 65536}}) {
        // Width 10 with cell 4: blocks of 4, 4 and 2 columns; 1 changes nothing; a cell
        // larger than the bitmap (and the largest value) makes one block.
        for (uint32_t cell : {4u, 1u, 3u, 11u, 0xFFFFFFFFu}) {
            const auto samples = NoiseSamples(size_t(10) * 7 * d.channels, d.limit, cell + d.bpp);
            Bitmap b = d.bpp == 8 ? MakeBitmap(10, 7, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256))
                                  : MakeBitmap(10, 7, d.bpp, samples);
            StatusRecorder recorder;
            ASSERT_EQ(PX_MosaicBitmap(b.get(), cell), 1);
            // Means counts in int, where the largest cell would not fit; 10 already spans the
            // whole 10 x 7 bitmap and gives the same single block.
            EXPECT_EQ(ReadSamples(*b), Means(samples, 10, 7, d.channels, int(std::min(cell, 10u))))
                << d.bpp << " bits, cell " << cell;
            EXPECT_EQ(recorder.percents.size(), 8u);  // the start and each of 7 rows
        }
    }
}

// Seven rows with cell 3 leave a last block one row high. Blocks counted from the first stored row
// of the flipped bitmap would put that short block at the top of the picture, and the results
// would differ.
TEST(BlockMosaic, BottomUpStorageStartsBlocksAtThePictureTop) {
    const auto samples = NoiseSamples(size_t(9) * 7 * 3, 256, 3);
    Bitmap upright = MakeBitmap(9, 7, 24, samples);
    Bitmap bottomUp = MakeBitmap(9, 7, 24, samples);
    ASSERT_EQ(ChangeBitmapOrientation(nullptr, bottomUp.get(), PX_DESCRIPTOR_SIZE, 4, 0), 1);
    ASSERT_EQ(PX_MosaicBitmap(upright.get(), 3), 1);
    ASSERT_EQ(PX_MosaicBitmap(bottomUp.get(), 3), 1);
    ASSERT_EQ(ChangeBitmapOrientation(nullptr, bottomUp.get(), PX_DESCRIPTOR_SIZE, 1, 0), 1);
    EXPECT_EQ(ReadSamples(*bottomUp), ReadSamples(*upright));
    EXPECT_EQ(ReadSamples(*upright), Means(samples, 9, 7, 3, 3));
}

// The six region pixels lie in the left block of 4 x 4. They take the mean of all 16 pixels, and
// the ten outside the region keep their values.
TEST(BlockMosaic, RegionPixelsTakeMeansOfTheWholeBlock) {
    const Picture picture = {"........", ".###....", ".###....", "........"};
    const auto samples = NoiseSamples(32, 256, 9);
    Bitmap b = MakeBitmap(8, 4, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
    SetPictureRegion(*b, picture);
    ASSERT_EQ(PX_MosaicBitmap(b.get(), 4), 1);
    const auto means = Means(samples, 8, 4, 1, 4), out = ReadSamples(*b);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(out[i], picture[i / 8][i % 8] == '#' ? means[i] : samples[i]) << i;
}

// The block sums to 90000 x 60000 = 5,400,000,000, more than 32 bits hold.
TEST(BlockMosaic, SixteenBitMeansOfLargeBlocksStayExact) {
    Bitmap b = MakeBitmap(300, 300, 16, std::vector<uint32_t>(90000, 60000), BITMAP_ORDER_GRAY);
    ASSERT_EQ(PX_MosaicBitmap(b.get(), 300), 1);
    for (uint32_t v : ReadSamples(*b)) ASSERT_EQ(v, 60000u);
}

TEST(BlockMosaic, RefusalsAndAStop) {
    const auto samples = NoiseSamples(8 * 6, 256, 5);
    Bitmap b = MakeBitmap(8, 6, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
    BitmapDescriptor wrongSize = *b, signedData = *b;
    wrongSize.size = PX_DESCRIPTOR_SIZE + 4;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_MosaicBitmap(nullptr, 2), RES_FAILURE);
    // The cell of 0 is invalid as well, so the codes show that the descriptor is checked first.
    EXPECT_EQ(PX_MosaicBitmap(&wrongSize, 0), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_MosaicBitmap(&signedData, 0), RES_SIGNED_DATA_NOT_SUPPORTED);
    EXPECT_EQ(PX_MosaicBitmap(b.get(), 0), RES_INVALID_PARAMETER);
    EXPECT_EQ(ReadSamples(*b), samples);
    // A stop after the third row keeps the first band of two rows and the row after it.
    StatusRecorder recorder(4, 5);
    EXPECT_EQ(PX_MosaicBitmap(b.get(), 2), 5);
    // The third row belongs to the second band and already holds means over both rows of that
    // band, although the fourth row was not yet written.
    const auto means = Means(samples, 8, 6, 1, 2), out = ReadSamples(*b);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 24, means.begin()));
    EXPECT_TRUE(std::equal(out.begin() + 24, out.end(), samples.begin() + 24));
}

TEST(TilesAllocation, BlockMosaicFreesWhatItTookOnEveryFailure) {
    SweepAllocationFailures("block mosaic", [](BitmapDescriptor *b) { return PX_MosaicBitmap(b, 3); });
}
