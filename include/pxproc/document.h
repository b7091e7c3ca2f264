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
   the callback answers otherwise. The share is foreground / (foreground + holes) x 100:
   a solid object (a rule, a bar, a filled box without letters) counts as 100 percent, so
   a maxPercent of 100 inverts, and so erases, every solid object of at least the minimum
   size; keep maxPercent below 100 (95, say) to touch only boxes holding text. Limits above
   100 are accepted and invert nothing; minPercent above maxPercent answers
   RES_INVALID_PARAMETER. With CLEANUP_SIZE_INCHES the page must state both resolutions
   (RES_INVALID_PARAMETER otherwise). */
PX_EXPORT int32_t PXAPI PX_InvertedTextBitmap(BitmapDescriptor *bitmap, InvertedTextOptions *options,
                                              CleanupObjectCallback callback, void *userData);

/* ---- hole-punch removal ---------------------------------------------------------------- */
#define HOLEPUNCH_USE_COUNT 0x40u    /* the record's hole counts are given (else 3 to 3) */
#define HOLEPUNCH_USE_LOCATION 0x80u /* the record's location is given (else the left side) */

/* Without CLEANUP_USE_SIZE the holes measure 0.0147 to 0.0588 times the page's shorter
   side, or, with CLEANUP_SIZE_INCHES alone, 125 to 375 thousandths of an inch. Region
   output as for DotRemoveOptions. */
typedef struct HolePunchOptions {
    uint32_t structSize; /* HOLE_PUNCH_OPTIONS_SIZE */
    uint32_t flags;      /* below 0x100: CLEANUP_SIZE_INCHES, CLEANUP_SINGLE_REGION,
                            CLEANUP_REGION_TO_BITMAP, CLEANUP_CALLBACK_REGION,
                            CLEANUP_IMAGE_UNCHANGED, CLEANUP_USE_SIZE, HOLEPUNCH_USE_COUNT,
                            HOLEPUNCH_USE_LOCATION */
    int32_t minCount;    /* with HOLEPUNCH_USE_COUNT: at least 2 */
    int32_t maxCount;    /* with HOLEPUNCH_USE_COUNT: minCount..300 */
    int32_t minWidth;    /* with CLEANUP_USE_SIZE: pixels, or thousandths of an inch */
    int32_t minHeight;
    int32_t maxWidth;    /* with CLEANUP_USE_SIZE: not below minWidth */
    int32_t maxHeight;   /* with CLEANUP_USE_SIZE: not below minHeight */
    int32_t location;    /* with HOLEPUNCH_USE_LOCATION: the stored side searched, 1 left,
                            2 right, 3 top, 4 bottom */
    BitmapDescriptor *regionBitmap; /* required with CLEANUP_REGION_TO_BITMAP */
    uint32_t regionBitmapSize;      /* PX_DESCRIPTOR_SIZE */
    HRGN region;                    /* out */
} HolePunchOptions;
#define HOLE_PUNCH_OPTIONS_SIZE ((uint32_t)sizeof(HolePunchOptions))

/* Called for each hole to be removed: its region handle (only with
   CLEANUP_CALLBACK_REGION, else null; the callback owns it and deletes it), its bounding
   rectangle (right and bottom exclusive), its number from 1, the number of holes, its
   count of pixels that are not foreground and of its foreground pixels, and the user
   data. Answers 1 to remove the hole, 2 to keep it, anything else to stop the operation
   with that answer (holes already removed stay removed). */
typedef int32_t(PXAPI *HolePunchCallback)(HRGN region, const RECT *bounds, int32_t index, int32_t count,
                                          int32_t otherPixels, int32_t foregroundPixels, void *userData);

/* Looks in the quarter of the page along the chosen side for round, nearly solid objects
   within the size limits, picks the group of similar size spread widest along that side
   whose number lies within the count limits, and paints its holes white (inside the page's
   region), unless the callback (may be null) answers otherwise. */
PX_EXPORT int32_t PXAPI PX_HolePunchRemoveBitmap(BitmapDescriptor *bitmap, HolePunchOptions *options,
                                                 HolePunchCallback callback, void *userData);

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

