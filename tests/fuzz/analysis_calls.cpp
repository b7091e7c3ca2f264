// Fuzz entries of the analysis family (include/pxproc/analysis.h).
#include "fuzz/fuzz.h"

namespace {

using namespace pxfuzz;

// Only the region changes.
PXF_CALL(PX_HolesRemovalBitmapRgn, WRITES_INSIDE_REGION, Any());


// Measures only: no pixel changes.
PXF_CALL(PX_GetObjectInfo, WRITES_INSIDE_REGION, Any(), Any(), Any(), Any(), Any(), R(0, 1));

// The grey work bitmap, when asked for, is a result of the call: freed here.
int32_t PXAPI KaufmannWithWork(BitmapDescriptor *bitmap, uint32_t withWork, int32_t radius, int32_t low, int32_t high,
                               int32_t tolerance, int32_t x, int32_t y, int32_t fillHoles, uint32_t *pixelCount,
                               int32_t mode) {
    BitmapDescriptor work{};
    work.size = withWork == 2 ? 0 : PX_DESCRIPTOR_SIZE;
    const int32_t answer = PX_SetKaufmannRgnBitmap(bitmap, withWork ? &work : nullptr, radius, low, high, tolerance,
                                                   x, y, fillHoles, pixelCount, mode);
    if (work.flags & BITMAP_FLAG_ALLOCATED) FreeBitmap(&work);
    return answer;
}
const int kaufmannRegistered = Register(
    {"PX_SetKaufmannRgnBitmap",
     Adapter<decltype(&KaufmannWithWork)>::Make(&KaufmannWithWork, {Any(), R(0, 2), B(-1, 4), R(-1, 300),
                                                                    R(0, 65536), R(-1, 300), R(-1, 12), R(-1, 12),
                                                                    R(0, 1), N(1), R(0, 7)}),
     WRITES_INSIDE_REGION});


// Thresholds around the a* range, lightness percentages either side of 0..100.
PXF_CALL(PX_RemoveRedeyeBitmap, WRITES_INSIDE_REGION, Any(), Any(), R(0, 256), R(-20, 200));


// Palette bitmaps have their palette changed: their stored indices stay.
PXF_CALL(PX_SampleTargetBitmap, WRITES_INSIDE_REGION, Any(), Any(), Any(), R(0x10, 0x34));

PXF_CALL(PX_SkeletonBitmap, WRITES_INSIDE_REGION, Any(), R(0, 65535));

}  // namespace
