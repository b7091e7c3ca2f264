#include "support/allocation_sweep.h"
#include "support/filter_reference.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <set>

using namespace pxtest;

namespace {

// One offset for size n (0 counts as 1) from the next draw.
int Offset(int n) {
    n = std::max(n, 1);
    const int r = RuntimeRand();
    return (r & 1) ? -(r % (((n - 1) >> 1) + 1)) : r % ((n >> 1) + 2);
}

// The scatter written out directly on a whole picture: every source row, clamped to the
// bitmap, scattered with its own draws as it is read, then each output pixel from a
// random row of the ring about it. Area columns L..R - 1 and rows T..B - 1.
std::vector<uint32_t> Scattered(const std::vector<uint32_t> &s, int w, int h, int ch, int hs, int vs, int L, int T,
                                int R, int B, const Picture *region) {
    const int k = 2 * (vs >> 1) + 3, half = k / 2;
    std::vector<std::vector<uint32_t>> read;  // scattered rows T - half, T - half + 1, ...
    std::vector<uint32_t> out = s;
    int y = T;
    for (int v = T - half; y < B; ++v) {
        const int source = std::clamp(v, 0, h - 1);
        std::vector<uint32_t> row(s.begin() + size_t(source) * w * ch, s.begin() + size_t(source + 1) * w * ch);
        std::vector<uint32_t> scattered = row;
        for (int x = L; x < R; ++x) {
            const int from = std::clamp(x + Offset(hs), 0, w - 1);
            for (int c = 0; c < ch; ++c) scattered[size_t(x) * ch + c] = row[size_t(from) * ch + c];
        }
        read.push_back(scattered);
        if (v >= T + half) {
            for (int x = L; x < R; ++x) {
                const int d = Offset(vs);
                const auto &from = read[size_t(y - (T - half) + d)];
                if (region && (*region)[y][x] != '#') continue;
                for (int c = 0; c < ch; ++c) out[(size_t(y) * w + x) * ch + c] = from[size_t(x) * ch + c];
            }
            ++y;
        }
    }
    return out;
}

// Pixels carrying their own column (blue) and row (green).
std::vector<uint32_t> Coordinates(int w, int h) {
    std::vector<uint32_t> s;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            s.push_back(uint32_t(x));
            s.push_back(uint32_t(y));
            s.push_back(7);
        }
    return s;
}

}  // namespace

TEST(Impressionist, ScattersInTheirDrawOrderOnEveryDepthAndRegion) {
    const Picture picture = {"..........", "..######..", "..#######.", "...######.", "..#####...",
                             "....###...", ".........."};
    // Region bounds: columns 2..9, rows 1..5.
    struct Depth { int bpp, channels; uint32_t limit; };
    for (const Depth d : {Depth{8, 1, 256}, Depth{24, 3, 256}, Depth{48, 3, 65536}})
        for (const auto &[hs, vs] : {std::pair{3, 2}, std::pair{0, 5}, std::pair{6, 0}, std::pair{1, 9}})
            for (bool region : {false, true}) {
                const auto samples = NoiseSamples(size_t(10) * 7 * d.channels, d.limit, uint32_t(hs * 10 + vs));
                Bitmap bitmap = d.bpp == 8 ? MakeBitmap(10, 7, 8, samples, BITMAP_ORDER_BGR, GreyPalette(256))
                                           : MakeBitmap(10, 7, d.bpp, samples);
                if (region) SetPictureRegion(*bitmap, picture);
                RuntimeSrand(321);
                ASSERT_EQ(PX_ImpressionistBitmap(bitmap.get(), hs, vs), 1);
                RuntimeSrand(321);
                const auto expected = region ? Scattered(samples, 10, 7, d.channels, hs, vs, 2, 1, 9, 6, &picture)
                                             : Scattered(samples, 10, 7, d.channels, hs, vs, 0, 0, 10, 7, nullptr);
                EXPECT_EQ(ReadSamples(*bitmap), expected)
                    << d.bpp << " bits, sizes " << hs << ", " << vs << (region ? ", region" : "");
            }
}

