// The connected-object engine: which objects are found and offered, what their runs cover,
// the callback's answers, size limits and the region of the changed objects.
#include "document/document.h"

#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using pxtest::Bitmap;
using pxtest::Picture;

// A page drawn with '#' for ink, in either palette order; rowForm: reached only by copies.
Bitmap Page(const Picture &picture, BinaryPolarity polarity = BINARY_POLARITY_BLACK_ZERO, bool rowForm = false) {
    // The picture must have at least one row, and all rows the width of the first: h and w come
    // from the row count and from picture[0], while the samples are simply strung together row
    // after row.
    const int h = static_cast<int>(picture.size()), w = static_cast<int>(picture[0].size());
    // Ink is stored as the bit the polarity asks for, 0 for black-zero and 1 for white-zero, and
    // the palette below is swapped to match. Both forms therefore show black ink on white paper,
    // and only the stored bits differ.
    const uint32_t ink = polarity == BINARY_POLARITY_BLACK_ZERO ? 0 : 1;
    std::vector<uint32_t> samples;
    for (const std::string &line : picture)
        for (char c : line) samples.push_back(c == '#' ? ink : 1 - ink);
    Bitmap b = pxtest::MakeBitmap(w, h, 1, samples, BITMAP_ORDER_BGR,
                                  polarity == BINARY_POLARITY_BLACK_ZERO ? pxtest::Palette({{0, 0, 0}, {255, 255, 255}})
                                                                         : pxtest::Palette({{255, 255, 255}, {0, 0, 0}}));
    // Both flags have to change together. The pixels are the same as before; only the way the
    // engine may reach them differs, which lets one picture be run through both access paths.
    if (rowForm) b->flags = (b->flags | BITMAP_FLAG_INDIRECT) & ~BITMAP_FLAG_ADDRESSABLE;
    return b;
}

// Every pixel, inside the region or not.
Picture Ink(const BitmapDescriptor &b) {
    // Translates stored bits back through the bitmap's own polarity, so the result can be compared
    // with the picture given to Page whichever palette order was used. GetPixelBit gets a null
    // second argument here.
    const int32_t ink = GetBinaryPolarity(&b) == BINARY_POLARITY_BLACK_ZERO ? 0 : 1;
    Picture p;
    for (int y = 0; y < b.height; ++y) {
        std::string line;
        for (int x = 0; x < b.width; ++x) line += GetPixelBit(&b, nullptr, y, x) == ink ? '#' : '.';
        p.push_back(line);
    }
    return p;
}

// One call of the callback, copied out so that it can be examined after the search has ended. For
// an object that encloses paper, other counts the paper pixels in its runs and ink the inked ones;
// together they make up the area of its region.
struct Offered {
    RECT bounds;
    int32_t other, ink;
    Picture region;  // with CLEANUP_CALLBACK_REGION
};

// Stands in for the caller's callback: it notes each object in the order offered and answers from
// a prepared list. An answer of 1 accepts the object, 2 leaves it out and 0 ends the search, so an
// empty list accepts everything.
struct Recorder {
    std::vector<Offered> objects;
    std::vector<int32_t> answers;  // by object; 1 past the end
    // The page size, needed to draw a region handle as a picture. Find fills it in before the
    // search starts; the callback itself receives no page.
    int width = 0, height = 0;
    static int32_t PXAPI Call(HRGN region, const RECT *bounds, int32_t other, int32_t ink, void *data) {
        auto *r = static_cast<Recorder *>(data);
        Offered o{*bounds, other, ink, {}};
        // The callback owns the region it is handed, so it is drawn first and then deleted here.
        // Without CLEANUP_CALLBACK_REGION there is none, and o.region stays empty.
        if (region) {
            o.region = pxtest::HandlePicture(region, r->width, r->height);
            DeleteObject(region);
        }
        // Taken before the push, so that it is the index of the current object: the first object
        // gets answers[0].
        const size_t n = r->objects.size();
        r->objects.push_back(o);
        return n < r->answers.size() ? r->answers[n] : 1;
    }
};

// Outcome of one search, kept as pictures so that a test can compare it after the handles and
// region data have been released.
struct Found {
    int32_t result = 0;
    Picture page;      // ink afterwards
    Picture region;    // the single region, when asked for
};

