// Lens flare: a glowing source at a point, ghosts (discs and rings) strung along the line
// from it through the centre of the work rectangle, and rays around it. Three fixed
// designs; every element brightens towards white. Rectangles above 520 pixels are rendered
// at a reduced size, enlarged and screened back.
#include "effects/light/light.h"
#include "frame/scoped.h"

#include <cmath>

namespace {

struct FlareElement {
    uint32_t kind;  // 1 soft disc, 2 soft-edged disc, 3 bright-rimmed disc, 4 ring, 5-7 glows,
                    // 8 tinted glow, 9 ring around the flare point
    double r;
    double w;
    double cx;
    double cy;
    RECT exclusion;  // kinds 4 and 9: the square inside the ring's inner circle
    uint32_t red, green, blue;
    // Columns and rows the element can reach (clipped to the bitmap); empty when lo > hi.
    int32_t columnLow, columnHigh, rowLow, rowHigh;
};

// One row of a design table. Kinds 5 to 9 sit at the flare point and have no position
// factor; kinds 5 to 8 scale their radius by the brightness and kind 8 takes the caller's
// colour. widthOf names the element whose radius the width factor applies to (-1: its own).
struct FlareRow {
    uint32_t kind;
    double radius;
    double width;
    double f;
    double red, green, blue;
    int32_t widthOf = -1;
};

// Some factors are the double next above the nearest one to the decimal (1.13 is
// 1.1300000000000001 here), which decides truncations such as 1.13 x 100 = 113.
constexpr FlareRow kDesign0[] = {
    {1, 0.02, 0, 0.8, 0, 0.58, 1.1300000000000001},
    {1, 0.015, 0, 0.4, 0.01, 1, 1.8},
    {1, 0.008, 0, -0.0112, 0.56, 1.4000000000000001, 1.06},
    {2, 0.034, 0.185, 0.6549, 0.09, 0.49, 0.19},
    {2, 0.018, 0.18, 0.4996, 0.24, 0.14, 0.5},
    {2, 0.037, 0.15, 0.4087, 0.24, 0.14, 0},
    {2, 0.025, 0.15, -0.2003, 0.42, 0.3, 0},
    {2, 0.025, 0.15, -0.4103, 0.15, 0.45, 0.17},
    {2, 0.058, 0.15, -0.4503, 0.2, 0.14, 0.1},
    {2, 0.017, 0.15, -0.5112, 0.15, 0.52, 0.12},
    {2, 0.2, 0.15, -1.496, 0.09, 0.4, 0.2},
    {2, 0.5, 0.15, -1.496, 0.29, 0.14, 0.1},
    {3, 0.075, 0.12, 0.4487, 0.34, 0.19, 0.1},
    {3, 0.1, 0.12, 1, 0.14, 0.26, 0.1},
    {3, 0.039, 0.12, -1.301, 0.1, 0.25, 0.13},
    {4, 0.19, 0.04, 1.309, 0.19, 0.1, 0.27},
    {4, 0.195, 0.04, 1.309, 0.29, 0.16, 0.15},
    {4, 0.2, 0.04, 1.309, 0.17, 0.04, 0},
    {4, 0.038, 0.04, -1.301, 0.27, 0.14, 0.2},
    {5, 0.0003, 0, 0, 2.39, 2.39, 2.39},
    {6, 0.00078125, 0, 0, 2.45, 2.45, 2.45},
    {7, 0.001796875, 0, 0, 2.5500000000000003, 0.7000000000000001, 0.9},
    {8, 0.003359375, 0, 0, 0, 0, 0},
    {9, 0.084375, 0.07, 0, 0.8, 0.15, 0.04},
};

constexpr FlareRow kDesign1[] = {
    {1, 0.12, 0, 0.92, 0.25, 0.09, 0.1},
    {1, 0.11, 0, 1, 0.45, 0.28, 0.2},
    {1, 0.028, 0, 0.75, 0.9, 0.2, 0.3},
    {1, 0.029, 0, 0.59, 0.85, 0.12, 0.7000000000000001},
    {2, 0.045, 0.32, -2, 0.04, 0.4, 0.44},
    {2, 0.042, 0.31, -2.14, 0.41000000000000003, 0.8, 0.64},
    {2, 0.041, 0.3, -2.07, 0.41000000000000003, 0.5, 0.24},
    {2, 0.021, 0.3, -1.8, 0.4, 0.21, 0.24},
    {2, 0.021, 0.34, -1.75, 0.04, 0.2, 0.24},
    {2, 0.02, 0.3, -1.8, 0.04, 0.28, 0.24, 7},  // the width of element 7
    {2, 0.03, 0.2, -0.25, 0.28, 0.08, 0.4},
    {2, 0.06, 0.1, -0.25, 0.2, 0.18, 0.4},
    {3, 0.2, 0.3, 0.9, 0.12, 0.35000000000000003, 0.24},
    {4, 0.145, 0.04, 0.9, 0.19, 0.36, 0.15},
    {4, 0.15, 0.04, 0.9, 0.5700000000000001, 0.4, 0},
    {5, 0.0004, 0, 0, 2, 2, 2},
    {6, 0.00078125, 0, 0, 2.08, 2.08, 2.08},
    {7, 0.001796875, 0, 0, 2.5500000000000003, 0.7000000000000001, 0.9},
    {8, 0.003359375, 0, 0, 0, 0, 0},
    {9, 0.084375, 0.07, 0, 0.8, 0.15, 0.04},
};

constexpr FlareRow kDesign2[] = {
    {1, 0.02, 0, -0.08, 0.76, 0.9, 0.9500000000000001},
    {1, 0.012, 0, -0.38, 0.5, 0.55, 0.55},
    {1, 0.012, 0, 0.5, 0.56, 1.4000000000000001, 1.06},
    {2, 0.06, 0.06, 1.85, 0.29, 0.22, 0.22},
    {2, 0.01, 0.05, 1.125, 0.65, 0.55, 0.45},
    {2, 0.05, 0.2, 1.2, 0.22, 0.11, 0.18},
    {2, 0.018, 0.018, 0.5, 0.19, 0.26, 0.15},
    {2, 0.015, 0.3, 1.4000000000000001, 0.18, 0.3, 0.5},
    {2, 0.01, 0.3, 1.3, 0.18, 0.3, 0.5},
    {2, 0.01, 0.3, 1.325, 0.08, 0.3, 0.5},
    {2, 0.042, 0.05, -0.225, 0.29, 0.23, 0.22},
    {2, 0.38, 0.02, -1.78, 0.19, 0.23, 0.22},
    {3, 0.09, 0.2, 1.85, 0.23, 0.28, 0.19},
    {3, 0.045, 0.1, 2, 0.23, 0.28, 0.19},
    {3, 0.1, 0.1, 0.5, 0.22, 0.18, 0.1},
    {3, 0.2, 0.2, 0.5, 0.22, 0.18, 0.1},
    {2, 0.08, 0.08, -1.5, 0.09, 0.16, 0.05},
    {2, 0.025, 0.025, -0.75, 0.19, 0.26, 0.25},
    {2, 0.018, 0.018, 0.5, 0.09, 0.16, 0.05},
    {5, 0.0017499999999999998, 0, 0, 2.39, 2.39, 2.39},
    {6, 0.00078125, 0, 0, 2.45, 2.45, 2.45},
    {7, 0.001796875, 0, 0, 0.3, 0.55, 0.9500000000000001},
    {8, 0.003359375, 0, 0, 0, 0, 0},
    {9, 0.1, 0.03, 0, 0.5, 0.5, 0.65},
};

struct FlareDesign {
    const FlareRow *rows;
    uint32_t count;
    int32_t raySpacing;
    int32_t raySpan;
};
constexpr FlareDesign kDesigns[] = {
    {kDesign0, std::size(kDesign0), 5, 2},
    {kDesign1, std::size(kDesign1), 7, 2},
    {kDesign2, std::size(kDesign2), 10, 3},
};

// trunc(v) limited to low .. high, for values that may lie far outside any bitmap.
inline int32_t TruncWithin(double v, int32_t low, int32_t high) {
    if (!(v > low)) return low;  // also NaN
    if (v >= high) return high;
    return static_cast<int32_t>(v);
}

// trunc(v) as a RECT edge; far values only need to stay far.
inline int32_t TruncEdge(double v) { return TruncWithin(v, INT32_MIN + 1, INT32_MAX - 1); }

inline uint32_t Component(double factor, double b) { return static_cast<uint32_t>(std::min(255.0, factor * b)); }

// Fills the element table of a design for the rectangle, flare point and brightness.
void BuildFlareDesign(FlareElement *elements, const FlareDesign &design, uint32_t brightness, double x, double y,
                      ColorValue colour, const RECT &rect) {
    const double W = static_cast<double>(rect.right) - rect.left;
    const double X0 = rect.left + (rect.right - rect.left) / 2;
    const double Y0 = rect.top + (rect.bottom - rect.top) / 2;
    const double b = brightness;
    for (uint32_t i = 0; i < design.count; ++i) {
        const FlareRow &row = design.rows[i];
        FlareElement &e = elements[i];
        e = FlareElement{};
        e.kind = row.kind;
        e.r = row.kind >= 5 && row.kind <= 8 ? row.radius * W * b : row.radius * W;
        e.w = row.widthOf >= 0 ? row.width * (design.rows[row.widthOf].radius * W) : row.width * e.r;
        if (row.kind >= 5) {
            e.cx = x;
            e.cy = y;
        } else {
            e.cx = X0 + row.f * (X0 - x);
            e.cy = Y0 + row.f * (Y0 - y);
        }
        if (row.kind == 8) {
            e.red = static_cast<uint32_t>(std::min(255.0, (colour & 0xFF) * b * 0.01));
            e.green = static_cast<uint32_t>(std::min(255.0, ((colour >> 8) & 0xFF) * b * 0.01));
            e.blue = static_cast<uint32_t>(std::min(255.0, ((colour >> 16) & 0xFF) * b * 0.01));
        } else {
            e.red = Component(row.red, b);
            e.green = Component(row.green, b);
            e.blue = Component(row.blue, b);
        }
        if (row.kind == 4 || row.kind == 9) {
            const double s = (e.r - e.w) / std::sqrt(2.0);
            e.exclusion = RECT{TruncEdge(e.cx - s), TruncEdge(e.cy - s), TruncEdge(s + e.cx), TruncEdge(s + e.cy)};
        }
    }
}

// Columns and rows each element can reach: trunc(c - r) .. trunc(c + r), for the rings
// trunc(c - r - r w) .. trunc((w + 1) r + c), clipped to the bitmap.
void BuildFlareMasks(FlareElement *elements, uint32_t count, int32_t width, int32_t height) {
    for (uint32_t i = 0; i < count; ++i) {
        FlareElement &e = elements[i];
        const bool ring = e.kind == 4 || e.kind == 9;
        const auto reach = [&](double c, int32_t size, int32_t &low, int32_t &high) {
            const double lo = ring ? c - e.r - e.r * e.w : c - e.r;
            const double hi = ring ? (e.w + 1) * e.r + c : c + e.r;
            low = TruncWithin(std::trunc(lo), -1, size);
            high = TruncWithin(std::trunc(hi), -1, size);
            low = std::max(low, 0);
            high = std::min(high, size - 1);
        };
        reach(e.cx, width, e.columnLow, e.columnHigh);
        reach(e.cy, height, e.rowLow, e.rowHigh);
    }
}

// Intensity of element e at a pixel at distance d, or false where it leaves the pixel.
inline bool FlareIntensity(const FlareElement &e, double d, int32_t column, int32_t row, double brightness,
                           double &intensity) {
    switch (e.kind) {
    case 1: {
        const double t = (e.r - d) / e.r;
        if (!(t > 0)) return false;
        intensity = t * t;
        return true;
    }
    case 2: {
        const double t = (e.r - d) / e.w;
        if (!(t > 0)) return false;
        intensity = std::min(t, 1.0);
        return true;
    }
    case 3: {
        const double t = (e.r - d) / e.w;
        if (!(t > 0)) return false;
        intensity = t <= 1 ? t : 1 - 0.12 * t;
        return true;
    }
    case 5:
    case 6:
    case 7: {
        const double t = (e.r - d) / e.r;
        if (!(t > 0)) return false;
        intensity = brightness * (t * t) * 0.01;
        return true;
    }
    case 8: {
        const double t = (e.r - d) / e.r;
        if (!(t > 0)) return false;
        intensity = brightness * t * 0.01;
        return true;
    }
    default: {  // rings, 4 and 9
        if (column >= e.exclusion.left && column < e.exclusion.right && row >= e.exclusion.top &&
            row < e.exclusion.bottom)
            return false;
        const double t = std::fabs(e.r - d) / e.w;
        if (!(t < 1)) return false;
        intensity = 1 - t;
        return true;
    }
    }
}

// 8-bit samples: p + (255 - p) x component x k / 255000 with k = trunc(1000 intensity),
// truncated toward zero, limited to 0..255. Products in 64 bits: far above 100 percent
// the glows' intensity grows without limit.
inline void BlendFlareColor8(uint8_t *pixel, double intensity, uint32_t channels, const FlareElement &e) {
    const double scaled = intensity * 1000;
    const int64_t k = scaled >= 1e12 ? int64_t{1000000000000} : static_cast<int64_t>(scaled);
    const auto blend = [k](uint8_t &p, int64_t c) {
        const int64_t v = p + (255 - int64_t{p}) * c * k / 255000;
        p = static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
    };
    if (channels == 1) {
        blend(pixel[0], ((2 * e.red + 5 * e.green + e.blue + 4) >> 3) & 255);
    } else {
        blend(pixel[0], e.blue);
        blend(pixel[1], e.green);
        blend(pixel[2], e.red);
    }
}

// 16-bit samples (components already times 257): p + (65535 - p) x component x intensity
// / 65535 in doubles, limited to 0..65535, truncated.
inline void BlendFlareColor16(uint16_t *pixel, double intensity, uint32_t channels, const FlareElement &e) {
    const auto blend = [intensity](uint16_t &p, uint32_t c) {
        const double v = p + (65535.0 - p) * c * intensity * (1.0 / 65535);
        p = static_cast<uint16_t>(std::clamp(v, 0.0, 65535.0));
    };
    if (channels == 1) {
        blend(pixel[0], ((2 * e.red + 5 * e.green + e.blue + 4) >> 3) & 0xFFFF);
    } else {
        blend(pixel[0], e.blue);
        blend(pixel[1], e.green);
        blend(pixel[2], e.red);
    }
}

// Applies the elements to working row `row`, over the rectangle's columns. Each element
// in table order passes over the row before the next, so every pixel sees them in that
// order.
template <typename T>
void ShadeFlareRow(T *samples, const FlareElement *elements, uint32_t count, const RECT &rect, int32_t row,
                   uint32_t channels, double brightness) {
    for (uint32_t i = 0; i < count; ++i) {
        const FlareElement &e = elements[i];
        if (row < e.rowLow || row > e.rowHigh) continue;
        const int32_t first = std::max(rect.left, e.columnLow);
        const int32_t last = std::min(rect.right - 1, e.columnHigh);
        const double dy = row - e.cy;
        for (int32_t column = first; column <= last; ++column) {
            const double d = std::hypot(column - e.cx, dy);
            double intensity;
            if (!FlareIntensity(e, d, column, row, brightness, intensity)) continue;
            T *pixel = samples + static_cast<size_t>(column) * channels;
            if constexpr (sizeof(T) == 1)
                BlendFlareColor8(pixel, intensity, channels, e);
            else
                BlendFlareColor16(pixel, intensity, channels, e);
        }
    }
}

}  // namespace

