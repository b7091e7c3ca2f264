// Colour merging: grey plane bitmaps holding the components of a colour space put
// together into one colour bitmap, the inverse of the separation. The display library's
// spaces are translated from stored rows read directly; the conversion module's spaces
// go through the row-access context.
#include "frame/frame.h"
#include "pxproc/display.h"
#include "tone/color_space.h"
#include "tone/color_space_internal.h"

#include <cstdint>
#include <memory>

using colorspace::Store16;
using colorspace::Store32;

namespace {

using Block = KernelBuffer<void>;

// Indexed directly by the plane space number, so the entries have to follow the numbering of the
// spaces up to COLOR_PLANE_GREEN_DIFF. Higher spaces take the module path and never reach this
// table.
constexpr int32_t kDisplayCode8[5] = {DISPLAY_SPACE_BGR, DISPLAY_SPACE_CMYK, DISPLAY_SPACE_RGB,
                                      DISPLAY_SPACE_CMY, DISPLAY_SPACE_GREEN_DIFF};
// Same order as the 8-bit table; used when every plane is 16-bit grey.
constexpr int32_t kDisplayCode16[5] = {DISPLAY_SPACE_BGR16, DISPLAY_SPACE_CMYK16, DISPLAY_SPACE_RGB16,
                                       DISPLAY_SPACE_CMY16, DISPLAY_SPACE_GREEN_DIFF16};


// The display-library path at 8 (T = uint8_t) or 16 bits per sample: each plane's row is
// reduced to grey, the planes are interleaved and the row is translated back to
// blue-green-red. Top-down planes are read bottom row first (the destination is then
// marked bottom-up), so the destination shows the planes the same way up.
template <typename T>
int32_t MergeTranslatedRows(BitmapDescriptor *destination, ColorPlaneBitmaps *planes,
                            const uint32_t planeRowBytes[], int32_t width, int32_t widestDepth,
                            int32_t displaySpaceCode, int32_t n) {
    constexpr bool kDeep = sizeof(T) == 2;
    // One buffer receives each plane's raw row and then its grey form, converted in place, so it
    // is sized from the deepest plane and not from the plane at hand.
    const uint64_t storedBytes =
        kDeep ? 2ull * GetConvertedRowSize(width, widestDepth, width, 16) : GetConvertedRowSize(width, widestDepth, width, 8);
    // The cast comes first so that the product is formed in 64 bits. Four planes 100 pixels wide
    // need 400 bytes at 8 bits and 800 at 16.
    const uint64_t interleavedBytes = static_cast<uint64_t>(width) * n * sizeof(T);
    const uint64_t colourBytes = static_cast<uint64_t>(width) * 3 * sizeof(T);
    // A bytesPerLine of zero or less counts as 0 here, which keeps the cast to an unsigned size
    // from turning it into a huge one.
    const uint64_t lineBytes = destination->bytesPerLine > 0 ? static_cast<uint64_t>(destination->bytesPerLine) : 0;
    if (storedBytes == 0) return RES_NO_MEMORY;
    Block stored(AllocMemory(static_cast<size_t>(storedBytes)));
    Block interleaved(AllocMemory(static_cast<size_t>(interleavedBytes)));
    // PutBitmapRow copies a whole stored line out of this row.
    Block colour(AllocMemory(static_cast<size_t>(colourBytes > lineBytes ? colourBytes : lineBytes)));
    if (!stored || !interleaved || !colour) return RES_NO_MEMORY;

    // The palettes do not change during the call; they are read once.
    PaletteEntry palettes[4][256] = {};
    // The 16-bit path is chosen only when all planes are 16-bit grey, so it has no palettes to
    // read.
    if (!kDeep)
        for (int32_t i = 0; i < n; ++i) {
            const BitmapDescriptor *plane = planes->plane[i];
            if (plane->bitsPerPixel > 8) continue;
            // Clamped to the 256 entries a table row can hold: a count of -1 reads none, a count
            // of 300 reads 256.
            const int32_t entries = plane->paletteEntries < 0 ? 0 : (plane->paletteEntries > 256 ? 256 : plane->paletteEntries);
            GetBitmapColors(plane, 0, entries, palettes[i]);
        }

    const int32_t height = destination->height;
    ProgressRange progress{};
    // Announces one step per destination row; the loop below makes exactly one StepRowsProgress
    // call for each row it finishes.
    int32_t result = StartRowsProgress(&progress, 0, 100, height);
    if (result != RES_SUCCESS) return result;

    T *grey = static_cast<T *>(stored.get());
    T *mixed = static_cast<T *>(interleaved.get());
    for (int32_t r = 0; r < height; ++r) {
        for (int32_t i = 0; i < n; ++i) {
            const BitmapDescriptor *plane = planes->plane[i];
            // Counting from the plane's own height lines planes of unequal height up at the bottom
            // edge. With a destination of 10 rows, a top-down plane of 12 rows is read from row 11
            // down to row 2, while a bottom-up one is read from row 0 to row 9.
            const int32_t row = plane->orientation == BITMAP_ORIENTATION_TOP_LEFT ? plane->height - 1 - r : r;
            // The byte count covers the merged width only, so a wider plane loses its right-hand
            // columns here.
            result = GetBitmapRow(plane, grey, row, planeRowBytes[i]);
            if (result != RES_SUCCESS) return result;
            const bool greyOrder = plane->colorOrder == BITMAP_ORDER_GRAY;
            const PaletteEntry *palette = kDeep || greyOrder ? nullptr : palettes[i];
            // Source and result share the buffer. The interleaving below relies on finding one
            // sample of type T per pixel, packed from the start of it.
            result = ConvertPixelBufferExt(grey, width, plane->bitsPerPixel, kDeep ? 16 : 0, plane->colorOrder,
                                           kDeep ? BITMAP_ORDER_GRAY : BITMAP_ORDER_RGB, palette, nullptr,
                                           greyOrder ? 5u : 0u, plane->lowBit, plane->highBit);
            if (result != RES_SUCCESS) return result;
            // Plane i fills every n-th sample starting at i. With three planes, plane 1 writes
            // samples 1, 4, 7 and so on, so the order of the planes is the component order the
            // display space code must expect.
            T *out = mixed + i;
            for (int32_t x = 0; x < width; ++x, out += n) *out = grey[x];
        }
        result = TranslateRowColorSpace(mixed, colour.get(), width, displaySpaceCode,
                                        kDeep ? DISPLAY_SPACE_BGR16 : DISPLAY_SPACE_BGR);
        if (result != RES_SUCCESS) return result;
        // Rows are stored in plain order r; any reversal has been done on the reading side and is
        // expressed by the destination's orientation.
        result = PutBitmapRow(destination, colour.get(), r, static_cast<uint32_t>(lineBytes));
        if (result != RES_SUCCESS) return result;
        // A failing progress step ends the merge like any other error, and the entry then frees
        // the partly filled destination.
        result = StepRowsProgress(&progress);
        if (result != RES_SUCCESS) return result;
    }
    return RES_SUCCESS;
}

int32_t MergeTranslatedRows8(BitmapDescriptor *destination, ColorPlaneBitmaps *planes, const uint32_t planeRowBytes[],
                             int32_t width, int32_t widestDepth, int32_t displaySpaceCode, int32_t n) {
    return MergeTranslatedRows<uint8_t>(destination, planes, planeRowBytes, width, widestDepth, displaySpaceCode, n);
}

int32_t MergeTranslatedRows16(BitmapDescriptor *destination, ColorPlaneBitmaps *planes, const uint32_t planeRowBytes[],
                              int32_t width, int32_t widestDepth, int32_t displaySpaceCode, int32_t n) {
    return MergeTranslatedRows<uint16_t>(destination, planes, planeRowBytes, width, widestDepth, displaySpaceCode, n);
}

// Way-back module code of plane spaces 5 to 9; -1 for any other.
ColorSpaceCode ModuleBackCode(uint32_t space) {
    switch (space) {
    case COLOR_PLANE_YUV: return COLOR_SPACE_YUV + COLOR_SPACE_TO_BGR;
    case COLOR_PLANE_XYZ: return COLOR_SPACE_XYZ + COLOR_SPACE_TO_BGR;
    case COLOR_PLANE_LAB: return COLOR_SPACE_LAB + COLOR_SPACE_TO_BGR;
    case COLOR_PLANE_YCBCR: return COLOR_SPACE_YCBCR + COLOR_SPACE_TO_BGR;
    case COLOR_PLANE_SPHERICAL: return COLOR_SPACE_SPHERICAL + COLOR_SPACE_TO_BGR;
    // MergePlanesToRow tests for a negative code and refuses the space before it allocates
    // anything.
    default: return -1;
    }
}

// Module pixels from plane samples: the scaling of the separation undone, each component
// stored at its full width and sign. The YUV chroma is the exact quotient less the
// offset, truncated toward zero: the offset goes into the dividend so that C's division
// truncates the difference, not the quotient.
template <typename T>
void GatherComponents(uint32_t space, const T *p0, const T *p1, const T *p2, int32_t pixels, uint8_t *out) {
    constexpr bool kDeep = sizeof(T) == 2;
    // The bytes written per pixel in each case (YUV 4 or 8, XYZ, YCbCr and Lab 3 or 6, spherical 6
    // or 8) must agree with ColorSpacePixelSize, because MergePlanesToRow sizes the buffer from
    // it. A longer stride would run past the end.
    switch (space) {
    case COLOR_PLANE_YUV:
        for (int32_t x = 0; x < pixels; ++x) {
            if (kDeep) {
                uint8_t *p = out + 8 * static_cast<int64_t>(x);
                Store16(p, p0[x]);
                // Samples 0 to 65535 give -28567 to 28566, which fits a signed 16-bit field. The
                // product is formed in 64 bits because 65535 * 57133 exceeds a signed 32-bit
                // integer.
                Store16(p + 2, static_cast<uint32_t>((static_cast<int64_t>(p1[x]) * 57133 - 28567LL * 65535) / 65535));
                // This component runs from -35337 to 35336, beyond signed 16 bits, hence the
                // 32-bit field and the 8-byte pixel.
                Store32(p + 4, static_cast<uint32_t>((static_cast<int64_t>(p2[x]) * 70673 - 35337LL * 65535) / 65535));
            } else {
                uint8_t *p = out + 4 * static_cast<int64_t>(x);
                p[0] = static_cast<uint8_t>(p0[x]);
                // Samples 0 and 255 give -112 and 111. For 128 the dividend is 28544 - 28560 = -16
                // and the result 0; dividing first would give 111 - 112 = -1.
                p[1] = static_cast<uint8_t>((static_cast<int32_t>(p1[x]) * 223 - 112 * 255) / 255);
                // The range -138 to 137 does not fit a signed byte, so this component takes two
                // bytes even at 8 bits.
                Store16(p + 2, static_cast<uint32_t>((static_cast<int32_t>(p2[x]) * 275 - 138 * 255) / 255));
            }
        }
        break;
    case COLOR_PLANE_XYZ:
    case COLOR_PLANE_YCBCR:
        // Subtracting half the range and keeping the low bits gives the signed chroma.
        for (int32_t x = 0; x < pixels; ++x) {
            // XYZ has no signed components and passes through unchanged with a half of 0. For
            // YCbCr at 8 bits, sample 0 becomes -128, 128 becomes 0 and 255 becomes 127.
            const uint32_t half = space == COLOR_PLANE_YCBCR ? (kDeep ? 32768u : 128u) : 0u;
            if (kDeep) {
                uint8_t *p = out + 6 * static_cast<int64_t>(x);
                Store16(p, p0[x]);
                Store16(p + 2, p1[x] - half);
                Store16(p + 4, p2[x] - half);
            } else {
                uint8_t *p = out + 3 * static_cast<int64_t>(x);
                p[0] = static_cast<uint8_t>(p0[x]);
                p[1] = static_cast<uint8_t>(p1[x] - half);
                p[2] = static_cast<uint8_t>(p2[x] - half);
            }
        }
        break;
    case COLOR_PLANE_LAB:
        for (int32_t x = 0; x < pixels; ++x) {
            if (kDeep) {
                uint8_t *p = out + 6 * static_cast<int64_t>(x);
                // Full scale 65535 maps to 10000 and 32768 to 5000, with the fraction dropped. The
                // largest product, 655350000, still fits 32 unsigned bits.
                Store16(p, static_cast<uint32_t>(p0[x]) * 10000u / 65535u);
                Store16(p + 2, p1[x] - 32768u);
                Store16(p + 4, p2[x] - 32768u);
            } else {
                uint8_t *p = out + 3 * static_cast<int64_t>(x);
                // The 8-bit form of the component runs from 0 to 100: 255 gives 100, and 128 gives
                // 12800 / 255 = 50.
                p[0] = static_cast<uint8_t>(static_cast<uint32_t>(p0[x]) * 100u / 255u);
                p[1] = static_cast<uint8_t>(p1[x] - 128u);
                p[2] = static_cast<uint8_t>(p2[x] - 128u);
            }
        }
        break;
    case COLOR_PLANE_SPHERICAL:
        for (int32_t x = 0; x < pixels; ++x) {
            if (kDeep) {
                uint8_t *p = out + 8 * static_cast<int64_t>(x);
                // 65535 * 113509 overflows 32 bits, so the product is taken in 64. The result can
                // reach 113509, too large for 16 bits, and is therefore stored in four bytes.
                Store32(p, static_cast<uint32_t>(static_cast<uint64_t>(p0[x]) * 113509u / 65535u));
                Store16(p + 4, static_cast<uint32_t>(p1[x]) * 9000u / 65535u);
                Store16(p + 6, static_cast<uint32_t>(p2[x]) * 9000u / 65535u);
            } else {
                uint8_t *p = out + 6 * static_cast<int64_t>(x);
                // The result reaches 443, more than a byte holds, so even 8-bit planes produce
                // 16-bit components here.
                Store16(p, static_cast<uint32_t>(p0[x]) * 443u / 255u);
                // Sample 128 gives 1152000 / 255 = 4517 and 255 gives 9000, the same top value as
                // in the 16-bit case.
                Store16(p + 2, static_cast<uint32_t>(p1[x]) * 9000u / 255u);
                Store16(p + 4, static_cast<uint32_t>(p2[x]) * 9000u / 255u);
            }
        }
        break;
    default:
        break;
    }
}

// The module path's row step: three plane rows of width samples into one blue-green-red
// working row.
int32_t MergePlanesToRow(void *destinationRow, void *const planeRows[3], uint32_t bitsPerChannel, int32_t width,
                         uint32_t space) {
    const ColorSpaceCode code = ModuleBackCode(space);
    if (code < 0) return RES_INVALID_PARAMETER;
    // Any sample size other than 8 is handled as 16 bits, so the plane rows must then really hold
    // two-byte samples.
    const bool deep = bitsPerChannel != 8;
    // A negative width becomes zero pixels; otherwise it would turn into an enormous unsigned byte
    // count on the next line.
    const int32_t pixels = width > 0 ? width : 0;
    const uint64_t bytes = static_cast<uint64_t>(ColorSpacePixelSize(code, deep ? 16 : 8)) * pixels;
    Block components(AllocMemory(static_cast<size_t>(bytes)));
    if (!components) return RES_NO_MEMORY;
    auto *out = static_cast<uint8_t *>(components.get());
    if (deep) {
        GatherComponents<uint16_t>(space, static_cast<const uint16_t *>(planeRows[0]),
                                   static_cast<const uint16_t *>(planeRows[1]),
                                   static_cast<const uint16_t *>(planeRows[2]), pixels, out);
        return ConvertRowsColorSpace16(code, destinationRow, out, nullptr, 0, pixels);
    }
    GatherComponents<uint8_t>(space, static_cast<const uint8_t *>(planeRows[0]),
                              static_cast<const uint8_t *>(planeRows[1]),
                              static_cast<const uint8_t *>(planeRows[2]), pixels, out);
    return ConvertRowsColorSpace8(code, destinationRow, out, nullptr, 0, pixels);
}

// Null arguments are skipped, which lets ModuleWork hand over whatever it had allocated when a
// step failed.
void FreeColorMergeBuffers(void *planeRecords, void *destinationRow, void *planeRow0, void *planeRow1,
                           void *planeRow2) {
    if (planeRecords) FreeMemory(planeRecords);
    if (destinationRow) FreeMemory(destinationRow);
    if (planeRow0) FreeMemory(planeRow0);
    if (planeRow1) FreeMemory(planeRow1);
    if (planeRow2) FreeMemory(planeRow2);
}

// What the module path holds; all of it is released on every way out.
struct ModuleWork {
    // Null means not held. The destructor depends on this, so a pointer may be non-null only while
    // there is something to close or free.
    RowAccessContext *plane[3] = {};
    void *planeRow[3] = {};
    RowAccessContext *destination = nullptr;
    void *destinationRow = nullptr;
    // Contexts are closed before the row buffers allocated from them are freed. The struct has to
    // stay a single local object, since a copy would release everything twice.
    ~ModuleWork() {
        for (RowAccessContext *context : plane)
            if (context) CloseRowAccess(context);
        if (destination) CloseRowAccess(destination);
        FreeColorMergeBuffers(nullptr, destinationRow, planeRow[0], planeRow[1], planeRow[2]);
    }
};

// Each plane and the destination get a context and a working row. Every row is then read from the
// three planes, converted by MergePlanesToRow and written at the same index. Returning at any
// point leaves the cleanup to ModuleWork.
int32_t MergeThroughModule(BitmapDescriptor *destination, ColorPlaneBitmaps *planes, int32_t width,
                           int32_t height, uint32_t space) {
    ModuleWork work;
    int32_t result;
    for (int32_t i = 0; i < 3; ++i) {
        result = OpenRowAccess(planes->plane[i], &work.plane[i], ROW_ACCESS_WHOLE);
        if (result != RES_SUCCESS) {
            // Cleared so that the destructor does not close a context whose opening failed.
            work.plane[i] = nullptr;
            return result;
        }
        work.planeRow[i] = AllocRowBuffer(work.plane[i]);
        if (!work.planeRow[i]) return RES_NO_MEMORY;
    }
    result = OpenRowAccess(destination, &work.destination, ROW_ACCESS_WHOLE);
    if (result != RES_SUCCESS) {
        // As for the planes: a failed opening leaves nothing to close.
        work.destination = nullptr;
        return result;
    }
    work.destinationRow = AllocRowBuffer(work.destination);
    if (!work.destinationRow) return RES_NO_MEMORY;

    // The row step converts at plane 0's sample size into the destination's row; rows of
    // another size would be overrun (the entry refuses such plane sets already).
    const uint32_t bits = GetRowWorkBitsPerChannel(work.plane[0]);
    for (RowAccessContext *context : work.plane)
        if (GetRowWorkBitsPerChannel(context) != GetRowWorkBitsPerChannel(work.destination))
            return RES_INVALID_PARAMETER;

    result = InitRowProgressFull(work.destination, destination);
    if (result != RES_SUCCESS) return result;
    // The entry passes the smallest plane height, so each index r exists in all three planes and
    // in the destination.
    for (int32_t r = 0; r < height; ++r) {
        for (int32_t i = 0; i < 3; ++i) {
            result = ReadRow(work.plane[i], work.planeRow[i], r, nullptr, nullptr);
            if (result != RES_SUCCESS) return result;
        }
        result = MergePlanesToRow(work.destinationRow, work.planeRow, bits, width, space);
        if (result != RES_SUCCESS) return result;
        result = WriteRow(work.destination, work.destinationRow, r, nullptr, 0);
        if (result != RES_SUCCESS) return result;
    }
    // Reached only after every row has been written; the error returns above skip it.
    MarkBitmapModified(destination);
    return RES_SUCCESS;
}

// Sample size of the working rows a plane opens with in the usual mode: 16 bits for 12-
// and 16-bit grey and for 48- and 64-bit colour.
uint32_t PlaneWorkBits(const BitmapDescriptor *plane) {
    const int32_t bpp = plane->bitsPerPixel;
    // Depth alone does not decide: 16-bit grey gives 16, but a 16-bit plane in a colour order
    // gives 8, as does 24-bit colour.
    return bpp >= 48 || (plane->colorOrder == BITMAP_ORDER_GRAY && (bpp == 12 || bpp == 16)) ? 16u : 8u;
}

}  // namespace

