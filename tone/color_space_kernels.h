// Row kernels of the 8-bit HSV conversion, with vector variants (frame/cpu_dispatch.h).
#pragma once

#include "frame/cpu_dispatch.h"

#include <cstddef>
#include <cstdint>

// n blue-green-red pixels (3 bytes) to HSV pixels (hue 16 bits, saturation, value: 4 bytes).
using HsvForwardRow8Fn = void (*)(const uint8_t *bgr, uint8_t *hsv, size_t n);
extern const KernelTable<HsvForwardRow8Fn> kHsvForwardRow8;
// n HSV pixels back to blue-green-red, any stored values (outside hue 0..360 and
// saturation 0..100 the integer steps of the reference apply as they stand).
using HsvBackRow8Fn = void (*)(const uint8_t *hsv, uint8_t *bgr, size_t n);
extern const KernelTable<HsvBackRow8Fn> kHsvBackRow8;

// n blue-green-red pixels to 8-bit YCbCr (3 bytes) or YUV (4 bytes) pixels, and back.
using SpaceRow8Fn = void (*)(const uint8_t *from, uint8_t *to, size_t n);
extern const KernelTable<SpaceRow8Fn> kYcbcrForwardRow8;
extern const KernelTable<SpaceRow8Fn> kYcbcrBackRow8;
extern const KernelTable<SpaceRow8Fn> kYuvForwardRow8;
extern const KernelTable<SpaceRow8Fn> kYuvBackRow8;

// n blue-green-red pixels to 8-bit HLS pixels (hue 16 bits, lightness, saturation).
extern const KernelTable<HsvForwardRow8Fn> kHlsForwardRow8;
