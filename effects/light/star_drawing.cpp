// Star drawing: the export, the three coverage passes and the colour mix. The coverage is
// a work buffer the size of the region's bounds holding, per pixel, how much of colour 1
// (first byte) and colour 2 (second byte) it takes; ridge lines are splatted into it first,
// the facets shaded over them, and the outline splatted row by row just before each row is
// mixed into the image, which is read and written once.
#include "distort/distort.h"
#include "effects/light/light.h"

#include <cmath>
#include <cstring>

namespace {

constexpr double kToDegrees = 180.0 / kLightPi;

// Hundredths of a degree to radians, a negative angle taken as one turn more.
double StarRadians(int32_t hundredths) {
    if (hundredths < 0) hundredths += 36000;
    return hundredths * kLightPi * 5.555555555555556e-5;
}

int32_t CheckStarOptions(const BitmapDescriptor *bitmap, const StarOptions *o, RECT *rect) {
    GetBitmapRegionBounds(bitmap, nullptr, rect);
    if (o == nullptr) return RES_INVALID_PARAMETER;
    if (o->x < rect->left || o->x > rect->right || o->y < rect->top || o->y > rect->bottom) return RES_INVALID_PARAMETER;
    if (o->points == 0 || o->innerRadius > 100) return RES_INVALID_PARAMETER;
    if (o->rotation < -36000 || o->rotation > 36000 || o->tilt < -36000 || o->tilt > 36000) return RES_INVALID_PARAMETER;
    for (int32_t v : {o->lengthShading, o->ridge, o->crossShading, o->outline})
        if (v < -100 || v > 100) return RES_INVALID_PARAMETER;
    if (o->flags != 0 && o->flags != STAR_SOLID && o->flags != (STAR_SOLID | STAR_CENTRE_FILL))
        return RES_INVALID_PARAMETER;
    // A side of 0 would give a half-axis of 0 to divide by, and an opacity above 100 an
    // opacity byte that wraps (and a zero divisor in the facet mix).
    if (o->width == 0 || o->height == 0 || o->opacity > 100) return RES_INVALID_PARAMETER;
    return RES_SUCCESS;
}

// Coverage: two bytes a pixel, one spare column on the right and a spare row below, which
// take the splats' right and lower neighbours of the last column and row.
struct Coverage {
    int32_t width = 0, height = 0;
    size_t stride = 0;
    KernelBuffer<uint8_t> bytes;
    uint8_t *At(int32_t c, int32_t r) { return bytes.get() + static_cast<size_t>(r) * stride + 2 * static_cast<size_t>(c); }
};

// The factors of one drawing.
struct Shading {
    int32_t o;         // opacity level 0..255
    double k9, s9;     // length shading
    double kc, sc;     // cross shading
    double kr;         // ridge, signed
    double outline;    // percent
};

inline uint8_t Byte(int64_t v) { return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255)); }

// Ridge lines: each sample spreads half the opacity over its four pixels, in both channels.
void SplatStarRidges(Coverage &cov, const StarEdgeLists &lists, int32_t r, BilinearWeightTable table, int32_t o) {
    for (size_t k = lists.first.get()[r]; k < lists.first.get()[r + 1]; ++k) {
        const StarEdgeNode &node = lists.nodes.get()[k];
        if (node.type != 2) continue;
        const int32_t c = static_cast<int32_t>(node.column);
        const int32_t fx = static_cast<int32_t>((node.column - c) * 100), fy = static_cast<int32_t>((node.row - r) * 100);
        const BilinearWeights &w = table[fx][fy];
        uint8_t *px[4] = {cov.At(c, r), cov.At(c + 1, r), cov.At(c, r + 1), cov.At(c + 1, r + 1)};
        for (int j = 0; j < 4; ++j) {
            const int64_t add = static_cast<int64_t>(o) * w.w[j] / 2 / 10000;
            px[j][0] = Byte(px[j][0] + add);
            px[j][1] = Byte(px[j][1] + add);
        }
    }
}

