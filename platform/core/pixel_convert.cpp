// Row conversions between every stored pixel format and the working layouts.
//
// Formats: 1..8 palette indices (most significant bits first), 0 = 8-bit grey bytes,
// 12 = grey packed two samples in three bytes, 16 = grey with colour order 2 and 5-5-5
// colour otherwise, 24, 32, 48, 64 colour (16-bit samples little-endian). Colour orders:
// 1 blue first (B, G, R[, X]); 0 red first (R, G, B[, X]); 5 red first with the unused
// sample of 32- and 64-bit pixels leading (X, R, G, B). Other values count as 1.
// 5-5-5 words hold red in bits 10-14 for order 1 and blue there otherwise. On writes the
// unused byte or sample of 32- and 64-bit pixels and bit 15 of 5-5-5 words are 0.
//
// A row is converted in chunks through an intermediate of three channels that keeps the
// source's precision (8 or 16 bits); chunks run front to back when the target is not
// larger than the source and back to front otherwise, so that no unread input is
// overwritten in place.
#include "pxproc/kernel.h"
#include "platform/core/grey_kernels.h"
#include "platform/core/palette_search.h"
#include "platform/core/row_pack_kernels.h"
#include "platform/core/pixel_access.h"

#include <cstring>

using namespace pxcore;

