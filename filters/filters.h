// Filters family: engines and records that other families reuse.
#pragma once

#include "frame/frame.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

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
