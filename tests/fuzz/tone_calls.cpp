// Fuzz entries of the tone family (include/pxproc/tone.h).
#include "fuzz/fuzz.h"

namespace {

using namespace pxfuzz;
// Passed by the entries that take a bitmap, apart from PX_LocalHistoEqualizeBitmap. That entry and
// the ones working on bare tables pass 0 in its place.
constexpr uint32_t inside = WRITES_INSIDE_REGION;

PXF_CALL(PX_RemapBitmapIntensity, inside, Any(), CountOf(2), R(0, 70000), R(0, 3));
PXF_CALL(PX_ChangeBitmapIntensity, inside, Any(), R(-1000, 1000));
PXF_CALL(PX_ChangeBitmapContrast, inside, Any(), R(-1000, 1000));
PXF_CALL(PX_PosterizeBitmap, inside, Any(), R(2, 256));
PXF_CALL(PX_SolarizeBitmap, inside, Any(), R(0, 65535));
PXF_CALL(PX_InvertBitmap, inside, Any());
PXF_CALL(PX_GammaCorrectBitmap, inside, Any(), R(1, 1000));
PXF_CALL(PX_GetBitmapHistogram, inside, Any(), CountOf(2), R(0, 70000), R(0, 0x1F));
PXF_CALL(PX_HistoEqualizeBitmap, inside, Any(), R(0, 8));
PXF_CALL(PX_StretchBitmapIntensity, inside, Any());
PXF_CALL(PX_HistoContrastBitmap, inside, Any(), R(-1000, 1000));
PXF_CALL(PX_GetBitmapColorCount, inside, Any(), N(1));
PXF_CALL(PX_CountLUTColors, 0, CountOf(1), R(0, 70000), N(1), N(1), R(0, 3));
PXF_CALL(PX_GetUserLookUpTable, 0, CountOf(1), R(0, 70000), CountOf(3), R(0, 20), N(1));
PXF_CALL(PX_GetFunctionalLookupTable, 0, CountOf(1), R(0, 70000), R(0, 70000), R(0, 70000), R(-100, 100), R(0, 4));
PXF_CALL(PX_ColorLevelBitmap, inside, Any(), N(1), R(0, 15));
PXF_CALL(PX_AutoColorLevelBitmap, inside, Any(), N(1), R(0, 10000), R(0, 10000), R(0, 7));
PXF_CALL(PX_GetBitmapStatisticsInfo, inside, Any(), N(1), R(0, 3), R(0, 65535), R(0, 65535));
PXF_CALL(PX_IntensityDetectBitmap, inside, Any(), R(0, 65535), R(0, 65535), Any(), Any(), R(0, 15));
PXF_CALL(PX_ContBrightIntBitmap, inside, Any(), R(-1000, 1000), R(-1000, 1000), R(-1000, 1000));
PXF_CALL(PX_GammaCorrectBitmapExt, inside, Any(), R(1, 1000), R(1, 2));
PXF_CALL(PX_ColorIntensityBalance, inside, Any(), N(1), N(1), N(1), R(0, 1));
// The window and step arguments come from B and not R, and the entry passes 0 where the other
// bitmap entries pass inside.
PXF_CALL(PX_LocalHistoEqualizeBitmap, 0, Any(), B(1, 20), B(1, 20), B(0, 5), B(0, 5), R(0, 4), R(0, 4));
PXF_CALL(PX_AdaptiveContrastBitmap, inside, Any(), B(1, 9), R(100, 400), R(0, 3));

// The curve array must reach the largest control x: points and array are made together.
int32_t CurvePoints(Call &c) {
    // A count of zero is a wanted case: the loop is skipped and PX_GetCurvePoints sees no points
    // at all.
    const uint32_t count = c.rng.Below(6);
    auto *points = MakeEntries<CurvePoint>(c, count);
    // Starting at 0 keeps the array size valid when there are no points or when each x is
    // negative.
    int32_t largest = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Negative x values, down to -2, are drawn only when the call is not meant to be sane.
        // They never raise largest, so they do not size the array.
        points[i].x = static_cast<int32_t>(c.rng.Between(c.sane ? 0 : -2, 300));
        points[i].y = static_cast<int32_t>(c.rng.Between(-1000, 1000));
        largest = std::max(largest, points[i].x);
    }
    // A control x is used as an index, so the array needs one entry more than the largest x: x =
    // 300 needs 301 entries, and no points at all still gives one.
    auto *curve = MakeEntries<int32_t>(c, static_cast<size_t>(largest) + 1);
    uint32_t out = 0;
    const int32_t linear = static_cast<int32_t>(c.rng.Below(2));
    c.args = {"curve of " + std::to_string(largest + 1), std::to_string(count) + " points", std::to_string(count),
              "out", std::to_string(linear)};
    // The out pointer is null in about half the calls, so both forms of the optional result are
    // run.
    return PX_GetCurvePoints(curve, points, count, c.rng.Percent(50) ? &out : nullptr, linear);
}
// Initialising a namespace-scope constant from Register makes the registration run without any
// call from elsewhere. CurvePoints is registered by hand because its two buffers depend on each
// other, which the argument list of PXF_CALL does not express.
const int curveRegistered = Register({"PX_GetCurvePoints", CurvePoints, 0});

}  // namespace
