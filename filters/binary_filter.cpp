// Binary (morphological) filter: maximum or minimum over a square structuring element,
// each cell's sample raised or lowered by the cell's value. 1-bit bitmaps are filtered
// on their packed rows as bit masks.
#include "filters/filters.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Cells are given row by row, the row above first and the left column first, which is the order in
// which the filters index the matrix.
#define E3(maximum, m0, m1, m2, m3, m4, m5, m6, m7, m8) \
    { BINARY_FILTER_KERNEL_SIZE, maximum, 3, { m0, m1, m2, m3, m4, m5, m6, m7, m8 } }
// An X cell takes no part at all, unlike a 0 cell, which takes part with the neighbour's sample as
// it is.
constexpr int32_t X = BINARY_CELL_UNUSED;

template <typename T>
constexpr int32_t SampleMax() {
    return sizeof(T) == 2 ? 65535 : 255;
}

// Folds one element cell into the output row: out = max/min(out, clamp(s + v')).
template <typename T, bool Max>
void ApplyCell(T *__restrict out, const T *__restrict src, size_t count, int32_t value) {
    // Cell values are on the 8-bit scale. The factor 257 carries them to 16 bits so that 255
    // becomes 65535; a cell of 10 adds 2570.
    const int32_t v = sizeof(T) == 2 ? value * 257 : value;
    const int32_t top = SampleMax<T>();
    auto one = [&](size_t i) {
        // Clamped while still 32 bits wide: 250 + 10 gives 255, where a plain narrowing to a byte
        // would wrap round to 4.
        const T t = static_cast<T>(std::clamp(static_cast<int32_t>(src[i]) + v, 0, top));
        out[i] = Max ? std::max(out[i], t) : std::min(out[i], t);
    };
    // Fixed blocks of 16 let the compiler use vector code without a cost guess.
    size_t i = 0;
    for (; i + 16 <= count; i += 16)
        for (size_t j = i; j < i + 16; ++j)
            one(j);
    for (; i < count; ++i)
        one(i);
}

// Turns the run-time flag into a template argument once per row, so the loop over the samples has
// no maximum-or-minimum branch left in it.
template <typename T>
void ApplyCellRow(T *out, const T *src, size_t count, int32_t value, bool maximum) {
    if (maximum)
        ApplyCell<T, true>(out, src, count, value);
    else
        ApplyCell<T, false>(out, src, count, value);
}

// Cell values are bounded so that v x 257 stays inside 32 bits; values beyond the sample
// range act like the range's end.
int32_t LimitCell(int32_t v) { return std::clamp(v, -65536, 65536); }

// The start value is the one that cannot win: 0 for a maximum, the top value for a minimum. It
// must be written before the first cell is applied, because each cell folds into what the row
// already holds; if no cell takes part, it is the result.
template <typename T>
void FillStart(T *out, size_t count, bool maximum) {
    std::fill(out, out + count, static_cast<T>(maximum ? 0 : SampleMax<T>()));
}

// One output row of the 3 x 3 sample path; the three rows are padded (pixel x + 1 holds
// image column x) and the output row already holds the start value.
template <typename T>
void BinaryFilter3x3Row(uint32_t width, const BinaryFilterKernel *element, T *out,
                        const T *above, const T *current, const T *below, uint32_t channels,
                        uint32_t twiceChannels) {
    const T *rows[3] = {above, current, below};
    const size_t count = static_cast<size_t>(width) * channels;
    // Output sample i reads input sample i + offset. Because of the padding, offset 0 reaches the
    // pixel to the left, one pixel further the same column, and two pixels the one to the right.
    const size_t offsets[3] = {0, channels, twiceChannels};
    const int32_t *m = element->matrix;
    // Works cell by cell over the whole row, not pixel by pixel, so nine passes at most build up
    // the result in out.
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            if (m[r * 3 + k] != BINARY_CELL_UNUSED)
                ApplyCellRow(out, rows[r] + offsets[k], count, LimitCell(m[r * 3 + k]),
                             element->maximum != 0);
}

void BinaryFilter3x3Row8(uint32_t width, const BinaryFilterKernel *element, uint8_t *out,
                         const uint8_t *above, const uint8_t *current, const uint8_t *below,
                         uint32_t channels, uint32_t twiceChannels) {
    BinaryFilter3x3Row(width, element, out, above, current, below, channels, twiceChannels);
}

