// Hole-punch removal: the order of checks, the size ranges, which groups of round blobs
// count as holes, the sides searched, the callback's say over each hole, the region handed
// back, the page's region, and the out-of-memory sweep.
#include "document/document.h"

#include "support/allocation_sweep.h"
#include "support/one_bit_pages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pxtest;

namespace {

// A shape drawn into a picture: a disc (centre x, y, radius), a solid square or a square
// ring with a wall of two pixels (left, top, side).
struct Shape {
    char kind;  // 'd' disc, 's' square, 'r' ring
    int x, y, size;
};

// Draws one shape in the character c; passing '.' rubs out a shape drawn before. Points outside
// the picture are skipped, so a shape may hang over the edge.
void DrawShape(Picture &p, const Shape &s, char c = '#') {
    auto set = [&p, c](int x, int y) {
        if (y >= 0 && y < static_cast<int>(p.size()) && x >= 0 && x < static_cast<int>(p[0].size()))
            p[static_cast<size_t>(y)][static_cast<size_t>(x)] = c;
    };
    if (s.kind == 'd') {
        // A disc of radius r covers 2r + 1 columns and rows around its centre. Radius 6 gives a
        // box of 13 x 13 holding 113 pixels, the number the callback test expects.
        for (int dy = -s.size; dy <= s.size; ++dy)
            for (int dx = -s.size; dx <= s.size; ++dx)
                if (dx * dx + dy * dy <= s.size * s.size) set(s.x + dx, s.y + dy);
        return;
    }
    // Here x and y are the top left corner, not the centre. A ring keeps just the two outermost
    // rows and columns on each side.
    for (int dy = 0; dy < s.size; ++dy)
        for (int dx = 0; dx < s.size; ++dx)
            if (s.kind == 's' || dy < 2 || dx < 2 || dy >= s.size - 2 || dx >= s.size - 2) set(s.x + dx, s.y + dy);
}

Picture Draw(int w, int h, const std::vector<Shape> &shapes) {
    Picture p(static_cast<size_t>(h), std::string(static_cast<size_t>(w), '.'));
    for (const Shape &s : shapes) DrawShape(p, s);
    return p;
}

// Text-like marks that are no holes: thin bars, a letter o, specks, and a disc far from
// the left side.
std::vector<Shape> Marks() {
    // Each mark fails for its own reason on a 300-wide page. The squares of 3 and 2 are below the
    // default minimum of 4, the disc and the square of 14 lie beyond column 75, and the ring of 12
    // stands alone where three holes are needed.
    return {{'s', 10, 10, 3}, {'r', 60, 5, 12}, {'s', 64, 380, 2}, {'d', 200, 200, 6}, {'s', 120, 20, 14}};
}

// A valid record with counts, sizes and location left at 0. That is accepted as long as the flag
// that brings each of them into use stays clear.
HolePunchOptions Holes(uint32_t flags = 0) {
    HolePunchOptions o{};
    o.structSize = HOLE_PUNCH_OPTIONS_SIZE;
    o.flags = flags;
    o.regionBitmapSize = PX_DESCRIPTOR_SIZE;
    return o;
}

// Every case runs in both palette orders and both storage forms.
template <typename Run>
void ForEachForm(const Picture &picture, Run run) {
    for (bool whiteFirst : {false, true})
        for (bool rowForm : {false, true}) {
            // A fresh page for each form, because run may change its pixels and set a region on
            // it.
            Bitmap page = OneBitPage(picture, whiteFirst);
            if (rowForm) page->flags = (page->flags | BITMAP_FLAG_INDIRECT) & ~BITMAP_FLAG_ADDRESSABLE;
            run(page, std::string(whiteFirst ? "white first" : "black first") + (rowForm ? ", copied rows" : ""));
        }
}

}  // namespace

