// Template correlation: slides one template, or every template of a bitmap list, over
// the image's region bounding rectangle and returns the places where the mean per-sample
// difference stays within a tolerance. Scores and limits are 64-bit: large 16-bit
// templates pass the 32-bit range.
#include "filters/filters.h"
#include "frame/scoped.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Work memory: the single-template search takes kernel blocks, the list search the
// runtime allocator's.
enum class Heap { Kernel, Runtime };

// Sizes come in as 64 bits and are refused when size_t cannot hold them. For the runtime heap a
// size of 0 asks for one byte, so that null means failure there.
void *HeapAlloc(Heap heap, uint64_t bytes, bool zero) {
    if (bytes > SIZE_MAX)
        return nullptr;
    const size_t size = static_cast<size_t>(bytes);
    if (heap == Heap::Kernel)
        return zero ? AllocMemoryFlags(size, 1) : AllocMemory(size);
    return zero ? std::calloc(size ? size : 1, 1) : std::malloc(size ? size : 1);
}

// The heap must be the one the block came from; HeapBlock keeps the two together.
void HeapFree(Heap heap, void *block) {
    if (!block)
        return;
    if (heap == Heap::Kernel)
        FreeMemory(block);
    else
        std::free(block);
}

// A block of one heap that frees itself.
struct HeapBlock {
    Heap heap = Heap::Kernel;
    uint8_t *data = nullptr;
    HeapBlock() = default;
    HeapBlock(Heap h, uint64_t bytes, bool zero)
        : heap(h), data(static_cast<uint8_t *>(HeapAlloc(h, bytes, zero))) {}
    HeapBlock(HeapBlock &&other) noexcept : heap(other.heap), data(other.data) { other.data = nullptr; }
    // Swaps instead of freeing: in store.block = HeapBlock(...) the old block moves into the
    // temporary, whose destructor releases it to its own heap.
    HeapBlock &operator=(HeapBlock &&other) noexcept {
        std::swap(heap, other.heap);
        std::swap(data, other.data);
        return *this;
    }
    HeapBlock(const HeapBlock &) = delete;
    HeapBlock &operator=(const HeapBlock &) = delete;
    ~HeapBlock() { HeapFree(heap, data); }
    explicit operator bool() const { return data != nullptr; }
};

using Context = RowAccessPtr;


BitmapCopy NewDescriptor() {
    return BitmapCopy(static_cast<BitmapDescriptor *>(AllocMemoryFlags(PX_DESCRIPTOR_SIZE, 1)));
}

// Puts the caller's status callback back on every exit.
struct CallbackKeeper {
    StatusCallback callback = nullptr;
    void *userData = nullptr;
    // Remembers the callback without removing it. Restore may run early, as in CorrelationImpl,
    // and runs again at destruction with the same values.
    CallbackKeeper() { callback = GetStatusCallback(&userData); }
    ~CallbackKeeper() { Restore(); }
    void Restore() const { SetStatusCallback(callback, userData, nullptr, nullptr); }
    void Silence() const { SetStatusCallback(nullptr, nullptr, nullptr, nullptr); }
};

// Rows of a rectangle held in the working layout.
struct RowStore {
    HeapBlock block;
    uint64_t rowSamples = 0;  // samples per held row
    uint32_t channels = 0;
    uint32_t bits = 0;
    // Rows count from the top of the rectangle that was read, not from the top of the bitmap.
    const uint8_t *Row(int64_t row) const {
        return block.data + static_cast<uint64_t>(row) * rowSamples * (bits / 8);
    }
};

