// Wind: bright streaks blown across the image. Every pixel looks back upwind along a line
// of a random length and takes the brightest pixel there, blended with its own value the
// more the farther away that pixel lies; lengths vary from one line across the wind to the
// next and blend linearly between neighbours. The runtime generator is not seeded here.
#include "effects/texture/texture.h"
#include "frame/scoped.h"

#include <cmath>
#include <cstring>

namespace {

constexpr double kWindPi = 3.1415926535;
// A drawn length is (rand() mod L) + 1, so no streak is longer than this whatever L is:
// offsets, weights and rows beyond it are never looked at.
constexpr int64_t kLongestDrawnStreak = int64_t{RUNTIME_RAND_MAX} + 1;

struct WindGeometry {
    int32_t width;     // of the bitmap
    int32_t height;
    int32_t longest;   // longest streak that can be drawn
    const int32_t *dx; // column offset of sample k
    const int32_t *dy; // rows above the pixel of sample k
    int32_t minDx;
    int32_t maxDx;
    const int32_t *lengths;
    int32_t lengthCount;
    const double *spread;  // 100 i / (100 - opacity) for streak length i; null at opacity 100
    double cosine;
    double sine;
    double c0;
    RECT rect;
};

// Blend weight of the k-th sample of a streak of length i: 100 k / spread[i], truncated.
inline int32_t StreakWeight(const WindGeometry &g, int32_t i, int32_t k) {
    return g.spread ? static_cast<int32_t>(100.0 * k / g.spread[i]) : 0;
}

// Row y: samples[k] points at bitmap row y - dy[k] (clamped) for k < longest.
template <typename T, int Channels, bool Clamp>
void WindPixel(const WindGeometry &g, const T *const *samples, const T *own, T *o, int32_t x, int32_t y) {
    const double s = g.c0 + (y - g.height / 2) * g.cosine + (x - g.width / 2) * g.sine;
    const int32_t j = static_cast<int32_t>(std::clamp(std::trunc(s), 0.0, static_cast<double>(g.lengthCount - 2)));
    const double f = std::fabs(s) - std::trunc(std::fabs(s));
    const int32_t l1 = g.lengths[j], l2 = g.lengths[j + 1];
    const int32_t lmax = std::max(l1, l2), lmin = std::min(l1, l2);
    const T *best = nullptr, *bestShort = nullptr;
    int32_t top = -1, kA = 0, kB = 0;
    for (int32_t k = 0; k < lmax; ++k) {
        int32_t column = x + g.dx[k];
        if constexpr (Clamp)
            column = std::clamp(column, 0, g.width - 1);
        const T *p = samples[k] + static_cast<size_t>(column) * Channels;
        const int32_t level = Channels == 1 ? p[0] : p[1];
        if (level >= top) {  // a later sample wins a tie
            top = level;
            best = p;
            kA = k;
        }
        if (k == lmin - 1) {
            bestShort = best;
            kB = kA;
        }
    }
    const int32_t w1 = StreakWeight(g, lmax, kA), w2 = StreakWeight(g, lmin, kB);
    for (int c = 0; c < Channels; ++c) {
        const int32_t vA = (best[c] * (100 - w1) + own[c] * w1) / 100;
        const int32_t vB = (bestShort[c] * (100 - w2) + own[c] * w2) / 100;
        const double v = l1 >= l2 ? vA * (1 - f) + vB * f : vB * (1 - f) + vA * f;
        o[c] = static_cast<T>(v);
    }
}

template <typename T, int Channels>
void WindRow(const WindGeometry &g, void *const *rowPointers, const void *ownRow, void *outRow, int32_t y) {
    const auto *samples = reinterpret_cast<const T *const *>(rowPointers);
    const T *own = static_cast<const T *>(ownRow);
    T *out = static_cast<T *>(outRow);
    // Columns whose every sample lies inside the bitmap need no clamp.
    const int32_t safeLeft = std::max(g.rect.left, -g.minDx);
    const int32_t safeRight = std::min(g.rect.right, g.width - g.maxDx);
    for (int32_t x = g.rect.left; x < g.rect.right; ++x) {
        const size_t at = static_cast<size_t>(x) * Channels;
        if (x >= safeLeft && x < safeRight)
            WindPixel<T, Channels, false>(g, samples, own + at, out + at, x, y);
        else
            WindPixel<T, Channels, true>(g, samples, own + at, out + at, x, y);
    }
}

using WindRowFunction = void (*)(const WindGeometry &, void *const *, const void *, void *, int32_t);

int32_t WindImpl(BitmapDescriptor *bitmap, uint32_t length, int32_t theta, uint32_t opacity) {
    if (bitmap == nullptr)
        return RES_FAILURE;
    RowAccessPtr context;
    int32_t result = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE, &context);
    if (result != RES_SUCCESS)
        return result;
    WindGeometry g{};
    g.width = bitmap->width;
    g.height = bitmap->height;
    g.longest = static_cast<int32_t>(std::min<int64_t>(length, kLongestDrawnStreak));
    const double a = theta * kWindPi * 5.555555555555556e-05;
    g.cosine = std::cos(a);
    g.sine = std::sin(a);

