// Thinning to one-pixel skeletons: sweeps of two parallel stages, each deleting (setting
// to 0) the object pixels of a channel that lie on an object's border and whose deletion
// keeps the object connected, until a sweep deletes nothing. An object sample is one at or
// above the threshold; the stages' product conditions compare three neighbours' product
// with the threshold's cube (on two-level images: at least one of them is background).
#include "analysis/analysis.h"
#include "frame/scoped.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <bit>

namespace {

constexpr int32_t kWindow = 5;          // rows held per stage; the tests use the middle three
constexpr int32_t kLead = kWindow / 2;  // how far each stage reads ahead of its row

// Neighbour masks (bit 0 E, then NE, N, NW, W, SW, S, SE, the cyclic order of the test) for
// which B (objects among the eight) lies in 2..6 and A (object-to-background steps round
// the cycle) is 1.
constexpr std::array<bool, 256> MakeDeletable() {
    std::array<bool, 256> table{};
    for (uint32_t m = 0; m < 256; ++m) {
        const uint32_t next = (m >> 1) | ((m & 1u) << 7);
        const int b = std::popcount(m), a = std::popcount(m & ~next & 0xFFu);
        table[m] = b >= 2 && b <= 6 && a == 1;
    }
    return table;
}
constexpr std::array<bool, 256> kDeletable = MakeDeletable();

// One stage on one channel of a row: rows[0..2] are rows y - 1, y, y + 1 of the stage's
// snapshot (working rows of `step` samples per pixel), out the row to write, already a copy
// of rows[1]. Answers whether a pixel was deleted.
template <bool StageA, typename T>
bool ThinStage(const T *const *rows, T *out, uint32_t step, int32_t width, uint64_t threshold, uint64_t cube,
               uint32_t channel) {
    const T *up = rows[0] + channel, *mid = rows[1] + channel, *down = rows[2] + channel;
    T *written = out + channel;
    bool changed = false;
    for (int32_t x = 0; x < width; ++x) {
        const size_t c = static_cast<size_t>(x) * step;
        if (mid[c] < threshold)
            continue;
        const size_t l = static_cast<size_t>(x > 0 ? x - 1 : 0) * step;
        const size_t r = static_cast<size_t>(x + 1 < width ? x + 1 : x) * step;
        const uint64_t n = up[c], ne = up[r], e = mid[r], se = down[r], s = down[c], sw = down[l], w = mid[l],
                       nw = up[l];
        const uint32_t mask = (e >= threshold) | (ne >= threshold) << 1 | (n >= threshold) << 2 |
                              (nw >= threshold) << 3 | (w >= threshold) << 4 | (sw >= threshold) << 5 |
                              (s >= threshold) << 6 | (se >= threshold) << 7;
        if (!kDeletable[mask])
            continue;
        const bool products = StageA ? n * e * w < cube && n * w * s < cube : n * e * s < cube && w * e * s < cube;
        if (!products)
            continue;
        written[c] = 0;
        changed = true;
    }
    return changed;
}

// Object samples of one channel of a working row.
template <typename T>
uint64_t CountObjects(const T *row, uint32_t step, int32_t width, uint64_t threshold, uint32_t channel) {
    uint64_t count = 0;
    const T *sample = row + channel;
    for (int32_t x = 0; x < width; ++x) count += sample[static_cast<size_t>(x) * step] >= threshold;
    return count;
}

// The buffers of the sweeps: two rings of rows read from the bitmap (the snapshot before
// stage A and the one stage A leaves), slot = (row - top + kLead) mod kWindow, and the row
// written.
struct SweepRows {
    KernelBuffer<uint8_t> block;
    uint8_t *ring[2][kWindow] = {};
    uint8_t *out = nullptr;
    size_t rowBytes = 0;

