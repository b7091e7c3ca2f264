// Table arithmetic: multiplication, math and logic with a constant, math curves.
#include "medical/medical_kernels.h"
#include "platform/core/allocation_failure.h"
#include "support/allocation_sweep.h"
#include "support/cpu_paths.h"
#include "support/fixtures.h"
#include "support/regions.h"
#include "tone/tone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

using namespace pxtest;

namespace {

// Checks percentage multiplication, arithmetic and logic with a constant, and the math curves,
// first through the public calls and then through the word kernels beneath them. The early tests
// run small bitmaps built by Grey or Grey8 and compare ReadSamples with numbers worked out by
// hand. Later ones compare larger rows with a reference: the tone family's table application for
// whole bitmaps, and a plain scalar formula for the kernels, repeated under each CPU path. The
// operations overwrite their input, so every comparison starts from a fresh copy or deliberately
// builds on the previous result. The remaining tests limit allocations.
Bitmap Grey(int width, int bpp, const std::vector<uint32_t> &samples, bool isSigned = false) {
    Bitmap b = MakeBitmap(width, 1, bpp, samples, BITMAP_ORDER_GRAY);
    if (isSigned) b->flags |= BITMAP_FLAG_SIGNED;
    return b;
}

// 8-bit grey with a region, so the samples (not the palette) change.
Bitmap Grey8(const std::vector<uint32_t> &samples) {
    Bitmap b = MakeBitmap(static_cast<int>(samples.size()), 1, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256));
    RECT all{0, 0, static_cast<int32_t>(samples.size()), 1};
    SetBitmapRegionRect(b.get(), nullptr, &all, REGION_MODE_SET);
    return b;
}

// Keeps the low bits of v, so -50 in 12 bits is 4046. The count must stay below 32, since shifting
// a 32-bit one by 32 is undefined.
uint32_t Bits(int32_t v, int bits) { return static_cast<uint32_t>(v) & ((1u << bits) - 1); }

}  // namespace

TEST(TableArithmetic, CheckOrder) {
    Bitmap b = Grey(2, 12, {1, 2});
    BitmapDescriptor wrongSize = *b;
    wrongSize.size = PX_DESCRIPTOR_SIZE + 4;
    // The other arguments are acceptable ones, so a refusal can only come from the descriptor.
    const std::function<int32_t(BitmapDescriptor *)> ops[] = {
        [](BitmapDescriptor *d) { return PX_MultiplyBitmap(d, 100); },
        [](BitmapDescriptor *d) { return PX_ApplyMathLogicBitmap(d, 1, MATH_OP_ADD); },
        [](BitmapDescriptor *d) { return PX_MathFunctionBitmap(d, 2, 16); },
    };
    for (const auto &op : ops) {
        EXPECT_EQ(op(nullptr), RES_NULL_POINTER);
        EXPECT_EQ(op(&wrongSize), RES_INVALID_STRUCT_SIZE);
    }
    struct Case {
        int32_t constant;
        uint32_t flags;
    };
    // 12-bit unsigned: N = 4096.
    const Case refused[] = {{0, 4},        {0, 0x40},      {0, 0xD00},           {0, 0x4000},
                            {0, 0x800},    {4097, 0x300},  {-1, 0x300},          {8193, 0x400},
                            {4097, 0x000}, {409601, 0x700}, {-1, 0x900}};
    for (const Case &c : refused)
        EXPECT_EQ(PX_ApplyMathLogicBitmap(b.get(), c.constant, c.flags), RES_INVALID_PARAMETER) << std::hex << c.flags;
    // N itself is still accepted, although the largest 12-bit sample is 4095.
    EXPECT_EQ(PX_ApplyMathLogicBitmap(b.get(), 4096, 0x300), 1);
    // Signed data has its own limits: the largest constant for 0x300 drops from 4096 to 4095, and
    // negative constants become valid.
    b->flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_ApplyMathLogicBitmap(b.get(), 4095, 0x300), 1);     // 2 x 2047 + 1
    EXPECT_EQ(PX_ApplyMathLogicBitmap(b.get(), 4096, 0x300), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_ApplyMathLogicBitmap(b.get(), -4096, 0x400), 1);
    EXPECT_EQ(PX_MathFunctionBitmap(b.get(), 2, 16), RES_SIGNED_DATA_NOT_SUPPORTED);
    // Back to unsigned, because signed data is refused by the math functions and would hide the
    // checks of the function number and the factor.
    b->flags &= ~BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_MathFunctionBitmap(b.get(), 5, 16), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_MathFunctionBitmap(b.get(), 2, 0), RES_INVALID_PARAMETER);
}

