// Global and local memory blocks with handles. Every live block is registered, so a
// handle or address that is no block's is refused instead of being read through.
#include "pxproc/windows.h"
#include "platform/core/allocation_failure.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace {

// The record is allocated apart from its data. A moveable handle is the record's address, so it
// stays valid when the data moves, while a fixed handle is the data address itself.
struct MemoryBlock {
    uint32_t flags;     // GMEM_MOVEABLE, GMEM_ZEROINIT as allocated
    uint32_t lockCount; // moveable blocks only
    size_t size;        // bytes asked for
    size_t capacity;    // bytes held (a fixed block grows in place up to this)
    void *data;         // never null: size-0 blocks hold one byte so a lock gives an address
};

struct Registry {
    std::mutex lock;
    std::unordered_map<void *, MemoryBlock *> byAddress; // data address -> block
    std::unordered_set<MemoryBlock *> moveable;          // moveable handles
};

// Built on first use, so calls made during static initialisation elsewhere still find a
// constructed registry.
Registry &registry() {
    static Registry r;
    return r;
}

// Caller holds the lock.
MemoryBlock *findBlock(Registry &r, void *handle) {
    if (!handle) return nullptr;
    auto *asRecord = static_cast<MemoryBlock *>(handle);
    // The pointer is only compared here; nothing is read through it until the set shows that it is
    // a live record.
    if (r.moveable.count(asRecord)) return asRecord;
    auto it = r.byAddress.find(handle);
    // The data address of a moveable block is refused as a handle; handleFromAddress turns such an
    // address into one.
    if (it != r.byAddress.end() && !(it->second->flags & GMEM_MOVEABLE)) return it->second;
    return nullptr;
}

void *handleOf(MemoryBlock *b) { return (b->flags & GMEM_MOVEABLE) ? static_cast<void *>(b) : b->data; }

void *allocBlock(uint32_t flags, size_t bytes) {
    if (AllocationRefused()) return nullptr;
    size_t held = bytes ? bytes : 1;
    void *data = (flags & GMEM_ZEROINIT) ? std::calloc(1, held) : std::malloc(held);
    if (!data) return nullptr;
    auto *b = static_cast<MemoryBlock *>(std::malloc(sizeof(MemoryBlock)));
    if (!b) {
        std::free(data);
        return nullptr;
    }
    *b = MemoryBlock{flags & (GMEM_MOVEABLE | GMEM_ZEROINIT), 0, bytes, held, data};
    Registry &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    try {
        r.byAddress.emplace(data, b);
        if (b->flags & GMEM_MOVEABLE) r.moveable.insert(b);
    } catch (...) {
        // Undoes a half-finished registration, as when the map insert worked but the set insert
        // threw. Erasing an absent key does nothing.
        r.byAddress.erase(data);
        std::free(data);
        std::free(b);
        return nullptr;
    }
    return handleOf(b);
}

void *reallocBlock(void *handle, size_t bytes, uint32_t flags) {
    Registry &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    MemoryBlock *b = findBlock(r, handle);
    if (!b) return nullptr;
    if (flags & GMEM_MODIFY) return handle; // flags-only change: nothing to move
    const bool zero = ((flags | b->flags) & GMEM_ZEROINIT) != 0;
    // Capacity is at least 1, so a request for 0 bytes ends here and never reaches realloc.
    // Shrinking keeps the capacity: a block of 100 cut to 40 can grow back to 80 in place, and
    // with zeroing on, bytes 40 to 79 are cleared because they may hold old data.
    if (bytes <= b->capacity) {
        if (zero && bytes > b->size) std::memset(static_cast<uint8_t *>(b->data) + b->size, 0, bytes - b->size);
        b->size = bytes;
        return handle;
    }
    // A fixed block moves only when the caller allows it; its handle then changes.
    if (!(b->flags & GMEM_MOVEABLE) && !(flags & GMEM_MOVEABLE)) return nullptr;
    if (AllocationRefused()) return nullptr;
    try {
        r.byAddress.reserve(r.byAddress.size() + 1); // no rehash below
    } catch (...) {
        return nullptr;
    }
    // The lock is held from here until the map is re-keyed. Once realloc releases the old address,
    // another thread may be given it by malloc, but its emplace has to wait until the stale key is
    // gone.
    void *data = std::realloc(b->data, bytes);
    if (!data) return nullptr; // the old block stays as it was
    if (zero) std::memset(static_cast<uint8_t *>(data) + b->size, 0, bytes - b->size);
    // Re-key the existing node: no allocation after the data has moved.
    auto node = r.byAddress.extract(b->data);
    node.key() = data;
    r.byAddress.insert(std::move(node));
    b->data = data;
    b->size = bytes;
    b->capacity = bytes;
    return handleOf(b);
}

