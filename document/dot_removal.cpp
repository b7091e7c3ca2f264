// Dot removal and inverted-text correction on 1-bit pages: the checks of the two exports
// and their use of the object engine.
#include "document/document.h"

#include "platform/view/region_record.h"

#include <memory>

namespace {

struct MemoryFree {
    void operator()(void *p) const { FreeMemory(p); }
};

// The checks both exports share, in their order, up to the options' own fields.
template <typename Options>
int32_t CheckPage(const BitmapDescriptor *bitmap, const Options *options, uint32_t optionsSize,
                  BinaryPolarity *polarity) {
    const int32_t result = CheckCleanupBitmap(bitmap);
    if (result != RES_SUCCESS) return result;
    if (!options) return RES_NULL_POINTER;
    if (options->structSize != optionsSize) return RES_INVALID_STRUCT_SIZE;
    return CheckBlackAndWhitePage(bitmap, polarity);
}

struct InvertedTextFilterContext {
    CleanupObjectCallback callback;
    void *userData;
    const InvertedTextOptions *options;
};

}  // namespace

// Passes on the objects whose share of ink lies within the caller's range; the others are
// left (2). A region handle the caller's callback did not get is deleted here.
int32_t PXAPI InvertedTextFilter(HRGN region, const RECT *bounds, int32_t otherPixels, int32_t foregroundPixels,
                                 void *userData) {
    const auto *context = static_cast<const InvertedTextFilterContext *>(userData);
    const int64_t total = int64_t{otherPixels} + foregroundPixels;
    const int64_t percent = total > 0 ? int64_t{foregroundPixels} * 100 / total : 0;
    int32_t answer = 2;
    bool handed = false;
    if (percent >= context->options->minPercent && percent <= context->options->maxPercent) {
        if (context->callback) {
            answer = context->callback(region, bounds, otherPixels, foregroundPixels, context->userData);
            handed = true;
        } else {
            answer = 1;
        }
    }
    if (region && !handed) DeleteObject(region);
    return answer;
}

PX_EXPORT int32_t PXAPI PX_DotRemoveBitmap(BitmapDescriptor *bitmap, DotRemoveOptions *options,
                                           CleanupObjectCallback callback, void *userData) {
    BinaryPolarity polarity = BINARY_POLARITY_NONE;
    int32_t result = CheckPage(bitmap, options, DOT_REMOVE_OPTIONS_SIZE, &polarity);
    if (result != RES_SUCCESS) return result;
    CleanupObjectOptions work = *options;
    result = CheckRegionFlags(work.flags, 0x103Fu, work.regionBitmap);
    if (result != RES_SUCCESS) return result;
    if (work.maxWidth < work.minWidth || work.maxHeight < work.minHeight) return RES_INVALID_PARAMETER;

    const BitPixelRoles roles = SelectBitPixelRoles(bitmap, polarity, false);
    result = FindCleanupObjects(bitmap, &work, nullptr, callback, userData, roles.foreground, roles.background,
                                roles.paintBackground);
    options->region = work.region;
    return result;
}

PX_EXPORT int32_t PXAPI PX_InvertedTextBitmap(BitmapDescriptor *bitmap, InvertedTextOptions *options,
                                              CleanupObjectCallback callback, void *userData) {
    // The descriptor that receives the region of the inverted objects for the caller.
    std::unique_ptr<BitmapDescriptor, MemoryFree> delivered(
        static_cast<BitmapDescriptor *>(AllocMemoryFlags(PX_DESCRIPTOR_SIZE, 1)));
    if (!delivered) return RES_NO_MEMORY;
    BinaryPolarity polarity = BINARY_POLARITY_NONE;
    int32_t result = CheckPage(bitmap, options, INVERTED_TEXT_OPTIONS_SIZE, &polarity);
    if (result != RES_SUCCESS) return result;
    const InvertedTextOptions caller = *options;
    result = CheckRegionFlags(caller.flags, 0x101Fu, caller.regionBitmap);
    if (result != RES_SUCCESS) return result;
    if (caller.minWidth < 1 || caller.minHeight < 1 || caller.minPercent > caller.maxPercent)
        return RES_INVALID_PARAMETER;
    // Sizes in inches need the page's resolutions (an unknown one, 0, would divide by zero).
    if ((caller.flags & CLEANUP_SIZE_INCHES) && (bitmap->xResolution == 0 || bitmap->yResolution == 0))
        return RES_INVALID_PARAMETER;

    CleanupObjectOptions work{};
    work.structSize = DOT_REMOVE_OPTIONS_SIZE;
    work.flags = caller.flags | CLEANUP_USE_SIZE;
    work.minWidth = caller.minWidth;
    work.minHeight = caller.minHeight;
    auto inInches = [](int32_t pixels, int32_t resolution) {
        const int64_t v = int64_t{pixels} * 1000 / resolution;
        return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    };
    work.maxWidth = caller.flags & CLEANUP_SIZE_INCHES ? inInches(bitmap->width, bitmap->xResolution) : bitmap->width;
    work.maxHeight =
        caller.flags & CLEANUP_SIZE_INCHES ? inInches(bitmap->height, bitmap->yResolution) : bitmap->height;
    work.regionBitmap = delivered.get();
    work.regionBitmapSize = caller.regionBitmapSize;

    const InvertedTextFilterContext context{callback, userData, &caller};
    const BitPixelRoles roles = SelectBitPixelRoles(bitmap, polarity, false);
    result = FindCleanupObjects(bitmap, &work, nullptr, InvertedTextFilter, const_cast<InvertedTextFilterContext *>(&context),
                                roles.foreground, roles.background, roles.invert);
    if (caller.flags & CLEANUP_SINGLE_REGION) {
        if (caller.flags & CLEANUP_REGION_TO_BITMAP) {
            // Only a delivered region is handed on (a failed engine delivers none).
            if (delivered->size == PX_DESCRIPTOR_SIZE) {
                const int32_t copied = CopyBitmapDescriptor(caller.regionBitmap, delivered.get(), caller.regionBitmapSize);
                if (copied != RES_SUCCESS) {
                    FreeRegionData(delivered->regionData);
                    return copied;
                }
            }
        } else {
            options->region = work.region;
        }
    }
    return result;
}