/* ---- border removal -------------------------------------------------------------------
   Black bands along the edges of a 1-bit page (a scanner lid's shadow, a book's spine): in
   every row a run of black that starts at the page edge, gaps of at most `gap` white pixels
   bridged, no wider than `percent` of the page and growing by at most `jump` pixels from one
   row to the next (rows where page content touches the band are cut back to the band). */
#define BORDER_LEFT 0x1u   /* sides of the page as displayed (its orientation applied) */
#define BORDER_RIGHT 0x2u
#define BORDER_TOP 0x4u
#define BORDER_BOTTOM 0x8u

/* Called for each border found (a border whose rectangle is empty is accepted without a
   call): its region handle (only with CLEANUP_CALLBACK_REGION, else null; the callback owns
   it and deletes it), its side (one BORDER_ bit, for the page as displayed), its bounding
   rectangle (stored rows and columns, right and bottom exclusive) and the user data.
   Answers 1 to remove it (and collect it into the output region), 2 to leave it, 3 or more
   to remove it without collecting it, 0 or less to stop with that answer (nothing of the
   current pass is painted). */
typedef int32_t(PXAPI *BorderRemoveCallback)(HRGN region, uint32_t side, const RECT *bounds, void *userData);

/* A null record stands for flags 0x800, all four sides, percent 20, gap 0, jump 3. Region
   output as for DotRemoveOptions (CLEANUP_SINGLE_REGION, CLEANUP_REGION_TO_BITMAP). */
typedef struct BorderRemoveOptions {
    uint32_t structSize;  /* BORDER_REMOVE_OPTIONS_SIZE */
    uint32_t flags;       /* bits of 0x81E: CLEANUP_SINGLE_REGION, CLEANUP_REGION_TO_BITMAP,
                             CLEANUP_CALLBACK_REGION, CLEANUP_IMAGE_UNCHANGED; 0x800 no effect */
    uint32_t sides;       /* BORDER_ bits, at least one; higher bits are ignored */
    int32_t percent;      /* widest border, 1..100 % of the width (left, right) or height */
    int32_t gap;          /* white pixels that may interrupt a border run, at least 0 */
    int32_t jump;         /* growth over the neighbouring row still counted as border, >= 0 */
    HRGN region;                    /* out */
    BitmapDescriptor *regionBitmap; /* required with CLEANUP_REGION_TO_BITMAP */
    uint32_t regionBitmapSize;      /* PX_DESCRIPTOR_SIZE */
} BorderRemoveOptions;
#define BORDER_REMOVE_OPTIONS_SIZE ((uint32_t)sizeof(BorderRemoveOptions))

/* Finds the borders on the chosen sides, offers each to the callback (may be null) and
   paints the accepted ones white, unless CLEANUP_IMAGE_UNCHANGED; only pixels inside the
   page's region change. A row's width is judged against the mean width over all rows of
   that side, rows without a band included (as 0): a row wider than both its neighbour
   and that mean by more than jump is cut back. A band along only part of an edge thus has
   a low mean and its rows are cut back towards nothing: raise jump (or gap, when the band
   is broken by white) for such bands. A record of the wrong size answers
   RES_INVALID_PARAMETER. */
PX_EXPORT int32_t PXAPI PX_BorderRemoveBitmap(BitmapDescriptor *bitmap, BorderRemoveOptions *options,
                                              BorderRemoveCallback callback, void *userData);

/* ---- binarisation ---------------------------------------------------------------------
   Both keep the bitmap's format and leave only the black and white levels of its depth
   in the region. The automatic form thresholds the grey level (the luminance of colour
   pixels) in the valley between the two main peaks of its histogram (ink and paper, bins
   5..250); its progress runs to 20 percent for the histogram, then 0 to 100 for the
   threshold. The dynamic form compares each pixel with the middle of the darkest and
   lightest level of its dimension x dimension window (edges repeated; an even side
   reaches one further right and down) where their difference passes `level`; a window
   of less contrast is ink when its lightest level is below the middle of the scale,
   else paper. dimension at least 1 (1 turns the region white); level below 256, below
   4096 on 12-bit grey (taken times 16), below 65536 on 16-bit grey and 48/64-bit colour. */
