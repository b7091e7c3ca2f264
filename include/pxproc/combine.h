/* Exported operations of the combine family, with their option records. */
#ifndef PXPROC_COMBINE_H
#define PXPROC_COMBINE_H

#include "types.h"
#include "handles.h"

PX_BEGIN_DECLS

/* ---- combine engine ----------------------------------------------------------------- */
/* Flag word of PX_CombineBitmapExt: seven 4-bit fields, bits 28-31 ignored. With M the
   largest working sample (255 or 65535) a modifier turns v into M - v, 0 or M; codes 4 to
   15 in a modifier field act as none. */
typedef uint32_t CombineFlags;

/* Bits 0-3: source modifier. */
#define COMBINE_SRC_INVERT 0x1u
#define COMBINE_SRC_ZERO 0x2u
#define COMBINE_SRC_MAX 0x3u
/* Bits 4-7: destination modifier. */
#define COMBINE_DST_INVERT 0x10u
#define COMBINE_DST_ZERO 0x20u
#define COMBINE_DST_MAX 0x30u
/* Bits 8-11: operation on D (destination) and S (source) after their modifiers. */
#define COMBINE_AND 0x000u
#define COMBINE_OR 0x100u
#define COMBINE_XOR 0x200u
#define COMBINE_ADD 0x300u           /* min(D + S, M) */
#define COMBINE_DST_MINUS_SRC 0x400u /* max(D - S, 0) */
#define COMBINE_SRC_MINUS_DST 0x500u /* max(S - D, 0) */
#define COMBINE_MULTIPLY 0x600u      /* D x S / M */
#define COMBINE_DST_DIV_SRC 0x700u   /* min(D x M / S, M) */
#define COMBINE_SRC_DIV_DST 0x800u   /* min(S x M / D, M) */
#define COMBINE_AVERAGE 0x900u       /* (D + S) / 2 */
#define COMBINE_MIN 0xA00u
#define COMBINE_MAX 0xB00u
#define COMBINE_ABS_DIFF 0xC00u
/* Bits 12-15: result modifier, applied after the operation. */
#define COMBINE_RES_INVERT 0x1000u
#define COMBINE_RES_ZERO 0x2000u
#define COMBINE_RES_MAX 0x3000u
/* Bits 16-19, 20-23, 24-27: source, destination and result channel. They act only when
   all three are set and the work has three channels; the output's other channels keep
   the destination's samples. */
#define COMBINE_SRC_RED 0x10000u
#define COMBINE_SRC_GREEN 0x20000u
#define COMBINE_SRC_BLUE 0x30000u
#define COMBINE_DST_RED 0x100000u
#define COMBINE_DST_GREEN 0x200000u
#define COMBINE_DST_BLUE 0x300000u
#define COMBINE_RES_RED 0x1000000u
#define COMBINE_RES_GREEN 0x2000000u
#define COMBINE_RES_BLUE 0x3000000u

/* Combines the width x height rectangle of the source at (sourceLeft, sourceTop) into the
   destination at (destinationLeft, destinationTop), corners in the top-row-first view,
   changing only destination pixels inside the destination's region and, when the source
   has one, inside the source's region moved onto the destination. The source is only
   read: its orientation is switched for the call and restored. A source sharing the
   destination's pixels is read from a copy taken first. */
PX_EXPORT int32_t PXAPI PX_CombineBitmapExt(BitmapDescriptor *destination, int32_t destinationLeft,
                                            int32_t destinationTop, int32_t width, int32_t height,
                                            BitmapDescriptor *source, int32_t sourceLeft,
                                            int32_t sourceTop, CombineFlags flags);

PX_END_DECLS

#endif
