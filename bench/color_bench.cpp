// Desaturate and weighted grey on 24-bit bitmaps of 2560 x 1600 and 1920 x 1080, against
// a plain copy of the same bytes.
#include "pxproc.h"

#include "bench/bench_bitmap.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// Times two grey operations on a patterned 24-bit bitmap beside a memcpy of as many bytes. The
// bitmap type fills itself row by row on construction and leaves early when the base could not
// allocate, so each case tests ok before its loop. Width and height come from the registered
// argument pairs. All three cases report bytes per second, which makes their rates directly
// comparable.
struct ColourBitmap : pxbench::BenchBitmap {
    ColourBitmap(int32_t width, int32_t height) : pxbench::BenchBitmap(width, height, 24) {
        if (!ok) return;
        std::vector<uint8_t> row(static_cast<size_t>(descriptor.bytesPerLine));
        for (int32_t y = 0; y < height; ++y) {
            // The byte value wraps at 256: column 40 of row 10 gives 280 + 30 = 310, stored as 54.
            for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 7 + y * 3);
            PutBitmapRow(&descriptor, row.data(), y, static_cast<uint32_t>(row.size()));
        }
    }
    // Hides the base method to return a signed count, so the product with the signed iteration
    // count stays signed.
    int64_t Bytes() const { return static_cast<int64_t>(pxbench::BenchBitmap::Bytes()); }
};

// Both operations reach a fixed point after one pass; the work per pass is the same.
void ColorDesaturate(benchmark::State &state) {
    ColourBitmap b(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    if (!b.ok) return state.SkipWithError("bitmap");
    for (auto _ : state) benchmark::DoNotOptimize(PX_DesaturateBitmap(&b.descriptor));
    state.SetBytesProcessed(state.iterations() * b.Bytes());
}

void ColorWeightedGrey(benchmark::State &state) {
    ColourBitmap b(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    if (!b.ok) return state.SkipWithError("bitmap");
    // The three weights add up to 1000.
    for (auto _ : state) benchmark::DoNotOptimize(PX_GrayScaleBitmapExt(&b.descriptor, 299, 587, 114));
    state.SetBytesProcessed(state.iterations() * b.Bytes());
}

void ColorCopyReference(benchmark::State &state) {
    // No stride is involved here. The rows of 7680 and 5760 bytes are multiples of 4, so this
    // equals the bitmap's size under 4-byte row alignment.
    const size_t bytes = static_cast<size_t>(state.range(0)) * static_cast<size_t>(state.range(1)) * 3;
    std::vector<uint8_t> a(bytes, 1), c(bytes);
    for (auto _ : state) {
        std::memcpy(c.data(), a.data(), bytes);
        // Makes the compiler treat the copied bytes as observed; otherwise it could drop the
        // memcpy, since nothing reads c.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

BENCHMARK(ColorDesaturate)->Args({2560, 1600})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(ColorWeightedGrey)->Args({2560, 1600})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(ColorCopyReference)->Args({2560, 1600})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

}  // namespace
