/* Further kernel services: geometry (orientation, rotation, resampling, cropping, filling),
   single pixels, whole-bitmap conversions and bitmap lists. */
#ifndef PXPROC_KERNEL_EXT_H
#define PXPROC_KERNEL_EXT_H

#include "handles.h"

PX_BEGIN_DECLS

/* ---- orientation and turns ---------------------------------------------------------- */
/* Re-stores the pixels (and the region) so that the displayed picture stays the same while
   the orientation field becomes `orientation` (1..8). Destination 0 (or the source itself):
   in place. Another destination receives an allocated copy in that orientation (callers
   pass flags 7 or 0xF for it; the flag bits carry no other meaning). Any size other than
   PX_DESCRIPTOR_SIZE is refused and nothing changes. A stored orientation 0 reads as 1. */
int32_t ChangeBitmapOrientation(BitmapDescriptor *destination, BitmapDescriptor *source,
                                uint32_t size, int32_t orientation, uint32_t flags);
/* Flip flag (0/1) and clockwise angle in degrees (0, 90, 180, 270) such that "reverse the
   rows if flip, then turn by angle" maps pixels stored in orientation `from` onto the same
   picture stored in orientation `to`. Turning a kernel this way from 1 to a bitmap's
   orientation makes it act on the stored rows as the original acts on the displayed image. */
int32_t GetOrientationTransform(int32_t from, int32_t to, int32_t *flip, int32_t *angle);
/* Direction 0 moves stored (row r, column c) of a W-wide bitmap to (row W-1-c, column r),
   a counter-clockwise quarter turn; direction 1 (any nonzero value) undoes it. The region
   turns with the pixels. Progress start..end through the status callback. */
int32_t RotateBitmapQuarter(BitmapDescriptor *bitmap, int32_t direction, int32_t startPercent,
                            int32_t endPercent);
/* Turns in place by hundredths of a degree, clockwise as stored for positive angles (9000
   carries column x to row x). Multiples of 9000 are exact turns whatever the mode (the size
   swaps for odd quarters). Other angles turn about the centre keeping the size; uncovered
   pixels take `fill`. Modes: 0 and 1 nearest pixel, 2 and 4 bilinear (palette and 5-5-5
   bitmaps always nearest). The region turns with the pixels (nearest). */
int32_t RotateBitmap(BitmapDescriptor *bitmap, int32_t angle, uint32_t mode, ColorValue fill);
/* As RotateBitmap about (centreColumn, centreRow), with progress start..end. */
int32_t RotateBitmapAboutCenter(BitmapDescriptor *bitmap, int32_t angle, uint32_t mode,
                                ColorValue fill, int32_t startPercent, int32_t endPercent,
                                int32_t centerColumn, int32_t centerRow);

/* Q14 cosine and sine of hundredths of a degree (16384 = 1.0, rounded to nearest). */
int32_t CosQ14(int32_t angle);
int32_t SinQ14(int32_t angle);

/* ---- resampling, cropping, rectangles ------------------------------------------------ */
/* Resamples in place to width x height; the region is scaled with the pixels. Flags:
   0 nearest pixel; 1 area average when reducing (nearest when enlarging); 2 bilinear;
   4 bilinear when enlarging and area average when reducing. Palette and 5-5-5 bitmaps are
   always sampled by nearest pixel. */
int32_t ResizeBitmapData(BitmapDescriptor *bitmap, int32_t width, int32_t height, uint32_t flags);
/* A new bitmap resampled from the source (flags as ResizeBitmapData), converted to
   bitsPerPixel when that differs from the source's (0 keeps it). */
int32_t ResizeBitmapToNew(BitmapDescriptor *destination, const BitmapDescriptor *source,
                          uint32_t size, int32_t width, int32_t height, int32_t bitsPerPixel,
                          uint32_t flags);
/* Draws the source scaled (flags as ResizeBitmapData) into the allocated destination at the
   destination's size and depth. */
