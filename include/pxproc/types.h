/* Shared types of the image-processing library: the bitmap descriptor, result codes,
   geometry records, colour values and the status callback. C and C++. */
#ifndef PXPROC_TYPES_H
#define PXPROC_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define PX_EXTERN_C extern "C"
#define PX_BEGIN_DECLS extern "C" {
#define PX_END_DECLS }
#else
#define PX_EXTERN_C
#define PX_BEGIN_DECLS
#define PX_END_DECLS
#endif

/* Calling convention of every export and every callback type. x86-64 Linux has one
   convention; a 32-bit x86 build keeps the callee-cleanup convention. */
#if defined(__i386__)
#define PXAPI __attribute__((stdcall))
#else
#define PXAPI
#endif

/* Marks an operation exported from libpxproc (built with hidden visibility). */
#define PX_EXPORT PX_EXTERN_C __attribute__((visibility("default")))

PX_BEGIN_DECLS

/* ---- result codes ----------------------------------------------------------------
   Every operation answers RES_SUCCESS, a negative code below, or the answer of a caller's
   callback that stopped it (any value the callback chose). RES_AREA_EMPTY (2) is not a
   failure: the area to work on held no pixel and nothing changed. Arguments are checked
   before anything changes; the first failing check decides the answer. The usual ones:
   RES_NULL_POINTER for a null required pointer (some operations answer a null bitmap
   with RES_FAILURE, as their headers say), RES_INVALID_STRUCT_SIZE for a descriptor size
   other than PX_DESCRIPTOR_SIZE or a record of the wrong size, RES_SIGNED_DATA_NOT_SUPPORTED
   for BITMAP_FLAG_SIGNED data, RES_FAILURE for a bitmap without pixels, RES_NEEDS_COLOR for
   an unsupported kind of bitmap, RES_INVALID_PARAMETER or RES_PARAMETER_OUT_OF_RANGE for a
   value out of range, RES_NO_MEMORY when memory runs out (what the call held is freed). */
enum {
    RES_AREA_EMPTY = 2,
    RES_SUCCESS = 1,
    RES_NO_MEMORY = -1,
    RES_FAILURE = -2,
    RES_FILE_WRITE_FAILED = -5,
    RES_FILE_READ_FAILED = -7,
    RES_NO_FILES_FOUND = -10,
    RES_PARAMETER_OUT_OF_RANGE = -11,
    RES_NEEDS_COLOR = -12,
    RES_INVALID_PARAMETER = -13,
    RES_FILE_OPEN_FAILED = -14,
    RES_NOT_AVAILABLE = -16,
    RES_NEEDS_1BIT = -27,
    RES_NO_REGION = -30,
    RES_NOT_BLACK_AND_WHITE = -40,
    RES_EMPTY_RANGE = -56,
    RES_TOO_FEW_BITMAPS = -92,
    RES_LOADER_STOP = -100,
    RES_LOAD_ABORTED = -100, /* a tile loader asked to end the operation */
    RES_NO_CONTENT = -144,
    RES_EMPTY_AREA = -144, /* the area to measure holds no pixels */
    RES_TRIM_EMPTY = -145,
    RES_TRIM_RECT_EMPTY = -145, /* the trim rectangle has no width or no height */
    RES_INVALID_STRUCT_SIZE = -789,
    RES_NULL_POINTER = -814,
    RES_MESSAGE_TOO_LARGE = -910,
    RES_NO_MESSAGE = -911,
    RES_WRONG_MESSAGE_KEY = -912,
    RES_SIGNED_DATA_NOT_SUPPORTED = -1360
};

/* ---- geometry -------------------------------------------------------------------- */
/* Right and bottom are exclusive. Fields are fixed 32-bit on every target. */
typedef struct RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} RECT;

typedef struct POINT {
    int32_t x;
    int32_t y;
} POINT;

/* Colour value: red bits 0-7, green 8-15, blue 16-23. Bit 26 marks a 16-bit grey level
   held in bits 0-15. */