// Validates the planes, derives the common format, creates the destination and runs one of the two
// paths. The result has the smallest width and height among the planes, and 48 bits per pixel only
// if all of them are 16-bit grey, otherwise 24. On success the caller holds the new bitmap; when a
// merge fails it has already been freed.
PX_EXPORT int32_t PXAPI PX_ColorMergeBitmap(BitmapDescriptor *destination, ColorPlaneBitmaps *planes,
                                            uint32_t planeDescriptorSize, uint32_t space) {
    if (!destination || !planes) return RES_INVALID_PARAMETER;
    if (planeDescriptorSize != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    // Set before the planes are checked, so the destination descriptor is changed even when a
    // later check refuses the call.
    destination->size = PX_DESCRIPTOR_SIZE;

    // For spaces other than CMYK the fourth plane pointer is never looked at and may hold
    // anything.
    const int32_t n = space == COLOR_PLANE_CMYK ? 4 : 3;
    for (int32_t i = 0; i < n; ++i) {
        const BitmapDescriptor *plane = planes->plane[i];
        if (!plane || !(plane->flags & BITMAP_FLAG_ALLOCATED)) return RES_FAILURE;
        if (plane->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
        if (plane->flags & BITMAP_FLAG_SIGNED) return RES_SIGNED_DATA_NOT_SUPPORTED;
        const int32_t first = planes->plane[0]->orientation, own = plane->orientation;
        const auto upright = [](int32_t o) {
            return o == BITMAP_ORIENTATION_TOP_LEFT || o == BITMAP_ORIENTATION_BOTTOM_LEFT;
        };
        if (own != first && !upright(own) && !upright(first)) return RES_INVALID_PARAMETER;
    }

    bool all16 = true;
    int32_t width = planes->plane[0]->width, height = planes->plane[0]->height, widestDepth = 0;
    uint32_t memoryKind = 1;
    for (int32_t i = 0; i < n; ++i) {
        const BitmapDescriptor *plane = planes->plane[i];
        // A single plane of another kind switches the whole merge to 8 bits per sample.
        all16 = all16 && plane->colorOrder == BITMAP_ORDER_GRAY && plane->bitsPerPixel == 16;
        if (plane->width < width) width = plane->width;
        if (plane->height < height) height = plane->height;
        if (plane->bitsPerPixel > widestDepth) widestDepth = plane->bitsPerPixel;
        // One indirect plane is enough to change the kind of memory for the destination; later
        // planes do not set it back.
        if (plane->flags & BITMAP_FLAG_INDIRECT) memoryKind = 0x80;
    }
    uint32_t planeRowBytes[4] = {};
    for (int32_t i = 0; i < n; ++i)
        planeRowBytes[i] = static_cast<uint32_t>((static_cast<uint64_t>(planes->plane[i]->bitsPerPixel) * width + 7) / 8);

    // Must come before the display code tables are indexed by space; being ahead of CreateBitmap,
    // it also leaves no bitmap to free.
    if (space > COLOR_PLANE_SPHERICAL) return RES_INVALID_PARAMETER;
    // The module path works in one sample size for planes and destination: plane sets
    // that would deliver rows of another size (12-bit grey, or 8- and 16-bit planes
    // mixed) are refused.
    const bool throughModule = space > COLOR_PLANE_GREEN_DIFF;
    if (throughModule)
        for (int32_t i = 0; i < n; ++i)
            if (PlaneWorkBits(planes->plane[i]) != (all16 ? 16u : 8u)) return RES_INVALID_PARAMETER;

    const int32_t orientation = planes->plane[0]->orientation;
    // Every creation failure is reported as RES_NO_MEMORY, whatever code CreateBitmap returned.
    if (CreateBitmap(destination, PX_DESCRIPTOR_SIZE, memoryKind, width, height, all16 ? 48 : 24, BITMAP_ORDER_BGR,
                     nullptr, throughModule ? orientation : BITMAP_ORIENTATION_TOP_LEFT, nullptr, 0) != RES_SUCCESS)
        return RES_NO_MEMORY;
    // MergeTranslatedRows delivers top-down planes bottom row first, so row 0 of the destination
    // is then the bottom line and the mark has to say so. Other orientations are read in stored
    // order and carried over from plane 0.
    if (!throughModule)
        destination->orientation = orientation == BITMAP_ORIENTATION_TOP_LEFT ? BITMAP_ORIENTATION_BOTTOM_LEFT : orientation;

    // From here to the matching EndBitmapAccess calls there must be no early return. Errors are
    // kept in result, and each saved state goes back to the bitmap it came from.
    const uint32_t destinationState = BeginBitmapAccess(destination);
    uint32_t planeState[4] = {};
    for (int32_t i = 0; i < n; ++i) planeState[i] = BeginBitmapAccess(planes->plane[i]);

    int32_t result;
    if (!throughModule)
        result = all16 ? MergeTranslatedRows16(destination, planes, planeRowBytes, width, widestDepth,
                                               kDisplayCode16[space], n)
                       : MergeTranslatedRows8(destination, planes, planeRowBytes, width, widestDepth,
                                              kDisplayCode8[space], n);
    else
        result = MergeThroughModule(destination, planes, width, height, space);

    for (int32_t i = 0; i < n; ++i) EndBitmapAccess(planes->plane[i], planeState[i]);
    EndBitmapAccess(destination, destinationState);
    // Freed only after its access has ended, so a failed merge does not leave the caller a partly
    // filled bitmap.
    if (result != RES_SUCCESS) FreeBitmap(destination);
    return result;
}
