#include "support/allocation_sweep.h"
#include "support/cpu_paths.h"
#include "support/filter_reference.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace pxtest;

namespace {

// Columns of 8-bit grey, the same on every row.
Bitmap GreyColumns(const std::vector<uint32_t> &columns, int rows) {
    std::vector<uint32_t> s(columns.size() * size_t(rows));
    for (size_t i = 0; i < s.size(); ++i) s[i] = columns[i % columns.size()];
    return MakeBitmap(int(columns.size()), rows, 8, s, BITMAP_ORDER_BGR, GreyPalette(256));
}

std::vector<uint32_t> Row(const BitmapDescriptor &b, int y) {
    const auto all = ReadSamples(b);
    const size_t w = all.size() / size_t(b.height);
    return std::vector<uint32_t>(all.begin() + long(w * y), all.begin() + long(w * (y + 1)));
}

// Per-channel shading by the rule: sample + the compass gradient of its unchanged 3 x 3
// neighbourhood (edges repeated) where the sample reaches the level, limited; only '#'
// pixels of the picture change (all without one).
std::vector<uint32_t> ReferenceShadow(const SampleImage &image, uint32_t direction, uint32_t level, uint32_t top,
                                      const Picture &inside = {}) {
    static const int kWeights[8][9] = {
        {-1, 0, 1, -2, 0, 2, 0, 0, 0},  {0, 1, 2, -1, 0, 1, -2, -1, 0}, {1, 2, 1, 0, 0, 0, -1, -2, -1},
        {2, 1, 0, 1, 0, -1, 0, -1, -2}, {1, 0, -1, 2, 0, -2, 0, 0, 0},  {0, -1, -2, 1, 0, -1, 2, 1, 0},
        {-1, -2, -1, 0, 0, 0, 1, 2, 1}, {-2, -1, 0, -1, 0, 1, 0, 1, 2}};
    std::vector<uint32_t> out = image.samples;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            if (!inside.empty() && inside[y][x] != '#') continue;
            for (int c = 0; c < image.channels; ++c) {
                const int64_t s = image.at(x, y, c);
                int64_t d = 0;
                for (int i = 0; i < 9; ++i) d += kWeights[direction][i] * (int64_t)image.at(x - 1 + i % 3, y - 1 + i / 3, c);
                if (s < level) d = 0;
                out[((size_t)y * image.width + x) * image.channels + c] = (uint32_t)std::clamp<int64_t>(s + d, 0, top);
            }
        }
    return out;
}

}  // namespace

TEST(Shadow, PerChannelShadingMatchesTheRuleOnNoise) {
    // Every direction, levels that gate some samples, 8- and 16-bit samples of one and
    // three channels, with and without a region, under every vector path.
    struct Format { int bpp, order, channels; uint32_t top; };
    const Format formats[] = {{8, BITMAP_ORDER_BGR, 1, 255}, {24, BITMAP_ORDER_BGR, 3, 255},
                              {16, BITMAP_ORDER_GRAY, 1, 65535}, {48, BITMAP_ORDER_BGR, 3, 65535}};
    const Picture picture = {"..........................", ".####################.....", "..###############.........",
                             ".........######...........", "...####.....#####.........", ".........................."};
    const int w = 26, h = 6;
    ForEachCpuPath([&](CpuPath) {
        for (const Format &f : formats)
            for (uint32_t direction = 0; direction < 8; ++direction)
                for (bool region : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "bpp " << f.bpp << " direction " << direction << " region " << region);
                    const auto samples = NoiseSamples((size_t)w * h * f.channels, f.top + 1, direction * 5 + f.bpp);
                    const uint32_t level = f.top / 5;
                    Bitmap b = MakeBitmap(w, h, f.bpp, samples, f.order);
                    if (region) SetPictureRegion(*b, picture);
                    ASSERT_EQ(PX_AddShadowBitmap(b.get(), direction, level, 0), 1);
                    EXPECT_EQ(ReadSamples(*b), ReferenceShadow({w, h, f.channels, samples}, direction, level, f.top,
                                                               region ? picture : Picture{}));
                }
    });
}

TEST(Shadow, RisingEdgeBrightensTowardItsLightAndDarkensAway) {
    // Direction 0: (-1, 0, 1) above and (-2, 0, 2) on the row: 40 x 3 at the two columns
    // beside the rise; direction 4 is its negative, clamped at 0; the level gates.
    struct Case { uint32_t direction, level; std::vector<uint32_t> row; };
    for (const Case &c : {Case{0, 0, {10, 130, 170, 50, 50}}, Case{4, 0, {10, 0, 0, 50, 50}},
                          Case{0, 50, {10, 10, 170, 50, 50}}, Case{0, 51, {10, 10, 50, 50, 50}},
                          Case{2, 0, {10, 10, 50, 50, 50}}, Case{6, 0, {10, 10, 50, 50, 50}}}) {
        Bitmap b = GreyColumns({10, 10, 50, 50, 50}, 4);
        ASSERT_EQ(PX_AddShadowBitmap(b.get(), c.direction, c.level, 0), 1);
        for (int y = 0; y < 4; ++y) EXPECT_EQ(Row(*b, y), c.row) << c.direction << " " << c.level << " row " << y;
    }
}

