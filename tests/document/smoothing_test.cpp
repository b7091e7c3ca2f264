// Smoothing of character edges: nicks filled and bumps removed along all four edges, the
// order of touching changes, the callback's answers and positions, the region of the
// changes, the order of checks and the out-of-memory sweep.
#include "document/document.h"

#include "support/allocation_sweep.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using pxtest::Bitmap;
using pxtest::Picture;

// '#' is bit 1. Polarity 2 (white at 0) makes it ink, polarity 1 paper.
Bitmap Page(const Picture &picture, BinaryPolarity polarity = BINARY_POLARITY_WHITE_ZERO) {
    // Samples go in row by row from the top. The width is taken from the first line, so a picture
    // needs at least one line and all its lines the same length.
    std::vector<uint32_t> samples;
    for (const std::string &line : picture)
        for (char c : line) samples.push_back(c == '#' ? 1 : 0);
    // One bit per sample. Only the order of the two palette entries expresses polarity: index 0 is
    // black for polarity 1 and white otherwise, while the stored bits are the same for both.
    return pxtest::MakeBitmap(static_cast<int>(picture[0].size()), static_cast<int>(picture.size()), 1, samples,
                              BITMAP_ORDER_BGR,
                              polarity == BINARY_POLARITY_BLACK_ZERO ? pxtest::Palette({{0, 0, 0}, {255, 255, 255}})
                                                                     : pxtest::Palette({{255, 255, 255}, {0, 0, 0}}));
}

Picture Bits(const BitmapDescriptor &b) {
    Picture p;
    for (int y = 0; y < b.height; ++y) {
        std::string line;
        for (int x = 0; x < b.width; ++x) line += GetPixelBit(&b, nullptr, y, x) ? '#' : '.';
        p.push_back(line);
    }
    return p;
}

// w x h of bit 0 with rectangles (left, top, width, height) of bit 1.
Picture Draw(int w, int h, const std::vector<std::vector<int>> &boxes) {
    Picture p(h, std::string(w, '.'));
    for (const auto &r : boxes)
        for (int y = r[1]; y < r[1] + r[3]; ++y)
            for (int x = r[0]; x < r[0] + r[2]; ++x) p[y][x] = '#';
    return p;
}

// A bar 20 rows thick, columns 5..34, rows 5..24 of a 40 x 30 page.
Picture Bar() { return Draw(40, 30, {{5, 5, 30, 20}}); }

SmoothOptions Options(uint32_t flags, int32_t length) {
    // Zeroed first, so region and regionBitmap start null and a test sets only what it uses. After
    // a call with CLEANUP_SINGLE_REGION and no region bitmap, o.region holds a handle the test has
    // to release.
    SmoothOptions o{};
    o.structSize = SMOOTH_OPTIONS_SIZE;
    o.flags = flags;
    o.maxLength = length;
    o.regionBitmapSize = PX_DESCRIPTOR_SIZE;
    return o;
}

// One callback report. Kind 1 is ink added and kind 0 ink removed; row and column give the first
// pixel, the leftmost or the topmost; direction is 0 for a segment along a row and 1 for one down
// a column. A nick of two at columns 15 and 16 of row 5 is {1, 5, 15, 2, 0}.
struct Change {
    int32_t kind, row, column, length, direction;
    bool operator==(const Change &) const = default;
};

// Collects the changes offered and gives the same answer to each; the default 1 lets them be
// applied. Record is static to serve as a plain function pointer, so userData must be the address
// of a Recorder.
struct Recorder {
    std::vector<Change> changes;
    int32_t answer = 1;
    static int32_t PXAPI Record(int32_t kind, int32_t row, int32_t column, int32_t length, int32_t direction,
                                void *userData) {
        auto *r = static_cast<Recorder *>(userData);
        r->changes.push_back({kind, row, column, length, direction});
        return r->answer;
    }
};

