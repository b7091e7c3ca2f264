// Analysis family: the shape engines that other families call.
#pragma once

#include "frame/frame.h"
#include "frame/scoped.h"

#include <algorithm>
#include <cmath>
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
// The sweeps of ThinRegionSkeleton on whole words of rows whose working samples (one 8-bit
// channel, the whole bitmap the rectangle) are all 0 or 255, with the same pixels, progress
// and stops; `rowBuffer` holds one working row. *handled is false, and nothing is written,
// when some sample is another level or the planes cannot be had: the row walk then runs.
int32_t ThinTwoLevelRows(RowAccessContext *context, uint8_t *rowBuffer, bool *handled);
// PX_SkeletonBitmap's checks and threshold range (by the bitmap as given), then converts
// the bitmap in place to 24 bits and thins it (a region only inside it) with `threshold`
// unscaled on 8-bit samples, 128 for a bitmap that was 1-bit. A failed conversion is the
// answer, the bitmap as it was.
int32_t SkeletonizeAs24Bit(BitmapDescriptor *bitmap, uint32_t threshold);

// ---- shared small helpers -------------------------------------------------------------
// A zero-filled work descriptor of the kernel's allocator (null when it runs out), freed
// with its pixels by BitmapCopy.
inline BitmapDescriptor *NewWorkDescriptor() {
    auto *descriptor = static_cast<BitmapDescriptor *>(AllocMemory(PX_DESCRIPTOR_SIZE));
    if (descriptor)
        *descriptor = BitmapDescriptor{};
    return descriptor;
}
// Truncation toward zero into 32 bits; values beyond it are held at its ends, NaN gives 0.
inline int32_t TruncateToInt32(double v) {
    if (!(v == v))
        return 0;
    return static_cast<int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

// ---- skeleton points ------------------------------------------------------------------
// A growing list of points (x column, y row) in the kernel's memory.
struct PointList {
    KernelBuffer<POINT> points;
    uint32_t count = 0, capacity = 0;
    // RES_NO_MEMORY when the list cannot grow (the list as it was).
    int32_t Append(POINT point);
    const POINT &operator[](uint32_t i) const { return points.get()[i]; }
};
// End points and junctions of the skeleton pixels (grey sample not 0) inside the region's
// bounds (the whole bitmap without one), row by row, left to right. Rows above and below
// the bounds, and columns past them, count as background. End: one neighbour, or two next
// to each other round the eight; junction: three separate runs of neighbours among three to
// five, not four sides and a corner nor four corners and a side. Null bitmap or no pixels
// RES_FAILURE, a null list RES_INVALID_PARAMETER; OpenRowAccess's, ReadRow's failure, or
// RES_NO_MEMORY (both lists empty).
int32_t FindSkeletonPoints(BitmapDescriptor *bitmap, PointList *ends, PointList *junctions);
// Distances in tenths of a pixel, compared strictly. Merge: a junction with exactly two end
// points near it is a fork at a line's end; both go and the junction becomes an end point
// (appended after the remaining end points, in junction order). Drop: every junction with
// an end point near it goes, with the end points near it. With either list empty both give
// copies (Drop also reports 0 and 100, its answer ignored). RES_INVALID_PARAMETER for a null
// output, RES_NO_MEMORY.
int32_t MergeForkPoints(const PointList &ends, const PointList &junctions, PointList *outEnds,
                        PointList *outJunctions, int32_t distance);
int32_t DropSpurPoints(const PointList &ends, const PointList &junctions, PointList *outEnds,
                       PointList *outJunctions, int32_t distance);

// ---- registration marks ---------------------------------------------------------------
// Size limits of a mark W x H and a scale range in percent: lo = min(W, H) x minimum / 100,
// hi = max(W, H) x maximum / 100 (unsigned 32 bits, truncating).
uint32_t RegMarkLowerLimit(uint32_t width, uint32_t height, uint32_t minimumScale);
uint32_t RegMarkUpperLimit(uint32_t width, uint32_t height, uint32_t maximumScale);
// The candidate region's bounds against the limits, the mark's proportions (0.8 to 1.5)
// and its filling (at most 9 sqrt 2 hi / lo^2 of the bounds; any with lo = 0).
bool TestMarkCandidateBox(const BitmapDescriptor *bitmap, uint32_t lo, uint32_t hi, uint32_t W, uint32_t H,
                          const RECT &bounds);
// The region's object (alone in its bounds) is a mark: no holes, and a skeleton of one
// junction and three end points in the mark's proportions. Changes the bitmap (region,
// depth, pixels). 1, 0 or a failure of the steps.
int32_t MatchRegMarkShape(BitmapDescriptor *bitmap, uint32_t lo, uint32_t hi, uint32_t W, uint32_t H);
// The one object of a prepared bitmap (black margin around it) is a mark: 1, 0, RES_FAILURE
// for a null or unallocated bitmap, a stop or a failure. Progress 0, 10, 35, 50, 70, 100.
// Changes the bitmap's region, depth and pixels.
int32_t IsRegMarkImpl(BitmapDescriptor *bitmap, uint32_t lo, uint32_t hi, uint32_t W, uint32_t H);
// Marks of the bitmap (its region disregarded; the bitmap is only read): candidates at the
// end points of the eroded, thinned picture, each object examined once. Found points go
// into points (room for maximum) in the bitmap's coordinates, the count into *found;
// without any, points[0] is (-1, -1). Progress base + k x share / candidates per candidate
// and base + share on reaching the maximum. 1, RES_FAILURE, a stop or a failure.
int32_t SearchRegMarksImpl(BitmapDescriptor *bitmap, uint32_t lo, uint32_t hi, uint32_t W, uint32_t H,
                           uint32_t maximum, uint32_t *found, POINT *points, ProgressRange *progress, int32_t share,
                           int32_t base);
