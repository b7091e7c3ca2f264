/* Exported operations of the tone family, with their option records. */
#ifndef PXPROC_TONE_H
#define PXPROC_TONE_H

#include "types.h"
#include "handles.h"

PX_BEGIN_DECLS

/* Channel selector of the table and histogram operations. In palette entries, grey
   lookup-table entries and working rows red is byte or sample 2, green 1, blue 0. */
typedef int32_t ChannelSelector;
#define CHANNEL_ALL 0   /* all channels; for histograms of colour data the quick luminance */
#define CHANNEL_RED 1
#define CHANNEL_GREEN 2
#define CHANNEL_BLUE 3

/* Histogram flag word: bits 0-3 the channel, bits 4-7 either 0 or this. */
#define HISTOGRAM_FULL_DEPTH 0x10u

/* Equalisation methods (exactly one). */
#define EQUALIZE_PER_CHANNEL 1u
#define EQUALIZE_LUMA 2u
#define EQUALIZE_LUMINANCE_TABLE 4u

/* PX_CountLUTColors: type 2 reads the table in signed order, any other value unsigned. */
#define COUNT_LUT_SIGNED 2

/* ---- point operations through lookup tables ------------------------------------------
   The table (an array of 32-bit entries indexed by sample value) has the bitmap's
   lookup-table length: 65536 from 48 bits per pixel, 256 for colour data and for grey
   data with a grey lookup table in force, else 2 to the power bits per pixel. */
PX_EXPORT int32_t PXAPI PX_RemapBitmapIntensity(BitmapDescriptor *bitmap, const uint32_t *table,
                                                uint32_t entries, ChannelSelector channel);
PX_EXPORT int32_t PXAPI PX_ChangeBitmapIntensity(BitmapDescriptor *bitmap, int32_t change);
PX_EXPORT int32_t PXAPI PX_ChangeBitmapContrast(BitmapDescriptor *bitmap, int32_t change);
PX_EXPORT int32_t PXAPI PX_PosterizeBitmap(BitmapDescriptor *bitmap, uint32_t levels);
PX_EXPORT int32_t PXAPI PX_SolarizeBitmap(BitmapDescriptor *bitmap, uint32_t threshold);
PX_EXPORT int32_t PXAPI PX_InvertBitmap(BitmapDescriptor *bitmap);
PX_EXPORT int32_t PXAPI PX_GammaCorrectBitmap(BitmapDescriptor *bitmap, uint32_t gamma);

/* ---- histograms --------------------------------------------------------------------- */
PX_EXPORT int32_t PXAPI PX_GetBitmapHistogram(BitmapDescriptor *bitmap, uint32_t *histogram,
                                              uint32_t count, uint32_t flags);
PX_EXPORT int32_t PXAPI PX_HistoEqualizeBitmap(BitmapDescriptor *bitmap, uint32_t flags);

/* ---- stretch, histogram contrast and colour counts --------------------------------- */
PX_EXPORT int32_t PXAPI PX_StretchBitmapIntensity(BitmapDescriptor *bitmap);
PX_EXPORT int32_t PXAPI PX_HistoContrastBitmap(BitmapDescriptor *bitmap, int32_t change);
PX_EXPORT int32_t PXAPI PX_GetBitmapColorCount(BitmapDescriptor *bitmap, uint32_t *count);
PX_EXPORT int32_t PXAPI PX_CountLUTColors(const PaletteEntry *table, uint32_t entries,
                                          int32_t *colorCount, int32_t *first, int32_t type);

/* ---- curves, levels, statistics and intensity detection ------------------------------ */
/* A control point of the curve and table builders. */
typedef struct CurvePoint {
    int32_t x;
    int32_t y;
} CurvePoint;

/* PX_GetFunctionalLookupTable curve types; the factor is in tenths. */
#define FUNCTIONAL_LUT_EXPONENTIAL 0u
#define FUNCTIONAL_LUT_LOGARITHMIC 1u
#define FUNCTIONAL_LUT_LINEAR 2u
#define FUNCTIONAL_LUT_SIGMOID 3u

/* Curve array: curve[x] = y x 1000 for x from the smallest to the largest control x. */
PX_EXPORT int32_t PXAPI PX_GetCurvePoints(int32_t *curve, const CurvePoint *points, uint32_t count,
                                          uint32_t *countOut, int32_t linear);
/* Tables of 256, 4096 or 65536 entries; only the entries named are written. */
PX_EXPORT int32_t PXAPI PX_GetUserLookUpTable(uint32_t *lut, uint32_t lutSize,
                                              const CurvePoint *points, int32_t count,
                                              uint32_t *countOut);
PX_EXPORT int32_t PXAPI PX_GetFunctionalLookupTable(uint32_t *lut, uint32_t lutSize, uint32_t start,
                                                    uint32_t end, int32_t factor, uint32_t type);

/* Channel mask of the levels and of intensity detection. */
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

PX_EXPORT int32_t PXAPI PX_ColorLevelBitmap(BitmapDescriptor *bitmap, const ColorLevelOptions *options,
                                            ChannelMask channels);
/* Clips in hundredths of a percent (0..10000) of the pixel count. */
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

PX_EXPORT int32_t PXAPI PX_GetBitmapStatisticsInfo(BitmapDescriptor *bitmap, BitmapStatistics *statistics,
                                                   ChannelSelector channel, uint32_t low, uint32_t high);

/* Marks the pixels whose selected channels lie in low..high (inclusive) with inColor's
   channels and the others with outColor's; channels 0 (and every grey bitmap) judge the
   luminance and write white or black. */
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

/* Amounts in thousandths, -1000..1000 each; 0 leaves that aspect unchanged. */
PX_EXPORT int32_t PXAPI PX_ContBrightIntBitmap(BitmapDescriptor *bitmap, int32_t contrast,
                                               int32_t brightness, int32_t intensity);

/* Gamma in hundredths (100 = no change). */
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

/* relative 0: additive weight curves; any other value: the channels' shifts compared. */
PX_EXPORT int32_t PXAPI PX_ColorIntensityBalance(BitmapDescriptor *bitmap,
                                                 const ColorBalanceShift *shadows,
                                                 const ColorBalanceShift *midtones,
                                                 const ColorBalanceShift *highlights,
                                                 uint32_t relative);

/* Tiles of width x height, each equalised through the histogram of the tile grown by the
   extensions; type EQUALIZE_PER_CHANNEL, EQUALIZE_LUMA or EQUALIZE_LUMINANCE_TABLE; a seam
   width above 0 (below both tile sides) softens the seams between whole tiles. */
PX_EXPORT int32_t PXAPI PX_LocalHistoEqualizeBitmap(BitmapDescriptor *bitmap, int32_t width,
                                                    int32_t height, int32_t extensionX,
                                                    int32_t extensionY, int32_t type,
                                                    int32_t seam);

/* Window side (1..65535), amount in hundredths (at least 100) and mode. */
#define ADAPTIVE_CONTRAST_POWER 1u  /* away from the window mean along a power curve */
#define ADAPTIVE_CONTRAST_LINEAR 2u /* the window range stretched about its middle */
PX_EXPORT int32_t PXAPI PX_AdaptiveContrastBitmap(BitmapDescriptor *bitmap, uint32_t size,
                                                  uint32_t amount, uint32_t mode);

PX_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(ColorBalanceShift) == 16, "colour balance record size");
#endif

#endif
