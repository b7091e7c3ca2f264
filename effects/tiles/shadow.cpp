// Shadow: a cast-light relief. Each pixel gets the directional gradient of its 3 x 3
// neighbourhood (one of eight compass kernels) added unscaled, where its sample reaches a
// threshold. Neighbours come from a second context on the same bitmap, read ahead of the
// rows written back, so every row is shaded from the unchanged image.
#include "filters/filters.h"
#include "filters/spatial_kernels.h"
#include "frame/scoped.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kModeGrey = 1;

// Weights of the row above, the current row and the row below, each left, centre, right.
constexpr int32_t kShadowKernels[8][9] = {
    {-1, 0, 1, -2, 0, 2, 0, 0, 0},   {0, 1, 2, -1, 0, 1, -2, -1, 0},
    {1, 2, 1, 0, 0, 0, -1, -2, -1},  {2, 1, 0, 1, 0, -1, 0, -1, -2},
    {1, 0, -1, 2, 0, -2, 0, 0, 0},   {0, -1, -2, 1, 0, -1, 2, 1, 0},
    {-1, -2, -1, 0, 0, 0, 1, 2, 1},  {-2, -1, 0, -1, 0, 1, 0, 1, 2},
};

uint32_t LevelLimit(const BitmapDescriptor *bitmap) {
    if (bitmap->colorOrder == BITMAP_ORDER_GRAY && bitmap->bitsPerPixel == 12) return 4095;
    if ((bitmap->colorOrder == BITMAP_ORDER_GRAY && bitmap->bitsPerPixel == 16) || bitmap->bitsPerPixel == 48 ||
        bitmap->bitsPerPixel == 64)
        return 65535;
    return 255;
}

// One row pass: ring rows hold width + 2 neighbour pixels of `nc` samples (pixel x at
// position x + 1); the working row has `channels` samples per pixel. This is the
// definition; the per-channel pass below gives the same samples through the spatial
// filter's row kernels.
template <typename T>
void AddShadowRows(void *const *ring, void *rowBuffer, const RECT &rect, uint32_t channels, uint32_t above,
                   uint32_t current, uint32_t below, uint32_t direction, uint32_t level, uint32_t nc) {
    constexpr int32_t top = sizeof(T) == 1 ? 255 : 65535;
    const int32_t *k = kShadowKernels[direction];
    const T *rows[3] = {static_cast<const T *>(ring[above]), static_cast<const T *>(ring[current]),
                        static_cast<const T *>(ring[below])};
    T *row = static_cast<T *>(rowBuffer);
    for (int32_t x = rect.left; x < rect.right; ++x) {
        T *pixel = row + static_cast<size_t>(x) * channels;
        for (uint32_t c = 0; c < nc; ++c) {
            // Neighbours x - 1, x, x + 1 sit at ring positions x, x + 1, x + 2.
            const size_t at = static_cast<size_t>(x) * nc + c;
            int32_t d = 0;
            for (int r = 0; r < 3; ++r) {
                const T *n = rows[r] + at;
                d += k[3 * r] * n[0] + k[3 * r + 1] * n[nc] + k[3 * r + 2] * n[2 * nc];
            }
            if (pixel[c] < level) d = 0;
            if (nc == 1) {
                // One neighbour channel: its gradient goes to every sample of the pixel.
                for (uint32_t s = 0; s < channels; ++s) pixel[s] = static_cast<T>(std::clamp(pixel[s] + d, 0, top));
            } else {
                pixel[c] = static_cast<T>(std::clamp(pixel[c] + d, 0, top));
            }
        }
    }
}

