/*
 * Exercises PX_SubtractBackgroundBitmap in two ways. Small hand-made pictures have results that
 * can be worked out, so they are compared with exact values or narrow tolerances. A larger seeded
 * set goes from WholeCases through WholeCaseSamples and WholeCaseDigest, and each digest is
 * compared with the table entry at the same index. The call changes its bitmap in place, so tests
 * that compare two settings build one bitmap per setting from the same samples. The remaining
 * tests cover argument limits and refused allocations.
 */
#include "support/allocation_sweep.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace pxtest;

namespace {

// A horizontal and vertical brightness gradient with bright 2 x 2 dots every 12 pixels.
struct DotsOnGradient {
    // Width and height come first because tests build other sizes by position, as in
    // DotsOnGradient{9, 50}. At the default size the background ends at 40 + 63 + 23 = 126, so
    // even with 120 added for a dot a sample stays within 8 bits.
    int w = 64, h = 48;
    // Multiplies both the background and the dot height. With 257 the 8-bit range maps onto the
    // 16-bit one, since 255 * 257 = 65535, so the same picture and the same relative tolerances
    // serve both depths.
    uint32_t scale = 1;
    // The integer division makes the level rise by one per column but by one only every second
    // row, so the slope differs between the two directions.
    uint32_t Background(int x, int y) const { return (40 + x + y / 2) * scale; }
    bool Dot(int x, int y) const { return x % 12 >= 5 && x % 12 <= 6 && y % 12 >= 5 && y % 12 <= 6; }
    std::vector<uint32_t> Samples() const {
        std::vector<uint32_t> out;
        // Row by row with one sample per pixel, which is why the tests can find pixel (x, y) at y
        // * w + x.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                out.push_back(Background(x, y) + (Dot(x, y) ? 120 * scale : 0));
        return out;
    }
};

// Whole-operation cases: small bitmaps of every depth the call takes, every shrink
// selector, radii across the shrink steps, region on and off, dark, light and
// background-only results.
struct WholeCase {
    int w, h, bpp, order;
    uint32_t radius, shrink, flags;
    bool region;
    uint32_t seed;
};

// Case i belongs to digest i, so the sequence of draws is part of the expected data. One extra,
// missing or reordered generator call changes that case and the ones after it, and the table then
// no longer fits. The result holds 240 + 12 = 252 cases.
std::vector<WholeCase> WholeCases() {
    // The 4-bit entry has to stay last: the second loop draws an index below 4 and so leaves it
    // out.
    const int depths[][2] = {{8, BITMAP_ORDER_BGR}, {24, BITMAP_ORDER_BGR}, {16, BITMAP_ORDER_GRAY},
                             {48, BITMAP_ORDER_BGR}, {4, BITMAP_ORDER_BGR}};
    // Seventeen radii, picked in turn by i % 17 rather than drawn. Since 240 = 14 * 17 + 2, radii
    // 0 and 1 get fifteen cases and the others fourteen.
    const uint32_t radii[] = {0, 1, 2, 3, 5, 8, 10, 11, 17, 30, 31, 47, 64, 100, 101, 160, 300};
    const uint32_t flags[] = {0, SUBTRACT_BACKGROUND_LIGHT, SUBTRACT_BACKGROUND_CREATE_ONLY};
    std::mt19937 generator(20261228);
    std::vector<WholeCase> cases;
    for (int i = 0; i < 240; ++i) {
        WholeCase c{};
        // Sides run from 3 to 40. Three is the lower bound because a picture two pixels wide is
        // refused with RES_INVALID_PARAMETER, as SmallRectanglesStayInside checks.
        c.w = 3 + static_cast<int>(generator() % 38);
        c.h = 3 + static_cast<int>(generator() % 38);
        const auto &depth = depths[generator() % 5];
        c.bpp = depth[0];
        c.order = depth[1];
        c.radius = radii[i % 17];
        // Covers selectors 0 to 4, the accepted range; ArgumentChecks shows that 5 is refused.
        c.shrink = generator() % 5;
        c.flags = flags[generator() % 3];
        c.region = generator() % 3 == 0;
        c.seed = generator();
        cases.push_back(c);
    }
    // Balls far larger than the picture, unshrunk: most positions see the picture through
    // the far parts of the ball.
    const uint32_t farRadii[] = {300, 500, 700, 400};
    // Continues with the same generator, so these cases also depend on the number of draws made
    // above. Widths run from 3 to 12 and heights from 3 to 30, far below the smallest radius of
    // 300, and each of the four radii is used three times.
    for (int i = 0; i < 12; ++i) {
        WholeCase c{};
        c.w = 3 + static_cast<int>(generator() % 10);
        c.h = 3 + static_cast<int>(generator() % 28);
        const auto &depth = depths[generator() % 4];
        c.bpp = depth[0];
        c.order = depth[1];
        c.radius = farRadii[i % 4];
        c.shrink = 1;
        c.flags = flags[generator() % 3];
        c.region = generator() % 3 == 0;
        c.seed = generator();
        cases.push_back(c);
    }
    return cases;
}

// A smooth uneven background with bright and dark blobs and some noise.
std::vector<uint32_t> WholeCaseSamples(const WholeCase &c) {
    std::mt19937 generator(c.seed);
    const int per = SamplesPerPixel(c.bpp, c.order);
    // The largest value a sample can hold at this depth. The pattern below is computed between 0
    // and 1 and scaled by it, so every depth gets the same kind of picture; for 4 bits the samples
    // run from 0 to 15.
    const uint32_t top = c.bpp == 16 || c.bpp == 48 ? 65535 : c.bpp == 4 ? 15 : 255;
    // Slopes from -1.00 to 0.99. Multiplied by 0.02 below, they shift the level by at most 2
    // percent of the range per pixel in each direction.
    const double gx = (generator() % 200) / 100.0 - 1, gy = (generator() % 200) / 100.0 - 1;
    // The remainder is taken by width plus one, so the centre of the blob may lie one step past
    // the last column or row.
    const double bx = generator() % (c.w + 1), by = generator() % (c.h + 1);
    const double spread = 1 + generator() % 6;
    std::vector<uint32_t> out;
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
            for (int k = 0; k < per; ++k) {
                // Squared distance to the blob centre, the same for each channel of a pixel. The
                // exponential below is 1 at the centre, and there the blob adds its full 0.35.
                const double d2 = (x - bx) * (x - bx) + (y - by) * (y - by);
                double v = 0.45 + 0.02 * (gx * x + gy * y) + 0.35 * std::exp(-d2 / (2 * spread * spread)) +
                           ((generator() % 100) < 8 ? 0.2 : 0) + (generator() % 16) / 400.0 + 0.03 * k;
                // The slope alone can leave the range: with gx and gy at -1, pixel (39, 39) starts
                // at 0.45 - 1.56 = -1.11. Clamping has to come before the cast, because converting
                // a negative double to an unsigned integer is undefined.
                v = std::clamp(v, 0.0, 1.0);
                // Adding a half rounds to the nearest level. At v = 1 this gives top + 0.5, which
                // truncates to top, so the rounding cannot exceed the depth.
                out.push_back(static_cast<uint32_t>(v * top + 0.5));
            }
    return out;
}

// The result code and every sample afterwards, folded into 64 bits.
uint64_t WholeCaseDigest(const WholeCase &c) {
    Bitmap bitmap = MakeBitmap(c.w, c.h, c.bpp, WholeCaseSamples(c), c.order,
                               c.bpp == 4 ? GreyPalette(16) : std::vector<PaletteEntry>{});
    if (c.region) {
        // An off-centre rectangle that scales with the picture. A 40 x 40 case gets left 8, top 6,
        // right 35 and bottom 35. The divisions truncate, so a 3 x 3 case gets 0, 0, 3, 3, the
        // whole picture. The digest reads all samples, so changes outside the region count too.
        const RECT rect{c.w / 5, c.h / 6, c.w - c.w / 7, c.h - c.h / 8};
        if (SetBitmapRegionRect(bitmap.get(), nullptr, &rect, REGION_MODE_SET) != 1)
            return 0;
    }
    const int32_t result = PX_SubtractBackgroundBitmap(bitmap.get(), c.radius, c.shrink, 100, c.flags);
    // Mixing in the result code separates a refused call from a successful one that leaves the
    // same samples. The cast to 32 bits keeps a negative code from being sign-extended into the
    // upper half.
    uint64_t digest = 1469598103934665603ull ^ static_cast<uint32_t>(result);
    // Multiplying after each exclusive-or makes the order count, so two swapped samples normally
    // change the digest. The unsigned product wraps modulo 2^64, which is well defined.
    for (uint32_t v : ReadSamples(*bitmap))
        digest = (digest ^ v) * 1099511628211ull;
    return digest;
}

// What the operation gave for each case when every position still read its whole footprint.
const uint64_t kWholeCaseDigests[] = {
    0x527593834c6cea40ull, 0x13d084a7ebfe5350ull, 0x3236e1c06be464ebull, 0x806cc0d702d7128cull,
    0x6f10c2f3a5c4c31cull, 0xfc5c03797655835full, 0xe6161d6403b2b7b4ull, 0xa804063236e08cfbull,
    0x98fe2e4fe6d4e6b3ull, 0x09c7d38e02982abbull, 0xcfdc017df57ec38eull, 0x66397171a137639full,
    0xf21136dd2f790c83ull, 0xab0cd4e47bf28bb1ull, 0x16e6601b503897d1ull, 0x463c6175ea87ed1dull,
    0x92874c0863470a54ull, 0x0a272c7fcede0d07ull, 0xc51a68dc410639edull, 0x6c9bae19e8ca51dcull,
    0xb970b3b97279f45aull, 0x7118be9801872662ull, 0x801c9e27716e23d1ull, 0xaa80d3dcfba3a2fdull,
    0xe68cc53ca521255full, 0xe106c296a4cdacc3ull, 0x23ce2f5a02cf28cfull, 0x2609944bc6102a31ull,
    0x03a17e68ef400287ull, 0x2c1541b10abc13ecull, 0xede4d46d23e93cb4ull, 0x7caa2199e92e9a18ull,
    0x49d04b60d54f8483ull, 0x0e0c82016db75681ull, 0x29145840465cb8ebull, 0xf91ebdb0768d8392ull,
    0xaeca8b95fce35781ull, 0x9fe5923caf38924dull, 0x921d93db3f65ec7dull, 0x1ad0beb9c09a8c5bull,
    0x9de16a31fdafc019ull, 0xa5d8aa582b775021ull, 0xd94ef8c4251e27bcull, 0xb7830a5accfc201eull,
    0x3117057e0d1d9e2dull, 0x2dd236f6c3e60ca3ull, 0xff6a4848365c7a0full, 0x959b903d1d2e2770ull,
    0xa29de84480cb45e2ull, 0xf6acae35f2ae22b9ull, 0x8967976fb7a41c44ull, 0x8c5cdda2c0ab86d9ull,
    0x894321c33887bd4full, 0x396de1f862ecaafdull, 0x3d0b6bae3035af4eull, 0x27f95f8c3b409d79ull,
    0xa564243dd68135ecull, 0xb7c44909fa5635aeull, 0x95edb0f3559c88ceull, 0x12983aee161d4a91ull,
    0x28fac71145c0ce88ull, 0x065b0007bc992521ull, 0xaa763d4a521c1e35ull, 0x2937b008eeceab37ull,
    0x00cdea5e1c3a35a4ull, 0x6eadf49c49916a28ull, 0x9db233be29a0e71eull, 0xac7b4c8356869492ull,
    0xc5ea1dfeae31f165ull, 0x74e93b1ab5ab1b76ull, 0x133c44b1e2ed0a05ull, 0x1638163d0a683f37ull,
    0xb91aa35d5c3c6462ull, 0x7bb1e2d1d90fb505ull, 0xb7106b08f146eaa8ull, 0xf3abafb971032febull,
    0xa235d70ac253b5dcull, 0x7586f364c5fa3414ull, 0xfdb8e874a63cfbeeull, 0x5880dcbcacb51713ull,
    0x0982c6c1635c8f6dull, 0x281c99d49ba40052ull, 0xfd9571bddfb5cae1ull, 0xd64be8e859fdec41ull,
    0x69264c6389b728f6ull, 0x4055e8a1351ea2d2ull, 0x069b4dd2a60127b6ull, 0xe2c3fd7e63223ec7ull,
    0x23d0519c0a5177d3ull, 0xd6b52d34823f4c5dull, 0x128eca9a26e2bea5ull, 0x3d3755628f3d78f0ull,
    0x66767b5d32bcf502ull, 0xcb22cd3377d6acf8ull, 0x053986fad165da80ull, 0x7bc1514401f0052full,
    0x3dcb41022301324aull, 0x7dcf6f811f141b97ull, 0x0b129252bf837165ull, 0xdae19b96f3c7a4f6ull,
    0xd8dca37effb87991ull, 0x02c6679d4a7c189aull, 0xf2ac0ef1046cd548ull, 0xc3a9862f66239910ull,
    0xcd578cdcd3561e65ull, 0x634f0710519074f7ull, 0xc7306656a9109e42ull, 0x7604abc2276891f8ull,
    0x03168958587f74f5ull, 0x9ba69b1baf0811baull, 0x0c453cc292cab192ull, 0x38c71bb6578061e6ull,
    0xb069d76436a776d0ull, 0xfd8a78829dfc20b9ull, 0x841540fa9179083full, 0x003144c8198c1629ull,
    0x40b772eeb0aec965ull, 0xe3323a5c92ad0aa4ull, 0x0eee985687a91855ull, 0x583baedf5ddec913ull,
    0x04fab99ae5545f92ull, 0x4caf6a67333a9ab1ull, 0xe04f0e330f529a10ull, 0x9d8c4a44c627a92eull,
    0xfb8f5959ed938ff8ull, 0xc3b1f271d1f6a7e3ull, 0xd485141219350fd3ull, 0x0f6e318a397b886full,
    0x8201e1533f88703bull, 0x6dbf3d2d89c668f0ull, 0xf4548b3f79d78f37ull, 0xaaff8b38f36140dbull,
    0x9dde354ee9df8a0eull, 0x964ef9ef9d90f71dull, 0xb8a236b52aadf488ull, 0x4feed330c99da93cull,
    0x8d2ab72ce931b3bbull, 0xa26e2d57f1b597e1ull, 0xb466bc861e268677ull, 0xb0e8aafa8be61669ull,
    0xabf3047bc70a7962ull, 0x422186a98e47cbb9ull, 0x2907380d8e940093ull, 0x9a6684feef6ffb5dull,
    0x0326dec223e8d2a4ull, 0x2ea21c9376d81791ull, 0x1e1458d3922c323eull, 0x9bbb9dfd614529c3ull,
    0x421397b0f42ca916ull, 0x898d5c764df911d2ull, 0x54e9360a0f838a34ull, 0x7854807d20b8896bull,
    0x4bea5fd30fd2b61aull, 0x8134d0c8d5165a87ull, 0x3851f8757bd6fabcull, 0xe454aa567117c83full,
    0x31bfb974d5becff4ull, 0xbfe4943c711bf48dull, 0x039e64ea9c261c43ull, 0xea9b048e8b9e7803ull,
    0x13d683c6da81f280ull, 0x32e9baa817c1389full, 0xa21a15781132e18aull, 0x3e7a0c735e541b82ull,
    0xdaa8d9256d217cf9ull, 0x25b79d576e94ea49ull, 0xea6670e061743405ull, 0xbc67115f95543babull,
    0x39f551d6d216176aull, 0xde155f8e6c4e77a5ull, 0x282fc1ee297c58a6ull, 0xc565ef120ee103d4ull,
    0xb7fe478266dcbffaull, 0xb45eb12656b497dcull, 0xe1f32ade077a2887ull, 0x07aa40a72ec3b18dull,
    0xca00a45cf5ca87fdull, 0x8cdda5d6bb3043bcull, 0xe633ec75f8b6eef5ull, 0x29c06803ad57f2b1ull,
    0x333313c452624135ull, 0x915e7774559afefaull, 0xbbdeba15d59a8b3dull, 0x73e7d25d8bf49d2full,
    0xbef8d6ead90ca539ull, 0x6165b0c651f9e64bull, 0xf69aad9f4a12bf36ull, 0xba6cec6de8f122c0ull,
    0x1bc2899e3f4866b6ull, 0xb73c7aaf0f9c3d59ull, 0xd6acced00edf3a5eull, 0x5825f09c40ff5c95ull,
    0x4d07729377daeaa6ull, 0x0513462aef8ca57aull, 0x1cbfe64fe622afe1ull, 0x22dfd7360bc065e5ull,
    0xae38b69014a53745ull, 0x4602c2be73d65c92ull, 0xd0b1c484d9712b9eull, 0x7b1224295972ae6aull,
    0x71505d30616d08ecull, 0x9dc737ce155938feull, 0x5cc0cc8e9eb7a214ull, 0x5219207fed89a843ull,
    0x647f5cd94d79ee1aull, 0xa2269cf53b49ffebull, 0x687658a4390e4eb6ull, 0xc60871ebfc22c29dull,
    0x99782c6a071da83cull, 0xcc27914c13413eaeull, 0x3ea19a82945fc27aull, 0xbb1e42f0055235b6ull,
    0x7f4f69d2324a558eull, 0xec86c09c35175b3cull, 0x93cc3d259349192full, 0x664df2a311382de5ull,
    0x37de209047a7eb3full, 0xf962e6f60b7f562cull, 0x50a4715844f2fb96ull, 0x761ef62a93147d9eull,
    0x231e4b369a737546ull, 0x96c076c0a0437a46ull, 0x2c64f8cf18ad79ecull, 0x04263d6948828a85ull,
    0x39dd1782fee7c9a2ull, 0xa1654a21f575808aull, 0x33b12018f1e3a3e9ull, 0x476b8271b8517e6cull,
    0xdab5472b2e61de6aull, 0xfca6661e19f1425full, 0x9abfdc2f32b48ec4ull, 0xae0aef580767842cull,
    0x884a2387cdd99affull, 0xdd6c489e9d74b51dull, 0x58bf0f6aeb26be42ull, 0x519e4bdf91e1ba74ull,
    0xe500f1c7d71f0840ull, 0xef566d9420d0c190ull, 0xaf896e3f75e73f5full, 0xf0ddda95c89fbce2ull,
    0xb282917c784bc876ull, 0xc04f5e36d97a2d16ull, 0x27c9aacf56deb345ull, 0xacc54eee9efd1c97ull,
    0x3cf4a28912333455ull, 0x1b9c8217e967e75dull, 0xea3af0fb92ebd44aull, 0x6c0bdfeb372f0b5dull,
    0xbb711d8aadecbf7eull, 0xb380d95e95155f84ull, 0xe0aa1b67f18007aaull, 0xd1919ffd90ff19cbull,
};

}  // namespace

