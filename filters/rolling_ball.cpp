#include "filters/rolling_ball.h"

#include <algorithm>
#include <cmath>

namespace {

// Widest picture whose footprint lines are taken as columns, and most points it may have:
// its samples and background are then held whole, by columns.
constexpr int32_t kColumnLinesUpTo = 64;
constexpr uint64_t kColumnPointsUpTo = uint64_t{1} << 22;
// Spare columns of the band, so that it is copied once every so many rows of positions.
constexpr int64_t kBandSpare = 8;

}  // namespace

int32_t RollingBall::Allocate(int32_t sW, int32_t sH, uint64_t stride, int32_t r, int32_t hw, int32_t M,
                              uint64_t rowWidth) {
    sW_ = sW, sH_ = sH, hw_ = hw, side_ = 2 * hw + 1, M_ = M;
    stride_ = stride, rowWidth_ = rowWidth;
    columns_ = sW < sH && sW <= kColumnLinesUpTo &&
               static_cast<uint64_t>(sW + 1) * static_cast<uint64_t>(sH) <= kColumnPointsUpTo;
    lines_ = columns_ ? sW : sH;
    along_ = columns_ ? sH : sW;

    // The ball's heights; its rows are alike about the middle one, so half are kept.
    ball_ = AllocKernelArray<int32_t>(static_cast<uint64_t>(hw + 1) * static_cast<uint64_t>(side_));
    if (!ball_)
        return RES_NO_MEMORY;
    for (int32_t i = 0; i <= hw; ++i) {
        int32_t *row = ball_.get() + static_cast<uint64_t>(i) * side_;
        for (int32_t j = 0; j < side_; ++j) {
            const int64_t dy = i - hw, dx = j - hw;
            const int64_t d = int64_t{r} * r - dy * dy - dx * dx;
            row[j] = d > 0 ? static_cast<int32_t>(std::floor(std::sqrt(static_cast<double>(d)) + 0.5)) : 0;
        }
    }
    if (columns_) {
        backgroundStride_ = static_cast<uint64_t>(sH);
        transposed_ = AllocKernelArray<int32_t>(static_cast<uint64_t>(sW) * backgroundStride_);
        background_ = AllocKernelArray<int32_t>(static_cast<uint64_t>(sW + 1) * backgroundStride_);
        row_ = AllocKernelArray<int32_t>(rowWidth);
        if (!transposed_ || !background_ || !row_)
            return RES_NO_MEMORY;
        bandWidth_ = (int64_t{sH} - 1 + kBandSpare + 7) & ~int64_t{7};
        if (4 * bandWidth_ <= side_) {
            band_ = AllocKernelArray<int32_t>(static_cast<uint64_t>(hw + 1) * static_cast<uint64_t>(bandWidth_));
            if (!band_)
                return RES_NO_MEMORY;
        }
        std::fill(background_.get(), background_.get() + static_cast<uint64_t>(sW + 1) * backgroundStride_, 0);
    } else {
        backgroundStride_ = rowWidth;
        background_ = AllocKernelArray<int32_t>(static_cast<uint64_t>(side_) * rowWidth);
        if (!background_)
            return RES_NO_MEMORY;
    }
    leastSample_ = AllocKernelArray<int32_t>(static_cast<uint64_t>(lines_));
    leastBackground_ = AllocKernelArray<int32_t>(static_cast<uint64_t>(lines_));
    if (!leastSample_ || !leastBackground_)
        return RES_NO_MEMORY;
    ballRows_ = AllocKernelArray<const int32_t *>(static_cast<uint64_t>(side_));
    peaks_ = AllocKernelArray<int32_t>(static_cast<uint64_t>(side_));
    if (!ballRows_ || !peaks_)
        return RES_NO_MEMORY;
    if (!columns_) {
        const uint64_t footprintLines = std::min<uint64_t>(static_cast<uint64_t>(sH), static_cast<uint64_t>(side_));
        sampleLines_ = AllocKernelArray<const int32_t *>(footprintLines);
        ballLines_ = AllocKernelArray<const int32_t *>(footprintLines);
        backgroundLines_ = AllocKernelArray<int32_t *>(footprintLines);
        if (!sampleLines_ || !ballLines_ || !backgroundLines_)
            return RES_NO_MEMORY;
    }
    std::fill(leastBackground_.get(), leastBackground_.get() + lines_, 0);
    return RES_SUCCESS;
}

