// Clouds and Perlin patterns: fractal gradient noise blended between two colours and put
// into the image by replacing, averaging or a difference function.
#include "effects/texture/texture.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr double kUnit8 = 0.00392156862745098;      // a little below 1 / 255
constexpr double kUnit16 = 1.5259021896696422e-05;  // a little below 1 / 65535

// Declared without a body, so a sample type other than the two below fails to compile.
template <typename T>
struct SampleTraits;
template <>
struct SampleTraits<uint8_t> {
    static constexpr int32_t kMax = 255;
    static constexpr double kUnit = kUnit8;
};
template <>
struct SampleTraits<uint16_t> {
    static constexpr int32_t kMax = 65535;
    static constexpr double kUnit = kUnit16;
};

// A level truncated toward zero and limited to 0 .. max.
inline int32_t LimitLevel(double p, int32_t max) {
    // The negated comparison also catches a NaN, whose conversion to an integer would be
    // undefined.
    if (!(p > 0.0))
        return 0;
    // Tested before the cast, so a level far above the range never reaches an integer conversion
    // it would not fit.
    if (p >= static_cast<double>(max))
        return max;
    return static_cast<int32_t>(p);
}

// Keep leaves the old samples alone; PX_PerlinBitmap chooses it for blend numbers beyond its
// table.
enum class Blend { Replace, Difference, Average, Keep };

// The colour mixture of level v in each channel, then the blend with the old samples.
template <typename T>
inline void BlendPixel(T *pixel, const NoiseColorPair &colors, uint32_t channels, int32_t v,
                       Blend blend, uint32_t percent) {
    constexpr int32_t kMax = SampleTraits<T>::kMax;
    constexpr double k = SampleTraits<T>::kUnit;
    // The subtraction is unsigned, so percent must not exceed 100; both entry points refuse larger
    // values.
    const double keep = static_cast<double>(100 - percent) * 0.01;
    for (uint32_t c = 0; c < channels; ++c) {
        // Level 0 gives the first colour and kMax the second. In 8 bits, 200 and 100 at v = 50
        // give 160.78 + 19.61 = 180.39, stored as 180.
        const int32_t m = static_cast<int32_t>(static_cast<double>(colors.first[c]) * k * (kMax - v) +
                                               static_cast<double>(colors.second[c]) * k * v);
        const int32_t old = pixel[c];
        switch (blend) {
        // Replace takes the mixture whole; percent has no effect on it.
        case Blend::Replace:
            pixel[c] = static_cast<T>(m);
            break;
        // Percent does not fade back to the old sample here: at 0 the result is the plain
        // difference d, and rising values darken it, large differences the most in proportion. In
        // 8 bits, d = 100 gives 60 at 100 percent and 30.39 + 50, stored as 80, at 50 percent.
        case Blend::Difference: {
            const int32_t d = std::abs(m - old);
            pixel[c] = static_cast<T>((1.0 - k * d) * percent * d * 0.01 + keep * d);
            break;
        }
        // At 100 percent the result is the mean of mixture and old sample, at 0 the old sample.
        // With m = 200, old = 100 and 50 percent it is 75 + 50 = 125.
        case Blend::Average:
            pixel[c] = static_cast<T>(static_cast<double>(m + old) * 0.5 * (percent * 0.01) +
                                      keep * old);
            break;
        case Blend::Keep:
            break;
        }
    }
}

// Reaches CloudsRow as the untyped job.effect, so the structure an entry point passes must be the
// one its row function casts to.
struct CloudsParams {
    uint32_t percent;
    Blend blend;
};

template <typename T>
void CloudsRow(const NoiseRowJob &job, void *rowStart, uint32_t) {
    const auto *p = static_cast<const CloudsParams *>(job.effect);
    T *pixel = static_cast<T *>(rowStart);
    for (uint32_t x = 0; x < job.width; ++x, pixel += job.channels) {
        // A noise value of 0.5 gives level 127 in 8 bits; values below 0 or above 1 end at the
        // limits, which keeps the colour mixture within its two colours.
        const int32_t v = LimitLevel(std::floor(job.noise[x] * SampleTraits<T>::kMax),
                                     SampleTraits<T>::kMax);
        BlendPixel(pixel, job.colors, job.channels, v, p->blend, p->percent);
    }
}

// blend and pattern are the low and high four bits of the caller's type, already separated.
struct PerlinParams {
    uint32_t percent;
    int32_t centerX;
    int32_t centerY;
    int32_t waveFrequency;
    uint32_t amplitude;
    uint32_t pattern;
    Blend blend;
};