// Reads rows rect.top .. rect.bottom - 1 through a context of the given mode; columns
// rect.left .. rect.right - 1, or whole rows.
int32_t ReadRowStore(BitmapDescriptor *bitmap, uint32_t mode, const RECT &rect, bool wholeRows,
                     Heap heap, RowStore &store) {
    RowAccessContext *raw = nullptr;
    int32_t result = OpenRowAccess(bitmap, &raw, mode);
    if (result != RES_SUCCESS)
        return result;
    // Owns the context from here on, so the returns below release it.
    Context context(raw);
    // The layout comes from the context, because the mode can ask for converted pixels; 3 channels
    // of 16 bits give 6 bytes a pixel.
    store.channels = GetRowWorkChannels(raw);
    store.bits = GetRowWorkBitsPerChannel(raw);
    const uint64_t pixelBytes = uint64_t{store.channels} * store.bits / 8;
    // With whole rows the store begins at column 0, and the caller has to add rect.left itself, as
    // CorrelationListRow does.
    const int32_t first = wholeRows ? 0 : rect.left;
    const uint64_t pixels = static_cast<uint64_t>(wholeRows ? bitmap->width : rect.right - rect.left);
    const uint64_t rows = static_cast<uint64_t>(rect.bottom - rect.top);
    store.rowSamples = pixels * store.channels;
    const uint64_t rowBytes = pixels * pixelBytes;
    store.block = HeapBlock(heap, rowBytes * rows, true);
    HeapBlock buffer(heap, uint64_t{GetRowWorkBytes(raw)} + 12, false);
    if (!store.block || !buffer)
        return RES_NO_MEMORY;
    // The context delivers whole rows, so each goes through the buffer and the wanted columns are
    // copied out. The rectangle must lie inside the bitmap.
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        result = ReadRow(raw, buffer.data, y, nullptr, nullptr);
        if (result != RES_SUCCESS)
            return result;
        std::memcpy(store.block.data + static_cast<uint64_t>(y - rect.top) * rowBytes,
                    buffer.data + static_cast<uint64_t>(first) * pixelBytes, rowBytes);
    }
    return RES_SUCCESS;
}

// Sum over the template of per-sample differences (exclusive-or or absolute), given up
// as soon as it passes the limit.
template <typename T, bool Xor>
uint64_t TemplateScore(const uint8_t *templ, uint64_t templRowSamples, const uint8_t *image,
                       uint64_t imageRowSamples, int32_t rows, uint64_t limit) {
    uint64_t score = 0;
    for (int32_t j = 0; j < rows; ++j) {
        // The template's rows are packed, while the image moves on by its own row length; `image`
        // points at the sample under the template's first one.
        const T *a = reinterpret_cast<const T *>(templ) + static_cast<uint64_t>(j) * templRowSamples;
        const T *b = reinterpret_cast<const T *>(image) + static_cast<uint64_t>(j) * imageRowSamples;
        uint64_t sum = 0;
        for (uint64_t k = 0; k < templRowSamples; ++k) {
            // For samples 127 and 128 the exclusive-or gives 255 and the absolute difference 1;
            // for 5 and 3 they give 6 and 2. The single-template search uses the first form, the
            // list search the second.
            if constexpr (Xor)
                sum += static_cast<uint32_t>(a[k] ^ b[k]);
            else
                sum += static_cast<uint32_t>(a[k] > b[k] ? a[k] - b[k] : b[k] - a[k]);
        }
        score += sum;
        // Tested after each row, not each sample. A score above the limit may thus be partial and
        // says just that the place fails; a score at or below it is complete.
        if (score > limit)
            break;
    }
    return score;
}

// Byte map of the bounding rectangle, 1 inside a match.
struct UsedArea {
    HeapBlock map;
    int64_t width = 0;
    // Four corners are enough because marked and tested rectangles have the same size: when two
    // such rectangles overlap, a corner of the tested one lies inside the marked one. With 10 x 10
    // templates, a match at (0, 0) and a candidate at (9, 9) meet at the candidate's top left
    // corner.
    bool CornerUsed(int64_t x, int64_t y, int64_t w, int64_t h) const {
        const uint8_t *m = map.data;
        return m[y * width + x] || m[(y + h - 1) * width + x] || m[y * width + x + w - 1] ||
               m[(y + h - 1) * width + x + w - 1];
    }
    void Mark(int64_t x, int64_t y, int64_t w, int64_t h) {
        for (int64_t j = y; j < y + h; ++j)
            std::memset(map.data + j * width + x, 1, static_cast<size_t>(w));
    }
};

struct BitmapClass {
    uint32_t channels;
    uint32_t depth;
};

// Grey counts as one channel, everything else as three. 16 bits per pixel are deep for grey alone;
// a 16-bit colour bitmap is classed as three channels of 8 bits.
BitmapClass ClassOf(const BitmapDescriptor *bitmap) {
    const bool grey = IsGrayScaleBitmap(bitmap) != 0;
    const int32_t bpp = bitmap->bitsPerPixel;
    const bool deep = bpp == 12 || bpp == 48 || bpp == 64 || (bpp == 16 && grey);
    return {grey ? 1u : 3u, deep ? 16u : 8u};
}

