/* Exported operations of the analysis family, with their option records. */
#ifndef PXPROC_ANALYSIS_H
#define PXPROC_ANALYSIS_H

#include "types.h"
#include "handles.h"

PX_BEGIN_DECLS

/* ---- holes removal -------------------------------------------------------------------------
   Fills the holes of the bitmap's region (the areas it encloses that do not reach its
   outside through pixels sharing an edge); the pixels are not changed. A bitmap without a
   region answers RES_INVALID_PARAMETER; on any failure the region stays as it was. */
PX_EXPORT int32_t PXAPI PX_HolesRemovalBitmapRgn(BitmapDescriptor *bitmap);


/* ---- object information ------------------------------------------------------------------
   Centre of mass (hundredths of a pixel, stored columns and rows), principal-axis angle
   (hundredths of a degree, -9000..9000, toward increasing rows) and the ratio of the smaller
   principal second moment to the larger (percent; 0 when there is nothing to compare) of
   the pixels inside the bitmap's region (the whole bitmap without one), each weighing 1 or,
   with `weighted` nonzero, its grey level in one working channel (16-bit samples for 12/16-bit
   grey, 48 and 64 bits). Null outputs are not written; all four null: RES_INVALID_PARAMETER. */
PX_EXPORT int32_t PXAPI PX_GetObjectInfo(BitmapDescriptor *bitmap, int32_t *centerX, int32_t *centerY,
                                         int32_t *angle, int32_t *ratio, uint32_t weighted);

/* ---- Kaufmann region ---------------------------------------------------------------------
   Grows a region from (x, y) on a grey copy of the bitmap (8-bit, or 12/16-bit for such grey
   bitmaps): smoothed by a Gaussian of `radius` when it is above 1, levels low..high spread
   over the full range, then the pixels connected to the start whose level lies within
   `tolerance` of its level, holes filled when fillHoles is nonzero; the result is combined
   into the bitmap's region by `mode` (REGION_MODE_...). With workOut the grey copy, holding
   that region, is handed over (the caller frees it); with pixelCount the bitmap's region
   area is stored. The bitmap's region is unchanged on every failure. */
PX_EXPORT int32_t PXAPI PX_SetKaufmannRgnBitmap(BitmapDescriptor *bitmap, BitmapDescriptor *workOut, int32_t radius,
                                                int32_t low, int32_t high, int32_t tolerance, int32_t x, int32_t y,
                                                int32_t fillHoles, uint32_t *pixelCount, int32_t mode);

/* ---- red-eye removal --------------------------------------------------------------------
   Pixels inside the region whose a* (CIE L*a*b*, samples taken as linear) reaches
   threshold - 128 take the a* and b* of `colour` and have their L* scaled by percent / 100;
   every other pixel keeps its exact samples. Colour bitmaps only (grey: RES_NEEDS_COLOR);
   a null or unallocated bitmap answers RES_FAILURE. */
PX_EXPORT int32_t PXAPI PX_RemoveRedeyeBitmap(BitmapDescriptor *bitmap, ColorValue colour, uint32_t threshold,
                                              int32_t percent);

/* ---- target sampling ---------------------------------------------------------------------
   Maps the sample colour's level to the target colour's through a lookup table per
   channel (the grey level on grey bitmaps), applied to the palette or to every pixel of
   the region. Flags: one curve shape plus one channel choice; bits 8-15 must be 0. */
#define SAMPLE_TARGET_THROUGH_TOP 0x10u  /* line through (sample, target) and (max, max) */
#define SAMPLE_TARGET_CURVE 0x20u        /* curve through (0, 0), (sample, target), (max, max) */
#define SAMPLE_TARGET_THROUGH_ZERO 0x30u /* line through (0, 0) and (sample, target) */
#define SAMPLE_TARGET_RED 1u
#define SAMPLE_TARGET_GREEN 2u
#define SAMPLE_TARGET_BLUE 3u
#define SAMPLE_TARGET_ALL 4u
PX_EXPORT int32_t PXAPI PX_SampleTargetBitmap(BitmapDescriptor *bitmap, ColorValue sample, ColorValue target,
                                              uint32_t flags);

/* ---- thinning ------------------------------------------------------------------------------
   Thins the objects of each channel (samples at or above the threshold) to lines one pixel
   wide by setting border samples to 0; pixels outside the region do not change but take
   part as neighbours. Threshold range: 0..4095 for 12-bit grey (compared with 16-bit
   working samples as threshold x 16 + 15), 0..65535 for 16-bit grey, 48 and 64 bits,
   0..255 otherwise (1-bit bitmaps always use 128); above it RES_INVALID_PARAMETER. */
PX_EXPORT int32_t PXAPI PX_SkeletonBitmap(BitmapDescriptor *bitmap, uint32_t threshold);

PX_END_DECLS

#endif
