// Row translation between blue-green-red and the display colour spaces.
#include "pxproc.h"
#include "pxproc/display.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Pairs a space with the blue-green-red space it is translated from and back to. Both must have
// the same sample size, as the function refuses a mix of 8 and 16 bits.
struct SpaceCase {
    int32_t bgr;    // blue-green-red of the same sample size
    int32_t space;
    // Samples per pixel in space, used to size the target: 700 pixels of 16-bit CMYK need 700 * 4
    // * 2 = 5600 bytes.
    int components;
};

const SpaceCase kSpaces[] = {
    {DISPLAY_SPACE_BGR, DISPLAY_SPACE_BGR, 3},           {DISPLAY_SPACE_BGR, DISPLAY_SPACE_CMYK, 4},
    {DISPLAY_SPACE_BGR, DISPLAY_SPACE_RGB, 3},           {DISPLAY_SPACE_BGR, DISPLAY_SPACE_CMY, 3},
    {DISPLAY_SPACE_BGR, DISPLAY_SPACE_GREEN_DIFF, 3},    {DISPLAY_SPACE_BGR16, DISPLAY_SPACE_BGR16, 3},
    {DISPLAY_SPACE_BGR16, DISPLAY_SPACE_CMYK16, 4},      {DISPLAY_SPACE_BGR16, DISPLAY_SPACE_RGB16, 3},
    {DISPLAY_SPACE_BGR16, DISPLAY_SPACE_CMY16, 3},       {DISPLAY_SPACE_BGR16, DISPLAY_SPACE_GREEN_DIFF16, 3},
};

// Relies on the numeric order of the constants: the 16-bit spaces must lie at or above
// DISPLAY_SPACE_BGR16 and the 8-bit ones below it. A new space that breaks this order gets buffers
// of the wrong size.
bool Deep(int32_t space) { return space >= DISPLAY_SPACE_BGR16; }

// A row of n pixels running through extremes and mixed colours, as bytes of the space's
// sample size.
std::vector<uint8_t> Row(int n, bool deep) {
    std::vector<uint8_t> row(static_cast<size_t>(n) * 3 * (deep ? 2 : 1));
    const uint32_t max = deep ? 65535 : 255;
    for (int i = 0; i < n * 3; ++i) {
        // The unsigned product wraps, which scatters neighbouring values but repeats them on each
        // run. For i = 1 and 8 bits, 2654435761 >> 7 is 20737779, and modulo 256 that leaves 243.
        uint32_t v = (static_cast<uint32_t>(i) * 2654435761u >> 7) % (max + 1);
        if (i % 7 == 0) v = 0;
        // Comes after the test for 7, so an index divisible by both, such as 0 or 77, ends at max
        // and not at 0.
        if (i % 11 == 0) v = max;
        if (deep) {
            const uint16_t w = static_cast<uint16_t>(v);
            // Copies the two bytes in the machine's own order, without treating the byte vector as
            // an array of uint16_t.
            std::memcpy(&row[static_cast<size_t>(i) * 2], &w, 2);
        } else {
            row[static_cast<size_t>(i)] = static_cast<uint8_t>(v);
        }
    }
    return row;
}

// Every space gives the row back unchanged, over more pixels than one work chunk; a
// translation in place (also into wider pixels) matches one between separate rows.
TEST(TranslateRowColorSpace, EverySpaceTranslatesBackWithoutLoss) {
    const int n = 700;
    for (const SpaceCase &c : kSpaces) {
        SCOPED_TRACE(c.space);
        const int sample = Deep(c.space) ? 2 : 1;
        const std::vector<uint8_t> source = Row(n, Deep(c.space));
        // The 0xEE fill makes bytes that the translation fails to write stand out, where zeros
        // could pass for real samples.
        std::vector<uint8_t> translated(static_cast<size_t>(n) * c.components * sample, 0xEE);
        ASSERT_EQ(TranslateRowColorSpace(source.data(), translated.data(), n, c.bgr, c.space), RES_SUCCESS);
        std::vector<uint8_t> back(source.size(), 0xEE);
        ASSERT_EQ(TranslateRowColorSpace(translated.data(), back.data(), n, c.space, c.bgr), RES_SUCCESS);
        EXPECT_EQ(back, source);

        // The buffer must hold the larger of the two forms. 8-bit CMYK takes 2800 bytes against
        // 2100 for the source.
        std::vector<uint8_t> inPlace(translated.size() > source.size() ? translated.size() : source.size());
        std::memcpy(inPlace.data(), source.data(), source.size());
        // Widening in place is the hard case: written front to back, the four CMYK bytes of pixel
        // 0 would overwrite byte 3, the blue of pixel 1, before it was read.
        ASSERT_EQ(TranslateRowColorSpace(inPlace.data(), inPlace.data(), n, c.bgr, c.space), RES_SUCCESS);
        EXPECT_TRUE(std::equal(translated.begin(), translated.end(), inPlace.begin()));
        ASSERT_EQ(TranslateRowColorSpace(inPlace.data(), inPlace.data(), n, c.space, c.bgr), RES_SUCCESS);
        // Compares just the source's length, because after CMYK the buffer keeps 700 further bytes
        // per sample byte that belong to no pixel.
        EXPECT_TRUE(std::equal(source.begin(), source.end(), inPlace.begin()));
    }
}

