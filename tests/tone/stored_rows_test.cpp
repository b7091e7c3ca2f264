// Operations that work on the stored rows where no region confines them: with a region the
// pixels outside it stay as they were, on every depth family and every path.
#include "pxproc.h"
#include "support/cpu_paths.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

namespace {

// Each row mixes selected and unselected pixels in a different way: a run in the middle, two
// separate pixels at the edges, and a single one.
const pxtest::Picture kRegion = {
    ".##..",
    "#...#",
    "..#..",
};

// The maximum is the largest sample value; MakeFamily wraps its samples to it and the combine test
// derives its source level from it.
struct Family {
    int bpp, order, maximum;
};
// The tests pick entries by index, so inserting or reordering families changes what they cover.
const Family kFamilies[] = {{0, BITMAP_ORDER_BGR, 255}, {24, BITMAP_ORDER_BGR, 255},
                            {48, BITMAP_ORDER_BGR, 65535}, {16, BITMAP_ORDER_GRAY, 65535}};

// The samples depend only on the family, so two bitmaps made from the same one start out equal,
// with or without the region. For 24 bits they begin 13, 252, as 7932 modulo 256 is 252.
pxtest::Bitmap MakeFamily(const Family &f, bool region) {
    const int per = pxtest::SamplesPerPixel(f.bpp, f.order);
    std::vector<uint32_t> samples;
    for (int i = 0; i < 5 * 3 * per; ++i) samples.push_back(static_cast<uint32_t>((i * 7919 + 13) % (f.maximum + 1)));
    pxtest::Bitmap bitmap = pxtest::MakeBitmap(5, 3, f.bpp, samples, f.order);
    if (region) pxtest::SetPictureRegion(*bitmap, kRegion);
    return bitmap;
}

// Expected samples: `changed` inside the region, the original outside.
std::vector<uint32_t> Merge(const Family &f, const std::vector<uint32_t> &original, const std::vector<uint32_t> &changed) {
    // Samples are interleaved by pixel: with three per pixel, the pixel at x 1, y 0 owns samples 3
    // to 5.
    const int per = pxtest::SamplesPerPixel(f.bpp, f.order);
    std::vector<uint32_t> expected = original;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            if (kRegion[y][x] == '#')
                for (int k = 0; k < per; ++k) expected[(y * 5 + x) * per + k] = changed[(y * 5 + x) * per + k];
    return expected;
}

// Palette depths without a region map their palette instead: the pixel families only.
template <typename Operation>
void ExpectRegionConfines(Operation operation) {
    for (const Family &f : {kFamilies[1], kFamilies[2], kFamilies[3]}) {
        SCOPED_TRACE(testing::Message() << f.bpp << "-bit");
        pxtest::ForEachCpuPath([&](CpuPath) {
            // Operations change the bitmap in place, so each CPU path needs fresh ones. A failing
            // ASSERT leaves only this lambda, and the remaining paths still run.
            pxtest::Bitmap whole = MakeFamily(f, false), confined = MakeFamily(f, true);
            const std::vector<uint32_t> original = pxtest::ReadSamples(*whole);
            ASSERT_EQ(operation(whole.get()), RES_SUCCESS);
            ASSERT_EQ(operation(confined.get()), RES_SUCCESS);
            // The expected pixels inside the region come from the unconfined run, so this checks
            // the confinement and not whether the operation's values are right.
            EXPECT_EQ(pxtest::ReadSamples(*confined), Merge(f, original, pxtest::ReadSamples(*whole)));
        });
    }
}

TEST(StoredRows, InvertChangesOnlyTheRegion) {
    ExpectRegionConfines([](BitmapDescriptor *b) { return PX_InvertBitmap(b); });
}

TEST(StoredRows, CallerTableChangesOnlyTheRegion) {
    std::vector<uint32_t> table(65536);
    // No entry maps to itself, since i x 3 + 1 and i always differ by an odd number, even modulo
    // 256 or 65536. Every pixel therefore has to change, and one written outside the region shows
    // up.
    for (uint32_t i = 0; i < table.size(); ++i) table[i] = (i * 3 + 1) % 65536;
    ExpectRegionConfines([&](BitmapDescriptor *b) {
        const uint32_t n = b->bitsPerPixel == 24 ? 256 : 65536;
        // The table is copied on each call because reducing it for 256 levels must not spoil it
        // for the deeper families. At 24 bits entry 100 becomes 301 modulo 256, or 45.
        std::vector<uint32_t> t(table.begin(), table.begin() + n);
        for (auto &v : t) v %= n;
        return PX_RemapBitmapIntensity(b, t.data(), n, 0);
    });
}

TEST(StoredRows, CombineChangesOnlyTheRegion) {
    for (const Family &f : kFamilies) {
        SCOPED_TRACE(testing::Message() << f.bpp << "-bit");
        pxtest::ForEachCpuPath([&](CpuPath) {
            pxtest::Bitmap whole = MakeFamily(f, false), confined = MakeFamily(f, true);
            pxtest::Bitmap source = MakeFamily(f, false);
            // The source is a flat level, 85 for a maximum of 255 and 21845 for 65535; reading the
            // samples first gives the count that WriteSamples needs.
            pxtest::WriteSamples(*source, std::vector<uint32_t>(pxtest::ReadSamples(*source).size(), static_cast<uint32_t>(f.maximum / 3)));
            const std::vector<uint32_t> original = pxtest::ReadSamples(*whole);
            ASSERT_EQ(PX_CombineBitmapExt(whole.get(), 0, 0, 5, 3, source.get(), 0, 0, COMBINE_ADD), RES_SUCCESS);
            ASSERT_EQ(PX_CombineBitmapExt(confined.get(), 0, 0, 5, 3, source.get(), 0, 0, COMBINE_ADD), RES_SUCCESS);
            EXPECT_EQ(pxtest::ReadSamples(*confined), Merge(f, original, pxtest::ReadSamples(*whole)));
        });
    }
}

TEST(StoredRows, WeightedGreyChangesOnlyTheRegion) {
    // Only the two colour families have channels to weight. The weights sum to 1000, and Merge
    // relies on the result keeping its three samples per pixel.
    for (const Family &f : {kFamilies[1], kFamilies[2]}) {
        SCOPED_TRACE(testing::Message() << f.bpp << "-bit");
        pxtest::ForEachCpuPath([&](CpuPath) {
            pxtest::Bitmap whole = MakeFamily(f, false), confined = MakeFamily(f, true);
            const std::vector<uint32_t> original = pxtest::ReadSamples(*whole);
            ASSERT_EQ(PX_GrayScaleBitmapExt(whole.get(), 299, 587, 114), RES_SUCCESS);
            ASSERT_EQ(PX_GrayScaleBitmapExt(confined.get(), 299, 587, 114), RES_SUCCESS);
            EXPECT_EQ(pxtest::ReadSamples(*confined), Merge(f, original, pxtest::ReadSamples(*whole)));
        });
    }
}

}  // namespace
