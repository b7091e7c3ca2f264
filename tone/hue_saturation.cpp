// Hue turn, saturation scale and hue remapping. These use hue forms of their own, not
// the conversion module: an HSV whose hue circle has 256 steps (8-bit samples) or 65792
// steps (16-bit), and an HLS with 255 or 65535 hue steps for the saturation.
#include "frame/frame.h"
#include "frame/scoped.h"
#include "tone/hue_forms.h"
#include "tone/hue_saturation_kernels.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

using namespace hueforms;

// Hue on a circle of 65792 steps: values close to a full turn exceed 65535.
inline void RGBToHSV16(int32_t red, int32_t green, int32_t blue, uint32_t *hue,
                       uint32_t *saturation, uint32_t *value) {
    int64_t mx, mn;
    MinMax(red, green, blue, mx, mn);
    *value = static_cast<uint32_t>(mx);
    // With equal samples the fractions below would be 0 / 0, so a grey leaves here with hue and
    // saturation 0 and its sample as the value.
    if (mx == mn) {
        *hue = 0;
        *saturation = 0;
        return;
    }
    const double d = static_cast<double>(mx - mn);
    const double dr = static_cast<double>(red - mn), dg = static_cast<double>(green - mn),
                 db = static_cast<double>(blue - mn);
    constexpr double kStep = 0.002777777777777778;
    double h;
    // The least channel picks the third of the circle, and the share of the second channel places
    // the hue within it. 7895040 / 360 is about 21930.67, a third of 65792, and each added
    // constant holds the start of its third plus 128.5. Pure green gives 7941300 / 360, cut to
    // 22059. The divisors are above zero because at least one sample lies above the least.
    if (blue == mn)
        h = (dg * 7895040.0 / (dr + dg) + 46260.0) * kStep;
    else if (red == mn)
        h = (db * 7895040.0 / (dg + db) + 7941300.0) * kStep;
    else
        h = (dr * 7895040.0 / (dr + db) + 15836340.0) * kStep;
    *hue = static_cast<uint32_t>(h);
    *saturation = static_cast<uint32_t>(d * 65535.0 / static_cast<double>(mx));
}

// Undoes RGBToHSV16 with integer ramps: the hue picks a third of the circle, the channel opposite
// that third gets the least sample m, one channel gets the value, and the last lies between them.
// Each result is truncated, so a round trip may differ slightly from the original samples.
inline void HSVToRGB16(uint32_t hue, uint32_t saturation, uint32_t value, uint32_t *red,
                       uint32_t *green, uint32_t *blue) {
    // The angle counts 257 units a degree, so the sector bounds below are multiples of 15420,
    // which is 60 degrees. Hue 16448, a quarter turn, becomes 23130.
    const int64_t a = (static_cast<int64_t>(hue) * 360) >> 8;  // a full turn is 92520
    const int64_t v = value;
    if (saturation == 0) {
        *red = *green = *blue = value;
        return;
    }
    // The least sample is value * (65535 - saturation) / 65535, with the division done as a
    // multiplication by the reciprocal and cut to an integer. Value 1000 with saturation 32768
    // gives 499, which leaves e = 501.
    const int64_t m = static_cast<int64_t>(
        (static_cast<double>(v) * 65535.0 - static_cast<double>(saturation) * static_cast<double>(v)) *
        1.5259021896696422e-5);
    const int64_t e = v - m;
    int64_t r, g, b;
    // Red to green. Below the middle of the third red is the largest, above it green is, and the
    // split keeps every divisor at 15420 or more. For a = 23130, e = 60000 and m = 0, green is the
    // value and red is 60000 * 7710 / 23130 = 20000.
    if (a <= 30840) {
        b = m;
        if (a > 15420) {
            g = v;
            r = e * (30840 - a) / a + m;
        } else {
            r = v;
            g = e * a / (30840 - a) + m;
        }
    } else if (a > 61680) {
        // Blue to red, with green least. It uses the same ratios as the first third, measured from
        // 61680 and 92520.
        g = m;
        if (a > 77100) {
            r = v;
            b = e * (92520 - a) / (a - 61680) + m;
        } else {
            b = v;
            r = e * (a - 61680) / (92520 - a) + m;
        }
    } else {
        // Green to blue, with red least, measured from 30840 and 61680.
        r = m;
        if (a > 46260) {
            b = v;
            g = e * (61680 - a) / (a - 30840) + m;
        } else {
            g = v;
            b = e * (a - 30840) / (61680 - a) + m;
        }
    }
    *red = static_cast<uint32_t>(r & 0xFFFF);
    *green = static_cast<uint32_t>(g & 0xFFFF);
    *blue = static_cast<uint32_t>(b & 0xFFFF);
}

