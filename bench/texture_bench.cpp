// Procedural textures and the edge effect against a plain copy of the same bytes: clouds of
// eight octaves and plasma on 2048 x 2048 24-bit bitmaps, the Sobel edge effect on a
// 1920 x 1080 24-bit bitmap, beside OpenCV's Sobel pair and magnitude where it is installed;
// the bricks texture and the bump map (placed once, and a 256 x 256 map repeated) on
// 2560 x 1600 24-bit; the coloured pencil, dry brush and oil paint on 1920 x 1080 24-bit
// beside OpenCV's erode and dilate of the same windows; cubism at spacing 16 on
// 1920 x 1080 24-bit, counted per square; the wind, impressionist and ring effects.
#include "bench/bench_bitmap.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#ifdef PX_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

struct TextureBitmap : pxbench::BenchBitmap {
    TextureBitmap(int32_t width, int32_t height) : pxbench::BenchBitmap(width, height, 24) { FillNoise(4711); }
};

// The family's benchmarks run on 24-bit noise bitmaps.
void CopyReference(benchmark::State &state, int32_t width, int32_t height) {
    pxbench::CopyReference(state, width, height, 24);
}

template <typename Run>
void RunTexture(benchmark::State &state, int32_t width, int32_t height, Run run) {
    pxbench::RunOnNoiseBitmap(state, width, height, 24, run);
}

void BM_TextureCopy2048(benchmark::State &state) { CopyReference(state, 2048, 2048); }
void BM_TextureCopy1080p(benchmark::State &state) { CopyReference(state, 1920, 1080); }

void BM_Clouds8Octaves(benchmark::State &state) {
    RunTexture(state, 2048, 2048, [](BitmapDescriptor *b) {
        return PX_CloudsBitmap(b, 17, 4, 8, 50, 0x202020, 0xF0F0F0, CLOUDS_REPLACE);
    });
}

void BM_Plasma(benchmark::State &state) {
    const auto style = static_cast<uint32_t>(state.range(0));
    RunTexture(state, 2048, 2048, [style](BitmapDescriptor *b) {
        PlasmaOptions o{PLASMA_OPTIONS_SIZE, 0, 0, 0, 40, 0, 1500, style};
        return PX_PlasmaFilterBitmap(b, &o);
    });
}

void BM_EdgeEffect(benchmark::State &state) {
    const auto type = static_cast<uint32_t>(state.range(0));
    RunTexture(state, 1920, 1080, [type](BitmapDescriptor *b) { return PX_EdgeDetectEffectBitmap(b, 50, 0, type); });
}

void BM_TextureCopy2560(benchmark::State &state) { CopyReference(state, 2560, 1600); }

void BM_Bricks(benchmark::State &state) {
    RunTexture(state, 2560, 1600, [](BitmapDescriptor *b) {
        return PX_BricksTextureBitmap(b, 60, 24, 0, 0, 4, 3, 135, 30, 80, 2, 60, 3, 0x707070, BRICKS_EDGE_RAMP);
    });
}

void BM_ColoredPencil(benchmark::State &state) {
    const auto window = static_cast<uint32_t>(state.range(0));
    RunTexture(state, 1920, 1080, [window](BitmapDescriptor *b) { return PX_ColoredPencilBitmap(b, 60, window); });
}

void BM_DryBrush(benchmark::State &state) {
    const auto dim = static_cast<int32_t>(state.range(0));
    RunTexture(state, 1920, 1080, [dim](BitmapDescriptor *b) { return PX_DryBitmap(b, dim); });
}

void BM_OilPaint(benchmark::State &state) {
    const auto dim = static_cast<uint32_t>(state.range(0));
    RunTexture(state, 1920, 1080, [dim](BitmapDescriptor *b) { return PX_OilifyBitmap(b, dim); });
}

// Painterly effects of random draws: wind of length 30 and the impressionist at (5, 5) on
// 2560 x 1600, the ring effect with 10 rings on 2048 x 2048 (24-bit each).
void BM_Wind(benchmark::State &state) {
    RunTexture(state, 2560, 1600, [](BitmapDescriptor *b) { return PX_WindBitmap(b, 30, 4500, 60); });
}

