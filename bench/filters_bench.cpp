// Rank, box-mean and Gaussian filters on screen-sized bitmaps, against a plain copy of
// the same bytes. The median and the extremes run at several windows to show that
// their cost stays flat in the side.
#include "filters/rank_blur.h"

#include "bench/bench_bitmap.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// Times one filter call per iteration on a noise-filled bitmap. The filter benchmarks wrap their
// call in a lambda and leave the rest to RunFilter, which builds the bitmap before the timed loop,
// checks it and reports throughput. The bitmap is not refilled between iterations, so whatever a
// filter leaves in it is the next call's input.
struct FilterBitmap : pxbench::BenchBitmap {
    FilterBitmap(int32_t width, int32_t height, int32_t bitsPerPixel)
        : pxbench::BenchBitmap(width, height, bitsPerPixel) {
        FillNoise(12345);
    }
};

template <typename Run>
void RunFilter(benchmark::State &state, int32_t width, int32_t height, int32_t bpp, Run run) {
    FilterBitmap bitmap(width, height, bpp);
    if (!bitmap.ok) {
        state.SkipWithError("bitmap");
        return;
    }
    for (auto _ : state) {
        const int32_t result = run(&bitmap.descriptor);
        // Only 1 counts as success. SkipWithError does not leave the loop by itself, so the return
        // is needed.
        if (result != 1) {
            state.SkipWithError("filter failed");
            return;
        }
        // Makes the compiler treat the pixels as observed, so stores into them cannot be dropped.
        benchmark::ClobberMemory();
    }
    // The bitmap's bytes count once per iteration, as in BM_CopyReference, so the two rates
    // compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bitmap.Bytes()));
}

void BM_Median(benchmark::State &state) {
    const auto dim = static_cast<uint32_t>(state.range(0));
    RunFilter(state, 1920, 1080, static_cast<int32_t>(state.range(1)),
              [dim](BitmapDescriptor *b) { return PX_MedianFilterBitmap(b, dim); });
}
// Six windows times two depths give 12 runs; range(0) is the window and range(1) the depth.
BENCHMARK(BM_Median)
    ->ArgNames({"dim", "bpp"})
    ->ArgsProduct({{3, 5, 9, 15, 31, 63}, {8, 24}})
    ->Unit(benchmark::kMillisecond);

void BM_MinMax(benchmark::State &state) {
    const auto dim = static_cast<int32_t>(state.range(0));
    // The third argument is a switch: 0 runs the minimum, 1 the maximum.
    const bool maximum = state.range(2) != 0;
    RunFilter(state, 1920, 1080, static_cast<int32_t>(state.range(1)), [dim, maximum](BitmapDescriptor *b) {
        return maximum ? PX_MaxFilterBitmap(b, dim) : PX_MinFilterBitmap(b, dim);
    });
}
BENCHMARK(BM_MinMax)
    ->ArgNames({"dim", "bpp", "max"})
    ->ArgsProduct({{7, 31}, {8, 24}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

void BM_Gaussian(benchmark::State &state) {
    const auto radius = static_cast<int32_t>(state.range(0));
    RunFilter(state, 2560, 1600, 24, [radius](BitmapDescriptor *b) { return PX_GaussianFilterBitmap(b, radius); });
}
BENCHMARK(BM_Gaussian)->ArgName("radius")->Arg(1)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);

void BM_BoxMean15(benchmark::State &state) {
    RunFilter(state, 2560, 1600, 24, [](BitmapDescriptor *b) { return PX_AverageFilterBitmap(b, 15); });
}
BENCHMARK(BM_BoxMean15)->Unit(benchmark::kMillisecond);

// Reference point: copying the 2560 x 1600 24-bit pixels once.
void BM_CopyReference(benchmark::State &state) {
    FilterBitmap bitmap(2560, 1600, 24);
    // Allocated before the loop, so only the memcpy is timed.
    std::vector<uint8_t> target(bitmap.Bytes());
    for (auto _ : state) {
        std::memcpy(target.data(), bitmap.descriptor.data, target.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(target.size()));
}
BENCHMARK(BM_CopyReference)->Unit(benchmark::kMillisecond);

} // namespace
