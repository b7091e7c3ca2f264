// What the distortions share before and around their row functions: entry checks, the
// orientation switch, the work rectangle and centre test, the fill colour, and the
// worker that streams source rows past the target row.
#include "distort/distort.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sys/mman.h>

int32_t CheckDistortionEntry(const BitmapDescriptor *bitmap)
{
    if (!bitmap || !(bitmap->flags & BITMAP_FLAG_ALLOCATED))
        return RES_FAILURE;
    if (bitmap->size != PX_DESCRIPTOR_SIZE)
        return RES_INVALID_STRUCT_SIZE;
    if (bitmap->flags & BITMAP_FLAG_SIGNED)
        return RES_SIGNED_DATA_NOT_SUPPORTED;
    return RES_SUCCESS;
}

int32_t CheckWaveEntry(const BitmapDescriptor *bitmap)
{
    if (!bitmap)
        return RES_FAILURE;
    if (bitmap->size != PX_DESCRIPTOR_SIZE)
        return RES_INVALID_STRUCT_SIZE;
    if (bitmap->flags & BITMAP_FLAG_SIGNED)
        return RES_SIGNED_DATA_NOT_SUPPORTED;
    return RES_SUCCESS;
}

int32_t CheckDistortionEntryNullFirst(const BitmapDescriptor *bitmap)
{
    if (!bitmap)
        return RES_NULL_POINTER;
    if (bitmap->size != PX_DESCRIPTOR_SIZE)
        return RES_INVALID_STRUCT_SIZE;
    if (bitmap->flags & BITMAP_FLAG_SIGNED)
        return RES_SIGNED_DATA_NOT_SUPPORTED;
    if (!(bitmap->flags & BITMAP_FLAG_ALLOCATED))
        return RES_FAILURE;
    return RES_SUCCESS;
}

int32_t CheckDistortionFlags(uint32_t flags, int32_t badOperationBits)
{
    if (((flags >> 4) & 0xFu) > 1)
        return badOperationBits;
    if ((flags & DISTORTION_EDGE_MODE_MASK) > EDGE_MODE_KEEP)
        return RES_INVALID_PARAMETER;
    return RES_SUCCESS;
}

RECT DistortionWorkRect(const BitmapDescriptor *bitmap)
{
    RECT rect{0, 0, bitmap->width, bitmap->height};
    if (BitmapHasRegion(bitmap))
        GetBitmapRegionBounds(bitmap, nullptr, &rect);
    return rect;
}

int32_t CheckDistortionCentre(const RECT &rect, int32_t cx, int32_t cy)
{
    // The rectangle enlarged by one pixel, tested in 64 bits so that no edge wraps.
    if (int64_t{cx} < int64_t{rect.left} - 1 || int64_t{cx} >= int64_t{rect.right} + 1 ||
        int64_t{cy} < int64_t{rect.top} - 1 || int64_t{cy} >= int64_t{rect.bottom} + 1)
        return RES_PARAMETER_OUT_OF_RANGE;
    return RES_SUCCESS;
}

int32_t CheckWorkRectAndCentre(const BitmapDescriptor *bitmap, int32_t cx, int32_t cy)
{
    const RECT rect = DistortionWorkRect(bitmap);
    if (rect.left == rect.right || rect.top == rect.bottom)
        return RES_EMPTY_RANGE;
    return CheckDistortionCentre(rect, cx, cy);
}

FillColorComponents MakeFillColorComponents(const BitmapDescriptor *bitmap, ColorValue colour,
                                            uint32_t workBitsPerChannel, FillGreyTest test,
                                            uint32_t greyRounding)
{
    uint32_t red = colour & 0xFFu;
    uint32_t green = (colour >> 8) & 0xFFu;
    uint32_t blue = (colour >> 16) & 0xFFu;
    const int32_t bpp = bitmap->bitsPerPixel;
    const bool kernelGrey = IsGrayScaleBitmap(bitmap) != 0;
    // Widened only where the working samples are 16-bit: a 16-bit 5-5-5 colour bitmap
    // works in 8-bit samples, where a level times 256 would be black.
    if (workBitsPerChannel == 16) {
        red *= 256;
        green *= 256;
        blue *= 256;
        if ((bpp == 12 || bpp == 16) && kernelGrey && (colour & COLOR_VALUE_GRAY16))
            red = green = blue = colour & 0xFFFFu;
    }
    const bool grey = test == FillGreyTest::Kernel ? kernelGrey : bitmap->colorOrder == BITMAP_ORDER_GRAY;
    if (grey)
        red = green = blue = (2 * red + 5 * green + blue + greyRounding) / 8;
    return FillColorComponents{{blue, green, red}};
}

