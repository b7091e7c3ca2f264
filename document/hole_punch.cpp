// Hole-punch removal on 1-bit pages: the object engine collects round, nearly solid
// candidates in the quarter of the page along one side, the group of similar size spread
// widest along that side is taken as the holes, and each accepted hole is painted white.
#include "document/document.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

constexpr uint32_t kMaxCandidates = 300;
constexpr double kPi = 3.1415926535;

struct MemoryFree {
    void operator()(void *p) const { FreeMemory(p); }
};

struct HolePunchCandidate {
    HRGN region;  // owned by the list that holds it; null once handed on
    RECT bounds;
    int32_t otherPixels;
    int32_t foregroundPixels;
    const HolePunchOptions *options;
};

struct HolePunchCandidateList {
    uint32_t count;
    HolePunchCandidate entries[kMaxCandidates];
    const HolePunchOptions *options;

    void DeleteRegions() {
        for (uint32_t i = 0; i < count; ++i)
            if (entries[i].region) {
                DeleteObject(entries[i].region);
                entries[i].region = nullptr;
            }
    }
};

// Both lists of a call, zero-filled from the kernel's allocator: every candidate found,
// and the holes selected among them.
struct HolePunchLists {
    HolePunchCandidateList found;
    HolePunchCandidateList selected;
};

void SetHolePunchDefaults(const BitmapDescriptor *bitmap, HolePunchOptions *options) {
    if (!(options->flags & HOLEPUNCH_USE_LOCATION)) {
        options->location = 1;
        options->flags |= HOLEPUNCH_USE_LOCATION;
    }
    if (!(options->flags & CLEANUP_USE_SIZE)) {
        if (options->flags & CLEANUP_SIZE_INCHES) {
            options->minWidth = options->minHeight = 125;
            options->maxWidth = options->maxHeight = 375;
        } else {
            const double side = std::min(bitmap->width, bitmap->height);
            options->minWidth = options->minHeight = static_cast<int32_t>(0.0147 * side);
            options->maxWidth = options->maxHeight = static_cast<int32_t>(0.0588 * side);
        }
        options->flags |= CLEANUP_USE_SIZE;
    }
    if (!(options->flags & HOLEPUNCH_USE_COUNT)) {
        options->minCount = options->maxCount = 3;
        options->flags |= HOLEPUNCH_USE_COUNT;
    }
}

// The quarter of the stored page along the side.
RECT SearchRectangle(const BitmapDescriptor *bitmap, int32_t location) {
    const int32_t w = bitmap->width, h = bitmap->height;
    switch (location) {
    case 2: return RECT{static_cast<int32_t>(3 * int64_t{w} / 4), 0, w, h};
    case 3: return RECT{0, 0, w, h / 4};
    case 4: return RECT{0, static_cast<int32_t>(3 * int64_t{h} / 4), w, h};
    default: return RECT{0, 0, w / 4, h};
    }
}

// Keeps the objects that fill most of their box (a disc fills about 0.785 of it) and are
// nearly all ink; the engine is told to leave every object as it is.
int32_t PXAPI CollectHolePunchCandidate(HRGN region, const RECT *bounds, int32_t otherPixels,
                                        int32_t foregroundPixels, void *userData) {
    auto *list = static_cast<HolePunchCandidateList *>(userData);
    const double w = static_cast<double>(bounds->right) - bounds->left;
    const double h = static_cast<double>(bounds->bottom) - bounds->top;
    const double total = static_cast<double>(otherPixels) + foregroundPixels;
    if (total <= 0.2 * kPi * w * h || foregroundPixels / total < 0.9 || list->count >= kMaxCandidates) {
        if (region) DeleteObject(region);
        return 2;
    }
    list->entries[list->count++] = HolePunchCandidate{region, *bounds, otherPixels, foregroundPixels, list->options};
    return 2;
}

int64_t CandidateArea(const HolePunchCandidate &c) {
    return (int64_t{c.bounds.right} - c.bounds.left) * (int64_t{c.bounds.bottom} - c.bounds.top);
}