TEST(SubtractBackground, FlattensAGradientUnderDots) {
    // Radii on both sides of the 12-pixel dot spacing, one 16-bit run with everything multiplied
    // by 257, and one run with an explicit shrink selector.
    struct Case { uint32_t radius, shrink; int bpp, order; uint32_t scale; } cases[] = {
        {6, 0, 8, BITMAP_ORDER_BGR, 1},     {10, 0, 8, BITMAP_ORDER_BGR, 1}, {20, 0, 8, BITMAP_ORDER_BGR, 1},
        {20, 0, 16, BITMAP_ORDER_GRAY, 257}, {8, 2, 8, BITMAP_ORDER_BGR, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "radius " << c.radius << " shrink " << c.shrink << " bpp " << c.bpp);
        DotsOnGradient image;
        image.scale = c.scale;
        Bitmap bitmap = MakeBitmap(image.w, image.h, c.bpp, image.Samples(), c.order);
        ASSERT_EQ(PX_SubtractBackgroundBitmap(bitmap.get(), c.radius, c.shrink, 100, 0), 1);
        const auto out = ReadSamples(*bitmap);
        // Tracks the worst pixel of each kind: the brightest background and the darkest dot. Each
        // starts at the opposite extreme so that the first pixel seen replaces it or equals it.
        uint32_t flat = 0, dots = UINT32_MAX;
        // A two-pixel border is left out of the measurement, as it is in
        // CreateOnlyLeavesTheBackground.
        for (int y = 2; y < image.h - 2; ++y)
            for (int x = 2; x < image.w - 2; ++x) {
                const uint32_t v = out[(size_t)y * image.w + x];
                // Background pixels directly beside, above or below a dot count for neither group,
                // so the limits apply to clear background and to the dots themselves.
                if (image.Dot(x, y))
                    dots = std::min(dots, v);
                else if (!image.Dot(x - 1, y) && !image.Dot(x + 1, y) && !image.Dot(x, y - 1) &&
                         !image.Dot(x, y + 1))
                    flat = std::max(flat, v);
            }
        // Dots stood 120 above the background and must keep at least 100, while the gradient may
        // leave at most 3. At scale 257 these limits become 25700 and 771.
        EXPECT_LE(flat, 3u * c.scale);
        EXPECT_GE(dots, 100u * c.scale);
    }
}

