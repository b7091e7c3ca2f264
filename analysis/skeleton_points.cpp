// End points and junctions of a thinned picture, and the two filters that clean them: a
// fork at the end of a line becomes one end point, and short spurs with their junction go.
#include "analysis/analysis.h"
#include "frame/scoped.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

// Neighbour bits in ring order: N, NE, E, SE, S, SW, W, NW.
constexpr uint32_t kN = 1, kNE = 2, kE = 4, kSE = 8, kS = 16, kSW = 32, kW = 64, kNW = 128;
constexpr uint32_t kSides = kN | kE | kS | kW, kCorners = kNE | kSE | kSW | kNW;

enum : uint8_t { kNeither = 0, kEnd = 1, kJunction = 2 };

// B = neighbours set; A = places where a background neighbour is followed by a set one
// round the ring. End: B = 1, or two neighbours next to each other on the ring. Junction:
// A = 3 with B of 3 to 5, but not four sides and a corner or four corners and a side.
// Neighbours past the rectangle's first or last column are cleared before the lookup,
// which gives the edge columns' own rules (there only N, E, S or N, W, S is a junction).
constexpr std::array<uint8_t, 256> MakeClasses() {
    // Mask 0, a lone pixel, and every mask that meets neither test stay kNeither through the zero
    // fill, so an isolated dot is reported neither as an end nor as a junction.
    std::array<uint8_t, 256> table{};
    for (uint32_t m = 0; m < 256; ++m) {
        // The rotation closes the ring, so that N has NW as its predecessor. For NW and N, m = 129
        // gives previous = 3, and m & ~previous leaves 128: one run of two neighbours, hence an
        // end.
        const uint32_t previous = ((m << 1) | (m >> 7)) & 0xFFu;  // bit k: neighbour k - 1
        const int b = std::popcount(m), a = std::popcount(m & ~previous & 0xFFu);
        // Both shapes would otherwise pass as junctions. N, NE, E, S and W (m = 87) have b = 5 and
        // three runs, as SE, SW and NW each break the ring.
        const bool fiveExcepted = b == 5 && (((m & kSides) == kSides && std::popcount(m & kCorners) == 1) ||
                                             ((m & kCorners) == kCorners && std::popcount(m & kSides) == 1));
        if (b == 1 || (b == 2 && a == 1))
            table[m] = kEnd;
        else if (a == 3 && b >= 3 && b <= 5 && !fiveExcepted)
            table[m] = kJunction;
    }
    return table;
}
// The table is built at compile time, so classifying a pixel costs one lookup. Its index must keep
// the bit order of the constants above.
constexpr std::array<uint8_t, 256> kClasses = MakeClasses();

// T is the sample type, and any nonzero sample counts as object. The three rows are indexed by the
// picture's own x, so they must start at column 0 even when the rectangle does not. Points are
// appended from left to right, and a failed Append stops the row at once.
template <typename T>
int32_t ClassifySkeletonRow(const T *up, const T *row, const T *down, int32_t y, const RECT &rect, PointList *ends,
                            PointList *junctions) {
    const int32_t last = rect.right - 1;
    for (int32_t x = rect.left; x <= last; ++x) {
        if (!row[x])
            continue;
        uint32_t m = 0;
        if (up[x]) m |= kN;
        if (down[x]) m |= kS;
        // Besides clearing the bits, this test keeps x - 1 from reaching before the buffer when
        // the rectangle starts at column 0.
        if (x > rect.left) {
            if (up[x - 1]) m |= kNW;
            if (row[x - 1]) m |= kW;
            if (down[x - 1]) m |= kSW;
        }
        if (x < last) {
            if (up[x + 1]) m |= kNE;
            if (row[x + 1]) m |= kE;
            if (down[x + 1]) m |= kSE;
        }
        const uint8_t kind = kClasses[m];
        if (kind == kNeither)
            continue;
        const int32_t result = (kind == kEnd ? ends : junctions)->Append(POINT{x, y});
        if (result != RES_SUCCESS)
            return result;
    }
    return RES_SUCCESS;
}

// Converting the first operand before subtracting makes the difference a double, so coordinates
// far apart cannot overflow an integer.
double Distance(const POINT &a, const POINT &b) {
    return std::hypot(static_cast<double>(a.x) - b.x, static_cast<double>(a.y) - b.y);
}

