// Synthetic scanned pages for the document tests and benchmarks: white paper with dark
// lines of words, the lines sloping by a known angle. Header only, so the benchmarks can
// use it without the test framework.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace pxtest {

// 8-bit grey samples (255 paper, 0 ink), row-major. Paragraphs of 3 to 7 lines of text 12
// rows high every 32 rows, a blank line between paragraphs and a short last line in each;
// words of 2 to 8 letters (6 columns, 2 columns apart) with 10-column spaces; margins of a
// tenth of the width and height. A positive angle (degrees) makes the lines fall to the
// right as stored (row numbers growing with the column).
inline std::vector<uint32_t> TextPageSamples(int width, int height, double degrees, uint32_t seed = 1) {
    std::vector<uint32_t> samples(static_cast<size_t>(width) * height, 255);
    const double slope = std::tan(degrees * 3.141592653589793 / 180);
    const int pitch = 32, lineRows = 12, margin = width / 10, top = height / 10;
    // Lines are numbered from the top margin along the sloping rows; those that cross the
    // page between the margins are drawn.
    const int first = static_cast<int>(std::floor((top - std::fabs(slope) * width) / pitch)) - 1;
    const int last = static_cast<int>((height - top + std::fabs(slope) * width) / pitch) + 1;
    std::vector<std::vector<uint8_t>> ink(static_cast<size_t>(last - first + 1),
                                          std::vector<uint8_t>(static_cast<size_t>(width), 0));
    uint32_t state = seed * 2654435761u + 12345u;
    auto next = [&state](uint32_t n) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    };
    int left = 0;  // lines left in the paragraph
    for (auto &row : ink) {
        if (left == 0) {
            left = 3 + static_cast<int>(next(5));
            continue;  // the blank line before a paragraph
        }
        --left;
        const int end = left == 0 ? margin + static_cast<int>(next(static_cast<uint32_t>(width - 2 * margin)))
                                  : width - margin;
        int x = margin + static_cast<int>(next(20));
        while (x < end) {
            const int letters = 2 + static_cast<int>(next(7));
            for (int l = 0; l < letters && x < end; ++l, x += 8)
                for (int k = 0; k < 6 && x + k < end; ++k) row[static_cast<size_t>(x + k)] = 1;
            x += 10;
        }
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The text block's upper and lower edges slope with its lines.
            const double t = y - (x - width / 2) * slope;
            if (t < top || t >= height - top) continue;
            const int line = static_cast<int>(std::floor(t / pitch));
            const double within = t - static_cast<double>(line) * pitch;
            const int index = line - first;
            if (within < lineRows && index >= 0 && index < static_cast<int>(ink.size()) &&
                ink[static_cast<size_t>(index)][static_cast<size_t>(x)])
                samples[static_cast<size_t>(y) * width + x] = 0;
        }
    return samples;
}

}  // namespace pxtest
