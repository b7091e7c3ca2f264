// Shared machinery of the geometry and conversion services: bitmaps handled as unpacked
// images (one unit of 1, 2 or bpp/8 bytes per pixel), colour encoding of one unit, pixel
// storage replacement and the region as a byte mask.
#pragma once

#include "pxproc/kernel.h"
#include "pxproc/kernel_ext.h"
#include "pxproc/region.h"
#include "platform/core/kernel_internal.h"
#include "platform/core/owned_memory.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace pxgeo {

using FreeDeleter = pxcore::MemoryDeleter;
using Block = std::unique_ptr<uint8_t[], FreeDeleter>;

// A block of bytes computed in 64 bits; null when the size is absurd or memory is short.
inline Block AllocBlock(uint64_t bytes, bool zero = false) {
    if (bytes > pxcore::kMaxBitmapBytes || bytes > SIZE_MAX) return Block();
    void *p = zero ? AllocMemoryFlags((size_t)(bytes ? bytes : 1), 1) : AllocMemory((size_t)(bytes ? bytes : 1));
    return Block(static_cast<uint8_t *>(p));
}

// Bytes of one unpacked pixel: sub-byte indices take a byte, packed 12-bit grey two.
inline int32_t UnitBytes(int32_t bpp) { return bpp <= 8 ? 1 : bpp == 12 ? 2 : bpp / 8; }

// An unpacked image: rows of width * unit bytes, no padding.
struct Image {
    Block pixels;
    int32_t width = 0;
    int32_t height = 0;
    int32_t unit = 1;
    uint8_t *Row(int32_t r) const { return pixels.get() + (size_t)r * (size_t)width * (size_t)unit; }
};

void UnpackRow(const uint8_t *row, int32_t bpp, int32_t width, uint8_t *out);
void PackRow(const uint8_t *in, int32_t bpp, int32_t width, uint8_t *row);

// 1 when the bitmap is allocated and its geometry is sound.
int32_t CheckPixels(const BitmapDescriptor *bitmap);
// The bitmap's pixels unpacked; RES_NO_MEMORY on failure.
int32_t LoadImage(const BitmapDescriptor *bitmap, Image &image);
// Replaces the bitmap's pixel storage by the image (new width and height), freeing the old.
int32_t StoreImage(BitmapDescriptor *bitmap, const Image &image);
// Fresh storage for an image of the given size, zeroed.
int32_t MakeImage(Image &image, int32_t width, int32_t height, int32_t unit);

// The region as a mask of 0/1 bytes over the bitmap (false when the bitmap has none).
int32_t LoadRegionMask(const BitmapDescriptor *bitmap, Image &mask, bool &hasRegion);
// Makes the mask the bitmap's region (the bitmap's width and height must match it).
int32_t StoreRegionMask(BitmapDescriptor *bitmap, const Image &mask);
// Stores new pixels and, with a mask, the region made from it, both or neither.
int32_t StorePicture(BitmapDescriptor *bitmap, const Image &pixels, const Image *mask);

// The significant field of 12/16-bit grey: shift (low bit) and bit count.
void GreyField(const BitmapDescriptor *bitmap, int32_t &low, int32_t &bits);
// A colour as one unpacked unit of the bitmap's format (palette: nearest entry).
void EncodeColor(const BitmapDescriptor *bitmap, ColorValue color, uint8_t *unit);
// One unpacked unit as a colour (12/16-bit grey: bit 26 plus the 16-bit level).
ColorValue DecodeUnit(const BitmapDescriptor *bitmap, const uint8_t *unit);
// Index of the palette entry nearest to (r, g, b): squared distance, lowest index on ties.
int32_t NearestEntry(const PaletteEntry *palette, int32_t entries, int32_t r, int32_t g, int32_t b);

// How the units of a format may be blended: channels of 8 or 16 bits, or not at all.
struct Blend {
    int32_t channels = 0;  // 0: nearest pixel only
    int32_t sampleBytes = 1;
};
Blend BlendOf(const BitmapDescriptor *bitmap);

// Progress reporter over start..end (percent), through the installed status callback.
struct Progress {
    StatusCallback callback = nullptr;
    void *user = nullptr;
    int32_t start = 0, end = 100, last = -1;
    void Begin(int32_t s, int32_t e) {
        callback = GetStatusCallback(&user);
        start = s;
        end = e;
        last = -1;
    }
    // Reports done/total of the range; the callback's answer (1 without one).
    int32_t Step(int64_t done, int64_t total) {
        if (!callback) return RES_SUCCESS;
        int32_t percent = total > 0 ? (int32_t)(start + (int64_t)(end - start) * done / total) : end;
        if (percent == last) return RES_SUCCESS;
        last = percent;
        return callback(percent, user);
    }
};

// Whole-image re-storing by a flip of the rows followed by quarter turns clockwise.
int32_t TurnImage(const Image &source, int32_t flip, int32_t quarters, Image &target);
// Applies the same turn to the bitmap's pixels and region; progress over the range.
int32_t TurnBitmap(BitmapDescriptor *bitmap, int32_t flip, int32_t quarters, int32_t start,
                   int32_t end);

}  // namespace pxgeo
