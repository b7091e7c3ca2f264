// Combine engine: a source rectangle combined into a destination rectangle sample by
// sample, through the row-access layer of both bitmaps in one working layout.
#include "combine/combine.h"
#include "combine/combine_kernels.h"
#include "frame/scoped.h"
#include "platform/view/span_engine.h"

#include <algorithm>
#include <cstring>

namespace {

// The engine's working record. Columns count samples (pixels x channels), rows count
// rows; the final rectangle is in destination samples and rows, right and bottom
// exclusive. The four codes keep their bit positions of the flag word.
struct CombineClip {
    // The start and end columns are clipped for each bitmap separately, so the source span and the
    // destination span may differ in length. The span really combined is the one in final, and the
    // row functions add the start columns to their row pointers once only.
    int32_t sourceStartColumn;
    int32_t sourceStartRow;
    int32_t sourceEndColumn;
    int32_t sourceEndRow;
    int32_t destinationStartColumn;
    int32_t destinationStartRow;
    int32_t destinationEndColumn;
    int32_t destinationEndRow;
    RECT final;
    // Each code is masked out of the flags but not shifted down, so a destination invert is 0x10
    // and a result invert is 0x1000. KindOf turns them into one common kind.
    uint32_t sourceModifier;
    uint32_t destinationModifier;
    uint32_t resultModifier;
    uint32_t operation;
    // Samples per pixel in the working layout: 1 when both bitmaps are grey, otherwise 3. Every
    // column above is a multiple of it, which keeps the divisions back to pixels exact.
    int32_t channels;
};


// Each value is the digit that its code has within its own field, so 0x20 has digit 2 and means
// zero.
enum ModifierKind { kModifierNone = 0, kModifierInvert = 1, kModifierZero = 2, kModifierMax = 3 };

// Any of the three fields' codes; other values act as none.
ModifierKind KindOf(uint32_t modifier) {
    // The three fields occupy different bits, so one switch can serve them all without knowing
    // which field the code came from.
    switch (modifier) {
    case 0x1: case 0x10: case 0x1000: return kModifierInvert;
    case 0x2: case 0x20: case 0x2000: return kModifierZero;
    case 0x3: case 0x30: case 0x3000: return kModifierMax;
    default: return kModifierNone;
    }
}

// Depth classes: 48 (48 bits and more), 8 (grey up to 8 bits), 16 (12/16-bit grey),
// 24 (everything else: palette colour, 5-5-5, 24 and 32 bits).
int32_t DepthClassOf(const BitmapDescriptor *bitmap) {
    const int32_t bpp = bitmap->bitsPerPixel;
    // Depth alone decides here, before the grey tests, so a grey bitmap of 48 bits or more is also
    // class 48 and is worked on as three channels.
    if (bpp >= 48)
        return 48;
    // At 8 bits and below the grey test separates grey bitmaps from palette colour: an 8-bit
    // colour palette falls through to class 24.
    if (bpp <= 8 && IsGrayScaleBitmap(bitmap))
        return 8;
    if ((bpp == 12 || bpp == 16) && bitmap->colorOrder == BITMAP_ORDER_GRAY &&
        IsGrayScaleBitmap(bitmap))
        return 16;
    return 24;
}

// Changes the samples in [startColumn, endColumn) of a working row in place. Whole-pixel work
// touches each sample; single-channel work touches one sample per pixel. With start 6, end 12,
// channel 1 and 3 channels, it changes samples 7 and 10 and leaves the rest.
template <typename T>
void ApplyModifier(T *row, int32_t startColumn, int32_t endColumn, uint32_t modifier,
                   int32_t channel, int32_t channels, bool singleChannel) {
    constexpr T kMax = static_cast<T>(sizeof(T) == 2 ? 65535 : 255);
    const ModifierKind kind = KindOf(modifier);
    // An empty or reversed range is left alone, so callers may pass clipped columns without
    // testing them first.
    if (kind == kModifierNone || endColumn <= startColumn)
        return;
    if (!singleChannel) {
        T *first = row + startColumn, *last = row + endColumn;
        if (kind == kModifierInvert) {
            // The subtraction is done in int after promotion, hence the cast back; the result
            // stays within 0 to kMax because the sample does.
            for (T *p = first; p < last; ++p)
                *p = static_cast<T>(kMax - *p);
        } else {
            std::fill(first, last, kind == kModifierZero ? T{0} : kMax);
        }
        return;
    }
    // The start column must be the first sample of a pixel, or the channel offset would pick a
    // sample of another channel.
    for (int32_t i = startColumn + channel; i < endColumn; i += channels) {
        if (kind == kModifierInvert)
            row[i] = static_cast<T>(kMax - row[i]);
        else
            row[i] = kind == kModifierZero ? T{0} : kMax;
    }
}

// The step is fixed at 3 because single-channel work reaches the 8-bit rows only with three
// samples per pixel: CombineUpright clears the flag for grey work.
void ApplyCombineModifier8(uint8_t *row, int32_t startColumn, int32_t endColumn,
                           uint32_t modifier, int32_t channel, int32_t singleChannel) {
    ApplyModifier(row, startColumn, endColumn, modifier, channel, 3, singleChannel != 0);
}

void ApplyCombineModifier16(uint16_t *row, int32_t startColumn, int32_t endColumn,
                            int32_t channel, int32_t channels, int32_t singleChannel,
                            uint32_t modifier) {
    ApplyModifier(row, startColumn, endColumn, modifier, channel, channels, singleChannel != 0);
}

// Per-value form of the modifiers, used while the table is built. The value must not exceed
// maximum, or the unsigned invert would wrap.
uint32_t Modify(ModifierKind kind, uint32_t value, uint32_t maximum) {
    switch (kind) {
    case kModifierInvert: return maximum - value;
    case kModifierZero: return 0;
    case kModifierMax: return maximum;
    default: return value;
    }
}

// 256 x 256 results indexed [destination][source], modifiers and result invert included.
// A zero divisor gives 255, or 0 when the dividend was forced to zero by its own modifier.
void BuildCombineTable(uint8_t *const *table, const CombineClip *clip) {
    // Both modifiers are folded into the table, so CombineRow8 looks up samples exactly as they
    // were read and must not modify the rows first. With a source invert, the entry for source 10
    // is computed with 245.
    const ModifierKind dk = KindOf(clip->destinationModifier);
    const ModifierKind sk = KindOf(clip->sourceModifier);
    // Only invert matters here: CombineRow8 fills the output itself for a result modifier of zero
    // or maximum and never reaches the table.
    const bool invert = KindOf(clip->resultModifier) == kModifierInvert;
    const uint32_t op = clip->operation;
    for (uint32_t d = 0; d < 256; ++d) {
        const uint32_t D = Modify(dk, d, 255);
        uint8_t *row = table[d];
        for (uint32_t s = 0; s < 256; ++s) {
            const uint32_t S = Modify(sk, s, 255);
            uint32_t r = 0;
            switch (op) {
            case kCombineAnd: r = D & S; break;
            case kCombineOr: r = D | S; break;
            case kCombineXor: r = D ^ S; break;
            // The operands are unsigned 32-bit, so the sum reaches 510 at most before it is
            // capped: 200 + 100 gives 255.
            case kCombineAdd: r = std::min(D + S, 255u); break;
            case kCombineDstMinusSrc: r = D > S ? D - S : 0; break;
            case kCombineSrcMinusDst: r = S > D ? S - D : 0; break;
            // Samples act as fractions of 255 and the division truncates: 128 x 128 is 16384, and
            // 16384 / 255 gives 64.
            case kCombineMultiply: r = D * S / 255; break;
            case kCombineDstDivSrc:
                // The quotient is scaled so that equal operands give 255: D = 50 and S = 100 give
                // 12750 / 100 = 127, while D = 100 and S = 50 give 510, capped to 255. The zero
                // test has to come before the division.
                r = S == 0 ? (dk == kModifierZero ? 0 : 255) : std::min(D * 255 / S, 255u);
                break;
            case kCombineSrcDivDst:
                r = D == 0 ? (sk == kModifierZero ? 0 : 255) : std::min(S * 255 / D, 255u);
                break;
            case kCombineAverage: r = (D + S) / 2; break;
            case kCombineMin: r = std::min(D, S); break;
            case kCombineMax: r = std::max(D, S); break;
            case kCombineAbsDiff: r = D > S ? D - S : S - D; break;
            default: r = 0; break; // codes 0xD00..0xF00 name no operation
            }
            // The invert comes after the operation and its cap, so it acts on a value of 0 to 255
            // and cannot wrap.
            row[s] = static_cast<uint8_t>(invert ? 255 - r : r);
        }
    }
}

// AND, OR or XOR of two 8-bit spans.
void CombineLogicalWords(const uint8_t *destinationRow, const uint8_t *sourceRow,
                         uint8_t *outputRow, const CombineClip *clip, CombineRow8Fn combine) {
    // A negative count would become a huge size_t, so it is raised to 0 before the cast.
    const int32_t count = clip->final.right - clip->final.left;
    combine(destinationRow + clip->destinationStartColumn, sourceRow + clip->sourceStartColumn,
            outputRow + clip->final.left, static_cast<size_t>(std::max(count, 0)), clip->operation);
}

constexpr uint32_t kMax16 = 65535; // largest 16-bit working sample

// Applies f to each pair of samples; o must not overlap d or s, since all three are declared
// __restrict. The operands are widened to 32 bits so that f can add and multiply without losing
// bits, and f must return a value that fits in 16 bits.
template <typename F>
void Span16(const uint16_t *__restrict d, const uint16_t *__restrict s, uint16_t *__restrict o,
            int32_t count, int32_t step, F f) {
    // The contiguous case has a loop of its own with a constant stride of 1, which a compiler can
    // vectorise more easily than the strided one.
    if (step == 1) {
        for (int32_t i = 0; i < count; ++i)
            o[i] = static_cast<uint16_t>(f(uint32_t{d[i]}, uint32_t{s[i]}));
        return;
    }
    // Here count is in pixels, not samples: count 4 with step 3 touches offsets 0, 3, 6 and 9 from
    // pointers already moved to their channel.
    for (int32_t k = 0, i = 0; k < count; ++k, i += step)
        o[i] = static_cast<uint16_t>(f(uint32_t{d[i]}, uint32_t{s[i]}));
}

// One operation over the span of 16-bit samples (every sample, or every third one in
// single-channel work). Codes 0xD00..0xF00 leave the output as read.
void CombineSamples16(const uint16_t *destinationRow, const uint16_t *sourceRow,
                      uint16_t *outputRow, const CombineClip *clip, int32_t destinationChannel,
                      int32_t sourceChannel, int32_t resultChannel, int32_t singleChannel) {
    const int32_t span = clip->final.right - clip->final.left;
    const int32_t step = singleChannel ? clip->channels : 1;
    // A span of 12 samples in three channels holds 4 samples of any one channel. The span is a
    // multiple of the channel count, so nothing is lost in the division.
    const int32_t count = singleChannel ? span / clip->channels : span;
    // The three channels may differ, so each pointer gets its own offset: one channel of the
    // source can be combined with another of the destination and stored in a third.
    const uint16_t *d = destinationRow + clip->destinationStartColumn + destinationChannel;
    const uint16_t *s = sourceRow + clip->sourceStartColumn + sourceChannel;
    uint16_t *o = outputRow + clip->final.left + resultChannel;
    // The kernel handles contiguous samples only. A non-zero answer means that it has written the
    // span; otherwise the loops below do the work. The count test keeps a negative count from
    // being cast to size_t.
    if (step == 1 && count > 0 && PickKernel(kCombineRow16)(d, s, o, static_cast<size_t>(count), clip->operation))
        return;
    switch (clip->operation) {
    case kCombineAnd: Span16(d, s, o, count, step, [](uint32_t a, uint32_t b) { return a & b; }); break;
    case kCombineOr: Span16(d, s, o, count, step, [](uint32_t a, uint32_t b) { return a | b; }); break;
    case kCombineXor: Span16(d, s, o, count, step, [](uint32_t a, uint32_t b) { return a ^ b; }); break;
    case kCombineAdd:
        Span16(d, s, o, count, step, [](uint32_t a, uint32_t b) { return std::min(a + b, kMax16); });
        break;
    case kCombineDstMinusSrc:
        Span16(d, s, o, count, step, [](uint32_t a, uint32_t b) { return a > b ? a - b : 0; });
        break;
    case kCombineSrcMinusDst:
        Span16(d, s, o, count, step, [](uint32_t a, uint32_t b) { return b > a ? b - a : 0; });
        break;
    case kCombineMultiply:
        // 65535 x 65535 still fits in 32 unsigned bits.
        Span16(d, s, o, count, step, [](uint32_t a, uint32_t b) { return a * b / kMax16; });
        break;
    case kCombineDstDivSrc:
        // The largest product, 65535 x 65535, fits in 32 unsigned bits. For a = 1000 and b = 4000
        // the result is 65535000 / 4000 = 16383; a zero divisor is answered before the division
        // with 65535.
        Span16(d, s, o, count, step,
               [](uint32_t a, uint32_t b) { return b == 0 ? kMax16 : std::min(a * kMax16 / b, kMax16); });
        break;
    case kCombineSrcDivDst:
        Span16(d, s, o, count, step,
               [](uint32_t a, uint32_t b) { return a == 0 ? kMax16 : std::min(b * kMax16 / a, kMax16); });
        break;
    case kCombineAverage:
        Span16(d, s, o, count, step, [](uint32_t a, uint32_t b) { return (a + b) / 2; });
        break;
    case kCombineMin: Span16(d, s, o, count, step, [](uint32_t a, uint32_t b) { return std::min(a, b); }); break;
    case kCombineMax: Span16(d, s, o, count, step, [](uint32_t a, uint32_t b) { return std::max(a, b); }); break;
    case kCombineAbsDiff:
        Span16(d, s, o, count, step, [](uint32_t a, uint32_t b) { return a > b ? a - b : b - a; });
        break;
    default: break;
    }
}

// Operations the row kernel computes without the table (its results equal the table's
// when nothing is modified).
bool IsDirectOperation(uint32_t operation) {
    // Two ranges of the operation codes: those between multiply and average, and those above the
    // absolute difference, are left to the table. The test depends on the numeric order of the
    // codes, so a new code has to be placed with that in mind.
    return operation <= kCombineMultiply || (operation >= kCombineAverage && operation <= kCombineAbsDiff);
}

// The table is null for whole-pixel logical work.
void CombineRow8(CombineClip clip, uint8_t *destinationRow, uint8_t *sourceRow,
                 uint8_t *outputRow, int32_t destinationChannel, int32_t sourceChannel,
                 int32_t resultChannel, uint8_t *const *table, int32_t singleChannel,
                 CombineRow8Fn combine) {
    const ModifierKind resultKind = KindOf(clip.resultModifier);
    // The result does not depend on the operands, so neither the table nor the input rows are
    // needed. In single-channel work only the result channel is filled and the others keep what
    // the caller copied into the output.
    if (resultKind == kModifierZero || resultKind == kModifierMax) {
        ApplyCombineModifier8(outputRow, clip.final.left, clip.final.right, clip.resultModifier,
                              resultChannel, singleChannel);
        return;
    }
    if (table == nullptr) {
        // Without a table the modifiers are applied to the row buffers themselves: first both
        // operands, then the operation, then the result. The rows are the caller's scratch copies
        // and are read afresh for the next row, so changing them here does no lasting harm.
        ApplyCombineModifier8(destinationRow, clip.destinationStartColumn,
                              clip.destinationEndColumn, clip.destinationModifier, 0, 0);
        ApplyCombineModifier8(sourceRow, clip.sourceStartColumn, clip.sourceEndColumn,
                              clip.sourceModifier, 0, 0);
        CombineLogicalWords(destinationRow, sourceRow, outputRow, &clip, combine);
        ApplyCombineModifier8(outputRow, clip.final.left, clip.final.right, clip.resultModifier,
                              0, 0);
        return;
    }
    const int32_t span = clip.final.right - clip.final.left;
    const uint8_t *__restrict d = destinationRow + clip.destinationStartColumn;
    const uint8_t *__restrict s = sourceRow + clip.sourceStartColumn;
    uint8_t *__restrict o = outputRow + clip.final.left;
    // The 256 rows are one block (AllocCombineTable): index it flat.
    const uint8_t *__restrict flat = table[0];
    if (!singleChannel) {
        // The row kernel knows nothing of modifiers, while the table contains them. The kernel may
        // therefore stand in for the table only when all three are none; if it answers zero, the
        // lookup below does the span.
        const bool unmodified = KindOf(clip.sourceModifier) == kModifierNone &&
                                KindOf(clip.destinationModifier) == kModifierNone &&
                                resultKind == kModifierNone;
        if (unmodified && IsDirectOperation(clip.operation) &&
            combine(d, s, o, static_cast<size_t>(std::max(span, 0)), clip.operation))
            return;
        // The destination sample picks the row and the source sample the entry: d = 2 and s = 5
        // read entry 2 x 256 + 5 = 517.
        for (int32_t i = 0; i < span; ++i)
            o[i] = flat[(uint32_t{d[i]} << 8) | s[i]];
        return;
    }
    d += destinationChannel;
    s += sourceChannel;
    o += resultChannel;
    // The output pointer already includes the result channel, so the bound adds it back to stay
    // inside the span. With a span of 6 and result channel 2, i takes 0 and 3 and the last sample
    // written is 3 + 2 = 5.
    for (int32_t i = 0; i + resultChannel < span; i += 3)
        o[i] = flat[(uint32_t{d[i]} << 8) | s[i]];
}

void CombineRow16(CombineClip clip, uint16_t *destinationRow, uint16_t *sourceRow,
                  uint16_t *outputRow, int32_t destinationChannel, int32_t sourceChannel,
                  int32_t resultChannel, int32_t channels, int32_t singleChannel) {
    const ModifierKind resultKind = KindOf(clip.resultModifier);
    if (resultKind == kModifierZero || resultKind == kModifierMax) {
        ApplyCombineModifier16(outputRow, clip.final.left, clip.final.right, resultChannel,
                               channels, singleChannel, clip.resultModifier);
        return;
    }
    // The operands are modified before the operation, in their own buffers. The output buffer was
    // copied from the destination row earlier, so a destination modifier does not show in samples
    // that the operation leaves alone.
    ApplyCombineModifier16(destinationRow, clip.destinationStartColumn, clip.destinationEndColumn,
                           destinationChannel, channels, singleChannel, clip.destinationModifier);
    ApplyCombineModifier16(sourceRow, clip.sourceStartColumn, clip.sourceEndColumn, sourceChannel,
                           channels, singleChannel, clip.sourceModifier);
    CombineSamples16(destinationRow, sourceRow, outputRow, &clip, destinationChannel,
                     sourceChannel, resultChannel, singleChannel);
    // In single-channel work the other channels keep the destination's samples.
    ApplyCombineModifier16(outputRow, clip.final.left, clip.final.right, resultChannel, channels,
                           singleChannel, clip.resultModifier);
}

// Fills the clip record; answers 1 when something is left to combine. When the source
// has a region, the destination's region becomes its intersection with the source's
// region moved onto the destination (the caller restores it).
int32_t ClipCombineRects(BitmapDescriptor *destination, int32_t destinationLeft,
                         int32_t destinationTop, int32_t width, int32_t height,
                         BitmapDescriptor *source, int32_t sourceLeft, int32_t sourceTop,
                         uint32_t flags, int32_t *destinationChannel, int32_t *sourceChannel,
                         int32_t *resultChannel, CombineClip *clip, int32_t destinationClass,
                         int32_t sourceClass) {
    // One sample per pixel is possible only when both bitmaps are grey; one colour bitmap makes
    // both of them three-channel. CombineMode must choose its layout by the same rule, because
    // every column below is scaled by this count.
    const bool oneChannel = (destinationClass == 8 || destinationClass == 16) &&
                            (sourceClass == 8 || sourceClass == 16);
    const int64_t channels = oneChannel ? 1 : 3;
    clip->channels = static_cast<int32_t>(channels);
    // For flags 0x1312 the source modifier is 0x2 (zero), the destination modifier 0x10 (invert),
    // the operation 0x300 and the result modifier 0x1000 (invert).
    clip->sourceModifier = flags & 0xF;
    clip->destinationModifier = flags & 0xF0;
    clip->operation = flags & 0xF00;
    clip->resultModifier = flags & 0xF000;

    // The fields count from 1 and in the opposite order to the samples of a working pixel: 1
    // becomes offset 2, 2 stays at offset 1... and 3 becomes offset 0. If one field is 0, or there
    // is only one channel, all three offsets are 0. The caller has already refused fields above 3,
    // which would give negative offsets.
    if (*destinationChannel == 0 || *sourceChannel == 0 || *resultChannel == 0 || channels == 1) {
        *destinationChannel = *sourceChannel = *resultChannel = 0;
    } else {
        *destinationChannel = 3 - *destinationChannel;
        *sourceChannel = 3 - *sourceChannel;
        *resultChannel = 3 - *resultChannel;
    }

    RECT db{}, sb{};
    // Only the right and bottom edges are used to cap the rectangles. What lies outside a region
    // on its other sides is held back by the row spans when the row is written.
    GetBitmapRegionBounds(destination, nullptr, &db);
    GetBitmapRegionBounds(source, nullptr, &sb);
    // 64 bits: corners and sizes are the caller's and may sum past 32 bits.
    int64_t dsc = channels * std::min<int64_t>(db.right, destinationLeft);
    // The starts are capped by the same edge as the ends, so a rectangle wholly beyond the right
    // or bottom edge ends up with no columns or rows and is dropped below.
    int64_t dec = channels * std::min<int64_t>(db.right, int64_t{destinationLeft} + width);
    int64_t dsr = std::min<int64_t>(db.bottom, destinationTop);
    int64_t der = std::min<int64_t>(db.bottom, int64_t{destinationTop} + height);
    int64_t ssc = channels * std::min<int64_t>(sb.right, sourceLeft);
    int64_t sec = channels * std::min<int64_t>(sb.right, int64_t{sourceLeft} + width);
    int64_t ssr = std::min<int64_t>(sb.bottom, sourceTop);
    int64_t ser = std::min<int64_t>(sb.bottom, int64_t{sourceTop} + height);

    // A negative corner moves both starts by the same amount.
    if (destinationLeft < 0 || sourceLeft < 0) {
        // The more negative corner becomes 0 and the other start moves on by the same distance,
        // which keeps the pixels paired. With three channels, destinationLeft -10 and sourceLeft 5
        // give dsc = -30 and ssc = 15, which become 0 and 45: source pixel 15 lands on destination
        // pixel 0.
        if (destinationLeft < sourceLeft) {
            ssc += -dsc;
            dsc = 0;
        } else {
            dsc += -ssc;
            ssc = 0;
        }
    }
    if (destinationTop < 0 || sourceTop < 0) {
        // The same shift for rows, without the channel factor. If both tops are negative, the
        // smaller decides: -10 and -4 become 0 and 6.
        if (destinationTop < sourceTop) {
            ssr += -dsr;
            dsr = 0;
        } else {
            dsr += -ssr;
            ssr = 0;
        }
    }

    // The two rectangles were cut separately, so the shorter remainder decides. If 60 samples are
    // left in the destination and 30 in the source, 30 are combined.
    const int64_t columns = std::min(dec - dsc, sec - ssc);
    const int64_t rows = std::min(der - dsr, ser - ssr);
    if (columns <= 0 || rows <= 0)
        return 0;
    // Every value now lies inside one of the bitmaps.
    clip->destinationStartColumn = static_cast<int32_t>(dsc);
    clip->destinationEndColumn = static_cast<int32_t>(dec);
    clip->destinationStartRow = static_cast<int32_t>(dsr);
    clip->destinationEndRow = static_cast<int32_t>(der);
    clip->sourceStartColumn = static_cast<int32_t>(ssc);
    clip->sourceEndColumn = static_cast<int32_t>(sec);
    clip->sourceStartRow = static_cast<int32_t>(ssr);
    clip->sourceEndRow = static_cast<int32_t>(ser);

    // The source's region has to limit the writes, but only the destination's region is consulted
    // at that point. So the source's region is carried over and intersected with it.
    if (BitmapHasRegion(source)) {
        HRGN moved = nullptr;
        if (GetBitmapRegionHandle(source, nullptr, &moved) != 1 || moved == nullptr)
            return RES_NO_MEMORY;
        // Both starts are multiples of the channel count, so the division gives whole pixels: dsc
        // = 60 and ssc = 15 with three channels move the region 15 pixels to the right.
        OffsetRgn(moved, static_cast<int32_t>((dsc - ssc) / channels), static_cast<int32_t>(dsr - ssr));
        const int32_t set = SetBitmapRegionHandle(destination, nullptr, moved, REGION_MODE_AND);
        // The handle belongs to this function, so it is deleted before the result is tested and no
        // exit leaves it behind.
        DeleteObject(moved);
        if (set != 1)
            return set;
        RECT bounds{};
        GetBitmapRegionBounds(destination, nullptr, &bounds);
        // The two regions may have nothing in common; this is the answer for nothing to do, not a
        // failure.
        if (bounds.left >= bounds.right || bounds.top >= bounds.bottom)
            return 0;
    }

    clip->final.left = clip->destinationStartColumn;
    // The right edge comes from the common length and not from destinationEndColumn, which may lie
    // further right when the source is the shorter one.
    clip->final.right = static_cast<int32_t>(dsc + columns);
    clip->final.top = clip->destinationStartRow;
    clip->final.bottom = static_cast<int32_t>(dsr + rows);
    return 1;
}

// The 256 x 256 lookup table of the 8-bit arithmetic operations: row pointers into one
// block of rows.
struct CombineTable {
    // These pointers lead into rows, so the two buffers must live and die together.
    KernelBuffer<uint8_t *> table;
    KernelBuffer<uint8_t> rows;
};

// Answers false when either buffer is missing. The rows must stay one contiguous block in
// ascending order, because CombineRow8 indexes all of them from table[0].
bool AllocCombineTable(CombineTable *t) {
    t->table = AllocKernelArray<uint8_t *>(256);
    t->rows = AllocKernelArray<uint8_t>(256 * 256);
    if (!t->table || !t->rows)
        return false;
    for (size_t i = 0; i < 256; ++i)
        t->table.get()[i] = t->rows.get() + i * 256;
    return true;
}

// Stored orientation 0 reads as 1.
bool NeedsTurn(const BitmapDescriptor *bitmap) {
    return bitmap->orientation != 1 && bitmap->orientation != 0;
}

int32_t CombineRows(BitmapDescriptor *destination, BitmapDescriptor *source,
                    const CombineClip &clip, uint32_t mode, bool logical, bool singleChannel,
                    int32_t destinationChannel, int32_t sourceChannel, int32_t resultChannel) {
    // Declared so that the destination's context closes before the source's.
    RowAccessPtr sourceContext, destinationContext;
    // Both bitmaps are opened in the same mode, so their rows arrive with the same sample size and
    // the same number of samples per pixel, whatever their stored formats are.
    int32_t result = OpenScopedRowAccess(source, mode, &sourceContext);
    if (result != 1)
        return result;
    result = OpenScopedRowAccess(destination, mode, &destinationContext);
    if (result != 1)
        return result;

    const size_t destinationBytes = GetRowWorkBytes(destinationContext.get());
    const size_t sourceBytes = GetRowWorkBytes(sourceContext.get());
    // The destination and output rows have the same size because each row is copied whole from one
    // to the other. The source row is sized by its own context, since the bitmaps may differ in
    // width.
    auto destinationRow = AllocKernelArray<uint8_t>(destinationBytes + 4);
    auto outputRow = AllocKernelArray<uint8_t>(destinationBytes + 4);
    auto sourceRow = AllocKernelArray<uint8_t>(sourceBytes + 4);
    if (!destinationRow || !outputRow || !sourceRow)
        return RES_NO_MEMORY;

    const bool sixteen = GetRowWorkBitsPerChannel(destinationContext.get()) == 16;
    CombineTable table;
    // A table exists only for 8-bit work that is not whole-pixel logical. Otherwise the pointer
    // passed on stays null, and CombineRow8 takes that null as the sign for logical work.
    if (!sixteen && !logical) {
        if (!AllocCombineTable(&table))
            return RES_NO_MEMORY;
        BuildCombineTable(table.table.get(), &clip);
    }

    // Each write stores the final rectangle's columns only (inside the destination's
    // region): a stored row does not always come back byte for byte through the working
    // layout (the fourth sample of 32- and 64-bit pixels, the spare bit of 5-5-5 words,
    // palette indices of repeated colours), so the rest of the row is left as it is.
    const bool destinationRegion = BitmapHasRegion(destination) != 0;
    // Two entries hold one span, its first pixel and its end, which is all that a destination
    // without a region needs.
    uint32_t spanEntries = 2;
    if (destinationRegion && (GetBitmapRegionSize(destination, &spanEntries) != 1 || spanEntries < 2))
        spanEntries = 2;
    auto spans = AllocKernelArray<int32_t>(spanEntries);
    if (!spans)
        return RES_NO_MEMORY;
    // Spans are given in pixels while the final rectangle is in samples: samples 30 to 90 with
    // three channels are pixels 10 to 30.
    const int32_t firstPixel = clip.final.left / clip.channels;
    const int32_t endPixel = clip.final.right / clip.channels;
    // Fills spans for one row and answers the number of entries in use, not the number of spans.
    // With a region, the row's spans are cut to the final columns in the same buffer.
    auto rowSpans = [&](int32_t row) {
        int32_t *s = spans.get();
        if (!destinationRegion) {
            s[0] = firstPixel;
            s[1] = endPixel;
            return 2u;
        }
        uint32_t count = 0;
        GetBitmapRegionRowSpans(destination, row, s, &count);
        return pxview::ClipRowSpans(s, count, firstPixel, endPixel, s);
    };

    result = InitRectRowProgressFull(destinationContext.get(), &clip.final, destination);
    if (result != 1)
        return result;

    const int32_t rows = clip.final.bottom - clip.final.top;
    const int32_t single = singleChannel ? 1 : 0;
    const CombineRow8Fn combine = PickKernel(kCombineRow8);
    // Unmodified whole-pixel work on a destination without a region changes exactly the
    // final span of each row: it runs on the stored rows themselves where they have the
    // working layout, the destination row doubling as the output.
    const bool inPlace = !singleChannel && KindOf(clip.sourceModifier) == kModifierNone &&
                         KindOf(clip.destinationModifier) == kModifierNone &&
                         KindOf(clip.resultModifier) == kModifierNone &&
                         (sixteen ? clip.operation <= kCombineAbsDiff : IsDirectOperation(clip.operation)) &&
                         !destinationRegion && source->data != destination->data;
    const CombineRow16Fn combine16 = PickKernel(kCombineRow16);
    const size_t span = static_cast<size_t>(std::max(clip.final.right - clip.final.left, 0));
    for (int32_t k = 0; k < rows; ++k) {
        const int32_t row = clip.final.top + k;
        if (inPlace) {
            // Work continues through the returned pointer, which may lead to the stored row
            // instead of the buffer. The same pointer has to be handed to WriteRowDirect.
            auto *d = static_cast<uint8_t *>(ReadRowDirect(destinationContext.get(), destinationRow.get(), row,
                                                           nullptr, nullptr));
            const auto *s = static_cast<const uint8_t *>(
                ReadRowDirect(sourceContext.get(), sourceRow.get(), clip.sourceStartRow + k, nullptr, nullptr));
            // The columns count samples, so the pointers are cast to 16 bits before the columns
            // are added; on byte pointers the offsets would be half of what is needed.
            if (sixteen)
                combine16(reinterpret_cast<const uint16_t *>(d) + clip.destinationStartColumn,
                          reinterpret_cast<const uint16_t *>(s) + clip.sourceStartColumn,
                          reinterpret_cast<uint16_t *>(d) + clip.final.left, span, clip.operation);
            else
                combine(d + clip.destinationStartColumn, s + clip.sourceStartColumn, d + clip.final.left, span,
                        clip.operation);
            // The rowSpans call fills the buffer that spans.get() points to. The pointer itself
            // does not change, so the order in which the arguments are evaluated does not matter.
            result = WriteRowDirect(destinationContext.get(), d, row, spans.get(), rowSpans(row), 1);
            if (result != 1)
                return result;
            continue;
        }
        result = ReadRow(destinationContext.get(), destinationRow.get(), row, nullptr, nullptr);
        if (result != 1)
            return result;
        // Row k of the final rectangle pairs destination row final.top + k with source row
        // sourceStartRow + k.
        result = ReadRow(sourceContext.get(), sourceRow.get(), clip.sourceStartRow + k, nullptr,
                         nullptr);
        if (result != 1)
            return result;
        // The output starts as the destination row as read.
        std::memcpy(outputRow.get(), destinationRow.get(), destinationBytes);
        // The copy above has to precede both calls: they may modify destinationRow in place, and
        // single-channel work writes only one sample per pixel, so the others must already hold
        // the destination's values.
        if (sixteen)
            CombineRow16(clip, reinterpret_cast<uint16_t *>(destinationRow.get()),
                         reinterpret_cast<uint16_t *>(sourceRow.get()),
                         reinterpret_cast<uint16_t *>(outputRow.get()), destinationChannel,
                         sourceChannel, resultChannel, clip.channels, single);
        else
            CombineRow8(clip, destinationRow.get(), sourceRow.get(), outputRow.get(),
                        destinationChannel, sourceChannel, resultChannel, table.table.get(),
                        single, combine);
        result = WriteRow(destinationContext.get(), outputRow.get(), row, spans.get(), rowSpans(row));
        if (result != 1)
            return result;
    }
    MarkBitmapModified(destination);
    return 1;
}

// Working layout by the destination's class and, for grey destinations, the source's.
uint32_t CombineMode(int32_t destinationClass, int32_t sourceClass) {
    // The grey layouts are chosen in exactly the cases where ClipCombineRects counts one sample
    // per pixel. A grey destination with a colour source gets a three-channel layout instead, and
    // the two functions must be changed together.
    const bool greySource = sourceClass == 8 || sourceClass == 16;
    switch (destinationClass) {
    case 8: return greySource ? 0x12u : 0x23u;
    case 16: return greySource ? 0x102u : 0x42u;
    case 48: return 0x42u;
    default: return 0x23u;
    }
}

// The work on an upright destination: region clip, rows, the region put back.
int32_t CombineUpright(BitmapDescriptor *destination, int32_t destinationLeft, int32_t destinationTop,
                       int32_t width, int32_t height, BitmapDescriptor *source, int32_t sourceLeft,
                       int32_t sourceTop, uint32_t flags, int32_t sourceChannel,
                       int32_t destinationChannel, int32_t resultChannel, bool singleChannel) {
    // The source's region narrows the destination's for the rows; it is put back after.
    KeptRegion region(destination);
    // The destination's region is changed only when the source has one, so it is saved only then,
    // and before ClipCombineRects runs.
    if (BitmapHasRegion(source)) {
        const int32_t kept = region.Keep();
        if (kept != RES_SUCCESS)
            return kept;
    }

    const int32_t destinationClass = DepthClassOf(destination);
    const int32_t sourceClass = DepthClassOf(source);
    CombineClip clip{};
    const int32_t clipped = ClipCombineRects(
        destination, destinationLeft, destinationTop, width, height, source, sourceLeft,
        sourceTop, flags, &destinationChannel, &sourceChannel, &resultChannel, &clip,
        destinationClass, sourceClass);
    // An empty intersection counts as success with nothing written; other answers are passed on as
    // failures.
    if (clipped != 1)
        return clipped == 0 ? 1 : clipped;

    const uint32_t operation = flags & 0xF00;
    // Single-channel logical work is not counted as logical: the null-table path works on whole
    // spans and would change the other channels too. It goes through the table or the 16-bit
    // loops.
    const bool logical = !singleChannel && (operation == kCombineAnd ||
                                            operation == kCombineOr ||
                                            operation == kCombineXor);
    const uint32_t mode = CombineMode(destinationClass, sourceClass);
    // Channel fields have no meaning with one sample per pixel. If the flag stayed set, the 8-bit
    // loop with its fixed step of 3 would combine only every third grey pixel.
    if (clip.channels == 1)
        singleChannel = false;
    // The channel arguments change order here: this function takes the source's first, CombineRows
    // the destination's.
    return CombineRows(destination, source, clip, mode, logical, singleChannel,
                       destinationChannel, sourceChannel, resultChannel);
}

} // namespace

