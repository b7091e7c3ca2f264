// Row kernels of the Gaussian blur and other symmetric tap sums: plain loops over whole
// rows with vector variants chosen at run time (frame/cpu_dispatch.h).
#pragma once

#include "frame/cpu_dispatch.h"

#include <cstddef>
#include <cstdint>

// out[j] = min(limit, floor(sum / divisor)) with sum = taps[k] x sources[k][j] +
// sum over i < k of taps[i] x (sources[i][j] + sources[2k - i][j]), for j < count: the
// taps are symmetric (taps[i] == taps[2k - i]) and the sources are the 2k + 1 rows (or
// shifted views of one padded row) under them. sums is work of count elements; with
// 32-bit sums the largest sum must fit 32 bits. divisor is not 0.
using TapSum8Fn = void (*)(const uint8_t *const *sources, int32_t k, const uint16_t *taps, uint32_t *sums,
                           size_t count, uint32_t divisor, uint32_t limit, uint8_t *out);
using TapSum8To32Fn = void (*)(const uint8_t *const *sources, int32_t k, const uint16_t *taps, uint32_t *sums,
                               size_t count, uint32_t divisor, uint32_t limit, uint32_t *out);
using TapSum16Fn = void (*)(const uint16_t *const *sources, int32_t k, const uint16_t *taps, uint32_t *sums,
                            size_t count, uint32_t divisor, uint32_t limit, uint16_t *out);
using TapSumWide8Fn = void (*)(const uint8_t *const *sources, int32_t k, const uint16_t *taps, uint64_t *sums,
                               size_t count, uint32_t divisor, uint32_t limit, uint8_t *out);
using TapSumWide16Fn = void (*)(const uint16_t *const *sources, int32_t k, const uint16_t *taps, uint64_t *sums,
                                size_t count, uint32_t divisor, uint32_t limit, uint16_t *out);
extern const KernelTable<TapSum8Fn> kTapSum8;
extern const KernelTable<TapSum8To32Fn> kTapSum8To32;
extern const KernelTable<TapSum16Fn> kTapSum16;
extern const KernelTable<TapSumWide8Fn> kTapSumWide8;
extern const KernelTable<TapSumWide16Fn> kTapSumWide16;

// floor(n / d) for every 32-bit n by a multiplication, a subtraction and shifts that run
// in vectors (d fixed for a pass, not 0).
struct VectorDivider32 {
    uint32_t multiplier = 0;
    uint32_t shift1 = 0;
    uint32_t shift2 = 0;

    explicit VectorDivider32(uint32_t d) {
        uint32_t l = 0;
        while (l < 32 && (uint64_t{1} << l) < d) ++l;
        multiplier = static_cast<uint32_t>(((uint64_t{1} << 32) * ((uint64_t{1} << l) - d)) / d + 1);
        shift1 = l < 1 ? l : 1;
        shift2 = l > 0 ? l - 1 : 0;
    }
    uint32_t Divide(uint32_t n) const {
        const uint32_t t = static_cast<uint32_t>((static_cast<uint64_t>(multiplier) * n) >> 32);
        return (t + ((n - t) >> shift1)) >> shift2;
    }
};

// floor(n / d) for every 16-bit n, as VectorDivider32 does it in 32 bits (d up to 65535).
struct VectorDivider16 {
    uint16_t multiplier = 0;
    uint16_t shift1 = 0;
    uint16_t shift2 = 0;
    explicit VectorDivider16(uint32_t d) {
        uint32_t l = 0;
        while (l < 16 && (1u << l) < d) ++l;
        multiplier = static_cast<uint16_t>(((uint32_t{1} << 16) * ((uint32_t{1} << l) - d)) / d + 1);
        shift1 = static_cast<uint16_t>(l < 1 ? l : 1);
        shift2 = static_cast<uint16_t>(l > 0 ? l - 1 : 0);
    }
};

