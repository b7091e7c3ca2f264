// Medical family: engines shared inside the family and with the multiscale enhancement.
//
// Deep grey working samples follow the processing frame's one reading throughout the
// family: a context opened with ROW_ACCESS_WHOLE (mode 2) or ROW_ACCESS_WHOLE |
// ROW_ACCESS_GRAY (0x82) hands a 12- or 16-bit grey sample over as its significant field
// of n = highBit - lowBit + 1 bits scaled to 16 bits (field << (16 - n)), and stores a
// working word back the same way (its top n bits); ROW_ACCESS_RAW (mode 8) hands over the
// stored words (12-bit samples packed two in three bytes). Buffers and region spans start
// at the context's first column, which for 12-bit rows is the work rectangle's left edge
// moved down to an even column, so packed offsets c + c / 2 keep their parity.
#pragma once

#include "frame/frame.h"

#include <cstdint>

// Field value of a working word under that reading, and back.
inline uint32_t FieldOfWord(uint32_t word, int32_t fieldBits) { return word >> (16 - fieldBits); }
inline uint16_t WordOfField(uint32_t field, int32_t fieldBits) {
    return static_cast<uint16_t>(field << (16 - fieldBits));
}

// The measuring routine of the family: smallest and largest field value inside the
// region. Answers 1 (also when no sample was visited: minimum 65535, maximum -65535),
// RES_EMPTY_AREA for an empty region rectangle after reporting 0 and 100 percent, or a
// failure; the outputs (either may be null) are written on every path after the checks.
int32_t MeasureMinMaxValue(BitmapDescriptor *bitmap, int32_t *minimum, int32_t *maximum);

// The two conversions the multiscale enhancement brackets its work with; same answers as
// the exports PX_ConvertBitmapSignedToUnsigned and PX_ConvertBitmapUnsignedToSigned.
int32_t ConvertSignedToUnsigned(BitmapDescriptor *bitmap, uint32_t type);
int32_t ConvertUnsignedToSigned(BitmapDescriptor *bitmap, uint32_t type);

// Rewrites every row of the bitmap in 16-bit grey working words: opens a context with
// `mode` (ROW_ACCESS_WHOLE, optionally | ROW_ACCESS_GRAY), lets prepare(context) adjust it
// (answering 1 to go on), then for each row top to bottom reads it, calls map(words,
// count) and writes it back inside the region, with the row progress over 0 to 100
// percent. Answers 1, RES_NO_MEMORY, an open failure, prepare's refusal or the callback's
// stop value; rows already written stay changed.
template <typename Prepare, typename Map>
int32_t RewriteWordRows(BitmapDescriptor *bitmap, uint32_t mode, Prepare prepare, Map map) {
    RowAccessContext *raw = nullptr;
    int32_t answer = OpenRowAccess(bitmap, &raw, mode);
    RowAccessPtr context(raw);
    if (answer != 1) return answer;
    if (GetRowWorkBitsPerChannel(context.get()) != 16 || GetRowWorkChannels(context.get()) != 1)
        return RES_INVALID_PARAMETER;
    answer = prepare(context.get());
    if (answer != 1) return answer;
    KernelBuffer<uint16_t> row(static_cast<uint16_t *>(AllocRowBuffer(context.get())));
    if (!row) return RES_NO_MEMORY;
    answer = InitRowProgressFull(context.get(), bitmap);
    if (answer != 1) return answer;
    const int32_t count = context->pixelCount;
    for (int32_t y = 0; y < bitmap->height; ++y) {
        ReadRow(context.get(), row.get(), y, nullptr, nullptr);
        map(row.get(), count);
        answer = WriteRow(context.get(), row.get(), y, nullptr, 0);
        if (answer != 1) return answer;
    }
    return 1;
}
