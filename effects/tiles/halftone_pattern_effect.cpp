// Halftone pattern effect: the image turned grey and blurred, a smooth periodic pattern
// (bumps, bands, rings or ellipses, optionally with rays) laid over the region's bounds in
// two colours, and each pixel mixing the pattern colour with the first colour by its own
// grey, so bright parts show the pattern and dark parts the first colour.
#include "effects/scaled_product.h"
#include "effects/tiles/tiles.h"
#include "filters/rank_blur.h"
#include "frame/scoped.h"

#include <algorithm>
#include <cmath>

namespace {

// Checks the call, scales the two colours to the bitmap's sample depth and then works on the
// bitmap in place. The pixels are greyed and blurred first, because the last step takes its mixing
// weights from them, and the region's rows are copied to memory. RenderHalfTonePattern fills a
// second set of rows from PatternLevel alone, without looking at the image.
// BlendHalfTonePatternRow mixes the two sets just before each row is written back. Progress runs
// through the steps in turn: blur to 30, reading to 35, drawing to 60, blending and writing to
// 100.
constexpr double kPi = 3.1415926535;
// 1 / 18000, which times kPi turns hundredths of a degree into radians: 9000 gives pi / 2.
constexpr double kPer100thDegree = 5.555555555555556e-05;

// Components are already at the depth of the working samples. Pattern level 0 shows second, the
// highest level shows first.
struct PatternColours {
    uint32_t second[3], first[3];  // blue, green, red order of the working row
};

// A strength c1 or c3 of 1 spans the full level range, and more clips the wave into flat tops. F
// counts half waves: across the height or width in shapes 1 and 2, from the centre to rho = 1 in
// the others. The sizes are divisors in PatternLevel, so none may be 0.
struct PatternShape {
    uint32_t shape;
    double c1, c3, F, phi0;
    uint32_t rayCount;
    int32_t W, H;
    double D, EX, EY;
};

// Level 0..max of the pattern at (i, j) of the rectangle.
template <uint32_t kMax>
uint32_t PatternLevel(const PatternShape &p, int32_t i, int32_t j) {
    // Half and a quarter of the range, since the sums below reach 2 and 4: 2 x 127.5 and 4 x 63.75
    // both give 255.
    constexpr double s = kMax == 255 ? 127.5 : 32767.5;
    constexpr double s1 = kMax == 255 ? 63.75 : 16383.75;
    // Lifts the wave so that its lowest point is level 0 at any strength: c1 = 0.5 gives levels 0
    // to 127, c1 = 1 gives 0 to 255.
    const double A1 = std::min(p.c1, 1.0);
    if (p.shape == 1) {
        const double v = std::clamp(p.c1 * (std::cos(kPi * p.F * j / p.H) + std::cos(kPi * p.F * i / p.W)), -2.0, 2.0);
        return static_cast<uint32_t>((std::min(2 * p.c1, 2.0) + v) * s1);
    }
    if (p.shape == 2) {
        const double v = std::clamp(p.c1 * std::cos(kPi * p.F * j / p.H), -1.0, 1.0);
        return static_cast<uint32_t>((A1 + v) * s);
    }
    const double x = i - p.W / 2, y = j - p.H / 2;
    // Rings reach rho = 1 half a diagonal from the centre, at the corners.
    const double rho = p.shape == 3 ? std::sqrt(x * x + y * y) / p.D : std::sqrt(x * x / p.EX + y * y / p.EY);
    uint32_t L = 0;
    if (rho < 1) L = static_cast<uint32_t>((A1 + std::clamp(p.c1 * std::sin(kPi * p.F * rho), -1.0, 1.0)) * s);
    // Rays start where the first half wave of the rings ends, which keeps the middle free of them.
    // The higher of the two levels wins.
    if (p.c3 != 0 && rho * p.F > 1) {
        // The angle shifts the phase, so the rays turn by angle / rayCount: 90 degrees with 4 rays
        // turns them by 22.5.
        const double w = std::clamp(p.c3 * std::cos(p.rayCount * std::atan2(y, x) + p.phi0), -1.0, 1.0);
        L = std::max(L, static_cast<uint32_t>((std::min(p.c3, 1.0) + w) * s));
    }
    return L;
}

// a x b / max through the table for 8-bit samples, exactly in 32 bits for 16-bit ones.
template <typename T>
uint32_t Scale(const ScaledProductTable &products, uint32_t a, uint32_t b) {
    // The largest 16-bit product, 65535 x 65535 = 4294836225, is just under 2^32, so neither
    // factor may exceed 65535.
    if constexpr (sizeof(T) == 1) return products(a, b);
    else return a * b / 65535;
}

// Output rows span the bitmap's full width, hence the offset by rect.left; only the columns inside
// rect are filled. A progress result other than RES_SUCCESS ends the drawing and is passed up.
template <typename T>
int32_t RenderHalfTonePattern(const RectRows &output, const RECT &rect, uint32_t channels, const PatternColours &colours,
                              const PatternShape &shape, const ScaledProductTable &products, ProgressRange *progress) {
    constexpr uint32_t max = sizeof(T) == 1 ? 255 : 65535;
    ProgressStage stage(progress, 35, 60);
    for (int32_t j = 0; j < shape.H; ++j) {
        T *p = reinterpret_cast<T *>(output.Row(j)) + static_cast<size_t>(rect.left) * channels;
        for (int32_t i = 0; i < shape.W; ++i, p += channels) {
            const uint32_t L = PatternLevel<max>(shape, i, j);
            for (uint32_t c = 0; c < channels; ++c)
                p[c] = static_cast<T>(std::min(max, Scale<T>(products, colours.second[c], max - L) +
                                                        Scale<T>(products, colours.first[c], L)));
        }
        const int32_t result = stage.After(static_cast<uint64_t>(j), static_cast<uint64_t>(shape.H));
        if (result != RES_SUCCESS) return result;
    }
    return RES_SUCCESS;
}

// Mixes in place: output holds the pattern on entry and the final pixels on return. One sample
// serves as the weight for all channels because the source is grey by now. In 8 bits g = 255 keeps
// the pattern, g = 0 gives the first colour, and g = 51 takes one fifth of the pattern.
template <typename T>
void BlendHalfTonePatternRow(T *output, const T *source, const uint32_t first[3], uint32_t channels, const RECT &rect,
                             const ScaledProductTable &products) {
    constexpr uint32_t max = sizeof(T) == 1 ? 255 : 65535;
    const size_t begin = static_cast<size_t>(rect.left) * channels, end = static_cast<size_t>(rect.right) * channels;
    for (size_t at = begin; at < end; at += channels) {
        const uint32_t g = source[at];
        for (uint32_t c = 0; c < channels; ++c)
            output[at + c] = static_cast<T>(
                std::min(max, Scale<T>(products, output[at + c], g) + Scale<T>(products, first[c], max - g)));
    }
}

// Expects a shape from 1 to 4. When a step after the grey conversion fails, the bitmap keeps the
// changes made up to then.
int32_t HalfTonePatternImpl(BitmapDescriptor *bitmap, uint32_t amplitude, uint32_t frequency,
                            const PatternColours &colours, uint32_t rayAmplitude, uint32_t rayCount, int32_t rayAngle,
                            uint32_t shape) {
    int32_t result;
    {
        SilentStatusCallback quiet;
        if ((result = PX_GrayScaleBitmapExt(bitmap, 333, 333, 334)) != RES_SUCCESS) return result;
    }
    // A finer pattern gets a weaker blur: frequency 0 gives radius 100, 5000 gives 50, and from
    // 9900 on it stays at 1.
    const double radius = std::max(100 - frequency * 0.01, 1.0);
    if ((result = GaussianFilterRows(bitmap, static_cast<int32_t>(radius), 1, 0, 30)) != RES_SUCCESS) return result;

    ScopedProgress progress;
    RowAccessPtr context;
    if ((result = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE, &context)) != RES_SUCCESS) return result;
    const uint32_t bits = GetRowWorkBitsPerChannel(context.get());
    const uint32_t channels = GetRowWorkChannels(context.get());
    RECT rect{};
    GetBitmapRegionBounds(bitmap, nullptr, &rect);
    const RECT whole{0, 0, bitmap->width, bitmap->height};
    IntersectRect(&rect, &rect, &whole);
    if ((result = InitProgressFull(progress.get(), bitmap)) != RES_SUCCESS) return result;

