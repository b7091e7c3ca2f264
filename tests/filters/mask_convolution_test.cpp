#include "support/allocation_sweep.h"
#include "support/filter_reference.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

using namespace pxtest;

namespace {

Bitmap Flat(int w, int h, int bpp, uint32_t value)
{
    const int order = bpp == 16 ? BITMAP_ORDER_GRAY : BITMAP_ORDER_BGR;
    const size_t n = static_cast<size_t>(w * h * SamplesPerPixel(bpp, order));
    return MakeBitmap(w, h, bpp, std::vector<uint32_t>(n, value), order);
}

// w x h grey samples of `background` with `value` at (px, py).
std::vector<uint32_t> PointSamples(int w, int h, uint32_t background, int px, int py, uint32_t value)
{
    std::vector<uint32_t> s(static_cast<size_t>(w * h), background);
    s[static_cast<size_t>(py * w + px)] = value;
    return s;
}

TEST(MaskConvolution, ChecksInOrder)
{
    // The type comes first, even before a null bitmap.
    EXPECT_EQ(PX_MaskConvolutionBitmap(nullptr, 0, 100, 3, 4), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_MaskConvolutionBitmap(nullptr, 0, 100, 3, -1), RES_INVALID_PARAMETER);
    Bitmap bitmap = Flat(5, 5, 8, 100);
    const std::vector<uint32_t> before = ReadSamples(*bitmap);
    for (int32_t type = 0; type < 4; ++type) {
        EXPECT_EQ(PX_MaskConvolutionBitmap(nullptr, 0, 100, 3, type), RES_INVALID_PARAMETER);
        for (uint32_t size : {PX_DESCRIPTOR_SIZE - 1, PX_DESCRIPTOR_SIZE + 1}) {
            bitmap->size = size;
            EXPECT_EQ(PX_MaskConvolutionBitmap(bitmap.get(), 0, 100, 2, type), RES_INVALID_STRUCT_SIZE);
        }
        bitmap->size = PX_DESCRIPTOR_SIZE;
        bitmap->flags |= BITMAP_FLAG_SIGNED;
        EXPECT_EQ(PX_MaskConvolutionBitmap(bitmap.get(), 0, 100, 2, type), RES_SIGNED_DATA_NOT_SUPPORTED);
        bitmap->flags &= ~BITMAP_FLAG_SIGNED;
        EXPECT_EQ(PX_MaskConvolutionBitmap(bitmap.get(), 0, 100, 2, type), RES_INVALID_PARAMETER);
        BitmapDescriptor unallocated{};
        ASSERT_EQ(InitBitmap(&unallocated, PX_DESCRIPTOR_SIZE, 4, 4, 8), 1);
        EXPECT_EQ(PX_MaskConvolutionBitmap(&unallocated, 0, 100, 3, type), RES_FAILURE);
    }
    EXPECT_EQ(ReadSamples(*bitmap), before);
}

TEST(MaskConvolution, FlatImagesGiveTheBias)
{
    struct Case {
        int32_t type;
        int bpp;
        uint32_t depth;
        uint32_t n;
        int32_t angle;
        uint32_t expected;
    } cases[] = {
        // Depth 0 has no taps: the bias alone.
        {0, 8, 0, 3, 1234, 128}, {1, 8, 0, 3, 1234, 0}, {2, 8, 0, 5, 1234, 128}, {3, 8, 0, 5, 1234, 0},
        {0, 16, 0, 3, 0, 32768}, {1, 16, 0, 4, 0, 0}, {2, 24, 0, 3, 0, 128},
        // Weights in whole 1/128 steps cancel.
        {0, 8, 300, 5, 0, 128}, {2, 8, 200, 3, 0, 128}, {3, 8, 200, 7, 0, 0}, {2, 16, 100, 3, 0, 32768},
        // n = 4: the centre weight is spread over four taps of d / 4.
        {0, 8, 100, 4, 0, 128},
        // End points turned by -90 degrees with pi as 3.1415926535: W = -255 twice and 512,
        // 400 - 199 - 199.
        {1, 8, 100, 3, 0, 2},
        // Depths whose weights and products pass 32 bits still cancel on a flat image.
        {2, 16, 100000, 3, 0, 32768}, {0, 16, 4000000000u, 3, 0, 32768},
        {2, 8, 4294967200u, 3, 0, 128}, {3, 16, 4294967200u, 5, 0, 0},
    };
    for (const Case &c : cases) {
        const uint32_t flat = c.bpp == 16 ? 100 * 256 : 100;
        const uint32_t level = c.type == 1 && c.depth == 100 && c.bpp != 16 ? 100 : flat;
        Bitmap bitmap = Flat(6, 5, c.bpp, level);
        ASSERT_EQ(PX_MaskConvolutionBitmap(bitmap.get(), c.angle, c.depth, c.n, c.type), 1);
        const std::vector<uint32_t> s = ReadSamples(*bitmap);
        for (size_t i = 0; i < s.size(); ++i)
            ASSERT_EQ(s[i], c.expected) << "type " << c.type << " bpp " << c.bpp << " depth " << c.depth
                                        << " n " << c.n << " sample " << i;
    }
}

// What a point of 20 on black adds around itself (in 8-bit units), by offset from it:
// pixel p reads the tap at (dx, dy) from p + (dx, dy), so a tap of weight W shows at
// (-dx, -dy) as (20 x W) / 128. Depth 100: W = 128 per d.
using Spread = std::map<std::pair<int, int>, int>;

Spread PointSpread(int32_t type, uint32_t n, int32_t angle, int bpp)
{
    const int w = 9, h = 9;
    const int scale = bpp == 16 ? 256 : 1;
    Bitmap bitmap = MakeBitmap(w, h, bpp, PointSamples(w, h, 0, 4, 4, static_cast<uint32_t>(20 * scale)),
                               bpp == 16 ? BITMAP_ORDER_GRAY : BITMAP_ORDER_BGR);
    EXPECT_EQ(PX_MaskConvolutionBitmap(bitmap.get(), angle, 100, n, type), 1);
    const int bias = 128 * scale;
    Spread spread;
    const std::vector<uint32_t> out = ReadSamples(*bitmap);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int v = static_cast<int>(out[static_cast<size_t>(y * w + x)]) - bias;
            if (v != 0)
                spread[{x - 4, y - 4}] = v / scale;
        }
    return spread;
}

