// Row and kernel helpers shared by the square-window filters.
#include "filters/filters.h"

#include <algorithm>
#include <cstring>

// Supplies square-window filters with edge-replicated pixel rows and with kernels matching the
// bitmap's stored orientation. GetRowWithEdgePad pads one row by a pixel at each end, enough for a
// 3 x 3 window. For larger windows a ring holds the rows: it is set up once, filled for each
// output row with y going up, and freed at the end. TurnKernelToOrientation works on kernel
// records alone and touches no rows.
int32_t GetRowWithEdgePad(RowAccessContext *context, void *buffer, uint32_t width, int32_t row,
                          int32_t samplesPerPixel, uint32_t bitsPerChannel) {
    const size_t sampleBytes = bitsPerChannel == 16 ? 2 : 1;
    const size_t pixelBytes = sampleBytes * static_cast<size_t>(samplesPerPixel);
    auto *bytes = static_cast<uint8_t *>(buffer);
    const int32_t result = ReadRow(context, bytes + pixelBytes, row, nullptr, nullptr);
    if (result != 1)
        return result;
    if (width == 0)
        return 1;
    std::memcpy(bytes, bytes + pixelBytes, pixelBytes);
    std::memcpy(bytes + (static_cast<size_t>(width) + 1) * pixelBytes,
                bytes + static_cast<size_t>(width) * pixelBytes, pixelBytes);
    return 1;
}

// Each stage (flip, rotation, widening) writes a fresh block and frees the one before it; `source`
// follows the newest data. *turned is set only at the end, so it stays null on failure and also
// when no stage ran. The caller's record is never modified.
int32_t TurnKernelToOrientation(const void *record, const KernelLayout &layout,
                                int32_t orientation, void **turned) {
    *turned = nullptr;
    const uint8_t *source = static_cast<const uint8_t *>(record);
    uint32_t n;
    std::memcpy(&n, source + layout.dimensionOffset, sizeof n);
    int32_t flip = 0;
    int32_t angle = 0;
    GetOrientationTransform(1, orientation, &flip, &angle);

    const size_t headerBytes = layout.headerBytes;
    const uint64_t wide = uint64_t{n} + 1;
    if (wide * wide > (SIZE_MAX - headerBytes) / sizeof(int32_t))
        return RES_NO_MEMORY;
    const size_t bytes = headerBytes + static_cast<size_t>(n) * n * sizeof(int32_t);

    // Which axes of the turned matrix run against the displayed ones.
    bool rowsReversed = false;
    bool columnsReversed = false;

    void *reversed = nullptr;
    if (flip != 0) {
        reversed = AllocMemory(bytes);
        if (reversed == nullptr)
            return RES_NO_MEMORY;
        auto *out = static_cast<uint8_t *>(reversed);
        std::memcpy(out, source, headerBytes);
        const size_t rowBytes = static_cast<size_t>(n) * sizeof(int32_t);
        for (uint32_t r = 0; r < n; ++r)
            std::memcpy(out + headerBytes + r * rowBytes,
                        source + headerBytes + (n - 1 - r) * rowBytes, rowBytes);
        source = out;
        rowsReversed = true;
    }

    angle %= 360;
    // The remainder keeps the sign of the angle, so -90 becomes 270 here. Values other than 90,
    // 180 and 270 skip the rotation.
    if (angle < 0)
        angle += 360;
    void *current = reversed;
    if (angle == 90 || angle == 180 || angle == 270) {
        void *rotated = AllocMemory(bytes);
        if (rotated == nullptr) {
            if (reversed != nullptr)
                FreeMemory(reversed);
            return RES_NO_MEMORY;
        }
        auto *out = static_cast<uint8_t *>(rotated);
        std::memcpy(out, source, headerBytes);
        const auto *in = reinterpret_cast<const int32_t *>(source + headerBytes);
        auto *dst = reinterpret_cast<int32_t *>(out + headerBytes);
        for (uint32_t i = 0; i < n; ++i) {
            for (uint32_t j = 0; j < n; ++j) {
                size_t from;
                // 90 turns clockwise and 270 counterclockwise: rows (a b), (c d) become (c a), (d
                // b) for 90 and (b d), (a c) for 270.
                if (angle == 90)
                    from = static_cast<size_t>(n - 1 - j) * n + i;
                else if (angle == 180)
                    from = static_cast<size_t>(n - 1 - i) * n + (n - 1 - j);
                else
                    from = static_cast<size_t>(j) * n + (n - 1 - i);
                dst[static_cast<size_t>(i) * n + j] = in[from];
            }
        }
        // Both flags are saved first because a quarter turn swaps the axes. A flip followed by 90
        // ends with both false: that is a plain transpose, and an even window then needs no
        // widening.
        const bool r = rowsReversed, c = columnsReversed;
        if (angle == 90) {
            rowsReversed = c;
            columnsReversed = !r;
        } else if (angle == 180) {
            rowsReversed = !r;
            columnsReversed = !c;
        } else {
            rowsReversed = !c;
            columnsReversed = r;
        }
        if (reversed != nullptr)
            FreeMemory(reversed);
        current = rotated;
        source = out;
    }

    // An even window reaches one pixel further right and down than left and up; along a
    // reversed axis the turned matrix must reach one further left or up instead. Place it
    // in a window one larger, with a neutral row or column on the far side.
    if (n % 2 == 0 && n != 0 && (rowsReversed || columnsReversed)) {
        // For n = 2 the window covers offsets 0 and 1; reversed it must cover -1 and 0, which a
        // side of 3 centred on its pixel can hold.
        const uint32_t m = n + 1;
        void *widened = AllocMemory(headerBytes + static_cast<size_t>(m) * m * sizeof(int32_t));
        if (widened == nullptr) {
            if (current != nullptr)
                FreeMemory(current);
            return RES_NO_MEMORY;
        }
        auto *out = static_cast<uint8_t *>(widened);
        std::memcpy(out, source, headerBytes);
        std::memcpy(out + layout.dimensionOffset, &m, sizeof m);
        const auto *in = reinterpret_cast<const int32_t *>(source + headerBytes);
        auto *dst = reinterpret_cast<int32_t *>(out + headerBytes);
        std::fill(dst, dst + static_cast<size_t>(m) * m, layout.neutralCell);
        // A reversed axis starts at index 0, which leaves the neutral line at the bottom or right.
        // Otherwise it starts at 1, so the cells keep their offsets: for n = 2, indexes 1 and 2 of
        // 3 are offsets 0 and 1.
        const uint32_t top = rowsReversed ? 0 : 1;
        const uint32_t left = columnsReversed ? 0 : 1;
        for (uint32_t i = 0; i < n; ++i)
            std::memcpy(dst + static_cast<size_t>(i + top) * m + left, in + static_cast<size_t>(i) * n,
                        n * sizeof(int32_t));
        if (current != nullptr)
            FreeMemory(current);
        current = widened;
    }
    *turned = current;
    return 1;
}

