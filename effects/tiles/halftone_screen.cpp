// Halftone to one bit through an 8 x 8 threshold matrix laid over the image turned by the
// screen angle. The turned screen is walked in Q14 fixed point, one addition and one carry
// per coordinate and pixel; the export dispatches every halftone type and ends with the
// conversion to 1 bit.
#include "effects/tiles/halftone.h"
#include "frame/scoped.h"
#include "tone/stored_grey.h"

#include <cstring>

const uint8_t HalfToneClusteredMatrix[64] = {
    112, 40,  72,  104, 144, 176, 208, 136,  //
    88,  8,   16,  48,  192, 232, 240, 168,  //
    56,  24,  0,   80,  160, 224, 248, 200,  //
    96,  64,  32,  120, 128, 216, 184, 152,  //
    148, 180, 212, 140, 116, 44,  76,  108,  //
    196, 236, 244, 172, 92,  12,  20,  52,   //
    164, 228, 252, 204, 60,  28,  4,   84,   //
    132, 220, 188, 156, 100, 68,  36,  124,
};

// Close to four times the ordered-dither index matrix, but not equal to it: kept as given.
const uint8_t HalfToneDispersedMatrix[64] = {
    0,   128, 32,  160, 8,   136, 40,  168,  //
    192, 64,  224, 96,  200, 72,  232, 104,  //
    48,  176, 16,  144, 56,  184, 24,  152,  //
    236, 112, 208, 80,  244, 120, 216, 88,   //
    12,  140, 44,  172, 4,   132, 36,  164,  //
    204, 76,  232, 108, 196, 68,  228, 100,  //
    60,  188, 28,  156, 52,  180, 20,  148,  //
    248, 124, 220, 92,  240, 116, 212, 84,
};

namespace {

constexpr int32_t Q14_ONE = 16384;

// A screen coordinate: integer part and Q14 fraction, -1 < fraction < 1.
struct ScreenCoordinate {
    int32_t whole = 0;
    int32_t fraction = 0;
    void Add(int32_t step) {
        fraction += step;
        if (fraction <= -Q14_ONE) {
            --whole;
            fraction += Q14_ONE;
        } else if (fraction >= Q14_ONE) {
            ++whole;
            fraction -= Q14_ONE;
        }
    }
};

// A 1-bit bitmap made here, freed unless it was handed to the caller.
struct NewBitmap {
    BitmapDescriptor d{};
    ~NewBitmap() {
        if (d.flags & BITMAP_FLAG_ALLOCATED) FreeBitmap(&d);
    }
};

}  // namespace

