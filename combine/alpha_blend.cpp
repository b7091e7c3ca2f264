// Alpha blends: a source rectangle blended into a destination rectangle with a constant
// opacity, through a feather mask, or through a texture blend's mask, all in one engine.
#include "combine/combine.h"
#include "frame/scoped.h"

#include <cstring>

namespace {

// The engine's blend modes; the texture is the bit 4 of mode 6.
enum BlendMode { kOpacity = 0, kFeather = 1, kTextureMask = 2, kTexture = 6 };

// The same mode opens every row context, so samples at the same index in the destination, source
// and mask rows belong together. bits selects the sample type of BlendSamples and the depth the
// texture is converted to.
struct BlendLayout {
    uint32_t mode;
    uint32_t bits; // 8 or 16
};

bool IsGrey(const BitmapDescriptor *bitmap) { return IsGrayScaleBitmap(bitmap) != 0; }

// One working layout for destination, source and mask, tested in this order.
BlendLayout ChooseBlendLayout(const BitmapDescriptor *destination, const BitmapDescriptor *source) {
    const bool dg = IsGrey(destination), sg = IsGrey(source);
    const int32_t db = destination->bitsPerPixel, sb = source->bitsPerPixel;
    // An 8-bit grey destination decides alone: even a 48-bit colour source is then read as 8-bit
    // grey.
    if (dg && db <= 8)
        return {ROW_ACCESS_WHOLE | ROW_ACCESS_GRAY8, 8};
    if (dg && sg && (db == 12 || db == 16 || sb == 12 || sb == 16))
        return {ROW_ACCESS_WHOLE | ROW_ACCESS_GRAY16, 16};
    // One colour bitmap of 32 bits or less is enough to bring the work down to 8 bits, so a 16-bit
    // grey destination with a 24-bit source is blended as 8-bit BGR.
    if ((!dg && db <= 32) || (!sg && sb <= 32))
        return {ROW_ACCESS_WHOLE | ROW_ACCESS_NO_DEEP16 | ROW_ACCESS_BGR8, 8};
    // Reached, for example, by two 48-bit bitmaps, or by 16-bit grey with 48-bit colour.
    return {ROW_ACCESS_WHOLE | ROW_ACCESS_BGR16, 16};
}

// Largest opacity a caller may give, and the factor that brings it to the working range:
// 12-bit pictures take 0..4095, scaled by 16 only when the samples are 16-bit.
int32_t OpacityLimit(const BitmapDescriptor *destination, const BitmapDescriptor *source,
                     int32_t *scale) {
    *scale = 1;
    // Tested before the 12-bit case, so a 12-bit grey destination with a 24-bit source takes
    // 0..255, not 0..4095.
    if (ChooseBlendLayout(destination, source).bits == 8)
        return 255;
    if (destination->bitsPerPixel == 12 || source->bitsPerPixel == 12) {
        *scale = 16;
        // 4095 * 16 = 65520 out of 65536, so the highest 12-bit opacity still leaves the
        // destination a weight of 16.
        return 4095;
    }
    return 65535;
}

// Accepts null, so callers can pass a mask that was not given. Both the flag and the data pointer
// are required.
bool HasPixels(const BitmapDescriptor *bitmap) {
    return bitmap && (bitmap->flags & BITMAP_FLAG_ALLOCATED) && bitmap->data;
}

bool TopRowFirst(const BitmapDescriptor *bitmap) {
    // Orientation 0 counts as 1, so such bitmaps are not turned.
    return bitmap->orientation == 1 || bitmap->orientation == 0;
}

// A private copy in orientation 1, in a descriptor block of its own.
int32_t CopyTopRowFirst(BitmapDescriptor *bitmap, BitmapCopy *copy) {
    auto *block = static_cast<BitmapDescriptor *>(AllocMemoryFlags(PX_DESCRIPTOR_SIZE, 1));
    if (!block)
        return RES_NO_MEMORY;
    block->size = PX_DESCRIPTOR_SIZE;
    const int32_t result = TopRowFirst(bitmap)
                               ? CopyBitmap(block, bitmap, PX_DESCRIPTOR_SIZE)
                               : ChangeBitmapOrientation(block, bitmap, PX_DESCRIPTOR_SIZE, 1, 7);
    // Ownership passes before the result is looked at, so the block is released on failure too.
    copy->reset(block);
    // After a failure that allocated nothing, the descriptor is reset so that the owner releases a
    // well-defined empty one.
    if (result != 1 && (block->flags & BITMAP_FLAG_ALLOCATED) == 0)
        InitBitmap(block, PX_DESCRIPTOR_SIZE, 0, 0, 0);
    return result;
}

// Right and bottom are exclusive. maskOrigin has two meanings: with useMaskOffset it is the mask
// position of the first blended pixel; otherwise it is the caller's unclipped sx, sy, and its
// distance from the clipped source corner tells how far clipping moved the start.
struct BlendRects {
    RECT destination;
    RECT source;
    POINT maskOrigin;
};

// Borrowed pointers only: the private copies belong to AlphaBlendImpl and must live until
// AlphaBlendRows returns.
struct BlendRequest {
    BitmapDescriptor *destination;
    BitmapDescriptor *source;  // top row first, never sharing the destination's pixels
    BitmapDescriptor *mask;    // null in mode 0
    BitmapDescriptor *texture; // the private copy, mode 6 only
    const POINT *textureOrigin;
    // 0..255 or 0..65535, already scaled, to match the layout's bits. Feather mode does not read
    // it.
    int32_t opacity;           // in working units
    BlendMode mode;
    bool useMaskOffset;
};

int32_t Mod(int64_t value, int32_t modulus) {
    // The C++ remainder takes the sign of the dividend: -3 % 10 is -3, which becomes 7. The 64-bit
    // value lets callers add several 32-bit coordinates without overflow.
    const int64_t r = value % modulus;
    return static_cast<int32_t>(r < 0 ? r + modulus : r);
}

// One row of n samples from the given positions; mask and texture rows are null when
// unused. maskStart is the mask position of the first sample (it may lie before the
// mask's row in the Ext form), maskSamples the mask row's length in samples.
template <typename T>
void BlendSamples(T *d, const T *s, const T *m, int64_t maskStart, int64_t maskSamples,
                  const T *textureRow, int32_t textureColumn, int32_t textureWidth, int32_t n,
                  int32_t channels, const BlendRequest &request) {
    constexpr uint32_t kBits = sizeof(T) * 8;
    // Weights are fractions of K, 256 or 65536, and each pair adds up to K. A result therefore
    // never passes the sample maximum, and the largest 16-bit sum, 65535 * 65536, still fits in 32
    // bits.
    constexpr uint32_t K = 1u << kBits;
    const uint32_t a = static_cast<uint32_t>(request.opacity);
    // With 8-bit samples d = 100, s = 200 and a = 128 this gives (100 * 128 + 200 * 128) >> 8 =
    // 150.
    if (request.mode == kOpacity) {
        if (a == 0)
            return;
        for (int32_t i = 0; i < n; ++i)
            d[i] = static_cast<T>((uint32_t{d[i]} * (K - a) + uint32_t{s[i]} * a) >> kBits);
        return;
    }
    // The part of the row whose mask samples exist.
    const int64_t begin = std::max<int64_t>(0, -maskStart);
    // With maskStart = -6, 30 mask samples and n = 40, the range is 6 to 36. Samples outside it
    // keep the destination's value, and if the mask misses the row altogether, end is not above
    // begin and the loops change nothing.
    const int64_t end = std::min<int64_t>(n, maskSamples - maskStart);
    // Here the mask is the weight of the source: 0 keeps the destination, and M = 64 with d = 100
    // and s = 200 gives (100 * 192 + 200 * 64) >> 8 = 125.
    if (request.mode == kFeather) {
        for (int64_t i = begin; i < end; ++i) {
            const uint32_t M = m[maskStart + i];
            d[i] = static_cast<T>((uint32_t{d[i]} * (K - M) + uint32_t{s[i]} * M) >> kBits);
        }
        return;
    }
    if (a == 0)
        return;
    // From here on the mask works the other way round: it is the weight of the destination, and
    // high values protect it.
    const bool textured = textureRow != nullptr;
    int32_t column = textureColumn;
    for (int64_t i = 0; i < n; i += channels) {
        // One texture sample serves all channels of a pixel. The column moves on before the mask
        // range is tested, so pixels without a mask still use up their texture column and the
        // pattern stays aligned.
        const uint32_t T0 = textured ? textureRow[column] : 0;
        if (textured && ++column == textureWidth)
            column = 0;
        if (i < begin || i >= end)
            continue;
        for (int32_t c = 0; c < channels && i + c < end; ++c) {
            uint32_t M = m[maskStart + i + c];
            // A full mask value protects the sample whatever the texture holds. Without this early
            // test, M = 255 with a texture sample of 0 would drop to 127 and let the source
            // through.
            if (M == K - 1)
                continue;
            if (textured) {
                // The texture moves the mask around its midpoint: at 8 bits 128 leaves it alone,
                // 200 turns M = 100 into 172, and 0 gives -28, clamped to 0. The sum has to be
                // signed, or that last case would wrap to a huge value.
                const int64_t shifted = int64_t{M} + T0 - int64_t{K / 2};
                M = static_cast<uint32_t>(std::clamp<int64_t>(shifted, 0, K - 1));
                if (M == K - 1)
                    continue;
            }
            const uint32_t D = d[i + c], S = s[i + c];
            // Mask first, opacity second. D = 100, S = 200, M = 64 give V = (200 * 192 + 100 * 64)
            // >> 8 = 175; with a = 128 the sample becomes (100 * 128 + 175 * 128) >> 8 = 137.
            const uint32_t V = (S * (K - M) + D * M) >> kBits;
            d[i + c] = static_cast<T>((D * (K - a) + V * a) >> kBits);
        }
    }
}

int32_t AlphaBlendRows(const BlendRequest &request, const BlendRects &rects,
                       const BlendLayout &layout) {
    // Declared before the row buffers, so on every return the buffers are released first and the
    // contexts closed after them.
    RowAccessPtr destinationContext, sourceContext, maskContext;
    int32_t result = OpenScopedRowAccess(request.destination, layout.mode, &destinationContext);
    if (result != 1)
        return result;
    result = OpenScopedRowAccess(request.source, layout.mode, &sourceContext);
    if (result != 1)
        return result;
    if (request.mode != kOpacity) {
        result = OpenScopedRowAccess(request.mask, layout.mode, &maskContext);
        if (result != 1)
            return result;
    }

    const RECT &dr = rects.destination, &sr = rects.source;
    const POINT &mo = rects.maskOrigin;
    int32_t textureColumn = 0, textureRow = 0;
    BitmapDescriptor *texture = request.texture;
    if (texture) {
        // Changes the texture in place, which is allowed because it is always a private copy. Its
        // depth must equal layout.bits, as its rows are later read as the same sample type as the
        // other rows.
        result = ConvertToGrayBitmap(texture, static_cast<int32_t>(layout.bits));
        if (result != 1)
            return result;
        // The pattern is anchored to the unclipped rectangle. If clipping cut 5 pixels on the
        // left, sr.left - mo.x is 5, and with an origin of 2 and a texture 4 wide the first column
        // is 7 mod 4 = 3.
        textureColumn = Mod(int64_t{request.textureOrigin->x} + (int64_t{sr.left} - mo.x), texture->width);
        textureRow = Mod(int64_t{request.textureOrigin->y} + (int64_t{sr.top} - mo.y), texture->height);
    }

    KernelBuffer<uint8_t> destinationRow(static_cast<uint8_t *>(AllocRowBuffer(destinationContext.get())));
    KernelBuffer<uint8_t> sourceRow(static_cast<uint8_t *>(AllocRowBuffer(sourceContext.get())));
    KernelBuffer<uint8_t> maskRow;
    KernelBuffer<uint8_t> textureBuffer;
    if (!destinationRow || !sourceRow)
        return RES_NO_MEMORY;
    if (maskContext) {
        maskRow.reset(static_cast<uint8_t *>(AllocRowBuffer(maskContext.get())));
        if (!maskRow)
            return RES_NO_MEMORY;
    }
    if (texture) {
        // Must come after the conversion to grey, since that decides the bytesPerLine used here
        // and in GetBitmapRow.
        textureBuffer = AllocKernelArray<uint8_t>(static_cast<uint32_t>(texture->bytesPerLine));
        if (!textureBuffer)
            return RES_NO_MEMORY;
    }

    result = InitRectRowProgressFull(destinationContext.get(), &sr, request.destination);
    if (result != 1)
        return result;

    const int32_t channels = static_cast<int32_t>(GetRowWorkChannels(destinationContext.get()));
    // The two rectangles are clipped against different bitmaps and can differ in size; the smaller
    // extent keeps both rows within bounds.
    const int32_t rows = std::min(sr.bottom - sr.top, dr.bottom - dr.top);
    const int32_t n = std::min(sr.right - sr.left, dr.right - dr.left) * channels;
    const int32_t maskWidth = request.mask ? request.mask->width : 0;
    const int32_t maskHeight = request.mask ? request.mask->height : 0;
    // Mask column of the first blended pixel.
    const int64_t maskColumn = request.useMaskOffset ? int64_t{mo.x} : int64_t{sr.left} - mo.x;
    const bool sixteen = layout.bits == 16;
    for (int32_t r = 0; r < rows; ++r) {
        const int32_t y = dr.top + r;
        result = ReadRow(sourceContext.get(), sourceRow.get(), sr.top + r, nullptr, nullptr);
        if (result != 1)
            return result;
        // The whole row is read although only part of it is blended, because WriteRow below puts
        // the whole row back and the pixels beside the rectangle must survive.
        result = ReadRow(destinationContext.get(), destinationRow.get(), y, nullptr, nullptr);
        if (result != 1)
            return result;
        bool blend = true;
        if (maskContext) {
            // Without an offset, a source row that clipping moved down by 5 starts at mask row 5.
            // With an offset, the given row is used as it is and may be negative; rows outside the
            // mask are written back unblended.
            const int64_t maskY = request.useMaskOffset ? int64_t{mo.y} + r : int64_t{sr.top} + r - mo.y;
            blend = maskY >= 0 && maskY < maskHeight;
            if (blend) {
                result = ReadRow(maskContext.get(), maskRow.get(), static_cast<int32_t>(maskY), nullptr, nullptr);
                if (result != 1)
                    return result;
            }
        }
        if (texture) {
            // Read even when the mask has no such row, so that textureRow keeps step with r and
            // the pattern does not slip.
            result = GetBitmapRow(texture, textureBuffer.get(), textureRow,
                                  static_cast<uint32_t>(texture->bytesPerLine));
            if (result != 1)
                return result > 0 ? RES_FAILURE : result;
            // The texture repeats downwards, as the column wrap in BlendSamples repeats it across.
            if (++textureRow == texture->height)
                textureRow = 0;
        }
        if (blend) {
            // In samples, like n: a mask column of -2 with 3 channels gives -6.
            const int64_t maskStart = maskColumn * channels;
            const int64_t maskSamples = int64_t{maskWidth} * channels;
            // Offsets count samples and are added after the cast to the sample type. A left edge
            // of 10 with 3 channels is 30 samples, which is 60 bytes in a 16-bit row.
            const size_t dOffset = static_cast<size_t>(dr.left) * channels;
            const size_t sOffset = static_cast<size_t>(sr.left) * channels;
            if (sixteen)
                BlendSamples(reinterpret_cast<uint16_t *>(destinationRow.get()) + dOffset,
                             reinterpret_cast<const uint16_t *>(sourceRow.get()) + sOffset,
                             reinterpret_cast<const uint16_t *>(maskRow.get()), maskStart, maskSamples,
                             reinterpret_cast<const uint16_t *>(textureBuffer.get()), textureColumn,
                             texture ? texture->width : 0, n, channels, request);
            else
                BlendSamples(destinationRow.get() + dOffset, sourceRow.get() + sOffset, maskRow.get(),
                             maskStart, maskSamples, textureBuffer.get(), textureColumn,
                             texture ? texture->width : 0, n, channels, request);
        }
        result = WriteRow(destinationContext.get(), destinationRow.get(), y, nullptr, 0);
        if (result != 1)
            return result;
    }
    MarkBitmapModified(request.destination);
    if (request.mask)
        MarkBitmapModified(request.mask);
    return 1;
}

// The working rectangles, clipped; false when nothing is left.
bool ClipBlendRects(const BitmapDescriptor *destination, const BitmapDescriptor *source, int32_t dx,
                    int32_t dy, int32_t width, int32_t height, int32_t sx, int32_t sy, RECT *dr, RECT *sr) {
    // The far edges come from the caller's unclipped start, in 64 bits so that start plus size
    // cannot overflow. Cutting the near edge later therefore shortens the rectangle instead of
    // moving it.
    int64_t dl = std::min<int64_t>(dx, destination->width), dR = std::min<int64_t>(int64_t{dx} + width, destination->width);
    int64_t dt = std::min<int64_t>(dy, destination->height), dB = std::min<int64_t>(int64_t{dy} + height, destination->height);
    int64_t sl = std::min<int64_t>(sx, source->width), sR = std::min<int64_t>(int64_t{sx} + width, source->width);
    int64_t st = std::min<int64_t>(sy, source->height), sB = std::min<int64_t>(int64_t{sy} + height, source->height);
    // The smaller start decides the shift, and both sides move by it so that pixels stay paired.
    // With dx = -5 and sx = -2 the destination starts at 0 and the source at 3; with dx = 3 and sx
    // = -4 they start at 7 and 0.
    if (dx < 0 || sx < 0) {
        if (dx < sx) {
            sl += -dl;
            dl = 0;
        } else {
            dl += -sl;
            sl = 0;
        }
    }
    if (dy < 0 || sy < 0) {
        if (dy < sy) {
            st += -dt;
            dt = 0;
        } else {
            dt += -st;
            st = 0;
        }
    }
    // Also catches a start beyond the right or bottom edge, where both edges were cut to the same
    // value.
    if (dR <= dl || dB <= dt || sR <= sl || sB <= st)
        return false;
    *dr = RECT{static_cast<int32_t>(dl), static_cast<int32_t>(dt), static_cast<int32_t>(dR), static_cast<int32_t>(dB)};
    *sr = RECT{static_cast<int32_t>(sl), static_cast<int32_t>(st), static_cast<int32_t>(sR), static_cast<int32_t>(sB)};
    return true;
}

int32_t AlphaBlendImpl(BitmapDescriptor *destination, int32_t dx, int32_t dy, int32_t width,
                       int32_t height, BitmapDescriptor *source, int32_t sx, int32_t sy,
                       BitmapDescriptor *mask, int32_t maskX, int32_t maskY, int32_t opacity,
                       BitmapDescriptor *texture, const POINT *textureOrigin, BlendMode mode,
                       bool useMaskOffset) {
    if (!HasPixels(destination) || !HasPixels(source))
        return RES_FAILURE;
    if (mode != kOpacity && !HasPixels(mask))
        return RES_FAILURE;
    if (mode == kTexture && !textureOrigin)
        return RES_INVALID_PARAMETER;

    // The texture, and source and mask when they are stored otherwise or share the
    // destination's pixels, are read from private copies in orientation 1, so a source
    // that is the destination is read as it was.
    BitmapCopy sourceCopy, textureCopy, maskCopy;
    int32_t result = 1;
    if (mode == kTexture) {
        // The texture is copied even when it is stored top row first, because AlphaBlendRows
        // converts it to grey in place.
        result = CopyTopRowFirst(texture, &textureCopy);
        if (result != 1)
            return result;
    }
    BitmapDescriptor *sourceView = source;
    // Comparing data pointers also finds a second descriptor that refers to the same pixels.
    if (!TopRowFirst(source) || source->data == destination->data) {
        result = CopyTopRowFirst(source, &sourceCopy);
        // Failures to turn or copy the source are reported as RES_FAILURE, except for lack of
        // memory; the texture and mask copies pass their code on unchanged.
        if (result != 1)
            return result == RES_NO_MEMORY ? result : RES_FAILURE;
        sourceView = sourceCopy.get();
    }
    BitmapDescriptor *maskView = nullptr;
    if (mode != kOpacity) {
        maskView = mask;
        if (!TopRowFirst(mask) || mask->data == destination->data) {
            result = CopyTopRowFirst(mask, &maskCopy);
            if (result != 1)
                return result;
            maskView = maskCopy.get();
        }
    }
    const BlendRects placed{RECT{}, RECT{}, useMaskOffset ? POINT{maskX, maskY} : POINT{sx, sy}};
    // The destination is worked stored top row first (as a turned copy when it is not).
    return WorkInOrientation(destination, 1, [&](BitmapDescriptor *target) -> int32_t {
        BlendRects rects = placed;
        // The mask is measured against the requested size, not the clipped one: a width of 100
        // with a mask 80 wide returns 0 even if only 50 columns would remain.
        if (mode != kOpacity && (maskView->width < 1 || maskView->height < 1 || maskView->width < width ||
                                 maskView->height < height))
            return 0;
        if (target->width < 1 || target->height < 1 || sourceView->width < 1 || sourceView->height < 1 ||
            width < 1 || height < 1)
            return 0;
        // Clipping uses target, not destination, because a turned copy can have width and height
        // swapped. An empty area returns 0, which is neither 1 nor an error code from a failed
        // step.
        if (!ClipBlendRects(target, sourceView, dx, dy, width, height, sx, sy, &rects.destination,
                            &rects.source))
            return 0;
        BlendRequest request{target, sourceView, maskView, textureCopy.get(), textureOrigin,
                             opacity, mode, useMaskOffset};
        // Chosen again from the views. It has to agree with the layout OpacityLimit used for
        // scaling, so the copies must keep the depth and greyness of their originals.
        return AlphaBlendRows(request, rects, ChooseBlendLayout(target, sourceView));
    });
}

// Null pointer, size and signed samples, in that order.
int32_t CheckBlendBitmap(const BitmapDescriptor *bitmap) {
    return CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED);
}

} // namespace

