// Background subtraction by a rolling ball: the ball rolls under the block minima of a
// shrunken, smoothed copy of the image; the surface it traces, expanded back to full size
// by linear interpolation, is the background that is subtracted from every channel.
#include "filters/filters.h"
#include "filters/rolling_ball.h"
#include "frame/scoped.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

template <typename T>
using Block = KernelBuffer<T>;

template <typename T>
Block<T> Allocate(uint64_t count) {
    if (count > SIZE_MAX / sizeof(T))
        return Block<T>();
    return Block<T>(static_cast<T *>(AllocMemory(static_cast<size_t>(count * sizeof(T)))));
}

using Context = RowAccessPtr;


BitmapCopy NewDescriptor() {
    return BitmapCopy(static_cast<BitmapDescriptor *>(AllocMemoryFlags(PX_DESCRIPTOR_SIZE, 1)));
}

template <typename F>
int32_t Silently(F fn) {
    StatusCallback oldCallback = nullptr;
    void *oldUserData = nullptr;
    SetStatusCallback(nullptr, nullptr, &oldCallback, &oldUserData);
    const int32_t result = fn();
    SetStatusCallback(oldCallback, oldUserData, nullptr, nullptr);
    return result;
}

struct Geometry {
    RECT rect;
    int32_t W, H;
    int32_t s, f;   // shrink index and factor
    int32_t sW, sH; // shrunken size
    int32_t hw;     // half width of the trimmed ball
    int32_t M;
    uint32_t channels;
    bool light;
};

// Everything the work holds; released in reverse order on every exit.
struct SubtractBackgroundWork {
    BitmapCopy copy;
    Context own, grey, natural;
    Block<uint8_t> greyA, greyC, greyOut, ownRow;
    RollingBall ball;
    Block<int32_t> shrunken;
    Block<uint32_t> brightness;
    uint64_t shrunkenWidth = 0;
};

int32_t Clamp(int64_t v, int32_t m) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, 0, m));
}

// One shrunken background row to full width over the rectangle's columns: samples at
// left + i x f, linear in between, extrapolated at both ends.
template <typename T>
void ExpandBackgroundRow(const int32_t *b, T *out, const Geometry &g) {
    const int32_t left = g.rect.left, right = g.rect.right, f = g.f;
    out[left + f] = static_cast<T>(b[1]);
    for (int32_t x1 = left + 2 * f; x1 < right; x1 += f) {
        out[x1] = static_cast<T>(b[(x1 - left) >> g.s]);
        const int32_t a = out[x1 - f], c = out[x1];
        for (int32_t k = 1; k < f; ++k)
            out[x1 - f + k] = static_cast<T>(c + (((a - c) * (f - k)) >> g.s));
    }
    const int32_t v = out[left + f], d = int32_t{out[left + f + 1]} - v;
    for (int32_t k = 1; k <= f; ++k)
        out[left + f - k] = static_cast<T>(Clamp(int64_t{v} - int64_t{k} * d, g.M));
    const int32_t p = left + (g.sW - 2) * f;
    const int32_t pv = out[p], pd = pv - int32_t{out[p - 1]};
    for (int32_t x = p + 1; x < right; ++x)
        out[x] = static_cast<T>(Clamp(int64_t{pv} + int64_t{x - p} * pd, g.M));
}

void ExpandBackgroundRow8(const int32_t *b, uint8_t *out, const Geometry &g) {
    ExpandBackgroundRow(b, out, g);
}
void ExpandBackgroundRow16(const int32_t *b, uint16_t *out, const Geometry &g) {
    ExpandBackgroundRow(b, out, g);
}

// Block minimum of one bitmap row into a shrunken row, from the largest channel of each
// pixel (inverted for a light background).
template <typename T>
void ShrinkRowMin(const T *row, int32_t *shrunkenRow, const Geometry &g) {
    const uint32_t ch = g.channels;
    for (int32_t x = g.rect.left; x < g.rect.right; ++x) {
        const T *px = row + static_cast<uint64_t>(x) * ch;
        int32_t v = px[0];
        for (uint32_t c = 1; c < ch; ++c)
            v = std::max<int32_t>(v, px[c]);
        if (g.light)
            v = g.M - v;
        int32_t &slot = shrunkenRow[(x - g.rect.left) >> g.s];
        slot = std::min(slot, v);
    }
}

void ShrinkRowMin16(const uint16_t *row, int32_t *shrunkenRow, const Geometry &g) {
    ShrinkRowMin(row, shrunkenRow, g);
}

