// Fuzz entries of the distortion family (include/pxproc/distort.h).
#include "fuzz/fuzz.h"

namespace {

using namespace pxfuzz;
// Each entry in the file carries this flag, so every distortion is held to changing pixels inside
// the bitmap's region; a call that may write elsewhere needs other flags.
constexpr uint32_t inside = WRITES_INSIDE_REGION;

PXF_CALL(PX_BendingBitmap, inside, Any(), R(-500, 500), R(-2, 20), R(-2, 20), Any(), R(0, 0x3FF));
// The 2 in CountOf(2) matches the position, counted from zero, of the B(0, 64) after it. The other
// entries with CountOf(2) follow the same pattern, so moving an argument means changing the index
// with it.
PXF_CALL(PX_FreeRadBendBitmap, inside, Any(), CountOf(2), B(0, 64), R(0, 5000), R(-2, 20), R(-2, 20), Any(),
         R(0, 0x3FF));

PXF_CALL(PX_PunchBitmap, inside, Any(), R(-500, 500), R(0, 1000), R(-2, 20), R(-2, 20), Any(), R(0, 0x3FF));
PXF_CALL(PX_SpherizeBitmap, inside, Any(), R(-500, 500), R(-2, 20), R(-2, 20), Any(), R(0, 0x3FF));
PXF_CALL(PX_SwirlBitmap, inside, Any(), R(-36000, 36000), R(-2, 20), R(-2, 20));
PXF_CALL(PX_RippleBitmap, inside, Any(), B(0, 20), B(1, 20), R(-36000, 36000), R(0, 1000), R(-2, 20), R(-2, 20),
         Any(), R(0, 0xF));
PXF_CALL(PX_PolarBitmap, inside, Any(), Any(), R(0, 0x3FF));
PXF_CALL(PX_CylindricalBitmap, inside, Any(), R(-100, 100), R(0, 1));

PXF_CALL(PX_DisplaceMapBitmap, inside, Any(), Any(), R(0, 200), R(0, 200), Any(), R(0, 0x3FF));
PXF_CALL(PX_FreeHandWaveBitmap, inside, Any(), CountOf(2), B(0, 64), R(0, 100000), B(0, 40), R(-36000, 36000), Any(),
         R(0, 0x3FF));
PXF_CALL(PX_RadWaveBitmap, inside, Any(), R(0, 100), B(0, 40), R(-36000, 36000), R(-2, 20), R(-2, 20), Any(),
         R(0, 0x3FF));
// The flag word goes up to 0xFFF, twelve bits, where PX_RadWaveBitmap above stops at ten with
// 0x3FF.
PXF_CALL(PX_WaveBitmap, inside, Any(), B(0, 40), B(0, 40), R(-36000, 36000), R(0, 100), R(0, 100), Any(),
         R(0, 0xFFF));
PXF_CALL(PX_ZigZagBitmap, inside, Any(), R(0, 100), R(0, 1000), B(0, 40), R(-36000, 36000), R(-2, 20), R(-2, 20),
         Any(), R(0, 0x3FF));
PXF_CALL(PX_ZoomWaveBitmap, inside, Any(), B(0, 40), R(-20, 20), R(-36000, 36000), R(0, 1000), R(-2, 20),
         R(-2, 20), Any(), R(0, 0xF));

PXF_CALL(PX_OffsetBitmap, inside, Any(), R(-40, 40), R(-40, 40), Any(), R(0, 4));
PXF_CALL(PX_FreeHandShearBitmap, inside, Any(), CountOf(2), B(0, 64), R(0, 100), Any(), R(0, 0xFF));
PXF_CALL(PX_FreePlaneBendBitmap, inside, Any(), CountOf(2), B(0, 64), R(0, 5000), Any(), R(0, 0x3F));
PXF_CALL(PX_PerspectiveBitmap, inside, Any(), N(1), Any(), R(0, 3));

PXF_CALL(PX_PlaneBitmap, inside, Any(), R(-20, 40), R(-20, 40), R(-100, 100), R(-200, 200), R(0, 200), R(-1, 5),
         R(-36000, 36000), R(0, 400), R(0, 100), R(0, 100), R(-10, 10), Any(), Any(), R(0, 0xFFFF));
// The argument list is that of PX_PlaneBitmap with one more, R(100, 1000), after R(0, 400). Its
// lower bound is 100, not 0, unlike the neighbouring sizes.
PXF_CALL(PX_PlaneBendBitmap, inside, Any(), R(-20, 40), R(-20, 40), R(-100, 100), R(-200, 200), R(0, 200),
         R(-1, 5), R(-36000, 36000), R(0, 400), R(100, 1000), R(0, 100), R(0, 100), R(-10, 10), Any(), Any(),
         R(0, 0xFFFF));
// This list differs from PX_PlaneBitmap only in the eighth argument: R(0, 1000) stands where the
// plane has R(-36000, 36000).
PXF_CALL(PX_TunnelBitmap, inside, Any(), R(-20, 40), R(-20, 40), R(-100, 100), R(-200, 200), R(0, 200), R(-1, 5),
         R(0, 1000), R(0, 400), R(0, 100), R(0, 100), R(-10, 10), Any(), Any(), R(0, 0xFFFF));

}  // namespace
