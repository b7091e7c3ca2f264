// Document family: the engines its operations share. Pixel access by polarity and storage
// form, region records built row by row, the connected-object engine, and the skew search
// and deskew worker.
#pragma once

#include "frame/frame.h"

#include <cstdint>
#include <cstring>

// A bitmap built inside an operation in a descriptor of its own, freed on every path.
struct LocalBitmap {
    BitmapDescriptor d{};
    LocalBitmap() { d.size = PX_DESCRIPTOR_SIZE; }
    ~LocalBitmap() {
        if (d.flags & BITMAP_FLAG_ALLOCATED) FreeBitmap(&d);
    }
    LocalBitmap(const LocalBitmap &) = delete;
    LocalBitmap &operator=(const LocalBitmap &) = delete;
};

// ---- polarity ------------------------------------------------------------------------
// Which palette entry of a 1-bit page is black. Foreground (ink) is black.
enum BinaryPolarity : int32_t {
    BINARY_POLARITY_NONE = 0,        // not a black-and-white palette
    BINARY_POLARITY_BLACK_ZERO = 1,  // entry 0 black, entry 1 white: ink has bit 0
    BINARY_POLARITY_WHITE_ZERO = 2,  // entry 0 white, entry 1 black: ink has bit 1
};
// Reads palette entries 0 and 1 (GetBitmapColors); fewer than two entries: NONE. Only the
// three colour bytes count.
BinaryPolarity GetBinaryPolarity(const BitmapDescriptor *bitmap);

// ---- checks of the 1-bit cleanups ---------------------------------------------------------
// The page's first checks, in their order: null or without pixels RES_FAILURE, a descriptor
// size other than PX_DESCRIPTOR_SIZE RES_INVALID_STRUCT_SIZE, signed samples
// RES_SIGNED_DATA_NOT_SUPPORTED.
int32_t CheckCleanupBitmap(const BitmapDescriptor *bitmap);
// 1 bit per pixel (else RES_NEEDS_1BIT) and a black-and-white palette (else
// RES_NOT_BLACK_AND_WHITE), whose polarity goes to *polarity.
int32_t CheckBlackAndWhitePage(const BitmapDescriptor *bitmap, BinaryPolarity *polarity);
// Flag bits within `allowed`, CLEANUP_REGION_TO_BITMAP only with CLEANUP_SINGLE_REGION and
// a region bitmap; else RES_INVALID_PARAMETER.
int32_t CheckRegionFlags(uint32_t flags, uint32_t allowed, const BitmapDescriptor *regionBitmap);

// ---- one-bit pixel access --------------------------------------------------------------
// Pixel (row, column) is bit 7 - column % 8 of byte column / 8 of its stored row. Every
// accessor takes (bitmap, row buffer, row, column). Direct members address the bitmap's
// storage and ignore the buffer (pass null); ...Row twins work on a buffer holding the
// stored row `row` (bytes per line, from GetBitmapRow), which the caller writes back.
// Unguarded members need 0 <= row < height and 0 <= column < width. Image-guarded tests
// read nothing outside the bitmap, region-guarded members nothing outside the region
// (nor outside the bitmap); a test that reads nothing answers 0, its ...OrOutside form 1,
// so a pixel off the page or off the region is background to either role.
using BitPixelTest = int32_t (*)(const BitmapDescriptor *bitmap, const uint8_t *rowBuffer, int32_t row,
                                 int32_t column);
using BitPixelChange = void (*)(BitmapDescriptor *bitmap, uint8_t *rowBuffer, int32_t row, int32_t column);

