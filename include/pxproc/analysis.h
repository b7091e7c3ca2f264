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

/* ---- region measures -----------------------------------------------------------------------
   A layer is the region's pixels with a neighbour outside it to the left, right, above or
   below (growing: the outside pixels with such a neighbour inside).
   PX_ResizeBitmapRgn grows (flags bit 0 set) or shrinks the region by `amount` layers (at most
   the larger bitmap side less 1); with `band` nonzero only the ring added or removed is kept.
   A shrink that leaves nothing leaves the bitmap without a region. Answers 1, 0 for a bitmap
   without a region, or a failure (the region then as it was).
   PX_GetRgnPerimeterLength counts the region's border pixels (its outermost layer) inside the
   bitmap, PX_GetRgnContourPoints lists them row by row, left to right, in a movable global
   block handed to the caller (GlobalHandle, GlobalUnlock, GlobalFree); a transform moves the
   border by its offsets first. The region is given back as it was. RES_NO_REGION without a
   region, and for the contour also when the border holds no pixel.
   PX_GetFeretsDiameter: the largest distance between two of the points, in thousandths, with
   the indexes of the first pair that reaches it (unwritten when every distance is 0). */
PX_EXPORT int32_t PXAPI PX_ResizeBitmapRgn(BitmapDescriptor *bitmap, uint32_t amount, uint32_t flags,
                                           uint32_t band);
PX_EXPORT int32_t PXAPI PX_GetRgnPerimeterLength(BitmapDescriptor *bitmap, const RegionTransform *transform,
                                                 uint32_t *length);
PX_EXPORT int32_t PXAPI PX_GetRgnContourPoints(BitmapDescriptor *bitmap, const RegionTransform *transform,
                                               POINT **points, uint32_t *count);
PX_EXPORT int32_t PXAPI PX_GetFeretsDiameter(const POINT *points, uint32_t count, uint32_t *diameter,
                                             uint32_t *first, uint32_t *second);

/* ---- segmentation --------------------------------------------------------------------------
   Grows uniform segments in one pass over the region's bounds (rows top to bottom, columns
   left to right; pixels outside the region take part, only those inside are written) and
   paints each pixel with its segment's colour. flags & 0xFF0F is the mode: 1 compares the full
   colour, 2 the luminance, 3 the blue difference U, 4 the red difference V, 5 U and V together;
   modes 2 to 5 then show that component as grey (flags & 0xF0 == 0x10: U and V offset to
   mid-grey instead of clipped at 0). A pixel joins the current segment within `tolerance`, a
   segment of the row above strictly closer than it, or one of its own row within it.
   Segments grow along the rows: a smooth gradient breaks into horizontal runs rather than
   bands following the gradient. In mode 1 on colour the tolerance is multiplied by
   sqrt(3) (it is compared with the distance of all three channels), so 10 admits a
   distance of 17. tolerance 0 skips the segmentation; at most 255 on 8-bit samples,
   65535 on 16-bit, 4095 on 12-bit grey (taken x 16); RES_INVALID_PARAMETER above it or for
   a mode outside 1..5. */
PX_EXPORT int32_t PXAPI PX_SegmentBitmap(BitmapDescriptor *bitmap, uint32_t tolerance, uint32_t flags);

/* ---- thinning ------------------------------------------------------------------------------
   Thins the objects of each channel (samples at or above the threshold) to lines one pixel
   wide by setting border samples to 0; pixels outside the region do not change but take
   part as neighbours. Threshold range: 0..4095 for 12-bit grey (compared with 16-bit
   working samples as threshold x 16 + 15), 0..65535 for 16-bit grey, 48 and 64 bits,
   0..255 otherwise (1-bit bitmaps always use 128); above it RES_INVALID_PARAMETER. */
PX_EXPORT int32_t PXAPI PX_SkeletonBitmap(BitmapDescriptor *bitmap, uint32_t threshold);

/* ---- registration marks --------------------------------------------------------------
   A mark of type 0 (the only type) is a T on its side, bright on a dark background: a bar
   of height H pixels along the columns and a stem of width W pixels leaving the bar's
   middle toward increasing columns. Sizes are accepted between min(W, H) x minimum scale
   / 100 and max(W, H) x maximum scale / 100. A width or height of 0 answers
   RES_INVALID_PARAMETER. */

