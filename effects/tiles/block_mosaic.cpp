// Block mosaic: square blocks from the picture's top-left corner take their mean colour.
// Each band of blocks is read once; its row of means is built once and written to every
// row of the band. Sums are 64-bit, so blocks of any size keep exact means.
#include "frame/frame.h"
#include "frame/scoped.h"

#include <cstring>

namespace {

// Replaces the samples of each block with the block's mean, one band of rows at a time. For a
// band, the entry point clears the sums, adds every row into one sum per block and channel, turns
// the sums into a finished row and writes copies of it back. The typed helpers walk the blocks in
// the same order, so a block's index finds the same sums while adding and while dividing. Sample
// width and channel count are chosen per call and become template constants for the inner loops.
template <typename T, uint32_t channels>
void AddRow(const T *row, uint64_t *sums, uint32_t width, uint32_t cell) {
    // The entry point limits cell to the larger bitmap side, so x0 + cell cannot wrap in 32 bits.
    for (uint32_t x0 = 0, block = 0; x0 < width; x0 += cell, ++block) {
        // The last block may be narrower: width 10 with cell 4 gives columns 0-3, 4-7 and 8-9.
        const uint32_t x1 = std::min(width, x0 + cell);
        uint64_t *sum = sums + static_cast<size_t>(block) * channels;
        const T *s = row + static_cast<size_t>(x0) * channels;
        for (uint32_t x = x0; x < x1; ++x, s += channels)
            for (uint32_t c = 0; c < channels; ++c) sum[c] += s[c];
    }
}

// Overwrites the whole row from the sums alone, so whatever the buffer held before does not
// matter.
template <typename T, uint32_t channels>
void FillMeans(T *row, const uint64_t *sums, uint32_t width, uint32_t cell, uint32_t rows) {
    for (uint32_t x0 = 0, block = 0; x0 < width; x0 += cell, ++block) {
        const uint32_t x1 = std::min(width, x0 + cell);
        // Counts the pixels really summed, so cut-off blocks are not darkened: a block 2 columns
        // wide in a band of 2 rows divides by 4, not by cell squared. The count is never 0, as x1
        // > x0 and a band has at least one row.
        const uint64_t pixels = static_cast<uint64_t>(rows) * (x1 - x0);
        const uint64_t *sum = sums + static_cast<size_t>(block) * channels;
        T mean[channels];
        // The mean is truncated, 1023 / 4 giving 255, and cannot exceed the largest sample, so the
        // cast loses nothing.
        for (uint32_t c = 0; c < channels; ++c) mean[c] = static_cast<T>(sum[c] / pixels);
        T *s = row + static_cast<size_t>(x0) * channels;
        for (uint32_t x = x0; x < x1; ++x, s += channels)
            for (uint32_t c = 0; c < channels; ++c) s[c] = mean[c];
    }
}

// Picks the channel count for the typed overload; a count other than 3 is handled as one channel.
template <typename T>
void AddRow(const uint8_t *row, uint64_t *sums, uint32_t width, uint32_t cell, uint32_t channels) {
    if (channels == 3) AddRow<T, 3>(reinterpret_cast<const T *>(row), sums, width, cell);
    else AddRow<T, 1>(reinterpret_cast<const T *>(row), sums, width, cell);
}

template <typename T>
void FillMeans(uint8_t *row, const uint64_t *sums, uint32_t width, uint32_t cell, uint32_t channels, uint32_t rows) {
    if (channels == 3) FillMeans<T, 3>(reinterpret_cast<T *>(row), sums, width, cell, rows);
    else FillMeans<T, 1>(reinterpret_cast<T *>(row), sums, width, cell, rows);
}

}  // namespace

PX_EXPORT int32_t PXAPI PX_MosaicBitmap(BitmapDescriptor *bitmap, uint32_t cell) {
    int32_t result = CheckBitmapEntry(bitmap, ENTRY_NULL_IS_FAILURE | ENTRY_REFUSE_SIGNED);
    if (result != RES_SUCCESS) return result;
    // A zero cell would divide by zero below and leave the block loops stuck in place.
    if (cell == 0) return RES_INVALID_PARAMETER;

    RowAccessPtr context;
    result = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE, &context);
    if (result != RES_SUCCESS) return result;
    const auto width = static_cast<uint32_t>(bitmap->width);
    const auto height = static_cast<uint32_t>(bitmap->height);
    // Larger cells are one block of the whole bitmap.
    cell = std::min(cell, std::max(width, height));
    const uint32_t channels = GetRowWorkChannels(context.get());
    const bool wide = GetRowWorkBitsPerChannel(context.get()) == 16;
    // Rounds up so that a partial last block has sums too: (10 + 4 - 1) / 4 = 3.
    const size_t blocks = (static_cast<size_t>(width) + cell - 1) / cell;
    // Serves twice per band: it receives each row read, then holds the row of means.
    KernelBuffer<uint8_t> means(static_cast<uint8_t *>(AllocRowBuffer(context.get())));
    KernelBuffer<uint8_t> out(static_cast<uint8_t *>(AllocRowBuffer(context.get())));
    KernelBuffer<uint64_t> sums = AllocKernelArray<uint64_t>(blocks * channels);
    if (!means || !out || !sums) return RES_NO_MEMORY;
    result = InitRowProgressFull(context.get(), bitmap);
    if (result != RES_SUCCESS) return result;

    // Bottom-up orientations store the picture's top row last.
    const bool reversed = bitmap->orientation == 3 || bitmap->orientation == 4;
    // Maps a row counted from the picture's top to its stored row, so the short band falls at the
    // picture's bottom. With height 10, cell 4 and reversed storage, picture rows 8 and 9 are
    // stored rows 1 and 0.
    auto stored = [&](uint32_t y) { return static_cast<int32_t>(reversed ? height - 1 - y : y); };
    const uint32_t rowBytes = GetRowWorkBytes(context.get());
    for (uint32_t top = 0; top < height; top += cell) {
        const uint32_t bottom = std::min(height, top + cell);
        // Without this, the previous band's totals would leak into the next means.
        std::fill_n(sums.get(), blocks * channels, 0);
        for (uint32_t y = top; y < bottom; ++y) {
            result = ReadRow(context.get(), means.get(), stored(y), nullptr, nullptr);
            if (result != RES_SUCCESS) return result;
            if (wide) AddRow<uint16_t>(means.get(), sums.get(), width, cell, channels);
            else AddRow<uint8_t>(means.get(), sums.get(), width, cell, channels);
        }
        // Passes the band's real height, which is less than cell when the last band is cut short.
        if (wide) FillMeans<uint16_t>(means.get(), sums.get(), width, cell, channels, bottom - top);
        else FillMeans<uint8_t>(means.get(), sums.get(), width, cell, channels, bottom - top);
        for (uint32_t y = top; y < bottom; ++y) {
            std::memcpy(out.get(), means.get(), rowBytes);  // a write converts its buffer in place
            result = WriteRow(context.get(), out.get(), stored(y), nullptr, 0);
            if (result != RES_SUCCESS) return result;
        }
    }
    // Ends the row access before the bitmap is marked as modified; left to the destructor, it
    // would end only afterwards.
    context.reset();
    MarkBitmapModified(bitmap);
    return RES_SUCCESS;
}
