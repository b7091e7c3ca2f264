// Signed and unsigned readings of deep grey data and shifts of its value range.
#include "frame/scoped.h"
#include "medical/medical.h"
#include "tone/tone.h"

#include <algorithm>

namespace {

bool IsDeepGrey(const BitmapDescriptor *bitmap) {
    return bitmap->colorOrder == BITMAP_ORDER_GRAY &&
           (bitmap->bitsPerPixel == 12 || bitmap->bitsPerPixel == 16);
}

// Both ends count, so bits 0 to 11 give 12. The bit range must be resolved beforehand: with a low
// bit of 0, a high bit still at -1 would give 0.
int32_t FieldBits(const BitmapDescriptor *bitmap) { return bitmap->highBit - bitmap->lowBit + 1; }

// Flips the top bit of the significant field over the whole bitmap, which turns a two's
// complement field into its offset reading and back; the other bits are kept or cleared.
int32_t RotateField(BitmapDescriptor *bitmap, bool toUnsigned, bool keep) {
    RegionSetAside aside(bitmap);
    int32_t answer = aside.Take();
    if (answer != 1) return answer;
    int32_t dataMin = 0, dataMax = 0;
    // The range has to be read while the pixels and the bit range are still in their original
    // form; the new limits are computed from it after the rewrite.
    answer = PX_GetMinMaxVal(bitmap, &dataMin, &dataMax);
    if (answer != 1) return answer;

    const int32_t bpp = bitmap->bitsPerPixel;
    const int32_t low = bitmap->lowBit, high = bitmap->highBit;
    // For bits 0 to 11, half is 2048, flip is 0x800 and field is 0xFFF. Flipping that bit turns -1
    // (0xFFF) into 0x7FF = 2047, which is -1 + 2048.
    const int32_t half = 1 << (high - low);
    const uint32_t flip = static_cast<uint32_t>(half) << low;
    const uint32_t field = ((2u * static_cast<uint32_t>(half)) - 1u) << low;
    const uint32_t kept = keep ? 0xFFFFu : field;
    // Rows go through whole, so the field is handled here in stored units.
    bitmap->lowBit = 0;
    bitmap->highBit = bpp - 1;
    // A 12-bit sample sits in the upper 12 bits of its 16-bit working word, so it is moved down by
    // 4 before the masks apply and back up afterwards: 0xFFF0 becomes 0xFFF, then 0x7FF, then
    // 0x7FF0.
    const uint32_t unit = bpp == 12 ? 4 : 0;
    bool written = false;
    answer = RewriteWordRows(
        bitmap, ROW_ACCESS_WHOLE, [](RowAccessContext *) { return 1; },
        [&](uint16_t *words, int32_t count) {
            written = true;
            for (int32_t i = 0; i < count; ++i) {
                const uint32_t s = static_cast<uint32_t>(words[i]) >> unit;
                words[i] = static_cast<uint16_t>(((s ^ flip) & kept) << unit);
            }
        });
    if (answer != 1) {
        // While no row has been handed over the pixels are untouched and the old bit range still
        // describes them, so it is put back.
        if (!written) {
            bitmap->lowBit = low;
            bitmap->highBit = high;
        }
        return answer;
    }
    if (toUnsigned) {
        // The limits move by the same half as the samples: a range of -100..200 in a 12-bit field
        // becomes 1948..2248.
        bitmap->minValue = dataMin + half;
        bitmap->maxValue = dataMax + half;
        bitmap->flags &= ~BITMAP_FLAG_SIGNED;
    } else {
        bitmap->minValue = dataMin - half;
        bitmap->maxValue = dataMax - half;
        bitmap->flags |= BITMAP_FLAG_SIGNED;
    }
    MarkBitmapModified(bitmap);
    return 1;
}

// Sets entries a..b (clipped to the table) on the line from c to d.
void Ramp(uint32_t *table, uint32_t size, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    if (a > b || a >= size) return;
    // The end is clipped before the span is taken, so the line still reaches d at the last entry
    // written. An empty or wholly outside range leaves the table alone.
    b = std::min(b, size - 1);
    const uint32_t span = b - a;
    const uint32_t rise = d - c;
    for (uint32_t j = 0; j <= span; ++j) {
        uint32_t value;
        // A single entry takes c, which also avoids dividing by zero. Otherwise the division
        // truncates: entries 0..4 ramped over 0..10 get 0, 2, 5, 7, 10. The line must not fall,
        // since rise is unsigned.
        if (c == d || span == 0) value = c;
        else if (rise == span) value = c + j;
        else value = c + static_cast<uint32_t>(static_cast<uint64_t>(j) * rise / span);
        table[a + j] = value;
    }
}

// A table over the field values ramping lo..hi as the Part's types 0 and 1 do, spread
// over the indices the table application uses and applied inside the region. For lo, hi
// the field's whole signed range it flips the field's top bit, which is its own inverse.
int32_t ApplyFieldRamps(BitmapDescriptor *bitmap, int32_t lo, int32_t hi) {
    const int32_t n = FieldBits(bitmap);
    const uint32_t fieldSize = 1u << n;
    const uint32_t fieldMax = fieldSize - 1;
    const uint32_t indexBits = bitmap->bitsPerPixel == 12 ? 12 : 16;
    const uint32_t size = 1u << indexBits;
    auto fieldTable = AllocKernelArray<uint32_t>(fieldSize);
    auto table = AllocKernelArray<uint32_t>(size);
    if (!fieldTable || !table) return RES_NO_MEMORY;
    uint32_t *t = fieldTable.get();
    for (uint32_t i = 0; i < fieldSize; ++i) t[i] = i;  // values outside the ramps stay
    // Masking turns a negative value into its two's complement table index: -100 in a 12-bit field
    // is entry 3996.
    const uint32_t ulo = static_cast<uint32_t>(lo) & fieldMax, uhi = static_cast<uint32_t>(hi) & fieldMax;
    if (lo >= 0) {
        Ramp(t, fieldSize, static_cast<uint32_t>(lo), static_cast<uint32_t>(hi), 0, fieldMax);
    } else if (hi < 0) {
        Ramp(t, fieldSize, ulo, uhi, 0, fieldMax);
    } else {
        // A range across zero lies in two pieces of the table, negatives at the end and the rest
        // at the start, and the output is shared out by their counts. For -100..299 in 12 bits, k
        // = 100 * 4096 / 400 = 1024: entries 3996..4095 get 0..1023 and entries 0..299 get
        // 1024..4095.
        const uint64_t negatives = fieldSize - ulo;
        const uint32_t k = static_cast<uint32_t>(negatives * fieldSize / (negatives + static_cast<uint64_t>(hi) + 1));
        Ramp(t, fieldSize, ulo, fieldMax, 0, k - 1);
        Ramp(t, fieldSize, 0, static_cast<uint32_t>(hi), k, fieldMax);
    }
    // The field occupies the top bits of the index. With 10 bits in a 12-bit index the spread is
    // 2, so four neighbouring indices share one field entry and the result is shifted back up with
    // zero low bits.
    const uint32_t spread = indexBits - static_cast<uint32_t>(n);
    for (uint32_t i = 0; i < size; ++i) table.get()[i] = t[i >> spread] << spread;
    return ApplyLUT16(bitmap, table.get(), size, 0, 0, 100);
}

// Types 0 and 1.
int32_t OffsetOrStretch(BitmapDescriptor *bitmap, uint32_t type) {
    int32_t dataMin = 0, dataMax = 0;
    int32_t answer = PX_GetMinMaxVal(bitmap, &dataMin, &dataMax);
    if (answer != 1) return answer;
    if (dataMin > dataMax) {
        // A region without a single pixel: nothing to convert, and no range to ramp over.
        answer = ReportProgressDone(bitmap);
        return answer == 1 ? RES_EMPTY_AREA : answer;
    }
    const uint32_t fieldSize = 1u << FieldBits(bitmap);
    const int32_t fieldMax = static_cast<int32_t>(fieldSize - 1);
    // Type 0 ramps over everything the signed field can hold, which amounts to adding half; type 1
    // ramps over the range found in the data, so that it fills the whole field.
    const int32_t lo = type == 0 ? -static_cast<int32_t>(fieldSize / 2) : dataMin;
    const int32_t hi = type == 0 ? static_cast<int32_t>(fieldSize / 2) - 1 : dataMax;
    const int32_t savedMin = bitmap->minValue, savedMax = bitmap->maxValue;
    if (type == 0) {
        // Here hi - lo equals fieldMax, so the scaling comes down to dataMin - lo: -100 in a
        // 12-bit field gives 1948.
        const int64_t range = static_cast<int64_t>(hi) - lo;
        bitmap->minValue = static_cast<int32_t>((static_cast<int64_t>(dataMin) - lo) * fieldMax / range);
        bitmap->maxValue = static_cast<int32_t>((static_cast<int64_t>(dataMax) - lo) * fieldMax / range);
    } else {
        bitmap->minValue = 0;
        bitmap->maxValue = fieldMax;
    }
    // The descriptor already reads as unsigned, with its new limits, when the table is applied;
    // this is why the old limits were saved above.
    bitmap->flags &= ~BITMAP_FLAG_SIGNED;
    answer = ApplyFieldRamps(bitmap, lo, hi);
    if (answer == RES_NO_MEMORY) {
        // Nothing was applied: the descriptor stays as it was.
        bitmap->minValue = savedMin;
        bitmap->maxValue = savedMax;
        // Setting the flag outright is a true restore, because the caller gets here only with a
        // signed bitmap.
        bitmap->flags |= BITMAP_FLAG_SIGNED;
    }
    return answer;
}

int32_t CheckShift(const BitmapDescriptor *bitmap) {
    if (!bitmap) return RES_NULL_POINTER;
    // Only 12- and 16-bit grey rows come as 16-bit working words.
    if (!IsDeepGrey(bitmap)) return RES_INVALID_PARAMETER;
    return RES_SUCCESS;
}

// The lower limit has the last word. If the limits are reversed, say 100 and 80, every value comes
// out as 100, whereas std::clamp would be undefined.
inline int64_t ClampOut(int64_t r, int32_t lowOut, int32_t highOut) {
    const int64_t capped = std::min<int64_t>(r, highOut);
    return lowOut > capped ? lowOut : capped;
}

}  // namespace

