// Dot removal and inverted-text correction: the order of checks, what each removes or
// inverts, the region handed back, and the out-of-memory sweep.
#include "document/document.h"

#include "platform/core/allocation_failure.h"
#include "support/allocation_sweep.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pxtest::Bitmap;
using pxtest::Picture;

// Draws '#' as black under either polarity: the ink index and the order of the palette change
// together. With BINARY_POLARITY_BLACK_ZERO ink is 0 and black is entry 0; otherwise ink is 1 and
// black is entry 1. One picture can therefore test both orders.
Bitmap Page(const Picture &picture, BinaryPolarity polarity = BINARY_POLARITY_BLACK_ZERO) {
    const uint32_t ink = polarity == BINARY_POLARITY_BLACK_ZERO ? 0 : 1;
    std::vector<uint32_t> samples;
    for (const std::string &line : picture)
        for (char c : line) samples.push_back(c == '#' ? ink : 1 - ink);
    return pxtest::MakeBitmap(static_cast<int>(picture[0].size()), static_cast<int>(picture.size()), 1, samples,
                              BITMAP_ORDER_BGR,
                              polarity == BINARY_POLARITY_BLACK_ZERO ? pxtest::Palette({{0, 0, 0}, {255, 255, 255}})
                                                                     : pxtest::Palette({{255, 255, 255}, {0, 0, 0}}));
}

// Reads a page back with '#' for ink. The polarity is asked of the bitmap itself, so the result
// can be compared with the picture given to Page whichever order was used.
Picture Ink(const BitmapDescriptor &b) {
    const int32_t ink = GetBinaryPolarity(&b) == BINARY_POLARITY_BLACK_ZERO ? 0 : 1;
    Picture p;
    for (int y = 0; y < b.height; ++y) {
        std::string line;
        for (int x = 0; x < b.width; ++x) line += GetPixelBit(&b, nullptr, y, x) == ink ? '#' : '.';
        p.push_back(line);
    }
    return p;
}

// A picture of w x h paper with rectangles of ink (left, top, width, height).
Picture Draw(int w, int h, const std::vector<std::vector<int>> &inkBoxes, const std::vector<std::vector<int>> &paper = {}) {
    // Boxes are not clipped, so each must lie inside the w x h picture.
    Picture p(h, std::string(w, '.'));
    for (const auto &r : inkBoxes)
        for (int y = r[1]; y < r[1] + r[3]; ++y)
            for (int x = r[0]; x < r[0] + r[2]; ++x) p[y][x] = '#';
    // Paper is drawn after ink, so these boxes cut letters and holes out of the ink boxes.
    for (const auto &r : paper)
        for (int y = r[1]; y < r[1] + r[3]; ++y)
            for (int x = r[0]; x < r[0] + r[2]; ++x) p[y][x] = '.';
    return p;
}

// Builds a valid record for a test to spoil or extend. Zeroing leaves region and regionBitmap
// null, so a test that sets CLEANUP_REGION_TO_BITMAP has to supply the descriptor itself.
DotRemoveOptions Dots(uint32_t flags, int32_t minW = 1, int32_t minH = 1, int32_t maxW = 2, int32_t maxH = 2) {
    DotRemoveOptions o{};
    o.structSize = DOT_REMOVE_OPTIONS_SIZE;
    o.flags = flags;
    o.minWidth = minW, o.minHeight = minH, o.maxWidth = maxW, o.maxHeight = maxH;
    o.regionBitmapSize = PX_DESCRIPTOR_SIZE;
    return o;
}

// The same for inverted text, where the caller gives a minimum size and a percentage range. No
// upper size is set; those fields stay 0.
InvertedTextOptions Inverted(uint32_t flags, int32_t minW, int32_t minH, int32_t minPercent, int32_t maxPercent) {
    InvertedTextOptions o{};
    o.structSize = INVERTED_TEXT_OPTIONS_SIZE;
    o.flags = flags;
    o.minWidth = minW, o.minHeight = minH, o.minPercent = minPercent, o.maxPercent = maxPercent;
    o.regionBitmapSize = PX_DESCRIPTOR_SIZE;
    return o;
}

// Answers 2, which leaves the object as it is. The handle belongs to the callback, so it is
// deleted here; otherwise one GDI region would leak per object.
int32_t PXAPI LeaveAll(HRGN region, const RECT *, int32_t, int32_t, void *) {
    if (region) DeleteObject(region);
    return 2;
}

