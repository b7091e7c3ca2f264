// Gaussian blur: integer taps from a numerically integrated Gaussian, run along the rows
// and then, through a transposing orientation, along the columns.
#include "filters/rank_blur.h"
#include "frame/scoped.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

constexpr uint32_t BLUR_LUMINANCE = 2;

// Bytes of `count` elements of `size` bytes, or 0 when that does not fit half the
// address space (the allocation is then refused).
size_t ArrayBytes(uint64_t count, size_t size) {
    const unsigned __int128 bytes = static_cast<unsigned __int128>(count) * size;
    return bytes > SIZE_MAX / 2 ? 0 : static_cast<size_t>(bytes);
}

// One row of weighted sums over the rectangle's samples from a padded row (image
// column x at padded pixel x + k, edges repeated), then the division and the limit.
template <typename S, typename P, typename O>
void BlurRow(const P *padded, O *out, S *sums, const uint16_t *taps, int32_t k, uint32_t ch,
             size_t from, size_t to, uint32_t divisor, uint32_t limit) {
    const size_t count = to - from;
    S *sum = sums + from;
    const P *base = padded + from;
    const uint32_t centre = taps[k];
    for (size_t j = 0; j < count; ++j)
        sum[j] = static_cast<S>(centre) * base[j + static_cast<size_t>(k) * ch];
    for (int32_t i = 0; i < k; ++i) {
        const S tap = taps[i];
        if (tap == 0)
            continue;
        const P *a = base + static_cast<size_t>(i) * ch;
        const P *b = base + static_cast<size_t>(2 * k - i) * ch;
        for (size_t j = 0; j < count; ++j)
            sum[j] += tap * (static_cast<S>(a[j]) + b[j]);
    }
    if constexpr (sizeof(S) == 4) {
        // The divisor is the same for every sample: one multiplication instead of a division.
        const ExactDivider32 divide(divisor);
        for (size_t j = 0; j < count; ++j) {
            const S v = divide.Divide(sum[j]);
            out[from + j] = static_cast<O>(v > limit ? limit : v);
        }
    } else {
        for (size_t j = 0; j < count; ++j) {
            const S v = sum[j] / divisor;
            out[from + j] = static_cast<O>(v > limit ? limit : v);
        }
    }
}

// Fills padded pixels 0 .. width + 2k - 1 from a row of `stride` values per pixel, taking
// value `offset` of each pixel, `ch` values per padded pixel.
template <typename P, typename T>
void PadRow(P *padded, const T *row, uint32_t width, int32_t k, uint32_t ch, uint32_t stride,
            uint32_t offset) {
    const size_t kk = static_cast<size_t>(k);
    for (uint32_t c = 0; c < ch; ++c) {
        const P first = row[offset + c], last = row[static_cast<size_t>(width - 1) * stride + offset + c];
        for (size_t x = 0; x < kk; ++x) {
            padded[x * ch + c] = first;
            padded[(kk + width + x) * ch + c] = last;
        }
        for (size_t x = 0; x < width; ++x)
            padded[(kk + x) * ch + c] = row[x * stride + offset + c];
    }
}

struct RowPass {
    const uint16_t *taps;
    int32_t k;
    uint32_t divisor;
    uint32_t width;
    bool wide;      // sums need 64 bits
    void *padded;   // (width + 2k) x channels values
    void *sums;     // width x channels sums
};

template <typename T>
void BlurSamples(const RowPass &p, T *row, uint32_t ch, const RECT &rect) {
    const uint32_t limit = sizeof(T) == 2 ? 65535 : 255;
    auto *padded = static_cast<T *>(p.padded);
    PadRow(padded, row, p.width, p.k, ch, ch, 0);
    const size_t from = static_cast<size_t>(rect.left) * ch, to = static_cast<size_t>(rect.right) * ch;
    if (p.wide)
        BlurRow(padded, row, static_cast<uint64_t *>(p.sums), p.taps, p.k, ch, from, to, p.divisor, limit);
    else
        BlurRow(padded, row, static_cast<uint32_t *>(p.sums), p.taps, p.k, ch, from, to, p.divisor, limit);
}

void BlurLuma(const RowPass &p, int16_t *yuv, const RECT &rect) {
    // The luma is the third value of each pixel; the sums and the padding use one channel.
    auto *padded = static_cast<uint8_t *>(p.padded);
    const size_t kk = static_cast<size_t>(p.k);
    for (size_t x = 0; x < kk; ++x) {
        padded[x] = static_cast<uint8_t>(yuv[2]);
        padded[kk + p.width + x] = static_cast<uint8_t>(yuv[static_cast<size_t>(p.width - 1) * 3 + 2]);
    }
    for (size_t x = 0; x < p.width; ++x)
        padded[kk + x] = static_cast<uint8_t>(yuv[x * 3 + 2]);
    const size_t from = static_cast<size_t>(rect.left), to = static_cast<size_t>(rect.right);
    auto *sums = static_cast<uint32_t *>(p.sums);
    // Y never exceeds 255, so 8-bit padding holds it and the output goes to the sums row.
    BlurRow(padded, sums, sums, p.taps, p.k, 1, from, to, p.divisor, 255);
    for (size_t x = from; x < to; ++x)
        yuv[x * 3 + 2] = static_cast<int16_t>(sums[x]);
}

} // namespace