TEST(Impressionist, OffsetsStayInTheirAsymmetricRanges) {
    // An even draw r moves by r mod (n/2 + 2), an odd one back by r mod ((n - 1)/2 + 1):
    // size 6 reaches 4 columns one way and 2 the other; size 4 gives -1, 0 or 2 (an even
    // r mod 4 is even); sizes 0 and 1 do not move (an even r mod 2 is 0); size 5 gives
    // -2 .. 0 or 2.
    const int w = 40, h = 30;
    for (const auto &[hs, vs, columns, rows] :
         {std::tuple{0, 5, std::set<int>{0}, std::set<int>{-2, -1, 0, 2}},
          std::tuple{4, 1, std::set<int>{-1, 0, 2}, std::set<int>{0}},
          std::tuple{6, 0, std::set<int>{-2, -1, 0, 1, 2, 3, 4}, std::set<int>{0}}}) {
        Bitmap bitmap = MakeBitmap(w, h, 24, Coordinates(w, h));
        ASSERT_EQ(PX_ImpressionistBitmap(bitmap.get(), hs, vs), 1);
        const auto out = ReadSamples(*bitmap);
        std::set<int> seenColumns, seenRows;
        for (int y = 4; y < h - 4; ++y)
            for (int x = 4; x < w - 4; ++x) {
                // The vertical draw picks a row scattered on its own, so the column offset is
                // that row's draw at x.
                seenColumns.insert(int(out[(size_t(y) * w + x) * 3]) - x);
                seenRows.insert(int(out[(size_t(y) * w + x) * 3 + 1]) - y);
            }
        EXPECT_EQ(seenColumns, columns) << hs << ", " << vs;
        EXPECT_EQ(seenRows, rows) << hs << ", " << vs;
    }
}

TEST(Impressionist, ReseedingRepeatsAndRowsBeyondTheEdgesAreTheEdgeRows) {
    const auto samples = NoiseSamples(size_t(12) * 9 * 3, 256, 77);
    Bitmap first = MakeBitmap(12, 9, 24, samples), second = MakeBitmap(12, 9, 24, samples);
    RuntimeSrand(5);
    ASSERT_EQ(PX_ImpressionistBitmap(first.get(), 5, 5), 1);
    RuntimeSrand(5);
    ASSERT_EQ(PX_ImpressionistBitmap(second.get(), 5, 5), 1);
    EXPECT_EQ(ReadSamples(*first), ReadSamples(*second));
    EXPECT_NE(ReadSamples(*first), samples);
    // Only rows 0..1 and 7..8 can be reached from the first and last rows.
    Bitmap coordinates = MakeBitmap(12, 9, 24, Coordinates(12, 9));
    ASSERT_EQ(PX_ImpressionistBitmap(coordinates.get(), 1, 4), 1);
    const auto out = ReadSamples(*coordinates);
    for (int x = 0; x < 12; ++x) {
        EXPECT_LE(out[size_t(x) * 3 + 1], 3u);
        EXPECT_GE(out[(size_t(8) * 12 + x) * 3 + 1], 6u);
    }
}

TEST(Impressionist, ChecksNoOpProgressAndStop) {
    Bitmap good = MakeBitmap(6, 4, 24, NoiseSamples(72, 256, 2));
    const auto before = ReadSamples(*good);
    BitmapDescriptor wrongSize = *good, signedData = *good;
    wrongSize.size = PX_DESCRIPTOR_SIZE + 4;
    signedData.flags |= BITMAP_FLAG_SIGNED;
    EXPECT_EQ(PX_ImpressionistBitmap(nullptr, 2, 2), RES_FAILURE);
    EXPECT_EQ(PX_ImpressionistBitmap(&wrongSize, 0, 0), RES_INVALID_STRUCT_SIZE);
    EXPECT_EQ(PX_ImpressionistBitmap(&signedData, 0, 0), RES_SIGNED_DATA_NOT_SUPPORTED);
    for (const auto &[hs, vs] : {std::pair{0, 0}, std::pair{-1, 3}, std::pair{3, -1}, std::pair{INT32_MIN, 1}})
        EXPECT_EQ(PX_ImpressionistBitmap(good.get(), hs, vs), RES_INVALID_PARAMETER) << hs << ", " << vs;
    {
        StatusRecorder recorder;
        EXPECT_EQ(PX_ImpressionistBitmap(good.get(), 1, 1), 1);
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 100}));
        EXPECT_EQ(ReadSamples(*good), before);
        recorder.percents.clear();
        EXPECT_EQ(PX_ImpressionistBitmap(good.get(), 2, 2), 1);
        EXPECT_EQ(recorder.percents, (std::vector<int32_t>{0, 25, 50, 75, 100}));
    }
    StatusRecorder recorder(3, 0);
    EXPECT_EQ(PX_ImpressionistBitmap(good.get(), 2, 2), 0);
    EXPECT_EQ(recorder.percents.size(), 3u);
}

TEST(TextureAllocation, ImpressionistFreesWhatItTookOnEveryFailure) {
    SweepAllocationFailures("impressionist", [](BitmapDescriptor *b) {
        RuntimeSrand(11);
        return PX_ImpressionistBitmap(b, 3, 4);
    });
}
