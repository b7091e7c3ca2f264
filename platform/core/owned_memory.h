// Deleters that let std::unique_ptr own blocks of the kernel's two allocators, so that
// every path of a service frees what it took.
#pragma once

#include "pxproc/kernel.h"

#include <memory>

namespace pxcore {

// Blocks of AllocMemory and AllocMemoryFlags.
struct MemoryDeleter {
    void operator()(void *block) const { FreeMemory(block); }
};

// Blocks of the alternative allocator (AllocMemoryAlt and its relatives).
struct AltDeleter {
    void operator()(void *block) const { FreeMemoryAlt(block); }
};

}  // namespace pxcore
