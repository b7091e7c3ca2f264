// VOI tables: 8-bit grey display tables over the significant field of deep grey data,
// installed through the display service; no sample changes.
#include "medical/medical.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Builds a palette with one grey for each value of a bitmap's significant bit field, hands it to
// SetBitmapDisplayLUT, and can work a window's centre and width back out of an installed palette.
// The two apply functions run their checks first, because FieldOf shifts by the field width and
// needs it to be 1 to 16. Palettes are indexed by the field's raw bits, so signed values are
// masked going in, and the reading function starts half way through the table to regain value
// order. Range and display bits are written after the service has answered 1.
struct Field {
    int32_t low, high, bits;
    uint32_t entries;  // 2^bits
    int64_t lo, hi;    // values of the field
};

// lowBit 4 and highBit 15 give 12 bits and 4096 entries, with values 0 to 4095, or -2048 to 2047
// when signed.
Field FieldOf(const BitmapDescriptor *bitmap) {
    Field f{};
    f.low = bitmap->lowBit;
    f.high = bitmap->highBit;
    f.bits = f.high - f.low + 1;
    f.entries = 1u << f.bits;
    if (bitmap->flags & BITMAP_FLAG_SIGNED) {
        f.lo = -(int64_t{1} << (f.bits - 1));
        f.hi = (int64_t{1} << (f.bits - 1)) - 1;
    } else {
        f.lo = 0;
        f.hi = f.entries - 1;
    }
    return f;
}

// Common checks after the null bitmap: the size, a field inside the sample of a 12- or
// 16-bit grey bitmap (the table has one entry per field value).
int32_t CheckVOIBitmap(BitmapDescriptor *bitmap) {
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    NormalizeBitRange(bitmap);
    // The limits are judged as NormalizeBitRange leaves them. Together with the depth check they
    // keep the field between 1 and 16 bits wide.
    if (bitmap->lowBit > bitmap->highBit) return RES_INVALID_PARAMETER;
    if (bitmap->lowBit < 0 || bitmap->highBit >= bitmap->bitsPerPixel) return RES_INVALID_PARAMETER;
    return RES_SUCCESS;
}

int32_t CheckVOIDepth(const BitmapDescriptor *bitmap) {
    const int32_t bpp = bitmap->bitsPerPixel;
    if (bitmap->colorOrder != BITMAP_ORDER_GRAY || (bpp != 12 && bpp != 16)) return RES_INVALID_PARAMETER;
    return RES_SUCCESS;
}

inline void SetLevel(PaletteEntry *entry, uint32_t level) {
    const uint8_t g = static_cast<uint8_t>(level);
    *entry = PaletteEntry{g, g, g, 0};
}

// A double window end as an integer within [-limit, limit] (NaN reads as the low end).
int64_t WindowEnd(double value, int64_t limit) {
    if (!(value == value)) return -limit;
    // Clamping happens while the value is still a double: converting an infinity or a huge number
    // straight to int64_t would be undefined.
    return static_cast<int64_t>(std::clamp(std::trunc(value), static_cast<double>(-limit), static_cast<double>(limit)));
}

struct WindowRange {
    int64_t minimum, maximum;
};

