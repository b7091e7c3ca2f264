// Common header of every GDI-like object handed out as a handle (regions, pens, brushes,
// palettes, bitmaps). DeleteObject reads the kind to release the object.
#pragma once

#include <cstdint>

constexpr uint32_t GDI_OBJECT_MAGIC = 0x47444930u; // "GDI0"

enum GdiObjectKind : uint32_t {
    GDI_KIND_REGION = 1,
    GDI_KIND_PEN = 2,
    GDI_KIND_BRUSH = 3,
    GDI_KIND_PALETTE = 4,
    GDI_KIND_BITMAP = 5,
};

struct GdiObjectHeader {
    uint32_t magic;     // GDI_OBJECT_MAGIC while the object lives
    uint32_t kind;      // GdiObjectKind
    uint32_t stock;     // non-zero for stock objects, which DeleteObject leaves alone
    uint32_t reserved;
};

// Region objects are owned by the region engine; DeleteObject hands them back to it.
void DestroyRegionObject(GdiObjectHeader *region);
