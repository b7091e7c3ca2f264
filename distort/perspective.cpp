// Perspective: the work rectangle mapped onto a quadrilateral in two separable passes,
// rows first (each row stretched between the quadrilateral's left and right edges), then
// columns (through the transposed orientation, between its top and bottom edges). Each
// pass shrinks with a fractional box average and stretches linearly; the pixels outside
// the quadrilateral keep the picture's original values or take the fill colour. Bitmaps
// wider than high run the passes transposed, so the first is always the longer side.
#include "distort/distort.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

struct Corners {
    double x[4];
    double y[4];
};

// What one pass knows of its rows: the rectangle in the pass's orientation, the target
// interval of the current row, and its source interval.
struct PassRow {
    int64_t L;
    int64_t R;
    double low;
    double span;
    int64_t sourceStart;  // the source interval [sourceStart, sourceEnd)
    int64_t sourceEnd;
    double sourceScale;   // W - 1 on the rows, the column length on the columns
    bool collapse;        // columns pass with span 0
};

// Keeps a source position within what a 64-bit index holds.
inline int64_t Truncate(double p)
{
    return static_cast<int64_t>(std::clamp(p, -9.0e15, 9.0e15));
}

template <typename T, int Channels>
struct PassPixels {
    const T *src;      // the row being resampled
    const T *original; // the picture's own row (keep mode) at the same place
    const T *fill;     // the fill colour (fill mode), else null
    T *out;
    int32_t mode;
};

// The running state of one line's resampling: its interval, the source index not yet
// taken and the weight left over for it.
template <typename T, int Channels>
struct LineResampler {
    PassRow row;
    int64_t index;
    double weight;
    bool magnify;

    void Start(const PassRow &r)
    {
        row = r;
        index = r.sourceStart;
        weight = 1;
        magnify = r.span > static_cast<double>(r.R - r.L);
    }

    // Output pixel j (position L + j) into o, pixels j taken in increasing order; src(k)
    // is the line's pixel at source index k, fillValue what lies outside.
    template <typename Source>
    void Pixel(int64_t j, const Source &src, const T *fillValue, T *o)
    {
        constexpr double top = static_cast<double>(sizeof(T) == 2 ? 65535 : 255);
        const double d = static_cast<double>(j) - row.low;
        double p;
        if (row.collapse) {
            p = static_cast<double>(row.sourceEnd - 1);
            if (d >= 0)
                row.low = static_cast<double>(row.R);
        } else {
            p = d / row.span * row.sourceScale + static_cast<double>(row.sourceStart);
        }
        if (d < 0 || d >= row.span + 1) {
            std::memcpy(o, fillValue, sizeof(T) * Channels);
            index = Truncate(p);
            return;
        }
        if (magnify) {
            const int64_t x0 = std::clamp<int64_t>(Truncate(p), row.sourceStart, row.sourceEnd - 1);
            const int64_t x1 = std::min(x0 + 1, row.sourceEnd - 1);
            const double f = p - static_cast<double>(x0);
            const T *a = src(x0), *b = src(x1);
            for (int c = 0; c < Channels; ++c) {
                const double v = a[c] * (1 - f) + b[c] * f;
                o[c] = static_cast<T>(std::clamp(v, 0.0, top));
            }
            return;
        }
        // Box average of the source indices from the running one up to trunc(p), the
        // first with the weight left over from the previous pixel, then the fraction of
        // the next; indices outside the source interval count as the fill value.
        // A sample times a weight (below 2) lies well inside 32 bits, so truncation through
        // a 32-bit integer is trunc itself.
        const int64_t n = Truncate(p);
        // Sums padded to an even count, so the divisions can go in pairs.
        constexpr int Lanes = Channels == 3 ? 4 : Channels;
        double sum[Lanes] = {};
        double total = 0;
        auto add = [&](int64_t k, double w) {
            const T *v = k >= row.sourceStart && k < row.sourceEnd ? src(k) : fillValue;
            for (int c = 0; c < Channels; ++c)
                sum[c] += static_cast<double>(static_cast<int32_t>(v[c] * w));
            total += w;
        };
        auto addWhole = [&](int64_t k) {  // weight 1: the samples themselves
            const T *v = src(k);
            for (int c = 0; c < Channels; ++c)
                sum[c] += v[c];
            total += 1;
        };
        auto addRun = [&](int64_t from, int64_t to, const T *v) {  // weight 1, from < to
            const auto count = static_cast<double>(to - from);
            for (int c = 0; c < Channels; ++c)
                sum[c] += v[c] * count;
            total += count;
        };
        int64_t k = index;
        if (k <= n) {
            add(k, weight);
            ++k;
            // The rest at weight 1: runs outside the interval in one step.
            const int64_t before = std::min(n + 1, row.sourceStart);
            if (k < before) {
                addRun(k, before, fillValue);
                k = before;
            }
            const int64_t inside = std::min(n + 1, row.sourceEnd);
            for (; k < inside; ++k)
                addWhole(k);
            if (k <= n) {
                addRun(k, n + 1, fillValue);
                k = n + 1;
            }
        }
        const double w = p - static_cast<double>(n);
        index = k;
        add(k, w);
        weight = 1 - w;
        if (total == 0) {
            std::memcpy(o, fillValue, sizeof(T) * Channels);
            return;
        }
        double q[Lanes];
        for (int c = 0; c < Lanes; ++c)
            q[c] = std::min(sum[c] / total + 0.5, top);
        for (int c = 0; c < Channels; ++c)
            o[c] = static_cast<T>(static_cast<int32_t>(q[c]));
    }
};

