#include "analysis/analysis.h"
#include "support/allocation_sweep.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

using namespace pxtest;

namespace {

using Grid = std::vector<std::vector<uint32_t>>;

// Thinning written out plainly on a whole picture of one channel: each stage tests every
// pixel against a snapshot taken before the stage, edge pixels repeating.
Grid ReferenceThin(Grid g, uint64_t t) {
    const int h = static_cast<int>(g.size()), w = static_cast<int>(g[0].size());
    const uint64_t cube = t * t * t;
    for (bool changed = true; changed;) {
        changed = false;
        for (int stage = 0; stage < 2; ++stage) {
            const Grid s = g;
            auto at = [&](int y, int x) -> uint64_t { return s[std::clamp(y, 0, h - 1)][std::clamp(x, 0, w - 1)]; };
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    if (at(y, x) < t) continue;
                    // E, NE, N, NW, W, SW, S, SE
                    const uint64_t v[8] = {at(y, x + 1), at(y - 1, x + 1), at(y - 1, x), at(y - 1, x - 1),
                                           at(y, x - 1), at(y + 1, x - 1), at(y + 1, x), at(y + 1, x + 1)};
                    int b = 0, a = 0;
                    for (int k = 0; k < 8; ++k) {
                        b += v[k] >= t;
                        a += v[k] >= t && v[(k + 1) % 8] < t;
                    }
                    const uint64_t n = v[2], e = v[0], ws = v[4], s2 = v[6];
                    const bool p = stage == 0 ? n * e * ws < cube && n * ws * s2 < cube
                                              : n * e * s2 < cube && ws * e * s2 < cube;
                    if (b >= 2 && b <= 6 && a == 1 && p) {
                        g[y][x] = 0;
                        changed = true;
                    }
                }
        }
    }
    return g;
}

Grid FromPicture(const Picture &p, uint32_t on = 255) {
    Grid g(p.size(), std::vector<uint32_t>(p[0].size(), 0));
    for (size_t y = 0; y < p.size(); ++y)
        for (size_t x = 0; x < p[0].size(); ++x) g[y][x] = p[y][x] == '#' ? on : 0;
    return g;
}

std::vector<uint32_t> Flat(const Grid &g) {
    std::vector<uint32_t> out;
    for (const auto &row : g) out.insert(out.end(), row.begin(), row.end());
    return out;
}

Bitmap Grey(const Grid &g) {
    return MakeBitmap(static_cast<int>(g[0].size()), static_cast<int>(g.size()), 8, Flat(g), BITMAP_ORDER_BGR,
                      GreyPalette(256));
}

Picture AsPicture(const std::vector<uint32_t> &samples, int w) {
    Picture p;
    for (size_t i = 0; i < samples.size(); i += w) {
        std::string row;
        for (int x = 0; x < w; ++x) row += samples[i + x] ? '#' : '.';
        p.push_back(row);
    }
    return p;
}

Picture Thinned(const Picture &p, int bpp = 8, uint32_t threshold = 128) {
    const int w = static_cast<int>(p[0].size());
    Bitmap b = bpp == 8 ? Grey(FromPicture(p)) : MakeBitmap(w, static_cast<int>(p.size()), 1, Flat(FromPicture(p, 1)));
    EXPECT_EQ(PX_SkeletonBitmap(b.get(), threshold), RES_SUCCESS);
    return AsPicture(ReadSamples(*b), w);
}

}  // namespace

TEST(Skeleton, LinesStayBlocksGoRectanglesThinToTheirMiddle) {
    const Picture line = {"..........", ".#######..", "........#.", ".........#", ".........."};
    EXPECT_EQ(Thinned(line), line);
    const Picture column = {"...", ".#.", ".#.", ".#.", "..."};
    EXPECT_EQ(Thinned(column), column);
    EXPECT_EQ(Thinned({"....", ".##.", ".##.", "...."}), (Picture{"....", "....", "....", "...."}));
    EXPECT_EQ(Thinned({".........", ".#######.", ".#######.", ".#######.", "........."}),
              (Picture{".........", ".........", "...####..", ".........", "........."}));
}

