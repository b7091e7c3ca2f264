// Pointillist: round dots of one radius dropped at random places of the region's bounds,
// each in the colour of the source pixel under its centre, blended onto the canvas through
// the antialiased dot mask; optionally as domes that hide earlier dots only where higher.
#include "effects/scaled_product.h"
#include "effects/tiles/tiles.h"
#include "frame/scoped.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The entry point checks the radius and flags and turns the canvas colour into bitmap components.
// PointillistImpl then builds the two masks, reads the rectangle into source rows and prepares the
// canvas rows as a copy or a flat colour. Paint takes a dot's colour from the source rows, which
// stay unchanged, so it does not depend on the dots before it. All dots share the height buffer,
// which keeps the last painted height of each pixel and marks dot centres. Canvas rows go back to
// the bitmap only after the last dot.
constexpr uint32_t kCanvasImage = 1, kCanvasColour = 2, kBlend = 0x10, kHeightTest = 0x20;
constexpr uint8_t kDotCentre = 255;

// Heights of a dome over the opacity mask: sqrt(r^2 - x^2 - y^2) x 254 / r, 254 at the centre.
void BuildPointillistHeightMask(uint16_t *heights, const uint16_t *opacity, int32_t r) {
    const int32_t side = 2 * r + 1;
    const int64_t r2 = static_cast<int64_t>(r) * r;
    for (int32_t y = -r; y <= r; ++y)
        for (int32_t x = -r; x <= r; ++x) {
            const size_t at = static_cast<size_t>(y + r) * side + (x + r);
            const int64_t h = r2 - static_cast<int64_t>(x) * x - static_cast<int64_t>(y) * y;
            // Covered pixels at or beyond the radius get height 0, so under the height test they
            // land only where the buffer still holds 0. With r = 5 at x = 3, y = 0, h is 16 and
            // the height is 4 * 254 / 5 = 203.
            heights[at] = opacity[at] != 0 && h > 0
                              ? static_cast<uint16_t>(std::sqrt(static_cast<double>(h)) * 254 / r)
                              : 0;
        }
}

struct PointillistDots {
    const uint16_t *opacity, *heights;
    int32_t r;
    const RectRows *source, *canvas;
    // Indexed from the rectangle's corner, unlike the source and canvas rows, which go by bitmap
    // column and need left added.
    uint8_t *heightBuffer;  // W x H
    int32_t left, W, H;
    uint32_t channels;
    bool heightTest;
    const ScaledProductTable *products;  // 8-bit samples

    // A dot centred at (x, y) of the rectangle.
    template <typename T>
    void Paint(int32_t x, int32_t y) const {
        constexpr uint32_t max = sizeof(T) == 1 ? 255 : 65535;
        const T *under = reinterpret_cast<const T *>(source->Row(y)) + static_cast<size_t>(left + x) * channels;
        uint32_t colour[3] = {};
        for (uint32_t c = 0; c < channels; ++c) colour[c] = under[c];
        const int32_t side = 2 * r + 1;
        // Offsets are clipped to the rectangle here, so the loops need no bounds checks. For r =
        // 5, y = 2 and H = 5, dy runs from -2 to 2.
        const int32_t y0 = std::max(-r, -y), y1 = std::min(r, H - 1 - y);
        const int32_t x0 = std::max(-r, -x), x1 = std::min(r, W - 1 - x);
        for (int32_t dy = y0; dy <= y1; ++dy) {
            // Points at the centre column of the mask row, so dx from -r to r indexes it directly.
            const size_t maskRow = static_cast<size_t>(dy + r) * side + r;
            uint8_t *level = heightBuffer + static_cast<size_t>(y + dy) * W + x;
            T *row = reinterpret_cast<T *>(canvas->Row(y + dy)) + static_cast<size_t>(left + x) * channels;
            for (int32_t dx = x0; dx <= x1; ++dx) {
                const uint32_t m = opacity[maskRow + dx];
                if (m == 0) continue;
                const auto h = static_cast<uint8_t>(heights[maskRow + dx]);
                // Equal heights pass, so the later dot wins a tie. A centre mark of 255 is above
                // the dome's peak of 254, so under the test it stays in place.
                if (heightTest && h < level[dx]) continue;
                // Written in both modes. Without the height test a later dot replaces a centre
                // mark by its own height, and that pixel can be picked as a centre again.
                level[dx] = dx == 0 && dy == 0 ? kDotCentre : h;
                // channels is unsigned, so without the signed casts a negative dx would turn into
                // a huge offset.
                T *p = row + static_cast<ptrdiff_t>(dx) * static_cast<ptrdiff_t>(channels);
                for (uint32_t c = 0; c < channels; ++c) {
                    uint32_t v;
                    // With m at most 255 the 16-bit sum peaks at 65535 * 255, which fits 32 bits.
                    // For p[c] = 1000, a colour of 4000 and m = 51 it gives (204000 + 204000) /
                    // 255 = 1600.
                    if constexpr (sizeof(T) == 1)
                        v = (*products)(p[c], 255 - m) + (*products)(colour[c], m);
                    else
                        v = (p[c] * (255 - m) + colour[c] * m) / 255;
                    // The two 8-bit products are looked up separately, so their sum is capped
                    // before narrowing; an excess would wrap to a dark value.
                    p[c] = static_cast<T>(std::min(v, max));
                }
            }
        }
    }
};

