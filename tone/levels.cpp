// Colour levels: manual levels through one table per working channel, and automatic
// levels whose black and white points come from the histogram.
#include "frame/scoped.h"
#include "tone/levels.h"

#include "tone/tone.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>

namespace {

using ContextPtr = RowAccessPtr;

template <typename T>
using MemoryPtr = KernelBuffer<T>;


// ApplyColorLevels refuses a mask with none of these bits. The automatic path passes the full set
// and relies on identity records dropping out.
constexpr uint32_t kLevelChannels = CHANNEL_MASK_MASTER | CHANNEL_MASK_RED | CHANNEL_MASK_GREEN |
                                    CHANNEL_MASK_BLUE;

// A negative value turns into a very large one, so a single comparison with largest also refuses
// negatives.
inline uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }

// A record that changes nothing: full input and output range, and a gamma of 100, which means 1.0.
ColorLevelChannel IdentityRecord(uint32_t largest) {
    const int32_t s = static_cast<int32_t>(largest);
    return ColorLevelChannel{0, s, 0, s, 100};
}

bool IsIdentity(const ColorLevelChannel &r, uint32_t largest) {
    return r.lowInput == 0 && r.lowOutput == 0 && U(r.highInput) == largest &&
           U(r.highOutput) == largest && r.gamma == 100;
}

// The input ends must be at least 2 apart, leaving a value strictly between them. The difference
// is read as signed, so a reversed pair such as low 100 and high 90 gives -10 and is refused. A
// low output above the high output is allowed and inverts the tones. Gamma must not be zero
// because MapThroughRecord divides by it.
bool IsRecordValid(const ColorLevelChannel &r, uint32_t largest) {
    const int32_t span = static_cast<int32_t>(U(r.highInput) - U(r.lowInput));
    return span >= 2 && U(r.highInput) <= largest && U(r.lowOutput) <= largest &&
           U(r.highOutput) <= largest && r.gamma != 0;
}

// One record applied to v (at most largest), in double precision.
uint32_t MapThroughRecord(const ColorLevelChannel &r, uint32_t v, uint32_t largest) {
    const uint32_t lowIn = U(r.lowInput), highIn = U(r.highInput);
    const uint32_t lowOut = U(r.lowOutput), highOut = U(r.highOutput), gamma = U(r.gamma);
    // Interpolation always runs upwards from the smaller output to the larger, and a reversed pair
    // is mirrored afterwards. With outputs 200 and 50, an input at or below lowIn first gives 50
    // and then 200 + 50 - 50 = 200.
    const uint32_t lower = std::min(lowOut, highOut), upper = std::max(lowOut, highOut);
    if (v <= lowIn) {
        v = lower;
    } else if (v >= highIn) {
        v = upper;
    } else {
        // Strictly between the ends, so the divisor is not zero. Inputs 50..150 with outputs
        // 0..255 map 90 to 40 * 255 / 100 = 102.
        v = static_cast<uint32_t>(static_cast<double>(v - lowIn) * static_cast<double>(upper - lower) *
                                      (1.0 / static_cast<double>(highIn - lowIn)) +
                                  lower + 0.5);
    }
    // Both outputs are at most largest, so the sum cannot wrap.
    if (lowOut >= highOut) v = std::min(lowOut + highOut - v, largest);
    // Applied after the output range, relative to the full sample range, so 0 and largest stay
    // where they are. A gamma of 200 is a square root: 64 of 255 becomes 128.
    if (gamma != 100) {
        const double s = static_cast<double>(largest);
        v = static_cast<uint32_t>(std::pow(static_cast<double>(v) / s, 100.0 / gamma) * s + 0.5);
    }
    return v;
}

// Table of `entries` values: v through the channel's own record, then the master, then
// limited to largest. Entries past largest repeat the last one.
void BuildLevelTable(uint32_t *table, uint32_t entries, const ColorLevelChannel *own,
                     const ColorLevelChannel *master, uint32_t largest) {
    for (uint32_t i = 0; i < entries; ++i) {
        uint32_t v = std::min(i, largest);
        // The order matters: the master record works on what the channel's own record produced,
        // and swapping them changes the result unless one of them is absent.
        if (own) v = MapThroughRecord(*own, v, largest);
        if (master) v = MapThroughRecord(*master, v, largest);
        table[i] = std::min(v, largest);
    }
}

