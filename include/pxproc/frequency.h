/* Exported operations of the frequency family, with their option records. */
#ifndef PXPROC_FREQUENCY_H
#define PXPROC_FREQUENCY_H

#include "types.h"
#include "handles.h"

PX_BEGIN_DECLS

/* ---- Fourier-transform array ------------------------------------------------------- */
/* The record has a fixed caller-visible layout packed on 4-byte boundaries: the elements
   start at byte 12, so their doubles are 4-byte aligned only. */
#pragma pack(push, 4)
/* One coefficient (or, after an inverse, one spatial value): IEEE doubles. */
typedef struct FTComplex {
    double re;
    double im;
} FTComplex;

/* Element (x, y) is elements[y * width + x]. The declared record holds one element; an
   array's block holds width x height of them and one more that is never used. After a
   forward transform element (u, v) is the coefficient of horizontal frequency u and
   vertical frequency v, zero frequency at (0, 0), indices above half a side standing for
   the negative frequencies (not centred). */
typedef struct FTArray {
    uint32_t structSize; /* FT_ARRAY_SIZE; every operation but the allocation refuses others */
    uint32_t width;
    uint32_t height;
    FTComplex elements[1];
} FTArray;
#pragma pack(pop)

#define FT_ARRAY_SIZE 28u

/* An array of the bitmap's width and height, all elements zero, in a movable global
   memory block locked until PX_FreeFTArray. structSize is stored as given (pass
   FT_ARRAY_SIZE). Checks: null bitmap RES_NULL_POINTER, descriptor size, signed samples,
   null outArray RES_INVALID_PARAMETER, no pixels RES_FAILURE; a block that cannot be had
   RES_NO_MEMORY with nothing handed out. No progress; the bitmap is not touched. */
PX_EXPORT int32_t PXAPI PX_AllocFTArray(BitmapDescriptor *bitmap, FTArray **outArray, uint32_t structSize);
/* Unlocks and frees the array's block. Null RES_NULL_POINTER, a structure size other
   than FT_ARRAY_SIZE RES_INVALID_STRUCT_SIZE, a pointer that is not an array's block
   RES_INVALID_PARAMETER. */
PX_EXPORT int32_t PXAPI PX_FreeFTArray(FTArray *array);

/* ---- fast and direct transforms -------------------------------------------------------
   Every operation that takes an array and a bitmap refuses an array whose height, then
   width, differs from the bitmap's (RES_INVALID_PARAMETER), and so a bitmap in an
   orientation 5 to 8 that is not square, whose sides are exchanged while it is worked
   on. The bitmap is read whole (its region does not limit what is transformed); writes
   change only pixels inside the region. Samples are 8-bit: 12/16-bit grey is read and
   written as 8-bit grey, 48/64-bit colour through the 8-bit three-channel layout. */
typedef uint32_t FTFlags;

/* Bits 0-3: direction. */
#define FT_FORWARD 0x1u
#define FT_INVERSE 0x2u
/* Bits 4-7: the channel read or written, one of the four values below, required also on
   grey bitmaps (any other value, 0 included, answers RES_INVALID_PARAMETER). On a grey
   bitmap any of the four reads and writes the grey samples; FT_CHANNEL_GRAY on a colour
   bitmap reads the grey level and writes it to all three channels. */
#define FT_CHANNEL_BLUE 0x10u
#define FT_CHANNEL_GREEN 0x20u
#define FT_CHANNEL_RED 0x30u
#define FT_CHANNEL_GRAY 0x40u
/* Bits 8-11, inverse only: what of each coefficient enters the inverse. The phase of a
   coefficient of magnitude 0 contributes 0. */
#define FT_INVERSE_MAGNITUDE 0x100u
#define FT_INVERSE_PHASE 0x200u
#define FT_INVERSE_BOTH 0x300u
/* Bits 12-15, inverse only: the real part clipped to 0..255, or stretched from its
   smallest..largest value onto 0..255; truncated toward zero (values that are not a
   number are written as 0). */
#define FT_OUTPUT_CLIP 0x1000u
#define FT_OUTPUT_SCALE 0x2000u
/* Bits 16-27, direct transform only: all coefficients or those of a range. */
#define DFT_AREA_WHOLE 0x10000u
#define DFT_AREA_RANGE 0x20000u
/* With DFT_AREA_RANGE (at least one of the two fields set; a field other than INSIDE
   selects outside): columns left..right and rows top..bottom of the range, inclusive. */
