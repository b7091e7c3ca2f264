// Bricks texture: a grid of bevelled bricks in mortar laid over the image, lit at the end
// by a height map roughened with noise and blur.
#include "effects/texture/texture.h"
#include "frame/scoped.h"

#include <cstring>
#include <vector>

namespace {

// Lays bricks over the image in two stages. First, two textures of flat colour, roughened by noise
// and blur, are made for brick faces and mortar. Then each row is placed in a repeating cell of
// brick, bevel and mortar: bevel pixels of the image are scaled by shade tables, mortar may be
// painted, and the matching heights are written back into the brick texture. That texture thus
// becomes the height map which lights the whole image at the end, so it must be complete before
// the final shading call.
constexpr ColorValue kMidGrey = 0x808080;

// One profile's 2e values for the level v.
void EdgeSequence(int32_t *out, int64_t v, int64_t e, uint32_t profile) {
    // A one-pixel edge has no room for a ramp and could land on the neutral 128. With e = 1 this
    // shift makes both ramp profiles yield v and 256 - v instead.
    const int64_t d = e == 1 ? 1 : 0;
    // Runs from v at k = 0 through the neutral 128 at k = e to 256 - v at k = 2e. For v = -128 and
    // e = 4 the ramp profile gives -128, -64, 0, 64, then 128, 192, 256, 320. With e = 0 the loop
    // does not run, so nothing is divided.
    auto ramp = [v, e](int64_t k) { return static_cast<int32_t>(v + k * (128 - v) / e); };
    for (int64_t i = 0; i < 2 * e; ++i) {
        if (profile == BRICKS_EDGE_FLAT)
            out[i] = i < e ? ramp(-d) : static_cast<int32_t>(256 - v);
        else if (profile == BRICKS_EDGE_RAMP)
            out[i] = i < e ? ramp(i) : ramp(i + d);
        else
            out[i] = i < e ? ramp(e - d - i) : ramp(3 * e - i);
    }
}

} // namespace

// Fills two tables of 2e shades, vertical for left and right edges, horizontal for top and bottom
// ones. The row loop reads the second half for left and top edges and the first half for right and
// bottom ones, so reversing a table swaps which of the two sides is bright.
void BuildBrickEdgeShades(int32_t *vertical, int32_t *horizontal, uint32_t e, uint32_t shadeAngle, uint32_t profile) {
    // 360 would otherwise give quadrant 4 and end in the default case.
    const uint32_t theta = shadeAngle == 360 ? 0 : shadeAngle;
    const uint32_t quadrant = theta / 90;
    const int64_t a = theta <= 90 ? theta : theta <= 180 ? theta - 90 : theta <= 270 ? theta - 180 : theta - 270;
    // The two levels are opposites. At angle 0, s is -128 and t is 128: the left edge brightens,
    // the right one darkens, and top and bottom stay neutral. At 45 both are 0.
    const int64_t s = (a - 45) * 128 / 45, t = (45 - a) * 128 / 45;
    const int64_t n = 2 * static_cast<int64_t>(e);
    auto reversed = [n](int32_t *table) { std::reverse(table, table + n); };
    switch (quadrant) {
    case 0:
        EdgeSequence(vertical, s, e, profile);
        EdgeSequence(horizontal, t, e, profile);
        reversed(horizontal);
        break;
    case 1:
        EdgeSequence(vertical, t, e, profile);
        reversed(vertical);
        EdgeSequence(horizontal, s, e, profile);
        reversed(horizontal);
        break;
    case 2:
        EdgeSequence(vertical, s, e, profile);
        reversed(vertical);
        EdgeSequence(horizontal, t, e, profile);
        break;
    default:
        EdgeSequence(vertical, t, e, profile);
        EdgeSequence(horizontal, s, e, profile);
        break;
    }
}

