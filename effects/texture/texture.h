// Texture family: the engines that other effects and families share. Seeded gradient
// noise (clouds and Perlin patterns), the row arrays of a rectangle (fragment, ring, dice,
// puzzle, page slicing) and the Sobel edge effect (page slicing).
#pragma once

#include "frame/frame.h"

#include <cstdint>

// ---- gradient noise ---------------------------------------------------------------------
// Random tables of the noise: 512 drawn entries, repeated so that entry j equals entry
// j mod 512 for every j < 1026 (corner lookups add two cell hashes without wrapping).
constexpr int32_t kGradientTableEntries = 1026;

struct GradientVector {
    double x;
    double y;
};

struct GradientTables {
    uint32_t hash[kGradientTableEntries];          // 0 .. 511
    GradientVector vector[kGradientTableEntries];  // unit length
};

// Seeds the runtime generator with `seed` and draws the tables: per entry one hash draw,
// then pairs of draws until the pair is a non-zero vector inside the unit circle.
void BuildGradientTables(GradientTables *tables, uint32_t seed);

// Per-octave lattice over an area whose longer side is `length`: for every coordinate m
// (used for x and y alike) the two cell indices, their hashes, the offsets t and t - 1
// from them and the fade weights of those offsets. Octave o has 2^o x frequency cells
// across the longer side.
struct NoiseLatticeOctave {
    uint32_t *cell0;
    uint32_t *cell1;
    uint32_t *hash0;
    uint32_t *hash1;
    double *off0;
    double *off1;
    double *fade0;
    double *fade1;
};

struct NoiseLattice {
    uint32_t octaves = 0;
    uint32_t length = 0;
    NoiseLatticeOctave *octave = nullptr;  // `octaves` entries
    void *block = nullptr;                 // the storage of every array
};

// RES_SUCCESS, or RES_NO_MEMORY with nothing held. Free with FreeNoiseLattice.
int32_t BuildNoiseLattice(NoiseLattice *lattice, const GradientTables &tables, uint32_t octaves,
                          uint32_t frequency, uint32_t length);
void FreeNoiseLattice(NoiseLattice *lattice);

// (2|t| - 3) t^2 + 1: 1 at t = 0, falling smoothly to 0 at |t| = 1.
double GradientNoiseFade(double t);
// Noise of one octave at lattice coordinates (x, y), each below the lattice length,
// weighted 1 / 2^octave.
double SampleGradientNoise2D(uint32_t x, uint32_t y, uint32_t octave, const GradientTables &tables,
                             const NoiseLattice &lattice);
// (sum of the octaves 0 .. octaves - 1 + 0.94) x 0.58; 0.94 x 0.58 for no octave.
double SumGradientNoiseOctaves(uint32_t x, uint32_t y, uint32_t octaves,
                               const GradientTables &tables, const NoiseLattice &lattice);

// Two colours as levels in working-row order (blue, green, red): one-channel rows take the
// grey level (2 red + 5 green + blue + 4) >> 3 in all three, 16-bit rows times 257.
struct NoiseColorPair {
    uint32_t first[3];
    uint32_t second[3];
};
NoiseColorPair MakeNoiseColorPair(ColorValue first, ColorValue second, uint32_t channels,
                                  uint32_t bitsPerChannel);

// One row of a noise effect: `row` points at the area's first pixel of a working row, y
// is the row within the area; the function paints `width` pixels, pixel x taking the
// octave sum noise[x] (SumGradientNoiseOctaves at (x, y)).
struct NoiseRowJob {
    const GradientTables *tables;
    const NoiseLattice *lattice;
    NoiseColorPair colors;
    uint32_t channels;
    uint32_t width;
    const double *noise;
    const void *effect;  // the effect's own parameters
};
using NoiseRowFunction = void (*)(const NoiseRowJob &job, void *row, uint32_t y);

