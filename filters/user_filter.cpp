// User filter: a caller's rectangular window of weights with an anchor anywhere in it;
// weighted sum, weighted maximum or weighted minimum over the window.
#include "filters/filters.h"
#include "frame/scoped.h"

#include <algorithm>
#include <cstring>

namespace {

// Limits of the weighted maximum and minimum: 100 times the largest sample.
constexpr int64_t kLimit8 = 25500;
constexpr int64_t kLimit16 = 6553500;

// One output row's view of the window. Every window row is gathered so that pixel j is
// image column left - cx + j, clamped into the bitmap: output column left + x uses
// pixels x .. x + kw - 1 of each row.
struct UserWindow {
    const void *const *rows;  // kh gathered rows in window order
    const int32_t *matrix;    // kh rows of kw weights
    uint32_t kw;
    uint32_t kh;
    uint32_t divisor;
    int32_t offset;
    uint32_t columns;         // right - left
};

template <typename T>
constexpr int64_t SampleMax() {
    return sizeof(T) == 2 ? 65535 : 255;
}

template <typename T>
constexpr int64_t Limit() {
    return sizeof(T) == 2 ? kLimit16 : kLimit8;
}

inline int64_t DivideTruncating(int64_t value, uint32_t divisor) {
    if (divisor == 1)
        return value;
    return value / static_cast<int64_t>(divisor);
}

// Weighted sum on 8-bit samples: 32-bit sum, truncating division, offset, clamp.
template <uint32_t Channels>
void UserFilterSum8Core(const UserWindow &w, uint8_t *out) {
    for (uint32_t x = 0; x < w.columns; ++x) {
        for (uint32_t c = 0; c < Channels; ++c) {
            uint32_t s = 0;
            for (uint32_t r = 0; r < w.kh; ++r) {
                const uint8_t *row = static_cast<const uint8_t *>(w.rows[r]) +
                                     static_cast<size_t>(x) * Channels + c;
                const int32_t *weights = w.matrix + static_cast<size_t>(r) * w.kw;
                for (uint32_t k = 0; k < w.kw; ++k)
                    s += static_cast<uint32_t>(weights[k]) * row[static_cast<size_t>(k) * Channels];
            }
            const int64_t value =
                DivideTruncating(static_cast<int32_t>(s), w.divisor) + w.offset;
            out[static_cast<size_t>(x) * Channels + c] =
                static_cast<uint8_t>(std::clamp<int64_t>(value, 0, 255));
        }
    }
}

// Weighted sum on 16-bit samples in double precision; the products stay 32-bit.
template <uint32_t Channels>
void UserFilterSum16Core(const UserWindow &w, uint16_t *out) {
    const double scale = 1.0 / static_cast<double>(w.divisor);
    for (uint32_t x = 0; x < w.columns; ++x) {
        for (uint32_t c = 0; c < Channels; ++c) {
            double s = 0.0;
            for (uint32_t r = 0; r < w.kh; ++r) {
                const uint16_t *row = static_cast<const uint16_t *>(w.rows[r]) +
                                      static_cast<size_t>(x) * Channels + c;
                const int32_t *weights = w.matrix + static_cast<size_t>(r) * w.kw;
                for (uint32_t k = 0; k < w.kw; ++k)
                    s += static_cast<int32_t>(static_cast<uint32_t>(weights[k]) *
                                              row[static_cast<size_t>(k) * Channels]);
            }
            const double value = s * scale + w.offset;
            uint16_t sample;
            if (value < 0.0)
                sample = 0;
            else if (value > 65535.0)
                sample = 65535;
            else
                sample = static_cast<uint16_t>(value);
            out[static_cast<size_t>(x) * Channels + c] = sample;
        }
    }
}

// Weighted maximum (Max true) or minimum: the scan over the window in order stops as soon
// as the running value passes the limit (maximum) or drops below 1 (minimum).
template <typename T, bool Max>
void UserFilterExtremeCore(const UserWindow &w, T *out, uint32_t channels) {
    const int64_t limit = Limit<T>();
    for (uint32_t x = 0; x < w.columns; ++x) {
        for (uint32_t c = 0; c < channels; ++c) {
            int32_t m = Max ? 0 : static_cast<int32_t>(limit);
            bool done = false;
            for (uint32_t r = 0; r < w.kh && !done; ++r) {
                const T *row = static_cast<const T *>(w.rows[r]) +
                               static_cast<size_t>(x) * channels + c;
                const int32_t *weights = w.matrix + static_cast<size_t>(r) * w.kw;
                for (uint32_t k = 0; k < w.kw; ++k) {
                    const int32_t p = static_cast<int32_t>(static_cast<uint32_t>(weights[k]) *
                                                           row[static_cast<size_t>(k) * channels]);
                    if (Max ? p > m : p < m) {
                        m = p;
                        if (Max ? m > limit : m < 1) {
                            done = true;
                            break;
                        }
                    }
                }
            }
            const int64_t value = DivideTruncating(m, w.divisor) + w.offset;
            out[static_cast<size_t>(x) * channels + c] =
                static_cast<T>(std::clamp<int64_t>(value, 0, SampleMax<T>()));
        }
    }
}

void UserFilterSum8x3(const UserWindow &w, uint8_t *out) { UserFilterSum8Core<3>(w, out); }
void UserFilterSum8(const UserWindow &w, uint8_t *out) { UserFilterSum8Core<1>(w, out); }
void UserFilterMax8(const UserWindow &w, uint8_t *out, uint32_t channels) {
    UserFilterExtremeCore<uint8_t, true>(w, out, channels);
}
void UserFilterMin8(const UserWindow &w, uint8_t *out, uint32_t channels) {
    UserFilterExtremeCore<uint8_t, false>(w, out, channels);
}
void UserFilterSum16x3(const UserWindow &w, uint16_t *out) { UserFilterSum16Core<3>(w, out); }
void UserFilterSum16(const UserWindow &w, uint16_t *out) { UserFilterSum16Core<1>(w, out); }
void UserFilterMax16(const UserWindow &w, uint16_t *out, uint32_t channels) {
    UserFilterExtremeCore<uint16_t, true>(w, out, channels);
}
void UserFilterMin16(const UserWindow &w, uint16_t *out, uint32_t channels) {
    UserFilterExtremeCore<uint16_t, false>(w, out, channels);
}

void UserFilterRow8(const UserWindow &w, uint8_t *out, uint32_t type, uint32_t channels) {
    if (type == USER_FILTER_SUM)
        channels == 3 ? UserFilterSum8x3(w, out) : UserFilterSum8(w, out);
    else if (type == USER_FILTER_MAX)
        UserFilterMax8(w, out, channels);
    else
        UserFilterMin8(w, out, channels);
}

void UserFilterRow16(const UserWindow &w, uint16_t *out, uint32_t type, uint32_t channels) {
    if (type == USER_FILTER_SUM)
        channels == 3 ? UserFilterSum16x3(w, out) : UserFilterSum16(w, out);
    else if (type == USER_FILTER_MAX)
        UserFilterMax16(w, out, channels);
    else
        UserFilterMin16(w, out, channels);
}

// Copies pixel columns[j] of a read row to pixel j of a gathered row.
template <typename T>
void GatherRow(const T *source, T *destination, const int32_t *columns, size_t count,
               uint32_t channels) {
    for (size_t j = 0; j < count; ++j) {
        const T *from = source + static_cast<size_t>(columns[j]) * channels;
        T *to = destination + j * channels;
        for (uint32_t c = 0; c < channels; ++c)
            to[c] = from[c];
    }
}

struct UserFilterBuffers {
    uint8_t *scratch = nullptr;      // one row as read
    uint8_t *ring = nullptr;         // kh gathered rows
    void **windowRows = nullptr;     // kh row pointers in window order
    void **ringRows = nullptr;       // kh row pointers in ring order
    int32_t *matrix = nullptr;       // kh x kw weights
    int32_t *columns = nullptr;      // source column of each gathered pixel
    void *output = nullptr;
};

void FreeUserFilterBuffers(RowAccessContext *context, UserFilterBuffers &b) {
    if (context != nullptr)
        CloseRowAccess(context);
    for (void *block : {static_cast<void *>(b.scratch), static_cast<void *>(b.ring),
                        static_cast<void *>(b.windowRows), static_cast<void *>(b.ringRows),
                        static_cast<void *>(b.matrix), static_cast<void *>(b.columns), b.output})
        if (block != nullptr)
            FreeMemory(block);
    b = UserFilterBuffers{};
}

} // namespace

