// Modality tables: stored samples rewritten through a caller's table or a linear one.
#include "frame/scoped.h"
#include "medical/medical.h"
#include "medical/medical_kernels.h"
#include "tone/tone.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t kModalitySize = sizeof(ModalityLUTDescriptor);

// The caller's entry for an input value (ends repeat), raw 16 bits.
struct ModalityLookup {
    const uint16_t *table;
    int64_t first;
    int64_t last;  // first + entries - 1
    uint32_t Raw(int64_t input) const {
        if (input <= first) return table[0];
        if (input >= last) return table[last - first];
        return table[input - first];
    }
};

// Makes room for `extra` more field bits below and above the field; when they do not all
// fit the field stays as it is.
int32_t WidenBitRange(int32_t bitsPerPixel, int32_t low, int32_t high, int32_t *newLow, int32_t *newHigh,
                      int32_t extra) {
    if (!newLow || !newHigh) return RES_NULL_POINTER;
    if (low > high || high >= bitsPerPixel || low < 0) return RES_INVALID_PARAMETER;
    *newLow = low;
    *newHigh = high;
    if (extra <= 0) return RES_SUCCESS;
    if (low > 0) {
        const int32_t d = std::min(low, extra);
        *newLow = low - d;
        extra -= d;
    }
    if (high > 0 && extra > 0) {
        const int32_t d = std::min(bitsPerPixel - high - 1, extra);
        if (d > 0) {
            *newHigh = high + d;
            extra -= d;
        }
    }
    if (extra > 0) {
        *newLow = low;
        *newHigh = high;
    }
    return RES_SUCCESS;
}

inline int64_t TruncLinear(double input, double slope, double intercept) {
    const double v = std::trunc(input * slope + intercept);
    if (!(v == v)) return 0;
    return static_cast<int64_t>(std::clamp(v, -4.0e18, 4.0e18));
}

// Decides whether the linear output is signed and how many field bits it needs beyond
// the current field.
int32_t PlanLinearModality(const BitmapDescriptor *bitmap, double intercept, double slope, int32_t *isSigned,
                           int32_t minimum, int32_t maximum, int32_t *extra, int32_t *restore) {
    if (!bitmap || !(bitmap->flags & BITMAP_FLAG_ALLOCATED) || !isSigned || !extra) return RES_INVALID_PARAMETER;
    const int32_t bits = bitmap->highBit - bitmap->lowBit + 1;
    const int64_t halfMax = (int64_t{1} << (bits - 1)) - 1;
    const int32_t freeBits = std::max(bitmap->bitsPerPixel - bits, 0);
    if (restore) *restore = 0;
    *extra = 0;
    const int64_t a = TruncLinear(minimum, slope, intercept);
    const int64_t b = TruncLinear(maximum, slope, intercept);
    const int64_t lo = std::min(a, b), hi = std::max(a, b);

    if (freeBits > 0 && lo < 0 && hi > 0) {
        const int64_t m = std::max(hi, -1 - lo);
        int32_t n = 1;
        while (n < 62 && (int64_t{1} << n) - 1 < m) ++n;
        const int32_t need = n - bits + 1;
        int64_t e = std::max(need, 0);
        if (need <= 0) {
            const int64_t q = halfMax > 0 ? std::llabs(lo - minimum) / halfMax : 0;
            if (q > 0) e += q;
            if (e > 0 && restore) *restore = 1;
        }
        if (e < freeBits) {
            *isSigned = 1;
            *extra = static_cast<int32_t>(e);
            return RES_SUCCESS;
        }
    }
    *isSigned = (lo > 0 && hi > 0) ? 0 : (-lo > hi - halfMax ? 1 : 0);
    *extra = 0;
    if (freeBits <= 0) return RES_SUCCESS;
    const int64_t vmin = *isSigned ? -(int64_t{1} << (bits - 1)) : 0;
    const int64_t vmax = *isSigned ? halfMax : (int64_t{1} << bits) - 1;
    int32_t k = 0;
    if (lo < vmin - 1) {
        k = 1;
        while (k <= freeBits && lo < -(int64_t{1} << (bits + k - 1)) - 1) ++k;
    }
    int32_t j = 0;
    if (hi > vmax + 1) {
        j = 1;
        while (j <= freeBits && hi > (int64_t{1} << (bits + j))) ++j;
    }
    *extra = std::max(k, j);
    return RES_SUCCESS;
}

