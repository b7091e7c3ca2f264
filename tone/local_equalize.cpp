// Local histogram equalisation: the region is cut into bands of the window height and
// tiles of the window width; each tile goes through the cumulative histogram of the tile
// grown by the extensions. An optional pass copies a 3 x 3 blur over strips around the
// seams between whole tiles.
#include "tone/tone.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

template <typename T>
using MemoryPtr = KernelBuffer<T>;

// Keeps the status callback off for its lifetime.
class CallbackOff {
public:
    // The callback in force comes back through the last two arguments and the destructor installs
    // it again, so work done inside the scope cannot mix its own percentages with those of the
    // surrounding pass.
    CallbackOff() { SetStatusCallback(nullptr, nullptr, &callback_, &userData_); }
    ~CallbackOff() { SetStatusCallback(callback_, userData_, nullptr, nullptr); }
    CallbackOff(const CallbackOff &) = delete;
    CallbackOff &operator=(const CallbackOff &) = delete;

private:
    StatusCallback callback_ = nullptr;
    void *userData_ = nullptr;
};

// A work copy of the bitmap, freed (pixels and descriptor) on scope exit.
struct WorkCopy {
    BitmapDescriptor descriptor{};
    // Set only when CopyBitmap answered 1, so the destructor does not free a descriptor that was
    // never filled.
    bool held = false;
    ~WorkCopy() {
        if (held) FreeBitmap(&descriptor);
    }
    int32_t Make(const BitmapDescriptor *source) {
        CallbackOff off;
        const int32_t answer = CopyBitmap(&descriptor, source, PX_DESCRIPTOR_SIZE);
        held = answer == 1;
        return answer;
    }
};

// The angle is in hundredths of a degree, 9000 being a quarter turn. The callback is off so that a
// turn reports nothing of its own between the two seam passes.
int32_t Rotate(BitmapDescriptor *bitmap, int32_t angle) {
    CallbackOff off;
    return RotateBitmap(bitmap, angle, 1, 0);
}

// The two contexts and the row blocks of one pass.
struct LocalHistoBuffers {
    RowAccessContext *context = nullptr;
    RowAccessContext *copyContext = nullptr;
    uint8_t *sourceRows = nullptr;
    uint8_t *destinationRows = nullptr;
    uint32_t *histograms = nullptr;
    uint32_t *tables = nullptr;
};

// Each member is tested first, so a partly filled set can be released too, and the final reset to
// nulls makes a second call do nothing. The contexts go last, after the row blocks.
void FreeLocalHistoBuffers(LocalHistoBuffers &b) {
    if (b.sourceRows) FreeMemory(b.sourceRows);
    if (b.destinationRows) FreeMemory(b.destinationRows);
    if (b.histograms) FreeMemory(b.histograms);
    if (b.tables) FreeMemory(b.tables);
    if (b.copyContext) CloseRowAccess(b.copyContext);
    if (b.context) CloseRowAccess(b.context);
    b = LocalHistoBuffers{};
}

// Declare it after the WorkCopy whose rows the contexts read: C++ destroys locals in reverse
// order, so the contexts close while the copy's pixels still exist.
struct BuffersGuard {
    LocalHistoBuffers &b;
    ~BuffersGuard() { FreeLocalHistoBuffers(b); }
};

// Everything one band's tiles need.
struct BandArgs {
    uint8_t *source;       // sourceCount rows of `stride` bytes
    uint8_t *destination;  // destinationCount rows
    size_t stride;
    int32_t sourceCount;
    int32_t destinationCount;
    RECT rect;             // region bounds
    int32_t width;         // bitmap width
    // Held in 64 bits, like extensionX, so that x0 + w and x1 + extensionX cannot overflow for
    // very large arguments.
    int64_t w;
    int64_t extensionX;
    uint32_t channels;
    // 1 equalises blue, green and red separately, 2 shifts all three by the change of the weighted
    // luma, 4 sends all three through one table built from the quick luminance. It has no effect
    // on single-channel rows.
    int32_t type;
    uint32_t bins;
    uint32_t *histograms;  // 3 x bins
    uint32_t *tables;      // 3 x bins
};

