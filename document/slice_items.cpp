// Slice mask and item search: the window filter that cleans the page's mask, the tracing of
// its white areas and the search that turns them into item rectangles, splitting areas much
// flatter than the page into side-by-side pieces.
#include "document/document.h"

#include "analysis/analysis.h"
#include "filters/rank_blur.h"
#include "frame/scoped.h"

#include <cmath>
#include <cstring>

// Works on a bitmap mask in two separate ways: a square window filter that rewrites it row by row,
// and a flood fill that turns its nonzero areas into rectangles. FindSliceRects makes a private
// plane of the mask, and SearchItems scans it and hands each pixel still set to TracePlane, which
// erases the area while measuring it, so the scan does not meet it again. Areas relatively much
// wider than the page go to CountPieces, which reads the mask itself because the plane has already
// lost them. Tracing is therefore destructive, and a successful search stores the erased levels
// back into the mask.
int64_t RectArea(const RECT *r) {
    return (int64_t{r->bottom} - r->top) * (int64_t{r->right} - r->left);
}

// ---- window filter ---------------------------------------------------------------------------
namespace {

// 65535 squared is 4294836225, just below 2^32, while 65536 squared would wrap to 0 and spoil each
// comparison with the full window.
constexpr uint32_t kMaxWindow = 65535;  // d x d stays in 32 bits

// A pixel counts as white as soon as one channel is nonzero, so greys and colours count too. The
// flag is 0 or 1, which lets the sums be compared with a number of pixels.
template <typename T>
void CountWhite(const T *row, uint32_t channels, int32_t left, int32_t width, uint8_t *white) {
    for (int32_t x = 0; x < width; ++x) {
        const T *p = row + static_cast<size_t>(left + x) * channels;
        uint8_t any = 0;
        for (uint32_t k = 0; k < channels; ++k) any |= p[k] != 0;
        white[x] = any;
    }
}

// Sliding horizontal counts over one row's white flags, columns beyond the edges repeated.
void HorizontalCounts(const uint8_t *white, int32_t width, uint32_t a, uint32_t b, uint32_t *counts) {
    // counts[x] = white over x - a .. x + b, clamped: start with the window of column 0.
    uint32_t sum = a * white[0];
    // The a columns left of the edge were counted above as copies of column 0. For d = 4 (a = 1, b
    // = 2) and flags 1, 0 the start is 1 + (1 + 0 + 0) = 2, the last column standing in for the
    // missing one.
    for (uint32_t k = 0; k <= b; ++k) sum += white[std::min<int64_t>(k, width - 1)];
    for (int32_t x = 0; x < width; ++x) {
        counts[x] = sum;
        // Both ends are clamped, so one flag leaves for each that enters and the sum keeps
        // covering exactly d columns, even where the window is wider than the row.
        const int64_t leaving = std::max<int64_t>(int64_t{x} - a, 0);
        const int64_t entering = std::min<int64_t>(int64_t{x} + b + 1, width - 1);
        sum = sum - white[leaving] + white[entering];
    }
}

template <typename T>
void ApplyWindowRule(T *row, uint32_t channels, int32_t left, int32_t width, const uint32_t *sums, int32_t mode,
                     uint32_t full) {
    // The complement is computed as an int and gives -1; the cast back to T makes it 255 or 65535.
    const T top = static_cast<T>(~T{0});
    for (int32_t x = 0; x < width; ++x) {
        T *p = row + static_cast<size_t>(left + x) * channels;
        int32_t set = -1;  // -1 keep, else the level
        // Mode 0 grows white (one white pixel in the window is enough), mode 1 shrinks it (one
        // black pixel is enough), and other modes take the majority. For d = 3 the majority needs
        // 5 of 9; for d = 2 a tie of 2 of 4 becomes black.
        if (mode == 0) {
            if (sums[x] != 0) set = 1;
        } else if (mode == 1) {
            if (sums[x] < full) set = 0;
        } else {
            set = sums[x] > full / 2 ? 1 : 0;
        }
        // Pixels left at -1 keep their exact level, so modes 0 and 1 do not flatten greys they
        // have no reason to change.
        if (set >= 0)
            for (uint32_t k = 0; k < channels; ++k) p[k] = set ? top : T{0};
    }
}

}  // namespace