// The length limit is inclusive: a nick of two is filled at length 2, but at length 1 the page
// stays as drawn and the callback is not called at all. A bump is reported at its own pixel, which
// lies one row outside the bar, here row 4.
TEST(Smoothing, NickFilledAndBumpRemovedUpToTheLength) {
    Picture nicked = Bar();
    nicked[5][15] = nicked[5][16] = '.';  // a nick of two in the top edge
    Picture bumped = Bar();
    bumped[4][20] = '#';  // a bump of one on it
    Picture bottomNick = Bar();
    bottomNick[24][30] = '.';
    struct Case {
        const char *name;
        Picture page;
        int32_t length;
        Picture expected;
        std::vector<Change> changes;
    } cases[] = {
        {"nick of 2, length 2", nicked, 2, Bar(), {{1, 5, 15, 2, 0}}},
        {"nick of 2, length 1", nicked, 1, nicked, {}},
        {"bump of 1, length 1", bumped, 1, Bar(), {{0, 4, 20, 1, 0}}},
        {"nick in the bottom edge", bottomNick, 3, Bar(), {{1, 24, 30, 1, 0}}},
    };
    for (const Case &c : cases) {
        Bitmap b = Page(c.page);
        SmoothOptions o = Options(0, c.length);
        Recorder r;
        EXPECT_EQ(PX_SmoothBitmap(b.get(), &o, Recorder::Record, &r), RES_SUCCESS) << c.name;
        EXPECT_EQ(Bits(*b), c.expected) << c.name;
        EXPECT_EQ(r.changes, c.changes) << c.name;
    }
}

TEST(Smoothing, LeftAndRightEdgesReportVerticalSegmentsInTheCallersBitmap) {
    // A vertical bar with a nick of two in its left edge and a bump on its right edge.
    const Picture bar = Draw(30, 40, {{5, 3, 20, 34}});
    Picture page = bar;
    page[15][5] = page[16][5] = '.';
    page[30][25] = '#';
    // Orientation 2 turns the other way; positions stay those of the stored pixels.
    for (int32_t orientation : {1, 2, 3, 6}) {
        Bitmap b = Page(page);
        // Only the descriptor field changes here; the stored pixels stay put. The expected bits,
        // positions and region are therefore the same for all four orientations.
        b->orientation = orientation;
        SmoothOptions o = Options(CLEANUP_SINGLE_REGION, 4);
        Recorder r;
        ASSERT_EQ(PX_SmoothBitmap(b.get(), &o, Recorder::Record, &r), RES_SUCCESS) << orientation;
        pxtest::RegionHandle region(o.region);
        EXPECT_EQ(Bits(*b), bar) << orientation;
        ASSERT_EQ(r.changes.size(), 2u) << orientation;
        const Change nick{1, 15, 5, 2, 1}, bump{0, 30, 25, 1, 1};
        EXPECT_TRUE((r.changes[0] == nick && r.changes[1] == bump) || (r.changes[0] == bump && r.changes[1] == nick))
            << orientation;
        Picture changed = Draw(30, 40, {{5, 15, 1, 2}, {25, 30, 1, 1}});
        EXPECT_EQ(pxtest::HandlePicture(region.get(), 30, 40), changed) << orientation;
        // The page is 30 wide and 40 high, so a quarter turn left in place after the call would
        // show as a width of 40.
        EXPECT_EQ(b->width, 30) << orientation;
    }
}

// Filling the nick and removing the bump beside it both straighten the edge, so only one is
// applied. With columns 5 to 14 inked, 15 and 16 missing and 17 inked, removing the single pixel
// leaves ten inked columns; long first fills the two instead and leaves thirteen. On a tie the
// right-hand one wins in both modes.
TEST(Smoothing, TouchingNickAndBumpApplyTheShorterOrWithLongFirstTheLonger) {
    // Row 5 of the bar, columns 5..34 ('#' ink, '.' missing): nick then bump, bump then nick.
    struct Case {
        const char *name;
        std::string topRow;
        uint32_t flags;
        std::string expected;
    } cases[] = {
        {"nick 2 then bump 1", "##########..#.................", 0, "##########...................."},
        {"nick 2 then bump 1, long first", "##########..#.................", SMOOTH_LONG_FIRST,
         "#############................."},
        {"nick 1 then bump 1: of equal lengths the later", "##########.#..................", 0,
         "##########...................."},
        {"nick 1 then bump 1, long first: of equal lengths the later", "##########.#..................",
         SMOOTH_LONG_FIRST, "##########...................."},
        {"bump 1 then nick 2", ".....#..######################", 0, "........######################"},
        {"bump 1 then nick 2, long first", ".....#..######################", SMOOTH_LONG_FIRST,
         ".....#########################"},
    };
    for (const Case &c : cases) {
        Picture page = Bar();
        // Replaces the whole top row of the bar: character 0 of topRow is column 5 and character
        // 29 is column 34. The missing run after the bump in the first four cases, 17 or 18 long,
        // exceeds the limit of 5 and stays.
        page[5].replace(5, 30, c.topRow);
        Bitmap b = Page(page);
        SmoothOptions o = Options(c.flags, 5);
        Recorder r;
        ASSERT_EQ(PX_SmoothBitmap(b.get(), &o, Recorder::Record, &r), RES_SUCCESS) << c.name;
        Picture expected = Bar();
        expected[5].replace(5, 30, c.expected);
        EXPECT_EQ(Bits(*b), expected) << c.name;
        EXPECT_EQ(r.changes.size(), 1u) << c.name << ": the cancelled change is not offered";
    }
}