// The 16-bit hue is measured in doubles.
inline void Saturate16(int64_t factor, uint16_t &red, uint16_t &green, uint16_t &blue) {
    // The samples are copied before HlsBack writes through the same references.
    const int64_t r = red, g = green, b = blue;
    int64_t mx, mn;
    MinMax(r, g, b, mx, mn);
    int64_t s = 0, hue = 0;
    // A grey keeps s = 0. Scaling leaves that at 0, and HlsBack then returns the lightness, which
    // for equal samples is the sample itself.
    if (mx != mn) {
        s = HlsSaturation<65535>(mx, mn);
        if (s != 0) {
            const double d6 = 6.0 * static_cast<double>(mx - mn);
            // Red is tested before green, so ties go to the earlier channel. The offsets 21845 and
            // 43690 are one and two thirds of 65535.
            if (r == mx)
                hue = static_cast<int64_t>(static_cast<double>(g - b) * 65535 / d6);
            else if (g == mx)
                hue = static_cast<int64_t>(21845 + static_cast<double>(b - r) * 65535 / d6);
            else
                hue = static_cast<int64_t>(43690 + static_cast<double>(r - g) * 65535 / d6);
            // Only the red case can go below zero, when blue exceeds green. With green least and
            // blue equal to red the quotient is -10922, which becomes 54613.
            if (hue < 0) hue += 65535;
        }
    }
    HlsBack<65535>(hue, (mx + mn) >> 1, ScaledSaturation<65535>(s, factor), red, green, blue);
}

// ---- row workers: pixels inside the delivered spans --------------------------------------------

// Calls edit(r, g, b) on each pixel of the spans of a three-channel row.
template <typename S, typename Edit>
inline void ForSpanPixels(uint32_t spanCount, void *row, const int32_t *spans, Edit edit) {
    S *p = static_cast<S *>(row);
    // Spans are pairs of first pixel and end pixel, the end excluded. An unpaired last entry is
    // ignored, and a pair whose end is not past its start does nothing.
    for (uint32_t k = 0; k + 1 < spanCount; k += 2) {
        for (int64_t x = spans[k]; x < spans[k + 1]; ++x) {
            S *px = p + 3 * x;
            // Samples lie blue, green, red in the row, while edit takes red, green, blue. They go
            // by reference, so what edit assigns lands in the row.
            edit(px[2], px[1], px[0]);
        }
    }
}

// The vector kernels of the 8-bit rows, picked once per pass.
struct RowKernels8 {
    HueWordsRow8Fn words = PickKernel(kHueWordsRow8);
    HueWordsBackRow8Fn back = PickKernel(kHueWordsBackRow8);
    SaturateRow8Fn saturate = PickKernel(kSaturateRow8);
};

