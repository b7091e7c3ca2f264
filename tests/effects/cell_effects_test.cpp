/*
 * Runs the dice and puzzle effects on small pictures with known samples and compares what comes
 * back cell by cell. Dice pixels may move inside their own cell, so those checks use CellSamples,
 * which ignores order; puzzle pieces move whole, so theirs use Block, which keeps it. Both effects
 * share one signature, and ExpectRefusals puts either through the same entry checks before its own
 * list of bad arguments. The remaining tests pin the grid lines, the resize to whole cells, the
 * limit to a region, the progress reports, the answer to a stop and the behaviour when allocations
 * fail.
 */
#include "effects/tiles/tiles.h"
#include "support/allocation_sweep.h"
#include "support/filter_reference.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <set>

using namespace pxtest;

namespace {

// kPixels and kCounts are two readings of an effect's first two arguments: the width and height of
// a cell, or the numbers of columns and rows. Exactly one must be set, as 0x30 and 0 are both
// refused below. The tests write two more bits as plain numbers: 0x2 shuffles the puzzle and 0x100
// asks for the resize to whole cells.
constexpr uint32_t kPixels = 0x10, kCounts = 0x20, kGrid = 0x1;

// Grey samples numbering the pixels (index mod 251, distinct in a small picture).
Bitmap Numbered(int w, int h, std::vector<uint32_t> *samples = nullptr) {
    std::vector<uint32_t> s(size_t(w) * h);
    // The modulus keeps every number inside the 256 palette entries. A 25 x 25 picture has 625
    // pixels, so there the numbers start again: pixel 251 holds 0 just as pixel 0 does.
    for (size_t i = 0; i < s.size(); ++i) s[i] = uint32_t(i % 251);
    if (samples) *samples = s;
    return MakeBitmap(w, h, 8, s, BITMAP_ORDER_BGR, GreyPalette(256));
}

// The samples of a cell, in any order.
std::multiset<uint32_t> CellSamples(const std::vector<uint32_t> &s, int w, int x, int y, int cw, int ch) {
    // A multiset keeps repeated values, so a cell that lost one sample and doubled another
    // compares unequal even where the numbering has started again.
    std::multiset<uint32_t> out;
    for (int j = y; j < y + ch; ++j)
        for (int i = x; i < x + cw; ++i) out.insert(s[size_t(j) * w + i]);
    return out;
}

// The samples of a block of `channels`-sample pixels, row by row.
std::vector<uint32_t> Block(const std::vector<uint32_t> &s, int w, int channels, int x, int y, int bw, int bh) {
    std::vector<uint32_t> out;
    // Columns are counted in samples, not pixels: pixel column 20 of a three-channel picture
    // starts at sample 60 of its row. The row order is kept, so a piece that was turned or
    // mirrored on its way does not pass for the original.
    for (int j = y; j < y + bh; ++j)
        for (int i = x * channels; i < (x + bw) * channels; ++i) out.push_back(s[(size_t(j) * w) * channels + i]);
    return out;
}

using CellEffect = int32_t(PXAPI *)(BitmapDescriptor *, uint32_t, uint32_t, uint32_t, uint32_t, ColorValue);
// The arguments of one call that must fail. The colour is missing because ExpectRefusals passes 0
// for it every time.
struct Refused { uint32_t first, second, seed, flags; };

// The entry checks, then each case refused with RES_INVALID_PARAMETER and the picture unchanged.
void ExpectRefusals(CellEffect effect, std::initializer_list<Refused> cases) {
    Bitmap b = Numbered(10, 8);
    const auto before = ReadSamples(*b);
    // The faults go into copies of the descriptor, so b itself stays valid and the later cases
    // fail for their own arguments alone.
    BitmapDescriptor wrongSize = *b, signedData = *b;
    wrongSize.size = PX_DESCRIPTOR_SIZE + 4;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(effect(nullptr, 2, 2, 1, kPixels, 0), RES_NULL_POINTER);
    EXPECT_EQ(effect(&wrongSize, 2, 2, 1, kPixels, 0), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(effect(&signedData, 2, 2, 1, kPixels, 0), RES_SIGNED_DATA_NOT_SUPPORTED);
    for (const Refused c : cases)
        EXPECT_EQ(effect(b.get(), c.first, c.second, c.seed, c.flags, 0), RES_INVALID_PARAMETER)
            << c.first << " " << c.second << " " << c.seed << " " << c.flags;
    EXPECT_EQ(ReadSamples(*b), before);
}

}  // namespace

TEST(Dice, CellsKeepTheirPixelsAndARepeatedSeedRepeats) {
    std::vector<uint32_t> samples;
    // 10 x 10 cells over 25 x 25: full cells, a right strip of pieces 10 and 15 high and a
    // bottom strip of two pieces 10 wide.
    Bitmap a = Numbered(25, 25, &samples), b = Numbered(25, 25);
    ASSERT_EQ(PX_DiceEffectBitmap(a.get(), 10, 10, 7, kPixels, 0), 1);
    // An equal picture with the same seed must come out the same, so nothing but the arguments may
    // steer the turns.
    ASSERT_EQ(PX_DiceEffectBitmap(b.get(), 10, 10, 7, kPixels, 0), 1);
    const auto out = ReadSamples(*a);
    EXPECT_EQ(out, ReadSamples(*b));
    EXPECT_NE(out, samples);
    struct Piece { int x, y, w, h; };
    // The eight pieces cover the picture exactly once: 4 x 100 + 50 + 75 + 2 x 50 = 625 pixels.
    // The 5 x 5 corner belongs to the lower piece of the right strip, which is why that piece is
    // 15 high and its samples may cross row 20.
    for (const Piece p : {Piece{0, 0, 10, 10}, Piece{10, 0, 10, 10}, Piece{0, 10, 10, 10}, Piece{10, 10, 10, 10},
                          Piece{20, 0, 5, 10}, Piece{20, 10, 5, 15}, Piece{0, 20, 10, 5}, Piece{10, 20, 10, 5}})
        EXPECT_EQ(CellSamples(out, 25, p.x, p.y, p.w, p.h), CellSamples(samples, 25, p.x, p.y, p.w, p.h))
            << p.x << "," << p.y;
}

TEST(Dice, SquareCellsTurnAndOthersFlipOrMirror) {
    // One 4 x 4 cell: every outcome over many seeds is one of the four turns.
    std::vector<uint32_t> samples;
    // Builds the n x n cell turned by r quarter turns clockwise, looking up for each target pixel
    // the source pixel that lands there. With n = 4 and r = 1 the top-left target reads column 0,
    // row 3, which is sample 12; with r = 3 it reads column 3, row 0, which is sample 3.
    auto turned = [](const std::vector<uint32_t> &s, int n, int r) {
        std::vector<uint32_t> o(s.size());
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const int sx = r == 0 ? x : r == 1 ? y : r == 2 ? n - 1 - x : n - 1 - y;
                const int sy = r == 0 ? y : r == 1 ? n - 1 - x : r == 2 ? n - 1 - y : x;
                o[size_t(y) * n + x] = s[size_t(sy) * n + sx];
            }
        return o;
    };
    std::set<int> seen;
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        Bitmap b = Numbered(4, 4, &samples);
        ASSERT_EQ(PX_DiceEffectBitmap(b.get(), 1, 1, seed, kCounts, 0), 1);
        const auto out = ReadSamples(*b);
        int which = -1;
        // The 16 samples all differ, so at most one turn can match. If none does, which stays -1
        // and the next check names the seed.
        for (int r = 0; r < 4; ++r)
            if (out == turned(samples, 4, r)) which = r;
        EXPECT_GE(which, 0) << "seed " << seed;
        seen.insert(which);
    }
    // One outcome for every seed would satisfy the check above, so the seeds together must also
    // reach at least three different turns.
    EXPECT_GE(seen.size(), 3u);
    // A 4 x 2 cell only ever flips, mirrors or both.
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        Bitmap b = Numbered(4, 2, &samples);
        ASSERT_EQ(PX_DiceEffectBitmap(b.get(), 4, 2, seed, kPixels, 0), 1);
        const auto out = ReadSamples(*b);
        // The samples are 0 to 7, so the top-left one names the outcome: 0 is unchanged, 4
        // flipped, 3 mirrored and 7 both. The whole expected cell is then built from that answer,
        // which makes the other seven pixels prove it.
        const bool flipped = out[0] == samples[4] || out[0] == samples[7];
        const bool mirrored = out[0] == samples[3] || out[0] == samples[7];
        std::vector<uint32_t> expected(8);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) expected[y * 4 + x] = samples[(flipped ? 1 - y : y) * 4 + (mirrored ? 3 - x : x)];
        EXPECT_EQ(out, expected) << "seed " << seed;
    }
}

