// Directional blurs on a 2560 x 1600 24-bit bitmap: motion blur of length 15 along an
// axis and at a slant, and the radial blur, against a plain copy of the same pixels.
#include "frame/frame.h"

#include "bench/bench_bitmap.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// Times two directional blurs on a noise bitmap beside a memcpy of the same storage. Each case
// builds its own bitmap before its timed loop, so allocation and noise stay out of the figures.
// The blurs get the same descriptor on every iteration and it is not refilled in between. The copy
// reports bytes and the blurs report pixels, so compare the rows by time per iteration.
constexpr int32_t kWidth = 2560;
constexpr int32_t kHeight = 1600;

struct BlurBitmap : pxbench::BenchBitmap {
    BlurBitmap() : pxbench::BenchBitmap(kWidth, kHeight, 24) { FillNoise(12345); }
};

void BM_BlurReferenceCopy(benchmark::State &state)
{
    BlurBitmap bitmap;
    // The stride is used instead of the width times 3, so row padding would be copied too; the
    // cast comes first to keep the product in size_t.
    const size_t bytes = static_cast<size_t>(bitmap.descriptor.bytesPerLine) * kHeight;
    std::vector<uint8_t> copy(bytes);
    for (auto _ : state) {
        std::memcpy(copy.data(), bitmap.descriptor.data, bytes);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void BM_MotionBlur15(benchmark::State &state)
{
    BlurBitmap bitmap;
    if (!bitmap.ok) {
        state.SkipWithError("bitmap could not be made");
        return;
    }
    const auto angle = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        if (PX_MotionBlurBitmap(&bitmap.descriptor, 15, angle, 0) != RES_SUCCESS) {
            // SkipWithError only marks the run as failed; the loop has to be left explicitly.
            state.SkipWithError("motion blur failed");
            return;
        }
    }
    // One iteration is 4,096,000 pixels, so 525 iterations already pass the 32-bit limit; the
    // leading cast makes the whole product 64-bit.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
}

void BM_RadialBlur(benchmark::State &state)
{
    BlurBitmap bitmap;
    if (!bitmap.ok) {
        state.SkipWithError("bitmap could not be made");
        return;
    }
    const auto dim = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        if (PX_RadialBlurBitmap(&bitmap.descriptor, dim, 5, kWidth / 2, kHeight / 2) != RES_SUCCESS) {
            state.SkipWithError("radial blur failed");
            return;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
}

} // namespace

BENCHMARK(BM_BlurReferenceCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MotionBlur15)->Arg(0)->Arg(9000)->Arg(3000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RadialBlur)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);
