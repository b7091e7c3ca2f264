// Thinning of two-level rows on whole words: every working sample 0 or 255 (a 1-bit page in
// black and white, either palette order, or any grey image of those two levels), so that an
// object pixel is a set bit and each product condition of the deletion test says that one
// of its three pixels is background. 64 pixels are tested at once with bitwise logic, and
// the sweeps run on bit planes in memory: each stage reads one snapshot and writes the
// next, as the row walk does, and a stage skips the rows whose three-row window did not
// change since that stage last ran (its result there is what it was then: nothing to
// delete). The progress steps of the row walk (one per row written, two walks per sweep)
// are made as it would make them, and the rows that differ from the bitmap are written
// back once, at the end or where a stop leaves the walk.
#include "analysis/analysis.h"
#include "frame/scoped.h"

#include <algorithm>
#include <cstring>

namespace {

// Pixel x of a plane row is bit x % 64 of word x / 64.
struct Planes {
    KernelBuffer<uint64_t> block;
    uint64_t *plane[4] = {};  // the bitmap as read, the sweep's start, after stage A, after stage B
    KernelBuffer<int32_t> changedAt;  // per row: the last stage (2 sweep + 0 or 1) that changed it
    size_t words = 0;                 // per row
    int32_t rows = 0;

    bool Allocate(int32_t width, int32_t height) {
        words = (static_cast<size_t>(width) + 63) / 64;
        rows = height;
        const size_t perPlane = words * static_cast<size_t>(height);
        if (perPlane > SIZE_MAX / 4 / sizeof(uint64_t)) return false;
        block = AllocKernelArray<uint64_t>(4 * perPlane);
        changedAt = AllocKernelArray<int32_t>(static_cast<size_t>(height));
        if (!block || !changedAt) return false;
        for (int p = 0; p < 4; ++p) plane[p] = block.get() + p * perPlane;
        return true;
    }
    uint64_t *Row(int p, int32_t y) const { return plane[p] + static_cast<size_t>(y) * words; }
};

// Exactly one of the eight words has the bit set, per bit.
inline uint64_t ExactlyOne(const uint64_t (&x)[8]) {
    uint64_t one = 0, two = 0;
    for (const uint64_t v : x) {
        two |= one & v;
        one |= v;
    }
    return one & ~two;
}

// One stage on one row: up, mid and down are rows y - 1, y and y + 1 of the snapshot (the
// edge rows repeated), out row y of the next. Answers whether a pixel was deleted.
template <bool StageA>
bool ThinWordsRow(const uint64_t *up, const uint64_t *mid, const uint64_t *down, uint64_t *out, size_t words,
                  uint64_t lastMask) {
    uint64_t deletedAny = 0;
    for (size_t k = 0; k < words; ++k) {
        const bool last = k + 1 == words;
        // The neighbours to the east and west of each pixel: the edge columns repeat.
        const auto east = [&](const uint64_t *row) {
            const uint64_t c = row[k];
            return last ? (c >> 1) | (c & lastMask) : (c >> 1) | (row[k + 1] << 63);
        };
        const auto west = [&](const uint64_t *row) {
            const uint64_t c = row[k];
            return k == 0 ? (c << 1) | (c & 1) : (c << 1) | (row[k - 1] >> 63);
        };
        const uint64_t p = mid[k] & (last ? (lastMask | (lastMask - 1)) : ~uint64_t{0});
        if (!p) {
            out[k] = mid[k];
            continue;
        }
        const uint64_t n = up[k], s = down[k], e = east(mid), w = west(mid);
        // E, NE, N, NW, W, SW, S, SE: the cycle of the test.
        const uint64_t around[8] = {e, east(up), n, west(up), w, west(down), s, east(down)};
        uint64_t steps[8], background[8];
        for (int i = 0; i < 8; ++i) {
            steps[i] = around[i] & ~around[(i + 1) % 8];
            background[i] = ~around[i];
        }
        // One object-to-background step round the cycle makes the objects one run, of 1 to 7
        // pixels; 2 to 6 of them is neither exactly one object nor exactly one background.
        uint64_t deleted = p & ExactlyOne(steps) & ~ExactlyOne(around) & ~ExactlyOne(background);
        deleted &= StageA ? ~(n & e & w) & ~(n & w & s) : ~(n & e & s) & ~(w & e & s);
        out[k] = mid[k] & ~deleted;
        deletedAny |= deleted;
    }
    return deletedAny != 0;
}

// Packs a working row of 0 and 255 samples; false when another value occurs.
bool PackRow(const uint8_t *samples, int32_t width, uint64_t *row, size_t words) {
    std::fill_n(row, words, 0);
    uint8_t other = 0;
    for (int32_t x = 0; x < width; ++x) {
        const uint8_t v = samples[x];
        other |= static_cast<uint8_t>(v != 0 && v != 255);
        row[x >> 6] |= static_cast<uint64_t>(v >> 7) << (x & 63);
    }
    return other == 0;
}

void UnpackRow(const uint64_t *row, int32_t width, uint8_t *samples) {
    for (int32_t x = 0; x < width; ++x) samples[x] = (row[x >> 6] >> (x & 63)) & 1 ? 255 : 0;
}

}  // namespace

