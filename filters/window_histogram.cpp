// Sliding window histograms: a flat one for 8-bit samples and a two-level one for 16-bit
// samples, so that a search crosses at most 256 block totals and 256 entries.
#include "filters/rank_blur.h"

#include <cstring>

namespace {

// Columns beyond either end repeat the edge pixel: with width 5, column -2 reads column 0 and
// column 7 reads column 4. Width 0 would give -1, so both callers return before using it.
inline int32_t ClampColumn(int64_t column, int32_t width) {
    if (column < 0)
        return 0;
    if (column > width - 1)
        return width - 1;
    return static_cast<int32_t>(column);
}

inline uint32_t *Block(uint32_t *const *histogram, uint32_t high) { return histogram[high]; }

} // namespace

void InitWindowHistogram8(const uint8_t *const *rows, int32_t position, uint32_t *histogram,
                          int32_t left, int32_t right, int32_t rowCount, uint32_t,
                          int32_t width, int32_t channel, int32_t channels) {
    // Cleared before the size check, so an empty row still leaves a valid histogram of zeros.
    std::memset(histogram, 0, 256 * sizeof(uint32_t));
    if (width <= 0 || channels <= 0)
        return;
    // position is a sample index; taking off the channel first makes the division exact: sample 7
    // of 3-channel rows with channel 1 is column (7 - 1) / 3 = 2.
    const int64_t centre = (static_cast<int64_t>(position) - channel) / channels;
    for (int32_t r = 0; r < rowCount; ++r) {
        const uint8_t *row = rows[r];
        // Half-open window of left + right columns. Clamped columns are counted again, which keeps
        // the total the same at the edges: centre 0 with left = right = 2 counts column 0 three
        // times and column 1 once.
        for (int64_t x = centre - left; x < centre + right; ++x)
            ++histogram[row[static_cast<size_t>(ClampColumn(x, width)) * channels + channel]];
    }
}

void InitWindowHistogram16(const uint8_t *const *rows, int32_t position, uint32_t *const *histogram,
                           int32_t left, int32_t right, int32_t rowCount, uint32_t,
                           int32_t width, int32_t channel, int32_t channels) {
    for (uint32_t b = 0; b < 256; ++b)
        std::memset(histogram[b], 0, WINDOW_BLOCK_ENTRIES * sizeof(uint32_t));
    if (width <= 0 || channels <= 0)
        return;
    // Here position is a byte offset, halved to a sample index first: byte 14 is sample 7.
    const int64_t centre = (static_cast<int64_t>(position) / 2 - channel) / channels;
    for (int32_t r = 0; r < rowCount; ++r) {
        const uint8_t *row = rows[r];
        for (int64_t x = centre - left; x < centre + right; ++x) {
            const uint8_t *s = row + 2 * (static_cast<size_t>(ClampColumn(x, width)) * channels + channel);
            // The second byte picks the block and the first the entry, so 0x1234 raises entry 0x34
            // and the total of block 0x12. Totals must stay in step with the entries, because the
            // searches skip blocks by their total alone.
            uint32_t *block = histogram[s[1]];
            ++block[s[0]];
            ++block[WINDOW_BLOCK_TOTAL];
        }
    }
}

uint32_t FindHistogramMax8(const uint32_t *histogram) { return FindHistogramMaxFrom8(histogram, 255); }

uint32_t FindHistogramMaxFrom8(const uint32_t *histogram, uint32_t start) {
    // The search only goes down, so start must not lie below the true maximum. An empty histogram
    // answers 0.
    uint32_t v = start > 255 ? 255 : start;
    while (v > 0 && histogram[v] == 0)
        --v;
    return v;
}

uint32_t FindHistogramMin8(const uint32_t *histogram) {
    // An empty histogram answers 255, as the last entry is not tested.
    uint32_t v = 0;
    while (v < 255 && histogram[v] == 0)
        ++v;
    return v;
}

uint32_t UpdateHistogramMin8(const uint32_t *histogram, uint32_t oldMinimum, uint32_t candidate,
                             int32_t removed) {
    // A search is needed only when samples left the window and the candidate is still the old
    // minimum, whose count may now be zero. With old minimum 10 emptied and 14 the next value
    // present, the walk answers 14.
    if (!removed || candidate != oldMinimum)
        return candidate;
    uint32_t v = oldMinimum;
    while (v < 255 && histogram[v] == 0)
        ++v;
    return v;
}

uint32_t FindHistogramMax16(uint32_t *const *histogram, uint32_t *low, uint32_t *high) {
    // Block totals find the high byte, then entries of that one block the low byte; an empty
    // histogram answers 0.
    uint32_t h = 255;
    while (h > 0 && Block(histogram, h)[WINDOW_BLOCK_TOTAL] == 0)
        --h;
    const uint32_t *block = Block(histogram, h);
    uint32_t l = 255;
    while (l > 0 && block[l] == 0)
        --l;
    *low = l;
    *high = h;
    return h << 8 | l;
}

uint32_t FindHistogramMin16(uint32_t *const *histogram, uint32_t *low, uint32_t *high) {
    // The same two steps upwards; an empty histogram answers 65535.
    uint32_t h = 0;
    while (h < 255 && Block(histogram, h)[WINDOW_BLOCK_TOTAL] == 0)
        ++h;
    const uint32_t *block = Block(histogram, h);
    uint32_t l = 0;
    while (l < 255 && block[l] == 0)
        ++l;
    *low = l;
    *high = h;
    return h << 8 | l;
}

