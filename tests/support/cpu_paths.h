// Running a check under every vector path this machine has, and random rows to feed
// the kernels with.
#pragma once

#include "frame/cpu_dispatch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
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

// Storage on 64-byte boundaries, so that a row offset is its alignment.
template <typename T>
struct Aligned64Allocator {
    using value_type = T;
    Aligned64Allocator() = default;
    template <typename U>
    Aligned64Allocator(const Aligned64Allocator<U> &) {}
    T *allocate(size_t n) { return static_cast<T *>(::operator new(n * sizeof(T), std::align_val_t{64})); }
    void deallocate(T *p, size_t) { ::operator delete(p, std::align_val_t{64}); }
    bool operator==(const Aligned64Allocator &) const { return true; }
};
using AlignedBytes = std::vector<uint8_t, Aligned64Allocator<uint8_t>>;

// Random bytes with a row `offset` bytes past a 64-byte boundary and guard bytes around.
struct GuardedRow {
    static constexpr size_t kGuard = 64;
    AlignedBytes bytes;
    size_t first = 0, length = 0;
    GuardedRow(size_t length, size_t offset, uint32_t seed) : first(kGuard + offset), length(length) {
        const std::vector<uint8_t> random = RandomBytes(kGuard + kKernelAlignments + length + kGuard, seed);
        bytes.assign(random.begin(), random.end());
    }
    uint8_t *row() { return bytes.data() + first; }
    // True when nothing outside the row differs from `original`.
    bool GuardsIntact(const GuardedRow &original) const {
        for (size_t i = 0; i < bytes.size(); ++i)
            if ((i < first || i >= first + length) && bytes[i] != original.bytes[i]) return false;
        return true;
    }
};

// Compares a row kernel's paths: for every length n of 0..67 and every offset 0..63 of
// the input row (the output row at another offset), `run(in, out, n)` reads n elements of
// inBytes bytes and writes n elements of outBytes bytes. Every path must write the bytes
// the scalar path writes and touch nothing outside the output row. `run` picks the kernel
// itself (PickKernel) under the path forced for it.
template <typename Run>
void ExpectRowPathsMatchScalar(size_t inBytes, size_t outBytes, Run run, uint32_t seed = 1) {
    for (size_t n = 0; n <= kKernelMaxLength; ++n) {
        for (size_t offset = 0; offset < kKernelAlignments; ++offset) {
            const uint32_t caseSeed = seed + static_cast<uint32_t>(n * 131 + offset);
            const GuardedRow input(n * inBytes, offset, caseSeed);
            const GuardedRow output(n * outBytes, (offset * 7 + n) % kKernelAlignments, caseSeed ^ 0x5A5Au);
            AlignedBytes reference;
            for (CpuPath path : AvailableCpuPaths()) {
                ScopedCpuPath forced(path);
                GuardedRow in = input, out = output;
                run(static_cast<const uint8_t *>(in.row()), out.row(), n);
                ASSERT_TRUE(in.GuardsIntact(input) && in.bytes == input.bytes)
                    << CpuPathName(path) << " wrote its input, n " << n << " offset " << offset;
                ASSERT_TRUE(out.GuardsIntact(output)) << CpuPathName(path) << " wrote past its row, n " << n
                                                      << " offset " << offset;
                if (path == CPU_PATH_SCALAR)
                    reference = out.bytes;
                else
                    ASSERT_EQ(out.bytes, reference) << CpuPathName(path) << ", n " << n << " offset " << offset;
            }
        }
    }
}

// The same for kernels that work on a row in place: `run(row, n)` on n elements of
// elementBytes bytes.
template <typename Run>
void ExpectPathsMatchScalar(size_t elementBytes, Run run, uint32_t seed = 1) {
    for (size_t n = 0; n <= kKernelMaxLength; ++n) {
        for (size_t offset = 0; offset < kKernelAlignments; ++offset) {
            const GuardedRow input(n * elementBytes, offset, seed + static_cast<uint32_t>(n * 131 + offset));
            AlignedBytes reference;
            for (CpuPath path : AvailableCpuPaths()) {
                ScopedCpuPath forced(path);
                GuardedRow work = input;
                run(work.row(), n);
                ASSERT_TRUE(work.GuardsIntact(input)) << CpuPathName(path) << " wrote past its row, n " << n
                                                      << " offset " << offset;
                if (path == CPU_PATH_SCALAR)
                    reference = work.bytes;
                else
                    ASSERT_EQ(work.bytes, reference) << CpuPathName(path) << ", n " << n << " offset " << offset;
            }
        }
    }
}

}  // namespace pxtest
