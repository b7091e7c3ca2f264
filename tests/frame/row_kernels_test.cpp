// Path selection and the shared row kernels: every vector path gives the scalar bytes.
#include "frame/row_kernels.h"
#include "support/cpu_paths.h"

#include <gtest/gtest.h>

namespace {

TEST(CpuDispatch, SelectionIsClampedToTheDetectedPathAndResets) {
    const CpuPath detected = DetectedCpuPath();
    EXPECT_EQ(SelectCpuPath(CPU_PATH_SCALAR), CPU_PATH_SCALAR);
    EXPECT_EQ(ActiveCpuPath(), CPU_PATH_SCALAR);
    EXPECT_EQ(SelectCpuPath(CPU_PATH_AVX512), detected);
    EXPECT_EQ(ActiveCpuPath(), detected);
    EXPECT_EQ(SelectCpuPath(static_cast<CpuPath>(-3)), CPU_PATH_SCALAR);
    ResetCpuPath();
    EXPECT_EQ(ActiveCpuPath(), detected);
}

void ScalarOnly(uint8_t *, size_t) {}
void Wide(uint8_t *, size_t) {}

TEST(CpuDispatch, PickFallsBackToTheHighestVariantAtOrBelowThePath) {
    const KernelTable<InvertBytesFn> table{ScalarOnly, nullptr, Wide};
    pxtest::ForEachCpuPath([&](CpuPath path) {
        EXPECT_EQ(PickKernel(table), path >= CPU_PATH_AVX2 ? Wide : ScalarOnly);
    });
    EXPECT_EQ(PickKernel(KernelTable<InvertBytesFn>{ScalarOnly}), ScalarOnly);
}

TEST(RowKernels, InvertBytesMatchesScalarOnEveryLengthAndAlignment) {
    pxtest::ExpectPathsMatchScalar(1, [](uint8_t *row, size_t n) { PickKernel(kInvertBytes)(row, n); });
    uint8_t row[3] = {0, 0x5A, 0xFF};
    PickKernel(kInvertBytes)(row, 3);
    EXPECT_EQ(row[0], 0xFF);
    EXPECT_EQ(row[1], 0xA5);
    EXPECT_EQ(row[2], 0);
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

}  // namespace
