// Plasma: a field of sine waves indexes a colour table (a hue rainbow or three sine-wave
// channels); each sample keeps a percentage of itself and takes the table colour's share.
#include "effects/texture/texture.h"

#include <cmath>

// Paints a sine pattern over the bounds of a bitmap's region by table lookup: a pixel's position
// gives an index, and the colour stored there is added to the scaled-down pixel. The entry point
// checks the options, opens row access and builds the colour and sine tables once, since they
// depend only on the options, the area and the working depth. Each row is then read, indexed by
// BuildPlasmaFieldRow, blended by PlasmaRow and written back. The plasma's share is already
// multiplied into the colour table, so the blend scales only the old sample.
static_assert(sizeof(PlasmaOptions) == PLASMA_OPTIONS_SIZE, "PlasmaOptions is eight 32-bit fields");

namespace {

constexpr double kPi = 3.1415926535;

// Bounds the options in the bitmap's own depth, so a 12-bit image accepts levels up to 4095. The
// colour table is sized separately, from the working bits of the open context.
uint32_t LargestSample(int32_t bitsPerPixel) {
    if (bitsPerPixel == 12)
        return 4095;
    if (bitsPerPixel == 16 || bitsPerPixel == 48 || bitsPerPixel == 64)
        return 65535;
    return 255;
}

// Truncation toward zero of a value the field keeps at or above 0.
inline uint32_t Truncate(double v) {
    return v > 0.0 ? static_cast<uint32_t>(v) : 0;
}

struct Rgb {
    uint32_t red, green, blue;
};

// Splits the hue circle into six 60-degree sectors; i picks the sector and f is the position
// inside it. Hue 90 at full s and v gives h = 1.5, so sector 1 with q = 0.5, and for largest 255
// the result is (127, 255, 0). A hue of 360 would land in sector 6 and come out black, so callers
// must stay below it.
Rgb HSVDoubleToRGB(double hue, double s, double v, uint32_t largest) {
    const double m = static_cast<double>(largest);
    if (s == 0.0) {
        const auto level = static_cast<uint32_t>(m * v);
        return {level, level, level};
    }
    const double h = hue * 0.016666666666666666;
    const double i = std::floor(h);
    const double f = h - i;
    const double p = (1.0 - s) * v, q = (1.0 - s * f) * v, t = (1.0 - (1.0 - f) * s) * v;
    double r = 0, g = 0, b = 0;
    switch (static_cast<int32_t>(i)) {
    case 0: r = v; g = t; b = p; break;
    case 1: r = q; g = v; b = p; break;
    case 2: r = p; g = v; b = t; break;
    case 3: r = p; g = q; b = v; break;
    case 4: r = t; g = p; b = v; break;
    case 5: r = v; g = p; b = q; break;
    default: break;
    }
    return {static_cast<uint32_t>(r * m), static_cast<uint32_t>(g * m), static_cast<uint32_t>(b * m)};
}

// N entries of (red, green, blue) levels, already scaled by the plasma's share.
void BuildPlasmaColorTable(const PlasmaOptions &options, Rgb *table, uint32_t entries) {
    // Needs percent at most 100, which CheckPlasmaOptions ensures; a larger value would wrap this
    // unsigned subtraction.
    const uint32_t q = 100 - options.percent;
    const uint32_t half = entries >> 1;
    const uint32_t colours = options.style & 0xF0;
    // Rounds to the nearest level: with percent 30, q is 70 and level 255 becomes (17850 + 50) /
    // 100 = 179. Even 65535 x 100 fits in 32 bits.
    auto share = [q](uint32_t level) { return (level * q + 50) / 100; };
    if (colours == PLASMA_COLORS_RAINBOW) {
        const double last = static_cast<double>(entries - 1);
        for (uint32_t i = 0; i < entries; ++i) {
            // The last entry gets hue 359, not 360, which keeps it inside sector 5.
            const Rgb c = HSVDoubleToRGB(static_cast<double>(i) / last * 359.0, 1.0, 1.0, entries - 1);
            table[i] = {share(c.red), share(c.green), share(c.blue)};
        }
        return;
    }
    // A period is half a sine cycle, counted in table entries. The two wave styles overwrite the
    // caller's periods with fractions of the table: for 256 entries, 32, 64 and 128 in the first,
    // 16, 128 and 0 in the second.
    uint32_t periods[3] = {options.redPeriod, options.greenPeriod, options.bluePeriod};
    if (colours == PLASMA_COLORS_WAVES_A) {
        periods[0] = entries >> 3;
        periods[1] = entries >> 2;
        periods[2] = entries >> 1;
    } else if (colours == PLASMA_COLORS_WAVES_B) {
        periods[0] = entries >> 4;
        periods[1] = entries >> 1;
        periods[2] = 0;
    }
    for (uint32_t i = 0; i < entries; ++i) {
        uint32_t level[3];
        // A zero period leaves its channel at 0 throughout and also avoids the division. At a
        // crest the level is 2 x half, which is 256 for a 256-entry table and so one above the
        // largest sample; the clamp in PlasmaRow absorbs that.
        for (int c = 0; c < 3; ++c)
            level[c] = periods[c] == 0
                           ? 0
                           : Truncate((std::sin(static_cast<double>(i) * kPi / periods[c]) + 1.0) * half);
        table[i] = {share(level[0]), share(level[1]), share(level[2])};
    }
}

// The per-axis sines of the field, each computed once: sin(n a), sin(n / 2s) along x, y
// and the diagonal index x + y.
struct PlasmaSines {
    KernelBuffer<double> x, y, diagonal, halfX, halfDiagonal;
};

// Fills the tables for one area; s is the wave length in pixels per radian, so s = 10 repeats
// about every 63 pixels and the half-rate sines about every 126. BuildPlasmaFieldRow derives the
// same s from waveLength for its radial terms, and the two must stay in step.
int32_t MakePlasmaSines(PlasmaSines *sines, double s, uint32_t width, uint32_t height) {
    const double a = 1.0 / s;
    // The largest index used is (width - 1) + (height - 1), so width + height entries cover every
    // diagonal.
    const size_t diagonalCount = static_cast<size_t>(width) + height;
    sines->x = AllocKernelArray<double>(width);
    sines->y = AllocKernelArray<double>(height);
    sines->halfX = AllocKernelArray<double>(width);
    sines->diagonal = AllocKernelArray<double>(diagonalCount);
    sines->halfDiagonal = AllocKernelArray<double>(diagonalCount);
    if (!sines->x || !sines->y || !sines->halfX || !sines->diagonal || !sines->halfDiagonal)
        return RES_NO_MEMORY;
    for (uint32_t i = 0; i < width; ++i) {
        sines->x.get()[i] = std::sin(static_cast<double>(i) * a);
        sines->halfX.get()[i] = std::sin(static_cast<double>(i) / (2.0 * s));
    }
    for (uint32_t i = 0; i < height; ++i)
        sines->y.get()[i] = std::sin(static_cast<double>(i) * a);
    for (size_t i = 0; i < diagonalCount; ++i) {
        sines->diagonal.get()[i] = std::sin(static_cast<double>(i) * a);
        sines->halfDiagonal.get()[i] = std::sin(static_cast<double>(i) / (2.0 * s));
    }
    return RES_SUCCESS;
}

// Table indices of field row y of a W x H area.
void BuildPlasmaFieldRow(const PlasmaOptions &options, const PlasmaSines &sines, uint32_t entries,
                         uint32_t width, uint32_t height, uint32_t y, uint32_t *out) {
    const double s = options.waveLength * 0.01, a = 1.0 / s;
    const double half = static_cast<double>(entries >> 1);
    // The table size is a power of two, so the mask wraps an index round the table and level
    // rotates the colours. With 256 entries, a sine of 0 and level 200, the index is (128 + 200) &
    // 255 = 72. A crest reaches 256 before level is added and wraps too.
    const uint32_t mask = entries - 1, level = options.level;
    const double sy = sines.y.get()[y];
    const double *sx = sines.x.get(), *sxy = sines.diagonal.get(), *hx = sines.halfX.get(),
                 *hxy = sines.halfDiagonal.get();
    const double yd = static_cast<double>(y);
    // Centre distances are measured from the middle of the area, while yd and xd in the later
    // shapes measure from its top left corner.
    const double cy = yd - height * 0.5;
    switch (options.style & 0x0F) {
    case PLASMA_SHAPE_COLUMNS:
        for (uint32_t x = 0; x < width; ++x)
            out[x] = (Truncate(sx[x] * half + half) + level) & mask;
        break;
    case PLASMA_SHAPE_ROWS: {
        const uint32_t v = (Truncate(sy * half + half) + level) & mask;
        for (uint32_t x = 0; x < width; ++x)
            out[x] = v;
        break;
    }
    case PLASMA_SHAPE_DIAGONAL:
        for (uint32_t x = 0; x < width; ++x)
            out[x] = (Truncate(sxy[x + y] * half + half) + level) & mask;
        break;
    case PLASMA_SHAPE_GRID:
        // Two sines span -2 to 2 halves, so adding 2 halves keeps the sum from going negative and
        // dividing by 2 returns it to the range of a single wave.
        for (uint32_t x = 0; x < width; ++x)
            out[x] = (Truncate(sy * half + 2 * half + sx[x] * half) / 2 + level) & mask;
        break;
    case PLASMA_SHAPE_RINGS:
        for (uint32_t x = 0; x < width; ++x) {
            const double cx = static_cast<double>(x) - width * 0.5;
            out[x] = (Truncate(std::sin(std::sqrt(cy * cy + cx * cx) * a) * half + half) + level) & mask;
        }
        break;
    case PLASMA_SHAPE_SWIRL:
        for (uint32_t x = 0; x < width; ++x) {
            const double xd = static_cast<double>(x);
            // Four sines are summed here, so the offset is 4 halves and the divisor 4. Adding or
            // removing a wave means changing both, or the truncation would flatten the troughs to
            // 0. The mixed shape follows the same rule.
            const double v = std::sin(std::sqrt(yd * yd + xd * xd) * a) * half + hxy[x + y] * half +
                             sy * half + 4 * half + hx[x] * half;
            out[x] = (Truncate(v) / 4 + level) & mask;
        }
        break;
    default:  // PLASMA_SHAPE_MIXED
        for (uint32_t x = 0; x < width; ++x) {
            const double xd = static_cast<double>(x);
            const double cx = xd - width * 0.5;
            const double v = std::sin(std::sqrt(yd * yd + xd * xd) * a) * half +
                             std::sin(std::sqrt(cy * cy + cx * cx) * a) * half + sy * half + 4 * half +
                             hx[x] * half;
            out[x] = (Truncate(v) / 4 + level) & mask;
        }
        break;
    }
}

// Three-channel rows take the table colour per channel; one-channel (grey) rows take the
// grey level of the table colour, one value per pixel.
template <typename T>
void PlasmaRow(T *pixel, const uint32_t *field, const Rgb *table, const uint32_t *greyTable,
               uint32_t width, uint32_t channels, uint32_t percent) {
    // The old sample and the table share are rounded separately, so their sum can pass the
    // maximum: at percent 50, 255 gives 128 + 128 = 256, which the clamp brings back to 255. At
    // percent 100 the table holds zeros and the pixel is unchanged.
    auto mix = [percent](uint32_t old, uint32_t add) {
        constexpr uint32_t kMax = sizeof(T) == 2 ? 65535 : 255;
        return static_cast<T>(std::min<uint32_t>((old * percent + 50) / 100 + add, kMax));
    };
    if (channels == 3) {
        for (uint32_t x = 0; x < width; ++x, pixel += 3) {
            // Working rows store blue first, hence the crossed order against the table's red,
            // green, blue.
            const Rgb &t = table[field[x]];
            pixel[0] = mix(pixel[0], t.blue);
            pixel[1] = mix(pixel[1], t.green);
            pixel[2] = mix(pixel[2], t.red);
        }
    } else {
        for (uint32_t x = 0; x < width; ++x)
            pixel[x] = mix(pixel[x], greyTable[field[x]]);
    }
}

int32_t CheckPlasmaOptions(BitmapDescriptor *bitmap, PlasmaOptions *options) {
    if (!bitmap)
        return RES_INVALID_PARAMETER;
    if (bitmap->size != PX_DESCRIPTOR_SIZE)
        return RES_INVALID_STRUCT_SIZE;
    if (bitmap->flags & BITMAP_FLAG_SIGNED)
        return RES_SIGNED_DATA_NOT_SUPPORTED;
    if (!options)
        return RES_NULL_POINTER;
    if (options->structSize != PLASMA_OPTIONS_SIZE)
        return RES_INVALID_STRUCT_SIZE;
    // The wave length is a divisor when the sines are built.
    if (options->waveLength == 0)
        return RES_INVALID_PARAMETER;
    if ((options->style & 0x0F) > PLASMA_SHAPE_MIXED || (options->style & 0xF0) > PLASMA_COLORS_CUSTOM)
        return RES_INVALID_PARAMETER;
    if (options->percent > 100) {
        // The record is rewritten so that a retry runs with percent 0; the answer is 0.
        options->percent = 0;
        return 0;
    }
    const uint32_t largest = LargestSample(bitmap->bitsPerPixel);
    if (options->level > largest)
        return RES_INVALID_PARAMETER;
    // Periods are checked only for the custom style, since the rainbow ignores them and the wave
    // styles replace them.
    if ((options->style & 0xF0) == PLASMA_COLORS_CUSTOM &&
        (options->redPeriod > largest || options->greenPeriod > largest || options->bluePeriod > largest))
        return RES_INVALID_PARAMETER;
    return RES_SUCCESS;
}

} // namespace

