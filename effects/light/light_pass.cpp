// The row pass the light effects share: a whole-row context over the bitmap, one row
// buffer, and progress over the region's bounds.
#include "effects/light/light.h"

void FreeLightBuffers(RowAccessContext *context, void *buffer1, void *buffer2) {
    if (context) CloseRowAccess(context);
    if (buffer1) FreeMemory(buffer1);
    if (buffer2) FreeMemory(buffer2);
}

int32_t LightRowPass::Open(BitmapDescriptor *bitmap) {
    RowAccessContext *opened = nullptr;
    const int32_t result = OpenRowAccess(bitmap, &opened, ROW_ACCESS_WHOLE);
    if (result != RES_SUCCESS) {
        if (opened) CloseRowAccess(opened);
        return result;
    }
    context = opened;
    channels = GetRowWorkChannels(context);
    bits = GetRowWorkBitsPerChannel(context);
    GetBitmapRegionBounds(bitmap, nullptr, &rect);
    return RES_SUCCESS;
}

int32_t LightRowPass::AllocRow() {
    row = AllocRowBuffer(context);
    return row ? RES_SUCCESS : RES_NO_MEMORY;
}

int32_t LightRowPass::StartProgress(BitmapDescriptor *bitmap, int32_t start, int32_t end) {
    return BitmapHasRegion(bitmap) ? InitRegionRowProgress(context, start, end, bitmap)
                                   : InitRowProgress(context, start, end, bitmap);
}