RadialHalfSizes MakeRadialHalfSizes(const RECT &rect)
{
    RadialHalfSizes h{};
    h.hw = static_cast<int32_t>((int64_t{rect.right} - rect.left - 1) / 2);
    h.hh = static_cast<int32_t>((int64_t{rect.bottom} - rect.top - 1) / 2);
    h.halfDiagonal = std::sqrt(static_cast<double>(h.hw) * h.hw + static_cast<double>(h.hh) * h.hh);
    return h;
}

int64_t RadialRingRows(double halfDiagonal, double s)
{
    return 3 + static_cast<int64_t>(0.44 * halfDiagonal * s);
}

namespace {

struct WorkerBuffers {
    RowAccessPtr context;
    KernelBuffer<void *> ring;
    KernelBuffer<void *> unrolled;
    KernelBuffer<uint8_t> rows;
    KernelBuffer<uint8_t> output;
};

// Rows of a large ring are sampled along arcs and columns, a few pixels from each of
// many rows: on 2 MiB pages such walks leave the address cache far less often. Only
// advice; the system may decline it.
void AdviseLargePages(void *block, size_t bytes)
{
    constexpr uintptr_t kLarge = uintptr_t{1} << 21;
    const auto from = reinterpret_cast<uintptr_t>(block);
    const uintptr_t begin = (from + kLarge - 1) & ~(kLarge - 1);
    const uintptr_t end = (from + bytes) & ~(kLarge - 1);
    if (end > begin)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
}

inline int32_t ClampRow(int64_t row, int32_t height)
{
    return static_cast<int32_t>(std::clamp<int64_t>(row, 0, int64_t{height} - 1));
}

} // namespace

