// Sums of palette bitmaps whose colour order field says grey (2): they are summed as the
// same palettes of colour order 1, never as 16-bit grey rows.
#include "pxproc.h"

#include <gtest/gtest.h>

#include "support/fixtures.h"

#include <vector>

namespace {

std::vector<uint32_t> Sum(int order) {
    BitmapList list = nullptr;
    EXPECT_EQ(CreateBitmapList(&list), RES_SUCCESS);
    for (int k = 0; k < 2; ++k) {
        pxtest::Bitmap b = pxtest::MakeBitmap(5, 3, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, order);
        BitmapDescriptor item = *b;
        *b = BitmapDescriptor{};  // the list owns it now
        EXPECT_EQ(InsertBitmapListItem(list, -1, &item), RES_SUCCESS);
    }
    BitmapDescriptor destination{};
    destination.size = PX_DESCRIPTOR_SIZE;
    EXPECT_EQ(PX_AddBitmaps(&destination, PX_DESCRIPTOR_SIZE, list, 1), RES_SUCCESS) << order;
    std::vector<uint32_t> samples;
    if (destination.flags & BITMAP_FLAG_ALLOCATED) {
        samples = pxtest::ReadSamples(destination);
        FreeBitmap(&destination);
    }
    DestroyBitmapList(list);
    return samples;
}

TEST(SumsGreyOrder, PalettesSumAsColour) { EXPECT_EQ(Sum(BITMAP_ORDER_GRAY), Sum(BITMAP_ORDER_BGR)); }

}  // namespace