int32_t ApplyModality8(BitmapDescriptor *bitmap, const ModalityLookup &lookup, bool signedEntries) {
    auto table = AllocKernelArray<uint32_t>(256);
    if (!table) return RES_NO_MEMORY;
    for (int32_t i = 0; i < 256; ++i) {
        const uint32_t raw = lookup.Raw(i);
        const bool end = i <= lookup.first || i >= lookup.last;
        table.get()[i] = (signedEntries && end) ? static_cast<uint32_t>(static_cast<int16_t>(raw)) : raw;
    }
    if (bitmap->flags & BITMAP_FLAG_SIGNED) return RES_SIGNED_DATA_NOT_SUPPORTED;
    return ApplyLUT8(bitmap, table.get(), 0, 0, 100);
}

// A caller's table that is a straight line over the whole input field: entry(x) =
// min(max((x x slope + intercept) / 2^fractionBits truncated toward zero, low), high)
// for every field value x.
struct ModalityLine {
    int32_t slope, intercept, low, high;
    uint32_t fractionBits;
};

// The whole numbers m, c and the least k up to 14 with slope = m / 2^k and intercept =
// c / 2^k, |m| up to 16384 and |c| up to 2^30: then x x slope + intercept is exact in
// double for every 16-bit x, and so is its truncation. False when there are none.
bool DyadicLine(double slope, double intercept, int32_t *m, int32_t *c, uint32_t *k) {
    if (!std::isfinite(slope) || !std::isfinite(intercept)) return false;
    for (uint32_t bits = 0; bits <= 14; ++bits) {
        const double s = std::ldexp(slope, static_cast<int>(bits)), i = std::ldexp(intercept, static_cast<int>(bits));
        if (std::fabs(s) > 16384.0 || std::fabs(i) > 1073741824.0) return false;
        if (s == std::trunc(s) && i == std::trunc(i)) {
            *m = static_cast<int32_t>(s);
            *c = static_cast<int32_t>(i);
            *k = bits;
            return true;
        }
    }
    return false;
}

int32_t ApplyModalityDeep(BitmapDescriptor *bitmap, const ModalityLookup &lookup, uint32_t bitsPerEntry,
                          uint32_t flags, const ModalityLine *line) {
    const int32_t savedLow = bitmap->lowBit, savedHigh = bitmap->highBit;
    // Only 12- and 16-bit samples carry a field; 48/64-bit pixels of colour order 2 do not.
    const bool deepGrey = bitmap->colorOrder == BITMAP_ORDER_GRAY &&
                          (bitmap->bitsPerPixel == 12 || bitmap->bitsPerPixel == 16);
    const bool wholeSample = (flags & MODALITY_WHOLE_SAMPLE) != 0 && deepGrey;
    if (wholeSample) {
        bitmap->lowBit = 0;
        bitmap->highBit = bitmap->bitsPerPixel - 1;
    }
    auto giveRangeBack = [&](int32_t answer) {
        if (wholeSample) {
            bitmap->lowBit = savedLow;
            bitmap->highBit = savedHigh;
        }
        return answer;
    };
    const bool signedSamples = (bitmap->flags & BITMAP_FLAG_SIGNED) != 0;
    auto table = AllocKernelArray<uint16_t>(65536);
    if (!table) return giveRangeBack(RES_NO_MEMORY);
    // A straight line is computed instead of looked up, on the working words or on the
    // stored ones, wherever it gives the table's every entry.
    WordLine wordLine{}, storedLine{};
    bool wordsByLine = false;
    const WordLine *storedOffer = nullptr;
    const int32_t answer = RewriteWordRows(
        bitmap, ROW_ACCESS_WHOLE | ROW_ACCESS_GRAY,
        [&](RowAccessContext *context) -> int32_t {
            // 48/64-bit pixels arrive as one 16-bit grey sample: their field is 16 bits.
            const int32_t low = deepGrey ? bitmap->lowBit : 0;
            const int32_t high = deepGrey ? bitmap->highBit : 15;
            const int32_t n = high - low + 1;
            const int32_t extra = std::max(static_cast<int32_t>(bitsPerEntry) - n, 0);
            if (deepGrey && (flags & MODALITY_WIDEN_FIELD) && extra > 0) {
                int32_t newLow = low, newHigh = high;
                WidenBitRange(bitmap->bitsPerPixel, low, high, &newLow, &newHigh, extra);
                SetRowAccessBitRange(context, newLow, newHigh);
            }
            // Inputs are the field values the working words carry (the inverse of the
            // frame's scaling); outputs are placed at the top of the working word.
            const uint32_t place = 16 - bitsPerEntry;
            uint16_t *t = table.get();
            for (uint32_t w = 0; w < 65536; ++w) {
                const int64_t input = signedSamples ? (static_cast<int16_t>(w) >> (16 - n))
                                                    : static_cast<int64_t>(w >> (16 - n));
                // Two's complement entries keep their bits at the top of the word.
                t[w] = static_cast<uint16_t>(lookup.Raw(input) << place);
            }
            if (line) {
                const uint32_t fieldMask = (1u << n) - 1u, sign = signedSamples ? 1u << (n - 1) : 0u;
                const uint32_t entryMask = (1u << bitsPerEntry) - 1u;
                wordLine = WordLine{static_cast<uint32_t>(16 - n), fieldMask, sign, line->slope, line->intercept,
                                    line->low, line->high, place, entryMask, 0, line->fractionBits};
                wordsByLine = WordLineFits(wordLine) && LineGivesTable(wordLine, t);
                // The stored words of a grey field, the entries landing in the output field
                // as they are and the bits around it kept or not as the context writes them.
                const int32_t outBits = context->outHighBit - context->outLowBit + 1;
                if (deepGrey && outBits == static_cast<int32_t>(bitsPerEntry) && context->outLowBit >= 0) {
                    const uint32_t outField = (entryMask << context->outLowBit) & 0xFFFFu;
                    storedLine = WordLine{static_cast<uint32_t>(low), fieldMask, sign, line->slope, line->intercept,
                                          line->low, line->high, static_cast<uint32_t>(context->outLowBit),
                                          entryMask, context->keepBits ? ~outField & 0xFFFFu : 0u,
                                          line->fractionBits};
                    storedOffer = &storedLine;
                }
            }
            return 1;
        },
        [&, gather = PickKernel(kMapWords), byLine = PickKernel(kLineWords)](uint16_t *words, int32_t count) {
            if (wordsByLine) byLine(words, static_cast<size_t>(count), wordLine);
            else gather(words, static_cast<size_t>(count), table.get());
        },
        &storedOffer);
    if (answer != 1) return giveRangeBack(answer);
    if (flags & MODALITY_SIGNED_ENTRIES) bitmap->flags |= BITMAP_FLAG_SIGNED;
    else bitmap->flags &= ~BITMAP_FLAG_SIGNED;
    MarkBitmapModified(bitmap);
    if (flags & MODALITY_UPDATE_RANGE) {
        int32_t minimum = 0, maximum = 0;
        if (PX_GetMinMaxVal(bitmap, &minimum, &maximum) == 1) {
            bitmap->minValue = minimum;
            bitmap->maxValue = maximum;
        }
    }
    return 1;
}

