/* The region library: a bitmap's region (the pixels an operation is confined to) and
   GDI region handles, which share one span representation. */
#ifndef PXPROC_REGION_H
#define PXPROC_REGION_H

#include "handles.h"

PX_BEGIN_DECLS

/* A region as rows of spans. Rows are counted from bounds.top; the row table holds per
   row (u32 number of span values, u32 byte offset of its first value in the span data);
   rows after the last entry have no spans. Span values are i32 pairs (first column,
   column after the last), ascending and disjoint within a row. Bytes 0-71 are private to
   the region library and zero in records built elsewhere. Record and row table come from
   AllocMemoryFlagsAlt, the span data from AllocMemoryAlt; FreeRegionData releases all. */
struct RegionData {
    uint8_t privateArea[72];
    RECT bounds;            /* right and bottom exclusive; (0, 0, 0, 0) when empty */
    uint32_t rowTableBytes; /* 8 per row from bounds.top to the last row with spans */
    uint32_t *rowTable;
    uint32_t spanDataBytes;
    int32_t *spanData;
};

/* Optional transform of the region calls (null as a rule). Only the offsets act: a
   region set through it is moved by (xOffset, yOffset), a region taken through it
   likewise; orientation and factors (always 1 in use) are not applied. */
typedef struct RegionTransform {
    int32_t orientation;
    int32_t factors[4];
    int32_t xOffset;
    int32_t yOffset;
} RegionTransform;

/* Combine modes of the region setters. A bitmap without a region counts as wholly
   covered wherever its current region takes part. */
#define REGION_MODE_AND 0        /* intersect */
#define REGION_MODE_SET 1        /* replace */
#define REGION_MODE_GIVEN_MINUS 2 /* given minus current */
#define REGION_MODE_MINUS_GIVEN 3 /* current minus given */
#define REGION_MODE_OR 4         /* union */
#define REGION_MODE_XOR 5        /* exclusive or */
#define REGION_MODE_NOT 6        /* complement of the given region within the bitmap */

/* Polygon fill modes (SetBitmapRegionPolygon, CreatePolygonRgn). 0 and ALTERNATE fill by
   the even-odd rule, WINDING by the non-zero winding rule; pixels count when their
   centre lies inside. */
#define ALTERNATE 1
#define WINDING 2

/* ---- bitmap regions --------------------------------------------------------------
   Common answers: RES_NULL_POINTER for a null descriptor or out pointer,
   RES_INVALID_STRUCT_SIZE for a descriptor size other than PX_DESCRIPTOR_SIZE,
   RES_INVALID_PARAMETER for a mode outside 0..6; nothing is written then. Regions are
   stored as given (they may reach outside the bitmap); every query clips to it. */

/* Non-zero when the bitmap has a region (0 for a null or wrong-sized descriptor). */
int32_t BitmapHasRegion(const BitmapDescriptor *bitmap);
/* Bounding rectangle of the region's pixels inside the bitmap, moved by the transform's
   offsets; (0, 0, width, height) without a region; (0, 0, 0, 0) when no pixel of the
   region lies inside. Answers 1. */
int32_t GetBitmapRegionBounds(const BitmapDescriptor *bitmap, const RegionTransform *transform,
                              RECT *bounds);
int32_t GetBitmapRegionBoundsAlt(const BitmapDescriptor *bitmap, const RegionTransform *transform,
                                 RECT *bounds);
/* The most span values (two per span) one row inside the bitmap can need; 2 without a
   region, and never less than 2. */
int32_t GetBitmapRegionSize(const BitmapDescriptor *bitmap, uint32_t *count);
/* Spans of one row, clipped to the bitmap, columns from 0; count 0 for a row outside the
   bitmap or without region pixels; (0, width) without a region. The buffer holds
   GetBitmapRegionSize values. */
int32_t GetBitmapRegionRowSpans(const BitmapDescriptor *bitmap, int32_t row, int32_t *spans,
                                uint32_t *count);
/* Pixels of the region inside the bitmap (width x height without a region). */
int32_t GetBitmapRegionArea(const BitmapDescriptor *bitmap, uint32_t *area);
/* Row first. Non-zero inside the region, everywhere inside a bitmap without one; 0
   outside the bitmap and for bad input. */
int32_t IsPointInBitmapRegion(const BitmapDescriptor *bitmap, int32_t row, int32_t column);
/* A new GDI region (the caller deletes it) holding the region moved by the transform;
   the whole bitmap's rectangle when there is no region. */
int32_t GetBitmapRegionHandle(const BitmapDescriptor *bitmap, const RegionTransform *transform,
                              HRGN *region);
/* Combines the handle's region, moved by the transform, into the bitmap's by the mode;
   the handle stays the caller's. RES_INVALID_PARAMETER for a null or foreign handle. */
int32_t SetBitmapRegionHandle(BitmapDescriptor *bitmap, const RegionTransform *transform,
                              HRGN region, int32_t mode);