// Runs one search and gathers what came of it. The bitmap is changed in place unless the flags
// forbid it, so a second search on the same bitmap starts from the first one's result. Limits of
// zero are passed on as they are; without CLEANUP_USE_SIZE the engine uses its own.
Found Find(BitmapDescriptor *b, uint32_t flags, int32_t minW, int32_t minH, int32_t maxW, int32_t maxH,
         Recorder *recorder = nullptr, const RECT *rect = nullptr, bool invert = false) {
    CleanupObjectOptions o{};
    o.structSize = DOT_REMOVE_OPTIONS_SIZE;
    o.flags = flags;
    o.minWidth = minW, o.minHeight = minH, o.maxWidth = maxW, o.maxHeight = maxH;
    BitmapDescriptor regionBitmap{};
    o.regionBitmap = &regionBitmap;
    o.regionBitmapSize = PX_DESCRIPTOR_SIZE;
    if (recorder) recorder->width = b->width, recorder->height = b->height;
    // The roles tie the engine's bit operations to this bitmap's polarity, so that foreground
    // means ink in either palette order. With invert the accepted objects have all pixels of their
    // runs flipped, enclosed paper included; otherwise they are painted as paper.
    const BitPixelRoles roles = SelectBitPixelRoles(b, GetBinaryPolarity(b), false);
    Found run;
    run.result = FindCleanupObjects(b, &o, rect, recorder ? Recorder::Call : nullptr, recorder, roles.foreground,
                                    roles.background, invert ? roles.invert : roles.paintBackground);
    run.page = Ink(*b);
    // The single region comes back in one of two forms, and each has its own release. As a bitmap,
    // the descriptor points at the pixels of b and does not own them, so only its region is freed.
    if ((flags & CLEANUP_SINGLE_REGION) && (flags & CLEANUP_REGION_TO_BITMAP)) {
        EXPECT_EQ(regionBitmap.data, b->data);
        run.region = pxtest::RegionPicture(regionBitmap);
        FreeBitmapRegion(&regionBitmap);
    } else if (flags & CLEANUP_SINGLE_REGION) {
        // As a handle, the region belongs to the caller and is deleted once drawn. It is expected
        // even when the search was stopped early, since the tests read what had been collected by
        // then.
        EXPECT_NE(o.region, nullptr);
        run.region = pxtest::HandlePicture(o.region, b->width, b->height);
        DeleteObject(o.region);
    } else {
        EXPECT_EQ(o.region, nullptr);
    }
    return run;
}

constexpr uint32_t kSize = CLEANUP_USE_SIZE;

TEST(CleanupObjects, DefaultLimitsOfferOneByOneToTwoByTwo) {
    // The shape in rows 1 and 2 covers columns 5 to 7, so it is 3 wide although each of its rows
    // has only 2 pixels. The limits apply to the bounding box, not to the single runs.
    Bitmap b = Page({"..........", ".#...##...", "......##..", "..........", "...###....", "........#."});
    Recorder r;
    const Found run = Find(b.get(), 0, 0, 0, 0, 0, &r);
    EXPECT_EQ(run.result, RES_SUCCESS);
    ASSERT_EQ(r.objects.size(), 2u);  // the lone pixels; the 2 x 3 shape and the line are too wide
    // Bounds are half open: the pixel at column 1, row 1 gives left 1 and right 2, so right - left
    // is the width.
    EXPECT_EQ(r.objects[0].bounds.left, 1);
    EXPECT_EQ(r.objects[0].bounds.top, 1);
    EXPECT_EQ(r.objects[0].bounds.right, 2);
    EXPECT_EQ(r.objects[0].bounds.bottom, 2);
    EXPECT_EQ(r.objects[0].other, 0);
    EXPECT_EQ(r.objects[0].ink, 1);
    EXPECT_EQ(r.objects[1].bounds.left, 8);
    EXPECT_EQ(run.page, (Picture{"..........", ".....##...", "......##..", "..........", "...###....", ".........."}));
    Bitmap square = Page({"....", ".##.", ".##.", "...."});
    Recorder s;
    Find(square.get(), 0, 0, 0, 0, 0, &s);
    ASSERT_EQ(s.objects.size(), 1u);
    EXPECT_EQ(s.objects[0].ink, 4);
}

