// Distortions on a 2560 x 1600 24-bit bitmap (the radial bend at strength 250, the free
// radial bend, the swirl at angle 180, the ripple, the wave at amplitude 20, a tiled and a
// stretched displacement map) and the polar unwrap on 2048 x 2048,
// beside a plain copy of the same pixels and, where the library is installed, OpenCV's
// bilinear remap of that size (a precomputed map of the bend) and its polar warp.
#include "frame/frame.h"

#include "bench/bench_bitmap.h"

#include <benchmark/benchmark.h>

#include <cmath>

#ifdef PX_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// Times geometric distortions of noise bitmaps, with plain copies as a baseline and OpenCV
// counterparts when PX_BENCH_OPENCV is defined. Most cases only supply a lambda with the library
// call and leave the bitmap and the loop to the shared bench helpers. The OpenCV cases wrap a
// bitmap of the same size and seed, but write to a separate target. Tables and matrices that
// OpenCV needs are built before its loop, so they are not timed. Three groups follow one another,
// each with its own picture size and registrations.
constexpr int32_t kWidth = 2560;
constexpr int32_t kHeight = 1600;

// Every case and its peer run on the same noise picture.
constexpr uint32_t kNoiseSeed = 4711;

void BM_DistortReferenceCopy(benchmark::State &state) { pxbench::CopyReference(state, kWidth, kHeight, 24); }

void BM_RadialBend(benchmark::State &state)
{
    const auto strength = static_cast<int32_t>(state.range(0));
    pxbench::RunOnNoiseBitmap(state, kWidth, kHeight, 24, [&](BitmapDescriptor *bitmap) {
        // The centre is the middle of the picture, (1280, 800).
        return PX_BendingBitmap(bitmap, strength, kWidth / 2, kHeight / 2, 0, EDGE_MODE_CLAMP);
    });
}

void BM_FreeRadialBend(benchmark::State &state)
{
    // The 5 passed below is the number of entries in this array; change both together.
    const int32_t curve[] = {0, 600, -400, 200, 0};
    pxbench::RunOnNoiseBitmap(state, kWidth, kHeight, 24, [&](BitmapDescriptor *bitmap) {
        return PX_FreeRadBendBitmap(bitmap, curve, 5, 20, kWidth / 2, kHeight / 2, 0, EDGE_MODE_CLAMP);
    });
}

void BM_Swirl(benchmark::State &state)
{
    pxbench::RunOnNoiseBitmap(state, kWidth, kHeight, 24, [](BitmapDescriptor *bitmap) {
        return PX_SwirlBitmap(bitmap, 180, kWidth / 2, kHeight / 2);
    });
}

void BM_Ripple(benchmark::State &state)
{
    pxbench::RunOnNoiseBitmap(state, kWidth, kHeight, 24, [](BitmapDescriptor *bitmap) {
        return PX_RippleBitmap(bitmap, 10, 12, 0, 300, kWidth / 2, kHeight / 2, 0, EDGE_MODE_CLAMP);
    });
}

void BM_Wave(benchmark::State &state)
{
    pxbench::RunOnNoiseBitmap(state, kWidth, kHeight, 24, [](BitmapDescriptor *bitmap) {
        return PX_WaveBitmap(bitmap, 20, 10, 3000, 100, 100, 0, EDGE_MODE_CLAMP);
    });
}

void BM_DisplaceMap(benchmark::State &state)
{
    // Small against the bitmap: tiled, it repeats 10 times across and 6.25 times down; stretched,
    // one map pixel spans 10 columns. It is made once, outside the timed call.
    pxbench::BenchBitmap map(256, 256, 24);
    map.FillNoise(31);
    if (!map.ok) {
        state.SkipWithError("map could not be made");
        return;
    }
    // range(0) 1: the map stretched to the bitmap (one table row per output row).
    const DistortionFlags flags = EDGE_MODE_CLAMP | (state.range(0) ? DISTORTION_FLAG_STRETCH_MAP : 0);
    pxbench::RunOnNoiseBitmap(state, kWidth, kHeight, 24, [&](BitmapDescriptor *bitmap) {
        return PX_DisplaceMapBitmap(bitmap, &map.descriptor, 4, 4, 0, flags);
    });
}

constexpr int32_t kPolarSide = 2048;

void BM_PolarUnwrap(benchmark::State &state)
{
    pxbench::RunOnNoiseBitmap(state, kPolarSide, kPolarSide, 24, [](BitmapDescriptor *bitmap) {
        return PX_PolarBitmap(bitmap, 0, POLAR_FLAG_TO_POLAR | EDGE_MODE_CLAMP);
    });
}

