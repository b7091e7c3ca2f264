// Edge detector: two-level edge maps from one-direction derivatives (vertical edges on
// the bitmap turned to orientation 5, so one row-wise pass serves both directions), or
// from the 3 x 3 Laplacian and compass kernels of the edge table.
#include "filters/filters.h"
#include "frame/scoped.h"

#include <algorithm>
#include <cstring>
#include <memory>

// The nine weights run row by row from above left to below right, the order in which EdgeTableRow
// reads them. In each kernel of the table they add up to 0, so an area of constant value gives 0
// and never counts as an edge. A new kernel should keep that property.
#define EDGE_KERNEL(divisor, m0, m1, m2, m3, m4, m5, m6, m7, m8) \
    { SPATIAL_FILTER_KERNEL_SIZE, divisor, 0, 3, { m0, m1, m2, m3, m4, m5, m6, m7, m8 } }

// Shared with the anti-alias filter; rows as the EDGE_TABLE_* indices.
const SpatialFilterKernel3x3 EdgeDetectorTable[EDGE_TABLE_COUNT] = {
    EDGE_KERNEL(4, 0, -1, 0, -1, 4, -1, 0, -1, 0),
    EDGE_KERNEL(4, -1, -1, -1, -1, 8, -1, -1, -1, -1),
    EDGE_KERNEL(4, 1, -2, 1, -2, 4, -2, 1, -2, 1),
    EDGE_KERNEL(4, -1, 0, -1, 0, 4, 0, -1, 0, -1),
    EDGE_KERNEL(2, 0, -1, 0, 0, 2, 0, 0, -1, 0),
    EDGE_KERNEL(2, 0, 0, 0, -1, 2, -1, 0, 0, 0),
    EDGE_KERNEL(5, 1, 1, 1, 1, -2, 1, -1, -1, -1),   // N
    EDGE_KERNEL(5, 1, 1, 1, -1, -2, 1, -1, -1, 1),   // NE
    EDGE_KERNEL(5, -1, 1, 1, -1, -2, 1, -1, 1, 1),   // E
    EDGE_KERNEL(5, -1, -1, 1, -1, -2, 1, 1, 1, 1),   // SE
    EDGE_KERNEL(5, -1, -1, -1, 1, -2, 1, 1, 1, 1),   // S
    EDGE_KERNEL(5, 1, -1, -1, 1, -2, -1, 1, 1, 1),   // SW
    EDGE_KERNEL(5, 1, 1, -1, 1, -2, -1, 1, 1, -1),   // W
    EDGE_KERNEL(5, 1, 1, 1, 1, -2, -1, 1, -1, -1),   // NW
};