    ScaledProductTable products;
    // Only 8-bit samples go through the table; Scale divides directly for 16-bit ones, so it stays
    // unbuilt there.
    if (bits == 8 && !products.Build()) return RES_NO_MEMORY;
    const int32_t W = rect.right - rect.left, H = rect.bottom - rect.top;
    // A region wholly outside the bitmap leaves an empty rectangle. Returning here also keeps zero
    // sizes out of the divisions in PatternLevel.
    if (W <= 0 || H <= 0) return StepProgress(progress.get(), 100);
    const size_t rowBytes = static_cast<size_t>(GetRowWorkBytes(context.get())) + 4 * channels;
    RectRows source, output;
    if (!source.Alloc(rowBytes, H) || !output.Alloc(rowBytes, H)) return RES_NO_MEMORY;

    ProgressStage reads(progress.get(), 31, 35);
    for (int32_t j = 0; j < H; ++j) {
        if ((result = ReadRow(context.get(), source.Row(j), rect.top + j, nullptr, nullptr)) != RES_SUCCESS)
            return result;
        if ((result = reads.After(static_cast<uint64_t>(j), static_cast<uint64_t>(H))) != RES_SUCCESS) return result;
    }

    PatternShape pattern{};
    pattern.shape = shape;
    pattern.c1 = amplitude * 0.01;
    pattern.c3 = rayAmplitude * 0.01;
    // Frequency 0 gives one half wave and every further 100 adds one: 300 gives F = 4.
    pattern.F = static_cast<uint32_t>(frequency + 100) * 0.01;
    pattern.phi0 = rayAngle * kPi * kPer100thDegree;
    pattern.rayCount = rayCount;
    pattern.W = W;
    pattern.H = H;
    pattern.D = std::sqrt(static_cast<double>(W) * W + static_cast<double>(H) * H) * 0.5;
    const double m = std::min(W, H), Q = (2 * pattern.D / m) * (2 * pattern.D / m);
    // Gives the ellipses the proportions of the rectangle. For 400 x 300, D is 250 and Q is (500 /
    // 300)^2, so the middle of each side lies at rho = 300 / 500 = 0.6.
    pattern.EX = static_cast<double>(W) * W * Q * 0.25;
    pattern.EY = static_cast<double>(H) * H * Q * 0.25;
    result = bits == 16 ? RenderHalfTonePattern<uint16_t>(output, rect, channels, colours, pattern, products,
                                                          progress.get())
                        : RenderHalfTonePattern<uint8_t>(output, rect, channels, colours, pattern, products,
                                                         progress.get());
    if (result != RES_SUCCESS) return result;

