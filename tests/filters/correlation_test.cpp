/*
 * Checks the two template searches, PX_CorrelationBitmap for one template and
 * PX_CorrelationListBitmap for a list of them, by the positions, counts, list indexes, status
 * codes and progress they give back. Images are built from flat sample lists, some with templates
 * copied in by Paste at known places, and Points turns the matches found into comparable pairs. A
 * LentList holds bitmaps that belong to the test, so it has to be declared after them: locals are
 * destroyed in reverse order, and its destructor must run while they still exist.
 */
#include "support/filter_reference.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <vector>

using namespace pxtest;

namespace {

// One pixel layout per row. limit is the number of values one sample can take, so it must agree
// with bpp / channels: 48 / 3 gives 16 bits and 65536, 24 / 3 gives 8 bits and 256.
struct Format {
    int bpp, order, channels;
    uint32_t limit;
};
const Format kFormats[] = {{8, BITMAP_ORDER_BGR, 1, 256},
                           {24, BITMAP_ORDER_BGR, 3, 256},
                           {16, BITMAP_ORDER_GRAY, 1, 65536},
                           {48, BITMAP_ORDER_BGR, 3, 65536}};

// Copies a w x h block of samples into an image's sample list at (x, y).
void Paste(std::vector<uint32_t> &image, int imageWidth, const std::vector<uint32_t> &block, int w,
           int h, int x, int y, int channels) {
    // Offsets count samples, not pixels: a paste at (2, 1) into a 20-wide image of 3 channels
    // starts at (1 * 20 + 2) * 3 = 66. Nothing is clipped, so x + w must stay within imageWidth,
    // or a row would run on into the next image row.
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w * channels; ++i)
            image[((size_t)(y + j) * imageWidth + x) * channels + i] = block[(size_t)j * w * channels + i];
}

std::vector<std::pair<int, int>> Points(const std::vector<POINT> &points, uint32_t count) {
    std::vector<std::pair<int, int>> out;
    // The buffers are larger than the number of matches, so count bounds the copy and must not
    // exceed the buffer's size.
    for (uint32_t i = 0; i < count; ++i)
        out.emplace_back(points[i].x, points[i].y);
    return out;
}

// A list that lends bitmaps it does not own; they are taken back before destruction.
struct LentList {
    BitmapList list = nullptr;
    explicit LentList(std::vector<BitmapDescriptor *> items) {
        CreateBitmapList(&list);
        // Position -1 adds at the end, so list indexes follow the order of items: in {other,
        // templ}, templ has index 1.
        for (BitmapDescriptor *item : items)
            InsertBitmapListItem(list, -1, item);
    }
    ~LentList() {
        uint32_t n = 0;
        GetBitmapListCount(list, &n);
        // The remaining items move down after each removal, so taking index 0 n times empties the
        // list.
        while (n-- > 0)
            RemoveBitmapListItem(list, 0, nullptr);
        DestroyBitmapList(list);
    }
};

}  // namespace

