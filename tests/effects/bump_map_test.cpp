/*
 * Exercises PX_BumpMapBitmap by comparing its output with an independent model of the same
 * arithmetic. Options builds a lighting setup, and Expected walks the image, asks a
 * caller-supplied function which bump position lights a pixel, and computes the shaded sample from
 * the raw heights. The tests differ mainly in that function: placed once, tiled, shifted or
 * limited by a region. The call changes its image in place, so a test keeps the original samples
 * in a vector and builds a new bitmap for each run it compares. The later tests cover argument
 * checks, calls that succeed without changing anything, progress reports and allocation failures.
 */
#include "effects/texture/texture.h"
#include "support/allocation_sweep.h"
#include "support/filter_reference.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

using namespace pxtest;

namespace {

// Value-initialisation leaves the other fields zero: no tiling, no offsets, no brightness or
// intensity change and no height table. The size field has to be filled in because the call
// refuses a wrong one, as ChecksAndNoOps shows with 48.
BumpMapOptions Options(int32_t azimuth, uint32_t elevation, int32_t depth) {
    BumpMapOptions o{};
    o.size = BUMP_MAP_OPTIONS_SIZE;
    o.azimuth = azimuth;
    o.elevation = elevation;
    o.depth = depth;
    return o;
}

// The expected image: pixel (x, y) lit by bump position where(x, y) (-1: unchanged), the
// gradient read straight from the bump heights (rows limited to 0 .. h - 2).
template <typename Where>
std::vector<uint32_t> Expected(const std::vector<uint32_t> &image, int w, int h, int channels, int bits,
                               const std::vector<uint32_t> &heights, int bw, int bh, const BumpMapOptions &o,
                               Where where) {
    LightVector light;
    // Negative azimuths get one full turn, so -45 becomes 315. One addition is enough for values
    // down to -360.
    const int a = o.azimuth < 0 ? o.azimuth + 360 : o.azimuth;
    // Both angles go from degrees to radians; the long fraction is 1/180.
    MakeLightVector(&light, 3.1415926535 * a * 0.005555555555555556, o.elevation * 3.1415926535 * 0.005555555555555556,
                    o.depth);
    const int64_t n = bits == 16 ? 65536 : 256;
    // Shifts a sample by offset thousandths of the full range, then limits it to 0 .. n - 1. With
    // n = 256, an offset of 100 adds 26100 / 1000 = 26, and -50 adds -12300 / 1000 = -12, since
    // division truncates toward zero. Offset 0 changes nothing, because 500 / 1000 is 0.
    auto table = [n](int64_t v, int32_t offset) {
        return std::clamp<int64_t>(v + (n * offset + 500) / 1000, 0, n - 1);
    };
    // Positions outside the bump map take the nearest column or row that may be read. With five
    // rows, a request for row 4 or 5 reads row 3. For a one-row map the inner max keeps the upper
    // limit at 0, as std::clamp needs a limit that is not below its lower one.
    auto height = [&](int x, int y) {
        x = std::clamp(x, 0, bw - 1);
        y = std::clamp(y, 0, std::max(bh - 2, 0));
        return int32_t(heights[y * bw + x]);
    };
    // Starting from a copy means that pixels skipped below keep their original samples.
    std::vector<uint32_t> out = image;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto [bx, by] = where(x, y);
            if (bx < 0) continue;
            // Sum of the three heights in the left column minus the three in the right, so heights
            // falling to the right give a positive nx.
            const int32_t nx = height(bx - 1, by - 1) + height(bx - 1, by) + height(bx - 1, by + 1) -
                               height(bx + 1, by - 1) - height(bx + 1, by) - height(bx + 1, by + 1);
            // The same difference between the row below and the row above, positive where heights
            // grow downwards. One shade is then computed per pixel and shared by its channels.
            const int32_t ny = height(bx - 1, by + 1) + height(bx, by + 1) + height(bx + 1, by + 1) -
                               height(bx - 1, by - 1) - height(bx, by - 1) - height(bx + 1, by - 1);
            const int64_t s = ShadeFromNormal(nx, ny, light);
            for (int c = 0; c < channels; ++c) {
                uint32_t &v = out[(y * w + x) * channels + c];
                // The order matters because each table step limits its result: brightness first,
                // then the shade as a fraction of 255, then intensity. A sample of 90 with shade
                // 225 and both offsets 0 gives 90 * 225 / 255 = 79. The cap keeps the shaded value
                // in range before the last step.
                const int64_t wv = std::min<int64_t>(table(v, o.brightness) * s / 255, n - 1);
                v = uint32_t(table(wv, o.intensity));
            }
        }
    return out;
}

}  // namespace

