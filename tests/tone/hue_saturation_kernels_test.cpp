// 8-bit rows of the hue and saturation edits: every vector path against the scalar
// reference (the pixel arithmetic of the hue forms), over every colour and every HSV
// word, and random rows of every length and alignment.
#include "tone/hue_saturation_kernels.h"
#include "support/cpu_paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Packs blue into the low byte of the counter, then green, then red, so colour 0x010203 is stored
// as bytes 3, 2, 1. The result holds 2^24 pixels of three bytes, about 50 MB.
std::vector<uint8_t> EveryColour() {
    std::vector<uint8_t> bgr(3u << 24);
    for (uint32_t c = 0; c < (1u << 24); ++c)
        bgr[3 * c] = static_cast<uint8_t>(c), bgr[3 * c + 1] = static_cast<uint8_t>(c >> 8),
        bgr[3 * c + 2] = static_cast<uint8_t>(c >> 16);
    return bgr;
}

TEST(HueFormKernels, EveryColourGivesTheReferenceWords) {
    const std::vector<uint8_t> bgr = EveryColour();
    std::vector<uint32_t> reference(1u << 24), words(1u << 24);
    // The scalar kernel runs once, outside the path loop, and its words serve as the reference for
    // each path.
    kHueWordsRow8.scalar(bgr.data(), reference.data(), reference.size());
    pxtest::ForEachCpuPath([&](CpuPath) {
        // Overwrites the previous path's results; otherwise a word this path failed to write could
        // still match.
        std::fill(words.begin(), words.end(), 0xA5A5A5A5u);
        PickKernel(kHueWordsRow8)(bgr.data(), words.data(), words.size());
        ASSERT_TRUE(words == reference);
    });
}

// Feeds counter values with a zero top byte instead of the forward kernel's output, so an error
// there cannot affect this test.
TEST(HueFormKernels, EveryWordComesBackAsTheReference) {
    std::vector<uint32_t> words(1u << 24);
    for (uint32_t w = 0; w < (1u << 24); ++w) words[w] = w;
    std::vector<uint8_t> reference(3u << 24), bgr(3u << 24);
    kHueWordsBackRow8.scalar(words.data(), reference.data(), words.size());
    pxtest::ForEachCpuPath([&](CpuPath) {
        std::fill(bgr.begin(), bgr.end(), 0xA5);
        PickKernel(kHueWordsBackRow8)(words.data(), bgr.data(), words.size());
        ASSERT_TRUE(bgr == reference);
    });
}

// The factors the saturation change makes of -1000..1000: both ends, around 0, odd ones.
TEST(HueFormKernels, EveryColourSaturatesAsTheReference) {
    const std::vector<uint8_t> colours = EveryColour();
    for (int32_t factor : {-255, -1, 0, 77, 255}) {
        SCOPED_TRACE(factor);
        std::vector<uint8_t> reference = colours;
        kSaturateRow8.scalar(reference.data(), reference.size() / 3, factor);
        pxtest::ForEachCpuPath([&](CpuPath) {
            // The kernel edits in place, so each path needs a fresh copy; a reused buffer would be
            // saturated twice.
            std::vector<uint8_t> bgr = colours;
            PickKernel(kSaturateRow8)(bgr.data(), bgr.size() / 3, factor);
            ASSERT_TRUE(bgr == reference);
        });
    }
}

TEST(HueFormKernels, RandomRowsMatchScalarOnEveryLengthAndAlignment) {
    pxtest::ExpectRowPathsMatchScalar(3, 4, [](const uint8_t *in, uint8_t *out, size_t n) {
        std::vector<uint32_t> words(n);
        PickKernel(kHueWordsRow8)(in, words.data(), n);
        // An empty vector may return a null pointer, which memcpy must not receive even for zero
        // bytes. Going through the vector also keeps the words aligned whatever the offset of out.
        if (n) std::memcpy(out, words.data(), 4 * n);
    });
    pxtest::ExpectRowPathsMatchScalar(4, 3, [](const uint8_t *in, uint8_t *out, size_t n) {
        std::vector<uint32_t> words(n);
        if (n) std::memcpy(words.data(), in, 4 * n);
        PickKernel(kHueWordsBackRow8)(words.data(), out, n);
    });
    // The row is copied to out first because saturation has no separate destination; n counts
    // pixels, hence 3 * n bytes.
    pxtest::ExpectRowPathsMatchScalar(3, 3, [](const uint8_t *in, uint8_t *out, size_t n) {
        if (n) std::memcpy(out, in, 3 * n);
        PickKernel(kSaturateRow8)(out, n, -90);
    });
}

}  // namespace