void RollingBall::Start(const int32_t *shrunken) {
    if (columns_) {
        sampleStride_ = static_cast<uint64_t>(sH_);
        for (int32_t y = 0; y < sH_; ++y) {
            const int32_t *row = shrunken + static_cast<uint64_t>(y) * stride_;
            for (int32_t x = 0; x < sW_; ++x)
                transposed_.get()[static_cast<uint64_t>(x) * sampleStride_ + y] = row[x];
        }
        samples_ = transposed_.get();
    } else {
        sampleStride_ = stride_;
        samples_ = shrunken;
    }
    for (int32_t l = 1; l < lines_; ++l) {
        const int32_t *line = SampleLine(l);
        leastSample_.get()[l] = *std::min_element(line + 1, line + along_);
    }
    heights_ = ball_.get();
    heightStride_ = static_cast<uint64_t>(side_);
    heightFirst_ = 0;
    if (band_)
        heightFirst_ = -1;  // copied before the first row
    gap_ = PickKernel(kBallGap);
    raise_ = PickKernel(kRaiseUnderBall);
    gapLines_ = PickKernel(kBallGapLines);
    raiseLines_ = PickKernel(kRaiseUnderBallLines);
    z_ = 0;
    leastLine_ = 1;
}

int32_t *RollingBall::BackgroundLine(int32_t l) const {
    const uint64_t slot = columns_ ? static_cast<uint64_t>(l) : static_cast<uint64_t>(l % side_);
    return background_.get() + slot * backgroundStride_;
}

// The ball columns that row yc of positions reaches lie inside the band, copied anew
// when they leave it; later rows reach lower columns, so the band extends below them.
void RollingBall::KeepBand(int32_t yc) {
    const int64_t reach = 2 * int64_t{hw_};
    const int64_t low = std::max<int64_t>(1, yc - reach) - yc + reach;
    const int64_t high = std::min<int64_t>(sH_ - 1, yc) - yc + reach;
    if (heightFirst_ >= 0 && low >= heightFirst_ && high < heightFirst_ + bandWidth_)
        return;
    const int64_t first = std::max<int64_t>(0, high - bandWidth_ + 1);
    int32_t *band = band_.get();
    for (int32_t i = 0; i <= hw_; ++i) {
        const int32_t *row = ball_.get() + static_cast<uint64_t>(i) * side_ + first;
        std::copy(row, row + bandWidth_, band + static_cast<uint64_t>(i) * bandWidth_);
    }
    heights_ = band;
    heightStride_ = static_cast<uint64_t>(bandWidth_);
    heightFirst_ = first;
}

