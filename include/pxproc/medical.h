/* Exported operations of the medical family, with their option records. They work on
   12- and 16-bit grey bitmaps (colour order 2) and their significant bit field lowBit..
   highBit; a high bit of -1 stands for bits per pixel - 1 and is rewritten so in the
   descriptor. With BITMAP_FLAG_SIGNED the field is a two's complement number. */
#ifndef PXPROC_MEDICAL_H
#define PXPROC_MEDICAL_H

#include "types.h"
#include "handles.h"

PX_BEGIN_DECLS

/* ---- value and bit ranges, window levelling ------------------------------------------ */
/* Smallest and largest field value inside the region (either output may be null). After
   the checks both outputs are always written: 0 and 0 when the work could not start,
   65535 and -65535 when no sample was visited, the values found so far on a stop. An
   empty region rectangle answers RES_EMPTY_AREA (or the callback's stop value). */
PX_EXPORT int32_t PXAPI PX_GetMinMaxVal(BitmapDescriptor *bitmap, int32_t *minimum, int32_t *maximum);
/* Lowest and highest bit set in any stored sample inside the region (0 and 0 when every
   sample is 0 or none was visited). */
PX_EXPORT int32_t PXAPI PX_GetMinMaxBits(BitmapDescriptor *bitmap, int32_t *lowestBit, int32_t *highestBit);
/* Sets the significant field (lowBit below 0 reads 0, highBit below 0 bits per pixel - 1)
   and a grey lookup table of tableLength 4-byte entries (blue, green, red, unused) owned by
   the descriptor, then has the kernel convert the bitmap through it: to 24-bit colour when
   an entry is not grey (orderFlag 1: entries in red, green, blue order), else to 8-bit
   grey. A null table clears the descriptor's table; passing the descriptor's own table
   keeps it. On RES_NO_MEMORY the descriptor keeps its previous table. */
PX_EXPORT int32_t PXAPI PX_WindowLevelBitmap(BitmapDescriptor *bitmap, int32_t lowBit, int32_t highBit,
                                             const PaletteEntry *table, uint32_t tableLength,
                                             uint32_t orderFlag);

/* ---- signed and unsigned data ----------------------------------------------------------- */
/* Types of PX_ConvertBitmapSignedToUnsigned. */
#define SIGNED_TO_UNSIGNED_OFFSET 0     /* add half the field range (inside the region) */
#define SIGNED_TO_UNSIGNED_STRETCH 1    /* stretch the data range over the field (inside the region) */
#define SIGNED_TO_UNSIGNED_KERNEL 2     /* the kernel's own conversion */
#define SIGNED_TO_UNSIGNED_ROTATE_KEEP 3  /* flip the field's top bit, other bits kept (whole bitmap) */
#define SIGNED_TO_UNSIGNED_ROTATE_CLEAR 4 /* the same, other bits cleared */
/* Types of PX_ConvertBitmapUnsignedToSigned. */
#define UNSIGNED_TO_SIGNED_ROTATE_KEEP 1
#define UNSIGNED_TO_SIGNED_ROTATE_CLEAR 2

/* A bitmap without the flag to change reports 0 and 100 percent and answers the callback.
   The field rotations leave the bit range at the whole sample (0..11 or 0..15). */
PX_EXPORT int32_t PXAPI PX_ConvertBitmapSignedToUnsigned(BitmapDescriptor *bitmap, uint32_t type);
PX_EXPORT int32_t PXAPI PX_ConvertBitmapUnsignedToSigned(BitmapDescriptor *bitmap, uint32_t type);
/* Adds -minimum to every sample of a bitmap with negative values and clears the signed
   flag; *shift receives the amount (0 when nothing changed). */
PX_EXPORT int32_t PXAPI PX_ShiftMinimumToZero(BitmapDescriptor *bitmap, int32_t *shift);
/* Maps every field value v in lowIn..highIn to v + shift limited to lowOut..highOut (other
   values unchanged; lowIn and highIn are limited to the field's values) and sets the signed
   flag. */
PX_EXPORT int32_t PXAPI PX_ShiftZeroToNegative(BitmapDescriptor *bitmap, int32_t shift, int32_t lowIn,
                                               int32_t highIn, int32_t lowOut, int32_t highOut);

