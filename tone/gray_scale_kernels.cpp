// Weighted grey rows: the plain loop is the definition, compiled again for wider registers.
#include "tone/gray_scale_kernels.h"

namespace {

PX_ALWAYS_INLINE void WeightedGreyBody(uint8_t *row, size_t pixels, uint32_t red, uint32_t green, uint32_t blue) {
    for (size_t i = 0; i < pixels; ++i) {
        uint8_t *p = row + 3 * i;
        const uint8_t g = static_cast<uint8_t>((p[2] * red + p[1] * green + p[0] * blue) / 1000u);
        p[0] = p[1] = p[2] = g;
    }
}

void WeightedGreyScalar(uint8_t *row, size_t pixels, uint32_t red, uint32_t green, uint32_t blue) {
    WeightedGreyBody(row, pixels, red, green, blue);
}
PX_TARGET_AVX2 void WeightedGreyAvx2(uint8_t *row, size_t pixels, uint32_t red, uint32_t green, uint32_t blue) {
    WeightedGreyBody(row, pixels, red, green, blue);
}

}  // namespace

const KernelTable<WeightedGreyRow8Fn> kWeightedGreyRow8{WeightedGreyScalar, nullptr, WeightedGreyAvx2};
