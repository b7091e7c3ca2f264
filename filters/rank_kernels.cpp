// Rank filter row kernels: each plain loop is the reference; the target variants compile
// the same body for wider registers, or are written in intrinsics with the same result.
#include "filters/rank_kernels.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

enum class Pick { Max, Min };

template <Pick P, typename S>
PX_ALWAYS_INLINE S Extreme(S a, S b) {
    if constexpr (P == Pick::Max)
        return a > b ? a : b;
    else
        return a < b ? a : b;
}

template <Pick P, typename S>
PX_ALWAYS_INLINE void PickRowsBody(S *to, const S *a, const S *b, size_t n) {
    for (size_t i = 0; i < n; ++i) to[i] = Extreme<P>(a[i], b[i]);
}

template <Pick P, typename S>
PX_ALWAYS_INLINE void FoldRowsBody(S *to, S *prefix, const S *row, const S *suffix, size_t n) {
    // `to` is never one of the other rows.
PX_IVDEP
    for (size_t i = 0; i < n; ++i) {
        const S m = Extreme<P>(prefix[i], row[i]);
        prefix[i] = m;
        to[i] = Extreme<P>(m, suffix[i]);
    }
}

// g runs from each block start, h back from each block end (blocks of n pixels); the
// window at k is then h[k] joined with g[k + (n - 1) ch], three comparisons a sample. The
// running extremes are serial along the row, so windows of up to kDoublingMost pixels
// take log2(n) + 1 whole-row passes instead (extremes of 2, 4, 8 ... pixels, then two of
// those overlapping), which run in vectors.
constexpr size_t kDoublingMost = 64;

template <Pick P, typename S>
PX_ALWAYS_INLINE void VanHerkBody(const S *padded, S *g, S *h, S *out, size_t width, size_t n, size_t ch) {
    const size_t length = width + n - 1;
    if (n <= kDoublingMost) {
        const S *from = padded;
        size_t span = 1;
        while (4 * span < n) {
            S *to = from == g ? h : g;
            const size_t count = (length - 2 * span + 1) * ch;
            const S *ahead = from + span * ch;
PX_IVDEP
            for (size_t k = 0; k < count; ++k) to[k] = Extreme<P>(from[k], ahead[k]);
            from = to;
            span *= 2;
        }
        // Four extremes of span pixels cover the window (overlapping where they must).
        const S *a1 = from + std::min(span, n - span) * ch, *a2 = from + std::min(2 * span, n - span) * ch;
        const S *a3 = from + (n - span) * ch;
PX_IVDEP
        for (size_t k = 0; k < width * ch; ++k)
            out[k] = Extreme<P>(Extreme<P>(from[k], a1[k]), Extreme<P>(a2[k], a3[k]));
        return;
    }
    for (size_t start = 0; start < length; start += n) {
        const size_t end = std::min(start + n, length);
        std::memcpy(g + start * ch, padded + start * ch, ch * sizeof(S));
        for (size_t k = (start + 1) * ch; k < end * ch; ++k) g[k] = Extreme<P>(g[k - ch], padded[k]);
        std::memcpy(h + (end - 1) * ch, padded + (end - 1) * ch, ch * sizeof(S));
        for (size_t k = (end - 1) * ch; k-- > start * ch;) h[k] = Extreme<P>(h[k + ch], padded[k]);
    }
    const S *gReach = g + (n - 1) * ch;
PX_IVDEP
    for (size_t k = 0; k < width * ch; ++k) out[k] = Extreme<P>(h[k], gReach[k]);
}

template <typename S>
PX_ALWAYS_INLINE void Sort2(S &a, S &b) {
    const S lo = a < b ? a : b;
    b = a < b ? b : a;
    a = lo;
}

