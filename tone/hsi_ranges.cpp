// Hue, saturation and intensity by hue ranges: the amounts are gathered per whole degree
// of hue before any pixel is touched; each pixel takes the amounts of its own hue.
#include "frame/frame.h"
#include "tone/color_space.h"
#include "tone/color_space_internal.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>

using namespace colorspace;

// Shifts hue, saturation and intensity by global amounts plus extra amounts for chosen arcs of
// hue. The exported entry copies the caller's ranges, has them checked and normalised, and passes
// them to the worker, which folds everything into one table. Bitmaps of up to 8 bits per pixel get
// a changed palette; deeper ones are read, changed and written row by row. Table units depend on
// the working depth, so a table built for 16 bits must not reach the 8-bit steps, or the reverse.
// A colour's original degree selects all three amounts, even after its hue has moved.
static_assert(sizeof(HueSatIntRange) == 32, "range record");

namespace {

using Block = KernelBuffer<void>;


// Both 0 and 360 have an entry, but the pixel steps reduce hue modulo 360 first and so look up
// only 0 to 359.
constexpr int32_t kDegrees = 361;

// Amounts of one degree of hue, in working units once the table is built.
struct HueAmount {
    // Hundredths of a degree while ranges are summed, kept within -18000 to 18000. Afterwards
    // whole degrees for 8-bit work, still hundredths for 16-bit.
    int32_t hue;
    // Tenths of a percent while summing, then percent for 8-bit work or hundredths of a percent
    // for 16-bit.
    int32_t saturation;
    // Tenths of a percent of full scale while summing, then an offset in sample units that is
    // added to red, green and blue alike.
    int32_t intensity;
};
static_assert(sizeof(HueAmount) == 12, "table entry");

// Both limits are themselves allowed: 1000 passes a limit of 1000, 1001 does not.
inline bool Outside(int32_t v, int32_t limit) { return v < -limit || v > limit; }

// Sums of many ranges stay representable instead of wrapping.
inline int32_t AddSaturating(int32_t a, int64_t b) {
    // The sum is taken in 64 bits, because a 32-bit signed overflow would be undefined before it
    // could be tested.
    const int64_t sum = static_cast<int64_t>(a) + b;
    if (sum > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (sum < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(sum);
}

// Adds one range's share to one degree. t is the fraction of the change that applies, from 0 to 1
// along a ramp; full skips the floating-point product so the inner arc gets the exact integer
// amounts.
inline void AddAmounts(HueAmount &entry, const HueSatIntRange &range, double t, bool full) {
    auto part = [&](int32_t change) -> int64_t {
        // The cast drops the fraction towards zero, so a change of 25 at t = 0.5 adds 12, and -25
        // adds -12.
        return full ? change : static_cast<int64_t>(change * t);
    };
    // Hue is circular, so it wraps instead of saturating. Entry and change each lie within 18000
    // of zero, so one turn of 36000 is enough: 15000 + 6000 = 21000 becomes -15000, the same
    // rotation.
    entry.hue += static_cast<int32_t>(part(range.hueChange));
    if (entry.hue > 18000)
        entry.hue -= 36000;
    else if (entry.hue < -18000)
        entry.hue += 36000;
    entry.saturation = AddSaturating(entry.saturation, part(range.saturationChange));
    entry.intensity = AddSaturating(entry.intensity, part(range.intensityChange));
}

// The 8-bit steps on one colour: hue in HSV, saturation in HLS, then the intensity, with
// the amounts of the colour's hue before the change. pixel holds one converted pixel.
inline void ChangeColor8(uint8_t &red, uint8_t &green, uint8_t &blue, const HueAmount *table,
                         uint8_t *pixel) {
    ConvertPixelColorSpace(COLOR_SPACE_HSV, &red, &green, &blue, pixel);
    // The modulo keeps the lookup inside the table whatever hue the conversion returns, and the
    // index is kept because pixel is overwritten below.
    const int32_t index = Load16(pixel) % 360;
    const HueAmount &a = table[index];
    int32_t hue = index + a.hue;
    // A table hue is at least -180 degrees, so a single added turn makes the sum non-negative: 10
    // - 30 = -20 becomes 340.
    if (hue < 0) hue += 360;
    Store16(pixel, static_cast<uint32_t>(hue % 360));
    ConvertPixelColorSpace(COLOR_SPACE_HSV + COLOR_SPACE_TO_BGR, &red, &green, &blue, pixel);
    // The HLS conversion must follow the write-back above, since it reads the colour with its hue
    // already turned.
    ConvertPixelColorSpace(COLOR_SPACE_HLS, &red, &green, &blue, pixel);
    const int64_t s = pixel[3];
    // The change is relative to the present saturation: 40 with an amount of 50 gives 60, and -100
    // gives 0. A saturation of 0 stays 0, so greys gain no colour here.
    pixel[3] = static_cast<uint8_t>(Clamp<int64_t>(s + s * a.saturation / 100, 0, 100));
    ConvertPixelColorSpace(COLOR_SPACE_HLS + COLOR_SPACE_TO_BGR, &red, &green, &blue, pixel);
    red = static_cast<uint8_t>(Clamp<int64_t>(static_cast<int64_t>(red) + a.intensity, 0, 255));
    green = static_cast<uint8_t>(Clamp<int64_t>(static_cast<int64_t>(green) + a.intensity, 0, 255));
    blue = static_cast<uint8_t>(Clamp<int64_t>(static_cast<int64_t>(blue) + a.intensity, 0, 255));
}

}  // namespace

// Checks all amounts and angles and rewrites the angles in place, so ranges must be writable. On
// success each range satisfies outerStart <= innerStart <= innerEnd <= outerEnd, with ends past
// 360 for arcs through zero; the table builder relies on this. A rejected call may leave the
// angles already rewritten.
int32_t ValidateHueSatIntRanges(const BitmapDescriptor *bitmap, int32_t hue, int32_t saturation,
                                int32_t intensity, HueSatIntRange *ranges, uint32_t count) {
    if (Outside(saturation, 1000) || Outside(intensity, 1000) || Outside(hue, 18000))
        return RES_INVALID_PARAMETER;
    // Limits are tested on the raw values, before any turn is added, because normalised ends may
    // rightly exceed 359.
    for (uint32_t i = 0; i < count; ++i) {
        const HueSatIntRange &r = ranges[i];
        if (Outside(r.saturationChange, 1000) || Outside(r.intensityChange, 1000) ||
            Outside(r.hueChange, 18000))
            return RES_INVALID_PARAMETER;
        for (int32_t angle : {r.outerStart, r.outerEnd, r.innerStart, r.innerEnd})
            if (Outside(angle, 359)) return RES_INVALID_PARAMETER;
    }
    for (uint32_t i = 0; i < count; ++i) {
        HueSatIntRange &r = ranges[i];
        // Negative angles count backwards from zero, so -20 becomes 340.
        for (int32_t *angle : {&r.outerStart, &r.outerEnd, &r.innerStart, &r.innerEnd})
            if (*angle < 0) *angle += 360;
        // An arc of 340 to 20 with inner part 350 to 10 becomes 340 to 380 and 350 to 370, which
        // lets plain comparisons test the order.
        if (r.outerStart > r.outerEnd) {  // wraps through 0 degrees
            r.outerEnd += 360;
            r.innerEnd += 360;
        }
    }
    if (IsGrayScaleBitmap(bitmap) != 0) return RES_INVALID_PARAMETER;
    // The order can be judged only now, once wrapped arcs have been unrolled.
    for (uint32_t i = 0; i < count; ++i) {
        const HueSatIntRange &r = ranges[i];
        if (r.outerStart > r.outerEnd || r.innerStart > r.innerEnd || r.innerStart < r.outerStart ||
            r.innerEnd > r.outerEnd)
            return RES_INVALID_PARAMETER;
    }
    return RES_SUCCESS;
}

// Fills the 361 entries (degrees 0..360) for working samples of `bits` bits.
void BuildHueSatIntTable(HueAmount *table, int32_t hue, int32_t saturation, int32_t intensity,
                         const HueSatIntRange *ranges, uint32_t count, uint32_t bits) {
    // Every degree starts from the global amounts, so hues outside all ranges still receive those.
    // Overlapping ranges add up on top.
    for (int32_t d = 0; d < kDegrees; ++d) table[d] = {hue, saturation, intensity};
    for (uint32_t i = 0; i < count; ++i) {
        const HueSatIntRange &r = ranges[i];
        for (int32_t d = 0; d < kDegrees; ++d) {
            // Degrees past zero are lifted by a turn to match an unrolled arc: for 340 to 380,
            // degree 10 is tested as 370 while 350 stays as it is.
            const int32_t e = (d < r.outerStart && r.outerEnd > 360) ? d + 360 : d;
            if (e < r.outerStart || e > r.outerEnd) continue;
            // The inner arc takes the full change, both ends included.
            if (e >= r.innerStart && e <= r.innerEnd) {
                AddAmounts(table[d], r, 1.0, true);
            } else if (e < r.innerStart) {
                const double t = static_cast<double>(d - r.outerStart) / (r.innerStart - r.outerStart);
                AddAmounts(table[d], r, t, false);
            } else {
                // The change fades to nothing at outerEnd: with innerEnd 370 and outerEnd 380, e =
                // 375 gives |-5 / 10| = 0.5. The divisor cannot be zero, as this branch needs
                // innerEnd < e <= outerEnd.
                const double t = std::fabs(static_cast<double>(e - r.outerEnd) / (r.outerEnd - r.innerEnd));
                AddAmounts(table[d], r, t, false);
            }
        }
    }
    const bool deep = bits == 16;
    const int64_t maxv = deep ? 65535 : 255;
    // Units are converted only after all ranges are summed, because the hue wrap and the limits
    // above work in the callers' units.
    for (int32_t d = 0; d < kDegrees; ++d) {
        HueAmount &a = table[d];
        // For 8-bit work 1250 hundredths become 12 degrees, the fraction being dropped; for 16-bit
        // work the value is unchanged.
        a.hue = static_cast<int32_t>(static_cast<int64_t>(a.hue) * 100 / (deep ? 100 : 10000));
        // An input of 500 becomes 50 for 8-bit work and 5000 for 16-bit, matching the divisors 100
        // and 10000 in the pixel steps. The clamp is needed because a saturated sum times ten no
        // longer fits 32 bits.
        a.saturation = static_cast<int32_t>(
            Clamp<int64_t>(static_cast<int64_t>(a.saturation) * 100 / (deep ? 10 : 1000),
                           std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
        // Sums above 1000 already mean a full-scale rise, so they are cut there; 1000 gives 255 or
        // 65535, and 100 gives (25500 + 500) / 1000 = 26 for 8-bit work.
        const int64_t amount = a.intensity > 1000 ? 1000 : a.intensity;
        a.intensity = static_cast<int32_t>(
            Clamp<int64_t>((amount * maxv + 500) / 1000, std::numeric_limits<int32_t>::min(),
                           std::numeric_limits<int32_t>::max()));
    }
}

// One 8-bit working row, pixels first..end-1; hsv and hls hold a row of their layouts and
// indices one entry per pixel.
int32_t ChangeHueSatIntRows8(uint8_t *row, uint8_t *hsv, uint8_t *hls, int32_t *indices,
                             const HueAmount *table, int32_t first, int32_t end) {
    // The row is converted to HSV and back, then to HLS and back, as whole-row passes. A failed
    // conversion returns at once, with row possibly changed part of the way.
    int32_t result = ConvertRowsColorSpace8(COLOR_SPACE_HSV, row, hsv, nullptr, first, end);
    if (result != RES_SUCCESS) return result;
    for (int32_t i = first; i < end; ++i) {
        uint8_t *p = hsv + 4 * static_cast<int64_t>(i);
        const int32_t index = Load16(p) % 360;
        // The original degree is stored per pixel because the later passes see a row whose hues
        // have moved.
        indices[i] = index;
        int32_t hue = index + table[index].hue;
        if (hue < 0) hue += 360;
        Store16(p, static_cast<uint32_t>(hue % 360));
    }
    result = ConvertRowsColorSpace8(COLOR_SPACE_HSV + COLOR_SPACE_TO_BGR, row, hsv, nullptr, first, end);
    if (result != RES_SUCCESS) return result;
    result = ConvertRowsColorSpace8(COLOR_SPACE_HLS, row, hls, nullptr, first, end);
    if (result != RES_SUCCESS) return result;
    for (int32_t i = first; i < end; ++i) {
        // Each pixel takes 4 bytes in this layout, with the saturation percentage in the last one.
        uint8_t *p = hls + 4 * static_cast<int64_t>(i);
        const int64_t s = p[3];
        p[3] = static_cast<uint8_t>(Clamp<int64_t>(s + s * table[indices[i]].saturation / 100, 0, 100));
    }
    result = ConvertRowsColorSpace8(COLOR_SPACE_HLS + COLOR_SPACE_TO_BGR, row, hls, nullptr, first, end);
    if (result != RES_SUCCESS) return result;
    for (int32_t i = first; i < end; ++i) {
        const int64_t add = table[indices[i]].intensity;
        // The working row has 3 samples per pixel. One offset goes to all of them, so their order
        // does not matter, and clamping stops a bright sample from wrapping to dark.
        uint8_t *px = row + 3 * static_cast<int64_t>(i);
        for (int c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>(Clamp<int64_t>(px[c] + add, 0, 255));
    }
    return RES_SUCCESS;
}

// The 16-bit twin: hue in hundredths of a degree, saturation in hundredths of a percent.
int32_t ChangeHueSatIntRows16(uint16_t *row, uint8_t *hsv, uint8_t *hls, int32_t *indices,
                              const HueAmount *table, int32_t first, int32_t end) {
    int32_t result = ConvertRowsColorSpace16(COLOR_SPACE_HSV, row, hsv, nullptr, first, end);
    if (result != RES_SUCCESS) return result;
    for (int32_t i = first; i < end; ++i) {
        uint8_t *p = hsv + 8 * static_cast<int64_t>(i);
        const int64_t h = Load32(p) % 36000;
        // Amounts are chosen by whole degree, but the fraction survives in the result: h = 12345
        // uses entry 123, and an amount of 1000 gives 13345.
        const int32_t index = static_cast<int32_t>(h / 100);
        indices[i] = index;
        int64_t hue = h + table[index].hue;
        if (hue < 0) hue += 36000;
        Store32(p, static_cast<uint32_t>(hue % 36000));
    }
    result = ConvertRowsColorSpace16(COLOR_SPACE_HSV + COLOR_SPACE_TO_BGR, row, hsv, nullptr, first, end);
    if (result != RES_SUCCESS) return result;
    result = ConvertRowsColorSpace16(COLOR_SPACE_HLS, row, hls, nullptr, first, end);
    if (result != RES_SUCCESS) return result;
    for (int32_t i = first; i < end; ++i) {
        // A pixel takes 8 bytes here: the hue is read as 32 bits at the start and the saturation
        // as 16 bits at offset 6.
        uint8_t *p = hls + 8 * static_cast<int64_t>(i) + 6;
        const int64_t s = Load16(p);
        Store16(p, static_cast<uint32_t>(Clamp<int64_t>(s + s * table[indices[i]].saturation / 10000, 0, 10000)));
    }
    result = ConvertRowsColorSpace16(COLOR_SPACE_HLS + COLOR_SPACE_TO_BGR, row, hls, nullptr, first, end);
    if (result != RES_SUCCESS) return result;
    for (int32_t i = first; i < end; ++i) {
        const int64_t add = table[indices[i]].intensity;
        uint16_t *px = row + 3 * static_cast<int64_t>(i);
        for (int c = 0; c < 3; ++c) px[c] = static_cast<uint16_t>(Clamp<int64_t>(px[c] + add, 0, 65535));
    }
    return RES_SUCCESS;
}

// Every palette entry through the 8-bit steps with single-colour conversions.
int32_t ChangeHueSatIntPalette(BitmapDescriptor *bitmap, const HueAmount *table) {
    const int64_t entries = bitmap->paletteEntries > 0 ? bitmap->paletteEntries : 0;
    Block buffer(AllocMemory(static_cast<size_t>(entries * sizeof(PaletteEntry))));
    if (!buffer) return RES_NO_MEMORY;
    PaletteEntry *palette = static_cast<PaletteEntry *>(buffer.get());
    // Only the number of entries actually read is changed and written back; none read counts as
    // failure.
    const int32_t read = GetBitmapColors(bitmap, 0, static_cast<int32_t>(entries), palette);
    if (read <= 0) return RES_FAILURE;
    uint8_t pixel[8] = {};
    for (int32_t i = 0; i < read; ++i) {
        PaletteEntry &e = palette[i];
        ChangeColor8(e.red, e.green, e.blue, table, pixel);
    }
    if (PutBitmapColors(bitmap, 0, read, palette) != 1) return RES_FAILURE;
    return RES_SUCCESS;
}

int32_t ChangeHueSatIntImpl(BitmapDescriptor *bitmap, int32_t hue, int32_t saturation,
                            int32_t intensity, const HueSatIntRange *ranges, uint32_t count,
                            int32_t startPercent, int32_t endPercent) {
    Block tableBlock(AllocMemory(kDegrees * sizeof(HueAmount)));
    if (!tableBlock) return RES_NO_MEMORY;
    HueAmount *table = static_cast<HueAmount *>(tableBlock.get());

    RowAccessContext *opened = nullptr;
    // A failed open may still hand back a context, so it is closed by hand; after success the
    // smart pointer owns it and closes it on every return.
    const int32_t open = OpenRowAccess(bitmap, &opened, ROW_ACCESS_WHOLE);
    if (open != RES_SUCCESS) {
        if (opened != nullptr) CloseRowAccess(opened);
        return open;
    }
    RowAccessPtr context(opened);
    const uint32_t channels = GetRowWorkChannels(opened);
    const uint32_t bits = GetRowWorkBitsPerChannel(opened);
    const uint64_t rowBytes = GetRowWorkBytes(opened);
    // The table has to wait for the row access, since the working depth decides its units.
    BuildHueSatIntTable(table, hue, saturation, intensity, ranges, count, bits);

    // The pixels are indices into the palette, so changing the palette recolours them and no row
    // is read. Row access is released before completion is reported.
    if (bitmap->bitsPerPixel <= 8) {
        const int32_t result = ChangeHueSatIntPalette(bitmap, table);
        context.reset();
        if (result != RES_SUCCESS) return result;
        return ReportProgressDone(bitmap);
    }
    // The grey test comes earlier; a one-channel working row could not hold a colour.
    if (channels != 3) return RES_INVALID_PARAMETER;

    Block row(AllocRowBuffer(opened));
    const int64_t width = bitmap->width > 0 ? bitmap->width : 0;
    // One 32-bit index per column of the full width, not of the region, because the row steps
    // index by absolute column.
    Block indices(AllocMemory(static_cast<size_t>(width * 4)));
    if (!row || !indices) return RES_NO_MEMORY;
    int32_t result = BitmapHasRegion(bitmap) ? InitRegionRowProgress(opened, startPercent, endPercent, bitmap)
                                             : InitRowProgress(opened, startPercent, endPercent, bitmap);
    if (result != RES_SUCCESS) return result;
    // Generous room for the 4- or 8-byte pixels: an unpadded 8-bit row of 100 pixels gives (300 +
    // 12) * 4 = 1248 bytes, where 400 are used.
    const uint64_t spaceBytes = (rowBytes + 4 * channels) * (bits == 16 ? 8 : 4);
    Block hsv(AllocMemory(static_cast<size_t>(spaceBytes)));
    Block hls(AllocMemory(static_cast<size_t>(spaceBytes)));
    if (!hsv || !hls) return RES_NO_MEMORY;

    RECT bounds;
    GetBitmapRegionBounds(bitmap, nullptr, &bounds);
    auto *index = static_cast<int32_t *>(indices.get());
    auto *hsvRow = static_cast<uint8_t *>(hsv.get());
    auto *hlsRow = static_cast<uint8_t *>(hls.get());
    // Only rows and columns inside the region's bounds are changed; right and bottom are
    // exclusive. The same buffers serve every row.
    for (int32_t y = bounds.top; y < bounds.bottom; ++y) {
        uint32_t spanCount = 0;
        result = ReadRow(opened, row.get(), y, nullptr, &spanCount);
        if (result != RES_SUCCESS) return result;
        result = bits == 16
                     ? ChangeHueSatIntRows16(static_cast<uint16_t *>(row.get()), hsvRow, hlsRow, index,
                                             table, bounds.left, bounds.right)
                     : ChangeHueSatIntRows8(static_cast<uint8_t *>(row.get()), hsvRow, hlsRow, index, table,
                                            bounds.left, bounds.right);
        if (result != RES_SUCCESS) return result;
        result = WriteRow(opened, row.get(), y, nullptr, 0);
        if (result != RES_SUCCESS) return result;
    }
    // Reached only when every row has been written; an error returns earlier and skips it.
    MarkBitmapModified(bitmap);
    return RES_SUCCESS;
}

PX_EXPORT int32_t PXAPI PX_ChangeHueSatIntBitmap(BitmapDescriptor *bitmap, int32_t hue,
                                                 int32_t saturation, int32_t intensity,
                                                 const HueSatIntRange *ranges, uint32_t count) {
    int32_t result = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED);
    if (result != RES_SUCCESS) return result;
    // A null pointer is accepted with a count of 0, in which case only the global amounts apply.
    if (ranges == nullptr && count != 0) return RES_INVALID_PARAMETER;
    // The record's own size field must match the stride used to copy the array.
    if (ranges != nullptr && ranges[0].size != sizeof(HueSatIntRange)) return RES_INVALID_STRUCT_SIZE;

    // The caller's records are never changed: the angles are normalised in a copy.
    Block copy;
    if (count != 0) {
        // The product is formed in 64 bits so that a large count cannot overflow a 32-bit
        // multiplication.
        copy.reset(AllocMemory(static_cast<size_t>(static_cast<uint64_t>(count) * sizeof(HueSatIntRange))));
        if (!copy) return RES_NO_MEMORY;
        std::memcpy(copy.get(), ranges, static_cast<size_t>(count) * sizeof(HueSatIntRange));
    }
    auto *work = static_cast<HueSatIntRange *>(copy.get());
    // Validation must run on the copy and before the worker, which uses the normalised angles
    // without checking them again.
    result = ValidateHueSatIntRanges(bitmap, hue, saturation, intensity, work, count);
    if (result != RES_SUCCESS) return result;
    return ChangeHueSatIntImpl(bitmap, hue, saturation, intensity, work, count, 0, 100);
}
