// Colour-space rows: a 4096 x 4096 24-bit picture converted row by row to HSV and back,
// the hue of a 2560 x 1600 24-bit bitmap turned, and the same bytes moved by memcpy.
#include "frame/frame.h"
#include "tone/color_space.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// Times a row-by-row conversion to HSV and back, a memcpy that moves rows along the same path, and
// a hue change on a whole bitmap. The two row cases share one generated picture layout and a
// single-row scratch buffer, so each row must be brought back before the next one overwrites the
// buffer. Results are written over the input, so later iterations work on earlier output. All
// cases report pixels per second.
constexpr int32_t kSide = 4096;
constexpr size_t kRowBytes = size_t{kSide} * 3;

std::vector<uint8_t> PatternPicture() {
    std::vector<uint8_t> picture(kRowBytes * kSide);
    // The shifted term changes every 2048 bytes, six times per row of 12288, which breaks up the
    // 256-byte period of the product. Byte 4096 becomes 0 ^ 2 = 2.
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>((i * 37) ^ (i >> 11));
    return picture;
}

void BM_ColorSpaceHsvRoundTrip(benchmark::State &state) {
    std::vector<uint8_t> picture = PatternPicture();
    // Holds one row only; the pixel size is asked of the library, so the buffer follows the HSV
    // layout for 8-bit samples.
    std::vector<uint8_t> hsv(size_t{kSide} * ColorSpacePixelSize(COLOR_SPACE_HSV, 8));
    for (auto _ : state) {
        for (int32_t y = 0; y < kSide; ++y) {
            uint8_t *row = picture.data() + kRowBytes * y;
            ConvertRowsColorSpace8(COLOR_SPACE_HSV, row, hsv.data(), nullptr, 0, kSide);
            // Adding COLOR_SPACE_TO_BGR selects the way back with the same argument order: row is
            // now the output and hsv the input.
            ConvertRowsColorSpace8(COLOR_SPACE_HSV + COLOR_SPACE_TO_BGR, row, hsv.data(), nullptr, 0, kSide);
        }
        benchmark::DoNotOptimize(picture.data());
        benchmark::ClobberMemory();
    }
    // A pixel counts once per round trip, although it is converted twice.
    state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide);
}
BENCHMARK(BM_ColorSpaceHsvRoundTrip)->Unit(benchmark::kMillisecond);

// Reference: every row copied out to a space row and back, as the round trip moves it.
void BM_ColorSpaceMemcpyReference(benchmark::State &state) {
    std::vector<uint8_t> picture = PatternPicture();
    std::vector<uint8_t> space(size_t{kSide} * 4);
    for (auto _ : state) {
        for (int32_t y = 0; y < kSide; ++y) {
            uint8_t *row = picture.data() + kRowBytes * y;
            std::memcpy(space.data(), row, kRowBytes);
            // Changing one byte keeps the second copy from being a plain write-back of unchanged
            // data, which a compiler could remove.
            space[0] ^= 1;
            std::memcpy(row, space.data(), kRowBytes);
        }
        benchmark::DoNotOptimize(picture.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide);
}
BENCHMARK(BM_ColorSpaceMemcpyReference)->Unit(benchmark::kMillisecond);

void BM_ChangeBitmapHue2560x1600(benchmark::State &state) {
    constexpr int32_t kWidth = 2560, kHeight = 1600;
    BitmapDescriptor bitmap{};
    // This descriptor is managed by hand, so every path after a successful creation must reach
    // FreeBitmap below.
    if (CreateBitmap(&bitmap, PX_DESCRIPTOR_SIZE, 1, kWidth, kHeight, 24, BITMAP_ORDER_BGR, nullptr, 1,
                     nullptr, 0) != RES_SUCCESS) {
        state.SkipWithError("bitmap could not be made");
        return;
    }
    const size_t bytes = static_cast<size_t>(bitmap.bytesPerLine) * kHeight;
    for (size_t i = 0; i < bytes; ++i) bitmap.data[i] = static_cast<uint8_t>((i * 53) ^ (i >> 9));
    for (auto _ : state) {
        if (PX_ChangeBitmapHue(&bitmap, 30) != RES_SUCCESS) {
            state.SkipWithError("hue change failed");
            // Leaves the loop without returning, so that the bitmap is still freed.
            break;
        }
        benchmark::DoNotOptimize(bitmap.data);
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kWidth} * kHeight);
    FreeBitmap(&bitmap);
}
BENCHMARK(BM_ChangeBitmapHue2560x1600)->Unit(benchmark::kMillisecond);

}  // namespace