TEST(Correlation, FindsPastedTemplatesOnEveryDepth) {
    const int w = 20, h = 12, tw = 4, th = 3;
    for (const Format &f : kFormats) {
        SCOPED_TRACE(testing::Message() << "bpp " << f.bpp);
        auto samples = NoiseSamples((size_t)w * h * f.channels, f.limit, 3 + f.bpp);
        const auto first = NoiseSamples((size_t)tw * th * f.channels, f.limit, 11 + f.bpp);
        const auto second = NoiseSamples((size_t)tw * th * f.channels, f.limit, 29 + f.bpp);
        // The three blocks share no pixel: the last two both touch row 8, but in columns 11 to 14
        // and 7 to 10. An overlap would damage the earlier paste, which then could not match
        // exactly.
        Paste(samples, w, first, tw, th, 2, 1, f.channels);
        Paste(samples, w, first, tw, th, 11, 6, f.channels);
        Paste(samples, w, second, tw, th, 7, 8, f.channels);
        Bitmap image = MakeBitmap(w, h, f.bpp, samples, f.order);
        Bitmap templ = MakeBitmap(tw, th, f.bpp, first, f.order);
        Bitmap other = MakeBitmap(tw, th, f.bpp, second, f.order);

        std::vector<POINT> points(8);
        // The odd starting values, 99 here and 77 in indexes, make an output that was not written
        // show up in the comparisons.
        uint32_t count = 99;
        ASSERT_EQ(PX_CorrelationBitmap(image.get(), templ.get(), points.data(), 8, &count, 1, 1, 100), 1);
        EXPECT_EQ(Points(points, count), (std::vector<std::pair<int, int>>{{2, 1}, {11, 6}}));

        LentList list({other.get(), templ.get()});
        std::vector<uint32_t> indexes(8, 77);
        ASSERT_EQ(PX_CorrelationListBitmap(image.get(), list.list, points.data(), indexes.data(), 8,
                                           &count, 1, 1, 100),
                  1);
        // Matches come in row order, not item by item: item 1 is found at y = 1 and y = 6 before
        // item 0 at y = 8, hence the indexes 1, 1, 0.
        EXPECT_EQ(Points(points, count), (std::vector<std::pair<int, int>>{{2, 1}, {11, 6}, {7, 8}}));
        EXPECT_EQ(std::vector<uint32_t>(indexes.begin(), indexes.begin() + count),
                  (std::vector<uint32_t>{1, 1, 0}));
    }
}

TEST(Correlation, NextPositionAfterAMatchDiffersBetweenTheTwoSearches) {
    // Threshold 0 matches every free position; x step 3 on a 12-wide image, 2-wide template.
    Bitmap image = MakeBitmap(12, 2, 8, {});
    Bitmap templ = MakeBitmap(2, 2, 8, {});
    std::vector<POINT> points(16);
    std::vector<uint32_t> indexes(16);
    uint32_t count = 0;
    ASSERT_EQ(PX_CorrelationBitmap(image.get(), templ.get(), points.data(), 16, &count, 3, 1, 0), 1);
    // After a match the single search moves on 4 columns, which is width 2 plus step 3 less 1.
    // From 8 that leads to 12, past the last free column, 12 - 2 = 10.
    EXPECT_EQ(Points(points, count), (std::vector<std::pair<int, int>>{{0, 0}, {4, 0}, {8, 0}}));
    LentList list({templ.get()});
    ASSERT_EQ(PX_CorrelationListBitmap(image.get(), list.list, points.data(), indexes.data(), 16,
                                       &count, 3, 1, 0),
              1);
    // The list search moves on by the template's width, 2, after a match, so the step of 3 never
    // shows here.
    EXPECT_EQ(Points(points, count),
              (std::vector<std::pair<int, int>>{{0, 0}, {2, 0}, {4, 0}, {6, 0}, {8, 0}, {10, 0}}));
}

TEST(Correlation, MaximumOneStopsAtTheFirstMatchAndZeroSearchesNothing) {
    Bitmap image = MakeBitmap(6, 6, 8, {});
    Bitmap templ = MakeBitmap(2, 2, 8, {});
    // Starts off the image so that the expected (0, 0) must have been written by the search.
    POINT point{-1, -1};
    uint32_t count = 0;
    ASSERT_EQ(PX_CorrelationBitmap(image.get(), templ.get(), &point, 1, &count, 1, 1, 100), 1);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(point.x, 0);
    EXPECT_EQ(point.y, 0);

    // Declared after the first search so that it records the second one only.
    StatusRecorder recorder;
    count = 55;
    EXPECT_EQ(PX_CorrelationBitmap(image.get(), templ.get(), &point, 0, &count, 1, 1, 100), 1);
    // With a maximum of 0 the call succeeds and still reports 0 and 100, but the caller's count is
    // left as it was.
    EXPECT_EQ(count, 55u);
    EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 100}));
}

