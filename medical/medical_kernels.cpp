// Row kernels of the medical family. Table gathers stay scalar loops: the processor's
// gather instructions do not beat one load per sample here. The gathers read eight
// samples into registers before their eight results are stored, so a result row may
// overlay its source row from the same start or before it.
#include "medical/medical_kernels.h"

#include <cstring>

namespace {

inline uint64_t Load64(const uint8_t *p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline uint32_t Load32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void Store64(uint8_t *p, uint64_t v) { std::memcpy(p, &v, 8); }

inline uint64_t Gather4(uint64_t words, const uint8_t *table) {
    return static_cast<uint64_t>(table[words & 0xFFFF]) | static_cast<uint64_t>(table[(words >> 16) & 0xFFFF]) << 8 |
           static_cast<uint64_t>(table[(words >> 32) & 0xFFFF]) << 16 | static_cast<uint64_t>(table[words >> 48]) << 24;
}

void MapWordsToBytesScalar(const uint8_t *words, uint8_t *bytes, size_t n, const uint8_t *table) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const uint64_t a = Load64(words + 2 * i), b = Load64(words + 2 * i + 8);
        Store64(bytes + i, Gather4(a, table) | Gather4(b, table) << 32);
    }
    for (; i < n; ++i) bytes[i] = table[words[2 * i] | (static_cast<uint32_t>(words[2 * i + 1]) << 8)];
}

// Two packed samples (three bytes, little-endian) to their two results.
inline uint64_t GatherPair(uint32_t pair, const uint8_t *table) {
    return static_cast<uint64_t>(table[pair & 0xFFF]) | static_cast<uint64_t>(table[(pair >> 12) & 0xFFF]) << 8;
}

void MapPackedToBytesScalar(const uint8_t *packed, uint8_t *bytes, size_t n, const uint8_t *table) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const uint8_t *p = packed + i / 2 * 3;
        const uint64_t a = Load64(p);     // pairs 0 and 1, two bytes of pair 2
        const uint32_t b = Load32(p + 8);  // the last byte of pair 2, pair 3
        const uint64_t v = GatherPair(static_cast<uint32_t>(a), table) |
                           GatherPair(static_cast<uint32_t>(a >> 24), table) << 16 |
                           GatherPair(static_cast<uint32_t>((a >> 48) | (static_cast<uint64_t>(b) << 16)), table) << 32 |
                           GatherPair(b >> 8, table) << 48;
        Store64(bytes + i, v);
    }
    for (; i < n; ++i) {
        const uint8_t *p = packed + i / 2 * 3;
        const uint32_t word = p[i & 1] | (static_cast<uint32_t>(p[(i & 1) + 1]) << 8);
        bytes[i] = table[(i & 1) ? word >> 4 : word & 0xFFFu];
    }
}

}  // namespace

const KernelTable<MapWordsToBytesFn> kMapWordsToBytes{MapWordsToBytesScalar};
const KernelTable<MapPackedToBytesFn> kMapPackedToBytes{MapPackedToBytesScalar};