TEST(MaskConvolution, ReliefTypesLayOutTheirMasks)
{
    struct Case {
        int32_t type;
        uint32_t n;
        int32_t angle;
        Spread spread;
    } cases[] = {
        // Type 0, n = 3: the left neighbour against the centre, a horizontal relief.
        {0, 3, 0, {{{0, 0}, 20}, {{1, 0}, -20}}},
        // Turned by 90 degrees the tap lands below the centre with W = -127.
        {0, 3, 9000, {{{0, 0}, 20}, {{0, -1}, -19}}},
        // n = 5: two taps of -d left of the centre, centre 2d.
        {0, 5, 0, {{{0, 0}, 40}, {{1, 0}, -20}, {{2, 0}, -20}}},
        // n = 4: the centre weight d is spread over four taps of d / 4.
        {0, 4, 0, {{{0, 0}, 5}, {{-1, 0}, 5}, {{0, -1}, 5}, {{-1, -1}, 5}, {{1, 0}, -20}}},
        // Type 2, n = 3: d x ((1, 1, -1), (4, 0, -4), (1, -1, -1)) by rows.
        {2, 3, 0, {{{1, 1}, 20}, {{0, 1}, 20}, {{-1, 1}, -20}, {{1, 0}, 80}, {{-1, 0}, -80},
                   {{1, -1}, 20}, {{0, -1}, -20}, {{-1, -1}, -20}}},
        // A quarter turn (by -90 degrees as the grid is stored) moves the +4 tap from the
        // left of the centre to below it; the turn with pi as 3.1415926535 leaves weights
        // of 127 and 511 (and remainders that truncate to 0).
        {2, 3, 9000, {{{-1, -1}, 19}, {{0, -1}, 79}, {{1, -1}, 19}, {{-1, 0}, -19}, {{1, 0}, 19},
                      {{-1, 1}, -19}, {{0, 1}, -79}, {{1, 1}, -19}}},
    };
    for (int bpp : {8, 16}) {
        for (const Case &c : cases) {
            EXPECT_EQ(PointSpread(c.type, c.n, c.angle, bpp), c.spread)
                << "type " << c.type << " n " << c.n << " angle " << c.angle << " bpp " << bpp;
        }
    }
}

