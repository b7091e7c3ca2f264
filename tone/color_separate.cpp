// Colour separation: a bitmap split into grey plane bitmaps, one per component of a
// colour space. The display library's spaces are translated from stored rows read
// directly; the conversion module's spaces go through the row-access context.
#include "frame/frame.h"
#include "pxproc/display.h"
#include "tone/color_space.h"
#include "tone/color_space_internal.h"

#include <cstdint>
#include <memory>

using colorspace::Load16;
using colorspace::Load32;

namespace {

using Block = KernelBuffer<void>;

using Context = RowAccessPtr;

// Display codes of plane spaces 0 to 4, for 8-bit and for 16-bit planes.
constexpr int32_t kDisplayCode8[5] = {DISPLAY_SPACE_BGR, DISPLAY_SPACE_CMYK, DISPLAY_SPACE_RGB,
                                      DISPLAY_SPACE_CMY, DISPLAY_SPACE_GREEN_DIFF};
// The caller's space value indexes both tables directly, so their order must follow the plane
// space numbers and stay in step with each other.
constexpr int32_t kDisplayCode16[5] = {DISPLAY_SPACE_BGR16, DISPLAY_SPACE_CMYK16, DISPLAY_SPACE_RGB16,
                                       DISPLAY_SPACE_CMY16, DISPLAY_SPACE_GREEN_DIFF16};


// Bytes of a stored row of the source's width at 24 or 48 bits per pixel.
uint32_t ColourRowBytes(int32_t width, int32_t bitsPerPixel) {
    // A one-row probe descriptor lets the library work out the row length, so the buffer size
    // follows its own row rule. A result of 0 means the descriptor could not be set up, which the
    // caller reports as no memory.
    BitmapDescriptor probe;
    if (InitBitmap(&probe, PX_DESCRIPTOR_SIZE, width, 1, bitsPerPixel) != RES_SUCCESS) return 0;
    return static_cast<uint32_t>(probe.bytesPerLine);
}

// The display-library path for 8-bit (T = uint8_t) or 16-bit planes: every stored row is
// widened to blue-green-red, translated, and its components dealt out to the planes.
template <typename T>
int32_t SeparateTranslatedRows(BitmapDescriptor *bitmap, ColorPlaneBitmaps *planes,
                               int32_t displaySpaceCode, int32_t planeCount) {
    constexpr bool kDeep = sizeof(T) == 2;
    const int32_t width = bitmap->width, height = bitmap->height;
    const uint32_t colourBytes = ColourRowBytes(width, kDeep ? 48 : 24);
    const uint32_t storedBytes = bitmap->bytesPerLine > 0 ? static_cast<uint32_t>(bitmap->bytesPerLine) : 0;
    // The row is read and then widened in the same buffer, so it must hold the larger of the two
    // forms. At 100 pixels a 32-bit source needs 400 bytes stored against 300 widened, while an
    // 8-bit source needs at least 300 for the widened row.
    const uint64_t rowBytes = colourBytes > storedBytes ? colourBytes : storedBytes;
    // Rounded up to a multiple of four: 5 pixels of 3 byte components give 15, then 18 after
    // adding 3, then 16 after masking. The 64-bit product keeps a wide row from wrapping before
    // the limit check below.
    const uint64_t translatedBytes = (static_cast<uint64_t>(width) * planeCount * sizeof(T) + 3) & ~uint64_t{3};
    const uint64_t planeBytes = static_cast<uint64_t>(width) * sizeof(T);
    if (colourBytes == 0 || translatedBytes > UINT32_MAX) return RES_NO_MEMORY;

    Block row(AllocMemory(static_cast<size_t>(rowBytes)));
    Block translated(AllocMemory(static_cast<size_t>(translatedBytes)));
    Block planeRows[4];
    // Only the first planeCount blocks are filled. The null check below covers the same range, so
    // an empty fourth block is not mistaken for a failed allocation.
    for (int32_t k = 0; k < planeCount; ++k) planeRows[k].reset(AllocMemory(static_cast<size_t>(planeBytes)));
    if (!row || !translated) return RES_NO_MEMORY;
    for (int32_t k = 0; k < planeCount; ++k)
        if (!planeRows[k]) return RES_NO_MEMORY;

    const bool grey = bitmap->colorOrder == BITMAP_ORDER_GRAY;
    PaletteEntry palette[256] = {};
    if (!kDeep && bitmap->bitsPerPixel <= 8) {
        // The count is held to 0..256, the size of the local array, whatever the descriptor
        // claims. Entries that are not fetched stay zero.
        const int32_t entries = bitmap->paletteEntries < 0 ? 0 : (bitmap->paletteEntries > 256 ? 256 : bitmap->paletteEntries);
        GetBitmapColors(bitmap, 0, entries, palette);
    }
    // Palette choice for the widening step: colour orders use the local array, grey uses its
    // lookup table only when both the flag and the pointer are present, and 16-bit planes pass
    // null.
    const PaletteEntry *sourcePalette = nullptr;
    if (!kDeep) {
        if (!grey)
            sourcePalette = palette;
        else if ((bitmap->flags & BITMAP_FLAG_LUT_PALETTE) && bitmap->grayLUT)
            sourcePalette = bitmap->grayLUT;
    }
    const uint32_t flags = grey ? 5u : 0u;

    ProgressRange progress{};
    // The 0 to 100 range is spread over height rows, so the loop must step exactly once per
    // finished row. A step that returns anything but success ends the separation, and the exported
    // function then releases the partly written planes.
    int32_t result = StartRowsProgress(&progress, 0, 100, height);
    if (result != RES_SUCCESS) return result;

    uint8_t *stored = static_cast<uint8_t *>(row.get());
    const T *pixels = static_cast<const T *>(translated.get());
    T *out[4] = {};
    for (int32_t k = 0; k < planeCount; ++k) out[k] = static_cast<T *>(planeRows[k].get());
    for (int32_t r = 0; r < height; ++r) {
        result = GetBitmapRow(bitmap, stored, r, storedBytes);
        if (result != RES_SUCCESS) return result;
        // Works in place: the stored pixels are overwritten by blue-green-red ones, 3 or 6 bytes
        // each. The translation below relies on that layout.
        result = ConvertPixelBufferExt(stored, width, bitmap->bitsPerPixel, kDeep ? 48 : 24, bitmap->colorOrder,
                                       BITMAP_ORDER_BGR, sourcePalette, nullptr, flags, bitmap->lowBit,
                                       bitmap->highBit);
        if (result != RES_SUCCESS) return result;
        // The result goes to a second buffer, with planeCount interleaved samples per pixel.
        result = TranslateRowColorSpace(stored, translated.get(), width,
                                        kDeep ? DISPLAY_SPACE_BGR16 : DISPLAY_SPACE_BGR, displaySpaceCode);
        if (result != RES_SUCCESS) return result;
        for (int32_t k = 0; k < planeCount; ++k) {
            T *plane = out[k];
            const T *p = pixels + k;
            // Starts at component k and strides one whole pixel at a time. With four planes,
            // component 1 of pixel 2 comes from sample 2 * 4 + 1 = 9.
            for (int32_t x = 0; x < width; ++x, p += planeCount) plane[x] = *p;
            result = PutBitmapRow(planes->plane[k], plane, r, static_cast<uint32_t>(planeBytes));
            if (result != RES_SUCCESS) return result;
        }
        result = StepRowsProgress(&progress);
        if (result != RES_SUCCESS) return result;
    }
    return RES_SUCCESS;
}

int32_t SeparateTranslatedRows8(BitmapDescriptor *bitmap, ColorPlaneBitmaps *planes, int32_t displaySpaceCode,
                                int32_t planeCount) {
    return SeparateTranslatedRows<uint8_t>(bitmap, planes, displaySpaceCode, planeCount);
}

int32_t SeparateTranslatedRows16(BitmapDescriptor *bitmap, ColorPlaneBitmaps *planes,
                                 int32_t displaySpaceCode, int32_t planeCount) {
    return SeparateTranslatedRows<uint16_t>(bitmap, planes, displaySpaceCode, planeCount);
}

// Module space of plane spaces 5 to 9; -1 for any other.
ColorSpaceCode ModuleCode(uint32_t space) {
    switch (space) {
    case COLOR_PLANE_YUV: return COLOR_SPACE_YUV;
    case COLOR_PLANE_XYZ: return COLOR_SPACE_XYZ;
    case COLOR_PLANE_LAB: return COLOR_SPACE_LAB;
    case COLOR_PLANE_YCBCR: return COLOR_SPACE_YCBCR;
    case COLOR_PLANE_SPHERICAL: return COLOR_SPACE_SPHERICAL;
    // Negative so that the row step can tell an unsupported space from a real code before it sizes
    // a buffer.
    default: return -1;
    }
}

// Plane samples from the module's pixels, scaled so that each plane spans its sample
// range. T is the plane sample; the wrapping offsets rely on its width.
template <typename T>
void DealComponents(uint32_t space, const uint8_t *converted, int32_t pixels, T *p0, T *p1, T *p2) {
    // A constant within each instantiation, but both branches of every test below must still
    // compile for both sample types, hence the casts to T.
    constexpr bool kDeep = sizeof(T) == 2;
    switch (space) {
    case COLOR_PLANE_YUV:
        for (int32_t x = 0; x < pixels; ++x) {
            if (kDeep) {
                const uint8_t *p = converted + 8 * static_cast<int64_t>(x);
                // The 16-bit layout has y in bytes 0-1, u as a signed word in 2-3 and v as a
                // signed 32-bit value from byte 4. The arithmetic is 64-bit because 57133 * 65535
                // already exceeds 32 bits. A u of -28567 gives 0, 0 gives 32768 and 28566 gives
                // 65535.
                const int64_t u = static_cast<int16_t>(Load16(p + 2)), v = static_cast<int32_t>(Load32(p + 4));
                p0[x] = static_cast<T>(Load16(p));
                p1[x] = static_cast<T>((u + 28567) * 65535 / 57133);
                p2[x] = static_cast<T>((v + 35337) * 65535 / 70673);
            } else {
                const uint8_t *p = converted + 4 * static_cast<int64_t>(x);
                // The offsets and divisors mirror the clamps of YuvForward8: u in -112..111 and v
                // in -138..137. Thus u = 0 becomes 112 * 255 / 223 = 128, and v = 137 becomes 275
                // * 255 / 275 = 255. Values outside those ranges would wrap in the cast.
                const int32_t u = static_cast<int8_t>(p[1]), v = static_cast<int16_t>(Load16(p + 2));
                p0[x] = static_cast<T>(p[0]);
                p1[x] = static_cast<T>((u + 112) * 255 / 223);
                p2[x] = static_cast<T>((v + 138) * 255 / 275);
            }
        }
        break;
    case COLOR_PLANE_XYZ:
    case COLOR_PLANE_YCBCR:
        // X, Y, Z as they are; Y, Cr, Cb with the signed chroma moved by half the range.
        for (int32_t x = 0; x < pixels; ++x) {
            // The chroma is read unsigned and shifted by modular addition; the cast to T drops the
            // carry. A byte of 246, which stands for -10, becomes 374 and then 118, that is 128 -
            // 10. XYZ adds nothing.
            const uint32_t half = space == COLOR_PLANE_YCBCR ? (kDeep ? 32768u : 128u) : 0u;
            if (kDeep) {
                const uint8_t *p = converted + 6 * static_cast<int64_t>(x);
                p0[x] = static_cast<T>(Load16(p));
                p1[x] = static_cast<T>(Load16(p + 2) + half);
                p2[x] = static_cast<T>(Load16(p + 4) + half);
            } else {
                const uint8_t *p = converted + 3 * static_cast<int64_t>(x);
                p0[x] = static_cast<T>(p[0]);
                p1[x] = static_cast<T>(p[1] + half);
                p2[x] = static_cast<T>(p[2] + half);
            }
        }
        break;
    case COLOR_PLANE_LAB:
        for (int32_t x = 0; x < pixels; ++x) {
            if (kDeep) {
                const uint8_t *p = converted + 6 * static_cast<int64_t>(x);
                // Lightness runs to 10000 here, so 10000 becomes 65535 and 5000 becomes 32767.
                // Even a word of 65535 keeps the product within 32 unsigned bits.
                p0[x] = static_cast<T>(static_cast<uint32_t>(Load16(p)) * 65535u / 10000u);
                p1[x] = static_cast<T>(Load16(p + 2) + 32768u);
                p2[x] = static_cast<T>(Load16(p + 4) + 32768u);
            } else {
                const uint8_t *p = converted + 3 * static_cast<int64_t>(x);
                // Lightness runs to 100 in the 8-bit layout: 50 gives 127 and 100 gives 255. The
                // two signed components use the same wrapping shift as the chroma above, so -5,
                // read as 251, ends at 123.
                p0[x] = static_cast<T>(p[0] * 255u / 100u);
                p1[x] = static_cast<T>(p[1] + 128u);
                p2[x] = static_cast<T>(p[2] + 128u);
            }
        }
        break;
    case COLOR_PLANE_SPHERICAL:
        for (int32_t x = 0; x < pixels; ++x) {
            if (kDeep) {
                const uint8_t *p = converted + 8 * static_cast<int64_t>(x);
                // The first component takes four bytes in this layout, which moves the two angle
                // words to offsets 4 and 6. The product needs 64 bits: 113509 * 65535 is beyond
                // 32. An angle of 9000 fills the range and 4500 gives 32767.
                p0[x] = static_cast<T>(static_cast<uint64_t>(Load32(p)) * 65535u / 113509u);
                p1[x] = static_cast<T>(static_cast<uint32_t>(Load16(p + 4)) * 65535u / 9000u);
                p2[x] = static_cast<T>(static_cast<uint32_t>(Load16(p + 6)) * 65535u / 9000u);
            } else {
                const uint8_t *p = converted + 6 * static_cast<int64_t>(x);
                // All three components are words here, 6 bytes a pixel. A first component of 443
                // maps to 255, and an angle of 4500 maps to 127.
                p0[x] = static_cast<T>(static_cast<uint32_t>(Load16(p)) * 255u / 443u);
                p1[x] = static_cast<T>(static_cast<uint32_t>(Load16(p + 2)) * 255u / 9000u);
                p2[x] = static_cast<T>(static_cast<uint32_t>(Load16(p + 4)) * 255u / 9000u);
            }
        }
        break;
    default:
        break;
    }
}

// The module path's row step: pixels 0 .. rectangle.right - 1 of a blue-green-red working
// row converted into the space and dealt out to three plane rows.
int32_t SeparateRowToPlanes(void *row, void *planeRows[3], uint32_t bitsPerChannel, RECT rectangle,
                            uint32_t space) {
    // Checked first because the pixel size below is looked up by this code.
    const ColorSpaceCode code = ModuleCode(space);
    if (code < 0) return RES_INVALID_PARAMETER;
    const bool deep = bitsPerChannel != 8;
    // Only the right edge of the rectangle is used, and a negative one counts as no pixels.
    const int32_t pixels = rectangle.right > 0 ? rectangle.right : 0;
    const uint64_t bytes = static_cast<uint64_t>(ColorSpacePixelSize(code, deep ? 16 : 8)) * pixels;
    // A fresh buffer for each row, released by Block on every return.
    Block converted(AllocMemory(static_cast<size_t>(bytes)));
    if (!converted) return RES_NO_MEMORY;
    // The null tables are allowed because ModuleCode does not yield the table-driven L*a*b* codes,
    // the only ones that read them. The blue-green-red row is the input and stays the second
    // argument in both depths.
    const int32_t result = deep ? ConvertRowsColorSpace16(code, row, converted.get(), nullptr, 0, pixels)
                                : ConvertRowsColorSpace8(code, row, converted.get(), nullptr, 0, pixels);
    if (result != RES_SUCCESS) return result;
    const auto *source = static_cast<const uint8_t *>(converted.get());
    // The working depth of the source row also fixes the sample type written to the plane rows, so
    // those buffers must hold samples of that width.
    if (deep)
        DealComponents<uint16_t>(space, source, pixels, static_cast<uint16_t *>(planeRows[0]),
                                 static_cast<uint16_t *>(planeRows[1]), static_cast<uint16_t *>(planeRows[2]));
    else
        DealComponents<uint8_t>(space, source, pixels, static_cast<uint8_t *>(planeRows[0]),
                                static_cast<uint8_t *>(planeRows[1]), static_cast<uint8_t *>(planeRows[2]));
    return RES_SUCCESS;
}

void FreeColorSeparateBuffers(void *sourceRow, RowAccessContext *sourceContext, void *planeRow0, void *planeRow1,
                              void *planeRow2) {
    // The context is closed before its row buffer is freed. Null arguments are skipped, so a
    // partly built set can be passed.
    if (sourceContext) CloseRowAccess(sourceContext);
    if (sourceRow) FreeMemory(sourceRow);
    if (planeRow0) FreeMemory(planeRow0);
    if (planeRow1) FreeMemory(planeRow1);
    if (planeRow2) FreeMemory(planeRow2);
}

// What the module path holds; all of it is released on every way out.
struct ModuleWork {
    // Every member starts as null, so the destructor can run after a failure at any point of the
    // setup.
    RowAccessContext *source = nullptr;
    void *sourceRow = nullptr;
    RowAccessContext *plane[3] = {};
    void *planeRow[3] = {};
    ~ModuleWork() {
        // Plane contexts go first, then the source context, and the row buffers last, so no
        // context is still open when the rows used with it are freed.
        for (RowAccessContext *context : plane)
            if (context) CloseRowAccess(context);
        FreeColorSeparateBuffers(sourceRow, source, planeRow[0], planeRow[1], planeRow[2]);
    }
};

int32_t SeparateThroughModule(BitmapDescriptor *bitmap, ColorPlaneBitmaps *planes, uint32_t space) {
    ModuleWork work;
    int32_t result = OpenRowAccess(bitmap, &work.source, ROW_ACCESS_BGR8 | ROW_ACCESS_WHOLE);
    if (result != RES_SUCCESS) {
        // Cleared so that the destructor does not close a context that failed to open.
        work.source = nullptr;
        return result;
    }
    const uint32_t bits = GetRowWorkBitsPerChannel(work.source);
    work.sourceRow = AllocRowBuffer(work.source);
    if (!work.sourceRow) return RES_NO_MEMORY;
    for (int32_t k = 0; k < 3; ++k) {
        // Every space on this path has exactly three components. Each plane gets a context and a
        // row buffer, and a failure at plane k leaves the earlier ones to the destructor.
        result = OpenRowAccess(planes->plane[k], &work.plane[k], ROW_ACCESS_WHOLE);
        if (result != RES_SUCCESS) {
            work.plane[k] = nullptr;
            return result;
        }
        work.planeRow[k] = AllocRowBuffer(work.plane[k]);
        if (!work.planeRow[k]) return RES_NO_MEMORY;
    }

    const int32_t width = bitmap->width, height = bitmap->height;
    ProgressRange progress{};
    result = StartRowsProgress(&progress, 0, 100, height);
    if (result != RES_SUCCESS) return result;
    for (int32_t r = 0; r < height; ++r) {
        result = ReadRow(work.source, work.sourceRow, r, nullptr, nullptr);
        if (result != RES_SUCCESS) return result;
        // A right edge equal to the width makes the row step cover every pixel. The three plane
        // rows are overwritten on each pass, so they must be written out before the next read.
        result = SeparateRowToPlanes(work.sourceRow, work.planeRow, bits, RECT{0, 0, width, height}, space);
        if (result != RES_SUCCESS) return result;
        for (int32_t k = 0; k < 3; ++k) {
            result = WriteRow(work.plane[k], work.planeRow[k], r, nullptr, 0);
            if (result != RES_SUCCESS) return result;
        }
        result = StepRowsProgress(&progress);
        if (result != RES_SUCCESS) return result;
    }
    MarkBitmapModified(bitmap);
    // Reached only after every row has been written; an error return leaves before this point.
    for (int32_t k = 0; k < 3; ++k) MarkBitmapModified(planes->plane[k]);
    return RES_SUCCESS;
}

}  // namespace

