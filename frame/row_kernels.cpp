// Shared row kernels: each plain loop is the reference; the target variants compile the
// same body for wider registers.
#include "frame/row_kernels.h"

#include <immintrin.h>

namespace {

PX_ALWAYS_INLINE void InvertBytesBody(uint8_t *row, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        row[i] = static_cast<uint8_t>(~row[i]);
}

void InvertBytesScalar(uint8_t *row, size_t n) { InvertBytesBody(row, n); }

// Bitmaps are inverted far beyond the caches, so the loop runs at the speed of memory. The
// hardware prefetchers start again at every 4 KiB page; prefetching a kilobyte ahead keeps
// lines arriving across the page ends. Prefetches do not fault, so past the row's end they
// are harmless.
PX_TARGET_AVX2 void InvertBytesAvx2(uint8_t *row, size_t n) {
    constexpr size_t kAhead = 1024;
    const __m256i ones = _mm256_set1_epi8(-1);
    size_t i = 0;
    for (; i + 128 <= n; i += 128) {
        _mm_prefetch(reinterpret_cast<const char *>(row + i + kAhead), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char *>(row + i + kAhead + 64), _MM_HINT_T0);
        __m256i v[4];
        for (int k = 0; k < 4; ++k) v[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + i + 32 * k));
        for (int k = 0; k < 4; ++k)
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(row + i + 32 * k), _mm256_xor_si256(v[k], ones));
    }
    for (; i + 32 <= n; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(row + i), _mm256_xor_si256(v, ones));
    }
    for (; i < n; ++i) row[i] = static_cast<uint8_t>(~row[i]);
}
PX_TARGET_AVX512 void InvertBytesAvx512(uint8_t *row, size_t n) { InvertBytesBody(row, n); }

// The reference: four independent lookups per step keep the load ports busy.
void MapBytesScalar(uint8_t *row, size_t n, const uint8_t *table)
{
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const uint8_t a = table[row[i]], b = table[row[i + 1]];
        const uint8_t c = table[row[i + 2]], d = table[row[i + 3]];
        row[i] = a;
        row[i + 1] = b;
        row[i + 2] = c;
        row[i + 3] = d;
    }
    for (; i < n; ++i)
        row[i] = table[row[i]];
}

// The vector lookups split the table into sixteen rows of sixteen entries and let the
// byte shuffle pick within a row. The shuffle gives zero for an index with its top bit
// set, so a chain of indices x, x - 16, x - 32, ... reaches row k of a value below 128
// exactly at the steps 0..k; each step adds (by xor) the difference of row k and row
// k - 1, and the sum of the differences is row k itself. Values of 128 and up take the
// same chain over x ^ 128 with the upper eight rows, and the top bit of x picks between
// the two sums. Sixteen shuffles per 32 bytes, against three memory operations per byte
// for the scalar lookup; at 16 bytes a vector the shuffles cost more than they save.
struct TableDifferences {
    alignas(16) uint8_t rows[16][16];
    explicit TableDifferences(const uint8_t *table)
    {
        for (int k = 0; k < 16; ++k)
            for (int j = 0; j < 16; ++j)
                rows[k][j] = static_cast<uint8_t>(table[16 * k + j] ^ (k % 8 ? table[16 * (k - 1) + j] : 0));
    }
};

PX_TARGET_AVX2 void MapBytesAvx2(uint8_t *row, size_t n, const uint8_t *table)
{
    const TableDifferences d(table);
    __m256i rows[16];
    for (int k = 0; k < 16; ++k)
        rows[k] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(d.rows[k])));
    const __m256i step = _mm256_set1_epi8(16), top = _mm256_set1_epi8(static_cast<char>(0x80));
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + i));
        __m256i x = v, y = _mm256_xor_si256(v, top);
        __m256i low = _mm256_shuffle_epi8(rows[0], x), high = _mm256_shuffle_epi8(rows[8], y);
        for (int k = 1; k < 8; ++k) {
            x = _mm256_sub_epi8(x, step);
            y = _mm256_sub_epi8(y, step);
            low = _mm256_xor_si256(low, _mm256_shuffle_epi8(rows[k], x));
            high = _mm256_xor_si256(high, _mm256_shuffle_epi8(rows[k + 8], y));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(row + i), _mm256_blendv_epi8(low, high, v));
    }
    MapBytesScalar(row + i, n - i, table);
}

// Four partial tables, one per byte of each 32-bit word, so that runs of one value do not
// wait on their own increments; summed into the caller's counts at the end.
void CountBytesScalar(const uint8_t *row, size_t n, uint32_t *counts)
{
    uint32_t part[4][256] = {};
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        ++part[0][row[i]];
        ++part[1][row[i + 1]];
        ++part[2][row[i + 2]];
        ++part[3][row[i + 3]];
    }
    for (; i < n; ++i)
        ++part[0][row[i]];
    for (size_t v = 0; v < 256; ++v)
        counts[v] += part[0][v] + part[1][v] + part[2][v] + part[3][v];
}

} // namespace

const KernelTable<InvertBytesFn> kInvertBytes{InvertBytesScalar, nullptr, InvertBytesAvx2,
                                              InvertBytesAvx512};
const KernelTable<MapBytesFn> kMapBytes{MapBytesScalar, nullptr, MapBytesAvx2};
const KernelTable<CountBytesFn> kCountBytes{CountBytesScalar};
