// Fuzz entries of the frequency family (include/pxproc/frequency.h). Arrays come from
// PX_AllocFTArray, made together with the call and freed after it.
#include "fuzz/fuzz.h"

namespace {

using namespace pxfuzz;

// Tries the allocation alone, with a wrong size or no place for the result now and then outside
// sane runs. The local pointer starts as null, so only an array that was really handed back is
// freed.
int32_t AllocCall(Call &c) {
    if (c.making) c.making(true);
    BitmapDescriptor *bitmap = c.NextBitmap();
    const uint32_t size = c.sane || c.rng.Percent(85) ? FT_ARRAY_SIZE : c.rng.Below(64);
    FTArray *array = nullptr;
    const bool out = c.sane || c.rng.Percent(95);
    c.args = {"bitmap 0", out ? "out" : "null", std::to_string(size)};
    if (c.making) c.making(false);
    const int32_t answer = PX_AllocFTArray(bitmap, out ? &array : nullptr, size);
    if (array) {
        // The size field is set to the proper value first, since PX_FreeFTArray is expected to
        // refuse an array whose size is wrong.
        array->structSize = FT_ARRAY_SIZE;
        PX_FreeFTArray(array);
    }
    return answer;
}

// The array is the first bitmap's or another's (a size that may not match).
template <bool Direct>
int32_t TransformCall(Call &c) {
    if (c.making) c.making(true);
    BitmapDescriptor *bitmap = c.NextBitmap();
    BitmapDescriptor *shape = c.rng.Percent(80) ? bitmap : c.NextBitmap();
    FTArray *array = nullptr;
    // The array is allocated while the arguments are being made. Without pixels in the shape
    // bitmap, or when the allocation fails, it stays null and the transform is called with null.
    const bool own = (shape->flags & BITMAP_FLAG_ALLOCATED) && PX_AllocFTArray(shape, &array, FT_ARRAY_SIZE) == RES_SUCCESS;
    if (own && !c.sane && c.rng.Percent(5)) array->structSize = c.rng.Below(64);
    // In this table, the channels and the areas the odd values stand last, so a sane run leaves
    // them out just by drawing from a shorter prefix. New valid entries must go before them and
    // the counts below must follow.
    static const uint32_t directions[] = {FT_FORWARD, FT_INVERSE, 0, FT_FORWARD | FT_INVERSE};
    static const uint32_t channels[] = {0, FT_CHANNEL_BLUE, FT_CHANNEL_GREEN, FT_CHANNEL_RED, FT_CHANNEL_GRAY, 0x50};
    static const uint32_t inverse[] = {0, FT_INVERSE_MAGNITUDE, FT_INVERSE_PHASE, FT_INVERSE_BOTH};
    static const uint32_t output[] = {0, FT_OUTPUT_CLIP, FT_OUTPUT_SCALE, FT_OUTPUT_CLIP | FT_OUTPUT_SCALE};
    uint32_t flags = directions[c.rng.Below(c.sane ? 2 : 4)] | channels[c.rng.Below(c.sane ? 5 : 6)] |
                     inverse[c.rng.Below(4)] | output[c.rng.Below(4)];
    RECT *range = nullptr;
    if (Direct) {
        static const uint32_t areas[] = {DFT_AREA_WHOLE, DFT_AREA_RANGE, 0};
        static const uint32_t lines[] = {0, DFT_COLUMNS_INSIDE, DFT_COLUMNS_OUTSIDE, DFT_ROWS_INSIDE, DFT_ROWS_OUTSIDE};
        flags |= areas[c.rng.Below(c.sane ? 2 : 3)] | lines[c.rng.Below(5)];
        range = MakeEntries<RECT>(c, 1);
        // The four edges are drawn independently, so the rectangle may be empty, reversed or reach
        // outside the bitmap, in sane runs as well.
        range->left = static_cast<int32_t>(c.rng.Between(-2, 20));
        range->top = static_cast<int32_t>(c.rng.Between(-2, 20));
        range->right = static_cast<int32_t>(c.rng.Between(-2, 40));
        range->bottom = static_cast<int32_t>(c.rng.Between(-2, 40));
        if (!c.sane && c.rng.Percent(3)) range = nullptr;
    }
    const bool nullArray = !c.sane && c.rng.Percent(3);
    c.args = {"bitmap 0", own && !nullArray ? "array of bitmap " + std::to_string(shape == bitmap ? 0 : 1) : "null"};
    if (Direct) c.args.push_back(range ? "range" : "null");
    c.args.push_back(std::to_string(flags));
    if (c.making) c.making(false);
    FTArray *given = nullArray ? nullptr : array;
    const int32_t answer = Direct ? PX_DFTBitmap(bitmap, given, range, flags) : PX_FFTBitmap(bitmap, given, flags);
    // Tests array, not given: the array has to be freed even when the call received null. Its size
    // may have been spoiled above and is restored first.
    if (array) {
        array->structSize = FT_ARRAY_SIZE;
        PX_FreeFTArray(array);
    }
    return answer;
}

int32_t FreeCall(Call &c) {
    if (c.making) c.making(true);
    BitmapDescriptor *bitmap = c.NextBitmap();
    FTArray *array = nullptr;
    if (bitmap->flags & BITMAP_FLAG_ALLOCATED) PX_AllocFTArray(bitmap, &array, FT_ARRAY_SIZE);
    const uint32_t pick = c.rng.Below(10);
    c.args = {pick == 0 ? "null" : pick == 1 ? "wrong size" : "array"};
    if (c.making) c.making(false);
    // The answer reported is that of freeing null; the array made beforehand is freed separately.
    if (pick == 0) {
        const int32_t answer = PX_FreeFTArray(nullptr);
        if (array) PX_FreeFTArray(array);
        return answer;
    }
    // The first call should refuse the array and leave it intact, which is why the size can be
    // restored and the array freed properly afterwards. With no array, this case falls through to
    // the last line, which answers success without a call.
    if (pick == 1 && array) {
        array->structSize = 0;
        const int32_t answer = PX_FreeFTArray(array);
        array->structSize = FT_ARRAY_SIZE;
        PX_FreeFTArray(array);
        return answer;
    }
    return array ? PX_FreeFTArray(array) : RES_SUCCESS;
}

// An array made from the first bitmap (or another's, a size that may not match), handed
// to the call, then freed.
template <typename Call3>
int32_t WithArray(Call &c, Call3 call) {
    if (c.making) c.making(true);
    BitmapDescriptor *bitmap = c.NextBitmap();
    BitmapDescriptor *shape = c.rng.Percent(80) ? bitmap : c.NextBitmap();
    FTArray *array = nullptr;
    if (shape->flags & BITMAP_FLAG_ALLOCATED) PX_AllocFTArray(shape, &array, FT_ARRAY_SIZE);
    if (array && !c.sane && c.rng.Percent(5)) array->structSize = c.rng.Below(64);
    if (array)  // coefficients of either sign and size
        for (uint64_t i = 0; i < uint64_t{array->width} * array->height; ++i) {
            // Dividing by 7 gives fractional values up to about 14285.7 either way, so rounding
            // and clipping get real work.
            array->elements[i].re = static_cast<double>(c.rng.Between(-100000, 100000)) / 7.0;
            array->elements[i].im = static_cast<double>(c.rng.Between(-100000, 100000)) / 7.0;
        }
    FTArray *given = !c.sane && c.rng.Percent(3) ? nullptr : array;
    c.args = {"bitmap 0", given ? "array of bitmap " + std::to_string(shape == bitmap ? 0 : 1) : "null"};
    const int32_t answer = call(bitmap, given);
    if (array) {
        array->structSize = FT_ARRAY_SIZE;
        PX_FreeFTArray(array);
    }
    return answer;
}

int32_t DisplayCall(Call &c) {
    // Two bits at the bottom, two more from bit 4, and in one run in ten bit 16: draws of 3 and 2
    // give 3 | 32 = 35.
    const uint32_t flags = c.rng.Below(4) | (c.rng.Below(4) << 4) | (c.rng.Percent(10) ? 0x10000u : 0u);
    return WithArray(c, [&](BitmapDescriptor *bitmap, FTArray *array) {
        c.args.push_back(std::to_string(flags));
        if (c.making) c.making(false);
        return PX_FTDisplayBitmap(bitmap, array, flags);
    });
}

int32_t FilterCall(Call &c) {
    const uint32_t flags = c.rng.Below(64);
    return WithArray(c, [&](BitmapDescriptor *, FTArray *array) {
        RECT *rectangle = MakeEntries<RECT>(c, 1);
        rectangle->left = static_cast<int32_t>(c.rng.Between(-2, 20));
        rectangle->top = static_cast<int32_t>(c.rng.Between(-2, 20));
        rectangle->right = static_cast<int32_t>(c.rng.Between(-2, 40));
        rectangle->bottom = static_cast<int32_t>(c.rng.Between(-2, 40));
        if (!c.sane && c.rng.Percent(3)) rectangle = nullptr;
        // The filter takes no bitmap, so the text for it is dropped and only the array's entry is
        // kept. The new list copies c.args[1] before the assignment replaces the old one.
        c.args = {c.args[1], rectangle ? "rectangle" : "null", std::to_string(flags)};
        if (c.making) c.making(false);
        return PX_FrqFilterBitmap(array, rectangle, flags);
    });
}

int32_t MaskCall(Call &c) {
    const uint32_t flags = c.rng.Below(3);
    return WithArray(c, [&](BitmapDescriptor *mask, FTArray *array) {
        c.args.push_back(std::to_string(flags));
        if (c.making) c.making(false);
        return PX_FrqFilterMaskBitmap(mask, array, flags);
    });
}

// Only the display is held to the region check; the other entries register with no flags.
const int display = Register({"PX_FTDisplayBitmap", DisplayCall, WRITES_INSIDE_REGION});
const int filter = Register({"PX_FrqFilterBitmap", FilterCall, 0});
const int mask = Register({"PX_FrqFilterMaskBitmap", MaskCall, 0});
const int alloc = Register({"PX_AllocFTArray", AllocCall, 0});
const int fft = Register({"PX_FFTBitmap", TransformCall<false>, 0});
const int dft = Register({"PX_DFTBitmap", TransformCall<true>, 0});
const int release = Register({"PX_FreeFTArray", FreeCall, 0});

}  // namespace
