// Display service: the grey display table of 12- and 16-bit grey data.
#include "pxproc.h"

#include <cstring>

extern "C" {

int32_t SetBitmapDisplayLUT(BitmapDescriptor *bitmap, int32_t lowBit, int32_t highBit,
                            const PaletteEntry *table, uint32_t entries, int32_t mode) {
    if (!bitmap) return RES_NULL_POINTER;
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    const int32_t bpp = bitmap->bitsPerPixel;
    if (bitmap->colorOrder != BITMAP_ORDER_GRAY || (bpp != 12 && bpp != 16)) return RES_INVALID_PARAMETER;
    if (mode != 1 || !table) return RES_INVALID_PARAMETER;
    if (lowBit < 0 || highBit < lowBit || highBit >= bpp) return RES_INVALID_PARAMETER;
    if (entries != (1u << (highBit - lowBit + 1))) return RES_INVALID_PARAMETER;

    // The new copy first, so a failure leaves the table in force as it was.
    const size_t bytes = static_cast<size_t>(entries) * sizeof(PaletteEntry);
    auto *copy = static_cast<PaletteEntry *>(AllocMemoryAlt(bytes));
    if (!copy) return RES_NO_MEMORY;
    std::memcpy(copy, table, bytes);
    if (bitmap->grayLUT) FreeMemoryAlt(bitmap->grayLUT);
    bitmap->grayLUT = copy;
    bitmap->grayLUTEntries = entries;
    bitmap->flags |= BITMAP_FLAG_LUT_PALETTE;
    return RES_SUCCESS;
}

}  // extern "C"
