// Fourier transforms of an 8-bit grey bitmap: the fast transform of 2048 x 2048 forward
// and back (beside OpenCV's dft and idft of that size when it is at hand), the direct
// transform of 640 x 480 whole and over a range, the mask filter and the logarithmic
// display of a 2048 x 2048 array, and a memcpy of the array's bytes as the reference.
#include "frame/frame.h"

#include "bench/bench_bitmap.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#ifdef PX_BENCH_OPENCV
#include <opencv2/core.hpp>
#endif

namespace {

constexpr int32_t kFastSide = 2048;

// A noisy grey bitmap and an array bound to it.
struct TransformBench {
    pxbench::BenchBitmap bitmap;
    FTArray *array = nullptr;
    TransformBench(int32_t width, int32_t height) : bitmap(width, height, 8, BITMAP_ORDER_GRAY) {
        bitmap.FillNoise(12345);
        if (bitmap.ok && PX_AllocFTArray(&bitmap.descriptor, &array, FT_ARRAY_SIZE) != RES_SUCCESS) array = nullptr;
    }
    ~TransformBench() {
        if (array) PX_FreeFTArray(array);
    }
    bool ok() const { return array != nullptr; }
    size_t ArrayBytes() const { return size_t{array->width} * array->height * sizeof(FTComplex); }
};

constexpr uint32_t kForward = FT_FORWARD | FT_CHANNEL_GRAY;
constexpr uint32_t kInverse = FT_INVERSE | FT_CHANNEL_GRAY | FT_INVERSE_BOTH | FT_OUTPUT_CLIP;

void BM_FFTForward2048(benchmark::State &state) {
    TransformBench t(kFastSide, kFastSide);
    if (!t.ok()) return state.SkipWithError("bitmap or array could not be made");
    for (auto _ : state)
        if (PX_FFTBitmap(&t.bitmap.descriptor, t.array, kForward) != RES_SUCCESS)
            return state.SkipWithError("transform failed");
    state.SetItemsProcessed(state.iterations() * int64_t{kFastSide} * kFastSide);
}

void BM_FFTInverse2048(benchmark::State &state) {
    TransformBench t(kFastSide, kFastSide);
    if (!t.ok()) return state.SkipWithError("bitmap or array could not be made");
    if (PX_FFTBitmap(&t.bitmap.descriptor, t.array, kForward) != RES_SUCCESS)
        return state.SkipWithError("transform failed");
    std::vector<FTComplex> spectrum(t.array->elements, t.array->elements + t.ArrayBytes() / sizeof(FTComplex));
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(static_cast<void *>(t.array->elements), spectrum.data(), t.ArrayBytes());
        state.ResumeTiming();
        if (PX_FFTBitmap(&t.bitmap.descriptor, t.array, kInverse) != RES_SUCCESS)
            return state.SkipWithError("transform failed");
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kFastSide} * kFastSide);
}

#ifdef PX_BENCH_OPENCV
// One thread, as the library's transforms run on the caller's thread alone.
cv::Mat NoisePicture(int side) {
    cv::setNumThreads(1);
    cv::Mat picture(side, side, CV_8UC1);
    uint32_t seed = 12345;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            seed = seed * 1664525u + 1013904223u;
            picture.at<uint8_t>(y, x) = static_cast<uint8_t>(seed >> 24);
        }
    return picture;
}

// Samples to doubles and a full complex spectrum, as the array holds it.
void BM_OpenCVDft2048(benchmark::State &state) {
    const cv::Mat picture = NoisePicture(kFastSide);
    cv::Mat samples, spectrum;
    for (auto _ : state) {
        picture.convertTo(samples, CV_64F);
        cv::dft(samples, spectrum, cv::DFT_COMPLEX_OUTPUT);
        benchmark::DoNotOptimize(spectrum.data);
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kFastSide} * kFastSide);
}