// The weights add up to 32769, one more than 1 << 15, so white in 16 bits gives 65536, which is
// past the last bin; the clamp brings it back to 65535. The sum for that pixel, 2147516415, fits
// only in unsigned 32-bit arithmetic.
template <typename Sample>
inline uint32_t Luma(const Sample *p, uint32_t largest) {
    const uint32_t y = (19235u * p[1] + 9798u * p[2] + 3736u * p[0]) >> 15;
    return y > largest ? largest : y;
}

// The weights 5, 2 and 1 add up to exactly 8, so the result cannot exceed the largest sample and
// needs no clamp before it indexes a histogram.
template <typename Sample>
inline uint32_t QuickLum(const Sample *p) {
    return (5u * p[1] + 2u * p[2] + p[0]) >> 3;
}

// Adds (+1) or removes (-1, only while a count is above 0) the columns first..after-1
// of every source row.
template <typename Sample>
void UpdateColumns(const BandArgs &a, int64_t first, int64_t after, bool add) {
    // An empty or reversed range is normal here: the window slide passes one whenever no column
    // leaves or enters.
    if (first >= after) return;
    const uint32_t ch = a.channels;
    uint32_t *h0 = a.histograms, *h1 = h0 + a.bins, *h2 = h1 + a.bins;
    const uint32_t largest = a.bins - 1;
    auto bump = [add](uint32_t *h, uint32_t v) {
        if (add)
            ++h[v];
        else if (h[v] > 0)
            --h[v];
    };
    for (int32_t r = 0; r < a.sourceCount; ++r) {
        const Sample *row = reinterpret_cast<const Sample *>(a.source + static_cast<size_t>(r) * a.stride);
        const Sample *p = row + static_cast<size_t>(first) * ch;
        const Sample *stop = row + static_cast<size_t>(after) * ch;
        if (ch == 1) {
            for (; p < stop; ++p) bump(h0, *p);
        } else if (a.type == 1) {
            for (; p < stop; p += 3) {
                bump(h0, p[0]);
                bump(h1, p[1]);
                bump(h2, p[2]);
            }
        } else if (a.type == 2) {
            for (; p < stop; p += 3) bump(h0, Luma(p, largest));
        } else {
            for (; p < stop; p += 3) bump(h0, QuickLum(p));
        }
    }
}

// Slides the histogram window from old columns to new ones; with an empty old window this
// fills it from scratch.
template <typename Sample>
void UpdateWindowHistograms(const BandArgs &a, int64_t newLeft, int64_t newRight, int64_t oldLeft,
                            int64_t oldRight) {
    // Only the columns that differ are touched. Going from window 0..80 to 48..144 removes columns
    // 0..47 and adds 80..143, while 48..79 stay counted. This relies on both edges moving only to
    // the right within a band.
    UpdateColumns<Sample>(a, oldLeft, std::min(newLeft, oldRight), false);
    UpdateColumns<Sample>(a, std::max(oldRight, newLeft), newRight, true);
}

// Each level maps to the share of window pixels at or below it, scaled to the largest sample and
// truncated. With 256 bins and n = 4096, a running count of 1024 gives 0.25 x 255 = 63.75, stored
// as 63. An empty window gives a table of zeros instead of a division by zero.
void BuildTileTable(const uint32_t *histogram, uint32_t *table, uint32_t bins, uint64_t n) {
    if (n == 0) {
        std::memset(table, 0, sizeof(uint32_t) * bins);
        return;
    }
    const double inverse = 1.0 / static_cast<double>(n);
    const double top = static_cast<double>(bins - 1);
    uint64_t cum = 0;
    for (uint32_t i = 0; i < bins; ++i) {
        cum += histogram[i];
        table[i] = static_cast<uint32_t>((static_cast<double>(cum) * inverse) * top);
    }
}

