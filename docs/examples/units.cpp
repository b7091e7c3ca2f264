// The units of the arguments: hundredths (gamma, angles), thousandths (strengths) and
// sample levels of the bitmap's own depth.
#include <pxproc.h>
#include <cstdio>
#include <cstring>

static int failures = 0;
static void Expect(bool ok, const char *what) {
    if (!ok) {
        std::printf("FAILED: %s\n", what);
        ++failures;
    }
}

static int MakeGrey24(BitmapDescriptor *b, uint8_t level) {
    if (CreateBitmap(b, PX_DESCRIPTOR_SIZE, 1, 6, 4, 24, BITMAP_ORDER_BGR, nullptr,
                     BITMAP_ORIENTATION_TOP_LEFT, nullptr, 0) != RES_SUCCESS)
        return 0;
    std::memset(b->data, level, static_cast<size_t>(b->bytesPerLine) * b->height);
    return 1;
}

int main() {
    BitmapDescriptor b{};

    // [gamma]
    // Gamma in hundredths: 200 is a gamma of 2.0, which brightens 128 to 181.
    if (!MakeGrey24(&b, 128)) return 1;
    Expect(PX_GammaCorrectBitmap(&b, 200) == RES_SUCCESS, "gamma");
    Expect(b.data[0] == 181, "gamma 2.0 maps 128 to 181");
    FreeBitmap(&b);
    // [gamma]

    // [thousandths]
    // Strengths in thousandths of the full range: -1000 lowers 8-bit samples by 254.
    if (!MakeGrey24(&b, 255)) return 1;
    Expect(PX_ChangeBitmapIntensity(&b, -1000) == RES_SUCCESS, "intensity");
    Expect(b.data[0] == 1, "intensity -1000 maps 255 to 1");
    Expect(PX_ChangeBitmapIntensity(&b, 1001) == RES_INVALID_PARAMETER, "out of range");
    FreeBitmap(&b);
    // [thousandths]

    // [angles]
    // Angles in hundredths of a degree: 9000 is a quarter turn, which swaps the sides.
    if (!MakeGrey24(&b, 0)) return 1;
    Expect(RotateBitmap(&b, 9000, 0, 0) == RES_SUCCESS, "quarter turn");
    Expect(b.width == 4 && b.height == 6, "sides swapped");
    FreeBitmap(&b);
    // [angles]

    if (failures == 0) std::printf("units: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
