// Scoped ownership beyond frame.h's work buffers and row contexts: temporary bitmap
// copies and a switched-off status callback, each undone on every path.
#pragma once

#include "frame/frame.h"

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

// Opens row access over the bitmap; whatever context is handed out (also with
// RES_AREA_EMPTY) is held by *context. Answers OpenRowAccess's result.
inline int32_t OpenScopedRowAccess(BitmapDescriptor *bitmap, uint32_t mode, RowAccessPtr *context) {
    RowAccessContext *raw = nullptr;
    const int32_t result = OpenRowAccess(bitmap, &raw, mode);
    context->reset(raw);
    return result;
}
