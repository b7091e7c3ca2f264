#include "platform/win/module_dir.h"
#include "support/allocation_sweep.h"
#include "support/fixtures.h"
#include "support/image_files.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using namespace pxtest;

namespace {

// Every placed tile: the cell's column and band row, the tile's size and first colour.
struct Placement {
    int32_t x, y, width, height;
    uint32_t colour;  // red | green << 8 | blue << 16
    bool operator==(const Placement &) const = default;
};

struct Placements {
    std::vector<Placement> seen;
    int stopAt = 0;  // the call (1-based) that answers `answer`
    int32_t answer = 2;
    static int32_t PXAPI Record(BitmapDescriptor *tile, int32_t x, int32_t y, void *user) {
        auto *self = static_cast<Placements *>(user);
        const uint8_t *p = tile->data;
        self->seen.push_back({x, y, tile->width, tile->height, uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16});
        return int(self->seen.size()) == self->stopAt ? self->answer : 1;
    }
    std::vector<uint32_t> Colours() const {
        std::vector<uint32_t> c;
        for (const Placement &p : seen) c.push_back(p.colour);
        return c;
    }
};

// Loads through the test double of the file companion (names with "stop" answer -100,
// with "fail" RES_FAILURE) for its lifetime.
struct DoubleCodec {
    DoubleCodec() { SetModuleDirectory(PX_DOUBLES_CODEC_DIR); }
    ~DoubleCodec() { SetModuleDirectory(nullptr); }
};

constexpr uint32_t kRed = 0x0000C8, kGreen = 0x00C800, kBlue = 0xC80000;

void Tile(const TempFolder &f, const std::string &name, int w, int h, uint32_t colour) {
    ASSERT_TRUE(WriteBmpFile(f.File(name), w, h, uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)));
}

Bitmap Filled(int w, int h, uint32_t colour) {
    std::vector<uint32_t> s;
    for (int i = 0; i < w * h; ++i) s.push_back((colour >> 16) & 0xFF), s.push_back((colour >> 8) & 0xFF), s.push_back(colour & 0xFF);
    return MakeBitmap(w, h, 24, s);
}

int32_t Mosaic(BitmapDescriptor *b, const std::u16string &folder, uint32_t flags, int32_t cw, int32_t ch, Placements *p) {
    return PX_PicturizeBitmap(b, folder.c_str(), flags, cw, ch, p ? &Placements::Record : nullptr, p);
}

}  // namespace

TEST(PicturizeFolder, FolderNamesWithAndWithoutSeparatorsAndTheLongestAccepted) {
    TempFolder f;
    Tile(f, "a.bmp", 2, 2, kRed);
    const std::u16string folder = f.Wide();
    for (const std::u16string &name : {folder, folder + u"\\", folder + u"/"}) {
        Bitmap b = Filled(4, 2, 0);
        Placements p;
        EXPECT_EQ(Mosaic(b.get(), name, 0, 2, 2, &p), RES_NO_FILES_FOUND);
        EXPECT_EQ(p.Colours(), std::vector<uint32_t>{kRed});
    }
    // An empty name searches the current directory.
    const std::string was = std::filesystem::current_path();
    ASSERT_EQ(chdir(f.path().c_str()), 0);
    Bitmap here = Filled(2, 2, 0);
    Placements p;
    EXPECT_EQ(Mosaic(here.get(), u"", 0, 2, 2, &p), 1);
    ASSERT_EQ(chdir(was.c_str()), 0);
    EXPECT_EQ(p.Colours(), std::vector<uint32_t>{kRed});
    EXPECT_EQ(ReadSamples(*here), ReadSamples(*Filled(2, 2, kRed)));

    // The pattern holds 130 units: folder, separator, "*.*" and the terminator.
    struct Case { size_t length; const char16_t *end; int32_t expect; };
    for (const Case c : {Case{125, u"", RES_NO_FILES_FOUND}, Case{126, u"", RES_INVALID_PARAMETER},
                         Case{126, u"\\", RES_NO_FILES_FOUND}, Case{127, u"\\", RES_INVALID_PARAMETER},
                         Case{125, u":", RES_NO_FILES_FOUND}, Case{4000, u"", RES_INVALID_PARAMETER}}) {
        const std::u16string name = u"/tmp/" + std::u16string(c.length - 5 - std::char_traits<char16_t>::length(c.end), u'q') + c.end;
        Bitmap b = Filled(2, 2, kGreen);
        EXPECT_EQ(Mosaic(b.get(), name, 0, 2, 2, nullptr), c.expect) << c.length;
        EXPECT_EQ(ReadSamples(*b), ReadSamples(*Filled(2, 2, kGreen)));
    }
}

