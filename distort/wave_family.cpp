// The worker the wave-like distortions share: source rows streamed past each target row
// in a ring, the fill pixel in the working layout, and the weight table for integer
// bilinear sampling.
#include "distort/distort.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The table is an array of separately allocated blocks, so releasing the outer pointer alone would
// leak every block; this deleter lets unique_ptr free both levels on each exit path.
struct WeightTableFree {
    void operator()(BilinearWeights **table) const { FreeBilinearWeightTable(table); }
};

// The fill pixel as SetWorkPixelColor writes it, as channel values.
FillColorComponents WorkPixelFill(ColorValue colour, uint32_t bits, uint32_t channels)
{
    // Zeroed and sized for three 16-bit channels, so the loop below can read three values in
    // either depth, and a channel that was not written counts as 0.
    uint8_t pixel[6] = {};
    SetWorkPixelColor(pixel, colour, bits, channels);
    FillColorComponents fill{};
    for (int c = 0; c < 3; ++c) {
        if (bits == 16) {
            uint16_t v = 0;
            std::memcpy(&v, pixel + 2 * c, sizeof v);
            fill.channel[c] = v;
        } else {
            fill.channel[c] = pixel[c];
        }
    }
    return fill;
}

} // namespace

int32_t RunWaveWorker(BitmapDescriptor *bitmap, const WaveWorkerSetup &setup, WaveRowFunction fn, void *user)
{
    RowAccessPtr context;
    int32_t result = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE, &context);
    if (result != RES_SUCCESS)
        return result;

    WaveWork w{};
    w.rect = DistortionWorkRect(bitmap);
    w.width = bitmap->width;
    w.height = bitmap->height;
    w.channels = GetRowWorkChannels(context.get());
    w.bits = GetRowWorkBitsPerChannel(context.get());
    // A ring the 32-bit sizes cannot count is refused rather than wrapped.
    if (setup.ringRows < 1 || setup.ringRows > int64_t{UINT32_MAX})
        return RES_NO_MEMORY;
    // The window for row y starts `half` rows above it: a ring of 7 gives half 3, so y = 10 sees
    // rows 7 to 13. An even ring reaches one row further up than down.
    w.ringRows = setup.ringRows;
    w.half = setup.ringRows / 2;
    // At least 1, because `held` derives from it and serves as a divisor when slots are chosen.
    const int64_t height = std::max(w.height, 1);
    const bool allRows = setup.allRowsAtHeight && w.ringRows >= height;
    // Rows beyond the bitmap repeat its edge rows, so a ring taller than the bitmap holds
    // each bitmap row once: at most `held` distinct rows are ever needed together.
    const int64_t held = allRows ? height : std::min(w.ringRows, height);
    const size_t slotBytes = size_t{GetRowWorkBytes(context.get())} + 4 * size_t{w.channels};
    const auto count = static_cast<size_t>(held);
    // Tested by division, since the product itself could wrap before it was compared.
    if (count > SIZE_MAX / slotBytes)
        return RES_NO_MEMORY;

    // Each allocation is tried only if the one before succeeded, so the single test of `weights`
    // covers all five.
    KernelBuffer<void *> slots = AllocKernelArray<void *>(count);
    KernelBuffer<const void *> window = slots ? AllocKernelArray<const void *>(count) : nullptr;
    KernelBuffer<uint8_t> rowData(window ? static_cast<uint8_t *>(AllocMemory(count * slotBytes)) : nullptr);
    KernelBuffer<uint8_t> output(rowData ? static_cast<uint8_t *>(AllocMemoryFlags(slotBytes, 1)) : nullptr);
    std::unique_ptr<BilinearWeights *, WeightTableFree> weights(output ? AllocBilinearWeightTable() : nullptr);
    if (!weights)
        return RES_NO_MEMORY;
    for (size_t i = 0; i < count; ++i)
        slots.get()[i] = rowData.get() + i * slotBytes;
    w.weights = weights.get();
    w.fill = WorkPixelFill(setup.fillColour, w.bits, w.channels);

    result = BitmapHasRegion(bitmap) ? InitRegionRowProgressFull(context.get(), bitmap)
                                     : InitRowProgressFull(context.get(), bitmap);
    if (result != RES_SUCCESS)
        return result;

    WaveRows rows{};
    rows.out = output.get();
    int64_t nextRead = 0;  // rows are read once each, in increasing order
    // Row r goes to slot r % held, replacing row r - held, which the window has already left: with
    // 7 slots, row 13 overwrites row 6 just when y = 10 needs rows 7 to 13. The window always
    // includes y, so a row is read before WriteRow replaces it and sampling sees source pixels.
    auto readUpTo = [&](int64_t last) -> int32_t {
        for (; nextRead <= last; ++nextRead) {
            const int32_t r = ReadRow(context.get(), slots.get()[nextRead % held], static_cast<int32_t>(nextRead),
                                      nullptr, nullptr);
            if (r != RES_SUCCESS)
                return r;
        }
        return RES_SUCCESS;
    };
    if (w.rect.bottom > w.rect.top && allRows) {
        result = readUpTo(w.height - 1);
        if (result != RES_SUCCESS)
            return result;
    }
    for (int32_t y = w.rect.top; y < w.rect.bottom; ++y) {
        rows.y = y;
        // May be negative near the top, so `lo` and `hi` are clamped to rows that exist while
        // `first` keeps the unclamped start.
        rows.first = int64_t{y} - w.half;
        rows.lo = allRows ? 0 : std::max<int64_t>(0, rows.first);
        rows.hi = allRows ? w.height - 1 : std::min<int64_t>(w.height - 1, rows.first + w.ringRows - 1);
        result = readUpTo(rows.hi);
        if (result != RES_SUCCESS)
            return result;
        // With a slot for every bitmap row, row r sits in slot r and the slots serve directly as
        // the window.
        if (held == height) {
            rows.window = slots.get();
            rows.base = 0;
        } else {
            // Only pointers are put in row order, no pixels move: with 7 slots and y = 12, rows 9
            // to 15 come from slots 2 to 6, then 0 and 1.
            for (int64_t r = rows.lo; r <= rows.hi; ++r)
                window.get()[r - rows.lo] = slots.get()[r % held];
            rows.window = window.get();
            rows.base = rows.lo;
        }
        // The output row is reused without clearing, so `fn` has to set every pixel of the
        // rectangle or the previous row's values remain.
        result = fn(w, rows, user);
        if (result != RES_SUCCESS)
            return result;
        result = WriteRow(context.get(), output.get(), y, nullptr, 0);
        if (result != RES_SUCCESS)
            return result;
    }
    MarkBitmapModified(bitmap);
    return RES_SUCCESS;
}

