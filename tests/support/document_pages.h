// Synthetic scanned pages for the document tests and benchmarks: white paper with dark
// lines of words, the lines sloping by a known angle. Header only, so the benchmarks can
// use it without the test framework.
#pragma once

#include <algorithm>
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

// A scanned A4 page at 300 dpi as packed 1-bit rows (most significant bit first, rows of
// `bytesPerLine` bytes padded to 4), ink 0 and paper 1 (a palette of black then white),
// `across` x `down` sheets side by side. Each sheet: lines of words of glyphs 26 rows high
// (rings, bars, bowls and hooks) 40 to 55 rows apart in paragraphs, ruled lines 4 rows thick above and below the text and a
// margin rule down its left, three punch holes of radius 40, all turned `degrees` about
// the sheet's centre, and about 20 000 specks of one or two pixels; then dark scanner
// bands 20 to 50 pixels deep along the four edges of the scan, which are not turned.
struct OneBitScan {
    int width = 0, height = 0, bytesPerLine = 0;
    std::vector<uint8_t> rows;
};

inline OneBitScan A4Scan(int across = 1, int down = 1, double degrees = 2.0) {
    constexpr int kW = 2480, kH = 3508;
    OneBitScan scan;
    scan.width = kW * across;
    scan.height = kH * down;
    scan.bytesPerLine = (scan.width + 31) / 32 * 4;
    scan.rows.assign(static_cast<size_t>(scan.bytesPerLine) * scan.height, 0xFF);
    auto hash = [](uint32_t a, uint32_t b) {
        uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u;
        h ^= h >> 15;
        h *= 0x2C1B3C6Du;
        return h ^ (h >> 13);
    };
    // Lines of words: letters 12 to 19 columns wide, 3 apart, words of 1 to 8 letters 16
    // apart; per line and column the letter's shape (kind and width) and column within it.
    // Lines 26 rows high, 40 to 55 rows apart, a blank line after every 3 to 7.
    std::vector<int16_t> lineAt(kH, -1), rowInLine(kH, 0);
    int lines = 0;
    for (int v = 300, left = 0; v + 26 <= 3200; ++lines) {
        if (left == 0) {
            left = 3 + static_cast<int>(hash(77, static_cast<uint32_t>(lines)) % 5);
            v += 48;
        }
        --left;
        for (int d = 0; d < 26; ++d) {
            lineAt[static_cast<size_t>(v + d)] = static_cast<int16_t>(lines);
            rowInLine[static_cast<size_t>(v + d)] = static_cast<int16_t>(d);
        }
        v += 40 + static_cast<int>(hash(78, static_cast<uint32_t>(lines)) % 16);
    }
    std::vector<int16_t> letters(static_cast<size_t>(lines) * kW, -1);
    for (int line = 0; line < lines; ++line) {
        uint32_t n = 0;
        for (int u = 300; u < 2180;) {
            const int count = 1 + static_cast<int>(hash(static_cast<uint32_t>(line), n++) % 8);
            for (int l = 0; l < count && u < 2180; ++l) {
                const uint32_t h = hash(static_cast<uint32_t>(line) + 1000, n++);
                const int wide = 12 + static_cast<int>(h % 8), shape = (wide << 2) | static_cast<int>((h >> 8) % 4);
                for (int dx = 0; dx < wide && u + dx < 2180; ++dx)
                    letters[static_cast<size_t>(line) * kW + static_cast<size_t>(u + dx)] =
                        static_cast<int16_t>(shape << 8 | dx);
                u += wide + 3;
            }
            u += 16;
        }
    }
    const double c = std::cos(degrees * 3.141592653589793 / 180), s = std::sin(degrees * 3.141592653589793 / 180);
    const double cx = kW / 2.0, cy = kH / 2.0;
    auto inkAt = [&](int x, int y) {
        // The sheet's own coordinates of the scanned pixel.
        const double u = cx + c * (x - cx) + s * (y - cy), v = cy - s * (x - cx) + c * (y - cy);
        if (u < 0 || v < 0 || u >= kW || v >= kH) return false;
        const int iu = static_cast<int>(u), iv = static_cast<int>(v);
        if ((iv >= 250 && iv < 254) || (iv >= 3250 && iv < 3254)) return iu >= 200 && iu < 2280;
        if (iu >= 250 && iu < 253) return iv >= 250 && iv < 3254;
        for (const int hole : {1000, 1754, 2508}) {
            const double du = u - 120, dv = v - hole;
            if (du * du + dv * dv < 1600) return true;
        }
        if (iv < 300 || iv >= 3200 || iu < 300 || iu >= 2180) return false;
        const int line = lineAt[static_cast<size_t>(iv)], dy = rowInLine[static_cast<size_t>(iv)];
        if (line < 0) return false;
        const int16_t at = letters[static_cast<size_t>(line) * kW + static_cast<size_t>(iu)];
        if (at < 0) return false;
        const int shape = at >> 8, dx = at & 0xFF, wide = shape >> 2;
        const bool edge = dy < 3 || dy >= 23 || dx < 3 || dx >= wide - 3;
        switch (shape & 3) {
        case 0: return edge;                                          // a ring
        case 1: return dx >= wide / 2 - 2 && dx < wide / 2 + 2;         // a bar
        case 2: return edge && dy >= 10;                               // a bowl
        default: return dx < 3 || dy >= 23;                            // a hook
        }
    };
    auto ink = [&scan](int x, int y) {
        if (x < 0 || y < 0 || x >= scan.width || y >= scan.height) return;
        scan.rows[static_cast<size_t>(y) * scan.bytesPerLine + x / 8] &= static_cast<uint8_t>(~(0x80u >> (x % 8)));
    };
    for (int sy = 0; sy < down; ++sy)
        for (int sx = 0; sx < across; ++sx) {
            const int left = sx * kW, top = sy * kH;
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    if (inkAt(x, y)) ink(left + x, top + y);
            const uint32_t sheet = static_cast<uint32_t>(sy * across + sx);
            for (uint32_t i = 0; i < 20000; ++i) {
                const uint32_t h = hash(sheet * 7919u + 1, i);
                const int x = static_cast<int>(h % kW), y = static_cast<int>((h / kW) % kH);
                ink(left + x, top + y);
                if (h & 0x80000000u) ink(left + x, top + y + 1);
            }
        }
    // Scanner bands along the scan's edges, their depth varying slowly along each edge.
    for (int i = 0; i < std::max(scan.width, scan.height); ++i) {
        const int depth = 20 + static_cast<int>(hash(5, static_cast<uint32_t>(i / 64)) % 31);
        for (int d = 0; d < depth; ++d) {
            if (i < scan.width) {
                ink(i, d);
                ink(i, scan.height - 1 - d);
            }
            if (i < scan.height) {
                ink(d, i);
                ink(scan.width - 1 - d, i);
            }
        }
    }
    return scan;
}

}  // namespace pxtest
