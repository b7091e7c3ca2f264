#include "support/allocation_sweep.h"
#include "support/filter_reference.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <climits>

using namespace pxtest;

namespace {

// A grey page whose histogram has every level: 3 of each, the paper peak at 190 (60), a
// near second at 180 (50), the ink peak at 60 (40), and the valley between them at 150
// (1, with 2 at 140). The second peak weighs counts by their squared distance from the
// first, so it is the ink at 60, not 180; the threshold is the valley, 150.
std::vector<uint32_t> PeakedLevels() {
    std::vector<uint32_t> counts(256, 3);
    counts[190] = 60;
    counts[180] = 50;
    counts[60] = 40;
    counts[140] = 2;
    counts[150] = 1;
    counts[0] += 4;  // 910 levels, 35 x 26
    std::vector<uint32_t> levels;
    for (uint32_t v = 0; v < 256; ++v) levels.insert(levels.end(), counts[v], v);
    // Spread the levels over the page so that rows mix ink and paper.
    for (size_t i = 0; i < levels.size(); ++i) std::swap(levels[i], levels[(i * 7919) % levels.size()]);
    return levels;
}
constexpr int kPeakedWidth = 35;

// Brute force of the window rule: the extremes of the window (edges repeated) and the
// pixel against their middle where they differ by more than the level.
std::vector<uint32_t> WindowBinary(const std::vector<uint32_t> &s, int w, int h, int dim, uint32_t level,
                                   uint32_t top) {
    const int before = (dim - 1) / 2, after = dim / 2;
    const uint32_t dark = top == 255 ? 128 : 32767;
    std::vector<uint32_t> out(s.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t mx = 0, mn = top;
            for (int dy = -before; dy <= after; ++dy)
                for (int dx = -before; dx <= after; ++dx) {
                    const uint32_t v = s[std::clamp(y + dy, 0, h - 1) * w + std::clamp(x + dx, 0, w - 1)];
                    mx = std::max(mx, v);
                    mn = std::min(mn, v);
                }
            const uint32_t c = s[y * w + x];
            const bool black = mx - mn > level ? c < (mx + mn) / 2 : mx < dark;
            out[y * w + x] = black ? 0 : top;
        }
    return out;
}

// A dark letter (30) on light paper (220): a bar and a ring.
std::vector<uint32_t> LetterPage(int w, int h, uint32_t ink, uint32_t paper) {
    std::vector<uint32_t> s(size_t(w * h), paper);
    for (int y = 8; y < 20; ++y)
        for (int x = 6; x < 20; ++x) {
            const bool bar = x >= 6 && x < 9;
            const bool ring = (y == 8 || y == 19 || x == 12 || x == 19) && x >= 12;
            if (bar || ring) s[y * w + x] = ink;
        }
    return s;
}

// Grey levels as shown: palette pictures (the threshold edits their palette) through
// their palette, deeper ones as stored.
std::vector<uint32_t> Shown(const BitmapDescriptor &b) {
    std::vector<uint32_t> samples = ReadSamples(b);
    if (b.bitsPerPixel > 8) return samples;
    std::vector<PaletteEntry> palette(256);
    GetBitmapColors(&b, 0, 256, palette.data());
    for (uint32_t &v : samples) v = palette[v].red;
    return samples;
}

std::vector<uint32_t> Repeat(const std::vector<uint32_t> &s, int copies, uint32_t scale = 1) {
    std::vector<uint32_t> out;
    out.reserve(s.size() * copies);
    for (uint32_t v : s) out.insert(out.end(), copies, v * scale);
    return out;
}

}  // namespace