TEST(Dice, CountsWithoutResizeTruncateTheCellWidth) {
    // 25 columns in 2 cell columns: cells 12 wide and a right strip 1 pixel wide.
    std::vector<uint32_t> samples;
    Bitmap b = Numbered(25, 12, &samples);
    // 25 / 2 is cut to 12, so two cells end at column 24 and the strip that remains is column 24
    // alone.
    ASSERT_EQ(PX_DiceEffectBitmap(b.get(), 2, 1, 3, kCounts, 0), 1);
    const auto out = ReadSamples(*b);
    EXPECT_EQ(CellSamples(out, 25, 0, 0, 12, 12), CellSamples(samples, 25, 0, 0, 12, 12));
    EXPECT_EQ(CellSamples(out, 25, 24, 0, 1, 12), CellSamples(samples, 25, 24, 0, 1, 12));
    // With the resize the bitmap takes whole cells: 25 rounds half up to 26 (2 x 13); 12
    // in one cell row stays 12, an exact multiple never grows.
    for (const auto &[count, width] : {std::pair{2u, 26}, std::pair{5u, 25}, std::pair{7u, 28}, std::pair{8u, 24}}) {
        Bitmap r = Numbered(25, 12);
        // The width can grow or shrink: 25 columns in 7 leave 4 over and become 7 x 4 = 28, while
        // in 8 they leave 1 over and become 8 x 3 = 24.
        ASSERT_EQ(PX_DiceEffectBitmap(r.get(), count, 1, 3, kCounts | 0x100, 0), 1);
        EXPECT_EQ(r->width, width) << count;
        EXPECT_EQ(r->height, 12) << count;
    }
}

