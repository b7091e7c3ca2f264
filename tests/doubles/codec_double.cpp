// A file companion for tests: names containing "stop" answer -100 (the caller ends its
// work), names containing "fail" answer RES_FAILURE, every other file loads for real.
#include "platform/codec/image_loader.h"
#include "platform/win/wide_text.h"
#include "pxproc/windows.h"

#include <string>

extern "C" __attribute__((visibility("default"))) int32_t PXAPI PX_LoadBitmap(const char16_t *path, BitmapDescriptor *bitmap,
                                                                          uint32_t size, int32_t bitsPerPixel, int32_t,
                                                                          void *, void *) {
    if (!path || !bitmap) return RES_NULL_POINTER;
    if (size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    if (bitsPerPixel != 24) return RES_INVALID_PARAMETER;
    std::string name = WideToUtf8(path, true);
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    if (name.find("stop") != std::string::npos) return RES_LOADER_STOP;
    if (name.find("fail") != std::string::npos) return RES_FAILURE;
    return pxcodec::LoadImageFile(path, bitmap);
}
