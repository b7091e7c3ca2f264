// Fuzz entries of the medical family (include/pxproc/medical.h).
#include "fuzz/fuzz.h"

#include <cstdio>

namespace {

using namespace pxfuzz;
constexpr uint32_t inside = WRITES_INSIDE_REGION;

PXF_CALL(PX_GetMinMaxVal, 0, Any(), N(1), N(1));
PXF_CALL(PX_GetMinMaxBits, 0, Any(), N(1), N(1));
PXF_CALL(PX_WindowLevelBitmap, 0, Any(), R(-1, 16), R(-1, 16), CountOf(4), R(0, 70000), R(0, 1));
PXF_CALL(PX_ConvertBitmapSignedToUnsigned, 0, Any(), R(0, 3));
PXF_CALL(PX_ConvertBitmapUnsignedToSigned, 0, Any(), R(0, 3));
PXF_CALL(PX_ShiftMinimumToZero, 0, Any(), N(1));
// The signed flag is the whole bitmap's: every sample is mapped, region or not.
PXF_CALL(PX_ShiftZeroToNegative, 0, Any(), R(-70000, 70000), R(-70000, 70000), R(-70000, 70000),
         R(-70000, 70000), R(-70000, 70000));
PXF_CALL(PX_ApplyLinearModalityLUT, inside, Any(), R(-5000, 5000), R(-8, 8), R(0, 15));
PXF_CALL(PX_ApplyLinearVOILUT, 0, Any(), R(-5000, 70000), R(0, 70000), R(0, 3));
// 0 is the answer for a grey table that is not linear.
PXF_CALL(PX_GetLinearVOILUT, MAY_ANSWER_ZERO, Any(), N(1), N(1), R(0, 1));

// The table holds as many entries as its descriptor names: both are made together.
template <int32_t(PXAPI *Apply)(BitmapDescriptor *, const uint16_t *, const ModalityLUTDescriptor *, uint32_t)>
int32_t TableCall(Call &c) {
    if (c.making) c.making(true);
    BitmapDescriptor *bitmap = c.NextBitmap();
    auto *lut = MakeEntries<ModalityLUTDescriptor>(c, 1);
    lut->entries = static_cast<uint32_t>(EdgeOrRange(c.rng, R(0, 70000), 0, 70000, c.sane));
    lut->first = static_cast<int32_t>(EdgeOrRange(c.rng, R(-70000, 70000), INT32_MIN, INT32_MAX, c.sane));
    lut->bitsPerEntry = static_cast<uint32_t>(EdgeOrRange(c.rng, R(1, 16), 0, UINT32_MAX, c.sane));
    const uint16_t *table = !c.sane && c.rng.Percent(3) ? nullptr : MakeEntries<uint16_t>(c, lut->entries);
    const uint32_t flags = c.rng.Below(16);
    c.args = {"bitmap 0", table ? std::to_string(lut->entries) + " entries" : "null",
              "entries " + std::to_string(lut->entries) + ", first " + std::to_string(lut->first) + ", bits " +
                  std::to_string(lut->bitsPerEntry) + ", size " + std::to_string(lut->size),
              std::to_string(flags)};
    if (c.making) c.making(false);
    return Apply(bitmap, table, lut, flags);
}

PXF_CALL(PX_ApplyMathLogicBitmap, inside, Any(), R(-70000, 70000), R(0, 0x3FFF));
PXF_CALL(PX_MathFunctionBitmap, inside, Any(), R(0, 5), R(0, 1000));
PXF_CALL(PX_MultiplyBitmap, inside, Any(), R(0, 1000));
PXF_CALL(PX_MultiScaleEnhancementBitmap, 0, Any(), R(0, 10001), B(0, 8), R(0, 1000), B(0, 8), R(0, 1000), Any());
// Both make a new bitmap in the destination descriptor.
PXF_CALL(PX_SelectBitmapData, FIRST_IS_RESULT, Any(), Any(), Any(), R(0, 16), R(0, 16), R(0, 65535), R(0, 1));
PXF_CALL(PX_ShiftBitmapData, FIRST_IS_RESULT, Any(), Any(), R(0, 16), R(0, 16), R(0, 16), R(0, 16));

std::string PointText(POINT p) {
    char text[40];
    std::snprintf(text, sizeof text, "(%d, %d)", p.x, p.y);
    return text;
}

// The three profile blocks are the caller's to free.
int32_t ProfileCall(Call &c) {
    if (c.making) c.making(true);
    BitmapDescriptor *bitmap = c.NextBitmap();
    POINT first{static_cast<int32_t>(c.rng.Between(-3, 30)), static_cast<int32_t>(c.rng.Between(-3, 30))};
    POINT last{static_cast<int32_t>(c.rng.Between(-3, 30)), static_cast<int32_t>(c.rng.Between(-3, 30))};
    // Far beyond the bitmap, but not a line of 2^31 samples (its blocks are the caller's ask).
    if (!c.sane && c.rng.Percent(5)) last.x = c.rng.Percent(50) ? 70000 : -70000;
    uint32_t *red = nullptr, *green = nullptr, *blue = nullptr;
    const bool outs = c.sane || c.rng.Percent(95);
    c.args = {"bitmap 0", PointText(first), PointText(last), outs ? "out" : "null", "out", "out"};
    if (c.making) c.making(false);
    const int32_t answer = PX_LineProfile(bitmap, first, last, outs ? &red : nullptr, &green, &blue);
    for (uint32_t *block : {red, green, blue})
        if (block) GlobalFree(GlobalHandle(block));
    return answer;
}

const int profile = Register({"PX_LineProfile", ProfileCall, 0});
const int modality = Register({"PX_ApplyModalityLUT", TableCall<PX_ApplyModalityLUT>, inside});
const int voi = Register({"PX_ApplyVOILUT", TableCall<PX_ApplyVOILUT>, 0});

}  // namespace