TEST(HolePunchRemove, ChecksInOrder) {
    Bitmap page = OneBitPage({"#...", "...."});
    Bitmap grey = MakeBitmap(4, 2, 8, {});
    Bitmap blacks = MakeBitmap(4, 2, 1, {}, BITMAP_ORDER_BGR, Palette({{0, 0, 0}, {0, 0, 0}}));
    BitmapDescriptor unallocated{};
    unallocated.size = PX_DESCRIPTOR_SIZE;
    BitmapDescriptor regionBitmap{};
    const HolePunchOptions good = Holes();
    // Copies good and changes the copy, so each row differs from a valid record just in the fields
    // it names.
    auto with = [&good](auto change) {
        HolePunchOptions o = good;
        change(o);
        return o;
    };
    // The count rows mark the ends of the accepted range: 2 and 300 pass, 1 and 301 do not.
    // Counts, sizes and location each come with a row that holds the same bad values without the
    // flag and succeeds, so a field is checked only when it is in use.
    struct Case {
        const char *what;
        BitmapDescriptor *bitmap;
        HolePunchOptions options;
        bool nullOptions;
        int32_t expected;
    } cases[] = {
        {"null bitmap", nullptr, good, true, RES_FAILURE},
        {"unallocated", &unallocated, good, true, RES_FAILURE},
        {"8 bits, null options", grey.get(), good, true, RES_NULL_POINTER},
        {"options size", page.get(), with([](auto &o) { o.structSize = 48; }), false, RES_INVALID_STRUCT_SIZE},
        {"8 bits", grey.get(), good, false, RES_NEEDS_1BIT},
        {"two blacks", blacks.get(), good, false, RES_NOT_BLACK_AND_WHITE},
        {"flag 0x100", page.get(), with([](auto &o) { o.flags = 0x100; }), false, RES_INVALID_PARAMETER},
        {"to bitmap alone", page.get(), with([&](auto &o) { o.flags = CLEANUP_REGION_TO_BITMAP, o.regionBitmap = &regionBitmap; }),
         false, RES_INVALID_PARAMETER},
        {"no region bitmap", page.get(), with([](auto &o) { o.flags = CLEANUP_REGION_TO_BITMAP | CLEANUP_SINGLE_REGION; }),
         false, RES_INVALID_PARAMETER},
        {"minimum count 1", page.get(),
         with([](auto &o) { o.flags = HOLEPUNCH_USE_COUNT, o.minCount = 1, o.maxCount = 3; }), false,
         RES_INVALID_PARAMETER},
        {"maximum count 301", page.get(),
         with([](auto &o) { o.flags = HOLEPUNCH_USE_COUNT, o.minCount = 2, o.maxCount = 301; }), false,
         RES_INVALID_PARAMETER},
        {"maximum below minimum", page.get(),
         with([](auto &o) { o.flags = HOLEPUNCH_USE_COUNT, o.minCount = 4, o.maxCount = 3; }), false,
         RES_INVALID_PARAMETER},
        {"counts 2 to 300", page.get(),
         with([](auto &o) { o.flags = HOLEPUNCH_USE_COUNT, o.minCount = 2, o.maxCount = 300; }), false, RES_SUCCESS},
        {"counts ignored without their flag", page.get(), with([](auto &o) { o.minCount = 1, o.maxCount = 301; }),
         false, RES_SUCCESS},
        {"widths", page.get(), with([](auto &o) { o.flags = CLEANUP_USE_SIZE, o.minWidth = 5, o.maxWidth = 4; }),
         false, RES_INVALID_PARAMETER},
        {"heights", page.get(), with([](auto &o) { o.flags = CLEANUP_USE_SIZE, o.minHeight = 5, o.maxHeight = 4; }),
         false, RES_INVALID_PARAMETER},
        {"sizes ignored without their flag", page.get(), with([](auto &o) { o.minWidth = 5, o.maxWidth = 4; }), false,
         RES_SUCCESS},
        {"location 5", page.get(), with([](auto &o) { o.flags = HOLEPUNCH_USE_LOCATION, o.location = 5; }), false,
         RES_INVALID_PARAMETER},
        {"location 0", page.get(), with([](auto &o) { o.flags = HOLEPUNCH_USE_LOCATION, o.location = 0; }), false,
         RES_INVALID_PARAMETER},
        {"location 5 without its flag", page.get(), with([](auto &o) { o.location = 5; }), false, RES_SUCCESS},
    };
    for (Case &c : cases)
        EXPECT_EQ(PX_HolePunchRemoveBitmap(c.bitmap, c.nullOptions ? nullptr : &c.options, nullptr, nullptr),
                  c.expected)
            << c.what;
    // The call takes options it can write to and good is const, so a copy is passed.
    HolePunchOptions o = good;
    page->size = PX_DESCRIPTOR_SIZE + 1;
    EXPECT_EQ(PX_HolePunchRemoveBitmap(page.get(), &o, nullptr, nullptr), RES_INVALID_STRUCT_SIZE);
    page->size = PX_DESCRIPTOR_SIZE;
    page->flags |= BITMAP_FLAG_SIGNED;
    // Null options together with signed data: the answer shows that the signed check comes first.
    EXPECT_EQ(PX_HolePunchRemoveBitmap(page.get(), nullptr, nullptr, nullptr), RES_SIGNED_DATA_NOT_SUPPORTED);
}