double GaussianSigma(int32_t radius) {
    return (2.0 * (0.1 * radius + 1.0) + 0.5) * 0.3333333333333333;
}

int32_t GaussianTapCount(double sigma) {
    return 1 + 2 * static_cast<int32_t>(std::trunc(3.0 * sigma));
}

int32_t BuildGaussianKernel(uint16_t *taps, double sigma) {
    const int32_t k = static_cast<int32_t>(std::trunc(3.0 * sigma));
    if (k < 0)
        return -1;
    const int32_t n = 1 + 2 * k;
    const size_t bytes = ArrayBytes(static_cast<uint64_t>(n), sizeof(long double));
    KernelBuffer<long double> work(bytes ? static_cast<long double *>(AllocMemory(bytes))
                                         : nullptr);
    if (!work)
        return -1;
    long double *w = work.get();
    // Sample positions and the cut-off in double, as the taps' examples are given: the
    // outer tap's last position lands exactly on 3 x sigma and counts.
    const double reach = 3.0 * sigma;
    const long double twoSigma2 = 2.0L * sigma * sigma;
    auto f = [&](double x) {
        return std::fabs(x) <= reach ? std::exp(-static_cast<long double>(x) * x / twoSigma2) : 0.0L;
    };
    for (int32_t d = 1; d <= k; ++d) {
        long double sum = 0;
        for (int j = 1; j <= 50; ++j)
            sum += f(d - 0.5 + 0.02 * j);
        w[k - d] = w[k + d] = 0.02L * sum;
    }
    long double centre = 0;
    for (int j = 0; j <= 50; ++j)
        centre += f(-0.5 + 0.02 * j);
    w[k] = centre / 51.0L;
    int32_t first = 0;
    while (first < n && w[first] == 0)
        ++first;
    const long double scale = first < n ? w[first] : 1.0L;
    int64_t divisor = 0;
    for (int32_t i = 0; i < n; ++i) {
        const long double v = std::floor(w[i] / scale + 0.5L);
        taps[i] = static_cast<uint16_t>(v > 65535 ? 65535 : v);
        divisor += taps[i];
    }
    return static_cast<int32_t>(std::min<int64_t>(divisor, INT32_MAX));
}

void ConvertRowBGRToYUV16(const uint8_t *source, int16_t *destination, uint32_t bytes) {
    const uint32_t pixels = bytes / 3;
    for (uint32_t i = 0; i < pixels; ++i) {
        const int32_t b = source[3 * i], g = source[3 * i + 1], r = source[3 * i + 2];
        const int32_t y = (19235 * g + 9798 * r + 3736 * b) >> 15;
        destination[3 * i] = static_cast<int16_t>((25203 * (r - y)) >> 15);
        destination[3 * i + 1] = static_cast<int16_t>((16122 * (b - y)) >> 15);
        destination[3 * i + 2] = static_cast<int16_t>(y);
    }
}

void ConvertRowYUV16ToBGR(uint8_t *destination, const int16_t *source, uint32_t bytes) {
    const uint32_t pixels = bytes / 3;
    for (uint32_t i = 0; i < pixels; ++i) {
        const int32_t v = source[3 * i], u = source[3 * i + 1], y = source[3 * i + 2];
        destination[3 * i] = static_cast<uint8_t>(std::clamp(y + ((66883 * u - 33 * v) >> 15), 0, 255));
        destination[3 * i + 1] = static_cast<uint8_t>(std::clamp(y + ((-18940 * v - 12943 * u) >> 15), 0, 255));
        destination[3 * i + 2] = static_cast<uint8_t>(std::clamp(y + ((37221 * v - 29 * u) >> 15), 0, 255));
    }
}

