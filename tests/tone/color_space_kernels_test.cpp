// 8-bit HSV, HLS, YCbCr and YUV rows: every vector path against the scalar reference, over every colour one
// way, every usual HSV value the other way, and random rows of every length and alignment
// (whose stored values mostly lie outside the usual ranges).
#include "tone/color_space_kernels.h"
#include "support/cpu_paths.h"

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(HsvKernels, RandomRowsMatchScalarOnEveryLengthAndAlignment) {
    pxtest::ExpectRowPathsMatchScalar(3, 4, [](const uint8_t *in, uint8_t *out, size_t n) {
        PickKernel(kHsvForwardRow8)(in, out, n);
    });
    pxtest::ExpectRowPathsMatchScalar(4, 3, [](const uint8_t *in, uint8_t *out, size_t n) {
        PickKernel(kHsvBackRow8)(in, out, n);
    });
}

// Runs `row` on all paths and compares with the scalar output.
template <typename Kernel>
void ExpectSameOnAllPaths(const KernelTable<Kernel> &table, const std::vector<uint8_t> &in, size_t pixels,
                          size_t outBytes) {
    std::vector<uint8_t> reference(pixels * outBytes), out(pixels * outBytes);
    table.scalar(in.data(), reference.data(), pixels);
    pxtest::ForEachCpuPath([&](CpuPath) {
        std::fill(out.begin(), out.end(), 0xA5);
        PickKernel(table)(in.data(), out.data(), pixels);
        ASSERT_TRUE(out == reference);
    });
}

TEST(HsvKernels, EveryColourGoesForwardAsTheReference) {
    std::vector<uint8_t> bgr(3u << 24);
    for (uint32_t c = 0; c < (1u << 24); ++c)
        bgr[3 * c] = static_cast<uint8_t>(c), bgr[3 * c + 1] = static_cast<uint8_t>(c >> 8),
        bgr[3 * c + 2] = static_cast<uint8_t>(c >> 16);
    ExpectSameOnAllPaths(kHsvForwardRow8, bgr, 1u << 24, 4);
}

TEST(HlsKernels, EveryColourGoesForwardAsTheReference) {
    std::vector<uint8_t> bgr(3u << 24);
    for (uint32_t c = 0; c < (1u << 24); ++c)
        bgr[3 * c] = static_cast<uint8_t>(c), bgr[3 * c + 1] = static_cast<uint8_t>(c >> 8),
        bgr[3 * c + 2] = static_cast<uint8_t>(c >> 16);
    ExpectSameOnAllPaths(kHlsForwardRow8, bgr, 1u << 24, 4);
    pxtest::ExpectRowPathsMatchScalar(3, 4, [](const uint8_t *in, uint8_t *out, size_t n) {
        PickKernel(kHlsForwardRow8)(in, out, n);
    });
}

TEST(HsvKernels, EveryUsualValueComesBackAsTheReference) {
    std::vector<uint8_t> hsv;
    hsv.reserve(361 * 101 * 256 * 4);
    for (uint32_t h = 0; h <= 360; ++h)
        for (uint32_t s = 0; s <= 100; ++s)
            for (uint32_t v = 0; v < 256; ++v)
                hsv.insert(hsv.end(), {static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8),
                                       static_cast<uint8_t>(s), static_cast<uint8_t>(v)});
    ExpectSameOnAllPaths(kHsvBackRow8, hsv, hsv.size() / 4, 3);
}

TEST(HsvKernels, UsualRowsWithAnOddValueMatchScalarOnEveryLength) {
    std::mt19937 random(5);
    for (size_t n = 0; n <= 200; ++n) {
        std::vector<uint8_t> hsv(4 * n);
        for (size_t i = 0; i < n; ++i) {
            const uint32_t h = random() % 361;
            hsv[4 * i] = static_cast<uint8_t>(h), hsv[4 * i + 1] = static_cast<uint8_t>(h >> 8);
            hsv[4 * i + 2] = static_cast<uint8_t>(random() % 101), hsv[4 * i + 3] = static_cast<uint8_t>(random());
        }
        ExpectSameOnAllPaths(kHsvBackRow8, hsv, n, 3);
        if (n > 0) {
            // One hue past a full turn sends its chunk to the reference.
            hsv[4 * (n / 2) + 1] = 0x7F;
            ExpectSameOnAllPaths(kHsvBackRow8, hsv, n, 3);
        }
    }
}

TEST(PixelSpaceKernels, RandomRowsMatchScalarOnEveryLengthAndAlignment) {
    struct Case {
        const KernelTable<SpaceRow8Fn> *table;
        size_t in, out;
    };
    const Case cases[] = {{&kYcbcrForwardRow8, 3, 3}, {&kYcbcrBackRow8, 3, 3}, {&kYuvForwardRow8, 3, 4}, {&kYuvBackRow8, 4, 3}};
    for (const Case &c : cases)
        pxtest::ExpectRowPathsMatchScalar(c.in, c.out, [&](const uint8_t *in, uint8_t *out, size_t n) {
            PickKernel(*c.table)(in, out, n);
        });
}

// Every three-byte input, both ways for YCbCr and forward for YUV (whose back way reads four
// bytes and is covered by the random rows).
TEST(PixelSpaceKernels, EveryThreeByteInputMatchesScalar) {
    std::vector<uint8_t> all(3u << 24);
    for (uint32_t c = 0; c < (1u << 24); ++c)
        all[3 * c] = static_cast<uint8_t>(c), all[3 * c + 1] = static_cast<uint8_t>(c >> 8),
        all[3 * c + 2] = static_cast<uint8_t>(c >> 16);
    ExpectSameOnAllPaths(kYcbcrForwardRow8, all, 1u << 24, 3);
    ExpectSameOnAllPaths(kYcbcrBackRow8, all, 1u << 24, 3);
    ExpectSameOnAllPaths(kYuvForwardRow8, all, 1u << 24, 4);
}

}  // namespace
