// Motion blur: each pixel becomes the mean of the pixels on a short straight line through
// it, centred on it or running from it in one direction. Horizontal and vertical lines
// slide a running sum along the rows (vertical ones on the bitmap turned to orientation
// 5); other angles rasterise the line once into a list of offsets and read rows through a
// ring.
#include "filters/blur_kernels.h"
#include "filters/filters.h"
#include "frame/frame.h"
#include "frame/scoped.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace {

constexpr double kPi = 3.1415926535;

// Cells of the rasterised line that read one sample for every pixel: horizontal offset
// from the pixel, the grid row (0 is the row c above the pixel) and how many cells.
struct MotionOffset {
    int64_t dx;
    int64_t row;
    uint64_t weight;
};

inline int64_t ClampColumn(int64_t x, int64_t width)
{
    return x < 0 ? 0 : (x >= width ? width - 1 : x);
}

// Sum of channel samples over columns a .. b (clamped into the row) in O(width).
template <typename T>
uint64_t WindowSum(const T *row, uint32_t channels, uint32_t c, int64_t width, int64_t a,
                   int64_t b)
{
    uint64_t sum = 0;
    if (a < 0)
        sum += static_cast<uint64_t>(std::min<int64_t>(b, -1) - a + 1) * row[c];
    if (b >= width)
        sum += static_cast<uint64_t>(b - std::max<int64_t>(a, width) + 1) *
               row[static_cast<size_t>(width - 1) * channels + c];
    for (int64_t x = std::max<int64_t>(a, 0); x <= std::min<int64_t>(b, width - 1); ++x)
        sum += row[static_cast<size_t>(x) * channels + c];
    return sum;
}

// One output row of the axis path: the mean of columns x + lo .. x + hi for every column
// of left .. right - 1, columns clamped to the row.
template <typename T>
void MotionAxisRow(const T *in, T *out, uint32_t channels, int64_t width, int32_t left,
                   int32_t right, int64_t lo, int64_t hi)
{
    const uint64_t count = static_cast<uint64_t>(hi - lo + 1);
    for (uint32_t c = 0; c < channels; ++c) {
        uint64_t sum = WindowSum(in, channels, c, width, left + lo, left + hi);
        for (int64_t x = left; x < right; ++x) {
            out[static_cast<size_t>(x) * channels + c] = static_cast<T>(sum / count);
            sum += in[static_cast<size_t>(ClampColumn(x + hi + 1, width)) * channels + c];
            sum -= in[static_cast<size_t>(ClampColumn(x + lo, width)) * channels + c];
        }
    }
}

struct MotionAxisBuffers {
    RowAccessContext *context = nullptr;
    void *input = nullptr;
    void *output = nullptr;
};

void FreeMotionAxisBuffers(MotionAxisBuffers &b)
{
    if (b.input)
        FreeMemory(b.input);
    if (b.output)
        FreeMemory(b.output);
    if (b.context)
        CloseRowAccess(b.context);
    b = MotionAxisBuffers{};
}

struct MotionBuffers {
    RowAccessContext *context = nullptr;
    void **ring = nullptr;
    uint8_t *ringRows = nullptr;
    MotionOffset *offsets = nullptr;
    const void **offsetRows = nullptr;
    void *accumulator = nullptr;
    void *output = nullptr;
};

void FreeMotionBuffers(MotionBuffers &b)
{
    for (void *block : {static_cast<void *>(b.ring), static_cast<void *>(b.ringRows),
                        static_cast<void *>(b.offsets), static_cast<void *>(b.offsetRows),
                        b.accumulator, b.output})
        if (block)
            FreeMemory(block);
    if (b.context)
        CloseRowAccess(b.context);
    b = MotionBuffers{};
}

} // namespace

