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

PX_END_DECLS

#endif
