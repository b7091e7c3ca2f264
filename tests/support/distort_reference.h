// Centre-based warps computed directly over the whole picture, for tests of the
// distortions to compare against: every source row is at hand, so no row ring is needed.
#pragma once

#include "pxproc.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pxtest {

struct RadialWarpCase {
    int width = 0;
    int height = 0;
    int channels = 1;          // samples per pixel of the working layout (1 or 3)
    bool sixteenBit = false;
    RECT rect{};               // work rectangle
    int32_t cx = 0;
    int32_t cy = 0;
    uint32_t edge = 0;         // EdgeMode
    bool noFold = false;
    uint32_t fill[3] = {};     // blue, green, red (one channel: fill[0])
    std::vector<std::string> region;  // '#' pixels are written; empty: the whole rectangle
    // The source rows are those of the work rectangle only (an operation that holds them
    // all); otherwise every row of the bitmap, so neighbours below and above the
    // rectangle are the bitmap's own.
    bool rectangleRowsOnly = false;
};

// Mapped radius of a pixel at distance r and angle theta: answers 0 to leave it, 1 to map
// it by *rp, 2 to map it by an *rp that may fold through the centre.
using RadialProfileFunction = std::function<int(double r, double theta, double *rp)>;

// The warp of row-major samples (channels interleaved) by the profile about (cx, cy),
// with the edge modes and the no-fold rule of the distortions.
std::vector<uint32_t> ReferenceRadialWarp(const std::vector<uint32_t> &samples, const RadialWarpCase &warp,
                                          const RadialProfileFunction &profile);

}  // namespace pxtest