namespace {

// Runs fn with the kernel's status callback switched off; answers fn's result.
template <typename F>
int32_t Silently(F fn) {
    // The object lives until fn has returned, so the callback is off for the whole call. It is
    // used for helper steps whose own progress would disturb the percentages of the passes.
    SilentStatusCallback silent;
    return fn();
}

template <typename T>
constexpr int32_t kSampleMax = sizeof(T) == 2 ? 65535 : 255;

// Output for columns of the work rectangle; d = (b[x] - a[x]) x 2^shift + b[l] + b[r] -
// a[l] - a[r] with l, r clamped into the row.
template <typename T>
void DirectionalEdgeRow(const T *__restrict above, const T *__restrict below, T *__restrict output,
                        int32_t width, int32_t channels, int32_t shift, int32_t divisor,
                        const RECT &rect, uint32_t threshold) {
    const int64_t limit = threshold;
    for (int32_t x = rect.left; x < rect.right; ++x) {
        // Neighbours are clamped to the bitmap, not to the work rectangle, so pixels just outside
        // the rectangle still take part. At the first and last column the edge pixel stands in for
        // its missing neighbour, and with a width of 1 both offsets are 0.
        const int32_t l = (x > 0 ? x - 1 : 0) * channels, r = (x < width - 1 ? x + 1 : width - 1) * channels;
        const int32_t m = x * channels;
        for (int32_t c = 0; c < channels; ++c) {
            // The shift doubles the middle column for Sobel (1, 2, 1) and leaves it single for
            // Prewitt (1, 1, 1). With 10 in the whole row above and 50 in the row below, Sobel
            // gives 80 + 100 - 20 = 160 and Prewitt 40 + 80 = 120.
            const int32_t d = ((int32_t{below[m + c]} - int32_t{above[m + c]}) << shift) +
                              below[l + c] + below[r + c] - above[l + c] - above[r + c];
            // The divisor equals the sum of the weights on one side, so the magnitude stays in the
            // sample range: 160 / 4 and 120 / 3 both give 40. Rising and falling edges count
            // alike. The comparison is strict, so a threshold of 39 marks this pixel and 40 does
            // not.
            const int32_t magnitude = (d < 0 ? -d : d) / divisor;
            output[m + c] = static_cast<T>(magnitude > limit ? kSampleMax<T> : 0);
        }
    }
}

template <typename T>
void EdgeTableRow(const T *__restrict above, const T *__restrict current, const T *__restrict below,
                  T *__restrict output, const SpatialFilterKernel3x3 &kernel, int32_t width,
                  int32_t channels, const RECT &rect, uint32_t threshold) {
    const int32_t *k = kernel.matrix;
    // The threshold is widened to a signed type because the sum can be negative. Compared directly
    // with the unsigned threshold, a negative value would turn into a huge one and be marked as an
    // edge.
    const int64_t limit = threshold;
    for (int32_t x = rect.left; x < rect.right; ++x) {
        const int32_t l = (x > 0 ? x - 1 : 0) * channels, r = (x < width - 1 ? x + 1 : width - 1) * channels;
        const int32_t m = x * channels;
        for (int32_t c = 0; c < channels; ++c) {
            const int32_t sum = k[0] * above[l + c] + k[1] * above[m + c] + k[2] * above[r + c] +
                                k[3] * current[l + c] + k[4] * current[m + c] + k[5] * current[r + c] +
                                k[6] * below[l + c] + k[7] * below[m + c] + k[8] * below[r + c];
            // No absolute value is taken, so only positive responses are marked. With the first
            // kernel, a centre of 100 among neighbours of 60 gives 160 / 4 = 40, while a centre of
            // 60 among neighbours of 100 gives -40 and stays 0 even at threshold 0.
            output[m + c] = static_cast<T>(sum / kernel.divisor > limit ? kSampleMax<T> : 0);
        }
    }
}

void DirectionalEdgeRow8(const uint8_t *above, const uint8_t *below, uint8_t *output, int32_t width,
                         int32_t channels, int32_t shift, int32_t divisor, const RECT &rect,
                         uint32_t threshold) {
    DirectionalEdgeRow(above, below, output, width, channels, shift, divisor, rect, threshold);
}

void DirectionalEdgeRow16(const uint16_t *above, const uint16_t *below, uint16_t *output,
                          int32_t width, int32_t channels, int32_t shift, int32_t divisor,
                          const RECT &rect, uint32_t threshold) {
    DirectionalEdgeRow(above, below, output, width, channels, shift, divisor, rect, threshold);
}

void EdgeTableRow8(const uint8_t *above, const uint8_t *current, const uint8_t *below,
                   uint8_t *output, const SpatialFilterKernel3x3 &kernel, int32_t width,
                   int32_t channels, const RECT &rect, uint32_t threshold) {
    EdgeTableRow(above, current, below, output, kernel, width, channels, rect, threshold);
}

void EdgeTableRow16(const uint16_t *above, const uint16_t *current, const uint16_t *below,
                    uint16_t *output, const SpatialFilterKernel3x3 &kernel, int32_t width,
                    int32_t channels, const RECT &rect, uint32_t threshold) {
    EdgeTableRow(above, current, below, output, kernel, width, channels, rect, threshold);
}

// Work rectangle: the region's bounds, or the whole bitmap, in the current orientation.
RECT WorkRect(const BitmapDescriptor *bitmap) {
    RECT rect{};
    GetBitmapRegionBounds(bitmap, nullptr, &rect);
    return rect;
}

// Rows of a pass: above = max(top - 1, 0) and current = top first; per row the next row
// below (clamped), the core, the write; then the buffers move up.
template <typename Core>
int32_t RunEdgeRows(RowAccessContext *context, BitmapDescriptor *bitmap, const RECT &rect,
                    uint8_t *above, uint8_t *current, uint8_t *below, uint8_t *output,
                    size_t rowBytes, Core core) {
    const int32_t height = bitmap->height;
    // An empty rectangle is a success with nothing to do; returning here also avoids reading a row
    // for it.
    if (rect.bottom <= rect.top)
        return 1;
    // The row above the rectangle is read for its values only and is never written. When the
    // rectangle starts at row 0, that row is its own upper neighbour.
    int32_t result = ReadRow(context, above, std::max(rect.top - 1, 0), nullptr, nullptr);
    if (result != 1)
        return result;
    result = ReadRow(context, current, rect.top, nullptr, nullptr);
    if (result != 1)
        return result;
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        // The row below is read before row y is written, so the core sees unfiltered samples even
        // though the result goes into the same bitmap. In a bitmap of 3 rows, y = 0, 1, 2 read
        // rows 1, 2 and again 2.
        result = ReadRow(context, below, std::min(y + 1, height - 1), nullptr, nullptr);
        if (result != 1)
            return result;
        // Samples outside the work rectangle keep their values.
        std::memcpy(output, current, rowBytes);
        // The result goes to a separate buffer because the unfiltered current row is needed once
        // more, as the row above of the next step.
        core(above, current, below, output);
        result = WriteRow(context, output, y, nullptr, 0);
        if (result != 1)
            return result;
        // Only the pointers rotate. The oldest buffer becomes the target of the next read, so each
        // step reads one new row, and the caller's buffers keep their owners.
        uint8_t *old = above;
        above = current;
        current = below;
        below = old;
    }
    return 1;
}

