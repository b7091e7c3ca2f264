/* The bitmap kernel: memory, bitmaps, stored rows, pixel conversions, palettes and the
   status callback. */
#ifndef PXPROC_KERNEL_H
#define PXPROC_KERNEL_H

#include "handles.h"

PX_BEGIN_DECLS

/* ---- memory ---------------------------------------------------------------------- */
/* Two families of blocks; free each through its own family (debug builds abort on a
   mix-up). A request of 0 bytes gives a valid block. */
void *AllocMemory(size_t bytes);
void *AllocMemoryFlags(size_t bytes, uint32_t flags); /* flag 1: zero-filled */
void FreeMemory(void *block);
/* The allocator whose blocks descriptors and region records keep. */
void *AllocMemoryAlt(size_t bytes);
void *AllocMemoryFlagsAlt(size_t bytes, uint32_t flags);
/* On failure the block is kept unchanged and 0 is returned. */
void *ResizeMemoryAlt(void *block, size_t bytes);
void FreeMemoryAlt(void *block);

/* ---- status callback --------------------------------------------------------------- */
StatusCallback GetStatusCallback(void **userData);
int32_t SetStatusCallback(StatusCallback callback, void *userData, StatusCallback *oldCallback,
                          void **oldUserData);

/* ---- bitmaps ----------------------------------------------------------------------- */
/* Pixels, palettes and grey lookup tables are ...Alt blocks. Reserved fields the kernel
   keeps: reserved04 the memory kind given at allocation, reserved28 the number of
   MarkBitmapModified calls, reserved32 the BeginBitmapAccess nesting depth.
   Rows are padded to 4 bytes. Bits per pixel 0 stands for 8-bit grey. New bitmaps have
   orientation 1 and colour order 1 (2 for 12-bit grey), palette depths a palette of
   2^bpp entries (a grey ramp unless one is given), 12/16-bit ones low bit 0 and high
   bit bpp - 1. Every call answers RES_NULL_POINTER, RES_INVALID_STRUCT_SIZE,
   RES_INVALID_PARAMETER (bad or overflowing geometry) or RES_NO_MEMORY before it writes. */
/* InitBitmap(d, size, 0, 0, 0) resets d to an empty descriptor. */
int32_t InitBitmap(BitmapDescriptor *bitmap, uint32_t size, int32_t width, int32_t height,
                   int32_t bitsPerPixel);
/* Zeroed pixels for an unallocated descriptor; RES_INVALID_PARAMETER when already allocated. */
int32_t AllocBitmap(BitmapDescriptor *bitmap, uint32_t memoryKind);
/* Overwrites the descriptor without freeing what it held. 16-bit data is grey with order
   2, 5-5-5 colour otherwise. The first min(dataSize, pixel bytes) bytes of data are
   copied into the fresh pixels, the rest is zero. */
int32_t CreateBitmap(BitmapDescriptor *bitmap, uint32_t size, uint32_t memoryKind, int32_t width,
                     int32_t height, int32_t bitsPerPixel, int32_t colorOrder,
                     const PaletteEntry *palette, int32_t orientation, void *data, size_t dataSize);
/* Deep copy (pixels, palette, grey LUT, region record) over a destination that is not
   freed; RES_FAILURE for a source without pixels. */
int32_t CopyBitmap(BitmapDescriptor *destination, const BitmapDescriptor *source, uint32_t size);
/* Frees pixels, palette, grey LUT and region record; RES_FAILURE when not allocated. */
int32_t FreeBitmap(BitmapDescriptor *bitmap);
int32_t MarkBitmapModified(BitmapDescriptor *bitmap);
/* 0 not grey; 1 palette rising from black to white in index order (also 12/16-bit grey);
   2 a 1-bit palette of white then black; 3 grey entries that are not that ramp. */
int32_t IsGrayScaleBitmap(const BitmapDescriptor *bitmap);
int32_t PrepareWorkBitmap(BitmapDescriptor *bitmap); /* nothing to prepare: 1 */

/* ---- palettes ---------------------------------------------------------------------- */
/* Entries copied, clipped to the palette; 0 for bad arguments or no palette. */
int32_t GetBitmapColors(const BitmapDescriptor *bitmap, int32_t first, int32_t count,
                        PaletteEntry *entries);
/* 1 when the entries (clipped to the palette) were written, 0 when nothing could be. */
int32_t PutBitmapColors(BitmapDescriptor *bitmap, int32_t first, int32_t count,
                        const PaletteEntry *entries);
/* Copies the source's palette entries into the destination's palette, as many as both hold
   (the rest of the destination's stay); 1 also when the source has no palette,
   RES_INVALID_PARAMETER when only the destination has none. */
int32_t CopyBitmapPalette(BitmapDescriptor *destination, const BitmapDescriptor *source);
/* 1; entries asked for beyond the palette are returned as zero. RES_FAILURE without a palette. */
int32_t GetBitmapPalette(const BitmapDescriptor *bitmap, int32_t first, int32_t count,
                         PaletteEntry *entries);