TEST(HolePunchRemove, DefaultAndInchSizeRanges) {
    // A letter-size page at 300 dpi: by default holes of 37 to 149 pixels; 125 to 375
    // thousandths of an inch are 37 to 112 pixels.
    constexpr int kWidth = 2550, kHeight = 3300;
    // The sides stand in pairs on both sides of each limit. In inches, 125 thousandths at 300 dpi
    // is 37.5 pixels and counts as 37, while 375 is 112.5 and counts as 112; fractions are
    // dropped, so 113 is already too large.
    struct Case {
        uint32_t flags;
        int side;
        bool removed;
    } cases[] = {
        {0, 36, false}, {0, 37, true}, {0, 149, true}, {0, 150, false},
        {CLEANUP_SIZE_INCHES, 36, false}, {CLEANUP_SIZE_INCHES, 37, true},
        {CLEANUP_SIZE_INCHES, 112, true}, {CLEANUP_SIZE_INCHES, 113, false},
    };
    for (const Case &c : cases) {
        // Paper (entry 0 white), and three squares of ink down the left margin.
        Bitmap page = MakeBitmap(kWidth, kHeight, 1, {}, BITMAP_ORDER_BGR, Palette({{255, 255, 255}, {0, 0, 0}}));
        // The size ranges depend on the resolution, so it must be set before the call.
        page->xResolution = page->yResolution = 300;
        // The squares are 1200 rows apart, so the largest side of 150 leaves them well separated
        // and size alone decides each case.
        const int tops[] = {400, 1600, 2800};
        for (int top : tops)
            for (int y = top; y < top + c.side; ++y)
                for (int x = 100; x < 100 + c.side; ++x) SetPixelBit(page.get(), nullptr, y, x);
        HolePunchOptions o = Holes(c.flags);
        ASSERT_EQ(PX_HolePunchRemoveBitmap(page.get(), &o, nullptr, nullptr), RES_SUCCESS);
        // Counts the ink left in the three squares. Index 1 is black here, so adding up the bits
        // gives 0 when they are gone, or 3 * 36 * 36 = 3888 for an untouched side of 36.
        int ink = 0;
        for (int top : tops)
            for (int y = top; y < top + c.side; ++y)
                for (int x = 100; x < 100 + c.side; ++x) ink += GetPixelBit(page.get(), nullptr, y, x);
        EXPECT_EQ(ink, c.removed ? 0 : 3 * c.side * c.side) << "flags " << c.flags << ", side " << c.side;
    }
}