// Maps columns left to right - 1 of an interleaved row in place, one channel at a time. A null
// table means that channel stays as it is. With shift 4, the 12-bit value sits in the upper bits
// of a 16-bit sample: 0xABC0 reads entry 0xABC, and the result is moved up again with its low four
// bits zero.
template <typename Sample>
void MapRow(Sample *row, uint32_t channels, int32_t left, int32_t right, uint32_t *const *tables,
            uint32_t shift) {
    for (uint32_t c = 0; c < channels; ++c) {
        const uint32_t *t = tables[c];
        if (!t) continue;
        Sample *p = row + static_cast<size_t>(left) * channels + c;
        Sample *stop = row + static_cast<size_t>(right) * channels;
        for (; p < stop; p += channels) *p = static_cast<Sample>(t[*p >> shift] << shift);
    }
}

// Deep grey data: one channel with 12 bits per pixel or 16 bits per sample.
bool IsDeepGray(const BitmapDescriptor *bitmap, uint32_t channels, uint32_t bits) {
    return channels == 1 && (bitmap->bitsPerPixel == 12 || bits == 16);
}

// Narrows a widened pair to at least 16 apart, staying inside 0..largest.
void WidenPair(uint32_t &low, uint32_t &high, uint32_t largest) {
    // A pair that crossed, as large clip shares can cause, collapses to its middle first: 200 and
    // 100 become 150 and 150, then 142 and 158.
    if (high < low) low = high = (low + high) / 2;
    if (high - low >= 16) return;
    const uint32_t d = 16 - (high - low);
    // The missing distance is split between both ends, the odd unit going down: 100 and 105 lack
    // 11 and become 94 and 110.
    uint32_t down = (d + 1) / 2, up = d / 2;
    // What does not fit below zero is added at the top: 3 and 5 become 0 and 16.
    if (down > low) {
        up += down - low;
        down = low;
    }
    low -= down;
    if (high + up > largest) {
        // What does not fit above largest is taken from the low end instead: 250 and 254 of 255
        // become 239 and 255.
        const uint32_t rest = high + up - largest;
        high = largest;
        low = low > rest ? low - rest : 0;
    } else {
        high += up;
    }
}