int32_t GetPixelBit(const BitmapDescriptor *bitmap, const uint8_t *rowBuffer, int32_t row, int32_t column);
int32_t GetPixelBitRow(const BitmapDescriptor *bitmap, const uint8_t *rowBuffer, int32_t row, int32_t column);
void SetPixelBit(BitmapDescriptor *bitmap, uint8_t *rowBuffer, int32_t row, int32_t column);
void SetPixelBitRow(BitmapDescriptor *bitmap, uint8_t *rowBuffer, int32_t row, int32_t column);
void ClearPixelBit(BitmapDescriptor *bitmap, uint8_t *rowBuffer, int32_t row, int32_t column);
void ClearPixelBitRow(BitmapDescriptor *bitmap, uint8_t *rowBuffer, int32_t row, int32_t column);
void SetPixelBitInRegion(BitmapDescriptor *bitmap, uint8_t *rowBuffer, int32_t row, int32_t column);
void SetPixelBitInRegionRow(BitmapDescriptor *bitmap, uint8_t *rowBuffer, int32_t row, int32_t column);
void ClearPixelBitInRegion(BitmapDescriptor *bitmap, uint8_t *rowBuffer, int32_t row, int32_t column);
void ClearPixelBitInRegionRow(BitmapDescriptor *bitmap, uint8_t *rowBuffer, int32_t row, int32_t column);
void InvertPixelBitInRegion(BitmapDescriptor *bitmap, uint8_t *rowBuffer, int32_t row, int32_t column);
void InvertPixelBitInRegionRow(BitmapDescriptor *bitmap, uint8_t *rowBuffer, int32_t row, int32_t column);
int32_t TestPixelBitInImage(const BitmapDescriptor *bitmap, const uint8_t *rowBuffer, int32_t row, int32_t column);
int32_t TestPixelBitInImageRow(const BitmapDescriptor *bitmap, const uint8_t *rowBuffer, int32_t row,
                               int32_t column);
int32_t TestPixelNotBitInImage(const BitmapDescriptor *bitmap, const uint8_t *rowBuffer, int32_t row,
                               int32_t column);
int32_t TestPixelNotBitInImageRow(const BitmapDescriptor *bitmap, const uint8_t *rowBuffer, int32_t row,
                                  int32_t column);
int32_t TestPixelBitInRegion(const BitmapDescriptor *bitmap, const uint8_t *rowBuffer, int32_t row,
                             int32_t column);
int32_t TestPixelBitInRegionRow(const BitmapDescriptor *bitmap, const uint8_t *rowBuffer, int32_t row,
                                int32_t column);
int32_t TestPixelNotBitInRegion(const BitmapDescriptor *bitmap, const uint8_t *rowBuffer, int32_t row,
                                int32_t column);
int32_t TestPixelNotBitInRegionRow(const BitmapDescriptor *bitmap, const uint8_t *rowBuffer, int32_t row,
                                   int32_t column);
// The background-role forms: as the tests above, answering 1 for a pixel they do not read.
int32_t TestPixelBitOrOutsideInImage(const BitmapDescriptor *bitmap, const uint8_t *rowBuffer, int32_t row,
                                     int32_t column);
int32_t TestPixelBitOrOutsideInImageRow(const BitmapDescriptor *bitmap, const uint8_t *rowBuffer, int32_t row,
                                        int32_t column);
int32_t TestPixelNotBitOrOutsideInImage(const BitmapDescriptor *bitmap, const uint8_t *rowBuffer, int32_t row,
                                        int32_t column);
int32_t TestPixelNotBitOrOutsideInImageRow(const BitmapDescriptor *bitmap, const uint8_t *rowBuffer,
                                           int32_t row, int32_t column);
int32_t TestPixelBitOrOutsideInRegion(const BitmapDescriptor *bitmap, const uint8_t *rowBuffer, int32_t row,
                                      int32_t column);
int32_t TestPixelBitOrOutsideInRegionRow(const BitmapDescriptor *bitmap, const uint8_t *rowBuffer,
                                         int32_t row, int32_t column);
int32_t TestPixelNotBitOrOutsideInRegion(const BitmapDescriptor *bitmap, const uint8_t *rowBuffer,
                                         int32_t row, int32_t column);
int32_t TestPixelNotBitOrOutsideInRegionRow(const BitmapDescriptor *bitmap, const uint8_t *rowBuffer,
                                            int32_t row, int32_t column);