TEST(SubtractBackground, FlatImagesAndBrightness) {
    // A flat image is all background: dark gives 0, light gives the largest value; the
    // brightness scales the corrected levels.
    struct Case { int bpp, order; uint32_t value, brightness, flags, expected; } cases[] = {
        {8, BITMAP_ORDER_BGR, 90, 100, 0, 0},
        {8, BITMAP_ORDER_BGR, 90, 100, SUBTRACT_BACKGROUND_LIGHT, 255},
        {16, BITMAP_ORDER_GRAY, 30000, 100, 0, 0},
        {16, BITMAP_ORDER_GRAY, 30000, 100, SUBTRACT_BACKGROUND_LIGHT, 65535},
        {8, BITMAP_ORDER_BGR, 90, 0, SUBTRACT_BACKGROUND_LIGHT, 0},
        {8, BITMAP_ORDER_BGR, 90, 40, SUBTRACT_BACKGROUND_LIGHT, 102},
        {8, BITMAP_ORDER_BGR, 90, 100, 0x100, 0},
    };
    // At brightness 40 the light result of 255 becomes 255 * 40 / 100 = 102. The last row shows
    // that flag 0x100 is accepted and gives the same flat result as no flags.
    for (const Case &c : cases) {
        Bitmap bitmap = MakeBitmap(24, 16, c.bpp, std::vector<uint32_t>(24 * 16, c.value), c.order);
        ASSERT_EQ(PX_SubtractBackgroundBitmap(bitmap.get(), 15, 0, c.brightness, c.flags), 1);
        EXPECT_EQ(ReadSamples(*bitmap), std::vector<uint32_t>(24 * 16, c.expected))
            << c.bpp << " " << c.brightness << " " << c.flags;
    }
    // Brightness 200 doubles what is left above the background, up to the limit.
    DotsOnGradient image;
    Bitmap once = MakeBitmap(image.w, image.h, 8, image.Samples());
    Bitmap twice = MakeBitmap(image.w, image.h, 8, image.Samples());
    ASSERT_EQ(PX_SubtractBackgroundBitmap(once.get(), 10, 0, 100, 0), 1);
    ASSERT_EQ(PX_SubtractBackgroundBitmap(twice.get(), 10, 0, 200, 0), 1);
    const auto a = ReadSamples(*once), b = ReadSamples(*twice);
    // Exact equality is demanded, so the factor must act on the corrected level without a rounding
    // difference: 120 has to become 240, and the limit of 255 applies from 128 upwards.
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(b[i], std::min(2 * a[i], 255u)) << i;
}

