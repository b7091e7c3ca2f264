/*
 * Checks hole removal on bitmap regions by drawing a region as text, running
 * PX_HolesRemovalBitmapRgn on it and reading the region back as text. Filled makes that round
 * trip, while ReferenceFilled works out the answer independently for random regions. The remaining
 * tests cover the order of the argument checks, untouched pixels, a region off the bitmap and
 * failing allocations.
 */
#include "analysis/analysis.h"
#include "support/allocation_sweep.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <deque>
#include <utility>

using namespace pxtest;

namespace {

// Holes of a picture by a flood of the outside: pixels outside the '#' that sharing edges
// reach the margin around the picture stay out, every other pixel is in.
Picture ReferenceFilled(const Picture &picture) {
    // The width comes from the first row, so a picture needs at least one row and rows of equal
    // length.
    const int h = static_cast<int>(picture.size()), w = static_cast<int>(picture[0].size());
    // The extra cell on each side lets the flood from (0, 0) walk around a region that touches the
    // picture's edges and enter openings there.
    std::vector<std::vector<char>> out(h + 2, std::vector<char>(w + 2, 0));
    auto inside = [&](int y, int x) { return y >= 1 && y <= h && x >= 1 && x <= w && picture[y - 1][x - 1] == '#'; };
    std::deque<std::pair<int, int>> queue{{0, 0}};
    out[0][0] = 1;
    while (!queue.empty()) {
        auto [y, x] = queue.front();
        queue.pop_front();
        const int dy[] = {-1, 1, 0, 0}, dx[] = {0, 0, -1, 1};
        for (int k = 0; k < 4; ++k) {
            const int ny = y + dy[k], nx = x + dx[k];
            // The bounds tests must come before out is indexed. Cells are marked when queued, so
            // none is queued twice and the loop ends.
            if (ny < 0 || nx < 0 || ny > h + 1 || nx > w + 1 || out[ny][nx] || inside(ny, nx)) continue;
            out[ny][nx] = 1;
            queue.push_back({ny, nx});
        }
    }
    Picture filled(h, std::string(w, '.'));
    // Cells the flood missed are either '#' themselves or enclosed by it; the + 1 steps over the
    // margin.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (!out[y + 1][x + 1]) filled[y][x] = '#';
    return filled;
}

Picture Filled(const Picture &region, int bpp = 24) {
    const int w = static_cast<int>(region[0].size()), h = static_cast<int>(region.size());
    Bitmap bitmap = MakeBitmap(w, h, bpp, {});
    SetPictureRegion(*bitmap, region);
    EXPECT_EQ(PX_HolesRemovalBitmapRgn(bitmap.get()), RES_SUCCESS);
    return RegionPicture(*bitmap);
}

}  // namespace

TEST(HolesRemoval, FillsWhatTheRegionEnclosesAndNothingElse) {
    struct Case {
        const char *what;
        Picture region, filled;
    };
    // The outside spreads across edges, not corners. In the last case the gap at row 2, column 2
    // meets the outside only diagonally, at row 3, column 3, so it is filled.
    const Case cases[] = {
        {"ring", {"........", ".######.", ".#....#.", ".#....#.", ".######.", "........"},
         {"........", ".######.", ".######.", ".######.", ".######.", "........"}},
        {"notch open through one pixel", {"........", ".######.", ".#....#.", ".#......", ".######.", "........"},
         {"........", ".######.", ".#....#.", ".#......", ".######.", "........"}},
        {"ring on the bitmap's edges", {"#######", "#.....#", "#.....#", "#######"},
         {"#######", "#######", "#######", "#######"}},
        {"opening on the bitmap's edge", {"######", "......", "######"}, {"######", "......", "######"}},
        {"part inside another's hole, and a second ring",
         {"###########", "#.......#..", "#.##....###", "#.##....#.#", "#.......###", "#########.."},
         {"###########", "#########..", "###########", "###########", "###########", "#########.."}},
        {"opening only across a corner is enclosed", {".....", ".###.", ".#.#.", ".##..", "....."},
         {".....", ".###.", ".###.", ".##..", "....."}},
    };
    for (const Case &c : cases) EXPECT_EQ(Filled(c.region), c.filled) << c.what;
}

