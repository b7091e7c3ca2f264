// Fuzz entries of the document family (include/pxproc/document.h). Pages are mostly 1 bit
// (ONE_BIT_PAGES), their palettes in either order; the option records hold a real region
// bitmap or none, and what a call hands back (a region handle, a region) is released.
#include "fuzz/fuzz.h"
#include "support/fixtures.h"

#include <cstring>

namespace {

using namespace pxfuzz;

// Answers 1, 2 or now and then a stop; owns and deletes the handles it is given.
struct ObjectAnswers {
    // Borrowed from the Call that builds the arguments, so the answers continue the same random
    // sequence as the arguments, and the number of callbacks shifts whatever is drawn later.
    Rng *rng;
    bool sane;
    static int32_t PXAPI Answer(HRGN region, const RECT *, int32_t, int32_t, void *data) {
        auto *a = static_cast<ObjectAnswers *>(data);
        // The handle is deleted on each callback, whatever the answer, so the code under test must
        // not use it once the callback has returned.
        if (region) DeleteObject(region);
        const uint32_t r = a->rng->Below(100);
        static const int32_t stops[] = {0, RES_FAILURE, RES_LOAD_ABORTED};
        // The || binds tighter than the ?:, so draws 0 to 59 answer 1, 60 to 94 answer 2, and 95
        // to 99 pick one of the three stops. A sane run turns those last five into 2: a draw of 97
        // never stops it.
        return r < 60 ? 1 : r < 95 || a->sane ? 2 : stops[a->rng->Below(3)];
    }
};

// Takes the next bitmap of the call and, for four in five 1-bit pages, overwrites the first two
// palette entries with pure black and white. The others keep the palette they came with. The guard
// has to rule out a null page, a missing palette and one with fewer than two entries, since both
// entries are written.
BitmapDescriptor *Page(Call &c) {
    BitmapDescriptor *page = c.NextBitmap();
    // Mostly black and white, in either order.
    if (page && page->bitsPerPixel == 1 && page->palette && page->paletteEntries >= 2 && c.rng.Percent(80)) {
        // With white first, entry 0 becomes white and entry 1 black, so a 0 bit is a white pixel;
        // otherwise the meaning of the bits is swapped. Code that assumes one polarity shows up
        // here.
        const bool whiteFirst = c.rng.Percent(50);
        page->palette[whiteFirst ? 1 : 0] = PaletteEntry{0, 0, 0, 0};
        page->palette[whiteFirst ? 0 : 1] = PaletteEntry{255, 255, 255, 0};
    }
    return page;
}

// Draws a random subset of the allowed bits, then bends it according to the run: a sane run gets a
// consistent set, another may get a bit from outside the mask.
uint32_t CleanupFlags(Call &c, uint32_t allowed) {
    uint32_t flags = static_cast<uint32_t>(c.rng.Next()) & allowed;
    // Which of the two bits is foreign depends on the caller's mask: 0x2000 lies outside all masks
    // used here, while 0x40 is already allowed for hole punches (0xFF) and staples (0xBF).
    if (!c.sane && c.rng.Percent(8)) flags |= c.rng.Percent(50) ? 0x40u : 0x2000u;
    // In a sane run a request for a region bitmap always brings the single-region flag along.
    // Other runs may ask for the first without the second and so try that combination too.
    if (c.sane && (flags & CLEANUP_REGION_TO_BITMAP)) flags |= CLEANUP_SINGLE_REGION;
    return flags;
}

// Supplies the descriptor a call may fill with its region bitmap, and the size to state for it.
// Outside sane runs the stated size is arbitrary one time in ten, and the pointer is null one time
// in twenty, independently of the size.
BitmapDescriptor *RegionBitmap(Call &c, uint32_t *size) {
    *size = c.sane || c.rng.Percent(90) ? PX_DESCRIPTOR_SIZE : c.rng.Below(300);
    if (!c.sane && c.rng.Percent(5)) return nullptr;
    auto *b = static_cast<BitmapDescriptor *>(c.Block(sizeof(BitmapDescriptor)));
    // Zeroing matters to Release: it takes a size equal to PX_DESCRIPTOR_SIZE as the sign that the
    // call delivered a bitmap, which stale memory could fake.
    std::memset(b, 0, sizeof *b);
    return b;
}

// Frees what a call left in its option record. It relies on the builder having set region to null
// and zeroed the region bitmap beforehand, so that a refused call leaves nothing to free. It works
// for any record with these two fields.
template <typename Options>
void Release(Options *o) {
    if (o->region) DeleteObject(o->region);
    // A delivered region bitmap shares the page's pixels: only its region is released.
    if (o->regionBitmap && o->regionBitmap->size == PX_DESCRIPTOR_SIZE) FreeBitmapRegion(o->regionBitmap);
}

// Serves two calls whose records share their leading limits but differ in the rest. It builds
// page, record and callback data, runs the call, releases what came back and passes the answer on.
template <bool Inverted>
int32_t CleanupCall(Call &c) {
    using Options = std::conditional_t<Inverted, InvertedTextOptions, DotRemoveOptions>;
    // The optional hook brackets the building of the arguments: true here, false just before the
    // call under test, so that what is set up in between can be told apart from the call's own
    // work.
    if (c.making) c.making(true);
    BitmapDescriptor *page = Page(c);
    // Only the pointer handed over becomes null. The record is still built in full, which lets the
    // argument text and Release read it either way.
    const bool none = !c.sane && c.rng.Percent(3);
    auto *o = static_cast<Options *>(c.Block(sizeof(Options)));
    const uint32_t r = c.rng.Below(20);
    // Outside sane runs 17 of 20 draws keep the right size, one gives 36 and two give 0.
    o->structSize = c.sane || r < 17 ? static_cast<uint32_t>(sizeof(Options)) : (r == 17 ? 36u : 0u);
    o->flags = CleanupFlags(c, Inverted ? 0x101Fu : 0x103Fu);
    // A sane run stays within the limits, another may step up to 2 past either end: around(1, 12)
    // can then yield -1 or 14.
    auto around = [&c](int64_t low, int64_t high) {
        return static_cast<int32_t>(c.sane ? c.rng.Between(low, high) : c.rng.Between(low - 2, high + 2));
    };
    o->minWidth = around(1, 12);
    o->minHeight = around(1, 12);
    if constexpr (Inverted) {
        o->minPercent = around(0, 100);
        // A sane maximum starts from the minimum just drawn, so the pair is never reversed; a
        // minimum of 80 gives 80 to 200. Hence minPercent must be set first.
        o->maxPercent = c.sane ? static_cast<int32_t>(c.rng.Between(o->minPercent, 200)) : around(-10, 210);
    } else {
        // The sane maximum is the minimum plus 0 to 39, so the two never cross. Other runs draw it
        // independently and may end up with a maximum below the minimum.
        o->maxWidth = c.sane ? o->minWidth + static_cast<int32_t>(c.rng.Below(40)) : around(-1, 60);
        o->maxHeight = c.sane ? o->minHeight + static_cast<int32_t>(c.rng.Below(40)) : around(-1, 60);
    }
    o->regionBitmap = RegionBitmap(c, &o->regionBitmapSize);
    // Must be null before the call: Release deletes any handle it finds here.
    o->region = nullptr;
    // Resolutions are changed on some pages only. Sane ones stay at 72 to 600, while the others
    // can be zero or negative, which a conversion from physical units to pixels has to survive.
    if (page && c.rng.Percent(30)) {
        page->xResolution = c.sane ? static_cast<int32_t>(c.rng.Between(72, 600)) : around(0, 600);
        page->yResolution = c.sane ? static_cast<int32_t>(c.rng.Between(72, 600)) : around(0, 600);
    }
    // Lives on the stack until the call returns; the callback reaches it through the data pointer,
    // which is passed even when no callback is.
    ObjectAnswers answers{&c.rng, c.sane};
    const bool withCallback = c.rng.Percent(60);
    c.args = {"bitmap 0", none ? "null" : "options flags " + std::to_string(o->flags),
              withCallback ? "callback" : "null", "answers"};
    if (c.making) c.making(false);
    Options *given = none ? nullptr : o;
    CleanupObjectCallback callback = withCallback ? ObjectAnswers::Answer : nullptr;
    int32_t answer;
    // The choice has to be made at compile time: given has a different record type in each
    // instantiation, and the branch not taken would have to accept the wrong one.
    if constexpr (Inverted)
        answer = PX_InvertedTextBitmap(page, given, callback, &answers);
    else
        answer = PX_DotRemoveBitmap(page, given, callback, &answers);
    // Runs for refused and stopped calls as well, since a region may have been delivered before
    // the stop.
    Release(o);
    return answer;
}

// A stop of the object callback is its answer, which is no result code.
constexpr uint32_t cleanup = WRITES_INSIDE_REGION | MAY_ANSWER_ZERO | ONE_BIT_PAGES;
// Registration is a side effect of initialising the constant; its value is not used again.
const int dots = Register({"PX_DotRemoveBitmap", CleanupCall<false>, cleanup});
const int inverted = Register({"PX_InvertedTextBitmap", CleanupCall<true>, cleanup});

// Hole-punch removal: counts and sizes around their limits, locations 0 to 5; the hole
// callback answers like the object callback and deletes the handles it is given.
struct HoleAnswers {
    ObjectAnswers objects;
    static int32_t PXAPI Answer(HRGN region, const RECT *bounds, int32_t, int32_t, int32_t other, int32_t fore,
                                void *data) {
        // Forwards to the object callback, which deletes the handle and draws the answer. The last
        // two numbers only fill its signature, as it ignores them.
        return ObjectAnswers::Answer(region, bounds, other, fore, &static_cast<HoleAnswers *>(data)->objects);
    }
};

int32_t HolePunchCall(Call &c) {
    if (c.making) c.making(true);
    BitmapDescriptor *page = Page(c);
    const bool none = !c.sane && c.rng.Percent(3);
    auto *o = static_cast<HolePunchOptions *>(c.Block(sizeof(HolePunchOptions)));
    const uint32_t r = c.rng.Below(20);
    o->structSize = c.sane || r < 17 ? HOLE_PUNCH_OPTIONS_SIZE : (r == 17 ? 48u : 0u);
    o->flags = CleanupFlags(c, 0xFFu);
    // 0x100 is the first bit above the 0xFF mask, so it can only come from here.
    if (!c.sane && c.rng.Percent(5)) o->flags |= 0x100u;
    auto around = [&c](int64_t low, int64_t high) {
        return static_cast<int32_t>(c.sane ? c.rng.Between(low, high) : c.rng.Between(low - 2, high + 2));
    };
    o->minCount = around(2, 6);
    // The sane maximum is 0 to 19 above the minimum: a minimum of 6 gives 6 to 25. Other runs can
    // reach down to -2 and up to 302.
    o->maxCount = c.sane ? o->minCount + static_cast<int32_t>(c.rng.Below(20)) : around(0, 300);
    o->minWidth = around(0, 8);
    o->minHeight = around(0, 8);
    o->maxWidth = c.sane ? o->minWidth + static_cast<int32_t>(c.rng.Below(20)) : around(-1, 40);
    o->maxHeight = c.sane ? o->minHeight + static_cast<int32_t>(c.rng.Below(20)) : around(-1, 40);
    // Sane runs keep to locations 1 to 4; 0 and 5 are the neighbours just outside.
    o->location = c.sane ? static_cast<int32_t>(c.rng.Between(1, 4)) : static_cast<int32_t>(c.rng.Between(0, 5));
    o->regionBitmap = RegionBitmap(c, &o->regionBitmapSize);
    o->region = nullptr;
    if (page && c.rng.Percent(30)) {
        page->xResolution = around(72, 600);
        page->yResolution = around(72, 600);
    }
    // The inner braces fill the nested ObjectAnswers, which does the answering.
    HoleAnswers answers{{&c.rng, c.sane}};
    const bool withCallback = c.rng.Percent(60);
    c.args = {"bitmap 0", none ? "null" : "options flags " + std::to_string(o->flags),
              withCallback ? "callback" : "null", "answers"};
    if (c.making) c.making(false);
    const int32_t answer =
        PX_HolePunchRemoveBitmap(page, none ? nullptr : o, withCallback ? HoleAnswers::Answer : nullptr, &answers);
    Release(o);
    return answer;
}

const int holes = Register({"PX_HolePunchRemoveBitmap", HolePunchCall, cleanup});

// Border removal: a null record now and then stands for the defaults; the border callback
// answers like the object callback and deletes the handles it is given.
struct BorderAnswers {
    Rng *rng;
    bool sane;
    static int32_t PXAPI Answer(HRGN region, uint32_t, const RECT *, void *data) {
        auto *a = static_cast<BorderAnswers *>(data);
        if (region) DeleteObject(region);
        const uint32_t r = a->rng->Below(100);
        // Half the answers are 1, a quarter 2 and a fifth 3. The last five draws stop the call
        // with 0 or RES_FAILURE, or answer 3 when sane.
        return r < 50 ? 1 : r < 75 ? 2 : r < 95 || a->sane ? 3 : (a->rng->Percent(50) ? 0 : RES_FAILURE);
    }
};

int32_t BorderCall(Call &c) {
    if (c.making) c.making(true);
    BitmapDescriptor *page = Page(c);
    // Sane runs pass null too, unlike in the other cleanup calls, because a null record is valid
    // here.
    const bool none = c.rng.Percent(10);
    auto *o = static_cast<BorderRemoveOptions *>(c.Block(sizeof(BorderRemoveOptions)));
    const uint32_t r = c.rng.Below(20);
    // Both wrong sizes are non-zero: 36 for one draw in twenty and 40 for two.
    o->structSize = c.sane || r < 17 ? BORDER_REMOVE_OPTIONS_SIZE : (r == 17 ? 36u : 40u);
    o->flags = CleanupFlags(c, 0x81Eu);
    // 1 to 15 is every non-empty choice of four side bits. Other runs draw 0 to 63, which adds the
    // empty choice and two further bits.
    o->sides = c.sane ? 1u + c.rng.Below(15) : static_cast<uint32_t>(c.rng.Below(0x40));
    auto around = [&c](int64_t low, int64_t high) {
        return static_cast<int32_t>(c.sane ? c.rng.Between(low, high) : c.rng.Between(low - 2, high + 2));
    };
    o->percent = around(1, 100);
    o->gap = around(0, 12);
    o->jump = around(0, 40);
    o->regionBitmap = RegionBitmap(c, &o->regionBitmapSize);
    o->region = nullptr;
    BorderAnswers answers{&c.rng, c.sane};
    const bool withCallback = c.rng.Percent(60);
    c.args = {"bitmap 0", none ? "null" : "options flags " + std::to_string(o->flags),
              withCallback ? "callback" : "null", "answers"};
    if (c.making) c.making(false);
    const int32_t answer =
        PX_BorderRemoveBitmap(page, none ? nullptr : o, withCallback ? BorderAnswers::Answer : nullptr, &answers);
    Release(o);
    return answer;
}

const int borders = Register({"PX_BorderRemoveBitmap", BorderCall, cleanup});

// ---- smoothing and despeckle ----
// Answers 1, 2 or now and then a stop.
struct SmoothAnswers {
    Rng *rng;
    bool sane;
    static int32_t PXAPI Answer(int32_t, int32_t, int32_t, int32_t, int32_t, void *data) {
        auto *a = static_cast<SmoothAnswers *>(data);
        const uint32_t r = a->rng->Below(100);
        static const int32_t stops[] = {0, RES_FAILURE, RES_LOAD_ABORTED};
        // The split is that of ObjectAnswers, but no region handle comes with this callback, so
        // there is nothing to delete.
        return r < 60 ? 1 : r < 95 || a->sane ? 2 : stops[a->rng->Below(3)];
    }
};

int32_t SmoothCall(Call &c) {
    if (c.making) c.making(true);
    BitmapDescriptor *page = Page(c);
    const bool none = !c.sane && c.rng.Percent(3);
    auto *o = static_cast<SmoothOptions *>(c.Block(sizeof(SmoothOptions)));
    o->structSize = c.sane || c.rng.Percent(90) ? SMOOTH_OPTIONS_SIZE : 24u;
    o->flags = CleanupFlags(c, 0x116u);
    // Up to 300 outside sane runs, so a length may exceed a small page's sides, and zero or
    // negative lengths occur as well.
    o->maxLength = static_cast<int32_t>(c.sane ? c.rng.Between(1, 40) : c.rng.Between(-2, 300));
    o->regionBitmap = RegionBitmap(c, &o->regionBitmapSize);
    o->region = nullptr;
    SmoothAnswers answers{&c.rng, c.sane};
    const bool withCallback = c.rng.Percent(60);
    c.args = {"bitmap 0", none ? "null" : "options flags " + std::to_string(o->flags),
              withCallback ? "callback" : "null", "answers"};
    if (c.making) c.making(false);
    const int32_t answer =
        PX_SmoothBitmap(page, none ? nullptr : o, withCallback ? SmoothAnswers::Answer : nullptr, &answers);
    Release(o);
    return answer;
}

const int smooth = Register({"PX_SmoothBitmap", SmoothCall, cleanup});
PXF_CALL(PX_DespeckleBitmap, WRITES_INSIDE_REGION, Any());

// Deskew turns the whole page, region and all. Steps of the Ext stay at 5 degrees and
// more: the finest steps search hundreds of shifts over thousands of rows.
PXF_CALL(PX_DeskewBitmap, 0, Any(), N(1), Any(), R(0, 0x1FFFF));
// The step of 1 is left to the limit cases at the end of the file, which run it on slivers of 1 x
// 215.
PXF_CALL(PX_DeskewBitmapExt, 0, Any(), N(1), B(0, 4500), B(50, 899), Any(), R(0, 0x1FFFF));

// The trim reads any depth; the crop changes the bitmap's size, so only the search keeps
// to the region check.
PXF_CALL(PX_GetAutoTrimRect, WRITES_INSIDE_REGION, Any(), R(0, 255), N(1));
PXF_CALL(PX_AutoTrimBitmap, 0, Any(), R(0, 255));

}  // namespace