TEST(Dice, GridLinesAndTheLumaOfGreyBitmaps) {
    // Cells of 5: rows and columns 0, 1, 4, 5, 9 are lines on a 10 x 10 picture.
    auto isLine = [](int v) { return v == 0 || v == 1 || v == 4 || v == 5 || v == 9; };
    const ColorValue colour = MAKE_COLOR_VALUE(200, 100, 50);
    // Every sample is 7, so turning a cell changes nothing visible and any other value must come
    // from a grid line.
    Bitmap grey = MakeBitmap(10, 10, 16, std::vector<uint32_t>(100, 7), BITMAP_ORDER_GRAY);
    ASSERT_EQ(PX_DiceEffectBitmap(grey.get(), 5, 5, 1, kPixels | kGrid, colour), 1);
    // The weights 2, 5 and 1 for red, green and blue sum to 8, and the 4 rounds. Here 954 / 8 is
    // cut to 119 before the factor 257 widens it to 16 bits, giving 30583; multiplying first would
    // give another value.
    const uint32_t luma = (2 * 200 + 5 * 100 + 50 + 4) / 8 * 257;
    const auto out = ReadSamples(*grey);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(out[y * 10 + x], isLine(x) || isLine(y) ? luma : 7u) << x << "," << y;
    Bitmap colourBitmap = MakeBitmap(10, 10, 24, std::vector<uint32_t>(300, 7));
    ASSERT_EQ(PX_DiceEffectBitmap(colourBitmap.get(), 5, 5, 1, kPixels | kGrid, colour), 1);
    const auto c = ReadSamples(*colourBitmap);
    // Samples lie in the order blue, green, red, the reverse of the arguments of MAKE_COLOR_VALUE.
    // Pixel (2, 2), checked next, lies inside a cell and keeps its 7.
    EXPECT_EQ((std::vector<uint32_t>{c[0], c[1], c[2]}), (std::vector<uint32_t>{50, 100, 200}));
    EXPECT_EQ(c[(2 * 10 + 2) * 3], 7u);
    // Cells below 5 pixels get no lines.
    Bitmap small = MakeBitmap(8, 8, 24, std::vector<uint32_t>(192, 7));
    ASSERT_EQ(PX_DiceEffectBitmap(small.get(), 4, 4, 1, kPixels | kGrid, colour), 1);
    for (uint32_t v : ReadSamples(*small)) EXPECT_EQ(v, 7u);
}

