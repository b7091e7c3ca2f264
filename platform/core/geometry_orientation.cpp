// Orientation changes, the orientation transform and quarter turns. A re-storing is an
// element of the square's symmetry group: reverse the rows (flip), then turn clockwise by
// a number of quarters. Each orientation is the element that takes the displayed picture
// to the stored pixels.
#include "platform/core/geometry_internal.h"

#include <algorithm>
#include <cmath>

namespace pxgeo {
namespace {

struct Turn {
    int32_t flip;      // 0 or 1
    int32_t quarters;  // clockwise, 0..3
};

// Displayed picture -> stored pixels, for orientations 1..8.
constexpr Turn kStoredFromDisplayed[9] = {
    {0, 0}, {0, 0}, {1, 2}, {0, 2}, {1, 0}, {1, 1}, {0, 3}, {1, 3}, {0, 1},
};

// a after b. Reversing the rows turns a clockwise quarter into a counter-clockwise one.
Turn Compose(Turn a, Turn b) {
    int32_t k = a.flip ? a.quarters - b.quarters : a.quarters + b.quarters;
    return Turn{a.flip ^ b.flip, ((k % 4) + 4) % 4};
}

// Every flipped element is its own inverse.
Turn Inverse(Turn t) { return t.flip ? t : Turn{0, (4 - t.quarters) % 4}; }

bool ValidOrientation(int32_t o) { return o >= 1 && o <= 8; }

template <int N>
void GatherRow(const uint8_t *source, ptrdiff_t step, int32_t count, uint8_t *target) {
    for (int32_t i = 0; i < count; ++i, source += step, target += N) std::memcpy(target, source, N);
}

void Gather(int32_t unit, const uint8_t *source, ptrdiff_t step, int32_t count, uint8_t *target) {
    switch (unit) {
    case 1: GatherRow<1>(source, step, count, target); break;
    case 2: GatherRow<2>(source, step, count, target); break;
    case 3: GatherRow<3>(source, step, count, target); break;
    case 4: GatherRow<4>(source, step, count, target); break;
    case 6: GatherRow<6>(source, step, count, target); break;
    default: GatherRow<8>(source, step, count, target); break;
    }
}

}  // namespace

int32_t TurnImage(const Image &source, int32_t flip, int32_t quarters, Image &target) {
    // Forward map target = A * source + t on (row, column), built from the elementary steps.
    int32_t a00 = 1, a01 = 0, a10 = 0, a11 = 1, t0 = 0, t1 = 0;
    int32_t height = source.height, width = source.width;
    if (flip) {
        a00 = -a00, a01 = -a01, t0 = -t0 + height - 1;
    }
    for (int32_t q = 0; q < (quarters & 3); ++q) {
        // (r, c) -> (c, H - 1 - r), with H the current height.
        int32_t n00 = a10, n01 = a11, n10 = -a00, n11 = -a01;
        int32_t n0 = t1, n1 = -t0 + height - 1;
        a00 = n00, a01 = n01, a10 = n10, a11 = n11, t0 = n0, t1 = n1;
        int32_t swap = height;
        height = width;
        width = swap;
    }
    int32_t result = MakeImage(target, width, height, source.unit);
    if (result != RES_SUCCESS) return result;
    // The matrix is a signed permutation: its inverse is its transpose.
    const ptrdiff_t unit = source.unit, stride = (ptrdiff_t)source.width * unit;
    const ptrdiff_t step = (ptrdiff_t)a10 * stride + (ptrdiff_t)a11 * unit;
    // Square tiles keep a quarter turn's column reads within a few cached source rows.
    constexpr int32_t kTile = 64;
    for (int32_t rb = 0; rb < height; rb += kTile) {
        const int32_t rowEnd = std::min(height, rb + kTile);
        for (int32_t cb = 0; cb < width; cb += kTile) {
            const int32_t count = std::min(width - cb, kTile);
            for (int32_t r = rb; r < rowEnd; ++r) {
                int64_t sr = (int64_t)a00 * (r - t0) + (int64_t)a10 * (cb - t1);
                int64_t sc = (int64_t)a01 * (r - t0) + (int64_t)a11 * (cb - t1);
                const uint8_t *first = source.pixels.get() + sr * stride + sc * unit;
                Gather(source.unit, first, step, count, target.Row(r) + (ptrdiff_t)cb * unit);
            }
        }
    }
    return RES_SUCCESS;
}

int32_t TurnBitmap(BitmapDescriptor *bitmap, int32_t flip, int32_t quarters, int32_t start, int32_t end) {
    Progress progress;
    bool report = start >= 0;
    if (report) {
        progress.Begin(start, end);
        int32_t answer = progress.Step(0, 1);
        if (answer != RES_SUCCESS) return answer;
    }
    quarters &= 3;
    if (flip || quarters) {
        Image pixels, turned, mask, turnedMask;
        bool hasRegion = false;
        int32_t result = LoadImage(bitmap, pixels);
        if (result == RES_SUCCESS) result = LoadRegionMask(bitmap, mask, hasRegion);
        if (result == RES_SUCCESS) result = TurnImage(pixels, flip, quarters, turned);
        if (result == RES_SUCCESS && hasRegion) result = TurnImage(mask, flip, quarters, turnedMask);
        if (result != RES_SUCCESS) return result;
        pixels.pixels.reset();
        // The report before the commit may still stop the turn with nothing changed.
        if (report) {
            int32_t answer = progress.Step(1, 1);
            if (answer != RES_SUCCESS) return answer;
        }
        result = StorePicture(bitmap, turned, hasRegion ? &turnedMask : nullptr);
        if (result != RES_SUCCESS) return result;
        if (quarters & 1) {
            int32_t x = bitmap->xResolution;
            bitmap->xResolution = bitmap->yResolution;
            bitmap->yResolution = x;
        }
        return RES_SUCCESS;
    }
    return report ? progress.Step(1, 1) : RES_SUCCESS;
}

}  // namespace pxgeo