template <typename T>
int32_t RunSubtractBackground(SubtractBackgroundWork &w, const Geometry &g, uint32_t flags) {
    const RECT &rect = g.rect;
    const int32_t f = g.f, hw = g.hw, top = rect.top;
    RowAccessContext *grey = w.grey.get();
    T *greyOut = reinterpret_cast<T *>(w.greyOut.get());
    T *greyA = reinterpret_cast<T *>(w.greyA.get());
    T *greyC = reinterpret_cast<T *>(w.greyC.get());
    int32_t result;

    // Shrink: block minima of f x f blocks; the rows below the last whole block are unused.
    for (int32_t j = 0; j < g.sH; ++j) {
        int32_t *srow = w.shrunken.get() + static_cast<uint64_t>(j) * w.shrunkenWidth;
        std::fill(srow, srow + w.shrunkenWidth, g.M);
        for (int32_t i = 0; i < f; ++i) {
            result = ReadRow(w.natural.get(), w.ownRow.get(), top + j * f + i, nullptr, nullptr);
            if (result != RES_SUCCESS)
                return result;
            if constexpr (sizeof(T) == 2)
                ShrinkRowMin16(reinterpret_cast<const uint16_t *>(w.ownRow.get()), srow, g);
            else
                ShrinkRowMin(w.ownRow.get(), srow, g);
            if ((result = StepRowProgress(grey)) != RES_SUCCESS)
                return result;
        }
    }

    // Roll the ball over the points 1..sW-1 x 1..sH-1; the height carried from each
    // position to the next lives in the engine. A shrunken row is final once the ball has
    // passed it.
    RollingBall &ball = w.ball;
    ball.Start(w.shrunken.get());
    for (int32_t yc = 1; yc <= ball.LastRow(); ++yc) {
        if (const int32_t *finished = ball.Roll(yc)) {
            const int32_t j = yc - 2 * hw;
            if constexpr (sizeof(T) == 2)
                ExpandBackgroundRow16(finished, reinterpret_cast<uint16_t *>(greyOut), g);
            else
                ExpandBackgroundRow8(finished, reinterpret_cast<uint8_t *>(greyOut), g);
            result = WriteRowNoProgress(grey, greyOut, top + j * f, nullptr, 0);
            if (result != RES_SUCCESS)
                return result;
        }
        if (hw > 0 && (result = StepRowProgressBy(grey, 2 * hw)) != RES_SUCCESS)
            return result;
    }

    // Rows between sample rows, linear between the two read back.
    for (int32_t j = 2; j <= g.sH - 2; ++j) {
        if ((result = ReadRow(grey, greyA, top + (j - 1) * f, nullptr, nullptr)) != RES_SUCCESS ||
            (result = ReadRow(grey, greyC, top + j * f, nullptr, nullptr)) != RES_SUCCESS)
            return result;
        for (int32_t k = 1; k < f; ++k) {
            for (int32_t x = rect.left; x < rect.right; ++x)
                greyOut[x] = static_cast<T>(greyC[x] + (((int32_t{greyA[x]} - greyC[x]) * (f - k)) >> g.s));
            if ((result = WriteRow(grey, greyOut, top + (j - 1) * f + k, nullptr, 0)) != RES_SUCCESS)
                return result;
        }
    }
    // Above the first sample row: extrapolated from it and the row below it.
    if ((result = ReadRow(grey, greyA, top + f, nullptr, nullptr)) != RES_SUCCESS ||
        (result = ReadRow(grey, greyC, top + f + 1, nullptr, nullptr)) != RES_SUCCESS)
        return result;
    for (int32_t k = 1; k <= f; ++k) {
        for (int32_t x = rect.left; x < rect.right; ++x) {
            const int64_t a = greyA[x], d = int64_t{greyC[x]} - a;
            greyOut[x] = static_cast<T>(Clamp(a - k * d, g.M));
        }
        if ((result = WriteRow(grey, greyOut, top + f - k, nullptr, 0)) != RES_SUCCESS)
            return result;
    }
    // Below the last sample row: extrapolated from it and the row above it.
    const int32_t p = top + (g.sH - 2) * f;
    if ((result = ReadRow(grey, greyA, p, nullptr, nullptr)) != RES_SUCCESS ||
        (result = ReadRow(grey, greyC, p - 1, nullptr, nullptr)) != RES_SUCCESS)
        return result;
    for (int32_t y = p + 1; y < rect.bottom; ++y) {
        for (int32_t x = rect.left; x < rect.right; ++x) {
            const int64_t a = greyA[x], d = a - greyC[x];
            greyOut[x] = static_cast<T>(Clamp(a + int64_t{y - p} * d, g.M));
        }
        if ((result = WriteRow(grey, greyOut, y, nullptr, 0)) != RES_SUCCESS)
            return result;
    }
    if (flags & SUBTRACT_BACKGROUND_CREATE_ONLY)
        return RES_SUCCESS;

    // Subtract (or, for a light background, add) the background from every channel.
    const uint32_t *table = w.brightness.get();
    T *row = reinterpret_cast<T *>(w.ownRow.get());
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        if ((result = ReadRow(w.own.get(), row, y, nullptr, nullptr)) != RES_SUCCESS ||
            (result = ReadRow(grey, greyA, y, nullptr, nullptr)) != RES_SUCCESS)
            return result;
        for (int32_t x = rect.left; x < rect.right; ++x) {
            const int32_t bg = greyA[x];
            T *px = row + static_cast<uint64_t>(x) * g.channels;
            for (uint32_t c = 0; c < g.channels; ++c)
                px[c] = static_cast<T>(g.light ? table[std::min(px[c] + bg, g.M)]
                                               : table[std::max(px[c] - bg, 0)]);
        }
        if ((result = WriteRowNoProgress(w.own.get(), row, y, nullptr, 0)) != RES_SUCCESS)
            return result;
        if ((result = StepRowProgress(grey)) != RES_SUCCESS)
            return result;
    }
    return RES_SUCCESS;
}

