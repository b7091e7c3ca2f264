// Frame effect: a frame picture laid over an image. The frame's opening (the pixels of one
// colour, or the area of similar colour around its centre) is left out of its region; the
// frame is stretched to the image, or scaled so that its opening takes the image's size
// with the image enlarged by a black border to match, and its own pixels are copied over.
#include "effects/tiles/tiles.h"

#include "frame/scoped.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kCopyFlags = 0x30;  // destination modifier maximum, AND: a plain copy

// The bitmap to work on upright: the caller's own when it is stored so, else an upright
// copy, which Commit turns back and gives to the caller's bitmap.
struct UprightWork {
    BitmapDescriptor *caller = nullptr;
    BitmapDescriptor *bitmap = nullptr;
    BitmapDescriptor copy{};
    int32_t orientation = 1;
    ~UprightWork() {
        if (copy.flags & BITMAP_FLAG_ALLOCATED) FreeBitmap(&copy);
    }
    int32_t Begin(BitmapDescriptor *b) {
        caller = bitmap = b;
        orientation = b->orientation == 0 ? 1 : b->orientation;
        if (orientation == 1) return RES_SUCCESS;
        const int32_t result = ChangeBitmapOrientation(&copy, b, PX_DESCRIPTOR_SIZE, 1, 7);
        if (result == RES_SUCCESS) bitmap = &copy;
        return result;
    }
    int32_t Commit() {
        if (bitmap == caller) return RES_SUCCESS;
        const int32_t result = ChangeBitmapOrientation(nullptr, &copy, PX_DESCRIPTOR_SIZE, orientation, 0);
        if (result != RES_SUCCESS) return result;
        TakeBitmapContents(caller, &copy);
        bitmap = caller;
        return RES_SUCCESS;
    }
};

// The opening as the frame's region: mode 1 makes it the region, mode 6 everything else.
int32_t MarkOpening(BitmapDescriptor *frame, const FrameOptions &o, int32_t column, int32_t row, int32_t mode) {
    if (o.openingByColor) return SetBitmapRegionColor(frame, o.openingColor, mode);
    const ColorValue t = ColorValue{o.tolerance} * 0x010101u;
    return SetBitmapRegionPointColor(frame, column, row, t, t, mode);
}

// The steps on the upright image and work frame.
int32_t FrameUpright(BitmapDescriptor *image, BitmapDescriptor *work, const FrameOptions &o, ProgressRange *progress) {
    int32_t result = StepProgress(progress, 10);
    if (result != RES_SUCCESS) return result;
    FreeBitmapRegion(image);
    FreeBitmapRegion(work);
    const int32_t fw = work->width, fh = work->height, cx = fw / 2, cy = fh / 2;
    const uint32_t resize = o.resample == 1 ? 4 : 0;
    if (!o.fit) {
        if ((result = MarkOpening(work, o, cx, cy, REGION_MODE_NOT)) != RES_SUCCESS) return result;
        if ((result = ResizeBitmapData(work, image->width, image->height, resize)) != RES_SUCCESS) return result;
    } else {
        if ((result = MarkOpening(work, o, cx, cy, REGION_MODE_SET)) != RES_SUCCESS) return result;
        RECT opening{};
        GetBitmapRegionBounds(work, nullptr, &opening);
        if (IsRectEmpty(&opening)) {
            // No opening: the frame covers the whole image.
            if ((result = ResizeBitmapData(work, image->width, image->height, resize)) != RES_SUCCESS) return result;
            if ((result = SetBitmapRegionRect(work, nullptr, &opening, REGION_MODE_NOT)) != RES_SUCCESS) return result;
        } else {
            FreeBitmapRegion(work);
            if ((result = MarkOpening(work, o, cx, cy, REGION_MODE_NOT)) != RES_SUCCESS) return result;
            const int32_t iw = image->width, ih = image->height;
            int32_t nw = MulDiv(fw, iw, opening.right - opening.left);
            int32_t nh = MulDiv(fh, ih, std::abs(opening.bottom - opening.top));
            nw = static_cast<int32_t>(std::min<int64_t>(nw, int64_t{5} * fw));
            nh = static_cast<int32_t>(std::min<int64_t>(nh, int64_t{5} * fh));
            if ((result = ResizeBitmapData(work, nw, nh, resize)) != RES_SUCCESS) return result;
            BorderOptions border{};
            border.structSize = BORDER_OPTIONS_SIZE;
            border.left = border.right = (nw - iw) / 2;
            border.top = border.bottom = (nh - ih) / 2;
            border.location = BORDER_LOCATION_AROUND;
            border.fillStyle = BORDER_FILL_SOLID;
            border.color = 0;
            if ((result = PX_AddBorder(image, &border)) != RES_SUCCESS) return result;
        }
    }
    if ((result = StepProgress(progress, 70)) != RES_SUCCESS) return result;
    return PX_CombineBitmapExt(image, 0, 0, image->width, image->height, work, 0, 0, kCopyFlags);
}

// Image and frame are worked on upright (as copies when stored otherwise) and given back in
// their own orientations. A failure keeps what was done; only when memory runs out are the
// caller's bitmaps left as they were.
int32_t AddFrameImpl(BitmapDescriptor *image, const FrameOptions &o) {
    BitmapDescriptor *frame = o.frame;
    if (!image || !(image->flags & BITMAP_FLAG_ALLOCATED) || !frame || !(frame->flags & BITMAP_FLAG_ALLOCATED))
        return RES_FAILURE;
    if (frame->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    UprightWork imageWork, frameWork;
    int32_t result = imageWork.Begin(image);
    if (result != RES_SUCCESS) return result;
    if ((result = frameWork.Begin(frame)) != RES_SUCCESS) return result;
    ScopedProgress progress;
    if ((result = InitProgressFull(progress.get(), image)) != RES_SUCCESS) return result;

    BitmapCopy copy;
    BitmapDescriptor *work = frameWork.bitmap;
    if (o.copyFrame) {
        copy.reset(static_cast<BitmapDescriptor *>(AllocMemoryFlags(PX_DESCRIPTOR_SIZE, 1)));
        if (!copy) return RES_NO_MEMORY;
        if ((result = CopyBitmap(copy.get(), frameWork.bitmap, PX_DESCRIPTOR_SIZE)) != RES_SUCCESS) return result;
        work = copy.get();
    }
    result = FrameUpright(imageWork.bitmap, work, o, progress.get());
    FreeBitmapRegion(work);
    if (result == RES_NO_MEMORY) return result;
    if (!o.copyFrame) {
        const int32_t committed = frameWork.Commit();
        if (committed != RES_SUCCESS) return committed;
    }
    const int32_t committed = imageWork.Commit();
    if (committed != RES_SUCCESS) return committed;
    if (result != RES_SUCCESS) return result;
    MarkBitmapModified(image);
    return StepProgress(progress.get(), 100);
}

}  // namespace

PX_EXPORT int32_t PXAPI PX_AddFrame(BitmapDescriptor *bitmap, FrameOptions *options) {
    if (!options) return RES_NULL_POINTER;
    // The record is packed: its fields are read from a copy, once its size is known.
    uint32_t size = 0;
    std::memcpy(&size, options, sizeof size);
    if (size != FRAME_OPTIONS_SIZE) return RES_INVALID_STRUCT_SIZE;
    FrameOptions o;
    std::memcpy(&o, options, sizeof o);
    const int32_t checked = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED);
    if (checked != RES_SUCCESS) return checked;
    // The image's region is set aside for the work and put back as it was.
    RegionSetAside region(bitmap);
    region.Take();
    return AddFrameImpl(bitmap, o);
}