bool IsVerticalCode(uint32_t code) { return code == EDGE_SOBEL_VERT || code == EDGE_PREWITT_VERT; }

// One directional pass along the rows of the bitmap as it is stored.
int32_t DirectionalEdgeRows(BitmapDescriptor *bitmap, uint32_t threshold, uint32_t code,
                            int32_t progressStart, int32_t progressEnd) {
    // Any code other than the two Sobel directions gets the Prewitt weights, so callers must pass
    // a single direction and not a combined code.
    const bool sobel = code == EDGE_SOBEL_VERT || code == EDGE_SOBEL_HORZ;
    const int32_t shift = sobel ? 1 : 0;
    const int32_t divisor = sobel ? 4 : 3;

    RowAccessContext *raw = nullptr;
    int32_t result = OpenRowAccess(bitmap, &raw, ROW_ACCESS_WHOLE);
    if (result != 1)
        return result;
    // From here on each return closes the context through this owner. The row buffers are declared
    // after it and are therefore released before it.
    RowAccessPtr context(raw);
    KernelBuffer<uint8_t> above(static_cast<uint8_t *>(AllocRowBuffer(raw))),
        current(static_cast<uint8_t *>(AllocRowBuffer(raw))),
        below(static_cast<uint8_t *>(AllocRowBuffer(raw))),
        output(static_cast<uint8_t *>(AllocRowBuffer(raw)));
    if (!above || !current || !below || !output)
        return RES_NO_MEMORY;

    result = BitmapHasRegion(bitmap) ? InitRegionRowProgress(raw, progressStart, progressEnd, bitmap)
                                     : InitRowProgress(raw, progressStart, progressEnd, bitmap);
    if (result != 1)
        return result;
    const uint32_t bits = GetRowWorkBitsPerChannel(raw);
    // The limit depends on the working depth, which is known only once the context is open. The
    // test comes before the first row is written, so a threshold that is too large leaves the
    // samples unchanged.
    if (!ThresholdFits(threshold, bits))
        return RES_PARAMETER_OUT_OF_RANGE;

    // Taken from the bitmap as it is now oriented. For vertical edges that is the turned bitmap,
    // so a rectangle computed before the turn would have its axes wrong.
    const RECT rect = WorkRect(bitmap);
    const int32_t width = bitmap->width;
    const int32_t channels = static_cast<int32_t>(GetRowWorkChannels(raw));
    const size_t rowBytes = GetRowWorkBytes(raw);
    // The core ignores the current row, since the derivative gives the middle row no weight.
    // RunEdgeRows still needs it to fill the samples outside the rectangle.
    return RunEdgeRows(raw, bitmap, rect, above.get(), current.get(), below.get(), output.get(),
                       rowBytes, [&](uint8_t *a, uint8_t *, uint8_t *b, uint8_t *o) {
                           if (bits == 16)
                               DirectionalEdgeRow16(reinterpret_cast<uint16_t *>(a),
                                                    reinterpret_cast<uint16_t *>(b),
                                                    reinterpret_cast<uint16_t *>(o), width,
                                                    channels, shift, divisor, rect, threshold);
                           else
                               DirectionalEdgeRow8(a, b, o, width, channels, shift, divisor, rect,
                                                   threshold);
                       });
}

// A pass on a bitmap in orientation 1: vertical edges are found along the rows of the
// bitmap turned to orientation 5.
int32_t DirectionalEdgePass(BitmapDescriptor *bitmap, uint32_t threshold, uint32_t code,
                            int32_t progressStart, int32_t progressEnd) {
    if (bitmap == nullptr)
        return RES_FAILURE;
    // The rectangle, width and height are all read inside the callback, so they match the
    // orientation the pass really works in.
    return WorkInOrientation(bitmap, IsVerticalCode(code) ? 5 : 1, [&](BitmapDescriptor *b) {
        return DirectionalEdgeRows(b, threshold, code, progressStart, progressEnd);
    });
}