TEST(MaskConvolution, EdgeTypesOnAPoint)
{
    // Types 1 and 3 add no bias: on a background of 100 with a point of 120, type 1 gives
    // 2 on the background (400 - 199 - 199), 2 + 20 x 4 at the point and 0 beside it
    // (2 - 20 x 255 / 128 < 0).
    Bitmap edge = MakeBitmap(5, 3, 8, PointSamples(5, 3, 100, 2, 1, 120));
    ASSERT_EQ(PX_MaskConvolutionBitmap(edge.get(), 0, 100, 3, 1), 1);
    EXPECT_EQ(ReadSamples(*edge), (std::vector<uint32_t>{2, 2, 2, 2, 2,  //
                                                         2, 0, 82, 0, 2,  //
                                                         2, 2, 2, 2, 2}));
    // Type 3: the border mask of type 2 without the bias; only positive weights show.
    Bitmap border = MakeBitmap(5, 5, 8, PointSamples(5, 5, 100, 2, 2, 120));
    ASSERT_EQ(PX_MaskConvolutionBitmap(border.get(), 0, 100, 3, 3), 1);
    EXPECT_EQ(ReadSamples(*border), (std::vector<uint32_t>{0, 0, 0, 0, 0,   //
                                                           0, 0, 0, 20, 0,  //
                                                           0, 0, 0, 80, 0,  //
                                                           0, 0, 20, 20, 0, //
                                                           0, 0, 0, 0, 0}));
}

TEST(MaskConvolution, RectangleEdgesAndRegion)
{
    // A region of columns 1..3 and rows 1..2 of a 6 x 4 ramp. The right neighbour of the
    // rectangle's last column is that column itself, not column 4 of the image; rows
    // before row 0 repeat row 0 and rows from the rectangle's bottom are not read.
    std::vector<uint32_t> s(24);
    for (int i = 0; i < 24; ++i)
        s[static_cast<size_t>(i)] = static_cast<uint32_t>((i % 6) * 30 + (i / 6) * 7);
    Bitmap bitmap = MakeBitmap(6, 4, 8, s);
    const RECT region{1, 1, 4, 3};
    ASSERT_EQ(SetBitmapRegionRect(bitmap.get(), nullptr, &region, REGION_MODE_SET), 1);
    // Type 0, n = 3, angle 0: 128 + v(x) - v(x - 1).
    ASSERT_EQ(PX_MaskConvolutionBitmap(bitmap.get(), 0, 100, 3, 0), 1);
    std::vector<uint32_t> expected = s;
    for (int y = 1; y < 3; ++y)
        for (int x = 1; x < 4; ++x)
            expected[static_cast<size_t>(y * 6 + x)] = 128 + 30;
    EXPECT_EQ(ReadSamples(*bitmap), expected);

    // Type 2, n = 3 on the same region: the bottom row of the rectangle stands for the
    // row below it, the last column for the one after it.
    Bitmap border = MakeBitmap(6, 4, 8, s);
    ASSERT_EQ(SetBitmapRegionRect(border.get(), nullptr, &region, REGION_MODE_SET), 1);
    ASSERT_EQ(PX_MaskConvolutionBitmap(border.get(), 0, 100, 3, 2), 1);
    const std::vector<uint32_t> out = ReadSamples(*border);
    auto v = [&](int x, int y) {
        x = std::min(std::max(x, 0), 3);
        y = std::min(std::max(y, 0), 2);
        return static_cast<int>(s[static_cast<size_t>(y * 6 + x)]);
    };
    const int mask[3][3] = {{1, 1, -1}, {4, 0, -4}, {1, -1, -1}};
    for (int y = 1; y < 3; ++y)
        for (int x = 1; x < 4; ++x) {
            int sum = 128;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    sum += mask[i][j] * v(x + j - 1, y + i - 1);
            EXPECT_EQ(out[static_cast<size_t>(y * 6 + x)], static_cast<uint32_t>(std::min(std::max(sum, 0), 255)))
                << x << "," << y;
        }
}

} // namespace

