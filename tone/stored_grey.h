// Grey levels (0 dark .. 255 light) of stored rows of every depth, for the operations that
// read a bitmap's stored rows themselves. Colour is weighted (2 x red + 5 x green + blue
// + 4) / 8; palette pixels take the grey of their entry; 16-bit 5-5-5 fields widen as
// c x 8 + c / 4 with red on top for colour order 1; 24- and 32-bit pixels are blue, green,
// red for colour order 1 and red, green, blue otherwise (so colour order 5 reads as red,
// green, blue), 48 and 64 bits by the high bytes of their samples; other depths read 0.
#pragma once

#include "frame/frame.h"

#include <cstdint>

// How the significant bits of 12- and 16-bit grey become a level when no grey lookup
// table is in force and fewer than 8 bits are kept.
enum class DeepGreyScale {
    Stretch,  // value x 255 / mask
    Shift,    // value << (8 - significant bits)
};

struct StoredGreyRow {
    int32_t bitsPerPixel = 0;
    int32_t colorOrder = 0;
    int32_t width = 0;
    uint8_t paletteGrey[256] = {};   // 1..8 bits: the grey of each index, 0 beyond the palette
    // 12-bit and 16-bit grey (colour order 2): (sample >> shift) & mask, from GetBitRangeParams.
    uint32_t mask = 0;
    uint32_t shift = 0;
    int32_t significantBits = 0;
    const PaletteEntry *table = nullptr;  // grey lookup table in force (entries by value)
    uint32_t tableEntries = 0;
    DeepGreyScale scale = DeepGreyScale::Stretch;
};

// Fills the depth, colour order and width of the bitmap and, for 12- and 16-bit grey, the
// bit range: reduced to 8 bits, or kept whole when the grey lookup table is in force.
// Answers GetBitRangeParams' result (1 for other depths). Palettes are the caller's to read.
int32_t InitStoredGreyRow(StoredGreyRow *reader, const BitmapDescriptor *bitmap, DeepGreyScale scale);
// The grey of `count` palette entries, the others 0.
void SetStoredGreyPalette(StoredGreyRow *reader, const PaletteEntry *entries, int32_t count);
// One grey byte per pixel of the stored row.
void ConvertStoredGreyRow(const StoredGreyRow &reader, const uint8_t *stored, uint8_t *grey);
