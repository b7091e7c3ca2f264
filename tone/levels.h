// Colour-level engines other families call. start and end are the percentages over which
// an engine reports progress.
#pragma once

#include "frame/frame.h"

#include <cstdint>

// Channels (1 for a grey bitmap by IsGrayScaleBitmap, else 3), largest sample value and
// bits per sample: 65535 and 16 for 12-, 48- and 64-bit bitmaps and 16-bit grey, 255 and
// 8 otherwise (16-bit colour included). Any out pointer may be null. RES_FAILURE for a
// null or unallocated bitmap, else 1. The level operations narrow 12-bit data to 4095.
int32_t GetSampleRange(const BitmapDescriptor *bitmap, uint32_t *channels, uint32_t *largest,
                       uint32_t *bits);

// Manual levels: the records that `channels` selects (CHANNEL_MASK_*; red, green and blue
// only on colour bitmaps) become one table per working channel, applied to the palette
// (8 bits per pixel or fewer) or to the rows inside the region. Identity records are
// dropped; nothing left reports 0 and 100 and answers the callback. Answers 1,
// RES_FAILURE (null or unallocated bitmap), RES_INVALID_PARAMETER (null options, no bit of
// 0x1111, a record with highInput - lowInput below 2, an input or output above the
// largest sample or gamma 0), RES_NO_MEMORY, or a context, palette or callback failure.
// The options' size is not checked here.
int32_t ApplyColorLevels(BitmapDescriptor *bitmap, const ColorLevelOptions *options,
                         uint32_t channels, int32_t start, int32_t end);

// Automatic levels (flags AUTO_LEVEL_*): black and white points from the histogram with
// the clips cut off (hundredths of a percent of width x height), written into `options`
// when given (before they are applied), applied unless AUTO_LEVEL_MEASURE_ONLY. Bitmaps
// of 8 bits per pixel or fewer lose their region for the duration, so that the whole
// palette is measured and changed; the region is put back on every path. The histogram
// passes take 40% of start..end when the levels are applied, the application the rest.
// Answers 1, RES_INVALID_PARAMETER (measure-only without options, no measurement in the
// low two bits, a clip above 10000), RES_FAILURE, RES_NO_MEMORY, or the answer of the
// histogram or of ApplyColorLevels.
int32_t AutoColorLevelImpl(BitmapDescriptor *bitmap, ColorLevelOptions *options,
                           uint32_t blackClip, uint32_t whiteClip, uint32_t flags,
                           int32_t start, int32_t end);
