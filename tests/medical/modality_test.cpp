// Modality tables, caller-given and linear.
#include "medical/medical.h"
#include "frame/scoped.h"
#include "platform/core/allocation_failure.h"
#include "support/allocation_sweep.h"
#include "support/cpu_paths.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace pxtest;

namespace {

// Builds deep grey bitmaps only. The 8-bit cases below call MakeBitmap themselves because they
// need a 256-entry grey palette, which this helper does not supply.
Bitmap Grey(int width, int height, int bpp, const std::vector<uint32_t> &samples) {
    return MakeBitmap(width, height, bpp, samples, BITMAP_ORDER_GRAY);
}

// Fills in the size field as well, because the call refuses a descriptor whose size is off. With
// `first` 1000 and 100 entries, input 1000 takes entry 0 and input 1099 takes entry 99.
ModalityLUTDescriptor Lut(uint32_t entries, int32_t first, uint32_t bits) {
    return ModalityLUTDescriptor{sizeof(ModalityLUTDescriptor), entries, first, bits};
}

// Gives the stored pattern of a signed value: two's complement cut to `bits` bits. Bits(-1024, 13)
// is 8192 - 1024 = 7168, and Bits(-1, 12) is 4095. `bits` has to stay below 32, since a shift of a
// 32-bit one by 32 is undefined.
uint32_t Bits(int32_t v, int bits) { return static_cast<uint32_t>(v) & ((1u << bits) - 1); }

}  // namespace

// Each refused call breaks one thing and leaves the other arguments valid, so the expected code
// can only come from that one check.
TEST(Modality, CheckOrder) {
    Bitmap b = Grey(2, 1, 16, {1, 2});
    const std::vector<uint16_t> table(16, 3);
    ModalityLUTDescriptor lut = Lut(16, 0, 16);
    BitmapDescriptor wrongSize = *b;
    // Picks a size that differs from the real one in either case: 160 if the descriptor has 164
    // bytes, otherwise 164.
    wrongSize.size = 164 == PX_DESCRIPTOR_SIZE ? 160 : 164;
    EXPECT_EQ(PX_ApplyModalityLUT(nullptr, table.data(), &lut, 0), RES_NULL_POINTER);
    EXPECT_EQ(PX_ApplyModalityLUT(&wrongSize, table.data(), &lut, 0), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_ApplyModalityLUT(b.get(), table.data(), nullptr, 0), RES_NULL_POINTER);
    ModalityLUTDescriptor badSize = lut;
    badSize.size = 12;
    EXPECT_EQ(PX_ApplyModalityLUT(b.get(), table.data(), &badSize, 0), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_ApplyModalityLUT(b.get(), nullptr, &lut, 0), RES_NULL_POINTER);
    Bitmap grey8 = MakeBitmap(2, 1, 8, {1, 2}, BITMAP_ORDER_BGR, GreyPalette(256));
    Bitmap grey4 = MakeBitmap(2, 1, 4, {1, 2}, BITMAP_ORDER_BGR, GreyPalette(16));
    Bitmap colour = MakeBitmap(2, 1, 24, {});
    // Both sample paths have to refuse the same descriptors: no entries, 0 bits per entry, and 17
    // bits, one more than a 16-bit table word can hold.
    for (BitmapDescriptor *d : {b.get(), grey8.get()}) {
        // Refused on the 8-bit path as on the deep one, before anything is read.
        ModalityLUTDescriptor none = Lut(0, 0, 16), zeroBits = Lut(16, 0, 0), wideBits = Lut(16, 0, 17);
        EXPECT_EQ(PX_ApplyModalityLUT(d, table.data(), &none, 0), RES_INVALID_PARAMETER);
        EXPECT_EQ(PX_ApplyModalityLUT(d, table.data(), &zeroBits, 0), RES_INVALID_PARAMETER);
        EXPECT_EQ(PX_ApplyModalityLUT(d, table.data(), &wideBits, 0), RES_INVALID_PARAMETER);
    }
    EXPECT_EQ(PX_ApplyModalityLUT(grey4.get(), table.data(), &lut, 0), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_ApplyModalityLUT(colour.get(), table.data(), &lut, 0), RES_INVALID_PARAMETER);
    // Set only now, after the loop, so that the refusals of the 8-bit bitmap above come from the
    // table descriptor and not from its sign.
    grey8->flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_ApplyModalityLUT(grey8.get(), table.data(), &lut, 0), RES_SIGNED_DATA_NOT_SUPPORTED);
    // None of the refused calls on this bitmap may have touched its samples.
    EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{1, 2}));

    EXPECT_EQ(PX_ApplyLinearModalityLUT(nullptr, 0, 1, 0), RES_NULL_POINTER);
    // A copy of the descriptor with only the allocated flag cleared. The size is still right, so
    // this refusal is separate from the size check that follows.
    BitmapDescriptor unallocated = *b;
    unallocated.flags &= ~BITMAP_FLAG_ALLOCATED;
    EXPECT_EQ(PX_ApplyLinearModalityLUT(&unallocated, 0, 1, 0), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_ApplyLinearModalityLUT(&wrongSize, 0, 1, 0), RES_INVALID_STRUCT_SIZE);
}

