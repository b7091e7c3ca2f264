// Local histogram equalisation against a brute-force tile reference, and the seam pass
// against the box mean of the equalised image.
#include "support/filter_reference.h"
#include "support/fixtures.h"
#include "support/tone_reference.h"
#include "tone/tone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace pxtest;

namespace {

// Checks tile-based histogram equalisation by working out the expected samples a second, slower
// way and comparing exactly. Tiles carries the tile sides, the window growth and the type, and
// where ReferenceLocal is used the same values go to the call under test. Image supplies seeded
// noise, MakeBitmap turns it into a bitmap and ReadSamples turns the result back into plain
// samples, so the comparisons do not depend on the storage format. The seam pass is judged from
// the main pass: its output must be a mix of the equalised image and the blur of that image. A
// StatusRecorder has to exist before the call whose percentages it collects, and it can answer
// zero at a chosen report.
struct Tiles {
    int w, h, extensionX, extensionY, type;
};

// Samples lie blue, green, red. The weights add up to 32769, one more than the 32768 the shift
// divides by, so a 16-bit white gives 65536 and needs the clamp to stay a valid histogram index.
// An 8-bit white gives 255 without it.
uint32_t Luma(const uint32_t *p, uint32_t largest) {
    return std::min((19235u * p[1] + 9798u * p[2] + 3736u * p[0]) >> 15, largest);
}

// Every tile of the rectangle mapped through the histogram of its own grown window;
// pixels outside `inside` (when given) keep their value.
std::vector<uint32_t> ReferenceLocal(const SampleImage &image, const RECT &rect, const Tiles &t,
                                     uint32_t bins, const std::vector<bool> &inside = {}) {
    // Histograms and source pixels are read from `image` while results go to `out`. Grown windows
    // overlap neighbouring tiles, so working in place would feed already mapped pixels into later
    // histograms.
    const int ch = image.channels;
    const uint32_t largest = bins - 1;
    std::vector<uint32_t> out = image.samples;
    // The value a pixel is counted under: its own sample for grey data or type 1, the luma for
    // type 2, and a cheaper green-heavy mean for type 4. The weights of that mean add up to 8, so
    // it cannot exceed `largest` and needs no clamp.
    auto key = [&](const uint32_t *p, int c) -> uint32_t {
        if (ch == 1 || t.type == 1) return p[c];
        if (t.type == 2) return Luma(p, largest);
        return (5 * p[1] + 2 * p[2] + p[0]) >> 3;
    };
    // The grid starts at the corner of the rectangle, not of the image, and the last tile of a row
    // or column may be cut short. A rectangle from x 3 to 18 with tiles 4 wide starts tiles at 3,
    // 7, 11 and 15, the last one 3 wide.
    for (int y0 = rect.top; y0 < rect.bottom; y0 += t.h) {
        const int y1 = std::min(y0 + t.h, static_cast<int>(rect.bottom));
        for (int x0 = rect.left; x0 < rect.right; x0 += t.w) {
            const int x1 = std::min(x0 + t.w, static_cast<int>(rect.right));
            // Windows are clamped to the image, not to the rectangle, so pixels outside a region
            // still count in the histograms of its edge tiles. With a growth of 1, a tile covering
            // x 3 to 7 counts x 2 to 8, end excluded.
            const int wl = std::max(x0 - t.extensionX, 0), wr = std::min(x1 + t.extensionX, image.width);
            const int wt = std::max(y0 - t.extensionY, 0), wb = std::min(y1 + t.extensionY, image.height);
            // Type 1 on colour gives each channel a table of its own; the other cases share table
            // 0.
            const int tables = (ch == 3 && t.type == 1) ? 3 : 1;
            std::vector<std::vector<uint32_t>> map(3);
            for (int c = 0; c < tables; ++c) {
                std::vector<uint32_t> histogram(bins, 0);
                for (int y = wt; y < wb; ++y)
                    for (int x = wl; x < wr; ++x)
                        ++histogram[key(&image.samples[(static_cast<size_t>(y) * image.width + x) * ch], c)];
                // The pixel total is that of the clamped window, so it matches the sum of the
                // histogram even at the image border, where the window is smaller.
                map[c] = EqualizeMap(histogram, static_cast<uint64_t>(wr - wl) * (wb - wt), largest);
            }
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    const size_t i = static_cast<size_t>(y) * image.width + x;
                    // The mask limits what is written, not what is counted: the histogram above
                    // has already taken in the masked-out pixels.
                    if (!inside.empty() && !inside[i]) continue;
                    const uint32_t *p = &image.samples[i * ch];
                    for (int c = 0; c < ch; ++c) {
                        uint32_t v;
                        if (ch == 1 || t.type == 1) v = map[c][p[c]];
                        else if (t.type == 4) v = map[0][p[c]];
                        else {
                            const int64_t yv = Luma(p, largest);
                            // Type 2 shifts all three channels by the change in luma. If luma 100
                            // maps to 130, a channel of 240 becomes 270 and is clamped to 255. The
                            // sum is signed 64-bit because a darkening shift can take it below
                            // zero.
                            v = static_cast<uint32_t>(std::clamp<int64_t>(p[c] + int64_t{map[0][yv]} - yv, 0, largest));
                        }
                        out[i * ch + c] = v;
                    }
                }
        }
    }
    return out;
}

