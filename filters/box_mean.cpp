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
// others), then differences dim pixels apart. A window wider than the row takes the
// totals of the row itself and counts the repeated edge pixels instead.
template <typename T, typename S>
void HorizontalSums(const T *row, S *out, S *prefix, uint32_t width, uint32_t channels, uint32_t dim,
                    const RECT &rect, const BoxMeanKernels<T, S> &k) {
    const int64_t left = (dim - 1) / 2;
    const int64_t last = static_cast<int64_t>(width) - 1;
    const size_t ch = channels;
    for (size_t c = 0; c < ch; ++c) prefix[c] = 0;
    if (dim > width) {
        k.totals(row, prefix + ch, static_cast<size_t>(width) * ch, channels);
        const T *edge = row + static_cast<size_t>(last) * ch;
        for (int64_t x = rect.left; x < rect.right; ++x) {
            const int64_t lo = x - left, hi = x + dim / 2;
            const size_t a = static_cast<size_t>(std::max<int64_t>(lo, 0)) * ch;
            const size_t b = static_cast<size_t>(std::min(hi, last) + 1) * ch;
            const S before = static_cast<S>(std::max<int64_t>(-lo, 0));
            const S after = static_cast<S>(std::max<int64_t>(hi - last, 0));
            S *o = out + static_cast<size_t>(x) * ch;
            for (size_t c = 0; c < ch; ++c)
                o[c] = static_cast<S>(prefix[b + c] - prefix[a + c] + before * row[c] + after * edge[c]);
        }
        return;
    }
    const int64_t first = rect.left - left, end = static_cast<int64_t>(rect.right) + dim / 2;  // columns first .. end - 1
    const int64_t inFirst = std::clamp<int64_t>(first, 0, last + 1), inEnd = std::clamp<int64_t>(end, 0, last + 1);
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

// acc[i] += copies x add[i]: a row that the window holds several times over (an edge row
// repeated past the bitmap).
template <typename A, typename S>
void AddCopies(A *acc, const S *add, size_t n, uint64_t copies) {
    const A m = static_cast<A>(copies);
    for (size_t i = 0; i < n; ++i) acc[i] = static_cast<A>(acc[i] + m * add[i]);
}

// The window rows of output row y are y - left .. y + dim / 2, clamped to the bitmap: the
// accumulator starts with the first window but its last row, and each output row adds
// its last row, emits, and takes its first row out. The ring holds the horizontal sums
// of the distinct rows a window covers, each bitmap row read once.
template <typename T, typename S>
int32_t RunBoxMeanT(BoxMeanSums *s, RowAccessContext *context, const RECT &rect, void *rowBuffer,
                    BoxMeanEmit emit, void *user) {
    const uint32_t dim = s->dim, channels = s->channels;
    const int64_t height = std::max(s->height, 1);
    const WindowAxis axis = WindowAxis::Of(dim, height);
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
    const auto sums = [&](int64_t r) { return ring + static_cast<size_t>(static_cast<uint64_t>(r) % s->slots) * slot; };
    int64_t lastRead = axis.First(rect.top) - 1;
    const auto readUpTo = [&](int64_t r) {
        while (lastRead < r) {
            ++lastRead;
            const int32_t result = ReadRow(context, row, static_cast<int32_t>(lastRead), nullptr, nullptr);
            if (result != 1)
                return result;
            HorizontalSums(row, sums(lastRead), static_cast<S *>(s->prefix), s->width, channels, dim, rect, k);
        }
        return 1;
    };

    if (rect.top >= rect.bottom)
        return 1;
    if (narrow)
        std::fill(acc + from, acc + to, S{0});
    else
        std::fill(wideAcc + from, wideAcc + to, uint64_t{0});
    // The first window but its last row: virtual rows lo .. hi, each bitmap row as many
    // times as the clamped rows give it.
    const int64_t lo = static_cast<int64_t>(rect.top) - axis.before, hi = static_cast<int64_t>(rect.top) + axis.after - 1;
    if (hi >= lo) {
        for (int64_t r = axis.Clamp(lo); r <= axis.Clamp(hi); ++r) {
            const int32_t result = readUpTo(r);
            if (result != 1)
                return result;
            const int64_t first = r == 0 ? lo : std::max(lo, r);
            const int64_t last = r == height - 1 ? hi : std::min(hi, r);
            const uint64_t copies = static_cast<uint64_t>(last - first + 1);
            if (narrow)
                AddCopies(acc + from, sums(r) + from, to - from, copies);
            else
                AddCopies(wideAcc + from, sums(r) + from, to - from, copies);
        }
    }
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        const int64_t enter = axis.Last(y), leave = axis.First(y);
        int32_t result = readUpTo(enter);
        if (result != 1)
            return result;
        S *add = sums(enter), *out = sums(leave);
        if (narrow) {
            k.step(acc + from, add + from, out + from, row + from, to - from, static_cast<uint32_t>(divisor), limit);
        } else {
            if constexpr (sizeof(S) == 4)
                accumulate(wideAcc + from, add + from, to - from);
            StoreMeans<T, uint64_t>(wideAcc, row, from, to, divisor, limit);
        }
        result = emit(user, context, row, y);
        if (result != 1)
            return result;
        if constexpr (sizeof(S) == 4)
            if (!narrow)
                remove(wideAcc + from, out + from, to - from);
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
    // A window holds at most dim distinct rows, and no more than the bitmap has; one slot
    // more takes the entering row before the leaving one goes.
    sums->slots = static_cast<uint32_t>(std::min<uint64_t>(dim, static_cast<uint64_t>(std::max(sums->height, 1))) + 1);
    const unsigned __int128 ringBytes = static_cast<unsigned __int128>(slot) * sums->slots * sums->sumBytes;
    if (ringBytes > SIZE_MAX / 2)
        return RES_NO_MEMORY;
    sums->ring = AllocMemoryFlags(std::max<size_t>(static_cast<size_t>(ringBytes), 4), 1);
    sums->accumulator = AllocMemoryFlags(std::max<size_t>(static_cast<size_t>(slot * accumulatorBytes), 8), 1);
    const uint64_t prefixCount =
        (static_cast<uint64_t>(sums->width) + std::min<uint64_t>(dim, sums->width) + 1) * sums->channels;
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
