/* Exported operations of the filters family, with their option records. */
#ifndef PXPROC_FILTERS_H
#define PXPROC_FILTERS_H

#include "types.h"
#include "handles.h"

PX_BEGIN_DECLS

/* ---- spatial filter ---------------------------------------------------------------- */
/* Square integer kernel; the dimension x dimension weights follow the header directly,
   row-major, row 0 being the row above the output sample (applied as correlation). The
   size field is the size of the record with one weight. */
typedef struct SpatialFilterKernel {
    uint32_t size;      /* SPATIAL_FILTER_KERNEL_SIZE */
    int32_t divisor;    /* nonzero; 1 means no division */
    int32_t bias;       /* added after the division, in 8-bit units */
    uint32_t dimension; /* n; 3 takes the 3 x 3 path */
    int32_t matrix[1];  /* n x n weights */
} SpatialFilterKernel;

#define SPATIAL_FILTER_KERNEL_SIZE 20u

/* Built-in kernels, passed in place of a kernel pointer. */
#define SPATIAL_EMBOSS_N 0
#define SPATIAL_EMBOSS_NE 1
#define SPATIAL_EMBOSS_E 2
#define SPATIAL_EMBOSS_SE 3
#define SPATIAL_EMBOSS_S 4
#define SPATIAL_EMBOSS_SW 5
#define SPATIAL_EMBOSS_W 6
#define SPATIAL_EMBOSS_NW 7
#define SPATIAL_GRADIENT_N 8
#define SPATIAL_GRADIENT_NE 9
#define SPATIAL_GRADIENT_E 10
#define SPATIAL_GRADIENT_SE 11
#define SPATIAL_GRADIENT_S 12
#define SPATIAL_GRADIENT_SW 13
#define SPATIAL_GRADIENT_W 14
#define SPATIAL_GRADIENT_NW 15
#define SPATIAL_LAPLACE_1 16
#define SPATIAL_LAPLACE_2 17
#define SPATIAL_LAPLACE_3 18
#define SPATIAL_LAPLACE_DIAG 19
#define SPATIAL_LAPLACE_HORZ 20
#define SPATIAL_LAPLACE_VERT 21
#define SPATIAL_SOBEL_HORZ 22
#define SPATIAL_SOBEL_VERT 23
#define SPATIAL_PREWITT_HORZ 24
#define SPATIAL_PREWITT_VERT 25
#define SPATIAL_SHIFTDIFF_DIAG 26
#define SPATIAL_SHIFTDIFF_HORZ 27
#define SPATIAL_SHIFTDIFF_VERT 28
#define SPATIAL_LINE_HORZ 29
#define SPATIAL_LINE_VERT 30
#define SPATIAL_LINE_RISING 31
#define SPATIAL_LINE_FALLING 32
#define SPATIAL_FILTER_COUNT 33

/* kernel: a SpatialFilterKernel pointer, or a built-in index 0..32 passed as the
   pointer (index 0 is not a null pointer; 33..0xFFFF answer RES_INVALID_PARAMETER). The
   weights act on the picture as shown, whatever the orientation; every channel is
   filtered, sum / divisor + bias clamped to the sample range, edges repeated. Only region
   pixels change. RES_NULL_POINTER, RES_INVALID_STRUCT_SIZE (descriptor or record),
   RES_SIGNED_DATA_NOT_SUPPORTED, RES_INVALID_PARAMETER (dimension 0, divisor 0),
   RES_FAILURE without pixels, RES_NO_MEMORY; a stop keeps the rows written. */
PX_EXPORT int32_t PXAPI PX_SpatialFilterBitmap(BitmapDescriptor *bitmap,
                                               const SpatialFilterKernel *kernel);

/* Emboss: direction 0..7 (north, north-east, ... clockwise), depth 0..1000 (0 the
   faintest relief, 1000 the strongest); flat areas become mid-grey (bias 128). Through
   PX_SpatialFilterBitmap, whose answers it gives. */
PX_EXPORT int32_t PXAPI PX_EmbossBitmap(BitmapDescriptor *bitmap, uint32_t direction,
                                        uint32_t depth);
/* Sharpen (positive) or smooth (negative), -1000..1000; 0 changes nothing. */
PX_EXPORT int32_t PXAPI PX_SharpenBitmap(BitmapDescriptor *bitmap, int32_t sharpness);

