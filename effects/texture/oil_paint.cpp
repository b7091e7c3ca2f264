// Oil paint: every sample becomes the most frequent value of its channel in the square
// window around the pixel, on 8-bit working samples. One 256-bin histogram per channel
// slides along each row; the whole 256 bins are searched only when the mode leaves.
//
// Which of two equally frequent values wins depends on the order samples arrive in, so
// the window is counted exactly as it moves: its rows in order from the top, edge rows and
// columns as often as the window repeats them. A run of copies of one column or one row is
// counted at once, with the mode left as adding (or moving) the copies one by one would
// leave it, so a window far larger than the bitmap costs what the bitmap holds.
#include "effects/texture/texture.h"
#include "filters/rank_blur.h"
#include "frame/scoped.h"

#include <cstring>

namespace {

// Windows up to this side keep a tally of counts (dim x dim + 1 entries per channel).
constexpr uint32_t kTallyDim = 64;

struct RingFree {
    void operator()(WindowRowRing *ring) const { ring->Free(); }
};

// Largest count, the lowest value among equal counts.
inline uint32_t SearchMode(const uint32_t *count) {
    uint32_t most = 0;
    for (uint32_t v = 0; v < 256; ++v)
        most = count[v] > most ? count[v] : most;
    uint32_t v = 0;
    while (count[v] != most)
        ++v;
    return v;
}

// With `tally` (how many values have each count) at hand, the search after the mode s
// leaves, one copy of t entering in its place: the largest count is known without a pass,
// and often so is the value.
inline uint32_t ModeAfterLeaving(const uint32_t *n, const uint32_t *tally, uint32_t s, uint32_t t) {
    const uint32_t was = n[s] + 1;
    if (n[t] > was) return t;                      // t passed every value
    const uint32_t most = tally[was] ? was : was - 1;  // others still at the old count, or s at its new one
    if (most == n[s] && tally[most] == 1) return s;
    uint32_t v = 0;
    while (n[v] != most) ++v;
    return v;
}

// `copies` steps at once of a window row whose sample s leaves and t enters, each step
// being: one s less, one t more; a mode that leaves is searched again, a value that passes
// the mode takes over, and one that draws level below it unsettles it.
inline void StepCopies(uint32_t *n, uint32_t *tally, uint32_t &mode, bool &settled, uint32_t s, uint32_t t,
                       uint32_t copies) {
    if (s == t) {
        if (s == mode && !settled) {
            mode = SearchMode(n);
            settled = true;
        }
        return;
    }
    const uint32_t s0 = n[s], t0 = n[t];
    uint32_t done = 0;
    if (s == mode) {
        // Every step searches; s stays the answer while it is the lowest of the most
        // frequent values, which after j steps compares s0 - j with t0 + j and with the
        // largest other count (its lowest value `low`).
        uint32_t other = 0, low = 256;
        for (uint32_t v = 0; v < 256; ++v)
            if (v != s && v != t && (n[v] > other || low == 256)) other = n[v], low = v;
        auto stays = [&](uint32_t j) {
            const uint32_t a = s0 - j, b = t0 + j;
            return (a > b || (a == b && s < t)) && (a > other || (a == other && s < low));
        };
        uint32_t kept = 0, beyond = copies + 1;  // stays(1 .. kept), not stays(beyond)
        while (beyond - kept > 1) {
            const uint32_t j = kept + (beyond - kept) / 2;
            (stays(j) ? kept : beyond) = j;
        }
        if (kept == copies) {
            n[s] = s0 - copies, n[t] = t0 + copies;
            if (tally) --tally[s0], ++tally[s0 - copies], --tally[t0], ++tally[t0 + copies];
            settled = true;
            return;
        }
        done = kept + 1;
        n[s] = s0 - done, n[t] = t0 + done;
        mode = SearchMode(n);
        settled = true;
    }
    const uint32_t rest = copies - done;
    if (rest > 0 && mode != t) {
        // t gains one a step on a mode that stands still: it draws level after `level`
        // steps and takes over on the next.
        const uint32_t level = n[mode] - n[t];
        if (rest > level) {
            mode = t;
            settled = true;
        } else if (rest == level && t < mode) {
            settled = false;
        }
    }
    n[s] = s0 - copies, n[t] = t0 + copies;
    if (tally) --tally[s0], ++tally[s0 - copies], --tally[t0], ++tally[t0 + copies];
}

struct OilRowArgs {
    const uint8_t *const *rows;  // the window's distinct rows, top first
    const uint32_t *copies;      // how often the window holds each
    uint32_t count;              // distinct rows
    WindowAxis columns;
    uint32_t *counts;            // CH x 256
    uint32_t *tallies;           // CH x tallySize: values of each count, or none
    size_t tallySize;            // the window's samples + 1
    uint8_t *out;
};

template <uint32_t CH>
void OilRow(const OilRowArgs &a) {
    uint32_t *count[CH];
    uint32_t mode[CH];
    // Whether the mode is known to be the lowest of the most frequent values, what a search
    // would answer: a mode that leaves and comes straight back then needs no search (the
    // common case on flat areas).
    bool settled[CH];
    for (uint32_t c = 0; c < CH; ++c) {
        count[c] = a.counts + 256 * c;
        std::memset(count[c], 0, 256 * sizeof(uint32_t));
        mode[c] = 0;
        settled[c] = false;
    }
    // Column 0: each window row's columns left to right; a later value takes over only
    // with more copies than the mode.
    const int64_t first = a.columns.First(0), last = a.columns.Last(0);
    for (uint32_t r = 0; r < a.count; ++r) {
        const uint8_t *row = a.rows[r];
        for (int64_t q = first; q <= last; ++q) {
            const uint32_t copies = a.columns.Weight(q, 0) * a.copies[r];
            for (uint32_t c = 0; c < CH; ++c) {
                const uint32_t v = row[static_cast<size_t>(q) * CH + c];
                count[c][v] += copies;
                if (v != mode[c] && count[c][v] > count[c][mode[c]])
                    mode[c] = v;
            }
        }
    }
    for (uint32_t c = 0; c < CH; ++c)
        a.out[c] = static_cast<uint8_t>(mode[c]);
    uint32_t *tally[CH] = {};
    if (a.tallies)
        for (uint32_t c = 0; c < CH; ++c) {
            tally[c] = a.tallies + a.tallySize * c;
            std::memset(tally[c], 0, a.tallySize * sizeof(uint32_t));
            for (uint32_t v = 0; v < 256; ++v)
                ++tally[c][count[c][v]];
        }

    const int64_t width = a.columns.size;
    for (int64_t x = 1; x < width; ++x) {
        const size_t leave = static_cast<size_t>(a.columns.Leaving(x)) * CH;
        const size_t enter = static_cast<size_t>(a.columns.Last(x)) * CH;
        for (uint32_t r = 0; r < a.count; ++r) {
            const uint8_t *row = a.rows[r];
            if (a.copies[r] > 1) {
                for (uint32_t c = 0; c < CH; ++c)
                    StepCopies(count[c], tally[c], mode[c], settled[c], row[leave + c], row[enter + c], a.copies[r]);
                continue;
            }
            for (uint32_t c = 0; c < CH; ++c) {
                const uint32_t s = row[leave + c], t = row[enter + c];
                uint32_t *n = count[c];
                --n[s];
                ++n[t];
                if (tally[c] && s != t) --tally[c][n[s] + 1], ++tally[c][n[s]], --tally[c][n[t] - 1], ++tally[c][n[t]];
                if (s == mode[c]) {
                    if (t != s) {
                        mode[c] = tally[c] ? ModeAfterLeaving(n, tally[c], s, t) : SearchMode(n);
                        settled[c] = true;
                    } else if (!settled[c]) {
                        mode[c] = SearchMode(n);
                        settled[c] = true;
                    }
                } else if (t != mode[c]) {
                    if (n[t] > n[mode[c]]) {
                        mode[c] = t;  // now the only most frequent value
                        settled[c] = true;
                    } else if (n[t] == n[mode[c]] && t < mode[c])
                        settled[c] = false;
                }
            }
        }
        for (uint32_t c = 0; c < CH; ++c)
            a.out[static_cast<size_t>(x) * CH + c] = static_cast<uint8_t>(mode[c]);
    }
}

} // namespace

