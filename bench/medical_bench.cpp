// Medical grey operations on a 4096 x 4096 16-bit grey bitmap: measuring the value range,
// a modality table, window levelling to 8-bit grey and a math-logic table, and multiscale
// enhancement of a 2048 x 2048 one, against copying the same rows
// with memcpy.
#include "frame/frame.h"

#include "bench/bench_bitmap.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// Measures grey operations one call per iteration, with bitmaps and lookup tables prepared before
// the timed loop. A failed setup or operation ends the benchmark with an error. The table,
// math-logic and enhancement runs hand the same bitmap to every iteration, so each works on what
// the last one left, while window levelling takes a fresh copy each round. Throughput is computed
// from the bytes of samples read, plus those written where the benchmark counts them.
constexpr int32_t kSide = 4096;

// Holds 4096 x 4096 samples of two bytes, 33,554,432 bytes in all. The multiscale run builds its
// own smaller bitmap instead.
struct GreyBenchBitmap : pxbench::BenchBitmap {
    GreyBenchBitmap() : pxbench::BenchBitmap(kSide, kSide, 16, BITMAP_ORDER_GRAY) { FillNoise(29); }
};

void BM_MedicalGetMinMaxVal16(benchmark::State &state)
{
    GreyBenchBitmap bitmap;
    if (!bitmap.ok) {
        state.SkipWithError("bitmap could not be made");
        return;
    }
    for (auto _ : state) {
        int32_t minimum = 0, maximum = 0;
        if (PX_GetMinMaxVal(&bitmap.descriptor, &minimum, &maximum) != RES_SUCCESS) {
            state.SkipWithError("measuring failed");
            return;
        }
        // Keeps both results observable, so the compiler cannot discard them as unused.
        benchmark::DoNotOptimize(minimum);
        benchmark::DoNotOptimize(maximum);
    }
    // int64_t{kSide} keeps the product in 64 bits. The samples count once, since this run only
    // measures them.
    state.SetBytesProcessed(state.iterations() * int64_t{kSide} * kSide * 2);
}

void BM_MedicalModalityTable16(benchmark::State &state)
{
    GreyBenchBitmap bitmap;
    if (!bitmap.ok) {
        state.SkipWithError("bitmap could not be made");
        return;
    }
    std::vector<uint16_t> table(65536);
    // The table reverses the range: 0 becomes 65535 and 1000 becomes 64535. The mapping is its own
    // inverse and merges no values, so repeating it does not flatten the noise. The index is a
    // size_t because a 16-bit one would wrap before reaching 65536.
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint16_t>(65535 - i);
    const ModalityLUTDescriptor lut{sizeof(ModalityLUTDescriptor), 65536, 0, 16};
    for (auto _ : state) {
        if (PX_ApplyModalityLUT(&bitmap.descriptor, table.data(), &lut, 0) != RES_SUCCESS) {
            state.SkipWithError("modality table failed");
            return;
        }
        benchmark::DoNotOptimize(bitmap.descriptor.data);
    }
    // Every row read and written.
    state.SetBytesProcessed(state.iterations() * int64_t{kSide} * kSide * 2 * 2);
}

void BM_MedicalWindowLevel16(benchmark::State &state)
{
    GreyBenchBitmap source;
    if (!source.ok) {
        state.SkipWithError("bitmap could not be made");
        return;
    }
    std::vector<PaletteEntry> table(65536);
    for (size_t i = 0; i < table.size(); ++i) {
        // The high byte becomes the grey, so 256 neighbouring entries share one level: 0x1234
        // gives 0x12 and 65535 gives 255.
        const uint8_t g = static_cast<uint8_t>(i >> 8);
        table[i] = PaletteEntry{g, g, g, 0};
    }
    for (auto _ : state) {
        // Levelling turns the bitmap into 8-bit grey: each round starts from a fresh copy.
        state.PauseTiming();
        // The descriptor starts zeroed in each round, and the copy is made while the clock is
        // stopped.
        BitmapDescriptor work{};
        if (CopyBitmap(&work, &source.descriptor, PX_DESCRIPTOR_SIZE) != RES_SUCCESS) {
            state.SkipWithError("copy failed");
            return;
        }
        state.ResumeTiming();
        const int32_t result = PX_WindowLevelBitmap(&work, 0, 15, table.data(), 65536, 0);
        state.PauseTiming();
        // Freed before the result is tested, so a failed levelling does not leak the copy. Timing
        // resumes afterwards because the next round begins by pausing it again.
        FreeBitmap(&work);
        state.ResumeTiming();
        if (result != RES_SUCCESS) {
            state.SkipWithError("window levelling failed");
            return;
        }
    }
    // Three bytes per pixel: two read from the 16-bit sample and one written as 8-bit grey.
    state.SetBytesProcessed(state.iterations() * int64_t{kSide} * kSide * 3);
}

void BM_MedicalMathLogicTable16(benchmark::State &state)
{
    GreyBenchBitmap bitmap;
    if (!bitmap.ok) {
        state.SkipWithError("bitmap could not be made");
        return;
    }
    for (auto _ : state) {
        if (PX_ApplyMathLogicBitmap(&bitmap.descriptor, 1000, MATH_OP_ADD | MATH_RESULT_INVERT) != RES_SUCCESS) {
            state.SkipWithError("math-logic table failed");
            return;
        }
        benchmark::DoNotOptimize(bitmap.descriptor.data);
    }
    // Two bytes read and two written per sample, 67,108,864 bytes per iteration.
    state.SetBytesProcessed(state.iterations() * int64_t{kSide} * kSide * 2 * 2);
}

void BM_MedicalMultiScale2048(benchmark::State &state)
{
    // Built directly because GreyBenchBitmap is fixed at kSide; this one has a quarter of its
    // pixels.
    pxbench::BenchBitmap bitmap(2048, 2048, 16, BITMAP_ORDER_GRAY);
    bitmap.FillNoise(31);
    if (!bitmap.ok) {
        state.SkipWithError("bitmap could not be made");
        return;
    }
    for (auto _ : state) {
        if (PX_MultiScaleEnhancementBitmap(&bitmap.descriptor, 3000, MULTISCALE_DEFAULT, MULTISCALE_DEFAULT,
                                           MULTISCALE_DEFAULT, MULTISCALE_DEFAULT,
                                           MULTISCALE_STRENGTHEN_FINE | MULTISCALE_WEAKEN_COARSE) != RES_SUCCESS) {
            state.SkipWithError("enhancement failed");
            return;
        }
        benchmark::DoNotOptimize(bitmap.descriptor.data);
    }
    // Each sample counts once here, 8,388,608 bytes per iteration, without the doubling used for
    // the table runs.
    state.SetBytesProcessed(state.iterations() * int64_t{2048} * 2048 * 2);
}

// Reference: the 16-bit rows read into a buffer and written back by memcpy.
void BM_MedicalMemcpyReference(benchmark::State &state)
{
    GreyBenchBitmap bitmap;
    if (!bitmap.ok) {
        state.SkipWithError("bitmap could not be made");
        return;
    }
    // The state goes to the shared helper because this function has no timing loop of its own.
    pxbench::RowRoundTripReference(state, bitmap.descriptor);
}

BENCHMARK(BM_MedicalGetMinMaxVal16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MedicalModalityTable16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MedicalWindowLevel16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MedicalMathLogicTable16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MedicalMultiScale2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MedicalMemcpyReference)->Unit(benchmark::kMillisecond);

} // namespace
