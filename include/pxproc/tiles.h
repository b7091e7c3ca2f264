/* Exported operations of the tiles family, with their option records. */
#ifndef PXPROC_TILES_H
#define PXPROC_TILES_H

#include "types.h"
#include "handles.h"

PX_BEGIN_DECLS

/* ---- pixelate ------------------------------------------------------------------------
   Cells over the region's bounding rectangle (or the whole bitmap) take the maximum, the
   minimum or the average of their pixels, per channel, blended with each pixel by percent
   (0: nothing is done; 1..100). Rectangles: size1/size2 are cells across/down
   (PIXELATE_WIDTH_COUNT, PIXELATE_HEIGHT_COUNT) or a cell width/height in pixels. Circles
   about (centerX, centerY): size1 is a sector count or a sector angle in degrees, size2 a
   ring count or a ring width in pixels. Only pixels inside the region change; a stop of
   the status callback answers RES_NO_MEMORY. */
#define PIXELATE_MAXIMUM 0x0
#define PIXELATE_MINIMUM 0x1
#define PIXELATE_AVERAGE 0x2
#define PIXELATE_RECTANGLES 0x10
#define PIXELATE_CIRCLES 0x20
#define PIXELATE_WIDTH_COUNT 0x100
#define PIXELATE_WIDTH_SIZE 0x200
#define PIXELATE_HEIGHT_COUNT 0x400
#define PIXELATE_HEIGHT_SIZE 0x800
PX_EXPORT int32_t PXAPI PX_PixelateBitmap(BitmapDescriptor *bitmap, int32_t size1, int32_t size2,
                                          uint32_t percent, int32_t centerX, int32_t centerY,
                                          uint32_t flags);

/* ---- block mosaic --------------------------------------------------------------------
   Square blocks of cell x cell pixels from the picture's top-left corner take their mean,
   per channel; cells larger than the bitmap make one block. Only region pixels change. */
PX_EXPORT int32_t PXAPI PX_MosaicBitmap(BitmapDescriptor *bitmap, uint32_t cell);

/* ---- dice ------------------------------------------------------------------------------
   The region's bounds (or the whole bitmap) cut into cells turned (square cells) or flipped
   and mirrored (other cells) at random. flags: 0x1 draw the cell borders in `colour`; 0x10
   first/second are the cell width and height in pixels, 0x20 the numbers of cell columns
   and rows (one of the two); 0x100 resize the area to whole cells first (without a region
   the bitmap itself takes the new size). seed 1..500, or 0 for the tick count. */
PX_EXPORT int32_t PXAPI PX_DiceEffectBitmap(BitmapDescriptor *bitmap, uint32_t first, uint32_t second,
                                            uint32_t seed, uint32_t flags, ColorValue colour);

/* ---- puzzle ----------------------------------------------------------------------------
   The region's bounds (or the whole bitmap) cut into rectangular pieces. flags: 0x1 draw the
   piece borders in `colour` (pieces with a side below 5 get none); 0x2 shuffle: every piece
   moves, unturned, to the place of another of its size (full pieces, the narrower last
   column and the lower last row are shuffled apart; a corner piece stays); 0x10 first/second
   are the piece width and height in pixels, 0x20 the numbers of piece columns and rows (one
   of the two; counts take the side / count, truncated, as the piece side, and what remains
   makes a last column or row of its own); 0x100 resize the area to whole pieces first
   (without a region the bitmap itself takes the new size). seed 1..500, or 0 for the tick
   count; a seed restarts the runtime generator for each group. */
PX_EXPORT int32_t PXAPI PX_PuzzleEffectBitmap(BitmapDescriptor *bitmap, uint32_t first, uint32_t second,
                                              uint32_t seed, uint32_t flags, ColorValue colour);

/* ---- halftone to one bit ---------------------------------------------------------------
   Replaces the bitmap by a black-and-white halftone of 1 bit per pixel (the caller frees the
   new pixels as usual). Every pixel is screened whatever the region; the region is kept.
   Types 0 and 1 compare each pixel's grey with an 8 x 8 threshold matrix laid over the image
   turned by `angle` (hundredths of a degree, any value; mirrored with the orientation).
   Types 2 to 7 cut the image into cells of dimension x dimension pixels (2..255) and draw
   each cell with the dot pattern its mean grey picks; dimension 1 only converts the bitmap
   to 1 bit. Type 7 takes its dimension^2 + 1 patterns from the list, darkest first. */
