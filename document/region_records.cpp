// Region records built by the document cleanups: the row-by-row builder, a record from a
// region handle, the difference of two records and the region of an object's runs.
#include "document/document.h"

#include "platform/view/region_spans.h"

#include <cstring>

namespace {

// Builds region records one row at a time. BeginRegionData sizes a builder from a rectangle,
// AddRegionDataSpan appends spans to the open row, EndRegionDataRow closes that row and
// FinishRegionData trims the blocks and hands the record over. The row table holds two numbers per
// row, the count of span values and their byte offset in the shared span data. The region
// conversion, the difference and the object runs below all drive this sequence, closing blank rows
// too so that the row count keeps pace.
void ForgetRecord(RegionDataBuilder *b) {
    if (b->record) {
        // Both blocks go back into the record so that releasing it covers them; without a record
        // they are released one by one.
        b->record->rowTable = b->rowTable;
        b->record->spanData = b->spanData;
        FreeRegionData(b->record);
    } else {
        FreeMemoryAlt(b->rowTable);
        FreeMemoryAlt(b->spanData);
    }
    // A zeroed builder has no record, which makes a later EndRegionDataRow fail and
    // FinishRegionData return null.
    std::memset(b, 0, sizeof *b);
}

// Grows the span data by one step (or more, for a row beyond its worst case).
bool GrowSpanData(RegionDataBuilder *b, uint64_t needed) {
    uint64_t capacity = b->capacity;
    // The step is 0 when the starting rectangle had no columns; 64 then keeps the loop below from
    // running forever.
    const uint64_t step = b->step ? b->step : 64;
    while (capacity < needed) capacity += step;
    // Capacity and byte offsets are kept in 32 bits, so larger span data is refused.
    if (capacity > UINT32_MAX) return false;
    void *grown = b->spanData ? ResizeMemoryAlt(b->spanData, static_cast<size_t>(capacity))
                              : AllocMemoryAlt(static_cast<size_t>(capacity));
    // Nothing in the builder has changed yet, so the old block stays owned by it and ForgetRecord
    // can release it.
    if (!grown) return false;
    b->spanData = static_cast<int32_t *>(grown);
    b->record->spanData = b->spanData;
    b->capacity = static_cast<uint32_t>(capacity);
    return true;
}

}  // namespace

// On failure everything allocated so far is released and the builder is left zeroed, so the caller
// just returns. An empty rectangle succeeds with no row table.
int32_t BeginRegionData(RegionDataBuilder *builder, const RECT *bounds) {
    std::memset(builder, 0, sizeof *builder);
    builder->record = static_cast<RegionData *>(AllocMemoryFlagsAlt(sizeof(RegionData), 1));
    if (!builder->record) return RES_NO_MEMORY;
    builder->currentRow = bounds->top;
    // The subtraction is done in 64 bits because the height of an extreme rectangle does not fit
    // in 32.
    const int64_t rows = std::max<int64_t>(int64_t{bounds->bottom} - bounds->top, 0);
    if (rows > 0) {
        if (rows * 8 > UINT32_MAX) {
            ForgetRecord(builder);
            return RES_NO_MEMORY;
        }
        // Each row takes two 32-bit numbers, so 3 rows need 24 bytes. Blank rows between stored
        // ones never get their entry written and count on the table starting out zeroed.
        builder->rowTable = static_cast<uint32_t *>(AllocMemoryFlagsAlt(static_cast<size_t>(rows) * 8, 1));
        if (!builder->rowTable) {
            ForgetRecord(builder);
            return RES_NO_MEMORY;
        }
        builder->record->rowTable = builder->rowTable;
        builder->tableRows = static_cast<uint32_t>(rows);
    }
    // Room for a span starting at every second column.
    const int64_t columns = std::max<int64_t>(int64_t{bounds->right} - bounds->left + 1, 0) & ~int64_t{1};
    // The column count doubles as the largest number of span values in a row. A width of 5 gives 6
    // values, for spans starting at columns 0, 2 and 4, and so 24 bytes.
    const int64_t rowBytes = columns * 4;
    if (rowBytes > UINT32_MAX / 2) {
        ForgetRecord(builder);
        return RES_NO_MEMORY;
    }
    builder->rowBytes = static_cast<uint32_t>(rowBytes);
    // The step is a whole number of worst-case rows: 24 bytes per row gives 682 rows, or 16368
    // bytes. A row above 16384 bytes is its own step.
    builder->step = builder->rowBytes == 0       ? 0
                    : builder->rowBytes > 16384 ? builder->rowBytes
                                                : 16384 / builder->rowBytes * builder->rowBytes;
    builder->capacity = builder->step;
    if (builder->capacity) {
        builder->spanData = static_cast<int32_t *>(AllocMemoryAlt(builder->capacity));
        if (!builder->spanData) {
            ForgetRecord(builder);
            return RES_NO_MEMORY;
        }
        builder->record->spanData = builder->spanData;
    }
    return RES_SUCCESS;
}

