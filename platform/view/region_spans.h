// Region handles for the device-context code: a handle's spans by row (a clip region,
// frames drawn on spans) and its box, and handles made from or holding span records.
#pragma once

#include "platform/view/span_engine.h"

// Spans of one row of the handle's region (absolute columns, two values per span) as a
// pointer into the region and the number of values; 1, or 0 for a null or foreign
// handle. The pointer stays valid until the region is changed or deleted.
int32_t RegionObjectRowSpans(HRGN region, int32_t row, const int32_t **spans, uint32_t *count);
// Box and kind as GetRgnBox answers them.
int32_t RegionObjectBounds(HRGN region, RECT *box);
// True for a live region handle.
bool IsRegionObject(HRGN region);
// The handle's record (null when empty or for a foreign handle); owned by the handle.
const RegionData *RegionObjectRecord(HRGN region);
// A new handle that takes over the record (null is the empty region); on failure the
// record is freed and null answered.
HRGN CreateRegionObject(RegionData *record);
// Gives the handle a new record, freeing its old one; false (record freed) for a foreign
// handle.
bool ReplaceRegionObjectRecord(HRGN region, RegionData *record);