// True when the bitmap's rows are reached only by copying them (BITMAP_FLAG_INDIRECT
// without BITMAP_FLAG_ADDRESSABLE): the ...Row accessors apply.
bool UsesRowBuffer(const BitmapDescriptor *bitmap);

// The accessors an operation works with, chosen once from the polarity, the storage form
// (direct always when `directAlways`) and whether the bitmap has a region: tests are
// region-guarded with a region, else image-guarded; paint functions region-guarded with a
// region, else unguarded; invert is always region-guarded.
struct BitPixelRoles {
    bool rowBuffer;                  // the members below are ...Row twins
    BitPixelTest foreground;         // 1 for ink
    BitPixelTest background;         // 1 for paper, and off the page or region
    BitPixelChange paintBackground;  // removes ink
    BitPixelChange paintForeground;  // adds ink
    BitPixelChange invert;
};
// polarity must be BLACK_ZERO or WHITE_ZERO.
BitPixelRoles SelectBitPixelRoles(const BitmapDescriptor *bitmap, BinaryPolarity polarity, bool directAlways);

// Row-buffer helpers without a descriptor or guard. Spans are first..last inclusive;
// nothing when first > last.
void ClearRowBitSpan(uint8_t *rowBuffer, int32_t first, int32_t last);
void SetRowBitSpan(uint8_t *rowBuffer, int32_t first, int32_t last);
int32_t TestRowBit(const uint8_t *rowBuffer, int32_t column);
int32_t TestRowNotBit(const uint8_t *rowBuffer, int32_t column);

// Fills the whole bitmap (inside its region, when it has one) with white, the status
// callback silenced meanwhile. Work bitmaps with white at index 0 come out all 0 bits.
// Answers FillBitmap's result (1, or RES_NO_MEMORY and nothing filled).
int32_t FillBitmapWhite(BitmapDescriptor *bitmap);
// A white work page of width x height in `work`: 1 bit, palette white then black, stored
// with `storageFlags` (CreateBitmap's). Answers CreateBitmap's result; on a failure the
// descriptor is left without pixels. Its pixels start cleared, which is white, so the fill
// that makes sure of it cannot leave it otherwise.
int32_t CreateWhiteOneBitPage(BitmapDescriptor *work, int32_t width, int32_t height, uint32_t storageFlags);

// A stored quarter turn (RotateBitmapQuarter; direction 0 moves (r, c) of a W-wide bitmap
// to (W - 1 - c, r), 1 back) that looks the same through the bitmap's orientation: the
// mirrored orientations 2, 4, 5 and 7 turn the other way. Orientations outside 1..8
// answer 0 and turn nothing; otherwise the kernel's answer.
int32_t RotateByOrientation(BitmapDescriptor *bitmap, int32_t direction, int32_t startPercent,
                            int32_t endPercent);

// ---- region records ---------------------------------------------------------------------
// Builds a RegionData row by row, top to bottom. The record is the canonical form the
// region library reads: rows before the first row with spans and after the last are not
// in the row table, rows between keep zero entries; bounds are those of the spans.
struct RegionDataBuilder {
    RegionData *record;
    int32_t *spanData;
    uint32_t valuesInRow;    // 32-bit values of the current row so far
    uint32_t *rowTable;
    uint32_t rowTableBytes;  // of the row table passed so far (zero entries included)
    uint32_t rowBytes;       // worst case of one row
    uint32_t step;           // growth of the span data, bytes
    uint32_t capacity;       // of the span data, bytes
    int32_t currentRow;
    uint32_t rowIndex;       // entry of the current row in the row table
    uint32_t rowFirstValue;  // index of the current row's first value in the span data
    uint32_t tableRows;      // entries the row table holds
    bool stored;             // a row with spans has been stored
    bool failed;             // a span could not be kept
};
// Begins a record over the rectangle (rows top..bottom - 1). 1 or RES_NO_MEMORY.
int32_t BeginRegionData(RegionDataBuilder *builder, const RECT *bounds);
// Adds a span to the current row when first < end; spans come in ascending order, and one
// that touches or overlaps the previous one is merged into it.
void AddRegionDataSpan(RegionDataBuilder *builder, int32_t first, int32_t end);
// Closes the current row and moves to the next: 1, or RES_NO_MEMORY (the record is then
// freed and the builder holds none).
int32_t EndRegionDataRow(RegionDataBuilder *builder);
// Trims the record and answers it; the caller owns it from then on (FreeRegionData).
RegionData *FinishRegionData(RegionDataBuilder *builder);
// Releases what a builder holds after a failure or a change of plan.
void AbandonRegionData(RegionDataBuilder *builder);