TEST(Skeleton, MatchesPlainThinningOnRandomGreyPictures) {
    uint32_t state = 99;
    for (int trial = 0; trial < 12; ++trial) {
        const int w = 8 + trial * 3, h = 6 + trial * 2;
        Grid g(h, std::vector<uint32_t>(w, 0));
        // Blobs of grey levels, so the product conditions see more than two levels.
        for (int blob = 0; blob < 3 + trial; ++blob) {
            state = state * 1664525u + 1013904223u;
            const int cx = (state >> 8) % w, cy = (state >> 16) % h, r = 1 + (state >> 24) % 4;
            for (int y = std::max(cy - r, 0); y < std::min(cy + r + 1, h); ++y)
                for (int x = std::max(cx - r - 1, 0); x < std::min(cx + r + 2, w); ++x)
                    g[y][x] = 100 + (x * 37 + y * 11 + blob * 5) % 156;
        }
        const uint32_t t = trial % 3 == 0 ? 128 : 101 + trial * 9;
        Bitmap b = Grey(g);
        ASSERT_EQ(PX_SkeletonBitmap(b.get(), t), RES_SUCCESS);
        EXPECT_EQ(ReadSamples(*b), Flat(ReferenceThin(g, t))) << "trial " << trial;
    }
}

TEST(Skeleton, ThresholdsAndDepths) {
    const Picture block = {"....", ".##.", ".##.", "...."};
    // Every pixel an object: no background neighbour, nothing changes.
    EXPECT_EQ(Thinned(block, 8, 0), block);
    // A threshold above every sample finds no object.
    {
        Bitmap b = Grey(FromPicture(block, 200));
        StatusRecorder recorder;
        EXPECT_EQ(PX_SkeletonBitmap(b.get(), 255), RES_SUCCESS);
        EXPECT_EQ(ReadSamples(*b), Flat(FromPicture(block, 200)));
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 11, 22, 33, 44, 55, 66, 77, 88, 100}));
    }
    // One bit: always 128, so threshold 0 still thins.
    EXPECT_EQ(Thinned(block, 1, 0), (Picture{"....", "....", "....", "...."}));
    // 12-bit grey: a sample equal to the threshold is not an object (threshold x 16 + 15).
    for (const auto &[t, gone] : {std::pair{100u, false}, std::pair{99u, true}}) {
        Bitmap b = MakeBitmap(4, 4, 12, Flat(FromPicture(block, 100)), BITMAP_ORDER_GRAY);
        EXPECT_EQ(PX_SkeletonBitmap(b.get(), t), RES_SUCCESS);
        EXPECT_EQ(ReadSamples(*b), Flat(FromPicture(gone ? Picture{"....", "....", "....", "...."} : block, 100))) << t;
    }
    // 48 bits: 16-bit samples against the threshold as given.
    {
        Grid g = FromPicture({".....", ".###.", ".###.", ".###.", "....."}, 40000);
        std::vector<uint32_t> samples;
        for (uint32_t v : Flat(g)) samples.insert(samples.end(), {v, v / 2, 0});
        Bitmap b = MakeBitmap(5, 5, 48, samples);
        EXPECT_EQ(PX_SkeletonBitmap(b.get(), 20000), RES_SUCCESS);
        const Grid blue = ReferenceThin(g, 20000), green = ReferenceThin(FromPicture({".....", ".###.", ".###.", ".###.", "....."}, 20000), 20000);
        std::vector<uint32_t> expected;
        const auto fb = Flat(blue), fg = Flat(green);
        for (size_t i = 0; i < fb.size(); ++i) expected.insert(expected.end(), {fb[i], fg[i], 0});
        EXPECT_EQ(ReadSamples(*b), expected);
    }
}

TEST(Skeleton, ColourChannelsThinApart) {
    // Blue holds a 2 x 2 block (gone), green a line (kept), red both.
    const Picture blockP = {".....", ".##..", ".##..", "....."}, lineP = {".....", "..###", ".....", "....."};
    const Grid block = FromPicture(blockP), line = FromPicture(lineP);
    std::vector<uint32_t> samples;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) samples.insert(samples.end(), {block[y][x], line[y][x], std::max(block[y][x], line[y][x])});
    Bitmap b = MakeBitmap(5, 4, 24, samples);
    ASSERT_EQ(PX_SkeletonBitmap(b.get(), 128), RES_SUCCESS);
    Grid red(4, std::vector<uint32_t>(5));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) red[y][x] = samples[(y * 5 + x) * 3 + 2];
    const auto rb = Flat(ReferenceThin(block, 128)), rl = Flat(line), rr = Flat(ReferenceThin(red, 128));
    std::vector<uint32_t> expected;
    for (size_t i = 0; i < rb.size(); ++i) expected.insert(expected.end(), {rb[i], rl[i], rr[i]});
    EXPECT_EQ(ReadSamples(*b), expected);
    EXPECT_EQ(std::count(rb.begin(), rb.end(), 0u), 20);
}

