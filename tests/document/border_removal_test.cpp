// Border removal: the order of checks, how bands are measured and cut back, the callback's
// answers, the region handed back, sides through every orientation, and the out-of-memory
// sweep.
#include "document/document.h"

#include "support/allocation_sweep.h"
#include "support/fixtures.h"
#include "support/one_bit_pages.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pxtest::Bitmap;
using pxtest::InkBoxes;
using pxtest::InkPicture;
using pxtest::OneBitPage;
using pxtest::Picture;

// Builds a record that passes the parameter checks, so a test states only the fields it is about.
// The flags argument replaces the default 0x800 instead of adding to it, which is why callers that
// want both combine them themselves.
BorderRemoveOptions Options(uint32_t sides = 0xF, uint32_t flags = 0x800, int32_t percent = 20, int32_t gap = 0,
                            int32_t jump = 3) {
    // Zeroing leaves region and regionBitmap null. A non-null region after the call therefore came
    // from the call, and a test that asks for a region bitmap has to set the pointer itself.
    BorderRemoveOptions o{};
    o.structSize = BORDER_REMOVE_OPTIONS_SIZE;
    o.flags = flags;
    o.sides = sides;
    o.percent = percent;
    o.gap = gap;
    o.jump = jump;
    o.regionBitmapSize = PX_DESCRIPTOR_SIZE;
    return o;
}

// One call of the callback: the side as it was reported and a copy of the box, so both can be
// checked after the call has returned.
struct Offer {
    uint32_t side;
    RECT box;
};

// Records every border offered and answers from a list (1 once the list is used up);
// deletes the handles it is given.
struct Answers {
    // answers is consumed by position, one entry per border offered. regions grows only when a
    // handle comes with the offer, so its indexes match those of offers only if every offer
    // brought one.
    std::vector<int32_t> answers;
    std::vector<Offer> offers;
    std::vector<Picture> regions;
    // Has the plain function signature the library calls, so the object arrives through data. The
    // caller must pass the address of a live Answers there.
    static int32_t PXAPI Call(HRGN region, uint32_t side, const RECT *box, void *data) {
        auto *a = static_cast<Answers *>(data);
        a->offers.push_back({side, *box});
        if (region) {
            // The picture runs from the page origin to the right and bottom edges of the box, not
            // from the corner of the box. A left band boxed {0, 4, 2, 20} is thus recorded as 2 x
            // 20 with four empty rows on top. It has to be taken before the handle is deleted.
            a->regions.push_back(pxtest::HandlePicture(region, box->right, box->bottom));
            DeleteObject(region);
        }
        // The offer is already stored, so n counts from 1 and the matching answer is at n - 1.
        // With answers {3, 1}, the second offer gets 1 from the list and the third gets 1 because
        // the list has run out.
        const size_t n = a->offers.size();
        return n <= a->answers.size() ? a->answers[n - 1] : 1;
    }
};

