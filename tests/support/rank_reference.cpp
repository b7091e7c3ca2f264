/*
 * Computes window filters the plain way for tests to compare against. The rank and mean filter
 * gathers a fresh window for each sample, while the mode filter carries a histogram along each
 * row, because its choice between equal counts depends on the order of updates. A last helper
 * merges filtered and original samples by a picture of the region.
 */
#include "support/rank_reference.h"

#include <algorithm>

namespace pxtest {

std::vector<uint32_t> ReferenceWindow(const SampleImage &image, int dim, WindowRank rank) {
    // Even sizes reach one further right and down: 3 covers -1 to 1, 4 covers -1 to 2.
    const int before = (dim - 1) / 2, after = dim / 2;
    std::vector<uint32_t> out(image.samples.size());
    std::vector<uint32_t> window;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            for (int c = 0; c < image.channels; ++c) {
                window.clear();
                for (int dy = -before; dy <= after; ++dy)
                    for (int dx = -before; dx <= after; ++dx)
                        window.push_back(image.at(x + dx, y + dy, c));
                std::sort(window.begin(), window.end());
                uint32_t v = 0;
                switch (rank) {
                case WindowRank::Max: v = window.back(); break;
                case WindowRank::Min: v = window.front(); break;
                // For a 4 x 4 window this is index 7 of 16, the lower of the two middle values.
                case WindowRank::Median: v = window[(window.size() - 1) / 2]; break;
                case WindowRank::Mean: {
                    uint64_t sum = 0;
                    for (uint32_t s : window) sum += s;
                    v = (uint32_t)(sum / window.size());
                    break;
                }
                }
                out[((size_t)y * image.width + x) * image.channels + c] = v;
            }
    return out;
}

std::vector<uint32_t> ReferenceSlidingMode(const SampleImage &image, int dim) {
    const int before = (dim - 1) / 2, after = dim / 2;
    std::vector<uint32_t> out(image.samples.size());
    for (int y = 0; y < image.height; ++y)
        for (int c = 0; c < image.channels; ++c) {
            // Samples index this table directly, so they must be below 256. It restarts for every
            // row and channel.
            uint32_t count[256] = {};
            uint32_t mode = 0;
            for (int dy = -before; dy <= after; ++dy)
                for (int dx = -before; dx <= after; ++dx) {
                    const uint32_t v = image.at(dx, y + dy, c);
                    ++count[v];
                    // A tie keeps the current mode: 5, 7, 7, 5 ends with 7, as the second 5 only
                    // draws level.
                    if (v != mode && count[v] > count[mode]) mode = v;
                }
            out[(size_t)y * image.width * image.channels + c] = mode;
            for (int x = 1; x < image.width; ++x) {
                for (int dy = -before; dy <= after; ++dy) {
                    // With dim 3 and x = 4, column 2 leaves and column 5 enters.
                    const uint32_t s = image.at(x - before - 1, y + dy, c), t = image.at(x + after, y + dy, c);
                    --count[s];
                    ++count[t];
                    // The search runs after both counts change, even when the same value leaves
                    // and enters, so a lower value with an equal count can then take over.
                    if (s == mode) {
                        mode = 0;
                        for (uint32_t v = 1; v < 256; ++v)
                            if (count[v] > count[mode]) mode = v;
                    } else if (t != mode && count[t] > count[mode]) {
                        mode = t;
                    }
                }
                out[((size_t)y * image.width + x) * image.channels + c] = mode;
            }
        }
    return out;
}

std::vector<uint32_t> InsideRegion(const std::vector<uint32_t> &original,
                                   const std::vector<uint32_t> &filtered,
                                   const std::vector<std::string> &picture, int channels) {
    std::vector<uint32_t> out = original;
    const size_t width = picture.empty() ? 0 : picture[0].size();
    for (size_t y = 0; y < picture.size(); ++y)
        for (size_t x = 0; x < width; ++x)
            if (picture[y][x] == '#')
                for (int c = 0; c < channels; ++c) {
                    // The picture's width serves as the row length, so it must equal the image's;
                    // an empty picture returns the original unchanged.
                    const size_t i = (y * width + x) * channels + c;
                    out[i] = filtered[i];
                }
    return out;
}

}  // namespace pxtest
