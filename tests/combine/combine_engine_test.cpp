/*
 * Checks PX_CombineBitmapExt, which combines a source rectangle into a destination by a flag word
 * of operand modifiers, an operation, a result modifier and channel fields. Expected computes the
 * answer for one sample from the flag word, and the broad tests compare whole bitmaps with it,
 * while others use fixed numbers or position-coded levels. Later tests cover what surrounds the
 * arithmetic: format conversion, clipping, regions, shared pixels, orientation, entry checks and
 * progress. The destination is changed in place, so most cases build a new one.
 */
#include "support/filter_reference.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace pxtest;

namespace {

// Applies one modifier code to an operand: 1 inverts, 2 forces zero, 3 forces the maximum, and
// other codes leave the level alone. The level must not exceed the maximum, or the unsigned
// subtraction wraps.
uint32_t Modified(uint32_t code, uint32_t v, uint32_t maximum) {
    switch (code) {
    case 1: return maximum - v;
    case 2: return 0;
    case 3: return maximum;
    default: return v;
    }
}

// One output sample of the flag word, written from the rules rather than from the engine.
uint32_t Expected(uint32_t flags, uint32_t d, uint32_t s, uint32_t maximum) {
    // From the lowest four bits up: source modifier, destination modifier, operation, result
    // modifier. For 0x1611 both operands are inverted, multiplied, and the result inverted: 200
    // and 100 become 55 and 155, 55 * 155 / 255 = 33, and 255 - 33 = 222.
    const uint32_t sm = flags & 0xF, dm = (flags >> 4) & 0xF, op = (flags >> 8) & 0xF,
                   rm = (flags >> 12) & 0xF;
    // A forced result does not depend on the operands, so it is settled before any operation,
    // including a division by zero.
    if (rm == 2) return 0;
    if (rm == 3) return maximum;
    // Signed 64-bit values let a difference go below zero before clamping and hold 65535 * 65535,
    // which does not fit a signed 32-bit integer.
    const int64_t D = Modified(dm, d, maximum), S = Modified(sm, s, maximum), M = maximum;
    // Division by zero differs by depth. It normally gives the maximum, but on 8-bit samples it
    // gives 0 when the dividend's modifier is the one that forces zero; a dividend that merely
    // happens to be 0 does not count.
    const bool eight = maximum == 255;
    int64_t r = 0;
    // Operations 7 and 8 scale the quotient to the full range, so 50 over 100 gives 50 * 255 / 100
    // = 127. Codes above 12 have no case and leave 0; the loops below stop at 0xC.
    switch (op) {
    case 0: r = D & S; break;
    case 1: r = D | S; break;
    case 2: r = D ^ S; break;
    case 3: r = std::min(D + S, M); break;
    case 4: r = std::max(D - S, int64_t{0}); break;
    case 5: r = std::max(S - D, int64_t{0}); break;
    case 6: r = D * S / M; break;
    case 7: r = S == 0 ? (eight && dm == 2 ? 0 : M) : std::min(D * M / S, M); break;
    case 8: r = D == 0 ? (eight && sm == 2 ? 0 : M) : std::min(S * M / D, M); break;
    case 9: r = (D + S) / 2; break;
    case 10: r = std::min(D, S); break;
    case 11: r = std::max(D, S); break;
    case 12: r = D > S ? D - S : S - D; break;
    }
    // Inversion comes after clamping, so a division by zero that gave the maximum turns into 0.
    if (rm == 1) r = M - r;
    return static_cast<uint32_t>(r);
}

// Modifier sets tried with every operation: none, each modifier on each operand, the
// result modifiers, and codes 4..15 that act as none.
const uint32_t kModifiers[] = {0x0,    0x1,    0x2,    0x3,    0x10,   0x20, 0x30,
                               0x1000, 0x2000, 0x3000, 0x1011, 0x1022, 0x4F, 0xF000};

// Forwards to the engine unchanged, taking the Bitmap owners so that the tests need not unwrap
// them.
int32_t Combine(Bitmap &dst, int32_t dl, int32_t dt, int32_t w, int32_t h, Bitmap &src, int32_t sl,
                int32_t st, uint32_t flags) {
    return PX_CombineBitmapExt(dst.get(), dl, dt, w, h, src.get(), sl, st, flags);
}

}  // namespace