// RECT is a plain Windows structure with no equality operator, so the four edges are compared one
// by one.
bool SameRect(const RECT &a, const RECT &b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// 30 x 24 with four separate bands: left 2 wide and right 3 wide on rows 4..19, top 2 and
// bottom 3 high on columns 5..24, and a word in the middle.
const std::vector<std::vector<int>> kLeftBand{{0, 4, 2, 16}}, kRightBand{{27, 4, 3, 16}},
    kTopBand{{5, 0, 20, 2}}, kBottomBand{{5, 21, 20, 3}}, kWord{{10, 10, 8, 3}};
// The same bands as edges instead of x, y, width and height, with right and bottom exclusive: {27,
// 4, 3, 16} becomes 27, 4, 27 + 3 = 30, 4 + 16 = 20. A change to a band above must be repeated
// here.
const RECT kLeftBox{0, 4, 2, 20}, kRightBox{27, 4, 30, 20}, kTopBox{5, 0, 25, 2}, kBottomBox{5, 21, 25, 24};

// A true argument means the band is present, so an expected page passes false for each border that
// was removed. The word is drawn every time, which makes each comparison also prove that content
// in the middle survived. The bands do not touch one another, so removing one cannot shorten its
// neighbour.
Picture Bands(bool left, bool right, bool top, bool bottom) {
    std::vector<std::vector<int>> boxes = kWord;
    if (left) boxes.insert(boxes.end(), kLeftBand.begin(), kLeftBand.end());
    if (right) boxes.insert(boxes.end(), kRightBand.begin(), kRightBand.end());
    if (top) boxes.insert(boxes.end(), kTopBand.begin(), kTopBand.end());
    if (bottom) boxes.insert(boxes.end(), kBottomBand.begin(), kBottomBand.end());
    return InkBoxes(30, 24, boxes);
}

TEST(BorderRemove, ChecksInOrder) {
    const Picture bands = Bands(true, true, true, true);
    Bitmap page = OneBitPage(bands);
    Bitmap grey = pxtest::MakeBitmap(8, 4, 8, {});
    Bitmap redWhite = pxtest::MakeBitmap(8, 4, 1, {}, BITMAP_ORDER_BGR, pxtest::Palette({{255, 0, 0}, {255, 255, 255}}));
    // The three altered descriptors are copies that still point at the pixels of page, which keeps
    // ownership. Each differs from a good descriptor in one field, so the result code can be tied
    // to that field.
    BitmapDescriptor unallocated = *page;
    unallocated.flags &= ~BITMAP_FLAG_ALLOCATED;
    BitmapDescriptor wrongSize = *page;
    wrongSize.size = PX_DESCRIPTOR_SIZE + 1;
    BitmapDescriptor signedPage = *page;
    signedPage.flags |= BITMAP_FLAG_SIGNED;
    // On a good page this size yields RES_INVALID_PARAMETER, as the first case below shows.
    // Getting a different code with the grey and the red and white bitmaps therefore proves which
    // check ran first.
    BorderRemoveOptions bad = Options();
    bad.structSize = 40;
    EXPECT_EQ(PX_BorderRemoveBitmap(nullptr, nullptr, nullptr, nullptr), RES_FAILURE);
    EXPECT_EQ(PX_BorderRemoveBitmap(&unallocated, nullptr, nullptr, nullptr), RES_FAILURE);
    EXPECT_EQ(PX_BorderRemoveBitmap(&wrongSize, nullptr, nullptr, nullptr), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_BorderRemoveBitmap(&signedPage, nullptr, nullptr, nullptr), RES_SIGNED_DATA_NOT_SUPPORTED);
    // The depth and the palette come before the record.
    EXPECT_EQ(PX_BorderRemoveBitmap(grey.get(), &bad, nullptr, nullptr), RES_NEEDS_1BIT);
    EXPECT_EQ(PX_BorderRemoveBitmap(redWhite.get(), &bad, nullptr, nullptr), RES_NOT_BLACK_AND_WHITE);

    BitmapDescriptor regionBitmap{};
    struct Case {
        const char *what;
        BorderRemoveOptions options;
    };
    // Starts each case from the accepted defaults and changes only what the case names, so no
    // other field can be the cause of the rejection.
    auto with = [](auto change) {
        BorderRemoveOptions o = Options();
        change(o);
        return o;
    };
    // The case of 0x04 without 0x02 supplies a region bitmap, so the missing flag is the only
    // thing left to reject. The case with 0x06 has both flags and leaves the pointer null.
    const Case cases[] = {
        {"size 40", with([](BorderRemoveOptions &o) { o.structSize = 40; })},
        {"size one more", with([](BorderRemoveOptions &o) { o.structSize = BORDER_REMOVE_OPTIONS_SIZE + 1; })},
        {"flag 0x20", with([](BorderRemoveOptions &o) { o.flags = 0x20; })},
        {"flag 0x01", with([](BorderRemoveOptions &o) { o.flags = 0x01; })},
        {"0x04 without 0x02", with([&](BorderRemoveOptions &o) { o.flags = 0x04, o.regionBitmap = &regionBitmap; })},
        {"0x04 without region bitmap", with([](BorderRemoveOptions &o) { o.flags = 0x06; })},
        {"sides 0", with([](BorderRemoveOptions &o) { o.sides = 0; })},
        {"only higher side bits", with([](BorderRemoveOptions &o) { o.sides = 0xF0; })},
        {"percent 0", with([](BorderRemoveOptions &o) { o.percent = 0; })},
        {"percent 101", with([](BorderRemoveOptions &o) { o.percent = 101; })},
        {"gap -1", with([](BorderRemoveOptions &o) { o.gap = -1; })},
        {"jump -1", with([](BorderRemoveOptions &o) { o.jump = -1; })},
    };
    for (const Case &c : cases) {
        // The call takes a record it can write to, since it hands the region back in it, and the
        // table is const. Each run therefore works on its own copy.
        BorderRemoveOptions o = c.options;
        EXPECT_EQ(PX_BorderRemoveBitmap(page.get(), &o, nullptr, nullptr), RES_INVALID_PARAMETER) << c.what;
        // All cases share one page, so a rejected call that painted anything would also spoil the
        // cases after it.
        EXPECT_EQ(InkPicture(*page), bands) << c.what;
    }
    // Limits themselves pass, and higher side bits are ignored.
    BorderRemoveOptions edge = Options(0xF1, 0x800 | CLEANUP_IMAGE_UNCHANGED, 100, 0, 0);
    // 0xF1 keeps only its lowest bit once the higher ones are ignored, which still names a side;
    // 0xF0 in the table above keeps none and is rejected. Percent 100 and zero for gap and jump
    // are the accepted ends of their ranges.
    EXPECT_EQ(PX_BorderRemoveBitmap(page.get(), &edge, nullptr, nullptr), RES_SUCCESS);
}

TEST(BorderRemove, NullRecordRemovesAllFourSidesInBothPalettes) {
    // The palette order decides which bit value is ink. The pictures compare ink and not bits, so
    // both orders must give the same result.
    for (bool whiteFirst : {false, true}) {
        Bitmap page = OneBitPage(Bands(true, true, true, true), whiteFirst);
        // Nothing passes the recorder to the call, so it has to exist before the call starts for
        // the reports to reach it.
        pxtest::StatusRecorder progress;
        ASSERT_EQ(PX_BorderRemoveBitmap(page.get(), nullptr, nullptr, nullptr), RES_SUCCESS);
        EXPECT_EQ(InkPicture(*page), Bands(false, false, false, false)) << whiteFirst;
        // Left and right 0..39, the turn 40..49, top and bottom 50..89, the turn back 90..100.
        const std::vector<int32_t> &p = progress.percents;
        ASSERT_FALSE(p.empty());
        EXPECT_EQ(p.front(), 0);
        EXPECT_EQ(p.back(), 100);
        EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
        // These are the last value of one phase and the first of the next. Finding both sides of
        // every boundary shows that no phase is skipped and that each runs to the end of its
        // share.
        for (int32_t mark : {39, 40, 49, 50, 89, 90})
            EXPECT_NE(std::find(p.begin(), p.end(), mark), p.end()) << mark;
    }
}

TEST(BorderRemove, ProgressOfOnePassAndAStop) {
    Bitmap page = OneBitPage(Bands(true, true, true, true));
    {
        pxtest::StatusRecorder progress;
        // Leaving the image unchanged lets the next block measure the same page with its top band
        // still there.
        BorderRemoveOptions o = Options(BORDER_LEFT | BORDER_RIGHT, 0x800 | CLEANUP_IMAGE_UNCHANGED);
        ASSERT_EQ(PX_BorderRemoveBitmap(page.get(), &o, nullptr, nullptr), RES_SUCCESS);
        EXPECT_EQ(progress.percents.front(), 0);
        EXPECT_EQ(progress.percents.back(), 100);
    }
    {
        pxtest::StatusRecorder progress;
        BorderRemoveOptions o = Options(BORDER_TOP, 0x800 | CLEANUP_IMAGE_UNCHANGED);
        ASSERT_EQ(PX_BorderRemoveBitmap(page.get(), &o, nullptr, nullptr), RES_SUCCESS);
        EXPECT_EQ(progress.percents.front(), 0);
        // A top border alone still needs the turned copy, so the turn takes 0 to 9 and measuring
        // starts at 10.
        EXPECT_NE(std::find(progress.percents.begin(), progress.percents.end(), 10), progress.percents.end());
        EXPECT_EQ(progress.percents.back(), 100);
    }
    // A stop while the top and bottom are measured leaves what the first pass painted.
    for (int stopAt : {2, 45}) {
        Bitmap stopped = OneBitPage(Bands(true, true, true, true));
        // stopAt counts reports, not percent: that report is answered with -7, and the call
        // returns the same value as its result.
        pxtest::StatusRecorder progress(stopAt, -7);
        EXPECT_EQ(PX_BorderRemoveBitmap(stopped.get(), nullptr, nullptr, nullptr), -7);
        // The percent at which the stop fell tells which pass was running, so the test need not
        // know how many reports a pass makes. Anything above 39 means the left and right pass had
        // finished and painted its two bands.
        const bool firstPassDone = progress.percents[stopAt - 1] > 39;
        EXPECT_EQ(InkPicture(*stopped), Bands(!firstPassDone, !firstPassDone, true, true)) << stopAt;
    }
}

TEST(BorderRemove, BandWiderThanThePercentIsNoBorder) {
    // 50 wide: a left band of 15 columns is 30 %, above the limit of 10.
    const Picture picture = InkBoxes(50, 20, {{0, 0, 15, 20}, {47, 0, 3, 20}});
    Bitmap page = OneBitPage(picture);
    Answers answers;
    // The limit is a share of the page width: 20 % of 50 is 10 columns. The left band has 15 and
    // is left alone, the right one has 3 and goes. The band that is too wide is not offered to the
    // callback either, so only one offer is recorded.
    BorderRemoveOptions o = Options(BORDER_LEFT | BORDER_RIGHT);
    ASSERT_EQ(PX_BorderRemoveBitmap(page.get(), &o, Answers::Call, &answers), RES_SUCCESS);
    EXPECT_EQ(InkPicture(*page), InkBoxes(50, 20, {{0, 0, 15, 20}}));
    ASSERT_EQ(answers.offers.size(), 1u);
    EXPECT_EQ(answers.offers[0].side, BORDER_RIGHT);
    // At 30 % it is one.
    o.percent = 30;
    // 30 % of 50 is exactly 15 columns, so a band as wide as the limit still counts as a border.
    ASSERT_EQ(PX_BorderRemoveBitmap(page.get(), &o, nullptr, nullptr), RES_SUCCESS);
    EXPECT_EQ(InkPicture(*page), InkBoxes(50, 20, {}));
}

TEST(BorderRemove, RowsTouchedByContentAreCutBackToTheBand) {
    // A steady band 40 wide, widths wandering by 2, and one row where a line of text 200
    // long touches it; the page is 1000 wide, so 200 is within the 20 % limit.
    std::vector<std::vector<int>> boxes;
    // The widths step between 42 and 40, a change of 2 that stays within the jump of 3, so these
    // rows are taken at their own width and not trimmed to a common one.
    for (int y = 0; y < 30; ++y) boxes.push_back({0, y, y % 3 == 0 ? 42 : 40, 1});
    boxes.push_back({0, 15, 200, 1});
    boxes.push_back({300, 14, 100, 3});  // text not touching the band
    Bitmap page = OneBitPage(InkBoxes(1000, 30, boxes));
    Answers answers;
    BorderRemoveOptions o = Options(BORDER_LEFT);
    ASSERT_EQ(PX_BorderRemoveBitmap(page.get(), &o, Answers::Call, &answers), RES_SUCCESS);
    // Row 15 keeps the part beyond the band width accepted beside it (row 14: 40, row 16: 40).
    EXPECT_EQ(InkPicture(*page), InkBoxes(1000, 30, {{40, 15, 160, 1}, {300, 14, 100, 3}}));
    ASSERT_EQ(answers.offers.size(), 1u);
    // The right edge is 42, the widest row accepted, and not 200: the box is built from the widths
    // after cutting back.
    EXPECT_TRUE(SameRect(answers.offers[0].box, RECT{0, 0, 42, 30}));
    // With a jump of 160 the row is taken whole.
    Bitmap again = OneBitPage(InkBoxes(1000, 30, boxes));
    // Row 15 is 200 wide beside rows of 40, a difference of exactly 160. A difference equal to the
    // jump is still accepted, so nothing of the row is cut.
    o.jump = 160;
    ASSERT_EQ(PX_BorderRemoveBitmap(again.get(), &o, nullptr, nullptr), RES_SUCCESS);
    EXPECT_EQ(InkPicture(*again), InkBoxes(1000, 30, {{300, 14, 100, 3}}));
}

TEST(BorderRemove, GapsBridgeWhiteColumns) {
    // Columns 0..9 black, 10..11 white, 12..16 black.
    const Picture picture = InkBoxes(40, 10, {{0, 0, 10, 10}, {12, 0, 5, 10}});
    struct Case {
        int32_t gap;
        Picture left;
    };
    const Case cases[] = {
        {0, InkBoxes(40, 10, {{12, 0, 5, 10}})},
        {1, InkBoxes(40, 10, {{12, 0, 5, 10}})},
        {2, InkBoxes(40, 10, {})},
        {30, InkBoxes(40, 10, {})},  // a gap beyond the row: the trailing paper is not counted
    };
    for (const Case &c : cases) {
        Bitmap page = OneBitPage(picture);
        // With both pieces joined the band is 17 columns wide. 50 % of 40 allows 20, while the
        // default 20 % would allow only 8 and reject even the first piece. With a gap of 30,
        // counting the white columns 17 to 39 would make the width 40, over the limit, and the
        // band would stay.
        BorderRemoveOptions o = Options(BORDER_LEFT, 0x800, 50, c.gap);
        ASSERT_EQ(PX_BorderRemoveBitmap(page.get(), &o, nullptr, nullptr), RES_SUCCESS);
        EXPECT_EQ(InkPicture(*page), c.left) << c.gap;
    }
    // From the right the same, across whole bytes (a band of 17 from column 23 on).
    Bitmap page = OneBitPage(InkBoxes(40, 10, {{23, 0, 5, 10}, {30, 0, 10, 10}}));
    BorderRemoveOptions o = Options(BORDER_RIGHT, 0x800, 50, 2);
    ASSERT_EQ(PX_BorderRemoveBitmap(page.get(), &o, nullptr, nullptr), RES_SUCCESS);
    EXPECT_EQ(InkPicture(*page), InkBoxes(40, 10, {}));
}

TEST(BorderRemove, CallbackAnswers) {
    struct Case {
        std::vector<int32_t> answers;  // left, right, top, bottom in turn
        int32_t result;
        Picture left;                  // the page afterwards
        Picture collected;             // the region handed back
    };
    const Picture none = Bands(false, false, false, false);
    // Answer 1 paints the border out and collects it, 2 leaves it on the page and out of the
    // region, and 3 paints it out but does not collect it. Zero or a negative answer stops the
    // work and becomes the result of the call.
    const Case cases[] = {
        {{1, 1, 1, 1}, RES_SUCCESS, none, InkBoxes(30, 24, {{0, 4, 2, 16}, {27, 4, 3, 16}, {5, 0, 20, 2}, {5, 21, 20, 3}})},
        {{2, 1, 1, 1}, RES_SUCCESS, Bands(true, false, false, false),
         InkBoxes(30, 24, {{27, 4, 3, 16}, {5, 0, 20, 2}, {5, 21, 20, 3}})},
        {{3, 1, 2, 1}, RES_SUCCESS, Bands(false, false, true, false), InkBoxes(30, 24, {{27, 4, 3, 16}, {5, 21, 20, 3}})},
        // A stop at the first border paints nothing; one in the second pass keeps the first's work.
        {{0}, 0, Bands(true, true, true, true), InkBoxes(30, 24, {})},
        {{1, 1, -5}, -5, Bands(false, false, true, true), InkBoxes(30, 24, {{0, 4, 2, 16}, {27, 4, 3, 16}})},
    };
    for (const Case &c : cases) {
        Bitmap page = OneBitPage(Bands(true, true, true, true));
        Answers answers{c.answers, {}, {}};
        BorderRemoveOptions o = Options(0xF, CLEANUP_SINGLE_REGION);
        EXPECT_EQ(PX_BorderRemoveBitmap(page.get(), &o, Answers::Call, &answers), c.result);
        EXPECT_EQ(InkPicture(*page), c.left);
        // A region comes back even after a stop, and it is an empty one rather than null when
        // nothing was collected. The caller owns it and has to delete it.
        ASSERT_NE(o.region, nullptr);
        EXPECT_EQ(pxtest::HandlePicture(o.region, 30, 24), c.collected);
        DeleteObject(o.region);
    }
    // The offers in order, with their displayed sides and boxes.
    Bitmap page = OneBitPage(Bands(true, true, true, true));
    Answers answers;
    // The top and bottom are measured on a turned copy, yet their boxes must come back in the
    // coordinates of the page itself, as kTopBox and kBottomBox are written.
    ASSERT_EQ(PX_BorderRemoveBitmap(page.get(), nullptr, Answers::Call, &answers), RES_SUCCESS);
    ASSERT_EQ(answers.offers.size(), 4u);
    const Offer expected[] = {{BORDER_LEFT, kLeftBox}, {BORDER_RIGHT, kRightBox}, {BORDER_TOP, kTopBox},
                              {BORDER_BOTTOM, kBottomBox}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(answers.offers[i].side, expected[i].side) << i;
        EXPECT_TRUE(SameRect(answers.offers[i].box, expected[i].box)) << i;
    }
}

TEST(BorderRemove, RegionsHandedBackWithTheImageUnchanged) {
    const Picture bands = Bands(true, true, true, true);
    const Picture borders = InkBoxes(30, 24, {{0, 4, 2, 16}, {27, 4, 3, 16}, {5, 0, 20, 2}, {5, 21, 20, 3}});
    {
        Bitmap page = OneBitPage(bands);
        // The region describes what would have been removed, so the page can stay whole while the
        // full set of borders is still collected.
        BorderRemoveOptions o = Options(0xF, CLEANUP_SINGLE_REGION | CLEANUP_IMAGE_UNCHANGED);
        ASSERT_EQ(PX_BorderRemoveBitmap(page.get(), &o, nullptr, nullptr), RES_SUCCESS);
        EXPECT_EQ(InkPicture(*page), bands);
        ASSERT_NE(o.region, nullptr);
        EXPECT_EQ(pxtest::HandlePicture(o.region, 30, 24), borders);
        DeleteObject(o.region);
    }
    {
        // As the region of a descriptor copy sharing the page's pixels.
        Bitmap page = OneBitPage(bands);
        BitmapDescriptor delivered{};
        BorderRemoveOptions o =
            Options(0xF, CLEANUP_SINGLE_REGION | CLEANUP_REGION_TO_BITMAP | CLEANUP_IMAGE_UNCHANGED);
        o.regionBitmap = &delivered;
        ASSERT_EQ(PX_BorderRemoveBitmap(page.get(), &o, nullptr, nullptr), RES_SUCCESS);
        // The region goes to one place only: once the descriptor receives it, the handle in the
        // record stays null and there is nothing to delete there.
        EXPECT_EQ(o.region, nullptr);
        EXPECT_EQ(InkPicture(*page), bands);
        EXPECT_EQ(delivered.size, PX_DESCRIPTOR_SIZE);
        EXPECT_EQ(delivered.data, page->data);
        EXPECT_FALSE(BitmapHasRegion(page.get()));
        EXPECT_EQ(pxtest::RegionPicture(delivered), borders);
        // Only the region belongs to this descriptor. Its pixels are those of page, which frees
        // them itself, so the descriptor must not be freed as a whole.
        FreeBitmapRegion(&delivered);
    }
    {
        // Each border's own region to the callback, which deletes it; the collection goes on.
        Bitmap page = OneBitPage(bands);
        Answers answers;
        BorderRemoveOptions o = Options(0xF, CLEANUP_SINGLE_REGION | CLEANUP_CALLBACK_REGION);
        ASSERT_EQ(PX_BorderRemoveBitmap(page.get(), &o, Answers::Call, &answers), RES_SUCCESS);
        ASSERT_EQ(answers.regions.size(), 4u);
        // The size is that of the box edges, 2 and 20, as Answers::Call records it. Index 2 is the
        // top border, with edges 25 and 2.
        EXPECT_EQ(answers.regions[0], InkBoxes(2, 20, {{0, 4, 2, 16}}));
        EXPECT_EQ(answers.regions[2], InkBoxes(25, 2, {{5, 0, 20, 2}}));
        // The callback has deleted all four handles by now, so the collected region must not
        // depend on any of them.
        EXPECT_EQ(pxtest::HandlePicture(o.region, 30, 24), borders);
        DeleteObject(o.region);
    }
}

TEST(BorderRemove, OnlyPixelsInsideTheRegionChange) {
    // The region: the upper half of the page.
    Bitmap page = OneBitPage(Bands(true, true, true, true));
    pxtest::SetPictureRegion(*page, InkBoxes(30, 24, {{0, 0, 30, 12}}));
    Answers answers;
    ASSERT_EQ(PX_BorderRemoveBitmap(page.get(), nullptr, Answers::Call, &answers), RES_SUCCESS);
    // The region covers rows 0 to 11. The side bands on rows 4 to 19 lose rows 4 to 11 and keep
    // the 8 rows from 12 on, while the top band lies wholly inside and disappears.
    EXPECT_EQ(InkPicture(*page), InkBoxes(30, 24, {{10, 10, 8, 3}, {0, 12, 2, 8}, {27, 12, 3, 8}, {5, 21, 20, 3}}));
    // The boxes are cut to the region, the bottom band lies outside it, and the region stays.
    ASSERT_EQ(answers.offers.size(), 3u);
    EXPECT_TRUE(SameRect(answers.offers[0].box, RECT{0, 4, 2, 12}));
    EXPECT_TRUE(SameRect(answers.offers[2].box, kTopBox));
    EXPECT_EQ(pxtest::RegionPicture(*page), InkBoxes(30, 24, {{0, 0, 30, 12}}));
}

TEST(BorderRemove, SidesFollowTheOrientation) {
    // Stored sides of the displayed ones, per orientation: left, right, top, bottom.
    const uint32_t L = BORDER_LEFT, R = BORDER_RIGHT, T = BORDER_TOP, B = BORDER_BOTTOM;
    // Read a row as one orientation and a column as the side that is displayed. In orientation 6
    // the displayed top is the stored left, so asking for the top removes the stored left band.
    const uint32_t stored[8][4] = {{L, R, T, B}, {R, L, T, B}, {R, L, B, T}, {L, R, B, T},
                                   {T, B, L, R}, {B, T, L, R}, {B, T, R, L}, {T, B, R, L}};
    for (int32_t orientation = 1; orientation <= 8; ++orientation)
        for (int d = 0; d < 4; ++d) {
            // The displayed sides are bits 0 to 3 in the column order of the table, so d serves
            // both as the bit number and as the column index.
            const uint32_t displayed = 1u << d, side = stored[orientation - 1][d];
            Bitmap page = OneBitPage(Bands(true, true, true, true));
            page->orientation = orientation;
            Answers answers;
            BorderRemoveOptions o = Options(displayed);
            ASSERT_EQ(PX_BorderRemoveBitmap(page.get(), &o, Answers::Call, &answers), RES_SUCCESS);
            const std::string what = "orientation " + std::to_string(orientation) + " side " + std::to_string(displayed);
            EXPECT_EQ(InkPicture(*page), Bands(side != L, side != R, side != T, side != B)) << what;
            EXPECT_EQ(page->orientation, orientation);
            ASSERT_EQ(answers.offers.size(), 1u) << what;
            EXPECT_EQ(answers.offers[0].side, displayed) << what;
            // The callback gets the side as displayed but the box in stored coordinates, so the
            // expected box is chosen by the stored side.
            const RECT box = side == L ? kLeftBox : side == R ? kRightBox : side == T ? kTopBox : kBottomBox;
            EXPECT_TRUE(SameRect(answers.offers[0].box, box)) << what;
        }
}

TEST(BorderRemove, OrientationSixTopIsTheStoredLeftInOnePass) {
    Bitmap page = OneBitPage(Bands(true, true, true, true));
    page->orientation = 6;
    pxtest::StatusRecorder progress;
    // The displayed top runs along the ends of the stored rows here, so it can be measured
    // directly without a turned copy.
    BorderRemoveOptions o = Options(BORDER_TOP);
    ASSERT_EQ(PX_BorderRemoveBitmap(page.get(), &o, nullptr, nullptr), RES_SUCCESS);
    EXPECT_EQ(InkPicture(*page), Bands(false, true, true, true));
    // One pass over the 24 rows, no turn: the start and at most one report per row.
    EXPECT_LE(progress.percents.size(), 25u);
    EXPECT_EQ(progress.percents.back(), 100);
}

TEST(BorderRemove, AllocationSweep) {
    // Nothing is asked about the page after a failure: with all four sides, the left and right may
    // already be painted when the second pass runs out of memory.
    pxtest::SweepOneBitAllocationFailures("border removal", [](BitmapDescriptor *b) {
        return PX_BorderRemoveBitmap(b, nullptr, nullptr, nullptr);
    });
    // Top and bottom alone are worked on a turned copy: a failure leaves the page as it was.
    pxtest::SweepOneBitAllocationFailures(
        "border removal top and bottom",
        [](BitmapDescriptor *b) {
            BorderRemoveOptions o = Options(BORDER_TOP | BORDER_BOTTOM, 0x800, 100, 1, 5);
            return PX_BorderRemoveBitmap(b, &o, nullptr, nullptr);
        },
        pxtest::OnFailure::Unchanged);
    pxtest::SweepOneBitAllocationFailures("border removal to a region bitmap", [](BitmapDescriptor *b) {
        BitmapDescriptor delivered{};
        BorderRemoveOptions o = Options(0xF, CLEANUP_SINGLE_REGION | CLEANUP_REGION_TO_BITMAP, 100, 1, 5);
        o.regionBitmap = &delivered;
        const int32_t result = PX_BorderRemoveBitmap(b, &o, nullptr, nullptr);
        // A failing pass still delivers what was collected before it.
        if (result == RES_SUCCESS) {
            EXPECT_EQ(delivered.size, PX_DESCRIPTOR_SIZE);
        }
        // The descriptor starts zeroed, so its size tells whether a region was delivered. Going by
        // the result instead would leak the region that a failing pass still hands over.
        if (delivered.size == PX_DESCRIPTOR_SIZE) FreeBitmapRegion(&delivered);
        return result;
    });
    pxtest::SweepOneBitAllocationFailures("border removal region handle", [](BitmapDescriptor *b) {
        BorderRemoveOptions o = Options(0xF, CLEANUP_SINGLE_REGION | CLEANUP_CALLBACK_REGION, 100, 1, 5);
        Answers answers;
        const int32_t result = PX_BorderRemoveBitmap(b, &o, Answers::Call, &answers);
        // The handle may be set or null when the call fails, so it is tested by itself and not by
        // the result. The handles given to the callback are already deleted there.
        if (o.region) DeleteObject(o.region);
        return result;
    });
}

}  // namespace

