// Anti-alias: where an edge kernel responds above the threshold on an unchanged copy of
// the image, the window around the pixel takes the image's box mean. Dimension 3 computes
// its nine means as it goes; other dimensions paste from a box-filtered copy.
#include "filters/filters.h"
#include "frame/scoped.h"

#include <algorithm>
#include <cstring>
#include <memory>

// Defined with the edge detector.

namespace {

// An empty descriptor holding a copy of the bitmap; answers 1, RES_NO_MEMORY or the
// copy's failure (nothing held then).
int32_t CopyOf(BitmapDescriptor *bitmap, BitmapCopy *copy) {
    // The descriptor is zeroed before CopyBitmap sees it, so the copy starts from an empty one and
    // not from leftover heap bytes.
    auto *raw = static_cast<BitmapDescriptor *>(AllocMemory(PX_DESCRIPTOR_SIZE));
    if (raw == nullptr)
        return RES_NO_MEMORY;
    std::memset(raw, 0, PX_DESCRIPTOR_SIZE);
    // The holder takes ownership before the copy is tried, so a failure only has to reset it; on
    // success the caller finds the filled descriptor in it.
    copy->reset(raw);
    const int32_t result = CopyBitmap(raw, bitmap, PX_DESCRIPTOR_SIZE);
    if (result != 1)
        copy->reset();
    return result;
}

// Marks the samples of the work rectangle's columns whose kernel response over the three
// rows (columns clamped into the row) divided by the divisor exceeds the threshold.
// Answers whether any sample is marked.
template <typename T>
bool EdgeMaskRow(const T *__restrict above, const T *__restrict current, const T *__restrict below,
                 const SpatialFilterKernel3x3 &kernel, int32_t width, int32_t channels,
                 const RECT &rect, uint32_t threshold, uint8_t *__restrict mask) {
    const int32_t *k = kernel.matrix;
    // Widened to signed 64 bits because a negative int32_t quotient compared with a uint32_t would
    // turn into a huge unsigned number and count as an edge.
    const int64_t limit = threshold;
    bool any = false;
    for (int32_t x = rect.left; x < rect.right; ++x) {
        // Offsets are in samples and repeat the border pixel. With width 640 and 3 channels, x =
        // 639 gives l = 1914 and m = r = 1917, so the row is not read past its end.
        const int32_t l = (x > 0 ? x - 1 : 0) * channels, r = (x < width - 1 ? x + 1 : width - 1) * channels;
        const int32_t m = x * channels;
        for (int32_t c = 0; c < channels; ++c) {
            const int32_t sum = k[0] * above[l + c] + k[1] * above[m + c] + k[2] * above[r + c] +
                                k[3] * current[l + c] + k[4] * current[m + c] + k[5] * current[r + c] +
                                k[6] * below[l + c] + k[7] * below[m + c] + k[8] * below[r + c];
            // The division drops the fraction before the strict comparison: with divisor 2 and
            // threshold 10, a sum of 21 gives 10 and is not marked, while 22 gives 11 and is.
            const bool edge = sum / kernel.divisor > limit;
            // One byte per sample, not per pixel, so each channel is smoothed on its own. Columns
            // outside the rectangle are left unwritten, and the row workers therefore loop over
            // the same rectangle.
            mask[m + c] = edge;
            any |= edge;
        }
    }
    return any;
}

// Writes into the three bitmap rows (y - 1, y, y + 1) the 3 x 3 means of the copy around
// columns x - 1 .. x + 1 inside the image, for one channel. Column sums of three copy rows
// at x - 2 .. x + 2 (clamped) are shared by the three means of a row.
template <typename T>
void AntiAliasMeans(const T *const *copyRows, T *const *bitmapRows, int32_t channels,
                    int32_t channel, int32_t x, int32_t lastColumn) {
    // Source columns around x, with the border column repeated. For x = 0 and lastColumn = 9 they
    // are 0, 0, 0, 1, 2, and the mean for column 0 then uses entries 1 to 3, that is columns 0, 0,
    // 1.
    int32_t at[5];
    for (int32_t j = 0; j < 5; ++j)
        at[j] = std::clamp(x - 2 + j, 0, lastColumn) * channels + channel;
    // Output row k needs copy rows k to k + 2: row y - 1 is averaged from y - 2 .. y, and row y +
    // 1 from y .. y + 2. This is why five copy rows are held for three bitmap rows.
    for (int32_t k = 0; k < 3; ++k) {
        const T *a = copyRows[k], *b = copyRows[k + 1], *c = copyRows[k + 2];
        uint32_t v[5];
        for (int32_t j = 0; j < 5; ++j)
            v[j] = uint32_t{a[at[j]]} + b[at[j]] + c[at[j]];
        T *out = bitmapRows[k];
        for (int32_t i = 0; i < 3; ++i) {
            const int32_t q = x - 1 + i;
            // The row buffer has no place for a column outside the image; for x = 0 the first mean
            // would land before its start.
            if (q < 0 || q > lastColumn)
                continue;
            // Nine 16-bit samples add up to at most 589815, so the sum fits in 32 bits. The mean
            // is rounded down: a sum of 80 gives 8.
            out[q * channels + channel] = static_cast<T>((v[i] + v[i + 1] + v[i + 2]) / 9);
        }
    }
}

void AntiAliasMeans8(const uint8_t *const *copyRows, uint8_t *const *bitmapRows, int32_t channels,
                     int32_t channel, int32_t x, int32_t lastColumn) {
    AntiAliasMeans(copyRows, bitmapRows, channels, channel, x, lastColumn);
}

void AntiAliasMeans16(const uint16_t *const *copyRows, uint16_t *const *bitmapRows,
                      int32_t channels, int32_t channel, int32_t x, int32_t lastColumn) {
    AntiAliasMeans(copyRows, bitmapRows, channels, channel, x, lastColumn);
}

// One row of the 3 x 3 worker: copy rows y - 2 .. y + 2, bitmap rows y - 1 .. y + 1.
template <typename T>
void AntiAlias3x3Row(uint8_t *const *copyRows, uint8_t *const *bitmapRows, const uint8_t *mask,
                     int32_t width, int32_t channels, const RECT &rect) {
    const T *copy[5];
    T *rows[3];
    for (int32_t i = 0; i < 5; ++i)
        copy[i] = reinterpret_cast<const T *>(copyRows[i]);
    for (int32_t i = 0; i < 3; ++i)
        rows[i] = reinterpret_cast<T *>(bitmapRows[i]);
    // Windows of neighbouring marked samples overlap. The means come from the copy and not from
    // the rows being written, so a sample hit twice gets the same value again and the order of the
    // walk does not matter.
    for (int32_t x = rect.left; x < rect.right; ++x)
        for (int32_t c = 0; c < channels; ++c)
            if (mask[x * channels + c]) {
                // The branch is chosen at compile time because the row pointers fit only one of
                // the two functions; the discarded call is not instantiated.
                if constexpr (sizeof(T) == 2)
                    AntiAliasMeans16(copy, rows, channels, c, x, width - 1);
                else
                    AntiAliasMeans8(copy, rows, channels, c, x, width - 1);
            }
}

// One row of the square worker: blurred samples of columns x - h .. x + h (inside the
// image) into the n held bitmap rows, each column copied once per channel and row.
template <typename T>
void AntiAliasNxNRow(uint8_t *const *blurredRows, uint8_t *const *bitmapRows, uint32_t n,
                     const uint8_t *mask, int32_t width, int32_t channels, const RECT &rect,
                     int32_t h) {
    int32_t next[3] = {0, 0, 0}; // first column not yet copied, per channel
    for (int32_t x = rect.left; x < rect.right; ++x)
        for (int32_t c = 0; c < channels; ++c) {
            if (!mask[x * channels + c])
                continue;
            // Skips columns an earlier mark has already pasted. With h = 2, a mark at x = 10
            // copies columns 8 to 12 and sets next to 13; a mark at x = 11 then copies only column
            // 13. When nothing is left, first exceeds last and the inner loop does not run.
            const int32_t first = std::max({x - h, 0, next[c]});
            const int32_t last = std::min(x + h, width - 1);
            for (uint32_t r = 0; r < n; ++r) {
                const T *from = reinterpret_cast<const T *>(blurredRows[r]);
                T *to = reinterpret_cast<T *>(bitmapRows[r]);
                for (int32_t q = first; q <= last; ++q)
                    to[q * channels + c] = from[q * channels + c];
            }
            next[c] = std::max(next[c], last + 1);
        }
}

bool MaskRow(uint32_t bits, uint8_t *above, uint8_t *current, uint8_t *below,
             const SpatialFilterKernel3x3 &kernel, int32_t width, int32_t channels,
             const RECT &rect, uint32_t threshold, uint8_t *mask) {
    // Work rows with any depth other than 16 bits per channel are taken as bytes, and the two
    // workers choose their row functions by the same test.
    if (bits == 16)
        return EdgeMaskRow(reinterpret_cast<const uint16_t *>(above),
                           reinterpret_cast<const uint16_t *>(current),
                           reinterpret_cast<const uint16_t *>(below), kernel, width, channels,
                           rect, threshold, mask);
    return EdgeMaskRow(above, current, below, kernel, width, channels, rect, threshold, mask);
}

// Both workers call this once, before their first row is handled, and end with its result if that
// is not 1.
int32_t StartProgress(RowAccessContext *context, BitmapDescriptor *bitmap) {
    return BitmapHasRegion(bitmap) ? InitRegionRowProgressFull(context, bitmap)
                                   : InitRowProgressFull(context, bitmap);
}

// Slides a window of five copy rows down the rectangle. For a row with marks it reads three bitmap
// rows, overwrites the marked neighbourhoods and writes them back, so changes made for earlier
// rows are read again and kept.
int32_t AntiAlias3x3(BitmapDescriptor *bitmap, uint32_t threshold, uint32_t filterIndex) {
    const SpatialFilterKernel3x3 &kernel = EdgeDetectorTable[filterIndex];
    RECT rect{};
    GetBitmapRegionBounds(bitmap, nullptr, &rect);

    RowAccessContext *raw = nullptr;
    int32_t result = OpenRowAccess(bitmap, &raw, ROW_ACCESS_WHOLE);
    if (result != 1)
        return result;
    RowAccessPtr context(raw);

    // The copy is declared before its row context, so the context is destroyed first and does not
    // outlive the bitmap it reads.
    BitmapCopy copy;
    RowAccessPtr copyContext;
    {
        // The enclosing block ends the life of this object before StartProgress runs, so it covers
        // the preparation of the copy but not the filter's own progress.
        SilentStatusCallback silent;
        result = CopyOf(bitmap, &copy);
        if (result != 1)
            return result;
        RowAccessContext *rawCopy = nullptr;
        result = OpenRowAccess(copy.get(), &rawCopy, ROW_ACCESS_WHOLE);
        if (result != 1)
            return result;
        copyContext.reset(rawCopy);
    }
    // The depth is known only from the open context, so the threshold can be checked no earlier
    // than here. The bitmap has not been written to yet.
    const uint32_t bits = GetRowWorkBitsPerChannel(raw);
    if (!ThresholdFits(threshold, bits))
        return RES_PARAMETER_OUT_OF_RANGE;

    const int32_t channels = static_cast<int32_t>(GetRowWorkChannels(raw));
    const size_t rowBytes = GetRowWorkBytes(raw);
    const size_t bufferBytes = rowBytes + 4 * static_cast<size_t>(channels);
    const int32_t width = bitmap->width, height = bitmap->height;
    // One allocation serves eight rows: buffers 0 to 4 hold copy rows y - 2 .. y + 2, and buffers
    // 5 to 7 hold bitmap rows y - 1 .. y + 1.
    auto buffers = AllocKernelArray<uint8_t>(8 * bufferBytes);
    auto mask = AllocKernelArray<uint8_t>(static_cast<size_t>(std::max(width, 1)) * channels);
    if (!buffers || !mask)
        return RES_NO_MEMORY;
    uint8_t *copyRows[5], *rows[3];
    for (int32_t i = 0; i < 5; ++i)
        copyRows[i] = buffers.get() + i * bufferBytes;
    for (int32_t i = 0; i < 3; ++i)
        rows[i] = buffers.get() + (5 + i) * bufferBytes;

    result = StartProgress(raw, bitmap);
    if (result != 1)
        return result;
    // An empty rectangle is a success, tested only after progress has been started.
    if (rect.bottom <= rect.top)
        return 1;

    RowAccessContext *c = copyContext.get();
    const int32_t top = rect.top;
    // Fills the window for the first row except its last entry, which each pass of the loop reads
    // itself. With top = 0 in a tall image these are rows 0, 0, 0, 1, and the loop adds row 2.
    const int32_t first[4] = {std::max(top - 2, 0), std::max(top - 1, 0), top,
                              std::min(top + 1, height - 1)};
    for (int32_t i = 0; i < 4; ++i) {
        result = ReadRow(c, copyRows[i], first[i], nullptr, nullptr);
        if (result != 1)
            return result;
    }
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        result = ReadRow(c, copyRows[4], std::min(y + 2, height - 1), nullptr, nullptr);
        if (result != 1)
            return result;
        // The mask needs only the middle three copy rows, y - 1 .. y + 1; the outer two serve the
        // means of the rows above and below.
        const bool any = MaskRow(bits, copyRows[1], copyRows[2], copyRows[3], kernel, width,
                                 channels, rect, threshold, mask.get());
        if (any) {
            // At the top or bottom border the clamped read merely fills the buffer. What is
            // computed there belongs to a row outside the image and is not written back.
            const int32_t at[3] = {std::max(y - 1, 0), y, std::min(y + 1, height - 1)};
            for (int32_t i = 0; i < 3 && result == 1; ++i)
                result = ReadRow(raw, rows[i], at[i], nullptr, nullptr);
            if (result != 1)
                return result;
            if (bits == 16)
                AntiAlias3x3Row<uint16_t>(copyRows, rows, mask.get(), width, channels, rect);
            else
                AntiAlias3x3Row<uint8_t>(copyRows, rows, mask.get(), width, channels, rect);
            // Without the test on y, the buffer standing for row -1 would have to go somewhere.
            // Only row y goes through WriteRow, so each pass makes one progress step although it
            // may store three rows.
            if (y > 0 && (result = WriteRowNoProgress(raw, rows[0], y - 1, nullptr, 0)) != 1)
                return result;
            if ((result = WriteRow(raw, rows[1], y, nullptr, 0)) != 1)
                return result;
            if (y + 1 < height && (result = WriteRowNoProgress(raw, rows[2], y + 1, nullptr, 0)) != 1)
                return result;
        } else {
            // Nothing to change in this row: only the progress step.
            if ((result = ReadRow(raw, rows[1], y, nullptr, nullptr)) != 1)
                return result;
            if ((result = WriteRow(raw, rows[1], y, nullptr, 0)) != 1)
                return result;
        }
        // Only pointers move. The buffer of row y - 2 goes to the end and is refilled with the
        // next row at the start of the following pass.
        uint8_t *oldest = copyRows[0];
        std::memmove(copyRows, copyRows + 1, 4 * sizeof(uint8_t *));
        copyRows[4] = oldest;
    }
    return 1;
}