/* ---- modality tables --------------------------------------------------------------------- */
/* A caller's table of 16-bit entries: entry k is the output for input value first + k;
   inputs at or below first take entry 0, at or above first + entries - 1 the last one. */
typedef struct ModalityLUTDescriptor {
    uint32_t size;          /* 16 */
    uint32_t entries;       /* at least 1 */
    int32_t first;          /* input value of entry 0 */
    uint32_t bitsPerEntry;  /* 1..16 */
} ModalityLUTDescriptor;

/* Flags of the modality operations. */
#define MODALITY_SIGNED_ENTRIES 0x1u /* entries are two's complement; the result is signed */
#define MODALITY_UPDATE_RANGE 0x2u   /* set the descriptor's minimum and maximum afterwards */
#define MODALITY_WHOLE_SAMPLE 0x4u   /* read the whole sample as the input field */
#define MODALITY_WIDEN_FIELD 0x8u    /* widen the output field so the entries' bits fit */

/* Rewrites the samples through the table: 8-bit bitmaps through their samples (flags
   other than MODALITY_SIGNED_ENTRIES have no effect there and signed 8-bit data answers
   RES_SIGNED_DATA_NOT_SUPPORTED), 12/16-bit grey and 48/64-bit bitmaps sample by sample
   (one grey channel). Input values are field values (signed with BITMAP_FLAG_SIGNED); an
   entry of bitsPerEntry bits is stored at the top of the field. The output field is the
   current one unless MODALITY_WIDEN_FIELD widens it (down into free low bits, then up
   into free high bits) by the bits the entries need beyond it; a field that cannot grow
   that far stays as it was. Afterwards BITMAP_FLAG_SIGNED is set exactly when
   MODALITY_SIGNED_ENTRIES is given. RES_NULL_POINTER for a null bitmap, record or table,
   RES_INVALID_STRUCT_SIZE, RES_INVALID_PARAMETER for 0 entries, bitsPerEntry outside
   1..16 or a colour bitmap below 48 bits. */
PX_EXPORT int32_t PXAPI PX_ApplyModalityLUT(BitmapDescriptor *bitmap, const uint16_t *table,
                                            const ModalityLUTDescriptor *lutDescriptor, uint32_t flags);
/* Output = trunc(input x slope + intercept) for every field value, limited to the output
   field's range. Flags: MODALITY_UPDATE_RANGE and MODALITY_WIDEN_FIELD; others are not
   read. The operation measures the data's minimum and maximum and makes the result signed
   when their outputs cross zero and the sample has a bit free beside the field, or else
   when the lowest output lies further below 0 than the highest lies above the field's
   signed maximum. The field widens only with MODALITY_WIDEN_FIELD, and only
   into the sample's free bits; without it, or with no free bit (12-bit samples whose
   field is 0..11), every output is clipped to the current field: 16-bit samples with
   field 0..11, intercept -1024, slope 1 and no widening give -1024..2047 (signed 12-bit),
   and with MODALITY_WIDEN_FIELD -1024..3071 in the field 0..12. On a 12-bit bitmap the
   same call stays unsigned and outputs below 0 become 0. RES_NULL_POINTER for a null
   bitmap, RES_INVALID_PARAMETER for one without pixels. */
PX_EXPORT int32_t PXAPI PX_ApplyLinearModalityLUT(BitmapDescriptor *bitmap, double intercept, double slope,
                                                  uint32_t flags);

/* ---- VOI tables ---------------------------------------------------------------------------- */
/* Flags of the VOI operations. */
#define VOI_UPDATE_RANGE 0x1u /* set the descriptor's minimum and maximum (after the install) */
#define VOI_INVERT 0x2u       /* invert the grey levels */

/* Install an 8-bit grey display table (one entry per field value) through
   SetBitmapDisplayLUT and record the field in displayLowBit/displayHighBit; no sample
   changes. The linear window spans centre - width / 2 .. centre + width / 2 in field
   values (signed with BITMAP_FLAG_SIGNED): values below it show black, above it white
   (reversed with VOI_INVERT); a window that misses the field shows the whole field. A
   field of 8 bits or fewer always gets a plain ramp, whatever the window. VOI_UPDATE_RANGE
   stores the window's ends, clipped to the field, as minValue and maxValue.
   PX_ApplyVOILUT shows the caller's 16-bit entries scaled so that the range between the
   first and last entry spans 0..255 (entries equal at both ends: RES_INVALID_PARAMETER);
   VOI_UPDATE_RANGE stores those two entries. Both answer RES_NULL_POINTER for a null
   bitmap and RES_INVALID_PARAMETER for lowBit above highBit. */
