// Bitmap lists: an ordered set of descriptors whose bitmaps the list owns. Items are kept
// by value; a fetched item is a descriptor copy that shares the list's pixels.
#include "pxproc/kernel.h"
#include "pxproc/kernel_ext.h"

#include <cstring>
#include <new>

namespace {

// Written by CreateBitmapList, cleared by DestroyBitmapList and tested by AsList on entry to the
// other calls.
constexpr uint32_t kListTag = 0x4C535442u;  // marks a live list

struct BitmapListRecord {
    uint32_t tag;
    uint32_t count;
    uint32_t capacity;
    BitmapDescriptor *items;
};

// Turns a public handle into the record, or null when the handle is null or the tag does not
// match. The tag is read through the pointer, so a non-null handle must still point at readable
// memory.
BitmapListRecord *AsList(BitmapList list) {
    auto *record = static_cast<BitmapListRecord *>(list);
    return record && record->tag == kListTag ? record : nullptr;
}

// An item without the allocated flag does not own its pixels, so its blocks are left alone.
void FreeItem(BitmapDescriptor *item) {
    if (item->flags & BITMAP_FLAG_ALLOCATED) FreeBitmap(item);
}

}  // namespace

extern "C" {

int32_t CreateBitmapList(BitmapList *list) {
    if (!list) return RES_NULL_POINTER;
    // Only the tag is set below, so count, capacity and items depend on the zero fill asked for by
    // flag 1.
    auto *record = static_cast<BitmapListRecord *>(AllocMemoryFlags(sizeof(BitmapListRecord), 1));
    if (!record) return RES_NO_MEMORY;
    record->tag = kListTag;
    *list = record;
    return RES_SUCCESS;
}

int32_t GetBitmapListCount(BitmapList list, uint32_t *count) {
    BitmapListRecord *record = AsList(list);
    if (!record || !count) return RES_NULL_POINTER;
    *count = record->count;
    return RES_SUCCESS;
}

// The list goes on owning the blocks behind the copy, so the caller must not free it while the
// item stays in the list.
int32_t GetBitmapListItem(BitmapList list, int32_t index, BitmapDescriptor *bitmap, uint32_t size) {
    BitmapListRecord *record = AsList(list);
    if (!record || !bitmap) return RES_NULL_POINTER;
    if (size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    if (index < 0 || (uint32_t)index >= record->count) return RES_INVALID_PARAMETER;
    *bitmap = record->items[index];
    return RES_SUCCESS;
}

// Stores the descriptor, not a pixel copy. From then on the list frees the blocks, and the
// caller's own descriptor must not be used to free them too.
int32_t InsertBitmapListItem(BitmapList list, int32_t index, const BitmapDescriptor *bitmap) {
    BitmapListRecord *record = AsList(list);
    if (!record || !bitmap) return RES_NULL_POINTER;
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    // Index -1 appends; an index equal to count does the same.
    if (index == -1) index = (int32_t)record->count;
    if (index < 0 || (uint32_t)index > record->count) return RES_INVALID_PARAMETER;
    if (record->count == record->capacity) {
        uint32_t capacity = record->capacity ? record->capacity * 2 : 8;
        // Capacities run 8, 16, 32 and so on, so the largest one that passes is 8388608.
        if (capacity > 0x00FFFFFFu) return RES_NO_MEMORY;
        auto *items = static_cast<BitmapDescriptor *>(AllocMemory((size_t)capacity * sizeof(BitmapDescriptor)));
        if (!items) return RES_NO_MEMORY;
        if (record->count) std::memcpy(items, record->items, (size_t)record->count * sizeof(BitmapDescriptor));
        // The old array goes only after the new one is filled, so a failed allocation leaves the
        // list unchanged.
        FreeMemory(record->items);
        record->items = items;
        record->capacity = capacity;
    }
    // The ranges overlap, hence memmove. With 5 items and index 2, items 2 to 4 move to 3 to 5.
    std::memmove(record->items + index + 1, record->items + index,
                 (size_t)(record->count - (uint32_t)index) * sizeof(BitmapDescriptor));
    record->items[index] = *bitmap;
    ++record->count;
    return RES_SUCCESS;
}

// Frees no pixels: ownership of the removed item passes to the caller through the returned
// descriptor.
int32_t RemoveBitmapListItem(BitmapList list, int32_t index, BitmapDescriptor *bitmap) {
    BitmapListRecord *record = AsList(list);
    if (!record) return RES_NULL_POINTER;
    if (index < 0 || (uint32_t)index >= record->count) return RES_INVALID_PARAMETER;
    if (bitmap) *bitmap = record->items[index];
    std::memmove(record->items + index, record->items + index + 1,
                 (size_t)(record->count - (uint32_t)index - 1) * sizeof(BitmapDescriptor));
    --record->count;
    return RES_SUCCESS;
}

// Frees the items and closes the gap. The range is checked in full before the first item is freed,
// so a refused call changes nothing.
int32_t DeleteBitmapListItems(BitmapList list, int32_t first, int32_t count) {
    BitmapListRecord *record = AsList(list);
    if (!record) return RES_NULL_POINTER;
    if (first < 0 || (uint32_t)first > record->count) return RES_INVALID_PARAMETER;
    uint32_t available = record->count - (uint32_t)first;
    // Count -1 means everything from first onwards. With 10 items and first 4, that is 6; first
    // equal to the item count deletes nothing.
    if (count == -1) count = (int32_t)available;
    if (count < 0 || (uint32_t)count > available) return RES_INVALID_PARAMETER;
    for (int32_t i = 0; i < count; ++i) FreeItem(&record->items[first + i]);
    std::memmove(record->items + first, record->items + first + count,
                 (size_t)(available - (uint32_t)count) * sizeof(BitmapDescriptor));
    record->count -= (uint32_t)count;
    return RES_SUCCESS;
}

int32_t DestroyBitmapList(BitmapList list) {
    BitmapListRecord *record = AsList(list);
    if (!record) return RES_NULL_POINTER;
    for (uint32_t i = 0; i < record->count; ++i) FreeItem(&record->items[i]);
    FreeMemory(record->items);
    record->tag = 0;
    FreeMemory(record);
    return RES_SUCCESS;
}

}  // extern "C"