#define HALFTONE_CLUSTERED_SCREEN 0 /* thresholds grow outward from dot centres */
#define HALFTONE_DISPERSED_SCREEN 1 /* thresholds spread evenly */
#define HALFTONE_SWEEP_CELLS 2      /* rings swept by angle around the centre */
#define HALFTONE_ROUND_CELLS 3      /* round dots, four points a quarter turn apart */
#define HALFTONE_ELLIPSE_CELLS 4    /* ellipses turned by `angle` */
#define HALFTONE_RANDOM_CELLS 5     /* pixels in a random order */
#define HALFTONE_LINE_CELLS 6       /* lines turned by `angle` */
#define HALFTONE_BITMAP_CELLS 7     /* the list's bitmaps, thresholded at 128 */
PX_EXPORT int32_t PXAPI PX_HalfToneBitmap(BitmapDescriptor *bitmap, uint32_t type, int32_t angle,
                                          uint32_t dimension, BitmapList list);

/* ---- shadow ------------------------------------------------------------------------------
   A cast-light relief: each pixel of the region's bounds gets the gradient of its 3 x 3
   neighbourhood under one of eight compass kernels (direction 0..7; 0 lights a rise to the
   right, 4 the opposite), added unscaled where the pixel's sample reaches `level` (in
   working-sample units: at most 4095 for 12-bit grey, 65535 for 16-bit grey and 48/64-bit
   colour, 255 otherwise). Mode 0 shades each channel by its own gradient, mode 1 every
   channel by the grey gradient, with the first (blue) sample as the threshold's sample.
   Neighbours beyond the edges repeat the edge pixels; only region pixels change. */
PX_EXPORT int32_t PXAPI PX_AddShadowBitmap(BitmapDescriptor *bitmap, uint32_t direction, uint32_t level,
                                           uint32_t mode);

/* ---- colour halftone ---------------------------------------------------------------------
   Printed colour halftone over the region's bounds: for colour bitmaps three dot screens
   turned by the blue, green and red angles (hundredths of a degree) paint round dots that
   each take away one channel from white; grey bitmaps get one screen of black dots turned by
   the grey angle. A dot's radius (up to maxRadius, 5..23169 pixels) follows the ink under
   its centre; the first dot to reach a channel decides it. Only region pixels change. */
PX_EXPORT int32_t PXAPI PX_ColorHalfToneBitmap(BitmapDescriptor *bitmap, uint32_t maxRadius, int32_t redAngle,
                                               int32_t greenAngle, int32_t blueAngle, int32_t greyAngle);

/* ---- pointillist -------------------------------------------------------------------------
   Round antialiased dots of `radius` pixels (1..23169) dropped at random places of the
   region's bounds, max(width, height)^2 / radius^2 draws (at least 2; a place that already
   holds a dot centre is skipped), each in the colour of the image under its centre. flags:
   the canvas starts as the image (POINTILLIST_CANVAS_IMAGE) or filled with canvasColour
   (POINTILLIST_CANVAS_COLOR), and dots blend over what lies below (POINTILLIST_BLEND) or
   as domes that cover earlier dots only where higher (POINTILLIST_HEIGHT_TEST). The
   runtime's random generator is not seeded. Only region pixels change. */
#define POINTILLIST_CANVAS_IMAGE 0x01
#define POINTILLIST_CANVAS_COLOR 0x02
#define POINTILLIST_BLEND 0x10
#define POINTILLIST_HEIGHT_TEST 0x20
PX_EXPORT int32_t PXAPI PX_PointillistBitmap(BitmapDescriptor *bitmap, uint32_t radius, ColorValue canvasColour,
                                             uint32_t flags);

/* ---- halftone pattern --------------------------------------------------------------------
   The image is turned grey and blurred (Gaussian radius 100 - frequency / 100, at least 1:
   frequency 0 blurs the most, 9900 and above the least), then over the region's bounds a
   periodic pattern of `shape` (HALFTONE_PATTERN_BUMPS, _BANDS, _RINGS, _ELLIPSES, else
   RES_INVALID_PARAMETER) with (frequency + 100) / 100 periods across and a swing of
   amplitude percent runs from secondColour (troughs) to firstColour (peaks); rings and
   ellipses may add rayCount rays of rayAmplitude percent (0: none) turned by rayAngle
   (hundredths of a degree). Each pixel then shows the pattern in proportion to its grey
   level and firstColour for the rest: firstColour where the image is dark, the pattern
   where it is bright. Only region pixels change (a palette image's grey conversion
   changes its palette); a failure after the blur leaves the bitmap grey and blurred. */
