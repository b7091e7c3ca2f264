// MulDiv with the platform's rounding, the runtime's shared 15-bit generator and the tick count.
#include "pxproc/windows.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>

// Zero divisors and quotients that don't fit return -1, which is also a valid quotient, so the
// result alone can't tell them apart.
extern "C" int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
    if (c == 0) return -1;
    int64_t p = static_cast<int64_t>(a) * b;
    uint64_t ap = p < 0 ? static_cast<uint64_t>(-p) : static_cast<uint64_t>(p);
    uint64_t ac = c < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(c)) : static_cast<uint64_t>(c);
    // Adding half the divisor to the magnitude rounds halves away from zero: 7 * 1 / 2 gives (7 +
    // 1) / 2 = 4, and -7 gives -4.
    uint64_t q = (ap + ac / 2) / ac;
    bool negative = (p < 0) != (c < 0);
    if (q > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return -1;
    return negative ? static_cast<int32_t>(-static_cast<int64_t>(q)) : static_cast<int32_t>(q);
}

namespace {
uint32_t g_randomState = 1;
}

// Callers share one state; from state 1 the first result is 41.
extern "C" int32_t RuntimeRand(void) {
    g_randomState = g_randomState * 214013u + 2531011u;
    return static_cast<int32_t>((g_randomState >> 16) & 0x7FFF);
}

extern "C" void RuntimeSrand(uint32_t seed) { g_randomState = seed; }

extern "C" uint32_t GetTickCount(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    // The cast wraps after 2^32 ms, about 49.7 days.
    return static_cast<uint32_t>(static_cast<uint64_t>(t.tv_sec) * 1000u + static_cast<uint64_t>(t.tv_nsec) / 1000000u);
}
