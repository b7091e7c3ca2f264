// One-bit resampling on packed rows: the nearest-pixel copies the skew search reads and
// the deskew turn give the pixels, palette, progress and answers of the resize and of the
// turn through 8-bit grey, on pages of either palette order, odd widths and orientations.
#include "document/document.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace pxtest;

namespace {

// Blobs and speckle: runs of ink of many lengths, so that rows end mid-word and runs
// cross the words' edges.
Bitmap NoisePage(int w, int h, bool whiteFirst, int orientation, uint32_t seed) {
    // One entry per pixel, row by row, holding the palette index that MakeBitmap is to store.
    std::vector<uint32_t> samples(static_cast<size_t>(w) * h);
    uint32_t state = seed * 2654435761u + 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Unsigned arithmetic wraps, so the same arguments give the same page on every call.
            // The turn tests rely on this to build identical inputs instead of copying one.
            state = state * 1664525u + 1013904223u;
            // Blocks 5 wide and 3 high are ink on every fourth diagonal, and about 40 pixels in
            // 256 are flipped as speckle. At x 0, y 0 the block sum is 0, so the pixel is ink
            // unless the state's top byte is below 40; at x 5 the sum is 1, so it is paper unless
            // flipped.
            const bool ink = ((x / 5 + y / 3) % 4 == 0) != ((state >> 24) < 40);
            // Ink is black in either palette order: index 1 when white comes first, index 0 when
            // black does.
            samples[static_cast<size_t>(y) * w + x] = ink == whiteFirst ? 1u : 0u;
        }
    const std::vector<PaletteEntry> palette =
        whiteFirst ? Palette({{255, 255, 255}, {0, 0, 0}}) : Palette({{0, 0, 0}, {255, 255, 255}});
    Bitmap page = MakeBitmap(w, h, 1, samples, BITMAP_ORDER_BGR, palette);
    page->orientation = orientation;
    return page;
}

// Takes whole rows including their padding, so comparing two results also compares the bits past
// the page's right edge.
std::vector<uint8_t> StoredBytes(const BitmapDescriptor &b) {
    return std::vector<uint8_t>(b.data, b.data + static_cast<size_t>(b.bytesPerLine) * b.height);
}

// Packs entries 0 and 1 as 0xRRGGBB, in stored order, so swapped entries count as a difference.
// The bitmap must have both.
std::vector<uint32_t> PaletteOf(const BitmapDescriptor &b) {
    std::vector<uint32_t> entries;
    for (int i = 0; i < 2; ++i)
        entries.push_back(uint32_t{b.palette[i].red} << 16 | uint32_t{b.palette[i].green} << 8 | b.palette[i].blue);
    return entries;
}

// What a turn left behind, copied out so that it outlives the page.
struct Turned {
    int32_t result;
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> palette;
    int32_t bitsPerPixel, bytesPerLine, orientation;
    std::vector<int32_t> percents;
};

// Takes ownership of the page, which is turned in place, and records its state whether the turn
// succeeds or not. With stopAt 0 the turn runs to its end; otherwise the report of that number,
// counted from 1, is answered with -5.
template <typename Turn>
Turned TurnWith(Bitmap page, Turn turn, int stopAt = 0) {
    // Must exist before the turn starts, or the first reports would be missed.
    StatusRecorder recorder(stopAt, -5);
    Turned t;
    t.result = turn(page.get());
    t.bytes = StoredBytes(*page);
    t.palette = PaletteOf(*page);
    t.bitsPerPixel = page->bitsPerPixel;
    t.bytesPerLine = page->bytesPerLine;
    t.orientation = page->orientation;
    t.percents = recorder.percents;
    return t;
}

}  // namespace

TEST(OneBitResampling, NearestCopiesPickWhatTheResizeDoes) {
    struct Size {
        int w, h, tw, th;
    };
    // Shrinking, enlarging, an unchanged size and one-pixel sides. Widths such as 37 and 67 end
    // inside a byte, while 130 to 65 is an exact halving.
    for (const Size s : {Size{37, 23, 11, 7}, Size{37, 23, 1024, 700}, Size{100, 50, 25, 12}, Size{67, 45, 67, 45},
                         Size{1, 9, 1024, 9216}, Size{130, 3, 65, 1}}) {
        for (const bool whiteFirst : {false, true}) {
            for (const int orientation : {1, 4}) {
                Bitmap page = NoisePage(s.w, s.h, whiteFirst, orientation, 5);
                Bitmap resized;
                // The resize works in place, so it gets a copy and the nearest copy still reads
                // the untouched page.
                ASSERT_EQ(CopyBitmap(resized.get(), page.get(), PX_DESCRIPTOR_SIZE), RES_SUCCESS);
                ASSERT_EQ(ResizeBitmapData(resized.get(), s.tw, s.th, 0), RES_SUCCESS);
                Bitmap picked;
                ASSERT_EQ(NearestOneBitCopy(page.get(), s.tw, s.th, picked.get()), RES_SUCCESS);
                const std::string what = std::to_string(s.w) + " x " + std::to_string(s.h) + " to " +
                                         std::to_string(s.tw) + " x " + std::to_string(s.th);
                EXPECT_EQ(ReadSamples(*picked), ReadSamples(*resized)) << what;
                EXPECT_EQ(PaletteOf(*picked), PaletteOf(*resized)) << what;
                EXPECT_EQ(picked->orientation, orientation) << what;
                EXPECT_EQ(picked->bytesPerLine, resized->bytesPerLine) << what;
            }
        }
    }
}