// One pixel's facet coverage from its angle a inside its point, the half-openings e1 and
// e2, the shade along the point and the edge factor. cov[0] is colour 1, cov[1] colour 2.
inline void ShadeStarFacetPixel(double a, double e1, double e2, double along, const Shading &f, uint8_t *cov,
                                double edge) {
    const double kr = f.kr, tau = kr > 0 ? kr * e1 : kr * e2;
    double q;
    int slot;  // 0: colour 1, 1: colour 2
    if (a < tau) {
        if (!(std::abs(a) < e2)) return;
        const double span = e2 + kr * e2;
        q = span == 0 ? 0 : std::abs((a - kr * e2) / span);
        slot = 1;
    } else {
        if (!(a <= e1)) return;
        const double span = e1 - kr * e1;
        q = span == 0 ? 0 : std::abs((a - kr * e1) / span);
        slot = 0;
    }
    const int64_t v = static_cast<int64_t>((1 - std::abs((f.sc - q) * f.kc)) * along * edge * 1000);
    const int64_t o = f.o;
    if (cov[0] == 0 && cov[1] == 0) {
        cov[slot] = Byte(o * v / 1000);
        return;
    }
    if (v == 0) {
        cov[0] = cov[1] = 0;
        return;
    }
    // Over ridge coverage: the facet's channel goes to about (o - p) v / 1000, the other to
    // p v / 1000. m is not 0 here: o is 0 or at least 2, and o = 0 leaves no ridge coverage.
    const int64_t m = o * v / 2;
    if (m == 0) return;
    for (int ch = 0; ch < 2; ++ch) {
        const int64_t p = cov[ch], c = ch == slot ? o : 0;
        cov[ch] = Byte(((((m - p * v) * 1000) / m) * (c * v) + p * v * 1000) / 1000000);
    }
}

// The facets of one coverage row.
void ShadeStarRow(Coverage &cov, int32_t r, const StarShape &s, const StarPointRecord *unit, bool concave,
                  const Shading &f) {
    const double ct = std::cos(s.tilt), st = std::sin(s.tilt);
    const double sector = 2 * kLightPi / s.n;
    const double irx = s.rx * s.p, iry = s.ry * s.p;
    const double q = concave ? 1 : 0;
    const double dy = r - s.cy;
    for (int32_t c = 0; c < cov.width; ++c) {
        const double dx = c - s.cx;
        const double u = ct * dx - st * dy, w = -(st * dx + ct * dy);
        const double U = u / s.rx, W = w / s.ry;
        const double R2 = U * U + W * W;
        if (R2 >= 1) continue;
        const double Ui = irx != 0 ? u / irx : u, Wi = iry != 0 ? w / iry : w;
        const double Ri2 = Ui * Ui + Wi * Wi;
        double edge = 1;
        if (s.solid) {
            if (!s.centreFill) {
                if (Ri2 < 1) continue;
                if (Ri2 < 1.05) edge = (Ri2 - 1) * 20;
            }
        } else {
            if (Ri2 <= q) continue;
            if (R2 > 0.95) edge = (1 - R2) * 20;
        }
        const double polar = std::atan2(W, U) - s.rotation;
        double t = polar + kLightPi / s.n;
        for (int k = 0; k < 2 && t < 0; ++k) t += 2 * kLightPi;
        uint32_t k = t > 0 ? static_cast<uint32_t>(t / sector) : 0;
        if (k >= s.n) k = s.n - 1;
        const double theta = polar - k * sector, rho = std::hypot(U, W);
        const double X = s.cx + std::cos(theta) * rho, Y = s.cy - std::sin(theta) * rho;
        const StarPointRecord &rec = unit[k];
        const StarPoint A = rec.axisUnturned;
        const double d = std::hypot(X - A.x, Y - A.y) / rec.length;
        double a = std::atan2(A.y - Y, X - A.x) * kToDegrees;
        if (s.solid) {
            if (a < 0) a += 360;
            a -= 180;
        }
        const double along = 1 - std::abs((f.s9 - d) * f.k9);
        ShadeStarFacetPixel(a, rec.edgeAngle1, rec.edgeAngle2, along, f, cov.At(c, r), edge);
    }
}

// The outline: each edge sample of the row caps its four pixels at the outline shade in its
// facet's channel and clears the other channel.
void SplatStarOutline(Coverage &cov, const StarEdgeLists &lists, int32_t r, BilinearWeightTable table,
                      const StarShape &s, const StarPointRecord *full, const Shading &f) {
    for (size_t k = lists.first.get()[r]; k < lists.first.get()[r + 1]; ++k) {
        const StarEdgeNode &node = lists.nodes.get()[k];
        if (node.type == 2) continue;
        const StarPointRecord &rec = full[node.point];
        const bool slot1 = s.solid ? node.type == 1 : node.type == 0;
        const double d = std::min(1.0, std::hypot(node.column - rec.axis.x, node.row - rec.axis.y) / rec.length);
        const double width = slot1 ? rec.edgeAngle1 * (1 - f.kr) : rec.edgeAngle2 * (1 + f.kr);
        const double e = width == 0 ? 0 : 1;
        const double f1 = 1 - std::abs((f.sc - e) * f.kc), f2 = 1 - std::abs((f.s9 - d) * f.k9);
        const double g = 1 - (1 - f1 * f2) * (100 - f.outline) / 100;
        const int32_t c = static_cast<int32_t>(node.column);
        const int32_t fx = static_cast<int32_t>((node.column - c) * 100), fy = static_cast<int32_t>((node.row - r) * 100);
        const BilinearWeights &w = table[fx][fy];
        uint8_t *px[4] = {cov.At(c, r), cov.At(c + 1, r), cov.At(c, r + 1), cov.At(c + 1, r + 1)};
        const double cap = f.o * g;
        for (int j = 0; j < 4; ++j) {
            const int own = slot1 ? 0 : 1;
            px[j][1 - own] = 0;
            const double v = std::min(cap, std::max(0.0, px[j][own] + w.w[j] * cap * 0.0001));
            px[j][own] = Byte(static_cast<int64_t>(v));
        }
    }
}

