// Neighbourhood despeckle, dot fill and the staple check: checks, what each changes, both
// palette orders and storage forms, regions and the out-of-memory sweep.
#include "support/allocation_sweep.h"
#include "document/document.h"
#include "support/one_bit_pages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace pxtest;

namespace {

// A page in either palette order; rowForm: rows reached only by copies.
Bitmap Page(const Picture &picture, BinaryPolarity polarity = BINARY_POLARITY_BLACK_ZERO, bool rowForm = false) {
    // The same picture is stored with opposite bit values in the two palette orders, so a function
    // that mixes up ink and the value 1 passes in one order and fails in the other.
    Bitmap b = OneBitPage(picture, polarity == BINARY_POLARITY_WHITE_ZERO);
    // Only the flags change; the pixels stay as they were built. Code that checks the flags must
    // now fetch and store rows by copying instead of going through the data pointer.
    if (rowForm) b->flags = (b->flags | BITMAP_FLAG_INDIRECT) & ~BITMAP_FLAG_ADDRESSABLE;
    return b;
}

// Every page of a case runs in both palette orders and both storage forms.
template <typename Run>
void ForEachForm(const Picture &picture, Run run) {
    // The run changes the page it is given, so a new page is built from the picture for each of
    // the four combinations. The second argument names the combination, so that a failure message
    // tells which form broke.
    for (BinaryPolarity polarity : {BINARY_POLARITY_BLACK_ZERO, BINARY_POLARITY_WHITE_ZERO})
        for (bool rowForm : {false, true}) {
            Bitmap page = Page(picture, polarity, rowForm);
            run(page, std::string(polarity == BINARY_POLARITY_BLACK_ZERO ? "black first" : "white first") +
                          (rowForm ? ", copied rows" : ""));
        }
}

}  // namespace

// The cases pin down two rules. Ink stays if other ink lies within n of it, diagonals included,
// and a pixel closer than n to an edge is not tested at all, so it stays even when it is alone.
TEST(DespeckleN, ClearsPixelsAloneAtEveryDistanceUpToN) {
    struct Case {
        const char *what;
        int32_t n;
        Picture before, after;
    };
    // In the pictures '#' is ink and '.' is paper. The last case shows the edge rule at its limit:
    // with height 4 and n 2 the tested rows would run from 2 to 4 - 2 - 1 = 1, which is an empty
    // range, so the lone speck in row 1 survives. With n 0 there is no margin and no neighbour to
    // find, so even corner ink goes.
    const Case cases[] = {
        {"n 1: a lone pixel goes, a pair and a diagonal pair stay", 1,
         {"..........", ".#........", "......##..", "..........", "...#......", "....#.....", ".........."},
         {"..........", "..........", "......##..", "..........", "...#......", "....#.....", ".........."}},
        {"n 1: ink two columns away does not keep it", 1,
         {"........", "........", "..#.#...", "........", "........"},
         {"........", "........", "........", "........", "........"}},
        {"n 2: ink two columns or two rows away keeps it", 2,
         {"........", "........", "..#.#...", "........", "..#.....", "........", "........"},
         {"........", "........", "..#.#...", "........", "..#.....", "........", "........"}},
        {"n 2: ink at distance 3 does not", 2,
         {"..........", "..........", "..#..#....", "..........", "..........", "..........", ".........."},
         {"..........", "..........", "..........", "..........", "..........", "..........", ".........."}},
        {"n 0: every ink pixel goes", 0, {"##..", ".##.", "...#"}, {"....", "....", "...."}},
        {"specks within n of an edge stay", 1,
         {"#.....#", ".......", "...#...", ".......", "#.....#"},
         {"#.....#", ".......", ".......", ".......", "#.....#"}},
        {"2n at least the height: nothing changes", 2, {"......", "..#...", "......", "......"},
         {"......", "..#...", "......", "......"}},
    };
    for (const Case &c : cases)
        ForEachForm(c.before, [&](Bitmap &page, const std::string &form) {
            // A failed ASSERT leaves only the lambda it stands in, so the remaining forms and
            // cases still run. That is why the messages need both the case and the form.
            ASSERT_EQ(PX_DespeckleN(page.get(), c.n), 1) << c.what << ", " << form;
            EXPECT_EQ(InkPicture(*page), c.after) << c.what << ", " << form;
        });

    // With a region only its pixels are tested and cleared, and ink outside it is paper
    // to them: the speck beside the outside pixel goes, the one outside stays.
    const Picture before = {"........", "..##....", "........", ".....#..", "........"};
    // The region holds (1,2) and (3,5), counted as row and column from 0. The ink at (1,2) has its
    // only neighbour at (1,3), outside the region, so it counts as alone; (3,5) is alone in either
    // view.
    const Picture region = {"........", "..#.....", "........", ".....#..", "........"};
    ForEachForm(before, [&](Bitmap &page, const std::string &form) {
        SetPictureRegion(*page, region);
        ASSERT_EQ(PX_DespeckleN(page.get(), 1), 1) << form;
        EXPECT_EQ(InkPicture(*page), (Picture{"........", "...#....", "........", "........", "........"})) << form;
        // The call must leave the region itself as it was, not just the pixels outside it.
        EXPECT_EQ(RegionPicture(*page), region) << form;
    });
}

