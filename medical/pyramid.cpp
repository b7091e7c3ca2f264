// Pyramid operations with the separable 5-tap kernel 1, 5, 8, 5, 1 (sum 20): smoothing in
// place, reduction to half size and expansion to about twice the size.
#include "frame/scoped.h"
#include "medical/medical.h"

#include <algorithm>
#include <vector>

namespace {

// One open context with its row buffer, for the pyramid passes.
struct OpenRows {
    // Closed when the struct goes away, or earlier through an explicit reset: the resizing
    // functions reset it before the bitmap behind it is freed.
    RowAccessPtr context;
    KernelBuffer<uint8_t> row;
    uint32_t channels = 0, bits = 0;
    // Size of one row buffer, padding included. It also serves as the stride of the multi-row
    // blocks below, so a whole row of this size can be copied between any of them without
    // overrunning.
    size_t rowBytes = 0;
};

// Opens whole rows, then takes channels, depth and row size from the context rather than from the
// descriptor, because the passes work on rows in the context's working layout. Any answer but 1
// goes back unchanged.
int32_t Open(BitmapDescriptor *bitmap, OpenRows *rows) {
    int32_t answer = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE, &rows->context);
    if (answer != 1) return answer;
    rows->channels = GetRowWorkChannels(rows->context.get());
    rows->bits = GetRowWorkBitsPerChannel(rows->context.get());
    rows->rowBytes = static_cast<size_t>(GetRowWorkBytes(rows->context.get())) + 12;
    rows->row.reset(static_cast<uint8_t *>(AllocMemory(rows->rowBytes)));
    // If the buffer cannot be had the context is already open; it stays in the caller's OpenRows,
    // which closes it on the way out.
    return rows->row ? 1 : RES_NO_MEMORY;
}

// Progress setup differs for a bitmap with a region. It needs the opened context, so it comes
// after Open and before the first row.
int32_t StartProgress(BitmapDescriptor *bitmap, RowAccessContext *context, int32_t start, int32_t end) {
    return BitmapHasRegion(bitmap) ? InitRegionRowProgress(context, start, end, bitmap)
                                   : InitRowProgress(context, start, end, bitmap);
}

// The index counts samples, not bytes. Widening to 32 bits leaves room for the weighted sums: at
// 16 bits the largest is 20 * 65535 = 1310700.
template <typename T>
inline uint32_t At(const uint8_t *row, size_t i) {
    return reinterpret_cast<const T *>(row)[i];
}
// The cast simply drops high bits, so callers must hand in a value that already fits the sample
// type.
template <typename T>
inline void Put(uint8_t *row, size_t i, uint32_t v) {
    reinterpret_cast<T *>(row)[i] = static_cast<T>(v);
}

// Horizontal pass over the rows of the region's bounding rectangle; neighbours come from
// the whole row, edge pixels repeated.
template <typename T>
int32_t SmoothAlongRows(BitmapDescriptor *bitmap, int32_t start, int32_t end) {
    OpenRows rows;
    int32_t answer = Open(bitmap, &rows);
    if (answer != 1) return answer;
    const int32_t width = bitmap->width;
    const size_t c = rows.channels;
    // Sums are collected apart from the row, because writing results straight back would feed
    // smoothed left neighbours into the pixels after them. The array spans the full width since it
    // is indexed by absolute column, even when the bounds are narrower.
    auto acc = AllocKernelArray<uint32_t>(static_cast<size_t>(width) * c);
    if (!acc) return RES_NO_MEMORY;
    answer = StartProgress(bitmap, rows.context.get(), start, end);
    if (answer != 1) return answer;
    RECT bounds{};
    GetBitmapRegionBounds(bitmap, nullptr, &bounds);
    const uint32_t top = sizeof(T) == 1 ? 255u : 65535u;
    uint8_t *row = rows.row.get();
    for (int32_t y = bounds.top; y < bounds.bottom; ++y) {
        ReadRow(rows.context.get(), row, y, nullptr, nullptr);
        uint32_t *a = acc.get();
        for (int32_t x = bounds.left; x < bounds.right; ++x) {
            // Clamping the four neighbour columns repeats the edge pixel. At x = 0 in a row of
            // width 4, m2 and m1 are both column 0, p1 is 1 and p2 is 2, so the sum is 14 * v0 + 5
            // * v1 + v2, still a total weight of 20.
            const size_t m2 = static_cast<size_t>(std::max(x - 2, 0)) * c, m1 = static_cast<size_t>(std::max(x - 1, 0)) * c;
            const size_t p1 = static_cast<size_t>(std::min(x + 1, width - 1)) * c;
            const size_t p2 = static_cast<size_t>(std::min(x + 2, width - 1)) * c;
            const size_t o = static_cast<size_t>(x) * c;
            for (size_t k = 0; k < c; ++k)
                a[o + k] = At<T>(row, m2 + k) + At<T>(row, p2 + k) + 5 * (At<T>(row, m1 + k) + At<T>(row, p1 + k)) +
                           8 * At<T>(row, o + k);
        }
        // The division truncates: a sum of 203 gives 10. A flat area keeps its value exactly, and
        // as the weights add up to 20 the mean cannot exceed the largest sample. Columns outside
        // the bounds stay in the row as they were read.
        for (size_t i = static_cast<size_t>(bounds.left) * c; i < static_cast<size_t>(bounds.right) * c; ++i)
            Put<T>(row, i, std::min(a[i] / 20, top));
        answer = WriteRow(rows.context.get(), row, y, nullptr, 0);
        if (answer != 1) return answer;
    }
    return 1;
}

