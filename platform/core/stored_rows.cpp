// Stored rows: whole rows, row parts from a byte boundary, and the span writes that
// store only the pixels inside a region's spans, at pixel granularity for every depth.
#include "pxproc/kernel.h"
#include "platform/core/kernel_internal.h"
#include "platform/core/pixel_access.h"

#include <cstring>

using namespace pxcore;

namespace {

// Copies pixel rows between a bitmap and caller buffers, and keeps a nesting count of accesses in
// the descriptor's reserved32. Each row function first runs the check below, which tests
// descriptor, buffer, pixels and row number in that order, and forms a row address only after it
// succeeds. Whole rows and row parts move as bytes, cut to what the line holds, while span writes
// clip each span to the bitmap and copy by the method its depth needs. The row copies do not
// consult the access count.
int32_t CheckRow(const BitmapDescriptor *bitmap, const void *buffer, int32_t row) {
    int32_t result = CheckDescriptor(bitmap);
    if (result != RES_SUCCESS) return result;
    if (!buffer) return RES_NULL_POINTER;
    if (!HasPixels(bitmap)) return RES_FAILURE;
    if (row < 0 || row >= bitmap->height) return RES_INVALID_PARAMETER;
    return RES_SUCCESS;
}

// The row must have passed CheckRow; the product is formed in size_t, not in int32_t.
uint8_t *RowAddress(const BitmapDescriptor *bitmap, int32_t row) {
    return bitmap->data + (size_t)row * (size_t)bitmap->bytesPerLine;
}

// Copies bits [from, from + bits) of the source to bit `to` of the destination, bits
// numbered from the most significant bit of byte 0.
void CopyBits(uint8_t *destination, uint64_t to, const uint8_t *source, uint64_t from, uint64_t bits) {
    if (bits == 0) return;
    // With equal bit offsets inside the byte, whole bytes can be copied without shifting.
    if ((to & 7u) == (from & 7u)) {
        // Same phase: masked edges around whole bytes.
        uint8_t *d = destination + to / 8;
        const uint8_t *s = source + from / 8;
        unsigned lead = (unsigned)(to & 7u);
        if (lead) {
            // A run may end inside its first byte: to = 2 and bits = 3 give take = 3 and mask
            // 0x38, leaving nothing for the steps below.
            unsigned take = 8 - lead < bits ? 8 - lead : (unsigned)bits;
            uint8_t mask = (uint8_t)(((1u << take) - 1u) << (8 - lead - take));
            *d = (uint8_t)((*d & ~mask) | (*s & mask));
            ++d;
            ++s;
            bits -= take;
        }
        size_t whole = (size_t)(bits / 8);
        std::memcpy(d, s, whole);
        unsigned tail = (unsigned)(bits & 7u);
        // The bits after the run belong to neighbouring pixels and are kept; a tail of 3 uses mask
        // 0xE0.
        if (tail) {
            uint8_t mask = (uint8_t)(0xFFu << (8 - tail));
            d[whole] = (uint8_t)((d[whole] & ~mask) | (s[whole] & mask));
        }
        return;
    }
    // The offsets differ, so each bit is moved to its new place on its own.
    for (uint64_t i = 0; i < bits; ++i) {
        uint64_t f = from + i, t = to + i;
        unsigned bit = (source[f / 8] >> (7 - (f & 7u))) & 1u;
        uint8_t mask = (uint8_t)(0x80u >> (t & 7u));
        destination[t / 8] = (uint8_t)(bit ? destination[t / 8] | mask : destination[t / 8] & ~mask);
    }
}

}  // namespace

