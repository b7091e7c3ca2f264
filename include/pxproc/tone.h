/* Exported operations of the tone family, with their option records. */
#ifndef PXPROC_TONE_H
#define PXPROC_TONE_H

#include "types.h"
#include "handles.h"

PX_BEGIN_DECLS

/* Channel selector of the table and histogram operations. In palette entries, grey
   lookup-table entries and working rows red is byte or sample 2, green 1, blue 0.
   Values above 3 answer RES_INVALID_PARAMETER. */
typedef int32_t ChannelSelector;
#define CHANNEL_ALL 0   /* all channels; for histograms of colour data the quick luminance */
#define CHANNEL_RED 1
#define CHANNEL_GREEN 2
#define CHANNEL_BLUE 3

/* Histogram flag word: bits 0-3 the channel, bits 4-7 either 0 or this (one bin per
   stored 12/16-bit grey value whatever the bit range; any other value in bits 4-7 answers
   RES_INVALID_PARAMETER). */
#define HISTOGRAM_FULL_DEPTH 0x10u

/* Equalisation methods (exactly one; any other value answers RES_INVALID_PARAMETER). */
#define EQUALIZE_PER_CHANNEL 1u
#define EQUALIZE_LUMA 2u
#define EQUALIZE_LUMINANCE_TABLE 4u

/* PX_CountLUTColors: type 2 reads the table in signed order (the second half first),
   any other value unsigned. */
#define COUNT_LUT_SIGNED 2

/* ---- point operations through lookup tables ------------------------------------------
   The table (an array of 32-bit entries indexed by sample value) has the bitmap's
   lookup-table length: 65536 from 48 bits per pixel, 256 for colour data and for grey
   data with a grey lookup table in force, else 2 to the power bits per pixel (4096 for
   12-bit, 65536 for 16-bit grey). Every operation here changes only the palette of a
   palette bitmap without a region, only the grey lookup table of deep grey data that
   has one in force, and otherwise the pixels inside the region. They answer
   RES_NULL_POINTER for a null bitmap, RES_INVALID_STRUCT_SIZE, RES_FAILURE for a bitmap
   without pixels, RES_NO_MEMORY, or the status callback's stop value; progress 0..100.
   Signed samples are taken (the table is turned to their reading) except by the remap
   and the inversion, which work on the stored bits. */
/* Maps every channel (channel 0) or one channel through the caller's table, used as
   given (no signed reading). A null table answers RES_INVALID_PARAMETER, signed data
   RES_SIGNED_DATA_NOT_SUPPORTED. */
PX_EXPORT int32_t PXAPI PX_RemapBitmapIntensity(BitmapDescriptor *bitmap, const uint32_t *table,
                                                uint32_t entries, ChannelSelector channel);
/* Adds change thousandths of the largest sample value (-1000..1000; -1000 lowers 8-bit
   samples by 254, so 255 becomes 1), clamped. */
PX_EXPORT int32_t PXAPI PX_ChangeBitmapIntensity(BitmapDescriptor *bitmap, int32_t change);
/* change -1000..1000 (checked before the bitmap): positive stretches the middle range
   (1000 maps 0..31 to 0 and 165..255 to 255), negative squeezes everything into it
   (-1000 maps 0..255 onto 32..164); 0 changes nothing and reports 0 and 100. */
PX_EXPORT int32_t PXAPI PX_ChangeBitmapContrast(BitmapDescriptor *bitmap, int32_t change);
/* levels: number of output levels per channel, 2 (checked before the bitmap) up to the
   table length (256 on 8-bit samples; more answers RES_INVALID_PARAMETER); 4 levels give
   0, 85, 170, 255 on 8-bit samples. */
PX_EXPORT int32_t PXAPI PX_PosterizeBitmap(BitmapDescriptor *bitmap, uint32_t levels);
/* Samples at or above threshold become largest - sample, the others stay. threshold up
   to 4095 on 12-bit grey and 65535 elsewhere (a threshold above every sample changes
   nothing). */
