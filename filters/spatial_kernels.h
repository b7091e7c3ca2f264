// Row kernels of the spatial filter (3 x 3 and n x n integer correlation, then the
// division, bias and limit): plain loops with vector variants chosen at run time
// (frame/cpu_dispatch.h). Sums wrap in 32 bits, as the weights are not bounded.
#pragma once

#include "frame/cpu_dispatch.h"
#include "pxproc.h"

#include <cstddef>
#include <cstdint>

// One output row of a 3 x 3 kernel from three padded rows (pixel x + 1 holds column x).
using Convolve3x3Row8Fn = void (*)(uint32_t width, const SpatialFilterKernel *kernel, uint8_t *out,
                                   const uint8_t *above, const uint8_t *current, const uint8_t *below,
                                   uint32_t channels, uint32_t twiceChannels, int32_t *sums);
using Convolve3x3Row16Fn = void (*)(uint32_t width, const SpatialFilterKernel *kernel, uint16_t *out,
                                    const uint16_t *above, const uint16_t *current, const uint16_t *below,
                                    uint32_t channels, uint32_t twiceChannels, int32_t *sums);
// Adds one kernel row of n weights into the sums from a padded row.
using ConvolveRows8Fn = void (*)(uint32_t width, const int32_t *matrixRow, uint32_t n, int32_t *sums,
                                 const uint8_t *padded, uint32_t channels);
using ConvolveRows16Fn = void (*)(uint32_t width, const int32_t *matrixRow, uint32_t n, int32_t *sums,
                                  const uint16_t *padded, uint32_t channels);
// value = sum / divisor (truncating; 1 means none) + bias (x 257 for 16 bits), limited.
using NormalizeSums8Fn = void (*)(uint32_t width, const int32_t *sums, uint8_t *out, int32_t divisor,
                                  int32_t bias, uint32_t channels);
using NormalizeSums16Fn = void (*)(uint32_t width, const int32_t *sums, uint16_t *out, int32_t divisor,
                                   int32_t bias, uint32_t channels);
// 8-bit rows whose sums stay within 16 bits: the weights' magnitudes times 255, plus the
// bias's, at most 32767, so that no partial sum, quotient or biased value wraps, and a
// divisor of at most 65535 either way (not 0). The result is then the 32-bit one.
bool TapSumsFitSixteenBits(const int32_t *weights, uint32_t taps, int32_t divisor, int32_t bias);
// One output row of 8-bit samples from a list of taps (for taps TapSumsFitSixteenBits
// accepts): out[i] = sum of weights[t] x sources[t][i] over the taps, divided, biased and
// limited as NormalizeSums8 does, for i < count.
using TapList8Fn = void (*)(const uint8_t *const *sources, const int32_t *weights, uint32_t taps, size_t count,
                            int32_t divisor, int32_t bias, uint8_t *out);
extern const KernelTable<TapList8Fn> kTapList8;
// A filtered row applied only where the original reaches a level: out[i] = original[i]
// when it is below `level`, else filtered[i] (out may be either input).
using KeepBelowLevel8Fn = void (*)(const uint8_t *original, const uint8_t *filtered, uint8_t *out, size_t n,
                                   uint32_t level);
using KeepBelowLevel16Fn = void (*)(const uint16_t *original, const uint16_t *filtered, uint16_t *out, size_t n,
                                    uint32_t level);
extern const KernelTable<KeepBelowLevel8Fn> kKeepBelowLevel8;
extern const KernelTable<KeepBelowLevel16Fn> kKeepBelowLevel16;
extern const KernelTable<Convolve3x3Row8Fn> kConvolve3x3Row8;
extern const KernelTable<Convolve3x3Row16Fn> kConvolve3x3Row16;
extern const KernelTable<ConvolveRows8Fn> kConvolveRows8;
extern const KernelTable<ConvolveRows16Fn> kConvolveRows16;
extern const KernelTable<NormalizeSums8Fn> kNormalizeSums8;
extern const KernelTable<NormalizeSums16Fn> kNormalizeSums16;
