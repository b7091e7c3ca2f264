// Tiling and screening effects against a plain copy of the same bytes: pixelate (average of
// 16-pixel cells), the block mosaic (cells of 16) and the halftone to one bit (the clustered
// screen turned 15 degrees, round-dot cells of 8) and coloured balls on 4096 x 4096 24-bit bitmaps.
#include "bench/bench_bitmap.h"

#include <benchmark/benchmark.h>

namespace {

void BM_TilesCopy4096(benchmark::State &state) { pxbench::CopyReference(state, 4096, 4096, 24); }

void BM_PixelateAverage16(benchmark::State &state) {
    pxbench::RunOnNoiseBitmap(state, 4096, 4096, 24, [](BitmapDescriptor *b) {
        return PX_PixelateBitmap(b, 16, 16, 100, 0, 0,
                                 PIXELATE_RECTANGLES | PIXELATE_WIDTH_SIZE | PIXELATE_HEIGHT_SIZE | PIXELATE_AVERAGE);
    });
}

void BM_BlockMosaic16(benchmark::State &state) {
    pxbench::RunOnNoiseBitmap(state, 4096, 4096, 24, [](BitmapDescriptor *b) { return PX_MosaicBitmap(b, 16); });
}

}  // namespace

BENCHMARK(BM_TilesCopy4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixelateAverage16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlockMosaic16)->Unit(benchmark::kMillisecond);

