// Scoped ownership beyond frame.h's work buffers and row contexts: temporary bitmap
// copies and a switched-off status callback, each undone on every path.
#pragma once

#include "frame/frame.h"
#include "platform/view/region_record.h"

#include <memory>

// A temporary bitmap in a descriptor block of its own: its pixels (when it has any),
// then the descriptor block.
struct BitmapCopyFree {
    void operator()(BitmapDescriptor *copy) const {
        if (copy->flags & BITMAP_FLAG_ALLOCATED)
            FreeBitmap(copy);
        FreeMemory(copy);
    }
};
using BitmapCopy = std::unique_ptr<BitmapDescriptor, BitmapCopyFree>;

// Switches the kernel's status callback off for its lifetime, then puts the caller's
// callback back, so inner steps do not report as the caller's progress.
class SilentStatusCallback {
public:
    SilentStatusCallback() { SetStatusCallback(nullptr, nullptr, &callback_, &userData_); }
    ~SilentStatusCallback() { SetStatusCallback(callback_, userData_, nullptr, nullptr); }
    SilentStatusCallback(const SilentStatusCallback &) = delete;
    SilentStatusCallback &operator=(const SilentStatusCallback &) = delete;

private:
    StatusCallback callback_ = nullptr;
    void *userData_ = nullptr;
};

// The bitmap's region as it is now, put back when this goes out of scope, whatever the
// region became meanwhile. The record is copied up front (Keep answers RES_NO_MEMORY when
// it cannot be), so putting it back only swaps pointers and cannot fail.
class KeptRegion {
public:
    explicit KeptRegion(BitmapDescriptor *bitmap) : bitmap_(bitmap) {}
    ~KeptRegion() {
        if (!armed_)
            return;
        FreeRegionData(bitmap_->regionData);
        bitmap_->regionData = kept_;
    }
    KeptRegion(const KeptRegion &) = delete;
    KeptRegion &operator=(const KeptRegion &) = delete;
    int32_t Keep() {
        if (bitmap_->regionData) {
            kept_ = CopyRegionRecord(bitmap_->regionData);
            if (!kept_)
                return RES_NO_MEMORY;
        }
        armed_ = true;
        return RES_SUCCESS;
    }

private:
    BitmapDescriptor *bitmap_;
    RegionData *kept_ = nullptr;
    bool armed_ = false;
};

// Gives `bitmap` the pixels, palette, grey table and region of `from`, a working copy of
// it in the same orientation, and frees the bitmap's own; `from` is left empty. The
// bitmap keeps its access depth and its stored orientation field (0 and 1 read alike).
inline void TakeBitmapContents(BitmapDescriptor *bitmap, BitmapDescriptor *from) {
    BitmapDescriptor old = *bitmap;
    BitmapDescriptor taken = *from;
    taken.reserved32 = old.reserved32;
    taken.orientation = old.orientation;
    taken.flags = (taken.flags & ~BITMAP_FLAG_ADDRESSABLE) | (old.flags & BITMAP_FLAG_ADDRESSABLE);
    *bitmap = taken;
    FreeBitmap(&old);
    *from = BitmapDescriptor{};
}

// A bitmap to read in orientation 1: the bitmap itself when it is stored so, else an
// upright copy held for the guard's lifetime; the caller's bitmap is never turned.
struct UprightView {
    BitmapDescriptor copy{};
    ~UprightView() {
        if (copy.flags & BITMAP_FLAG_ALLOCATED)
            FreeBitmap(&copy);
    }
    // Points b at what to read; answers 1 or the failure of the copy.
    int32_t Switch(BitmapDescriptor *&b) {
        if (b->orientation == 0 || b->orientation == BITMAP_ORIENTATION_TOP_LEFT)
            return RES_SUCCESS;
        const int32_t result =
            ChangeBitmapOrientation(&copy, b, PX_DESCRIPTOR_SIZE, BITMAP_ORIENTATION_TOP_LEFT, 7);
        if (result == RES_SUCCESS)
            b = &copy;
        return result;
    }
};

