// Skew search: text lines repeat down a page, so a row moved W columns to the right
// matches the row dy lower when dy / W is the slope of the lines. Every shift dy in
// -S..S is scored by correlating rows with the rows dy away; the best smoothed shift
// gives the angle. Rows are held in a ring of 2S + 1 and each row is scored against all
// shifts while it is in the ring, so every row is read and converted once.
#include "document/document.h"
#include "document/skew_kernels.h"
#include "frame/scoped.h"
#include "tone/stored_grey.h"
#include "tone/tone.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double PI = 3.1415926535;

// Ring of 2S + 1 rows of rowBytes each; row r lives in slot r mod (2S + 1).
struct ShiftScoring {
    int32_t width = 0;
    int32_t height = 0;
    int32_t columnOffset = 0;  // W
    int32_t largestShift = 0;  // S
    bool oneBit = false;
    bool setIsLight = true;    // 1-bit: palette entry 1 at least as light as entry 0
    size_t rowBytes = 0;
    SkewProductSumFn productSum = PickKernel(kSkewProductSum);
    SkewCommonBitsFn commonBits = PickKernel(kSkewCommonBits);
};

// Pixels light in both rows: row a from its first byte, row b from byte W / 8, over the
// (width - W) / 8 whole bytes and then the high (width - W) mod 8 bits of one more byte.
uint32_t CountBothLight(const ShiftScoring &s, const uint8_t *a, const uint8_t *b) {
    const int64_t pairs = int64_t{s.width} - s.columnOffset;
    if (pairs <= 0) return 0;
    b += s.columnOffset / 8;
    const size_t whole = static_cast<size_t>(pairs / 8);
    const uint32_t rest = static_cast<uint32_t>(pairs % 8);
    const uint8_t flip = s.setIsLight ? 0 : 0xFF;
    uint64_t count = s.commonBits(a, b, whole, flip);
    if (rest) {
        const uint8_t mask = static_cast<uint8_t>(0xFFu << (8 - rest));
        count += GetBitCountTable()[static_cast<uint8_t>((a[whole] ^ flip) & (b[whole] ^ flip) & mask)];
    }
    return static_cast<uint32_t>(count);
}

// Sum of light(a, j) x light(b, j + W) over the width - W pairs, in units of 255 x 255.
uint32_t ProductScore(const ShiftScoring &s, const uint8_t *a, const uint8_t *b) {
    const int64_t pairs = int64_t{s.width} - s.columnOffset;
    if (pairs <= 0) return 0;
    return static_cast<uint32_t>(s.productSum(a, b + s.columnOffset, static_cast<size_t>(pairs)) / 65025);
}

// Scores every shift; fill(row, slot) puts a row into a ring slot (1 or a failure).
template <typename Fill>
int32_t ScoreShifts(const ShiftScoring &s, uint32_t *scores, Fill fill) {
    const int32_t S = s.largestShift;
    const uint32_t shifts = 2 * static_cast<uint32_t>(S) + 1;
    std::fill(scores, scores + shifts, 0u);
    if (int64_t{S} >= int64_t{s.height} - S)
        return RES_SUCCESS;  // no row has both neighbours S rows away
    auto ring = AllocKernelArray<uint8_t>(static_cast<size_t>(shifts) * s.rowBytes);
    if (!ring) return RES_NO_MEMORY;
    auto slot = [&](int32_t row) { return ring.get() + static_cast<size_t>(row % shifts) * s.rowBytes; };
    for (int32_t r = 0; r < 2 * S; ++r)
        if (const int32_t result = fill(r, slot(r)); result != RES_SUCCESS) return result;
    for (int32_t y = S; y < s.height - S; ++y) {
        if (const int32_t result = fill(y + S, slot(y + S)); result != RES_SUCCESS) return result;
        const uint8_t *a = slot(y);
        for (int32_t k = 0; k <= 2 * S; ++k) {
            const uint8_t *b = slot(y + k - S);
            scores[k] += s.oneBit ? CountBothLight(s, a, b) : ProductScore(s, a, b);
        }
    }
    return RES_SUCCESS;
}

// The smoothed peak as an angle in hundredths of a degree, signed for the orientation.
int32_t PeakAngle(uint32_t *scores, const ShiftScoring &s, int32_t orientation) {
    const int32_t dy = PickSmoothedPeak(scores, 2 * static_cast<uint32_t>(s.largestShift) + 1, 3, s.largestShift);
    return SkewShiftAngle(dy, s.columnOffset, orientation);
}

uint32_t EntryLight(const PaletteEntry &e) { return QuickLuminance8(e.red, e.green, e.blue); }

int32_t CheckSearchArguments(const uint32_t *scores, const int32_t *angle, int32_t columnOffset,
                             int32_t largestShift) {
    if (!scores || !angle || columnOffset < 1 || largestShift < 0 || largestShift > (1 << 20))
        return RES_INVALID_PARAMETER;
    return RES_SUCCESS;
}

}  // namespace

int32_t SkewShiftAngle(int32_t shift, int32_t columnOffset, int32_t orientation) {
    const double degrees = std::atan(static_cast<double>(shift) / columnOffset) * (180 / PI);
    int32_t angle = static_cast<int32_t>(std::trunc(degrees * 100));
    if (orientation == 1 || orientation == 2 || orientation == 6 || orientation == 8)
        angle = -angle;
    return angle;
}