TEST(Correlation, ReportsProgressBySearchRows) {
    // No match anywhere: rows r = 0, 3, 6 of a 10-row image report 99 r / 10 for r > 0.
    Bitmap image = MakeBitmap(4, 10, 8, {});
    Bitmap templ = MakeBitmap(2, 2, 8, std::vector<uint32_t>(4, 255));
    std::vector<POINT> points(4);
    uint32_t count = 0;
    {
        StatusRecorder recorder;
        ASSERT_EQ(PX_CorrelationBitmap(image.get(), templ.get(), points.data(), 4, &count, 1, 3, 100), 1);
        // Integer division gives 99 * 3 / 10 = 29 and 99 * 6 / 10 = 59. Row 9 is not searched,
        // because the last row where the template fits is 10 - 2 = 8.
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 29, 59, 100}));
    }
    // The list search: 18 after the image, 20 after the map, then 79 r / (bH - tH + 1) + 20
    // whenever that value changes; row 1 of 99 positions gives 20 again.
    Bitmap tall = MakeBitmap(2, 100, 8, {});
    Bitmap other = MakeBitmap(2, 2, 8, std::vector<uint32_t>(4, 200));
    LentList list({templ.get(), other.get()});
    std::vector<uint32_t> indexes(4);
    StatusRecorder recorder;
    ASSERT_EQ(PX_CorrelationListBitmap(tall.get(), list.list, points.data(), indexes.data(), 4, &count, 1, 1, 100),
              1);
    // An ASSERT, since begin() + 7 below would pass the end of a shorter list.
    ASSERT_GE(recorder.percents.size(), 7u);
    // The second 20 is row 1, as 79 * 1 / 99 is 0; rows 2 and 3 then give 21 and 22.
    EXPECT_EQ(std::vector<int32_t>(recorder.percents.begin(), recorder.percents.begin() + 7),
              (std::vector<int32_t>{0, 8, 18, 20, 20, 21, 22}));
    EXPECT_EQ(recorder.percents.back(), 100);
}

TEST(Correlation, ScoresOfLargeSixteenBitTemplatesDoNotWrap) {
    // 300 x 300 samples differing by 60000 each: the mean difference is within threshold
    // 0's tolerance of 65535, but the sum and the limit pass 32 bits.
    Bitmap image = MakeBitmap(300, 300, 16, std::vector<uint32_t>(90000, 60000), BITMAP_ORDER_GRAY);
    Bitmap templ = MakeBitmap(300, 300, 16, {}, BITMAP_ORDER_GRAY);
    POINT point{};
    uint32_t index = 9, count = 0;
    // The sum is 90000 * 60000 = 5,400,000,000 and the limit 90000 * 65535 = 5,898,150,000. A
    // limit cut to 32 bits would be 1,603,182,704, below the true sum, and the only possible
    // position would be lost.
    ASSERT_EQ(PX_CorrelationBitmap(image.get(), templ.get(), &point, 1, &count, 1, 1, 0), 1);
    EXPECT_EQ(count, 1u);
    LentList list({templ.get()});
    ASSERT_EQ(PX_CorrelationListBitmap(image.get(), list.list, &point, &index, 1, &count, 1, 1, 0), 1);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(index, 0u);
}

TEST(Correlation, MissingOutputsAreRefusedBeforeAnythingIsWritten) {
    Bitmap image = MakeBitmap(4, 4, 8, {});
    Bitmap templ = MakeBitmap(2, 2, 8, {});
    LentList list({templ.get()});
    POINT point{};
    uint32_t index = 0, count = 7;
    EXPECT_EQ(PX_CorrelationBitmap(image.get(), templ.get(), &point, 4, nullptr, 1, 1, 0),
              RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_CorrelationBitmap(image.get(), templ.get(), nullptr, 4, &count, 1, 1, 0),
              RES_INVALID_PARAMETER);
    // The refused single searches leave count at 7.
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(PX_CorrelationListBitmap(image.get(), list.list, &point, &index, 4, nullptr, 1, 1, 0),
              RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_CorrelationListBitmap(image.get(), list.list, nullptr, &index, 4, &count, 1, 1, 0),
              RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_CorrelationListBitmap(image.get(), list.list, &point, nullptr, 4, &count, 1, 1, 0),
              RES_INVALID_PARAMETER);
    // The refused list searches differ: count went in as 7 and is now 0, so it is cleared even
    // though the call fails.
    EXPECT_EQ(count, 0u);
}