    // Rows held: those within the longest streak of the current row, clamped to the
    // bitmap, at most every row once (bitmap row r in slot r mod held).
    const int64_t reach = int64_t{g.longest} + 1;
    const int64_t held = std::min<int64_t>(2 * reach + 1, std::max(g.height, 1));
    const uint32_t rowBytes = GetRowWorkBytes(context.get());
    if (static_cast<uint64_t>(held) > SIZE_MAX / 2 / std::max<uint32_t>(rowBytes, 1))
        return RES_NO_MEMORY;
    KernelBuffer<uint8_t> ring = AllocKernelArray<uint8_t>(static_cast<size_t>(held) * rowBytes);
    KernelBuffer<int32_t> offsets = AllocKernelArray<int32_t>(2 * static_cast<size_t>(g.longest));
    if (!ring || !offsets)
        return RES_NO_MEMORY;
    int32_t *dx = offsets.get(), *dy = offsets.get() + g.longest;
    g.minDx = g.maxDx = 0;
    for (int32_t i = 0; i < g.longest; ++i) {
        dx[i] = static_cast<int32_t>(i * g.cosine);
        dy[i] = static_cast<int32_t>(i * g.sine);
        g.minDx = std::min(g.minDx, dx[i]);
        g.maxDx = std::max(g.maxDx, dx[i]);
    }
    g.dx = dx;
    g.dy = dy;

    const double across = std::fabs(g.width * g.sine) + std::fabs(g.height * g.cosine);
    const int64_t m = static_cast<int64_t>(across) + 3;
    KernelBuffer<int32_t> lengths = AllocKernelArray<int32_t>(static_cast<size_t>(m + 1));
    if (!lengths)
        return RES_NO_MEMORY;
    for (int64_t j = 0; j <= m; ++j)
        lengths.get()[j] = static_cast<int32_t>(static_cast<uint32_t>(RuntimeRand()) % length) + 1;
    g.lengths = lengths.get();
    g.lengthCount = static_cast<int32_t>(m + 1);

    KernelBuffer<double> spread = AllocKernelArray<double>(static_cast<size_t>(g.longest) + 1);
    KernelBuffer<void *> pointers = AllocKernelArray<void *>(static_cast<size_t>(g.longest));
    KernelBuffer<uint8_t> out = AllocKernelArray<uint8_t>(rowBytes);
    if (!spread || !pointers || !out)
        return RES_NO_MEMORY;
    for (int32_t i = 0; i <= g.longest; ++i)
        spread.get()[i] = 100.0 * i / (100.0 - opacity);
    g.spread = opacity < 100 ? spread.get() : nullptr;
    g.c0 = std::trunc((std::fabs((g.width - 1) * g.sine) + std::fabs(g.height * g.cosine) - g.height) * 0.5 +
                      g.height / 2) +
           1;

    result = BitmapHasRegion(bitmap) ? InitRegionRowProgressFull(context.get(), bitmap)
                                     : InitRowProgressFull(context.get(), bitmap);
    if (result != RES_SUCCESS)
        return result;
    GetBitmapRegionBounds(bitmap, nullptr, &g.rect);

    WindRowFunction row = nullptr;
    const bool wide = GetRowWorkBitsPerChannel(context.get()) == 16;
    if (GetRowWorkChannels(context.get()) == 1)
        row = wide ? WindRow<uint16_t, 1> : WindRow<uint8_t, 1>;
    else
        row = wide ? WindRow<uint16_t, 3> : WindRow<uint8_t, 3>;
    auto slot = [&](int64_t r) { return ring.get() + static_cast<size_t>(r % held) * rowBytes; };
    const int64_t last = int64_t{g.height} - 1;
    int64_t next = std::max<int64_t>(int64_t{g.rect.top} - reach, 0);
    for (int32_t y = g.rect.top; y < g.rect.bottom; ++y) {
        for (; next <= std::min<int64_t>(int64_t{y} + reach, last); ++next)
            if ((result = ReadRow(context.get(), slot(next), static_cast<int32_t>(next), nullptr, nullptr)) !=
                RES_SUCCESS)
                return result;
        for (int32_t k = 0; k < g.longest; ++k)
            pointers.get()[k] = slot(std::clamp<int64_t>(int64_t{y} - dy[k], 0, last));
        std::memcpy(out.get(), slot(y), rowBytes);
        row(g, pointers.get(), slot(y), out.get(), y);
        if ((result = WriteRow(context.get(), out.get(), y, nullptr, 0)) != RES_SUCCESS)
            return result;
    }
    MarkBitmapModified(bitmap);
    return RES_SUCCESS;
}

} // namespace

PX_EXPORT int32_t PXAPI PX_WindBitmap(BitmapDescriptor *bitmap, uint32_t length, int32_t angle, uint32_t opacity) {
    const int32_t result = CheckBitmapEntry(bitmap, ENTRY_NULL_IS_FAILURE | ENTRY_REFUSE_SIGNED);
    if (result != RES_SUCCESS)
        return result;
    if (length == 0 || angle < -36000 || angle > 36000 || opacity > 100)
        return RES_INVALID_PARAMETER;
    if (length <= 2)
        return ReportProgressDone(bitmap);
    if (angle < 0)
        angle += 36000;
    // The worker looks upwind.
    const int32_t theta = angle == 0 ? -18000 : angle + 18000;
    return WorkInOrientation(bitmap, 1, [length, theta, opacity](BitmapDescriptor *b) {
        return WindImpl(b, length, theta, opacity);
    });
}