TEST(SubtractBackground, ColourChannelsLoseTheSameBackground) {
    // Background from the largest channel (red here); each channel loses it, limited at 0.
    std::vector<uint32_t> samples;
    // Samples go in as blue, green, red. With 100 as the common background, 30 - 100 and 60 - 100
    // fall below zero and are limited to 0, while 100 - 100 is exactly 0.
    for (int i = 0; i < 20 * 20; ++i)
        samples.insert(samples.end(), {30, 60, 100});
    Bitmap bitmap = MakeBitmap(20, 20, 24, samples);
    ASSERT_EQ(PX_SubtractBackgroundBitmap(bitmap.get(), 5, 0, 100, 0), 1);
    std::vector<uint32_t> expected(20 * 20 * 3, 0);
    EXPECT_EQ(ReadSamples(*bitmap), expected);
}

TEST(SubtractBackground, CreateOnlyLeavesTheBackground) {
    DotsOnGradient image;
    Bitmap bitmap = MakeBitmap(image.w, image.h, 8, image.Samples());
    uint8_t *before = bitmap->data;
    // Brightness 300 is passed on purpose: the result is compared with the unscaled background, so
    // a call that applied the factor here would fail the tolerance below.
    ASSERT_EQ(PX_SubtractBackgroundBitmap(bitmap.get(), 10, 0, 300, SUBTRACT_BACKGROUND_CREATE_ONLY), 1);
    // The result has to arrive in a new pixel buffer hung on the same descriptor, so callers must
    // read data again after the call instead of keeping the earlier pointer.
    EXPECT_NE(bitmap->data, before);
    EXPECT_EQ(bitmap->width, image.w);
    EXPECT_EQ(bitmap->bitsPerPixel, 8);
    const auto out = ReadSamples(*bitmap);
    for (int y = 2; y < image.h - 2; ++y)
        for (int x = 2; x < image.w - 2; ++x) {
            // Both values are made signed before subtracting; with unsigned samples, a result one
            // level too dark would wrap to a huge difference.
            const int want = (int)image.Background(x, y), got = (int)out[(size_t)y * image.w + x];
            ASSERT_LE(std::abs(got - want), 2) << x << "," << y;
        }
    // The bitmap owns what it holds now: a second run works on it.
    EXPECT_EQ(PX_SubtractBackgroundBitmap(bitmap.get(), 10, 0, 100, 0), 1);
}

