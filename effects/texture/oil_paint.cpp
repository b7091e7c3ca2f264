// Oil paint: every sample becomes the most frequent value of its channel in the square
// window around the pixel, on 8-bit working samples. One 256-bin histogram per channel
// slides along each row; the whole 256 bins are searched only when the mode leaves.
//
// Which of two equally frequent values wins depends on the order samples arrive in, so
// the window is counted exactly as it moves: its rows in order from the top, edge rows and
// columns as often as the window repeats them (a run of one column counted at once, which
// settles the mode as adding its copies one by one would).
#include "effects/texture/texture.h"
#include "filters/rank_blur.h"
#include "frame/scoped.h"

#include <cstring>

namespace {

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

struct OilRowArgs {
    const uint8_t *const *rows;  // dim rows, top first, edge rows repeated
    uint32_t dim;
    WindowAxis columns;
    uint32_t *counts;             // CH x 256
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
    for (uint32_t r = 0; r < a.dim; ++r) {
        const uint8_t *row = a.rows[r];
        for (int64_t q = first; q <= last; ++q) {
            const uint32_t copies = a.columns.Weight(q, 0);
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

    const int64_t width = a.columns.size;
    for (int64_t x = 1; x < width; ++x) {
        const size_t leave = static_cast<size_t>(a.columns.Leaving(x)) * CH;
        const size_t enter = static_cast<size_t>(a.columns.Last(x)) * CH;
        for (uint32_t r = 0; r < a.dim; ++r) {
            const uint8_t *row = a.rows[r];
            for (uint32_t c = 0; c < CH; ++c) {
                const uint32_t s = row[leave + c], t = row[enter + c];
                uint32_t *n = count[c];
                --n[s];
                ++n[t];
                if (s == mode[c]) {
                    if (t != s || !settled[c]) {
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
    KernelBuffer<const uint8_t *> rows = AllocKernelArray<const uint8_t *>(dim);
    WindowRowRing ring;
    std::unique_ptr<WindowRowRing, RingFree> ringHeld(&ring);
    // The window's distinct rows are at most min(dim, height).
    const uint32_t distinct = static_cast<uint32_t>(std::min<int64_t>(dim, bitmap->height));
    if (!counts || !out || !rows || !ring.Alloc(context.get(), distinct + 1))
        return RES_NO_MEMORY;
    result = InitRowProgressFull(context.get(), bitmap);
    if (result != RES_SUCCESS)
        return result;

    const WindowAxis down = WindowAxis::Of(dim, bitmap->height);
    const OilRowArgs args{rows.get(), dim, WindowAxis::Of(dim, bitmap->width), counts.get(), out.get()};
    for (int32_t y = 0; y < bitmap->height; ++y) {
        result = ring.ReadUpTo(context.get(), down.Last(y));
        if (result != RES_SUCCESS)
            return result;
        for (uint32_t r = 0; r < dim; ++r)
            rows.get()[r] = ring.Row(down.Clamp(y - down.before + r));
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