#ifdef PX_BENCH_OPENCV
void BM_OpenCVWarpPolar(benchmark::State &state)
{
    pxbench::BenchBitmap bitmap(kPolarSide, kPolarSide, 24);
    bitmap.FillNoise(kNoiseSeed);
    // The Mat only wraps the bitmap's memory and does not own it, so the bitmap must outlive it.
    // The stride is passed because rows may carry padding.
    cv::Mat source(kPolarSide, kPolarSide, CV_8UC3, bitmap.descriptor.data,
                   static_cast<size_t>(bitmap.descriptor.bytesPerLine));
    // Left empty: the first warp allocates it and later iterations reuse it, as size and type no
    // longer change.
    cv::Mat target;
    const cv::Point2f centre(kPolarSide / 2.0f, kPolarSide / 2.0f);
    for (auto _ : state) {
        // The largest radius of 1024 reaches the sides but not the corners. Columns of the target
        // run along the radius and rows along the angle.
        cv::warpPolar(source, target, cv::Size(kPolarSide, kPolarSide), centre, kPolarSide / 2.0,
                      cv::INTER_LINEAR | cv::WARP_FILL_OUTLIERS);
        benchmark::DoNotOptimize(target.data);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPolarSide * kPolarSide);
}
BENCHMARK(BM_OpenCVWarpPolar)->Unit(benchmark::kMillisecond);

void BM_OpenCVRemapBilinear(benchmark::State &state)
{
    pxbench::BenchBitmap bitmap(kWidth, kHeight, 24);
    bitmap.FillNoise(kNoiseSeed);
    cv::Mat source(kHeight, kWidth, CV_8UC3, bitmap.descriptor.data,
                   static_cast<size_t>(bitmap.descriptor.bytesPerLine));
    // cv::Mat takes rows before columns, so the height comes first.
    cv::Mat target(kHeight, kWidth, CV_8UC3);
    // The bend's source map at strength 250, built once outside the timing.
    cv::Mat mapX(kHeight, kWidth, CV_32FC1), mapY(kHeight, kWidth, CV_32FC1);
    // The division is done in integers before the conversion to double, giving 1279 and 799, and
    // thus R of about 1508.06.
    const double hw = (kWidth - 1) / 2, hh = (kHeight - 1) / 2;
    // k turns the arcsine's quarter turn into R: asin(1) / k = R. The centre and the circle of
    // radius R therefore stay where they are at any strength s.
    const double R = std::sqrt(hw * hw + hh * hh), k = 3.1415926535 / (R + R), s = 2.5;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double dx = x - kWidth / 2, dy = y - kHeight / 2;
            const double r = std::sqrt(dx * dx + dy * dy), theta = std::atan2(dy, dx);
            // At r = R / 2 the arcsine term gives R / 3, so rp = (R / 3 - R / 2) * 2.5 + R / 2 = R
            // / 12: a pixel 754 from the centre samples about 126 from it. The test on R guards
            // the arcsine's domain. The pixel at (0, 0) lies about 1509.4 out, just beyond R, and
            // would otherwise get NaN.
            const double rp = r > R ? r : (std::asin(r / R) / k - r) * s + r;
            mapX.at<float>(y, x) = static_cast<float>(kWidth / 2 + rp * std::cos(theta));
            mapY.at<float>(y, x) = static_cast<float>(kHeight / 2 + rp * std::sin(theta));
        }
    for (auto _ : state) {
        // Positions outside the source repeat the nearest edge pixel, to correspond to
        // EDGE_MODE_CLAMP in BM_RadialBend.
        cv::remap(source, target, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(target.data);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_OpenCVRemapBilinear)->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK(BM_DistortReferenceCopy)->Unit(benchmark::kMillisecond);
// Only the positive strength has an OpenCV counterpart above.
BENCHMARK(BM_RadialBend)->Arg(250)->Arg(-250)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreeRadialBend)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Swirl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ripple)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PolarUnwrap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Wave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplaceMap)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- offset and perspective ----------------------------------------------------------

