// Light family: the engines its effects share.
#pragma once

#include "frame/frame.h"

#include <cstdint>
#include <type_traits>

// ---- lights, vignette and glows ---------------------------------------------------------
// Pi as the lighting effects write it, and hundredths of a degree to radians.
constexpr double kLightPi = 3.1415926535;
inline double LightRadians(double hundredths) { return hundredths * kLightPi * 5.555555555555556e-5; }

// Closes a non-null context and frees each non-null buffer.
void FreeLightBuffers(RowAccessContext *context, void *buffer1, void *buffer2);

// One row pass of a light over the bitmap: a whole-row context (ROW_ACCESS_WHOLE, so a
// working row's column c is bitmap column c), its working layout, one row buffer and the
// rectangle to light (the region's bounds, or the whole bitmap). Everything is released
// through FreeLightBuffers on every path.
struct LightRowPass {
    RowAccessContext *context = nullptr;
    void *row = nullptr;
    RECT rect{};
    uint32_t channels = 0;
    uint32_t bits = 0;

    LightRowPass() = default;
    LightRowPass(const LightRowPass &) = delete;
    LightRowPass &operator=(const LightRowPass &) = delete;
    ~LightRowPass() { FreeLightBuffers(context, row, nullptr); }

    // Opens the context and takes its layout and the rectangle; answers OpenRowAccess's
    // result (nothing is held on a failure).
    int32_t Open(BitmapDescriptor *bitmap);
    // The row buffer; RES_NO_MEMORY when it cannot be had.
    int32_t AllocRow();
    // Row progress start..end over the region's bounds when the bitmap has a region, else
    // over the whole bitmap; 1 or the callback's answer.
    int32_t StartProgress(BitmapDescriptor *bitmap, int32_t start, int32_t end);
    // Reads each row of the rectangle top to bottom, hands it to light(row, y) and writes it
    // back inside the region (one progress step each); 1 or the first other answer, also
    // of a light that answers one.
    template <typename Light>
    int32_t Run(Light light) {
        for (int32_t y = rect.top; y < rect.bottom; ++y) {
            int32_t result = ReadRow(context, row, y, nullptr, nullptr);
            if (result != RES_SUCCESS) return result;
            if constexpr (std::is_void_v<decltype(light(row, y))>) {
                light(row, y);
            } else {
                result = light(row, y);
                if (result != RES_SUCCESS) return result;
            }
            result = WriteRow(context, row, y, nullptr, 0);
            if (result != RES_SUCCESS) return result;
        }
        return RES_SUCCESS;
    }
};

// ---- lens flare ---------------------------------------------------------------------------
// Screen blend of PX_CombineBitmapExt: source and destination inverted, multiplied, the
// product inverted, so d becomes M - (M - s)(M - d) / M.
constexpr uint32_t kCombineScreen = COMBINE_RES_INVERT | COMBINE_MULTIPLY | COMBINE_DST_INVERT | COMBINE_SRC_INVERT;

// Star of thin rays around (x, y) on a bitmap in orientation 1: groups of span + 1 rays one
// degree apart, a group every `spacing` degrees, each of a random length below
// rayLength (one rand() per ray, never seeded here), brightening towards the maximum by
// up to 2000 x brightness / 1000000 of the headroom and fading along the ray. Only rows
// within rayLength of y are read and written, only region pixels change; progress runs
// from start to end (one step per row written and per ray). RES_FAILURE (null bitmap),
// RES_INVALID_PARAMETER (point outside the region bounds, spacing below 1), RES_NO_MEMORY,
// or a row or callback result.
int32_t AddLensFlareRays(BitmapDescriptor *bitmap, int32_t x, int32_t y, int32_t rayLength, uint32_t brightness,
                         int32_t spacing, int32_t span, int32_t start, int32_t end);

// Renders the elements of flare design 0, 1 or 2 (not checked here) for the flare point
// (x, y) over the bitmap's region bounds through whole-row access, only region pixels
// changing; progress from start to end over the rows. 1, RES_NO_MEMORY, or a row or
// callback result.
int32_t RenderLensFlare(BitmapDescriptor *bitmap, double x, double y, uint32_t brightness, ColorValue colour,
                        uint32_t design, int32_t start, int32_t end);

