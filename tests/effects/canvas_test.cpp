/*
 * Checks PX_CanvasBitmap, which blends a texture into an image either as repeated tiles or
 * stretched over the whole image. Weight 0 replaces the image with the texture, so the placement
 * tests use it to read texture positions straight from the output, with TileUnder as the model for
 * tiles. The blend formula is tested apart from placement, on a texture the same size as the
 * image. The remaining tests cover mixed pixel layouts, refused arguments, regions, progress and
 * allocation failures.
 */
#include "support/allocation_sweep.h"
#include "support/filter_reference.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

using namespace pxtest;

namespace {

// Busy samples of 0 .. top.
std::vector<uint32_t> Busy(size_t count, uint32_t top, uint32_t seed) { return NoiseSamples(count, top + 1, seed); }

// Remainder that stays in 0 .. n - 1 for negative values too: Wrap(-1, 4) is 3. It needs a
// positive n.
int64_t Wrap(int64_t v, int64_t n) { return ((v % n) + n) % n; }

// Texture pixel under image pixel (x, y) of a tiled canvas over a whole w x h image.
std::pair<int, int> TileUnder(int x, int y, int h, int tw, int th, int offsetX, int offsetY, int shift) {
    // Offsets at or below 0 get the texture size added once, so 0 means a full tile and -3 with
    // width 4 means 1. Accepted offsets therefore end up in 1 .. size.
    const int ox = offsetX <= 0 ? offsetX + tw : offsetX, oy = offsetY <= 0 ? offsetY + th : offsetY;
    // The index counts rows from the top of the first, possibly cut, tile, and k is the tile row
    // it falls in. It cannot be negative, because oy is at most th. With th = 3 and offset 0,
    // image row 4 gives index 4: tile row 1, texture row 1.
    const int64_t index = th - oy + y, k = index / th, m = h / th;
    // The shift is counted back from tile row m, so upper rows move furthest right. For width 4,
    // height 10, th = 3 and shift 1, tile row 0 starts at 4 + 3 = 7, wrapped to 3, and tile row 1
    // at 4 + 2 = 6, wrapped to 2.
    int64_t xo = Wrap(ox + (m - k) * shift, tw);
    if (xo == 0) xo = tw;
    return {int(Wrap(x - xo, tw)), int(index % th)};
}

}  // namespace

TEST(Canvas, TilesOffsetsAndShifts) {
    // Weight 0 with any relief: the image becomes the texture.
    const int tw = 4, th = 3, w = 13, h = 10;
    const auto texture = Busy(tw * th * 3, 255, 1);
    Bitmap canvas = MakeBitmap(tw, th, 24, texture);
    // The offsets include 0, the full tile size and negative values; shifts -5 and 7 are larger
    // than the tile width of 4 and have to wrap.
    for (const auto &[offsetX, offsetY, shift] :
         {std::tuple{0, 0, 0}, std::tuple{4, 3, 0}, std::tuple{1, 2, 0}, std::tuple{-3, -2, 0}, std::tuple{2, 1, 1},
          std::tuple{0, 0, -5}, std::tuple{3, 3, 7}}) {
        Bitmap bitmap = MakeBitmap(w, h, 24, Busy(w * h * 3, 255, 2));
        // Weight 0 removes the image's share and also cancels the relief term, which is multiplied
        // by the weight, so even relief 200 must leave the texture exact.
        ASSERT_EQ(PX_CanvasBitmap(bitmap.get(), canvas.get(), 0, 200, offsetX, offsetY, shift, CANVAS_FLAG_TILE), 1);
        const auto out = ReadSamples(*bitmap);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const auto [tx, ty] = TileUnder(x, y, h, tw, th, offsetX, offsetY, shift);
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(out[(y * w + x) * 3 + c], texture[(ty * tw + tx) * 3 + c])
                        << offsetX << " " << offsetY << " " << shift << " at " << x << "," << y;
            }
    }
    // Offset 0 and tw agree: a plain grid from the texture's corner.
    Bitmap zero = MakeBitmap(w, h, 24, {});
    ASSERT_EQ(PX_CanvasBitmap(zero.get(), canvas.get(), 0, 0, 0, 0, 0, CANVAS_FLAG_TILE), 1);
    const auto grid = ReadSamples(*zero);
    // Uses plain remainders and not TileUnder, so a mistake shared by the model and the code would
    // still show.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) EXPECT_EQ(grid[(y * w + x) * 3], texture[((y % th) * tw + x % tw) * 3]);
    // With a shift, each row of tiles lies that many columns left of the row above.
    Bitmap shifted = MakeBitmap(w, h, 24, {});
    ASSERT_EQ(PX_CanvasBitmap(shifted.get(), canvas.get(), 0, 0, 0, 0, 1, CANVAS_FLAG_TILE), 1);
    const auto s = ReadSamples(*shifted);
    // Rows 0 and th both show texture row 0, one tile row apart, so they can be compared directly.
    // Counting starts at 1 because the lower row is read one column to the left.
    for (int x = 1; x < w; ++x) EXPECT_EQ(s[(th * w + x - 1) * 3], s[(0 * w + x) * 3]) << x;
}

