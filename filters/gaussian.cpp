// Gaussian blur: integer taps from a numerically integrated Gaussian, run along the rows
// and then down the columns. The column pass keeps a ring of the rows its windows need
// instead of turning the bitmap, with the same sums, so the same integers.
#include "filters/filters.h"
#include "filters/rank_blur.h"
#include "filters/blur_kernels.h"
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

// The taps of one blur as the row kernels take them. Offsets past `k` read the same edge
// pixel as offset k for every pixel of the bitmap, so their weights are folded into the
// outermost tap; when that weight or the divisor no longer fits the vector kernels, the
// sums run in 64 bits in the plain loop below.
struct BlurKernel {
    const uint16_t *taps = nullptr;  // 2k + 1 symmetric taps
    int32_t k = 0;
    uint32_t divisor = 1;            // the taps' sum, for the vector kernels
    bool wide = false;               // 32-bit sums would overflow
    bool folded = false;             // edge and divisor64 hold the outer tap and the sum
    uint64_t edge = 0;
    uint64_t divisor64 = 1;
};

// Sums in 64 bits in the plain loop: the folded kernel's (the edge weight on the outer
// pair) and the wide ones that go to 32-bit outputs.
template <typename P, typename O>
void FoldedTapSum(const P *const *sources, const BlurKernel &kr, uint64_t *sums, size_t count, uint32_t limit,
                  O *out) {
    const int32_t k = kr.k;
    const P *centre = sources[k];
    const uint64_t middle = kr.taps[k];
    for (size_t j = 0; j < count; ++j) sums[j] = middle * centre[j];
    for (int32_t i = 0; i < k; ++i) {
        const uint64_t tap = i == 0 && kr.folded ? kr.edge : kr.taps[i];
        if (tap == 0) continue;
        const P *a = sources[i], *b = sources[2 * k - i];
        for (size_t j = 0; j < count; ++j) sums[j] += tap * (static_cast<uint64_t>(a[j]) + b[j]);
    }
    for (size_t j = 0; j < count; ++j) {
        const uint64_t v = sums[j] / kr.divisor64;
        out[j] = static_cast<O>(v > limit ? limit : v);
    }
}

// The tap-sum kernel for sources P and outputs O; sums is work of count sums (64-bit
// ones when the kernel is wide or folded).
template <typename P, typename O>
void TapSum(const P *const *sources, const BlurKernel &kr, void *sums, size_t count, uint32_t limit, O *out) {
    if (kr.folded || (kr.wide && sizeof(O) == 4)) {
        FoldedTapSum(sources, kr, static_cast<uint64_t *>(sums), count, limit, out);
        return;
    }
    uint32_t *s32 = static_cast<uint32_t *>(sums);
    uint64_t *s64 = static_cast<uint64_t *>(sums);
    if constexpr (sizeof(P) == 1) {
        if constexpr (sizeof(O) == 4)
            PickKernel(kTapSum8To32)(sources, kr.k, kr.taps, s32, count, kr.divisor, limit, out);
        else if (kr.wide)
            PickKernel(kTapSumWide8)(sources, kr.k, kr.taps, s64, count, kr.divisor, limit, out);
        else
            PickKernel(kTapSum8)(sources, kr.k, kr.taps, s32, count, kr.divisor, limit, out);
    } else {
        if (kr.wide)
            PickKernel(kTapSumWide16)(sources, kr.k, kr.taps, s64, count, kr.divisor, limit, out);
        else
            PickKernel(kTapSum16)(sources, kr.k, kr.taps, s32, count, kr.divisor, limit, out);
    }
}

// Bytes per sum of a kernel.
size_t SumBytes(const BlurKernel &kr) { return kr.wide || kr.folded ? 8 : 4; }

// One row of weighted sums over the rectangle's samples from a padded row (image
// column x at padded pixel x + k, edges repeated), then the division and the limit.
// sources is work of 2k + 1 pointers.
template <typename P, typename O>
void BlurRow(const P *padded, O *out, void *sums, const BlurKernel &kr, uint32_t ch, size_t from, size_t to,
             uint32_t limit, const P **sources) {
    for (int32_t i = 0; i <= 2 * kr.k; ++i) sources[i] = padded + from + static_cast<size_t>(i) * ch;
    TapSum(sources, kr, static_cast<uint8_t *>(sums) + from * SumBytes(kr), to - from, limit, out + from);
}