// Pixels of the spans of a three-channel 8-bit row through HSV words, `edit` changing
// the words of up to kWords pixels at a time in between.
constexpr size_t kWords = 256;
// Works in place: each chunk of pixels is turned into words, edited and written back over itself.
// The trip through 8-bit hue and saturation is not exact, so pixels can change even when edit
// leaves the words alone: red 200, green 100, blue 50 comes back as 200, 97, 50.
template <typename EditWords>
inline void ThroughHueWords(const RowKernels8 &kernels, uint32_t spanCount, void *row, const int32_t *spans,
                            EditWords edit) {
    uint8_t *p = static_cast<uint8_t *>(row);
    uint32_t words[kWords];
    for (uint32_t k = 0; k + 1 < spanCount; k += 2) {
        for (int64_t x = spans[k]; x < spans[k + 1];) {
            // The stack buffer bounds the chunk. A span of 600 pixels goes through as 256, 256 and
            // 88.
            const size_t n = static_cast<size_t>(std::min<int64_t>(kWords, spans[k + 1] - x));
            uint8_t *pixels = p + 3 * x;
            kernels.words(pixels, words, n);
            edit(words, n);
            kernels.back(words, pixels, n);
            x += static_cast<int64_t>(n);
        }
    }
}

// One-channel (grey) rows keep their samples under hue and saturation changes.
void HueRows8(const RowKernels8 &kernels, uint32_t spanCount, void *row, const int32_t *spans, uint32_t channels,
              int64_t shift) {
    if (channels != 3) return;
    // Masking also brings a negative shift onto the circle: -64 becomes 192, the same turn taken
    // the other way.
    const uint32_t turn = static_cast<uint32_t>(shift & 255);
    ThroughHueWords(kernels, spanCount, row, spans, [turn](uint32_t *words, size_t n) {
        // Only the low byte changes. The mask drops the carry, so hue 250 turned by 10 gives 4 and
        // does not spill into the saturation.
        for (size_t i = 0; i < n; ++i) words[i] = (words[i] & ~255u) | ((words[i] + turn) & 255u);
    });
}

// Same turn as HueRows8, but pixel by pixel through the 16-bit forms, with no vector kernel.
void HueRows16(uint32_t spanCount, void *row, const int32_t *spans, uint32_t channels, int64_t shift) {
    if (channels != 3) return;
    ForSpanPixels<uint16_t>(spanCount, row, spans, [shift](uint16_t &r, uint16_t &g, uint16_t &b) {
        uint32_t hue, sat, val, r2, g2, b2;
        RGBToHSV16(r, g, b, &hue, &sat, &val);
        // The shift counts 256ths of a turn, and 257 hue steps make one of them, so 64 adds 16448.
        // The sum is a signed 64-bit number, so a negative shift survives until the mask. The mask
        // holds the hue below 65536, which keeps the angle in HSVToRGB16 below 92520 and its ramps
        // from going negative.
        hue = static_cast<uint32_t>((hue + 257 * shift) & 0xFFFF);
        HSVToRGB16(hue, sat, val, &r2, &g2, &b2);
        r = static_cast<uint16_t>(r2);
        g = static_cast<uint16_t>(g2);
        b = static_cast<uint16_t>(b2);
    });
}

void SaturationRows8(const RowKernels8 &kernels, uint32_t spanCount, void *row, const int32_t *spans,
                     uint32_t channels, int64_t factor) {
    if (channels != 3) return;
    uint8_t *p = static_cast<uint8_t *>(row);
    // The kernel takes a whole span at once. The length is converted to an unsigned count, so a
    // pair must never have its end before its start; the pixel loops would skip such a pair, this
    // call would not.
    for (uint32_t k = 0; k + 1 < spanCount; k += 2)
        kernels.saturate(p + 3 * static_cast<int64_t>(spans[k]), static_cast<size_t>(spans[k + 1] - spans[k]),
                         static_cast<int32_t>(factor));
}

void SaturationRows16(uint32_t spanCount, void *row, const int32_t *spans, uint32_t channels,
                      int64_t factor) {
    if (channels != 3) return;
    ForSpanPixels<uint16_t>(spanCount, row, spans,
                            [factor](uint16_t &r, uint16_t &g, uint16_t &b) { Saturate16(factor, r, g, b); });
}

