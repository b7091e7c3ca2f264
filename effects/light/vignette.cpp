// Vignette: the image faded towards a fill colour outside, inside or along the edge of a
// square, rectangle, circle or ellipse around a centre point.
#include "effects/light/light.h"
#include "frame/scoped.h"

#include <cmath>

namespace {

// Blends pixels with a fill colour according to their distance from a centre point. The exported
// entry checks the options, copies them and has the work done on an upright bitmap, where size and
// band are turned into one of four small functors. A template row loop asks that functor for a
// fade position t, raises t to an exponent taken from the strength and mixes image and fill. The
// band's sign decides the direction: with a positive band t = 1 is pure fill, otherwise t = 0 is.
constexpr uint32_t kShapeSquare = 0, kShapeRectangle = 1, kShapeCircle = 2, kShapeEllipse = 3;

// What every shape shares: the band's share a, its sign and the band placement (1: the
// band lies outside the size).
struct Band {
    double a;
    int32_t sigma;
    bool outside;
};

// Limits of the square's and the rectangle's fade position beyond the band.
inline double LimitStraight(double t, const Band &b) {
    // A fractional inner size leaves pixels just short of it: inner 37.5 is tested as 37, so
    // offset 37 gives a negative t and counts as the start of the band.
    if (t < 0) t = 0;
    if (t > 1) {
        // Past the band, 1 holds the far end of the fade, while a positive band inside the size
        // drops back to 0, the plain image. With sigma 0 inside the size, t runs on above 1.
        if (b.outside || b.sigma < 0) return 1;
        if (b.sigma > 0) return 0;
    }
    return t;
}

// Each shape answers the fade position t of a pixel at (dx, dy) from the centre, or -1 for
// a pixel it leaves untouched.
struct Square {
    Band b;
    double inner, width;
    int64_t innerWhole;
    double operator()(int64_t dx, int64_t dy) const {
        const int64_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
        if (ax < innerWhole && ay < innerWhole) return b.outside ? -1 : 0;
        // Size 100 with band 50 inside it gives inner 50 and width 50, so the pixel at (75, 10)
        // takes its larger offset 75 and gets t = 0.5.
        return LimitStraight((static_cast<double>(std::max(ax, ay)) - inner) / width, b);
    }
};

// Both axes share one width, the larger of the two bands, so the fade is equally steep on all
// sides. Sizes 200 x 100 with band 50 inside give inner 100 x 50 and width 100: straight below the
// centre t is 0.5 at the edge, 100 rows away.
struct Rectangle {
    Band b;
    double innerX, innerY, width;
    int64_t wholeX, wholeY;
    double operator()(int64_t dx, int64_t dy) const {
        const int64_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
        if (ax < wholeX && ay < wholeY) return b.outside ? -1 : 0;
        double t;
        if (ay < wholeY)
            t = (ax - innerX) / width;
        else if (ax < wholeX)
            t = (ay - innerY) / width;
        else
            t = std::max(ay - innerY, ax - innerX) / width;
        return LimitStraight(t, b);
    }
};

struct Circle {
    Band b;
    int64_t inner, width;
    double operator()(int64_t dx, int64_t dy) const {
        // Distances are cut to whole pixels. Size 100 with band 50 outside gives inner 100 and
        // width 50; (90, 90) lies at 127, so e = 27 and t = 0.54.
        const auto d = static_cast<int64_t>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
        const int64_t e = d - inner;
        int64_t v;
        const bool beyond = e < 0 || e > width;
        // When placement and sign agree this way, each side of the band keeps its own end of the
        // fade. In the other two cases both sides get the value that leaves the image as it is:
        // width for sigma <= 0, 0 for sigma > 0.
        if (b.outside == (b.sigma > 0))
            v = std::clamp<int64_t>(e, 0, width);
        else if (b.outside)
            v = beyond ? width : e;
        else
            v = beyond ? 0 : e;
        const double t = static_cast<double>(v) / static_cast<double>(width);
        return t > 1 ? 1 : t;
    }
};

// Works on a squared distance s divided by the squared sizes, which is 1 on the ellipse itself.
// The band runs from 1 - a to 1 in both placements. Sizes 100 x 50 with band 50 put (80, 20) at s
// = 0.64 + 0.16 = 0.8, so t = 0.3 / 0.5 = 0.6.
struct Ellipse {
    Band b;
    double rx2, ry2, inner, width;
    double operator()(int64_t dx, int64_t dy) const {
        const double s = static_cast<double>(dx * dx) / rx2 + static_cast<double>(dy * dy) / ry2;
        if (b.sigma == 0) return s;
        // Placement 1 with a negative band counts the inside as fully past the band.
        const double m = s < inner ? (b.outside && b.sigma < 0 ? 1.0 : 0.0) : s - inner;
        if (m < width) return m / width;
        return !b.outside && b.sigma > 0 ? 0.0 : 1.0;
    }
};

template <typename T, typename Shape>
void VignetteRow(T *row, uint32_t channels, const Shape &shape, int32_t sigma, int64_t dy, int64_t centreX,
                 double exponent, const RECT &rect, const double fill[3]) {
    constexpr double top = sizeof(T) == 1 ? 255.0 : 65535.0;
    for (int32_t c = rect.left; c < rect.right; ++c) {
        const double t = shape(c - centreX, dy);
        if (t < 0) continue;
        const double f = t == 0 ? 0.0 : (t == 1 ? 1.0 : std::pow(t, exponent));
        T *p = row + static_cast<size_t>(c) * channels;
        for (uint32_t ch = 0; ch < channels; ++ch) {
            const double v = sigma > 0 ? p[ch] * (1 - f) + fill[ch] * f : p[ch] * f + fill[ch] * (1 - f);
            // The clamp is needed because t, and with it f, can exceed 1 when sigma is 0; the
            // blend then overshoots the range of T.
            p[ch] = static_cast<T>(std::clamp(v, 0.0, top));
        }
    }
}

template <typename Shape>
int32_t VignettePass(LightRowPass &pass, BitmapDescriptor *bitmap, const VignetteOptions &o, double exponent,
                     const Shape &shape) {
    double fill[3];
    const uint32_t red = o.color & 0xFF, green = (o.color >> 8) & 0xFF, blue = (o.color >> 16) & 0xFF;
    const double scale = pass.bits == 16 ? 257 : 1;
    if (pass.channels == 3) {
        // Working pixels hold blue first. The factor 257 maps 255 exactly to 65535.
        fill[0] = blue * scale, fill[1] = green * scale, fill[2] = red * scale;
    } else {
        fill[0] = fill[1] = fill[2] = ((2 * red + 5 * green + blue + 4) / 8) * scale;
    }
    int32_t result = pass.AllocRow();
    if (result != RES_SUCCESS) return result;
    GetBitmapRegionBoundsAlt(bitmap, nullptr, &pass.rect);
    const RECT &rect = pass.rect;
    const int32_t sigma = shape.b.sigma;
    return pass.Run([&](void *row, int32_t r) {
        const int64_t dy = int64_t{r} - o.centerY;
        if (pass.bits == 16)
            VignetteRow(static_cast<uint16_t *>(row), pass.channels, shape, sigma, dy, o.centerX, exponent, rect, fill);
        else
            VignetteRow(static_cast<uint8_t *>(row), pass.channels, shape, sigma, dy, o.centerX, exponent, rect, fill);
    });
}

int32_t VignetteImpl(BitmapDescriptor *bitmap, const VignetteOptions &o) {
    LightRowPass pass;
    int32_t result = pass.Open(bitmap);
    if (result != RES_SUCCESS) return result;
    result = pass.StartProgress(bitmap, 1, 100);
    if (result != RES_SUCCESS) return result;
    // The exponent runs from 0.5 at strength 0 to 4.96 at strength 100 (45100 / 101 + 50 = 496).
    // At t = 0.5 that moves f from about 0.71 to about 0.03.
    const uint32_t q = o.strength == 0 ? 50 : std::clamp<uint32_t>(451 * o.strength / 101 + 50, 50, 500);
    const double exponent = q / 100.0;
    Band band{std::abs(o.band) / 100.0, o.band > 0 ? 1 : (o.band < 0 ? -1 : 0), ((o.style >> 4) & 0xF) == 1};
    const double a = band.a;
    switch (o.style & 0xF) {
    case kShapeSquare: {
        const double R = o.sizeX;
        Square s{band, band.outside ? R : (1 - a) * R, 0, 0};
        const double outer = band.outside ? (1 + a) * R : R;
        // A band of 0 gives equal inner and outer sizes; width 1 avoids the division by zero.
        s.width = outer - s.inner == 0 ? 1 : outer - s.inner;
        s.innerWhole = static_cast<int64_t>(s.inner);
        result = VignettePass(pass, bitmap, o, exponent, s);
        break;
    }
    case kShapeRectangle: {
        const double Rx = o.sizeX, Ry = o.sizeY;
        Rectangle s{band, band.outside ? Rx : (1 - a) * Rx, band.outside ? Ry : (1 - a) * Ry, 0, 0, 0};
        const double ox = band.outside ? (1 + a) * Rx : Rx, oy = band.outside ? (1 + a) * Ry : Ry;
        const double w = std::max(ox - s.innerX, oy - s.innerY);
        s.width = w == 0 ? 1 : w;
        s.wholeX = static_cast<int64_t>(s.innerX);
        s.wholeY = static_cast<int64_t>(s.innerY);
        result = VignettePass(pass, bitmap, o, exponent, s);
        break;
    }
    case kShapeCircle: {
        const int64_t R = o.sizeX;
        const int64_t inner = band.outside ? R : static_cast<int64_t>((1 - a) * R);
        const int64_t outer = band.outside ? static_cast<int64_t>((1 + a) * R) : R;
        Circle s{band, inner, outer - inner == 0 ? 1 : outer - inner};
        result = VignettePass(pass, bitmap, o, exponent, s);
        break;
    }
    case kShapeEllipse: {
        // The 0.001 keeps the width above zero, though with band 0 the shape returns s before
        // reading it.
        const double a1 = o.band == 0 ? 0.001 : a;
        Ellipse s{band, static_cast<double>(int64_t{o.sizeX} * o.sizeX), static_cast<double>(int64_t{o.sizeY} * o.sizeY),
                  1 - a1, a1};
        result = VignettePass(pass, bitmap, o, exponent, s);
        break;
    }
    default:
        result = RES_SUCCESS;  // shapes 4 to 15 change nothing
        break;
    }
    FreeLightBuffers(pass.context, nullptr, nullptr);
    pass.context = nullptr;
    // Reached whatever the pass answered, since rows may have been written before a failure.
    MarkBitmapModified(bitmap);
    return result;
}

// Sizes of 0 leave a shape without extent (the ellipse would divide by them): refused for
// the shapes that read them.
int32_t ValidateVignetteOptions(const BitmapDescriptor *bitmap, const VignetteOptions *o) {
    if (!bitmap) return RES_FAILURE;
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    if (!o) return RES_INVALID_PARAMETER;
    if (o->size != VIGNETTE_OPTIONS_SIZE) return RES_INVALID_STRUCT_SIZE;
    // 19 is placement 1 with the ellipse. Shapes 4 to 15 get through with placement 0 only.
    if (o->style > 19) return RES_INVALID_PARAMETER;
    RECT rect{};
    GetBitmapRegionBoundsAlt(bitmap, nullptr, &rect);
    if (o->centerX < 0 || o->centerX > rect.right - rect.left || o->centerY < 0 || o->centerY > rect.bottom - rect.top)
        return RES_INVALID_PARAMETER;
    if (o->band < -100 || o->band > 100 || o->strength > 100) return RES_INVALID_PARAMETER;
    const uint32_t shape = o->style & 0xF;
    if ((shape <= kShapeEllipse && o->sizeX == 0) ||
        ((shape == kShapeRectangle || shape == kShapeEllipse) && o->sizeY == 0))
        return RES_INVALID_PARAMETER;
    return RES_SUCCESS;
}

} // namespace

PX_EXPORT int32_t PXAPI PX_VignetteBitmap(BitmapDescriptor *bitmap, const VignetteOptions *options) {
    const int32_t result = ValidateVignetteOptions(bitmap, options);
    if (result != RES_SUCCESS) return result;
    const VignetteOptions o = *options;
    // The centre and the rows are meant in the upright picture.
    return WorkInOrientation(bitmap, BITMAP_ORIENTATION_TOP_LEFT, [&](BitmapDescriptor *b) { return VignetteImpl(b, o); });
}