PX_EXPORT int32_t PXAPI PX_ApplyLinearVOILUT(BitmapDescriptor *bitmap, double centre, double width,
                                             uint32_t flags);
PX_EXPORT int32_t PXAPI PX_ApplyVOILUT(BitmapDescriptor *bitmap, const uint16_t *table,
                                       const ModalityLUTDescriptor *lutDescriptor, uint32_t flags);
/* 1 with the window of a linear grey lookup table, 0 (outputs 0) when it is not linear. */
PX_EXPORT int32_t PXAPI PX_GetLinearVOILUT(BitmapDescriptor *bitmap, double *centre, double *width,
                                           uint32_t reserved);

/* ---- table arithmetic ------------------------------------------------------------------------ */
/* Every sample becomes min(sample x percent / 100, largest value); signed data through the
   table rotated to their reading. */
PX_EXPORT int32_t PXAPI PX_MultiplyBitmap(BitmapDescriptor *bitmap, uint32_t percent);

/* Flag word of PX_ApplyMathLogicBitmap, four nibbles. The channel nibble selects the
   channel of colour data; on 12- and 16-bit grey data it does nothing (the table then acts
   on the one grey sample). */
typedef uint32_t MathLogicFlags;
/* Bits 0-3: channel, 0 all, 1 red, 2 green, 3 blue. */
/* Bits 4-7: input modifier. */
#define MATH_INPUT_INVERT 0x10u
#define MATH_INPUT_ZERO 0x20u
#define MATH_INPUT_MAXIMUM 0x30u
/* Bits 8-11: operation of the value v and the constant c. Allowed constants, with N the
   table length (lo = -N/2, hi = N/2 - 1 for signed data; lo = 0, hi = N otherwise):
   lo..hi unless stated. */
#define MATH_OP_AND 0x000u
#define MATH_OP_OR 0x100u
#define MATH_OP_XOR 0x200u
#define MATH_OP_ADD 0x300u                    /* unsigned 0..N; signed 2lo..2hi + 1 */
#define MATH_OP_CONSTANT_MINUS_VALUE 0x400u   /* 2lo..2hi */
#define MATH_OP_VALUE_MINUS_CONSTANT 0x500u
#define MATH_OP_ABSOLUTE_DIFFERENCE 0x600u    /* 2lo..2hi */
#define MATH_OP_MULTIPLY_PERCENT 0x700u       /* v x c / 100; 100lo..100hi */
#define MATH_OP_DIVIDE_PERCENT 0x800u         /* v x 100 / c; 100lo..100hi, not 0 */
#define MATH_OP_CONSTANT_DIVIDED_BY_VALUE 0x900u /* 255 for v = 0 */
#define MATH_OP_AVERAGE 0xA00u                /* 2lo..2hi */
#define MATH_OP_MINIMUM 0xB00u
#define MATH_OP_MAXIMUM 0xC00u
/* Bits 12-15: result modifier. */
#define MATH_RESULT_INVERT 0x1000u
#define MATH_RESULT_ZERO 0x2000u
#define MATH_RESULT_MAXIMUM 0x3000u

/* Each sample v goes through a table built from the input modifier, the operation with
   constant and the result modifier (results clamped to the sample range; AND, OR, XOR
   bitwise). The table has the bitmap's lookup-table length: palettes change as a whole,
   grey data with a grey lookup table in force change that table. RES_NULL_POINTER,
   RES_INVALID_STRUCT_SIZE, RES_INVALID_PARAMETER for an undefined nibble or a constant
   outside its operation's range, RES_NO_MEMORY. */
PX_EXPORT int32_t PXAPI PX_ApplyMathLogicBitmap(BitmapDescriptor *bitmap, int32_t constant, MathLogicFlags flags);