int32_t SideEdge(const RECT &r, int32_t location) {
    switch (location) {
    case 2: return r.right;
    case 3: return r.top;
    case 4: return r.bottom;
    default: return r.left;
    }
}

// Larger boxes first, then more pixels, then nearer the side, then fewer holes inside;
// the scan order (top, then left) decides the rest.
bool CompareHolePunchCandidates(const HolePunchCandidate &a, const HolePunchCandidate &b) {
    const int64_t areaA = CandidateArea(a), areaB = CandidateArea(b);
    if (areaA != areaB) return areaA > areaB;
    const int64_t pixelsA = int64_t{a.otherPixels} + a.foregroundPixels;
    const int64_t pixelsB = int64_t{b.otherPixels} + b.foregroundPixels;
    if (pixelsA != pixelsB) return pixelsA > pixelsB;
    const int32_t location = a.options->location;
    const int32_t edgeA = SideEdge(a.bounds, location), edgeB = SideEdge(b.bounds, location);
    if (edgeA != edgeB) return edgeA < edgeB;
    if (a.otherPixels != b.otherPixels) return a.otherPixels < b.otherPixels;
    if (a.bounds.top != b.bounds.top) return a.bounds.top < b.bounds.top;
    return a.bounds.left < b.bounds.left;
}

// Distance along the side between the centres of a group's first and last candidate.
int32_t GetCandidateGroupSpread(const HolePunchCandidate &first, const HolePunchCandidate &last, int32_t location) {
    if (location == 1 || location == 2)
        return std::abs((first.bounds.top + first.bounds.bottom) / 2 - (last.bounds.top + last.bounds.bottom) / 2);
    return std::abs((first.bounds.left + first.bounds.right) / 2 - (last.bounds.left + last.bounds.right) / 2);
}

void SelectHolePunchGroup(HolePunchCandidateList *candidates, HolePunchCandidateList *selected,
                          const HolePunchOptions *options, uint32_t count) {
    HolePunchCandidate *c = candidates->entries;
    std::sort(c, c + count, CompareHolePunchCandidates);
    int32_t bestSpread = 0;
    uint32_t bestSize = 1, bestStart = 0;
    const auto minCount = static_cast<int64_t>(options->minCount), maxCount = static_cast<int64_t>(options->maxCount);
    auto judge = [&](uint32_t start, uint32_t end) {
        const uint32_t size = end - start;
        const int32_t spread = GetCandidateGroupSpread(c[start], c[end - 1], options->location);
        if (spread > bestSpread && size > bestSize && size >= minCount && size <= maxCount) {
            bestSpread = spread;
            bestSize = size;
            bestStart = start;
        }
    };
    uint32_t start = 0;
    for (uint32_t i = 1; i < count; ++i) {
        const double ratio = static_cast<double>(CandidateArea(c[i])) / static_cast<double>(CandidateArea(c[i - 1]));
        if (ratio >= 0.9 && ratio <= 1.1) continue;
        judge(start, i);
        start = i;
    }
    if (count > 0) judge(start, count);
    if (bestSize < 2 || bestSize < minCount || bestSize > maxCount) return;
    for (uint32_t i = bestStart; i < bestStart + bestSize && selected->count < kMaxCandidates; ++i) {
        selected->entries[selected->count++] = c[i];
        c[i].region = nullptr;  // the selected list owns it now
    }
}

