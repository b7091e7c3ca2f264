/*
 * Tests the pair of functions that measure how three marks have moved and undo that movement on a
 * bitmap. Marks and translations are in hundredths of a pixel, angles in hundredths of a degree
 * and scales in percent. Fit runs the measuring call on reference marks and on copies displaced by
 * Moved or Turned, and returns status and results together. The applying call is checked against
 * rectangles drawn by WithRect at the expected place, or against RotateBitmap. Argument checks,
 * progress, interruption and failing allocations are covered for the bitmap and its region.
 */
#include "analysis/analysis.h"
#include "support/allocation_sweep.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using namespace pxtest;

namespace {

struct Parameters {
    // The fields start at -7, a value that none of the expected results contain, so an output left
    // unwritten shows up in a comparison.
    int32_t tx = -7, ty = -7, angle = -7, sx = -7, sy = -7;
    bool operator==(const Parameters &o) const {
        return tx == o.tx && ty == o.ty && angle == o.angle && sx == o.sx && sy == o.sy;
    }
};

// GoogleTest prints values through this operator, so a failed comparison shows the five numbers
// instead of raw bytes.
std::ostream &operator<<(std::ostream &os, const Parameters &p) {
    return os << "{" << p.tx << ", " << p.ty << ", " << p.angle << ", " << p.sx << ", " << p.sy << "}";
}

using Marks = std::array<POINT, 3>;

// Reference marks in hundredths of a pixel on a 200 x 100 bitmap (centre (100, 50)).
const Marks kReference = {{{2000, 1500}, {18000, 1200}, {3000, 8500}}};

// Every mark gets the same shift, so a fit should find a translation but no turn or change of
// scale.
Marks Moved(int dx, int dy) {
    Marks m = kReference;
    for (POINT &p : m) {
        p.x += dx;
        p.y += dy;
    }
    return m;
}

// Turned by `degrees` about the centre (x toward y positive), rounded to hundredths.
Marks Turned(double degrees) {
    const double a = degrees * 3.1415926535 / 180, c = std::cos(a), s = std::sin(a);
    Marks m = kReference;
    for (POINT &p : m) {
        // Taken relative to the centre before turning, or the turn would also appear as a
        // translation. At one degree the mark (2000, 1500) lies at (-8000, -3500) from the centre
        // and lands on (2062, 1361).
        const double x = p.x - 10000.0, y = p.y - 5000.0;
        p = POINT{static_cast<int32_t>(std::lround(10000 + x * c - y * s)),
                  static_cast<int32_t>(std::lround(5000 + x * s + y * c))};
    }
    return m;
}

std::pair<int32_t, Parameters> Fit(BitmapDescriptor *b, const Marks &reference, const Marks &found) {
    Parameters p;
    // The marks go in as bare pointers without a count; the Marks type is what guarantees three of
    // each.
    const int32_t r = PX_GetTransformationParameters(b, reference.data(), found.data(), &p.tx, &p.ty, &p.angle,
                                                     &p.sx, &p.sy);
    return {r, p};
}

// A 24-bit picture with a white rectangle on black.
Bitmap WithRect(int w, int h, int x0, int y0, int rw, int rh) {
    // Three samples a pixel, black to begin with. The rectangle is not clipped, so it must lie
    // inside the picture.
    std::vector<uint32_t> samples(static_cast<size_t>(w) * h * 3, 0);
    for (int y = y0; y < y0 + rh; ++y)
        for (int x = x0; x < x0 + rw; ++x)
            for (int c = 0; c < 3; ++c) samples[(static_cast<size_t>(y) * w + x) * 3 + c] = 255;
    return MakeBitmap(w, h, 24, samples);
}

}  // namespace

TEST(MarkTransform, ParametersOfTheExamples) {
    Bitmap b = MakeBitmap(200, 100, 24, {});
    struct Case {
        const char *what;
        Marks found;
        Parameters expected;
    };
    // The expected values pin an uneven rounding: a move or turn of 100 comes back as 100, but one
    // of -100 comes back as -99.
    const std::vector<Case> cases = {
        {"identity", kReference, {0, 0, 0, 100, 100}},
        {"moved", Moved(250, 100), {250, 100, 0, 100, 100}},
        {"moved back one pixel loses a hundredth", Moved(-100, -100), {-99, -99, 0, 100, 100}},
        {"turned one degree", Turned(1), {0, 0, 100, 100, 100}},
        {"turned back one degree", Turned(-1), {0, 0, -99, 100, 100}},
    };
    for (const Case &c : cases) {
        const auto [r, p] = Fit(b.get(), kReference, c.found);
        EXPECT_EQ(r, 1) << c.what;
        EXPECT_EQ(p, c.expected) << c.what;
    }
    // Twice as wide: the x scale is 200.
    Marks wide = kReference;
    // Stretching about the centre's x keeps the translation at 0. The mark at 2000 goes to 10000 +
    // 2 * (-8000) = -6000, so marks may lie outside the bitmap.
    for (POINT &p : wide) p.x = 10000 + 2 * (p.x - 10000);
    EXPECT_EQ(Fit(b.get(), kReference, wide).second, (Parameters{0, 0, 0, 200, 100}));
}

