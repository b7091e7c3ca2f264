// Slice groups, separator lines and margins: the two merges with their blocking rule, the
// separator distances found in edge masks, and the margins of items and split pieces.
#include "document/document.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using pxtest::Bitmap;
using Rects = std::vector<std::vector<int32_t>>;

std::vector<MergeEntry> Entries(const Rects &rects) {
    std::vector<MergeEntry> e;
    for (const auto &r : rects) e.push_back(MergeEntry{r[0], r[1], r[2], r[3], 1, -1});
    return e;
}

Rects Merged(int32_t (*merge)(MergeEntry *, uint32_t, RECT **, uint32_t *), std::vector<MergeEntry> &entries) {
    RECT *out = nullptr;
    uint32_t count = 0;
    EXPECT_EQ(merge(entries.data(), static_cast<uint32_t>(entries.size()), &out, &count), RES_SUCCESS);
    Rects result;
    for (uint32_t i = 0; i < count; ++i) result.push_back({out[i].left, out[i].top, out[i].right, out[i].bottom});
    FreeMemoryAlt(out);
    return result;
}

TEST(SliceGroups, MergesGatherNeighboursUnlessAThirdIsInTheWay) {
    struct Case {
        const char *name;
        bool rows;
        Rects entries, expected;
    } cases[] = {
        {"two words of a line", true, {{0, 10, 20, 20}, {30, 12, 50, 21}}, {{0, 10, 50, 21}}},
        {"a word beside a picture 3.5 times its height", true, {{0, 10, 20, 20}, {30, 0, 60, 35}},
         {{0, 10, 20, 20}, {30, 0, 60, 35}}},
        {"a dot between two words blocks their union", true, {{0, 10, 20, 20}, {30, 14, 32, 16}, {40, 10, 60, 20}},
         {{0, 10, 20, 20}, {30, 14, 32, 16}, {40, 10, 60, 20}}},
        {"three words in turn", true, {{0, 10, 20, 20}, {30, 10, 50, 20}, {60, 11, 80, 19}}, {{0, 10, 80, 20}}},
        {"words of different lines stay apart", true, {{0, 10, 20, 20}, {0, 30, 20, 40}},
         {{0, 10, 20, 20}, {0, 30, 20, 40}}},
        {"stacked blocks of a column", false, {{10, 0, 50, 20}, {12, 30, 48, 60}}, {{10, 0, 50, 60}}},
        {"a narrow block under a wide one", false, {{0, 0, 100, 20}, {10, 30, 20, 60}},
         {{0, 0, 100, 20}, {10, 30, 20, 60}}},
    };
    for (const Case &c : cases) {
        std::vector<MergeEntry> entries = Entries(c.entries);
        EXPECT_EQ(Merged(c.rows ? MergeRowNeighbours : MergeColumnNeighbours, entries), c.expected) << c.name;
    }
    // The absorbed entry records the union's index.
    std::vector<MergeEntry> entries = Entries({{60, 0, 70, 50}, {0, 10, 20, 20}, {30, 12, 50, 21}});
    EXPECT_EQ(Merged(MergeRowNeighbours, entries), (Rects{{60, 0, 70, 50}, {0, 10, 50, 21}}));
    EXPECT_EQ(entries[2].group, 1);
    EXPECT_EQ(entries[1].active, 0);
    EXPECT_EQ(entries[0].active, 1);
}

// An 8-bit edge mask of w x h with horizontal (row, from, to) and vertical (column, from, to)
// lines of 255.
Bitmap EdgeMask(int w, int h, const Rects &horizontal, const Rects &vertical = {}) {
    std::vector<uint32_t> samples(static_cast<size_t>(w) * h, 0);
    for (const auto &l : horizontal)
        for (int x = l[1]; x < l[2]; ++x) samples[static_cast<size_t>(l[0]) * w + x] = 255;
    for (const auto &l : vertical)
        for (int y = l[1]; y < l[2]; ++y) samples[static_cast<size_t>(y) * w + l[0]] = 255;
    return pxtest::MakeBitmap(w, h, 0, samples);
}

struct SliceList {
    SliceRect *list = nullptr;
    uint32_t count = 0;
    SeparatorGap *gaps = nullptr;
    uint32_t gapCount = 0;
    ~SliceList() {
        FreeMemoryAlt(list);
        FreeMemoryAlt(gaps);
    }
    void Add(const std::vector<int32_t> &r, int32_t kind, int32_t role) {
        list = static_cast<SliceRect *>(list ? ResizeMemoryAlt(list, (count + 1) * sizeof(SliceRect))
                                             : AllocMemoryAlt(sizeof(SliceRect)));
        list[count++] = SliceRect{r[0], r[1], r[2], r[3], kind, 9, 9, 9, 9, role};
    }
    Rects Gaps() const {
        Rects out;
        for (uint32_t i = 0; i < gapCount; ++i) out.push_back({gaps[i].type, gaps[i].before, gaps[i].after});
        return out;
    }
};