// Several steps give the page two faults at once, so the answer shows which check runs first. Each
// fault is then mended before the next step, which makes the order of these statements part of the
// test.
TEST(DespeckleN, ChecksInOrder) {
    const Picture picture = {"....", ".#..", "...."};
    Bitmap page = Page(picture);
    EXPECT_EQ(PX_DespeckleN(nullptr, 1), RES_NULL_POINTER);
    // A wrong size together with missing pixels must answer the size error, so the size is checked
    // before the allocated flag.
    page->size = 100;
    page->flags &= ~BITMAP_FLAG_ALLOCATED;
    EXPECT_EQ(PX_DespeckleN(page.get(), 1), RES_INVALID_STRUCT_SIZE);
    page->size = PX_DESCRIPTOR_SIZE;
    // The page is still marked as having no pixels here, so the plain failure shows that this
    // check comes before the one for signed data.
    page->flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_DespeckleN(page.get(), 1), RES_FAILURE);
    page->flags |= BITMAP_FLAG_ALLOCATED;
    EXPECT_EQ(PX_DespeckleN(page.get(), 1), RES_SIGNED_DATA_NOT_SUPPORTED);
    page->flags &= ~BITMAP_FLAG_SIGNED;
    Bitmap grey = MakeBitmap(4, 3, 8, std::vector<uint32_t>(12, 0), BITMAP_ORDER_BGR, GreyPalette(256));
    EXPECT_EQ(PX_DespeckleN(grey.get(), 1), RES_NEEDS_1BIT);
    // The second entry is one step short of white in a single component. Near black and white is
    // not enough; the palette must match exactly.
    Bitmap coloured = MakeBitmap(4, 3, 1, std::vector<uint32_t>(12, 0), BITMAP_ORDER_BGR,
                                 Palette({{0, 0, 0}, {255, 255, 254}}));
    EXPECT_EQ(PX_DespeckleN(coloured.get(), 1), RES_NOT_BLACK_AND_WHITE);
    // A negative distance would reach outside the page.
    for (int32_t n : {-1, -1000}) EXPECT_EQ(PX_DespeckleN(page.get(), n), RES_INVALID_PARAMETER) << n;
    // The speck in the middle would be cleared by a successful call with n 1, so finding it still
    // there shows that the refused calls wrote nothing.
    EXPECT_EQ(InkPicture(*page), picture);
    // The sweep is told to expect an unchanged page when an allocation fails, so work must not
    // reach the page before the memory it needs has been obtained.
    SweepOneBitAllocationFailures("despeckle n", [](BitmapDescriptor *b) { return PX_DespeckleN(b, 1); },
                                  OnFailure::Unchanged);
}

