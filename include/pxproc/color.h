/* Exported operations of the color family, with their option records. */
#ifndef PXPROC_COLOR_H
#define PXPROC_COLOR_H

#include "types.h"
#include "handles.h"

PX_BEGIN_DECLS

/* ---- colour spaces ------------------------------------------------------------------ */
/* Selects a colour space and the direction of a conversion: 0..10 convert blue-green-red
   working pixels into the space, code + COLOR_SPACE_TO_BGR converts back. */
typedef int32_t ColorSpaceCode;

enum {
    COLOR_SPACE_RGB = 0,
    COLOR_SPACE_HSV = 1,
    COLOR_SPACE_HLS = 2,
    COLOR_SPACE_XYZ = 3,
    COLOR_SPACE_YCBCR = 4,
    COLOR_SPACE_YUV = 5,
    COLOR_SPACE_LAB = 6,
    COLOR_SPACE_CMY = 7,
    COLOR_SPACE_CMYK = 8,
    COLOR_SPACE_LAB_TABLE = 9,
    COLOR_SPACE_SPHERICAL = 10,
    COLOR_SPACE_TO_BGR = 16
};

/* ---- hue and saturation ------------------------------------------------------------- */
/* Turns every hue by angle whole degrees (not range-checked). */
PX_EXPORT int32_t PXAPI PX_ChangeBitmapHue(BitmapDescriptor *bitmap, int32_t angle);

/* Scales saturation; change in thousandths, -1000..1000. */
PX_EXPORT int32_t PXAPI PX_ChangeBitmapSaturation(BitmapDescriptor *bitmap, int32_t change);

/* Sends hue, saturation and value of the pixels whose hue the mask selects through the
   caller's maps. Any array may be null (mask: every hue; map: identity). length is the
   entry count of each array: at least 256 for 8-bit samples, at least 65536 (or exactly
   4096, which works on the top 12 bits) for 16-bit samples. */
PX_EXPORT int32_t PXAPI PX_RemapBitmapHue(BitmapDescriptor *bitmap, const uint32_t *mask,
                                          const uint32_t *hueMap, const uint32_t *satMap,
                                          const uint32_t *valMap, uint32_t length);

/* ---- tint --------------------------------------------------------------------------- */
/* Turns every colour on the sphere of spherical RGB; both angles in hundredths of a
   degree, -18000..18000. */
PX_EXPORT int32_t PXAPI PX_AdjustBitmapTint(BitmapDescriptor *bitmap, int32_t polarShift,
                                            int32_t azimuthShift);

PX_END_DECLS

#endif
