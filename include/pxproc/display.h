/* Display services of the region library: translation of pixel rows between the
   blue-green-red layout and the display colour spaces. */
#ifndef PXPROC_DISPLAY_H
#define PXPROC_DISPLAY_H

#include "types.h"

PX_BEGIN_DECLS

/* Display colour spaces. A translated pixel holds its components one after another,
   component k at position k, as bytes (8-bit spaces) or 16-bit values (16-bit spaces).
   Every space translates without loss to blue-green-red and back. */
enum {
    DISPLAY_SPACE_BGR = 0x00,        /* blue, green, red */
    DISPLAY_SPACE_CMYK = 0x02,       /* cyan - K, magenta - K, yellow - K, K = min(c, m, y) */
    DISPLAY_SPACE_RGB = 0x03,        /* red, green, blue */
    DISPLAY_SPACE_CMY = 0x04,        /* cyan, magenta, yellow (max - r, max - g, max - b) */
    DISPLAY_SPACE_GREEN_DIFF = 0x06, /* green, blue - green + half, red - green + half,
                                        the differences wrapping in the sample range */
    DISPLAY_SPACE_BGR16 = 0x10,
    DISPLAY_SPACE_RGB16 = 0x40,
    DISPLAY_SPACE_CMY16 = 0x50,
    DISPLAY_SPACE_GREEN_DIFF16 = 0x60,
    DISPLAY_SPACE_CMYK16 = 0x70
};

/* Translates pixelCount pixels from one display space into another of the same sample
   size. The rows may be the same buffer. 1 on success (also for no pixels);
   RES_INVALID_PARAMETER for a null row, a negative count, an unknown space or spaces of
   different sample sizes, before anything is written. */
int32_t TranslateRowColorSpace(const void *sourceRow, void *targetRow, int32_t pixelCount,
                               int32_t sourceSpace, int32_t targetSpace);

/* Installs a grey display table on 12- or 16-bit grey data (colour order 2): `entries`
   4-byte entries, one per value of the significant field lowBit..highBit, so entries must
   be 2^(highBit - lowBit + 1); mode 1 copies them. The descriptor keeps the copy as its
   grey lookup table (freed with the bitmap or the next table) with
   BITMAP_FLAG_LUT_PALETTE set. 1 on success; RES_NULL_POINTER, RES_INVALID_STRUCT_SIZE,
   RES_INVALID_PARAMETER (depth, mode, bit range, table or count) or RES_NO_MEMORY, and
   then the descriptor is unchanged. */
int32_t SetBitmapDisplayLUT(BitmapDescriptor *bitmap, int32_t lowBit, int32_t highBit,
                            const PaletteEntry *table, uint32_t entries, int32_t mode);

PX_END_DECLS

#endif
