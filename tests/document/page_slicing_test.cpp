// Page slicing: the analysis size, the limited straightening, the delivery of scaled slices
// with their margins clipped to the page, the callback's answers and the progress, and
// synthetic scans of photographs and text cut into their items; the caller's page never
// changes.
#include "document/document.h"

#include "support/allocation_sweep.h"
#include "support/document_pages.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

// Found by argument lookup from the comparisons of vectors of rectangles below.
static bool operator==(const RECT &a, const RECT &b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

namespace {

using pxtest::Bitmap;

// What the callback was given; it frees the slice bitmaps it receives.
struct Received {
    std::vector<RECT> rects;
    std::vector<int32_t> angles;
    std::vector<bool> withBitmap;
    std::vector<std::vector<uint32_t>> samples;  // of each slice bitmap
    std::vector<std::pair<int32_t, int32_t>> sizes;
    int stopAtCall = 0;                          // 1-based; 0 never
    int32_t stopAnswer = 0;

    static int32_t PXAPI Take(BitmapDescriptor *slice, const RECT *rect, int32_t angle, void *data) {
        auto *r = static_cast<Received *>(data);
        r->rects.push_back(*rect);
        r->angles.push_back(angle);
        r->withBitmap.push_back(slice != nullptr);
        if (slice) {
            r->samples.push_back(pxtest::ReadSamples(*slice));
            r->sizes.emplace_back(slice->width, slice->height);
            FreeBitmap(slice);
            FreeMemoryAlt(slice);
        }
        return static_cast<int>(r->rects.size()) == r->stopAtCall ? r->stopAnswer : RES_SUCCESS;
    }
};

// 8-bit grey samples of a scan: paper of 230..239 and dark rectangles (right and bottom
// exclusive) of 40..109, both grainy.
std::vector<uint32_t> ScanSamples(int w, int h, const std::vector<RECT> &items) {
    std::vector<uint32_t> samples(static_cast<size_t>(w) * h);
    uint32_t state = 99;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 24;
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t level = 230 + next() % 10;
            for (const RECT &r : items)
                if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) level = 40 + next() % 70;
            samples[static_cast<size_t>(y) * w + x] = level;
        }
    return samples;
}

// The grey samples as an 8-bit grey page, or as 24-bit colour.
Bitmap Page(int w, int h, const std::vector<uint32_t> &grey, int bitsPerPixel = 0) {
    if (bitsPerPixel == 0) return pxtest::MakeBitmap(w, h, 0, grey);
    std::vector<uint32_t> colour(grey.size() * 3);
    for (size_t i = 0; i < grey.size(); ++i) colour[3 * i] = colour[3 * i + 1] = colour[3 * i + 2] = grey[i];
    return pxtest::MakeBitmap(w, h, bitsPerPixel, colour);
}

// Lines of dark words (`rows` high every `pitch` rows) over the block.
void DrawText(std::vector<uint32_t> &samples, int w, const RECT &block, int rows, int pitch) {
    uint32_t state = 7;
    for (int y0 = block.top; y0 + rows <= block.bottom; y0 += pitch) {
        int x = block.left;
        while (x < block.right) {
            state = state * 1664525u + 1013904223u;
            const int word = 40 + static_cast<int>((state >> 24) % 80);
            for (int y = y0; y < y0 + rows; ++y)
                for (int k = x; k < std::min<int>(x + word, block.right); ++k)
                    samples[static_cast<size_t>(y) * w + k] = 30;
            x += word + 16;
        }
    }
}

// A 150 dpi A4 scan: two photographs side by side above a block of text.
constexpr int kA4Width = 1240, kA4Height = 1754;
const std::vector<RECT> kA4Items = {RECT{100, 100, 560, 500}, RECT{680, 100, 1140, 500},
                                    RECT{100, 700, 1140, 1590}};

std::vector<uint32_t> PhotographsAndText() {
    std::vector<uint32_t> samples = ScanSamples(kA4Width, kA4Height, {kA4Items[0], kA4Items[1]});
    DrawText(samples, kA4Width, RECT{100, 700, 1140, 1600}, 20, 30);
    return samples;
}

bool Contains(const RECT &outer, const RECT &inner, int slack) {
    return inner.left >= outer.left - slack && inner.top >= outer.top - slack && inner.right <= outer.right + slack &&
           inner.bottom <= outer.bottom + slack;
}

bool Near(const RECT &a, const RECT &b, int tolerance) {
    return std::abs(a.left - b.left) <= tolerance && std::abs(a.top - b.top) <= tolerance &&
           std::abs(a.right - b.right) <= tolerance && std::abs(a.bottom - b.bottom) <= tolerance;
}

