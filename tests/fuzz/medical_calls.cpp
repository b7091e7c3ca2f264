// Fuzz entries of the medical family (include/pxproc/medical.h).
#include "fuzz/fuzz.h"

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

const int modality = Register({"PX_ApplyModalityLUT", TableCall<PX_ApplyModalityLUT>, inside});
const int voi = Register({"PX_ApplyVOILUT", TableCall<PX_ApplyVOILUT>, 0});

}  // namespace
