// Box mean: the mean of a square window from running sums, so that the cost per pixel
// does not depend on the window.
#include "filters/rank_blur.h"
#include "filters/blur_kernels.h"
#include "frame/scoped.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// The kernels of one combination of sample type T and row-sum type S (accumulator A).
template <typename T, typename S>
struct BoxMeanKernels {
    void (*totals)(const T *, S *, size_t, uint32_t);
    void (*difference)(const S *, S *, size_t, size_t);
    void (*add)(S *, const S *, size_t);
    void (*step)(S *, const S *, const S *, T *, size_t, uint32_t, uint32_t);
};

template <typename T, typename S>
BoxMeanKernels<T, S> PickBoxMeanKernels() {
    if constexpr (sizeof(S) == 2) {
        static_assert(sizeof(T) == 1, "16-bit sums are for 8-bit samples");
        return {PickKernel(kRunningTotals8To16), PickKernel(kWindowDifference16), PickKernel(kAccumulateAdd16),
                PickKernel(kStepMeansNarrow8)};
    } else if constexpr (sizeof(T) == 1) {
        return {PickKernel(kRunningTotals8To32), PickKernel(kWindowDifference), PickKernel(kAccumulateAdd32),
                PickKernel(kStepMeans8)};
    } else {
        return {PickKernel(kRunningTotals16To32), PickKernel(kWindowDifference), PickKernel(kAccumulateAdd32),
                PickKernel(kStepMeans16)};
    }
}

// Horizontal window sums of one row for the rectangle's columns: the columns
// x - left .. x + dim / 2, clamped to the bitmap, for every channel. Running totals over
// the clamped columns (channels interleaved, so each channel's chain runs beside the
// others), then differences dim pixels apart.
template <typename T, typename S>
void HorizontalSums(const T *row, S *out, S *prefix, uint32_t width, uint32_t channels, uint32_t dim,
                    const RECT &rect, const BoxMeanKernels<T, S> &k) {
    const int64_t left = (dim - 1) / 2;
    const int64_t last = static_cast<int64_t>(width) - 1;
    const size_t ch = channels;
    const int64_t first = rect.left - left, end = static_cast<int64_t>(rect.right) + dim / 2;  // columns first .. end - 1
    const int64_t inFirst = std::clamp<int64_t>(first, 0, last + 1), inEnd = std::clamp<int64_t>(end, 0, last + 1);
    for (size_t c = 0; c < ch; ++c) prefix[c] = 0;
    S *q = prefix + ch;
    const int64_t before = std::min(std::max<int64_t>(-first, 0), end - first);
    for (int64_t p = 0; p < before; ++p, q += ch)
        for (size_t c = 0; c < ch; ++c) q[c] = static_cast<S>(q[c - ch] + row[c]);
    if (inEnd > inFirst) {
        const size_t samples = static_cast<size_t>(inEnd - inFirst) * ch;
        k.totals(row + static_cast<size_t>(inFirst) * ch, q, samples, channels);
        q += samples;
    }
    const T *edge = row + static_cast<size_t>(last) * ch;
    for (int64_t p = std::max(inEnd, first + before); p < end; ++p, q += ch)
        for (size_t c = 0; c < ch; ++c) q[c] = static_cast<S>(q[c - ch] + edge[c]);
    k.difference(prefix, out + static_cast<size_t>(rect.left) * ch, static_cast<size_t>(rect.right - rect.left) * ch,
                 static_cast<size_t>(dim) * ch);
}

template <typename T, typename A>
void StoreMeans(const uint64_t *accumulator, T *out, size_t from, size_t to, uint64_t divisor,
                uint32_t limit) {
    const A d = static_cast<A>(divisor);
    for (size_t i = from; i < to; ++i) {
        const A v = static_cast<A>(accumulator[i]) / d;
        out[i] = static_cast<T>(v > limit ? limit : v);
    }
}

