// Small references for the tone tests: plain histograms and equalisation maps computed
// from sample lists, independent of the library's row and table machinery.
#pragma once

#include "pxproc.h"

#include <cstdint>
#include <vector>

namespace pxtest {

// Counts each value of `values` whose flag in `inside` is set (all when `inside` is empty).
std::vector<uint32_t> CountValues(const std::vector<uint32_t> &values, size_t bins,
                                  const std::vector<bool> &inside = {});

// (2R + 5G + B + 4) / 8.
uint32_t QuickLuma(uint32_t red, uint32_t green, uint32_t blue);

// Equalisation map: cumulative count x (1 / n) x top in double precision, truncated.
std::vector<uint32_t> EqualizeMap(const std::vector<uint32_t> &histogram, uint64_t n, double top);

// Pixel flags of a rectangle (right and bottom exclusive) on a width x height bitmap.
std::vector<bool> RectMask(int width, int height, const RECT &rect);

// Gives the bitmap a rectangular region (replacing any region); fails the test otherwise.
void SetRectRegion(BitmapDescriptor *bitmap, const RECT &rect);

}  // namespace pxtest
