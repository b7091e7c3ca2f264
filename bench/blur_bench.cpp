// Directional blurs on a 2560 x 1600 24-bit bitmap: motion blur of length 15 along an
// axis and at a slant, and the radial blur, against a plain copy of the same pixels.
#include "frame/frame.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int32_t kWidth = 2560;
constexpr int32_t kHeight = 1600;

struct BlurBitmap {
    BitmapDescriptor descriptor{};
    bool ok = false;

    BlurBitmap()
    {
        ok = CreateBitmap(&descriptor, PX_DESCRIPTOR_SIZE, 1, kWidth, kHeight, 24, BITMAP_ORDER_BGR,
                          nullptr, 1, nullptr, 0) == RES_SUCCESS;
        if (ok) {
            uint32_t seed = 12345;
            for (int32_t y = 0; y < kHeight; ++y) {
                uint8_t *row = descriptor.data + static_cast<size_t>(y) * descriptor.bytesPerLine;
                for (int32_t i = 0; i < kWidth * 3; ++i) {
                    seed = seed * 1103515245u + 12345u;
                    row[i] = static_cast<uint8_t>(seed >> 24);
                }
            }
        }
    }
    ~BlurBitmap()
    {
        if (descriptor.flags & BITMAP_FLAG_ALLOCATED)
            FreeBitmap(&descriptor);
    }
};

void BM_BlurReferenceCopy(benchmark::State &state)
{
    BlurBitmap bitmap;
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
            state.SkipWithError("motion blur failed");
            return;
        }
    }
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
