// Weighted grey of 8-bit blue-green-red rows, with vector variants (frame/cpu_dispatch.h).
#pragma once

#include "frame/cpu_dispatch.h"

#include <cstddef>
#include <cstdint>

// Each pixel's three samples become (R x red + G x green + B x blue) / 1000, rounded down;
// the weights sum to at most 1000.
using WeightedGreyRow8Fn = void (*)(uint8_t *row, size_t pixels, uint32_t red, uint32_t green, uint32_t blue);
extern const KernelTable<WeightedGreyRow8Fn> kWeightedGreyRow8;
