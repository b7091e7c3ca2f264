// Drawing objects and device contexts: creation, selection, deletion, saved states and
// palettes. Every handle is checked against the live set before use.
#include "platform/core/kernel_internal.h"
#include "platform/view/region_spans.h"
#include "platform/win/gdi_internal.h"

#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

namespace pxgdi {
namespace {

// A handle is the address of its object and counts as valid while that address is in one of the
// two sets below. Creation inserts it, AsDC and AsOwned look it up before reading through it, and
// deletion takes it out. Selecting or saving an object raises its use count; DeleteObject marks an
// object still in use, and the last release then frees it. The mutex is not recursive, so code
// that holds it must call releaseLocked and destroy, not Retain or Release.
std::mutex g_lock; // guards the live sets and use counts
std::unordered_set<const void *> g_objects;
std::unordered_set<const void *> g_contexts;

template <class T>
T makeStock(uint32_t kind) {
    // Value-initialisation leaves uses at 0 and doomed false. The stock flag of 1 set below makes
    // Retain, releaseLocked and DeleteObject pass the object by, so those two fields keep these
    // values.
    T o{};
    o.header = GdiObjectHeader{GDI_OBJECT_MAGIC, kind, 1, 0};
    return o;
}

PenObject stockPen(ColorValue c, int32_t style) {
    PenObject p = makeStock<PenObject>(GDI_KIND_PEN);
    p.style = style, p.width = 1, p.colour = c;
    return p;
}

BrushObject stockBrush(ColorValue c, bool hollow) {
    BrushObject b = makeStock<BrushObject>(GDI_KIND_BRUSH);
    b.hollow = hollow, b.colour = c;
    return b;
}

PaletteObject stockPalette() {
    PaletteObject p = makeStock<PaletteObject>(GDI_KIND_PALETTE);
    p.count = 2;
    p.entries[0] = PaletteEntry{0, 0, 0, 0};
    p.entries[1] = PaletteEntry{255, 255, 255, 0};
    return p;
}

struct StockSet {
    // GetStockObject indexes this array with the stock constant itself, so the order must follow
    // the constants from WHITE_BRUSH to NULL_BRUSH. The hollow brush comes last.
    BrushObject brushes[6] = {stockBrush(0xFFFFFF, false), stockBrush(0xC0C0C0, false), stockBrush(0x808080, false),
                              stockBrush(0x404040, false), stockBrush(0x000000, false), stockBrush(0, true)};
    // Indexed by the constant minus WHITE_PEN. newContext also relies on entry 1 being the solid
    // black pen.
    PenObject pens[3] = {stockPen(0xFFFFFF, PS_SOLID), stockPen(0x000000, PS_SOLID), stockPen(0, PS_NULL)};
    PaletteObject palette = stockPalette();
    BitmapObject bitmap = makeStock<BitmapObject>(GDI_KIND_BITMAP); // a memory context's empty surface
    // The addresses are registered here, once the members sit in their final place, because the
    // helpers above return by value. The inserts take no lock, so registerNew, AsOwned and
    // DeleteObject call stock() before they touch g_objects.
    StockSet() {
        for (auto &b : brushes) g_objects.insert(&b);
        for (auto &p : pens) g_objects.insert(&p);
        g_objects.insert(&palette);
        g_objects.insert(&bitmap);
    }
};

StockSet &stock() {
    static StockSet s;
    return s;
}

// Makes a finished object visible as a handle. If the insertion throws, the object is deleted and
// null comes back, so CreatePen, CreateSolidBrush and CreatePaletteHandle can return the result
// directly.
template <class T>
T *registerNew(T *o) {
    if (!o) return nullptr;
    stock(); // the live set starts with the stock objects
    std::lock_guard<std::mutex> guard(g_lock);
    try {
        g_objects.insert(o);
    } catch (...) {
        delete o;
        return nullptr;
    }
    return o;
}

// The object is zeroed and not yet in the live set: the caller fills it in first and then passes
// it to registerNew.
template <class T>
T *newOwned(uint32_t kind) {
    T *o = new (std::nothrow) T{};
    if (o) o->header = GdiObjectHeader{GDI_OBJECT_MAGIC, kind, 0, 0};
    return o;
}

// Caller holds the lock and has taken the object out of the live set.
void destroy(OwnedObject *o) {
    // The kind is still needed after the magic is cleared: OwnedObject has no virtual destructor,
    // so the delete must go through the type the object was created as.
    o->header.magic = 0;
    switch (o->header.kind) {
    case GDI_KIND_PEN: delete static_cast<PenObject *>(o); break;
    case GDI_KIND_BRUSH: delete static_cast<BrushObject *>(o); break;
    case GDI_KIND_PALETTE: delete static_cast<PaletteObject *>(o); break;
    case GDI_KIND_BITMAP: {
        auto *b = static_cast<BitmapObject *>(o);
        if (b->bitmap.flags & BITMAP_FLAG_ALLOCATED) FreeBitmap(&b->bitmap);
        delete b;
        break;
    }
    default: break;
    }
}

// Expects g_lock to be held. A count of 0 alone does not free an object, since an unselected pen
// must stay usable; it also has to be doomed. Example: a pen selected in two contexts and then
// deleted goes from 2 uses to 1 and survives, then to 0 and is destroyed.
void releaseLocked(OwnedObject *o) {
    if (!o || o->header.stock) return;
    if (o->uses) --o->uses;
    if (o->uses == 0 && o->doomed) {
        g_objects.erase(o);
        destroy(o);
    }
}

void releaseState(DcState &s) {
    std::lock_guard<std::mutex> guard(g_lock);
    releaseLocked(s.pen);
    releaseLocked(s.brush);
    releaseLocked(s.palette);
    releaseLocked(s.bitmap);
    // The pointers are cleared so that releasing the same state again would be harmless to the
    // counts.
    s.pen = nullptr, s.brush = nullptr, s.palette = nullptr, s.bitmap = nullptr;
}

// Retain takes the lock itself for each object, so this must be called without it, as must
// releaseState.
void retainState(const DcState &s) {
    Retain(s.pen);
    Retain(s.brush);
    Retain(s.palette);
    Retain(s.bitmap);
}

void formatOf(const BitmapDescriptor *b, SurfaceFormat *f) {
    f->bitsPerPixel = b->bitsPerPixel;
    f->colorOrder = b->colorOrder;
    // Just the first paletteEntries entries of f->palette carry meaning afterwards. A deeper
    // bitmap leaves the count at 0 and the array untouched.
    f->paletteEntries = 0;
    if (b->bitsPerPixel <= 8 && b->palette && b->paletteEntries > 0) {
        f->paletteEntries = b->paletteEntries < 256 ? b->paletteEntries : 256;
        std::memcpy(f->palette, b->palette, sizeof(PaletteEntry) * static_cast<size_t>(f->paletteEntries));
    }
}

HDC newContext(bool memory, BitmapDescriptor *target, const SurfaceFormat &format) {
    auto *dc = new (std::nothrow) DeviceContext{};
    if (!dc) return nullptr;
    dc->magic = kDcMagic;
    dc->memory = memory;
    dc->target = target;
    dc->format = format;
    StockSet &s = stock();
    // A new context starts with a black pen, a white brush and the two-entry palette. Stock
    // objects are not counted, so no Retain is needed here.
    dc->state.pen = &s.pens[1];
    dc->state.brush = &s.brushes[0];
    dc->state.palette = &s.palette;
    dc->state.bitmap = memory ? &s.bitmap : nullptr;
    std::lock_guard<std::mutex> guard(g_lock);
    try {
        g_contexts.insert(dc);
    } catch (...) {
        delete dc;
        return nullptr;
    }
    return dc;
}

} // namespace

DeviceContext *AsDC(HDC dc) {
    if (!dc) return nullptr;
    std::lock_guard<std::mutex> guard(g_lock);
    // The address is looked up before it is cast, so a stale or foreign handle is turned down
    // without being read.
    return g_contexts.count(dc) ? static_cast<DeviceContext *>(dc) : nullptr;
}

OwnedObject *AsOwned(HGDIOBJ object, uint32_t kind) {
    if (!object) return nullptr;
    stock();
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_objects.count(object)) return nullptr;
    auto *o = static_cast<OwnedObject *>(object);
    // Kind 0 accepts an object of any kind. A doomed object is still in the set but is refused, so
    // after DeleteObject its handle can't be selected again even though a context goes on drawing
    // with it.
    return (kind == 0 || o->header.kind == kind) && !o->doomed ? o : nullptr;
}