// Mixes one coverage row into the image row from column `left`.
template <typename Sample, int kChannels>
void CompositeStarRow(Sample *row, const uint8_t *cov, int32_t width, int32_t left, const Sample *c1,
                      const Sample *c2) {
    constexpr double kMax = sizeof(Sample) == 1 ? 255.0 : 65535.0;
    Sample *p = row + static_cast<int64_t>(left) * kChannels;
    for (int32_t c = 0; c < width; ++c, p += kChannels, cov += 2) {
        if (cov[0] == 0 && cov[1] == 0) continue;
        const double alpha = cov[0] * 0.00392156862745098, beta = cov[1] * 0.00392156862745098;
        const double keep = cov[0] && cov[1] ? (alpha + beta < 1 ? 1 - alpha - beta : 0) : cov[0] ? 1 - alpha : 1 - beta;
        for (int k = 0; k < kChannels; ++k) {
            const double v = p[k] * keep + c1[k] * alpha + c2[k] * beta;
            p[k] = static_cast<Sample>(std::clamp(v, 0.0, kMax));
        }
    }
}

void CompositeStarRow8(void *row, const uint8_t *cov, int32_t width, int32_t left, const void *c1, const void *c2) {
    CompositeStarRow<uint8_t, 3>(static_cast<uint8_t *>(row), cov, width, left, static_cast<const uint8_t *>(c1),
                                 static_cast<const uint8_t *>(c2));
}
void CompositeStarRowGray8(void *row, const uint8_t *cov, int32_t width, int32_t left, const void *c1, const void *c2) {
    CompositeStarRow<uint8_t, 1>(static_cast<uint8_t *>(row), cov, width, left, static_cast<const uint8_t *>(c1),
                                 static_cast<const uint8_t *>(c2));
}
void CompositeStarRow16(void *row, const uint8_t *cov, int32_t width, int32_t left, const void *c1, const void *c2) {
    CompositeStarRow<uint16_t, 3>(static_cast<uint16_t *>(row), cov, width, left, static_cast<const uint16_t *>(c1),
                                  static_cast<const uint16_t *>(c2));
}
void CompositeStarRowGray16(void *row, const uint8_t *cov, int32_t width, int32_t left, const void *c1,
                            const void *c2) {
    CompositeStarRow<uint16_t, 1>(static_cast<uint16_t *>(row), cov, width, left, static_cast<const uint16_t *>(c1),
                                  static_cast<const uint16_t *>(c2));
}

struct WeightTableFree {
    void operator()(BilinearWeights **table) const { FreeBilinearWeightTable(table); }
};

}  // namespace

