// Aging: every pixel faded and grained with random noise, and optionally a random mask of
// scratches, dust and pits painted in colours or inverted.
#include "effects/texture/texture.h"
#include "frame/scoped.h"

#include <ctime>

namespace {

// Fades each pixel of the region, adds random grain and, on request, paints or inverts random
// marks. The entry point checks the arguments, converts the three colours to working-channel
// levels and, if a mark flag is set, draws a mask of one byte per region pixel. Scratches, dust
// and pits are separate bits in that byte, so marks can overlap. The rows are then read, aged and
// written back one at a time, with the mask deciding which pixels get a mark. Bit number and
// colour index agree: scratch 0, dust 1, pit 2.
constexpr uint32_t kMaskScratch = 0x01, kMaskDust = 0x02, kMaskPit = 0x04;
constexpr uint32_t kMaskFlags = AGING_FLAG_VERTICAL_SCRATCHES | AGING_FLAG_HORIZONTAL_SCRATCHES | AGING_FLAG_DUST |
                                AGING_FLAG_PITS;

struct AgingColors {
    uint32_t level[3][3];  // per kind (scratch, dust, pit): working channels 0, 1, 2
};

// Parts red, green, blue of a colour at the bitmap's depth, in working-channel order.
void PrepareColor(ColorValue colour, const BitmapDescriptor *bitmap, bool grey, uint32_t *out) {
    const int32_t bpp = bitmap->bitsPerPixel;
    uint32_t red = colour & 0xFF, green = (colour >> 8) & 0xFF, blue = (colour >> 16) & 0xFF;
    // At these depths levels are widened to 16 bits by 256, so 255 becomes 65280. A 16-bit bitmap
    // that is not grey keeps 8-bit levels.
    if (bpp == 12 || bpp == 48 || bpp == 64 || (bpp == 16 && grey)) {
        red *= 256;
        green *= 256;
        blue *= 256;
    }
    // A colour carrying a 16-bit grey level replaces the three parts. The weighting below leaves
    // it as it is, because (2v + 5v + v) / 8 = v.
    if ((bpp == 12 || bpp == 16) && grey && (colour & COLOR_VALUE_GRAY16))
        red = green = blue = colour & 0xFFFF;
    if (grey)
        red = green = blue = (2 * red + 5 * green + blue) / 8;
    out[0] = blue;
    out[1] = green;
    out[2] = red;
}

// Scratches from unmarked start pixels, along columns (vertical) or rows. Ends early when
// no unmarked start pixel is left, which would otherwise never come.
void DrawAgingScratches(uint8_t *mask, uint32_t w, uint32_t h, uint32_t count, uint32_t maxLength, bool vertical,
                        uint64_t *marked) {
    const uint64_t area = static_cast<uint64_t>(w) * h;
    // The count n rises only when a scratch is drawn; a marked start pixel just draws again. The
    // marked total is shared by the vertical and horizontal calls, so the second one knows how
    // full the mask already is.
    for (uint32_t n = 0; n < count && *marked < area;) {
        const uint32_t row = static_cast<uint32_t>(RuntimeRand()) % h;
        const uint32_t column = static_cast<uint32_t>(RuntimeRand()) % w;
        uint8_t *start = mask + static_cast<size_t>(row) * w + column;
        if (*start != 0)
            continue;
        // Lengths lie in the upper half of the range: maximum 100 gives 51 to 100. A maximum below
        // 2 would make this a modulo by zero, which the entry point rules out.
        const uint32_t length = maxLength - static_cast<uint32_t>(RuntimeRand()) % (maxLength / 2);
        // A scratch runs down or right from its start and is cut off at the region's edge.
        const uint32_t room = vertical ? h - row : w - column;
        const size_t stride = vertical ? w : 1;
        for (uint32_t i = 0; i < std::min(length, room); ++i) {
            uint8_t &m = start[i * stride];
            // Only pixels that had no mark at all are counted; counting a crossing twice would let
            // the total reach the area too early.
            if (m == 0)
                ++*marked;
            m |= kMaskScratch;
        }
        ++n;
    }
}

// Each pit is a short random walk that marks its pixel and then moves by -1, 0 or 1 along one
// axis. Needs a non-empty mask and a maxLength of at least 1. Pits may start on marked pixels and
// may retrace their own path.
void DrawAgingPits(uint8_t *mask, uint32_t w, uint32_t h, uint64_t count, uint32_t maxLength) {
    for (uint64_t n = 0; n < count; ++n) {
        int64_t row = static_cast<uint32_t>(RuntimeRand()) % h;
        int64_t column = static_cast<uint32_t>(RuntimeRand()) % w;
        // The step count is 0 to maxLength - 1, so a maximum of 1 draws nothing.
        const uint32_t steps = static_cast<uint32_t>(RuntimeRand()) % maxLength;
        for (uint32_t s = 0; s < steps; ++s) {
            // Signed 64-bit positions let a step to -1 be seen here; leaving the region ends the
            // pit.
            if (row < 0 || column < 0 || row >= h || column >= w)
                break;
            mask[static_cast<size_t>(row) * w + static_cast<size_t>(column)] |= kMaskPit;
            if (RuntimeRand() & 1)
                column += static_cast<int32_t>(RuntimeRand() % 3) - 1;
            else
                row += static_cast<int32_t>(RuntimeRand() % 3) - 1;
        }
    }
}

template <typename T>
void AgeRow(T *pixel, const uint8_t *mask, uint32_t width, uint32_t channels, const AgingColors &colors,
            uint32_t flags) {
    constexpr uint32_t kMax = sizeof(T) == 2 ? 65535 : 255;
    constexpr uint32_t kFirst = sizeof(T) == 2 ? 0x1818 : 24, kSecond = sizeof(T) == 2 ? 0x1010 : 16;
    const uint32_t colourFlags[3] = {AGING_FLAG_SCRATCH_COLOR, AGING_FLAG_DUST_COLOR, AGING_FLAG_PITS_COLOR};
    for (uint32_t x = 0; x < width; ++x, pixel += channels) {
        for (uint32_t c = 0; c < channels; ++c) {
            uint32_t p = pixel[c];
            // Keeps about three quarters of the level and adds noise from the masked bits. An
            // 8-bit 200 becomes 150 plus 0 to 40. The largest result is 255 - 63 + 24 + 16 = 232,
            // or 59432 for 16 bits, so the cast cannot wrap.
            p = p - p / 4 + (static_cast<uint32_t>(RuntimeRand()) & kFirst);
            p += static_cast<uint32_t>(RuntimeRand()) & kSecond;
            pixel[c] = static_cast<T>(p);
        }
        if (!mask)
            continue;
        // Kinds are applied in order on the aged pixel: a pit colour covers dust and scratch
        // colours, and two inverting marks on one pixel cancel each other.
        for (int kind = 0; kind < 3; ++kind) {
            if (!(mask[x] & (1u << kind)))
                continue;
            for (uint32_t c = 0; c < channels; ++c)
                pixel[c] = static_cast<T>(flags & colourFlags[kind] ? colors.level[kind][c] : kMax - pixel[c]);
        }
    }
}

} // namespace