// Output pixels j = 0 .. W - 1 of one row (column L + j).
template <typename T, int Channels>
void PerspectiveRow(const PassPixels<T, Channels> &px, PassRow row)
{
    const int64_t W = row.R - row.L;
    if (row.span == static_cast<double>(W)) {
        std::memcpy(px.out + row.L * Channels, px.src + row.L * Channels, sizeof(T) * Channels * size_t(W));
        return;
    }
    LineResampler<T, Channels> line;
    line.Start(row);
    const auto src = [&](int64_t k) { return px.src + k * Channels; };
    for (int64_t j = 0; j < W; ++j) {
        const int64_t x = row.L + j;
        const T *fillValue = px.mode == 1 ? px.original + x * Channels : px.fill;
        line.Pixel(j, src, fillValue, px.out + x * Channels);
    }
}

// ---- the rows of 8-bit colour ----------------------------------------------------------
// PerspectiveRow is the definition; the AVX2 variant keeps its running state and every
// operation on the doubles in the same order, with the source positions of four pixels
// found together (the division exact-rounded in each lane as in the scalar one) and the
// three channels of a pixel in one register of doubles.

using PerspectiveRowBgr8Fn = void (*)(const PassPixels<uint8_t, 3> &px, const PassRow &row);

void PerspectiveRowBgr8Scalar(const PassPixels<uint8_t, 3> &px, const PassRow &row)
{
    PerspectiveRow<uint8_t, 3>(px, row);
}

// The three samples of a pixel (exactly its three bytes) as doubles; the fourth lane 0.
PX_TARGET_AVX2 PX_ALWAYS_INLINE __m256d PixelLanes(const uint8_t *p)
{
    const auto v = static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16);
    return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(v)));
}

// Lanes within 0 .. 255 truncated into the pixel's three bytes.
PX_TARGET_AVX2 PX_ALWAYS_INLINE void StorePixel(__m256d v, uint8_t *o)
{
    const __m128i i32 = _mm256_cvttpd_epi32(v);
    const auto bytes = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packus_epi32(i32, i32), i32)));
    o[0] = static_cast<uint8_t>(bytes);
    o[1] = static_cast<uint8_t>(bytes >> 8);
    o[2] = static_cast<uint8_t>(bytes >> 16);
}

