// Canvas: the image pulled towards a texture bitmap under it and given the texture's
// relief; the texture is stretched over the work rectangle or repeated at its own size.
#include "effects/texture/texture.h"
#include "frame/scoped.h"

namespace {

// Non-negative remainder.
inline int64_t Wrap(int64_t v, int64_t n) {
    const int64_t r = v % n;
    return r < 0 ? r + n : r;
}

// Values that stay the same for all rows of one run. table is borrowed from CanvasImpl and must
// outlive the job; it is indexed by a texture level at the image's depth.
struct CanvasJob {
    uint32_t channels, tileChannels;
    int32_t strength;
    const int32_t *table;
    int32_t limit;
};

// One image row against one texture row: the texture value of each image sample is the
// tile's sample of that channel (a grey tile's only one), at the image's sample width.
// `base` is the texture rectangle's left edge as a position in the texture row.
template <typename T, typename U>
void CanvasRow(T *image, const U *texture, const RECT &r, int64_t base, int64_t tw, int64_t xo,
               const CanvasJob &job) {
    for (int32_t x = r.left; x < r.right; ++x) {
        // Texture column 0 lands xo pixels to the right of r.left: with tw = 10 and xo = 3, the
        // first pixel takes column 7 and the fourth takes column 0.
        const int64_t tx = base + Wrap(x - r.left - xo, tw);
        T *pixel = image + static_cast<size_t>(x) * job.channels;
        const U *under = texture + static_cast<size_t>(tx) * job.tileChannels;
        for (uint32_t c = 0; c < job.channels; ++c) {
            // Unless the texture has one channel it must have at least as many as the image,
            // because c indexes both.
            int32_t value = under[job.tileChannels == 1 ? 0 : c];
            if constexpr (sizeof(T) == 1 && sizeof(U) == 2)
                value >>= 8;
            else if constexpr (sizeof(T) == 2 && sizeof(U) == 1)
                value <<= 8;
            // The sample's distance from the texture is scaled by strength / 256 and added to the
            // relief level. With no relief, strength 127, sample 200 and texture 100, this is (100
            // * 127 >> 8) + 100 = 149. At 16 bits the product stays below 2^24, well inside 32
            // bits.
            const int32_t s = pixel[c];
            // >> of a negative product rounds toward minus infinity, as intended.
            const int32_t out = (((s - value) * job.strength) >> 8) + job.table[value];
            // Needed because the relief table runs below 0 and above the limit on purpose.
            pixel[c] = static_cast<T>(std::clamp(out, 0, job.limit));
        }
    }
}

} // namespace

