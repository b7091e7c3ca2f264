// Segmentation: one raster pass that grows uniform segments and paints each pixel with its
// segment's colour, judged on the full colour or on one luminance or colour-difference
// component; then, for a component, a grey display of that component.
#include "analysis/analysis.h"
#include "frame/scoped.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

enum SegmentMode : uint32_t { kColour = 1, kLuma = 2, kBlueDiff = 3, kRedDiff = 4, kBothDiffs = 5 };

// Nothing is ever this far from anything: the start of every nearest-entry search.
constexpr int64_t kFarAway = 500000;

struct ComponentLimits {
    int64_t uLow, uHigh, vLow, vHigh, yHigh;
};
constexpr ComponentLimits kLimits8{-112, 110, -138, 136, 255};
constexpr ComponentLimits kLimits16{-28569, 28567, -35336, 35333, 65535};

// Components of a blue, green, red pixel, in 64 bits so that 16-bit samples cannot overflow.
int64_t LumaOf(int64_t b, int64_t g, int64_t r, const ComponentLimits &l) {
    return std::min<int64_t>((9798 * r + 19235 * g + 3736 * b) >> 15, l.yHigh);
}
int64_t BlueDiffOf(int64_t b, int64_t g, int64_t r, const ComponentLimits &l) {
    return std::clamp<int64_t>(((29032 * b - 19235 * g - 9798 * r) >> 15) * 16122 >> 15, l.uLow, l.uHigh);
}
int64_t RedDiffOf(int64_t b, int64_t g, int64_t r, const ComponentLimits &l) {
    return std::clamp<int64_t>(((22970 * r - 19235 * g - 3736 * b) >> 15) * 25203 >> 15, l.vLow, l.vHigh);
}

// What a pixel is compared on: its samples (mode 1) or its component(s).
uint32_t KeyDims(uint32_t mode, uint32_t channels) {
    if (mode == kColour) return channels;
    return mode == kBothDiffs ? 2 : 1;
}

template <typename S>
void KeyOf(const S *px, uint32_t channels, uint32_t mode, const ComponentLimits &l, int64_t *key) {
    if (mode == kColour) {
        for (uint32_t c = 0; c < channels; ++c) key[c] = px[c];
        return;
    }
    const int64_t b = px[0], g = px[1], r = px[2];
    switch (mode) {
    case kLuma: key[0] = LumaOf(b, g, r, l); break;
    case kBlueDiff: key[0] = BlueDiffOf(b, g, r, l); break;
    case kRedDiff: key[0] = RedDiffOf(b, g, r, l); break;
    default:
        key[0] = BlueDiffOf(b, g, r, l);
        key[1] = RedDiffOf(b, g, r, l);
    }
}

// One value: the absolute difference; more: the truncated Euclidean distance.
int64_t Distance(const int64_t *a, const int64_t *b, uint32_t dims) {
    if (dims == 1) return a[0] > b[0] ? a[0] - b[0] : b[0] - a[0];
    double sum = 0;
    for (uint32_t i = 0; i < dims; ++i) {
        const double d = static_cast<double>(a[i] - b[i]);
        sum += d * d;
    }
    return static_cast<int64_t>(std::sqrt(sum));
}

// The segments met on one row: a colour and its key per entry. A row appends at most one
// entry per pixel.
struct SegmentList {
    KernelBuffer<int64_t> colours, keys;
    uint32_t count = 0;

    bool Alloc(size_t entries) {
        colours = AllocKernelArray<int64_t>(entries * 3);
        keys = AllocKernelArray<int64_t>(entries * 3);
        return colours && keys;
    }
    const int64_t *Colour(uint32_t i) const { return colours.get() + size_t(i) * 3; }
    const int64_t *Key(uint32_t i) const { return keys.get() + size_t(i) * 3; }
    void Append(const int64_t *colour, const int64_t *key) {
        std::copy_n(colour, 3, colours.get() + size_t(count) * 3);
        std::copy_n(key, 3, keys.get() + size_t(count) * 3);
        ++count;
    }
    // The first entry at the smallest distance below kFarAway, or -1.
    int64_t Nearest(const int64_t *key, uint32_t dims, int64_t *distance) const {
        int64_t best = kFarAway, at = -1;
        for (uint32_t i = 0; i < count; ++i) {
            const int64_t d = Distance(key, Key(i), dims);
            if (d < best) {
                best = d;
                at = i;
            }
        }
        *distance = best;
        return at;
    }
};