void BM_Impressionist(benchmark::State &state) {
    RunTexture(state, 2560, 1600, [](BitmapDescriptor *b) { return PX_ImpressionistBitmap(b, 5, 5); });
}

void BM_RingEffect(benchmark::State &state) {
    RunTexture(state, 2048, 2048, [](BitmapDescriptor *b) {
        return PX_RingEffectBitmap(b, 1024, 1024, 1000, 10, 17, 0, 0, RING_SIZE_TOTAL | RING_OUTSIDE_REPEAT);
    });
}

void BM_BumpMap(benchmark::State &state) {
    const bool tiled = state.range(0) != 0;
    TextureBitmap bump(tiled ? 256 : 2560, tiled ? 256 : 1600);
    BumpMapOptions o{};
    o.size = BUMP_MAP_OPTIONS_SIZE;
    o.azimuth = 135;
    o.elevation = 45;
    o.depth = 3;
    o.tiled = tiled ? 1 : 0;
    RunTexture(state, 2560, 1600, [&](BitmapDescriptor *b) { return PX_BumpMapBitmap(b, &bump.descriptor, &o); });
}

// 121 x 69 = 8349 squares of side 20 (17..22), rates given per square.
void BM_Cubism(benchmark::State &state) {
    TextureBitmap bitmap(1920, 1080);
    const int64_t squares = ((1920 + 15) / 16 + 1) * ((1080 + 15) / 16 + 1);
    for (auto _ : state) {
        if (PX_CubismBitmap(&bitmap.descriptor, 16, 20, 100, 0, 0,
                            CUBISM_BACKGROUND_IMAGE | CUBISM_SHAPE_SQUARE | CUBISM_ANGLE_RANDOM) != RES_SUCCESS) {
            state.SkipWithError("operation failed");
            return;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * squares);
    state.counters["squares"] = static_cast<double>(squares);
}

#ifdef PX_BENCH_OPENCV
// The window extremes the painterly effects start from, in OpenCV: erode and dilate of
// one square window on 1920 x 1080 24-bit.
void BM_OpenCVErodeDilate(benchmark::State &state) {
    const int window = static_cast<int>(state.range(0));
    TextureBitmap bitmap(1920, 1080);
    cv::Mat image(1080, 1920, CV_8UC3, bitmap.descriptor.data, static_cast<size_t>(bitmap.descriptor.bytesPerLine));
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(window, window));
    cv::Mat low, high;
    for (auto _ : state) {
        cv::erode(image, low, kernel, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
        cv::dilate(image, high, kernel, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(high.data);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1920 * 1080);
}
BENCHMARK(BM_OpenCVErodeDilate)->Arg(5)->Arg(9)->Arg(15)->Unit(benchmark::kMillisecond);

// The same work in OpenCV: horizontal and vertical Sobel derivatives and their magnitude
// per channel, back to 8 bits.
void BM_OpenCVSobelMagnitude(benchmark::State &state) {
    TextureBitmap bitmap(1920, 1080);
    cv::Mat image(1080, 1920, CV_8UC3, bitmap.descriptor.data, static_cast<size_t>(bitmap.descriptor.bytesPerLine));
    cv::Mat gx, gy, magnitude, out;
    for (auto _ : state) {
        cv::Sobel(image, gx, CV_32F, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
        cv::Sobel(image, gy, CV_32F, 0, 1, 3, 1, 0, cv::BORDER_REPLICATE);
        cv::magnitude(gx.reshape(1), gy.reshape(1), magnitude);
        magnitude.convertTo(out, CV_8U);
        benchmark::DoNotOptimize(out.data);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1920 * 1080);
}
BENCHMARK(BM_OpenCVSobelMagnitude)->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK(BM_TextureCopy2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Clouds8Octaves)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plasma)->Arg(PLASMA_SHAPE_COLUMNS | PLASMA_COLORS_RAINBOW)->Arg(PLASMA_SHAPE_MIXED | PLASMA_COLORS_WAVES_A)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextureCopy1080p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EdgeEffect)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColoredPencil)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DryBrush)->Arg(5)->Arg(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OilPaint)->Arg(5)->Arg(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cubism)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextureCopy2560)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bricks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Wind)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Impressionist)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RingEffect)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_BumpMap)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