TEST(AutoBinary, ThresholdsInTheValleyBetweenThePeaks) {
    const auto levels = PeakedLevels();
    const int w = kPeakedWidth, h = int(levels.size()) / w;
    ASSERT_EQ(size_t(w * h), levels.size());
    std::vector<uint32_t> expected(levels.size());
    for (size_t i = 0; i < levels.size(); ++i) expected[i] = levels[i] >= 150 ? 255 : 0;
    {
        Bitmap page = MakeBitmap(w, h, 0, levels);
        ASSERT_EQ(PX_AutoBinaryBitmap(page.get()), 1);
        EXPECT_EQ(Shown(*page), expected);
    }
    // 16-bit grey counts by the high byte: the same valley.
    Bitmap deep = MakeBitmap(w, h, 16, Repeat(levels, 1, 257), BITMAP_ORDER_GRAY);
    ASSERT_EQ(PX_AutoBinaryBitmap(deep.get()), 1);
    EXPECT_EQ(ReadSamples(*deep), Repeat(expected, 1, 257));

    // Colour pages: each pixel judged by the luminance the histogram counted, so black or
    // white only; pure red (luminance 64) and blue (32) turn black, pure green (159)
    // white, where channels judged apart would leave them coloured.
    std::vector<uint32_t> colour = Repeat(levels, 3);
    const std::vector<std::vector<uint32_t>> saturated = {{0, 0, 255}, {255, 0, 0}, {0, 255, 0}};
    const uint32_t saturatedWhite[3] = {0, 0, 255};
    for (int k = 0; k < 3; ++k) std::copy(saturated[k].begin(), saturated[k].end(), colour.begin() + 3 * k);
    std::vector<uint32_t> colourExpected = Repeat(expected, 3);
    for (int k = 0; k < 3; ++k) std::fill_n(colourExpected.begin() + 3 * k, 3, saturatedWhite[k]);
    for (int bpp : {24, 32}) {
        std::vector<uint32_t> samples = colour, want = colourExpected;
        if (bpp == 32) {
            samples.clear();
            want.clear();
            for (size_t i = 0; i < colour.size(); i += 3) {
                samples.insert(samples.end(), {colour[i], colour[i + 1], colour[i + 2], 0});
                want.insert(want.end(), {colourExpected[i], colourExpected[i + 1], colourExpected[i + 2], 0});
            }
        }
        Bitmap page = MakeBitmap(w, h, bpp, samples);
        ASSERT_EQ(PX_AutoBinaryBitmap(page.get()), 1) << bpp;
        auto got = ReadSamples(*page);
        if (bpp == 32)
            for (size_t i = 3; i < got.size(); i += 4) got[i] = 0;  // the fourth byte is not a colour
        EXPECT_EQ(got, want) << bpp;
    }
}

TEST(AutoBinary, ExtremeAndFlatPagesAndThresholdsByDepth) {
    // Only 0 and 255: no peak bin is filled, both peaks are bin 5 and so is the threshold.
    // One level L in 5..250: the first peak is L, the second bin 5, and the lowest empty
    // bin between them (5) the threshold: all white. Deeper samples: the threshold bin
    // 5 times 256 (16 bits) or 16 (12 bits): 1279 / 79 fall below it, 1280 / 80 do not.
    struct Case {
        int bpp, order;
        std::vector<uint32_t> samples, expected;
    };
    const Case cases[] = {
        {0, BITMAP_ORDER_BGR, {0, 255, 0, 255, 4, 5}, {0, 255, 0, 255, 0, 255}},
        {0, BITMAP_ORDER_BGR, std::vector<uint32_t>(6, 100), std::vector<uint32_t>(6, 255)},
        {0, BITMAP_ORDER_BGR, std::vector<uint32_t>(6, 250), std::vector<uint32_t>(6, 255)},
        {16, BITMAP_ORDER_GRAY, {0, 65535, 1279, 1280, 0, 65535}, {0, 65535, 0, 65535, 0, 65535}},
        {12, BITMAP_ORDER_GRAY, {0, 4095, 79, 80, 0, 4095}, {0, 4095, 0, 4095, 0, 4095}},
    };
    for (const Case &c : cases) {
        Bitmap page = MakeBitmap(3, 2, c.bpp, c.samples, c.order);
        ASSERT_EQ(PX_AutoBinaryBitmap(page.get()), 1) << c.bpp;
        EXPECT_EQ(Shown(*page), c.expected) << c.bpp << " " << c.samples[2];
    }
}

TEST(AutoBinary, ChecksRegionProgressAndMemory) {
    Bitmap page = MakeBitmap(3, 2, 0, {10, 20, 30, 200, 210, 220});
    EXPECT_EQ(PX_AutoBinaryBitmap(nullptr), RES_NULL_POINTER);
    page->size = 100;
    EXPECT_EQ(PX_AutoBinaryBitmap(page.get()), RES_INVALID_STRUCT_SIZE);
    page->size = PX_DESCRIPTOR_SIZE;
    page->flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_AutoBinaryBitmap(page.get()), RES_SIGNED_DATA_NOT_SUPPORTED);
    page->flags &= ~BITMAP_FLAG_SIGNED;

    // Only region pixels are counted and changed: inside, ink 40 and paper 200 (threshold
    // 41); outside, 120, which would otherwise be the first peak.
    const Picture picture = {"......", ".####.", ".####.", "......"};
    std::vector<uint32_t> samples(24, 120), expected(24, 120);
    for (int i = 0; i < 24; ++i)
        if (picture[i / 6][i % 6] == '#') {
            samples[i] = i % 3 ? 200 : 40;
            expected[i] = i % 3 ? 255 : 0;
        }
    Bitmap regioned = MakeBitmap(6, 4, 24, Repeat(samples, 3));
    SetPictureRegion(*regioned, picture);
    {
        StatusRecorder recorder;
        ASSERT_EQ(PX_AutoBinaryBitmap(regioned.get()), 1);
        // The histogram reports from 0, the threshold its own 0 to 100.
        ASSERT_GE(recorder.percents.size(), 2u);
        EXPECT_EQ(recorder.percents.front(), 0);
        EXPECT_EQ(recorder.percents.back(), 100);
    }
    EXPECT_EQ(ReadSamples(*regioned), Repeat(expected, 3));
    EXPECT_EQ(RegionPicture(*regioned), picture);
    {
        Bitmap b = MakeBitmap(6, 4, 24, Repeat(samples, 3));
        StatusRecorder recorder(1, 4);
        EXPECT_EQ(PX_AutoBinaryBitmap(b.get()), 4);
        EXPECT_EQ(ReadSamples(*b), Repeat(samples, 3));
    }
    SweepAllocationFailures("automatic binarisation", [](BitmapDescriptor *b) { return PX_AutoBinaryBitmap(b); },
                            OnFailure::Unchanged);
}

