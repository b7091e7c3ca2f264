// Side-by-side cases of the warps on 24-bit noise pictures of 2048 x 1024 and 4096 x 2048.
// The peer builds the same source map with the same formulas, as a user of cv::remap would
// (what depends only on a row or a column computed once for it), and remaps bilinearly with
// the edge replicated; its time is the map and the remap. Outputs differ by the sampling:
// our bilinear samples are truncated (the wave family weighs by hundredths), the peer rounds
// with weights in 1/32 steps, and its map holds floats. The perspective maps the picture
// in two separable passes onto the quadrilateral, the peer by the homography of the same
// corners: the two agree only roughly, so they are compared on a smooth picture.
#include "bench/peers/peer_bench.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using pxpeers::BestMs;
using pxpeers::Compare;
using pxpeers::kRuns;
using pxpeers::Outcome;
using pxpeers::PeerBitmap;

// Ten decimals, about 9e-11 short of pi. The shortfall is enough to push Cylindrical's leftmost
// column just below zero, which its clamp catches.
constexpr double kPi = 3.1415926535;
// Bilinear truncation against rounding with 1/32 weights on noise.
constexpr double kRemapTolerance = 8;
// The wave family weighs by hundredths and divides 8-bit sums by 9990.
constexpr double kWaveTolerance = 12;

// bytesPerLine counts any row padding too, and widening the first factor makes the product a
// size_t: 12288 x 2048 = 25165824 for the 4096 x 2048 picture.
size_t Bytes(const PeerBitmap &b) { return static_cast<size_t>(b.d.bytesPerLine) * b.d.height; }

using MapBuilder = std::function<void(cv::Mat &mapX, cv::Mat &mapY)>;
using OursCall = std::function<int32_t(BitmapDescriptor *)>;

