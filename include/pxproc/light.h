/* Exported operations of the light family, with their option records. */
#ifndef PXPROC_LIGHT_H
#define PXPROC_LIGHT_H

#include "types.h"
#include "handles.h"

PX_BEGIN_DECLS

/* ---- functional light ---------------------------------------------------------------
   Lights the image by a function of the pixel position (bitmap in orientation 1, the
   region's bounds, region pixels only). The type word picks the group and its function:
   FUNCTIONAL_LIGHT_RADIAL | 1, 2, 4 or 8 (r, 1 - r, r x r, 1 - r x r of the distance from
   (x, y) relative to the reach; 3, 5, 6, 7 change nothing); FUNCTIONAL_LIGHT_PERIODIC |
   bands (0x10) or rings (0x20) | offset (0x40) or scale (0x80), 0x2050..0x20A0; and
   FUNCTIONAL_LIGHT_PROFILE | offset (0x40..0x7F) or scale (0x80), a caller's profile of
   at least 2 values repeated along the angle. Straight bands write the angle's absolute
   value back into the record. The record holds a pointer, so its size is
   FUNCTIONAL_LIGHT_OPTIONS_SIZE (56 in this 64-bit build). */
#define FUNCTIONAL_LIGHT_RADIAL 0x1000
#define FUNCTIONAL_LIGHT_PERIODIC 0x2000
#define FUNCTIONAL_LIGHT_PROFILE 0x4000
#define FUNCTIONAL_LIGHT_BANDS 0x10
#define FUNCTIONAL_LIGHT_RINGS 0x20
#define FUNCTIONAL_LIGHT_OFFSET 0x40
#define FUNCTIONAL_LIGHT_SCALE 0x80
typedef struct FunctionalLightOptions {
    uint32_t size;          /* FUNCTIONAL_LIGHT_OPTIONS_SIZE */
    uint32_t amount;        /* hundredths: waves or profile repeats across the area, 0..10000 */
    uint32_t level1;        /* 0..100: radial brightness; else every channel's (red's) level */
    uint32_t level2;        /* 0..100: green's level in three-channel offset mode */
    uint32_t level3;        /* 0..100: blue's level in three-channel offset mode */
    int32_t angle;          /* hundredths of a degree, -18000..18000 */
    uint32_t x;             /* light point, 0..width */
    uint32_t y;             /* 0..height */
    int32_t phase;          /* hundredths of a degree, -18000..18000 */
    const int32_t *profile; /* profile values (profile group) */
    uint32_t profileLength; /* at least 2 */
    uint32_t type;
} FunctionalLightOptions;
#define FUNCTIONAL_LIGHT_OPTIONS_SIZE ((uint32_t)sizeof(FunctionalLightOptions))
PX_EXPORT int32_t PXAPI PX_FunctionalLightBitmap(BitmapDescriptor *bitmap, FunctionalLightOptions *options);

/* ---- lens flare ---------------------------------------------------------------------- */
/* Paints the flare of a bright light at column x, row y (top-row-first view, inside the
   region's bounding rectangle): a glow at the point, discs and rings of design 0, 1 or 2
   along the line through the rectangle's centre, and random rays around the point (drawn
   with the runtime generator, not seeded). Every part brightens towards white, so white
   stays white and brightness 0 changes nothing; brightness is a percentage, 100 nominal,
   and colour tints one glow (a 16-bit grey level with COLOR_VALUE_GRAY16 on 12/16-bit
   grey bitmaps). Rectangles wider or taller than 520 pixels have the discs rendered at a
   reduced size and screened back. Only region pixels change; progress 0-80 percent for
   the discs, 81-100 for the rays. RES_NULL_POINTER, RES_INVALID_STRUCT_SIZE,
   RES_SIGNED_DATA_NOT_SUPPORTED, RES_INVALID_PARAMETER (point outside the rectangle,
   design above 2), RES_NO_MEMORY, or a row, kernel or callback result. */
PX_EXPORT int32_t PXAPI PX_LensFlareBitmap(BitmapDescriptor *bitmap, int32_t x, int32_t y, uint32_t brightness,
                                           uint32_t design, ColorValue colour);

