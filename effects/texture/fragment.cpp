// Fragment: every pixel the mean of the four pixels displaced diagonally from it by the
// offset, scaled by the opacity, as through a shattered lens. The rows within reach of
// the displacement are held as read, since the displaced pixels lie rows above and below.
#include "effects/texture/texture_kernels.h"
#include "effects/texture/texture.h"
#include "frame/scoped.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// One column of row i: the four samples at (x -+ d, i -+ d), each position stopped at
// the area's edge rows and columns. The definition of the effect.
template <typename T>
void FragmentPixel(T *out, const T *up, const T *down, int32_t x, int64_t d, int32_t left, int32_t right,
                   uint32_t channels, double w) {
    const size_t xl = static_cast<size_t>(std::max<int64_t>(x - d, left)) * channels;
    const size_t xr = static_cast<size_t>(std::min<int64_t>(x + d, right - 1)) * channels;
    T *o = out + static_cast<size_t>(x) * channels;
    for (uint32_t c = 0; c < channels; ++c) {
        const auto a = static_cast<int32_t>((static_cast<double>(up[xl + c]) + down[xr + c]) * w);
        const auto b = static_cast<int32_t>((static_cast<double>(down[xl + c]) + up[xr + c]) * w);
        o[c] = static_cast<T>((a + b) / 2);
    }
}

// A multiplier m with (p x m) >> shift == trunc(p x w) for every pair sum p of the sample
// width (0 .. 2 x the largest sample), or 0 when none near w x 2^shift does it.
template <typename T>
uint32_t PairMultiplier(double w) {
    constexpr uint32_t shift = sizeof(T) == 2 ? 32 : 16;
    constexpr uint64_t largest = sizeof(T) == 2 ? 131070 : 510;
    const double scaled = std::floor(w * static_cast<double>(uint64_t{1} << shift));
    for (double candidate : {scaled, scaled + 1}) {
        if (candidate < 1 || candidate >= static_cast<double>(uint64_t{1} << (sizeof(T) == 2 ? 32 : 16)))
            continue;
        const auto m = static_cast<uint64_t>(candidate);
        bool same = true;
        for (uint64_t p = 0; p <= largest && same; ++p)
            same = ((p * m) >> shift) == static_cast<uint64_t>(static_cast<int32_t>(static_cast<double>(p) * w));
        if (same)
            return static_cast<uint32_t>(m);
    }
    return 0;
}

// Row i of the area into out. Columns whose displaced columns stay inside the area run
// through the vector kernel when a pair multiplier stands for the weight.
template <typename T, typename Rows>
void FragmentRow(T *out, const Rows &rows, int32_t i, int32_t n, int64_t d, int32_t left, int32_t right,
                 uint32_t channels, double w, uint32_t multiplier) {
    const T *up = static_cast<const T *>(rows[std::max<int64_t>(i - d, 0)]);
    const T *down = static_cast<const T *>(rows[std::min<int64_t>(i + d, n - 1)]);
    const int64_t first = static_cast<int64_t>(left) + d, last = static_cast<int64_t>(right) - 1 - d;
    if (multiplier == 0 || first > last) {
        for (int32_t x = left; x < right; ++x) FragmentPixel(out, up, down, x, d, left, right, channels, w);
        return;
    }
    for (int64_t x = left; x < first; ++x)
        FragmentPixel(out, up, down, static_cast<int32_t>(x), d, left, right, channels, w);
    const size_t start = static_cast<size_t>(first) * channels, count = static_cast<size_t>(last - first + 1) * channels;
    const size_t reach = static_cast<size_t>(d) * channels;
    if constexpr (sizeof(T) == 2)
        PickKernel(kFragmentRun16)(up + start, down + start, out + start, count, reach, multiplier);
    else
        PickKernel(kFragmentRun8)(up + start, down + start, out + start, count, reach, multiplier);
    for (int64_t x = last + 1; x < right; ++x)
        FragmentPixel(out, up, down, static_cast<int32_t>(x), d, left, right, channels, w);
}