// Fills padded pixels 0 .. width + 2k - 1 from a row of `stride` values per pixel, taking
// value `offset` of each pixel, `ch` values per padded pixel.
template <typename P, typename T>
void PadRow(P *padded, const T *row, uint32_t width, int32_t k, uint32_t ch, uint32_t stride,
            uint32_t offset) {
    const size_t kk = static_cast<size_t>(k);
    if constexpr (sizeof(P) == sizeof(T)) {
        if (stride == ch && offset == 0) {
            // Whole pixels: the inside in one copy, the edge pixels repeated.
            std::memcpy(padded + kk * ch, row, static_cast<size_t>(width) * ch * sizeof(P));
            for (size_t x = 0; x < kk; ++x) {
                std::memcpy(padded + x * ch, row, ch * sizeof(P));
                std::memcpy(padded + (kk + width + x) * ch, row + static_cast<size_t>(width - 1) * ch, ch * sizeof(P));
            }
            return;
        }
    }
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
    BlurKernel kernel;
    uint32_t width;
    void *padded;   // (width + 2k) x channels values
    void *sums;     // width x channels sums
    const void **sources;  // 2k + 1 pointers
};

template <typename T>
void BlurSamples(const RowPass &p, T *row, uint32_t ch, const RECT &rect) {
    const uint32_t limit = sizeof(T) == 2 ? 65535 : 255;
    auto *padded = static_cast<T *>(p.padded);
    PadRow(padded, row, p.width, p.kernel.k, ch, ch, 0);
    const size_t from = static_cast<size_t>(rect.left) * ch, to = static_cast<size_t>(rect.right) * ch;
    BlurRow(static_cast<const T *>(padded), row, p.sums, p.kernel, ch, from, to, limit,
            reinterpret_cast<const T **>(p.sources));
}

void BlurLuma(const RowPass &p, int16_t *yuv, uint32_t *values, const RECT &rect) {
    // The luma is the third value of each pixel; the sums and the padding use one channel.
    auto *padded = static_cast<uint8_t *>(p.padded);
    const size_t kk = static_cast<size_t>(p.kernel.k);
    for (size_t x = 0; x < kk; ++x) {
        padded[x] = static_cast<uint8_t>(yuv[2]);
        padded[kk + p.width + x] = static_cast<uint8_t>(yuv[static_cast<size_t>(p.width - 1) * 3 + 2]);
    }
    for (size_t x = 0; x < p.width; ++x)
        padded[kk + x] = static_cast<uint8_t>(yuv[x * 3 + 2]);
    const size_t from = static_cast<size_t>(rect.left), to = static_cast<size_t>(rect.right);
    // Y never exceeds 255, so 8-bit padding holds it; the quotients go to 32-bit values.
    BlurRow(static_cast<const uint8_t *>(padded), values, p.sums, p.kernel, 1, from, to, 255,
            reinterpret_cast<const uint8_t **>(p.sources));
    for (size_t x = from; x < to; ++x)
        yuv[x * 3 + 2] = static_cast<int16_t>(values[x]);
}

} // namespace

double GaussianSigma(int32_t radius) {
    return (2.0 * (0.1 * radius + 1.0) + 0.5) * 0.3333333333333333;
}

int32_t GaussianTapCount(double sigma) {
    return 1 + 2 * static_cast<int32_t>(std::trunc(3.0 * sigma));
}

namespace {

// The weights of a sigma before scaling: the mean of the Gaussian over each tap's unit
// interval, sampled 50 (centre: 51) times. Sample positions and the cut-off in double,
// as the taps' examples are given: the outer tap's last position lands exactly on
// 3 x sigma and counts.
struct GaussianWeights {
    double reach;
    long double twoSigma2;
    int32_t k;

