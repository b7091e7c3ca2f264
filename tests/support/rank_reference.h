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

// The sliding mode of every dim x dim window, sample by sample as the window moves along
// each row: at column 0 the window's rows top first, each row's columns left to right; then
// per step and window row, one leaving sample removed and one entering sample added. A value
// takes over only with more copies than the mode, except that when the mode's own value
// leaves, all 256 levels are searched and the lowest of the most frequent wins.
std::vector<uint32_t> ReferenceSlidingMode(const SampleImage &image, int dim);

// Keeps `filtered` inside the picture's '#' pixels and `original` elsewhere.
std::vector<uint32_t> InsideRegion(const std::vector<uint32_t> &original,
                                   const std::vector<uint32_t> &filtered,
                                   const std::vector<std::string> &picture, int channels);

}  // namespace pxtest
