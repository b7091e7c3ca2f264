/*
 * Builds small repeatable pictures and runs an operation on them again and again, refusing a later
 * allocation each time until a run meets no refusal. Each round makes a fresh picture, takes a
 * snapshot, arms the allocation hook, runs the operation and disarms the hook before checking. The
 * answer and bitmap are then held against the snapshot or against a reference run without
 * refusals. The hook's counter is shared state, so it must be off while pictures are built and
 * compared. The public sweeps differ only in the pictures they pass to the common loop.
 */
#include "support/allocation_sweep.h"

#include "platform/core/allocation_failure.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace pxtest {
namespace {

// Describes one picture to build. The last two fields are read only for 1-bit pages, so the deeper
// kinds leave them at their defaults.
struct PictureKind {
    int bpp, orientation;
    bool region;
    int polarity = 0;      // 1 bit: 1 black then white, 2 white then black
    bool rowForm = false;  // 1 bit: rows reached only by copies
};

// A 1-bit page of specks and short strokes, about a third ink.
Bitmap MakePage(const PictureKind &kind, int width, int height) {
    std::vector<uint32_t> samples;
    uint32_t state = 11;
    // The index that means black depends on the palette order: 0 when black comes first, otherwise
    // 1. Both polarities thus show black specks on white.
    const uint32_t ink = kind.polarity == 1 ? 0 : 1;
    for (int i = 0; i < width * height; ++i) {
        state = state * 1664525u + 1013904223u;
        // Takes the upper half of the state, because the low bits of such a generator repeat after
        // short periods. Remainders 0 to 32 of 100 become ink.
        samples.push_back((state >> 16) % 100 < 33 ? ink : 1 - ink);
    }
    const std::vector<PaletteEntry> palette =
        kind.polarity == 1 ? Palette({{0, 0, 0}, {255, 255, 255}}) : Palette({{255, 255, 255}, {0, 0, 0}});
    Bitmap b = MakeBitmap(width, height, 1, samples, BITMAP_ORDER_BGR, palette);
    // Clearing the addressable flag together with setting the indirect one makes operations fetch
    // rows by copying, though the pixels were stored in the usual way.
    if (kind.rowForm) b->flags = (b->flags | BITMAP_FLAG_INDIRECT) & ~BITMAP_FLAG_ADDRESSABLE;
    return b;
}

// The seed is fixed, so the same kind and size give the same picture on each call. The sweep
// relies on this when it compares separate runs.
Bitmap MakePicture(const PictureKind &kind, int width, int height) {
    const int bpp = kind.bpp, orientation = kind.orientation;
    const bool region = kind.region;
    const int samplesPerPixel = bpp == 24 || bpp == 48 ? 3 : 1;
    const uint32_t top = bpp == 48 || bpp == 16 ? 65535 : 255;
    std::vector<uint32_t> samples;
    uint32_t state = 7;
    for (int i = 0; i < width * height * samplesPerPixel; ++i) {
        state = state * 1664525u + 1013904223u;
        // The shift leaves 24 random bits, enough to reach the top value of 65535 as well as 255.
        samples.push_back((state >> 8) % (top + 1));
    }
    Bitmap b = bpp == 1    ? MakePage(kind, width, height)
               : bpp == 16 ? MakeBitmap(width, height, 16, samples, BITMAP_ORDER_GRAY)
               : bpp == 8 ? MakeBitmap(width, height, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256))
                          : MakeBitmap(width, height, bpp, samples);
    if (region) {
        const std::vector<std::string> shape = {".........", ".#####...", ".######..", "..######.",
                                                "...#####.", ".........", "........."};
        Picture rows;
        for (int y = 0; y < height; ++y) {
            std::string row;
            // The 9 x 7 shape is repeated across larger pictures: column 10 reads column 1 of the
            // shape, and row 7 reads row 0.
            for (int x = 0; x < width; ++x) row += shape[y % shape.size()][x % shape[0].size()];
            rows.push_back(row);
        }
        SetPictureRegion(*b, rows);
    }
    // Only the orientation value is changed; the stored rows are not turned to match it.
    b->orientation = orientation;
    return b;
}

// What a failed call must not change.
struct Snapshot {
    int32_t width, height, bpp, orientation;
    std::vector<uint8_t> pixels;
    std::vector<uint32_t> palette;
    Picture region;

    explicit Snapshot(const BitmapDescriptor &b)
        : width(b.width), height(b.height), bpp(b.bitsPerPixel), orientation(b.orientation),
          region(RegionPicture(b)) {
        // Copies whole rows of bytesPerLine bytes, so padding is compared too. The cast makes the
        // product a size_t before it can overflow 32 bits.
        if (b.data) pixels.assign(b.data, b.data + static_cast<size_t>(b.bytesPerLine) * b.height);
        // Each entry is packed into one number: red 1, green 2, blue 3 gives 0x010203. Without a
        // palette the loop does not run.
        for (int32_t i = 0; b.palette && i < b.paletteEntries; ++i)
            palette.push_back(uint32_t{b.palette[i].red} << 16 | uint32_t{b.palette[i].green} << 8 |
                              b.palette[i].blue);
    }
    bool operator==(const Snapshot &o) const {
        return width == o.width && height == o.height && bpp == o.bpp && orientation == o.orientation &&
               pixels == o.pixels && palette == o.palette && region == o.region;
    }
};

