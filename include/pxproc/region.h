/* The region library: a bitmap's region (the pixels an operation is confined to) and
   GDI region handles, which share one span representation. */
#ifndef PXPROC_REGION_H
#define PXPROC_REGION_H

#include "handles.h"

PX_BEGIN_DECLS

/* Optional transform of the region calls (null as a rule). */
typedef struct RegionTransform {
    int32_t orientation;
    int32_t factors[4];
    int32_t xOffset;
    int32_t yOffset;
} RegionTransform;

/* Combine modes of the region setters. */
#define REGION_MODE_AND 0        /* intersect (no region counts as the whole bitmap) */
#define REGION_MODE_SET 1        /* replace */
#define REGION_MODE_GIVEN_MINUS 2 /* given minus current */
#define REGION_MODE_MINUS_GIVEN 3 /* current minus given */
#define REGION_MODE_OR 4         /* union */
#define REGION_MODE_XOR 5        /* exclusive or */
#define REGION_MODE_NOT 6        /* complement of the given region within the bitmap */

int32_t BitmapHasRegion(const BitmapDescriptor *bitmap);
int32_t GetBitmapRegionBounds(const BitmapDescriptor *bitmap, const RegionTransform *transform,
                              RECT *bounds);
int32_t GetBitmapRegionSize(const BitmapDescriptor *bitmap, uint32_t *count);
int32_t GetBitmapRegionRowSpans(const BitmapDescriptor *bitmap, int32_t row, int32_t *spans,
                                uint32_t *count);
int32_t IsPointInBitmapRegion(const BitmapDescriptor *bitmap, int32_t row, int32_t column);
int32_t GetBitmapRegionHandle(const BitmapDescriptor *bitmap, const RegionTransform *transform,
                              HRGN *region);
int32_t SetBitmapRegionHandle(BitmapDescriptor *bitmap, const RegionTransform *transform,
                              HRGN region, int32_t mode);
int32_t FreeBitmapRegion(BitmapDescriptor *bitmap);
int32_t SetBitmapRegionRect(BitmapDescriptor *bitmap, const RegionTransform *transform,
                            const RECT *rectangle, int32_t mode);

PX_END_DECLS

#endif
