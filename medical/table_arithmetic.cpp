// Table arithmetic: multiplication, math and logic with a constant, and math curves,
// each built as a table over every sample value and applied by the tone family.
#include "medical/medical.h"
#include "medical/medical_kernels.h"
#include "tone/tone.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>

namespace {

constexpr uint32_t kChannelMask = 0xFu;
constexpr uint32_t kInputMask = 0xF0u;
constexpr uint32_t kOperationMask = 0xF00u;
constexpr uint32_t kResultMask = 0xF000u;

bool IsDeepGreyBitmap(const BitmapDescriptor *bitmap) {
    return bitmap->colorOrder == BITMAP_ORDER_GRAY && (bitmap->bitsPerPixel == 12 || bitmap->bitsPerPixel == 16);
}

// A table of 4096 or 65536 entries on 12- or 16-bit grey as the tone family applies it
// (entry i for the working word i, or i x 16 on 12-bit rows; its low 12 or 16 bits kept;
// the same rows, region and progress), through the family's stored-row engine. `words`,
// when given (16-bit samples only), maps the working words as the table would; the table
// is then not read.
template <typename Words>
int32_t ApplyGreyTable(BitmapDescriptor *bitmap, const uint32_t *table, Words words) {
    const bool twelve = bitmap->bitsPerPixel == 12;
    const int32_t answer = RewriteWordRows(
        bitmap, ROW_ACCESS_WHOLE, [](RowAccessContext *) { return 1; },
        [&](uint16_t *w, int32_t count) {
            // The test is made at compile time because a null Words cannot be called; that branch
            // must not be compiled for the plain table case.
            if constexpr (!std::is_same_v<Words, std::nullptr_t>) {
                words(w, static_cast<size_t>(count));
            } else if (twelve) {
                // A 12-bit sample sits in the upper bits of its working word: 0xABC0 looks up
                // entry 0xABC, and an entry of 0x123 is stored as 0x1230. The mask drops higher
                // entry bits, which the all-ones fill for a maximum result does set.
                for (int32_t i = 0; i < count; ++i) w[i] = static_cast<uint16_t>((table[w[i] >> 4] & 0xFFFu) << 4);
            } else {
                for (int32_t i = 0; i < count; ++i) w[i] = static_cast<uint16_t>(table[w[i]]);
            }
        });
    if (answer == 1) MarkBitmapModified(bitmap);
    return answer;
}

// Chooses the engine by table length and pixel format. Only the deep grey route uses `words`; the
// other two read the table, so a caller may leave the table unfilled only after checking for
// 16-bit grey itself. The channel is not passed on for grey, which has just one.
template <typename Words = std::nullptr_t>
int32_t ApplyTable(BitmapDescriptor *bitmap, const uint32_t *table, uint32_t n, int32_t channel,
                   Words words = nullptr) {
    if (n <= 256) return ApplyLUT8(bitmap, table, channel, 0, 100);
    if (IsDeepGreyBitmap(bitmap)) return ApplyGreyTable(bitmap, table, words);
    return ApplyLUT16(bitmap, table, n, channel, 0, 100);
}

bool IsSignedBitmap(const BitmapDescriptor *bitmap) { return (bitmap->flags & BITMAP_FLAG_SIGNED) != 0; }

// Checks the flag fields and then the constant, whose range depends on the operation, the table
// length n and the sign. The table builders and the add shortcut make no checks of their own, so
// this must succeed before they run.
int32_t ValidateMathLogicArgs(const BitmapDescriptor *bitmap, int32_t constant, uint32_t flags, uint32_t n) {
    if (!bitmap) return RES_FAILURE;
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    if ((flags & kChannelMask) > 3 || (flags & kInputMask) > MATH_INPUT_MAXIMUM ||
        (flags & kOperationMask) > MATH_OP_MAXIMUM || (flags & kResultMask) > MATH_RESULT_MAXIMUM)
        return RES_INVALID_PARAMETER;
    const bool isSigned = IsSignedBitmap(bitmap);
    const int64_t lo = isSigned ? -static_cast<int64_t>(n / 2) : 0;
    const int64_t hi = isSigned ? static_cast<int64_t>(n / 2) - 1 : static_cast<int64_t>(n);
    const int64_t c = constant;
    bool inside = false;
    switch (flags & kOperationMask) {
    case MATH_OP_ADD:
        // Sums may use constants wider than one sample. For signed 8-bit data lo is -128 and hi is
        // 127, so -256 to 255 is accepted, and Operate then limits the result.
        inside = isSigned ? (c >= 2 * lo && c <= 2 * hi + 1) : (c >= 0 && c <= static_cast<int64_t>(n));
        break;
    case MATH_OP_CONSTANT_MINUS_VALUE:
    case MATH_OP_ABSOLUTE_DIFFERENCE:
    case MATH_OP_AVERAGE:
        inside = c >= 2 * lo && c <= 2 * hi;
        break;
    case MATH_OP_MULTIPLY_PERCENT:
        inside = c >= 100 * lo && c <= 100 * hi;
        break;
    case MATH_OP_DIVIDE_PERCENT:
        // Zero is refused here because Operate divides by the constant without testing it.
        inside = c >= 100 * lo && c <= 100 * hi && c != 0;
        break;
    default:
        inside = c >= lo && c <= hi;
        break;
    }
    return inside ? RES_SUCCESS : RES_INVALID_PARAMETER;
}

// r of the operation on the modified input v and the constant c, limited to low..high
// where the operation limits (the bitwise ones do not). zeroInput: the input modifier
// zero is set (the quotient by 0 then gives 0, not 255).
int64_t Operate(uint32_t operation, int64_t v, int64_t c, int64_t low, int64_t high, bool zeroInput) {
    auto limit = [&](int64_t r) { return std::clamp(r, low, high); };
    switch (operation) {
    case MATH_OP_AND: return v & c;
    case MATH_OP_OR: return v | c;
    case MATH_OP_XOR: return v ^ c;
    case MATH_OP_ADD: return limit(v + c);
    case MATH_OP_CONSTANT_MINUS_VALUE: return limit(c - v);
    case MATH_OP_VALUE_MINUS_CONSTANT: return limit(v - c);
    case MATH_OP_ABSOLUTE_DIFFERENCE: return limit(v > c ? v - c : c - v);
    case MATH_OP_MULTIPLY_PERCENT: {
        // The product is limited while still a double and then cut toward zero: 101 at 50 percent
        // is 50.5 and gives 50, and -101 gives -50.
        const double r = std::clamp(static_cast<double>(v) * static_cast<double>(c) * 0.01,
                                    static_cast<double>(low), static_cast<double>(high));
        return static_cast<int64_t>(r);
    }
    // Multiplying before dividing keeps the fraction until the end: 50 divided by 200 percent is
    // 5000 / 200 = 25. In 8-bit unsigned data 200 divided by 50 percent is 400, limited to 255.
    case MATH_OP_DIVIDE_PERCENT: return limit(v * 100 / c);
    case MATH_OP_CONSTANT_DIVIDED_BY_VALUE:
        if (v == 0) return zeroInput ? 0 : 255;
        return limit(c / v);
    case MATH_OP_AVERAGE: return limit((v + c) / 2);
    case MATH_OP_MINIMUM: return std::min(v, c);
    default: return std::max(v, c);
    }
}

// Runs each unsigned sample value through input modifier, operation and result modifier, in that
// order. With n = 256, an inverted input, adding 20 and an inverted result, sample 200 becomes 55,
// then 75, then 180. Results fixed at zero or maximum are left to the caller, which overwrites the
// table.
void BuildMathLogicTable(uint32_t *table, uint32_t n, int32_t constant, uint32_t flags) {
    const int64_t m = static_cast<int64_t>(n) - 1;
    const uint32_t input = flags & kInputMask;
    const uint32_t operation = flags & kOperationMask;
    for (int64_t i = 0; i <= m; ++i) {
        int64_t s = i;
        if (input == MATH_INPUT_ZERO) s = 0;
        if (input == MATH_INPUT_MAXIMUM) s = m;
        const int64_t v = input == MATH_INPUT_INVERT ? m - s : s;
        int64_t r = Operate(operation, v, constant, 0, m, input == MATH_INPUT_ZERO);
        if ((flags & kResultMask) == MATH_RESULT_INVERT) r = m - r;
        table[i] = static_cast<uint32_t>(r);
    }
}

// Works on the signed values -half to half - 1 but stores each entry under the sample's bit
// pattern, so that raw samples can index the table directly.
void BuildSignedMathLogicTable(uint32_t *table, uint32_t n, int32_t constant, uint32_t flags) {
    const int64_t half = n / 2;
    const int64_t m = static_cast<int64_t>(n) - 1;
    const uint32_t input = flags & kInputMask;
    const uint32_t operation = flags & kOperationMask;
    for (int64_t x = -half; x < half; ++x) {
        int64_t v = x;
        if (input == MATH_INPUT_ZERO) v = 0;
        if (input == MATH_INPUT_MAXIMUM) v = half - 1;
        // The lowest value has no positive counterpart: for 8-bit data -(-128) is 128, which is
        // limited to 127.
        if (input == MATH_INPUT_INVERT) v = std::min(-v, half - 1);
        int64_t r = Operate(operation, v, constant, -half, half - 1, input == MATH_INPUT_ZERO);
        // Once masked to the sample width, m - r equals -1 - r, the bitwise complement. For 8-bit
        // data r = -128 gives 383, whose low byte is 127.
        if ((flags & kResultMask) == MATH_RESULT_INVERT) r = m - r;
        // The mask turns negative numbers into two's complement patterns. With n = 256, x = -1
        // goes to index 255 and a result of -5 is stored as 251.
        table[static_cast<uint64_t>(x) & static_cast<uint64_t>(m)] =
            static_cast<uint32_t>(static_cast<uint64_t>(r) & static_cast<uint64_t>(m));
    }
}

// Fills 2^bits entries with the curve, limited to 0..n - 1 and cut to whole numbers. Sine and
// cosine share the default scale in the first switch, while default in the second means cosine
// alone, so a new function needs a case in both.
void BuildMathFunctionTable(uint16_t *table, uint32_t bits, uint32_t function, uint32_t factor) {
    const uint32_t n = 1u << bits;
    const double m = static_cast<double>(n - 1);
    const double f = static_cast<double>(factor);
    const bool deep = bits == 16;
    double k = 0;
    switch (function) {
    // The 16-bit scale makes a 256 times larger sample give a 256 times larger result. With factor
    // 100 an 8-bit 16 gives 256 x 0.01 = 2.56, stored as 2, and a 16-bit 4096 gives 655.36, stored
    // as 655.
    case MATH_FUNCTION_SQUARE: k = deep ? f * 3.90625e-07 : f * 0.0001; break;
    case MATH_FUNCTION_LOGARITHM: k = deep ? f * 12.8 : f * 0.1; break;
    case MATH_FUNCTION_SQUARE_ROOT: k = deep ? f : f * 0.0625; break;
    default: k = deep ? f * 3.90625e-05 : f * 0.01; break;
    }
    constexpr double kPi = 3.1415926535;
    constexpr double kPerDegree = 0.005555555555555556;
    for (uint32_t i = 0; i < n; ++i) {
        const double x = static_cast<double>(i);
        double v = 0;
        switch (function) {
        case MATH_FUNCTION_SQUARE: v = x * x * k; break;
        // The logarithm of 0 is minus infinity, so entry 0 is set to 0 directly.
        case MATH_FUNCTION_LOGARITHM: v = i == 0 ? 0.0 : std::log(x) * k; break;
        case MATH_FUNCTION_SQUARE_ROOT: v = std::sqrt(x) * k; break;
        // The wave is lifted to 0..n around n / 2, with x times k as an angle in degrees. For
        // 8-bit data and factor 100, x = 0 gives 128 and x = 90 gives about 256, which the clamp
        // below brings to 255.
        case MATH_FUNCTION_SINE: v = n * (1.0 + std::sin(x * kPi * k * kPerDegree)) * 0.5; break;
        default: v = n * (1.0 + std::cos(x * kPi * k * kPerDegree)) * 0.5; break;
        }
        table[i] = static_cast<uint16_t>(std::trunc(std::clamp(v, 0.0, m)));
    }
}

int32_t MathFunctionImpl(BitmapDescriptor *bitmap, uint32_t function, uint32_t factor) {
    RowAccessContext *raw = nullptr;
    int32_t answer = OpenRowAccess(bitmap, &raw, ROW_ACCESS_WHOLE);
    // Ownership is taken before the answer is tested, so every early return below releases the
    // context.
    RowAccessPtr context(raw);
    if (answer != 1) return answer;
    const uint32_t bits = GetRowWorkBitsPerChannel(context.get());
    const uint32_t channels = GetRowWorkChannels(context.get());
    answer = BitmapHasRegion(bitmap) ? InitRegionRowProgress(context.get(), 1, 100, bitmap)
                                     : InitRowProgress(context.get(), 1, 100, bitmap);
    if (answer != 1) return answer;
    RECT bounds{};
    GetBitmapRegionBounds(bitmap, nullptr, &bounds);
    KernelBuffer<uint8_t> row(static_cast<uint8_t *>(AllocRowBuffer(context.get())));
    auto table = AllocKernelArray<uint16_t>(size_t{1} << bits);
    if (!row || !table) return RES_NO_MEMORY;
    BuildMathFunctionTable(table.get(), bits, function, factor);
    const uint16_t *t = table.get();
    // Bounds are in pixels but the row is walked by channel sample: with three channels, a left
    // edge of 10 starts at sample 30. Negative edges become 0 before the cast to an unsigned type.
    const size_t first = static_cast<size_t>(std::max(bounds.left, 0)) * channels;
    const size_t after = static_cast<size_t>(std::max(bounds.right, 0)) * channels;
    for (int32_t y = bounds.top; y < bounds.bottom; ++y) {
        ReadRow(context.get(), row.get(), y, nullptr, nullptr);
        if (bits == 16) {
            uint16_t *p = reinterpret_cast<uint16_t *>(row.get());
            for (size_t i = first; i < after; ++i) p[i] = t[p[i]];
        } else {
            uint8_t *p = row.get();
            for (size_t i = first; i < after; ++i) p[i] = static_cast<uint8_t>(t[p[i]]);
        }
        answer = WriteRow(context.get(), row.get(), y, nullptr, 0);
        // A failure stops here with earlier rows already handed to WriteRow and the modified mark
        // not set.
        if (answer != 1) return answer;
    }
    context.reset();
    MarkBitmapModified(bitmap);
    return 1;
}

}  // namespace