TEST(SubtractBackground, SmallRectanglesStayInside) {
    // Below 10 pixels nothing is shrunk whatever the selector; a selector that would leave
    // fewer than three shrunken rows or columns shrinks less.
    const auto narrow = DotsOnGradient{9, 50}.Samples();
    // Nine columns is just under the limit of 10, so selectors 1 and 4 have to give identical
    // samples although the height of 50 would allow shrinking.
    Bitmap one = MakeBitmap(9, 50, 8, narrow), four = MakeBitmap(9, 50, 8, narrow);
    ASSERT_EQ(PX_SubtractBackgroundBitmap(one.get(), 40, 1, 100, 0), 1);
    ASSERT_EQ(PX_SubtractBackgroundBitmap(four.get(), 40, 4, 100, 0), 1);
    EXPECT_EQ(ReadSamples(*one), ReadSamples(*four));

    // Dividing 20 by 8 leaves two whole rows, fewer than three, while dividing by 4 leaves five.
    // Selector 4 must therefore fall back and match selector 3.
    const auto square = DotsOnGradient{20, 20}.Samples();
    Bitmap eight = MakeBitmap(20, 20, 8, square), byFour = MakeBitmap(20, 20, 8, square);
    ASSERT_EQ(PX_SubtractBackgroundBitmap(eight.get(), 200, 4, 100, 0), 1);
    ASSERT_EQ(PX_SubtractBackgroundBitmap(byFour.get(), 200, 3, 100, 0), 1);
    EXPECT_EQ(ReadSamples(*eight), ReadSamples(*byFour));
    Bitmap automatic = MakeBitmap(20, 20, 8, square);
    EXPECT_EQ(PX_SubtractBackgroundBitmap(automatic.get(), 200, 0, 100, 0), 1);

    Bitmap thin = MakeBitmap(2, 50, 8, {});
    EXPECT_EQ(PX_SubtractBackgroundBitmap(thin.get(), 5, 0, 100, 0), RES_INVALID_PARAMETER);
}