    int32_t Allocate(const RowAccessContext *context) {
        const uint32_t channels = GetRowWorkChannels(context);
        rowBytes = static_cast<size_t>(GetRowWorkBytes(context)) + 4u * channels;
        block = AllocKernelArray<uint8_t>((2 * kWindow + 1) * rowBytes);
        if (!block)
            return RES_NO_MEMORY;
        for (int s = 0; s < 2; ++s)
            for (int k = 0; k < kWindow; ++k)
                ring[s][k] = block.get() + (static_cast<size_t>(s) * kWindow + k) * rowBytes;
        out = block.get() + 2 * kWindow * rowBytes;
        return RES_SUCCESS;
    }
};

template <typename T>
int32_t ThinSweeps(RowAccessContext *context, SweepRows &rows, const RECT &rect, uint64_t threshold,
                   int32_t height) {
    const uint32_t channels = GetRowWorkChannels(context);
    const int32_t width = context->pixelCount;
    const uint64_t cube = threshold * threshold * threshold;
    const int32_t top = rect.top, bottom = rect.bottom;
    const RECT progressRect{0, 0, 1, 2 * (bottom - top) + 1};
    bool active[3] = {true, channels == 3, channels == 3};
    // Object samples per channel in the rows as a sweep finds them, and as the sweep before
    // found them. A deleted sample is stored through the bitmap's layout: a palette may map it
    // back to a colour that is still an object, so a deletion alone does not prove progress.
    // A channel stays active only while each sweep lowers its count; where samples are stored
    // exactly every deletion lowers it, and the sweeps end as the deletions do.
    uint64_t objects[3] = {}, before[3] = {UINT64_MAX, UINT64_MAX, UINT64_MAX};
    auto slot = [&](int stage, int32_t row) { return rows.ring[stage][(row - top + kLead) % kWindow]; };
    auto read = [&](int stage, int32_t row) {
        uint8_t *buffer = slot(stage, row);
        const int32_t result = ReadRow(context, buffer, std::clamp(row, 0, height - 1), nullptr, nullptr);
        if (stage == 0 && result == RES_SUCCESS && row >= top && row < bottom)
            for (uint32_t c = 0; c < channels; ++c)
                if (active[c])
                    objects[c] += CountObjects(reinterpret_cast<const T *>(buffer), channels, width, threshold, c);
        return result;
    };
    // Stage A (false) or B (true) on row y from its ring; marks the channels it changed.
    auto stage = [&](int s, int32_t y, bool *changed) {
        const T *window[3] = {reinterpret_cast<const T *>(slot(s, y - 1)), reinterpret_cast<const T *>(slot(s, y)),
                              reinterpret_cast<const T *>(slot(s, y + 1))};
        std::memcpy(rows.out, slot(s, y), rows.rowBytes);
        T *out = reinterpret_cast<T *>(rows.out);
        for (int c = static_cast<int>(channels) - 1; c >= 0; --c) {
            if (!active[c])
                continue;
            const bool deleted = s == 0 ? ThinStage<true>(window, out, channels, width, threshold, cube, c)
                                        : ThinStage<false>(window, out, channels, width, threshold, cube, c);
            changed[c] = changed[c] || deleted;
        }
        return WriteRow(context, rows.out, y, nullptr, 0);
    };

    for (;;) {
        int32_t result = InitRectRowProgressFull(context, &progressRect, context->bitmap);
        if (result != RES_SUCCESS)
            return result;
        bool changed[3] = {false, false, false};
        std::fill(std::begin(objects), std::end(objects), 0);
        for (int32_t j = top - kLead; j < top + kLead && result == RES_SUCCESS; ++j)
            result = read(0, j);
        // Stage B trails stage A by kLead rows: its ring reads each row after stage A wrote
        // it, so its snapshot is what stage A left.
        for (int32_t i = top; i < bottom + kLead && result == RES_SUCCESS; ++i) {
            if (i < bottom) {
                result = read(0, i + kLead);
                if (result == RES_SUCCESS)
                    result = stage(0, i, changed);
            }
            for (int32_t j = i == top ? top - kLead : i; j <= i && result == RES_SUCCESS; ++j)
                result = read(1, j);
            if (result == RES_SUCCESS && i - kLead >= top)
                result = stage(1, i - kLead, changed);
        }
        if (result != RES_SUCCESS)
            return result;
        bool any = false;
        for (uint32_t c = 0; c < channels; ++c) {
            active[c] = active[c] && changed[c] && objects[c] < before[c];
            before[c] = objects[c];
            any = any || active[c];
        }
        if (!any)
            return StepRowProgressBy(context, 1);
    }
}

// A 1-bit bitmap whose two palette entries are black and white, in either order: its rows
// read as 0 and 255 and write back to the same bits, as the word thinning needs.
bool BlackAndWhiteOneBit(const BitmapDescriptor *bitmap) {
    if (bitmap->bitsPerPixel != 1 || bitmap->paletteEntries != 2 || !bitmap->palette ||
        (bitmap->flags & BITMAP_FLAG_LUT_PALETTE))
        return false;
    const auto level = [](const PaletteEntry &e) {
        return e.red == e.green && e.green == e.blue && (e.red == 0 || e.red == 255) ? e.red : -1;
    };
    const int a = level(bitmap->palette[0]), b = level(bitmap->palette[1]);
    return a >= 0 && b >= 0 && a != b;
}

// The threshold's range for the bitmap.
uint32_t ThresholdLimit(const BitmapDescriptor *bitmap) {
    const int32_t bpp = bitmap->bitsPerPixel;
    if (bpp == 12 && IsGrayScaleBitmap(bitmap))
        return 4095;
    if ((bpp == 16 && IsGrayScaleBitmap(bitmap)) || bpp == 48 || bpp == 64)
        return 65535;
    return 255;
}

int32_t CheckSkeletonEntry(const BitmapDescriptor *bitmap, uint32_t threshold) {
    const int32_t result = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED);
    if (result != RES_SUCCESS)
        return result;
    return threshold > ThresholdLimit(bitmap) ? RES_INVALID_PARAMETER : RES_SUCCESS;
}