TEST(CleanupObjects, RingWithHoleIsOneObjectAndItsInnerDotIsNotOffered) {
    // The ring is the outline of a 7 x 7 square, 24 pixels, and the dot in the middle makes 25
    // ink. The 5 x 5 hole less the dot leaves 24 paper pixels, and 25 + 24 = 49 is the whole
    // square.
    const Picture ring = {".........", ".#######.", ".#.....#.", ".#.....#.", ".#..#..#.",
                          ".#.....#.", ".#.....#.", ".#######.", "........."};
    for (bool rowForm : {false, true}) {
        Bitmap b = Page(ring, BINARY_POLARITY_WHITE_ZERO, rowForm);
        Recorder r;
        r.answers = {1};
        // Inverting shows what the runs cover. Painting as paper would clear ring and dot alike
        // and could not tell whether the hole was part of the object.
        const Found run = Find(b.get(), kSize | CLEANUP_CALLBACK_REGION, 1, 1, 9, 9, &r, nullptr, true);
        ASSERT_EQ(r.objects.size(), 1u) << rowForm;
        EXPECT_EQ(r.objects[0].ink, 25);
        EXPECT_EQ(r.objects[0].other, 24);
        EXPECT_EQ(r.objects[0].region, (Picture{".........", ".#######.", ".#######.", ".#######.", ".#######.",
                                                ".#######.", ".#######.", ".#######.", "........."}));
        // Inverted together: the hole becomes ink, the ring and the dot paper.
        EXPECT_EQ(run.page, (Picture{".........", ".........", "..#####..", "..#####..", "..##.##..",
                                     "..#####..", "..#####..", ".........", "........."}));
    }
}

TEST(CleanupObjects, CornerTouchingPixelsByConnectivity) {
    // The same picture is built twice because the first search removes the pixels it finds.
    Bitmap four = Page({"#..", ".#.", "..."});
    Recorder r4;
    Find(four.get(), 0, 0, 0, 0, 0, &r4);
    EXPECT_EQ(r4.objects.size(), 2u);
    Bitmap eight = Page({"#..", ".#.", "..."});
    Recorder r8;
    Find(eight.get(), CLEANUP_8_CONNECTED | CLEANUP_CALLBACK_REGION, 0, 0, 0, 0, &r8);
    ASSERT_EQ(r8.objects.size(), 1u);
    EXPECT_EQ(r8.objects[0].bounds.right, 2);
    EXPECT_EQ(r8.objects[0].bounds.bottom, 2);
    EXPECT_EQ(r8.objects[0].ink, 2);
    // Two ink pixels in a 2 x 2 box, yet the region is the full box: the outline of an 8-connected
    // object takes in the two paper pixels beside the diagonal step, and they are counted in
    // other.
    EXPECT_EQ(r8.objects[0].other, 2);
    EXPECT_EQ(r8.objects[0].region, (Picture{"##.", "##.", "..."}));
}

TEST(CleanupObjects, EightConnectedOutlinesPassThroughTheCornersOfDiagonalSteps) {
    Bitmap b = Page({"#....", ".#...", "..#..", ".....", "....#", "...#."});
    Recorder r;
    Find(b.get(), kSize | CLEANUP_8_CONNECTED | CLEANUP_CALLBACK_REGION, 1, 1, 5, 5, &r);
    ASSERT_EQ(r.objects.size(), 2u);
    // Each diagonal step adds its two corner pixels: two steps make 4 paper pixels beside 3 ink,
    // and the rows of 2, 3 and 2 pixels add up to the same 7. The corners of the 3 x 3 box away
    // from the diagonal stay out.
    EXPECT_EQ(r.objects[0].region, (Picture{"##...", "###..", ".##..", ".....", ".....", "....."}));
    EXPECT_EQ(r.objects[0].ink, 3);
    EXPECT_EQ(r.objects[0].other, 4);
    EXPECT_EQ(r.objects[1].region, (Picture{".....", ".....", ".....", ".....", "...##", "...##"}));
    EXPECT_EQ(r.objects[1].other, 2);
}

TEST(CleanupObjects, UShapeKeepsTheGapBetweenItsArms) {
    // The gap is open at the top, so it is not enclosed: the upper two rows need two runs each,
    // and no paper pixel is counted.
    Bitmap b = Page({"........", ".##..##.", ".##..##.", ".######.", "........"});
    Recorder r;
    Find(b.get(), kSize | CLEANUP_CALLBACK_REGION, 1, 1, 10, 10, &r);
    ASSERT_EQ(r.objects.size(), 1u);
    EXPECT_EQ(r.objects[0].region, (Picture{"........", ".##..##.", ".##..##.", ".######.", "........"}));
    EXPECT_EQ(r.objects[0].other, 0);
}