PX_EXPORT int32_t PXAPI PX_AgingBitmap(BitmapDescriptor *bitmap, uint32_t horizontalScratchCount,
                                       uint32_t verticalScratchCount, uint32_t maxScratchLength, uint32_t dustDensity,
                                       uint32_t pitDensity, uint32_t maxPitLength, ColorValue scratchColor,
                                       ColorValue dustColor, ColorValue pitColor, uint32_t flags) {
    int32_t result = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED | ENTRY_NEEDS_PIXELS);
    if (result != RES_SUCCESS)
        return result;
    if (flags & 0xFF80)
        return RES_INVALID_PARAMETER;
    const bool grey = IsGrayScaleBitmap(bitmap) != 0;
    AgingColors colors{};
    PrepareColor(scratchColor, bitmap, grey, colors.level[0]);
    PrepareColor(dustColor, bitmap, grey, colors.level[1]);
    PrepareColor(pitColor, bitmap, grey, colors.level[2]);
    // DrawAgingScratches divides by half this length, so 0 and 1 must be refused.
    if ((flags & (AGING_FLAG_VERTICAL_SCRATCHES | AGING_FLAG_HORIZONTAL_SCRATCHES)) && maxScratchLength < 2)
        return RES_INVALID_PARAMETER;
    if ((flags & AGING_FLAG_DUST) && dustDensity > 1000)
        return RES_INVALID_PARAMETER;
    // Densities are thousandths of the area. A pit length of 0 would be a modulo by zero in
    // DrawAgingPits.
    if ((flags & AGING_FLAG_PITS) && (pitDensity > 1000 || maxPitLength == 0))
        return RES_INVALID_PARAMETER;

    RowAccessPtr context;
    result = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE, &context);
    if (result != RES_SUCCESS)
        return result;
    const uint32_t channels = GetRowWorkChannels(context.get());
    const uint32_t bits = GetRowWorkBitsPerChannel(context.get());
    KernelBuffer<uint8_t> row(static_cast<uint8_t *>(AllocRowBuffer(context.get())));
    if (!row)
        return RES_NO_MEMORY;
    RECT rect{};
    GetBitmapRegionBounds(bitmap, nullptr, &rect);
    const uint32_t w = static_cast<uint32_t>(std::max(rect.right - rect.left, 0));
    const uint32_t h = static_cast<uint32_t>(std::max(rect.bottom - rect.top, 0));

    KernelBuffer<uint8_t> mask;
    if (flags & kMaskFlags) {
        const uint64_t area = static_cast<uint64_t>(w) * h;
        // Keeps the byte count within size_t before the cast below.
        if (area > SIZE_MAX / 2)
            return RES_NO_MEMORY;
        mask.reset(static_cast<uint8_t *>(AllocMemoryFlags(std::max<size_t>(static_cast<size_t>(area), 1), 1)));
        if (!mask)
            return RES_NO_MEMORY;
        // The seed is the clock time, so calls close together can draw the same mask. Without mark
        // flags the generator is not seeded here and the grain follows its current state.
        RuntimeSrand(static_cast<uint32_t>(std::time(nullptr)));
        // Counts in 64 bits: a large area at a high density must not wrap. An empty
        // rectangle has nothing to mark.
        const bool pitsEverywhere = (flags & AGING_FLAG_PITS) && pitDensity == 1000;
        const bool dustEverywhere = (flags & AGING_FLAG_DUST) && dustDensity == 1000;
        // Full density skips the random drawing and fills the mask with a single kind. Pits win
        // over dust, and scratches are not drawn.
        if (pitsEverywhere || dustEverywhere) {
            std::fill(mask.get(), mask.get() + area, pitsEverywhere ? kMaskPit : kMaskDust);
        } else if (area > 0) {
            uint64_t marked = 0;
            if (flags & AGING_FLAG_VERTICAL_SCRATCHES)
                DrawAgingScratches(mask.get(), w, h, verticalScratchCount, maxScratchLength, true, &marked);
            if (flags & AGING_FLAG_HORIZONTAL_SCRATCHES)
                DrawAgingScratches(mask.get(), w, h, horizontalScratchCount, maxScratchLength, false, &marked);
            if (flags & AGING_FLAG_DUST) {
                // Counts draws, not distinct pixels: 1000 x 800 at density 50 makes 40000 draws,
                // and repeated positions leave fewer marks.
                const uint64_t n = dustDensity * area / 1000;
                for (uint64_t i = 0; i < n; ++i) {
                    const uint32_t y = static_cast<uint32_t>(RuntimeRand()) % h;
                    const uint32_t x = static_cast<uint32_t>(RuntimeRand()) % w;
                    mask.get()[static_cast<size_t>(y) * w + x] |= kMaskDust;
                }
            }
            if (flags & AGING_FLAG_PITS)
                DrawAgingPits(mask.get(), w, h, pitDensity * area / 1000, maxPitLength);
        }
    }

    result = BitmapHasRegion(bitmap) ? InitRegionRowProgressFull(context.get(), bitmap)
                                     : InitRowProgressFull(context.get(), bitmap);
    if (result != RES_SUCCESS)
        return result;
    // Rows are read at full width, while the mask starts at the region's left edge; this offset
    // lines the two up.
    const size_t offset = static_cast<size_t>(std::max(rect.left, 0)) * channels * (bits / 8);
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        result = ReadRow(context.get(), row.get(), y, nullptr, nullptr);
        if (result != RES_SUCCESS)
            return result;
        const uint8_t *maskRow = mask ? mask.get() + static_cast<size_t>(y - rect.top) * w : nullptr;
        if (bits == 16)
            AgeRow(reinterpret_cast<uint16_t *>(row.get() + offset), maskRow, w, channels, colors, flags);
        else
            AgeRow(row.get() + offset, maskRow, w, channels, colors, flags);
        result = WriteRow(context.get(), row.get(), y, nullptr, 0);
        if (result != RES_SUCCESS)
            return result;
    }
    return RES_SUCCESS;
}
