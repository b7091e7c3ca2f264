// Frequency filters on a Fourier-transform array: a rectangle of columns and rows kept
// inside or outside, and a grey mask given in the centred layout.
#include "frequency/frequency.h"

#include <algorithm>

namespace pxfreq {
namespace {

// Progress after array row y: 100 y / (H - 1), or 100 for a single row.
int32_t RowPosition(size_t y, size_t h) {
    // The product is formed in 64 bits so that 100 y cannot overflow, and a single row is answered
    // apart because h - 1 would divide by zero. With h = 5 the rows report 0, 25, 50, 75 and 100.
    return h == 1 ? 100 : static_cast<int32_t>((100 * static_cast<int64_t>(y)) / static_cast<int64_t>(h - 1));
}

// The range is half open, so equal pointers clear nothing; the column cases below rely on that at
// the edges of a row.
void Clear(FTComplex *from, FTComplex *to) { std::fill(from, to, FTComplex{0.0, 0.0}); }

int32_t FrqFilterImpl(const FTRows &rows, const RECT &rect, uint32_t flags) {
    FTProgress progress;
    int32_t result = progress.Start(nullptr);
    if (result != RES_SUCCESS) return result;
    // Each mask drops the four bits of the other choice but keeps bits 8 to 15. The entry point
    // has already limited both results to their two known values, so a failed comparison here
    // means "outside".
    const bool columnsInside = (flags & 0xFF0Fu) == FRQ_KEEP_COLUMNS_INSIDE;
    const bool rowsInside = (flags & 0xFFF0u) == FRQ_KEEP_ROWS_INSIDE;
    const size_t w = rows.width, h = rows.height;
    const size_t left = static_cast<size_t>(rect.left), right = static_cast<size_t>(rect.right);
    FTProgress::Band band = progress.MakeBand(0);
    for (size_t y = 0; y < h; ++y) {
        FTComplex *row = rows.Row(y);
        const bool inBand = static_cast<int64_t>(y) >= rect.top && static_cast<int64_t>(y) <= rect.bottom;
        // A row on the unwanted side is cleared whole; the others go on to the column test, so a
        // coefficient survives only when both its row and its column are kept.
        if (inBand != rowsInside) {
            Clear(row, row + w);
        } else if (columnsInside) {
            Clear(row, row + left);
            // The rectangle includes its right column, hence the + 1. With w = 8, left = 2 and
            // right = 5, keeping the inside clears columns 0 to 1 and 6 to 7, keeping the outside
            // clears 2 to 5.
            Clear(row + right + 1, row + w);
        } else {
            Clear(row + left, row + right + 1);
        }
        // The filter works in place, so a stop here leaves the rows up to y already filtered.
        if ((result = band.Step(static_cast<int64_t>(y), RowPosition(y, h))) != RES_SUCCESS) return result;
    }
    return RES_SUCCESS;
}

int32_t FrqFilterMaskImpl(BitmapDescriptor *mask, const FTRows &rows, uint32_t flags) {
    FTBitmapAccess access;
    int32_t result = access.Open(mask, FT_CHANNEL_GRAY);
    if (result != RES_SUCCESS) return result;
    if ((result = access.ReadPlane()) != RES_SUCCESS) return result;
    FTProgress progress;
    if ((result = progress.Start(mask)) != RES_SUCCESS) return result;

    const size_t w = rows.width, h = rows.height, halfW = w / 2, halfH = h / 2;
    const uint8_t *plane = access.plane.get();
    // Any flag turns the mask into a plain switch: 0 clears a coefficient and every other sample
    // leaves it untouched.
    const bool weigh = flags == 0;
    FTProgress::Band band = progress.MakeBand(0);
    for (size_t y = 0; y < h; ++y) {
        FTComplex *row = rows.Row(y);
        // The mask has its zero frequency in the middle, the array at row 0. With h = 8, array
        // rows 0 to 3 read mask rows 4 to 7, and rows 4 to 7 read mask rows 0 to 3.
        const size_t my = y < halfH ? y + halfH : y - halfH;
        const uint8_t *maskRow = plane + my * w;
        // Columns below half the width read the right half of the mask, the rest the left.
        auto apply = [&](size_t from, size_t to, const uint8_t *m) {
            for (size_t x = from; x < to; ++x, ++m) {
                const uint8_t b = *m;
                // Zero is stored rather than multiplied in, since an infinite or not-a-number
                // coefficient times 0 would not become 0.
                if (b == 0) {
                    row[x].re = row[x].im = 0.0;
                } else if (weigh) {
                    const double factor = b * 0.00392156862745098;
                    row[x].re *= factor;
                    row[x].im *= factor;
                }
            }
        };
        apply(0, halfW, maskRow + halfW);
        apply(halfW, w, maskRow);
        if ((result = band.Step(static_cast<int64_t>(y), RowPosition(y, h))) != RES_SUCCESS) return result;
    }
    return RES_SUCCESS;
}

}  // namespace
}  // namespace pxfreq

using namespace pxfreq;

PX_EXPORT int32_t PXAPI PX_FrqFilterBitmap(FTArray *array, RECT *rectangle, uint32_t flags) {
    int32_t result = CheckFTArray(array);
    if (result != RES_SUCCESS) return result;
    FTRows rows;
    if ((result = BuildFTRows(array, &rows)) != RES_SUCCESS) return result;
    const uint32_t columns = flags & 0xFF0Fu, lines = flags & 0xFFF0u;
    if (columns != FRQ_KEEP_COLUMNS_INSIDE && columns != FRQ_KEEP_COLUMNS_OUTSIDE) return RES_INVALID_PARAMETER;
    if (lines != FRQ_KEEP_ROWS_INSIDE && lines != FRQ_KEEP_ROWS_OUTSIDE) return RES_INVALID_PARAMETER;
    if (!rectangle) return RES_INVALID_PARAMETER;
    const RECT &r = *rectangle;
    // Both ends are inclusive, so a rectangle of one row or column is valid. These bounds must
    // hold before FrqFilterImpl casts the sides to size_t and uses them as offsets into a row.
    if (r.top > r.bottom || r.left > r.right || r.right >= static_cast<int64_t>(array->width) ||
        r.bottom >= static_cast<int64_t>(array->height) || r.left < 0 || r.top < 0)
        return RES_INVALID_PARAMETER;
    return FrqFilterImpl(rows, r, flags);
}

PX_EXPORT int32_t PXAPI PX_FrqFilterMaskBitmap(BitmapDescriptor *mask, FTArray *array, uint32_t flags) {
    int32_t result = CheckFTArray(array);
    if (result != RES_SUCCESS) return result;
    if ((result = CheckBitmapEntry(mask, ENTRY_REFUSE_SIGNED | ENTRY_NEEDS_PIXELS)) != RES_SUCCESS) return result;
    // Equal sides are what lets FrqFilterMaskImpl step through the mask plane with the array's
    // width.
    if ((result = CheckFTArraySides(array, mask)) != RES_SUCCESS) return result;
    FTRows rows;
    if ((result = BuildFTRows(array, &rows)) != RES_SUCCESS) return result;
    return FrqFilterMaskImpl(mask, rows, flags);
}