// The cost per pixel does not grow with the window's area: each row is reduced to horizontal
// counts, and a running sum per column adds the newest row's counts and drops the oldest. Working
// in place is sound because a row is rewritten only after the counts of every window row it
// contributes to have been taken.
int32_t BinaryWindowFilter(BitmapDescriptor *bitmap, uint32_t dimension, int32_t mode, int32_t startPercent,
                           int32_t endPercent) {
    if (!bitmap) return RES_NULL_POINTER;
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    if (bitmap->flags & BITMAP_FLAG_SIGNED) return RES_SIGNED_DATA_NOT_SUPPORTED;
    if (dimension == 0 || dimension > kMaxWindow) return RES_INVALID_PARAMETER;
    RowAccessPtr context;
    int32_t result = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE, &context);
    if (result != RES_SUCCESS) return result;
    RowAccessContext *raw = context.get();
    const uint32_t channels = GetRowWorkChannels(raw), bits = GetRowWorkBitsPerChannel(raw);
    RECT rect{};
    GetBitmapRegionBounds(bitmap, nullptr, &rect);
    const int32_t width = rect.right - rect.left, height = rect.bottom - rect.top;
    // An empty area is a success with nothing to do; past this point row 0 and column 0 of the
    // area can be relied on.
    if (width <= 0 || height <= 0) return RES_SUCCESS;
    // Buffer columns are counted from the context's first column.
    const int32_t left = rect.left - raw->firstColumn;
    // a + b + 1 is always d. An even window reaches one further right and down: d = 4 gives a = 1
    // and b = 2.
    const uint32_t d = dimension, a = (d - 1) / 2, b = d / 2;
    // The ring has d + 1 rows, not d, because the counts of row s are stored while those of row s
    // - d are still needed for the subtraction. The size is worked out in 64 bits before it is
    // narrowed to size_t.
    const uint64_t ringBytes = uint64_t{d + 1} * static_cast<uint64_t>(width) * sizeof(uint32_t);
    if (ringBytes > SIZE_MAX / 2) return RES_NO_MEMORY;
    KernelBuffer<void> row(AllocRowBuffer(raw));
    auto ring = AllocKernelArray<uint32_t>(static_cast<size_t>(d + 1) * static_cast<size_t>(width));
    auto sums = AllocKernelArray<uint32_t>(static_cast<size_t>(width));
    auto white = AllocKernelArray<uint8_t>(static_cast<size_t>(width));
    if (!row || !ring || !sums || !white) return RES_NO_MEMORY;
    std::memset(sums.get(), 0, static_cast<size_t>(width) * sizeof(uint32_t));
    if ((result = InitRectRowProgress(raw, startPercent, endPercent, &rect, bitmap)) != RES_SUCCESS) return result;

    // Rows are numbered from the first window row, which may be negative, so that the remainder
    // never is.
    auto slot = [&](int64_t s) {
        return ring.get() + static_cast<size_t>((s - (int64_t{rect.top} - a)) % (d + 1)) * static_cast<size_t>(width);
    };
    auto clampRow = [&](int64_t s) { return static_cast<int32_t>(std::clamp<int64_t>(s, rect.top, rect.bottom - 1)); };
    // For rows 0 to 9 and d = 3 this runs from -1 to 10; the first full window is reached at s = 1
    // and belongs to row 0, the last at s = 10 and belongs to row 9.
    const int64_t first = int64_t{rect.top} - a, last = int64_t{rect.bottom} - 1 + b;
    const uint32_t full = d * d;
    for (int64_t s = first; s <= last; ++s) {
        // The counts of window row s: the edge rows stand for the rows beyond them.
        uint32_t *counts = slot(s);
        if (s != first && clampRow(s) == clampRow(s - 1)) {
            std::memcpy(counts, slot(s - 1), static_cast<size_t>(width) * sizeof(uint32_t));
        } else {
            if ((result = ReadRow(raw, row.get(), clampRow(s), nullptr, nullptr)) != RES_SUCCESS) return result;
            if (bits == 16)
                CountWhite(static_cast<const uint16_t *>(row.get()), channels, left, width, white.get());
            else
                CountWhite(static_cast<const uint8_t *>(row.get()), channels, left, width, white.get());
            HorizontalCounts(white.get(), width, a, b, counts);
        }
        uint32_t *v = sums.get();
        for (int32_t x = 0; x < width; ++x) v[x] += counts[x];
        // Adding before subtracting makes the sum span d + 1 rows for a moment, at most 65535 x
        // 65536, which still fits in 32 bits.
        if (s - first >= d) {
            const uint32_t *leaving = slot(s - d);
            for (int32_t x = 0; x < width; ++x) v[x] -= leaving[x];
        }
        if (s - first < int64_t{d} - 1) continue;
        // The window of row s - b is complete: that row, as it stands, takes the rule.
        const int32_t y = static_cast<int32_t>(s - b);
        // The buffer may hold a different row, the one just counted, so the target row is read
        // again before the rule changes it.
        if ((result = ReadRow(raw, row.get(), y, nullptr, nullptr)) != RES_SUCCESS) return result;
        if (bits == 16)
            ApplyWindowRule(static_cast<uint16_t *>(row.get()), channels, left, width, v, mode, full);
        else
            ApplyWindowRule(static_cast<uint8_t *>(row.get()), channels, left, width, v, mode, full);
        if ((result = WriteRow(raw, row.get(), y, nullptr, 0)) != RES_SUCCESS) return result;
    }
    MarkBitmapModified(bitmap);
    return RES_SUCCESS;
}

