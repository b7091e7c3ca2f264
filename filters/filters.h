// Filters family: engines and records that other families reuse.
#pragma once

#include "frame/frame.h"

#include <cstddef>
#include <cstdint>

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