WindowRange BuildLinearVOITable(PaletteEntry *table, const Field &f, double centre, double width, bool invert) {
    const int64_t big = int64_t{1} << (f.bits + 1);
    int64_t wl = WindowEnd(centre - width * 0.5, big);
    int64_t wh = WindowEnd(centre + width * 0.5, big);
    wl = std::max(wl, -big);
    wh = std::min(wh, big - 1);
    int64_t cl = std::clamp(wl, f.lo, f.hi);
    int64_t ch = std::clamp(wh, f.lo, f.hi);
    // A zero or negative width fails wl < wh. The wide window put in its place keeps the divisor
    // wh - wl above zero.
    if (!(ch >= -big && cl <= big - 1 && wl < wh && cl <= ch)) {
        wl = cl = -big;
        wh = ch = big - 1;
    }
    // The ends of the cut window get the levels that the full window has there. For an unsigned
    // 12-bit field, centre 0 and width 2000, wl is -1000 and cl is 0, so the ramp starts at -1000
    // * 255 / 2000 + 255 = 128 instead of 0.
    const int64_t outLow = std::clamp<int64_t>((cl - wh) * 255 / (wh - wl) + 255, 0, 255);
    const int64_t outHigh = std::clamp<int64_t>((ch - wh) * 255 / (wh - wl) + 255, 0, 255);
    const uint32_t mask = f.entries - 1;
    if (f.entries <= 256) {
        for (uint32_t i = 0; i < f.entries; ++i) SetLevel(&table[i], i * 255 / (f.entries - 1));
    } else {
        const int64_t rise = outHigh - outLow;
        // This is 0 when the window lies wholly outside the field, but then no v is both at least
        // cl and below ch, so the division is not reached.
        const int64_t run = ch - cl;
        for (int64_t v = f.lo; v <= f.hi; ++v) {
            int64_t level;
            if (v < cl) level = invert ? outHigh : outLow;
            else if (v < ch) level = invert ? outHigh - (v - cl) * rise / run : outLow + (v - cl) * rise / run;
            else level = invert ? outLow : outHigh;
            // In a signed 12-bit field -1 goes to entry 4095 and -2048 to entry 2048.
            SetLevel(&table[static_cast<uint32_t>(v) & mask], static_cast<uint32_t>(level));
        }
    }
    return {cl, ch};
}

void RecordVOIField(BitmapDescriptor *bitmap) {
    bitmap->displayLowBit = bitmap->lowBit;
    bitmap->displayHighBit = bitmap->highBit;
}

}  // namespace

PX_EXPORT int32_t PXAPI PX_ApplyLinearVOILUT(BitmapDescriptor *bitmap, double centre, double width,
                                             uint32_t flags) {
    if (!bitmap) return RES_NULL_POINTER;
    int32_t answer = CheckVOIBitmap(bitmap);
    if (answer != 1) return answer;
    if (bitmap->minValue > bitmap->maxValue) return RES_INVALID_PARAMETER;
    answer = CheckVOIDepth(bitmap);
    if (answer != 1) return answer;

    const Field f = FieldOf(bitmap);
    auto table = AllocKernelArray<PaletteEntry>(f.entries);
    if (!table) return RES_NO_MEMORY;
    const WindowRange range = BuildLinearVOITable(table.get(), f, centre, width, (flags & VOI_INVERT) != 0);
    answer = SetBitmapDisplayLUT(bitmap, f.low, f.high, table.get(), f.entries, 1);
    if (answer != 1) return answer;
    // Only an installed window changes the descriptor.
    if (flags & VOI_UPDATE_RANGE) {
        bitmap->minValue = static_cast<int32_t>(range.minimum);
        bitmap->maxValue = static_cast<int32_t>(range.maximum);
    }
    RecordVOIField(bitmap);
    return 1;
}