TEST(SubtractBackground, ArgumentChecks) {
    Bitmap good = MakeBitmap(12, 12, 8, {});
    // Each copy starts from a valid descriptor and gets one altered field, so a refusal can be
    // traced to that field.
    BitmapDescriptor small = *good, large = *good, signedData = *good, empty{};
    small.size = PX_DESCRIPTOR_SIZE - 1;
    large.size = PX_DESCRIPTOR_SIZE + 1;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    InitBitmap(&empty, PX_DESCRIPTOR_SIZE, 12, 12, 8);
    EXPECT_EQ(PX_SubtractBackgroundBitmap(nullptr, 5, 0, 100, 0), RES_NULL_POINTER);
    EXPECT_EQ(PX_SubtractBackgroundBitmap(&small, 5, 0, 100, 0), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_SubtractBackgroundBitmap(&large, 5, 0, 100, 0), RES_INVALID_STRUCT_SIZE);
    // Radius 5001 is out of range as well, so this line also fixes the order of the checks: signed
    // data is reported before the radius.
    EXPECT_EQ(PX_SubtractBackgroundBitmap(&signedData, 5001, 0, 100, 0), RES_SIGNED_DATA_NOT_SUPPORTED);
    EXPECT_EQ(PX_SubtractBackgroundBitmap(&empty, 5, 0, 100, 0), RES_FAILURE);
    // Each refused row has one bad value and ordinary ones beside it. The row with 5000, 4 and 400
    // puts radius, selector and brightness at their largest accepted values together, so the
    // limits are pinned from both sides.
    struct Case { uint32_t radius, shrink, brightness, flags; int32_t expected; } cases[] = {
        {5001, 0, 100, 0, RES_INVALID_PARAMETER}, {5, 5, 100, 0, RES_INVALID_PARAMETER},
        {5, 0, 401, 0, RES_INVALID_PARAMETER},    {5, 0, 100, 0x2, RES_INVALID_PARAMETER},
        {5, 0, 100, 0x20, RES_INVALID_PARAMETER}, {5000, 4, 400, 0x11, 1},
        {5, 0, 100, 0x100, 1},
    };
    for (const Case &c : cases) {
        Bitmap bitmap = MakeBitmap(12, 12, 8, {});
        EXPECT_EQ(PX_SubtractBackgroundBitmap(bitmap.get(), c.radius, c.shrink, c.brightness, c.flags),
                  c.expected)
            << c.radius << " " << c.shrink << " " << c.brightness << " " << c.flags;
    }
}