namespace {

// A temporary copy of the image filled with the colour, roughened and blurred, and
// opened for rows.
struct Texture {
    BitmapDescriptor bitmap{};
    RowAccessPtr context;
    KernelBuffer<uint8_t> row;
    ~Texture() {
        // Row access is closed first because it works on the bitmap freed below. The flag keeps a
        // descriptor that never got pixels from being freed.
        context.reset();
        if (bitmap.flags & BITMAP_FLAG_ALLOCATED)
            FreeBitmap(&bitmap);
    }
};

int32_t MakeTexture(Texture *texture, BitmapDescriptor *image, ColorValue colour, uint32_t roughness,
                    uint32_t blur) {
    // The copy takes the image's own orientation, so that row y means the same row in the textures
    // and the image.
    const int32_t orientation = image->orientation == 0 ? 1 : image->orientation;
    int32_t result = ChangeBitmapOrientation(&texture->bitmap, image, PX_DESCRIPTOR_SIZE, orientation, 7);
    if (result != RES_SUCCESS)
        return result;
    result = FillBitmap(&texture->bitmap, colour);
    if (result != RES_SUCCESS)
        return result;
    if (roughness != 0) {
        result = PX_AddBitmapNoise(&texture->bitmap, roughness, 0);
        if (result != RES_SUCCESS)
            return result;
        // Blur without roughness is skipped, since a flat colour has nothing to smooth.
        if (blur != 0) {
            result = PX_GaussianFilterBitmap(&texture->bitmap, static_cast<int32_t>(blur));
            if (result != RES_SUCCESS)
                return result;
        }
    }
    return OpenScopedRowAccess(&texture->bitmap, ROW_ACCESS_WHOLE, &texture->context);
}

// One cell is a brick face with an edge on each side, followed by mortar. Face 60, edge 4 and
// mortar 6 give cw = 74: columns 0 to 3 are the left edge, 4 to 63 the face, 64 to 67 the right
// edge and 68 to 73 mortar.
struct BrickLayout {
    int64_t brickWidth, brickHeight, e, cw, ch, x0, yOff, sh;
};

// Each byte scaled by (p + 128) / 255, limited to 0..255.
inline void Bevel(uint8_t *pixel, uint32_t bytes, int32_t p) {
    // Shade 128 leaves every byte unchanged, -128 gives 0 and 384 about doubles it. A flat
    // one-pixel edge can go below -128, which makes the factor negative and needs the lower limit.
    const int64_t f = static_cast<int64_t>(p) + 128;
    for (uint32_t i = 0; i < bytes; ++i)
        pixel[i] = static_cast<uint8_t>(std::clamp<int64_t>(pixel[i] * f / 255, 0, 255));
}

} // namespace