TEST(DotRemove, ChecksInOrder) {
    Bitmap page = Page({"#...", "...."});
    Bitmap grey = pxtest::MakeBitmap(4, 2, 8, {});
    // Both palette entries are black, so the depth is right but ink cannot be told from paper.
    Bitmap blacks = pxtest::MakeBitmap(4, 2, 1, {}, BITMAP_ORDER_BGR, pxtest::Palette({{0, 0, 0}, {0, 0, 0}}));
    BitmapDescriptor unallocated{};
    unallocated.size = PX_DESCRIPTOR_SIZE;
    DotRemoveOptions good = Dots(0);
    // Takes the options by value, so each row changes its own copy and good stays valid for the
    // next.
    auto with = [](DotRemoveOptions o, auto change) {
        change(o);
        return o;
    };
    // Rows with two faults fix the order of the checks. A null bitmap with null options answers
    // RES_FAILURE, so the bitmap comes first; an 8-bit page with null options answers
    // RES_NULL_POINTER, so the options come before the depth.
    struct Case {
        const char *what;
        BitmapDescriptor *bitmap;
        DotRemoveOptions options;
        bool nullOptions;
        int32_t expected;
    } cases[] = {
        {"null bitmap", nullptr, good, true, RES_FAILURE},
        {"unallocated", &unallocated, good, false, RES_FAILURE},
        {"8 bits, null options", grey.get(), good, true, RES_NULL_POINTER},
        {"options size", page.get(), with(good, [](auto &o) { o.structSize = 36; }), false, RES_INVALID_STRUCT_SIZE},
        {"8 bits", grey.get(), good, false, RES_NEEDS_1BIT},
        {"two blacks", blacks.get(), good, false, RES_NOT_BLACK_AND_WHITE},
        {"flag 0x40", page.get(), with(good, [](auto &o) { o.flags = 0x40; }), false, RES_INVALID_PARAMETER},
        {"to bitmap alone", page.get(), with(good, [](auto &o) { o.flags = CLEANUP_REGION_TO_BITMAP; }), false,
         RES_INVALID_PARAMETER},
        {"no region bitmap", page.get(),
         with(good, [](auto &o) { o.flags = CLEANUP_REGION_TO_BITMAP | CLEANUP_SINGLE_REGION; }), false,
         RES_INVALID_PARAMETER},
        {"width limits", page.get(), with(good, [](auto &o) { o.maxWidth = 0; }), false, RES_INVALID_PARAMETER},
        {"height limits", page.get(), with(good, [](auto &o) { o.minHeight = 3; }), false, RES_INVALID_PARAMETER},
        {"8-connected", page.get(), with(good, [](auto &o) { o.flags = CLEANUP_8_CONNECTED; }), false, RES_SUCCESS},
    };
    // The size limits are checked even though CLEANUP_USE_SIZE is clear: maxWidth 0 is below
    // minWidth 1, and minHeight 3 is above maxHeight 2.
    for (Case &c : cases) EXPECT_EQ(PX_DotRemoveBitmap(c.bitmap, c.nullOptions ? nullptr : &c.options, nullptr, nullptr),
                                    c.expected) << c.what;
    page->size = PX_DESCRIPTOR_SIZE + 1;
    EXPECT_EQ(PX_DotRemoveBitmap(page.get(), &good, nullptr, nullptr), RES_INVALID_STRUCT_SIZE);
    // Put back before the next check, so that the signed flag is the only fault of the descriptor.
    page->size = PX_DESCRIPTOR_SIZE;
    page->flags |= BITMAP_FLAG_SIGNED;
    // The options are null as well, so this also shows that signed data is refused before the
    // options are looked at.
    EXPECT_EQ(PX_DotRemoveBitmap(page.get(), nullptr, nullptr, nullptr), RES_SIGNED_DATA_NOT_SUPPORTED);
    page->flags &= ~BITMAP_FLAG_SIGNED;
}