// Component k of the translated pixel lies at position k.
TEST(TranslateRowColorSpace, ComponentsOfKnownColours) {
    struct Case {
        int32_t space;
        std::vector<uint8_t> bgr;
        std::vector<uint8_t> expected;
    };
    // CMYK takes the common part out as black: {100, 150, 200} inverts to C 55, M 105, Y 155, and
    // removing the smallest, 55, leaves 0, 50, 100 and K 55. Green differences hold green, then
    // blue and red minus green plus 128, modulo 256: for red, 255 + 128 = 383 becomes 127.
    const Case cases[] = {
        {DISPLAY_SPACE_RGB, {10, 20, 30}, {30, 20, 10}},
        {DISPLAY_SPACE_CMY, {10, 20, 30}, {225, 235, 245}},
        {DISPLAY_SPACE_CMYK, {0, 0, 255}, {0, 255, 255, 0}},      // red
        {DISPLAY_SPACE_CMYK, {0, 0, 0}, {0, 0, 0, 255}},          // black
        {DISPLAY_SPACE_CMYK, {255, 255, 255}, {0, 0, 0, 0}},      // white
        {DISPLAY_SPACE_CMYK, {100, 150, 200}, {0, 50, 100, 55}},
        {DISPLAY_SPACE_GREEN_DIFF, {0, 0, 255}, {0, 128, 127}},   // red: the difference wraps
        {DISPLAY_SPACE_GREEN_DIFF, {90, 90, 90}, {90, 128, 128}}, // grey: no difference
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.space);
        std::vector<uint8_t> out(c.expected.size(), 0xEE);
        ASSERT_EQ(TranslateRowColorSpace(c.bgr.data(), out.data(), 1, DISPLAY_SPACE_BGR, c.space), RES_SUCCESS);
        EXPECT_EQ(out, c.expected);
    }
    // 16 bits: red in CMYK and in green differences.
    const uint16_t red[3] = {0, 0, 65535};
    uint16_t cmyk[4] = {}, diff[3] = {};
    ASSERT_EQ(TranslateRowColorSpace(red, cmyk, 1, DISPLAY_SPACE_BGR16, DISPLAY_SPACE_CMYK16), RES_SUCCESS);
    EXPECT_EQ(std::vector<uint16_t>(cmyk, cmyk + 4), (std::vector<uint16_t>{0, 65535, 65535, 0}));
    ASSERT_EQ(TranslateRowColorSpace(red, diff, 1, DISPLAY_SPACE_BGR16, DISPLAY_SPACE_GREEN_DIFF16), RES_SUCCESS);
    // The same wrap at 16 bits uses an offset of 32768: 65535 + 32768 - 65536 = 32767.
    EXPECT_EQ(std::vector<uint16_t>(diff, diff + 3), (std::vector<uint16_t>{0, 32768, 32767}));
}

TEST(TranslateRowColorSpace, RefusesBadArgumentsBeforeWriting) {
    uint8_t source[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    uint8_t target[12];
    struct Case {
        const void *source;
        void *target;
        int32_t count, from, to;
    };
    const Case cases[] = {
        {nullptr, target, 1, DISPLAY_SPACE_BGR, DISPLAY_SPACE_RGB},
        {source, nullptr, 1, DISPLAY_SPACE_BGR, DISPLAY_SPACE_RGB},
        {source, target, -1, DISPLAY_SPACE_BGR, DISPLAY_SPACE_RGB},
        {source, target, 1, DISPLAY_SPACE_BGR, 1},
        {source, target, 1, 5, DISPLAY_SPACE_BGR},
        {source, target, 1, DISPLAY_SPACE_BGR, 0x20},
        {source, target, 1, DISPLAY_SPACE_BGR, DISPLAY_SPACE_CMYK16},  // sample sizes differ
        {source, target, 1, DISPLAY_SPACE_RGB16, DISPLAY_SPACE_CMY},
    };
    for (const Case &c : cases) {
        // Refilled for each case, so that a write made by one refused call is not blamed on the
        // next.
        std::memset(target, 0xEE, sizeof target);
        EXPECT_EQ(TranslateRowColorSpace(c.source, c.target, c.count, c.from, c.to), RES_INVALID_PARAMETER);
        for (uint8_t b : target) EXPECT_EQ(b, 0xEE);
    }
    // A count of zero is valid, unlike -1, and must leave the target as the last case's fill left
    // it.
    EXPECT_EQ(TranslateRowColorSpace(source, target, 0, DISPLAY_SPACE_BGR, DISPLAY_SPACE_CMYK), RES_SUCCESS);
    for (uint8_t b : target) EXPECT_EQ(b, 0xEE);
}

}  // namespace
