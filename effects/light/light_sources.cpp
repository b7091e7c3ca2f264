// Light sources: the image dimmed to an ambient light, then brightened by elliptical
// spots lit from one focus, or by lights over the whole area, each followed by the
// brightness table.
#include "effects/light/light.h"

#include <cmath>

namespace {

// One light made ready for the rows: its colour as working samples and the spot's
// geometry.
struct PreparedLight {
    // Points into the caller's array, which must outlive the row pass.
    const LightSourceOptions *o;
    uint32_t colour[3];
    int64_t a, b;           // half axes, pixels
    // The focus is the distance of the ellipse's focal points from its centre.
    double cosine, sine, focus;
    double reach;           // no pixel farther than this along either axis lies inside
    int64_t multiply, add;  // S x (100 - B) / 100 and S x B / 100
};

// One ambient table per channel and one brightness table for all channels, each indexed by a
// working sample. The 16-bit entries serve both sample widths.
struct LightTables {
    KernelBuffer<uint16_t> ambient[3];
    KernelBuffer<uint16_t> brightness;
};

// Takes one row through the ambient tables, then through the lights in array order, each working
// on the result of the one before. The brightness table applies once per light, not once per row:
// at brightness 50 and two lights that add nothing, a sample of 200 becomes 100 and then 50.
template <typename T>
void ApplyLightSourcesRow(T *row, int32_t y0, const RECT &rect, uint32_t channels, const LightTables &tables,
                          const PreparedLight *lights, int32_t count) {
    constexpr int64_t top = sizeof(T) == 1 ? 255 : 65535;
    // These are sample indexes, not columns. The first one belongs to channel 0, so (i - first) %
    // channels names the channel.
    const size_t first = static_cast<size_t>(rect.left) * channels, last = static_cast<size_t>(rect.right) * channels;
    for (size_t i = first; i < last; ++i) row[i] = static_cast<T>(tables.ambient[(i - first) % channels].get()[row[i]]);
    const uint16_t *bright = tables.brightness.get();
    for (int32_t n = 0; n < count; ++n) {
        const PreparedLight &L = lights[n];
        const LightSourceOptions &o = *L.o;
        if (o.wholeArea) {
            const double B = o.blend, S = o.strength;
            for (int32_t c = rect.left; c < rect.right; ++c) {
                T *p = row + static_cast<size_t>(c) * channels;
                for (uint32_t ch = 0; ch < channels; ++ch) {
                    const double s = p[ch];
                    // This reduces to s + colour * S * B / 10000. For s = 100, colour 200, S = 50
                    // and B = 40 it is (200 * 40 + 60 * 100) * 0.01 = 140.
                    const double v = ((s + L.colour[ch] * S * 0.01) * B + (100 - B) * s) * 0.01;
                    // The clamp keeps the index inside the brightness table. Looking it up here
                    // takes the place of the row-wide lookup that the continue skips.
                    p[ch] = static_cast<T>(bright[static_cast<int64_t>(std::clamp(v, 0.0, double(top)))]);
                }
            }
            continue;
        }
        const double dy = static_cast<double>(y0) - o.y;
        // Only columns within the reach of the centre can lie inside the ellipse.
        int64_t from = rect.right, to = rect.right;
        // A row beyond the reach keeps the empty range but still gets the brightness lookup below.
        if (std::fabs(dy) <= L.reach) {
            from = std::max<int64_t>(rect.left, static_cast<int64_t>(std::floor(o.x - L.reach)));
            // The end is exclusive, hence the extra 1. For o.x = 100 and a half axis of 10 the
            // reach is 11.01, so the columns run from 88 to 112 before clipping.
            to = std::min<int64_t>(rect.right, static_cast<int64_t>(std::ceil(o.x + L.reach)) + 1);
            from = std::min(from, to);
        }
        const double a2 = static_cast<double>(L.a * L.a), b2 = static_cast<double>(L.b * L.b);
        // Distance from the light's focus, at u = -focus, to the far end of the long axis.
        const double far = static_cast<double>(L.a) + L.focus;
        for (int64_t c = from; c < to; ++c) {
            const double dx = static_cast<double>(c) - o.x;
            // Turns the offset into the ellipse's own axes, u along the length and v along the
            // width. At angle 0 they equal dx and dy, so the light's focus lies left of the
            // centre.
            const double u = dx * L.cosine - dy * L.sine, v = dx * L.sine + dy * L.cosine;
            // Compared before truncating: far from a small ellipse the place leaves 32 bits.
            const double place = (u * u / a2 + v * v / b2) * 1000;
            if (!(place <= 1000.0)) continue;
            const auto e = static_cast<int64_t>(place);
            // Full weight up to 950 thousandths, then a straight fall to 0 at the edge: e = 975
            // gives 500.
            const int64_t W = e <= 950 ? 1000 : (1000 - e) * 20;
            int64_t I = 0;
            // At e = 1000 an edge falloff of 100 would make the divisor below zero-valued, so the
            // intensity stays 0.
            if (e != 1000) {
                // Intensity falls from 1000 at the focus with the distance from it, faster towards
                // the edge as the falloff grows. In a circle of radius 50, a pixel 25 from the
                // centre has e = 250: falloff 0 gives d = 500 and I = 500, falloff 100 gives d =
                // 666.7 and I = 333.
                const double d = std::hypot(u + L.focus, v) * 100000000 /
                                 (static_cast<double>(100000 - e * static_cast<int64_t>(o.edgeFalloff)) * far);
                I = static_cast<int64_t>(1000 - std::min(1000.0, d));
            }
            // Both are scaled so that 1000 means full strength: multiply 35 and add 15 with I =
            // 500 and W = 1000 give M = 175 and A = 75.
            const int64_t M = L.multiply * I * W / 100000, A = L.add * I * W / 100000;
            T *p = row + static_cast<size_t>(c) * channels;
            for (uint32_t ch = 0; ch < channels; ++ch) {
                const int64_t s = p[ch], l = L.colour[ch];
                int64_t out;
                // The M part grows with the sample and leaves black alone, while the A part lifts
                // black too. In 8 bits, s = 100, l = 255, M = 175 and A = 75 give 100 + 17 + 19 =
                // 136.
                if constexpr (sizeof(T) == 1)
                    out = s + l * s * M / 255000 + l * A / 1000;
                else
                    out = static_cast<int64_t>(s + static_cast<double>(l * s) * static_cast<double>(M) * (1.0 / 65535000) +
                                               static_cast<double>(l * A / 1000));
                p[ch] = static_cast<T>(std::clamp<int64_t>(out, 0, top));
            }
        }
        // Covers the whole rectangle, so pixels outside the spot change as well.
        for (size_t i = first; i < last; ++i) row[i] = static_cast<T>(bright[row[i]]);
    }
}

// These limits carry the later arithmetic: length >= width keeps the long half axis at least as
// large as the short one, and edgeFalloff <= 100 keeps the spot's divisor at 100 or more for e up
// to 999. A centre on the right or bottom bound is accepted.
int32_t CheckLightSources(const BitmapDescriptor *bitmap, const LightSourceOptions *lights, int32_t count) {
    if (count < 1) return RES_INVALID_PARAMETER;
    RECT rect{};
    GetBitmapRegionBounds(bitmap, nullptr, &rect);
    for (int32_t i = 0; i < count; ++i) {
        const LightSourceOptions &o = lights[i];
        // A spot without length or width has no ellipse to light: refused.
        if (o.x < rect.left || o.x > rect.right || o.y < rect.top || o.y > rect.bottom || o.angle < -36000 ||
            o.angle > 36000 || o.edgeFalloff > 100 || o.wholeArea > 1 || o.blend > 100 || o.length < o.width ||
            (o.wholeArea == 0 && (o.length == 0 || o.width == 0)))
            return RES_INVALID_PARAMETER;
    }
    return RES_SUCCESS;
}

int32_t LightImpl(BitmapDescriptor *bitmap, const LightSourceOptions *lights, int32_t count, uint32_t brightness,
                  uint32_t ambientPercent, ColorValue ambientColour, int32_t start, int32_t end) {
    // Its destructor closes the context and frees the row on each return below.
    LightRowPass pass;
    int32_t result = pass.Open(bitmap);
    if (result != RES_SUCCESS) return result;
    result = pass.AllocRow();
    if (result != RES_SUCCESS) return result;
    const uint32_t channels = pass.channels, bits = pass.bits;
    const int64_t levels = bits == 16 ? 65536 : 256, top = levels - 1;
    KernelBuffer<PreparedLight> prepared = AllocKernelArray<PreparedLight>(static_cast<size_t>(count));
    LightTables tables;
    for (uint32_t c = 0; c < channels; ++c) tables.ambient[c] = AllocKernelArray<uint16_t>(static_cast<size_t>(levels));
    tables.brightness = AllocKernelArray<uint16_t>(static_cast<size_t>(levels));
    if (!prepared || !tables.brightness) return RES_NO_MEMORY;
    for (uint32_t c = 0; c < channels; ++c)
        if (!tables.ambient[c]) return RES_NO_MEMORY;
    result = pass.StartProgress(bitmap, start, end);
    if (result != RES_SUCCESS) return result;

    // Ambient tables: a sample keeps a_c / T x P / 100 of its value.
    uint8_t pixel[6];
    SetWorkPixelColor(pixel, ambientColour, bits, channels);
    for (uint32_t c = 0; c < channels; ++c) {
        uint16_t *t = tables.ambient[c].get();
        if (bits == 16) {
            const double a = reinterpret_cast<const uint16_t *>(pixel)[c];
            for (int64_t s = 0; s < levels; ++s)
                t[s] = static_cast<uint16_t>(std::clamp(s * a * (ambientPercent * 0.01) * 1.5259021896696422e-5,
                                                        0.0, 65535.0));
        } else {
            // For a = 128 and 50 percent, a sample of 200 becomes 200 * 6400 / 25500 = 50.
            const int64_t a = pixel[c];
            for (int64_t s = 0; s < levels; ++s)
                t[s] = static_cast<uint16_t>(std::min<int64_t>(255, s * (a * ambientPercent) / 25500));
        }
    }
    // Limited to the top level, so a result is itself a valid index for the next light's lookup:
    // at 150, a sample of 200 gives 255 in 8 bits.
    for (int64_t s = 0; s < levels; ++s)
        tables.brightness.get()[s] = static_cast<uint16_t>(std::min<int64_t>(top, s * brightness / 100));
    for (int32_t n = 0; n < count; ++n) {
        const LightSourceOptions &o = lights[n];
        PreparedLight &L = prepared.get()[n];
        L.o = &o;
        // Reuses the pixel buffer, which is free once the ambient tables are built.
        SetWorkPixelColor(pixel, o.color, bits, channels);
        for (uint32_t c = 0; c < channels; ++c)
            L.colour[c] = bits == 16 ? reinterpret_cast<const uint16_t *>(pixel)[c] : pixel[c];
        // Rounds odd lengths up, so 5 gives 3 and a length of 1 still gives a half axis of 1,
        // never a zero divisor.
        L.a = (int64_t{o.length} + 1) / 2;
        L.b = (int64_t{o.width} + 1) / 2;
        const double phi = LightRadians(o.angle);
        L.cosine = std::cos(phi);
        L.sine = std::sin(phi);
        // Length 100 and width 60 give half axes 50 and 30 and a focus of 40; equal axes give 0,
        // which puts the focus at the centre.
        L.focus = std::sqrt(std::fabs(static_cast<double>(L.a * L.a - L.b * L.b)));
        L.reach = static_cast<double>(L.a) * 1.001 + 1;
        // Both shares are truncated separately: strength 33 and blend 30 give 23 and 9, one less
        // than 33 together.
        L.multiply = int64_t{o.strength} * (100 - o.blend) / 100;
        L.add = int64_t{o.strength} * o.blend / 100;
    }
    const RECT &rect = pass.rect;
    // The callback returns nothing, so only a read or write result can end the pass early.
    result = pass.Run([&](void *row, int32_t y) {
        if (bits == 16)
            ApplyLightSourcesRow(static_cast<uint16_t *>(row), y, rect, channels, tables, prepared.get(), count);
        else
            ApplyLightSourcesRow(static_cast<uint8_t *>(row), y, rect, channels, tables, prepared.get(), count);
    });
    if (result != RES_SUCCESS) return result;
    MarkBitmapModified(bitmap);
    return RES_SUCCESS;
}

} // namespace

PX_EXPORT int32_t PXAPI PX_LightBitmap(BitmapDescriptor *bitmap, const LightSourceOptions *lights, int32_t count,
                                       uint32_t brightness, uint32_t ambientPercent, ColorValue ambientColor) {
    int32_t result = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED);
    if (result != RES_SUCCESS) return result;
    if (!lights) return RES_NULL_POINTER;
    // The size is compared before the other fields of the entries are read.
    if (lights[0].size != LIGHT_SOURCE_OPTIONS_SIZE) return RES_INVALID_STRUCT_SIZE;
    result = CheckLightSources(bitmap, lights, count);
    if (result != RES_SUCCESS) return result;
    return LightImpl(bitmap, lights, count, brightness, ambientPercent, ambientColor, 0, 100);
}
