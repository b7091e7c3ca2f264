// Internal records of the drawing layer: the objects behind pen, brush, palette and
// bitmap handles, and the device context with its state, clip and path.
#pragma once

#include "platform/win/gdi_object.h"
#include "pxproc/gdi.h"
#include "pxproc/kernel.h"

#include <cstdint>
#include <vector>

namespace pxgdi {

// Objects this layer makes. An object in use by a context (selected or saved) is freed
// only when its last use ends, so a premature DeleteObject cannot leave a dangling one.
struct alignas(8) OwnedObject {
    GdiObjectHeader header;
    uint32_t uses;
    bool doomed; // DeleteObject seen while in use
};

struct PenObject : OwnedObject {
    int32_t style;
    int32_t width;
    ColorValue colour;
};

struct BrushObject : OwnedObject {
    bool hollow;
    ColorValue colour;
};

struct PaletteObject : OwnedObject {
    int32_t count;
    PaletteEntry entries[256];
};

struct BitmapObject : OwnedObject {
    BitmapDescriptor bitmap; // owned pixels; none for the stock bitmap
};

struct Span {
    int32_t left, right; // columns, right exclusive
};

// Rows of spans from top; an inactive clip lets everything through.
struct Clip {
    bool active = false;
    int32_t top = 0;
    std::vector<std::vector<Span>> rows;
};

struct DcState {
    PenObject *pen = nullptr;
    BrushObject *brush = nullptr;
    PaletteObject *palette = nullptr;
    BitmapObject *bitmap = nullptr; // memory contexts only
    POINT position{0, 0};
    Clip clip;
};

// The format a memory context and its compatible bitmaps take.
struct SurfaceFormat {
    int32_t bitsPerPixel = 24;
    int32_t colorOrder = BITMAP_ORDER_BGR;
    int32_t paletteEntries = 0;
    PaletteEntry palette[256];
};

struct DeviceContext {
    uint32_t magic;
    bool memory;               // made by CreateCompatibleDC
    BitmapDescriptor *target;  // a bitmap context's bitmap
    SurfaceFormat format;
    DcState state;
    std::vector<DcState> saved;
    bool recording = false; // between BeginPath and EndPath
    bool pathReady = false;
    std::vector<std::vector<POINT>> figures; // closed when filled or clipped
    bool figureOpen = false;
};

constexpr uint32_t kDcMagic = 0x44435831u;

// Live checks (null for anything else).
DeviceContext *AsDC(HDC dc);
OwnedObject *AsOwned(HGDIOBJ object, uint32_t kind);
// The bitmap a context draws into, or null.
BitmapDescriptor *SurfaceOf(DeviceContext *dc);
// Whether the layer can draw on a bitmap of this kind.
bool IsDrawable(const BitmapDescriptor *bitmap);
void Retain(OwnedObject *o);
void Release(OwnedObject *o);
// Rows of spans of the interior of the figures (even-odd, pixel centres), clipped to
// rows 0..height-1.
Clip FigureInterior(const std::vector<std::vector<POINT>> &figures, int32_t height);

} // namespace pxgdi