TEST(DynamicBinary, ChecksDimensionAndLevelsByDepth) {
    const std::vector<uint32_t> samples = {10, 20, 30, 200, 210, 220};
    Bitmap page = MakeBitmap(3, 2, 0, samples);
    EXPECT_EQ(PX_DynamicBinaryBitmap(nullptr, 3, 15), RES_NULL_POINTER);
    page->size = 100;
    EXPECT_EQ(PX_DynamicBinaryBitmap(page.get(), 3, 15), RES_INVALID_STRUCT_SIZE);
    page->size = PX_DESCRIPTOR_SIZE;
    page->flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_DynamicBinaryBitmap(page.get(), 3, 15), RES_SIGNED_DATA_NOT_SUPPORTED);
    page->flags &= ~BITMAP_FLAG_SIGNED;
    // A window needs a side of at least 1; a negative side would size the rows it holds
    // with a negative count.
    for (int32_t dim : {0, -1, -15, INT_MIN}) EXPECT_EQ(PX_DynamicBinaryBitmap(page.get(), dim, 15), RES_INVALID_PARAMETER);
    EXPECT_EQ(ReadSamples(*page), samples);

    // Dimension 1 turns everything white whatever the level (no level check then).
    for (uint32_t level : {0u, 15u, 100000u}) {
        Bitmap b = MakeBitmap(3, 2, 0, samples);
        EXPECT_EQ(PX_DynamicBinaryBitmap(b.get(), 1, level), 1);
        EXPECT_EQ(ReadSamples(*b), std::vector<uint32_t>(6, 255));
    }

    struct Case {
        int bpp, order;
        uint32_t level;
        int32_t answer;
    };
    const Case cases[] = {
        {0, BITMAP_ORDER_BGR, 255, 1},      {0, BITMAP_ORDER_BGR, 256, RES_INVALID_PARAMETER},
        {24, BITMAP_ORDER_BGR, 256, RES_INVALID_PARAMETER},
        {12, BITMAP_ORDER_GRAY, 4095, 1},   {12, BITMAP_ORDER_GRAY, 4096, RES_INVALID_PARAMETER},
        {16, BITMAP_ORDER_GRAY, 65535, 1},  {16, BITMAP_ORDER_GRAY, 65536, RES_INVALID_PARAMETER},
        {48, BITMAP_ORDER_BGR, 65535, 1},   {48, BITMAP_ORDER_BGR, 65536, RES_INVALID_PARAMETER},
    };
    for (const Case &c : cases) {
        Bitmap b = MakeBitmap(3, 2, c.bpp, Repeat(samples, c.bpp == 24 || c.bpp == 48 ? 3 : 1), c.order);
        const auto before = ReadSamples(*b);
        EXPECT_EQ(PX_DynamicBinaryBitmap(b.get(), 3, c.level), c.answer) << c.bpp << " " << c.level;
        if (c.answer != 1) {
            EXPECT_EQ(ReadSamples(*b), before);
        }
    }
}

