// Spatial convolution (3 x 3 and 7 x 7) on screen-sized colour and deep-grey bitmaps, and
// a 3 x 3 erosion of a 1-bit page, against a plain copy of the same bytes.
#include "pxproc.h"
#include "bench/bench_bitmap.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// Times a box convolution and a 1-bit erosion on noise bitmaps, with a memcpy as the yardstick.
// The iterations of a benchmark share one bitmap that is not refilled between them. The
// convolution kernel is built as a vector of words and read through a record pointer, so the
// vector has to outlive the loop.
struct BenchBitmap : pxbench::BenchBitmap {
    BenchBitmap(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t order)
        : pxbench::BenchBitmap(width, height, bitsPerPixel, order) {
        FillNoise(2024);
    }
};

// A dimension x dimension box kernel in the record's variable-length layout.
std::vector<int32_t> BoxKernel(uint32_t dimension) {
    // Four header words come before the coefficients, which all stay 1. Dimension 3 gives 13 words
    // with a count of 9, dimension 7 gives 53 with a count of 49.
    std::vector<int32_t> words(4 + dimension * dimension, 1);
    words[0] = SPATIAL_FILTER_KERNEL_SIZE;
    words[1] = static_cast<int32_t>(dimension * dimension);
    words[2] = 0;
    words[3] = static_cast<int32_t>(dimension);
    return words;
}

void BM_SpatialFilter(benchmark::State &state) {
    const auto dimension = static_cast<uint32_t>(state.range(0));
    const bool deepGrey = state.range(1) == 16;
    BenchBitmap bitmap(2560, 1600, deepGrey ? 16 : 24, deepGrey ? BITMAP_ORDER_GRAY : BITMAP_ORDER_BGR);
    const std::vector<int32_t> words = BoxKernel(dimension);
    const auto *kernel = reinterpret_cast<const SpatialFilterKernel *>(words.data());
    if (!bitmap.ok) {
        state.SkipWithError("bitmap");
        return;
    }
    for (auto _ : state) {
        if (PX_SpatialFilterBitmap(&bitmap.descriptor, kernel) != RES_SUCCESS) {
            state.SkipWithError("filter failed");
            return;
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bitmap.Bytes()));
}
BENCHMARK(BM_SpatialFilter)->ArgNames({"dim", "bpp"})->Args({3, 24})->Args({7, 24})->Args({3, 16})->Args({7, 16})
    ->Unit(benchmark::kMillisecond);

// A4 at 300 dpi.
void BM_BinaryErosion1Bit(benchmark::State &state) {
    BenchBitmap bitmap(2480, 3508, 1, BITMAP_ORDER_BGR);
    if (!bitmap.ok) {
        state.SkipWithError("bitmap");
        return;
    }
    // The pointer carries the constant itself rather than the address of a record, so it must not
    // be dereferenced here.
    const auto *element = reinterpret_cast<const BinaryFilterKernel *>(static_cast<uintptr_t>(BINARY_MIN_OMNI));
    for (auto _ : state) {
        if (PX_BinaryFilterBitmap(&bitmap.descriptor, element) != RES_SUCCESS) {
            state.SkipWithError("filter failed");
            return;
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bitmap.Bytes()));
}
BENCHMARK(BM_BinaryErosion1Bit)->Unit(benchmark::kMillisecond);

void BM_SpatialCopyReference(benchmark::State &state) {
    // Equals the pixel bytes of the 24-bit case, 12,288,000. The 16-bit grey bitmap has 8,192,000
    // and the 1-bit page 310 * 3508 = 1,087,480, so compare those by bytes per second, not by
    // time.
    const size_t bytes = static_cast<size_t>(2560) * 3 * 1600;
    std::vector<uint8_t> source(bytes, 7), target(bytes);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_SpatialCopyReference)->Unit(benchmark::kMillisecond);

}  // namespace
