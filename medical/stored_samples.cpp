// Per-sample rewrites of stored 12- and 16-bit grey rows through a table of every stored
// value, built by passing one probe row through the context's own conversions.
#include "medical/medical.h"
#include "medical/medical_kernels.h"

#include <cstring>

namespace {

// Both WordsAreStored and Begin rely on this check before treating rows as plain sample arrays. A
// negative stride is refused first, because the unsigned casts below would turn it into a huge
// one.
bool StoredRowsAddressable(const BitmapDescriptor *bitmap) {
    const int32_t bpp = bitmap->bitsPerPixel;
    if (bitmap->colorOrder != BITMAP_ORDER_GRAY || (bpp != 12 && bpp != 16)) return false;
    if (!bitmap->data || bitmap->width <= 0 || bitmap->height <= 0 || bitmap->bytesPerLine < 0) return false;
    // 16-bit rows are read as words: on word boundaries only.
    if (bpp == 16 && ((reinterpret_cast<uintptr_t>(bitmap->data) | static_cast<uintptr_t>(bitmap->bytesPerLine)) & 1u))
        return false;
    // The size is rounded up to whole bytes in 64-bit arithmetic, so a large width cannot wrap:
    // three 12-bit samples are 36 bits and need 5 bytes.
    return (static_cast<uint64_t>(bitmap->width) * static_cast<uint64_t>(bpp) + 7) / 8 <=
           static_cast<uint64_t>(bitmap->bytesPerLine);
}

// Stored 12-bit sample i of a packed row, and back.
inline uint32_t Get12(const uint8_t *row, uint32_t i) {
    // Two samples share three bytes. Sample 3 starts at byte 3 + 1 = 4 and is the upper 12 bits of
    // the word there; sample 2 is the lower 12 bits of the word at byte 3.
    const uint8_t *q = row + i / 2 * 3 + (i & 1);
    const uint32_t word = q[0] | (static_cast<uint32_t>(q[1]) << 8);
    return (i & 1) ? word >> 4 : word & 0xFFFu;
}
inline void Put12(uint8_t *row, uint32_t i, uint32_t v) {
    uint8_t *q = row + i / 2 * 3 + (i & 1);
    uint32_t word = q[0] | (static_cast<uint32_t>(q[1]) << 8);
    word = (i & 1) ? (word & 0x000Fu) | ((v & 0xFFFu) << 4) : (word & 0xF000u) | (v & 0xFFFu);
    q[0] = static_cast<uint8_t>(word);
    q[1] = static_cast<uint8_t>(word >> 8);
}

}  // namespace

bool StoredSampleTable::WordsAreStored(const RowAccessContext *context) {
    const BitmapDescriptor *bitmap = context->bitmap;
    return context->workFormat == ROW_FORMAT_GRAY16 && !context->palettePath && !context->keepBits &&
           bitmap->bitsPerPixel == 16 && StoredRowsAddressable(bitmap) && bitmap->lowBit == 0 && bitmap->highBit == 15 && context->outLowBit == 0 && context->outHighBit == 15;
}

// Returns the probe in working form for the caller to change in place before Finish. Entry s must
// keep standing for stored value s, so the order may not change. Null means unsuitable rows or no
// memory.
uint16_t *StoredSampleTable::Begin(RowAccessContext *context, int32_t *count) {
    context_ = context;
    const BitmapDescriptor *bitmap = context->bitmap;
    if (context->workFormat != ROW_FORMAT_GRAY16 || context->palettePath || !StoredRowsAddressable(bitmap))
        return nullptr;
    // 65536 words: the 16-bit probe, or the packed 12-bit probe (its working form is
    // 8192 bytes) with the table unpacked above it.
    buffer_ = AllocKernelArray<uint16_t>(65536);
    if (!buffer_) return nullptr;
    uint16_t *probe = buffer_.get();
    values_ = bitmap->bitsPerPixel == 12 ? 4096u : 65536u;
    if (values_ == 65536u) {
        for (uint32_t s = 0; s < 65536u; ++s) probe[s] = static_cast<uint16_t>(s);
    } else {
        auto *packed = reinterpret_cast<uint8_t *>(probe);
        for (uint32_t s = 0; s < 4096u; ++s) Put12(packed, s, s);
    }
    ConvertPixelBufferExt(probe, static_cast<int32_t>(values_), context->storedFormat,
                          static_cast<int32_t>(context->workFormat), bitmap->colorOrder,
                          static_cast<int32_t>(context->workOrder), nullptr, nullptr, context->readFlags,
                          bitmap->lowBit, bitmap->highBit);
    *count = static_cast<int32_t>(values_);
    return probe;
}

void StoredSampleTable::Finish() {
    const RowAccessContext *context = context_;
    const BitmapDescriptor *bitmap = context->bitmap;
    uint16_t *probe = buffer_.get();
    ConvertPixelBufferExt(probe, static_cast<int32_t>(values_), static_cast<int32_t>(context->workFormat),
                          context->storedFormat, static_cast<int32_t>(context->workOrder), bitmap->colorOrder,
                          nullptr, nullptr, context->writeFlags, context->outLowBit, context->outHighBit);
    const uint32_t field = context->keepMask << context->keepShift;
    // Bits outside the written field are taken from the old sample when they are to be kept. For
    // 12-bit samples with mask 0xFF and shift 2 the field is 0x3FC and keep is 0xC03; without
    // keepBits the OR below adds nothing.
    const uint32_t keep = context->keepBits ? ~field & (values_ - 1) : 0;
    table_ = probe;
    if (values_ == 4096u) {
        // Unpacking in place would overwrite samples not yet read, since an entry takes two bytes
        // and a packed sample one and a half.
        table_ = probe + 32768;
        const auto *packed = reinterpret_cast<const uint8_t *>(probe);
        for (uint32_t s = 0; s < 4096u; ++s) table_[s] = static_cast<uint16_t>(Get12(packed, s));
    }
    for (uint32_t s = 0; s < values_; ++s) table_[s] = static_cast<uint16_t>(table_[s] | (s & keep));
}

int32_t StoredSampleTable::RewriteRows(const WordLine *line) {
    const uint16_t *table = table_;
    // The line kernel replaces the lookups only for 16-bit samples and only if LineGivesTable
    // accepts the line against the finished table, so Finish has to run first.
    if (line && values_ == 65536u && WordLineFits(*line) && LineGivesTable(*line, table)) {
        const LineWordsFn words = PickKernel(kLineWords);
        return RewriteStoredSpans(context_, [&](uint8_t *row, int32_t first, int32_t after) {
            words(reinterpret_cast<uint16_t *>(row) + first, static_cast<size_t>(after - first), *line);
        });
    }
    if (values_ == 65536u) {
        const MapWordsFn words = PickKernel(kMapWords);
        return RewriteStoredSpans(context_, [&](uint8_t *row, int32_t first, int32_t after) {
            words(reinterpret_cast<uint16_t *>(row) + first, static_cast<size_t>(after - first), table);
        });
    }
    // A packed sample can start in the middle of a byte, so this kernel gets the row start and a
    // sample index instead of an advanced pointer.
    const MapPackedFn packed = PickKernel(kMapPacked);
    return RewriteStoredSpans(context_, [&](uint8_t *row, int32_t first, int32_t after) {
        packed(row, static_cast<size_t>(first), static_cast<size_t>(after - first), table);
    });
}