template <typename T, typename S>
int32_t RunBoxMeanT(BoxMeanSums *s, RowAccessContext *context, const RECT &rect, void *rowBuffer,
                    BoxMeanEmit emit, void *user) {
    const uint32_t dim = s->dim, channels = s->channels;
    const int32_t height = s->height;
    const int64_t left = (dim - 1) / 2, right = dim / 2 + 1;
    const size_t slot = static_cast<size_t>(s->width) * channels;
    const size_t from = static_cast<size_t>(std::max(rect.left, 0)) * channels;
    const size_t to = static_cast<size_t>(std::max(rect.right, rect.left)) * channels;
    const uint64_t divisor = static_cast<uint64_t>(dim) * dim;
    const uint32_t limit = sizeof(T) == 2 ? 65535 : 255;
    // Column sums have the width of the row sums unless the window's sum needs 64 bits.
    const bool narrow = !s->wide;
    T *row = static_cast<T *>(rowBuffer);
    S *ring = static_cast<S *>(s->ring);
    S *acc = static_cast<S *>(s->accumulator);
    uint64_t *wideAcc = static_cast<uint64_t *>(s->accumulator);
    const BoxMeanKernels<T, S> k = PickBoxMeanKernels<T, S>();
    const AccumulateFn accumulate = PickKernel(kAccumulateAdd), remove = PickKernel(kAccumulateRemove);

    int64_t a = static_cast<int64_t>(rect.top) - left, b = a;
    int64_t r = std::max<int64_t>(a, 0), lastRead = -1;
    uint32_t addSlot = 0, removeSlot = 0;
    int32_t y = rect.top;
    while (y < rect.bottom) {
        S *add = ring + static_cast<size_t>(addSlot) * slot;
        if (r > lastRead) {
            const int32_t result = ReadRow(context, row, static_cast<int32_t>(r), nullptr, nullptr);
            if (result != 1)
                return result;
            lastRead = r;
            HorizontalSums(row, add, static_cast<S *>(s->prefix), s->width, channels, dim, rect, k);
        }
        // Narrow sums go in, out as means and back out of the window in one pass.
        const bool emits = a + 1 >= static_cast<int64_t>(rect.top) + right;
        const bool stepped = emits && narrow;
        if (stepped) {
            k.step(acc + from, add + from, ring + static_cast<size_t>(removeSlot) * slot + from, row + from,
                   to - from, static_cast<uint32_t>(divisor), limit);
        } else if (narrow) {
            k.add(acc + from, add + from, to - from);
        } else if constexpr (sizeof(S) == 4) {
            accumulate(wideAcc + from, add + from, to - from);
        }
        if (a >= 0 && a < height - 1) {
            ++r;
            if (++addSlot == dim)
                addSlot = 0;
        }
        ++a;
        if (a >= static_cast<int64_t>(rect.top) + right) {
            if (!stepped)
                StoreMeans<T, uint64_t>(wideAcc, row, from, to, divisor, limit);
            const int32_t result = emit(user, context, row, y);
            if (result != 1)
                return result;
            ++y;
            if constexpr (sizeof(S) == 4)
                if (!stepped)
                    remove(wideAcc + from, ring + static_cast<size_t>(removeSlot) * slot + from, to - from);
            if (b >= 0 && b < height - 1) {
                if (++removeSlot == dim)
                    removeSlot = 0;
            }
            ++b;
        }
    }
    return 1;
}

int32_t WriteMeanRow(void *, RowAccessContext *context, void *meanRow, int32_t y) {
    return WriteRow(context, meanRow, y, nullptr, 0);
}

} // namespace

