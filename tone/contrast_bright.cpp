// Contrast, brightness and intensity through one table, and gamma on the luma alone.
#include "tone/tone.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

// Two tone operations live here. Contrast, intensity and brightness are folded, in that order,
// into one table, which goes to the intensity remap for bitmaps above 8 bits per pixel and is
// applied to the palette colours for the rest. Luma gamma instead converts each row inside the
// region bounds to Y, U and V, sends Y alone through a gamma table and converts the row back. The
// exported functions check the amounts first, because the table builders rely on them being in
// range.
template <typename T>
using MemoryPtr = KernelBuffer<T>;

using ContextPtr = RowAccessPtr;

inline int64_t Clamp(int64_t v, int64_t low, int64_t high) {
    return v < low ? low : (v > high ? high : v);
}

// This bound also keeps the 32-bit products in BuildContBrightTable in range: 65535 * 1000 and
// 2000 * 2 * 65536 both fit.
bool InRange(int32_t amount) { return amount >= -1000 && amount <= 1000; }

// Table length: 8-bit-or-less bitmaps always map their palette through 256 entries.
uint32_t ContBrightTableLength(const BitmapDescriptor *bitmap) {
    // Palette channels are bytes, so 256 entries are needed even for a bitmap with fewer bits per
    // pixel.
    if (bitmap->bitsPerPixel <= 8) return 256;
    return GetBitmapLUTLength(bitmap);
}

// The first pass writes the contrast curve, or the identity when contrast is 0; the second scales
// it by intensity, adds the brightness offset and clamps to 0..N - 1.
void BuildContBrightTable(uint32_t *table, uint32_t n, int32_t contrast, int32_t brightness,
                          int32_t intensity) {
    const int32_t N = static_cast<int32_t>(n);
    if (contrast == 0) {
        for (int32_t i = 0; i < N; ++i) table[i] = static_cast<uint32_t>(i);
    } else {
        const int32_t c = std::abs(contrast);
        // lo and hi are the ends of the contrast ramp on a 256-level scale. An amount of 500 gives
        // 16 and 196, and 1000 gives 32 and 165, so within the accepted amounts hi stays above lo
        // and A - B is not zero as a divisor.
        const int32_t lo = MulDiv(c, 128, 4000);
        int32_t hi = 256 - static_cast<int32_t>(5.34 * std::pow(1.5, std::log2(0.128 * c)));
        if (hi < lo) hi = lo;
        const int32_t s = N / 256;
        const int32_t A = s * hi, B = s * lo;
        // Positive contrast stretches B..A over the whole range; negative contrast squeezes the
        // whole range into B..A. With N = 256 and an amount of 1000, level 100 becomes 131, while
        // -1000 maps 0 to 32 and 255 to 164.
        for (int32_t i = 0; i < N; ++i) {
            int32_t v;
            if (contrast > 0)
                v = i < B ? 0 : (i < A ? MulDiv(i - B, N, A - B) : N - 1);
            else
                v = MulDiv(i, A - B, N) + B;
            table[i] = static_cast<uint32_t>(v);
        }
    }
    // Brightness is in thousandths of the top level. With N = 256, 100 adds 26 and -100 subtracts
    // 25, since the division truncates toward zero.
    const int32_t off = ((N - 1) * brightness + 500) / 1000;
    // The factor equals (1 + intensity / 1000) * N / (N - 1), about 1.506 for intensity 500 and N
    // = 256, which takes level 100 to 150. Zero is handled apart so that the N / (N - 1) part does
    // not alter the levels.
    const double f = intensity != 0
                         ? (static_cast<double>((intensity + 1000) * 2 * N) * 0.0005) / (N - 1)
                         : 1.0;
    for (int32_t i = 0; i < N; ++i) {
        const int64_t v = static_cast<int64_t>(static_cast<double>(table[i]) * f) + off;
        table[i] = static_cast<uint32_t>(Clamp(v, 0, N - 1));
    }
}