TEST(Smoothing, ImageUnchangedCollectsEveryChangeIntoTheRegion) {
    Picture page = Bar();
    page[5].replace(15, 4, "..#.");  // a nick of 2 touching a bump of 1 touching a nick of 1
    page[24][30] = '.';
    const Picture wouldChange = Draw(40, 30, {{15, 5, 4, 1}, {30, 24, 1, 1}});
    for (bool toBitmap : {false, true}) {
        Bitmap b = Page(page);
        BitmapDescriptor regionBitmap{};
        SmoothOptions o = Options(CLEANUP_IMAGE_UNCHANGED | CLEANUP_SINGLE_REGION |
                                      (toBitmap ? CLEANUP_REGION_TO_BITMAP : 0u),
                                  4);
        o.regionBitmap = &regionBitmap;
        Recorder r;
        ASSERT_EQ(PX_SmoothBitmap(b.get(), &o, Recorder::Record, &r), RES_SUCCESS) << toBitmap;
        EXPECT_EQ(Bits(*b), page) << toBitmap;
        EXPECT_EQ(r.changes.size(), 4u) << toBitmap << ": nothing is cancelled";
        if (toBitmap) {
            EXPECT_EQ(o.region, nullptr);
            // The region bitmap points at the pixels of b and has no copy of its own. Only its
            // region is released below, and b has to live longer than it.
            EXPECT_EQ(regionBitmap.data, b->data);
            EXPECT_EQ(pxtest::RegionPicture(regionBitmap), wouldChange);
            FreeBitmapRegion(&regionBitmap);
        } else {
            pxtest::RegionHandle region(o.region);
            EXPECT_EQ(pxtest::HandlePicture(region.get(), 40, 30), wouldChange);
        }
    }
}

// Two nicks, one in the top and one in the bottom edge, tell skipping from stopping: with answer 2
// the callback is asked twice, with a stopping answer once. In all four cases the page stays as it
// was and the region handle still comes back, covering no pixel, so the caller has to release it
// even after RES_FAILURE.
TEST(Smoothing, CallbackAnswers) {
    Picture page = Bar();
    page[5][15] = page[5][16] = '.';
    page[24][30] = '.';
    struct Case {
        int32_t answer;
        int32_t result;
        size_t calls;
    } cases[] = {
        {2, RES_SUCCESS, 2},  // every change skipped
        {3, 3, 1},            // any answer but 1 and 2 stops with it
        {0, 0, 1},
        {RES_FAILURE, RES_FAILURE, 1},
    };
    for (const Case &c : cases) {
        Bitmap b = Page(page);
        SmoothOptions o = Options(CLEANUP_SINGLE_REGION, 3);
        Recorder r;
        r.answer = c.answer;
        EXPECT_EQ(PX_SmoothBitmap(b.get(), &o, Recorder::Record, &r), c.result) << c.answer;
        pxtest::RegionHandle region(o.region);
        EXPECT_EQ(r.changes.size(), c.calls) << c.answer;
        EXPECT_EQ(Bits(*b), page) << c.answer;
        ASSERT_NE(region.get(), nullptr) << c.answer;
        EXPECT_EQ(pxtest::HandlePicture(region.get(), 40, 30), Draw(40, 30, {})) << c.answer;
    }
}

// The kind speaks of ink, not of bit values. The same bump at row 4, column 20 is kind 0 when bit
// 1 is ink; here bit 1 is paper, so clearing it turns the pixel black and reports kind 1.
TEST(Smoothing, PolarityOneReportsRemovedPaperAsAddedInk) {
    // White (bit 1 under black at index 0) area with a white speck standing on its top edge.
    Picture page = Bar();
    page[4][20] = '#';
    Bitmap b = Page(page, BINARY_POLARITY_BLACK_ZERO);
    SmoothOptions o = Options(0, 2);
    Recorder r;
    ASSERT_EQ(PX_SmoothBitmap(b.get(), &o, Recorder::Record, &r), RES_SUCCESS);
    EXPECT_EQ(r.changes, (std::vector<Change>{{1, 4, 20, 1, 0}}));
    EXPECT_EQ(Bits(*b), Bar());
}

