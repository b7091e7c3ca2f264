// Fuzz entries of the combine family (include/pxproc/combine.h).
#include "fuzz/fuzz.h"
#include "support/fixtures.h"

namespace {

using namespace pxfuzz;

PXF_CALL(PX_CombineBitmapExt, WRITES_INSIDE_REGION, Any(), R(-3, 20), R(-3, 20), R(0, 25), R(0, 25), Any(),
         R(-3, 20), R(-3, 20), R(0, 0x3FFFFFF));

// Sums of list bitmaps into a destination the call fills.
PXF_CALL(PX_AddBitmaps, FIRST_IS_RESULT, Any(), R(PX_DESCRIPTOR_SIZE, PX_DESCRIPTOR_SIZE), Any(), R(0, 4));
// One weight for each list item: the driver's lists hold up to 12.
PXF_CALL(PX_AddWeightedBitmaps, FIRST_IS_RESULT, Any(), R(PX_DESCRIPTOR_SIZE, PX_DESCRIPTOR_SIZE), Any(), N(12),
         R(0, 5));
// Blends answer 0 when nothing is left to blend.
constexpr uint32_t blend = WRITES_INSIDE_REGION | MAY_ANSWER_ZERO;
PXF_CALL(PX_AlphaBlendBitmap, blend, Any(), R(-3, 20), R(-3, 20), R(0, 25), R(0, 25), Any(), R(-3, 20), R(-3, 20),
         R(0, 256));
PXF_CALL(PX_FeatherAlphaBlendBitmap, blend, Any(), R(-3, 20), R(-3, 20), R(0, 25), R(0, 25), Any(), R(-3, 20),
         R(-3, 20), Any());
PXF_CALL(PX_FeatherAlphaBlendBitmapExt, blend, Any(), R(-3, 20), R(-3, 20), R(0, 25), R(0, 25), Any(), R(-3, 20),
         R(-3, 20), Any(), R(-3, 20), R(-3, 20));
PXF_CALL(PX_TextureAlphaBlendBitmap, blend, Any(), R(-3, 20), R(-3, 20), R(0, 25), R(0, 25), Any(), R(-3, 20),
         R(-3, 20), Any(), R(0, 256), Any(), N(1));
// The mask descriptor is a result; 0 for a bitmap without a region.
PXF_CALL(PX_CreateFadedMask, MAY_ANSWER_ZERO | OUTPUT_BITMAPS, Any(), Any(), R(PX_DESCRIPTOR_SIZE, PX_DESCRIPTOR_SIZE),
         B(0, 20), B(0, 8), B(0, 8), B(-2, 8), R(0, 3), B(0, 20), Any());

// Outwards with a largest level above 255 the area never empties.
PXF_LIMIT_CASE("PX_CreateFadedMask outwards, length INT32_MAX, 67 x 67 region, margin 50") {
    pxtest::Bitmap source = pxtest::MakeBitmap(67, 67, 24, {});
    const RECT all{0, 0, 67, 67};
    SetBitmapRegionRect(source.get(), nullptr, &all, REGION_MODE_SET);
    BitmapDescriptor mask{};
    const int32_t result = PX_CreateFadedMask(source.get(), &mask, PX_DESCRIPTOR_SIZE, INT32_MAX, 1, 1, 50,
                                              FADED_MASK_OUTWARDS, 100000, 0x808080);
    if (mask.flags & BITMAP_FLAG_ALLOCATED) FreeBitmap(&mask);
    return result;
}

// Messages are text only here: no file is read or written. The record's pointers are
// made together; an extracted text block is given back as its contract says.
template <bool Extract>
int32_t MessageCall(Call &c) {
    if (c.making) c.making(true);
    BitmapDescriptor *bitmap = c.NextBitmap();
    auto *options = MakeEntries<MessageOptions>(c, 1);
    options->message = nullptr;
    options->fileName = nullptr;
    options->folder = nullptr;
    options->key = nullptr;
    options->position = nullptr;
    const uint32_t length = c.rng.Below(c.rng.Percent(90) ? 40 : 4000);
    if (!Extract) {
        auto *text = static_cast<char16_t *>(c.Block((length + 1) * sizeof(char16_t)));
        for (uint32_t i = 0; i < length; ++i) text[i] = static_cast<char16_t>('a' + c.rng.Below(26));
        text[length] = 0;
        options->message = text;
    }
    if (c.rng.Percent(40)) {
        const uint32_t keyLength = c.rng.Below(c.rng.Percent(90) ? 20 : 140);
        auto *key = static_cast<char16_t *>(c.Block((keyLength + 1) * sizeof(char16_t)));
        for (uint32_t i = 0; i < keyLength; ++i) key[i] = static_cast<char16_t>('A' + c.rng.Below(26));
        key[keyLength] = 0;
        options->key = key;
    }
    if (c.rng.Percent(30)) {
        auto *position = static_cast<int32_t *>(c.Block(2 * sizeof(int32_t)));
        position[0] = static_cast<int32_t>(c.rng.Between(-2, 80));
        position[1] = static_cast<int32_t>(c.rng.Between(-2, 50));
        options->position = position;
    }
    c.args = {"bitmap 0", std::string(Extract ? "extract" : "text of ") + std::to_string(length) +
                              (options->key ? ", a key" : "") + (options->position ? ", a position" : "")};
    if (c.making) c.making(false);
    const int32_t answer = Extract ? PX_ExtractMessageFromBitmap(bitmap, options) : PX_AddMessageToBitmap(bitmap, options);
    if (Extract && answer == RES_SUCCESS) {
        if (options->message) {
            HGLOBAL block = GlobalHandle(options->message);
            GlobalUnlock(block);
            GlobalFree(block);
        }
        if (options->fileName) FreeMemory(options->fileName);
    }
    return answer;
}

const int hide = Register({"PX_AddMessageToBitmap", MessageCall<false>, 0});
const int extract = Register({"PX_ExtractMessageFromBitmap", MessageCall<true>, 0});

}  // namespace