// Union of all objects found with 4-connectivity: the ink and every paper pixel that cannot
// reach the page's edge through paper (corners count as a way out).
Picture Enclosed(const Picture &ink) {
    // A flood fill from the border. The result starts as all ink and each paper pixel reached is
    // cleared, so whatever is still set at the end is ink or shut in.
    const int h = static_cast<int>(ink.size()), w = static_cast<int>(ink[0].size());
    Picture out(h, std::string(w, '#'));
    std::vector<std::pair<int, int>> todo;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((y == 0 || x == 0 || y == h - 1 || x == w - 1) && ink[y][x] == '.') {
                out[y][x] = '.';
                todo.push_back({y, x});
            }
    while (!todo.empty()) {
        auto [y, x] = todo.back();
        todo.pop_back();
        // All eight neighbours are tried because ink here joins by sides only: two ink pixels
        // touching at a corner are separate objects, and paper passes between them.
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int yy = y + dy, xx = x + dx;
                // A cleared pixel in out doubles as the visited mark, so no pixel is pushed twice
                // and the loop ends.
                if (yy < 0 || xx < 0 || yy >= h || xx >= w || ink[yy][xx] != '.' || out[yy][xx] == '.') continue;
                out[yy][xx] = '.';
                todo.push_back({yy, xx});
            }
    }
    return out;
}

TEST(CleanupObjects, FourConnectedRunsAreTheObjectsAndWhatTheyEnclose) {
    // A fixed seed and unsigned arithmetic that wraps at 32 bits give the same pages on every run,
    // so a trial number in a failure message identifies its page.
    uint32_t state = 12345;
    for (int trial = 0; trial < 300; ++trial) {
        // Widths run from 3 to 19 and heights from 2 to 12. As 17 and 11 share no factor, the
        // first 187 trials already meet every pairing; the polarity and row form below likewise
        // meet in all combinations.
        const int w = 3 + trial % 17, h = 2 + trial % 11;
        const uint32_t density = 35 + trial % 40;
        Picture p(h, std::string(w, '.'));
        for (auto &line : p)
            for (char &c : line) {
                state = state * 1664525u + 1013904223u;
                c = (state >> 16) % 100 < density ? '#' : '.';
            }
        const BinaryPolarity polarity = trial % 2 ? BINARY_POLARITY_WHITE_ZERO : BINARY_POLARITY_BLACK_ZERO;
        Bitmap b = Page(p, polarity, trial % 3 == 0);
        // Limits of 1 to 1000 let every object on these pages through, so the union must equal
        // Enclosed(p). Leaving the image unchanged also checks that collecting the region does not
        // disturb the ink.
        const Found run = Find(b.get(), kSize | CLEANUP_SINGLE_REGION | CLEANUP_IMAGE_UNCHANGED, 1, 1, 1000, 1000);
        ASSERT_EQ(run.result, RES_SUCCESS);
        EXPECT_EQ(run.page, p) << trial;
        // The page is written out only when the comparison fails, as the streamed text is not
        // evaluated otherwise.
        ASSERT_EQ(run.region, Enclosed(p)) << "trial " << trial << "\n" << [&] {
            std::string s;
            for (auto &l : p) s += l + "\n";
            return s;
        }();
    }
}

// Pages read in place without a region are searched word by word; with a region covering
// the page, or reached only by copies, pixel by pixel: the same objects either way, also
// over a rectangle short of the page's right edge, past which taken pixels are passed.
TEST(CleanupObjects, WordSearchAndPixelWalkAgree) {
    uint32_t state = 99;
    for (int trial = 0; trial < 60; ++trial) {
        // The multiplication comes before the remainder, so widths lie between 20 and 109. Many
        // are not multiples of 8 or 32, which puts partly filled last words into the search.
        const int w = 20 + trial * 7 % 90, h = 3 + trial % 9;
        Picture p(h, std::string(w, '.'));
        for (auto &line : p)
            for (char &c : line) {
                state = state * 1664525u + 1013904223u;
                c = (state >> 16) % 100 < 30 ? '#' : '.';
            }
        const BinaryPolarity polarity = trial % 2 ? BINARY_POLARITY_WHITE_ZERO : BINARY_POLARITY_BLACK_ZERO;
        const uint32_t flags = kSize | CLEANUP_SINGLE_REGION | (trial % 4 < 2 ? CLEANUP_8_CONNECTED : 0);
        // Two separate bitmaps of one picture, because each search changes its own. In every third
        // trial the second one is in row form; in the others it has a region over the whole page,
        // which limits nothing.
        Bitmap words = Page(p, polarity);
        Bitmap pixels = Page(p, polarity, trial % 3 == 0);
        if (trial % 3 != 0) pxtest::SetPictureRegion(*pixels, Picture(h, std::string(w, '#')));
        // Trial 4 is 48 wide and gets columns 4 to 27, since 48 / 2 + 4 = 28 is the exclusive
        // right edge. Trials with a remainder of 0 or 1 by 5 search the whole page instead.
        const RECT part{trial % 5, 0, w / 2 + trial % 13, h};
        const RECT *rect = trial % 5 < 2 ? nullptr : &part;
        const Found a = Find(words.get(), flags, 1, 1, 4, 3, nullptr, rect);
        const Found b = Find(pixels.get(), flags, 1, 1, 4, 3, nullptr, rect);
        EXPECT_EQ(a.page, b.page) << trial;
        EXPECT_EQ(a.region, b.region) << trial;
    }
}

