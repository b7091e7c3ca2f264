// Copying and releasing region records; the kernel's CopyBitmap and FreeBitmap call the
// first two for a bitmap's region.
#pragma once

#include "pxproc/region.h"

PX_BEGIN_DECLS

// Deep copy (record, row table, span data); null for a null record or on failure.
RegionData *CopyRegionRecord(const RegionData *record);
// Releases record, row table and span data; null is ignored.
void FreeRegionData(RegionData *record);
// A private copy of the bitmap's region record; null without a region or on failure.
RegionData *CopyRegionData(const BitmapDescriptor *bitmap);

PX_END_DECLS