TEST(TableArithmetic, Multiply) {
    Bitmap b = Grey8({0, 100, 200, 255});
    EXPECT_EQ(PX_MultiplyBitmap(b.get(), 100), 1);
    EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{0, 100, 200, 255}));
    // Works on the result of the 100 percent call, which left the samples as they were: 200
    // doubled is 400 and is cut to 255.
    EXPECT_EQ(PX_MultiplyBitmap(b.get(), 200), 1);
    EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{0, 200, 255, 255}));
    // Past 32 bits: 100000 percent of 65535 is clamped, not wrapped.
    Bitmap deep = Grey(3, 16, {0, 1, 65535});
    // 65535 x 100000 is 6553500000, more than 32 bits hold. A wrapped product could land anywhere
    // in the range, whereas the true one clamps to 65535.
    EXPECT_EQ(PX_MultiplyBitmap(deep.get(), 100000), 1);
    EXPECT_EQ(ReadSamples(*deep), (std::vector<uint32_t>{0, 1000, 65535}));
    // The percentage is unsigned, as 4000000000 does not fit a signed 32-bit integer. The sample
    // 1000 left by the previous call now saturates too.
    EXPECT_EQ(PX_MultiplyBitmap(deep.get(), 4000000000u), 1);
    EXPECT_EQ(ReadSamples(*deep), (std::vector<uint32_t>{0, 65535, 65535}));
}

