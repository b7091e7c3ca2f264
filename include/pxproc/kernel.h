/* The bitmap kernel: memory, bitmaps, stored rows, pixel conversions, palettes and the
   status callback. */
#ifndef PXPROC_KERNEL_H
#define PXPROC_KERNEL_H

#include "handles.h"

PX_BEGIN_DECLS

/* ---- memory ---------------------------------------------------------------------- */
void *AllocMemory(size_t bytes);
void *AllocMemoryFlags(size_t bytes, uint32_t flags); /* flag 1: zero-filled */
void FreeMemory(void *block);
/* The allocator whose blocks descriptors and region records keep. */
void *AllocMemoryAlt(size_t bytes);
void *AllocMemoryFlagsAlt(size_t bytes, uint32_t flags);
void *ResizeMemoryAlt(void *block, size_t bytes);
void FreeMemoryAlt(void *block);

/* ---- status callback --------------------------------------------------------------- */
StatusCallback GetStatusCallback(void **userData);
int32_t SetStatusCallback(StatusCallback callback, void *userData, StatusCallback *oldCallback,
                          void **oldUserData);

/* ---- bitmaps ----------------------------------------------------------------------- */
int32_t InitBitmap(BitmapDescriptor *bitmap, uint32_t size, int32_t width, int32_t height,
                   int32_t bitsPerPixel);
int32_t AllocBitmap(BitmapDescriptor *bitmap, uint32_t memoryKind);
int32_t CreateBitmap(BitmapDescriptor *bitmap, uint32_t size, uint32_t memoryKind, int32_t width,
                     int32_t height, int32_t bitsPerPixel, int32_t colorOrder,
                     const PaletteEntry *palette, int32_t orientation, void *data, size_t dataSize);
int32_t CopyBitmap(BitmapDescriptor *destination, const BitmapDescriptor *source, uint32_t size);
int32_t FreeBitmap(BitmapDescriptor *bitmap);
int32_t MarkBitmapModified(BitmapDescriptor *bitmap);
/* 0 not grey; 1 palette rising from black to white in index order (also 12/16-bit grey);
   2 a 1-bit palette of white then black; 3 grey entries that are not that ramp. */
int32_t IsGrayScaleBitmap(const BitmapDescriptor *bitmap);
int32_t PrepareWorkBitmap(BitmapDescriptor *bitmap);

/* ---- palettes ---------------------------------------------------------------------- */
int32_t GetBitmapColors(const BitmapDescriptor *bitmap, int32_t first, int32_t count,
                        PaletteEntry *entries);
int32_t PutBitmapColors(BitmapDescriptor *bitmap, int32_t first, int32_t count,
                        const PaletteEntry *entries);
int32_t GetBitmapPalette(const BitmapDescriptor *bitmap, int32_t first, int32_t count,
                         PaletteEntry *entries);
int32_t CreatePaletteMapping(BitmapDescriptor *work, const PaletteEntry *palette, int32_t colors,
                             int32_t bitsPerPixel, uint32_t flags);
int32_t MapRowToPalette(BitmapDescriptor *work, const void *source, void *destination);
int32_t FreePaletteMapping(BitmapDescriptor *work);

/* ---- stored rows ------------------------------------------------------------------- */
uint32_t BeginBitmapAccess(BitmapDescriptor *bitmap);
void EndBitmapAccess(BitmapDescriptor *bitmap, uint32_t state);
int32_t GetBitmapRow(const BitmapDescriptor *bitmap, void *buffer, int32_t row, uint32_t bytes);
int32_t PutBitmapRow(BitmapDescriptor *bitmap, const void *buffer, int32_t row, uint32_t bytes);
int32_t GetBitmapRowPart(const BitmapDescriptor *bitmap, void *buffer, int32_t row,
                         int32_t firstColumn, uint32_t bytes);
int32_t PutBitmapRowSpans(BitmapDescriptor *bitmap, const void *buffer, int32_t row,
                          int32_t firstColumn, const int32_t *spans, uint32_t count, int32_t mode);

/* ---- pixel conversion -------------------------------------------------------------- */
/* Formats: 1..8 palette indices, 0 = 8-bit grey, 12/16 grey, 16 5-5-5, 24, 32, 48, 64. */
uint32_t GetConvertedRowSize(int32_t pixels, int32_t sourceBitsPerPixel, int32_t targetPixels,
                             int32_t targetFormat);
int32_t ConvertPixelBufferExt(void *buffer, int32_t pixels, int32_t sourceFormat,
                              int32_t targetFormat, int32_t sourceOrder, int32_t targetOrder,
                              const PaletteEntry *sourcePalette, const PaletteEntry *targetPalette,
                              uint32_t flags, int32_t lowBit, int32_t highBit);
int32_t ConvertPixelBuffer(void *buffer, int32_t pixels, int32_t sourceFormat, int32_t targetFormat,
                           int32_t sourceOrder, int32_t targetOrder,
                           const PaletteEntry *sourcePalette, const PaletteEntry *targetPalette);
int32_t GetBitRangeParams(int32_t sourceBits, int32_t targetBits, int32_t lowBit, int32_t highBit,
                          int32_t *count, uint32_t *mask, uint32_t *shift);

PX_END_DECLS

#endif