TEST(DotRemove, DefaultSizesWhateverTheFieldsHold) {
    for (BinaryPolarity polarity : {BINARY_POLARITY_BLACK_ZERO, BINARY_POLARITY_WHITE_ZERO}) {
        Bitmap b = Page({"#....##...", ".....##...", "..........", "..###.....", "........#."}, polarity);
        // No blob fits 7 to 9 pixels, but CLEANUP_USE_SIZE is clear, so these fields are not used.
        // By the default sizes the single pixels and the 2 x 2 blob go, while the bar three pixels
        // wide stays.
        DotRemoveOptions o = Dots(0, 7, 7, 9, 9);
        ASSERT_EQ(PX_DotRemoveBitmap(b.get(), &o, nullptr, nullptr), RES_SUCCESS);
        EXPECT_EQ(Ink(*b), (Picture{"..........", "..........", "..........", "..###.....", ".........."}));
        EXPECT_EQ(o.minWidth, 7);  // the caller's record keeps its fields
        EXPECT_EQ(o.maxHeight, 9);
        // No region was asked for, so none is handed back and there is nothing to delete.
        EXPECT_EQ(o.region, nullptr);
    }
}

TEST(DotRemove, SizeLimitsAndTheRegionOfWhatWouldGo) {
    // Three blobs around the limit of 5: a 5 x 5 square exactly on it, a 6 x 5 box one pixel too
    // wide, and a single pixel at the minimum.
    const Picture blobs = Draw(20, 8, {{1, 1, 5, 5}, {9, 1, 6, 5}, {17, 6, 1, 1}});
    {
        Bitmap b = Page(blobs);
        // Both limits are inclusive, so the 5 x 5 square and the single pixel go. The 6 x 5 box
        // stays because its width alone is out of range.
        DotRemoveOptions o = Dots(CLEANUP_USE_SIZE, 1, 1, 5, 5);
        ASSERT_EQ(PX_DotRemoveBitmap(b.get(), &o, nullptr, nullptr), RES_SUCCESS);
        EXPECT_EQ(Ink(*b), Draw(20, 8, {{9, 1, 6, 5}}));
    }
    {
        Bitmap b = Page(blobs);
        // The page must stay as it was, while the region names what would have been removed.
        DotRemoveOptions o = Dots(CLEANUP_USE_SIZE | CLEANUP_IMAGE_UNCHANGED | CLEANUP_SINGLE_REGION, 1, 1, 5, 5);
        ASSERT_EQ(PX_DotRemoveBitmap(b.get(), &o, nullptr, nullptr), RES_SUCCESS);
        EXPECT_EQ(Ink(*b), blobs);
        ASSERT_NE(o.region, nullptr);
        EXPECT_EQ(pxtest::HandlePicture(o.region, 20, 8), Draw(20, 8, {{1, 1, 5, 5}, {17, 6, 1, 1}}));
        // The handle handed back belongs to the caller.
        DeleteObject(o.region);
    }
    {  // As the region of a descriptor sharing the page's pixels.
        Bitmap b = Page(blobs);
        BitmapDescriptor regionBitmap{};
        DotRemoveOptions o =
            Dots(CLEANUP_USE_SIZE | CLEANUP_SINGLE_REGION | CLEANUP_REGION_TO_BITMAP, 1, 1, 5, 5);
        o.regionBitmap = &regionBitmap;
        ASSERT_EQ(PX_DotRemoveBitmap(b.get(), &o, nullptr, nullptr), RES_SUCCESS);
        // The descriptor borrows the page's pixels, so just its region is freed below; the pixels
        // stay with b.
        EXPECT_EQ(regionBitmap.data, b->data);
        EXPECT_EQ(o.region, nullptr);
        EXPECT_EQ(pxtest::RegionPicture(regionBitmap), Draw(20, 8, {{1, 1, 5, 5}, {17, 6, 1, 1}}));
        FreeBitmapRegion(&regionBitmap);
    }
    {  // Every object left: nothing changes, the region is empty.
        Bitmap b = Page(blobs);
        DotRemoveOptions o = Dots(CLEANUP_USE_SIZE | CLEANUP_SINGLE_REGION | CLEANUP_CALLBACK_REGION, 1, 1, 5, 5);
        ASSERT_EQ(PX_DotRemoveBitmap(b.get(), &o, LeaveAll, nullptr), RES_SUCCESS);
        EXPECT_EQ(Ink(*b), blobs);
        RECT box{};
        // NULLREGION means a valid region with nothing in it. A missing or bad handle would give
        // ERROR instead, so this also proves that a region was created.
        EXPECT_EQ(GetRgnBox(o.region, &box), NULLREGION);
        DeleteObject(o.region);
    }
}