namespace {

using namespace pxfuzz;

// Binarisation of any depth; windows reach past small pictures on every side.
PXF_CALL(PX_AutoBinaryBitmap, WRITES_INSIDE_REGION, Any());
PXF_CALL(PX_DynamicBinaryBitmap, WRITES_INSIDE_REGION, Any(), B(-2, 40), R(0, 65535));

}  // namespace

namespace {

using namespace pxfuzz;

// Distances past half the height change nothing; negative ones are refused.
PXF_CALL(PX_DespeckleN, WRITES_INSIDE_REGION | ONE_BIT_PAGES, Any(), B(-2, 6));
// The first bitmap is the reference, read only; the second is filled inside its region.
PXF_CALL(PX_DotFill, WRITES_INSIDE_REGION | ONE_BIT_PAGES, Any(), Any());

// The staple check changes nothing and never calls back.
int32_t StapleCall(Call &c) {
    if (c.making) c.making(true);
    BitmapDescriptor *page = Page(c);
    const bool none = !c.sane && c.rng.Percent(3);
    auto *o = static_cast<StapleRemoveOptions *>(c.Block(sizeof(StapleRemoveOptions)));
    o->structSize = c.sane || c.rng.Percent(85) ? STAPLE_REMOVE_OPTIONS_SIZE : c.rng.Below(64);
    o->flags = CleanupFlags(c, 0xBFu);
    // The two sizes are drawn independently, in sane runs too, so the minimum may exceed the
    // maximum and either may be negative. The location likewise covers 0 and 5 in any run.
    o->minSize = static_cast<int32_t>(c.rng.Between(-2, 40));
    o->maxSize = static_cast<int32_t>(c.rng.Between(-2, 80));
    o->location = static_cast<int32_t>(c.rng.Between(0, 5));
    o->regionBitmap = RegionBitmap(c, &o->regionBitmapSize);
    o->region = nullptr;
    ObjectAnswers answers{&c.rng, c.sane};
    c.args = {"bitmap 0", none ? "null" : "options flags " + std::to_string(o->flags), "callback", "answers"};
    if (c.making) c.making(false);
    // The callback is passed every time, so a call to it would not go unnoticed for want of a
    // pointer.
    return PX_StapleRemoveBitmap(page, none ? nullptr : o, ObjectAnswers::Answer, &answers);
}
const int staples = Register({"PX_StapleRemoveBitmap", StapleCall, WRITES_INSIDE_REGION | ONE_BIT_PAGES});

}  // namespace

