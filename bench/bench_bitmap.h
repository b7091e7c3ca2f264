// A bitmap owned by one benchmark: created through the kernel, freed at the end.
#pragma once

#include "pxproc.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace pxbench {

struct BenchBitmap {
    BitmapDescriptor descriptor{};
    bool ok = false;

    BenchBitmap(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t order = BITMAP_ORDER_BGR) {
        ok = CreateBitmap(&descriptor, PX_DESCRIPTOR_SIZE, 1, width, height, bitsPerPixel, order, nullptr, 1,
                          nullptr, 0) == RES_SUCCESS;
    }
    ~BenchBitmap() {
        if (descriptor.flags & BITMAP_FLAG_ALLOCATED) FreeBitmap(&descriptor);
    }
    BenchBitmap(const BenchBitmap &) = delete;
    BenchBitmap &operator=(const BenchBitmap &) = delete;

    size_t Bytes() const { return static_cast<size_t>(descriptor.bytesPerLine) * descriptor.height; }

    // A busy, repeatable picture: every stored byte from a linear congruential sequence.
    void FillNoise(uint32_t seed) {
        if (!ok) return;
        const size_t bytes = Bytes();
        for (size_t i = 0; i < bytes; ++i) {
            seed = seed * 1664525u + 1013904223u;
            descriptor.data[i] = static_cast<uint8_t>(seed >> 24);
        }
    }
};

// The reference beside an operation: a plain copy of a noise bitmap's bytes.
inline void CopyReference(benchmark::State &state, int32_t width, int32_t height, int32_t bitsPerPixel) {
    BenchBitmap bitmap(width, height, bitsPerPixel);
    bitmap.FillNoise(4711);
    const size_t bytes = bitmap.Bytes();
    std::vector<uint8_t> copy(bytes);
    for (auto _ : state) {
        std::memcpy(copy.data(), bitmap.descriptor.data, bytes);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

// The reference beside a row-by-row operation: every stored row copied out, touched and copied
// back (reports both directions' bytes).
inline void RowRoundTripReference(benchmark::State &state, BitmapDescriptor &bitmap) {
    const size_t bytes = static_cast<size_t>(bitmap.bytesPerLine);
    std::vector<uint8_t> row(bytes);
    for (auto _ : state) {
        for (int32_t y = 0; y < bitmap.height; ++y) {
            uint8_t *stored = bitmap.data + static_cast<size_t>(y) * bytes;
            std::memcpy(row.data(), stored, bytes);
            row[0] ^= 1;
            std::memcpy(stored, row.data(), bytes);
        }
        benchmark::DoNotOptimize(row.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes) * bitmap.height * 2);
}

// Runs an operation on a noise bitmap once per iteration (the same bitmap, changed in place).
template <typename Run>
void RunOnNoiseBitmap(benchmark::State &state, int32_t width, int32_t height, int32_t bitsPerPixel, Run run) {
    BenchBitmap bitmap(width, height, bitsPerPixel);
    bitmap.FillNoise(4711);
    if (!bitmap.ok) {
        state.SkipWithError("bitmap could not be made");
        return;
    }
    for (auto _ : state) {
        if (run(&bitmap.descriptor) != RES_SUCCESS) {
            state.SkipWithError("operation failed");
            return;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * width * height);
}

// Runs an operation once per iteration on a fresh copy of `page` (the copying untimed),
// for operations that change what they are given; false after an error was reported.
template <typename Run>
bool RunOnFreshCopies(benchmark::State &state, const BitmapDescriptor &page, Run run) {
    for (auto _ : state) {
        state.PauseTiming();
        BitmapDescriptor work{};
        if (CopyBitmap(&work, &page, PX_DESCRIPTOR_SIZE) != RES_SUCCESS) {
            state.SkipWithError("copy");
            return false;
        }
        state.ResumeTiming();
        const int32_t result = run(&work);
        state.PauseTiming();
        FreeBitmap(&work);
        state.ResumeTiming();
        if (result != RES_SUCCESS) {
            state.SkipWithError("operation failed");
            return false;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * page.width * page.height);
    return true;
}

}  // namespace pxbench
