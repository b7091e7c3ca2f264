/* Device contexts on bitmaps and the drawing, object and rectangle services used on them.
   Coordinates are those of the displayed picture: x = column, y = row. Colours are the
   low 24 bits of a ColorValue. */
#ifndef PXPROC_GDI_H
#define PXPROC_GDI_H

#include "handles.h"
#include "region.h"

PX_BEGIN_DECLS

/* ---- constants ----------------------------------------------------------------------- */
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define DEFAULT_PALETTE 15

#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_DASHDOTDOT 4
#define PS_NULL 5
#define PS_INSIDEFRAME 6

#define SRCCOPY 0x00CC0020u

/* Region combine modes (RGN_AND .. RGN_COPY) and kinds (ERROR, NULLREGION, SIMPLEREGION,
   COMPLEXREGION) come from region.h. */

/* ---- device contexts ------------------------------------------------------------------ */
/* A device context drawing into the bitmap's pixels (1, 4, 8, 16, 24, 32, 48 or 64 bits);
   null when the bitmap cannot be drawn on. The bitmap must outlive the context. */
HDC CreateBitmapDC(BitmapDescriptor *bitmap);
int32_t DeleteBitmapDC(HDC dc);
/* A memory context of the same format as dc, with no bitmap selected. */
HDC CreateCompatibleDC(HDC dc);
/* A zero-filled bitmap of the context's format. */
HBITMAP CreateCompatibleBitmap(HDC dc, int32_t width, int32_t height);
BOOL DeleteDC(HDC dc);
/* The descriptor a bitmap object holds (for drawing results into pixels). */
BitmapDescriptor *GetBitmapObjectDescriptor(HBITMAP bitmap);

/* ---- objects ----------------------------------------------------------------------------- */
HGDIOBJ GetStockObject(int32_t object);
/* Any style but PS_NULL draws solid; pens wider than 1 stamp a disc. */
HPEN CreatePen(int32_t style, int32_t width, ColorValue colour);
HBRUSH CreateSolidBrush(ColorValue colour);
/* Pens, brushes and (into a memory context) bitmaps; a region sets the clip. Returns the
   object it replaces. */
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
/* An object still selected somewhere is freed once it is deselected. Stock objects stay. */
BOOL DeleteObject(HGDIOBJ object);

/* ---- palettes ----------------------------------------------------------------------------- */
/* A palette of the bitmap's palette entries; null for a bitmap without a palette. */
HPALETTE CreatePaletteHandle(const BitmapDescriptor *bitmap);
/* The bitmap's palette for 1..8-bit bitmaps, null otherwise. */
HPALETTE CreateBitmapPaletteForDC(HDC dc, const BitmapDescriptor *bitmap);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL background);
uint32_t RealizePalette(HDC dc);
/* Copies up to max entries; returns the number copied, or the palette's entry count when
   entries is null; 0 for a foreign handle. */
int32_t GetPaletteHandleEntries(HPALETTE palette, PaletteEntry *entries, int32_t max);

/* ---- drawing ------------------------------------------------------------------------------ */
BOOL MoveToEx(HDC dc, int32_t x, int32_t y, POINT *previous);
/* From the current position to (x, y), the end point itself not drawn; the position
   moves there. */
BOOL LineTo(HDC dc, int32_t x, int32_t y);
/* Segments between the points, the last point not drawn. */
BOOL Polyline(HDC dc, const POINT *points, int32_t count);
/* Cubic curves through count = 3k + 1 points, the final point drawn. */
BOOL PolyBezier(HDC dc, const POINT *points, int32_t count);
/* Interior (even-odd, at pixel centres) with the brush, then the outline with the pen;
   inside a path, the figure is recorded instead. */
BOOL Polygon(HDC dc, const POINT *points, int32_t count);
/* Outline with the pen along the inside of (left, top, right, bottom), interior with
   the brush. */
BOOL Rectangle(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
int32_t FillRect(HDC dc, const RECT *rectangle, HBRUSH brush);
/* The outermost pixel ring of the rectangle. */
int32_t FrameRect(HDC dc, const RECT *rectangle, HBRUSH brush);
/* The pixels of the region whose neighbour width columns to the left or right, or height
   rows above or below, lies outside it. */
BOOL FrameRgn(HDC dc, HRGN region, HBRUSH brush, int32_t width, int32_t height);
BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush);
BOOL PaintRgn(HDC dc, HRGN region);

/* ---- state, paths and clipping ----------------------------------------------------------- */
/* Returns the new save level (from 1), 0 on failure. */
int32_t SaveDC(HDC dc);
/* A positive level restores that state; a negative one counts back from the last. */
BOOL RestoreDC(HDC dc, int32_t level);
BOOL BeginPath(HDC dc);
BOOL EndPath(HDC dc);
/* RGN_COPY replaces the clip by the path's interior, RGN_AND intersects with it. */
BOOL SelectClipPath(HDC dc, int32_t mode);
/* A copy of the region becomes the clip; null removes the clip. Returns the clip's kind. */
int32_t SelectClipRgn(HDC dc, HRGN region);
/* Source copy (SRCCOPY) only, limited by the destination's clip. */
BOOL BitBlt(HDC destination, int32_t x, int32_t y, int32_t width, int32_t height, HDC source,
            int32_t sourceX, int32_t sourceY, uint32_t operation);

/* ---- rectangles --------------------------------------------------------------------------- */
BOOL SetRect(RECT *rectangle, int32_t left, int32_t top, int32_t right, int32_t bottom);
BOOL SetRectEmpty(RECT *rectangle);
BOOL CopyRect(RECT *destination, const RECT *source);
BOOL InflateRect(RECT *rectangle, int32_t dx, int32_t dy);
BOOL OffsetRect(RECT *rectangle, int32_t dx, int32_t dy);
/* Non-zero when the intersection is not empty; an empty one is stored as (0, 0, 0, 0). */
BOOL IntersectRect(RECT *destination, const RECT *a, const RECT *b);
/* The bounding rectangle of the non-empty ones; zero when both are empty. */
BOOL UnionRect(RECT *destination, const RECT *a, const RECT *b);
/* left <= x < right and top <= y < bottom. */
BOOL PtInRect(const RECT *rectangle, POINT point);
BOOL IsRectEmpty(const RECT *rectangle);
BOOL EqualRect(const RECT *a, const RECT *b);

PX_END_DECLS

#endif
