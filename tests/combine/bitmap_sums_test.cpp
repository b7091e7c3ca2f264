/*
 * Checks the calls that add up or average a list of bitmaps into a fresh destination, with and
 * without weights. The destination begins as a copy of the first listed bitmap, and the others are
 * then combined into the area they share. The tests go through Sum, which lends their bitmaps to a
 * kernel list for the length of one call and picks the plain or the weighted entry. Where a
 * failure matters, they also check whether the old destination was kept or freed.
 */
#include "support/allocation_sweep.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <vector>

using namespace pxtest;

namespace {

// A kernel list that borrows the test's bitmaps and gives them back (never freeing them).
class LentList {
public:
    LentList() { created_ = CreateBitmapList(&list_); }
    // A list that was not created has nothing to give back. Otherwise the entries are taken out
    // before the list is destroyed, because the bitmaps still belong to the test.
    ~LentList() {
        if (created_ != RES_SUCCESS) return;
        uint32_t count = 0;
        GetBitmapListCount(list_, &count);
        // The index stays 0 because the remaining entries move up after a removal; removing at i
        // would run past the end half way through.
        for (uint32_t i = 0; i < count; ++i) RemoveBitmapListItem(list_, 0, nullptr);
        DestroyBitmapList(list_);
    }
    // Index -1 appends, so the lending order is the list order, and the first bitmap lent is the
    // one the destination copies. If creation failed, that status is returned and the list is not
    // touched.
    int32_t Lend(const BitmapDescriptor *bitmap) {
        return created_ != RES_SUCCESS ? created_ : InsertBitmapListItem(list_, -1, bitmap);
    }
    BitmapList get() const { return list_; }
    int32_t created() const { return created_; }

private:
    BitmapList list_ = nullptr;
    // Starts as a failure and is overwritten by the constructor body with the real status.
    int32_t created_ = RES_FAILURE;
};

// Weights have three states: a null pointer picks PX_AddBitmaps, an empty vector picks the
// weighted call with null weights, and a filled vector is passed on. No count goes with the
// weights, so a filled vector needs one entry per listed bitmap.
int32_t Sum(Bitmap &destination, std::vector<Bitmap *> bitmaps, uint32_t flags,
            const std::vector<uint32_t> *weights = nullptr) {
    // Lives until the result has been computed; its destructor then hands the bitmaps back.
    LentList list;
    for (Bitmap *b : bitmaps) EXPECT_EQ(list.Lend(b->get()), RES_SUCCESS);
    if (weights)
        return PX_AddWeightedBitmaps(destination.get(), PX_DESCRIPTOR_SIZE, list.get(),
                                     weights->empty() ? nullptr : weights->data(), flags);
    return PX_AddBitmaps(destination.get(), PX_DESCRIPTOR_SIZE, list.get(), flags);
}

}  // namespace