// Equal heights cancel out in both gradient sums, so the surface is level and the shade no longer
// depends on position.
TEST(BumpMap, FlatBumpScalesByTheFlatShade) {
    Bitmap flat = MakeBitmap(5, 4, 0, std::vector<uint32_t>(20, 90));
    // Pairs a depth with its largest sample; bpp 0 is used here for a single channel with samples
    // up to 255.
    for (const auto &[bpp, top] : {std::pair{24, 255u}, std::pair{48, 65535u}, std::pair{0, 255u}}) {
        const int channels = bpp == 0 ? 1 : 3;
        const auto samples = NoiseSamples(size_t(6 * 5 * channels), top + 1, 3);
        // The second number is the shade expected at that elevation. At 15 degrees a sample of 100
        // becomes 100 * 225 / 255 = 88; at 90 degrees the samples come back unchanged.
        for (const auto &[elevation, factor] : {std::pair{15u, 225u}, std::pair{90u, 255u}}) {
            Bitmap image = MakeBitmap(6, 5, bpp, samples);
            BumpMapOptions o = Options(135, elevation, 2);
            // The 5 x 4 map is smaller than the 6 x 5 image, so tiling is needed for the last
            // column and row to be shaded too.
            o.tiled = 1;
            ASSERT_EQ(PX_BumpMapBitmap(image.get(), flat.get(), &o), 1);
            const auto out = ReadSamples(*image);
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_EQ(out[i], samples[i] * factor / 255) << bpp << " " << elevation << " " << i;
        }
    }
    // Brightness 1000 lifts every sample to the top before the shade.
    Bitmap image = MakeBitmap(6, 5, 24, NoiseSamples(90, 256, 4));
    BumpMapOptions o = Options(0, 15, 2);
    // An offset of 1000 adds 256, which brings any 8-bit sample to 255 after limiting; shade 225
    // then leaves exactly 225.
    o.brightness = 1000;
    ASSERT_EQ(PX_BumpMapBitmap(image.get(), flat.get(), &o), 1);
    const auto out = ReadSamples(*image);
    // Without tiling only the 5 x 4 overlap is shaded, so the loops stop there and look at the
    // first channel.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(out[(y * 6 + x) * 3], 225u) << x << "," << y;
    EXPECT_NE(out[5 * 3], 225u);  // column 5 lies past the bump map
}

TEST(BumpMap, PlacedOnceAgainstTheReference) {
    const int w = 9, h = 7, bw = 6, bh = 5;
    const auto heights = NoiseSamples(bw * bh, 256, 7);
    Bitmap bump = MakeBitmap(bw, bh, 0, heights);
    const auto samples = NoiseSamples(w * h * 3, 256, 8);
    struct Case { int destX, destY, originX, originY, intensity, brightness; };
    // The cases move the map inside the image, past its left and top edges, and start it at
    // positive and negative origins, with intensity and brightness mixed in twice.
    for (const Case &k : {Case{0, 0, 0, 0, 0, 0}, Case{2, 1, 0, 0, 100, -50}, Case{3, 2, 1, 2, 0, 0},
                          Case{-2, -1, 0, 0, -200, 300}, Case{-2, 1, 1, -3, 0, 0}, Case{1, -3, -2, -1, 0, 0}}) {
        Bitmap image = MakeBitmap(w, h, 24, samples);
        BumpMapOptions o = Options(300, 40, 3);
        o.destX = k.destX, o.destY = k.destY, o.originX = k.originX, o.originY = k.originY;
        o.intensity = k.intensity, o.brightness = k.brightness;
        ASSERT_EQ(PX_BumpMapBitmap(image.get(), bump.get(), &o), 1);
        const auto expected = Expected(samples, w, h, 3, 8, heights, bw, bh, o, [&](int x, int y) {
            // The destination point in the image meets the origin point in the bump map. For
            // Case{3, 2, 1, 2}, pixel (3, 2) reads bump (1, 2) and pixel (7, 4) reads bump (5, 4),
            // the last one, so columns 3 .. 7 and rows 2 .. 4 change.
            const int bx = x - k.destX + k.originX, by = y - k.destY + k.originY;
            // The overlap: the bump map's columns and rows that lie at or right of both points.
            const bool inside = bx >= 0 && by >= 0 && bx < bw && by < bh && x >= k.destX && y >= k.destY &&
                                bx >= k.originX && by >= k.originY;
            return inside ? std::pair{bx, by} : std::pair{-1, -1};
        });
        EXPECT_EQ(ReadSamples(*image), expected) << k.destX << " " << k.destY << " " << k.originX << " " << k.originY;
    }
}

