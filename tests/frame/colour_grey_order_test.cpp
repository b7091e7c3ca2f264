// Colour pixels (24 to 64 bits) whose colour order field says grey (2) hold colour
// channels all the same: rows are read as colour, never as one 16-bit grey sample taken
// from three-byte pixels (odd row lengths that left 16-bit rows misaligned).
#include "pxproc.h"

#include <gtest/gtest.h>

#include "support/fixtures.h"

#include <functional>
#include <string>
#include <vector>

namespace {

TEST(ColourGreyOrder, ReadAsColour) {
    std::vector<uint8_t> block(sizeof(BinaryFilterKernel) + 24 * sizeof(int32_t));
    auto *element = reinterpret_cast<BinaryFilterKernel *>(block.data());
    element->size = BINARY_FILTER_KERNEL_SIZE;
    element->maximum = 1;
    element->dimension = 5;
    for (int i = 0; i < 25; ++i) element->matrix[i] = 3;
    const struct {
        const char *name;
        std::function<int32_t(BitmapDescriptor *)> run;
    } operations[] = {
        {"binary 5", [&](BitmapDescriptor *b) { return PX_BinaryFilterBitmap(b, element); }},
        {"anti-alias 5", [](BitmapDescriptor *b) { return PX_AntiAliasBitmap(b, 0, 5, 1); }},
        {"motion 4500", [](BitmapDescriptor *b) { return PX_MotionBlurBitmap(b, 3, 4500, 0); }},
        {"zoom", [](BitmapDescriptor *b) { return PX_ZoomBlurBitmap(b, 3, 50, 1, 1); }},
        {"mask convolution", [](BitmapDescriptor *b) { return PX_MaskConvolutionBitmap(b, 4500, 50, 5, 0); }},
        {"invert", [](BitmapDescriptor *b) { return PX_InvertBitmap(b); }},
    };
    for (const auto &op : operations) {
        for (int width : {3, 7}) {
            std::vector<uint32_t> samples;
            for (int i = 0; i < width * 5 * 3; ++i) samples.push_back((i * 37) % 256);
            pxtest::Bitmap grey = pxtest::MakeBitmap(width, 5, 24, samples, BITMAP_ORDER_GRAY);
            pxtest::Bitmap colour = pxtest::MakeBitmap(width, 5, 24, samples, BITMAP_ORDER_BGR);
            const std::string where = std::string(op.name) + " on width " + std::to_string(width);
            EXPECT_EQ(op.run(grey.get()), op.run(colour.get())) << where;
            EXPECT_EQ(pxtest::ReadSamples(*grey), pxtest::ReadSamples(*colour)) << where;
        }
    }
}

}  // namespace