TEST(Shadow, EdgesRepeatTheirPixelsAndRows) {
    // One row: the rows above and below are the row itself, the columns beyond the ends
    // its end pixels. Direction 0 reads the row above (repeated) and the row.
    Bitmap b = GreyColumns({10, 20, 40}, 1);
    ASSERT_EQ(PX_AddShadowBitmap(b.get(), 0, 0, 0), 1);
    EXPECT_EQ(Row(*b, 0), (std::vector<uint32_t>{40, 110, 100}));
    // Direction 2 weighs the row above against the row below: equal on one row.
    Bitmap c = GreyColumns({10, 20, 40}, 1);
    ASSERT_EQ(PX_AddShadowBitmap(c.get(), 2, 0, 0), 1);
    EXPECT_EQ(Row(*c, 0), (std::vector<uint32_t>{10, 20, 40}));
    // Direction 2 on rows 10 over 50: the first row sees 10 above (repeated) and 50 below.
    Bitmap d = MakeBitmap(2, 2, 8, {10, 10, 50, 50}, BITMAP_ORDER_BGR, GreyPalette(256));
    ASSERT_EQ(PX_AddShadowBitmap(d.get(), 6, 0, 0), 1);
    EXPECT_EQ(ReadSamples(*d), (std::vector<uint32_t>{170, 170, 210, 210}));
}

TEST(Shadow, FlatAreasAndHighLevelsChangeNothing) {
    for (uint32_t direction = 0; direction < 8; ++direction) {
        Bitmap flat = MakeBitmap(6, 5, 24, std::vector<uint32_t>(90, 77));
        ASSERT_EQ(PX_AddShadowBitmap(flat.get(), direction, 0, direction & 1), 1);
        EXPECT_EQ(ReadSamples(*flat), std::vector<uint32_t>(90, 77)) << direction;
    }
    // A level above every sample: nothing changes, yet every row is written with progress.
    Bitmap b = GreyColumns({10, 10, 50, 250, 50}, 6);
    const auto before = ReadSamples(*b);
    StatusRecorder recorder;
    ASSERT_EQ(PX_AddShadowBitmap(b.get(), 0, 251, 0), 1);
    EXPECT_EQ(ReadSamples(*b), before);
    EXPECT_EQ(recorder.percents.front(), 0);
    EXPECT_EQ(recorder.percents.back(), 100);
    EXPECT_EQ(recorder.percents.size(), 7u);
}

TEST(Shadow, GreyModeAddsTheGreyGradientToEveryChannelGatedByBlue) {
    // Left pixels grey 10; right pixels of grey (2 r + 5 g + b + 4) / 8 = 45 with blue 80,
    // then of grey 55 with blue only 20. Level 40: the first shades, the second does not.
    auto picture = [](uint32_t b, uint32_t g, uint32_t r) {
        std::vector<uint32_t> s(3 * 4 * 3);
        for (size_t i = 0; i < s.size(); ++i) {
            const bool right = (i / 3) % 4 >= 2;
            const uint32_t own[3] = {b, g, r};
            s[i] = right ? own[i % 3] : 10;
        }
        return MakeBitmap(4, 3, 24, s);
    };
    Bitmap shaded = picture(80, 40, 40);
    ASSERT_EQ(PX_AddShadowBitmap(shaded.get(), 0, 40, 1), 1);
    const auto s = ReadSamples(shaded.get()[0]);
    // Column 2: d = (45 - 10) + 2 x (45 - 10) = 105 on all three samples; column 1 is below.
    EXPECT_EQ((std::vector<uint32_t>(s.begin() + 3, s.begin() + 9)), (std::vector<uint32_t>{10, 10, 10, 185, 145, 145}));
    Bitmap gated = picture(20, 60, 60);
    const auto before = ReadSamples(*gated);
    ASSERT_EQ(PX_AddShadowBitmap(gated.get(), 0, 40, 1), 1);
    EXPECT_EQ(ReadSamples(*gated), before);
    // Mode 0 on the first picture: each channel by its own rise (blue 70, green and red 30).
    Bitmap own = picture(80, 40, 40);
    ASSERT_EQ(PX_AddShadowBitmap(own.get(), 0, 0, 0), 1);
    const auto o = ReadSamples(*own);
    EXPECT_EQ((std::vector<uint32_t>(o.begin() + 3, o.begin() + 9)), (std::vector<uint32_t>{220, 100, 100, 255, 130, 130}));
}