// Works on a private copy of the texture's region, stretched or left at its size, and then blends
// it into the image row by row. An imageWeight of 0 also removes the relief, as the weight is a
// factor of both.
int32_t CanvasImpl(BitmapDescriptor *bitmap, BitmapDescriptor *canvas, uint32_t imageWeight, uint32_t reliefDepth,
                   int32_t offsetX, int32_t offsetY, int32_t tileShift, uint32_t flags, int32_t progressStart,
                   int32_t progressEnd) {
    if (imageWeight > 100 || reliefDepth > 200 || (flags & 0xF0) > CANVAS_FLAG_TILE)
        return RES_INVALID_PARAMETER;
    // The low four bits choose the resize method, of which 0, 2 and 4 are accepted. They are
    // checked in tiled mode too, although nothing is resized there.
    const uint32_t resize = flags & 0x0F;
    if (resize > 4 || resize == 3 || resize == 1)
        return RES_INVALID_PARAMETER;
    RowAccessPtr context;
    int32_t result = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE, &context);
    if (result != RES_SUCCESS)
        return result;
    // Tested after the image has been opened, so a bad image or bad numbers are reported ahead of
    // a missing texture.
    if (!canvas)
        return RES_NULL_POINTER;
    const uint32_t channels = GetRowWorkChannels(context.get());
    const uint32_t bits = GetRowWorkBitsPerChannel(context.get());
    const bool tiled = (flags & CANVAS_FLAG_TILE) != 0;

    RECT source{};
    GetBitmapRegionBoundsAlt(canvas, nullptr, &source);
    BitmapDescriptor tile{};
    // Frees the copy on every return. The flag test matters because the descriptor is still zeroed
    // if the copy failed before allocating.
    struct TileFree {
        BitmapDescriptor *b;
        ~TileFree() {
            if (b->flags & BITMAP_FLAG_ALLOCATED)
                FreeBitmap(b);
        }
    } tileFree{&tile};
    RowAccessPtr tileContext;  // closed before the tile is freed
    result = CopyBitmapRect(&tile, canvas, PX_DESCRIPTOR_SIZE, source.left, source.top, source.right - source.left,
                            source.bottom - source.top);
    if (result != RES_SUCCESS)
        return result;
    RECT r{};
    GetBitmapRegionBoundsAlt(bitmap, nullptr, &r);
    // Can be negative, so the places that need a height take its absolute value.
    const int32_t rows = r.bottom - r.top;
    if (!tiled) {
        SilentStatusCallback silent;
        // After this the texture is as large as the work rectangle, so without offsets it covers
        // the image exactly once.
        result = ResizeBitmapData(&tile, r.right - r.left, rows < 0 ? -rows : rows, resize);
        if (result != RES_SUCCESS)
            return result;
    }
    // For these grey pairings the texture is read as one grey channel. Without that, a one-channel
    // image over a colour texture would take just the texture's first channel.
    uint32_t tileMode = ROW_ACCESS_WHOLE;
    if (bitmap->colorOrder == BITMAP_ORDER_GRAY || (bits == 16 && IsGrayScaleBitmap(canvas)))
        tileMode = ROW_ACCESS_GRAY16;
    else if (IsGrayScaleBitmap(bitmap) || (bits == 8 && canvas->colorOrder == BITMAP_ORDER_GRAY))
        tileMode = ROW_ACCESS_GRAY8;
    result = OpenScopedRowAccess(&tile, tileMode, &tileContext);
    if (result != RES_SUCCESS)
        return result;
    const uint32_t tileChannels = GetRowWorkChannels(tileContext.get());
    const uint32_t tileBits = GetRowWorkBitsPerChannel(tileContext.get());

    KernelBuffer<uint8_t> row(static_cast<uint8_t *>(AllocRowBuffer(context.get())));
    KernelBuffer<uint8_t> textureRow(static_cast<uint8_t *>(AllocRowBuffer(tileContext.get())));
    const int64_t n = bits == 16 ? 65536 : 256;
    KernelBuffer<int32_t> table = AllocKernelArray<int32_t>(static_cast<size_t>(n));
    if (!row || !textureRow || !table)
        return RES_NO_MEMORY;
    // The relief pushes a level away from mid-grey. With n = 256, weight 50 and depth 100, level
    // 228 becomes 228 + 100 * 50 * 100 / 10000 = 278 and level 28 becomes -22; CanvasRow clamps
    // after adding the image's share.
    for (int64_t i = 0; i < n; ++i)
        table.get()[i] = static_cast<int32_t>(i + (i - n / 2) * imageWeight * reliefDepth / 10000);
    // The weight in percent becomes a factor out of 256: 50 gives 127 and 100 gives 255.
    const CanvasJob job{channels, tileChannels, static_cast<int32_t>(imageWeight * 255 / 100), table.get(),
                        static_cast<int32_t>(n - 1)};

    // Read from the copy, whose size may have changed in the resize.
    RECT t{};
    GetBitmapRegionBoundsAlt(&tile, nullptr, &t);
    const int64_t tw = t.right - t.left, th = t.bottom - t.top;
    // Offsets at or below minus the texture size would stay non-positive after one
    // addition of the size.
    if (offsetX > tw || offsetY > th || offsetX <= -tw || offsetY <= -th || tw <= 0 || th <= 0)
        return RES_INVALID_PARAMETER;
    RECT read{};
    GetRowAccessRect(tileContext.get(), &read);
    // A whole row counts from bitmap column 0, another row from the left edge of the rectangle
    // read, so the region's start has to be expressed differently.
    const int64_t base = tileMode & ROW_ACCESS_WHOLE ? t.left : t.left - read.left;
    // Brings the offset into 1 .. tw, with 0 becoming tw, which is the same position one tile
    // further on. -3 in a tile 10 wide becomes 7.
    const int64_t ox = offsetX <= 0 ? offsetX + tw : offsetX;
    const int64_t oy = offsetY <= 0 ? offsetY + th : offsetY;
    const int64_t shift = tiled ? tileShift : 0;
    // Whole tile heights in the work area. The course with k = m is unshifted and each course
    // above it moves by one more tileShift.
    const int64_t m = tiled ? (rows < 0 ? -static_cast<int64_t>(rows) : rows) / th : 0;

    result = InitRowProgress(context.get(), progressStart, progressEnd, bitmap);
    if (result != RES_SUCCESS)
        return result;
    // The first image row starts inside the texture when there is an offset: th = 10 and oy = 7
    // begin at texture row 3, so row 0 appears seven rows down.
    int64_t textureRowIndex = th - oy, k = 0;
    for (int32_t y = r.top; y < r.bottom; ++y, ++textureRowIndex) {
        if (textureRowIndex == th) {
            textureRowIndex = 0;
            ++k;
        }
        int64_t xo = Wrap(ox + (m - k) * shift, tw);
        // Keeps xo in the same 1 .. tw range as ox; CanvasRow picks the same columns for 0 and tw.
        if (xo == 0)
            xo = tw;
        result = ReadRow(context.get(), row.get(), y, nullptr, nullptr);
        if (result == RES_SUCCESS)
            result = ReadRow(tileContext.get(), textureRow.get(), static_cast<int32_t>(t.top + textureRowIndex), nullptr,
                             nullptr);
        if (result != RES_SUCCESS)
            return result;
        // The element types must follow the depth of each buffer separately, since an 8-bit
        // texture can lie under a 16-bit image and the reverse.
        if (bits == 8 && tileBits == 8)
            CanvasRow(row.get(), textureRow.get(), r, base, tw, xo, job);
        else if (bits == 8)
            CanvasRow(row.get(), reinterpret_cast<const uint16_t *>(textureRow.get()), r, base, tw, xo, job);
        else if (tileBits == 8)
            CanvasRow(reinterpret_cast<uint16_t *>(row.get()), textureRow.get(), r, base, tw, xo, job);
        else
            CanvasRow(reinterpret_cast<uint16_t *>(row.get()), reinterpret_cast<const uint16_t *>(textureRow.get()), r,
                      base, tw, xo, job);
        result = WriteRow(context.get(), row.get(), y, nullptr, 0);
        if (result != RES_SUCCESS)
            return result;
    }
    tileContext.reset();
    context.reset();
    MarkBitmapModified(bitmap);
    return RES_SUCCESS;
}

// Runs the whole job as the caller's full progress range, 0 to 100.
PX_EXPORT int32_t PXAPI PX_CanvasBitmap(BitmapDescriptor *bitmap, BitmapDescriptor *canvasBitmap,
                                        uint32_t imageWeight, uint32_t reliefDepth, int32_t offsetX, int32_t offsetY,
                                        int32_t tileShift, uint32_t flags) {
    return CanvasImpl(bitmap, canvasBitmap, imageWeight, reliefDepth, offsetX, offsetY, tileShift, flags, 0, 100);
}