PX_EXPORT int32_t PXAPI PX_MultiplyBitmap(BitmapDescriptor *bitmap, uint32_t percent) {
    if (!bitmap) return RES_NULL_POINTER;
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    const uint32_t n = GetBitmapLUTLength(bitmap);
    auto table = AllocKernelArray<uint32_t>(n);
    if (!table) return RES_NO_MEMORY;
    // 16-bit grey samples are multiplied as the table would map them, which is then not
    // read: the rotation for signed samples flips the top bit of index and entry, and up to
    // 65536 percent the products fit 32 bits.
    if (percent <= 65536u && n == 65536u && IsDeepGreyBitmap(bitmap)) {
        const uint32_t flip = IsSignedBitmap(bitmap) ? 0x8000u : 0u;
        return ApplyTable(bitmap, table.get(), n, 0, [percent, flip, multiply = PickKernel(kMultiplyWords)](
                                                            uint16_t *w, size_t count) { multiply(w, count, percent, flip); });
    }
    const uint64_t m = n - 1;
    // 64-bit products: percent x M passes 32 bits from 65538 percent on 16-bit data.
    for (uint64_t i = 0; i <= m; ++i) table.get()[i] = static_cast<uint32_t>(std::min(i * percent / 100, m));
    // The table was built for unsigned values, so signed samples are scaled by their distance from
    // the lowest value. In 8-bit data 0 lies 128 above -128; 50 percent makes that 64, which is
    // -64.
    if (IsSignedBitmap(bitmap)) RotateLUTForSignedData(table.get(), n);
    return ApplyTable(bitmap, table.get(), n, 0);
}