#define HALFTONE_PATTERN_BUMPS 1
#define HALFTONE_PATTERN_BANDS 2
#define HALFTONE_PATTERN_RINGS 3
#define HALFTONE_PATTERN_ELLIPSES 4
PX_EXPORT int32_t PXAPI PX_HalfTonePatternBitmap(BitmapDescriptor *bitmap, uint32_t amplitude, uint32_t frequency,
                                                 uint32_t rayAmplitude, uint32_t rayCount, int32_t rayAngle,
                                                 ColorValue firstColour, ColorValue secondColour, uint32_t shape);

/* ---- picture mosaics ----------------------------------------------------------------------
   The picture rebuilt as cells of cellWidth x cellHeight (1 up to the bitmap's size) from
   its top-left corner, whatever the region; only region pixels change. Each cell shows a
   tile at the cell size multiplied by the cell's mean colour; factor (0..1000 thousandths)
   gives back that part of the brightness the tinting took.
   From a list: the list's bitmaps (left unchanged) are ranked by mean brightness, tiles of
   a brightness met before dropped; a cell takes the tile of its own brightness's rank.
   Single: every cell shows the one tile (only read). */
/* From a folder: each cell takes the picture file of the folder (PNG, JPEG or BMP, read
   through the file companion from the library's own folder) that differs least from it;
   equal differences go to the file met first, names in sorted order. folder is the
   folder's name, at most 125 units (126 ending in "\" or ":"; longer names are refused);
   an empty name is the current directory. Sub-folders, "." and "..", files that are no
   pictures and names too long for a path of 260 units are passed over. Cells of
   cellWidth x cellHeight cover the region's bounds (or the bitmap) from its top-left.
   After each placed tile the callback gets the tile, the cell's left column and the
   band's top row; any answer but 1 stops with that answer. Only region pixels change;
   bands written before a stop or a failure stay written. */
#define PICTURIZE_PRELOAD 0x01      /* load the folder once, before the first band */
#define PICTURIZE_RESIZE_MODE0 0x02 /* fit pictures of another size by nearest pixel */
#define PICTURIZE_RESIZE_MODE2 0x04 /* fit them bilinearly (wins over 0x02); without
                                       either, only pictures of the cell's size are used */
#define PICTURIZE_NO_REUSE 0x10     /* each picture at most once (RES_TOO_FEW_BITMAPS when
                                       they run out) */
#define PICTURIZE_EVEN_USE 0x20     /* pictures used evenly; not with 0x10 */
#define PICTURIZE_FIT_CELLS 0x40    /* cells shrunk until the rows and columns left over
                                       spread one per band and per cell */
typedef int32_t(PXAPI *PicturizeTileCallback)(BitmapDescriptor *tile, int32_t x, int32_t y,
                                              void *userData);
PX_EXPORT int32_t PXAPI PX_PicturizeBitmap(BitmapDescriptor *bitmap, const char16_t *folder,
                                           uint32_t flags, int32_t cellWidth, int32_t cellHeight,
                                           PicturizeTileCallback callback, void *userData);
PX_EXPORT int32_t PXAPI PX_PicturizeBitmapList(BitmapDescriptor *bitmap, int32_t cellWidth,
                                               int32_t cellHeight, uint32_t factor, BitmapList list);
PX_EXPORT int32_t PXAPI PX_PicturizeBitmapSingle(BitmapDescriptor *bitmap, BitmapDescriptor *tile,
                                                 int32_t cellWidth, int32_t cellHeight,
                                                 uint32_t factor);

/* ---- coloured balls ---------------------------------------------------------------------
   count balls (none for count <= 0) at random places of the region's bounds (or the whole
   bitmap), radii radius -/+ radiusVariation percent (1 up to a largest radius of 23169),
   each coloured from a random entry of `colors` and the image under its centre at `level`
   (0..255; 0..65535 for grey colour order and 48/64 bits; 0..4095 for 12-bit grey) varied
   by levelVariation percent, lit from lightAngle (hundredths of a degree) in lightColor.
   The background is the image or a painted style between the two background colours;
   frequency sets the cosine ramps' frequency, (frequency + 100) / 100 half periods. One
   value of each field below. Only pixels inside the region change. */
