// Out-of-memory sweep: runs an operation once per allocation it makes, failing exactly
// that allocation, on small pictures of several depths, orientations and regions.
#pragma once

#include "pxproc.h"

#include <functional>
#include <string>

namespace pxtest {

// Each call whose allocation was refused must answer RES_NO_MEMORY, or, where the refusal
// was absorbed (a best-effort shrink), the answer and bitmap of the call without refusals;
// every call must leave the bitmap allocated in its own orientation; with no refusal the
// call answers RES_SUCCESS (or a refusal of the depth: RES_NEEDS_COLOR,
// RES_INVALID_PARAMETER). The operation must give the same result on the same picture.
// Failures are reported through gtest expectations naming the case.
// What a refused call must leave: `Any` checks only the answer, orientation and allocation;
// `Unchanged` also the pixels, palette and region; `UnchangedWhenTurned` those only on the
// pictures stored in another orientation than 1, which the operation works on as a copy.
enum class OnFailure { Any, Unchanged, UnchangedWhenTurned };

// The pictures are 9 x 7 unless an operation needs other sides (powers of two, say).
// anyAnswer: without a refusal any result code but RES_NO_MEMORY is accepted (arguments
// that are refused on some pictures).
void SweepAllocationFailures(const std::string &name, const std::function<int32_t(BitmapDescriptor *)> &run,
                             OnFailure onFailure = OnFailure::Any, int width = 9, int height = 7,
                             bool anyAnswer = false);
// The same sweep over the first `pictures` of its pictures only (24 bits upright, 24 bits
// turned to orientation 3 with a region, 8-bit palette with a region, 16-bit grey, 48 bits
// turned to orientation 6 with a region), for operations whose every run is long whatever
// the picture's size.
void SweepAllocationFailuresOn(int pictures, const std::string &name,
                               const std::function<int32_t(BitmapDescriptor *)> &run,
                               OnFailure onFailure = OnFailure::Any, int width = 9, int height = 7,
                               bool anyAnswer = false);

// The same sweep over 1-bit pages of specks, for the document cleanups: palettes of both
// orders (black then white, white then black), with and without a region, orientations 1,
// 3 and 6, and pages whose rows are reached only by copies (BITMAP_FLAG_INDIRECT without
// BITMAP_FLAG_ADDRESSABLE).
void SweepOneBitAllocationFailures(const std::string &name, const std::function<int32_t(BitmapDescriptor *)> &run,
                                   OnFailure onFailure = OnFailure::Any, int width = 24, int height = 16,
                                   bool anyAnswer = false);

// Lets every allocation through for its lifetime (to build a second bitmap inside a run),
// then puts the refusal still to come back.
class AllocationsAllowed {
public:
    AllocationsAllowed();
    ~AllocationsAllowed();
    AllocationsAllowed(const AllocationsAllowed &) = delete;
    AllocationsAllowed &operator=(const AllocationsAllowed &) = delete;

private:
    int64_t left_;
};

}  // namespace pxtest