namespace {

enum class Kind { Indexed, Grey8, Grey12, Grey16, Rgb555, Colour };

struct Format {
    Kind kind;
    int32_t bits;       // stored bits per pixel (8 for the grey code 0)
    bool deep;          // 16-bit channels
    int32_t samples;    // Colour: samples per pixel (3 or 4)
    int32_t blueAt, greenAt, redAt, extraAt;  // Colour: sample positions
    bool redHigh;       // Rgb555: red in bits 10-14
};

bool ParseFormat(int32_t format, int32_t order, Format *f) {
    std::memset(f, 0, sizeof(*f));
    f->extraAt = -1;
    if (format == 0) {
        f->kind = Kind::Grey8;
        f->bits = 8;
        return true;
    }
    f->bits = format;
    if (format >= 1 && format <= 8) {
        f->kind = Kind::Indexed;
        return true;
    }
    if (format == 12) {
        f->kind = Kind::Grey12;
        f->deep = true;
        return true;
    }
    if (format == 16) {
        if (order == BITMAP_ORDER_GRAY) {
            f->kind = Kind::Grey16;
            f->deep = true;
        } else {
            f->kind = Kind::Rgb555;
            f->redHigh = order == BITMAP_ORDER_BGR;
        }
        return true;
    }
    if (format != 24 && format != 32 && format != 48 && format != 64) return false;
    f->kind = Kind::Colour;
    f->deep = format >= 48;
    f->samples = (format == 24 || format == 48) ? 3 : 4;
    const ChannelPositions at = ChannelPositionsOf(order, f->samples == 4);
    f->redAt = at.red, f->greenAt = at.green, f->blueAt = at.blue, f->extraAt = at.extra;
    return true;
}

constexpr int32_t kChunk = 256;  // pixels; a multiple of 8 keeps every chunk byte-aligned

struct Chunk {
    uint16_t blue[kChunk], green[kChunk], red[kChunk];
};

// Significant bits of 12- and 16-bit grey samples.
struct BitRange {
    uint32_t low;
    uint32_t count;
};

void Decode(const Format &f, const uint8_t *row, int64_t first, int32_t n, const PaletteEntry *palette,
            BitRange range, Chunk *c) {
    switch (f.kind) {
    case Kind::Indexed: {
        const uint32_t bits = (uint32_t)f.bits;
        for (int32_t i = 0; i < n; ++i) {
            uint32_t index = GetIndex(row, bits, first + i);
            c->blue[i] = palette[index].blue;
            c->green[i] = palette[index].green;
            c->red[i] = palette[index].red;
        }
        break;
    }
    case Kind::Grey8:
        for (int32_t i = 0; i < n; ++i) c->blue[i] = c->green[i] = c->red[i] = row[first + i];
        break;
    case Kind::Grey12:
    case Kind::Grey16: {
        const uint32_t mask = (1u << range.count) - 1, up = 16 - range.count;
        for (int32_t i = 0; i < n; ++i) {
            uint32_t s = f.kind == Kind::Grey12 ? Get12(row, first + i) : Load16(row + (first + i) * 2);
            uint16_t word = (uint16_t)(((s >> range.low) & mask) << up);
            c->blue[i] = c->green[i] = c->red[i] = word;
        }
        break;
    }
    case Kind::Rgb555:
        for (int32_t i = 0; i < n; ++i) {
            uint32_t w = Load16(row + (first + i) * 2);
            uint32_t high = (w >> 10) & 31, mid = (w >> 5) & 31, low = w & 31;
            uint16_t hv = (uint16_t)((high << 3) | (high >> 2)), lv = (uint16_t)((low << 3) | (low >> 2));
            c->green[i] = (uint16_t)((mid << 3) | (mid >> 2));
            c->red[i] = f.redHigh ? hv : lv;
            c->blue[i] = f.redHigh ? lv : hv;
        }
        break;
    case Kind::Colour:
        if (f.deep) {
            const size_t step = (size_t)f.samples * 2;
            const uint8_t *p = row + (size_t)first * step;
            for (int32_t i = 0; i < n; ++i, p += step) {
                c->blue[i] = (uint16_t)Load16(p + f.blueAt * 2);
                c->green[i] = (uint16_t)Load16(p + f.greenAt * 2);
                c->red[i] = (uint16_t)Load16(p + f.redAt * 2);
            }
        } else {
            const size_t step = (size_t)f.samples;
            const uint8_t *p = row + (size_t)first * step;
            for (int32_t i = 0; i < n; ++i, p += step) {
                c->blue[i] = p[f.blueAt];
                c->green[i] = p[f.greenAt];
                c->red[i] = p[f.redAt];
            }
        }
        break;
    }
}

// The grey level of a pixel at the intermediate's precision.
inline uint32_t Grey(const Chunk *c, int32_t i) {
    return (2u * c->red[i] + 5u * c->green[i] + c->blue[i] + 4u) / 8u;
}

struct Encoder {
    const PaletteEntry *palette;  // Indexed targets
    int32_t colours;
    NearestCache *cache;
};

void Encode(const Format &f, uint8_t *row, int64_t first, int32_t n, const Chunk *c, bool deepIn,
            BitRange range, const Encoder &e) {
    // Channel at 8 bits and at 16 bits, from either precision.
    auto to8 = [deepIn](uint32_t v) { return deepIn ? v >> 8 : v; };
    auto to16 = [deepIn](uint32_t v) { return deepIn ? v : v * 257u; };
    switch (f.kind) {
    case Kind::Indexed: {
        const uint32_t bits = (uint32_t)f.bits;
        uint8_t *out = row + (size_t)(first * bits / 8);
        uint32_t accumulator = 0, filled = 0;
        for (int32_t i = 0; i < n; ++i) {
            uint32_t index = CachedNearest(e.cache, e.palette, e.colours, to8(c->red[i]), to8(c->green[i]),
                                           to8(c->blue[i]));
            accumulator = (accumulator << bits) | index;
            filled += bits;
            while (filled >= 8) {
                filled -= 8;
                *out++ = (uint8_t)(accumulator >> filled);
            }
        }
        if (filled) *out = (uint8_t)(accumulator << (8 - filled));
        break;
    }
    case Kind::Grey8:
        for (int32_t i = 0; i < n; ++i) row[first + i] = (uint8_t)to8(Grey(c, i));
        break;
    case Kind::Grey12:
    case Kind::Grey16: {
        const uint32_t down = 16 - range.count;
        for (int32_t i = 0; i < n; ++i) {
            uint32_t s = (to16(Grey(c, i)) >> down) << range.low;
            if (f.kind == Kind::Grey12)
                Put12(row, first + i, s);
            else
                Store16(row + (first + i) * 2, s);
        }
        break;
    }
    case Kind::Rgb555:
        for (int32_t i = 0; i < n; ++i) {
            uint32_t r = to8(c->red[i]) >> 3, g = to8(c->green[i]) >> 3, b = to8(c->blue[i]) >> 3;
            uint32_t w = f.redHigh ? (r << 10) | (g << 5) | b : (b << 10) | (g << 5) | r;
            Store16(row + (first + i) * 2, w);
        }
        break;
    case Kind::Colour:
        if (f.deep) {
            const size_t step = (size_t)f.samples * 2;
            uint8_t *p = row + (size_t)first * step;
            for (int32_t i = 0; i < n; ++i, p += step) {
                Store16(p + f.blueAt * 2, to16(c->blue[i]));
                Store16(p + f.greenAt * 2, to16(c->green[i]));
                Store16(p + f.redAt * 2, to16(c->red[i]));
                if (f.extraAt >= 0) Store16(p + f.extraAt * 2, 0);
            }
        } else {
            const size_t step = (size_t)f.samples;
            uint8_t *p = row + (size_t)first * step;
            for (int32_t i = 0; i < n; ++i, p += step) {
                p[f.blueAt] = (uint8_t)to8(c->blue[i]);
                p[f.greenAt] = (uint8_t)to8(c->green[i]);
                p[f.redAt] = (uint8_t)to8(c->red[i]);
                if (f.extraAt >= 0) p[f.extraAt] = 0;
            }
        }
        break;
    }
}

// The significant bits of a grey format: the given range when asked for, the whole
// sample otherwise. False for a range that does not lie inside the sample.
bool ResolveRange(const Format &f, uint32_t flags, int32_t low, int32_t high, BitRange *range) {
    int32_t bits = f.kind == Kind::Grey12 ? 12 : 16;
    if (!flags) {
        *range = BitRange{0, (uint32_t)bits};
        return true;
    }
    if (high == -1) high = bits - 1;
    if (low < 0 || high < low || high >= bits) return false;
    *range = BitRange{(uint32_t)low, (uint32_t)(high - low + 1)};
    return true;
}

inline bool IsGreyDeep(const Format &f) { return f.kind == Kind::Grey12 || f.kind == Kind::Grey16; }

}  // namespace