// ---- tracing -----------------------------------------------------------------------------------
namespace {

constexpr size_t kStackStep = 30000;  // points

// The points still to visit, in moveable global memory, grown a step at a time.
class PointStack {
public:
    ~PointStack() {
        // The block stays locked for the object's whole life, so the lock is undone before the
        // block is freed.
        if (block_) {
            GlobalUnlock(block_);
            GlobalFree(block_);
        }
    }
    bool Init() {
        block_ = GlobalAlloc(GHND, kStackStep * 2 * sizeof(int32_t));
        if (!block_) return false;
        points_ = static_cast<int32_t *>(GlobalLock(block_));
        capacity_ = kStackStep;
        return points_ != nullptr;
    }
    bool Push(int32_t x, int32_t y) {
        if (size_ == capacity_) {
            // A moveable block can only be relocated while unlocked, and its address may change,
            // so the pointer is fetched again afterwards.
            GlobalUnlock(block_);
            HGLOBAL grown = GlobalReAlloc(block_, (capacity_ + kStackStep) * 2 * sizeof(int32_t), GMEM_MOVEABLE);
            // If growing fails the old block is still valid and owned here; it is locked again so
            // that the destructor's unlock has its match.
            if (grown) block_ = grown, capacity_ += kStackStep;
            points_ = static_cast<int32_t *>(GlobalLock(block_));
            if (!grown || !points_) return false;
        }
        points_[2 * size_] = x;
        points_[2 * size_ + 1] = y;
        ++size_;
        return true;
    }
    bool Pop(int32_t *x, int32_t *y) {
        if (size_ == 0) return false;
        --size_;
        *x = points_[2 * size_];
        *y = points_[2 * size_ + 1];
        return true;
    }
    // Keeps the memory, so one stack serves many traces without new allocations.
    void Clear() { size_ = 0; }

private:
    HGLOBAL block_ = nullptr;
    int32_t *points_ = nullptr;
    size_t capacity_ = 0, size_ = 0;
};

// The mask's levels as addressable bytes: the mask's own storage, or a copy of a mask
// reached only through row copies, written back on request.
class MaskPlane {
public:
    explicit MaskPlane(BitmapDescriptor *mask) : mask_(mask) {}
    ~MaskPlane() {
        if (copy_.flags & BITMAP_FLAG_ALLOCATED) FreeBitmap(&copy_);
    }
    MaskPlane(const MaskPlane &) = delete;
    MaskPlane &operator=(const MaskPlane &) = delete;
    // privateCopy: trace on a copy even when the mask is addressable.
    int32_t Open(bool privateCopy) {
        // Here the view is the mask itself: erasing changes it at once and WriteBack has nothing
        // to store.
        if (!privateCopy && !UsesRowBuffer(mask_)) {
            view_ = mask_;
            return RES_SUCCESS;
        }
        const int32_t result = CopyBitmap(&copy_, mask_, PX_DESCRIPTOR_SIZE);
        if (result != RES_SUCCESS) {
            // Cleared so that the destructor does not try to free a copy that was never completed.
            copy_ = BitmapDescriptor{};
            return result;
        }
        view_ = &copy_;
        return RES_SUCCESS;
    }
    // Stores the traced (erased) levels into the mask when they were traced on a copy.
    int32_t WriteBack() {
        if (view_ == mask_) return RES_SUCCESS;
        for (int32_t y = 0; y < mask_->height; ++y) {
            const int32_t result = PutBitmapRow(mask_, Row(y), y, static_cast<uint32_t>(mask_->bytesPerLine));
            if (result != RES_SUCCESS) return result;
        }
        return RES_SUCCESS;
    }
    uint8_t *Row(int32_t y) const {
        return view_->data + static_cast<size_t>(y) * static_cast<size_t>(view_->bytesPerLine);
    }
    int32_t width() const { return view_->width; }
    int32_t height() const { return view_->height; }

private:
    // Borrowed, and must outlive the plane; only the copy is freed here.
    BitmapDescriptor *mask_;
    BitmapDescriptor *view_ = nullptr;
    BitmapDescriptor copy_{};
};

// Tracing takes one byte per column, so the public functions check the depth before they open a
// plane.
bool IsEightBit(const BitmapDescriptor *mask) { return mask->bitsPerPixel == 8 || mask->bitsPerPixel == 0; }

// Fills over all eight neighbours with an explicit stack, so a large area cannot exhaust the call
// stack. A pixel is erased when pushed, not when popped, which keeps it from being pushed again.
// The start pixel is erased only when a neighbour looks back at it; a lone pixel therefore stays
// set and returns the inverted starting rectangle, which IsRectEmpty reports as empty.
int32_t TracePlane(const MaskPlane &plane, PointStack &stack, int32_t column, int32_t row, RECT *rectangle,
                   int32_t *dense) {
    const int32_t w = plane.width(), h = plane.height();
    // Starts inside out, so that the first pixel found sets all four sides. Right and bottom end
    // up as the last column and row reached, not one past them.
    RECT r{w, h, 0, 0};
    uint64_t count = 0;
    stack.Clear();
    if (!stack.Push(column, row)) return RES_NO_MEMORY;
    int32_t x = 0, y = 0;
    while (stack.Pop(&x, &y)) {
        for (int32_t ny = std::max(y - 1, 0); ny <= std::min(y + 1, h - 1); ++ny) {
            uint8_t *line = plane.Row(ny);
            for (int32_t nx = std::max(x - 1, 0); nx <= std::min(x + 1, w - 1); ++nx) {
                if ((nx == x && ny == y) || line[nx] == 0) continue;
                if (!stack.Push(nx, ny)) return RES_NO_MEMORY;
                r.left = std::min(r.left, nx), r.right = std::max(r.right, nx);
                r.top = std::min(r.top, ny), r.bottom = std::max(r.bottom, ny);
                line[nx] = 0;
                ++count;
            }
        }
    }
    *rectangle = r;
    // Dense means at least 35 whole percent: 350 pixels in an area of 1000 pass, 349 give 34 and
    // do not. An area of zero skips the division and is not dense.
    const int64_t area = RectArea(&r);
    *dense = area > 0 && count * 100 / static_cast<uint64_t>(area) >= 35 ? 1 : 0;
    return RES_SUCCESS;
}

}  // namespace

