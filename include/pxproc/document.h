/* Exported operations of the document family, with their option records. */
#ifndef PXPROC_DOCUMENT_H
#define PXPROC_DOCUMENT_H

#include "types.h"
#include "handles.h"

PX_BEGIN_DECLS

/* ---- cleanup of connected objects: shared flags and callback ------------------------ */
/* Flags of the cleanup option records. */
#define CLEANUP_SIZE_INCHES 0x01u      /* with CLEANUP_USE_SIZE: limits in thousandths of an inch */
#define CLEANUP_SINGLE_REGION 0x02u    /* collect the changed objects into one region */
#define CLEANUP_REGION_TO_BITMAP 0x04u /* with 0x02: deliver it as the region of the region bitmap */
#define CLEANUP_CALLBACK_REGION 0x08u  /* give the callback each object's region handle */
#define CLEANUP_IMAGE_UNCHANGED 0x10u  /* find, report and collect, but change no pixel */
#define CLEANUP_USE_SIZE 0x20u         /* use the record's size limits (else 1 x 1 to 2 x 2) */
#define CLEANUP_8_CONNECTED 0x1000u    /* objects are 8-connected (else 4-connected) */

/* Called for each object found: its region handle (only with CLEANUP_CALLBACK_REGION,
   else null; the callback owns it and deletes it), its bounding rectangle (right and
   bottom exclusive), the count of its pixels that are not foreground (holes inside its
   outline) and of its foreground pixels, and the caller's user data. Answers 1 to change
   the object, 2 to leave it, anything else to stop the operation with that answer. */
typedef int32_t(PXAPI *CleanupObjectCallback)(HRGN region, const RECT *bounds, int32_t otherPixels,
                                              int32_t foregroundPixels, void *userData);

/* ---- dot removal ---------------------------------------------------------------------- */
/* With CLEANUP_SINGLE_REGION the changed objects come back as one region: a new region
   handle in `region`, which the caller deletes, or, with CLEANUP_REGION_TO_BITMAP, in
   `regionBitmap`, which then receives a copy of the page's descriptor sharing the page's
   pixels, with the changed pixels as its region. Free only that region
   (FreeBitmapRegion), never its pixels: they are the page's. */
typedef struct DotRemoveOptions {
    uint32_t structSize;  /* DOT_REMOVE_OPTIONS_SIZE */
    uint32_t flags;       /* bits of 0x103F */
    int32_t minWidth;     /* pixels, or thousandths of an inch; only with CLEANUP_USE_SIZE */
    int32_t minHeight;
    int32_t maxWidth;     /* not below minWidth (also without CLEANUP_USE_SIZE) */
    int32_t maxHeight;    /* not below minHeight */
    BitmapDescriptor *regionBitmap; /* required with CLEANUP_REGION_TO_BITMAP */
    uint32_t regionBitmapSize;      /* PX_DESCRIPTOR_SIZE */
    HRGN region;                    /* out */
} DotRemoveOptions;
#define DOT_REMOVE_OPTIONS_SIZE ((uint32_t)sizeof(DotRemoveOptions))

/* Paints every object (its holes included) whose bounding rectangle lies within the size
   limits background, unless the callback (may be null) answers otherwise. 1-bit pages
   with a black-and-white palette of either order; foreground is black. */
PX_EXPORT int32_t PXAPI PX_DotRemoveBitmap(BitmapDescriptor *bitmap, DotRemoveOptions *options,
                                           CleanupObjectCallback callback, void *userData);

/* ---- inverted text -------------------------------------------------------------------- */
/* Region output as for DotRemoveOptions. */
typedef struct InvertedTextOptions {
    uint32_t structSize;  /* INVERTED_TEXT_OPTIONS_SIZE */
    uint32_t flags;       /* bits of 0x101F */
    int32_t minWidth;     /* at least 1; pixels, or thousandths of an inch with CLEANUP_SIZE_INCHES */
    int32_t minHeight;    /* at least 1 */
    int32_t minPercent;   /* share of foreground pixels over the object's outline */
    int32_t maxPercent;   /* not below minPercent */
    BitmapDescriptor *regionBitmap; /* required with CLEANUP_REGION_TO_BITMAP */
    uint32_t regionBitmapSize;      /* PX_DESCRIPTOR_SIZE */
    HRGN region;                    /* out */
} InvertedTextOptions;
#define INVERTED_TEXT_OPTIONS_SIZE ((uint32_t)sizeof(InvertedTextOptions))

/* Inverts every object at least minWidth x minHeight whose share of foreground pixels
   (holes counted) lies within minPercent..maxPercent, box and letters together, unless
   the callback answers otherwise. With CLEANUP_SIZE_INCHES the page must state both
   resolutions (RES_INVALID_PARAMETER otherwise). */
PX_EXPORT int32_t PXAPI PX_InvertedTextBitmap(BitmapDescriptor *bitmap, InvertedTextOptions *options,
                                              CleanupObjectCallback callback, void *userData);

/* ---- smoothing of character edges ----------------------------------------------------- */
#define SMOOTH_LONG_FIRST 0x100u /* of touching nicks and bumps, apply the longer (else the shorter) */