int32_t InitBoxMeanSums(BoxMeanSums *sums, const RowAccessContext *context, uint32_t dim) {
    *sums = BoxMeanSums{};
    const BitmapDescriptor *bitmap = context->bitmap;
    sums->dim = dim;
    sums->width = static_cast<uint32_t>(std::max(bitmap->width, 0));
    sums->height = bitmap->height;
    sums->channels = GetRowWorkChannels(context);
    sums->bits = GetRowWorkBitsPerChannel(context);
    // The narrowest sums that hold a whole window of the largest sample.
    const uint64_t windowMax = static_cast<uint64_t>(dim) * dim * (sums->bits == 16 ? 65535 : 255);
    sums->sumBytes = sums->bits == 8 && windowMax <= UINT16_MAX ? 2 : 4;
    sums->wide = windowMax > UINT32_MAX;
    const size_t accumulatorBytes = sums->wide ? 8 : sums->sumBytes;
    // Sizes in 64 bits: a window whose ring cannot be addressed fails as memory.
    const uint64_t slot = static_cast<uint64_t>(sums->width) * sums->channels;
    const unsigned __int128 ringBytes = static_cast<unsigned __int128>(slot) * dim * sums->sumBytes;
    if (ringBytes > SIZE_MAX / 2)
        return RES_NO_MEMORY;
    sums->ring = AllocMemoryFlags(std::max<size_t>(static_cast<size_t>(ringBytes), 4), 1);
    sums->accumulator = AllocMemoryFlags(std::max<size_t>(static_cast<size_t>(slot * accumulatorBytes), 8), 1);
    const uint64_t prefixCount = (static_cast<uint64_t>(sums->width) + dim + 1) * sums->channels;
    sums->prefix = prefixCount <= SIZE_MAX / 8 ? AllocMemory(prefixCount * sums->sumBytes) : nullptr;
    if (!sums->ring || !sums->accumulator || !sums->prefix) {
        FreeBoxMeanSums(sums);
        return RES_NO_MEMORY;
    }
    return 1;
}

void FreeBoxMeanSums(BoxMeanSums *sums) {
    if (sums->ring)
        FreeMemory(sums->ring);
    if (sums->accumulator)
        FreeMemory(sums->accumulator);
    if (sums->prefix)
        FreeMemory(sums->prefix);
    sums->ring = nullptr;
    sums->accumulator = nullptr;
    sums->prefix = nullptr;
}

int32_t RunBoxMean(BoxMeanSums *sums, RowAccessContext *context, const RECT &rect, void *rowBuffer,
                   BoxMeanEmit emit, void *user) {
    if (sums->bits == 16)
        return RunBoxMeanT<uint16_t, uint32_t>(sums, context, rect, rowBuffer, emit, user);
    if (sums->sumBytes == 2)
        return RunBoxMeanT<uint8_t, uint16_t>(sums, context, rect, rowBuffer, emit, user);
    return RunBoxMeanT<uint8_t, uint32_t>(sums, context, rect, rowBuffer, emit, user);
}

PX_EXPORT int32_t PXAPI PX_AverageFilterBitmap(BitmapDescriptor *bitmap, int32_t dim) {
    if (const int32_t entry = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED); entry != RES_SUCCESS)
        return entry;
    const uint32_t side = static_cast<uint32_t>(dim);
    // Above RANK_MAX_DIM, dim x dim no longer fits the 32-bit divisor.
    if (side == 0 || side > RANK_MAX_DIM)
        return RES_INVALID_PARAMETER;

    RowAccessPtr context;
    int32_t result = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE, &context);
    if (result != 1)
        return result;
    RowAccessContext *raw = context.get();
    KernelBuffer<uint8_t> row(static_cast<uint8_t *>(AllocRowBuffer(raw)));
    if (!row)
        return RES_NO_MEMORY;
    BoxMeanSums sums;
    if (InitBoxMeanSums(&sums, raw, side) != 1)
        return RES_NO_MEMORY;
    RECT rect{};
    GetBitmapRegionBounds(bitmap, nullptr, &rect);
    result = BitmapHasRegion(bitmap) ? InitRegionRowProgressFull(raw, bitmap)
                                     : InitRowProgressFull(raw, bitmap);
    if (result == 1)
        result = RunBoxMean(&sums, raw, rect, row.get(), WriteMeanRow, nullptr);
    FreeBoxMeanSums(&sums);
    row.reset();
    if (result != 1)
        return result;
    context.reset();
    MarkBitmapModified(bitmap);
    return 1;
}