TEST(HolePunchRemove, WhichGroupsAreHoles) {
    // 300 x 400 pages: by default holes of 4 to 17 pixels, three of them, in the left 75
    // columns. Marks() stay in every case.
    struct Case {
        const char *what;
        HolePunchOptions options;
        std::vector<Shape> holes;
        bool removed;
    };
    // Sets the number of holes a group may have, both ends included, together with the flag that
    // puts it in use.
    auto counts = [](int32_t low, int32_t high) {
        HolePunchOptions o = Holes(HOLEPUNCH_USE_COUNT);
        o.minCount = low, o.maxCount = high;
        return o;
    };
    // Large holes on a small page: 40 to 60 pixels replaces the default range, so a side of 50 is
    // accepted and Marks() are all too small.
    HolePunchOptions squares = Holes(CLEANUP_USE_SIZE);
    squares.minWidth = squares.minHeight = 40, squares.maxWidth = squares.maxHeight = 60;
    // The unlike discs have radii 6, 7 and 8, so they are 13, 15 and 17 wide. Each fits the range
    // of 4 to 17, and it is the difference between them that rules the group out. An offset of one
    // column, 31 against 30, is tolerated. The rings are as large as the solid squares, but just
    // 384 of their 2500 pixels are ink.
    const Case cases[] = {
        {"three discs down the side", Holes(), {{'d', 30, 60, 6}, {'d', 30, 200, 6}, {'d', 31, 340, 6}}, true},
        {"two discs", Holes(), {{'d', 30, 60, 6}, {'d', 30, 340, 6}}, false},
        {"two discs, counts 2 to 2", counts(2, 2), {{'d', 30, 60, 6}, {'d', 30, 340, 6}}, true},
        {"four discs", Holes(), {{'d', 30, 60, 6}, {'d', 30, 150, 6}, {'d', 30, 250, 6}, {'d', 30, 340, 6}}, false},
        {"four discs, counts 2 to 5", counts(2, 5),
         {{'d', 30, 60, 6}, {'d', 30, 150, 6}, {'d', 30, 250, 6}, {'d', 30, 340, 6}}, true},
        {"three discs at one height", Holes(), {{'d', 12, 200, 6}, {'d', 36, 200, 6}, {'d', 60, 200, 6}}, false},
        {"three discs of unlike sizes", Holes(), {{'d', 30, 60, 6}, {'d', 30, 200, 7}, {'d', 30, 340, 8}}, false},
        {"three solid squares of 50", squares, {{'s', 5, 20, 50}, {'s', 5, 170, 50}, {'s', 5, 320, 50}}, true},
        {"three rings of 50", squares, {{'r', 5, 20, 50}, {'r', 5, 170, 50}, {'r', 5, 320, 50}}, false},
    };
    for (const Case &c : cases) {
        // The page with the marks alone is both the base to draw the holes on and the expected
        // result when they are removed.
        const Picture without = Draw(300, 400, Marks());
        Picture with = without;
        for (const Shape &s : c.holes) DrawShape(with, s);
        ForEachForm(with, [&](Bitmap &page, const std::string &form) {
            HolePunchOptions o = c.options;
            ASSERT_EQ(PX_HolePunchRemoveBitmap(page.get(), &o, nullptr, nullptr), RES_SUCCESS) << c.what;
            // The pictures are compared inside EXPECT_TRUE, so a failure prints the case and form
            // instead of two pictures of 400 rows.
            EXPECT_TRUE(InkPicture(*page) == (c.removed ? without : with)) << c.what << ", " << form;
            EXPECT_EQ(o.flags, c.options.flags) << "the caller's record keeps its fields";
        });
    }
}

TEST(HolePunchRemove, SidesOfThePage) {
    // Three discs along each side of a 400 x 400 page, each set inside its own quarter only.
    const std::vector<std::vector<Shape>> sides = {
        {{'d', 30, 160, 6}, {'d', 30, 200, 6}, {'d', 30, 240, 6}},
        {{'d', 370, 160, 6}, {'d', 370, 200, 6}, {'d', 370, 240, 6}},
        {{'d', 160, 30, 6}, {'d', 200, 30, 6}, {'d', 240, 30, 6}},
        {{'d', 160, 370, 6}, {'d', 200, 370, 6}, {'d', 240, 370, 6}},
    };
    // The page holds all twelve discs in each case, so searching a wrong or additional side would
    // show as missing discs.
    std::vector<Shape> all;
    for (const auto &side : sides) all.insert(all.end(), side.begin(), side.end());
    // Locations 1 to 4 are left, right, top and bottom, in the order of sides. The last case asks
    // for location 3 without the flag, and the discs on the left go instead.
    struct Case {
        uint32_t flags;
        int32_t location;
        int side;  // index into sides
    } cases[] = {
        {HOLEPUNCH_USE_LOCATION, 1, 0}, {HOLEPUNCH_USE_LOCATION, 2, 1}, {HOLEPUNCH_USE_LOCATION, 3, 2},
        {HOLEPUNCH_USE_LOCATION, 4, 3}, {0, 3, 0},  // without the flag the left side
    };
    for (const Case &c : cases) {
        Picture expected = Draw(400, 400, all);
        // The expected page is the full one with the discs of the searched side painted over as
        // paper.
        for (const Shape &s : sides[static_cast<size_t>(c.side)]) DrawShape(expected, s, '.');
        Bitmap page = OneBitPage(Draw(400, 400, all));
        HolePunchOptions o = Holes(c.flags);
        o.location = c.location;
        ASSERT_EQ(PX_HolePunchRemoveBitmap(page.get(), &o, nullptr, nullptr), RES_SUCCESS);
        EXPECT_TRUE(InkPicture(*page) == expected) << "location " << c.location << ", flags " << c.flags;
    }
}