TEST(MarkTransform, CollinearMarksAndChecks) {
    Bitmap b = MakeBitmap(200, 100, 24, {});
    // All three points lie on y = x. Marks on one line don't determine the transformation, and the
    // call answers 0 instead of 1.
    const Marks line = {{{1000, 1000}, {2000, 2000}, {4000, 4000}}};
    const auto [r, p] = Fit(b.get(), line, kReference);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(p, Parameters{});  // nothing written
    Parameters q;
    int32_t *outs[5] = {&q.tx, &q.ty, &q.angle, &q.sx, &q.sy};
    for (int i = 0; i < 5; ++i) {
        // The list is copied afresh each round so that exactly one output is null, which tests the
        // check of each output separately.
        int32_t *o[5] = {outs[0], outs[1], outs[2], outs[3], outs[4]};
        o[i] = nullptr;
        EXPECT_EQ(PX_GetTransformationParameters(b.get(), kReference.data(), kReference.data(), o[0], o[1], o[2], o[3],
                                                 o[4]),
                  RES_INVALID_PARAMETER)
            << i;
    }
    EXPECT_EQ(PX_GetTransformationParameters(b.get(), nullptr, kReference.data(), &q.tx, &q.ty, &q.angle, &q.sx,
                                             &q.sy),
              RES_INVALID_PARAMETER);
    // The calls below pass null for all marks and outputs and still get the descriptor's error, so
    // the descriptor is checked before the other arguments.
    BitmapDescriptor wrong = *b, signedData = *b, none = *b;
    wrong.size = PX_DESCRIPTOR_SIZE - 1;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    none.flags &= ~BITMAP_FLAG_ALLOCATED;
    EXPECT_EQ(PX_GetTransformationParameters(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              RES_FAILURE);
    EXPECT_EQ(PX_GetTransformationParameters(&none, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              RES_FAILURE);
    EXPECT_EQ(PX_GetTransformationParameters(&wrong, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(
        PX_GetTransformationParameters(&signedData, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
        RES_SIGNED_DATA_NOT_SUPPORTED);
    // The centre is the displayed picture's: a bitmap stored turned a quarter gives the
    // same answer as the upright one.
    Bitmap upright = MakeBitmap(200, 100, 24, {}), turned = MakeBitmap(100, 200, 24, {});
    // Stored as 100 x 200 but displayed as 200 x 100, so the centre must be taken after the
    // orientation is applied. Using the stored size would put it at (50, 100).
    turned->orientation = 6;
    EXPECT_EQ(Fit(turned.get(), kReference, Turned(1)), Fit(upright.get(), kReference, Turned(1)));
}

TEST(MarkTransform, ApplyMovesTurnsAndScales) {
    // The translation moves by minus it in whole pixels, toward zero; 99 moves nothing.
    struct Move {
        int32_t tx, ty;
        // Where the white pixel from (10, 10) should end up. 250 is two whole pixels, so x becomes
        // 8; -199 is one whole pixel the other way, so y becomes 11, not 12.
        int x, y;
    };
    for (const Move &m : {Move{250, 100, 8, 9}, Move{-250, -199, 12, 11}, Move{99, -99, 10, 10}}) {
        Bitmap b = WithRect(30, 20, 10, 10, 1, 1);
        ASSERT_EQ(PX_ApplyTransformationParameters(b.get(), m.tx, m.ty, 0, 100, 100, TRANSFORM_MODE_NEAREST), 1);
        EXPECT_EQ(ReadSamples(*b), ReadSamples(*WithRect(30, 20, m.x, m.y, 1, 1))) << m.tx << ", " << m.ty;
    }
    // An angle of 100 turns the bitmap by -1 degree, as the kernel's turn does.
    for (uint32_t flags : {TRANSFORM_MODE_NEAREST, TRANSFORM_MODE_BILINEAR, TRANSFORM_MODE_SMOOTH}) {
        Bitmap b = WithRect(40, 30, 5, 12, 30, 6), expected = WithRect(40, 30, 5, 12, 30, 6);
        ASSERT_EQ(PX_ApplyTransformationParameters(b.get(), 0, 0, 100, 100, 100, flags), 1);
        // The rotation flags follow from the mode by arithmetic: modes 1, 2 and 3 become 0, 2 and
        // 4.
        ASSERT_EQ(RotateBitmap(expected.get(), -100, (flags - 1) * 2, 0), 1);
        EXPECT_EQ(ReadSamples(*b), ReadSamples(*expected)) << flags;
    }
    // Scales of 200 halve the picture about its centre: white 20 x 20 becomes a white
    // 10 x 10 square at (4, 4) on black; 50 doubles it, the middle kept.
    {
        Bitmap b = WithRect(20, 20, 0, 0, 20, 20);
        ASSERT_EQ(PX_ApplyTransformationParameters(b.get(), 0, 0, 0, 200, 200, TRANSFORM_MODE_NEAREST), 1);
        // The white square covers 4 to 13, not the symmetric 5 to 14, so this pins which side the
        // odd pixel falls on.
        EXPECT_EQ(ReadSamples(*b), ReadSamples(*WithRect(20, 20, 4, 4, 10, 10)));
        Bitmap c = WithRect(20, 20, 8, 8, 4, 4);
        ASSERT_EQ(PX_ApplyTransformationParameters(c.get(), 0, 0, 0, 50, 50, TRANSFORM_MODE_NEAREST), 1);
        // Pixels 8 to 11 become 6 to 13; both spans are centred on 10, the middle of the 20
        // pixels.
        EXPECT_EQ(ReadSamples(*c), ReadSamples(*WithRect(20, 20, 6, 6, 8, 8)));
    }
}

TEST(MarkTransform, ApplyChecksProgressAndRegion) {
    Bitmap b = WithRect(30, 20, 10, 10, 4, 4);
    for (uint32_t flags : {0u, 4u, 0x14u, 0x20u})
        EXPECT_EQ(PX_ApplyTransformationParameters(b.get(), 0, 0, 0, 100, 100, flags), RES_INVALID_PARAMETER) << flags;
    // Each scale is set to zero on its own, so both are shown to be checked.
    EXPECT_EQ(PX_ApplyTransformationParameters(b.get(), 0, 0, 0, 0, 100, 1), RES_INVALID_PARAMETER);
    EXPECT_EQ(PX_ApplyTransformationParameters(b.get(), 0, 0, 0, 100, 0, 1), RES_INVALID_PARAMETER);
    BitmapDescriptor wrong = *b, signedData = *b, none = *b;
    wrong.size = PX_DESCRIPTOR_SIZE - 1;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    none.flags &= ~BITMAP_FLAG_ALLOCATED;
    // Zero scales and flags are themselves invalid, so these results also show that the descriptor
    // is checked first.
    EXPECT_EQ(PX_ApplyTransformationParameters(nullptr, 0, 0, 0, 0, 0, 0), RES_FAILURE);
    EXPECT_EQ(PX_ApplyTransformationParameters(&none, 0, 0, 0, 0, 0, 0), RES_FAILURE);
    EXPECT_EQ(PX_ApplyTransformationParameters(&wrong, 0, 0, 0, 0, 0, 0), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_ApplyTransformationParameters(&signedData, 0, 0, 0, 0, 0, 0), RES_SIGNED_DATA_NOT_SUPPORTED);
    // The whole bitmap moves, the region is given back as it was.
    Picture region(20, std::string(30, '.'));
    region[3].replace(2, 5, 5, '#');
    SetPictureRegion(*b, region);
    {
        StatusRecorder recorder;
        ASSERT_EQ(PX_ApplyTransformationParameters(b.get(), 300, 0, 0, 100, 100, 1), 1);
        // Three steps are reported, 100 / 3 = 33 and 200 / 3 = 66, even though the angle and
        // scales given here change nothing.
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 33, 66, 100}));
    }
    EXPECT_EQ(RegionPicture(*b), region);
    EXPECT_EQ(ReadSamples(*b), ReadSamples(*WithRect(30, 20, 7, 10, 4, 4)));
    {
        StatusRecorder recorder(2, -3);
        // The recorder's -3 comes back as the result. The bitmap was already moved to x = 7 by the
        // call above, so another translation of three pixels leaves the square at 4.
        EXPECT_EQ(PX_ApplyTransformationParameters(b.get(), 300, 0, 100, 100, 100, 1), -3);
        // The translation was done, the turn was not.
        EXPECT_EQ(ReadSamples(*b), ReadSamples(*WithRect(30, 20, 4, 10, 4, 4)));
    }
    // The region is given back after an interrupted call as well.
    EXPECT_EQ(RegionPicture(*b), region);
}

TEST(AnalysisAllocation, TransformStepsLeaveThePictureOnFailure) {
    // A step that runs out of memory leaves the picture as it was, never black.
    SweepAllocationFailures(
        "apply translation", [](BitmapDescriptor *b) { return PX_ApplyTransformationParameters(b, 250, -100, 0, 100, 100, 1); },
        OnFailure::Unchanged);
    SweepAllocationFailures(
        "apply scales", [](BitmapDescriptor *b) { return PX_ApplyTransformationParameters(b, 0, 0, 0, 150, 80, 3); },
        OnFailure::Unchanged);
    // No demand for an unchanged picture here: with several steps in one call, an earlier one may
    // be finished when a later one fails, as in the interrupted call above.
    SweepAllocationFailures("apply all",
                            [](BitmapDescriptor *b) { return PX_ApplyTransformationParameters(b, 100, 100, 500, 90, 110, 2); });
    SweepAllocationFailures("transformation parameters", [](BitmapDescriptor *b) {
        int32_t v[5];
        // The temporary from Turned lives until the end of the full expression, so its pointer
        // stays valid throughout the call.
        return PX_GetTransformationParameters(b, kReference.data(), Turned(2).data(), &v[0], &v[1], &v[2], &v[3],
                                              &v[4]);
    });
}