void BinaryFilter3x3Row16(uint32_t width, const BinaryFilterKernel *element, uint16_t *out,
                          const uint16_t *above, const uint16_t *current, const uint16_t *below,
                          uint32_t channels, uint32_t twiceChannels) {
    BinaryFilter3x3Row(width, element, out, above, current, below, channels, twiceChannels);
}

// ---- packed 1-bit rows ---------------------------------------------------------------
// A row of bits is held in 64-bit words, column 0 in the most significant bit of word 0.

// Bits pos .. pos + 63 of a bit row of `words` words; bits outside the row read as 0.
inline uint64_t BitsAt(const uint64_t *row, int64_t words, int64_t pos) {
    // Rounds towards minus infinity so that r stays between 0 and 63. For pos = -1, q is -1 and r
    // is 63; plain division would give q = 0 and a negative shift.
    const int64_t q = pos >= 0 ? pos / 64 : -((-pos + 63) / 64);
    const int r = static_cast<int>(pos - q * 64);
    const uint64_t hi = q >= 0 && q < words ? row[q] : 0;
    // Leaves early because the shift by 64 - r below would be 64, which is undefined for a 64-bit
    // word.
    if (r == 0)
        return hi;
    const uint64_t lo = q + 1 >= 0 && q + 1 < words ? row[q + 1] : 0;
    // For pos = 3 the result is the lower 61 bits of word 0 followed by the top 3 bits of word 1.
    return (hi << r) | (lo >> (64 - r));
}

// The range includes from and excludes to, so an empty range changes nothing. Bits are cleared as
// well as set, since the place may hold leftovers.
void SetBitRange(uint64_t *row, uint64_t from, uint64_t to, bool one) {
    for (uint64_t b = from; b < to; ++b) {
        const uint64_t mask = uint64_t{1} << (63 - b % 64);
        if (one)
            row[b / 64] |= mask;
        else
            row[b / 64] &= ~mask;
    }
}

// Holds the most recent unfiltered image rows; image row y sits in slot y % slots, and nextRow is
// the first row not yet loaded. The pointers are borrowed from blocks owned by PackedBinaryFilter.
struct PackedRing {
    uint64_t *words = nullptr;     // slots x slotWords
    uint64_t *loaded = nullptr;    // one stored row as words (rowWords + 1)
    uint32_t slots = 0;
    int64_t slotWords = 0;
    int64_t rowWords = 0;
    int32_t nextRow = 0;
};

// Reads stored row `row` and holds it with h copies of column 0 before it and
// n - 1 - h copies of the last column after it.
void LoadPackedRow(PackedRing &ring, const uint8_t *stored, uint32_t width, uint32_t h,
                   uint32_t after, int32_t row) {
    // Counts only the bytes that carry pixels. The width must be at least 1, since the last column
    // is looked up at width - 1 below; the caller has returned by then for a width of 0.
    const size_t bytes = (static_cast<size_t>(width) + 7) / 8;
    std::fill(ring.loaded, ring.loaded + ring.rowWords + 1, 0);
    // Byte 0 goes to the top eight bits, byte 7 to the lowest and byte 8 starts the next word.
    // Building words by shifts gives the same layout whatever the byte order of the machine.
    for (size_t i = 0; i < bytes; ++i)
        ring.loaded[i / 8] |= uint64_t{stored[i]} << (56 - 8 * (i % 8));
    // Overwrites the row loaded `slots` rows earlier, which the window has left behind.
    uint64_t *slot = ring.words + (static_cast<size_t>(row) % ring.slots) * ring.slotWords;
    // Moves the row h bits to the right, so slot bit p holds image column p - h.
    for (int64_t i = 0; i < ring.slotWords; ++i)
        slot[i] = BitsAt(ring.loaded, ring.rowWords, 64 * i - int64_t{h});
    const bool first = (stored[0] & 0x80) != 0;
    const bool last = ((stored[(width - 1) / 8] >> (7 - (width - 1) % 8)) & 1) != 0;
    // With width 10, h = 2 and after = 2, bits 0 and 1 repeat column 0, bits 2 to 11 are the image
    // and bits 12 and 13 repeat column 9. The last range also replaces unused bits of the final
    // stored byte.
    SetBitRange(slot, 0, h, first);
    SetBitRange(slot, uint64_t{h} + width, uint64_t{h} + width + after, last);
}