// A region handle's pixels as a new record in *record (the handle stays the caller's):
// 1, RES_INVALID_PARAMETER for a handle whose box cannot be had or a null out pointer,
// RES_NO_MEMORY.
int32_t RegionToBitmapRegion(HRGN region, RegionData **record);
// first minus second as a new record: 1, RES_INVALID_PARAMETER for a null pointer,
// RES_NO_MEMORY. Neither input changes.
int32_t SubtractRegionData(RegionData **result, const RegionData *first, const RegionData *second);

// ---- the connected-object engine --------------------------------------------------------
// One horizontal run of an object: columns first .. first + length - 1 of a row.
struct ObjectRun {
    int32_t row;
    int32_t first;
    int32_t length;
    int32_t unused;
};
// A growable list of plain entries from the kernel's allocator; Add answers false when
// memory runs out, the list then unchanged.
template <typename T>
struct CleanupList {
    uint32_t count = 0;
    uint32_t capacity = 0;
    T *entries = nullptr;
    ~CleanupList() { FreeMemory(entries); }
    bool Reserve(uint32_t wanted) {
        if (wanted <= capacity) return true;
        uint64_t grown = std::max<uint64_t>(wanted, uint64_t{capacity} * 2);
        if (grown > UINT32_MAX / sizeof(T)) grown = UINT32_MAX / sizeof(T);
        if (grown < wanted) return false;
        T *bigger = static_cast<T *>(AllocMemory(static_cast<size_t>(grown) * sizeof(T)));
        if (!bigger) return false;
        std::copy(entries, entries + count, bigger);
        FreeMemory(entries);
        entries = bigger;
        capacity = static_cast<uint32_t>(grown);
        return true;
    }
    bool Add(const T &entry) {
        if (count == capacity && !Reserve(count + 100)) return false;
        entries[count++] = entry;
        return true;
    }
};
using ObjectRunList = CleanupList<ObjectRun>;

// Gives `descriptor` (whose region field must be free) the region of the runs (in row
// order, each row's runs ascending and disjoint) and counts, with the foreground test on
// `bitmap`, the run pixels that are ink and the others. The ...Row twin reads each run's
// row into a buffer for the (row-buffer) test. 1, RES_INVALID_PARAMETER for a null run
// list or descriptor, RES_NO_MEMORY.
int32_t BuildObjectRegion(BitmapDescriptor *descriptor, const ObjectRunList *runs, const BitmapDescriptor *bitmap,
                          BitPixelTest foreground, int32_t *otherPixels, int32_t *foregroundPixels);
int32_t BuildObjectRegionRow(BitmapDescriptor *descriptor, const ObjectRunList *runs,
                             const BitmapDescriptor *bitmap, BitPixelTest foreground, int32_t *otherPixels,
                             int32_t *foregroundPixels);

// The record the object engine takes: the layout of DotRemoveOptions. The engine works on
// a copy the calling operation owns (it normalises the size fields of that copy).
typedef DotRemoveOptions CleanupObjectOptions;

