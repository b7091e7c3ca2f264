// Row arrays: every working row of a rectangle held at once, for effects whose output
// pixels take samples from rows far above or below them.
#include "effects/texture/texture.h"

// Holds a rectangle's rows in memory as an array of separately allocated buffers, and releases
// such arrays along with row contexts. Loading allocates every buffer before reading the first
// row, so after a failed read the caller can free with the full row count. The release functions
// skip null pointers, which lets one cleanup call serve partly built state.
int32_t ReadRectRows(RowAccessContext *context, void ***rows, const RECT *rect) {
    const int64_t count = std::max<int64_t>(static_cast<int64_t>(rect->bottom) - rect->top, 0);
    void **array = AllocKernelArray<void *>(static_cast<size_t>(count)).release();
    *rows = array;
    if (!array)
        return RES_NO_MEMORY;
    const uint32_t bytes = GetRowWorkBytes(context);
    for (int64_t i = 0; i < count; ++i) {
        array[i] = AllocMemory(std::max<uint32_t>(bytes, 1));
        if (!array[i]) {
            // Only the first i entries have been set at this point; passing the full count would
            // make the release read uninitialised pointers.
            FreeRowBufferArrays(array, nullptr, static_cast<int32_t>(i));
            *rows = nullptr;
            return RES_NO_MEMORY;
        }
    }
    for (int64_t i = 0; i < count; ++i) {
        const int32_t result =
            ReadRow(context, array[i], rect->top + static_cast<int32_t>(i), nullptr, nullptr);
        if (result != RES_SUCCESS)
            return result;
    }
    return RES_SUCCESS;
}

void FreeRowBufferArrays(void **first, void **second, int32_t count) {
    void **arrays[2] = {first, second};
    for (void **array : arrays) {
        if (!array)
            continue;
        for (int32_t i = 0; i < count; ++i)
            if (array[i])
                FreeMemory(array[i]);
    }
    // The arrays go last, since their entries are needed to find the buffers.
    if (first)
        FreeMemory(first);
    if (second)
        FreeMemory(second);
}

void FreeRowContextAndBuffers(RowAccessContext *context, void *bufferA, void *bufferB,
                              void *bufferC) {
    if (context)
        CloseRowAccess(context);
    if (bufferB)
        FreeMemory(bufferB);
    if (bufferC)
        FreeMemory(bufferC);
    if (bufferA)
        FreeMemory(bufferA);
}