void AddRegionDataSpan(RegionDataBuilder *builder, int32_t first, int32_t end) {
    if (first >= end || builder->failed || !builder->record) return;
    int32_t *row = builder->spanData ? builder->spanData + builder->rowFirstValue : nullptr;
    if (builder->valuesInRow && first <= row[builder->valuesInRow - 1]) {
        // Touching or overlapping the previous span: one span.
        row[builder->valuesInRow - 1] = std::max(row[builder->valuesInRow - 1], end);
        return;
    }
    // Counted in bytes: the values of earlier rows, those of the open row and the two about to be
    // added.
    const uint64_t needed = (uint64_t{builder->rowFirstValue} + builder->valuesInRow + 2) * 4;
    if (needed > builder->capacity && !GrowSpanData(builder, needed)) {
        builder->failed = true;
        return;
    }
    // Growing may have moved the block, so the row pointer is taken again.
    row = builder->spanData + builder->rowFirstValue;
    row[builder->valuesInRow] = first;
    row[builder->valuesInRow + 1] = end;
    builder->valuesInRow += 2;
}

// Closes the current row and moves to the next. It must be called once per row, blank ones
// included, or the later rows get wrong positions. After a failure the builder is already released
// and zeroed.
int32_t EndRegionDataRow(RegionDataBuilder *builder) {
    if (!builder->record) return RES_NO_MEMORY;
    if (builder->failed) {
        ForgetRecord(builder);
        return RES_NO_MEMORY;
    }
    RegionData *r = builder->record;
    if (builder->valuesInRow) {
        if (builder->rowIndex >= builder->tableRows) {
            // A row beyond the rectangle begun with.
            ForgetRecord(builder);
            return RES_INVALID_PARAMETER;
        }
        const int32_t *row = builder->spanData + builder->rowFirstValue;
        const int32_t start = row[0], end = row[builder->valuesInRow - 1];
        // The first row with spans fixes the top. Blank rows before it leave no table entry, so
        // table index 0 belongs to the record's top, not to the rectangle's.
        if (!builder->stored) {
            r->bounds.top = builder->currentRow;
            r->bounds.left = start;
            r->bounds.right = end;
        } else {
            r->bounds.left = std::min(r->bounds.left, start);
            r->bounds.right = std::max(r->bounds.right, end);
        }
        // The bottom and the table size move only on rows with spans, so trailing blank rows are
        // left off. Blank, spans, blank, spans, blank gives 3 entries.
        r->bounds.bottom = builder->currentRow + 1;
        // A first stored row with spans 2..5 and 8..9 gets the entry 4, 0, and the next row's
        // values start at byte 16.
        builder->rowTable[2 * builder->rowIndex] = builder->valuesInRow;
        builder->rowTable[2 * builder->rowIndex + 1] = builder->rowFirstValue * 4;
        ++builder->rowIndex;
        builder->rowTableBytes = builder->rowIndex * 8;
        r->rowTableBytes = builder->rowTableBytes;
        r->spanDataBytes += builder->valuesInRow * 4;
        builder->stored = true;
        // Room for one more worst-case row is made ahead of time, so adding spans inside the
        // rectangle need not grow the block.
        const uint64_t wanted = uint64_t{r->spanDataBytes} + builder->rowBytes;
        if (builder->capacity < wanted && !GrowSpanData(builder, wanted)) {
            ForgetRecord(builder);
            return RES_NO_MEMORY;
        }
        builder->rowFirstValue += builder->valuesInRow;
        builder->valuesInRow = 0;
    } else if (builder->stored) {
        ++builder->rowIndex;  // a zero entry, counted once a later row has spans
    }
    ++builder->currentRow;
    return RES_SUCCESS;
}