// Finds the connected objects of ink (4-connected, or 8-connected with
// CLEANUP_8_CONNECTED) that no earlier object has taken, row by row over the rectangle
// (null: the whole page) within the page's region. Each object is its outer outline with
// everything inside (holes, and with 8-connectivity the corner pixel of each diagonal
// step). Objects whose bounding rectangle lies within the size limits (1 x 1 to 2 x 2
// without CLEANUP_USE_SIZE; exchanged for orientations 5 to 8) are offered to the
// callback and, on 1 (or without a callback) and without CLEANUP_IMAGE_UNCHANGED, get
// `change` on every pixel. An object whose outline reaches above the first row of the
// area is never offered. Tests and change are the page's role accessors in the form its
// flags call for; the page must be 1 bit with a black-and-white palette. With
// CLEANUP_SINGLE_REGION the changed objects become options->region (a new handle the
// caller deletes) or, with CLEANUP_REGION_TO_BITMAP, the region of options->regionBitmap,
// a descriptor copy sharing the page's pixels (its owner frees only the region).
// Answers 1, RES_NO_MEMORY, a kernel failure, or the stopping answer of the status
// callback or of the object callback (pixels changed before a stop stay changed; the
// region is still built from the objects taken so far).
int32_t FindCleanupObjects(BitmapDescriptor *bitmap, CleanupObjectOptions *options, const RECT *rectangle,
                           CleanupObjectCallback callback, void *userData, BitPixelTest foreground,
                           BitPixelTest background, BitPixelChange change);

// ---- skew search ----------------------------------------------------------------------
// Both searches score every row shift dy = -largestShift .. largestShift: each row y from
// largestShift to height - largestShift - 1 is compared with row y + dy, columnOffset
// columns to the right, adding up the products of light levels (grey data, in units of
// 255 x 255 per row) or the pixels light in both rows (1-bit data). scores holds
// 2 x largestShift + 1 entries (entry k for dy = k - largestShift). The best smoothed
// shift becomes an angle in hundredths of a degree, negated for orientations 1, 2, 6 and
// 8, stored in *angle. start, end and flags are not used. Answers 1 or a failure.
// SearchSkewShift reads deeper bitmaps as 8-bit grey rows through row access and needs a
// palette on 1-bit bitmaps (RES_FAILURE); SearchSkewShiftExt reads the stored rows of
// every depth itself and needs pixels and, up to 8 bits per pixel, a whole palette.
int32_t SearchSkewShift(BitmapDescriptor *bitmap, uint32_t *scores, int32_t *angle, int32_t start,
                        int32_t end, uint32_t flags, int32_t columnOffset, int32_t largestShift);
int32_t SearchSkewShiftExt(BitmapDescriptor *bitmap, uint32_t *scores, int32_t *angle, int32_t start,
                           int32_t end, uint32_t flags, int32_t columnOffset, int32_t largestShift);

// Replaces each of the n values by the mean (truncated) of the window around it, ends
// repeated, and answers the index of the first strictly highest non-zero mean (0 when all
// are 0) minus offset. Windows above 125 take only the 125 values around each.
int32_t PickSmoothedPeak(uint32_t *values, uint32_t n, uint32_t window, int32_t offset);
// The angle of a row shift over columnOffset columns, in hundredths of a degree, signed
// for the orientation as the search answers it.
int32_t SkewShiftAngle(int32_t shift, int32_t columnOffset, int32_t orientation);

// ---- deskew ----------------------------------------------------------------------------
// Worker of PX_DeskewBitmap, with its checks and flags (DESKEW_...); page slicing measures
// with DESKEW_MEASURE_ONLY | DESKEW_ANALYSIS_SWITCH (the band mask) and a fill of 0.
int32_t DeskewImpl(BitmapDescriptor *bitmap, int32_t *angle, ColorValue fill, uint32_t flags);