// Maps of the remapping; every pointer is valid (the defaults stand in for null ones).
struct HueMaps {
    // Indexed by the pixel's hue; a nonzero entry lets the pixel be remapped. The other three maps
    // are indexed by hue, saturation and value respectively. The struct only borrows the arrays,
    // which must outlive the edit.
    const uint32_t *mask;
    const uint32_t *hue;
    const uint32_t *sat;
    const uint32_t *val;
};

// Map values outside the sample range are brought into it: hues go round the circle,
// saturations and values are limited.
inline uint32_t RemapWord8(const HueMaps &maps, uint32_t hsv) {
    // The value is taken without a mask, so the top byte of the word must be 0, as RGBToHSV8
    // leaves it.
    uint32_t hue = hsv & 255, sat = (hsv >> 8) & 255, val = hsv >> 16;
    // The original hue decides for all three parts. A map entry of 260 becomes hue 4, but
    // saturation or value 255, so each part still fits its byte when packed again.
    if (maps.mask[hue] != 0) {
        hue = maps.hue[hue] & 255;
        sat = maps.sat[sat] < 255 ? maps.sat[sat] : 255;
        val = maps.val[val] < 255 ? maps.val[val] : 255;
    }
    return hue | sat << 8 | val << 16;
}

// The scalar route for palette entries and grey samples. A pixel the mask leaves out still makes
// the trip to HSV and back, as it does in the row route.
inline void Remap8(const HueMaps &maps, uint8_t &r, uint8_t &g, uint8_t &b) {
    const uint32_t hsv = RemapWord8(maps, RGBToHSV8(r, g, b));
    const uint32_t rgb = HSVToRGB8(hsv & 255, (hsv >> 8) & 255, hsv >> 16);
    r = static_cast<uint8_t>(rgb);
    g = static_cast<uint8_t>(rgb >> 8);
    b = static_cast<uint8_t>(rgb >> 16);
}

inline void Remap16(const HueMaps &maps, bool coarse, uint16_t &r, uint16_t &g, uint16_t &b) {
    uint32_t hue, sat, val;
    RGBToHSV16(r, g, b, &hue, &sat, &val);
    // The hue circle has 65792 steps; hues past 65535 wrap before they index a map.
    const uint32_t index = hue & 0xFFFF;
    // Maps of 4096 entries are indexed by the upper 12 bits of each 16-bit part, and their entries
    // are 12-bit values.
    if (coarse) {
        const uint32_t h4 = index >> 4, s4 = sat >> 4, v4 = val >> 4;
        if (maps.mask[h4] != 0) {
            // Entries are widened to 64 bits before the shift so that large ones do not lose their
            // upper bits ahead of the mask or limit. Hue entry 4096 wraps to 0, while saturation
            // entry 5000 becomes 80000 and is limited to 65535.
            hue = static_cast<uint32_t>((static_cast<uint64_t>(maps.hue[h4]) << 4) & 0xFFFF);
            sat = static_cast<uint32_t>(Clamp<uint64_t>(static_cast<uint64_t>(maps.sat[s4]) << 4, 0, 65535));
            val = static_cast<uint32_t>(Clamp<uint64_t>(static_cast<uint64_t>(maps.val[v4]) << 4, 0, 65535));
        } else {
            // Pixels outside the mask are also cut to 12 bits a part in this mode: value 65535
            // becomes 65520.
            hue = h4 << 4;
            sat = s4 << 4;
            val = v4 << 4;
        }
    } else if (maps.mask[index] != 0) {
        // Here each map must have 65536 entries, since index, sat and val can all reach 65535.
        hue = maps.hue[index] & 0xFFFF;
        sat = maps.sat[sat] < 65535 ? maps.sat[sat] : 65535;
        val = maps.val[val] < 65535 ? maps.val[val] : 65535;
    }
    uint32_t r2, g2, b2;
    HSVToRGB16(hue, sat, val, &r2, &g2, &b2);
    r = static_cast<uint16_t>(r2);
    g = static_cast<uint16_t>(g2);
    b = static_cast<uint16_t>(b2);
}

