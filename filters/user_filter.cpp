// User filter: a caller's rectangular window of weights with an anchor anywhere in it;
// weighted sum, weighted maximum or weighted minimum over the window.
#include "filters/filters.h"
#include "filters/blur_kernels.h"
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

// Copies pixel columns[j] of a read row to pixel j of a gathered row. The columns clamp
// one run of the row: edge pixels repeated before and after it, the run in one copy.
template <typename T>
void GatherRow(const T *source, T *destination, const int32_t *columns, size_t count,
               uint32_t channels) {
    size_t j = 0;
    for (; j < count && (j + 1 == count || columns[j + 1] == columns[j]); ++j)
        std::memcpy(destination + j * channels, source + static_cast<size_t>(columns[j]) * channels,
                    channels * sizeof(T));
    size_t run = j;
    while (run + 1 < count && columns[run + 1] == columns[run] + 1) ++run;
    if (j < count) {
        std::memcpy(destination + j * channels, source + static_cast<size_t>(columns[j]) * channels,
                    (run - j + 1) * channels * sizeof(T));
        j = run + 1;
    }
    for (; j < count; ++j)
        std::memcpy(destination + j * channels, source + static_cast<size_t>(columns[j]) * channels,
                    channels * sizeof(T));
}

// A weighted sum whose weights are all one value w is w times the window's sum, which
// running sums give for any window size: per gathered row the sums of kw pixels, and
// down the ring a column accumulator that takes in the newest row and lets the oldest go.
// 8-bit sums wrap in 32 bits as the products' sum does (in 16 bits where the whole window
// fits them); 16-bit ones are exact in 64 bits and, while w x sample and the whole sum
// stay exact in the products' 32 bits and in double, give the cell-by-cell sum's double.
struct BoxSums {
    int32_t weight = 0;
    bool narrow = false;           // 8-bit samples whose window sums fit 16 bits
    void *prefix = nullptr;        // (gathered + 1) x channels running totals of a row
    void *rows = nullptr;          // kh rows of columns x channels window sums, by ring slot
    void *accumulator = nullptr;   // columns x channels: row sums' width, 64 bits for 16-bit samples
};

bool IsBoxKernel(const UserFilterKernel *filter, uint32_t bits, int32_t *weight) {
    if (filter->type != USER_FILTER_SUM)
        return false;
    const uint64_t cells = uint64_t{filter->width} * filter->height;
    const int32_t w = filter->matrix[0];
    for (uint64_t i = 1; i < cells; ++i)
        if (filter->matrix[i] != w)
            return false;
    // A row's window sum must fit the 32-bit running totals.
    if (uint64_t{filter->width} * 65535 > UINT32_MAX)
        return false;
    if (bits == 16) {
        const uint64_t magnitude = static_cast<uint64_t>(w < 0 ? -int64_t{w} : int64_t{w});
        if (magnitude > 32767 || static_cast<double>(magnitude) * 65535.0 * static_cast<double>(cells) >= 9007199254740992.0)
            return false;
    }
    *weight = w;
    return true;
}

// The window sums of one gathered row for the rectangle's columns.
template <typename T, typename S>
void BoxRowSums(const T *gathered, S *prefix, S *sums, size_t columns, uint32_t kw, uint32_t channels) {
    for (uint32_t c = 0; c < channels; ++c) prefix[c] = 0;
    const size_t samples = (columns + kw - 1) * channels;
    if constexpr (sizeof(T) == 2)
        PickKernel(kRunningTotals16To32)(gathered, prefix + channels, samples, channels);
    else if constexpr (sizeof(S) == 2)
        PickKernel(kRunningTotals8To16)(gathered, prefix + channels, samples, channels);
    else
        PickKernel(kRunningTotals8To32)(gathered, prefix + channels, samples, channels);
    if constexpr (sizeof(S) == 2)
        PickKernel(kWindowDifference16)(prefix, sums, columns * channels, static_cast<size_t>(kw) * channels);
    else
        PickKernel(kWindowDifference)(prefix, sums, columns * channels, static_cast<size_t>(kw) * channels);
}

template <typename S>
void BoxAccumulate(S *acc, const S *add, size_t n) {
    if constexpr (sizeof(S) == 2)
        PickKernel(kAccumulateAdd16)(acc, add, n);
    else
        PickKernel(kAccumulateAdd32)(acc, add, n);
}

// One output row: the accumulator holds the window but its newest row, which goes in;
// then the oldest row's sums leave it.
template <typename S>
void BoxOutput8(const UserWindow &w, int32_t weight, S *acc, const S *newest, const S *oldest, uint8_t *out,
                size_t samples) {
    if (weight == 1 && w.offset == 0 && uint64_t{w.kw} * w.kh * 255 <= INT32_MAX) {
        // Sums that stay non-negative: the box mean's own step.
        if constexpr (sizeof(S) == 2)
            PickKernel(kStepMeansNarrow8)(acc, newest, oldest, out, samples, w.divisor, 255);
        else
            PickKernel(kStepMeans8)(acc, newest, oldest, out, samples, w.divisor, 255);
        return;
    }
    BoxAccumulate(acc, newest, samples);
    const uint32_t m = static_cast<uint32_t>(weight);
    for (size_t i = 0; i < samples; ++i) {
        const int64_t value = DivideTruncating(static_cast<int32_t>(m * acc[i]), w.divisor) + w.offset;
        out[i] = static_cast<uint8_t>(std::clamp<int64_t>(value, 0, 255));
        acc[i] = static_cast<S>(acc[i] - oldest[i]);
    }
}