SliceOptions Options(uint32_t flags, int32_t largest = 200, ColorValue fill = 0xFFFFFF) {
    return SliceOptions{SLICE_OPTIONS_SIZE, largest, fill, flags};
}

TEST(PageSlicing, ChecksTheBitmapThenTheRecord) {
    Bitmap page = Page(40, 30, ScanSamples(40, 30, {}));
    BitmapDescriptor unallocated{};
    unallocated.size = PX_DESCRIPTOR_SIZE;
    SliceOptions good = Options(0), small = good, large = good, zero = good;
    small.structSize = 12;
    large.structSize = 20;
    zero.structSize = 0;
    struct Case {
        const char *name;
        BitmapDescriptor *bitmap;
        SliceOptions *options;
        int32_t expected;
    } cases[] = {
        {"null page", nullptr, &good, RES_FAILURE},
        {"null page before a null record", nullptr, nullptr, RES_FAILURE},
        {"null record", page.get(), nullptr, RES_NULL_POINTER},
        {"record of 12 bytes", page.get(), &small, RES_INVALID_STRUCT_SIZE},
        {"record of 20 bytes", page.get(), &large, RES_INVALID_STRUCT_SIZE},
        {"record of 0 bytes", page.get(), &zero, RES_INVALID_STRUCT_SIZE},
        {"page without pixels fails at its copy", &unallocated, &good, RES_FAILURE},
    };
    EXPECT_EQ(SLICE_OPTIONS_SIZE, 16u);
    for (const Case &c : cases) {
        Received got;
        int32_t angle = 7;
        EXPECT_EQ(PX_SliceBitmap(c.bitmap, c.options, &angle, Received::Take, &got), c.expected) << c.name;
        EXPECT_EQ(angle, 7) << c.name;
        EXPECT_TRUE(got.rects.empty()) << c.name;
    }
}

TEST(PageSlicing, AnalysisPageHasALongerSideOf540) {
    struct Case {
        int32_t width, height, analysisWidth, analysisHeight;
    } cases[] = {
        {2000, 1000, 540, 270}, {300, 400, 405, 540}, {540, 540, 540, 540}, {1000, 1, 540, 0}, {7, 9, 420, 540},
    };
    for (const Case &c : cases) {
        int32_t w = -1, h = -1;
        SliceAnalysisSize(c.width, c.height, &w, &h);
        EXPECT_EQ(w, c.analysisWidth) << c.width << " x " << c.height;
        EXPECT_EQ(h, c.analysisHeight) << c.width << " x " << c.height;
    }
    // An item comes back where it lies on the page, to within a pixel of the analysis page
    // or two: scaled down by 3.7 on the wide page, up by 1.35 on the small one.
    struct Scan {
        int32_t width, height;
        RECT item;
        int tolerance;
    } scans[] = {{2000, 1000, RECT{400, 300, 1000, 700}, 8}, {300, 400, RECT{60, 100, 200, 250}, 2}};
    for (const Scan &s : scans) {
        Bitmap page = Page(s.width, s.height, ScanSamples(s.width, s.height, {s.item}));
        SliceOptions o = Options(SLICE_NO_DESKEW);
        Received got;
        EXPECT_EQ(PX_SliceBitmap(page.get(), &o, nullptr, Received::Take, &got), RES_SUCCESS);
        ASSERT_EQ(got.rects.size(), 1u) << s.width;
        EXPECT_TRUE(Near(got.rects[0], s.item, s.tolerance))
            << s.width << ": " << got.rects[0].left << " " << got.rects[0].top << " " << got.rects[0].right << " "
            << got.rects[0].bottom;
    }
}