TEST(TableArithmetic, MathLogicExamples) {
    // Inputs and outputs pair up by position, so both lists of a case need the same length.
    struct Case {
        const char *name;
        int bpp;
        bool isSigned;
        int32_t constant;
        uint32_t flags;
        std::vector<uint32_t> in, out;
    };
    // The flags are read by nibble, from the right: channel, treatment of the input, operation,
    // treatment of the result. With 0x310 the sample 4000 is inverted to 95 and then gets 10
    // added, giving 105; with 0x1300 the sum 0 + 1000 is inverted to 3095. Signed inversion
    // changes the sign, so -5 gives 5 and -32768, whose opposite does not fit, gives 32767. Zeroed
    // input under 0x920 is expected to give 0, not the 255 of a stored zero. Fractions are
    // dropped: (4095 + 1000) / 2 is 2547.
    const Case cases[] = {
        {"add 1000 on 12 bits", 12, false, 1000, 0x300, {3500, 0, 3095}, {4095, 1000, 4095}},
        {"add, result inverted", 12, false, 1000, 0x1300, {3500, 0, 3095}, {0, 3095, 0}},
        {"input inverted, then add", 12, false, 10, 0x310, {4095, 0, 4000}, {10, 4095, 105}},
        {"constant / 0 gives 255", 12, false, 100, 0x900, {0, 50, 7}, {255, 2, 14}},
        {"constant / 0 on 16 bits", 16, false, 100, 0x900, {0, 50}, {255, 2}},
        {"zero input then / is 0", 12, false, 100, 0x920, {5, 9}, {0, 0}},
        {"and", 16, false, 0x0F0F, 0x000, {0xFFFF, 0x1234}, {0x0F0F, 0x0204}},
        {"value x c / 100", 12, false, 150, 0x700, {100, 3000}, {150, 4095}},
        {"value x 100 / c", 12, false, 200, 0x800, {100, 4095}, {50, 2047}},
        {"average", 12, false, 1000, 0xA00, {0, 4095}, {500, 2547}},
        {"zero result", 12, false, 5, 0x2300, {7, 4095}, {0, 0}},
        {"maximum result", 12, false, 5, 0x3300, {7, 0}, {4095, 4095}},
        {"signed value minus 100", 12, true, 100, 0x500, {Bits(-2000, 12), 50, 2047}, {Bits(-2048, 12), Bits(-50, 12), 1947}},
        {"signed add clamps", 12, true, -2000, 0x300, {Bits(-2000, 12), 100}, {Bits(-2048, 12), Bits(-1900, 12)}},
        {"signed input inverted", 16, true, 0, 0x310, {Bits(-32768, 16), Bits(-5, 16)}, {32767, 5}},
    };
    for (const Case &c : cases) {
        Bitmap b = Grey(static_cast<int>(c.in.size()), c.bpp, c.in, c.isSigned);
        EXPECT_EQ(PX_ApplyMathLogicBitmap(b.get(), c.constant, c.flags), 1) << c.name;
        EXPECT_EQ(ReadSamples(*b), c.out) << c.name;
    }
    // 8-bit: the quotient by 0 is 255 there too; the channel nibble picks a colour channel.
    Bitmap g = Grey8({0, 25});
    EXPECT_EQ(PX_ApplyMathLogicBitmap(g.get(), 100, 0x900), 1);
    EXPECT_EQ(ReadSamples(*g), (std::vector<uint32_t>{255, 4}));
    Bitmap colour = MakeBitmap(1, 1, 24, {10, 20, 30});
    EXPECT_EQ(PX_ApplyMathLogicBitmap(colour.get(), 5, 0x301), 1);  // red
    // The samples are listed blue, green, red, so channel 1 changes the third one and the others
    // must stay.
    EXPECT_EQ(ReadSamples(*colour), (std::vector<uint32_t>{10, 20, 35}));
}

TEST(TableArithmetic, MathFunctions) {
    Bitmap b = Grey8({0, 64, 255, 100});
    EXPECT_EQ(PX_MathFunctionBitmap(b.get(), MATH_FUNCTION_SQUARE_ROOT, 256), 1);
    // On 8-bit data the root is scaled by factor / 16: 64 gives 8 x 16 = 128 and 100 gives 10 x 16
    // = 160.
    EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{0, 128, 255, 160}));
    Bitmap c = Grey8({0, 15, 16, 255});
    EXPECT_EQ(PX_MathFunctionBitmap(c.get(), MATH_FUNCTION_SQUARE_ROOT, 16), 1);
    // Factor 16 leaves the plain root with its fraction dropped: 15 gives 3.87, stored as 3, and
    // 255 gives 15.97, stored as 15.
    EXPECT_EQ(ReadSamples(*c), (std::vector<uint32_t>{0, 3, 4, 15}));
    Bitmap d = Grey8({0, 100, 255});
    EXPECT_EQ(PX_MathFunctionBitmap(d.get(), MATH_FUNCTION_SQUARE, 100), 1);  // i^2 / 100
    // 255 squared over 100 is 650, which clamps to 255.
    EXPECT_EQ(ReadSamples(*d), (std::vector<uint32_t>{0, 100, 255}));
    Bitmap e = Grey8({0, 90});
    EXPECT_EQ(PX_MathFunctionBitmap(e.get(), MATH_FUNCTION_COSINE, 100), 1);  // i degrees
    // The cosine is spread around the middle of the range: at 90 degrees it is 0 and lands on 128,
    // at 0 degrees it is 1 and reaches the maximum.
    EXPECT_EQ(ReadSamples(*e), (std::vector<uint32_t>{255, 128}));
    Bitmap f = Grey(3, 16, {0, 1, 65535});
    EXPECT_EQ(PX_MathFunctionBitmap(f.get(), MATH_FUNCTION_LOGARITHM, 100), 1);  // ln(i) x 1280
    // The logarithm of 0 does not exist and 0 is expected for it. For 65535 it is about 11.0903,
    // times 1280 is 14195.6, stored as 14195.
    EXPECT_EQ(ReadSamples(*f), (std::vector<uint32_t>{0, 0, 14195}));

    // Only the region changes; progress runs from 1 to 100; a stop is returned.
    Bitmap r = Grey(4, 16, {100, 100, 100, 100});
    RECT area{1, 0, 3, 1};
    SetBitmapRegionRect(r.get(), nullptr, &area, REGION_MODE_SET);
    {
        StatusRecorder recorder;
        EXPECT_EQ(PX_MathFunctionBitmap(r.get(), MATH_FUNCTION_SQUARE_ROOT, 1), 1);
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{1, 100}));
    }
    EXPECT_EQ(ReadSamples(*r), (std::vector<uint32_t>{100, 10, 10, 100}));
    // The second report answers 5. A run makes two reports, so this is the closing one, and its
    // answer must still reach the caller.
    StatusRecorder stop(2, 5);
    EXPECT_EQ(PX_MathFunctionBitmap(r.get(), MATH_FUNCTION_SQUARE_ROOT, 1), 5);
}

