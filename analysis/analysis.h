// Analysis family: the shape engines that other families call.
#pragma once

#include "frame/frame.h"

#include <cstdint>

// ---- holes removal --------------------------------------------------------------------
// Fills the holes of the bitmap's region: every area outside the region that cannot reach
// the outside of the region's bounds through pixels sharing an edge joins the region
// (areas meeting only at a corner count as enclosed). Only the region changes, and only
// on success; the region outside the bitmap is dropped. Checks, in this order: null
// RES_NULL_POINTER, size RES_INVALID_STRUCT_SIZE, no pixels RES_FAILURE, no region
// RES_INVALID_PARAMETER; signed samples are not refused. Answers 1 or RES_NO_MEMORY
// (the region as it was). No progress is reported.
int32_t RemoveRegionHoles(BitmapDescriptor *bitmap);


// ---- red-eye removal ----------------------------------------------------------------------
// Row conversions between working pixels (blue, green, red; 8 or 16 bits) and Lab bytes
// (b* and a* as signed bytes, then L* 0..100), linear sRGB under a D65 white. count is the
// number of samples (3 a pixel); each converts floor(count / 3) pixels and answers that.
uint32_t ConvertRowBGRToLab8(const uint8_t *pixels, uint8_t *lab, uint32_t count);
uint32_t ConvertRowBGR16ToLab8(const uint16_t *pixels, uint8_t *lab, uint32_t count);
uint32_t ConvertRowLabToBGR8(uint8_t *pixels, const uint8_t *lab, uint32_t count);
uint32_t ConvertRowLabToBGR16(uint16_t *pixels, const uint8_t *lab, uint32_t count);

// ---- target sampling ----------------------------------------------------------------------
// Fills entries (256 or 65536) of a table sending level s to level t in shape 0x10, 0x20
// or 0x30 (any other shape is taken as 0x30), the ends of the range pinned; the identity
// when s equals t.
void BuildSampleTargetTable(uint16_t *table, uint32_t s, uint32_t t, uint32_t shape, uint32_t entries);
// Apply the tables to the pixels rect->left..right-1 of a working row: one channel through
// the first; three channels with choice 1, 2 or 3 the red, green or blue sample through the
// first, choice 4 red, green and blue through the first, second and third.
void ApplySampleTargetRow8(uint8_t *row, const uint16_t *first, const uint16_t *second, const uint16_t *third,
                           const RECT *rect, uint32_t channels, uint32_t choice);
void ApplySampleTargetRow16(uint16_t *row, const uint16_t *first, const uint16_t *second, const uint16_t *third,
                            const RECT *rect, uint32_t channels, uint32_t choice);

// ---- thinning -------------------------------------------------------------------------
// Thins every channel of a bitmap without region to one-pixel lines, with `threshold` the
// least object sample in the working layout (ROW_ACCESS_WHOLE: 8 bits, or 16 for 12/16-bit
// grey, 48 and 64 bits); edge pixels repeat past the bitmap's edges. Sweeps report 0..100
// each, the last ends at 100; a stop ends with the callback's answer and the rows written
// so far kept. Answers 1, OpenRowAccess's failure, RES_NO_MEMORY or a stop. `window` is
// the rows each stage holds: 5. A channel is no longer thinned after a sweep that did not
// lower its number of object samples as stored (a palette may store a deleted sample as a
// colour that is still an object), so the sweeps end on every layout.
int32_t ThinRegionSkeleton(BitmapDescriptor *bitmap, uint32_t threshold, int32_t window);
// PX_SkeletonBitmap's checks and threshold range (by the bitmap as given), then converts
// the bitmap in place to 24 bits and thins it (a region only inside it) with `threshold`
// unscaled on 8-bit samples, 128 for a bitmap that was 1-bit. A failed conversion is the
// answer, the bitmap as it was.
int32_t SkeletonizeAs24Bit(BitmapDescriptor *bitmap, uint32_t threshold);
