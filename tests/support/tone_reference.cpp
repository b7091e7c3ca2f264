// Small references for the tone tests.
#include "support/tone_reference.h"

#include <gtest/gtest.h>

namespace pxtest {

// Computes expected tone results from plain sample lists and sets up rectangular regions. RectMask
// lays its flags out row by row, so they can serve as the inside list of CountValues, whose counts
// are in turn a histogram for EqualizeMap. CountValues throws when a counted value is not below
// bins.
std::vector<uint32_t> CountValues(const std::vector<uint32_t> &values, size_t bins,
                                  const std::vector<bool> &inside) {
    std::vector<uint32_t> counts(bins, 0);
    for (size_t i = 0; i < values.size(); ++i)
        if (inside.empty() || inside[i]) ++counts.at(values[i]);
    return counts;
}

uint32_t QuickLuma(uint32_t red, uint32_t green, uint32_t blue) {
    return (2 * red + 5 * green + blue + 4) / 8;
}

// Needs n above 0. Counts {1, 1, 2} with n 4 and top 255 give 63, 127 and 255.
std::vector<uint32_t> EqualizeMap(const std::vector<uint32_t> &histogram, uint64_t n, double top) {
    std::vector<uint32_t> map(histogram.size());
    uint64_t cum = 0;
    for (size_t k = 0; k < histogram.size(); ++k) {
        cum += histogram[k];
        map[k] = (uint32_t)((double)cum * (1.0 / (double)n) * top);
    }
    return map;
}

std::vector<bool> RectMask(int width, int height, const RECT &rect) {
    std::vector<bool> mask((size_t)width * height, false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            mask[(size_t)y * width + x] =
                x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
    return mask;
}

void SetRectRegion(BitmapDescriptor *bitmap, const RECT &rect) {
    // A failed ASSERT leaves just this helper, so the calling test runs on.
    ASSERT_EQ(SetBitmapRegionRect(bitmap, nullptr, &rect, REGION_MODE_SET), RES_SUCCESS);
}

}  // namespace pxtest