// Size of the reduced copy the plain deskew searches: a quarter when both sides exceed
// 2000, a half when both exceed 1000, else the size itself.
void DeskewReducedSize(int32_t width, int32_t height, int32_t *reducedWidth, int32_t *reducedHeight);
// Size of the enlarged copy searched when a bitmap is narrower than 4 x columnOffset or
// lower than 15 x largestShift.
void DeskewSearchSize(int32_t width, int32_t height, int32_t columnOffset, int32_t largestShift,
                      int32_t *searchWidth, int32_t *searchHeight);
// Whether the enlarged copy of a width x height bitmap is too large to search: above
// DESKEW_SEARCH_PIXELS and above four times the bitmap's own pixels (a sliver, stretched
// far along one side). Such a bitmap is answered as a page without lines: the shift -S.
constexpr int64_t DESKEW_SEARCH_PIXELS = int64_t{1} << 24;
bool DeskewSearchCopyTooLarge(int32_t width, int32_t height, int32_t searchWidth, int32_t searchHeight);

// ---- one-bit resampling -----------------------------------------------------------------
// Packed 1-bit rows are stored most significant bit first: 64 pixels as one word, the
// first pixel in the top bit.
inline uint64_t LoadPixels64(const uint8_t *p) {
    uint8_t b[8];
    std::memcpy(b, p, 8);
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | b[i];
    return v;
}
inline void StorePixels64(uint8_t *p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (56 - 8 * i));
}
// An allocated 1-bit bitmap of colour order 1 with a palette and pixels, whose packed rows
// the resampling below reads directly.
bool IsPackedOneBit(const BitmapDescriptor *bitmap);
// A new 1-bit bitmap of width x height in `out` (the source's palette, colour order and
// orientation) whose pixel (x, y) is the source's nearest pixel, column
// (2x + 1) w / 2 width and row (2y + 1) h / 2 height: what ResizeBitmapData (flags 0) gives
// a copy. RES_NO_MEMORY or CreateBitmap's failure leave `out` without pixels.
int32_t NearestOneBitCopy(const BitmapDescriptor *source, int32_t width, int32_t height, BitmapDescriptor *out);
// Turns the rows of a 1-bit page by `angle` hundredths of a degree (within 45 degrees
// either way) about (centerColumn, centerRow), in place: each pixel the page's nearest
// one, as RotateBitmapAboutCenter picks it, pixels from outside the page set when
// fillSet. Once its buffers are held it asks ready(readyData): any answer but 1 is
// returned with the page untouched. 1, that answer or RES_NO_MEMORY.
int32_t TurnOneBitRows(BitmapDescriptor *page, int32_t angle, int32_t centerColumn, int32_t centerRow, bool fillSet,
                       int32_t (*ready)(void *), void *readyData);
// Turns a 1-bit deskew target about its centre with RotateBitmapAboutCenter's mode, fill and
// progress range: through 8-bit grey, thresholded at 200 and packed back with its palette,
// or, where that gives the same page, on its packed rows. The page is replaced only when
// every step succeeded.
int32_t TurnOneBitPage(BitmapDescriptor *target, int32_t angle, uint32_t mode, ColorValue fill, int32_t start,
                       int32_t end);
int32_t TurnOneBitPageThroughGrey(BitmapDescriptor *target, int32_t angle, uint32_t mode, ColorValue fill,
                                  int32_t start, int32_t end);

// ---- border removal --------------------------------------------------------------------
// Worker of PX_BorderRemoveBitmap, with its checks (a null record: the defaults); page
// slicing calls it on its own 1-bit page. Answers 1, a check's or kernel's failure, or a
// stopping answer of the status callback or of the border callback.
int32_t RemoveBorderObjects(BitmapDescriptor *bitmap, BorderRemoveOptions *options, BorderRemoveCallback callback,
                            void *userData);

