// Uniform noise from the runtime generator, and rebuilding one field of an interlaced
// frame from the other.
#include "filters/rank_blur.h"
#include "frame/scoped.h"

#include <algorithm>
#include <memory>

namespace {

// One draw spread over 0 .. span - 1. The generator gives 15 bits: spans up to its range
// take the remainder; wider ones (16-bit amplitudes above 16383) scale the draw, so that
// the noise still covers -a .. a evenly with one draw per pixel.
inline uint32_t Spread(uint32_t r, uint32_t span) {
    // The result stays below span on both branches. With a = 65535 the span is 131071, and a draw
    // of 16384 scales to 65535, which the caller's subtraction of a turns into no change.
    if (span <= RUNTIME_RAND_MAX + 1u)
        return r % span;
    return static_cast<uint32_t>(static_cast<uint64_t>(r) * span / (RUNTIME_RAND_MAX + 1u));
}

// Works in place on the pixels from first up to but not including after. With all set, one offset
// is shared by every sample of a pixel, so the noise shifts its brightness; otherwise only the
// sample at index selected moves.
template <typename T>
void NoiseSpan(T *row, int32_t first, int32_t after, uint32_t channels, uint32_t selected,
               bool all, int32_t a, uint32_t span, int32_t top) {
    for (int32_t x = first; x < after; ++x) {
        // A span of 53 with a = 26 turns draws of 0 .. 52 into offsets of -26 .. 26.
        const int32_t n = static_cast<int32_t>(Spread(static_cast<uint32_t>(RuntimeRand()), span)) - a;
        T *pixel = row + static_cast<size_t>(x) * channels;
        if (all) {
            // The sum is formed in 32 bits and clamped before it is narrowed. An 8-bit 250 plus 20
            // becomes 255, where narrowing first would wrap it to 14.
            for (uint32_t c = 0; c < channels; ++c)
                pixel[c] = static_cast<T>(std::clamp<int32_t>(pixel[c] + n, 0, top));
        } else {
            pixel[selected] = static_cast<T>(std::clamp<int32_t>(pixel[selected] + n, 0, top));
        }
    }
}

int32_t NoiseRows(RowAccessContext *context, uint32_t range, uint32_t channel, uint8_t *row,
                  int32_t *spans) {
    const uint32_t bits = GetRowWorkBitsPerChannel(context);
    const uint32_t channels = GetRowWorkChannels(context);
    const int32_t top = bits == 16 ? 65535 : 255;
    // The range is in thousandths of full scale, rounded to nearest: 100 at 8 bits gives (25500 +
    // 500) / 1000 = 26. A range of 1 at 8 bits rounds to 0, so span is 1 and every offset is 0.
    const int32_t a = static_cast<int32_t>((range * static_cast<uint32_t>(top) + 500) / 1000);
    const uint32_t span = 2 * static_cast<uint32_t>(a) + 1;
    // Red is sample 2 of the blue-green-red pixel, green 1, blue 0.
    const uint32_t selected = channel == 0 ? 0 : 3 - channel;
    int32_t result = InitRowProgressFull(context, context->bitmap);
    if (result != 1)
        return result;
    RECT rect{};
    GetRowAccessRect(context, &rect);
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        // This draw is discarded, but it still advances the generator. Removing it would change
        // which draws the pixels of each row receive, and so the noise for a given generator
        // state.
        RuntimeRand();
        uint32_t count = 0;
        result = ReadRow(context, row, y, spans, &count);
        if (result != 1)
            return result;
        // The list holds start and end pairs, the end exclusive. Testing s + 1 keeps a count of
        // zero from wrapping and never reads half a pair.
        for (uint32_t s = 0; s + 1 < count; s += 2) {
            if (bits == 16)
                NoiseSpan(reinterpret_cast<uint16_t *>(row), spans[s], spans[s + 1], channels, selected,
                          channel == 0, a, span, top);
            else
                NoiseSpan(row, spans[s], spans[s + 1], channels, selected, channel == 0, a, span, top);
        }
        result = WriteRow(context, row, y, spans, count);
        if (result != 1)
            return result;
    }
    return 1;
}

} // namespace