int32_t UserFilterImpl(BitmapDescriptor *bitmap, const UserFilterKernel *filter) {
    RowAccessContext *context = nullptr;
    int32_t result = OpenRowAccess(bitmap, &context, ROW_ACCESS_WHOLE);
    if (result != 1)
        return result;

    const uint32_t channels = GetRowWorkChannels(context);
    const uint32_t bits = GetRowWorkBitsPerChannel(context);
    const size_t rowBytes = GetRowWorkBytes(context);
    const size_t pixelBytes = static_cast<size_t>(channels) * (bits / 8);
    const uint32_t kw = filter->width;
    const uint32_t kh = filter->height;
    const int32_t width = bitmap->width;
    const int32_t height = bitmap->height;

    RECT rect{0, 0, width, height};
    GetBitmapRegionBounds(bitmap, nullptr, &rect);
    const uint32_t columns = rect.right > rect.left ? static_cast<uint32_t>(rect.right - rect.left) : 0;
    const size_t gathered = static_cast<size_t>(columns) + kw - 1;

    UserFilterBuffers b;
    const uint64_t cells = uint64_t{kw} * kh;
    const bool tooLarge = cells > SIZE_MAX / sizeof(int32_t) ||
                          gathered > SIZE_MAX / pixelBytes / kh;
    if (!tooLarge) {
        b.scratch = static_cast<uint8_t *>(AllocMemory(rowBytes + 4 * static_cast<size_t>(channels)));
        b.ring = static_cast<uint8_t *>(AllocMemory(std::max<size_t>(1, gathered * pixelBytes * kh)));
        b.windowRows = static_cast<void **>(AllocMemory(sizeof(void *) * kh));
        b.ringRows = static_cast<void **>(AllocMemory(sizeof(void *) * kh));
        b.matrix = static_cast<int32_t *>(AllocMemory(static_cast<size_t>(cells) * sizeof(int32_t)));
        b.columns = static_cast<int32_t *>(AllocMemory(gathered * sizeof(int32_t)));
        b.output = AllocRowBuffer(context);
    }
    if (tooLarge || !b.scratch || !b.ring || !b.windowRows || !b.ringRows || !b.matrix ||
        !b.columns || !b.output) {
        FreeUserFilterBuffers(context, b);
        return RES_NO_MEMORY;
    }
    std::memcpy(b.matrix, filter->matrix, static_cast<size_t>(cells) * sizeof(int32_t));
    std::memset(b.output, 0, rowBytes);
    for (uint32_t i = 0; i < kh; ++i)
        b.ringRows[i] = b.ring + static_cast<size_t>(i) * gathered * pixelBytes;
    for (size_t j = 0; j < gathered; ++j)
        b.columns[j] = static_cast<int32_t>(std::clamp<int64_t>(
            int64_t{rect.left} - filter->centerX + static_cast<int64_t>(j), 0, width - 1));

    result = BitmapHasRegion(bitmap) ? InitRegionRowProgressFull(context, bitmap)
                                     : InitRowProgressFull(context, bitmap);
    if (result != 1) {
        FreeUserFilterBuffers(context, b);
        return result;
    }

    const UserWindow window{const_cast<const void *const *>(b.windowRows), b.matrix, kw, kh,
                            filter->divisor, filter->offset, columns};
    uint8_t *outputAtLeft = static_cast<uint8_t *>(b.output) + static_cast<size_t>(rect.left) * pixelBytes;
    const int64_t firstRead = int64_t{rect.top} - filter->centerY;
    const int64_t outputRows = rect.bottom > rect.top ? rect.bottom - rect.top : 0;
    uint32_t slot = 0;
    uint32_t centre = kh / 2;
    int32_t y = rect.top;
    for (int64_t j = 0; outputRows > 0 && j < outputRows + kh - 1; ++j) {
        const int32_t imageRow = static_cast<int32_t>(std::clamp<int64_t>(firstRead + j, 0, height - 1));
        result = ReadRow(context, b.scratch, imageRow, nullptr, nullptr);
        if (result != 1)
            break;
        if (bits == 16)
            GatherRow(reinterpret_cast<const uint16_t *>(b.scratch),
                      static_cast<uint16_t *>(b.ringRows[slot]), b.columns, gathered, channels);
        else
            GatherRow(b.scratch, static_cast<uint8_t *>(b.ringRows[slot]), b.columns, gathered,
                      channels);
        slot = slot + 1 == kh ? 0 : slot + 1;
        if (j < int64_t{kh} - 1)
            continue;

        UnrollRowRingCentered(b.ringRows, b.windowRows, static_cast<int32_t>(kh),
                              static_cast<int32_t>(centre));
        centre = centre + 1 == kh ? 0 : centre + 1;
        if (bits == 16)
            UserFilterRow16(window, reinterpret_cast<uint16_t *>(outputAtLeft), filter->type, channels);
        else
            UserFilterRow8(window, outputAtLeft, filter->type, channels);
        result = WriteRow(context, b.output, y, nullptr, 0);
        if (result != 1)
            break;
        ++y;
    }
    FreeUserFilterBuffers(context, b);
    if (result != 1)
        return result;
    MarkBitmapModified(bitmap);
    return 1;
}

PX_EXPORT int32_t PXAPI PX_UserFilterBitmap(BitmapDescriptor *bitmap,
                                            const UserFilterKernel *filter) {
    if (const int32_t entry =
            CheckBitmapEntry(bitmap, ENTRY_NULL_IS_FAILURE | ENTRY_REFUSE_SIGNED);
        entry != RES_SUCCESS)
        return entry;
    if (const int32_t entry = CheckRecordEntry(filter, USER_FILTER_KERNEL_SIZE);
        entry != RES_SUCCESS)
        return entry;
    if (filter->height == 0 || filter->width == 0 ||
        filter->centerY >= static_cast<int32_t>(filter->height) ||
        filter->centerX >= static_cast<int32_t>(filter->width) || filter->divisor == 0 ||
        filter->type > USER_FILTER_MIN)
        return RES_INVALID_PARAMETER;

    return WorkInOrientation(bitmap, 1, [&](BitmapDescriptor *b) { return UserFilterImpl(b, filter); });
}