// Appends to whatever the target already holds; the callers empty it first. A failure leaves the
// points copied so far.
int32_t CopyList(const PointList &from, PointList *to) {
    for (uint32_t i = 0; i < from.count; ++i) {
        const int32_t result = to->Append(from[i]);
        if (result != RES_SUCCESS)
            return result;
    }
    return RES_SUCCESS;
}

int32_t CopyBoth(const PointList &ends, const PointList &junctions, PointList *outEnds, PointList *outJunctions) {
    const int32_t result = CopyList(ends, outEnds);
    return result == RES_SUCCESS ? CopyList(junctions, outJunctions) : result;
}

} // namespace

// The point is taken by value, so passing an element of this same list stays valid while the
// storage is replaced. When memory runs out the list keeps its old points, count and capacity.
int32_t PointList::Append(POINT point) {
    if (count == capacity) {
        const uint32_t grown = capacity ? capacity * 2 : 64;
        // Capacity goes 64, 128, 256 and so on. Doubling 2^31 wraps to 0 in 32 bits, which this
        // comparison turns into a failure instead of a tiny buffer.
        if (grown <= capacity)
            return RES_NO_MEMORY;
        KernelBuffer<POINT> larger = AllocKernelArray<POINT>(grown);
        if (!larger)
            return RES_NO_MEMORY;
        if (count)
            std::memcpy(larger.get(), points.get(), sizeof(POINT) * count);
        points = std::move(larger);
        capacity = grown;
    }
    points.get()[count++] = point;
    return RES_SUCCESS;
}

int32_t FindSkeletonPoints(BitmapDescriptor *bitmap, PointList *ends, PointList *junctions) {
    // Both lists are emptied before any check, so an early failure cannot leave points of a former
    // call in them.
    if (ends) *ends = PointList{};
    if (junctions) *junctions = PointList{};
    if (!bitmap || !(bitmap->flags & BITMAP_FLAG_ALLOCATED))
        return RES_FAILURE;
    if (!ends || !junctions)
        return RES_INVALID_PARAMETER;
    RowAccessPtr context;
    int32_t result = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE | ROW_ACCESS_GRAY, &context);
    if (result != RES_SUCCESS)
        return result;
    RECT rect{};
    GetBitmapRegionBounds(bitmap, nullptr, &rect);
    if (rect.right <= rect.left || rect.bottom <= rect.top)
        return RES_SUCCESS;
    // The extra four samples' worth of bytes per channel widen each row beyond the working size;
    // all three rows share this one stride.
    const size_t rowBytes = static_cast<size_t>(GetRowWorkBytes(context.get())) + 4u * GetRowWorkChannels(context.get());
    KernelBuffer<uint8_t> block = AllocKernelArray<uint8_t>(3 * rowBytes);
    if (!block)
        return RES_NO_MEMORY;
    std::memset(block.get(), 0, 3 * rowBytes);
    // Rows above and below the rectangle stay zero: background.
    uint8_t *ring[3] = {block.get(), block.get() + rowBytes, block.get() + 2 * rowBytes};
    const bool deep = GetRowWorkBitsPerChannel(context.get()) == 16;
    // The first row goes into the middle slot, so the loop starts with zeros above it and has only
    // the row below left to fetch.
    result = ReadRow(context.get(), ring[1], rect.top, nullptr, nullptr);
    for (int32_t y = rect.top; y < rect.bottom && result == RES_SUCCESS; ++y) {
        if (y + 1 < rect.bottom)
            result = ReadRow(context.get(), ring[2], y + 1, nullptr, nullptr);
        else
            std::memset(ring[2], 0, rowBytes);
        if (result != RES_SUCCESS)
            break;
        result = deep ? ClassifySkeletonRow(reinterpret_cast<const uint16_t *>(ring[0]),
                                            reinterpret_cast<const uint16_t *>(ring[1]),
                                            reinterpret_cast<const uint16_t *>(ring[2]), y, rect, ends, junctions)
                      : ClassifySkeletonRow(ring[0], ring[1], ring[2], y, rect, ends, junctions);
        // The current row becomes the one above and the next becomes current. The oldest buffer
        // lands in slot 2, where the next pass overwrites it, so each row is read only once.
        std::rotate(ring, ring + 1, ring + 3);
    }
    if (result != RES_SUCCESS) {
        *ends = PointList{};
        *junctions = PointList{};
    }
    return result;
}