PX_EXPORT int32_t PXAPI PX_ApplyVOILUT(BitmapDescriptor *bitmap, const uint16_t *table,
                                       const ModalityLUTDescriptor *lutDescriptor, uint32_t flags) {
    if (!bitmap) return RES_NULL_POINTER;
    int32_t answer = CheckVOIBitmap(bitmap);
    if (answer != 1) return answer;
    if (!table || !lutDescriptor) return RES_NULL_POINTER;
    const uint32_t count = lutDescriptor->entries;
    if (count == 0) return RES_INVALID_PARAMETER;
    const int64_t e0 = table[0], eL = table[count - 1];
    // Equal ends would make range, the divisor below, zero. This also turns away a table of one
    // entry.
    if (e0 == eL) return RES_INVALID_PARAMETER;
    answer = CheckVOIDepth(bitmap);
    if (answer != 1) return answer;

    const Field f = FieldOf(bitmap);
    auto display = AllocKernelArray<PaletteEntry>(f.entries);
    if (!display) return RES_NO_MEMORY;
    const int64_t first = lutDescriptor->first;
    const int64_t last = first + count - 1;
    const int64_t range = std::llabs(eL - e0);
    // Levels run from the smaller end entry (0) to the larger (255); entries beyond the
    // ends are held at 0 or 255 rather than wrapping.
    const int64_t base = std::min(e0, eL);
    const uint32_t mask = f.entries - 1;
    for (int64_t v = f.lo; v <= f.hi; ++v) {
        // Values outside the table take its nearer end entry, so the index of the lookup stays
        // within 1 to count - 2.
        const int64_t e = v <= first ? e0 : (v >= last ? eL : table[v - first]);
        // With end entries 100 and 1100, an entry of 600 gives 500 * 255 / 1000 = 127, and one of
        // 50 gives -12, which is clamped to 0.
        int64_t level = std::clamp<int64_t>((e - base) * 255 / range, 0, 255);
        if (flags & VOI_INVERT) level = 255 - level;
        SetLevel(&display.get()[static_cast<uint32_t>(v) & mask], static_cast<uint32_t>(level));
    }
    answer = SetBitmapDisplayLUT(bitmap, f.low, f.high, display.get(), f.entries, 1);
    if (answer != 1) return answer;
    if (flags & VOI_UPDATE_RANGE) {
        bitmap->minValue = static_cast<int32_t>(e0);
        bitmap->maxValue = static_cast<int32_t>(eL);
    }
    RecordVOIField(bitmap);
    return 1;
}

// Follows the changes of level from the end of the leading flat run to the last change. The answer
// 0 means that no window could be derived, and both outputs are then 0.0.
PX_EXPORT int32_t PXAPI PX_GetLinearVOILUT(BitmapDescriptor *bitmap, double *centre, double *width,
                                           uint32_t /*reserved*/) {
    if (!bitmap) return RES_NULL_POINTER;
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    if (!centre || !width) return RES_INVALID_PARAMETER;
    if (!bitmap->grayLUT || bitmap->grayLUTEntries == 0 || bitmap->colorOrder != BITMAP_ORDER_GRAY ||
        !IsGrayScaleBitmap(bitmap))
        return RES_NEEDS_COLOR;
    *centre = 0.0;
    *width = 0.0;
    const int64_t count = bitmap->grayLUTEntries;
    if (count == 1) return 0;
    const PaletteEntry *lut = bitmap->grayLUT;
    // Signed data are walked in the order of their values, the negative half first.
    const int64_t origin = (bitmap->flags & BITMAP_FLAG_SIGNED) ? count / 2 : 0;
    auto level = [&](int64_t k) { return static_cast<int32_t>(lut[(k + origin) % count].red); };

    int64_t s = 0;
    while (s + 1 < count && level(s + 1) == level(s)) ++s;
    if (s + 1 >= count) return 0;
    const int32_t d0 = level(s + 1) - level(s);
    bool open = false, rounding = false;
    int32_t alternate = 0;
    int64_t prev = -1, last = -1;
    for (int64_t i = s; i + 1 < count; ++i) {
        const int32_t diff = level(i + 1) - level(i);
        if (diff == 0) continue;
        if (diff == d0) {
            open = false;
        } else if (!open && std::abs(diff - d0) == 1) {
            // Integer rounding makes a linear ramp step by two neighbouring sizes: over a window
            // 100 wide the levels go 0, 2, 5, 7, 10, so d0 is 2 and alternate is 3.
            open = true;
            alternate = diff;
            rounding = true;
        } else if (open && diff != alternate) {
            return 0;
        }
        prev = last;
        last = i + 1;
    }
    const double step = std::ldexp(1.0, std::max(bitmap->lowBit, 0));
    double w = static_cast<double>(last - s + 1) * step;
    if (prev != -1) w += static_cast<double>(last - prev - 1) * step;
    // With lowBit 0 and levels 0, 0, 0, 85, 170, 255, 255, 255, s is 2, last is 5 and prev is 4,
    // so the width is 4 and the centre 2 - 5 + 4 + 2 = 3.
    const double c = static_cast<double>(s - last + prev) * step + w * 0.5;
    if (rounding && w >= 255.0) return 0;
    *centre = c;
    *width = w;
    return 1;
}