template <typename Sample>
void ApplyTileTables(const BandArgs &a, int64_t x0, int64_t x1) {
    const uint32_t ch = a.channels;
    const uint32_t *t0 = a.tables, *t1 = t0 + a.bins, *t2 = t1 + a.bins;
    const int64_t largest = a.bins - 1;
    for (int32_t r = 0; r < a.destinationCount; ++r) {
        Sample *row = reinterpret_cast<Sample *>(a.destination + static_cast<size_t>(r) * a.stride);
        Sample *p = row + static_cast<size_t>(x0) * ch;
        Sample *stop = row + static_cast<size_t>(x1) * ch;
        if (ch == 1) {
            for (; p < stop; ++p) *p = static_cast<Sample>(t0[*p]);
        } else if (a.type == 1) {
            for (; p < stop; p += 3) {
                p[0] = static_cast<Sample>(t0[p[0]]);
                p[1] = static_cast<Sample>(t1[p[1]]);
                p[2] = static_cast<Sample>(t2[p[2]]);
            }
        } else if (a.type == 2) {
            // The table is consulted for the luma alone and the difference is added to each
            // channel, which keeps the colour differences until a sample hits the range. If luma
            // 100 maps to 140, d is 40 and a sample of 230 is clamped from 270 to 255.
            for (; p < stop; p += 3) {
                const uint32_t y = Luma(p, static_cast<uint32_t>(largest));
                const int64_t d = static_cast<int64_t>(t0[y]) - y;
                for (int c = 0; c < 3; ++c)
                    p[c] = static_cast<Sample>(std::clamp<int64_t>(p[c] + d, 0, largest));
            }
        } else {
            // One table, built from the quick luminance, serves all three channels; the second and
            // third tables are not built for this type.
            for (; p < stop; p += 3) {
                p[0] = static_cast<Sample>(t0[p[0]]);
                p[1] = static_cast<Sample>(t0[p[1]]);
                p[2] = static_cast<Sample>(t0[p[2]]);
            }
        }
    }
}

template <typename Sample>
void EqualizeBandTiles(const BandArgs &a) {
    // The counts belong to one band's source rows, so they start from zero for every band; the
    // empty old window below then makes the first tile count all its columns.
    std::memset(a.histograms, 0, sizeof(uint32_t) * 3 * a.bins);
    const uint32_t used = (a.channels == 3 && a.type == 1) ? 3 : 1;
    int64_t oldLeft = 0, oldRight = 0;
    // Tiles past the right edge are empty and change nothing.
    for (int64_t x0 = a.rect.left; x0 < a.rect.right;) {
        const int64_t x1 = std::min<int64_t>(x0 + a.w, a.rect.right);
        // The window is clipped to the bitmap, not to the region, so pixels just outside the
        // region still influence the tiles at its edge.
        const int64_t left = std::max<int64_t>(x0 - a.extensionX, 0);
        const int64_t right = std::min<int64_t>(x1 + a.extensionX, a.width);
        UpdateWindowHistograms<Sample>(a, left, right, oldLeft, oldRight);
        // Pixels in the window, not samples: each histogram in use receives one count per pixel,
        // so its total equals n.
        const uint64_t n = static_cast<uint64_t>(right - left) * static_cast<uint64_t>(a.sourceCount);
        for (uint32_t c = 0; c < used; ++c)
            BuildTileTable(a.histograms + c * a.bins, a.tables + c * a.bins, a.bins, n);
        ApplyTileTables<Sample>(a, x0, x1);
        oldLeft = left;
        oldRight = right;
        x0 = x1;
    }
}

