/*
 * Creates a 640 x 480 bitmap at 24 bits per pixel, sets a rectangular region from (100, 100) to
 * (300, 200), and desaturates it with a percentage printer installed for that one call and removed
 * before the bitmap is freed.
 */
#include <pxproc.h>
#include <cstdio>

static int32_t PXAPI progress(int32_t percent, void *) {
    std::printf("%d%%\n", percent);
    return 1; // go on
}

int main() {
    BitmapDescriptor bitmap{};
    if (CreateBitmap(&bitmap, PX_DESCRIPTOR_SIZE, 1, 640, 480, 24, BITMAP_ORDER_BGR,
                     nullptr, 1, nullptr, 0) != RES_SUCCESS)
        return 1;
    RECT area{100, 100, 300, 200};
    SetBitmapRegionRect(&bitmap, nullptr, &area, REGION_MODE_SET);
    SetStatusCallback(progress, nullptr, nullptr, nullptr);

    int32_t result = PX_DesaturateBitmap(&bitmap);
    if (result != RES_SUCCESS)
        std::printf("failed: %d\n", result);

    SetStatusCallback(nullptr, nullptr, nullptr, nullptr);
    FreeBitmap(&bitmap);
    return result == RES_SUCCESS ? 0 : 1;
}
