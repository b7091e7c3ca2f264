#include "filters/rank_kernels.h"
#include "support/cpu_paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace pxtest;

namespace {

// The fold's inputs are prefix, row and suffix one after the other; its outputs are `to`
// followed by the prefix it updates in place. 16-bit samples are copied to their own
// alignment, starting a few samples into the copy.
template <typename S, typename Fn>
void ExpectFoldPathsMatchScalar(const KernelTable<Fn> &table, uint32_t seed) {
    ExpectRowPathsMatchScalar(3 * sizeof(S), 2 * sizeof(S), [&](const uint8_t *in, uint8_t *out, size_t n) {
        const size_t skip = n % 8 + 1;
        std::vector<S> inputs(skip + 3 * n), outputs(skip + 2 * n);
        std::memcpy(inputs.data() + skip, in, 3 * n * sizeof(S));
        std::memcpy(outputs.data() + skip + n, in, n * sizeof(S));
        S *to = outputs.data() + skip, *prefix = to + n;
        const S *row = inputs.data() + skip + n, *suffix = row + n;
        if constexpr (sizeof(S) == 1) {
            // Bytes straight from the guarded rows, at every alignment.
            std::memcpy(out + n, in, n);
            to = out, prefix = out + n;
            row = in + n, suffix = in + 2 * n;
        }
        PickKernel(table)(to, prefix, row, suffix, n);
        if constexpr (sizeof(S) != 1) std::memcpy(out, outputs.data() + skip, 2 * n * sizeof(S));
    }, seed);
}

}  // namespace

TEST(RankKernels, FoldRowsMatchScalarOnEveryLengthAndAlignment) {
    ExpectFoldPathsMatchScalar<uint8_t>(kMaxFoldRows8, 1);
    ExpectFoldPathsMatchScalar<uint8_t>(kMinFoldRows8, 2);
    ExpectFoldPathsMatchScalar<uint16_t>(kMaxFoldRows16, 3);
    ExpectFoldPathsMatchScalar<uint16_t>(kMinFoldRows16, 4);
}