TEST(PageSlicing, StraighteningIsLimitedByTheLargestAngle) {
    // Text lines sloping by a known angle, with a photograph below them to be sliced.
    const int w = 1240, h = 1754;
    struct Slope {
        double degrees;
        bool beyond200;  // the measured skew passes 2 degrees
    } slopes[] = {{3.5, true}, {-3.5, true}, {1.2, false}};
    for (const Slope &slope : slopes) {
        // The text in the upper 1500 rows, the photograph below it.
        std::vector<uint32_t> samples = ScanSamples(w, h, {RECT{300, 1540, 900, 1720}});
        const std::vector<uint32_t> text = pxtest::TextPageSamples(w, 1500, slope.degrees);
        std::copy(text.begin(), text.end(), samples.begin());
        Bitmap page = Page(w, h, samples);
        int32_t measured = 0;
        SliceOptions wide = Options(0, 9000);
        ASSERT_EQ(PX_SliceBitmap(page.get(), &wide, &measured, nullptr, nullptr), RES_SUCCESS);
        EXPECT_EQ(std::abs(measured) > 200, slope.beyond200) << slope.degrees << ": " << measured;
        for (int32_t largest : {200, -200, 0}) {
            const int32_t limit = std::abs(largest);
            SliceOptions o = Options(0, largest, 0);
            Received got;
            int32_t angle = 7;
            ASSERT_EQ(PX_SliceBitmap(page.get(), &o, &angle, Received::Take, &got), RES_SUCCESS);
            EXPECT_EQ(angle, std::clamp(measured, -limit, limit)) << slope.degrees << " within " << largest;
            // Only the photograph: the corners the turn uncovers are paper, not items.
            ASSERT_EQ(got.rects.size(), 1u) << slope.degrees << " within " << largest;
            for (int32_t a : got.angles) EXPECT_EQ(a, angle) << slope.degrees << " within " << largest;
        }
    }
}

TEST(PageSlicing, ThinPagesAreMeasuredAsPagesWithoutLines) {
    // Analysed at 3 x 540 and 540 x 3: too thin for lines, the skew is the search's first
    // shift (10.18 degrees), limited to the largest angle.
    for (const auto &[w, h] : {std::pair{1, 149}, std::pair{1, 215}, std::pair{149, 1}}) {
        Bitmap page = Page(w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h, 235));
        for (const int32_t largest : {9000, 200}) {
            SliceOptions o = Options(0, largest);
            int32_t angle = 0;
            EXPECT_EQ(PX_SliceBitmap(page.get(), &o, &angle, nullptr, nullptr), RES_SUCCESS);
            EXPECT_EQ(angle, std::min(1018, largest)) << w << " x " << h;
        }
    }
}

TEST(PageSlicing, WithoutDeskewTheCallersPageIsCut) {
    const std::vector<uint32_t> grey = PhotographsAndText();
    Bitmap page = Page(kA4Width, kA4Height, grey, 24);
    const std::vector<uint32_t> before = pxtest::ReadSamples(*page);
    SliceOptions o = Options(SLICE_NO_DESKEW | SLICE_DELIVER_BITMAPS);
    Received got;
    int32_t angle = 7;
    ASSERT_EQ(PX_SliceBitmap(page.get(), &o, &angle, Received::Take, &got), RES_SUCCESS);
    EXPECT_EQ(angle, 7);
    ASSERT_EQ(got.rects.size(), 3u);
    for (size_t i = 0; i < got.rects.size(); ++i) {
        const RECT &r = got.rects[i];
        EXPECT_EQ(got.angles[i], 0);
        ASSERT_TRUE(got.withBitmap[i]);
        ASSERT_EQ(got.sizes[i], std::make_pair(r.right - r.left, r.bottom - r.top));
        // The slice holds the page's own pixels of its rectangle.
        bool same = true;
        for (int y = r.top; y < r.bottom && same; ++y)
            for (int x = r.left; x < r.right && same; ++x)
                for (int k = 0; k < 3; ++k)
                    same &= got.samples[i][3 * (static_cast<size_t>(y - r.top) * (r.right - r.left) + (x - r.left)) + k] ==
                            before[3 * (static_cast<size_t>(y) * kA4Width + x) + k];
        EXPECT_TRUE(same) << "slice " << i;
    }
    EXPECT_EQ(pxtest::ReadSamples(*page), before);

    // Without SLICE_DELIVER_BITMAPS the same rectangles come without bitmaps; without a
    // callback the slicing still runs to its end.
    o = Options(SLICE_NO_DESKEW);
    Received plain;
    ASSERT_EQ(PX_SliceBitmap(page.get(), &o, nullptr, Received::Take, &plain), RES_SUCCESS);
    EXPECT_EQ(plain.rects, got.rects);
    EXPECT_EQ(plain.withBitmap, std::vector<bool>(3, false));
    o = Options(SLICE_NO_DESKEW | SLICE_DELIVER_BITMAPS);
    EXPECT_EQ(PX_SliceBitmap(page.get(), &o, nullptr, nullptr, nullptr), RES_SUCCESS);
    EXPECT_EQ(pxtest::ReadSamples(*page), before);
}