struct HookOff {
    // Turns refusals off however the sweep is left, so a failure inside it cannot make later tests
    // run out of memory.
    ~HookOff() { SetKernelAllocationFailure(-1); }
};

}  // namespace

// Switching the hook off returns the count that was left, and the destructor arms it again with
// that. If the refusal has already happened the count is negative, and the hook stays off.
AllocationsAllowed::AllocationsAllowed() : left_(SetKernelAllocationFailure(-1)) {}
AllocationsAllowed::~AllocationsAllowed() { SetKernelAllocationFailure(left_); }

namespace {

void SweepPictures(const std::string &name, const std::function<int32_t(BitmapDescriptor *)> &run,
                   OnFailure onFailure, int width, int height, bool anyAnswer,
                   const std::vector<PictureKind> &pictures) {
    HookOff off;
    for (const auto &p : pictures) {
        // The call without refusals gives the result a refusal the call absorbed must match
        // (a best-effort shrink of a block may fail harmlessly).
        Bitmap reference = MakePicture(p, width, height);
        const int32_t expected = run(reference.get());
        const Snapshot after(*reference);
        // For an operation with three allocations, 0, 1 and 2 let that many through and refuse the
        // next one; 3 meets no refusal and ends the loop at the break.
        for (int64_t allowed = 0; allowed < 400; ++allowed) {
            Bitmap b = MakePicture(p, width, height);
            const Snapshot before(*b);
            SetKernelAllocationFailure(allowed);
            const int32_t result = run(b.get());
            // A negative count means that the refusal was used up. The hook goes off here, before
            // the checks, so that taking snapshots is not refused memory.
            const bool refused = SetKernelAllocationFailure(-1) < 0;
            const std::string where = name + " at " + std::to_string(p.bpp) + " bits, orientation " +
                                      std::to_string(p.orientation) + ", allocation " + std::to_string(allowed);
            EXPECT_EQ(b->orientation, p.orientation) << where;
            EXPECT_TRUE(b->flags & BITMAP_FLAG_ALLOCATED) << where;
            if (!refused) {
                if (anyAnswer) {
                    EXPECT_NE(result, RES_NO_MEMORY) << where;
                } else {
                    EXPECT_TRUE(result == RES_SUCCESS || result == RES_NEEDS_COLOR || result == RES_INVALID_PARAMETER)
                        << where << ": " << result;
                }
                break;
            }
            // A refusal happened but was not reported, so the operation must have coped with it
            // and has to match the reference run in full.
            if (result != RES_NO_MEMORY) {
                EXPECT_EQ(result, expected) << where << ": a refused allocation changed the answer";
                EXPECT_TRUE(Snapshot(*b) == after) << where << ": a refused allocation changed the result";
                continue;
            }
            // With UnchangedWhenTurned, a picture in orientation 3 or 6 must come back intact,
            // while one in orientation 1 may be left altered.
            const bool kept = onFailure == OnFailure::Unchanged ||
                              (onFailure == OnFailure::UnchangedWhenTurned && p.orientation != 1);
            if (kept) {
                EXPECT_TRUE(Snapshot(*b) == before) << where << ": the bitmap changed";
            }
        }
    }
}

}  // namespace

void SweepAllocationFailuresOn(int pictures, const std::string &name,
                               const std::function<int32_t(BitmapDescriptor *)> &run, OnFailure onFailure,
                               int width, int height, bool anyAnswer) {
    // The order matters, because callers ask for the first few. The values are depth, orientation
    // and region.
    std::vector<PictureKind> kinds = {{24, 1, false}, {24, 3, true}, {8, 1, true}, {16, 1, false}, {48, 6, true}};
    // The count is clamped to the list: a negative one gives no pictures and 9 gives all five, so
    // resize never adds blank kinds.
    kinds.resize(std::min(static_cast<size_t>(std::max(pictures, 0)), kinds.size()));
    SweepPictures(name, run, onFailure, width, height, anyAnswer, kinds);
}

void SweepAllocationFailures(const std::string &name, const std::function<int32_t(BitmapDescriptor *)> &run,
                             OnFailure onFailure, int width, int height, bool anyAnswer) {
    SweepAllocationFailuresOn(5, name, run, onFailure, width, height, anyAnswer);
}

void SweepOneBitAllocationFailures(const std::string &name, const std::function<int32_t(BitmapDescriptor *)> &run,
                                   OnFailure onFailure, int width, int height, bool anyAnswer) {
    // The values are depth, orientation, region, polarity and row form: the last entry is a 1-bit
    // page in orientation 3 with a region, black first in the palette and rows reached by copies.
    SweepPictures(name, run, onFailure, width, height, anyAnswer,
                  {{1, 1, false, 1, false}, {1, 1, true, 2, false}, {1, 6, true, 1, false}, {1, 1, false, 2, true},
                   {1, 3, true, 1, true}});
}

}  // namespace pxtest