// The traced area disappears from the mask. The start is not tested for being white, only for
// being a readable pixel, so a black start still gathers the white pixels touching it.
int32_t TraceComponent(BitmapDescriptor *mask, int32_t column, int32_t row, RECT *rectangle, int32_t *dense) {
    if (!mask || !(mask->flags & BITMAP_FLAG_ALLOCATED)) return RES_FAILURE;
    if (!rectangle || !dense) return RES_NULL_POINTER;
    if (!IsEightBit(mask) || GetPixelColor(mask, row, column) == PX_PIXEL_COLOR_FAILURE) return RES_INVALID_PARAMETER;
    PointStack stack;
    if (!stack.Init()) return RES_NO_MEMORY;
    int32_t result = AccessBitmap(mask);
    if (result != RES_SUCCESS) return result;
    // Declared before the plane, so access to the mask lasts through tracing and write-back and
    // ends after the plane is gone.
    struct Release {
        BitmapDescriptor *m;
        ~Release() { ReleaseBitmap(m); }
    } release{mask};
    MaskPlane plane(mask);
    if ((result = plane.Open(false)) != RES_SUCCESS) return result;
    if ((result = TracePlane(plane, stack, column, row, rectangle, dense)) != RES_SUCCESS) return result;
    return plane.WriteBack();
}

