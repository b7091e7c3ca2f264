// Mask convolution: a directional mask built from a size, an angle and a depth, laid out
// on an n x n grid, turned by the angle and spread over the integer grid with bilinear
// weights. Each tap multiplies a sample by its weight in 1/128 steps; types 0 and 2 add
// mid-grey (relief), types 1 and 3 nothing (edges).
#include "frame/frame.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

constexpr double kPi = 3.1415926535;

// One tap: offset from the centre (limited to what the bitmap can reach, so 32 bits
// hold it), the weight in 1/128 steps and how many taps of the mask it stands for. A
// sample v contributes count x ((v x weight) / 128), the product truncated toward zero.
// Weights are 64-bit: large depths pass the 32-bit range (and so do their products with
// 16-bit samples).
struct MaskTap {
    int32_t dx;
    int32_t dy;
    int64_t weight;
    uint64_t count;
};

// Every pixel of output row r reads column clamp(x + dx, 0, columns - 1) for x in
// 0 .. columns - 1 and row clamp(r + dy, 0, rows - 1) after dy is limited to -half .. half
// (the rows held for r): offsets past that reach read the same sample as the offset at
// its end. The mask keeps taps reading the same sample with the same weight as one with
// their count; each product is still truncated on its own, so the sums are the same
// integers and a mask of any size costs no more per pixel than the distinct taps the
// bitmap gives. A table of indices + 1 into the taps finds equal ones; its used part
// starts small and doubles when half full, so it stays in cache while the distinct taps
// are few; once the whole table is half full, further taps are kept as they come.
struct ConvolutionMask {
    uint64_t count;
    uint64_t capacity;
    MaskTap *taps;
    int64_t reachX;
    int64_t reachY;
    uint64_t *table;
    uint64_t tableSize;
    uint64_t used;
};

// Entries of the table for a mask of `taps` taps at most.
uint64_t FoldTableSize(uint64_t taps)
{
    uint64_t size = 64;
    while (size < 2 * std::min<uint64_t>(taps, uint64_t{1} << 20))
        size *= 2;
    return size;
}

uint64_t FoldSlot(const MaskTap &tap, uint64_t mask)
{
    uint64_t hash = static_cast<uint64_t>(int64_t{tap.dx}) * 0x9E3779B97F4A7C15ull;
    hash = (hash ^ static_cast<uint64_t>(int64_t{tap.dy})) * 0xC2B2AE3D27D4EB4Full;
    hash = (hash ^ static_cast<uint64_t>(tap.weight)) * 0x165667B19E3779F9ull;
    return (hash >> 20) & mask;
}

// Adds `count` taps of the same weight at the same offset (one unless the mask is unturned).
void AddMaskTap(ConvolutionMask *mask, double weight, int64_t x, int64_t y, int64_t centre, uint64_t count = 1)
{
    const auto w = static_cast<int64_t>(weight * 128);
    if (w == 0 || mask->count == mask->capacity)
        return;
    const MaskTap tap{static_cast<int32_t>(std::clamp(x - centre, -mask->reachX, mask->reachX)),
                      static_cast<int32_t>(std::clamp(y - centre, -mask->reachY, mask->reachY)), w, count};
    uint64_t *table = mask->table;
    uint64_t used = mask->used;
    uint64_t slot = FoldSlot(tap, used - 1);
    for (; table[slot] != 0; slot = (slot + 1) & (used - 1)) {
        MaskTap &held = mask->taps[table[slot] - 1];
        if (held.dx == tap.dx && held.dy == tap.dy && held.weight == tap.weight) {
            held.count += count;
            return;
        }
    }
    mask->taps[mask->count++] = tap;
    if (2 * mask->count > mask->tableSize)
        return;  // the whole table is half full: no longer indexed
    table[slot] = mask->count;
    if (2 * mask->count < used || used == mask->tableSize)
        return;
    // Every tap is in the table: index them again in one twice the size.
    used *= 2;
    std::fill(table, table + used, uint64_t{0});
    for (uint64_t i = 0; i < mask->count; ++i) {
        uint64_t free = FoldSlot(mask->taps[i], used - 1);
        while (table[free] != 0)
            free = (free + 1) & (used - 1);
        table[free] = i + 1;
    }
    mask->used = used;
}