TEST(BumpMap, TiledAgainstTheReference) {
    const int w = 11, h = 8;
    // One map is smaller than the image, one is wider, and one has a single row. In the last,
    // every height comes from row 0, so the vertical gradient is zero.
    for (const auto &[bw, bh] : {std::pair{4, 3}, std::pair{14, 5}, std::pair{3, 1}}) {
        const auto heights = NoiseSamples(size_t(bw * bh), 256, 9);
        Bitmap bump = MakeBitmap(bw, bh, 0, heights);
        const auto samples = NoiseSamples(w * h * 3, 65536, 10);
        // A destination moves the far limit as well as the near one. With (-3, -2), columns 8 ..
        // 10 and rows 6 and 7 stay unchanged, although the tiles could go on.
        for (const auto &[destX, destY, originX, originY] :
             {std::tuple{0, 0, 0, 0}, std::tuple{2, 3, 1, -1}, std::tuple{-3, -2, -2, 1}}) {
            Bitmap image = MakeBitmap(w, h, 48, samples);
            BumpMapOptions o = Options(-45, 30, 2);
            o.tiled = 1, o.destX = destX, o.destY = destY, o.originX = originX, o.originY = originY;
            o.intensity = 50;
            ASSERT_EQ(PX_BumpMapBitmap(image.get(), bump.get(), &o), 1);
            // The bindings go in as named copies: Clang 14 captures no structured binding.
            const auto expected = Expected(samples, w, h, 3, 16, heights, bw, bh, o,
                                           [&, bw = bw, bh = bh, destX = destX, destY = destY,
                                            originX = originX, originY = originY](int x, int y) {
                // The image rectangle moved to the destination point.
                if (x < destX || y < destY || x >= w + destX || y >= h + destY) return std::pair{-1, -1};
                // The remainder of a negative number is negative in C++, so the size is added and
                // the remainder taken again. With destination row 3, origin row -1 and three bump
                // rows, image row 3 gives -1 and lands on bump row 2.
                return std::pair{int(((x - destX + originX) % bw + bw) % bw),
                                 int(((y - destY + originY) % bh + bh) % bh)};
            });
            const auto got = ReadSamples(*image);
            for (size_t i = 0; i < got.size(); ++i)
                ASSERT_EQ(got[i], expected[i]) << bw << "x" << bh << " " << destX << " " << destY << " at " << i / 3
                                               << " from " << samples[i];
        }
    }
}

