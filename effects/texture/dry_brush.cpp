// Dry brush: every pixel becomes the minimum or the maximum of its square window, whichever
// lies nearer to it; one-channel rows decide per sample, colour rows per pixel by luminance
// and then take all three channels from the chosen extreme.
//
// The extremes come from sliding window histograms over the window's distinct rows and
// columns: an edge repeated by the window adds no new value, so it is counted once and
// the cost of a step never grows beyond the bitmap's own height.
#include "effects/texture/texture.h"
#include "filters/rank_blur.h"
#include "frame/scoped.h"

#include <cstdlib>
#include <cstring>

namespace {

// Deleter that lets a unique_ptr own the 16-bit histogram: a table of block pointers that has to
// go back through FreeWindowHistogram16, not a plain delete.
struct Histogram16Free {
    void operator()(uint32_t **histogram) const { FreeWindowHistogram16(histogram); }
};

// The ring is a local object in DryImpl, so this deleter releases what the ring holds and must not
// delete the pointer it is given.
struct RingFree {
    void operator()(WindowRowRing *ring) const { ring->Free(); }
};

// One output row: the window's distinct rows and the columns it spans.
struct DryRowArgs {
    // Borrowed table that DryImpl refills for each output row; only the first rowCount entries
    // belong to the current window.
    const uint8_t *const *rows;
    uint32_t rowCount;
    // First(x) and Last(x) are both inclusive, unlike `right` below, which is one past the final
    // output column.
    WindowAxis columns;
    int32_t left, right;  // output columns
    uint32_t channels;
};

// Window minimum and maximum of every sample of columns left .. right - 1, one channel at
// a time; a removed extreme is searched for again only when nothing entering replaced it.
void WindowExtremes8(const DryRowArgs &a, uint32_t *hist, uint8_t *minimum, uint8_t *maximum) {
    const uint32_t ch = a.channels;
    for (uint32_t c = 0; c < ch; ++c) {
        // Counts from the previous channel or row must not leak into this one. hist is a bare
        // pointer, so the size has to come from the histogram type, not from sizeof(hist).
        std::memset(hist, 0, sizeof(WindowHistogram8));
        // The window of the first output column is counted in full; later columns only adjust it
        // by what leaves and what enters.
        for (int64_t q = a.columns.First(a.left); q <= a.columns.Last(a.left); ++q)
            for (uint32_t r = 0; r < a.rowCount; ++r)
                ++hist[a.rows[r][static_cast<size_t>(q) * ch + c]];
        uint32_t mx = FindHistogramMax8(hist), mn = FindHistogramMin8(hist);
        // Results sit at the absolute column, not relative to left, so ChooseDryRow can index
        // source, minimum and maximum with the same offset.
        size_t i = static_cast<size_t>(a.left) * ch + c;
        minimum[i] = static_cast<uint8_t>(mn);
        maximum[i] = static_cast<uint8_t>(mx);
        for (int64_t x = a.left + 1; x < a.right; ++x) {
            // Each step handles at most one leaving and one entering column, which relies on both
            // window ends moving by no more than one column when x grows by one. Where the window
            // is cut off by the image edge an end stands still: if First is 0 for both x - 1 and
            // x, column 0 stays counted and nothing is removed.
            const int64_t leaving = a.columns.First(x - 1), entering = a.columns.Last(x);
            const bool removes = a.columns.First(x) != leaving, adds = a.columns.Last(x - 1) != entering;
            bool removedMax = false, removedMin = false;
            // Both start from the old extremes, so the entering samples can only widen the range;
            // shrinking is handled after the counts are complete.
            uint32_t high = mx, low = mn;
            if (removes) {
                const size_t leave = static_cast<size_t>(leaving) * ch + c;
                for (uint32_t r = 0; r < a.rowCount; ++r) {
                    const uint8_t s = a.rows[r][leave];
                    --hist[s];
                    removedMax |= s == mx;
                    removedMin |= s == mn;
                }
            }
            if (adds) {
                const size_t enter = static_cast<size_t>(entering) * ch + c;
                for (uint32_t r = 0; r < a.rowCount; ++r) {
                    const uint8_t t = a.rows[r][enter];
                    ++hist[t];
                    high = t > high ? t : high;
                    low = t < low ? t : low;
                }
            }
            // The count is tested only after both updates, so an entering sample equal to the old
            // maximum keeps it. Example: the last 200 leaves, 180 enters and 150 remains; high is
            // still 200, hist[200] is 0, and the search down from 200 stops at 180.
            if (high > mx)
                mx = high;
            else if (removedMax && hist[mx] == 0)
                mx = FindHistogramMaxFrom8(hist, mx);
            mn = UpdateHistogramMin8(hist, mn, low, removedMin);
            i = static_cast<size_t>(x) * ch + c;
            minimum[i] = static_cast<uint8_t>(mn);
            maximum[i] = static_cast<uint8_t>(mx);
        }
    }
}

// Same sliding scheme for 16-bit samples on a two-level histogram: the high byte picks a block,
// the low byte an entry in it, and each block also keeps its total. Sample 0x1234 counts in block
// 0x12 at entry 0x34 and in that block's total, so a search can skip empty blocks. Entry and total
// must change together.
void WindowExtremes16(const DryRowArgs &a, uint32_t *const *hist, uint16_t *minimum, uint16_t *maximum) {
    const uint32_t ch = a.channels;
    for (uint32_t c = 0; c < ch; ++c) {
        // The blocks are reached through a pointer table, so each is cleared on its own; the
        // cleared length takes in the block total as well as the 256 entries.
        for (uint32_t k = 0; k < 256; ++k)
            std::memset(hist[k], 0, WINDOW_BLOCK_ENTRIES * sizeof(uint32_t));
        for (int64_t q = a.columns.First(a.left); q <= a.columns.Last(a.left); ++q)
            for (uint32_t r = 0; r < a.rowCount; ++r) {
                const uint32_t s = reinterpret_cast<const uint16_t *>(a.rows[r])[static_cast<size_t>(q) * ch + c];
                ++hist[s >> 8][s & 255];
                ++hist[s >> 8][WINDOW_BLOCK_TOTAL];
            }
        uint32_t maxLow = 0, maxHigh = 0, minLow = 0, minHigh = 0;
        // Besides the full value, the search reports its two bytes, which the later updates carry
        // along. The find helpers take low before high and the update helpers high before low; the
        // pointers have the same type, so a swap would compile.
        uint32_t mx = FindHistogramMax16(hist, &maxLow, &maxHigh);
        uint32_t mn = FindHistogramMin16(hist, &minLow, &minHigh);
        size_t i = static_cast<size_t>(a.left) * ch + c;
        minimum[i] = static_cast<uint16_t>(mn);
        maximum[i] = static_cast<uint16_t>(mx);
        for (int64_t x = a.left + 1; x < a.right; ++x) {
            const int64_t leaving = a.columns.First(x - 1), entering = a.columns.Last(x);
            const bool removes = a.columns.First(x) != leaving, adds = a.columns.Last(x - 1) != entering;
            // When neither end moves, the window holds the same columns as before and the previous
            // extremes are written again.
            if (removes || adds) {
                bool removedMax = false, removedMin = false;
                // Unlike the 8-bit version, these hold block numbers (high bytes), not whole
                // samples.
                uint32_t high = maxHigh, low = minHigh;
                if (removes) {
                    const size_t leave = static_cast<size_t>(leaving) * ch + c;
                    for (uint32_t r = 0; r < a.rowCount; ++r) {
                        const uint32_t s = reinterpret_cast<const uint16_t *>(a.rows[r])[leave];
                        --hist[s >> 8][s & 255];
                        --hist[s >> 8][WINDOW_BLOCK_TOTAL];
                        // The flag is coarse: with a maximum of 0x12FF, a leaving 0x1200 sets it
                        // too, because both lie in block 0x12. It says only that the block of the
                        // extreme lost a sample, not that the extreme is gone.
                        removedMax |= (s >> 8) == maxHigh;
                        removedMin |= (s >> 8) == minHigh;
                    }
                }
                if (adds) {
                    const size_t enter = static_cast<size_t>(entering) * ch + c;
                    for (uint32_t r = 0; r < a.rowCount; ++r) {
                        const uint32_t t = reinterpret_cast<const uint16_t *>(a.rows[r])[enter];
                        ++hist[t >> 8][t & 255];
                        ++hist[t >> 8][WINDOW_BLOCK_TOTAL];
                        high = std::max(high, t >> 8);
                        low = std::min(low, t >> 8);
                    }
                }
                // Runs after all counts are updated, since the helpers read the histogram as it
                // stands for column x.
                mx = UpdateHistogramMax16(hist, high, &maxHigh, &maxLow, removedMax);
                mn = UpdateHistogramMin16(hist, low, &minHigh, &minLow, removedMin);
            }
            i = static_cast<size_t>(x) * ch + c;
            minimum[i] = static_cast<uint16_t>(mn);
            maximum[i] = static_cast<uint16_t>(mx);
        }
    }
}

// Nearer extreme: the maximum only when strictly nearer, so a sample halfway takes the
// minimum. Colour pixels compare the luminance (5 green + 2 red + blue + 4) / 8.
template <typename S>
void ChooseDryRow(const S *source, const S *minimum, const S *maximum, S *out, int32_t left, int32_t right,
                  uint32_t channels) {
    if (channels == 1) {
        for (int32_t x = left; x < right; ++x) {
            // Samples are widened to signed integers so the differences can be taken in either
            // direction. With sample 100, minimum 60 and maximum 130 the distances are 40 and 30,
            // so 130 is written; with maximum 140 they tie at 40 and 60 is written.
            const int32_t c = source[x], lo = minimum[x], hi = maximum[x];
            out[x] = std::abs(hi - c) < std::abs(c - lo) ? static_cast<S>(hi) : static_cast<S>(lo);
        }
        return;
    }
    // Channels lie in memory as blue, green, red. Blue 10, green 20, red 30 give (100 + 60 + 10 +
    // 4) / 8 = 21. For 16-bit samples the sum stays below 2^20, well within int32_t.
    const auto luminance = [](const S *p) { return (5 * int32_t{p[1]} + 2 * int32_t{p[2]} + int32_t{p[0]} + 4) / 8; };
    for (int32_t x = left; x < right; ++x) {
        // The stride is fixed at 3, so any channel count other than 1 must be 3 here.
        const size_t i = static_cast<size_t>(x) * 3;
        const int32_t y = luminance(source + i), lo = luminance(minimum + i), hi = luminance(maximum + i);
        // The extremes were found per channel, so the chosen triple may combine values of
        // different pixels and form a colour the window does not contain.
        const S *from = std::abs(hi - y) < std::abs(lo - y) ? maximum + i : minimum + i;
        out[i] = from[0];
        out[i + 1] = from[1];
        out[i + 2] = from[2];
    }
}

// Walks the rows of the region's bounds from top to bottom, reading source rows into a ring just
// far enough ahead for the window and writing each result from a separate buffer. The ring keeps
// rows as read, so later windows do not see pixels already brushed.
int32_t DryImpl(BitmapDescriptor *bitmap, int32_t dim, int32_t progressStart, int32_t progressEnd) {
    RECT rect{};
    GetBitmapRegionBounds(bitmap, nullptr, &rect);
    RowAccessPtr context;
    int32_t result = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE, &context);
    if (result != RES_SUCCESS)
        return result;
    // The working depth decides which one of the two histograms is allocated, which one the memory
    // check below tests and which row functions run.
    const bool wide = GetRowWorkBitsPerChannel(context.get()) == 16;
    const uint32_t channels = GetRowWorkChannels(context.get());
    const size_t rowBytes = GetRowWorkBytes(context.get());

