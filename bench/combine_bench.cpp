// Adding two 4096 x 4096 24-bit bitmaps with saturation through the combine engine,
// against copying the same rows with memcpy; alpha and feather blends of the same size
// (beside OpenCV's addWeighted when it is installed); the average of eight 2560 x 1600
// 24-bit bitmaps.
#include "frame/frame.h"

#include "bench/bench_bitmap.h"

#include <benchmark/benchmark.h>

#include <memory>

#include <cstring>
#include <vector>

#ifdef PX_BENCH_OPENCV
#include <opencv2/core.hpp>
#endif

namespace {

// Times pixel combinations of large 24-bit bitmaps: a saturated add, a constant-alpha blend, a
// blend through a mask, and the average of a bitmap list. The two-bitmap cases write into their
// destination and use it again in the next iteration, so only the first one sees the initial fill.
// Throughput counts every byte read and written, so rows with different numbers of operands can be
// compared by rate. The memcpy case moves the add's rows through a buffer as the reference.
constexpr int32_t kSide = 4096;

// Fills the whole storage with one byte value, padding included; the memset runs only when the
// allocation succeeded.
struct CombineBenchBitmap : pxbench::BenchBitmap {
    explicit CombineBenchBitmap(uint8_t fill) : pxbench::BenchBitmap(kSide, kSide, 24) {
        if (ok) std::memset(descriptor.data, fill, Bytes());
    }
};

void BM_CombineAddSaturated24(benchmark::State &state)
{
    // 100 + 200 exceeds 255, so every channel saturates in the first iteration and stays at 255 in
    // the later ones.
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
    // One block holds two rows: the destination row at offset 0 and the source row at offset
    // bytes.
    void *rowBlock = AllocMemory(2 * bytes);
    auto *row = static_cast<uint8_t *>(rowBlock);
    for (auto _ : state) {
        for (int32_t y = 0; y < kSide; ++y) {
            uint8_t *stored = destination.descriptor.data + static_cast<size_t>(y) * bytes;
            std::memcpy(row, stored, bytes);
            std::memcpy(row + bytes, source.descriptor.data + static_cast<size_t>(y) * bytes, bytes);
            // Makes the row written back depend on both rows read, and differ from what was stored
            // unless the source byte is 0.
            row[0] ^= row[bytes];
            std::memcpy(stored, row, bytes);
        }
        benchmark::DoNotOptimize(row);
    }
    FreeMemory(rowBlock);
    state.SetBytesProcessed(state.iterations() * int64_t{kSide} * kSide * 3 * 3);
}

// Destination and source read, destination written, by the blends.
constexpr int64_t kBlendBytes = int64_t{kSide} * kSide * 3 * 3;

void BM_AlphaBlend128(benchmark::State &state)
{
    CombineBenchBitmap destination(100), source(200);
    if (!destination.ok || !source.ok) {
        state.SkipWithError("bitmaps could not be made");
        return;
    }
    // Replaces the constant 200 with noise; this comes after the ok test, while the destination
    // keeps its fill of 100.
    source.FillNoise(5);
    for (auto _ : state) {
        if (PX_AlphaBlendBitmap(&destination.descriptor, 0, 0, kSide, kSide, &source.descriptor, 0, 0,
                                128) != RES_SUCCESS) {
            state.SkipWithError("blend failed");
            return;
        }
        benchmark::DoNotOptimize(destination.descriptor.data);
    }
    state.SetBytesProcessed(state.iterations() * kBlendBytes);
}

void BM_FeatherBlend(benchmark::State &state)
{
    CombineBenchBitmap destination(100), source(200), mask(0);
    if (!destination.ok || !source.ok || !mask.ok) {
        state.SkipWithError("bitmaps could not be made");
        return;
    }
    source.FillNoise(5);
    // A seed other than the source's keeps the mask from being the same picture as the source.
    mask.FillNoise(9);
    for (auto _ : state) {
        if (PX_FeatherAlphaBlendBitmap(&destination.descriptor, 0, 0, kSide, kSide, &source.descriptor,
                                       0, 0, &mask.descriptor) != RES_SUCCESS) {
            state.SkipWithError("blend failed");
            return;
        }
        benchmark::DoNotOptimize(destination.descriptor.data);
    }
    // The mask is a third operand of the same size, so the factor is 4 here instead of 3: three
    // reads and one write, 201,326,592 bytes per iteration.
    state.SetBytesProcessed(state.iterations() * int64_t{kSide} * kSide * 3 * 4);
}

#ifdef PX_BENCH_OPENCV
// The same weighted sum of two 4096 x 4096 three-channel pictures by OpenCV, in place.
void BM_OpenCVAddWeighted(benchmark::State &state)
{
    cv::Mat destination(kSide, kSide, CV_8UC3, cv::Scalar(100, 100, 100));
    cv::Mat source(kSide, kSide, CV_8UC3);
    // The upper bound is exclusive, so the samples cover 0 to 255.
    cv::randu(source, 0, 256);
    for (auto _ : state) {
        // The equal weights of 0.5 are the counterpart of alpha 128 in BM_AlphaBlend128, and the
        // destination is also the output here.
        cv::addWeighted(destination, 0.5, source, 0.5, 0.0, destination);
        benchmark::DoNotOptimize(destination.data);
    }
    state.SetBytesProcessed(state.iterations() * kBlendBytes);
}
BENCHMARK(BM_OpenCVAddWeighted)->Unit(benchmark::kMillisecond);
#endif

// The average of eight 2560 x 1600 24-bit bitmaps into a new bitmap.
void BM_AverageEightBitmaps(benchmark::State &state)
{
    constexpr int32_t kWidth = 2560, kHeight = 1600, kCount = 8;
    // The list is given addresses of descriptors inside these objects. Holding them by pointer
    // keeps the addresses fixed when the vector grows; storing the bitmaps by value would move
    // them.
    std::vector<std::unique_ptr<pxbench::BenchBitmap>> bitmaps;
    BitmapList list = nullptr;
    if (CreateBitmapList(&list) != RES_SUCCESS) {
        state.SkipWithError("list could not be made");
        return;
    }
    for (int i = 0; i < kCount; ++i) {
        bitmaps.push_back(std::make_unique<pxbench::BenchBitmap>(kWidth, kHeight, 24));
        bitmaps.back()->FillNoise(static_cast<uint32_t>(i + 1));
        if (!bitmaps.back()->ok || InsertBitmapListItem(list, -1, &bitmaps.back()->descriptor) != RES_SUCCESS) {
            state.SkipWithError("bitmaps could not be made");
            // Breaks instead of returning so that the list is still emptied and destroyed below.
            // After SkipWithError the timed loop runs no iterations.
            break;
        }
    }
    // Starts zeroed, so the flag test after the loop is false when no average was made. The same
    // descriptor is passed again in each iteration.
    BitmapDescriptor destination{};
    for (auto _ : state) {
        if (PX_AddBitmaps(&destination, PX_DESCRIPTOR_SIZE, list, 1) != RES_SUCCESS) {
            state.SkipWithError("average failed");
            break;
        }
        benchmark::DoNotOptimize(destination.data);
    }
    if (destination.flags & BITMAP_FLAG_ALLOCATED)
        FreeBitmap(&destination);
    // The list only borrows the bitmaps.
    uint32_t count = 0;
    GetBitmapListCount(list, &count);
    // Index 0 is removed each time because the remaining items move up. The count is read once
    // beforehand, and is lower than eight if the filling stopped early.
    for (uint32_t i = 0; i < count; ++i) RemoveBitmapListItem(list, 0, nullptr);
    DestroyBitmapList(list);
    // Eight bitmaps read, the result copied and written.
    state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 3 * (kCount + 2));
}

BENCHMARK(BM_CombineAddSaturated24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlphaBlend128)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FeatherBlend)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AverageEightBitmaps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CombineMemcpyReference)->Unit(benchmark::kMillisecond);

} // namespace
