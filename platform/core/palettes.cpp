// Palette access and the palette mapping that turns working rows (8-bit grey or 24-bit
// blue-green-red) back into stored palette indices.
#include "pxproc/kernel.h"
#include "platform/core/kernel_internal.h"
#include "platform/core/palette_search.h"

#include <cstring>

using namespace pxcore;

namespace {

// Usable palette entries of a bitmap: the descriptor's count, at most 2^bpp.
int32_t PaletteSize(const BitmapDescriptor *bitmap) {
    if (!bitmap->palette || bitmap->paletteEntries <= 0 || bitmap->bitsPerPixel < 1 ||
        bitmap->bitsPerPixel > 8)
        return 0;
    int32_t limit = 1 << bitmap->bitsPerPixel;
    return bitmap->paletteEntries < limit ? bitmap->paletteEntries : limit;
}

// The mapping lives in one ...Alt block in the work descriptor's palette field: the
// palette first (so the field still reads as a palette), then the lookup tables.
struct PaletteMapping {
    PaletteEntry palette[256];
    uint8_t grey[256];  // index for each grey level (g, g, g)
    NearestCache cache;
};

constexpr uint32_t kMappingMagic = 0x50414D50u;  // reserved56 while a mapping is prepared

}  // namespace

extern "C" {

// Number of entries copied (clipped to the palette); 0 for bad arguments.
int32_t GetBitmapColors(const BitmapDescriptor *bitmap, int32_t first, int32_t count,
                        PaletteEntry *entries) {
    if (CheckDescriptor(bitmap) != RES_SUCCESS || !entries || first < 0 || count <= 0) return 0;
    int32_t size = PaletteSize(bitmap);
    if (first >= size) return 0;
    int32_t n = count < size - first ? count : size - first;
    std::memcpy(entries, bitmap->palette + first, (size_t)n * sizeof(PaletteEntry));
    return n;
}

// 1 when the entries (clipped to the palette) were written, 0 when nothing could be.
int32_t PutBitmapColors(BitmapDescriptor *bitmap, int32_t first, int32_t count,
                        const PaletteEntry *entries) {
    if (CheckDescriptor(bitmap) != RES_SUCCESS || first < 0 || count < 0) return 0;
    if (count == 0) return 1;
    int32_t size = PaletteSize(bitmap);
    if (!entries || first >= size) return 0;
    int32_t n = count < size - first ? count : size - first;
    std::memmove(bitmap->palette + first, entries, (size_t)n * sizeof(PaletteEntry));
    return 1;
}

// Entries both palettes hold, from the first.
int32_t CopyBitmapPalette(BitmapDescriptor *destination, const BitmapDescriptor *source) {
    int32_t result = CheckDescriptor(destination);
    if (result == RES_SUCCESS) result = CheckDescriptor(source);
    if (result != RES_SUCCESS) return result;
    const int32_t from = PaletteSize(source), to = PaletteSize(destination);
    if (from == 0) return RES_SUCCESS;
    if (to == 0) return RES_INVALID_PARAMETER;
    std::memmove(destination->palette, source->palette, (size_t)(from < to ? from : to) * sizeof(PaletteEntry));
    return RES_SUCCESS;
}

// Copies count entries from first; entries past the palette are returned as zero.
int32_t GetBitmapPalette(const BitmapDescriptor *bitmap, int32_t first, int32_t count,
                         PaletteEntry *entries) {
    int32_t result = CheckDescriptor(bitmap);
    if (result != RES_SUCCESS) return result;
    if (!entries) return RES_NULL_POINTER;
    if (first < 0 || count < 0) return RES_INVALID_PARAMETER;
    int32_t size = PaletteSize(bitmap);
    if (size == 0) return RES_FAILURE;
    int32_t n = first >= size ? 0 : (count < size - first ? count : size - first);
    if (n) std::memcpy(entries, bitmap->palette + first, (size_t)n * sizeof(PaletteEntry));
    if (count > n) std::memset(entries + n, 0, (size_t)(count - n) * sizeof(PaletteEntry));
    return RES_SUCCESS;
}

int32_t CreatePaletteMapping(BitmapDescriptor *work, const PaletteEntry *palette, int32_t colors,
                             int32_t bitsPerPixel, uint32_t flags) {
    (void)flags;
    int32_t result = CheckDescriptor(work);
    if (result != RES_SUCCESS) return result;
    if (!palette) return RES_NULL_POINTER;
    if (bitsPerPixel < 1 || bitsPerPixel > 8 || colors < 1 || colors > 256 || work->width < 0 ||
        (work->bitsPerPixel != 8 && work->bitsPerPixel != 24))
        return RES_INVALID_PARAMETER;
    // Indices that do not fit the stored depth cannot be chosen.
    if (colors > (1 << bitsPerPixel)) colors = 1 << bitsPerPixel;

    PaletteMapping *mapping = static_cast<PaletteMapping *>(AllocMemoryFlagsAlt(sizeof(PaletteMapping), 1));
    if (!mapping) return RES_NO_MEMORY;
    std::memcpy(mapping->palette, palette, (size_t)colors * sizeof(PaletteEntry));
    for (uint32_t g = 0; g < 256; ++g) mapping->grey[g] = (uint8_t)NearestEntry(mapping->palette, colors, g, g, g);
    ClearNearestCache(&mapping->cache);

    if (work->reserved56 == kMappingMagic) FreeMemoryAlt(work->palette);
    work->palette = mapping->palette;
    work->paletteEntries = colors;
    work->reserved56 = kMappingMagic;
    work->reserved60 = (uint32_t)bitsPerPixel;
    return RES_SUCCESS;
}

// Maps work->width working pixels to indices packed at the stored depth, most significant
// bits first; the source and destination may be the same buffer.
int32_t MapRowToPalette(BitmapDescriptor *work, const void *source, void *destination) {
    int32_t result = CheckDescriptor(work);
    if (result != RES_SUCCESS) return result;
    if (!source || !destination) return RES_NULL_POINTER;
    if (work->reserved56 != kMappingMagic || !work->palette) return RES_FAILURE;
    PaletteMapping *mapping = reinterpret_cast<PaletteMapping *>(work->palette);
    const int32_t colours = work->paletteEntries;
    const uint32_t bits = work->reserved60;
    const uint8_t *in = static_cast<const uint8_t *>(source);
    uint8_t *out = static_cast<uint8_t *>(destination);
    const int32_t pixels = work->width;
    const bool grey = work->bitsPerPixel == 8;
    const bool redFirst = work->colorOrder == BITMAP_ORDER_RGB || work->colorOrder == BITMAP_ORDER_ALT;
    const size_t blueAt = redFirst ? 2 : 0, redAt = redFirst ? 0 : 2;

    // Output never runs ahead of the input, so in place works front to back.
    uint32_t accumulator = 0, filled = 0;
    size_t written = 0;
    for (int32_t i = 0; i < pixels; ++i) {
        uint32_t index;
        if (grey) {
            index = mapping->grey[in[i]];
        } else {
            const uint8_t *p = in + (size_t)i * 3;
            index = CachedNearest(&mapping->cache, mapping->palette, colours, p[redAt], p[1], p[blueAt]);
        }
        if (bits == 8) {
            out[written++] = (uint8_t)index;
            continue;
        }
        accumulator = (accumulator << bits) | index;
        filled += bits;
        while (filled >= 8) {
            filled -= 8;
            out[written++] = (uint8_t)(accumulator >> filled);
        }
    }
    if (filled) out[written] = (uint8_t)(accumulator << (8 - filled));
    return RES_SUCCESS;
}

// Ends the mapping; the palette field keeps the block, which the caller frees with
// FreeMemoryAlt.
int32_t FreePaletteMapping(BitmapDescriptor *work) {
    int32_t result = CheckDescriptor(work);
    if (result != RES_SUCCESS) return result;
    work->reserved56 = 0;
    work->reserved60 = 0;
    return RES_SUCCESS;
}

}  // extern "C"