void BoxOutput16(const UserWindow &w, int32_t weight, uint64_t *acc, const uint32_t *newest, const uint32_t *oldest,
                 uint16_t *out, size_t samples) {
    const double scale = 1.0 / static_cast<double>(w.divisor);
    for (size_t i = 0; i < samples; ++i) {
        acc[i] += newest[i];
        const double value = static_cast<double>(static_cast<int64_t>(acc[i]) * weight) * scale + w.offset;
        out[i] = value < 0.0 ? 0 : (value > 65535.0 ? 65535 : static_cast<uint16_t>(value));
        acc[i] -= oldest[i];
    }
}

// The box kernel's part of one read row, gathered into `gathered`: its window sums into
// ring slot `slot`; once the ring holds the whole window (ready), the output row.
template <typename T, typename S>
void BoxStep(const BoxSums &box, const UserWindow &w, const T *gathered, uint32_t slot, uint32_t next, bool ready,
             size_t samples, uint32_t channels, T *out) {
    S *rows = static_cast<S *>(box.rows);
    S *sums = rows + static_cast<size_t>(slot) * samples;
    BoxRowSums(gathered, static_cast<S *>(box.prefix), sums, w.columns, w.kw, channels);
    const S *oldest = rows + static_cast<size_t>(next) * samples;
    if constexpr (sizeof(T) == 2) {
        auto *acc = static_cast<uint64_t *>(box.accumulator);
        if (ready) {
            BoxOutput16(w, box.weight, acc, sums, oldest, out, samples);
        } else {
            for (size_t i = 0; i < samples; ++i) acc[i] += sums[i];
        }
    } else {
        S *acc = static_cast<S *>(box.accumulator);
        if (ready)
            BoxOutput8(w, box.weight, acc, sums, oldest, out, samples);
        else
            BoxAccumulate(acc, sums, samples);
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
    BoxSums box;                     // the running sums of a box kernel
};

void FreeUserFilterBuffers(RowAccessContext *context, UserFilterBuffers &b) {
    if (context != nullptr)
        CloseRowAccess(context);
    for (void *block : {static_cast<void *>(b.scratch), static_cast<void *>(b.ring),
                        static_cast<void *>(b.windowRows), static_cast<void *>(b.ringRows),
                        static_cast<void *>(b.matrix), static_cast<void *>(b.columns), b.output,
                        static_cast<void *>(b.box.prefix), static_cast<void *>(b.box.rows), b.box.accumulator})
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
    int32_t weight = 0;
    const bool box = !tooLarge && IsBoxKernel(filter, bits, &weight);
    const size_t samples = static_cast<size_t>(columns) * channels;
    if (box) {
        b.box.weight = weight;
        b.box.narrow = bits == 8 && uint64_t{kw} * kh * 255 <= UINT16_MAX;
        const size_t sumBytes = b.box.narrow ? 2 : 4;
        b.box.prefix = AllocMemory((gathered + 1) * channels * sumBytes);
        b.box.rows = samples <= SIZE_MAX / 4 / kh ? AllocMemory(std::max<size_t>(1, samples * kh) * sumBytes) : nullptr;
        b.box.accumulator = AllocMemoryFlags(std::max<size_t>(1, samples) * (bits == 16 ? 8 : sumBytes), 1);
    }
    if (tooLarge || !b.scratch || !b.ring || !b.windowRows || !b.ringRows || !b.matrix ||
        !b.columns || !b.output || (box && (!b.box.prefix || !b.box.rows || !b.box.accumulator))) {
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
        if (box) {
            // The new row's window sums; the window's rows go into the accumulator.
            const uint32_t next = slot + 1 == kh ? 0 : slot + 1;
            const bool ready = j >= int64_t{kh} - 1;
            if (bits == 16)
                BoxStep<uint16_t, uint32_t>(b.box, window, static_cast<const uint16_t *>(b.ringRows[slot]), slot, next,
                                            ready, samples, channels, reinterpret_cast<uint16_t *>(outputAtLeft));
            else if (b.box.narrow)
                BoxStep<uint8_t, uint16_t>(b.box, window, static_cast<const uint8_t *>(b.ringRows[slot]), slot, next,
                                           ready, samples, channels, outputAtLeft);
            else
                BoxStep<uint8_t, uint32_t>(b.box, window, static_cast<const uint8_t *>(b.ringRows[slot]), slot, next,
                                           ready, samples, channels, outputAtLeft);
            slot = next;
            if (!ready)
                continue;
        } else {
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
        }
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