// The complex spectrum back, scaled, to 8-bit samples.
void BM_OpenCVIdft2048(benchmark::State &state) {
    const cv::Mat picture = NoisePicture(kFastSide);
    cv::Mat samples, spectrum, back, out;
    picture.convertTo(samples, CV_64F);
    cv::dft(samples, spectrum, cv::DFT_COMPLEX_OUTPUT);
    for (auto _ : state) {
        cv::idft(spectrum, back, cv::DFT_SCALE | cv::DFT_COMPLEX_OUTPUT);
        cv::extractChannel(back, out, 0);
        out.convertTo(out, CV_8U);
        benchmark::DoNotOptimize(out.data);
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kFastSide} * kFastSide);
}
BENCHMARK(BM_OpenCVDft2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCVIdft2048)->Unit(benchmark::kMillisecond);
#endif

void BM_DFTForward640x480(benchmark::State &state) {
    TransformBench t(640, 480);
    if (!t.ok()) return state.SkipWithError("bitmap or array could not be made");
    for (auto _ : state)
        if (PX_DFTBitmap(&t.bitmap.descriptor, t.array, nullptr, kForward | DFT_AREA_WHOLE) != RES_SUCCESS)
            return state.SkipWithError("transform failed");
    state.SetItemsProcessed(state.iterations() * 640 * 480);
}

// The low frequencies only: 64 columns by 48 rows of coefficients.
void BM_DFTForwardRange640x480(benchmark::State &state) {
    TransformBench t(640, 480);
    if (!t.ok()) return state.SkipWithError("bitmap or array could not be made");
    RECT range{0, 0, 63, 47};
    for (auto _ : state)
        if (PX_DFTBitmap(&t.bitmap.descriptor, t.array, &range,
                         kForward | DFT_AREA_RANGE | DFT_COLUMNS_INSIDE | DFT_ROWS_INSIDE) != RES_SUCCESS)
            return state.SkipWithError("transform failed");
    state.SetItemsProcessed(state.iterations() * 640 * 480);
}

// A mask of noise weighting every coefficient of a 2048 x 2048 spectrum.
void BM_FrqFilterMask2048(benchmark::State &state) {
    TransformBench t(kFastSide, kFastSide);
    if (!t.ok() || PX_FFTBitmap(&t.bitmap.descriptor, t.array, kForward) != RES_SUCCESS)
        return state.SkipWithError("bitmap or array could not be made");
    for (auto _ : state)
        if (PX_FrqFilterMaskBitmap(&t.bitmap.descriptor, t.array, 0) != RES_SUCCESS)
            return state.SkipWithError("filter failed");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(t.ArrayBytes()));
}

// The logarithmic magnitude display of a 2048 x 2048 spectrum.
void BM_FTDisplayLog2048(benchmark::State &state) {
    TransformBench t(kFastSide, kFastSide);
    if (!t.ok() || PX_FFTBitmap(&t.bitmap.descriptor, t.array, kForward) != RES_SUCCESS)
        return state.SkipWithError("bitmap or array could not be made");
    for (auto _ : state)
        if (PX_FTDisplayBitmap(&t.bitmap.descriptor, t.array, FT_DISPLAY_MAGNITUDE | FT_DISPLAY_LOG) != RES_SUCCESS)
            return state.SkipWithError("display failed");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(t.ArrayBytes()));
}

// Reference: the array's bytes copied once.
void BM_FTArrayMemcpyReference(benchmark::State &state) {
    TransformBench t(kFastSide, kFastSide);
    if (!t.ok()) return state.SkipWithError("bitmap or array could not be made");
    std::vector<uint8_t> copy(t.ArrayBytes());
    for (auto _ : state) {
        std::memcpy(copy.data(), static_cast<const void *>(t.array->elements), copy.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(copy.size()));
}

}  // namespace

BENCHMARK(BM_FFTForward2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FFTInverse2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DFTForward640x480)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DFTForwardRange640x480)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrqFilterMask2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FTDisplayLog2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FTArrayMemcpyReference)->Unit(benchmark::kMillisecond);