// The copy is opened first. If the bitmap then fails to open, copyContext stays set and the
// caller's guard closes it.
int32_t OpenPair(LocalHistoBuffers &b, BitmapDescriptor *bitmap, BitmapDescriptor *copy) {
    int32_t answer = OpenRowAccess(copy, &b.copyContext, ROW_ACCESS_WHOLE);
    if (answer != 1) {
        b.copyContext = nullptr;
        return answer;
    }
    answer = OpenRowAccess(bitmap, &b.context, ROW_ACCESS_WHOLE);
    if (answer != 1) b.context = nullptr;
    return answer;
}

RECT VisitRect(const BitmapDescriptor *bitmap) {
    RECT rect{0, 0, bitmap->width, bitmap->height};
    if (BitmapHasRegion(bitmap)) GetBitmapRegionBounds(bitmap, nullptr, &rect);
    return rect;
}

// Room for four bytes per channel is added to the work bytes and the sum rounded up to a multiple
// of 8, so each row of a block starts aligned for 16-bit samples. For example, 98 bytes and one
// channel give 102, rounded to 104.
size_t RowStride(const RowAccessContext *context) {
    const size_t bytes = static_cast<size_t>(GetRowWorkBytes(context)) + 4 * GetRowWorkChannels(context);
    return (bytes + 7) & ~size_t{7};
}

// Statistics come from an untouched copy and results go to the bitmap. Neighbouring bands overlap
// by the vertical extension, so reading the bitmap itself would count rows that the previous band
// had already equalised.
int32_t LocalHistoEqualizeImpl(BitmapDescriptor *bitmap, int32_t w, int32_t h, int32_t extensionX,
                               int32_t extensionY, int32_t type, int32_t startPercent,
                               int32_t endPercent) {
    WorkCopy copy;
    int32_t answer = copy.Make(bitmap);
    if (answer != 1) return answer;
    LocalHistoBuffers b;
    BuffersGuard guard{b};
    answer = OpenPair(b, bitmap, &copy.descriptor);
    if (answer != 1) return answer;

    const int32_t height = bitmap->height;
    // A band reads at most h + 2 x extension rows, never more than the bitmap has.
    const int32_t sourceMax = static_cast<int32_t>(
        std::min<int64_t>(int64_t{h} + 2 * int64_t{extensionY}, height));
    const int32_t destinationMax = std::min(h, height);
    const size_t stride = RowStride(b.context);
    const uint32_t bits = GetRowWorkBitsPerChannel(b.context);
    // One bin per possible sample value, so samples index the histograms and tables directly
    // without a range check.
    const uint32_t bins = bits == 16 ? 65536u : 256u;
    b.sourceRows = static_cast<uint8_t *>(AllocMemory(stride * static_cast<size_t>(std::max(sourceMax, 1))));
    b.destinationRows =
        static_cast<uint8_t *>(AllocMemory(stride * static_cast<size_t>(std::max(destinationMax, 1))));
    b.histograms = static_cast<uint32_t *>(AllocMemory(sizeof(uint32_t) * 3 * bins));
    b.tables = static_cast<uint32_t *>(AllocMemory(sizeof(uint32_t) * 3 * bins));
    if (!b.sourceRows || !b.destinationRows || !b.histograms || !b.tables) return RES_NO_MEMORY;

    const RECT rect = VisitRect(bitmap);
    answer = BitmapHasRegion(bitmap) ? InitRegionRowProgress(b.context, startPercent, endPercent, bitmap)
                                     : InitRowProgress(b.context, startPercent, endPercent, bitmap);
    if (answer != 1) return answer;

    BandArgs a{};
    a.source = b.sourceRows;
    a.destination = b.destinationRows;
    a.stride = stride;
    a.rect = rect;
    a.width = bitmap->width;
    a.w = w;
    a.extensionX = extensionX;
    a.channels = GetRowWorkChannels(b.context);
    a.type = type;
    a.bins = bins;
    a.histograms = b.histograms;
    a.tables = b.tables;

    // The counter is 64 bits wide because adding a very large h to y0 could overflow 32 bits.
    for (int64_t y0 = rect.top; y0 < rect.bottom; y0 += h) {
        const int64_t y1 = std::min<int64_t>(y0 + h, rect.bottom);
        // With h = 50, an extension of 10 and 120 rows, the band 50..100 reads rows 40..110. Those
        // 70 rows are exactly what sourceMax reserved.
        const int64_t sourceTop = std::max<int64_t>(y0 - extensionY, 0);
        const int64_t sourceBottom = std::min<int64_t>(y1 + extensionY, height);
        a.sourceCount = static_cast<int32_t>(sourceBottom - sourceTop);
        a.destinationCount = static_cast<int32_t>(y1 - y0);
        for (int32_t r = 0; r < a.sourceCount; ++r) {
            answer = ReadRow(b.copyContext, a.source + r * stride, static_cast<int32_t>(sourceTop + r),
                             nullptr, nullptr);
            if (answer != 1) return answer;
        }
        // The whole band is loaded before any tile runs, because the tiles work on columns across
        // all its rows; it is written back only after the last tile.
        for (int32_t r = 0; r < a.destinationCount; ++r) {
            answer = ReadRow(b.context, a.destination + r * stride, static_cast<int32_t>(y0 + r), nullptr,
                             nullptr);
            if (answer != 1) return answer;
        }
        if (bits == 16)
            EqualizeBandTiles<uint16_t>(a);
        else
            EqualizeBandTiles<uint8_t>(a);
        for (int32_t r = 0; r < a.destinationCount; ++r) {
            answer = WriteRow(b.context, a.destination + r * stride, static_cast<int32_t>(y0 + r), nullptr, 0);
            if (answer != 1) return answer;
        }
    }
    return 1;
}