extern "C" {

uint32_t GetConvertedRowSize(int32_t pixels, int32_t sourceBitsPerPixel, int32_t targetPixels,
                             int32_t targetFormat) {
    if (pixels < 0 || targetPixels < 0) return 0;
    int32_t sourceBits = sourceBitsPerPixel == 0 ? 8 : sourceBitsPerPixel;
    if (sourceBits < 1 || sourceBits > 64) return 0;
    uint64_t source = ((uint64_t)pixels * (uint64_t)sourceBits + 7) / 8;
    uint64_t target;
    switch (targetFormat) {
    case 0: target = (uint64_t)targetPixels; break;
    case 16: target = (uint64_t)targetPixels * 2; break;
    case 24: target = (uint64_t)targetPixels * 3; break;
    case 48: target = (uint64_t)targetPixels * 6; break;
    default:
        if (targetFormat < 1 || targetFormat > 64) return 0;
        target = ((uint64_t)targetPixels * (uint64_t)targetFormat + 7) / 8;
    }
    // The buffer first receives the stored row, so it must hold the larger form.
    uint64_t bytes = source > target ? source : target;
    return bytes > UINT32_MAX ? 0 : (uint32_t)bytes;
}

int32_t ConvertPixelBufferExt(void *buffer, int32_t pixels, int32_t sourceFormat, int32_t targetFormat,
                              int32_t sourceOrder, int32_t targetOrder, const PaletteEntry *sourcePalette,
                              const PaletteEntry *targetPalette, uint32_t flags, int32_t lowBit,
                              int32_t highBit) {
    if (!buffer) return RES_NULL_POINTER;
    Format source, target;
    if (pixels < 0 || !ParseFormat(sourceFormat, sourceOrder, &source) ||
        !ParseFormat(targetFormat, targetOrder, &target))
        return RES_INVALID_PARAMETER;
    BitRange sourceRange{0, 16}, targetRange{0, 16};
    // Flags 5 and 7 (bit 2) read stored samples, 0xA and 0xB (bit 3) write them.
    if (IsGreyDeep(source) && !ResolveRange(source, flags & 0x4u, lowBit, highBit, &sourceRange))
        return RES_INVALID_PARAMETER;
    if (IsGreyDeep(target) && !ResolveRange(target, flags & 0x8u, lowBit, highBit, &targetRange))
        return RES_INVALID_PARAMETER;
    if (pixels == 0) return RES_SUCCESS;
    // Rows already in the target layout (24/48-bit in the working order, 8-bit grey).
    if (sourceFormat == targetFormat &&
        ((source.kind == Kind::Colour && source.samples == 3 && source.redAt == target.redAt) ||
         source.kind == Kind::Grey8))
        return RES_SUCCESS;

    // 24- and 32-bit colour to 8-bit grey: whole rows through the grey row kernel, in place.
    if (source.kind == Kind::Colour && !source.deep && target.kind == Kind::Grey8) {
        uint8_t weights[4] = {0, 0, 0, 0};
        weights[source.redAt] = 2;
        weights[source.greenAt] = 5;
        weights[source.blueAt] = 1;
        uint8_t *row = static_cast<uint8_t *>(buffer);
        PickKernel(source.samples == 4 ? kGreyFromColour32 : kGreyFromColour24)(row, row, (size_t)pixels, weights);
        return RES_SUCCESS;
    }

    // 32-bit colour to 24-bit colour: whole rows through the packing kernel, in place.
    if (source.kind == Kind::Colour && !source.deep && source.samples == 4 && target.kind == Kind::Colour &&
        !target.deep && target.samples == 3) {
        uint8_t at[3];
        at[target.blueAt] = (uint8_t)source.blueAt;
        at[target.greenAt] = (uint8_t)source.greenAt;
        at[target.redAt] = (uint8_t)source.redAt;
        uint8_t *row = static_cast<uint8_t *>(buffer);
        PickKernel(kPackRow32To24)(row, row, (size_t)pixels, at);
        return RES_SUCCESS;
    }

    // 24-bit colour to 32-bit colour (fourth byte 0): likewise, from the row's end.
    if (source.kind == Kind::Colour && !source.deep && source.samples == 3 && target.kind == Kind::Colour &&
        !target.deep && target.samples == 4) {
        uint8_t at[3];
        at[source.blueAt] = (uint8_t)target.blueAt;
        at[source.greenAt] = (uint8_t)target.greenAt;
        at[source.redAt] = (uint8_t)target.redAt;
        uint8_t *row = static_cast<uint8_t *>(buffer);
        PickKernel(kUnpackRow24To32)(row, row, (size_t)pixels, at);
        return RES_SUCCESS;
    }

    PaletteEntry ramp[256];
    const PaletteEntry *decodePalette = sourcePalette;
    if (source.kind == Kind::Indexed && !decodePalette) {
        FillGreyRamp(ramp, 1 << source.bits);
        decodePalette = ramp;
    }
    PaletteEntry targetRamp[256];
    NearestCache cache;
    Encoder encoder{targetPalette, target.kind == Kind::Indexed ? 1 << target.bits : 0, &cache};
    if (target.kind == Kind::Indexed) {
        if (!targetPalette) {
            FillGreyRamp(targetRamp, 1 << target.bits);
            encoder.palette = targetRamp;
        }
        ClearNearestCache(&cache);
    }

    uint8_t *row = static_cast<uint8_t *>(buffer);
    const bool backward = target.bits > source.bits;
    const int32_t chunks = (int32_t)(((int64_t)pixels + kChunk - 1) / kChunk);
    Chunk chunk;
    for (int32_t k = 0; k < chunks; ++k) {
        int32_t index = backward ? chunks - 1 - k : k;
        int64_t first = (int64_t)index * kChunk;
        int32_t n = (int32_t)((int64_t)pixels - first < kChunk ? (int64_t)pixels - first : kChunk);
        Decode(source, row, first, n, decodePalette, sourceRange, &chunk);
        Encode(target, row, first, n, &chunk, source.deep, targetRange, encoder);
    }
    return RES_SUCCESS;
}

int32_t ConvertPixelBuffer(void *buffer, int32_t pixels, int32_t sourceFormat, int32_t targetFormat,
                           int32_t sourceOrder, int32_t targetOrder, const PaletteEntry *sourcePalette,
                           const PaletteEntry *targetPalette) {
    return ConvertPixelBufferExt(buffer, pixels, sourceFormat, targetFormat, sourceOrder, targetOrder,
                                 sourcePalette, targetPalette, 0, 0, -1);
}

int32_t GetBitRangeParams(int32_t sourceBits, int32_t targetBits, int32_t lowBit, int32_t highBit,
                          int32_t *count, uint32_t *mask, uint32_t *shift) {
    if (!count || !mask || !shift) return RES_NULL_POINTER;
    if (highBit == -1) highBit = sourceBits - 1;
    if (sourceBits < 1 || sourceBits > 32 || targetBits < 1 || lowBit < 0 || highBit < lowBit ||
        highBit >= sourceBits)
        return RES_INVALID_PARAMETER;
    int32_t n = highBit - lowBit + 1;
    int32_t kept = n < targetBits ? n : targetBits;
    *count = n;
    *mask = kept >= 32 ? 0xFFFFFFFFu : (1u << kept) - 1u;
    *shift = (uint32_t)(highBit + 1 - kept);
    return RES_SUCCESS;
}

}  // extern "C"