// Finds the edges on an unchanged copy, as the 3 x 3 worker does, but takes the replacement
// samples from a second copy that has been averaged as a whole beforehand.
int32_t AntiAliasNxN(BitmapDescriptor *bitmap, uint32_t threshold, uint32_t dimension,
                     uint32_t filterIndex) {
    const SpatialFilterKernel3x3 &kernel = EdgeDetectorTable[filterIndex];
    const uint32_t n = dimension;
    const int32_t h = static_cast<int32_t>(n >> 1);

    // Both copies are declared ahead of the row contexts opened on them below, so they are
    // destroyed after those contexts.
    BitmapCopy copy, blurred;
    int32_t result;
    {
        SilentStatusCallback silent;
        if ((result = CopyOf(bitmap, &copy)) != 1)
            return result;
        if ((result = CopyOf(bitmap, &blurred)) != 1)
            return result;
        // The window around a marked pixel can reach beyond the region. Without the region, the
        // average filter is not confined to it and the means outside are available too.
        if (BitmapHasRegion(blurred.get()))
            FreeBitmapRegion(blurred.get());
        result = PX_AverageFilterBitmap(blurred.get(), static_cast<int32_t>(n));
        if (result != 1)
            return result;
    }

    RowAccessContext *raw = nullptr, *rawCopy = nullptr, *rawBlurred = nullptr;
    if ((result = OpenRowAccess(bitmap, &raw, ROW_ACCESS_WHOLE)) != 1)
        return result;
    RowAccessPtr context(raw);
    if ((result = OpenRowAccess(copy.get(), &rawCopy, ROW_ACCESS_WHOLE)) != 1)
        return result;
    RowAccessPtr copyContext(rawCopy);
    if ((result = OpenRowAccess(blurred.get(), &rawBlurred, ROW_ACCESS_WHOLE)) != 1)
        return result;
    RowAccessPtr blurredContext(rawBlurred);

    const uint32_t bits = GetRowWorkBitsPerChannel(raw);
    if (!ThresholdFits(threshold, bits))
        return RES_PARAMETER_OUT_OF_RANGE;

    const int32_t channels = static_cast<int32_t>(GetRowWorkChannels(raw));
    const size_t bufferBytes = GetRowWorkBytes(raw) + 4 * static_cast<size_t>(channels);
    const int32_t width = bitmap->width, height = bitmap->height;
    // Window rows outside the bitmap are never written back: only the window's rows
    // inside it are held, at most min(n, height) of them. 2m + 3 buffers; m is at most
    // 65535, so the product fits in 64 bits.
    const uint32_t held = static_cast<uint32_t>(std::min<int64_t>(n, std::max(height, 1)));
    // With n = 5 and height 480, held is 5 and there are 13 buffers: 0 to 4 for bitmap rows, 5 to
    // 9 for averaged rows and 10 to 12 for the copy rows behind the mask.
    const uint64_t total = (2 * uint64_t{held} + 3) * bufferBytes;
    // Matters where size_t has 32 bits; there the cast below would cut the size short and the rows
    // would run past the block.
    if (total > SIZE_MAX)
        return RES_NO_MEMORY;
    auto buffers = AllocKernelArray<uint8_t>(static_cast<size_t>(total));
    auto pointers = AllocKernelArray<uint8_t>(2 * size_t{held} * sizeof(uint8_t *));
    auto mask = AllocKernelArray<uint8_t>(static_cast<size_t>(std::max(width, 1)) * channels);
    if (!buffers || !pointers || !mask)
        return RES_NO_MEMORY;
    // The first half of the pointer table addresses bitmap rows and the second half averaged rows,
    // so index r means the same image row in both.
    auto **rows = reinterpret_cast<uint8_t **>(pointers.get());
    uint8_t **blurredRows = rows + held;
    // held is at most the largest int32_t, because the height limits it, so 2 * held does not
    // overflow uint32_t.
    for (uint32_t r = 0; r < 2 * held; ++r)
        rows[r] = buffers.get() + r * bufferBytes;
    uint8_t *copyRows[3];
    for (int32_t i = 0; i < 3; ++i)
        copyRows[i] = buffers.get() + (2 * size_t{held} + i) * bufferBytes;

    result = StartProgress(raw, bitmap);
    if (result != 1)
        return result;
    RECT rect{};
    GetBitmapRegionBounds(bitmap, nullptr, &rect);
    if (rect.bottom <= rect.top)
        return 1;

    // Rows y - 1 and y of the first pass are read here, and each pass reads y + 1. For a rectangle
    // starting at row 0, both reads fetch row 0.
    if ((result = ReadRow(rawCopy, copyRows[0], std::max(rect.top - 1, 0), nullptr, nullptr)) != 1)
        return result;
    if ((result = ReadRow(rawCopy, copyRows[1], rect.top, nullptr, nullptr)) != 1)
        return result;
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        if ((result = ReadRow(rawCopy, copyRows[2], std::min(y + 1, height - 1), nullptr, nullptr)) != 1)
            return result;
        const bool any = MaskRow(bits, copyRows[0], copyRows[1], copyRows[2], kernel, width,
                                 channels, rect, threshold, mask.get());
        if (any) {
            // The window's rows y - h .. y - h + n - 1 that lie in the bitmap.
            const int64_t lo = std::max<int64_t>(int64_t{y} - h, 0);
            // With n = 5 (h = 2) and height 480, y = 0 gives rows 0 to 2, y = 10 gives 8 to 12 and
            // y = 479 gives 477 to 479. The count exceeds neither n nor the height, so it fits the
            // held buffers. 64-bit arithmetic keeps a large n from overflowing.
            const int64_t hi = std::min<int64_t>(int64_t{y} - h + n - 1, height - 1);
            const uint32_t count = static_cast<uint32_t>(hi - lo + 1);
            for (uint32_t r = 0; r < count; ++r) {
                const int32_t at = static_cast<int32_t>(lo + r);
                // The bitmap rows are read afresh for every marked row, because an earlier pass
                // may already have pasted into them and that result must survive.
                if ((result = ReadRow(raw, rows[r], at, nullptr, nullptr)) != 1)
                    return result;
                if ((result = ReadRow(rawBlurred, blurredRows[r], at, nullptr, nullptr)) != 1)
                    return result;
            }
            if (bits == 16)
                AntiAliasNxNRow<uint16_t>(blurredRows, rows, count, mask.get(), width, channels, rect, h);
            else
                AntiAliasNxNRow<uint8_t>(blurredRows, rows, count, mask.get(), width, channels, rect, h);
            for (uint32_t r = 0; r < count; ++r) {
                const int32_t row = static_cast<int32_t>(lo + r);
                // Row y lies in the window, so exactly one of these writes makes the progress step
                // for this pass.
                result = row == y ? WriteRow(raw, rows[r], row, nullptr, 0)
                                  : WriteRowNoProgress(raw, rows[r], row, nullptr, 0);
                if (result != 1)
                    return result;
            }
        } else {
            // Nothing to change in this row: only the progress step.
            if ((result = ReadRow(raw, rows[0], y, nullptr, nullptr)) != 1)
                return result;
            if ((result = WriteRow(raw, rows[0], y, nullptr, 0)) != 1)
                return result;
        }
        // Turns the three pointers by one place; the buffer of row y - 1 is reused for the next
        // row to be read.
        uint8_t *oldest = copyRows[0];
        copyRows[0] = copyRows[1];
        copyRows[1] = copyRows[2];
        copyRows[2] = oldest;
    }
    return 1;
}

} // namespace

PX_EXPORT int32_t PXAPI PX_AntiAliasBitmap(BitmapDescriptor *bitmap, uint32_t threshold,
                                           uint32_t dimension, uint32_t filterIndex) {
    // The threshold is passed by address and the lambda below captures by reference, so the
    // workers use whatever value the check leaves in it.
    if (const int32_t entry = CheckEdgeFilterEntry(bitmap, &threshold); entry != RES_SUCCESS)
        return entry;

    // The work is done on b, the descriptor handed to the lambda, and not on the outer bitmap.
    return WorkInOrientation(bitmap, 1, [&](BitmapDescriptor *b) -> int32_t {
        // The table has 14 rows; no other row may be read.
        if (dimension == 0 || filterIndex >= EDGE_TABLE_COUNT)
            return RES_INVALID_PARAMETER;
        // A window of one pixel has that pixel as its mean, so nothing would change: progress is
        // reported as done without opening rows. A bad filterIndex has already been refused by
        // then.
        if (dimension == 1) {
            ReportProgressDone(b);
            return 1;
        }
        if (dimension == 3)
            return AntiAlias3x3(b, threshold, filterIndex);
        return AntiAliasNxN(b, threshold, dimension, filterIndex);
    });
}