// Grows the segments of one row of the rectangle's columns. A pixel close enough to the
// current colour takes it; else the nearest segment of the row above (strictly closer than
// T) or of this row (within T); else it starts a segment of its own colour.
template <typename S>
void GrowSegmentsRow(S *row, int32_t left, int32_t right, uint32_t channels, uint32_t mode, bool firstRow, int64_t T,
                     const ComponentLimits &limits, const SegmentList &previous, SegmentList *current) {
    const uint32_t dims = KeyDims(mode, channels);
    int64_t currentColour[3] = {}, currentKey[3] = {};
    current->count = 0;
    for (int32_t x = left; x < right; ++x) {
        S *px = row + size_t(x) * channels;
        int64_t key[3] = {}, colour[3] = {};
        KeyOf(px, channels, mode, limits, key);
        auto take = [&](const int64_t *c, const int64_t *k) {
            std::copy_n(c, 3, currentColour);
            std::copy_n(k, 3, currentKey);
            for (uint32_t i = 0; i < channels; ++i) px[i] = static_cast<S>(c[i]);
        };
        auto startOwn = [&] {
            for (uint32_t i = 0; i < channels; ++i) colour[i] = px[i];
            current->Append(colour, key);
            std::copy_n(colour, 3, currentColour);
            std::copy_n(key, 3, currentKey);
        };
        if (x != left && Distance(key, currentKey, dims) <= T) {
            for (uint32_t i = 0; i < channels; ++i) px[i] = static_cast<S>(currentColour[i]);
            continue;
        }
        int64_t d;
        if (!firstRow) {
            const int64_t at = previous.Nearest(key, dims, &d);
            if (at >= 0 && d < T) {
                const auto i = static_cast<uint32_t>(at);
                take(previous.Colour(i), previous.Key(i));
                current->Append(previous.Colour(i), previous.Key(i));
                continue;
            }
        }
        const int64_t at = current->Nearest(key, dims, &d);
        if (at >= 0 && d <= T) {
            take(current->Colour(static_cast<uint32_t>(at)), current->Key(static_cast<uint32_t>(at)));
            continue;
        }
        startOwn();
    }
}

int32_t StartStageProgress(RowAccessContext *context, const BitmapDescriptor *bitmap, int32_t start, int32_t end) {
    return BitmapHasRegion(bitmap) ? InitRegionRowProgress(context, start, end, bitmap)
                                   : InitRowProgress(context, start, end, bitmap);
}

// Each row of the rectangle read, changed by change(y) and written back (one progress step).
template <typename Change>
int32_t EachStageRow(RowAccessContext *context, const RECT &rect, uint8_t *row, Change change) {
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        int32_t result = ReadRow(context, row, y, nullptr, nullptr);
        if (result != RES_SUCCESS) return result;
        change(y);
        result = WriteRow(context, row, y, nullptr, 0);
        if (result != RES_SUCCESS) return result;
    }
    return RES_SUCCESS;
}

int32_t SegmentFirstStage(BitmapDescriptor *bitmap, uint32_t tolerance, uint32_t mode, int32_t start, int32_t end) {
    if (bitmap == nullptr || !(bitmap->flags & BITMAP_FLAG_ALLOCATED)) return RES_FAILURE;
    if (mode < kColour || mode > kBothDiffs) return RES_INVALID_PARAMETER;
    RowAccessPtr context;
    int32_t result = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE, &context);
    if (result != RES_SUCCESS) return result;
    const uint32_t channels = GetRowWorkChannels(context.get());
    const bool wide = GetRowWorkBitsPerChannel(context.get()) == 16;
    if (channels == 1 && mode == kLuma) mode = kColour;  // a grey level is its luminance

    int64_t T = tolerance;
    if (bitmap->bitsPerPixel == 12 && wide) {
        if (T > 4095) return RES_INVALID_PARAMETER;
        T *= 16;
    } else if (T > (wide ? 65535 : 255)) {
        return RES_INVALID_PARAMETER;
    }
    if (mode == kColour && channels == 3) T = static_cast<int64_t>(std::sqrt(3.0) * static_cast<double>(T));

    RECT rect{};
    GetBitmapRegionBounds(bitmap, nullptr, &rect);
    KernelBuffer<uint8_t> row(static_cast<uint8_t *>(AllocRowBuffer(context.get())));
    SegmentList lists[2];
    const auto entries = static_cast<size_t>(std::max<int32_t>(rect.right - rect.left, 1));
    if (!row || !lists[0].Alloc(entries) || !lists[1].Alloc(entries)) return RES_NO_MEMORY;
    result = StartStageProgress(context.get(), bitmap, start, end);
    if (result != RES_SUCCESS) return result;

    // On one channel only the colour (and luminance) modes have anything to compare.
    const bool grows = mode == kColour || channels == 3;
    const ComponentLimits &limits = wide ? kLimits16 : kLimits8;
    return EachStageRow(context.get(), rect, row.get(), [&](int32_t y) {
        if (!grows) return;
        const SegmentList &previous = lists[(y - rect.top + 1) % 2];
        SegmentList *current = &lists[(y - rect.top) % 2];
        if (wide)
            GrowSegmentsRow(reinterpret_cast<uint16_t *>(row.get()), rect.left, rect.right, channels, mode,
                            y == rect.top, T, limits, previous, current);
        else
            GrowSegmentsRow(row.get(), rect.left, rect.right, channels, mode, y == rect.top, T, limits, previous,
                            current);
    });
}

