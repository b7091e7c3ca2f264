// Internals of the colour-space module shared between its source files.
#pragma once

#include "tone/color_space.h"

#include <cstdint>
#include <cstring>

namespace colorspace {

// Unaligned little-endian field access inside packed space pixels.
inline uint16_t Load16(const uint8_t *p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline uint32_t Load32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void Store16(uint8_t *p, uint32_t v) {
    const uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(p, &w, sizeof w);
}
inline void Store32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, sizeof v); }

template <typename T>
inline T Clamp(T v, T lo, T hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// Table-driven L*a*b* over pixels first..end-1 (tables filled by FillLabTables).
void LabTableRowsForward8(const LabTables *tables, const uint8_t *bgr, uint8_t *lab,
                          int32_t first, int32_t end);
void LabTableRowsBack8(const LabTables *tables, const uint8_t *lab, uint8_t *bgr, int32_t first,
                       int32_t end);
void LabTableRowsForward16(const LabTables *tables, const uint16_t *bgr, uint8_t *lab,
                           int32_t first, int32_t end);
void LabTableRowsBack16(const LabTables *tables, const uint8_t *lab, uint16_t *bgr,
                        int32_t first, int32_t end);

}  // namespace colorspace