/* A private copy of the bitmap's region record (FreeRegionData releases it); null without
   a region, for a null or wrong-sized descriptor, or when memory runs out. */
RegionData *CopyRegionData(const BitmapDescriptor *bitmap);
/* Releases a record with its row table and span data; null is ignored. */
void FreeRegionData(RegionData *record);
/* Removes the region; 1 also when there is none. */
int32_t FreeBitmapRegion(BitmapDescriptor *bitmap);
/* The rectangle (empty when right <= left or bottom <= top) combined by the mode. */
int32_t SetBitmapRegionRect(BitmapDescriptor *bitmap, const RegionTransform *transform,
                            const RECT *rectangle, int32_t mode);
/* The ellipse inscribed in the rectangle combined by the mode. */
int32_t SetBitmapRegionRectShape(BitmapDescriptor *bitmap, const RegionTransform *transform,
                                 const RECT *rectangle, int32_t mode);
/* The polygon combined by the mode; fewer than three points enclose nothing. A fill mode
   other than 0, ALTERNATE or WINDING answers RES_INVALID_PARAMETER. */
int32_t SetBitmapRegionPolygon(BitmapDescriptor *bitmap, const RegionTransform *transform,
                               const POINT *points, uint32_t count, int32_t fillMode,
                               int32_t mode);
/* Colour builders read pixels: RES_FAILURE for a bitmap without pixel data. Colours are
   ColorValues; on 12- and 16-bit grey bitmaps a colour with bit 26 gives a 16-bit level
   (12-bit samples count as sample x 16), one without it the level's high byte on every
   channel. Palette bitmaps are matched by their palette colours. */
/* The pixels of exactly that colour, combined by the mode. */
int32_t SetBitmapRegionColor(BitmapDescriptor *bitmap, ColorValue color, int32_t mode);
/* The pixels whose every channel lies between those of low and high. */
int32_t SetBitmapRegionColorInterval(BitmapDescriptor *bitmap, ColorValue low, ColorValue high,
                                     int32_t mode);
/* Column first. The pixels 4-connected to (column, row) whose channels lie within the
   start pixel's minus lower .. plus upper (per channel; bit 26 in a tolerance makes its
   low 16 bits a 16-bit grey tolerance). RES_INVALID_PARAMETER for a start outside the
   bitmap. */
int32_t SetBitmapRegionPointColor(BitmapDescriptor *bitmap, int32_t column, int32_t row,
                                  ColorValue lower, ColorValue upper, int32_t mode);
/* Rows first. Moves the region; it may then lie partly or wholly outside the bitmap.
   1 also without a region; RES_INVALID_PARAMETER when a coordinate would overflow. */
int32_t OffsetBitmapRegion(BitmapDescriptor *bitmap, int32_t rows, int32_t columns);

/* ---- GDI region handles ------------------------------------------------------------
   Deleted with DeleteObject. Rectangles are normalised (swapped edges are put in
   order); right and bottom stay exclusive. */
enum { ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3 };
enum { RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5 };

HRGN CreateRectRgn(int32_t left, int32_t top, int32_t right, int32_t bottom);
HRGN CreateRectRgnIndirect(const RECT *rectangle);
HRGN CreateEllipticRgn(int32_t left, int32_t top, int32_t right, int32_t bottom);
/* Null for a null point list, a count below 2 or a bad fill mode. */
HRGN CreatePolygonRgn(const POINT *points, int32_t count, int32_t fillMode);
BOOL SetRectRgn(HRGN region, int32_t left, int32_t top, int32_t right, int32_t bottom);
/* The destination (which may be a source) receives a op b (a alone for RGN_COPY); the
   answer is the kind of the result, ERROR for a bad handle or mode or a failed
   allocation, the destination then unchanged. */
int32_t CombineRgn(HRGN destination, HRGN a, HRGN b, int32_t mode);
/* Columns first. */
int32_t OffsetRgn(HRGN region, int32_t dx, int32_t dy);
/* The box and the kind; (0, 0, 0, 0) and NULLREGION when empty; ERROR for bad input. */
int32_t GetRgnBox(HRGN region, RECT *box);
BOOL PtInRegion(HRGN region, int32_t x, int32_t y);
BOOL EqualRgn(HRGN a, HRGN b);

PX_END_DECLS

#ifdef __cplusplus
#if UINTPTR_MAX <= 0xFFFFFFFFu
static_assert(sizeof(RegionData) == 104, "region record size");
static_assert(offsetof(RegionData, rowTable) == 92, "row table");
static_assert(offsetof(RegionData, spanData) == 100, "span data");
#else
static_assert(sizeof(RegionData) == 120, "region record size");
static_assert(offsetof(RegionData, rowTable) == 96, "row table");
static_assert(offsetof(RegionData, spanData) == 112, "span data");
#endif
static_assert(offsetof(RegionData, bounds) == 72, "bounds");
static_assert(offsetof(RegionData, rowTableBytes) == 88, "row table bytes");
#endif

#endif