int32_t EdgeTablePass(BitmapDescriptor *bitmap, uint32_t threshold, uint32_t tableRow) {
    if (bitmap == nullptr)
        return RES_FAILURE;
    // The index is used without a check here; PX_EdgeDetectorBitmap derives it from filter codes
    // whose range it has tested.
    const SpatialFilterKernel3x3 &kernel = EdgeDetectorTable[tableRow];
    const RECT rect = WorkRect(bitmap);

    RowAccessContext *raw = nullptr;
    int32_t result = OpenRowAccess(bitmap, &raw, ROW_ACCESS_WHOLE);
    if (result != 1)
        return result;
    RowAccessPtr context(raw);
    const uint32_t bits = GetRowWorkBitsPerChannel(raw);
    if (!ThresholdFits(threshold, bits))
        return RES_PARAMETER_OUT_OF_RANGE;

    const int32_t channels = static_cast<int32_t>(GetRowWorkChannels(raw));
    const size_t rowBytes = GetRowWorkBytes(raw);
    const size_t bufferBytes = rowBytes + 4 * static_cast<size_t>(channels);
    KernelBuffer<uint8_t> above(static_cast<uint8_t *>(AllocMemory(bufferBytes))),
        current(static_cast<uint8_t *>(AllocMemory(bufferBytes))),
        below(static_cast<uint8_t *>(AllocMemory(bufferBytes))),
        output(static_cast<uint8_t *>(AllocMemory(bufferBytes)));
    if (!above || !current || !below || !output)
        return RES_NO_MEMORY;

    result = BitmapHasRegion(bitmap) ? InitRegionRowProgressFull(raw, bitmap)
                                     : InitRowProgressFull(raw, bitmap);
    if (result != 1)
        return result;

    const int32_t width = bitmap->width;
    // Unlike the directional pass, all three rows reach the core, because the kernels weight the
    // centre pixel and its left and right neighbours too.
    return RunEdgeRows(raw, bitmap, rect, above.get(), current.get(), below.get(), output.get(),
                       rowBytes, [&](uint8_t *a, uint8_t *c, uint8_t *b, uint8_t *o) {
                           if (bits == 16)
                               EdgeTableRow16(reinterpret_cast<uint16_t *>(a),
                                              reinterpret_cast<uint16_t *>(c),
                                              reinterpret_cast<uint16_t *>(b),
                                              reinterpret_cast<uint16_t *>(o), kernel, width,
                                              channels, rect, threshold);
                           else
                               EdgeTableRow8(a, c, b, o, kernel, width, channels, rect, threshold);
                       });
}

// One directional pass, or both merged: horizontal edges on the bitmap, vertical edges on
// a copy turned to orientation 5, the copy turned back and ORed into the bitmap.
int32_t TwoWayEdgeFilter(BitmapDescriptor *bitmap, uint32_t threshold, uint32_t code,
                         uint32_t vertical, uint32_t horizontal, uint32_t both) {
    // A single direction works in place and uses the full progress range. Just the combined code
    // needs a second bitmap.
    if (code == vertical || code == horizontal)
        return DirectionalEdgePass(bitmap, threshold, code, 0, 100);
    if (code != both)
        return RES_INVALID_PARAMETER;

    auto *raw = static_cast<BitmapDescriptor *>(AllocMemory(PX_DESCRIPTOR_SIZE));
    if (raw == nullptr)
        return RES_NO_MEMORY;
    // Zeroed before it is handed to its owner, so that the owner finds defined fields even if the
    // turned copy cannot be made.
    std::memset(raw, 0, PX_DESCRIPTOR_SIZE);
    BitmapCopy copy(raw);
    // The copy has to be taken before the horizontal pass, which overwrites the bitmap with its
    // edge map; taken later, the vertical pass would search for edges in that map instead of the
    // picture.
    int32_t result = Silently([&] { return ChangeBitmapOrientation(raw, bitmap, PX_DESCRIPTOR_SIZE, 5, 7); });
    if (result != 1)
        return result;
    // Both passes call DirectionalEdgeRows directly and not DirectionalEdgePass, because each
    // bitmap already has the orientation its direction needs. They share the progress range, 0 to
    // 50 here and 51 to 100 for the copy.
    result = DirectionalEdgeRows(bitmap, threshold, horizontal, 0, 50);
    if (result != 1)
        return result;
    result = DirectionalEdgeRows(raw, threshold, vertical, 51, 100);
    if (result != 1)
        return result;
    // The copy must be back in orientation 1 before merging, otherwise its rows and columns would
    // not line up with the bitmap's.
    result = ChangeBitmapOrientation(nullptr, raw, PX_DESCRIPTOR_SIZE, 1, 0);
    if (result != 1)
        return result;
    // Inside the work area both maps hold only 0 or the largest sample, so OR marks a pixel found
    // by either pass: 0 | 255 = 255. Where neither pass wrote, both still hold the same original
    // value, and v | v leaves it unchanged.
    return Silently([&] {
        return PX_CombineBitmapExt(bitmap, 0, 0, bitmap->width, bitmap->height, raw, 0, 0,
                                   COMBINE_OR);
    });
}

