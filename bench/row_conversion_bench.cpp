// Converting one 4096-pixel row in place between 24-bit BGR and each working layout
// (and the deeper stored formats), against a plain copy of the same bytes.
#include "pxproc.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int32_t kPixels = 4096;

std::vector<uint8_t> PatternRow() {
    std::vector<uint8_t> row(kPixels * 8);
    for (size_t i = 0; i < row.size(); ++i) row[i] = (uint8_t)(i * 37 + 11);
    return row;
}

void BM_CopyRowReference(benchmark::State &state) {
    std::vector<uint8_t> source = PatternRow(), target(source.size());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), kPixels * 3);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kPixels * 3);
}
BENCHMARK(BM_CopyRowReference);

// Range: source format, source order, target format, target order.
void BM_ConvertRow(benchmark::State &state) {
    const int32_t from = (int32_t)state.range(0), fromOrder = (int32_t)state.range(1);
    const int32_t to = (int32_t)state.range(2), toOrder = (int32_t)state.range(3);
    const std::vector<uint8_t> pattern = PatternRow();
    std::vector<uint8_t> row(pattern);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(row.data(), pattern.data(), row.size());
        state.ResumeTiming();
        ConvertPixelBufferExt(row.data(), kPixels, from, to, fromOrder, toOrder, nullptr, nullptr, 0, 0, -1);
        benchmark::DoNotOptimize(row.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_ConvertRow)
    ->ArgNames({"from", "order", "to", "order"})
    ->Args({24, 1, 24, 1})
    ->Args({24, 0, 24, 1})
    ->Args({24, 1, 0, 0})
    ->Args({0, 0, 24, 1})
    ->Args({24, 1, 16, 2})
    ->Args({16, 2, 24, 1})
    ->Args({24, 1, 48, 1})
    ->Args({48, 1, 24, 1})
    ->Args({32, 1, 24, 1})
    ->Args({12, 2, 16, 2})
    ->Args({8, 1, 24, 1});

}  // namespace