// Mode 0: the neighbours are the pixel's own channels, so sample + gradient is the
// correlation with the kernel plus 1 at its centre, limited as the spatial filter limits
// (divisor 1, bias 0); samples below the level keep their value. The samples are the
// ring's current row, so the row to write is made from it alone.
template <typename T>
void AddShadowRowsPerChannel(void *const *ring, void *rowBuffer, const RECT &rect, uint32_t channels,
                             uint32_t above, uint32_t current, uint32_t below, const SpatialFilterKernel *kernel,
                             uint32_t level, T *shaded, int32_t *sums) {
    const size_t offset = static_cast<size_t>(rect.left) * channels;
    const T *rows[3] = {static_cast<const T *>(ring[above]) + offset, static_cast<const T *>(ring[current]) + offset,
                        static_cast<const T *>(ring[below]) + offset};
    const uint32_t columns = static_cast<uint32_t>(rect.right - rect.left);
    const size_t count = static_cast<size_t>(columns) * channels;
    T *row = static_cast<T *>(rowBuffer) + offset;
    if constexpr (sizeof(T) == 2) {
        PickKernel(kConvolve3x3Row16)(columns, kernel, shaded, rows[0], rows[1], rows[2], channels, 2 * channels, sums);
        PickKernel(kKeepBelowLevel16)(rows[1] + channels, shaded, row, count, level);
    } else {
        PickKernel(kConvolve3x3Row8)(columns, kernel, shaded, rows[0], rows[1], rows[2], channels, 2 * channels, sums);
        PickKernel(kKeepBelowLevel8)(rows[1] + channels, shaded, row, count, level);
    }
}

struct ShadowWork {
    RowAccessPtr main, neighbours;
    KernelBuffer<uint8_t> mainRow, neighbourRow, ring, shaded;
    KernelBuffer<int32_t> sums;
};

