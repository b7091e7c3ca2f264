// Faded mask: a grey picture of a bitmap's region whose rings fade in steps from the
// region's edge, drawn with regions and outlines on a device context of the mask.
#include "combine/combine.h"
#include "frame/scoped.h"

#include <cstring>

namespace {

constexpr ColorValue kRed = 0x0000FF, kBlue = 0xFF0000, kWhite = 0xFFFFFF, kBlack = 0x000000;

void NormalizeRect(RECT *rect) {
    if (rect->left > rect->right) std::swap(rect->left, rect->right);
    if (rect->top > rect->bottom) std::swap(rect->top, rect->bottom);
}

// What the passes hold: released on every path.
struct FadeWork {
    HRGN region = nullptr;
    HBRUSH brush = nullptr;
    HDC dc = nullptr;
    ~FadeWork() {
        if (dc) DeleteBitmapDC(dc);
        if (brush) DeleteObject(brush);
        if (region) DeleteObject(region);
    }
    void Replace(HRGN next) {
        if (region) DeleteObject(region);
        region = next;
    }
};

// A region with at least one pixel inside the mask.
bool HasArea(const BitmapDescriptor *mask) {
    if (!BitmapHasRegion(mask))
        return false;
    RECT bounds{};
    GetBitmapRegionBounds(mask, nullptr, &bounds);
    return bounds.right > bounds.left && bounds.bottom > bounds.top;
}

int32_t FillWith(BitmapDescriptor *mask, ColorValue colour) { return FillBitmap(mask, colour); }

} // namespace