// Channel 0 changes all samples alike, while 1, 2 and 3 pick red, green and blue. The limit of
// 1000 on range keeps the amplitude within the sample maximum.
PX_EXPORT int32_t PXAPI PX_AddBitmapNoise(BitmapDescriptor *bitmap, uint32_t range, uint32_t channel) {
    if (range > 1000 || channel > 3)
        return RES_INVALID_PARAMETER;
    if (const int32_t entry = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED); entry != RES_SUCCESS)
        return entry;

    RowAccessContext *context = nullptr;
    // A single channel is addressed by its place in a blue-green-red pixel, so that layout is
    // requested; channel 0 treats all samples alike and needs no particular one.
    int32_t result = OpenRowAccess(bitmap, &context, channel != 0 ? ROW_ACCESS_BGR8 : 0);
    if (result == 1) {
        KernelBuffer<uint8_t> row(static_cast<uint8_t *>(AllocRowBuffer(context)));
        KernelBuffer<int32_t> spans(AllocRowSpanBuffer(context));
        if (!row || !spans)
            result = RES_NO_MEMORY;
        else
            result = NoiseRows(context, range, channel, row.get(), spans.get());
    }
    // An empty area is not reported as an error: the outcome of the final progress report takes
    // its place.
    if (result == RES_AREA_EMPTY)
        result = ReportProgressDone(bitmap);
    if (context)
        CloseRowAccess(context);
    if (result == 1)
        MarkBitmapModified(bitmap);
    return result;
}

// The sum is computed as int, so 255 + 255 does not wrap, and halves are dropped: 10 and 13 give
// 11.
void AverageRows8(const uint8_t *a, const uint8_t *b, uint8_t *destination, uint32_t channels,
                  uint32_t width) {
    const size_t count = static_cast<size_t>(width) * channels;
    for (size_t i = 0; i < count; ++i)
        destination[i] = static_cast<uint8_t>((a[i] + b[i]) / 2);
}

void AverageRows16(const uint16_t *a, const uint16_t *b, uint16_t *destination, uint32_t channels,
                   uint32_t width) {
    const size_t count = static_cast<size_t>(width) * channels;
    for (size_t i = 0; i < count; ++i)
        destination[i] = static_cast<uint16_t>((static_cast<uint32_t>(a[i]) + b[i]) / 2);
}

namespace {

// Borrows the access context and three row buffers from DeinterlaceWork, which must outlive it.
// Both methods return 1 on success and pass any other result up unchanged.
struct Deinterlacer {
    RowAccessContext *context;
    uint8_t *first, *second, *average;
    uint32_t bits, channels, width;