// The packed path: the output bit is the OR (any) or AND (all) of the masked
// neighbourhood bits, computed on whole rows of words.
int32_t PackedBinaryFilter(BitmapDescriptor *bitmap, const BinaryFilterKernel *element,
                           int32_t inverted) {
    // Stored rows are read directly here, so an unallocated bitmap is refused as the
    // row-access context refuses it.
    if ((bitmap->flags & BITMAP_FLAG_ALLOCATED) == 0)
        return RES_FAILURE;
    const uint32_t n = element->dimension;
    const bool maximum = element->maximum != 0;
    const uint64_t cellCount = uint64_t{n} * n;
    const int32_t *m = element->matrix;

    bool forced = false;
    bool anyCell = false;
    for (uint64_t i = 0; i < cellCount; ++i) {
        const int32_t v = m[i];
        if (v == BINARY_CELL_UNUSED)
            continue;
        // Acts as if black were 0, white 255 and the cut at 128. For a maximum, a cell of 128
        // lifts even black to white and settles every pixel; cells from -127 to 127 leave black
        // and white as they are; below -127 even white turns black and the cell adds nothing. A
        // minimum mirrors this.
        if (maximum ? v >= 128 : v < -127)
            forced = true;
        else if (maximum ? v >= -127 : v < 128)
            anyCell = true;
    }
    const uint32_t width = static_cast<uint32_t>(std::max(bitmap->width, 0));
    const int32_t height = std::max(bitmap->height, 0);
    const uint32_t rowBytes = static_cast<uint32_t>(std::max(bitmap->bytesPerLine, 0));

    // The result does not depend on the pixels, so one constant row is prepared and stored for
    // every y.
    if (forced || !anyCell) {
        // White when forced by a maximum or when a minimum has nothing to take.
        const bool white = forced == maximum;
        // On an inverted palette a set bit means black, so the two flags are combined as an
        // exclusive or: white on such a palette is a row of zero bits.
        const bool ones = white != (inverted != 0);
        auto row = AllocKernelArray<uint8_t>(rowBytes);
        if (!row)
            return RES_NO_MEMORY;
        std::memset(row.get(), ones ? 0xFF : 0x00, rowBytes);
        const uint32_t state = BeginBitmapAccess(bitmap);
        for (int32_t y = 0; y < height; ++y)
            PutBitmapRow(bitmap, row.get(), y, rowBytes);
        EndBitmapAccess(bitmap, state);
        return 1;
    }

    // Any: maximum on a black-then-white palette, minimum on white-then-black.
    const bool any = maximum != (inverted != 0);
    // The window spans h columns before the pixel and `after` behind it: 1 and 1 for n = 3, 1 and
    // 2 for n = 4. Element column k of output column x is therefore slot bit x + k.
    const uint32_t h = (n - 1) >> 1;
    const uint32_t after = n - 1 - h;

    uint32_t spanCapacity = 0;
    GetBitmapRegionSize(bitmap, &spanCapacity);
    // Without a region the loop still stores one pair, 0 and the width, so there must be room for
    // two numbers.
    spanCapacity = std::max<uint32_t>(spanCapacity, 2);

    PackedRing ring;
    // A window touches at most n different rows and never more than the image has. The upper bound
    // n must be at least 1 for the clamp, and an element of dimension 0 is refused before this
    // function is called.
    ring.slots = static_cast<uint32_t>(std::clamp<int64_t>(height, 1, n));
    ring.rowWords = (static_cast<int64_t>(width) + 63) / 64;
    // Rounded up to hold the padding as well: width 640 with n = 5 needs 10 words for the plain
    // row and 11 for the padded slot.
    ring.slotWords = (static_cast<int64_t>(width) + n - 1 + 63) / 64;
    const int64_t outWords = ring.rowWords;
    // Tested by division ahead of the allocations, because the products of ring words and cell
    // pairs could otherwise wrap and yield blocks that are too small.
    if (static_cast<uint64_t>(ring.slotWords) > SIZE_MAX / 8 / ring.slots ||
        cellCount > SIZE_MAX / (2 * sizeof(uint32_t)))
        return RES_NO_MEMORY;
    auto stored = AllocKernelArray<uint8_t>(rowBytes);
    auto output = AllocKernelArray<uint8_t>(static_cast<size_t>(rowBytes) + 8);
    auto spanBlock = AllocKernelArray<int32_t>(spanCapacity);
    auto loaded = AllocKernelArray<uint64_t>(static_cast<size_t>(ring.rowWords) + 1);
    auto ringWords = AllocKernelArray<uint64_t>(static_cast<size_t>(ring.slotWords) * ring.slots);
    auto accBlock = AllocKernelArray<uint64_t>(static_cast<size_t>(outWords) + 1);
    auto cellBlock = AllocKernelArray<uint32_t>(static_cast<size_t>(cellCount) * 2);
    if (!stored || !output || !spanBlock || !loaded || !ringWords || !accBlock || !cellBlock)
        return RES_NO_MEMORY;
    ring.loaded = loaded.get();
    ring.words = ringWords.get();
    uint64_t *acc = accBlock.get();
    // The taking-part cells as (window row, column) pairs.
    uint32_t *cells = cellBlock.get();
    // Uses the same test as the scan above, so at least one cell is stored here; an element
    // without any has gone the constant way.
    size_t cellsUsed = 0;
    for (uint64_t i = 0; i < cellCount; ++i) {
        const int32_t v = m[i];
        if (v != BINARY_CELL_UNUSED && (maximum ? v >= -127 : v < 128)) {
            cells[2 * cellsUsed] = static_cast<uint32_t>(i / n);
            cells[2 * cellsUsed + 1] = static_cast<uint32_t>(i % n);
            ++cellsUsed;
        }
    }
    int32_t *spans = spanBlock.get();
    const bool hasRegion = BitmapHasRegion(bitmap) != 0;

    void *userData = nullptr;
    const StatusCallback callback = GetStatusCallback(&userData);
    int32_t current = 0;
    uint32_t accumulator = 0;
    // Spreads 100 percent over the rows in whole numbers. For height 30 each row adds 3 and a
    // remainder of 10, and every third row gains one more, so the count runs 3, 6, 10 and ends at
    // exactly 100.
    const uint32_t quotient = height > 0 ? 100u / static_cast<uint32_t>(height) : 0;
    const uint32_t remainder = height > 0 ? 100u % static_cast<uint32_t>(height) : 0;
    if (callback != nullptr) {
        // Asked before bitmap access begins, so an answer other than 1 can be returned straight
        // away with nothing to close.
        const int32_t answer = callback(0, userData);
        if (answer != 1)
            return answer;
    }
    if (width == 0)
        return 1;

    int32_t result = 1;
    const uint32_t state = BeginBitmapAccess(bitmap);
    // Keeps the bits of real columns in the last word: the top 10 bits for width 10, all of them
    // for width 640. The full case is separate because a shift by 64 is undefined.
    const uint64_t tailMask =
        width % 64 == 0 ? ~uint64_t{0} : ~uint64_t{0} << (64 - width % 64);
    for (int32_t y = 0; y < height; ++y) {
        // For n = 5 the pass for y = 0 loads rows 0 to 2, and later passes load one row each until
        // the image ends. Row y is thus in the ring before its output is stored, and filtered
        // pixels do not feed back into later windows.
        const int64_t lastNeeded = std::min<int64_t>(height - 1, int64_t{y} - h + n - 1);
        while (ring.nextRow <= lastNeeded) {
            GetBitmapRow(bitmap, stored.get(), ring.nextRow, rowBytes);
            LoadPackedRow(ring, stored.get(), width, h, after, ring.nextRow);
            ++ring.nextRow;
        }
        // The start must be neutral: zeros for OR, ones for AND.
        std::fill(acc, acc + outWords + 1, any ? 0 : ~uint64_t{0});
        for (size_t c = 0; c < cellsUsed; ++c) {
            const uint32_t r = cells[2 * c], k = cells[2 * c + 1];
            // Rows above or below the image are replaced by the nearest border row, matching the
            // repeated columns in the slots.
            const int64_t imageRow = std::clamp<int64_t>(int64_t{y} - h + r, 0, height - 1);
            const uint64_t *row =
                ring.words + (static_cast<size_t>(imageRow) % ring.slots) * ring.slotWords;
            // When the column falls on a word boundary the words line up and can be combined
            // directly, without the shifting in BitsAt.
            if (k % 64 == 0) {
                const uint64_t *from = row + k / 64;
                if (any)
                    for (int64_t i = 0; i < outWords; ++i)
                        acc[i] |= from[i];
                else
                    for (int64_t i = 0; i < outWords; ++i)
                        acc[i] &= from[i];
            } else {
                for (int64_t i = 0; i < outWords; ++i) {
                    const uint64_t bits = BitsAt(row, ring.slotWords, int64_t{k} + 64 * i);
                    acc[i] = any ? acc[i] | bits : acc[i] & bits;
                }
            }
        }
        // The last word may have picked up padding or bits from beyond the slot; they are cleared
        // so that no stray bits follow the last column.
        acc[outWords - 1] &= tailMask;
        uint8_t *out = output.get();
        std::memset(out, 0, rowBytes);
        // Undoes the packing of LoadPackedRow, with the top byte of each word first. Row bytes
        // behind the pixels stay zero.
        for (uint32_t i = 0; i < (width + 7) / 8; ++i)
            out[i] = static_cast<uint8_t>(acc[i / 8] >> (56 - 8 * (i % 8)));

        uint32_t count = 2;
        if (hasRegion) {
            // Set again for every row, because the call receives it by address and the number of
            // the previous row must not serve as the capacity.
            count = spanCapacity;
            GetBitmapRegionRowSpans(bitmap, y, spans, &count);
        } else {
            spans[0] = 0;
            spans[1] = static_cast<int32_t>(width);
        }
        PutBitmapRowSpans(bitmap, out, y, 0, spans, count, 1);

        if (callback != nullptr) {
            current += static_cast<int32_t>(quotient);
            accumulator += remainder;
            // The callback is called only when the percentage has moved. For height 480 the
            // quotient is 0 and the remainder 100, so the first call after the start comes at the
            // fifth row, with 1.
            bool call = quotient != 0;
            if (accumulator >= static_cast<uint32_t>(height)) {
                accumulator -= static_cast<uint32_t>(height);
                ++current;
                call = true;
            }
            if (call) {
                result = callback(current, userData);
                // Breaks out instead of returning so that EndBitmapAccess still runs; the
                // callback's answer becomes the result, and rows already stored stay filtered.
                if (result != 1)
                    break;
            }
        }
    }
    EndBitmapAccess(bitmap, state);
    return result;
}

} // namespace