/* ---- user filter --------------------------------------------------------------------- */
/* Rectangular window with an anchor; the height x width weights follow the header. */
typedef struct UserFilterKernel {
    uint32_t size;     /* USER_FILTER_KERNEL_SIZE */
    uint32_t width;    /* window columns */
    uint32_t height;   /* window rows */
    int32_t centerX;   /* anchor column in the window, below width */
    int32_t centerY;   /* anchor row in the window, below height */
    uint32_t divisor;  /* at least 1 */
    int32_t offset;    /* added after the division, in sample units */
    uint32_t type;     /* USER_FILTER_SUM, USER_FILTER_MAX, USER_FILTER_MIN */
    int32_t matrix[1]; /* height x width weights */
} UserFilterKernel;

#define USER_FILTER_KERNEL_SIZE 36u
#define USER_FILTER_SUM 0
#define USER_FILTER_MAX 1
#define USER_FILTER_MIN 2

/* Weighted sum (sum / divisor + offset), or the largest or smallest product of sample and
   weight (USER_FILTER_MAX, _MIN), over a width x height window placed so that (centerX,
   centerY) of the window falls on the output pixel; rows and columns outside the bitmap
   repeat its edge. The window acts on the picture as shown (orientation 1); only the
   region's pixels change. offset is in sample units (not scaled for 16-bit samples). */
PX_EXPORT int32_t PXAPI PX_UserFilterBitmap(BitmapDescriptor *bitmap,
                                            const UserFilterKernel *filter);

/* ---- binary (morphological) filter -------------------------------------------------- */
/* Square structuring element; the dimension x dimension cell values follow the header.
   BINARY_CELL_UNUSED marks a cell outside the element; any other value is added to the
   cell's sample. */
typedef struct BinaryFilterKernel {
    uint32_t size;      /* BINARY_FILTER_KERNEL_SIZE */
    uint32_t maximum;   /* nonzero: dilation (maximum); 0: erosion (minimum) */
    uint32_t dimension; /* n; 3 takes the 3 x 3 paths */
    int32_t matrix[1];  /* n x n cell values */
} BinaryFilterKernel;

#define BINARY_FILTER_KERNEL_SIZE 16u
#define BINARY_CELL_UNUSED 256

#define BINARY_MAX_OMNI 0
#define BINARY_MAX_HORZ 1
#define BINARY_MAX_VERT 2
#define BINARY_MAX_DIAG 3
#define BINARY_MIN_OMNI 4
#define BINARY_MIN_HORZ 5
#define BINARY_MIN_VERT 6
#define BINARY_MIN_DIAG 7
#define BINARY_FILTER_COUNT 8

/* element: a BinaryFilterKernel pointer, or a built-in index 0..7 passed as the pointer
   (8..0xFFFF answer RES_INVALID_PARAMETER). Each sample becomes the largest (maximum
   non-zero) or smallest of the element's samples, each raised by its cell value and
   clamped. The element acts on the picture as shown; 1-bit bitmaps are worked on their
   stored bits. */
PX_EXPORT int32_t PXAPI PX_BinaryFilterBitmap(BitmapDescriptor *bitmap,
                                              const BinaryFilterKernel *element);

PX_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(SpatialFilterKernel) == SPATIAL_FILTER_KERNEL_SIZE, "spatial kernel");
static_assert(sizeof(UserFilterKernel) == USER_FILTER_KERNEL_SIZE, "user kernel");
static_assert(sizeof(BinaryFilterKernel) == BINARY_FILTER_KERNEL_SIZE, "binary kernel");
#endif

#endif

/* ---- rank filters, box mean, Gaussian blur, unsharp mask, high-pass, noise, deinterlace */
#ifndef PXPROC_FILTERS_RANK_BLUR_H
#define PXPROC_FILTERS_RANK_BLUR_H

#include "types.h"

PX_BEGIN_DECLS

