// Shared small helpers, the entry checks and the load-time entry.
#include "frame/frame.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

// Declared here so that the test can call the load-time entry directly. Linkage and calling
// convention have to agree with the definition, or the test won't link.
PX_EXTERN_C BOOL PXAPI DllMain(HINSTANCE, uint32_t, void *);

namespace {

// Slot c of the ring lands at destination[n / 2], and the others follow in ring order, wrapping at
// n: destination[i] is ring[(c - n / 2 + i) mod n]. For n = 5, c = 0 the first index is -2 mod 5 =
// 3. With an even n the extra row lies ahead of the centre.
TEST(UnrollRowRingCentered, CentresTheWindowOnSlotC)
{
    struct Case {
        int32_t n;
        int32_t c;
        std::vector<int> expected; // ring slots in destination order
    };
    const Case cases[] = {
        {5, 0, {3, 4, 0, 1, 2}},
        {4, 3, {1, 2, 3, 0}},
        {5, 4, {2, 3, 4, 0, 1}},
        {1, 0, {0}},
    };
    // The ints are never read; their addresses just give each ring slot an identity to compare.
    std::array<int, 8> rows{};
    void *ring[8];
    for (int i = 0; i < 8; ++i)
        ring[i] = &rows[i];
    for (const Case &c : cases) {
        void *destination[8] = {};
        UnrollRowRingCentered(ring, destination, c.n, c.c);
        for (int32_t i = 0; i < c.n; ++i)
            EXPECT_EQ(destination[i], ring[c.expected[i]]) << "n " << c.n << " c " << c.c << " i " << i;
        // The slot after the window must still be null, which catches a loop that runs one too
        // far.
        EXPECT_EQ(destination[c.n], nullptr);
    }
    void *untouched[1] = {nullptr};
    UnrollRowRingCentered(ring, untouched, 0, 0);
    EXPECT_EQ(untouched[0], nullptr);
}

// Colour samples are stored blue, green, red. A 16-bit sample made from an 8-bit value repeats the
// byte, so 19 becomes 19, 19.
TEST(SetWorkPixelColor, WritesEachWorkingLayout)
{
    // The low 16 bits are 0x1234, and a 16-bit grey pixel takes them whole, low byte first: 52,
    // 18. The other layouts read the same bits as red 52, green 18, blue 0, so 8-bit grey is (104
    // + 90 + 4) / 8 = 24.
    const ColorValue flagged = COLOR_VALUE_GRAY16 | (18u << 8) | 52u; // red 52, green 18
    struct Case {
        ColorValue colour;
        uint32_t bits;
        uint32_t channels;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {0x00FFFFFF, 8, 1, {255}},
        {0x00FFFFFF, 16, 1, {0xFF, 0xFF}},
        {MAKE_COLOR_VALUE(10, 20, 30), 8, 3, {30, 20, 10}},
        // (2 x 10 + 5 x 20 + 30 + 4) / 8 = 19
        {MAKE_COLOR_VALUE(10, 20, 30), 8, 1, {19}},
        {MAKE_COLOR_VALUE(10, 20, 30), 16, 1, {19, 19}},
        {flagged, 16, 1, {52, 18}},
        {flagged, 16, 3, {0, 0, 18, 18, 52, 52}},
        {flagged, 8, 1, {(2 * 52 + 5 * 18 + 4) / 8}},
    };
    for (const Case &c : cases) {
        // The 0xEE filling marks untouched bytes, so a write past the pixel's own size is caught
        // as well as a wrong value.
        std::array<uint8_t, 8> pixel;
        pixel.fill(0xEE);
        SetWorkPixelColor(pixel.data(), c.colour, c.bits, c.channels);
        for (size_t i = 0; i < pixel.size(); ++i) {
            const uint8_t expected = i < c.bytes.size() ? c.bytes[i] : 0xEE;
            EXPECT_EQ(pixel[i], expected) << std::hex << c.colour << " bits " << std::dec
                                          << c.bits << " channels " << c.channels << " byte " << i;
        }
    }
    // Other combinations write nothing.
    for (const auto &[bits, channels] : {std::pair{8u, 4u}, std::pair{12u, 1u}, std::pair{16u, 2u}}) {
        std::array<uint8_t, 8> pixel;
        pixel.fill(0xEE);
        SetWorkPixelColor(pixel.data(), 0x00FFFFFF, bits, channels);
        for (uint8_t b : pixel)
            EXPECT_EQ(b, 0xEE);
    }
}

TEST(IdentityPointer, ReturnsItsArgument)
{
    int value = 0;
    EXPECT_EQ(IdentityPointer(&value), &value);
    EXPECT_EQ(IdentityPointer(nullptr), nullptr);
}

// Reasons 0 to 3 are the process and thread notifications Windows sends; 99 is none of them.
// Answering FALSE to a process attach would make the library fail to load.
TEST(DllMain, AnswersTrueForEveryReason)
{
    for (uint32_t reason : {0u, 1u, 2u, 3u, 99u})
        EXPECT_EQ(DllMain(nullptr, reason, nullptr), TRUE);
}

// The order is null, size, signed data, pixels. The first two run whatever flags are passed, the
// last two on request.
TEST(CheckBitmapEntry, ChecksInTheUsualOrder)
{
    BitmapDescriptor good{};
    good.size = PX_DESCRIPTOR_SIZE;
    good.flags = BITMAP_FLAG_ALLOCATED;
    BitmapDescriptor small = good;
    small.size = PX_DESCRIPTOR_SIZE - 1;
    // Carries two defects, so the expected size error proves that the size is checked ahead of the
    // sign.
    small.flags |= BITMAP_FLAG_SIGNED;
    BitmapDescriptor large = good;
    large.size = PX_DESCRIPTOR_SIZE + 1;
    BitmapDescriptor signedData = good;
    signedData.flags = BITMAP_FLAG_SIGNED; // and no pixels: the signed check comes first
    BitmapDescriptor empty = good;
    empty.flags = 0;

    // ENTRY_NULL_IS_FAILURE stays out of this set because it switches no check on; it changes just
    // the answer for a null bitmap.
    const uint32_t all = ENTRY_REFUSE_SIGNED | ENTRY_NEEDS_PIXELS;
    struct Case {
        const BitmapDescriptor *bitmap;
        uint32_t checks;
        int32_t expected;
    };
    const Case cases[] = {
        {nullptr, all, RES_NULL_POINTER},
        {nullptr, all | ENTRY_NULL_IS_FAILURE, RES_FAILURE},
        {&small, all, RES_INVALID_STRUCT_SIZE},
        {&large, 0, RES_INVALID_STRUCT_SIZE},
        {&signedData, all, RES_SIGNED_DATA_NOT_SUPPORTED},
        {&signedData, ENTRY_NEEDS_PIXELS, RES_FAILURE},
        {&signedData, 0, RES_SUCCESS},
        {&empty, all, RES_FAILURE},
        {&empty, ENTRY_REFUSE_SIGNED, RES_SUCCESS},
        {&good, all, RES_SUCCESS},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(CheckBitmapEntry(cases[i].bitmap, cases[i].checks), cases[i].expected) << i;
}

// The first word has to equal the expected size exactly: a record larger than asked for is refused
// too.
TEST(CheckRecordEntry, ComparesTheLeadingSize)
{
    const uint32_t record[3] = {12, 0, 0};
    EXPECT_EQ(CheckRecordEntry(record, 12), RES_SUCCESS);
    EXPECT_EQ(CheckRecordEntry(record, 11), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(CheckRecordEntry(nullptr, 12), RES_NULL_POINTER);
}

// A high bit of -1 stands for the top bit of the pixel, here 12 - 1 = 11. An explicit value such
// as 9 is kept.
TEST(NormalizeBitRange, RewritesOnlyMinusOne)
{
    BitmapDescriptor bitmap{};
    bitmap.bitsPerPixel = 12;
    bitmap.highBit = -1;
    NormalizeBitRange(&bitmap);
    EXPECT_EQ(bitmap.highBit, 11);
    bitmap.highBit = 9;
    NormalizeBitRange(&bitmap);
    EXPECT_EQ(bitmap.highBit, 9);
}

} // namespace
