// Ocean: the lower half of the area a rippled reflection of the upper half, as if the
// scene stood above water. Each lower row blends with a mirrored upper row chosen with a
// vertical cosine wobble, shifted sideways by a sine ripple that grows towards the bottom.
#include "effects/texture/texture.h"
#include "frame/scoped.h"

#include <cmath>

namespace {

constexpr double kOceanPi = 3.1415926535;

struct OceanRowJob {
    const void *mirror;    // the upper row reflected into this one
    const double *ripple;  // sin(i 2 pi frequency / (W - 1)) for column i of the area
    double t;              // distance into the lower half, 0..1
    double amplitude;      // trunc(amplitude t)
    bool fadeOut;          // fade non-zero: the reflection gives way to the image
    RECT rect;
};

template <typename T>
void OceanRow(const OceanRowJob &job, T *row, uint32_t channels) {
    constexpr double top = sizeof(T) == 1 ? 255.0 : 65535.0;
    const T *mirror = static_cast<const T *>(job.mirror);
    const double own = job.fadeOut ? job.t : 1 - job.t;
    const double other = job.fadeOut ? 1 - job.t : job.t;
    const double left = job.rect.left, right = job.rect.right - 1;
    for (int32_t x = job.rect.left; x < job.rect.right; ++x) {
        const double shifted = x + std::trunc(job.ripple[x - job.rect.left] * job.amplitude);
        const auto sx = static_cast<size_t>(std::clamp(shifted, left, right));
        T *c = row + static_cast<size_t>(x) * channels;
        const T *m = mirror + sx * channels;
        for (uint32_t ch = 0; ch < channels; ++ch)
            c[ch] = static_cast<T>(std::clamp(c[ch] * own + m[ch] * other, 0.0, top));
    }
}

int32_t OceanImpl(BitmapDescriptor *bitmap, uint32_t amplitude, uint32_t frequency, int32_t fade) {
    if (bitmap == nullptr || !(bitmap->flags & BITMAP_FLAG_ALLOCATED))
        return RES_FAILURE;
    RECT rect{};
    GetBitmapRegionBounds(bitmap, nullptr, &rect);
    if (rect.right <= rect.left || rect.bottom <= rect.top)
        return RES_INVALID_PARAMETER;
    const int32_t w = rect.right - rect.left, h = rect.bottom - rect.top, half = (h + 1) / 2;

    RowAccessPtr context;
    int32_t result = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE, &context);
    if (result != RES_SUCCESS)
        return result;
    const uint32_t rowBytes = GetRowWorkBytes(context.get());
    // Upper rows in reverse: entry k is k rows above the lower half.
    KernelBuffer<uint8_t> upper = AllocKernelArray<uint8_t>(static_cast<size_t>(half) * rowBytes);
    if (!upper)
        return RES_NO_MEMORY;
    for (int32_t k = 0; k < half; ++k)
        if ((result = ReadRow(context.get(), upper.get() + static_cast<size_t>(k) * rowBytes,
                              rect.top + half - 1 - k, nullptr, nullptr)) != RES_SUCCESS)
            return result;
    KernelBuffer<uint8_t> row(static_cast<uint8_t *>(AllocRowBuffer(context.get())));
    KernelBuffer<double> ripple = AllocKernelArray<double>(static_cast<size_t>(w));
    if (!row || !ripple)
        return RES_NO_MEMORY;
    // One column has no width to ripple across (W - 1 = 0): no sideways shift.
    for (int32_t i = 0; i < w; ++i)
        ripple.get()[i] = w > 1 ? std::sin(i * 2 * kOceanPi * frequency / (w - 1)) : 0.0;

    const RECT lower{rect.left, rect.top + half, rect.right, rect.bottom};
    if ((result = InitRectRowProgressFull(context.get(), &lower, bitmap)) != RES_SUCCESS)
        return result;
    const uint32_t channels = GetRowWorkChannels(context.get());
    const bool wide = GetRowWorkBitsPerChannel(context.get()) == 16;
    OceanRowJob job{};
    job.ripple = ripple.get();
    job.fadeOut = fade != 0;
    job.rect = rect;
    // The vertical wobble's step; rows below the upper half exist only when h > 1.
    const double wobble = h > 1 ? 2 * kOceanPi * frequency / (h - 1) : 0.0;
    for (int32_t y = lower.top; y < lower.bottom; ++y) {
        if ((result = ReadRow(context.get(), row.get(), y, nullptr, nullptr)) != RES_SUCCESS)
            return result;
        const int32_t d = y - lower.top + (half % 2 == 0 ? 1 : 0);
        job.t = static_cast<double>(d) / half;
        job.amplitude = std::trunc(amplitude * job.t);
        const double k = d + std::trunc(job.amplitude * std::cos(wobble * d));
        job.mirror = upper.get() + static_cast<size_t>(std::clamp(k, 0.0, half - 1.0)) * rowBytes;
        if (wide)
            OceanRow(job, reinterpret_cast<uint16_t *>(row.get()), channels);
        else
            OceanRow(job, row.get(), channels);
        if ((result = WriteRow(context.get(), row.get(), y, nullptr, 0)) != RES_SUCCESS)
            return result;
    }
    MarkBitmapModified(bitmap);
    return RES_SUCCESS;
}

} // namespace

PX_EXPORT int32_t PXAPI PX_OceanBitmap(BitmapDescriptor *bitmap, uint32_t amplitude, uint32_t frequency,
                                       int32_t fade) {
    const int32_t result = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED | ENTRY_NEEDS_PIXELS);
    if (result != RES_SUCCESS)
        return result;
    return WorkInOrientation(bitmap, 1, [amplitude, frequency, fade](BitmapDescriptor *b) {
        return OceanImpl(b, amplitude, frequency, fade);
    });
}