    KernelBuffer<uint32_t> hist8;
    std::unique_ptr<uint32_t *, Histogram16Free> hist16;
    if (wide)
        hist16.reset(AllocWindowHistogram16());
    else
        hist8 = AllocKernelArray<uint32_t>(256);
    // The window's distinct rows: at most min(dim, height) of them.
    const uint32_t rowsMax = static_cast<uint32_t>(std::min<int64_t>(dim, bitmap->height));
    KernelBuffer<const uint8_t *> rows = AllocKernelArray<const uint8_t *>(rowsMax);
    KernelBuffer<uint8_t> minimum(static_cast<uint8_t *>(AllocRowBuffer(context.get())));
    KernelBuffer<uint8_t> maximum(static_cast<uint8_t *>(AllocRowBuffer(context.get())));
    KernelBuffer<uint8_t> out(static_cast<uint8_t *>(AllocRowBuffer(context.get())));
    WindowRowRing ring;
    // Declared after the context and the ring, so on every return path the ring's rows are
    // released before either of them is destroyed.
    std::unique_ptr<WindowRowRing, RingFree> ringHeld(&ring);
    if (!(wide ? static_cast<bool>(hist16) : static_cast<bool>(hist8)) || !rows || !minimum || !maximum || !out ||
        !ring.Alloc(context.get(), rowsMax + 1))
        return RES_NO_MEMORY;
    result = BitmapHasRegion(bitmap) ? InitRegionRowProgress(context.get(), progressStart, progressEnd, bitmap)
                                     : InitRowProgress(context.get(), progressStart, progressEnd, bitmap);
    if (result != RES_SUCCESS)
        return result;

