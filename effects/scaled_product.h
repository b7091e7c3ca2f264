// Products of two 8-bit values on the 0..255 scale: entry [a][b] = a x b / 255, rounded
// down. The lighting, screening and mosaic effects multiply samples by levels through it;
// it is built once per call (64 KiB) and 16-bit samples compute their products directly.
#pragma once

#include "frame/frame.h"

#include <cstdint>

class ScaledProductTable {
public:
    // False when the table cannot be allocated (the caller answers RES_NO_MEMORY).
    bool Build() {
        rows_ = AllocKernelArray<uint8_t>(256 * 256);
        if (!rows_) return false;
        uint8_t *entry = rows_.get();
        for (uint32_t a = 0; a < 256; ++a)
            for (uint32_t b = 0; b < 256; ++b) *entry++ = static_cast<uint8_t>(a * b / 255);
        return true;
    }

    // Row a: its entry b is a x b / 255.
    const uint8_t *Row(uint32_t a) const { return rows_.get() + (a & 0xFF) * 256; }
    uint8_t operator()(uint32_t a, uint32_t b) const { return Row(a)[b & 0xFF]; }

private:
    KernelBuffer<uint8_t> rows_;
};