TEST(Modality, TablesOnDeepData) {
    {
        // Identity on 12 bits: every stored value maps to its own entry.
        std::vector<uint16_t> identity(4096);
        // With 4096 entries and first input 0, every 12-bit value has an entry of its own and no
        // input is clamped to an end of the table.
        for (int i = 0; i < 4096; ++i) identity[i] = static_cast<uint16_t>(i);
        const std::vector<uint32_t> samples = {0, 1, 100, 2048, 4094, 4095};
        Bitmap b = Grey(6, 1, 12, samples);
        ModalityLUTDescriptor lut = Lut(4096, 0, 12);
        EXPECT_EQ(PX_ApplyModalityLUT(b.get(), identity.data(), &lut, MODALITY_UPDATE_RANGE), 1);
        EXPECT_EQ(ReadSamples(*b), samples);
        // The picture holds both 0 and 4095, so the range measured after the rewrite has to be the
        // full 12 bits.
        EXPECT_EQ(b->minValue, 0);
        EXPECT_EQ(b->maxValue, 4095);
    }
    {
        // First 1000, 100 entries: inputs up to 1000 take entry 0, from 1099 on entry 99.
        std::vector<uint16_t> table(100);
        for (int i = 0; i < 100; ++i) table[i] = static_cast<uint16_t>(10 * i + 5);
        // Entry i holds 10 i + 5. Input 1050 takes entry 50, which is 505. Inputs 0 and 1000 share
        // entry 0 (5), and 1099 and 60000 share entry 99 (995).
        Bitmap b = Grey(6, 1, 16, {0, 1000, 1001, 1050, 1099, 60000});
        ModalityLUTDescriptor lut = Lut(100, 1000, 16);
        EXPECT_EQ(PX_ApplyModalityLUT(b.get(), table.data(), &lut, 0), 1);
        EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{5, 5, 15, 505, 995, 995}));
    }
    {
        // Widening: 16 bits per entry into field 4..11 of 16-bit data gives 0..15.
        std::vector<uint16_t> table(256);
        // Multiplying by 257 repeats the byte in both halves, so 0..255 spreads over the full
        // 0..65535.
        for (int i = 0; i < 256; ++i) table[i] = static_cast<uint16_t>(i * 257);
        // The field 4..11 of 0x0AB0 is 0xAB, or 171, and 171 * 257 is 0xABAB. The field of 0x0010
        // is 1, which gives 0x0101. The results fill all 16 bits, so the field has to become
        // 0..15.
        Bitmap b = Grey(2, 1, 16, {0x0AB0, 0x0010});
        b->lowBit = 4;
        b->highBit = 11;
        ModalityLUTDescriptor lut = Lut(256, 0, 16);
        EXPECT_EQ(PX_ApplyModalityLUT(b.get(), table.data(), &lut, MODALITY_WIDEN_FIELD), 1);
        EXPECT_EQ(b->lowBit, 0);
        EXPECT_EQ(b->highBit, 15);
        EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{0xABAB, 0x0101}));
    }
    {
        // A field that cannot grow enough keeps its range.
        std::vector<uint16_t> table(16, 0xFFFF);
        // The entries have 16 bits but the samples only 12, so even the whole sample could not
        // hold them. The widening flag then changes nothing and the call still succeeds.
        Bitmap b = Grey(1, 1, 12, {0x0F0});
        b->lowBit = 0;
        b->highBit = 7;
        ModalityLUTDescriptor lut = Lut(16, 0, 16);
        EXPECT_EQ(PX_ApplyModalityLUT(b.get(), table.data(), &lut, MODALITY_WIDEN_FIELD), 1);
        EXPECT_EQ(b->lowBit, 0);
        EXPECT_EQ(b->highBit, 7);
    }
    {
        // The whole sample as input for the run, and a region that keeps the others.
        std::vector<uint16_t> table(65536);
        // The table runs backwards, so the result shows which bits were the input. The whole
        // sample 0x1234 gives 0xEDCB; the field 8..15 alone would be 0x12 and would give 0xFFED.
        for (int i = 0; i < 65536; ++i) table[i] = static_cast<uint16_t>(65535 - i);
        Bitmap b = Grey(3, 1, 16, {0x1234, 0x00FF, 7});
        b->lowBit = 8;
        b->highBit = 15;
        // The right and bottom edges of the rectangle are exclusive. It takes in the first two
        // pixels, and the third has to keep its 7.
        RECT area{0, 0, 2, 1};
        SetBitmapRegionRect(b.get(), nullptr, &area, REGION_MODE_SET);
        ModalityLUTDescriptor lut = Lut(65536, 0, 16);
        EXPECT_EQ(PX_ApplyModalityLUT(b.get(), table.data(), &lut, MODALITY_WHOLE_SAMPLE), 1);
        EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{0xEDCB, 0xFF00, 7}));
        EXPECT_EQ(b->highBit, 15);
        EXPECT_EQ(b->lowBit, 0);
    }
}

