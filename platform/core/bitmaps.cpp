// Bitmap descriptors: initialise, allocate, create, copy and free, and the bitmap tests.
// Pixels, palettes and grey lookup tables are ...Alt blocks; the region record belongs
// to the region library and is copied and freed through its two record services.
#include "pxproc/kernel.h"
#include "platform/core/kernel_internal.h"
#include "platform/core/owned_memory.h"
#include "platform/core/pixel_access.h"
#include "platform/view/region_record.h"

#include <cstring>
#include <memory>

using namespace pxcore;

namespace {

using AltBlock = std::unique_ptr<void, AltDeleter>;

// Fills the descriptor of an unallocated bitmap; bpp 0 stands for 8-bit grey.
int32_t InitDescriptor(BitmapDescriptor *bitmap, int32_t width, int32_t height, int32_t bpp) {
    // Checks come before the memset, so a refused call leaves the descriptor as it was.
    if (width < 0 || height < 0) return RES_INVALID_PARAMETER;
    // All three values zero gives an empty descriptor with depth 0, instead of the 8-bit default
    // that bpp 0 selects otherwise.
    bool reset = width == 0 && height == 0 && bpp == 0;
    int32_t stored = bpp == 0 && !reset ? 8 : bpp;
    if (!reset && !IsStoredDepth(stored)) return RES_INVALID_PARAMETER;
    uint64_t rowBytes = 0;
    // A zero width or height is accepted here and refused later by AllocatePixels; a zero width
    // keeps a row length of 0.
    if (!reset && width > 0) {
        rowBytes = PaddedRowBytes(width, stored);
        if (rowBytes == 0 || rowBytes * (uint64_t)height > kMaxBitmapBytes) return RES_INVALID_PARAMETER;
    }
    std::memset(bitmap, 0, sizeof(*bitmap));
    bitmap->size = PX_DESCRIPTOR_SIZE;
    bitmap->width = width;
    bitmap->height = height;
    bitmap->bitsPerPixel = stored;
    bitmap->bytesPerLine = (int32_t)rowBytes;
    bitmap->orientation = BITMAP_ORIENTATION_TOP_LEFT;
    bitmap->colorOrder = stored == 12 ? BITMAP_ORDER_GRAY : BITMAP_ORDER_BGR;
    // The entry count is filled in although the palette pointer is still null; AllocatePixels
    // supplies the palette. A 4-bit bitmap gets 16.
    bitmap->paletteEntries = stored >= 1 && stored <= 8 ? 1 << stored : 0;
    // The top bit of a deep sample: 11 for 12 bits, 15 for 16 bits, and 0 for the other depths.
    bitmap->highBit = stored == 12 || stored == 16 ? stored - 1 : 0;
    return RES_SUCCESS;
}

// Allocates pixels (zeroed) and, for palette depths, a palette (copied or a grey ramp)
// for a filled descriptor. Nothing is stored in the descriptor on failure.
int32_t AllocatePixels(BitmapDescriptor *bitmap, uint32_t memoryKind, const PaletteEntry *palette,
                       const void *data, size_t dataSize) {
    if (bitmap->width <= 0 || bitmap->height <= 0 || !IsStoredDepth(bitmap->bitsPerPixel))
        return RES_INVALID_PARAMETER;
    // The row length is worked out again from width and depth, so a bytesPerLine set by the caller
    // has no influence.
    uint64_t rowBytes = PaddedRowBytes(bitmap->width, bitmap->bitsPerPixel);
    if (rowBytes == 0) return RES_INVALID_PARAMETER;
    uint64_t total = rowBytes * (uint64_t)bitmap->height;
    // The second test matters where size_t is narrower than 64 bits, as the casts below would cut
    // the total.
    if (total > kMaxBitmapBytes || total > SIZE_MAX) return RES_INVALID_PARAMETER;

    // Held by a smart pointer until the end, so a failed palette allocation below also releases
    // the pixels.
    AltBlock pixels(AllocMemoryFlagsAlt((size_t)total, 1));
    if (!pixels) return RES_NO_MEMORY;
    // Copied as one run, so the caller's rows must already have the padded length. Short data
    // leaves the rest zero, and surplus data is ignored.
    if (data && dataSize) std::memcpy(pixels.get(), data, dataSize < total ? dataSize : (size_t)total);

    AltBlock colours;
    int32_t entries = 0;
    if (bitmap->bitsPerPixel <= 8) {
        entries = 1 << bitmap->bitsPerPixel;
        colours.reset(AllocMemoryFlagsAlt((size_t)entries * sizeof(PaletteEntry), 1));
        if (!colours) return RES_NO_MEMORY;
        PaletteEntry *entry = static_cast<PaletteEntry *>(colours.get());
        // A given palette must hold the full number of entries for the depth, 256 at 8 bits,
        // because its length is not passed in.
        if (palette)
            std::memcpy(entry, palette, (size_t)entries * sizeof(PaletteEntry));
        else
            FillGreyRamp(entry, entries);
    }
    // Nothing can fail from here on, so the blocks can move into the descriptor.
    bitmap->bytesPerLine = (int32_t)rowBytes;
    bitmap->data = static_cast<uint8_t *>(pixels.release());
    bitmap->palette = static_cast<PaletteEntry *>(colours.release());
    bitmap->paletteEntries = entries;
    bitmap->reserved04 = memoryKind;
    bitmap->flags |= BITMAP_FLAG_ALLOCATED | BITMAP_FLAG_ADDRESSABLE;
    if (memoryKind & 0x80u) bitmap->flags |= BITMAP_FLAG_INDIRECT;
    return RES_SUCCESS;
}

}  // namespace