int32_t ContBrightIntImpl(BitmapDescriptor *bitmap, int32_t contrast, int32_t brightness,
                          int32_t intensity, int32_t, int32_t) {
    const uint32_t n = ContBrightTableLength(bitmap);
    MemoryPtr<uint32_t> table(static_cast<uint32_t *>(AllocMemory(sizeof(uint32_t) * n)));
    if (!table) return RES_NO_MEMORY;
    BuildContBrightTable(table.get(), n, contrast, brightness, intensity);

    if (bitmap->bitsPerPixel > 8) return PX_RemapBitmapIntensity(bitmap, table.get(), n, 0);

    const int32_t count = std::max(bitmap->paletteEntries, 0);
    // At least one entry is requested, so an empty palette does not turn into a zero-byte
    // allocation.
    MemoryPtr<PaletteEntry> entries(static_cast<PaletteEntry *>(
        AllocMemory(sizeof(PaletteEntry) * static_cast<size_t>(std::max(count, 1)))));
    if (!entries) return RES_NO_MEMORY;
    int32_t answer = GetBitmapPalette(bitmap, 0, count, entries.get());
    if (answer != 1) return answer;
    const uint32_t *t = table.get();
    // Each channel is looked up on its own, so the hue of a palette colour can shift.
    for (int32_t i = 0; i < count; ++i) {
        PaletteEntry &e = entries.get()[i];
        e.blue = static_cast<uint8_t>(t[e.blue]);
        e.green = static_cast<uint8_t>(t[e.green]);
        e.red = static_cast<uint8_t>(t[e.red]);
    }
    answer = PutBitmapColors(bitmap, 0, count, entries.get());
    if (answer != 1) return answer;
    return ReportProgressDone(bitmap);
}

// ---- luma rows ---------------------------------------------------------------------------
// The work row holds Y, U, V as 32-bit values per pixel, indexed by column. Products are
// taken in 64 bits: 66883 x U overflows 32 bits on 16-bit samples.

template <typename Sample>
void ConvertRowToYUV(const Sample *row, int32_t *yuv, const RECT &rect, uint32_t channels,
                     int64_t largest) {
    // Only the columns of rect are converted, and each keeps its absolute position in yuv. A
    // one-channel sample stands in for blue, green and red alike.
    for (int32_t x = rect.left; x < rect.right; ++x) {
        const Sample *p = row + static_cast<size_t>(x) * channels;
        const int64_t b = p[0];
        const int64_t g = channels == 1 ? p[0] : p[1];
        const int64_t r = channels == 1 ? p[0] : p[2];
        // The weights add up to 32769, one more than the divisor 32768, so 16-bit white comes out
        // as 65536. Without the limit, the gamma table would be read one entry past its end.
        const int64_t y = std::min<int64_t>(
            static_cast<int64_t>((19235u * static_cast<uint64_t>(g) + 9798u * static_cast<uint64_t>(r) +
                                  3736u * static_cast<uint64_t>(b)) >> 15),
            largest);
        int32_t *out = yuv + 3 * static_cast<size_t>(x);
        out[0] = static_cast<int32_t>(y);
        out[1] = static_cast<int32_t>(((b - y) * 16122) >> 15);
        out[2] = static_cast<int32_t>(((r - y) * 25203) >> 15);
    }
}

template <typename Sample>
void ConvertRowFromYUV(Sample *row, const int32_t *yuv, const RECT &rect, uint32_t channels,
                       int64_t largest) {
    for (int32_t x = rect.left; x < rect.right; ++x) {
        const int32_t *in = yuv + 3 * static_cast<size_t>(x);
        const int64_t y = in[0], u = in[1], v = in[2];
        // Each channel is clamped because a changed Y with the old U and V can leave the sample
        // range.
        const int64_t r = Clamp(y + ((37221 * v - 29 * u) >> 15), 0, largest);
        const int64_t g = Clamp(y + ((-12943 * u - 18940 * v) >> 15), 0, largest);
        const int64_t b = Clamp(y + ((66883 * u - 33 * v) >> 15), 0, largest);
        Sample *p = row + static_cast<size_t>(x) * channels;
        if (channels == 1) {
            // The weights 5, 2 and 1 add up to 8, so equal channels give back the same grey.
            p[0] = static_cast<Sample>((5 * g + 2 * r + b) / 8);
        } else {
            p[0] = static_cast<Sample>(b);
            p[1] = static_cast<Sample>(g);
            p[2] = static_cast<Sample>(r);
        }
    }
}

void ConvertRowBGR8ToYUV(const void *row, int32_t *yuv, const RECT &rect, uint32_t channels) {
    ConvertRowToYUV(static_cast<const uint8_t *>(row), yuv, rect, channels, 255);
}
void ConvertRowBGR16ToYUV(const void *row, int32_t *yuv, const RECT &rect, uint32_t channels) {
    ConvertRowToYUV(static_cast<const uint16_t *>(row), yuv, rect, channels, 65535);
}
void ConvertRowYUVToBGR8(void *row, const int32_t *yuv, const RECT &rect, uint32_t channels) {
    ConvertRowFromYUV(static_cast<uint8_t *>(row), yuv, rect, channels, 255);
}
void ConvertRowYUVToBGR16(void *row, const int32_t *yuv, const RECT &rect, uint32_t channels) {
    ConvertRowFromYUV(static_cast<uint16_t *>(row), yuv, rect, channels, 65535);
}

