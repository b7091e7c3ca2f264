// Shared steps of the bitmap region calls: descriptor checks and combining a newly built
// region into a bitmap's by a combine mode.
#pragma once

#include "platform/view/span_engine.h"

namespace pxview {

// 1, RES_NULL_POINTER or RES_INVALID_STRUCT_SIZE.
int32_t CheckBitmap(const BitmapDescriptor *bitmap);
// (0, 0, width, height).
RECT BitmapRect(const BitmapDescriptor *bitmap);
// Takes over `given` (null stands for a failed build: RES_NO_MEMORY) and combines it into
// the bitmap's region by the mode (0..6, checked by the caller); the bitmap is unchanged
// on failure.
int32_t CombineIntoBitmap(BitmapDescriptor *bitmap, RegionData *given, int32_t mode);
// Moves a record by the transform's offsets; RES_INVALID_PARAMETER on overflow.
int32_t ApplyTransform(RegionData *record, const RegionTransform *transform);

}  // namespace pxview