PX_EXPORT int32_t PXAPI PX_ApplyMathLogicBitmap(BitmapDescriptor *bitmap, int32_t constant, MathLogicFlags flags) {
    if (!bitmap) return RES_NULL_POINTER;
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    const uint32_t n = GetBitmapLUTLength(bitmap);
    auto table = AllocKernelArray<uint32_t>(n);
    if (!table) return RES_NO_MEMORY;
    // The constant's range depends on n, so this check follows the length query. A failed
    // allocation is therefore answered ahead of a bad constant.
    int32_t answer = ValidateMathLogicArgs(bitmap, constant, flags, n);
    if (answer != 1) return answer;
    const int32_t channel = static_cast<int32_t>(flags & kChannelMask);
    // A plain saturating add on 16-bit grey needs no table.
    if ((flags & (kInputMask | kOperationMask | kResultMask)) == MATH_OP_ADD && !IsSignedBitmap(bitmap) &&
        n == 65536u && IsDeepGreyBitmap(bitmap)) {
        const uint32_t c = static_cast<uint32_t>(constant);  // 0..N, checked above
        return ApplyTable(bitmap, table.get(), n, channel,
                          [c, add = PickKernel(kAddWords)](uint16_t *w, size_t count) { add(w, count, c); });
    }
    if (IsSignedBitmap(bitmap)) BuildSignedMathLogicTable(table.get(), n, constant, flags);
    else BuildMathLogicTable(table.get(), n, constant, flags);
    // These two results ignore what the operation gave and replace the whole table, so they must
    // come after the builders. An inverted result was already handled there.
    const uint32_t result = flags & kResultMask;
    if (result == MATH_RESULT_ZERO) std::fill(table.get(), table.get() + n, 0u);
    if (result == MATH_RESULT_MAXIMUM) {
        // Every byte M's low byte: all ones for tables of 256 entries or more.
        const uint32_t byte = (n - 1) & 0xFFu;
        std::fill(table.get(), table.get() + n, byte * 0x01010101u);
    }
    return ApplyTable(bitmap, table.get(), n, channel);
}

PX_EXPORT int32_t PXAPI PX_MathFunctionBitmap(BitmapDescriptor *bitmap, uint32_t function, uint32_t factor) {
    // Signed bitmaps are refused because the curve table is indexed by samples taken as unsigned
    // values.
    const int32_t answer = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED);
    if (answer != 1) return answer;
    // This upper bound lets the table builder treat its default case as a known function.
    if (function > MATH_FUNCTION_COSINE || factor == 0) return RES_INVALID_PARAMETER;
    return MathFunctionImpl(bitmap, function, factor);
}
