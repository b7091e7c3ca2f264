// Functional light: the image lit by a function of the pixel position. Radial lights by
// the distance from a light point, periodic lights by a sine in bands or rings, profile
// lights by a caller's profile repeated along a direction.
#include "effects/light/light.h"
#include "frame/scoped.h"

#include <cmath>

namespace {

constexpr uint32_t kGroupRadial = FUNCTIONAL_LIGHT_RADIAL;
constexpr uint32_t kGroupPeriodic = FUNCTIONAL_LIGHT_PERIODIC;
constexpr uint32_t kGroupProfile = FUNCTIONAL_LIGHT_PROFILE;

// ---- radial -------------------------------------------------------------------------------

double RadialFunction(uint32_t kind, double r) {
    // With r from 0 to 1 the result also stays in 0 to 1. Kinds 1 and 4 grow away from the light
    // point, 2 and 8 fade from it; at r = 0.5 the four kinds 1, 2, 4 and 8 give 0.5, 0.5, 0.25 and
    // 0.75.
    switch (kind) {
    case 1: return r;
    case 2: return 1.0 - r;
    case 4: return r * r;
    default: return 1.0 - r * r;  // 8
    }
}

template <typename T>
void RadialLightRow(T *row, int32_t y0, const RECT &rect, uint32_t channels, double x, double y, int32_t reach,
                    int32_t k, uint32_t kind) {
    constexpr double top = sizeof(T) == 1 ? 255.0 : 65535.0;
    const double dy2 = (y0 - y) * (y0 - y);
    for (int32_t c = rect.left; c < rect.right; ++c) {
        double d = std::sqrt((c - x) * (c - x) + dy2);
        // Pixels beyond the reach count as lying on its edge. Without the limit r could pass 1,
        // and kinds 2 and 8 would turn negative before the cast to an unsigned sample.
        if (d > reach) d = reach;
        // A reach of 0 (an area of one pixel at the corner) puts every pixel at the point.
        const double r = reach > 0 ? d / reach : 0.0;
        const double f = RadialFunction(kind, r);
        T *p = row + static_cast<size_t>(c) * channels;
        for (uint32_t ch = 0; ch < channels; ++ch) {
            // k is a gain in thousandths: with k = 2000 and f = 0.5 a sample of 100 stays 100.
            // Neither factor is negative, so only the upper end needs limiting.
            const double v = f * static_cast<double>(int64_t{k} * p[ch]) * 0.001;
            p[ch] = v > top ? static_cast<T>(top) : static_cast<T>(v);
        }
    }
}

int32_t RadialLightImpl(BitmapDescriptor *bitmap, const FunctionalLightOptions &o) {
    LightRowPass pass;
    int32_t result = pass.Open(bitmap);
    if (result != RES_SUCCESS) return result;
    result = pass.StartProgress(bitmap, 0, 100);
    if (result != RES_SUCCESS) return result;
    result = pass.AllocRow();
    if (result != RES_SUCCESS) return result;
    const RECT &rect = pass.rect;
    const int64_t cx = (int64_t{rect.left} + rect.right) / 2, cy = (int64_t{rect.top} + rect.bottom) / 2;
    // The reach is the distance from the bitmap's origin to the middle of the rectangle and does
    // not depend on the light point. A rectangle covering 800 x 600 from the origin has its middle
    // at 400, 300, so the reach is 500.
    const auto reach = static_cast<int32_t>(std::sqrt(static_cast<double>(cx * cx + cy * cy)));
    // Level 0 gives a gain of 1000, level 34 gives 2000, and from level 68 on the gain stays at
    // 3000.
    const int32_t k = std::min<int32_t>(3000, 1000 + static_cast<int32_t>(o.level1) * 1000 / 34);
    const uint32_t kind = o.type & 0xF;
    // The caller's range check also lets mixed kinds such as 3 through. They light nothing: the
    // rows pass unchanged and the call still succeeds.
    const bool lit = kind == 1 || kind == 2 || kind == 4 || kind == 8;
    const double x = o.x, y = o.y;
    result = pass.Run([&](void *row, int32_t y0) {
        if (!lit) return;
        if (pass.bits == 16)
            RadialLightRow(static_cast<uint16_t *>(row), y0, rect, pass.channels, x, y, reach, k, kind);
        else
            RadialLightRow(static_cast<uint8_t *>(row), y0, rect, pass.channels, x, y, reach, k, kind);
    });
    if (result != RES_SUCCESS) return result;
    MarkBitmapModified(bitmap);
    return RES_SUCCESS;
}

int32_t FunctionalLightGroup1000(BitmapDescriptor *bitmap, const FunctionalLightOptions &o) {
    // A light point on the far edge, x equal to the width or y to the height, is accepted. It is
    // used for distances and not as a pixel index.
    if (o.level1 > 100 || o.type < 0x1001 || o.type > 0x1008 || o.x > static_cast<uint32_t>(bitmap->width) ||
        o.y > static_cast<uint32_t>(bitmap->height))
        return RES_INVALID_PARAMETER;
    return RadialLightImpl(bitmap, o);
}

// ---- levels of the periodic and profile groups ---------------------------------------------

// Each working channel's level: blue, green, red take levels 3, 2, 1 in three-channel offset
// mode, else every channel level 1; scaled to the sample width and the mode.
void ChannelLevels(const FunctionalLightOptions &o, uint32_t channels, uint32_t bits, int64_t levels[3]) {
    // Offset wins when both modes are set, and with neither the levels stay 0. For 8-bit samples
    // level 50 becomes 5000 in offset mode and, truncated, 416 in scale mode.
    double factor = 0.0;
    if (o.type & FUNCTIONAL_LIGHT_OFFSET)
        factor = bits == 16 ? 25000.0 : 100.0;
    else if (o.type & FUNCTIONAL_LIGHT_SCALE)
        factor = bits == 16 ? 3.3333333333333335 : 8.333333333333334;
    const bool perChannel = channels == 3 && (o.type & FUNCTIONAL_LIGHT_OFFSET);
    const uint32_t source[3] = {perChannel ? o.level3 : o.level1, perChannel ? o.level2 : o.level1, o.level1};
    for (int i = 0; i < 3; ++i) levels[i] = static_cast<int64_t>(source[i] * factor);
}

bool OutsideAngle(int32_t a) { return a < -18000 || a > 18000; }

// ---- periodic -------------------------------------------------------------------------------

struct PeriodicSetUp {
    int64_t levels[3] = {};
    double omega = 0.0;  // frequency times the wave count
    double phase0 = 0.0;
    uint32_t kind = 0;   // FUNCTIONAL_LIGHT_BANDS, FUNCTIONAL_LIGHT_RINGS or 0
    uint32_t mode = 0;   // FUNCTIONAL_LIGHT_OFFSET, FUNCTIONAL_LIGHT_SCALE or 0
};

template <typename T>
void PeriodicLightRow(T *row, int32_t r, const RECT &rect, uint32_t channels, const PeriodicSetUp &s,
                      double *phases, double x, double y) {
    constexpr double top = sizeof(T) == 1 ? 255.0 : 65535.0;
    // Without a single kind and a mode the pixels are left alone, yet the band phases below still
    // advance.
    if (s.kind != 0 && s.mode != 0) {
        const double dy2 = (r - y) * (r - y);
        for (int32_t c = rect.left; c < rect.right; ++c) {
            const double P = s.kind == FUNCTIONAL_LIGHT_BANDS
                                 ? phases[c - rect.left]
                                 : s.omega * std::sqrt(dy2 + (c - x) * (c - x)) + s.phase0;
            const double wave = std::sin(P);
            T *p = row + static_cast<size_t>(c) * channels;
            for (uint32_t ch = 0; ch < channels; ++ch) {
                const double L = static_cast<double>(s.levels[ch]);
                // With 8-bit samples and level 50, offset mode adds between -50 and 50. Scale mode
                // multiplies by 4.16 where the sine is 0, so 20 becomes 83, by twice that at a
                // crest and by 0 in a trough.
                double v = s.mode == FUNCTIONAL_LIGHT_OFFSET ? p[ch] + wave * L * 0.01 : (wave + 1.0) * p[ch] * L * 0.01;
                // The limit has to come before the cast, as an offset can push the value below 0
                // or above the sample's top.
                v = std::clamp(v, 0.0, top);
                p[ch] = static_cast<T>(v);
            }
        }
    }
    // The phases are state carried from row to row, so the rows must come one by one from the top
    // of the rectangle. A skipped or repeated row would shift the bands below it.
    if (s.kind == FUNCTIONAL_LIGHT_BANDS)
        for (int32_t i = 0; i < rect.right - rect.left; ++i) phases[i] += s.omega;
}

int32_t PeriodicLightImpl(BitmapDescriptor *bitmap, FunctionalLightOptions *options) {
    LightRowPass pass;
    int32_t result = pass.Open(bitmap);
    if (result != RES_SUCCESS) return result;
    result = pass.StartProgress(bitmap, 0, 100);
    if (result != RES_SUCCESS) return result;
    const RECT &rect = pass.rect;
    const int32_t w = rect.right - rect.left, h = rect.bottom - rect.top;
    result = pass.AllocRow();
    // An empty rectangle could give a negative width, which would become a huge size once cast.
    KernelBuffer<double> phases = AllocKernelArray<double>(static_cast<size_t>(std::max(w, 0)));
    if (result != RES_SUCCESS || !phases) return RES_NO_MEMORY;

    // Set-up: the rectangle's diagonal carries A waves.
    const uint32_t type = options->type;
    PeriodicSetUp s;
    double diagonalAngle = std::atan2(static_cast<double>(h), static_cast<double>(w));
    const double diagonal = std::sqrt(static_cast<double>(w) * w + static_cast<double>(h) * h);
    s.phase0 = LightRadians(options->phase);
    const double waves = options->amount * 0.01;
    // Taken from the signed angle, before the band branch drops the sign. The sign thus survives
    // here and decides which way the bands lean.
    const double tangent = std::tan(LightRadians(options->angle));
    double omega = 0.0;
    if (type & FUNCTIONAL_LIGHT_BANDS) {
        const int32_t a = options->angle < 0 ? -options->angle : options->angle;
        // The absolute angle is written into the caller's options, so they can differ after the
        // call. The range check has already ruled out a value that cannot be negated.
        options->angle = a;
        if (a > 9000) diagonalAngle = -diagonalAngle;
        const double ar = LightRadians(a);
        // omega is the phase step from one row to the next, and omega times the tangent the step
        // from column to column. The divisor makes the steps along the diagonal add up to one full
        // wave; at angle 0 the formula reduces to 2 pi / h, one wave from top to bottom.
        omega = 2.0 * kLightPi * std::cos(ar) / (std::sin(ar + diagonalAngle) * diagonal);
    } else if (type & FUNCTIONAL_LIGHT_RINGS) {
        omega = 2.0 * kLightPi / diagonal;
    }
    ChannelLevels(*options, pass.channels, pass.bits, s.levels);
    // The amount counts hundredths of a wave: 300 at angle 0 puts three waves over the height of
    // the rectangle.
    s.omega = omega * waves;
    const uint32_t kinds = type & (FUNCTIONAL_LIGHT_BANDS | FUNCTIONAL_LIGHT_RINGS);
    // Bands and rings together give kind 0, which leaves the picture unlit although omega was
    // computed for bands.
    s.kind = kinds == FUNCTIONAL_LIGHT_BANDS || kinds == FUNCTIONAL_LIGHT_RINGS ? kinds : 0;
    s.mode = (type & FUNCTIONAL_LIGHT_OFFSET) ? FUNCTIONAL_LIGHT_OFFSET
                                              : ((type & FUNCTIONAL_LIGHT_SCALE) ? FUNCTIONAL_LIGHT_SCALE : 0);
    // These are the phases of the rectangle's first row. Columns and rows are counted from the
    // bitmap's origin, and PeriodicLightRow adds omega for each further row.
    if (s.kind == FUNCTIONAL_LIGHT_BANDS)
        for (int32_t i = 0; i < w; ++i)
            phases.get()[i] = s.omega * tangent * (rect.left + i) + s.omega * rect.top + s.phase0;

    const double x = options->x, y = options->y;
    result = pass.Run([&](void *row, int32_t r) {
        if (pass.bits == 16)
            PeriodicLightRow(static_cast<uint16_t *>(row), r, rect, pass.channels, s, phases.get(), x, y);
        else
            PeriodicLightRow(static_cast<uint8_t *>(row), r, rect, pass.channels, s, phases.get(), x, y);
    });
    if (result != RES_SUCCESS) return result;
    MarkBitmapModified(bitmap);
    return RES_SUCCESS;
}

int32_t CheckPeriodicLightOptions(const BitmapDescriptor *bitmap, const FunctionalLightOptions &o) {
    if (OutsideAngle(o.angle) || OutsideAngle(o.phase) || o.level3 > 100 || o.level2 > 100 || o.level1 > 100 ||
        o.amount > 10000 || o.type < 0x2050 || o.type > 0x20A0 || o.x > static_cast<uint32_t>(bitmap->width) ||
        o.y > static_cast<uint32_t>(bitmap->height))
        return RES_INVALID_PARAMETER;
    return RES_SUCCESS;
}

int32_t FunctionalLightGroup2000(BitmapDescriptor *bitmap, FunctionalLightOptions *options) {
    const int32_t result = CheckPeriodicLightOptions(bitmap, *options);
    return result != RES_SUCCESS ? result : PeriodicLightImpl(bitmap, options);
}

// ---- directional profile ------------------------------------------------------------------

// Entries 0..n of the profile repeated `repeats` times over `extent` positions, linearly
// interpolated, in the table's units (profile value x 2e-5).
void BuildLightProfileTable(double *table, const int32_t *profile, uint32_t repeats, int64_t n, uint32_t length,
                            double extent) {
    for (int64_t i = 0; i <= n; ++i) {
        // An empty area has no extent; its table is never read.
        const double t = extent > 0 ? std::fabs(static_cast<double>(i * repeats) / extent) : 0.0;
        // The fraction stays below 1, so j is at most length - 2 and profile[j + 1] exists; this
        // is why at least two values are needed. With 5 values, 2 repeats and an extent of 100,
        // entry 30 has t = 0.6 and p = 2.4, which mixes 0.6 of value 2 with 0.4 of value 3. With 0
        // repeats the entries all take value 0.
        const double p = (t - std::trunc(t)) * (length - 1);
        const auto j = static_cast<uint32_t>(p);
        const double f = p - j;
        table[i] = (profile[j] * (1.0 - f) + profile[j + 1] * f) * 2 * 0.01 * 0.001;
    }
}

template <typename T>
void ProfileLightRow(T *row, const RECT &rect, uint32_t channels, const int64_t levels[3], bool offset,
                     const double *table, int64_t n, double *positions, double sine) {
    constexpr int64_t top = sizeof(T) == 1 ? 255 : 65535;
    for (int32_t c = rect.left; c < rect.right; ++c) {
        double &position = positions[c - rect.left];
        int64_t k = static_cast<int64_t>(position);
        // Positions left of 0 are mirrored and those past the table wrap round, so k stays in 0 to
        // n - 1. The caller makes n at least 1, so the remainder is defined.
        k = (k < 0 ? -k : k) % n;
        const auto v = static_cast<int64_t>(table[k] * 100);
        T *p = row + static_cast<size_t>(c) * channels;
        for (uint32_t ch = 0; ch < channels; ++ch) {
            const int64_t s = p[ch];
            // With v = 100 and level 50 on 8-bit samples, offset mode darkens by 50 and scale mode
            // turns 20 into 83. v and the levels are not negative, so offset can only fall below 0
            // and scale only pass the top; each limits just that end.
            const int64_t out = offset ? std::max<int64_t>(0, s - v * levels[ch] / 10000)
                                       : std::min<int64_t>(top, s * v * levels[ch] / 10000);
            p[ch] = static_cast<T>(out);
        }
        // Moves this column's position on to the next row, so the function relies on being called
        // once per row, in order.
        position -= sine;
    }
}

int32_t ProfileLightImpl(BitmapDescriptor *bitmap, const FunctionalLightOptions &o) {
    LightRowPass pass;
    int32_t result = pass.Open(bitmap);
    if (result != RES_SUCCESS) return result;
    result = pass.StartProgress(bitmap, 0, 100);
    if (result != RES_SUCCESS) return result;
    const RECT &rect = pass.rect;
    const int32_t w = rect.right - rect.left, h = rect.bottom - rect.top;
    result = pass.AllocRow();
    KernelBuffer<double> positions = AllocKernelArray<double>(static_cast<size_t>(std::max(w, 0)));
    if (result != RES_SUCCESS || !positions) return RES_NO_MEMORY;

    const double cx = (w - 1) * 0.5, cy = (h - 1) * 0.5;
    const double phi = LightRadians(o.angle - 9000);
    const double sine = std::sin(phi), cosine = std::cos(phi);
    // The length of the whole bitmap projected on the profile's direction, plus 1 so that it
    // cannot be 0.
    const int64_t n =
        static_cast<int64_t>(std::fabs(bitmap->width * cosine) + std::fabs(bitmap->height * sine)) + 1;
    int64_t levels[3];
    ChannelLevels(o, pass.channels, pass.bits, levels);
    KernelBuffer<double> table = AllocKernelArray<double>(static_cast<size_t>(n + 1));
    if (!table) return RES_NO_MEMORY;
    const double extent = std::trunc(std::fabs(sine * h) + std::fabs(cosine * w));
    // The repeats are spread over the rectangle's extent, while the table is sized for the whole
    // bitmap. Only whole repeats count: an amount of 250 gives 2, and one below 100 gives 0.
    BuildLightProfileTable(table.get(), o.profile, o.amount / 100, n, o.profileLength, extent);
    // A profile with negative values is lifted so that its smallest used entry is 0.
    const double least = *std::min_element(table.get(), table.get() + n);
    // If the smallest entry is -0.5, 0.5 is added to all entries in use. ProfileLightRow depends
    // on this, as it limits one end per mode.
    if (least < 0)
        for (int64_t i = 0; i < n; ++i) table.get()[i] += -least;
    // The column is turned about the middle of the rectangle and then shifted back by cx. With an
    // angle of 9000 the sine is 0 and the cosine 1, so a position is simply its column and the
    // rows are all lit alike.
    for (int32_t i = 0; i < w; ++i) positions.get()[i] = (rect.left + i - cx) * cosine + cy * sine + cx;

    const bool offset = (o.type & FUNCTIONAL_LIGHT_OFFSET) != 0;
    result = pass.Run([&](void *row, int32_t) {
        if (pass.bits == 16)
            ProfileLightRow(static_cast<uint16_t *>(row), rect, pass.channels, levels, offset, table.get(), n,
                            positions.get(), sine);
        else
            ProfileLightRow(static_cast<uint8_t *>(row), rect, pass.channels, levels, offset, table.get(), n,
                            positions.get(), sine);
    });
    if (result != RES_SUCCESS) return result;
    MarkBitmapModified(bitmap);
    return RES_SUCCESS;
}

// A profile of fewer than two values has nothing to interpolate between: refused.
int32_t CheckProfileLightOptions(const FunctionalLightOptions &o) {
    if (OutsideAngle(o.angle) || o.level3 > 100 || o.level2 > 100 || o.level1 > 100 || o.amount > 10000 ||
        !o.profile || o.profileLength < 2 || o.type < 0x4040 || o.type > 0x4080)
        return RES_INVALID_PARAMETER;
    return RES_SUCCESS;
}

int32_t FunctionalLightGroup4000(BitmapDescriptor *bitmap, const FunctionalLightOptions &o) {
    const int32_t result = CheckProfileLightOptions(o);
    return result != RES_SUCCESS ? result : ProfileLightImpl(bitmap, o);
}

} // namespace

