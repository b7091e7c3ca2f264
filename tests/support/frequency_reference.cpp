/*
 * Computes Fourier transforms by summing every input term for every output element, giving tests
 * slow but direct values to compare with. The forward and inverse references share one sum and
 * differ in the sign of the angle and an optional filter on input terms. Other helpers allocate,
 * free and access transform arrays, and turn them into the same row-major spectra so that the
 * largest difference can be measured.
 */
#include "support/frequency_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace pxtest {

namespace {

// Here (x, y) indexes the input and (u, v) the output, so for an inverse, keep is asked about
// frequencies. The work grows with the square of width x height, which suits small images only.
Spectrum DirectSum(const Spectrum &in, int width, int height, double sign,
                   bool (*keep)(int, int, const void *), const void *context) {
    Spectrum out(static_cast<size_t>(width) * height);
    const double twoPi = 2.0 * std::numbers::pi;
    for (int v = 0; v < height; ++v)
        for (int u = 0; u < width; ++u) {
            std::complex<double> sum = 0.0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    // A null keep passes every term; a rejected one adds nothing, as if its
                    // coefficient were zero.
                    if (keep && !keep(x, y, context)) continue;
                    // Reduce the products first so the angles stay exact.
                    const double angle = twoPi * (static_cast<double>((int64_t{u} * x) % width) / width +
                                                  static_cast<double>((int64_t{v} * y) % height) / height);
                    // Whole turns were dropped from the angle: with width 8, u = 5 and x = 7, the
                    // product 35 reduces to 3, or 3/8 of a turn.
                    sum += in[static_cast<size_t>(y) * width + x] * std::polar(1.0, sign * angle);
                }
            out[static_cast<size_t>(v) * width + u] = sum;
        }
    return out;
}

}  // namespace

Spectrum ReferenceForward(const std::vector<double> &samples, int width, int height) {
    Spectrum in(samples.begin(), samples.end());
    return DirectSum(in, width, height, -1.0, nullptr, nullptr);
}

Spectrum ReferenceInverse(const Spectrum &spectrum, int width, int height, bool (*keep)(int, int, const void *),
                          const void *context) {
    return DirectSum(spectrum, width, height, 1.0, keep, context);
}

// No null check is needed, since unique_ptr does not call its deleter for a null pointer.
void FTArrayFree::operator()(FTArray *array) const {
    array->structSize = FT_ARRAY_SIZE;
    EXPECT_EQ(PX_FreeFTArray(array), RES_SUCCESS);
}

FTArrayPtr AllocArray(BitmapDescriptor *bitmap) {
    FTArray *array = nullptr;
    const int32_t result = PX_AllocFTArray(bitmap, &array, FT_ARRAY_SIZE);
    EXPECT_EQ(result, RES_SUCCESS);
    return FTArrayPtr(result == RES_SUCCESS ? array : nullptr);
}

// Rows follow each other without padding, so (x, y) must lie inside the array's width and height.
std::complex<double> Element(const FTArray *array, int x, int y) {
    const FTComplex &e = *(array->elements + static_cast<size_t>(y) * array->width + x);
    return {e.re, e.im};
}

void SetElement(FTArray *array, int x, int y, std::complex<double> value) {
    FTComplex &e = *(array->elements + static_cast<size_t>(y) * array->width + x);
    e.re = value.real();
    e.im = value.imag();
}

Spectrum ArrayValues(const FTArray *array) {
    Spectrum out;
    for (uint32_t y = 0; y < array->height; ++y)
        for (uint32_t x = 0; x < array->width; ++x) out.push_back(Element(array, static_cast<int>(x), static_cast<int>(y)));
    return out;
}

// Lists of different sizes fail the test, yet the loop still compares their common length without
// reading past either.
double MaxDifference(const Spectrum &a, const Spectrum &b) {
    EXPECT_EQ(a.size(), b.size());
    double worst = 0.0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

std::vector<double> AsDoubles(const std::vector<uint32_t> &samples) {
    return std::vector<double>(samples.begin(), samples.end());
}

void ExpectSamplesBack(const std::vector<uint32_t> &got, const std::vector<uint32_t> &want) {
    ASSERT_EQ(got.size(), want.size());
    // The tolerance is one-sided: for 200, both 200 and 199 pass, but 201 fails.
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(got[i] == want[i] || got[i] + 1 == want[i]) << i << ": " << got[i] << " for " << want[i];
}

}  // namespace pxtest