BitmapDescriptor *SurfaceOf(DeviceContext *dc) {
    if (!dc) return nullptr;
    // A bitmap context draws into its fixed target, a memory context into whatever bitmap is
    // selected. The stock bitmap has no allocated flag, so a fresh memory context yields null.
    if (!dc->memory) return dc->target;
    BitmapObject *b = dc->state.bitmap;
    return b && (b->bitmap.flags & BITMAP_FLAG_ALLOCATED) ? &b->bitmap : nullptr;
}

bool IsDrawable(const BitmapDescriptor *b) {
    if (!b || b->size != PX_DESCRIPTOR_SIZE || !pxcore::HasPixels(b)) return false;
    const int32_t bpp = b->bitsPerPixel;
    // Depth 12 is refused, and the orientation has to be 1 to 8, the values viewOf can map.
    if (bpp == 12 || b->orientation < 1 || b->orientation > 8) return false;
    // Palette depths need their palette to find the nearest entry.
    return bpp > 8 || (b->palette && b->paletteEntries > 0);
}

void Retain(OwnedObject *o) {
    if (!o || o->header.stock) return;
    std::lock_guard<std::mutex> guard(g_lock);
    ++o->uses;
}

void Release(OwnedObject *o) {
    std::lock_guard<std::mutex> guard(g_lock);
    releaseLocked(o);
}

} // namespace pxgdi