// Measures one histogram per pass, turns each into the input range of a record, hands the records
// to options if given, and with apply set runs them through ApplyColorLevels. start and end bound
// the progress reported over both stages. The result is 1 on success, otherwise the code of the
// step that failed or stopped.
int32_t AutoColorLevelCore(BitmapDescriptor *bitmap, ColorLevelOptions *options, uint32_t blackClip,
                           uint32_t whiteClip, bool perChannel, bool combined, bool apply,
                           int32_t start, int32_t end) {
    uint32_t channels = 0, largest = 0, bits = 0;
    int32_t answer = GetSampleRange(bitmap, &channels, &largest, &bits);
    if (answer != 1) return answer;
    const int32_t bpp = bitmap->bitsPerPixel;
    // GetSampleRange describes 12-bit data by its 16-bit working samples, but levels are expressed
    // in the stored range.
    if (bpp == 12) largest = 4095;
    const bool gray = channels == 1;
    const bool deep = IsDeepGray(bitmap, channels, bits);

    uint32_t bins = largest + 1;
    int32_t lowBit = 0;
    if (deep) {
        lowBit = std::max(bitmap->lowBit, 0);
        // A high bit of -1 stands for the top bit of the pixel. The bin count follows from the
        // window: bits 4 to 15 are 12 bits and give 4096 bins.
        const int32_t highBit = bitmap->highBit == -1 ? bpp - 1 : bitmap->highBit;
        // In 64 bits: a high bit near INT32_MAX must be refused, not wrap.
        const int64_t count = int64_t{highBit} - lowBit + 1;
        if (count < 1 || count > 16) return RES_INVALID_PARAMETER;
        bins = 1u << count;
    }
    // Clip values are in ten-thousandths of the counted samples, so 10000 is all of them and 100
    // is one percent.
    if (blackClip > 10000 || whiteClip > 10000) return RES_INVALID_PARAMETER;

    ColorLevelChannel records[4];  // master, red, green, blue
    for (ColorLevelChannel &r : records) r = IdentityRecord(largest);
    // With nothing to clip, the caller gets identity records and the pixels are not read. If just
    // one value is zero the measurement still runs, and that end lands on the outermost occupied
    // bin.
    if (blackClip == 0 && whiteClip == 0) {
        if (options) {
            options->master = options->red = options->green = options->blue = records[0];
        }
        return ReportProgressDone(bitmap);
    }

    const bool lut = deep && IsGrayLUTInForce(bitmap);
    // A histogram folded through the grey table needs 256 bins; the histogram engine
    // hands back the stored values only when the count equals the table's length.
    const uint32_t histogramBins = lut ? std::max(bins, 256u) : bins;
    const bool sumChannels = combined && !gray;
    MemoryPtr<uint32_t> histogram = AllocKernelArray<uint32_t>(histogramBins);
    MemoryPtr<uint32_t> part;
    if (sumChannels) part = AllocKernelArray<uint32_t>(histogramBins);
    if (!histogram || (sumChannels && !part)) return RES_NO_MEMORY;
    std::fill(histogram.get(), histogram.get() + histogramBins, 0u);

    // Computed as double so that width times height cannot overflow an int. The combined histogram
    // counts every pixel once per colour, so its thresholds grow with it: a clip of 50 on a
    // million pixels is 5000, or 15000 when combined.
    const double pixels = static_cast<double>(bitmap->width) * static_cast<double>(bitmap->height) *
                          (sumChannels ? 3.0 : 1.0);
    const uint64_t blackCount = static_cast<uint64_t>(blackClip * 0.0001 * pixels + 0.5);
    const uint64_t whiteCount = static_cast<uint64_t>(whiteClip * 0.0001 * pixels + 0.5);

    struct Pass {
        int32_t channel;  // histogram channel
        int32_t record;   // index into records
    };
    Pass passes[3];
    int32_t passCount = 0;
    // Colour data measured per channel takes three passes, and each result lands in the record of
    // the same number. Grey data needs one pass, stored in record 3, which is why computed is read
    // from there later. Otherwise a single pass fills the master record.
    if (perChannel && !gray) {
        passes[passCount++] = {3, 3};
        passes[passCount++] = {2, 2};
        passes[passCount++] = {1, 1};
    } else if (perChannel) {
        passes[passCount++] = {3, 3};
    } else {
        passes[passCount++] = {0, 0};
    }

    // Measuring takes 40 percent of the progress range if levels are applied afterwards, or all of
    // it if not. For 0..100 with three passes the share is 13, giving 0-13, 14-27 and 28-41, and
    // applying starts at 42.
    const int32_t share = (apply ? (end - start) * 40 / 100 : end - start) / passCount;
    int32_t passEnd = start;
    for (int32_t p = 0; p < passCount; ++p) {
        const int32_t passStart = p == 0 ? start : std::min(passEnd + 1, end);
        passEnd = std::min(passStart + share, end);
        uint32_t *h = histogram.get();
        if (sumChannels) {
            const int32_t third = (passEnd - passStart) / 3;
            std::fill(h, h + histogramBins, 0u);
            // Each colour is counted into part and added to h. The last one runs to passEnd, so
            // the remainder of the division by three is not lost from the progress range.
            for (int32_t c = 1; c <= 3; ++c) {
                const int32_t s = passStart + (c - 1) * third;
                const int32_t e = c == 3 ? passEnd : s + third;
                answer = GetBitmapHistogramImpl(bitmap, part.get(), histogramBins,
                                                static_cast<uint32_t>(c), s, e);
                if (answer != 1) return answer;
                const uint32_t *q = part.get();
                for (uint32_t i = 0; i < histogramBins; ++i) h[i] += q[i];
            }
        } else {
            answer = GetBitmapHistogramImpl(bitmap, h, histogramBins,
                                            static_cast<uint32_t>(passes[p].channel), passStart, passEnd);
            if (answer != 1) return answer;
        }

        uint32_t n = bins;
        uint32_t step = 1;
        if (lut) {
            // Here h still counts stored values, so each count moves to the grey level its table
            // entry displays. Several stored values may share one level, hence the addition into a
            // separate array before copying back.
            if (bitmap->grayLUTEntries == histogramBins) {
                uint32_t folded[256] = {};
                const uint32_t m = std::min(histogramBins, bitmap->grayLUTEntries);
                for (uint32_t i = 0; i < m; ++i) folded[bitmap->grayLUT[i].blue] += h[i];
                std::fill(h, h + histogramBins, 0u);
                std::copy(folded, folded + 256, h);
            }  // otherwise the engine has already counted the displayed values
            n = 256;
            // Spreads 256 displayed levels over the sample range: level 255 becomes 255 * 257 =
            // 65535 for 16-bit data, and 255 * 16 = 4080 for 12-bit data.
            step = bpp == 12 ? 16 : 257;
        }
        // Without a grey table, bins count from the low bit of the window, so a level is shifted
        // back to sample scale: with a low bit of 4, bin 100 means 1600.
        const uint32_t shift = deep && !lut ? static_cast<uint32_t>(lowBit) : 0;
        auto level = [step, shift](uint32_t b) { return (b * step) << shift; };

        // Walk in from both ends until each sum passes its clip count.
        uint64_t dark = 0, light = 0;
        bool lowFound = false, highFound = false;
        uint32_t low = 0, high = largest;
        for (uint32_t i = 0; i < n && !(lowFound && highFound); ++i) {
            dark += h[i];
            light += h[n - 1 - i];
            // The comparison is strict, so a clip count of zero stops at the first non-empty bin.
            // With a clip of 10000 the sum cannot exceed the total, the end is never found, and
            // the record keeps its identity value there.
            if (!lowFound && dark > blackCount) {
                lowFound = true;
                low = level(i);
            }
            if (!highFound && light > whiteCount) {
                highFound = true;
                high = level(n - 1 - i);
            }
        }
        ColorLevelChannel &r = records[passes[p].record];
        if (lowFound) r.lowInput = static_cast<int32_t>(low);
        if (highFound) r.highInput = static_cast<int32_t>(high);
        // Only a pair measured at both ends is spread apart. This keeps a nearly flat image from
        // being stretched without limit, and leaves the pair wide enough for IsRecordValid.
        if (lowFound && highFound) {
            WidenPair(low, high, largest);
            r.lowInput = static_cast<int32_t>(low);
            r.highInput = static_cast<int32_t>(high);
        }
    }
    // Both histograms are released before ApplyColorLevels allocates its own tables, which keeps
    // peak memory lower.
    histogram.reset();
    part.reset();

    const ColorLevelChannel computed = records[perChannel ? 3 : 0];
    if (options) {
        if (gray) {
            options->master = options->red = options->green = options->blue = computed;
        } else {
            options->master = records[0];
            options->red = records[1];
            options->green = records[2];
            options->blue = records[3];
        }
    }

    if (!apply) {
        answer = ReportProgressDone(bitmap);
        if (answer == 1) MarkBitmapModified(bitmap);
        return answer;
    }
    ColorLevelOptions levels{};
    levels.size = sizeof(ColorLevelOptions);
    // ApplyColorLevels ignores the red, green and blue records of a grey bitmap, so the grey
    // result has to travel as the master record.
    levels.master = gray ? computed : records[0];
    levels.red = records[1];
    levels.green = records[2];
    levels.blue = records[3];
    answer = ApplyColorLevels(bitmap, &levels, kLevelChannels, std::min(passEnd + 1, end), end);
    if (answer == 1) MarkBitmapModified(bitmap);
    return answer;
}

}  // namespace