// Vertical pass: the same kernel down the columns of the bounding rectangle, from a ring
// of the five original rows around each row (rows outside the image repeat the edge).
template <typename T>
int32_t SmoothAlongColumns(BitmapDescriptor *bitmap, int32_t start, int32_t end) {
    OpenRows rows;
    int32_t answer = Open(bitmap, &rows);
    if (answer != 1) return answer;
    const int32_t height = bitmap->height;
    const size_t c = rows.channels;
    // Five consecutive rows have five different remainders modulo 5, so the rows y - 2 to y + 2
    // never share a slot.
    auto ring = AllocKernelArray<uint8_t>(rows.rowBytes * 5);
    if (!ring) return RES_NO_MEMORY;
    answer = StartProgress(bitmap, rows.context.get(), start, end);
    if (answer != 1) return answer;
    RECT bounds{};
    GetBitmapRegionBounds(bitmap, nullptr, &bounds);
    auto slot = [&](int32_t r) { return ring.get() + rows.rowBytes * static_cast<size_t>(r % 5); };
    const uint32_t top = sizeof(T) == 1 ? 255u : 65535u;
    // Starting three rows above the bounds makes y - 2 the first row loaded. With top = 10 this is
    // 7, and rows 8 to 12 are read for the first output row; with top = 0 to 2 it is -1 and
    // loading begins at row 0.
    int32_t loaded = std::max(bounds.top - 3, -1);  // last row read into the ring
    const size_t first = static_cast<size_t>(bounds.left) * c, after = static_cast<size_t>(bounds.right) * c;
    uint8_t *out = rows.row.get();
    for (int32_t y = bounds.top; y < bounds.bottom; ++y) {
        // Rows are read ahead of the writes. By the time row y is overwritten its original is in
        // the ring, and y - 1 and y - 2 must come from there too, since the bitmap already holds
        // their smoothed versions.
        const int32_t need = std::min(y + 2, height - 1);
        while (loaded < need) {
            ++loaded;
            ReadRow(rows.context.get(), slot(loaded), loaded, nullptr, nullptr);
        }
        const uint8_t *m2 = slot(std::max(y - 2, 0)), *m1 = slot(std::max(y - 1, 0)), *mid = slot(y);
        const uint8_t *p1 = slot(std::min(y + 1, height - 1)), *p2 = slot(std::min(y + 2, height - 1));
        // The output starts as a copy of the original row so that columns outside the bounds are
        // written back unchanged.
        std::copy(mid, mid + rows.rowBytes, out);
        for (size_t i = first; i < after; ++i) {
            const uint32_t acc = At<T>(m2, i) + At<T>(p2, i) + 5 * (At<T>(m1, i) + At<T>(p1, i)) + 8 * At<T>(mid, i);
            Put<T>(out, i, std::min(acc / 20, top));
        }
        answer = WriteRow(rows.context.get(), out, y, nullptr, 0);
        if (answer != 1) return answer;
    }
    return 1;
}

