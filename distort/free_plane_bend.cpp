// Free plane bend: every output column c of the work rectangle takes its samples from
// column c + d(c) of the same row, d the caller's curve stretched over the rectangle's
// width, so vertical lines stay straight and move apart or together. The vertical pass
// is the same on the transposed bitmap; both directions run horizontal, then vertical.
#include "distort/distort.h"

#include <cstring>

namespace {

struct BendRowJob {
    const double *table;
    RECT rect;
    int32_t width;
    uint32_t edge;
    FillColorComponents fill;
};

// Renders columns left .. right - 1 from `in` into `out` (which holds the row as read).
// Sources at or past the rectangle's right edge, or before column 0, follow the edge
// mode; columns left of the rectangle are valid sources. The 8-bit rows clamp the right
// neighbour at the rectangle's edge, the 16-bit rows at the bitmap's.
template <typename T, int Channels>
void FreePlaneBendRow(const BendRowJob &job, const T *in, T *out)
{
    const int32_t limit = sizeof(T) == 2 ? job.width : job.rect.right;
    const void *rows[1] = {in};
    for (int64_t c = job.rect.left; c < job.rect.right; ++c) {
        const double xs = static_cast<double>(c) + job.table[c - job.rect.left];
        T *o = out + c * Channels;
        if (!(xs >= 0) || xs >= job.rect.right) {
            if (job.edge == EDGE_MODE_FILL) {
                WriteFillPixel<T, Channels>(job.fill, o);
                continue;
            }
            if (job.edge == EDGE_MODE_KEEP)
                continue;
        }
        SampleBilinearPixel<T, Channels>(rows, xs, 0.0, 1, limit, o);
    }
}

struct BendBuffers {
    RowAccessPtr context;
    KernelBuffer<uint8_t> first;
    KernelBuffer<uint8_t> second;
    KernelBuffer<double> table;
};

int32_t FreePlaneBendImpl(BitmapDescriptor *bitmap, const DistortionCurve &curve, int32_t progressStart,
                          int32_t progressEnd, uint32_t scale, ColorValue fillColor, uint32_t edge)
{
    if (!bitmap || !(bitmap->flags & BITMAP_FLAG_ALLOCATED))
        return RES_FAILURE;
    BendBuffers b;
    int32_t result = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE, &b.context);
    if (result != RES_SUCCESS)
        return result;
    RowAccessContext *context = b.context.get();
    b.first.reset(static_cast<uint8_t *>(AllocRowBuffer(context)));
    if (b.first)
        b.second.reset(static_cast<uint8_t *>(AllocRowBuffer(context)));
    if (!b.second)
        return RES_NO_MEMORY;
    const RECT rect = DistortionWorkRect(bitmap);
    const int64_t W = int64_t{rect.right} - rect.left;
    // One column (or none): the curve's spread over the width would be 0 / 0.
    if (W <= 1 || rect.bottom <= rect.top)
        return RES_SUCCESS;
    b.table = AllocKernelArray<double>(static_cast<size_t>(W));
    if (!b.table)
        return RES_NO_MEMORY;
    ResampleDistortionCurve(curve, b.table.get(), W, static_cast<double>(scale) * 0.001);
    result = BitmapHasRegion(bitmap) ? InitRegionRowProgress(context, progressStart, progressEnd, bitmap)
                                     : InitRowProgress(context, progressStart, progressEnd, bitmap);
    if (result != RES_SUCCESS)
        return result;

    DistortionWork layout{};
    layout.bits = GetRowWorkBitsPerChannel(context);
    layout.channels = GetRowWorkChannels(context);
    const size_t rowBytes = GetRowWorkBytes(context);
    // Widened by the working bits: 16-bit 5-5-5 colour works in 8-bit samples.
    const BendRowJob job{b.table.get(), rect, bitmap->width, edge,
                         MakeFillColorComponents(bitmap, fillColor, layout.bits, FillGreyTest::Kernel, 4)};
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        result = ReadRow(context, b.first.get(), y, nullptr, nullptr);
        if (result != RES_SUCCESS)
            return result;
        std::memcpy(b.second.get(), b.first.get(), rowBytes);
        DispatchPixelLayout(layout, [&]<typename T, int Channels>() {
            FreePlaneBendRow<T, Channels>(job, reinterpret_cast<const T *>(b.first.get()),
                                          reinterpret_cast<T *>(b.second.get()));
        });
        result = WriteRow(context, b.second.get(), y, nullptr, 0);
        if (result != RES_SUCCESS)
            return result;
    }
    return RES_SUCCESS;
}

} // namespace

PX_EXPORT int32_t PXAPI PX_FreePlaneBendBitmap(BitmapDescriptor *bitmap, const int32_t *curve, uint32_t count,
                                               uint32_t scale, ColorValue fillColor, uint32_t flags)
{
    if (!bitmap)
        return RES_NULL_POINTER;
    if (bitmap->size != PX_DESCRIPTOR_SIZE)
        return RES_INVALID_STRUCT_SIZE;
    if (bitmap->flags & BITMAP_FLAG_SIGNED)
        return RES_SIGNED_DATA_NOT_SUPPORTED;
    if (!(bitmap->flags & BITMAP_FLAG_ALLOCATED))
        return RES_FAILURE;
    const uint32_t direction = flags & 0xFFF0u;
    const uint32_t edge = flags & 0xFF0Fu;
    if (direction == 0 || edge > EDGE_MODE_KEEP)
        return RES_INVALID_PARAMETER;
    // The table reads the curve: it must be there and hold a value.
    if (!curve)
        return RES_NULL_POINTER;
    if (count == 0)
        return RES_INVALID_PARAMETER;

    const DistortionCurve bend{curve, count};
    if (direction == 0x20u)
        return WorkInOrientation(bitmap, BITMAP_ORIENTATION_LEFT_TOP, [&](BitmapDescriptor *b) {
            return FreePlaneBendImpl(b, bend, 0, 100, scale, fillColor, edge);
        });
    const bool both = direction != 0x10u;
    const int32_t result = WorkInOrientation(bitmap, BITMAP_ORIENTATION_TOP_LEFT, [&](BitmapDescriptor *b) {
        return FreePlaneBendImpl(b, bend, 0, both ? 50 : 100, scale, fillColor, edge);
    });
    if (!both || result != RES_SUCCESS)
        return result;
    return WorkInOrientation(bitmap, BITMAP_ORIENTATION_LEFT_TOP, [&](BitmapDescriptor *b) {
        return FreePlaneBendImpl(b, bend, 51, 100, scale, fillColor, edge);
    });
}
