#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>

using namespace pxtest;

// The paste of a region's drawing into the bitmap (inside the library).
int32_t PasteContourDrawing(BitmapDescriptor *bitmap, BitmapDescriptor *drawing);

namespace {

using Shape = std::function<bool(int x, int y)>;

std::vector<uint32_t> Paint(int w, int h, const Shape &inside, uint32_t on, uint32_t off, int per = 1) {
    std::vector<uint32_t> s;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < per; ++c) s.push_back(inside(x, y) ? on : off);
    return s;
}

// Edge pixels as a picture ('#' set), from an 8-bit grey result.
Picture EdgePicture(const BitmapDescriptor &b) {
    const std::vector<uint32_t> s = ReadSamples(b);
    Picture p(b.height, std::string(b.width, '.'));
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            if (s[y * b.width + x]) p[y][x] = '#';
    return p;
}

Picture Blank(int w, int h) { return Picture(h, std::string(w, '.')); }

// Vertical stripes 8 wide, bright from column 8 on every other stripe: six step edges at
// columns 8, 16, ..., 48, each traced as one chain, in that order.
const Shape kStripes = [](int x, int) { return (x / 8) % 2 == 1; };
constexpr int kStripeWidth = 56, kStripeHeight = 12;

const Shape kRectangle = [](int x, int y) { return x >= 6 && x < 18 && y >= 6 && y < 18; };
const Shape kDisc = [](int x, int y) { return std::hypot(x - 15.5, y - 15.5) <= 9.0; };

// Every set pixel passed the thinning: none keeps a vertical and a horizontal neighbour.
void ExpectThin(const Picture &p) {
    for (size_t y = 1; y + 1 < p.size(); ++y)
        for (size_t x = 1; x + 1 < p[y].size(); ++x)
            if (p[y][x] == '#') {
                EXPECT_FALSE((p[y - 1][x] == '#' || p[y + 1][x] == '#') && (p[y][x - 1] == '#' || p[y][x + 1] == '#'))
                    << "at " << x << "," << y;
            }
}

ColorValue Colour(const BitmapDescriptor &b, int row, int column) {
    return GetPixelColor(&b, row, column) & 0xFFFFFF;
}

}  // namespace

TEST(ContourFilter, RefusesArgumentsInOrder) {
    Bitmap ok = MakeBitmap(8, 8, 8, {});
    Bitmap unallocated;
    unallocated->size = PX_DESCRIPTOR_SIZE;
    Bitmap wrongSize = MakeBitmap(8, 8, 8, {});
    wrongSize->size = PX_DESCRIPTOR_SIZE + 1;
    Bitmap signedData = MakeBitmap(8, 8, 16, {}, BITMAP_ORDER_GRAY);
    signedData->flags |= BITMAP_FLAG_SIGNED;
    struct Case {
        BitmapDescriptor *bitmap;
        int16_t threshold, tolerance;
        int32_t deviation, type;
        int32_t expected;
    } cases[] = {
        {nullptr, 10, 10, 0, 0, RES_FAILURE},
        {unallocated.get(), 10, 10, 0, 0, RES_FAILURE},
        {wrongSize.get(), 0, 0, 0, 9, RES_INVALID_STRUCT_SIZE},
        {signedData.get(), 0, 0, 0, 9, RES_SIGNED_DATA_NOT_SUPPORTED},
        {ok.get(), 0, 0, 0, -1, RES_INVALID_PARAMETER},
        {ok.get(), 10, 10, 0, 5, RES_INVALID_PARAMETER},
        {ok.get(), 10, 10, 256, 4, RES_INVALID_PARAMETER},
        {ok.get(), 10, 10, 0xFFFF, 4, RES_INVALID_PARAMETER},  // low 16 bits are -1
        {ok.get(), 10, 0, 0, 0, RES_INVALID_PARAMETER},
        {ok.get(), 10, 65, 0, 0, RES_INVALID_PARAMETER},
        {ok.get(), 0, 10, 0, 0, RES_INVALID_PARAMETER},
        {ok.get(), 255, 10, 0, 0, RES_INVALID_PARAMETER},
        {ok.get(), 254, 64, 0x10000, 4, RES_SUCCESS},  // low 16 bits are 0
        {ok.get(), 1, 1, 256, 0, RES_SUCCESS},         // only type 4 reads the deviation
    };
    for (const Case &c : cases)
        EXPECT_EQ(PX_ContourFilterBitmap(c.bitmap, c.threshold, c.tolerance, c.deviation, c.type), c.expected)
            << c.threshold << " " << c.tolerance << " " << c.deviation << " " << c.type;
    wrongSize->size = PX_DESCRIPTOR_SIZE;  // so that it is freed
}