namespace {

constexpr int32_t kOffsetSide = 4096;

void BM_OffsetWrap(benchmark::State &state)
{
    pxbench::BenchBitmap bitmap(kOffsetSide, kOffsetSide, 24);
    bitmap.FillNoise(kNoiseSeed);
    if (!bitmap.ok) {
        state.SkipWithError("bitmap could not be made");
        return;
    }
    for (auto _ : state) {
        // Each call shifts the result of the call before, as the bitmap is not refilled between
        // iterations.
        if (PX_OffsetBitmap(&bitmap.descriptor, 1234, -567, 0, EDGE_MODE_WRAP) != RES_SUCCESS) {
            state.SkipWithError("offset failed");
            return;
        }
    }
    // Reported in bytes, unlike the pixel counts of the OpenCV cases in this group and the one
    // above.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bitmap.Bytes()));
}

void BM_OffsetReferenceCopy(benchmark::State &state) { pxbench::CopyReference(state, kOffsetSide, kOffsetSide, 24); }

// A keystone: the top edge narrowed to the middle half, the bottom edge whole.
const PerspectiveCorners kKeystone{kWidth / 4, 0, kWidth * 3 / 4, 0, 0, kHeight, kWidth, kHeight};

void BM_Perspective(benchmark::State &state)
{
    pxbench::RunOnNoiseBitmap(state, kWidth, kHeight, 24, [](BitmapDescriptor *bitmap) {
        return PX_PerspectiveBitmap(bitmap, &kKeystone, 0, PERSPECTIVE_MODE_FILL);
    });
}

#ifdef PX_BENCH_OPENCV
void BM_OpenCVWarpPerspective(benchmark::State &state)
{
    pxbench::BenchBitmap bitmap(kWidth, kHeight, 24);
    bitmap.FillNoise(kNoiseSeed);
    cv::Mat source(kHeight, kWidth, CV_8UC3, bitmap.descriptor.data,
                   static_cast<size_t>(bitmap.descriptor.bytesPerLine));
    cv::Mat target(kHeight, kWidth, CV_8UC3);
    // Corners are paired with the second array by index, so both must keep the order top left, top
    // right, bottom left, bottom right, which is not a walk around the outline.
    const cv::Point2f from[4] = {{0, 0}, {kWidth, 0}, {0, kHeight}, {kWidth, kHeight}};
    const cv::Point2f to[4] = {{float(kKeystone.x0), float(kKeystone.y0)},
                               {float(kKeystone.x1), float(kKeystone.y1)},
                               {float(kKeystone.x2), float(kKeystone.y2)},
                               {float(kKeystone.x3), float(kKeystone.y3)}};
    // Maps source to target. warpPerspective inverts it itself, because WARP_INVERSE_MAP is not
    // given.
    const cv::Mat m = cv::getPerspectiveTransform(from, to);
    for (auto _ : state) {
        // Target pixels outside the keystone get the default border value, black.
        cv::warpPerspective(source, target, m, target.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
        benchmark::DoNotOptimize(target.data);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_OpenCVWarpPerspective)->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK(BM_OffsetReferenceCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OffsetWrap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Perspective)->Unit(benchmark::kMillisecond);

// The plane family on 1920 x 1080 24-bit: the plane with floor, ceiling and fog (walls too),
// the tunnel, beside a copy of the same pixels.
namespace {

constexpr int32_t kPlaneWidth = 1920;
constexpr int32_t kPlaneHeight = 1080;

void BM_PlaneReferenceCopy(benchmark::State &state) { pxbench::CopyReference(state, kPlaneWidth, kPlaneHeight, 24); }

void BM_Plane(benchmark::State &state)
{
    const auto flags = static_cast<uint32_t>(state.range(0));
    pxbench::RunOnNoiseBitmap(state, kPlaneWidth, kPlaneHeight, 24, [&](BitmapDescriptor *bitmap) {
        // The flags come from the registered argument; all other values stay the same between
        // runs, so the two rows differ only in what the flags select.
        return PX_PlaneBitmap(bitmap, kPlaneWidth / 2, kPlaneHeight / 2, 0, 800, 300, -1, 0, 100, 0, 80, 20,
                              0x808080, 0, flags);
    });
}

void BM_Tunnel(benchmark::State &state)
{
    pxbench::RunOnNoiseBitmap(state, kPlaneWidth, kPlaneHeight, 24, [](BitmapDescriptor *bitmap) {
        // Passes the same numbers as BM_Plane and differs only in the flags; keep the two calls in
        // step so that their times stay comparable.
        return PX_TunnelBitmap(bitmap, kPlaneWidth / 2, kPlaneHeight / 2, 0, 800, 300, -1, 0, 100, 0, 80, 20,
                               0x808080, 0, TUNNEL_FLAG_VERTICAL_AROUND | PLANE_EDGE_FILL);
    });
}

} // namespace

BENCHMARK(BM_PlaneReferenceCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plane)
    ->Arg(PLANE_FLAG_CEILING | PLANE_FLAG_FLOOR | PLANE_EDGE_FILL)
    ->Arg(0xF0 | PLANE_EDGE_FILL)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tunnel)->Unit(benchmark::kMillisecond);