// PX_ApplyModalityLUT, told when the table is a straight line.
int32_t ApplyModalityTable(BitmapDescriptor *bitmap, const uint16_t *table, const ModalityLUTDescriptor *lutDescriptor,
                           uint32_t flags, const ModalityLine *line) {
    if (!bitmap) return RES_NULL_POINTER;
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    int32_t answer = CheckRecordEntry(lutDescriptor, kModalitySize);
    if (answer != 1) return answer;
    NormalizeBitRange(bitmap);
    // The table is read on both paths: refuse what would be read out of bounds or shifted
    // by a negative amount before either starts.
    if (!table) return RES_NULL_POINTER;
    if (lutDescriptor->entries == 0) return RES_INVALID_PARAMETER;
    if (lutDescriptor->bitsPerEntry < 1 || lutDescriptor->bitsPerEntry > 16) return RES_INVALID_PARAMETER;
    const ModalityLookup lookup{table, lutDescriptor->first,
                                static_cast<int64_t>(lutDescriptor->first) + lutDescriptor->entries - 1};
    if (bitmap->bitsPerPixel == 8) return ApplyModality8(bitmap, lookup, (flags & MODALITY_SIGNED_ENTRIES) != 0);
    const int32_t bpp = bitmap->bitsPerPixel;
    const bool deepGrey = bitmap->colorOrder == BITMAP_ORDER_GRAY && (bpp == 12 || bpp == 16);
    if (!deepGrey && bpp < 48) return RES_INVALID_PARAMETER;
    // The field must lie inside the sample: its width sets the shifts of the table build.
    int32_t fieldBits = 0;
    uint32_t fieldMask = 0, fieldShift = 0;
    if (deepGrey && GetBitRangeParams(bpp, bpp, bitmap->lowBit, bitmap->highBit, &fieldBits, &fieldMask,
                                      &fieldShift) != RES_SUCCESS)
        return RES_INVALID_PARAMETER;
    return ApplyModalityDeep(bitmap, lookup, lutDescriptor->bitsPerEntry, flags, line);
}

}  // namespace

