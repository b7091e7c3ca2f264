// Test hook of the kernel's allocators: after `successes` further allocations succeed,
// the next one fails and the later ones succeed again; a negative count switches the
// hook off. Not a caller interface; tests use it to walk the out-of-memory paths of the
// operations one allocation at a time.
#pragma once

#include <cstdint>

// Answers the count left from the previous setting: not negative when the refusal it
// announced never came.
extern "C" int64_t SetKernelAllocationFailure(int64_t successes);

// The allocators' side of the hook (the kernel's memory and the global and local blocks):
// true when the allocation being made is the one to refuse.
bool AllocationRefused();
