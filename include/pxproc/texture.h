/* Exported operations of the texture family, with their option records. */
#ifndef PXPROC_TEXTURE_H
#define PXPROC_TEXTURE_H

#include "types.h"
#include "handles.h"

PX_BEGIN_DECLS

/* ---- clouds and Perlin patterns -------------------------------------------------------
   Fractal gradient noise from the caller's seed (the runtime generator is seeded with it),
   blended between color1 (noise level 0) and color2 (the top level) over the region's
   bounding rectangle; only region pixels change. frequency 0..16 cells across the longer
   side at the first octave, octaves 0..16, percent 0..100. Both render in the orientation
   the bitmap is stored in. An area without rows changes nothing and answers 0. */
#define CLOUDS_REPLACE 0
#define CLOUDS_DIFFERENCE 1
#define CLOUDS_AVERAGE 2
PX_EXPORT int32_t PXAPI PX_CloudsBitmap(BitmapDescriptor *bitmap, uint32_t seed, uint32_t frequency,
                                        uint32_t octaves, uint32_t percent, ColorValue color1,
                                        ColorValue color2, uint32_t type);

/* type = pattern | blend (at most 0x33); blends 3..15 leave the pixels as they are.
   centerX, centerY: ring centre relative to the area; waveFrequency in hundredths of a
   radian per pixel; amplitude 0..100. */
#define PERLIN_PATTERN_RINGS 0x00
#define PERLIN_PATTERN_STRIPES 0x10
#define PERLIN_PATTERN_INVERTED 0x20
#define PERLIN_PATTERN_PLAIN 0x30
#define PERLIN_BLEND_REPLACE 0
#define PERLIN_BLEND_AVERAGE 1
#define PERLIN_BLEND_DIFFERENCE 2
PX_EXPORT int32_t PXAPI PX_PerlinBitmap(BitmapDescriptor *bitmap, uint32_t seed, uint32_t frequency,
                                        uint32_t octaves, uint32_t percent, ColorValue color1,
                                        ColorValue color2, int32_t centerX, int32_t centerY,
                                        int32_t waveFrequency, uint32_t amplitude, uint32_t type);

/* ---- plasma -------------------------------------------------------------------------- */
#define PLASMA_SHAPE_COLUMNS 0
#define PLASMA_SHAPE_ROWS 1
#define PLASMA_SHAPE_DIAGONAL 2
#define PLASMA_SHAPE_GRID 3
#define PLASMA_SHAPE_RINGS 4
#define PLASMA_SHAPE_SWIRL 5
#define PLASMA_SHAPE_MIXED 6
#define PLASMA_COLORS_RAINBOW 0x00
#define PLASMA_COLORS_WAVES_A 0x10
#define PLASMA_COLORS_WAVES_B 0x20
#define PLASMA_COLORS_CUSTOM 0x30

/* Periods and level are limited by the largest sample value: 4095 at 12 bits per pixel,
   65535 at 16, 48 and 64, else 255. */
typedef struct PlasmaOptions {
    uint32_t structSize;  /* PLASMA_OPTIONS_SIZE */
    uint32_t redPeriod;   /* PLASMA_COLORS_CUSTOM: half-periods in table entries; 0: none */
    uint32_t greenPeriod;
    uint32_t bluePeriod;
    uint32_t percent;     /* share of the old sample kept, 0..100 */
    uint32_t level;       /* added to every field value */
    uint32_t waveLength;  /* hundredths of a pixel, not 0 */
    uint32_t style;       /* shape (bits 0-3) | colour mode (bits 4-7) */
} PlasmaOptions;
#define PLASMA_OPTIONS_SIZE 32u

/* A percent above 100 sets options->percent to 0 and answers 0 without touching the
   bitmap, so that a second call with the same record runs with percent 0. Grey bitmaps
   take the grey level of the plasma colour. */
PX_EXPORT int32_t PXAPI PX_PlasmaFilterBitmap(BitmapDescriptor *bitmap, PlasmaOptions *options);

/* ---- edge effect -----------------------------------------------------------------------
   Sobel gradient magnitude per channel. type 0: the magnitude scaled by level / 50;
   type 1: the full level where the magnitude exceeds 101 - level (x 256 on 16-bit
   samples), else 0. level 1..100; samples below threshold (a sample level of the bitmap's
   depth) become 0. */
PX_EXPORT int32_t PXAPI PX_EdgeDetectEffectBitmap(BitmapDescriptor *bitmap, uint32_t level,
                                                  uint32_t threshold, uint32_t type);