// Neighbours are the four pixels above, below, left and right. Each one is counted in the
// reference, and the result is written to the target.
TEST(DotFill, FillsPaperWithThreeOrFourInkedNeighboursInTheReference) {
    // Reference: a stroke with a one-pixel hole (four neighbours), a gap at the end of a
    // bar (three), a corner (two), and ink along the top edge (three inside neighbours
    // for the edge pixel between them). The target is paper, with its own ink where the
    // reference has none, so its changes cannot be the counts.
    const Picture reference = {"#.#.......", ".#........", "..........", "..###.....", "..#.#.##.#",
                               "..###...#.", ".........."};
    const Picture target = {"..........", "..........", "......#...", "..........", "..........",
                            "..........", "........#."};
    // The hole at (4,3) has four inked neighbours. The gap at (4,8) has three: left, right and
    // below. The edge pixel (0,1) also has three, as nothing lies above it. The pixel (4,5) has
    // ink only to its left and right and stays paper. The target's own ink at (2,6) and (6,8) is
    // kept.
    const Picture filled = {".#........", "..........", "......#...", "..........", "...#....#.",
                            "..........", "........#."};
    for (BinaryPolarity polarity : {BINARY_POLARITY_BLACK_ZERO, BINARY_POLARITY_WHITE_ZERO})
        for (bool rowForm : {false, true}) {
            Bitmap ref = Page(reference, polarity, rowForm);
            Bitmap page = Page(target, polarity, rowForm);
            ASSERT_EQ(PX_DotFill(ref.get(), page.get()), 1) << polarity << rowForm;
            EXPECT_EQ(InkPicture(*page), filled) << polarity << rowForm;
            // The reference is only read, so it must come out as it went in.
            EXPECT_EQ(InkPicture(*ref), reference);
        }

    // A smaller reference: pixels beyond it are paper, so the pixel above its edge has
    // three inked neighbours, not four. It is read in the target's palette order: its
    // paper there is ink.
    Bitmap small = Page({"#.#", ".#."}, BINARY_POLARITY_WHITE_ZERO);
    // In the target's order the small page reads as ".#." over "#.#". The pixel (1,1) then has ink
    // above, left and right, and the row below lies beyond the reference, which gives three and a
    // fill.
    Bitmap wide = Page({"....", "....", "...."});
    ASSERT_EQ(PX_DotFill(small.get(), wide.get()), 1);
    EXPECT_EQ(InkPicture(*wide), (Picture{"....", ".#..", "...."}));

    // With a region on the target, only its pixels are filled.
    Bitmap ref = Page(reference);
    Bitmap page = Page(target);
    // Row 0 is wholly in the region, and row 4 only from column 4. So (0,1) and (4,8) are filled,
    // while the hole at (4,3) stays paper although it has four inked neighbours.
    const Picture region = {"##########", "..........", "..........", "..........", "....######",
                            "..........", ".........."};
    SetPictureRegion(*page, region);
    ASSERT_EQ(PX_DotFill(ref.get(), page.get()), 1);
    EXPECT_EQ(InkPicture(*page), (Picture{".#........", "..........", "......#...", "..........", "........#.",
                                          "..........", "........#."}));
}