typedef uint32_t ColorValue;
#define COLOR_VALUE_GRAY16 0x04000000u
#define MAKE_COLOR_VALUE(r, g, b) \
    ((ColorValue)(((uint32_t)(uint8_t)(r)) | ((uint32_t)(uint8_t)(g) << 8) | ((uint32_t)(uint8_t)(b) << 16)))

/* One palette or grey-lookup-table entry. */
typedef struct PaletteEntry {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
    uint8_t reserved;
} PaletteEntry;

/* Status (progress) callback, set with SetStatusCallback: a percentage 0..100 and the
   caller's user data. Long operations call it at their start and whenever the
   percentage changes; one without steps reports 0 and 100. Answering 1 goes on. Any
   other answer stops the operation, which frees what it holds and returns exactly that
   answer (pick one no result code has, or 0). What stays in the bitmap: operations that
   write row by row keep the rows written before the stop and leave the rest unchanged;
   those that leave the bitmap as it was say so in their headers. Inner calls of one
   operation to another are kept silent, except where an operation hands its whole work
   to another (emboss and sharpen, the extended gamma, the statistics), which reports. */
typedef int32_t(PXAPI *StatusCallback)(int32_t percent, void *userData);

typedef struct RegionData RegionData;

/* ---- bitmap descriptor ----------------------------------------------------------- */
/* Forty-one 32-bit fields on a 32-bit target (164 bytes); on 64-bit targets the four
   pointers widen and the record is larger. Size checks compare with PX_DESCRIPTOR_SIZE.
   data: the rows, bytesPerLine apart (rows padded to 4 bytes; never width x bytes per
   pixel), the first stored row the top of the picture for orientation 1. Colour pixels
   are stored blue, green, red (colour order BITMAP_ORDER_BGR), unlike ColorValue; 32- and
   64-bit pixels add an unused sample. bitsPerPixel 1..8 are palette indices (most
   significant bits first; 8-bit grey is a palette bitmap with a black-to-white ramp), 12
   and 16 with colour order 2 grey (12-bit: two samples in three bytes; 16-bit little-
   endian), 16 with another order 5-5-5 colour, 24, 32, 48, 64 colour. lowBit..highBit: the
   significant bits of 12/16-bit grey samples (highBit -1: the top bit); minValue and
   maxValue: the data range the medical operations record. Fields named reserved belong to
   the kernel. Create and free bitmaps through the kernel (CreateBitmap, FreeBitmap). */
typedef struct BitmapDescriptor {
    uint32_t size;
    uint32_t reserved04;
    uint8_t *data;
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    int32_t bytesPerLine;
    uint32_t reserved28;
    uint32_t reserved32;
    uint32_t flags;
    int32_t paletteEntries;
    PaletteEntry *palette;
    int32_t orientation;
    int32_t colorOrder;
    uint32_t reserved56;
    uint32_t reserved60;
    int32_t kernelOption;
#if UINTPTR_MAX > 0xFFFFFFFFu
    uint32_t padding76;
#endif
    RegionData *regionData;
    int32_t xResolution;
    int32_t yResolution;
    uint32_t reserved80[6];
    int32_t lowBit;
    int32_t highBit;
    PaletteEntry *grayLUT;
    uint32_t grayLUTEntries;
    uint32_t reserved120;
    int32_t minValue;
    int32_t maxValue;
    int32_t displayLowBit;
    int32_t displayHighBit;
    uint32_t reserved140[6];
} BitmapDescriptor;

#define PX_DESCRIPTOR_SIZE ((uint32_t)sizeof(BitmapDescriptor))

/* Descriptor flags. */
#define BITMAP_FLAG_ALLOCATED 0x1u
#define BITMAP_FLAG_ADDRESSABLE 0x2u
#define BITMAP_FLAG_INDIRECT 0x4u
#define BITMAP_FLAGS_PREPARE_STORAGE 0x8100u
#define BITMAP_FLAG_SIGNED 0x200u
#define BITMAP_FLAG_LUT_PALETTE 0x800u

