// Line removal: the order of checks, lines followed across crossings, gaps and steps, the
// limits that keep a line, vertical lines reported in the page's rows and columns, the
// callback's answers, the regions handed back, progress, and the out-of-memory sweep.
#include "document/document.h"

#include "support/allocation_sweep.h"
#include "support/fixtures.h"
#include "support/one_bit_pages.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

using pxtest::Bitmap;
using pxtest::InkBoxes;
using pxtest::InkPicture;
using pxtest::OneBitPage;
using pxtest::Picture;

using Boxes = std::vector<std::vector<int>>;

// The limits of the long-line cases: length 100, average 3, column 5, percentage 10.
LineRemoveOptions Options(uint32_t flags = 0, int32_t direction = 1, int32_t minLength = 100,
                          int32_t maxPercent = 10) {
    LineRemoveOptions o{};
    o.structSize = LINE_REMOVE_OPTIONS_SIZE;
    o.flags = flags;
    o.minLength = minLength;
    o.maxAverage = 3;
    o.maxColumn = 5;
    o.maxPercent = maxPercent;
    o.direction = direction;
    o.regionBitmapSize = PX_DESCRIPTOR_SIZE;
    return o;
}

struct Offer {
    int32_t row, column, length;
    bool operator==(const Offer &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Offer &o) {
    return out << "(" << o.row << ", " << o.column << ", " << o.length << ")";
}

// Records every line offered and answers from a list (1 once it is used up); keeps the
// pictures of the handles it is given over (0, 0, width, height) and deletes them.
struct Answers {
    explicit Answers(std::vector<int32_t> given = {}, int w = 0, int h = 0)
        : answers(std::move(given)), width(w), height(h) {}
    std::vector<int32_t> answers;
    int width, height;
    std::vector<Offer> offers;
    std::vector<Picture> regions;
    static int32_t PXAPI Call(HRGN region, int32_t row, int32_t column, int32_t length, void *data) {
        auto *a = static_cast<Answers *>(data);
        a->offers.push_back({row, column, length});
        if (region) {
            a->regions.push_back(pxtest::HandlePicture(region, a->width, a->height));
            DeleteObject(region);
        }
        const size_t n = a->offers.size();
        return n <= a->answers.size() ? a->answers[n - 1] : 1;
    }
};

std::vector<Offer> One(int32_t row, int32_t column, int32_t length) { return {{row, column, length}}; }

// The record's outputs are the caller's: an lvalue record receives them.
int32_t RemoveLines(Bitmap &page, LineRemoveOptions &o, Answers *answers = nullptr) {
    return PX_LineRemoveBitmap(page.get(), &o, answers ? Answers::Call : nullptr, answers);
}
int32_t RemoveLines(Bitmap &page, LineRemoveOptions &&o, Answers *answers = nullptr) {
    return RemoveLines(page, o, answers);
}

TEST(LineRemove, ChecksInOrder) {
    const Picture picture = InkBoxes(200, 10, {{0, 5, 200, 1}});
    Bitmap page = OneBitPage(picture);
    Bitmap grey = pxtest::MakeBitmap(8, 4, 8, {});
    Bitmap twoBlacks = pxtest::MakeBitmap(8, 4, 1, {}, BITMAP_ORDER_BGR, pxtest::Palette({{0, 0, 0}, {0, 0, 0}}));
    BitmapDescriptor unallocated = *page;
    unallocated.flags &= ~BITMAP_FLAG_ALLOCATED;
    BitmapDescriptor wrongSize = *page;
    wrongSize.size = PX_DESCRIPTOR_SIZE - 4;
    BitmapDescriptor signedPage = *page;
    signedPage.flags |= BITMAP_FLAG_SIGNED;
    LineRemoveOptions good = Options(), badSize = Options();
    badSize.structSize = 48;
    EXPECT_EQ(PX_LineRemoveBitmap(nullptr, nullptr, nullptr, nullptr), RES_FAILURE);
    EXPECT_EQ(PX_LineRemoveBitmap(&unallocated, nullptr, nullptr, nullptr), RES_FAILURE);
    EXPECT_EQ(PX_LineRemoveBitmap(&wrongSize, nullptr, nullptr, nullptr), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_LineRemoveBitmap(&signedPage, nullptr, nullptr, nullptr), RES_SIGNED_DATA_NOT_SUPPORTED);
    EXPECT_EQ(PX_LineRemoveBitmap(page.get(), nullptr, nullptr, nullptr), RES_NULL_POINTER);
    // The record's size comes before the depth and the palette, its fields after them.
    EXPECT_EQ(PX_LineRemoveBitmap(grey.get(), &badSize, nullptr, nullptr), RES_INVALID_STRUCT_SIZE);
    LineRemoveOptions badDirection = Options(0, 3);
    EXPECT_EQ(PX_LineRemoveBitmap(grey.get(), &badDirection, nullptr, nullptr), RES_NEEDS_1BIT);
    EXPECT_EQ(PX_LineRemoveBitmap(twoBlacks.get(), &badDirection, nullptr, nullptr), RES_NOT_BLACK_AND_WHITE);

    BitmapDescriptor regionBitmap{};
    auto with = [](auto change) {
        LineRemoveOptions o = Options();
        change(o);
        return o;
    };
    struct Case {
        const char *what;
        LineRemoveOptions options;
    };
    const Case cases[] = {
        {"flag 0x20", with([](LineRemoveOptions &o) { o.flags = CLEANUP_USE_SIZE; })},
        {"flag 0x100", with([](LineRemoveOptions &o) { o.flags = 0x100; })},
        {"flag 0x1000", with([](LineRemoveOptions &o) { o.flags = 0x1000; })},
        {"0x04 without 0x02", with([&](LineRemoveOptions &o) { o.flags = 0x04, o.regionBitmap = &regionBitmap; })},
        {"0x04 without region bitmap", with([](LineRemoveOptions &o) { o.flags = 0x06; })},
        {"length 0", with([](LineRemoveOptions &o) { o.minLength = 0; })},
        {"average 0", with([](LineRemoveOptions &o) { o.maxAverage = 0; })},
        {"average 101", with([](LineRemoveOptions &o) { o.maxAverage = 101; })},
        {"gap -1 with gaps", with([](LineRemoveOptions &o) { o.flags = LINE_USE_GAP, o.gapLength = -1; })},
        {"variation -1 with variance",
         with([](LineRemoveOptions &o) { o.flags = LINE_USE_VARIANCE, o.maxVariation = -1; })},
        {"percent -1", with([](LineRemoveOptions &o) { o.maxPercent = -1; })},
        {"percent 101", with([](LineRemoveOptions &o) { o.maxPercent = 101; })},
        {"direction 0", with([](LineRemoveOptions &o) { o.direction = 0; })},
        {"direction 3", with([](LineRemoveOptions &o) { o.direction = 3; })},
    };
    for (const Case &c : cases) {
        LineRemoveOptions o = c.options;
        EXPECT_EQ(PX_LineRemoveBitmap(page.get(), &o, nullptr, nullptr), RES_INVALID_PARAMETER) << c.what;
        EXPECT_EQ(InkPicture(*page), picture) << c.what;
    }
    // Unused fields are not looked at; the limits themselves pass.
    LineRemoveOptions loose = Options(0, 1, 1, 100);
    loose.gapLength = -5, loose.maxVariation = -5, loose.maxColumn = -5, loose.maxAverage = 100;
    EXPECT_EQ(PX_LineRemoveBitmap(page.get(), &loose, nullptr, nullptr), RES_SUCCESS);
    EXPECT_EQ(InkPicture(*page), picture);  // a column limit below 1 finds nothing
    EXPECT_EQ(RemoveLines(page, good), RES_SUCCESS);
    EXPECT_EQ(InkPicture(*page), InkBoxes(200, 10, {}));
}

// A 1000-pixel line one pixel thick on row 20 from column 50, a block of text below it.
const Boxes kLongLine{{50, 20, 1000, 1}, {100, 30, 40, 8}};

TEST(LineRemove, LongThinLineInEitherPaletteAndStorage) {
    for (bool whiteFirst : {false, true})
        for (bool rowForm : {false, true}) {
            Bitmap page = OneBitPage(InkBoxes(1100, 40, kLongLine), whiteFirst);
            if (rowForm) page->flags = (page->flags | BITMAP_FLAG_INDIRECT) & ~BITMAP_FLAG_ADDRESSABLE;
            Answers answers;
            ASSERT_EQ(RemoveLines(page, Options(), &answers), RES_SUCCESS);
            const std::string what = std::to_string(whiteFirst) + std::to_string(rowForm);
            EXPECT_EQ(InkPicture(*page), InkBoxes(1100, 40, {{100, 30, 40, 8}})) << what;
            EXPECT_EQ(answers.offers, One(20, 50, 1000)) << what;
        }
}

TEST(LineRemove, ThicknessAndLengthLimits) {
    // maxAverage is the mean of (bottom - top): 0 for one pixel, 2 for three.
    struct Case {
        const char *what;
        Boxes line;
        int32_t minLength, maxAverage, maxColumn;
        bool removed;
    };
    const Case cases[] = {
        {"one pixel, average 1", {{50, 20, 1000, 1}}, 100, 1, 5, true},
        {"three pixels, average 2", {{50, 20, 1000, 3}}, 100, 2, 5, true},
        {"three pixels, average 1", {{50, 20, 1000, 3}}, 100, 1, 5, false},
        {"three pixels, column 3", {{50, 20, 1000, 3}}, 100, 3, 3, true},
        {"three pixels, column 2", {{50, 20, 1000, 3}}, 100, 3, 2, false},
        {"length 1000 of 1000", {{50, 20, 1000, 1}}, 1000, 3, 5, true},
        {"length 1001 of 1000", {{50, 20, 1000, 1}}, 1001, 3, 5, false},
    };
    for (const Case &c : cases) {
        Bitmap page = OneBitPage(InkBoxes(1100, 40, c.line));
        LineRemoveOptions o = Options(0, 1, c.minLength);
        o.maxAverage = c.maxAverage, o.maxColumn = c.maxColumn;
        ASSERT_EQ(RemoveLines(page, o), RES_SUCCESS) << c.what;
        EXPECT_EQ(InkPicture(*page), c.removed ? InkBoxes(1100, 40, {}) : InkBoxes(1100, 40, c.line)) << c.what;
    }
}

TEST(LineRemove, CrossingCharacterWithAndWithoutBridgingAndThePercentage) {
    // The stroke crosses the line (row 20) over columns 500..511, rows 10..29.
    const Boxes line{{50, 20, 1000, 1}}, stroke{{500, 10, 12, 20}};
    Boxes both = line;
    both.push_back(stroke[0]);
    const Picture strokeOnly = InkBoxes(1100, 40, stroke);
    // The stroke with the line's row taken out of it.
    const Picture cut = InkBoxes(1100, 40, {{500, 10, 12, 10}, {500, 21, 12, 9}});
    struct Case {
        const char *what;
        uint32_t flags;
        int32_t percent;
        Picture left;
    };
    const Case cases[] = {
        {"crossing kept whole", 0, 10, strokeOnly},
        {"crossing bridged", LINE_BRIDGE_CROSSINGS, 10, cut},
        // 12 of 1000 columns is 1 percent when rounded down.
        {"percent 1", LINE_BRIDGE_CROSSINGS, 1, cut},
        {"percent 0", LINE_BRIDGE_CROSSINGS, 0, InkBoxes(1100, 40, both)},
        {"percent 0 unbridged", 0, 0, InkBoxes(1100, 40, both)},
    };
    for (const Case &c : cases) {
        Bitmap page = OneBitPage(InkBoxes(1100, 40, both));
        Answers answers;
        ASSERT_EQ(RemoveLines(page, Options(c.flags, 1, 100, c.percent), &answers), RES_SUCCESS) << c.what;
        EXPECT_EQ(InkPicture(*page), c.left) << c.what;
        if (c.percent > 0) {
            EXPECT_EQ(answers.offers, One(20, 50, 1000)) << c.what;
        }
    }
}

TEST(LineRemove, DashesJoinedOnlyAcrossTheGapLength) {
    // Dashes of 40 with 3 columns between them: 10 dashes over 427 columns from column 10.
    Boxes dashes;
    for (int i = 0; i < 10; ++i) dashes.push_back({10 + 43 * i, 8, 40, 1});
    const Picture picture = InkBoxes(460, 16, dashes);
    struct Case {
        const char *what;
        uint32_t flags;
        int32_t gap, minLength;
        std::vector<Offer> offers;
        bool removed;
    };
    std::vector<Offer> each;
    for (int i = 0; i < 10; ++i) each.push_back({8, 10 + 43 * i, 40});
    const Case cases[] = {
        {"no gaps: each dash too short", 0, 3, 100, {}, false},
        {"no gaps: each dash a line", 0, 3, 40, each, true},
        {"gap field without the flag", 0, 3, 40, each, true},
        {"gap 3: one line", LINE_USE_GAP, 3, 100, {{8, 10, 427}}, true},
        {"gap 2: too short", LINE_USE_GAP, 2, 100, {}, false},
    };
    for (const Case &c : cases) {
        Bitmap page = OneBitPage(picture);
        LineRemoveOptions o = Options(c.flags, 1, c.minLength);
        o.gapLength = c.gap;
        Answers answers;
        ASSERT_EQ(RemoveLines(page, o, &answers), RES_SUCCESS) << c.what;
        EXPECT_EQ(answers.offers, c.offers) << c.what;
        EXPECT_EQ(InkPicture(*page), c.removed ? InkBoxes(460, 16, {}) : picture) << c.what;
    }
}

TEST(LineRemove, SteppingLineIsFollowedAcrossItsSteps) {
    // One row down every 200 columns, up again on a second line: five steps each.
    Boxes boxes;
    for (int i = 0; i < 5; ++i) boxes.push_back({20 + 200 * i, 10 + i, 200, 1});
    for (int i = 0; i < 5; ++i) boxes.push_back({20 + 200 * i, 40 - i, 200, 1});
    Bitmap page = OneBitPage(InkBoxes(1050, 50, boxes));
    Answers answers;
    ASSERT_EQ(RemoveLines(page, Options(), &answers), RES_SUCCESS);
    EXPECT_EQ(InkPicture(*page), InkBoxes(1050, 50, {}));
    EXPECT_EQ(answers.offers, (std::vector<Offer>{{10, 20, 1000}, {40, 20, 1000}}));
    // Where the line forks a row up and a row down, it goes on below; the upper branch is a
    // line of its own.
    Bitmap fork = OneBitPage(InkBoxes(220, 20, {{0, 10, 100, 1}, {100, 11, 100, 1}, {100, 9, 100, 1}}));
    Answers branches;
    ASSERT_EQ(RemoveLines(fork, Options(), &branches), RES_SUCCESS);
    EXPECT_EQ(branches.offers, (std::vector<Offer>{{10, 0, 200}, {9, 100, 100}}));
    EXPECT_EQ(InkPicture(*fork), InkBoxes(220, 20, {}));
}

TEST(LineRemove, TrailingCrossingsAndGapsAreNotPartOfTheLength) {
    // A line of 200 running into a block 10 wide and 20 high, and on into paper that the
    // gap length bridges for 5 columns before the line ends.
    const Boxes boxes{{20, 10, 200, 1}, {220, 2, 10, 20}};
    Bitmap page = OneBitPage(InkBoxes(300, 30, boxes));
    LineRemoveOptions o = Options(LINE_USE_GAP, 1, 150, 100);
    o.gapLength = 5;
    Answers answers;
    ASSERT_EQ(RemoveLines(page, o, &answers), RES_SUCCESS);
    EXPECT_EQ(answers.offers, One(10, 20, 200));
    EXPECT_EQ(InkPicture(*page), InkBoxes(300, 30, {{220, 2, 10, 20}}));
    // The length limit counts without them too.
    Bitmap again = OneBitPage(InkBoxes(300, 30, boxes));
    ASSERT_EQ(RemoveLines(again, Options(LINE_USE_GAP, 1, 201, 100)), RES_SUCCESS);
    EXPECT_EQ(InkPicture(*again), InkBoxes(300, 30, boxes));
}

TEST(LineRemove, ThicknessJumpsWithVariance) {
    // A line 1 thick with a stretch 4 thick (columns 300..309), still within the column
    // limit: with the variance it counts as a crossing.
    const Boxes boxes{{50, 20, 500, 1}, {300, 19, 10, 4}};
    const Picture picture = InkBoxes(600, 40, boxes);
    struct Case {
        const char *what;
        uint32_t flags;
        int32_t variation;
        Picture left;
    };
    const Case cases[] = {
        {"no variance", 0, 0, InkBoxes(600, 40, {})},
        {"variation 3", LINE_USE_VARIANCE, 3, InkBoxes(600, 40, {})},
        {"variation 2", LINE_USE_VARIANCE, 2, InkBoxes(600, 40, {{300, 19, 10, 4}})},
        {"variation 2 bridged", LINE_USE_VARIANCE | LINE_BRIDGE_CROSSINGS, 2,
         InkBoxes(600, 40, {{300, 19, 10, 1}, {300, 21, 10, 2}})},
    };
    for (const Case &c : cases) {
        Bitmap page = OneBitPage(picture);
        LineRemoveOptions o = Options(c.flags);
        o.maxVariation = c.variation;
        ASSERT_EQ(RemoveLines(page, o), RES_SUCCESS) << c.what;
        EXPECT_EQ(InkPicture(*page), c.left) << c.what;
    }
}

TEST(LineRemove, VerticalLinesAreReportedInThePagesRowsAndColumns) {
    // A line two columns wide at columns 300..301 from row 40 to 139, and a horizontal one
    // that direction 2 leaves.
    const Boxes boxes{{300, 40, 2, 100}, {10, 180, 200, 1}};
    const Picture vertical = InkBoxes(400, 200, {{300, 40, 2, 100}});
    for (int32_t orientation = 1; orientation <= 8; ++orientation) {
        Bitmap page = OneBitPage(InkBoxes(400, 200, boxes));
        page->orientation = orientation;
        Answers answers{{}, 400, 200};
        LineRemoveOptions o = Options(CLEANUP_CALLBACK_REGION | CLEANUP_SINGLE_REGION, 2);
        ASSERT_EQ(RemoveLines(page, o, &answers), RES_SUCCESS) << orientation;
        EXPECT_EQ(page->orientation, orientation);
        EXPECT_EQ(page->width, 400);
        EXPECT_EQ(InkPicture(*page), InkBoxes(400, 200, {{10, 180, 200, 1}})) << orientation;
        // The mirrored orientations turn the other way, so the line is followed upwards.
        const bool mirrored = orientation == 2 || orientation == 4 || orientation == 5 || orientation == 7;
        EXPECT_EQ(answers.offers, One(mirrored ? 139 : 40, 300, 100)) << orientation;
        ASSERT_EQ(answers.regions.size(), 1u);
        EXPECT_EQ(answers.regions[0], vertical) << orientation;
        ASSERT_NE(o.region, nullptr);
        EXPECT_EQ(pxtest::HandlePicture(o.region, 400, 200), vertical) << orientation;
        DeleteObject(o.region);
    }
}

TEST(LineRemove, LinesOnTheLastRowAndColumn) {
    // 120 x 60: a line along the last row and one down the last column, without a region.
    const Boxes boxes{{0, 59, 110, 1}, {119, 0, 1, 50}};
    Bitmap across = OneBitPage(InkBoxes(120, 60, boxes));
    Answers answers;
    ASSERT_EQ(RemoveLines(across, Options(0, 1, 50), &answers), RES_SUCCESS);
    EXPECT_EQ(answers.offers, One(59, 0, 110));
    EXPECT_EQ(InkPicture(*across), InkBoxes(120, 60, {{119, 0, 1, 50}}));
    Answers down;
    ASSERT_EQ(RemoveLines(across, Options(0, 2, 50), &down), RES_SUCCESS);
    EXPECT_EQ(down.offers, One(0, 119, 50));
    EXPECT_EQ(InkPicture(*across), InkBoxes(120, 60, {}));
    // A line reaching the last column.
    Bitmap right = OneBitPage(InkBoxes(120, 60, {{30, 5, 90, 1}}));
    ASSERT_EQ(RemoveLines(right, Options(0, 1, 90)), RES_SUCCESS);
    EXPECT_EQ(InkPicture(*right), InkBoxes(120, 60, {}));
}

TEST(LineRemove, CallbackAnswers) {
    // Three lines, offered top to bottom since they start in the same column.
    const Boxes lines{{10, 5, 150, 1}, {10, 15, 150, 1}, {10, 25, 150, 1}};
    const std::vector<Offer> all{{5, 10, 150}, {15, 10, 150}, {25, 10, 150}};
    struct Case {
        std::vector<int32_t> answers;
        int32_t result;
        Boxes left;
        size_t offered;
    };
    const Case cases[] = {
        {{1, 1, 1}, RES_SUCCESS, {}, 3},
        {{1, 2, 1}, RES_SUCCESS, {lines[1]}, 3},
        // A stop keeps what was removed before it.
        {{1, 0}, 0, {lines[1], lines[2]}, 2},
        {{2, -7}, -7, lines, 2},
        {{3}, 3, lines, 1},
    };
    for (const Case &c : cases) {
        for (int32_t direction : {1, 2}) {
            // Direction 2 sees the same lines on the page turned a quarter: row y of the
            // turned page is column 39 - y of the page.
            Boxes boxes = lines, left = c.left;
            int width = 170, height = 40;
            if (direction == 2) {
                for (Boxes *set : {&boxes, &left})
                    for (auto &b : *set) b = {height - b[1] - b[3], b[0], b[3], b[2]};
                std::swap(width, height);
            }
            Bitmap page = OneBitPage(InkBoxes(width, height, boxes));
            Answers answers{c.answers};
            LineRemoveOptions o = Options(CLEANUP_SINGLE_REGION, direction);
            EXPECT_EQ(RemoveLines(page, o, &answers), c.result) << c.answers[0] << direction;
            EXPECT_EQ(InkPicture(*page), InkBoxes(width, height, left)) << c.answers[0] << direction;
            EXPECT_EQ(answers.offers.size(), c.offered);
            if (direction == 1) {
                EXPECT_TRUE(std::equal(answers.offers.begin(), answers.offers.end(), all.begin()));
            }
            // A stop hands no region back.
            if (c.result != RES_SUCCESS) {
                EXPECT_EQ(o.region, nullptr);
            }
            if (o.region) DeleteObject(o.region);
        }
    }
}

TEST(LineRemove, RegionsHandedBack) {
    const Boxes lines{{10, 5, 150, 2}, {10, 25, 150, 1}};
    const Picture picture = InkBoxes(170, 40, lines);
    {
        // A handle, the page unchanged, the kept line not in it.
        Bitmap page = OneBitPage(picture);
        Answers answers{{2, 1}};
        LineRemoveOptions o = Options(CLEANUP_SINGLE_REGION | CLEANUP_IMAGE_UNCHANGED);
        ASSERT_EQ(PX_LineRemoveBitmap(page.get(), &o, Answers::Call, &answers), RES_SUCCESS);
        EXPECT_EQ(InkPicture(*page), picture);
        ASSERT_NE(o.region, nullptr);
        EXPECT_EQ(pxtest::HandlePicture(o.region, 170, 40), InkBoxes(170, 40, {lines[1]}));
        DeleteObject(o.region);
    }
    {
        // The region of a descriptor copy sharing the page's pixels.
        Bitmap page = OneBitPage(picture);
        BitmapDescriptor delivered{};
        LineRemoveOptions o = Options(CLEANUP_SINGLE_REGION | CLEANUP_REGION_TO_BITMAP);
        o.regionBitmap = &delivered;
        ASSERT_EQ(RemoveLines(page, o), RES_SUCCESS);
        EXPECT_EQ(o.region, nullptr);
        EXPECT_EQ(InkPicture(*page), InkBoxes(170, 40, {}));
        EXPECT_EQ(delivered.data, page->data);
        EXPECT_FALSE(BitmapHasRegion(page.get()));
        EXPECT_EQ(pxtest::RegionPicture(delivered), picture);
        FreeBitmapRegion(&delivered);
        // A region bitmap size the descriptor copy refuses is the answer, the lines removed.
        Bitmap again = OneBitPage(picture);
        o.regionBitmapSize = PX_DESCRIPTOR_SIZE + 4;
        EXPECT_EQ(RemoveLines(again, o), RES_INVALID_STRUCT_SIZE);
        EXPECT_EQ(InkPicture(*again), InkBoxes(170, 40, {}));
    }
    {
        // Each line's own region to the callback, which deletes it; the collection goes on.
        Bitmap page = OneBitPage(picture);
        Answers answers{{}, 170, 40};
        LineRemoveOptions o = Options(CLEANUP_SINGLE_REGION | CLEANUP_CALLBACK_REGION);
        ASSERT_EQ(RemoveLines(page, o, &answers), RES_SUCCESS);
        ASSERT_EQ(answers.regions.size(), 2u);
        EXPECT_EQ(answers.regions[0], InkBoxes(170, 40, {lines[0]}));
        EXPECT_EQ(answers.regions[1], InkBoxes(170, 40, {lines[1]}));
        EXPECT_EQ(pxtest::HandlePicture(o.region, 170, 40), picture);
        DeleteObject(o.region);
    }
    {
        // The region of a stepping, bridged line covers exactly what was removed.
        const Boxes boxes{{10, 10, 100, 1}, {110, 11, 100, 1}, {150, 2, 12, 20}};
        Bitmap page = OneBitPage(InkBoxes(220, 30, boxes));
        LineRemoveOptions o = Options(CLEANUP_SINGLE_REGION | LINE_BRIDGE_CROSSINGS);
        ASSERT_EQ(RemoveLines(page, o), RES_SUCCESS);
        EXPECT_EQ(pxtest::HandlePicture(o.region, 220, 30), InkBoxes(220, 30, {{10, 10, 100, 1}, {110, 11, 100, 1}}));
        EXPECT_EQ(InkPicture(*page), InkBoxes(220, 30, {{150, 2, 12, 9}, {150, 12, 12, 10}}));
        DeleteObject(o.region);
    }
}

TEST(LineRemove, OnlyPixelsInsideTheRegionChange) {
    // The region covers columns 0..99 of a line 150 long and a second line entirely.
    const Boxes lines{{10, 5, 150, 1}, {10, 25, 120, 1}};
    Bitmap page = OneBitPage(InkBoxes(170, 40, lines));
    pxtest::SetPictureRegion(*page, InkBoxes(170, 40, {{0, 0, 100, 20}, {0, 20, 170, 20}}));
    Answers answers;
    ASSERT_EQ(RemoveLines(page, Options(), &answers), RES_SUCCESS);
    // The first line inside the region is 90 long: too short.
    EXPECT_EQ(answers.offers, One(25, 10, 120));
    EXPECT_EQ(InkPicture(*page), InkBoxes(170, 40, {lines[0]}));
    Answers shorter;
    ASSERT_EQ(RemoveLines(page, Options(0, 1, 90), &shorter), RES_SUCCESS);
    EXPECT_EQ(shorter.offers, One(5, 10, 90));
    EXPECT_EQ(InkPicture(*page), InkBoxes(170, 40, {{100, 5, 60, 1}}));
    EXPECT_EQ(pxtest::RegionPicture(*page), InkBoxes(170, 40, {{0, 0, 100, 20}, {0, 20, 170, 20}}));
}

TEST(LineRemove, SizesInInches) {
    // At 300 dpi: 500 thousandths are 150 pixels, 10 are 3, 20 are 6.
    const Boxes boxes{{10, 10, 160, 4}, {10, 30, 140, 1}};
    Bitmap page = OneBitPage(InkBoxes(200, 40, boxes));
    page->xResolution = 300;
    page->yResolution = 100;
    LineRemoveOptions o = Options(CLEANUP_SIZE_INCHES, 1, 500);
    o.maxAverage = 10, o.maxColumn = 20;
    Answers answers;
    ASSERT_EQ(RemoveLines(page, o, &answers), RES_SUCCESS);
    EXPECT_EQ(answers.offers, One(10, 10, 160));
    EXPECT_EQ(InkPicture(*page), InkBoxes(200, 40, {{10, 30, 140, 1}}));
    // A length that comes to no pixel at all still needs one column: a lone dot is a line.
    Bitmap coarse = OneBitPage(InkBoxes(20, 10, {{5, 5, 1, 1}}));
    coarse->xResolution = 1;
    LineRemoveOptions tiny = Options(CLEANUP_SIZE_INCHES, 1, 1);
    tiny.maxAverage = 100, tiny.maxColumn = 5000;
    ASSERT_EQ(RemoveLines(coarse, tiny), RES_SUCCESS);
    EXPECT_EQ(InkPicture(*coarse), InkBoxes(20, 10, {}));
}

TEST(LineRemove, ProgressAndAStop) {
    const Boxes boxes{{10, 5, 150, 1}, {5, 2, 1, 30}};
    {
        Bitmap page = OneBitPage(InkBoxes(170, 40, boxes));
        pxtest::StatusRecorder progress;
        ASSERT_EQ(RemoveLines(page, Options()), RES_SUCCESS);
        const std::vector<int32_t> &p = progress.percents;
        ASSERT_FALSE(p.empty());
        EXPECT_EQ(p.front(), 0);
        EXPECT_EQ(p.back(), 100);
        EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
    }
    {
        // The turn 0..10, the search 11..90, the turn back 91..100.
        Bitmap page = OneBitPage(InkBoxes(170, 40, boxes));
        pxtest::StatusRecorder progress;
        ASSERT_EQ(RemoveLines(page, Options(0, 2, 20)), RES_SUCCESS);
        const std::vector<int32_t> &p = progress.percents;
        for (int32_t mark : {0, 10, 11, 90, 91, 100})
            EXPECT_NE(std::find(p.begin(), p.end(), mark), p.end()) << mark;
        EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
        EXPECT_EQ(InkPicture(*page), InkBoxes(170, 40, {{10, 5, 150, 1}}));
    }
    for (int32_t stopAt : {30, 60}) {
        // A stop in the search of the turned page (at the first report from stopAt percent
        // on): the page is turned back silently, with the vertical line, which is found in
        // the first columns searched, removed already.
        size_t call = 0;
        {
            Bitmap page = OneBitPage(InkBoxes(170, 40, boxes));
            pxtest::StatusRecorder progress;
            ASSERT_EQ(RemoveLines(page, Options(0, 2, 20)), RES_SUCCESS);
            while (call < progress.percents.size() && progress.percents[call] < stopAt) ++call;
            ASSERT_LT(call, progress.percents.size());
        }
        Bitmap page = OneBitPage(InkBoxes(170, 40, boxes));
        pxtest::StatusRecorder progress(static_cast<int>(call) + 1, -3);
        EXPECT_EQ(RemoveLines(page, Options(0, 2, 20)), -3);
        EXPECT_EQ(progress.percents.size(), call + 1);
        EXPECT_EQ(page->width, 170);
        EXPECT_EQ(InkPicture(*page), InkBoxes(170, 40, {{10, 5, 150, 1}}));
    }
}

TEST(LineRemove, AnEmptyRegionStillReportsTheSearchsStart) {
    // The region lies off the page: no column to search, but the search's start is
    // reported (and may stop the call) as in any other search.
    const Picture picture = InkBoxes(170, 40, {{10, 5, 150, 1}});
    struct Case {
        int32_t direction;
        int stopAtCall;
        int32_t result;
        std::vector<int32_t> percents;
    };
    const Case cases[] = {
        {1, 0, RES_SUCCESS, {0}},
        {1, 1, -3, {0}},
        {2, 0, RES_SUCCESS, {0, 10, 11, 91, 100}},
        {2, 3, -3, {0, 10, 11}},
    };
    for (const Case &c : cases) {
        Bitmap page = OneBitPage(picture);
        const RECT offPage{500, 500, 600, 600};
        ASSERT_EQ(SetBitmapRegionRect(page.get(), nullptr, &offPage, REGION_MODE_SET), RES_SUCCESS);
        pxtest::StatusRecorder progress(c.stopAtCall, -3);
        LineRemoveOptions o = Options(CLEANUP_SINGLE_REGION, c.direction, 20);
        EXPECT_EQ(RemoveLines(page, o), c.result) << c.direction << " " << c.stopAtCall;
        EXPECT_EQ(progress.percents, c.percents) << c.direction << " " << c.stopAtCall;
        EXPECT_EQ(InkPicture(*page), picture);
        if (o.region) DeleteObject(o.region);
    }
}

TEST(LineRemove, AllocationSweep) {
    for (int32_t direction : {1, 2}) {
        const std::string name = "line removal direction " + std::to_string(direction);
        // The sweep's pages are specks and short strokes: lines of 3 and more. Without
        // regions to build, everything is allocated before the first line goes: a failure
        // leaves the page as it was.
        pxtest::SweepOneBitAllocationFailures(
            name,
            [direction](BitmapDescriptor *b) {
                LineRemoveOptions o = Options(LINE_USE_GAP | LINE_BRIDGE_CROSSINGS, direction, 3, 100);
                o.gapLength = 1;
                return PX_LineRemoveBitmap(b, &o, nullptr, nullptr);
            },
            pxtest::OnFailure::Unchanged);
        pxtest::SweepOneBitAllocationFailures(name + " to a region bitmap", [direction](BitmapDescriptor *b) {
            BitmapDescriptor delivered{};
            LineRemoveOptions o = Options(CLEANUP_SINGLE_REGION | CLEANUP_REGION_TO_BITMAP | LINE_USE_VARIANCE,
                                          direction, 3, 100);
            o.regionBitmap = &delivered;
            const int32_t result = PX_LineRemoveBitmap(b, &o, nullptr, nullptr);
            if (result == RES_SUCCESS) {
                EXPECT_EQ(delivered.size, PX_DESCRIPTOR_SIZE);
                FreeBitmapRegion(&delivered);
            }
            return result;
        });
        pxtest::SweepOneBitAllocationFailures(name + " region handles", [direction](BitmapDescriptor *b) {
            LineRemoveOptions o = Options(CLEANUP_SINGLE_REGION | CLEANUP_CALLBACK_REGION, direction, 3, 100);
            Answers answers{{}, b->width, b->height};
            const int32_t result = PX_LineRemoveBitmap(b, &o, Answers::Call, &answers);
            if (o.region) DeleteObject(o.region);
            return result;
        });
    }
}

}  // namespace
