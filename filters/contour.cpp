// Contour filter: a thinned 5 x 5 gradient edge map of the image, written as grey levels
// or traced into chains of 8-connected points and drawn with GDI lines, optionally
// simplified to straight segments. Everything after the single read runs on whole-image
// arrays in memory.
#include "filters/filters.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

template <typename T>
using Block = KernelBuffer<T[]>;

// Later passes rely on the cleared memory: the gradient and suppression loops leave border pixels
// unwritten, and these are read as zero afterwards. An empty block means failure, so callers test
// the result.
template <typename T>
Block<T> AllocZeroed(uint64_t count) {
    const uint64_t bytes = count * sizeof(T);
    // Dividing the product back finds a 64-bit wrap-around; the second test matters where size_t
    // is narrower than 64 bits.
    if (bytes / sizeof(T) != count || bytes > SIZE_MAX)
        return Block<T>();
    return Block<T>(static_cast<T *>(AllocMemoryFlags(static_cast<size_t>(bytes), 1)));
}

} // namespace

// One traced point; the last point of a chain carries the chain's length as position.
struct ContourChainPoint {
    int32_t row;
    int32_t column;
    // Counts from 1, so a 1 marks the start of a chain for DrawChains, and DrawContours uses the
    // value at a chain's end to jump to the chain before it.
    int32_t position;
};

struct ContourSegment {
    int32_t firstRow;
    int32_t firstColumn;
    int32_t lastRow;
    int32_t lastColumn;
};

// User data of ConvertRowProgress: the conversions report 90 to 100 percent straight to
// the caller's callback while the kernel's is silenced.
struct ConvertProgressRecord {
    int32_t rows;
    int32_t current;
    int32_t last;
    StatusCallback callback;
    void *userData;
};

// A moveable global block used as a growing array. It grows geometrically so that a
// long chain does not cost one reallocation per point.
struct GlobalArray {
    HGLOBAL handle = nullptr;
    uint8_t *data = nullptr;
    size_t count = 0;
    size_t capacity = 0;
    size_t elementBytes = 0;

    // The block starts with zero bytes and unlocked, so data stays null until the first Append.
    // Call this first, since Append divides by elementBytes.
    bool Open(size_t bytesPerElement) {
        elementBytes = bytesPerElement;
        handle = GlobalAlloc(GMEM_MOVEABLE, 0);
        return handle != nullptr;
    }
    bool Append(const void *element) {
        if (count == capacity) {
            const size_t grown = capacity < 64 ? 64 : capacity * 2;
            if (grown > SIZE_MAX / elementBytes)
                return false;
            // GlobalReAlloc cannot move a locked block, so it is unlocked first. Pointers taken
            // from As before this are stale afterwards.
            if (data)
                GlobalUnlock(handle);
            data = nullptr;
            HGLOBAL moved = GlobalReAlloc(handle, grown * elementBytes, GMEM_MOVEABLE);
            // On failure GlobalReAlloc leaves the old block valid, so the old handle stays. It is
            // locked again below to keep the stored elements readable and to give Close a lock to
            // release.
            if (moved)
                handle = moved;
            if (capacity > 0 || moved)
                data = static_cast<uint8_t *>(GlobalLock(handle));
            if (!moved || !data)
                return false;
            capacity = grown;
        }
        std::memcpy(data + count * elementBytes, element, elementBytes);
        ++count;
        return true;
    }
    // The pointer holds until an Append grows the block, and is null while nothing has been
    // appended.
    template <typename T>
    T *As() const { return reinterpret_cast<T *>(data); }
    // May run twice: SimplifyContourChain closes the segments on failure and the owner's
    // destructor closes them again, finding a null handle.
    void Close() {
        if (data)
            GlobalUnlock(handle);
        if (handle)
            GlobalFree(handle);
        handle = nullptr;
        data = nullptr;
        count = capacity = 0;
    }
    ~GlobalArray() { Close(); }
};

// Counts rows of a conversion that fills the last tenth of the progress. With a height of 200 and
// 50 rows done, MulDiv gives 25, a tenth of that is 2, and 92 is reported; the last row gives 90 +
// 10 = 100. The callback's answer is returned as this function's own result.
int32_t PXAPI ConvertRowProgress(BitmapDescriptor *descriptor, int32_t, int32_t rows, void *user)
{
    auto *record = static_cast<ConvertProgressRecord *>(user);
    record->rows += rows;
    const int32_t v = 90 + MulDiv(record->rows, 100, descriptor->height) / 10;
    record->current = v;
    if (v != record->last) {
        record->last = v;
        if (record->callback)
            return record->callback(v, record->userData);
    }
    return RES_SUCCESS;
}