TEST(Shadow, DeepSamplesKeepTheirWidth) {
    // 48 bits, grey mode: the grey rise of 4000 gives d = 12000 on 16-bit samples.
    std::vector<uint32_t> s(2 * 4 * 3);
    for (size_t i = 0; i < s.size(); ++i) s[i] = (i / 3) % 4 >= 2 ? 5000u : 1000u;
    Bitmap b = MakeBitmap(4, 2, 48, s);
    ASSERT_EQ(PX_AddShadowBitmap(b.get(), 0, 0, 1), 1);
    const auto out = ReadSamples(*b);
    EXPECT_EQ((std::vector<uint32_t>(out.begin(), out.begin() + 12)),
              (std::vector<uint32_t>{1000, 1000, 1000, 13000, 13000, 13000, 17000, 17000, 17000, 5000, 5000, 5000}));
    // 16-bit grey accepts levels up to 65535, 12-bit grey up to 4095, the others up to 255.
    Bitmap grey16 = MakeBitmap(3, 2, 16, std::vector<uint32_t>(6, 9), BITMAP_ORDER_GRAY);
    Bitmap grey12 = MakeBitmap(3, 2, 12, std::vector<uint32_t>(6, 9), BITMAP_ORDER_GRAY);
    Bitmap colour = MakeBitmap(3, 2, 24, std::vector<uint32_t>(18, 9));
    EXPECT_EQ(PX_AddShadowBitmap(grey16.get(), 0, 65535, 0), 1);
    EXPECT_EQ(PX_AddShadowBitmap(grey16.get(), 0, 65536, 0), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_AddShadowBitmap(grey12.get(), 0, 4095, 0), 1);
    EXPECT_EQ(PX_AddShadowBitmap(grey12.get(), 0, 4096, 0), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_AddShadowBitmap(b.get(), 0, 65535, 0), 1);
    EXPECT_EQ(PX_AddShadowBitmap(colour.get(), 0, 255, 0), 1);
    EXPECT_EQ(PX_AddShadowBitmap(colour.get(), 0, 256, 0), RES_INVALID_PARAMETER);
}

TEST(Shadow, RefusalsInTheirOrder) {
    Bitmap b = GreyColumns({10, 10, 50, 50}, 3);
    const auto before = ReadSamples(*b);
    BitmapDescriptor wrongSize = *b, signedData = *b, empty = *b;
    wrongSize.size = PX_DESCRIPTOR_SIZE + 4;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    empty.flags &= ~BITMAP_FLAG_ALLOCATED;
    EXPECT_EQ(PX_AddShadowBitmap(nullptr, 0, 0, 0), RES_NULL_POINTER);
    EXPECT_EQ(PX_AddShadowBitmap(&wrongSize, 9, 999, 5), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_AddShadowBitmap(&signedData, 9, 999, 5), RES_SIGNED_DATA_NOT_SUPPORTED);
    EXPECT_EQ(PX_AddShadowBitmap(&empty, 9, 999, 5), RES_INVALID_PARAMETER);  // the level comes first
    EXPECT_EQ(PX_AddShadowBitmap(&empty, 0, 0, 0), RES_FAILURE);
    EXPECT_EQ(PX_AddShadowBitmap(b.get(), 8, 0, 0), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_AddShadowBitmap(b.get(), 0, 0, 2), RES_INVALID_PARAMETER);
    EXPECT_EQ(ReadSamples(*b), before);
}

TEST(Shadow, RegionLimitsTheWritesWhileNeighboursComeFromTheWholeImage) {
    // The region is columns 1..2 of rows 1..2; column 1 sees the rise at column 2 and
    // column 2 the rise from column 1, from outside pixels too.
    Bitmap b = GreyColumns({10, 10, 50, 50}, 4);
    SetPictureRegion(*b, {"....", ".##.", ".##.", "...."});
    StatusRecorder recorder;
    ASSERT_EQ(PX_AddShadowBitmap(b.get(), 0, 0, 0), 1);
    EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{10, 10, 50, 50, 10, 130, 170, 50, 10, 130, 170, 50, 10, 10, 50, 50}));
    EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 50, 100}));  // over the region's two rows
}

TEST(Shadow, AStopKeepsTheRowsWritten) {
    Bitmap b = GreyColumns({10, 10, 50, 50}, 4);
    StatusRecorder recorder(3, 7);  // the start, row 0, then the stop at row 1
    EXPECT_EQ(PX_AddShadowBitmap(b.get(), 0, 0, 0), 7);
    EXPECT_EQ(Row(*b, 0), (std::vector<uint32_t>{10, 130, 170, 50}));
    EXPECT_EQ(Row(*b, 1), (std::vector<uint32_t>{10, 130, 170, 50}));
    EXPECT_EQ(Row(*b, 2), (std::vector<uint32_t>{10, 10, 50, 50}));
}

TEST(TilesAllocation, ShadowFreesWhatItTookOnEveryFailure) {
    SweepAllocationFailures("shadow", [](BitmapDescriptor *b) { return PX_AddShadowBitmap(b, 1, 0, 0); });
    SweepAllocationFailures("shadow grey", [](BitmapDescriptor *b) { return PX_AddShadowBitmap(b, 5, 10, 1); });
}