// Turns a required likeness in percent into a permitted mean difference per sample: 100 gives 0,
// 90 gives 255 - 229 = 26, 0 gives 255. Both entry points refuse values over 100, which would wrap
// below zero.
uint32_t Tolerance(uint32_t threshold) {
    return 255u - (threshold * 255u) / 100u;
}

// Search with a single template. It works on copies, brings both to one sample layout, reads the
// two rectangles into memory and then tests positions row by row.
int32_t CorrelationImpl(BitmapDescriptor *bitmap, BitmapDescriptor *templ, POINT *points,
                        uint32_t maximum, uint32_t *count, uint32_t xStep, uint32_t yStep,
                        uint32_t tolerance) {
    BitmapCopy imageCopy = NewDescriptor();
    BitmapCopy templCopy = NewDescriptor();
    if (!imageCopy || !templCopy)
        return RES_NO_MEMORY;
    RECT b{}, t{};
    GetBitmapRegionBounds(bitmap, nullptr, &b);
    GetBitmapRegionBounds(templ, nullptr, &t);
    const int32_t tW = t.right - t.left, tH = t.bottom - t.top;
    const int32_t bW = b.right - b.left, bH = b.bottom - b.top;
    // A template region with no pixels in the template cannot be placed anywhere.
    if (tW > bW || tH > bH || tW < 1 || tH < 1)
        return RES_INVALID_PARAMETER;
    if (!points)
        return RES_INVALID_PARAMETER;
    std::unique_ptr<ProgressRange, void (*)(ProgressRange *)> progress(
        static_cast<ProgressRange *>(AllocMemoryFlags(sizeof(ProgressRange), 1)),
        [](ProgressRange *p) { FreeMemory(p); });
    if (!progress) {
        ReportProgressDone(bitmap);
        return RES_NO_MEMORY;
    }

    CallbackKeeper keeper;
    // Keeps the copying and the template read from reporting to the caller's callback before the
    // progress range is set up.
    keeper.Silence();
    const BitmapClass image = ClassOf(bitmap), pattern = ClassOf(templ);
    int32_t result = CopyBitmap(templCopy.get(), templ, PX_DESCRIPTOR_SIZE);
    if (result != RES_SUCCESS)
        return result;
    result = CopyBitmap(imageCopy.get(), bitmap, PX_DESCRIPTOR_SIZE);
    if (result != RES_SUCCESS)
        return result;
    uint32_t mode = ROW_ACCESS_WHOLE;
    // Scores compare raw samples, so both sides need the same channels and depth. Equal classes
    // are read as they are; two colour bitmaps of different depth both become 8-bit colour; with a
    // grey one and different depths both become 8-bit grey. What is left is grey against colour at
    // equal depth, where the colour copy is converted: a 24-bit image and an 8-bit grey template
    // lead to an 8-bit grey image copy.
    if (image.channels == pattern.channels && image.depth == pattern.depth) {
        mode = ROW_ACCESS_WHOLE;
    } else if (image.channels == 3 && pattern.channels == 3) {
        mode = ROW_ACCESS_WHOLE | ROW_ACCESS_BGR8;
    } else if (image.depth != pattern.depth) {
        mode = ROW_ACCESS_WHOLE | ROW_ACCESS_GRAY8;
    } else {
        BitmapDescriptor *colour = image.channels == 3 ? imageCopy.get() : templCopy.get();
        result = ConvertToGrayBitmap(colour, image.depth == 16 ? 16 : 8);
        if (result != RES_SUCCESS)
            return result;
    }

    RowStore templStore;
    result = ReadRowStore(templCopy.get(), mode, t, false, Heap::Kernel, templStore);
    if (result != RES_SUCCESS)
        return result;
    // Released early, so that this copy and the stored image rows need not be in memory together.
    templCopy.reset();

    keeper.Restore();
    result = InitProgressFull(progress.get(), bitmap);
    if (result != RES_SUCCESS)
        return result;
    RowStore imageStore;
    result = ReadRowStore(imageCopy.get(), mode, b, false, Heap::Kernel, imageStore);
    if (result != RES_SUCCESS)
        return result;
    imageCopy.reset();
    // The scoring function reads both stores with one sample type and one channel count, so any
    // difference left over has to end the search here.
    if (imageStore.channels != templStore.channels || imageStore.bits != templStore.bits)
        return RES_INVALID_PARAMETER;

    *count = 0;
    // The tolerance is on the 0 .. 255 scale; 257 stretches it to 16 bits, since 255 * 257 =
    // 65535.
    const uint64_t tolerance64 = uint64_t{tolerance} * (imageStore.bits == 16 ? 257u : 1u);
    const uint64_t channels = imageStore.channels;
    // The mean is tested through the total, without a division: a 10 x 10 grey template with
    // tolerance 26 may differ by 100 * 26 = 2600 in all.
    const uint64_t limit = uint64_t(tW) * channels * uint64_t(tH) * tolerance64;
    UsedArea used;
    used.width = bW;
    used.map = HeapBlock(Heap::Kernel, uint64_t(bW) * uint64_t(bH), true);
    if (!used.map)
        return RES_NO_MEMORY;
    auto score = imageStore.bits == 16 ? TemplateScore<uint16_t, true> : TemplateScore<uint8_t, true>;
    const uint64_t sampleBytes = imageStore.bits / 8;

    int32_t stopped = RES_SUCCESS;
    bool full = false;
    int64_t lastPercent = 0;
    // r and x are 64-bit, so that a large step runs past the end of the loop instead of wrapping.
    for (int64_t r = 0; r + tH <= bH && !full; r += yStep) {
        for (int64_t x = 0; x + tW <= bW;) {
            // Skips places that overlap an earlier match, so the first match in scan order wins
            // over a later one, even one with a lower score.
            if (*count > 0 && used.CornerUsed(x, r, tW, tH)) {
                x += xStep;
                continue;
            }
            const uint8_t *at = imageStore.Row(r) + uint64_t(x) * channels * sampleBytes;
            if (score(templStore.block.data, templStore.rowSamples, at, imageStore.rowSamples, tH,
                      limit) > limit) {
                x += xStep;
                continue;
            }
            // Results are in bitmap coordinates, whereas x and r count from the bounding
            // rectangle. The array needs room for `maximum` points.
            points[*count] = POINT{static_cast<int32_t>(b.left + x), static_cast<int32_t>(b.top + r)};
            used.Mark(x, r, tW, tH);
            if (++*count >= maximum) {
                full = true;
                break;
            }
            // Moves to the first column after the match and then xStep - 1 further: width 10 goes
            // on at x + 10 with step 1 and at x + 13 with step 4.
            x += tW - 1 + int64_t{xStep};
        }
        if (full)
            break;
        // Stays below 100, which is left for the end: r = 50 with bH = 200 gives 4950 / 200 = 24.
        const int64_t percent = 99 * r / bH;
        if (r > 0 && percent != lastPercent) {
            lastPercent = percent;
            stopped = StepProgress(progress.get(), static_cast<int32_t>(percent));
            if (stopped != RES_SUCCESS)
                break;
        }
    }
    // A stop from the progress call leaves the points found so far and their count with the
    // caller.
    if (stopped != RES_SUCCESS)
        return stopped;
    return StepProgress(progress.get(), 100);
}