    explicit GaussianWeights(double sigma)
        : reach(3.0 * sigma), twoSigma2(2.0L * sigma * sigma), k(static_cast<int32_t>(std::trunc(3.0 * sigma))) {}
    long double F(double x) const {
        return std::fabs(x) <= reach ? std::exp(-static_cast<long double>(x) * x / twoSigma2) : 0.0L;
    }
    // The weight of the tap d away from the centre.
    long double At(int32_t d) const {
        long double sum = 0;
        if (d == 0) {
            for (int j = 0; j <= 50; ++j)
                sum += F(-0.5 + 0.02 * j);
            return sum / 51.0L;
        }
        for (int j = 1; j <= 50; ++j)
            sum += F(d - 0.5 + 0.02 * j);
        return 0.02L * sum;
    }
    // The scale of the taps: the first weight that is not 0, from the outer end in.
    long double Scale() const {
        for (int32_t d = k; d >= 0; --d)
            if (const long double w = At(d); w != 0)
                return w;
        return 1.0L;
    }
};

uint16_t RoundTap(long double weight, long double scale) {
    const long double v = std::floor(weight / scale + 0.5L);
    return static_cast<uint16_t>(v > 65535 ? 65535 : v);
}

// Sum of the taps d = from .. to. Beyond a few thousand taps the runs of equal taps
// (they fall with d, from the scale's 1 up to a few hundred) are found by bisection.
uint64_t TapTail(const GaussianWeights &g, long double scale, int32_t from, int32_t to) {
    const auto tap = [&](int32_t d) { return RoundTap(g.At(d), scale); };
    uint64_t sum = 0;
    if (to - from < 4096) {
        for (int32_t d = from; d <= to; ++d) sum += tap(d);
        return sum;
    }
    for (int32_t d = from; d <= to;) {
        const uint16_t v = tap(d);
        const int64_t last = LastOfRun(d, to, [&](int64_t e) { return tap(static_cast<int32_t>(e)) == v; });
        sum += static_cast<uint64_t>(v) * static_cast<uint64_t>(last - d + 1);
        d = static_cast<int32_t>(last + 1);
    }
    return sum;
}

// The blur's taps for a bitmap whose pixels lie at most `reach` apart along either axis:
// 2 min(k, reach) + 1 taps, those past reach folded into the outermost. The same sums
// as the whole kernel, so the same integers.
int32_t BuildBlurKernel(int32_t radius, int64_t reach, KernelBuffer<uint16_t> *taps, BlurKernel *kr,
                        uint32_t limit) {
    const GaussianWeights g(GaussianSigma(radius));
    if (g.k < 0)
        return RES_NO_MEMORY;
    const int32_t k = static_cast<int32_t>(std::min<int64_t>(g.k, std::max<int64_t>(reach, 1)));
    taps->reset(AllocKernelArray<uint16_t>(2 * static_cast<size_t>(k) + 1).release());
    if (!*taps)
        return RES_NO_MEMORY;
    uint16_t *t = taps->get();
    const long double scale = g.Scale();
    const bool folded = k < g.k;
    uint64_t divisor = 0;
    for (int32_t d = 0; d <= k; ++d) {
        const uint16_t v = d == k && folded ? 0 : RoundTap(g.At(d), scale);
        t[k - d] = t[k + d] = v;
        divisor += d == 0 ? v : 2u * v;
    }
    *kr = BlurKernel{};
    kr->taps = t;
    kr->k = k;
    if (folded) {
        kr->edge = TapTail(g, scale, k, g.k);
        divisor += 2 * kr->edge;
        if (kr->edge <= 65535 && divisor <= INT32_MAX) {
            t[0] = t[2 * k] = static_cast<uint16_t>(kr->edge);
            kr->edge = 0;
        } else {
            kr->folded = true;
        }
    }
    kr->divisor64 = divisor;
    kr->divisor = static_cast<uint32_t>(std::min<uint64_t>(divisor, INT32_MAX));
    kr->wide = divisor * limit > UINT32_MAX;
    return 1;
}

// The reach of a bitmap's windows: past it every offset reads an edge pixel.
int64_t BlurReach(const BitmapDescriptor *bitmap) {
    return std::max<int64_t>(std::max(bitmap->width, bitmap->height), 1) - 1;
}

// The taps and the open context of one pass, with the rows' layout: what both the row
// pass and the two-pass blur start from.
struct BlurPass {
    KernelBuffer<uint16_t> taps;
    BlurKernel kr;
    RowAccessPtr context;
    uint32_t ch = 0, bits = 0, limit = 0;
    bool luma = false;  // the luminance of 8-bit colour rows only
};

// Builds the taps for the bitmap's reach, opens the context and takes its layout. A null
// bitmap gets the open's answer.
int32_t OpenBlurPass(BitmapDescriptor *bitmap, int32_t radius, uint32_t flags, BlurPass *pass) {
    // The limit of 16-bit rows: the widest sums any layout of this bitmap needs.
    int32_t result = BuildBlurKernel(radius, bitmap ? BlurReach(bitmap) : 0, &pass->taps, &pass->kr, 65535);
    if (result != 1)
        return result;
    result = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE, &pass->context);
    if (result != 1)
        return result;
    pass->ch = GetRowWorkChannels(pass->context.get());
    pass->bits = GetRowWorkBitsPerChannel(pass->context.get());
    pass->luma = (flags & BLUR_LUMINANCE) && pass->bits == 8 && pass->ch == 3;
    pass->limit = pass->bits == 16 ? 65535 : 255;
    pass->kr.wide = pass->kr.divisor64 * pass->limit > UINT32_MAX;
    return 1;
}

} // namespace