int32_t PointillistImpl(BitmapDescriptor *bitmap, uint32_t radius, const uint32_t canvasColour[3], uint32_t canvasMode,
                        bool heightTest) {
    ScopedProgress progress;
    int32_t result = InitProgressFull(progress.get(), bitmap);
    if (result != RES_SUCCESS) return result;
    RowAccessPtr context;
    if ((result = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE, &context)) != RES_SUCCESS) return result;
    const uint32_t bits = GetRowWorkBitsPerChannel(context.get());
    const uint32_t channels = GetRowWorkChannels(context.get());

    const int32_t r = static_cast<int32_t>(radius);
    const size_t side = 2 * static_cast<size_t>(r) + 1;
    KernelBuffer<uint16_t> opacity = AllocKernelArray<uint16_t>(side * side);
    KernelBuffer<uint16_t> heights = AllocKernelArray<uint16_t>(side * side);
    if (!opacity || !heights) return RES_NO_MEMORY;
    // The opacity mask comes first because the height mask reads it to find the covered pixels.
    BuildHalfToneDotMask(opacity.get(), radius, 255);
    BuildPointillistHeightMask(heights.get(), opacity.get(), r);
    if ((result = StepProgress(progress.get(), 2)) != RES_SUCCESS) return result;

    RECT rect{};
    GetBitmapRegionBounds(bitmap, nullptr, &rect);
    const RECT whole{0, 0, bitmap->width, bitmap->height};
    IntersectRect(&rect, &rect, &whole);
    const int32_t W = rect.right - rect.left, H = rect.bottom - rect.top;
    // An empty area has no place for a dot.
    if (W <= 0 || H <= 0) return StepProgress(progress.get(), 100);

    ScaledProductTable products;
    if (bits == 8 && !products.Build()) return RES_NO_MEMORY;
    // Rows have the length of a whole working row plus some spare bytes, so a bitmap column is
    // also the column within the row.
    const size_t rowBytes = static_cast<size_t>(GetRowWorkBytes(context.get())) + 4 * channels;
    RectRows source, canvas;
    if (!source.Alloc(rowBytes, H) || !canvas.Alloc(rowBytes, H)) return RES_NO_MEMORY;
    KernelBuffer<uint8_t> heightBuffer = AllocKernelArray<uint8_t>(static_cast<size_t>(W) * static_cast<size_t>(H));
    if (!heightBuffer) return RES_NO_MEMORY;
    // Zero lets the first dot that reaches a pixel pass the height test at any height.
    std::memset(heightBuffer.get(), 0, static_cast<size_t>(W) * static_cast<size_t>(H));

    ProgressStage reads(progress.get(), 2, 12);
    for (int32_t i = 0; i < H; ++i) {
        if ((result = ReadRow(context.get(), source.Row(i), rect.top + i, nullptr, nullptr)) != RES_SUCCESS)
            return result;
        if ((result = reads.After(static_cast<uint64_t>(i), static_cast<uint64_t>(H))) != RES_SUCCESS) return result;
    }
    if (canvasMode == kCanvasImage) {
        // One copy covers all rows, which relies on both blocks holding them back to back,
        // rowBytes apart.
        std::memcpy(canvas.block.get(), source.block.get(), rowBytes * static_cast<size_t>(H));
    } else {
        const size_t sampleBytes = bits / 8;
        uint8_t pixel[6];
        for (uint32_t c = 0; c < channels; ++c) {
            // Working order blue, green, red; the grey of a grey bitmap went into slot 0.
            const uint32_t v = canvasColour[channels == 1 ? 0 : 2 - c];
            if (sampleBytes == 2) {
                const auto w = static_cast<uint16_t>(v);
                std::memcpy(pixel + 2 * c, &w, 2);
            } else {
                pixel[c] = static_cast<uint8_t>(v);
            }
        }
        const size_t pixelBytes = sampleBytes * channels;
        uint8_t *first = canvas.Row(0) + static_cast<size_t>(rect.left) * pixelBytes;
        for (int32_t x = 0; x < W; ++x) std::memcpy(first + static_cast<size_t>(x) * pixelBytes, pixel, pixelBytes);
        for (int32_t i = 1; i < H; ++i) std::memcpy(canvas.Row(i), canvas.Row(0), rowBytes);
    }

    const uint64_t longer = static_cast<uint64_t>(std::max(W, H));
    // The count follows the square of the longer side, not the area: W = 400, H = 300 and radius
    // 10 give 160000 / 100 = 1600. A radius larger than the longer side would give 0, so at least
    // 2 dots are tried.
    const uint64_t dots = std::max<uint64_t>(longer * longer / (static_cast<uint64_t>(radius) * radius), 2);
    const PointillistDots painter{opacity.get(), heights.get(), r,     &source,  &canvas,   heightBuffer.get(),
                                  rect.left,     W,             H,     channels, heightTest, &products};
    ProgressStage drops(progress.get(), 12, 92);
    for (uint64_t i = 0; i < dots; ++i) {
        const int32_t x = RuntimeRand() % W;
        const int32_t y = RuntimeRand() % H;
        // A pick on a marked centre is dropped, not repeated, yet uses up a turn, so the loop ends
        // however crowded the canvas is.
        if (heightBuffer.get()[static_cast<size_t>(y) * W + x] == kDotCentre) continue;
        if (bits == 16) painter.Paint<uint16_t>(x, y);
        else painter.Paint<uint8_t>(x, y);
        if ((result = drops.After(i, dots)) != RES_SUCCESS) return result;
    }

    ProgressStage writes(progress.get(), 92, 100);
    for (int32_t i = 0; i < H; ++i) {
        if ((result = WriteRow(context.get(), canvas.Row(i), rect.top + i, nullptr, 0)) != RES_SUCCESS) return result;
        if ((result = writes.After(static_cast<uint64_t>(i), static_cast<uint64_t>(H))) != RES_SUCCESS) return result;
    }
    return RES_SUCCESS;
}

}  // namespace