namespace {

template <typename Pick>
int64_t CornerDistance(const RECT &rect, int32_t cx, int32_t cy, Pick pick)
{
    const int64_t xs[2] = {rect.left, rect.right}, ys[2] = {rect.top, rect.bottom};
    // -1 means no corner measured yet; real distances are never negative.
    int64_t best = -1;
    for (int64_t x : xs)
        for (int64_t y : ys) {
            const double dx = double(x - cx), dy = double(y - cy);
            // Truncated to whole pixels. For a rectangle 0, 0, 100, 80 and centre 20, 10 the
            // corners give 22, 72, 80 and 106, so the nearest is 22 and the farthest 106.
            const auto d = static_cast<int64_t>(std::sqrt(dx * dx + dy * dy));
            best = best < 0 ? d : pick(best, d);
        }
    return best;
}

} // namespace

int64_t FarthestCornerDistance(const RECT &rect, int32_t cx, int32_t cy)
{
    return CornerDistance(rect, cx, cy, [](int64_t a, int64_t b) { return std::max(a, b); });
}

// Gives 0 for a centre on a corner, so a caller that divides by the result must impose its own
// minimum.
int64_t NearestCornerDistance(const RECT &rect, int32_t cx, int32_t cy)
{
    return CornerDistance(rect, cx, cy, [](int64_t a, int64_t b) { return std::min(a, b); });
}