uint32_t UpdateHistogramMax16(uint32_t *const *histogram, uint32_t candidate, uint32_t *high,
                              uint32_t *low, int32_t removed) {
    // candidate is a block number, not a whole sample. The block search runs only after a removal
    // that may have emptied the old top block, but the low byte is searched again on every call,
    // since it can change while the block stays the same.
    uint32_t h = candidate;
    if (removed && candidate == *high) {
        while (h > 0 && Block(histogram, h)[WINDOW_BLOCK_TOTAL] == 0)
            --h;
    }
    const uint32_t *block = Block(histogram, h);
    uint32_t l = 255;
    while (l > 0 && block[l] == 0)
        --l;
    *high = h;
    *low = l;
    return h << 8 | l;
}

uint32_t UpdateHistogramMin16(uint32_t *const *histogram, uint32_t candidate, uint32_t *high,
                              uint32_t *low, int32_t removed) {
    // As for the maximum, with candidate a block number and the walk going up.
    uint32_t h = candidate;
    if (removed && candidate == *high) {
        while (h < 255 && Block(histogram, h)[WINDOW_BLOCK_TOTAL] == 0)
            ++h;
    }
    const uint32_t *block = Block(histogram, h);
    uint32_t l = 0;
    while (l < 255 && block[l] == 0)
        ++l;
    *high = h;
    *low = l;
    return h << 8 | l;
}

uint32_t FindHistogramMedian16(uint32_t *const *histogram, uint32_t rank, uint32_t *countBelow,
                               uint32_t *low, uint32_t *high) {
    // Resumes from the previous answer: countBelow must hold the samples in all blocks below
    // *high, kept current as the window moves. rank counts from 0. With block totals 4, 3, 5 and
    // rank 5, a start at block 0 passes its 4 samples and stops in block 1, as 4 + 3 exceeds 5.
    uint32_t h = *high;
    uint64_t below = *countBelow;
    if (below <= rank) {
        // Walk up while the block ends at or before the rank.
        while (h < 255 && below + Block(histogram, h)[WINDOW_BLOCK_TOTAL] <= rank) {
            below += Block(histogram, h)[WINDOW_BLOCK_TOTAL];
            ++h;
        }
    } else {
        // Walks down until at most rank samples lie below: with those totals, block 2 has 7 below,
        // so rank 5 steps to block 1 with 4. The sum is 64-bit so that rank + 1 cannot wrap.
        while (h > 0) {
            --h;
            below -= Block(histogram, h)[WINDOW_BLOCK_TOTAL];
            if (below < static_cast<uint64_t>(rank) + 1)
                break;
        }
    }
    const uint32_t *block = Block(histogram, h);
    uint64_t sum = below;
    uint32_t l = 0;
    // Entry 255 is the fallback, so l stays within the block even when rank exceeds the samples
    // counted.
    for (; l < 255; ++l) {
        sum += block[l];
        if (sum > rank)
            break;
    }
    *countBelow = static_cast<uint32_t>(below);
    *high = h;
    *low = l;
    return h << 8 | l;
}

uint32_t **AllocWindowHistogram16() {
    auto **table = static_cast<uint32_t **>(AllocMemory(256 * sizeof(uint32_t *)));
    if (!table)
        return nullptr;
    for (uint32_t b = 0; b < 256; ++b) {
        table[b] = static_cast<uint32_t *>(AllocMemoryFlags(WINDOW_BLOCK_ENTRIES * sizeof(uint32_t), 1));
        if (!table[b]) {
            // Releases the blocks made so far, so the caller gets a complete table or null.
            for (uint32_t k = 0; k < b; ++k)
                FreeMemory(table[k]);
            FreeMemory(table);
            return nullptr;
        }
    }
    return table;
}

void FreeWindowHistogram16(uint32_t **histogram) {
    if (!histogram)
        return;
    for (uint32_t b = 0; b < 256; ++b)
        if (histogram[b])
            FreeMemory(histogram[b]);
    FreeMemory(histogram);
}

bool WindowRowRing::Alloc(const RowAccessContext *context, uint32_t rows) {
    slots = static_cast<uint8_t **>(AllocMemoryFlags(static_cast<size_t>(rows) * sizeof(uint8_t *), 1));
    if (!slots) return false;
    // Set before the rows are allocated, because a failure below returns without releasing
    // anything and Free needs the count to reach the earlier rows.
    count = rows;
    for (uint32_t i = 0; i < rows; ++i) {
        slots[i] = static_cast<uint8_t *>(AllocRowBuffer(context));
        if (!slots[i]) return false;
    }
    return true;
}

void WindowRowRing::Free() {
    if (slots) {
        for (uint32_t i = 0; i < count; ++i)
            if (slots[i]) FreeMemory(slots[i]);
        FreeMemory(slots);
    }
    *this = WindowRowRing{};
}

int32_t WindowRowRing::ReadUpTo(RowAccessContext *context, int64_t r) {
    // Reads each row up to r once, in order; a row already reached costs no read and answers 1.
    while (last < r) {
        ++last;
        const int32_t result = ReadRow(context, Row(last), static_cast<int32_t>(last), nullptr, nullptr);
        if (result != 1) return result;
    }
    return 1;
}