int32_t SmoothPass(BitmapDescriptor *bitmap, bool alongRows, int32_t start, int32_t end) {
    // The working depth decides the sample type; read it from a quick open.
    RowAccessContext *raw = nullptr;
    int32_t answer = OpenRowAccess(bitmap, &raw, ROW_ACCESS_WHOLE);
    RowAccessPtr probe(raw);
    if (answer != 1) return answer;
    const bool wide = GetRowWorkBitsPerChannel(probe.get()) == 16;
    // The probe is closed before the chosen pass opens its own context on the same bitmap.
    probe.reset();
    if (alongRows) return wide ? SmoothAlongRows<uint16_t>(bitmap, start, end) : SmoothAlongRows<uint8_t>(bitmap, start, end);
    return wide ? SmoothAlongColumns<uint16_t>(bitmap, start, end) : SmoothAlongColumns<uint8_t>(bitmap, start, end);
}

// Replaces the caller's descriptor by the finished new bitmap.
void Replace(BitmapDescriptor *bitmap, BitmapDescriptor *fresh) {
    MarkBitmapModified(fresh);
    MarkBitmapModified(bitmap);
    // The old pixels must go before the descriptor is overwritten, as the copy replaces the only
    // reference to them held here.
    FreeBitmap(bitmap);
    CopyBitmapDescriptor(bitmap, fresh, PX_DESCRIPTOR_SIZE);
    // Ownership moves to the caller's descriptor. With the flag still set, the NewBitmap
    // destructor would free pixels that the caller now uses.
    fresh->flags &= ~BITMAP_FLAG_ALLOCATED;
}

// A new bitmap of the source's kind at the given size; freed unless handed over.
struct NewBitmap {
    BitmapDescriptor d{};
    ~NewBitmap() {
        // A descriptor that was never filled is all zero, has the flag clear and frees nothing, so
        // early returns need no cleanup of their own.
        if (d.flags & BITMAP_FLAG_ALLOCATED) FreeBitmap(&d);
    }
};

// Opens the source and then requires the query to answer 1 as well; the value it delivers is not
// used, only its answer.
int32_t PrepareResize(BitmapDescriptor *bitmap, OpenRows *source) {
    int32_t answer = Open(bitmap, source);
    if (answer != 1) return answer;
    uint32_t value = 0;
    return QueryBitmapValue(bitmap, &value, 0, 0, 0, 0, 0);
}

// Creates the new bitmap of the source's kind at width x height (its pixels are all
// overwritten) and opens it with its row progress over start..end.
int32_t CreateTarget(BitmapDescriptor *bitmap, int32_t width, int32_t height, int32_t start, int32_t end,
                     NewBitmap *fresh, OpenRows *target) {
    int32_t answer = ResizeBitmapToNew(&fresh->d, bitmap, PX_DESCRIPTOR_SIZE, width, height, bitmap->bitsPerPixel, 0);
    if (answer != 1) return answer;
    answer = Open(&fresh->d, target);
    if (answer != 1) return answer;
    // Progress is counted on the new bitmap, whose rows are the ones written. When a step here
    // fails, the caller's NewBitmap and OpenRows release whatever exists by then.
    return InitRowProgress(target->context.get(), start, end, &fresh->d);
}

}  // namespace

int32_t BinomialSmoothBitmap16(BitmapDescriptor *bitmap, int32_t start, int32_t end) {
    if (!bitmap || !(bitmap->flags & BITMAP_FLAG_ALLOCATED)) return RES_FAILURE;
    // Splits the progress range between the passes: 0..100 becomes 0..50 and 51..100. The min in
    // the second call keeps its start from passing the end when the range is too short to split.
    const int32_t mid = start + (end - start) / 2;
    // The first pass runs along the displayed rows: the stored columns when the bitmap's
    // rows and columns are swapped (orientations 5 to 8).
    const bool swapped = bitmap->orientation >= BITMAP_ORIENTATION_LEFT_TOP;
    // Both passes work in place, the second on the result of the first. Since each truncates its
    // division, exchanging them could change low-order results. If the second fails, the bitmap
    // keeps the first pass's smoothing.
    int32_t answer = SmoothPass(bitmap, !swapped, start, mid);
    if (answer != 1) return answer;
    return SmoothPass(bitmap, swapped, std::min(mid + 1, end), end);
}