TEST(Modality, EightBitPathAndSignedEnds) {
    // The first entry is stored as 65533, the 16-bit pattern of -3. The table begins at input 10,
    // so inputs 0, 9 and 10 share that entry, 11 and 12 take 50 and 60, and 200 is clamped to the
    // last entry.
    std::vector<uint16_t> table = {static_cast<uint16_t>(-3), 50, 60, 200};
    Bitmap b = MakeBitmap(6, 1, 8, {0, 9, 10, 11, 12, 200}, BITMAP_ORDER_BGR, GreyPalette(256));
    RECT area{0, 0, 6, 1};
    SetBitmapRegionRect(b.get(), nullptr, &area, REGION_MODE_SET);  // samples, not the palette
    ModalityLUTDescriptor lut = Lut(4, 10, 8);
    EXPECT_EQ(PX_ApplyModalityLUT(b.get(), table.data(), &lut, MODALITY_SIGNED_ENTRIES), 1);
    // Entry 0 read signed: -3 keeps its low byte 253.
    EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{253, 253, 253, 50, 60, 200}));
}

// Each block checks the sign and the field the operation chooses for its output, then the values
// computed for them. The choice depends on the line, the flags and the free bits above the field.
TEST(Modality, LinearTables) {
    {
        // Intercept -1024 on 16-bit data 0..4095 with field 0..11: signed, one bit wider.
        Bitmap b = Grey(3, 1, 16, {0, 4095, 1024});
        b->lowBit = 0;
        b->highBit = 11;
        EXPECT_EQ(PX_ApplyLinearModalityLUT(b.get(), -1024.0, 1.0, MODALITY_WIDEN_FIELD | MODALITY_UPDATE_RANGE), 1);
        EXPECT_TRUE(b->flags & BITMAP_FLAG_SIGNED);
        EXPECT_EQ(b->lowBit, 0);
        // The outputs run from -1024 to 3071. Signed 12 bits end at 2047, so a 13th bit is needed,
        // and the 16-bit samples have room for it.
        EXPECT_EQ(b->highBit, 12);
        EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{Bits(-1024, 13), 3071, 0}));
        EXPECT_EQ(b->minValue, -1024);
        EXPECT_EQ(b->maxValue, 3071);
    }
    {
        // The same on 12-bit data has no free bit: unsigned, values below 0 become 0.
        Bitmap b = Grey(3, 1, 12, {0, 4095, 1500});
        EXPECT_EQ(PX_ApplyLinearModalityLUT(b.get(), -1024.0, 1.0, MODALITY_WIDEN_FIELD), 1);
        EXPECT_FALSE(b->flags & BITMAP_FLAG_SIGNED);
        // 0 - 1024 is negative and is clamped to 0, 4095 gives 3071 and 1500 gives 476. Keeping
        // the output unsigned saves the top value, which signed 12 bits would cut to 2047.
        EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{0, 3071, 476}));
    }
    {
        // Unsigned 12-bit field of 16-bit data, no widening: the table covers the stored
        // inputs 0..4095, its outputs clipped to the signed 12-bit range.
        Bitmap b = Grey(5, 1, 16, {0, 1000, 2047, 3195, 4095});
        b->lowBit = 0;
        b->highBit = 11;
        EXPECT_EQ(PX_ApplyLinearModalityLUT(b.get(), -1024.0, 1.0, MODALITY_UPDATE_RANGE), 1);
        EXPECT_TRUE(b->flags & BITMAP_FLAG_SIGNED);
        EXPECT_EQ(b->highBit, 11);
        // 1000 gives -24, stored as 4072, and 2047 gives 1023. Inputs 3195 and 4095 would give
        // 2171 and 3071, and both stop at 2047.
        EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{Bits(-1024, 12), Bits(-24, 12), 1023, 2047, 2047}));
        // The measured range is that of the clipped samples, read with the new sign, and not the
        // range of the line before clipping.
        EXPECT_EQ(b->minValue, -1024);
        EXPECT_EQ(b->maxValue, 2047);
    }
    {
        // Signed inputs with an unsigned output: the negative inputs have entries too.
        Bitmap b = Grey(4, 1, 12, {Bits(-2048, 12), Bits(-1, 12), 0, 2047});
        // The sign flag makes the first two samples -2048 and -1. With the intercept 2048 they
        // become 0 and 2047, so the output range is exactly 0..4095 and the flag has to be
        // cleared.
        b->flags |= BITMAP_FLAG_SIGNED;
        EXPECT_EQ(PX_ApplyLinearModalityLUT(b.get(), 2048.0, 1.0, 0), 1);
        EXPECT_FALSE(b->flags & BITMAP_FLAG_SIGNED);
        EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{0, 2047, 2048, 4095}));
    }
    {
        // Slope 2 without widening: clamped at the field's top.
        Bitmap b = Grey(3, 1, 12, {0, 1000, 3000});
        EXPECT_EQ(PX_ApplyLinearModalityLUT(b.get(), 10.0, 2.0, 0), 1);
        // 2 * 1000 + 10 is 2010. 2 * 3000 + 10 is 6010, which is above the 12-bit top and becomes
        // 4095 instead of wrapping around.
        EXPECT_EQ(ReadSamples(*b), (std::vector<uint32_t>{10, 2010, 4095}));
    }
}

