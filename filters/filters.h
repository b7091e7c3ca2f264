// Filters family: engines and records that other families reuse.
#pragma once

#include "frame/frame.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The last index of the run that starts at `first`, within first .. last: same(i) is true
// at first and, along the run, true up to some index and false after it (a monotone key
// compared with its value at first). Gallops to an index past the run, then halves back,
// so a run costs a few dozen calls however long it is.
template <typename Same>
int64_t LastOfRun(int64_t first, int64_t last, Same same) {
    int64_t end = first, stride = 1;
    while (end + stride <= last && same(end + stride)) {
        end += stride;
        stride *= 2;
    }
    int64_t beyond = std::min<int64_t>(end + stride, last + 1);
    while (beyond - end > 1) {
        const int64_t mid = end + (beyond - end) / 2;
        if (same(mid)) end = mid;
        else beyond = mid;
    }
    return end;
}

// A built-in 3 x 3 kernel: the SpatialFilterKernel layout with its nine weights.
struct SpatialFilterKernel3x3 {
    uint32_t size;
    int32_t divisor;
    int32_t bias;
    uint32_t dimension;
    int32_t matrix[9];
};

// A built-in 3 x 3 structuring element: the BinaryFilterKernel layout with nine cells.
struct BinaryFilterKernel3x3 {
    uint32_t size;
    uint32_t maximum;
    uint32_t dimension;
    int32_t matrix[9];
};

// The 33 built-in spatial kernels, indexed by the SPATIAL_* constants.
extern const SpatialFilterKernel3x3 SpatialFilterTable[SPATIAL_FILTER_COUNT];
// The fourteen 3 x 3 edge kernels of the edge detector, also read by the anti-alias filter.
extern const SpatialFilterKernel3x3 EdgeDetectorTable[EDGE_TABLE_COUNT];
// First checks of the edge detector and the anti-alias filter: a descriptor with pixels,
// its size, unsigned samples; a 12-bit threshold must fit 12 bits and is scaled to 16.
// RES_SUCCESS or the first failure.
int32_t CheckEdgeFilterEntry(const BitmapDescriptor *bitmap, uint32_t *threshold);
// Whether a threshold fits the working samples (16-bit or 8-bit).
bool ThresholdFits(uint32_t threshold, uint32_t bitsPerChannel);
// The 8 built-in structuring elements, indexed by the BINARY_* constants.
extern const BinaryFilterKernel3x3 BinaryFilterTable[BINARY_FILTER_COUNT];

inline const SpatialFilterKernel *SpatialFilterTableKernel(uint32_t index) {
    return reinterpret_cast<const SpatialFilterKernel *>(&SpatialFilterTable[index]);
}
inline const BinaryFilterKernel *BinaryFilterTableKernel(uint32_t index) {
    return reinterpret_cast<const BinaryFilterKernel *>(&BinaryFilterTable[index]);
}

// Reads image row `row` through the context into buffer + one pixel and repeats the
// first and last pixel into a pad pixel before and after it; the buffer holds width + 2
// pixels of samplesPerPixel samples (16-bit when bitsPerChannel is 16, else 8-bit).
// Answers ReadRow's result when it is not 1, else 1.
int32_t GetRowWithEdgePad(RowAccessContext *context, void *buffer, uint32_t width, int32_t row,
                          int32_t samplesPerPixel, uint32_t bitsPerChannel);

// The rows of a 3 x 3 window over the whole bitmap, read edge-padded into three buffers
// of bufferBytes (row 0 doubles as the row above it, the last row as the one below);
// per row core(above, current, below) fills `output`, which is then written back.
// Answers 1 or the first read or write result that is not 1.
template <typename Core>
int32_t RunPadded3x3Rows(RowAccessContext *context, uint8_t *first, uint8_t *second,
                         uint8_t *third, uint8_t *output, size_t bufferBytes, uint32_t width,
                         int32_t height, int32_t samplesPerPixel, uint32_t bitsPerChannel,
                         Core core) {
    uint8_t *above = first, *current = second, *below = third;
    int32_t result = 1;
    for (int32_t y = 0; y < height; ++y) {
        if (y == 0) {
            result = GetRowWithEdgePad(context, above, width, 0, samplesPerPixel, bitsPerChannel);
            if (result != 1)
                break;
            std::memcpy(current, above, bufferBytes);
        }
        result = GetRowWithEdgePad(context, below, width, std::min(y + 1, height - 1),
                                   samplesPerPixel, bitsPerChannel);
        if (result != 1)
            break;
        core(above, current, below);
        result = WriteRow(context, output, y, nullptr, 0);
        if (result != 1)
            break;
        uint8_t *oldAbove = above;
        above = current;
        current = below;
        below = oldAbove;
    }
    return result;
}