PX_EXPORT int32_t PXAPI PX_CreateFadedMask(BitmapDescriptor *bitmap, BitmapDescriptor *mask,
                                           uint32_t maskDescriptorSize, int32_t length,
                                           int32_t levelStep, int32_t stepsPerLevel, int32_t margin,
                                           uint32_t flags, int32_t maxLevel,
                                           ColorValue backgroundColor) {
    int32_t result = CheckBitmapEntry(bitmap, ENTRY_NULL_IS_FAILURE | ENTRY_NEEDS_PIXELS);
    if (result != RES_SUCCESS)
        return result;
    result = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED);
    if (result != RES_SUCCESS)
        return result;
    if (maskDescriptorSize != PX_DESCRIPTOR_SIZE)
        return RES_INVALID_STRUCT_SIZE;
    if (!mask)
        return RES_NULL_POINTER;
    // The mask is made into its descriptor: the bitmap's own would lose its pixels.
    if (mask == bitmap)
        return RES_INVALID_PARAMETER;
    mask->size = PX_DESCRIPTOR_SIZE;

    const bool outwards = (flags & FADED_MASK_OUTWARDS) != 0;
    if (length <= 0 || stepsPerLevel < 1 || levelStep <= 0 || (outwards && margin < 0))
        return RES_INVALID_PARAMETER;
    if (!BitmapHasRegion(bitmap))
        return 0;

    ScopedProgress progress;
    result = InitProgressFull(progress.get(), bitmap);
    if (result != 1)
        return result;

    // The region moved so that its bounding box starts at (0, 0), cut to the bitmap.
    RECT bounds{};
    GetBitmapRegionBounds(bitmap, nullptr, &bounds);
    FadeWork work;
    result = GetBitmapRegionHandle(bitmap, nullptr, &work.region);
    if (result != 1 || !work.region) {
        work.region = nullptr;
        return result != 1 ? result : RES_NO_MEMORY;
    }
    {
        HRGN inside = CreateRectRgn(0, 0, bitmap->width, bitmap->height);
        if (!inside || CombineRgn(work.region, work.region, inside, RGN_AND) == ERROR) {
            if (inside) DeleteObject(inside);
            return RES_NO_MEMORY;
        }
        DeleteObject(inside);
    }
    OffsetRgn(work.region, -bounds.left, -bounds.top);
    const int64_t grow = outwards ? int64_t{margin} + 1 : 0;
    const int64_t maskWidth = int64_t{bounds.right} - bounds.left + 2 * grow;
    const int64_t maskHeight = int64_t{bounds.bottom} - bounds.top + 2 * grow;
    if (maskWidth > INT32_MAX || maskHeight > INT32_MAX)
        return RES_INVALID_PARAMETER;
    RECT area{0, 0, static_cast<int32_t>(maskWidth), static_cast<int32_t>(maskHeight)};
    NormalizeRect(&area);

    result = StepProgress(progress.get(), 1);
    if (result != 1)
        return result;

    const BitmapDescriptor *deciding = (mask->flags & BITMAP_FLAG_ALLOCATED) ? mask : bitmap;
    const uint32_t kind =
        (deciding->flags & BITMAP_FLAG_INDIRECT) && !(deciding->flags & BITMAP_FLAG_ADDRESSABLE) ? 0x80u : 1u;
    BitmapDescriptor fresh{};
    result = CreateBitmap(&fresh, PX_DESCRIPTOR_SIZE, kind, area.right, area.bottom, 24, BITMAP_ORDER_BGR,
                          nullptr, 1, nullptr, 0);
    if (result != 1)
        return result;
    // The mask's previous bitmap would be lost: it is freed, unless it is the source's.
    if ((mask->flags & BITMAP_FLAG_ALLOCATED) && mask != bitmap && mask->data != bitmap->data)
        FreeBitmap(mask);
    *mask = fresh;
    result = FillWith(mask, backgroundColor);
    if (result != 1)
        return result;

    // The area to fade: the region, or everything of the mask outside the region placed
    // margin + 1 pixels in.
    if (outwards) {
        OffsetRgn(work.region, static_cast<int32_t>(grow), static_cast<int32_t>(grow));
        result = SetBitmapRegionHandle(mask, nullptr, work.region, REGION_MODE_NOT);
    } else {
        result = SetBitmapRegionHandle(mask, nullptr, work.region, REGION_MODE_SET);
    }
    if (result != 1)
        return result;
    HRGN next = nullptr;
    result = GetBitmapRegionHandle(mask, nullptr, &next);
    if (result != 1 || !next)
        return result != 1 ? result : RES_NO_MEMORY;
    work.Replace(next);

    const ColorValue marker = backgroundColor == kRed ? kBlue : kRed;
    result = FillWith(mask, marker);
    if (result != 1)
        return result;
    work.dc = CreateBitmapDC(mask);
    if (!work.dc)
        return RES_NO_MEMORY;
    HBRUSH markerBrush = nullptr;
    if (outwards) {
        markerBrush = CreateSolidBrush(marker);
        if (!markerBrush)
            return RES_NO_MEMORY;
    }
    struct BrushFree {
        HBRUSH brush;
        ~BrushFree() {
            if (brush) DeleteObject(brush);
        }
    } markerGuard{markerBrush};

    const int64_t levels = int64_t{maxLevel} / levelStep + 1;
    const int64_t limit = std::max<int64_t>(1, std::min<int64_t>(length, levels * stepsPerLevel));
    const bool invert = (flags & FADED_MASK_INVERT) != 0;
    int32_t level = 0;
    int64_t passes = 0;
    int32_t reported = 4;
    // Counts a pass, raises the level every stepsPerLevel passes and reports the pass.
    const auto countPass = [&]() {
        ++passes;
        if (passes % stepsPerLevel == 0)
            level = static_cast<int32_t>(std::min<int64_t>(int64_t{level} + levelStep, 255));
        // Kept within 4..98 and never falling when the passes outrun the limit.
        const int32_t percent = static_cast<int32_t>(
            std::clamp<int64_t>(4 + MulDiv(94, static_cast<int32_t>(std::min<int64_t>(passes - 1, INT32_MAX)),
                                           static_cast<int32_t>(limit)),
                                4, 98));
        reported = std::max(reported, percent);
        return StepProgress(progress.get(), reported);
    };
    while (passes <= length && level < maxLevel && HasArea(mask)) {
        const int32_t grey = invert ? 255 - level : level;
        work.brush = CreateSolidBrush(MAKE_COLOR_VALUE(grey, grey, grey));
        if (!work.brush || !FrameRgn(work.dc, work.region, work.brush, 1, 1))
            return RES_NO_MEMORY;
        DeleteObject(work.brush);
        work.brush = nullptr;
        if (outwards && !FrameRect(work.dc, &area, markerBrush))
            return RES_NO_MEMORY;
        result = SetBitmapRegionColor(mask, marker, REGION_MODE_SET);
        if (result != 1)
            return result;
        result = GetBitmapRegionHandle(mask, nullptr, &next);
        if (result != 1 || !next)
            return result != 1 ? result : RES_NO_MEMORY;
        // The area did not shrink: the outline drawn was all painted over again (the
        // mask's border, outwards), so every later pass leaves the same mask. What is left
        // of the passes is their progress, and only a callback can see it.
        const bool settled = EqualRgn(next, work.region) != 0;
        work.Replace(next);
        if ((result = countPass()) != 1)
            return result;
        if (settled) {
            while (progress.get()->callback && passes <= length && level < maxLevel)
                if ((result = countPass()) != 1)
                    return result;
            break;
        }
    }

    result = SetBitmapRegionColor(mask, marker, REGION_MODE_SET);
    if (result != 1)
        return result;
    DeleteBitmapDC(work.dc);
    work.dc = nullptr;
    result = StepProgress(progress.get(), 98);
    if (result != 1)
        return result;

    // The core: what no pass reached.
    if (HasArea(mask)) {
        if (flags & FADED_MASK_FILL_CORE) {
            ColorValue core = (flags & FADED_MASK_BLACK_CORE) ? kBlack : kWhite;
            if (invert) core = core == kWhite ? kBlack : kWhite;
            const ColorValue opposite = core == kWhite ? kBlack : kWhite;
            if ((flags & FADED_MASK_RECOLOR) && (flags & FADED_MASK_RECOLOR_CORE)) {
                result = SetBitmapRegionColor(mask, backgroundColor, REGION_MODE_OR);
                if (result == 1) result = FillWith(mask, core);
            } else if (flags & FADED_MASK_RECOLOR) {
                result = FillWith(mask, core);
                if (result == 1) result = SetBitmapRegionColor(mask, backgroundColor, REGION_MODE_SET);
                if (result == 1) result = FillWith(mask, opposite);
            } else {
                result = FillWith(mask, core);
            }
        } else {
            result = FillWith(mask, backgroundColor);
        }
        if (result != 1)
            return result;
    }
    FreeBitmapRegion(mask);
    return StepProgress(progress.get(), 100);
}