// A one-channel sample takes the blue result at 8 bits and the red result at 16 bits.
void RemapHueRows8(const RowKernels8 &kernels, uint32_t spanCount, void *row, const int32_t *spans,
                   uint32_t channels, const HueMaps &maps) {
    if (channels == 3) {
        ThroughHueWords(kernels, spanCount, row, spans, [&maps](uint32_t *words, size_t n) {
            for (size_t i = 0; i < n; ++i) words[i] = RemapWord8(maps, words[i]);
        });
        return;
    }
    uint8_t *p = static_cast<uint8_t *>(row);
    for (uint32_t k = 0; k + 1 < spanCount; k += 2) {
        for (int64_t x = spans[k]; x < spans[k + 1]; ++x) {
            // Three equal samples convert to hue 0 and saturation 0, so mask entry 0 decides for
            // every grey sample, and its new saturation is entry 0 of the saturation map.
            uint8_t r = p[x], g = p[x], b = p[x];
            Remap8(maps, r, g, b);
            p[x] = b;
        }
    }
}

void RemapHueRows16(uint32_t spanCount, void *row, const int32_t *spans, uint32_t channels,
                    const HueMaps &maps, uint32_t length) {
    // This length alone selects the 12-bit lookup. RunRowPath has already refused other lengths
    // below 65536 for 16-bit rows.
    const bool coarse = length == 4096;
    if (channels == 3) {
        ForSpanPixels<uint16_t>(spanCount, row, spans, [&maps, coarse](uint16_t &r, uint16_t &g, uint16_t &b) {
            Remap16(maps, coarse, r, g, b);
        });
        return;
    }
    uint16_t *p = static_cast<uint16_t *>(row);
    for (uint32_t k = 0; k + 1 < spanCount; k += 2) {
        for (int64_t x = spans[k]; x < spans[k + 1]; ++x) {
            uint16_t r = p[x], g = p[x], b = p[x];
            Remap16(maps, coarse, r, g, b);
            p[x] = r;
        }
    }
}

// ---- the common course of the three operations ------------------------------------------------

enum class Edit { Hue, Saturation, Remap };

struct EditArgs {
    Edit kind;
    // Both are in 256ths: of a full turn for the hue, of the present saturation for the factor.
    // Remap does not read it.
    int64_t amount;  // hue shift or saturation factor
    // Read only for Remap; the other two edits leave the pointers null.
    HueMaps maps;
    uint32_t length;
};

int32_t CheckBitmap(const BitmapDescriptor *bitmap) {
    // The null test has to come before the flags are read. Callers return any result other than
    // RES_SUCCESS unchanged.
    if (bitmap == nullptr || (bitmap->flags & BITMAP_FLAG_ALLOCATED) == 0) return RES_FAILURE;
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    if (bitmap->flags & BITMAP_FLAG_SIGNED) return RES_SIGNED_DATA_NOT_SUPPORTED;
    return RES_SUCCESS;
}

// A palette entry is shared by every pixel that holds its index, so editing it cannot be confined
// to a region. With a region the rows are edited instead.
inline bool UsesPalettePath(const BitmapDescriptor *bitmap) {
    return bitmap->bitsPerPixel <= 8 && bitmap->regionData == nullptr;
}