// A step moves the line unless both coordinates stay: trunc(s i + 0.50001) alike at i - 1
// and i for both slopes s. In doubles the coordinate of the larger slope a (0.7 <= a < 1)
// is F(i) = fl(fl(a i) + r), r = 0.50001, within u = (2 i + 1) / 2^53 of the exact a i + r
// (two roundings, each within half an ulp of a value below i + 1). Staying at i needs a
// whole n with F(i - 1) >= n and F(i) < n + 1, so a i + r lies in [n + a - u, n + 1 + u).
// a and r are multiples of 2^-53, so a i + r is held exactly as an integer over 2^53; its
// fraction steps down by 1 - a a step, and the steps where it lies in that band come in
// short windows, each reached by one division. Only their cells are compared.
bool CountLineMovesAtStalls(double x, double y, uint64_t first, uint64_t last, uint64_t *moves)
{
    if (last < first) {
        *moves = 0;
        return true;
    }
    const double major = std::max(x, y);
    if (!(major >= 0.7 && major < 1.0) || last >= (uint64_t{1} << 33))
        return false;
    constexpr uint64_t kOne = uint64_t{1} << 53, kMask = kOne - 1;
    const auto m = static_cast<uint64_t>(std::ldexp(major, 53));
    const auto r = static_cast<uint64_t>(std::ldexp(0.50001, 53));
    const uint64_t d = kOne - m;            // 1 - a over 2^53
    const uint64_t u = 2 * last + 4;        // the rounding margin over 2^53
    const uint64_t band = d + 2 * u;        // shifted fractions below it may stay
    const uint64_t n = last - first + 1;
    // About one visit per window and band / d in each.
    const double visits = static_cast<double>(n) * (static_cast<double>(band + d) / static_cast<double>(kOne)) +
                          2.0 * (static_cast<double>(band) / static_cast<double>(d)) + 2.0;
    if (visits > static_cast<double>(n) / 16)
        return false;
    const auto cell = [](double s, uint64_t i) { return std::trunc(s * static_cast<double>(i) + 0.50001); };
    // sigma = (m i + r + d + u) mod 2^53 (the product wraps mod 2^64, a multiple of 2^53)
    // is below band at every step that may stay.
    uint64_t i = first;
    uint64_t sigma = (m * i + r + d + u) & kMask;
    uint64_t stays = 0;
    for (;;) {
        if (sigma >= band) {
            const uint64_t k = (sigma - band) / d + 1;
            if (k > last - i)
                break;
            i += k;
            sigma -= k * d;
        }
        if (cell(x, i) == cell(x, i - 1) && cell(y, i) == cell(y, i - 1))
            ++stays;
        if (i == last)
            break;
        ++i;
        sigma = sigma >= d ? sigma - d : sigma + kOne - d;
    }
    *moves = n - stays;
    return true;
}