namespace {

// Answers from a list by the hole's number (1 after the list's end) and records each call;
// deletes the handles it is given.
struct Answers {
    std::vector<int32_t> answers;
    struct Call {
        bool handle;
        RECT bounds;
        int32_t index, count, other, fore;
    };
    std::vector<Call> calls;
    static int32_t PXAPI Answer(HRGN region, const RECT *bounds, int32_t index, int32_t count, int32_t other,
                                int32_t fore, void *data) {
        auto *a = static_cast<Answers *>(data);
        // The bounds are copied, as the test reads them after the call has ended. Whether a handle
        // came is noted before it is deleted.
        a->calls.push_back({region != nullptr, *bounds, index, count, other, fore});
        if (region) DeleteObject(region);
        // Hole numbers start at 1, so hole 1 takes answers[0]. With the list {1, 7}, a third hole
        // would get 1, which means remove.
        return static_cast<size_t>(index) <= a->answers.size() ? a->answers[static_cast<size_t>(index) - 1] : 1;
    }
};

// Listed from top to bottom, the order in which the callback is asked, so entry i is hole i + 1.
const std::vector<Shape> kThreeDiscs = {{'d', 30, 60, 6}, {'d', 30, 200, 6}, {'d', 30, 340, 6}};

// Takes hole numbers from 1. An empty list gives the page with its marks and no holes.
Picture WithDiscs(const std::vector<int> &which) {
    Picture p = Draw(300, 400, Marks());
    for (int k : which) DrawShape(p, kThreeDiscs[static_cast<size_t>(k) - 1]);
    return p;
}

}  // namespace

// Answer 1 removes a hole, 2 leaves it and goes on, and other values end the call and become its
// result. A stop does not undo earlier work: with {1, 7} disc 1 is gone and in the region, while
// discs 2 and 3 stay.
TEST(HolePunchRemove, TheCallbackDecidesEachHole) {
    struct Case {
        const char *what;
        std::vector<int32_t> answers;
        int32_t result;
        std::vector<int> left;     // discs still there (numbers from 1, top to bottom)
        std::vector<int> removed;  // discs in the region handed back
        size_t calls;
    } cases[] = {
        {"2 for the second", {1, 2, 1}, RES_SUCCESS, {2}, {1, 3}, 3},
        {"a stop at the second", {1, 7}, 7, {2, 3}, {1}, 2},
        {"0 stops too", {0}, 0, {1, 2, 3}, {}, 1},
        {"2 for all", {2, 2, 2}, RES_SUCCESS, {1, 2, 3}, {}, 3},
    };
    for (const Case &c : cases)
        for (uint32_t handles : {0u, CLEANUP_CALLBACK_REGION}) {
            Bitmap page = OneBitPage(WithDiscs({1, 2, 3}));
            HolePunchOptions o = Holes(CLEANUP_SINGLE_REGION | handles);
            Answers answers{c.answers, {}};
            EXPECT_EQ(PX_HolePunchRemoveBitmap(page.get(), &o, Answers::Answer, &answers), c.result) << c.what;
            EXPECT_TRUE(InkPicture(*page) == WithDiscs(c.left)) << c.what;
            // The region holds the removed holes even when the callback deleted their handles.
            ASSERT_NE(o.region, nullptr) << c.what;
            Picture removed = Draw(300, 400, {});
            for (int k : c.removed) DrawShape(removed, kThreeDiscs[static_cast<size_t>(k) - 1]);
            EXPECT_TRUE(HandlePicture(o.region, 300, 400) == removed) << c.what << ", handles " << handles;
            DeleteObject(o.region);
            // The loop below indexes kThreeDiscs by call number, so a wrong count must end the
            // test first.
            ASSERT_EQ(answers.calls.size(), c.calls) << c.what;
            for (size_t i = 0; i < answers.calls.size(); ++i) {
                const Answers::Call &call = answers.calls[i];
                const Shape &disc = kThreeDiscs[i];
                EXPECT_EQ(call.handle, handles != 0);
                EXPECT_EQ(call.index, static_cast<int32_t>(i) + 1);
                // The count is the size of the whole group and is the same in each call, including
                // runs that stop early.
                EXPECT_EQ(call.count, 3);
                EXPECT_EQ(call.bounds.left, disc.x - 6);
                EXPECT_EQ(call.bounds.top, disc.y - 6);
                // The right and bottom of a RECT lie one past the last pixel. For a disc at x = 30
                // with radius 6 the bounds run from 24 to 37.
                EXPECT_EQ(call.bounds.right, disc.x + 7);
                EXPECT_EQ(call.bounds.bottom, disc.y + 7);
                EXPECT_EQ(call.other, 0);
                EXPECT_EQ(call.fore, 113);  // the disc of radius 6
            }
        }
}

