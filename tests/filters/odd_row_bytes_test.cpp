// Working rows whose byte count is odd: 24-bit pixels read as 16-bit grey (colour order
// 2). Filters that carve several rows from one block keep every 16-bit row aligned.
#include "pxproc.h"

#include <gtest/gtest.h>

#include "support/fixtures.h"

#include <functional>
#include <string>
#include <vector>

namespace {

TEST(OddRowBytes, RowsCarvedFromOneBlockStayAligned) {
    std::vector<int32_t> cells(25, 3);
    // The structure already holds the first matrix cell, so 24 more make room for the 5 x 5 = 25
    // written below. The block owns that memory and must outlive the operations that use element.
    std::vector<uint8_t> block(sizeof(BinaryFilterKernel) + 24 * sizeof(int32_t));
    auto *element = reinterpret_cast<BinaryFilterKernel *>(block.data());
    element->size = BINARY_FILTER_KERNEL_SIZE;
    element->maximum = 1;
    element->dimension = 5;
    for (int i = 0; i < 25; ++i) element->matrix[i] = cells[i];
    const struct {
        const char *name;
        // A std::function is needed because the first entry captures element, which a plain
        // function pointer could not hold.
        std::function<int32_t(BitmapDescriptor *)> run;
    } operations[] = {
        {"binary 5", [&](BitmapDescriptor *b) { return PX_BinaryFilterBitmap(b, element); }},
        {"anti-alias 5", [](BitmapDescriptor *b) { return PX_AntiAliasBitmap(b, 0, 5, 1); }},
        {"motion 4500", [](BitmapDescriptor *b) { return PX_MotionBlurBitmap(b, 3, 4500, 0); }},
        {"max 5", [](BitmapDescriptor *b) { return PX_MaxFilterBitmap(b, 5); }},
        {"zoom", [](BitmapDescriptor *b) { return PX_ZoomBlurBitmap(b, 3, 50, 1, 1); }},
        {"mask convolution", [](BitmapDescriptor *b) { return PX_MaskConvolutionBitmap(b, 4500, 50, 5, 0); }},
    };
    for (const auto &op : operations) {
        // At three bytes a pixel these widths give rows of 9, 21 and 27 bytes, all odd. A second
        // row placed straight after the first would therefore start at an odd offset.
        for (int width : {3, 7, 9}) {
            std::vector<uint32_t> samples;
            for (int i = 0; i < width * 5 * 3; ++i) samples.push_back((i * 37) % 256);
            // The grey order on 24 bits is what selects 16-bit samples; the default order would
            // leave them as bytes.
            pxtest::Bitmap b = pxtest::MakeBitmap(width, 5, 24, samples, BITMAP_ORDER_GRAY);
            EXPECT_EQ(op.run(b.get()), RES_SUCCESS) << op.name << " on width " << width;
        }
    }
}

}  // namespace