// A box of ink 100 x 20 holding 500 letter pixels of paper (75 %), and a ring of 10 x 10
// whose hole holds 50 pixels (50 %).
Picture BoxAndRing() {
    std::vector<std::vector<int>> letters;
    // Ten letters of 5 x 10 pixels, with left edges at 10, 19 and so on to 91, stay within the
    // box's columns 5 to 104. They take 500 of its 2000 pixels, leaving 1500 of ink, which is 75
    // %.
    for (int k = 0; k < 10; ++k) letters.push_back({10 + 9 * k, 8, 5, 10});
    Picture p = Draw(130, 30, {{5, 3, 100, 20}, {112, 5, 10, 10}}, letters);
    // Six rows of eight pixels make 48; the two single pixels below bring the hole to 50 of the
    // ring's 100.
    for (int y = 6; y <= 11; ++y)
        for (int x = 113; x <= 120; ++x) p[y][x] = '.';
    p[12][120] = '.';
    p[13][120] = '.';
    return p;
}

TEST(InvertedText, BoxWithLettersIsInvertedAndTheRingLeft) {
    for (BinaryPolarity polarity : {BINARY_POLARITY_BLACK_ZERO, BINARY_POLARITY_WHITE_ZERO}) {
        const Picture before = BoxAndRing();
        Bitmap b = Page(before, polarity);
        // The range of 60 to 100 % lies between the two objects: the box at 75 % is inside it and
        // the ring at 50 % is not. Both pass the minimum size of 5 x 5.
        InvertedTextOptions o = Inverted(CLEANUP_SINGLE_REGION, 5, 5, 60, 100);
        ASSERT_EQ(PX_InvertedTextBitmap(b.get(), &o, nullptr, nullptr), RES_SUCCESS);
        Picture expected = before;
        // The whole bounding box is inverted, so the letters turn into ink and their background
        // into paper.
        for (int y = 3; y < 23; ++y)
            for (int x = 5; x < 105; ++x) expected[y][x] = before[y][x] == '#' ? '.' : '#';
        EXPECT_EQ(Ink(*b), expected);
        ASSERT_NE(o.region, nullptr);
        // The region is the full rectangle, letters included, and not just the pixels that were
        // ink.
        EXPECT_EQ(pxtest::HandlePicture(o.region, 130, 30), Draw(130, 30, {{5, 3, 100, 20}}));
        DeleteObject(o.region);
    }
}

TEST(InvertedText, MinimumSizeAndPercentRange) {
    // A 40 x 20 box with a 5 x 5 hole: 775 of 800 pixels are ink, about 97 %.
    const Picture box = Draw(60, 30, {{5, 5, 40, 20}}, {{10, 10, 5, 5}});
    {
        Bitmap b = Page(box);
        // The percentage range takes in everything, so the minimum width of 50 against the box's
        // 40 is what keeps it unchanged.
        InvertedTextOptions o = Inverted(0, 50, 10, 0, 100);
        ASSERT_EQ(PX_InvertedTextBitmap(b.get(), &o, nullptr, nullptr), RES_SUCCESS);
        EXPECT_EQ(Ink(*b), box);
    }
    {
        Bitmap b = Page(box);
        // A range above 100 is accepted as a parameter but no object can reach it, so the call
        // succeeds and changes nothing.
        InvertedTextOptions o = Inverted(0, 1, 1, 101, 200);
        ASSERT_EQ(PX_InvertedTextBitmap(b.get(), &o, nullptr, nullptr), RES_SUCCESS);
        EXPECT_EQ(Ink(*b), box);
    }
    Bitmap b = Page(box);
    // The minimum of 80 is above the maximum of 20, which is refused, unlike the range above.
    InvertedTextOptions o = Inverted(0, 1, 1, 80, 20);
    EXPECT_EQ(PX_InvertedTextBitmap(b.get(), &o, nullptr, nullptr), RES_INVALID_PARAMETER);
}

