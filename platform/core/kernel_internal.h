// Internal helpers shared by the kernel's source files: descriptor checks and the byte
// arithmetic of stored rows.
#pragma once

#include "pxproc/kernel.h"

#include <cstdint>

namespace pxcore {

// Largest stored row we accept, and the largest pixel block; both keep every byte count
// and offset of a row computable in 32 bits and a whole bitmap far below size_t limits.
constexpr uint64_t kMaxRowBytes = 0x7FFFFFFFull;
constexpr uint64_t kMaxBitmapBytes = 1ull << 40;

inline bool IsStoredDepth(int32_t bpp) {
    return (bpp >= 1 && bpp <= 8) || bpp == 12 || bpp == 16 || bpp == 24 || bpp == 32 ||
           bpp == 48 || bpp == 64;
}

// Stored bytes of one row padded to 4 bytes, or 0 when the row would be too long.
inline uint64_t PaddedRowBytes(int64_t width, int32_t bpp) {
    uint64_t bytes = ((uint64_t)width * (uint64_t)bpp + 31u) / 32u * 4u;
    return bytes > kMaxRowBytes ? 0 : bytes;
}

// Checks shared by most calls: 1 when the descriptor may be used.
inline int32_t CheckDescriptor(const BitmapDescriptor *bitmap) {
    if (!bitmap) return RES_NULL_POINTER;
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    return RES_SUCCESS;
}

// An allocated bitmap whose geometry is sound enough to address its rows.
inline bool HasPixels(const BitmapDescriptor *bitmap) {
    return (bitmap->flags & BITMAP_FLAG_ALLOCATED) && bitmap->data && bitmap->width > 0 &&
           bitmap->height > 0 && IsStoredDepth(bitmap->bitsPerPixel) &&
           (uint64_t)bitmap->bytesPerLine >= ((uint64_t)bitmap->width * bitmap->bitsPerPixel + 7) / 8;
}

}  // namespace pxcore
