// Processing frame: what every operation of every family includes. The row-access
// context, progress reporting, entry checks and the small shared helpers.
#pragma once

#include "pxproc.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

// ---- row-access modes and working layouts ------------------------------------------
constexpr uint32_t ROW_ACCESS_BGR8 = 0x1;
constexpr uint32_t ROW_ACCESS_WHOLE = 0x2;
constexpr uint32_t ROW_ACCESS_RAW = 0x8;
constexpr uint32_t ROW_ACCESS_GRAY8 = 0x10;
constexpr uint32_t ROW_ACCESS_NO_DEEP16 = 0x20;
constexpr uint32_t ROW_ACCESS_BGR16 = 0x40;
constexpr uint32_t ROW_ACCESS_GRAY = 0x80;
constexpr uint32_t ROW_ACCESS_GRAY16 = 0x100;

constexpr uint32_t ROW_FORMAT_GRAY8 = 0;
constexpr uint32_t ROW_FORMAT_GRAY16 = 16;
constexpr uint32_t ROW_FORMAT_BGR8 = 24;
constexpr uint32_t ROW_FORMAT_BGR16 = 48;

// ---- progress ----------------------------------------------------------------------
// Progress record of operations with steps of their own; also the layout of the row
// progress inside a RowAccessContext.
struct ProgressRange {
    StatusCallback callback;  // 0: no reporting
    void *userData;
    int32_t current;          // percentage last reached
    uint32_t accumulator;     // remainder carried between steps
    uint32_t quotient;        // (end - start) / steps
    uint32_t remainder;       // (end - start) mod steps
    uint32_t steps;
    int32_t lastResult;       // last callback answer; 1 after a start
};

// ---- row-access context ------------------------------------------------------------
struct RowAccessContext {
    int32_t palettePath;       // writes go through the work descriptor's palette mapping
    int32_t convertOnRead;
    int32_t keepBits;          // writes merge stored bits outside the output bit range
    uint32_t workFormat;       // 0, 16, 24 or 48
    int32_t storedFormat;      // bits per pixel, or 0 for an 8-bit grey bitmap
    BitmapDescriptor *bitmap;
    BitmapDescriptor *work;    // palette path only
    PaletteEntry paletteCopy[256];
    uint32_t workRowBytes;
    uint32_t accessState;
    ProgressRange progress;
    RECT rect;                 // work rectangle
    int32_t firstColumn;       // rect.left moved down to a byte boundary of the stored row
    int32_t pixelCount;        // rect.right - firstColumn
    uint32_t storedRowBytes;
    int32_t rowCount;
    int32_t *spanBuffer;       // ROW_ACCESS_WHOLE only
    int32_t outLowBit;
    int32_t outHighBit;
    uint32_t keepMask;
    uint32_t keepShift;
    uint32_t readFlags;
    uint32_t writeFlags;
    uint32_t workOrder;        // 1; 5 for colour order 5; 2 whenever the working format is 16
    uint8_t *storedRow;        // keep bits only
};

// 1, RES_AREA_EMPTY (only without ROW_ACCESS_WHOLE) or a failure. On 1 and on
// RES_AREA_EMPTY the context is handed out and must be closed; on failure nothing is.
// A caller may switch an open grey context to 16-bit grey rows by setting workFormat 16,
// workRowBytes GetConvertedRowSize(pixelCount, bpp, pixelCount, 16) and workOrder 2.
int32_t OpenRowAccess(BitmapDescriptor *bitmap, RowAccessContext **context, uint32_t mode);
// Reads bitmap row `row` (columns firstColumn .. rect.right - 1) in the working layout;
// with a span buffer also its region spans relative to firstColumn and their count.
int32_t ReadRow(RowAccessContext *context, void *buffer, int32_t row, int32_t *spans,
                uint32_t *spanCount);
int32_t ReadRowGray8(RowAccessContext *context, void *buffer, int32_t row, int32_t *spans,
                     uint32_t *spanCount);
