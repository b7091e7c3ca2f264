/* Exported operations of the distort family, with their flag words. */
#ifndef PXPROC_DISTORT_H
#define PXPROC_DISTORT_H

#include "types.h"
#include "handles.h"

PX_BEGIN_DECLS

/* Flag word of the distortions: edge mode in bits 0-3, one operation bit (0x10) in bits
   4-7, the bend direction in bits 8-11 (bending only); other bits are ignored. */
typedef uint32_t DistortionFlags;

/* What a target pixel whose source falls outside the work rectangle becomes. */
typedef enum EdgeMode {
    EDGE_MODE_FILL = 0,  /* the fill colour */
    EDGE_MODE_CLAMP = 1, /* the nearest pixel of the work rectangle */
    EDGE_MODE_KEEP = 2   /* its own value */
} EdgeMode;

#define DISTORTION_EDGE_MODE_MASK 0xFu
/* A mapped radius at or through the centre is not mirrored: the edge mode decides. */
#define DISTORTION_FLAG_NO_FOLD 0x10u
#define BEND_DIRECTION_MASK 0xF00u
#define BEND_DIRECTION_RADIAL 0x000u
#define BEND_DIRECTION_HORIZONTAL 0x100u /* rows bent along their length */
#define BEND_DIRECTION_VERTICAL 0x200u   /* columns bent along their length */

/* Bends the work rectangle about (cx, cy) (pixels, orientation 1; at most one pixel
   outside the rectangle): strength -500..500, positive enlarges the middle, negative
   shrinks it; pixels farther than the half diagonal keep their values. The horizontal
   and vertical directions bend only along rows or columns about the rectangle's middle
   (the centre is still checked). Strength 0 changes nothing. */
PX_EXPORT int32_t PXAPI PX_BendingBitmap(BitmapDescriptor *bitmap, int32_t strength, int32_t cx, int32_t cy,
                                         ColorValue fillColor, DistortionFlags flags);

/* Radial bend by a drawn profile: curve[0 .. count - 1] (count >= 1) spread evenly from
   (cx, cy) to the farthest corner of the work rectangle, each value the displacement
   along the ray in thousandths of `scale` pixels (positive: source farther out). Scale 0
   changes nothing. A null curve answers RES_NULL_POINTER. */
PX_EXPORT int32_t PXAPI PX_FreeRadBendBitmap(BitmapDescriptor *bitmap, const int32_t *curve, uint32_t count,
                                             uint32_t scale, int32_t cx, int32_t cy, ColorValue fillColor,
                                             DistortionFlags flags);

PX_END_DECLS

#endif
