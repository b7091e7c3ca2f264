// Box mean: the mean of a square window from running sums, so that the cost per pixel
// does not depend on the window.
#include "filters/rank_blur.h"
#include "frame/scoped.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Horizontal window sums of one row for the rectangle's columns: the columns
// x - left .. x + dim / 2, clamped to the bitmap, for every channel.
template <typename T>
void HorizontalSums(const T *row, uint32_t *out, uint32_t width, uint32_t channels, uint32_t dim,
                    const RECT &rect) {
    const int64_t left = (dim - 1) / 2, after = dim / 2;
    const int64_t last = static_cast<int64_t>(width) - 1;
    const int64_t x0 = rect.left;
    for (uint32_t c = 0; c < channels; ++c) {
        // First window: the columns left of 0 and right of the last one count as edges.
        const int64_t from = x0 - left, to = x0 + after;
        uint32_t sum = 0;
        if (from < 0)
            sum += static_cast<uint32_t>(-from) * row[c];
        if (to > last)
            sum += static_cast<uint32_t>(to - last) * row[static_cast<size_t>(last) * channels + c];
        for (int64_t x = std::max<int64_t>(from, 0); x <= std::min(to, last); ++x)
            sum += row[static_cast<size_t>(x) * channels + c];
        out[static_cast<size_t>(x0) * channels + c] = sum;
        for (int64_t x = x0 + 1; x < rect.right; ++x) {
            const int64_t enter = std::min(x + after, last);
            const int64_t leave = std::max<int64_t>(x - 1 - left, 0);
            sum += row[static_cast<size_t>(enter) * channels + c];
            sum -= row[static_cast<size_t>(leave) * channels + c];
            out[static_cast<size_t>(x) * channels + c] = sum;
        }
    }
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

template <typename T>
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
    // Sums fit 32 bits whenever dim x dim x the largest sample does.
    const bool narrow = divisor * limit <= UINT32_MAX;
    T *row = static_cast<T *>(rowBuffer);
    uint64_t *acc = s->accumulator;

    int64_t a = static_cast<int64_t>(rect.top) - left, b = a;
    int64_t r = std::max<int64_t>(a, 0), lastRead = -1;
    uint32_t addSlot = 0, removeSlot = 0;
    int32_t y = rect.top;
    while (y < rect.bottom) {
        uint32_t *add = s->ring + static_cast<size_t>(addSlot) * slot;
        if (r > lastRead) {
            const int32_t result = ReadRow(context, row, static_cast<int32_t>(r), nullptr, nullptr);
            if (result != 1)
                return result;
            lastRead = r;
            HorizontalSums(row, add, s->width, channels, dim, rect);
        }
        for (size_t i = from; i < to; ++i)
            acc[i] += add[i];
        if (a >= 0 && a < height - 1) {
            ++r;
            if (++addSlot == dim)
                addSlot = 0;
        }
        ++a;
        if (a >= static_cast<int64_t>(rect.top) + right) {
            if (narrow)
                StoreMeans<T, uint32_t>(acc, row, from, to, divisor, limit);
            else
                StoreMeans<T, uint64_t>(acc, row, from, to, divisor, limit);
            const int32_t result = emit(user, context, row, y);
            if (result != 1)
                return result;
            ++y;
            const uint32_t *remove = s->ring + static_cast<size_t>(removeSlot) * slot;
            for (size_t i = from; i < to; ++i)
                acc[i] -= remove[i];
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
    // Sizes in 64 bits: a window whose ring cannot be addressed fails as memory.
    const uint64_t slot = static_cast<uint64_t>(sums->width) * sums->channels;
    const unsigned __int128 ringBytes =
        static_cast<unsigned __int128>(slot) * dim * sizeof(uint32_t);
    if (ringBytes > SIZE_MAX / 2)
        return RES_NO_MEMORY;
    sums->ring = static_cast<uint32_t *>(
        AllocMemoryFlags(std::max<size_t>(static_cast<size_t>(ringBytes), 4), 1));
    sums->accumulator = static_cast<uint64_t *>(
        AllocMemoryFlags(std::max<size_t>(static_cast<size_t>(slot * sizeof(uint64_t)), 8), 1));
    if (!sums->ring || !sums->accumulator) {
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
    sums->ring = nullptr;
    sums->accumulator = nullptr;
}

int32_t RunBoxMean(BoxMeanSums *sums, RowAccessContext *context, const RECT &rect, void *rowBuffer,
                   BoxMeanEmit emit, void *user) {
    if (sums->bits == 16)
        return RunBoxMeanT<uint16_t>(sums, context, rect, rowBuffer, emit, user);
    return RunBoxMeanT<uint8_t>(sums, context, rect, rowBuffer, emit, user);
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
