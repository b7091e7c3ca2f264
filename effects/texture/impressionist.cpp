// Impressionist: pixels moved to random nearby positions, each row scattered sideways as
// it is read and every output pixel then taken from a random row of a ring of scattered
// rows about it. The runtime generator is not seeded here: the picture follows its state.
#include "effects/texture/texture.h"
#include "frame/scoped.h"

#include <cstring>

namespace {

// Offsets of one size n (0 counts as 1) from a draw r: an even draw gives r mod (n/2 + 2),
// 0 .. n/2 + 1; an odd one -(r mod ((n - 1)/2 + 1)).
struct ScatterOffsets {
    // An even size n = 4 gives the moduli 4 and 2, and n = 5 gives 4 and 3, so the reach is n/2 +
    // 1 forwards and (n - 1)/2 backwards. The ring in ImpressionistImpl is sized from that forward
    // reach, so the two must change together.
    int32_t even;
    int32_t odd;
    explicit ScatterOffsets(int32_t n) : even((std::max(n, 1) >> 1) + 2), odd(((std::max(n, 1) - 1) >> 1) + 1) {}
    // One generator draw serves both purposes: its lowest bit picks the direction and its
    // remainder the distance. The remainder therefore keeps the parity where the modulus is even:
    // size 4 yields 0 or 2 from even draws and -1 from odd ones. Size 1 yields 0 either way.
    int32_t Draw() const {
        const int32_t r = RuntimeRand();
        return (r & 1) ? -(r % odd) : r % even;
    }
};

// Columns left .. right - 1 of `row` scattered sideways in place (through `scratch`):
// column x takes column clamp(x + d, 0, width - 1) of the row as read.
template <typename T, int Channels>
void ScatterRow(T *row, T *scratch, int32_t left, int32_t right, int32_t width, const ScatterOffsets &offsets) {
    // The row is only read in this loop and written back afterwards; storing directly into it
    // would let later columns pick up samples that had already been moved.
    for (int32_t x = left; x < right; ++x) {
        // The limit is the whole row, not left .. right - 1, so pixels beside the area can be
        // drawn into it. One draw serves all channels of a pixel, which keeps its colour together.
        const int32_t from = std::clamp(x + offsets.Draw(), 0, width - 1);
        for (int c = 0; c < Channels; ++c)
            scratch[static_cast<size_t>(x) * Channels + c] = row[static_cast<size_t>(from) * Channels + c];
    }
    // Only the area's columns are copied back; the rest of the row stays as read, and the rest of
    // scratch is not touched.
    std::memcpy(row + static_cast<size_t>(left) * Channels, scratch + static_cast<size_t>(left) * Channels,
                static_cast<size_t>(right - left) * Channels * sizeof(T));
}

// Column x of out from column x of unrolled[centre + d].
template <typename T, int Channels>
void ScatterColumns(T *out, void *const *unrolled, int32_t centre, int32_t left, int32_t right,
                    const ScatterOffsets &offsets) {
    // Each pixel draws its own row, so neighbours in one output row may come from different source
    // rows.
    for (int32_t x = left; x < right; ++x) {
        // The row index is not clamped: the caller must supply enough rows on both sides of centre
        // for the largest offset either way.
        const T *from = static_cast<const T *>(unrolled[centre + offsets.Draw()]) + static_cast<size_t>(x) * Channels;
        for (int c = 0; c < Channels; ++c)
            out[static_cast<size_t>(x) * Channels + c] = from[c];
    }
}

// Gives the typed passes one untyped signature, so that ImpressionistImpl can choose sample type
// and channel count once and call through a pointer for each row.
template <typename T, int Channels>
struct ScatterPasses {
    static void Rows(void *row, void *scratch, int32_t left, int32_t right, int32_t width, const ScatterOffsets &o) {
        ScatterRow<T, Channels>(static_cast<T *>(row), static_cast<T *>(scratch), left, right, width, o);
    }
    static void Columns(void *out, void *const *unrolled, int32_t centre, int32_t left, int32_t right,
                        const ScatterOffsets &o) {
        ScatterColumns<T, Channels>(static_cast<T *>(out), unrolled, centre, left, right, o);
    }
};

int32_t ImpressionistImpl(BitmapDescriptor *bitmap, int32_t horizontalSize, int32_t verticalSize) {
    RowAccessPtr context;
    int32_t result = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE, &context);
    if (result != RES_SUCCESS)
        return result;
    // The half width must equal the largest forward offset. For verticalSize 4, k is 7 and half is
    // 3, and Draw gives at most 4/2 + 1 = 3; sizes 0 and 1 still get 3 rows, though their offsets
    // are all 0.
    const int64_t k = 2 * int64_t{verticalSize >> 1} + 3;  // ring rows, odd
    const int64_t half = k / 2;
    const uint32_t rowBytes = GetRowWorkBytes(context.get());
    // Dividing instead of multiplying keeps the test itself from overflowing, and the lower limit
    // of 1 avoids a division by zero.
    if (static_cast<uint64_t>(k) > SIZE_MAX / 2 / std::max<uint32_t>(rowBytes, 1))
        return RES_NO_MEMORY;
    KernelBuffer<uint8_t> ringRows = AllocKernelArray<uint8_t>(static_cast<size_t>(k) * rowBytes);
    KernelBuffer<void *> ring = AllocKernelArray<void *>(static_cast<size_t>(k));
    KernelBuffer<void *> unrolled = AllocKernelArray<void *>(static_cast<size_t>(k));
    KernelBuffer<uint8_t> out = AllocKernelArray<uint8_t>(rowBytes);
    if (!ringRows || !ring || !unrolled || !out)
        return RES_NO_MEMORY;
    // The slots keep these addresses for the whole run; the ring turns by moving slot and centre,
    // without copying samples.
    for (int64_t i = 0; i < k; ++i)
        ring.get()[i] = ringRows.get() + static_cast<size_t>(i) * rowBytes;
    // Neither pass writes out beyond left .. right - 1, so zeroing gives those columns a defined
    // value when the row is handed to WriteRow.
    std::memset(out.get(), 0, rowBytes);
    result = BitmapHasRegion(bitmap) ? InitRegionRowProgressFull(context.get(), bitmap)
                                     : InitRowProgressFull(context.get(), bitmap);
    if (result != RES_SUCCESS)
        return result;
    RECT rect{};
    GetBitmapRegionBounds(bitmap, nullptr, &rect);

