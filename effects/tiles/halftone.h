// Halftone to one bit: the turned 8 x 8 threshold screens (types 0 and 1) and the cell
// patterns of types 2 to 7, behind PX_HalfToneBitmap.
#pragma once

#include "frame/frame.h"

#include <cstdint>

// Thresholds growing outward from dot centres, and spread evenly; row by row.
extern const uint8_t HalfToneClusteredMatrix[64];
extern const uint8_t HalfToneDispersedMatrix[64];

// Largest cell side of types 2 to 7: (side^2 + 1) x side^2 pattern bytes stay in 32 bits.
constexpr uint32_t HALFTONE_MAX_DIMENSION = 255;

// The worker of PX_HalfToneBitmap without the export's region handling and final
// conversion: RES_FAILURE without pixels, types 0 and 1 to the screen, the others to the
// cell patterns. On success the bitmap holds black and white (1 bit from the screen).
int32_t HalfToneImpl(BitmapDescriptor *bitmap, uint32_t type, int32_t angle, uint32_t dimension,
                     BitmapList list);
// Replaces the bitmap by a new 1-bit bitmap (palette black, white): bit 1 where the
// pixel's grey is above the screen's threshold. The caller's bitmap is unchanged on failure.
int32_t HalfToneScreenOneBit(BitmapDescriptor *bitmap, uint32_t type, int32_t angle);

// n + 1 patterns of n = dimension^2 positions (row by row), pattern k with about k black.
// The point-grown patterns nest (each holds the one before), so they are kept as the first
// pattern each position is black in; the caller's bitmaps (type 7) are kept whole.
struct HalfTonePatternTable {
    uint32_t dimension = 0;
    uint32_t n = 0;
    uint32_t *firstBlack = nullptr;  // n entries; n + 1: white in every pattern
    uint8_t *bytes = nullptr;        // type 7: (n + 1) x n bytes, pattern k at k x n, 0 black
};
// RES_INVALID_PARAMETER for a dimension of 0 or above HALFTONE_MAX_DIMENSION, else 1 or
// RES_NO_MEMORY; every position starts white. Free with FreeHalfTonePatternTable.
int32_t AllocHalfTonePatternTable(HalfTonePatternTable *table, uint32_t dimension, bool wholePatterns);
void FreeHalfTonePatternTable(HalfTonePatternTable *table);
inline bool HalfTonePatternBlack(const HalfTonePatternTable &t, uint32_t k, uint32_t position) {
    return t.bytes ? t.bytes[static_cast<size_t>(k) * t.n + position] == 0 : t.firstBlack[position] <= k;
}

// Builders: 1, RES_NO_MEMORY for a table without storage, RES_INVALID_PARAMETER for a
// dimension below 1 as a signed value, or a failure of the caller's bitmaps (type 7).
int32_t HalfToneSweepPatterns(HalfTonePatternTable *table, int32_t dimension);
int32_t HalfToneRoundPatterns(HalfTonePatternTable *table, int32_t dimension);
int32_t HalfToneEllipsePatterns(HalfTonePatternTable *table, int32_t dimension, int32_t angle);
int32_t HalfToneRandomPatterns(HalfTonePatternTable *table, int32_t dimension);
int32_t HalfToneLinePatterns(HalfTonePatternTable *table, int32_t dimension, int32_t angle);
int32_t HalfToneBitmapPatterns(HalfTonePatternTable *table, int32_t dimension, BitmapList list);

// Cell pass over one band of rows: the samples of each row added to their cell column,
// the mean of each cell turned into its pattern k = n - mean x n / max, and the band's
// rows drawn from the patterns (max where white, 0 where black).
void HalfToneCellMeans(const void *row, uint32_t *sums, uint32_t *counts, uint32_t *cellColumn,
                       uint32_t channels, uint32_t bitsPerChannel, uint32_t width, uint32_t dimension);
void HalfTonePickPatterns(uint32_t *sums, const uint32_t *counts, const uint32_t *cellColumn, uint32_t *chosen,
                          uint32_t cells, uint32_t width, uint32_t n, uint32_t bitsPerChannel);
void HalfToneApplyPattern(void *row, const uint32_t *chosen, const HalfTonePatternTable &table,
                          uint32_t rowOffset, uint32_t bitsPerChannel, uint32_t width, uint32_t dimension);