/* ---- light sources ----------------------------------------------------------------------
   Dims every pixel of the region's bounds to the ambient light (ambientPercent of the
   ambient colour), then adds each light in array order: an elliptical spot lit from one
   focus and fading to its edge (blend percent of it added, the rest multiplying the
   pixel by the light's colour), or a light over the whole area; after each light every
   pixel passes through the brightness table (brightness percent). x, y inside the region's
   bounds (ends included) in stored coordinates; angle -36000..36000; edgeFalloff and blend
   0..100; a spot's width 1..length. Only the first record's size is tested. */
typedef struct LightSourceOptions {
    uint32_t size;        /* LIGHT_SOURCE_OPTIONS_SIZE */
    int32_t x;
    int32_t y;
    uint32_t length;      /* main axis of the spot's ellipse, pixels */
    uint32_t width;       /* at most the length */
    int32_t angle;        /* hundredths of a degree */
    uint32_t strength;    /* percent */
    uint32_t edgeFalloff; /* percent */
    ColorValue color;
    uint32_t blend;       /* percent added; the rest multiplies */
    uint32_t wholeArea;   /* 0: spot, 1: the whole area */
} LightSourceOptions;
#define LIGHT_SOURCE_OPTIONS_SIZE 44u
PX_EXPORT int32_t PXAPI PX_LightBitmap(BitmapDescriptor *bitmap, const LightSourceOptions *lights, int32_t count,
                                       uint32_t brightness, uint32_t ambientPercent, ColorValue ambientColor);

/* ---- vignette ----------------------------------------------------------------------------
   Fades the image towards a fill colour about (centerX, centerY) of the upright picture.
   style = shape (VIGNETTE_SQUARE..VIGNETTE_ELLIPSE; 4..15 change nothing and answer 1) |
   placement (VIGNETTE_BAND_OUTSIDE: the soft band lies outside the size), at most 19.
   band -100..100 is the band's width in percent of the size; its sign, with the placement,
   decides where the colour goes (square, rectangle, circle):
     band > 0 with VIGNETTE_BAND_OUTSIDE: the classic vignette, unchanged inside the size,
       fading to the colour over the band outside it, the colour beyond;
     band > 0 without it: a ring of colour at the size that fades inward, and everything
       beyond the size left unchanged (not a vignette);
     band < 0 without it: the shape filled with the colour, with a soft edge;
     band < 0 with it: a ring of colour just outside the size that fades outward.
   The ellipse gives the same four with its band always just inside the ellipse.
   strength 0..100 sets the fade exponent (0 -> 0.5, 100 -> 4.96; larger is a harder edge).
   The colour is 8-bit red, green, blue (bit 26 is not read). The centre lies within
   0..width and 0..height of the region's bounds (ends accepted); the sizes a shape reads
   must not be 0. RES_FAILURE for a null bitmap, RES_INVALID_PARAMETER for a null record
   or any value out of range, RES_INVALID_STRUCT_SIZE; only region pixels change. */
#define VIGNETTE_SQUARE 0
#define VIGNETTE_RECTANGLE 1
#define VIGNETTE_CIRCLE 2
#define VIGNETTE_ELLIPSE 3
#define VIGNETTE_BAND_OUTSIDE 0x10
typedef struct VignetteOptions {
    uint32_t size; /* VIGNETTE_OPTIONS_SIZE */
    int32_t centerX;
    int32_t centerY;
    int32_t band;
    uint32_t strength;
    uint32_t sizeX; /* square, circle: the radius; rectangle, ellipse: horizontal half-size */
    uint32_t sizeY; /* rectangle, ellipse: vertical half-size */
    ColorValue color;
    uint32_t style;
} VignetteOptions;
#define VIGNETTE_OPTIONS_SIZE 36u
PX_EXPORT int32_t PXAPI PX_VignetteBitmap(BitmapDescriptor *bitmap, const VignetteOptions *options);