void AddBilinearMaskTaps(ConvolutionMask *mask, double xr, double yr, double weight, double h)
{
    const double x = xr + h;
    const double y = yr + h;
    const double ix = std::trunc(x);
    const double iy = std::trunc(y);
    const double fx = x - ix;
    const double fy = y - iy;
    const auto c = static_cast<int64_t>(h);
    const auto jx = static_cast<int64_t>(ix);
    const auto jy = static_cast<int64_t>(iy);
    AddMaskTap(mask, (1 - fy) * (1 - fx) * weight, jx, jy, c);
    AddMaskTap(mask, (1 - fy) * fx * weight, jx + 1, jy, c);
    AddMaskTap(mask, fy * (1 - fx) * weight, jx, jy + 1, c);
    AddMaskTap(mask, fy * fx * weight, jx + 1, jy + 1, c);
}

// The grid geometry of one mask: the turn and the half size.
struct MaskGrid {
    uint64_t n;
    double h;
    int64_t c;
    double cs;
    double sn;

    MaskGrid(uint64_t size, double theta)
        : n(size), h(static_cast<double>(size - 1) * 0.5), c(static_cast<int64_t>(h)),
          cs(std::cos(theta)), sn(std::sin(theta))
    {
    }
    // Grid position (column j, row i) turned and spread onto the integer grid.
    void Point(ConvolutionMask *mask, int64_t j, int64_t i, double weight) const
    {
        const double xj = static_cast<double>(j) - h;
        const double yi = static_cast<double>(i) - h;
        AddBilinearMaskTaps(mask, cs * xj - yi * sn, yi * cs + xj * sn, weight, h);
    }
    // The points (k, other) for k = from .. to when along a row, else (other, k). Unturned
    // (a turn of exactly 0: cosine 1, sine 0) each point lands whole on its own grid
    // position, fractions 0, so it is one tap at offset (k - c) along the line; the
    // points at or past the reach on either side share the edge's tap and go in at once.
    void Line(ConvolutionMask *mask, int64_t from, int64_t to, int64_t other, bool alongRow, double weight) const
    {
        const auto add = [&](int64_t k, uint64_t count) {
            alongRow ? AddMaskTap(mask, weight, k, other, c, count) : AddMaskTap(mask, weight, other, k, c, count);
        };
        if (!(cs == 1 && sn == 0)) {
            for (int64_t k = from; k <= to; ++k)
                alongRow ? Point(mask, k, other, weight) : Point(mask, other, k, weight);
            return;
        }
        if (from > to)
            return;
        const int64_t reach = alongRow ? mask->reachX : mask->reachY;
        const int64_t low = std::min(to, c - reach);                  // from .. low read the near edge
        const int64_t high = std::max({from, c + reach, low + 1});    // high .. to the far one
        if (low >= from)
            add(from, static_cast<uint64_t>(low - from + 1));
        for (int64_t k = std::max(from, low + 1); k < std::min(high, to + 1); ++k)
            add(k, 1);
        if (high <= to)
            add(high, static_cast<uint64_t>(to - high + 1));
    }
    // The centre weight: one tap for an odd size, a quarter on each of four otherwise.
    void Centre(ConvolutionMask *mask, double weight) const
    {
        if (n % 2 == 1) {
            AddMaskTap(mask, weight, c, c, c);
        } else {
            AddMaskTap(mask, weight / 4, c, c, c);
            AddMaskTap(mask, weight / 4, c + 1, c, c);
            AddMaskTap(mask, weight / 4, c, c + 1, c);
            AddMaskTap(mask, weight / 4, c + 1, c + 1, c);
        }
    }
};

// Type 0: the left half of the middle row against the centre.
void BuildLineMask(ConvolutionMask *mask, const MaskGrid &g, double d)
{
    g.Line(mask, 0, g.c - 1, g.c, true, -d);
    g.Centre(mask, static_cast<double>(g.c) * d);
}

// Type 1: the two end points of the middle column against the centre.
void BuildEndpointMask(ConvolutionMask *mask, const MaskGrid &g, double d)
{
    g.Point(mask, g.c, 0, -2 * d);
    g.Point(mask, g.c, static_cast<int64_t>(g.n) - 1, -2 * d);
    g.Centre(mask, 4 * d);
}

// Types 2 and 3: every border point once, the corners as points of the top and bottom rows.
void BuildBorderMask(ConvolutionMask *mask, const MaskGrid &g, double d)
{
    const auto last = static_cast<int64_t>(g.n) - 1;
    g.Line(mask, 0, last - 1, 0, true, d);
    g.Point(mask, last, 0, -d);
    for (const auto &[column, sign] : {std::pair<int64_t, double>{0, 1}, {last, -1}}) {
        g.Line(mask, 1, g.c - 1, column, false, sign * d);
        g.Point(mask, column, g.c, sign * 4 * d);
        g.Line(mask, g.c + 1, last - 1, column, false, sign * d);
    }
    g.Point(mask, 0, last, d);
    g.Line(mask, 1, last, last, true, -d);
}