TEST(Canvas, StretchedTextureAndTheBlend) {
    // Stretched by nearest pixel over the image, rotated by the offsets within it.
    const std::vector<uint32_t> texture = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    Bitmap canvas = MakeBitmap(2, 2, 24, texture);
    Bitmap bitmap = MakeBitmap(6, 4, 24, {});
    ASSERT_EQ(PX_CanvasBitmap(bitmap.get(), canvas.get(), 0, 100, 0, 0, 0, 0), 1);
    const auto out = ReadSamples(*bitmap);
    Bitmap stretched = MakeBitmap(2, 2, 24, texture);
    // Resizing a second copy of the texture gives the reference for the stretched result.
    ASSERT_EQ(ResizeBitmapData(stretched.get(), 6, 4, 0), 1);
    EXPECT_EQ(out, ReadSamples(*stretched));
    Bitmap rotated = MakeBitmap(6, 4, 24, {});
    // Offset 3 is larger than the texture's own height of 2 but is accepted, since without tiling
    // the offsets apply to the stretched 6 x 4 texture.
    ASSERT_EQ(PX_CanvasBitmap(rotated.get(), canvas.get(), 0, 100, 1, 3, 0, 0), 1);
    const auto rot = ReadSamples(*rotated);
    // Offsets (1, 3) move the texture right and down with wrap-around. Adding 5 of 6 columns and 1
    // of 4 rows is the same as going back 1 and 3.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(rot[(y * 6 + x) * 3], out[(((y + 1) % 4) * 6 + (x + 5) % 6) * 3]);

    // The blend: s' = ((s - t) x strength >> 8) + t + (t - 128) x weight x relief / 10000.
    const std::vector<uint32_t> image = {0, 128, 255, 77, 200, 3};
    // Two grey pixels, one on each side of the middle value 128, so relief darkens the first and
    // brightens the second.
    const std::vector<uint32_t> flat = {64, 64, 64, 240, 240, 240};
    Bitmap two = MakeBitmap(2, 1, 24, flat);
    for (const auto &[weight, relief] : {std::pair{100u, 0u}, std::pair{40u, 150u}, std::pair{100u, 200u}}) {
        Bitmap b = MakeBitmap(2, 1, 24, image);
        ASSERT_EQ(PX_CanvasBitmap(b.get(), two.get(), weight, relief, 0, 0, 0, CANVAS_FLAG_TILE), 1);
        const auto o = ReadSamples(*b);
        for (int i = 0; i < 6; ++i) {
            // Weight 100 gives strength 255, not 256, so the image is not kept quite exactly: 255
            // over texture 64 at relief 0 becomes (191 * 255 >> 8) + 64 = 254.
            const int t = int(flat[i]), v = int(image[i]), strength = int(weight * 255 / 100);
            // This term may leave 0 .. 255 and is limited only after the sum. At weight 40 and
            // relief 150, texture 240 gives 240 + 67 = 307; image sample 77 adds -163 * 102 >> 8 =
            // -65, for a result of 242. Limiting the 307 early would give 190.
            const int table = t + (t - 128) * int(weight * relief) / 10000;
            const int expected = std::clamp(((v - t) * strength >> 8) + table, 0, 255);
            EXPECT_EQ(o[i], uint32_t(expected)) << weight << " " << relief << " " << i;
        }
    }
}