SampleImage Image(int width, int height, int channels, uint32_t limit, uint32_t seed) {
    return SampleImage{width, height, channels,
                       NoiseSamples(static_cast<size_t>(width) * height * channels, limit, seed)};
}

// A depth of 16 counts as one channel here, which is why Order pairs it with the grey order; with
// the BGR order it would be packed colour.
int Channels(int bpp) { return (bpp == 24 || bpp == 48) ? 3 : 1; }
int Order(int bpp) { return bpp == 16 ? BITMAP_ORDER_GRAY : BITMAP_ORDER_BGR; }

}  // namespace

TEST(LocalEqualize, ChecksInOrder) {
    Bitmap good = MakeBitmap(8, 8, 24, {});
    // Descriptor copies let one field be spoiled at a time while `good` stays valid for the
    // parameter cases.
    BitmapDescriptor small = *good, signedData = *good, unallocated = *good;
    small.size = PX_DESCRIPTOR_SIZE + 1;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    unallocated.flags &= ~BITMAP_FLAG_ALLOCATED;
    // The tile width is 0 in these four calls, which would be an invalid parameter by itself.
    // Getting the other statuses shows that the descriptor is checked before the numbers.
    EXPECT_EQ(PX_LocalHistoEqualizeBitmap(nullptr, 0, 4, 0, 0, 1, 0), RES_FAILURE);
    EXPECT_EQ(PX_LocalHistoEqualizeBitmap(&small, 0, 4, 0, 0, 1, 0), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_LocalHistoEqualizeBitmap(&signedData, 0, 4, 0, 0, 1, 0), RES_SIGNED_DATA_NOT_SUPPORTED);
    EXPECT_EQ(PX_LocalHistoEqualizeBitmap(&unallocated, 0, 4, 0, 0, 1, 0), RES_FAILURE);
    struct Case { int32_t w, h, ex, ey, type, seam; };
    // Besides zero sides, negative growth and unknown types, a seam as wide as a tile side is
    // refused: seam 4 fails with 4 x 5 and with 5 x 4 tiles, so both sides are compared.
    const Case refused[] = {
        {0, 4, 0, 0, 1, 0}, {4, 0, 0, 0, 1, 0}, {4, 4, -1, 0, 1, 0}, {4, 4, 0, -1, 1, 0},
        {4, 4, 0, 0, 3, 0}, {4, 4, 0, 0, 0, 0}, {4, 5, 0, 0, 1, 4}, {5, 4, 0, 0, 1, 4},
        // Negative sides and seams would give negative row counts and loop bounds.
        {-4, 4, 0, 0, 1, 0}, {4, -4, 0, 0, 1, 0}, {4, 4, 0, 0, 2, -1},
    };
    const auto before = ReadSamples(*good);
    for (const Case &c : refused)
        EXPECT_EQ(PX_LocalHistoEqualizeBitmap(good.get(), c.w, c.h, c.ex, c.ey, c.type, c.seam),
                  RES_INVALID_PARAMETER) << c.w << " " << c.h << " " << c.seam;
    // A refused call must leave the pixels as they were.
    EXPECT_EQ(ReadSamples(*good), before);
}

