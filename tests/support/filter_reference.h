// Direct, obviously correct window filters on sample lists (row-major, channels
// interleaved, image as displayed) for tests to compare against. Rows and columns
// outside the image repeat the edge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pxtest {

struct SampleImage {
    int width = 0;
    int height = 0;
    int channels = 1;
    std::vector<uint32_t> samples;

    uint32_t at(int x, int y, int c) const;  // clamped into the image
};

// Correlation with an n x n kernel; the window covers -(n-1)/2 .. n/2 around each pixel.
// value = sum / divisor (truncating) + bias x (257 for 16-bit samples), clamped.
std::vector<uint32_t> ReferenceConvolve(const SampleImage &image, const std::vector<int32_t> &matrix,
                                        int n, int32_t divisor, int32_t bias, bool sixteenBit);

// Maximum (dilation) or minimum (erosion) of sample + cell value (x 257 for 16-bit) over
// the n x n cells that are not 256, each clamped to the sample range.
std::vector<uint32_t> ReferenceMorphology(const SampleImage &image, const std::vector<int32_t> &matrix,
                                          int n, bool maximum, bool sixteenBit);

// The user filter on a kw x kh window anchored at (cx, cy), computed over the rectangle
// [left, right) x [top, bottom) only; other samples are copied unchanged.
struct UserFilterCase {
    int kw = 1, kh = 1, cx = 0, cy = 0;
    uint32_t divisor = 1;
    int32_t offset = 0;
    int type = 0;  // 0 sum, 1 maximum, 2 minimum
    std::vector<int32_t> matrix;
};
std::vector<uint32_t> ReferenceUserFilter(const SampleImage &image, const UserFilterCase &filter,
                                          bool sixteenBit, int left, int top, int right, int bottom);

// Deterministic pseudo-random samples below `limit`.
std::vector<uint32_t> NoiseSamples(std::size_t count, uint32_t limit, uint32_t seed);

}  // namespace pxtest