// Answers 1 or a failure, *answer the callback's answer (1 without a callback). The copy
// gets the hole's pixels within the page's region as its region while it is painted.
int32_t RemoveHole(BitmapDescriptor *bitmap, BitmapDescriptor *copy, HolePunchCandidate *hole, int32_t index,
                   int32_t count, const HolePunchOptions *options, HolePunchCallback callback, void *userData,
                   HRGN removed, int32_t *answer) {
    int32_t result = SetBitmapRegionHandle(copy, nullptr, hole->region, REGION_MODE_SET);
    if (result == RES_SUCCESS && BitmapHasRegion(bitmap)) {
        // Only the page's region may change, even where a hole's outline encloses more.
        HRGN page = nullptr;
        result = GetBitmapRegionHandle(bitmap, nullptr, &page);
        if (result == RES_SUCCESS) result = SetBitmapRegionHandle(copy, nullptr, page, REGION_MODE_AND);
        if (page) DeleteObject(page);
    }
    if (result != RES_SUCCESS) {
        FreeBitmapRegion(copy);
        return result;
    }
    *answer = 1;
    if (callback) {
        HRGN handed = nullptr;
        if (options->flags & CLEANUP_CALLBACK_REGION) {
            handed = hole->region;
            hole->region = nullptr;  // the callback's from now on
        }
        *answer = callback(handed, &hole->bounds, index, count, hole->otherPixels, hole->foregroundPixels, userData);
    }
    if (*answer == 1) {
        if (!(options->flags & CLEANUP_IMAGE_UNCHANGED)) result = FillBitmapWhite(copy);
        if (result == RES_SUCCESS && (options->flags & CLEANUP_SINGLE_REGION)) {
            // Gathered from the copy's region: the hole's own handle may be the callback's.
            HRGN painted = nullptr;
            result = GetBitmapRegionHandle(copy, nullptr, &painted);
            if (result == RES_SUCCESS && CombineRgn(removed, removed, painted, RGN_OR) == ERROR) result = RES_NO_MEMORY;
            if (painted) DeleteObject(painted);
        }
    }
    FreeBitmapRegion(copy);
    return result;
}

// Hands the removed holes to the caller as options asks (deleting `removed` unless it
// becomes the caller's handle). 1 or a failure.
int32_t DeliverRemovedHoles(BitmapDescriptor *copy, HolePunchOptions *options, HRGN removed) {
    if (!(options->flags & CLEANUP_SINGLE_REGION)) {
        DeleteObject(removed);
        return RES_SUCCESS;
    }
    if (!(options->flags & CLEANUP_REGION_TO_BITMAP)) {
        options->region = removed;
        return RES_SUCCESS;
    }
    RegionData *record = nullptr;
    int32_t result = RegionToBitmapRegion(removed, &record);
    DeleteObject(removed);
    if (result != RES_SUCCESS) return result;
    // The copy has no region of its own: the region bitmap shares the page's pixels only.
    result = CopyBitmapDescriptor(options->regionBitmap, copy, options->regionBitmapSize);
    if (result != RES_SUCCESS) {
        FreeRegionData(record);
        return result;
    }
    options->regionBitmap->regionData = record;
    options->region = nullptr;
    return RES_SUCCESS;
}