/* Square windows of side dim cover the offsets -(dim - 1) / 2 .. dim / 2 (an even side
   reaches one further right and down); rows and columns outside the bitmap repeat its
   edge, and pixels outside the region take part in the windows of those inside. dim
   1..65535 (0 answers RES_INVALID_PARAMETER before the bitmap is looked at); each channel
   on its own: maximum (dilation of light areas), minimum, median. RES_NULL_POINTER,
   RES_INVALID_STRUCT_SIZE, RES_SIGNED_DATA_NOT_SUPPORTED, RES_FAILURE without pixels,
   RES_NO_MEMORY; a stop keeps the rows written. */
PX_EXPORT int32_t PXAPI PX_MaxFilterBitmap(BitmapDescriptor *bitmap, int32_t dim);
PX_EXPORT int32_t PXAPI PX_MinFilterBitmap(BitmapDescriptor *bitmap, int32_t dim);
PX_EXPORT int32_t PXAPI PX_MedianFilterBitmap(BitmapDescriptor *bitmap, uint32_t dim);
/* Mean of the dim x dim window (placed as above), truncated; dim at least 1. */
PX_EXPORT int32_t PXAPI PX_AverageFilterBitmap(BitmapDescriptor *bitmap, int32_t dim);
/* Separable Gaussian blur of every channel. radius is not in pixels: it sets the spread,
   sigma = (2 x (0.1 x radius + 1) + 0.5) / 3 (radius 1: sigma 0.9, 5 taps 1 5 10 5 1;
   radius 10: sigma 1.5, 9 taps; radius 100: sigma 7.5, 45 taps), and the kernel reaches
   trunc(3 x sigma) pixels each way. radius at least 1 (RES_INVALID_PARAMETER). Progress
   0..50 for the rows, 51..100 for the columns; a stop in the second half leaves the rows
   blurred only horizontally. */
PX_EXPORT int32_t PXAPI PX_GaussianFilterBitmap(BitmapDescriptor *bitmap, int32_t radius);

#define UNSHARP_ALL_CHANNELS 1
#define UNSHARP_LUMINANCE 2
/* Pushes each sample away from a Gaussian-blurred copy (radius as PX_GaussianFilterBitmap):
   d = sample - blurred, scaled by amount hundredths (100 adds d once, at least 0);
   samples whose scaled difference is not above threshold stay, the others move by the
   scaled difference less the threshold. threshold in sample units: 0..255, or 0..65535 on
   16-bit grey and 48/64-bit colour. type UNSHARP_ALL_CHANNELS, or UNSHARP_LUMINANCE (the
   luma of 8-bit colour only). RES_FAILURE for a null bitmap or one without pixels. */
PX_EXPORT int32_t PXAPI PX_UnsharpMaskBitmap(BitmapDescriptor *bitmap, int32_t amount,
                                             int32_t radius, int32_t threshold, int32_t type);
/* Pulls samples towards a slightly blurred copy (Gaussian radius 1) where they differ
   from it by more than threshold (sample units: 255, 4095 on 12-bit grey, 65535 on 16-bit
   samples at most); amount 0..100 in hundredths. A stop at the start of the pixel pass,
   or a bitmap whose rows cannot be opened, answers 0. */
PX_EXPORT int32_t PXAPI PX_SmoothEdgesBitmap(BitmapDescriptor *bitmap, uint32_t amount,
                                             uint32_t threshold);
/* Window 2 x radius + 1 (radius at least 1); each sample is mixed with
   (sample - local mean + largest) / 2, so flat areas become mid-grey at opacity 100;
   opacity 0..100 percent (0 changes nothing). A null bitmap answers RES_FAILURE. */
PX_EXPORT int32_t PXAPI PX_HighPassFilterBitmap(BitmapDescriptor *bitmap, uint32_t radius,
                                                uint32_t opacity);

#define NOISE_ALL_CHANNELS 0
#define NOISE_RED 1
#define NOISE_GREEN 2
#define NOISE_BLUE 3
/* range 0..1000 in thousandths of the full sample range (1000: up to +-255, or +-65535
   on 16-bit samples), added per pixel to every channel or to one (NOISE_RED...), clamped.
   Draws from the runtime's shared generator without seeding it. range and channel are
   checked before the bitmap (RES_INVALID_PARAMETER). */
PX_EXPORT int32_t PXAPI PX_AddBitmapNoise(BitmapDescriptor *bitmap, uint32_t range,
                                          uint32_t channel);