TEST(Smoothing, LongSegmentsKeepTheirLength) {
    Picture page = Draw(330, 12, {{5, 3, 320, 6}});
    // Ink remains at columns 5 to 9 and 310 to 324, so the gap has an edge on both sides. Its
    // length of 300 does not fit in eight bits, and the report has to carry it whole.
    for (int x = 10; x < 310; ++x) page[3][x] = '.';  // a nick of 300
    Bitmap b = Page(page);
    SmoothOptions o = Options(0, 400);
    Recorder r;
    ASSERT_EQ(PX_SmoothBitmap(b.get(), &o, Recorder::Record, &r), RES_SUCCESS);
    EXPECT_EQ(r.changes, (std::vector<Change>{{1, 3, 10, 300, 0}}));
    EXPECT_EQ(Bits(*b), Draw(330, 12, {{5, 3, 320, 6}}));
}

TEST(Smoothing, RegionLimitsTheChanges) {
    Picture page = Bar();
    page[5][10] = '.';
    page[5][30] = '.';
    Bitmap b = Page(page);
    // Columns 0 to 19 are open to change, so the nick at column 10 is filled and the one at column
    // 30 stays. Without a callback the changes are applied unasked.
    pxtest::SetPictureRegion(*b, Draw(40, 30, {{0, 0, 20, 30}}));  // the left half
    SmoothOptions o = Options(0, 2);
    ASSERT_EQ(PX_SmoothBitmap(b.get(), &o, nullptr, nullptr), RES_SUCCESS);
    Picture expected = Bar();
    expected[5][30] = '.';
    EXPECT_EQ(Bits(*b), expected);
}

TEST(Smoothing, SmallPagesAndChecks) {
    Recorder r;
    // Two rows or two columns are too few to smooth: the call succeeds, leaves the checkerboard
    // alone and offers nothing, although single pixels are within the length of 2.
    for (const Picture &small : {Picture{"#.#.#", ".#.#."}, Picture{"#.", ".#", "#.", ".#"}}) {
        Bitmap b = Page(small);
        SmoothOptions o = Options(0, 2);
        EXPECT_EQ(PX_SmoothBitmap(b.get(), &o, Recorder::Record, &r), RES_SUCCESS);
        EXPECT_EQ(Bits(*b), small);
    }
    EXPECT_TRUE(r.changes.empty());

    Bitmap page = Page(Bar());
    Bitmap grey = pxtest::MakeBitmap(8, 8, 8, {}, BITMAP_ORDER_BGR, pxtest::GreyPalette(256));
    std::vector<PaletteEntry> blackWhiteFirst = pxtest::GreyPalette(256);
    // Entries 0 and 1 are now black and white, which gets the bitmap past the palette check that
    // answers RES_NEEDS_1BIT. It is then refused for its 8 bits with another code.
    blackWhiteFirst[1] = PaletteEntry{255, 255, 255, 0};
    Bitmap blackWhite8 = pxtest::MakeBitmap(8, 8, 8, {}, BITMAP_ORDER_BGR, blackWhiteFirst);
    Bitmap colour1 = pxtest::MakeBitmap(8, 8, 1, {}, BITMAP_ORDER_BGR, pxtest::Palette({{0, 0, 0}, {255, 0, 0}}));
    BitmapDescriptor unallocated{};
    unallocated.size = PX_DESCRIPTOR_SIZE;
    // Copies of the descriptor share the pixels of page, so each can be spoiled in one field while
    // page keeps ownership.
    BitmapDescriptor wrongSize = *page;
    wrongSize.size = 160;
    BitmapDescriptor isSigned = *page;
    isSigned.flags |= BITMAP_FLAG_SIGNED;
    BitmapDescriptor regionBitmap{};
    struct Case {
        const char *name;
        BitmapDescriptor *bitmap;
        uint32_t size, flags;
        int32_t length;
        BitmapDescriptor *regionBitmap;
        bool nullOptions;
        int32_t result;
    } cases[] = {
        {"null bitmap", nullptr, SMOOTH_OPTIONS_SIZE, 0, 2, nullptr, false, RES_FAILURE},
        {"unallocated", &unallocated, SMOOTH_OPTIONS_SIZE, 0, 2, nullptr, false, RES_FAILURE},
        {"descriptor size", &wrongSize, SMOOTH_OPTIONS_SIZE, 0, 2, nullptr, false, RES_INVALID_STRUCT_SIZE},
        {"signed", &isSigned, SMOOTH_OPTIONS_SIZE, 0, 2, nullptr, false, RES_SIGNED_DATA_NOT_SUPPORTED},
        {"null options", page.get(), SMOOTH_OPTIONS_SIZE, 0, 2, nullptr, true, RES_NULL_POINTER},
        {"options size", page.get(), 24, 0, 2, nullptr, false, RES_INVALID_STRUCT_SIZE},
        {"grey palette", grey.get(), SMOOTH_OPTIONS_SIZE, 0, 2, nullptr, false, RES_NEEDS_1BIT},
        {"colour 1-bit palette", colour1.get(), SMOOTH_OPTIONS_SIZE, 0, 2, nullptr, false, RES_NEEDS_1BIT},
        {"8 bits, black and white first", blackWhite8.get(), SMOOTH_OPTIONS_SIZE, 0, 2, nullptr, false,
         RES_INVALID_PARAMETER},
        {"flag outside 0x116", page.get(), SMOOTH_OPTIONS_SIZE, CLEANUP_USE_SIZE, 2, nullptr, false,
         RES_INVALID_PARAMETER},
        {"region bitmap without one region", page.get(), SMOOTH_OPTIONS_SIZE, CLEANUP_REGION_TO_BITMAP, 2,
         &regionBitmap, false, RES_INVALID_PARAMETER},
        {"null region bitmap", page.get(), SMOOTH_OPTIONS_SIZE, CLEANUP_REGION_TO_BITMAP | CLEANUP_SINGLE_REGION,
         2, nullptr, false, RES_INVALID_PARAMETER},
        {"length 0", page.get(), SMOOTH_OPTIONS_SIZE, 0, 0, nullptr, false, RES_INVALID_PARAMETER},
    };
    for (const Case &c : cases) {
        SmoothOptions o = Options(c.flags, c.length);
        o.structSize = c.size;
        o.regionBitmap = c.regionBitmap;
        EXPECT_EQ(PX_SmoothBitmap(c.bitmap, c.nullOptions ? nullptr : &o, nullptr, nullptr), c.result) << c.name;
    }
}