/* Region output as for DotRemoveOptions. */
typedef struct SmoothOptions {
    uint32_t structSize;            /* SMOOTH_OPTIONS_SIZE */
    uint32_t flags;                 /* bits of 0x116: CLEANUP_SINGLE_REGION, CLEANUP_REGION_TO_BITMAP,
                                       CLEANUP_IMAGE_UNCHANGED, SMOOTH_LONG_FIRST */
    int32_t maxLength;              /* at least 1: longer nicks and bumps are left */
    BitmapDescriptor *regionBitmap; /* required with CLEANUP_REGION_TO_BITMAP */
    uint32_t regionBitmapSize;      /* PX_DESCRIPTOR_SIZE */
    HRGN region;                    /* out */
} SmoothOptions;
#define SMOOTH_OPTIONS_SIZE ((uint32_t)sizeof(SmoothOptions))

/* Called for each change: kind 1 adds ink (a nick filled), 0 removes ink (a bump removed);
   the first pixel's row and column in the bitmap, the segment's length, direction 0 for a
   horizontal segment (top and bottom edges) and 1 for a vertical one. Answers 1 to apply,
   2 to skip, anything else to stop the operation with that answer. */
typedef int32_t(PXAPI *SmoothCallback)(int32_t kind, int32_t row, int32_t column, int32_t length,
                                       int32_t direction, void *userData);

/* Fills short nicks and removes short bumps along every edge of the shapes of a 1-bit page
   (top, bottom, left and right edges in turn; a change in one row is seen by the next).
   Pages of 2 rows or columns or fewer are left as they are. */
PX_EXPORT int32_t PXAPI PX_SmoothBitmap(BitmapDescriptor *bitmap, SmoothOptions *options,
                                        SmoothCallback callback, void *userData);

/* ---- despeckle ------------------------------------------------------------------------ */
/* 1 bit: a pixel flips when at most one of its eight neighbours has its value. Deeper data:
   each sample becomes the median of its 3 x 3 neighbourhood when it differs from it by more
   than 128 (16-bit samples: by 32897 or more). Edges repeat; only pixels inside the region
   change; every decision is taken from the pixels as they were. */
PX_EXPORT int32_t PXAPI PX_DespeckleBitmap(BitmapDescriptor *bitmap);

/* ---- deskew ------------------------------------------------------------------------------
   Measures the angle of the text lines (hundredths of a degree, stored through angle when it
   is not null, also when nothing is turned) and turns the page straight about its centre.
   The flags are five fields of four bits; higher bits are ignored. */
#define DESKEW_MEASURE_ONLY 0x00001u    /* bits 0-3: 0 turn, 1 measure only */
#define DESKEW_AUTO_FILL 0x00010u       /* bits 4-7: 0 fill with `fill`, 0x10 with the most
                                           frequent grey level of the bitmap */
#define DESKEW_SKIP_NEGLIGIBLE 0x00100u /* bits 8-11 not 0: a skew moving a line by at most
                                           half a percent of the height is left */
#define DESKEW_ROTATE_BILINEAR 0x01000u /* bits 12-15: 0x1000 turn with mode 2, 0x2000 with
                                           mode 4, any other value mode 0 */
#define DESKEW_ROTATE_MODE4 0x02000u
#define DESKEW_ANALYSIS_SWITCH 0x10000u /* bits 16-19 not 0: PX_DeskewBitmap searches a band
                                           mask of the page, PX_DeskewBitmapExt the page itself
                                           (0: the Ext searches a band mask) */

/* Searches about +-10.2 degrees in steps of about 0.22 degree; large pages are searched on a
   half- or quarter-size copy. */
PX_EXPORT int32_t PXAPI PX_DeskewBitmap(BitmapDescriptor *bitmap, int32_t *angle, ColorValue fill,
                                        uint32_t flags);
/* Units differ between the two angles: largestAngle is in hundredths of a degree (at most
   4500), stepAngle in TENTHS of a degree (10 is one degree; 1..899), and the step must not
   exceed the largest angle compared as plain numbers. */
PX_EXPORT int32_t PXAPI PX_DeskewBitmapExt(BitmapDescriptor *bitmap, int32_t *angle, uint32_t largestAngle,
                                           uint32_t stepAngle, ColorValue fill, uint32_t flags);

/* ---- automatic trim ------------------------------------------------------------------ */
/* The smallest rectangle (right and bottom exclusive) holding every pixel of the work area
   (the region's bounds, only pixels inside the region counting) that differs by more than
   `threshold` (0..255) from the mean colour of one of the area's four edges: its first
   row, last row, and the first and last region pixel of each row. Colour pixels differ
   when the sum of their squared channel differences exceeds 3 x threshold^2; 16-bit grey
   levels compare with threshold x 257. Deep colour counts as 8 bits per channel. Answers
   1, RES_EMPTY_AREA (an empty area, or nothing differed) or RES_TRIM_RECT_EMPTY (what
   differed spans no width or no height), the rectangle then (0, 0, 0, 0). */
PX_EXPORT int32_t PXAPI PX_GetAutoTrimRect(BitmapDescriptor *bitmap, uint32_t threshold, RECT *rectangle);
/* Crops the bitmap in place to PX_GetAutoTrimRect's rectangle. */
PX_EXPORT int32_t PXAPI PX_AutoTrimBitmap(BitmapDescriptor *bitmap, uint32_t threshold);

PX_END_DECLS

#endif
