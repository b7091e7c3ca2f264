// Top-row-first views of bitmaps stored in other orientations.
#include "frame/scoped.h"

#include <cstring>

namespace {

BitmapDescriptor *NewDescriptorBlock() {
    auto *block = static_cast<BitmapDescriptor *>(AllocMemoryFlags(PX_DESCRIPTOR_SIZE, 1));
    if (block)
        block->size = PX_DESCRIPTOR_SIZE;
    return block;
}

} // namespace

// Orientations 0 and 1 need no copy, so copy_ stays empty; any other value gets a converted copy.
// The bitmap pointer is kept for Commit, so the bitmap must outlive that call.
int32_t TopRowFirstView::Open(BitmapDescriptor *bitmap) {
    bitmap_ = bitmap;
    copy_.reset();
    if (bitmap->orientation == 1 || bitmap->orientation == 0)
        return 1;
    BitmapDescriptor *block = NewDescriptorBlock();
    if (!block)
        return RES_NO_MEMORY;
    copy_.reset(block);
    const int32_t result = ChangeBitmapOrientation(block, bitmap, PX_DESCRIPTOR_SIZE, 1, 7);
    if (result != 1) {
        // Without the allocated flag, the block goes through InitBitmap before reset() disposes of
        // it.
        if ((block->flags & BITMAP_FLAG_ALLOCATED) == 0)
            InitBitmap(block, PX_DESCRIPTOR_SIZE, 0, 0, 0);
        copy_.reset();
    }
    return result;
}

// An empty copy_, also left by a failed Open, means there is nothing to write back and counts as
// success.
int32_t TopRowFirstView::Commit() {
    if (!copy_)
        return 1;
    BitmapCopy back(NewDescriptorBlock());
    if (!back)
        return RES_NO_MEMORY;
    const int32_t result =
        ChangeBitmapOrientation(back.get(), copy_.get(), PX_DESCRIPTOR_SIZE, bitmap_->orientation, 7);
    if (result != 1) {
        if ((back->flags & BITMAP_FLAG_ALLOCATED) == 0)
            InitBitmap(back.get(), PX_DESCRIPTOR_SIZE, 0, 0, 0);
        return result;
    }
    // The same orientation, size and depth: the same stored layout.
    const size_t bytes = static_cast<size_t>(bitmap_->bytesPerLine) * static_cast<size_t>(bitmap_->height);
    // The byte count comes from the target, so a differing stride or height would make memcpy
    // misplace rows or overrun back->data.
    if (back->bytesPerLine != bitmap_->bytesPerLine || back->height != bitmap_->height)
        return RES_FAILURE;
    std::memcpy(bitmap_->data, back->data, bytes);
    return 1;
}