PX_EXPORT int32_t PXAPI PX_AlphaBlendBitmap(BitmapDescriptor *destination, int32_t dx, int32_t dy,
                                            int32_t width, int32_t height, BitmapDescriptor *source,
                                            int32_t sx, int32_t sy, int32_t opacity) {
    int32_t result = CheckBlendBitmap(destination);
    if (result != RES_SUCCESS)
        return result;
    result = CheckBlendBitmap(source);
    if (result != RES_SUCCESS)
        return result;
    int32_t scale = 1;
    // The limit applies to the caller's units; only then is the value scaled, for example 4095 to
    // 65520. OpacityLimit also sets scale, so it has to run before the multiplication.
    if (opacity < 0 || opacity > OpacityLimit(destination, source, &scale))
        return RES_INVALID_PARAMETER;
    return AlphaBlendImpl(destination, dx, dy, width, height, source, sx, sy, nullptr, 0, 0,
                          opacity * scale, nullptr, nullptr, kOpacity, false);
}

PX_EXPORT int32_t PXAPI PX_FeatherAlphaBlendBitmap(BitmapDescriptor *destination, int32_t dx,
                                                   int32_t dy, int32_t width, int32_t height,
                                                   BitmapDescriptor *source, int32_t sx, int32_t sy,
                                                   BitmapDescriptor *mask) {
    for (const BitmapDescriptor *bitmap : {destination, source, mask}) {
        const int32_t result = CheckBlendBitmap(bitmap);
        if (result != RES_SUCCESS)
            return result;
    }
    // The mask alone gives the weights, so opacity is 0 and unused. Mask pixel (0, 0) belongs to
    // source position (sx, sy).
    return AlphaBlendImpl(destination, dx, dy, width, height, source, sx, sy, mask, 0, 0, 0,
                          nullptr, nullptr, kFeather, false);
}