TEST(HolePunchRemove, RegionsHandedBack) {
    const Picture before = WithDiscs({1, 2, 3});
    // The discs without the marks, which is what a returned region has to cover.
    Picture holes = Draw(300, 400, kThreeDiscs);
    {  // Without CLEANUP_SINGLE_REGION nothing is handed back.
        Bitmap page = OneBitPage(before);
        HolePunchOptions o = Holes();
        // A non-null value that is no real handle. The call must overwrite it, or a caller could
        // delete a region it was never given.
        o.region = reinterpret_cast<HRGN>(1);
        ASSERT_EQ(PX_HolePunchRemoveBitmap(page.get(), &o, nullptr, nullptr), RES_SUCCESS);
        EXPECT_EQ(o.region, nullptr);
    }
    {  // What would go, the page unchanged.
        Bitmap page = OneBitPage(before);
        HolePunchOptions o = Holes(CLEANUP_SINGLE_REGION | CLEANUP_IMAGE_UNCHANGED);
        ASSERT_EQ(PX_HolePunchRemoveBitmap(page.get(), &o, nullptr, nullptr), RES_SUCCESS);
        EXPECT_TRUE(InkPicture(*page) == before);
        ASSERT_NE(o.region, nullptr);
        EXPECT_TRUE(HandlePicture(o.region, 300, 400) == holes);
        DeleteObject(o.region);
    }
    {  // A region bitmap of the wrong size: its refusal is the answer, the holes are gone.
        Bitmap page = OneBitPage(before);
        BitmapDescriptor regionBitmap{};
        HolePunchOptions o = Holes(CLEANUP_SINGLE_REGION | CLEANUP_REGION_TO_BITMAP);
        o.regionBitmap = &regionBitmap;
        // The size is looked at after the removal, so the call reports an error although the page
        // has already changed.
        o.regionBitmapSize = 100;
        EXPECT_EQ(PX_HolePunchRemoveBitmap(page.get(), &o, nullptr, nullptr), RES_INVALID_STRUCT_SIZE);
        EXPECT_TRUE(InkPicture(*page) == WithDiscs({}));
        EXPECT_EQ(regionBitmap.regionData, nullptr);
        EXPECT_EQ(o.region, nullptr);
    }
    ForEachForm(before, [&](Bitmap &page, const std::string &form) {
        // As the region of a descriptor sharing the page's pixels.
        BitmapDescriptor regionBitmap{};
        HolePunchOptions o = Holes(CLEANUP_SINGLE_REGION | CLEANUP_REGION_TO_BITMAP);
        o.regionBitmap = &regionBitmap;
        ASSERT_EQ(PX_HolePunchRemoveBitmap(page.get(), &o, nullptr, nullptr), RES_SUCCESS) << form;
        EXPECT_TRUE(InkPicture(*page) == WithDiscs({})) << form;
        // The region descriptor points at the page's own pixels, so FreeBitmapRegion is enough for
        // it and the page keeps the ownership.
        EXPECT_EQ(regionBitmap.data, page->data);
        EXPECT_EQ(o.region, nullptr);
        EXPECT_TRUE(RegionPicture(regionBitmap) == holes) << form;
        FreeBitmapRegion(&regionBitmap);
    });
}