TEST(CleanupObjects, ObjectsReachingAboveTheAreaAreNeverOffered) {
    // The bar in column 2 begins in row 0, above the area. Its part inside, 1 x 2, would fit the
    // limits, so only the link to the row above keeps it from being offered.
    Bitmap b = Page({"..#.....", "..#..#..", "..#.....", "........"});
    Recorder r;
    const RECT below{0, 1, 8, 4};
    Find(b.get(), kSize, 1, 1, 5, 5, &r, &below);
    ASSERT_EQ(r.objects.size(), 1u);
    EXPECT_EQ(r.objects[0].bounds.left, 5);
}

TEST(CleanupObjects, TooWideOnItsFirstRowOrGrowingBeyondTheLimits) {
    // The line in row 0 is 5 wide, over the limit of 4 at once. The cross starts with 2 pixels in
    // row 2 and reaches 6 in row 3, so it has to be dropped while it is followed. Only the pixel
    // in row 5 remains.
    Bitmap b = Page({"#####.....", "..........", "......##..", "....######", "......##..", "#........."});
    Recorder r;
    Find(b.get(), kSize, 1, 1, 4, 4, &r);
    ASSERT_EQ(r.objects.size(), 1u);
    EXPECT_EQ(r.objects[0].bounds.top, 5);
}

TEST(CleanupObjects, OrientationsFiveToEightExchangeTheLimits) {
    // Stored 2 wide and 5 tall: shown 5 wide and 2 tall.
    Bitmap b = Page({"......", ".##...", ".##...", ".##.##", ".##...", ".##...", "......"});
    b->orientation = BITMAP_ORIENTATION_RIGHT_TOP;
    Recorder r;
    // As shown, the limits are 3 to 9 wide and 1 to 2 tall. On the stored pixels they become 1 to
    // 2 wide and 3 to 9 tall.
    Find(b.get(), kSize, 3, 1, 9, 2, &r);
    ASSERT_EQ(r.objects.size(), 1u);
    EXPECT_EQ(r.objects[0].bounds.left, 1);  // the 2 x 5; the 2 x 1 is below the stored minimum height
}

TEST(CleanupObjects, LimitsInThousandthsOfAnInch) {
    // 100 at 300 dpi: 30 pixels; 333 at 200 dpi: 66.
    struct Case {
        // Pixels are limit * resolution / 1000 with the fraction dropped: 333 * 200 / 1000 = 66.6
        // gives 66. Rounding to nearest would give 67 and lose the line.
        int32_t resolution, limit, shortest;
    } cases[] = {{300, 100, 30}, {200, 333, 66}};
    for (const Case &c : cases) {
        Picture p(5, std::string(80, '.'));
        // Row 1 holds a line one pixel too short and row 3 one of exactly the smallest width, so
        // an error of one pixel in either direction changes the outcome.
        p[1].replace(0, c.shortest - 1, std::string(c.shortest - 1, '#'));
        p[3].replace(0, c.shortest, std::string(c.shortest, '#'));
        Bitmap b = Page(p);
        b->xResolution = c.resolution, b->yResolution = c.resolution;
        Recorder r;
        Find(b.get(), kSize | CLEANUP_SIZE_INCHES, c.limit, 1, 1000, 1000, &r);
        ASSERT_EQ(r.objects.size(), 1u) << c.resolution;
        EXPECT_EQ(r.objects[0].bounds.top, 3);
    }
}