// Converts back and stores the pixels inside the spans (a null list: the context
// fetches the row's spans; only contexts opened with ROW_ACCESS_WHOLE can). A non-zero
// step advances the row progress; answers 1 or the callback's answer.
int32_t WriteRowExt(RowAccessContext *context, void *buffer, int32_t row, const int32_t *spans,
                    uint32_t spanCount, int32_t step);
int32_t WriteRow(RowAccessContext *context, void *buffer, int32_t row, const int32_t *spans,
                 uint32_t spanCount);
int32_t WriteRowNoProgress(RowAccessContext *context, void *buffer, int32_t row,
                           const int32_t *spans, uint32_t spanCount);
// ReadRow without the copy where the stored row part already has the working layout
// (8-bit grey, 24/48-bit colour in the working order, 16-bit grey over its full range):
// answers the stored pixels themselves, column firstColumn first; otherwise reads into
// buffer as ReadRow does and answers buffer. A handed-over row is the bitmap: change only
// pixels inside the row's spans, never past pixelCount, and end each row with
// WriteRowDirect.
void *ReadRowDirect(RowAccessContext *context, void *buffer, int32_t row, int32_t *spans,
                    uint32_t *spanCount);
// Ends a row from ReadRowDirect: a handed-over row is stored already, so only the step
// (when non-zero) is made; any other row goes to WriteRowExt. Answers as WriteRowExt.
int32_t WriteRowDirect(RowAccessContext *context, void *row, int32_t rowNumber, const int32_t *spans,
                       uint32_t spanCount, int32_t step);
// Writes a row given as 8-bit grey; always steps the row progress.
int32_t WriteRowGray8(RowAccessContext *context, void *buffer, int32_t row, const int32_t *spans,
                      uint32_t spanCount);
// Output bit range of 12- and 16-bit grey writes, also written into the descriptor on
// close; answers GetBitRangeParams' result.
int32_t SetRowAccessBitRange(RowAccessContext *context, int32_t lowBit, int32_t highBit);
int32_t GetRowAccessRect(const RowAccessContext *context, RECT *rect);
uint32_t GetRowWorkBytes(const RowAccessContext *context);
uint32_t GetRowWorkChannels(const RowAccessContext *context);
uint32_t GetRowWorkBitsPerChannel(const RowAccessContext *context);
// Row buffer with slack (GetRowWorkBytes + 4 or + 12) and a span buffer for ReadRow;
// both 0 on failure, freed with FreeMemory.
void *AllocRowBuffer(const RowAccessContext *context);
int32_t *AllocRowSpanBuffer(const RowAccessContext *context);
// Ends the access, writes the output bit range (0, 0 off the 12/16-bit grey path) into
// the descriptor and frees the context; answers 1.
int32_t CloseRowAccess(RowAccessContext *context);

// Row progress of an open context (the last argument is ignored; callers pass the bitmap).
int32_t InitRowProgress(RowAccessContext *context, int32_t start, int32_t end, const void *ignored);
int32_t InitRowProgressFull(RowAccessContext *context, const void *ignored);
int32_t InitRegionRowProgress(RowAccessContext *context, int32_t start, int32_t end,
                              const void *ignored);
int32_t InitRegionRowProgressFull(RowAccessContext *context, const void *ignored);
int32_t InitRectRowProgress(RowAccessContext *context, int32_t start, int32_t end,
                            const RECT *rect, const void *ignored);
int32_t InitRectRowProgressFull(RowAccessContext *context, const RECT *rect, const void *ignored);
// Each start reports `start` at once (1 or the callback's answer); a range of no rows
// answers 1 and stays silent.
int32_t StepRowProgress(RowAccessContext *context);
// Answers the callback's answer, or the last one (1 when none was made) without a call.
int32_t StepRowProgressBy(RowAccessContext *context, int32_t rows);

// Row progress kept outside a context, for operations that store rows themselves: the
// same start (rows <= 0 starts nothing and answers 1) and one-row step as above.
int32_t StartRowsProgress(ProgressRange *progress, int32_t start, int32_t end, int32_t rows);
int32_t StepRowsProgress(ProgressRange *progress);

