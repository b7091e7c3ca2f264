/* Exported operations of the combine family, with their option records. */
#ifndef PXPROC_COMBINE_H
#define PXPROC_COMBINE_H

#include "types.h"
#include "handles.h"

#ifndef __cplusplus
#include <uchar.h>
#endif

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

/* ---- sums of bitmap lists ------------------------------------------------------------ */
/* Flags of the sums. */
#define ADD_BITMAPS_AVERAGE 1u          /* (v0 + ... + vn-1) / n, truncated */
#define ADD_BITMAPS_SUM 2u              /* v0 + v1 + ..., clamped to the largest sample */
#define ADD_BITMAPS_WEIGHTED_AVERAGE 3u /* sum of v x w times 1 / (sum of w); total 0 gives 0 */
#define ADD_BITMAPS_WEIGHTED_SUM 4u     /* sum of (v x w) / 100 (weights in percent), clamped */

/* Makes in the destination (size must be PX_DESCRIPTOR_SIZE, given in descriptorSize) a
   copy of the list's first bitmap whose area in common with every list bitmap (the
   smallest width and height, cut to the copy's region bounds when it has a region) holds
   the average or clamped sum of the co-located samples of all list bitmaps, in the
   top-row-first view; only pixels inside the copy's region change. Samples are worked as
   one 16-bit channel when every bitmap is 12/16-bit grey data, three 16-bit channels
   when every one has 48 bits or more, else three 8-bit channels. The destination's
   previous bitmap is freed first, unless its pixels belong to a list member (those stay
   the list's). On failure the destination is left empty. The list bitmaps are only read.
   RES_NULL_POINTER (null destination), RES_INVALID_STRUCT_SIZE, RES_INVALID_PARAMETER
   (empty list, flags other than 1 or 2), RES_NO_MEMORY or a row or callback result. */
PX_EXPORT int32_t PXAPI PX_AddBitmaps(BitmapDescriptor *destination, uint32_t descriptorSize,
                                      BitmapList list, uint32_t flags);
/* The same with one weight per list bitmap, in list order, for flags 3 and 4 (which act as
   1 and 2 when weights is null); flags 1 and 2 ignore the weights. */
PX_EXPORT int32_t PXAPI PX_AddWeightedBitmaps(BitmapDescriptor *destination, uint32_t descriptorSize,
                                              BitmapList list, const uint32_t *weights,
                                              uint32_t flags);

/* ---- alpha blends ----------------------------------------------------------------------- */
/* Each blends the width x height rectangle of the source at (sx, sy) into the destination
   at (dx, dy), corners in the top-row-first view, clipped to both bitmaps (a negative
   corner moves both rectangles alike); only destination pixels inside its region change.
   The source, mask and texture are only read (a source that is the destination is read
   as it was). Samples are worked as one 8-bit channel (destination grey of up to 8 bits),
   one 16-bit channel (both grey, either 12 or 16 bits), three 8-bit channels (either one
   colour of up to 32 bits) or three 16-bit channels; with b those bits and K = 2^b:
   opacity a:   D = (D x (K - a) + S x a) >> b
   feather M:   D = (D x (K - M) + S x M) >> b, M the mask sample of the same channel
   texture:     M (the destination's weight) shifted by T - K/2 of the grey texture sample
                and clamped; M = K - 1 keeps D; V = (S x (K - M) + D x M) >> b, then D is
                blended with V at opacity a.
   Opacity runs 0..255 on 8-bit samples, 0..65535 on 16-bit ones, and 0..4095 (scaled by
   16) when the samples are 16-bit and either bitmap has 12 bits. Answers 1, 0 when
   nothing is left to blend or the mask is smaller than width x height, RES_NULL_POINTER,
   RES_INVALID_STRUCT_SIZE, RES_SIGNED_DATA_NOT_SUPPORTED, RES_INVALID_PARAMETER (opacity,
   missing texture origin), RES_FAILURE (no pixel data, or a mask missing where one is
   needed), RES_NO_MEMORY, or a row or callback result. */
PX_EXPORT int32_t PXAPI PX_AlphaBlendBitmap(BitmapDescriptor *destination, int32_t dx, int32_t dy,
                                            int32_t width, int32_t height, BitmapDescriptor *source,
                                            int32_t sx, int32_t sy, int32_t opacity);