TEST(Modality, ProgressStopsAndMemory) {
    std::vector<uint16_t> table(4096);
    for (int i = 0; i < 4096; ++i) table[i] = static_cast<uint16_t>(4095 - i);
    ModalityLUTDescriptor lut = Lut(4096, 0, 12);
    std::vector<uint32_t> samples(4 * 4, 1);
    {
        Bitmap b = Grey(4, 4, 12, samples);
        StatusRecorder recorder;
        EXPECT_EQ(PX_ApplyModalityLUT(b.get(), table.data(), &lut, 0), 1);
        // One report at the start and one after each of the four rows.
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 25, 50, 75, 100}));
    }
    {
        Bitmap b = Grey(4, 4, 12, samples);
        // A field narrower than the sample makes a difference visible: the whole-sample run ends
        // with another field, so a stopped run has to put 2..9 back.
        b->lowBit = 2;
        b->highBit = 9;
        StatusRecorder recorder(1, 6);
        // The callback stops the run at its first report, and its answer 6 comes back as the
        // result of the call.
        EXPECT_EQ(PX_ApplyModalityLUT(b.get(), table.data(), &lut, MODALITY_WHOLE_SAMPLE), 6);
        EXPECT_EQ(ReadSamples(*b), samples);
        EXPECT_EQ(b->lowBit, 2);  // given back: nothing was written
        EXPECT_EQ(b->highBit, 9);
    }
    // `allowed` is the number of allocations that succeed before one is refused. It grows by one
    // each round, so the refusal moves through the allocations one at a time, until a round needs
    // no more than it was allowed.
    for (int64_t allowed = 0; allowed < 40; ++allowed) {
        Bitmap b = Grey(4, 4, 12, samples);
        SetKernelAllocationFailure(allowed);
        const int32_t direct = PX_ApplyModalityLUT(b.get(), table.data(), &lut, MODALITY_UPDATE_RANGE);
        // Runs on the same bitmap and the same allowance, whether the first call succeeded or not.
        // A refusal can therefore fall in either call.
        const int32_t linear = PX_ApplyLinearModalityLUT(b.get(), -5.0, 1.0, MODALITY_WIDEN_FIELD);
        // Switches the refusals off again before the checks run. A negative answer tells that an
        // allocation was refused in this round.
        const bool refused = SetKernelAllocationFailure(-1) < 0;
        // Success is accepted in spite of a refusal, because the operation may go on without the
        // memory. A failure is accepted only if an allocation really was refused, and only with
        // the out-of-memory code.
        EXPECT_TRUE(direct == 1 || (refused && direct == RES_NO_MEMORY)) << allowed << ": " << direct;
        EXPECT_TRUE(linear == 1 || (refused && linear == RES_NO_MEMORY)) << allowed << ": " << linear;
        if (!refused) break;
    }
}