TEST(Smoothing, ProgressRunsThroughTheFourPassesAndStops) {
    Picture page = Bar();
    page[5][15] = '.';
    {
        Bitmap b = Page(page);
        pxtest::StatusRecorder status;
        SmoothOptions o = Options(0, 2);
        ASSERT_EQ(PX_SmoothBitmap(b.get(), &o, nullptr, nullptr), RES_SUCCESS);
        ASSERT_FALSE(status.percents.empty());
        EXPECT_EQ(status.percents.front(), 0);
        EXPECT_EQ(status.percents.back(), 100);
        EXPECT_TRUE(std::is_sorted(status.percents.begin(), status.percents.end()));
        for (int32_t start : {20, 50, 70})
            EXPECT_NE(std::find(status.percents.begin(), status.percents.end(), start), status.percents.end())
                << start;
    }
    Bitmap b = Page(page);
    // Answers the first report with 0. The call returns that answer, and the page keeps its nick
    // because no change was made yet.
    pxtest::StatusRecorder status(1, 0);
    SmoothOptions o = Options(0, 2);
    EXPECT_EQ(PX_SmoothBitmap(b.get(), &o, nullptr, nullptr), 0);
    EXPECT_EQ(Bits(*b), page);
}

TEST(Smoothing, AllocationSweep) {
    pxtest::SweepOneBitAllocationFailures("smoothing into a handle", [](BitmapDescriptor *b) {
        SmoothOptions o = Options(CLEANUP_SINGLE_REGION, 3);
        const int32_t result = PX_SmoothBitmap(b, &o, nullptr, nullptr);
        if (o.region) DeleteObject(o.region);
        return result;
    });
    pxtest::SweepOneBitAllocationFailures("smoothing into a region bitmap", [](BitmapDescriptor *b) {
        BitmapDescriptor regionBitmap{};
        SmoothOptions o = Options(CLEANUP_SINGLE_REGION | CLEANUP_REGION_TO_BITMAP | SMOOTH_LONG_FIRST, 3);
        o.regionBitmap = &regionBitmap;
        const int32_t result = PX_SmoothBitmap(b, &o, nullptr, nullptr);
        // Runs after success and failure alike; the descriptor starts zeroed, so an early failure
        // leaves nothing in it to release.
        FreeBitmapRegion(&regionBitmap);
        return result;
    });
}

}  // namespace