extern "C" {

// The access state is the nesting depth before the call; the end restores it.
uint32_t BeginBitmapAccess(BitmapDescriptor *bitmap) {
    if (CheckDescriptor(bitmap) != RES_SUCCESS) return 0;
    // Returns 0 for the outermost access, the same value as for a rejected descriptor.
    return bitmap->reserved32++;
}

void EndBitmapAccess(BitmapDescriptor *bitmap, uint32_t state) {
    if (CheckDescriptor(bitmap) != RES_SUCCESS) return;
    // Stores the given depth instead of subtracting one, so inner accesses still open are dropped
    // too.
    bitmap->reserved32 = state;
}

int32_t AccessBitmap(BitmapDescriptor *bitmap) {
    int32_t result = CheckDescriptor(bitmap);
    if (result != RES_SUCCESS) return result;
    if (!HasPixels(bitmap)) return RES_FAILURE;
    ++bitmap->reserved32;
    return RES_SUCCESS;
}

int32_t ReleaseBitmap(BitmapDescriptor *bitmap) {
    int32_t result = CheckDescriptor(bitmap);
    if (result != RES_SUCCESS) return result;
    // Refuses an unmatched release, which would wrap the unsigned count.
    if (bitmap->reserved32 == 0) return RES_FAILURE;
    --bitmap->reserved32;
    return RES_SUCCESS;
}

int32_t GetBitmapRow(const BitmapDescriptor *bitmap, void *buffer, int32_t row, uint32_t bytes) {
    int32_t result = CheckRow(bitmap, buffer, row);
    if (result != RES_SUCCESS) return result;
    // A request longer than the line is cut without an error, and the caller is not told the
    // shorter length.
    uint32_t take = bytes < (uint32_t)bitmap->bytesPerLine ? bytes : (uint32_t)bitmap->bytesPerLine;
    std::memcpy(buffer, RowAddress(bitmap, row), take);
    return RES_SUCCESS;
}

int32_t PutBitmapRow(BitmapDescriptor *bitmap, const void *buffer, int32_t row, uint32_t bytes) {
    int32_t result = CheckRow(bitmap, buffer, row);
    if (result != RES_SUCCESS) return result;
    uint32_t take = bytes < (uint32_t)bitmap->bytesPerLine ? bytes : (uint32_t)bitmap->bytesPerLine;
    std::memcpy(RowAddress(bitmap, row), buffer, take);
    return RES_SUCCESS;
}

int32_t GetBitmapRowPart(const BitmapDescriptor *bitmap, void *buffer, int32_t row,
                         int32_t firstColumn, uint32_t bytes) {
    int32_t result = CheckRow(bitmap, buffer, row);
    if (result != RES_SUCCESS) return result;
    // A first column equal to the width is accepted.
    if (firstColumn < 0 || firstColumn > bitmap->width) return RES_INVALID_PARAMETER;
    // Rounds down to a byte: at 4 bits per pixel, column 5 gives offset 2, so the buffer begins
    // with column 4.
    uint64_t offset = (uint64_t)firstColumn * (uint64_t)bitmap->bitsPerPixel / 8;
    uint64_t left = (uint64_t)bitmap->bytesPerLine - offset;
    uint64_t take = bytes < left ? bytes : left;
    std::memcpy(buffer, RowAddress(bitmap, row) + offset, (size_t)take);
    return RES_SUCCESS;
}

int32_t PutBitmapRowSpans(BitmapDescriptor *bitmap, const void *buffer, int32_t row,
                          int32_t firstColumn, const int32_t *spans, uint32_t count, int32_t mode) {
    (void)mode;  // 1 is the only mode: store the pixels inside the spans
    int32_t result = CheckRow(bitmap, buffer, row);
    if (result != RES_SUCCESS) return result;
    if (count && !spans) return RES_NULL_POINTER;
    const uint8_t *source = static_cast<const uint8_t *>(buffer);
    uint8_t *target = RowAddress(bitmap, row);
    const int64_t bpp = bitmap->bitsPerPixel;
    // Values are taken as start and end pairs, the end exclusive; an odd last value is ignored.
    for (uint32_t i = 0; i + 1 < count; i += 2) {
        // Clip the span to the bitmap, in bitmap columns.
        int64_t start = (int64_t)firstColumn + spans[i];
        int64_t end = (int64_t)firstColumn + spans[i + 1];
        if (start < firstColumn) start = firstColumn;  // never before the buffer's pixel 0
        if (start < 0) start = 0;
        if (end > bitmap->width) end = bitmap->width;
        if (start >= end) continue;
        // With firstColumn -10, width 100 and span 5 to 30, start is clipped from -5 to 0 and end
        // is 20, so 20 pixels are read from buffer pixel 10.
        int64_t pixel = start - firstColumn;  // first buffer pixel
        int64_t n = end - start;
        if (bpp == 12) {
            for (int64_t k = 0; k < n; ++k) Put12(target, start + k, Get12(source, pixel + k));
        } else if (bpp % 8 == 0) {
            std::memcpy(target + start * (bpp / 8), source + pixel * (bpp / 8), (size_t)(n * (bpp / 8)));
        } else {
            // Depths below a byte go by bits, so pixels sharing an edge byte with the span keep
            // their values.
            CopyBits(target, (uint64_t)(start * bpp), source, (uint64_t)(pixel * bpp), (uint64_t)(n * bpp));
        }
    }
    return RES_SUCCESS;
}

}  // extern "C"