namespace {

// Rasterises the line of `dim` cells at `angle` (hundredths of a degree, counter-clockwise,
// up is towards row 0) on a dim x dim grid centred on cell (c, c), c = dim / 2, and lists
// the set cells. Cells that fall outside the grid are dropped (with an even dim the grid
// reaches c - 1 to the right and below). The cells of each half of the line come one
// step at a time and never go back, so a cell set twice is set by consecutive steps; and
// offsets past the last column (row) of a width x height bitmap read that column (row)
// for every pixel, so such cells are listed once with their count. offsets holds
// MotionOffsetCapacity(width, height) entries; answers the entries and sets *cells to
// the number of distinct cells.
uint64_t MotionOffsetCapacity(int64_t width, int64_t height) {
    return 2 * static_cast<uint64_t>(std::max<int64_t>(width, 1) + std::max<int64_t>(height, 1)) + 3;
}

uint64_t BuildMotionLine(uint64_t dim, int32_t angle, MotionOffset *offsets, int32_t unidirectional, int64_t width,
                         int64_t height, uint32_t largest, uint64_t *cells)
{
    const auto c = static_cast<int64_t>(dim / 2);
    const auto size = static_cast<int64_t>(dim);
    const double theta = angle * kPi * 5.555555555555556e-05;
    double cs = std::cos(theta);
    double sn = std::sin(theta);
    if (std::fabs(cs) < 1e-05)
        cs = 0;
    if (std::fabs(sn) < 1e-05)
        sn = 0;
    const int64_t sx = cs < 0 ? -1 : 1;
    const int64_t sy = sn < 0 ? -1 : 1;
    const int64_t reachX = std::max<int64_t>(width, 1) - 1, reachY = std::max<int64_t>(height, 1) - 1;
    // The cell of step i: offsets (dx, dy) of the forward half, (-dx, -dy) the other way
    // (dy upward). Both magnitudes never fall as i grows.
    const auto step = [&](int64_t i) {
        return std::pair<int64_t, int64_t>(sx * static_cast<int64_t>(std::fabs(cs * static_cast<double>(i)) + 0.50001),
                                           sy * static_cast<int64_t>(std::fabs(sn * static_cast<double>(i)) + 0.50001));
    };
    const CountLineMovesFn walk = PickKernel(kCountLineMoves);
    const auto countMoves = [walk](double x, double y, uint64_t first, uint64_t last) {
        uint64_t moves = 0;
        return CountLineMovesAtStalls(x, y, first, last, &moves) ? moves : walk(x, y, first, last);
    };
    // Both halves of the line take the same steps (only their signs differ), so their long
    // runs cover nearly the same steps: a run is counted from the longest one counted so
    // far and the steps by which the two differ at either end, when those are fewer.
    struct Counted { uint64_t first = 1, last = 0, moves = 0; } longest;
    const auto between = [&](uint64_t a, uint64_t b) {  // moves of steps a + 1 .. b, negative when b < a
        return b >= a ? static_cast<int64_t>(countMoves(std::fabs(cs), std::fabs(sn), a + 1, b))
                      : -static_cast<int64_t>(countMoves(std::fabs(cs), std::fabs(sn), b + 1, a));
    };
    const auto moves = [&](uint64_t first, uint64_t last) {
        const uint64_t near = (first > longest.first ? first - longest.first : longest.first - first) +
                              (last > longest.last ? last - longest.last : longest.last - last);
        if (longest.last >= longest.first && near < last - first + 1)
            return static_cast<uint64_t>(static_cast<int64_t>(longest.moves) + between(longest.last, last) -
                                         between(longest.first - 1, first - 1));
        const uint64_t counted = countMoves(std::fabs(cs), std::fabs(sn), first, last);
        if (last - first > longest.last - longest.first || longest.last < longest.first)
            longest = {first, last, counted};
        return counted;
    };

    uint64_t count = 0;
    offsets[count++] = {0, c, 1};
    *cells = 1;
    // The last run of each half (its entry, first and last step), counted once both halves
    // are listed.
    struct LastRun { uint64_t entry, first, last; } lastRuns[2];
    int runs = 0;
    for (const int64_t sign : {int64_t{1}, int64_t{-1}}) {
        if (sign < 0 && unidirectional)
            break;
        // Cell (c + sign dx, c - sign dy) inside the grid: true up to some step, then false.
        const auto inside = [&](int64_t i) {
            const auto [dx, dy] = step(i);
            const int64_t column = c + sign * dx, row = c - sign * dy;
            return column >= 0 && column < size && row >= 0 && row < size;
        };
        int64_t end = 0, beyondEnd = c + 1;  // the last step inside, the first past it
        while (beyondEnd - end > 1) {
            const int64_t mid = end + (beyondEnd - end) / 2;
            if (inside(mid)) end = mid;
            else beyondEnd = mid;
        }
        // The sample a step reads for every pixel: its offsets clamped to the bitmap.
        const auto key = [&](int64_t i) {
            const auto [dx, dy] = step(i);
            return std::pair<int64_t, int64_t>(std::clamp<int64_t>(sign * dx, -reachX, reachX),
                                               std::clamp<int64_t>(-sign * dy, -reachY, reachY));
        };
        // Runs of steps reading one sample (both offsets are monotone); each run is one
        // entry, counting the new cells its steps reach.
        for (int64_t i = 1; i <= end;) {
            const auto k = key(i);
            const int64_t last = LastOfRun(i, end, [&](int64_t j) { return key(j) == k; });
            if (last == end) {
                lastRuns[runs++] = {count, static_cast<uint64_t>(i), static_cast<uint64_t>(last)};
                offsets[count++] = {k.first, c + k.second, 0};
                break;
            }
            // Step i reaches a new cell (it reads another sample than the run before, or
            // it is the first step, whose cell is not the centre's); the steps after it
            // only where they move.
            const uint64_t fresh =
                1 + (last > i ? moves(static_cast<uint64_t>(i) + 1, static_cast<uint64_t>(last)) : 0);
            offsets[count++] = {k.first, c + k.second, fresh};
            *cells += fresh;
            i = last + 1;
        }
    }
    // The last run of each half reads one sample for every pixel (a corner of the bitmap
    // once the line is past it) and may hold very many cells. Let M be the cells of the
    // other entries, N the cells both last runs have over their common steps first ..
    // end, and B the cells one of them has past end. Every mean is floor(E + Q / T), E
    // the mean of the G last runs' samples (G = 1 or 2: E is whole or a half), T = M + B
    // + G N, |G Q| <= (G M + B) x the largest sample, Q not depending on N. While T > |G Q|
    // that floor is E (E - 1 for a negative Q) around a whole E and the whole below a
    // half E, whatever N is. N lies between half the common steps (no cell holds more
    // than two steps of the larger slope) and all of them: when even the smallest N
    // clears the bound, both runs take N = the steps and are not counted.
    if (runs > 0) {
        const uint64_t others = *cells;
        const bool shared = runs == 1 || lastRuns[0].first == lastRuns[1].first;
        const uint64_t first = lastRuns[0].first;
        const uint64_t end = runs == 1 ? lastRuns[0].last : std::min(lastRuns[0].last, lastRuns[1].last);
        const uint64_t steps = end - first + 1;
        uint64_t beyond[2] = {0, 0};
        bool near = shared;
        for (int h = 0; h < runs && near; ++h) {
            near = lastRuns[h].last - end <= 64;
            if (near && lastRuns[h].last > end)
                beyond[h] = moves(end + 1, lastRuns[h].last);
        }
        const auto g = static_cast<uint64_t>(runs);
        const uint64_t apart = beyond[0] + beyond[1];
        if (near && (g * others + apart) * largest < others + apart + g * ((steps + 1) / 2)) {
            for (int h = 0; h < runs; ++h) {
                offsets[lastRuns[h].entry].weight = steps + beyond[h];
                *cells += steps + beyond[h];
            }
        } else {
            for (int h = 0; h < runs; ++h) {
                const uint64_t fresh =
                    1 + (lastRuns[h].last > lastRuns[h].first ? moves(lastRuns[h].first + 1, lastRuns[h].last) : 0);
                offsets[lastRuns[h].entry].weight = fresh;
                *cells += fresh;
            }
        }
    }
    return count;
}

// acc[x - left] += weight x row[x + dx] over the rectangle's columns, columns clamped to
// the row.
template <typename T, typename Acc, uint32_t Channels>
void AddShiftedRow(Acc *acc, const T *row, int64_t left, int64_t right, int64_t dx, int64_t width, Acc weight)
{
    // Columns x with x + dx inside the row form one run; before and after it the edge pixel.
    const int64_t first = std::clamp<int64_t>(-dx, left, right);
    const int64_t last = std::clamp<int64_t>(width - dx, first, right);
    const T *edge0 = row;
    const T *edge1 = row + static_cast<size_t>(width - 1) * Channels;
    Acc *a = acc;
    for (int64_t x = left; x < first; ++x, a += Channels)
        for (uint32_t c = 0; c < Channels; ++c)
            a[c] += weight * edge0[c];
    const size_t run = static_cast<size_t>(last - first) * Channels;
    if (run > 0) {
        const T *s = row + static_cast<int64_t>(first + dx) * Channels;
        if (weight == 1)
            for (size_t k = 0; k < run; ++k)
                a[k] += s[k];
        else
            for (size_t k = 0; k < run; ++k)
                a[k] += weight * s[k];
        a += run;
    }
    for (int64_t x = last; x < right; ++x, a += Channels)
        for (uint32_t c = 0; c < Channels; ++c)
            a[c] += weight * edge1[c];
}

// One output row of the general path: the truncated mean over the offset list; rows[k]
// is the row that offset k reads.
template <typename T, typename Acc, uint32_t Channels>
void MotionRowCore(const void *const *rows, T *out, int64_t width, const MotionOffset *offsets,
                   uint64_t count, uint64_t cells, const RECT &rect, Acc *acc)
{
    const size_t samples = static_cast<size_t>(rect.right - rect.left) * Channels;
    std::fill(acc, acc + samples, Acc{0});
    for (uint64_t k = 0; k < count; ++k)
        AddShiftedRow<T, Acc, Channels>(acc, static_cast<const T *>(rows[k]), rect.left, rect.right,
                                        offsets[k].dx, width, static_cast<Acc>(offsets[k].weight));
    T *o = out + static_cast<size_t>(rect.left) * Channels;
    const Acc divisor = static_cast<Acc>(cells);
    for (size_t k = 0; k < samples; ++k)
        o[k] = static_cast<T>(acc[k] / divisor);
}

template <typename T>
void MotionRow(const void *const *rows, T *out, int64_t width, uint32_t channels,
               const MotionOffset *offsets, uint64_t count, uint64_t cells, const RECT &rect, void *acc, bool wide)
{
    if (wide) {
        auto *a = static_cast<uint64_t *>(acc);
        channels == 3 ? MotionRowCore<T, uint64_t, 3>(rows, out, width, offsets, count, cells, rect, a)
                      : MotionRowCore<T, uint64_t, 1>(rows, out, width, offsets, count, cells, rect, a);
    } else {
        auto *a = static_cast<uint32_t *>(acc);
        channels == 3 ? MotionRowCore<T, uint32_t, 3>(rows, out, width, offsets, count, cells, rect, a)
                      : MotionRowCore<T, uint32_t, 1>(rows, out, width, offsets, count, cells, rect, a);
    }
}

int32_t StartProgress(RowAccessContext *context, BitmapDescriptor *bitmap)
{
    return BitmapHasRegion(bitmap) ? InitRegionRowProgressFull(context, bitmap)
                                   : InitRowProgressFull(context, bitmap);
}

} // namespace