PX_EXPORT int32_t PXAPI PX_SolarizeBitmap(BitmapDescriptor *bitmap, uint32_t threshold);
/* Every sample becomes largest - sample (on signed data s becomes -s - 1). */
PX_EXPORT int32_t PXAPI PX_InvertBitmap(BitmapDescriptor *bitmap);
/* gamma in hundredths, not 0 (checked before the bitmap): out = (in / max)^(100 / gamma)
   x max, rounded; above 100 brightens (200 maps 128 to 181), below darkens. */
PX_EXPORT int32_t PXAPI PX_GammaCorrectBitmap(BitmapDescriptor *bitmap, uint32_t gamma);

/* ---- histograms --------------------------------------------------------------------- */
/* Counts the pixels inside the region into histogram (count bins, all written): flags
   bits 0-3 a ChannelSelector (0 is the grey (2R + 5G + B + 4) / 8 of colour pixels).
   256 bins for palette, 16-bit 5-5-5, 24- and 32-bit bitmaps (count at least 256; 256 are
   written); 12/16-bit grey one bin per significant field value (count at least 2^field
   bits; with HISTOGRAM_FULL_DEPTH one per stored value, count above 4095 or 65535); 48/64-
   bit colour 65536 bins (count at least 65536). Signed data are counted by their stored bits. RES_NULL_POINTER,
   RES_INVALID_STRUCT_SIZE, RES_FAILURE without pixels, RES_INVALID_PARAMETER for a null
   histogram, a bad flag or a count too small, RES_NEEDS_COLOR for an unsupported depth;
   a stop leaves the rows counted so far. */
PX_EXPORT int32_t PXAPI PX_GetBitmapHistogram(BitmapDescriptor *bitmap, uint32_t *histogram,
                                              uint32_t count, uint32_t flags);
/* Spreads the samples inside the region so that their cumulative distribution is even:
   EQUALIZE_PER_CHANNEL each channel by its own histogram; EQUALIZE_LUMA the luma is
   equalised and all three channels move by its change; EQUALIZE_LUMINANCE_TABLE one table
   from the grey histogram maps every channel. RES_FAILURE for a null bitmap or one
   without pixels, RES_INVALID_PARAMETER for other flags. */
PX_EXPORT int32_t PXAPI PX_HistoEqualizeBitmap(BitmapDescriptor *bitmap, uint32_t flags);

/* ---- stretch, histogram contrast and colour counts --------------------------------- */
/* Spreads the used range of the grey histogram (inside the region) over the whole range:
   its lowest used value becomes 0, its highest the largest value, its middle half the
   range. A bitmap of one level is left unchanged (answer 1). Progress 0..50 counting,
   51..100 mapping. */
PX_EXPORT int32_t PXAPI PX_StretchBitmapIntensity(BitmapDescriptor *bitmap);
/* change -1000..1000 (checked first): contrast raised (positive) or lowered (negative)
   about the used range of the histogram; 0 reports 0 and 100 after the descriptor
   checks and changes nothing. */
PX_EXPORT int32_t PXAPI PX_HistoContrastBitmap(BitmapDescriptor *bitmap, int32_t change);
/* The kernel's count of distinct colours (CountBitmapColors); its answer is returned. */
PX_EXPORT int32_t PXAPI PX_GetBitmapColorCount(BitmapDescriptor *bitmap, uint32_t *count);
/* Where a table of 4-byte colour entries (byte 3 ignored) stops being constant: *first
   is the entry before the first change, *colorCount the entries from there to the one
   after the last change. One entry: 1 and 0. RES_INVALID_PARAMETER for a null pointer
   or 0 entries, else 1. */
PX_EXPORT int32_t PXAPI PX_CountLUTColors(const PaletteEntry *table, uint32_t entries,
                                          int32_t *colorCount, int32_t *first, int32_t type);

/* ---- curves, levels, statistics and intensity detection ------------------------------ */
/* A control point of the curve and table builders. */
typedef struct CurvePoint {
    int32_t x;
    int32_t y;
} CurvePoint;

/* PX_GetFunctionalLookupTable curve types; the factor k is in tenths (k = factor / 10;
   logarithmic needs k >= 0; factor 0 writes the straight line start..end whatever the
   type). Linear joins the values the caller put in lut[start] and lut[end]. */
