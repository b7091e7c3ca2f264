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
/* Turns every hue by angle whole degrees (not hundredths; not range-checked, 360 acts as
   0), in steps of 360 / 256 degree. Even angle 0 rewrites every pixel through the hue
   round trip, which rounds; grey bitmaps are left unchanged. */
PX_EXPORT int32_t PXAPI PX_ChangeBitmapHue(BitmapDescriptor *bitmap, int32_t angle);

/* Scales saturation; change in thousandths, -1000..1000 (1000 nearly doubles it, -1000
   leaves 1 of 255). Grey bitmaps are left unchanged. */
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

/* ---- hue, saturation and intensity by hue ranges ------------------------------------- */
/* A change that applies to the hues of one range, in full between the inner angles and
   falling off linearly to nothing at the outer ones. Angles in degrees, -359..359; an
   outer start above the outer end makes the range wrap through 0 degrees. */
typedef struct HueSatIntRange {
    uint32_t size;            /* sizeof(HueSatIntRange), 32 */
    int32_t hueChange;        /* hundredths of a degree, -18000..18000 */
    int32_t saturationChange; /* thousandths, -1000..1000 */
    int32_t intensityChange;  /* thousandths of the sample range, -1000..1000 */
    int32_t outerStart;
    int32_t outerEnd;
    int32_t innerStart;
    int32_t innerEnd;
} HueSatIntRange;

/* Global hue (hundredths of a degree), saturation and intensity (thousandths) plus the
   changes of count ranges (null when count is 0; only the first record's size is
   checked). Colour bitmaps only. */
PX_EXPORT int32_t PXAPI PX_ChangeHueSatIntBitmap(BitmapDescriptor *bitmap, int32_t hue,
                                                 int32_t saturation, int32_t intensity,
                                                 const HueSatIntRange *ranges, uint32_t count);

/* ---- colour replacement ------------------------------------------------------------- */
/* One colour to replace and the width of its weight (not 0). */
typedef struct ColorReplaceEntry {
    uint32_t size;     /* sizeof(ColorReplaceEntry), 12 */
    ColorValue color;  /* COLOR_VALUE_GRAY16 with a 16-bit grey level in bits 0-15 */
    uint32_t spread;
} ColorReplaceEntry;

/* Changes hue (hundredths of a degree, -18000..18000), saturation and brightness
   (thousandths, -1000..1000) of the pixels near the entries' colours, weighted by their
   distance in L*a*b*. Only the first entry's size is checked. */
PX_EXPORT int32_t PXAPI PX_ColorReplaceBitmap(BitmapDescriptor *bitmap,
                                              const ColorReplaceEntry *entries, int32_t count,
                                              int32_t hue, int32_t saturation,
                                              int32_t brightness);
/* Replaces every pixel by its weight as a grey level; the bitmap ends as 8-bit grey. */
PX_EXPORT int32_t PXAPI PX_ColorReplaceWeightsBitmap(BitmapDescriptor *bitmap,
                                                     const ColorReplaceEntry *entries,
                                                     int32_t count);

/* ---- colour threshold --------------------------------------------------------------- */
/* ColorThresholdComponent.flags: bits 0-3 hit inside (else outside) low..high; bits 4-7
   a hit replaces all three components (else only this one); bits 8-11 the replacement. */
#define COLOR_THRESHOLD_INSIDE 0x001u
#define COLOR_THRESHOLD_ALL_COMPONENTS 0x010u
#define COLOR_THRESHOLD_TO_MINIMUM 0x000u
#define COLOR_THRESHOLD_TO_MAXIMUM 0x100u
#define COLOR_THRESHOLD_CLAMP 0x200u /* below low: minimum, above high: maximum */

typedef struct ColorThresholdComponent {
    uint32_t size;  /* sizeof(ColorThresholdComponent), 16 */
    int32_t low;
    int32_t high;
    uint32_t flags;
} ColorThresholdComponent;

/* Thresholds the three components of every pixel in a colour space (COLOR_SPACE_RGB ..
   COLOR_SPACE_CMY; for RGB the records apply to red, green, blue). components is an array
   of three; only the first record's size is checked. */
PX_EXPORT int32_t PXAPI PX_ColorThresholdBitmap(BitmapDescriptor *bitmap, ColorSpaceCode colorSpace,
                                                const ColorThresholdComponent *components);

/* ---- duotone, multitone, colorize grey, selective colour ----------------------------- */
/* Tones palettes (1 to 8 bits) and grey pixels (equal channels, deeper bitmaps) through a
   tone table of 4-byte blue, green, red entries: the caller's (2 entries for 1 bit, one
   per palette entry for 2 to 8 bits, 256 by grey level otherwise) or, when toneTable is
   null, a ramp from colour at black to white. Mode 0 multiplies the grey level with the
   tone, mode 1 replaces it. 12- and 16-bit bitmaps are left at 48 bits per pixel. */