// Uses up the mask while counting. Density plays no part, but lone pixels and lines one pixel
// thick have an empty rectangle and are not counted. A failure to start also returns 0, the same
// as a mask without areas.
uint32_t CountComponents(BitmapDescriptor *mask) {
    if (!mask || !(mask->flags & BITMAP_FLAG_ALLOCATED) || !IsEightBit(mask)) return 0;
    PointStack stack;
    MaskPlane plane(mask);
    if (!stack.Init() || plane.Open(false) != RES_SUCCESS) return 0;
    uint32_t n = 0;
    for (int32_t y = 0; y < plane.height(); ++y) {
        const uint8_t *line = plane.Row(y);
        for (int32_t x = 0; x < plane.width(); ++x) {
            if (line[x] == 0) continue;
            RECT r{};
            int32_t dense = 0;
            if (TracePlane(plane, stack, x, y, &r, &dense) == RES_SUCCESS && !IsRectEmpty(&r)) ++n;
        }
    }
    plane.WriteBack();
    return n;
}

// ---- item search ---------------------------------------------------------------------------------
namespace {

// Appends one record, growing the block by one (the first record fills the block's first
// entry). False when memory runs out, the list then unchanged.
// The pieces an area much flatter than the page falls into once the bridges between them are
// eroded away: *pieces, or a failure.
int32_t CountPieces(BitmapDescriptor *mask, const RECT &r, uint32_t *pieces) {
    BitmapDescriptor work{};
    // Frees the working copy on every way out, including the early returns below.
    struct Free {
        BitmapDescriptor *b;
        ~Free() {
            if (b->flags & BITMAP_FLAG_ALLOCATED) FreeBitmap(b);
        }
    } freeWork{&work};
    int32_t result = CopyBitmapRect(&work, mask, PX_DESCRIPTOR_SIZE, r.left, r.top, r.right - r.left, r.bottom - r.top);
    if (result != RES_SUCCESS) {
        work = BitmapDescriptor{};
        return result;
    }
    SilentStatusCallback silent;
    if ((result = ConvertBitmapBits(&work, &work, PX_DESCRIPTOR_SIZE, 24, CONVERT_LUT_RGB, 0, nullptr, nullptr,
                                    nullptr, nullptr)) != RES_SUCCESS)
        return result;
    // The light parts, with what they enclose, become white.
    if ((result = SetBitmapRegionColorInterval(&work, MAKE_COLOR_VALUE(200, 200, 200),
                                               MAKE_COLOR_VALUE(255, 255, 255), REGION_MODE_SET)) != RES_SUCCESS)
        return result;
    // Without light parts there is no region, and the fill would have nothing to confine it. The
    // region is dropped after the fill so that it does not limit the filter that follows.
    if (BitmapHasRegion(&work)) {
        if ((result = RemoveRegionHoles(&work)) != RES_SUCCESS) return result;
        if ((result = FillBitmap(&work, MAKE_COLOR_VALUE(255, 255, 255))) != RES_SUCCESS) return result;
        FreeBitmapRegion(&work);
    }
    // A minimum filter spreads the dark, so thin white bridges vanish and the parts they joined
    // separate. Small pieces can vanish as well, which is how the count can come out as 0.
    if ((result = MinFilterImpl(&work, 45)) != RES_SUCCESS) return result;
    // CountComponents takes only 8-bit masks and would return 0 for the 24-bit copy.
    if ((result = ConvertToGrayBitmap(&work, 8)) != RES_SUCCESS) return result;
    *pieces = CountComponents(&work);
    return RES_SUCCESS;
}

int32_t SearchItems(BitmapDescriptor *mask, MaskPlane &plane, SliceRect **list, uint32_t *count) {
    RECT bounds{};
    int32_t result = GetBitmapRegionBoundsAlt(mask, nullptr, &bounds);
    if (result != RES_SUCCESS) return result;
    const int64_t total = RectArea(&bounds);
    if (total <= 0) return RES_SUCCESS;  // a region outside the mask holds no item
    PointStack stack;
    if (!stack.Init()) return RES_NO_MEMORY;
    const int64_t W = mask->width, H = mask->height;
    for (int32_t y = 0; y < plane.height(); ++y) {
        const uint8_t *line = plane.Row(y);
        for (int32_t x = 0; x < plane.width(); ++x) {
            if (line[x] == 0) continue;
            RECT r{};
            int32_t dense = 0;
            if ((result = TracePlane(plane, stack, x, y, &r, &dense)) != RES_SUCCESS) return result;
            // Rejected areas are already erased, so they are not looked at again. The empty test
            // also keeps the height above zero for the division below.
            if (!dense || IsRectEmpty(&r)) continue;
            const double share = static_cast<double>(RectArea(&r)) / static_cast<double>(total);
            // Areas under a quarter of a percent are dropped: with bounds of 2000 x 3000 that
            // means under 15000.
            if (share < 0.0025) continue;
            // Width to height relative to the page's, in whole steps.
            const int64_t aspect = ((int64_t{r.right} - r.left) * H) / (std::llabs(int64_t{r.bottom} - r.top) * W);
            // The ratio is cut to a whole number, so splitting begins at 3. On a 1000 x 1500 page,
            // 900 x 500 gives 2.7, cut to 2, and stays whole; 900 x 400 gives 3.375, cut to 3, and
            // is split.
            if (aspect <= 2) {
                if (share > 0.0025 && !AppendAltEntry(list, count, SliceRect{r.left, r.top, r.right, r.bottom, 0, 0, 0, 0, 0, 0}))
                    return RES_NO_MEMORY;
                continue;
            }
            uint32_t pieces = 0;
            if ((result = CountPieces(mask, r, &pieces)) != RES_SUCCESS) return result;
            if (pieces == 0) continue;
            // The pieces are equal shares of the width, not the positions of the real gaps. A
            // width of 1000 in 3 pieces gives steps of 333, and the last column left over belongs
            // to none. More pieces than columns would give a step of 0, refused below.
            const int32_t step = static_cast<int32_t>(static_cast<uint32_t>(r.right - r.left) / pieces);
            if (step <= 0) return RES_FAILURE;
            for (uint32_t k = 0; k < pieces; ++k) {
                const int32_t from = r.left + static_cast<int32_t>(k) * step;
                // The fifth value is 1 for a piece of a split area and 0 for an area kept whole.
                if (!AppendAltEntry(list, count, SliceRect{from, r.top, from + step, r.bottom, 1, 0, 0, 0, 0, 0}))
                    return RES_NO_MEMORY;
            }
        }
    }
    return RES_SUCCESS;
}

}  // namespace