// The worker frame the clouds and Perlin effects share: whole-bitmap row access, tables
// from the seed, the area of the region's bounds, row progress 1..100, every area row
// read, painted and written. Answers 1, 0 for an area without rows, or the first failure.
int32_t RenderGradientNoise(BitmapDescriptor *bitmap, uint32_t seed, uint32_t frequency,
                            uint32_t octaves, ColorValue first, ColorValue second,
                            NoiseRowFunction row8, NoiseRowFunction row16, const void *effect);

// ---- row arrays of a rectangle --------------------------------------------------------
// Loads bitmap rows rect->top .. rect->bottom - 1 (left and right are not read) into a new
// array of whole working rows of the open context, each buffer exactly GetRowWorkBytes
// long; entry i holds row top + i. The array's address is stored in *rows at once.
// RES_NO_MEMORY when the array or a buffer cannot be had: then nothing is left allocated
// and *rows is null. A failed read answers its result with the array and every buffer
// left for the caller to release (FreeRowBufferArrays). Row progress is not touched. An
// empty rectangle gives an array without rows.
int32_t ReadRectRows(RowAccessContext *context, void ***rows, const RECT *rect);
// Frees the first `count` non-null entries of each non-null array, then the arrays; a
// count below 1 frees the arrays only.
void FreeRowBufferArrays(void **first, void **second, int32_t count);
// Closes a non-null context, then frees the non-null buffers B, C and A in that order.
void FreeRowContextAndBuffers(RowAccessContext *context, void *bufferA, void *bufferB,
                              void *bufferC);

// ---- edge effect ---------------------------------------------------------------------
// Sobel magnitude per channel over the region's bounds (gradients read the image's own
// neighbours, clamped at its edges). Type 0 scales the magnitude by level / 50, type 1
// marks magnitudes above (101 - level) (x 256 on 16-bit samples); samples below the
// threshold become 0. Checks type, level and threshold before opening; progress runs
// over 0..100 whatever the two progress arguments hold (the export passes 0 and 100).
int32_t EdgeDetectEffectImpl(BitmapDescriptor *bitmap, uint32_t level, uint32_t threshold,
                             uint32_t type, int32_t progressStart, int32_t progressEnd);

// ---- height-map shading ------------------------------------------------------------------
// Light direction scaled to shades: x = cos(az) cos(el) 255, y = sin(az) cos(el) 255,
// z = (1530 / depth, truncated) sin(el) 255. Angles in radians; depth not 0.
struct LightVector {
    double x;
    double y;
    double z;
};
void MakeLightVector(LightVector *light, double azimuth, double elevation, int32_t depth);

struct HeightGradient {
    int32_t nx;  // left column minus right column of the three rows
    int32_t ny;  // row below minus row above of the three columns
};
// Gradients of columns 0 .. lastColumn from three 8-bit grey rows of the ring (indices
// above, middle and below); neighbours beyond the first or last column are that column.
void ComputeHeightMapNormals(const uint8_t *const ring[3], HeightGradient *pairs, int32_t lastColumn,
                             int32_t above, int32_t middle, int32_t below);
// Lambert shade 0..255 of one gradient: (n . light + z) / |(n, sqrt z)|, 0 facing away.
int32_t ShadeFromNormal(int32_t nx, int32_t ny, const LightVector &light);
// Scales every byte of the pixels in columns rect.left .. rect.right - 1 (16-bit samples
// byte by byte) by their shade / 255; pairs are indexed by bitmap column.
void ShadeRowFromNormals(const HeightGradient *pairs, uint8_t *row, const LightVector &light,
                         uint32_t bytesPerPixel, const RECT &rect);
// Lights rows rect.top .. rect.bottom - 1 of the image by the grey height map of the same
// width, the light at azimuthDegrees and elevation 15 degrees (depth 2). Height rows are
// clamped to 0 .. rect.bottom - 1; writes keep to the image's region and report no
// progress. rowBuffer holds one working row of the image (AllocRowBuffer).
int32_t ShadeBitmapFromHeightMap(BitmapDescriptor *image, BitmapDescriptor *heightMap, void *rowBuffer,
                                 double azimuthDegrees, uint32_t bytesPerPixel, const RECT &rect);