// Where a kernel record keeps its dimension and matrix, and the cell value that takes no
// part (0 for weights, BINARY_CELL_UNUSED for structuring elements).
struct KernelLayout {
    size_t headerBytes;
    size_t dimensionOffset;
    int32_t neutralCell;
};

// Turns a kernel record (n x n i32 after the header) defined for the displayed image
// (orientation 1) to the bitmap's stored orientation: rows reversed when the kernel
// reports a flip, then turned by the reported angle. An even window whose turn reverses
// an axis is widened by one neutral row or column so that it still covers the displayed
// neighbours. *turned receives a new block from AllocMemory (release with FreeMemory), or
// null when nothing needed turning. Answers 1 or RES_NO_MEMORY.
int32_t TurnKernelToOrientation(const void *record, const KernelLayout &layout,
                                int32_t orientation, void **turned);

// A kernel argument of the square-window filters: a built-in selector (a value up to
// 0xFFFF, an index below `count` for tableKernel) or the caller's record, whose leading
// size must be `recordSize`; then turned to the bitmap's stored orientation. *use is the
// turned copy (held by *turned) or the kernel itself. Answers 1, RES_INVALID_PARAMETER
// for an unknown selector, RES_INVALID_STRUCT_SIZE or TurnKernelToOrientation's failure.
template <typename Kernel>
int32_t PrepareKernelArgument(const Kernel *argument, uint32_t count,
                              const Kernel *(*tableKernel)(uint32_t), uint32_t recordSize,
                              const KernelLayout &layout, int32_t orientation,
                              KernelBuffer<Kernel> *turned, const Kernel **use) {
    const uintptr_t selector = reinterpret_cast<uintptr_t>(argument);
    if (selector <= 0xFFFF) {
        if (selector >= count)
            return RES_INVALID_PARAMETER;
        argument = tableKernel(static_cast<uint32_t>(selector));
    }
    if (argument->size != recordSize)
        return RES_INVALID_STRUCT_SIZE;
    void *block = nullptr;
    const int32_t result = TurnKernelToOrientation(argument, layout, orientation, &block);
    if (result != 1)
        return result;
    turned->reset(static_cast<Kernel *>(block));
    *use = block != nullptr ? turned->get() : argument;
    return 1;
}

// A ring of padded working rows for square windows of side n: the rows a window reaches
// are read once each, in order, and held with h = (n - 1) / 2 repeated edge pixels
// before and n - 1 - h after, so that pixel x + k of a held row is image column
// x - h + k clamped into the bitmap.
struct PaddedRowRing {
    uint8_t *block;
    uint32_t slots;
    size_t slotBytes;
    size_t padBefore;    // bytes before image column 0
    size_t pixelBytes;
    uint32_t n;
    uint32_t h;
    uint32_t width;
    int32_t height;
    int32_t nextRow;     // next image row to read
};

// Answers 1 or RES_NO_MEMORY (nothing held then).
int32_t InitPaddedRowRing(PaddedRowRing *ring, const RowAccessContext *context, uint32_t n,
                          uint32_t width, int32_t height);
// Reads the rows that the window of output row y reaches and that are not yet held;
// answers 1 or the first ReadRow result that is not 1.
int32_t FillPaddedRowRing(PaddedRowRing *ring, RowAccessContext *context, int32_t y);
// The held row for image row `row` (clamped into the bitmap).
inline const uint8_t *PaddedRingRow(const PaddedRowRing *ring, int64_t row) {
    if (row < 0)
        row = 0;
    if (row > ring->height - 1)
        row = ring->height - 1;
    return ring->block + (static_cast<size_t>(row) % ring->slots) * ring->slotBytes;
}
void FreePaddedRowRing(PaddedRowRing *ring);

// What a square-window pass over the whole bitmap works with: the open context in mode 2
// and its working rows.
struct SquarePass {
    RowAccessContext *context;
    uint32_t bits;
    uint32_t channels;
    uint32_t width;
    int32_t height;
    size_t rowBytes;
    size_t samples;  // width x channels
};