int32_t RenderLensFlare(BitmapDescriptor *bitmap, double x, double y, uint32_t brightness, ColorValue colour,
                        uint32_t design, int32_t start, int32_t end) {
    LightRowPass pass;
    int32_t result = pass.Open(bitmap);
    if (result != RES_SUCCESS)
        return result;
    const FlareDesign &table = kDesigns[design];
    KernelBuffer<FlareElement> elements = AllocKernelArray<FlareElement>(table.count);
    if (pass.AllocRow() != RES_SUCCESS || !elements)
        return RES_NO_MEMORY;
    result = pass.StartProgress(bitmap, start, end);
    if (result != RES_SUCCESS)
        return result;

    FlareElement *e = elements.get();
    BuildFlareDesign(e, table, brightness, x, y, colour, pass.rect);
    BuildFlareMasks(e, table.count, bitmap->width, bitmap->height);
    if (pass.bits == 16) {
        for (uint32_t i = 0; i < table.count; ++i) {
            e[i].red *= 257;
            e[i].green *= 257;
            e[i].blue *= 257;
        }
    }
    const RECT rect = pass.rect;
    const uint32_t channels = pass.channels;
    result = pass.Run([&](void *row, int32_t r) {
        if (pass.bits == 16)
            ShadeFlareRow(static_cast<uint16_t *>(row), e, table.count, rect, r, channels, brightness);
        else
            ShadeFlareRow(static_cast<uint8_t *>(row), e, table.count, rect, r, channels, brightness);
    });
    if (result != RES_SUCCESS)
        return result;
    MarkBitmapModified(bitmap);
    return RES_SUCCESS;
}

