// Running a check under every vector path this machine has, and random rows to feed
// the kernels with.
#pragma once

#include "frame/cpu_dispatch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace pxtest {

// Forces a path for its lifetime, then returns to the detected one.
class ScopedCpuPath {
public:
    explicit ScopedCpuPath(CpuPath path) { active_ = SelectCpuPath(path); }
    ~ScopedCpuPath() { ResetCpuPath(); }
    ScopedCpuPath(const ScopedCpuPath &) = delete;
    ScopedCpuPath &operator=(const ScopedCpuPath &) = delete;
    CpuPath active() const { return active_; }

private:
    CpuPath active_;
};

// Every path the processor can run, the scalar reference first.
inline std::vector<CpuPath> AvailableCpuPaths() {
    std::vector<CpuPath> paths;
    for (int32_t p = CPU_PATH_SCALAR; p <= DetectedCpuPath(); ++p) paths.push_back(static_cast<CpuPath>(p));
    return paths;
}

// Calls check(path) with each available path forced, inside a trace naming it.
template <typename Check>
void ForEachCpuPath(Check check) {
    for (CpuPath path : AvailableCpuPaths()) {
        ScopedCpuPath forced(path);
        SCOPED_TRACE(CpuPathName(path));
        check(path);
    }
}

// Row lengths and alignments the kernel comparisons cover: every length 0..67 (past two
// 32-byte vectors and their tails) at every start offset within a 64-byte line.
constexpr size_t kKernelMaxLength = 67;
constexpr size_t kKernelAlignments = 64;

// n random bytes of a fixed sequence.
inline std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 generator(seed);
    std::vector<uint8_t> bytes(n);
    for (auto &b : bytes) b = static_cast<uint8_t>(generator() >> 24);
    return bytes;
}

// Compares a row kernel's paths: for every length 0..67 and offset 0..63, `run(base, n)`
// works on n elements of ElementBytes bytes at base (random contents, the same for every
// path) and must leave the same bytes as under the scalar path, guard bytes before and
// after the row untouched. `run` picks the kernel itself (PickKernel) and may read/write
// only the n elements.
template <typename Run>
void ExpectPathsMatchScalar(size_t elementBytes, Run run, uint32_t seed = 1) {
    constexpr size_t kGuard = 64;
    for (size_t n = 0; n <= kKernelMaxLength; ++n) {
        for (size_t offset = 0; offset < kKernelAlignments; ++offset) {
            const size_t bytes = n * elementBytes;
            const std::vector<uint8_t> input = RandomBytes(kGuard + 2 * kKernelAlignments + bytes + kGuard,
                                                           seed + static_cast<uint32_t>(n * 131 + offset));
            std::vector<uint8_t> reference;
            std::vector<uint8_t> work;
            for (CpuPath path : AvailableCpuPaths()) {
                ScopedCpuPath forced(path);
                work = input;
                // The row starts offset bytes past a 64-byte boundary.
                const uintptr_t address = reinterpret_cast<uintptr_t>(work.data()) + kGuard;
                const size_t first = kGuard + ((64 - address % 64) % 64) + offset;
                run(work.data() + first, n);
                if (path == CPU_PATH_SCALAR) {
                    reference = work;
                    for (size_t i = 0; i < first; ++i)
                        ASSERT_EQ(work[i], input[i]) << "guard before, n " << n << " offset " << offset;
                    for (size_t i = first + bytes; i < work.size(); ++i)
                        ASSERT_EQ(work[i], input[i]) << "guard after, n " << n << " offset " << offset;
                } else {
                    ASSERT_EQ(work, reference) << CpuPathName(path) << ", n " << n << " offset " << offset;
                }
            }
        }
    }
}

}  // namespace pxtest
