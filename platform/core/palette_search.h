// Exact nearest palette entry by squared RGB distance (ties to the lowest index), with a
// small direct-mapped cache so that a repeated colour costs no search.
#pragma once

#include "pxproc/types.h"

#include <cstdint>
#include <cstring>

namespace pxcore {

constexpr uint32_t kNearestCacheSlots = 4096;
constexpr uint32_t kNearestCacheEmpty = 0xFFFFFFFFu;  // no 24-bit colour has this key

struct NearestCache {
    uint32_t key[kNearestCacheSlots];
    uint8_t index[kNearestCacheSlots];
};

inline void ClearNearestCache(NearestCache *cache) {
    std::memset(cache->key, 0xFF, sizeof(cache->key));
}

inline uint32_t NearestEntry(const PaletteEntry *palette, int32_t colours, uint32_t red, uint32_t green,
                             uint32_t blue) {
    uint32_t best = 0, bestDistance = UINT32_MAX;
    for (int32_t i = 0; i < colours; ++i) {
        int32_t dr = (int32_t)palette[i].red - (int32_t)red;
        int32_t dg = (int32_t)palette[i].green - (int32_t)green;
        int32_t db = (int32_t)palette[i].blue - (int32_t)blue;
        uint32_t distance = (uint32_t)(dr * dr + dg * dg + db * db);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = (uint32_t)i;
            if (distance == 0) break;
        }
    }
    return best;
}

inline uint32_t CachedNearest(NearestCache *cache, const PaletteEntry *palette, int32_t colours,
                              uint32_t red, uint32_t green, uint32_t blue) {
    uint32_t key = (red << 16) | (green << 8) | blue;
    uint32_t slot = ((key * 2654435761u) >> 20) & (kNearestCacheSlots - 1);
    if (cache->key[slot] != key) {
        cache->key[slot] = key;
        cache->index[slot] = (uint8_t)NearestEntry(palette, colours, red, green, blue);
    }
    return cache->index[slot];
}

}  // namespace pxcore