PX_EXPORT int32_t PXAPI PX_ApplyModalityLUT(BitmapDescriptor *bitmap, const uint16_t *table,
                                            const ModalityLUTDescriptor *lutDescriptor, uint32_t flags) {
    return ApplyModalityTable(bitmap, table, lutDescriptor, flags, nullptr);
}

PX_EXPORT int32_t PXAPI PX_ApplyLinearModalityLUT(BitmapDescriptor *bitmap, double intercept, double slope,
                                                  uint32_t flags) {
    if (!bitmap) return RES_NULL_POINTER;
    NormalizeBitRange(bitmap);
    if (!(bitmap->flags & BITMAP_FLAG_ALLOCATED)) return RES_INVALID_PARAMETER;
    const int32_t savedLow = bitmap->lowBit, savedHigh = bitmap->highBit;
    int32_t minimum = 0, maximum = 0;
    int32_t answer;
    {
        SilentStatusCallback silent;
        answer = MeasureFieldRange(bitmap, &minimum, &maximum);
    }
    if (answer != 1) return answer;
    int32_t isSigned = 0, extra = 0, restore = 0;
    answer = PlanLinearModality(bitmap, intercept, slope, &isSigned, minimum, maximum, &extra, &restore);
    if (answer != 1) return answer;

    int32_t newLow = savedLow, newHigh = savedHigh;
    const int32_t freeBits = bitmap->bitsPerPixel - (savedHigh - savedLow + 1);
    if ((flags & MODALITY_WIDEN_FIELD) && extra > 0 && freeBits > 0) {
        extra = std::clamp(extra, 0, freeBits);
        WidenBitRange(bitmap->bitsPerPixel, savedLow, savedHigh, &newLow, &newHigh, extra);
        bitmap->lowBit = newLow;
        bitmap->highBit = newHigh;
        answer = PlanLinearModality(bitmap, intercept, slope, &isSigned, minimum, maximum, &extra, nullptr);
        bitmap->lowBit = savedLow;
        bitmap->highBit = savedHigh;
        if (answer != 1) return answer;
    }
    // Inputs are the values of the current field read as the samples are (signed or not);
    // outputs are clipped to the bounds of the output field, signed or not as planned.
    const int32_t inputBits = savedHigh - savedLow + 1;
    const bool signedInput = (bitmap->flags & BITMAP_FLAG_SIGNED) != 0;
    const int64_t first = signedInput ? -(int64_t{1} << (inputBits - 1)) : 0;
    const uint32_t entries = 1u << inputBits;
    const int32_t bits = newHigh - newLow + 1;
    const int64_t lo = isSigned ? -(int64_t{1} << (bits - 1)) : 0;
    const int64_t hi = isSigned ? (int64_t{1} << (bits - 1)) - 1 : (int64_t{1} << bits) - 1;
    auto table = AllocKernelArray<uint16_t>(entries);
    if (!table) return RES_NO_MEMORY;
    // Slopes and intercepts of a few binary fraction digits make every entry the exact
    // line, which the rewrite may compute instead of looking up.
    int32_t m = 0, c = 0;
    uint32_t fractionBits = 0;
    const bool exact = DyadicLine(slope, intercept, &m, &c, &fractionBits);
    if (exact) {
        for (uint32_t k = 0; k < entries; ++k) {
            const int64_t sum = (first + k) * m + c;
            const int64_t v = sum >= 0 ? sum >> fractionBits : -((-sum) >> fractionBits);
            table.get()[k] = static_cast<uint16_t>(std::clamp(v, lo, hi));
        }
    } else {
        for (uint32_t k = 0; k < entries; ++k)
            table.get()[k] = static_cast<uint16_t>(
                std::clamp(TruncLinear(static_cast<double>(first + k), slope, intercept), lo, hi));
    }
    const ModalityLUTDescriptor descriptor{kModalitySize, entries, static_cast<int32_t>(first),
                                           static_cast<uint32_t>(bits)};
    const ModalityLine line{m, c, static_cast<int32_t>(lo), static_cast<int32_t>(hi), fractionBits};
    answer = ApplyModalityTable(bitmap, table.get(), &descriptor,
                                (isSigned ? MODALITY_SIGNED_ENTRIES : 0u) | (flags & MODALITY_WIDEN_FIELD),
                                exact ? &line : nullptr);
    if (answer != 1) return answer;
    if (restore) {
        bitmap->lowBit = savedLow;
        bitmap->highBit = savedHigh;
    }
    if (flags & MODALITY_UPDATE_RANGE) {
        SilentStatusCallback silent;
        if (MeasureFieldRange(bitmap, &minimum, &maximum) == 1) {
            bitmap->minValue = minimum;
            bitmap->maxValue = maximum;
        }
    }
    return 1;
}