int32_t BuildGaussianKernel(uint16_t *taps, double sigma) {
    const GaussianWeights g(sigma);
    if (g.k < 0)
        return -1;
    const int32_t k = g.k, n = 1 + 2 * k;
    const size_t bytes = ArrayBytes(static_cast<uint64_t>(n), sizeof(long double));
    KernelBuffer<long double> work(bytes ? static_cast<long double *>(AllocMemory(bytes))
                                         : nullptr);
    if (!work)
        return -1;
    long double *w = work.get();
    for (int32_t d = 0; d <= k; ++d)
        w[k - d] = w[k + d] = g.At(d);
    int32_t first = 0;
    while (first < n && w[first] == 0)
        ++first;
    const long double scale = first < n ? w[first] : 1.0L;
    int64_t divisor = 0;
    for (int32_t i = 0; i < n; ++i) {
        taps[i] = RoundTap(w[i], scale);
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
    BlurPass blur;
    int32_t result = OpenBlurPass(bitmap, radius, flags, &blur);
    if (result != 1)
        return result;
    const BlurKernel &kr = blur.kr;
    RowAccessPtr &context = blur.context;
    RowAccessContext *raw = context.get();
    const int32_t k = kr.k;
    const uint32_t ch = blur.ch, bits = blur.bits;
    const uint32_t width = static_cast<uint32_t>(std::max(bitmap->width, 0));
    const bool luma = blur.luma;

    KernelBuffer<uint8_t> row(static_cast<uint8_t *>(AllocRowBuffer(raw)));
    KernelBuffer<int16_t> yuv;
    KernelBuffer<uint32_t> values;
    if ((flags & BLUR_LUMINANCE) && bits == 8) {
        const size_t bytes = ArrayBytes(GetRowWorkBytes(raw), 2);
        yuv.reset(bytes ? static_cast<int16_t *>(AllocMemory(bytes + 8)) : nullptr);
        values = AllocKernelArray<uint32_t>(width);
        if (!yuv || !values)
            return RES_NO_MEMORY;
    }
    const uint64_t paddedCount = (static_cast<uint64_t>(width) + 2 * static_cast<uint64_t>(k)) * ch;
    const size_t paddedBytes = ArrayBytes(paddedCount, bits == 16 ? 2 : 1);
    const size_t sumBytes = ArrayBytes(std::max<uint64_t>(static_cast<uint64_t>(width) * ch, 1), SumBytes(kr));
    KernelBuffer<void> padded(paddedBytes ? AllocMemory(paddedBytes) : nullptr);
    KernelBuffer<void> sums(sumBytes ? AllocMemory(sumBytes) : nullptr);
    KernelBuffer<const void *> sources(AllocKernelArray<const void *>(2 * static_cast<size_t>(k) + 1));
    if (!row || !padded || !sums || !sources)
        return RES_NO_MEMORY;

    result = BitmapHasRegion(bitmap) ? InitRegionRowProgress(raw, progressStart, progressEnd, bitmap)
                                     : InitRowProgress(raw, progressStart, progressEnd, bitmap);
    if (result != 1)
        return result;

    RECT rect{};
    GetBitmapRegionBounds(bitmap, nullptr, &rect);
    const RowPass pass{kr, width, padded.get(), sums.get(), sources.get()};
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        result = ReadRow(raw, row.get(), y, nullptr, nullptr);
        if (result != 1)
            return result;
        if (luma) {
            ConvertRowBGRToYUV16(row.get(), yuv.get(), width * 3);
            BlurLuma(pass, yuv.get(), values.get(), rect);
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

namespace {

// Vertical sums of one output row over the rect's columns: ring rows by bitmap row
// (slot r % slots), the window rows clamped to 0 .. height - 1. sources is work of
// 2k + 1 pointers.
template <typename P, typename O>
void BlurColumnsRow(P *const *ring, uint32_t slots, int64_t y, int64_t height, const BlurKernel &kr, size_t count,
                    void *sums, uint32_t limit, const P **sources, O *out) {
    const int32_t k = kr.k;
    for (int32_t i = 0; i <= 2 * k; ++i) {
        int64_t r = y - k + i;
        r = r < 0 ? 0 : (r > height - 1 ? height - 1 : r);
        sources[i] = ring[static_cast<size_t>(r % slots)];
    }
    TapSum(sources, kr, sums, count, limit, out);
}

// Both passes in one walk down the rows, for a bitmap without a region whose stored rows
// have the working layout (so a row written and read back is the row) and with nothing
// to report progress to: each row is blurred along itself once, into a ring of the rows
// the column windows need, and each output row goes straight into the bitmap once its
// window is held. The same sums as the two passes, so the same integers. Everything is
// allocated before the first row is written.
template <typename T>
int32_t GaussianBlurInOneWalk(RowAccessContext *raw, uint32_t width, int64_t height, uint32_t ch,
                              const BlurKernel &kr, void *rowBuffer) {
    const uint32_t limit = sizeof(T) == 2 ? 65535 : 255;
    const int32_t k = kr.k;
    const int32_t n = 2 * k + 1;
    const size_t samples = static_cast<size_t>(width) * ch;
    const uint32_t slots = static_cast<uint32_t>(std::max<int64_t>(std::min<int64_t>(n, height), 1));
    const size_t ringBytes = ArrayBytes(static_cast<uint64_t>(slots) * samples, sizeof(T));
    const size_t paddedBytes = ArrayBytes((static_cast<uint64_t>(width) + 2 * static_cast<uint64_t>(k)) * ch, sizeof(T));
    const size_t sumBytes = ArrayBytes(samples, SumBytes(kr));
    KernelBuffer<T> ring(ringBytes ? static_cast<T *>(AllocMemory(ringBytes)) : nullptr);
    KernelBuffer<T> padded(paddedBytes ? static_cast<T *>(AllocMemory(paddedBytes)) : nullptr);
    KernelBuffer<void> sums(sumBytes ? AllocMemory(sumBytes) : nullptr);
    KernelBuffer<const T *> sources(AllocKernelArray<const T *>(static_cast<size_t>(n)));
    if (!ring || !padded || !sums || !sources)
        return RES_NO_MEMORY;
    const auto slot = [&](int64_t r) { return ring.get() + static_cast<size_t>(r % slots) * samples; };
    int64_t loaded = -1;
    for (int64_t y = 0; y < height; ++y) {
        for (const int64_t last = std::min<int64_t>(y + k, height - 1); loaded < last;) {
            ++loaded;
            const T *row = static_cast<const T *>(ReadRowDirect(raw, rowBuffer, static_cast<int32_t>(loaded), nullptr, nullptr));
            PadRow(padded.get(), row, width, k, ch, ch, 0);
            for (int32_t i = 0; i < n; ++i) sources.get()[i] = padded.get() + static_cast<size_t>(i) * ch;
            TapSum(sources.get(), kr, sums.get(), samples, limit, slot(loaded));
        }
        for (int32_t i = 0; i < n; ++i) sources.get()[i] = slot(std::clamp<int64_t>(y - k + i, 0, height - 1));
        T *out = static_cast<T *>(ReadRowDirect(raw, rowBuffer, static_cast<int32_t>(y), nullptr, nullptr));
        TapSum(sources.get(), kr, sums.get(), samples, limit, out);
        const int32_t result = WriteRowDirect(raw, out, static_cast<int32_t>(y), nullptr, 0, 0);
        if (result != 1)
            return result;
    }
    return 1;
}

} // namespace

// Both passes over an upright bitmap. Everything the column pass needs is had before the
// row pass writes, so a refusal leaves the bitmap as it was.
static int32_t GaussianBlurUpright(BitmapDescriptor *bitmap, int32_t radius, uint32_t flags, int32_t progressDivisor) {
    const int32_t progressStart = 50 / progressDivisor + 1, progressEnd = 100 / progressDivisor;
    BlurPass blur;
    if (const int32_t opened = OpenBlurPass(bitmap, radius, flags, &blur); opened != 1)
        return opened;
    int32_t result = 1;
    const BlurKernel &kr = blur.kr;
    const int32_t k = kr.k, n = 2 * k + 1;
    RowAccessPtr &context = blur.context;
    RowAccessContext *raw = context.get();
    const uint32_t ch = blur.ch, bits = blur.bits, limit = blur.limit;
    const bool luma = blur.luma;
    const size_t sampleBytes = bits == 16 ? 2 : 1;

    RECT rect{};
    GetBitmapRegionBounds(bitmap, nullptr, &rect);
    const int64_t height = std::max(bitmap->height, 0);
    const int64_t columns = std::max<int64_t>(rect.right - rect.left, 0);
    const int64_t rows = std::max<int64_t>(rect.bottom - rect.top, 0);
    // Rows the windows reach: the rect's rows and k more each way, within the bitmap.
    const int64_t firstRow = std::max<int64_t>(rect.top - k, 0);
    const int64_t endRow = std::min<int64_t>(static_cast<int64_t>(rect.bottom) + k, height);
    void *callbackData = nullptr;
    if (!luma && !BitmapHasRegion(bitmap) && columns > 0 && rows > 0 && !GetStatusCallback(&callbackData)) {
        KernelBuffer<uint8_t> buffer(static_cast<uint8_t *>(AllocRowBuffer(raw)));
        if (!buffer)
            return RES_NO_MEMORY;
        if (ReadRowDirect(raw, buffer.get(), 0, nullptr, nullptr) != buffer.get()) {
            const uint32_t width = static_cast<uint32_t>(columns);
            result = bits == 16 ? GaussianBlurInOneWalk<uint16_t>(raw, width, height, ch, kr, buffer.get())
                                : GaussianBlurInOneWalk<uint8_t>(raw, width, height, ch, kr, buffer.get());
            if (result != 1)
                return result;
            buffer.reset();
            context.reset();
            MarkBitmapModified(bitmap);
            return 1;
        }
    }
    const size_t rowBytes = GetRowWorkBytes(raw);
    const uint32_t slots = static_cast<uint32_t>(std::max<int64_t>(std::min<int64_t>(n, height), 1));
    // The ring holds the rect's columns of each row: samples, or the luma of a pixel.
    const uint64_t ringSamples = static_cast<uint64_t>(columns) * (luma ? 1 : ch);
    // Rows are read straight into the copy: each keeps the read's slack.
    const size_t copyStride = rowBytes + 16;
    const size_t copyBytes = ArrayBytes(static_cast<uint64_t>(std::max<int64_t>(endRow - firstRow, 1)), copyStride);
    const size_t ringBytes = ArrayBytes(static_cast<uint64_t>(slots) * std::max<uint64_t>(ringSamples, 1),
                                        luma ? 1 : sampleBytes);
    const size_t sumBytes = ArrayBytes(std::max<uint64_t>(ringSamples, 1), SumBytes(kr));
    const size_t yuvBytes = luma ? ArrayBytes(static_cast<uint64_t>(std::max<int64_t>(columns, 1)) * 3, 2) : 1;
    const size_t tableBytes = ArrayBytes(slots, sizeof(void *));
    KernelBuffer<uint8_t> copy(copyBytes ? static_cast<uint8_t *>(AllocMemory(copyBytes)) : nullptr);
    KernelBuffer<uint8_t> ringData(ringBytes ? static_cast<uint8_t *>(AllocMemory(ringBytes)) : nullptr);
    KernelBuffer<void> sums(sumBytes ? AllocMemory(sumBytes) : nullptr);
    KernelBuffer<int16_t> yuv(yuvBytes ? static_cast<int16_t *>(AllocMemory(yuvBytes)) : nullptr);
    KernelBuffer<uint8_t *> ring(tableBytes ? static_cast<uint8_t **>(AllocMemory(tableBytes)) : nullptr);
    KernelBuffer<uint8_t> row(static_cast<uint8_t *>(AllocRowBuffer(raw)));
    KernelBuffer<const void *> sources(AllocKernelArray<const void *>(static_cast<size_t>(n)));
    // The luma pass stores its values in 32 bits before they go into the pixels.
    KernelBuffer<uint32_t> values(AllocKernelArray<uint32_t>(luma ? static_cast<size_t>(ringSamples) : 1));
    if (!copy || !ringData || !sums || !yuv || !ring || !row || !sources || !values)
        return RES_NO_MEMORY;
    const size_t ringRowBytes = static_cast<size_t>(std::max<uint64_t>(ringSamples, 1)) * (luma ? 1 : sampleBytes);
    for (uint32_t i = 0; i < slots; ++i) ring.get()[i] = ringData.get() + i * ringRowBytes;

    result = GaussianFilterRows(bitmap, radius, flags, 0, 50 / progressDivisor);
    if (result != 1)
        return result;

    // One progress step per column, as a pass along the columns would make them.
    ProgressRange progress{};
    result = StartRowsProgress(&progress, progressStart, progressEnd, static_cast<int32_t>(columns));
    if (result != 1)
        return result;
    if (columns == 0 || rows == 0) {
        MarkBitmapModified(bitmap);
        return 1;
    }

    // The rows as the row pass left them, read once; output rows replace them in place
    // while the ring keeps the originals the later windows need.
    const auto copyRow = [&](int64_t r) { return copy.get() + static_cast<size_t>(r - firstRow) * copyStride; };
    for (int64_t r = firstRow; r < endRow; ++r) {
        result = ReadRow(raw, copyRow(r), static_cast<int32_t>(r), nullptr, nullptr);
        if (result != 1)
            return result;
    }
    const size_t left = static_cast<size_t>(rect.left);
    const size_t count = static_cast<size_t>(ringSamples);
    if (!luma && !progress.callback) {
        // Without a status callback nothing can stop the pass: each row is stored as soon
        // as it is done, its windows read straight from the rows as read.
        const size_t offset = left * ch * sampleBytes;
        for (int64_t y = rect.top; y < rect.bottom; ++y) {
            for (int32_t i = 0; i <= 2 * k; ++i) {
                const int64_t r = std::clamp<int64_t>(y - k + i, 0, height - 1);
                sources.get()[i] = copyRow(r) + offset;
            }
            uint8_t *to = row.get() + offset;
            if (bits == 16)
                TapSum(reinterpret_cast<const uint16_t **>(sources.get()), kr, sums.get(), count, limit,
                       reinterpret_cast<uint16_t *>(to));
            else
                TapSum(reinterpret_cast<const uint8_t **>(sources.get()), kr, sums.get(), count, limit, to);
            // Only the region's pixels, all inside the rect, are stored from the row.
            result = WriteRowNoProgress(raw, row.get(), static_cast<int32_t>(y), nullptr, 0);
            if (result != 1)
                return result;
        }
        context.reset();
        MarkBitmapModified(bitmap);
        return 1;
    }
    auto load = [&](int64_t r) {
        uint8_t *slot = ring.get()[static_cast<size_t>(r % slots)];
        const uint8_t *from = copyRow(r);
        if (luma) {
            ConvertRowBGRToYUV16(from + left * 3, yuv.get(), static_cast<uint32_t>(columns * 3));
            for (size_t x = 0; x < count; ++x) slot[x] = static_cast<uint8_t>(yuv.get()[x * 3 + 2]);
        } else {
            std::memcpy(slot, from + left * ch * sampleBytes, count * sampleBytes);
        }
    };
    int64_t loaded = std::max<int64_t>(rect.top - k, 0) - 1;
    int64_t stepped = 0, written = columns;
    bool stopped = false;
    for (int64_t y = rect.top; y < rect.bottom; ++y) {
        for (const int64_t last = std::min<int64_t>(y + k, height - 1); loaded < last;) load(++loaded);
        uint8_t *out = copyRow(y);
        if (luma) {
            ConvertRowBGRToYUV16(out + left * 3, yuv.get(), static_cast<uint32_t>(columns * 3));
            BlurColumnsRow(ring.get(), slots, y, height, kr, count, sums.get(), 255,
                           reinterpret_cast<const uint8_t **>(sources.get()), values.get());
            for (size_t j = 0; j < count; ++j) yuv.get()[j * 3 + 2] = static_cast<int16_t>(values.get()[j]);
            ConvertRowYUV16ToBGR(out + left * 3, yuv.get(), static_cast<uint32_t>(columns * 3));
        } else if (bits == 16) {
            BlurColumnsRow(reinterpret_cast<uint16_t *const *>(ring.get()), slots, y, height, kr, count, sums.get(),
                           limit, reinterpret_cast<const uint16_t **>(sources.get()),
                           reinterpret_cast<uint16_t *>(out) + left * ch);
        } else {
            BlurColumnsRow(ring.get(), slots, y, height, kr, count, sums.get(), limit,
                           reinterpret_cast<const uint8_t **>(sources.get()), out + left * ch);
        }
        // The column steps, spread over the rows. A stop keeps the columns stepped so
        // far (the one whose step stopped included), as a pass along them would have.
        const int64_t due = (y - rect.top + 1) * columns / rows;
        while (!stopped && stepped < due) {
            result = StepRowsProgress(&progress);
            ++stepped;
            if (result != 1) {
                stopped = true;
                written = stepped;
            }
        }
    }
    // Store the rows; after a stop, the columns past the cut keep what the bitmap holds.
    for (int64_t y = rect.top; y < rect.bottom; ++y) {
        uint8_t *from = copyRow(y);
        if (stopped) {
            int32_t read = ReadRow(raw, row.get(), static_cast<int32_t>(y), nullptr, nullptr);
            if (read != 1)
                return read;
            const size_t cut = (left + static_cast<size_t>(written)) * ch * sampleBytes;
            std::memcpy(row.get() + left * ch * sampleBytes, from + left * ch * sampleBytes,
                        cut - left * ch * sampleBytes);
            from = row.get();
        }
        const int32_t stored = WriteRowNoProgress(raw, from, static_cast<int32_t>(y), nullptr, 0);
        if (stored != 1)
            return stored;
    }
    if (stopped)
        return result;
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
    // Upright bitmaps are blurred in place; others as an upright copy that replaces them
    // only when both passes went through.
    return WorkInOrientation(bitmap, BITMAP_ORIENTATION_TOP_LEFT,
                             [&](BitmapDescriptor *b) { return GaussianBlurUpright(b, radius, flags, d); });
}

PX_EXPORT int32_t PXAPI PX_GaussianFilterBitmap(BitmapDescriptor *bitmap, int32_t radius) {
    if (const int32_t entry = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED); entry != RES_SUCCESS)
        return entry;
    return GaussianBlurBitmap(bitmap, radius, 1, 1);
}
