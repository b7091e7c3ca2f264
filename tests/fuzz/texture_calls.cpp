// Fuzz entries of the texture family (include/pxproc/texture.h).
#include "fuzz/fuzz.h"
#include "support/filter_reference.h"
#include "support/fixtures.h"

namespace {

using namespace pxfuzz;
// An area without rows changes nothing and answers 0.
constexpr uint32_t render = WRITES_INSIDE_REGION | MAY_ANSWER_ZERO;

PXF_CALL(PX_CloudsBitmap, render, Any(), Any(), R(0, 16), B(0, 16), R(0, 100), Any(), Any(), R(0, 3));
PXF_CALL(PX_PerlinBitmap, render, Any(), Any(), R(0, 16), B(0, 16), R(0, 100), Any(), Any(), R(-2, 20), R(-2, 20),
         R(0, 64), R(0, 100), R(0, 3));
// A percent above 100 answers 0 without touching the bitmap.
PXF_CALL(PX_PlasmaFilterBitmap, render, Any(), N(1));
PXF_CALL(PX_EdgeDetectEffectBitmap, WRITES_INSIDE_REGION, Any(), R(0, 101), R(0, 65535), R(0, 2));

PXF_CALL(PX_BricksTextureBitmap, WRITES_INSIDE_REGION, Any(), B(0, 20), B(0, 20), R(0, 20), R(0, 20), B(0, 4),
         B(0, 4), R(0, 361), R(0, 20), R(0, 100), B(0, 4), R(0, 100), B(0, 4), Any(), R(0, 0x1F));

PXF_CALL(PX_BumpMapBitmap, WRITES_INSIDE_REGION, Any(), Any(), Any());

PXF_CALL(PX_CanvasBitmap, WRITES_INSIDE_REGION, Any(), Any(), R(0, 100), R(0, 200), R(-20, 20), R(-20, 20),
         R(-20, 20), R(0, 0x1F));

PXF_CALL(PX_AgingBitmap, WRITES_INSIDE_REGION, Any(), B(0, 20), B(0, 20), B(0, 40), R(0, 1000), R(0, 1000), B(0, 20),
         Any(), Any(), Any(), R(0, 0x7F));

PXF_CALL(PX_ColoredPencilBitmap, WRITES_INSIDE_REGION, Any(), R(0, 99), B(0, 100));

PXF_CALL(PX_GlassEffectBitmap, WRITES_INSIDE_REGION, Any(), B(0, 20), B(0, 20), R(0, 0x33));

PXF_CALL(PX_DryBitmap, WRITES_INSIDE_REGION, Any(), B(1, 20));
PXF_CALL(PX_OilifyBitmap, WRITES_INSIDE_REGION, Any(), B(1, 20));
PXF_CALL(PX_RevEffectBitmap, WRITES_INSIDE_REGION, Any(), B(0, 64), B(0, 64));

// Painterly: fragment, ring, impressionist, wind, ocean. Streak lengths and vertical sizes
// grow the work, so they stay near their limits.
PXF_CALL(PX_FragmentBitmap, WRITES_INSIDE_REGION, Any(), Any(), R(0, 100));
PXF_CALL(PX_RingEffectBitmap, WRITES_INSIDE_REGION, Any(), R(0, 40), R(0, 40), R(2, 60), R(1, 30), R(0, 500), Any(),
         R(-18000, 18000), R(0, 530));
PXF_CALL(PX_ImpressionistBitmap, WRITES_INSIDE_REGION, Any(), B(0, 12), B(0, 12));
PXF_CALL(PX_WindBitmap, WRITES_INSIDE_REGION, Any(), B(0, 40), R(-36000, 36000), R(0, 100));
PXF_CALL(PX_OceanBitmap, WRITES_INSIDE_REGION, Any(), Any(), Any(), Any());

// Flags between the first and the last valid combination of the three fields.
PXF_CALL(PX_CubismBitmap, WRITES_INSIDE_REGION, Any(), R(1, 20), R(0, 40), R(-1000, 1000), R(-36000, 36000), Any(),
         R(0x111, 0x222));

}  // namespace

// A window far larger than the bitmap costs what the bitmap holds: its repeated edge rows
// and columns are counted at once.
PXF_LIMIT_CASE("PX_OilifyBitmap dim 65535 on 54 x 50 24-bit") {
    pxtest::Bitmap b = pxtest::MakeBitmap(54, 50, 24, pxtest::NoiseSamples(54 * 50 * 3, 256, 5));
    return PX_OilifyBitmap(b.get(), 65535);
}