PX_EXPORT int32_t PXAPI PX_AutoBinaryBitmap(BitmapDescriptor *bitmap);
PX_EXPORT int32_t PXAPI PX_DynamicBinaryBitmap(BitmapDescriptor *bitmap, int32_t dimension, uint32_t level);

/* ---- neighbourhood despeckle, dot fill, staple check ------------------------------------
   On 1-bit pages with a black-and-white palette of either order (ink is black); neither
   changing operation reports progress. PX_DespeckleN clears each ink pixel of the region
   that has no ink at any distance 1 to n in the eight compass directions (pixels outside
   the region count as paper), in place, row by row; pixels within n of an edge stay; n = 0
   clears all ink, 2n >= height changes nothing, n < 0 is refused. PX_DotFill inks each
   paper pixel of the target's region with at least three of its four direct neighbours
   inked in the reference (read in the target's palette order; pixels beyond it are paper).
   PX_StapleRemoveBitmap checks its page and record, then answers RES_NOT_AVAILABLE without
   changing anything or calling the callback. */
PX_EXPORT int32_t PXAPI PX_DespeckleN(BitmapDescriptor *bitmap, int32_t n);
PX_EXPORT int32_t PXAPI PX_DotFill(BitmapDescriptor *reference, BitmapDescriptor *target);
#define STAPLE_USE_LOCATION 0x80u /* the record's location (1 to 4) is given */
typedef struct StapleRemoveOptions {
    uint32_t structSize;            /* STAPLE_REMOVE_OPTIONS_SIZE */
    uint32_t flags;                 /* bits of 0xBF */
    int32_t minSize;                /* with CLEANUP_USE_SIZE: at least 0 */
    int32_t maxSize;                /* with CLEANUP_USE_SIZE: not below minSize */
    int32_t location;               /* with STAPLE_USE_LOCATION: 1 to 4 */
    BitmapDescriptor *regionBitmap; /* required with CLEANUP_REGION_TO_BITMAP */
    uint32_t regionBitmapSize;
    HRGN region;                    /* out */
} StapleRemoveOptions;
#define STAPLE_REMOVE_OPTIONS_SIZE ((uint32_t)sizeof(StapleRemoveOptions))
PX_EXPORT int32_t PXAPI PX_StapleRemoveBitmap(BitmapDescriptor *bitmap, StapleRemoveOptions *options,
                                              CleanupObjectCallback callback, void *userData);

/* ---- line removal ----------------------------------------------------------------------
   Ruled lines (form lines, table rules, underlines) of a 1-bit page, followed column by
   column along thin runs of ink; small gaps, steps of a row and characters crossing the
   line are tolerated. Vertical lines are found the same way on the page turned a quarter. */
#define LINE_BRIDGE_CROSSINGS 0x200u /* where a character crosses a line, remove only the line's rows */
#define LINE_USE_GAP 0x400u          /* use gapLength (else a line ends at its first missing column) */
#define LINE_USE_VARIANCE 0x800u     /* columns thicker than their neighbours by more than
                                        maxVariation count as crossings */

/* Called for each line found: its region handle (only with CLEANUP_CALLBACK_REGION, else
   null; the callback owns it and deletes it), the row and column of its first pixel (its
   top row and first column for a horizontal line, its first row and left column for a
   vertical one, in stored rows and columns), its length in pixels and the user data.
   Answers 1 to remove it, 2 to keep it, anything else to stop the operation with that
   answer (lines removed before stay removed). */
typedef int32_t(PXAPI *LineRemoveCallback)(HRGN region, int32_t row, int32_t column, int32_t length,
                                           void *userData);

/* Region output as for DotRemoveOptions. With CLEANUP_SIZE_INCHES minLength, maxAverage,
   maxColumn, gapLength and maxVariation are thousandths of an inch (times the horizontal
   resolution). Thickness counts rows of ink across the line: a line one pixel thick has an
   average thickness of 0 and a column thickness of 1. */
