// Fuzz entries of the tiles family (include/pxproc/tiles.h).
#include "fuzz/fuzz.h"
#include "support/filter_reference.h"
#include "support/fixtures.h"
#include "support/image_files.h"

#include <algorithm>
#include <string>

#include <cstring>

namespace {

using namespace pxfuzz;

PXF_CALL(PX_PixelateBitmap, WRITES_INSIDE_REGION, Any(), B(-1, 40), B(-1, 40), R(0, 101), R(-3, 24), R(-3, 24),
         R(0, 0xFFF));
PXF_CALL(PX_MosaicBitmap, WRITES_INSIDE_REGION, Any(), B(0, 40));
// Flag 0x100 without a region resizes the bitmap to whole cells (dice and puzzle).
PXF_CALL(PX_DiceEffectBitmap, 0, Any(), B(0, 30), B(0, 30), R(0, 501), R(0, 0x122), Any());
PXF_CALL(PX_PuzzleEffectBitmap, 0, Any(), B(0, 30), B(0, 30), R(0, 501), R(0, 0x124), Any());

// The halftone replaces the whole bitmap by a 1-bit one, region or not. Cells stay small:
// the caller's patterns take side^2 + 1 list bitmaps and side^4 bytes.
PXF_CALL(PX_HalfToneBitmap, 0, Any(), R(0, 8), Any(), B(0, 16), Any());

// Shadow, halftone effects, mosaic tiles and the roman mosaic.
PXF_CALL(PX_AddShadowBitmap, WRITES_INSIDE_REGION, Any(), R(0, 7), R(0, 65535), R(0, 1));
PXF_CALL(PX_ColorHalfToneBitmap, WRITES_INSIDE_REGION, Any(), B(4, 12), Any(), Any(), Any(), Any());
PXF_CALL(PX_PointillistBitmap, WRITES_INSIDE_REGION, Any(), B(0, 6), Any(), R(0, 0x33));
PXF_CALL(PX_HalfTonePatternBitmap, 0, Any(), R(0, 300), Any(), R(0, 300), R(0, 40), Any(), Any(), Any(), R(0, 5));
PXF_CALL(PX_MosaicTilesBitmap, WRITES_INSIDE_REGION, Any(), Any());
PXF_CALL(PX_RomanMosaicBitmap, WRITES_INSIDE_REGION, Any(), B(0, 40), B(0, 40), R(0, 16), R(0, 8), R(0, 256), Any(),
         R(0, 0x23));

// Picture mosaics from a list (the caller's, left unchanged) and from one tile (only read).
PXF_CALL(PX_PicturizeBitmapList, WRITES_INSIDE_REGION, Any(), B(-1, 40), B(-1, 40), R(0, 1000), Any());
PXF_CALL(PX_PicturizeBitmapSingle, WRITES_INSIDE_REGION, Any(), Any(), B(-1, 40), B(-1, 40), R(0, 1000));

// Coloured balls: radii stay small (templates are (2r + 1)^2 cells per radius).
PXF_CALL(PX_ColoredBallsBitmap, WRITES_INSIDE_REGION, Any(), B(-2, 40), B(0, 24), R(0, 100), Any(), Any(), Any(),
         Any(), CountOf(9), B(0, 8), R(0, 65535), R(0, 100), R(-200, 400), R(0, 0x3FFF));

// The folder mosaic reads a small folder of pictures made once (or a folder that is not
// there, or a name too long); its tile callback goes on or stops with a result code.
const std::u16string &FuzzTileFolder() {
    static pxtest::TempFolder folder;
    static const bool made = [] {
        pxtest::WriteBmpFile(folder.File("a.bmp"), 2, 2, 10, 200, 30);
        pxtest::WriteBmpFile(folder.File("b.bmp"), 3, 2, 220, 40, 90);
        pxtest::WriteBmpFile(folder.File("c.bmp"), 4, 4, 120, 120, 120);
        return true;
    }();
    (void)made;
    static const std::u16string wide = folder.Wide();
    return wide;
}

struct TileAnswers {
    Rng *rng;
    static int32_t PXAPI Answer(BitmapDescriptor *, int32_t, int32_t, void *user) {
        Rng &r = *static_cast<TileAnswers *>(user)->rng;
        return r.Percent(90) ? RES_SUCCESS : r.Percent(50) ? RES_FAILURE : RES_LOADER_STOP;
    }
};

int32_t PicturizeCall(Call &c) {
    if (c.making) c.making(true);
    BitmapDescriptor *bitmap = c.NextBitmap();
    const uint32_t pick = c.rng.Below(10);
    std::u16string name = FuzzTileFolder();
    if (pick == 7) name = u"/nonexistent/pxfuzz";
    else if (pick == 8) name = std::u16string(c.rng.Between(120, 140), u'x');
    else if (pick == 9) name += u"\\";
    auto *folder = static_cast<char16_t *>(c.Block((name.size() + 1) * sizeof(char16_t)));
    std::copy(name.begin(), name.end(), folder);
    folder[name.size()] = 0;
    uint32_t flags = c.rng.Below(0x80);
    if (c.sane && (flags & 0x30) == 0x30) flags &= ~0x10u;
    const int32_t low = c.sane ? 1 : -1;
    const auto cellWidth = static_cast<int32_t>(c.rng.Between(low, 12));
    const auto cellHeight = static_cast<int32_t>(c.rng.Between(low, 12));
    const bool withCallback = c.rng.Percent(50);
    TileAnswers answers{&c.rng};
    c.args = {"bitmap 0", pick < 7 ? "tile folder" : pick == 7 ? "missing folder" : pick == 8 ? "long name" : "tile folder\\",
              std::to_string(flags), std::to_string(cellWidth), std::to_string(cellHeight),
              withCallback ? "callback" : "null", "answers"};
    if (c.making) c.making(false);
    return PX_PicturizeBitmap(bitmap, folder, flags, cellWidth, cellHeight, withCallback ? TileAnswers::Answer : nullptr,
                              &answers);
}

const int picturize = Register({"PX_PicturizeBitmap", PicturizeCall, WRITES_INSIDE_REGION});

// ---- border ----------------------------------------------------------------------------
// Widths stay small (the canvas grows by them); the pattern is a second random bitmap or,
// now and then, none; the gradient comes from the library's own companion.
int32_t BorderCall(Call &c) {
    if (c.making) c.making(true);
    BitmapDescriptor *image = c.NextBitmap();
    auto *o = static_cast<BorderOptions *>(c.Block(sizeof(BorderOptions)));
    const uint32_t r = c.rng.Below(20);
    o->structSize = c.sane || r < 18 ? BORDER_OPTIONS_SIZE : c.rng.Below(100);
    auto small = [&c](int64_t low, int64_t high) {
        return static_cast<int32_t>(c.sane ? c.rng.Between(low, high) : c.rng.Between(low - 3, high + 3));
    };
    o->left = small(0, 6), o->top = small(0, 6), o->right = small(0, 6), o->bottom = small(0, 6);
    o->location = c.sane ? small(0, 1) : small(-1, 2);
    o->fillStyle = small(0, 3);
    o->bevelStyle = small(0, 3);
    o->pattern = o->fillStyle == BORDER_FILL_PATTERN && (c.sane || c.rng.Percent(90)) ? c.NextBitmap() : nullptr;
    o->gradientStyle = small(0, 3);
    o->color = static_cast<ColorValue>(c.rng.Next());
    o->secondColor = static_cast<ColorValue>(c.rng.Next());
    o->bevelIntensity = c.sane ? small(-1000, 1000) : small(-1100, 1100);
    o->bevelVariant = small(0, 1);
    o->ramp = small(0, 1);
    o->rampWidth = small(-1, 12);
    o->rampGeometry = small(0, 3);
    o->rampProfile = small(0, 1);
    const bool none = !c.sane && c.rng.Percent(3);
    c.args = {"bitmap 0", none ? "null" : "options fill " + std::to_string(o->fillStyle)};
    if (c.making) c.making(false);
    return PX_AddBorder(image, none ? nullptr : o);
}

// The border enlarges the canvas for location 1: no region check.
const int border = Register({"PX_AddBorder", BorderCall, 0});

// Far widths cost what the canvas holds: a canvas no bitmap can be answers RES_NO_MEMORY.
int32_t FarBorder(int32_t width, int32_t location, int32_t fill, int bpp = 24, bool sides = false) {
    pxtest::Bitmap b = pxtest::MakeBitmap(9, 7, bpp, {});
    pxtest::Bitmap tile = pxtest::MakeBitmap(1, 13, 24, pxtest::NoiseSamples(39, 256, 3));
    BorderOptions o{};
    o.structSize = BORDER_OPTIONS_SIZE;
    o.left = o.right = width;
    o.top = o.bottom = sides ? 0 : width;
    o.location = location, o.fillStyle = fill;
    o.pattern = tile.get();
    o.color = 0x3366CC, o.secondColor = 0xFFFFFF;
    o.bevelStyle = 1, o.bevelIntensity = 300;
    o.ramp = 1, o.rampWidth = 1000, o.rampGeometry = 2, o.rampProfile = 1;
    return PX_AddBorder(b.get(), &o);
}
PXF_LIMIT_CASE("PX_AddBorder INT32_MIN widths over the edge with the ramp") {
    return FarBorder(INT32_MIN, BORDER_LOCATION_OVER, BORDER_FILL_SOLID);
}
PXF_LIMIT_CASE("PX_AddBorder 65536 on all four sides around the picture") {
    return FarBorder(65536, BORDER_LOCATION_AROUND, BORDER_FILL_SOLID);
}
PXF_LIMIT_CASE("PX_AddBorder pattern of a 1 x 13 tile with widths 2^20 on all sides") {
    return FarBorder(1 << 20, BORDER_LOCATION_AROUND, BORDER_FILL_PATTERN);
}
PXF_LIMIT_CASE("PX_AddBorder pattern of a 1 x 13 tile with side widths 2^20") {
    return FarBorder(1 << 20, BORDER_LOCATION_AROUND, BORDER_FILL_PATTERN, 24, true);
}
PXF_LIMIT_CASE("PX_AddBorder pattern of a 1 x 13 tile with side widths 2^20 on 1 bit") {
    return FarBorder(1 << 20, BORDER_LOCATION_AROUND, BORDER_FILL_PATTERN, 1, true);
}
PXF_LIMIT_CASE("PX_AddBorder no fill with side widths 2^20 around the picture") {
    return FarBorder(1 << 20, BORDER_LOCATION_AROUND, 0, 24, true);
}
PXF_LIMIT_CASE("PX_AddBorder no fill with side widths 2^20 around a 4-bit picture") {
    return FarBorder(1 << 20, BORDER_LOCATION_AROUND, 0, 4, true);
}
PXF_LIMIT_CASE("PX_AddBorder gradient with side widths 2^20 around the picture") {
    return FarBorder(1 << 20, BORDER_LOCATION_AROUND, BORDER_FILL_GRADIENT, 24, true);
}
PXF_LIMIT_CASE("PX_AddBorder gradient with widths of INT32_MAX over the edge") {
    return FarBorder(INT32_MAX, BORDER_LOCATION_OVER, BORDER_FILL_GRADIENT);
}
PXF_LIMIT_CASE("PX_AddBorder gradient with side widths of INT32_MAX over the edge") {
    return FarBorder(INT32_MAX, BORDER_LOCATION_OVER, BORDER_FILL_GRADIENT, 24, true);
}

// ---- frame -----------------------------------------------------------------------------
// The frame is a second random bitmap; the packed record is filled through a copy.
int32_t FrameCall(Call &c) {
    if (c.making) c.making(true);
    BitmapDescriptor *image = c.NextBitmap();
    FrameOptions o{};
    const uint32_t r = c.rng.Below(20);
    o.structSize = c.sane || r < 18 ? FRAME_OPTIONS_SIZE : (r == 18 ? 29u : 32u);
    o.frame = c.sane || c.rng.Percent(95) ? c.NextBitmap() : nullptr;
    o.copyFrame = static_cast<int32_t>(c.rng.Below(2));
    o.openingByColor = static_cast<int32_t>(c.rng.Below(2));
    o.openingColor = static_cast<ColorValue>(c.rng.Next()) & (c.rng.Percent(50) ? 0xFFFFFFu : 0x0400FFFFu);
    o.tolerance = static_cast<uint8_t>(c.rng.Below(256));
    o.fit = static_cast<int32_t>(c.rng.Below(2));
    o.resample = static_cast<int32_t>(c.rng.Below(3));
    auto *block = static_cast<FrameOptions *>(c.Block(sizeof(FrameOptions)));
    std::memcpy(block, &o, sizeof o);
    const bool none = !c.sane && c.rng.Percent(3);
    c.args = {"bitmap 0", none ? "null" : "options fit " + std::to_string(o.fit)};
    if (c.making) c.making(false);
    return PX_AddFrame(image, none ? nullptr : block);
}

// The frame's fit enlarges the image: no region check.
const int frame = Register({"PX_AddFrame", FrameCall, 0});

}  // namespace