PX_TARGET_AVX2 void PerspectiveRowBgr8Avx2(const PassPixels<uint8_t, 3> &px, const PassRow &row)
{
    const int64_t W = row.R - row.L;
    // A copied row, and the columns' collapsed lines (whose start moves), as defined.
    if (row.span == static_cast<double>(W) || row.collapse) {
        PerspectiveRow<uint8_t, 3>(px, row);
        return;
    }
    const bool magnify = row.span > static_cast<double>(W);
    const int64_t start = row.sourceStart, end = row.sourceEnd;
    const double spanEnd = row.span + 1;
    const __m256d zero = _mm256_setzero_pd(), top = _mm256_set1_pd(255), half = _mm256_set1_pd(0.5);
    const __m256d low = _mm256_set1_pd(row.low), span = _mm256_set1_pd(row.span);
    const __m256d scale = _mm256_set1_pd(row.sourceScale), first = _mm256_set1_pd(static_cast<double>(start));
    const __m256d steps = _mm256_setr_pd(0, 1, 2, 3);
    int64_t index = start;
    double weight = 1;
    alignas(32) double ds[4], ps[4];
    for (int64_t j0 = 0; j0 < W; j0 += 4) {
        const __m256d d = _mm256_sub_pd(_mm256_add_pd(_mm256_set1_pd(static_cast<double>(j0)), steps), low);
        _mm256_store_pd(ds, d);
        _mm256_store_pd(ps, _mm256_add_pd(_mm256_mul_pd(_mm256_div_pd(d, span), scale), first));
        const int64_t count = std::min<int64_t>(4, W - j0);
        for (int64_t m = 0; m < count; ++m) {
            const int64_t x = row.L + j0 + m;
            uint8_t *o = px.out + x * 3;
            const uint8_t *fillValue = px.mode == 1 ? px.original + x * 3 : px.fill;
            const double p = ps[m];
            if (ds[m] < 0 || ds[m] >= spanEnd) {
                std::memcpy(o, fillValue, 3);
                index = Truncate(p);
                continue;
            }
            if (magnify) {
                const int64_t x0 = std::clamp<int64_t>(Truncate(p), start, end - 1);
                const int64_t x1 = std::min(x0 + 1, end - 1);
                const double f = p - static_cast<double>(x0);
                const __m256d v = _mm256_add_pd(_mm256_mul_pd(PixelLanes(px.src + x0 * 3), _mm256_set1_pd(1 - f)),
                                                _mm256_mul_pd(PixelLanes(px.src + x1 * 3), _mm256_set1_pd(f)));
                StorePixel(_mm256_min_pd(_mm256_max_pd(v, zero), top), o);
                continue;
            }
            const auto value = [&](int64_t k) { return k >= start && k < end ? px.src + k * 3 : fillValue; };
            const int64_t n = Truncate(p);
            __m256d sum = zero;
            double total = 0;
            int64_t k = index;
            if (k <= n) {
                sum = _mm256_round_pd(_mm256_mul_pd(PixelLanes(value(k)), _mm256_set1_pd(weight)),
                                      _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
                total += weight;
                ++k;
                const int64_t before = std::min(n + 1, start);
                if (k < before) {
                    const auto run = static_cast<double>(before - k);
                    sum = _mm256_add_pd(sum, _mm256_mul_pd(PixelLanes(fillValue), _mm256_set1_pd(run)));
                    total += run;
                    k = before;
                }
                const int64_t inside = std::min(n + 1, end);
                for (; k < inside; ++k) {
                    sum = _mm256_add_pd(sum, PixelLanes(px.src + k * 3));
                    total += 1;
                }
                if (k <= n) {
                    const auto run = static_cast<double>(n + 1 - k);
                    sum = _mm256_add_pd(sum, _mm256_mul_pd(PixelLanes(fillValue), _mm256_set1_pd(run)));
                    total += run;
                    k = n + 1;
                }
            }
            const double w = p - static_cast<double>(n);
            index = k;
            sum = _mm256_add_pd(sum, _mm256_round_pd(_mm256_mul_pd(PixelLanes(value(k)), _mm256_set1_pd(w)),
                                                     _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
            total += w;
            weight = 1 - w;
            if (total == 0) {
                std::memcpy(o, fillValue, 3);
                continue;
            }
            StorePixel(_mm256_min_pd(_mm256_add_pd(_mm256_div_pd(sum, _mm256_set1_pd(total)), half), top), o);
        }
    }
}

const KernelTable<PerspectiveRowBgr8Fn> kPerspectiveRowBgr8{PerspectiveRowBgr8Scalar, nullptr,
                                                            PerspectiveRowBgr8Avx2};

// A row through the variant picked for 8-bit colour, else the definition.
template <typename T, int Channels>
void ResampleRow(const PassPixels<T, Channels> &px, const PassRow &row, PerspectiveRowBgr8Fn bgr8)
{
    if constexpr (sizeof(T) == 1 && Channels == 3)
        bgr8(px, row);
    else
        PerspectiveRow<T, Channels>(px, row);
}

// The column records of the first pass: for every column the length and first row of
// its span inside the quadrilateral once the rows are done (-1: never reached).
struct ColumnSpans {
    KernelBuffer<int32_t> length;
    KernelBuffer<int32_t> start;
};

struct Line {
    double s;
    double c;
    double at(double i) const { return s * i + c; }
};

// Line y = s i + c through two corners, relative to (L0, T0); a vertical one has slope 1.
Line EdgeLine(double xa, double ya, double xb, double yb, double L0, double T0)
{
    const double den = xa - xb;
    const double s = den == 0 ? 1.0 : (ya - yb) / den;
    return Line{s, (yb - T0) - s * (xb - L0)};
}

struct PassSetup {
    Corners k;
    RECT rect;   // the first pass's rectangle, in its own orientation
    int32_t mode;
    ColorValue fillColor;
};

// Fill of the fill mode: on grey bitmaps (2 red + 5 green + blue + 4) / 8 in the first
// channel, else blue, green, red; each times 257 on 16-bit working samples.
FillColorComponents PerspectiveFill(const BitmapDescriptor *bitmap, ColorValue colour, uint32_t bits)
{
    const uint32_t red = colour & 0xFFu, green = (colour >> 8) & 0xFFu, blue = (colour >> 16) & 0xFFu;
    FillColorComponents f{{blue, green, red}};
    if (IsGrayScaleBitmap(bitmap))
        f = FillColorComponents{{(2 * red + 5 * green + blue + 4) / 8, 0, 0}};
    if (bits == 16)
        for (uint32_t &c : f.channel)
            c *= 257;
    return f;
}

// The target interval of each line of a pass, lines taken in order. The first pass
// also leaves the column records the second reads (so its lines come first, all of them).
class PassLines {
public:
    PassLines(const PassSetup &setup, int32_t pass, ColumnSpans &spans) : pass_(pass)
    {
        const Corners &k = setup.k;
        const RECT &r0 = setup.rect;
        const RECT rect = pass == 0 ? r0 : RECT{r0.top, r0.left, r0.bottom, r0.right};
        L = rect.left;
        T = rect.top;
        W = int64_t{rect.right} - rect.left;
        H = int64_t{rect.bottom} - rect.top;
        const double L0 = r0.left, T0 = r0.top;
        length_ = spans.length.get();
        start_ = spans.start.get();
        if (pass == 0) {
            std::fill(length_, length_ + W, -1);
            std::fill(start_, start_ + W, -1);
            a0_ = k.x[0] - L0;
            b0_ = k.x[1] - L0;
            da_ = ((k.x[2] - L0) - a0_) / static_cast<double>(H - 1);
            db_ = ((k.x[3] - L0) - b0_) / static_cast<double>(H - 1);
        } else {
            left_ = EdgeLine(k.x[0], k.y[0], k.x[2], k.y[2], L0, T0);
            top_ = EdgeLine(k.x[1], k.y[1], k.x[0], k.y[0], L0, T0);
            right_ = EdgeLine(k.x[3], k.y[3], k.x[1], k.y[1], L0, T0);
            bottom_ = EdgeLine(k.x[3], k.y[3], k.x[2], k.y[2], L0, T0);
        }
    }

    // Line i (relative to T); *copy: the line is left as it is.
    PassRow Row(int64_t i, bool *copy)
    {
        const auto lastColumn = static_cast<double>(W - 1);
        PassRow row{L, L + W, 0, 0, L, L + W, lastColumn, false};
        *copy = false;
        const auto fi = static_cast<double>(i);
        if (pass_ == 0) {
            const double low = a0_ + fi * da_;
            const double high = b0_ + fi * db_;
            row.low = low;
            row.span = high - low;
            if (i == 0) {
                const auto c0 = static_cast<int64_t>(std::clamp(low, 0.0, lastColumn));
                const auto c1 = static_cast<int64_t>(std::clamp(std::ceil(high), 0.0, lastColumn));
                for (int64_t c = c0; c <= c1; ++c) {
                    length_[c] = static_cast<int32_t>(H - 1);
                    start_[c] = 0;
                }
            } else {
                const double c1 = std::trunc(low);
                if (c1 >= 0 && c1 < static_cast<double>(W)) {
                    const auto c = static_cast<int64_t>(c1);
                    length_[c] = static_cast<int32_t>(da_ < 0 ? H - 1 - i : i);
                    start_[c] = static_cast<int32_t>(da_ < 0 ? i : 0);
                }
                const double c2 = std::ceil(high);
                if (c2 >= 0 && c2 < static_cast<double>(W)) {
                    const auto c = static_cast<int64_t>(c2);
                    length_[c] = static_cast<int32_t>(db_ < 0 ? i : H - 1 - i);
                    start_[c] = static_cast<int32_t>(db_ < 0 ? 0 : i);
                }
            }
            *copy = row.span == static_cast<double>(W);
            return row;
        }
        if (length_[i] < 0) {
            *copy = true;
            return row;
        }
        double low = top_.at(fi);
        low = std::max(low, left_.s < 0 ? left_.at(fi) : low);
        low = std::max(low, right_.s >= 0 ? right_.at(fi) : low);
        double high = bottom_.at(fi);
        high = std::min(high, left_.s >= 0 ? left_.at(fi) : high);
        high = std::min(high, right_.s < 0 ? right_.at(fi) : high);
        row.low = low;
        row.span = high - low + 0.00005;
        row.sourceStart = L + start_[i];
        row.sourceEnd = L + start_[i] + length_[i] + 1;
        row.sourceScale = length_[i];
        row.collapse = row.span == 0;
        *copy = row.span == static_cast<double>(W);
        return row;
    }

    int64_t L = 0, T = 0, W = 0, H = 0;  // this pass's rectangle

private:
    int32_t pass_;
    int32_t *length_;
    int32_t *start_;
    double a0_ = 0, b0_ = 0, da_ = 0, db_ = 0;
    Line left_{}, top_{}, right_{}, bottom_{};
};

struct PassBuffers {
    RowAccessPtr context;
    RowAccessPtr originalContext;
    KernelBuffer<uint8_t> source;
    KernelBuffer<uint8_t> output;
    KernelBuffer<uint8_t> original;
};

// One pass over `bitmap`; `original` is the picture before the first pass in the same
// orientation (null in the first pass, whose rows are still the original when read).
int32_t PerspectiveImpl(BitmapDescriptor *bitmap, BitmapDescriptor *original, const PassSetup &setup, int32_t pass,
                        ColumnSpans &spans)
{
    PassBuffers b;
    int32_t result = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE, &b.context);
    if (result != RES_SUCCESS)
        return result;
    if (original) {
        result = OpenScopedRowAccess(original, ROW_ACCESS_WHOLE, &b.originalContext);
        if (result != RES_SUCCESS)
            return result;
    }
    RowAccessContext *context = b.context.get();
    const uint32_t channels = GetRowWorkChannels(context);
    const FillColorComponents fillColour = PerspectiveFill(bitmap, setup.fillColor, GetRowWorkBitsPerChannel(context));
    const size_t bytes = size_t{GetRowWorkBytes(context)} + 4 * size_t{channels};
    b.source.reset(static_cast<uint8_t *>(AllocMemory(bytes)));
    if (b.source)
        b.output.reset(static_cast<uint8_t *>(AllocMemory(bytes)));
    if (b.output)
        b.original.reset(static_cast<uint8_t *>(AllocMemory(bytes)));
    if (!b.original)
        return RES_NO_MEMORY;

    PassLines lines(setup, pass, spans);
    result = InitRowProgress(context, pass == 0 ? 0 : 50, pass == 0 ? 50 : 100, bitmap);
    if (result != RES_SUCCESS)
        return result;

    DistortionWork layout{};
    layout.bits = GetRowWorkBitsPerChannel(context);
    layout.channels = channels;
    const size_t rowBytes = GetRowWorkBytes(context);
    const PerspectiveRowBgr8Fn bgr8 = PickKernel(kPerspectiveRowBgr8);
    for (int64_t i = 0; i < lines.H; ++i) {
        const auto y = static_cast<int32_t>(lines.T + i);
        result = ReadRow(context, b.source.get(), y, nullptr, nullptr);
        if (result != RES_SUCCESS)
            return result;
        if (original) {
            result = ReadRow(b.originalContext.get(), b.original.get(), y, nullptr, nullptr);
            if (result != RES_SUCCESS)
                return result;
        } else {
            std::memcpy(b.original.get(), b.source.get(), rowBytes);
        }
        std::memcpy(b.output.get(), b.source.get(), rowBytes);
        bool copyRow = false;
        const PassRow row = lines.Row(i, &copyRow);
        if (!copyRow) {
            DispatchPixelLayout(layout, [&]<typename P, int Channels>() {
                P fill[3];
                for (int c = 0; c < Channels; ++c)
                    fill[c] = static_cast<P>(fillColour.channel[c]);
                const PassPixels<P, Channels> px{reinterpret_cast<const P *>(b.source.get()),
                                                 reinterpret_cast<const P *>(b.original.get()), fill,
                                                 reinterpret_cast<P *>(b.output.get()), setup.mode};
                ResampleRow<P, Channels>(px, row, bgr8);
            });
        }
        result = WriteRow(context, b.output.get(), y, nullptr, 0);
        if (result != RES_SUCCESS)
            return result;
    }
    return RES_SUCCESS;
}

struct OriginalCopy {
    BitmapDescriptor copy{};
    ~OriginalCopy()
    {
        if (copy.flags & BITMAP_FLAG_ALLOCATED)
            FreeBitmap(&copy);
    }
};

// ---- both passes in the bitmap's own orientation ---------------------------------------
// Where the stored rows have the working layout they are read in place, and both passes
// run without turning or copying the bitmap: the first pass's picture is held once, and
// a pass across the rows resamples all its lines together, row by row, each line with a
// resampler of its own. Progress, stops and what a stop leaves are those of the passes
// above: a pass through the turned bitmap that stops leaves nothing of its own, so the
// rows first keep the rows written so far and then the first pass's picture, the columns
// first keep the picture as it was.

struct InPlaceBuffers {
    KernelBuffer<uint8_t> first;    // the first pass's picture, rows of the rectangle
    KernelBuffer<void *> firstRows; // where each of its rows is
    KernelBuffer<uint8_t> output;
    KernelBuffer<int32_t> regionSpans;
    KernelBuffer<uint8_t> lines;    // a resampler per line of the pass across the rows
    KernelBuffer<uint8_t> copied;   // per line: left as it is
};

template <typename T, int Channels>
class InPlacePasses {
public:
    InPlacePasses(RowAccessContext *context, BitmapDescriptor *bitmap, const PassSetup &setup, bool transposed,
                  ColumnSpans &spans, T *const *original, InPlaceBuffers &b, const FillColorComponents &fill)
        : context_(context), bitmap_(bitmap), setup_(setup), transposed_(transposed), spans_(spans), O_(original),
          regionSpans_(b.regionSpans.get()), out_(reinterpret_cast<T *>(b.output.get())),
          lines_(reinterpret_cast<LineResampler<T, Channels> *>(b.lines.get())), copied_(b.copied.get())
    {
        const RECT r = DistortionWorkRect(bitmap);
        PL_ = r.left;
        PT_ = r.top;
        PW_ = int64_t{r.right} - r.left;
        PH_ = int64_t{r.bottom} - r.top;
        rowBytes_ = GetRowWorkBytes(context);
        slot_ = (size_t{rowBytes_} + 4 * Channels) / sizeof(T);
        firstRows_ = reinterpret_cast<T **>(b.firstRows.get());
        for (int64_t j = 0; j < PH_; ++j)
            firstRows_[j] = reinterpret_cast<T *>(b.first.get()) + static_cast<size_t>(j) * slot_;
        for (int c = 0; c < Channels; ++c)
            fill_[c] = static_cast<T>(fill.channel[c]);
    }

    int32_t Run() { return transposed_ ? RunColumnsFirst() : RunRowsFirst(); }

private:
    T *First(int64_t j) const { return firstRows_[j]; }
    const T *FillValue(int64_t j, int64_t x) const
    {
        return setup_.mode == 1 ? O_[j] + x * Channels : fill_;
    }

    // The first pass's row j as the bitmap would hold it once written: unchanged outside
    // the region.
    void KeepOutsideRegion(int64_t j)
    {
        if (!regionSpans_)
            return;
        uint32_t count = 0;
        GetBitmapRegionRowSpans(bitmap_, static_cast<int32_t>(PT_ + j), regionSpans_, &count);
        T *row = First(j);
        const T *own = O_[j];
        const int64_t width = bitmap_->width;
        int64_t from = 0;
        auto keep = [&](int64_t to) {
            if (to > from)
                std::memcpy(row + from * Channels, own + from * Channels, sizeof(T) * Channels * size_t(to - from));
        };
        for (uint32_t i = 0; i + 1 < count; i += 2) {
            const int64_t s = std::clamp<int64_t>(regionSpans_[i], 0, width);
            const int64_t e = std::clamp<int64_t>(regionSpans_[i + 1], 0, width);
            keep(s);
            from = std::max(from, e);
        }
        keep(width);
    }

    int32_t WriteOut(int64_t j) { return WriteRowNoProgress(context_, out_, static_cast<int32_t>(PT_ + j), nullptr, 0); }

    // Rows from .. to - 1 of the rectangle as the first pass left them (or, at the end of
    // the columns first, as the second did); the rows are not used again.
    int32_t WriteFirst(int64_t from, int64_t to)
    {
        for (int64_t j = from; j < to; ++j) {
            const int32_t result = WriteRowNoProgress(context_, First(j), static_cast<int32_t>(PT_ + j), nullptr, 0);
            if (result != RES_SUCCESS)
                return result;
        }
        return RES_SUCCESS;
    }

    // Starts a resampler for each of the pass's lines, in order.
    void StartLines(PassLines &pass)
    {
        for (int64_t i = 0; i < pass.H; ++i) {
            bool copy = false;
            const PassRow row = pass.Row(i, &copy);
            copied_[i] = copy;
            if (!copy)
                lines_[i].Start(row);
        }
    }

    // Position j of every line across the rows (line c is column PL + c) into row `out`;
    // rowOf(i) is row i of the rectangle of the pass's source.
    template <typename Rows>
    void AcrossRow(int64_t j, const Rows &rowOf, T *out)
    {
        for (int64_t c = 0; c < PW_; ++c) {
            if (copied_[c])
                continue;
            const int64_t x = PL_ + c;
            const auto at = [&](int64_t k) { return rowOf(k - PT_) + x * Channels; };
            lines_[c].Pixel(j, at, FillValue(j, x), out + x * Channels);
        }
    }

    // Rows first: each row of the rectangle, then the columns across the rows.
    int32_t RunRowsFirst()
    {
        ProgressRange progress{};
        int32_t result = StartRowsProgress(&progress, 0, 50, bitmap_->height);
        if (result != RES_SUCCESS)
            return result;
        PassLines rows(setup_, 0, spans_);
        for (int64_t j = 0; j < PH_; ++j) {
            bool copy = false;
            const PassRow row = rows.Row(j, &copy);
            T *r = First(j);
            std::memcpy(r, O_[j], rowBytes_);
            if (!copy)
                ResampleRow<T, Channels>(PassPixels<T, Channels>{O_[j], O_[j], fill_, r, setup_.mode}, row, bgr8_);
            KeepOutsideRegion(j);
            result = StepRowsProgress(&progress);
            if (result != RES_SUCCESS) {
                const int32_t written = WriteFirst(0, j + 1);
                return written != RES_SUCCESS ? written : result;
            }
        }
        PassLines columns(setup_, 1, spans_);
        result = StartRowsProgress(&progress, 50, 100, bitmap_->width);
        if (result != RES_SUCCESS) {
            const int32_t written = WriteFirst(0, PH_);
            return written != RES_SUCCESS ? written : result;
        }
        StartLines(columns);
        for (int64_t j = 0; j < PH_; ++j) {
            std::memcpy(out_, First(j), rowBytes_);
            AcrossRow(j, [this](int64_t i) { return static_cast<const T *>(First(i)); }, out_);
            // The stored row j is not read again: the original only serves row j itself.
            result = WriteOut(j);
            if (result != RES_SUCCESS)
                return result;
        }
        for (int64_t c = 0; c < PW_; ++c) {
            result = StepRowsProgress(&progress);
            if (result != RES_SUCCESS) {
                const int32_t written = WriteFirst(0, PH_);
                return written != RES_SUCCESS ? written : result;
            }
        }
        return RES_SUCCESS;
    }

    // Columns first (wider than high): the columns across the rows, then each row.
    int32_t RunColumnsFirst()
    {
        ProgressRange progress{};
        int32_t result = StartRowsProgress(&progress, 0, 50, bitmap_->width);
        if (result != RES_SUCCESS)
            return result;
        PassLines columns(setup_, 0, spans_);
        StartLines(columns);
        for (int64_t j = 0; j < PH_; ++j) {
            T *r = First(j);
            std::memcpy(r, O_[j], rowBytes_);
            AcrossRow(j, [this](int64_t i) { return static_cast<const T *>(O_[i]); }, r);
            KeepOutsideRegion(j);
        }
        for (int64_t c = 0; c < PW_; ++c) {
            result = StepRowsProgress(&progress);
            if (result != RES_SUCCESS)
                return result;
        }
        PassLines rows(setup_, 1, spans_);
        result = StartRowsProgress(&progress, 50, 100, bitmap_->height);
        if (result != RES_SUCCESS)
            return result;
        // Each row replaces its first-pass row, which nothing reads again.
        for (int64_t j = 0; j < PH_; ++j) {
            bool copy = false;
            const PassRow row = rows.Row(j, &copy);
            if (!copy) {
                // The row's pixels outside the rectangle as they are; the rest is written.
                std::memcpy(out_, First(j), sizeof(T) * Channels * size_t(PL_));
                const int64_t right = PL_ + PW_;
                std::memcpy(out_ + right * Channels, First(j) + right * Channels,
                            sizeof(T) * Channels * size_t(bitmap_->width - right));
                ResampleRow<T, Channels>(PassPixels<T, Channels>{First(j), O_[j], fill_, out_, setup_.mode}, row, bgr8_);
                std::swap(firstRows_[j], out_);
            }
            result = StepRowsProgress(&progress);
            if (result != RES_SUCCESS)
                return result;
        }
        return WriteFirst(0, PH_);
    }

    RowAccessContext *context_;
    BitmapDescriptor *bitmap_;
    const PassSetup &setup_;
    bool transposed_;
    ColumnSpans &spans_;
    T *const *O_;          // the stored rows of the rectangle: the original until written
    int32_t *regionSpans_; // null without a region
    T *out_;
    LineResampler<T, Channels> *lines_;
    uint8_t *copied_;
    T **firstRows_ = nullptr;
    T fill_[3] = {};
    const PerspectiveRowBgr8Fn bgr8_ = PickKernel(kPerspectiveRowBgr8);
    int64_t PL_ = 0, PT_ = 0, PW_ = 0, PH_ = 0;
    uint32_t rowBytes_ = 0;
    size_t slot_ = 0;
};

// Both passes in place when the stored rows have the working layout (*done then true);
// otherwise nothing is changed and *done is false.
int32_t PerspectiveInPlace(BitmapDescriptor *bitmap, const PassSetup &setup, bool transposed, bool *done)
{
    *done = false;
    RowAccessPtr context;
    int32_t result = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE, &context);
    if (result != RES_SUCCESS)
        return result;
    const RECT r = DistortionWorkRect(bitmap);
    const auto rows = static_cast<size_t>(int64_t{r.bottom} - r.top);
    const auto columns = static_cast<size_t>(int64_t{r.right} - r.left);
    InPlaceBuffers b;
    b.output.reset(static_cast<uint8_t *>(AllocRowBuffer(context.get())));
    if (!b.output)
        return RES_NO_MEMORY;
    // The stored rows themselves, or a copy (then the passes above do the work).
    KernelBuffer<void *> original = AllocKernelArray<void *>(rows);
    if (!original)
        return RES_NO_MEMORY;
    for (size_t j = 0; j < rows; ++j) {
        original.get()[j] = ReadRowDirect(context.get(), b.output.get(), static_cast<int32_t>(r.top + j), nullptr,
                                          nullptr);
        if (original.get()[j] == b.output.get())
            return RES_SUCCESS;
    }
    *done = true;

    const uint32_t channels = GetRowWorkChannels(context.get());
    const uint32_t bits = GetRowWorkBitsPerChannel(context.get());
    const size_t slotBytes = size_t{GetRowWorkBytes(context.get())} + 4 * size_t{channels};
    // One line per column of the rectangle crosses the rows.
    const size_t lineBytes = bits == 16 ? (channels == 1 ? sizeof(LineResampler<uint16_t, 1>)
                                                         : sizeof(LineResampler<uint16_t, 3>))
                                        : (channels == 1 ? sizeof(LineResampler<uint8_t, 1>)
                                                         : sizeof(LineResampler<uint8_t, 3>));
    ColumnSpans spans;
    const size_t firstColumns = transposed ? rows : columns;
    spans.length = AllocKernelArray<int32_t>(firstColumns);
    if (spans.length)
        spans.start = AllocKernelArray<int32_t>(firstColumns);
    if (!spans.start || rows > SIZE_MAX / slotBytes || columns > SIZE_MAX / lineBytes)
        return RES_NO_MEMORY;
    b.first.reset(static_cast<uint8_t *>(AllocMemory(rows * slotBytes)));
    if (b.first)
        b.firstRows = AllocKernelArray<void *>(rows);
    if (b.firstRows)
        b.lines.reset(static_cast<uint8_t *>(AllocMemory(columns * lineBytes)));
    if (b.lines)
        b.copied.reset(static_cast<uint8_t *>(AllocMemory(columns)));
    if (b.copied && BitmapHasRegion(bitmap))
        b.regionSpans.reset(AllocRowSpanBuffer(context.get()));
    if (!b.copied || (BitmapHasRegion(bitmap) && !b.regionSpans))
        return RES_NO_MEMORY;
    const FillColorComponents fill = PerspectiveFill(bitmap, setup.fillColor, bits);
    DistortionWork layout{};
    layout.bits = bits;
    layout.channels = channels;
    DispatchPixelLayout(layout, [&]<typename T, int Channels>() {
        InPlacePasses<T, Channels> passes(context.get(), bitmap, setup, transposed, spans,
                                          reinterpret_cast<T *const *>(original.get()), b, fill);
        result = passes.Run();
    });
    return result;
}

int32_t PerspectiveWork(BitmapDescriptor *bitmap, const PerspectiveCorners &c, ColorValue fillColor, uint32_t mode)
{
    RECT rect = DistortionWorkRect(bitmap);
    const int32_t xs[4] = {c.x0, c.x1, c.x2, c.x3};
    const int32_t ys[4] = {c.y0, c.y1, c.y2, c.y3};
    for (int n = 0; n < 4; ++n)
        if (xs[n] < rect.left || xs[n] > rect.right || ys[n] < rect.top || ys[n] > rect.bottom)
            return RES_INVALID_PARAMETER;
    if (!(bitmap->flags & BITMAP_FLAG_ALLOCATED))
        return RES_FAILURE;

    PassSetup setup{};
    setup.mode = static_cast<int32_t>(mode);
    setup.fillColor = fillColor;
    for (int n = 0; n < 4; ++n) {
        setup.k.x[n] = xs[n];
        setup.k.y[n] = ys[n];
    }
    const bool transposed = bitmap->width > bitmap->height;
    if (transposed) {
        std::swap(rect.left, rect.top);
        std::swap(rect.right, rect.bottom);
        for (int n = 0; n < 4; ++n)
            std::swap(setup.k.x[n], setup.k.y[n]);
        std::swap(setup.k.x[1], setup.k.x[2]);
        std::swap(setup.k.y[1], setup.k.y[2]);
    }
    setup.rect = rect;
    // A single row: the left and right edges' steps per row would divide by zero.
    if (int64_t{rect.bottom} - rect.top <= 1)
        return RES_SUCCESS;

    bool done = false;
    const int32_t inPlace = PerspectiveInPlace(bitmap, setup, transposed, &done);
    if (done || inPlace != RES_SUCCESS)
        return inPlace;

    const int32_t first = transposed ? BITMAP_ORIENTATION_LEFT_TOP : BITMAP_ORIENTATION_TOP_LEFT;
    const int32_t second = transposed ? BITMAP_ORIENTATION_TOP_LEFT : BITMAP_ORIENTATION_LEFT_TOP;
    return WorkInOrientation(bitmap, first, [&](BitmapDescriptor *b) {
        ColumnSpans spans;
        const auto W = static_cast<size_t>(int64_t{rect.right} - rect.left);
        spans.length = AllocKernelArray<int32_t>(W);
        if (spans.length)
            spans.start = AllocKernelArray<int32_t>(W);
        if (!spans.start)
            return static_cast<int32_t>(RES_NO_MEMORY);
        // The picture before the first pass, stored as the second pass reads it.
        OriginalCopy original;
        int32_t result = ChangeBitmapOrientation(&original.copy, b, PX_DESCRIPTOR_SIZE, second, 7);
        if (result != RES_SUCCESS)
            return result;
        result = PerspectiveImpl(b, nullptr, setup, 0, spans);
        if (result != RES_SUCCESS)
            return result;
        return WorkInOrientation(
            b, second, [&](BitmapDescriptor *t) { return PerspectiveImpl(t, &original.copy, setup, 1, spans); });
    });
}

} // namespace

PX_EXPORT int32_t PXAPI PX_PerspectiveBitmap(BitmapDescriptor *bitmap, const PerspectiveCorners *corners,
                                             ColorValue fillColor, uint32_t mode)
{
    if (!bitmap)
        return RES_NULL_POINTER;
    if (bitmap->size != PX_DESCRIPTOR_SIZE)
        return RES_INVALID_STRUCT_SIZE;
    if (bitmap->flags & BITMAP_FLAG_SIGNED)
        return RES_SIGNED_DATA_NOT_SUPPORTED;
    if (!corners)
        return RES_INVALID_PARAMETER;
    const PerspectiveCorners c = *corners;
    if (!(c.x0 < c.x1 && c.y0 < c.y2 && c.y1 < c.y3 && c.x2 < c.x3))
        return RES_INVALID_PARAMETER;
    if (mode != PERSPECTIVE_MODE_KEEP && mode != PERSPECTIVE_MODE_FILL)
        return RES_INVALID_PARAMETER;
    return WorkInOrientation(bitmap, BITMAP_ORIENTATION_TOP_LEFT,
                             [&](BitmapDescriptor *b) { return PerspectiveWork(b, c, fillColor, mode); });
}