// Every pair of 8-bit levels: destination row y holds y, source column x holds x.
TEST(CombineEngine, ThirteenOperationsOnEveryPairOf8BitSamples) {
    std::vector<uint32_t> dSamples(256 * 256), sSamples(256 * 256);
    for (uint32_t y = 0; y < 256; ++y)
        for (uint32_t x = 0; x < 256; ++x) dSamples[y * 256 + x] = y, sSamples[y * 256 + x] = x;
    // Built once, because the engine only reads the source; the destination is rebuilt for each
    // flag word, since the previous one has overwritten it.
    Bitmap src = MakeBitmap(256, 256, 8, sSamples);
    for (uint32_t op = 0; op <= 0xC; ++op)
        for (uint32_t modifiers : kModifiers) {
            const uint32_t flags = (op << 8) | modifiers;
            SCOPED_TRACE(testing::Message() << std::hex << "flags 0x" << flags);
            Bitmap dst = MakeBitmap(256, 256, 8, dSamples);
            ASSERT_EQ(Combine(dst, 0, 0, 256, 256, src, 0, 0, flags), 1);
            const std::vector<uint32_t> got = ReadSamples(*dst);
            // Stops after three mismatches, since one wrong rule could otherwise report up to
            // 65536 pixels.
            int wrong = 0;
            for (uint32_t y = 0; y < 256 && wrong < 3; ++y)
                for (uint32_t x = 0; x < 256 && wrong < 3; ++x)
                    if (got[y * 256 + x] != Expected(flags, y, x, 255)) {
                        ADD_FAILURE() << "d " << y << " s " << x << " got " << got[y * 256 + x];
                        ++wrong;
                    }
        }
}

TEST(CombineEngine, ThirteenOperationsOn16BitSamples) {
    // All pairs of 16-bit levels would be too many, so 15 levels stand in for them: both ends of
    // the range, the steps around 255 and 32767, and a few in between. That makes 225 pairs per
    // flag word.
    const std::vector<uint32_t> levels = {0,     1,     2,     255,   256,   257,   1000, 12345,
                                          32767, 32768, 40000, 65000, 65533, 65534, 65535};
    const int n = static_cast<int>(levels.size());
    std::vector<uint32_t> dSamples, sSamples;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) dSamples.push_back(levels[y]), sSamples.push_back(levels[x]);
    // The grey order makes each pixel a single 16-bit sample.
    Bitmap src = MakeBitmap(n, n, 16, sSamples, BITMAP_ORDER_GRAY);
    for (uint32_t op = 0; op <= 0xC; ++op)
        for (uint32_t modifiers : kModifiers) {
            const uint32_t flags = (op << 8) | modifiers;
            SCOPED_TRACE(testing::Message() << std::hex << "flags 0x" << flags);
            Bitmap dst = MakeBitmap(n, n, 16, dSamples, BITMAP_ORDER_GRAY);
            ASSERT_EQ(Combine(dst, 0, 0, n, n, src, 0, 0, flags), 1);
            const std::vector<uint32_t> got = ReadSamples(*dst);
            for (int i = 0; i < n * n; ++i)
                ASSERT_EQ(got[i], Expected(flags, dSamples[i], sSamples[i], 65535))
                    << "d " << dSamples[i] << " s " << sSamples[i];
        }
}