// Our call on a fresh copy of the noise against map + remap of the same picture.
Outcome RemapCase(int32_t width, int32_t height, const OursCall &ours, const MapBuilder &map,
                  double tolerance = kRemapTolerance) {
    Outcome o;
    PeerBitmap bitmap(width, height, 24);
    bitmap.FillNoise(4711);
    // Our call overwrites the bitmap in place, so this deep copy keeps the unwarped picture. The
    // peer reads from it, and each of our timed runs is restored from it; otherwise a run would
    // warp an already warped picture.
    const cv::Mat start = bitmap.View().clone();
    // Allocated once with undefined contents and reused by each run, so a MapBuilder has to write
    // both coordinates of every pixel, including those the warp leaves in place.
    cv::Mat mapX(height, width, CV_32FC1), mapY(height, width, CV_32FC1), peer;
    auto peerRun = [&] {
        map(mapX, mapY);
        cv::remap(start, peer, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    };
    ours(&bitmap.d);
    peerRun();
    Compare(o, bitmap.View(), peer, tolerance);
    o.oursMs = BestMs(kRuns, [&] { bitmap.CopyFrom(start); }, [&] { ours(&bitmap.d); });
    // Needs no restoring step: the remap reads start and writes to the separate peer picture.
    o.peerMs = BestMs(kRuns, peerRun);
    o.copyMs = pxpeers::CopyMs(Bytes(bitmap));
    return o;
}

// ---- polar unwrap ----------------------------------------------------------------------

Outcome Polar(int32_t width, int32_t height) {
    // Output columns are angles and output rows are radii. The angle spans a full turn over width
    // - 1 steps, so the first and the last column sample the same direction.
    auto map = [=](cv::Mat &mapX, cv::Mat &mapY) {
        const double W1 = width - 1, H1 = height - 1, m = std::min(W1, H1);
        // Integer halves: the centre is (1024, 512) for 2048 x 1024, half a pixel right of and
        // below the middle of the pixel grid.
        const double mx = width / 2, my = height / 2;
        const double Rmax = std::sqrt((W1 * W1 + H1 * H1) * 0.25);
        std::vector<double> c(width), s(width);
        for (int i = 0; i < width; ++i) {
            const double alpha = i * (2 * kPi / W1);
            c[i] = std::cos(alpha);
            s[i] = std::sin(alpha);
        }
        for (int y = 0; y < height; ++y) {
            // Rmax cancels out, leaving y * (m / 2) / H1. At 2048 x 1024 that is y / 2: row 0
            // reads the centre in every column and row 1023 reads radius 511.5. The lowest samples
            // then reach about row 1023.5, just past the last row, where the replicated edge
            // answers.
            const double rr = (1 / (Rmax / (m * 0.5))) * (y * Rmax / H1);
            float *px = mapX.ptr<float>(y), *py = mapY.ptr<float>(y);
            for (int i = 0; i < width; ++i) {
                px[i] = static_cast<float>(c[i] * rr + mx);
                py[i] = static_cast<float>(s[i] * rr + my);
            }
        }
    };
    return RemapCase(
        width, height, [](BitmapDescriptor *b) { return PX_PolarBitmap(b, 0, POLAR_FLAG_TO_POLAR | EDGE_MODE_CLAMP); },
        map);
}
PX_PEER_CASE(Polar2048, "polar unwrap 2048x1024 24-bit") { return Polar(2048, 1024); }
PX_PEER_CASE(Polar4096, "polar unwrap 4096x2048 24-bit") { return Polar(4096, 2048); }

// ---- cylindrical -------------------------------------------------------------------------

Outcome Cylindrical(int32_t width, int32_t height) {
    // Being constexpr, it can be named in the captureless lambda of our call as well as in the
    // map, so both sides use the same strength.
    constexpr int32_t kValue = 60;
    auto map = [=](cv::Mat &mapX, cv::Mat &mapY) {
        const int mid = width / 2;
        // k scales the arcsine so that a quarter turn equals half the width, and s is the strength
        // as a share, 0.6 here.
        const double half = width / 2, k = kPi / (half + half), s = kValue * 0.01;
        std::vector<float> xs(width);
        for (int x = 0; x < width; ++x) {
            const double dx = x - mid;
            // Blends the column offset with its arcsine curve by the share s. At width 2048 and x
            // = 1536, dx is 512, the arcsine gives 341.3, and the result is 512 - 0.6 * 170.7 +
            // 1024 = 1433.6: the middle is stretched and the sides are squeezed. dx stays within
            // -half .. half, which keeps asin in its domain.
            double v = (std::asin(dx / half) / k - dx) * s + dx + mid;
            // Column 0 comes out about 2e-8 below zero because kPi is slightly short, so the lower
            // bound is really reached.
            v = v >= width ? width - 1 : (v < 0 ? 0 : v);
            xs[x] = static_cast<float>(v);
        }
        // The shift is purely horizontal: each row gets the same source columns and its own row
        // number.
        for (int y = 0; y < height; ++y) {
            std::copy(xs.begin(), xs.end(), mapX.ptr<float>(y));
            std::fill_n(mapY.ptr<float>(y), width, static_cast<float>(y));
        }
    };
    return RemapCase(width, height, [](BitmapDescriptor *b) { return PX_CylindricalBitmap(b, kValue, 0); }, map);
}
PX_PEER_CASE(Cylindrical2048, "cylindrical 60 2048x1024 24-bit") { return Cylindrical(2048, 1024); }
PX_PEER_CASE(Cylindrical4096, "cylindrical 60 4096x2048 24-bit") { return Cylindrical(4096, 2048); }

// The wave family's columns: the left one trunc(X) held within 0 .. width - 2, weighed by
// the fraction of |X| (the wave) or of floor(X) (the displacement map), so that beyond the
// sides the pair next to the edge is blended.
inline float WaveFamilyColumn(double X, int32_t width, bool floorFraction = false) {
    // The two fractions differ only for negative X that is not whole: X = -0.3 gives 0.3 from the
    // absolute value and 0.7 from the floor.
    const double a = std::fabs(X), f = floorFraction ? X - std::floor(X) : a - std::trunc(a);
    if (X < 0) return static_cast<float>(f);
    // The left pixel of the pair may not pass width - 2. At width 2048, X = 2050.25 becomes
    // 2046.25, and X = 2047 exactly becomes 2046, not 2047.
    if (X >= width - 1) return static_cast<float>(width - 2 + f);
    return static_cast<float>(X);
}

// ---- wave --------------------------------------------------------------------------------

// The sine wave at amplitude 20, wavelength 10, angle 30 degrees, both shares 100.
Outcome Wave(int32_t width, int32_t height) {
    auto map = [=](cv::Mat &mapX, cv::Mat &mapY) {
        // The angle is in hundredths of a degree and the last factor is 1/18000, so 3000 gives
        // 0.5236 radians.
        const double theta = 3000 * kPi * 5.555555555555556e-05, c = std::cos(theta), s = std::sin(theta);
        const double rw = width, rh = height;
        // n1 and n2 come from the extents of the picture along the two turned axes, one table
        // entry per pixel step: 2286 and 1911 at 2048 x 1024.
        const auto n1 = static_cast<int64_t>(std::fabs(rw * c) + std::fabs(rh * s)) + 1;
        const auto n2 = static_cast<int64_t>(std::fabs(rw * s) + std::fabs(rh * c)) + 1;
        // n1 - 1 cancels, so P is 10, and each table below holds ten full sine periods over its
        // extent, with a peak of 9.898 pixels.
        const double A = 14 * 0.707, P = double(n1 - 1) / (double(n1 - 1) * 10 * 0.01);
        const double e1 = std::trunc(std::fabs(rw * c) + std::fabs(rh * s));
        const double e2 = std::trunc(std::fabs(rh * c) + std::fabs(rw * s));
        // The tables have one entry beyond n1 and n2 because dense reads t[k + 1], and its last k
        // is n1 - 1 or n2 - 1. The dense versions hold ten steps per pixel.
        std::vector<double> t1(n1 + 1), t2(n2 + 1), d1(10 * n1), d2(10 * n2);
        for (int64_t k = 0; k <= n1; ++k) t1[k] = A * std::sin(double(k) * kPi * P * 2 / e1);
        for (int64_t k = 0; k <= n2; ++k) t2[k] = -A * std::sin(double(k) * kPi * P * 2 / e2);
        auto dense = [](std::vector<double> &d, const std::vector<double> &t) {
            for (size_t i = 0; i < d.size(); ++i) {
                const size_t k = i / 10;
                const double f = i * 0.1 - double(k);
                // Both weights are cut to whole tenths, so rounding can make them add up to 9: i =
                // 12 yields 7 and 2. Dividing by their actual sum keeps such an entry from coming
                // out a tenth too small.
                const auto w0 = static_cast<int>((1 - f) * 10), w1 = static_cast<int>(f * 10);
                d[i] = (w0 * t[k] + w1 * t[k + 1]) / (w0 + w1);
            }
        };
        dense(d1, t1);
        dense(d2, t2);
        // Half the extents, added to the centred coordinates so that the table index starts near 0
        // at the outermost corner. The centre pixel of 2048 x 1024 lands at step 11428 of d1.
        const double s1 = 0.5 * (std::fabs(rw * c) + std::fabs(rh * s));
        const double s2 = 0.5 * (std::fabs(rh * c) + std::fabs(rw * s));
        std::vector<double> xc(width), xsn(width);
        for (int x = 0; x < width; ++x) {
            xc[x] = (x - 0.5 * rw) * c;
            xsn[x] = (x - 0.5 * rw) * s;
        }
        for (int y = 0; y < height; ++y) {
            const double dy = y - 0.5 * rh, ys = dy * s, yc = dy * c;
            float *px = mapX.ptr<float>(y), *py = mapY.ptr<float>(y);
            for (int x = 0; x < width; ++x) {
                // Turned coordinate in tenths of a pixel, used as the index into d1; i2 does the
                // same along the perpendicular axis. The clamp keeps rounding at the corners from
                // leaving the tables.
                const auto i1 = std::clamp<int64_t>(static_cast<int64_t>(10 * (xc[x] - ys + s1)), 0, 10 * n1 - 1);
                const auto i2 = std::clamp<int64_t>(static_cast<int64_t>(10 * (xsn[x] + yc + s2)), 0, 10 * n2 - 1);
                // Each wave shifts pixels at right angles to the axis it is read along: d1 is
                // indexed along (c, -s) and moves along (s, c), d2 the reverse. Only the column
                // needs the edge rule above; rows outside the picture are left to the remap's
                // replicated border.
                px[x] = WaveFamilyColumn(x + d1[i1] * s + d2[i2] * c, width);
                py[x] = static_cast<float>(y + d1[i1] * c - d2[i2] * s);
            }
        }
    };
    return RemapCase(
        width, height,
        [](BitmapDescriptor *b) { return PX_WaveBitmap(b, 20, 10, 3000, 100, 100, 0, EDGE_MODE_CLAMP); }, map,
        kWaveTolerance);
}
PX_PEER_CASE(Wave2048, "wave 20 2048x1024 24-bit") { return Wave(2048, 1024); }
PX_PEER_CASE(Wave4096, "wave 20 4096x2048 24-bit") { return Wave(4096, 2048); }

// ---- displacement map --------------------------------------------------------------------

// A 256 x 256 noise map tiled over the picture, both factors 4.
Outcome Displace(int32_t width, int32_t height) {
    PeerBitmap tile(256, 256, 24);
    tile.FillNoise(31);
    const cv::Mat tileView = tile.View();
    // tileView is captured by reference, so the map may be used only while this function runs, as
    // in the RemapCase call below.
    auto map = [&, width, height](cv::Mat &mapX, cv::Mat &mapY) {
        for (int y = 0; y < height; ++y) {
            const uint8_t *t = tileView.ptr<uint8_t>(y % 256);
            float *px = mapX.ptr<float>(y), *py = mapY.ptr<float>(y);
            for (int x = 0; x < width; ++x) {
                const uint8_t *p = t + (x % 256) * 3;
                // The third byte of the map pixel moves the column and the second byte the row;
                // 128 means no shift. The result is in hundredths of a pixel, cut to a whole
                // number: 192 at width 2048 gives 64 * 2048 * 4 / 256 = 2048, which is 20.48
                // pixels.
                const auto dx = static_cast<int32_t>(double((p[2] - 128) * int64_t{width} * 4) * 0.00390625);
                const auto dy = static_cast<int32_t>(double(int64_t{height} * (p[1] - 128) * 4) * 0.00390625);
                px[x] = WaveFamilyColumn(x + dx * 0.01, width, true);
                py[x] = static_cast<float>(y + dy * 0.01);
            }
        }
    };
    return RemapCase(
        width, height, [&](BitmapDescriptor *b) { return PX_DisplaceMapBitmap(b, &tile.d, 4, 4, 0, EDGE_MODE_CLAMP); },
        map, kWaveTolerance);
}
PX_PEER_CASE(Displace2048, "displacement map 2048x1024 24-bit") { return Displace(2048, 1024); }
PX_PEER_CASE(Displace4096, "displacement map 4096x2048 24-bit") { return Displace(4096, 2048); }

// ---- swirl, ripple, spherize (per-pixel trigonometry on both sides) ----------------------

Outcome Swirl(int32_t width, int32_t height) {
    auto map = [=](cv::Mat &mapX, cv::Mat &mapY) {
        const int cx = width / 2, cy = height / 2;
        // factor works out to 1, so the logarithm below is directly the turn in radians.
        const double hw = width / 2, hh = height / 2, factor = 180 * (1.0 / 180);
        for (int y = 0; y < height; ++y) {
            const double dy = y - cy;
            float *px = mapX.ptr<float>(y), *py = mapY.ptr<float>(y);
            for (int x = 0; x < width; ++x) {
                const double dx = x - cx;
                // The identity goes in first, so that both early exits below leave the pixel where
                // it is.
                px[x] = static_cast<float>(x);
                py[x] = static_cast<float>(y);
                // At the centre r is 0, the logarithm would be infinite and its cosine not a
                // number.
                if (dx == 0 && dy == 0) continue;
                const double r = std::sqrt(dx * dx + dy * dy), theta = std::atan2(dy, dx);
                const double c = std::cos(theta), s = std::sin(theta);
                // Reach of the swirl in this direction: hw along the horizontal, hh along the
                // vertical, 809.5 at 45 degrees for 2048 x 1024.
                const double E = std::sqrt(hw * hw * (c * c) + hh * hh * (s * s));
                // The turn falls from the centre outwards to zero at r = E; halfway out it is ln
                // 2, about 39.7 degrees. Beyond E the logarithm turns negative and would twist the
                // other way, so those pixels are skipped.
                const double t = std::log(E / r) * factor;
                if (t == 0 || r > E) continue;
                px[x] = static_cast<float>(std::cos(theta + t) * r + cx);
                py[x] = static_cast<float>(std::sin(theta + t) * r + cy);
            }
        }
    };
    return RemapCase(width, height, [=](BitmapDescriptor *b) { return PX_SwirlBitmap(b, 180, width / 2, height / 2); },
                     map);
}
PX_PEER_CASE(Swirl2048, "swirl 180 2048x1024 24-bit") { return Swirl(2048, 1024); }
PX_PEER_CASE(Swirl4096, "swirl 180 4096x2048 24-bit") { return Swirl(4096, 2048); }

Outcome Ripple(int32_t width, int32_t height) {
    auto map = [=](cv::Mat &mapX, cv::Mat &mapY) {
        const int cx = width / 2, cy = height / 2;
        // Distance from the centre to the top left corner, the largest r that occurs: 1144.9 at
        // 2048 x 1024. wave fits 12 full periods into it, one about every 95 pixels.
        const double D = std::sqrt(double(cx) * cx + double(cy) * cy);
        const double wave = 2 * kPi * 12 * (1 / D), q = 300 * (1 / D) * 0.1;
        for (int y = 0; y < height; ++y) {
            const double dy = y - cy;
            float *px = mapX.ptr<float>(y), *py = mapY.ptr<float>(y);
            for (int x = 0; x < width; ++x) {
                const double dx = x - cx;
                const double r = std::sqrt(dx * dx + dy * dy), theta = std::atan2(dy, dx);
                // The divisor grows linearly with r, from 1 at the centre to 31 at distance D, so
                // the amplitude fades from 10 to about 0.32 pixels. The centre needs no special
                // case, as the sine is 0 there.
                const double d = 10 * std::sin(wave * r) / (r * q + 1);
                px[x] = static_cast<float>(x + d * std::cos(theta));
                py[x] = static_cast<float>(y + d * std::sin(theta));
            }
        }
    };
    return RemapCase(
        width, height,
        [=](BitmapDescriptor *b) {
            // The values 10, 12 and 300 are repeated as literals in the map above; change both
            // places together.
            return PX_RippleBitmap(b, 10, 12, 0, 300, width / 2, height / 2, 0, EDGE_MODE_CLAMP);
        },
        map);
}
PX_PEER_CASE(Ripple2048, "ripple 10 2048x1024 24-bit") { return Ripple(2048, 1024); }
PX_PEER_CASE(Ripple4096, "ripple 10 4096x2048 24-bit") { return Ripple(4096, 2048); }

Outcome Spherize(int32_t width, int32_t height) {
    constexpr int32_t kValue = 100;
    auto map = [=](cv::Mat &mapX, cv::Mat &mapY) {
        const int cx = width / 2, cy = height / 2;
        // Integer halves of width - 1 and height - 1, so 1023 and 511 at 2048 x 1024, one less
        // than the centre coordinates.
        const double hw = (width - 1) / 2, hh = (height - 1) / 2, s = kValue * 0.01;
        for (int y = 0; y < height; ++y) {
            const double dy = y - cy;
            float *px = mapX.ptr<float>(y), *py = mapY.ptr<float>(y);
            for (int x = 0; x < width; ++x) {
                const double dx = x - cx;
                const double r = std::sqrt(dx * dx + dy * dy), theta = std::atan2(dy, dx);
                const double c = std::cos(theta), sn = std::sin(theta);
                const double E = std::sqrt(hw * hw * (c * c) + hh * hh * (sn * sn));
                px[x] = static_cast<float>(x);
                py[x] = static_cast<float>(y);
                // Pixels beyond E keep their place, which also keeps the asin argument at or below
                // 1; the second test avoids dividing by zero on pictures at most 2 pixels wide and
                // high.
                if (r > E || E == 0) continue;
                // The same arcsine blend as in Cylindrical, applied to the radius. At full
                // strength a pixel halfway to E reads a third of the way out, which magnifies the
                // middle, while r = E maps to itself and meets the untouched surroundings without
                // a jump.
                const double rp = (std::asin(r / E) * (E / (kPi * 0.5)) - r) * s + r;
                px[x] = static_cast<float>(cx + rp * std::cos(theta));
                py[x] = static_cast<float>(cy + rp * std::sin(theta));
            }
        }
    };
    return RemapCase(
        width, height,
        [=](BitmapDescriptor *b) { return PX_SpherizeBitmap(b, kValue, width / 2, height / 2, 0, EDGE_MODE_CLAMP); },
        map);
}
PX_PEER_CASE(Spherize2048, "spherize 100 2048x1024 24-bit") { return Spherize(2048, 1024); }
PX_PEER_CASE(Spherize4096, "spherize 100 4096x2048 24-bit") { return Spherize(4096, 2048); }

// ---- perspective -------------------------------------------------------------------------

// A keystone (the top edge narrowed to half) filled with black outside.
Outcome Perspective(int32_t width, int32_t height) {
    Outcome o;
    // The corners run top left, top right, bottom left, bottom right, row by row and not around
    // the outline. The points in from must keep this order, since they are paired by index.
    const PerspectiveCorners corners{width / 4, 0, width * 3 / 4, 0, 0, height, width, height};
    const cv::Point2f from[4] = {{0, 0}, {float(width), 0}, {0, float(height)}, {float(width), float(height)}};
    const cv::Point2f to[4] = {{float(corners.x0), float(corners.y0)},
                               {float(corners.x1), float(corners.y1)},
                               {float(corners.x2), float(corners.y2)},
                               {float(corners.x3), float(corners.y3)}};
    // Maps source to target; warpPerspective inverts it itself when called without
    // WARP_INVERSE_MAP.
    const cv::Mat homography = cv::getPerspectiveTransform(from, to);
    PeerBitmap bitmap(width, height, 24);
    cv::Mat peer;
    auto peerRun = [&](const cv::Mat &start) {
        cv::warpPerspective(start, peer, homography, start.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, 0);
    };
    // Compared on a smooth picture: the mappings differ in the inside, not only by sampling.
    cv::Mat smooth(height, width, CV_8UC3);
    // Two gentle ramps and a constant channel: at width 2048 one level spans about 8 columns, so a
    // small displacement costs only a small colour difference.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            smooth.at<cv::Vec3b>(y, x) = cv::Vec3b(uint8_t(x * 255 / width), uint8_t(y * 255 / height), 128);
    bitmap.CopyFrom(smooth);
    PX_PerspectiveBitmap(&bitmap.d, &corners, 0, PERSPECTIVE_MODE_FILL);
    peerRun(smooth);
    cv::Mat difference;
    cv::absdiff(bitmap.View(), peer, difference);
    // reshape(1) turns the three channels into one, so element 0 averages all of them instead of
    // the first channel alone.
    const double mean = cv::mean(difference.reshape(1))[0];
    o.agreed = mean < 10;
    o.check = "smooth picture, mean diff " + std::to_string(mean).substr(0, 4) + " (two-pass quad mapping against a homography)";
    // The verdict is already stored, so the bitmap can be refilled; the times are taken on noise,
    // and the noise results are not compared.
    bitmap.FillNoise(4711);
    const cv::Mat start = bitmap.View().clone();
    o.oursMs = BestMs(kRuns, [&] { bitmap.CopyFrom(start); },
                      [&] { PX_PerspectiveBitmap(&bitmap.d, &corners, 0, PERSPECTIVE_MODE_FILL); });
    o.peerMs = BestMs(kRuns, [&] { peerRun(start); });
    o.copyMs = pxpeers::CopyMs(Bytes(bitmap));
    return o;
}
PX_PEER_CASE(Perspective2048, "perspective keystone 2048x1024 24-bit") { return Perspective(2048, 1024); }
PX_PEER_CASE(Perspective4096, "perspective keystone 4096x2048 24-bit") { return Perspective(4096, 2048); }

}  // namespace