TEST(BitmapSums, DocumentedSamples) {
    struct Case {
        const char *name;
        std::vector<uint32_t> levels;
        uint32_t flags;
        std::vector<uint32_t> weights;  // empty: null weights
        bool weightedForm;
        uint32_t expected;
    };
    // Flags 1 and 2 are the average and the clamped sum, 3 and 4 their weighted forms.
    // Weighted-sum terms are percentages cut off one by one: 201 * 50 / 100 = 100 and 101 * 50 /
    // 100 = 50 make 150, where adding first would give 151. The weighted average divides by the
    // sum of weights, (100 * 1 + 200 * 3) / 4 = 175, and a zero sum yields 0 instead of a
    // division.
    const Case cases[] = {
        {"one bitmap, average", {77}, 1, {}, false, 77},
        {"one bitmap, sum", {77}, 2, {}, false, 77},
        {"average", {200, 100}, 1, {}, false, 150},
        {"clamped sum", {200, 100}, 2, {}, false, 255},
        {"weighted sum, terms truncated", {201, 101}, 4, {50, 50}, true, 150},
        {"weighted average", {100, 200}, 3, {1, 3}, true, 175},
        {"weighted average of zero weights", {100, 200}, 3, {0, 0}, true, 0},
        {"weighted sum clamped", {200, 100}, 4, {100, 100}, true, 255},
        {"flags 3 without weights average", {200, 100}, 3, {}, true, 150},
        {"flags 4 without weights sum", {200, 100}, 4, {}, true, 255},
        {"flags 1 ignore weights", {200, 100}, 1, {0, 300}, true, 150},
        {"average of three, truncated", {10, 20, 31}, 1, {}, false, 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Bitmap> bitmaps;
        for (uint32_t level : c.levels) bitmaps.push_back(MakeBitmap(3, 2, 8, std::vector<uint32_t>(6, level)));
        std::vector<Bitmap *> pointers;
        // Addresses are taken only after the vector is complete, since a later push_back could
        // move the bitmaps.
        for (Bitmap &b : bitmaps) pointers.push_back(&b);
        Bitmap destination;
        ASSERT_EQ(Sum(destination, pointers, c.flags, c.weightedForm ? &c.weights : nullptr), RES_SUCCESS);
        EXPECT_EQ(destination->bitsPerPixel, 8);
        EXPECT_EQ(ReadSamples(*destination), std::vector<uint32_t>(6, c.expected));
        // The list bitmaps are only read.
        EXPECT_EQ(ReadSamples(*bitmaps[0]), std::vector<uint32_t>(6, c.levels[0]));
    }
}

// Colour pixels and the two 16-bit layouts, sample by sample.
TEST(BitmapSums, LayoutsAverageEverySample) {
    {
        // Odd totals are cut off, not rounded: (30 + 51) / 2 = 40 and (60 + 255) / 2 = 157.
        Bitmap a = MakeBitmap(2, 1, 24, {10, 20, 30, 40, 50, 60}), b = MakeBitmap(2, 1, 24, {30, 40, 51, 0, 0, 255});
        Bitmap destination;
        ASSERT_EQ(Sum(destination, {&a, &b}, 1), RES_SUCCESS);
        EXPECT_EQ(ReadSamples(*destination), (std::vector<uint32_t>{20, 30, 40, 20, 25, 157}));
    }
    {
        Bitmap a = MakeBitmap(2, 1, 16, {1000, 65535}, BITMAP_ORDER_GRAY);
        // Two samples of 65535 must average to 65535, so the running total needs more than 16
        // bits.
        Bitmap b = MakeBitmap(2, 1, 16, {3001, 65535}, BITMAP_ORDER_GRAY);
        Bitmap destination;
        ASSERT_EQ(Sum(destination, {&a, &b}, 1), RES_SUCCESS);
        EXPECT_EQ(ReadSamples(*destination), (std::vector<uint32_t>{2000, 65535}));
        // The destination still holds the average from the call before; it is replaced, not added
        // to.
        ASSERT_EQ(Sum(destination, {&a, &b}, 2), RES_SUCCESS);
        EXPECT_EQ(ReadSamples(*destination), (std::vector<uint32_t>{4001, 65535}));
    }
    {
        Bitmap a = MakeBitmap(1, 1, 48, {1000, 2000, 60000}), b = MakeBitmap(1, 1, 48, {3000, 2001, 60000});
        Bitmap destination;
        ASSERT_EQ(Sum(destination, {&a, &b}, 2), RES_SUCCESS);
        EXPECT_EQ(ReadSamples(*destination), (std::vector<uint32_t>{4000, 4001, 65535}));
        // A weight above 100 amplifies: 1000 * 50 / 100 + 3000 * 200 / 100 = 6500. The third
        // sample reaches 150000 and is clamped.
        const std::vector<uint32_t> weights = {50, 200};
        ASSERT_EQ(Sum(destination, {&a, &b}, 4, &weights), RES_SUCCESS);
        EXPECT_EQ(ReadSamples(*destination), (std::vector<uint32_t>{6500, 5002, 65535}));
    }
}

TEST(BitmapSums, CommonAreaIsTheSmallestSizeAndTheCopysRegion) {
    Bitmap big = MakeBitmap(4, 3, 8, std::vector<uint32_t>(12, 100));
    Bitmap small = MakeBitmap(2, 2, 8, std::vector<uint32_t>(4, 50));
    Bitmap destination;
    // The result has the first bitmap's size. Only the top left 2 by 2 pixels get 100 + 50; the
    // rest keep the copied 100.
    ASSERT_EQ(Sum(destination, {&big, &small}, 2), RES_SUCCESS);
    EXPECT_EQ(ReadSamples(*destination),
              (std::vector<uint32_t>{150, 150, 100, 100, 150, 150, 100, 100, 100, 100, 100, 100}));

    // The first bitmap's region comes with the copy: only its pixels change.
    Bitmap other = MakeBitmap(4, 3, 8, std::vector<uint32_t>(12, 20));
    const Picture region = {"....", ".##.", "..#."};
    SetPictureRegion(*big, region);
    ASSERT_EQ(Sum(destination, {&big, &other}, 2), RES_SUCCESS);
    const std::vector<uint32_t> got = ReadSamples(*destination);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(got[y * 4 + x], region[y][x] == '#' ? 120u : 100u) << x << "," << y;
    EXPECT_EQ(RegionPicture(*destination), region);
}

// A bitmap stored bottom row first, listed twice: read in the top-row-first view, and the
// list's own bitmaps keep their pixels and orientation.
TEST(BitmapSums, BitmapListedTwiceInAnotherOrientation) {
    Bitmap turned = MakeBitmap(2, 2, 8, {1, 2, 3, 4});
    turned->orientation = 4;  // rows stored bottom first
    Bitmap plain = MakeBitmap(2, 2, 8, {10, 20, 30, 40});
    // Kept to show that the list member was not turned in place, which could replace its pixel
    // buffer.
    const uint8_t *pixels = turned->data;
    Bitmap destination;
    // The displayed top row of turned is 3, 4, so the first sample is 10 + 3 + 3 = 16. Being
    // listed twice, turned counts twice.
    ASSERT_EQ(Sum(destination, {&plain, &turned, &turned}, 2), RES_SUCCESS);
    // plain's top row meets turned's displayed top row, which is its stored row 1.
    EXPECT_EQ(ReadSamples(*destination), (std::vector<uint32_t>{16, 28, 32, 44}));
    EXPECT_EQ(turned->orientation, 4);
    EXPECT_EQ(turned->data, pixels);
    EXPECT_EQ(ReadSamples(*turned), (std::vector<uint32_t>{1, 2, 3, 4}));

    // With the turned bitmap first the destination keeps its orientation.
    ASSERT_EQ(Sum(destination, {&turned, &plain}, 2), RES_SUCCESS);
    EXPECT_EQ(destination->orientation, 4);
    EXPECT_EQ(ReadSamples(*destination), (std::vector<uint32_t>{31, 42, 13, 24}));
}

TEST(BitmapSums, FailuresAndTheDestination) {
    Bitmap a = MakeBitmap(2, 1, 8, {1, 2}), b = MakeBitmap(2, 1, 8, {3, 4});
    {
        LentList empty;
        Bitmap destination = MakeBitmap(1, 1, 8, {9});
        // The call takes the size from its argument and writes it into the descriptor, so a wrong
        // size field is not an error here. It is written even though the empty list is then
        // refused.
        destination->size = 0;
        EXPECT_EQ(PX_AddBitmaps(destination.get(), PX_DESCRIPTOR_SIZE, empty.get(), 1), RES_INVALID_PARAMETER);
        EXPECT_EQ(destination->size, PX_DESCRIPTOR_SIZE);
        EXPECT_EQ(ReadSamples(*destination), std::vector<uint32_t>{9});
        EXPECT_EQ(PX_AddWeightedBitmaps(destination.get(), PX_DESCRIPTOR_SIZE, empty.get(), nullptr, 3),
                  RES_INVALID_PARAMETER);
        EXPECT_EQ(ReadSamples(*destination), std::vector<uint32_t>{9});
        EXPECT_EQ(PX_AddBitmaps(destination.get(), PX_DESCRIPTOR_SIZE - 1, empty.get(), 1), RES_INVALID_STRUCT_SIZE);
        EXPECT_EQ(PX_AddBitmaps(nullptr, PX_DESCRIPTOR_SIZE, empty.get(), 1), RES_NULL_POINTER);
        EXPECT_EQ(PX_AddWeightedBitmaps(nullptr, PX_DESCRIPTOR_SIZE, empty.get(), nullptr, 1), RES_NULL_POINTER);
    }
    // Flags outside the accepted ones: the destination is freed and left empty.
    for (uint32_t flags : {0u, 5u, 3u, 4u}) {
        Bitmap destination = MakeBitmap(1, 1, 8, {9});
        EXPECT_EQ(Sum(destination, {&a, &b}, flags), RES_INVALID_PARAMETER) << flags;
        EXPECT_FALSE(destination->flags & BITMAP_FLAG_ALLOCATED);
        EXPECT_EQ(destination->width, 0);
    }
    const std::vector<uint32_t> weights = {1, 1};
    Bitmap destination;
    EXPECT_EQ(Sum(destination, {&a, &b}, 5, &weights), RES_INVALID_PARAMETER);
    EXPECT_FALSE(destination->flags & BITMAP_FLAG_ALLOCATED);

    // A stop from the status callback leaves the destination empty too.
    {
        // The second report answers 7, which comes back as the result.
        StatusRecorder recorder(2, 7);
        Bitmap tall = MakeBitmap(1, 4, 8, {1, 2, 3, 4});
        EXPECT_EQ(Sum(destination, {&tall, &tall}, 1), 7);
        EXPECT_FALSE(destination->flags & BITMAP_FLAG_ALLOCATED);
    }
    StatusRecorder recorder;
    Bitmap tall = MakeBitmap(1, 4, 8, {1, 2, 3, 4});
    // The destination emptied by the stopped call can be used again as it is. Four rows give five
    // reports, the first before any work.
    ASSERT_EQ(Sum(destination, {&tall, &tall}, 1), RES_SUCCESS);
    EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 25, 50, 75, 100}));
}