TEST(Skeleton, RegionChangesOnlyItsPixelsWithNeighboursAroundIt) {
    const Picture shape = {"............", "............", "..########..", "..########..", "..########..",
                           "............", "............"};
    const Picture region = {"............", "............", "...####.....", "...####.....", "...####.....",
                            "............", "............"};
    Bitmap b = Grey(FromPicture(shape));
    SetPictureRegion(*b, region);
    ASSERT_EQ(PX_SkeletonBitmap(b.get(), 128), RES_SUCCESS);
    // The grown bounds (columns 2..7, rows 1..5) thinned as a picture of their own, written
    // back inside the region only.
    Grid part(5, std::vector<uint32_t>(6));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) part[y][x] = shape[y + 1][x + 2] == '#' ? 255 : 0;
    const Grid thinned = ReferenceThin(part, 128);
    Grid expected = FromPicture(shape);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 12; ++x)
            if (region[y][x] == '#') expected[y][x] = thinned[y - 1][x - 2];
    EXPECT_EQ(ReadSamples(*b), Flat(expected));
    EXPECT_NE(Flat(expected), Flat(FromPicture(shape)));
    EXPECT_EQ(RegionPicture(*b), region);
}

TEST(Skeleton, ProgressPerSweepAndStops) {
    const Grid g = FromPicture({"......", ".####.", ".####.", ".####.", "......"});
    {
        Bitmap b = Grey(g);
        StatusRecorder recorder;
        ASSERT_EQ(PX_SkeletonBitmap(b.get(), 128), RES_SUCCESS);
        // 11 steps a sweep (two writes of each of 5 rows and the final one); 0 at each start.
        const std::vector<int32_t> sweep = {0, 9, 18, 27, 36, 45, 54, 63, 72, 81, 90};
        std::vector<int32_t> expected;
        const size_t sweeps = recorder.percents.size() / sweep.size();
        for (size_t s = 0; s < sweeps; ++s) expected.insert(expected.end(), sweep.begin(), sweep.end());
        expected.push_back(100);
        EXPECT_GE(sweeps, 2u);
        EXPECT_EQ(recorder.percents, expected);
        EXPECT_EQ(ReadSamples(*b), Flat(ReferenceThin(g, 128)));
    }
    {
        // Stopped at the third report of the first sweep: stage A has written rows 0 and 1,
        // rows 2..4 are as they were.
        Bitmap b = Grey(g);
        StatusRecorder recorder(3, -7);
        EXPECT_EQ(PX_SkeletonBitmap(b.get(), 128), -7);
        const auto out = ReadSamples(*b);
        const auto before = Flat(g);
        EXPECT_TRUE(std::equal(out.begin() + 12, out.end(), before.begin() + 12));
        EXPECT_NE(out, before);
    }
}

TEST(Skeleton, PaletteColoursEndTheSweepsWhereDeletionsDoNotStick) {
    // A 2 x 2 block of entry 1 on entry 0 whose blue alone reaches the threshold: stage A
    // deletes its blue, and the write stores the nearest entry. Each sweep restarts at 0.
    struct Case {
        std::vector<std::vector<int>> palette;  // red, green, blue
        uint32_t blockAfter;
    };
    const std::vector<Case> cases = {
        // Blue 0 maps back to the block's own colour: the deletion never sticks.
        {{{0, 0, 0}, {180, 180, 210}}, 1},
        // An entry without the blue: the block is thinned away in blue.
        {{{0, 0, 0}, {180, 180, 210}, {180, 180, 0}}, 2},
        // Blue 0 maps to another object colour: the samples change, the objects do not.
        {{{0, 0, 0}, {180, 180, 250}, {180, 180, 215}}, 2},
    };
    const Grid block = FromPicture({"....", ".##.", ".##.", "...."}, 1);
    for (const Case &c : cases) {
        Bitmap b = MakeBitmap(4, 4, 8, Flat(block), BITMAP_ORDER_BGR, Palette(c.palette));
        StatusRecorder recorder;
        ASSERT_EQ(PX_SkeletonBitmap(b.get(), 200), RES_SUCCESS) << c.blockAfter;
        std::vector<uint32_t> expected = Flat(block);
        for (uint32_t &v : expected) v = v ? c.blockAfter : 0;
        EXPECT_EQ(ReadSamples(*b), expected) << c.palette.size();
        EXPECT_EQ(std::count(recorder.percents.begin(), recorder.percents.end(), 0), 2) << c.palette.size();
        EXPECT_EQ(recorder.percents.back(), 100);
    }
}