// A junction with exactly two ends nearby replaces them as a single end; with one, three or more
// it stays a junction. The output lists are emptied before the inputs are read, so they must be
// different objects from the inputs.
int32_t MergeForkPoints(const PointList &ends, const PointList &junctions, PointList *outEnds,
                        PointList *outJunctions, int32_t distance) {
    if (!outEnds || !outJunctions)
        return RES_INVALID_PARAMETER;
    *outEnds = PointList{};
    *outJunctions = PointList{};
    if (!ends.count || !junctions.count)
        return CopyBoth(ends, junctions, outEnds, outJunctions);
    // The distance is given in tenths of a pixel: 25 means 2.5, so (10,10) and (12,11), about 2.24
    // apart, are close. The comparison is strict, so 0 matches nothing, not even equal points.
    const double d = distance / 10.0;
    KernelBuffer<uint8_t> dropped = AllocKernelArray<uint8_t>(ends.count);
    KernelBuffer<uint8_t> forks = AllocKernelArray<uint8_t>(junctions.count);
    if (!dropped || !forks)
        return RES_NO_MEMORY;
    // Only hits are written to this array, so it needs clearing; forks gets a value for every
    // junction in the loop.
    std::memset(dropped.get(), 0, ends.count);
    for (uint32_t j = 0; j < junctions.count; ++j) {
        uint32_t close = 0, first = 0, second = 0;
        for (uint32_t e = 0; e < ends.count; ++e)
            if (Distance(junctions[j], ends[e]) < d) {
                // Only the first two indexes are kept, as they are used just when the final number
                // is two.
                if (close == 0) first = e;
                else if (close == 1) second = e;
                ++close;
            }
        forks.get()[j] = close == 2;
        if (close == 2)
            dropped.get()[first] = dropped.get()[second] = 1;
    }
    int32_t result = RES_SUCCESS;
    // Ends are written only after every junction has been judged, since a later one may still drop
    // them. The surviving ends come first, then the forks in junction order.
    for (uint32_t e = 0; e < ends.count && result == RES_SUCCESS; ++e)
        if (!dropped.get()[e]) result = outEnds->Append(ends[e]);
    for (uint32_t j = 0; j < junctions.count && result == RES_SUCCESS; ++j)
        result = (forks.get()[j] ? outEnds : outJunctions)->Append(junctions[j]);
    return result;
}

// Unlike the fork filter, one close end is enough to remove a junction, and all ends close to it
// go too, with nothing put in their place. Here too the outputs must not be the input lists.
int32_t DropSpurPoints(const PointList &ends, const PointList &junctions, PointList *outEnds,
                       PointList *outJunctions, int32_t distance) {
    if (!outEnds || !outJunctions)
        return RES_INVALID_PARAMETER;
    *outEnds = PointList{};
    *outJunctions = PointList{};
    if (!ends.count || !junctions.count) {
        ReportProgressDone(nullptr);
        return CopyBoth(ends, junctions, outEnds, outJunctions);
    }
    const double d = distance / 10.0;
    KernelBuffer<uint8_t> dropped = AllocKernelArray<uint8_t>(ends.count);
    if (!dropped)
        return RES_NO_MEMORY;
    std::memset(dropped.get(), 0, ends.count);
    int32_t result = RES_SUCCESS;
    for (uint32_t j = 0; j < junctions.count && result == RES_SUCCESS; ++j) {
        bool spur = false;
        // The search covers ends that an earlier junction has already dropped, so two junctions
        // sharing one end both go and the order of the junctions does not matter.
        for (uint32_t e = 0; e < ends.count; ++e)
            if (Distance(junctions[j], ends[e]) < d) {
                dropped.get()[e] = 1;
                spur = true;
            }
        if (!spur)
            result = outJunctions->Append(junctions[j]);
    }
    for (uint32_t e = 0; e < ends.count && result == RES_SUCCESS; ++e)
        if (!dropped.get()[e]) result = outEnds->Append(ends[e]);
    return result;
}