TEST(LocalEqualize, OneTileEqualisesTheWholeImage) {
    // With each of the 256 values present once, the cumulative count at value i is i + 1, so the
    // expected map can be written down without the reference.
    std::vector<uint32_t> ramp(256);
    for (uint32_t i = 0; i < 256; ++i) ramp[i] = i;
    Bitmap b = MakeBitmap(16, 16, 0, ramp);
    StatusRecorder rec;
    ASSERT_EQ(PX_LocalHistoEqualizeBitmap(b.get(), 16, 16, 0, 0, 1, 0), 1);
    const auto out = ReadSamples(*b);
    // The result is truncated, not rounded: value 0 gives 255 / 256, which becomes 0, value 127
    // gives 127.5, which becomes 127, and value 255 gives 255.
    for (uint32_t i = 0; i < 256; ++i) EXPECT_EQ(out[i], static_cast<uint32_t>((i + 1) / 256.0 * 255)) << i;
    EXPECT_EQ(rec.percents.back(), 100);  // no seam pass: the main pass runs to 100
}

TEST(LocalEqualize, TilesMatchReference) {
    struct Case { int bpp; Tiles t; };
    // The 23 x 17 image does not divide evenly by most of these tiles, so cut tiles occur on both
    // axes. With 5 x 4 tiles the last column is 3 wide and the last row 1 high. Growth 10 on 4 x 6
    // tiles reaches past direct neighbours, and the 23 x 17 tile covers the whole image.
    const Case cases[] = {
        {0, {5, 4, 2, 1, 1}},  {0, {7, 3, 0, 0, 2}},   {24, {5, 4, 2, 1, 1}}, {24, {4, 6, 10, 10, 2}},
        {24, {6, 5, 1, 3, 4}}, {24, {23, 17, 0, 0, 2}}, {16, {5, 4, 2, 1, 4}}, {48, {5, 4, 2, 1, 1}},
        {48, {8, 3, 1, 0, 2}}, {48, {4, 4, 2, 2, 4}},
    };
    for (const Case &c : cases) {
        const int ch = Channels(c.bpp);
        // The noise limit and the histogram size are the same number, so a sample cannot index
        // past the end of the reference histogram.
        const uint32_t bins = (c.bpp == 16 || c.bpp == 48) ? 65536 : 256;
        const SampleImage image = Image(23, 17, ch, bins, 7u + static_cast<uint32_t>(c.bpp));
        Bitmap b = MakeBitmap(23, 17, c.bpp, image.samples, Order(c.bpp));
        ASSERT_EQ(PX_LocalHistoEqualizeBitmap(b.get(), c.t.w, c.t.h, c.t.extensionX, c.t.extensionY, c.t.type, 0), 1);
        EXPECT_EQ(ReadSamples(*b), ReferenceLocal(image, RECT{0, 0, 23, 17}, c.t, bins))
            << "bpp " << c.bpp << " tile " << c.t.w << "x" << c.t.h << " type " << c.t.type;
    }
}

TEST(LocalEqualize, LumaTypeMovesChannelsTogether) {
    const SampleImage image = Image(12, 9, 3, 256, 3);
    Bitmap b = MakeBitmap(12, 9, 24, image.samples);
    ASSERT_EQ(PX_LocalHistoEqualizeBitmap(b.get(), 4, 3, 1, 1, 2, 0), 1);
    const auto out = ReadSamples(*b);
    int checked = 0;
    for (size_t p = 0; p < out.size() / 3; ++p) {
        const uint32_t *o = &out[3 * p];
        // A channel that ended at 0 or 255 may have been clamped and then no longer shows the
        // common shift, so the whole pixel is left out.
        if (std::any_of(o, o + 3, [](uint32_t v) { return v == 0 || v == 255; })) continue;
        const int64_t d = int64_t{o[0]} - image.samples[3 * p];
        EXPECT_EQ(int64_t{o[1]} - image.samples[3 * p + 1], d) << p;
        EXPECT_EQ(int64_t{o[2]} - image.samples[3 * p + 2], d) << p;
        ++checked;
    }
    // Guards against a pass in which nearly all of the 108 pixels were skipped and nothing was
    // compared.
    EXPECT_GT(checked, 20);
}