void *lockBlock(void *handle) {
    Registry &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    MemoryBlock *b = findBlock(r, handle);
    if (!b) return nullptr;
    // The count stops at 255 and further locks go uncounted, so 300 locks are undone by 255
    // unlocks. Fixed blocks keep a count of 0.
    if ((b->flags & GMEM_MOVEABLE) && b->lockCount < 0xFF) ++b->lockCount;
    return b->data;
}

// TRUE means the block is still locked. After two locks, the first unlock returns TRUE and the
// second FALSE; FALSE also covers fixed, unlocked and unknown handles.
BOOL unlockBlock(void *handle) {
    Registry &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    MemoryBlock *b = findBlock(r, handle);
    if (!b || !(b->flags & GMEM_MOVEABLE) || b->lockCount == 0) return FALSE;
    --b->lockCount;
    return b->lockCount != 0;
}

// Returns null on success and the handle itself when it is not a live block's.
void *freeBlock(void *handle) {
    Registry &r = registry();
    MemoryBlock *b;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        b = findBlock(r, handle);
        if (!b) return handle;
        // Unregistering comes before freeing. Otherwise malloc could reuse the address while its
        // old key remained, and the new block's emplace would silently insert nothing.
        r.byAddress.erase(b->data);
        r.moveable.erase(b);
    }
    std::free(b->data);
    std::free(b);
    return nullptr;
}

void *handleFromAddress(const void *address) {
    Registry &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    // Matches only the start of a block's data; an address inside the block gives null.
    auto it = r.byAddress.find(const_cast<void *>(address));
    return it == r.byAddress.end() ? nullptr : handleOf(it->second);
}

size_t sizeOf(void *handle) {
    Registry &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    MemoryBlock *b = findBlock(r, handle);
    // Reports the size last requested, not the capacity. A result of 0 means either an empty block
    // or an unknown handle.
    return b ? b->size : 0;
}

uint32_t flagsOf(void *handle) {
    Registry &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    MemoryBlock *b = findBlock(r, handle);
    // Only the lock count is reported, not the allocation flags, so a fixed block gives 0.
    return b ? b->lockCount & GMEM_LOCKCOUNT : GMEM_INVALID_HANDLE;
}

} // namespace

extern "C" HGLOBAL GlobalAlloc(uint32_t flags, size_t bytes) { return allocBlock(flags, bytes); }
extern "C" HGLOBAL GlobalReAlloc(HGLOBAL block, size_t bytes, uint32_t flags) {
    return reallocBlock(block, bytes, flags);
}
extern "C" void *GlobalLock(HGLOBAL block) { return lockBlock(block); }
extern "C" BOOL GlobalUnlock(HGLOBAL block) { return unlockBlock(block); }
extern "C" HGLOBAL GlobalFree(HGLOBAL block) { return freeBlock(block); }
extern "C" HGLOBAL GlobalHandle(const void *address) { return handleFromAddress(address); }
extern "C" size_t GlobalSize(HGLOBAL block) { return sizeOf(block); }
extern "C" uint32_t GlobalFlags(HGLOBAL block) { return flagsOf(block); }

// The Local functions share the registry with the Global ones, so a handle from either family
// works in both.
extern "C" HLOCAL LocalAlloc(uint32_t flags, size_t bytes) { return allocBlock(flags, bytes); }
extern "C" HLOCAL LocalReAlloc(HLOCAL block, size_t bytes, uint32_t flags) {
    return reallocBlock(block, bytes, flags);
}
extern "C" void *LocalLock(HLOCAL block) { return lockBlock(block); }
extern "C" BOOL LocalUnlock(HLOCAL block) { return unlockBlock(block); }
extern "C" HLOCAL LocalFree(HLOCAL block) { return freeBlock(block); }
extern "C" HLOCAL LocalHandle(const void *address) { return handleFromAddress(address); }
extern "C" size_t LocalSize(HLOCAL block) { return sizeOf(block); }
extern "C" uint32_t LocalFlags(HLOCAL block) { return flagsOf(block); }