namespace {

// A page with ragged bands along its top and bottom (white holes in them here and there),
// a bar of ink hanging from the top band, one rising from the bottom band, and specks.
Picture BandedPage(int w, int h, uint32_t seed) {
    Picture p(static_cast<size_t>(h), std::string(static_cast<size_t>(w), '.'));
    uint32_t state = seed;
    // Keeps only the top eight bits, so a draw is between 0 and 255. That is enough to reach each
    // row and column as long as neither side of the page exceeds 256.
    auto next = [&state] { return (state = state * 1664525u + 1013904223u) >> 24; };
    for (int c = 0; c < w; ++c) {
        // The top band is 2 to 5 rows deep and the bottom 1 to 5, changing from column to column.
        // At column 4 they are 2 + 6 % 4 = 4 and 1 + 6 % 5 = 2.
        const int top = 2 + (c * 5 / 3) % 4, bottom = 1 + (c * 3 / 2) % 5;
        for (int r = 0; r < top; ++r) p[r][c] = '#';
        for (int r = 0; r < bottom; ++r) p[h - 1 - r][c] = '#';
        // The hole in the top band leaves row 0 black, so the gap setting decides whether
        // measuring gets past it. The hole in the bottom band is in the outermost row, so the
        // column starts with white.
        if (c % 7 == 3) p[1][c] = '.';
        if (c % 9 == 4) p[h - 1][c] = '.';
    }
    // The bars are drawn after the holes and so have none. They reach through about a half and two
    // thirds of the height, far deeper than the bands, to test the percent and jump limits.
    for (int r = 0; r < h / 2; ++r) p[r][w / 3] = '#';
    for (int r = h / 3; r < h; ++r) p[r][w - 4] = p[r][w - 5] = '#';
    for (int i = 0; i < w * h / 20; ++i) p[next() % h][next() % w] = '#';
    return p;
}

}  // namespace