// Passing a null reference along with a faulty target shows that the target's size and sign are
// checked before the reference is looked at.
TEST(DotFill, ChecksInOrderAndMemory) {
    Bitmap ref = Page({"#.#", ".#."});
    Bitmap page = Page({"...", "..."});
    EXPECT_EQ(PX_DotFill(ref.get(), nullptr), RES_NULL_POINTER);
    page->size = 100;
    EXPECT_EQ(PX_DotFill(nullptr, page.get()), RES_INVALID_STRUCT_SIZE);  // the target first
    page->size = PX_DESCRIPTOR_SIZE;
    page->flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_DotFill(nullptr, page.get()), RES_SIGNED_DATA_NOT_SUPPORTED);
    page->flags &= ~BITMAP_FLAG_SIGNED;
    // With the target in order again, the missing reference is reported at last.
    EXPECT_EQ(PX_DotFill(nullptr, page.get()), RES_NULL_POINTER);
    ref->size = 100;
    EXPECT_EQ(PX_DotFill(ref.get(), page.get()), RES_INVALID_STRUCT_SIZE);
    ref->size = PX_DESCRIPTOR_SIZE;
    ref->flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_DotFill(ref.get(), page.get()), RES_SIGNED_DATA_NOT_SUPPORTED);
    ref->flags &= ~BITMAP_FLAG_SIGNED;
    Bitmap grey = MakeBitmap(3, 2, 8, std::vector<uint32_t>(6, 0), BITMAP_ORDER_BGR, GreyPalette(256));
    EXPECT_EQ(PX_DotFill(ref.get(), grey.get()), RES_NEEDS_1BIT);
    // Here the first entry is not quite black, where the despeckle test spoils the white one, so
    // both entries are covered between the two tests.
    Bitmap coloured = MakeBitmap(3, 2, 1, std::vector<uint32_t>(6, 1), BITMAP_ORDER_BGR,
                                 Palette({{0, 0, 10}, {255, 255, 255}}));
    EXPECT_EQ(PX_DotFill(ref.get(), coloured.get()), RES_NOT_BLACK_AND_WHITE);
    // Both pages are read: either without pixels is refused.
    for (BitmapDescriptor *b : {ref.get(), page.get()}) {
        // The flag is taken from one page at a time and put back afterwards, so each refusal is
        // due to that page alone.
        b->flags &= ~BITMAP_FLAG_ALLOCATED;
        EXPECT_EQ(PX_DotFill(ref.get(), page.get()), RES_FAILURE);
        b->flags |= BITMAP_FLAG_ALLOCATED;
    }
    // The reference has three inked neighbours around (0,1), so a call that went through would
    // have filled that pixel.
    EXPECT_EQ(InkPicture(*page), (Picture{"...", "..."}));

    // The reference is built once, outside the sweep, and shared by its calls. This works because
    // filling does not change the reference.
    Bitmap reference = Page(Picture(16, std::string(24, '#')));
    SweepOneBitAllocationFailures("dot fill",
                                  [&](BitmapDescriptor *b) { return PX_DotFill(reference.get(), b); },
                                  OnFailure::Unchanged);
}