using namespace pxgeo;

extern "C" {

int32_t GetOrientationTransform(int32_t from, int32_t to, int32_t *flip, int32_t *angle) {
    if (!flip || !angle) return RES_NULL_POINTER;
    if (!ValidOrientation(from) || !ValidOrientation(to)) return RES_INVALID_PARAMETER;
    Turn t = Compose(kStoredFromDisplayed[to], Inverse(kStoredFromDisplayed[from]));
    *flip = t.flip;
    *angle = t.quarters * 90;
    return RES_SUCCESS;
}

int32_t ChangeBitmapOrientation(BitmapDescriptor *destination, BitmapDescriptor *source, uint32_t size,
                                int32_t orientation, uint32_t flags) {
    (void)flags;
    if (!source) return RES_NULL_POINTER;
    if (size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    if (!ValidOrientation(orientation)) return RES_INVALID_PARAMETER;
    int32_t result = CheckPixels(source);
    if (result != RES_SUCCESS) return result;
    int32_t current = source->orientation == 0 ? BITMAP_ORIENTATION_TOP_LEFT : source->orientation;
    if (!ValidOrientation(current)) return RES_INVALID_PARAMETER;

    BitmapDescriptor *target = source;
    if (destination && destination != source) {
        result = CopyBitmap(destination, source, PX_DESCRIPTOR_SIZE);
        if (result != RES_SUCCESS) return result;
        target = destination;
    }
    Turn t = Compose(kStoredFromDisplayed[orientation], Inverse(kStoredFromDisplayed[current]));
    result = TurnBitmap(target, t.flip, t.quarters, -1, -1);
    if (result != RES_SUCCESS) {
        if (target != source) FreeBitmap(target);
        return result;
    }
    target->orientation = orientation;
    return RES_SUCCESS;
}

int32_t RotateBitmapQuarter(BitmapDescriptor *bitmap, int32_t direction, int32_t startPercent,
                            int32_t endPercent) {
    int32_t result = CheckPixels(bitmap);
    if (result != RES_SUCCESS) return result;
    if (startPercent < 0 || endPercent < startPercent) return RES_INVALID_PARAMETER;
    // Direction 0: (r, c) -> (W - 1 - c, r), a counter-clockwise quarter.
    return TurnBitmap(bitmap, 0, direction == 0 ? 3 : 1, startPercent, endPercent);
}

int32_t CosQ14(int32_t angle) {
    int32_t a = angle % 36000;
    if (a < 0) a += 36000;
    // Exact at the quarters, so that turns by them stay exact.
    switch (a) {
    case 0: return 16384;
    case 9000: return 0;
    case 18000: return -16384;
    case 27000: return 0;
    default: break;
    }
    return (int32_t)std::lround(std::cos((double)a * M_PI / 18000.0) * 16384.0);
}

int32_t SinQ14(int32_t angle) { return CosQ14(angle % 36000 - 9000); }

}  // extern "C"
