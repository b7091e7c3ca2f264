// Small helpers shared by the families, and the usual entry checks.
#include "frame/frame.h"

#include <cstring>

void *IdentityPointer(void *pointer)
{
    return pointer;
}

// Orders the ring's row pointers so that slot c lands at destination[n / 2]; no pixels are copied.
// With n = 5 and c = 1 the slots come out as 4, 0, 1, 2, 3.
void UnrollRowRingCentered(void *const *ring, void **destination, int32_t n, int32_t c)
{
    if (n < 1)
        return;
    const int32_t half = n / 2;
    for (int32_t i = 0; i < n; ++i) {
        int32_t slot = (c + i - half) % n;
        // The remainder of a negative number is negative or zero in C++, so -1 becomes slot n - 1.
        if (slot < 0)
            slot += n;
        destination[i] = ring[slot];
    }
}

void SetWorkPixelColor(void *pixel, ColorValue colour, uint32_t bitsPerChannel,
                       uint32_t channels)
{
    auto *out = static_cast<uint8_t *>(pixel);
    const uint32_t red = colour & 0xFFu;
    const uint32_t green = (colour >> 8) & 0xFFu;
    const uint32_t blue = (colour >> 16) & 0xFFu;
    // The weights add up to 8 and the 4 rounds to nearest: white stays 255, and pure green gives
    // 1279 / 8 = 159.
    const auto grey = static_cast<uint8_t>((2 * red + 5 * green + blue + 4) / 8);
    if (bitsPerChannel == 8 && channels == 1) {
        out[0] = grey;
    } else if (bitsPerChannel == 8 && channels == 3) {
        out[0] = static_cast<uint8_t>(blue);
        out[1] = static_cast<uint8_t>(green);
        out[2] = static_cast<uint8_t>(red);
    } else if (bitsPerChannel == 16 && channels == 1) {
        // With this flag the low 16 bits are the grey sample itself, stored low byte first, and
        // the weighted grey is not used.
        if (colour & COLOR_VALUE_GRAY16) {
            out[0] = static_cast<uint8_t>(colour & 0xFFu);
            out[1] = static_cast<uint8_t>((colour >> 8) & 0xFFu);
        } else {
            out[0] = grey; // grey x 257, little-endian
            out[1] = grey;
        }
    } else if (bitsPerChannel == 16 && channels == 3) {
        // Doubling the byte spreads 8 bits over the full 16-bit range: 0x80 becomes 0x8080 and 255
        // becomes 65535.
        out[0] = out[1] = static_cast<uint8_t>(blue);
        out[2] = out[3] = static_cast<uint8_t>(green);
        out[4] = out[5] = static_cast<uint8_t>(red);
    }
}

int32_t CheckBitmapEntry(const BitmapDescriptor *bitmap, uint32_t checks)
{
    if (!bitmap)
        return (checks & ENTRY_NULL_IS_FAILURE) ? RES_FAILURE : RES_NULL_POINTER;
    // The size is compared before the flags are read, so a descriptor of another layout is refused
    // first.
    if (bitmap->size != PX_DESCRIPTOR_SIZE)
        return RES_INVALID_STRUCT_SIZE;
    if ((checks & ENTRY_REFUSE_SIGNED) && (bitmap->flags & BITMAP_FLAG_SIGNED))
        return RES_SIGNED_DATA_NOT_SUPPORTED;
    if ((checks & ENTRY_NEEDS_PIXELS) && !(bitmap->flags & BITMAP_FLAG_ALLOCATED))
        return RES_FAILURE;
    return RES_SUCCESS;
}

int32_t CheckRecordEntry(const void *record, uint32_t size)
{
    if (!record)
        return RES_NULL_POINTER;
    uint32_t stated = 0;
    // Copies the leading four bytes, which works for any record type and alignment.
    std::memcpy(&stated, record, sizeof stated);
    return stated == size ? RES_SUCCESS : RES_INVALID_STRUCT_SIZE;
}

void NormalizeBitRange(BitmapDescriptor *bitmap)
{
    // Only -1 is replaced: 16 bits per pixel gives 15.
    if (bitmap->highBit == -1)
        bitmap->highBit = bitmap->bitsPerPixel - 1;
}
