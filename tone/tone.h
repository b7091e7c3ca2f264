// Engines of the tone family that other families call: lookup-table application and
// histograms. Tables are arrays of 32-bit entries indexed by sample value; the 8-bit
// paths use the low byte of an entry, the 16-bit paths its low 16 bits. start and end
// are the percentages over which an engine reports progress.
#pragma once

#include "frame/frame.h"

#include <cstdint>

// ---- lookup tables ------------------------------------------------------------------

// Lookup-table length of a bitmap: 65536 from 48 bits per pixel, 256 for colour orders
// other than grey and for grey data with a grey lookup table in force, else 2 to the
// power bits per pixel (4096 for 12-bit, 65536 for 16-bit grey).
uint32_t GetBitmapLUTLength(const BitmapDescriptor *bitmap);

// True when the descriptor's grey lookup table is in force (flag set and table present).
bool IsGrayLUTInForce(const BitmapDescriptor *bitmap);

// n above 256 goes to ApplyLUT16, otherwise to ApplyLUT8; returns that answer.
int32_t ApplyLUTDispatch(BitmapDescriptor *bitmap, const uint32_t *table, uint32_t n,
                         int32_t channel, int32_t start, int32_t end);

// 256-entry table. Palettized bitmaps without a region: only the palette changes; grey
// data with its grey lookup table in force and no region: only that table changes;
// otherwise the rows inside the region (ApplyLUTRows8). Answers 1, RES_FAILURE (null or
// unallocated bitmap, palette not read in full), RES_INVALID_PARAMETER (channel above 3,
// null table), a kernel or context failure, or the status callback's stop value.
int32_t ApplyLUT8(BitmapDescriptor *bitmap, const uint32_t *table, int32_t channel,
                  int32_t start, int32_t end);

// Row worker of ApplyLUT8: 8-bit working rows inside the region; 16-bit grey working rows
// index the table by their high byte and take entry x 257. Marks the bitmap modified on
// success.
int32_t ApplyLUTRows8(BitmapDescriptor *bitmap, const uint32_t *table, int32_t channel,
                      int32_t start, int32_t end);

// 12- and 16-bit grey and 48/64-bit colour, 16-bit working samples. The table must hold
// 4096 entries for 12-bit data and 65536 otherwise; n below that, a null table or a
// channel above 3 answers RES_INVALID_PARAMETER, any other colour bitmap too.
int32_t ApplyLUT16(BitmapDescriptor *bitmap, const uint32_t *table, uint32_t n, int32_t channel,
                   int32_t start, int32_t end);

// Turns a table indexed by sample + n/2 (holding values offset the same way) into one
// indexed by two's-complement bits giving two's-complement results, in place.
void RotateLUTForSignedData(uint32_t *table, uint32_t n);

// ---- histograms ---------------------------------------------------------------------

// Quick luminance of 8-bit red, green, blue: (2R + 5G + B + 4) / 8.
inline uint32_t QuickLuminance8(uint32_t red, uint32_t green, uint32_t blue) {
    return (2 * red + 5 * green + blue + 4) / 8;
}

// Dispatcher by depth: flags bits 0-3 the channel (0 = quick luminance for colour), bits
// 4-7 0 or HISTOGRAM_FULL_DEPTH. 1-8, 24, 32 bits and 5-5-5 colour: 256 bins (count must
// be at least 256); 12/16-bit grey: count bins, or the 256 displayed values folded through
// a grey lookup table in force whose entry count differs from count (count must then be
// at least 256; the histogram holds count entries either way); 48/64 bits:
// BuildHistogram48. Other depths RES_NEEDS_COLOR. Counts only pixels inside the region.
int32_t GetBitmapHistogramImpl(BitmapDescriptor *bitmap, uint32_t *histogram, uint32_t count,
                               uint32_t flags, int32_t start, int32_t end);

// Exactly 256 bins for any depth, read from stored rows inside the region: palette
// indices through their palette entry, 12/16-bit grey reduced to 8 significant bits (or
// through the grey lookup table), deep colour by the high bytes. Answers 1, RES_FAILURE,
// RES_INVALID_PARAMETER, RES_NO_MEMORY or the callback's stop value.
int32_t BuildHistogram256(BitmapDescriptor *bitmap, uint32_t *histogram, int32_t channel,
                          int32_t start, int32_t end);

// One bin per significant stored value of 12/16-bit grey (every stored value with full
// depth); count must cover that range.
int32_t BuildHistogram16Gray(BitmapDescriptor *bitmap, uint32_t *histogram, uint32_t count,
                             int32_t start, int32_t end, bool fullDepth);

// 48/64-bit colour (or grey) from 16-bit working rows: count at least 65536 (4096 for
// 12-bit data); a channel's sample or the quick luminance of the 16-bit samples.
int32_t BuildHistogram48(BitmapDescriptor *bitmap, uint32_t *histogram, int32_t channel,
                         uint32_t count, int32_t start, int32_t end);

// Folds a histogram of stored values into one of the 256 displayed values of the grey
// lookup table in force (quick luminance or a channel byte of each entry); *outCount is
// 256 then, else count and the histogram is left as it is. A fold needs count >= 256.
int32_t FoldHistogramThroughPalette(const BitmapDescriptor *bitmap, uint32_t *histogram,
                                    uint32_t count, uint32_t *outCount, int32_t channel);