/* ---- bricks ------------------------------------------------------------------------------
   A wall of bevelled bricks in mortar over the region's bounds, lit at the end by a height
   map of the colour roughened with noise (range 0..300) and a Gaussian blur (radius 0..10;
   only after noise). flags: bevel profile (low nibble) | BRICKS_FLAG_MORTAR_COLOR; without
   the flag the textures are based on grey 128 and the mortar keeps the image. shadeAngle
   0..360 degrees. A cell (brick + 2 edges + mortar) must be at least 1 wide and 2 high. The
   noise draws from the runtime generator without seeding it. */
#define BRICKS_EDGE_FLAT 0
#define BRICKS_EDGE_RAMP 1
#define BRICKS_EDGE_INVERSE_RAMP 2
#define BRICKS_FLAG_MORTAR_COLOR 0x10
PX_EXPORT int32_t PXAPI PX_BricksTextureBitmap(BitmapDescriptor *bitmap, uint32_t brickWidth, uint32_t brickHeight,
                                               uint32_t offsetX, uint32_t offsetY, uint32_t edgeWidth,
                                               uint32_t mortarWidth, uint32_t shadeAngle, uint32_t rowShift,
                                               uint32_t mortarRoughness, uint32_t mortarBlur,
                                               uint32_t brickRoughness, uint32_t brickBlur, ColorValue mortarColor,
                                               uint32_t flags);

/* ---- canvas ------------------------------------------------------------------------------
   The image pulled towards the canvas bitmap's texture (its region bounds) and given its
   relief: imageWeight 0..100 percent of the image kept, reliefDepth 0..200 percent.
   Without CANVAS_FLAG_TILE the texture is stretched over the image's region bounds with
   the resize flags 0, 2 or 4 (low nibble); with it, repeated at its own size, each further
   row of tiles shifted by tileShift. offsetX, offsetY: -size < offset <= size; offsets of
   0 or below count from the far side. */
#define CANVAS_FLAG_TILE 0x10
PX_EXPORT int32_t PXAPI PX_CanvasBitmap(BitmapDescriptor *bitmap, BitmapDescriptor *canvasBitmap,
                                        uint32_t imageWeight, uint32_t reliefDepth, int32_t offsetX, int32_t offsetY,
                                        int32_t tileShift, uint32_t flags);

/* ---- aging ---------------------------------------------------------------------------------
   Fades and grains every pixel of the region's bounds with the runtime generator; with a
   mask flag it first seeds the generator from the clock (seconds) and marks scratches
   (maxScratchLength >= 2), dust and pits (densities in thousandths of the area, 0..1000;
   maxPitLength not 0), painted in their colours or, without the colour flag, inverted.
   Scratch drawing ends once no unmarked start pixel is left. */
#define AGING_FLAG_VERTICAL_SCRATCHES 0x01
#define AGING_FLAG_HORIZONTAL_SCRATCHES 0x02
#define AGING_FLAG_DUST 0x04
#define AGING_FLAG_PITS 0x08
#define AGING_FLAG_SCRATCH_COLOR 0x10
#define AGING_FLAG_DUST_COLOR 0x20
#define AGING_FLAG_PITS_COLOR 0x40
PX_EXPORT int32_t PXAPI PX_AgingBitmap(BitmapDescriptor *bitmap, uint32_t horizontalScratchCount,
                                       uint32_t verticalScratchCount, uint32_t maxScratchLength, uint32_t dustDensity,
                                       uint32_t pitDensity, uint32_t maxPitLength, ColorValue scratchColor,
                                       ColorValue dustColor, ColorValue pitColor, uint32_t flags);

/* ---- coloured pencil -------------------------------------------------------------------
   Each sample m of the region's bounds is compared with the minimum n and maximum M of its
   windowSize x windowSize window: with d = max(M - m, m - n) it moves towards white where d
   is small against sqrt(m + 1), and towards black where it is large, by strength percent.
   The work is per channel: at coloured edges the channels move apart, giving colours found
   in no source pixel, and a near-black channel with slight noise (small m, small d) is
   lifted the most, so dark noisy areas turn pale and tinted. A flat image stays.
   strength 0 changes nothing and answers 1 before any check (a null bitmap too); strength
   1..99, windowSize 1..100 (1 changes nothing; 0 is refused by the window filter after
   progress has started). */
PX_EXPORT int32_t PXAPI PX_ColoredPencilBitmap(BitmapDescriptor *bitmap, uint32_t strength,
                                               uint32_t windowSize);