TEST(PageSlicing, TwoPhotographsAndATextBlockGiveThreeSlices) {
    const std::vector<uint32_t> grey = PhotographsAndText();
    for (int bits : {0, 24}) {
        Bitmap page = Page(kA4Width, kA4Height, grey, bits);
        const std::vector<uint32_t> before = pxtest::ReadSamples(*page);
        for (uint32_t flags : {SLICE_NO_DESKEW, 0u}) {
            SliceOptions o = Options(flags);
            Received got;
            int32_t angle = 0;
            ASSERT_EQ(PX_SliceBitmap(page.get(), &o, &angle, Received::Take, &got), RES_SUCCESS);
            ASSERT_EQ(got.rects.size(), 3u) << bits << " bits, flags " << flags;
            // Each item lies in one slice: wholly when the page is not turned (to within the
            // analysis page's pixel), by its centre when it is.
            for (const RECT &item : kA4Items) {
                int holding = 0;
                for (const RECT &s : got.rects) {
                    const POINT centre{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
                    holding += flags ? Contains(s, item, 4)
                                     : centre.x >= s.left && centre.x < s.right && centre.y >= s.top &&
                                           centre.y < s.bottom;
                }
                EXPECT_EQ(holding, 1) << bits << " bits, flags " << flags << ", item at " << item.left << ", "
                                      << item.top;
            }
            EXPECT_EQ(pxtest::ReadSamples(*page), before);
        }
    }
}

TEST(PageSlicing, DeliveryScalesWidensByTheMarginsAndClips) {
    Bitmap page = Page(500, 300, ScanSamples(500, 300, {}));
    auto item = [](int32_t l, int32_t t, int32_t r, int32_t b, int32_t margins[4], int32_t role = 0) {
        return SliceRect{l, t, r, b, 0, margins[0], margins[1], margins[2], margins[3], role};
    };
    int32_t none[4] = {0, 0, 0, 0}, wide[4] = {30, 40, 20, 50}, shrinking[4] = {-20, -20, 0, 0};
    struct Case {
        const char *name;
        std::vector<SliceRect> list;
        double xs, ys;
        std::vector<RECT> expected;
    } cases[] = {
        {"columns 10-99, rows 20-49 at scale 4", {item(10, 20, 99, 49, none)}, 4, 4, {RECT{40, 80, 402, 202}}},
        {"scales apart", {item(10, 20, 99, 49, none)}, 2, 3, {RECT{20, 60, 201, 151}}},
        // top 30, bottom 40, left 20, right 50 at scale 4: past every edge but the top.
        {"margins past the page edges are clipped", {item(3, 20, 99, 49, wide)}, 4, 4, {RECT{0, 0, 500, 300}}},
        {"only items are delivered", {item(1, 1, 9, 9, none, 1), item(1, 1, 9, 9, none), item(1, 1, 9, 9, none, 2)},
         1, 1, {RECT{1, 1, 10, 10}}},
        {"an item wholly off the page", {item(200, 100, 220, 120, none)}, 4, 4, {RECT{0, 0, 0, 0}}},
        {"margins shrinking an item to nothing", {item(10, 10, 19, 19, shrinking)}, 1, 1, {RECT{0, 0, 0, 0}}},
    };
    for (const Case &c : cases) {
        Received got;
        EXPECT_EQ(DeliverSlices(page.get(), 150, c.list.data(), static_cast<uint32_t>(c.list.size()), Received::Take,
                                &got, c.xs, c.ys, 0),
                  RES_SUCCESS)
            << c.name;
        EXPECT_EQ(got.rects, c.expected) << c.name;
        EXPECT_EQ(got.angles, std::vector<int32_t>(c.expected.size(), 150)) << c.name;
        EXPECT_EQ(got.withBitmap, std::vector<bool>(c.expected.size(), false)) << c.name;
    }

    // With bitmaps: each slice is cut at its rectangle; one clipped to nothing is skipped.
    const std::vector<SliceRect> list = {item(10, 20, 99, 49, none), item(200, 100, 220, 120, none),
                                         item(0, 0, 9, 9, none)};
    const std::vector<uint32_t> samples = pxtest::ReadSamples(*page);
    Received cut;
    ASSERT_EQ(DeliverSlices(page.get(), 0, list.data(), 3, Received::Take, &cut, 4, 4, SLICE_DELIVER_BITMAPS),
              RES_SUCCESS);
    ASSERT_EQ(cut.rects, (std::vector<RECT>{RECT{40, 80, 402, 202}, RECT{0, 0, 42, 42}}));
    EXPECT_EQ(cut.sizes, (std::vector<std::pair<int32_t, int32_t>>{{362, 122}, {42, 42}}));
    EXPECT_EQ(cut.samples[1][0], samples[0]);
    EXPECT_EQ(cut.samples[0][0], samples[80 * 500 + 40]);
    EXPECT_EQ(cut.samples[0].back(), samples[201 * 500 + 401]);

    // The callback's answer other than 1 ends the delivery with it.
    for (int32_t answer : {0, 2, int32_t{RES_FAILURE}}) {
        Received stopped;
        stopped.stopAtCall = 2;
        stopped.stopAnswer = answer;
        const std::vector<SliceRect> three = {item(1, 1, 9, 9, none), item(20, 1, 29, 9, none), item(40, 1, 49, 9, none)};
        EXPECT_EQ(DeliverSlices(page.get(), 0, three.data(), 3, Received::Take, &stopped, 1, 1, SLICE_DELIVER_BITMAPS),
                  answer);
        EXPECT_EQ(stopped.rects.size(), 2u) << answer;
    }
}

TEST(PageSlicing, ACallbackAnsweringZeroForTheSecondItemEndsTheSlicing) {
    Bitmap page = Page(kA4Width, kA4Height, PhotographsAndText());
    for (uint32_t flags : {0u, SLICE_DELIVER_BITMAPS}) {
        SliceOptions o = Options(SLICE_NO_DESKEW | flags);
        Received got;
        got.stopAtCall = 2;
        got.stopAnswer = 0;
        EXPECT_EQ(PX_SliceBitmap(page.get(), &o, nullptr, Received::Take, &got), 0);
        EXPECT_EQ(got.rects.size(), 2u);
    }
}

TEST(PageSlicing, ProgressGoesThroughTheStagesAndStops) {
    Bitmap page = Page(kA4Width, kA4Height, PhotographsAndText());
    std::vector<int32_t> pipeline;
    for (int32_t k = 5; k <= 100; k += 5)
        if (k <= 60 || k == 85 || k == 90 || k == 100) pipeline.push_back(30 + 65 * k / 100);
    std::vector<int32_t> straightened = {0, 5, 10, 15, 25, 30}, plain = {0, 5, 10, 30};
    for (std::vector<int32_t> *list : {&straightened, &plain}) {
        list->insert(list->end(), pipeline.begin(), pipeline.end());
        list->push_back(100);
    }
    for (uint32_t flags : {0u, SLICE_NO_DESKEW}) {
        pxtest::StatusRecorder recorder;
        SliceOptions o = Options(flags);
        ASSERT_EQ(PX_SliceBitmap(page.get(), &o, nullptr, nullptr, nullptr), RES_SUCCESS);
        EXPECT_EQ(recorder.percents, flags ? plain : straightened) << flags;
    }
    // A stop at any report ends the slicing with that answer and the caller's callback back.
    const std::vector<uint32_t> before = pxtest::ReadSamples(*page);
    for (int call : {1, 2, 4, 7, 12, 22}) {
        pxtest::StatusRecorder recorder(call, 0);
        SliceOptions o = Options(0);
        Received got;
        EXPECT_EQ(PX_SliceBitmap(page.get(), &o, nullptr, Received::Take, &got), 0) << call;
        EXPECT_EQ(recorder.percents.size(), static_cast<size_t>(call));
        void *data = nullptr;
        EXPECT_NE(GetStatusCallback(&data), nullptr) << call;
        EXPECT_EQ(data, recorder.userData()) << call;
        EXPECT_EQ(got.rects.empty(), call < 22) << call;
    }
    EXPECT_EQ(pxtest::ReadSamples(*page), before);
}

// Every allocation refused in turn: RES_NO_MEMORY, nothing leaked, the page as it was. The
// straightened path allocates everything the plain one does, and cuts slices of the noise.
// Each run analyses a page of 540 pixels whatever the picture, so the sweep keeps to an
// upright picture and a turned one with a region (the export's sweep covers every kind).
TEST(PageSlicing, OutOfMemoryLeavesThePageAsItWas) {
    size_t slices = 0;
    pxtest::SweepAllocationFailuresOn(
        2, "PX_SliceBitmap",
        [&slices](BitmapDescriptor *b) {
            SliceOptions o = Options(SLICE_DELIVER_BITMAPS);
            Received got;
            int32_t angle = 0;
            const int32_t result = PX_SliceBitmap(b, &o, &angle, Received::Take, &got);
            slices = std::max(slices, got.samples.size());
            return result;
        },
        pxtest::OnFailure::Unchanged, 30, 20);
    EXPECT_GT(slices, 0u);
}

}  // namespace