// Colour pixels run the same arithmetic per sample, on 24-bit (table and four-byte
// logical paths) and 48-bit rows, over a rectangle whose width leaves a remainder.
TEST(CombineEngine, ColourPixelsCombineSamplewiseInsideTheRectangle) {
    const int w = 11, h = 4;
    for (int bpp : {24, 48}) {
        // The limit is one above the largest level, so 24-bit samples run to 255 and 48-bit
        // samples to 65535.
        const uint32_t limit = bpp == 24 ? 256 : 65536, maximum = limit - 1;
        // Different last arguments give the two bitmaps different noise, so a mix-up of source and
        // destination would show.
        const std::vector<uint32_t> d = NoiseSamples(w * h * 3, limit, 3), s = NoiseSamples(w * h * 3, limit, 4);
        Bitmap src = MakeBitmap(w, h, bpp, s);
        // In order: and, or with the destination inverted, inverted exclusive or, clamped sum,
        // screen, and absolute difference with the source forced to zero.
        for (uint32_t flags : {0x000u, 0x110u, 0x1200u, 0x300u, 0x1611u, 0xC02u}) {
            SCOPED_TRACE(testing::Message() << "bpp " << bpp << std::hex << " flags 0x" << flags);
            Bitmap dst = MakeBitmap(w, h, bpp, d);
            // Destination columns 2..8, rows 1..2 from source columns 1..7, rows 0..1.
            ASSERT_EQ(Combine(dst, 2, 1, 7, 2, src, 1, 0, flags), 1);
            const std::vector<uint32_t> got = ReadSamples(*dst);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < 3; ++c) {
                        const size_t i = (static_cast<size_t>(y) * w + x) * 3 + c;
                        const bool inside = x >= 2 && x < 9 && y >= 1 && y < 3;
                        // Destination pixel (x, y) pairs with source pixel (x - 1, y - 1), because
                        // the corners are (2, 1) and (1, 0). In row 0 the index wraps around, but
                        // it is used only when inside is true.
                        const size_t j = (static_cast<size_t>(y - 1) * w + (x - 1)) * 3 + c;
                        ASSERT_EQ(got[i], inside ? Expected(flags, d[i], s[j], maximum) : d[i])
                            << "x " << x << " y " << y << " c " << c;
                    }
        }
    }
}

// Stored rows that do not come back byte for byte through the three-channel working
// layout: the fourth sample of 32- and 64-bit pixels, the spare top bit of 5-5-5 words,
// palette indices of a colour the palette holds twice. A paste changes the colours inside
// the rectangle (and the destination's region) and no stored bit of any other pixel.
TEST(CombineEngine, PixelsOutsideTheRectangleKeepEveryStoredBit) {
    std::vector<PaletteEntry> twice;  // entries 2k and 2k + 1 hold the same colour
    for (int i = 0; i < 16; ++i) {
        const uint8_t v = static_cast<uint8_t>(i / 2 * 16);
        twice.push_back({v, static_cast<uint8_t>(255 - v), static_cast<uint8_t>(v / 2), 0});
    }
    struct Case {
        int bpp, order;
        bool region;  // the destination's region leaves out pixel (3, 1) of the rectangle
    };
    const Case cases[] = {{32, BITMAP_ORDER_BGR, false}, {32, BITMAP_ORDER_RGB, false}, {64, BITMAP_ORDER_BGR, false},
                          {16, BITMAP_ORDER_BGR, false}, {8, BITMAP_ORDER_BGR, false},  {4, BITMAP_ORDER_BGR, false},
                          {32, BITMAP_ORDER_BGR, true},  {64, BITMAP_ORDER_BGR, true},  {16, BITMAP_ORDER_BGR, true}};
    const int w = 7, h = 3;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "bpp " << c.bpp << " order " << c.order << " region " << c.region);
        // Four samples for pixels with a fourth channel, one for palette indices and 5-5-5 words.
        const int per = SamplesPerPixel(c.bpp, c.order);
        const bool indexed = c.bpp <= 8;
        // Pixel i of a bitmap, sample k; `salt` tells the source from the destination.
        auto sample = [&](int i, int k, int salt) -> uint32_t {
            // Odd indices only, so they are the second entry of a colour pair. Turning the colour
            // back into an index by the first match would give 2k instead of 2k + 1, and the
            // change would be seen.
            if (indexed) return static_cast<uint32_t>(2 * ((i + salt) % 8) + 1);
            // The top bit is set in all words; a trip through three colour channels would lose it.
            if (c.bpp == 16) return 0x8000u | (static_cast<uint32_t>(i * 1111 + salt * 77) & 0x7FFF);
            // The fourth sample varies from pixel to pixel and is not zero, so clearing it or
            // filling it with a constant would show.
            if (k == 3) return (c.bpp == 32 ? 0x80u : 40000u) + static_cast<uint32_t>(i + salt);
            return static_cast<uint32_t>(i * 37 + k * 11 + salt * 5) & (c.bpp == 32 ? 0xFFu : 0xFFFFu);
        };
        std::vector<uint32_t> d, s;
        // The destination uses salt 0 over the whole bitmap, the source salt 3 over just its three
        // pixels.
        for (int i = 0; i < w * h; ++i)
            for (int k = 0; k < per; ++k) d.push_back(sample(i, k, 0));
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < per; ++k) s.push_back(sample(i, k, 3));
        const std::vector<PaletteEntry> palette = indexed ? twice : std::vector<PaletteEntry>{};
        Bitmap dst = MakeBitmap(w, h, c.bpp, d, c.order, palette);
        Bitmap src = MakeBitmap(3, 1, c.bpp, s, c.order, palette);
        const Picture region = {"#######", "###.###", "#######"};
        if (c.region) SetPictureRegion(*dst, region);
        // Source pixels 0..2 onto destination pixels 2..4 of row 1.
        ASSERT_EQ(Combine(dst, 2, 1, 3, 1, src, 0, 0, 0x120), 1);
        const std::vector<uint32_t> got = ReadSamples(*dst);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const size_t at = static_cast<size_t>(y * w + x) * per;
                // Pixel (3, 1) lies in the rectangle but outside the region, so in the region
                // cases it counts as untouched.
                const bool pasted = y == 1 && x >= 2 && x < 5 && !(c.region && x == 3);
                if (!pasted) {
                    for (int k = 0; k < per; ++k)
                        ASSERT_EQ(got[at + k], d[at + k]) << "x " << x << " y " << y << " sample " << k;
                    continue;
                }
                // Source pixel 0 lands on column 2.
                const size_t from = static_cast<size_t>(x - 2) * per;
                // For pasted pixels only the colour is checked. Either entry of a pair is a right
                // answer, so the indices themselves may differ.
                if (indexed) {
                    const PaletteEntry a = twice[got[at]], b = twice[s[from]];
                    EXPECT_TRUE(a.blue == b.blue && a.green == b.green && a.red == b.red) << "x " << x;
                } else if (c.bpp == 16) {
                    // The spare top bit of a pasted pixel is left open, so both sides mask it off.
                    EXPECT_EQ(got[at] & 0x7FFF, s[from] & 0x7FFF) << "x " << x;
                } else {
                    // The fourth sample of a pasted pixel is likewise not checked.
                    for (int k = 0; k < 3; ++k) EXPECT_EQ(got[at + k], s[from + k]) << "x " << x << " sample " << k;
                }
            }
        if (c.region) {
            EXPECT_EQ(RegionPicture(*dst), region);
        }
    }
}

