// Filters family: the rank, box-mean, Gaussian and noise engines that other families call.
#pragma once

#include "frame/frame.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

// ---- sliding window histograms ------------------------------------------------------
// 8-bit window histogram: 256 counts indexed by sample value.
using WindowHistogram8 = uint32_t[256];
// 16-bit window histogram: 256 block pointers, one per high byte; each block holds 256
// counts indexed by the low byte and, at WINDOW_BLOCK_TOTAL, the block's total.
constexpr uint32_t WINDOW_BLOCK_TOTAL = 256;
constexpr uint32_t WINDOW_BLOCK_ENTRIES = 257;
using WindowHistogram16 = uint32_t *[256];

// Counts, in each of rowCount rows, the samples of `channel` in the columns
// centre - left .. centre + right - 1 (centre = the column of `position`, which is
// column x channels + channel), columns clamped to 0 .. width - 1. Clears the counts
// first. `ignored` is unused (callers pass dim x dim).
void InitWindowHistogram8(const uint8_t *const *rows, int32_t position, uint32_t *histogram,
                          int32_t left, int32_t right, int32_t rowCount, uint32_t ignored,
                          int32_t width, int32_t channel, int32_t channels);
// The same for 16-bit samples (low byte first); position is a byte offset,
// 2 x (column x channels + channel). Clears all 256 x 257 counts first.
void InitWindowHistogram16(const uint8_t *const *rows, int32_t position, uint32_t *const *histogram,
                           int32_t left, int32_t right, int32_t rowCount, uint32_t ignored,
                           int32_t width, int32_t channel, int32_t channels);

// The searches need a histogram holding at least one sample (at or below / above the
// start where one is given).
uint32_t FindHistogramMax8(const uint32_t *histogram);
uint32_t FindHistogramMaxFrom8(const uint32_t *histogram, uint32_t start);
uint32_t FindHistogramMin8(const uint32_t *histogram);
// After a window step: the candidate unless `removed` is set and the candidate equals
// the old minimum; then the old minimum if still counted, else the next counted value up.
uint32_t UpdateHistogramMin8(const uint32_t *histogram, uint32_t oldMinimum, uint32_t candidate,
                             int32_t removed);
// Highest (lowest) counted value as high and low byte; answers high << 8 | low.
uint32_t FindHistogramMax16(uint32_t *const *histogram, uint32_t *low, uint32_t *high);
uint32_t FindHistogramMin16(uint32_t *const *histogram, uint32_t *low, uint32_t *high);
// After a window step: *high becomes the candidate high byte unless `removed` is set and
// the candidate equals *high; then the nearest block at or below (above) *high with a
// non-zero total. *low is the highest (lowest) counted entry of that block. Answers the value.
uint32_t UpdateHistogramMax16(uint32_t *const *histogram, uint32_t candidate, uint32_t *high,
                              uint32_t *low, int32_t removed);
uint32_t UpdateHistogramMin16(uint32_t *const *histogram, uint32_t candidate, uint32_t *high,
                              uint32_t *low, int32_t removed);
// Moves the median to sample rank `rank` (from 0): *countBelow is the number of samples
// in blocks below *high on entry and on return; *low and *high receive the value.
uint32_t FindHistogramMedian16(uint32_t *const *histogram, uint32_t rank, uint32_t *countBelow,
                               uint32_t *low, uint32_t *high);

// Allocates a zeroed 16-bit window histogram (table and 256 blocks from AllocMemory);
// null when any part cannot be had (nothing held then). Free with FreeWindowHistogram16.
uint32_t **AllocWindowHistogram16();
void FreeWindowHistogram16(uint32_t **histogram);

// ---- rank filters ----------------------------------------------------------------------
// Largest window side the rank filters and the box mean take: dim x dim stays in 32 bits.
constexpr uint32_t RANK_MAX_DIM = 65535;