using namespace pxgdi;

extern "C" {

// The context keeps the caller's pointer and DeleteDC does not free it, so the bitmap has to
// outlive the context.
HDC CreateBitmapDC(BitmapDescriptor *bitmap) {
    if (!IsDrawable(bitmap)) return nullptr;
    SurfaceFormat f;
    formatOf(bitmap, &f);
    return newContext(false, bitmap, f);
}

BOOL DeleteDC(HDC handle) {
    DeviceContext *dc;
    {
        // The handle leaves the live set first, so later lookups fail while the context is torn
        // down. This scope must end before releaseState, which locks the same mutex.
        std::lock_guard<std::mutex> guard(g_lock);
        if (!handle || !g_contexts.count(handle)) return FALSE;
        g_contexts.erase(handle);
        dc = static_cast<DeviceContext *>(handle);
    }
    releaseState(dc->state);
    for (auto &s : dc->saved) releaseState(s);
    dc->magic = 0;
    delete dc;
    return TRUE;
}

int32_t DeleteBitmapDC(HDC dc) { return DeleteDC(dc) ? RES_SUCCESS : RES_INVALID_PARAMETER; }

HDC CreateCompatibleDC(HDC handle) {
    // A null handle keeps the defaults of SurfaceFormat, 24 bits in BGR order. Otherwise the new
    // context follows the surface of the given one, or its stored format when it has no surface.
    SurfaceFormat f;
    if (handle) {
        DeviceContext *dc = AsDC(handle);
        if (!dc) return nullptr;
        const BitmapDescriptor *surface = SurfaceOf(dc);
        if (surface)
            formatOf(surface, &f);
        else
            f = dc->format;
    }
    return newContext(true, nullptr, f);
}

HBITMAP CreateCompatibleBitmap(HDC handle, int32_t width, int32_t height) {
    DeviceContext *dc = AsDC(handle);
    if (!dc || width <= 0 || height <= 0) return nullptr;
    SurfaceFormat f = dc->format;
    // A memory context that still holds the stock bitmap has no surface, so the format it was
    // created with decides the depth of the new bitmap.
    if (const BitmapDescriptor *surface = SurfaceOf(dc)) formatOf(surface, &f);
    auto *b = newOwned<BitmapObject>(GDI_KIND_BITMAP);
    if (!b) return nullptr;
    const bool palettized = f.bitsPerPixel <= 8;
    PaletteEntry palette[256];
    if (palettized) {
        // A bitmap of a palette depth takes the context's colours, padded with black.
        std::memset(palette, 0, sizeof(palette));
        std::memcpy(palette, f.palette, sizeof(PaletteEntry) * static_cast<size_t>(f.paletteEntries));
    }
    if (CreateBitmap(&b->bitmap, PX_DESCRIPTOR_SIZE, 1, width, height, f.bitsPerPixel, f.colorOrder,
                     palettized && f.paletteEntries ? palette : nullptr, BITMAP_ORIENTATION_TOP_LEFT, nullptr,
                     0) != RES_SUCCESS) {
        delete b;
        return nullptr;
    }
    if (!registerNew(b)) return nullptr;
    return b;
}

BitmapDescriptor *GetBitmapObjectDescriptor(HBITMAP bitmap) {
    // The stock bitmap is a live object but has no pixels to describe, hence the separate test.
    // The descriptor returned lies inside the object and goes away with it.
    auto *b = static_cast<BitmapObject *>(AsOwned(bitmap, GDI_KIND_BITMAP));
    return b && !b->header.stock ? &b->bitmap : nullptr;
}

HGDIOBJ GetStockObject(int32_t object) {
    StockSet &s = stock();
    if (object >= WHITE_BRUSH && object <= NULL_BRUSH) return &s.brushes[object];
    if (object >= WHITE_PEN && object <= NULL_PEN) return &s.pens[object - WHITE_PEN];
    if (object == DEFAULT_PALETTE) return &s.palette;
    return nullptr;
}

HPEN CreatePen(int32_t style, int32_t width, ColorValue colour) {
    if (style < PS_SOLID || style > PS_INSIDEFRAME) return nullptr;
    auto *p = newOwned<PenObject>(GDI_KIND_PEN);
    if (!p) return nullptr;
    p->style = style;
    // Zero and negative widths become 1, which Stroke treats as a thin pen.
    p->width = width < 1 ? 1 : width;
    p->colour = colour & 0xFFFFFFu;
    return registerNew(p);
}

HBRUSH CreateSolidBrush(ColorValue colour) {
    auto *b = newOwned<BrushObject>(GDI_KIND_BRUSH);
    if (!b) return nullptr;
    b->colour = colour & 0xFFFFFFu;
    return registerNew(b);
}

HGDIOBJ SelectObject(HDC handle, HGDIOBJ object) {
    DeviceContext *dc = AsDC(handle);
    if (!dc || !object) return nullptr;
    OwnedObject *o = AsOwned(object, 0);
    if (!o) {
        // Regions are not in g_objects. Selecting one sets the clip, and the region kind from
        // SelectClipRgn is returned in place of a previous handle.
        if (IsRegionObject(object)) return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(SelectClipRgn(handle, object)));
        return nullptr;
    }
    OwnedObject *old;
    switch (o->header.kind) {
    case GDI_KIND_PEN:
        old = dc->state.pen;
        dc->state.pen = static_cast<PenObject *>(o);
        break;
    case GDI_KIND_BRUSH:
        old = dc->state.brush;
        dc->state.brush = static_cast<BrushObject *>(o);
        break;
    case GDI_KIND_BITMAP:
        // The surface of a bitmap context is fixed, so selecting a bitmap into it fails and leaves
        // its state unchanged.
        if (!dc->memory) return nullptr;
        old = dc->state.bitmap;
        dc->state.bitmap = static_cast<BitmapObject *>(o);
        break;
    default: return nullptr; // palettes go through SelectPalette
    }
    Retain(o);
    // If the old object was doomed and this was its last use, Release frees it. From here on its
    // pointer may be returned but not read through.
    Release(old);
    return old;
}