// Opens the context, allocates what the rows need (padded rows or the ring), lets
// prepare(pass) take its own work memory (false: RES_NO_MEMORY), starts the row progress
// over the bitmap, then runs the rows. Answers the open's, the allocations', the
// progress's or the rows' result.
template <typename Prepare, typename Rows>
int32_t RunSquarePass(BitmapDescriptor *bitmap, Prepare prepare, Rows rows) {
    RowAccessContext *raw = nullptr;
    int32_t result = OpenRowAccess(bitmap, &raw, ROW_ACCESS_WHOLE);
    if (result != 1)
        return result;
    RowAccessPtr context(raw);
    const uint32_t width = static_cast<uint32_t>(std::max(bitmap->width, 0));
    const uint32_t channels = GetRowWorkChannels(raw);
    const SquarePass pass{raw,   GetRowWorkBitsPerChannel(raw), channels, width, bitmap->height, GetRowWorkBytes(raw),
                          static_cast<size_t>(width) * channels};
    return rows(pass, [&]() -> int32_t {
        if (!prepare(pass))
            return RES_NO_MEMORY;
        return InitRowProgressFull(raw, bitmap);
    });
}

// A 3 x 3 pass: core(pass, above, current, below, output) fills the output row from the
// three edge-padded rows, which is then written back.
template <typename Prepare, typename Core>
int32_t RunSquare3x3(BitmapDescriptor *bitmap, Prepare prepare, Core core) {
    return RunSquarePass(bitmap, prepare, [&](const SquarePass &pass, auto start) -> int32_t {
        // One pad pixel at each end, at 16 bits per sample.
        const size_t bufferBytes = pass.rowBytes + 4 * static_cast<size_t>(pass.channels);
        auto output = AllocKernelArray<uint8_t>(bufferBytes);
        auto first = AllocKernelArray<uint8_t>(bufferBytes);
        auto second = AllocKernelArray<uint8_t>(bufferBytes);
        auto third = AllocKernelArray<uint8_t>(bufferBytes);
        if (!output || !first || !second || !third)
            return RES_NO_MEMORY;
        const int32_t started = start();
        if (started != 1)
            return started;
        uint8_t *out = output.get();
        return RunPadded3x3Rows(pass.context, first.get(), second.get(), third.get(), out, bufferBytes, pass.width,
                                pass.height, static_cast<int32_t>(pass.channels), pass.bits,
                                [&](const uint8_t *above, const uint8_t *current, const uint8_t *below) {
                                    core(pass, above, current, below, out);
                                });
    });
}

// An n x n pass over a ring of padded rows: core(pass, ring, y, output) fills the output
// row of image row y, which is then written back.
template <typename Prepare, typename Core>
int32_t RunSquareNxN(BitmapDescriptor *bitmap, uint32_t n, Prepare prepare, Core core) {
    return RunSquarePass(bitmap, prepare, [&](const SquarePass &pass, auto start) -> int32_t {
        PaddedRowRing ring;
        if (InitPaddedRowRing(&ring, pass.context, n, pass.width, pass.height) != 1)
            return RES_NO_MEMORY;
        struct RingGuard {
            PaddedRowRing *ring;
            ~RingGuard() { FreePaddedRowRing(ring); }
        } guard{&ring};
        auto output = AllocKernelArray<uint8_t>(pass.rowBytes + 4 * static_cast<size_t>(pass.channels));
        if (!output)
            return RES_NO_MEMORY;
        int32_t result = start();
        if (result != 1)
            return result;
        for (int32_t y = 0; y < pass.height; ++y) {
            result = FillPaddedRowRing(&ring, pass.context, y);
            if (result != 1)
                break;
            core(pass, static_cast<const PaddedRowRing &>(ring), y, output.get());
            result = WriteRow(pass.context, output.get(), y, nullptr, 0);
            if (result != 1)
                break;
        }
        return result;
    });
}

// The two paths of PX_SpatialFilterBitmap on an already turned kernel; each opens its
// own row-access context over the whole bitmap.
int32_t SpatialFilter3x3(BitmapDescriptor *bitmap, const SpatialFilterKernel *kernel);
int32_t SpatialFilterNxN(BitmapDescriptor *bitmap, const SpatialFilterKernel *kernel);

// The worker of PX_UserFilterBitmap; the bitmap is in orientation 1.
int32_t UserFilterImpl(BitmapDescriptor *bitmap, const UserFilterKernel *filter);

// The paths of PX_BinaryFilterBitmap on an already turned element.
int32_t BinaryFilter3x3(BitmapDescriptor *bitmap, const BinaryFilterKernel *element);
int32_t BinaryFilterNxN(BitmapDescriptor *bitmap, const BinaryFilterKernel *element);
int32_t BinaryFilter1Bit3x3(BitmapDescriptor *bitmap, const BinaryFilterKernel *element,
                            int32_t inverted);
int32_t BinaryFilter1BitNxN(BitmapDescriptor *bitmap, const BinaryFilterKernel *element,
                            int32_t inverted);
