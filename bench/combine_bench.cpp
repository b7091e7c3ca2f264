// Adding two 4096 x 4096 24-bit bitmaps with saturation through the combine engine,
// against copying the same rows with memcpy.
#include "frame/frame.h"

#include "bench/bench_bitmap.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

constexpr int32_t kSide = 4096;

struct CombineBenchBitmap : pxbench::BenchBitmap {
    explicit CombineBenchBitmap(uint8_t fill) : pxbench::BenchBitmap(kSide, kSide, 24) {
        if (ok) std::memset(descriptor.data, fill, Bytes());
    }
};

void BM_CombineAddSaturated24(benchmark::State &state)
{
    CombineBenchBitmap destination(100), source(200);
    if (!destination.ok || !source.ok) {
        state.SkipWithError("bitmaps could not be made");
        return;
    }
    for (auto _ : state) {
        if (PX_CombineBitmapExt(&destination.descriptor, 0, 0, kSide, kSide, &source.descriptor,
                                0, 0, COMBINE_ADD) != RES_SUCCESS) {
            state.SkipWithError("combine failed");
            return;
        }
        benchmark::DoNotOptimize(destination.descriptor.data);
    }
    // Destination and source read, destination written.
    state.SetBytesProcessed(state.iterations() * int64_t{kSide} * kSide * 3 * 3);
}

// Reference: the same bytes moved by memcpy (destination and source rows read into a
// buffer, the destination row written back).
void BM_CombineMemcpyReference(benchmark::State &state)
{
    CombineBenchBitmap destination(100), source(200);
    if (!destination.ok || !source.ok) {
        state.SkipWithError("bitmaps could not be made");
        return;
    }
    const size_t bytes = static_cast<size_t>(destination.descriptor.bytesPerLine);
    void *rowBlock = AllocMemory(2 * bytes);
    auto *row = static_cast<uint8_t *>(rowBlock);
    for (auto _ : state) {
        for (int32_t y = 0; y < kSide; ++y) {
            uint8_t *stored = destination.descriptor.data + static_cast<size_t>(y) * bytes;
            std::memcpy(row, stored, bytes);
            std::memcpy(row + bytes, source.descriptor.data + static_cast<size_t>(y) * bytes, bytes);
            row[0] ^= row[bytes];
            std::memcpy(stored, row, bytes);
        }
        benchmark::DoNotOptimize(row);
    }
    FreeMemory(rowBlock);
    state.SetBytesProcessed(state.iterations() * int64_t{kSide} * kSide * 3 * 3);
}

BENCHMARK(BM_CombineAddSaturated24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CombineMemcpyReference)->Unit(benchmark::kMillisecond);

} // namespace