/* flags: one field (rebuild the even or the odd lines from the others) | one method
   (DEINTERLACE_COPY: copy a neighbour line; DEINTERLACE_AVERAGE: the mean of the two
   neighbours): 0x11, 0x12, 0x21 or 0x22, anything else RES_INVALID_PARAMETER. Whole lines
   are rebuilt; the region is ignored. RES_FAILURE without pixels. */
#define DEINTERLACE_EVEN 0x10 /* rebuild lines 0, 2, 4, ... */
#define DEINTERLACE_ODD 0x20  /* rebuild lines 1, 3, 5, ... */
#define DEINTERLACE_COPY 0x1
#define DEINTERLACE_AVERAGE 0x2
PX_EXPORT int32_t PXAPI PX_DeinterlaceBitmap(BitmapDescriptor *bitmap, int32_t flags);

PX_END_DECLS

#endif

/* ---- motion, radial and zoom blur, mask convolution ---------------------------------- */
#ifndef PXPROC_FILTERS_DIRECTIONAL_H
#define PXPROC_FILTERS_DIRECTIONAL_H

#include "types.h"

PX_BEGIN_DECLS

/* Mean along a line of dim pixels at angle (hundredths of a degree, -36000..36000,
   counter-clockwise from the right, up towards row 0, of the picture as shown), centred
   on the pixel; with unidirectional nonzero the pixel and dim pixels on one side. dim
   below 3 changes nothing and answers 1. */
PX_EXPORT int32_t PXAPI PX_MotionBlurBitmap(BitmapDescriptor *bitmap, uint32_t dim, int32_t angle,
                                            int32_t unidirectional);
/* Spin about (cx, cy) (pixels of the picture as shown; at most one pixel outside the
   region's bounds, else RES_PARAMETER_OUT_OF_RANGE). Each pixel becomes the mean of
   n = r x dim / R samples (rounded) on its circle about the centre, r its distance and R
   that of the bounds' farthest corner (dim is limited to R). The arc spans
   atan2(stress, R / dim) radians at every distance: a stress equal to R / dim gives an
   eighth of a turn, a larger one approaches a quarter turn, never more. Its samples lie
   about (R / dim) x that angle pixels apart, so a dim well below R gives separate ghost
   copies rather than a blur: keep dim near R for a smooth spin. The arc is centred on
   the pixel only at the rim; nearer the centre it lies mostly ahead of it (clockwise as
   shown). stress 0 or dim below 2 change nothing (answer 1); stress below 0 answers
   RES_INVALID_PARAMETER, an empty region RES_EMPTY_RANGE, a null bitmap or one without
   pixels RES_FAILURE. */
PX_EXPORT int32_t PXAPI PX_RadialBlurBitmap(BitmapDescriptor *bitmap, uint32_t dim, int32_t stress,
                                            int32_t cx, int32_t cy);
/* Streaks radiating from (cx, cy) (as for the radial blur): each pixel the mean of up to
   dim samples on the line through the centre, more the farther it lies; stress 0..100
   lengthens them (0 still blurs; above 100 RES_PARAMETER_OUT_OF_RANGE); dim below 2
   changes nothing. */
PX_EXPORT int32_t PXAPI PX_ZoomBlurBitmap(BitmapDescriptor *bitmap, uint32_t dim, uint32_t stress,
                                          int32_t cx, int32_t cy);
/* Directional n x n mask (n at least 3) turned by angle (hundredths of a degree) with
   weights of depth hundredths. type 0: relief line, 1: edge between end points, 2: relief
   border, 3: edge border; types 0 and 2 add mid-grey. */
PX_EXPORT int32_t PXAPI PX_MaskConvolutionBitmap(BitmapDescriptor *bitmap, int32_t angle,
                                                 uint32_t depth, uint32_t n, int32_t type);

PX_END_DECLS

#endif

/* ---- edge detector and anti-alias ----------------------------------------------------- */
#ifndef PXPROC_FILTERS_EDGES_H
#define PXPROC_FILTERS_EDGES_H

#include "types.h"

PX_BEGIN_DECLS

/* Filter codes of PX_EdgeDetectorBitmap. Directional codes take one-row derivatives with
   [1, 2, 1] (Sobel) or [1, 1, 1] (Prewitt) smoothing; the table codes use the rows of the
   edge kernel table below. */