namespace {

uint64_t Digest(const std::vector<uint32_t> &samples)
{
    uint64_t h = 1469598103934665603ull;
    for (uint32_t v : samples)
        h = (h ^ v) * 1099511628211ull;
    return h;
}

TEST(MaskConvolution, WideMasksKeepTheirResults)
{
    // Masks far wider than the bitmap: most taps read the rectangle's edge rows and
    // columns. The digests are the results of the tap-by-tap sum, point by point.
    struct Case {
        int32_t type;
        int32_t angle;
        uint32_t depth;
        uint32_t n;
        int bpp;
        bool region;
        uint64_t digest;
    } cases[] = {
        {0, 3000, 100, 41, 24, false, 10593264142448771407u},   {1, 4500, 250, 40, 24, false, 14255958988042534532u},
        {2, 1234, 100, 33, 24, true, 13754216059374313466u},    {3, -7000, 300, 64, 16, false, 1788883941150889678u},
        {2, 0, 100, 200, 16, true, 17778740343274209502u},      {0, 9000, 50, 301, 8, false, 11733959676553152303u},
        {1, 13500, 4000000000u, 7, 16, false, 14585356721966910757u},
        {3, 2100, 170, 5, 8, false, 13996716420241603511u},
        // Unturned masks, their points past the reach added as runs.
        {0, 0, 100, 1000001, 24, true, 14746337405645141668u}, {2, 0, 100, 1000000, 16, true, 778160617375322610u},
        {3, 0, 37, 777777, 8, false, 150307066905246158u},     {2, 0, 4000000000u, 500001, 24, false, 4418320236845745694u},
        {0, 0, 250, 64, 16, false, 5697736162436322900u},      {3, 0, 100, 10, 24, true, 9171783620606051753u},
    };
    for (const Case &c : cases) {
        const int order = c.bpp == 16 ? BITMAP_ORDER_GRAY : BITMAP_ORDER_BGR;
        const size_t count = static_cast<size_t>(7 * 9 * SamplesPerPixel(c.bpp, order));
        Bitmap bitmap = MakeBitmap(7, 9, c.bpp, NoiseSamples(count, c.bpp == 16 ? 65536 : 256, c.n), order);
        if (c.region) {
            const RECT region{1, 2, 6, 8};
            ASSERT_EQ(SetBitmapRegionRect(bitmap.get(), nullptr, &region, REGION_MODE_SET), 1);
        }
        ASSERT_EQ(PX_MaskConvolutionBitmap(bitmap.get(), c.angle, c.depth, c.n, c.type), 1);
        EXPECT_EQ(Digest(ReadSamples(*bitmap)), c.digest)
            << "type " << c.type << " angle " << c.angle << " n " << c.n << " bpp " << c.bpp;
    }
}

TEST(MaskConvolution, AllocationFailuresAnswerNoMemory)
{
    // Masks inside the picture and far past it (taps folded into the edges).
    for (uint32_t n : {3u, 40u})
        for (int32_t type = 0; type < 4; ++type)
            SweepAllocationFailures(
                "mask convolution type " + std::to_string(type) + " n " + std::to_string(n),
                [n, type](BitmapDescriptor *b) { return PX_MaskConvolutionBitmap(b, 3000, 100, n, type); });
}

} // namespace