#define FUNCTIONAL_LUT_EXPONENTIAL 0u
#define FUNCTIONAL_LUT_LOGARITHMIC 1u
#define FUNCTIONAL_LUT_LINEAR 2u
#define FUNCTIONAL_LUT_SIGMOID 3u

/* Curve array: curve[x] = y x 1000 for x from the smallest to the largest control x
   (Catmull-Rom spline, or straight segments with linear non-zero; not limited); the
   array must reach the largest x. *countOut (may be null) gets largest - smallest x + 1.
   Points may come in any order. RES_INVALID_PARAMETER for null pointers, fewer than 2
   points or an x below 0; RES_NO_MEMORY. No bitmap, no progress. */
PX_EXPORT int32_t PXAPI PX_GetCurvePoints(int32_t *curve, const CurvePoint *points, uint32_t count,
                                          uint32_t *countOut, int32_t linear);
/* Tables of 256, 4096 or 65536 entries; only the entries from the smallest to the
   largest control x are written (the spline of the points, limited to 0..lutSize - 1),
   the others keep the caller's values. Points (0, 0), (255, 255) give a soft S
   through 0, 52, 128, 203, 255 at 0, 64, 128, 192, 255. Fewer than 2 points write
   nothing and answer 1. RES_INVALID_PARAMETER for a null pointer, another size or an x
   outside 0..lutSize - 1; RES_NO_MEMORY. */
PX_EXPORT int32_t PXAPI PX_GetUserLookUpTable(uint32_t *lut, uint32_t lutSize,
                                              const CurvePoint *points, int32_t count,
                                              uint32_t *countOut);
/* Fills lut[start..end] (inclusive, start <= end < lutSize) with the curve type rising
   from start to end, each value limited to 0..lutSize - 1; entries outside the range are
   not written. RES_INVALID_PARAMETER for start > end, a null table, another size, a type
   above 3 with a non-zero factor, a negative logarithmic factor, or end from lutSize on. */
PX_EXPORT int32_t PXAPI PX_GetFunctionalLookupTable(uint32_t *lut, uint32_t lutSize, uint32_t start,
                                                    uint32_t end, int32_t factor, uint32_t type);

/* Channel mask of the levels and of intensity detection. The levels take any
   combination of the four bits (CHANNEL_MASK_MASTER applies to every channel, and is
   the one record of a grey bitmap); intensity detection takes only red, green and blue
   (at most 0x111, CHANNEL_MASK_MASTER answers RES_INVALID_PARAMETER there). */
typedef uint32_t ChannelMask;
#define CHANNEL_MASK_RED 0x0001u
#define CHANNEL_MASK_GREEN 0x0010u
#define CHANNEL_MASK_BLUE 0x0100u
#define CHANNEL_MASK_MASTER 0x1000u

/* One channel's levels; compared and converted as unsigned values. A record is the
   identity when it is {0, largest, 0, largest, 100}. */
typedef struct ColorLevelChannel {
    int32_t lowInput;   /* samples at or below it give the lowest output */
    int32_t highInput;  /* samples at or above it give the highest output */
    int32_t lowOutput;
    int32_t highOutput; /* not above lowOutput: the channel comes out inverted */
    int32_t gamma;      /* hundredths; 100 keeps the curve straight */
} ColorLevelChannel;

typedef struct ColorLevelOptions {
    uint32_t size; /* sizeof(ColorLevelOptions), 84 */
    ColorLevelChannel master;
    ColorLevelChannel red;
    ColorLevelChannel green;
    ColorLevelChannel blue;
} ColorLevelOptions;

/* Flags of the automatic levels: the low two bits choose the measurement. */
#define AUTO_LEVEL_PER_CHANNEL 1u /* a pair per channel from its own histogram */
#define AUTO_LEVEL_LUMINANCE 2u   /* a master pair from the luminance histogram */
#define AUTO_LEVEL_COMBINED 3u    /* a master pair from red, green and blue together */
#define AUTO_LEVEL_MEASURE_ONLY 0x4u /* fill the options, leave the bitmap */