TEST(PicturizeFolder, SubFoldersOtherFilesAndOverlongNamesArePassedOver) {
    // The exact matches are in a sub-folder, in a file that is no picture and behind a name
    // too long for the path: only the red picture is used.
    for (bool preload : {false, true}) {
        TempFolder f;
        Tile(f, "a.bmp", 2, 2, kRed);
        std::filesystem::create_directory(f.File("b.bmp"));
        Tile(f, "b.bmp/c.bmp", 2, 2, kBlue);
        const std::string longName = std::string(250 - 4, 'n') + ".bmp";
        ASSERT_GT(f.path().size() + 1 + longName.size() + 1, size_t(MAX_PATH));
        Tile(f, longName, 2, 2, kBlue);
        ASSERT_TRUE(WriteBmpFile(f.File("x.bmp"), 2, 2, 0xC8, 0, 0));
        std::filesystem::resize_file(f.File("x.bmp"), 20);  // truncated: not a picture
        Tile(f, "y.bmp", 2, 2, kGreen);
        Bitmap b = Filled(4, 2, kBlue);
        Placements p;
        EXPECT_EQ(Mosaic(b.get(), f.Wide(), preload ? PICTURIZE_PRELOAD : 0, 2, 2, &p), 1);
        EXPECT_EQ(p.Colours(), (std::vector<uint32_t>{kRed, kGreen})) << preload;
        std::filesystem::remove(f.File("a.bmp"));
        std::filesystem::remove(f.File("y.bmp"));
        EXPECT_EQ(Mosaic(b.get(), f.Wide(), preload ? PICTURIZE_PRELOAD : 0, 2, 2, nullptr), RES_NO_FILES_FOUND);
    }
}

TEST(PicturizeFolder, CellGridsAsFittedAndTheTileSizesLoaded) {
    TempFolder f;
    Tile(f, "a.bmp", 3, 3, kRed);
    Tile(f, "b.bmp", 3, 3, kBlue);
    struct Case { int w, h, cw, ch; uint32_t flags; std::vector<int> xs, ys, widths, heights; };
    const std::vector<Case> cases = {
        // 10 / 4 leaves 2: two cells of 5. 11 / 3 leaves 2: bands of 4, 4 and 3.
        {10, 11, 4, 3, PICTURIZE_FIT_CELLS, {0, 5}, {0, 4, 8}, {5, 5}, {4, 4, 3}},
        // 8 leaves 2 over 1 column, 7 leaves 3, 6 leaves 4, 5 leaves none.
        {10, 3, 8, 3, PICTURIZE_FIT_CELLS, {0, 5}, {0}, {5, 5}, {3}},
        // Without fitting: cells of 4, 4 and 2 (tiles at the nominal 4).
        {10, 3, 4, 3, 0, {0, 4, 8}, {0}, {4, 4, 4}, {3}},
        // Preloaded tiles come at the widest and highest cell.
        {10, 11, 4, 3, PICTURIZE_FIT_CELLS | PICTURIZE_PRELOAD, {0, 5}, {0, 4, 8}, {5, 5}, {4, 4, 4}},
        {7, 5, 20, 20, PICTURIZE_FIT_CELLS, {0}, {0}, {7}, {5}},
    };
    for (const Case &c : cases) {
        Bitmap b = MakeBitmap(c.w, c.h, 24, {});
        Placements p;
        ASSERT_EQ(Mosaic(b.get(), f.Wide(), c.flags | PICTURIZE_RESIZE_MODE0, c.cw, c.ch, &p), 1) << c.w << "/" << c.cw;
        ASSERT_EQ(p.seen.size(), c.xs.size() * c.ys.size()) << c.w << "/" << c.cw;
        for (size_t i = 0; i < p.seen.size(); ++i) {
            const size_t band = i / c.xs.size(), cell = i % c.xs.size();
            EXPECT_EQ(p.seen[i].x, c.xs[cell]) << i;
            EXPECT_EQ(p.seen[i].y, c.ys[band]) << i;
            EXPECT_EQ(p.seen[i].width, c.widths[cell]) << i;
            EXPECT_EQ(p.seen[i].height, c.heights[band]) << i;
        }
    }
}

