// Swap and balance colours: the three channels of every pixel (palette entry) permuted,
// or recombined with double-precision shares.
#include "frame/frame.h"

#include <cstdint>
#include <initializer_list>

#include "tone/channel_frame.h"

namespace {

// Source channel (0 blue, 1 green, 2 red) of the new blue, green and red.
struct Permutation {
    int32_t blue, green, red;
};

// By the lowest set flag bit: SWAP_TO_GRB, _BGR, _RBG, _BRG, _GBR.
constexpr Permutation kPermutations[5] = {
    {0, 2, 1},  // green, red, blue
    {2, 1, 0},  // blue, green, red
    {1, 0, 2},  // red, blue, green
    {1, 2, 0},  // blue, red, green
    {2, 0, 1},  // green, blue, red
};

template <typename Sample>
void SwapRow(Sample *row, int32_t left, int32_t right, const Permutation &p) {
    for (Sample *q = row + 3 * static_cast<int64_t>(left), *end = row + 3 * static_cast<int64_t>(right);
         q < end; q += 3) {
        const Sample in[3] = {q[0], q[1], q[2]};
        q[0] = in[p.blue];
        q[1] = in[p.green];
        q[2] = in[p.red];
    }
}

void SwapRows(void *row, int32_t left, int32_t right, uint32_t bits, const void *args) {
    const Permutation &p = *static_cast<const Permutation *>(args);
    if (bits == 16)
        SwapRow(static_cast<uint16_t *>(row), left, right, p);
    else
        SwapRow(static_cast<uint8_t *>(row), left, right, p);
}

void SwapPalette(PaletteEntry *entries, int32_t count, const void *args) {
    const Permutation &p = *static_cast<const Permutation *>(args);
    for (int32_t i = 0; i < count; ++i) {
        PaletteEntry &e = entries[i];
        const uint8_t in[3] = {e.blue, e.green, e.red};
        e.blue = in[p.blue];
        e.green = in[p.green];
        e.red = in[p.red];
    }
}

// Shares by output channel: out = R x fromRed + G x fromGreen + B x fromBlue.
struct Shares {
    double fromRed, fromGreen, fromBlue;
};

struct Balance {
    Shares red, green, blue;
};

// Clamped in double before the conversion: a sum beyond the integer range (large shares
// have no upper limit) would otherwise convert to garbage. NaN counts as 0.
inline uint32_t ClampShare(double sum, double maximum) {
    if (!(sum > 0.0)) return 0;
    if (sum >= maximum) return static_cast<uint32_t>(maximum);
    return static_cast<uint32_t>(sum);
}

inline double Mix(const Shares &s, double red, double green, double blue) {
    return red * s.fromRed + green * s.fromGreen + blue * s.fromBlue;
}

template <typename Sample>
void BalanceRow(Sample *row, int32_t left, int32_t right, const Balance &b, double maximum) {
    for (Sample *q = row + 3 * static_cast<int64_t>(left), *end = row + 3 * static_cast<int64_t>(right);
         q < end; q += 3) {
        const double blue = q[0], green = q[1], red = q[2];
        q[0] = static_cast<Sample>(ClampShare(Mix(b.blue, red, green, blue), maximum));
        q[1] = static_cast<Sample>(ClampShare(Mix(b.green, red, green, blue), maximum));
        q[2] = static_cast<Sample>(ClampShare(Mix(b.red, red, green, blue), maximum));
    }
}

void BalanceRows(void *row, int32_t left, int32_t right, uint32_t bits, const void *args) {
    const Balance &b = *static_cast<const Balance *>(args);
    if (bits == 16)
        BalanceRow(static_cast<uint16_t *>(row), left, right, b, 65535.0);
    else
        BalanceRow(static_cast<uint8_t *>(row), left, right, b, 255.0);
}

void BalancePalette(PaletteEntry *entries, int32_t count, const void *args) {
    const Balance &b = *static_cast<const Balance *>(args);
    for (int32_t i = 0; i < count; ++i) {
        PaletteEntry &e = entries[i];
        const double blue = e.blue, green = e.green, red = e.red;
        e.blue = static_cast<uint8_t>(ClampShare(Mix(b.blue, red, green, blue), 255.0));
        e.green = static_cast<uint8_t>(ClampShare(Mix(b.green, red, green, blue), 255.0));
        e.red = static_cast<uint8_t>(ClampShare(Mix(b.red, red, green, blue), 255.0));
    }
}

inline bool HasNegativeShare(const BalanceColorFactors &f) {
    return f.toRed < 0.0 || f.toGreen < 0.0 || f.toBlue < 0.0;
}

int32_t RecombineChannels(BitmapDescriptor *bitmap, channelframe::PaletteEdit paletteEdit,
                          channelframe::RowEdit rowEdit, const void *args) {
    PaletteEntry palette[256];
    channelframe::ReadPaletteSilenced(bitmap, palette);
    if (bitmap->bitsPerPixel <= 8)
        return channelframe::EditPaletteWithProgress(bitmap, palette, paletteEdit, args);
    return channelframe::EditColourRows(bitmap, rowEdit, args);
}

}  // namespace

PX_EXPORT int32_t PXAPI PX_SwapColors(BitmapDescriptor *bitmap, uint32_t flags) {
    if (bitmap == nullptr) return RES_FAILURE;
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    if (IsGrayScaleBitmap(bitmap) != 0) {
        ReportProgressDone(bitmap);
        return RES_SUCCESS;
    }
    int32_t chosen = -1;
    for (int32_t bit = 0; bit < 5 && chosen < 0; ++bit)
        if (flags & (1u << bit)) chosen = bit;
    if (chosen < 0) return RES_INVALID_PARAMETER;
    return RecombineChannels(bitmap, SwapPalette, SwapRows, &kPermutations[chosen]);
}

PX_EXPORT int32_t PXAPI PX_BalanceColors(BitmapDescriptor *bitmap, const BalanceColorFactors *red,
                                         const BalanceColorFactors *green,
                                         const BalanceColorFactors *blue) {
    if (bitmap == nullptr) return RES_FAILURE;
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    for (const BalanceColorFactors *record : {red, green, blue}) {
        const int32_t check = CheckRecordEntry(record, BALANCE_COLOR_FACTORS_SIZE);
        if (check != RES_SUCCESS) return check;
    }
    if (IsGrayScaleBitmap(bitmap) != 0) return RES_NEEDS_COLOR;
    for (const BalanceColorFactors *record : {red, green, blue})
        if (HasNegativeShare(*record)) return RES_INVALID_PARAMETER;
    // The records are by input channel; the pixel loops want them by output channel.
    const Balance balance{{red->toRed, green->toRed, blue->toRed},
                          {red->toGreen, green->toGreen, blue->toGreen},
                          {red->toBlue, green->toBlue, blue->toBlue}};
    return RecombineChannels(bitmap, BalancePalette, BalanceRows, &balance);
}