/* Colour orders. */
#define BITMAP_ORDER_RGB 0
#define BITMAP_ORDER_BGR 1
#define BITMAP_ORDER_GRAY 2
#define BITMAP_ORDER_ALT 5

/* Orientations (1 = top row first, left to right). */
#define BITMAP_ORIENTATION_TOP_LEFT 1
#define BITMAP_ORIENTATION_TOP_RIGHT 2
#define BITMAP_ORIENTATION_BOTTOM_RIGHT 3
#define BITMAP_ORIENTATION_BOTTOM_LEFT 4
#define BITMAP_ORIENTATION_LEFT_TOP 5
#define BITMAP_ORIENTATION_RIGHT_TOP 6
#define BITMAP_ORIENTATION_RIGHT_BOTTOM 7
#define BITMAP_ORIENTATION_LEFT_BOTTOM 8

PX_END_DECLS

#ifdef __cplusplus
#if UINTPTR_MAX <= 0xFFFFFFFFu
static_assert(sizeof(BitmapDescriptor) == 164, "descriptor size");
static_assert(offsetof(BitmapDescriptor, data) == 8, "data");
static_assert(offsetof(BitmapDescriptor, width) == 12, "width");
static_assert(offsetof(BitmapDescriptor, height) == 16, "height");
static_assert(offsetof(BitmapDescriptor, bitsPerPixel) == 20, "bpp");
static_assert(offsetof(BitmapDescriptor, bytesPerLine) == 24, "bytes per line");
static_assert(offsetof(BitmapDescriptor, flags) == 36, "flags");
static_assert(offsetof(BitmapDescriptor, paletteEntries) == 40, "palette entries");
static_assert(offsetof(BitmapDescriptor, palette) == 44, "palette");
static_assert(offsetof(BitmapDescriptor, orientation) == 48, "orientation");
static_assert(offsetof(BitmapDescriptor, colorOrder) == 52, "colour order");
static_assert(offsetof(BitmapDescriptor, kernelOption) == 64, "kernel option");
static_assert(offsetof(BitmapDescriptor, regionData) == 68, "region data");
static_assert(offsetof(BitmapDescriptor, xResolution) == 72, "x resolution");
static_assert(offsetof(BitmapDescriptor, yResolution) == 76, "y resolution");
static_assert(offsetof(BitmapDescriptor, lowBit) == 104, "low bit");
static_assert(offsetof(BitmapDescriptor, highBit) == 108, "high bit");
static_assert(offsetof(BitmapDescriptor, grayLUT) == 112, "grey LUT");
static_assert(offsetof(BitmapDescriptor, grayLUTEntries) == 116, "grey LUT entries");
static_assert(offsetof(BitmapDescriptor, minValue) == 124, "minimum");
static_assert(offsetof(BitmapDescriptor, maxValue) == 128, "maximum");
static_assert(offsetof(BitmapDescriptor, displayLowBit) == 132, "display low bit");
static_assert(offsetof(BitmapDescriptor, displayHighBit) == 136, "display high bit");
#else
static_assert(sizeof(BitmapDescriptor) == 184, "descriptor size");
static_assert(offsetof(BitmapDescriptor, data) == 8, "data");
static_assert(offsetof(BitmapDescriptor, flags) == 40, "flags");
static_assert(offsetof(BitmapDescriptor, palette) == 48, "palette");
static_assert(offsetof(BitmapDescriptor, orientation) == 56, "orientation");
static_assert(offsetof(BitmapDescriptor, kernelOption) == 72, "kernel option");
static_assert(offsetof(BitmapDescriptor, regionData) == 80, "region data");
static_assert(offsetof(BitmapDescriptor, lowBit) == 120, "low bit");
static_assert(offsetof(BitmapDescriptor, grayLUT) == 128, "grey LUT");
static_assert(offsetof(BitmapDescriptor, minValue) == 144, "minimum");
static_assert(offsetof(BitmapDescriptor, displayHighBit) == 156, "display high bit");
#endif
#endif

#endif
