// Fuzz entries of the combine family (include/pxproc/combine.h).
#include "fuzz/fuzz.h"

namespace {

using namespace pxfuzz;

PXF_CALL(PX_CombineBitmapExt, WRITES_INSIDE_REGION, Any(), R(-3, 20), R(-3, 20), R(0, 25), R(0, 25), Any(),
         R(-3, 20), R(-3, 20), R(0, 0x3FFFFFF));

}  // namespace