TEST(InvertedText, ChecksInOrder) {
    Bitmap page = Page({"#...", "...."});
    Bitmap grey = pxtest::MakeBitmap(4, 2, 8, {});
    InvertedTextOptions good = Inverted(0, 1, 1, 0, 100);
    {  // The work descriptor is allocated before anything is looked at.
        SetKernelAllocationFailure(0);
        EXPECT_EQ(PX_InvertedTextBitmap(nullptr, &good, nullptr, nullptr), RES_NO_MEMORY);
        // Switches the failure off again; left on, it would reach the calls further down.
        SetKernelAllocationFailure(-1);
    }
    auto with = [](InvertedTextOptions o, auto change) {
        change(o);
        return o;
    };
    // Two rows differ from dot removal: CLEANUP_USE_SIZE is refused as a flag here, and a minimum
    // width or height of 0 is an error.
    struct Case {
        const char *what;
        BitmapDescriptor *bitmap;
        InvertedTextOptions options;
        bool nullOptions;
        int32_t expected;
    } cases[] = {
        {"null bitmap", nullptr, good, false, RES_FAILURE},
        {"8 bits, null options", grey.get(), good, true, RES_NULL_POINTER},
        {"options size", page.get(), with(good, [](auto &o) { o.structSize = 36; }), false, RES_INVALID_STRUCT_SIZE},
        {"8 bits", grey.get(), good, false, RES_NEEDS_1BIT},
        {"flag 0x40", page.get(), with(good, [](auto &o) { o.flags = 0x40; }), false, RES_INVALID_PARAMETER},
        {"use size is its own", page.get(), with(good, [](auto &o) { o.flags = CLEANUP_USE_SIZE; }), false,
         RES_INVALID_PARAMETER},
        {"to bitmap alone", page.get(), with(good, [](auto &o) { o.flags = CLEANUP_REGION_TO_BITMAP; }), false,
         RES_INVALID_PARAMETER},
        {"no region bitmap", page.get(),
         with(good, [](auto &o) { o.flags = CLEANUP_REGION_TO_BITMAP | CLEANUP_SINGLE_REGION; }), false,
         RES_INVALID_PARAMETER},
        {"min width 0", page.get(), with(good, [](auto &o) { o.minWidth = 0; }), false, RES_INVALID_PARAMETER},
        {"min height 0", page.get(), with(good, [](auto &o) { o.minHeight = 0; }), false, RES_INVALID_PARAMETER},
        {"8-connected", page.get(), with(good, [](auto &o) { o.flags = CLEANUP_8_CONNECTED; }), false, RES_SUCCESS},
        // A page of unknown resolution cannot turn inches into pixels.
        {"inches without resolution", page.get(), with(good, [](auto &o) { o.flags = CLEANUP_SIZE_INCHES; }),
         false, RES_INVALID_PARAMETER},
    };
    for (Case &c : cases)
        EXPECT_EQ(PX_InvertedTextBitmap(c.bitmap, c.nullOptions ? nullptr : &c.options, nullptr, nullptr),
                  c.expected)
            << c.what;
}

TEST(InvertedText, InchesOnAPageWithItsResolution) {
    // 100 thousandths at 300 dpi: 30 pixels; the box is 40 x 20.
    const Picture box = Draw(60, 30, {{5, 5, 40, 20}});
    // A minimum of 100 is 30 pixels, so the box 40 wide is inverted; 150 is 45 pixels, so it
    // stays. The minimum height of 50 is 15 pixels, which the 20 rows pass in both runs.
    for (int32_t minimum : {100, 150}) {
        Bitmap b = Page(box);
        b->xResolution = 300, b->yResolution = 300;
        InvertedTextOptions o = Inverted(CLEANUP_SIZE_INCHES, minimum, 50, 90, 100);
        ASSERT_EQ(PX_InvertedTextBitmap(b.get(), &o, nullptr, nullptr), RES_SUCCESS);
        // The page must be unchanged exactly when the minimum is 150. One comparison covers both
        // runs.
        EXPECT_EQ(Ink(*b) == box, minimum == 150) << minimum;
    }
}

TEST(InvertedText, TurnedPagesExchangeTheLimits) {
    // Stored 1000 x 1500, orientation 6: the stored height limit is the descriptor's width.
    Picture p = Draw(1000, 1500, {{10, 10, 50, 1200}, {200, 10, 50, 900}});
    Bitmap b = Page(p);
    b->orientation = BITMAP_ORIENTATION_RIGHT_TOP;
    // The two bars lie on either side of 1000, the page's stored width. The bar 1200 high is above
    // that limit and stays; the one 900 high is below it and is inverted. With the stored height
    // of 1500 as the limit, both would be inverted.
    InvertedTextOptions o = Inverted(0, 1, 1, 90, 100);
    ASSERT_EQ(PX_InvertedTextBitmap(b.get(), &o, nullptr, nullptr), RES_SUCCESS);
    // The second bar was solid ink, so inverting it leaves plain paper.
    EXPECT_EQ(Ink(*b), Draw(1000, 1500, {{10, 10, 50, 1200}}));
}

