// Kaufmann region: a region grown from a start pixel on a prepared grey copy of the
// bitmap (smoothed, contrast-stretched), its holes optionally filled, combined into the
// bitmap's region. The copy can be handed to the caller with the region on it.
#include "analysis/analysis.h"
#include "frame/scoped.h"

#include <type_traits>

namespace {

// Deletes a GDI region handle on every path.
struct RegionHandleDelete {
    void operator()(std::remove_pointer_t<HRGN> *region) const { DeleteObject(region); }
};

int32_t SetKaufmannRgnImpl(BitmapDescriptor *bitmap, BitmapDescriptor *workOut, int32_t radius, int32_t low,
                           int32_t high, int32_t tolerance, int32_t x, int32_t y, int32_t fillHoles,
                           uint32_t *pixelCount, int32_t mode) {
    const bool grey = IsGrayScaleBitmap(bitmap) != 0;
    const int32_t depth = grey && bitmap->bitsPerPixel == 16 ? 16 : grey && bitmap->bitsPerPixel == 12 ? 12 : 8;
    const int32_t largest = depth == 16 ? 65535 : depth == 12 ? 4095 : 255;
    if (tolerance < 0 || tolerance > largest || low > largest || high > largest || int64_t{high} - low < 2)
        return RES_INVALID_PARAMETER;

    BitmapCopy copy(static_cast<BitmapDescriptor *>(AllocMemory(sizeof(BitmapDescriptor))));
    if (!copy) return RES_NO_MEMORY;
    *copy = BitmapDescriptor{};
    int32_t result;
    {
        SilentStatusCallback silent;
        // A copy that could not be made or turned grey would grow the region on nothing.
        result = CopyBitmap(copy.get(), bitmap, PX_DESCRIPTOR_SIZE);
        if (result != RES_SUCCESS) return result;
        result = ConvertToGrayBitmap(copy.get(), depth);
        if (result != RES_SUCCESS) return result;
    }
    // The caller's region does not limit the work.
    result = FreeBitmapRegion(copy.get());
    if (result != RES_SUCCESS) return result;
    if (radius > 1) {
        result = PX_GaussianFilterBitmap(copy.get(), radius);
        if (result != RES_SUCCESS) return result;
    }
    HRGN handle = nullptr;
    {
        SilentStatusCallback silent;
        if (low > 0 || high < largest) {
            ColorLevelOptions levels{};
            levels.size = sizeof(ColorLevelOptions);
            levels.master = ColorLevelChannel{low, high, 0, largest, 100};
            result = PX_ColorLevelBitmap(copy.get(), &levels, CHANNEL_MASK_MASTER);
            if (result != RES_SUCCESS) return result;
        }
        const uint32_t t = static_cast<uint32_t>(tolerance);
        const ColorValue range = depth == 16 ? (t | COLOR_VALUE_GRAY16)
                                 : depth == 12 ? ((t * 16) | COLOR_VALUE_GRAY16)
                                               : t * 0x010101u;
        result = SetBitmapRegionPointColor(copy.get(), x, y, range, range, REGION_MODE_SET);
        if (result != RES_SUCCESS) return result;
        if (fillHoles != 0) {
            result = PX_HolesRemovalBitmapRgn(copy.get());
            if (result != RES_SUCCESS) return result;
        }
        result = GetBitmapRegionHandle(copy.get(), nullptr, &handle);
        if (result != RES_SUCCESS) return result;
    }
    std::unique_ptr<std::remove_pointer_t<HRGN>, RegionHandleDelete> owned(handle);
    result = SetBitmapRegionHandle(bitmap, nullptr, handle, mode);
    if (result != RES_SUCCESS) return result;
    owned.reset();
    if (pixelCount) {
        result = GetBitmapRegionArea(bitmap, pixelCount);
        if (result != RES_SUCCESS) return result;
    }
    if (workOut == nullptr) return RES_SUCCESS;
    // The caller takes the grey copy, pixels and region; only our descriptor block goes.
    result = CopyBitmapDescriptor(workOut, copy.get(), PX_DESCRIPTOR_SIZE);
    if (result == RES_SUCCESS) FreeMemory(copy.release());
    return result;
}

}  // namespace

PX_EXPORT int32_t PXAPI PX_SetKaufmannRgnBitmap(BitmapDescriptor *bitmap, BitmapDescriptor *workOut, int32_t radius,
                                                int32_t low, int32_t high, int32_t tolerance, int32_t x, int32_t y,
                                                int32_t fillHoles, uint32_t *pixelCount, int32_t mode) {
    if (bitmap == nullptr) return RES_NULL_POINTER;
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    if (workOut != nullptr && workOut->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    if (bitmap->flags & BITMAP_FLAG_SIGNED) return RES_SIGNED_DATA_NOT_SUPPORTED;
    return SetKaufmannRgnImpl(bitmap, workOut, radius, low, high, tolerance, x, y, fillHoles, pixelCount, mode);
}