// ---- page slicing: mask filter, item search, groups and separators ------------------------
// One record of the slice list: the rectangle (traced items hold their smallest and largest
// column and row, right and bottom inclusive), kind (0 whole item, 1 piece of a split item;
// groups: 1 row group, 2 column group), the four margins (pixels of the reduced page) and
// the role (0 items, the records delivered; 1 row groups, 2 column groups). Lists are
// FreeMemoryAlt blocks grown one record at a time, with a separate count.
struct SliceRect {
    int32_t left, top, right, bottom;
    int32_t kind;
    int32_t topMargin, bottomMargin, leftMargin, rightMargin;
    int32_t role;
};
// Appends to a FreeMemoryAlt block grown one entry at a time: a null block is allocated
// (zeroed) first; a block whose first entry is allocated already is filled from there when
// *count is 0. False when memory runs out, the block then unchanged.
template <typename T>
bool AppendAltEntry(T **block, uint32_t *count, const T &entry) {
    if (!*block) {
        *block = static_cast<T *>(AllocMemoryFlagsAlt(sizeof(T), 1));
        if (!*block) return false;
        *count = 0;
    } else if (*count > 0) {
        if (*count >= UINT32_MAX / sizeof(T)) return false;
        void *grown = ResizeMemoryAlt(*block, (static_cast<size_t>(*count) + 1) * sizeof(T));
        if (!grown) return false;
        *block = static_cast<T *>(grown);
    }
    (*block)[(*count)++] = entry;
    return true;
}

// (bottom - top) x (right - left), in 64 bits.
int64_t RectArea(const RECT *rectangle);

// Window filter of a mask over the region's bounds (edges of the bounds repeated), window
// offsets -(d - 1) / 2 .. d / 2: a pixel is white when any of its samples is not 0. Mode 0
// sets the full level where the window holds any white pixel, mode 1 sets 0 where it holds
// fewer than d x d, mode 2 sets the full level where it holds more than d x d / 2 and 0
// elsewhere; other pixels keep their level. Only pixels inside the region change; row
// progress start..end. Checks: null RES_NULL_POINTER, size, signed samples, d of 0 or above
// 65535 RES_INVALID_PARAMETER; then 1, RES_NO_MEMORY or a row-access or callback answer.
int32_t BinaryWindowFilter(BitmapDescriptor *bitmap, uint32_t dimension, int32_t mode, int32_t startPercent,
                           int32_t endPercent);

// Erases the 8-connected area of non-zero levels around (column, row) of an 8-bit mask,
// counting every pixel a neighbour reaches (the start pixel only when it is reached again):
// *rectangle receives the smallest and largest column and row reached, (width, height, 0, 0)
// when none is, and *dense 1 when that rectangle has an area and count x 100 / area >= 35.
// Masks whose rows are reached only by copies are traced on a copy and written back. The
// point stack lives in moveable global memory, grown 30,000 points at a time. Answers 1,
// RES_FAILURE (null or no pixels), RES_INVALID_PARAMETER (a start outside the mask, or a
// mask that is not 8 bits per pixel) or RES_NO_MEMORY.
int32_t TraceComponent(BitmapDescriptor *mask, int32_t column, int32_t row, RECT *rectangle, int32_t *dense);
// Traces every area of the mask (erasing it) and answers how many had a non-empty rectangle;
// failures of the tracing count nothing.
uint32_t CountComponents(BitmapDescriptor *mask);
// Appends the mask's items to *list (allocated when null): dense areas covering more than
// 0.25 percent of the region's bounds; an area more than 2.5 times flatter than the page is
// eroded by 45 pixels on its own and cut into as many strips of equal width as pieces remain
// (kind 1). The mask is erased where areas were traced; it may be stored in any form. On
// failure the list is freed (*list null, *count 0). Answers 1, RES_FAILURE (an empty strip),
// RES_NO_MEMORY or a failure of the kernel or of the tracing.
int32_t FindSliceRects(BitmapDescriptor *mask, SliceRect **list, uint32_t *count);

