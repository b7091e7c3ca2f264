// Copying and releasing region records; the kernel's CopyBitmap and FreeBitmap call the
// first two for a bitmap's region.
#pragma once

#include "pxproc/region.h"

PX_BEGIN_DECLS

// Deep copy (record, row table, span data); null for a null record or on failure.
RegionData *CopyRegionRecord(const RegionData *record);
// FreeRegionData and CopyRegionData are public (pxproc/region.h).

PX_END_DECLS