int32_t AddShadowImpl(BitmapDescriptor *bitmap, uint32_t direction, uint32_t level, uint32_t mode, int32_t,
                      int32_t) {
    if (direction > 7 || mode > 1) return RES_INVALID_PARAMETER;
    ShadowWork work;
    int32_t result = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE, &work.main);
    if (result != RES_SUCCESS) return result;
    const bool region = BitmapHasRegion(bitmap) != 0;
    RECT rect{0, 0, bitmap->width, bitmap->height};
    if (region) GetBitmapRegionBounds(bitmap, nullptr, &rect);
    rect.left = std::max(rect.left, 0);
    rect.top = std::max(rect.top, 0);
    rect.right = std::min(rect.right, bitmap->width);
    rect.bottom = std::min(rect.bottom, bitmap->height);

    const uint32_t channels = GetRowWorkChannels(work.main.get());
    const uint32_t bits = GetRowWorkBitsPerChannel(work.main.get());
    // Mode 1 reads one grey channel of the main layout's sample width: 0x80 gives 16-bit
    // grey exactly where the main layout has 16-bit samples (deep grey, 48 and 64 bits).
    result = OpenScopedRowAccess(bitmap, mode == kModeGrey ? (ROW_ACCESS_WHOLE | ROW_ACCESS_GRAY) : ROW_ACCESS_WHOLE,
                                 &work.neighbours);
    if (result != RES_SUCCESS) return result;
    const uint32_t nc = mode == kModeGrey ? 1 : channels;
    const size_t pixelBytes = static_cast<size_t>(bits / 8) * nc;
    const size_t width = static_cast<size_t>(std::max(bitmap->width, 0));

    work.mainRow.reset(static_cast<uint8_t *>(AllocRowBuffer(work.main.get())));
    work.neighbourRow.reset(static_cast<uint8_t *>(AllocRowBuffer(work.neighbours.get())));
    if (!work.mainRow || !work.neighbourRow) return RES_NO_MEMORY;
    const size_t ringRowBytes = (width + 2) * pixelBytes;
    work.ring = AllocKernelArray<uint8_t>(3 * ringRowBytes);
    if (!work.ring) return RES_NO_MEMORY;
    void *ring[3] = {work.ring.get(), work.ring.get() + ringRowBytes, work.ring.get() + 2 * ringRowBytes};
    // Mode 0 runs the kernel through the spatial filter's rows: a shaded row and its sums.
    const bool perChannel = nc == channels;
    if (perChannel) {
        work.shaded = AllocKernelArray<uint8_t>(width * pixelBytes);
        work.sums = AllocKernelArray<int32_t>(width * nc);
        if (!work.shaded || !work.sums) return RES_NO_MEMORY;
    }
    SpatialFilterKernel3x3 record{SPATIAL_FILTER_KERNEL_SIZE, 1, 0, 3, {}};
    for (int i = 0; i < 9; ++i) record.matrix[i] = kShadowKernels[direction][i] + (i == 4 ? 1 : 0);
    const auto *kernel = reinterpret_cast<const SpatialFilterKernel *>(&record);

    result = region ? InitRegionRowProgressFull(work.main.get(), bitmap) : InitRowProgressFull(work.main.get(), bitmap);
    if (result != RES_SUCCESS) return result;
    if (rect.right <= rect.left || rect.bottom <= rect.top || width == 0) {
        MarkBitmapModified(bitmap);
        return RES_SUCCESS;
    }

    const int32_t lastRow = bitmap->height - 1;
    // Ring slot of image row y (clamped): filled with the row and its two edge copies.
    auto load = [&](void *slot, int32_t y) -> int32_t {
        const int32_t r = std::clamp(y, 0, lastRow);
        const int32_t read = ReadRow(work.neighbours.get(), work.neighbourRow.get(), r, nullptr, nullptr);
        if (read != RES_SUCCESS) return read;
        auto *dst = static_cast<uint8_t *>(slot);
        std::memcpy(dst + pixelBytes, work.neighbourRow.get(), width * pixelBytes);
        std::memcpy(dst, dst + pixelBytes, pixelBytes);
        std::memcpy(dst + (width + 1) * pixelBytes, dst + width * pixelBytes, pixelBytes);
        return RES_SUCCESS;
    };
    uint32_t above = 0, current = 1, below = 2;
    if ((result = load(ring[above], rect.top - 1)) != RES_SUCCESS) return result;
    if ((result = load(ring[current], rect.top)) != RES_SUCCESS) return result;
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        // Row y + 1 is read before row y is written: the neighbours stay unchanged.
        if ((result = load(ring[below], y + 1)) != RES_SUCCESS) return result;
        // Mode 0 makes the row from the neighbours' copy of it: the rectangle's columns, all
        // that the write stores.
        if (!perChannel && (result = ReadRow(work.main.get(), work.mainRow.get(), y, nullptr, nullptr)) != RES_SUCCESS)
            return result;
        if (perChannel && bits == 16)
            AddShadowRowsPerChannel(ring, work.mainRow.get(), rect, channels, above, current, below, kernel,
                                    level, reinterpret_cast<uint16_t *>(work.shaded.get()), work.sums.get());
        else if (perChannel)
            AddShadowRowsPerChannel(ring, work.mainRow.get(), rect, channels, above, current, below, kernel,
                                    level, work.shaded.get(), work.sums.get());
        else if (bits == 16)
            AddShadowRows<uint16_t>(ring, work.mainRow.get(), rect, channels, above, current, below, direction, level,
                                    nc);
        else
            AddShadowRows<uint8_t>(ring, work.mainRow.get(), rect, channels, above, current, below, direction, level,
                                   nc);
        if ((result = WriteRow(work.main.get(), work.mainRow.get(), y, nullptr, 0)) != RES_SUCCESS) return result;
        const uint32_t oldest = above;
        above = current;
        current = below;
        below = oldest;
    }
    MarkBitmapModified(bitmap);
    return RES_SUCCESS;
}

}  // namespace

PX_EXPORT int32_t PXAPI PX_AddShadowBitmap(BitmapDescriptor *bitmap, uint32_t direction, uint32_t level,
                                           uint32_t mode) {
    const int32_t result = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED);
    if (result != RES_SUCCESS) return result;
    if (level > LevelLimit(bitmap)) return RES_INVALID_PARAMETER;
    return AddShadowImpl(bitmap, direction, level, mode, 0, 100);
}
