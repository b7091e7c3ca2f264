// Bit fields of grey samples: a selection shown in colour, and a field moved to another
// bit position, each into a new bitmap.
#include "medical/medical.h"

#include <algorithm>

namespace {

// Extracts a run of bits from each grey sample of a source bitmap and writes the outcome into a
// newly created destination. The exported operations run CheckFieldEntry first, which resets the
// destination, then pack their parameters into FieldArgs and hand over to FieldWorker. The worker
// reads a row, converts the whole of it to the destination's format, overwrites the pixels inside
// the region's spans with the field's result and writes the row. Two guards undo its side effects
// on every exit: one restores the source's bit range, the other frees an unfinished destination.
enum class FieldJob { Select, Shift };

// Select uses colour, threshold and addColour; Shift uses the two destination fields. Each export
// passes 0 for what its job does not read. A highBit of 0xFFFFFFFF stands for the top bit of the
// source sample.
struct FieldArgs {
    FieldJob job;
    ColorValue colour;
    uint32_t lowBit, highBit, threshold, addColour;
    uint32_t destinationLowBit, destinationBits;
};

// Field value of a stored sample: (stored >> low) & (2^count - 1), 0 when low is past
// the sample.
inline uint32_t FieldValue(uint32_t stored, uint32_t low, uint64_t mask) {
    // Shifting a 32-bit value by 32 or more is undefined in C++, hence the test. With stored
    // 0xABC, low 4 and mask 0xFF the answer is 0xAB.
    return low >= 32 ? 0u : static_cast<uint32_t>((stored >> low) & mask);
}

// The stored value of a working sample of a source read with its whole sample as the field.
inline uint32_t Stored(const uint8_t *row, int32_t x, int32_t sourceBits) {
    if (sourceBits == 8) return row[x];
    const uint32_t word = reinterpret_cast<const uint16_t *>(row)[x];
    // A 12-bit sample sits in the upper twelve bits of its working word, so 0xABC0 comes back as
    // 0xABC.
    return sourceBits == 12 ? word >> 4 : word;
}

// Keeps the top eight bits of the sample: the 12-bit working word 0xABC0 and the 16-bit word
// 0xABCD both give 0xAB.
inline uint32_t GreyLevel(const uint8_t *row, int32_t x, int32_t sourceBits) {
    if (sourceBits == 8) return row[x];
    return reinterpret_cast<const uint16_t *>(row)[x] >> 8;
}

// Gives the source's bit range back when the work is over: the source is read with its
// whole sample as the field so that working words are the stored values (times 16).
struct RangeRestore {
    // Must be filled before lowBit and highBit are changed, since the destructor writes back
    // exactly what was captured.
    BitmapDescriptor *bitmap;
    int32_t low, high;
    ~RangeRestore() {
        bitmap->lowBit = low;
        bitmap->highBit = high;
    }
};

// Frees the new destination unless the work completed.
struct DestinationGuard {
    BitmapDescriptor *destination;
    // Stays false through every early return and is set only after the last row is written.
    bool keep = false;
    ~DestinationGuard() {
        if (!keep && (destination->flags & BITMAP_FLAG_ALLOCATED)) FreeBitmap(destination);
    }
};

int32_t FieldWorker(BitmapDescriptor *destination, BitmapDescriptor *source, const FieldArgs &args,
                    int32_t start, int32_t end) {
    // Declared first and so destroyed last: the range is put back only after the row contexts
    // opened below are gone.
    RangeRestore restore{source, source->lowBit, source->highBit};
    const int32_t sourceBits = source->bitsPerPixel;
    if (sourceBits == 12 || sourceBits == 16) {
        source->lowBit = 0;
        source->highBit = sourceBits - 1;
    }
    RowAccessContext *rawSource = nullptr;
    int32_t answer = OpenRowAccess(source, &rawSource, ROW_ACCESS_WHOLE);
    // Wrapped before the answer is tested, so a context is released on the error path as well.
    RowAccessPtr sourceContext(rawSource);
    if (answer != 1) return answer;
    if (GetRowWorkChannels(sourceContext.get()) != 1 || (sourceBits != 8 && sourceBits != 12 && sourceBits != 16))
        return RES_NEEDS_COLOR;
    // Resolved only here because it depends on the source depth: 7 for 8-bit, 11 for 12-bit, 15
    // for 16-bit.
    const uint32_t highBit = args.highBit == 0xFFFFFFFFu ? static_cast<uint32_t>(sourceBits - 1) : args.highBit;
    // Also keeps the unsigned bit count computed below at 1 or more.
    if (highBit < args.lowBit) return RES_INVALID_PARAMETER;

    const bool select = args.job == FieldJob::Select;
    const int32_t width = source->width, height = source->height;
    // The source's orientation is passed on, so row y means the same row of the picture in both
    // bitmaps.
    answer = select ? CreateBitmap(destination, PX_DESCRIPTOR_SIZE, 0x201, width, height, 24, BITMAP_ORDER_BGR,
                                   nullptr, source->orientation, nullptr, 0)
                    : CreateBitmap(destination, PX_DESCRIPTOR_SIZE, 0x201, width, height,
                                   static_cast<int32_t>(args.destinationBits),
                                   args.destinationBits == 8 ? BITMAP_ORDER_BGR : BITMAP_ORDER_GRAY, nullptr,
                                   source->orientation, nullptr, 0);
    if (answer != 1) return answer;
    // Set up before the destination's row context, so that on failure the context closes before
    // the bitmap is freed.
    DestinationGuard guard{destination};
    if (BitmapHasRegion(source)) {
        HRGN region = nullptr;
        answer = GetBitmapRegionHandle(source, nullptr, &region);
        if (answer != 1) return answer;
        answer = SetBitmapRegionHandle(destination, nullptr, region, REGION_MODE_SET);
        // The region handle belongs to this function and is deleted before the answer is tested,
        // so a failed set does not leak it.
        DeleteObject(region);
        if (answer != 1) return answer;
    }
    RowAccessContext *rawDestination = nullptr;
    answer = OpenRowAccess(destination, &rawDestination, ROW_ACCESS_WHOLE);
    RowAccessPtr destinationContext(rawDestination);
    if (answer != 1) return answer;
    KernelBuffer<uint8_t> in(static_cast<uint8_t *>(AllocRowBuffer(sourceContext.get())));
    KernelBuffer<uint8_t> out(static_cast<uint8_t *>(AllocRowBuffer(destinationContext.get())));
    KernelBuffer<int32_t> spans(AllocRowSpanBuffer(sourceContext.get()));
    if (!in || !out || !spans) return RES_NO_MEMORY;
    RECT bounds{};
    GetBitmapRegionBounds(source, nullptr, &bounds);
    answer = InitRowProgress(destinationContext.get(), start, end, destination);
    if (answer != 1) return answer;

    const uint32_t count = highBit - args.lowBit + 1;
    // A field of 32 or more bits takes the full mask, which keeps the 64-bit shift in range. Bits
    // 4 to 7 give count 4 and mask 0xF.
    const uint64_t mask = count >= 32 ? 0xFFFFFFFFull : (uint64_t{1} << count) - 1;
    // Selection colour as blue, green, red bytes.
    uint8_t colour[3];
    // A 16-bit grey colour gives its high byte to all three channels. Otherwise the bytes are
    // reversed, because a ColorValue has red lowest while pixels store blue first.
    if (args.colour & COLOR_VALUE_GRAY16) {
        colour[0] = colour[1] = colour[2] = static_cast<uint8_t>(args.colour >> 8);
    } else {
        colour[0] = static_cast<uint8_t>(args.colour >> 16);
        colour[1] = static_cast<uint8_t>(args.colour >> 8);
        colour[2] = static_cast<uint8_t>(args.colour);
    }
    // A field that starts past the sample is 0 everywhere. Raising the threshold to 1 then selects
    // nothing, even when the caller passed 0.
    const uint32_t threshold = args.lowBit >= static_cast<uint32_t>(sourceBits) ? 1u : args.threshold;
    const int32_t destinationBits = static_cast<int32_t>(args.destinationBits);
    // The extra 4 matches the 12-bit working word, whose sample starts at bit 4.
    const uint32_t place = args.destinationLowBit + (destinationBits == 12 ? 4u : 0u);
    const uint32_t keep = destinationBits == 8 ? 0xFFu : 0xFFFFu;

    for (int32_t y = 0; y < height; ++y) {
        uint32_t spanCount = 0;
        ReadRow(sourceContext.get(), in.get(), y, spans.get(), &spanCount);
        const uint8_t *s = in.get();
        // The whole row converted, then the field worked inside the region's spans.
        if (select) {
            uint8_t *d = out.get();
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t g = static_cast<uint8_t>(GreyLevel(s, x, sourceBits));
                d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = g;
            }
        } else if (destinationBits == 8) {
            uint8_t *d = out.get();
            for (int32_t x = 0; x < width; ++x) d[x] = static_cast<uint8_t>(GreyLevel(s, x, sourceBits));
        } else {
            uint16_t *d = reinterpret_cast<uint16_t *>(out.get());
            // An 8-bit sample moves to the top of the word, 0xAB becoming 0xAB00; 12- and 16-bit
            // words are already aligned there and are copied.
            for (int32_t x = 0; x < width; ++x)
                d[x] = sourceBits == 8 ? static_cast<uint16_t>(s[x] << 8) : reinterpret_cast<const uint16_t *>(s)[x];
        }
        // Rows outside the region's bounds skip the field work but are still written, as plain
        // converted grey.
        if (y >= bounds.top && y < bounds.bottom) {
            const int32_t *sp = spans.get();
            // Spans are pairs of first column and column after the last. Clipping them to 0..width
            // keeps the writes below inside the row buffer.
            for (uint32_t k = 0; k + 1 < spanCount; k += 2) {
                const int32_t first = std::max(sp[k], 0), after = std::min(sp[k + 1], width);
                for (int32_t x = first; x < after; ++x) {
                    const uint32_t f = FieldValue(Stored(s, x, sourceBits), args.lowBit, mask);
                    if (select) {
                        uint8_t *p = out.get() + 3 * static_cast<size_t>(x);
                        const bool reached = f >= threshold;
                        for (int c = 0; c < 3; ++c) {
                            if (args.addColour) {
                                // Adding saturates: 200 plus 100 stores 255. Pixels below the
                                // threshold keep their grey.
                                if (reached) p[c] = static_cast<uint8_t>(std::min<uint32_t>(p[c] + colour[c], 255u));
                            } else {
                                // Without adding, pixels in the region that miss the threshold
                                // turn black, while those outside it stay grey.
                                p[c] = reached ? colour[c] : 0;
                            }
                        }
                    } else {
                        // Bits pushed past the destination word are dropped: 0x1F moved by 12 is
                        // 0x1F000, kept as 0xF000 for a 16-bit destination.
                        const uint32_t moved = place >= 32 ? 0u : static_cast<uint32_t>((uint64_t{f} << place) & keep);
                        if (destinationBits == 8) out.get()[x] = static_cast<uint8_t>(moved);
                        else reinterpret_cast<uint16_t *>(out.get())[x] = static_cast<uint16_t>(moved);
                    }
                }
            }
        }
        answer = WriteRow(destinationContext.get(), out.get(), y, nullptr, 0);
        // A stop or failure here abandons the whole result, as the guard frees the rows already
        // written.
        if (answer != 1) return answer;
    }
    destinationContext.reset();
    sourceContext.reset();
    MarkBitmapModified(destination);
    MarkBitmapModified(source);
    guard.keep = true;
    return 1;
}