TEST(CleanupObjects, CallbackAnswersAndTheSingleRegion) {
    const Picture dots = {"#.#.#", ".....", "#.#.#"};
    {  // No callback: every object found is changed and in the region.
        Bitmap b = Page(dots);
        const Found run = Find(b.get(), CLEANUP_SINGLE_REGION, 0, 0, 0, 0);
        EXPECT_EQ(run.region, dots);
        EXPECT_EQ(run.page, (Picture{".....", ".....", "....."}));
    }
    {  // 2 leaves an object out of the change and the region.
        Bitmap b = Page(dots);
        Recorder r;
        // Objects come row by row from the left, so the answers alternate over the top row and go
        // on into the bottom one: accepted are columns 0 and 4 above and column 2 below.
        r.answers = {1, 2, 1, 2, 1, 2};
        const Found run = Find(b.get(), CLEANUP_SINGLE_REGION | CLEANUP_REGION_TO_BITMAP, 0, 0, 0, 0, &r);
        EXPECT_EQ(run.result, RES_SUCCESS);
        EXPECT_EQ(run.region, (Picture{"#...#", ".....", "..#.."}));
        EXPECT_EQ(run.page, (Picture{"..#..", ".....", "#...#"}));
    }
    {  // 0 for the first object: nothing changes, the answer is 0, the region holds it.
        Bitmap b = Page(dots);
        Recorder r;
        r.answers = {0};
        // Both kinds of region are asked for at once. The recorder deletes the one it is handed,
        // and the single region must still hold the object afterwards.
        const Found run = Find(b.get(), CLEANUP_SINGLE_REGION | CLEANUP_CALLBACK_REGION, 0, 0, 0, 0, &r);
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(r.objects.size(), 1u);
        EXPECT_EQ(run.page, dots);
        EXPECT_EQ(run.region, (Picture{"#....", ".....", "....."}));
    }
    {  // Unchanged image: found, reported, collected.
        Bitmap b = Page(dots);
        const Found run = Find(b.get(), CLEANUP_SINGLE_REGION | CLEANUP_IMAGE_UNCHANGED, 0, 0, 0, 0);
        EXPECT_EQ(run.page, dots);
        EXPECT_EQ(run.region, dots);
    }
}

TEST(CleanupObjects, ProgressOverTheAreaAndStops) {
    Bitmap b = Page({"#...", "....", "..#.", "....", "#..."});
    {
        // The recorder is never passed to Find; it takes effect by being alive, and the block ends
        // it before the next one is made.
        pxtest::StatusRecorder status;
        EXPECT_EQ(Find(b.get(), 0, 0, 0, 0, 0).result, RES_SUCCESS);
        // One report for each of the five rows, y * 100 / 5, and 100 at the end.
        EXPECT_EQ(status.percents, (std::vector<int32_t>{0, 20, 40, 60, 80, 100}));
    }
    Bitmap c = Page({"#...", "....", "..#.", "....", "#..."});
    {
        // The third report, 40 percent, is answered with -77, which becomes the result. It comes
        // before row 2 is searched, so the dot there survives, while the change in row 0 and its
        // entry in the region are kept.
        pxtest::StatusRecorder status(3, -77);
        const Found run = Find(c.get(), CLEANUP_SINGLE_REGION, 0, 0, 0, 0);
        EXPECT_EQ(run.result, -77);
        EXPECT_EQ(run.page, (Picture{"....", "....", "..#.", "....", "#..."}));
        EXPECT_EQ(run.region, (Picture{"#...", "....", "....", "....", "...."}));
    }
    // A region outside the rectangle: an empty area, no progress, nothing offered.
    Bitmap d = Page({"#...", "....", "..#.", "....", "#..."});
    pxtest::SetPictureRegion(*d, {"....", "....", "....", "....", "...."});
    pxtest::StatusRecorder status;
    Recorder r;
    EXPECT_EQ(Find(d.get(), 0, 0, 0, 0, 0, &r).result, RES_SUCCESS);
    EXPECT_TRUE(status.percents.empty());
    EXPECT_TRUE(r.objects.empty());
}

TEST(CleanupObjects, RegionGuardsKeepObjectsInsideTheRegion) {
    Bitmap b = Page({"##..##", "##..##", "......"});
    // Ink outside the region neither counts nor connects. Of the left square 3 pixels remain, of
    // the right one only the pixel at column 5, row 1, and the page keeps the rest of both
    // squares.
    pxtest::SetPictureRegion(*b, {"#.....", "##...#", "......"});
    Recorder r;
    const Found run = Find(b.get(), kSize, 1, 1, 5, 5, &r);
    ASSERT_EQ(r.objects.size(), 2u);
    EXPECT_EQ(r.objects[0].ink, 3);  // the region's part of the left square
    EXPECT_EQ(run.page, (Picture{".#..##", "....#.", "......"}));
}

}  // namespace
