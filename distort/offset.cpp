// Offset: the work rectangle's content moved by whole pixels, row by row from a working
// copy, the uncovered pixels filled, repeated from the nearest moved pixel, kept, or
// wrapped round from the other side. Rows and columns move as they are stored.
#include "distort/distort.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

struct OffsetFrame {
    int64_t left;
    int64_t right;
    int64_t ddx;
    size_t pixelBytes;
    uint32_t type;
};

inline uint8_t *At(uint8_t *row, const OffsetFrame &f, int64_t x)
{
    return row + static_cast<size_t>(x) * f.pixelBytes;
}

// Output row from source row `source` (columns left .. right - 1 only): the moved part,
// then the uncovered strip by type. `kept` is the output row's own pixels (type 2),
// `strip` the fill pixels (type 0).
void PlaceRow(const OffsetFrame &f, uint8_t *source, uint8_t *out, uint8_t *kept, const uint8_t *strip)
{
    const int64_t rw = f.right - f.left;
    const int64_t shift = std::llabs(f.ddx);
    const int64_t moved = rw - shift;
    const size_t B = f.pixelBytes;
    // Output columns [movedStart, movedStart + moved) take source columns from srcStart.
    const int64_t movedStart = f.ddx >= 0 ? f.left + shift : f.left;
    const int64_t srcStart = f.ddx >= 0 ? f.left : f.left + shift;
    const int64_t stripStart = f.ddx >= 0 ? f.left : f.right - shift;
    if (moved > 0)
        std::memmove(At(out, f, movedStart), At(source, f, srcStart), static_cast<size_t>(moved) * B);
    if (shift == 0)
        return;
    uint8_t *s = At(out, f, stripStart);
    const size_t stripBytes = static_cast<size_t>(shift) * B;
    switch (f.type) {
    case EDGE_MODE_FILL:
        std::memcpy(s, strip, stripBytes);
        break;
    case EDGE_MODE_CLAMP: {
        const uint8_t *edge = At(source, f, f.ddx >= 0 ? f.left : f.right - 1);
        for (int64_t k = 0; k < shift; ++k)
            std::memcpy(s + static_cast<size_t>(k) * B, edge, B);
        break;
    }
    case EDGE_MODE_KEEP:
        std::memcpy(s, At(kept, f, stripStart), stripBytes);
        break;
    default:
        std::memcpy(s, At(source, f, f.ddx >= 0 ? f.right - shift : f.left), stripBytes);
        break;
    }
}

// A shift limited to -limit .. limit.
inline int64_t Limit(int64_t v, int64_t limit)
{
    return std::clamp<int64_t>(v, -limit, limit);
}

struct OffsetBuffers {
    RowAccessPtr context;
    RowAccessPtr copyContext;
    BitmapDescriptor copy{};
    KernelBuffer<uint8_t> wide;
    KernelBuffer<uint8_t> second;
    ~OffsetBuffers()
    {
        // The contexts go first: the copy's context refers to it.
        copyContext.reset();
        context.reset();
        if (copy.flags & BITMAP_FLAG_ALLOCATED)
            FreeBitmap(&copy);
    }
};