// Applies the same 8-bit forms as the row kernels to each palette colour; the pixel indices stay
// as they are.
void EditPalette(PaletteEntry *entries, int32_t count, const EditArgs &args) {
    for (int32_t i = 0; i < count; ++i) {
        uint8_t r = entries[i].red, g = entries[i].green, b = entries[i].blue;
        switch (args.kind) {
        case Edit::Hue: {
            const uint32_t hsv = RGBToHSV8(r, g, b);
            // The sum is signed and the mask takes it round the circle, so negative shifts work:
            // hue 10 with -64 gives 202.
            const uint32_t hue = static_cast<uint32_t>((static_cast<int64_t>(hsv & 255) + args.amount) & 255);
            const uint32_t rgb = HSVToRGB8(hue, (hsv >> 8) & 255, hsv >> 16);
            r = static_cast<uint8_t>(rgb);
            g = static_cast<uint8_t>(rgb >> 8);
            b = static_cast<uint8_t>(rgb >> 16);
            break;
        }
        case Edit::Saturation: Saturate8(args.amount, r, g, b); break;
        case Edit::Remap: Remap8(args.maps, r, g, b); break;
        }
        entries[i].red = r;
        entries[i].green = g;
        entries[i].blue = b;
    }
}

int32_t RunPalettePath(BitmapDescriptor *bitmap, const EditArgs &args) {
    PaletteEntry entries[256];
    // The clamp keeps the count within the local array and turns a negative count into 0.
    const int32_t count = Clamp<int32_t>(bitmap->paletteEntries, 0, 256);
    // The answer is compared with the unclamped count, and a smaller one ends the edit before
    // anything is written.
    if (GetBitmapColors(bitmap, 0, count, entries) < bitmap->paletteEntries) return RES_FAILURE;
    void *userData = nullptr;
    const StatusCallback callback = GetStatusCallback(&userData);
    if (callback != nullptr) {
        // The callback is asked at 0 percent, before the palette is written, so an answer other
        // than 1 leaves the bitmap as it was. Its answer at 100 percent becomes the result.
        const int32_t answer = callback(0, userData);
        if (answer != 1) return answer;
    }
    EditPalette(entries, count, args);
    PutBitmapColors(bitmap, 0, count, entries);
    return callback != nullptr ? callback(100, userData) : RES_SUCCESS;
}

// Reads each row into a working buffer, edits the pixels of its spans and writes it back. The
// working depth and channel count come from the opened context, not from the descriptor.
int32_t RunRowPath(BitmapDescriptor *bitmap, const EditArgs &args) {
    RowAccessPtr context;
    const int32_t open = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE, &context);
    if (open != RES_SUCCESS) return open;
    RowAccessContext *opened = context.get();
    // Both buffers are declared after the context, so they are released before it on every return.
    KernelBuffer<void> buffer(AllocRowBuffer(opened));
    KernelBuffer<void> spans(AllocRowSpanBuffer(opened));
    if (!buffer || !spans) return RES_NO_MEMORY;
    const uint32_t bits = GetRowWorkBitsPerChannel(opened);
    const uint32_t channels = GetRowWorkChannels(opened);
    // Remap maps must cover the samples the working rows hold.
    if (args.kind == Edit::Remap && bits == 16 && args.length != 4096 && args.length < 65536)
        return RES_INVALID_PARAMETER;
    // All refusals come before this point, so an unusable map or a failed allocation ends the call
    // with no row read.
    int32_t result = InitRowProgressFull(opened, bitmap);
    if (result != RES_SUCCESS) return result;
    RECT rect;
    GetRowAccessRect(opened, &rect);
    int32_t *spanList = static_cast<int32_t *>(spans.get());
    const RowKernels8 kernels;
    for (int32_t row = rect.top; row < rect.bottom; ++row) {
        uint32_t spanCount = 0;
        result = ReadRow(opened, buffer.get(), row, spanList, &spanCount);
        // A failure ends the loop and is returned; rows already handed to WriteRow are not
        // restored here.
        if (result != RES_SUCCESS) break;
        void *pixels = buffer.get();
        switch (args.kind) {
        case Edit::Hue:
            if (bits == 16)
                HueRows16(spanCount, pixels, spanList, channels, args.amount);
            else
                HueRows8(kernels, spanCount, pixels, spanList, channels, args.amount);
            break;
        case Edit::Saturation:
            if (bits == 16)
                SaturationRows16(spanCount, pixels, spanList, channels, args.amount);
            else
                SaturationRows8(kernels, spanCount, pixels, spanList, channels, args.amount);
            break;
        case Edit::Remap:
            // The 8-bit route needs no length test here, since PX_RemapBitmapHue accepts no length
            // below 256.
            if (bits == 16)
                RemapHueRows16(spanCount, pixels, spanList, channels, args.maps, args.length);
            else
                RemapHueRows8(kernels, spanCount, pixels, spanList, channels, args.maps);
            break;
        }
        result = WriteRow(opened, buffer.get(), row, spanList, spanCount);
        if (result != RES_SUCCESS) break;
    }
    return result;
}