PX_EXPORT int32_t PXAPI PX_GrayScaleToDuotone(BitmapDescriptor *bitmap, const uint8_t *toneTable,
                                              uint32_t colour, int32_t mode);

/* One to four tones (lastTone 0..3) multiplied into one table: ramps from colours
   (distribution 0) or caller tables of 256 entries (distribution 1). Four tones always
   replace the grey levels. 1-bit bitmaps take the first two colours as their palette
   (one tone: the colour and white). */
PX_EXPORT int32_t PXAPI PX_GrayScaleToMultitone(BitmapDescriptor *bitmap, uint32_t lastTone,
                                                int32_t distribution, const uint32_t *colours,
                                                const uint8_t *const *tables, int32_t mode);

/* One colour of the colorize table: grey levels up to `level` (after the level of the
   record before) take it. Only the first record's size is checked. */
typedef struct ColorizeGrayEntry {
    uint32_t size; /* 12 */
    uint8_t blue;
    uint8_t green;
    uint8_t red;
    uint8_t reserved;
    uint32_t level; /* in the source's own range: 255, 4095 or 65535 at most */
} ColorizeGrayEntry;

#define COLORIZE_GRAY_ENTRY_SIZE 12u

/* Builds a new 24-bit bitmap in destination from an 8-, 12- or 16-bit grey source: grey
   levels inside the source's region take the colour of the first entry whose level is at
   least theirs (the last entry above every level; without entries a built-in colour
   cube), pixels outside keep their grey. The destination gets the source's region. */
PX_EXPORT int32_t PXAPI PX_ColorizeGrayBitmap(BitmapDescriptor *destination,
                                              const BitmapDescriptor *source,
                                              const ColorizeGrayEntry *entries, uint32_t count);

/* Ink amounts of one colour class in percent, -100..100 (larger values act as the limit);
   black is added to the other three. */
typedef struct SelectiveColorAmounts {
    int8_t cyan;    /* red channel */
    int8_t magenta; /* green channel */
    int8_t yellow;  /* blue channel */
    int8_t black;
} SelectiveColorAmounts;

enum {
    SELECTIVE_COLOR_REDS = 0,
    SELECTIVE_COLOR_YELLOWS = 1,
    SELECTIVE_COLOR_GREENS = 2,
    SELECTIVE_COLOR_CYANS = 3,
    SELECTIVE_COLOR_BLUES = 4,
    SELECTIVE_COLOR_MAGENTAS = 5,
    SELECTIVE_COLOR_WHITES = 6,
    SELECTIVE_COLOR_NEUTRALS = 7,
    SELECTIVE_COLOR_BLACKS = 8,
    SELECTIVE_COLOR_CLASSES = 9
};

typedef struct SelectiveColorOptions {
    uint32_t size; /* 40 */
    SelectiveColorAmounts classes[SELECTIVE_COLOR_CLASSES];
} SelectiveColorOptions;

#define SELECTIVE_COLOR_OPTIONS_SIZE 40u

/* Changes the ink of colour bitmaps per hue class (reds .. magentas) and tonal class
   (whites, neutrals, blacks); palettes change as a whole, rows only inside the region. */
PX_EXPORT int32_t PXAPI PX_SelectiveColorBitmap(BitmapDescriptor *bitmap,
                                                const SelectiveColorOptions *options);

/* ---- colour separation and merging ---------------------------------------------------- */
/* Colour spaces of the plane operations, numbered on their own. 0 to 4 are the display
   library's spaces (DISPLAY_SPACE_* of display.h), 5 to 9 those of the colour-space
   conversion module. Space 1 has four planes, the others three. */
typedef uint32_t ColorPlaneSpace;

enum {
    COLOR_PLANE_BGR = 0,        /* blue, green, red */
    COLOR_PLANE_CMYK = 1,       /* cyan, magenta, yellow, black */
    COLOR_PLANE_RGB = 2,        /* red, green, blue */
    COLOR_PLANE_CMY = 3,        /* cyan, magenta, yellow */
    COLOR_PLANE_GREEN_DIFF = 4, /* green, blue - green, red - green (offset to mid range) */
    COLOR_PLANE_YUV = 5,        /* Y, U, V, the chroma spread over the sample range */
    COLOR_PLANE_XYZ = 6,        /* CIE X, Y, Z */
    COLOR_PLANE_LAB = 7,        /* L* scaled to the sample range, a* and b* offset */
    COLOR_PLANE_YCBCR = 8,      /* Y, Cr, Cb (Cr and Cb offset to mid range) */
    COLOR_PLANE_SPHERICAL = 9   /* radius, polar angle, azimuth, scaled to the sample range */
};

/* One descriptor per plane; plane[3] is read only for COLOR_PLANE_CMYK. */
typedef struct ColorPlaneBitmaps {
    BitmapDescriptor *plane[4];
} ColorPlaneBitmaps;