TEST(PicturizeFolder, PicturesOfAnotherSizeNeedAResizeFlag) {
    TempFolder f;
    Tile(f, "a.bmp", 3, 3, kRed);
    Tile(f, "b.bmp", 2, 2, kBlue);
    struct Case { int cell; uint32_t flags; int32_t expect; std::vector<uint32_t> colours; };
    for (const Case &c : {Case{2, 0, RES_NO_FILES_FOUND, {kBlue}},  // only b fits; the second cell refuses it
                          Case{2, PICTURIZE_RESIZE_MODE0, 1, {kRed, kBlue}},
                          Case{2, PICTURIZE_RESIZE_MODE2 | PICTURIZE_RESIZE_MODE0, 1, {kRed, kBlue}},
                          Case{4, 0, RES_NO_FILES_FOUND, {}}, Case{4, PICTURIZE_NO_REUSE, RES_TOO_FEW_BITMAPS, {}},
                          Case{4, PICTURIZE_PRELOAD, RES_NO_FILES_FOUND, {}}, Case{4, PICTURIZE_RESIZE_MODE2, 1, {kRed, kBlue}}}) {
        Bitmap b = MakeBitmap(c.cell * 2, c.cell, 24, {});
        Placements p;
        EXPECT_EQ(Mosaic(b.get(), f.Wide(), c.flags, c.cell, c.cell, &p), c.expect) << c.cell << " " << c.flags;
        EXPECT_EQ(p.Colours(), c.colours) << c.cell << " " << c.flags;
    }
}

TEST(PicturizeFolder, ReuseModesWithAndWithoutPreloading) {
    // Pictures equally far from every cell: the rules alone choose, ties to the first name.
    const uint32_t grey = 0x808080, pictures[3] = {0x808064, 0x806480, 0x648080};
    struct Case { int pictures, w, h; uint32_t flags; int32_t expect; std::vector<int> order; };
    const uint32_t P = PICTURIZE_PRELOAD, N = PICTURIZE_NO_REUSE, E = PICTURIZE_EVEN_USE;
    const std::vector<Case> cases = {
        {1, 4, 2, 0, RES_NO_FILES_FOUND, {0}},       // the second cell refuses the previous tile
        {1, 4, 2, P, RES_TOO_FEW_BITMAPS, {}},
        {2, 8, 2, 0, 1, {0, 1, 0, 1}},
        {2, 6, 2, N, RES_TOO_FEW_BITMAPS, {0, 1}},   // cell 3 finds every picture used
        {2, 6, 2, N | P, RES_TOO_FEW_BITMAPS, {0, 1}},
        {2, 4, 2, N | P, 1, {0, 1}},
        {3, 8, 2, E | P, 1, {0, 1, 2, 0}},
        {3, 8, 2, E, 1, {0, 1, 2, 0}},
        {1, 4, 2, E, RES_TOO_FEW_BITMAPS, {0}},      // the one picture is the previous one
        {3, 4, 4, P, 1, {0, 1, 2, 0}},               // neither the previous tile nor the one above
        {2, 4, 4, P, 1, {0, 1, 0, 1}},               // two pictures: only the previous tile counts
    };
    for (const Case &c : cases) {
        TempFolder f;
        for (int i = 0; i < c.pictures; ++i) Tile(f, std::string(1, char('a' + i)) + ".bmp", 2, 2, pictures[i]);
        Bitmap b = Filled(c.w, c.h, grey);
        Placements p;
        EXPECT_EQ(Mosaic(b.get(), f.Wide(), c.flags, 2, 2, &p), c.expect) << c.pictures << " pictures, flags " << c.flags;
        std::vector<uint32_t> expect;
        for (int i : c.order) expect.push_back(pictures[i]);
        EXPECT_EQ(p.Colours(), expect) << c.pictures << " pictures, flags " << c.flags;
    }
    TempFolder f;
    Bitmap b = Filled(4, 2, grey);
    EXPECT_EQ(Mosaic(b.get(), f.Wide(), 0, 2, 2, nullptr), RES_NO_FILES_FOUND);  // an empty folder
}