TEST(CombineEngine, DocumentedSamplesOfModifiersAndZeroDivisors) {
    struct Case {
        int bpp;
        uint32_t flags, d, s, expected;
    };
    // These numbers are written out and do not go through Expected. Flags 0x720 with source 0 show
    // the difference in depth: 0 on 8-bit samples, 65535 on 16-bit ones. Flags 0x30, 0x320 and
    // 0x120 all reproduce the source: and with the maximum, zero plus the source, zero or the
    // source.
    const Case cases[] = {
        {8, 0x1611, 200, 100, 222},  // screen blend
        {8, 0x700, 90, 0, 255},      {8, 0x720, 90, 0, 0},      {8, 0x800, 0, 0, 255},
        {8, 0x802, 0, 7, 0},         {16, 0x700, 900, 0, 65535}, {16, 0x720, 900, 0, 65535},
        {16, 0x1700, 900, 0, 0},     {8, 0x30, 17, 99, 99},     {8, 0x320, 17, 99, 99},
        {8, 0x120, 17, 99, 99},      {16, 0x30, 17, 999, 999},  {16, 0x320, 17, 999, 999},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "flags 0x" << c.flags << std::dec << " bpp " << c.bpp);
        // A 16-bit bitmap in BGR order holds packed 5-5-5 colour words, so the grey order is
        // needed to get one full 16-bit sample.
        const int order = c.bpp == 16 ? BITMAP_ORDER_GRAY : BITMAP_ORDER_BGR;
        Bitmap dst = MakeBitmap(1, 1, c.bpp, {c.d}, order), src = MakeBitmap(1, 1, c.bpp, {c.s}, order);
        ASSERT_EQ(Combine(dst, 0, 0, 1, 1, src, 0, 0, c.flags), 1);
        EXPECT_EQ(ReadSamples(*dst), std::vector<uint32_t>{c.expected});
    }
}