using OrientationGuard = UprightView;  // the search reads bitmaps in orientation 1

// ---- list search --------------------------------------------------------------------

struct ListSearch {
    // Inputs of one list search, built once and passed by reference to the row function, which
    // changes just what points, indexes, count and used refer to.
    const RowStore *templates;
    uint32_t templateCount;
    const RowStore *image;
    int64_t tW, tH, bW, bH;
    RECT bounds;
    uint64_t limit;
    uint32_t xStep;
    POINT *points;
    uint32_t *indexes;
    uint32_t maximum;
    uint32_t *count;
    UsedArea *used;
};

// One row offset r; answers true when the point array is full.
template <typename T>
bool CorrelationListRow(const ListSearch &s, int64_t r) {
    const uint64_t channels = s.image->channels;
    for (int64_t x = 0; x <= s.bW - s.tW;) {
        if (*s.count > 0 && s.used->CornerUsed(x, r, s.tW, s.tH)) {
            x += s.xStep;
            continue;
        }
        // Rows in the store begin at bounds.top but columns at 0, so the left bound is added here
        // and the top is not.
        const uint8_t *at =
            s.image->Row(r) + (uint64_t(s.bounds.left) + uint64_t(x)) * channels * sizeof(T);
        bool found = false;
        uint64_t best = 0;
        uint32_t bestIndex = 0;
        for (uint32_t i = 0; i < s.templateCount; ++i) {
            const RowStore &templ = s.templates[i];
            const uint64_t score = TemplateScore<T, false>(templ.block.data, templ.rowSamples, at,
                                                           s.image->rowSamples,
                                                           static_cast<int32_t>(s.tH), s.limit);
            // Strictly lower scores win, so equal ones keep the lower list index: scores 40, 25,
            // 25 report template 1. A score above the limit may be partial, which is why it is
            // dropped before any comparison.
            if (score > s.limit || (found && score >= best))
                continue;
            found = true;
            best = score;
            bestIndex = i;
            // Nothing can beat a score of 0, so the remaining templates are skipped.
            if (score == 0)
                break;
        }
        if (!found) {
            x += s.xStep;
            continue;
        }
        s.points[*s.count] = POINT{static_cast<int32_t>(s.bounds.left + x),
                                   static_cast<int32_t>(s.bounds.top + r)};
        s.indexes[*s.count] = bestIndex;
        s.used->Mark(x, r, s.tW, s.tH);
        if (++*s.count >= s.maximum)
            return true;
        // Goes on directly after the match whatever xStep is, unlike the single search, which adds
        // xStep - 1 more.
        x += s.tW;
    }
    return false;
}

