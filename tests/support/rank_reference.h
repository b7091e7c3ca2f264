// Brute-force window filters for the rank, mean and high-pass tests: every window is
// gathered sample by sample from an image whose edges repeat (SampleImage::at).
#pragma once

#include "support/filter_reference.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pxtest {

enum class WindowRank { Max, Min, Median, Mean };

// The dim x dim window of every pixel covers -(dim - 1) / 2 .. dim / 2. Median: the
// lower middle value of the sorted window; mean: the sum divided by dim x dim, truncated.
std::vector<uint32_t> ReferenceWindow(const SampleImage &image, int dim, WindowRank rank);

// Keeps `filtered` inside the picture's '#' pixels and `original` elsewhere.
std::vector<uint32_t> InsideRegion(const std::vector<uint32_t> &original,
                                   const std::vector<uint32_t> &filtered,
                                   const std::vector<std::string> &picture, int channels);

}  // namespace pxtest