TEST(Dice, OnlyRegionPixelsChange) {
    const Picture picture = {"..........", ".######...", ".######...", ".######...", ".######...", ".........."};
    std::vector<uint32_t> samples;
    Bitmap b = Numbered(10, 6, &samples);
    SetPictureRegion(*b, picture);
    ASSERT_EQ(PX_DiceEffectBitmap(b.get(), 2, 2, 9, kPixels, 0), 1);
    const auto out = ReadSamples(*b);
    for (int i = 0; i < 60; ++i)
        if (picture[i / 10][i % 10] != '#') {
            EXPECT_EQ(out[i], samples[i]) << i;
        }
    // All 60 samples differ, so equal multisets show that the region's 24 pixels traded places
    // among themselves and took nothing in from outside.
    EXPECT_EQ(CellSamples(out, 10, 1, 1, 6, 4), CellSamples(samples, 10, 1, 1, 6, 4));
    EXPECT_NE(out, samples);
}

TEST(Dice, RefusalsProgressAndAStop) {
    // The first five cases fail on the flags: both units, no unit, the puzzle's bit 0x2, which the
    // dice do not take, then the grid and the resize without a unit. The rest are cells of size 0,
    // cells larger than the 10 x 8 picture and a seed of 501.
    ExpectRefusals(PX_DiceEffectBitmap, {{2, 2, 1, 0x30}, {2, 2, 1, 0}, {2, 2, 1, 0x122}, {2, 2, 1, 0x1}, {2, 2, 1, 0x100},
                                         {0, 2, 1, kPixels}, {11, 2, 1, kPixels}, {2, 0, 1, kPixels}, {2, 9, 1, kPixels},
                                         {2, 2, 501, kPixels}});
    Bitmap b = Numbered(10, 8);
    const auto before = ReadSamples(*b);
    {
        StatusRecorder recorder;
        ASSERT_EQ(PX_DiceEffectBitmap(b.get(), 2, 2, 1, kPixels, 0), 1);
        EXPECT_EQ(recorder.percents.front(), 0);
        EXPECT_EQ(recorder.percents.back(), 100);
        EXPECT_EQ(recorder.percents.size(), 9u);  // the start and one step per row
    }
    Bitmap c = Numbered(10, 8);
    // This recorder asks for a stop, and its second argument, 4, must come back as the result of
    // the effect. Bitmap c is a fresh copy because b has already been diced, while before still
    // describes both as they were made.
    StatusRecorder recorder(3, 4);
    EXPECT_EQ(PX_DiceEffectBitmap(c.get(), 2, 2, 1, kPixels, 0), 4);
    EXPECT_EQ(ReadSamples(*c), before);  // the work bitmap is never pasted
}

TEST(TilesAllocation, DiceFreesWhatItTookOnEveryFailure) {
    // 0x11 is cells in pixels with grid lines, so the sweep also passes through the line drawing.
    SweepAllocationFailures("dice", [](BitmapDescriptor *b) { return PX_DiceEffectBitmap(b, 3, 2, 5, 0x11, 0xFF); },
                            OnFailure::Unchanged);
    // 0x120 is counts with the resize, the path on which the bitmap may take a new size. The
    // demand that it stays unchanged is not passed here, unlike in the call above.
    SweepAllocationFailures("dice resized", [](BitmapDescriptor *b) {
        return PX_DiceEffectBitmap(b, 2, 2, 5, 0x120, 0);
    });
}

