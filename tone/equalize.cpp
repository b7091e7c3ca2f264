// Histogram equalisation: per channel, by luma, or one luminance table for all channels.
#include "tone/tone.h"

#include <algorithm>
#include <memory>

namespace {

// Deleter for the luma list, which comes from GlobalAlloc and so must go back through GlobalFree
// rather than the kernel's own release.
struct GlobalBlockFree {
    void operator()(void *block) const { GlobalFree(block); }
};

// Channels builds three tables, one per colour. Luma builds one and shifts a pixel's three samples
// by the same amount. Luminance also builds one, but looks each sample up in it separately.
enum class Method { Channels, Luma, Luminance };

// Pixels to equalise over: the region's area, or the whole bitmap.
uint64_t PixelCount(const BitmapDescriptor *bitmap, bool region) {
    if (region) {
        // Starts at zero so that an area the call leaves unset counts as an empty region.
        uint32_t area = 0;
        GetBitmapRegionArea(bitmap, &area);
        return area;
    }
    // Negative sizes count as zero, and the product is formed in 64 bits so large bitmaps do not
    // wrap.
    return static_cast<uint64_t>(std::max(bitmap->width, 0)) *
           static_cast<uint64_t>(std::max(bitmap->height, 0));
}

// map[k] = cum(k) x (1 / n) x top, truncated.
template <typename T>
void BuildEqualizeMap(const uint32_t *histogram, T *map, uint32_t bins, uint64_t n, double top) {
    // The caller must exclude n == 0. With n = 4, two pixels at level 10 and two at 200, map[10]
    // is 2 x 0.25 x 255 = 127.5, stored as 127, and map[200] is 255. The running sum never falls,
    // so the map keeps the order of levels.
    const double inverse = 1.0 / static_cast<double>(n);
    uint64_t cum = 0;
    for (uint32_t k = 0; k < bins; ++k) {
        cum += histogram[k];
        map[k] = static_cast<T>(static_cast<double>(cum) * inverse * top);
    }
}

// Fixed-point weighted sum of samples stored blue, green, red. The weights add up to 32769, one
// more than the 32768 the shift divides by, so 16-bit white gives 65536 and needs the limit;
// without it the result would index past the histogram. The largest sum, 65535 x 32769, still fits
// 32 bits.
template <typename T>
inline uint32_t Luma(const T *p, uint32_t top) {
    const uint32_t y = (9798u * p[2] + 19235u * p[1] + 3736u * p[0]) >> 15;
    return y > top ? top : y;
}

// The five row workers: count inside the region, build the table(s), then rewrite every
// pixel inside the region. T is the working sample (8 or 16 bits).
template <typename T>
int32_t EqualizeRows(BitmapDescriptor *bitmap, Method method) {
    // One bin per possible sample value, so a sample can index the histogram and the map directly
    // without a range check.
    constexpr uint32_t kBins = sizeof(T) == 1 ? 256u : 65536u;
    constexpr uint32_t kTop = kBins - 1;

    RowAccessContext *raw = nullptr;
    int32_t answer = OpenRowAccess(bitmap, &raw, ROW_ACCESS_WHOLE);
    RowAccessPtr context(raw);
    if (answer != 1) return answer;

    const bool region = BitmapHasRegion(bitmap) != 0;
    const uint64_t n = PixelCount(bitmap, region);
    RECT bounds{0, 0, bitmap->width, bitmap->height};
    if (region) GetBitmapRegionBounds(bitmap, nullptr, &bounds);

    const uint32_t channels = GetRowWorkChannels(context.get());
    KernelBuffer<T> row(static_cast<T *>(
        AllocMemory(static_cast<size_t>(GetRowWorkBytes(context.get())) + 4u * channels)));
    KernelBuffer<int32_t> spans(AllocRowSpanBuffer(context.get()));
    if (!row || !spans) return RES_NO_MEMORY;
    // The rows are read through T pointers, so the working depth has to match T exactly before any
    // sample is touched.
    if (GetRowWorkBitsPerChannel(context.get()) != 8 * sizeof(T)) return RES_NEEDS_COLOR;

    // A region without pixels leaves nothing to equalise (and no table to build).
    if (n == 0) {
        context.reset();
        return ReportProgressDone(bitmap);
    }

    const uint32_t tables = method == Method::Channels ? 3 : 1;
    auto histogram = AllocKernelArray<uint32_t>(size_t{kBins} * tables);
    auto map = AllocKernelArray<T>(size_t{kBins} * tables);
    if (!histogram || !map) return RES_NO_MEMORY;
    // Counts accumulate, so they must start at zero. The map needs no clearing because each of its
    // entries is assigned before use.
    std::fill(histogram.get(), histogram.get() + size_t{kBins} * tables, 0u);
    uint32_t *hist = histogram.get();

    // The luma list: one entry per counted pixel, in row and column order.
    std::unique_ptr<void, GlobalBlockFree> lumaBlock;
    uint32_t *luma = nullptr;
    if (method == Method::Luma) {
        // Keeps the byte size from wrapping where size_t is 32 bits wide.
        if (n > SIZE_MAX / sizeof(uint32_t)) return RES_NO_MEMORY;
        lumaBlock.reset(GlobalAlloc(GMEM_ZEROINIT, static_cast<size_t>(n) * sizeof(uint32_t)));
        if (!lumaBlock) return RES_NO_MEMORY;
        luma = static_cast<uint32_t *>(lumaBlock.get());
    }

    // Counting pass (silent).
    uint64_t listed = 0;
    for (int32_t y = bounds.top; y < bounds.bottom; ++y) {
        uint32_t entries = 0;
        ReadRow(context.get(), row.get(), y, spans.get(), &entries);
        const T *r = row.get();
        const int32_t *s = spans.get();
        // Spans come as pairs of start and exclusive end columns; k + 1 < entries ignores an
        // unpaired last value. Each pair is clipped to the bounds.
        for (uint32_t k = 0; k + 1 < entries; k += 2) {
            const int32_t a = std::max(s[k], bounds.left), b = std::min(s[k + 1], bounds.right);
            for (int32_t x = a; x < b; ++x) {
                const T *p = r + static_cast<size_t>(x) * channels;
                if (method == Method::Channels) {
                    // A one-channel row feeds all three histograms alike, so the first table alone
                    // serves it in the mapping pass.
                    if (channels == 1) {
                        ++hist[p[0]];
                        ++hist[kBins + p[0]];
                        ++hist[2 * kBins + p[0]];
                    } else {
                        // Table 0 belongs to red, which is sample 2, and table 2 to blue, sample
                        // 0. The mapping pass must use the same assignment.
                        ++hist[p[2]];
                        ++hist[kBins + p[1]];
                        ++hist[2 * kBins + p[0]];
                    }
                } else if (method == Method::Luma) {
                    const uint32_t v = channels == 1 ? p[0] : Luma(p, kTop);
                    // The list has room for n entries; pixels beyond that are still counted in the
                    // histogram but not listed.
                    if (listed < n) luma[listed++] = v;
                    ++hist[v];
                } else {
                    // The weights 5, 2 and 1 add up to 8, so the shift by 3 brings the result back
                    // into the sample range and no limit is needed.
                    ++hist[channels == 1 ? p[0] : (5u * p[1] + 2u * p[2] + p[0]) >> 3];
                }
            }
        }
    }

    // All counting has to be finished here: the maps depend on the full histogram, and the next
    // pass overwrites the pixels it was taken from.
    for (uint32_t t = 0; t < tables; ++t)
        BuildEqualizeMap(hist + size_t{t} * kBins, map.get() + size_t{t} * kBins, kBins, n, kTop);
    const T *mapR = map.get();
    // With a single table the three pointers coincide, which keeps the lookups inside the
    // allocation.
    const T *mapG = map.get() + (tables == 3 ? kBins : 0);
    const T *mapB = map.get() + (tables == 3 ? 2 * kBins : 0);

    answer = region ? InitRegionRowProgressFull(context.get(), bitmap)
                    : InitRowProgressFull(context.get(), bitmap);
    if (answer != 1) return answer;

    // Mapping pass.
    uint64_t next = 0;
    for (int32_t y = bounds.top; y < bounds.bottom; ++y) {
        uint32_t entries = 0;
        ReadRow(context.get(), row.get(), y, spans.get(), &entries);
        T *r = row.get();
        const int32_t *s = spans.get();
        for (uint32_t k = 0; k + 1 < entries; k += 2) {
            const int32_t a = std::max(s[k], bounds.left), b = std::min(s[k + 1], bounds.right);
            for (int32_t x = a; x < b; ++x) {
                T *p = r + static_cast<size_t>(x) * channels;
                if (channels == 1) {
                    p[0] = mapR[p[0]];
                    if (method == Method::Luma) ++next;
                } else if (method == Method::Channels) {
                    p[0] = mapB[p[0]];
                    p[1] = mapG[p[1]];
                    p[2] = mapR[p[2]];
                } else if (method == Method::Luma) {
                    // Both passes walk rows, spans and columns in the same order, so entry next
                    // belongs to this pixel as long as next advances once per visited pixel. Past
                    // the end of the list the luma is computed again from the unchanged samples.
                    const uint32_t v = next < listed ? luma[next] : Luma(p, kTop);
                    ++next;
                    // The same offset goes to all three samples, which preserves their differences
                    // until one hits a limit. If luma 100 maps to 130, the offset is 30, and a
                    // sample of 240 stops at 255 instead of wrapping.
                    const int32_t d = static_cast<int32_t>(mapR[v]) - static_cast<int32_t>(v);
                    for (int c = 0; c < 3; ++c)
                        p[c] = static_cast<T>(std::clamp<int32_t>(p[c] + d, 0, kTop));
                } else {
                    p[0] = mapR[p[0]];
                    p[1] = mapR[p[1]];
                    p[2] = mapR[p[2]];
                }
            }
        }
        answer = WriteRow(context.get(), row.get(), y, nullptr, 0);
        if (answer != 1) return answer;
    }
    return 1;
}

// One 256-entry table from the quick-luminance histogram, applied to every channel.
int32_t HistoEqualize8(BitmapDescriptor *bitmap) {
    auto histogram = AllocKernelArray<uint32_t>(256);
    auto table = AllocKernelArray<uint32_t>(256);
    if (!histogram || !table) return RES_NO_MEMORY;
    int32_t answer = BuildHistogram256(bitmap, histogram.get(), 0, 0, 50);
    if (answer != 1) return answer;
    uint32_t *cum = histogram.get();
    // Turns the histogram into running totals in place, so cum[k] becomes the count of levels up
    // to k.
    for (int k = 1; k < 256; ++k) cum[k] += cum[k - 1];
    const uint64_t n = PixelCount(bitmap, BitmapHasRegion(bitmap) != 0);
    // Must come before the loop, which divides by n.
    if (n == 0) return ReportProgressDone(bitmap);
    for (int k = 0; k < 256; ++k) {
        // The product is formed in 32 bits: 16777215 x 255 = 4278189825 still fits. For larger
        // counts the division is applied to n first. A total equal to n still gives 255 there,
        // since the remainder lost in n / 255 is smaller than the quotient.
        const uint32_t v = n <= 16777215u ? static_cast<uint32_t>(cum[k] * 255u / n)
                                          : static_cast<uint32_t>(cum[k] / (n / 255u));
        table.get()[k] = v & 0xFFu;
    }
    return ApplyLUT8(bitmap, table.get(), 0, 51, 100);
}

}  // namespace

