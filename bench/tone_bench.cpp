// Table operations and histograms on 4096 x 4096 bitmaps (24-bit colour and 16-bit grey),
// against a plain copy of the same bytes.
#include "tone/tone.h"

#include "bench/bench_bitmap.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// Pixels per side. One 24-bit pass covers 4096 * 3 * 4096 = 50,331,648 bytes, so the byte totals
// below pass 32 bits after 43 iterations and are kept in int64_t.
constexpr int32_t kSide = 4096;

// Fills each row with a byte ramp in steps of 7. As 7 is odd, 256 consecutive bytes hold every
// byte value, so 8-bit tables are used in full. In 16-bit grey the second byte of a sample is the
// first plus 7 modulo 256, so only 256 different samples occur.
struct ToneBitmap : pxbench::BenchBitmap {
    explicit ToneBitmap(bool grey)
        : pxbench::BenchBitmap(kSide, kSide, grey ? 16 : 24, grey ? BITMAP_ORDER_GRAY : BITMAP_ORDER_BGR) {
        if (!ok) return;
        std::vector<uint8_t> row(static_cast<size_t>(descriptor.bytesPerLine));
        for (int32_t y = 0; y < kSide; ++y) {
            for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 7 + y);
            PutBitmapRow(&descriptor, row.data(), y, static_cast<uint32_t>(row.size()));
        }
    }
};

void Invert(benchmark::State &state, bool grey) {
    ToneBitmap b(grey);
    if (!b.ok) return state.SkipWithError("bitmap");
    // Nothing restores the bitmap between iterations, so each pass starts from what the last one
    // left. Creating and filling it lies outside the loop and is not timed.
    for (auto _ : state) benchmark::DoNotOptimize(PX_InvertBitmap(&b.descriptor));
    state.SetBytesProcessed(state.iterations() * int64_t{b.descriptor.bytesPerLine} * kSide);
}

void CallerTable(benchmark::State &state, bool grey) {
    ToneBitmap b(grey);
    if (!b.ok) return state.SkipWithError("bitmap");
    const uint32_t n = grey ? 65536 : 256;
    std::vector<uint32_t> table(n);
    // 3 shares no factor with 256 or 65536, so the table is a permutation: with n = 256, 85 maps
    // to 0 and 86 to 3. Repeated passes therefore cannot merge levels and make the picture simpler
    // over time.
    for (uint32_t i = 0; i < n; ++i) table[i] = (i * 3 + 1) % n;
    for (auto _ : state)
        benchmark::DoNotOptimize(PX_RemapBitmapIntensity(&b.descriptor, table.data(), n, 0));
    state.SetBytesProcessed(state.iterations() * int64_t{b.descriptor.bytesPerLine} * kSide);
}

void HistogramOf(benchmark::State &state, bool grey) {
    ToneBitmap b(grey);
    if (!b.ok) return state.SkipWithError("bitmap");
    // Large enough for both depths; count tells the call how many entries to use.
    std::vector<uint32_t> histogram(65536);
    const uint32_t count = grey ? 65536 : 256;
    for (auto _ : state)
        benchmark::DoNotOptimize(PX_GetBitmapHistogram(&b.descriptor, histogram.data(), count, 0));
    state.SetBytesProcessed(state.iterations() * int64_t{b.descriptor.bytesPerLine} * kSide);
}

