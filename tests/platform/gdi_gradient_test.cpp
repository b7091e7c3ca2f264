// The effects companion's gradient fill, loaded by module name as the border effect does.
#include "pxproc.h"
#include "platform/win/module_dir.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The module directory is set before LoadLibraryW because the library is asked for by bare name;
// the destructor frees the module first and then clears the directory again. Pass the object by
// reference, as reds does: a copy would free the same module twice.
struct Paint {
    HMODULE module;
    PaintGradientFillRectProc fill;
    Paint() {
        SetModuleDirectory(PX_MODULE_DIR);
        module = LoadLibraryW(u"PXPAINT.DLL");
        fill = reinterpret_cast<PaintGradientFillRectProc>(GetProcAddress(module, "PX_PaintGradientFillRect"));
    }
    ~Paint() {
        FreeLibrary(module);
        SetModuleDirectory(nullptr);
    }
};

// Red channel of every pixel, row-major, after a black-to-white fill of the whole bitmap.
std::vector<uint32_t> reds(Paint &p, int width, int height, int32_t style, int32_t steps) {
    pxtest::Bitmap b = pxtest::MakeBitmap(width, height, 24, {});
    HDC dc = CreateBitmapDC(b.get());
    const RECT r{0, 0, width, height};
    EXPECT_EQ(p.fill(dc, &r, style, 0x000000, 0xFFFFFF, steps), RES_SUCCESS) << style;
    DeleteBitmapDC(dc);
    std::vector<uint32_t> s = pxtest::ReadSamples(*b.get()), out;
    // Each pixel is three samples with red last, so the walk starts at index 2 and moves on by 3.
    for (size_t i = 2; i < s.size(); i += 3) out.push_back(s[i]);
    return out;
}

TEST(PaintGradient, DirectionsOfTheStyleCodes) {
    Paint p;
    ASSERT_NE(p.fill, nullptr);
    // Pixel i of ten holds i * 255 / 9 cut to a whole number: 5 * 255 / 9 = 141.67 gives 141.
    const std::vector<uint32_t> ramp = {0, 28, 56, 85, 113, 141, 170, 198, 226, 255};
    const std::vector<uint32_t> back(ramp.rbegin(), ramp.rend());
    EXPECT_EQ(reds(p, 10, 1, 1000, 255), ramp);
    EXPECT_EQ(reds(p, 10, 1, 1001, 255), back);
    EXPECT_EQ(reds(p, 1, 10, 1002, 255), ramp);
    EXPECT_EQ(reds(p, 1, 10, 1003, 255), back);
    // Each half is a five-pixel ramp of 255 * k / 4, also cut down: 63.75 gives 63 and 191.25
    // gives 191.
    const std::vector<uint32_t> mirrored = {255, 191, 127, 63, 0, 0, 63, 127, 191, 255};
    EXPECT_EQ(reds(p, 10, 1, 1009, 255), mirrored);
    EXPECT_EQ(reds(p, 1, 10, 1011, 255), mirrored);
    EXPECT_EQ(reds(p, 10, 1, 1000, 2), (std::vector<uint32_t>{0, 0, 0, 0, 0, 255, 255, 255, 255, 255}));
    // Nested rectangles: the second colour on the outline, the colour in the middle.
    const std::vector<uint32_t> box = reds(p, 5, 5, 4001, 255);
    EXPECT_EQ(box[0], 255u);
    // Index 6 is row 1, column 1, on the ring between outline and centre.
    EXPECT_EQ(box[6], 128u);
    EXPECT_EQ(box[12], 0u);
}

TEST(PaintGradient, RefusalsAndEmptyRectangles) {
    Paint p;
    pxtest::Bitmap b = pxtest::MakeBitmap(4, 4, 24, {});
    HDC dc = CreateBitmapDC(b.get());
    const RECT r{0, 0, 4, 4}, empty{2, 2, 2, 4};
    EXPECT_EQ(p.fill(dc, &r, 1234, 0, 0xFFFFFF, 255), RES_INVALID_PARAMETER);
    EXPECT_EQ(p.fill(dc, nullptr, 1000, 0, 0xFFFFFF, 255), RES_NULL_POINTER);
    // The rectangle has width 0. Both colours are white, so a single painted pixel would break the
    // comparison with 4 * 4 * 3 = 48 zeros.
    EXPECT_EQ(p.fill(dc, &empty, 1000, 0xFFFFFF, 0xFFFFFF, 255), RES_SUCCESS);
    EXPECT_EQ(pxtest::ReadSamples(*b.get()), std::vector<uint32_t>(48, 0));
    DeleteBitmapDC(dc);
}

} // namespace