TEST(ContourFilter, UniformImageHasNoContours) {
    const std::vector<uint32_t> samples(10 * 9 * 3, 90);
    for (int type = 0; type <= 4; ++type) {
        Bitmap b = MakeBitmap(10, 9, 24, samples);
        ASSERT_EQ(PX_ContourFilterBitmap(b.get(), 1, 32, 3, type), RES_SUCCESS) << type;
        if (type == CONTOUR_EDGE_MAP || type == CONTOUR_CHAINS_GREY) {
            // The edge map replaces the storage: black 8-bit grey.
            EXPECT_EQ(b->bitsPerPixel, 8);
            EXPECT_EQ(IsGrayScaleBitmap(b.get()), 1);
            EXPECT_EQ(ReadSamples(*b), std::vector<uint32_t>(90, 0)) << type;
        } else {
            // Nothing traced, nothing drawn.
            EXPECT_EQ(b->bitsPerPixel, 24);
            EXPECT_EQ(ReadSamples(*b), samples) << type;
        }
    }
}

TEST(ContourFilter, StepEdgesThinToOneLine) {
    // Vertical step at column 5 and horizontal steps at row 5, brighter below and above.
    // The gradient spans columns 3..6 at its peak (5 x 5 window), the two equal maxima at
    // 4 and 5 survive the suppression and the thinning keeps one of them, bending at the
    // far end where the scan has already cleared the other.
    struct Case {
        Shape shape;
        std::vector<std::pair<int, int>> expected;  // (x, y)
    } cases[3];
    cases[0].shape = [](int x, int) { return x >= 5; };
    for (int y = 2; y <= 6; ++y) cases[0].expected.push_back({5, y});
    cases[0].expected.push_back({4, 7});
    cases[1].shape = [](int, int y) { return y >= 5; };
    cases[2].shape = [](int, int y) { return y < 5; };
    for (int i : {1, 2}) {
        for (int x = 2; x <= 6; ++x) cases[i].expected.push_back({x, 5});
        cases[i].expected.push_back({7, 4});
    }
    for (const Case &c : cases) {
        Bitmap b = MakeBitmap(10, 10, 8, Paint(10, 10, c.shape, 200, 20));
        ASSERT_EQ(PX_ContourFilterBitmap(b.get(), 20, 8, 0, CONTOUR_EDGE_MAP), RES_SUCCESS);
        Picture expected = Blank(10, 10);
        for (auto [x, y] : c.expected) expected[y][x] = '#';
        EXPECT_EQ(EdgePicture(*b), expected);
        const std::vector<uint32_t> s = ReadSamples(*b);
        for (auto [x, y] : c.expected) EXPECT_EQ(s[y * 10 + x], 255u);
    }
}