// Any of the output pointers may be null. Alpha is not counted as a channel, and 16-bit colour
// pixels are treated as 8 bits per sample, unlike 16-bit grey. For 12-bit data largest is 65535,
// which callers here replace with 4095.
int32_t GetSampleRange(const BitmapDescriptor *bitmap, uint32_t *channels, uint32_t *largest,
                       uint32_t *bits) {
    if (!bitmap || !(bitmap->flags & BITMAP_FLAG_ALLOCATED)) return RES_FAILURE;
    const bool gray = IsGrayScaleBitmap(bitmap) != 0;
    const int32_t bpp = bitmap->bitsPerPixel;
    const bool wide = bpp == 12 || bpp == 48 || bpp == 64 || (bpp == 16 && gray);
    if (channels) *channels = gray ? 1 : 3;
    if (largest) *largest = wide ? 65535 : 255;
    if (bits) *bits = wide ? 16 : 8;
    return 1;
}

// Checks the records, builds one table per working channel, then changes either the palette or the
// rows. Every selected record is checked before the bitmap is touched, so an invalid one leaves it
// unchanged.
int32_t ApplyColorLevels(BitmapDescriptor *bitmap, const ColorLevelOptions *options,
                         uint32_t channels, int32_t start, int32_t end) {
    if (!bitmap || !(bitmap->flags & BITMAP_FLAG_ALLOCATED)) return RES_FAILURE;
    if (!options) return RES_INVALID_PARAMETER;
    if (!(channels & kLevelChannels)) return RES_INVALID_PARAMETER;

    uint32_t sampleChannels = 0, largest = 0, bits = 0;
    int32_t answer = GetSampleRange(bitmap, &sampleChannels, &largest, &bits);
    if (answer != 1) return answer;
    const bool twelve = bitmap->bitsPerPixel == 12;
    if (twelve) largest = 4095;
    const bool gray = sampleChannels == 1;

    // Selected records in the order they are checked; identity records drop out.
    const ColorLevelChannel *master = (channels & CHANNEL_MASK_MASTER) ? &options->master : nullptr;
    // Colour bits are ignored for grey data, so a mask holding only those bits succeeds without
    // changing anything.
    const ColorLevelChannel *red = !gray && (channels & CHANNEL_MASK_RED) ? &options->red : nullptr;
    const ColorLevelChannel *green = !gray && (channels & CHANNEL_MASK_GREEN) ? &options->green : nullptr;
    const ColorLevelChannel *blue = !gray && (channels & CHANNEL_MASK_BLUE) ? &options->blue : nullptr;
    for (const ColorLevelChannel **r : {&master, &red, &green, &blue}) {
        if (!*r) continue;
        if (IsIdentity(**r, largest)) *r = nullptr;
        else if (!IsRecordValid(**r, largest)) return RES_INVALID_PARAMETER;
    }
    if (!master && !red && !green && !blue) return ReportProgressDone(bitmap);

    RowAccessContext *raw = nullptr;
    answer = OpenRowAccess(bitmap, &raw, ROW_ACCESS_WHOLE);
    // Takes ownership before answer is tested, so the early returns below need no explicit
    // clean-up.
    ContextPtr context(raw);
    if (answer != 1) return answer;
    const uint32_t workChannels = GetRowWorkChannels(context.get());
    const bool work16 = GetRowWorkBitsPerChannel(context.get()) == 16;
    MemoryPtr<uint8_t> row(static_cast<uint8_t *>(AllocRowBuffer(context.get())));
    if (!row) return RES_NO_MEMORY;

    // Tables reach every index a working sample can give (sample >> 4 for 12-bit data).
    const uint32_t entries = work16 ? (twelve ? 4096u : 65536u) : 256u;
    // One block holds the tables of all channels, one after another. The pointers in tables lead
    // into it, so it must outlive the loops below.
    MemoryPtr<uint32_t> storage = AllocKernelArray<uint32_t>(size_t{entries} * workChannels);
    if (!storage) return RES_NO_MEMORY;
    uint32_t *tables[3] = {};
    const ColorLevelChannel *own[3] = {blue, green, red};  // working order
    for (uint32_t c = 0; c < workChannels; ++c) {
        // With a single working channel there is no colour record to match, and the master record
        // alone applies.
        const ColorLevelChannel *mine = workChannels == 3 ? own[c] : nullptr;
        if (!mine && !master) continue;
        tables[c] = storage.get() + size_t{entries} * c;
        BuildLevelTable(tables[c], entries, mine, master, largest);
    }

    RECT bounds{};
    GetBitmapRegionBounds(bitmap, nullptr, &bounds);
    answer = BitmapHasRegion(bitmap) ? InitRegionRowProgress(context.get(), start, end, bitmap)
                                     : InitRowProgress(context.get(), start, end, bitmap);
    if (answer != 1) return answer;

    // Indexed images are changed through their palette and the pixel indices stay as they are, so
    // the cost depends on the number of colours and not on the image size.
    if (bitmap->bitsPerPixel <= 8) {
        const int32_t count = std::max(bitmap->paletteEntries, 0);
        MemoryPtr<PaletteEntry> palette = AllocKernelArray<PaletteEntry>(static_cast<size_t>(count));
        if (!palette) return RES_NO_MEMORY;
        answer = GetBitmapPalette(bitmap, 0, count, palette.get());
        if (answer != 1) return answer;
        for (int32_t i = 0; i < count; ++i) {
            PaletteEntry &e = palette.get()[i];
            // Listed in working order, blue first, to match tables. With one working channel all
            // three bytes go through the same table, so a grey entry stays grey.
            uint8_t *bytes[3] = {&e.blue, &e.green, &e.red};
            for (uint32_t b = 0; b < 3; ++b) {
                const uint32_t *t = tables[workChannels == 1 ? 0 : b];
                if (t) *bytes[b] = static_cast<uint8_t>(t[*bytes[b]]);
            }
        }
        answer = PutBitmapColors(bitmap, 0, count, palette.get());
        if (answer != 1) return answer;
        answer = ReportProgressDone(bitmap);
        context.reset();
        if (answer == 1) MarkBitmapModified(bitmap);
        return answer;
    }

    // Only rows and columns inside the bounds are mapped. If a read or write fails midway, nothing
    // here restores the rows already written, and MarkBitmapModified is not reached.
    for (int32_t y = bounds.top; y < bounds.bottom; ++y) {
        uint32_t unused = 0;
        answer = ReadRow(context.get(), row.get(), y, nullptr, &unused);
        if (answer != 1) return answer;
        if (work16)
            MapRow(reinterpret_cast<uint16_t *>(row.get()), workChannels, bounds.left, bounds.right,
                   tables, twelve ? 4 : 0);
        else
            MapRow(row.get(), workChannels, bounds.left, bounds.right, tables, 0);
        answer = WriteRow(context.get(), row.get(), y, nullptr, 0);
        if (answer != 1) return answer;
    }
    context.reset();
    MarkBitmapModified(bitmap);
    return 1;
}