// Approximates chain points end - length + 1 .. end by segments whose chord departs from
// the chain by at most `deviation` (city-block distance), splitting at the farthest
// point. The parts are kept on an explicit stack in the order the split visits them, so
// that a long chain cannot exhaust the call stack.
int32_t SimplifyContourChain(int32_t end, int32_t length, int16_t deviation,
                             int32_t *segmentCount, const ContourChainPoint *chain,
                             GlobalArray *segments)
{
    struct Part {
        int32_t end;
        int32_t length;
    };
    GlobalArray stack;
    if (!stack.Open(sizeof(Part))) {
        segments->Close();
        return RES_NO_MEMORY;
    }
    const Part first{end, length};
    if (!stack.Append(&first)) {
        segments->Close();
        return RES_NO_MEMORY;
    }
    while (stack.count > 0) {
        // Taken by value, because the pushes further down reuse this slot and may move the block.
        const Part part = stack.As<Part>()[--stack.count];
        const int32_t start = part.end - part.length + 1;
        const ContourChainPoint &p0 = chain[start];
        const ContourChainPoint &p1 = chain[part.end];
        const ContourSegment chord{p0.row, p0.column, p1.row, p1.column};
        int32_t largest = 0;
        int32_t k = 0;
        if (part.length >= 5) {
            const int32_t rowStep = p0.row < p1.row ? 1 : -1;
            const int32_t columnStep = p0.column < p1.column ? 1 : -1;
            const int32_t dc = std::abs(p0.column - p1.column);
            const int32_t dr = std::abs(p1.row - p0.row);
            // Points on the rasterised chord, both ends included. Successive chain points are at
            // most one row and one column apart, so a part has at least n points and start + i
            // below stays inside it.
            const int32_t n = std::max(dc, dr) + 1;
            // n is 2 when the ends touch, as in a closed outline. Such a chord says nothing about
            // the shape between, so the other branch measures the distance from the start point
            // instead.
            if (n != 2) {
                // The rasterised chord, point by point, against the chain's points.
                int32_t row = p0.row, column = p0.column;
                // Integer line stepping: the longer axis advances each time, and e drops by the
                // shorter side until it turns negative and the shorter axis steps too. With dr = 4
                // and dc = 2, e runs 2, 0, -2 (column steps, back to 2), 0, -2 (column steps),
                // ending 4 rows and 2 columns away.
                int32_t e = dc <= dr ? dr / 2 : dc / 2;
                for (int32_t i = 0; i < n; ++i) {
                    if (i > 0) {
                        if (dc <= dr) {
                            row += rowStep;
                            e -= dc;
                            if (e < 0) {
                                column += columnStep;
                                e += dr;
                            }
                        } else {
                            column += columnStep;
                            e -= dr;
                            if (e < 0) {
                                row += rowStep;
                                e += dc;
                            }
                        }
                    }
                    // Chord and chain are paired by index, not by nearest point, so a chain that
                    // takes a detour counts as departing once it lags behind.
                    const ContourChainPoint &q = chain[start + i];
                    const int32_t d = std::abs(row - q.row) + std::abs(column - q.column);
                    // The strict comparison keeps the first of several equally far points. Point 0
                    // has distance 0, so k is at least 1 whenever a split follows.
                    if (d > largest) {
                        largest = d;
                        k = i;
                    }
                }
            } else {
                for (int32_t i = start; i <= part.end; ++i) {
                    const int32_t d = std::abs(p0.row - chain[i].row) + std::abs(p0.column - chain[i].column);
                    if (d > largest) {
                        largest = d;
                        // One more than the point's offset: with start 0 and the farthest point at
                        // index 5, k is 6 and the first part below ends on that point.
                        k = i - start + 1;
                    }
                }
                // The far end of the chain itself as split point would give a part equal
                // to the whole chain again: split just before it.
                k = std::min(k, part.length - 1);
            }
        }
        if (part.length < 5 || largest <= deviation) {
            if (!segments->Append(&chord)) {
                segments->Close();
                return RES_NO_MEMORY;
            }
            ++*segmentCount;
            continue;
        }
        // Visited in the order end part, start + 1 .. start + k, start .. start + k - 1.
        const Part parts[3] = {{start + k - 1, k}, {start + k, k}, {part.end, part.length - k}};
        // k lies between 1 and length - 1, so each part is shorter than the one it came from and
        // the loop ends. For points 0 .. 9 with k = 4 the parts are 0 .. 3, 1 .. 4 and 4 .. 9; the
        // last one pushed is popped first.
        for (const Part &p : parts) {
            if (p.length > 0 && !stack.Append(&p)) {
                segments->Close();
                return RES_NO_MEMORY;
            }
        }
    }
    return RES_SUCCESS;
}

// The drawing of a bitmap with a region, pasted into it inside the region.
int32_t PasteContourDrawing(BitmapDescriptor *bitmap, BitmapDescriptor *drawing)
{
    int32_t w = bitmap->width, h = bitmap->height;
    // The sides change places for these orientations, so a 640 x 480 bitmap is pasted as 480 x
    // 640.
    if (bitmap->orientation >= 5 && bitmap->orientation <= 8)
        std::swap(w, h);
    return PX_CombineBitmapExt(bitmap, 0, 0, w, h, drawing, 0, 0, COMBINE_DST_MAX);
}

