// Rectangles of bitmaps (crop, copy out, write back), descriptor copies and the small
// storage services whose role in this kernel is only to check and answer.
#include "platform/core/geometry_internal.h"

#include <utility>

namespace pxgeo {
namespace {

// Clips (left, top, width, height) to the bitmap; false when nothing is left.
bool ClipRect(const BitmapDescriptor *bitmap, int32_t left, int32_t top, int32_t width, int32_t height, RECT &out) {
    // The far edges are summed in 64 bits, because a left and a width of 2000000000 each give
    // 4000000000, which int32_t cannot hold. Clipping trims and does not shift: left -10 with
    // width 30 on a bitmap 100 wide becomes columns 0 to 20.
    int64_t l = left, t = top, r = (int64_t)left + width, b = (int64_t)top + height;
    if (l < 0) l = 0;
    if (t < 0) t = 0;
    if (r > bitmap->width) r = bitmap->width;
    if (b > bitmap->height) b = bitmap->height;
    // A rectangle wholly beyond the bitmap ends with l >= r or t >= b. In that case out is left
    // unwritten, so callers must test the result before reading it.
    if (width <= 0 || height <= 0 || l >= r || t >= b) return false;
    out = RECT{(int32_t)l, (int32_t)t, (int32_t)r, (int32_t)b};
    return true;
}

// Builds the cut picture and region in separate buffers and hands both to StorePicture. The
// rectangle must already be clipped and not empty, since its edges are used as row and column
// offsets without further tests.
int32_t CropInPlace(BitmapDescriptor *bitmap, const RECT &rect) {
    Image source, target, mask, cutMask;
    bool hasRegion = false;
    int32_t width = rect.right - rect.left, height = rect.bottom - rect.top;
    int32_t result = LoadImage(bitmap, source);
    // Loading and allocating all come before the store, so a failure here returns before the new
    // picture is written to the bitmap.
    if (result == RES_SUCCESS) result = LoadRegionMask(bitmap, mask, hasRegion);
    if (result == RES_SUCCESS) result = MakeImage(target, width, height, source.unit);
    if (result == RES_SUCCESS && hasRegion) result = MakeImage(cutMask, width, height, 1);
    if (result != RES_SUCCESS) return result;
    for (int32_t r = 0; r < height; ++r) {
        // Column offsets are in whole units: left 10 with a unit of 3 bytes starts 30 bytes into
        // the row.
        std::memcpy(target.Row(r), source.Row(rect.top + r) + (size_t)rect.left * source.unit, (size_t)width * source.unit);
        // The mask holds one byte per pixel, so rect.left is already a byte offset.
        if (hasRegion) std::memcpy(cutMask.Row(r), mask.Row(rect.top + r) + rect.left, (size_t)width);
    }
    // The full-size working copy is no longer needed, so it is not held in memory during the
    // store.
    source.pixels.reset();
    return StorePicture(bitmap, target, hasRegion ? &cutMask : nullptr);
}

}  // namespace
}  // namespace pxgeo

using namespace pxgeo;