int32_t ResizeBitmapInto(const BitmapDescriptor *source, BitmapDescriptor *destination,
                         uint32_t flags);
/* Cuts the bitmap in place to the rectangle (clipped to the bitmap; an empty result is
   refused); the region moves with it. */
int32_t CropBitmap(BitmapDescriptor *bitmap, int32_t left, int32_t top, int32_t width,
                   int32_t height);
/* A new bitmap holding the rectangle (clipped to the source), same format and palette,
   with the part of the region inside it. */
int32_t CopyBitmapRect(BitmapDescriptor *destination, const BitmapDescriptor *source,
                       uint32_t size, int32_t left, int32_t top, int32_t width, int32_t height);
/* Writes the source rectangle starting at (sourceLeft, sourceTop) over the destination
   rectangle, clipped to both bitmaps, only inside the destination's region. Flags 0x120
   (and every other value) copy; both bitmaps must share the depth. */
int32_t CombineBitmapRect(BitmapDescriptor *destination, int32_t left, int32_t top,
                          int32_t width, int32_t height, const BitmapDescriptor *source,
                          int32_t sourceLeft, int32_t sourceTop, uint32_t flags);
/* Copies the descriptor only: pixels, palette, grey table and region are shared. */
int32_t CopyBitmapDescriptor(BitmapDescriptor *destination, const BitmapDescriptor *source,
                             uint32_t size);
/* Copies orientation, resolutions, colour order, bit range, value range and, for equal
   palette depths, the palette from source to destination. */
int32_t CopyBitmapAttributes(BitmapDescriptor *destination, const BitmapDescriptor *source);
/* Storage preparation: this kernel keeps every bitmap addressable, so these only check
   their arguments and answer 1. */
int32_t PrepareNewBitmap(BitmapDescriptor *bitmap);
int32_t PrepareBitmapInPlace(BitmapDescriptor *destination, BitmapDescriptor *bitmap,
                             uint32_t size, uint32_t flags);
int32_t PrepareBitmapStorage(BitmapDescriptor *bitmap);
/* Mode 1: clips the rectangle to the bitmap (normalising reversed edges). */
int32_t AdjustBitmapRect(const BitmapDescriptor *bitmap, int32_t mode, RECT *rectangle);
/* Writes the bitmap's memory kind (1 for ordinary memory) and answers 1. */
int32_t QueryBitmapValue(const BitmapDescriptor *bitmap, uint32_t *value, int32_t a, int32_t b,
                         int32_t c, int32_t d, int32_t e);

/* ---- filling and single pixels --------------------------------------------------------- */
/* Fills every pixel inside the region (the whole bitmap without one) with the colour;
   palette bitmaps take the nearest entry (squared distance, lowest index on ties); 12/16-bit
   grey takes bits 0-15 when bit 26 is set (scaled into the significant bits), else the grey
   (2R + 5G + B + 4) / 8 times 257. */
int32_t FillBitmap(BitmapDescriptor *bitmap, ColorValue color);
/* Colour of one stored pixel (region ignored): red bits 0-7. 12/16-bit grey: bit 26 plus the
   significant field scaled to 16 bits (field << (16 - bits)). 0x80000000 on failure. */
ColorValue GetPixelColor(const BitmapDescriptor *bitmap, int32_t row, int32_t column);
#define PX_PIXEL_COLOR_FAILURE 0x80000000u

/* ---- whole-bitmap conversions ---------------------------------------------------------- */
/* Row callback of ConvertBitmapBits: the descriptor converted, an unused value, the rows
   just converted and the caller's user data; any answer but 1 stops the conversion. */
typedef int32_t(PXAPI *ConvertRowCallback)(BitmapDescriptor *bitmap, int32_t ignored,
                                           int32_t rows, void *userData);

/* Conversion flags. */
#define CONVERT_FIXED_PALETTE 0x001u /* palette targets: the fixed palette (1 bit: black and
                                        white; 4: sixteen colours; 8: 6x6x6 cube + 40 greys) */
