// Lighting effects against a plain copy of the same bytes: the lens flare (discs rendered
// at 520 pixels, enlarged and screened back, rays at full size) on 4096 x 4096 24-bit.
#include "bench/bench_bitmap.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void BM_LightCopy4096(benchmark::State &state) {
    pxbench::BenchBitmap bitmap(4096, 4096, 24);
    bitmap.FillNoise(99);
    const size_t bytes = bitmap.Bytes();
    std::vector<uint8_t> copy(bytes);
    for (auto _ : state) {
        std::memcpy(copy.data(), bitmap.descriptor.data, bytes);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void BM_LensFlare4096(benchmark::State &state) {
    const auto design = static_cast<uint32_t>(state.range(0));
    pxbench::BenchBitmap bitmap(4096, 4096, 24);
    if (!bitmap.ok) {
        state.SkipWithError("bitmap could not be made");
        return;
    }
    bitmap.FillNoise(99);
    std::srand(1);
    for (auto _ : state) {
        if (PX_LensFlareBitmap(&bitmap.descriptor, 1200, 900, 100, design, 0x40A0FF) != RES_SUCCESS) {
            state.SkipWithError("operation failed");
            return;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 4096 * 4096);
}

}  // namespace

BENCHMARK(BM_LightCopy4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LensFlare4096)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