// acc[x] += (row[x + dx] x weight) / 128 for x = 0 .. columns - 1, columns clamped to
// 0 .. columns - 1.
template <typename T, typename Acc, uint32_t Channels>
void AddTapRow(Acc *acc, const T *row, int64_t columns, int64_t dx, Acc weight, Acc count)
{
    const int64_t first = std::clamp<int64_t>(-dx, 0, columns);
    const int64_t last = std::clamp<int64_t>(columns - dx, first, columns);
    Acc edge0[Channels], edge1[Channels];
    for (uint32_t c = 0; c < Channels; ++c) {
        edge0[c] = static_cast<Acc>(row[c]) * weight / 128 * count;
        edge1[c] = static_cast<Acc>(row[static_cast<size_t>(columns - 1) * Channels + c]) * weight / 128 * count;
    }
    Acc *a = acc;
    for (int64_t x = 0; x < first; ++x, a += Channels)
        for (uint32_t c = 0; c < Channels; ++c)
            a[c] += edge0[c];
    const size_t run = static_cast<size_t>(last - first) * Channels;
    if (run > 0) {
        const T *s = row + (first + dx) * static_cast<int64_t>(Channels);
        if (count == 1)
            for (size_t k = 0; k < run; ++k)
                a[k] += static_cast<Acc>(s[k]) * weight / 128;
        else
            for (size_t k = 0; k < run; ++k)
                a[k] += static_cast<Acc>(s[k]) * weight / 128 * count;
        a += run;
    }
    for (int64_t x = last; x < columns; ++x, a += Channels)
        for (uint32_t c = 0; c < Channels; ++c)
            a[c] += edge1[c];
}

struct MaskRowJob {
    const ConvolutionMask *mask;
    void *const *held;   // window slots, image row k in slot k mod slots
    uint64_t slots;
    int64_t row;         // output row
    int64_t lo;          // rows held for it
    int64_t hi;
    int64_t columns;     // the rectangle's right edge
    int32_t bias;
};

template <typename T, typename Acc, uint32_t Channels>
void ConvolveMaskRowCore(const MaskRowJob &job, T *out, Acc *acc)
{
    const size_t samples = static_cast<size_t>(job.columns) * Channels;
    std::fill(acc, acc + samples, static_cast<Acc>(job.bias));
    for (uint64_t k = 0; k < job.mask->count; ++k) {
        const MaskTap &tap = job.mask->taps[k];
        const int64_t source = std::clamp<int64_t>(job.row + tap.dy, job.lo, job.hi);
        const T *row = static_cast<const T *>(job.held[static_cast<uint64_t>(source) % job.slots]);
        AddTapRow<T, Acc, Channels>(acc, row, job.columns, tap.dx, static_cast<Acc>(tap.weight),
                                    static_cast<Acc>(tap.count));
    }
    constexpr Acc kMax = sizeof(T) == 2 ? 65535 : 255;
    for (size_t k = 0; k < samples; ++k)
        out[k] = static_cast<T>(acc[k] < 0 ? 0 : (acc[k] > kMax ? kMax : acc[k]));
}

template <typename T>
void ConvolveMaskRow(const MaskRowJob &job, T *out, void *acc, uint32_t channels, bool wide)
{
    if (wide) {
        auto *a = static_cast<int64_t *>(acc);
        channels == 3 ? ConvolveMaskRowCore<T, int64_t, 3>(job, out, a)
                      : ConvolveMaskRowCore<T, int64_t, 1>(job, out, a);
    } else {
        auto *a = static_cast<int32_t *>(acc);
        channels == 3 ? ConvolveMaskRowCore<T, int32_t, 3>(job, out, a)
                      : ConvolveMaskRowCore<T, int32_t, 1>(job, out, a);
    }
}

void ConvolveMaskRow8(const MaskRowJob &job, uint8_t *out, void *acc, uint32_t channels, bool wide)
{
    ConvolveMaskRow<uint8_t>(job, out, acc, channels, wide);
}

void ConvolveMaskRow16(const MaskRowJob &job, uint16_t *out, void *acc, uint32_t channels, bool wide)
{
    ConvolveMaskRow<uint16_t>(job, out, acc, channels, wide);
}