#define EDGE_SOBEL_VERT 0x101
#define EDGE_SOBEL_HORZ 0x102
#define EDGE_SOBEL_BOTH 0x103
#define EDGE_PREWITT_VERT 0x201
#define EDGE_PREWITT_HORZ 0x202
#define EDGE_PREWITT_BOTH 0x203
#define EDGE_LAPLACE_1 0x301
#define EDGE_LAPLACE_2 0x302
#define EDGE_LAPLACE_3 0x303
#define EDGE_LAPLACE_DIAG 0x304
#define EDGE_LAPLACE_HORZ 0x305
#define EDGE_LAPLACE_VERT 0x306
#define EDGE_GRADIENT_N 0x401
#define EDGE_GRADIENT_NE 0x402
#define EDGE_GRADIENT_E 0x403
#define EDGE_GRADIENT_SE 0x404
#define EDGE_GRADIENT_S 0x405
#define EDGE_GRADIENT_SW 0x406
#define EDGE_GRADIENT_W 0x407
#define EDGE_GRADIENT_NW 0x408

/* Rows of the edge kernel table (3 x 3 kernels in the SpatialFilterKernel layout): the
   filter index of PX_AntiAliasBitmap. Rows 0..5 are EDGE_LAPLACE_1..EDGE_LAPLACE_VERT,
   rows 6..13 EDGE_GRADIENT_N..EDGE_GRADIENT_NW. */
#define EDGE_TABLE_LAPLACE_1 0
#define EDGE_TABLE_GRADIENT_N 6
#define EDGE_TABLE_COUNT 14

/* Two-level edge map, each channel on its own: a sample becomes the largest sample value
   where the operator's response (a difference of samples, divided by the kernel's
   weight, so in sample units) exceeds threshold, else 0. threshold is in the bitmap's
   sample units: 0..255 on 8-bit samples, 0..4095 on 12-bit grey (applied as x 16), 0..65535
   on 16-bit grey and 48/64-bit colour; above that RES_PARAMETER_OUT_OF_RANGE. A step of
   full height between two columns gives 255 (8-bit) with the Sobel codes; a flat image
   gives 0 everywhere. Other codes answer RES_INVALID_PARAMETER. */
PX_EXPORT int32_t PXAPI PX_EdgeDetectorBitmap(BitmapDescriptor *bitmap, uint32_t threshold,
                                              uint32_t filter);

/* Replaces the window around every pixel where the edge kernel of row filterIndex
   responds above the threshold with the image's box mean of side dimension (3: the 3 x 3
   neighbourhood). Dimension 1 changes nothing; 0 and an index from EDGE_TABLE_COUNT on
   are refused. */
PX_EXPORT int32_t PXAPI PX_AntiAliasBitmap(BitmapDescriptor *bitmap, uint32_t threshold,
                                           uint32_t dimension, uint32_t filterIndex);

PX_END_DECLS

#endif

/* ---- template correlation, statistical edges, background subtraction ------------------ */
#ifndef PXPROC_FILTERS_CORRELATE_H
#define PXPROC_FILTERS_CORRELATE_H

#include "types.h"
#include "handles.h"

PX_BEGIN_DECLS

/* Finds the template in the image's region bounding rectangle on a grid of x and y steps:
   a position matches when the mean per-sample difference (exclusive-or) is at most
   255 - threshold x 255 / 100 (x 257 for 16-bit samples). Positions whose corners fall
   inside an earlier match are skipped. points receive the top-left corners (orientation
   1), count their number (at most maximumPoints; 0 finds nothing and answers 1). threshold
   is a similarity in percent, 0..100: 100 takes only exact matches, 0 every position.
   Steps must not be 0 (RES_INVALID_PARAMETER, as is a template larger than the area or a
   null points array). A stop keeps the points found so far. */
PX_EXPORT int32_t PXAPI PX_CorrelationBitmap(BitmapDescriptor *bitmap, BitmapDescriptor *templ,
                                             POINT *points, uint32_t maximumPoints,
                                             uint32_t *count, uint32_t xStep, uint32_t yStep,
                                             uint32_t threshold);
/* As PX_CorrelationBitmap for every bitmap of a list (all of one size), scored by absolute
   differences; at each place the best template wins and its list index goes to indexes. */