TEST(SliceGroups, RowSeparatorDistances) {
    struct Case {
        const char *name;
        Rects groups;
        Rects lines;
        Rects expected;  // type, before, after per group
    } cases[] = {
        // No group above: the strip from row 0; none below: to the mask's bottom, without a
        // line the whole strip counts.
        {"a line four rows above", {{10, 40, 90, 60}}, {{36, 0, 100}}, {{3, 4, 40}}},
        {"a line below", {{10, 40, 90, 60}}, {{71, 0, 100}}, {{3, 40, 11}}},
        {"the top edge of the page", {{10, 0, 90, 20}}, {{30, 0, 100}}, {{3, 0, 10}}},
        // Between two groups the strip runs from one to the other.
        {"between two groups", {{10, 10, 90, 20}, {10, 60, 90, 70}}, {{56, 0, 100}}, {{3, 10, 36}, {3, 4, 30}}},
    };
    for (const Case &c : cases) {
        Bitmap mask = EdgeMask(100, 100, c.lines);
        SliceList s;
        s.Add({0, 0, 5, 5}, 0, 0);  // an item and a column group take no part
        s.Add({0, 0, 100, 5}, 2, 2);
        for (const auto &g : c.groups) s.Add(g, 1, 1);
        ASSERT_EQ(FindRowSeparators(mask.get(), &s.list, &s.count, &s.gaps, &s.gapCount), RES_SUCCESS) << c.name;
        EXPECT_EQ(s.Gaps(), c.expected) << c.name;
    }
}

TEST(SliceGroups, ColumnSeparatorDistances) {
    Bitmap mask = EdgeMask(100, 60, {}, {{25, 0, 60}, {81, 0, 60}});
    SliceList s;
    s.Add({30, 10, 50, 50}, 2, 2);
    s.Add({60, 10, 80, 50}, 2, 2);
    s.Add({99, 10, 100, 50}, 2, 2);  // touches the right edge: no strip to its right
    ASSERT_EQ(FindColumnSeparators(mask.get(), &s.list, &s.count, &s.gaps, &s.gapCount), RES_SUCCESS);
    // Left of the first group the line at 25 is 5 away; the strip between the first two has
    // no line (all of it counts); right of the second, the line 1 away; the last group's left
    // strip (80..99) holds the line at 81, 18 before it.
    EXPECT_EQ(s.Gaps(), (Rects{{4, 5, 10}, {4, 10, 1}, {4, 18, 0}}));
}

TEST(SliceGroups, SeparatorLineTakesTheStrongestLineNearTheAxis) {
    struct Case {
        const char *name;
        Rects horizontal, vertical;
        int32_t mode, expected;
    } cases[] = {
        {"one row", {{12, 0, 80}}, {}, 0, 12},
        {"the longer of two rows", {{5, 0, 30}, {20, 0, 80}}, {}, 0, 20},
        {"a column", {}, {{33, 0, 40}}, 1, 33},
        {"no pixel leaves the position", {}, {}, 0, -7},
    };
    for (const Case &c : cases) {
        Bitmap strip = EdgeMask(80, 40, c.horizontal, c.vertical);
        int32_t position = -7;
        ASSERT_EQ(FindSeparatorLine(strip.get(), &position, c.mode), RES_SUCCESS) << c.name;
        EXPECT_EQ(position, c.expected) << c.name;
    }
    int32_t position = 0;
    EXPECT_EQ(FindSeparatorLine(nullptr, &position, 0), RES_FAILURE);
    Bitmap strip = EdgeMask(8, 8, {});
    strip->size = 100;
    EXPECT_EQ(FindSeparatorLine(strip.get(), &position, 0), RES_INVALID_STRUCT_SIZE);
    strip->size = PX_DESCRIPTOR_SIZE;
}

TEST(SliceGroups, MarginsCarryItemsToTheirGroupsAndSeparators) {
    SliceList s;
    s.Add({20, 30, 40, 50}, 0, 0);   // an item
    s.Add({60, 32, 80, 48}, 1, 0);   // a piece of a split item
    s.Add({10, 25, 90, 55}, 1, 1);   // their row group
    s.Add({15, 20, 85, 60}, 2, 2);   // their column group
    const SeparatorGap gaps[] = {
        {RECT{10, 25, 90, 55}, 3, 4, 6},
        {RECT{15, 20, 85, 60}, 4, 7, 8},
    };
    ApplySeparatorMargins(s.list, s.count, gaps, 2);
    auto margins = [&](uint32_t i) {
        return std::vector<int32_t>{s.list[i].topMargin, s.list[i].bottomMargin, s.list[i].leftMargin,
                                    s.list[i].rightMargin};
    };
    EXPECT_EQ(margins(0), (std::vector<int32_t>{5 + 4, 5 + 6, 5 + 7, 45 + 8}));
    EXPECT_EQ(margins(1), (std::vector<int32_t>{7 + 4, 7 + 6, 45, 5})) << "a piece: bare column distances";
    EXPECT_EQ(margins(2), (std::vector<int32_t>{0, 0, 0, 0})) << "groups keep no margins";
    EXPECT_EQ(margins(3), (std::vector<int32_t>{0, 0, 0, 0}));
}

}  // namespace