int32_t HolePunchRemoveImpl(BitmapDescriptor *bitmap, HolePunchOptions *options, HolePunchCallback callback,
                            void *userData, const BitPixelRoles &roles) {
    options->region = nullptr;
    int32_t result;
    if (bitmap->flags & BITMAP_FLAGS_PREPARE_STORAGE) {
        result = PrepareBitmapStorage(bitmap);
        if (result != RES_SUCCESS) return result;
    }
    std::unique_ptr<BitmapDescriptor, MemoryFree> copy(
        static_cast<BitmapDescriptor *>(AllocMemoryFlags(PX_DESCRIPTOR_SIZE, 1)));
    if (!copy) return RES_NO_MEMORY;
    result = CopyBitmapDescriptor(copy.get(), bitmap, PX_DESCRIPTOR_SIZE);
    if (result != RES_SUCCESS) return result;
    copy->regionData = nullptr;  // the page's own region stays the page's

    SetHolePunchDefaults(bitmap, options);
    const RECT search = SearchRectangle(bitmap, options->location);
    std::unique_ptr<HolePunchLists, MemoryFree> lists(
        static_cast<HolePunchLists *>(AllocMemoryFlags(sizeof(HolePunchLists), 1)));
    if (!lists) return RES_NO_MEMORY;
    struct DeleteHandles {
        HolePunchLists *lists;
        ~DeleteHandles() {
            lists->found.DeleteRegions();
            lists->selected.DeleteRegions();
        }
    } deleteHandles{lists.get()};
    lists->found.options = options;
    lists->selected.options = options;
    HRGN removed = CreateRectRgn(0, 0, 0, 0);
    if (!removed) return RES_NO_MEMORY;

    CleanupObjectOptions engine{};
    engine.structSize = DOT_REMOVE_OPTIONS_SIZE;
    engine.flags = (options->flags & (CLEANUP_SIZE_INCHES | CLEANUP_IMAGE_UNCHANGED | CLEANUP_USE_SIZE)) |
                   CLEANUP_CALLBACK_REGION;
    engine.minWidth = options->minWidth;
    engine.minHeight = options->minHeight;
    engine.maxWidth = options->maxWidth;
    engine.maxHeight = options->maxHeight;
    result = FindCleanupObjects(bitmap, &engine, &search, CollectHolePunchCandidate, &lists->found, roles.foreground,
                                roles.background, roles.paintBackground);
    if (result != RES_SUCCESS) {
        DeleteObject(removed);
        return result == 0 ? RES_INVALID_PARAMETER : result;
    }

    const uint32_t found = lists->found.count;
    if (found > 0 && found >= static_cast<int64_t>(options->minCount))
        SelectHolePunchGroup(&lists->found, &lists->selected, options, found);
    const auto holes = static_cast<int32_t>(lists->selected.count);
    for (int32_t k = 0; k < holes; ++k) {
        int32_t answer = 1;
        const int32_t removedOne = RemoveHole(bitmap, copy.get(), &lists->selected.entries[k], k + 1, holes, options,
                                              callback, userData, removed, &answer);
        if (removedOne != RES_SUCCESS) {
            // A failure of this call hands nothing out.
            DeleteObject(removed);
            return removedOne;
        }
        if (answer != 1 && answer != 2) {
            result = answer;
            break;
        }
    }
    lists->found.DeleteRegions();
    lists->selected.DeleteRegions();
    const int32_t delivered = DeliverRemovedHoles(copy.get(), options, removed);
    return delivered != RES_SUCCESS ? delivered : result;
}

}  // namespace

PX_EXPORT int32_t PXAPI PX_HolePunchRemoveBitmap(BitmapDescriptor *bitmap, HolePunchOptions *options,
                                                 HolePunchCallback callback, void *userData) {
    int32_t result = CheckCleanupBitmap(bitmap);
    if (result != RES_SUCCESS) return result;
    if (!options) return RES_NULL_POINTER;
    if (options->structSize != HOLE_PUNCH_OPTIONS_SIZE) return RES_INVALID_STRUCT_SIZE;
    BinaryPolarity polarity = BINARY_POLARITY_NONE;
    result = CheckBlackAndWhitePage(bitmap, &polarity);
    if (result != RES_SUCCESS) return result;
    HolePunchOptions work = *options;
    result = CheckRegionFlags(work.flags, 0xFFu, work.regionBitmap);
    if (result != RES_SUCCESS) return result;
    if ((work.flags & HOLEPUNCH_USE_COUNT) && (work.maxCount < 0 || work.maxCount < work.minCount ||
                                               work.maxCount > static_cast<int32_t>(kMaxCandidates) || work.minCount < 2))
        return RES_INVALID_PARAMETER;
    if ((work.flags & CLEANUP_USE_SIZE) && (work.maxWidth < work.minWidth || work.maxHeight < work.minHeight))
        return RES_INVALID_PARAMETER;
    if ((work.flags & HOLEPUNCH_USE_LOCATION) && (work.location < 1 || work.location > 4))
        return RES_INVALID_PARAMETER;

    const BitPixelRoles roles = SelectBitPixelRoles(bitmap, polarity, false);
    result = HolePunchRemoveImpl(bitmap, &work, callback, userData, roles);
    options->region = work.region;
    return result;
}