// Columns of three sorted first (each shared by three neighbouring windows); the median is
// then the middle of max(lows), middle(middles) and min(highs).
template <typename S>
PX_ALWAYS_INLINE void Median3Body(const S *const *rows, S *work, S *out, size_t width, size_t ch) {
    const size_t length = (width + 2) * ch;
    S *lo = work, *mid = work + length, *hi = work + 2 * length;
    const S *r0 = rows[0], *r1 = rows[1], *r2 = rows[2];
    // The work rows and the input rows never overlap.
PX_IVDEP
    for (size_t k = 0; k < length; ++k) {
        S a = r0[k], b = r1[k], c = r2[k];
        Sort2(a, b);
        Sort2(b, c);
        Sort2(a, b);
        lo[k] = a;
        mid[k] = b;
        hi[k] = c;
    }
PX_IVDEP
    for (size_t k = 0; k < width * ch; ++k) {
        const S l = std::max(std::max(lo[k], lo[k + ch]), lo[k + 2 * ch]);
        const S u = std::min(std::min(hi[k], hi[k + ch]), hi[k + 2 * ch]);
        S m0 = mid[k], m1 = mid[k + ch], m2 = mid[k + 2 * ch];
        Sort2(m0, m1);
        Sort2(m1, m2);
        Sort2(m0, m1);
        S x = l, y = m1, z = u;
        Sort2(x, y);
        Sort2(y, z);
        Sort2(x, y);
        out[k] = y;
    }
}

// A 25-input median selection network (99 exchanges; output 12 is the median).
constexpr uint8_t kMedian25[][2] = {
    {0, 1},   {3, 4},   {2, 4},   {2, 3},   {6, 7},   {5, 7},   {5, 6},   {9, 10},  {8, 10},  {8, 9},
    {12, 13}, {11, 13}, {11, 12}, {15, 16}, {14, 16}, {14, 15}, {18, 19}, {17, 19}, {17, 18}, {21, 22},
    {20, 22}, {20, 21}, {23, 24}, {2, 5},   {3, 6},   {0, 6},   {0, 3},   {4, 7},   {1, 7},   {1, 4},
    {11, 14}, {8, 14},  {8, 11},  {12, 15}, {9, 15},  {9, 12},  {13, 16}, {10, 16}, {10, 13}, {20, 23},
    {17, 23}, {17, 20}, {21, 24}, {18, 24}, {18, 21}, {19, 22}, {8, 17},  {9, 18},  {0, 18},  {0, 9},
    {10, 19}, {1, 19},  {1, 10},  {11, 20}, {2, 20},  {2, 11},  {12, 21}, {3, 21},  {3, 12},  {13, 22},
    {4, 22},  {4, 13},  {14, 23}, {5, 23},  {5, 14},  {15, 24}, {6, 24},  {6, 15},  {7, 16},  {7, 19},
    {13, 21}, {15, 23}, {7, 13},  {7, 15},  {1, 9},   {3, 11},  {5, 17},  {11, 17}, {9, 17},  {4, 10},
    {6, 12},  {7, 14},  {4, 6},   {4, 7},   {12, 14}, {10, 14}, {6, 7},   {10, 12}, {6, 10},  {6, 17},
    {12, 17}, {7, 17},  {7, 10},  {12, 18}, {7, 12},  {10, 18}, {12, 20}, {10, 20}, {10, 12}};
constexpr size_t kMedian25Count = sizeof(kMedian25) / sizeof(kMedian25[0]);

// One exchange of the network over a block of B samples (indices known at compile time,
// so the whole network unrolls and each exchange is a pair of vector operations).
template <typename S, size_t B, size_t E>
PX_ALWAYS_INLINE void Exchange(S (&v)[25][B]) {
    S *a = v[kMedian25[E][0]], *b = v[kMedian25[E][1]];
    for (size_t j = 0; j < B; ++j) {
        const S lo = std::min(a[j], b[j]);
        b[j] = std::max(a[j], b[j]);
        a[j] = lo;
    }
}

template <typename S, size_t B, size_t... E>
PX_ALWAYS_INLINE void Network(S (&v)[25][B], std::index_sequence<E...>) {
    (Exchange<S, B, E>(v), ...);
}

template <typename S, size_t B>
PX_ALWAYS_INLINE void Median5Block(const S *const *rows, S *out, size_t first, size_t ch) {
    S v[25][B];
    for (size_t r = 0; r < 5; ++r)
        for (size_t dx = 0; dx < 5; ++dx) {
            const S *from = rows[r] + first + dx * ch;
            for (size_t j = 0; j < B; ++j) v[r * 5 + dx][j] = from[j];
        }
    Network<S, B>(v, std::make_index_sequence<kMedian25Count>());
    for (size_t j = 0; j < B; ++j) out[first + j] = v[12][j];
}

