// Lighting effects against a plain copy of the same bytes: the lens flare (discs rendered
// at 520 pixels, enlarged and screened back, rays at full size) on 4096 x 4096 24-bit; the
// glow filter with windows 3, 15 and 31 on 1920 x 1080 24-bit (its cost grows with the
// window side), light sources, the vignette and a star of 12 points (solid and cut out) on
// 2560 x 1600 24-bit.
#include "bench/bench_bitmap.h"

#include <cstdlib>

namespace {

void BM_LightCopy4096(benchmark::State &state) { pxbench::CopyReference(state, 4096, 4096, 24); }
void BM_LightCopy1080p(benchmark::State &state) { pxbench::CopyReference(state, 1920, 1080, 24); }
void BM_LightCopy2560(benchmark::State &state) { pxbench::CopyReference(state, 2560, 1600, 24); }

void BM_LensFlare4096(benchmark::State &state) {
    const auto design = static_cast<uint32_t>(state.range(0));
    std::srand(1);
    pxbench::RunOnNoiseBitmap(state, 4096, 4096, 24, [design](BitmapDescriptor *b) {
        return PX_LensFlareBitmap(b, 1200, 900, 100, design, 0x40A0FF);
    });
}

void BM_GlowFilter(benchmark::State &state) {
    const auto dim = static_cast<uint32_t>(state.range(0));
    pxbench::RunOnNoiseBitmap(state, 1920, 1080, 24,
                              [dim](BitmapDescriptor *b) { return PX_GlowFilterBitmap(b, dim, 4, 20); });
}

void BM_LightSources(benchmark::State &state) {
    pxbench::RunOnNoiseBitmap(state, 2560, 1600, 24, [](BitmapDescriptor *b) {
        LightSourceOptions lights[2]{};
        lights[0] = LightSourceOptions{LIGHT_SOURCE_OPTIONS_SIZE, 900, 700, 1400, 800, 3000, 80, 30, 0xF0E0C0, 40, 0};
        lights[1] = LightSourceOptions{LIGHT_SOURCE_OPTIONS_SIZE, 0, 0, 0, 0, 0, 20, 0, 0x4060FF, 50, 1};
        return PX_LightBitmap(b, lights, 2, 100, 100, 0xFFFFFF);
    });
}

void BM_Vignette(benchmark::State &state) {
    const auto style = static_cast<uint32_t>(state.range(0));
    pxbench::RunOnNoiseBitmap(state, 2560, 1600, 24, [style](BitmapDescriptor *b) {
        const VignetteOptions o{VIGNETTE_OPTIONS_SIZE, 1280, 800, 40, 50, 900, 600, 0x000000, style};
        return PX_VignetteBitmap(b, &o);
    });
}

// Light control per channel and on the luminance, 2560 x 1600 24-bit.
void BM_LightControl(benchmark::State &state) {
    const auto mode = static_cast<uint32_t>(state.range(0));
    pxbench::RunOnNoiseBitmap(state, 2560, 1600, 24, [mode](BitmapDescriptor *b) {
        const int32_t lower[3] = {60, 60, 60}, middle[3] = {128, 128, 128}, upper[3] = {190, 190, 190};
        return PX_LightControlBitmap(b, lower, middle, upper, mode);
    });
}

void BM_DrawStar(benchmark::State &state) {
    const auto flags = static_cast<uint32_t>(state.range(0));
    pxbench::RunOnNoiseBitmap(state, 2560, 1600, 24, [flags](BitmapDescriptor *b) {
        const StarOptions o{0, 1280, 800, 12, 1400, 1200, 40, 1500, 0, 30, 20, -40, 25, 0x20C0FF, 0xFF4020, 80, flags};
        return PX_DrawStarBitmap(b, &o);
    });
}

}  // namespace

BENCHMARK(BM_LightCopy4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LensFlare4096)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LightCopy1080p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlowFilter)->Arg(3)->Arg(15)->Arg(31)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LightCopy2560)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LightSources)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vignette)->Arg(VIGNETTE_BAND_OUTSIDE | VIGNETTE_CIRCLE)->Arg(VIGNETTE_BAND_OUTSIDE | VIGNETTE_ELLIPSE)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LightControl)->Arg(LIGHT_CONTROL_PER_CHANNEL)->Arg(LIGHT_CONTROL_LUMINANCE)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawStar)->Arg(STAR_SOLID)->Arg(0)->Unit(benchmark::kMillisecond);
