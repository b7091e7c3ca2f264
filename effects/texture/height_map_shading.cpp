// Height-map shading: the gradient of a grey height map as a surface normal, lit by a
// fixed light as a Lambert shade that scales the image's bytes.
#include "effects/texture/texture.h"

#include <cmath>

namespace {
// The precision is part of the result: more digits could move a shade across a truncation edge.
constexpr double kPi = 3.1415926535;
}

// The depth must not be zero, and the division is done in integers: 2 gives 765, 4 gives 382, and
// anything above 1530 gives 0. A larger depth therefore lowers z and makes slopes count for more.
void MakeLightVector(LightVector *light, double azimuth, double elevation, int32_t depth) {
    light->x = std::cos(azimuth) * std::cos(elevation) * 255;
    light->y = std::sin(azimuth) * std::cos(elevation) * 255;
    light->z = static_cast<double>(1530 / depth) * std::sin(elevation) * 255;
}

// The three indices name ring slots, so rows rotate without copying. Each difference spans three
// samples a side and lies in -765 .. 765; flat ground gives 0. The first and last columns stand in
// for their missing neighbours.
void ComputeHeightMapNormals(const uint8_t *const ring[3], HeightGradient *pairs, int32_t lastColumn,
                             int32_t above, int32_t middle, int32_t below) {
    const uint8_t *a = ring[above], *m = ring[middle], *b = ring[below];
    for (int32_t x = 0; x <= lastColumn; ++x) {
        const int32_t l = x > 0 ? x - 1 : 0, r = x < lastColumn ? x + 1 : lastColumn;
        pairs[x].nx = (a[l] + m[l] + b[l]) - (a[r] + m[r] + b[r]);
        pairs[x].ny = (b[l] + b[x] + b[r]) - (a[l] + a[x] + a[r]);
    }
}

int32_t ShadeFromNormal(int32_t nx, int32_t ny, const LightVector &light) {
    const double dotValue = nx * light.x + ny * light.y + light.z;
    if (!(dotValue >= 0.0))
        return 0;  // facing away (or below 1 after truncation toward zero: also 0 below)
    const auto dot = static_cast<int64_t>(dotValue);
    const int32_t squares = nx * nx + ny * ny;
    const auto length = static_cast<int64_t>(std::sqrt(static_cast<double>(squares) + light.z));
    if (length == 0)
        return 0;
    // The quotient is truncated and capped at 255. With the light set by ShadeBitmapFromHeightMap,
    // flat ground gives 50489 / 224 = 225.
    return static_cast<int32_t>(std::min<int64_t>(dot / length, 255));
}

void ShadeRowFromNormals(const HeightGradient *pairs, uint8_t *row, const LightVector &light,
                         uint32_t bytesPerPixel, const RECT &rect) {
    for (int32_t x = rect.left; x < rect.right; ++x) {
        const uint32_t shade = static_cast<uint32_t>(ShadeFromNormal(pairs[x].nx, pairs[x].ny, light));
        uint8_t *pixel = row + static_cast<size_t>(x) * bytesPerPixel;
        // Every byte of the pixel is scaled, whatever channel it holds: 200 under shade 225
        // becomes 176.
        for (uint32_t i = 0; i < bytesPerPixel; ++i)
            pixel[i] = static_cast<uint8_t>(pixel[i] * shade / 255);
    }
}

int32_t ShadeBitmapFromHeightMap(BitmapDescriptor *image, BitmapDescriptor *heightMap, void *rowBuffer,
                                 double azimuthDegrees, uint32_t bytesPerPixel, const RECT &rect) {
    RowAccessContext *raw = nullptr;
    int32_t result = OpenRowAccess(image, &raw, ROW_ACCESS_WHOLE);
    if (result != RES_SUCCESS)
        return result;
    RowAccessPtr imageContext(raw);
    raw = nullptr;
    result = OpenRowAccess(heightMap, &raw, ROW_ACCESS_WHOLE | ROW_ACCESS_GRAY8);
    if (result != RES_SUCCESS)
        return result;
    RowAccessPtr heightContext(raw);
    const int32_t width = image->width;
    // One gradient per image column, read from the same column of the height map, whose rows must
    // therefore be at least as wide as the image.
    KernelBuffer<HeightGradient> pairs = AllocKernelArray<HeightGradient>(static_cast<size_t>(std::max(width, 0)));
    if (!pairs)
        return RES_NO_MEMORY;
    LightVector light;
    // The factors turn degrees into radians and fix the elevation at 15 degrees.
    MakeLightVector(&light, kPi * azimuthDegrees * 0.005555555555555556, kPi * 0.08333333333333334, 2);
    KernelBuffer<uint8_t> slots[3];
    for (auto &slot : slots) {
        slot.reset(static_cast<uint8_t *>(AllocRowBuffer(heightContext.get())));
        if (!slot)
            return RES_NO_MEMORY;
    }
    const uint8_t *ring[3] = {slots[0].get(), slots[1].get(), slots[2].get()};
    const int32_t top = rect.top, bottom = rect.bottom;
    if (bottom <= top)
        return RES_SUCCESS;
    // At the image's top and at the area's bottom the edge row repeats, but a row above an area
    // that starts lower is read from the map.
    auto clampRow = [bottom](int64_t r) { return static_cast<int32_t>(std::clamp<int64_t>(r, 0, bottom - 1)); };
    // The first two passes only fill the ring. Pass k reads the row below y = top + k - 2 and then
    // shades y, so with top 0, pass 2 reads row 1 and shades row 0.
    for (int64_t k = 0; top + k - 2 < bottom; ++k) {
        result = ReadRow(heightContext.get(), slots[k % 3].get(), clampRow(top - 1 + k), nullptr, nullptr);
        if (result != RES_SUCCESS)
            return result;
        if (k < 2)
            continue;
        const auto y = static_cast<int32_t>(top + k - 2);
        ComputeHeightMapNormals(ring, pairs.get(), width - 1, static_cast<int32_t>((k - 2) % 3),
                                static_cast<int32_t>((k - 1) % 3), static_cast<int32_t>(k % 3));
        // The caller's buffer must hold a full image row; columns outside the rectangle go back as
        // read.
        result = ReadRow(imageContext.get(), rowBuffer, y, nullptr, nullptr);
        if (result != RES_SUCCESS)
            return result;
        ShadeRowFromNormals(pairs.get(), static_cast<uint8_t *>(rowBuffer), light, bytesPerPixel, rect);
        result = WriteRow(imageContext.get(), rowBuffer, y, nullptr, 0);
        if (result != RES_SUCCESS)
            return result;
    }
    return RES_SUCCESS;
}
