// Shared row kernels: each plain loop is the reference; the target variants compile the
// same body for wider registers.
#include "frame/row_kernels.h"

namespace {

PX_ALWAYS_INLINE void InvertBytesBody(uint8_t *row, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        row[i] = static_cast<uint8_t>(~row[i]);
}

void InvertBytesScalar(uint8_t *row, size_t n) { InvertBytesBody(row, n); }
PX_TARGET_AVX2 void InvertBytesAvx2(uint8_t *row, size_t n) { InvertBytesBody(row, n); }
PX_TARGET_AVX512 void InvertBytesAvx512(uint8_t *row, size_t n) { InvertBytesBody(row, n); }

// A table lookup does not vectorise on these targets (no byte gather); four independent
// lookups per step keep the load ports busy.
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
const KernelTable<MapBytesFn> kMapBytes{MapBytesScalar};
const KernelTable<CountBytesFn> kCountBytes{CountBytesScalar};