// The copying flag words convert the source into the destination's own format.
TEST(CombineEngine, CopyFlagsConvertAcrossLayouts) {
    struct Case {
        int dstBpp, dstOrder, srcBpp, srcOrder;
        std::vector<uint32_t> src, expected;
    };
    // Widening multiplies by 257, so 77 (0x4D) becomes 0x4D4D and 255 would become 65535;
    // narrowing keeps the high byte. Colour turns to grey with weights 2, 5 and 1 for red, green
    // and blue plus 4 for rounding: 174 / 8 = 21.
    const Case cases[] = {
        {24, 1, 8, 1, {77}, {77, 77, 77}},                 // grey into colour
        {16, 2, 8, 1, {77}, {77 * 257}},                   // 8-bit into 16-bit grey
        {8, 1, 16, 2, {0x4D12}, {0x4D}},                   // 16-bit grey into 8-bit
        {8, 1, 24, 1, {10, 20, 30}, {(60 + 100 + 10 + 4) / 8}},  // colour into grey
        {48, 1, 24, 1, {10, 20, 30}, {2570, 5140, 7710}},
    };
    for (uint32_t flags : {0x30u, 0x320u, 0x120u})
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.dstBpp << " <- " << c.srcBpp << std::hex << " 0x" << flags);
            // An empty sample list gives a zeroed bitmap.
            Bitmap dst = MakeBitmap(1, 1, c.dstBpp, {}, c.dstOrder);
            Bitmap src = MakeBitmap(1, 1, c.srcBpp, c.src, c.srcOrder);
            ASSERT_EQ(Combine(dst, 0, 0, 1, 1, src, 0, 0, flags), 1);
            EXPECT_EQ(ReadSamples(*dst), c.expected);
        }
}

TEST(CombineEngine, ChannelSelectionCombinesOneChannelAndKeepsTheOthers) {
    // Pixels as blue, green, red.
    const std::vector<uint32_t> d = {10, 20, 30, 40, 50, 60}, s = {1, 2, 3, 4, 5, 6};
    struct Case {
        uint32_t flags;
        std::vector<uint32_t> expected;
    };
    // Above the result modifier, three more four-bit fields choose the source, destination and
    // result channels in that order, with 1 for red, 2 for green and 3 for blue. In 0x3120300 the
    // source field is 2, the destination field 1 and the result field 3. The operation reads the
    // two chosen channels and writes only the result channel.
    const Case cases[] = {
        // destination red + source green into result blue
        {0x3120300, {30 + 2, 20, 30, 60 + 5, 50, 60}},
        // destination red + source blue into result green, inverted
        {0x2131300, {10, 255 - (30 + 1), 30, 40, 255 - (60 + 4), 60}},
        // result maximum on the chosen channel only
        {0x1113000, {10, 20, 255, 40, 50, 255}},
        // one field 0: whole pixels
        {0x0120300, {11, 22, 33, 44, 55, 66}},
    };
    for (int bpp : {24, 48})
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << "bpp " << bpp << std::hex << " flags 0x" << c.flags);
            // Multiplying by 257 maps 255 to 65535, so inverted values scale along with the others
            // and one table serves both depths.
            const uint32_t scale = bpp == 48 ? 257 : 1;
            auto scaled = [&](std::vector<uint32_t> v) {
                for (uint32_t &x : v) x *= scale;
                return v;
            };
            Bitmap dst = MakeBitmap(2, 1, bpp, scaled(d)), src = MakeBitmap(2, 1, bpp, scaled(s));
            ASSERT_EQ(Combine(dst, 0, 0, 2, 1, src, 0, 0, c.flags), 1);
            EXPECT_EQ(ReadSamples(*dst), scaled(c.expected));
        }
}

TEST(CombineEngine, ChannelFieldsAreIgnoredOnGreyAndAbove3Refused) {
    Bitmap dst = MakeBitmap(2, 1, 8, {10, 20}), src = MakeBitmap(2, 1, 8, {1, 2});
    ASSERT_EQ(Combine(dst, 0, 0, 2, 1, src, 0, 0, 0x3120300), 1);
    EXPECT_EQ(ReadSamples(*dst), (std::vector<uint32_t>{11, 22}));
    // The 4 sits in the source, destination and result field in turn, and the last word has 15 in
    // the result field. They are refused even on grey bitmaps, where values up to 3 have no
    // effect, and nothing is written.
    for (uint32_t flags : {0x40300u, 0x400300u, 0x4000300u, 0xF111300u}) {
        EXPECT_EQ(Combine(dst, 0, 0, 2, 1, src, 0, 0, flags), RES_INVALID_PARAMETER);
        EXPECT_EQ(ReadSamples(*dst), (std::vector<uint32_t>{11, 22}));
    }
}