typedef struct LineRemoveOptions {
    uint32_t structSize;   /* LINE_REMOVE_OPTIONS_SIZE */
    uint32_t flags;        /* bits of 0xE1F: CLEANUP_SIZE_INCHES, CLEANUP_SINGLE_REGION,
                              CLEANUP_REGION_TO_BITMAP, CLEANUP_CALLBACK_REGION,
                              CLEANUP_IMAGE_UNCHANGED and the LINE_ flags */
    int32_t minLength;     /* at least 1: shorter lines are kept */
    int32_t maxAverage;    /* 1..100: largest mean of (bottom - top) over the line's columns */
    int32_t maxColumn;     /* a column thicker than this is a crossing, not the line */
    int32_t maxPercent;    /* 0..100: largest share of crossing columns */
    int32_t gapLength;     /* with LINE_USE_GAP, at least 0: missing columns bridged */
    int32_t maxVariation;  /* with LINE_USE_VARIANCE, at least 0 */
    int32_t direction;     /* 1 horizontal lines, 2 vertical lines */
    HRGN region;                    /* out */
    BitmapDescriptor *regionBitmap; /* required with CLEANUP_REGION_TO_BITMAP */
    uint32_t regionBitmapSize;      /* PX_DESCRIPTOR_SIZE */
} LineRemoveOptions;
#define LINE_REMOVE_OPTIONS_SIZE ((uint32_t)sizeof(LineRemoveOptions))

/* Paints the lines found background, unless the callback (may be null) answers otherwise;
   only pixels inside the page's region change. 1-bit pages with a black-and-white palette
   of either order; foreground is black. */
PX_EXPORT int32_t PXAPI PX_LineRemoveBitmap(BitmapDescriptor *bitmap, LineRemoveOptions *options,
                                            LineRemoveCallback callback, void *userData);

/* ---- page slicing ---------------------------------------------------------------------
   Hands each item of a scanned page (photographs, cards, receipts, blocks of text) to the
   callback as a rectangle of the page and, on request, as a bitmap of its own. The page is
   analysed as a grey copy whose longer side is 540 pixels and is never changed: when it is
   straightened, the slices are cut from a turned copy. */
#define SLICE_NO_DESKEW 0x1u         /* no skew measurement, no turn: slices of the page itself */
#define SLICE_DELIVER_BITMAPS 0x100u /* cut every slice as a new bitmap for the callback */

typedef struct SliceOptions {
    uint32_t structSize;  /* SLICE_OPTIONS_SIZE (16) */
    int32_t largestAngle; /* hundredths of a degree: the skew is limited to +- its absolute value */
    ColorValue fill;      /* the corners the turn of the page copy uncovers */
    uint32_t flags;       /* SLICE_ bits; other bits are ignored */
} SliceOptions;
#define SLICE_OPTIONS_SIZE ((uint32_t)sizeof(SliceOptions))

/* Called for each slice: its bitmap (only with SLICE_DELIVER_BITMAPS, else null; the callback
   owns it and frees its pixels with FreeBitmap and its descriptor block with FreeMemoryAlt),
   its rectangle in the pixels of the page it was cut from (right and bottom exclusive,
   inside that page), the angle the page was turned by (hundredths of a degree, 0 when not
   straightened) and the user data. Answers 1 to go on; any other answer ends the slicing
   with that answer. */
typedef int32_t(PXAPI *SliceCallback)(BitmapDescriptor *slice, const RECT *rectangle, int32_t angle,
                                      void *userData);

/* A null page answers RES_FAILURE, a null record RES_NULL_POINTER, a record of another size
   RES_INVALID_STRUCT_SIZE. When the page is straightened and angle is not null, the turn
   applied is stored there. The callback may be null. */
PX_EXPORT int32_t PXAPI PX_SliceBitmap(BitmapDescriptor *bitmap, SliceOptions *options, int32_t *angle,
                                       SliceCallback callback, void *userData);

PX_END_DECLS

#endif