PX_EXPORT int32_t PXAPI PX_PointillistBitmap(BitmapDescriptor *bitmap, uint32_t radius, ColorValue canvasColour,
                                             uint32_t flags) {
    const int32_t result = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED);
    if (result != RES_SUCCESS) return result;
    // Radii past the largest mask would overflow its size (and r^2 its 32 bits).
    if (radius == 0 || radius > HALFTONE_DOT_MAX_RADIUS) return RES_INVALID_PARAMETER;
    // Each nibble must hold exactly one of its two values: 0x21 is the image canvas with the
    // height test, while 0x31 is refused.
    const uint32_t canvasMode = flags & 0x0F, blend = flags & 0xF0;
    if (canvasMode != kCanvasImage && canvasMode != kCanvasColour) return RES_INVALID_PARAMETER;
    if (blend != kBlend && blend != kHeightTest) return RES_INVALID_PARAMETER;
    const uint32_t red = canvasColour & 0xFF, green = (canvasColour >> 8) & 0xFF, blue = (canvasColour >> 16) & 0xFF;
    uint32_t components[3] = {red, green, blue};
    // The weights 2, 5 and 1 add up to 8, and the 4 rounds: red 100, green 200 and blue 40 give
    // 1244 / 8 = 155. Slot 0 is the one read when there is a single channel.
    if (IsGrayScaleBitmap(bitmap)) components[0] = (2 * red + 5 * green + blue + 4) / 8;
    // 257 stretches 8 bits exactly onto 16: 255 becomes 65535 and 128 becomes 32896.
    if (bitmap->colorOrder == BITMAP_ORDER_GRAY || bitmap->bitsPerPixel == 48 || bitmap->bitsPerPixel == 64)
        for (uint32_t &c : components) c *= 257;
    return PointillistImpl(bitmap, radius, components, canvasMode, blend == kHeightTest);
}
