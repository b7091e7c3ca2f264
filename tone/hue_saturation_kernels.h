// Row kernels of the 8-bit hue forms of the hue and saturation edits (tone/hue_forms.h),
// with vector variants (frame/cpu_dispatch.h). Rows are blue-green-red, 3 bytes a pixel.
#pragma once

#include "frame/cpu_dispatch.h"

#include <cstddef>
#include <cstdint>

// n pixels to HSV words: hue | saturation << 8 | value << 16.
using HueWordsRow8Fn = void (*)(const uint8_t *bgr, uint32_t *words, size_t n);
extern const KernelTable<HueWordsRow8Fn> kHueWordsRow8;
// n HSV words back to pixels; each of the three fields is read as its 8 bits.
using HueWordsBackRow8Fn = void (*)(const uint32_t *words, uint8_t *bgr, size_t n);
extern const KernelTable<HueWordsBackRow8Fn> kHueWordsBackRow8;
// n pixels in place with their HLS saturation scaled by factor / 256 (-255..255).
using SaturateRow8Fn = void (*)(uint8_t *bgr, size_t n, int32_t factor);
extern const KernelTable<SaturateRow8Fn> kSaturateRow8;
