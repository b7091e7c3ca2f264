// Getting pixels in and out: the descriptor, bytesPerLine, blue-green-red storage against
// ColorValue's red-green-blue, 8-bit grey with its palette, 16-bit grey and its bit range.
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

int main() {
    // [colour]
    // A 24-bit colour bitmap of 5 x 3 pixels, stored top row first.
    BitmapDescriptor colour{};
    if (CreateBitmap(&colour, PX_DESCRIPTOR_SIZE, 1, 5, 3, 24, BITMAP_ORDER_BGR, nullptr,
                     BITMAP_ORIENTATION_TOP_LEFT, nullptr, 0) != RES_SUCCESS)
        return 1;
    // Rows are padded to a multiple of 4 bytes: 5 pixels x 3 bytes are stored in 16.
    Expect(colour.bytesPerLine == 16, "rows padded to 4 bytes");
    // Row 1, column 2 made pure red. A stored pixel is blue, green, red...
    uint8_t *pixel = colour.data + 1 * colour.bytesPerLine + 2 * 3;
    pixel[0] = 0;   // blue
    pixel[1] = 0;   // green
    pixel[2] = 255; // red
    // ...while a ColorValue holds red in its lowest byte.
    Expect(GetPixelColor(&colour, 1, 2) == MAKE_COLOR_VALUE(255, 0, 0), "red reads back");
    Expect(GetPixelColor(&colour, 1, 2) == 0x0000FFu, "red is the low byte");
    // [colour]

    // [grey8]
    // 8-bit grey is a palette bitmap whose palette is the ramp 0..255: the stored byte is
    // both the palette index and the grey level.
    BitmapDescriptor grey{};
    if (CreateBitmap(&grey, PX_DESCRIPTOR_SIZE, 1, 4, 4, 8, BITMAP_ORDER_BGR, nullptr,
                     BITMAP_ORIENTATION_TOP_LEFT, nullptr, 0) != RES_SUCCESS)
        return 1;
    Expect(IsGrayScaleBitmap(&grey) == 1, "a grey ramp palette");
    std::memset(grey.data, 100, static_cast<size_t>(grey.bytesPerLine) * grey.height);
    // Without a region, a point operation on a palette bitmap changes the palette only:
    // the stored bytes stay 100 and the palette entry 100 becomes 155.
    Expect(PX_InvertBitmap(&grey) == RES_SUCCESS, "inversion");
    Expect(grey.data[0] == 100, "stored index kept");
    Expect(grey.palette[100].red == 155 && grey.palette[100].blue == 155, "palette inverted");
    Expect(GetPixelColor(&grey, 0, 0) == MAKE_COLOR_VALUE(155, 155, 155), "shown inverted");
    // [grey8]

    // [grey16]
    // 16-bit grey (colour order 2) holding 12-bit data: the significant bits are
    // lowBit..highBit of each little-endian 16-bit sample.
    BitmapDescriptor deep{};
    if (CreateBitmap(&deep, PX_DESCRIPTOR_SIZE, 1, 4, 2, 16, BITMAP_ORDER_GRAY, nullptr,
                     BITMAP_ORIENTATION_TOP_LEFT, nullptr, 0) != RES_SUCCESS)
        return 1;
    deep.lowBit = 0;
    deep.highBit = 11;
    for (int32_t row = 0; row < deep.height; ++row) {
        uint16_t *samples = reinterpret_cast<uint16_t *>(deep.data + row * deep.bytesPerLine);
        for (int32_t column = 0; column < deep.width; ++column)
            samples[column] = static_cast<uint16_t>(1000 * column + row); // 0 .. 3001
    }
    int32_t minimum = 0, maximum = 0;
    Expect(PX_GetMinMaxVal(&deep, &minimum, &maximum) == RES_SUCCESS, "value range");
    Expect(minimum == 0 && maximum == 3001, "range of the 12-bit field");
    // A pixel of deep grey reads as COLOR_VALUE_GRAY16 plus its field scaled to 16 bits.
    Expect(GetPixelColor(&deep, 0, 1) == (COLOR_VALUE_GRAY16 | (1000u << 4)), "16-bit level");
    // A colour with COLOR_VALUE_GRAY16 gives a 16-bit level, stored into the field.
    Expect(FillBitmap(&deep, COLOR_VALUE_GRAY16 | 0xFFF0u) == RES_SUCCESS, "fill");
    Expect(reinterpret_cast<uint16_t *>(deep.data)[0] == 0x0FFF, "field maximum stored");
    // [grey16]

    FreeBitmap(&deep);
    FreeBitmap(&grey);
    FreeBitmap(&colour);
    if (failures == 0) std::printf("pixels: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