int32_t OffsetImpl(BitmapDescriptor *bitmap, int32_t dx, int32_t dy, ColorValue fillColor, uint32_t type,
                   int32_t progressStart, int32_t progressEnd)
{
    if (type > EDGE_MODE_WRAP)
        return RES_INVALID_PARAMETER;
    OffsetBuffers b;
    int32_t result = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE, &b.context);
    if (result != RES_SUCCESS)
        return result;
    const int32_t orientation = bitmap->orientation == 0 ? 1 : bitmap->orientation;
    result = ChangeBitmapOrientation(&b.copy, bitmap, PX_DESCRIPTOR_SIZE, orientation, 7);
    if (result != RES_SUCCESS)
        return result;
    result = OpenScopedRowAccess(&b.copy, ROW_ACCESS_WHOLE, &b.copyContext);
    if (result != RES_SUCCESS)
        return result;
    RowAccessContext *context = b.context.get();
    RowAccessContext *copyContext = b.copyContext.get();

    RECT rect{};
    GetBitmapRegionBoundsAlt(bitmap, nullptr, &rect);
    const int64_t rw = int64_t{rect.right} - rect.left;
    const int64_t rh = int64_t{rect.bottom} - rect.top;
    int64_t ddx = dx, ddy = dy;
    if (type == EDGE_MODE_WRAP) {
        // Nothing to move, and the remainders would divide by zero.
        if (rw <= 0 || rh <= 0)
            return RES_SUCCESS;
        ddx %= rw;
        ddy %= rh;
    } else if (type == EDGE_MODE_CLAMP) {
        ddx = Limit(ddx, std::max<int64_t>(rw - 1, 0));
        ddy = Limit(ddy, std::max<int64_t>(rh - 1, 0));
    } else {
        ddx = Limit(ddx, std::max<int64_t>(rw, 0));
        ddy = Limit(ddy, std::max<int64_t>(rh, 0));
    }

    result = InitRowProgress(context, progressStart, progressEnd, bitmap);
    if (result != RES_SUCCESS)
        return result;

    const size_t L = GetRowWorkBytes(context);
    const uint32_t channels = GetRowWorkChannels(context);
    const uint32_t bits = GetRowWorkBitsPerChannel(context);
    const size_t B = size_t{bits} / 8 * channels;
    // The wide row's thirds: the source row, the output window, and the output row's own
    // pixels; the second row holds the fill strip.
    b.wide.reset(static_cast<uint8_t *>(AllocMemoryFlags(3 * L, 1)));
    if (b.wide)
        b.second.reset(static_cast<uint8_t *>(AllocMemory(L)));
    if (!b.second)
        return RES_NO_MEMORY;
    uint8_t *source = b.wide.get();
    uint8_t *window = source + L;
    uint8_t *kept = window + L;
    uint8_t *strip = b.second.get();

    // The fill pixel: channel c takes byte (fillColor >> (16 - 8c)) of the colour, repeated
    // over every byte of its sample; one channel takes the blue byte as it is.
    uint8_t fill[6] = {};
    for (uint32_t c = 0; c < channels; ++c)
        std::memset(fill + c * (bits / 8), static_cast<int>((fillColor >> (16 - 8 * c)) & 0xFFu), bits / 8);
    const int64_t shift = std::llabs(ddx);
    if (type == EDGE_MODE_FILL)
        for (int64_t k = 0; k < shift; ++k)
            std::memcpy(strip + static_cast<size_t>(k) * B, fill, B);

    const OffsetFrame f{rect.left, rect.right, ddx, B, type};
    auto placeAndWrite = [&](int64_t sourceRow, int64_t outRow) {
        int32_t r = ReadRow(copyContext, source, static_cast<int32_t>(sourceRow), nullptr, nullptr);
        if (r == RES_SUCCESS && type == EDGE_MODE_KEEP)
            r = ReadRow(copyContext, kept, static_cast<int32_t>(outRow), nullptr, nullptr);
        if (r != RES_SUCCESS)
            return r;
        PlaceRow(f, source, window, kept, strip);
        return WriteRow(context, window, static_cast<int32_t>(outRow), nullptr, 0);
    };

    const int64_t top = rect.top, bottom = rect.bottom;
    const int64_t vshift = std::llabs(ddy);
    const int64_t firstOut = ddy >= 0 ? top + vshift : top;
    const int64_t firstSource = ddy >= 0 ? top : top + vshift;
    for (int64_t k = 0; k < rh - vshift; ++k) {
        result = placeAndWrite(firstSource + k, firstOut + k);
        if (result != RES_SUCCESS)
            return result;
    }

    const int64_t firstUncovered = ddy >= 0 ? top : bottom - vshift;
    if (vshift > 0) {
        switch (type) {
        case EDGE_MODE_FILL:
            for (int64_t x = rect.left; x < rect.right; ++x)
                std::memcpy(window + static_cast<size_t>(x) * B, fill, B);
            // The rows of fill go through the plain row conversion, not the palette
            // mapping; the context still releases its mapping when it closes.
            context->palettePath = 0;
            for (int64_t k = 0; k < vshift && result == RES_SUCCESS; ++k)
                result = WriteRow(context, window, static_cast<int32_t>(firstUncovered + k), nullptr, 0);
            break;
        case EDGE_MODE_CLAMP: {
            const int64_t nearest = ddy < 0 ? bottom - vshift - 1 : top + vshift;
            result = ReadRow(context, window, static_cast<int32_t>(nearest), nullptr, nullptr);
            for (int64_t k = 0; k < vshift && result == RES_SUCCESS; ++k)
                result = WriteRow(context, window, static_cast<int32_t>(firstUncovered + k), nullptr, 0);
            break;
        }
        case EDGE_MODE_KEEP:
            break;
        default: {
            const int64_t firstLeft = ddy < 0 ? top : bottom - vshift;
            for (int64_t k = 0; k < vshift && result == RES_SUCCESS; ++k)
                result = placeAndWrite(firstLeft + k, firstUncovered + k);
            break;
        }
        }
        if (result != RES_SUCCESS)
            return result;
    }
    b.copyContext.reset();
    b.context.reset();
    MarkBitmapModified(bitmap);
    return RES_SUCCESS;
}

} // namespace

PX_EXPORT int32_t PXAPI PX_OffsetBitmap(BitmapDescriptor *bitmap, int32_t dx, int32_t dy, ColorValue fillColor,
                                        uint32_t type)
{
    if (!bitmap)
        return RES_NULL_POINTER;
    if (bitmap->size != PX_DESCRIPTOR_SIZE)
        return RES_INVALID_STRUCT_SIZE;
    return OffsetImpl(bitmap, dx, dy, fillColor, type, 0, 100);
}