TEST(Correlation, ArgumentChecksInOrder) {
    Bitmap good = MakeBitmap(4, 4, 8, {});
    Bitmap templ = MakeBitmap(2, 2, 8, {});
    Bitmap big = MakeBitmap(5, 4, 8, {});
    // These are copies of the descriptor alone, so they refer to good's pixels and good has to
    // outlive them.
    BitmapDescriptor small = *good, large = *good, signedData = *good, empty{};
    small.size = PX_DESCRIPTOR_SIZE - 1;
    large.size = PX_DESCRIPTOR_SIZE + 1;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    InitBitmap(&empty, PX_DESCRIPTOR_SIZE, 2, 2, 8);
    POINT points[4];
    uint32_t count = 0;
    // Several rows carry two faults, and the expected code shows which check comes first. A signed
    // image with a null template reports the signed data, and a null template with xStep 0 reports
    // the null pointer.
    struct Case {
        BitmapDescriptor *image, *templ;
        uint32_t xStep, yStep, threshold;
        int32_t expected;
    } cases[] = {
        {nullptr, templ.get(), 1, 1, 0, RES_NULL_POINTER},
        {&small, templ.get(), 1, 1, 0, RES_INVALID_STRUCT_SIZE},
        {&large, templ.get(), 1, 1, 0, RES_INVALID_STRUCT_SIZE},
        {&signedData, nullptr, 1, 1, 0, RES_SIGNED_DATA_NOT_SUPPORTED},
        {good.get(), nullptr, 0, 1, 0, RES_NULL_POINTER},
        {good.get(), &signedData, 0, 1, 0, RES_SIGNED_DATA_NOT_SUPPORTED},
        {good.get(), &empty, 0, 1, 0, RES_FAILURE},
        {good.get(), templ.get(), 0, 1, 0, RES_INVALID_PARAMETER},
        {good.get(), templ.get(), 1, 0, 0, RES_INVALID_PARAMETER},
        {good.get(), templ.get(), 1, 1, 101, RES_INVALID_PARAMETER},
        {good.get(), big.get(), 1, 1, 0, RES_INVALID_PARAMETER},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PX_CorrelationBitmap(c.image, c.templ, points, 4, &count, c.xStep, c.yStep, c.threshold),
                  c.expected);

    LentList none({});
    LentList tooBig({big.get()});
    Bitmap odd = MakeBitmap(3, 2, 8, {});
    // Both items fit the 4 x 4 image, so it is their different sizes, 2 x 2 and 3 x 2, that get
    // the list refused.
    LentList unequal({templ.get(), odd.get()});
    uint32_t indexes[4];
    // The image is checked before the list: the list is empty too, yet the answer is RES_FAILURE.
    EXPECT_EQ(PX_CorrelationListBitmap(&empty, none.list, points, indexes, 4, &count, 1, 1, 0), RES_FAILURE);
    EXPECT_EQ(PX_CorrelationListBitmap(good.get(), none.list, points, indexes, 4, &count, 1, 1, 101),
              RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_CorrelationListBitmap(good.get(), none.list, points, indexes, 4, &count, 1, 1, 0),
              RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_CorrelationListBitmap(good.get(), tooBig.list, points, indexes, 4, &count, 1, 1, 0),
              RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_CorrelationListBitmap(good.get(), unequal.list, points, indexes, 4, &count, 1, 1, 0),
              RES_INVALID_PARAMETER);
}