int32_t SubtractBackgroundImpl(BitmapDescriptor *bitmap, uint32_t radius, uint32_t shrink,
                               uint32_t brightness, uint32_t flags, int32_t progressStart,
                               int32_t progressEnd) {
    SubtractBackgroundWork w;
    w.copy = NewDescriptor();
    if (!w.copy)
        return RES_NO_MEMORY;
    const uint32_t low = flags & 0x0Fu, high = flags & 0xF0u;
    if (shrink > 4 || radius > 5000 || brightness > 400 || low > 1 ||
        (high != 0 && high != SUBTRACT_BACKGROUND_CREATE_ONLY))
        return RES_INVALID_PARAMETER;
    Geometry g{};
    GetBitmapRegionBounds(bitmap, nullptr, &g.rect);
    g.W = g.rect.right - g.rect.left;
    g.H = g.rect.bottom - g.rect.top;
    if (g.W < 10 || g.H < 10) {
        if (g.W < 3 || g.H < 3)
            return RES_INVALID_PARAMETER;
        shrink = 1;
    }
    RowAccessContext *raw = nullptr;
    int32_t result = OpenRowAccess(bitmap, &raw, ROW_ACCESS_WHOLE);
    if (result != RES_SUCCESS)
        return result;
    w.own.reset(raw);

    g.channels = GetRowWorkChannels(raw);
    const uint32_t bits = GetRowWorkBitsPerChannel(raw);
    g.M = bits == 16 ? 65535 : 255;
    g.light = (flags & SUBTRACT_BACKGROUND_LIGHT) != 0;
    result = Silently([&] { return CopyBitmap(w.copy.get(), bitmap, PX_DESCRIPTOR_SIZE); });
    if (result != RES_SUCCESS)
        return result;
    const uint32_t greyMode = ROW_ACCESS_WHOLE | (bits == 16 ? ROW_ACCESS_GRAY16 : ROW_ACCESS_GRAY8);
    if ((result = OpenRowAccess(w.copy.get(), &raw, greyMode)) != RES_SUCCESS)
        return result;
    w.grey.reset(raw);
    if ((result = OpenRowAccess(w.copy.get(), &raw, ROW_ACCESS_WHOLE)) != RES_SUCCESS)
        return result;
    w.natural.reset(raw);
    w.greyA.reset(static_cast<uint8_t *>(AllocRowBuffer(w.grey.get())));
    w.greyC.reset(static_cast<uint8_t *>(AllocRowBuffer(w.grey.get())));
    w.greyOut.reset(static_cast<uint8_t *>(AllocRowBuffer(w.grey.get())));
    w.ownRow.reset(static_cast<uint8_t *>(AllocRowBuffer(w.own.get())));
    if (!w.greyA || !w.greyC || !w.greyOut || !w.ownRow)
        return RES_NO_MEMORY;

    int32_t q;
    if (radius <= 10) {
        g.s = 0, q = 12;
    } else if (radius <= 30) {
        g.s = 1, q = 12;
    } else if (radius <= 100) {
        g.s = 2, q = 16;
    } else {
        g.s = 3, q = 20;
    }
    if (shrink != 0)
        g.s = static_cast<int32_t>(shrink) - 1;
    // The expansion needs three shrunken rows and columns; a smaller grid would reach
    // outside the rectangle, so shrink less.
    while (g.s > 0 && ((g.W >> g.s) < 3 || (g.H >> g.s) < 3))
        --g.s;
    g.f = 1 << g.s;
    g.sW = g.W >> g.s;
    g.sH = g.H >> g.s;
    const int32_t r = static_cast<int32_t>(radius) >> g.s;
    const int32_t t = (2 * r * q) / 100;
    g.hw = r - t;
    // One background value per bitmap column and two spare.
    const uint64_t backgroundWidth = (static_cast<uint64_t>(bitmap->width) >> g.s) + 2;
    w.shrunkenWidth = (static_cast<uint64_t>(bitmap->width) >> g.s) + 1;
    if ((result = w.ball.Allocate(g.sW, g.sH, w.shrunkenWidth, r, g.hw, g.M, backgroundWidth)) != RES_SUCCESS)
        return result;
    w.shrunken = Allocate<int32_t>(uint64_t(g.sH) * w.shrunkenWidth);
    w.brightness = Allocate<uint32_t>(uint64_t(g.M) + 1);
    if (!w.shrunken || !w.brightness)
        return RES_NO_MEMORY;
    for (int32_t v = 0; v <= g.M; ++v)
        w.brightness.get()[v] = std::min<uint32_t>(static_cast<uint32_t>(v) * brightness / 100u,
                                                   static_cast<uint32_t>(g.M));

    const bool createOnly = (flags & SUBTRACT_BACKGROUND_CREATE_ONLY) != 0;
    const int64_t units = int64_t{g.W} + int64_t{g.sH} * g.f +
                          (int64_t{g.sH} + 2 * g.hw - 2) * 2 * g.hw +
                          (int64_t{g.sH} - 3) * (g.f - 1) + g.f +
                          (int64_t{g.H} - 1 - (int64_t{g.sH} - 2) * g.f) + (createOnly ? 0 : g.H);
    const RECT unitRect{0, 0, 1, static_cast<int32_t>(std::min<int64_t>(units, INT32_MAX))};
    if ((result = InitRectRowProgress(w.grey.get(), progressStart, progressEnd, &unitRect, bitmap)) !=
        RES_SUCCESS)
        return result;
    if ((result = StepRowProgressBy(w.grey.get(), g.W)) != RES_SUCCESS)
        return result;
    // The ball rolls under the smoothed copy; without the smoothing it is not the background.
    if ((result = Silently([&] { return PX_AverageFilterBitmap(w.copy.get(), 3); })) != RES_SUCCESS)
        return result;

    result = bits == 16 ? RunSubtractBackground<uint16_t>(w, g, flags)
                        : RunSubtractBackground<uint8_t>(w, g, flags);
    if (result != RES_SUCCESS)
        return result;

    if (createOnly) {
        // The background replaces the bitmap only once its copy exists: a failed copy
        // leaves the caller's pixels as they were.
        w.natural.reset();
        w.grey.reset();
        w.own.reset();
        BitmapCopy background = NewDescriptor();
        if (!background)
            return RES_NO_MEMORY;
        result = Silently([&] { return CopyBitmap(background.get(), w.copy.get(), PX_DESCRIPTOR_SIZE); });
        if (result != RES_SUCCESS)
            return result;
        FreeBitmap(bitmap);
        const uint32_t accessDepth = bitmap->reserved32;
        *bitmap = *background;
        bitmap->reserved32 = accessDepth;
        std::memset(background.get(), 0, sizeof(BitmapDescriptor));
    }
    MarkBitmapModified(bitmap);
    return RES_SUCCESS;
}

}  // namespace

PX_EXPORT int32_t PXAPI PX_SubtractBackgroundBitmap(BitmapDescriptor *bitmap, uint32_t radius,
                                                    uint32_t shrink, uint32_t brightness,
                                                    uint32_t flags) {
    const int32_t result = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED);
    if (result != RES_SUCCESS)
        return result;
    return SubtractBackgroundImpl(bitmap, radius, shrink, brightness, flags, 0, 100);
}