TEST(PicturizeFolder, TheBestPictureAndAnExactMatchEndingTheScan) {
    DoubleCodec codec;
    TempFolder f;
    Tile(f, "a.bmp", 2, 2, 0x101010);
    Tile(f, "b.bmp", 2, 2, kRed);
    Tile(f, "c_fail.bmp", 2, 2, kRed);
    Tile(f, "d_stop.bmp", 2, 2, kRed);
    // The red cell matches b exactly: d is never loaded. The dark cell matches nothing
    // exactly, so its scan reaches d, which ends the call.
    Bitmap red = Filled(2, 2, kRed);
    Placements p;
    EXPECT_EQ(Mosaic(red.get(), f.Wide(), 0, 2, 2, &p), 1);
    EXPECT_EQ(p.Colours(), std::vector<uint32_t>{kRed});
    Bitmap dark = Filled(2, 2, 0x202020);
    EXPECT_EQ(Mosaic(dark.get(), f.Wide(), 0, 2, 2, nullptr), RES_LOAD_ABORTED);
    EXPECT_EQ(ReadSamples(*dark), ReadSamples(*Filled(2, 2, 0x202020)));
    EXPECT_EQ(Mosaic(red.get(), f.Wide(), PICTURIZE_PRELOAD, 2, 2, nullptr), RES_LOAD_ABORTED);
    // Without the companion nothing loads.
    TempFolder empty;
    SetModuleDirectory(empty.path().c_str());
    EXPECT_EQ(Mosaic(red.get(), f.Wide(), 0, 2, 2, nullptr), RES_NO_FILES_FOUND);
}

TEST(PicturizeFolder, TheTileCallbackSeesCellColumnsAndBandRowsAndCanStop) {
    TempFolder f;
    Tile(f, "a.bmp", 2, 2, kRed);
    Tile(f, "b.bmp", 2, 2, kBlue);
    // A region whose bounds start at (1, 1): cells from there.
    const Picture picture = {"......", ".####.", ".####.", ".####.", ".####.", "......"};
    const auto samples = std::vector<uint32_t>(6 * 6 * 3, 0x40);
    Bitmap b = MakeBitmap(6, 6, 24, samples);
    SetPictureRegion(*b, picture);
    Placements p;
    p.stopAt = 3;
    EXPECT_EQ(Mosaic(b.get(), f.Wide(), 0, 2, 2, &p), 2);
    ASSERT_EQ(p.seen.size(), 3u);
    EXPECT_EQ(p.seen[0], (Placement{1, 1, 2, 2, kRed}));
    EXPECT_EQ(p.seen[1], (Placement{3, 1, 2, 2, kBlue}));
    EXPECT_EQ(p.seen[2], (Placement{1, 3, 2, 2, kRed}));
    // The first band is written inside the region; the stopped band is not.
    const auto out = ReadSamples(*b);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            const size_t i = (size_t(y) * 6 + x) * 3;
            const bool first = picture[y][x] == '#' && y < 3;
            const uint32_t red = first ? (x < 3 ? 0xC8 : 0) : 0x40, blue = first ? (x < 3 ? 0 : 0xC8) : 0x40;
            EXPECT_EQ(out[i + 2], red) << x << "," << y;
            EXPECT_EQ(out[i], blue) << x << "," << y;
        }
}

TEST(PicturizeFolder, ProgressPerCellAndAnEmptyAreaLoadsNothing) {
    TempFolder f;
    Tile(f, "a.bmp", 2, 2, kRed);
    Tile(f, "b.bmp", 2, 2, kBlue);
    Bitmap b = Filled(6, 4, 0);
    {
        StatusRecorder recorder;
        ASSERT_EQ(Mosaic(b.get(), f.Wide(), 0, 2, 2, nullptr), 1);
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 16, 33, 50, 66, 83, 100}));
    }
    {
        StatusRecorder recorder(3, 9);  // stops at the second cell
        EXPECT_EQ(Mosaic(b.get(), f.Wide(), 0, 2, 2, nullptr), 9);
    }
    {
        // Preloading reports 0 for every entry it reads.
        StatusRecorder recorder;
        ASSERT_EQ(Mosaic(b.get(), f.Wide(), PICTURIZE_PRELOAD, 2, 2, nullptr), 1);
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 0, 0, 0, 0, 16, 33, 50, 66, 83, 100}));  // ".", "..", a, b
    }
    Bitmap e = Filled(6, 4, 0);
    SetPictureRegion(*e, {"......"});
    DoubleCodec codec;
    Tile(f, "stop.bmp", 2, 2, kRed);  // would end any scan
    StatusRecorder recorder;
    Placements p;
    EXPECT_EQ(Mosaic(e.get(), f.Wide(), PICTURIZE_PRELOAD, 2, 2, &p), 1);
    EXPECT_EQ(recorder.percents, std::vector<int32_t>{0});
    EXPECT_TRUE(p.seen.empty());
}