TEST(SubtractBackground, KeepsTheBytesOfThePlainFootprintWalk) {
    const std::vector<WholeCase> cases = WholeCases();
    // Stops the test before the loop if the counts differ, since the loop indexes the table by
    // case number and would otherwise read past its end.
    ASSERT_EQ(cases.size(), std::size(kWholeCaseDigests));
    for (size_t i = 0; i < cases.size(); ++i) {
        const WholeCase &c = cases[i];
        // A non-fatal check, so one run lists all the differing cases. A digest cannot show which
        // sample changed, hence the message gives the parameters needed to find the case again.
        EXPECT_EQ(WholeCaseDigest(c), kWholeCaseDigests[i])
            << "case " << i << ": " << c.w << " x " << c.h << ", " << c.bpp << " bits, radius " << c.radius
            << ", shrink " << c.shrink << ", flags " << c.flags << (c.region ? ", region" : "");
    }
}

TEST(SubtractBackground, RefusedAllocationsOfTheNarrowAndWideWork) {
    // A ball wider than the picture, unshrunk: narrow pictures are rolled by columns
    // through a band of the ball, wide ones by rows.
    const auto run = [](BitmapDescriptor *b) { return PX_SubtractBackgroundBitmap(b, 150, 1, 100, 0); };
    pxtest::SweepAllocationFailures("background narrow", run, pxtest::OnFailure::Any, 8, 26);
    pxtest::SweepAllocationFailures("background wide", run, pxtest::OnFailure::Any, 26, 8);
}