TEST(Canvas, TextureLayoutsMeetTheImage) {
    // A grey canvas on colour; a 48-bit canvas on 24-bit (its high bytes); a 24-bit canvas
    // on 48-bit (bytes x 256); a 16-bit grey canvas on 16-bit grey.
    const std::vector<uint32_t> greyTexture = {5, 250, 128, 64};
    // One grey sample has to reach all three colour channels of the image.
    Bitmap grey = MakeBitmap(2, 2, 8, greyTexture, BITMAP_ORDER_BGR, GreyPalette(256));
    Bitmap colour = MakeBitmap(4, 4, 24, {});
    ASSERT_EQ(PX_CanvasBitmap(colour.get(), grey.get(), 0, 0, 0, 0, 0, CANVAS_FLAG_TILE), 1);
    auto out = ReadSamples(*colour);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 3; ++c) EXPECT_EQ(out[(y * 4 + x) * 3 + c], greyTexture[(y % 2) * 2 + x % 2]);

    const std::vector<uint32_t> deepTexture = {0x1234, 0xABCD, 0xFF00};
    Bitmap deep = MakeBitmap(1, 1, 48, deepTexture);
    Bitmap eight = MakeBitmap(2, 2, 24, {});
    // A 1 x 1 texture puts the same colour under each pixel, so looking at the first pixel is
    // enough to check the conversion.
    ASSERT_EQ(PX_CanvasBitmap(eight.get(), deep.get(), 0, 0, 0, 0, 0, CANVAS_FLAG_TILE), 1);
    out = ReadSamples(*eight);
    EXPECT_EQ(std::vector<uint32_t>(out.begin(), out.begin() + 3), (std::vector<uint32_t>{0x12, 0xAB, 0xFF}));

    Bitmap wide = MakeBitmap(2, 2, 48, {});
    Bitmap small = MakeBitmap(1, 1, 24, {0x12, 0xAB, 0xFF});
    ASSERT_EQ(PX_CanvasBitmap(wide.get(), small.get(), 0, 0, 0, 0, 0, CANVAS_FLAG_TILE), 1);
    out = ReadSamples(*wide);
    // Bytes move to the high half with zeros below, so 0xFF becomes 0xFF00 and not 0xFFFF.
    EXPECT_EQ(std::vector<uint32_t>(out.begin(), out.begin() + 3), (std::vector<uint32_t>{0x1200, 0xAB00, 0xFF00}));

    Bitmap g16 = MakeBitmap(3, 1, 16, {100, 200, 300}, BITMAP_ORDER_GRAY);
    Bitmap t16 = MakeBitmap(1, 1, 16, {40000}, BITMAP_ORDER_GRAY);
    // Values above 255 must pass through whole when both sides have 16 bits.
    ASSERT_EQ(PX_CanvasBitmap(g16.get(), t16.get(), 0, 0, 0, 0, 0, CANVAS_FLAG_TILE), 1);
    EXPECT_EQ(ReadSamples(*g16), (std::vector<uint32_t>{40000, 40000, 40000}));
}

