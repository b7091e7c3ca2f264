// Duotone and multitone against ramps and products computed here for every grey
// level: 8-bit grey palettes, 8-bit grey rows and 16-bit grey (whose high bytes are
// toned and low bytes kept).
#include "support/fixtures.h"
#include "pxproc/color.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace pxtest;

namespace {

using Rgb = std::array<uint32_t, 3>;
using Table = std::vector<Rgb>;

// 256-entry ramp from (red, green, blue) to white.
Table Ramp(const Rgb &colour) {
    // The ramp is computed in thousandths with an integer step, and 500 is added to round. For a
    // start of 100 the span is 255000 - 392 x 255 = 155040 and the step 608, so entry 0 is 100,
    // entry 128 is 178 and entry 255 is 255. A start of 255 gives a step of 0, a flat ramp.
    Table t(256);
    for (int c = 0; c < 3; ++c) {
        const uint32_t start = colour[c] * 1000, span = 255000 - (start / 255) * 255, step = span / 255;
        for (uint32_t k = 0; k < 256; ++k) t[k][c] = (start + 500 + k * step) / 1000;
    }
    return t;
}

// The table the pixels of grey level g receive: tones multiplied together, then by g
// in mode 0.
Table Expected(const std::vector<Rgb> &tones, int32_t mode) {
    // White is the neutral start: (r x 255 + 128) / 255 is r again, so the first tone enters
    // unchanged.
    Table t(256, Rgb{255, 255, 255});
    for (const Rgb &tone : tones) {
        const Table r = Ramp(tone);
        for (int g = 0; g < 256; ++g)
            for (int c = 0; c < 3; ++c) t[g][c] = (r[g][c] * t[g][c] + 128) / 255;
    }
    // Here level 0 becomes black and level 255 keeps the product. For a tone of 100, level 128
    // gives (178 x 128 + 128) / 255 = 89.
    if (mode == 0)
        for (uint32_t g = 0; g < 256; ++g)
            for (int c = 0; c < 3; ++c) t[g][c] = (t[g][c] * g + 128) / 255;
    return t;
}

int32_t Tone(BitmapDescriptor *b, const std::vector<Rgb> &tones, int32_t mode) {
    std::vector<uint32_t> colours;
    for (const Rgb &t : tones) colours.push_back(MAKE_COLOR_VALUE(t[0], t[1], t[2]));
    // One tone goes through the duotone call. For more, the count passed is one less than the
    // number of colours in the array, so tones must not be empty.
    if (tones.size() == 1) return PX_GrayScaleToDuotone(b, nullptr, colours[0], mode);
    return PX_GrayScaleToMultitone(b, static_cast<uint32_t>(tones.size() - 1), 0, colours.data(), nullptr, mode);
}

struct Case {
    std::vector<Rgb> tones;
    int32_t mode;
};

const Case kCases[] = {
    {{{100, 0, 200}}, 1},
    {{{100, 0, 200}}, 0},
    {{{255, 0, 0}, {0, 90, 255}}, 1},
    {{{255, 0, 0}, {0, 90, 255}}, 0},
    {{{30, 60, 90}, {200, 150, 100}, {7, 250, 128}}, 0},
};

}  // namespace

TEST(ToneRamps, EightBitGreyPaletteAndRows) {
    std::vector<uint32_t> levels(256), rows;
    for (uint32_t g = 0; g < 256; ++g) {
        levels[g] = g;
        rows.insert(rows.end(), {g, g, g});
    }
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << c.tones.size() << " tones, mode " << c.mode);
        const Table want = Expected(c.tones, c.mode);

        // With 16 x 16 pixels every level occurs once as an index, and the tones are expected in
        // the palette.
        Bitmap palette = MakeBitmap(16, 16, 8, levels, BITMAP_ORDER_BGR, GreyPalette(256));
        ASSERT_EQ(Tone(palette.get(), c.tones, c.mode), 1);
        Bitmap row = MakeBitmap(256, 1, 24, rows);
        ASSERT_EQ(Tone(row.get(), c.tones, c.mode), 1);
        const auto got = ReadSamples(*row);
        for (int g = 0; g < 256; ++g) {
            const PaletteEntry &e = palette->palette[g];
            EXPECT_EQ((Rgb{e.red, e.green, e.blue}), want[g]) << "palette entry " << g;
            // Samples are read back as blue, green, red, so red is at 3 x g + 2.
            EXPECT_EQ((Rgb{got[3 * g + 2], got[3 * g + 1], got[3 * g]}), want[g]) << "row level " << g;
        }
        // The indices must not move, or the toned palette would be applied to the wrong levels.
        EXPECT_EQ(ReadSamples(*palette), levels);
    }
}

TEST(ToneRamps, SixteenBitGreyTonesTheHighByte) {
    std::vector<uint32_t> words(256);
    // The high byte is the level; the low byte varies with it, as in 256 + 48 = 304 for level 1.
    // Since 37 is odd, each low byte occurs exactly once.
    for (uint32_t g = 0; g < 256; ++g) words[g] = g * 256 + (g * 37 + 11) % 256;
    for (const Case &c : kCases) {
        SCOPED_TRACE(testing::Message() << c.tones.size() << " tones, mode " << c.mode);
        const Table want = Expected(c.tones, c.mode);
        Bitmap b = MakeBitmap(16, 16, 16, words, BITMAP_ORDER_GRAY);
        ASSERT_EQ(Tone(b.get(), c.tones, c.mode), 1);
        // The call turns the grey bitmap into a colour one in place. This has to stop the test on
        // failure, because the loop reads three samples per pixel.
        ASSERT_EQ(b->bitsPerPixel, 48);
        const auto got = ReadSamples(*b);
        for (uint32_t g = 0; g < 256; ++g) {
            // All three channels take the low byte of the grey word. With the first case, red of
            // level 1 is 101 x 256 + 48 = 25904.
            const uint32_t low = words[g] % 256;
            EXPECT_EQ((Rgb{got[3 * g + 2], got[3 * g + 1], got[3 * g]}),
                      (Rgb{want[g][0] * 256 + low, want[g][1] * 256 + low, want[g][2] * 256 + low}))
                << "level " << g;
        }
    }
}
