// Colour-space conversion module: pixel layouts of every space, row conversion between
// blue-green-red working rows and those layouts, single colours, and the tables of the
// table-driven L*a*b*. The module keeps no state.
#pragma once

#include "frame/frame.h"

#include <cstdint>

// Bytes per pixel of a space (code or its way-back code) for 8- or 16-bit samples, as
// callers size converted rows. 0 for the table-driven L*a*b* (9, 25) and undefined codes.
int32_t ColorSpacePixelSize(ColorSpaceCode code, int32_t bitsPerSample);

struct LabTables;

// Converts pixels first..end-1. Codes 0..10 read the 8-bit BGR working row (3 bytes a
// pixel) and write the space row; 16..26 read the space row and write the working row.
// Pixel i of the space row lies at i times the space's pixel size. tables is needed (and
// read) only for codes 9 and 25. RES_INVALID_PARAMETER for a null row, an undefined code
// or missing tables; 1 otherwise (also for first >= end).
int32_t ConvertRowsColorSpace8(ColorSpaceCode code, void *bgrRow, void *spaceRow,
                               const LabTables *tables, int32_t first, int32_t end);
// The same for 16-bit working rows (6 bytes a pixel) and the 16-bit layouts.
int32_t ConvertRowsColorSpace16(ColorSpaceCode code, void *bgrRow, void *spaceRow,
                                const LabTables *tables, int32_t first, int32_t end);

// One colour between separate 8-bit red, green, blue values and one pixel in the 8-bit
// layout (at most 6 bytes). Forward codes (0..8, 10) read the channels and write the
// pixel; 16..24 and 26 read the pixel and write the channels. RES_INVALID_PARAMETER for a
// null pixel and codes 9, 11..15, 25 and above 26.
int32_t ConvertPixelColorSpace(ColorSpaceCode code, uint8_t *red, uint8_t *green, uint8_t *blue,
                               void *pixel);

// Arrays of the table-driven L*a*b*, in this order (the record belongs to the caller).
enum LabTableIndex : int32_t {
    LAB_X_FROM_RED = 0,
    LAB_X_FROM_GREEN = 1,
    LAB_X_FROM_BLUE = 2,
    LAB_Y_FROM_RED = 3,
    LAB_Y_FROM_GREEN = 4,
    LAB_Y_FROM_BLUE = 5,
    LAB_Z_FROM_RED = 6,
    LAB_Z_FROM_GREEN = 7,
    LAB_Z_FROM_BLUE = 8,
    LAB_RED_FROM_X = 9,
    LAB_GREEN_FROM_X = 10,
    LAB_BLUE_FROM_X = 11,
    LAB_RED_FROM_Y = 12,
    LAB_GREEN_FROM_Y = 13,
    LAB_BLUE_FROM_Y = 14,
    LAB_RED_FROM_Z = 15,    // 279 entries, like the next two
    LAB_GREEN_FROM_Z = 16,
    LAB_BLUE_FROM_Z = 17,
    LAB_F = 18,             // f(t) x 10000 for t = i / 10000, 10001 entries
    LAB_FI = 19,            // inverse of f, indexed -6400..12560 (inside LAB_FI_BLOCK)
    LAB_YL = 20,            // Y x 10000 for L* = 0..100
    LAB_LY = 21,            // L* for Y = i / 10000, 10001 entries
    LAB_AT = 22,            // a* for a difference of F values, -10000..9999 (inside LAB_AT_BLOCK)
    LAB_BT = 23,            // b* likewise (inside LAB_BT_BLOCK)
    LAB_AT_BLOCK = 24,
    LAB_BT_BLOCK = 25,
    LAB_FI_BLOCK = 26,
    LAB_TABLE_COUNT = 27
};

struct LabTables {
    int32_t *table[LAB_TABLE_COUNT];
};

// Allocates every array (AllocMemory). RES_NO_MEMORY on the first failure, after freeing
// what was obtained; every pointer of the record then reads as null. 1 on success.
int32_t AllocLabTables(LabTables *tables);
// Fills the arrays of an allocated record; 1.
int32_t FillLabTables(LabTables *tables);
// Frees every array that is not null (not the record itself) and nulls the pointers.
void FreeLabTables(LabTables *tables);
