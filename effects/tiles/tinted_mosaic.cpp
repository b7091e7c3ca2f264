// Tinted picture mosaics: a grid of equal cells from the picture's top-left corner, each
// showing a tile at the cell size multiplied by the cell's mean colour, with part of the
// brightness lost to the tinting given back. The tiles come from a caller's list (ranked
// by their mean brightness, each cell taking the rank of its own) or are one caller tile.
// Both run on one band engine; the tiles are brought to the bitmap's working layout once.
#include "effects/scaled_product.h"
#include "frame/scoped.h"

#include <algorithm>
#include <cstring>

namespace {

// What a tile must be brought to: the bitmap's stored form and its working layout.
struct MosaicTarget {
    int32_t bitsPerPixel;
    int32_t colorOrder;
    bool grey;
    HPALETTE palette;  // grey palette bitmaps
    uint32_t channels;
    uint32_t bits;     // 8 or 16 per channel
};

// Tiles at the cell size in the bitmap's working layout: rows of cellWidth pixels.
struct PreparedTiles {
    KernelBuffer<uint8_t> rows[256];
    int32_t rank[256] = {};  // index of the k-th darkest tile
    int32_t count = 0;       // entries of the rank map
    size_t rowBytes = 0;
    const uint8_t *Row(int32_t tile, int32_t y) const { return rows[tile].get() + static_cast<size_t>(y) * rowBytes; }
};

// One working row from one layout to another: grey to colour repeats the level, colour to
// grey takes (2R + 5G + B + 4) / 8, 8 to 16 bits multiplies by 257, 16 to 8 keeps the high byte.
void ConvertWorkRow(const uint8_t *from, uint32_t fromChannels, uint32_t fromBits, uint8_t *to, uint32_t toChannels,
                    uint32_t toBits, int32_t pixels) {
    auto sample = [&](int32_t x, uint32_t c) -> uint32_t {
        const size_t i = static_cast<size_t>(x) * fromChannels + c;
        return fromBits == 16 ? reinterpret_cast<const uint16_t *>(from)[i] : from[i];
    };
    for (int32_t x = 0; x < pixels; ++x) {
        uint32_t v[3];
        if (fromChannels == toChannels) {
            for (uint32_t c = 0; c < toChannels; ++c) v[c] = sample(x, c);
        } else if (toChannels == 3) {
            v[0] = v[1] = v[2] = sample(x, 0);
        } else {
            v[0] = (2 * sample(x, 2) + 5 * sample(x, 1) + sample(x, 0) + 4) / 8;
        }
        for (uint32_t c = 0; c < toChannels; ++c) {
            const uint32_t s = fromBits == toBits ? v[c] : toBits == 16 ? v[c] * 257 : v[c] >> 8;
            const size_t i = static_cast<size_t>(x) * toChannels + c;
            if (toBits == 16) reinterpret_cast<uint16_t *>(to)[i] = static_cast<uint16_t>(s);
            else to[i] = static_cast<uint8_t>(s);
        }
    }
}

// The tile's mean brightness 0..255: one channel its mean, three the mean of
// (9798 R + 19235 G + 3736 B) >> 15; 16-bit means divided by 256.
uint32_t TileMeanLuma(const PreparedTiles &tiles, const uint8_t *block, int32_t cellWidth, int32_t cellHeight,
                      const MosaicTarget &t) {
    uint64_t sum = 0;
    for (int32_t y = 0; y < cellHeight; ++y) {
        const uint8_t *row = block + static_cast<size_t>(y) * tiles.rowBytes;
        for (int32_t x = 0; x < cellWidth; ++x) {
            const size_t i = static_cast<size_t>(x) * t.channels;
            auto s = [&](uint32_t c) -> uint64_t {
                return t.bits == 16 ? reinterpret_cast<const uint16_t *>(row)[i + c] : row[i + c];
            };
            sum += t.channels == 1 ? s(0) : (9798 * s(2) + 19235 * s(1) + 3736 * s(0)) >> 15;
        }
    }
    const uint64_t mean = sum / (static_cast<uint64_t>(cellWidth) * static_cast<uint64_t>(cellHeight));
    // The weights sum to 32769: white 16-bit samples measure 65537, which would be 256.
    return static_cast<uint32_t>(std::min<uint64_t>(t.bits == 16 ? mean / 256 : mean, 255));
}

// The source drawn at the cell size into a tile of its own depth, converted towards the
// bitmap's form, and read into `block` (cellHeight rows) in the bitmap's working layout.
int32_t PrepareTile(const BitmapDescriptor *source, int32_t cellWidth, int32_t cellHeight, const MosaicTarget &t,
                    uint8_t *block, size_t rowBytes) {
    BitmapDescriptor tile{};
    struct Release {
        BitmapDescriptor *b;
        ~Release() {
            if (b->flags & BITMAP_FLAG_ALLOCATED) FreeBitmap(b);
        }
    } release{&tile};
    if (!(source->flags & BITMAP_FLAG_ALLOCATED)) return RES_FAILURE;
    int32_t result = InitBitmap(&tile, PX_DESCRIPTOR_SIZE, cellWidth, cellHeight, source->bitsPerPixel);
    if (result == RES_SUCCESS) result = AllocBitmap(&tile, 1);
    if (result != RES_SUCCESS) return result;
    CopyBitmapPalette(&tile, source);
    tile.size = PX_DESCRIPTOR_SIZE;
    tile.orientation = BITMAP_ORIENTATION_TOP_LEFT;
    tile.colorOrder = source->colorOrder;
    tile.xResolution = source->xResolution;
    tile.yResolution = source->yResolution;
    // A tile that could not be drawn would show black cells as if it were the picture.
    if ((result = ResizeBitmapInto(source, &tile, 0)) != RES_SUCCESS) return result;

    const bool tileGrey = IsGrayScaleBitmap(&tile) != 0;
    const int32_t bpp = tile.bitsPerPixel;
    if (bpp != t.bitsPerPixel || tileGrey || t.grey) {
        if (t.grey && (t.bitsPerPixel == 1 || t.bitsPerPixel == 4 || t.bitsPerPixel == 8)) {
            result = ConvertBitmapBits(&tile, &tile, PX_DESCRIPTOR_SIZE, t.bitsPerPixel, 0x184, 0, t.palette, nullptr,
                                       nullptr, nullptr);
        } else if (t.bitsPerPixel > 8) {
            result = ConvertBitmapBits(&tile, &tile, PX_DESCRIPTOR_SIZE, t.bitsPerPixel,
                                       static_cast<uint32_t>(t.colorOrder) | 4, 0, nullptr, nullptr, nullptr, nullptr);
        } else if (bpp == 12 || bpp == 48 || bpp == 64 ||
                   (tileGrey && (bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16))) {
            result = ConvertBitmapBits(&tile, &tile, PX_DESCRIPTOR_SIZE, 24, 4, 0, nullptr, nullptr, nullptr, nullptr);
        }
        // A depth the kernel does not convert to is handled on the rows below.
        if (result == RES_NO_MEMORY) return result;
    }
    RowAccessPtr context;
    result = OpenScopedRowAccess(&tile, ROW_ACCESS_WHOLE, &context);
    if (result != RES_SUCCESS) return result;
    // A conversion the kernel could not make (16-bit grey targets, say) leaves the tile in
    // another working layout: its rows are converted here, never read as the bitmap's.
    const uint32_t channels = GetRowWorkChannels(context.get()), bits = GetRowWorkBitsPerChannel(context.get());
    const bool same = channels == t.channels && bits == t.bits;
    KernelBuffer<uint8_t> row(static_cast<uint8_t *>(AllocRowBuffer(context.get())));
    if (!row) return RES_NO_MEMORY;
    for (int32_t y = 0; y < cellHeight; ++y) {
        if ((result = ReadRow(context.get(), row.get(), y, nullptr, nullptr)) != RES_SUCCESS) return result;
        uint8_t *to = block + static_cast<size_t>(y) * rowBytes;
        if (same) std::memcpy(to, row.get(), rowBytes);
        else ConvertWorkRow(row.get(), channels, bits, to, t.channels, t.bits, cellWidth);
    }
    return RES_SUCCESS;
}

// Every list bitmap prepared; tiles whose brightness an earlier tile has are dropped.
int32_t PrepareListTiles(PreparedTiles *tiles, BitmapList list, int32_t cellWidth, int32_t cellHeight,
                         const MosaicTarget &t) {
    uint32_t count = 0;
    if (GetBitmapListCount(list, &count) != RES_SUCCESS || count == 0) return RES_FAILURE;
    KernelBuffer<uint8_t> scratch = AllocKernelArray<uint8_t>(tiles->rowBytes * static_cast<size_t>(cellHeight));
    if (!scratch) return RES_NO_MEMORY;
    int32_t taken[256];
    std::fill_n(taken, 256, -1);
    int32_t prepared = 0;
    for (uint32_t i = 0; i < count; ++i) {
        BitmapDescriptor item{};
        int32_t result = GetBitmapListItem(list, static_cast<int32_t>(i), &item, PX_DESCRIPTOR_SIZE);
        if (result != RES_SUCCESS) return result;
        if ((result = PrepareTile(&item, cellWidth, cellHeight, t, scratch.get(), tiles->rowBytes)) != RES_SUCCESS)
            return result;
        const uint32_t v = TileMeanLuma(*tiles, scratch.get(), cellWidth, cellHeight, t);
        if (taken[v] >= 0) continue;
        tiles->rows[prepared] = std::move(scratch);
        taken[v] = prepared++;
        if (i + 1 < count) {
            scratch = AllocKernelArray<uint8_t>(tiles->rowBytes * static_cast<size_t>(cellHeight));
            if (!scratch) return RES_NO_MEMORY;
        }
    }
    tiles->count = 0;
    for (int32_t v = 0; v < 256; ++v)
        if (taken[v] >= 0) tiles->rank[tiles->count++] = taken[v];
    return RES_SUCCESS;
}

struct BandPlan {
    int32_t cellWidth, cellHeight, width;
    uint32_t factor;
    uint32_t channels;
    double step;  // 256 / tile count
    const ScaledProductTable *products;
};

// Fills every cell of one band: the cell's mean per channel (columns past the right edge
// repeat the last one), its brightness picks the tile by rank, and each pixel becomes the
// tile sample times the mean plus `factor` thousandths of the brightness lost.
template <typename T>
void FillBandCells(uint8_t *const *band, const PreparedTiles &tiles, const BandPlan &p) {
    constexpr uint32_t top = sizeof(T) == 1 ? 255 : 65535;
    const uint32_t channels = p.channels;
    for (int32_t x0 = 0; x0 < p.width; x0 += p.cellWidth) {
        const int32_t inside = std::min(p.cellWidth, p.width - x0);
        uint64_t sum[3] = {};
        for (int32_t y = 0; y < p.cellHeight; ++y) {
            const T *row = reinterpret_cast<const T *>(band[y]);
            for (int32_t x = x0; x < x0 + inside; ++x)
                for (uint32_t c = 0; c < channels; ++c) sum[c] += row[static_cast<size_t>(x) * channels + c];
            const T *last = row + static_cast<size_t>(p.width - 1) * channels;
            for (uint32_t c = 0; c < channels; ++c) sum[c] += static_cast<uint64_t>(last[c]) * (p.cellWidth - inside);
        }
        const uint64_t pixels = static_cast<uint64_t>(p.cellWidth) * static_cast<uint64_t>(p.cellHeight);
        uint32_t mean[3] = {};
        for (uint32_t c = 0; c < channels; ++c) mean[c] = static_cast<uint32_t>(sum[c] / pixels);
        const uint32_t Y = channels == 1 ? mean[0] : (9798 * mean[2] + 19235 * mean[1] + 3736 * mean[0]) >> 15;
        const double scale = sizeof(T) == 1 ? p.step : p.step * 256.0;
        const int32_t k = std::min(static_cast<int32_t>(Y / scale), tiles.count - 1);
        const int32_t tile = tiles.rank[k];
        for (int32_t y = 0; y < p.cellHeight; ++y) {
            T *out = reinterpret_cast<T *>(band[y]) + static_cast<size_t>(x0) * channels;
            const T *in = reinterpret_cast<const T *>(tiles.Row(tile, y));
            for (int32_t x = 0; x < inside; ++x, out += channels, in += channels) {
                uint32_t v[3];
                for (uint32_t c = 0; c < channels; ++c) {
                    if constexpr (sizeof(T) == 1) v[c] = (*p.products)(in[c], mean[c]);
                    else v[c] = static_cast<uint32_t>(uint32_t{in[c]} * mean[c] / 65535u);
                }
                if (channels == 1) {
                    const uint32_t r = v[0] + (mean[0] - v[0]) * p.factor / 1000;
                    out[0] = static_cast<T>(std::min(r, top));
                } else {
                    const uint32_t shaded = (9798 * v[2] + 19235 * v[1] + 3736 * v[0]) >> 15;
                    const uint32_t delta = static_cast<uint32_t>(uint64_t{Y - shaded} * p.factor / 1000);
                    for (uint32_t c = 0; c < 3; ++c) out[c] = static_cast<T>(std::min(v[c] + delta, top));
                }
            }
        }
    }
}

// The band loop over a bitmap in orientation 1, tiles ready.
int32_t FillMosaicBands(RowAccessContext *context, BitmapDescriptor *bitmap, const PreparedTiles &tiles,
                        int32_t cellWidth, int32_t cellHeight, uint32_t factor, const MosaicTarget &t) {
    ScaledProductTable products;
    if (t.bits == 8 && !products.Build()) return RES_NO_MEMORY;
    const size_t rowBytes = static_cast<size_t>(GetRowWorkBytes(context)) + 4 * t.channels;
    const size_t rows = static_cast<size_t>(cellHeight);
    if (rowBytes > SIZE_MAX / rows) return RES_NO_MEMORY;
    KernelBuffer<uint8_t> block = AllocKernelArray<uint8_t>(rowBytes * rows);
    KernelBuffer<uint8_t *> band = AllocKernelArray<uint8_t *>(rows);
    if (!block || !band) return RES_NO_MEMORY;
    for (size_t i = 0; i < rows; ++i) band.get()[i] = block.get() + i * rowBytes;
    int32_t result = InitRowProgressFull(context, bitmap);
    if (result != RES_SUCCESS) return result;
    const BandPlan plan{cellWidth, cellHeight, bitmap->width, factor, t.channels, 256.0 / tiles.count, &products};
    const int32_t height = bitmap->height;
    for (int32_t top = 0; top < height; top += cellHeight) {
        for (int32_t i = 0; i < cellHeight; ++i)
            if ((result = ReadRow(context, band.get()[i], std::min(top + i, height - 1), nullptr, nullptr)) != RES_SUCCESS)
                return result;
        if (t.bits == 16) FillBandCells<uint16_t>(band.get(), tiles, plan);
        else FillBandCells<uint8_t>(band.get(), tiles, plan);
        for (int32_t i = 0; i < cellHeight && top + i < height; ++i)
            if ((result = WriteRow(context, band.get()[i], top + i, nullptr, 0)) != RES_SUCCESS) return result;
    }
    return RES_SUCCESS;
}

int32_t CheckMosaicCells(const BitmapDescriptor *bitmap, int32_t cellWidth, int32_t cellHeight, uint32_t factor) {
    if (cellWidth < 1 || cellWidth > bitmap->width || cellHeight < 1 || cellHeight > bitmap->height || factor > 1000)
        return RES_INVALID_PARAMETER;
    return RES_SUCCESS;
}

// Opens the bitmap (in orientation 1) and describes what the tiles must become.
int32_t OpenMosaicTarget(BitmapDescriptor *bitmap, RowAccessPtr *context, MosaicTarget *t) {
    const int32_t result = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE, context);
    if (result != RES_SUCCESS) return result;
    t->bitsPerPixel = bitmap->bitsPerPixel;
    t->colorOrder = bitmap->colorOrder;
    t->grey = IsGrayScaleBitmap(bitmap) != 0;
    t->palette = nullptr;
    t->channels = GetRowWorkChannels(context->get());
    t->bits = GetRowWorkBitsPerChannel(context->get());
    return RES_SUCCESS;
}

