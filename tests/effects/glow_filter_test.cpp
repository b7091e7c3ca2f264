/*
 * Checks PX_GlowFilterBitmap, which replaces each sample by how much it differs from its
 * neighbours, amplified and cut off below a level. Glow computes the same by brute force from an
 * untouched copy of the samples, and the tests compare it with the bitmap over depths, window
 * sizes and a region. Other cases pin down black results, the highest level each depth accepts,
 * refusals, the callback's answer and failing allocations. The filter works in place, so a
 * comparison needs a fresh bitmap.
 */
#include "support/allocation_sweep.h"
#include "support/filter_reference.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

using namespace pxtest;

namespace {

// Brute force: the mean absolute difference over the window (edges repeated) times the
// amount, kept above (8-bit) or from (16-bit) the level.
std::vector<uint32_t> Glow(const std::vector<uint32_t> &s, int w, int h, int spp, uint32_t dim, uint64_t amount,
                           uint32_t level, bool deep) {
    std::vector<uint32_t> out(s.size());
    // An even window reaches one further right and down than left and up: dimension 4 covers -1 to
    // 2, dimension 3 covers -1 to 1.
    const int before = int(dim - 1) / 2, after = int(dim) / 2;
    // The centre differs from itself by 0 and is not counted, so dimension 3 divides by 8.
    // Dimension 1 would make this 0 and must not be passed here.
    const uint64_t divisor = uint64_t(dim) * dim - 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < spp; ++c) {
                const int64_t centre = s[(y * w + x) * spp + c];
                uint64_t D = 0;
                for (int dy = -before; dy <= after; ++dy)
                    for (int dx = -before; dx <= after; ++dx) {
                        const int yy = std::clamp(y + dy, 0, h - 1), xx = std::clamp(x + dx, 0, w - 1);
                        D += uint64_t(std::abs(int64_t(s[(yy * w + xx) * spp + c]) - centre));
                    }
                uint64_t v;
                if (deep) {
                    // Deep samples multiply before dividing, shallow ones divide first, and the
                    // results differ: D = 15, amount 3 and divisor 8 give 45 / 8 = 5 here but 1 x
                    // 3 = 3 below. The 128-bit product holds any two 64-bit factors.
                    v = std::min<uint64_t>(65535, uint64_t((unsigned __int128)D * amount / divisor));
                    out[(y * w + x) * spp + c] = v >= level ? uint32_t(v) : 0;
                } else {
                    v = std::min<uint64_t>(255, D / divisor * amount);
                    // A result equal to the level is dropped here but kept in the deep branch, so
                    // level 255 blackens an 8-bit image completely.
                    out[(y * w + x) * spp + c] = v > level ? uint32_t(v) : 0;
                }
            }
    return out;
}

}  // namespace

TEST(GlowFilter, MatchesTheWindowByDepthAndDimension) {
    const int w = 13, h = 9;
    for (int bpp : {24, 0, 48}) {
        const bool deep = bpp == 48;
        const int spp = bpp ? 3 : 1;
        // Smooth and noisy halves, so the centre moves both a little and far.
        auto samples = NoiseSamples(size_t(w * h * spp), deep ? 65536 : 256, 1);
        // The first half becomes a ramp in steps of 2 or 300 that wraps at the top of the range;
        // the second half stays noise.
        for (size_t i = 0; i < samples.size() / 2; ++i) samples[i] = uint32_t(i * (deep ? 300 : 2) % (deep ? 65536 : 256));
        // Dimension 30 is larger than the 13 by 9 picture, so its windows run past the edges and
        // count edge samples many times over.
        for (uint32_t dim : {2u, 3u, 4u, 7u, 30u})
            for (const auto &[amount, level] : {std::pair{3u, 10u}, std::pair{1u, 0u}, std::pair{40u, 200u}}) {
                Bitmap image = MakeBitmap(w, h, bpp, samples);
                ASSERT_EQ(PX_GlowFilterBitmap(image.get(), dim, amount, level), 1);
                ASSERT_EQ(ReadSamples(*image), Glow(samples, w, h, spp, dim, amount, level, deep))
                    << bpp << " dim " << dim << " amount " << amount << " level " << level;
            }
    }
}