TEST(Correlation, RegionAndOrientationAreTheCallersAgain) {
    // The template sits at displayed (5, 1); the image is stored bottom row first.
    const int w = 9, h = 6;
    auto samples = NoiseSamples((size_t)w * h, 256, 41);
    const auto block = NoiseSamples(4, 256, 43);
    Paste(samples, w, block, 2, 2, 5, 1, 1);
    Bitmap image = MakeBitmap(w, h, 8, samples);
    ASSERT_EQ(ChangeBitmapOrientation(nullptr, image.get(), PX_DESCRIPTOR_SIZE,
                                      BITMAP_ORIENTATION_BOTTOM_LEFT, 0), 1);
    // Samples and region are captured after the flip and before the searches, to be compared with
    // what the searches leave behind.
    const auto stored = ReadSamples(*image);
    const RECT rect{3, 0, 9, 6};
    ASSERT_EQ(SetBitmapRegionRect(image.get(), nullptr, &rect, REGION_MODE_SET), 1);
    const Picture region = RegionPicture(*image);
    Bitmap templ = MakeBitmap(2, 2, 8, block);
    ASSERT_EQ(ChangeBitmapOrientation(nullptr, templ.get(), PX_DESCRIPTOR_SIZE,
                                      BITMAP_ORIENTATION_BOTTOM_LEFT, 0), 1);
    Bitmap listed = MakeBitmap(2, 2, 8, block);
    ASSERT_EQ(ChangeBitmapOrientation(nullptr, listed.get(), PX_DESCRIPTOR_SIZE,
                                      BITMAP_ORIENTATION_BOTTOM_LEFT, 0), 1);
    const auto listedSamples = ReadSamples(*listed);

    POINT point{};
    uint32_t index = 0, count = 0;
    ASSERT_EQ(PX_CorrelationBitmap(image.get(), templ.get(), &point, 1, &count, 1, 1, 100), 1);
    ASSERT_EQ(count, 1u);
    // Positions are in displayed coordinates of the whole bitmap. Measured from the region's left
    // edge x would be 2, and counted in stored rows the block would start at y = 3.
    EXPECT_EQ(point.x, 5);
    EXPECT_EQ(point.y, 1);
    LentList list({listed.get()});
    ASSERT_EQ(PX_CorrelationListBitmap(image.get(), list.list, &point, &index, 1, &count, 1, 1, 100), 1);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(point.x, 5);
    EXPECT_EQ(point.y, 1);

    EXPECT_EQ(image->orientation, BITMAP_ORIENTATION_BOTTOM_LEFT);
    EXPECT_EQ(ReadSamples(*image), stored);
    EXPECT_EQ(RegionPicture(*image), region);
    EXPECT_EQ(templ->orientation, BITMAP_ORIENTATION_BOTTOM_LEFT);
    BitmapDescriptor item{};
    ASSERT_EQ(GetBitmapListItem(list.list, 0, &item, PX_DESCRIPTOR_SIZE), 1);
    EXPECT_EQ(item.orientation, BITMAP_ORIENTATION_BOTTOM_LEFT);
    // The list entry must still point at the caller's own pixels, not at a converted copy.
    EXPECT_EQ(item.data, listed->data);
    EXPECT_EQ(ReadSamples(item), listedSamples);
}

TEST(Correlation, MixedLayouts) {
    // A colour template of grey pixels against a grey image compares in grey; a 48-bit image
    // cannot be brought to the layout of a 24-bit template.
    const auto grey = NoiseSamples(36, 256, 5);
    std::vector<uint32_t> colour;
    // Takes the grey pixels at indexes 8, 9, 14 and 15, the 2 x 2 block at (2, 1), and repeats
    // each three times for equal colour channels.
    for (int i = 0; i < 4; ++i)
        colour.insert(colour.end(), 3, grey[(size_t)(1 + i / 2) * 6 + 2 + i % 2]);
    Bitmap image = MakeBitmap(6, 6, 8, grey);
    Bitmap templ = MakeBitmap(2, 2, 24, colour);
    POINT point{};
    uint32_t count = 0;
    ASSERT_EQ(PX_CorrelationBitmap(image.get(), templ.get(), &point, 1, &count, 1, 1, 100), 1);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(point.x, 2);
    EXPECT_EQ(point.y, 1);
    Bitmap deep = MakeBitmap(6, 6, 48, {});
    EXPECT_EQ(PX_CorrelationBitmap(deep.get(), templ.get(), &point, 1, &count, 1, 1, 100),
              RES_INVALID_PARAMETER);
}