bool CorrelationListRow8(const ListSearch &s, int64_t r) { return CorrelationListRow<uint8_t>(s, r); }
bool CorrelationListRow16(const ListSearch &s, int64_t r) { return CorrelationListRow<uint16_t>(s, r); }

// Reads one list template in orientation 1. A template stored in another orientation is
// read from a turned copy: turning the list's own bitmap through a descriptor copy would
// replace pixels the list still points to.
int32_t ReadListTemplate(BitmapList list, uint32_t index, uint32_t mode, int32_t tW, int32_t tH,
                         RowStore &store) {
    BitmapDescriptor item{};
    int32_t result = GetBitmapListItem(list, static_cast<int32_t>(index), &item, PX_DESCRIPTOR_SIZE);
    if (result != RES_SUCCESS)
        return result;
    BitmapDescriptor *source = &item;
    BitmapCopy turned;
    if (item.orientation != 0 && item.orientation != BITMAP_ORIENTATION_TOP_LEFT) {
        turned = NewDescriptor();
        if (!turned)
            return RES_NO_MEMORY;
        result = ChangeBitmapOrientation(turned.get(), &item, PX_DESCRIPTOR_SIZE,
                                         BITMAP_ORIENTATION_TOP_LEFT, 7);
        if (result != RES_SUCCESS)
            return result;
        // A quarter turn exchanges the sides: a 20 x 10 item becomes 10 x 20 and is refused, since
        // the limit and the used map assume one size tW x tH.
        source = turned.get();
        if (source->width != tW || source->height != tH)
            return RES_INVALID_PARAMETER;
    }
    // The whole template; its own region takes no part.
    return ReadRowStore(source, mode, RECT{0, 0, tW, tH}, false, Heap::Runtime, store);
}

// Pairs with calloc, which provides the progress block.
struct RuntimeFree {
    void operator()(void *block) const { std::free(block); }
};

