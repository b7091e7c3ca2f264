// Fuzz entries of the light family (include/pxproc/light.h).
#include "fuzz/fuzz.h"

#include <cstdlib>

namespace {

using namespace pxfuzz;

PXF_CALL(PX_FunctionalLightBitmap, WRITES_INSIDE_REGION, Any(), Any());

// Any brightness: far above 100 percent the glows cover the whole rectangle.
PXF_CALL(PX_LensFlareBitmap, WRITES_INSIDE_REGION, Any(), R(-2, 40), R(-2, 40), Any(), R(0, 3), Any());

PXF_CALL(PX_LightBitmap, WRITES_INSIDE_REGION, Any(), CountOf(2), B(0, 4), R(0, 200), R(0, 200), Any());

PXF_CALL(PX_VignetteBitmap, WRITES_INSIDE_REGION, Any(), Any());

PXF_CALL(PX_GlowFilterBitmap, WRITES_INSIDE_REGION, Any(), B(0, 12), R(0, 50), R(0, 65535));

// The grain draws from the runtime generator: seeded before each call, so that repeated
// calls on one picture (the allocation sweep) compare.
int32_t PXAPI SeededDiffuseGlow(BitmapDescriptor *bitmap, int32_t threshold, uint32_t clearAmount, uint32_t spread,
                                uint32_t grain, ColorValue color) {
    RuntimeSrand(1);
    return PX_DiffuseGlowBitmap(bitmap, threshold, clearAmount, spread, grain, color);
}
const int diffuseGlowRegistered = Register(
    {"PX_DiffuseGlowBitmap",
     Adapter<decltype(&SeededDiffuseGlow)>::Make(
         &SeededDiffuseGlow, {Any(), R(-1000, 1000), R(0, 1000), B(0, 1000), R(0, 1000), Any()}),
     WRITES_INSIDE_REGION});

// The star record from its fields, so that most calls place the centre inside the bitmap;
// now and then no record at all.
int32_t PXAPI DrawStarFromFields(BitmapDescriptor *bitmap, uint32_t record, int32_t x, int32_t y, uint32_t points,
                                 uint32_t width, uint32_t height, uint32_t inner, int32_t rotation, int32_t tilt,
                                 int32_t lengthShading, int32_t ridge, int32_t crossShading, int32_t outline,
                                 ColorValue color1, ColorValue color2, uint32_t opacity, uint32_t flags) {
    const StarOptions o{0, x, y, points, width, height, inner, rotation, tilt, lengthShading, ridge, crossShading,
                        outline, color1, color2, opacity, flags};
    return PX_DrawStarBitmap(bitmap, record == 0 ? nullptr : &o);
}
const int drawStarRegistered = Register(
    {"PX_DrawStarBitmap",
     Adapter<decltype(&DrawStarFromFields)>::Make(
         &DrawStarFromFields, {Any(), R(0, 30), R(-2, 40), R(-2, 40), B(0, 40), B(0, 90), B(0, 90), R(0, 101),
                               R(-36001, 36001), R(-36001, 36001), R(-101, 101), R(-101, 101), R(-101, 101),
                               R(-101, 101), Any(), Any(), R(0, 101), R(0, 17)}),
     WRITES_INSIDE_REGION});

}  // namespace

namespace {

using namespace pxfuzz;

// Three entries per level array (mode 1 reads three, the others one).
PXF_CALL(PX_LightControlBitmap, WRITES_INSIDE_REGION, Any(), N(3), N(3), N(3), R(0, 5));

}  // namespace