// Replaces Y and leaves U and V as converted. gamma must not be zero, since it is divided by
// below; the exported caller checks this.
int32_t GammaLuminance(BitmapDescriptor *bitmap, uint32_t gamma) {
    RowAccessContext *raw = nullptr;
    int32_t answer = OpenRowAccess(bitmap, &raw, ROW_ACCESS_WHOLE);
    if (answer != 1) return answer;
    ContextPtr context(raw);
    const uint32_t bits = GetRowWorkBitsPerChannel(raw);
    const uint32_t channels = GetRowWorkChannels(raw);
    MemoryPtr<uint8_t> row(static_cast<uint8_t *>(AllocRowBuffer(raw)));
    if (!row) return RES_NO_MEMORY;
    RECT rect{};
    GetBitmapRegionBoundsAlt(bitmap, nullptr, &rect);
    answer = BitmapHasRegion(bitmap) ? InitRegionRowProgressFull(raw, bitmap)
                                     : InitRowProgressFull(raw, bitmap);
    if (answer != 1) return answer;

    const uint32_t entries = 1u << bits;
    MemoryPtr<uint16_t> table(static_cast<uint16_t *>(AllocMemory(sizeof(uint16_t) * entries)));
    if (!table) return RES_NO_MEMORY;
    const double M = static_cast<double>(entries - 1);
    // gamma is in hundredths: 200 gives an exponent of 0.5, so on 8-bit samples level 64 becomes
    // 127.
    const double p = 1.0 / (gamma * 0.01);
    const double scale = 1.0 / std::pow(M, p);
    // The limit of 1.0 keeps floating-point rounding from lifting the last entry above M, which at
    // 16 bits would not fit the table type.
    for (uint32_t i = 0; i < entries; ++i)
        table.get()[i] =
            static_cast<uint16_t>(M * std::min(std::pow(static_cast<double>(i), p) * scale, 1.0));

    const size_t pixels = static_cast<size_t>(std::max(raw->pixelCount, 0));
    // Twelve bytes hold the three 32-bit values of one pixel.
    MemoryPtr<int32_t> yuv(static_cast<int32_t *>(AllocMemory(12 * std::max<size_t>(pixels, 1))));
    if (!yuv) return RES_NO_MEMORY;

    const uint16_t *t = table.get();
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        answer = ReadRow(raw, row.get(), y, nullptr, nullptr);
        if (answer != 1) return answer;
        if (bits == 16)
            ConvertRowBGR16ToYUV(row.get(), yuv.get(), rect, channels);
        else
            ConvertRowBGR8ToYUV(row.get(), yuv.get(), rect, channels);
        int32_t *w = yuv.get();
        // Y was limited to the largest sample, so it always falls inside the table.
        for (int32_t x = rect.left; x < rect.right; ++x) w[3 * x] = t[w[3 * x]];
        if (bits == 16)
            ConvertRowYUVToBGR16(row.get(), yuv.get(), rect, channels);
        else
            ConvertRowYUVToBGR8(row.get(), yuv.get(), rect, channels);
        answer = WriteRow(raw, row.get(), y, nullptr, 0);
        if (answer != 1) return answer;
    }
    // Row access is closed before the bitmap is marked as modified.
    context.reset();
    MarkBitmapModified(bitmap);
    return 1;
}

}  // namespace

PX_EXPORT int32_t PXAPI PX_ContBrightIntBitmap(BitmapDescriptor *bitmap, int32_t contrast,
                                               int32_t brightness, int32_t intensity) {
    int32_t answer = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED);
    if (answer != 1) return answer;
    if (!InRange(brightness) || !InRange(contrast) || !InRange(intensity))
        return RES_INVALID_PARAMETER;
    // With all amounts at zero there is nothing to change, so completion is reported without
    // touching the bitmap.
    if (contrast == 0 && brightness == 0 && intensity == 0) return ReportProgressDone(bitmap);
    return ContBrightIntImpl(bitmap, contrast, brightness, intensity, 0, 100);
}

PX_EXPORT int32_t PXAPI PX_GammaCorrectBitmapExt(BitmapDescriptor *bitmap, uint32_t gamma,
                                                 uint32_t mode) {
    if (!bitmap) return RES_INVALID_PARAMETER;
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    if (gamma == 0 || (mode != GAMMA_MODE_ALL_CHANNELS && mode != GAMMA_MODE_LUMINANCE))
        return RES_INVALID_PARAMETER;
    // Signed bitmaps take this route even when luminance mode is asked for, since the luma path
    // reads samples as unsigned.
    if (mode == GAMMA_MODE_ALL_CHANNELS || (bitmap->flags & BITMAP_FLAG_SIGNED))
        return PX_GammaCorrectBitmap(bitmap, gamma);
    return GammaLuminance(bitmap, gamma);
}