// Steps of a rasterised line that move it to a new cell: the steps i = first .. last
// (first >= 1) whose cell (trunc(x i + 0.50001), trunc(y i + 0.50001)) differs from the
// cell of step i - 1, x and y the magnitudes of the line's cosine and sine. Steps are
// counted in double (exact up to 2^53).
using CountLineMovesFn = uint64_t (*)(double x, double y, uint64_t first, uint64_t last);
extern const KernelTable<CountLineMovesFn> kCountLineMoves;
// The same count found by visiting only the steps where the line can stay in its cell:
// those where the larger slope's coordinate can stay, near the steps where the exact
// product passes a whole number. Answers false, and leaves *moves alone, when such steps
// are not few against the run (slopes far from the axes); steps stay below 2^33.
bool CountLineMovesAtStalls(double x, double y, uint64_t first, uint64_t last, uint64_t *moves);

// Running column sums of the box mean: acc[i] += add[i] (or -= for the remove kernel).
using AccumulateFn = void (*)(uint64_t *acc, const uint32_t *add, size_t n);
extern const KernelTable<AccumulateFn> kAccumulateAdd, kAccumulateRemove;
// The same where the column sums have the width of the row sums (they never pass the
// largest window sum): acc[i] += add[i].
using AccumulateAdd16Fn = void (*)(uint16_t *acc, const uint16_t *add, size_t n);
using AccumulateAdd32Fn = void (*)(uint32_t *acc, const uint32_t *add, size_t n);
extern const KernelTable<AccumulateAdd16Fn> kAccumulateAdd16;
extern const KernelTable<AccumulateAdd32Fn> kAccumulateAdd32;
// One emitted row of the box mean for window sums that fit 32 (16) bits, in one pass:
// acc[i] += add[i], out[i] = min(limit, floor(acc[i] / divisor)), then acc[i] -= remove[i].
using StepMeans8Fn = void (*)(uint32_t *acc, const uint32_t *add, const uint32_t *remove, uint8_t *out, size_t n,
                              uint32_t divisor, uint32_t limit);
using StepMeans16Fn = void (*)(uint32_t *acc, const uint32_t *add, const uint32_t *remove, uint16_t *out, size_t n,
                               uint32_t divisor, uint32_t limit);
using StepMeansNarrow8Fn = void (*)(uint16_t *acc, const uint16_t *add, const uint16_t *remove, uint8_t *out,
                                    size_t n, uint32_t divisor, uint32_t limit);
extern const KernelTable<StepMeans8Fn> kStepMeans8;
extern const KernelTable<StepMeans16Fn> kStepMeans16;
extern const KernelTable<StepMeansNarrow8Fn> kStepMeansNarrow8;

// out[i] = prefix[i + reach] - prefix[i]: window sums from running totals.
using WindowDifferenceFn = void (*)(const uint32_t *prefix, uint32_t *out, size_t n, size_t reach);
using WindowDifference16Fn = void (*)(const uint16_t *prefix, uint16_t *out, size_t n, size_t reach);
extern const KernelTable<WindowDifferenceFn> kWindowDifference;
extern const KernelTable<WindowDifference16Fn> kWindowDifference16;

// Running totals along a row of interleaved channels: totals[i] = totals[i - channels] +
// in[i] for i < n, the `channels` totals before the row being the carry-in. Totals wrap
// at their width; differences of window sums that fit it come out exact.
using RunningTotals8To16Fn = void (*)(const uint8_t *in, uint16_t *totals, size_t n, uint32_t channels);
using RunningTotals8To32Fn = void (*)(const uint8_t *in, uint32_t *totals, size_t n, uint32_t channels);
using RunningTotals16To32Fn = void (*)(const uint16_t *in, uint32_t *totals, size_t n, uint32_t channels);
extern const KernelTable<RunningTotals8To16Fn> kRunningTotals8To16;
extern const KernelTable<RunningTotals8To32Fn> kRunningTotals8To32;
extern const KernelTable<RunningTotals16To32Fn> kRunningTotals16To32;