/* ---- glow filter ---------------------------------------------------------------------
   Each sample of the region's bounds becomes the mean absolute difference between it and
   the rest of its dimension x dimension window (edges repeated; an even side reaches one
   further right and down), per channel, times amount; results not above level (8-bit
   samples) or below it (16-bit) become 0. dimension 1..65535 (1 changes nothing); level
   at most 255, 4095 on 12-bit grey (taken as level x 16 + 15) or 65535 on 16-bit grey,
   48- and 64-bit colour. */
PX_EXPORT int32_t PXAPI PX_GlowFilterBitmap(BitmapDescriptor *bitmap, uint32_t dimension, uint32_t amount,
                                            uint32_t level);

/* ---- diffuse glow ----------------------------------------------------------------------
   The pixels of the upright picture at or above 255 - v (threshold > 0) or below -v
   (threshold <= 0), v = threshold x 255 / 1000, glow in the colour with soft edges (a
   Gaussian of spread 0..1000) and a random grain (0..1000 thousandths of 255, drawn from
   the runtime generator per pixel); clearAmount 0..1000 is how much of the image shows
   where nothing glows. threshold -1000..1000. A null bitmap answers RES_FAILURE. */
PX_EXPORT int32_t PXAPI PX_DiffuseGlowBitmap(BitmapDescriptor *bitmap, int32_t threshold, uint32_t clearAmount,
                                             uint32_t spread, uint32_t grain, ColorValue color);

/* ---- light control -------------------------------------------------------------------
   Moves the light levels of the region's pixels (or the whole bitmap's) towards the
   caller's: the mean of the samples below the mean level goes to the lower level, the
   mean to the middle level, the mean of the samples from the mean up to the upper level,
   with straight lines between and out to black (from the darkest level) and to the top
   level. Per channel (arrays of three entries: blue, green, red of the working layout,
   all three checked also on one-channel images), on the luminance (its change added to
   every channel) or on the grey level (one entry each). Entries lie in 0..255 on 8-bit
   working samples and 0..65535 on 16-bit ones, lower <= middle <= upper. A region whose
   bounds have no width or no height answers RES_EMPTY_RANGE. */
#define LIGHT_CONTROL_PER_CHANNEL 1u
#define LIGHT_CONTROL_LUMINANCE 2u
#define LIGHT_CONTROL_GRAY 4u
PX_EXPORT int32_t PXAPI PX_LightControlBitmap(BitmapDescriptor *bitmap, const int32_t *lowerLevels,
                                              const int32_t *middleLevels, const int32_t *upperLevels,
                                              uint32_t mode);

/* ---- star drawing ----------------------------------------------------------------------
   A shaded, anti-aliased star on an ellipse about (x, y) (stored rows and columns, inside
   the region's bounds, both ends included): `points` tips on the ellipse of width x height,
   the inner vertices at innerRadius percent of its half-axes; each point split by a ridge
   into a colour-1 and a colour-2 facet, shaded along (lengthShading) and across
   (crossShading) and outlined. STAR_SOLID draws the star; without it the star is cut out of
   its ellipse and the wedges between its tips are shaded. Angles in hundredths of a degree;
   the shadings, ridge and outline in percent (-100..100); opacity 0..100. A null record
   answers RES_INVALID_PARAMETER; the record's first word is not read. */
#define STAR_SOLID 0x1u
#define STAR_CENTRE_FILL 0x10u /* only with STAR_SOLID: the inner ellipse is shaded too */
typedef struct StarOptions {
    uint32_t reserved;
    int32_t x;
    int32_t y;
    uint32_t points;
    uint32_t width;
    uint32_t height;
    uint32_t innerRadius;
    int32_t rotation;
    int32_t tilt;
    int32_t lengthShading;
    int32_t ridge;
    int32_t crossShading;
    int32_t outline;
    ColorValue color1;
    ColorValue color2;
    uint32_t opacity;
    uint32_t flags;
} StarOptions;
PX_EXPORT int32_t PXAPI PX_DrawStarBitmap(BitmapDescriptor *bitmap, const StarOptions *options);

PX_END_DECLS

#endif