// A rectangle offered to the merges; active 1 while available, group the merge's output
// index of the union that took it.
struct MergeEntry {
    int32_t left, top, right, bottom;
    int32_t active;
    int32_t group;
};
// The separator distances of one group: type 3 row group (before: from the line above to
// its top; after: from its bottom to the line below), 4 column group (left and right).
struct SeparatorGap {
    RECT rectangle;
    int32_t type;
    int32_t before;
    int32_t after;
};
// Gathers side-by-side (rows) or stacked (columns) rectangles: each active entry in turn
// absorbs, again and again, another active entry overlapping it across the axis whose
// height (width) ratio lies within 0.33..3.3, unless a third active entry meets the union;
// every entry's final union is appended to *out (a FreeMemoryAlt block, allocated here, of
// *count rectangles). Answers 1 or RES_NO_MEMORY (nothing handed out).
int32_t MergeRowNeighbours(MergeEntry *entries, uint32_t n, RECT **out, uint32_t *count);
int32_t MergeColumnNeighbours(MergeEntry *entries, uint32_t n, RECT **out, uint32_t *count);
// For every row group (role 1) present on entry, the distances to the separator lines of the
// edge mask in the strips between it and the nearest row group above and below (or the page
// edge), appended to *gaps (allocated when null). A strip of no height gives 0; a strip
// without a line gives its whole extent. Answers 1 or RES_NO_MEMORY.
int32_t FindRowSeparators(BitmapDescriptor *edgeMask, SliceRect **list, uint32_t *count, SeparatorGap **gaps,
                          uint32_t *gapCount);
// The same for column groups (role 2) left and right; strips one pixel wide or less give 0.
int32_t FindColumnSeparators(BitmapDescriptor *edgeMask, SliceRect **list, uint32_t *count, SeparatorGap **gaps,
                             uint32_t *gapCount);
// The strongest straight line within a degree of the horizontal (mode 0: *position its row at
// the strip's first column, from the top) or of the vertical (mode 1: its column at the top
// row, from the left) through the non-zero pixels of the strip's region bounds; without any
// such pixel *position is left as it was. Answers 1, RES_FAILURE (null), the size check,
// RES_NO_MEMORY or a row-access answer.
int32_t FindSeparatorLine(BitmapDescriptor *strip, int32_t *position, int32_t mode);
// Sets the margins of the items (role 0), all margins first 0: each gap record whose
// rectangle meets the item carries it to its group's edges and on by the separator distances
// (split pieces, kind 1, get only the distances to a column group's edges); later records win.
void ApplySeparatorMargins(SliceRect *list, uint32_t count, const SeparatorGap *gaps, uint32_t gapCount);

// ---- page slicing: the pipeline and the delivery ----------------------------------------------
// Size of the analysis page: the longer side becomes 540 (pages smaller than that are
// enlarged), the other in proportion, truncated.
void SliceAnalysisSize(int32_t width, int32_t height, int32_t *analysisWidth, int32_t *analysisHeight);
// The analysis after the page was reduced and straightened: the item mask and edge mask of the
// 8-bit grey analysis page (changed in place), the items, their groups, separators and margins,
// and the delivery from `page` at scale xs, ys. Progress goes through `progress` in steps from
// start to end. Answers 1, a failure of a step, a stopping answer of the status callback or
// the delivery's answer; everything it allocates is freed on every path.
int32_t SliceBitmapImpl(BitmapDescriptor *analysis, BitmapDescriptor *page, int32_t angle, SliceCallback callback,
                        void *userData, ProgressRange *progress, int32_t start, int32_t end, double xs, double ys,
                        uint32_t flags);
// Hands the role-0 records of the list to the callback in list order: the rectangle (right and
// bottom inclusive) and margins scaled by xs, ys, widened by the margins and clipped to the
// page; with SLICE_DELIVER_BITMAPS and a callback, cut as a new bitmap (a slice clipped to
// nothing is skipped then). Answers 1, RES_NO_MEMORY, the cut's failure or the first callback
// answer other than 1.
int32_t DeliverSlices(BitmapDescriptor *page, int32_t angle, const SliceRect *list, uint32_t count,
                      SliceCallback callback, void *userData, double xs, double ys, uint32_t flags);