/* Mapping of working rows (work descriptor of 8 bits: grey rows, 24 bits: BGR rows, width
   = pixels per row) to the nearest of the given colours (squared RGB distance, ties to
   the lowest index), packed at bitsPerPixel, most significant bits first. The mapping
   is kept in the work descriptor; after FreePaletteMapping its palette field holds a
   block the caller frees with FreeMemoryAlt. */
int32_t CreatePaletteMapping(BitmapDescriptor *work, const PaletteEntry *palette, int32_t colors,
                             int32_t bitsPerPixel, uint32_t flags);
int32_t MapRowToPalette(BitmapDescriptor *work, const void *source, void *destination);
int32_t FreePaletteMapping(BitmapDescriptor *work);

/* ---- stored rows ------------------------------------------------------------------- */
/* Row calls answer RES_FAILURE for a bitmap without pixels and RES_INVALID_PARAMETER for a
   row outside it; byte counts are clipped to the stored row. */
uint32_t BeginBitmapAccess(BitmapDescriptor *bitmap);
void EndBitmapAccess(BitmapDescriptor *bitmap, uint32_t state);
/* Direct access to the stored rows, nested like BeginBitmapAccess: 1, RES_FAILURE for a
   bitmap without pixels (Release: without an access open). */
int32_t AccessBitmap(BitmapDescriptor *bitmap);
int32_t ReleaseBitmap(BitmapDescriptor *bitmap);
int32_t GetBitmapRow(const BitmapDescriptor *bitmap, void *buffer, int32_t row, uint32_t bytes);
int32_t PutBitmapRow(BitmapDescriptor *bitmap, const void *buffer, int32_t row, uint32_t bytes);
int32_t GetBitmapRowPart(const BitmapDescriptor *bitmap, void *buffer, int32_t row,
                         int32_t firstColumn, uint32_t bytes);
/* Stores the buffer's pixels inside the spans (pairs first, after-last; columns counted
   from firstColumn), at pixel granularity for every depth; spans are clipped to the bitmap. */
int32_t PutBitmapRowSpans(BitmapDescriptor *bitmap, const void *buffer, int32_t row,
                          int32_t firstColumn, const int32_t *spans, uint32_t count, int32_t mode);

/* ---- pixel conversion -------------------------------------------------------------- */
/* Formats: 1..8 palette indices (most significant bits first), 0 = 8-bit grey, 12 grey
   (two samples in three bytes: A = low 12 bits of the little-endian word at 3k, B = high
   12 bits of the word at 3k + 1), 16 grey with colour order 2 and 5-5-5 otherwise (red in
   bits 10-14 for order 1, blue otherwise), 24, 32, 48, 64. Colour orders: 1 B,G,R[,X];
   0 R,G,B[,X]; 5 R,G,B for 24/48 and X,R,G,B for 32/64. Conversion is in place; the
   buffer holds the larger form. Colour to grey: (2R + 5G + B + 4) / 8; 16 to 8 bits: the
   high byte; 8 to 16: x 257; 5-5-5 widens (c << 3) | (c >> 2) and narrows v >> 3. The
   unused byte or sample of 32/64-bit pixels is written as 0. Palette sources without a
   palette, and palette targets without one, use a grey ramp of 2^bpp entries. Flags 5/7
   (bit 0x4, reading) and 0xA/0xB (bit 0x8, writing) take the significant bits lowBit..highBit of 12-
   and 16-bit grey: a field of n bits is the 16-bit working word field << (16 - n);
   without flags the whole sample counts. */
/* Bytes a buffer needs for a row in both forms: the larger of the stored and the target. */
uint32_t GetConvertedRowSize(int32_t pixels, int32_t sourceBitsPerPixel, int32_t targetPixels,
                             int32_t targetFormat);
int32_t ConvertPixelBufferExt(void *buffer, int32_t pixels, int32_t sourceFormat,
                              int32_t targetFormat, int32_t sourceOrder, int32_t targetOrder,
                              const PaletteEntry *sourcePalette, const PaletteEntry *targetPalette,
                              uint32_t flags, int32_t lowBit, int32_t highBit);
int32_t ConvertPixelBuffer(void *buffer, int32_t pixels, int32_t sourceFormat, int32_t targetFormat,
                           int32_t sourceOrder, int32_t targetOrder,
                           const PaletteEntry *sourcePalette, const PaletteEntry *targetPalette);
/* count = highBit - lowBit + 1 (highBit -1: sourceBits - 1); (sample >> shift) & mask
   gives the significant bits reduced to at most targetBits. */
int32_t GetBitRangeParams(int32_t sourceBits, int32_t targetBits, int32_t lowBit, int32_t highBit,
                          int32_t *count, uint32_t *mask, uint32_t *shift);

PX_END_DECLS

#endif