int32_t HalfToneScreenOneBit(BitmapDescriptor *bitmap, uint32_t type, int32_t angle) {
    if (!bitmap || !(bitmap->flags & BITMAP_FLAG_ALLOCATED)) return RES_FAILURE;
    // The screen turns the other way round from the angle, mirrored with the image.
    int32_t a = static_cast<int32_t>(-int64_t{angle} % 36000);
    if (a < 0) a += 36000;
    const int32_t orientation = bitmap->orientation;
    if (orientation == 2 || orientation == 4 || orientation == 5 || orientation == 7) a = 36000 - a;
    const uint8_t *matrix = type == 0 ? HalfToneClusteredMatrix : HalfToneDispersedMatrix;

    StoredGreyRow grey;
    InitStoredGreyRow(&grey, bitmap, DeepGreyScale::Shift);
    if (bitmap->bitsPerPixel <= 8) {
        PaletteEntry entries[256] = {};
        const int32_t wanted = std::clamp(bitmap->paletteEntries, 0, 256);
        if (GetBitmapColors(bitmap, 0, wanted, entries) != bitmap->paletteEntries) return RES_FAILURE;
        SetStoredGreyPalette(&grey, entries, wanted);
    }
    const int32_t width = bitmap->width, height = bitmap->height;
    auto sourceRow = AllocKernelArray<uint8_t>(static_cast<size_t>(std::max(bitmap->bytesPerLine, 0)) + 1);
    auto greyRow = AllocKernelArray<uint8_t>(static_cast<size_t>(std::max(width, 0)));
    if (!sourceRow || !greyRow) return RES_NO_MEMORY;

    NewBitmap screened;
    InitBitmap(&screened.d, PX_DESCRIPTOR_SIZE, width, height, 1);
    const bool indirect = (bitmap->flags & BITMAP_FLAG_INDIRECT) && !(bitmap->flags & BITMAP_FLAG_ADDRESSABLE);
    if (AllocBitmap(&screened.d, indirect ? 0x80 : 1) != RES_SUCCESS) return RES_NO_MEMORY;
    BitmapDescriptor *out = &screened.d;
    out->orientation = bitmap->orientation;
    out->xResolution = bitmap->xResolution;
    out->yResolution = bitmap->yResolution;
    PrepareNewBitmap(out);
    CopyBitmapAttributes(out, bitmap);
    // Set bits are the light pixels, whatever palette the attributes brought along.
    const PaletteEntry blackWhite[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    if (PutBitmapColors(out, 0, 2, blackWhite) != 1) return RES_FAILURE;
    const uint32_t outBytes = static_cast<uint32_t>(std::max(out->bytesPerLine, 0));
    auto outRow = AllocKernelArray<uint8_t>(outBytes);
    if (!outRow) return RES_NO_MEMORY;

    const uint32_t sourceState = BeginBitmapAccess(bitmap);
    const uint32_t outState = BeginBitmapAccess(out);
    const int32_t c = CosQ14(a), s = SinQ14(a);
    void *userData = nullptr;
    const StatusCallback callback = GetStatusCallback(&userData);
    int32_t result = callback ? callback(0, userData) : RES_SUCCESS;
    ScreenCoordinate rowU, rowV;
    int32_t percent = 0;
    uint32_t accumulator = 0;
    const uint32_t rows = static_cast<uint32_t>(std::max(height, 1));
    for (int32_t y = 0; y < height && result == RES_SUCCESS; ++y) {
        GetBitmapRow(bitmap, sourceRow.get(), y, static_cast<uint32_t>(bitmap->bytesPerLine));
        ConvertStoredGreyRow(grey, sourceRow.get(), greyRow.get());
        uint8_t *bits = outRow.get();
        std::memset(bits, 0, outBytes);
        const uint8_t *g = greyRow.get();
        ScreenCoordinate u = rowU, v = rowV;
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t threshold = matrix[(v.whole & 7) * 8 + (u.whole & 7)];
            if (g[x] > threshold) bits[x >> 3] = static_cast<uint8_t>(bits[x >> 3] | (0x80u >> (x & 7)));
            u.Add(c);
            v.Add(s);
        }
        PutBitmapRow(out, bits, y, outBytes);
        rowU.Add(-s);
        rowV.Add(c);
        if (callback) {
            const uint32_t quotient = 100 / rows;
            percent += static_cast<int32_t>(quotient);
            accumulator += 100 % rows;
            if (accumulator >= rows) {
                ++percent;
                accumulator -= rows;
                result = callback(percent, userData);
            } else if (quotient != 0) {
                result = callback(percent, userData);
            }
        }
    }
    EndBitmapAccess(out, outState);
    EndBitmapAccess(bitmap, sourceState);
    if (result != RES_SUCCESS) return result;
    // The caller's descriptor takes the new pixels; its region stays with it.
    out->regionData = bitmap->regionData;
    bitmap->regionData = nullptr;
    TakeBitmapContents(bitmap, out);
    return RES_SUCCESS;
}

PX_EXPORT int32_t PXAPI PX_HalfToneBitmap(BitmapDescriptor *bitmap, uint32_t type, int32_t angle,
                                          uint32_t dimension, BitmapList list) {
    if (!bitmap) return RES_NULL_POINTER;
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    NormalizeBitRange(bitmap);
    if (bitmap->flags & BITMAP_FLAG_SIGNED) return RES_SIGNED_DATA_NOT_SUPPORTED;
    int32_t result;
    {
        // Every pixel is screened; the region is in force again on the result.
        RegionSetAside aside(bitmap);
        aside.Take();
        result = HalfToneImpl(bitmap, type, angle, dimension, list);
    }
    if (result != RES_SUCCESS) return result;
    SilentStatusCallback quiet;
    return ConvertBitmapBits(bitmap, bitmap, PX_DESCRIPTOR_SIZE, 1, CONVERT_FIXED_PALETTE, 0, nullptr, nullptr,
                             nullptr, nullptr);
}