int32_t ConvertSignedToUnsigned(BitmapDescriptor *bitmap, uint32_t type) {
    if (!bitmap || !(bitmap->flags & BITMAP_FLAG_ALLOCATED)) return RES_FAILURE;
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    // An unsigned bitmap counts as done whatever the type, so an unknown type is rejected only for
    // signed data.
    if (!(bitmap->flags & BITMAP_FLAG_SIGNED)) return ReportProgressDone(bitmap);
    switch (type) {
    case SIGNED_TO_UNSIGNED_OFFSET:
    case SIGNED_TO_UNSIGNED_STRETCH:
        return OffsetOrStretch(bitmap, type);
    case SIGNED_TO_UNSIGNED_KERNEL:
        return ConvertSignedToUnsignedCore(bitmap);
    case SIGNED_TO_UNSIGNED_ROTATE_KEEP:
    case SIGNED_TO_UNSIGNED_ROTATE_CLEAR:
        NormalizeBitRange(bitmap);
        if (bitmap->colorOrder != BITMAP_ORDER_GRAY) return RES_INVALID_PARAMETER;
        return RotateField(bitmap, true, type == SIGNED_TO_UNSIGNED_ROTATE_KEEP);
    default:
        return RES_INVALID_PARAMETER;
    }
}

int32_t ConvertUnsignedToSigned(BitmapDescriptor *bitmap, uint32_t type) {
    if (!bitmap || !(bitmap->flags & BITMAP_FLAG_ALLOCATED)) return RES_FAILURE;
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    // RotateField builds its masks from the low and high bit, so the range is normalized before it
    // is called; here that happens even when the bitmap turns out to be signed already.
    NormalizeBitRange(bitmap);
    if (bitmap->flags & BITMAP_FLAG_SIGNED) return ReportProgressDone(bitmap);
    if (bitmap->colorOrder != BITMAP_ORDER_GRAY) return RES_INVALID_PARAMETER;
    if (type != UNSIGNED_TO_SIGNED_ROTATE_KEEP && type != UNSIGNED_TO_SIGNED_ROTATE_CLEAR)
        return RES_INVALID_PARAMETER;
    return RotateField(bitmap, false, type == UNSIGNED_TO_SIGNED_ROTATE_KEEP);
}

