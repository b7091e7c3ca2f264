// Out-of-memory sweep: runs an operation once per allocation it makes, failing exactly
// that allocation, on small pictures of several depths, orientations and regions.
#pragma once

#include "pxproc.h"

#include <functional>
#include <string>

namespace pxtest {

// Each call whose allocation was refused must answer RES_NO_MEMORY, and every call must
// leave the bitmap allocated in its own orientation; with no refusal the call answers
// RES_SUCCESS (or a refusal of the depth: RES_NEEDS_COLOR, RES_INVALID_PARAMETER).
// Failures are reported through gtest expectations naming the case.
void SweepAllocationFailures(const std::string &name, const std::function<int32_t(BitmapDescriptor *)> &run);

}  // namespace pxtest