int32_t LensFlareImpl(BitmapDescriptor *bitmap, int32_t x, int32_t y, uint32_t brightness, uint32_t design,
                      ColorValue colour) {
    RECT rect{};
    GetBitmapRegionBounds(bitmap, nullptr, &rect);
    if (x < rect.left || x >= rect.right || y < rect.top || y >= rect.bottom || design > 2)
        return RES_INVALID_PARAMETER;
    const uint32_t memoryKind =
        (bitmap->flags & BITMAP_FLAG_ADDRESSABLE) ? 1u : (bitmap->flags & BITMAP_FLAG_INDIRECT) ? 0x80u : 1u;
    const int32_t W = rect.right - rect.left, H = rect.bottom - rect.top;
    const auto rayLength = static_cast<int32_t>(0.35 * W);
    const FlareDesign &table = kDesigns[design];

    if (W <= 520 && H <= 520) {
        const int32_t result = RenderLensFlare(bitmap, x, y, brightness, colour, design, 0, 80);
        if (result != RES_SUCCESS)
            return result;
        return AddLensFlareRays(bitmap, x, y, rayLength, brightness, table.raySpacing, table.raySpan, 81, 100);
    }

    // Longer side 520; a side that would round to no pixel keeps one, so thin strips
    // still get their flare.
    int32_t workWidth = 520, workHeight = 520;
    if (W > H)
        workHeight = std::max(1, static_cast<int32_t>(520.0 * H / W + 0.5));
    else
        workWidth = std::max(1, static_cast<int32_t>(520.0 * W / H + 0.5));
    const double workX = (static_cast<double>(workWidth) / W) * (x - rect.left);
    const double workY = (static_cast<double>(workHeight) / H) * (y - rect.top);

    BitmapCopy work(static_cast<BitmapDescriptor *>(AllocMemoryFlags(PX_DESCRIPTOR_SIZE, 1)));
    if (!work)
        return RES_NO_MEMORY;
    int32_t result;
    {
        SilentStatusCallback silent;
        PaletteEntry palette[256] = {};
        GetBitmapPalette(bitmap, 0, 256, palette);
        result = CreateBitmap(work.get(), PX_DESCRIPTOR_SIZE, memoryKind, workWidth, workHeight, bitmap->bitsPerPixel,
                              bitmap->colorOrder, palette, bitmap->orientation, nullptr, 0);
        if (result == RES_SUCCESS)
            result = FillBitmap(work.get(), 0);
        if (result != RES_SUCCESS)
            return result;
    }
    result = RenderLensFlare(work.get(), workX, workY, brightness, colour, design, 0, 80);
    if (result != RES_SUCCESS)
        return result;
    {
        SilentStatusCallback silent;
        result = ResizeBitmapData(work.get(), W, H, 4);
        if (result == RES_SUCCESS)
            result = PX_CombineBitmapExt(bitmap, rect.left, rect.top, bitmap->width, bitmap->height, work.get(), 0, 0,
                                         kCombineScreen);
        if (result != RES_SUCCESS)
            return result;
    }
    work.reset();
    return AddLensFlareRays(bitmap, x, y, rayLength, brightness, table.raySpacing, table.raySpan, 81, 100);
}

PX_EXPORT int32_t PXAPI PX_LensFlareBitmap(BitmapDescriptor *bitmap, int32_t x, int32_t y, uint32_t brightness,
                                           uint32_t design, ColorValue colour) {
    const int32_t result = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED);
    if (result != RES_SUCCESS)
        return result;
    // Deep grey takes a 16-bit level as the 8-bit grey of its high byte.
    if ((bitmap->bitsPerPixel == 12 || bitmap->bitsPerPixel == 16) && IsGrayScaleBitmap(bitmap) &&
        (colour & COLOR_VALUE_GRAY16)) {
        const uint32_t g = (colour >> 8) & 0xFF;
        colour = g + 256 * g + 65536 * g;
    }
    return WorkInOrientation(bitmap, BITMAP_ORIENTATION_TOP_LEFT, [&](BitmapDescriptor *b) {
        return LensFlareImpl(b, x, y, brightness, design, colour);
    });
}