TEST(PicturizeFolder, CellsEndAtTheAreasBottom) {
    // The region covers the top two rows of four; cells of 4 x 4 compare those rows only.
    // Picture a matches them exactly; b would match rows left unread as black.
    TempFolder f;
    std::vector<uint8_t> a, bb;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const bool top = y < 2;
            a.insert(a.end(), {0, uint8_t(top ? 0 : 200), uint8_t(top ? 200 : 0)});
            bb.insert(bb.end(), {0, 0, uint8_t(top ? 190 : 0)});
        }
    ASSERT_TRUE(WriteBmpFile(f.File("a.bmp"), 4, 4, a));
    ASSERT_TRUE(WriteBmpFile(f.File("b.bmp"), 4, 4, bb));
    Bitmap b = Filled(4, 4, kRed);
    SetPictureRegion(*b, {"####", "####", "....", "...."});
    Placements p;
    ASSERT_EQ(Mosaic(b.get(), f.Wide(), 0, 4, 4, &p), 1);
    ASSERT_EQ(p.seen.size(), 1u);
    EXPECT_EQ(p.seen[0].colour, kRed);
    EXPECT_EQ(p.seen[0].height, 4);
    EXPECT_EQ(p.seen[0].y, 0);
    EXPECT_EQ(ReadSamples(*b), ReadSamples(*Filled(4, 4, kRed)));
}

TEST(PicturizeFolder, Refusals) {
    TempFolder f;
    Bitmap b = Filled(4, 4, kRed);
    BitmapDescriptor unallocated{}, wrongSize = *b, signedData = *b;
    unallocated.size = PX_DESCRIPTOR_SIZE;
    wrongSize.size = PX_DESCRIPTOR_SIZE + 8;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    const std::u16string folder = f.Wide();
    struct Case { BitmapDescriptor *bitmap; const char16_t *folder; uint32_t flags; int32_t cw, ch, expect; };
    for (const Case c : {Case{nullptr, folder.c_str(), 0, 2, 2, RES_INVALID_PARAMETER},
                         Case{&unallocated, folder.c_str(), 0, 2, 2, RES_INVALID_PARAMETER},
                         Case{b.get(), nullptr, 0, 2, 2, RES_INVALID_PARAMETER},
                         Case{b.get(), folder.c_str(), 0, 0, 2, RES_INVALID_PARAMETER},
                         Case{b.get(), folder.c_str(), 0, 2, -1, RES_INVALID_PARAMETER},
                         Case{b.get(), folder.c_str(), PICTURIZE_NO_REUSE | PICTURIZE_EVEN_USE, 2, 2, RES_INVALID_PARAMETER},
                         Case{&wrongSize, folder.c_str(), 0, 2, 2, RES_INVALID_STRUCT_SIZE},
                         Case{&signedData, folder.c_str(), 0, 2, 2, RES_SIGNED_DATA_NOT_SUPPORTED},
                         Case{&wrongSize, folder.c_str(), 0, 0, 2, RES_INVALID_PARAMETER}})
        EXPECT_EQ(PX_PicturizeBitmap(c.bitmap, c.folder, c.flags, c.cw, c.ch, nullptr, nullptr), c.expect);
    // Cells larger than the bitmap are one cell, its tile fitted to the whole cell.
    Tile(f, "a.bmp", 2, 2, kBlue);
    EXPECT_EQ(PX_PicturizeBitmap(b.get(), folder.c_str(), PICTURIZE_RESIZE_MODE0, 1000, 900, nullptr, nullptr), 1);
    EXPECT_EQ(ReadSamples(*b), ReadSamples(*Filled(4, 4, kBlue)));
    b = Filled(4, 4, kRed);
    EXPECT_EQ(PX_PicturizeBitmap(b.get(), folder.c_str(), PICTURIZE_RESIZE_MODE0 | PICTURIZE_FIT_CELLS, INT32_MAX,
                                 INT32_MAX, nullptr, nullptr),
              1);
    EXPECT_EQ(ReadSamples(*b), ReadSamples(*Filled(4, 4, kBlue)));
}

TEST(TilesAllocation, FolderMosaicFreesWhatItTookOnEveryFailure) {
    TempFolder f;
    Tile(f, "a.bmp", 3, 3, kRed);
    Tile(f, "b.bmp", 2, 2, kBlue);
    Tile(f, "c.bmp", 3, 2, kGreen);
    const std::u16string folder = f.Wide();
    for (uint32_t flags : {uint32_t(PICTURIZE_PRELOAD | PICTURIZE_EVEN_USE), uint32_t(PICTURIZE_EVEN_USE), uint32_t(PICTURIZE_FIT_CELLS)})
        SweepAllocationFailures("folder mosaic", [&](BitmapDescriptor *b) {
            return PX_PicturizeBitmap(b, folder.c_str(), flags | PICTURIZE_RESIZE_MODE0, 3, 3, nullptr, nullptr);
        });
}
