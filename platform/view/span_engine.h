// The span engine behind bitmap regions and GDI region handles: reading rows of a
// region record, building records row by row, and the row-by-row set operations.
#pragma once

#include "platform/view/region_record.h"

#include <cstdint>
#include <memory>

namespace pxview {

struct RecordDeleter {
    void operator()(RegionData *record) const { FreeRegionData(record); }
};
using RecordPtr = std::unique_ptr<RegionData, RecordDeleter>;

// ---- reading ------------------------------------------------------------------------
// Rows in the record's row table (from bounds.top); 0 for a null or empty record.
int32_t RecordRowCount(const RegionData *record);
// Spans of an absolute row: a pointer into the span data and the number of values (two
// per span); 0 values for a row without spans or an entry that does not fit the data.
uint32_t RecordRow(const RegionData *record, int32_t row, const int32_t **spans);
// Writes the spans clipped to [left, right) and answers the number of values written.
uint32_t ClipRowSpans(const int32_t *spans, uint32_t values, int32_t left, int32_t right,
                      int32_t *out);

// Box of the spans inside clip (all of them with a null clip); (0, 0, 0, 0) when none.
RECT RecordBox(const RegionData *record, const RECT *clip);
// NULLREGION, SIMPLEREGION (one rectangle) or COMPLEXREGION.
int32_t RecordKind(const RegionData *record);
// Pixels inside clip (all with a null clip).
uint64_t RecordArea(const RegionData *record, const RECT *clip);
// Largest number of values of one row inside clip.
uint32_t RecordWidestRow(const RegionData *record, const RECT *clip);
bool RecordContains(const RegionData *record, int32_t x, int32_t y);

// ---- building -----------------------------------------------------------------------
// Rows are given top to bottom from firstRow, each row's spans ascending (touching or
// overlapping spans are merged). Any failure makes Finish answer null.
struct RecordBuilder {
    int32_t *spans = nullptr;
    uint32_t spanCapacity = 0;  // values
    uint32_t spanCount = 0;     // values in use
    uint32_t *table = nullptr;
    uint32_t tableCapacity = 0; // rows
    uint32_t tableRows = 0;     // rows recorded
    uint32_t rowStart = 0;      // first value of the current row
    uint32_t pendingEmpty = 0;  // empty rows since the last stored row
    int64_t currentRow = 0;
    int32_t top = 0, left = 0, right = 0, bottom = 0;
    bool any = false;
    bool failed = false;
};
void BeginRecord(RecordBuilder &builder, int32_t firstRow);
void AddRecordSpan(RecordBuilder &builder, int32_t first, int32_t end);
void AddRecordSpans(RecordBuilder &builder, const int32_t *spans, uint32_t values, int32_t shift);
void EndRecordRow(RecordBuilder &builder);
// Skips rows without spans.
void SkipRecordRows(RecordBuilder &builder, int64_t rows);
RegionData *FinishRecord(RecordBuilder &builder);
void AbandonRecord(RecordBuilder &builder);

// ---- records --------------------------------------------------------------------------
enum SpanOp { SPAN_AND, SPAN_OR, SPAN_XOR, SPAN_A_MINUS_B };
// a op b as a new record (null records are empty); null on failure.
RegionData *CombineRecords(const RegionData *a, const RegionData *b, SpanOp op);
// An empty record (no rows).
RegionData *EmptyRecord();
// The rectangle; empty when right <= left or bottom <= top.
RegionData *RectRecord(const RECT &rectangle);
// The ellipse inscribed in the rectangle (pixel centres inside or on it).
RegionData *EllipseRecord(const RECT &rectangle);
// The polygon's pixel centres by the even-odd rule or, with winding, non-zero winding.
RegionData *PolygonRecord(const POINT *points, uint32_t count, bool winding);
// Moves a record in place; false (record unchanged) when a coordinate would overflow.
bool OffsetRecord(RegionData *record, int64_t dx, int64_t dy);
bool RecordsEqual(const RegionData *a, const RegionData *b);

}  // namespace pxview