// Blocks of one 16-byte register per window position, so that most of the 25 stay in
// registers (the AVX2 kernel below holds them in 32-byte ones).
template <typename S>
PX_ALWAYS_INLINE void Median5Body(const S *const *rows, S *, S *out, size_t width, size_t ch) {
    constexpr size_t kBlock = 16 / sizeof(S);
    const size_t samples = width * ch;
    if (samples < kBlock) {
        for (size_t k = 0; k < samples; ++k) Median5Block<S, 1>(rows, out, k, ch);
        return;
    }
    // Whole blocks; the last one is taken from further left and repeats a few samples.
    for (size_t start = 0;; start += kBlock) {
        const size_t first = std::min(start, samples - kBlock);
        Median5Block<S, kBlock>(rows, out, first, ch);
        if (first + kBlock == samples) break;
    }
}

// Coarse counts move with every column step; the fine counts of a coarse bin move only
// when the median falls in it (from where they were last brought up to date, or counted
// afresh when that is cheaper).
template <typename C>
PX_ALWAYS_INLINE void HistogramMedianBodyOf(const HistogramMedianRow &a) {
    const auto clamp = [&](int64_t q) { return q < 0 ? 0 : (q > a.width - 1 ? a.width - 1 : q); };
    const auto column = [&](int64_t q) { return a.counts + static_cast<size_t>(q - a.spanFirst) * kColumnCounts; };
    const auto weight = [&](int64_t q, int64_t x) {
        int64_t w = 1;
        if (q == 0) w += std::max<int64_t>(0, a.before - x);
        if (q == a.width - 1) w += std::max<int64_t>(0, x + a.after - (a.width - 1));
        return static_cast<C>(w);
    };
    alignas(64) C coarse[16] = {};
    alignas(64) C fine[256];
    int64_t synced[16];
    for (int64_t &s : synced) s = INT64_MIN;
    const int64_t x0 = a.left;
    for (int64_t q = clamp(x0 - a.before); q <= clamp(x0 + a.after); ++q) {
        const uint16_t *from = column(q) + 256;
        const C w = weight(q, x0);
        for (size_t i = 0; i < 16; ++i) coarse[i] = static_cast<C>(coarse[i] + w * from[i]);
    }
    // The median's coarse bin k and fine offset v move little from pixel to pixel: the
    // counts below them are kept up to date with each move and the walks start there.
    uint32_t k = 0, belowCoarse = 0;
    while (k < 15 && belowCoarse + coarse[k] <= a.rank) belowCoarse += coarse[k++];
    int64_t fineBin = -1;  // the coarse bin whose fine offset v is kept
    uint32_t v = 0, belowFine = 0;
    for (int64_t x = x0; x < a.right; ++x) {
        if (x > x0) {
            const int64_t leave = clamp(x - 1 - a.before), enter = clamp(x + a.after);
            if (leave != enter) {
                const uint16_t *e = column(enter) + 256, *l = column(leave) + 256;
                int32_t delta = 0;
                for (uint32_t i = 0; i < 16; ++i) {
                    const int32_t d = static_cast<int32_t>(e[i]) - static_cast<int32_t>(l[i]);
                    coarse[i] = static_cast<C>(coarse[i] + d);
                    delta += i < k ? d : 0;
                }
                belowCoarse = static_cast<uint32_t>(static_cast<int64_t>(belowCoarse) + delta);
            }
            while (belowCoarse > a.rank) belowCoarse -= coarse[--k];
            while (k < 15 && belowCoarse + coarse[k] <= a.rank) belowCoarse += coarse[k++];
        }
        C *segment = fine + 16 * k;
        const int64_t first = clamp(x - a.before), last = clamp(x + a.after);
        bool kept = fineBin == static_cast<int64_t>(k);
        if (synced[k] == INT64_MIN || x - synced[k] > last - first + 1) {
            for (size_t i = 0; i < 16; ++i) segment[i] = 0;
            for (int64_t q = first; q <= last; ++q) {
                const uint16_t *from = column(q) + 16 * k;
                const C w = weight(q, x);
                for (size_t i = 0; i < 16; ++i) segment[i] = static_cast<C>(segment[i] + w * from[i]);
            }
            kept = false;
        } else {
            int32_t delta = 0;
            for (int64_t s = synced[k] + 1; s <= x; ++s) {
                const int64_t leave = clamp(s - 1 - a.before), enter = clamp(s + a.after);
                if (leave == enter) continue;
                const uint16_t *e = column(enter) + 16 * k, *l = column(leave) + 16 * k;
                for (uint32_t i = 0; i < 16; ++i) {
                    const int32_t d = static_cast<int32_t>(e[i]) - static_cast<int32_t>(l[i]);
                    segment[i] = static_cast<C>(segment[i] + d);
                    delta += i < v ? d : 0;
                }
            }
            if (kept) belowFine = static_cast<uint32_t>(static_cast<int64_t>(belowFine) + delta);
        }
        synced[k] = x;
        if (!kept) {
            v = 0;
            belowFine = 0;
        }
        const uint32_t target = a.rank - belowCoarse;  // the median's rank inside bin k
        while (belowFine > target) belowFine -= segment[--v];
        while (v < 15 && belowFine + segment[v] <= target) belowFine += segment[v++];
        fineBin = k;
        a.out[static_cast<size_t>(x) * a.stride] = static_cast<uint8_t>(16 * k + v);
    }
}