// Passes ownership of the record to the caller, or returns null when the builder holds none.
RegionData *FinishRegionData(RegionDataBuilder *builder) {
    RegionData *r = builder->record;
    if (!r) return nullptr;
    // No row had spans, so the table sized from the rectangle is dropped. If shrinking fails in
    // the other case, the record keeps the larger block it already points to.
    if (r->rowTableBytes == 0) {
        FreeMemoryAlt(builder->rowTable);
        r->rowTable = nullptr;
    } else if (void *shrunk = ResizeMemoryAlt(builder->rowTable, r->rowTableBytes)) {
        r->rowTable = static_cast<uint32_t *>(shrunk);
    }
    if (r->spanDataBytes == 0) {
        FreeMemoryAlt(builder->spanData);
        r->spanData = nullptr;
    } else if (void *shrunk = ResizeMemoryAlt(builder->spanData, r->spanDataBytes)) {
        r->spanData = static_cast<int32_t *>(shrunk);
    }
    if (IsRectEmpty(&r->bounds)) r->bounds = RECT{0, 0, 0, 0};
    // The builder forgets the blocks, so abandoning it later cannot release what the caller now
    // owns.
    std::memset(builder, 0, sizeof *builder);
    return r;
}

// For dropping a build midway; a failed BeginRegionData or EndRegionDataRow has already done the
// same.
void AbandonRegionData(RegionDataBuilder *builder) { ForgetRecord(builder); }

int32_t RegionToBitmapRegion(HRGN region, RegionData **record) {
    if (!record) return RES_INVALID_PARAMETER;
    RECT box{};
    if (GetRgnBox(region, &box) == ERROR) return RES_INVALID_PARAMETER;
    RegionDataBuilder builder;
    int32_t result = BeginRegionData(&builder, &box);
    if (result != RES_SUCCESS) return result;
    for (int32_t y = box.top; y < box.bottom; ++y) {
        const int32_t *spans = nullptr;
        uint32_t count = 0;
        // Values come as start and end pairs. A row without spans still reaches EndRegionDataRow,
        // which keeps its row number equal to y.
        if (RegionObjectRowSpans(region, y, &spans, &count))
            for (uint32_t i = 0; i + 1 < count; i += 2) AddRegionDataSpan(&builder, spans[i], spans[i + 1]);
        result = EndRegionDataRow(&builder);
        if (result != RES_SUCCESS) return result;
    }
    *record = FinishRegionData(&builder);
    return RES_SUCCESS;
}

// Only the rows of the first record are walked, since the difference cannot reach outside it. The
// result is written only on success.
int32_t SubtractRegionData(RegionData **result, const RegionData *first, const RegionData *second) {
    if (!result || !first || !second) return RES_INVALID_PARAMETER;
    RegionDataBuilder builder;
    int32_t answer = BeginRegionData(&builder, &first->bounds);
    if (answer != RES_SUCCESS) return answer;
    for (int32_t y = first->bounds.top; y < first->bounds.bottom; ++y) {
        const int32_t *a = nullptr, *b = nullptr;
        const uint32_t na = pxview::RecordRow(first, y, &a);
        const uint32_t nb = pxview::RecordRow(second, y, &b);
        // Both rows are sorted, so j moves forward only and is kept from one span of the first
        // record to the next.
        uint32_t j = 0;
        for (uint32_t i = 0; i + 1 < na; i += 2) {
            int32_t start = a[i];
            const int32_t end = a[i + 1];
            // Second-record spans that end before this part starts are done with.
            while (j + 1 < nb && b[j + 1] <= start) j += 2;
            // A separate index is used because one span of the second record can cut several of
            // the first. Taking 2..4 and 6..12 from 0..10 emits 0..2 and 4..6, then start becomes
            // 12 and nothing is left.
            for (uint32_t k = j; k + 1 < nb && b[k] < end && start < end; k += 2) {
                if (b[k] > start) AddRegionDataSpan(&builder, start, b[k]);
                start = std::max(start, b[k + 1]);
            }
            if (start < end) AddRegionDataSpan(&builder, start, end);
        }
        answer = EndRegionDataRow(&builder);
        if (answer != RES_SUCCESS) return answer;
    }
    *result = FinishRegionData(&builder);
    return RES_SUCCESS;
}