int32_t CombineBitmapExtImpl(BitmapDescriptor *destination, int32_t destinationLeft,
                             int32_t destinationTop, int32_t width, int32_t height,
                             BitmapDescriptor *source, int32_t sourceLeft, int32_t sourceTop,
                             uint32_t flags) {
    // For flags 0x02310000 the source channel is 1, the destination channel 3 and the result
    // channel 2, which ClipCombineRects turns into sample offsets 2, 0 and 1.
    int32_t sourceChannel = static_cast<int32_t>((flags >> 16) & 0xF);
    int32_t destinationChannel = static_cast<int32_t>((flags >> 20) & 0xF);
    int32_t resultChannel = static_cast<int32_t>((flags >> 24) & 0xF);
    // The fields are checked before the size, so a bad channel is reported even for an empty
    // rectangle, and also when another field is 0.
    if (sourceChannel > 3 || destinationChannel > 3 || resultChannel > 3)
        return RES_INVALID_PARAMETER;
    // An empty rectangle is a success without any work.
    if (width < 1 || height < 1)
        return 1;
    // One zero field is enough to select whole-pixel work, and the other two are then ignored.
    bool singleChannel = sourceChannel != 0 && destinationChannel != 0 && resultChannel != 0;

    // The source is only read: a turned one is read from an upright copy. The destination
    // is worked on upright and takes the result only when the work succeeds.
    BitmapDescriptor upright{};
    // Frees the upright copy's pixels on every return. The flag stays clear in the zeroed
    // descriptor when no copy was made, and the guard is declared after upright so that it runs
    // while the descriptor still exists.
    struct Release {
        BitmapDescriptor *b;
        ~Release() {
            if (b->flags & BITMAP_FLAG_ALLOCATED)
                FreeBitmap(b);
        }
    } release{&upright};
    if (NeedsTurn(source)) {
        const int32_t turned = ChangeBitmapOrientation(&upright, source, PX_DESCRIPTOR_SIZE, 1, 7);
        if (turned != 1)
            return turned;
        // From here on the source is the local copy, and the lambda below sees it because it
        // captures by reference. The rectangle is therefore applied to upright coordinates in both
        // bitmaps.
        source = &upright;
    }
    return WorkInOrientation(destination, 1, [&](BitmapDescriptor *d) {
        return CombineUpright(d, destinationLeft, destinationTop, width, height, source, sourceLeft,
                              sourceTop, flags, sourceChannel, destinationChannel, resultChannel,
                              singleChannel);
    });
}

