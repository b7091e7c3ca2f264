// Perspective: the work rectangle mapped onto a quadrilateral in two separable passes,
// rows first (each row stretched between the quadrilateral's left and right edges), then
// columns (through the transposed orientation, between its top and bottom edges). Each
// pass shrinks with a fractional box average and stretches linearly; the pixels outside
// the quadrilateral keep the picture's original values or take the fill colour. Bitmaps
// wider than high run the passes transposed, so the first is always the longer side.
#include "distort/distort.h"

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

// Output pixels j = 0 .. W - 1 of one row (column L + j).
template <typename T, int Channels>
void PerspectiveRow(const PassPixels<T, Channels> &px, PassRow row)
{
    const int64_t W = row.R - row.L;
    constexpr double top = static_cast<double>(sizeof(T) == 2 ? 65535 : 255);
    if (row.span == static_cast<double>(W)) {
        std::memcpy(px.out + row.L * Channels, px.src + row.L * Channels, sizeof(T) * Channels * size_t(W));
        return;
    }
    const bool magnify = row.span > static_cast<double>(W);
    int64_t index = row.sourceStart;
    double weight = 1;
    for (int64_t j = 0; j < W; ++j) {
        const int64_t x = row.L + j;
        T *o = px.out + x * Channels;
        const T *fillValue = px.mode == 1 ? px.original + x * Channels : px.fill;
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
            continue;
        }
        if (magnify) {
            const int64_t x0 = std::clamp<int64_t>(Truncate(p), row.sourceStart, row.sourceEnd - 1);
            const int64_t x1 = std::min(x0 + 1, row.sourceEnd - 1);
            const double f = p - static_cast<double>(x0);
            for (int c = 0; c < Channels; ++c) {
                const double v = px.src[x0 * Channels + c] * (1 - f) + px.src[x1 * Channels + c] * f;
                o[c] = static_cast<T>(std::clamp(v, 0.0, top));
            }
            continue;
        }
        // Box average of the source indices from the running one up to trunc(p), the
        // first with the weight left over from the previous pixel, then the fraction of
        // the next; indices outside the source interval count as the fill value.
        const int64_t n = Truncate(p);
        double sum[Channels] = {};
        double total = 0;
        auto add = [&](int64_t k, double w) {
            const T *v = k >= row.sourceStart && k < row.sourceEnd ? px.src + k * Channels : fillValue;
            for (int c = 0; c < Channels; ++c)
                sum[c] += std::trunc(v[c] * w);
            total += w;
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
                add(k, 1);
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
            continue;
        }
        for (int c = 0; c < Channels; ++c)
            o[c] = static_cast<T>(std::trunc(std::min(sum[c] / total + 0.5, top)));
    }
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

    const Corners &k = setup.k;
    // This pass's rectangle: the first pass's, or its transpose.
    const RECT &r0 = setup.rect;
    const RECT rect = pass == 0 ? r0 : RECT{r0.top, r0.left, r0.bottom, r0.right};
    const int64_t L = rect.left, T = rect.top, W = int64_t{rect.right} - rect.left, H = int64_t{rect.bottom} - rect.top;
    const double L0 = r0.left, T0 = r0.top;
    double a0 = 0, b0 = 0, da = 0, db = 0;
    Line left{}, topEdge{}, right{}, bottom{};
    int32_t *length = spans.length.get();
    int32_t *start = spans.start.get();
    if (pass == 0) {
        std::fill(length, length + W, -1);
        std::fill(start, start + W, -1);
        a0 = k.x[0] - L0;
        b0 = k.x[1] - L0;
        da = ((k.x[2] - L0) - a0) / static_cast<double>(H - 1);
        db = ((k.x[3] - L0) - b0) / static_cast<double>(H - 1);
    } else {
        left = EdgeLine(k.x[0], k.y[0], k.x[2], k.y[2], L0, T0);
        topEdge = EdgeLine(k.x[1], k.y[1], k.x[0], k.y[0], L0, T0);
        right = EdgeLine(k.x[3], k.y[3], k.x[1], k.y[1], L0, T0);
        bottom = EdgeLine(k.x[3], k.y[3], k.x[2], k.y[2], L0, T0);
    }

    result = InitRowProgress(context, pass == 0 ? 0 : 50, pass == 0 ? 50 : 100, bitmap);
    if (result != RES_SUCCESS)
        return result;

    DistortionWork layout{};
    layout.bits = GetRowWorkBitsPerChannel(context);
    layout.channels = channels;
    const size_t rowBytes = GetRowWorkBytes(context);
    const auto lastColumn = static_cast<double>(W - 1);
    for (int64_t i = 0; i < H; ++i) {
        const auto y = static_cast<int32_t>(T + i);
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
        PassRow row{L, L + W, 0, 0, L, L + W, lastColumn, false};
        bool copyRow = false;
        const auto fi = static_cast<double>(i);
        if (pass == 0) {
            const double low = a0 + fi * da;
            const double high = b0 + fi * db;
            row.low = low;
            row.span = high - low;
            if (i == 0) {
                const auto c0 = static_cast<int64_t>(std::clamp(low, 0.0, lastColumn));
                const auto c1 = static_cast<int64_t>(std::clamp(std::ceil(high), 0.0, lastColumn));
                for (int64_t c = c0; c <= c1; ++c) {
                    length[c] = static_cast<int32_t>(H - 1);
                    start[c] = 0;
                }
            } else {
                const double c1 = std::trunc(low);
                if (c1 >= 0 && c1 < static_cast<double>(W)) {
                    const auto c = static_cast<int64_t>(c1);
                    length[c] = static_cast<int32_t>(da < 0 ? H - 1 - i : i);
                    start[c] = static_cast<int32_t>(da < 0 ? i : 0);
                }
                const double c2 = std::ceil(high);
                if (c2 >= 0 && c2 < static_cast<double>(W)) {
                    const auto c = static_cast<int64_t>(c2);
                    length[c] = static_cast<int32_t>(db < 0 ? i : H - 1 - i);
                    start[c] = static_cast<int32_t>(db < 0 ? 0 : i);
                }
            }
        } else if (length[i] < 0) {
            copyRow = true;
        } else {
            double low = topEdge.at(fi);
            low = std::max(low, left.s < 0 ? left.at(fi) : low);
            low = std::max(low, right.s >= 0 ? right.at(fi) : low);
            double high = bottom.at(fi);
            high = std::min(high, left.s >= 0 ? left.at(fi) : high);
            high = std::min(high, right.s < 0 ? right.at(fi) : high);
            row.low = low;
            row.span = high - low + 0.00005;
            row.sourceStart = L + start[i];
            row.sourceEnd = L + start[i] + length[i] + 1;
            row.sourceScale = length[i];
            row.collapse = row.span == 0;
        }
        if (!copyRow) {
            DispatchPixelLayout(layout, [&]<typename P, int Channels>() {
                P fill[3];
                for (int c = 0; c < Channels; ++c)
                    fill[c] = static_cast<P>(fillColour.channel[c]);
                const PassPixels<P, Channels> px{reinterpret_cast<const P *>(b.source.get()),
                                                 reinterpret_cast<const P *>(b.original.get()), fill,
                                                 reinterpret_cast<P *>(b.output.get()), setup.mode};
                PerspectiveRow<P, Channels>(px, row);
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