#define CONVERT_DITHER 0x002u        /* palette targets: error diffusion (unless 0x80) */
#define CONVERT_LUT_RGB 0x004u       /* 12/16-bit grey through a table: entries hold red,
                                        green, blue in bytes 0-2 (else blue, green, red) */
#define CONVERT_NO_DITHER 0x080u     /* nearest colours only */
#define CONVERT_USE_PALETTE 0x100u   /* palette targets: the palette handle's entries */
/* Converts source to bitsPerPixel 1, 2, 4, 8, 24, 32, 48 or 64, in place when destination is
   0 or the source, else into the destination (its old contents are not freed: pass an empty
   or unallocated descriptor). Palette targets take, in this order: the `colors` array when
   given with entries > 0; the palette handle's entries with 0x100 (entries > 0 limits them);
   the fixed palette with flag 1; the grey ramp of the target depth when the source is grey
   (grey palette, 12/16-bit grey, or every colour grey); else the fixed palette. Pixels take
   the nearest entry (squared distance, lowest index on ties). Colour targets keep the
   source's colour order (0 or 1), BGR otherwise; a fourth channel is written as 0. Other
   flag bits (0x10, 0x200, and bits 0-1 for colour targets) are accepted without effect.
   12/16-bit grey goes through the grey lookup table when BITMAP_FLAG_LUT_PALETTE and a
   table are in force (index = significant field, signed data offset by half the range).
   Lossless round trips: grey 8 -> 24 -> 8, 1 -> 8 -> 1 with the saved palette, 48 <-> 64.
   The callback is called after every converted row; an answer other than 1 stops with that
   answer and nothing changed. */
int32_t ConvertBitmapBits(BitmapDescriptor *source, BitmapDescriptor *destination, uint32_t size,
                          int32_t bitsPerPixel, uint32_t flags, int32_t entries, HPALETTE palette,
                          const PaletteEntry *colors, ConvertRowCallback callback,
                          void *userData);
/* In place to grey: 8 (grey ramp palette, through the grey lookup table when in force), or
   12/16 (colour order 2, full range) from any grey or colour bitmap. */
int32_t ConvertToGrayBitmap(BitmapDescriptor *bitmap, int32_t bitsPerPixel);
/* Signed 12/16-bit grey data to unsigned by adding half the significant range; clears
   BITMAP_FLAG_SIGNED. A bitmap without the flag is left as it is (answer 1). */
int32_t ConvertSignedToUnsignedCore(BitmapDescriptor *bitmap);
/* Number of distinct colours (palette bitmaps: distinct indices in use; deep formats:
   distinct stored values). The third argument is reserved (0). */
int32_t CountBitmapColors(const BitmapDescriptor *bitmap, uint32_t *count, uint32_t flags);
/* 256 entries: the number of set bits of each byte value. */
const uint8_t *GetBitCountTable(void);

/* ---- bitmap lists ----------------------------------------------------------------------- */
int32_t CreateBitmapList(BitmapList *list);
int32_t GetBitmapListCount(BitmapList list, uint32_t *count);
/* A descriptor copy that shares the list's pixels. */
int32_t GetBitmapListItem(BitmapList list, int32_t index, BitmapDescriptor *bitmap, uint32_t size);
/* Inserts before index (-1 or the count appends); the list then owns the bitmap. */
int32_t InsertBitmapListItem(BitmapList list, int32_t index, const BitmapDescriptor *bitmap);
/* Takes the item out without ever freeing it, into bitmap when given: callers lend a list
   bitmaps they own and take them back this way. */
int32_t RemoveBitmapListItem(BitmapList list, int32_t index, BitmapDescriptor *bitmap);
/* Frees count items from first (count -1: to the end). */
int32_t DeleteBitmapListItems(BitmapList list, int32_t first, int32_t count);
int32_t DestroyBitmapList(BitmapList list);

PX_END_DECLS

#endif