TEST(Canvas, ChecksOffsetsRegionsAndProgress) {
    Bitmap canvas = MakeBitmap(4, 3, 24, Busy(36, 255, 3));
    Bitmap bitmap = MakeBitmap(8, 5, 24, Busy(120, 255, 4));
    // Both bitmaps are null, yet the result names a bad parameter: flags, and below them weight
    // and relief, are checked before the pointers.
    for (uint32_t flags : {1u, 3u, 5u, 0x20u})
        EXPECT_EQ(PX_CanvasBitmap(nullptr, nullptr, 0, 0, 0, 0, 0, flags), RES_INVALID_PARAMETER) << flags;
    EXPECT_EQ(PX_CanvasBitmap(nullptr, nullptr, 101, 0, 0, 0, 0, 0), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_CanvasBitmap(nullptr, nullptr, 0, 201, 0, 0, 0, 0), RES_INVALID_PARAMETER);
    // The two null cases differ: a missing image is a general failure, a missing texture a null
    // pointer error.
    EXPECT_EQ(PX_CanvasBitmap(nullptr, canvas.get(), 0, 0, 0, 0, 0, 0), RES_FAILURE);
    EXPECT_EQ(PX_CanvasBitmap(bitmap.get(), nullptr, 0, 0, 0, 0, 0, 0), RES_NULL_POINTER);
    const auto before = ReadSamples(*bitmap);
    // tw + 1 is refused; so are offsets at or below minus the texture size, which one
    // addition of the size would leave at 0 or below.
    for (const auto &[x, y] : {std::pair{5, 0}, std::pair{0, 4}, std::pair{-4, 0}, std::pair{0, -3}, std::pair{-99, 1}})
        EXPECT_EQ(PX_CanvasBitmap(bitmap.get(), canvas.get(), 50, 50, x, y, 0, CANVAS_FLAG_TILE), RES_INVALID_PARAMETER)
            << x << "," << y;
    // A refusal must come before any pixel is written.
    EXPECT_EQ(ReadSamples(*bitmap), before);
    // These are the lowest offsets a 4 x 3 texture accepts; adding the size once brings both to 1.
    EXPECT_EQ(PX_CanvasBitmap(bitmap.get(), canvas.get(), 50, 50, -3, -2, 0, CANVAS_FLAG_TILE), 1);

    // A region: only its pixels change; progress counts the bitmap's rows, one step per
    // row of the region's bounds.
    const Picture picture = {"........", ".###....", ".####...", "........", "........"};
    const auto samples = Busy(120, 255, 5);
    Bitmap region = MakeBitmap(8, 5, 24, samples);
    SetPictureRegion(*region, picture);
    StatusRecorder recorder;
    ASSERT_EQ(PX_CanvasBitmap(region.get(), canvas.get(), 0, 0, 0, 0, 0, 2), 1);
    // The region's bounds are two rows of a five-row bitmap, each worth 20 percent, so after the
    // opening 0 the reports stop at 40 and do not reach 100.
    EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 20, 40}));
    const auto out = ReadSamples(*region);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 8; ++x) {
            // Outside the region the original samples must survive, including those inside its
            // bounds, such as column 4 of row 1.
            if (picture[y][x] != '#') {
                EXPECT_EQ(out[(y * 8 + x) * 3], samples[(y * 8 + x) * 3]) << x << "," << y;
            }
        }
}

TEST(TextureAllocation, CanvasFreesWhatItTookOnEveryFailure) {
    Bitmap texture = MakeBitmap(3, 2, 24, Busy(18, 255, 6));
    // The weight, relief, negative offset and shift are all non-trivial here, so the sweep runs
    // through a full tiled blend. The texture is shared by reference and outlives both sweeps.
    SweepAllocationFailures("canvas tiled", [&texture](BitmapDescriptor *b) {
        return PX_CanvasBitmap(b, texture.get(), 60, 120, 1, -1, 2, CANVAS_FLAG_TILE);
    });
    // The stretched variant is swept separately because it needs a resized texture, which the
    // tiled call does not.
    SweepAllocationFailures("canvas stretched", [&texture](BitmapDescriptor *b) {
        return PX_CanvasBitmap(b, texture.get(), 60, 120, 2, 1, 0, 4);
    });
}