// Checks shared by both operations up to the destination's reset; answers 1 to go on.
int32_t CheckFieldEntry(BitmapDescriptor *destination, BitmapDescriptor *source) {
    // The order of the tests decides the answer: a null source gives RES_NULL_POINTER, and a
    // signed source is reported ahead of a null destination, which gives RES_FAILURE. The
    // destination's flags, and its data when flagged as allocated, are read before the reset, so
    // the caller must have set them.
    if (!source) return RES_NULL_POINTER;
    if (source->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    // Creating the result in the source's own descriptor, or over a descriptor of its
    // pixels, would lose the caller's bitmap: refused before the destination is touched.
    if (destination && (destination == source ||
                        ((destination->flags & BITMAP_FLAG_ALLOCATED) && source->data &&
                         destination->data == source->data)))
        return RES_INVALID_PARAMETER;
    if (destination) destination->size = PX_DESCRIPTOR_SIZE;
    if (source->flags & BITMAP_FLAG_SIGNED) return RES_SIGNED_DATA_NOT_SUPPORTED;
    if (!destination) return RES_FAILURE;
    InitBitmap(destination, PX_DESCRIPTOR_SIZE, 0, 0, 0);
    return RES_SUCCESS;
}

}  // namespace

// Pixels whose field value is at least threshold are painted in colour, or have colour added when
// addColour is non-zero; the result is 24-bit.
PX_EXPORT int32_t PXAPI PX_SelectBitmapData(BitmapDescriptor *destination, BitmapDescriptor *source,
                                            ColorValue colour, uint32_t lowBit, uint32_t highBit,
                                            uint32_t threshold, uint32_t addColour) {
    const int32_t answer = CheckFieldEntry(destination, source);
    if (answer != 1) return answer;
    const FieldArgs args{FieldJob::Select, colour, lowBit, highBit, threshold, addColour, 0, 0};
    return FieldWorker(destination, source, args, 0, 100);
}

// Moving bits 4 to 11 of a 12-bit source to bit 0 of an 8-bit destination turns 0xABC into 0xAB.
PX_EXPORT int32_t PXAPI PX_ShiftBitmapData(BitmapDescriptor *destination, BitmapDescriptor *source,
                                           uint32_t lowBit, uint32_t highBit, uint32_t destinationLowBit,
                                           uint32_t destinationBits) {
    const int32_t answer = CheckFieldEntry(destination, source);
    if (answer != 1) return answer;
    // Tested after the reset, so a refused depth still leaves the destination reinitialised.
    if (destinationBits != 8 && destinationBits != 12 && destinationBits != 16) return RES_INVALID_PARAMETER;
    const FieldArgs args{FieldJob::Shift, 0, lowBit, highBit, 0, 0, destinationLowBit, destinationBits};
    return FieldWorker(destination, source, args, 0, 100);
}