// Thins the whole bitmap, or, with a region, a copy of the region's bounds grown by one
// pixel (clipped to the bitmap) written back inside the region: pixels outside the region
// but next to it take part as neighbours.
int32_t SkeletonImpl(BitmapDescriptor *bitmap, uint32_t threshold) {
    if (!BitmapHasRegion(bitmap))
        return ThinRegionSkeleton(bitmap, threshold, kWindow);
    RECT bounds{};
    GetBitmapRegionBounds(bitmap, nullptr, &bounds);
    if (bounds.right <= bounds.left || bounds.bottom <= bounds.top)
        return RES_SUCCESS;  // no pixel of the region inside the bitmap
    const int32_t left = std::max(bounds.left - 1, 0), top = std::max(bounds.top - 1, 0);
    const int32_t right = std::min(bounds.right + 1, bitmap->width), bottom = std::min(bounds.bottom + 1, bitmap->height);
    BitmapCopy copy(NewWorkDescriptor());
    if (!copy)
        return RES_NO_MEMORY;
    int32_t result = CopyBitmapRect(copy.get(), bitmap, PX_DESCRIPTOR_SIZE, left, top, right - left, bottom - top);
    if (result != RES_SUCCESS)
        return result;
    FreeBitmapRegion(copy.get());
    result = ThinRegionSkeleton(copy.get(), threshold, kWindow);
    // A stopped thinning is written back as far as it got; a write-back that fails is the
    // answer when the thinning itself succeeded.
    int32_t written;
    {
        SilentStatusCallback quiet;
        written = CombineBitmapRect(bitmap, left, top, right - left, bottom - top, copy.get(), 0, 0, 0x120);
    }
    return result == RES_SUCCESS ? written : result;
}

} // namespace

int32_t ThinRegionSkeleton(BitmapDescriptor *bitmap, uint32_t threshold, int32_t window) {
    (void)window;  // every caller passes kWindow, which the sweeps are built for
    RowAccessPtr context;
    int32_t result = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE, &context);
    if (result != RES_SUCCESS)
        return result;
    SweepRows rows;
    result = rows.Allocate(context.get());
    if (result != RES_SUCCESS)
        return result;
    RECT rect{};
    GetBitmapRegionBounds(bitmap, nullptr, &rect);
    if (rect.right <= rect.left || rect.bottom <= rect.top)
        return RES_SUCCESS;
    bool handled = false;
    if (BlackAndWhiteOneBit(bitmap) && rect.left == 0 && rect.top == 0 && rect.right == bitmap->width &&
        rect.bottom == bitmap->height)
        result = ThinTwoLevelRows(context.get(), rows.out, &handled);
    if (!handled)
        result = GetRowWorkBitsPerChannel(context.get()) == 16
                 ? ThinSweeps<uint16_t>(context.get(), rows, rect, threshold, bitmap->height)
                 : ThinSweeps<uint8_t>(context.get(), rows, rect, threshold, bitmap->height);
    context.reset();
    if (result == RES_SUCCESS)
        MarkBitmapModified(bitmap);
    return result;
}

int32_t SkeletonizeAs24Bit(BitmapDescriptor *bitmap, uint32_t threshold) {
    int32_t result = CheckSkeletonEntry(bitmap, threshold);
    if (result != RES_SUCCESS)
        return result;
    const bool oneBit = bitmap->bitsPerPixel == 1;
    result = ConvertBitmapBits(bitmap, bitmap, PX_DESCRIPTOR_SIZE, 24, 4, 0, nullptr, nullptr, nullptr, nullptr);
    if (result != RES_SUCCESS)
        return result;
    return SkeletonImpl(bitmap, oneBit ? 128 : threshold);
}

PX_EXPORT int32_t PXAPI PX_SkeletonBitmap(BitmapDescriptor *bitmap, uint32_t threshold) {
    const int32_t result = CheckSkeletonEntry(bitmap, threshold);
    if (result != RES_SUCCESS)
        return result;
    // 12-bit samples arrive in the 16-bit working layout times 16.
    if (bitmap->bitsPerPixel == 12 && IsGrayScaleBitmap(bitmap))
        threshold = threshold * 16 + 15;
    if (bitmap->bitsPerPixel == 1)
        threshold = 128;
    return SkeletonImpl(bitmap, threshold);
}