int32_t AutoColorLevelImpl(BitmapDescriptor *bitmap, ColorLevelOptions *options,
                           uint32_t blackClip, uint32_t whiteClip, uint32_t flags,
                           int32_t start, int32_t end) {
    // Measuring alone delivers its result through options, so without them the call would have no
    // effect.
    if ((flags & AUTO_LEVEL_MEASURE_ONLY) && !options) return RES_INVALID_PARAMETER;
    const uint32_t mode = flags & 3u;
    if (mode == 0) return RES_INVALID_PARAMETER;
    if (!bitmap || !(bitmap->flags & BITMAP_FLAG_ALLOCATED)) return RES_FAILURE;

    // Any other non-zero mode is neither per channel nor combined, and measures the master
    // histogram.
    const bool perChannel = mode == AUTO_LEVEL_PER_CHANNEL;
    const bool combined = mode == AUTO_LEVEL_COMBINED;
    const bool apply = !(flags & AUTO_LEVEL_MEASURE_ONLY);
    if (bitmap->bitsPerPixel > 8 || !BitmapHasRegion(bitmap))
        return AutoColorLevelCore(bitmap, options, blackClip, whiteClip, perChannel, combined, apply,
                                  start, end);

    // A palette covers the whole image: measure and change it without the region.
    RegionSetAside aside(bitmap);
    // aside stays in scope until the function returns, so it covers both the measuring and the
    // palette change.
    aside.Take();
    return AutoColorLevelCore(bitmap, options, blackClip, whiteClip, perChannel, combined, apply,
                              start, end);
}

