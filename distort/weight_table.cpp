// Integer bilinear weights for fractions in hundredths of a pixel, the dense
// interpolation of control values in tenths, and the even resampling of a caller's
// distortion curve.
#include "distort/distort.h"

#include <cmath>

namespace {

// Fractional part of |t|, so that a whole step (i = 100) weighs like none.
inline double Fraction(double t)
{
    const double a = std::fabs(t);
    return a - std::trunc(a);
}

} // namespace

void BuildBilinearWeightTable(BilinearWeightTable table)
{
    for (int32_t i = 0; i < kBilinearSteps; ++i) {
        const double a = Fraction(i * 0.01);
        BilinearWeights *block = table[i];
        for (int32_t j = 0; j < kBilinearSteps; ++j) {
            const double b = Fraction(j * 0.01);
            BilinearWeights &e = block[j];
            e.w[0] = static_cast<uint32_t>((1 - a) * (1 - b) * 10000);
            e.w[1] = static_cast<uint32_t>(a * (1 - b) * 10000);
            e.w[2] = static_cast<uint32_t>((1 - a) * b * 10000);
            e.w[3] = static_cast<uint32_t>(a * b * 10000);
        }
    }
}

BilinearWeightTable AllocBilinearWeightTable()
{
    auto table = static_cast<BilinearWeightTable>(AllocMemoryFlags(kBilinearSteps * sizeof(BilinearWeights *), 1));
    if (!table)
        return nullptr;
    for (int32_t i = 0; i < kBilinearSteps; ++i) {
        table[i] = static_cast<BilinearWeights *>(AllocMemory(kBilinearSteps * sizeof(BilinearWeights)));
        if (!table[i]) {
            FreeBilinearWeightTable(table);
            return nullptr;
        }
    }
    BuildBilinearWeightTable(table);
    return table;
}

void FreeBilinearWeightTable(BilinearWeightTable table)
{
    if (!table)
        return;
    for (int32_t i = 0; i < kBilinearSteps; ++i)
        if (table[i])
            FreeMemory(table[i]);
    FreeMemory(table);
}

void InterpolateControlValues(double *dense, const double *control, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        const int32_t k = i / 10;
        const double f = i * 0.1 - k;
        // f carries rounding error, so the weights add up to 9 or 10.
        const auto w0 = static_cast<int32_t>((1 - f) * 10);
        const auto w1 = static_cast<int32_t>(f * 10);
        dense[i] = (w0 * control[k] + w1 * control[k + 1]) / (w0 + w1);
    }
}

void ResampleDistortionCurve(const DistortionCurve &curve, double *table, int64_t length, double factor)
{
    const int64_t last = static_cast<int64_t>(curve.count) - 1;
    for (int64_t i = 0; i < length; ++i) {
        const double p = static_cast<double>(i) / static_cast<double>(length - 1) * static_cast<double>(last);
        const auto j0 = static_cast<int64_t>(p);
        const int64_t j1 = j0 + 1 > last ? last : j0 + 1;
        const double f = p - std::trunc(p);
        table[i] = (curve.values[j0] * (1 - f) + curve.values[j1] * f) * factor;
    }
}