#define DFT_COLUMNS_INSIDE 0x100000u
#define DFT_COLUMNS_OUTSIDE 0x200000u
#define DFT_ROWS_INSIDE 0x1000000u
#define DFT_ROWS_OUTSIDE 0x2000000u

/* Radix-2 transform of a bitmap whose sides are powers of two (at least 2) into the
   array (FT_FORWARD, unscaled), or of the array back into one channel of the bitmap
   (FT_INVERSE, divided by width x height). After an inverse the array holds the complex
   spatial result. Progress: forward 0, 2, 5, 5..50 over the rows, 50..100 over the
   columns; inverse 0, 2, 3, 5, 5..50, 50..90, 90..100 while the rows are written. */
PX_EXPORT int32_t PXAPI PX_FFTBitmap(BitmapDescriptor *bitmap, FTArray *array, uint32_t flags);
/* Direct transform of any size, limited with DFT_AREA_RANGE to the coefficients the
   range selects (right and bottom inclusive, within the array): a forward transform
   computes exactly those and leaves every other element 0, an inverse sums exactly
   over them. The range is read only with DFT_AREA_RANGE. */
PX_EXPORT int32_t PXAPI PX_DFTBitmap(BitmapDescriptor *bitmap, FTArray *array, RECT *range, uint32_t flags);

/* ---- frequency filters ------------------------------------------------------------------ */
/* The value of flags & 0xFF0F chooses the columns kept, that of flags & 0xFFF0 the rows
   (bits 8-15 must be 0; bits 16-31 are ignored). */
#define FRQ_KEEP_COLUMNS_INSIDE 0x1u
#define FRQ_KEEP_COLUMNS_OUTSIDE 0x2u
#define FRQ_KEEP_ROWS_INSIDE 0x10u
#define FRQ_KEEP_ROWS_OUTSIDE 0x20u

/* Keeps the coefficients whose column and row are both selected by the rectangle (left..
   right and top..bottom, inclusive, within the array) and the flags, in the array's own
   unshifted layout, and sets every other one to 0: OUTSIDE | OUTSIDE around the middle
   is a low-pass. Progress 0..100 over the rows; a stop leaves the rows done filtered. */
PX_EXPORT int32_t PXAPI PX_FrqFilterBitmap(FTArray *array, RECT *rectangle, uint32_t flags);
/* Multiplies each coefficient by its 8-bit grey mask sample b (flags 0: by b / 255), or
   clears it where b is 0 (any other flags). The mask is read in the centred layout of
   its side: coefficient (x, y) takes mask column x + W/2 for x < W/2 and x - W/2 else
   (W/2 rounded down), rows likewise. For an odd side this is one off the display's
   layout below, and the mask's last column (row) is not read. The mask bitmap is read
   only (a colour mask as grey); it must have the array's sides. */
PX_EXPORT int32_t PXAPI PX_FrqFilterMaskBitmap(BitmapDescriptor *mask, FTArray *array, uint32_t flags);

/* ---- spectrum display ------------------------------------------------------------------- */
/* The value of flags & 0xFF0F: magnitude or phase; with the magnitude, flags & 0xFFF0
   chooses linear or natural logarithm. Bits 16-31 are ignored. */
#define FT_DISPLAY_MAGNITUDE 0x1u
#define FT_DISPLAY_PHASE 0x2u
#define FT_DISPLAY_LINEAR 0x10u
#define FT_DISPLAY_LOG 0x20u

/* Writes the array as an 8-bit grey picture into the bitmap (of the array's sides; only
   pixels inside its region change; a colour bitmap gets the grey in every channel).
   Coefficient (x, y) is shown at column (x + W/2 rounded up) mod W, row likewise, so the
   zero frequency sits in the middle. Magnitudes are scaled by 255 / largest (logarithms
   below 0 show as 0); phases show 0 as 128, the largest as 255 and the smallest as 0.
   Where the scale has a divisor of 0 (the largest value is 0) the picture is 0. Progress
   0..100 over the rows written. */
PX_EXPORT int32_t PXAPI PX_FTDisplayBitmap(BitmapDescriptor *bitmap, FTArray *array, uint32_t flags);

PX_END_DECLS

#endif