namespace {

// Top and bottom come from the first and last run, so the runs must be sorted by row; left and
// right are taken over all runs.
RECT RunListBounds(const ObjectRunList *runs) {
    if (runs->count == 0) return RECT{0, 0, 0, 0};
    RECT r{runs->entries[0].first, runs->entries[0].row, runs->entries[0].first + runs->entries[0].length,
           runs->entries[runs->count - 1].row + 1};
    for (uint32_t i = 1; i < runs->count; ++i) {
        r.left = std::min(r.left, runs->entries[i].first);
        r.right = std::max(r.right, runs->entries[i].first + runs->entries[i].length);
    }
    return r;
}

template <bool Buffer>
int32_t BuildRunsRegion(BitmapDescriptor *descriptor, const ObjectRunList *runs, const BitmapDescriptor *bitmap,
                        BitPixelTest foreground, int32_t *otherPixels, int32_t *foregroundPixels) {
    if (!runs || !descriptor) return RES_INVALID_PARAMETER;
    int32_t other = 0, ink = 0;
    if (otherPixels) *otherPixels = 0;
    if (foregroundPixels) *foregroundPixels = 0;
    uint8_t *row = nullptr;
    // Releases the row buffer on every return below. It refers to the pointer itself, so it sees
    // the address assigned later.
    struct Free {
        uint8_t *&p;
        ~Free() { FreeMemory(p); }
    } freeRow{row};
    if (Buffer) {
        row = static_cast<uint8_t *>(AllocMemory(static_cast<size_t>(std::max(bitmap->bytesPerLine, 1))));
        if (!row) return RES_NO_MEMORY;
    }
    const RECT bounds = RunListBounds(runs);
    RegionDataBuilder builder;
    int32_t result = BeginRegionData(&builder, &bounds);
    if (result != RES_SUCCESS) return result;
    for (uint32_t i = 0; i < runs->count; ++i) {
        const ObjectRun &run = runs->entries[i];
        // Closes the previous run's row and the blank ones after it: going from row 4 to row 6
        // ends rows 4 and 5.
        if (i > 0 && run.row != runs->entries[i - 1].row) {
            // Rows between two runs' rows have no spans.
            for (int32_t y = runs->entries[i - 1].row; y < run.row; ++y) {
                result = EndRegionDataRow(&builder);
                if (result != RES_SUCCESS) return result;
            }
        }
        AddRegionDataSpan(&builder, run.first, run.first + run.length);
        if (Buffer) GetBitmapRow(bitmap, row, run.row, static_cast<uint32_t>(bitmap->bytesPerLine));
        for (int32_t x = run.first; x < run.first + run.length; ++x) {
            if (foreground(bitmap, row, run.row, x))
                ++ink;
            else
                ++other;
        }
    }
    // The loop closes a row only when a later one begins, so the last is closed here. An empty
    // list has no row to close.
    if (runs->count) {
        result = EndRegionDataRow(&builder);
        if (result != RES_SUCCESS) return result;
    }
    descriptor->regionData = FinishRegionData(&builder);
    if (otherPixels) *otherPixels = other;
    if (foregroundPixels) *foregroundPixels = ink;
    return RES_SUCCESS;
}

}  // namespace

// The pixel test gets a null row pointer here and must read the pixel through the bitmap.
int32_t BuildObjectRegion(BitmapDescriptor *descriptor, const ObjectRunList *runs, const BitmapDescriptor *bitmap,
                          BitPixelTest foreground, int32_t *otherPixels, int32_t *foregroundPixels) {
    return BuildRunsRegion<false>(descriptor, runs, bitmap, foreground, otherPixels, foregroundPixels);
}

// Fetches the row of each run into a buffer first, so the pixel test can read from that.
int32_t BuildObjectRegionRow(BitmapDescriptor *descriptor, const ObjectRunList *runs,
                             const BitmapDescriptor *bitmap, BitPixelTest foreground, int32_t *otherPixels,
                             int32_t *foregroundPixels) {
    return BuildRunsRegion<true>(descriptor, runs, bitmap, foreground, otherPixels, foregroundPixels);
}