namespace {

constexpr int32_t SIDE = 4096;

const BitmapDescriptor &Picture() {
    static pxbench::BenchBitmap picture(SIDE, SIDE, 24);
    static bool made = false;
    if (!made && picture.ok) {
        picture.FillNoise(2024);
        made = true;
    }
    return picture.descriptor;
}

// type and dimension of PX_HalfToneBitmap; each run starts from a fresh copy.
void BM_HalfTone4096(benchmark::State &state) {
    const BitmapDescriptor &picture = Picture();
    for (auto _ : state) {
        state.PauseTiming();
        BitmapDescriptor work{};
        if (CopyBitmap(&work, &picture, PX_DESCRIPTOR_SIZE) != RES_SUCCESS) {
            state.SkipWithError("copy");
            return;
        }
        state.ResumeTiming();
        const int32_t result = PX_HalfToneBitmap(&work, static_cast<uint32_t>(state.range(0)), 1500,
                                                 static_cast<uint32_t>(state.range(1)), nullptr);
        state.PauseTiming();
        FreeBitmap(&work);
        state.ResumeTiming();
        if (result != RES_SUCCESS) {
            state.SkipWithError("halftone failed");
            return;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * SIDE * SIDE);
}

}  // namespace

BENCHMARK(BM_HalfTone4096)->Args({HALFTONE_CLUSTERED_SCREEN, 0})->Args({HALFTONE_ROUND_CELLS, 8})
    ->Unit(benchmark::kMillisecond);

// Shadow (direction 1, per channel) and the colour halftone (dots up to 8 pixels) on a
// 2560 x 1600 24-bit bitmap, beside the copy of the same bytes.
namespace {

void BM_TilesCopy2560x1600(benchmark::State &state) { pxbench::CopyReference(state, 2560, 1600, 24); }

void BM_AddShadow(benchmark::State &state) {
    pxbench::RunOnNoiseBitmap(state, 2560, 1600, 24, [](BitmapDescriptor *b) { return PX_AddShadowBitmap(b, 1, 0, 0); });
}

}  // namespace

BENCHMARK(BM_TilesCopy2560x1600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddShadow)->Unit(benchmark::kMillisecond);

namespace {

void BM_ColorHalfTone8(benchmark::State &state) {
    pxbench::RunOnNoiseBitmap(state, 2560, 1600, 24,
                              [](BitmapDescriptor *b) { return PX_ColorHalfToneBitmap(b, 8, 1500, 7500, 0, 4500); });
}

}  // namespace

BENCHMARK(BM_ColorHalfTone8)->Unit(benchmark::kMillisecond);

namespace {

// 500 balls of radius 12 +/- 50 % with depth over a painted circular background.
void BM_ColoredBalls4096(benchmark::State &state) {
    const ColorValue colours[] = {0x2040C0, 0xC04020, 0x20C040};
    pxbench::RunOnNoiseBitmap(state, 4096, 4096, 24, [&](BitmapDescriptor *b) {
        return PX_ColoredBallsBitmap(b, 500, 12, 50, 4500, 0xFFFFFF, 0x101010, 0x808080, colours, 3, 200, 20, 0,
                                     BALLS_BLEND | BALLS_PAINTED_BACKGROUND | BALLS_DEPTH | BALLS_BACKGROUND_CIRCULAR);
    });
}

}  // namespace

BENCHMARK(BM_ColoredBalls4096)->Unit(benchmark::kMillisecond);

namespace {

// The picture mosaics on 4096 x 4096 24-bit bitmaps: cells of 32, from four list tiles and
// from one tile, half the brightness given back.
void BM_PicturizeList32(benchmark::State &state) {
    BitmapList list = nullptr;
    CreateBitmapList(&list);
    for (int32_t i = 0; i < 4; ++i) {
        pxbench::BenchBitmap tile(48, 48, 24);
        tile.FillNoise(static_cast<uint32_t>(7 + i));
        for (size_t b = 0; b < tile.Bytes(); ++b) tile.descriptor.data[b] = static_cast<uint8_t>(tile.descriptor.data[b] / 4 + 60 * i);
        if (InsertBitmapListItem(list, -1, &tile.descriptor) == RES_SUCCESS) tile.descriptor = BitmapDescriptor{};
    }
    pxbench::RunOnNoiseBitmap(state, 4096, 4096, 24, [&](BitmapDescriptor *b) { return PX_PicturizeBitmapList(b, 32, 32, 500, list); });
    DestroyBitmapList(list);
}

void BM_PicturizeSingle32(benchmark::State &state) {
    pxbench::BenchBitmap tile(48, 48, 24);
    tile.FillNoise(11);
    pxbench::RunOnNoiseBitmap(state, 4096, 4096, 24,
                              [&](BitmapDescriptor *b) { return PX_PicturizeBitmapSingle(b, &tile.descriptor, 32, 32, 500); });
}

}  // namespace

BENCHMARK(BM_PicturizeList32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PicturizeSingle32)->Unit(benchmark::kMillisecond);

// Borders of 32 pixels around 24-bit pictures of 2048 x 1024 and 4096 x 2048, each call on
// a fresh copy: a solid fill, the gradient of the effects companion (style 1, two colours,
// corners cut along their diagonals) and no fill (the border keeps what the enlargement
// puts there). No peer draws such a gradient border; the solid one stands beside
// `cv::copyMakeBorder` in bench/peers.
namespace {

void BM_Border32(benchmark::State &state) {
    const auto width = static_cast<int32_t>(state.range(0)), height = width / 2;
    pxbench::BenchBitmap picture(width, height, state.range(2) ? static_cast<int32_t>(state.range(2)) : 24);
    picture.FillNoise(33);
    BorderOptions options{};
    options.structSize = BORDER_OPTIONS_SIZE;
    options.left = options.top = options.right = options.bottom = 32;
    options.location = BORDER_LOCATION_AROUND;
    options.fillStyle = static_cast<int32_t>(state.range(1));
    options.gradientStyle = 1;
    options.color = 0x2080E0, options.secondColor = 0xE08020;
    pxbench::RunOnFreshCopies(state, picture.descriptor, [&](BitmapDescriptor *b) {
        BorderOptions each = options;
        return PX_AddBorder(b, &each);
    });
}

}  // namespace

BENCHMARK(BM_Border32)
    ->ArgsProduct({{2048, 4096}, {BORDER_FILL_SOLID, BORDER_FILL_GRADIENT, 0}, {24}})
    ->Args({4096, BORDER_FILL_GRADIENT, 48})
    ->Args({4096, BORDER_FILL_GRADIENT, 8})
    ->ArgNames({"width", "fill", "bits"})
    ->Unit(benchmark::kMillisecond);