// Progress record: the start reports `start` and then silences the kernel's callback;
// StepProgress(position 0..100, never decreasing) reports with the caller's callback put
// back and silences again below 100; at 100 or on a stop the caller's callback stays.
int32_t InitProgress(ProgressRange *record, int32_t start, int32_t end, int32_t steps,
                     const void *ignored);
int32_t InitProgressFull(ProgressRange *record, const void *ignored);
int32_t StepProgress(ProgressRange *record, int32_t position);

// Reports 0 and then 100 for operations without steps.
int32_t ReportProgressDone(const void *ignored);

// ---- entry checks -------------------------------------------------------------------
// The usual first checks of an operation, in their fixed order: null descriptor, size
// field, signed samples, pixel data. Operations whose order differs make their own.
constexpr uint32_t ENTRY_NULL_IS_FAILURE = 0x1; // a null descriptor answers RES_FAILURE
                                                // instead of RES_NULL_POINTER
constexpr uint32_t ENTRY_REFUSE_SIGNED = 0x2;   // BITMAP_FLAG_SIGNED: RES_SIGNED_DATA_NOT_SUPPORTED
constexpr uint32_t ENTRY_NEEDS_PIXELS = 0x4;    // BITMAP_FLAG_ALLOCATED clear: RES_FAILURE

// RES_SUCCESS when every requested check passes, else the first failure.
int32_t CheckBitmapEntry(const BitmapDescriptor *bitmap, uint32_t checks);
// Option record: null gives RES_NULL_POINTER, a leading size other than `size`
// RES_INVALID_STRUCT_SIZE; else RES_SUCCESS.
int32_t CheckRecordEntry(const void *record, uint32_t size);
// Rewrites a high bit of -1 to bits per pixel - 1, in the caller's descriptor.
void NormalizeBitRange(BitmapDescriptor *bitmap);

// ---- small shared helpers ----------------------------------------------------------
void *IdentityPointer(void *pointer);
void UnrollRowRingCentered(void *const *ring, void **destination, int32_t n, int32_t c);
void SetWorkPixelColor(void *pixel, ColorValue colour, uint32_t bitsPerChannel,
                       uint32_t channels);

// ---- scoped ownership ----------------------------------------------------------------
// Work memory from the kernel's allocator, freed on every path.
struct KernelMemoryFree {
    void operator()(void *block) const { FreeMemory(block); }
};
template <typename T>
using KernelBuffer = std::unique_ptr<T, KernelMemoryFree>;

// count elements of T (at least one, so an empty area is not an allocation failure);
// null when the size does not fit or the allocation fails.
template <typename T>
KernelBuffer<T> AllocKernelArray(size_t count) {
    count = std::max<size_t>(count, 1);
    if (count > SIZE_MAX / sizeof(T)) return KernelBuffer<T>();
    return KernelBuffer<T>(static_cast<T *>(AllocMemory(sizeof(T) * count)));
}

// An open row-access context, closed on every path.
struct RowAccessCloser {
    void operator()(RowAccessContext *context) const { CloseRowAccess(context); }
};
using RowAccessPtr = std::unique_ptr<RowAccessContext, RowAccessCloser>;

// ---- exact division by a divisor fixed for a whole pass ----------------------------
// floor(n / d) for every 32-bit n through one multiplication: m = ceil(2^(32 + l) / d)
// with 2^l >= d makes (n * m) >> (32 + l) exact. d must not be 0.
struct ExactDivider32 {
    uint64_t multiplier = 1;
    uint32_t shift = 32;

    explicit ExactDivider32(uint32_t d) {
        uint32_t l = 0;
        while (l < 32 && (uint64_t{1} << l) < d) ++l;
        shift = 32 + l;
        const unsigned __int128 power = static_cast<unsigned __int128>(1) << shift;
        multiplier = static_cast<uint64_t>((power + d - 1) / d);
    }
    uint32_t Divide(uint32_t n) const {
        return static_cast<uint32_t>((static_cast<unsigned __int128>(n) * multiplier) >> shift);
    }
};