PX_EXPORT int32_t PXAPI PX_FeatherAlphaBlendBitmapExt(BitmapDescriptor *destination, int32_t dx,
                                                      int32_t dy, int32_t width, int32_t height,
                                                      BitmapDescriptor *source, int32_t sx,
                                                      int32_t sy, BitmapDescriptor *mask,
                                                      int32_t maskX, int32_t maskY) {
    for (const BitmapDescriptor *bitmap : {destination, source, mask}) {
        const int32_t result = CheckBlendBitmap(bitmap);
        if (result != RES_SUCCESS)
            return result;
    }
    // Unlike the plain form, maskX and maskY name the mask pixel for the first blended pixel after
    // clipping. Negative values are allowed: with maskX = -2 the first two columns keep the
    // destination.
    return AlphaBlendImpl(destination, dx, dy, width, height, source, sx, sy, mask, maskX, maskY, 0,
                          nullptr, nullptr, kFeather, true);
}

PX_EXPORT int32_t PXAPI PX_TextureAlphaBlendBitmap(BitmapDescriptor *destination, int32_t dx,
                                                   int32_t dy, int32_t width, int32_t height,
                                                   BitmapDescriptor *source, int32_t sx, int32_t sy,
                                                   BitmapDescriptor *mask, int32_t opacity,
                                                   BitmapDescriptor *texture,
                                                   const POINT *textureOrigin) {
    // Texture and mask are optional: only given ones are checked.
    for (const BitmapDescriptor *optional : {texture, mask}) {
        if (!optional)
            continue;
        const int32_t result = CheckBlendBitmap(optional);
        if (result != RES_SUCCESS)
            return result;
    }
    for (const BitmapDescriptor *bitmap : {source, destination}) {
        const int32_t result = CheckBlendBitmap(bitmap);
        if (result != RES_SUCCESS)
            return result;
    }
    int32_t scale = 1;
    if (opacity < 0 || opacity > OpacityLimit(destination, source, &scale))
        return RES_INVALID_PARAMETER;
    // A texture or mask that is given but holds no allocated bitmap is treated as not given.
    const bool hasTexture = texture && (texture->flags & BITMAP_FLAG_ALLOCATED);
    const bool hasMask = mask && (mask->flags & BITMAP_FLAG_ALLOCATED);
    // A texture takes precedence and still needs a mask: with a texture but no mask,
    // AlphaBlendImpl returns RES_FAILURE. With neither, this is the plain constant-opacity blend.
    const BlendMode mode = hasTexture ? kTexture : hasMask ? kTextureMask : kOpacity;
    return AlphaBlendImpl(destination, dx, dy, width, height, source, sx, sy,
                          mode == kOpacity ? nullptr : mask, 0, 0, opacity * scale,
                          hasTexture ? texture : nullptr, textureOrigin, mode, false);
}
