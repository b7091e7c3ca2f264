// Fragment: every pixel the mean of the four pixels displaced diagonally from it by the
// offset, scaled by the opacity, as through a shattered lens. Every row of the area is
// held, since the displaced pixels lie rows above and below.
#include "effects/texture/texture.h"
#include "frame/scoped.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Row i of the area into out: column x takes the four samples at (x -+ d, i -+ d), each
// position stopped at the area's edge rows and columns.
template <typename T>
void FragmentRow(T *out, void *const *rows, int32_t i, int32_t n, int64_t d, int32_t left, int32_t right,
                 uint32_t channels, double w) {
    const T *up = static_cast<const T *>(rows[std::max<int64_t>(i - d, 0)]);
    const T *down = static_cast<const T *>(rows[std::min<int64_t>(i + d, n - 1)]);
    for (int32_t x = left; x < right; ++x) {
        const size_t xl = static_cast<size_t>(std::max<int64_t>(x - d, left)) * channels;
        const size_t xr = static_cast<size_t>(std::min<int64_t>(x + d, right - 1)) * channels;
        T *o = out + static_cast<size_t>(x) * channels;
        for (uint32_t c = 0; c < channels; ++c) {
            const auto a = static_cast<int32_t>((static_cast<double>(up[xl + c]) + down[xr + c]) * w);
            const auto b = static_cast<int32_t>((static_cast<double>(down[xl + c]) + up[xr + c]) * w);
            o[c] = static_cast<T>((a + b) / 2);
        }
    }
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

    void **raw = nullptr;
    result = ReadRectRows(context.get(), &raw, &rect);
    const int32_t n = std::max(rect.bottom - rect.top, 0);
    struct Rows {
        void **rows;
        int32_t n;
        ~Rows() { FreeRowBufferArrays(rows, nullptr, n); }
    } held{raw, n};
    if (result != RES_SUCCESS)
        return result;
    const uint32_t rowBytes = GetRowWorkBytes(context.get());
    KernelBuffer<uint8_t> out = AllocKernelArray<uint8_t>(rowBytes);
    if (!out)
        return RES_NO_MEMORY;

    // The four diagonal neighbours at -d are those at d, so a negative offset pictures as
    // its positive (the clamps hold only for d >= 0).
    const int64_t d = std::llabs(static_cast<int64_t>(offset));
    const double w = opacity * 0.005;
    for (int32_t i = 0; i < n; ++i) {
        std::memcpy(out.get(), raw[i], rowBytes);
        if (bits == 16)
            FragmentRow(reinterpret_cast<uint16_t *>(out.get()), raw, i, n, d, rect.left, rect.right, channels, w);
        else
            FragmentRow(out.get(), raw, i, n, d, rect.left, rect.right, channels, w);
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
