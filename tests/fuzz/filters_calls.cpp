// Fuzz entries of the spatial filters (include/pxproc/filters.h).
#include "fuzz/fuzz.h"
#include "support/filter_reference.h"
#include "support/fixtures.h"

namespace {

using namespace pxfuzz;
constexpr uint32_t inside = WRITES_INSIDE_REGION;

PXF_CALL(PX_SpatialFilterBitmap, inside, Any(), Sel(0, SPATIAL_FILTER_COUNT));
PXF_CALL(PX_EmbossBitmap, inside, Any(), R(0, 8), R(0, 1000));
PXF_CALL(PX_SharpenBitmap, inside, Any(), R(-1000, 1000));
PXF_CALL(PX_UserFilterBitmap, inside, Any(), Any());
// A constant 1-bit result fills the whole bitmap, outside the region too, as specified.
PXF_CALL(PX_BinaryFilterBitmap, 0, Any(), Any());
PXF_CALL(PX_EdgeDetectorBitmap, inside, Any(), R(0, 255), Sel(0x101, 0x408));
PXF_CALL(PX_AntiAliasBitmap, inside, Any(), R(0, 255), B(0, 9), R(0, 14));
PXF_CALL(PX_MaxFilterBitmap, inside, Any(), B(0, 9));
PXF_CALL(PX_MinFilterBitmap, inside, Any(), B(0, 9));
PXF_CALL(PX_MedianFilterBitmap, inside, Any(), B(0, 9));
PXF_CALL(PX_AverageFilterBitmap, inside, Any(), B(0, 9));
PXF_CALL(PX_GaussianFilterBitmap, inside, Any(), B(0, 9));
PXF_CALL(PX_UnsharpMaskBitmap, inside, Any(), R(0, 1000), B(0, 9), R(0, 255), R(0, 2));
// 0 is the specified answer when a row-access context cannot be opened, so a refused
// allocation changes the answer: out of the allocation sweep.
PXF_CALL(PX_SmoothEdgesBitmap, inside | MAY_ANSWER_ZERO | TURNS_IN_PLACE, Any(), R(0, 100), R(0, 255));
PXF_CALL(PX_HighPassFilterBitmap, inside, Any(), B(0, 9), R(0, 100));
PXF_CALL(PX_MotionBlurBitmap, inside, Any(), B(0, 9), R(-36000, 36000), R(0, 1));
PXF_CALL(PX_RadialBlurBitmap, inside, Any(), B(0, 9), R(0, 100), R(-2, 20), R(-2, 20));
PXF_CALL(PX_ZoomBlurBitmap, inside, Any(), B(0, 9), R(0, 100), R(-2, 20), R(-2, 20));
PXF_CALL(PX_AddBitmapNoise, inside, Any(), R(0, 1000), R(0, 3));
PXF_CALL(PX_DeinterlaceBitmap, 0, Any(), R(0x10, 0x22));
// 0 is the specified answer when no device context can be had on the drawing surface.
PXF_CALL(PX_ContourFilterBitmap, MAY_ANSWER_ZERO, Any(), R(0, 255), R(0, 255), R(0, 255), R(0, 4));
PXF_CALL(PX_CorrelationBitmap, 0, Any(), Any(), CountOf(3), R(0, 20), N(1), R(1, 4), R(1, 4), R(0, 100));
PXF_CALL(PX_CorrelationListBitmap, 0, Any(), Any(), CountOf(4), CountOf(4), R(0, 20), N(1), R(1, 4), R(1, 4),
         R(0, 100));
PXF_CALL(PX_EdgeDetectStatisticalBitmap, inside, Any(), B(0, 9), R(0, 255), Any(), Any());
PXF_CALL(PX_DirectionEdgeStatisticalBitmap, inside, Any(), B(0, 9), R(0, 255), R(-36000, 36000), Any(), Any());
PXF_CALL(PX_SubtractBackgroundBitmap, inside, Any(), B(0, 20), B(0, 8), R(0, 100), R(0, 7));
PXF_CALL(PX_MaskConvolutionBitmap, inside, Any(), R(0, 36000), R(0, 100), B(0, 9), R(0, 3));
PXF_CALL(PX_DigitalSubtractBitmap, 0, Any(), Any(), R(0, 3));
}  // namespace