BOOL DeleteObject(HGDIOBJ object) {
    if (!object) return FALSE;
    stock();
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (g_objects.count(object)) {
            auto *o = static_cast<OwnedObject *>(object);
            // Deleting a stock object reports success and changes nothing.
            if (o->header.stock) return TRUE;
            if (o->uses) {
                o->doomed = true; // freed when its last context lets go
                return TRUE;
            }
            g_objects.erase(object);
            destroy(o);
            return TRUE;
        }
    }
    // Reached after the lock is dropped, for addresses that are not in g_objects. The region
    // engine releases its own objects.
    if (IsRegionObject(object)) {
        DestroyRegionObject(static_cast<GdiObjectHeader *>(object));
        return TRUE;
    }
    return FALSE;
}

HPALETTE CreatePaletteHandle(const BitmapDescriptor *bitmap) {
    if (!bitmap || bitmap->size != PX_DESCRIPTOR_SIZE || !bitmap->palette || bitmap->paletteEntries <= 0) return nullptr;
    auto *p = newOwned<PaletteObject>(GDI_KIND_PALETTE);
    if (!p) return nullptr;
    p->count = bitmap->paletteEntries < 256 ? bitmap->paletteEntries : 256;
    std::memcpy(p->entries, bitmap->palette, sizeof(PaletteEntry) * static_cast<size_t>(p->count));
    return registerNew(p);
}