int32_t CorrelationListImpl(BitmapDescriptor *bitmap, BitmapList list, POINT *points,
                            uint32_t *indexes, uint32_t maximum, uint32_t *count, uint32_t xStep,
                            uint32_t yStep, uint32_t tolerance, uint32_t templateCount,
                            uint32_t mode, int32_t tW, int32_t tH, int32_t bW, int32_t bH,
                            const RECT &bounds) {
    CallbackKeeper keeper;
    const uint64_t storeBytes = uint64_t{templateCount} * sizeof(RowStore);
    if (storeBytes > SIZE_MAX)
        return RES_NO_MEMORY;
    std::unique_ptr<RowStore[]> stores(new (std::nothrow) RowStore[templateCount]);
    std::unique_ptr<ProgressRange, RuntimeFree> progress(
        static_cast<ProgressRange *>(std::calloc(1, sizeof(ProgressRange))));
    if (!stores || !progress)
        return RES_NO_MEMORY;
    int32_t result = InitProgressFull(progress.get(), bitmap);
    if (result != RES_SUCCESS)
        return result;

    // Template and row reports are made only when their value changes; the fixed reports
    // of 18 and 20 are made always and leave that comparison alone.
    uint32_t lastPercent = 0;
    auto report = [&](uint32_t percent) -> int32_t {
        if (percent == lastPercent)
            return RES_SUCCESS;
        lastPercent = percent;
        return StepProgress(progress.get(), static_cast<int32_t>(percent));
    };
    for (uint32_t i = 0; i < templateCount; ++i) {
        result = ReadListTemplate(list, i, mode, tW, tH, stores[i]);
        if (result != RES_SUCCESS)
            return result;
        // Templates take up to 15 percent: with four of them the reports are 4, 8 and 12. The
        // 64-bit product keeps a large count from overflowing.
        if (i > 0 && (result = report(static_cast<uint32_t>(16ull * i / templateCount))) != RES_SUCCESS)
            return result;
    }
    RowStore image;
    result = ReadRowStore(bitmap, mode, bounds, true, Heap::Runtime, image);
    if (result != RES_SUCCESS)
        return result;
    // TemplateScore reads both sides with one type, chosen by the image's bits, and takes the
    // number of samples per row from the template.
    for (uint32_t i = 0; i < templateCount; ++i)
        if (stores[i].bits != image.bits || stores[i].channels != image.channels)
            return RES_INVALID_PARAMETER;
    if ((result = StepProgress(progress.get(), 18)) != RES_SUCCESS)
        return result;
    UsedArea used;
    used.width = bW;
    used.map = HeapBlock(Heap::Runtime, uint64_t(bW) * uint64_t(bH), true);
    if (!used.map)
        return RES_NO_MEMORY;
    if ((result = StepProgress(progress.get(), 20)) != RES_SUCCESS)
        return result;

    const uint64_t tolerance64 = uint64_t{tolerance} * (image.bits == 16 ? 257u : 1u);
    // Filled by position, so the order must follow the fields of ListSearch.
    const ListSearch search{stores.get(), templateCount, &image, tW, tH, bW, bH, bounds,
                            uint64_t(tW) * uint64_t(tH) * image.channels * tolerance64,
                            xStep, points, indexes, maximum, count, &used};
    auto row = image.bits == 16 ? CorrelationListRow16 : CorrelationListRow8;
    for (int64_t r = 0; r <= int64_t{bH} - tH; r += yStep) {
        if (row(search, r))
            break;
        // Runs from 20 to at most 98: with bH = 100, tH = 20 and r = 40 it is 79 * 40 / 81 + 20 =
        // 59.
        const uint32_t percent = static_cast<uint32_t>(79 * r / (int64_t{bH} - tH + 1) + 20);
        if (r > 0 && (result = report(percent)) != RES_SUCCESS)
            return result;
    }
    return StepProgress(progress.get(), 100);
}

}  // namespace

// Entry for one template. The order of the checks matters: a maximum of 0 succeeds before count is
// needed, and the orientation is switched after the arguments above have passed.
PX_EXPORT int32_t PXAPI PX_CorrelationBitmap(BitmapDescriptor *bitmap, BitmapDescriptor *templ,
                                             POINT *points, uint32_t maximumPoints,
                                             uint32_t *count, uint32_t xStep, uint32_t yStep,
                                             uint32_t threshold) {
    int32_t result = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED);
    if (result != RES_SUCCESS)
        return result;
    result = CheckBitmapEntry(templ, ENTRY_REFUSE_SIGNED);
    if (result != RES_SUCCESS)
        return result;
    if (!(bitmap->flags & BITMAP_FLAG_ALLOCATED) || !(templ->flags & BITMAP_FLAG_ALLOCATED))
        return RES_FAILURE;
    if (xStep == 0 || yStep == 0 || threshold > 100)
        return RES_INVALID_PARAMETER;
    if (maximumPoints == 0) {
        ReportProgressDone(bitmap);
        return RES_SUCCESS;
    }
    // The search writes the count; refuse a missing one before anything changes.
    if (!count)
        return RES_INVALID_PARAMETER;
    OrientationGuard imageOrientation, templOrientation;
    result = imageOrientation.Switch(bitmap);
    if (result != RES_SUCCESS)
        return result;
    result = templOrientation.Switch(templ);
    if (result != RES_SUCCESS)
        return result;
    return CorrelationImpl(bitmap, templ, points, maximumPoints, count, xStep, yStep,
                           Tolerance(threshold));
}