// Exported entry: checks both bitmaps, the destination first, and makes sure that the worker never
// reads pixels it is writing. Where the two share pixels, it reads from a temporary copy that is
// released again on each path.
PX_EXPORT int32_t PXAPI PX_CombineBitmapExt(BitmapDescriptor *destination, int32_t destinationLeft,
                                            int32_t destinationTop, int32_t width, int32_t height,
                                            BitmapDescriptor *source, int32_t sourceLeft,
                                            int32_t sourceTop, CombineFlags flags) {
    int32_t result = CheckBitmapEntry(destination, ENTRY_REFUSE_SIGNED);
    if (result != RES_SUCCESS)
        return result;
    result = CheckBitmapEntry(source, ENTRY_REFUSE_SIGNED);
    if (result != RES_SUCCESS)
        return result;

    // Null is tested first because two null pointers would compare equal and look like shared
    // pixels. Shared pixels need the copy because rows are written one by one: with source top 0
    // and destination top 1, row 1 would be overwritten before it is read as the source of row 2.
    if (source->data == nullptr || source->data != destination->data)
        return CombineBitmapExtImpl(destination, destinationLeft, destinationTop, width, height,
                                    source, sourceLeft, sourceTop, flags);

    // The source shares the destination's pixels: read it from a copy in the
    // destination's own orientation.
    auto *copy = static_cast<BitmapDescriptor *>(AllocMemory(PX_DESCRIPTOR_SIZE));
    if (!copy)
        return RES_NO_MEMORY;
    // The descriptor is cleared so that its flags and pointers are defined before the call below
    // fills it in.
    std::memset(copy, 0, PX_DESCRIPTOR_SIZE);
    copy->size = PX_DESCRIPTOR_SIZE;
    result = ChangeBitmapOrientation(copy, destination, PX_DESCRIPTOR_SIZE,
                                     destination->orientation == 0 ? 1 : destination->orientation, 7);
    if (result != 1) {
        FreeMemory(copy);
        return result;
    }
    result = CombineBitmapExtImpl(destination, destinationLeft, destinationTop, width, height,
                                  copy, sourceLeft, sourceTop, flags);
    // The pixels go first, since both the flag and the pixel pointer are read from the descriptor
    // that is freed next. The worker's result is kept and returned whether it succeeded or not.
    if (copy->flags & BITMAP_FLAG_ALLOCATED)
        FreeBitmap(copy);
    FreeMemory(copy);
    return result;
}