TEST(BumpMap, RegionsHeightTableAndSelf) {
    const int w = 8, h = 5;
    const auto heights = NoiseSamples(w * h, 256, 11);
    const auto samples = NoiseSamples(w * h * 3, 256, 12);
    // The image's region limits the change and is given back.
    const Picture picture = {"........", ".###....", ".#####..", "..##....", "........"};
    Bitmap bump = MakeBitmap(w, h, 0, heights);
    Bitmap image = MakeBitmap(w, h, 24, samples);
    SetPictureRegion(*image, picture);
    BumpMapOptions o = Options(200, 50, 1);
    ASSERT_EQ(PX_BumpMapBitmap(image.get(), bump.get(), &o), 1);
    EXPECT_EQ(RegionPicture(*image), picture);
    // The reference shades the whole image from all the heights, and the picture then picks which
    // result applies. A region limits the pixels that change, not the heights that are read: pixel
    // (1, 1) still uses its neighbour (0, 0) outside the region.
    auto full = Expected(samples, w, h, 3, 8, heights, w, h, o, [](int x, int y) { return std::pair{x, y}; });
    auto out = ReadSamples(*image);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const size_t i = (y * w + x) * 3 + c;
                ASSERT_EQ(out[i], picture[y][x] == '#' ? full[i] : samples[i]) << x << "," << y;
            }
    // The bump map's region, moved onto the image, narrows the change; neither region moves.
    Bitmap image2 = MakeBitmap(w, h, 24, samples);
    Bitmap bump2 = MakeBitmap(w, h, 0, heights);
    SetPictureRegion(*bump2, picture);
    // Moves the map one column right, so its region pixel (1, 1) falls on image pixel (2, 1).
    o.destX = 1;
    ASSERT_EQ(PX_BumpMapBitmap(image2.get(), bump2.get(), &o), 1);
    EXPECT_EQ(RegionPicture(*bump2), picture);
    // The narrowing must not leave a region behind on an image that had none.
    EXPECT_EQ(BitmapHasRegion(image2.get()), 0);
    // Column 0 maps to -1, which Expected takes as unchanged.
    auto shifted = Expected(samples, w, h, 3, 8, heights, w, h, o, [](int x, int y) { return std::pair{x - 1, y}; });
    out = ReadSamples(*image2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = (y * w + x) * 3;
            // The x >= 1 test has to come first, as it keeps column 0 from indexing the picture at
            // -1.
            ASSERT_EQ(out[i], x >= 1 && picture[y][x - 1] == '#' ? shifted[i] : samples[i]) << x << "," << y;
        }
    // A height table replaces every height: an inverting one gives the opposite relief.
    std::vector<uint32_t> invert(256), inverted(heights.size());
    // The entries carry extra bits above the low byte, yet the expected heights are plain 255 - i,
    // so only the low byte may count. Height 10 finds 0x12F5 and is used as 0xF5 = 245.
    for (int i = 0; i < 256; ++i) invert[i] = 0x1200 | (255 - i);
    for (size_t i = 0; i < heights.size(); ++i) inverted[i] = 255 - heights[i];
    Bitmap image3 = MakeBitmap(w, h, 24, samples);
    // Fresh options bring the destination back to column 0.
    o = Options(200, 50, 1);
    o.heightTable = invert.data();
    ASSERT_EQ(PX_BumpMapBitmap(image3.get(), bump.get(), &o), 1);
    EXPECT_EQ(ReadSamples(*image3),
              Expected(samples, w, h, 3, 8, inverted, w, h, o, [](int x, int y) { return std::pair{x, y}; }));
    // The image as its own bump map is read before any row changes.
    const auto grey = NoiseSamples(w * h, 256, 13);
    Bitmap self = MakeBitmap(w, h, 0, grey);
    o.heightTable = nullptr;
    // A row's gradient needs the row above it. If that row were read after being shaded, the
    // result would differ from the reference, which takes both samples and heights from the
    // untouched grey values.
    ASSERT_EQ(PX_BumpMapBitmap(self.get(), self.get(), &o), 1);
    EXPECT_EQ(ReadSamples(*self), Expected(grey, w, h, 1, 8, grey, w, h, o, [](int x, int y) { return std::pair{x, y}; }));
}

TEST(BumpMap, ChecksAndNoOps) {
    Bitmap image = MakeBitmap(4, 3, 24, NoiseSamples(36, 256, 14));
    Bitmap bump = MakeBitmap(4, 3, 0, NoiseSamples(12, 256, 15));
    const auto before = ReadSamples(*image);
    BumpMapOptions o = Options(0, 15, 2);
    EXPECT_EQ(PX_BumpMapBitmap(nullptr, bump.get(), &o), RES_NULL_POINTER);
    EXPECT_EQ(PX_BumpMapBitmap(image.get(), nullptr, &o), RES_NULL_POINTER);
    EXPECT_EQ(PX_BumpMapBitmap(image.get(), bump.get(), nullptr), RES_NULL_POINTER);
    // With the other two pointers null as well, this result shows that the image's size is checked
    // before either of them.
    image->size = 100;
    EXPECT_EQ(PX_BumpMapBitmap(image.get(), nullptr, nullptr), RES_INVALID_STRUCT_SIZE);
    // Each broken field is put back so that the next call gets past this check and reaches its
    // own.
    image->size = PX_DESCRIPTOR_SIZE;
    bump->flags |= BITMAP_FLAG_SIGNED;
    // The null options show that the bump map's signed flag is checked first.
    EXPECT_EQ(PX_BumpMapBitmap(image.get(), bump.get(), nullptr), RES_SIGNED_DATA_NOT_SUPPORTED);
    bump->flags &= ~BITMAP_FLAG_SIGNED;
    o.size = 48;
    EXPECT_EQ(PX_BumpMapBitmap(image.get(), bump.get(), &o), RES_INVALID_STRUCT_SIZE);
    StatusRecorder recorder;
    // A member pointer lets one loop set a different option for each case and compare the result
    // it should give.
    struct Case { int32_t BumpMapOptions::*field; int32_t value; int32_t result; };
    // Only intensity and brightness beyond 1000 either way are refused. Depth 0 and azimuth -361
    // succeed without effect, and so do the offsets, which leave no overlap: destX 5 lies past the
    // four columns, and originY 4 past the three bump rows.
    for (const Case &k : {Case{&BumpMapOptions::intensity, 1001, RES_INVALID_PARAMETER},
                          Case{&BumpMapOptions::brightness, -1001, RES_INVALID_PARAMETER},
                          Case{&BumpMapOptions::depth, 0, 1}, Case{&BumpMapOptions::azimuth, -361, 1},
                          Case{&BumpMapOptions::destX, 5, 1}, Case{&BumpMapOptions::destY, -4, 1},
                          Case{&BumpMapOptions::originX, -5, 1}, Case{&BumpMapOptions::originY, 4, 1}}) {
        o = Options(0, 15, 2);
        o.*k.field = k.value;
        o.depth = k.field == &BumpMapOptions::depth ? 0 : 2;
        EXPECT_EQ(PX_BumpMapBitmap(image.get(), bump.get(), &o), k.result) << k.value;
    }
    // An elevation above 180 is likewise accepted and does nothing.
    o = Options(0, 181, 2);
    EXPECT_EQ(PX_BumpMapBitmap(image.get(), bump.get(), &o), 1);
    // One comparison covers all the calls above, since they shared this image. The recorder shows
    // that neither refusals nor no-ops report progress.
    EXPECT_EQ(ReadSamples(*image), before);
    EXPECT_TRUE(recorder.percents.empty());
}

