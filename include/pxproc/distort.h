/* Exported operations of the distort family, with their flag words. */
#ifndef PXPROC_DISTORT_H
#define PXPROC_DISTORT_H

#include "types.h"
#include "handles.h"

PX_BEGIN_DECLS

/* Common to the distortions: each target pixel of the work rectangle (the region's bounds,
   or the whole bitmap) takes the colour of a source point in the unchanged image; only
   region pixels change. Centres and positions are pixels of the picture as shown
   (orientation 1). Answers: RES_FAILURE for a null bitmap or one without pixels,
   RES_INVALID_STRUCT_SIZE, RES_SIGNED_DATA_NOT_SUPPORTED, RES_PARAMETER_OUT_OF_RANGE for a
   value out of its range or a centre more than one pixel outside the work rectangle,
   RES_INVALID_PARAMETER for undefined flag bits or edge modes, RES_EMPTY_RANGE for an
   empty work rectangle, RES_NO_MEMORY. A value that changes nothing reports 0 and 100 and
   answers 1, whatever the callback answers. A stop keeps the rows written before it.
   Fill colours are 8-bit red, green, blue, widened to 16-bit samples as x 256 (the wave
   family x 257); on 12/16-bit grey a colour with COLOR_VALUE_GRAY16 gives its level.
   Flag word: edge mode in bits 0-3, one operation bit (0x10) in bits 4-7, the bend
   direction in bits 8-11 (bending only); other bits are ignored. */
typedef uint32_t DistortionFlags;