extern "C" {

// Overwrites the whole descriptor, pointers included, without freeing anything; free a bitmap that
// owns pixels first. The size argument is tested because the descriptor's own size field may not
// be set yet.
int32_t InitBitmap(BitmapDescriptor *bitmap, uint32_t size, int32_t width, int32_t height,
                   int32_t bitsPerPixel) {
    if (!bitmap) return RES_NULL_POINTER;
    if (size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    return InitDescriptor(bitmap, width, height, bitsPerPixel);
}

// Second step after InitBitmap: the descriptor must already carry a non-zero width and height and
// a stored depth. The pixels start as zero, and palette depths get a grey ramp.
int32_t AllocBitmap(BitmapDescriptor *bitmap, uint32_t memoryKind) {
    int32_t result = CheckDescriptor(bitmap);
    if (result != RES_SUCCESS) return result;
    // Allocating over live pixels would lose them.
    if (bitmap->flags & BITMAP_FLAG_ALLOCATED) return RES_INVALID_PARAMETER;
    return AllocatePixels(bitmap, memoryKind, nullptr, nullptr, 0);
}

// Does the work of InitBitmap and AllocBitmap in one call, with order, palette, orientation and
// first pixels chosen by the caller. The target is written only after everything has succeeded.
int32_t CreateBitmap(BitmapDescriptor *bitmap, uint32_t size, uint32_t memoryKind, int32_t width,
                     int32_t height, int32_t bitsPerPixel, int32_t colorOrder,
                     const PaletteEntry *palette, int32_t orientation, void *data, size_t dataSize) {
    if (!bitmap) return RES_NULL_POINTER;
    if (size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    // Stricter than InitBitmap, which accepts empty sizes: here both sides must be positive. Depth
    // 0 still stands for 8 bits.
    if (width <= 0 || height <= 0 || !(bitsPerPixel == 0 || IsStoredDepth(bitsPerPixel)))
        return RES_INVALID_PARAMETER;
    if (colorOrder != BITMAP_ORDER_RGB && colorOrder != BITMAP_ORDER_BGR &&
        colorOrder != BITMAP_ORDER_GRAY && colorOrder != BITMAP_ORDER_ALT)
        return RES_INVALID_PARAMETER;
    if (orientation < 0 || orientation > 8) return RES_INVALID_PARAMETER;

    // A descriptor that already describes a bitmap is overwritten, never freed: callers
    // that reuse descriptors keep the old blocks elsewhere.
    BitmapDescriptor fresh;
    int32_t result = InitDescriptor(&fresh, width, height, bitsPerPixel);
    if (result != RES_SUCCESS) return result;
    // 12-bit data is always grey; a 16-bit bitmap is grey only with order 2.
    if (fresh.bitsPerPixel != 12) fresh.colorOrder = colorOrder;
    fresh.orientation = orientation == 0 ? BITMAP_ORIENTATION_TOP_LEFT : orientation;
    result = AllocatePixels(&fresh, memoryKind, palette, data, dataSize);
    if (result != RES_SUCCESS) return result;
    *bitmap = fresh;
    return RES_SUCCESS;
}

// Makes a deep copy: pixels, palette, grey table and region each get their own block. The
// destination is overwritten without freeing what it held, and stays untouched on failure.
int32_t CopyBitmap(BitmapDescriptor *destination, const BitmapDescriptor *source, uint32_t size) {
    if (!destination || !source) return RES_NULL_POINTER;
    if (size != PX_DESCRIPTOR_SIZE || source->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    if (!HasPixels(source)) return RES_FAILURE;
    // Copying onto itself would replace the only pointers to the source blocks.
    if (destination == source) return RES_INVALID_PARAMETER;

    // The copy keeps the source's row length, padding included, so one memcpy covers all rows.
    uint64_t total = (uint64_t)source->bytesPerLine * (uint64_t)source->height;
    if (total > kMaxBitmapBytes || total > SIZE_MAX) return RES_INVALID_PARAMETER;
    AltBlock pixels(AllocMemoryAlt((size_t)total));
    if (!pixels) return RES_NO_MEMORY;
    std::memcpy(pixels.get(), source->data, (size_t)total);

    AltBlock colours;
    if (source->palette && source->paletteEntries > 0) {
        size_t bytes = (size_t)source->paletteEntries * sizeof(PaletteEntry);
        colours.reset(AllocMemoryAlt(bytes));
        if (!colours) return RES_NO_MEMORY;
        std::memcpy(colours.get(), source->palette, bytes);
    }
    AltBlock lut;
    if (source->grayLUT && source->grayLUTEntries > 0) {
        size_t bytes = (size_t)source->grayLUTEntries * sizeof(PaletteEntry);
        lut.reset(AllocMemoryAlt(bytes));
        if (!lut) return RES_NO_MEMORY;
        std::memcpy(lut.get(), source->grayLUT, bytes);
    }
    // Copied last because this plain pointer has no owner: after it nothing can fail, so it cannot
    // be lost.
    RegionData *region = nullptr;
    if (source->regionData) {
        region = CopyRegionRecord(source->regionData);
        if (!region) return RES_NO_MEMORY;
    }

    // Takes over size, depth, order and flags; the block pointers are then replaced one by one.
    BitmapDescriptor copy = *source;
    copy.data = static_cast<uint8_t *>(pixels.release());
    // A palette without entries was not copied, so the pointer must become null or two bitmaps
    // would share one block.
    copy.palette = colours ? static_cast<PaletteEntry *>(colours.release()) : nullptr;
    copy.grayLUT = lut ? static_cast<PaletteEntry *>(lut.release()) : nullptr;
    copy.regionData = region;
    copy.reserved32 = 0;  // access depth belongs to the source
    copy.flags |= BITMAP_FLAG_ADDRESSABLE;
    *destination = copy;
    return RES_SUCCESS;
}

// Releases the blocks but keeps size, depth and order, so AllocBitmap can fill the same descriptor
// again. A second call returns RES_FAILURE, because the first cleared the flag.
int32_t FreeBitmap(BitmapDescriptor *bitmap) {
    int32_t result = CheckDescriptor(bitmap);
    if (result != RES_SUCCESS) return result;
    // Without the flag the pointers may be stale copies of another bitmap's.
    if (!(bitmap->flags & BITMAP_FLAG_ALLOCATED)) return RES_FAILURE;
    FreeMemoryAlt(bitmap->data);
    FreeMemoryAlt(bitmap->palette);
    FreeMemoryAlt(bitmap->grayLUT);
    FreeRegionData(bitmap->regionData);
    bitmap->data = nullptr;
    bitmap->palette = nullptr;
    bitmap->grayLUT = nullptr;
    bitmap->grayLUTEntries = 0;
    bitmap->regionData = nullptr;
    bitmap->flags &= ~BITMAP_FLAG_ALLOCATED;
    return RES_SUCCESS;
}

// Advances a change counter, so two changes in a row give two different values. It does not look
// at the pixels.
int32_t MarkBitmapModified(BitmapDescriptor *bitmap) {
    int32_t result = CheckDescriptor(bitmap);
    if (result != RES_SUCCESS) return result;
    ++bitmap->reserved28;
    return RES_SUCCESS;
}

// Returns 0 for colour or an invalid descriptor, 1 for deep grey or an even black to white ramp, 2
// for a 1-bit palette with white first, and 3 for any other all-grey palette.
int32_t IsGrayScaleBitmap(const BitmapDescriptor *bitmap) {
    if (CheckDescriptor(bitmap) != RES_SUCCESS) return 0;
    int32_t bpp = bitmap->bitsPerPixel;
    if (bpp == 12 || (bpp == 16 && bitmap->colorOrder == BITMAP_ORDER_GRAY)) return 1;
    if (bpp < 1 || bpp > 8 || !bitmap->palette || bitmap->paletteEntries <= 0) return 0;
    // Looks no further than the depth can index, nor past the end of a short palette.
    int32_t entries = bitmap->paletteEntries < (1 << bpp) ? bitmap->paletteEntries : 1 << bpp;
    const PaletteEntry *palette = bitmap->palette;
    // A single entry is no ramp, and ruling it out here also keeps the divisor below from being
    // zero.
    bool ramp = entries > 1;
    for (int32_t i = 0; i < entries; ++i) {
        const PaletteEntry &e = palette[i];
        if (e.red != e.green || e.green != e.blue) return 0;
        // Tests for evenly spaced levels: four entries must be 0, 85, 170 and 255. A mismatch only
        // ends the ramp; the loop goes on, since a later coloured entry still means 0.
        if (ramp && e.red != (uint8_t)(i * 255 / (entries - 1))) ramp = false;
    }
    if (ramp) return 1;
    if (bpp == 1 && entries == 2 && palette[0].red == 255 && palette[1].red == 0) return 2;
    return 3;
}

int32_t PrepareWorkBitmap(BitmapDescriptor *bitmap) { return bitmap ? RES_SUCCESS : RES_NULL_POINTER; }

}  // extern "C"
