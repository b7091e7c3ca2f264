// Fuzz entries of the tiles family (include/pxproc/tiles.h).
#include "fuzz/fuzz.h"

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

// Shadow, halftone effects and mosaic tiles.
PXF_CALL(PX_AddShadowBitmap, WRITES_INSIDE_REGION, Any(), R(0, 7), R(0, 65535), R(0, 1));
PXF_CALL(PX_ColorHalfToneBitmap, WRITES_INSIDE_REGION, Any(), B(4, 12), Any(), Any(), Any(), Any());
PXF_CALL(PX_PointillistBitmap, WRITES_INSIDE_REGION, Any(), B(0, 6), Any(), R(0, 0x33));
PXF_CALL(PX_HalfTonePatternBitmap, 0, Any(), R(0, 300), Any(), R(0, 300), R(0, 40), Any(), Any(), Any(), R(0, 5));

// Picture mosaics from a list (the caller's, left unchanged) and from one tile (only read).
PXF_CALL(PX_PicturizeBitmapList, WRITES_INSIDE_REGION, Any(), B(-1, 40), B(-1, 40), R(0, 1000), Any());
PXF_CALL(PX_PicturizeBitmapSingle, WRITES_INSIDE_REGION, Any(), Any(), B(-1, 40), B(-1, 40), R(0, 1000));

// Coloured balls: radii stay small (templates are (2r + 1)^2 cells per radius).
PXF_CALL(PX_ColoredBallsBitmap, WRITES_INSIDE_REGION, Any(), B(-2, 40), B(0, 24), R(0, 100), Any(), Any(), Any(),
         Any(), CountOf(9), B(0, 8), R(0, 65535), R(0, 100), R(-200, 400), R(0, 0x3FFF));

}  // namespace
