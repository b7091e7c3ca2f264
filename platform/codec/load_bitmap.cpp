// The file companion's export: a picture file into a 24-bit bitmap.
#include "platform/codec/image_loader.h"

#include "pxproc/windows.h"

extern "C" __attribute__((visibility("default"))) int32_t PXAPI PX_LoadBitmap(const char16_t *path, BitmapDescriptor *bitmap,
                                                                          uint32_t size, int32_t bitsPerPixel,
                                                                          int32_t /*options*/, void * /*reserved1*/,
                                                                          void * /*reserved2*/) {
    if (!path || !bitmap) return RES_NULL_POINTER;
    if (size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    if (bitsPerPixel != 24) return RES_INVALID_PARAMETER; // the one depth the library asks for
    return pxcodec::LoadImageFile(path, bitmap);
}

// The signature callers cast to.
[[maybe_unused]] static constexpr LoadBitmapProc kLoaderSignature = &PX_LoadBitmap;
