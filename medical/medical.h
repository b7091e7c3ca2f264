// Medical family: engines shared inside the family and with the multiscale enhancement.
//
// Deep grey working samples follow the processing frame's one reading throughout the
// family: a context opened with ROW_ACCESS_WHOLE (mode 2) or ROW_ACCESS_WHOLE |
// ROW_ACCESS_GRAY (0x82) hands a 12- or 16-bit grey sample over as its significant field
// of n = highBit - lowBit + 1 bits scaled to 16 bits (field << (16 - n)), and stores a
// working word back the same way (its top n bits); ROW_ACCESS_RAW (mode 8) hands over the
// stored words (12-bit samples packed two in three bytes). Buffers and region spans start
// at the context's first column, which for 12-bit rows is the work rectangle's left edge
// moved down to an even column, so packed offsets c + c / 2 keep their parity.
#pragma once

#include "frame/frame.h"

#include <cstdint>

// Field value of a working word under that reading, and back.
inline uint32_t FieldOfWord(uint32_t word, int32_t fieldBits) { return word >> (16 - fieldBits); }
inline uint16_t WordOfField(uint32_t field, int32_t fieldBits) {
    return static_cast<uint16_t>(field << (16 - fieldBits));
}

// The measuring routine of the family: smallest and largest field value inside the
// region. Answers 1 (also when no sample was visited: minimum 65535, maximum -65535),
// RES_EMPTY_AREA for an empty region rectangle after reporting 0 and 100 percent, or a
// failure; the outputs (either may be null) are written on every path after the checks.
// With stopAtFieldEnds (for callers that silence the status callback) the rows are read
// from the last to the first, and the scan ends after the row where both the smallest and
// the largest value the field can hold have been seen: the same results, without the
// remaining rows' progress steps.
int32_t MeasureMinMaxValue(BitmapDescriptor *bitmap, int32_t *minimum, int32_t *maximum, bool stopAtFieldEnds);
// PX_GetMinMaxVal's checks and results for callers that measure with the status callback
// silenced: the rows are read from the last (a rewrite that follows from the first row
// then finds the last rows read still in the cache), and the scan ends once the field's
// ends are found.
int32_t MeasureFieldRange(BitmapDescriptor *bitmap, int32_t *minimum, int32_t *maximum);

// The two conversions the multiscale enhancement brackets its work with; same answers as
// the exports PX_ConvertBitmapSignedToUnsigned and PX_ConvertBitmapUnsignedToSigned.
int32_t ConvertSignedToUnsigned(BitmapDescriptor *bitmap, uint32_t type);
int32_t ConvertUnsignedToSigned(BitmapDescriptor *bitmap, uint32_t type);

// The rows of a 12- or 16-bit grey bitmap rewritten sample by sample through a table of
// every stored value: Begin hands out a probe row of every stored value in the context's
// working words (0 when the rows are not plain stored rows of that kind, or no memory),
// the caller maps it as it would map a row, Finish stores it back as WriteRow would
// (bits outside the output field kept), RewriteRows puts every region pixel of every
// row through the table, stepping the row progress after each row; 1 or the stop value.
struct WordLine;

class StoredSampleTable {
public:
    // True when the working words of the context are the stored words themselves (16-bit
    // grey over the whole sample, read and written as it is): the rows need no table.
    static bool WordsAreStored(const RowAccessContext *context);
    uint16_t *Begin(RowAccessContext *context, int32_t *count);
    void Finish();
    // With a line that gives the table for every stored value (tested here), the rows are
    // rewritten through the line instead.
    int32_t RewriteRows(const WordLine *line = nullptr);

private:
    RowAccessContext *context_ = nullptr;
    KernelBuffer<uint16_t> buffer_;
    uint16_t *table_ = nullptr;
    uint32_t values_ = 0;
};

// Calls span(row, first, after) for every region span of every stored row of a 12- or
// 16-bit grey bitmap (columns clipped to the bitmap), stepping the row progress of the
// context after each row; 1 or the stop value.
template <typename Span>
int32_t RewriteStoredSpans(RowAccessContext *context, Span span) {
    BitmapDescriptor *bitmap = context->bitmap;
    int32_t *spans = context->spanBuffer;
    const size_t stride = static_cast<size_t>(bitmap->bytesPerLine);
    for (int32_t y = 0; y < bitmap->height; ++y) {
        uint32_t count = 0;
        GetBitmapRegionRowSpans(bitmap, y, spans, &count);
        uint8_t *row = bitmap->data + static_cast<size_t>(y) * stride;
        for (uint32_t k = 0; k + 1 < count; k += 2) {
            const int32_t first = std::max(spans[k], 0), after = std::min(spans[k + 1], bitmap->width);
            if (after > first) span(row, first, after);
        }
        const int32_t answer = StepRowProgress(context);
        if (answer != 1) return answer;
    }
    return 1;
}