// A record that passes every check still gets the not available answer. That answer is therefore
// how the cases below recognise an accepted record.
TEST(StapleRemove, ChecksEverythingAndAnswersNotAvailable) {
    const Picture picture = {"#..#", ".##.", "#..#"};
    Bitmap page = Page(picture);
    BitmapDescriptor regionBitmap{};
    // This record is the accepted baseline, from which a case departs in one respect. Its values
    // sit on the limits: minimum size 0 and location 4 pass, while -1 and 5 are refused below.
    auto valid = [&] {
        StapleRemoveOptions o{};
        o.structSize = STAPLE_REMOVE_OPTIONS_SIZE;
        o.flags = CLEANUP_USE_SIZE | CLEANUP_SINGLE_REGION | CLEANUP_REGION_TO_BITMAP | STAPLE_USE_LOCATION;
        o.minSize = 0;
        o.maxSize = 10;
        o.location = 4;
        o.regionBitmap = &regionBitmap;
        o.regionBitmapSize = PX_DESCRIPTOR_SIZE;
        return o;
    };
    int calls = 0;
    // The callback captures nothing and reaches the counter through the data pointer. The count
    // must stay 0, since no object is reported.
    const CleanupObjectCallback count = [](HRGN, const RECT *, int32_t, int32_t, void *data) -> int32_t {
        ++*static_cast<int *>(data);
        return 1;
    };
    StapleRemoveOptions o = valid();
    EXPECT_EQ(PX_StapleRemoveBitmap(page.get(), &o, count, &calls), RES_NOT_AVAILABLE);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(InkPicture(*page), picture);
    const StapleRemoveOptions untouched = valid();
    // The record is compared byte by byte with a fresh one, so a call that wrote to a field would
    // be noticed.
    EXPECT_EQ(std::memcmp(&o, &untouched, sizeof o), 0);

    struct Case {
        const char *what;
        void (*spoil)(StapleRemoveOptions &);
        int32_t answer;
    };
    // A field is checked only while its flag asks for it. A minimum of -1 is refused with
    // CLEANUP_USE_SIZE and accepted without it, and location 9 passes once STAPLE_USE_LOCATION is
    // off. Asking for a region bitmap also requires the single region flag and a bitmap to fill.
    const Case cases[] = {
        {"flag 0x40", [](StapleRemoveOptions &x) { x.flags |= 0x40; }, RES_INVALID_PARAMETER},
        {"flag 0x100", [](StapleRemoveOptions &x) { x.flags |= 0x100; }, RES_INVALID_PARAMETER},
        {"region bitmap without one region", [](StapleRemoveOptions &x) { x.flags &= ~CLEANUP_SINGLE_REGION; },
         RES_INVALID_PARAMETER},
        {"no region bitmap", [](StapleRemoveOptions &x) { x.regionBitmap = nullptr; }, RES_INVALID_PARAMETER},
        {"maximum below minimum", [](StapleRemoveOptions &x) { x.minSize = 11; }, RES_INVALID_PARAMETER},
        {"negative minimum", [](StapleRemoveOptions &x) { x.minSize = -1; }, RES_INVALID_PARAMETER},
        {"sizes unused", [](StapleRemoveOptions &x) { x.flags &= ~CLEANUP_USE_SIZE, x.minSize = -1; },
         RES_NOT_AVAILABLE},
        {"location 0", [](StapleRemoveOptions &x) { x.location = 0; }, RES_INVALID_PARAMETER},
        {"location 5", [](StapleRemoveOptions &x) { x.location = 5; }, RES_INVALID_PARAMETER},
        {"location unused", [](StapleRemoveOptions &x) { x.flags &= ~STAPLE_USE_LOCATION, x.location = 9; },
         RES_NOT_AVAILABLE},
        {"record size", [](StapleRemoveOptions &x) { x.structSize = 32 - 4; }, RES_INVALID_STRUCT_SIZE},
    };
    for (const Case &c : cases) {
        // Each case starts from a fresh record, so one spoilt field cannot influence the next
        // answer.
        StapleRemoveOptions spoilt = valid();
        c.spoil(spoilt);
        EXPECT_EQ(PX_StapleRemoveBitmap(page.get(), &spoilt, nullptr, nullptr), c.answer) << c.what;
    }

    // The bitmap and record checks come first, in their order.
    o = valid();
    // A null page answers the plain failure here, unlike despeckle and dot fill, which answer the
    // null pointer code.
    EXPECT_EQ(PX_StapleRemoveBitmap(nullptr, &o, nullptr, nullptr), RES_FAILURE);
    page->flags &= ~BITMAP_FLAG_ALLOCATED;
    // The order also differs from despeckle: with both faults present, the missing pixels are
    // reported before the wrong size.
    page->size = 100;
    EXPECT_EQ(PX_StapleRemoveBitmap(page.get(), &o, nullptr, nullptr), RES_FAILURE);
    page->flags |= BITMAP_FLAG_ALLOCATED | BITMAP_FLAG_SIGNED;
    // Three faults are present: size, sign and a null record. The next lines mend them one by one,
    // which gives the order size, sign, record.
    EXPECT_EQ(PX_StapleRemoveBitmap(page.get(), nullptr, nullptr, nullptr), RES_INVALID_STRUCT_SIZE);
    page->size = PX_DESCRIPTOR_SIZE;
    EXPECT_EQ(PX_StapleRemoveBitmap(page.get(), nullptr, nullptr, nullptr), RES_SIGNED_DATA_NOT_SUPPORTED);
    page->flags &= ~BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_StapleRemoveBitmap(page.get(), nullptr, nullptr, nullptr), RES_NULL_POINTER);
    Bitmap grey = MakeBitmap(4, 3, 8, std::vector<uint32_t>(12, 0), BITMAP_ORDER_BGR, GreyPalette(256));
    o.flags |= 0x40;  // the depth is refused before the record's values
    EXPECT_EQ(PX_StapleRemoveBitmap(grey.get(), &o, nullptr, nullptr), RES_NEEDS_1BIT);
    // The record still carries the bad flag 0x40, so this shows that the palette, like the depth,
    // is checked before the record's values.
    Bitmap coloured = MakeBitmap(4, 3, 1, std::vector<uint32_t>(12, 0), BITMAP_ORDER_BGR,
                                 Palette({{0, 0, 0}, {0, 255, 255}}));
    EXPECT_EQ(PX_StapleRemoveBitmap(coloured.get(), &o, nullptr, nullptr), RES_NOT_BLACK_AND_WHITE);
}