PX_ALWAYS_INLINE void HistogramMedianBody(const HistogramMedianRow &a) {
    // dim x dim up to 65025 fits 16-bit window counts.
    if (a.dim <= 255)
        HistogramMedianBodyOf<uint16_t>(a);
    else
        HistogramMedianBodyOf<uint32_t>(a);
}

// The walk in AVX2 registers for sides up to 255: a coarse block or a fine segment is 16
// counts of 16 bits, one register. Bins are found without branches: the prefix sums of the
// 16 counts compared with the rank give the number of bins wholly below it.
PX_TARGET_AVX2 PX_ALWAYS_INLINE __m256i Load16(const uint16_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

PX_TARGET_AVX2 PX_ALWAYS_INLINE __m256i PrefixSums16(__m256i v) {
    v = _mm256_add_epi16(v, _mm256_slli_si256(v, 2));
    v = _mm256_add_epi16(v, _mm256_slli_si256(v, 4));
    v = _mm256_add_epi16(v, _mm256_slli_si256(v, 8));
    // The low half's total, carried into every count of the high half.
    const __m256i total = _mm256_unpackhi_epi64(_mm256_shufflehi_epi16(v, 0xFF), _mm256_shufflehi_epi16(v, 0xFF));
    return _mm256_add_epi16(v, _mm256_permute2x128_si256(total, total, 0x08));
}

// How many of the 16 prefix sums are at or below `limit` (all unsigned 16-bit).
PX_TARGET_AVX2 PX_ALWAYS_INLINE uint32_t CountAtOrBelow(__m256i sums, __m256i limit) {
    const __m256i at = _mm256_cmpeq_epi16(_mm256_min_epu16(sums, limit), sums);
    return static_cast<uint32_t>(__builtin_popcount(static_cast<uint32_t>(_mm256_movemask_epi8(at)))) / 2;
}

// Window counts of the block at `offset` of every column of the window at x, each column
// by its copies.
PX_TARGET_AVX2 PX_ALWAYS_INLINE __m256i WindowCounts16(const HistogramMedianRow &a, int64_t x, size_t offset) {
    const int64_t first = std::max<int64_t>(x - a.before, 0), last = std::min(x + a.after, a.width - 1);
    const uint16_t *from = a.counts + static_cast<size_t>(first - a.spanFirst) * kColumnCounts + offset;
    __m256i sum = _mm256_setzero_si256();
    for (int64_t q = first; q <= last; ++q, from += kColumnCounts) {
        int64_t w = 1;
        if (q == 0) w += std::max<int64_t>(0, a.before - x);
        if (q == a.width - 1) w += std::max<int64_t>(0, x + a.after - (a.width - 1));
        sum = _mm256_add_epi16(sum, _mm256_mullo_epi16(Load16(from), _mm256_set1_epi16(static_cast<int16_t>(w))));
    }
    return sum;
}

PX_TARGET_AVX2 void HistogramMedianRow16Avx2(const HistogramMedianRow &a) {
    const int64_t lastColumn = a.width - 1;
    // Column q's counts; q clamped to the row first.
    const auto column = [&a, lastColumn](int64_t q) {
        q = q < 0 ? 0 : (q > lastColumn ? lastColumn : q);
        return a.counts + static_cast<size_t>(q - a.spanFirst) * kColumnCounts;
    };
    alignas(32) uint16_t fine[256];
    alignas(32) uint16_t below[16];
    int64_t synced[16];
    for (int64_t &s : synced) s = INT64_MIN;
    const __m256i rank = _mm256_set1_epi16(static_cast<int16_t>(a.rank));
    const int64_t x0 = a.left;
    __m256i coarse = WindowCounts16(a, x0, 256);
    // The columns entering and leaving at x, moved along with it (they stay on an edge
    // column while the window reaches past it; equal columns cancel).
    const uint16_t *enter = column(x0 + a.after), *leave = column(x0 - 1 - a.before);
    uint8_t *out = a.out + static_cast<size_t>(x0) * a.stride;
    for (int64_t x = x0; x < a.right; ++x, out += a.stride) {
        if (x > x0) {
            enter += x + a.after <= lastColumn ? kColumnCounts : 0;
            leave += x - 1 - a.before > 0 ? kColumnCounts : 0;
            coarse = _mm256_add_epi16(coarse, _mm256_sub_epi16(Load16(enter + 256), Load16(leave + 256)));
        }
        const __m256i sums = PrefixSums16(coarse);
        const uint32_t k = CountAtOrBelow(sums, rank);
        _mm256_store_si256(reinterpret_cast<__m256i *>(below), _mm256_sub_epi16(sums, coarse));
        const size_t offset = 16 * static_cast<size_t>(k);
        __m256i segment = _mm256_load_si256(reinterpret_cast<const __m256i *>(fine + offset));
        const int64_t last = synced[k];
        if (last == x - 1) {
            // The bin the median stays in: one step.
            segment = _mm256_add_epi16(segment, _mm256_sub_epi16(Load16(enter + offset), Load16(leave + offset)));
        } else if (last != INT64_MIN &&
                   x - last <= std::min(x + a.after, lastColumn) - std::max<int64_t>(x - a.before, 0) + 1) {
            // Fewer steps since the bin was last brought up to date than columns to count.
            for (int64_t s = last + 1; s <= x; ++s) {
                const uint16_t *e = column(s + a.after) + offset, *l = column(s - 1 - a.before) + offset;
                segment = _mm256_add_epi16(segment, _mm256_sub_epi16(Load16(e), Load16(l)));
            }
        } else {
            segment = WindowCounts16(a, x, offset);
        }
        _mm256_store_si256(reinterpret_cast<__m256i *>(fine + offset), segment);
        synced[k] = x;
        const __m256i target = _mm256_set1_epi16(static_cast<int16_t>(a.rank - below[k]));
        const uint32_t v = CountAtOrBelow(PrefixSums16(segment), target);
        *out = static_cast<uint8_t>(16 * k + v);
    }
}

PX_TARGET_AVX2 void HistogramMedianRowAvx2Walk(const HistogramMedianRow &a) {
    if (a.dim <= 255)
        HistogramMedianRow16Avx2(a);
    else
        HistogramMedianBodyOf<uint32_t>(a);
}

// The kernels of one body for every path.
#define PX_RANK_KERNELS_BELOW_AVX2(NAME, BODY, SIGNATURE, ARGS)          \
    void NAME##Scalar SIGNATURE { BODY ARGS; }                           \
    PX_TARGET_SSE41 void NAME##Sse41 SIGNATURE { BODY ARGS; }
#define PX_RANK_KERNELS(NAME, BODY, SIGNATURE, ARGS)                     \
    PX_RANK_KERNELS_BELOW_AVX2(NAME, BODY, SIGNATURE, ARGS)              \
    PX_TARGET_AVX2 void NAME##Avx2 SIGNATURE { BODY ARGS; }              \
    PX_TARGET_AVX512 void NAME##Avx512 SIGNATURE { BODY ARGS; }

PX_RANK_KERNELS(MaxRows8, (PickRowsBody<Pick::Max, uint8_t>),
                (uint8_t * to, const uint8_t *a, const uint8_t *b, size_t n), (to, a, b, n))
PX_RANK_KERNELS(MinRows8, (PickRowsBody<Pick::Min, uint8_t>),
                (uint8_t * to, const uint8_t *a, const uint8_t *b, size_t n), (to, a, b, n))
PX_RANK_KERNELS(MaxRows16, (PickRowsBody<Pick::Max, uint16_t>),
                (uint16_t * to, const uint16_t *a, const uint16_t *b, size_t n), (to, a, b, n))
PX_RANK_KERNELS(MinRows16, (PickRowsBody<Pick::Min, uint16_t>),
                (uint16_t * to, const uint16_t *a, const uint16_t *b, size_t n), (to, a, b, n))
PX_RANK_KERNELS(MaxFoldRows8, (FoldRowsBody<Pick::Max, uint8_t>),
                (uint8_t * to, uint8_t *p, const uint8_t *r, const uint8_t *s, size_t n), (to, p, r, s, n))
PX_RANK_KERNELS(MinFoldRows8, (FoldRowsBody<Pick::Min, uint8_t>),
                (uint8_t * to, uint8_t *p, const uint8_t *r, const uint8_t *s, size_t n), (to, p, r, s, n))
PX_RANK_KERNELS(MaxFoldRows16, (FoldRowsBody<Pick::Max, uint16_t>),
                (uint16_t * to, uint16_t *p, const uint16_t *r, const uint16_t *s, size_t n), (to, p, r, s, n))
PX_RANK_KERNELS(MinFoldRows16, (FoldRowsBody<Pick::Min, uint16_t>),
                (uint16_t * to, uint16_t *p, const uint16_t *r, const uint16_t *s, size_t n), (to, p, r, s, n))
PX_RANK_KERNELS(MaxAlongRow8, (VanHerkBody<Pick::Max, uint8_t>),
                (const uint8_t *p, uint8_t *g, uint8_t *h, uint8_t *o, size_t w, size_t n, size_t ch),
                (p, g, h, o, w, n, ch))
PX_RANK_KERNELS(MinAlongRow8, (VanHerkBody<Pick::Min, uint8_t>),
                (const uint8_t *p, uint8_t *g, uint8_t *h, uint8_t *o, size_t w, size_t n, size_t ch),
                (p, g, h, o, w, n, ch))
PX_RANK_KERNELS(MaxAlongRow16, (VanHerkBody<Pick::Max, uint16_t>),
                (const uint16_t *p, uint16_t *g, uint16_t *h, uint16_t *o, size_t w, size_t n, size_t ch),
                (p, g, h, o, w, n, ch))
PX_RANK_KERNELS(MinAlongRow16, (VanHerkBody<Pick::Min, uint16_t>),
                (const uint16_t *p, uint16_t *g, uint16_t *h, uint16_t *o, size_t w, size_t n, size_t ch),
                (p, g, h, o, w, n, ch))
PX_RANK_KERNELS(Median3Row8, (Median3Body<uint8_t>),
                (const uint8_t *const *r, uint8_t *w, uint8_t *o, size_t n, size_t ch), (r, w, o, n, ch))
PX_RANK_KERNELS(Median3Row16, (Median3Body<uint16_t>),
                (const uint16_t *const *r, uint16_t *w, uint16_t *o, size_t n, size_t ch), (r, w, o, n, ch))
PX_RANK_KERNELS_BELOW_AVX2(Median5Row8, (Median5Body<uint8_t>),
                           (const uint8_t *const *r, uint8_t *w, uint8_t *o, size_t n, size_t ch), (r, w, o, n, ch))
PX_RANK_KERNELS_BELOW_AVX2(Median5Row16, (Median5Body<uint16_t>),
                           (const uint16_t *const *r, uint16_t *w, uint16_t *o, size_t n, size_t ch),
                           (r, w, o, n, ch))
// The 5 x 5 network in AVX2 registers, one register per window position: 32 samples of 8
// bits or 16 of 16 bits at a time.
template <typename S>
PX_TARGET_AVX2 PX_ALWAYS_INLINE __m256i Min256(__m256i a, __m256i b) {
    if constexpr (sizeof(S) == 1)
        return _mm256_min_epu8(a, b);
    else
        return _mm256_min_epu16(a, b);
}
template <typename S>
PX_TARGET_AVX2 PX_ALWAYS_INLINE __m256i Max256(__m256i a, __m256i b) {
    if constexpr (sizeof(S) == 1)
        return _mm256_max_epu8(a, b);
    else
        return _mm256_max_epu16(a, b);
}

template <typename S, size_t E>
PX_TARGET_AVX2 PX_ALWAYS_INLINE void Exchange256(__m256i (&v)[25]) {
    const __m256i a = v[kMedian25[E][0]], b = v[kMedian25[E][1]];
    v[kMedian25[E][0]] = Min256<S>(a, b);
    v[kMedian25[E][1]] = Max256<S>(a, b);
}

template <typename S, size_t... E>
PX_TARGET_AVX2 PX_ALWAYS_INLINE void Network256(__m256i (&v)[25], std::index_sequence<E...>) {
    (Exchange256<S, E>(v), ...);
}

template <typename S>
PX_TARGET_AVX2 void Median5RowAvx2(const S *const *rows, S *, S *out, size_t width, size_t ch) {
    constexpr size_t kBlock = 32 / sizeof(S);
    const size_t samples = width * ch;
    if (samples < kBlock) {
        for (size_t k = 0; k < samples; ++k) Median5Block<S, 1>(rows, out, k, ch);
        return;
    }
    for (size_t start = 0;; start += kBlock) {
        const size_t first = std::min(start, samples - kBlock);
        __m256i v[25];
        for (size_t r = 0; r < 5; ++r)
            for (size_t dx = 0; dx < 5; ++dx)
                v[r * 5 + dx] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(rows[r] + first + dx * ch));
        Network256<S>(v, std::make_index_sequence<kMedian25Count>());
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + first), v[12]);
        if (first + kBlock == samples) break;
    }
}


