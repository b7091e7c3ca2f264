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

PX_END_DECLS

#endif