TEST(Skeleton, ChecksInOrder) {
    Bitmap b = Grey(FromPicture({"..", ".."}));
    BitmapDescriptor wrong = *b, signedData = *b, none = *b;
    wrong.size = PX_DESCRIPTOR_SIZE - 1;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    none.flags &= ~BITMAP_FLAG_ALLOCATED;
    EXPECT_EQ(PX_SkeletonBitmap(nullptr, 0), RES_NULL_POINTER);
    EXPECT_EQ(PX_SkeletonBitmap(&wrong, 999), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_SkeletonBitmap(&signedData, 999), RES_SIGNED_DATA_NOT_SUPPORTED);
    EXPECT_EQ(PX_SkeletonBitmap(&none, 256), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_SkeletonBitmap(&none, 255), RES_FAILURE);
    Bitmap grey16 = MakeBitmap(2, 2, 16, {}, BITMAP_ORDER_GRAY), grey12 = MakeBitmap(2, 2, 12, {}, BITMAP_ORDER_GRAY);
    Bitmap colour16 = MakeBitmap(2, 2, 16, {}, BITMAP_ORDER_BGR), deep = MakeBitmap(2, 2, 64, {});
    EXPECT_EQ(PX_SkeletonBitmap(grey16.get(), 65535), RES_SUCCESS);
    EXPECT_EQ(PX_SkeletonBitmap(deep.get(), 65535), RES_SUCCESS);
    EXPECT_EQ(PX_SkeletonBitmap(grey12.get(), 4096), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_SkeletonBitmap(grey12.get(), 4095), RES_SUCCESS);
    EXPECT_EQ(PX_SkeletonBitmap(colour16.get(), 256), RES_INVALID_PARAMETER);
}

TEST(Skeleton, As24BitConvertsFirst) {
    const Picture block = {".....", ".##..", ".##..", "....."};
    Bitmap one = MakeBitmap(5, 4, 1, Flat(FromPicture(block, 1)));
    ASSERT_EQ(SkeletonizeAs24Bit(one.get(), 3), RES_SUCCESS);
    EXPECT_EQ(one->bitsPerPixel, 24);
    for (uint32_t v : ReadSamples(*one)) EXPECT_EQ(v, 0u);
    // 12-bit grey: the threshold is not scaled, and is checked against 12 bits.
    Bitmap grey12 = MakeBitmap(5, 4, 12, Flat(FromPicture(block, 4095)), BITMAP_ORDER_GRAY);
    EXPECT_EQ(SkeletonizeAs24Bit(grey12.get(), 4096), RES_INVALID_PARAMETER);
    EXPECT_EQ(grey12->bitsPerPixel, 12);
    ASSERT_EQ(SkeletonizeAs24Bit(grey12.get(), 300), RES_SUCCESS);  // above every 8-bit sample
    EXPECT_EQ(grey12->bitsPerPixel, 24);
    const auto out = ReadSamples(*grey12);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0u), 20 * 3 - 4 * 3);
}

TEST(AnalysisAllocation, SkeletonFreesWhatItTookOnEveryFailure) {
    SweepAllocationFailures("skeleton", [](BitmapDescriptor *b) { return PX_SkeletonBitmap(b, 100); });
}