TEST(Puzzle, PiecesTradePlacesWithinTheirGroupsAndTheCornerStays) {
    // 10 x 10 pieces over 25 x 25: four full pieces, a last column and a last row of two pieces
    // each (5 wide, 5 high) and the 5 x 5 corner, on 8-bit grey and 48-bit colour.
    struct Group { std::vector<std::pair<int, int>> at; int w, h; };
    // Only pieces of equal size can trade places, hence one group for each size. The corner is a
    // piece of its own here, not joined to the right strip as with the dice, and a group of one
    // has nowhere to go.
    const std::vector<Group> groups = {{{{0, 0}, {10, 0}, {0, 10}, {10, 10}}, 10, 10},
                                       {{{20, 0}, {20, 10}}, 5, 10},
                                       {{{0, 20}, {10, 20}}, 10, 5},
                                       {{{20, 20}}, 5, 5}};
    for (const int bpp : {8, 48}) {
        const int channels = bpp == 8 ? 1 : 3;
        std::vector<uint32_t> samples(size_t(25) * 25 * channels);
        // The factor 7 gives the pieces of a group different contents, without which a swap could
        // not be seen. On 8 bits the four full pieces start with 0, 70, 214 and 28.
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint32_t(i * 7 % 65521) % (bpp == 8 ? 256 : 65536);
        auto make = [&] {
            return bpp == 8 ? MakeBitmap(25, 25, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256))
                            : MakeBitmap(25, 25, 48, samples);
        };
        // A single seed may happen to leave every piece where it was, so movement is asked of the
        // six seeds together.
        bool moved = false;
        for (uint32_t seed = 1; seed <= 6; ++seed) {
            Bitmap a = make(), b = make();
            ASSERT_EQ(PX_PuzzleEffectBitmap(a.get(), 10, 10, seed, kPixels | 0x2, 0), 1);
            ASSERT_EQ(PX_PuzzleEffectBitmap(b.get(), 10, 10, seed, kPixels | 0x2, 0), 1);
            const auto out = ReadSamples(*a);
            ASSERT_EQ(out, ReadSamples(*b)) << "seed " << seed;
            moved = moved || out != samples;
            for (const Group &g : groups) {
                // The elements are whole blocks, so a group passes only if each piece arrives
                // complete and unturned, at whichever place of the group.
                std::multiset<std::vector<uint32_t>> before, after;
                for (const auto &[x, y] : g.at) {
                    before.insert(Block(samples, 25, channels, x, y, g.w, g.h));
                    after.insert(Block(out, 25, channels, x, y, g.w, g.h));
                }
                EXPECT_EQ(after, before) << bpp << " seed " << seed << " group at " << g.at[0].first << ","
                                         << g.at[0].second;
            }
        }
        EXPECT_TRUE(moved) << bpp;
        // Without the shuffle flag nothing moves.
        Bitmap still = make();
        ASSERT_EQ(PX_PuzzleEffectBitmap(still.get(), 10, 10, 3, kPixels, 0), 1);
        EXPECT_EQ(ReadSamples(*still), samples);
    }
}

TEST(Puzzle, CountsThatDoNotDivideLeaveTheFarEdgeInPlace) {
    // 11 columns in 4: pieces 2 wide at x = 0, 2, 4, 6, a last column 1 wide at x = 8 (a group
    // of one), and columns 9 and 10 that no piece covers. The same for rows.
    for (const bool across : {true, false}) {
        // Running the same check along columns and then along rows catches an effect that handles
        // the remainder correctly on one axis alone. The other axis has a single piece 4 pixels
        // long.
        const int w = across ? 11 : 4, h = across ? 4 : 11;
        std::vector<uint32_t> samples;
        bool moved = false;
        for (uint32_t seed = 1; seed <= 6; ++seed) {
            Bitmap b = Numbered(w, h, &samples);
            ASSERT_EQ(PX_PuzzleEffectBitmap(b.get(), across ? 4 : 1, across ? 1 : 4, seed, kCounts | 0x2, 0), 1);
            const auto out = ReadSamples(*b);
            moved = moved || out != samples;
            // Cuts a strip of the given thickness starting at column or row k, over the full
            // length of the other axis.
            auto piece = [&](const std::vector<uint32_t> &s, int k, int side) {
                return across ? Block(s, w, 1, k, 0, side, h) : Block(s, w, 1, 0, k, w, side);
            };
            std::multiset<std::vector<uint32_t>> before, after;
            for (int k = 0; k < 8; k += 2) {
                before.insert(piece(samples, k, 2));
                after.insert(piece(out, k, 2));
            }
            EXPECT_EQ(after, before) << seed;
            // The strip from 8 to 10 holds the single last piece and the two uncovered lines, and
            // all three must stay where they are.
            EXPECT_EQ(piece(out, 8, 3), piece(samples, 8, 3)) << seed;
        }
        EXPECT_TRUE(moved) << across;
    }
}