namespace {

// The weights add up to 74, which bounds the gradients in BuildEdgeMap. The Gy sum there repeats
// these values as literals, so the two must be changed together.
constexpr int32_t kGxKernelRows[5] = {10, 17, 20, 17, 10};

// Number of direction thresholds at most r, for ratios 0 .. 8184 (64 from 8185 on).
constexpr uint16_t kLadder[64] = {1,   4,   6,   9,   11,  14,  16,  19,  21,  24,  26,  29,  32,
                                  34,  37,  40,  43,  46,  49,  52,  55,  58,  62,  65,  69,  72,
                                  76,  80,  84,  88,  93,  98,  102, 108, 113, 119, 125, 131, 138,
                                  146, 154, 162, 172, 182, 193, 205, 218, 233, 250, 269, 291, 316,
                                  345, 379, 421, 472, 537, 622, 737, 901, 1162, 1626, 2714, 8185};

const uint8_t *LadderTable()
{
    static const std::array<uint8_t, 8185> table = [] {
        std::array<uint8_t, 8185> t{};
        int32_t a = 0;
        for (int32_t r = 0; r < 8185; ++r) {
            // The thresholds ascend, so a carries over from one ratio to the next. For r = 5 the
            // entries 1 and 4 have been passed and the table holds 2; for r = 100 it holds 32.
            while (a < 64 && kLadder[a] <= r)
                ++a;
            t[r] = static_cast<uint8_t>(a);
        }
        return t;
    }();
    return table.data();
}

// Neighbours across the edge by direction: 0 vertical, 1 falling diagonal, 2 horizontal,
// 3 rising diagonal.
int32_t AcrossClass(int32_t d)
{
    // A full turn is 256 units, so opposite directions differ by 128 and share a class. Class 2,
    // for example, covers 48 .. 79 and 176 .. 207, about 16 units to both sides of 64 and 192.
    if (d < 16 || (d >= 112 && d <= 143) || d >= 240)
        return 0;
    if (d < 48 || (d >= 144 && d <= 175))
        return 1;
    if (d < 80 || (d >= 176 && d <= 207))
        return 2;
    return 3;
}

const ColorValue kSegmentColours[9] = {
    MAKE_COLOR_VALUE(255, 0, 0), MAKE_COLOR_VALUE(230, 0, 0), MAKE_COLOR_VALUE(205, 0, 0),
    MAKE_COLOR_VALUE(0, 255, 0), MAKE_COLOR_VALUE(0, 230, 0), MAKE_COLOR_VALUE(0, 205, 0),
    MAKE_COLOR_VALUE(0, 0, 255), MAKE_COLOR_VALUE(0, 0, 230), MAKE_COLOR_VALUE(0, 0, 205)};
const ColorValue kChainColours[3] = {MAKE_COLOR_VALUE(255, 0, 0), MAKE_COLOR_VALUE(0, 255, 0),
                                     MAKE_COLOR_VALUE(0, 0, 255)};

// State of one call, handed from phase to phase. ContourFilterImpl fills in the inputs; the phases
// set edges and the two flags, which ContourFilterImpl reads again when it cleans up.
struct ContourRun {
    BitmapDescriptor *bitmap;
    RowAccessContext *context;
    int32_t width;
    int32_t height;
    int32_t type;
    int32_t threshold;
    int32_t tolerance;
    int16_t deviation;
    int32_t share;      // P
    int32_t phases;     // q
    bool hasRegion;
    // Set once the bitmap's storage has been replaced or converted, so that its bit range is put
    // back after the context closes.
    bool storageChanged = false;
    bool silenced = false;
    StatusCallback callback = nullptr;
    void *userData = nullptr;
    // Width x height bytes without row padding; zero means no edge, other values are the edge
    // strength.
    Block<uint8_t> edges;
};

// Gives a phase, counted from 1, its slice of the progress. Phase 3 of 6 with a share of 90 runs
// from 2 * 90 / 6 + 1 = 31 to 45, and phase 4 goes on at 46.
int32_t StartPhase(ContourRun &run, int32_t phase)
{
    return InitRowProgress(run.context, (phase - 1) * run.share / run.phases + 1,
                           phase * run.share / run.phases, run.bitmap);
}

// Phases 1 to 5: the thinned edge map in run.edges.
int32_t BuildEdgeMap(ContourRun &run)
{
    const int32_t W = run.width, H = run.height;
    const uint64_t pixels = static_cast<uint64_t>(W) * static_cast<uint64_t>(H);
    RowAccessContext *context = run.context;

    int32_t result = StartPhase(run, 1);
    if (result != RES_SUCCESS)
        return result;
    Block<uint8_t> row(static_cast<uint8_t *>(AllocRowBuffer(context)));
    Block<uint8_t> grey = AllocZeroed<uint8_t>(pixels);
    if (!row || !grey)
        return RES_NO_MEMORY;
    for (int32_t y = 0; y < H; ++y) {
        result = ReadRowGray8(context, row.get(), y, nullptr, nullptr);
        if (result != RES_SUCCESS)
            return result;
        std::memcpy(grey.get() + static_cast<size_t>(y) * W, row.get(), static_cast<size_t>(W));
        result = StepRowProgress(context);
        if (result != RES_SUCCESS)
            return result;
    }
    row.reset();

    // Gradients. Both kernels are separable: Gx is the row weights down a column times
    // (-1, -1, 0, 1, 1) across, Gy the same weights across times (1, 1, 0, -1, -1) down.
    result = StartPhase(run, 2);
    if (result != RES_SUCCESS)
        return result;
    Block<int16_t> gx = AllocZeroed<int16_t>(pixels);
    Block<int16_t> gy = AllocZeroed<int16_t>(pixels);
    Block<int32_t> weighted = AllocZeroed<int32_t>(static_cast<uint64_t>(W));
    Block<int32_t> differences = AllocZeroed<int32_t>(static_cast<uint64_t>(W));
    if (!gx || !gy || !weighted || !differences)
        return RES_NO_MEMORY;
    int32_t largest = 0;
    // The 5 x 5 window has to fit, so the two outermost rows and columns keep gradient 0, and an
    // image under 5 pixels wide or high gets no edges.
    for (int32_t y = 2; y <= H - 3; ++y) {
        const uint8_t *r[5];
        for (int32_t i = 0; i < 5; ++i)
            r[i] = grey.get() + static_cast<size_t>(y - 2 + i) * W;
        int32_t *v = weighted.get(), *dv = differences.get();
        for (int32_t x = 0; x < W; ++x) {
            v[x] = kGxKernelRows[0] * r[0][x] + kGxKernelRows[1] * r[1][x] +
                   kGxKernelRows[2] * r[2][x] + kGxKernelRows[3] * r[3][x] +
                   kGxKernelRows[4] * r[4][x];
            // Upper rows minus lower rows: gy is positive where the image is brighter above, as gx
            // is where it is brighter to the right.
            dv[x] = r[0][x] + r[1][x] - r[3][x] - r[4][x];
        }
        int16_t *ox = gx.get() + static_cast<size_t>(y) * W;
        int16_t *oy = gy.get() + static_cast<size_t>(y) * W;
        for (int32_t x = 2; x <= W - 3; ++x) {
            const int32_t sx = v[x + 1] + v[x + 2] - v[x - 1] - v[x - 2];
            const int32_t sy = 10 * (dv[x - 2] + dv[x + 2]) + 17 * (dv[x - 1] + dv[x + 1]) + 20 * dv[x];
            // The largest possible sum is 74 * 2 * 255 = 37740, too much for 16 bits; divided by
            // 25 it is 1509 and fits.
            const int32_t a = sx / 25, b = sy / 25;
            ox[x] = static_cast<int16_t>(a);
            oy[x] = static_cast<int16_t>(b);
            largest = std::max({largest, std::abs(a), std::abs(b)});
        }
        result = StepRowProgress(context);
        if (result != RES_SUCCESS)
            return result;
    }
    grey.reset();
    weighted.reset();
    differences.reset();
    // A flat image has no gradient; 1 avoids a division by zero.
    if (largest == 0)
        largest = 1;
    // One divisor for both components keeps their ratio, and so the direction, up to rounding. The
    // strongest component of the image becomes 255 or -255.
    for (uint64_t i = 0; i < pixels; ++i) {
        gx[i] = static_cast<int16_t>(gx[i] * 255 / largest);
        gy[i] = static_cast<int16_t>(gy[i] * 255 / largest);
    }

    // Magnitude and direction along the edge.
    result = StartPhase(run, 3);
    if (result != RES_SUCCESS)
        return result;
    Block<uint8_t> magnitude = AllocZeroed<uint8_t>(pixels);
    Block<uint8_t> direction = AllocZeroed<uint8_t>(pixels);
    if (!magnitude || !direction)
        return RES_NO_MEMORY;
    int32_t sum = 0;
    for (uint64_t i = 0; i < pixels; ++i)
        sum = std::max(sum, std::abs(int32_t{gx[i]}) + std::abs(int32_t{gy[i]}));
    if (sum == 0)
        sum = 1;
    const uint8_t *ladder = LadderTable();
    for (int32_t y = 0; y < H; ++y) {
        const size_t base = static_cast<size_t>(y) * W;
        for (int32_t x = 0; x < W; ++x) {
            const int32_t cx = gx[base + x], cy = gy[base + x];
            const int32_t ax = std::abs(cx), ay = std::abs(cy);
            const int32_t s = ax + ay;
            // The threshold applies to the sum before it is stretched, on a scale up to 510.
            // Pixels at or below it keep magnitude 0 and direction 0.
            if (s <= run.threshold)
                continue;
            // Stays nonzero: the threshold is at least 1, so s is at least 2, and 2 * 255 / 510 is
            // 1. The suppression can therefore read 0 as no candidate.
            magnitude[base + x] = static_cast<uint8_t>(s * 255 / sum);
            int32_t c;
            if (cx == 0) {
                c = cy > 0 ? 64 : 192;
            } else if (cy == 0) {
                c = cx > 0 ? 0 : 128;
            } else {
                // The slope in hundredths becomes an angle of 0 .. 64 units, a quarter turn: cx =
                // cy = 100 gives ratio 100 and a = 32.
                const int32_t ratio = ay * 100 / ax;
                const int32_t a = ratio >= 8185 ? 64 : ladder[ratio];
                // The signs place this first-quadrant angle in its quadrant; in the last one, a =
                // 0 would give 256, which is the same direction as 0.
                if (cy > 0)
                    c = cx > 0 ? a : 128 - a;
                else
                    c = cx < 0 ? 128 + a : (a == 0 ? 0 : 256 - a);
            }
            // A quarter turn leads from the gradient to the edge itself, wrapping at 256: c = 224
            // gives 288 and is stored as 32.
            direction[base + x] = static_cast<uint8_t>((c + 64) & 255);
        }
        result = StepRowProgress(context);
        if (result != RES_SUCCESS)
            return result;
    }
    gx.reset();
    gy.reset();

    // Suppression: local maxima across the edge whose neighbours run the same way.
    result = StartPhase(run, 4);
    if (result != RES_SUCCESS)
        return result;
    run.edges = AllocZeroed<uint8_t>(pixels);
    if (!run.edges)
        return RES_NO_MEMORY;
    uint8_t *E = run.edges.get();
    const ptrdiff_t w = W;
    // Indexed by AcrossClass. A vertical edge, bright on the right, has c = 0 and direction 64,
    // hence class 2 and the left and right neighbours.
    const ptrdiff_t across[4][2] = {{-w, w}, {-w - 1, w + 1}, {-1, 1}, {-w + 1, w - 1}};
    const int32_t tol = run.tolerance;
    for (int32_t y = 1; y <= H - 2; ++y) {
        const size_t base = static_cast<size_t>(y) * W;
        for (int32_t x = 1; x <= W - 2; ++x) {
            const size_t i = base + x;
            const int32_t m = magnitude[i];
            if (m == 0)
                continue;
            const int32_t d = direction[i];
            const ptrdiff_t *o = across[AcrossClass(d)];
            // A negative offset wraps in the unsigned sum and still gives the right index; x and y
            // stay off the border, so both neighbours exist.
            const size_t i1 = i + o[0], i2 = i + o[1];
            int32_t centre = d, d1 = direction[i1], d2 = direction[i2];
            // When the window crosses the 0 / 255 seam, all three directions are turned by 128.
            // With d = 250 and tol = 10 the centre becomes 122, and a neighbour at 3 becomes 131,
            // inside 112 .. 132. The tolerance limit of 64 keeps the turned window off the seam.
            if (!(d - tol >= 0 && d + tol <= 255)) {
                centre = (centre + 128) & 255;
                d1 = (d1 + 128) & 255;
                d2 = (d2 + 128) & 255;
            }
            const bool agree = d1 >= centre - tol && d1 <= centre + tol && d2 >= centre - tol &&
                               d2 <= centre + tol;
            // Equal neighbours do not suppress a pixel, so a plateau can survive more than one
            // pixel wide and is left to the thinning.
            if (agree && magnitude[i1] <= m && magnitude[i2] <= m)
                E[i] = static_cast<uint8_t>(m);
        }
        result = StepRowProgress(context);
        if (result != RES_SUCCESS)
            return result;
    }

    // Thinning in scan order: a pixel with a vertical and a horizontal neighbour goes.
    result = StartPhase(run, 5);
    if (result != RES_SUCCESS)
        return result;
    for (int32_t y = 1; y <= H - 2; ++y) {
        uint8_t *e = E + static_cast<size_t>(y) * W;
        for (int32_t x = 1; x <= W - 2; ++x) {
            // Works in place, so pixels removed earlier in the scan count as gone for later ones.
            // Where an edge turns a corner, the corner pixel goes and its two arms still touch
            // diagonally, which is enough for the tracing.
            if (e[x] && (e[x - w] || e[x + w]) && (e[x - 1] || e[x + 1]))
                e[x] = 0;
        }
        result = StepRowProgress(context);
        if (result != RES_SUCCESS)
            return result;
    }
    return RES_SUCCESS;
}

// The edge map into the bitmap: a new 8-bit grey storage without a region, the region's
// pixels through the context with one.
int32_t WriteEdgeMap(ContourRun &run)
{
    BitmapDescriptor *bitmap = run.bitmap;
    const int32_t W = run.width, H = run.height;
    if (!run.hasRegion) {
        const uint32_t kind =
            (bitmap->flags & BITMAP_FLAG_INDIRECT) && !(bitmap->flags & BITMAP_FLAG_ADDRESSABLE) ? 0x80u : 1u;
        // Made aside first, so that a failure leaves the bitmap's pixels as they were.
        BitmapDescriptor fresh{};
        const int32_t created = CreateBitmap(&fresh, PX_DESCRIPTOR_SIZE, kind, W, H, 0, 0, nullptr,
                                             BITMAP_ORIENTATION_TOP_LEFT, nullptr, 0);
        if (created != RES_SUCCESS)
            return created;
        // The old storage goes first, then the copy hands the new one to the caller's descriptor;
        // fresh must not be freed afterwards.
        FreeBitmap(bitmap);
        *bitmap = fresh;
        run.storageChanged = true;
        const uint32_t state = BeginBitmapAccess(bitmap);
        int32_t result = RES_SUCCESS;
        for (int32_t y = 0; y < H && result == RES_SUCCESS; ++y) {
            PutBitmapRow(bitmap, run.edges.get() + static_cast<size_t>(y) * W, y, static_cast<uint32_t>(W));
            result = StepRowProgress(run.context);
        }
        EndBitmapAccess(bitmap, state);
        return result;
    }
    Block<uint8_t> row(static_cast<uint8_t *>(AllocRowBuffer(run.context)));
    if (!row)
        return RES_NO_MEMORY;
    for (int32_t y = 0; y < H; ++y) {
        std::memcpy(row.get(), run.edges.get() + static_cast<size_t>(y) * W, static_cast<size_t>(W));
        const int32_t result = WriteRowGray8(run.context, row.get(), y, nullptr, 0);
        if (result != RES_SUCCESS)
            return result;
    }
    return RES_SUCCESS;
}

// Follows every remaining edge pixel into chains of 8-neighbours, clearing them.
int32_t TraceChains(ContourRun &run, GlobalArray &chains)
{
    // Search order: right, upper right, up, upper left, left, lower left, down, lower right. At a
    // fork the first set neighbour in this order continues the chain.
    static const int32_t kRow[8] = {0, -1, -1, -1, 0, 1, 1, 1};
    static const int32_t kColumn[8] = {1, 1, 0, -1, -1, -1, 0, 1};
    const int32_t W = run.width, H = run.height;
    uint8_t *E = run.edges.get();
    // The sixth slice of the progress: 76 to 90 for a share of 90, 84 to 100 for a share of 100.
    int32_t result = InitRowProgress(run.context, 5 * run.share / 6 + 1, run.share, run.bitmap);
    if (result != RES_SUCCESS)
        return result;
    if (!chains.Open(sizeof(ContourChainPoint)))
        return RES_NO_MEMORY;
    for (int32_t y = 1; y <= H - 2; ++y) {
        for (int32_t x = 1; x <= W - 2; ++x) {
            const size_t at = static_cast<size_t>(y) * W + x;
            if (!E[at])
                continue;
            // A chain grows from one end alone. An outline first met at its top, with two arms
            // going down, gives a chain for one arm, and the scan picks up the other arm later as
            // a chain of its own.
            ContourChainPoint point{y, x, 1};
            if (!chains.Append(&point))
                return RES_NO_MEMORY;
            // Cleared as soon as it is stored, so a pixel belongs to one chain and the walk comes
            // to an end.
            E[at] = 0;
            for (bool found = true; found;) {
                found = false;
                // Set pixels lie at least one pixel inside the border, so every
                // neighbour of one is inside the map.
                for (int32_t n = 0; n < 8; ++n) {
                    const size_t next = static_cast<size_t>(point.row + kRow[n]) * W +
                                        static_cast<size_t>(point.column + kColumn[n]);
                    if (!E[next])
                        continue;
                    point = {point.row + kRow[n], point.column + kColumn[n], point.position + 1};
                    if (!chains.Append(&point))
                        return RES_NO_MEMORY;
                    E[next] = 0;
                    found = true;
                    break;
                }
            }
        }
        result = StepRowProgress(run.context);
        if (result != RES_SUCCESS)
            return result;
    }
    return StepRowProgress(run.context);
}

struct DrawingFree {
    void operator()(BitmapDescriptor *drawing) const {
        if (drawing->flags & BITMAP_FLAG_ALLOCATED)
            FreeBitmap(drawing);
        FreeMemory(drawing);
    }
};
using Drawing = std::unique_ptr<BitmapDescriptor, DrawingFree>;

// The surface to draw on: the bitmap converted (or, for type 2, the grey edge map)
// without a region, a converted copy with one; filled with the background.
int32_t PrepareSurface(ContourRun &run, Drawing &drawing, BitmapDescriptor **surface)
{
    BitmapDescriptor *bitmap = run.bitmap;
    const int32_t bits = run.type == CONTOUR_CHAINS_BLACK ? 1 : 8;
    const ColorValue background = run.type == CONTOUR_CHAINS_GREY ? 0u : 0xFFFFFFu;
    ConvertProgressRecord record{0, 90, 90, run.callback, run.userData};
    if (!run.hasRegion) {
        // For the grey type WriteEdgeMap has already replaced the storage by 8-bit grey, so no
        // conversion is needed.
        if (run.type != CONTOUR_CHAINS_GREY) {
            const int32_t converted = ConvertBitmapBits(bitmap, bitmap, PX_DESCRIPTOR_SIZE, bits, 1, 0,
                                                        nullptr, nullptr, ConvertRowProgress, &record);
            if (converted != RES_SUCCESS)
                return converted;
            run.storageChanged = true;
        }
        FillBitmap(bitmap, background);
        *surface = bitmap;
        return RES_SUCCESS;
    }
    drawing.reset(static_cast<BitmapDescriptor *>(AllocMemory(PX_DESCRIPTOR_SIZE)));
    if (!drawing)
        return RES_NO_MEMORY;
    // Must come before the conversion can fail, because DrawingFree reads the flags.
    InitBitmap(drawing.get(), PX_DESCRIPTOR_SIZE, 0, 0, 0);
    const int32_t converted = ConvertBitmapBits(bitmap, drawing.get(), PX_DESCRIPTOR_SIZE, bits, 1, 0,
                                                nullptr, nullptr, ConvertRowProgress, &record);
    if (converted != RES_SUCCESS)
        return converted;
    FillBitmap(drawing.get(), background);
    *surface = drawing.get();
    return RES_SUCCESS;
}

void DrawChains(ContourRun &run, HDC dc, const GlobalArray &chains)
{
    const ContourChainPoint *points = chains.As<ContourChainPoint>();
    HGDIOBJ oldPen = nullptr;
    HPEN pen = nullptr;
    if (run.type == CONTOUR_CHAINS_BLACK)
        oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    int32_t k = 0;
    for (size_t i = 0; i < chains.count; ++i) {
        const ContourChainPoint &p = points[i];
        // LineTo leaves out its end pixel, so going from the point back to its predecessor sets
        // the point itself. points[i - 1] exists there, because the first stored point has
        // position 1.
        MoveToEx(dc, p.column, p.row, nullptr);
        if (p.position != 1) {
            LineTo(dc, points[i - 1].column, points[i - 1].row);
            continue;
        }
        if (run.type == CONTOUR_CHAINS_BLACK)
            continue;
        // A pen must not be deleted while it is selected, so the DC gets its original one back
        // first.
        if (pen) {
            SelectObject(dc, oldPen);
            DeleteObject(pen);
        }
        ColorValue colour;
        if (run.type == CONTOUR_CHAINS_GREY) {
            // Cycles through 1 .. 5, giving greys 51, 102, 153, 204 and 255; 0 would vanish
            // against the black background.
            k = k % 5 + 1;
            colour = MAKE_COLOR_VALUE(51 * k, 51 * k, 51 * k);
        } else {
            k = k % 3 + 1;
            colour = kChainColours[k - 1];
        }
        pen = CreatePen(PS_SOLID, 1, colour);
        oldPen = SelectObject(dc, pen);
    }
    // The last pen is still selected here. For the black type pen is null, since a stock pen needs
    // no deletion.
    if (oldPen)
        SelectObject(dc, oldPen);
    if (pen)
        DeleteObject(pen);
}

void DrawSegments(HDC dc, const GlobalArray &segments)
{
    const ContourSegment *s = segments.As<ContourSegment>();
    for (size_t j = 0; j < segments.count; ++j) {
        MoveToEx(dc, s[j].firstColumn, s[j].firstRow, nullptr);
        HPEN pen = CreatePen(PS_SOLID, 2, kSegmentColours[j % 9]);
        HGDIOBJ old = SelectObject(dc, pen);
        LineTo(dc, s[j].lastColumn, s[j].lastRow);
        SelectObject(dc, old);
        DeleteObject(pen);
    }
}

// Types 1 to 4 after the edge map: chains, simplification and drawing.
int32_t DrawContours(ContourRun &run)
{
    GlobalArray chains;
    int32_t result = TraceChains(run, chains);
    if (result != RES_SUCCESS)
        return result;
    // Takes the caller's callback away so that the steps below do not report through it
    // themselves. ConvertRowProgress calls it directly, and ContourFilterImpl puts it back.
    SetStatusCallback(nullptr, nullptr, &run.callback, &run.userData);
    run.silenced = true;
    if (chains.count == 0)
        return RES_SUCCESS;

    GlobalArray segments;
    if (run.type == CONTOUR_SEGMENTS) {
        if (!segments.Open(sizeof(ContourSegment)))
            return RES_NO_MEMORY;
        int32_t count = 0;
        const ContourChainPoint *points = chains.As<ContourChainPoint>();
        // Walks the chains from last to first by their lengths. Positions 1 2 3 1 2 give last = 4
        // with length 2, then last = 2 with length 3, then -1 and the end.
        for (int64_t last = static_cast<int64_t>(chains.count) - 1; last >= 0;) {
            const int32_t length = points[last].position;
            result = SimplifyContourChain(static_cast<int32_t>(last), length, run.deviation, &count,
                                          points, &segments);
            if (result != RES_SUCCESS)
                return result;
            last -= length;
        }
        if (count == 0)
            return RES_SUCCESS;
    }

    Drawing drawing;
    BitmapDescriptor *surface = nullptr;
    result = PrepareSurface(run, drawing, &surface);
    if (result != RES_SUCCESS)
        return result;
    HDC dc = CreateBitmapDC(surface);
    if (!dc)
        return 0;
    if (run.type == CONTOUR_SEGMENTS)
        DrawSegments(dc, segments);
    else
        DrawChains(run, dc, chains);
    DeleteBitmapDC(dc);
    if (drawing)
        result = PasteContourDrawing(run.bitmap, drawing.get());
    return result;
}

int32_t ContourFilterImpl(BitmapDescriptor *bitmap, int32_t threshold, int32_t tolerance,
                          int16_t deviation, int32_t type)
{
    PrepareBitmapInPlace(nullptr, bitmap, PX_DESCRIPTOR_SIZE, 1);
    RowAccessContext *context = nullptr;
    const int32_t opened = OpenRowAccess(bitmap, &context, ROW_ACCESS_GRAY8 | ROW_ACCESS_WHOLE);
    if (opened != RES_SUCCESS)
        return opened;

    ContourRun run{};
    run.bitmap = bitmap;
    run.context = context;
    run.width = bitmap->width;
    run.height = bitmap->height;
    run.type = type;
    run.threshold = threshold;
    run.tolerance = tolerance;
    run.deviation = deviation;
    run.hasRegion = BitmapHasRegion(bitmap) != 0;
    run.share = (type == CONTOUR_CHAINS_BLACK || (type == CONTOUR_CHAINS_GREY && !run.hasRegion)) ? 90 : 100;
    run.phases = type == CONTOUR_EDGE_MAP ? 5 : 6;

    // From here to the end there is no early return: the callback has to come back and the context
    // has to be closed whichever phase fails.
    int32_t result = BuildEdgeMap(run);
    // The grey type needs the map in the bitmap before tracing clears it. Without a region this
    // also makes the 8-bit surface that PrepareSurface draws on.
    if (result == RES_SUCCESS && (type == CONTOUR_EDGE_MAP || type == CONTOUR_CHAINS_GREY)) {
        if (type == CONTOUR_EDGE_MAP)
            result = InitRowProgress(context, 4 * run.share / 5 + 1, run.share, bitmap);
        if (result == RES_SUCCESS)
            result = WriteEdgeMap(run);
    }
    if (result == RES_SUCCESS && type != CONTOUR_EDGE_MAP)
        result = DrawContours(run);

    run.edges.reset();
    if (run.silenced)
        SetStatusCallback(run.callback, run.userData, nullptr, nullptr);
    if (result == RES_SUCCESS)
        result = InitRowProgress(context, 100, 100, bitmap);
    // Closing writes the bit range the context opened with; storage made or converted
    // since then keeps its own.
    const int32_t lowBit = bitmap->lowBit, highBit = bitmap->highBit;
    CloseRowAccess(context);
    if (run.storageChanged) {
        bitmap->lowBit = lowBit;
        bitmap->highBit = highBit;
    }
    if (result == RES_SUCCESS)
        MarkBitmapModified(bitmap);
    return result;
}

} // namespace