int32_t BricksTextureImpl(BitmapDescriptor *bitmap, uint32_t brickWidth, uint32_t brickHeight, uint32_t offsetX,
                          uint32_t offsetY, uint32_t edgeWidth, uint32_t mortarWidth, uint32_t shadeAngle,
                          uint32_t rowShift, uint32_t mortarRoughness, uint32_t mortarBlur, uint32_t brickRoughness,
                          uint32_t brickBlur, ColorValue mortarColor, uint32_t flags, int32_t progressStart,
                          int32_t progressEnd) {
    RECT rect{};
    GetBitmapRegionBoundsAlt(bitmap, nullptr, &rect);
    const auto rectWidth = static_cast<uint32_t>(rect.right - rect.left);
    const int64_t rows = static_cast<int64_t>(rect.bottom) - rect.top;
    if (brickWidth > rectWidth || brickHeight > static_cast<uint32_t>(rows < 0 ? -rows : rows) || shadeAngle > 360 ||
        brickRoughness > 300 || mortarRoughness > 300 || brickBlur > 10 || mortarBlur > 10 ||
        (flags & 0xF0) > BRICKS_FLAG_MORTAR_COLOR || (flags & 0x0F) > BRICKS_EDGE_INVERSE_RAMP)
        return RES_INVALID_PARAMETER;
    // Cells must have a width, two rows (offsets go modulo ch - 1) and sizes that fit.
    const int64_t e = edgeWidth;
    // Summed in 64 bits so that large arguments are caught by the check below instead of wrapping.
    const int64_t cw = brickWidth + 2 * e + mortarWidth, ch = brickHeight + 2 * e + mortarWidth;
    if (cw == 0 || ch < 2 || cw > INT32_MAX || ch > INT32_MAX)
        return RES_INVALID_PARAMETER;

    const bool mortarFlag = (flags & BRICKS_FLAG_MORTAR_COLOR) != 0;
    ColorValue colour = mortarFlag ? mortarColor : kMidGrey;
    if (IsGrayScaleBitmap(bitmap)) {
        const uint32_t g = (2 * (colour & 0xFF) + 5 * ((colour >> 8) & 0xFF) + ((colour >> 16) & 0xFF) + 4) / 8;
        // Repeats the grey in all three components, so it does not matter which one a
        // single-channel row takes.
        colour = g * 0x10101;
    }
    const BrickLayout layout{brickWidth, brickHeight, e, cw, ch, offsetX % cw, offsetY % (ch - 1), rowShift % cw};

    RowAccessPtr context;
    int32_t result = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE, &context);
    if (result != RES_SUCCESS)
        return result;
    Texture bricks, mortar;
    {
        SilentStatusCallback silent;
        result = MakeTexture(&bricks, bitmap, colour, brickRoughness, brickBlur);
        if (result == RES_SUCCESS)
            result = MakeTexture(&mortar, bitmap, colour, mortarRoughness, mortarBlur);
    }
    if (result != RES_SUCCESS)
        return result;

    const uint32_t channels = GetRowWorkChannels(context.get());
    const uint32_t bits = GetRowWorkBitsPerChannel(context.get());
    const uint32_t bytes = channels * bits / 8;
    result = InitRowProgress(context.get(), progressStart, progressEnd, bitmap);
    if (result != RES_SUCCESS)
        return result;
    KernelBuffer<uint8_t> row(static_cast<uint8_t *>(AllocRowBuffer(context.get())));
    bricks.row.reset(static_cast<uint8_t *>(AllocRowBuffer(bricks.context.get())));
    mortar.row.reset(static_cast<uint8_t *>(AllocRowBuffer(mortar.context.get())));
    KernelBuffer<int32_t> vertical = AllocKernelArray<int32_t>(static_cast<size_t>(2 * e));
    KernelBuffer<int32_t> horizontal = AllocKernelArray<int32_t>(static_cast<size_t>(2 * e));
    if (!row || !bricks.row || !mortar.row || !vertical || !horizontal)
        return RES_NO_MEMORY;
    BuildBrickEdgeShades(vertical.get(), horizontal.get(), edgeWidth, shadeAngle, flags & 0x0F);
    const int32_t *V = vertical.get(), *H = horizontal.get();

    // The colour as the bytes of one working pixel (16-bit samples: component x 257).
    uint8_t colourBytes[6];
    const uint8_t components[3] = {static_cast<uint8_t>(colour >> 16), static_cast<uint8_t>(colour >> 8),
                                   static_cast<uint8_t>(colour)};
    // Working rows hold one or three channels of one or two bytes.
    const uint32_t sampleBytes = bits > 8 ? 2 : 1;
    // The same byte in both halves of a 16-bit sample makes the value independent of byte order.
    for (uint32_t c = 0; c < channels && c < 3; ++c)
        for (uint32_t b = 0; b < sampleBytes; ++b)
            colourBytes[c * sampleBytes + b] = components[c];

    const int64_t y0 = static_cast<int64_t>(rect.top) - layout.yOff;
    const int64_t bw = layout.brickWidth, bh = layout.brickHeight;
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        // Since y0 is never below the region's top, ry is not negative and / and % give a valid
        // cell. With ch = 40 and yOff = 10 the first row is r = 10, and the next brick row starts
        // 30 rows down.
        const int64_t ry = y - y0, n = ry / ch, r = ry % ch;
        // Every second brick row is moved sideways by sh, which gives the staggered bond.
        const int64_t xo = (layout.x0 + (n % 2) * layout.sh) % cw;
        if (r >= 2 * e + bh) {
            result = ReadRow(mortar.context.get(), mortar.row.get(), y, nullptr, nullptr);
            if (result != RES_SUCCESS)
                return result;
            if (mortarFlag) {
                result = ReadRow(context.get(), row.get(), y, nullptr, nullptr);
                if (result != RES_SUCCESS)
                    return result;
                for (int32_t x = rect.left; x < rect.right; ++x)
                    std::memcpy(row.get() + static_cast<size_t>(x) * bytes, colourBytes, bytes);
                result = WriteRow(context.get(), row.get(), y, nullptr, 0);
            } else {
                // The image row stays as it is and is not written, so progress has to be stepped
                // by hand.
                result = StepRowProgressBy(context.get(), 1);
            }
            if (result != RES_SUCCESS)
                return result;
            // The mortar's heights replace the brick texture's row, as the final shading reads
            // only that bitmap.
            result = WriteRowNoProgress(bricks.context.get(), mortar.row.get(), y, nullptr, 0);
            if (result != RES_SUCCESS)
                return result;
            continue;
        }
        result = ReadRow(context.get(), row.get(), y, nullptr, nullptr);
        if (result == RES_SUCCESS)
            result = ReadRow(bricks.context.get(), bricks.row.get(), y, nullptr, nullptr);
        if (result == RES_SUCCESS)
            result = ReadRow(mortar.context.get(), mortar.row.get(), y, nullptr, nullptr);
        if (result != RES_SUCCESS)
            return result;
        for (int32_t x = rect.left; x < rect.right; ++x) {
            const int64_t c = (x - rect.left + xo) % cw;
            const size_t at = static_cast<size_t>(x) * bytes;
            uint8_t *image = row.get() + at, *height = bricks.row.get() + at;
            int64_t index = -1;   // bevel table entry
            const int32_t *table = V;
            if (c >= 2 * e + bw) {
                std::memcpy(height, mortar.row.get() + at, bytes);
                if (mortarFlag)
                    std::memcpy(image, colourBytes, bytes);
                continue;
            }
            if (r < e) {
                // The top corners are mitred along a diagonal. With e = 4, bw = 60 and r = 2,
                // columns 0 to 2 belong to the left edge, 65 to 67 to the right one and 3 to 64 to
                // the top.
                if (c <= r)
                    index = e + c;
                else if (c >= 2 * e + bw - 1 - r)
                    index = c - e - bw;
                else
                    table = H, index = e + r;
            } else if (r >= e + bh) {
                const int64_t j = r - e - bh;
                // The bottom corners narrow the other way: at j = 0 the left edge still takes e
                // columns, at j = e - 1 only one.
                if (c < e - j)
                    index = e + c;
                else if (c >= e + bw + j)
                    index = c - e - bw;
                else
                    table = H, index = j;
            } else if (c < e) {
                index = e + c;
            } else if (c >= e + bw) {
                index = c - e - bw;
            }
            // An index of -1 means brick face: the image pixel stays and the height keeps the
            // brick's roughness. Bevel pixels get the flat colour as height, so noise does not
            // disturb their shading.
            if (index >= 0) {
                Bevel(image, bytes, table[index]);
                std::memcpy(height, colourBytes, bytes);
            }
        }
        result = WriteRowNoProgress(bricks.context.get(), bricks.row.get(), y, nullptr, 0);
        if (result == RES_SUCCESS)
            result = WriteRow(context.get(), row.get(), y, nullptr, 0);
        if (result != RES_SUCCESS)
            return result;
    }
    // The light angle is turned by half a circle, for example 30 becomes 210. The image's row
    // buffer is handed over for reuse, as the loop is done with it.
    result = ShadeBitmapFromHeightMap(bitmap, &bricks.bitmap, row.get(), (shadeAngle + 180) % 360, bytes, rect);
    context.reset();
    if (result != RES_SUCCESS)
        return result;
    MarkBitmapModified(bitmap);
    return RES_SUCCESS;
}

PX_EXPORT int32_t PXAPI PX_BricksTextureBitmap(BitmapDescriptor *bitmap, uint32_t brickWidth, uint32_t brickHeight,
                                               uint32_t offsetX, uint32_t offsetY, uint32_t edgeWidth,
                                               uint32_t mortarWidth, uint32_t shadeAngle, uint32_t rowShift,
                                               uint32_t mortarRoughness, uint32_t mortarBlur,
                                               uint32_t brickRoughness, uint32_t brickBlur, ColorValue mortarColor,
                                               uint32_t flags) {
    if (!bitmap)
        return RES_NULL_POINTER;
    if (bitmap->size != PX_DESCRIPTOR_SIZE)
        return RES_INVALID_STRUCT_SIZE;
    // Null and structure size are checked here because the implementation reads the bitmap at
    // once. The range 0 to 100 makes this call the whole of the progress; other callers can pass a
    // part of it.
    return BricksTextureImpl(bitmap, brickWidth, brickHeight, offsetX, offsetY, edgeWidth, mortarWidth, shadeAngle,
                             rowShift, mortarRoughness, mortarBlur, brickRoughness, brickBlur, mortarColor, flags, 0,
                             100);
}