const int32_t *RollingBall::Roll(int32_t yc) {
    const int32_t hw = hw_, reach = 2 * hw;
    if (band_)
        KeepBand(yc);
    const int32_t y0 = std::max(1, yc - reach), y1 = std::min(sH_ - 1, yc);
    if (!columns_) {
        // Row yc enters the ring in the slot of a row already handed out.
        std::fill(BackgroundLine(yc), BackgroundLine(yc) + rowWidth_, 0);
        if (yc < sH_)
            leastBackground_.get()[yc] = 0;
        for (int32_t y = y0; y <= y1; ++y) {
            sampleLines_.get()[y - y0] = SampleLine(y);
            ballLines_.get()[y - y0] = BallAt(y - yc + reach, 0);
            backgroundLines_.get()[y - y0] = BackgroundLine(y);
        }
    }
    // Where each row of the ball starts for the lines of this row of positions (by
    // columns: at the first footprint row, with the ball's highest point over the
    // footprint rows beside it).
    const int64_t rowsFirst = columns_ ? int64_t{y0} - yc + reach : 0;
    const int32_t columnPeak = std::clamp(yc - hw, y0, y1) - y0;
    for (int32_t i = 0; i <= reach; ++i) {
        ballRows_.get()[i] = BallAt(i, rowsFirst);
        if (columns_)
            peaks_.get()[i] = ballRows_.get()[i][columnPeak];
    }
    for (int32_t xc = 1; xc <= sW_ + reach - 2; ++xc) {
        const int32_t x0 = std::max(1, xc - reach), x1 = std::min(sW_ - 1, xc);
        const int32_t l0 = columns_ ? x0 : y0, l1 = columns_ ? x1 : y1, lc = columns_ ? xc : yc;
        const int32_t a0 = columns_ ? y0 : x0, a1 = columns_ ? y1 : x1, ac = columns_ ? yc : xc;
        const size_t n = static_cast<size_t>(a1 - a0 + 1);
        const size_t ballFirst = static_cast<size_t>(a0 - ac + reach);
        // A footprint over whole lines is taken line by line, each bounded by its least
        // sample; over parts of rows, all at once.
        const bool byLine = columns_ || (a0 == 1 && a1 == along_ - 1);
        const int32_t shift = reach - lc;  // from a line to its ball row
        const int32_t *const *ballRows = ballRows_.get();
        const int32_t *peaks = peaks_.get();
        const size_t along0 = columns_ ? 0 : ballFirst;  // first footprint point in a ball row
        const int32_t rowPeak = std::clamp(ac - hw, a0, a1) - ac + reach;

        int32_t least;
        if (byLine) {
            // The least sample less the ball's highest point on each line bounds what the
            // line can give. The line that gave the least at the position before is taken
            // first; it most often gives it again.
            const int32_t first = std::clamp(leastLine_, l0, l1);
            least = gap_(SampleLine(first) + a0, ballRows[first + shift] + along0, n);
            leastLine_ = first;
            for (int32_t l = l0; l <= l1; ++l) {
                if (l == first ||
                    leastSample_.get()[l] - (columns_ ? peaks[l + shift] : ballRows[l + shift][rowPeak]) >= least)
                    continue;
                const int32_t gap = gap_(SampleLine(l) + a0, ballRows[l + shift] + along0, n);
                if (gap < least)
                    least = gap, leastLine_ = l;
            }
        } else {
            least = gapLines_(sampleLines_.get(), static_cast<size_t>(a0), ballLines_.get(), ballFirst,
                              static_cast<size_t>(l1 - l0 + 1), n);
        }
        const int32_t m = std::min(M_, least - z_);
        z_ += m;

        // A ball that did not rise can only add maxima on its right half.
        const int32_t xs = std::max(x0, xc - reach + (m > 0 ? 0 : hw));
        if (xs > x1)
            continue;
        const int32_t u0 = columns_ ? xs : l0, s0 = columns_ ? a0 : xs;
        const size_t raisedFirst = static_cast<size_t>(s0 - ac + reach), raisedCount = static_cast<size_t>(a1 - s0 + 1);
        if (!byLine) {
            raiseLines_(backgroundLines_.get(), static_cast<size_t>(s0), ballLines_.get(), raisedFirst,
                        static_cast<size_t>(l1 - l0 + 1), raisedCount, z_);
            continue;
        }
        // A line whose highest raised point cannot pass its least background is left.
        const int32_t raisedPeak = std::clamp(ac - hw, s0, a1) - ac + reach;
        const size_t raisedAlong = columns_ ? 0 : raisedFirst;
        const bool wholeRaised = s0 == 1 && a1 == along_ - 1;
        for (int32_t l = u0; l <= l1; ++l) {
            if ((columns_ ? peaks[l + shift] : ballRows[l + shift][raisedPeak]) + z_ <= leastBackground_.get()[l])
                continue;
            const int32_t raised = raise_(BackgroundLine(l) + s0, ballRows[l + shift] + raisedAlong, raisedCount, z_);
            if (wholeRaised)
                leastBackground_.get()[l] = raised;
        }
    }
    if (yc < reach + 1)
        return nullptr;
    const int32_t j = yc - reach;
    if (!columns_)
        return BackgroundLine(j);
    int32_t *row = row_.get();
    std::fill(row, row + rowWidth_, 0);
    for (int32_t x = 1; x < sW_; ++x)
        row[x] = background_.get()[static_cast<uint64_t>(x) * backgroundStride_ + j];
    return row;
}