TEST(BumpMap, ProgressEmptyBumpRegionAndMemory) {
    Bitmap bump = MakeBitmap(4, 3, 0, NoiseSamples(12, 256, 16));
    {
        Bitmap image = MakeBitmap(6, 5, 24, NoiseSamples(90, 256, 17));
        StatusRecorder recorder;
        BumpMapOptions o = Options(10, 20, 2);
        o.destY = 1;  // the overlap is rows 1 .. 3
        ASSERT_EQ(PX_BumpMapBitmap(image.get(), bump.get(), &o), 1);
        // Progress opens with two reports of 0 and ends at 100, even though only three of the five
        // rows are touched.
        EXPECT_EQ(recorder.percents.front(), 0);
        EXPECT_EQ(recorder.percents[1], 0);
        EXPECT_EQ(recorder.percents.back(), 100);
    }
    {
        // A stop on the first row's report ends the pass with the callback's answer.
        Bitmap image = MakeBitmap(6, 5, 24, NoiseSamples(90, 256, 17));
        // The 7 given to the recorder must come back as the call's result in place of 1.
        StatusRecorder recorder(3, 7);
        BumpMapOptions o = Options(10, 20, 2);
        o.tiled = 1;
        EXPECT_EQ(PX_BumpMapBitmap(image.get(), bump.get(), &o), 7);
    }
    // A bump map whose region holds no pixel: nothing to place or repeat.
    Bitmap empty = MakeBitmap(4, 3, 0, NoiseSamples(12, 256, 18));
    // An empty region is not the same as no region: without one the whole map would be used.
    SetPictureRegion(*empty, {"....", "....", "...."});
    // Both modes must succeed, leave the samples alone and not hand the empty region on to the
    // image.
    for (uint32_t tiled : {0u, 1u}) {
        Bitmap image = MakeBitmap(6, 5, 24, NoiseSamples(90, 256, 19));
        const auto before = ReadSamples(*image);
        BumpMapOptions o = Options(10, 20, 2);
        o.tiled = tiled;
        EXPECT_EQ(PX_BumpMapBitmap(image.get(), empty.get(), &o), 1) << tiled;
        EXPECT_EQ(ReadSamples(*image), before);
        EXPECT_EQ(BitmapHasRegion(image.get()), 0);
    }
    for (uint32_t tiled : {0u, 1u}) {
        // The sweep supplies the image, while the options are built inside the lambda so that a
        // call starts from the same values. The bump map is captured by reference and outlives the
        // sweep.
        SweepAllocationFailures(tiled ? "bump map tiled" : "bump map placed", [&bump, tiled](BitmapDescriptor *b) {
            BumpMapOptions o = Options(10, 20, 2);
            o.tiled = tiled;
            o.destX = 1;
            return PX_BumpMapBitmap(b, bump.get(), &o);
        });
    }
    // Passing one bitmap in both roles covers the allocations made when the heights come from the
    // image being changed.
    SweepAllocationFailures("bump map self", [](BitmapDescriptor *b) {
        BumpMapOptions o = Options(10, 20, 2);
        return PX_BumpMapBitmap(b, b, &o);
    });
}