// Cells are either 0 or X, so these elements only choose which neighbours are compared and do not
// raise or lower a sample.
const BinaryFilterKernel3x3 BinaryFilterTable[BINARY_FILTER_COUNT] = {
    E3(1, 0, 0, 0, 0, 0, 0, 0, 0, 0),  // maximum, omnidirectional
    E3(1, X, X, X, 0, 0, 0, X, X, X),  // maximum, horizontal
    E3(1, X, 0, X, X, 0, X, X, 0, X),  // maximum, vertical
    E3(1, 0, X, 0, X, 0, X, 0, X, 0),  // maximum, diagonal
    E3(0, 0, 0, 0, 0, 0, 0, 0, 0, 0),  // minimum, omnidirectional
    E3(0, X, X, X, 0, 0, 0, X, X, X),  // minimum, horizontal
    E3(0, X, 0, X, X, 0, X, X, 0, X),  // minimum, vertical
    E3(0, 0, X, 0, X, 0, X, 0, X, 0),  // minimum, diagonal
};

// Expects an element of dimension 3, since the row functions read exactly nine cells. The accept
// function given to RunSquare3x3 is always true, so it turns no pass away.
int32_t BinaryFilter3x3(BitmapDescriptor *bitmap, const BinaryFilterKernel *element) {
    const bool maximum = element->maximum != 0;
    return RunSquare3x3(
        bitmap, [](const SquarePass &) { return true; },
        [&](const SquarePass &pass, const uint8_t *above, const uint8_t *current, const uint8_t *below, uint8_t *out) {
            // The buffers arrive as bytes and are viewed as 16-bit samples when the pass says so.
            // The start value is filled in first in both branches.
            if (pass.bits == 16) {
                auto *out16 = reinterpret_cast<uint16_t *>(out);
                FillStart(out16, pass.samples, maximum);
                BinaryFilter3x3Row16(pass.width, element, out16, reinterpret_cast<const uint16_t *>(above),
                                     reinterpret_cast<const uint16_t *>(current),
                                     reinterpret_cast<const uint16_t *>(below), pass.channels, 2 * pass.channels);
            } else {
                FillStart(out, pass.samples, maximum);
                BinaryFilter3x3Row8(pass.width, element, out, above, current, below, pass.channels,
                                    2 * pass.channels);
            }
        });
}

