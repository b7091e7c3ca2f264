// Resampling: resizing (nearest, area average, bilinear) and turning by any angle. The
// region is resampled by nearest pixel with the picture, so it keeps marking the same
// picture content.
#include "platform/core/geometry_internal.h"

#include <cmath>
#include <utility>

namespace pxgeo {
namespace {

// Nearest copies whole units and so suits pixels of any layout. Area and Bilinear do arithmetic on
// single samples and need a Blend that has channels.
enum class Kind { Nearest, Area, Bilinear };

// Flag bits are tested in the order 4, 2, 1, so flags 6 behaves like 4. Averaging is picked only
// if neither side grows and at least one shrinks: 100 x 100 to 50 x 200 is not reducing, so bit 4
// gives Bilinear and bit 1 gives Nearest.
Kind ChooseKind(uint32_t flags, const Blend &blend, int32_t sw, int32_t sh, int32_t dw, int32_t dh) {
    // With no channels there are no samples to mix, so whole units must be copied whatever the
    // flags ask for.
    if (blend.channels == 0) return Kind::Nearest;
    bool reducing = dw <= sw && dh <= sh && (dw < sw || dh < sh);
    if (flags & 4u) return reducing ? Kind::Area : Kind::Bilinear;
    if (flags & 2u) return Kind::Bilinear;
    if (flags & 1u) return reducing ? Kind::Area : Kind::Nearest;
    return Kind::Nearest;
}

// Two-byte samples are put together low byte first, one byte at a time, so neither the host's byte
// order nor the pointer's alignment matters. PutSample writes the same order.
inline uint32_t Sample(const uint8_t *p, int32_t bytes) {
    return bytes == 1 ? p[0] : (uint32_t)p[0] | ((uint32_t)p[1] << 8);
}
inline void PutSample(uint8_t *p, int32_t bytes, uint32_t v) {
    p[0] = (uint8_t)v;
    if (bytes == 2) p[1] = (uint8_t)(v >> 8);
}

// Maps the centre of each target pixel back to a source pixel in integer arithmetic. Both images
// must have the same unit size. It also serves the region mask, because it never produces a value
// that was not in the source.
int32_t ResizeNearest(const Image &s, Image &d) {
    Block map = AllocBlock((uint64_t)d.width * sizeof(int32_t));
    if (!map) return RES_NO_MEMORY;
    auto *xs = reinterpret_cast<int32_t *>(map.get());
    // Columns are worked out once and reused for each row. Going from 4 to 2 columns picks source
    // columns 1 and 3; going from 2 to 4 picks 0, 0, 1, 1. The numerator stays below 2 * d.width *
    // s.width, so the index cannot reach s.width.
    for (int32_t x = 0; x < d.width; ++x) xs[x] = (int32_t)(((2 * (int64_t)x + 1) * s.width) / (2 * (int64_t)d.width));
    for (int32_t y = 0; y < d.height; ++y) {
        int32_t sy = (int32_t)(((2 * (int64_t)y + 1) * s.height) / (2 * (int64_t)d.height));
        const uint8_t *src = s.Row(sy);
        uint8_t *dst = d.Row(y);
        for (int32_t x = 0; x < d.width; ++x) std::memcpy(dst + (size_t)x * d.unit, src + (size_t)xs[x] * s.unit, (size_t)s.unit);
    }
    return RES_SUCCESS;
}

// Averages the block of source pixels that falls under each target pixel. Sums for one target row
// are gathered across its source rows, so the source is read row by row.
int32_t ResizeArea(const Image &s, Image &d, const Blend &b) {
    Block sums = AllocBlock((uint64_t)d.width * (uint64_t)b.channels * sizeof(uint64_t));
    if (!sums) return RES_NO_MEMORY;
    auto *acc = reinterpret_cast<uint64_t *>(sums.get());
    for (int32_t y = 0; y < d.height; ++y) {
        // Neighbouring rows share a boundary, so when reducing, no source row is skipped or
        // counted twice: 5 rows into 2 gives rows 0 to 1 and rows 2 to 4.
        int32_t y0 = (int32_t)((int64_t)y * s.height / d.height);
        int32_t y1 = (int32_t)((int64_t)(y + 1) * s.height / d.height);
        if (y1 <= y0) y1 = y0 + 1;
        // The sums belong to one target row and must be cleared before the next is gathered.
        std::memset(acc, 0, (size_t)d.width * (size_t)b.channels * sizeof(uint64_t));
        for (int32_t sy = y0; sy < y1; ++sy) {
            const uint8_t *src = s.Row(sy);
            for (int32_t x = 0; x < d.width; ++x) {
                int32_t x0 = (int32_t)((int64_t)x * s.width / d.width);
                int32_t x1 = (int32_t)((int64_t)(x + 1) * s.width / d.width);
                // At least one column is taken, which also keeps the divisor n above zero.
                if (x1 <= x0) x1 = x0 + 1;
                uint64_t *a = acc + (size_t)x * b.channels;
                for (int32_t sx = x0; sx < x1; ++sx) {
                    const uint8_t *p = src + (size_t)sx * s.unit;
                    for (int32_t c = 0; c < b.channels; ++c) a[c] += Sample(p + c * b.sampleBytes, b.sampleBytes);
                }
            }
        }
        uint8_t *dst = d.Row(y);
        for (int32_t x = 0; x < d.width; ++x) {
            // These bounds must be computed exactly as in the summing loop, or n would not match
            // the number of pixels added.
            int32_t x0 = (int32_t)((int64_t)x * s.width / d.width);
            int32_t x1 = (int32_t)((int64_t)(x + 1) * s.width / d.width);
            if (x1 <= x0) x1 = x0 + 1;
            // Adding n / 2 before the division rounds to nearest: a sum of 10 over 4 pixels gives
            // (10 + 2) / 4 = 3.
            uint64_t n = (uint64_t)(x1 - x0) * (uint64_t)(y1 - y0);
            for (int32_t c = 0; c < b.channels; ++c)
                PutSample(dst + (size_t)x * d.unit + c * b.sampleBytes, b.sampleBytes,
                          (uint32_t)((acc[(size_t)x * b.channels + c] + n / 2) / n));
        }
    }
    return RES_SUCCESS;
}

// Source position of a target pixel centre in 8-bit fractions, clamped to the edges.
void BilinearAxis(int32_t target, int32_t source, int32_t index, int32_t &i0, int32_t &i1, uint32_t &w) {
    // For 2 source pixels and 4 targets, f is -0.25, 0.25, 0.75 and 1.25. The ends clamp to 0 and
    // 1, and the weights become 0, 64, 192 and 0.
    double f = ((double)index + 0.5) * source / target - 0.5;
    if (f < 0) f = 0;
    if (f > source - 1) f = source - 1;
    i0 = (int32_t)f;
    // At the last source pixel both indexes are the same, so no read goes past the edge.
    i1 = i0 + 1 < source ? i0 + 1 : i0;
    // The weight belongs to i1 and can round up to the full 256, which leaves i0 with no share.
    w = (uint32_t)std::lround((f - i0) * 256.0);
    if (w > 256) w = 256;
}

// Mixes the four source pixels around each target position, first along the row and then between
// the two rows. The column positions do not depend on the row and are therefore prepared once.
int32_t ResizeBilinear(const Image &s, Image &d, const Blend &b) {
    // Each target column takes three entries: left index, right index and the weight of the right
    // one.
    Block map = AllocBlock((uint64_t)d.width * 3u * sizeof(int32_t));
    if (!map) return RES_NO_MEMORY;
    auto *xm = reinterpret_cast<int32_t *>(map.get());
    for (int32_t x = 0; x < d.width; ++x) {
        uint32_t w;
        BilinearAxis(d.width, s.width, x, xm[3 * x], xm[3 * x + 1], w);
        xm[3 * x + 2] = (int32_t)w;
    }
    for (int32_t y = 0; y < d.height; ++y) {
        int32_t y0, y1;
        uint32_t wy;
        BilinearAxis(d.height, s.height, y, y0, y1, wy);
        const uint8_t *r0 = s.Row(y0), *r1 = s.Row(y1);
        uint8_t *dst = d.Row(y);
        for (int32_t x = 0; x < d.width; ++x) {
            const uint8_t *p00 = r0 + (size_t)xm[3 * x] * s.unit, *p01 = r0 + (size_t)xm[3 * x + 1] * s.unit;
            const uint8_t *p10 = r1 + (size_t)xm[3 * x] * s.unit, *p11 = r1 + (size_t)xm[3 * x + 1] * s.unit;
            uint64_t wx = (uint64_t)xm[3 * x + 2];
            for (int32_t c = 0; c < b.channels; ++c) {
                int32_t o = c * b.sampleBytes;
                // Samples 100 and 200 with wx 64 give 100 * 192 + 200 * 64 = 32000, which is 125
                // scaled by 256.
                uint64_t top = Sample(p00 + o, b.sampleBytes) * (256 - wx) + Sample(p01 + o, b.sampleBytes) * wx;
                uint64_t bottom = Sample(p10 + o, b.sampleBytes) * (256 - wx) + Sample(p11 + o, b.sampleBytes) * wx;
                // The two weightings together scale by 65536, so adding 32768 before the shift
                // rounds to nearest.
                PutSample(dst + (size_t)x * d.unit + o, b.sampleBytes, (uint32_t)((top * (256 - wy) + bottom * wy + 32768) >> 16));
            }
        }
    }
    return RES_SUCCESS;
}

int32_t ResizeImage(const Image &s, Image &d, Kind kind, const Blend &b) {
    switch (kind) {
    case Kind::Area: return ResizeArea(s, d, b);
    case Kind::Bilinear: return ResizeBilinear(s, d, b);
    default: return ResizeNearest(s, d);
    }
}

// Turns the image about (cx, cy) by the angle (hundredths, clockwise as stored), keeping
// its size; pixels that come from outside take the fill unit.
void TurnImageByAngle(const Image &s, Image &d, int32_t angle, double cx, double cy, bool bilinear,
                      const Blend &b, const uint8_t *fill) {
    // The angle is in hundredths of a degree, so 18000 corresponds to pi.
    double radians = (double)(angle % 36000) * M_PI / 18000.0;
    double cs = std::cos(radians), sn = std::sin(radians);
    for (int32_t y = 0; y < d.height; ++y) {
        uint8_t *dst = d.Row(y);
        double dy = y - cy;
        for (int32_t x = 0; x < d.width; ++x) {
            double dx = x - cx;
            // The turn is applied backwards, from target to source, so each target pixel gets a
            // value and no gaps appear. At 9000, sx is cx + dy and sy is cy - dx: the pixel right
            // of the centre takes the one above it, which is a clockwise turn.
            double sx = cx + cs * dx + sn * dy;
            double sy = cy - sn * dx + cs * dy;
            uint8_t *out = dst + (size_t)x * d.unit;
            long nx = std::lround(sx), ny = std::lround(sy);
            // The rounded position decides what is outside, so a point less than half a pixel
            // beyond the edge still counts as inside: sx -0.4 rounds to column 0, while -0.5
            // rounds to -1 and takes the fill.
            if (nx < 0 || ny < 0 || nx >= s.width || ny >= s.height) {
                std::memcpy(out, fill, (size_t)d.unit);
                continue;
            }
            // In that outer half pixel there are not pixels on both sides to mix, so the nearest
            // one is copied even in bilinear mode.
            if (!bilinear || sx < 0 || sy < 0 || sx > s.width - 1 || sy > s.height - 1) {
                std::memcpy(out, s.Row((int32_t)ny) + (size_t)nx * s.unit, (size_t)s.unit);
                continue;
            }
            int32_t x0 = (int32_t)sx, y0 = (int32_t)sy;
            // A position exactly on the last column or row has no next neighbour and uses the same
            // pixel twice.
            int32_t x1 = x0 + 1 < s.width ? x0 + 1 : x0, y1 = y0 + 1 < s.height ? y0 + 1 : y0;
            uint64_t wx = (uint64_t)std::lround((sx - x0) * 256.0), wy = (uint64_t)std::lround((sy - y0) * 256.0);
            const uint8_t *p00 = s.Row(y0) + (size_t)x0 * s.unit, *p01 = s.Row(y0) + (size_t)x1 * s.unit;
            const uint8_t *p10 = s.Row(y1) + (size_t)x0 * s.unit, *p11 = s.Row(y1) + (size_t)x1 * s.unit;
            for (int32_t c = 0; c < b.channels; ++c) {
                int32_t o = c * b.sampleBytes;
                uint64_t top = Sample(p00 + o, b.sampleBytes) * (256 - wx) + Sample(p01 + o, b.sampleBytes) * wx;
                uint64_t bottom = Sample(p10 + o, b.sampleBytes) * (256 - wx) + Sample(p11 + o, b.sampleBytes) * wx;
                PutSample(out + o, b.sampleBytes, (uint32_t)((top * (256 - wy) + bottom * wy + 32768) >> 16));
            }
        }
    }
}

// Resizes the bitmap's pixels and region in place.
int32_t ResizeInPlace(BitmapDescriptor *bitmap, int32_t width, int32_t height, uint32_t flags) {
    Image source, target, mask, scaledMask;
    bool hasRegion = false;
    int32_t result = LoadImage(bitmap, source);
    if (result == RES_SUCCESS) result = LoadRegionMask(bitmap, mask, hasRegion);
    if (result == RES_SUCCESS) result = MakeImage(target, width, height, source.unit);
    // Both result buffers exist before resampling begins, and the bitmap receives them only after
    // the picture and region have both succeeded.
    if (result == RES_SUCCESS && hasRegion) result = MakeImage(scaledMask, width, height, 1);
    if (result != RES_SUCCESS) return result;
    Blend blend = BlendOf(bitmap);
    result = ResizeImage(source, target, ChooseKind(flags, blend, source.width, source.height, width, height), blend);
    // The mask uses nearest pixel whatever the flags say, since mixing would create values between
    // its marks.
    if (result == RES_SUCCESS && hasRegion) result = ResizeNearest(mask, scaledMask);
    if (result != RES_SUCCESS) return result;
    source.pixels.reset();
    return StorePicture(bitmap, target, hasRegion ? &scaledMask : nullptr);
}

// Turns picture and region with the same angle and centre so that they stay aligned. The size does
// not change: corners turned out of the frame are lost and uncovered ones take the fill. progress
// may be null.
int32_t TurnByAngle(BitmapDescriptor *bitmap, int32_t angle, uint32_t mode, ColorValue fill, double cx,
                    double cy, Progress *progress) {
    Image source, target, mask, turnedMask;
    bool hasRegion = false;
    int32_t result = LoadImage(bitmap, source);
    if (result == RES_SUCCESS) result = LoadRegionMask(bitmap, mask, hasRegion);
    if (result == RES_SUCCESS) result = MakeImage(target, source.width, source.height, source.unit);
    if (result == RES_SUCCESS && hasRegion) result = MakeImage(turnedMask, source.width, source.height, 1);
    if (result != RES_SUCCESS) return result;
    Blend blend = BlendOf(bitmap);
    uint8_t fillUnit[8] = {0}, outside[8] = {0};
    // The fill is encoded once in the bitmap's own pixel form, so the turning loop can copy it
    // like any other unit.
    EncodeColor(bitmap, fill, fillUnit);
    // Either of the bits 2 and 4 asks for mixing; without channels the turn falls back to nearest
    // pixel.
    bool bilinear = (mode & 6u) != 0 && blend.channels != 0;
    TurnImageByAngle(source, target, angle, cx, cy, bilinear, blend, fillUnit);
    // Mask pixels that come from outside the picture become 0, and bilinear is off so that the
    // marks are copied unchanged. The empty Blend is not read in that case.
    if (hasRegion) TurnImageByAngle(mask, turnedMask, angle, cx, cy, false, Blend(), outside);
    // Progress is reported before the store, so a result other than success ends the call without
    // writing the turned picture.
    if (progress) {
        result = progress->Step(1, 1);
        if (result != RES_SUCCESS) return result;
    }
    return StorePicture(bitmap, target, hasRegion ? &turnedMask : nullptr);
}

}  // namespace
}  // namespace pxgeo