// True when every product and every sum of the mask fits in 32 bits.
bool MaskFits32(const ConvolutionMask &mask, int64_t maxSample, int32_t bias)
{
    uint64_t bound = static_cast<uint64_t>(bias);
    for (uint64_t k = 0; k < mask.count; ++k) {
        const auto w = static_cast<uint64_t>(std::llabs(mask.taps[k].weight));
        if (w > INT32_MAX / static_cast<uint64_t>(maxSample))
            return false;
        const uint64_t each = w * static_cast<uint64_t>(maxSample) / 128;
        if (mask.taps[k].count > (uint64_t{INT32_MAX} - bound) / std::max<uint64_t>(each, 1))
            return false;
        bound += each * mask.taps[k].count;
        if (bound > INT32_MAX)
            return false;
    }
    return true;
}

struct ApplyBuffers {
    void **held = nullptr;
    uint8_t *heldRows = nullptr;
    void *accumulator = nullptr;
    void *output = nullptr;
};

void FreeApplyBuffers(ApplyBuffers &b)
{
    for (void *block : {static_cast<void *>(b.held), static_cast<void *>(b.heldRows), b.accumulator,
                        b.output})
        if (block)
            FreeMemory(block);
    b = ApplyBuffers{};
}

int32_t ApplyConvolutionMask(BitmapDescriptor *bitmap, RowAccessContext *context,
                             const ConvolutionMask &mask, uint64_t n, int32_t bias)
{
    const uint32_t channels = GetRowWorkChannels(context);
    const bool deep = GetRowWorkBitsPerChannel(context) == 16;
    const size_t slotBytes = GetRowWorkBytes(context) + 4 * static_cast<size_t>(channels);
    const uint64_t half = (n - 1) / 2;
    RECT rect{};
    GetBitmapRegionBounds(bitmap, nullptr, &rect);
    // The rows held for output row r are max(0, r - half) .. min(bottom - 1, r + half):
    // never more than the rectangle's bottom, so that many slots hold them with image row
    // k in slot k mod slots.
    const uint64_t slots = std::min<uint64_t>(2 * half + 1, static_cast<uint64_t>(std::max<int32_t>(rect.bottom, 1)));
    const bool wide = !MaskFits32(mask, deep ? 65535 : 255, bias);
    const size_t samples = std::max<size_t>(static_cast<size_t>(bitmap->width) * channels, 1);

    ApplyBuffers b;
    const bool fits = slots <= SIZE_MAX / slotBytes;
    if (fits) {
        b.held = static_cast<void **>(AllocMemory(slots * sizeof(void *)));
        b.heldRows = static_cast<uint8_t *>(AllocMemory(slots * slotBytes));
        b.accumulator = AllocMemory(samples * (wide ? sizeof(int64_t) : sizeof(int32_t)));
        b.output = AllocMemoryFlags(slotBytes, 1);
    }
    if (!fits || !b.held || !b.heldRows || !b.accumulator || !b.output) {
        FreeApplyBuffers(b);
        return RES_NO_MEMORY;
    }
    for (uint64_t i = 0; i < slots; ++i)
        b.held[i] = b.heldRows + static_cast<size_t>(i) * slotBytes;

    int32_t result = BitmapHasRegion(bitmap) ? InitRegionRowProgressFull(context, bitmap)
                                             : InitRowProgressFull(context, bitmap);
    const auto h = static_cast<int64_t>(half);
    // Rows are read once each, in order; rows above the image are row 0, rows from the
    // rectangle's bottom on are never read (the last one stands for them).
    int64_t nextRead = std::max<int64_t>(0, rect.top - h);
    MaskRowJob job{&mask, b.held, slots, 0, 0, 0, rect.right, bias};
    for (int64_t r = rect.top; r < rect.bottom && result == RES_SUCCESS; ++r) {
        job.row = r;
        job.lo = std::max<int64_t>(0, r - h);
        job.hi = std::min<int64_t>(int64_t{rect.bottom} - 1, r + h);
        for (; nextRead <= job.hi && result == RES_SUCCESS; ++nextRead)
            result = ReadRow(context, b.held[static_cast<uint64_t>(nextRead) % slots],
                             static_cast<int32_t>(nextRead), nullptr, nullptr);
        if (result != RES_SUCCESS)
            break;
        if (deep)
            ConvolveMaskRow16(job, static_cast<uint16_t *>(b.output), b.accumulator, channels, wide);
        else
            ConvolveMaskRow8(job, static_cast<uint8_t *>(b.output), b.accumulator, channels, wide);
        result = WriteRow(context, b.output, static_cast<int32_t>(r), nullptr, 0);
    }
    FreeApplyBuffers(b);
    return result;
}