#define BALLS_MODULATE 0x1000               /* centre colour x (table colour + level) */
#define BALLS_BLEND 0x2000                  /* centre colour blended with the table colour by level */
#define BALLS_IMAGE_BACKGROUND 0x100
#define BALLS_PAINTED_BACKGROUND 0x200      /* with a style below */
#define BALLS_FLAT 0x10                     /* later balls cover earlier ones */
#define BALLS_DEPTH 0x20                    /* balls hide each other by their heights */
#define BALLS_BACKGROUND_SOLID 1            /* the first background colour */
#define BALLS_BACKGROUND_HORIZONTAL 2       /* ramps across, down, round the centre, ellipse */
#define BALLS_BACKGROUND_VERTICAL 3
#define BALLS_BACKGROUND_CIRCULAR 4
#define BALLS_BACKGROUND_ELLIPTICAL 5
PX_EXPORT int32_t PXAPI PX_ColoredBallsBitmap(BitmapDescriptor *bitmap, int32_t count, int32_t radius,
                                              uint32_t radiusVariation, int32_t lightAngle,
                                              ColorValue lightColor, ColorValue firstBackground,
                                              ColorValue secondBackground, const ColorValue *colors,
                                              uint32_t colorCount, uint32_t level,
                                              uint32_t levelVariation, int32_t frequency,
                                              uint32_t flags);

/* ---- mosaic tiles --------------------------------------------------------------------------
   Wobbly joints (Bezier curves jittered by the runtime's unseeded random generator) drawn
   jointWidth pixels wide in jointColor on a work bitmap of the region's bounds filled with
   backgroundColor (grey when the image works in one channel), then every sample of the
   bounds becomes (drawing + image) x strength / 100, clamped; only region pixels change.
   The drawing is added, not pasted: joints lighten the image by their colour (white
   joints show white, black ones nothing), and a background other than black lifts the
   whole picture (a grey one washes it out). A black background at strength 100 keeps the
   image between the joints; strength 0 turns the bounds black.
   Style MOSAIC_TILES_GRID: horizontal joints every tileHeight and vertical ones every
   tileWidth pixels (both at least 1). Style MOSAIC_TILES_RADIAL: rings every tileHeight
   pixels (1 .. the diagonal + 1) and rays every tileWidth degrees (1..360) about (centerX,
   centerY) in the bounds (0..width, 0..height). Other styles (up to 15) draw no joints.
   MOSAIC_TILES_SHADOW / MOSAIC_TILES_GREY_SHADOW add PX_AddShadowBitmap (mode 0 / 1) with
   shadowDirection 0..7 and shadowLevel 0..255. flags at most 0x21; strength 0..100;
   jointWidth 1..15. A null record answers RES_INVALID_PARAMETER, a null bitmap
   RES_FAILURE. The work runs on the upright picture. */
#define MOSAIC_TILES_GRID 0x00
#define MOSAIC_TILES_RADIAL 0x01
#define MOSAIC_TILES_SHADOW 0x10
#define MOSAIC_TILES_GREY_SHADOW 0x20
typedef struct MosaicTilesOptions {
    uint32_t size; /* MOSAIC_TILES_OPTIONS_SIZE */
    uint32_t strength;
    uint32_t jointWidth;
    uint32_t tileWidth;  /* radial: the ray angle step in degrees */
    uint32_t tileHeight; /* radial: the ring spacing in pixels */
    uint32_t centerX;
    uint32_t centerY;
    uint32_t flags;
    uint32_t shadowDirection;
    uint32_t shadowLevel;
    ColorValue jointColor;
    ColorValue backgroundColor;
} MosaicTilesOptions;
#define MOSAIC_TILES_OPTIONS_SIZE 48u
PX_EXPORT int32_t PXAPI PX_MosaicTilesBitmap(BitmapDescriptor *bitmap, const MosaicTilesOptions *options);

/* ---- roman mosaic --------------------------------------------------------------------------
   Stones in grout over the region's bounds: quadrilaterals pulled in from their cells by up to
   half the joint width (at least 1), each in the image's colour at one corner, on grout of
   groutColour (its luma on grey images), pasted inside the region and optionally shaded
   (flags 0x10: PX_AddShadowBitmap mode 0, 0x20: mode 1, with shadowDirection 0..7 and
   shadowLevel 0..255). Style ROMAN_MOSAIC_GRID: stones tileSize x tileHeight (2 .. half the
   width / height); ROMAN_MOSAIC_RINGS: rings of stones tileSize long and wide (2 .. a quarter
   of the half-diagonal); ROMAN_MOSAIC_MEDALLION: the grid with rings within the smaller side
   in the middle. Styles 3..15 change nothing; flags at most 0x22; jointWidth 1..15. A grid
   whose stones leave no pitch (the stone less the joint, for stones within 15 pixels of half
   the side) is refused. The runtime's random generator is not seeded. A null bitmap answers
   RES_FAILURE; the work runs on the upright picture. */