int32_t PickSmoothedPeak(uint32_t *values, uint32_t n, uint32_t window, int32_t offset) {
    if (!values || n == 0 || window == 0) return -offset;
    // In place: the old values left of i are kept in a small ring while they are needed.
    constexpr int64_t RING = 128;
    const int64_t half = std::min<int64_t>(window / 2, RING / 2 - 1);
    uint32_t ring[RING];
    for (int64_t i = 0; i < n; ++i) {
        uint64_t sum = 0;
        for (int64_t k = i - half; k <= i + half; ++k) {
            const int64_t at = std::clamp<int64_t>(k, 0, int64_t{n} - 1);
            sum += at < i ? ring[at % RING] : values[at];
        }
        ring[i % RING] = values[i];
        values[i] = static_cast<uint32_t>(sum / window);
    }
    uint32_t best = 0;
    int64_t peak = 0;
    for (int64_t i = 0; i < n; ++i)
        if (values[i] > best) {
            best = values[i];
            peak = i;
        }
    return static_cast<int32_t>(peak - offset);
}

int32_t SearchSkewShift(BitmapDescriptor *bitmap, uint32_t *scores, int32_t *angle, int32_t, int32_t, uint32_t,
                        int32_t columnOffset, int32_t largestShift) {
    if (!bitmap) return RES_FAILURE;
    if (const int32_t r = CheckSearchArguments(scores, angle, columnOffset, largestShift); r != RES_SUCCESS) return r;
    ShiftScoring s;
    s.width = bitmap->width;
    s.height = bitmap->height;
    s.columnOffset = columnOffset;
    s.largestShift = largestShift;
    int32_t result;
    if (bitmap->bitsPerPixel == 1) {
        if (!bitmap->palette) return RES_FAILURE;
        PaletteEntry entries[2] = {};
        result = GetBitmapPalette(bitmap, 0, 2, entries);
        if (result != RES_SUCCESS) return result;
        s.oneBit = true;
        s.setIsLight = EntryLight(entries[1]) >= EntryLight(entries[0]);
        s.rowBytes = static_cast<size_t>(std::max(bitmap->bytesPerLine, 0));
        const uint32_t bytes = static_cast<uint32_t>(s.rowBytes);
        result = ScoreShifts(s, scores, [&](int32_t row, uint8_t *slot) {
            const int32_t read = GetBitmapRow(bitmap, slot, row, bytes);
            return read > 0 ? int32_t{RES_SUCCESS} : (read == 0 ? int32_t{RES_FAILURE} : read);
        });
    } else {
        RowAccessPtr context;
        result = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE | ROW_ACCESS_GRAY8, &context);
        if (result != RES_SUCCESS) return result;
        s.rowBytes = static_cast<size_t>(GetRowWorkBytes(context.get())) + 4;
        result = ScoreShifts(s, scores, [&](int32_t row, uint8_t *slot) {
            return ReadRow(context.get(), slot, row, nullptr, nullptr);
        });
    }
    if (result != RES_SUCCESS) return result;
    *angle = PeakAngle(scores, s, bitmap->orientation);
    return RES_SUCCESS;
}

int32_t SearchSkewShiftExt(BitmapDescriptor *bitmap, uint32_t *scores, int32_t *angle, int32_t, int32_t, uint32_t,
                           int32_t columnOffset, int32_t largestShift) {
    if (!bitmap || !(bitmap->flags & BITMAP_FLAG_ALLOCATED)) return RES_FAILURE;
    if (const int32_t r = CheckSearchArguments(scores, angle, columnOffset, largestShift); r != RES_SUCCESS) return r;
    const int32_t bpp = bitmap->bitsPerPixel;
    ShiftScoring s;
    s.width = bitmap->width;
    s.height = bitmap->height;
    s.columnOffset = columnOffset;
    s.largestShift = largestShift;
    StoredGreyRow reader;
    if (const int32_t r = InitStoredGreyRow(&reader, bitmap, DeepGreyScale::Stretch); r != RES_SUCCESS) return r;
    if (bpp >= 1 && bpp <= 8) {
        // The whole palette, read as it stands; entries beyond it give level 0.
        PaletteEntry entries[256] = {};
        const int32_t count = std::min(bitmap->paletteEntries, 256);
        if (!bitmap->palette || count <= 0 || GetBitmapColors(bitmap, 0, count, entries) != count)
            return RES_FAILURE;
        SetStoredGreyPalette(&reader, entries, count);
        s.oneBit = bpp == 1;
        s.setIsLight = reader.paletteGrey[1] >= reader.paletteGrey[0];
    }
    const size_t storedBytes = static_cast<size_t>(std::max(bitmap->bytesPerLine, 0));
    s.rowBytes = s.oneBit ? storedBytes : static_cast<size_t>(std::max(s.width, 0));
    auto stored = AllocKernelArray<uint8_t>(s.oneBit ? 1 : storedBytes + 1);
    if (!stored) return RES_NO_MEMORY;
    const uint32_t state = BeginBitmapAccess(bitmap);
    int32_t result = ScoreShifts(s, scores, [&](int32_t row, uint8_t *slot) {
        const int32_t read = GetBitmapRow(bitmap, s.oneBit ? slot : stored.get(), row, static_cast<uint32_t>(storedBytes));
        if (read <= 0) return read == 0 ? int32_t{RES_FAILURE} : read;
        if (!s.oneBit) ConvertStoredGreyRow(reader, stored.get(), slot);
        return int32_t{RES_SUCCESS};
    });
    EndBitmapAccess(bitmap, state);
    if (result != RES_SUCCESS) return result;
    *angle = PeakAngle(scores, s, bitmap->orientation);
    return RES_SUCCESS;
}