// Checks the arguments, creates the planes, opens access to all bitmaps, runs one of the two
// separation paths, then closes access and, on failure, frees the planes. The plane descriptors
// are outputs: they are initialised here with the size, memory kind and orientation derived from
// the source. On success they belong to the caller, and on failure the ones created here are
// released.
PX_EXPORT int32_t PXAPI PX_ColorSeparateBitmap(BitmapDescriptor *bitmap, ColorPlaneBitmaps *planes,
                                               uint32_t planeDescriptorSize, uint32_t space) {
    if (!bitmap || !(bitmap->flags & BITMAP_FLAG_ALLOCATED)) return RES_FAILURE;
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    // Must come before the rows are converted, since lowBit and highBit are handed to the pixel
    // conversion.
    NormalizeBitRange(bitmap);
    if (bitmap->flags & BITMAP_FLAG_SIGNED) return RES_SIGNED_DATA_NOT_SUPPORTED;
    // The fourth descriptor is required for CMYK alone; other spaces do not touch it.
    if (!planes || !planes->plane[0] || !planes->plane[1] || !planes->plane[2] ||
        (space == COLOR_PLANE_CMYK && !planes->plane[3]))
        return RES_INVALID_PARAMETER;
    if (planeDescriptorSize != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    // This bound keeps the display code lookups below within their five entries and leaves the
    // module path only spaces it has a code for.
    if (space > COLOR_PLANE_SPHERICAL) return RES_INVALID_PARAMETER;

    const int32_t planeCount = space == COLOR_PLANE_CMYK ? 4 : 3;
    // Depths above 32, such as 48 or 64 bits, give 16-bit planes. A 16-bit source is not above 32
    // and therefore takes the 8-bit path.
    const bool deep = bitmap->bitsPerPixel > 32;
    const uint32_t memoryKind = (bitmap->flags & BITMAP_FLAG_INDIRECT) ? 0x80u : 1u;
    uint32_t planeState[4] = {};
    for (int32_t k = 0; k < planeCount; ++k) {
        // The planes share the source's height and orientation because both paths write row r of
        // the source to row r of each plane.
        const int32_t created = CreateBitmap(planes->plane[k], PX_DESCRIPTOR_SIZE, memoryKind, bitmap->width,
                                             bitmap->height, deep ? 16 : 0, deep ? BITMAP_ORDER_GRAY : BITMAP_ORDER_RGB,
                                             nullptr, bitmap->orientation, nullptr, 0);
        if (created != RES_SUCCESS) {
            // Plane k itself failed, so the unwinding starts at k - 1: a failure at plane 2 undoes
            // planes 1 and 0. Access is ended with the saved state before each bitmap is freed.
            for (int32_t j = k - 1; j >= 0; --j) {
                EndBitmapAccess(planes->plane[j], planeState[j]);
                FreeBitmap(planes->plane[j]);
            }
            return created;
        }
        planeState[k] = BeginBitmapAccess(planes->plane[k]);
    }
    const uint32_t sourceState = BeginBitmapAccess(bitmap);

    int32_t result;
    // The plane space numbers are ordered so that one comparison splits the display library's
    // spaces from the module's.
    if (space <= COLOR_PLANE_GREEN_DIFF)
        result = deep ? SeparateTranslatedRows16(bitmap, planes, kDisplayCode16[space], planeCount)
                      : SeparateTranslatedRows8(bitmap, planes, kDisplayCode8[space], planeCount);
    else
        result = SeparateThroughModule(bitmap, planes, space);

    // Runs for success and failure alike, so every begin has its matching end, and the planes are
    // closed before any of them is freed.
    EndBitmapAccess(bitmap, sourceState);
    for (int32_t k = 0; k < planeCount; ++k) EndBitmapAccess(planes->plane[k], planeState[k]);
    // Only the planes made here are released: a fourth descriptor that this space did
    // not use may describe a bitmap of the caller's.
    if (result != RES_SUCCESS)
        for (int32_t k = 0; k < planeCount; ++k)
            if (planes->plane[k]->flags & BITMAP_FLAG_ALLOCATED) FreeBitmap(planes->plane[k]);
    return result;
}