TEST(ContourFilter, RectangleAndDiscEdgeMaps) {
    struct Case {
        int size;
        Shape shape;
        std::function<double(int, int)> distanceToOutline;
    } cases[] = {
        {24, kRectangle,
         [](int x, int y) {
             // Distance to the outline between inside and outside pixels.
             const double dx = std::min(std::abs(x - 5.5), std::abs(x - 17.5));
             const double dy = std::min(std::abs(y - 5.5), std::abs(y - 17.5));
             const bool withinX = x >= 5 && x <= 18, withinY = y >= 5 && y <= 18;
             if (withinX && withinY) return std::min(dx, dy);
             return 99.0;
         }},
        {32, kDisc, [](int x, int y) { return std::abs(std::hypot(x - 15.5, y - 15.5) - 9.0); }},
    };
    for (const Case &c : cases) {
        Bitmap b = MakeBitmap(c.size, c.size, 8, Paint(c.size, c.size, c.shape, 220, 30));
        ASSERT_EQ(PX_ContourFilterBitmap(b.get(), 30, 16, 0, CONTOUR_EDGE_MAP), RES_SUCCESS);
        const Picture p = EdgePicture(*b);
        ExpectThin(p);
        int count = 0;
        std::set<std::pair<int, int>> quadrants;
        for (int y = 0; y < c.size; ++y)
            for (int x = 0; x < c.size; ++x) {
                if (p[y][x] != '#') continue;
                ++count;
                EXPECT_LE(c.distanceToOutline(x, y), 1.5) << x << "," << y;
                quadrants.insert({x < c.size / 2 - 4 ? 0 : x > c.size / 2 + 4 ? 2 : 1,
                                  y < c.size / 2 - 4 ? 0 : y > c.size / 2 + 4 ? 2 : 1});
            }
        // The outline is found on all sides.
        for (auto q : {std::pair{1, 0}, std::pair{0, 1}, std::pair{2, 1}, std::pair{1, 2}})
            EXPECT_TRUE(quadrants.count(q)) << q.first << "," << q.second;
        EXPECT_GE(count, 20);
    }
}

TEST(ContourFilter, OutputTypesOnARectangle) {
    const int n = 24;
    auto nearOutline = [](int x, int y) {
        return x >= 4 && x <= 19 && y >= 4 && y <= 19 && !(x >= 8 && x <= 15 && y >= 8 && y <= 15);
    };
    for (int type = 1; type <= 4; ++type) {
        Bitmap b = MakeBitmap(n, n, 24, Paint(n, n, kRectangle, 220, 30, 3));
        ASSERT_EQ(PX_ContourFilterBitmap(b.get(), 30, 16, 1, type), RES_SUCCESS) << type;
        EXPECT_EQ(b->bitsPerPixel, type == CONTOUR_CHAINS_BLACK ? 1 : 8) << type;
        const ColorValue background = type == CONTOUR_CHAINS_GREY ? 0 : 0xFFFFFF;
        std::set<ColorValue> drawn;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const ColorValue c = Colour(*b, y, x);
                if (c == background) continue;
                drawn.insert(c);
                EXPECT_TRUE(nearOutline(x, y)) << type << " at " << x << "," << y;
            }
        ASSERT_FALSE(drawn.empty()) << type;
        for (ColorValue c : drawn) {
            const uint32_t r = c & 0xFF, g = (c >> 8) & 0xFF, bl = (c >> 16) & 0xFF;
            switch (type) {
            case CONTOUR_CHAINS_BLACK: EXPECT_EQ(c, 0u); break;
            case CONTOUR_CHAINS_GREY: EXPECT_TRUE(r == g && g == bl && r % 51 == 0) << std::hex << c; break;
            case CONTOUR_CHAINS_RGB:
                EXPECT_TRUE(c == 0xFFu || c == 0xFF00u || c == 0xFF0000u) << std::hex << c;
                break;
            default:  // one channel of the nine colours
                EXPECT_EQ((r != 0) + (g != 0) + (bl != 0), 1) << std::hex << c;
            }
        }
    }
}