PX_EXPORT int32_t PXAPI PX_PlasmaFilterBitmap(BitmapDescriptor *bitmap, PlasmaOptions *options) {
    int32_t result = CheckPlasmaOptions(bitmap, options);
    if (result != RES_SUCCESS)
        return result;
    const PlasmaOptions o = *options;

    RowAccessContext *raw = nullptr;
    result = OpenRowAccess(bitmap, &raw, ROW_ACCESS_WHOLE);
    if (result != RES_SUCCESS)
        return result;
    RowAccessPtr context(raw);
    const uint32_t bits = GetRowWorkBitsPerChannel(context.get());
    const uint32_t channels = GetRowWorkChannels(context.get());
    KernelBuffer<uint8_t> row(static_cast<uint8_t *>(AllocRowBuffer(context.get())));
    if (!row)
        return RES_NO_MEMORY;
    RECT area{};
    GetBitmapRegionBounds(bitmap, nullptr, &area);
    result = BitmapHasRegion(bitmap) ? InitRegionRowProgressFull(context.get(), bitmap)
                                     : InitRowProgressFull(context.get(), bitmap);
    if (result != RES_SUCCESS)
        return result;

    const uint32_t entries = 1u << bits;
    const uint32_t width = static_cast<uint32_t>(std::max(area.right - area.left, 0));
    const uint32_t height = static_cast<uint32_t>(std::max(area.bottom - area.top, 0));
    KernelBuffer<Rgb> table = AllocKernelArray<Rgb>(entries);
    // Three-channel rows never read the grey table, but one entry is still allocated so that the
    // null check below serves both cases.
    KernelBuffer<uint32_t> grey = AllocKernelArray<uint32_t>(channels == 1 ? entries : 1);
    KernelBuffer<uint32_t> field = AllocKernelArray<uint32_t>(width);
    PlasmaSines sines;
    if (!table || !grey || !field || MakePlasmaSines(&sines, o.waveLength * 0.01, width, height) != RES_SUCCESS)
        return RES_NO_MEMORY;
    BuildPlasmaColorTable(o, table.get(), entries);
    if (channels == 1)
        for (uint32_t i = 0; i < entries; ++i) {
            const Rgb &t = table.get()[i];
            // The weights add up to 8 and the 4 rounds to nearest: shares of red 100, green 50 and
            // blue 20 give 474 / 8 = 59. The inputs already carry the plasma's share, so it is not
            // applied again.
            grey.get()[i] = (2 * t.red + 5 * t.green + t.blue + 4) / 8;
        }

    // Byte position of the area's first pixel in a working row; the field itself counts from 0 at
    // the area's corner, so the pattern moves with the region.
    const size_t offset = static_cast<size_t>(std::max(area.left, 0)) * channels * (bits / 8);
    for (int32_t r = area.top; r < area.bottom; ++r) {
        result = ReadRow(context.get(), row.get(), r, nullptr, nullptr);
        if (result != RES_SUCCESS)
            return result;
        BuildPlasmaFieldRow(o, sines, entries, width, height, static_cast<uint32_t>(r - area.top), field.get());
        if (bits == 16)
            PlasmaRow(reinterpret_cast<uint16_t *>(row.get() + offset), field.get(), table.get(), grey.get(),
                      width, channels, o.percent);
        else
            PlasmaRow(row.get() + offset, field.get(), table.get(), grey.get(), width, channels, o.percent);
        result = WriteRow(context.get(), row.get(), r, nullptr, 0);
        if (result != RES_SUCCESS)
            return result;
    }
    // Row access ends here, ahead of the scope's end, so the bitmap is marked only after the
    // context is gone.
    context.reset();
    MarkBitmapModified(bitmap);
    return RES_SUCCESS;
}
