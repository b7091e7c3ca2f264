// Tiling effects against a plain copy of the same bytes: pixelate (average of 16-pixel
// cells) and the block mosaic (cells of 16) on 4096 x 4096 24-bit bitmaps.
#include "bench/bench_bitmap.h"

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
