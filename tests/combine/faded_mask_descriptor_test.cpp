// A faded mask cannot be made into the descriptor of the bitmap it is made from.
#include "pxproc.h"

#include <gtest/gtest.h>

#include "support/fixtures.h"
#include "support/regions.h"

namespace {

TEST(FadedMaskDescriptor, TheBitmapsOwnDescriptorIsRefused) {
    pxtest::Bitmap b = pxtest::MakeBitmap(6, 5, 24, {});
    pxtest::SetPictureRegion(*b, {"", ".##", ".##"});
    const auto before = pxtest::ReadSamples(*b);
    uint8_t *data = b->data;
    EXPECT_EQ(PX_CreateFadedMask(b.get(), b.get(), PX_DESCRIPTOR_SIZE, 2, 1, 1, 0, 0, 8, 0), RES_INVALID_PARAMETER);
    EXPECT_EQ(b->data, data);
    EXPECT_EQ(b->width, 6);
    EXPECT_EQ(pxtest::ReadSamples(*b), before);
}

}  // namespace