TEST(BorderRemove, TopAndBottomDownTheColumnsAsOnTheTurnedPage) {
    // The reference: the page turned a quarter by its orientation, its left and right
    // sides removed, turned back.
    struct Size {
        int w, h;
    };
    for (const Size size : {Size{37, 29}, Size{101, 64}, Size{64, 70}}) {
        for (const bool whiteFirst : {false, true}) {
            for (int orientation = 1; orientation <= 8; ++orientation) {
                for (const bool region : {false, true}) {
                    struct Params {
                        int32_t percent, gap, jump;
                    };
                    // On the page 29 rows high the top bar is 14 rows, 48 %, and the bottom bar 20
                    // rows, 69 %. A limit of 20 % is below both, 60 % lies between them and 100 %
                    // admits both.
                    for (const Params q : {Params{20, 0, 3}, Params{60, 2, 0}, Params{100, 0, 1}}) {
                        const Picture picture = BandedPage(size.w, size.h, 11);
                        Bitmap page = OneBitPage(picture, whiteFirst);
                        if (region) {
                            // The region is the whole page less a diagonal of single pixels in the
                            // upper half and the left half of the last row. Its edges thus cut
                            // into both bands.
                            Picture inside(static_cast<size_t>(size.h), std::string(static_cast<size_t>(size.w), '#'));
                            for (int r = 0; r < size.h / 2; ++r) inside[r][r % size.w] = '.';
                            for (int c = 0; c < size.w / 2; ++c) inside[size.h - 1][c] = '.';
                            pxtest::SetPictureRegion(*page, inside);
                        }
                        Bitmap turned;
                        ASSERT_EQ(CopyBitmap(turned.get(), page.get(), PX_DESCRIPTOR_SIZE), RES_SUCCESS);
                        page->orientation = turned->orientation = orientation;
                        ASSERT_EQ(RotateByOrientation(turned.get(), 0, 0, 0), RES_SUCCESS);
                        turned->orientation = 1;
                        // Sides are given as displayed. By the table in SidesFollowTheOrientation,
                        // both choices name the stored top and bottom, which are the ones measured
                        // down the columns.
                        const uint32_t sides = orientation <= 4 ? BORDER_TOP | BORDER_BOTTOM : BORDER_LEFT | BORDER_RIGHT;
                        BorderRemoveOptions o = Options(sides, 0x800, q.percent, q.gap, q.jump);
                        BorderRemoveOptions ro = Options(BORDER_LEFT | BORDER_RIGHT, 0x800, q.percent, q.gap, q.jump);
                        Answers got, expected;
                        const int32_t result = PX_BorderRemoveBitmap(page.get(), &o, Answers::Call, &got);
                        const int32_t reference = PX_BorderRemoveBitmap(turned.get(), &ro, Answers::Call, &expected);
                        // The orientation was set to 1 for the removal and has to be put back
                        // first, because the turn back is worked out from it.
                        turned->orientation = orientation;
                        ASSERT_EQ(RotateByOrientation(turned.get(), 1, 0, 0), RES_SUCCESS);
                        const std::string what = std::to_string(size.w) + " x " + std::to_string(size.h) +
                                                 " orientation " + std::to_string(orientation) +
                                                 (region ? " region" : "") + " percent " +
                                                 std::to_string(q.percent) + (whiteFirst ? " white first" : "");
                        EXPECT_EQ(result, reference) << what;
                        EXPECT_EQ(InkPicture(*page), InkPicture(*turned)) << what;
                        // Must stop the test on a mismatch, since the loop below uses one index
                        // for both lists.
                        ASSERT_EQ(got.offers.size(), expected.offers.size()) << what;
                        for (size_t i = 0; i < got.offers.size(); ++i) {
                            const RECT &a = got.offers[i].box, &b = expected.offers[i].box;
                            // A quarter turn swaps width and height, so the boxes are compared
                            // crosswise. Only their sizes are compared, not their positions.
                            EXPECT_EQ(a.right - a.left, b.bottom - b.top) << what;
                            EXPECT_EQ(a.bottom - a.top, b.right - b.left) << what;
                        }
                    }
                }
            }
        }
    }
}