PX_EXPORT int32_t PXAPI PX_FunctionalLightBitmap(BitmapDescriptor *bitmap, FunctionalLightOptions *options) {
    if (!bitmap) return RES_FAILURE;
    if (!options) return RES_INVALID_PARAMETER;
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    if (bitmap->flags & BITMAP_FLAG_SIGNED) return RES_SIGNED_DATA_NOT_SUPPORTED;
    // The size is checked before type or other fields are read, since a structure of another size
    // may be laid out differently.
    if (options->size != FUNCTIONAL_LIGHT_OPTIONS_SIZE) return RES_INVALID_STRUCT_SIZE;
    const uint32_t type = options->type;
    if (!(type & (kGroupRadial | kGroupPeriodic | kGroupProfile))) return RES_INVALID_PARAMETER;
    // The light point and the rows are meant in the upright picture.
    return WorkInOrientation(bitmap, BITMAP_ORIENTATION_TOP_LEFT, [&](BitmapDescriptor *b) {
        // The first group bit found decides, in the order radial, periodic, profile. That group's
        // own check then refuses a type outside its range. The periodic group gets the options as
        // a pointer because it may change the angle in them.
        if (type & kGroupRadial) return FunctionalLightGroup1000(b, *options);
        if (type & kGroupPeriodic) return FunctionalLightGroup2000(b, options);
        return FunctionalLightGroup4000(b, *options);
    });
}
