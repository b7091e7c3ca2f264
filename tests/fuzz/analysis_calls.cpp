// Fuzz entries of the analysis family (include/pxproc/analysis.h).
#include "fuzz/fuzz.h"

namespace {

using namespace pxfuzz;

// Only the region changes.
PXF_CALL(PX_HolesRemovalBitmapRgn, WRITES_INSIDE_REGION, Any());


// Measures only: no pixel changes.
PXF_CALL(PX_GetObjectInfo, WRITES_INSIDE_REGION, Any(), Any(), Any(), Any(), Any(), R(0, 1));

// Thresholds around the a* range, lightness percentages either side of 0..100.
PXF_CALL(PX_RemoveRedeyeBitmap, WRITES_INSIDE_REGION, Any(), Any(), R(0, 256), R(-20, 200));


// Palette bitmaps have their palette changed: their stored indices stay.
PXF_CALL(PX_SampleTargetBitmap, WRITES_INSIDE_REGION, Any(), Any(), Any(), R(0x10, 0x34));

}  // namespace
