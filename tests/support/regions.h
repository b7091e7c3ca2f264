// Region fixtures: regions drawn as pictures ('#' inside, '.' outside), row spans read
// back, and region records built by hand the way the document-cleanup code builds them.
#pragma once

#include "pxproc.h"

#include <string>
#include <vector>

namespace pxtest {

using Picture = std::vector<std::string>;

// The bitmap's region over its own area as IsPointInBitmapRegion answers it.
Picture RegionPicture(const BitmapDescriptor &bitmap);
// A handle's region over (0, 0, width, height) as PtInRegion answers it.
Picture HandlePicture(HRGN region, int width, int height);

// GetBitmapRegionRowSpans of one row, as a list.
std::vector<int32_t> RowSpans(const BitmapDescriptor &bitmap, int32_t row);

// A record of rows top, top + 1, ... each given as span values (first, after-last
// pairs); empty rows keep zero entries; trailing empty rows are left out of the table.
// Allocated like library-built records (private bytes zero); free with FreeRegionData.
RegionData *HandRecord(int32_t top, const std::vector<std::vector<int32_t>> &rows);
// The '#' pixels of a picture (row 0 at `top`, column 0 at `left`) as such a record.
RegionData *PictureRecord(const Picture &picture, int32_t left = 0, int32_t top = 0);
// Gives the bitmap the picture's pixels as its region (replacing any region).
void SetPictureRegion(BitmapDescriptor &bitmap, const Picture &picture);

// Deletes a region handle on scope exit.
struct RegionHandle {
    HRGN handle = nullptr;
    explicit RegionHandle(HRGN h = nullptr) : handle(h) {}
    ~RegionHandle();
    RegionHandle(const RegionHandle &) = delete;
    RegionHandle &operator=(const RegionHandle &) = delete;
    HRGN get() const { return handle; }
};

}  // namespace pxtest