namespace {

using namespace pxfuzz;

// Line removal: limits around their stated ranges, lengths short enough to find lines on
// small pages; the line callback answers like the object callback and deletes the handles
// it is given.
struct LineAnswers {
    Rng *rng;
    bool sane;
    static int32_t PXAPI Answer(HRGN region, int32_t, int32_t, int32_t, void *data) {
        auto *a = static_cast<LineAnswers *>(data);
        if (region) DeleteObject(region);
        const uint32_t r = a->rng->Below(100);
        static const int32_t stops[] = {0, RES_FAILURE, RES_LOAD_ABORTED};
        return r < 60 ? 1 : r < 95 || a->sane ? 2 : stops[a->rng->Below(3)];
    }
};

int32_t LineCall(Call &c) {
    if (c.making) c.making(true);
    BitmapDescriptor *page = Page(c);
    const bool none = !c.sane && c.rng.Percent(3);
    auto *o = static_cast<LineRemoveOptions *>(c.Block(sizeof(LineRemoveOptions)));
    const uint32_t r = c.rng.Below(20);
    o->structSize = c.sane || r < 17 ? LINE_REMOVE_OPTIONS_SIZE : (r == 17 ? 48u : 0u);
    o->flags = CleanupFlags(c, 0xE1Fu);
    auto around = [&c](int64_t low, int64_t high) {
        return static_cast<int32_t>(c.sane ? c.rng.Between(low, high) : c.rng.Between(low - 2, high + 2));
    };
    o->minLength = around(1, 30);
    o->maxAverage = around(1, 100);
    // Only the lower end moves with the run: from 1 when sane, from -2 otherwise, with 12 as the
    // top in both.
    o->maxColumn = static_cast<int32_t>(c.rng.Between(c.sane ? 1 : -2, 12));
    o->maxPercent = around(0, 100);
    o->gapLength = around(0, 8);
    o->maxVariation = around(0, 8);
    // Directions other than 1 and 2 can come up only in the tenth of unsane runs that draws from
    // -1 to 4, and even there 1 and 2 remain possible.
    o->direction = c.sane || c.rng.Percent(90) ? static_cast<int32_t>(c.rng.Between(1, 2))
                                               : static_cast<int32_t>(c.rng.Between(-1, 4));
    o->regionBitmap = RegionBitmap(c, &o->regionBitmapSize);
    o->region = nullptr;
    if (page && c.rng.Percent(30)) page->xResolution = static_cast<int32_t>(c.rng.Between(c.sane ? 72 : -2, 600));
    LineAnswers answers{&c.rng, c.sane};
    const bool withCallback = c.rng.Percent(60);
    c.args = {"bitmap 0", none ? "null" : "options flags " + std::to_string(o->flags),
              withCallback ? "callback" : "null", "answers"};
    if (c.making) c.making(false);
    const int32_t answer =
        PX_LineRemoveBitmap(page, none ? nullptr : o, withCallback ? LineAnswers::Answer : nullptr, &answers);
    Release(o);
    return answer;
}

// A vertical search on an orientation outside 1..8 answers the turn's 0.
const int lines = Register({"PX_LineRemoveBitmap", LineCall, cleanup});

}  // namespace

