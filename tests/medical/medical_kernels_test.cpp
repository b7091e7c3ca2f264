// Row kernels of the medical family: every path against the plain loop, and the plain loop
// against the sample-by-sample definition, on every length and alignment.
#include "medical/medical_kernels.h"
#include "support/cpu_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace pxtest;

namespace {

// The length check keeps memcpy away from the pointer of an empty vector, which may be null.
std::vector<uint16_t> RandomWords(size_t n, uint32_t seed) {
    const std::vector<uint8_t> bytes = RandomBytes(2 * n, seed);
    std::vector<uint16_t> words(n);
    if (n) std::memcpy(words.data(), bytes.data(), 2 * n);
    return words;
}

// Two 12-bit samples share three bytes. An even sample starts at its group and takes the low 12
// bits of a little-endian word; an odd one starts a byte later and takes the high 12. The bytes BC
// FA DE hold 0xABC and then 0xDEF. Both bytes of the word are read, so the row must reach that
// far.
uint32_t Packed12(const uint8_t *row, size_t i) {
    const uint8_t *q = row + i / 2 * 3 + (i & 1);
    const uint32_t word = q[0] | (static_cast<uint32_t>(q[1]) << 8);
    return (i & 1) ? word >> 4 : word & 0xFFFu;
}

}  // namespace

TEST(MedicalKernels, MinMaxWordsEveryPathEveryField) {
    struct Field {
        uint32_t shift, mask;
        bool isSigned;
    };
    // The field at shift 15 is a single signed bit, the narrowest case: its values are 0 and -1.
    const Field fields[] = {{0, 0xFFFF, false}, {0, 0xFFFF, true}, {0, 0xFFF, false}, {4, 0xFF, true},
                            {3, 0x1FF, false},  {15, 0x1, true},   {2, 0x3FFF, true}};
    for (const Field &f : fields) {
        // The sign bit is the top bit of the mask: 0xFF gives 0x80. Zero means that the field is
        // unsigned.
        const uint32_t sign = f.isSigned ? (f.mask >> 1) + 1 : 0;
        for (size_t n = 0; n <= kKernelMaxLength; ++n) {
            // The offset counts words, each two bytes, so half the byte alignments cover all that
            // a word row can have.
            for (size_t offset = 0; offset < kKernelAlignments / 2; ++offset) {
                std::vector<uint16_t> words = RandomWords(offset + n, static_cast<uint32_t>(n * 67 + offset));
                // Extremes at the ends now and then, where the vector tails meet.
                if (n > 0 && offset % 3 == 0) words[offset + n - 1] = static_cast<uint16_t>(f.mask << f.shift);
                // The kernel folds its findings into the values it is given, so both sides must
                // start from the same pair. The start values lie at or beyond any possible sample,
                // and for n = 0 they must come back unchanged.
                int32_t expectLow = 65535, expectHigh = -65535;
                for (size_t i = offset; i < offset + n; ++i) {
                    const uint32_t field = (words[i] >> f.shift) & f.mask;
                    // Subtracting twice the sign bit extends the sign: with mask 0xFF the field
                    // 0xFF becomes 255 - 256 = -1.
                    const int32_t v = (sign && (field & sign)) ? static_cast<int32_t>(field) - 2 * static_cast<int32_t>(sign)
                                                               : static_cast<int32_t>(field);
                    expectLow = std::min(expectLow, v);
                    expectHigh = std::max(expectHigh, v);
                }
                ForEachCpuPath([&](CpuPath path) {
                    int32_t low = 65535, high = -65535;
                    // The kernel is picked inside the callback so that the choice is made while
                    // this path is in force.
                    PickKernel(kMinMaxWords)(words.data() + offset, n, f.shift, f.mask, sign, &low, &high);
                    ASSERT_EQ(low, expectLow) << CpuPathName(path) << " n " << n << " offset " << offset << " shift "
                                              << f.shift << " mask " << f.mask << " signed " << f.isSigned;
                    ASSERT_EQ(high, expectHigh) << CpuPathName(path) << " n " << n << " offset " << offset
                                                << " shift " << f.shift << " mask " << f.mask;
                });
            }
        }
    }
}