// Counts callback calls through the user data pointer. Count is static because the callback is a
// plain function pointer, and it returns 1 to let each object be processed.
struct Seen {
    int calls = 0;
    static int32_t PXAPI Count(HRGN region, const RECT *, int32_t, int32_t, void *data) {
        ++static_cast<Seen *>(data)->calls;
        if (region) DeleteObject(region);
        return 1;
    }
};

TEST(InvertedText, CallbackSeesOnlyObjectsInRangeAndTheRegionBitmapGetsThem) {
    Bitmap b = Page(BoxAndRing());
    BitmapDescriptor regionBitmap{};
    InvertedTextOptions o =
        Inverted(CLEANUP_SINGLE_REGION | CLEANUP_REGION_TO_BITMAP | CLEANUP_CALLBACK_REGION, 5, 5, 60, 100);
    o.regionBitmap = &regionBitmap;
    Seen seen;
    ASSERT_EQ(PX_InvertedTextBitmap(b.get(), &o, Seen::Count, &seen), RES_SUCCESS);
    // The ring, at 50 %, is dropped by the range before the callback is asked, so the box is the
    // one object seen.
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(regionBitmap.data, b->data);
    EXPECT_EQ(pxtest::RegionPicture(regionBitmap), Draw(130, 30, {{5, 3, 100, 20}}));
    FreeBitmapRegion(&regionBitmap);
}

TEST(DocumentCleanups, AllocationSweep) {
    pxtest::SweepOneBitAllocationFailures("dot removal", [](BitmapDescriptor *b) {
        DotRemoveOptions o = Dots(CLEANUP_USE_SIZE | CLEANUP_SINGLE_REGION | CLEANUP_CALLBACK_REGION, 1, 1, 6, 6);
        const int32_t result = PX_DotRemoveBitmap(b, &o, LeaveAll, nullptr);
        // A run that failed may have left the region null or set. Deleting it when set keeps the
        // repeated runs from piling up GDI handles.
        if (o.region) DeleteObject(o.region);
        return result;
    });
    pxtest::SweepOneBitAllocationFailures("dot removal to a region bitmap", [](BitmapDescriptor *b) {
        BitmapDescriptor regionBitmap{};
        DotRemoveOptions o = Dots(CLEANUP_SINGLE_REGION | CLEANUP_REGION_TO_BITMAP | CLEANUP_8_CONNECTED);
        o.regionBitmap = &regionBitmap;
        const int32_t result = PX_DotRemoveBitmap(b, &o, nullptr, nullptr);
        // Runs after failed calls too, which is why regionBitmap starts zeroed: its region may not
        // have been set.
        FreeBitmapRegion(&regionBitmap);
        return result;
    });
    pxtest::SweepOneBitAllocationFailures("inverted text", [](BitmapDescriptor *b) {
        BitmapDescriptor regionBitmap{};
        // Unlike the next sweep, this one has both a callback with handles and a region bitmap, so
        // the failures also fall on those steps.
        InvertedTextOptions o = Inverted(CLEANUP_SINGLE_REGION | CLEANUP_REGION_TO_BITMAP | CLEANUP_CALLBACK_REGION,
                                         1, 1, 20, 100);
        o.regionBitmap = &regionBitmap;
        Seen seen;
        const int32_t result = PX_InvertedTextBitmap(b, &o, Seen::Count, &seen);
        FreeBitmapRegion(&regionBitmap);
        return result;
    });
    pxtest::SweepOneBitAllocationFailures("inverted text, one handle", [](BitmapDescriptor *b) {
        InvertedTextOptions o = Inverted(CLEANUP_SINGLE_REGION, 1, 1, 30, 100);
        const int32_t result = PX_InvertedTextBitmap(b, &o, nullptr, nullptr);
        if (o.region) DeleteObject(o.region);
        return result;
    });
}

}  // namespace