    using RowPass = void (*)(void *, void *, int32_t, int32_t, int32_t, const ScatterOffsets &);
    using ColumnPass = void (*)(void *, void *const *, int32_t, int32_t, int32_t, const ScatterOffsets &);
    RowPass rows = nullptr;
    ColumnPass columns = nullptr;
    const bool wide = GetRowWorkBitsPerChannel(context.get()) == 16;
    // Row work with any channel count but 1 is handled as three channels.
    if (GetRowWorkChannels(context.get()) == 1) {
        rows = wide ? ScatterPasses<uint16_t, 1>::Rows : ScatterPasses<uint8_t, 1>::Rows;
        columns = wide ? ScatterPasses<uint16_t, 1>::Columns : ScatterPasses<uint8_t, 1>::Columns;
    } else {
        rows = wide ? ScatterPasses<uint16_t, 3>::Rows : ScatterPasses<uint8_t, 3>::Rows;
        columns = wide ? ScatterPasses<uint16_t, 3>::Columns : ScatterPasses<uint8_t, 3>::Columns;
    }
    const ScatterOffsets across(horizontalSize), down(verticalSize);
    const int32_t width = bitmap->width, height = bitmap->height;
    // slot is where the next row read goes, centre the slot that holds row y. With k = 3, the rows
    // top - 1, top and top + 1 fill slots 0, 1 and 2, and the first output row has its centre in
    // slot 1.
    int64_t slot = 0, centre = half;
    int64_t y = rect.top;
    // v runs half rows ahead of y, so a source row has been read before its output overwrites it
    // in the bitmap, and the window never takes in finished rows.
    for (int64_t v = int64_t{rect.top} - half; y < rect.bottom; ++v) {
        void *row = ring.get()[slot];
        // Rows beyond the bitmap repeat its edge row, but each repeat is read and scattered with
        // fresh draws, so the copies can differ. The limit is the bitmap and not the area, so rows
        // above and below the area contribute too.
        const auto source = static_cast<int32_t>(std::clamp<int64_t>(v, 0, height - 1));
        if ((result = ReadRow(context.get(), row, source, nullptr, nullptr)) != RES_SUCCESS)
            return result;
        // A row is scattered once, on entry, and keeps that arrangement for every output row that
        // draws from it. out can be lent as scratch because columns later overwrites the same
        // span.
        rows(row, out.get(), rect.left, rect.right, width, across);
        // True from the k-th read on, when every slot has been filled; the earlier passes only
        // load the ring.
        if (v >= rect.top + half) {
            UnrollRowRingCentered(ring.get(), unrolled.get(), static_cast<int32_t>(k), static_cast<int32_t>(centre));
            columns(out.get(), unrolled.get(), static_cast<int32_t>(half), rect.left, rect.right, down);
            if ((result = WriteRow(context.get(), out.get(), static_cast<int32_t>(y), nullptr, 0)) != RES_SUCCESS)
                return result;
            ++y;
            // From the first output on, centre and slot advance together, so the slot about to be
            // overwritten is the one with the oldest row.
            centre = (centre + 1) % k;
        }
        slot = (slot + 1) % k;
    }
    MarkBitmapModified(bitmap);
    return RES_SUCCESS;
}

} // namespace

PX_EXPORT int32_t PXAPI PX_ImpressionistBitmap(BitmapDescriptor *bitmap, int32_t horizontalSize,
                                               int32_t verticalSize) {
    const int32_t result = CheckBitmapEntry(bitmap, ENTRY_NULL_IS_FAILURE | ENTRY_REFUSE_SIGNED);
    if (result != RES_SUCCESS)
        return result;
    // A negative size has no offsets: -1 would take its draws mod 0.
    if ((horizontalSize == 0 && verticalSize == 0) || horizontalSize < 0 || verticalSize < 0)
        return RES_INVALID_PARAMETER;
    // Size 1 has only the offset 0 on both axes, so the picture would come out unchanged and no
    // row needs reading. A single 0 beside a positive size passes the test above and just leaves
    // its axis still.
    if (horizontalSize == 1 && verticalSize == 1)
        return ReportProgressDone(bitmap);
    return WorkInOrientation(bitmap, 1, [horizontalSize, verticalSize](BitmapDescriptor *b) {
        return ImpressionistImpl(b, horizontalSize, verticalSize);
    });
}