// The gathers against their definition, apart and with the result overlaying the source
// from its start (as the window levelling stores its rows; the 3-byte pixels, which are
// longer than their samples, are stored last to first).
TEST(MedicalKernels, GathersEveryLengthAndOverlay) {
    // One entry for each possible 16-bit word, so no sample can index past the table. The packed
    // samples use only the first 4096 entries.
    std::vector<uint8_t> bytes8(65536);
    std::vector<uint16_t> words16 = RandomWords(65536, 3);
    // i * 7 alone would repeat every 256 entries and hide a kernel that ignores the high byte of
    // its index; the i >> 9 term makes the entries depend on it.
    for (size_t i = 0; i < bytes8.size(); ++i) bytes8[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    std::vector<uint32_t> colours(65536);
    // The shift leaves 24-bit colours with an empty top byte: entry 1 is 0x9E3779.
    for (size_t i = 0; i < colours.size(); ++i) colours[i] = static_cast<uint32_t>(i * 2654435761u) >> 8;
    ForEachCpuPath([&](CpuPath) {
        for (size_t n = 0; n <= kKernelMaxLength; ++n) {
            for (size_t offset = 0; offset < 8; ++offset) {
                // n words need 2n bytes, and n packed samples need fewer, so one source serves
                // both layouts. The spare bytes also give the packed in-place check below samples
                // after the mapped range.
                const std::vector<uint8_t> source = RandomBytes(offset + 2 * n + 8, static_cast<uint32_t>(n + 100 * offset));
                std::vector<uint8_t> expectWords(n), expectPacked(n);
                for (size_t i = 0; i < n; ++i) {
                    // The word is put together from bytes because an odd offset leaves it
                    // unaligned.
                    expectWords[i] = bytes8[source[offset + 2 * i] | (source[offset + 2 * i + 1] << 8)];
                    expectPacked[i] = bytes8[Packed12(source.data() + offset, i)];
                }
                for (bool overlay : {false, true}) {
                    // In overlay mode the kernel destroys its input, so each run works on its own
                    // copy. The extra output byte keeps the vector from being empty when n is 0.
                    std::vector<uint8_t> in = source, out(n + 1, 0xEE);
                    uint8_t *target = overlay ? in.data() + offset : out.data();
                    PickKernel(kMapWordsToBytes)(in.data() + offset, target, n, bytes8.data());
                    ASSERT_EQ(std::vector<uint8_t>(target, target + n), expectWords) << "n " << n << " overlay " << overlay;
                    in = source;
                    // The overlaid run before this has overwritten its samples, which is why the
                    // input is restored before the second kernel.
                    target = overlay ? in.data() + offset : out.data();
                    PickKernel(kMapPackedToBytes)(in.data() + offset, target, n, bytes8.data());
                    ASSERT_EQ(std::vector<uint8_t>(target, target + n), expectPacked) << "n " << n << " overlay " << overlay;
                }
                // To 3-byte pixels, apart and over the samples from their start.
                std::vector<uint8_t> pixelWords(3 * n), pixelPacked(3 * n);
                for (size_t i = 0; i < n; ++i) {
                    const uint32_t w = colours[source[offset + 2 * i] | (source[offset + 2 * i + 1] << 8)];
                    const uint32_t p = colours[Packed12(source.data() + offset, i)];
                    for (int k = 0; k < 3; ++k) {
                        // The low byte of the colour is stored first: 0x9E3779 is written as 79,
                        // 37, 9E.
                        pixelWords[3 * i + k] = static_cast<uint8_t>(w >> (8 * k));
                        pixelPacked[3 * i + k] = static_cast<uint8_t>(p >> (8 * k));
                    }
                }
                for (bool overlay : {false, true}) {
                    // Three output bytes per sample outgrow the two or fewer read, so the overlaid
                    // buffer gets 3n bytes more than the source.
                    std::vector<uint8_t> in(source.size() + 3 * n), out(3 * n + 1, 0xEE);
                    std::copy(source.begin(), source.end(), in.begin());
                    uint8_t *target = overlay ? in.data() + offset : out.data();
                    PickKernel(kMapWordsToPixels)(in.data() + offset, target, n, colours.data());
                    ASSERT_EQ(std::vector<uint8_t>(target, target + 3 * n), pixelWords) << "n " << n << " overlay " << overlay;
                    // Only the source part is restored. The tail may still hold pixels of the
                    // first kernel, but no sample is read from there.
                    std::copy(source.begin(), source.end(), in.begin());
                    PickKernel(kMapPackedToPixels)(in.data() + offset, target, n, colours.data());
                    ASSERT_EQ(std::vector<uint8_t>(target, target + 3 * n), pixelPacked) << "n " << n << " overlay " << overlay;
                    if (!overlay) {
                        // The byte just after the last pixel must be untouched by both kernels; a
                        // kernel that stores four bytes for the last pixel would fail here. The
                        // check applies only to the separate output, which has this guard byte.
                        EXPECT_EQ(out[3 * n], 0xEE);
                    }
                }
                // In place, 16 to 16 bits, and packed 12-bit samples from an odd or even first one.
                std::vector<uint16_t> row = RandomWords(offset + n, static_cast<uint32_t>(n * 3 + offset)), mapped = row;
                // Words before the offset are left as they are in mapped, so comparing whole rows
                // also catches a write ahead of the start.
                for (size_t i = offset; i < offset + n; ++i) mapped[i] = words16[row[i]];
                PickKernel(kMapWords)(row.data() + offset, n, words16.data());
                ASSERT_EQ(row, mapped) << "n " << n;
                std::vector<uint8_t> packed = source;
                // Three bytes hold two samples, so 24 bytes give 16. Rounding down drops a sample
                // whose second byte would be missing.
                const size_t samples = (packed.size() * 2) / 3;
                // Here the offset counts samples, not bytes, so an odd first one starts in the
                // middle of a byte. The subtraction cannot wrap: at offset 7 and n = 0 there are
                // 15 bytes and so 10 samples.
                const size_t first = offset, count = std::min(n, samples - first);
                PickKernel(kMapPacked)(packed.data(), first, count, words16.data());
                // All samples are checked, not just the mapped ones, because the samples at both
                // ends of the range can share a byte with a neighbour that must survive.
                for (size_t i = 0; i < samples; ++i) {
                    const uint32_t before = Packed12(source.data(), i);
                    // Table entries have 16 bits but only 12 fit, so the upper four must be
                    // dropped and not spill into the next sample.
                    const uint32_t expect = (i >= first && i < first + count) ? (words16[before] & 0xFFFu) : before;
                    ASSERT_EQ(Packed12(packed.data(), i), expect) << "sample " << i << " first " << first << " n " << count;
                }
            }
        }
    });
}

// The straight line on every path against its definition for every word, one line of each
// kind the vector paths tell apart (field read signed or not, output limits signed or
// not, slopes of both signs up to the largest, rising lines of unsigned fields in 16-bit
// lanes, binary fractions, bits kept around the output field), and on
// every length and alignment against the plain loop.
TEST(MedicalKernels, LineWordsEveryWordEveryPath) {
    // Values in order: input shift, mask and sign bit, slope, intercept, low and high limit,
    // output shift and mask, kept bits, fraction bits. In the fourth line the word 0xEFF7 has the
    // field 0xFF, which is -1; -1 * -3 + 100 is 103, stored at bit 3 as 0x338, and with the kept
    // bits 0xE007 the result is 0xE33F.
    const WordLine lines[] = {
        {0, 0xFFFF, 0, 2, 0, 0, 65535, 0, 0xFFFF, 0, 0},
        {0, 0xFFFF, 0x8000, 1, 0, -32768, 32767, 0, 0xFFFF, 0, 0},
        {0, 0xFFF, 0, 1, -1024, -4096, 4095, 0, 0x1FFF, 0xE000, 0},
        {4, 0xFF, 0x80, -3, 100, -512, 511, 3, 0x3FF, 0xE007, 0},
        {0, 0xFFFF, 0, -16384, 1 << 30, 0, 65535, 0, 0xFFFF, 0, 0},
        {0, 0xFFFF, 0x8000, 16384, -(1 << 30), -32768, 32767, 0, 0xFFFF, 0, 0},
        {3, 0x1FFF, 0x1000, -7, -(1 << 30), 0, 255, 8, 0xFF, 0x00FF, 0},
        {0, 0xFFFF, 0, 0, 12345, 0, 65535, 0, 0xFFFF, 0, 0},
        {0, 0xFFFF, 0, 3, 65535, 7, 60000, 0, 0xFFFF, 0, 0},
        {4, 0xFFF, 0, 16384, 100, 3, 4000, 2, 0x3FFF, 0x0003, 0},
        {0, 0xFFFF, 0, 1, 5, 40000, 50000, 0, 0xFFFF, 0, 0},
        {0, 0xFFFF, 0, 3, -2049, 0, 65535, 0, 0xFFFF, 0, 1},
        {0, 0xFFFF, 0x8000, -5, 77, -32768, 32767, 0, 0xFFFF, 0, 3},
        {0, 0xFFF, 0, 16384, -(1 << 30), -4096, 4095, 0, 0x1FFF, 0xE000, 15},
        {2, 0x3FF, 0x200, 1, 0, -300, 300, 4, 0xFFF, 0x000F, 2},
        // The whole word in and out with bits kept all the same.
        {0, 0xFFFF, 0, 2, 0, 0, 65535, 0, 0xFFFF, 0x00F0, 0},
        {0, 0xFFFF, 0x8000, -5, 77, -32768, 32767, 0, 0xFFFF, 0x8001, 3},
    };
    std::vector<uint16_t> every(65536), expect(65536);
    for (const WordLine &l : lines) {
        SCOPED_TRACE(::testing::Message() << "shift " << l.inShift << " mask " << l.inMask << " sign " << l.inSign
                                          << " slope " << l.slope << " intercept " << l.intercept << " / 2^"
                                          << l.fractionBits);
        // The line kernel is run only on lines that pass this test, so a new entry in the list
        // must pass it too.
        ASSERT_TRUE(WordLineFits(l));
        for (uint32_t w = 0; w < 65536; ++w) {
            const uint32_t f = (w >> l.inShift) & l.inMask;
            const int64_t x = (l.inSign && (f & l.inSign)) ? int64_t{f} - 2 * int64_t{l.inSign} : int64_t{f};
            // At the accepted extremes, 65535 * 16384 + (1 << 30) is 2147467264, just inside a
            // signed 32-bit range. The reference uses 64 bits so as not to depend on that.
            const int64_t sum = x * l.slope + l.intercept;
            // Division and an arithmetic shift differ for negative sums: with slope -5, intercept
            // 77 and three fraction bits, x = 16 gives -3, which divides to 0 but would shift to
            // -1.
            const int64_t whole = sum / (int64_t{1} << l.fractionBits);  // toward zero
            const int64_t y = std::clamp<int64_t>(whole, l.low, l.high);
            // The clamp comes first and the mask then cuts a negative result to its low bits: -1
            // under the mask 0x1FFF is stored as 0x1FFF.
            expect[w] = static_cast<uint16_t>(((static_cast<uint64_t>(y) & l.outMask) << l.outShift) | (w & l.keep));
        }
        ForEachCpuPath([&](CpuPath) {
            // The kernel works in place, so the input is rebuilt for each path.
            for (uint32_t w = 0; w < 65536; ++w) every[w] = static_cast<uint16_t>(w);
            PickKernel(kLineWords)(every.data(), every.size(), l);
            ASSERT_EQ(every, expect);
            EXPECT_TRUE(LineGivesTable(l, expect.data()));
            // One entry off anywhere, and the line no longer gives the table.
            expect[40000] ^= 1;
            EXPECT_FALSE(LineGivesTable(l, expect.data()));
            // The entry is put back because expect is shared with the next path.
            expect[40000] ^= 1;
        });
        ExpectPathsMatchScalar(2, [&](uint8_t *row, size_t n) {
            std::vector<uint16_t> words(n);
            // The row arrives as bytes, so it is copied into real words for the kernel and copied
            // back for the comparison.
            if (n) std::memcpy(words.data(), row, 2 * n);
            PickKernel(kLineWords)(words.data(), n, l);
            if (n) std::memcpy(row, words.data(), 2 * n);
        });
    }
    // Lines the vector paths do not take.
    EXPECT_FALSE(WordLineFits(WordLine{0, 0xFFFF, 0, 16385, 0, 0, 65535, 0, 0xFFFF, 0, 0}));
    EXPECT_FALSE(WordLineFits(WordLine{0, 0xFFFF, 0, 1, (1 << 30) + 1, 0, 65535, 0, 0xFFFF, 0, 0}));
    // Limits of -1 to 65535 fit neither a signed nor an unsigned 16-bit range.
    EXPECT_FALSE(WordLineFits(WordLine{0, 0xFFFF, 0, 1, 0, -1, 65535, 0, 0xFFFF, 0, 0}));
    // The low limit lies above the high one, so no value could satisfy both.
    EXPECT_FALSE(WordLineFits(WordLine{0, 0xFFFF, 0, 1, 0, 5, 4, 0, 0xFFFF, 0, 0}));
    // 15 fraction bits are accepted above, and 16 are one too many.
    EXPECT_FALSE(WordLineFits(WordLine{0, 0xFFFF, 0, 1, 0, 0, 65535, 0, 0xFFFF, 0, 16}));
}