/* One search: the marks inside [left, right) x [top, bottom) of the bitmap (displayed
   rows first). */
typedef struct RegMarkSearchOptions {
    uint32_t structSize;   /* REG_MARK_SEARCH_OPTIONS_SIZE (checked in the first record) */
    uint32_t type;         /* 0 */
    uint32_t width;        /* W, the stem */
    uint32_t height;       /* H, the bar */
    uint32_t minimumScale; /* percent */
    uint32_t maximumScale; /* percent, not below the minimum */
    int32_t left, top, right, bottom;
    uint32_t maximumMarks; /* at most this many are found; not 0 */
    POINT *points;         /* out: room for maximumMarks, bitmap coordinates; (-1, -1) first
                              when none is found */
    uint32_t found;        /* out */
} RegMarkSearchOptions;
#define REG_MARK_SEARCH_OPTIONS_SIZE ((uint32_t)sizeof(RegMarkSearchOptions))

/* 1 when the object of the bitmap (in its region's bounds, or the whole bitmap) is a mark,
   0 when not (also, before the type is checked, when its size is out of range), or a
   result code. Checks: null or unallocated RES_FAILURE, size, signed samples, minimum
   scale above maximum RES_INVALID_PARAMETER. */
PX_EXPORT int32_t PXAPI PX_IsRegMarkBitmap(BitmapDescriptor *bitmap, uint32_t type, uint32_t minimumScale,
                                           uint32_t maximumScale, uint32_t width, uint32_t height);
/* Fills each record's points and found count, records in order (progress 99 / count
   percent each; more than 99 records RES_INVALID_PARAMETER). A record with a bad type, no
   points, a maximum of 0 or its scales crossed ends the search with RES_INVALID_PARAMETER,
   the records before it keeping their results. The bitmap is only read. */
PX_EXPORT int32_t PXAPI PX_SearchRegMarksBitmap(BitmapDescriptor *bitmap, RegMarkSearchOptions *records,
                                                uint32_t count);
/* The centre of mass of the object at each mark (pixels), in hundredths of a pixel; the
   bitmap has no region afterwards. */
PX_EXPORT int32_t PXAPI PX_GetMarksCenterMassBitmap(BitmapDescriptor *bitmap, const POINT *marks, POINT *centers,
                                                    uint32_t count);

/* ---- transformation between mark sets ---------------------------------------------------
   Three reference marks and the same three found in a scan (hundredths of a pixel, the
   displayed picture) give found = A x reference + t about the picture's centre, reduced to
   a translation (hundredths of a pixel), an angle (hundredths of a degree) and x and y
   scales (percent). Answers 1, 0 when the reference marks lie on one line (nothing
   written), or a result code; all seven pointers are required. */
PX_EXPORT int32_t PXAPI PX_GetTransformationParameters(BitmapDescriptor *bitmap, const POINT *reference,
                                                       const POINT *found, int32_t *translationX,
                                                       int32_t *translationY, int32_t *angle, int32_t *xScale,
                                                       int32_t *yScale);

/* Flags of PX_ApplyTransformationParameters: one quality (the turn's and the resize's
   sampling), and on 1-bit bitmaps optionally one of the resize additions. */
#define TRANSFORM_MODE_NEAREST 0x01u     /* nearest pixel */
#define TRANSFORM_MODE_BILINEAR 0x02u    /* bilinear */
#define TRANSFORM_MODE_SMOOTH 0x03u      /* bilinear turn; bilinear or area-averaged resize */
#define TRANSFORM_ONE_BIT_AVERAGE 0x10u  /* 1 bit: the resize flags get 1 added */
#define TRANSFORM_ONE_BIT_INVERTED 0x20u /* 1 bit: as 0x10, the copy inverted around the resize */

/* Moves the content by minus the translation (whole pixels, toward zero), turns it by minus
   the angle and scales it by 100 / scale about the centre, each step skipped when it does
   nothing; uncovered pixels black. Progress 33, 66, 100. The region is set aside and given
   back; a failing step ends the call with its answer, the steps before it kept. */
PX_EXPORT int32_t PXAPI PX_ApplyTransformationParameters(BitmapDescriptor *bitmap, int32_t translationX,
                                                         int32_t translationY, int32_t angle, uint32_t xScale,
                                                         uint32_t yScale, uint32_t flags);

PX_END_DECLS

#endif