// Copies the blurred rows over the strips around the horizontal seams between whole
// bands of `spacing` rows, progress start..end.
int32_t SmoothSeams(BitmapDescriptor *bitmap, BitmapDescriptor *blurred, int32_t spacing,
                    int32_t seam, int32_t startPercent, int32_t endPercent) {
    LocalHistoBuffers b;
    BuffersGuard guard{b};
    int32_t answer = OpenPair(b, bitmap, blurred);
    if (answer != 1) return answer;
    const RECT rect = VisitRect(bitmap);
    b.sourceRows = static_cast<uint8_t *>(AllocRowBuffer(b.context));
    if (!b.sourceRows) return RES_NO_MEMORY;

    // Whole bands only: 120 rows at a spacing of 50 give n = 2, so the seam at row 50 is smoothed
    // and the edge at row 100, before the short remainder, is left alone.
    const int32_t n = (rect.bottom - rect.top) / spacing;
    const int32_t half = seam / 2;
    // Matches the number of passes through the loops below, for example 18 for four bands and a
    // seam of 6. It is kept at 1 when there is no seam, so that the progress rectangle is not
    // empty.
    const int32_t steps = n > 1 ? (n - 1) * seam : 1;
    const RECT progressRect{0, 0, 1, steps};
    answer = InitRectRowProgress(b.context, startPercent, endPercent, &progressRect, bitmap);
    if (answer != 1) return answer;
    // A single band has no inner seam, so its one progress step is reported here.
    if (n == 1) return StepRowProgress(b.context);

    for (int32_t k = 1; k < n; ++k) {
        for (int32_t r = 0; r < seam; ++r) {
            // The strip is centred on the seam: with top 0, spacing 50 and seam 6, the first one
            // covers rows 47..52.
            const int64_t row = int64_t{rect.top} + int64_t{k} * spacing - half + r;
            if (row >= 0 && row < bitmap->height) {
                answer = ReadRow(b.copyContext, b.sourceRows, static_cast<int32_t>(row), nullptr, nullptr);
                if (answer != 1) return answer;
                answer = WriteRow(b.context, b.sourceRows, static_cast<int32_t>(row), nullptr, 0);
            } else {
                answer = ReadRow(b.context, b.sourceRows, rect.top, nullptr, nullptr);
                if (answer != 1) return answer;
                answer = WriteRow(b.context, b.sourceRows, rect.top, nullptr, 0);
            }
            if (answer != 1) return answer;
        }
    }
    return 1;
}