// Undoes the type 0 conversion by applying the same table again: in 12 bits, 1948 becomes 3996,
// the two's complement form of -100, and the limits drop by 2048. It checks nothing itself, so the
// bitmap must be valid and its bit range resolved.
int32_t OffsetBackToSigned(BitmapDescriptor *bitmap) {
    const int32_t half = 1 << (FieldBits(bitmap) - 1);
    const int32_t answer = ApplyFieldRamps(bitmap, -half, half - 1);
    if (answer != 1) return answer;
    bitmap->minValue -= half;
    bitmap->maxValue -= half;
    bitmap->flags |= BITMAP_FLAG_SIGNED;
    return 1;
}

PX_EXPORT int32_t PXAPI PX_ConvertBitmapSignedToUnsigned(BitmapDescriptor *bitmap, uint32_t type) {
    return ConvertSignedToUnsigned(bitmap, type);
}

PX_EXPORT int32_t PXAPI PX_ConvertBitmapUnsignedToSigned(BitmapDescriptor *bitmap, uint32_t type) {
    return ConvertUnsignedToSigned(bitmap, type);
}

// Adds the size of the negative minimum to every sample and reports that amount.
// PX_ShiftZeroToNegative adds its shift too, so going back takes the negated amount.
PX_EXPORT int32_t PXAPI PX_ShiftMinimumToZero(BitmapDescriptor *bitmap, int32_t *shift) {
    int32_t answer = CheckShift(bitmap);
    if (answer != 1) return answer;
    if (!shift) return RES_NULL_POINTER;
    RegionSetAside aside(bitmap);
    answer = aside.Take();
    if (answer != 1) return answer;
    int32_t minimum = 0;
    answer = PX_GetMinMaxVal(bitmap, &minimum, nullptr);
    if (answer != 1) return answer;
    // Without negative samples the pixels, limits and signed flag all stay as they are.
    if (minimum >= 0) {
        *shift = 0;
        return 1;
    }
    const int32_t amount = -minimum;
    // In working words the field sits at the top: the shift moves up with it.
    const uint32_t step = static_cast<uint32_t>(amount) << (16 - FieldBits(bitmap));
    answer = RewriteWordRows(
        bitmap, ROW_ACCESS_WHOLE, [](RowAccessContext *) { return 1; },
        [step](uint16_t *words, int32_t count) {
            // The sum is meant to wrap at 16 bits. With a 12-bit minimum of -100 the step is 100
            // << 4 = 1600, and the word 63936 that holds -100 becomes 65536, which is stored as 0.
            for (int32_t i = 0; i < count; ++i) words[i] = static_cast<uint16_t>(words[i] + step);
        });
    if (answer != 1) return answer;
    bitmap->minValue += amount;
    bitmap->maxValue += amount;
    bitmap->flags &= ~BITMAP_FLAG_SIGNED;
    *shift = amount;
    MarkBitmapModified(bitmap);
    return 1;
}