// Rewrites every row of the bitmap in 16-bit grey working words: opens a context with
// `mode` (ROW_ACCESS_WHOLE, optionally | ROW_ACCESS_GRAY), lets prepare(context) adjust it
// (answering 1 to go on), then for each row top to bottom reads it, calls map(words,
// count) and writes it back inside the region, with the row progress over 0 to 100
// percent. map must change each word on its own: where the working words are the stored
// ones it maps the region spans of the stored rows; on other 12- and 16-bit grey rows it
// maps one probe row of every stored value once, after the progress start, and the rows
// go through the table that gives. Answers 1, RES_NO_MEMORY, an open failure, prepare's refusal or the
// callback's stop value; rows already written stay changed. *storedLine, when prepare
// leaves one there, is offered to StoredSampleTable::RewriteRows.
template <typename Prepare, typename Map>
int32_t RewriteWordRows(BitmapDescriptor *bitmap, uint32_t mode, Prepare prepare, Map map,
                        const WordLine *const *storedLine = nullptr) {
    RowAccessContext *raw = nullptr;
    int32_t answer = OpenRowAccess(bitmap, &raw, mode);
    RowAccessPtr context(raw);
    if (answer != 1) return answer;
    if (GetRowWorkBitsPerChannel(context.get()) != 16 || GetRowWorkChannels(context.get()) != 1)
        return RES_INVALID_PARAMETER;
    answer = prepare(context.get());
    if (answer != 1) return answer;
    KernelBuffer<uint16_t> row(static_cast<uint16_t *>(AllocRowBuffer(context.get())));
    if (!row) return RES_NO_MEMORY;
    answer = InitRowProgressFull(context.get(), bitmap);
    if (answer != 1) return answer;
    if (StoredSampleTable::WordsAreStored(context.get()))
        return RewriteStoredSpans(context.get(), [&](uint8_t *stored, int32_t first, int32_t after) {
            map(reinterpret_cast<uint16_t *>(stored) + first, after - first);
        });
    StoredSampleTable stored;
    int32_t values = 0;
    if (uint16_t *probe = stored.Begin(context.get(), &values)) {
        map(probe, values);
        stored.Finish();
        return stored.RewriteRows(storedLine ? *storedLine : nullptr);
    }
    const int32_t count = context->pixelCount;
    for (int32_t y = 0; y < bitmap->height; ++y) {
        ReadRow(context.get(), row.get(), y, nullptr, nullptr);
        map(row.get(), count);
        answer = WriteRow(context.get(), row.get(), y, nullptr, 0);
        if (answer != 1) return answer;
    }
    return 1;
}

// ---- pyramid -----------------------------------------------------------------------------
// The separable kernel 1, 5, 8, 5, 1 (sum 20) on any layout of a ROW_ACCESS_WHOLE context;
// each answers 1 or the first failure (RES_FAILURE for a null or, when smoothing, an
// unallocated bitmap) and leaves the caller's bitmap as it was on failure.

// Smooths in place along the displayed rows (progress start..mid), then the columns
// (mid + 1..end), mid = start + (end - start) / 2; only pixels inside the region change,
// neighbours come from the whole image with edge pixels repeated.
int32_t BinomialSmoothBitmap16(BitmapDescriptor *bitmap, int32_t start, int32_t end);
int32_t BinomialSmoothBitmap(BitmapDescriptor *bitmap);  // 0 to 100 percent
// Replaces the bitmap by every second pixel of every second row: (width + 1) / 2 by
// (height + 1) / 2.
int32_t PyramidReduceEx(BitmapDescriptor *bitmap, int32_t start, int32_t end);
int32_t PyramidReduce(BitmapDescriptor *bitmap);
// Replaces the bitmap by its expansion to width x height, limited to 2w - 1 .. 2w (and
// likewise the height) unless the side is 1: source samples at the even positions, the
// ones between interpolated with the kernel's weights.
int32_t PyramidExpandEx(BitmapDescriptor *bitmap, int32_t width, int32_t height, int32_t start, int32_t end);
int32_t PyramidExpand(BitmapDescriptor *bitmap, int32_t width, int32_t height);

// ---- multiscale enhancement ------------------------------------------------------------
// Pyramid levels of a width x height image: ceil(log2(max(width, height))), 0 for 1 x 1.
int32_t EnhancementLevels(int32_t width, int32_t height);
// The contrast curve of one level: n entries, y = x^(1 - contrast / 10000), raised on the
// fine and lowered on the coarse levels as the flags ask (MULTISCALE_DEFAULT counts and
// gains: 3 at 1.7 and 5 at 1.4).
void BuildEnhancementCurve(uint32_t *curve, uint32_t n, uint32_t contrast, uint32_t flags, int32_t levels,
                           int32_t level, uint32_t fineLevels, uint32_t fineGain, uint32_t coarseLevels,
                           uint32_t coarseGain);
// Puts data that ConvertSignedToUnsigned(type 0) offset back into the signed reading, on
// the same pixels (inside the region) and sets the flag again.
int32_t OffsetBackToSigned(BitmapDescriptor *bitmap);