    ProgressStage writes(progress.get(), 60, 100);
    for (int32_t j = 0; j < H; ++j) {
        if (bits == 16)
            BlendHalfTonePatternRow(reinterpret_cast<uint16_t *>(output.Row(j)),
                                    reinterpret_cast<const uint16_t *>(source.Row(j)), colours.first, channels, rect,
                                    products);
        else
            BlendHalfTonePatternRow(output.Row(j), source.Row(j), colours.first, channels, rect, products);
        if ((result = WriteRow(context.get(), output.Row(j), rect.top + j, nullptr, 0)) != RES_SUCCESS) return result;
        if ((result = writes.After(static_cast<uint64_t>(j), static_cast<uint64_t>(H))) != RES_SUCCESS) return result;
    }
    return RES_SUCCESS;
}

}  // namespace

PX_EXPORT int32_t PXAPI PX_HalfTonePatternBitmap(BitmapDescriptor *bitmap, uint32_t amplitude, uint32_t frequency,
                                                 uint32_t rayAmplitude, uint32_t rayCount, int32_t rayAngle,
                                                 ColorValue firstColour, ColorValue secondColour, uint32_t shape) {
    const int32_t result = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED);
    if (result != RES_SUCCESS) return result;
    // PatternLevel draws whatever is not 1, 2 or 3 as ellipses, so other values must stop here.
    if (shape == 0 || shape > 4) return RES_INVALID_PARAMETER;
    // Asked before the image is turned grey, so a colour bitmap still gets three colour
    // components.
    const bool grey = IsGrayScaleBitmap(bitmap) != 0;
    // 257 maps 8-bit components exactly onto 16 bits: 255 x 257 = 65535.
    const uint32_t scale =
        bitmap->colorOrder == BITMAP_ORDER_GRAY || bitmap->bitsPerPixel == 48 || bitmap->bitsPerPixel == 64 ? 257 : 1;
    // Blue, green, red; a grey bitmap takes each colour's grey in the blue slot.
    auto components = [&](ColorValue c, uint32_t out[3]) {
        const uint32_t red = c & 0xFF, green = (c >> 8) & 0xFF, blue = (c >> 16) & 0xFF;
        // The weights add up to 8 and the 4 rounds to nearest: white stays 255, pure red gives 514
        // / 8 = 64.
        out[0] = (grey ? (2 * red + 5 * green + blue + 4) / 8 : blue) * scale;
        out[1] = grey ? 0 : green * scale;
        out[2] = grey ? 0 : red * scale;
    };
    PatternColours colours{};
    components(secondColour, colours.second);
    components(firstColour, colours.first);
    return HalfTonePatternImpl(bitmap, amplitude, frequency, colours, rayAmplitude, rayCount, rayAngle, shape);
}