// Runs after the equalisation, so the copy holds the equalised picture. It is blurred once as a
// whole, and both passes take their rows from it; where strips cross, the second pass therefore
// does not blur again.
int32_t LocalHistoSmoothImpl(BitmapDescriptor *bitmap, int32_t w, int32_t h, int32_t seam,
                             int32_t startPercent, int32_t endPercent) {
    WorkCopy copy;
    int32_t answer = copy.Make(bitmap);
    if (answer != 1) return answer;
    {
        CallbackOff off;
        answer = PX_AverageFilterBitmap(&copy.descriptor, 3);
    }
    if (answer != 1) return answer;

    // For 91..100 this is 95: the horizontal seams report 91..95 and the vertical ones 95..100.
    const int32_t middle = (startPercent + endPercent) / 2;
    answer = SmoothSeams(bitmap, &copy.descriptor, h, seam, startPercent, middle);
    if (answer != 1) return answer;

    // A quarter turn carries column x to row x: the tile columns become band rows.
    answer = Rotate(bitmap, 9000);
    if (answer != 1) return answer;
    answer = Rotate(&copy.descriptor, 9000);
    if (answer == 1) answer = SmoothSeams(bitmap, &copy.descriptor, w, seam, middle, endPercent);
    // The bitmap is turned back even when turning the copy or smoothing failed, so the caller does
    // not get it sideways. The earlier error takes precedence over the answer of this turn.
    const int32_t back = Rotate(bitmap, -9000);
    if (answer != 1) return answer;
    return back;
}

}  // namespace

PX_EXPORT int32_t PXAPI PX_LocalHistoEqualizeBitmap(BitmapDescriptor *bitmap, int32_t width,
                                                    int32_t height, int32_t extensionX,
                                                    int32_t extensionY, int32_t type,
                                                    int32_t seam) {
    int32_t answer = CheckBitmapEntry(bitmap, ENTRY_NULL_IS_FAILURE | ENTRY_REFUSE_SIGNED |
                                                  ENTRY_NEEDS_PIXELS);
    if (answer != 1) return answer;
    // Tile sides below 1 and a negative seam would give negative row counts and loops.
    if (width <= 0 || height <= 0 || extensionX < 0 || extensionY < 0 ||
        (type != 1 && type != 2 && type != 4))
        return RES_INVALID_PARAMETER;
    // With the seam shorter than both tile sides, neighbouring strips cannot overlap. Testing
    // against both also keeps the rule true after the swap below.
    if (seam < 0 || seam >= height || seam >= width) return RES_INVALID_PARAMETER;

    const int32_t end = seam != 0 ? 90 : 100;
    int32_t flip = 0, angle = 0;
    // An orientation of 0 counts as top-left, which needs no swap.
    const int32_t orientation = bitmap->orientation == 0 ? BITMAP_ORIENTATION_TOP_LEFT : bitmap->orientation;
    if (GetOrientationTransform(BITMAP_ORIENTATION_TOP_LEFT, orientation, &flip, &angle) == 1 &&
        (angle == 90 || angle == 270)) {
        // The tile is given as the picture is viewed, but the passes walk stored rows. A quarter
        // turn between the two exchanges the sides, so a 64 x 32 tile is processed as 32 x 64.
        std::swap(width, height);
        std::swap(extensionX, extensionY);
    }
    answer = LocalHistoEqualizeImpl(bitmap, width, height, extensionX, extensionY, type, 0, end);
    if (answer != 1) return answer;
    if (seam != 0) return LocalHistoSmoothImpl(bitmap, width, height, seam, 91, 100);
    return 1;
}