// The grey display of a component, for one blue, green, red pixel. 8-bit samples scale by
// the doubles 255/222, 255/111, 255/274 and 255/137; 16-bit ones by integer ratios.
int64_t ComponentGrey(int64_t b, int64_t g, int64_t r, uint32_t mode, bool offset, bool wide) {
    const ComponentLimits &l = wide ? kLimits16 : kLimits8;
    int64_t v = 0;
    if (mode == kLuma) {
        v = static_cast<int64_t>(static_cast<uint64_t>(9798.0 * r + 19235.0 * g + 3736.0 * b) >> 15);
    } else if (mode == kBlueDiff || mode == kRedDiff) {
        const bool blue = mode == kBlueDiff;
        const int64_t c = blue ? BlueDiffOf(b, g, r, l) : RedDiffOf(b, g, r, l);
        const int64_t low = blue ? l.uLow : l.vLow;  // the offset moves the lowest value to 0
        if (wide) {
            const int64_t span = blue ? 57136 : 70669;
            v = offset ? (c - low) * 65535 / span : (c <= 0 ? 0 : c * 131070 / span);
        } else {
            const double toFull = blue ? 1.1486486486486487 : 0.9306569343065693;
            const double toHalf = blue ? 2.2972972972972974 : 1.8613138686131385;
            v = offset ? static_cast<int64_t>(static_cast<double>(c - low) * toFull)
                       : (c <= 0 ? 0 : static_cast<int64_t>(static_cast<double>(c) * toHalf));
        }
    } else {
        const int64_t u = BlueDiffOf(b, g, r, l) - l.uLow, w = RedDiffOf(b, g, r, l) - l.vLow;
        const auto m = static_cast<int64_t>(std::sqrt(static_cast<double>(u * u + w * w)));
        v = wide ? m * 65535 / 77100 : m * 255 / 300;
    }
    return std::clamp<int64_t>(v, 0, wide ? 65535 : 255);
}

template <typename S>
void ComponentToGrayRow(S *row, int32_t left, int32_t right, uint32_t mode, bool offset) {
    for (int32_t x = left; x < right; ++x) {
        S *px = row + size_t(x) * 3;
        const int64_t grey = ComponentGrey(px[0], px[1], px[2], mode, offset, sizeof(S) == 2);
        px[0] = px[1] = px[2] = static_cast<S>(grey);
    }
}

int32_t SegmentSecondStage(BitmapDescriptor *bitmap, bool offset, uint32_t mode, int32_t start, int32_t end) {
    RowAccessPtr context;
    int32_t result = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE, &context);
    if (result != RES_SUCCESS) return result;
    const uint32_t channels = GetRowWorkChannels(context.get());
    const bool wide = GetRowWorkBitsPerChannel(context.get()) == 16;
    RECT rect{};
    GetBitmapRegionBounds(bitmap, nullptr, &rect);
    KernelBuffer<uint8_t> row(static_cast<uint8_t *>(AllocRowBuffer(context.get())));
    if (!row) return RES_NO_MEMORY;
    result = StartStageProgress(context.get(), bitmap, start, end);
    if (result != RES_SUCCESS) return result;
    const bool converts = channels == 3 && mode >= kLuma && mode <= kBothDiffs;
    return EachStageRow(context.get(), rect, row.get(), [&](int32_t) {
        if (!converts) return;
        if (wide) ComponentToGrayRow(reinterpret_cast<uint16_t *>(row.get()), rect.left, rect.right, mode, offset);
        else ComponentToGrayRow(row.get(), rect.left, rect.right, mode, offset);
    });
}

}  // namespace

PX_EXPORT int32_t PXAPI PX_SegmentBitmap(BitmapDescriptor *bitmap, uint32_t tolerance, uint32_t flags) {
    const int32_t result = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED);
    if (result != RES_SUCCESS) return result;
    const uint32_t mode = flags & 0xFF0F;
    const bool offset = (flags & 0xF0) == 0x10;
    if (tolerance != 0) {
        const int32_t first = SegmentFirstStage(bitmap, tolerance, mode, 0, mode == kColour ? 100 : 90);
        if (first != RES_SUCCESS) return first;
    }
    if (mode == kColour) return RES_SUCCESS;
    return SegmentSecondStage(bitmap, offset, mode, 91, 100);
}