int32_t FragmentImpl(BitmapDescriptor *bitmap, int32_t offset, uint32_t opacity) {
    RowAccessPtr context;
    int32_t result = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE, &context);
    if (result != RES_SUCCESS)
        return result;
    RECT rect{};
    GetBitmapRegionBoundsAlt(bitmap, nullptr, &rect);
    result = BitmapHasRegion(bitmap) ? InitRegionRowProgress(context.get(), 1, 100, bitmap)
                                     : InitRowProgress(context.get(), 1, 100, bitmap);
    if (result != RES_SUCCESS)
        return result;
    const uint32_t bits = GetRowWorkBitsPerChannel(context.get());
    const uint32_t channels = GetRowWorkChannels(context.get());
    if (bits != 8 && bits != 16)
        return RES_SUCCESS;

    // The four diagonal neighbours at -d are those at d, so a negative offset pictures as
    // its positive (the clamps hold only for d >= 0).
    const int64_t d = std::llabs(static_cast<int64_t>(offset));
    const int32_t n = std::max(rect.bottom - rect.top, 0);
    // Row i needs the area's rows i - d and i + d as read: a ring of the 2d + 1 rows around
    // it (all rows when the area is shorter) holds them, each row read once before it is
    // written. Everything is allocated before the first row is written.
    const uint32_t slots = static_cast<uint32_t>(std::max<int64_t>(std::min<int64_t>(2 * d + 1, n), 1));
    const uint32_t rowBytes = GetRowWorkBytes(context.get());
    const size_t slotBytes = (static_cast<size_t>(rowBytes) + 15) & ~size_t{15};
    KernelBuffer<uint8_t> ring =
        slots <= SIZE_MAX / slotBytes ? AllocKernelArray<uint8_t>(slots * slotBytes) : KernelBuffer<uint8_t>();
    KernelBuffer<void *> rows = AllocKernelArray<void *>(slots);
    KernelBuffer<uint8_t> out = AllocKernelArray<uint8_t>(rowBytes);
    if (!ring || !rows || !out)
        return RES_NO_MEMORY;
    for (uint32_t k = 0; k < slots; ++k) rows.get()[k] = ring.get() + k * slotBytes;
    // The window of the ring for row i: index j of the area lives in slot j mod slots.
    struct Window {
        void *const *slots;
        uint32_t count;
        void *operator[](int64_t j) const { return slots[static_cast<uint64_t>(j) % count]; }
    } const held{rows.get(), slots};

    const double w = opacity * 0.005;
    const uint32_t multiplier = bits == 16 ? PairMultiplier<uint16_t>(w) : PairMultiplier<uint8_t>(w);
    int64_t read = 0;
    for (int32_t i = 0; i < n; ++i) {
        for (const int64_t last = std::min<int64_t>(i + d, n - 1); read <= last; ++read) {
            result = ReadRow(context.get(), held[read], static_cast<int32_t>(rect.top + read), nullptr, nullptr);
            if (result != RES_SUCCESS)
                return result;
        }
        std::memcpy(out.get(), held[i], rowBytes);
        if (bits == 16)
            FragmentRow(reinterpret_cast<uint16_t *>(out.get()), held, i, n, d, rect.left, rect.right, channels, w,
                        multiplier);
        else
            FragmentRow(out.get(), held, i, n, d, rect.left, rect.right, channels, w, multiplier);
        result = WriteRow(context.get(), out.get(), rect.top + i, nullptr, 0);
        if (result != RES_SUCCESS)
            return result;
    }
    MarkBitmapModified(bitmap);
    return RES_SUCCESS;
}

} // namespace

PX_EXPORT int32_t PXAPI PX_FragmentBitmap(BitmapDescriptor *bitmap, int32_t offset, uint32_t opacity) {
    const int32_t result = CheckBitmapEntry(bitmap, ENTRY_NULL_IS_FAILURE);
    if (result != RES_SUCCESS)
        return result;
    if (opacity > 100)
        return RES_INVALID_PARAMETER;
    return WorkInOrientation(bitmap, 1,
                             [offset, opacity](BitmapDescriptor *b) { return FragmentImpl(b, offset, opacity); });
}