/* What a target pixel whose source falls outside the work rectangle becomes. */
typedef enum EdgeMode {
    EDGE_MODE_FILL = 0,  /* the fill colour */
    EDGE_MODE_CLAMP = 1, /* the nearest pixel of the work rectangle */
    EDGE_MODE_KEEP = 2,  /* its own value */
    EDGE_MODE_WRAP = 3   /* the pixel from the other side (offset only) */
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

/* Pinch (value 1..500: sources from farther out, damped near the centre by stress
   0..1000) or punch (value -500..-1: the middle swells) inside the ellipse of the work
   rectangle about (cx, cy). Value 0, or a positive value with stress 0, changes nothing. */
PX_EXPORT int32_t PXAPI PX_PunchBitmap(BitmapDescriptor *bitmap, int32_t value, uint32_t stress, int32_t cx,
                                       int32_t cy, ColorValue fillColor, DistortionFlags flags);

/* The ellipse of the work rectangle about (cx, cy) onto a sphere (value 1..500) or into a
   hollow (value -500..-1). */
PX_EXPORT int32_t PXAPI PX_SpherizeBitmap(BitmapDescriptor *bitmap, int32_t value, int32_t cx, int32_t cy,
                                          ColorValue fillColor, DistortionFlags flags);

/* Whirlpool about (cx, cy): a pixel at distance r inside the ellipse turns by
   (angle / 180) ln(E / r) radians; sources outside the rectangle are clamped into it. */
PX_EXPORT int32_t PXAPI PX_SwirlBitmap(BitmapDescriptor *bitmap, int32_t angle, int32_t cx, int32_t cy);

/* Concentric waves about (cx, cy): amplitude pixels (>= 0), waveCount (> 0) waves to the
   farthest corner, phase in hundredths of a degree (-36000..36000), attenuation 0..1000.
   The flags word is an EdgeMode alone. */
PX_EXPORT int32_t PXAPI PX_RippleBitmap(BitmapDescriptor *bitmap, int32_t amplitude, int32_t waveCount, int32_t phase,
                                        int32_t attenuation, int32_t cx, int32_t cy, ColorValue fillColor,
                                        uint32_t flags);

/* Rectangular to polar layout about the work rectangle's middle (columns the angle, rows
   the distance), or back when the bit is clear. */
#define POLAR_FLAG_TO_POLAR 0x10u
PX_EXPORT int32_t PXAPI PX_PolarBitmap(BitmapDescriptor *bitmap, ColorValue fillColor, DistortionFlags flags);

/* Wraps the rows (direction 0) or the columns (direction 1) around a cylinder: value
   -100..100, positive enlarges the middle. */
PX_EXPORT int32_t PXAPI PX_CylindricalBitmap(BitmapDescriptor *bitmap, int32_t value, int32_t direction);

/* Wave family: bit 0x10 makes a wavelength a count of whole waves across the extent. */
#define DISTORTION_FLAG_ABSOLUTE 0x10u
#define WAVE_SHAPE_MASK 0xF00u
#define WAVE_SHAPE_SINE 0x000u
#define WAVE_SHAPE_COSINE 0x100u
#define WAVE_SHAPE_SQUARE 0x200u
#define WAVE_SHAPE_TRIANGLE 0x300u

/* Two perpendicular waves at `angle` (hundredths of a degree, -18000..18000) over the work
   rectangle: amplitude in pixels (0.707 of it reaches the rows held), wavelength 1..100
   percent of the extent (any positive count of waves with DISTORTION_FLAG_ABSOLUTE),
   horizontal and vertical shares 0..100 percent, shape in bits 8-11. An amplitude below 2
   or a wavelength of 0 changes nothing. */
PX_EXPORT int32_t PXAPI PX_WaveBitmap(BitmapDescriptor *bitmap, uint32_t amplitude, uint32_t wavelength,
                                      int32_t angle, uint32_t horizontalFactor, uint32_t verticalFactor,
                                      ColorValue fillColor, DistortionFlags flags);

/* Pond ripples about (centerX, centerY): without DISTORTION_FLAG_ABSOLUTE pixels turn about
   the centre by up to amplitude (1..100) percent of a quarter turn, with it they move along
   the diagonal by up to amplitude pixels inside the ellipse of the work rectangle;
   attenuation 0..1000, frequency > 0, phase -36000..36000. */
PX_EXPORT int32_t PXAPI PX_ZigZagBitmap(BitmapDescriptor *bitmap, uint32_t amplitude, uint32_t attenuation,
                                        uint32_t frequency, int32_t phase, int32_t centerX, int32_t centerY,
                                        ColorValue fillColor, DistortionFlags flags);

/* Concentric rings twisting about (centerX, centerY) by up to amplitude (0..100) percent of
   a quarter turn; wavelength percent of the farthest corner's distance, or a count of waves
   with DISTORTION_FLAG_ABSOLUTE; phase -36000..36000. */
PX_EXPORT int32_t PXAPI PX_RadWaveBitmap(BitmapDescriptor *bitmap, uint32_t amplitude, uint32_t wavelength,
                                         int32_t phase, int32_t centerX, int32_t centerY, ColorValue fillColor,
                                         DistortionFlags flags);

/* Petals about (centerX, centerY): pixels move along their ray by up to amplitude (>= 1)
   pixels, swinging waveCount (non-zero) times around the centre; zoom 0..100 percent of the
   swing at the centre; edgeMode is an EdgeMode alone. */
PX_EXPORT int32_t PXAPI PX_ZoomWaveBitmap(BitmapDescriptor *bitmap, uint32_t amplitude, int32_t waveCount,
                                          int32_t phase, uint32_t zoom, int32_t centerX, int32_t centerY,
                                          ColorValue fillColor, uint32_t edgeMode);

/* A wave of the caller's shape: curve[0 .. count - 1] (count >= 2) is one period of signed
   amplitudes, each moving pixels by value x scale x 1e-5 pixels, repeated at `angle`
   (-36000..36000); wavelength as for PX_WaveBitmap without an upper limit. */
PX_EXPORT int32_t PXAPI PX_FreeHandWaveBitmap(BitmapDescriptor *bitmap, const int32_t *curve, uint32_t count,
                                              uint32_t scale, uint32_t wavelength, int32_t angle,
                                              ColorValue fillColor, DistortionFlags flags);

/* Moves pixels by a map bitmap: its red channel horizontally, its green channel vertically,
   128 meaning no move, by horizontal and vertical factors 0..100 percent of the work
   rectangle. The map tiles the rectangle, or with DISTORTION_FLAG_STRETCH_MAP is first
   stretched to the bitmap's size. Edge modes 0..3 (3 keeps the pixel). */
#define DISTORTION_FLAG_STRETCH_MAP 0x10u
PX_EXPORT int32_t PXAPI PX_DisplaceMapBitmap(BitmapDescriptor *bitmap, BitmapDescriptor *mapBitmap,
                                             uint32_t horizontalFactor, uint32_t verticalFactor,
                                             ColorValue fillColor, DistortionFlags flags);

/* Moves the work rectangle's content by (dx, dy) whole pixels as the rows are stored
   (positive: right, down); the uncovered pixels by `type`, an EdgeMode: FILL the colour
   (blue byte on one-channel bitmaps, each byte repeated over 16-bit samples), CLAMP the
   nearest moved pixel, KEEP their own values, WRAP what left at the other side. On
   palettized bitmaps the uncovered columns take the colour through the palette mapping,
   the uncovered rows through the plain row conversion, so the two may differ. */
PX_EXPORT int32_t PXAPI PX_OffsetBitmap(BitmapDescriptor *bitmap, int32_t dx, int32_t dy, ColorValue fillColor,
                                        uint32_t type);

/* Shears the columns instead of the rows (worked on in orientation 8). */
#define SHEAR_FLAG_VERTICAL 0x10u
/* Moves each row of the work rectangle sideways by curve[0 .. count - 1] spread from its
   top to its bottom, each amplitude (at most 1000 in magnitude) in thousandths of half
   the rectangle's width, times scale / 100 (0..100). Flags: bits 0-3 an EdgeMode (FILL,
   KEEP, any other CLAMP), bits 4-7 0 the rows, SHEAR_FLAG_VERTICAL the columns, any other
   value the rows as stored. Scale 0 or no non-zero amplitude changes nothing. */
PX_EXPORT int32_t PXAPI PX_FreeHandShearBitmap(BitmapDescriptor *bitmap, const int32_t *curve, int32_t count,
                                               uint32_t scale, ColorValue fillColor, uint32_t flags);

/* Stretches and squeezes along the rows (0x10), the columns (0x20) or both (any other
   non-zero value of flags & 0xFFF0, rows first): output column c takes column c + d(c) of its row, d the
   curve (count >= 1, thousandths of a pixel) spread over the rectangle's width, times
   scale. flags & 0xFF0F is the EdgeMode (FILL, CLAMP, KEEP). */
PX_EXPORT int32_t PXAPI PX_FreePlaneBendBitmap(BitmapDescriptor *bitmap, const int32_t *curve, uint32_t count,
                                               uint32_t scale, ColorValue fillColor, uint32_t flags);

/* Corners of the target quadrilateral in image coordinates. */
typedef struct PerspectiveCorners {
    int32_t x0, y0; /* top left */
    int32_t x1, y1; /* top right */
    int32_t x2, y2; /* bottom left */
    int32_t x3, y3; /* bottom right */
} PerspectiveCorners;
#define PERSPECTIVE_MODE_KEEP 1 /* pixels outside the quadrilateral keep their values */
#define PERSPECTIVE_MODE_FILL 2 /* they take the fill colour */
/* Maps the work rectangle onto the quadrilateral (every corner inside the rectangle or on
   its right or bottom edge; x0 < x1, x2 < x3, y0 < y2, y1 < y3). */
PX_EXPORT int32_t PXAPI PX_PerspectiveBitmap(BitmapDescriptor *bitmap, const PerspectiveCorners *corners,
                                             ColorValue fillColor, uint32_t mode);

/* Plane family: flags hold an edge mode in bits 0-3 and 8-15, exactly PLANE_EDGE_FILL
   (pixels no plane serves take fillColor) or PLANE_EDGE_KEEP (they keep their values), and
   the planes or the tunnel's layout in bits 4-7; bits 16-31 are ignored. Distances are
   pixels, fogDistance hundreds of pixels, angle hundredths of a degree (-36000..36000),
   depthScale percent, fogNear and fogFar percent (0..100); repeats -1 tiles the texture
   without end. Colours with COLOR_VALUE_GRAY16 give the grey byte in bits 8-15 (bits
   0-15 on 16-bit samples). */
#define PLANE_EDGE_FILL 0x1u
#define PLANE_EDGE_KEEP 0x2u
#define PLANE_FLAG_LEFT_WALL 0x10u
#define PLANE_FLAG_RIGHT_WALL 0x20u
#define PLANE_FLAG_CEILING 0x40u
#define PLANE_FLAG_FLOOR 0x80u

/* The image as the texture of a floor, a ceiling and two walls seen in perspective through
   the vanishing point (centerX, centerY), anywhere; distant pixels average every source
   pixel between them and their neighbour. viewDistance 0 is refused. */
PX_EXPORT int32_t PXAPI PX_PlaneBitmap(BitmapDescriptor *bitmap, int32_t centerX, int32_t centerY,
                                       int32_t depthOffset, int32_t viewDistance, uint32_t planeDistance,
                                       int32_t repeats, int32_t angle, uint32_t depthScale, uint32_t fogNear,
                                       uint32_t fogFar, int32_t fogDistance, ColorValue fogColor,
                                       ColorValue fillColor, uint32_t flags);

/* The floor and ceiling (or, never with them, the two walls) bent toward the rectangle's
   middle column by the power bend / 100 (bend >= 100; 100 a straight line). */
PX_EXPORT int32_t PXAPI PX_PlaneBendBitmap(BitmapDescriptor *bitmap, int32_t centerX, int32_t centerY,
                                           int32_t depthOffset, int32_t viewDistance, uint32_t planeDistance,
                                           int32_t repeats, int32_t angle, uint32_t depthScale, uint32_t bend,
                                           uint32_t fogNear, uint32_t fogFar, int32_t fogDistance,
                                           ColorValue fogColor, ColorValue fillColor, uint32_t flags);

/* The image inside a tunnel of radius planeDistance about the eye's axis through
   (centerX, centerY): texture rows (VERTICAL) or columns (HORIZONTAL) run around it;
   rotation >= 0 pixels turns it. One bilinear sample per pixel. */
#define TUNNEL_FLAG_VERTICAL_AROUND 0x10u
#define TUNNEL_FLAG_HORIZONTAL_AROUND 0x20u
PX_EXPORT int32_t PXAPI PX_TunnelBitmap(BitmapDescriptor *bitmap, int32_t centerX, int32_t centerY,
                                        int32_t depthOffset, int32_t viewDistance, uint32_t planeDistance,
                                        int32_t repeats, int32_t rotation, uint32_t depthScale, uint32_t fogNear,
                                        uint32_t fogFar, int32_t fogDistance, ColorValue fogColor,
                                        ColorValue fillColor, uint32_t flags);

PX_END_DECLS

#endif
