// Reference transforms for the frequency tests: direct double-precision sums with the
// exact pi, and helpers to hold and free Fourier-transform arrays.
#pragma once

#include "pxproc.h"
#include "support/filter_reference.h"

#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

namespace pxtest {

using Spectrum = std::vector<std::complex<double>>; // row-major, width x height

// F(u, v) = sum over x, y of s(x, y) e^(-2 pi i (u x / W + v y / H)), unscaled.
Spectrum ReferenceForward(const std::vector<double> &samples, int width, int height);
// f(x, y) = sum over the (u, v) that `keep` passes of F(u, v) e^(+2 pi i (...)), unscaled.
Spectrum ReferenceInverse(const Spectrum &spectrum, int width, int height,
                          bool (*keep)(int u, int v, const void *context) = nullptr,
                          const void *context = nullptr);

// An array freed with PX_FreeFTArray (its size field set back to 28 first).
struct FTArrayFree {
    void operator()(FTArray *array) const;
};
using FTArrayPtr = std::unique_ptr<FTArray, FTArrayFree>;
// Allocates an array for the bitmap; fails the test and returns null when refused.
FTArrayPtr AllocArray(BitmapDescriptor *bitmap);

// Element (x, y) of an array, and the whole array as a spectrum.
std::complex<double> Element(const FTArray *array, int x, int y);
void SetElement(FTArray *array, int x, int y, std::complex<double> value);
Spectrum ArrayValues(const FTArray *array);
// Largest |a - b| over two spectra of one size.
double MaxDifference(const Spectrum &a, const Spectrum &b);

// How far a transform of W x H 8-bit samples may lie from the exact sums: the
// transforms' pi (3.1415926535) is short by 9e-11, so coefficients of up to 255 W H carry
// errors of that order of their size.
inline double Tolerance(int width, int height) { return 1e-9 * 255.0 * width * height; }

// Samples as doubles, for the reference sums.
std::vector<double> AsDoubles(const std::vector<uint32_t> &samples);
// Every sample back after a round trip, or one below where rounding left a value just
// under an integer (the output stage truncates).
void ExpectSamplesBack(const std::vector<uint32_t> &got, const std::vector<uint32_t> &want);

}  // namespace pxtest
