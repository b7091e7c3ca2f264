// Path selection and the shared row kernels: every vector path gives the scalar bytes.
#include "frame/row_kernels.h"
#include "support/cpu_paths.h"

#include <gtest/gtest.h>

namespace {

// A request above what the machine has is lowered to the detected path, and a negative one is
// raised to scalar. The answer is the path actually set, so callers can tell when they got less
// than they asked for.
TEST(CpuDispatch, SelectionIsClampedToTheDetectedPathAndResets) {
    const CpuPath detected = DetectedCpuPath();
    EXPECT_EQ(SelectCpuPath(CPU_PATH_SCALAR), CPU_PATH_SCALAR);
    EXPECT_EQ(ActiveCpuPath(), CPU_PATH_SCALAR);
    EXPECT_EQ(SelectCpuPath(CPU_PATH_AVX512), detected);
    EXPECT_EQ(ActiveCpuPath(), detected);
    EXPECT_EQ(SelectCpuPath(static_cast<CpuPath>(-3)), CPU_PATH_SCALAR);
    // The selection is shared state that outlasts the test, so it is put back for the tests that
    // follow.
    ResetCpuPath();
    EXPECT_EQ(ActiveCpuPath(), detected);
}

// These two have empty bodies because only their addresses are compared; the table test never
// calls them.
void ScalarOnly(uint8_t *, size_t) {}
void Wide(uint8_t *, size_t) {}

TEST(CpuDispatch, PickFallsBackToTheHighestVariantAtOrBelowThePath) {
    // The null entry marks a level without its own variant. A path at that level must skip it and
    // take the scalar one, while AVX2 and above take the third entry.
    const KernelTable<InvertBytesFn> table{ScalarOnly, nullptr, Wide};
    pxtest::ForEachCpuPath([&](CpuPath path) {
        EXPECT_EQ(PickKernel(table), path >= CPU_PATH_AVX2 ? Wide : ScalarOnly);
    });
    // With only the scalar entry filled, that one is chosen whatever path is active.
    EXPECT_EQ(PickKernel(KernelTable<InvertBytesFn>{ScalarOnly}), ScalarOnly);
}

TEST(RowKernels, InvertBytesMatchesScalarOnEveryLengthAndAlignment) {
    pxtest::ExpectPathsMatchScalar(1, [](uint8_t *row, size_t n) { PickKernel(kInvertBytes)(row, n); });
    // Three bytes are far less than one vector step, so these fixed values also pass through the
    // handling of short rows.
    uint8_t row[3] = {0, 0x5A, 0xFF};
    PickKernel(kInvertBytes)(row, 3);
    EXPECT_EQ(row[0], 0xFF);
    EXPECT_EQ(row[1], 0xA5);
    EXPECT_EQ(row[2], 0);
}

// The vector loop takes 128 bytes a step, beyond the lengths above: rows up to past two
// steps and all their tails.
TEST(RowKernels, InvertBytesMatchesScalarOnRowsOfSeveralSteps) {
    // Lengths 128 to 255 give one full step with every tail from 0 to 127, and 256 to 300 give two
    // steps with tails up to 44.
    for (size_t n = 0; n <= 300; ++n) {
        for (size_t offset : {0u, 1u, 17u, 32u, 63u}) {
            const pxtest::GuardedRow input(n, offset, static_cast<uint32_t>(n * 7 + offset));
            pxtest::GuardedRow expected = input;
            kInvertBytes.scalar(expected.row(), n);
            pxtest::ForEachCpuPath([&](CpuPath) {
                // The kernel works in place, so each path needs a fresh copy of the input.
                pxtest::GuardedRow work = input;
                PickKernel(kInvertBytes)(work.row(), n);
                // Compares the whole buffer and not just the row, so a write before or after the n
                // bytes fails too.
                ASSERT_EQ(work.bytes, expected.bytes) << "n " << n << " offset " << offset;
            });
        }
    }
}

TEST(RowKernels, MapBytesMatchesScalarOnEveryLengthAndAlignment) {
    const std::vector<uint8_t> table = pxtest::RandomBytes(256, 77);
    pxtest::ExpectPathsMatchScalar(1, [&](uint8_t *row, size_t n) { PickKernel(kMapBytes)(row, n, table.data()); });
    uint8_t row[5] = {0, 1, 2, 255, 7};
    PickKernel(kMapBytes)(row, 5, table.data());
    EXPECT_EQ(row[0], table[0]);
    EXPECT_EQ(row[3], table[255]);
    EXPECT_EQ(row[4], table[7]);
}

// The vector lookups build each table row from differences of neighbouring rows: every
// value through tables whose rows repeat, step or are all alike must come out as the entry.
TEST(RowKernels, MapBytesGivesEveryEntryOfTablesOfEveryShape) {
    std::vector<std::vector<uint8_t>> tables(4, std::vector<uint8_t>(256));
    tables[0] = pxtest::RandomBytes(256, 78);
    for (int v = 0; v < 256; ++v) {
        tables[1][v] = static_cast<uint8_t>(v);            // identity
        tables[2][v] = static_cast<uint8_t>(255 - v);      // inversion
        tables[3][v] = static_cast<uint8_t>(v < 128 ? 0 : 0xA5);  // two flat halves
    }
    // Three full rounds of the 256 values, then five more bytes to leave a tail.
    std::vector<uint8_t> values(256 * 3 + 5);
    // 167 is odd, so any 256 neighbouring positions hold every value once, in a scattered order:
    // 3, 170, 81 and so on.
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint8_t>(i * 167 + 3);
    pxtest::ForEachCpuPath([&](CpuPath) {
        for (size_t t = 0; t < tables.size(); ++t) {
            std::vector<uint8_t> row = values;
            PickKernel(kMapBytes)(row.data(), row.size(), tables[t].data());
            for (size_t i = 0; i < row.size(); ++i)
                ASSERT_EQ(row[i], tables[t][values[i]]) << "table " << t << " at " << i;
        }
    });
}

TEST(RowKernels, CountBytesAddsEveryValueOnEveryPath) {
    pxtest::ForEachCpuPath([](CpuPath) {
        for (size_t n = 0; n <= pxtest::kKernelMaxLength; ++n) {
            for (size_t offset = 0; offset < 8; ++offset) {
                const std::vector<uint8_t> bytes = pxtest::RandomBytes(n + offset, static_cast<uint32_t>(n * 8 + offset));
                // Counts start at 1 because the kernel must add to what is there; one that
                // overwrote or cleared the array would fail.
                std::vector<uint32_t> counts(256, 1), expected(256, 1);
                for (size_t i = offset; i < n + offset; ++i) ++expected[bytes[i]];
                PickKernel(kCountBytes)(bytes.data() + offset, n, counts.data());
                ASSERT_EQ(counts, expected) << "n " << n << " offset " << offset;
            }
        }
        // Long runs of one value.
        std::vector<uint8_t> same(100000, 7);
        std::vector<uint32_t> counts(256, 0);
        PickKernel(kCountBytes)(same.data(), same.size(), counts.data());
        EXPECT_EQ(counts[7], 100000u);
    });
}

}  // namespace