TEST(TableArithmetic, OutOfMemory) {
    for (int64_t allowed = 0; allowed < 40; ++allowed) {
        Bitmap b = Grey(3, 16, {1, 2, 3});
        SetKernelAllocationFailure(allowed);
        // The three calls share one allowance, so an allocation made by the first leaves less for
        // the others.
        const int32_t results[] = {PX_MultiplyBitmap(b.get(), 150), PX_ApplyMathLogicBitmap(b.get(), 3, 0x300),
                                   PX_MathFunctionBitmap(b.get(), 2, 3)};
        const bool refused = SetKernelAllocationFailure(-1) < 0;
        for (int32_t r : results) EXPECT_TRUE(r == 1 || (refused && r == RES_NO_MEMORY)) << allowed << ": " << r;
        if (!refused) break;
    }
}

// On 12- and 16-bit grey the family rewrites the stored rows itself; the result is the one
// the tone family's table application gives with the table the operation is defined by:
// every depth, whole or part field, signed or not, with a region, under every vector path.
TEST(TableArithmetic, DeepGreyAsTheToneTableGivesIt) {
    // The depth sets how many table entries there are; low and high set the field, which may be
    // narrower than the depth.
    struct Picture {
        int bpp, low, high;
        bool isSigned;
    };
    const Picture pictures[] = {{16, 0, 15, false}, {16, 0, 15, true}, {16, 0, 11, false},
                                {16, 4, 13, true},  {12, 0, 11, false}, {12, 2, 9, true}};
    // Pairs a call with the formula for its table. Operations without signedToo are skipped on
    // signed pictures, as their entry describes unsigned data.
    struct Operation {
        const char *name;
        std::function<int32_t(BitmapDescriptor *)> run;
        std::function<uint32_t(uint32_t i, uint32_t n)> entry;  // unsigned table entry i of n
        bool signedToo;
    };
    const Operation operations[] = {
        {"multiply 300", [](BitmapDescriptor *d) { return PX_MultiplyBitmap(d, 300); },
         [](uint32_t i, uint32_t n) { return std::min<uint32_t>(i * 3, n - 1); }, true},
        {"multiply 37", [](BitmapDescriptor *d) { return PX_MultiplyBitmap(d, 37); },
         [](uint32_t i, uint32_t n) { return std::min<uint32_t>(i * 37 / 100, n - 1); }, true},
        {"multiply 65536", [](BitmapDescriptor *d) { return PX_MultiplyBitmap(d, 65536); },
         [](uint32_t i, uint32_t n) {
             return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{i} * 65536 / 100, n - 1));
         }, true},
        {"multiply 100001", [](BitmapDescriptor *d) { return PX_MultiplyBitmap(d, 100001); },
         [](uint32_t i, uint32_t n) {
             // 65535 x 100001 is 6553565535 and needs more than 32 bits, so the operand is widened
             // before multiplying. Clamping to n - 1 comes before the cast back, which therefore
             // loses nothing.
             return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{i} * 100001 / 100, n - 1));
         }, true},
        {"add 1000", [](BitmapDescriptor *d) { return PX_ApplyMathLogicBitmap(d, 1000, MATH_OP_ADD); },
         [](uint32_t i, uint32_t n) { return std::min<uint32_t>(i + 1000, n - 1); }, false},
        {"add N", [](BitmapDescriptor *d) { return PX_ApplyMathLogicBitmap(d, 1 << d->bitsPerPixel, MATH_OP_ADD | 2); },
         [](uint32_t, uint32_t n) { return n - 1; }, false},
        {"add, inverted result", [](BitmapDescriptor *d) {
             return PX_ApplyMathLogicBitmap(d, 7, MATH_OP_ADD | MATH_RESULT_INVERT);
         },
         [](uint32_t i, uint32_t n) { return n - 1 - std::min<uint32_t>(i + 7, n - 1); }, false},
        {"xor", [](BitmapDescriptor *d) { return PX_ApplyMathLogicBitmap(d, 0x5A5, MATH_OP_XOR); },
         [](uint32_t i, uint32_t) { return i ^ 0x5A5u; }, false},
    };
    std::mt19937 random(11);
    ForEachCpuPath([&](CpuPath) {
        for (const Picture &p : pictures) {
            for (const Operation &op : operations) {
                if (p.isSigned && !op.signedToo) continue;
                SCOPED_TRACE(::testing::Message() << op.name << " on " << p.bpp << " bits, field " << p.low << ".."
                                                  << p.high << (p.isSigned ? " signed" : ""));
                const int width = 37, height = 3;
                std::vector<uint32_t> samples(width * height);
                // Masked to the depth and not to the field, so the bits outside a partial field
                // hold noise as well and their handling is compared too.
                for (uint32_t &v : samples) v = random() & ((1u << p.bpp) - 1);
                auto make = [&] {
                    Bitmap b = MakeBitmap(width, height, p.bpp, samples, BITMAP_ORDER_GRAY);
                    b->lowBit = p.low;
                    b->highBit = p.high;
                    if (p.isSigned) b->flags |= BITMAP_FLAG_SIGNED;
                    // An irregular shape: a one-pixel gap near the start, a row with nothing
                    // selected, and a gap late in the last row. The runs start at uneven
                    // positions, and the width of 37 is no multiple of a vector length.
                    SetPictureRegion(*b, {"##.##################################",
                                          ".....................................",
                                          "#####################.##############."});
                    return b;
                };
                const uint32_t n = 1u << p.bpp;
                std::vector<uint32_t> table(n);
                for (uint32_t i = 0; i < n; ++i) table[i] = op.entry(i, n);
                // Must happen before the table is applied: the entries were filled in unsigned
                // order and have to be rearranged for signed samples.
                if (p.isSigned) RotateLUTForSignedData(table.data(), n);
                Bitmap ours = make(), tone = make();
                StatusRecorder oursProgress;
                ASSERT_EQ(op.run(ours.get()), 1);
                // One recorder serves both runs, so the first list is copied and cleared before
                // the reference run; otherwise the two sets of reports would run together.
                const std::vector<int32_t> oursPercents = oursProgress.percents;
                oursProgress.percents.clear();
                // A failed ASSERT leaves just this lambda, so the remaining CPU paths are still
                // tried.
                ASSERT_EQ(ApplyLUT16(tone.get(), table.data(), n, 0, 0, 100), 1);
                EXPECT_EQ(ReadSamples(*ours), ReadSamples(*tone));
                EXPECT_EQ(oursPercents, oursProgress.percents);
                EXPECT_EQ(ours->lowBit, tone->lowBit);
                EXPECT_EQ(ours->highBit, tone->highBit);
            }
        }
    });
}