static int32_t HistoEqualizeChannels8(BitmapDescriptor *bitmap) {
    return EqualizeRows<uint8_t>(bitmap, Method::Channels);
}
static int32_t HistoEqualizeChannels16(BitmapDescriptor *bitmap) {
    return EqualizeRows<uint16_t>(bitmap, Method::Channels);
}
static int32_t HistoEqualizeLuma8(BitmapDescriptor *bitmap) {
    return EqualizeRows<uint8_t>(bitmap, Method::Luma);
}
static int32_t HistoEqualizeLuma16(BitmapDescriptor *bitmap) {
    return EqualizeRows<uint16_t>(bitmap, Method::Luma);
}
static int32_t HistoEqualizeLuminance16(BitmapDescriptor *bitmap) {
    return EqualizeRows<uint16_t>(bitmap, Method::Luminance);
}

PX_EXPORT int32_t PXAPI PX_HistoEqualizeBitmap(BitmapDescriptor *bitmap, uint32_t flags) {
    if (!bitmap) return RES_FAILURE;
    // The structure size is checked before any other field is read.
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    if (flags != EQUALIZE_PER_CHANNEL && flags != EQUALIZE_LUMA && flags != EQUALIZE_LUMINANCE_TABLE)
        return RES_INVALID_PARAMETER;
    const int32_t bpp = bitmap->bitsPerPixel;
    // Selects the 16-bit workers. At 16 bits per pixel only a grey bitmap counts as deep; a colour
    // one is handled with 8-bit samples. EqualizeRows then checks this choice against the actual
    // working depth.
    const bool deep = bpp == 12 || bpp == 48 || bpp == 64 || (bpp == 16 && IsGrayScaleBitmap(bitmap));
    switch (flags) {
    case EQUALIZE_PER_CHANNEL:
        return deep ? HistoEqualizeChannels16(bitmap) : HistoEqualizeChannels8(bitmap);
    case EQUALIZE_LUMA:
        return deep ? HistoEqualizeLuma16(bitmap) : HistoEqualizeLuma8(bitmap);
    default:
        // The 8-bit luminance case does not go through EqualizeRows but builds its table from a
        // 256-level histogram and applies it in a separate call.
        return deep ? HistoEqualizeLuminance16(bitmap) : HistoEqualize8(bitmap);
    }
}