void HistogramMedianRowScalar(const HistogramMedianRow &row) { HistogramMedianBody(row); }
PX_TARGET_SSE41 void HistogramMedianRowSse41(const HistogramMedianRow &row) { HistogramMedianBody(row); }

#undef PX_RANK_KERNELS
#undef PX_RANK_KERNELS_BELOW_AVX2

} // namespace

#define PX_RANK_TABLE(NAME) {NAME##Scalar, NAME##Sse41, NAME##Avx2, NAME##Avx512}
const KernelTable<PickRows8Fn> kMaxRows8 PX_RANK_TABLE(MaxRows8), kMinRows8 PX_RANK_TABLE(MinRows8);
const KernelTable<PickRows16Fn> kMaxRows16 PX_RANK_TABLE(MaxRows16), kMinRows16 PX_RANK_TABLE(MinRows16);
const KernelTable<FoldRows8Fn> kMaxFoldRows8 PX_RANK_TABLE(MaxFoldRows8), kMinFoldRows8 PX_RANK_TABLE(MinFoldRows8);
const KernelTable<FoldRows16Fn> kMaxFoldRows16 PX_RANK_TABLE(MaxFoldRows16),
    kMinFoldRows16 PX_RANK_TABLE(MinFoldRows16);
const KernelTable<VanHerkRow8Fn> kMaxAlongRow8 PX_RANK_TABLE(MaxAlongRow8), kMinAlongRow8 PX_RANK_TABLE(MinAlongRow8);
const KernelTable<VanHerkRow16Fn> kMaxAlongRow16 PX_RANK_TABLE(MaxAlongRow16),
    kMinAlongRow16 PX_RANK_TABLE(MinAlongRow16);
const KernelTable<MedianRow8Fn> kMedian3Row8 PX_RANK_TABLE(Median3Row8),
    kMedian5Row8{Median5Row8Scalar, Median5Row8Sse41, Median5RowAvx2<uint8_t>, nullptr};
const KernelTable<MedianRow16Fn> kMedian3Row16 PX_RANK_TABLE(Median3Row16),
    kMedian5Row16{Median5Row16Scalar, Median5Row16Sse41, Median5RowAvx2<uint16_t>, nullptr};
const KernelTable<HistogramMedianRowFn> kHistogramMedianRow{HistogramMedianRowScalar, HistogramMedianRowSse41,
                                                             HistogramMedianRowAvx2Walk, nullptr};
#undef PX_RANK_TABLE