/* Creates a grey bitmap in each plane descriptor (8-bit planes for sources up to 32 bits
   per pixel, 16-bit grey planes for deeper ones) holding one component of the source,
   whose region is ignored. planeDescriptorSize must be PX_DESCRIPTOR_SIZE. On success
   the caller owns the planes; on failure none is left. */
PX_EXPORT int32_t PXAPI PX_ColorSeparateBitmap(BitmapDescriptor *bitmap, ColorPlaneBitmaps *planes,
                                               uint32_t planeDescriptorSize, uint32_t space);

/* Creates in destination a 24-bit colour bitmap (48-bit when every plane is 16-bit grey)
   of the smallest plane width and height from the planes of a space. On spaces 5 to 9
   the planes must all be 8-bit or all be 16-bit grey. */
PX_EXPORT int32_t PXAPI PX_ColorMergeBitmap(BitmapDescriptor *destination, ColorPlaneBitmaps *planes,
                                            uint32_t planeDescriptorSize, uint32_t space);

/* ---- desaturate, channel mix, weighted and coloured grey, swap and balance ---------------- */
/* Gives the three channels of every colour pixel (palette entries of palette bitmaps)
   the midpoint of its largest and smallest channel. */
PX_EXPORT int32_t PXAPI PX_DesaturateBitmap(BitmapDescriptor *bitmap);

/* One output channel of the channel mix: weights of the red, green and blue inputs in
   hundredths (100 = 1.0) and a constant in hundredths of the full sample value, each
   -1000..1000. The first field is not read. */
typedef struct ChannelMixFactors {
    uint32_t size; /* not read: any value is accepted */
    int32_t red;
    int32_t green;
    int32_t blue;
    int32_t constant;
} ChannelMixFactors;

/* Recomputes red, green and blue of colour bitmaps from the three records (one per
   output channel). */
PX_EXPORT int32_t PXAPI PX_ChannelMix(BitmapDescriptor *bitmap, const ChannelMixFactors *red,
                                      const ChannelMixFactors *green,
                                      const ChannelMixFactors *blue);

/* Sets the three channels of every pixel (palette entry) to the weighted grey level
   (R x red + G x green + B x blue) / 1000; weights 0..1000 summing to at most 1000.
   Keeps the pixel format; grey bitmaps are left as they are. */
PX_EXPORT int32_t PXAPI PX_GrayScaleBitmapExt(BitmapDescriptor *bitmap, int32_t redWeight,
                                              int32_t greenWeight, int32_t blueWeight);

/* The weighted grey level, then each channel times 1 + tint / 1000 (tints -1000..1000).
   12/16-bit grey and 48-bit bitmaps end as 48-bit colour, 64-bit ones stay at 64;
   palette bitmaps of colour order 2 take order 1. */
PX_EXPORT int32_t PXAPI PX_ConvertToColoredGray(BitmapDescriptor *bitmap, int32_t redWeight,
                                                int32_t greenWeight, int32_t blueWeight,
                                                int32_t redTint, int32_t greenTint,
                                                int32_t blueTint);

/* Channel permutations of PX_SwapColors: the lowest of these bits that is set decides,
   other bits are ignored. Each name gives the new red, green and blue. */
#define SWAP_TO_GRB 0x01u /* green, red, blue */
#define SWAP_TO_BGR 0x02u /* blue, green, red */
#define SWAP_TO_RBG 0x04u /* red, blue, green */
#define SWAP_TO_BRG 0x08u /* blue, red, green */
#define SWAP_TO_GBR 0x10u /* green, blue, red */

/* Permutes the colour channels of every pixel (palette entry); grey bitmaps are left as
   they are. */
PX_EXPORT int32_t PXAPI PX_SwapColors(BitmapDescriptor *bitmap, uint32_t flags);

/* Shares of one input channel that go to the red, green and blue outputs, each 0 or
   greater. Packed: the doubles follow the size field directly. */
#pragma pack(push, 4)
typedef struct BalanceColorFactors {
    uint32_t size; /* BALANCE_COLOR_FACTORS_SIZE */
    double toRed;
    double toGreen;
    double toBlue;
} BalanceColorFactors;
#pragma pack(pop)

#define BALANCE_COLOR_FACTORS_SIZE 28u

/* Each output channel is the sum of the inputs times their shares (records for the red,
   green and blue inputs), truncated and clamped to the sample range. Colour bitmaps only. */
PX_EXPORT int32_t PXAPI PX_BalanceColors(BitmapDescriptor *bitmap, const BalanceColorFactors *red,
                                         const BalanceColorFactors *green,
                                         const BalanceColorFactors *blue);

#ifdef __cplusplus
static_assert(sizeof(BalanceColorFactors) == 28, "balance factors");
static_assert(offsetof(BalanceColorFactors, toRed) == 4, "balance factors red");
#endif

PX_END_DECLS

#endif
