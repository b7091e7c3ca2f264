// Despeckle: on 1-bit pages a pixel flips when at most one of its eight neighbours shares
// its value; on deeper data a sample far from the median of its 3 x 3 neighbourhood takes
// that median. Edges repeat; decisions are taken from the pixels as they were.
#include "document/document.h"

#include "filters/filters.h"
#include "frame/scoped.h"

#include <cstring>

namespace {

// Copies of stored rows with column `width` repeating the last column, so the right-hand
// neighbours of the last pixel read the edge again.
void PadRight(uint8_t *row, int32_t width) {
    const int32_t last = width - 1;
    const uint8_t bit = static_cast<uint8_t>(0x80u >> (width & 7));
    if ((row[last >> 3] >> (7 - (last & 7))) & 1)
        row[width >> 3] = static_cast<uint8_t>(row[width >> 3] | bit);
    else
        row[width >> 3] = static_cast<uint8_t>(row[width >> 3] & ~bit);
}

// The decided row, 64 pixels at a time: every neighbour equal to the centre is counted
// bit-parallel up to two. Rows hold `words` words and one more to read past the end.
void DecideOneBitRow(const uint8_t *above, const uint8_t *current, const uint8_t *below, uint8_t *out,
                     size_t words) {
    const uint8_t *rows[3] = {above, current, below};
    uint64_t carry[3];  // column x - 1 of each row for the word's first pixel
    for (int r = 0; r < 3; ++r) carry[r] = LoadPixels64(rows[r]) >> 63;  // column -1 repeats column 0
    for (size_t i = 0; i < words; ++i) {
        uint64_t n[8];
        int k = 0;
        uint64_t c = 0;
        for (int r = 0; r < 3; ++r) {
            const uint64_t word = LoadPixels64(rows[r] + 8 * i);
            const uint64_t next = LoadPixels64(rows[r] + 8 * (i + 1));
            // Column x - 1 and x + 1 in the bit of column x.
            n[k++] = (word >> 1) | (carry[r] << 63);
            n[k++] = (word << 1) | (next >> 63);
            carry[r] = word & 1;
            if (r != 1)
                n[k++] = word;
            else
                c = word;
        }
        uint64_t ones = 0, twos = 0;
        for (const uint64_t m : n) {
            const uint64_t same = ~(m ^ c);
            twos |= ones & same;
            ones |= same;
        }
        StorePixels64(out + 8 * i, c ^ ~twos);
    }
}

int32_t DespeckleOneBitImpl(BitmapDescriptor *bitmap) {
    const int32_t width = bitmap->width, height = bitmap->height;
    if (width <= 0 || height <= 0) return RES_SUCCESS;
    const size_t lineBytes = static_cast<size_t>(bitmap->bytesPerLine);
    // Whole words of pixels, the pad column and one word more to read past the end.
    const size_t words = (static_cast<size_t>(width) + 63) / 64;
    const size_t slot = std::max((words + 1) * 8, lineBytes + 1);
    uint32_t spanValues = 2;
    GetBitmapRegionSize(bitmap, &spanValues);
    auto rows = AllocKernelArray<uint8_t>(4 * slot);
    auto spans = AllocKernelArray<int32_t>(std::max<uint32_t>(spanValues, 2));
    if (!rows || !spans) return RES_NO_MEMORY;
    std::memset(rows.get(), 0, 4 * slot);
    ScopedBitmapAccess access(bitmap);

    ProgressRange progress{};
    int32_t result = StartRowsProgress(&progress, 0, 100, height);
    if (result != RES_SUCCESS) return result;

    uint8_t *above = rows.get(), *current = above + slot, *below = current + slot, *out = below + slot;
    const uint32_t bytes = static_cast<uint32_t>(lineBytes);
    const bool region = BitmapHasRegion(bitmap) != 0;
    if ((result = GetBitmapRow(bitmap, current, 0, bytes)) != RES_SUCCESS) return result;
    PadRight(current, width);
    std::memcpy(above, current, slot);
    for (int32_t y = 0; y < height; ++y) {
        if (y + 1 < height) {
            if ((result = GetBitmapRow(bitmap, below, y + 1, bytes)) != RES_SUCCESS) return result;
            PadRight(below, width);
        } else {
            std::memcpy(below, current, slot);
        }
        DecideOneBitRow(above, current, below, out, words);
        if (region) {
            uint32_t count = 2;
            GetBitmapRegionRowSpans(bitmap, y, spans.get(), &count);
            if (count && (result = PutBitmapRowSpans(bitmap, out, y, 0, spans.get(), count, 1)) != RES_SUCCESS)
                return result;
        } else {
            // The whole row: its bytes, the last one only up to the last pixel.
            uint8_t *row = bitmap->data + static_cast<size_t>(y) * lineBytes;
            const size_t whole = static_cast<size_t>(width / 8);
            std::memcpy(row, out, whole);
            if (width % 8) {
                const uint8_t keep = static_cast<uint8_t>(0xFFu >> (width % 8));
                row[whole] = static_cast<uint8_t>((row[whole] & keep) | (out[whole] & ~keep));
            }
        }
        if ((result = StepRowsProgress(&progress)) != RES_SUCCESS) return result;
        uint8_t *oldAbove = above;
        above = current, current = below, below = oldAbove;
    }
    return RES_SUCCESS;
}

template <typename T>
inline void Sort3(T &a, T &b, T &c) {
    if (a > b) std::swap(a, b);
    if (b > c) std::swap(b, c);
    if (a > b) std::swap(a, b);
}

template <typename T>
inline T Median3(T a, T b, T c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// One output row of padded rows (pixel x at index x + 1): the median where the sample
// differs from it by more than the limit. Each column of three is sorted once; the median
// of nine is then the median of the largest low, the middle mid and the smallest high of
// the three columns.
template <typename T>
void DespeckleRow(const T *above, const T *current, const T *below, T *out, uint32_t width, uint32_t channels,
                  int32_t limit) {
    const size_t ch = channels;
    for (size_t k = 0; k < ch; ++k) {
        auto column = [&](size_t j, T *sorted) {
            sorted[0] = above[j * ch + k], sorted[1] = current[j * ch + k], sorted[2] = below[j * ch + k];
            Sort3(sorted[0], sorted[1], sorted[2]);
        };
        T left[3], middle[3], right[3];
        column(0, left);
        column(1, middle);
        for (size_t x = 0; x < width; ++x) {
            column(x + 2, right);
            const T low = std::max(std::max(left[0], middle[0]), right[0]);
            const T high = std::min(std::min(left[2], middle[2]), right[2]);
            const T median = Median3(low, Median3(left[1], middle[1], right[1]), high);
            const int32_t c = current[(x + 1) * ch + k];
            const int32_t d = c > median ? c - median : median - c;
            out[x * ch + k] = d > limit ? median : static_cast<T>(c);
            std::copy(middle, middle + 3, left);
            std::copy(right, right + 3, middle);
        }
    }
}

int32_t DespeckleImpl(BitmapDescriptor *bitmap) {
    RowAccessPtr context;
    int32_t result = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE, &context);
    if (result != RES_SUCCESS) return result;
    RowAccessContext *raw = context.get();
    const uint32_t bits = GetRowWorkBitsPerChannel(raw);
    const uint32_t channels = GetRowWorkChannels(raw);
    const uint32_t width = static_cast<uint32_t>(std::max(bitmap->width, 0));
    const size_t bufferBytes = GetRowWorkBytes(raw) + 4 * static_cast<size_t>(channels);
    auto output = AllocKernelArray<uint8_t>(bufferBytes);
    auto first = AllocKernelArray<uint8_t>(bufferBytes);
    auto second = AllocKernelArray<uint8_t>(bufferBytes);
    auto third = AllocKernelArray<uint8_t>(bufferBytes);
    if (!output || !first || !second || !third) return RES_NO_MEMORY;
    result = InitRowProgressFull(raw, bitmap);
    if (result != RES_SUCCESS) return result;
    result = RunPadded3x3Rows(raw, first.get(), second.get(), third.get(), output.get(), bufferBytes, width,
                              bitmap->height, static_cast<int32_t>(channels), bits,
                              [&](const uint8_t *above, const uint8_t *current, const uint8_t *below) {
                                  if (bits == 16)
                                      DespeckleRow(reinterpret_cast<const uint16_t *>(above),
                                                   reinterpret_cast<const uint16_t *>(current),
                                                   reinterpret_cast<const uint16_t *>(below),
                                                   reinterpret_cast<uint16_t *>(output.get()), width, channels,
                                                   32896);
                                  else
                                      DespeckleRow(above, current, below, output.get(), width, channels, 128);
                              });
    if (result == RES_SUCCESS) MarkBitmapModified(bitmap);
    return result;
}

}  // namespace

PX_EXPORT int32_t PXAPI PX_DespeckleBitmap(BitmapDescriptor *bitmap) {
    if (!bitmap || !(bitmap->flags & BITMAP_FLAG_ALLOCATED)) return RES_FAILURE;
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    if (bitmap->flags & BITMAP_FLAG_SIGNED) return RES_SIGNED_DATA_NOT_SUPPORTED;
    return bitmap->bitsPerPixel == 1 ? DespeckleOneBitImpl(bitmap) : DespeckleImpl(bitmap);
}