int32_t DrawStarImpl(BitmapDescriptor *image, const RECT &rect, const StarShape &shape, int32_t lengthShading,
                     int32_t crossShading, int32_t outline, ColorValue colour1, ColorValue colour2,
                     uint32_t opacity) {
    RowAccessContext *opened = nullptr;
    const int32_t open = OpenRowAccess(image, &opened, ROW_ACCESS_WHOLE);
    if (open != RES_SUCCESS) return open;
    RowAccessPtr context(opened);
    const uint32_t channels = GetRowWorkChannels(opened), bits = GetRowWorkBitsPerChannel(opened);

    Coverage cov;
    cov.width = std::max(rect.right - rect.left, 0);
    cov.height = std::max(rect.bottom - rect.top, 0);
    cov.stride = 2 * (static_cast<size_t>(cov.width) + 2);
    KernelBuffer<void> row(AllocRowBuffer(opened));
    cov.bytes = AllocKernelArray<uint8_t>(cov.stride * (static_cast<size_t>(cov.height) + 1));
    std::unique_ptr<BilinearWeights *, WeightTableFree> table(AllocBilinearWeightTable());
    KernelBuffer<StarPointRecord> unit = AllocKernelArray<StarPointRecord>(shape.n);
    KernelBuffer<StarPointRecord> full = AllocKernelArray<StarPointRecord>(shape.n);
    if (!row || !cov.bytes || !table || !unit || !full) return RES_NO_MEMORY;
    std::memset(cov.bytes.get(), 0, cov.stride * (static_cast<size_t>(cov.height) + 1));

    const auto build = shape.solid ? BuildStarPointRecords : BuildStarCutoutRecords;
    build(shape, 1, 1, unit.get());
    const bool concave = build(shape, shape.rx, shape.ry, full.get());
    StarEdgeLists lists;
    int32_t result = BuildStarEdgeLists(shape, full.get(), cov.width, cov.height, &lists);
    if (result != RES_SUCCESS) return result;

    uint16_t c1[3] = {}, c2[3] = {};
    SetWorkPixelColor(c1, colour1, bits, channels);
    SetWorkPixelColor(c2, colour2, bits, channels);
    Shading f;
    f.o = static_cast<int32_t>(opacity * 255 * 0.01);
    f.k9 = std::abs(lengthShading) / 100.0;
    f.s9 = lengthShading < 0 ? 1 : 0;
    f.kc = std::abs(crossShading) / 100.0;
    f.sc = crossShading < 0 ? 1 : 0;
    f.kr = shape.ridge / 100.0;
    f.outline = outline;

    // Ten steps a coverage row: 1 for the ridges, 8 for the facets, 1 for the mix.
    const RECT steps{0, 0, 1, static_cast<int32_t>(std::min<int64_t>(int64_t{10} * cov.height, INT32_MAX))};
    result = InitRectRowProgressFull(opened, &steps, image);
    if (result != RES_SUCCESS) return result;
    for (int32_t r = 0; r < cov.height; ++r) {
        SplatStarRidges(cov, lists, r, table.get(), f.o);
        result = StepRowProgress(opened);
        if (result != RES_SUCCESS) return result;
    }
    for (int32_t r = 0; r < cov.height; ++r) {
        ShadeStarRow(cov, r, shape, unit.get(), concave, f);
        result = StepRowProgressBy(opened, 8);
        if (result != RES_SUCCESS) return result;
    }
    const bool outlined = shape.solid || shape.p >= 0.04;
    for (int32_t r = 0; r < cov.height; ++r) {
        if (outlined) SplatStarOutline(cov, lists, r, table.get(), shape, full.get(), f);
        const int32_t y = rect.top + r;
        result = ReadRow(opened, row.get(), y, nullptr, nullptr);
        if (result != RES_SUCCESS) return result;
        const uint8_t *line = cov.At(0, r);
        if (bits == 16 && channels == 3) CompositeStarRow16(row.get(), line, cov.width, rect.left, c1, c2);
        else if (bits == 16) CompositeStarRowGray16(row.get(), line, cov.width, rect.left, c1, c2);
        else if (channels == 3) CompositeStarRow8(row.get(), line, cov.width, rect.left, c1, c2);
        else CompositeStarRowGray8(row.get(), line, cov.width, rect.left, c1, c2);
        result = WriteRow(opened, row.get(), y, nullptr, 0);
        if (result != RES_SUCCESS) return result;
    }
    context.reset();
    MarkBitmapModified(image);
    return RES_SUCCESS;
}

PX_EXPORT int32_t PXAPI PX_DrawStarBitmap(BitmapDescriptor *bitmap, const StarOptions *options) {
    if (bitmap == nullptr) return RES_FAILURE;
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    if (bitmap->flags & BITMAP_FLAG_SIGNED) return RES_SIGNED_DATA_NOT_SUPPORTED;
    RECT rect;
    const int32_t checked = CheckStarOptions(bitmap, options, &rect);
    if (checked != RES_SUCCESS) return checked;
    const StarOptions &o = *options;
    StarShape shape;
    shape.cx = o.x - rect.left;
    shape.cy = o.y - rect.top;
    shape.rx = static_cast<double>((static_cast<uint64_t>(o.width) + 1) / 2);
    shape.ry = static_cast<double>((static_cast<uint64_t>(o.height) + 1) / 2);
    shape.n = o.points;
    shape.p = o.innerRadius / 100.0;
    shape.rotation = StarRadians(o.rotation);
    shape.tilt = StarRadians(o.tilt);
    shape.ridge = o.ridge;
    shape.solid = (o.flags & STAR_SOLID) != 0;
    shape.centreFill = (o.flags & STAR_CENTRE_FILL) != 0;
    return DrawStarImpl(bitmap, rect, shape, o.lengthShading, o.crossShading, o.outline, o.color1, o.color2,
                        o.opacity);
}
