// Sample access in stored rows, shared by the kernel's row code, its conversions, the
// geometry services and the drawing code: packed indices of 1 to 8 bits (most
// significant bits first), 12-bit grey packed two samples in three bytes, little-endian
// 16-bit words, the channel positions of colour pixels and the grey ramp palette.
#pragma once

#include "pxproc/kernel.h"

#include <cstdint>
#include <cstddef>

namespace pxcore {

// Sample k of a 12-bit row: even samples take byte 0 and the low nibble of byte 1, odd
// samples the high nibble of byte 1 and byte 2.
inline uint32_t Get12(const uint8_t *row, int64_t k) {
    const uint8_t *p = row + (k >> 1) * 3;
    return (k & 1) ? (uint32_t)(p[1] >> 4) | ((uint32_t)p[2] << 4)
                   : (uint32_t)p[0] | ((uint32_t)(p[1] & 0x0F) << 8);
}

// Stores the low 12 bits of v as sample k, leaving the neighbouring sample alone.
inline void Put12(uint8_t *row, int64_t k, uint32_t v) {
    uint8_t *p = row + (k >> 1) * 3;
    if (k & 1) {
        p[1] = (uint8_t)((p[1] & 0x0F) | ((v & 0x0F) << 4));
        p[2] = (uint8_t)(v >> 4);
    } else {
        p[0] = (uint8_t)v;
        p[1] = (uint8_t)((p[1] & 0xF0) | ((v >> 8) & 0x0F));
    }
}

inline uint32_t Load16(const uint8_t *p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8); }
inline void Store16(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

// Index k of a row of bpp-bit indices (1 to 8); a pixel may straddle two bytes, and the
// second byte is read only then.
inline uint32_t GetIndex(const uint8_t *row, uint32_t bpp, int64_t k) {
    const uint64_t bit = (uint64_t)k * bpp;
    const uint32_t offset = (uint32_t)(bit & 7), mask = (1u << bpp) - 1u;
    uint32_t window = (uint32_t)row[bit >> 3] << 8;
    if (offset + bpp > 8) window |= row[(bit >> 3) + 1];
    return (window >> (16 - bpp - offset)) & mask;
}

// Stores index k, leaving the other bits of the bytes it touches alone.
inline void PutIndex(uint8_t *row, uint32_t bpp, int64_t k, uint32_t index) {
    const uint64_t bit = (uint64_t)k * bpp;
    const size_t byte = (size_t)(bit >> 3);
    const uint32_t offset = (uint32_t)(bit & 7), mask = (1u << bpp) - 1u;
    const uint32_t shift = 16 - bpp - offset;
    const bool straddles = offset + bpp > 8;
    uint32_t window = ((uint32_t)row[byte] << 8) | (straddles ? row[byte + 1] : 0u);
    window = (window & ~(mask << shift)) | ((index & mask) << shift);
    row[byte] = (uint8_t)(window >> 8);
    if (straddles) row[byte + 1] = (uint8_t)window;
}

// 12-bit samples and 16-bit samples of the grey order hold grey levels.
inline bool IsDeepGrey(int32_t bpp, int32_t order) {
    return bpp == 12 || (bpp == 16 && order == BITMAP_ORDER_GRAY);
}

// Sample positions of red, green, blue and the unused fourth sample in a colour pixel of
// three or four samples; extra is -1 for three. Unknown orders count as blue first.
struct ChannelPositions {
    int32_t red, green, blue, extra;
};
inline ChannelPositions ChannelPositionsOf(int32_t order, bool four) {
    if (order == BITMAP_ORDER_RGB || (order == BITMAP_ORDER_ALT && !four))
        return {0, 1, 2, four ? 3 : -1};
    if (order == BITMAP_ORDER_ALT) return {1, 2, 3, 0};
    return {2, 1, 0, four ? 3 : -1};
}

// Black to white in equal steps; a single entry is black.
inline void FillGreyRamp(PaletteEntry *palette, int32_t entries) {
    for (int32_t i = 0; i < entries; ++i) {
        uint8_t level = entries > 1 ? (uint8_t)(i * 255 / (entries - 1)) : 0;
        palette[i] = PaletteEntry{level, level, level, 0};
    }
}

}  // namespace pxcore