// ---- bricks ------------------------------------------------------------------------------
// Bevel factor tables of 2e entries: V for the side bevels, H for the top and bottom ones,
// by profile (BRICKS_EDGE_*) and shade angle 0..360 (360 as 0).
void BuildBrickEdgeShades(int32_t *vertical, int32_t *horizontal, uint32_t e, uint32_t shadeAngle,
                          uint32_t profile);

// ---- cubism ------------------------------------------------------------------------------
// One square of the cubism effect: corners P0..P3 clamped into the work area, the grid cell
// it is painted for, its centre and sides, and the unit vector of edge P0 -> P1 with one
// over that edge's length (0 when the corners P0 and P1 coincide).
struct CubismSquare {
    POINT corner[4];
    int32_t order;
    int32_t centerX;
    int32_t centerY;
    uint32_t width;
    uint32_t height;
    uint32_t halfWidth;
    uint32_t halfHeight;
    double angle;
    double inverseLength;
    double unitX;
    double unitY;
};

// Lays one record per cell of a grid of `spacing` (at least 1) over the work area, orders
// them at random and draws each record's jitter, size and (randomAngle) angle from the
// runtime generator, which is not seeded; angle in hundredths of a degree otherwise.
// *count receives the number of records. RES_NO_MEMORY when they cannot be had.
int32_t MakeCubismSquares(KernelBuffer<CubismSquare> *squares, uint32_t *count, const RECT &area,
                          int32_t spacing, int32_t squareSize, int32_t angle, bool randomAngle,
                          bool rectangles);

// The soft edge of one square: the pixels of its polygon (centres inside, even-odd rule)
// counted over each pixel's 3 x 3 window, rows and columns clamped to the bitmap, as the
// level of a mean over a white polygon on black: n x 255 / 9 on 8-bit samples, the high
// byte of n x 65535 / 9 on 16-bit ones (both truncated). Only the polygon's box grown by
// one pixel and cut to the work area can hold levels above 0.
class CubismMask {
public:
    CubismMask() = default;
    ~CubismMask() { End(); }
    CubismMask(const CubismMask &) = delete;
    CubismMask &operator=(const CubismMask &) = delete;

    // Rows of the work area's width; RES_NO_MEMORY when they cannot be had.
    int32_t Init(const RECT &area, int32_t bitmapWidth, int32_t bitmapHeight, uint32_t bitsPerChannel);
    // Takes a square's corners. *rect receives the rectangle that may hold levels above 0
    // (empty when the polygon covers no pixel centre). 1 or RES_NO_MEMORY.
    int32_t Begin(const POINT corner[4], RECT *rect);
    // Levels of row y of that rectangle, entry 0 for column rect.left; rows are asked for
    // top to bottom, each once.
    const uint8_t *Row(int32_t y);
    void End();

private:
    void CountRow(int32_t row, uint8_t *out);

    RECT area_{};
    RECT box_{};
    RECT rect_{};
    int32_t width_ = 0;
    int32_t height_ = 0;
    uint8_t level_[10] = {};
    HRGN polygon_ = nullptr;
    KernelBuffer<uint8_t> block_;
    uint8_t *count_[3] = {};  // horizontal counts of rows j, by j mod 3
    uint8_t *coverage_ = nullptr;
    uint8_t *levels_ = nullptr;
};

// Progress of a pass over `count` items sharing `share` positions: after item `index` the
// position advances by one whenever share x index / (count - 1) changes (never after
// item 0); a pass of a single item has no steps. Answers 1 or the callback's answer.
int32_t StepCubismShare(ProgressRange *progress, int32_t *position, uint32_t *last, uint64_t index,
                        uint64_t count, uint32_t share);