int32_t BinaryFilterNxN(BitmapDescriptor *bitmap, const BinaryFilterKernel *element) {
    const uint32_t n = element->dimension;
    // An element without cells is turned away before any row is touched; otherwise each row would
    // end up as the bare start value.
    if (n == 0)
        return RES_INVALID_PARAMETER;
    const bool maximum = element->maximum != 0;
    return RunSquareNxN(
        bitmap, n, [](const SquarePass &) { return true; },
        [&](const SquarePass &pass, const PaddedRowRing &ring, int32_t y, uint8_t *out) {
            if (pass.bits == 16)
                FillStart(reinterpret_cast<uint16_t *>(out), pass.samples, maximum);
            else
                FillStart(out, pass.samples, maximum);
            for (uint32_t r = 0; r < n; ++r) {
                // The wanted row can be negative or past the last one. It is passed on as it is,
                // in 64 bits, whereas PackedBinaryFilter clamps the number itself.
                const uint8_t *row = PaddedRingRow(&ring, int64_t{y} - ring.h + r);
                const int32_t *cells = element->matrix + static_cast<size_t>(r) * n;
                for (uint32_t k = 0; k < n; ++k) {
                    if (cells[k] == BINARY_CELL_UNUSED)
                        continue;
                    // In bytes, because row is a byte pointer even for 16-bit samples. Skipping k
                    // padded pixels lines up element column k with output column 0.
                    const size_t offset = static_cast<size_t>(k) * ring.pixelBytes;
                    if (pass.bits == 16)
                        ApplyCellRow(reinterpret_cast<uint16_t *>(out), reinterpret_cast<const uint16_t *>(row + offset),
                                     pass.samples, LimitCell(cells[k]), maximum);
                    else
                        ApplyCellRow(out, row + offset, pass.samples, LimitCell(cells[k]), maximum);
                }
            }
        });
}