/* Curves of PX_MathFunctionBitmap, scaled by the factor (not 0), results clipped to the
   largest sample. On 8-bit samples: square i x i x factor / 10000 (39 takes 255 to 255),
   logarithm ln(i) x factor / 10 (460 takes 255 to 255; 0 stays 0), square root sqrt(i) x
   factor / 16 (255 takes 255 to 254), sine and cosine 256 x (1 + sin or cos of i x factor
   / 100 degrees) / 2. 16-bit samples use the same curves stretched over 0..65535, so a
   factor gives the same picture at either depth. Every channel, region pixels only;
   RES_SIGNED_DATA_NOT_SUPPORTED for signed data, RES_INVALID_PARAMETER for a function
   above 4 or factor 0. */
#define MATH_FUNCTION_SQUARE 0
#define MATH_FUNCTION_LOGARITHM 1
#define MATH_FUNCTION_SQUARE_ROOT 2
#define MATH_FUNCTION_SINE 3
#define MATH_FUNCTION_COSINE 4
PX_EXPORT int32_t PXAPI PX_MathFunctionBitmap(BitmapDescriptor *bitmap, uint32_t function, uint32_t factor);

/* ---- bit fields ---------------------------------------------------------------------------------- */
/* Both read the field lowBit..highBit (highBit -1: the top bit) of the stored samples of an
   8-, 12- or 16-bit grey source inside its region, and create a new bitmap in the caller's
   destination descriptor (overwritten, freed later through the kernel) with the source's
   region; the source is not changed. The destination may not be the source nor share its
   pixels (RES_INVALID_PARAMETER). */
/* 24-bit colour: the grey image, samples whose field value reaches threshold in the colour
   (added to the grey level when addColour is not 0; bit 26 of the colour: a 16-bit grey). */
PX_EXPORT int32_t PXAPI PX_SelectBitmapData(BitmapDescriptor *destination, BitmapDescriptor *source,
                                            ColorValue colour, uint32_t lowBit, uint32_t highBit,
                                            uint32_t threshold, uint32_t addColour);
/* Grey of destinationBits (8, 12 or 16): the field moved to bit destinationLowBit. */
PX_EXPORT int32_t PXAPI PX_ShiftBitmapData(BitmapDescriptor *destination, BitmapDescriptor *source,
                                           uint32_t lowBit, uint32_t highBit, uint32_t destinationLowBit,
                                           uint32_t destinationBits);

/* ---- line profile ------------------------------------------------------------------------------ */
/* Samples the line from first to last (max(|dx|, |dy|) + 1 pixels, region ignored) into
   three fixed global memory blocks of 32-bit values (red, green, blue; the grey level of
   12/16-bit grey in all three), whose pointers the caller receives and frees with
   GlobalFree. */
PX_EXPORT int32_t PXAPI PX_LineProfile(BitmapDescriptor *bitmap, POINT first, POINT last, uint32_t **red,
                                       uint32_t **green, uint32_t **blue);

/* ---- multiscale enhancement -------------------------------------------------------------------- */
/* Flag word of PX_MultiScaleEnhancementBitmap. */
typedef uint32_t MultiScaleFlags;
#define MULTISCALE_PYRAMID 0x0u          /* bits 0-1: the pyramid's own reduction and expansion */
#define MULTISCALE_RESIZE_BILINEAR 0x1u  /* the kernel's resampling, expansion bilinear */
#define MULTISCALE_RESIZE_AVERAGE 0x2u   /* expansion by resize flag 4 */
#define MULTISCALE_RESIZE_NEAREST 0x3u   /* expansion by nearest pixel */
#define MULTISCALE_STRENGTHEN_FINE 0x10u /* raise the finest fineLevels levels by fineGain */
#define MULTISCALE_WEAKEN_COARSE 0x20u   /* lower the coarsest coarseLevels levels by coarseGain */
/* Default of a level count or gain. */
#define MULTISCALE_DEFAULT 0xFFFFFFFFu

/* Raises detail contrast (0..10000, larger taken as 10000) through a Laplacian pyramid;
   counts and gains (hundredths) may be MULTISCALE_DEFAULT: 3 fine levels at 170, 5 coarse
   levels at 140. Signed data are processed in their offset reading and signed again. On
   failure the caller's pixels are unchanged. */
PX_EXPORT int32_t PXAPI PX_MultiScaleEnhancementBitmap(BitmapDescriptor *bitmap, uint32_t contrast,
                                                       uint32_t fineLevels, uint32_t fineGain,
                                                       uint32_t coarseLevels, uint32_t coarseGain,
                                                       MultiScaleFlags flags);

PX_END_DECLS

#endif
