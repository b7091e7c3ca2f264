// Fuzz entries of the colour family (include/pxproc/color.h).
#include "fuzz/fuzz.h"

namespace {

using namespace pxfuzz;
// Registers the colour functions with the fuzzer, each with flags for what the call may change and
// one generator for each argument. The constant below marks calls that must leave pixels outside
// the region alone; entries with 0 make no such promise, and FIRST_IS_RESULT marks a first bitmap
// that the call fills.
constexpr uint32_t inside = WRITES_INSIDE_REGION;

PXF_CALL(PX_ChangeBitmapHue, inside, Any(), R(-720, 720));
PXF_CALL(PX_ChangeBitmapSaturation, inside, Any(), R(-1000, 1000));
// CountOf names the argument holding the element count by its position from 0: the four tables
// share the count in argument 5.
PXF_CALL(PX_RemapBitmapHue, inside, Any(), CountOf(5), CountOf(5), CountOf(5), CountOf(5), R(0, 70000));
PXF_CALL(PX_AdjustBitmapTint, inside, Any(), R(-18000, 18000), R(-18000, 18000));
PXF_CALL(PX_ChangeHueSatIntBitmap, inside, Any(), R(-18000, 18000), R(-1000, 1000), R(-1000, 1000), CountOf(5),
         R(0, 4));
PXF_CALL(PX_ColorReplaceBitmap, inside, Any(), CountOf(2), R(0, 4), R(-18000, 18000), R(-1000, 1000),
         R(-1000, 1000));
PXF_CALL(PX_ColorReplaceWeightsBitmap, 0, Any(), CountOf(2), R(0, 4));
PXF_CALL(PX_ColorThresholdBitmap, inside, Any(), R(0, 12), N(3));
PXF_CALL(PX_GrayScaleToDuotone, inside, Any(), N(256 * 4), Any(), R(0, 1));
PXF_CALL(PX_GrayScaleToMultitone, inside, Any(), R(0, 3), R(0, 1), N(4), Any(), R(0, 1));
PXF_CALL(PX_ColorizeGrayBitmap, FIRST_IS_RESULT, Any(), Any(), CountOf(3), R(0, 4));
PXF_CALL(PX_SelectiveColorBitmap, inside, Any(), N(1));
// A range with equal ends pins the structure size to its one valid value.
PXF_CALL(PX_ColorSeparateBitmap, 0, Any(), N(0), R(PX_DESCRIPTOR_SIZE, PX_DESCRIPTOR_SIZE), R(0, 9));
PXF_CALL(PX_ColorMergeBitmap, FIRST_IS_RESULT, Any(), N(1), R(PX_DESCRIPTOR_SIZE, PX_DESCRIPTOR_SIZE), R(0, 9));
PXF_CALL(PX_DesaturateBitmap, inside, Any());
PXF_CALL(PX_ChannelMix, inside, Any(), N(1), N(1), N(1));
PXF_CALL(PX_GrayScaleBitmapExt, inside, Any(), R(0, 1000), R(0, 1000), R(0, 1000));
PXF_CALL(PX_ConvertToColoredGray, 0, Any(), R(0, 1000), R(0, 1000), R(0, 1000), R(-1000, 1000), R(-1000, 1000),
         R(-1000, 1000));
PXF_CALL(PX_SwapColors, inside, Any(), R(0, 64));
PXF_CALL(PX_BalanceColors, inside, Any(), N(1), N(1), N(1));

}  // namespace