// The frame every type shares: checks, context, mask, application.
int32_t MaskConvolutionImpl(BitmapDescriptor *bitmap, int32_t angle, uint32_t depth, uint32_t n,
                            int32_t type)
{
    if (!bitmap)
        return RES_INVALID_PARAMETER;
    if (bitmap->size != PX_DESCRIPTOR_SIZE)
        return RES_INVALID_STRUCT_SIZE;
    if (bitmap->flags & BITMAP_FLAG_SIGNED)
        return RES_SIGNED_DATA_NOT_SUPPORTED;
    if (n < 3)
        return RES_INVALID_PARAMETER;
    RowAccessContext *context = nullptr;
    int32_t result = OpenRowAccess(bitmap, &context, ROW_ACCESS_WHOLE);
    if (result != RES_SUCCESS) {
        if (context)
            CloseRowAccess(context);
        return result;
    }

    const uint64_t size = n;
    const uint64_t capacity = type == 0 ? 4 * (size / 2) + (size % 2 ? 4 : 0)
                              : type == 1 ? 4 * size
                                          : 16 * (size - 1);
    RECT rect{};
    GetBitmapRegionBounds(bitmap, nullptr, &rect);
    const uint64_t half = (size - 1) / 2;
    ConvolutionMask mask{};
    mask.capacity = capacity;
    mask.reachX = std::max<int64_t>(rect.right, 1) - 1;
    mask.reachY = std::min<int64_t>(std::max<int64_t>(rect.bottom, 1) - 1, static_cast<int64_t>(half));
    mask.tableSize = FoldTableSize(capacity);
    mask.used = std::min<uint64_t>(mask.tableSize, 1024);
    if (capacity <= SIZE_MAX / sizeof(MaskTap)) {
        mask.taps = static_cast<MaskTap *>(AllocMemory(capacity * sizeof(MaskTap)));
        mask.table = static_cast<uint64_t *>(AllocMemoryFlags(mask.tableSize * sizeof(uint64_t), 1));
    }
    if (!mask.taps || !mask.table) {
        if (mask.taps)
            FreeMemory(mask.taps);
        if (mask.table)
            FreeMemory(mask.table);
        CloseRowAccess(context);
        return RES_NO_MEMORY;
    }
    const double d = depth * 0.01;
    const double turn = type == 1 ? -9000.0 - angle : -static_cast<double>(angle);
    const MaskGrid grid(size, turn * 0.01 * kPi * (1.0 / 180));
    const bool deep = GetRowWorkBitsPerChannel(context) == 16;
    int32_t bias = 0;
    if (type == 0)
        BuildLineMask(&mask, grid, d);
    else if (type == 1)
        BuildEndpointMask(&mask, grid, d);
    else
        BuildBorderMask(&mask, grid, d);
    if (type == 0 || type == 2)
        bias = deep ? 32768 : 128;

    FreeMemory(mask.table);
    mask.table = nullptr;
    result = ApplyConvolutionMask(bitmap, context, mask, size, bias);
    FreeMemory(mask.taps);
    CloseRowAccess(context);
    if (result != RES_SUCCESS)
        return result;
    MarkBitmapModified(bitmap);
    return RES_SUCCESS;
}

} // namespace

int32_t MaskConvolutionType0Impl(BitmapDescriptor *bitmap, int32_t angle, uint32_t depth, uint32_t n)
{
    return MaskConvolutionImpl(bitmap, angle, depth, n, 0);
}

int32_t MaskConvolutionType1Impl(BitmapDescriptor *bitmap, int32_t angle, uint32_t depth, uint32_t n)
{
    return MaskConvolutionImpl(bitmap, angle, depth, n, 1);
}

int32_t MaskConvolutionType2Impl(BitmapDescriptor *bitmap, int32_t angle, uint32_t depth, uint32_t n)
{
    return MaskConvolutionImpl(bitmap, angle, depth, n, 2);
}

int32_t MaskConvolutionType3Impl(BitmapDescriptor *bitmap, int32_t angle, uint32_t depth, uint32_t n)
{
    return MaskConvolutionImpl(bitmap, angle, depth, n, 3);
}

PX_EXPORT int32_t PXAPI PX_MaskConvolutionBitmap(BitmapDescriptor *bitmap, int32_t angle,
                                                 uint32_t depth, uint32_t n, int32_t type)
{
    switch (type) {
    case 0:
        return MaskConvolutionType0Impl(bitmap, angle, depth, n);
    case 1:
        return MaskConvolutionType1Impl(bitmap, angle, depth, n);
    case 2:
        return MaskConvolutionType2Impl(bitmap, angle, depth, n);
    case 3:
        return MaskConvolutionType3Impl(bitmap, angle, depth, n);
    default:
        return RES_INVALID_PARAMETER;
    }
}
