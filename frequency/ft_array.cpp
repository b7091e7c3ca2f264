// The Fourier-transform array: its global block, and the rules by which the frequency
// operations bind an array to a bitmap.
#include "frequency/frequency.h"

#include <cstring>

namespace pxfreq {

int32_t CheckFTArray(const FTArray *array) {
    if (!array) return RES_NULL_POINTER;
    // The size field is tested before any other field is used; an array whose header holds another
    // size is refused.
    if (array->structSize != FT_ARRAY_SIZE) return RES_INVALID_STRUCT_SIZE;
    return RES_SUCCESS;
}

int32_t CheckFTArraySides(const FTArray *array, const BitmapDescriptor *bitmap) {
    // Comparing in 64 bits keeps a large unsigned array side from matching a negative bitmap side.
    if (static_cast<int64_t>(array->height) != bitmap->height) return RES_INVALID_PARAMETER;
    if (static_cast<int64_t>(array->width) != bitmap->width) return RES_INVALID_PARAMETER;
    // Worked on upright, such a bitmap would exchange its sides against the array's.
    if (bitmap->orientation >= BITMAP_ORIENTATION_LEFT_TOP &&
        bitmap->orientation <= BITMAP_ORIENTATION_LEFT_BOTTOM && bitmap->width != bitmap->height)
        return RES_INVALID_PARAMETER;
    return RES_SUCCESS;
}

int32_t BuildFTRows(FTArray *array, FTRows *rows) {
    rows->table = AllocKernelArray<FTComplex *>(array->height);
    if (!rows->table) return RES_NO_MEMORY;
    rows->width = array->width;
    rows->height = array->height;
    FTComplex *const first = array->elements;
    // Rows lie end to end without padding: with a width of 4, row 2 starts at element 8. The table
    // only points into the array, so the array must outlive it.
    for (size_t y = 0; y < array->height; ++y) rows->table.get()[y] = first + y * size_t{array->width};
    return RES_SUCCESS;
}

int32_t BindBitmapFTArray(BitmapDescriptor *bitmap, FTArray *array, FTRows *rows) {
    int32_t result = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED);
    if (result != RES_SUCCESS) return result;
    if ((result = CheckFTArray(array)) != RES_SUCCESS) return result;
    // Missing pixels are reported only after the array has passed its own checks, so a bad array
    // takes precedence over RES_FAILURE.
    if (!(bitmap->flags & BITMAP_FLAG_ALLOCATED)) return RES_FAILURE;
    if ((result = CheckFTArraySides(array, bitmap)) != RES_SUCCESS) return result;
    return BuildFTRows(array, rows);
}

}  // namespace pxfreq

using namespace pxfreq;

// On every failure the caller's outArray is left unwritten.
PX_EXPORT int32_t PXAPI PX_AllocFTArray(BitmapDescriptor *bitmap, FTArray **outArray, uint32_t structSize) {
    const int32_t check = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED);
    if (check != RES_SUCCESS) return check;
    if (!outArray) return RES_INVALID_PARAMETER;
    if (!(bitmap->flags & BITMAP_FLAG_ALLOCATED)) return RES_FAILURE;

    // The header, the elements and one unused element, in 64 bits.
    const uint64_t width = static_cast<uint32_t>(bitmap->width);
    const uint64_t height = static_cast<uint32_t>(bitmap->height);
    const uint64_t elements = width * height;
    // The limit is divided instead of the count multiplied, so the test itself cannot overflow; it
    // keeps the byte count below within size_t.
    if (elements > (SIZE_MAX - sizeof(FTArray)) / sizeof(FTComplex)) return RES_NO_MEMORY;
    const size_t bytes = sizeof(FTArray) + static_cast<size_t>(elements) * sizeof(FTComplex);

    // Zeroed memory makes every coefficient start at 0. A moveable block has a handle apart from
    // its address, so it must be locked to get a pointer.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    if (!block) return RES_NO_MEMORY;
    auto *array = static_cast<FTArray *>(GlobalLock(block));
    if (!array) {
        GlobalFree(block);
        return RES_NO_MEMORY;
    }
    array->structSize = structSize;
    array->width = static_cast<uint32_t>(width);
    array->height = static_cast<uint32_t>(height);
    *outArray = array;
    // The block stays locked on return, which keeps the caller's pointer valid until
    // PX_FreeFTArray unlocks it.
    return RES_SUCCESS;
}

PX_EXPORT int32_t PXAPI PX_FreeFTArray(FTArray *array) {
    const int32_t check = CheckFTArray(array);
    if (check != RES_SUCCESS) return check;
    // The caller holds only the pointer, so the handle is recovered from it; the unlock then
    // undoes the lock taken at allocation before the block is freed.
    HGLOBAL block = GlobalHandle(array);
    if (!block) return RES_INVALID_PARAMETER;
    GlobalUnlock(block);
    GlobalFree(block);
    return RES_SUCCESS;
}
