// Window extremes (van Herk / Gil-Werman) that the rank filters and the window
// binarisation share: down the columns on a stream of rows, then along each row, three
// comparisons a sample whatever the window's side.
#pragma once

#include "filters/rank_blur.h"

#include <cstring>
#include <utility>

// Extremes of every column over the last n rows of a stream pushed one row at a time:
// a block of n rows being read, the suffix extremes of the block before and a running
// prefix row. Work memory of Samples(n, width) samples is the caller's.
template <typename S>
class ColumnWindowExtremes {
public:
    using Pick = void (*)(S *to, const S *a, const S *b, size_t n);

    static uint64_t Samples(size_t n, size_t width) { return (2 * static_cast<uint64_t>(n) + 2) * width; }

    // fold(to, prefix, row, suffix, n): prefix = pick(prefix, row), then to = pick(prefix, suffix).
    using Fold = void (*)(S *to, S *prefix, const S *row, const S *suffix, size_t n);

    // n rows of `width` samples each; pick takes the elementwise maximum or minimum, fold
    // (needed only by Take) the same two steps in one pass.
    void Attach(S *memory, size_t n, size_t width, Pick pick, Fold fold = nullptr) {
        n_ = n;
        width_ = width;
        pick_ = pick;
        fold_ = fold;
        reading_ = memory;
        suffix_ = memory + n * width;
        prefix_ = memory + 2 * n * width;
        joined_ = prefix_ + width;
        pushed_ = 0;
    }

    // Takes the next row; once n rows are in, answers the extremes of the last n (valid
    // until the next push), before that null.
    const S *Push(const S *row) {
        const size_t inBlock = static_cast<size_t>(pushed_ % n_);
        std::memcpy(reading_ + inBlock * width_, row, width_ * sizeof(S));
        if (inBlock == 0)
            std::memcpy(prefix_, row, width_ * sizeof(S));
        else
            pick_(prefix_, prefix_, row, width_);
        const S *column = nullptr;
        const int64_t a = static_cast<int64_t>(pushed_) - static_cast<int64_t>(n_) + 1;
        if (a >= 0) {
            column = prefix_;
            if (const size_t offset = static_cast<size_t>(a % static_cast<int64_t>(n_)); offset != 0) {
                // Suffix of the block before, joined with the prefix of this one.
                pick_(joined_, suffix_ + offset * width_, prefix_, width_);
                column = joined_;
            }
        }
        if (inBlock == n_ - 1) {
            // Block complete: its suffix extremes, in place; the next block reads into the
            // other buffer.
            for (size_t k = n_ - 1; k-- > 0;)
                pick_(reading_ + k * width_, reading_ + k * width_, reading_ + (k + 1) * width_, width_);
            std::swap(suffix_, reading_);
        }
        ++pushed_;
        return column;
    }

    // Push without the copy: the caller writes the next row into Slot(), then Take folds it
    // in and, once n rows are in, writes the extremes of the last n into `to` (width
    // samples) and answers true.
    S *Slot() const { return reading_ + static_cast<size_t>(pushed_ % n_) * width_; }
    bool Take(S *to) {
        const size_t inBlock = static_cast<size_t>(pushed_ % n_);
        const S *row = reading_ + inBlock * width_;
        const int64_t a = static_cast<int64_t>(pushed_) - static_cast<int64_t>(n_) + 1;
        const size_t offset = a >= 0 ? static_cast<size_t>(a % static_cast<int64_t>(n_)) : 0;
        if (inBlock == 0) {
            std::memcpy(prefix_, row, width_ * sizeof(S));
            if (a >= 0) {
                if (offset != 0)
                    pick_(to, suffix_ + offset * width_, prefix_, width_);
                else
                    std::memcpy(to, prefix_, width_ * sizeof(S));
            }
        } else if (a >= 0 && offset != 0) {
            fold_(to, prefix_, row, suffix_ + offset * width_, width_);
        } else {
            pick_(prefix_, prefix_, row, width_);
            if (a >= 0) std::memcpy(to, prefix_, width_ * sizeof(S));
        }
        if (inBlock == n_ - 1) {
            for (size_t k = n_ - 1; k-- > 0;)
                pick_(reading_ + k * width_, reading_ + k * width_, reading_ + (k + 1) * width_, width_);
            std::swap(suffix_, reading_);
        }
        ++pushed_;
        return a >= 0;
    }

private:
    size_t n_ = 1, width_ = 0;
    Pick pick_ = nullptr;
    Fold fold_ = nullptr;
    S *reading_ = nullptr, *suffix_ = nullptr, *prefix_ = nullptr, *joined_ = nullptr;
    uint64_t pushed_ = 0;
};

// Copies the samples of columns left - before .. right - 1 + after (each clamped to the
// axis) into `padded`, from a row whose sample 0 is column spanFirst: the edge pixels
// repeated, the inside in one copy. padded holds right - left + before + after pixels of
// ch samples.
template <typename S>
void PadWindowRow(const S *row, S *padded, int64_t spanFirst, int64_t left, int64_t right, const WindowAxis &columns,
                  int64_t before, int64_t after, size_t ch) {
    const int64_t first = left - before, end = right + after;
    const int64_t inFirst = std::max<int64_t>(first, 0), inEnd = std::min<int64_t>(end, columns.size);
    S *to = padded;
    const S *leftEdge = row + static_cast<size_t>(columns.Clamp(first) - spanFirst) * ch;
    for (int64_t x = first; x < inFirst; ++x, to += ch) std::memcpy(to, leftEdge, ch * sizeof(S));
    if (inEnd > inFirst) {
        const size_t samples = static_cast<size_t>(inEnd - inFirst) * ch;
        std::memcpy(to, row + static_cast<size_t>(inFirst - spanFirst) * ch, samples * sizeof(S));
        to += samples;
    }
    const S *rightEdge = row + static_cast<size_t>(columns.Clamp(end - 1) - spanFirst) * ch;
    for (int64_t x = std::max(inEnd, inFirst); x < end; ++x, to += ch) std::memcpy(to, rightEdge, ch * sizeof(S));
}