TEST(HolesRemoval, MatchesAFloodOfTheOutsideOnRandomRegions) {
    uint32_t state = 12345;
    for (int trial = 0; trial < 40; ++trial) {
        // Widths run from 5 to 27 and heights from 4 to 20. Their cycles of 23 and 17 share no
        // factor, so no size repeats within the 40 trials.
        const int w = 5 + trial % 23, h = 4 + trial % 17;
        Picture region(h, std::string(w, '.'));
        for (auto &row : region)
            for (char &c : row) {
                // A fixed seed gives the same regions on every run, so a failing trial number can
                // be reproduced. The top byte is used because the low bits of such a generator
                // repeat after short periods.
                state = state * 1664525u + 1013904223u;
                // The thresholds are 45, 55 and 65, but a byte modulo 100 favours small values: 45
                // lets through 135 of 256 bytes, about 53 percent.
                if ((state >> 24) % 100 < uint32_t(45 + trial % 3 * 10)) c = '#';
            }
        EXPECT_EQ(Filled(region, trial % 2 ? 1 : 48), ReferenceFilled(region)) << "trial " << trial;
    }
}

TEST(HolesRemoval, ChecksInOrderAndLeavesPixelsAlone) {
    Bitmap bitmap = MakeBitmap(6, 5, 8, std::vector<uint32_t>(30, 77), BITMAP_ORDER_BGR, GreyPalette(256));
    // Each copy of the descriptor gets one spoiled field, so each refusal below has a single
    // cause.
    BitmapDescriptor wrongSize = *bitmap, noPixels = *bitmap;
    wrongSize.size = PX_DESCRIPTOR_SIZE + 1;
    noPixels.flags &= ~BITMAP_FLAG_ALLOCATED;
    EXPECT_EQ(PX_HolesRemovalBitmapRgn(nullptr), RES_NULL_POINTER);
    EXPECT_EQ(PX_HolesRemovalBitmapRgn(&wrongSize), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_HolesRemovalBitmapRgn(&noPixels), RES_FAILURE);
    // The descriptor is valid here but carries no region, which is refused as a parameter; the
    // next check shows that the refusal did not create one.
    EXPECT_EQ(PX_HolesRemovalBitmapRgn(bitmap.get()), RES_INVALID_PARAMETER);
    EXPECT_EQ(BitmapHasRegion(bitmap.get()), 0);

    SetPictureRegion(*bitmap, {"......", ".####.", ".#..#.", ".####.", "......"});
    bitmap->flags |= BITMAP_FLAG_SIGNED;  // not refused: only the region is used
    StatusRecorder recorder;
    EXPECT_EQ(RemoveRegionHoles(bitmap.get()), RES_SUCCESS);
    EXPECT_EQ(RegionPicture(*bitmap), (Picture{"......", ".####.", ".####.", ".####.", "......"}));
    EXPECT_EQ(ReadSamples(*bitmap), std::vector<uint32_t>(30, 77));
    EXPECT_TRUE(recorder.percents.empty());
}

TEST(HolesRemoval, ARegionWhollyOutsideTheBitmapBecomesEmpty) {
    Bitmap bitmap = MakeBitmap(5, 4, 24, {});
    const RECT away{10, 10, 14, 14};
    ASSERT_EQ(SetBitmapRegionRect(bitmap.get(), nullptr, &away, REGION_MODE_SET), RES_SUCCESS);
    EXPECT_EQ(PX_HolesRemovalBitmapRgn(bitmap.get()), RES_SUCCESS);
    EXPECT_EQ(BitmapHasRegion(bitmap.get()), 1);
    // Starts at 1 so that a call that writes nothing can't pass for an empty region. The bitmap
    // still has a region, which is different from having none.
    uint32_t area = 1;
    GetBitmapRegionArea(bitmap.get(), &area);
    EXPECT_EQ(area, 0u);
}

TEST(AnalysisAllocation, HolesRemovalKeepsTheRegionOnEveryFailure) {
    // The status is handed back unchanged, so the sweep can see which runs failed.
    SweepAllocationFailures("holes removal", [](BitmapDescriptor *b) { return PX_HolesRemovalBitmapRgn(b); },
                            OnFailure::Unchanged);
}