struct PaletteHandleFree {
    HPALETTE handle = nullptr;
    ~PaletteHandleFree() {
        if (handle) DeleteObject(handle);
    }
};

// What both mosaics work with: the bitmap's rows, their layout (with the palette that grey
// tiles are matched on), and the tiles' rows of cellWidth pixels.
struct MosaicWork {
    RowAccessPtr context;
    MosaicTarget target{};
    PaletteHandleFree palette;
    PreparedTiles tiles;
};

int32_t OpenMosaicWork(BitmapDescriptor *b, int32_t cellWidth, MosaicWork *w) {
    const int32_t answer = OpenMosaicTarget(b, &w->context, &w->target);
    if (answer != RES_SUCCESS) return answer;
    if (w->target.grey && b->bitsPerPixel <= 8) w->target.palette = w->palette.handle = CreatePaletteHandle(b);
    w->tiles.rowBytes = static_cast<size_t>(cellWidth) * w->target.channels * (w->target.bits / 8);
    return RES_SUCCESS;
}

}  // namespace

PX_EXPORT int32_t PXAPI PX_PicturizeBitmapList(BitmapDescriptor *bitmap, int32_t cellWidth, int32_t cellHeight,
                                               uint32_t factor, BitmapList list) {
    int32_t result = CheckBitmapEntry(bitmap, ENTRY_NULL_IS_FAILURE | ENTRY_REFUSE_SIGNED);
    if (result != RES_SUCCESS) return result;
    if ((result = CheckMosaicCells(bitmap, cellWidth, cellHeight, factor)) != RES_SUCCESS) return result;
    return WorkInOrientation(bitmap, BITMAP_ORIENTATION_TOP_LEFT, [&](BitmapDescriptor *b) -> int32_t {
        MosaicWork w;
        int32_t answer = OpenMosaicWork(b, cellWidth, &w);
        if (answer != RES_SUCCESS) return answer;
        PreparedTiles &tiles = w.tiles;
        const MosaicTarget &target = w.target;
        {
            SilentStatusCallback quiet;
            answer = PrepareListTiles(&tiles, list, cellWidth, cellHeight, target);
        }
        if (answer != RES_SUCCESS) return answer;
        return FillMosaicBands(w.context.get(), b, tiles, cellWidth, cellHeight, factor, target);
    });
}