TEST(TableArithmetic, WordKernelsEveryPath) {
    for (uint32_t percent : {0u, 1u, 99u, 100u, 150u, 300u, 65535u, 65536u}) {
        for (uint32_t flip : {0u, 0x8000u}) {
            ExpectPathsMatchScalar(2, [&](uint8_t *row, size_t n) {
                std::vector<uint16_t> words(n), expect(n);
                // An empty vector may hand out a null pointer, which memcpy must not receive even
                // for zero bytes; hence the check on n here and at the write-back.
                if (n) std::memcpy(words.data(), row, 2 * n);
                // The flip turns signed words into an ascending unsigned range and back. At 150
                // percent the word 0xC000 becomes 0x4000, grows to 0x6000 and returns as 0xE000,
                // so -16384 gives -8192: the scaling starts from the lowest value, not from zero.
                for (size_t i = 0; i < n; ++i)
                    expect[i] = static_cast<uint16_t>(
                        std::min<uint64_t>(uint64_t{static_cast<uint32_t>(words[i] ^ flip)} * percent / 100, 65535) ^ flip);
                PickKernel(kMultiplyWords)(words.data(), n, percent, flip);
                ASSERT_EQ(words, expect) << "percent " << percent << " flip " << flip;
                // The result goes back into the helper's row, so that it can be compared between
                // the paths.
                if (n) std::memcpy(row, words.data(), 2 * n);
            });
        }
    }
    // Every word once, signed or not, for factors of each kind the vector path tells apart:
    // no hundredths, hundredths in quarters (exact), other hundredths (corrected), and the
    // words on both sides of where the product saturates.
    std::vector<uint16_t> every(65536);
    for (uint32_t percent : {0u, 1u, 25u, 37u, 50u, 75u, 99u, 100u, 101u, 125u, 200u, 300u, 333u, 6553u, 65535u, 65536u}) {
        for (uint32_t flip : {0u, 0x8000u}) {
            ForEachCpuPath([&](CpuPath) {
                // Refilled for each path, because the kernel overwrites the words in place.
                for (uint32_t i = 0; i < 65536; ++i) every[i] = static_cast<uint16_t>(i);
                PickKernel(kMultiplyWords)(every.data(), every.size(), percent, flip);
                for (uint32_t i = 0; i < 65536; ++i) {
                    // At 300 percent, for example, 21845 gives exactly 65535, and 21846 is the
                    // first to be clamped.
                    const uint64_t product = uint64_t{i ^ flip} * percent / 100;
                    ASSERT_EQ(every[i], std::min<uint64_t>(product, 65535) ^ flip) << i << " x " << percent << " flip " << flip;
                }
            });
        }
    }
    for (uint32_t constant : {0u, 1u, 1000u, 65535u, 65536u}) {
        ExpectPathsMatchScalar(2, [&](uint8_t *row, size_t n) {
            std::vector<uint16_t> words(n), expect(n);
            if (n) std::memcpy(words.data(), row, 2 * n);
            // The sum is formed in 32 bits, where 65535 + 65536 still fits, and clamped before it
            // is narrowed. With the constant 65536 even a zero word saturates.
            for (size_t i = 0; i < n; ++i) expect[i] = static_cast<uint16_t>(std::min<uint32_t>(words[i] + constant, 65535));
            PickKernel(kAddWords)(words.data(), n, constant);
            ASSERT_EQ(words, expect) << "constant " << constant;
            if (n) std::memcpy(row, words.data(), 2 * n);
        });
    }
}

TEST(TableArithmetic, AllocationSweep) {
    // The percentage and the constant are fixed inside the callbacks, which leaves the helper free
    // to choose the bitmaps and the point of failure.
    SweepAllocationFailures("multiply", [](BitmapDescriptor *d) { return PX_MultiplyBitmap(d, 150); });
    SweepAllocationFailures("add constant", [](BitmapDescriptor *d) { return PX_ApplyMathLogicBitmap(d, 100, MATH_OP_ADD); });
}