#define ROMAN_MOSAIC_GRID 0x00
#define ROMAN_MOSAIC_RINGS 0x01
#define ROMAN_MOSAIC_MEDALLION 0x02
#define ROMAN_MOSAIC_SHADOW 0x10
#define ROMAN_MOSAIC_GREY_SHADOW 0x20
PX_EXPORT int32_t PXAPI PX_RomanMosaicBitmap(BitmapDescriptor *bitmap, uint32_t tileSize, uint32_t tileHeight,
                                             uint32_t jointWidth, uint32_t shadowDirection, uint32_t shadowLevel,
                                             ColorValue groutColour, uint32_t flags);

/* ---- border ------------------------------------------------------------------------------
   A border of four widths drawn over the picture's outer edge (location 0) or around it,
   the canvas enlarged by the widths (location 1): filled with a colour, a gradient from the
   effects companion or a tiled pattern bitmap, shaded as a bevel by nested rings of
   intensity change, and with an optional darkening ramp along chosen sides of the picture.
   The caller's orientation and region are kept (for location 1 the region moves with the
   picture). Answers RES_NOT_AVAILABLE for a gradient when the companion or its gradient
   function is missing. */
#define BORDER_LOCATION_OVER 0    /* over the picture's outer edge */
#define BORDER_LOCATION_AROUND 1  /* around the picture, the canvas enlarged */
#define BORDER_FILL_SOLID 1
#define BORDER_FILL_GRADIENT 2
#define BORDER_FILL_PATTERN 3
typedef struct BorderOptions {
    uint32_t structSize;    /* BORDER_OPTIONS_SIZE */
    int32_t left;           /* widths in pixels, not range-checked */
    int32_t top;
    int32_t right;
    int32_t bottom;
    int32_t location;       /* BORDER_LOCATION_OVER or BORDER_LOCATION_AROUND */
    int32_t fillStyle;      /* BORDER_FILL_...; any other value leaves the canvas as it is */
    int32_t bevelStyle;     /* 1 rings raised, 2 rings sunk, 3 nested bands; other: none */
    BitmapDescriptor *pattern; /* the tile of BORDER_FILL_PATTERN (its region's bounds, when
                                  it has one), tiled from the canvas's top-left corner */
    int32_t gradientStyle;  /* 1, 2 or any other value: the gradients' directions */
    ColorValue color;       /* solid fill, first gradient colour */
    ColorValue secondColor; /* second gradient colour */
    int32_t bevelIntensity; /* thousandths of the full sample range, -1000..1000 */
    int32_t bevelVariant;   /* bevel style 3: 1 strongest outside, other values inside */
    int32_t ramp;           /* non-zero: draw the edge ramp */
    int32_t rampWidth;      /* pixels; negative: no ramp */
    int32_t rampGeometry;   /* 0 top and left, 1 right and bottom, 2 all four sides */
    int32_t rampProfile;    /* 0 quadratic, fading to nothing; other: linear */
} BorderOptions;
#define BORDER_OPTIONS_SIZE ((uint32_t)sizeof(BorderOptions))
PX_EXPORT int32_t PXAPI PX_AddBorder(BitmapDescriptor *bitmap, BorderOptions *options);

/* ---- frame ----------------------------------------------------------------------------------
   Lays a frame picture over the image. The frame's opening is every pixel of the opening
   colour, or the area 4-connected to the frame's centre pixel within the tolerance (the
   same for red, green and blue) of its colour. Fit 0 stretches the frame to the image;
   otherwise the frame is scaled (at most fivefold) so that its opening takes the image's
   size, and the image is enlarged by a centred black border to the frame's new size. The
   frame's pixels outside the opening are copied over the image from its top-left corner.
   Without the copy flag the caller's frame itself is scaled and left without a region. The
   image's region is kept as it was (not moved by an enlargement). */
#pragma pack(push, 1)
typedef struct FrameOptions {
    uint32_t structSize;      /* FRAME_OPTIONS_SIZE */
    BitmapDescriptor *frame;  /* the frame picture */
    int32_t copyFrame;        /* non-zero: work on a copy of the frame */
    int32_t openingByColor;   /* non-zero: the opening is every pixel of openingColor */
    ColorValue openingColor;
    uint8_t tolerance;        /* around the centre pixel's colour, per channel */
    int32_t fit;              /* non-zero: scale the frame to the image's size at its opening */
    int32_t resample;         /* exactly 1: resize the frame with resampling */
} FrameOptions;
#pragma pack(pop)
#define FRAME_OPTIONS_SIZE ((uint32_t)sizeof(FrameOptions))
PX_EXPORT int32_t PXAPI PX_AddFrame(BitmapDescriptor *bitmap, FrameOptions *options);

PX_END_DECLS

#endif