TEST(LocalEqualize, RegionConfinesBothPassesAndPlacesTheGrid) {
    const SampleImage image = Image(20, 16, 3, 256, 11);
    const RECT region{3, 2, 18, 15};
    const auto inside = RectMask(20, 16, region);
    Bitmap b = MakeBitmap(20, 16, 24, image.samples);
    SetRectRegion(b.get(), region);
    const Tiles t{4, 4, 1, 1, 1};
    ASSERT_EQ(PX_LocalHistoEqualizeBitmap(b.get(), t.w, t.h, t.extensionX, t.extensionY, t.type, 0), 1);
    // Needs both halves of the region rule: tiles counted from (3, 2), and windows that still read
    // pixels outside the region.
    EXPECT_EQ(ReadSamples(*b), ReferenceLocal(image, region, t, 256, inside));

    Bitmap s = MakeBitmap(20, 16, 24, image.samples);
    SetRectRegion(s.get(), region);
    // The same call with a seam of 2. Only the pixels outside are compared, because blurred strips
    // must not spill over the region edge; the inside is left to the seam test.
    ASSERT_EQ(PX_LocalHistoEqualizeBitmap(s.get(), t.w, t.h, t.extensionX, t.extensionY, t.type, 2), 1);
    const auto out = ReadSamples(*s);
    for (size_t i = 0; i < inside.size(); ++i) {
        if (inside[i]) continue;
        for (int c = 0; c < 3; ++c) EXPECT_EQ(out[3 * i + c], image.samples[3 * i + c]) << i;
    }
}

TEST(LocalEqualize, SeamPassCopiesTheBlurAroundWholeTileSeams) {
    // 26 x 22 with 6 x 5 tiles: four whole bands and tile columns plus partial ones.
    const int W = 26, H = 22, w = 6, h = 5, seam = 3, half = seam / 2;
    const SampleImage image = Image(W, H, 1, 256, 5);
    Bitmap plain = MakeBitmap(W, H, 0, image.samples);
    ASSERT_EQ(PX_LocalHistoEqualizeBitmap(plain.get(), w, h, 2, 2, 1, 0), 1);
    const auto equalised = ReadSamples(*plain);
    // The blur is taken over the complete equalised image before anything is replaced. A strip
    // blurred from data that already held another strip would differ from this near the crossings.
    ASSERT_EQ(PX_AverageFilterBitmap(plain.get(), 3), 1);
    const auto blurred = ReadSamples(*plain);

    Bitmap b = MakeBitmap(W, H, 0, image.samples);
    StatusRecorder rec;
    ASSERT_EQ(PX_LocalHistoEqualizeBitmap(b.get(), w, h, 2, 2, 1, seam), 1);
    EXPECT_EQ(rec.percents.back(), 100);
    EXPECT_NE(std::find(rec.percents.begin(), rec.percents.end(), 90), rec.percents.end());
    // The sides differ, so a bitmap left turned after the column seams would show up here.
    EXPECT_EQ(b->width, W);
    const auto out = ReadSamples(*b);
    // Seams lie between whole tiles, so the integer division drops the one before a cut tile. For
    // columns, 26 / 6 is 4, which puts seams at 6, 12 and 18; the first strip covers x 5, 6 and 7.
    auto inStrip = [&](int v, int spacing, int extent) {
        for (int k = 1; k < extent / spacing; ++k)
            if (v >= k * spacing - half && v < k * spacing - half + seam) return true;
        return false;
    };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const size_t i = static_cast<size_t>(y) * W + x;
            // Where a row strip and a column strip cross, the expected value is still the single
            // blur, not a blur of a blur.
            const bool strip = inStrip(y, h, H) || inStrip(x, w, W);
            EXPECT_EQ(out[i], strip ? blurred[i] : equalised[i]) << x << "," << y;
        }
    // The seam above the partial last band (row 20) and before the partial tile column
    // (column 24) stay as the main pass left them.
    EXPECT_FALSE(inStrip(20, h, H));
    EXPECT_FALSE(inStrip(24, w, W));
}