// PX_LensFlareBitmap after its entry checks, on a bitmap in orientation 1.
int32_t LensFlareImpl(BitmapDescriptor *bitmap, int32_t x, int32_t y, uint32_t brightness, uint32_t design,
                      ColorValue colour);

// ---- light control --------------------------------------------------------------------
// PX_LightControlBitmap after its entry checks (it repeats the pixel, mode and array checks;
// a null bitmap answers RES_FAILURE): measures the region's levels per table (three per
// channel, or one of the luminance or grey level) and sends them through straight
// segments to the given levels. 1, RES_INVALID_PARAMETER (an entry outside 0..top of the
// working samples or out of order), RES_NO_MEMORY, or a row or callback result.
int32_t LightControlImpl(BitmapDescriptor *bitmap, const int32_t *lower, const int32_t *middle,
                         const int32_t *upper, uint32_t mode);

// ---- star drawing -------------------------------------------------------------------------
// Geometry of a star about (cx, cy) of the coverage rectangle (0, 0, width, height): the
// half-axes rx, ry (at least 1), n points, p = inner radius / 100, the rotation θ1 and tilt
// θ2 in radians. Angles elsewhere are degrees, measured counter-clockwise on the screen
// from the column direction; rows grow downwards.
struct StarShape {
    double cx, cy, rx, ry;
    uint32_t n;
    double p;
    double rotation, tilt;
    int32_t ridge;    // percent, -100..100
    bool solid;       // else cut out of its ellipse
    bool centreFill;  // solid only: the inner ellipse is shaded, ridges kept inside it
};

struct StarPoint {
    double x, y;
};

// One point of the star. Final positions are turned by the rotation on the ellipse and by
// the tilt; the unturned axis vertex is the one of point 0 before either turn.
struct StarPointRecord {
    double edgeAngle1, edgeAngle2;      // half-openings of the point (degrees)
    StarPoint axisUnturned;
    StarPoint axis, before, after;      // final positions
    double directionAfter, directionBefore;
    double length;                      // normalising length along the point
    StarPoint ridgeStart, ridgeEnd1, ridgeEnd2;  // the cut-out star has one ridge line
    double ridgeDirection1, ridgeDirection2;
};

// The records of every point on radii (radiusX, radiusY) (1, 1 for the unit star used for
// shading, rx, ry for the drawn one). The cut-out builder answers whether the star has
// concave vertices; the solid builder answers true.
bool BuildStarPointRecords(const StarShape &shape, double radiusX, double radiusY, StarPointRecord *records);
bool BuildStarCutoutRecords(const StarShape &shape, double radiusX, double radiusY, StarPointRecord *records);

// A sample of an edge (type 0: axis vertex to the vertex after, 1: to the vertex before)
// or of a ridge line (type 2), bucketed by the row trunc(row).
struct StarEdgeNode {
    double column, row;
    int32_t point;
    int32_t type;
};
struct StarEdgeLists {
    int32_t rows = 0;
    KernelBuffer<size_t> first;          // rows + 1 offsets into nodes: row r holds first[r]..first[r+1]-1
    KernelBuffer<StarEdgeNode> nodes;
};
// The samples of every point's two edges and its ridge lines (records on rx, ry) inside
// columns 0..width and rows 0..height - 1, in walking order per row; ridge samples inside
// the inner ellipse of a solid star without centre fill, and outside the ellipse of a
// cut-out star, are dropped; a cut-out star with p = 1 has no ridge lines. Answers 1 or
// RES_NO_MEMORY.
int32_t BuildStarEdgeLists(const StarShape &shape, const StarPointRecord *records, int32_t width, int32_t height,
                           StarEdgeLists *lists);

// Draws the star into the image's region bounds `rect` (coverage of its size), colours 1
// and 2 mixed in by coverage; opacity 0..100. Progress 0..100 over ten steps a coverage row
// (1 for the ridges, 8 for the facets, 1 for the outline and mix: only the last writes the
// image). 1, RES_NO_MEMORY, a row-access failure or the status callback's answer.
int32_t DrawStarImpl(BitmapDescriptor *image, const RECT &rect, const StarShape &shape, int32_t lengthShading,
                     int32_t crossShading, int32_t outline, ColorValue colour1, ColorValue colour2,
                     uint32_t opacity);