template <typename T>
void PerlinRow(const NoiseRowJob &job, void *rowStart, uint32_t y) {
    const auto *p = static_cast<const PerlinParams *>(job.effect);
    // Nothing would be stored, so the row's noise need not be shaped at all.
    if (p->blend == Blend::Keep)
        return;
    constexpr int32_t kMax = SampleTraits<T>::kMax;
    constexpr double kMaxD = kMax;
    // waveFrequency counts hundredths of a radian per pixel.
    const double wave = p->waveFrequency * 0.01;
    const double amplitude = static_cast<double>(p->amplitude);
    // Centre offsets in 64 bits: a far centre must not overflow the subtraction.
    const double dy = static_cast<double>(static_cast<int64_t>(y) - p->centerY);
    T *pixel = static_cast<T *>(rowStart);
    for (uint32_t x = 0; x < job.width; ++x, pixel += job.channels) {
        // Not limited yet: f may lie outside 0 .. kMax, and the patterns work on it as it is.
        const double f = std::floor(job.noise[x] * kMaxD);
        double level = f;
        switch (p->pattern) {
        // The wave follows the distance from the centre. With dx 3, dy 4 and waveFrequency 10 the
        // sine is sin(0.5) = 0.479; times amplitude 2 and f = 100 that is level 95. Where the
        // product is negative the level becomes 0, the first colour, and amplitude 0 gives that
        // everywhere.
        case PERLIN_PATTERN_RINGS: {
            const double dx = static_cast<double>(static_cast<int64_t>(x) - p->centerX);
            const double r = std::sqrt(std::pow(dy, 2.0) + std::pow(dx, 2.0));
            level = std::sin(r * wave) * amplitude * f;
            break;
        }
        case PERLIN_PATTERN_STRIPES: {
            // (x + y) x waveFrequency wraps as a signed 32-bit product.
            const auto product = static_cast<int32_t>((x + y) * static_cast<uint32_t>(p->waveFrequency));
            // The phase depends on x + y alone, so the stripes run diagonally; the centre plays no
            // part. As in the rings, amplitude multiplies as a whole number, not as a percentage.
            level = std::sin(product * 0.01) * amplitude * f;
            break;
        }
        // High noise gives low levels: f = 0 gives at least kMax and f = kMax only the amplitude's
        // share. Here amplitude counts in hundredths: in 8 bits, f = 100 and amplitude 10 give
        // (510 / 355 - 1 + 0.1) x 255 = 136.8, level 136.
        case PERLIN_PATTERN_INVERTED:
            level = (2.0 * kMaxD / (std::fabs(f) + kMaxD) - 1.0 + amplitude * 0.01) * kMaxD;
            break;
        // Other pattern bits use the noise level itself, without wave or amplitude.
        default:
            break;
        }
        // The limit comes after the pattern, whose amplitude can carry the level far beyond the
        // sample range.
        BlendPixel(pixel, job.colors, job.channels, LimitLevel(level, kMax), p->blend, p->percent);
    }
}

// The clouds and Perlin effects ask for the stored orientation 1 with a descriptor size
// of 0, which the kernel refuses: they render in the orientation the bitmap has.
template <typename Work>
int32_t InNoiseOrientation(BitmapDescriptor *bitmap, Work work) {
    const int32_t orientation = bitmap->orientation;
    // The results of both orientation calls are dropped, so a refusal does not stop the work, and
    // the caller gets the work's own result.
    if (orientation != 1)
        ChangeBitmapOrientation(nullptr, bitmap, 0, 1, 0);
    const int32_t result = work();
    if (orientation != 1)
        ChangeBitmapOrientation(nullptr, bitmap, 0, orientation, 0);
    return result;
}

} // namespace

PX_EXPORT int32_t PXAPI PX_CloudsBitmap(BitmapDescriptor *bitmap, uint32_t seed, uint32_t frequency,
                                        uint32_t octaves, uint32_t percent, ColorValue color1,
                                        ColorValue color2, uint32_t type) {
    if (!bitmap)
        return RES_FAILURE;
    if (bitmap->size != PX_DESCRIPTOR_SIZE)
        return RES_INVALID_STRUCT_SIZE;
    // This test must precede the table lookup, since type is used directly as the index into
    // kBlends. The parameters are unsigned, so a negative argument arrives as a large value and is
    // refused as well.
    if (type > CLOUDS_AVERAGE || frequency > 16 || octaves > 16 || percent > 100)
        return RES_INVALID_PARAMETER;
    static constexpr Blend kBlends[] = {Blend::Replace, Blend::Difference, Blend::Average};
    const CloudsParams params{percent, kBlends[type]};
    // The captures are references to locals, including params, which is sound because the work
    // runs before this function returns.
    return InNoiseOrientation(bitmap, [&] {
        return RenderGradientNoise(bitmap, seed, frequency, octaves, color1, color2,
                                   CloudsRow<uint8_t>, CloudsRow<uint16_t>, &params);
    });
}

PX_EXPORT int32_t PXAPI PX_PerlinBitmap(BitmapDescriptor *bitmap, uint32_t seed, uint32_t frequency,
                                        uint32_t octaves, uint32_t percent, ColorValue color1,
                                        ColorValue color2, int32_t centerX, int32_t centerY,
                                        int32_t waveFrequency, uint32_t amplitude, uint32_t type) {
    if (!bitmap)
        return RES_FAILURE;
    if (bitmap->size != PX_DESCRIPTOR_SIZE)
        return RES_INVALID_STRUCT_SIZE;
    // 51 is 0x33, but the bound does not limit the low four bits by themselves: 0x0F and 0x25 pass
    // too. centerX, centerY and waveFrequency are not limited, so PerlinRow has to cope with their
    // full range.
    if (type > 51 || frequency > 16 || octaves > 16 || percent > 100 || amplitude > 100)
        return RES_INVALID_PARAMETER;
    // The order differs from the clouds table: here 1 averages and 2 takes the difference.
    static constexpr Blend kBlends[] = {Blend::Replace, Blend::Average, Blend::Difference};
    const uint32_t blend = type & 0x0F;
    // For type 0x21 the pattern is 0x20 and the blend Average; for 0x25 the blend number 5 lies
    // past the table, so the image is kept.
    const PerlinParams params{percent,   centerX,     centerY, waveFrequency, amplitude,
                              type & 0xF0, blend < 3 ? kBlends[blend] : Blend::Keep};
    return InNoiseOrientation(bitmap, [&] {
        return RenderGradientNoise(bitmap, seed, frequency, octaves, color1, color2,
                                   PerlinRow<uint8_t>, PerlinRow<uint16_t>, &params);
    });
}
