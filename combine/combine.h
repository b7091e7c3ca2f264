// Combine family: the engine that other families paste, mask and merge through.
#pragma once

#include "frame/frame.h"

#include <cstdint>

// The worker of PX_CombineBitmapExt, after the entry checks and the copy of a source that
// shares the destination's pixels: the source must not share them. Switches both bitmaps
// to orientation 1 and back, restores the destination's region on every exit, and answers
// 1, RES_INVALID_PARAMETER (a channel field above 3) or the first failure.
int32_t CombineBitmapExtImpl(BitmapDescriptor *destination, int32_t destinationLeft,
                             int32_t destinationTop, int32_t width, int32_t height,
                             BitmapDescriptor *source, int32_t sourceLeft, int32_t sourceTop,
                             uint32_t flags);