TEST(HolePunchRemove, OnlyThePagesRegionChanges) {
    // The page's region leaves out a 3 x 3 patch inside the first disc: that ink stays.
    const Picture before = WithDiscs({1, 2, 3});
    Picture region(400, std::string(300, '#'));
    Picture expected = WithDiscs({});
    // The patch covers columns 28 to 30 and rows 58 to 60. Its farthest corner from the centre
    // (30, 60) has 2 * 2 + 2 * 2 = 8, well below 36, so all nine pixels are ink of the disc. They
    // leave the region and remain as ink in the expected page.
    for (int y = 58; y < 61; ++y)
        for (int x = 28; x < 31; ++x) region[static_cast<size_t>(y)][static_cast<size_t>(x)] = '.',
                                      expected[static_cast<size_t>(y)][static_cast<size_t>(x)] = '#';
    ForEachForm(before, [&](Bitmap &page, const std::string &form) {
        SetPictureRegion(*page, region);
        HolePunchOptions o = Holes(CLEANUP_SINGLE_REGION);
        ASSERT_EQ(PX_HolePunchRemoveBitmap(page.get(), &o, nullptr, nullptr), RES_SUCCESS) << form;
        EXPECT_TRUE(InkPicture(*page) == expected) << form;
        // The page's own region must come through the call unchanged.
        EXPECT_TRUE(RegionPicture(*page) == region) << form;
        ASSERT_NE(o.region, nullptr);
        // The region handed back leaves the patch out too, since that ink was not removed. The
        // second point is the centre of disc 2, which was.
        EXPECT_EQ(PtInRegion(o.region, 29, 59), 0) << form;
        EXPECT_NE(PtInRegion(o.region, 30, 200), 0) << form;
        DeleteObject(o.region);
    });
}

TEST(HolePunchRemove, StatusCallbackStops) {
    // The search's progress: a stop of 0 is refused as a parameter, others are the answer.
    for (int32_t stop : {0, 5}) {
        Bitmap page = OneBitPage(WithDiscs({1, 2, 3}));
        // The second argument is the value the status callback stops with, and no hole callback is
        // passed, so the stop comes from progress alone.
        StatusRecorder recorder(1, stop);
        HolePunchOptions o = Holes(CLEANUP_SINGLE_REGION);
        EXPECT_EQ(PX_HolePunchRemoveBitmap(page.get(), &o, nullptr, nullptr), stop == 0 ? RES_INVALID_PARAMETER : stop);
        // The stop comes during the search, before a hole is removed, so the page is whole and no
        // region is returned. This differs from a stop by the hole callback, which keeps what was
        // done so far.
        EXPECT_TRUE(InkPicture(*page) == WithDiscs({1, 2, 3}));
        EXPECT_EQ(o.region, nullptr);
    }
}

TEST(HolePunchRemove, AllocationSweep) {
    // Specks of one pixel are the "holes" of these small pages.
    auto options = [](uint32_t flags) {
        HolePunchOptions o = Holes(flags | CLEANUP_USE_SIZE | HOLEPUNCH_USE_COUNT);
        o.minWidth = o.minHeight = 1, o.maxWidth = o.maxHeight = 3;
        o.minCount = 2, o.maxCount = 300;
        return o;
    };
    SweepOneBitAllocationFailures("hole punch, one handle", [&](BitmapDescriptor *b) {
        HolePunchOptions o = options(CLEANUP_SINGLE_REGION | CLEANUP_CALLBACK_REGION);
        // The mixed answers take both the removing and the leaving path; holes after the fourth
        // get 1.
        Answers answers{{1, 2, 1, 2}, {}};
        const int32_t result = PX_HolePunchRemoveBitmap(b, &o, Answers::Answer, &answers);
        // A failed run may still have set the region, so it is deleted whenever it is there.
        if (o.region) DeleteObject(o.region);
        return result;
    });
    SweepOneBitAllocationFailures("hole punch to a region bitmap", [&](BitmapDescriptor *b) {
        BitmapDescriptor regionBitmap{};
        HolePunchOptions o = options(CLEANUP_SINGLE_REGION | CLEANUP_REGION_TO_BITMAP | HOLEPUNCH_USE_LOCATION);
        // Searches along the top, so this sweep covers another side than the one above.
        o.location = 3;
        o.regionBitmap = &regionBitmap;
        const int32_t result = PX_HolePunchRemoveBitmap(b, &o, nullptr, nullptr);
        // Called whatever the result was; the zeroed descriptor has no region if the call failed
        // before setting one.
        FreeBitmapRegion(&regionBitmap);
        return result;
    });
}