namespace {

// Calls with a size-like argument at the far end of its range on a tiny bitmap: each must
// finish in time bounded by the bitmap.
int32_t OnTinyBitmap(int bitsPerPixel, int32_t (*call)(BitmapDescriptor *)) {
    pxtest::Bitmap bitmap = pxtest::MakeBitmap(8, 26, bitsPerPixel, {});
    return call(bitmap.get());
}

PXF_LIMIT_CASE("Gaussian radius INT32_MAX on 8 x 26") {
    return OnTinyBitmap(24, [](BitmapDescriptor *b) { return PX_GaussianFilterBitmap(b, INT32_MAX); });
}
PXF_LIMIT_CASE("unsharp mask radius INT32_MAX on 8 x 26") {
    return OnTinyBitmap(48, [](BitmapDescriptor *b) { return PX_UnsharpMaskBitmap(b, 1000, INT32_MAX, 0, 1); });
}
PXF_LIMIT_CASE("statistical edges dim UINT32_MAX on 8 x 26") {
    return OnTinyBitmap(24, [](BitmapDescriptor *b) { return PX_EdgeDetectStatisticalBitmap(b, UINT32_MAX, 0, 0, 0); });
}
PXF_LIMIT_CASE("directional statistical edges dim UINT32_MAX on 8 x 26") {
    return OnTinyBitmap(48, [](BitmapDescriptor *b) {
        return PX_DirectionEdgeStatisticalBitmap(b, UINT32_MAX, 0, 3000, 0, 0);
    });
}

PXF_LIMIT_CASE("box mean dim 65535 on 8 x 26") {
    return OnTinyBitmap(48, [](BitmapDescriptor *b) { return PX_AverageFilterBitmap(b, 65535); });
}
PXF_LIMIT_CASE("high-pass radius 32767 on 8 x 26") {
    return OnTinyBitmap(24, [](BitmapDescriptor *b) { return PX_HighPassFilterBitmap(b, 32767, 50); });
}
PXF_LIMIT_CASE("angled motion blur dim UINT32_MAX at 0.01 degrees on 8 x 26") {
    return OnTinyBitmap(48, [](BitmapDescriptor *b) {
        const int32_t centred = PX_MotionBlurBitmap(b, UINT32_MAX, 1, 0);
        return centred != RES_SUCCESS ? centred : PX_MotionBlurBitmap(b, UINT32_MAX, 1, 1);
    });
}
PXF_LIMIT_CASE("angled motion blur dim UINT32_MAX at 45 degrees on 8 x 26") {
    return OnTinyBitmap(24, [](BitmapDescriptor *b) {
        const int32_t centred = PX_MotionBlurBitmap(b, UINT32_MAX, 4500, 0);
        return centred != RES_SUCCESS ? centred : PX_MotionBlurBitmap(b, UINT32_MAX, 4500, 1);
    });
}
PXF_LIMIT_CASE("mask convolution n 10^6, each type, on 8 x 26") {
    // The mask is built point by point; its taps past the bitmap's reach fold together.
    int32_t result = RES_SUCCESS;
    for (int32_t type = 0; type < 4 && result == RES_SUCCESS; ++type) {
        pxtest::Bitmap bitmap = pxtest::MakeBitmap(8, 26, 24, {});
        result = PX_MaskConvolutionBitmap(bitmap.get(), 3000, 100, 1000000, type);
    }
    return result;
}
PXF_LIMIT_CASE("unturned mask convolution n 10^7, each type, on 8 x 26") {
    // At angle 0 the points past the bitmap's reach go in as runs.
    int32_t result = RES_SUCCESS;
    for (int32_t type = 0; type < 4 && result == RES_SUCCESS; ++type) {
        pxtest::Bitmap bitmap = pxtest::MakeBitmap(8, 26, 24, {});
        result = PX_MaskConvolutionBitmap(bitmap.get(), type == 1 ? -9000 : 0, 100, 10000000, type);
    }
    return result;
}
PXF_LIMIT_CASE("mask convolution n UINT32_MAX on 8 x 26") {
    return OnTinyBitmap(8, [](BitmapDescriptor *b) { return PX_MaskConvolutionBitmap(b, 3000, 100, UINT32_MAX, 0); });
}
PXF_LIMIT_CASE("anti-alias dimension 65535 on 8 x 26") {
    // Noise has edges, so the wide windows are pasted.
    pxtest::Bitmap bitmap = pxtest::MakeBitmap(8, 26, 8, pxtest::NoiseSamples(8 * 26, 256, 3));
    return PX_AntiAliasBitmap(bitmap.get(), 0, 65535, 0);
}

}  // namespace