int32_t ThinTwoLevelRows(RowAccessContext *context, uint8_t *rowBuffer, bool *handled) {
    *handled = false;
    BitmapDescriptor *bitmap = context->bitmap;
    const int32_t width = context->pixelCount, height = bitmap->height;
    if (GetRowWorkChannels(context) != 1 || GetRowWorkBitsPerChannel(context) != 8 || width <= 0 || height <= 0)
        return RES_SUCCESS;
    Planes planes;
    if (!planes.Allocate(width, height)) return RES_SUCCESS;  // the row walk needs no planes
    for (int32_t y = 0; y < height; ++y) {
        const int32_t result = ReadRow(context, rowBuffer, y, nullptr, nullptr);
        if (result != RES_SUCCESS) return RES_SUCCESS;  // the row walk meets it again
        if (!PackRow(rowBuffer, width, planes.Row(0, y), planes.words)) return RES_SUCCESS;
    }
    *handled = true;
    const size_t planeBytes = planes.words * static_cast<size_t>(height) * sizeof(uint64_t);
    std::memcpy(planes.plane[1], planes.plane[0], planeBytes);
    std::fill_n(planes.changedAt.get(), height, -1);
    const uint64_t lastMask = uint64_t{1} << ((width - 1) & 63);
    const RECT progressRect{0, 0, 1, 2 * height + 1};

    // Writes back the rows that differ from the bitmap: those stage B wrote from plane 3,
    // those stage A wrote from plane 2, the others from plane 1.
    const auto writeBack = [&](int32_t writtenByA, int32_t writtenByB) -> int32_t {
        for (int32_t y = 0; y < height; ++y) {
            const int p = y < writtenByB ? 3 : y < writtenByA ? 2 : 1;
            const uint64_t *row = planes.Row(p, y);
            if (std::memcmp(row, planes.Row(0, y), planes.words * sizeof(uint64_t)) == 0) continue;
            UnpackRow(row, width, rowBuffer);
            const int32_t result = WriteRowNoProgress(context, rowBuffer, y, nullptr, 0);
            if (result != RES_SUCCESS) return result;
        }
        return RES_SUCCESS;
    };

    for (int32_t sweep = 0;; ++sweep) {
        bool changed = false;
        for (int stage = 0; stage < 2; ++stage) {
            const int32_t phase = 2 * sweep + stage;
            const int from = 1 + stage, to = 2 + stage;
            int32_t *changedAt = planes.changedAt.get();
            for (int32_t y = 0; y < height; ++y) {
                const int32_t above = std::max(y - 1, 0), below = std::min(y + 1, height - 1);
                uint64_t *out = planes.Row(to, y);
                const uint64_t *mid = planes.Row(from, y);
                if (std::max({changedAt[above], changedAt[y], changedAt[below]}) < phase - 2) {
                    std::memcpy(out, mid, planes.words * sizeof(uint64_t));
                    continue;
                }
                const bool deleted =
                    stage == 0 ? ThinWordsRow<true>(planes.Row(from, above), mid, planes.Row(from, below), out,
                                                    planes.words, lastMask)
                               : ThinWordsRow<false>(planes.Row(from, above), mid, planes.Row(from, below), out,
                                                     planes.words, lastMask);
                if (deleted) {
                    // Rows above see this one only once the stage is past them: the mark is
                    // read by the next runs of each stage.
                    changedAt[y] = phase;
                    changed = true;
                }
            }
        }
        // The walk's progress: stage A's row i, then stage B's row i - 2, each write one step.
        int32_t result = InitRectRowProgressFull(context, &progressRect, bitmap);
        int32_t byA = 0, byB = 0;
        for (int32_t i = 0; i < height + 2 && result == RES_SUCCESS; ++i) {
            if (i < height) {
                ++byA;
                result = StepRowProgress(context);
            }
            if (result == RES_SUCCESS && i >= 2) {
                ++byB;
                result = StepRowProgress(context);
            }
        }
        if (result != RES_SUCCESS) {
            const int32_t written = writeBack(byA, byB);
            return written == RES_SUCCESS ? result : written;
        }
        std::swap(planes.plane[1], planes.plane[3]);
        if (!changed) {
            result = writeBack(0, 0);
            return result == RES_SUCCESS ? StepRowProgressBy(context, 1) : result;
        }
    }
}