PX_EXPORT int32_t PXAPI PX_CorrelationListBitmap(BitmapDescriptor *bitmap, BitmapList list,
                                                 POINT *points, uint32_t *indexes,
                                                 uint32_t maximumPoints, uint32_t *count,
                                                 uint32_t xStep, uint32_t yStep,
                                                 uint32_t threshold) {
    // Done before the checks, so that a refused call reports 0 matches.
    if (count)
        *count = 0;
    int32_t result = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED | ENTRY_NEEDS_PIXELS);
    if (result != RES_SUCCESS)
        return result;
    if (xStep == 0 || yStep == 0 || threshold > 100)
        return RES_INVALID_PARAMETER;
    if (maximumPoints == 0) {
        ReportProgressDone(bitmap);
        return RES_SUCCESS;
    }
    // Every match writes a point, an index and the count.
    if (!points || !indexes || !count)
        return RES_INVALID_PARAMETER;
    uint32_t templateCount = 0;
    result = GetBitmapListCount(list, &templateCount);
    if (result != RES_SUCCESS)
        return result;
    if (templateCount == 0)
        return RES_INVALID_PARAMETER;
    RECT bounds{};
    GetBitmapRegionBounds(bitmap, nullptr, &bounds);
    const uint32_t bW = static_cast<uint32_t>(bounds.right - bounds.left);
    const uint32_t bH = static_cast<uint32_t>(bounds.bottom - bounds.top);

    BitmapDescriptor item{};
    result = GetBitmapListItem(list, 0, &item, PX_DESCRIPTOR_SIZE);
    if (result != RES_SUCCESS)
        return result;
    if (item.size != PX_DESCRIPTOR_SIZE)
        return RES_INVALID_STRUCT_SIZE;
    // An early refusal, before the image is turned. The sizes are compared again in the turned
    // coordinates further down, where a quarter turn can make a template that fits here too wide.
    if (static_cast<uint32_t>(item.width) > bW || static_cast<uint32_t>(item.height) > bH ||
        item.width < 1 || item.height < 1)
        return RES_INVALID_PARAMETER;
    if (item.flags & BITMAP_FLAG_SIGNED)
        return RES_SIGNED_DATA_NOT_SUPPORTED;
    const int32_t tW = item.width, tH = item.height;
    // One grey bitmap, image or template, is enough to compare all of them in grey. Deep samples
    // are used when all are deep: a 48-bit image with 16-bit grey templates is read as 16-bit
    // grey, but one 8-bit template among them makes it 8-bit grey.
    bool grey = IsGrayScaleBitmap(bitmap) != 0 || IsGrayScaleBitmap(&item) != 0;
    auto deep = [](const BitmapDescriptor *b) {
        const int32_t bpp = b->bitsPerPixel;
        return bpp == 12 || bpp == 48 || bpp == 64 || (bpp == 16 && IsGrayScaleBitmap(b) != 0);
    };
    bool allDeep = deep(bitmap) && deep(&item);
    for (uint32_t i = 1; i < templateCount; ++i) {
        result = GetBitmapListItem(list, static_cast<int32_t>(i), &item, PX_DESCRIPTOR_SIZE);
        if (result != RES_SUCCESS)
            return result;
        // One size for all templates lets them share the limit, the used map and the step after a
        // match.
        if (item.width != tW || item.height != tH)
            return RES_INVALID_PARAMETER;
        if (item.flags & BITMAP_FLAG_SIGNED)
            return RES_SIGNED_DATA_NOT_SUPPORTED;
        grey = grey || IsGrayScaleBitmap(&item) != 0;
        allDeep = allDeep && deep(&item);
    }

    // Switched after the list has been checked, so a refusal up to here leaves the bitmap's
    // orientation alone.
    OrientationGuard imageOrientation;
    result = imageOrientation.Switch(bitmap);
    if (result != RES_SUCCESS)
        return result;
    // The rectangle in orientation-1 coordinates, where the search runs; a quarter turn
    // swaps its sides.
    GetBitmapRegionBounds(bitmap, nullptr, &bounds);
    const int32_t width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
    if (tW > width || tH > height)
        return RES_INVALID_PARAMETER;
    uint32_t mode;
    if (grey)
        mode = allDeep ? (ROW_ACCESS_WHOLE | ROW_ACCESS_GRAY16) : (ROW_ACCESS_WHOLE | ROW_ACCESS_GRAY8);
    else
        mode = allDeep ? (ROW_ACCESS_WHOLE | ROW_ACCESS_BGR16) : (ROW_ACCESS_WHOLE | ROW_ACCESS_BGR8);
    return CorrelationListImpl(bitmap, list, points, indexes, maximumPoints, count, xStep, yStep,
                               Tolerance(threshold), templateCount, mode, tW, tH, width, height,
                               bounds);
}