TEST(DynamicBinary, LettersFlatAreasAndTheWindowRuleByDepth) {
    const int w = 28, h = 26;
    const auto letter = LetterPage(w, h, 30, 220);
    // Flat areas: dark is ink, light is paper; the dark limit is the middle of the scale.
    struct Flat {
        int bpp, order;
        uint32_t value, expected;
    };
    const Flat flats[] = {
        {0, BITMAP_ORDER_BGR, 40, 0},         {0, BITMAP_ORDER_BGR, 200, 255},
        {0, BITMAP_ORDER_BGR, 127, 0},        {0, BITMAP_ORDER_BGR, 128, 255},
        {16, BITMAP_ORDER_GRAY, 32766, 0},    {16, BITMAP_ORDER_GRAY, 32767, 65535},
    };
    for (const Flat &f : flats) {
        Bitmap b = MakeBitmap(5, 4, f.bpp, std::vector<uint32_t>(20, f.value), f.order);
        ASSERT_EQ(PX_DynamicBinaryBitmap(b.get(), 15, 15), 1);
        EXPECT_EQ(ReadSamples(*b), std::vector<uint32_t>(20, f.expected)) << f.bpp << " " << f.value;
    }

    // The letter inside a 15 x 15 window at level 15: the ink black, the paper white, on
    // every depth (levels scaled to it).
    std::vector<uint32_t> inked(letter.size());
    for (size_t i = 0; i < letter.size(); ++i) inked[i] = letter[i] == 30 ? 0 : 1;
    struct Depth {
        int bpp, order, copies;
        uint32_t scale, levelScale, top;
    };
    const Depth depths[] = {
        {0, BITMAP_ORDER_BGR, 1, 1, 1, 255},      {24, BITMAP_ORDER_BGR, 3, 1, 1, 255},
        {12, BITMAP_ORDER_GRAY, 1, 16, 1, 4095},  {16, BITMAP_ORDER_GRAY, 1, 257, 257, 65535},
        {48, BITMAP_ORDER_BGR, 3, 257, 257, 65535},
    };
    for (const Depth &d : depths) {
        Bitmap b = MakeBitmap(w, h, d.bpp, Repeat(letter, d.copies, d.scale), d.order);
        ASSERT_EQ(PX_DynamicBinaryBitmap(b.get(), 15, 15 * d.levelScale), 1) << d.bpp;
        EXPECT_EQ(ReadSamples(*b), Repeat(inked, d.copies, d.top)) << d.bpp;
    }

    // Noise against the brute-force window, odd and even sides (an even side reaches one
    // further right and down), windows wider than the page, with and without contrast.
    const int nw = 19, nh = 13;
    auto noise = NoiseSamples(size_t(nw * nh), 256, 5);
    for (size_t i = 0; i < noise.size() / 3; ++i) noise[i] = 100 + uint32_t(i % 5);  // a low-contrast band
    for (int dim : {2, 3, 4, 7, 30})
        for (uint32_t level : {0u, 8u, 60u}) {
            Bitmap b = MakeBitmap(nw, nh, 0, noise);
            ASSERT_EQ(PX_DynamicBinaryBitmap(b.get(), dim, level), 1);
            EXPECT_EQ(ReadSamples(*b), WindowBinary(noise, nw, nh, dim, level, 255)) << dim << " " << level;
        }
    const auto deepNoise = NoiseSamples(size_t(nw * nh), 65536, 6);
    Bitmap deep = MakeBitmap(nw, nh, 16, deepNoise, BITMAP_ORDER_GRAY);
    ASSERT_EQ(PX_DynamicBinaryBitmap(deep.get(), 5, 9000), 1);
    EXPECT_EQ(ReadSamples(*deep), WindowBinary(deepNoise, nw, nh, 5, 9000, 65535));
}

TEST(DynamicBinary, RegionStopAndMemory) {
    const int w = 12, h = 9;
    const auto noise = NoiseSamples(size_t(w * h), 256, 8);
    const Picture picture = {"............", "..######....", ".########...", "..#####.....", "............",
                             "....####....", "....####....", "............", "............"};
    Bitmap regioned = MakeBitmap(w, h, 0, noise);
    SetPictureRegion(*regioned, picture);
    ASSERT_EQ(PX_DynamicBinaryBitmap(regioned.get(), 5, 20), 1);
    EXPECT_EQ(RegionPicture(*regioned), picture);
    // Windows see the pixels outside the region as they were; only region pixels change.
    const auto full = WindowBinary(noise, w, h, 5, 20, 255), out = ReadSamples(*regioned);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], picture[i / w][i % w] == '#' ? full[i] : noise[i]) << i;
    {
        // Dimension 1 fills only the region too.
        Bitmap b = MakeBitmap(w, h, 0, noise);
        SetPictureRegion(*b, picture);
        ASSERT_EQ(PX_DynamicBinaryBitmap(b.get(), 1, 0), 1);
        const auto white = ReadSamples(*b);
        for (size_t i = 0; i < white.size(); ++i)
            ASSERT_EQ(white[i], picture[i / w][i % w] == '#' ? 255u : noise[i]) << i;
    }
    {
        // The start reports 0; a stop after the first row is the answer.
        Bitmap b = MakeBitmap(w, h, 0, noise);
        StatusRecorder recorder(2, 6);
        EXPECT_EQ(PX_DynamicBinaryBitmap(b.get(), 5, 20), 6);
        EXPECT_EQ(recorder.percents.front(), 0);
        EXPECT_EQ(recorder.percents.size(), 2u);
    }
    for (int32_t dim : {3, 15})
        SweepAllocationFailures("dynamic binarisation " + std::to_string(dim),
                                [dim](BitmapDescriptor *b) { return PX_DynamicBinaryBitmap(b, dim, 10); },
                                OnFailure::Unchanged);
}