/* Maps each sample through its channel's record, then through the master, for the
   records the mask selects (at least one of 0x1111; red, green and blue are ignored on
   grey bitmaps, where only the master counts). Values are in sample units: 0..255,
   0..4095 on 12-bit, 0..65535 on 16-bit grey and 48/64-bit colour. A record other than
   the identity needs highInput - lowInput >= 2, every value within the largest sample
   and gamma not 0 (RES_INVALID_PARAMETER). Palette bitmaps change their palette.
   RES_NULL_POINTER for a null bitmap or record, RES_INVALID_STRUCT_SIZE,
   RES_SIGNED_DATA_NOT_SUPPORTED, RES_FAILURE without pixels. */
PX_EXPORT int32_t PXAPI PX_ColorLevelBitmap(BitmapDescriptor *bitmap, const ColorLevelOptions *options,
                                            ChannelMask channels);
/* Finds input black and white points from the histogram, cutting off blackClip and
   whiteClip hundredths of a percent (0..10000) of the pixel count at the dark and light
   ends, and applies them (the pair is widened to at least 16 levels apart). Flags: one of
   AUTO_LEVEL_PER_CHANNEL, _LUMINANCE, _COMBINED (0 answers RES_INVALID_PARAMETER), with
   AUTO_LEVEL_MEASURE_ONLY to only fill options (then options is required). options may
   be null otherwise; when given it receives the levels also if applying them fails.
   Both clips 0 change nothing and give identity records. Palette bitmaps are measured
   and changed whole, ignoring the region. */
PX_EXPORT int32_t PXAPI PX_AutoColorLevelBitmap(BitmapDescriptor *bitmap, ColorLevelOptions *options,
                                                uint32_t blackClip, uint32_t whiteClip,
                                                uint32_t flags);

/* Statistics of one channel over a range of sample values; 48 bytes, 4-byte packing. */
#pragma pack(push, 4)
typedef struct BitmapStatistics {
    uint32_t size;        /* 48; not checked */
    double deviation;     /* standard deviation of the samples inside the range */
    double mean;
    uint32_t median;
    uint32_t highest;     /* highest value inside the range that occurs */
    uint32_t lowest;      /* lowest value inside the range that occurs */
    uint32_t count;       /* samples inside the range */
    uint32_t total;       /* samples in the whole histogram */
    double percent;       /* count in percent of total */
} BitmapStatistics;
#pragma pack(pop)

/* Statistics of one channel (ChannelSelector) over the sample values low..high
   (inclusive, in sample units: 0..255, the significant field scaled to 12 or 16 bits on
   deep grey, 0..65535 on 48/64-bit). The bitmap is only read; the size field is not
   checked. A range without samples gives count 0 and all other fields 0 but total.
   RES_NULL_POINTER, RES_INVALID_STRUCT_SIZE, RES_INVALID_PARAMETER for a null record,
   high below low or a channel above 3; the histogram's own answers. */
PX_EXPORT int32_t PXAPI PX_GetBitmapStatisticsInfo(BitmapDescriptor *bitmap, BitmapStatistics *statistics,
                                                   ChannelSelector channel, uint32_t low, uint32_t high);

/* Marks the pixels whose selected channels lie in low..high (inclusive, in sample units:
   0..255, 0..4095 on 12-bit, 0..65535 on 16-bit and 48/64-bit): each selected channel
   inside takes inColor's channel, outside outColor's; channels are judged one by one, so
   a pixel may come out mixed. channels is a ChannelMask of red, green and blue only, at
   most 0x111 (RES_INVALID_PARAMETER above, CHANNEL_MASK_MASTER included); 0, and every
   grey bitmap, judge the luminance and write white or black whatever the colours. low
   above high puts every sample outside. Palette bitmaps change their palette. */
PX_EXPORT int32_t PXAPI PX_IntensityDetectBitmap(BitmapDescriptor *bitmap, uint32_t low, uint32_t high,
                                                 ColorValue inColor, ColorValue outColor,
                                                 ChannelMask channels);

PX_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(ColorLevelOptions) == 84, "levels record size");
static_assert(sizeof(BitmapStatistics) == 48, "statistics record size");
static_assert(offsetof(BitmapStatistics, deviation) == 4, "deviation");
static_assert(offsetof(BitmapStatistics, median) == 20, "median");
static_assert(offsetof(BitmapStatistics, percent) == 40, "percent");
#endif