TEST(Puzzle, GridResizeAndRegion) {
    // The borders alone, as the dice draw them: cells of 5 on 10 x 10.
    auto isLine = [](int v) { return v == 0 || v == 1 || v == 4 || v == 5 || v == 9; };
    Bitmap grey = MakeBitmap(10, 10, 8, std::vector<uint32_t>(100, 7), BITMAP_ORDER_GRAY);
    // Equal parts of 8 come out as grey (16 + 40 + 8 + 4) / 8 = 8, one step above the 7 of the
    // picture. Two counts on 10 pixels give the cells of 5.
    ASSERT_EQ(PX_PuzzleEffectBitmap(grey.get(), 2, 2, 1, kCounts | kGrid, MAKE_COLOR_VALUE(8, 8, 8)), 1);
    const auto out = ReadSamples(*grey);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(out[i], isLine(i % 10) || isLine(i / 10) ? 8u : 7u) << i;
    // Whole pieces without a region resize the bitmap: a remainder of half a side rounds up.
    struct Case { uint32_t first, second, flags; int width, height; };
    // With pieces of 10, 23 columns leave 3 over and drop to 20, while 25 rows leave 5 and rise to
    // 30. With counts, 25 rows in 3 leave 1 over and still rise to 27, which fits a half of 3 cut
    // to 1; in 4 they leave 1 over and drop to 24.
    for (const Case c : {Case{10, 10, kPixels, 20, 30}, Case{2, 3, kCounts, 24, 27}, Case{4, 4, kCounts, 24, 24}}) {
        Bitmap b = Numbered(23, 25);
        ASSERT_EQ(PX_PuzzleEffectBitmap(b.get(), c.first, c.second, 2, c.flags | 0x102, 0), 1);
        EXPECT_EQ(b->width, c.width) << c.first << " " << c.flags;
        EXPECT_EQ(b->height, c.height) << c.first << " " << c.flags;
    }
    // With a region only its pixels change, and the bitmap keeps its size.
    const Picture picture = {"..........", ".######...", ".######...", ".######...", ".######...", ".........."};
    std::vector<uint32_t> samples;
    Bitmap r = Numbered(10, 6, &samples);
    SetPictureRegion(*r, picture);
    ASSERT_EQ(PX_PuzzleEffectBitmap(r.get(), 2, 2, 9, kPixels | 0x102, 0), 1);
    EXPECT_EQ(r->width, 10);
    const auto moved = ReadSamples(*r);
    for (int i = 0; i < 60; ++i)
        if (picture[i / 10][i % 10] != '#') {
            EXPECT_EQ(moved[i], samples[i]) << i;
        }
    EXPECT_EQ(CellSamples(moved, 10, 1, 1, 6, 4), CellSamples(samples, 10, 1, 1, 6, 4));
    EXPECT_NE(moved, samples);
}

TEST(Puzzle, RefusalsProgressAndAStop) {
    // The flag cases are both units at once, grid, shuffle and resize without a unit, no flag at
    // all, and the unknown bit 0x4 next to otherwise accepted ones.
    ExpectRefusals(PX_PuzzleEffectBitmap, {{0, 2, 1, kPixels}, {11, 2, 1, kPixels}, {2, 0, 1, kPixels}, {2, 9, 1, kPixels},
                                           {2, 2, 501, kPixels}, {2, 2, 1, 0x32}, {2, 2, 1, 0x103}, {2, 2, 1, 0},
                                           {2, 2, 1, 0x124}});
    Bitmap b = Numbered(10, 8);
    const auto before = ReadSamples(*b);
    {
        // 5 x 4 pieces of 2 x 2: 8 rows + 2.5 x 20 steps, the first 10 at once.
        StatusRecorder recorder;
        ASSERT_EQ(PX_PuzzleEffectBitmap(b.get(), 2, 2, 1, kPixels | 0x2, 0), 1);
        // The checks below index the second report, so a shorter list has to end the test here.
        ASSERT_GE(recorder.percents.size(), 3u);
        EXPECT_EQ(recorder.percents[0], 0);
        // The total is 8 + 50 = 58 steps and the first 10 arrive together, so the second report is
        // 1000 / 58, cut to 17.
        EXPECT_EQ(recorder.percents[1], 10 * 100 / 58);
        EXPECT_EQ(recorder.percents.back(), 100);
        EXPECT_TRUE(std::is_sorted(recorder.percents.begin(), recorder.percents.end()));
    }
    Bitmap c = Numbered(10, 8);
    StatusRecorder recorder(5, 4);
    EXPECT_EQ(PX_PuzzleEffectBitmap(c.get(), 2, 2, 1, kPixels | 0x2, 0), 4);
    EXPECT_EQ(ReadSamples(*c), before);  // the work bitmap is never pasted
}

TEST(TilesAllocation, PuzzleFreesWhatItTookOnEveryFailure) {
    // 0x13 combines sizes in pixels, the shuffle and the grid, so one sweep covers both the moving
    // of pieces and the drawing of lines.
    SweepAllocationFailures("puzzle", [](BitmapDescriptor *b) { return PX_PuzzleEffectBitmap(b, 3, 2, 5, 0x13, 0xFF); },
                            OnFailure::Unchanged);
    // 0x122 is counts, shuffle and resize together.
    SweepAllocationFailures("puzzle resized", [](BitmapDescriptor *b) {
        return PX_PuzzleEffectBitmap(b, 2, 2, 5, 0x122, 0);
    });
}