// Where a refused allocation leaves the operations to rewrite the rows one by one, the
// result is the one the table of every stored value gives: every depth, a part field or
// the whole sample, signed or not, widened or not, with a region of odd columns.
TEST(Modality, RowByRowAndTableOfStoredValuesAgree) {
    // `low` and `high` are the bit positions of the stored field inside a sample of `bpp` bits,
    // both inclusive. `flags` goes to both operations unchanged.
    struct Case {
        int bpp, low, high;
        bool isSigned;
        uint32_t flags;
    };
    const Case cases[] = {
        {16, 0, 15, false, 0}, {16, 0, 11, false, MODALITY_WIDEN_FIELD}, {16, 4, 11, true, MODALITY_WIDEN_FIELD},
        {16, 2, 9, false, MODALITY_WHOLE_SAMPLE}, {12, 0, 11, false, 0}, {12, 3, 8, true, MODALITY_WIDEN_FIELD},
        {12, 0, 7, false, MODALITY_UPDATE_RANGE},
    };
    std::vector<uint16_t> table(300);
    // The largest entry is 299 * 211 + 7 = 63096, so the table does not wrap at 16 bits. Many
    // entries exceed the 14 bits named in the descriptor, so the reduction to the entry width is
    // exercised too.
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint16_t>(i * 211 + 7);
    // The table covers inputs -40 to 259. Signed fields reach the entries below 40, and larger or
    // smaller inputs are clamped to the ends.
    const ModalityLUTDescriptor lut = Lut(300, -40, 14);
    std::mt19937 random(9);
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bpp << " bits, field " << c.low << ".." << c.high << " flags " << c.flags);
        std::vector<uint32_t> samples(13 * 4);
        // Random over the whole sample, so the bits outside a part field are set as well. The
        // fixed seed gives the same picture in each run.
        for (uint32_t &v : samples) v = random() & ((1u << c.bpp) - 1);
        // The operations rewrite samples, field and sign in place, so each run needs a new bitmap
        // with the same contents.
        auto make = [&] {
            Bitmap b = Grey(13, 4, c.bpp, samples);
            b->lowBit = c.low;
            b->highBit = c.high;
            if (c.isSigned) b->flags |= BITMAP_FLAG_SIGNED;
            SetPictureRegion(*b, {"#.##.########", ".###########.", "#############", "...#...#...#."});
            return b;
        };
        for (int linear = 0; linear < 2; ++linear) {
            auto run = [&](BitmapDescriptor *d) {
                return linear ? PX_ApplyLinearModalityLUT(d, -300.0, 1.5, c.flags)
                              : PX_ApplyModalityLUT(d, table.data(), &lut, c.flags | MODALITY_SIGNED_ENTRIES);
            };
            // The reference comes from a run with no allocation refused. The runs below have to
            // match it in samples, field and flags.
            Bitmap plain = make();
            ASSERT_EQ(run(plain.get()), 1);
            int absorbed = 0;
            for (int64_t allowed = 0; allowed < 40; ++allowed) {
                Bitmap b = make();
                SetKernelAllocationFailure(allowed);
                const int32_t answer = run(b.get());
                // No allocation was refused in this round, so a larger allowance would only repeat
                // it.
                if (SetKernelAllocationFailure(-1) >= 0) break;
                // A run that gave up has nothing to compare. Only the runs that succeeded in spite
                // of a refusal are of interest here.
                if (answer != 1) continue;
                ++absorbed;
                EXPECT_EQ(ReadSamples(*b), ReadSamples(*plain)) << "linear " << linear << ", refusal " << allowed;
                EXPECT_EQ(b->lowBit, plain->lowBit);
                EXPECT_EQ(b->highBit, plain->highBit);
                EXPECT_EQ(b->flags, plain->flags);
            }
            // 16-bit words over the whole sample are rewritten where they are, with no table.
            const bool wholeWords = c.bpp == 16 && ((c.low == 0 && c.high == 15) || (c.flags & MODALITY_WHOLE_SAMPLE));
            // Without this count the test would also pass if every refused run simply failed and
            // nothing was ever compared.
            if (!wholeWords) {
                EXPECT_GT(absorbed, 0) << "linear " << linear;
            }
        }
    }
}