/* ---- glass blocks --------------------------------------------------------------------
   The region's bounds cut into cells, each showing the image around its start at half
   size. flags: GLASS_WIDTH_COUNT (width cells across, at least 2) or GLASS_WIDTH_PIXELS
   (a period of width pixels), with GLASS_HEIGHT_COUNT or GLASS_HEIGHT_PIXELS for height;
   each at most half the area's side. A period not above 1 pixel changes nothing. */
#define GLASS_WIDTH_COUNT 0x01
#define GLASS_WIDTH_PIXELS 0x02
#define GLASS_HEIGHT_COUNT 0x10
#define GLASS_HEIGHT_PIXELS 0x20
PX_EXPORT int32_t PXAPI PX_GlassEffectBitmap(BitmapDescriptor *bitmap, uint32_t width, uint32_t height,
                                             uint32_t flags);

/* ---- dry brush -------------------------------------------------------------------------
   Each pixel of the region's bounds becomes the minimum or the maximum of its dim x dim
   window (offsets -(dim - 1) / 2 .. dim / 2, the image's edges repeated), whichever lies
   nearer: per sample on one-channel rows, per pixel by luminance on colour rows (all three
   channels from one extreme). Ties take the minimum. dim 1 changes nothing; below 1
   RES_INVALID_PARAMETER. A null bitmap answers RES_FAILURE. */
PX_EXPORT int32_t PXAPI PX_DryBitmap(BitmapDescriptor *bitmap, int32_t dim);

/* ---- oil paint -------------------------------------------------------------------------
   Each sample becomes the most frequent value of its channel in its dim x dim window (the
   image's edges repeated), on 8-bit working samples (deeper bitmaps are written back from
   them). Channels are judged one by one, so where the modes of red, green and blue come
   from different pixels (at edges, on noise) a pixel gets a colour found in no source
   pixel, and noisy near-black channels change the most for their level. The
   whole bitmap is filtered; the region limits what is written. Of two equally frequent
   values the one that became the mode first stays, except after the mode's value left
   the window, when the lower wins. dim 1..65535 (1 changes nothing); others
   RES_INVALID_PARAMETER. */
PX_EXPORT int32_t PXAPI PX_OilifyBitmap(BitmapDescriptor *bitmap, uint32_t dim);

/* ---- relief lines ----------------------------------------------------------------------
   Rows top, top + spacing + 1, ... of the region's bounds become white lines on black whose
   dots rise by their grey level: maxHeight x level / levels rows, to the nearest row (levels
   256, or 65536 on 12-, 16-, 48- and 64-bit bitmaps); dots above the top are dropped. The
   result is grey. spacing and maxHeight 0..height; a null bitmap answers RES_NULL_POINTER.
   Progress starts twice (0 is reported twice). */
PX_EXPORT int32_t PXAPI PX_RevEffectBitmap(BitmapDescriptor *bitmap, uint32_t spacing, uint32_t maxHeight);

/* ---- bump map ------------------------------------------------------------------------------
   Lights the image by the relief of the bump map's grey levels (heights, optionally through
   heightTable's low bytes): each sample v becomes Ti[min(Tb[v] x shade / 255, max)], the
   tables offsetting by brightness (before) and intensity (after) in thousandths of the
   sample range. tiled 0 places bump point (originX, originY) on image point (destX, destY)
   and lights the overlap (the bump map's region narrows the image's); otherwise the bump
   map's region bounds repeat across the image from there. intensity or brightness outside
   -1000..1000 answer RES_INVALID_PARAMETER; points outside -size..size, |azimuth| > 360,
   elevation > 180 or depth 0 answer 1 without a change. The record holds a pointer, so its
   size is BUMP_MAP_OPTIONS_SIZE (56 in this 64-bit build). */
typedef struct BumpMapOptions {
    uint32_t size;       /* BUMP_MAP_OPTIONS_SIZE */
    int32_t azimuth;     /* whole degrees, -360..360 */
    uint32_t elevation;  /* whole degrees, 0..180 */
    int32_t depth;       /* not 0 */
    int32_t originX;
    int32_t originY;
    int32_t destX;
    int32_t destY;
    uint32_t tiled;
    int32_t intensity;
    int32_t brightness;
    const uint32_t *heightTable; /* 0, or 256 entries */
} BumpMapOptions;
#define BUMP_MAP_OPTIONS_SIZE ((uint32_t)sizeof(BumpMapOptions))
PX_EXPORT int32_t PXAPI PX_BumpMapBitmap(BitmapDescriptor *bitmap, BitmapDescriptor *bumpBitmap,
                                         const BumpMapOptions *options);