// The axis path along the rows in the bitmap's current orientation. Centred: the mean of
// dim columns from x - (dim - 1) / 2; one-directional: the pixel and dim / 2 columns
// after it (forward) or before it.
int32_t MotionAxisImpl(BitmapDescriptor *bitmap, uint64_t dim, int32_t unidirectional, int32_t forward)
{
    if (dim == 0)
        return RES_INVALID_PARAMETER;
    MotionAxisBuffers b;
    int32_t result = OpenRowAccess(bitmap, &b.context, ROW_ACCESS_WHOLE);
    if (result != RES_SUCCESS) {
        FreeMotionAxisBuffers(b);
        return result;
    }
    b.input = AllocRowBuffer(b.context);
    b.output = AllocRowBuffer(b.context);
    if (!b.input || !b.output) {
        FreeMotionAxisBuffers(b);
        return RES_NO_MEMORY;
    }
    RECT rect{};
    GetBitmapRegionBounds(bitmap, nullptr, &rect);
    result = StartProgress(b.context, bitmap);
    if (result != RES_SUCCESS) {
        FreeMotionAxisBuffers(b);
        return result;
    }

    const auto left = static_cast<int64_t>((dim - 1) / 2);
    const auto right = static_cast<int64_t>(dim / 2 + 1);
    int64_t lo = -left, hi = static_cast<int64_t>(dim / 2);
    if (unidirectional) {
        lo = forward ? 0 : -(right - 1);
        hi = forward ? right - 1 : 0;
    }
    const uint32_t channels = GetRowWorkChannels(b.context);
    const bool deep = GetRowWorkBitsPerChannel(b.context) == 16;
    const size_t rowBytes = GetRowWorkBytes(b.context);
    const int64_t width = bitmap->width;
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        result = ReadRow(b.context, b.input, y, nullptr, nullptr);
        if (result != RES_SUCCESS)
            break;
        std::memcpy(b.output, b.input, rowBytes);
        if (deep)
            MotionAxisRow(static_cast<const uint16_t *>(b.input), static_cast<uint16_t *>(b.output),
                          channels, width, rect.left, rect.right, lo, hi);
        else
            MotionAxisRow(static_cast<const uint8_t *>(b.input), static_cast<uint8_t *>(b.output),
                          channels, width, rect.left, rect.right, lo, hi);
        result = WriteRow(b.context, b.output, y, nullptr, 0);
        if (result != RES_SUCCESS)
            break;
    }
    FreeMotionAxisBuffers(b);
    if (result != RES_SUCCESS)
        return result;
    MarkBitmapModified(bitmap);
    return RES_SUCCESS;
}

