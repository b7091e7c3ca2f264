// Detection of the processor's vector path and the switch tests use to force one.
#include "platform/core/cpu_dispatch.h"

#include <atomic>

namespace {

CpuPath Detect()
{
    // The compiler's model checks the processor's feature bits and, for AVX and
    // AVX-512, that the operating system saves the wider registers.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
        __builtin_cpu_supports("bmi2"))
        return CPU_PATH_AVX512;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
        __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
        __builtin_cpu_supports("popcnt"))
        return CPU_PATH_AVX2;
    if (__builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("ssse3") &&
        __builtin_cpu_supports("popcnt"))
        return CPU_PATH_SSE41;
    return CPU_PATH_SCALAR;
}

// -1 until the first question; then the active path.
std::atomic<int32_t> g_active{-1};

} // namespace

CpuPath DetectedCpuPath()
{
    static const CpuPath detected = Detect();
    return detected;
}

CpuPath ActiveCpuPath()
{
    int32_t path = g_active.load(std::memory_order_relaxed);
    if (path < 0) {
        path = DetectedCpuPath();
        int32_t expected = -1;
        // A path forced meanwhile wins over the detected one.
        if (!g_active.compare_exchange_strong(expected, path, std::memory_order_relaxed))
            path = expected;
    }
    return static_cast<CpuPath>(path);
}

CpuPath SelectCpuPath(CpuPath path)
{
    int32_t chosen = static_cast<int32_t>(path);
    if (chosen < CPU_PATH_SCALAR)
        chosen = CPU_PATH_SCALAR;
    if (chosen > DetectedCpuPath())
        chosen = DetectedCpuPath();
    g_active.store(chosen, std::memory_order_relaxed);
    return static_cast<CpuPath>(chosen);
}

void ResetCpuPath()
{
    g_active.store(DetectedCpuPath(), std::memory_order_relaxed);
}

const char *CpuPathName(CpuPath path)
{
    switch (path) {
    case CPU_PATH_SCALAR: return "scalar";
    case CPU_PATH_SSE41: return "sse4.1";
    case CPU_PATH_AVX2: return "avx2";
    case CPU_PATH_AVX512: return "avx512";
    }
    return "unknown";
}
