// Emboss and sharpen: build a 3 x 3 kernel from one parameter and let the spatial filter
// do the work (orientation, progress, modification notice).
#include "filters/filters.h"

namespace {

// A 3 x 3 kernel in memory from AllocMemory; 0 when it cannot be allocated.
SpatialFilterKernel *AllocKernel3x3() {
    auto *kernel = static_cast<SpatialFilterKernel *>(AllocMemory(sizeof(SpatialFilterKernel3x3)));
    if (kernel == nullptr)
        return nullptr;
    kernel->size = SPATIAL_FILTER_KERNEL_SIZE;
    kernel->dimension = 3;
    kernel->bias = 0;
    kernel->divisor = 1;
    int32_t *m = kernel->matrix;
    for (int i = 0; i < 9; ++i)
        m[i] = 0;
    return kernel;
}

// Cells of +w and -w for each direction, clockwise from north.
constexpr int kEmbossCells[8][2] = {{1, 7}, {2, 6}, {5, 3}, {8, 0},
                                    {7, 1}, {6, 2}, {3, 5}, {0, 8}};

} // namespace

// Puts +w on the cell facing `direction` and -w on the opposite one, so the weights sum to 0 and
// even areas cancel out. Strength comes from the divisor up to depth 500 and from w above it.
PX_EXPORT int32_t PXAPI PX_EmbossBitmap(BitmapDescriptor *bitmap, uint32_t direction,
                                        uint32_t depth) {
    if (bitmap == nullptr || (bitmap->flags & BITMAP_FLAG_ALLOCATED) == 0)
        return RES_FAILURE;
    if (direction > 7 || depth > 1000)
        return RES_INVALID_PARAMETER;
    if (bitmap->size != PX_DESCRIPTOR_SIZE)
        return RES_INVALID_STRUCT_SIZE;
    if (bitmap->flags & BITMAP_FLAG_SIGNED)
        return RES_SIGNED_DATA_NOT_SUPPORTED;

    SpatialFilterKernel *kernel = AllocKernel3x3();
    if (kernel == nullptr)
        return RES_NO_MEMORY;
    const int32_t d = static_cast<int32_t>(depth);
    int32_t w = 1;
    // The divisor runs from 17 at depth 0 (8250 / 500 = 16, plus 1) down to 1 at 500; above that w
    // climbs from 1 to 17 at 1000.
    if (d <= 500)
        kernel->divisor = (8250 - 16 * d) / 500 + 1;
    else
        w = (16 * d - 7750) / 500 + 1;
    kernel->bias = 128;
    int32_t *m = kernel->matrix;
    m[kEmbossCells[direction][0]] = w;
    m[kEmbossCells[direction][1]] = -w;

    const int32_t result = PX_SpatialFilterBitmap(bitmap, kernel);
    FreeMemory(kernel);
    return result;
}

// Positive values sharpen and negative ones blur. Either way the nine weights sum to the divisor,
// so an even area keeps its level. Zero returns before the filter runs.
PX_EXPORT int32_t PXAPI PX_SharpenBitmap(BitmapDescriptor *bitmap, int32_t sharpness) {
    if (bitmap == nullptr || (bitmap->flags & BITMAP_FLAG_ALLOCATED) == 0)
        return RES_FAILURE;
    if (bitmap->size != PX_DESCRIPTOR_SIZE)
        return RES_INVALID_STRUCT_SIZE;
    if (bitmap->flags & BITMAP_FLAG_SIGNED)
        return RES_SIGNED_DATA_NOT_SUPPORTED;
    if (sharpness == 0)
        return 1;
    if (sharpness < -1000 || sharpness > 1000)
        return RES_INVALID_PARAMETER;

    SpatialFilterKernel *kernel = AllocKernel3x3();
    if (kernel == nullptr)
        return RES_NO_MEMORY;
    const int32_t magnitude = sharpness < 0 ? -sharpness : sharpness;
    // t falls from 71 at magnitude 1 to 0 at 1000; the smaller it is, the more the neighbours
    // count.
    const int32_t t = 71 * (1000 - magnitude) / 999;
    const int32_t outer = sharpness > 0 ? -1 : 1;
    int32_t *m = kernel->matrix;
    for (int i = 0; i < 9; ++i)
        m[i] = outer;
    // At 1000, t = 0: centre 9, neighbours -1, sum and divisor 1. At -1000 all nine weights are 1
    // and the divisor is 9, a plain average.
    m[4] = sharpness > 0 ? t + 9 : t + 1;
    kernel->divisor = sharpness > 0 ? t + 1 : t + 9;

    const int32_t result = PX_SpatialFilterBitmap(bitmap, kernel);
    FreeMemory(kernel);
    return result;
}