    int32_t Copy(int32_t from, int32_t to) {
        const int32_t result = ReadRow(context, first, from, nullptr, nullptr);
        return result != 1 ? result : WriteRow(context, first, to, nullptr, 0);
    }
    // Two source rows have to be held at once, hence the second buffer; the mean goes to a third.
    int32_t Average(int32_t above, int32_t below, int32_t to) {
        int32_t result = ReadRow(context, first, above, nullptr, nullptr);
        if (result == 1)
            result = ReadRow(context, second, below, nullptr, nullptr);
        if (result != 1)
            return result;
        if (bits == 16)
            AverageRows16(reinterpret_cast<const uint16_t *>(first), reinterpret_cast<const uint16_t *>(second),
                          reinterpret_cast<uint16_t *>(average), channels, width);
        else
            AverageRows8(first, second, average, channels, width);
        return WriteRow(context, average, to, nullptr, 0);
    }
};

int32_t DeinterlaceRows(Deinterlacer &d, int32_t h, uint32_t field, uint32_t method) {
    int32_t result = 1;
    // Field 0x10 rebuilds the even rows from the odd ones, the other field the reverse. Rows of
    // the kept field are not overwritten with new data, so working in place never feeds a rebuilt
    // row into another.
    if (field == 0x10) {
        // Row 0 has no row above it, so it is copied from row 1, or from itself when the height is
        // 1.
        result = d.Copy(std::min(h - 1, 1), 0);
        for (int32_t k = 1; result == 1 && k < h - 2; k += 2)
            result = method == 1 ? d.Copy(k, k + 1) : d.Average(k, k + 2, k + 1);
        // With an odd height the last row is even and has no row below. For h = 5 the loop
        // rebuilds row 2, and this copies row 3 to row 4.
        if (result == 1 && (h - 1) % 2 == 0)
            result = d.Copy(std::max(h - 2, 0), h - 1);
    } else {
        for (int32_t k = 1; result == 1 && k < h - 1; k += 2)
            result = method == 1 ? d.Copy(k - 1, k) : d.Average(k - 1, k + 1, k);
        // With an even height the last row is odd and lacks a lower neighbour: for h = 6 the loop
        // rebuilds rows 1 and 3, and row 5 is copied from row 4.
        if (result == 1 && (h - 1) % 2 == 1)
            result = d.Copy(h - 2, h - 1);
    }
    return result;
}

// The rows of a bitmap in orientation 1 without a region.
int32_t DeinterlaceWork(BitmapDescriptor *bitmap, uint32_t field, uint32_t method) {
    int32_t result = 1;
    RowAccessContext *context = nullptr;
    result = OpenRowAccess(bitmap, &context, ROW_ACCESS_WHOLE);
    if (result == 1) {
        const size_t bytes = static_cast<size_t>(GetRowWorkBytes(context)) + 12;
        KernelBuffer<uint8_t> first(static_cast<uint8_t *>(AllocMemoryFlags(bytes, 1)));
        KernelBuffer<uint8_t> second(static_cast<uint8_t *>(AllocMemoryFlags(bytes, 1)));
        KernelBuffer<uint8_t> average(static_cast<uint8_t *>(AllocMemoryFlags(bytes, 1)));
        if (!first || !second || !average) {
            result = RES_NO_MEMORY;
        } else {
            const int32_t h = bitmap->height;
            // This must match the number of writes in DeinterlaceRows. Field 0x10 makes 3 for h =
            // 5 or 6, but 2 for h = 1, where the first-row and last-row copies both run on row 0.
            const int32_t writes = field == 0x10 ? (h == 1 ? 2 : (h + 1) / 2) : h / 2;
            const RECT rect{0, 0, bitmap->width, writes};
            result = InitRectRowProgressFull(context, &rect, bitmap);
            Deinterlacer d{context, first.get(), second.get(), average.get(), GetRowWorkBitsPerChannel(context),
                           GetRowWorkChannels(context), static_cast<uint32_t>(bitmap->width)};
            if (result == 1)
                result = DeinterlaceRows(d, h, field, method);
        }
        CloseRowAccess(context);
    }
    return result;
}

} // namespace

PX_EXPORT int32_t PXAPI PX_DeinterlaceBitmap(BitmapDescriptor *bitmap, int32_t flags) {
    if (const int32_t entry = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED); entry != RES_SUCCESS)
        return entry;
    if (!(bitmap->flags & BITMAP_FLAG_ALLOCATED))
        return RES_FAILURE;
    // Both masks keep bits 8 to 15, so a stray bit there fails the checks below. Flags of 0x11
    // split into field 0x10 and method 1, which copies lines; method 2 averages them.
    const uint32_t field = static_cast<uint32_t>(flags) & 0xfff0;
    const uint32_t method = static_cast<uint32_t>(flags) & 0xff0f;
    if (field != 0x10 && field != 0x20)
        return RES_INVALID_PARAMETER;
    if (method != 1 && method != 2)
        return RES_INVALID_PARAMETER;

    // Which rows count as even depends on row 0 being the top line, so the work runs in that
    // orientation and on the descriptor passed in as b.
    return WorkInOrientation(bitmap, BITMAP_ORIENTATION_TOP_LEFT, [&](BitmapDescriptor *b) {
        // Every pixel of a rebuilt line is written: the region is set aside meanwhile.
        RegionSetAside aside(b);
        aside.Take();
        return DeinterlaceWork(b, field, method);
    });
}