int32_t BinomialSmoothBitmap(BitmapDescriptor *bitmap) { return BinomialSmoothBitmap16(bitmap, 0, 100); }

// Keeps every second pixel of every second row, beginning with the first, and does no filtering
// itself; a caller that wants smoothing has to do it beforehand. The old pixels stay until all new
// rows are written.
int32_t PyramidReduceEx(BitmapDescriptor *bitmap, int32_t start, int32_t end) {
    if (!bitmap) return RES_FAILURE;
    OpenRows source;
    int32_t answer = PrepareResize(bitmap, &source);
    if (answer != 1) return answer;
    // Odd sizes round up: width 5 gives 3 (columns 0, 2, 4) and width 4 gives 2 (columns 0, 2).
    // The last column or row fetched, twice the index, therefore stays inside the source.
    const int32_t width = static_cast<int32_t>((bitmap->width + 1.0) * 0.5);
    const int32_t height = static_cast<int32_t>((bitmap->height + 1.0) * 0.5);
    NewBitmap fresh;
    {
        // The inner scope closes the target's context before its descriptor is handed over by
        // Replace.
        OpenRows target;
        answer = CreateTarget(bitmap, width, height, start, end, &fresh, &target);
        if (answer != 1) return answer;
        const size_t c = source.channels;
        const size_t bytes = source.bits / 8;
        for (int32_t y = 0; y < height; ++y) {
            ReadRow(source.context.get(), source.row.get(), 2 * y, nullptr, nullptr);
            const uint8_t *s = source.row.get();
            uint8_t *d = target.row.get();
            for (int32_t x = 0; x < width; ++x)
                std::copy(s + 2 * static_cast<size_t>(x) * c * bytes, s + (2 * static_cast<size_t>(x) + 1) * c * bytes,
                          d + static_cast<size_t>(x) * c * bytes);
            answer = WriteRow(target.context.get(), d, y, nullptr, 0);
            if (answer != 1) return answer;
        }
    }
    // The source context refers to the bitmap that Replace is about to free, so it has to be
    // closed first.
    source.context.reset();
    Replace(bitmap, &fresh.d);
    return 1;
}

int32_t PyramidReduce(BitmapDescriptor *bitmap) { return PyramidReduceEx(bitmap, 0, 100); }

namespace {

template <typename T>
void ExpandRow(uint8_t *out, int32_t outRow, int32_t outWidth, size_t c, const uint8_t *above, const uint8_t *row,
               const uint8_t *below, const int32_t *jm, const int32_t *j0, const int32_t *j1) {
    // Even output rows sit on source row i (above = i - 1, below = i + 1); odd ones lie
    // between rows i and i + 1.
    const uint8_t *next = below;
    // Row and column parity select one of four cases. Each weight set adds up to 100, so flat
    // areas keep their value and the sum of 16-bit samples fits easily in 32 bits.
    const bool even = (outRow & 1) == 0;
    for (int32_t x = 0; x < outWidth; ++x) {
        const size_t a = static_cast<size_t>(j0[x >> 1]) * c, b = static_cast<size_t>(j1[x >> 1]) * c;
        const size_t m = static_cast<size_t>(jm[x >> 1]) * c;
        const size_t o = static_cast<size_t>(x) * c;
        for (size_t k = 0; k < c; ++k) {
            uint32_t v;
            // This output pixel coincides with a source pixel and is copied unfiltered.
            if (even && !(x & 1)) {
                v = At<T>(row, a + k);
                Put<T>(out, o + k, v);
                continue;
            }
            uint32_t sum;
            if (even) {
                // Between two columns: with a = 10 and b = 20 in all three rows the sum is 5 * 60
                // + 40 * 30 = 1500, which gives 15. The next case is the same with rows and
                // columns exchanged.
                sum = 5 * (At<T>(above, a + k) + At<T>(below, a + k) + At<T>(above, b + k) + At<T>(below, b + k)) +
                      40 * (At<T>(row, a + k) + At<T>(row, b + k));
            } else if (!(x & 1)) {
                sum = 5 * (At<T>(row, m + k) + At<T>(row, b + k) + At<T>(next, m + k) + At<T>(next, b + k)) +
                      40 * (At<T>(row, a + k) + At<T>(next, a + k));
            } else {
                sum = 25 * (At<T>(row, a + k) + At<T>(row, b + k) + At<T>(next, a + k) + At<T>(next, b + k));
            }
            // Adding half the divisor rounds to nearest, unlike the truncating division of the
            // smoothing passes.
            Put<T>(out, o + k, (sum + 50) / 100);
        }
    }
}

}  // namespace