TEST(ContourFilter, ChainColoursCycle) {
    // Six chains at columns 8..48 (one per step edge), drawn from row 3 on (the first
    // point of a chain is only moved to). Segments are made from the last chain back.
    const int edges[6] = {8, 16, 24, 32, 40, 48};
    struct Case {
        int32_t type;
        std::vector<uint32_t> dominant;  // chain 1..6: 0 red, 1 green, 2 blue, or a grey level + 10
    } cases[] = {
        {CONTOUR_CHAINS_GREY, {61, 112, 163, 214, 265, 61}},
        {CONTOUR_CHAINS_RGB, {0, 1, 2, 0, 1, 2}},
        {CONTOUR_SEGMENTS, {1, 1, 1, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        Bitmap b = MakeBitmap(kStripeWidth, kStripeHeight, 8,
                              Paint(kStripeWidth, kStripeHeight, kStripes, 200, 40));
        ASSERT_EQ(PX_ContourFilterBitmap(b.get(), 20, 8, 1, c.type), RES_SUCCESS);
        for (int k = 0; k < 6; ++k) {
            const ColorValue v = Colour(*b, 5, edges[k]);
            const uint32_t r = v & 0xFF, g = (v >> 8) & 0xFF, bl = (v >> 16) & 0xFF;
            if (c.dominant[k] >= 10) {
                EXPECT_EQ(v, MAKE_COLOR_VALUE(c.dominant[k] - 10, c.dominant[k] - 10, c.dominant[k] - 10)) << k;
            } else {
                const uint32_t channel[3] = {r, g, bl};
                EXPECT_GE(channel[c.dominant[k]], 200u) << c.type << " chain " << k;
                EXPECT_EQ(r + g + bl, channel[c.dominant[k]]) << c.type << " chain " << k;
            }
        }
    }
}

TEST(ContourFilter, StraightChainIsOneSegmentWithinTheDeviation) {
    // The chain of a step edge runs straight down column 5 and bends one column at its end:
    // one pixel off its chord. Deviation 1 keeps one segment, 0 splits it.
    for (int32_t deviation : {1, 0}) {
        Bitmap b = MakeBitmap(10, 12, 8, Paint(10, 12, [](int x, int) { return x >= 5; }, 200, 20));
        ASSERT_EQ(PX_ContourFilterBitmap(b.get(), 20, 8, deviation, CONTOUR_SEGMENTS), RES_SUCCESS);
        std::set<ColorValue> colours;
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 10; ++x)
                if (Colour(*b, y, x) != 0xFFFFFF) colours.insert(Colour(*b, y, x));
        if (deviation == 1)
            EXPECT_EQ(colours.size(), 1u);
        else
            EXPECT_GT(colours.size(), 1u);
    }
}

TEST(ContourFilter, RegionKeepsFormatAndPastesInsideIt) {
    // Left half in the region: the drawing of every type reaches the 24-bit bitmap through
    // the paste, columns 8, 16 and 24 on the chains, column 3 the background.
    constexpr ColorValue kAnyColour = 0xFF000000u;  // a single-channel segment colour
    const std::vector<uint32_t> samples = Paint(kStripeWidth, kStripeHeight, kStripes, 200, 40, 3);
    struct Case {
        int32_t type;
        ColorValue chains[3], background;
    } cases[] = {
        {CONTOUR_EDGE_MAP, {0xFFFFFF, 0xFFFFFF, 0xFFFFFF}, 0},
        {CONTOUR_CHAINS_BLACK, {0, 0, 0}, 0xFFFFFF},
        {CONTOUR_CHAINS_GREY, {0x333333, 0x666666, 0x999999}, 0},
        {CONTOUR_CHAINS_RGB, {MAKE_COLOR_VALUE(255, 0, 0), MAKE_COLOR_VALUE(0, 255, 0), MAKE_COLOR_VALUE(0, 0, 255)},
         0xFFFFFF},
        {CONTOUR_SEGMENTS, {kAnyColour, kAnyColour, kAnyColour}, 0xFFFFFF},
    };
    for (const Case &c : cases) {
        Bitmap b = MakeBitmap(kStripeWidth, kStripeHeight, 24, samples);
        const RECT left{0, 0, 28, kStripeHeight};
        ASSERT_EQ(SetBitmapRegionRect(b.get(), nullptr, &left, REGION_MODE_SET), RES_SUCCESS);
        ASSERT_EQ(PX_ContourFilterBitmap(b.get(), 20, 8, 0, c.type), RES_SUCCESS);
        EXPECT_EQ(b->bitsPerPixel, 24);
        EXPECT_TRUE(BitmapHasRegion(b.get()));
        const std::vector<uint32_t> after = ReadSamples(*b);
        for (int y = 0; y < kStripeHeight; ++y)
            for (int x = 28; x < kStripeWidth; ++x)
                for (int ch = 0; ch < 3; ++ch) {
                    const size_t i = (static_cast<size_t>(y) * kStripeWidth + x) * 3 + ch;
                    ASSERT_EQ(after[i], samples[i]) << c.type << " at " << x << "," << y;
                }
        for (int k = 0; k < 3; ++k) {
            const ColorValue v = Colour(*b, 5, 8 * (k + 1));
            if (c.chains[k] == kAnyColour) {
                const uint32_t r = v & 0xFF, g = (v >> 8) & 0xFF, bl = (v >> 16) & 0xFF;
                EXPECT_EQ((r != 0) + (g != 0) + (bl != 0), 1) << c.type << " " << std::hex << v;
            } else {
                EXPECT_EQ(v, c.chains[k]) << c.type << " chain " << k;
            }
        }
        EXPECT_EQ(Colour(*b, 5, 3), c.background) << c.type;
    }
}

TEST(ContourFilter, FailedPasteIsReported) {
    // The paste used to be taken as done whatever the combine answered.
    Bitmap b = MakeBitmap(4, 2, 8, {10, 10, 10, 10, 10, 10, 10, 10});
    const RECT left{0, 0, 2, 2};
    ASSERT_EQ(SetBitmapRegionRect(b.get(), nullptr, &left, REGION_MODE_SET), RES_SUCCESS);
    Bitmap refused = MakeBitmap(4, 2, 16, {}, BITMAP_ORDER_GRAY);
    refused->flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PasteContourDrawing(b.get(), refused.get()), RES_SIGNED_DATA_NOT_SUPPORTED);
    Bitmap drawing = MakeBitmap(4, 2, 8, {99, 99, 99, 99, 99, 99, 99, 99});
    EXPECT_EQ(PasteContourDrawing(b.get(), drawing.get()), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{99, 99, 10, 10, 99, 99, 10, 10}));
}

