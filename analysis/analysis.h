// Analysis family: the shape engines that other families call.
#pragma once

#include "frame/frame.h"

#include <cstdint>

// ---- holes removal --------------------------------------------------------------------
// Fills the holes of the bitmap's region: every area outside the region that cannot reach
// the outside of the region's bounds through pixels sharing an edge joins the region
// (areas meeting only at a corner count as enclosed). Only the region changes, and only
// on success; the region outside the bitmap is dropped. Checks, in this order: null
// RES_NULL_POINTER, size RES_INVALID_STRUCT_SIZE, no pixels RES_FAILURE, no region
// RES_INVALID_PARAMETER; signed samples are not refused. Answers 1 or RES_NO_MEMORY
// (the region as it was). No progress is reported.
int32_t RemoveRegionHoles(BitmapDescriptor *bitmap);

