// One-bit pages resampled on their packed rows: nearest-pixel picks into a new page (the
// reduced and enlarged copies the skew search reads) and the turn about a centre by a
// small angle, which maps runs of pixels of one destination row onto runs of one source
// row, each shifted by a whole number of columns.
#include "document/document.h"

#include "filters/filters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Reads 64 bits starting at bit `at` of a row of `bytes` bytes, the first pixel in the
// top bit; bits past the row read as 0.
inline uint64_t ReadBits64(const uint8_t *row, size_t bytes, size_t at) {
    const size_t first = at >> 3;
    uint64_t v = 0;
    if (first + 8 <= bytes) {
        v = LoadPixels64(row + first);
    } else {
        for (size_t i = 0; i < 8; ++i) v = (v << 8) | (first + i < bytes ? row[first + i] : 0u);
    }
    const unsigned shift = static_cast<unsigned>(at & 7);
    if (shift) {
        const uint8_t next = first + 8 < bytes ? row[first + 8] : 0;
        v = (v << shift) | (next >> (8 - shift));
    }
    return v;
}

// Appends bits to a row from its first pixel on, 64 at a time.
struct BitWriter {
    uint8_t *out;
    uint64_t word = 0;
    unsigned used = 0;  // bits of `word` taken, from the top

    // The top n bits of v (1..64); the other bits of v must be 0.
    void Put(uint64_t v, unsigned n) {
        word |= used ? v >> used : v;
        if (used + n < 64) {
            used += n;
            return;
        }
        Flush64();
        const unsigned taken = 64 - used;
        word = taken < 64 ? v << taken : 0;
        used = used + n - 64;
    }
    void Flush64() {
        StorePixels64(out, word);
        out += 8;
    }
    void PutFill(bool set, size_t n) {
        const uint64_t all = set ? ~uint64_t{0} : 0;
        for (; n >= 64; n -= 64) Put(all, 64);
        if (n) Put(all << (64 - n), static_cast<unsigned>(n));
    }
    void PutCopy(const uint8_t *row, size_t bytes, size_t at, size_t n) {
        for (; n >= 64; n -= 64, at += 64) Put(ReadBits64(row, bytes, at), 64);
        if (n) Put(ReadBits64(row, bytes, at) & (~uint64_t{0} << (64 - n)), static_cast<unsigned>(n));
    }
    void Finish() {
        if (used) Flush64();
    }
};

// lround, exact for |v| < 2^62 and without a library call: the fraction v - trunc(v) is
// exact, and halves round away from zero.
inline int64_t RoundHalfAway(double v) {
    const int64_t whole = static_cast<int64_t>(v);
    const double fraction = v - static_cast<double>(whole);
    return whole + (fraction >= 0.5) - (fraction <= -0.5);
}

}  // namespace

static int32_t PickOneBitPixels(const BitmapDescriptor *source, const int32_t *columns, int32_t width,
                                const int32_t *rows, int32_t height, BitmapDescriptor *out);

bool IsPackedOneBit(const BitmapDescriptor *bitmap) {
    return bitmap->bitsPerPixel == 1 && bitmap->colorOrder == BITMAP_ORDER_BGR && bitmap->palette && bitmap->data &&
           (bitmap->flags & BITMAP_FLAG_ALLOCATED) &&
           bitmap->width > 0 && bitmap->height > 0 &&
           int64_t{bitmap->bytesPerLine} * 8 >= int64_t{bitmap->width};
}

int32_t NearestOneBitCopy(const BitmapDescriptor *source, int32_t width, int32_t height, BitmapDescriptor *out) {
    auto columns = AllocKernelArray<int32_t>(static_cast<size_t>(std::max(width, 1)));
    auto rows = AllocKernelArray<int32_t>(static_cast<size_t>(std::max(height, 1)));
    if (!columns || !rows) return RES_NO_MEMORY;
    for (int32_t x = 0; x < width; ++x)
        columns.get()[x] = static_cast<int32_t>((2 * int64_t{x} + 1) * source->width / (2 * int64_t{width}));
    for (int32_t y = 0; y < height; ++y)
        rows.get()[y] = static_cast<int32_t>((2 * int64_t{y} + 1) * source->height / (2 * int64_t{height}));
    return PickOneBitPixels(source, columns.get(), width, rows.get(), height, out);
}

static int32_t PickOneBitPixels(const BitmapDescriptor *source, const int32_t *columns, int32_t width,
                         const int32_t *rows, int32_t height, BitmapDescriptor *out) {
    const int32_t created = CreateBitmap(out, PX_DESCRIPTOR_SIZE, source->reserved04, width, height, 1,
                                         source->colorOrder, source->palette,
                                         source->orientation, nullptr, 0);
    if (created != RES_SUCCESS) {
        out->flags = 0;
        return created;
    }
    out->orientation = source->orientation;
    const size_t sourceBytes = static_cast<size_t>(source->bytesPerLine);
    const size_t outBytes = static_cast<size_t>(out->bytesPerLine);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *from = source->data + static_cast<size_t>(rows[y]) * sourceBytes;
        uint8_t *to = out->data + static_cast<size_t>(y) * outBytes;
        int32_t x = 0;
        for (size_t b = 0; x < width; ++b) {
            uint32_t byte = 0;
            const int32_t end = std::min(x + 8, width);
            for (int32_t k = 0; x < end; ++x, ++k) {
                const int32_t c = columns[x];
                byte |= ((from[c >> 3] >> (7 - (c & 7))) & 1u) << (7 - k);
            }
            to[b] = static_cast<uint8_t>(byte);
        }
    }
    return RES_SUCCESS;
}