/* ---- contrast-brightness-intensity, luminance gamma, colour balance, local equalisation
   and adaptive contrast ------------------------------------------------------------------ */
PX_BEGIN_DECLS

/* Amounts in thousandths, -1000..1000 each; 0 leaves that aspect unchanged, all three 0
   change nothing. Contrast as PX_ChangeBitmapContrast; brightness adds that share of the
   largest value (1000 makes everything white); intensity scales (-1000 makes everything
   black, 1000 doubles). RES_SIGNED_DATA_NOT_SUPPORTED for signed data. */
PX_EXPORT int32_t PXAPI PX_ContBrightIntBitmap(BitmapDescriptor *bitmap, int32_t contrast,
                                               int32_t brightness, int32_t intensity);

/* Gamma in hundredths (100 = no change, not 0). Mode 1 every channel as
   PX_GammaCorrectBitmap; mode 2 only the luma, the colour differences kept (gamma 100
   lowers a few entries by one). A null bitmap answers RES_INVALID_PARAMETER. */
#define GAMMA_MODE_ALL_CHANNELS 1u
#define GAMMA_MODE_LUMINANCE 2u
PX_EXPORT int32_t PXAPI PX_GammaCorrectBitmapExt(BitmapDescriptor *bitmap, uint32_t gamma,
                                                 uint32_t mode);

/* Shifts of the three channels in percent, -100..100; one record each for the shadows,
   the midtones and the highlights. */
typedef struct ColorBalanceShift {
    uint32_t size; /* 16 */
    int32_t red;
    int32_t green;
    int32_t blue;
} ColorBalanceShift;

/* relative 0: each channel moved by its shifts along fixed weight curves (a shadow shift
   acts most in the dark quarter); any other value: the channels' shifts compared with
   one another (the channel with the largest shadow shift keeps its black point, the
   others lose their darkest levels; highlights likewise). Colour bitmaps only
   (RES_NEEDS_COLOR); each record must be given (RES_NULL_POINTER) with size 16; shifts
   outside -100..100 answer RES_INVALID_PARAMETER. */
PX_EXPORT int32_t PXAPI PX_ColorIntensityBalance(BitmapDescriptor *bitmap,
                                                 const ColorBalanceShift *shadows,
                                                 const ColorBalanceShift *midtones,
                                                 const ColorBalanceShift *highlights,
                                                 uint32_t relative);

/* Cuts the region's bounds into tiles of width x height (pixels of the picture as seen)
   and maps each tile through the histogram of the tile grown by extensionX, extensionY
   on every side. Tiles are mapped independently, so the grid stays visible; seam (0 for
   none, else below both tile sides) only blurs a strip of seam pixels across each
   boundary between whole tiles with a 3 x 3 mean, the seams before a last partial band
   or column untouched. type EQUALIZE_PER_CHANNEL, EQUALIZE_LUMA or
   EQUALIZE_LUMINANCE_TABLE. RES_FAILURE for a null bitmap or one without pixels,
   RES_INVALID_PARAMETER for a side below 1, a negative extension, another type or a seam
   too wide. Progress 0..100, or 0..90 and 91..100 with a seam. */
PX_EXPORT int32_t PXAPI PX_LocalHistoEqualizeBitmap(BitmapDescriptor *bitmap, int32_t width,
                                                    int32_t height, int32_t extensionX,
                                                    int32_t extensionY, int32_t type,
                                                    int32_t seam);

/* Each sample re-mapped by the minimum, maximum and mean of its channel in the size x
   size window about it (edges repeated). size 1..65535 (1 changes nothing), amount in
   hundredths, at least 100 (100 changes nothing), mode 1 or 2. */
#define ADAPTIVE_CONTRAST_POWER 1u  /* away from the window mean along a power curve */
#define ADAPTIVE_CONTRAST_LINEAR 2u /* the window range stretched about its middle */
PX_EXPORT int32_t PXAPI PX_AdaptiveContrastBitmap(BitmapDescriptor *bitmap, uint32_t size,
                                                  uint32_t amount, uint32_t mode);

PX_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(ColorBalanceShift) == 16, "colour balance record size");
#endif

#endif