// The general path: the mean over the rasterised line of dim cells, rows held in a ring.
int32_t MotionBlurImpl(BitmapDescriptor *bitmap, uint64_t dim, int32_t angle, int32_t unidirectional)
{
    if (!bitmap)
        return RES_FAILURE;
    if (dim == 0)
        return RES_INVALID_PARAMETER;
    MotionBuffers b;
    int32_t result = OpenRowAccess(bitmap, &b.context, ROW_ACCESS_WHOLE);
    if (result != RES_SUCCESS) {
        FreeMotionBuffers(b);
        return result;
    }
    const uint32_t channels = GetRowWorkChannels(b.context);
    const uint32_t bits = GetRowWorkBitsPerChannel(b.context);
    const size_t slotBytes = GetRowWorkBytes(b.context) + 4 * static_cast<size_t>(channels);
    const size_t samples = static_cast<size_t>(bitmap->width) * channels;
    const int64_t height = bitmap->height;
    const int64_t width = bitmap->width;
    // The line's cells merged by the sample they read: no more entries than the bitmap's
    // columns and rows give, whatever dim is.
    const uint64_t capacity = MotionOffsetCapacity(width, height);
    // The window of output row y covers rows y - c .. y - c + dim - 1 clamped into the
    // bitmap: never more than min(dim, height) distinct rows, so that many slots hold it
    // with image row k in slot k mod slots.
    const uint64_t slots = std::min<uint64_t>(dim, static_cast<uint64_t>(std::max<int64_t>(height, 1)));
    // Sums of up to dim + 1 samples stay in 32 bits while they cannot pass 2^32 - 1.
    const bool wide = (dim + 1) > UINT32_MAX / (bits == 16 ? 65535u : 255u);
    const size_t accBytes = wide ? sizeof(uint64_t) : sizeof(uint32_t);
    const bool fits = slots <= SIZE_MAX / slotBytes && capacity <= SIZE_MAX / sizeof(MotionOffset);
    if (fits) {
        b.ring = static_cast<void **>(AllocMemory(static_cast<size_t>(slots) * sizeof(void *)));
        b.ringRows = static_cast<uint8_t *>(AllocMemory(static_cast<size_t>(slots) * slotBytes));
        b.offsets = static_cast<MotionOffset *>(AllocMemoryFlags(static_cast<size_t>(capacity) * sizeof(MotionOffset), 1));
        b.offsetRows = static_cast<const void **>(AllocMemory(static_cast<size_t>(capacity) * sizeof(void *)));
        b.accumulator = AllocMemory(std::max<size_t>(samples, 1) * accBytes);
        b.output = AllocRowBuffer(b.context);
    }
    if (!fits || !b.ring || !b.ringRows || !b.offsets || !b.offsetRows || !b.accumulator || !b.output) {
        FreeMotionBuffers(b);
        return RES_NO_MEMORY;
    }
    for (uint64_t i = 0; i < slots; ++i)
        b.ring[i] = b.ringRows + static_cast<size_t>(i) * slotBytes;

    result = StartProgress(b.context, bitmap);
    if (result != RES_SUCCESS) {
        FreeMotionBuffers(b);
        return result;
    }
    uint64_t cells = 0;
    const uint64_t count = BuildMotionLine(dim, angle, b.offsets, unidirectional, width, height,
                                           bits == 16 ? 65535u : 255u, &cells);
    if (cells <= 1) {
        FreeMotionBuffers(b);
        return RES_SUCCESS;
    }

    RECT rect{};
    GetBitmapRegionBounds(bitmap, nullptr, &rect);
    const size_t rowBytes = GetRowWorkBytes(b.context);
    const auto c = static_cast<int64_t>(dim / 2);
    const auto span = static_cast<int64_t>(dim - 1);
    auto clampRow = [&](int64_t v) { return std::clamp<int64_t>(v, 0, height - 1); };
    // Each bitmap row is read once, in order, when a window first reaches it.
    int64_t nextRead = clampRow(int64_t{rect.top} - c);
    for (int32_t y = rect.top; y < rect.bottom && result == RES_SUCCESS; ++y) {
        const int64_t last = clampRow(y - c + span);
        for (; nextRead <= last && result == RES_SUCCESS; ++nextRead)
            result = ReadRow(b.context, b.ring[static_cast<uint64_t>(nextRead) % slots],
                             static_cast<int32_t>(nextRead), nullptr, nullptr);
        if (result != RES_SUCCESS)
            break;
        for (uint64_t k = 0; k < count; ++k)
            b.offsetRows[k] = b.ring[static_cast<uint64_t>(clampRow(y - c + b.offsets[k].row)) % slots];
        std::memset(b.output, 0, rowBytes);
        if (bits == 16)
            MotionRow(b.offsetRows, static_cast<uint16_t *>(b.output), width, channels, b.offsets, count, cells,
                      rect, b.accumulator, wide);
        else
            MotionRow(b.offsetRows, static_cast<uint8_t *>(b.output), width, channels, b.offsets, count, cells,
                      rect, b.accumulator, wide);
        result = WriteRow(b.context, b.output, y, nullptr, 0);
    }
    FreeMotionBuffers(b);
    return result;
}