// Replace every sample inside the region by the maximum (minimum) of its channel over
// the dim x dim window (offsets -(dim - 1) / 2 .. dim / 2, edges of the bitmap repeated).
// dim 0 or above RANK_MAX_DIM: RES_INVALID_PARAMETER, then null / size / signed checks.
int32_t MaxFilterImpl(BitmapDescriptor *bitmap, uint32_t dim);
int32_t MinFilterImpl(BitmapDescriptor *bitmap, uint32_t dim);

// ---- box mean ----------------------------------------------------------------------------
// Running sums of the box mean over an open ROW_ACCESS_WHOLE context: a ring of dim rows
// of horizontal window sums and a column accumulator, all channels interleaved.
struct BoxMeanSums {
    uint32_t dim;
    uint32_t width;
    int32_t height;
    uint32_t channels;
    uint32_t bits;          // 8 or 16
    uint32_t sumBytes;      // 2 when every window sum fits 16 bits, else 4
    bool wide;              // window sums need 64 bits: the accumulator has them
    uint32_t slots;         // rows of the ring: min(dim, height) + 1
    void *ring;             // slots x width x channels horizontal sums
    void *accumulator;      // width x channels column sums (sumBytes each, 8 when wide)
    void *prefix;           // (width + min(dim, width) + 1) x channels running totals along a row
};
// Allocates the sums for the context (zeroed); 1 or RES_NO_MEMORY (nothing held then).
int32_t InitBoxMeanSums(BoxMeanSums *sums, const RowAccessContext *context, uint32_t dim);
void FreeBoxMeanSums(BoxMeanSums *sums);
// Called once per output row y of the rectangle with the means of the rectangle's
// columns stored in meanRow (the working layout); answers 1 to go on.
using BoxMeanEmit = int32_t (*)(void *user, RowAccessContext *context, void *meanRow, int32_t y);
// Walks the rectangle's rows, reading each bitmap row once into rowBuffer (a working row
// buffer) and storing the means there before calling emit. Answers 1 or the first other
// answer of a read or of emit.
int32_t RunBoxMean(BoxMeanSums *sums, RowAccessContext *context, const RECT &rect, void *rowBuffer,
                   BoxMeanEmit emit, void *user);

// ---- Gaussian blur -----------------------------------------------------------------------
// Sigma of a blur radius: (2 x (0.1 x radius + 1) + 0.5) / 3.
double GaussianSigma(int32_t radius);
// Taps of a sigma: n = 1 + 2 x trunc(3 x sigma).
int32_t GaussianTapCount(double sigma);
// Fills n taps (sized by the caller from GaussianTapCount) and answers their sum, or -1.
int32_t BuildGaussianKernel(uint16_t *taps, double sigma);
// One horizontal pass over the rows in the current orientation, progress start..end.
// flags 1: all channels; 2: luminance only on 8-bit colour rows. Radius below 1 or
// flags & 3 == 0: RES_INVALID_PARAMETER.
int32_t GaussianFilterRows(BitmapDescriptor *bitmap, int32_t radius, uint32_t flags,
                           int32_t progressStart, int32_t progressEnd);
// Rows, then columns, of the upright picture; progress scaled down by progressDivisor
// (0 counts as 1): 0 .. 50 / d, then 50 / d + 1 .. 100 / d in one step per column, a stop
// there keeping the columns stepped so far. A bitmap stored in another
// orientation is blurred as an upright copy that replaces it only on success: a turn that
// cannot be made, a failure or a stop leave its pixels, orientation and region as they were.
int32_t GaussianBlurBitmap(BitmapDescriptor *bitmap, int32_t radius, uint32_t flags,
                           int32_t progressDivisor);

// YUV16 rows: per pixel three signed 16-bit values V', U', Y. Byte counts are those of
// the 8-bit blue-green-red row (three per pixel; a remainder is ignored).
void ConvertRowBGRToYUV16(const uint8_t *source, int16_t *destination, uint32_t bytes);
void ConvertRowYUV16ToBGR(uint8_t *destination, const int16_t *source, uint32_t bytes);