PX_EXPORT int32_t PXAPI PX_OilifyBitmap(BitmapDescriptor *bitmap, uint32_t dim) {
    int32_t result = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED);
    if (result != RES_SUCCESS)
        return result;
    // Above RANK_MAX_DIM a window's dim x dim counts would wrap their 32 bits.
    if (dim == 0 || dim > RANK_MAX_DIM)
        return RES_INVALID_PARAMETER;
    RowAccessPtr context;
    const uint32_t mode = ROW_ACCESS_WHOLE | ROW_ACCESS_NO_DEEP16 |
                          (bitmap->colorOrder == BITMAP_ORDER_GRAY ? ROW_ACCESS_GRAY8 : 0);
    result = OpenScopedRowAccess(bitmap, mode, &context);
    if (result != RES_SUCCESS)
        return result;
    const uint32_t channels = GetRowWorkChannels(context.get());

    KernelBuffer<uint32_t> counts = AllocKernelArray<uint32_t>(static_cast<size_t>(channels) * 256);
    KernelBuffer<uint8_t> out(static_cast<uint8_t *>(AllocRowBuffer(context.get())));
    // The window's distinct rows are at most min(dim, height).
    const uint32_t distinct = static_cast<uint32_t>(std::min<int64_t>(dim, bitmap->height));
    KernelBuffer<const uint8_t *> rows = AllocKernelArray<const uint8_t *>(distinct);
    KernelBuffer<uint32_t> copies = AllocKernelArray<uint32_t>(distinct);
    // Small windows keep how many values have each count, which spares most searches.
    const size_t tallySize = dim <= kTallyDim ? size_t{dim} * dim + 1 : 0;
    KernelBuffer<uint32_t> tallies;
    if (tallySize) tallies = AllocKernelArray<uint32_t>(static_cast<size_t>(channels) * tallySize);
    WindowRowRing ring;
    std::unique_ptr<WindowRowRing, RingFree> ringHeld(&ring);
    if (!counts || !out || !rows || !copies || (tallySize && !tallies) || !ring.Alloc(context.get(), distinct + 1))
        return RES_NO_MEMORY;
    result = InitRowProgressFull(context.get(), bitmap);
    if (result != RES_SUCCESS)
        return result;

    const WindowAxis down = WindowAxis::Of(dim, bitmap->height);
    OilRowArgs args{rows.get(), copies.get(), 0, WindowAxis::Of(dim, bitmap->width), counts.get(), tallies.get(),
                    tallySize, out.get()};
    for (int32_t y = 0; y < bitmap->height; ++y) {
        result = ring.ReadUpTo(context.get(), down.Last(y));
        if (result != RES_SUCCESS)
            return result;
        args.count = 0;
        for (int64_t p = down.First(y); p <= down.Last(y); ++p, ++args.count) {
            rows.get()[args.count] = ring.Row(p);
            copies.get()[args.count] = down.Weight(p, y);
        }
        if (channels == 1)
            OilRow<1>(args);
        else
            OilRow<3>(args);
        result = WriteRow(context.get(), out.get(), y, nullptr, 0);
        if (result != RES_SUCCESS)
            return result;
    }
    MarkBitmapModified(bitmap);
    return RES_SUCCESS;
}
