// Fuzz entries of the analysis family (include/pxproc/analysis.h).
#include "fuzz/fuzz.h"

namespace {

using namespace pxfuzz;

// Only the region changes.
PXF_CALL(PX_HolesRemovalBitmapRgn, WRITES_INSIDE_REGION, Any());


// Measures only: no pixel changes.
PXF_CALL(PX_GetObjectInfo, WRITES_INSIDE_REGION, Any(), Any(), Any(), Any(), Any(), R(0, 1));

}  // namespace