// Supplies the three codes Sobel accepts; the weights themselves are chosen later, in
// DirectionalEdgeRows, from the code of the single pass.
int32_t SobelEdgeFilter(BitmapDescriptor *bitmap, uint32_t threshold, uint32_t code) {
    return TwoWayEdgeFilter(bitmap, threshold, code, EDGE_SOBEL_VERT, EDGE_SOBEL_HORZ,
                            EDGE_SOBEL_BOTH);
}

int32_t PrewittEdgeFilter(BitmapDescriptor *bitmap, uint32_t threshold, uint32_t code) {
    return TwoWayEdgeFilter(bitmap, threshold, code, EDGE_PREWITT_VERT, EDGE_PREWITT_HORZ,
                            EDGE_PREWITT_BOTH);
}

} // namespace

// Any depth other than 16 is held to the 8-bit limit, matching the row functions, which treat
// everything but 16 as bytes.
bool ThresholdFits(uint32_t threshold, uint32_t bitsPerChannel) {
    return threshold <= (bitsPerChannel == 16 ? 65535u : 255u);
}

// The threshold is both input and output: for 12 bits per pixel the caller gets it back rescaled
// and must use that value from then on. Calling this twice on the same variable would scale it
// twice.
int32_t CheckEdgeFilterEntry(const BitmapDescriptor *bitmap, uint32_t *threshold) {
    if (bitmap == nullptr || !(bitmap->flags & BITMAP_FLAG_ALLOCATED))
        return RES_FAILURE;
    if (bitmap->size != PX_DESCRIPTOR_SIZE)
        return RES_INVALID_STRUCT_SIZE;
    if (bitmap->flags & BITMAP_FLAG_SIGNED)
        return RES_SIGNED_DATA_NOT_SUPPORTED;
    if (bitmap->bitsPerPixel == 12) {
        // Tested on the 12-bit scale before multiplying, so the product cannot wrap. The largest
        // accepted value becomes 4095 x 16 = 65520, which still passes the 16-bit test in
        // ThresholdFits.
        if (*threshold > 4095)
            return RES_PARAMETER_OUT_OF_RANGE;
        *threshold *= 16;
    }
    return RES_SUCCESS;
}

PX_EXPORT int32_t PXAPI PX_EdgeDetectorBitmap(BitmapDescriptor *bitmap, uint32_t threshold,
                                              uint32_t filter) {
    // The address of the local parameter is passed, so the lambda below captures the threshold
    // already rescaled for 12-bit bitmaps.
    if (const int32_t entry = CheckEdgeFilterEntry(bitmap, &threshold); entry != RES_SUCCESS)
        return entry;

    return WorkInOrientation(bitmap, 1, [&](BitmapDescriptor *b) -> int32_t {
        // The high part of the code selects the directional family, so every value from 0x100 to
        // 0x1FF goes to Sobel. A code in that range that is none of its three is rejected there
        // with RES_INVALID_PARAMETER.
        const uint32_t family = filter >> 8;
        if (family == 0x1)
            return SobelEdgeFilter(b, threshold, filter);
        if (family == 0x2)
            return PrewittEdgeFilter(b, threshold, filter);
        if (filter >= EDGE_LAPLACE_1 && filter <= EDGE_LAPLACE_VERT)
            return EdgeTablePass(b, threshold, filter - EDGE_LAPLACE_1);
        // Subtracting the first code gives a position counted from 0 within the group, and
        // EDGE_TABLE_GRADIENT_N moves it past the Laplacian rows of the table. The codes must
        // therefore stay consecutive and in table order.
        if (filter >= EDGE_GRADIENT_N && filter <= EDGE_GRADIENT_NW)
            return EdgeTablePass(b, threshold, filter - EDGE_GRADIENT_N + EDGE_TABLE_GRADIENT_N);
        return RES_INVALID_PARAMETER;
    });
}
