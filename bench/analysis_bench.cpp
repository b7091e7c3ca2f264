// Shape analysis against a plain copy of the same bytes: thinning of an A4 page scanned at
// 300 dpi in 1 bit (2480 x 3508) carrying lines of text-like strokes three to five pixels
// thick (the page is put back before every run), and red-eye removal (a Lab conversion of
// every pixel, the reds recoloured) on 2560 x 1600 24-bit.
#include "bench/bench_bitmap.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int32_t kPageWidth = 2480, kPageHeight = 3508;

// The page as thinning takes it, inverted: strokes index 1 (white, the objects) on index 0
// (black): lines of glyphs 28 pixels high, each a few vertical and horizontal bars whose
// places and thickness follow a fixed sequence.
struct TextPage : pxbench::BenchBitmap {
    TextPage() : pxbench::BenchBitmap(kPageWidth, kPageHeight, 1) {
        if (!ok) return;
        std::memset(descriptor.data, 0, Bytes());
        uint32_t seed = 2024;
        auto next = [&seed](uint32_t n) {
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 16) % n;
        };
        auto stroke = [this](int32_t x, int32_t y) {
            descriptor.data[static_cast<size_t>(y) * descriptor.bytesPerLine + x / 8] |=
                static_cast<uint8_t>(0x80u >> (x % 8));
        };
        for (int32_t line = 150; line + 28 < kPageHeight - 150; line += 50) {
            for (int32_t x = 150; x + 20 < kPageWidth - 150; x += 22 + static_cast<int32_t>(next(6))) {
                const int32_t thick = 3 + static_cast<int32_t>(next(3));
                const uint32_t shape = next(4);
                for (int32_t y = line; y < line + 28; ++y)
                    for (int32_t t = 0; t < thick; ++t) {
                        stroke(x + t, y);
                        if (shape & 1) stroke(x + 14 + t, y);
                    }
                for (int32_t t = 0; t < thick; ++t)
                    for (int32_t c = x; c < x + 14 + thick; ++c) {
                        if (shape & 2) stroke(c, line + t);
                        stroke(c, line + 13 + t);
                    }
            }
        }
    }
};

void BM_PageCopy(benchmark::State &state) { pxbench::CopyReference(state, kPageWidth, kPageHeight, 1); }

void BM_SkeletonTextPage1Bit(benchmark::State &state) {
    TextPage page;
    if (!page.ok) {
        state.SkipWithError("bitmap could not be made");
        return;
    }
    const size_t bytes = page.Bytes();
    std::vector<uint8_t> original(page.descriptor.data, page.descriptor.data + bytes);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(page.descriptor.data, original.data(), bytes);
        state.ResumeTiming();
        if (PX_SkeletonBitmap(&page.descriptor, 128) != RES_SUCCESS) {
            state.SkipWithError("operation failed");
            return;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPageWidth * kPageHeight);
}

}  // namespace

BENCHMARK(BM_PageCopy);
BENCHMARK(BM_SkeletonTextPage1Bit)->Unit(benchmark::kMillisecond);

namespace {

void BM_AnalysisCopy2560(benchmark::State &state) { pxbench::CopyReference(state, 2560, 1600, 24); }

void BM_RemoveRedeye(benchmark::State &state) {
    pxbench::RunOnNoiseBitmap(state, 2560, 1600, 24, [](BitmapDescriptor *b) {
        return PX_RemoveRedeyeBitmap(b, MAKE_COLOR_VALUE(40, 40, 40), 128 + 30, 80);
    });
}

}  // namespace

BENCHMARK(BM_AnalysisCopy2560)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveRedeye)->Unit(benchmark::kMillisecond);