extern "C" {

int32_t CropBitmap(BitmapDescriptor *bitmap, int32_t left, int32_t top, int32_t width, int32_t height) {
    int32_t result = CheckPixels(bitmap);
    if (result != RES_SUCCESS) return result;
    RECT rect;
    // A rectangle that misses the picture is an error here, whereas CombineBitmapRect treats an
    // empty overlap as success.
    if (!ClipRect(bitmap, left, top, width, height, rect)) return RES_INVALID_PARAMETER;
    // The clipped rectangle covers the whole picture, so no pixels need to be loaded or stored.
    if (rect.left == 0 && rect.top == 0 && rect.right == bitmap->width && rect.bottom == bitmap->height)
        return RES_SUCCESS;
    return CropInPlace(bitmap, rect);
}

// Works on a private copy of the source and assigns it to the destination at the very end, so a
// failed call leaves the destination as it was. On success the destination takes over the copy's
// pixels, which is why the copy is freed on the error path alone.
int32_t CopyBitmapRect(BitmapDescriptor *destination, const BitmapDescriptor *source, uint32_t size,
                       int32_t left, int32_t top, int32_t width, int32_t height) {
    if (!destination || !source) return RES_NULL_POINTER;
    if (size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    int32_t result = CheckPixels(source);
    if (result != RES_SUCCESS) return result;
    if (destination == source) return RES_INVALID_PARAMETER;
    RECT rect;
    if (!ClipRect(source, left, top, width, height, rect)) return RES_INVALID_PARAMETER;
    BitmapDescriptor copy;
    result = CopyBitmap(&copy, source, PX_DESCRIPTOR_SIZE);
    if (result != RES_SUCCESS) return result;
    if (rect.left != 0 || rect.top != 0 || rect.right != source->width || rect.bottom != source->height)
        result = CropInPlace(&copy, rect);
    if (result != RES_SUCCESS) {
        FreeBitmap(&copy);
        return result;
    }
    *destination = copy;
    return RES_SUCCESS;
}

// Copies a rectangle of source pixels over the destination, limited to the destination's region.
// Units are moved as they stand, with no colour conversion.
int32_t CombineBitmapRect(BitmapDescriptor *destination, int32_t left, int32_t top, int32_t width,
                          int32_t height, const BitmapDescriptor *source, int32_t sourceLeft,
                          int32_t sourceTop, uint32_t flags) {
    (void)flags;
    int32_t result = CheckPixels(destination);
    if (result == RES_SUCCESS) result = CheckPixels(source);
    if (result != RES_SUCCESS) return result;
    // One unit size serves both row buffers below, so the depths must match.
    if (destination->bitsPerPixel != source->bitsPerPixel) return RES_INVALID_PARAMETER;
    if (width <= 0 || height <= 0) return RES_INVALID_PARAMETER;
    // Clip in 64 bits against both bitmaps, moving the source start with the destination's.
    int64_t dl = left, dt = top, dr = (int64_t)left + width, db = (int64_t)top + height;
    int64_t sl = sourceLeft, st = sourceTop;
    // Cutting columns off one side must move the other side by the same amount. With left -3,
    // width 10 and sourceLeft 2, dl becomes 0 and sl becomes 5, while dr stays 7, so 7 columns are
    // copied from source column 5.
    if (dl < 0) sl -= dl, dl = 0;
    if (dt < 0) st -= dt, dt = 0;
    if (sl < 0) dl -= sl, sl = 0;
    if (st < 0) dt -= st, st = 0;
    if (dr > destination->width) dr = destination->width;
    if (db > destination->height) db = destination->height;
    // If the source start lies past its last column, the remaining width is zero or negative. That
    // pulls dr down to dl or below, and the test for an empty overlap ends the call.
    if (dr - dl > source->width - sl) dr = dl + (source->width - sl);
    if (db - dt > source->height - st) db = dt + (source->height - st);
    if (dl >= dr || dt >= db) return RES_SUCCESS;

    int32_t unit = UnitBytes(destination->bitsPerPixel);
    uint32_t entries = 2;
    // The block is sized for at least one start and end pair, even when the size query fails or
    // reports less.
    if (GetBitmapRegionSize(destination, &entries) != RES_SUCCESS || entries < 2) entries = 2;
    Block rows = AllocBlock(((uint64_t)destination->width + (uint64_t)source->width) * (uint64_t)unit + (uint64_t)entries * 4u);
    if (!rows) return RES_NO_MEMORY;
    // Spans first: they need the block's alignment.
    auto *spans = reinterpret_cast<int32_t *>(rows.get());
    uint8_t *dstRow = rows.get() + (size_t)entries * 4u;
    uint8_t *srcRow = dstRow + (size_t)destination->width * unit;
    for (int64_t y = dt; y < db; ++y) {
        uint32_t count = entries;
        // count goes in as the capacity of spans and comes back as the number of entries for this
        // row. A row whose spans cannot be read, or that has none, keeps its pixels.
        if (GetBitmapRegionRowSpans(destination, (int32_t)y, spans, &count) != RES_SUCCESS) continue;
        if (count == 0) continue;
        if (count > entries) count = entries;
        uint8_t *stored = destination->data + (size_t)y * destination->bytesPerLine;
        UnpackRow(stored, destination->bitsPerPixel, destination->width, dstRow);
        UnpackRow(source->data + (size_t)(st + (y - dt)) * source->bytesPerLine, source->bitsPerPixel, source->width, srcRow);
        for (uint32_t k = 0; k + 1 < count; k += 2) {
            // Spans are start and end pairs with the end excluded. For a span 2 to 9 with dl 5 and
            // sl 0, copying starts at destination column 5 and source column 0.
            int64_t a = spans[k] > dl ? spans[k] : dl, b = spans[k + 1] < dr ? spans[k + 1] : dr;
            if (a < b)
                std::memcpy(dstRow + (size_t)a * unit, srcRow + (size_t)(sl + (a - dl)) * unit, (size_t)(b - a) * unit);
        }
        // The row is packed back whole, so columns outside the spans return with the values that
        // were unpacked from it.
        PackRow(dstRow, destination->bitsPerPixel, destination->width, stored);
    }
    return RES_SUCCESS;
}

// A shallow copy: afterwards both descriptors point at the same pixel data, so only one of them
// may release it. The destination's own size field is not tested because it is overwritten.
int32_t CopyBitmapDescriptor(BitmapDescriptor *destination, const BitmapDescriptor *source, uint32_t size) {
    if (!destination || !source) return RES_NULL_POINTER;
    if (size != PX_DESCRIPTOR_SIZE || source->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    if (destination != source) std::memcpy(destination, source, sizeof(BitmapDescriptor));
    return RES_SUCCESS;
}

int32_t CopyBitmapAttributes(BitmapDescriptor *destination, const BitmapDescriptor *source) {
    if (!destination || !source) return RES_NULL_POINTER;
    if (destination->size != PX_DESCRIPTOR_SIZE || source->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    if (destination == source) return RES_SUCCESS;
    destination->orientation = source->orientation;
    destination->xResolution = source->xResolution;
    destination->yResolution = source->yResolution;
    // These fields describe how sample values are read at a given depth, so they are carried over
    // only between equal depths.
    if (destination->bitsPerPixel == source->bitsPerPixel) {
        destination->colorOrder = source->colorOrder;
        destination->lowBit = source->lowBit;
        destination->highBit = source->highBit;
        destination->minValue = source->minValue;
        destination->maxValue = source->maxValue;
        if (destination->bitsPerPixel <= 8 && destination->palette && source->palette) {
            // The smaller count bounds the copy: 256 source colours into a palette of 16 copies
            // 16. The destination keeps its own palette storage and entry count.
            int32_t n = destination->paletteEntries < source->paletteEntries ? destination->paletteEntries : source->paletteEntries;
            if (n > 0) std::memcpy(destination->palette, source->palette, (size_t)n * sizeof(PaletteEntry));
        }
    }
    return RES_SUCCESS;
}

int32_t PrepareNewBitmap(BitmapDescriptor *bitmap) {
    if (!bitmap) return RES_NULL_POINTER;
    return bitmap->size == PX_DESCRIPTOR_SIZE ? RES_SUCCESS : RES_INVALID_STRUCT_SIZE;
}

// The destination is not examined and may be null; the answer depends on bitmap and size alone.
int32_t PrepareBitmapInPlace(BitmapDescriptor *destination, BitmapDescriptor *bitmap, uint32_t size, uint32_t flags) {
    (void)destination;
    (void)flags;
    if (!bitmap) return RES_NULL_POINTER;
    if (size != PX_DESCRIPTOR_SIZE || bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    return RES_SUCCESS;
}

int32_t PrepareBitmapStorage(BitmapDescriptor *bitmap) {
    if (!bitmap) return RES_NULL_POINTER;
    return bitmap->size == PX_DESCRIPTOR_SIZE ? RES_SUCCESS : RES_INVALID_STRUCT_SIZE;
}

int32_t AdjustBitmapRect(const BitmapDescriptor *bitmap, int32_t mode, RECT *rectangle) {
    if (!bitmap || !rectangle) return RES_NULL_POINTER;
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    // Other modes succeed and leave the rectangle as given.
    if (mode != 1) return RES_SUCCESS;
    RECT r = *rectangle;
    // Swapped edges are put in order first, since the clipping below expects left <= right and top
    // <= bottom.
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    if (r.left < 0) r.left = 0;
    if (r.top < 0) r.top = 0;
    if (r.right > bitmap->width) r.right = bitmap->width;
    if (r.bottom > bitmap->height) r.bottom = bitmap->height;
    // A rectangle outside the bitmap collapses to an empty one. With width 100, columns 120 to 150
    // become 120 to 120, so an empty result may still start beyond the edge.
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    *rectangle = r;
    return RES_SUCCESS;
}

// Reports reserved04, or 1 when that field is zero, so a successful call never yields 0. The five
// trailing numbers have no effect.
int32_t QueryBitmapValue(const BitmapDescriptor *bitmap, uint32_t *value, int32_t, int32_t, int32_t, int32_t, int32_t) {
    if (!bitmap || !value) return RES_NULL_POINTER;
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    *value = bitmap->reserved04 ? bitmap->reserved04 : 1u;
    return RES_SUCCESS;
}

}  // extern "C"