    const WindowAxis down = WindowAxis::Of(static_cast<uint32_t>(dim), bitmap->height);
    DryRowArgs args{rows.get(), 0, WindowAxis::Of(static_cast<uint32_t>(dim), bitmap->width), rect.left, rect.right,
                    channels};
    // Rows above the window of the first output row are never needed.
    ring.last = down.First(rect.top) - 1;
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        result = ring.ReadUpTo(context.get(), down.Last(y));
        if (result != RES_SUCCESS)
            return result;
        // The table is rebuilt for each output row because the window has moved; args.rows points
        // at this same table, so the new entries are seen without touching args. Near the top and
        // bottom edges fewer rows are listed.
        args.rowCount = 0;
        for (int64_t r = down.First(y); r <= down.Last(y); ++r)
            rows.get()[args.rowCount++] = ring.Row(r);
        const uint8_t *source = ring.Row(y);
        // The whole row is copied first, so columns outside left .. right - 1 are written back
        // with their source values.
        std::memcpy(out.get(), source, rowBytes);
        if (wide) {
            auto *lo = reinterpret_cast<uint16_t *>(minimum.get());
            auto *hi = reinterpret_cast<uint16_t *>(maximum.get());
            WindowExtremes16(args, hist16.get(), lo, hi);
            ChooseDryRow(reinterpret_cast<const uint16_t *>(source), lo, hi, reinterpret_cast<uint16_t *>(out.get()),
                         rect.left, rect.right, channels);
        } else {
            WindowExtremes8(args, hist8.get(), minimum.get(), maximum.get());
            ChooseDryRow(source, minimum.get(), maximum.get(), out.get(), rect.left, rect.right, channels);
        }
        result = WriteRow(context.get(), out.get(), y, nullptr, 0);
        if (result != RES_SUCCESS)
            return result;
    }
    // Reached only after the last row has been written; an error inside the loop returns without
    // it.
    MarkBitmapModified(bitmap);
    return RES_SUCCESS;
}

} // namespace

// Checks the bitmap before dim, so a rejected bitmap is reported even when dim is invalid too.
PX_EXPORT int32_t PXAPI PX_DryBitmap(BitmapDescriptor *bitmap, int32_t dim) {
    const int32_t result = CheckBitmapEntry(bitmap, ENTRY_NULL_IS_FAILURE | ENTRY_REFUSE_SIGNED);
    if (result != RES_SUCCESS)
        return result;
    // A side below 1 has no window (a negative one would size the ring negative).
    if (dim < 1)
        return RES_INVALID_PARAMETER;
    // A window of one pixel has that pixel as both minimum and maximum, so nothing would change
    // and only the progress is reported.
    if (dim == 1)
        return ReportProgressDone(bitmap);
    return DryImpl(bitmap, dim, 0, 100);
}
