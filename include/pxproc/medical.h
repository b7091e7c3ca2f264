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

/* Rewrites the samples through the table: 8-bit bitmaps through their palette or samples,
   12/16-bit grey and 48/64-bit bitmaps sample by sample (one grey channel). */
PX_EXPORT int32_t PXAPI PX_ApplyModalityLUT(BitmapDescriptor *bitmap, const uint16_t *table,
                                            const ModalityLUTDescriptor *lutDescriptor, uint32_t flags);
/* Output = trunc(input x slope + intercept); decides signed output and a widened field
   itself (flags: MODALITY_UPDATE_RANGE, MODALITY_WIDEN_FIELD). */
PX_EXPORT int32_t PXAPI PX_ApplyLinearModalityLUT(BitmapDescriptor *bitmap, double intercept, double slope,
                                                  uint32_t flags);

/* ---- VOI tables ---------------------------------------------------------------------------- */
/* Flags of the VOI operations. */
#define VOI_UPDATE_RANGE 0x1u /* set the descriptor's minimum and maximum (after the install) */
#define VOI_INVERT 0x2u       /* invert the grey levels */

/* Install an 8-bit grey display table (one entry per field value) through
   SetBitmapDisplayLUT and record the field in displayLowBit/displayHighBit; no sample
   changes. */
PX_EXPORT int32_t PXAPI PX_ApplyLinearVOILUT(BitmapDescriptor *bitmap, double centre, double width,
                                             uint32_t flags);
PX_EXPORT int32_t PXAPI PX_ApplyVOILUT(BitmapDescriptor *bitmap, const uint16_t *table,
                                       const ModalityLUTDescriptor *lutDescriptor, uint32_t flags);
/* 1 with the window of a linear grey lookup table, 0 (outputs 0) when it is not linear. */
PX_EXPORT int32_t PXAPI PX_GetLinearVOILUT(BitmapDescriptor *bitmap, double *centre, double *width,
                                           uint32_t reserved);

PX_END_DECLS

#endif
