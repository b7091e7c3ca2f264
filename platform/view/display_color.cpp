// Display colour spaces: rows of pixels translated between blue-green-red and the
// spaces the display services offer. Every space is a lossless rearrangement, so a
// translation there and back gives the row back unchanged.
#include "pxproc/display.h"

#include <cstdint>
#include <cstring>

namespace {

// Turns one row of pixels from one colour layout into another by way of separate blue, green and
// red planes. TranslateRowColorSpace checks the arguments, resolves both codes with ParseSpace and
// picks the sample type for the whole row. Translate then walks the row in chunks of 256 pixels:
// Decode fills a Chunk on the stack and Encode writes it in the target layout. A layout thus needs
// one case in each of the two, not one for each pair of layouts, and no state outlives a call.
constexpr int32_t kChunk = 256;

// Samples keep their own range, 0..255 or 0..65535; the 32-bit elements leave room for the sums
// and wrapping differences taken on them.
struct Chunk {
    uint32_t blue[kChunk], green[kChunk], red[kChunk];
};

enum class Space { Bgr, Cmyk, Rgb, Cmy, GreenDiff };

struct SpaceInfo {
    Space space;
    bool deep;          // 16-bit samples
    int32_t components;
};

// Sets info only for a known code, so it must not be read after false. A 16-bit code gets the same
// Space as its 8-bit counterpart and differs in deep alone.
bool ParseSpace(int32_t code, SpaceInfo *info) {
    switch (code) {
    case DISPLAY_SPACE_BGR: *info = {Space::Bgr, false, 3}; return true;
    case DISPLAY_SPACE_CMYK: *info = {Space::Cmyk, false, 4}; return true;
    case DISPLAY_SPACE_RGB: *info = {Space::Rgb, false, 3}; return true;
    case DISPLAY_SPACE_CMY: *info = {Space::Cmy, false, 3}; return true;
    case DISPLAY_SPACE_GREEN_DIFF: *info = {Space::GreenDiff, false, 3}; return true;
    case DISPLAY_SPACE_BGR16: *info = {Space::Bgr, true, 3}; return true;
    case DISPLAY_SPACE_CMYK16: *info = {Space::Cmyk, true, 4}; return true;
    case DISPLAY_SPACE_RGB16: *info = {Space::Rgb, true, 3}; return true;
    case DISPLAY_SPACE_CMY16: *info = {Space::Cmy, true, 3}; return true;
    case DISPLAY_SPACE_GREEN_DIFF16: *info = {Space::GreenDiff, true, 3}; return true;
    default: return false;
    }
}

// Samples are read and written through memcpy: rows of 16-bit samples need not be
// aligned.
template <typename T>
inline uint32_t Get(const uint8_t *row, int64_t index) {
    T v;
    std::memcpy(&v, row + index * static_cast<int64_t>(sizeof(T)), sizeof v);
    return v;
}

template <typename T>
inline void Put(uint8_t *row, int64_t index, uint32_t v) {
    const T w = static_cast<T>(v);
    std::memcpy(row + index * static_cast<int64_t>(sizeof(T)), &w, sizeof w);
}

template <typename T>
void Decode(Space space, const uint8_t *row, int64_t first, int32_t n, Chunk *c) {
    constexpr uint32_t kMax = sizeof(T) == 1 ? 0xFFu : 0xFFFFu;
    constexpr uint32_t kHalf = (kMax + 1) / 2;
    switch (space) {
    case Space::Bgr:
        for (int32_t i = 0; i < n; ++i) {
            const int64_t p = (first + i) * 3;
            c->blue[i] = Get<T>(row, p);
            c->green[i] = Get<T>(row, p + 1);
            c->red[i] = Get<T>(row, p + 2);
        }
        break;
    case Space::Rgb:
        for (int32_t i = 0; i < n; ++i) {
            const int64_t p = (first + i) * 3;
            c->red[i] = Get<T>(row, p);
            c->green[i] = Get<T>(row, p + 1);
            c->blue[i] = Get<T>(row, p + 2);
        }
        break;
    case Space::Cmy:
        for (int32_t i = 0; i < n; ++i) {
            const int64_t p = (first + i) * 3;
            c->red[i] = kMax - Get<T>(row, p);
            c->green[i] = kMax - Get<T>(row, p + 1);
            c->blue[i] = kMax - Get<T>(row, p + 2);
        }
        break;
    case Space::Cmyk:
        // Ink beyond the full amount (never made by the way in) gives 0.
        for (int32_t i = 0; i < n; ++i) {
            const int64_t p = (first + i) * 4;
            const uint32_t k = Get<T>(row, p + 3);
            const uint32_t cyan = Get<T>(row, p) + k, magenta = Get<T>(row, p + 1) + k,
                           yellow = Get<T>(row, p + 2) + k;
            c->red[i] = cyan >= kMax ? 0 : kMax - cyan;
            c->green[i] = magenta >= kMax ? 0 : kMax - magenta;
            c->blue[i] = yellow >= kMax ? 0 : kMax - yellow;
        }
        break;
    case Space::GreenDiff:
        for (int32_t i = 0; i < n; ++i) {
            const int64_t p = (first + i) * 3;
            const uint32_t g = Get<T>(row, p);
            c->green[i] = g;
            // Undoes the offset of Encode modulo the sample range: with 8-bit green 200 and a
            // stored 194, 194 + 200 - 128 is 266, and the mask leaves blue 10.
            c->blue[i] = (Get<T>(row, p + 1) + g - kHalf) & kMax;
            c->red[i] = (Get<T>(row, p + 2) + g - kHalf) & kMax;
        }
        break;
    }
}

template <typename T>
void Encode(Space space, uint8_t *row, int64_t first, int32_t n, const Chunk *c) {
    constexpr uint32_t kMax = sizeof(T) == 1 ? 0xFFu : 0xFFFFu;
    constexpr uint32_t kHalf = (kMax + 1) / 2;
    switch (space) {
    case Space::Bgr:
        for (int32_t i = 0; i < n; ++i) {
            const int64_t p = (first + i) * 3;
            Put<T>(row, p, c->blue[i]);
            Put<T>(row, p + 1, c->green[i]);
            Put<T>(row, p + 2, c->red[i]);
        }
        break;
    case Space::Rgb:
        for (int32_t i = 0; i < n; ++i) {
            const int64_t p = (first + i) * 3;
            Put<T>(row, p, c->red[i]);
            Put<T>(row, p + 1, c->green[i]);
            Put<T>(row, p + 2, c->blue[i]);
        }
        break;
    case Space::Cmy:
        for (int32_t i = 0; i < n; ++i) {
            const int64_t p = (first + i) * 3;
            Put<T>(row, p, kMax - c->red[i]);
            Put<T>(row, p + 1, kMax - c->green[i]);
            Put<T>(row, p + 2, kMax - c->blue[i]);
        }
        break;
    case Space::Cmyk:
        for (int32_t i = 0; i < n; ++i) {
            const int64_t p = (first + i) * 4;
            const uint32_t cyan = kMax - c->red[i], magenta = kMax - c->green[i],
                           yellow = kMax - c->blue[i];
            // The smallest ink becomes black and is taken out of all three. Bytes red 200, green
            // 100, blue 50 are inks 55, 155, 205 and are stored as 0, 100, 150, 55.
            uint32_t k = cyan < magenta ? cyan : magenta;
            if (yellow < k) k = yellow;
            Put<T>(row, p, cyan - k);
            Put<T>(row, p + 1, magenta - k);
            Put<T>(row, p + 2, yellow - k);
            Put<T>(row, p + 3, k);
        }
        break;
    case Space::GreenDiff:
        for (int32_t i = 0; i < n; ++i) {
            const int64_t p = (first + i) * 3;
            const uint32_t g = c->green[i];
            Put<T>(row, p, g);
            // The difference may fall below zero, which unsigned wrapping and the mask turn into a
            // sample: 8-bit blue 10 with green 200 is 10 - 200 + 128 = -62, stored as 194.
            Put<T>(row, p + 1, (c->blue[i] - g + kHalf) & kMax);
            Put<T>(row, p + 2, (c->red[i] - g + kHalf) & kMax);
        }
        break;
    }
}

template <typename T>
void Translate(const uint8_t *source, uint8_t *target, int32_t pixels, const SpaceInfo &from,
               const SpaceInfo &to) {
    // A target with wider pixels is filled from the end, so that a row translated in
    // place is read before it is overwritten.
    const bool backward = to.components > from.components;
    // Rounded up in 64 bits, since adding 255 to a count near the int32_t limit would overflow.
    // 600 pixels give 3 chunks, the last of 88 pixels; 0 gives none.
    const int32_t chunks = static_cast<int32_t>((static_cast<int64_t>(pixels) + kChunk - 1) / kChunk);
    Chunk chunk;
    for (int32_t k = 0; k < chunks; ++k) {
        const int32_t index = backward ? chunks - 1 - k : k;
        const int64_t first = static_cast<int64_t>(index) * kChunk;
        const int32_t n = static_cast<int32_t>(pixels - first < kChunk ? pixels - first : kChunk);
        // A chunk is read completely before it is written, so its own source and target bytes may
        // overlap. For 8-bit BGR to CMYK in place, chunk 2 is written from byte 2048 on, past the
        // unread chunks, which end before byte 1536.
        Decode<T>(from.space, source, first, n, &chunk);
        Encode<T>(to.space, target, first, n, &chunk);
    }
}

}  // namespace

// Row lengths are the caller's duty: each row must hold pixelCount times the components of its
// space, in samples of one or two bytes.
extern "C" int32_t TranslateRowColorSpace(const void *sourceRow, void *targetRow,
                                          int32_t pixelCount, int32_t sourceSpace,
                                          int32_t targetSpace) {
    SpaceInfo from, to;
    // The depths are compared last because both infos are filled only by then; they must agree
    // since one sample type serves both rows.
    if (!sourceRow || !targetRow || pixelCount < 0 || !ParseSpace(sourceSpace, &from) ||
        !ParseSpace(targetSpace, &to) || from.deep != to.deep)
        return RES_INVALID_PARAMETER;
    const auto *source = static_cast<const uint8_t *>(sourceRow);
    auto *target = static_cast<uint8_t *>(targetRow);
    if (from.deep)
        Translate<uint16_t>(source, target, pixelCount, from, to);
    else
        Translate<uint8_t>(source, target, pixelCount, from, to);
    return RES_SUCCESS;
}
