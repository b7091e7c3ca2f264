// Run-time choice of the vector path: the one place that detects what the processor
// can run and that tests and benchmarks use to force a path.
//
// The library is built for the x86-64 baseline. Hot row loops keep their plain loop as
// the reference and may add variants compiled for higher instruction sets; a kernel
// table lists them and PickKernel chooses, once per pass, the best variant at or below
// the active path. The scalar reference is always selectable, so tests run every path
// and compare the bytes.
//
// Writing a kernel (see frame/row_kernels.h and .cpp for worked ones):
//   1. Put the kernels of a unit in <folder>/<unit>_kernels.cpp. Files with that suffix
//      are compiled with the auto-vectoriser's full cost model, so a plain loop inside
//      a target function becomes vector code without intrinsics.
//   2. Write the row loop once as a PX_ALWAYS_INLINE function (or template): it is the
//      definition of the result.
//   3. Wrap it in one plain function (the scalar reference) and, for each higher path
//      worth having, in a function marked PX_TARGET_SSE41 / PX_TARGET_AVX2 /
//      PX_TARGET_AVX512 that calls the same body (the body is inlined and compiled for
//      that target) or a hand-written intrinsic loop with the same result.
//   4. List them in a `const KernelTable<Fn>` (null for paths without a variant) and
//      export one entry point that callers use:
//          Fn f = PickKernel(kTable);         // before the row loop
//          for (rows...) f(row, n, ...);      // no dispatch inside the loop
//   5. Test: tests/support/cpu_paths.h runs a check under every available path; compare
//      each path with the scalar one on rows of every length 0..67 and every alignment.
// Intrinsics from <immintrin.h> may be used only inside functions of the matching target;
// lambdas do not inherit a target, so helpers that use intrinsics are functions marked with
// the same target (PX_TARGET_AVX2 PX_ALWAYS_INLINE ...).
#pragma once

#include <cstdint>

#define PX_ALWAYS_INLINE inline __attribute__((always_inline))
// Before a loop whose iterations do not depend on one another, for GCC's vectoriser. None for
// Clang: its nearest hint demands vector code and fails the build where a loop has none.
#if defined(__clang__)
#define PX_IVDEP
#else
#define PX_IVDEP _Pragma("GCC ivdep")
#endif
#define PX_TARGET_SSE41 __attribute__((target("sse4.1,ssse3,popcnt")))
#define PX_TARGET_AVX2 __attribute__((target("avx2,fma,bmi,bmi2,lzcnt,popcnt,f16c")))
#define PX_TARGET_AVX512 \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx2,fma,bmi,bmi2,lzcnt,popcnt,f16c")))

// Vector paths in rising order; each includes the ones below it.
enum CpuPath : int32_t {
    CPU_PATH_SCALAR = 0,  // the x86-64 baseline: the reference loops
    CPU_PATH_SSE41 = 1,   // SSE4.1 and SSSE3
    CPU_PATH_AVX2 = 2,    // AVX2, FMA, BMI2 (with the operating system saving the registers)
    CPU_PATH_AVX512 = 3,  // AVX-512 F, BW, VL, DQ
};

// The best path this processor and operating system can run; detected once.
CpuPath DetectedCpuPath();
// The path kernels are picked for now: the detected one unless a test forced another.
CpuPath ActiveCpuPath();
// Forces the path later picks choose (tests, benchmarks); a path above the detected one
// is lowered to it. Answers the path now active. Passes already running keep the
// kernels they picked.
CpuPath SelectCpuPath(CpuPath path);
// Back to the detected path.
void ResetCpuPath();
// "scalar", "sse4.1", "avx2" or "avx512".
const char *CpuPathName(CpuPath path);

// The variants of one kernel; the scalar reference must be given.
template <typename Fn>
struct KernelTable {
    Fn scalar;
    Fn sse41 = nullptr;
    Fn avx2 = nullptr;
    Fn avx512 = nullptr;
};

// The highest variant at or below the active path.
template <typename Fn>
Fn PickKernel(const KernelTable<Fn> &table) {
    switch (ActiveCpuPath()) {
    case CPU_PATH_AVX512:
        if (table.avx512) return table.avx512;
        [[fallthrough]];
    case CPU_PATH_AVX2:
        if (table.avx2) return table.avx2;
        [[fallthrough]];
    case CPU_PATH_SSE41:
        if (table.sse41) return table.sse41;
        [[fallthrough]];
    case CPU_PATH_SCALAR:
        break;
    }
    return table.scalar;
}