// Linear tables of whole numbers or binary fractions are computed as lines instead of
// looked up (other ones are looked up on both sides here). The same rewrite through
// PX_ApplyModalityLUT with the table the linear operation is defined to build (for the
// sign and field its full run chose) goes through the table: samples, descriptor, result
// and progress agree, also when the callback stops the rewrite.
TEST(Modality, LinearLineAndTableAgree) {
    struct Picture {
        int bpp, low, high;
        bool isSigned;
    };
    // Full and part fields, signed and unsigned, in both depths. The fields that start at bit 1, 2
    // or 4 also need a shift to reach their value.
    const Picture pictures[] = {{16, 0, 15, false}, {16, 0, 15, true}, {16, 0, 11, false}, {16, 4, 11, true},
                                {16, 2, 13, false}, {12, 0, 11, false}, {12, 1, 10, true}};
    struct Line {
        double intercept, slope;
    };
    // Rising, falling and constant lines, the identity, and slopes such as 1.2 and -0.1 that have
    // no exact binary form. The last line gives 0 at input 3000 and 1000000 more per step, so
    // nearly all its values are far outside the output field.
    const Line lines[] = {{0, 2},    {-1024, 1}, {0, 1},          {5000, -3},      {-7, 4},   {300, -1},
                          {0, -2},   {0, 0},     {-1024.5, 1.5},  {100.25, -0.75}, {0, 0.5},  {-1000.3, 1.2},
                          {7.5, -0.1}, {0, 1e-3}, {-3e9, 1e6}};
    const uint32_t flagSets[] = {0, MODALITY_WIDEN_FIELD, MODALITY_WIDEN_FIELD | MODALITY_UPDATE_RANGE};
    std::mt19937 random(21);
    // Everything inside is repeated for each CPU path, because each has to give the same samples
    // as the table.
    ForEachCpuPath([&](CpuPath) {
        for (const Picture &p : pictures) {
            // The width of 19 is no multiple of 4, 8 or 16, so code that handles several pixels at
            // a time has some left over at the end of a row.
            std::vector<uint32_t> samples(19 * 5);
            for (uint32_t &v : samples) v = random() & ((1u << p.bpp) - 1);
            auto make = [&] {
                Bitmap b = Grey(19, 5, p.bpp, samples);
                b->lowBit = p.low;
                b->highBit = p.high;
                if (p.isSigned) b->flags |= BITMAP_FLAG_SIGNED;
                // The rows are full, every second pixel, empty, full with one gap, and full but
                // for the first pixel, so runs of different lengths and starts occur.
                SetPictureRegion(*b, {"###################", "#.#.#.#.#.#.#.#.#.#", "...................",
                                      "##########.########", ".##################"});
                return b;
            };
            for (const Line &line : lines) {
                for (uint32_t flags : flagSets) {
                    SCOPED_TRACE(::testing::Message() << p.bpp << " bits, field " << p.low << ".." << p.high
                                                      << (p.isSigned ? " signed" : "") << ", " << line.slope
                                                      << " x + " << line.intercept << ", flags " << flags);
                    // The sign and the field the full run chose, and the table for them.
                    Bitmap full = make();
                    // The table needs the output sign and width before it can be built, and the
                    // operation chooses both from the line and the flags. They are therefore read
                    // from a finished run.
                    ASSERT_EQ(PX_ApplyLinearModalityLUT(full.get(), line.intercept, line.slope, flags), 1);
                    const bool outSigned = (full->flags & BITMAP_FLAG_SIGNED) != 0;
                    const int bits = full->highBit - full->lowBit + 1, inBits = p.high - p.low + 1;
                    // The smallest input value, which belongs to entry 0. A signed field 4..11 has
                    // 8 bits, so it starts at -128 and the table has 256 entries.
                    const int64_t first = p.isSigned ? -(int64_t{1} << (inBits - 1)) : 0;
                    const int64_t lo = outSigned ? -(int64_t{1} << (bits - 1)) : 0;
                    const int64_t hi = outSigned ? (int64_t{1} << (bits - 1)) - 1 : (int64_t{1} << bits) - 1;
                    std::vector<uint16_t> table(size_t{1} << inBits);
                    for (size_t k = 0; k < table.size(); ++k) {
                        // Fractions are cut toward zero, after the sum. With slope 1.5 and
                        // intercept -1024.5, input 0 gives -1024 and not -1025.
                        const double v = std::trunc(static_cast<double>(first + static_cast<int64_t>(k)) * line.slope +
                                                    line.intercept);
                        // The inner clamp keeps the number within 64 bits, as converting a larger
                        // double would be undefined. The outer one holds it in the output field.
                        // The cast keeps the low 16 bits, so -1024 is stored as 0xFC00.
                        table[k] = static_cast<uint16_t>(
                            std::clamp(static_cast<int64_t>(std::clamp(v, -4.0e18, 4.0e18)), lo, hi));
                    }
                    const ModalityLUTDescriptor lut = Lut(static_cast<uint32_t>(table.size()), static_cast<int32_t>(first),
                                                          static_cast<uint32_t>(bits));
                    for (int stopAt : {0, 3}) {
                        SCOPED_TRACE(::testing::Message() << "stop at " << stopAt);
                        Bitmap byLine = make(), byTable = make();
                        StatusRecorder lineProgress(stopAt, 7);
                        const int32_t lineAnswer =
                            PX_ApplyLinearModalityLUT(byLine.get(), line.intercept, line.slope, flags);
                        // Copied before the recorder is cleared and before the second operation
                        // runs, so the comparison below has the reports of the linear run alone.
                        const std::vector<int32_t> linePercents = lineProgress.percents;
                        lineProgress.percents.clear();
                        int32_t tableAnswer = 0;
                        {
                            StatusRecorder tableProgress(stopAt, 7);
                            // The entries are read signed when the linear run chose a signed
                            // output. The range flag is left out here; the range is measured
                            // separately below.
                            tableAnswer = PX_ApplyModalityLUT(byTable.get(), table.data(), &lut,
                                                              (outSigned ? MODALITY_SIGNED_ENTRIES : 0u) |
                                                                  (flags & MODALITY_WIDEN_FIELD));
                            EXPECT_EQ(linePercents, tableProgress.percents);
                        }
                        // Only a finished run has a new range. It is measured by PX_GetMinMaxVal
                        // under a silent callback, since the reports of this extra measure are no
                        // part of the comparison.
                        if (tableAnswer == 1 && (flags & MODALITY_UPDATE_RANGE)) {
                            SilentStatusCallback silent;
                            ASSERT_EQ(PX_GetMinMaxVal(byTable.get(), &byTable->minValue, &byTable->maxValue), 1);
                        }
                        EXPECT_EQ(lineAnswer, tableAnswer);
                        // For a stopped run this compares pictures rewritten in part, so both ways
                        // have to take the rows in the same order and stop at the same one.
                        EXPECT_EQ(ReadSamples(*byLine), ReadSamples(*byTable));
                        EXPECT_EQ(byLine->flags, byTable->flags);
                        EXPECT_EQ(byLine->lowBit, byTable->lowBit);
                        EXPECT_EQ(byLine->highBit, byTable->highBit);
                        EXPECT_EQ(byLine->minValue, byTable->minValue);
                        EXPECT_EQ(byLine->maxValue, byTable->maxValue);
                    }
                }
            }
        }
    });
}