PX_EXPORT int32_t PXAPI PX_PicturizeBitmapSingle(BitmapDescriptor *bitmap, BitmapDescriptor *tile, int32_t cellWidth,
                                                 int32_t cellHeight, uint32_t factor) {
    int32_t result = CheckBitmapEntry(bitmap, ENTRY_NULL_IS_FAILURE | ENTRY_REFUSE_SIGNED);
    if (result != RES_SUCCESS) return result;
    if ((result = CheckBitmapEntry(tile, ENTRY_NULL_IS_FAILURE | ENTRY_REFUSE_SIGNED)) != RES_SUCCESS) return result;
    if ((result = CheckMosaicCells(bitmap, cellWidth, cellHeight, factor)) != RES_SUCCESS) return result;
    return WorkInOrientation(bitmap, BITMAP_ORIENTATION_TOP_LEFT, [&](BitmapDescriptor *b) -> int32_t {
        MosaicWork w;
        int32_t answer = OpenMosaicWork(b, cellWidth, &w);
        if (answer != RES_SUCCESS) return answer;
        PreparedTiles &tiles = w.tiles;
        const MosaicTarget &target = w.target;
        tiles.rows[0] = AllocKernelArray<uint8_t>(tiles.rowBytes * static_cast<size_t>(cellHeight));
        if (!tiles.rows[0]) return RES_NO_MEMORY;
        {
            SilentStatusCallback quiet;
            answer = PrepareTile(tile, cellWidth, cellHeight, target, tiles.rows[0].get(), tiles.rowBytes);
        }
        if (answer != RES_SUCCESS) return answer;
        tiles.count = 1;
        tiles.rank[0] = 0;
        return FillMosaicBands(w.context.get(), b, tiles, cellWidth, cellHeight, factor, target);
    });
}