int32_t RunDistortionWorker(BitmapDescriptor *bitmap, const DistortionWorkerSetup &setup, DistortionRowFunction fn,
                            void *user)
{
    WorkerBuffers b;
    RowAccessContext *raw = nullptr;
    int32_t result = OpenRowAccess(bitmap, &raw, ROW_ACCESS_WHOLE);
    b.context.reset(raw);
    if (result != RES_SUCCESS)
        return result;
    RowAccessContext *context = b.context.get();

    DistortionWork w{};
    w.rect = DistortionWorkRect(bitmap);
    w.width = bitmap->width;
    w.height = bitmap->height;
    w.channels = GetRowWorkChannels(context);
    w.bits = GetRowWorkBitsPerChannel(context);
    w.fill = MakeFillColorComponents(bitmap, setup.fillColour, w.bits, setup.greyTest);
    const int64_t rectRows = int64_t{w.rect.bottom} - w.rect.top;
    if (rectRows <= 0 || w.rect.right <= w.rect.left)
        return RES_SUCCESS;

    const size_t slotBytes = size_t{GetRowWorkBytes(context)} + 4 * size_t{w.channels};
    const int64_t n = std::clamp<int64_t>(setup.ringRows, 1, rectRows);
    const bool whole = n == rectRows;
    const auto count = static_cast<size_t>(n);
    if (count > SIZE_MAX / slotBytes)
        return RES_NO_MEMORY;
    b.ring.reset(static_cast<void **>(AllocMemoryFlags(count * sizeof(void *), 1)));
    if (b.ring)
        b.unrolled.reset(static_cast<void **>(AllocMemoryFlags(count * sizeof(void *), 1)));
    if (b.unrolled)
        b.rows.reset(static_cast<uint8_t *>(AllocMemoryFlags(count * slotBytes, 0)));
    if (b.rows)
        b.output.reset(static_cast<uint8_t *>(AllocMemoryFlags(slotBytes, 1)));
    if (!b.output)
        return RES_NO_MEMORY;
    AdviseLargePages(b.rows.get(), count * slotBytes);
    // Every slot's row is read in whole before it is sampled; only the slack past it,
    // which vector taps may load, is cleared here.
    const size_t rowBytes = GetRowWorkBytes(context);
    for (size_t i = 0; i < count; ++i) {
        b.ring.get()[i] = b.rows.get() + i * slotBytes;
        std::memset(b.rows.get() + i * slotBytes + rowBytes, 0, slotBytes - rowBytes);
    }
    // Without a region every pixel of a row is written back, so the function may work on
    // the stored row itself where it has the working layout: it holds the old pixels, and
    // the source rows come from the slots, read before their row is written.
    const bool inPlace = !BitmapHasRegion(bitmap);

    auto readWhole = [&]() {
        int32_t r = RES_SUCCESS;
        for (int64_t k = 0; k < n && r == RES_SUCCESS; ++k)
            r = ReadRow(context, b.ring.get()[k], static_cast<int32_t>(w.rect.top + k), nullptr, nullptr);
        return r;
    };
    if (whole && setup.readBeforeProgress) {
        result = readWhole();
        if (result != RES_SUCCESS)
            return result;
    }
    result = BitmapHasRegion(bitmap) ? InitRegionRowProgressFull(context, bitmap)
                                     : InitRowProgressFull(context, bitmap);
    if (result != RES_SUCCESS)
        return result;
    if (whole && !setup.readBeforeProgress) {
        result = readWhole();
        if (result != RES_SUCCESS)
            return result;
    }

    const int64_t half = n / 2;
    DistortionRows rows{};
    rows.out = b.output.get();
    rows.rowCount = static_cast<int32_t>(n);
    // Holding every row of the rectangle, the worker can offer a function the stored rows
    // themselves to write ahead of their turn: should it stop early, the rows written ahead
    // are put back from the held copies.
    int32_t ahead = -1;
    if (whole && inPlace && ReadRowDirect(context, b.output.get(), w.rect.top, nullptr, nullptr) != b.output.get()) {
        for (int64_t k = 0; k < n; ++k)
            b.unrolled.get()[k] =
                ReadRowDirect(context, b.output.get(), static_cast<int32_t>(w.rect.top + k), nullptr, nullptr);
        rows.stored = b.unrolled.get();
        rows.ahead = &ahead;
    }
    auto restoreAhead = [&](int32_t y) {
        for (int64_t k = int64_t{y} + 1; k <= ahead; ++k)
            std::memcpy(b.unrolled.get()[k - w.rect.top], b.ring.get()[k - w.rect.top], rowBytes);
    };
    // Streaming: rows y - half .. y - half + n - 1 (clamped to the bitmap), each read once
    // into the slot that falls free; the slot after the newest holds the oldest.
    int64_t next = int64_t{w.rect.top} - half;
    int64_t slot = 0;
    if (!whole) {
        for (; slot + 1 < n; ++slot, ++next) {
            result = ReadRow(context, b.ring.get()[slot], ClampRow(next, w.height), nullptr, nullptr);
            if (result != RES_SUCCESS)
                return result;
        }
    }
    for (int32_t y = w.rect.top; y < w.rect.bottom; ++y) {
        if (whole) {
            rows.rows = b.ring.get();
            rows.index = static_cast<int32_t>(y - w.rect.top);
        } else {
            result = ReadRow(context, b.ring.get()[slot], ClampRow(next++, w.height), nullptr, nullptr);
            if (result != RES_SUCCESS)
                return result;
            slot = slot + 1 == n ? 0 : slot + 1;
            // The slot after the newest row holds the oldest: entry 0 of the window.
            UnrollRowRing(b.ring.get(), b.unrolled.get(), static_cast<int32_t>(n), static_cast<int32_t>(slot));
            rows.rows = b.unrolled.get();
            rows.index = static_cast<int32_t>(half);
        }
        if (inPlace) {
            rows.out = ReadRowDirect(context, b.output.get(), y, nullptr, nullptr);
        } else {
            result = ReadRow(context, b.output.get(), y, nullptr, nullptr);
            if (result != RES_SUCCESS)
                return result;
        }
        rows.y = y;
        fn(w, rows, user);
        result = inPlace ? WriteRowDirect(context, rows.out, y, nullptr, 0, 1) : WriteRow(context, rows.out, y, nullptr, 0);
        if (result != RES_SUCCESS) {
            restoreAhead(y);
            return result;
        }
    }
    return RES_SUCCESS;
}