/* The mask's top-left pixel meets the source corner (sx, sy). */
PX_EXPORT int32_t PXAPI PX_FeatherAlphaBlendBitmap(BitmapDescriptor *destination, int32_t dx,
                                                   int32_t dy, int32_t width, int32_t height,
                                                   BitmapDescriptor *source, int32_t sx, int32_t sy,
                                                   BitmapDescriptor *mask);
/* Mask column maskX and row maskY meet the first blended pixel; samples whose mask pixel
   lies outside the mask stay as they are. */
PX_EXPORT int32_t PXAPI PX_FeatherAlphaBlendBitmapExt(BitmapDescriptor *destination, int32_t dx,
                                                      int32_t dy, int32_t width, int32_t height,
                                                      BitmapDescriptor *source, int32_t sx,
                                                      int32_t sy, BitmapDescriptor *mask,
                                                      int32_t maskX, int32_t maskY);
/* Mask and texture may be null: without a texture the mask alone weights the destination,
   without both it is PX_AlphaBlendBitmap. The texture (tiled, read as grey) is placed with
   textureOrigin at the mask's top-left pixel; a texture without a mask is RES_FAILURE. */
PX_EXPORT int32_t PXAPI PX_TextureAlphaBlendBitmap(BitmapDescriptor *destination, int32_t dx,
                                                   int32_t dy, int32_t width, int32_t height,
                                                   BitmapDescriptor *source, int32_t sx, int32_t sy,
                                                   BitmapDescriptor *mask, int32_t opacity,
                                                   BitmapDescriptor *texture,
                                                   const POINT *textureOrigin);

/* ---- faded mask ----------------------------------------------------------------------- */
#define FADED_MASK_OUTWARDS 0x1u   /* fade outwards from the region's edge into a margin */
#define FADED_MASK_FILL_CORE 0x2u  /* the core no pass reached takes the core colour */
#define FADED_MASK_BLACK_CORE 0x4u /* core colour black instead of white */
#define FADED_MASK_INVERT 0x8u     /* outlines at 255 - level, core colours swapped */
#define FADED_MASK_RECOLOR 0x10u   /* with 0x2: the pixels still in the background colour too */
#define FADED_MASK_RECOLOR_CORE 0x20u /* with 0x10: those take the core colour, else its opposite */

/* Makes in the mask descriptor (size given in maskDescriptorSize) a 24-bit grey picture of
   the bitmap's region over its bounding box (with FADED_MASK_OUTWARDS enlarged by
   margin + 1 on every side): one-pixel outlines of the area still to fade, from its edge
   inwards, at levels 0, levelStep, 2 x levelStep, ... (raised after every stepsPerLevel
   outlines, at most 255), for at most length + 1 outlines and while the level is below
   maxLevel; the rest in backgroundColor or the core colour by the flags. A bitmap the mask
   descriptor held before is freed (unless it is the source's); the caller frees the mask. Answers 1, 0 for a bitmap without a region (nothing created), RES_FAILURE,
   RES_INVALID_STRUCT_SIZE, RES_SIGNED_DATA_NOT_SUPPORTED, RES_NULL_POINTER (no mask
   descriptor), RES_INVALID_PARAMETER (length or levelStep below 1, stepsPerLevel below 1,
   a negative margin when fading outwards), RES_NO_MEMORY or a callback result; after a
   failure past its creation the mask stays allocated. */
PX_EXPORT int32_t PXAPI PX_CreateFadedMask(BitmapDescriptor *bitmap, BitmapDescriptor *mask,
                                           uint32_t maskDescriptorSize, int32_t length,
                                           int32_t levelStep, int32_t stepsPerLevel, int32_t margin,
                                           uint32_t flags, int32_t maxLevel,
                                           ColorValue backgroundColor);

/* ---- hidden messages -------------------------------------------------------------------- */
/* A message (a wide text, or a file's contents with its name) is hidden in the lowest bits
   of the samples of an 8-bit grey (identity palette), 24-bit colour, 16-bit grey (colour
   order 2) or 48-bit colour bitmap, from a position on in the top-row-first view: one bit
   in each 8-bit sample, four in each 16-bit sample, in the order the samples are stored.
   The hidden record is an 8-byte header (u32 message length; mode 1 text or 2 file;
   marker 0xFF; name length; key length), the key text, the file name and the message,
   every byte shifted by the key text, cut into 9-bit groups and spread over 16-bit code
   words with row and column parity (a single flipped bit is corrected when read back).

   This is obfuscation, not protection: the key text is stored inside the record it
   shifts and can be recovered from the image, and a message hidden without a key uses
   the default key (below), which anyone with this library and its setting has. */