TEST(OneBitResampling, TurnOnPackedRowsGivesThePageOfTheGreyRoundTrip) {
    struct Size {
        int w, h;
    };
    // Beyond 45 degrees the turn goes through grey.
    const int32_t angles[] = {0, 1, -1, 22, 200, -1018, 2999, 4500, -4500, 36250, -71990, 4501, 12345};
    // 64 fills whole 32-bit words, 67 leaves three pixels in the last one, and the one-pixel sides
    // leave hardly anything to turn.
    for (const Size s : {Size{67, 45}, Size{130, 97}, Size{64, 64}, Size{1, 5}, Size{9, 1}, Size{333, 71}}) {
        for (const bool whiteFirst : {false, true}) {
            for (const int orientation : {1, 4}) {
                // Angles are in hundredths of a degree: 36250 is a full turn plus 2.5 degrees, and
                // -71990 is 0.1 degree short of two full turns backwards.
                for (const int32_t angle : angles) {
                    // The grey fill matches neither palette entry, so both turns must settle on
                    // the same one for the uncovered corners.
                    for (const ColorValue fill : {0x000000u, 0xFFFFFFu, 0x808080u}) {
                        const Turned plain = TurnWith(NoisePage(s.w, s.h, whiteFirst, orientation, 9),
                                                      [&](BitmapDescriptor *b) {
                                                          return TurnOneBitPageThroughGrey(b, angle, 0, fill, 34, 100);
                                                      });
                        const Turned fast =
                            TurnWith(NoisePage(s.w, s.h, whiteFirst, orientation, 9),
                                     [&](BitmapDescriptor *b) { return TurnOneBitPage(b, angle, 0, fill, 34, 100); });
                        const std::string what = std::to_string(s.w) + " x " + std::to_string(s.h) + " angle " +
                                                 std::to_string(angle) + " fill " + std::to_string(fill) +
                                                 (whiteFirst ? " white first" : " black first");
                        // Asserted first, so that two turns failing alike cannot pass as
                        // agreement.
                        ASSERT_EQ(plain.result, RES_SUCCESS) << what;
                        EXPECT_EQ(fast.result, plain.result) << what;
                        EXPECT_EQ(fast.bytes, plain.bytes) << what;
                        EXPECT_EQ(fast.palette, plain.palette) << what;
                        EXPECT_EQ(fast.bitsPerPixel, plain.bitsPerPixel) << what;
                        EXPECT_EQ(fast.bytesPerLine, plain.bytesPerLine) << what;
                        EXPECT_EQ(fast.orientation, plain.orientation) << what;
                        EXPECT_EQ(fast.percents, plain.percents) << what;
                    }
                }
            }
        }
    }
}

TEST(OneBitResampling, AStoppedTurnLeavesThePage) {
    for (const int stopAt : {1, 2}) {
        // Angle 0 is held to the same rule: it too must report at least twice and obey the answer.
        for (const int32_t angle : {0, 300}) {
            Bitmap page = NoisePage(90, 70, false, 1, 3);
            // Comes from a page built with the same arguments as those turned below, so it stands
            // for their bytes before the turn.
            const std::vector<uint8_t> before = StoredBytes(*page);
            const Turned plain = TurnWith(NoisePage(90, 70, false, 1, 3), [&](BitmapDescriptor *b) {
                return TurnOneBitPageThroughGrey(b, angle, 0, 0, 34, 100);
            }, stopAt);
            const Turned fast = TurnWith(NoisePage(90, 70, false, 1, 3), [&](BitmapDescriptor *b) {
                return TurnOneBitPage(b, angle, 0, 0, 34, 100);
            }, stopAt);
            EXPECT_EQ(plain.result, -5);
            EXPECT_EQ(fast.result, -5);
            EXPECT_EQ(fast.bytes, before);
            EXPECT_EQ(fast.percents, plain.percents);
        }
    }
}