PX_EXPORT int32_t PXAPI PX_MotionBlurBitmap(BitmapDescriptor *bitmap, uint32_t dim, int32_t angle,
                                            int32_t unidirectional)
{
    const int32_t check = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED);
    if (check != RES_SUCCESS)
        return check;
    if (dim < 3) {
        ReportProgressDone(bitmap);
        return RES_SUCCESS;
    }
    if (angle > 36000 || angle < -36000)
        return RES_INVALID_PARAMETER;

    // A one-directional line of dim pixels beyond the pixel itself is half of a line of
    // 2 x dim.
    const uint64_t pathDim = unidirectional ? uint64_t{dim} * 2 : uint64_t{dim};
    const int32_t flag = unidirectional ? 1 : 0;
    // Vertical paths run along the rows of the bitmap turned to orientation 5.
    switch (angle) {
    case 0:
    case 36000:
    case -36000:
    case 18000:
    case -18000:
        return WorkInOrientation(bitmap, 1, [&](BitmapDescriptor *b) {
            return MotionAxisImpl(b, pathDim, flag, angle == 18000 || angle == -18000 ? 0 : 1);
        });
    case 9000:
    case -27000:
    case 27000:
    case -9000:
        return WorkInOrientation(bitmap, 5, [&](BitmapDescriptor *b) {
            return MotionAxisImpl(b, pathDim, flag, angle == 9000 || angle == -27000 ? 1 : 0);
        });
    default:
        return WorkInOrientation(bitmap, 1, [&](BitmapDescriptor *b) {
            return MotionBlurImpl(b, pathDim, angle, flag);
        });
    }
}
