// Diffuse glow: the bright (or dark) parts of the image glow in a colour with soft edges
// and a random grain. A grey copy marks the pixels beyond the threshold and blurs the marks
// down its columns (as rows of the transposed copy), then along the rows while the glow is
// blended into the image.
#include "effects/light/light.h"
#include "filters/rank_blur.h"
#include "frame/scoped.h"

#include <cstdlib>

namespace {

// Each pass builds its own set from the same spread index, so the blur down the columns and the
// one along the rows have the same width.
struct GlowTaps {
    KernelBuffer<uint16_t> taps;
    int32_t count = 0;
    uint32_t divisor = 1;
    // The Gaussian of the spread index; RES_NO_MEMORY when it cannot be built.
    int32_t Build(int32_t spreadIndex) {
        const double sigma = GaussianSigma(spreadIndex);
        count = GaussianTapCount(sigma);
        taps = AllocKernelArray<uint16_t>(static_cast<size_t>(count));
        if (!taps) return RES_NO_MEMORY;
        const int32_t sum = BuildGaussianKernel(taps.get(), sigma);
        // A negative sum is the kernel builder's failure result. It has to be caught while still
        // signed, because the cast below would turn it into a huge divisor.
        if (sum < 0) return RES_NO_MEMORY;
        divisor = static_cast<uint32_t>(sum);
        return RES_SUCCESS;
    }
};

// Blurs the grey row across the rectangle's columns into place: sums of the taps over the
// row, its ends repeated, divided and limited to 255.
void BlurMaskRow(uint8_t *row, uint32_t *sums, const GlowTaps &g, int32_t width, const RECT &rect) {
    const int32_t half = g.count / 2, last = width - 1;
    const uint16_t *tap = g.taps.get();
    // Neighbours are clamped to the picture's row, not to the rectangle, so pixels just outside
    // the rectangle still take part in the blur of its edge.
    auto at = [&](int64_t i) -> uint32_t { return row[i < 0 ? 0 : (i > last ? last : i)]; };
    for (int32_t x = rect.left; x < rect.right; ++x) {
        uint32_t sum = tap[half] * uint32_t{row[x]};
        // The kernel is symmetric, so one tap serves both sides at the same distance. With 5 taps
        // half is 2: tap 0 weighs x - 2 and x + 2, tap 1 weighs x - 1 and x + 1, and tap 2 the
        // pixel itself.
        for (int32_t j = 0; j < half; ++j) sum += tap[j] * (at(int64_t{x} - half + j) + at(int64_t{x} + half - j));
        sums[x - rect.left] = sum;
    }
    // Results go back once all sums are taken; storing them in the loop above would feed blurred
    // pixels into the sums of their right-hand neighbours.
    for (int32_t x = rect.left; x < rect.right; ++x)
        row[x] = static_cast<uint8_t>(std::min<uint32_t>(255, sums[x - rect.left] / g.divisor));
}

// The region is looked up on regionOwner, which need not be the bitmap behind the context: the
// second pass walks the image but takes the region from the grey copy.
int32_t StartProgressOf(RowAccessContext *context, const BitmapDescriptor *regionOwner, int32_t start, int32_t end) {
    return BitmapHasRegion(regionOwner) ? InitRegionRowProgress(context, start, end, regionOwner)
                                        : InitRowProgress(context, start, end, regionOwner);
}

// First pass, on the transposed grey copy: marks (0 where the pixel glows, 255 elsewhere)
// blurred along its rows, the picture's columns.
int32_t BuildDiffuseGlowMask(BitmapDescriptor *copy, int32_t spreadIndex, int32_t threshold, int32_t start,
                             int32_t end) {
    GlowTaps g;
    int32_t result = g.Build(spreadIndex);
    if (result != RES_SUCCESS) return result;
    uint8_t table[256];
    const int32_t v = threshold * 255 / 1000;
    // Threshold 400 gives v = 102, so levels from 153 up become 0 and glow. Threshold -400 gives v
    // = -102, so levels 0 to 101 glow. A threshold that truncates to 0, such as 3, marks nothing.
    for (int32_t i = 0; i < 256; ++i) table[i] = (v > 0 ? i < 255 - v : i >= -v) ? 255 : 0;
    LightRowPass pass;
    RowAccessContext *opened = nullptr;
    result = OpenRowAccess(copy, &opened, ROW_ACCESS_WHOLE | ROW_ACCESS_GRAY);
    pass.context = opened;
    if (result != RES_SUCCESS) return result;
    result = pass.AllocRow();
    const int32_t width = copy->width;
    KernelBuffer<uint32_t> sums = AllocKernelArray<uint32_t>(static_cast<size_t>(width));
    if (result != RES_SUCCESS || !sums) return RES_NO_MEMORY;
    result = StartProgressOf(pass.context, copy, start, end);
    if (result != RES_SUCCESS) return result;
    GetBitmapRegionBounds(copy, nullptr, &pass.rect);
    result = pass.Run([&](void *buffer, int32_t) {
        auto *row = static_cast<uint8_t *>(buffer);
        // The whole row is mapped, not just the rectangle, since the blur reads beyond it and must
        // not mix grey levels with marks.
        for (int32_t x = 0; x < width; ++x) row[x] = table[row[x]];
        BlurMaskRow(row, sums.get(), g, width, pass.rect);
    });
    if (result != RES_SUCCESS) return result;
    MarkBitmapModified(copy);
    return RES_SUCCESS;
}

template <typename T>
void BlendGlowRow(T *row, const uint8_t *mask, const RECT &rect, uint32_t channels, uint32_t clear, int32_t grain,
                  const uint8_t *table, const uint32_t colour[3]) {
    for (int32_t x = rect.left; x < rect.right; ++x) {
        // A mask of 0 gives the full glow weight 255. Where the mask is 255, clear decides: 1000
        // leaves weight 0 and an untouched pixel, while 600 gives 255 - 153 = 102, a veil of glow
        // over the unmarked parts too.
        const int32_t m = 255 - static_cast<int32_t>(mask[x] * clear / 1000);
        // One draw per pixel is shared by its channels, so the grain varies the strength of the
        // glow and not its hue. A grain of 3 turns remainders 0 to 6 into noise of -3 to 3; a
        // grain of 0 gives no noise.
        const int32_t noise = RuntimeRand() % (2 * grain + 1) - grain;
        // The clamp keeps w a valid table column and keeps 255 - w from going negative in the
        // unsigned blend below.
        const int32_t w = std::clamp(m - noise, 0, 255);
        T *p = row + static_cast<size_t>(x) * channels;
        for (uint32_t c = 0; c < channels; ++c) {
            if constexpr (sizeof(T) == 1) {
                p[c] = table[(static_cast<size_t>(c) * 256 + p[c]) * 256 + static_cast<size_t>(w)];
            } else {
                // Colour 65535 over a sample of 1000 at weight 51 gives 13107 + 800 = 13907.
                // Weight 0 returns the sample exactly and weight 255 the colour.
                const uint64_t v = uint64_t{colour[c]} * w / 255 + uint64_t{p[c]} * (255 - w) / 255;
                p[c] = static_cast<T>(std::min<uint64_t>(v, 65535));
            }
        }
    }
}

// Second pass: the mask blurred along the rows and the glow colour blended in by it.
int32_t ApplyDiffuseGlow(BitmapDescriptor *bitmap, BitmapDescriptor *copy, int32_t spreadIndex, uint32_t clear,
                         ColorValue colour, uint32_t grain, int32_t start, int32_t end) {
    GlowTaps g;
    int32_t result = g.Build(spreadIndex);
    if (result != RES_SUCCESS) return result;
    LightRowPass maskPass, image;
    RowAccessContext *opened = nullptr;
    result = OpenRowAccess(copy, &opened, ROW_ACCESS_WHOLE | ROW_ACCESS_GRAY);
    maskPass.context = opened;
    if (result != RES_SUCCESS) return result;
    result = image.Open(bitmap);
    if (result != RES_SUCCESS) return result;
    const uint32_t channels = image.channels, bits = image.bits;
    uint8_t pixel[6];
    SetWorkPixelColor(pixel, colour, bits, channels);
    uint32_t sample[3] = {};
    for (uint32_t c = 0; c < channels; ++c) sample[c] = bits == 16 ? reinterpret_cast<uint16_t *>(pixel)[c] : pixel[c];
    KernelBuffer<uint8_t> table;
    // For 8-bit samples the blend is worked out beforehand for each channel, sample and weight, in
    // the index order BlendGlowRow uses. Colour 200 over sample 100 at weight 51 is stored as 40 +
    // 80 = 120. With 16-bit samples the table stays null and the row function computes directly.
    if (bits == 8) {
        table = AllocKernelArray<uint8_t>(size_t{channels} * 65536);
        if (!table) return RES_NO_MEMORY;
        uint8_t *t = table.get();
        for (uint32_t c = 0; c < channels; ++c)
            for (uint32_t p = 0; p < 256; ++p)
                for (uint32_t m = 0; m < 256; ++m)
                    *t++ = static_cast<uint8_t>(std::min<uint32_t>(255, sample[c] * m / 255 + (255 - m) * p / 255));
    }
    const int32_t width = copy->width;
    KernelBuffer<uint32_t> sums = AllocKernelArray<uint32_t>(static_cast<size_t>(width));
    if (maskPass.AllocRow() != RES_SUCCESS || image.AllocRow() != RES_SUCCESS || !sums) return RES_NO_MEMORY;
    result = StartProgressOf(image.context, copy, start, end);
    if (result != RES_SUCCESS) return result;
    RECT rect{};
    GetBitmapRegionBounds(copy, nullptr, &rect);
    // The image takes the copy's bounds, so the columns blurred in the mask are the same ones that
    // are blended.
    image.rect = rect;
    // Rounded to the nearest step of the 0 to 255 weight scale: 100 becomes 26, 1000 becomes 255,
    // and 1 becomes 0, which is no grain.
    const auto grainLevel = static_cast<int32_t>((grain * 255 + 500) / 1000);
    auto *mask = static_cast<uint8_t *>(maskPass.row);
    result = image.Run([&](void *row, int32_t y) -> int32_t {
        // Mask row y belongs to image row y, which holds because the copy has been turned back
        // upright. The second blur stays in this buffer and is not written to the copy.
        const int32_t read = ReadRow(maskPass.context, mask, y, nullptr, nullptr);
        if (read != RES_SUCCESS) return read;
        BlurMaskRow(mask, sums.get(), g, width, rect);
        if (bits == 16)
            BlendGlowRow(static_cast<uint16_t *>(row), mask, rect, channels, clear, grainLevel, nullptr, sample);
        else
            BlendGlowRow(static_cast<uint8_t *>(row), mask, rect, channels, clear, grainLevel, table.get(), sample);
        return RES_SUCCESS;
    });
    if (result != RES_SUCCESS) return result;
    MarkBitmapModified(bitmap);
    return RES_SUCCESS;
}

int32_t DiffuseGlowImpl(BitmapDescriptor *bitmap, int32_t threshold, uint32_t clear, int32_t spreadIndex,
                        uint32_t grain, ColorValue colour) {
    BitmapCopy copy(static_cast<BitmapDescriptor *>(AllocMemory(PX_DESCRIPTOR_SIZE)));
    if (!copy) return RES_NO_MEMORY;
    *copy = BitmapDescriptor{};
    int32_t result = CopyBitmap(copy.get(), bitmap, PX_DESCRIPTOR_SIZE);
    if (result != RES_SUCCESS) return result;
    {
        // The block ends this object's life right after the grey conversion, before the two passes
        // that carry the progress from 0 to 50 and from 51 to 100.
        SilentStatusCallback quiet;
        result = ConvertToGrayBitmap(copy.get(), 8);
    }
    if (result != RES_SUCCESS) return result;
    // The copy's rows become the picture's columns for the first blur.
    result = ChangeBitmapOrientation(nullptr, copy.get(), PX_DESCRIPTOR_SIZE, 5, 0);
    if (result != RES_SUCCESS) return result;
    result = BuildDiffuseGlowMask(copy.get(), spreadIndex, threshold, 0, 50);
    if (result != RES_SUCCESS) return result;
    // The copy must be turned back before the second pass: its blur then runs across the first
    // one, and its rows line up with the image's again.
    result = ChangeBitmapOrientation(nullptr, copy.get(), PX_DESCRIPTOR_SIZE, 1, 0);
    if (result != RES_SUCCESS) return result;
    return ApplyDiffuseGlow(bitmap, copy.get(), spreadIndex, clear, colour, grain, 51, 100);
}

} // namespace

PX_EXPORT int32_t PXAPI PX_DiffuseGlowBitmap(BitmapDescriptor *bitmap, int32_t threshold, uint32_t clearAmount,
                                             uint32_t spread, uint32_t grain, ColorValue color) {
    const int32_t result = CheckBitmapEntry(bitmap, ENTRY_NULL_IS_FAILURE | ENTRY_REFUSE_SIGNED);
    if (result != RES_SUCCESS) return result;
    if (threshold < -1000 || threshold > 1000 || clearAmount > 1000 || spread > 1000 || grain > 1000)
        return RES_INVALID_PARAMETER;
    // Spread 0 to 1000 maps to index 50 to 300. The division truncates, so spreads 0 to 3 share
    // index 50.
    const auto spreadIndex = static_cast<int32_t>(spread / 4 + 50);
    return WorkInOrientation(bitmap, BITMAP_ORIENTATION_TOP_LEFT, [&](BitmapDescriptor *b) {
        return DiffuseGlowImpl(b, threshold, clearAmount, spreadIndex, grain, color);
    });
}