// ---- edge smoothing -----------------------------------------------------------------------
// Pixel pass of PX_SmoothEdgesBitmap against a blurred copy; progress 51..100. Answers 1,
// RES_FAILURE, RES_NO_MEMORY, 0 (context, progress or read failure) or a write's answer.
int32_t SmoothEdgesImpl(BitmapDescriptor *bitmap, BitmapDescriptor *blurred, uint32_t amount,
                        uint32_t threshold);

// ---- high-pass ------------------------------------------------------------------------------
int32_t HighPassFilterImpl(BitmapDescriptor *bitmap, uint32_t dim, uint32_t opacity);

// ---- deinterlace ------------------------------------------------------------------------------
// destination = (a + b) / 2 over width pixels of `channels` samples.
void AverageRows8(const uint8_t *a, const uint8_t *b, uint8_t *destination, uint32_t channels,
                  uint32_t width);
void AverageRows16(const uint16_t *a, const uint16_t *b, uint16_t *destination, uint32_t channels,
                   uint32_t width);

// One axis of a square window of side dim: offsets -before .. after ((dim - 1) / 2 and
// dim / 2) around a position, over `size` pixels whose edges repeat. Windows reaching past
// the edge see its pixel again; Weight counts those copies, so a pass over the distinct
// pixels First .. Last costs what the bitmap holds, not what the window spans.
struct WindowAxis {
    int64_t before = 0;
    int64_t after = 0;
    int64_t size = 1;

    static WindowAxis Of(uint32_t dim, int64_t size) { return WindowAxis{(dim - 1) / 2, dim / 2, size}; }
    int64_t Clamp(int64_t p) const { return p < 0 ? 0 : (p > size - 1 ? size - 1 : p); }
    int64_t First(int64_t x) const { return Clamp(x - before); }
    int64_t Last(int64_t x) const { return Clamp(x + after); }
    // The pixel leaving the window as it moves from x - 1 to x (Last(x) enters); the two
    // are the same when the window only moves along repeats of an edge.
    int64_t Leaving(int64_t x) const { return Clamp(x - 1 - before); }
    // Copies of pixel p (First(x) .. Last(x)) in the window of x.
    uint32_t Weight(int64_t p, int64_t x) const {
        int64_t w = 1;
        if (p == 0) w += std::max<int64_t>(0, before - x);
        if (p == size - 1) w += std::max<int64_t>(0, x + after - (size - 1));
        return static_cast<uint32_t>(w);
    }
};

// Bitmap rows in the working layout for a window moving down: `count` row buffers holding
// the rows read so far, the last `count` of them. Rows are read once, in order; a pass
// reads each window's last row before writing its output row, so every row held still
// has its original samples. A window of side dim needs min(dim, height) + 1 buffers.
struct WindowRowRing {
    uint8_t **slots = nullptr;
    uint32_t count = 0;
    int64_t last = -1;

    // All buffers (zeroed table first, so a partial failure frees cleanly); false when any
    // cannot be had. Free frees what was had.
    bool Alloc(const RowAccessContext *context, uint32_t rows);
    void Free();
    uint8_t *Row(int64_t r) const { return slots[static_cast<size_t>(r % count)]; }
    // Reads rows up to r (1, or the first read's failure).
    int32_t ReadUpTo(RowAccessContext *context, int64_t r);
};

// Column entering and column leaving a square window of side dim (offsets -(dim - 1) / 2
// .. dim / 2, left = (dim - 1) / 2) as it moves to column x, clamped to a row of width
// pixels; shared by every sliding-window row core.
inline size_t WindowEnterColumn(int64_t x, uint32_t dim, int32_t width) {
    return static_cast<size_t>(std::min<int64_t>(x + dim / 2, width - 1));
}
inline size_t WindowLeaveColumn(int64_t x, int32_t left) {
    return static_cast<size_t>(std::max<int64_t>(x - 1 - left, 0));
}