TEST(GlowFilter, NoOpsBlackAndLevels) {
    const auto samples = NoiseSamples(8 * 6 * 3, 256, 2);
    {
        // Dimension 1: untouched, the callback's 0 and 100, its answer.
        Bitmap image = MakeBitmap(8, 6, 24, samples);
        // The second callback answers 6. It is the one at 100 percent, so its answer becomes the
        // result even though no pixel was worked on.
        StatusRecorder recorder(2, 6);
        EXPECT_EQ(PX_GlowFilterBitmap(image.get(), 1, 5, 0), 6);
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 100}));
        EXPECT_EQ(ReadSamples(*image), samples);
    }
    // Uniform images, amount 0 and an 8-bit level of 255 turn black.
    Bitmap uniform = MakeBitmap(8, 6, 24, std::vector<uint32_t>(144, 77));
    // In a flat image all differences are 0, and 0 is not above level 0, so even amount 100 yields
    // black.
    ASSERT_EQ(PX_GlowFilterBitmap(uniform.get(), 5, 100, 0), 1);
    EXPECT_EQ(ReadSamples(uniform.get()[0]), std::vector<uint32_t>(144, 0));
    // Amount 0 makes each result 0. With level 255 the results are capped at 255 and so can never
    // exceed the level.
    for (const auto &[amount, level] : {std::pair{0u, 0u}, std::pair{200u, 255u}}) {
        Bitmap image = MakeBitmap(8, 6, 24, samples);
        ASSERT_EQ(PX_GlowFilterBitmap(image.get(), 3, amount, level), 1);
        EXPECT_EQ(ReadSamples(*image), std::vector<uint32_t>(144, 0)) << amount;
    }
    // A 16-bit level of 0 keeps every result; a 12-bit level of 4095 acts as 65535.
    const auto grey = NoiseSamples(48, 4096, 3);
    Bitmap twelve = MakeBitmap(8, 6, 12, grey, BITMAP_ORDER_GRAY);
    // The amount is so large that a total difference of just 1 gives 1000000 / 8 = 125000, capped
    // at 65535. A sample thus ends at full white, 4095, or at 0 where its window is flat.
    ASSERT_EQ(PX_GlowFilterBitmap(twelve.get(), 3, 1000000, 4095), 1);
    const auto lit = ReadSamples(*twelve);
    for (size_t i = 0; i < lit.size(); ++i) EXPECT_TRUE(lit[i] == 0 || lit[i] == 4095) << i << " " << lit[i];
    // Levels by depth.
    Bitmap image = MakeBitmap(8, 6, 24, samples);
    EXPECT_EQ(PX_GlowFilterBitmap(image.get(), 3, 1, 256), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_GlowFilterBitmap(twelve.get(), 3, 1, 4096), RES_INVALID_PARAMETER);
    Bitmap sixteen = MakeBitmap(8, 6, 16, NoiseSamples(48, 65536, 4), BITMAP_ORDER_GRAY);
    EXPECT_EQ(PX_GlowFilterBitmap(sixteen.get(), 3, 1, 65535), 1);
    EXPECT_EQ(PX_GlowFilterBitmap(sixteen.get(), 3, 1, 65536), RES_INVALID_PARAMETER);
    Bitmap wide = MakeBitmap(8, 6, 48, NoiseSamples(144, 65536, 5));
    EXPECT_EQ(PX_GlowFilterBitmap(wide.get(), 3, 1, 65535), 1);
    // This 16-bit bitmap holds colour, with one packed value per pixel, and takes levels only up
    // to 255 like the 24-bit one; 16-bit grey goes up to 65535.
    Bitmap colour16 = MakeBitmap(8, 6, 16, NoiseSamples(48, 32768, 6));
    EXPECT_EQ(PX_GlowFilterBitmap(colour16.get(), 3, 1, 256), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_GlowFilterBitmap(colour16.get(), 3, 1, 255), 1);
}

TEST(GlowFilter, ChecksRegionStopAndOutOfMemory) {
    const int w = 10, h = 7;
    const auto samples = NoiseSamples(w * h * 3, 256, 7);
    Bitmap image = MakeBitmap(w, h, 24, samples);
    EXPECT_EQ(PX_GlowFilterBitmap(nullptr, 3, 1, 0), RES_NULL_POINTER);
    image->size = 100;
    EXPECT_EQ(PX_GlowFilterBitmap(image.get(), 3, 1, 0), RES_INVALID_STRUCT_SIZE);
    image->size = PX_DESCRIPTOR_SIZE;
    image->flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_GlowFilterBitmap(image.get(), 3, 1, 0), RES_SIGNED_DATA_NOT_SUPPORTED);
    image->flags &= ~BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_GlowFilterBitmap(image.get(), 0, 1, 0), RES_INVALID_PARAMETER);
    // A window of 65536 would overflow its size in 32 bits; 65535 is still taken.
    EXPECT_EQ(PX_GlowFilterBitmap(image.get(), 65536, 1, 0), RES_INVALID_PARAMETER);
    // Compared before the next call, which succeeds and may rewrite the image.
    EXPECT_EQ(ReadSamples(*image), samples);
    EXPECT_EQ(PX_GlowFilterBitmap(image.get(), 65535, 1, 0), 1);

    // Only region pixels change; every window sees the unfiltered image, also outside it.
    const Picture picture = {"..........", "..####....", ".######...", "..###.....", "..........",
                             "....###...", ".........."};
    Bitmap regioned = MakeBitmap(w, h, 24, samples);
    SetPictureRegion(*regioned, picture);
    ASSERT_EQ(PX_GlowFilterBitmap(regioned.get(), 4, 6, 20), 1);
    EXPECT_EQ(RegionPicture(*regioned), picture);
    // The reference filters the whole picture and the mask is applied afterwards, so windows at
    // the region's border take in samples from outside it.
    const auto full = Glow(samples, w, h, 3, 4, 6, 20, false), out = ReadSamples(*regioned);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], picture[i / 3 / w][i / 3 % w] == '#' ? full[i] : samples[i]) << i;
    {
        Bitmap b = MakeBitmap(w, h, 24, samples);
        // The third callback's 8 must come back as the call's result.
        StatusRecorder recorder(3, 8);
        EXPECT_EQ(PX_GlowFilterBitmap(b.get(), 3, 2, 0), 8);
        EXPECT_EQ(recorder.percents.front(), 0);
    }
    // An even and an odd dimension are swept; a failed run must leave the picture as it was.
    for (uint32_t dim : {2u, 5u})
        SweepAllocationFailures("glow filter " + std::to_string(dim),
                                [dim](BitmapDescriptor *b) { return PX_GlowFilterBitmap(b, dim, 4, 10); },
                                OnFailure::Unchanged);
}