TEST(CombineEngine, EntryChecksInOrder) {
    Bitmap good = MakeBitmap(1, 1, 8, {5});
    Bitmap other = MakeBitmap(1, 1, 8, {6});
    struct Case {
        int broken;  // 0 destination, 1 source
        int how;     // 0 null, 1 size - 1, 2 size + 1, 3 signed
        int32_t expected;
    };
    // A size one too large is refused just like one too small, so the size has to match exactly.
    const Case cases[] = {
        {0, 0, RES_NULL_POINTER}, {0, 1, RES_INVALID_STRUCT_SIZE}, {0, 2, RES_INVALID_STRUCT_SIZE},
        {0, 3, RES_SIGNED_DATA_NOT_SUPPORTED}, {1, 0, RES_NULL_POINTER},
        {1, 1, RES_INVALID_STRUCT_SIZE}, {1, 2, RES_INVALID_STRUCT_SIZE},
        {1, 3, RES_SIGNED_DATA_NOT_SUPPORTED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.broken << "/" << c.how);
        // The copy shares its pixels with the original, so spoiling its size or flags leaves the
        // original descriptor valid for the next case.
        BitmapDescriptor copy = *(c.broken == 0 ? good.get() : other.get());
        if (c.how == 1) copy.size = PX_DESCRIPTOR_SIZE - 1;
        if (c.how == 2) copy.size = PX_DESCRIPTOR_SIZE + 1;
        if (c.how == 3) copy.flags |= BITMAP_FLAG_SIGNED;
        BitmapDescriptor *p = c.how == 0 ? nullptr : &copy;
        // A broken source also meets a broken destination: the destination is tested first.
        EXPECT_EQ(c.broken == 0 ? PX_CombineBitmapExt(p, 0, 0, 1, 1, nullptr, 0, 0, 0x300)
                                : PX_CombineBitmapExt(good.get(), 0, 0, 1, 1, p, 0, 0, 0x300),
                  c.expected);
    }
    EXPECT_EQ(ReadSamples(*good), std::vector<uint32_t>{5});
    Bitmap empty;  // unallocated
    // Size and dimensions are filled in so that neither the size check nor clipping ends the call
    // first; the missing pixels alone cause the failure.
    empty->size = PX_DESCRIPTOR_SIZE;
    empty->width = empty->height = 1;
    EXPECT_EQ(PX_CombineBitmapExt(good.get(), 0, 0, 1, 1, empty.get(), 0, 0, 0x300), RES_FAILURE);
}

TEST(CombineEngine, ClippingAtNegativeCornersAndOutside) {
    std::vector<uint32_t> ramp(100);
    // Levels start at 1, so a pixel that was not written, still 0, cannot be confused with a
    // copied one.
    for (int i = 0; i < 100; ++i) ramp[i] = static_cast<uint32_t>(i + 1);
    Bitmap src = MakeBitmap(100, 1, 8, ramp);
    {
        Bitmap dst = MakeBitmap(100, 1, 8, {});
        // Ten columns are cut on the left, so destination column 0 receives source column 10 with
        // level 11, and 90 columns are written.
        ASSERT_EQ(Combine(dst, -10, 0, 100, 1, src, 0, 0, 0x30), 1);
        const std::vector<uint32_t> got = ReadSamples(*dst);
        for (int x = 0; x < 100; ++x) ASSERT_EQ(got[x], x < 90 ? static_cast<uint32_t>(x + 11) : 0u) << x;
    }
    {
        // Both corners negative: both move by the larger amount.
        Bitmap dst = MakeBitmap(100, 1, 8, {});
        // Both corners move by 5: the destination starts at column 2, the source at column 0, and
        // the width shrinks from 20 to 15, which fills columns 2 to 16.
        ASSERT_EQ(Combine(dst, -3, 0, 20, 1, src, -5, 0, 0x30), 1);
        const std::vector<uint32_t> got = ReadSamples(*dst);
        for (int x = 0; x < 100; ++x) ASSERT_EQ(got[x], x >= 2 && x < 17 ? static_cast<uint32_t>(x - 2 + 1) : 0u) << x;
    }
    struct Outside {
        int32_t dl, dt, w, h, sl, st;
    };
    // Covers corners just past each edge, zero and negative extents, and a rectangle that ends
    // left of the bitmap. The INT32_MAX case overflows a 32-bit left plus width, while INT32_MIN
    // plus INT32_MAX is -1 and so still lies outside.
    const Outside outside[] = {{100, 0, 5, 1, 0, 0}, {0, 1, 5, 1, 0, 0}, {0, 0, 5, 1, 100, 0},
                               {0, 0, 5, 1, 0, 1},   {0, 0, 0, 1, 0, 0}, {0, 0, 5, -1, 0, 0},
                               {-50, 0, 40, 1, 0, 0}, {INT32_MAX, 0, INT32_MAX, 1, 0, 0},
                               {INT32_MIN, 0, INT32_MAX, 1, 0, 0}};
    for (const Outside &o : outside) {
        SCOPED_TRACE(testing::Message() << o.dl << "," << o.dt << " " << o.w << "x" << o.h << " from " << o.sl);
        Bitmap dst = MakeBitmap(100, 1, 8, {});
        StatusRecorder recorder;
        ASSERT_EQ(Combine(dst, o.dl, o.dt, o.w, o.h, src, o.sl, o.st, 0x30), 1);
        EXPECT_EQ(ReadSamples(*dst), std::vector<uint32_t>(100, 0));
        // Answered as a success with no progress reports, because there are no rows to run over.
        EXPECT_TRUE(recorder.percents.empty());
    }
}