// The measure behind the linear table reads the rows from the last (where the rewrite
// that follows it starts reading) and ends once the field's two ends are found, with the
// results of the full scan, also inside a region.
TEST(Modality, FieldRangeEndsEarlyWithTheSameRange) {
    struct Picture {
        int bpp, low, high;
        bool isSigned;
        uint32_t least, most;  // stored samples of the field's ends, put in the first row
    };
    // The ends are given as whole samples. 0xF000 has bits set above the field 0..11 and still
    // reads as 0, the least value. 0x200 in the signed field 2..9 is 0x80, or -128, and 0x1FC is
    // 127.
    const Picture pictures[] = {{16, 0, 15, false, 0, 0xFFFF},     {16, 0, 15, true, 0x8000, 0x7FFF},
                                {16, 0, 11, false, 0xF000, 0x0FFF}, {16, 4, 11, true, 0x0800, 0x07F0},
                                {12, 0, 11, false, 0, 0xFFF},      {12, 2, 9, true, 0x200, 0x1FC}};
    std::mt19937 random(5);
    for (const Picture &p : pictures) {
        // Bit 0 puts both ends in row 0, bit 1 chooses which end the last row falls short of, and
        // bit 2 adds the region. The eight values cover every combination.
        for (int ends = 0; ends < 8; ++ends) {
            const bool region = (ends & 4) != 0;
            SCOPED_TRACE(::testing::Message() << p.bpp << " bits, field " << p.low << ".." << p.high
                                              << (p.isSigned ? " signed" : "") << (ends & 1 ? ", ends in row 0" : "")
                                              << (ends & 2 ? ", short of the top" : ", short of the bottom")
                                              << (region ? ", region" : ""));
            std::vector<uint32_t> samples(9 * 6);
            // Away from the ends unless they are put in.
            for (uint32_t &v : samples) v = (random() % 200 + 20) << p.low;
            // In the last row, which is read first, one end and one short of the other: the
            // scan goes on.
            samples[47] = ends & 2 ? p.least : p.least + (1u << p.low);
            // One step of the field is 1 << low in the stored sample. For the field 4..11 the top
            // sample 0x07F0 becomes 0x07E0, so the value falls from 127 to 126.
            samples[48] = ends & 2 ? p.most - (1u << p.low) : p.most;
            // Row 0 is read last, so an end placed here is missed by a scan that stops too soon.
            // Both pixels lie inside the region's first row.
            if (ends & 1) {
                samples[1] = p.least;
                samples[4] = p.most;
            }
            samples[50] = (p.isSigned ? 1u : 7u) << p.low;
            // With the region on, this pixel must not count. If it did, the scan would find the
            // top end in the last row and could stop with a wrong maximum.
            samples[45] = p.most;  // outside the region
            // Two equal bitmaps, one for each measure, so that neither sees anything the other may
            // have changed.
            Bitmap a = Grey(9, 6, p.bpp, samples), b = Grey(9, 6, p.bpp, samples);
            for (BitmapDescriptor *d : {a.get(), b.get()}) {
                d->lowBit = p.low;
                d->highBit = p.high;
                if (p.isSigned) d->flags |= BITMAP_FLAG_SIGNED;
                if (region)
                    SetPictureRegion(*d, {".########", "##.######", "#########", "####.####", ".........", ".#####.##"});
            }
            int32_t fullLow = 0, fullHigh = 0, low = 0, high = 0;
            // The full scan is the reference. The early-ending measure has to find the same two
            // values, whether or not it read all rows.
            ASSERT_EQ(PX_GetMinMaxVal(a.get(), &fullLow, &fullHigh), 1);
            ASSERT_EQ(MeasureFieldRange(b.get(), &low, &high), 1);
            EXPECT_EQ(low, fullLow);
            EXPECT_EQ(high, fullHigh);
        }
    }
    EXPECT_EQ(MeasureFieldRange(nullptr, nullptr, nullptr), RES_NULL_POINTER);
}

TEST(Modality, AllocationSweep) {
    // The values do not matter here, only how the operation behaves when memory is refused. Both
    // optional steps are switched on, so their allocations are in the sweep too.
    const std::vector<uint16_t> table(4096, 1234);
    const ModalityLUTDescriptor lut = Lut(4096, 0, 12);
    SweepAllocationFailures("modality table", [&](BitmapDescriptor *d) {
        return PX_ApplyModalityLUT(d, table.data(), &lut, MODALITY_WIDEN_FIELD | MODALITY_UPDATE_RANGE);
    });
    SweepAllocationFailures("linear modality", [](BitmapDescriptor *d) {
        return PX_ApplyLinearModalityLUT(d, -100.0, 2.0, MODALITY_WIDEN_FIELD | MODALITY_UPDATE_RANGE);
    });
}
