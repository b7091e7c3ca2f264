// Reading and writing every row of a 4096 x 4096 24-bit bitmap through the row-access
// context, with and without a region, against a plain copy of the same bytes.
#include "frame/frame.h"

#include "bench/bench_bitmap.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int32_t kSide = 4096;

struct RegionBenchBitmap : pxbench::BenchBitmap {
    explicit RegionBenchBitmap(bool withRegion) : pxbench::BenchBitmap(kSide, kSide, 24) {
        if (ok && withRegion) {
            // Two overlapping rectangles: rows with one span and rows with two.
            const RECT a{256, 256, 2048, 3840};
            const RECT b{1536, 1024, 3840, 3072};
            ok = SetBitmapRegionRect(&descriptor, nullptr, &a, REGION_MODE_SET) == 1 &&
                 SetBitmapRegionRect(&descriptor, nullptr, &b, REGION_MODE_OR) == 1;
        }
    }
};

void ReadWriteAllRows(benchmark::State &state, bool withRegion)
{
    RegionBenchBitmap bitmap(withRegion);
    if (!bitmap.ok) {
        state.SkipWithError("bitmap could not be made");
        return;
    }
    RECT bounds{};
    GetBitmapRegionBounds(&bitmap.descriptor, nullptr, &bounds);
    for (auto _ : state) {
        RowAccessContext *context = nullptr;
        if (OpenRowAccess(&bitmap.descriptor, &context, ROW_ACCESS_WHOLE) != RES_SUCCESS) {
            state.SkipWithError("open failed");
            return;
        }
        void *row = AllocRowBuffer(context);
        for (int32_t y = bounds.top; y < bounds.bottom; ++y) {
            ReadRow(context, row, y, nullptr, nullptr);
            static_cast<uint8_t *>(row)[0] ^= 1;
            WriteRow(context, row, y, nullptr, 0);
        }
        benchmark::DoNotOptimize(row);
        FreeMemory(row);
        CloseRowAccess(context);
    }
    // Bytes read and written: the rows visited, whole.
    state.SetBytesProcessed(state.iterations() * int64_t{bounds.bottom - bounds.top} * kSide * 3 * 2);
}

void BM_RowAccessWhole(benchmark::State &state)
{
    ReadWriteAllRows(state, false);
}

void BM_RowAccessRegion(benchmark::State &state)
{
    ReadWriteAllRows(state, true);
}

// Reference: copy every row out and back with memcpy.
void BM_RowAccessMemcpyReference(benchmark::State &state)
{
    RegionBenchBitmap bitmap(false);
    if (!bitmap.ok) {
        state.SkipWithError("bitmap could not be made");
        return;
    }
    pxbench::RowRoundTripReference(state, bitmap.descriptor);
}

BENCHMARK(BM_RowAccessWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowAccessRegion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowAccessMemcpyReference)->Unit(benchmark::kMillisecond);

} // namespace