int32_t PyramidExpandEx(BitmapDescriptor *bitmap, int32_t width, int32_t height, int32_t start, int32_t end) {
    if (!bitmap) return RES_FAILURE;
    OpenRows source;
    int32_t answer = PrepareResize(bitmap, &source);
    if (answer != 1) return answer;
    const int32_t w = bitmap->width, h = bitmap->height;
    // A side of n pixels can only become 2n - 1 or 2n: for 5, a request of 20 gives 10 and a
    // request of 3 gives 9. A side of one pixel has nothing to interpolate and may take any size
    // from 1 up.
    auto limit = [](int32_t request, int32_t side) {
        if (side == 1) return std::max(request, 1);
        return static_cast<int32_t>(std::clamp<int64_t>(request, 2 * int64_t{side} - 1, 2 * int64_t{side}));
    };
    width = limit(width, w);
    height = limit(height, h);
    // Column indices of every output column pair, sized by the requested width (a source
    // one pixel wide has no limit on it).
    const size_t pairs = static_cast<size_t>(width) / 2 + 1;
    auto jm = AllocKernelArray<int32_t>(pairs), j0 = AllocKernelArray<int32_t>(pairs),
         j1 = AllocKernelArray<int32_t>(pairs);
    const size_t c = source.channels;
    auto rowsBlock = AllocKernelArray<uint8_t>(source.rowBytes * 3);
    if (!jm || !j0 || !j1 || !rowsBlock) return RES_NO_MEMORY;
    for (size_t p = 0; p < pairs; ++p) {
        // Clamping repeats the edge columns. With an output width of 2w the last column lies
        // between w - 1 and its own repeat; for a source one pixel wide every entry is 0.
        const int32_t j = std::min(static_cast<int32_t>(p), w - 1);
        j0.get()[p] = j;
        j1.get()[p] = std::min(j + 1, w - 1);
        jm.get()[p] = std::max(j - 1, 0);
    }
    NewBitmap fresh;
    {
        OpenRows target;
        answer = CreateTarget(bitmap, width, height, start, end, &fresh, &target);
        if (answer != 1) return answer;
        // Three source rows held at a time: i - 1, i and i + 1 (edge rows repeat); each
        // source row is read once, in order.
        uint8_t *slots[3] = {rowsBlock.get(), rowsBlock.get() + source.rowBytes, rowsBlock.get() + 2 * source.rowBytes};
        int32_t loaded = -1;
        // Loading only moves forward, so a row can be asked for only while it is among the last
        // three read. The loop below keeps to this, because i grows by at most one per output row
        // and i + 1 is the furthest request.
        auto rowOf = [&](int32_t r) {
            r = std::clamp(r, 0, h - 1);
            while (loaded < r) {
                ++loaded;
                ReadRow(source.context.get(), slots[loaded % 3], loaded, nullptr, nullptr);
            }
            return static_cast<const uint8_t *>(slots[r % 3]);
        };
        for (int32_t y = 0; y < height; ++y) {
            // The limit matters for a source one row high, where the output may have any height
            // and each row is made from source row 0.
            const int32_t i = std::min(y >> 1, h - 1);
            const uint8_t *below = rowOf(i + 1);
            const uint8_t *row = rowOf(i);
            const uint8_t *above = rowOf(i - 1);
            if (source.bits == 16)
                ExpandRow<uint16_t>(target.row.get(), y, width, c, above, row, below, jm.get(), j0.get(), j1.get());
            else
                ExpandRow<uint8_t>(target.row.get(), y, width, c, above, row, below, jm.get(), j0.get(), j1.get());
            answer = WriteRow(target.context.get(), target.row.get(), y, nullptr, 0);
            if (answer != 1) return answer;
        }
    }
    source.context.reset();
    Replace(bitmap, &fresh.d);
    return 1;
}

int32_t PyramidExpand(BitmapDescriptor *bitmap, int32_t width, int32_t height) {
    return PyramidExpandEx(bitmap, width, height, 0, 100);
}
