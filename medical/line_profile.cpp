// Line profile: the colour values along a straight line, into three global blocks.
#include "frame/scoped.h"
#include "medical/medical.h"

#include <cmath>
#include <cstdlib>

namespace {

// Samples a bitmap at each step along a line and returns the red, green and blue values in three
// separate arrays. The line advances one pixel at a time on its longer axis and computes the other
// coordinate from the slope. GlobalBlock owns each array until the end, when ownership passes to
// the caller; a failure or a callback's stop frees all three and leaves the caller's pointers
// unset. ProfileProgress turns the sample count into percentages.
struct GlobalBlock {
    void *block = nullptr;
    ~GlobalBlock() {
        if (block) GlobalFree(block);
    }
    uint32_t *values() const { return static_cast<uint32_t *>(block); }
    uint32_t *release() {
        auto *p = values();
        block = nullptr;
        return p;
    }
};

// The profile's own percentage: n steps of 100 / n with the remainder carried.
struct ProfileProgress {
    // With 3 steps, quotient 33 and remainder 1, the percentage runs 33, 66, 100: the carry
    // reaches 3 on the last step and adds the missing point. With more than 100 steps the quotient
    // is 0 and only the carry moves it.
    StatusCallback callback;
    void *userData;
    uint64_t steps, quotient, remainder, carried = 0;
    int32_t percent = 0;

    int32_t Start() { return callback ? callback(0, userData) : 1; }
    int32_t Step() {
        if (!callback) return 1;
        const int32_t before = percent;
        percent += static_cast<int32_t>(quotient);
        carried += remainder;
        // One subtraction is enough, since carried and remainder are each below steps.
        if (carried >= steps) {
            carried -= steps;
            ++percent;
        }
        return percent != before ? callback(percent, userData) : 1;
    }
};

}  // namespace

PX_EXPORT int32_t PXAPI PX_LineProfile(BitmapDescriptor *bitmap, POINT first, POINT last, uint32_t **red,
                                       uint32_t **green, uint32_t **blue) {
    if (!bitmap) return RES_FAILURE;
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    if (!red || !green || !blue) return RES_NULL_POINTER;
    // Widened to 64 bits because the difference of two 32-bit coordinates can overflow.
    const int64_t dx = std::llabs(static_cast<int64_t>(last.x) - first.x);
    const int64_t dy = std::llabs(static_cast<int64_t>(last.y) - first.y);
    // Both ends count: (2,3) to (7,5) gives 6 samples. A single point gives 1, so the divisions by
    // n below are defined.
    const uint64_t n = static_cast<uint64_t>(dx > dy ? dx : dy) + 1;
    if (n > SIZE_MAX / sizeof(uint32_t)) return RES_NO_MEMORY;
    const size_t bytes = static_cast<size_t>(n) * sizeof(uint32_t);
    // Fixed blocks have their address as handle, which is what lets values() cast it.
    GlobalBlock r{GlobalAlloc(GPTR, bytes)}, g{GlobalAlloc(GPTR, bytes)}, b{GlobalAlloc(GPTR, bytes)};
    if (!r.block || !g.block || !b.block) return RES_NO_MEMORY;

    // The line is in orientation-1 coordinates; a turned bitmap is read from an upright copy.
    UprightView upright;
    if (bitmap->flags & BITMAP_FLAG_ALLOCATED) {
        const int32_t turned = upright.Switch(bitmap);
        if (turned != RES_SUCCESS) return turned;
    }
    void *userData = nullptr;
    const StatusCallback callback = GetStatusCallback(&userData);
    ProfileProgress progress{callback, userData, n, 100 / n, 100 % n};
    int32_t answer = progress.Start();
    if (answer != 1) return answer;

    const bool twelve = bitmap->bitsPerPixel == 12;
    uint32_t *rv = r.values(), *gv = g.values(), *bv = b.values();
    uint64_t index = 0;
    // Stores one sample and reports progress. GetPixelColor takes the row before the column.
    auto sample = [&](int64_t x, int64_t y) {
        const ColorValue c = GetPixelColor(bitmap, static_cast<int32_t>(y), static_cast<int32_t>(x));
        if (c & COLOR_VALUE_GRAY16) {
            // A 12-bit level arrives in bits 4 to 15, so 0xABC0 is stored as 0xABC.
            const uint32_t level = twelve ? (c >> 4) & 0xFFFu : c & 0xFFFFu;
            rv[index] = gv[index] = bv[index] = level;
        } else {
            rv[index] = c & 0xFFu;
            gv[index] = (c >> 8) & 0xFFu;
            bv[index] = (c >> 16) & 0xFFu;
        }
        ++index;
        return progress.Step();
    };
    const int64_t x1 = first.x, y1 = first.y, x2 = last.x, y2 = last.y;
    // Here dx is at least 1, so the slope's divisor is not 0. From (0,0) to (4,2) the rows are 0,
    // 0, 1, 1, 2, truncated rather than rounded.
    if (dx > dy) {
        const float m = static_cast<float>(y2 - y1) / static_cast<float>(x2 - x1);
        const float c = static_cast<float>(y1) - static_cast<float>(x1) * m;
        const int64_t step = x2 >= x1 ? 1 : -1;
        for (int64_t x = x1;; x += step) {
            const float y = static_cast<float>(x) * m + c;
            answer = sample(x, static_cast<int64_t>(std::trunc(y)));
            // Tested after sampling, so the end point is included and exactly n values are
            // written.
            if (answer != 1 || x == x2) break;
        }
    } else {
        const int64_t step = y2 >= y1 ? 1 : -1;
        // This branch has dx no greater than dy, so equal rows imply equal columns, and the test
        // also avoids dividing 0 by 0 for a single point.
        const float m = x1 == x2 ? 0.0f : static_cast<float>(x2 - x1) / static_cast<float>(y2 - y1);
        const float c = static_cast<float>(x1) - static_cast<float>(y1) * m;
        for (int64_t y = y1;; y += step) {
            const int64_t x = x1 == x2 ? x1 : static_cast<int64_t>(std::trunc(static_cast<float>(y) * m + c));
            answer = sample(x, y);
            if (answer != 1 || y == y2) break;
        }
    }
    if (answer != 1) return answer;
    *red = r.release();
    *green = g.release();
    *blue = b.release();
    return 1;
}