// Runs work(b) on the bitmap stored in `orientation` (0 reads as 1). A bitmap already so
// is worked on in place. Any other is worked on as a turned copy that replaces the
// bitmap's contents, turned back, only when the work answered 1: a turn that cannot be
// made, a failed or stopped work, leaves the caller's pixels, orientation and region as
// they were, and the failure is the answer.
template <typename Work>
int32_t WorkInOrientation(BitmapDescriptor *bitmap, int32_t orientation, Work work) {
    const int32_t current = bitmap->orientation == 0 ? 1 : bitmap->orientation;
    if (current == orientation)
        return work(bitmap);
    BitmapDescriptor copy{};
    struct Release {
        BitmapDescriptor *b;
        ~Release() {
            if (b->flags & BITMAP_FLAG_ALLOCATED)
                FreeBitmap(b);
        }
    } release{&copy};
    int32_t result = ChangeBitmapOrientation(&copy, bitmap, PX_DESCRIPTOR_SIZE, orientation, 7);
    if (result != RES_SUCCESS)
        return result;  // a failed turn has freed its copy
    result = work(&copy);
    if (result != RES_SUCCESS)
        return result;
    result = ChangeBitmapOrientation(nullptr, &copy, PX_DESCRIPTOR_SIZE, current, 0);
    if (result != RES_SUCCESS)
        return result;
    TakeBitmapContents(bitmap, &copy);
    return RES_SUCCESS;
}

// Opens row access over the bitmap; whatever context is handed out (also with
// RES_AREA_EMPTY) is held by *context. Answers OpenRowAccess's result.
inline int32_t OpenScopedRowAccess(BitmapDescriptor *bitmap, uint32_t mode, RowAccessPtr *context) {
    RowAccessContext *raw = nullptr;
    const int32_t result = OpenRowAccess(bitmap, &raw, mode);
    context->reset(raw);
    return result;
}

// Takes a bitmap's region away for its lifetime (work that must reach every pixel) and
// gives it back on every path. The region record itself is set aside, so neither step
// allocates or can fail; the work in between must not free or replace the region.
class RegionSetAside {
public:
    explicit RegionSetAside(BitmapDescriptor *bitmap) : bitmap_(bitmap) {}
    ~RegionSetAside() {
        if (taken_) bitmap_->regionData = region_;
    }
    RegionSetAside(const RegionSetAside &) = delete;
    RegionSetAside &operator=(const RegionSetAside &) = delete;

    // Answers 1.
    int32_t Take() {
        if (taken_ || !BitmapHasRegion(bitmap_)) return RES_SUCCESS;
        region_ = bitmap_->regionData;
        bitmap_->regionData = nullptr;
        taken_ = true;
        return RES_SUCCESS;
    }

private:
    BitmapDescriptor *bitmap_;
    RegionData *region_ = nullptr;
    bool taken_ = false;
};

// Brackets direct work on a bitmap's stored rows (BeginBitmapAccess / EndBitmapAccess), ended
// on every path.
class ScopedBitmapAccess {
public:
    explicit ScopedBitmapAccess(BitmapDescriptor *bitmap) : bitmap_(bitmap), state_(BeginBitmapAccess(bitmap)) {}
    ~ScopedBitmapAccess() { EndBitmapAccess(bitmap_, state_); }
    ScopedBitmapAccess(const ScopedBitmapAccess &) = delete;
    ScopedBitmapAccess &operator=(const ScopedBitmapAccess &) = delete;

private:
    BitmapDescriptor *bitmap_;
    uint32_t state_;
};

// A progress record for InitProgress(Full) and StepProgress: whichever way the operation
// ends, the caller's status callback is back in the kernel afterwards (a start silences
// the kernel's reporting until the step to 100).
struct ScopedProgress {
    ProgressRange range{};
    ScopedProgress() = default;
    ~ScopedProgress() {
        if (range.callback) SetStatusCallback(range.callback, range.userData, nullptr, nullptr);
    }
    ScopedProgress(const ScopedProgress &) = delete;
    ScopedProgress &operator=(const ScopedProgress &) = delete;
    ProgressRange *get() { return &range; }
};
