// Value and bit ranges of deep grey data, and window levelling through a grey lookup table.
#include "medical/medical.h"
#include "medical/medical_kernels.h"

#include <algorithm>
#include <cstring>

namespace {

bool IsDeepGrey(const BitmapDescriptor *bitmap) {
    return bitmap->colorOrder == BITMAP_ORDER_GRAY &&
           (bitmap->bitsPerPixel == 12 || bitmap->bitsPerPixel == 16);
}

// Checks shared by the two measuring operations after the size check: pixels, then a
// grey colour order. Only 12- and 16-bit rows are read as stored words; other grey depths
// would be misread past their rows and are refused with the colour order.
int32_t CheckMeasurable(const BitmapDescriptor *bitmap) {
    if (!(bitmap->flags & BITMAP_FLAG_ALLOCATED)) return RES_FAILURE;
    if (!IsDeepGrey(bitmap)) return RES_INVALID_PARAMETER;
    return RES_SUCCESS;
}

// Stored sample at column c of a raw row (relative to the context's first column).
inline uint32_t StoredSample12(const uint8_t *row, int32_t c) {
    const uint8_t *p = row + c + c / 2;
    const uint32_t word = p[0] | (static_cast<uint32_t>(p[1]) << 8);
    return (c & 1) ? word >> 4 : word & 0xFFFu;
}

// Scans the stored rows of the region's bounding rectangle; visit(row, first, after) is
// called for every span with the raw row buffer, and the scan ends early after a row when
// done() says so; bottomUp reads the rows from the last (the progress steps the same).
// Answers 1, RES_AREA_EMPTY (after the empty-area report: the report's answer when it is
// not 1), a failure, or the stop value.
template <typename Visit, typename Done>
int32_t ScanStoredSpans(BitmapDescriptor *bitmap, Visit visit, bool *started, Done done, bool bottomUp = false) {
    *started = false;
    RowAccessContext *raw = nullptr;
    int32_t answer = OpenRowAccess(bitmap, &raw, ROW_ACCESS_RAW);
    RowAccessPtr context(raw);
    if (answer == RES_AREA_EMPTY) {
        context.reset();
        const int32_t report = ReportProgressDone(bitmap);
        return report == 1 ? RES_AREA_EMPTY : report;
    }
    if (answer != 1) return answer;
    KernelBuffer<uint8_t> row(static_cast<uint8_t *>(AllocMemory(GetRowWorkBytes(context.get()) + 4ull)));
    if (!row) return RES_NO_MEMORY;
    answer = InitRowProgressFull(context.get(), bitmap);
    if (answer != 1) return answer;
    KernelBuffer<int32_t> spans(AllocRowSpanBuffer(context.get()));
    if (!spans) return RES_NO_MEMORY;
    *started = true;
    RECT rect{};
    GetRowAccessRect(context.get(), &rect);
    // Stored rows in memory on word boundaries are read where they are, with the spans
    // ReadRow would give (relative to the context's first column).
    const int32_t firstColumn = context->firstColumn;
    const size_t stride = static_cast<size_t>(bitmap->bytesPerLine);
    const bool inPlace = bitmap->data && rect.top >= 0 && rect.bottom <= bitmap->height &&
                         (static_cast<uint64_t>(bitmap->width) * bitmap->bitsPerPixel + 7) / 8 <= stride &&
                         ((reinterpret_cast<uintptr_t>(bitmap->data) | stride) & 1u) == 0;
    const size_t offset = static_cast<size_t>(firstColumn) * static_cast<size_t>(bitmap->bitsPerPixel) / 8;
    for (int32_t k = rect.top; k < rect.bottom; ++k) {
        const int32_t y = bottomUp ? rect.bottom - 1 - (k - rect.top) : k;
        uint32_t count = 0;
        const uint8_t *stored = row.get();
        if (inPlace) {
            GetBitmapRegionRowSpans(bitmap, y, spans.get(), &count);
            for (uint32_t k = 0; k < count; ++k) spans.get()[k] -= firstColumn;
            stored = bitmap->data + static_cast<size_t>(y) * stride + offset;
        } else {
            answer = ReadRow(context.get(), row.get(), y, spans.get(), &count);
            if (answer != 1) return answer;
        }
        const int32_t *s = spans.get();
        for (uint32_t k = 0; k + 1 < count; k += 2)
            if (s[k + 1] > s[k]) visit(stored, s[k], s[k + 1]);
        answer = StepRowProgress(context.get());
        if (answer != 1) return answer;
        if (done()) break;
    }
    MarkBitmapModified(bitmap);
    return 1;
}

// Field values of packed 12-bit samples (the 16-bit words go through kMinMaxWords).
template <bool Signed>
void MinMaxSpan12(const uint8_t *row, int32_t first, int32_t after, uint32_t shift, uint32_t mask, int32_t *low,
                  int32_t *high) {
    const uint32_t sign = (mask >> 1) + 1;
    int32_t lo = *low, hi = *high;
    for (int32_t c = first; c < after; ++c) {
        const uint32_t field = (StoredSample12(row, c) >> shift) & mask;
        int32_t value;
        if constexpr (Signed) value = static_cast<int16_t>((field & sign) ? (field | ~mask) : field);
        else value = static_cast<int32_t>(field);
        lo = std::min(lo, value);
        hi = std::max(hi, value);
    }
    *low = lo;
    *high = hi;
}

// The field of 12- and 16-bit grey as the kernel's conversions read it: the descriptor's,
// a range of 0..0 meaning the whole sample.
struct LevelledField {
    int32_t low, bits;
    uint32_t mask, sign;  // sign: the top bit, flipped for signed data (else 0)
};

LevelledField FieldOf(const BitmapDescriptor *bitmap) {
    const int32_t bpp = bitmap->bitsPerPixel;
    int32_t high = bitmap->highBit < 0 || bitmap->highBit >= bpp ? bpp - 1 : bitmap->highBit;
    const int32_t low = bitmap->lowBit < 0 || bitmap->lowBit > high ? 0 : bitmap->lowBit;
    if (high == 0 && low == 0) high = bpp - 1;
    const int32_t bits = high - low + 1;
    const bool isSigned = (bitmap->flags & BITMAP_FLAG_SIGNED) != 0;
    return LevelledField{low, bits, (1u << bits) - 1u, isSigned ? 1u << (bits - 1) : 0u};
}

// Fills table[s] for every stored value s of `values` with level(f), f the field value of
// s with its top bit flipped for signed data: each field value's level fills a run of
// 2^low values, and the first 2^(low + bits) values repeat up to the end.
template <typename T, typename Level>
void FillStoredLevels(T *table, uint32_t values, const LevelledField &field, Level level) {
    const uint32_t run = 1u << field.low, block = run << field.bits;
    for (uint32_t f = 0; f <= field.mask; ++f) std::fill_n(table + (f << field.low), run, level(f ^ field.sign));
    for (uint32_t s = block; s < values; s += block) std::copy_n(table, block, table + s);
}

// The rows of a deep grey bitmap can be rewritten in their block when they are there and
// long enough for their samples and for `rowBytes` of the result each.
bool StoredRowsFit(const BitmapDescriptor *bitmap, uint64_t rowBytes, bool resultLonger) {
    const int32_t bpp = bitmap->bitsPerPixel;
    if (!IsDeepGrey(bitmap) || !bitmap->data || bitmap->width <= 0 || bitmap->height <= 0 || bitmap->bytesPerLine < 0)
        return false;
    const uint64_t storedBytes = (static_cast<uint64_t>(bitmap->width) * static_cast<uint64_t>(bpp) + 7) / 8;
    const uint64_t stride = static_cast<uint64_t>(bitmap->bytesPerLine);
    return storedBytes <= stride && (resultLonger ? stride <= rowBytes : rowBytes <= stride);
}

// The descriptor of the levelled rows, as the kernel's conversions leave it: displayed
// values in blue, green, red order with no bit range, sign or table in force; the
// palette (or none) replaces the old one. Answers 1.
int32_t DescribeLevelled(BitmapDescriptor *bitmap, int32_t bpp, uint64_t rowBytes, PaletteEntry *palette,
                         int32_t entries) {
    bitmap->bitsPerPixel = bpp;
    bitmap->bytesPerLine = static_cast<int32_t>(rowBytes);
    FreeMemoryAlt(bitmap->palette);
    bitmap->palette = palette;
    bitmap->paletteEntries = entries;
    bitmap->colorOrder = BITMAP_ORDER_BGR;
    bitmap->lowBit = 0;
    bitmap->highBit = 0;
    bitmap->flags &= ~(BITMAP_FLAG_SIGNED | BITMAP_FLAG_LUT_PALETTE);
    return 1;
}

// Window levelling of 12- and 16-bit grey to 8-bit grey with a grey table (or none), as
// the kernel's grey conversion gives it: the field value f (its top bit flipped for
// signed data) shows as the red byte of table entry min(f, entries - 1), or without a
// table as the top 8 bits of f scaled to 16 bits. Each stored row is turned into its
// 8-bit row in place, through a table over every stored value, and the block is then
// shrunk. Answers 0 when this bitmap is not one it takes (the kernel's conversion answers
// it), else 1 or RES_NO_MEMORY with the bitmap unchanged.
int32_t WindowLevelToGrey8(BitmapDescriptor *bitmap) {
    const int32_t bpp = bitmap->bitsPerPixel, width = bitmap->width, height = bitmap->height;
    const uint64_t rowBytes = (static_cast<uint64_t>(width) + 3) / 4 * 4;
    if (!StoredRowsFit(bitmap, rowBytes, false)) return 0;
    const LevelledField field = FieldOf(bitmap);
    const bool lut = (bitmap->flags & BITMAP_FLAG_LUT_PALETTE) && bitmap->grayLUT && bitmap->grayLUTEntries > 0;

    const uint32_t values = bpp == 12 ? 4096u : 65536u;
    auto levels = AllocKernelArray<uint8_t>(values);
    if (!levels) return RES_NO_MEMORY;
    auto *palette = static_cast<PaletteEntry *>(AllocMemoryFlagsAlt(256 * sizeof(PaletteEntry), 1));
    if (!palette) return RES_NO_MEMORY;
    for (int32_t i = 0; i < 256; ++i) palette[i] = PaletteEntry{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    FillStoredLevels(levels.get(), values, field, [&](uint32_t f) {
        return lut ? bitmap->grayLUT[std::min(f, bitmap->grayLUTEntries - 1)].red
                   : static_cast<uint8_t>(((f << (16 - field.bits)) & 0xFFFFu) >> 8);
    });
    // Row r of 8-bit samples starts at or before stored row r and ends before row r + 1.
    const size_t stride = static_cast<size_t>(bitmap->bytesPerLine);
    const MapWordsToBytesFn words = PickKernel(kMapWordsToBytes);
    const MapPackedToBytesFn packed = PickKernel(kMapPackedToBytes);
    for (int32_t r = 0; r < height; ++r) {
        const uint8_t *source = bitmap->data + static_cast<size_t>(r) * stride;
        uint8_t *target = bitmap->data + static_cast<size_t>(r) * rowBytes;
        if (bpp == 16) words(source, target, static_cast<size_t>(width), levels.get());
        else packed(source, target, static_cast<size_t>(width), levels.get());
        std::memset(target + width, 0, rowBytes - static_cast<uint64_t>(width));
    }
    // A refused shrink leaves the larger block, which still holds the 8-bit rows.
    if (void *smaller = ResizeMemoryAlt(bitmap->data, static_cast<size_t>(rowBytes * static_cast<uint64_t>(height))))
        bitmap->data = static_cast<uint8_t *>(smaller);
    return DescribeLevelled(bitmap, 8, rowBytes, palette, 256);
}

// Window levelling of 12- and 16-bit grey to 24-bit colour through the grey table in
// force, as the kernel's conversion gives it: the field value f (its top bit flipped for
// signed data) shows as table entry min(f, entries - 1), its bytes 0, 1, 2 stored in that
// order, or in the reverse order with the order flag. The block grows to the colour rows
// first; rows are rewritten from the last to the first and each from its end, so that no
// pixel lands on a sample not yet read. Answers 0 when this bitmap is not one it takes
// (the kernel's conversion answers it), else 1 or RES_NO_MEMORY with the bitmap unchanged.
int32_t WindowLevelToColour24(BitmapDescriptor *bitmap, bool reversed) {
    const int32_t bpp = bitmap->bitsPerPixel, width = bitmap->width, height = bitmap->height;
    const uint64_t rowBytes = (static_cast<uint64_t>(width) * 3 + 3) / 4 * 4;
    const uint64_t total = rowBytes * static_cast<uint64_t>(height);
    if (!StoredRowsFit(bitmap, rowBytes, true) || rowBytes > static_cast<uint64_t>(INT32_MAX) || total > SIZE_MAX)
        return 0;
    if (!(bitmap->flags & BITMAP_FLAG_LUT_PALETTE) || !bitmap->grayLUT || bitmap->grayLUTEntries == 0) return 0;
    const LevelledField field = FieldOf(bitmap);
    const uint32_t values = bpp == 12 ? 4096u : 65536u;
    auto colours = AllocKernelArray<uint32_t>(values);
    if (!colours) return RES_NO_MEMORY;
    const PaletteEntry *entries = bitmap->grayLUT;
    const uint32_t last = bitmap->grayLUTEntries - 1;
    FillStoredLevels(colours.get(), values, field, [&](uint32_t f) {
        const PaletteEntry &e = entries[std::min(f, last)];
        const uint32_t first = reversed ? e.red : e.blue, third = reversed ? e.blue : e.red;
        return first | static_cast<uint32_t>(e.green) << 8 | third << 16;
    });
    auto *grown = static_cast<uint8_t *>(ResizeMemoryAlt(bitmap->data, static_cast<size_t>(total)));
    if (!grown) return RES_NO_MEMORY;
    bitmap->data = grown;
    // Colour row r starts at or after stored row r: it covers only rows already rewritten
    // and the samples of its own row from the one it writes on.
    const size_t stride = static_cast<size_t>(bitmap->bytesPerLine);
    const size_t used = static_cast<size_t>(width) * 3;
    const MapWordsToPixelsFn words = PickKernel(kMapWordsToPixels);
    const MapPackedToPixelsFn packed = PickKernel(kMapPackedToPixels);
    for (int32_t r = height - 1; r >= 0; --r) {
        const uint8_t *source = grown + static_cast<size_t>(r) * stride;
        uint8_t *target = grown + static_cast<size_t>(r) * rowBytes;
        if (bpp == 16) words(source, target, static_cast<size_t>(width), colours.get());
        else packed(source, target, static_cast<size_t>(width), colours.get());
        std::memset(target + used, 0, static_cast<size_t>(rowBytes) - used);
    }
    return DescribeLevelled(bitmap, 24, rowBytes, nullptr, 0);
}

// The grey result of the window levelling: the one-pass conversion where it applies, the
// kernel's conversion otherwise.
int32_t WindowLevelGrey(BitmapDescriptor *bitmap) {
    const int32_t answer = WindowLevelToGrey8(bitmap);
    return answer != 0 ? answer : ConvertToGrayBitmap(bitmap, 8);
}

}  // namespace

int32_t MeasureMinMaxValue(BitmapDescriptor *bitmap, int32_t *minimum, int32_t *maximum, bool stopAtFieldEnds) {
    int32_t count = 0;
    uint32_t mask = 0, shift = 0;
    const int32_t bpp = bitmap->bitsPerPixel;
    int32_t low = 65535, high = -65535;
    int32_t answer = GetBitRangeParams(bpp, bpp, bitmap->lowBit, bitmap->highBit, &count, &mask, &shift);
    bool started = false;
    if (answer == 1) {
        const bool twelve = bpp == 12;
        const bool isSigned = (bitmap->flags & BITMAP_FLAG_SIGNED) != 0;
        const uint32_t sign = isSigned ? (mask >> 1) + 1 : 0;
        const MinMaxWordsFn words = PickKernel(kMinMaxWords);
        auto visit = [&](const uint8_t *row, int32_t first, int32_t after) {
            if (twelve) {
                if (isSigned) MinMaxSpan12<true>(row, first, after, shift, mask, &low, &high);
                else MinMaxSpan12<false>(row, first, after, shift, mask, &low, &high);
            } else {
                words(reinterpret_cast<const uint16_t *>(row) + first, static_cast<size_t>(after - first), shift,
                      mask, sign, &low, &high);
            }
        };
        // The field's own ends: once both are found no later sample changes the range.
        const int32_t least = sign ? -static_cast<int32_t>(sign) : 0;
        const int32_t most = sign ? static_cast<int32_t>(sign) - 1 : static_cast<int32_t>(mask);
        answer = ScanStoredSpans(bitmap, visit, &started,
                                 [&] { return stopAtFieldEnds && low == least && high == most; }, stopAtFieldEnds);
    }
    if (!started) low = high = 0;
    if (minimum) *minimum = low;
    if (maximum) *maximum = high;
    if (answer == RES_AREA_EMPTY) return RES_EMPTY_AREA;
    return answer;
}

namespace {

// PX_GetMinMaxVal's checks, then the measure.
int32_t CheckAndMeasure(BitmapDescriptor *bitmap, int32_t *minimum, int32_t *maximum, bool stopAtFieldEnds) {
    if (!bitmap) return RES_NULL_POINTER;
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    NormalizeBitRange(bitmap);
    const int32_t answer = CheckMeasurable(bitmap);
    if (answer != 1) return answer;
    return MeasureMinMaxValue(bitmap, minimum, maximum, stopAtFieldEnds);
}

}  // namespace

PX_EXPORT int32_t PXAPI PX_GetMinMaxVal(BitmapDescriptor *bitmap, int32_t *minimum, int32_t *maximum) {
    return CheckAndMeasure(bitmap, minimum, maximum, false);
}

int32_t MeasureFieldRange(BitmapDescriptor *bitmap, int32_t *minimum, int32_t *maximum) {
    return CheckAndMeasure(bitmap, minimum, maximum, true);
}

PX_EXPORT int32_t PXAPI PX_GetMinMaxBits(BitmapDescriptor *bitmap, int32_t *lowestBit, int32_t *highestBit) {
    if (!bitmap) return RES_NULL_POINTER;
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    int32_t answer = CheckMeasurable(bitmap);
    if (answer != 1) return answer;

    // The lowest bit set in any sample is the lowest bit of all samples OR-ed together,
    // and likewise the highest.
    uint32_t bits = 0;
    const bool twelve = bitmap->bitsPerPixel == 12;
    auto visit = [&](const uint8_t *row, int32_t first, int32_t after) {
        uint32_t any = 0;
        if (twelve) {
            for (int32_t c = first; c < after; ++c) any |= StoredSample12(row, c);
        } else {
            const uint8_t *p = row + 2 * static_cast<size_t>(first);
            for (int32_t c = first; c < after; ++c, p += 2) any |= p[0] | (static_cast<uint32_t>(p[1]) << 8);
        }
        bits |= any;
    };
    bool started = false;
    answer = ScanStoredSpans(bitmap, visit, &started, [] { return false; });
    int32_t lowest = 0, highest = 0;
    if (bits != 0) {
        lowest = __builtin_ctz(bits);
        highest = 31 - __builtin_clz(bits);
    }
    if (lowestBit) *lowestBit = lowest;
    if (highestBit) *highestBit = highest;
    if (answer == RES_AREA_EMPTY) return RES_EMPTY_AREA;
    return answer;
}

PX_EXPORT int32_t PXAPI PX_WindowLevelBitmap(BitmapDescriptor *bitmap, int32_t lowBit, int32_t highBit,
                                             const PaletteEntry *table, uint32_t tableLength,
                                             uint32_t orderFlag) {
    if (!bitmap || !(bitmap->flags & BITMAP_FLAG_ALLOCATED)) return RES_FAILURE;
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    NormalizeBitRange(bitmap);
    if (bitmap->colorOrder != BITMAP_ORDER_GRAY) return RES_INVALID_PARAMETER;
    if (orderFlag > 1) return RES_INVALID_PARAMETER;
    const int32_t low = std::max(lowBit, 0);
    const int32_t high = highBit < 0 ? bitmap->bitsPerPixel - 1 : highBit;
    if (low > high || high > bitmap->bitsPerPixel - 1) return RES_INVALID_PARAMETER;
    if (tableLength != 0 && !table) return RES_INVALID_PARAMETER;
    bitmap->lowBit = low;
    bitmap->highBit = high;

    if (!table) {
        if (bitmap->grayLUT) FreeMemoryAlt(bitmap->grayLUT);
        bitmap->grayLUT = nullptr;
        return WindowLevelGrey(bitmap);
    }
    if (table != bitmap->grayLUT) {
        // The copy comes first: a failed allocation leaves the table in force untouched.
        const size_t bytes = static_cast<size_t>(tableLength) * sizeof(PaletteEntry);
        auto *copy = static_cast<PaletteEntry *>(AllocMemoryAlt(bytes));
        if (!copy) return RES_NO_MEMORY;
        if (bytes) std::memcpy(copy, table, bytes);
        if (bitmap->grayLUT) FreeMemoryAlt(bitmap->grayLUT);
        bitmap->grayLUT = copy;
    }
    bitmap->grayLUTEntries = tableLength;
    bitmap->flags |= BITMAP_FLAG_LUT_PALETTE;

    const PaletteEntry *entries = bitmap->grayLUT;
    const bool colour = std::any_of(entries, entries + tableLength, [](const PaletteEntry &e) {
        return e.blue != e.green || e.green != e.red;
    });
    if (colour) {
        const int32_t answer = WindowLevelToColour24(bitmap, orderFlag == 1);
        if (answer != 0) return answer;
        return ConvertBitmapBits(bitmap, bitmap, PX_DESCRIPTOR_SIZE, 24, orderFlag == 1 ? CONVERT_LUT_RGB : 0u, 0,
                                 nullptr, nullptr, nullptr, nullptr);
    }
    return WindowLevelGrey(bitmap);
}