// Needs n >= 1, since n - 1 is unsigned. No row is read yet: the reset leaves nextRow at 0 and
// block null, so FreePaddedRowRing also accepts a ring whose setup failed.
int32_t InitPaddedRowRing(PaddedRowRing *ring, const RowAccessContext *context, uint32_t n,
                          uint32_t width, int32_t height) {
    *ring = PaddedRowRing{};
    const uint32_t bits = GetRowWorkBitsPerChannel(context);
    const size_t rowBytes = GetRowWorkBytes(context);
    ring->pixelBytes = static_cast<size_t>(GetRowWorkChannels(context)) * (bits / 8);
    ring->n = n;
    ring->h = (n - 1) >> 1;
    ring->width = width;
    ring->height = height;
    // The window's distinct rows are consecutive and never more than n or the height, so
    // slot = row mod slots keeps them apart.
    ring->slots = static_cast<uint32_t>(std::clamp<int64_t>(height, 1, n));
    ring->padBefore = static_cast<size_t>(ring->h) * ring->pixelBytes;
    const uint64_t padded = uint64_t{width} + (n - 1);
    if (padded > SIZE_MAX / ring->pixelBytes / 2)
        return RES_NO_MEMORY;
    // The part after the front pad must hold a full working row as well as the image pixels plus
    // the trailing pad. With n = 4, width 10 and 3-byte pixels that is 3 + max(rowBytes, 36).
    ring->slotBytes = ring->padBefore +
                      std::max(rowBytes, static_cast<size_t>(width + uint64_t{n - 1 - ring->h}) *
                                             ring->pixelBytes);
    if (ring->slotBytes > SIZE_MAX / ring->slots)
        return RES_NO_MEMORY;
    ring->block = static_cast<uint8_t *>(AllocMemory(ring->slotBytes * ring->slots));
    return ring->block != nullptr ? 1 : RES_NO_MEMORY;
}

// y must not go down between calls: nextRow only moves forward, and a new row overwrites the one
// held `slots` rows earlier.
int32_t FillPaddedRowRing(PaddedRowRing *ring, RowAccessContext *context, int32_t y) {
    // With n = 4 and at least 5 image rows, y = 0 reads rows 0 to 2, y = 1 reads row 3, and y = 2
    // reads row 4 into slot 0, over row 0, which the window has left.
    const int64_t last = std::min<int64_t>(ring->height - 1, int64_t{y} - ring->h + ring->n - 1);
    const size_t pb = ring->pixelBytes;
    const uint32_t after = ring->n - 1 - ring->h;
    while (ring->nextRow <= last) {
        uint8_t *slot = ring->block + (static_cast<size_t>(ring->nextRow) % ring->slots) * ring->slotBytes;
        const int32_t result = ReadRow(context, slot + ring->padBefore, ring->nextRow, nullptr, nullptr);
        if (result != 1)
            return result;
        if (ring->width != 0) {
            const uint8_t *first = slot + ring->padBefore;
            const uint8_t *lastPixel = first + static_cast<size_t>(ring->width - 1) * pb;
            for (uint32_t i = 0; i < ring->h; ++i)
                std::memcpy(slot + i * pb, first, pb);
            uint8_t *end = slot + ring->padBefore + static_cast<size_t>(ring->width) * pb;
            for (uint32_t i = 0; i < after; ++i)
                std::memcpy(end + i * pb, lastPixel, pb);
        }
        ++ring->nextRow;
    }
    return 1;
}

void FreePaddedRowRing(PaddedRowRing *ring) {
    if (ring->block != nullptr)
        FreeMemory(ring->block);
    // Cleared so that a second call finds nothing to free.
    ring->block = nullptr;
}
