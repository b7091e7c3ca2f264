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

PX_END_DECLS

#endif