// The list is both input and output: new records are appended to one passed in, and a null one is
// created here. On success the caller owns the block, which is not null even when no item was
// found.
int32_t FindSliceRects(BitmapDescriptor *mask, SliceRect **list, uint32_t *count) {
    if (!mask || !list || !count) return RES_NULL_POINTER;
    if (!(mask->flags & BITMAP_FLAG_ALLOCATED)) return RES_FAILURE;
    if (!IsEightBit(mask)) return RES_INVALID_PARAMETER;
    if (!*list) {
        *list = static_cast<SliceRect *>(AllocMemoryFlagsAlt(sizeof(SliceRect), 1));
        *count = 0;
        if (!*list) return RES_NO_MEMORY;
    }
    // Traced on a copy read through the kernel, so the mask may be stored in any form and
    // is left as it was on failure; the pieces are cut from the untouched mask.
    MaskPlane plane(mask);
    int32_t result = plane.Open(true);
    if (result == RES_SUCCESS) result = SearchItems(mask, plane, list, count);
    if (result == RES_SUCCESS) result = plane.WriteBack();
    // A failure during the search releases the whole list, including records the caller passed in,
    // so the old pointer must not be used afterwards.
    if (result != RES_SUCCESS) {
        FreeMemoryAlt(*list);
        *list = nullptr;
        *count = 0;
    }
    return result;
}