TEST(CombineEngine, DestinationRegionLimitsTheChange) {
    Bitmap dst = MakeBitmap(4, 3, 8, std::vector<uint32_t>(12, 10));
    Bitmap src = MakeBitmap(4, 3, 8, std::vector<uint32_t>(12, 5));
    const Picture region = {".##.", "#..#", ".##."};
    SetPictureRegion(*dst, region);
    // 10 + 5 = 15 inside the region, 10 elsewhere, and the region stays on the destination.
    ASSERT_EQ(Combine(dst, 0, 0, 4, 3, src, 0, 0, 0x300), 1);
    const std::vector<uint32_t> got = ReadSamples(*dst);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(got[y * 4 + x], region[y][x] == '#' ? 15u : 10u) << x << "," << y;
    EXPECT_EQ(RegionPicture(*dst), region);
}

TEST(CombineEngine, SourceRegionMovesOntoTheDestinationAndIsLeftAsItWas) {
    Bitmap dst = MakeBitmap(5, 3, 8, std::vector<uint32_t>(15, 10));
    Bitmap src = MakeBitmap(4, 3, 8, std::vector<uint32_t>(12, 5));
    const Picture sourceRegion = {"##..", ".##.", "...."};
    const Picture destinationRegion = {"#####", "##.##", "#####"};
    SetPictureRegion(*src, sourceRegion);
    SetPictureRegion(*dst, destinationRegion);
    // Source (0, 0) lands on destination (1, 1).
    ASSERT_EQ(Combine(dst, 1, 1, 4, 2, src, 0, 0, 0x300), 1);
    // Moved by (1, 1), the source region covers columns 1 and 2 of row 1 and columns 2 and 3 of
    // row 2. The hole in the destination region removes column 2 of row 1.
    const Picture changed = {".....", ".#...", "..##."};
    const std::vector<uint32_t> got = ReadSamples(*dst);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(got[y * 5 + x], changed[y][x] == '#' ? 15u : 10u) << x << "," << y;
    EXPECT_EQ(RegionPicture(*dst), destinationRegion);
    EXPECT_EQ(RegionPicture(*src), sourceRegion);

    // A destination without a region keeps none; disjoint regions change nothing.
    Bitmap plain = MakeBitmap(5, 3, 8, std::vector<uint32_t>(15, 10));
    ASSERT_EQ(Combine(plain, 0, 0, 4, 3, src, 0, 0, 0x300), 1);
    // The source region limits this call too, but it must not remain on the destination.
    EXPECT_EQ(BitmapHasRegion(plain.get()), 0);
    const Picture onlyCorner = {"....#", ".....", "....."};
    SetPictureRegion(*plain, onlyCorner);
    const std::vector<uint32_t> before = ReadSamples(*plain);
    // The rectangle reaches columns 0 to 3 and the region holds only column 4, so there is no
    // common pixel; the call still answers 1.
    ASSERT_EQ(Combine(plain, 0, 0, 4, 3, src, 0, 0, 0x300), 1);
    EXPECT_EQ(ReadSamples(*plain), before);
    EXPECT_EQ(RegionPicture(*plain), onlyCorner);
}