/* ---- painterly: fragment, ring, impressionist, wind, ocean ------------------------------ */

/* Every pixel of the region's bounds becomes the mean of its four diagonal neighbours at
   distance |offset| (positions stopped at the bounds' edges), scaled by opacity 0..100
   (100: the plain mean, 0: black). */
PX_EXPORT int32_t PXAPI PX_FragmentBitmap(BitmapDescriptor *bitmap, int32_t offset, uint32_t opacity);

/* Concentric rings about (x, y) (0..width, 0..height) each turned by its own angle: ring i
   by (i + 1) x angle (hundredths of a degree, -18000..18000) with RING_FIXED_ANGLE, else by
   a random whole degree drawn after seeding the runtime generator with seed (1..500; 0: the
   tick count). RING_SIZE_WIDTH: size is the ring width and count the number of rings;
   RING_SIZE_TOTAL: size is the outer radius, split into count + 1 widths (at least 2, then
   size rings); one of the two is required. The central disc and what lies beyond the last
   ring stay. A turned source outside the region's bounds is the nearest pixel held
   (RING_OUTSIDE_REPEAT), the pixel itself (RING_OUTSIDE_KEEP) or color. size 2..diagonal,
   count 1..diagonal / 2, flags at most 530. */
#define RING_OUTSIDE_REPEAT 0x01
#define RING_OUTSIDE_KEEP 0x02
#define RING_FIXED_ANGLE 0x10
#define RING_SIZE_WIDTH 0x100
#define RING_SIZE_TOTAL 0x200
PX_EXPORT int32_t PXAPI PX_RingEffectBitmap(BitmapDescriptor *bitmap, int32_t x, int32_t y, uint32_t size,
                                            uint32_t count, uint32_t seed, ColorValue color, int32_t angle,
                                            uint32_t flags);

/* Dabs of colour: each row scattered sideways by up to horizontalSize / 2 + 1 pixels one
   way and (horizontalSize - 1) / 2 the other, then each pixel taken from a row as far up
   or down by verticalSize. Sizes 0..; 0 counts as 1; (1, 1) changes nothing; both 0 or a
   negative size are refused. Draws from the runtime generator without seeding it. */
PX_EXPORT int32_t PXAPI PX_ImpressionistBitmap(BitmapDescriptor *bitmap, int32_t horizontalSize,
                                               int32_t verticalSize);

/* Bright streaks blown along angle (hundredths of a degree, -36000..36000): each pixel
   takes the brightest pixel up to a random streak length (1..length) upwind, blended back
   towards its own value by distance unless opacity (0..100) is 100. length 1 and 2 change
   nothing; the lengths draw from the runtime generator without seeding it. */
PX_EXPORT int32_t PXAPI PX_WindBitmap(BitmapDescriptor *bitmap, uint32_t length, int32_t angle, uint32_t opacity);

/* The lower half of the region's bounds becomes a rippled reflection of the upper half:
   amplitude in pixels at the bottom, frequency in waves across; fade 0 fades the
   reflection in towards the bottom, any other value fades it out. */
PX_EXPORT int32_t PXAPI PX_OceanBitmap(BitmapDescriptor *bitmap, uint32_t amplitude, uint32_t frequency,
                                       int32_t fade);

/* ---- cubism ------------------------------------------------------------------------------
   The region's bounds repainted as overlapping soft-edged squares (or rectangles) in a
   random order, one per cell of a jittered grid of `spacing` pixels (1 up to less than the
   area's width and height), each sized around squareSize (0 draws none: the image is left,
   or with CUBISM_BACKGROUND_COLOR the bitmap is filled with color), turned by `angle`
   (hundredths of a degree, -36000..36000) or at random, painted in the image's colour at
   its centre, shaded across its width and brightened by brightness thousandths
   (-1000..1000). The background is the image or color. flags: background | shape |
   angle mode; bits 12..15 must be clear. Draws from the runtime generator without seeding
   it; only region pixels change. */
#define CUBISM_BACKGROUND_IMAGE 0x1
#define CUBISM_BACKGROUND_COLOR 0x2
#define CUBISM_SHAPE_SQUARE 0x10
#define CUBISM_SHAPE_RECTANGLE 0x20
#define CUBISM_ANGLE_RANDOM 0x100
#define CUBISM_ANGLE_FIXED 0x200
PX_EXPORT int32_t PXAPI PX_CubismBitmap(BitmapDescriptor *bitmap, int32_t spacing, int32_t squareSize,
                                        int32_t brightness, int32_t angle, ColorValue color, uint32_t flags);

PX_END_DECLS

#endif