int32_t GaussianFilterRows(BitmapDescriptor *bitmap, int32_t radius, uint32_t flags,
                           int32_t progressStart, int32_t progressEnd) {
    // Radii below 1 give sigma below 1/3 and, from -18 on, a negative tap count.
    if (radius < 1 || (flags & 3) == 0)
        return RES_INVALID_PARAMETER;
    const double sigma = GaussianSigma(radius);
    const int32_t n = GaussianTapCount(sigma);
    const int32_t k = (n - 1) / 2;
    const size_t tapBytes = ArrayBytes(static_cast<uint64_t>(n), sizeof(uint16_t));
    KernelBuffer<uint16_t> taps(tapBytes ? static_cast<uint16_t *>(AllocMemory(tapBytes))
                                         : nullptr);
    if (!taps)
        return RES_NO_MEMORY;
    const int32_t divisor = BuildGaussianKernel(taps.get(), sigma);
    if (divisor == -1)
        return RES_NO_MEMORY;

    RowAccessPtr context;
    int32_t result = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE, &context);
    if (result != 1)
        return result;
    RowAccessContext *raw = context.get();
    const uint32_t ch = GetRowWorkChannels(raw);
    const uint32_t bits = GetRowWorkBitsPerChannel(raw);
    const uint32_t width = static_cast<uint32_t>(std::max(bitmap->width, 0));
    const bool luma = (flags & BLUR_LUMINANCE) && bits == 8 && ch == 3;
    const uint32_t limit = bits == 16 ? 65535 : 255;
    const bool wide = static_cast<uint64_t>(divisor) * limit > UINT32_MAX;

    KernelBuffer<uint8_t> row(static_cast<uint8_t *>(AllocRowBuffer(raw)));
    KernelBuffer<int16_t> yuv;
    if ((flags & BLUR_LUMINANCE) && bits == 8) {
        const size_t bytes = ArrayBytes(GetRowWorkBytes(raw), 2);
        yuv.reset(bytes ? static_cast<int16_t *>(AllocMemory(bytes + 8)) : nullptr);
        if (!yuv)
            return RES_NO_MEMORY;
    }
    const uint64_t paddedCount = (static_cast<uint64_t>(width) + 2 * static_cast<uint64_t>(k)) * ch;
    const size_t paddedBytes = ArrayBytes(paddedCount, bits == 16 ? 2 : 1);
    const size_t sumBytes = ArrayBytes(std::max<uint64_t>(static_cast<uint64_t>(width) * ch, 1),
                                       wide ? sizeof(uint64_t) : sizeof(uint32_t));
    KernelBuffer<void> padded(paddedBytes ? AllocMemory(paddedBytes) : nullptr);
    KernelBuffer<void> sums(sumBytes ? AllocMemory(sumBytes) : nullptr);
    if (!row || !padded || !sums)
        return RES_NO_MEMORY;

    result = BitmapHasRegion(bitmap) ? InitRegionRowProgress(raw, progressStart, progressEnd, bitmap)
                                     : InitRowProgress(raw, progressStart, progressEnd, bitmap);
    if (result != 1)
        return result;

    RECT rect{};
    GetBitmapRegionBounds(bitmap, nullptr, &rect);
    const RowPass pass{taps.get(), k, static_cast<uint32_t>(divisor), width, wide, padded.get(), sums.get()};
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        result = ReadRow(raw, row.get(), y, nullptr, nullptr);
        if (result != 1)
            return result;
        if (luma) {
            ConvertRowBGRToYUV16(row.get(), yuv.get(), width * 3);
            BlurLuma(pass, yuv.get(), rect);
            ConvertRowYUV16ToBGR(row.get(), yuv.get(), width * 3);
        } else if (bits == 16) {
            BlurSamples(pass, reinterpret_cast<uint16_t *>(row.get()), ch, rect);
        } else {
            BlurSamples(pass, row.get(), ch, rect);
        }
        result = WriteRow(raw, row.get(), y, nullptr, 0);
        if (result != 1)
            return result;
    }
    context.reset();
    MarkBitmapModified(bitmap);
    return 1;
}

int32_t GaussianBlurBitmap(BitmapDescriptor *bitmap, int32_t radius, uint32_t flags,
                           int32_t progressDivisor) {
    if (!bitmap || !(bitmap->flags & BITMAP_FLAG_ALLOCATED))
        return RES_FAILURE;
    if (radius < 1 || (flags & 3) == 0)
        return RES_INVALID_PARAMETER;
    const int32_t d = progressDivisor == 0 ? 1 : progressDivisor;
    const int32_t orientation = bitmap->orientation;
    ChangeBitmapOrientation(nullptr, bitmap, PX_DESCRIPTOR_SIZE, BITMAP_ORIENTATION_TOP_LEFT, 0);
    int32_t result = GaussianFilterRows(bitmap, radius, flags, 0, 50 / d);
    if (result != 1)
        return result;
    ChangeBitmapOrientation(nullptr, bitmap, PX_DESCRIPTOR_SIZE, BITMAP_ORIENTATION_LEFT_TOP, 0);
    result = GaussianFilterRows(bitmap, radius, flags, 50 / d + 1, 100 / d);
    if (result != 1)
        return result;
    ChangeBitmapOrientation(nullptr, bitmap, PX_DESCRIPTOR_SIZE, orientation, 0);
    return 1;
}

PX_EXPORT int32_t PXAPI PX_GaussianFilterBitmap(BitmapDescriptor *bitmap, int32_t radius) {
    if (const int32_t entry = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED); entry != RES_SUCCESS)
        return entry;
    const int32_t orientation = bitmap->orientation;
    if (bitmap->flags & BITMAP_FLAG_ALLOCATED)
        ChangeBitmapOrientation(nullptr, bitmap, PX_DESCRIPTOR_SIZE, BITMAP_ORIENTATION_TOP_LEFT, 0);
    const int32_t result = GaussianBlurBitmap(bitmap, radius, 1, 1);
    if ((bitmap->flags & BITMAP_FLAG_ALLOCATED) && bitmap->orientation != orientation)
        ChangeBitmapOrientation(nullptr, bitmap, PX_DESCRIPTOR_SIZE, orientation, 0);
    return result;
}