PX_EXPORT int32_t PXAPI PX_ColorLevelBitmap(BitmapDescriptor *bitmap, const ColorLevelOptions *options,
                                            ChannelMask channels) {
    int32_t answer = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED);
    if (answer != 1) return answer;
    answer = CheckRecordEntry(options, sizeof(ColorLevelOptions));
    if (answer != 1) return answer;
    return ApplyColorLevels(bitmap, options, channels, 0, 100);
}

// The descriptor's size is checked before its other fields are used, and the bit range is
// normalised before the histogram window is derived from it. options may be null here;
// AutoColorLevelImpl refuses that only for measuring alone.
PX_EXPORT int32_t PXAPI PX_AutoColorLevelBitmap(BitmapDescriptor *bitmap, ColorLevelOptions *options,
                                                uint32_t blackClip, uint32_t whiteClip,
                                                uint32_t flags) {
    if (!bitmap) return RES_NULL_POINTER;
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    NormalizeBitRange(bitmap);
    if (bitmap->flags & BITMAP_FLAG_SIGNED) return RES_SIGNED_DATA_NOT_SUPPORTED;
    if (options && options->size != sizeof(ColorLevelOptions)) return RES_INVALID_STRUCT_SIZE;
    return AutoColorLevelImpl(bitmap, options, blackClip, whiteClip, flags, 0, 100);
}