// PackedBinaryFilter takes the size from the element, so both 1-bit functions share it.
int32_t BinaryFilter1Bit3x3(BitmapDescriptor *bitmap, const BinaryFilterKernel *element,
                            int32_t inverted) {
    return PackedBinaryFilter(bitmap, element, inverted);
}

int32_t BinaryFilter1BitNxN(BitmapDescriptor *bitmap, const BinaryFilterKernel *element,
                            int32_t inverted) {
    return PackedBinaryFilter(bitmap, element, inverted);
}

PX_EXPORT int32_t PXAPI PX_BinaryFilterBitmap(BitmapDescriptor *bitmap,
                                              const BinaryFilterKernel *element) {
    if (const int32_t entry = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED); entry != RES_SUCCESS)
        return entry;
    // Declared at function level because `use` may refer to storage held here, which has to live
    // until the filter has finished.
    KernelBuffer<BinaryFilterKernel> turned;
    const BinaryFilterKernel *use = nullptr;
    const KernelLayout layout{offsetof(BinaryFilterKernel, matrix),
                              offsetof(BinaryFilterKernel, dimension), BINARY_CELL_UNUSED};
    // The bitmap's orientation is handed over together with the element, so the filters below work
    // with `use` and no longer with the caller's pointer.
    const int32_t prepared = PrepareKernelArgument(element, BINARY_FILTER_COUNT,
                                                   BinaryFilterTableKernel,
                                                   BINARY_FILTER_KERNEL_SIZE, layout,
                                                   bitmap->orientation, &turned, &use);
    if (prepared != 1)
        return prepared;

    int32_t result;
    if (bitmap->bitsPerPixel == 1) {
        // Answers 1 and 2 are the two accepted palettes, and 2 is passed on as inverted. With any
        // other palette the two bit values have no order of brightness, so a maximum or minimum
        // would mean nothing.
        const int32_t grey = IsGrayScaleBitmap(bitmap);
        if (grey != 1 && grey != 2)
            result = RES_INVALID_PARAMETER;
        else if (use->dimension == 0)
            // An empty element would take the constant path and overwrite every row.
            result = RES_INVALID_PARAMETER;
        else if (use->dimension == 3)
            result = BinaryFilter1Bit3x3(bitmap, use, grey == 2 ? 1 : 0);
        else
            result = BinaryFilter1BitNxN(bitmap, use, grey == 2 ? 1 : 0);
    } else {
        // Dimension 0 also ends up in BinaryFilterNxN, which refuses it.
        result = use->dimension == 3 ? BinaryFilter3x3(bitmap, use) : BinaryFilterNxN(bitmap, use);
    }
    // The bitmap is marked only when the filter has returned 1.
    if (result == 1)
        MarkBitmapModified(bitmap);
    return result;
}