namespace {

using namespace pxfuzz;

// Page slicing never changes the page; its callback frees every slice it is given and
// answers 1 or now and then a stop.
struct SliceAnswers {
    Rng *rng;
    bool sane;
    static int32_t PXAPI Answer(BitmapDescriptor *slice, const RECT *, int32_t, void *data) {
        auto *a = static_cast<SliceAnswers *>(data);
        if (slice) {
            // The order matters: FreeBitmap still needs the descriptor to release what it holds,
            // and only then is the descriptor itself freed.
            FreeBitmap(slice);
            FreeMemoryAlt(slice);
        }
        const uint32_t r = a->rng->Below(100);
        // There is no answer 2 here: 1 carries on, and outside sane runs one draw in twenty stops
        // with 0 or RES_FAILURE.
        return r < 95 || a->sane ? 1 : (a->rng->Percent(50) ? 0 : RES_FAILURE);
    }
};

int32_t SliceCall(Call &c) {
    if (c.making) c.making(true);
    // Taken directly, not through Page, so depth and palette stay as generated.
    BitmapDescriptor *page = c.NextBitmap();
    const bool none = !c.sane && c.rng.Percent(3);
    auto *o = static_cast<SliceOptions *>(c.Block(sizeof(SliceOptions)));
    o->structSize = c.sane || c.rng.Percent(90) ? SLICE_OPTIONS_SIZE : c.rng.Below(40);
    // INT32_MIN has no positive counterpart in 32 bits, so taking its absolute value overflows; it
    // is tried in sane runs too. Otherwise the angle stays within 9000 either way.
    o->largestAngle = static_cast<int32_t>(c.rng.Percent(5) ? INT32_MIN : c.rng.Between(-9000, 9000));
    o->fill = static_cast<ColorValue>(c.rng.Next());
    o->flags = (c.rng.Percent(50) ? SLICE_NO_DESKEW : 0u) | (c.rng.Percent(50) ? SLICE_DELIVER_BITMAPS : 0u);
    // The extra bits are added on top of the two known flags, which may thereby be switched on as
    // well.
    if (!c.sane && c.rng.Percent(10)) o->flags |= static_cast<uint32_t>(c.rng.Next());
    int32_t *angle = c.rng.Percent(70) ? static_cast<int32_t *>(c.Block(sizeof(int32_t))) : nullptr;
    SliceAnswers answers{&c.rng, c.sane};
    const bool withCallback = c.rng.Percent(80);
    c.args = {"bitmap 0", none ? "null" : "options flags " + std::to_string(o->flags), angle ? "angle" : "null",
              withCallback ? "callback" : "null", "answers"};
    if (c.making) c.making(false);
    return PX_SliceBitmap(page, none ? nullptr : o, angle, withCallback ? SliceAnswers::Answer : nullptr, &answers);
}
const int slices = Register({"PX_SliceBitmap", SliceCall, WRITES_INSIDE_REGION | MAY_ANSWER_ZERO});

}  // namespace

