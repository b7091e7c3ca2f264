// Memory blocks of the kernel. Two families share one implementation: the ordinary one
// for work buffers and the ...Alt one whose blocks descriptors and region records keep.
// Each block carries a small header naming its family, so that a block handed to the
// wrong free function is caught in debug builds.
#include "pxproc/kernel.h"
#include "platform/core/allocation_failure.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/sysinfo.h>

namespace {

constexpr uint32_t kTagPlain = 0x4B4D454Du;  // ordinary family
constexpr uint32_t kTagAlt = 0x4B4D4541u;    // ...Alt family
constexpr uint32_t kTagFreed = 0xDEADBEEFu;

// 16 bytes keep the data as aligned as malloc's own blocks.
struct alignas(16) BlockHeader {
    uint32_t tag;
    uint32_t zeroed;  // allocated zero-filled: grown parts are zero-filled too
    uint64_t bytes;
};
static_assert(sizeof(BlockHeader) == 16, "block header");

// Allocations left before the test hook refuses one; negative: the hook is off.
int64_t g_allocationsBeforeFailure = -1;

}  // namespace

bool AllocationRefused() {
    if (g_allocationsBeforeFailure < 0) return false;
    return g_allocationsBeforeFailure-- == 0;
}

namespace {

// The machine's memory and swap: a block larger than that can never be backed. The system
// refuses such a request by its own accounting, but an instrumented allocator stops the
// process instead of answering, so the kernel refuses it before asking.
size_t LargestBlock() {
    static const size_t largest = [] {
        struct sysinfo info {};
        if (sysinfo(&info) != 0) return SIZE_MAX;
        const unsigned __int128 total =
            (static_cast<unsigned __int128>(info.totalram) + info.totalswap) * (info.mem_unit ? info.mem_unit : 1);
        return total > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(total);
    }();
    return largest;
}

void *Allocate(size_t bytes, uint32_t flags, uint32_t tag) {
    if (bytes > SIZE_MAX - sizeof(BlockHeader) || bytes > LargestBlock() || AllocationRefused()) return nullptr;
    size_t total = sizeof(BlockHeader) + bytes;
    void *raw = (flags & 1u) ? std::calloc(1, total) : std::malloc(total);
    if (!raw) return nullptr;
    BlockHeader *header = static_cast<BlockHeader *>(raw);
    header->tag = tag;
    header->zeroed = flags & 1u;
    header->bytes = bytes;
    return header + 1;
}

BlockHeader *HeaderOf(void *block, uint32_t tag) {
    BlockHeader *header = static_cast<BlockHeader *>(block) - 1;
#ifndef NDEBUG
    if (header->tag != tag) {
        std::fprintf(stderr, "kernel memory: block %p freed through the wrong family (tag %08x)\n",
                     block, header->tag);
        std::abort();
    }
#else
    (void)tag;
#endif
    return header;
}

void Release(void *block, uint32_t tag) {
    if (!block) return;
    BlockHeader *header = HeaderOf(block, tag);
    header->tag = kTagFreed;
    std::free(header);
}

}  // namespace

extern "C" {

void *AllocMemory(size_t bytes) { return Allocate(bytes, 0, kTagPlain); }
void *AllocMemoryFlags(size_t bytes, uint32_t flags) { return Allocate(bytes, flags, kTagPlain); }
void FreeMemory(void *block) { Release(block, kTagPlain); }

void *AllocMemoryAlt(size_t bytes) { return Allocate(bytes, 0, kTagAlt); }
void *AllocMemoryFlagsAlt(size_t bytes, uint32_t flags) { return Allocate(bytes, flags, kTagAlt); }
void FreeMemoryAlt(void *block) { Release(block, kTagAlt); }

// Like realloc; on failure the block stays as it was and 0 is returned.
void *ResizeMemoryAlt(void *block, size_t bytes) {
    if (!block) return AllocMemoryAlt(bytes);
    if (bytes > SIZE_MAX - sizeof(BlockHeader) || AllocationRefused()) return nullptr;
    BlockHeader *header = HeaderOf(block, kTagAlt);
    uint64_t old = header->bytes;
    void *raw = std::realloc(header, sizeof(BlockHeader) + bytes);
    if (!raw) return nullptr;
    header = static_cast<BlockHeader *>(raw);
    if (header->zeroed && bytes > old)
        std::memset(reinterpret_cast<uint8_t *>(header + 1) + old, 0, bytes - old);
    header->bytes = bytes;
    return header + 1;
}

int64_t SetKernelAllocationFailure(int64_t successes) {
    const int64_t left = g_allocationsBeforeFailure;
    g_allocationsBeforeFailure = successes;
    return left;
}

}  // extern "C"