int32_t RunEdit(BitmapDescriptor *bitmap, const EditArgs &args) {
    return UsesPalettePath(bitmap) ? RunPalettePath(bitmap, args) : RunRowPath(bitmap, args);
}

// The sample depth the edit will see: 8 on the palette path, else that of the rows the
// row-access context opens in its usual mode.
inline bool HasDeepSamples(const BitmapDescriptor *bitmap) {
    if (UsesPalettePath(bitmap)) return false;
    return bitmap->bitsPerPixel >= 48 || bitmap->colorOrder == BITMAP_ORDER_GRAY;
}

}  // namespace

PX_EXPORT int32_t PXAPI PX_ChangeBitmapHue(BitmapDescriptor *bitmap, int32_t angle) {
    const int32_t check = CheckBitmap(bitmap);
    if (check != RES_SUCCESS) return check;
    // Degrees become 256ths of a turn, cut toward zero: 90 gives 64, -90 gives -64 and 1 gives 0.
    // The product is taken in 64 bits so that no angle overflows. A shift of 0 still runs the
    // whole edit.
    EditArgs args{Edit::Hue, static_cast<int64_t>(angle) * 256 / 360, {}, 0};
    return RunEdit(bitmap, args);
}

PX_EXPORT int32_t PXAPI PX_ChangeBitmapSaturation(BitmapDescriptor *bitmap, int32_t change) {
    const int32_t check = CheckBitmap(bitmap);
    if (check != RES_SUCCESS) return check;
    if (change < -1000 || change > 1000) return RES_INVALID_PARAMETER;
    // Thousandths become 256ths with the scale ending at 255: 1000 gives 255 and 500 gives 128.
    // The division cuts toward zero after the 500 is added, so the factor runs from -254 to 255.
    EditArgs args{Edit::Saturation, (static_cast<int64_t>(change) * 255 + 500) / 1000, {}, 0};
    return RunEdit(bitmap, args);
}

PX_EXPORT int32_t PXAPI PX_RemapBitmapHue(BitmapDescriptor *bitmap, const uint32_t *mask,
                                          const uint32_t *hueMap, const uint32_t *satMap,
                                          const uint32_t *valMap, uint32_t length) {
    const int32_t check = CheckBitmap(bitmap);
    if (check != RES_SUCCESS) return check;
    // Maps shorter than the sample range would be read past their end.
    if (HasDeepSamples(bitmap) ? (length != 4096 && length < 65536) : length < 256)
        return RES_INVALID_PARAMETER;
    // No sample indexes past 65535, so longer defaults would never be read.
    const uint32_t entries = length < 65536 ? length : 65536;
    auto ones = AllocKernelArray<uint32_t>(entries);
    auto identity = AllocKernelArray<uint32_t>(entries);
    if (!ones || !identity) return RES_NO_MEMORY;
    uint32_t *one = ones.get();
    uint32_t *same = identity.get();
    for (uint32_t i = 0; i < entries; ++i) {
        one[i] = 1;
        same[i] = i;
    }
    // The maps are borrowed, so ones and identity must stay alive until RunEdit returns. The
    // caller's own length is passed on, because 4096 selects the 12-bit lookup.
    EditArgs args{Edit::Remap, 0,
                  {mask ? mask : one, hueMap ? hueMap : same, satMap ? satMap : same, valMap ? valMap : same},
                  length};
    return RunEdit(bitmap, args);
}
