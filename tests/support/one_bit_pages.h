// One-bit page fixtures for the document tests: pages drawn as pictures ('#' ink, '.'
// paper) in either palette order, boxes of ink drawn into pictures, and the ink read back.
#pragma once

#include "support/fixtures.h"
#include "support/regions.h"

#include <vector>

namespace pxtest {

// A 1-bit page of the picture: black then white palette, or white then black.
Bitmap OneBitPage(const Picture &picture, bool whiteFirst = false);
// Every pixel of a 1-bit page, '#' where it is black, inside the region or not.
Picture InkPicture(const BitmapDescriptor &page);
// A w x h picture of paper with boxes of ink, each {left, top, width, height}.
Picture InkBoxes(int w, int h, const std::vector<std::vector<int>> &boxes);

}  // namespace pxtest