int32_t TurnOneBitRows(BitmapDescriptor *page, int32_t angle, int32_t centerColumn, int32_t centerRow, bool fillSet,
                       int32_t (*ready)(void *), void *readyData) {
    const int32_t w = page->width, h = page->height;
    if (w <= 0 || h <= 0) return ready(readyData);
    int32_t a = angle % 36000;
    if (a < 0) a += 36000;
    const size_t rowBytes = static_cast<size_t>(page->bytesPerLine);
    auto across = AllocKernelArray<double>(2 * static_cast<size_t>(w));
    if (!across) return RES_NO_MEMORY;
    // Source position of (x, y): (cx + cs dx) + sn dy across, (cy - sn dx) + cs dy down,
    // each sum taken in that order, then rounded half away from zero.
    const double radians = static_cast<double>(a) * M_PI / 18000.0;
    const double cs = std::cos(radians), sn = std::sin(radians);
    const double cx = centerColumn, cy = centerRow;
    double *alongX = across.get(), *downX = across.get() + w;
    for (int32_t x = 0; x < w; ++x) {
        const double dx = x - cx;
        alongX[x] = cx + cs * dx;
        downX[x] = cy - sn * dx;
    }
    // Rows are turned in place from the top: output row y reads source rows above it from
    // a ring of the original rows, as far up as any row reaches (a row's source rows are
    // those of its first and last pixel and between).
    int64_t reach = 0;
    for (int32_t y = 0; y < h; ++y) {
        const double downY = cs * (y - cy);
        const int64_t highest = std::min(RoundHalfAway(downX[0] + downY), RoundHalfAway(downX[w - 1] + downY));
        reach = std::max(reach, int64_t{y} - std::max<int64_t>(highest, 0));
    }
    const size_t slots = static_cast<size_t>(std::min<int64_t>(reach, h - 1)) + 1;
    auto ring = AllocKernelArray<uint8_t>(slots * rowBytes);
    auto outRow = AllocKernelArray<uint8_t>(rowBytes + 8);
    if (!ring || !outRow) return RES_NO_MEMORY;
    if (const int32_t answer = ready(readyData); answer != RES_SUCCESS) return answer;
    uint8_t *out = outRow.get();
    for (int32_t y = 0; y < h; ++y) {
        const double dy = y - cy;
        const double acrossY = sn * dy, downY = cs * dy;
        // Each run has one row shift and one column offset; both change monotonically
        // along the row, so a run is whole when its two ends agree.
        auto offsetAt = [&](int32_t x) { return RoundHalfAway(alongX[x] + acrossY) - x; };
        auto rowAt = [&](int32_t x) { return RoundHalfAway(downX[x] + downY); };
        BitWriter writer{out};
        int32_t x = 0;
        while (x < w) {
            const int64_t offset = offsetAt(x), row = rowAt(x);
            auto same = [&](int32_t at) { return offsetAt(at) == offset && rowAt(at) == row; };
            // Where the row or the offset next changes, from the unrounded positions:
            // down = (cy + downY) - sn (x - cx), across - x = acrossY + (cs - 1)(x - cx).
            double end = w - 1;
            if (sn != 0) {
                const double edge = sn > 0 ? static_cast<double>(row) - 0.5 : static_cast<double>(row) + 0.5;
                end = std::min(end, std::ceil(cx + (cy + downY - edge) / sn) - 1);
            }
            if (cs != 1) {
                const double edge = static_cast<double>(offset) - 0.5;
                end = std::min(end, std::ceil(cx + (edge - acrossY) / (cs - 1)) - 1);
            }
            // Then the exact end: the last pixel agreeing with the first, found near the
            // guess (both keys are monotonic along the row).
            const int32_t guess = end >= x ? static_cast<int32_t>(end) : x;
            const auto sameAt = [&](int64_t at) { return same(static_cast<int32_t>(at)); };
            const auto last = static_cast<int32_t>(same(guess) ? LastOfRun(guess, w - 1, sameAt)
                                                               : LastOfRun(x, guess - 1, sameAt));
            // Pixels of the run whose source lies on the page: columns x + offset in 0..w-1.
            if (row < 0 || row >= h) {
                writer.PutFill(fillSet, static_cast<size_t>(last - x + 1));
            } else {
                const int64_t inFrom = std::max<int64_t>(x, -offset);
                const int64_t inTo = std::min<int64_t>(last, int64_t{w} - 1 - offset);
                if (inFrom > inTo) {
                    writer.PutFill(fillSet, static_cast<size_t>(last - x + 1));
                } else {
                    const uint8_t *from = row < y ? ring.get() + static_cast<size_t>(row) % slots * rowBytes
                                                  : page->data + static_cast<size_t>(row) * rowBytes;
                    writer.PutFill(fillSet, static_cast<size_t>(inFrom - x));
                    writer.PutCopy(from, rowBytes, static_cast<size_t>(inFrom + offset),
                                   static_cast<size_t>(inTo - inFrom + 1));
                    writer.PutFill(fillSet, static_cast<size_t>(last - inTo));
                }
            }
            x = last + 1;
        }
        writer.Finish();
        // Nothing past the last pixel.
        const size_t used = (static_cast<size_t>(w) + 7) / 8;
        if (w % 8) out[used - 1] &= static_cast<uint8_t>(0xFFu << (8 - w % 8));
        std::memset(out + used, 0, rowBytes - used);
        uint8_t *stored = page->data + static_cast<size_t>(y) * rowBytes;
        std::memcpy(ring.get() + static_cast<size_t>(y) % slots * rowBytes, stored, rowBytes);
        std::memcpy(stored, out, rowBytes);
    }
    return RES_SUCCESS;
}