PX_EXPORT int32_t PXAPI PX_ContourFilterBitmap(BitmapDescriptor *bitmap, int16_t threshold,
                                               int16_t tolerance, int32_t deviation, int32_t type)
{
    if (!bitmap || !(bitmap->flags & BITMAP_FLAG_ALLOCATED))
        return RES_FAILURE;
    if (bitmap->size != PX_DESCRIPTOR_SIZE)
        return RES_INVALID_STRUCT_SIZE;
    if (bitmap->flags & BITMAP_FLAG_SIGNED)
        return RES_SIGNED_DATA_NOT_SUPPORTED;
    // Just the low 16 bits of the deviation count: 65636 acts as 100, and 65535 becomes -1, which
    // the segment type refuses. The other types do not use the value.
    const int16_t limit = static_cast<int16_t>(deviation & 0xFFFF);
    if (type < CONTOUR_EDGE_MAP || type > CONTOUR_SEGMENTS ||
        (type == CONTOUR_SEGMENTS && (limit < 0 || limit > 255)))
        return RES_INVALID_PARAMETER;
    // BuildEdgeMap relies on the upper bound of 64 when it turns the direction window away from
    // the seam.
    if (tolerance < 1 || tolerance > 64)
        return RES_INVALID_PARAMETER;
    if (threshold < 1 || threshold > 254)
        return RES_INVALID_PARAMETER;
    return ContourFilterImpl(bitmap, threshold, tolerance, limit, type);
}
