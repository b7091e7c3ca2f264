// The rolling ball of the background subtraction, on the shrunken image: positions in
// rows, a height carried from each position to the next, and the background it traces.
//
// Every position takes the least of (sample - ball) over its footprint. Where the footprint
// spans whole lines (a line is a footprint row, or a column when the picture is narrow and
// taller than wide), this engine goes line by line, passing over a line whose least sample
// less the ball's highest point on it cannot undercut what is found already; raising the
// background passes over a line when the ball's highest point plus the height cannot
// exceed the least background value the line is known to hold. Footprints over parts of
// rows are taken whole. The extremes are those of the plain footprint walk; only the order
// in which they are taken differs.
#pragma once

#include "frame/cpu_dispatch.h"
#include "frame/frame.h"

#include <cstddef>
#include <cstdint>

// The least of s[k] - ball[k] for k < n (n at least 1).
using BallGapFn = int32_t (*)(const int32_t *s, const int32_t *ball, size_t n);
// bg[k] = max(bg[k], ball[k] + z) for k < n (n at least 1); answers the least bg[k] after.
using RaiseUnderBallFn = int32_t (*)(int32_t *bg, const int32_t *ball, size_t n, int32_t z);
// The same over several lines l < lines (at least 1), each from its own start: the least of
// s[l][so + k] - ball[l][bo + k]; bg[l][go + k] = max(bg[l][go + k], ball[l][bo + k] + z).
using BallGapLinesFn = int32_t (*)(const int32_t *const *s, size_t so, const int32_t *const *ball, size_t bo,
                                   size_t lines, size_t n);
using RaiseUnderBallLinesFn = void (*)(int32_t *const *bg, size_t go, const int32_t *const *ball, size_t bo,
                                       size_t lines, size_t n, int32_t z);
extern const KernelTable<BallGapFn> kBallGap;
extern const KernelTable<RaiseUnderBallFn> kRaiseUnderBall;
extern const KernelTable<BallGapLinesFn> kBallGapLines;
extern const KernelTable<RaiseUnderBallLinesFn> kRaiseUnderBallLines;

class RollingBall {
public:
    // Work for a shrunken image of sW x sH points (rows `stride` values apart) under a ball
    // of radius r trimmed to the half width hw, samples up to M, background rows of
    // rowWidth values (at least sW + 1). RES_NO_MEMORY when it cannot be had.
    int32_t Allocate(int32_t sW, int32_t sH, uint64_t stride, int32_t r, int32_t hw, int32_t M,
                     uint64_t rowWidth);
    // Once the shrunken image is filled, before the first row of positions.
    void Start(const int32_t *shrunken);
    // The last row of positions; they run from 1 to this, in order.
    int32_t LastRow() const { return sH_ + 2 * hw_ - 2; }
    // Rolls the ball along the positions of row yc. Answers the background row yc - 2 hw
    // (rowWidth values, 0 outside columns 1 .. sW - 1) once no later position can change it,
    // else null; the row stays valid until the next call.
    const int32_t *Roll(int32_t yc);

private:
    // The ball's height at row i, column j (i and j from 0 to 2 hw), from the band when
    // one is in use (j then inside it).
    const int32_t *BallAt(int64_t i, int64_t j) const {
        return heights_ + static_cast<uint64_t>(i <= hw_ ? i : 2 * hw_ - i) * heightStride_ +
               static_cast<uint64_t>(j - heightFirst_);
    }
    void KeepBand(int32_t yc);
    const int32_t *SampleLine(int32_t l) const { return samples_ + static_cast<uint64_t>(l) * sampleStride_; }
    int32_t *BackgroundLine(int32_t l) const;

    int32_t sW_ = 0, sH_ = 0, hw_ = 0, side_ = 1, M_ = 0;
    bool columns_ = false;  // lines are columns of the shrunken image
    int32_t lines_ = 0, along_ = 0;  // lines are 1 .. lines_ - 1, each of points 1 .. along_ - 1
    uint64_t stride_ = 0, rowWidth_ = 0, sampleStride_ = 0, backgroundStride_ = 0;
    int32_t z_ = 0;
    int32_t leastLine_ = 1;  // the line that gave the least last
    const int32_t *samples_ = nullptr;
    const int32_t *heights_ = nullptr;  // the ball or its band
    uint64_t heightStride_ = 0;
    int64_t heightFirst_ = 0, bandWidth_ = 0;
    KernelBuffer<int32_t> ball_;        // rows 0 .. hw of the ball; row i and 2 hw - i are alike
    // With lines as columns, consecutive positions take consecutive rows of the ball but
    // only the few columns under the picture: those columns, copied close together.
    KernelBuffer<int32_t> band_;
    KernelBuffer<int32_t> transposed_;  // the shrunken image by columns, when lines are columns
    KernelBuffer<int32_t> background_;  // the ring of rows, or all columns when lines are columns
    KernelBuffer<int32_t> row_;         // a finished row gathered from the columns
    KernelBuffer<int32_t> leastSample_; // per line: its least sample
    KernelBuffer<int32_t> leastBackground_;  // per line: at most its least background value
    // With lines as rows: per footprint line of the current row of positions, where its
    // samples, ball row and background row start.
    KernelBuffer<const int32_t *> sampleLines_, ballLines_;
    KernelBuffer<int32_t *> backgroundLines_;
    // Per ball row, for the current row of positions: where it starts, and (lines as
    // columns) its highest point over the footprint rows.
    KernelBuffer<const int32_t *> ballRows_;
    KernelBuffer<int32_t> peaks_;
    BallGapFn gap_ = nullptr;
    RaiseUnderBallFn raise_ = nullptr;
    BallGapLinesFn gapLines_ = nullptr;
    RaiseUnderBallLinesFn raiseLines_ = nullptr;
};