// Slivers: the deskew search would stretch them to 1024 columns keeping the aspect.
namespace {

// Stretching 1 x 215 to 1024 columns at the same aspect would need 215 * 1024 = 220160 rows, some
// 225 million pixels from 215. These cases check that such a page still finishes. The extended
// form searches with a range of 4500 and a step of 1, below the 50 at which the random entry
// starts.
int32_t DeskewSliver(int width, int height, int bitsPerPixel, bool extended, uint32_t flags) {
    pxtest::Bitmap page = pxtest::MakeBitmap(width, height, bitsPerPixel, {});
    int32_t angle = 0;
    return extended ? PX_DeskewBitmapExt(page.get(), &angle, 4500, 1, 0, flags)
                    : PX_DeskewBitmap(page.get(), &angle, 0, flags);
}

int32_t SliceSliver(int width, int height) {
    pxtest::Bitmap page = pxtest::MakeBitmap(width, height, 8, {});
    // SLICE_NO_DESKEW is left out so that the deskew search runs on the sliver. Bitmaps are
    // requested although no callback is given to receive them.
    SliceOptions o{SLICE_OPTIONS_SIZE, 9000, 0, SLICE_DELIVER_BITMAPS};
    int32_t angle = 0;
    return PX_SliceBitmap(page.get(), &o, &angle, nullptr, nullptr);
}

}  // namespace

PXF_LIMIT_CASE("PX_DeskewBitmap on 1 x 215, 8 bits") { return DeskewSliver(1, 215, 8, false, 0); }
PXF_LIMIT_CASE("PX_DeskewBitmap band mask on 1 x 215, 1 bit") {
    return DeskewSliver(1, 215, 1, false, DESKEW_ANALYSIS_SWITCH);
}
PXF_LIMIT_CASE("PX_DeskewBitmap on 215 x 1, 24 bits") { return DeskewSliver(215, 1, 24, false, 0); }
PXF_LIMIT_CASE("PX_DeskewBitmapExt on 1 x 215, step 1") { return DeskewSliver(1, 215, 8, true, 0); }
PXF_LIMIT_CASE("PX_DeskewBitmapExt on the page, 1 x 215, step 1") {
    return DeskewSliver(1, 215, 1, true, DESKEW_ANALYSIS_SWITCH);
}
PXF_LIMIT_CASE("PX_SliceBitmap on 1 x 215") { return SliceSliver(1, 215); }
PXF_LIMIT_CASE("PX_SliceBitmap on 215 x 1") { return SliceSliver(215, 1); }