PX_EXPORT int32_t PXAPI PX_CorrelationListBitmap(BitmapDescriptor *bitmap, BitmapList list,
                                                 POINT *points, uint32_t *indexes,
                                                 uint32_t maximumPoints, uint32_t *count,
                                                 uint32_t xStep, uint32_t yStep,
                                                 uint32_t threshold);

/* Two-colour edge map: a sample takes the edge colour where the means of the dim samples
   on the two sides of it (horizontally, vertically or along a diagonal) differ by more
   than threshold, else the background colour. */
PX_EXPORT int32_t PXAPI PX_EdgeDetectStatisticalBitmap(BitmapDescriptor *bitmap, uint32_t dim,
                                                       uint32_t threshold, ColorValue edgeColor,
                                                       ColorValue backgroundColor);
/* As above along one line at angle (hundredths of a degree, -18000..18000; 0 compares
   right with left, 9000 the rows above with those below). */
PX_EXPORT int32_t PXAPI PX_DirectionEdgeStatisticalBitmap(BitmapDescriptor *bitmap, uint32_t dim,
                                                          uint32_t threshold, int32_t angle,
                                                          ColorValue edgeColor,
                                                          ColorValue backgroundColor);

/* Flags of PX_SubtractBackgroundBitmap. */
#define SUBTRACT_BACKGROUND_LIGHT 0x0001u       /* light background: the image is inverted */
#define SUBTRACT_BACKGROUND_CREATE_ONLY 0x0010u /* leave the background itself in the bitmap */

/* Rolling-ball background removal: radius (at most 5000) in pixels, shrink 0 (by the
   radius) or 1..4 (factor 1, 2, 4, 8), brightness percentage (at most 400). */
PX_EXPORT int32_t PXAPI PX_SubtractBackgroundBitmap(BitmapDescriptor *bitmap, uint32_t radius,
                                                    uint32_t shrink, uint32_t brightness,
                                                    uint32_t flags);

PX_END_DECLS

#endif

/* ---- contour filter and digital subtraction ------------------------------------------ */
#ifndef PXPROC_FILTERS_CONTOUR_H
#define PXPROC_FILTERS_CONTOUR_H

#include "types.h"

PX_BEGIN_DECLS

/* Output types of PX_ContourFilterBitmap. */
#define CONTOUR_EDGE_MAP 0      /* the thinned edge map as 8-bit grey levels */
#define CONTOUR_CHAINS_BLACK 1  /* chains as black lines on white, 1 bit per pixel */
#define CONTOUR_CHAINS_GREY 2   /* chains on black, five grey levels in turn */
#define CONTOUR_CHAINS_RGB 3    /* chains on white, red, green and blue in turn */
#define CONTOUR_SEGMENTS 4      /* straight segments of width 2 in nine colours on white */

/* Threshold 1..254 on the gradient magnitude, tolerance 1..64 of direction in 256ths of a
   turn; type CONTOUR_SEGMENTS takes the largest departure of a segment from its contour
   in the low 16 bits of deviation (0..255), other types ignore it. Without a region,
   types 0 and 2 leave an 8-bit grey bitmap, type 1 a 1-bit and types 3 and 4 an 8-bit
   palette bitmap; with a region the bitmap keeps its format. */
PX_EXPORT int32_t PXAPI PX_ContourFilterBitmap(BitmapDescriptor *bitmap, int16_t threshold,
                                               int16_t tolerance, int32_t deviation, int32_t type);

/* Flags of PX_DigitalSubtractBitmap; other bits are ignored. */
#define DIGITAL_SUBTRACT_AUTO_LEVELS 0x1u /* automatic levels on the result afterwards */
#define DIGITAL_SUBTRACT_STRETCH 0x2u     /* each channel's differences over the full range */

/* Bitmap minus mask of the same size and working layout, sample by sample, inside the
   union of both regions: (a - b + M) / 2 with M the largest sample, or stretched. The
   bitmap's own region is back afterwards. */
PX_EXPORT int32_t PXAPI PX_DigitalSubtractBitmap(BitmapDescriptor *bitmap, BitmapDescriptor *mask,
                                                 uint32_t flags);

PX_END_DECLS

#endif