TEST(LocalEqualize, TurnedOrientationSwapsTileSides) {
    const SampleImage image = Image(15, 13, 1, 256, 9);
    Bitmap upright = MakeBitmap(15, 13, 0, image.samples);
    ASSERT_EQ(PX_LocalHistoEqualizeBitmap(upright.get(), 4, 7, 1, 2, 1, 0), 1);
    for (int32_t orientation : {BITMAP_ORIENTATION_LEFT_TOP, BITMAP_ORIENTATION_RIGHT_TOP}) {
        Bitmap turned = MakeBitmap(15, 13, 0, image.samples);
        turned->orientation = orientation;
        // Tile sides and growth are both exchanged against the upright call, since the caller
        // gives them for the turned view. Equal results in stored order show that the orientation
        // tag alone makes the routine exchange them back.
        ASSERT_EQ(PX_LocalHistoEqualizeBitmap(turned.get(), 7, 4, 2, 1, 1, 0), 1);
        EXPECT_EQ(ReadSamples(*turned), ReadSamples(*upright)) << orientation;
    }
}

TEST(LocalEqualize, ProgressSplitsAndStopIsReturnedInBothPasses) {
    {
        // Main pass 0..90 over 10 rows; seam rows 91..95 (one seam of 2 rows); seam
        // columns 95..100 (two seams of 2 columns).
        const SampleImage image = Image(12, 10, 3, 256, 2);
        Bitmap b = MakeBitmap(12, 10, 24, image.samples);
        StatusRecorder rec;
        ASSERT_EQ(PX_LocalHistoEqualizeBitmap(b.get(), 4, 4, 1, 1, 1, 2), 1);
        // Each part scales its own range by the rows done and truncates. The four seam columns add
        // 5 x k / 4 to 95, giving 96, 97, 98 and 100. The second 95 is the start report of the
        // column half.
        EXPECT_EQ(rec.percents, (std::vector<int32_t>{0, 9, 18, 27, 36, 45, 54, 63, 72, 81, 90, 91, 93,
                                                      95, 95, 96, 97, 98, 100}));
    }
    for (int bpp : {24, 48}) {
        // By position in the list above, these reports are 0, 45, 93 and 97.
        for (int stopAt : {1, 6, 13, 17}) {  // main pass, seam rows, turned seam columns
            const SampleImage image = Image(12, 10, 3, bpp == 24 ? 256 : 65536, 2);
            Bitmap b = MakeBitmap(12, 10, bpp, image.samples);
            StatusRecorder rec(stopAt, 0);
            EXPECT_EQ(PX_LocalHistoEqualizeBitmap(b.get(), 4, 4, 1, 1, 1, 2), 0) << bpp << " " << stopAt;
            EXPECT_EQ(static_cast<int>(rec.percents.size()), stopAt);
            EXPECT_EQ(b->width, 12);  // a stop in the turned half turns the bitmap back
        }
    }
}

TEST(LocalEqualize, RegionShorterThanABandHasNoHorizontalSeams) {
    // Three region rows under 4-row tiles: no whole band, so the first seam half only
    // reports its start (91); the turned half has three whole tile columns (95..100).
    const SampleImage image = Image(12, 10, 3, 256, 2);
    Bitmap b = MakeBitmap(12, 10, 24, image.samples);
    SetRectRegion(b.get(), RECT{0, 0, 12, 3});
    StatusRecorder rec;
    ASSERT_EQ(PX_LocalHistoEqualizeBitmap(b.get(), 4, 4, 1, 1, 1, 2), 1);
    // The main pass counts region rows, not image rows, so three rows advance it by 30 each.
    EXPECT_EQ(rec.percents, (std::vector<int32_t>{0, 30, 60, 90, 91, 95, 96, 97, 98, 100}));
}