TEST(BorderRemove, ProgressOfTheTopAndBottomPass) {
    // The turn there (0 and 9), the rows of the turned page (its columns) from 10 to 89,
    // the turn back (90 and 100); a stop in the turn back leaves the page as it was.
    const Picture picture = BandedPage(101, 64, 3);
    // Zero only counts the reports, a positive value stops at that report from the start, and a
    // negative one counts from the end.
    for (const int stopAt : {0, 1, 2, -2, -1}) {
        Bitmap page = OneBitPage(picture, false);
        pxtest::StatusRecorder count;
        BorderRemoveOptions o = Options(BORDER_TOP | BORDER_BOTTOM);
        ASSERT_EQ(PX_BorderRemoveBitmap(page.get(), &o, nullptr, nullptr), RES_SUCCESS);
        const int calls = static_cast<int>(count.percents.size());
        // Keeps the indexes below inside the list, both those from the front and those from the
        // back.
        ASSERT_GE(calls, 5);
        EXPECT_EQ(count.percents[0], 0);
        EXPECT_EQ(count.percents[1], 9);
        EXPECT_EQ(count.percents[2], 10);
        EXPECT_EQ(count.percents[calls - 3], 89);
        EXPECT_EQ(count.percents[calls - 2], 90);
        EXPECT_EQ(count.percents[calls - 1], 100);
        if (stopAt == 0) continue;
        // The first page has already lost its borders to the counting run, so the stopped run
        // needs one that is still whole.
        Bitmap fresh = OneBitPage(picture, false);
        // For -1 this gives calls, the last report, and for -2 the one before it. These are the
        // reports of 100 and 90, both in the turn back.
        pxtest::StatusRecorder stopper(stopAt > 0 ? stopAt : calls + 1 + stopAt, -9);
        EXPECT_EQ(PX_BorderRemoveBitmap(fresh.get(), &o, nullptr, nullptr), -9) << stopAt;
        // Even a stop at the final report must leave the page whole, so the result may reach the
        // page only after that report has been answered.
        EXPECT_EQ(InkPicture(*fresh), picture) << stopAt;
    }
}