TEST(CombineEngine, SharedPixelsAreReadFromAnUnchangedCopy) {
    const std::vector<uint32_t> row = {1, 2, 3, 4, 5, 6};
    {
        Bitmap b = MakeBitmap(6, 1, 8, row);
        // Copying one column to the right within the same row: reading already written pixels
        // would spread the first level along the row as 1, 1, 1.
        ASSERT_EQ(PX_CombineBitmapExt(b.get(), 1, 0, 6, 1, b.get(), 0, 0, 0x30), 1);
        EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{1, 1, 2, 3, 4, 5}));
    }
    {
        // Two descriptors over the same pixels.
        Bitmap b = MakeBitmap(6, 2, 24, {});
        std::vector<uint32_t> samples;
        // The channels of a pixel differ by 100, so mixed-up channels would show as well as
        // shifted pixels.
        for (uint32_t v = 0; v < 12; ++v) samples.insert(samples.end(), {v, v + 100, v + 200});
        WriteSamples(*b, samples);
        BitmapDescriptor alias{};
        ASSERT_EQ(CopyBitmapDescriptor(&alias, b.get(), PX_DESCRIPTOR_SIZE), 1);
        // Pixels move one column to the left. Column 5 has no source pixel to its right within the
        // rectangle and keeps its level.
        ASSERT_EQ(PX_CombineBitmapExt(b.get(), 0, 0, 5, 2, &alias, 1, 0, 0x120), 1);
        std::vector<uint32_t> expected = samples;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 5; ++x)
                for (int c = 0; c < 3; ++c) expected[(y * 6 + x) * 3 + c] = samples[(y * 6 + x + 1) * 3 + c];
        EXPECT_EQ(ReadSamples(*b), expected);
    }
}

TEST(CombineEngine, CornersAreInTheTopRowFirstViewAndOrientationsReturn) {
    // Displayed rows 0..2 hold 10, 20, 30; both bitmaps are stored bottom row first.
    Bitmap dst = MakeBitmap(2, 3, 8, {10, 10, 20, 20, 30, 30});
    Bitmap src = MakeBitmap(2, 3, 8, {1, 1, 2, 2, 3, 3});
    // Unlike setting the field, this call reorders the stored rows, so the displayed picture stays
    // the same.
    ASSERT_EQ(ChangeBitmapOrientation(nullptr, dst.get(), PX_DESCRIPTOR_SIZE, 4, 0), 1);
    ASSERT_EQ(ChangeBitmapOrientation(nullptr, src.get(), PX_DESCRIPTOR_SIZE, 4, 0), 1);
    // Displayed source row 0 onto displayed destination row 2.
    ASSERT_EQ(Combine(dst, 0, 2, 2, 1, src, 0, 0, 0x300), 1);
    EXPECT_EQ(dst->orientation, 4);
    EXPECT_EQ(src->orientation, 4);
    // ReadSamples returns stored order, so the bitmap is turned back first; the last row is then
    // 30 + 1 = 31.
    ASSERT_EQ(ChangeBitmapOrientation(nullptr, dst.get(), PX_DESCRIPTOR_SIZE, 1, 0), 1);
    EXPECT_EQ(ReadSamples(*dst), (std::vector<uint32_t>{10, 10, 20, 20, 31, 31}));
}

TEST(CombineEngine, ProgressRunsOverTheRectangleRowsAndAStopKeepsWrittenRows) {
    Bitmap src = MakeBitmap(2, 4, 8, std::vector<uint32_t>(8, 1));
    {
        Bitmap dst = MakeBitmap(2, 4, 8, {});
        StatusRecorder recorder;
        // A report comes before the first row and after each of the four rows, which makes five.
        ASSERT_EQ(Combine(dst, 0, 0, 2, 4, src, 0, 0, 0x300), 1);
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 25, 50, 75, 100}));
    }
    {
        Bitmap dst = MakeBitmap(2, 4, 8, {});
        // The third report, at 50 percent, answers -77, which becomes the result. Two rows are
        // written by then and are not undone.
        StatusRecorder recorder(3, -77);  // 0, 25, then stop
        EXPECT_EQ(Combine(dst, 0, 0, 2, 4, src, 0, 0, 0x300), -77);
        EXPECT_EQ(ReadSamples(*dst), (std::vector<uint32_t>{1, 1, 1, 1, 0, 0, 0, 0}));
    }
}