TEST(ContourFilter, ProgressThroughThePhases) {
    // 8 x 6 with one step edge. Type 0: five phases over 1..100 (the gradients visit rows
    // 2..3, suppression and thinning rows 1..4), the output again over 81..100, then 100.
    // Type 3: six phases, tracing 84..100, the conversion 91..100 straight to the caller.
    struct Case {
        int32_t type;
        std::vector<int32_t> percents;
    } cases[] = {
        {CONTOUR_EDGE_MAP, {1,  4,  7,  10, 13, 16, 20, 21, 24, 27, 41, 44, 47, 50, 53, 56, 60, 61,
                            64, 67, 70, 73, 81, 84, 87, 90, 93, 81, 84, 87, 90, 93, 96, 100, 100}},
        {CONTOUR_CHAINS_BLACK, {1,  3,  5,  8,  10, 12, 15, 16, 18, 20, 31, 33, 35, 38, 40, 42, 45, 46, 48, 50,
                                53, 55, 61, 63, 65, 68, 70, 76, 78, 80, 83, 85, 87, 91, 93, 95, 96, 98, 100, 100}},
        {CONTOUR_CHAINS_RGB, {1,  3,  6,  8,  11, 13, 16, 17, 19, 22, 34, 36, 39, 42, 44, 47, 50, 51, 53, 56,
                              58, 61, 67, 69, 72, 75, 77, 84, 86, 89, 92, 94, 97, 91, 93, 95, 96, 98, 100, 100}},
    };
    for (const Case &c : cases) {
        Bitmap b = MakeBitmap(8, 6, 8, Paint(8, 6, [](int x, int) { return x >= 4; }, 200, 20));
        StatusRecorder recorder;
        ASSERT_EQ(PX_ContourFilterBitmap(b.get(), 20, 8, 1, c.type), RES_SUCCESS);
        EXPECT_EQ(recorder.percents, c.percents) << c.type;
    }
}

TEST(ContourFilter, StopEndsWithTheAnswerAndPutsTheCallbackBack) {
    const std::vector<uint32_t> samples = Paint(8, 6, [](int x, int) { return x >= 4; }, 200, 20);
    // Call 3 falls in the read; call 34 in the conversion, while the kernel's callback is off.
    for (int call : {3, 34}) {
        Bitmap b = MakeBitmap(8, 6, 8, samples);
        StatusRecorder recorder(call, 0);
        EXPECT_EQ(PX_ContourFilterBitmap(b.get(), 20, 8, 1, CONTOUR_CHAINS_RGB), 0) << call;
        EXPECT_EQ(static_cast<int>(recorder.percents.size()), call);
        EXPECT_EQ(ReadSamples(*b), samples) << call;
        EXPECT_EQ(b->bitsPerPixel, 8);
        void *user = nullptr;
        EXPECT_NE(GetStatusCallback(&user), nullptr);
        EXPECT_EQ(user, recorder.userData());
    }
}