// The destination is a view of a list member: those pixels belong to the list and must
// be neither read after freeing nor freed.
TEST(BitmapSums, DestinationSharingAListMembersPixels) {
    Bitmap a = MakeBitmap(2, 1, 8, {100, 200}), b = MakeBitmap(2, 1, 8, {50, 50});
    // A bare descriptor carrying a's flags and pixel pointer, so by its flags alone it looks like
    // the owner of those pixels.
    BitmapDescriptor view = *a;
    for (BitmapDescriptor *target : {&view}) {
        LentList list;
        ASSERT_EQ(list.Lend(a.get()), RES_SUCCESS);
        ASSERT_EQ(list.Lend(b.get()), RES_SUCCESS);
        ASSERT_EQ(PX_AddBitmaps(target, PX_DESCRIPTOR_SIZE, list.get(), 1), RES_SUCCESS);
    }
    // The view must have received a buffer of its own, with (100 + 50) / 2 = 75 and (200 + 50) / 2
    // = 125, while a keeps its samples.
    EXPECT_NE(view.data, a->data);
    EXPECT_EQ(ReadSamples(view), (std::vector<uint32_t>{75, 125}));
    EXPECT_EQ(ReadSamples(*a), (std::vector<uint32_t>{100, 200}));
    // No Bitmap object stands behind view, so its new pixels have to be freed by hand.
    FreeBitmap(&view);
}