PX_EXPORT int32_t PXAPI PX_ShiftZeroToNegative(BitmapDescriptor *bitmap, int32_t shift, int32_t lowIn,
                                               int32_t highIn, int32_t lowOut, int32_t highOut) {
    int32_t answer = CheckShift(bitmap);
    if (answer != 1) return answer;
    RegionSetAside aside(bitmap);
    answer = aside.Take();
    if (answer != 1) return answer;
    // Declared outside both callbacks because the first fills it once the field width is known and
    // the second reads it for each row.
    KernelBuffer<uint16_t> table;
    answer = RewriteWordRows(
        bitmap, ROW_ACCESS_WHOLE,
        [&](RowAccessContext *) -> int32_t {
            // The open has rewritten a high bit of -1; the field is now known.
            const int32_t n = FieldBits(bitmap);
            const int64_t size = int64_t{1} << n;
            table = AllocKernelArray<uint16_t>(static_cast<size_t>(size));
            if (!table) return RES_NO_MEMORY;
            uint16_t *t = table.get();
            for (int64_t i = 0; i < size; ++i) t[i] = static_cast<uint16_t>(i);  // outside lowIn..highIn: unchanged
            // Only values a field of n bits can hold, read either way, have an entry.
            const int64_t first = std::max<int64_t>(lowIn, -size / 2);
            const int64_t last = std::min<int64_t>(highIn, size - 1);
            // Results are masked to the field, so negative ones are stored in two's complement:
            // 200 shifted by -1000 is -800, kept as 3296 in 12 bits.
            for (int64_t i = std::max<int64_t>(first, 0); i <= last; ++i)
                t[i] = static_cast<uint16_t>(ClampOut(i + shift, lowOut, highOut) & (size - 1));
            // Negative inputs index from the end of the table. Where the input range covers both
            // readings of one entry, such as 4000 and -96 in 12 bits, this later loop decides.
            for (int64_t i = first; i <= std::min<int64_t>(last, -1); ++i)
                t[size + i] = static_cast<uint16_t>(ClampOut(i + shift, lowOut, highOut) & (size - 1));
            return 1;
        },
        [&](uint16_t *words, int32_t count) {
            const int32_t n = FieldBits(bitmap);
            const uint16_t *t = table.get();
            for (int32_t i = 0; i < count; ++i) words[i] = WordOfField(t[FieldOfWord(words[i], n)], n);
        });
    if (answer != 1) return answer;
    // The limits go through the same shift and clamp instead of being measured again, in 64 bits
    // so that the addition cannot overflow.
    bitmap->minValue = static_cast<int32_t>(ClampOut(static_cast<int64_t>(bitmap->minValue) + shift, lowOut, highOut));
    bitmap->maxValue = static_cast<int32_t>(ClampOut(static_cast<int64_t>(bitmap->maxValue) + shift, lowOut, highOut));
    bitmap->flags |= BITMAP_FLAG_SIGNED;
    MarkBitmapModified(bitmap);
    return 1;
}
