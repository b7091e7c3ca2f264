// Palette and row frames shared by the weighted grey, coloured grey, swap and balance
// operations (defined in gray_scale.cpp).
#pragma once

#include "frame/frame.h"

namespace channelframe {

// Edits count palette entries (blue, green, red, reserved) in place.
using PaletteEdit = void (*)(PaletteEntry *entries, int32_t count, const void *args);
// Edits the pixels left .. right - 1 of one working row of three channels (blue, green,
// red) with 8- or 16-bit samples.
using RowEdit = void (*)(void *row, int32_t left, int32_t right, uint32_t bitsPerChannel,
                         const void *args);

int32_t ClampPaletteCount(const BitmapDescriptor *bitmap);
void ReadPaletteSilenced(const BitmapDescriptor *bitmap, PaletteEntry *buffer);
int32_t EditPaletteWithProgress(BitmapDescriptor *bitmap, PaletteEntry *buffer, PaletteEdit edit,
                                const void *args);
int32_t EditColourRows(BitmapDescriptor *bitmap, RowEdit edit, const void *args);

}  // namespace channelframe