namespace {

// Strokes and blobs of object pixels on a w x h grid (1 object, 0 background): bars one to
// five pixels thick across the words, filled boxes and single pixels.
Grid StrokePage(int w, int h, uint32_t seed) {
    Grid g(static_cast<size_t>(h), std::vector<uint32_t>(static_cast<size_t>(w), 0));
    auto next = [&seed](int n) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<uint32_t>(n));
    };
    for (int k = 0; k < (w * h) / 40 + 2; ++k) {
        const int x = next(w), y = next(h), bw = 1 + next(std::min(w, 70)), bh = 1 + next(std::min(h, 6));
        const bool across = next(2) == 0;
        for (int j = 0; j < (across ? bh : bw); ++j)
            for (int i = 0; i < (across ? bw : bh); ++i) {
                const int px = x + (across ? i : j), py = y + (across ? j : i);
                if (px < w && py < h) g[static_cast<size_t>(py)][static_cast<size_t>(px)] = 1;
            }
    }
    return g;
}

}  // namespace

TEST(Skeleton, OneBitPagesThinOnWordsAsTheGreyWalkDoes) {
    // The same strokes as a 1-bit page (black and white, either palette order) and as an
    // 8-bit grey picture of 0 and 255, which takes the row walk: the same pixels, answers
    // and progress, also when a report stops the thinning part way, with a region, and in
    // every stored orientation (the rows are thinned as stored). Widths end rows inside a
    // word and on its edge.
    struct Case {
        int w, h;
        bool whiteFirst;
        int orientation;
        bool region;
        int stopAt;  // the report that answers -3 (0: none)
    };
    const Case cases[] = {
        {1, 1, false, 1, false, 0},   {1, 9, true, 1, false, 0},    {63, 17, false, 1, false, 0},
        {64, 20, true, 1, false, 0},  {65, 31, false, 3, false, 0}, {130, 47, true, 6, false, 0},
        {200, 3, false, 8, false, 0}, {77, 50, false, 2, true, 0},  {129, 40, true, 5, true, 0},
        {191, 60, false, 1, false, 5}, {191, 60, true, 4, false, 140}, {97, 33, false, 7, true, 71},
        {128, 64, true, 1, false, 0}, {2, 2, false, 1, false, 0},
    };
    const std::vector<PaletteEntry> blackWhite = Palette({{0, 0, 0}, {255, 255, 255}}),
                                    whiteBlack = Palette({{255, 255, 255}, {0, 0, 0}});
    for (const Case &c : cases) {
        const Grid g = StrokePage(c.w, c.h, static_cast<uint32_t>(c.w * 131 + c.h));
        std::vector<uint32_t> indices = Flat(g), levels = Flat(g);
        for (uint32_t &v : indices) v = c.whiteFirst ? 1 - v : v;
        for (uint32_t &v : levels) v *= 255;
        Bitmap page = MakeBitmap(c.w, c.h, 1, indices, BITMAP_ORDER_BGR, c.whiteFirst ? whiteBlack : blackWhite);
        Bitmap grey = MakeBitmap(c.w, c.h, 8, levels, BITMAP_ORDER_BGR, GreyPalette(256));
        std::vector<int32_t> percents[2];
        int32_t answers[2];
        int k = 0;
        for (Bitmap *b : {&page, &grey}) {
            (*b)->orientation = c.orientation;
            if (c.region) {
                const RECT r{c.w / 4, 1, c.w - c.w / 5, c.h - 2};
                SetBitmapRegionRect(b->get(), nullptr, &r, REGION_MODE_SET);
            }
            StatusRecorder recorder(c.stopAt, -3);
            answers[k] = PX_SkeletonBitmap(b->get(), 128);
            percents[k++] = recorder.percents;
        }
        const std::string name = std::to_string(c.w) + " x " + std::to_string(c.h) + " order " +
                                 std::to_string(c.whiteFirst) + " orientation " + std::to_string(c.orientation);
        EXPECT_EQ(answers[0], answers[1]) << name;
        EXPECT_EQ(percents[0], percents[1]) << name;
        std::vector<uint32_t> thinned = ReadSamples(*page), expected = ReadSamples(*grey);
        for (uint32_t &v : thinned) v = (c.whiteFirst ? 1 - v : v) * 255;
        EXPECT_EQ(thinned, expected) << name;
        if (c.stopAt == 0 && !c.region) {
            Grid scaled = g;
            for (auto &row : scaled)
                for (uint32_t &v : row) v *= 255;
            EXPECT_EQ(thinned, Flat(ReferenceThin(scaled, 128))) << name;
        }
    }
}
