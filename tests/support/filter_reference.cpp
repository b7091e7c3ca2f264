/*
 * Computes expected results of neighbourhood filters by visiting each kernel cell for each sample,
 * and supplies repeatable noise as input. The filters read through SampleImage::at, which settles
 * what lies beyond the border, and write to a separate vector, so filtered values never enter a
 * later sum. Results are limited to the sample range as the last step, while intermediate sums are
 * held in 64 bits.
 */
#include "support/filter_reference.h"

#include <algorithm>

namespace pxtest {

// Coordinates outside the image take the nearest edge pixel, so kernels need no border case. The
// image must have at least one row and column, or the clamp bounds would cross; c is not checked.
uint32_t SampleImage::at(int x, int y, int c) const {
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    return samples[((size_t)y * width + x) * channels + c];
}

// The matrix is row-major and applied without flipping. For even n the window reaches further
// right and down: n 4 gives h 1 and offsets -1 to 2. divisor must not be 0.
std::vector<uint32_t> ReferenceConvolve(const SampleImage &image, const std::vector<int32_t> &matrix,
                                        int n, int32_t divisor, int32_t bias, bool sixteenBit) {
    const int64_t top = sixteenBit ? 65535 : 255;
    const int64_t scaledBias = sixteenBit ? (int64_t)bias * 257 : bias;
    const int h = (n - 1) / 2;
    std::vector<uint32_t> out(image.samples.size());
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            for (int c = 0; c < image.channels; ++c) {
                int64_t sum = 0;
                for (int r = 0; r < n; ++r)
                    for (int k = 0; k < n; ++k)
                        sum += (int64_t)matrix[(size_t)r * n + k] * image.at(x - h + k, y - h + r, c);
                // Division truncates toward zero before the bias is added: sum -7, divisor 2 and
                // bias 10 give -3 + 10 = 7.
                const int64_t value = sum / divisor + scaledBias;
                out[((size_t)y * image.width + x) * image.channels + c] =
                    (uint32_t)std::clamp<int64_t>(value, 0, top);
            }
    return out;
}

std::vector<uint32_t> ReferenceMorphology(const SampleImage &image, const std::vector<int32_t> &matrix,
                                          int n, bool maximum, bool sixteenBit) {
    const int64_t top = sixteenBit ? 65535 : 255;
    const int h = (n - 1) / 2;
    std::vector<uint32_t> out(image.samples.size());
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            for (int c = 0; c < image.channels; ++c) {
                // The start value cannot beat a cell, as each candidate is clamped to 0..top. If
                // every cell is skipped, it becomes the result.
                int64_t best = maximum ? 0 : top;
                for (int r = 0; r < n; ++r)
                    for (int k = 0; k < n; ++k) {
                        const int32_t v = matrix[(size_t)r * n + k];
                        // 256 marks a cell outside the shape; other values, 0 included, take part
                        // as an offset added to the sample.
                        if (v == 256) continue;
                        const int64_t t = std::clamp<int64_t>(
                            (int64_t)image.at(x - h + k, y - h + r, c) + (sixteenBit ? (int64_t)v * 257 : v), 0, top);
                        best = maximum ? std::max(best, t) : std::min(best, t);
                    }
                out[((size_t)y * image.width + x) * image.channels + c] = (uint32_t)best;
            }
    return out;
}

// Only left..right - 1 and top..bottom - 1 are written, and this rectangle must lie inside the
// image. The kernel may still read pixels outside the rectangle.
std::vector<uint32_t> ReferenceUserFilter(const SampleImage &image, const UserFilterCase &f,
                                          bool sixteenBit, int left, int top, int right, int bottom) {
    const int64_t maxSample = sixteenBit ? 65535 : 255;
    const int64_t limit = maxSample * 100;
    std::vector<uint32_t> out = image.samples;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            for (int c = 0; c < image.channels; ++c) {
                int64_t value;
                if (f.type == 0) {
                    int64_t sum = 0;
                    for (int r = 0; r < f.kh; ++r)
                        for (int k = 0; k < f.kw; ++k)
                            sum += (int64_t)f.matrix[(size_t)r * f.kw + k] * image.at(x - f.cx + k, y - f.cy + r, c);
                    if (sixteenBit) {
                        // The fraction survives until the offset is added, unlike in the 8-bit
                        // branch: sum -7, divisor 2 and offset 10 give 6 here and 7 there. The
                        // range test comes before the cast so that a huge value cannot overflow
                        // it.
                        const double v = (double)sum / f.divisor + f.offset;
                        value = v < 0 ? 0 : v > 65535 ? 65535 : (int64_t)v;
                    } else {
                        value = sum / (int64_t)f.divisor + f.offset;
                    }
                } else {
                    // The scan stops once the running value passes the limit (maximum)
                    // or drops below 1 (minimum).
                    int64_t m = f.type == 1 ? 0 : limit;
                    // Stopping early can change the result, so scan order matters. On 8-bit
                    // samples of 255, coefficients 150 then 200 stop at 38250, above the limit of
                    // 25500; 51000 is never seen, and divisor 200 gives 191 instead of 255.
                    bool done = false;
                    for (int r = 0; r < f.kh && !done; ++r)
                        for (int k = 0; k < f.kw && !done; ++k) {
                            const int64_t p =
                                (int64_t)f.matrix[(size_t)r * f.kw + k] * image.at(x - f.cx + k, y - f.cy + r, c);
                            if (f.type == 1 ? p > m : p < m) {
                                m = p;
                                done = f.type == 1 ? m > limit : m < 1;
                            }
                        }
                    value = m / (int64_t)f.divisor + f.offset;
                }
                out[((size_t)y * image.width + x) * image.channels + c] =
                    (uint32_t)std::clamp<int64_t>(value, 0, maxSample);
            }
    return out;
}

// The same seed repeats the same sequence. Values run from 0 to limit - 1, so limit must not be 0,
// and full 8-bit noise needs 256.
std::vector<uint32_t> NoiseSamples(std::size_t count, uint32_t limit, uint32_t seed) {
    std::vector<uint32_t> out(count);
    uint32_t state = seed * 2654435761u + 12345u;
    for (auto &v : out) {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so they are shifted away;
        // 24 bits remain.
        v = (state >> 8) % limit;
    }
    return out;
}

}  // namespace pxtest