using namespace pxgeo;

extern "C" {

int32_t ResizeBitmapData(BitmapDescriptor *bitmap, int32_t width, int32_t height, uint32_t flags) {
    int32_t result = CheckPixels(bitmap);
    if (result != RES_SUCCESS) return result;
    if (width <= 0 || height <= 0) return RES_INVALID_PARAMETER;
    // An unchanged size returns early, with flags having no effect.
    if (width == bitmap->width && height == bitmap->height) return RES_SUCCESS;
    return ResizeInPlace(bitmap, width, height, flags);
}

// Resizes a private copy and gives it to the destination only when each step has succeeded.
// bitsPerPixel 0 keeps the source depth.
int32_t ResizeBitmapToNew(BitmapDescriptor *destination, const BitmapDescriptor *source, uint32_t size,
                          int32_t width, int32_t height, int32_t bitsPerPixel, uint32_t flags) {
    if (!destination || !source) return RES_NULL_POINTER;
    if (size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    int32_t result = CheckPixels(source);
    if (result != RES_SUCCESS) return result;
    if (width <= 0 || height <= 0) return RES_INVALID_PARAMETER;
    if (destination == source) return RES_INVALID_PARAMETER;
    BitmapDescriptor copy;
    result = CopyBitmap(&copy, source, PX_DESCRIPTOR_SIZE);
    if (result != RES_SUCCESS) return result;
    result = ResizeBitmapData(&copy, width, height, flags);
    // Depth changes after resizing, so any mixing is done on samples of the source depth.
    if (result == RES_SUCCESS && bitsPerPixel != 0 && bitsPerPixel != copy.bitsPerPixel)
        result = ConvertBitmapBits(&copy, &copy, PX_DESCRIPTOR_SIZE, bitsPerPixel, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (result != RES_SUCCESS) {
        FreeBitmap(&copy);
        return result;
    }
    *destination = copy;
    return RES_SUCCESS;
}

// Fits the source into the destination's existing size, depth and colour layout. The destination
// keeps its own pixel storage; the finished picture is copied into it and the temporary bitmap is
// freed.
int32_t ResizeBitmapInto(const BitmapDescriptor *source, BitmapDescriptor *destination, uint32_t flags) {
    if (!source || !destination) return RES_NULL_POINTER;
    int32_t result = CheckPixels(source);
    if (result == RES_SUCCESS) result = CheckPixels(destination);
    if (result != RES_SUCCESS) return result;
    if (source == destination) return RES_INVALID_PARAMETER;
    BitmapDescriptor copy;
    result = ResizeBitmapToNew(&copy, source, PX_DESCRIPTOR_SIZE, destination->width, destination->height, 0, flags);
    if (result != RES_SUCCESS) return result;
    if (copy.bitsPerPixel != destination->bitsPerPixel || copy.colorOrder != destination->colorOrder) {
        uint32_t convert = CONVERT_NO_DITHER;
        // Target colours are passed only for depths up to 8 bits, where pixels refer to palette
        // entries.
        const PaletteEntry *colours = destination->bitsPerPixel <= 8 ? destination->palette : nullptr;
        result = ConvertBitmapBits(&copy, &copy, PX_DESCRIPTOR_SIZE, destination->bitsPerPixel, convert,
                                   colours ? destination->paletteEntries : 0, nullptr, colours, nullptr, nullptr);
    } else if (copy.bitsPerPixel <= 8 && destination->palette && copy.palette) {
        // Same depth, maybe another palette: map the picture onto the destination's colours.
        result = ConvertBitmapBits(&copy, &copy, PX_DESCRIPTOR_SIZE, destination->bitsPerPixel, CONVERT_NO_DITHER,
                                   destination->paletteEntries, nullptr, destination->palette, nullptr, nullptr);
    }
    // Runs when the colour orders still differ after any conversion. Unequal orders whose OR is 1
    // can only be 0 and 1, so other orders are not touched.
    if (result == RES_SUCCESS && copy.bitsPerPixel >= 24 && copy.colorOrder != destination->colorOrder &&
        (copy.colorOrder | destination->colorOrder) == 1) {
        // RGB and BGR differ only in where red and blue sit.
        int32_t sample = copy.bitsPerPixel >= 48 ? 2 : 1, pixel = copy.bitsPerPixel / 8;
        // The first and third samples trade places. At 24 bits that swaps bytes 0 and 2; at 48
        // bits it swaps bytes 0 and 1 with bytes 4 and 5.
        for (int32_t r = 0; r < copy.height; ++r) {
            uint8_t *p = copy.data + (size_t)r * copy.bytesPerLine;
            for (int32_t x = 0; x < copy.width; ++x, p += pixel)
                for (int32_t k = 0; k < sample; ++k) std::swap(p[k], p[2 * sample + k]);
        }
        copy.colorOrder = destination->colorOrder;
    }
    // The pixels are copied as one block including row padding, which is valid only if row length
    // and height agree. Otherwise the call fails and the destination's pixels are not written.
    if (result == RES_SUCCESS && copy.bytesPerLine == destination->bytesPerLine && copy.height == destination->height)
        std::memcpy(destination->data, copy.data, (size_t)copy.bytesPerLine * (size_t)copy.height);
    else if (result == RES_SUCCESS)
        result = RES_FAILURE;
    // Failed conversions also reach this point, so the temporary bitmap is released either way.
    FreeBitmap(&copy);
    return result;
}

int32_t RotateBitmap(BitmapDescriptor *bitmap, int32_t angle, uint32_t mode, ColorValue fill) {
    int32_t result = CheckPixels(bitmap);
    if (result != RES_SUCCESS) return result;
    int32_t a = angle % 36000;
    // The remainder keeps the sign of the angle, so -9000 becomes 27000 and is handled as three
    // quarter turns.
    if (a < 0) a += 36000;
    if (a == 0) return RES_SUCCESS;
    // Multiples of 9000 go to TurnBitmap and need no resampling.
    if (a % 9000 == 0) return TurnBitmap(bitmap, 0, a / 9000, -1, -1);
    // The centre lies between pixels when a side is even: width 4 gives 1.5, width 5 gives 2.
    return TurnByAngle(bitmap, a, mode, fill, (bitmap->width - 1) / 2.0, (bitmap->height - 1) / 2.0, nullptr);
}

// Turns about a chosen pixel position and reports progress. Quarter turns get no special path
// here, so they too are resampled and keep the bitmap's size.
int32_t RotateBitmapAboutCenter(BitmapDescriptor *bitmap, int32_t angle, uint32_t mode, ColorValue fill,
                                int32_t startPercent, int32_t endPercent, int32_t centerColumn, int32_t centerRow) {
    int32_t result = CheckPixels(bitmap);
    if (result != RES_SUCCESS) return result;
    if (startPercent < 0 || endPercent < startPercent) return RES_INVALID_PARAMETER;
    Progress progress;
    progress.Begin(startPercent, endPercent);
    // The first report comes before any pixel work, so a refusal at this point leaves the bitmap
    // as it was.
    result = progress.Step(0, 1);
    if (result != RES_SUCCESS) return result;
    int32_t a = angle % 36000;
    if (a < 0) a += 36000;
    // A full turn changes nothing, but the final step is still reported so that progress reaches
    // its end.
    if (a == 0) return progress.Step(1, 1);
    return TurnByAngle(bitmap, a, mode, fill, centerColumn, centerRow, &progress);
}

}  // extern "C"