void CopySameBytes(benchmark::State &state, bool grey) {
    // 2 or 3 bytes per pixel, the unpadded size of the bitmaps above, so the rates can be set side
    // by side.
    const size_t bytes = static_cast<size_t>(kSide) * kSide * (grey ? 2 : 3);
    std::vector<uint8_t> a(bytes, 1), c(bytes);
    for (auto _ : state) {
        std::memcpy(c.data(), a.data(), bytes);
        // Nothing reads c, so this compiler barrier is there to keep the copies from being dropped
        // as dead stores.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

// The second argument only becomes part of the reported name, as in Invert/colour24; the third is
// passed on as grey.
BENCHMARK_CAPTURE(Invert, colour24, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Invert, grey16, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CallerTable, colour24, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CallerTable, grey16, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HistogramOf, colour24, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HistogramOf, grey16, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CopySameBytes, colour24, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CopySameBytes, grey16, true)->Unit(benchmark::kMillisecond);

// ---- local equalisation and adaptive contrast on a 2560 x 1600 24-bit picture -------------

struct WidePicture {
    BitmapDescriptor source{};
    bool ok = false;

    WidePicture() {
        ok = CreateBitmap(&source, PX_DESCRIPTOR_SIZE, 1, 2560, 1600, 24, BITMAP_ORDER_BGR, nullptr, 1,
                          nullptr, 0) == RES_SUCCESS;
        if (!ok) return;
        std::vector<uint8_t> row(static_cast<size_t>(source.bytesPerLine));
        // The values stay narrow: the gradient adds at most (2559 + 1599) / 64 = 64 and the
        // texture at most 8, so samples lie between 90 and 162.
        for (int32_t y = 0; y < source.height; ++y) {
            // A gentle gradient with a little texture: the low-contrast case these are for.
            for (size_t i = 0; i < row.size(); ++i)
                row[i] = static_cast<uint8_t>(90 + (i / 3 + static_cast<size_t>(y)) / 64 + (i * 13 + y * 7) % 9);
            PutBitmapRow(&source, row.data(), y, static_cast<uint32_t>(row.size()));
        }
    }
    ~WidePicture() {
        if (source.flags & BITMAP_FLAG_ALLOCATED) FreeBitmap(&source);
    }
};

// Runs op on a fresh copy of the picture each iteration; the copy is not timed.
template <typename Op>
void OnFreshCopy(benchmark::State &state, Op op) {
    // The operations change their bitmap in place. Without a new copy, the second iteration would
    // measure a picture that is already equalised.
    WidePicture picture;
    if (!picture.ok) return state.SkipWithError("bitmap");
    for (auto _ : state) {
        state.PauseTiming();
        BitmapDescriptor work{};
        if (CopyBitmap(&work, &picture.source, PX_DESCRIPTOR_SIZE) != RES_SUCCESS) {
            state.ResumeTiming();
            // SkipWithError does not leave the loop by itself, so the return is needed; the timer
            // is resumed first to pair with the pause.
            return state.SkipWithError("copy");
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(op(&work));
        state.PauseTiming();
        // Freed while the timer is paused, so at most one working copy exists at a time and its
        // release is not measured.
        FreeBitmap(&work);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{picture.source.bytesPerLine} * picture.source.height);
}

void LocalEqualize(benchmark::State &state) {
    // The two ranges are the Args pairs registered below: {64, 8} gives 64 x 64 tiles, 32 for both
    // halved arguments, and seam 8.
    const int32_t tile = static_cast<int32_t>(state.range(0));
    const int32_t seam = static_cast<int32_t>(state.range(1));
    OnFreshCopy(state, [&](BitmapDescriptor *b) {
        return PX_LocalHistoEqualizeBitmap(b, tile, tile, tile / 2, tile / 2, EQUALIZE_PER_CHANNEL, seam);
    });
}

void AdaptiveContrast(benchmark::State &state) {
    const uint32_t side = static_cast<uint32_t>(state.range(0));
    const uint32_t mode = static_cast<uint32_t>(state.range(1));
    OnFreshCopy(state, [&](BitmapDescriptor *b) { return PX_AdaptiveContrastBitmap(b, side, 250, mode); });
}

void CopyWidePicture(benchmark::State &state) {
    // 12,288,000 bytes, the pixel bytes of the wide picture without padding.
    const size_t bytes = size_t{2560} * 1600 * 3;
    std::vector<uint8_t> a(bytes, 1), c(bytes);
    for (auto _ : state) {
        std::memcpy(c.data(), a.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

BENCHMARK(LocalEqualize)->Args({64, 0})->Args({256, 0})->Args({64, 8})->Unit(benchmark::kMillisecond);
BENCHMARK(AdaptiveContrast)->Args({7, 1})->Args({7, 2})->Args({31, 2})->Unit(benchmark::kMillisecond);
BENCHMARK(CopyWidePicture)->Unit(benchmark::kMillisecond);

}  // namespace