TEST(BitmapSums, OutOfMemory) {
    // The list is built by hand here because Sum reports a failed Lend as a test failure, whereas
    // in a sweep such a failure is a normal outcome to be returned.
    SweepAllocationFailures("add bitmaps", [](BitmapDescriptor *b) {
        LentList list;
        int32_t result = list.created();
        if (result == RES_SUCCESS) result = list.Lend(b);
        if (result == RES_SUCCESS) result = list.Lend(b);
        if (result != RES_SUCCESS) return result;
        BitmapDescriptor destination{};
        result = PX_AddBitmaps(&destination, PX_DESCRIPTOR_SIZE, list.get(), 1);
        // Freed only if the call left pixels behind, so that neither a failed nor a successful run
        // leaks.
        if (destination.flags & BITMAP_FLAG_ALLOCATED) FreeBitmap(&destination);
        return result;
    });
    SweepAllocationFailures("add weighted bitmaps", [](BitmapDescriptor *b) {
        LentList list;
        int32_t result = list.created();
        if (result == RES_SUCCESS) result = list.Lend(b);
        if (result == RES_SUCCESS) result = list.Lend(b);
        if (result != RES_SUCCESS) return result;
        // Two weights, because b was lent twice.
        const uint32_t weights[] = {30, 70};
        BitmapDescriptor destination{};
        result = PX_AddWeightedBitmaps(&destination, PX_DESCRIPTOR_SIZE, list.get(), weights, 3);
        if (destination.flags & BITMAP_FLAG_ALLOCATED) FreeBitmap(&destination);
        return result;
    });
}