/* The key of messages hidden without one is a setting: the environment variable named
   MESSAGE_KEY_SETTING, a UTF-8 text of 1 to 126 UTF-16 characters, read on each call;
   unset or empty, MESSAGE_DEFAULT_KEY (29 characters), which is no secret. A setting
   that is not valid UTF-8 or is too long makes both operations answer
   RES_INVALID_PARAMETER when they would use it. */
#define MESSAGE_KEY_SETTING "PXPROC_MESSAGE_KEY"
#define MESSAGE_DEFAULT_KEY u"PXPROC default message key v1"
#define MESSAGE_DEFAULT_KEY_LENGTH 29

/* Key texts and file names hold at most this many characters. */
#define MESSAGE_MAX_NAME_CHARACTERS 126

typedef struct MessageOptions {
    /* Not read: the operations work on a record of their own. */
    uint32_t size;
    /* Hiding: the text to hide, or null to hide the file named by fileName. Extraction of a
       text: out, a locked movable global memory block holding the text (terminated), which
       the caller releases with GlobalHandle, GlobalUnlock and GlobalFree. */
    void *message;
    /* Key text, 1 to 126 characters; null: the default key (MESSAGE_KEY_SETTING, else
       MESSAGE_DEFAULT_KEY). Extraction needs the key
       the message was hidden with. */
    const char16_t *key;
    /* Hiding: the file to hide when message is null; only its final part (after the last
       '\\', '/' or ':') is stored. Extraction of a file: in, the name of the file to write
       (joined to folder when one is given; written over if it exists), or null to write a
       new file named by the final part of the stored name (after its last '\\', '/' or
       ':') directly inside folder; out, a block from AllocMemory, which the caller frees
       with FreeMemory: the stored name as text when the caller named the file, else the
       path written. */
    char16_t *fileName;
    /* Extraction of a file: the folder of fileName or of the stored name's file; null: the
       current folder. */
    const char16_t *folder;
    /* Two values, column then row, of the first pixel used; null: (width / 8, height / 8). */
    int32_t *position;
} MessageOptions;

/* Hides the message. 1, RES_FAILURE (no pixel data), RES_INVALID_STRUCT_SIZE,
   RES_NULL_POINTER (no options), RES_INVALID_PARAMETER (neither message nor fileName, a
   position outside the bitmap, an empty key, a key or stored name of more than 126
   characters), RES_NEEDS_COLOR (another kind of bitmap), RES_FILE_OPEN_FAILED,
   RES_FILE_READ_FAILED, RES_MESSAGE_TOO_LARGE (the record does not fit between the position
   and the end of the image), RES_NO_MEMORY or a callback result. Only the samples that hold
   the record change. */
PX_EXPORT int32_t PXAPI PX_AddMessageToBitmap(BitmapDescriptor *bitmap, MessageOptions *options);
/* Reads a hidden message back; on 1 the options receive the message block (text) or the
   name block (file), and only then. File mode writes the contents to the file the caller
   names in fileName, or without one to a new file in folder named by the stored name's
   final part. Further answers: RES_NO_MESSAGE (no valid record at the position, or one
   cut short by the end of the image), RES_WRONG_MESSAGE_KEY, RES_FILE_OPEN_FAILED (the
   file cannot be created; without a caller's name also when a file or link of that name
   exists, or the stored name's final part is empty, "." or ".." or holds a control
   character: nothing is written then), RES_FILE_WRITE_FAILED, and those of the hiding.
   A wrong key nearly always answers RES_NO_MESSAGE, not RES_WRONG_MESSAGE_KEY: the header
   is shifted by the key too and a wrong key garbles its marker; RES_WRONG_MESSAGE_KEY
   comes only when the header survives the wrong key and the stored key then differs.
   The bitmap is only read. */
PX_EXPORT int32_t PXAPI PX_ExtractMessageFromBitmap(BitmapDescriptor *bitmap, MessageOptions *options);

PX_END_DECLS

#endif