HPALETTE CreateBitmapPaletteForDC(HDC dc, const BitmapDescriptor *bitmap) {
    // A null context is accepted; a non-null one must be live, though the palette comes from the
    // bitmap alone.
    if (dc && !AsDC(dc)) return nullptr;
    if (!bitmap || bitmap->size != PX_DESCRIPTOR_SIZE || bitmap->bitsPerPixel < 1 || bitmap->bitsPerPixel > 8)
        return nullptr;
    return CreatePaletteHandle(bitmap);
}

HPALETTE SelectPalette(HDC handle, HPALETTE palette, BOOL /*background*/) {
    DeviceContext *dc = AsDC(handle);
    auto *p = static_cast<PaletteObject *>(AsOwned(palette, GDI_KIND_PALETTE));
    if (!dc || !p) return nullptr;
    PaletteObject *old = dc->state.palette;
    dc->state.palette = p;
    Retain(p);
    Release(old);
    return old;
}

// Colours always map to the surface's own palette, which is what a realised palette of
// the bitmap gives; the count tells how many entries the selected palette offers.
uint32_t RealizePalette(HDC handle) {
    DeviceContext *dc = AsDC(handle);
    return dc && dc->state.palette ? static_cast<uint32_t>(dc->state.palette->count) : 0;
}

int32_t GetPaletteHandleEntries(HPALETTE palette, PaletteEntry *entries, int32_t max) {
    auto *p = static_cast<PaletteObject *>(AsOwned(palette, GDI_KIND_PALETTE));
    if (!p) return 0;
    if (!entries) return p->count;
    // With 16 entries, a max of 4 copies 4, a max of 300 copies 16 and a negative max copies none.
    // A null buffer, handled above, asks for the count.
    const int32_t n = max < p->count ? (max > 0 ? max : 0) : p->count;
    std::memcpy(entries, p->entries, sizeof(PaletteEntry) * static_cast<size_t>(n));
    return n;
}

int32_t SaveDC(HDC handle) {
    DeviceContext *dc = AsDC(handle);
    if (!dc) return 0;
    try {
        // The push can throw, so it comes before the uses are raised: a failure leaves nothing to
        // undo. The copy includes the clip but not the path, which lives outside DcState.
        dc->saved.push_back(dc->state);
    } catch (...) {
        return 0;
    }
    retainState(dc->state);
    return static_cast<int32_t>(dc->saved.size());
}

BOOL RestoreDC(HDC handle, int32_t level) {
    DeviceContext *dc = AsDC(handle);
    if (!dc || level == 0) return FALSE;
    const int64_t count = static_cast<int64_t>(dc->saved.size());
    // Positive levels count from 1 as SaveDC returns them, negative ones back from the newest.
    // With three saved states, level 2 and level -2 both give index 1.
    const int64_t index = level < 0 ? count + level : static_cast<int64_t>(level) - 1;
    if (index < 0 || index >= count) return FALSE;
    // Each saved state holds its own uses, so dropping those of the current state can't free an
    // object that the saved one still names.
    releaseState(dc->state);
    dc->state = std::move(dc->saved[static_cast<size_t>(index)]); // its uses pass to the state
    for (int64_t i = index + 1; i < count; ++i) releaseState(dc->saved[static_cast<size_t>(i)]);
    // The entry at index goes too, without a release, because its uses now belong to the current
    // state.
    dc->saved.resize(static_cast<size_t>(index));
    return TRUE;
}

} // extern "C"
