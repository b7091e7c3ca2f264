// Row-access context: reads and writes a bitmap one row at a time in a working layout,
// confining writes to the bitmap's region.
#include "frame/frame.h"

#include <algorithm>
#include <cstring>

namespace {

// Sub-byte and packed 12-bit rows start their row part on a byte boundary so that the
// kernel copies whole bytes.
int32_t AlignFirstColumn(int32_t left, int32_t bitsPerPixel)
{
    int32_t unit = 1;
    switch (bitsPerPixel) {
    case 1: case 3: case 5: case 7: unit = 8; break;
    case 2: case 6: unit = 4; break;
    case 4: case 12: unit = 2; break;
    default: return left;
    }
    // Round toward minus infinity, also for a negative left edge.
    const int32_t rem = ((left % unit) + unit) % unit;
    return left - rem;
}

bool IsGreyDeep(const BitmapDescriptor *bitmap)
{
    return (bitmap->bitsPerPixel == 12 || bitmap->bitsPerPixel == 16) &&
           bitmap->colorOrder == BITMAP_ORDER_GRAY;
}

// Colour order 2 names grey samples only where a pixel holds one 12- or 16-bit sample:
// palette depths hold indices and are read through their palette, 24- to 64-bit pixels
// hold colour channels, whatever the order says.
bool GreyOrder(const BitmapDescriptor *bitmap)
{
    return IsGreyDeep(bitmap);
}

uint32_t ChooseWorkFormat(const BitmapDescriptor *bitmap, uint32_t mode, int32_t grey)
{
    const bool order2 = GreyOrder(bitmap);
    const int32_t bpp = bitmap->bitsPerPixel;
    if (mode & ROW_ACCESS_GRAY)
        return (order2 || bpp >= 48) ? ROW_FORMAT_GRAY16 : ROW_FORMAT_GRAY8;
    if (mode & ROW_ACCESS_GRAY8)
        return ROW_FORMAT_GRAY8;
    if (mode & ROW_ACCESS_GRAY16)
        return ROW_FORMAT_GRAY16;
    if (bpp >= 48 && !(mode & ROW_ACCESS_NO_DEEP16))
        return ROW_FORMAT_BGR16;
    if (mode & ROW_ACCESS_BGR16)
        return ROW_FORMAT_BGR16;
    if (mode & ROW_ACCESS_BGR8)
        return ROW_FORMAT_BGR8;
    if (!grey)
        return ROW_FORMAT_BGR8;
    return order2 ? ROW_FORMAT_GRAY16 : ROW_FORMAT_GRAY8;
}

// Releases what an open (or half-opened) context holds, and the context itself.
void ReleaseContext(RowAccessContext *context)
{
    if (context->work) {
        BitmapDescriptor *work = context->work;
        FreePaletteMapping(work);
        if (work->palette) {
            FreeMemoryAlt(work->palette);
            work->palette = nullptr;
        }
        FreeMemory(work);
        context->work = nullptr;
    }
    if (context->spanBuffer)
        FreeMemory(context->spanBuffer);
    if (context->storedRow)
        FreeMemory(context->storedRow);
    EndBitmapAccess(context->bitmap, context->accessState);
    FreeMemory(context);
}

// Fails an open after BeginBitmapAccess: ends the access and frees what was taken.
int32_t FailOpen(RowAccessContext *context, BitmapDescriptor *work, int32_t result)
{
    if (work) {
        FreeMemory(work);
        context->work = nullptr;
    }
    ReleaseContext(context);
    return result;
}

const PaletteEntry *RowPalette(const RowAccessContext *context)
{
    return GreyOrder(context->bitmap) ? nullptr : context->paletteCopy;
}

void ShiftSpans(int32_t *spans, uint32_t count, int32_t firstColumn)
{
    if (firstColumn == 0)
        return;
    for (uint32_t i = 0; i < count; ++i)
        spans[i] -= firstColumn;
}

// The row's region spans in columns of the context's row part.
uint32_t RowSpans(const RowAccessContext *context, int32_t row, int32_t *spans)
{
    uint32_t count = 0;
    GetBitmapRegionRowSpans(context->bitmap, row, spans, &count);
    ShiftSpans(spans, count, context->firstColumn);
    return count;
}

// The reads' common part: the optional spans, then the stored row part in the buffer.
void ReadStoredRow(RowAccessContext *context, void *buffer, int32_t row, int32_t *spans,
                   uint32_t *spanCount)
{
    if (spans) {
        const uint32_t count = RowSpans(context, row, spans);
        if (spanCount)
            *spanCount = count;
    }
    GetBitmapRowPart(context->bitmap, buffer, row, context->firstColumn, context->storedRowBytes);
}

// Puts the stored bits outside the output bit range back into a converted row:
// new := new OR (stored AND NOT (mask << shift)), each sample within its own bits.
void MergeKeptBits(RowAccessContext *context, uint8_t *row, int32_t rowNumber)
{
    uint8_t *stored = context->storedRow;
    const uint32_t bytes = context->storedRowBytes;
    GetBitmapRowPart(context->bitmap, stored, rowNumber, context->firstColumn, bytes);
    const uint32_t field = context->keepMask << context->keepShift;
    if (context->bitmap->bitsPerPixel == 16) {
        const uint32_t keep = ~field & 0xFFFFu;
        const uint32_t samples = bytes / 2;
        for (uint32_t i = 0; i < samples; ++i) {
            uint8_t *n = row + 2 * i;
            const uint8_t *s = stored + 2 * i;
            n[0] = static_cast<uint8_t>(n[0] | (s[0] & keep));
            n[1] = static_cast<uint8_t>(n[1] | (s[1] & (keep >> 8)));
        }
        return;
    }
    // 12 bits: two samples in three bytes, sample A in the low 12 bits of the word at
    // 3k, sample B in the high 12 bits of the word at 3k + 1.
    const uint32_t keep = ~field & 0xFFFu;
    const uint32_t keepPair = keep | (keep << 12);
    const uint32_t pairs = bytes / 3;
    for (uint32_t k = 0; k < pairs; ++k) {
        uint8_t *n = row + 3 * k;
        const uint8_t *s = stored + 3 * k;
        n[0] = static_cast<uint8_t>(n[0] | (s[0] & keepPair));
        n[1] = static_cast<uint8_t>(n[1] | (s[1] & (keepPair >> 8)));
        n[2] = static_cast<uint8_t>(n[2] | (s[2] & (keepPair >> 16)));
    }
    if (bytes - 3 * pairs >= 2) {
        // An odd last sample alone: its two bytes, and only its own 12 bits of them.
        uint8_t *n = row + 3 * pairs;
        const uint8_t *s = stored + 3 * pairs;
        n[0] = static_cast<uint8_t>(n[0] | (s[0] & keep));
        n[1] = static_cast<uint8_t>(n[1] | (s[1] & (keep >> 8)));
    }
}

// Stores the converted row inside the spans and makes the optional progress step.
int32_t StoreRow(RowAccessContext *context, void *buffer, int32_t row, const int32_t *spans,
                 uint32_t spanCount, bool step)
{
    if (!spans) {
        // A context opened without ROW_ACCESS_WHOLE has no span buffer of its own; its
        // callers pass the spans they read. Without either, nothing is stored.
        spanCount = 0;
        if (context->spanBuffer) {
            spanCount = RowSpans(context, row, context->spanBuffer);
            spans = context->spanBuffer;
        }
    }
    if (spans && spanCount > 0)
        PutBitmapRowSpans(context->bitmap, buffer, row, context->firstColumn, spans, spanCount, 1);
    return step ? StepRowProgress(context) : RES_SUCCESS;
}

// Red's place among three samples of a colour order.
int32_t RedAtOfThree(uint32_t order)
{
    return (order == BITMAP_ORDER_RGB || order == BITMAP_ORDER_ALT) ? 0 : 2;
}

// The stored row part itself where reading and writing would leave its bytes as they are:
// 8-bit grey, 24- and 48-bit colour in the working order, 16-bit grey over its full range.
// Null otherwise, and for a row outside the bitmap (the copying path handles those).
uint8_t *StoredWorkRow(const RowAccessContext *context, int32_t row)
{
    const BitmapDescriptor *bitmap = context->bitmap;
    if (context->palettePath || context->keepBits || !bitmap->data || row < 0 || row >= bitmap->height)
        return nullptr;
    const int32_t bpp = bitmap->bitsPerPixel;
    bool same = false;
    if (context->storedFormat == 0) {
        same = context->workFormat == ROW_FORMAT_GRAY8;
    } else if (bpp == 24 || bpp == 48) {
        same = context->workFormat == (bpp == 24 ? ROW_FORMAT_BGR8 : ROW_FORMAT_BGR16) &&
               RedAtOfThree(static_cast<uint32_t>(bitmap->colorOrder)) == RedAtOfThree(context->workOrder);
    } else if (bpp == 16 && bitmap->colorOrder == BITMAP_ORDER_GRAY) {
        same = context->workFormat == ROW_FORMAT_GRAY16 && bitmap->lowBit == 0 && bitmap->highBit == 15 &&
               context->outLowBit == 0 && context->outHighBit == 15;
    }
    if (!same)
        return nullptr;
    return bitmap->data + static_cast<size_t>(row) * static_cast<size_t>(bitmap->bytesPerLine) +
           static_cast<size_t>(context->firstColumn) * static_cast<size_t>(bpp / 8);
}

} // namespace

int32_t OpenRowAccess(BitmapDescriptor *bitmap, RowAccessContext **out, uint32_t mode)
{
    if (!bitmap || !(bitmap->flags & BITMAP_FLAG_ALLOCATED))
        return RES_FAILURE;
    if (bitmap->size != PX_DESCRIPTOR_SIZE)
        return RES_INVALID_STRUCT_SIZE;
    NormalizeBitRange(bitmap);

    auto *context =
        static_cast<RowAccessContext *>(AllocMemoryFlags(sizeof(RowAccessContext), 1));
    if (!context)
        return RES_NO_MEMORY;
    context->bitmap = bitmap;
    context->accessState = BeginBitmapAccess(bitmap);

    const int32_t bpp = bitmap->bitsPerPixel;
    const int32_t grey = GreyOrder(bitmap) ? 1 : IsGrayScaleBitmap(bitmap);
    context->workFormat = ChooseWorkFormat(bitmap, mode, grey);
    context->storedFormat = bpp;
    context->workOrder = bitmap->colorOrder == BITMAP_ORDER_ALT ? BITMAP_ORDER_ALT : BITMAP_ORDER_BGR;

    if (bpp == 8) {
        context->convertOnRead = 1;
        if (grey == 1)
            context->storedFormat = 0; // the bytes are grey levels
        else
            context->palettePath = 1;
    } else if (IsGreyDeep(bitmap)) {
        context->convertOnRead = (mode & ROW_ACCESS_RAW) ? 0 : 1;
        NormalizeBitRange(bitmap);
        if (bitmap->lowBit > bitmap->highBit)
            return FailOpen(context, nullptr, RES_FAILURE);
        int32_t count = 0;
        uint32_t mask = 0;
        uint32_t shift = 0;
        // A field reaching past the sample has no sound reading either: refused alike.
        if (GetBitRangeParams(bpp, bpp, bitmap->lowBit, bitmap->highBit, &count, &mask, &shift) != RES_SUCCESS)
            return FailOpen(context, nullptr, RES_FAILURE);
        context->outLowBit = bitmap->lowBit;
        context->outHighBit = bitmap->highBit;
        context->keepMask = mask;
        context->keepShift = shift;
        if (context->workFormat == ROW_FORMAT_GRAY16) {
            context->readFlags = 7;
            context->writeFlags = 0xB;
        } else {
            context->readFlags = 5;
            context->writeFlags = 0xA;
        }
        context->keepBits = count < bpp ? 1 : 0;
    } else if (bpp == 12 || bpp == 16 || bpp == 24 || bpp == 32 || bpp == 48 || bpp == 64) {
        context->convertOnRead = 1;
    } else {
        context->convertOnRead = 1;
        context->palettePath = 1;
    }
    if (context->workFormat == ROW_FORMAT_GRAY16)
        context->workOrder = BITMAP_ORDER_GRAY;

    if (mode & ROW_ACCESS_WHOLE)
        context->rect = RECT{0, 0, bitmap->width, bitmap->height};
    else
        GetBitmapRegionBounds(bitmap, nullptr, &context->rect);
    const RECT &rect = context->rect;
    context->rowCount = rect.bottom - rect.top;
    context->firstColumn = AlignFirstColumn(rect.left, bpp);
    context->pixelCount = std::max(rect.right - context->firstColumn, 0);
    const uint64_t storedBits = static_cast<uint64_t>(bpp > 0 ? bpp : 0) *
                                static_cast<uint64_t>(context->pixelCount);
    if ((storedBits + 7) / 8 > UINT32_MAX)
        return FailOpen(context, nullptr, RES_NO_MEMORY);
    context->storedRowBytes = static_cast<uint32_t>((storedBits + 7) / 8);

    if (mode & ROW_ACCESS_WHOLE) {
        uint32_t entries = 0;
        GetBitmapRegionSize(bitmap, &entries);
        const uint64_t bytes = 4ull * std::max<uint32_t>(entries, 2);
        context->spanBuffer = static_cast<int32_t *>(AllocMemory(bytes));
        if (!context->spanBuffer)
            return FailOpen(context, nullptr, RES_NO_MEMORY);
    }
    if (context->keepBits) {
        context->storedRow =
            static_cast<uint8_t *>(AllocMemory(std::max<uint32_t>(context->storedRowBytes, 1)));
        if (!context->storedRow)
            return FailOpen(context, nullptr, RES_NO_MEMORY);
    }
    if (context->palettePath) {
        auto *work = static_cast<BitmapDescriptor *>(AllocMemoryFlags(PX_DESCRIPTOR_SIZE, 1));
        if (!work)
            return FailOpen(context, nullptr, RES_NO_MEMORY);
        const int32_t rows = std::max(context->rowCount, 0);
        if (context->workFormat == ROW_FORMAT_GRAY8) {
            InitBitmap(work, PX_DESCRIPTOR_SIZE, context->pixelCount, rows, 8);
            PrepareWorkBitmap(work);
        } else {
            InitBitmap(work, PX_DESCRIPTOR_SIZE, context->pixelCount, rows, 24);
        }
        // The copy holds 256 entries; a larger count in the descriptor must not overrun it.
        const int32_t colors = std::clamp(bitmap->paletteEntries, 0, 256);
        GetBitmapPalette(bitmap, 0, colors, context->paletteCopy);
        work->colorOrder = BITMAP_ORDER_BGR;
        work->kernelOption = 1;
        const int32_t mapped = CreatePaletteMapping(work, context->paletteCopy, colors, bpp, 0);
        if (mapped != RES_SUCCESS)
            return FailOpen(context, work, mapped);
        context->work = work;
    }

    context->workRowBytes = GetConvertedRowSize(context->pixelCount, bpp, context->pixelCount,
                                                static_cast<int32_t>(context->workFormat));
    *out = context;
    if (mode & ROW_ACCESS_WHOLE)
        return RES_SUCCESS;
    return (rect.right - rect.left <= 0 || context->pixelCount <= 0 || context->rowCount <= 0)
               ? RES_AREA_EMPTY
               : RES_SUCCESS;
}

int32_t ReadRow(RowAccessContext *context, void *buffer, int32_t row, int32_t *spans,
                uint32_t *spanCount)
{
    BitmapDescriptor *bitmap = context->bitmap;
    ReadStoredRow(context, buffer, row, spans, spanCount);
    if (context->convertOnRead)
        ConvertPixelBufferExt(buffer, context->pixelCount, context->storedFormat,
                              static_cast<int32_t>(context->workFormat), bitmap->colorOrder,
                              static_cast<int32_t>(context->workOrder), RowPalette(context),
                              nullptr, context->readFlags, bitmap->lowBit, bitmap->highBit);
    return RES_SUCCESS;
}

void *ReadRowDirect(RowAccessContext *context, void *buffer, int32_t row, int32_t *spans,
                    uint32_t *spanCount)
{
    uint8_t *stored = StoredWorkRow(context, row);
    if (!stored) {
        ReadRow(context, buffer, row, spans, spanCount);
        return buffer;
    }
    if (spans) {
        const uint32_t count = RowSpans(context, row, spans);
        if (spanCount)
            *spanCount = count;
    }
    return stored;
}

int32_t WriteRowDirect(RowAccessContext *context, void *rowPixels, int32_t row, const int32_t *spans,
                       uint32_t spanCount, int32_t step)
{
    if (rowPixels && rowPixels == StoredWorkRow(context, row))
        return step ? StepRowProgress(context) : RES_SUCCESS;
    return WriteRowExt(context, rowPixels, row, spans, spanCount, step);
}

int32_t ReadRowGray8(RowAccessContext *context, void *buffer, int32_t row, int32_t *spans,
                     uint32_t *spanCount)
{
    BitmapDescriptor *bitmap = context->bitmap;
    ReadStoredRow(context, buffer, row, spans, spanCount);
    // 12- and 16-bit grey samples come down from their significant bits to 8 bits.
    const uint32_t flags = context->readFlags ? 5u : 0u;
    ConvertPixelBufferExt(buffer, context->pixelCount, context->storedFormat, ROW_FORMAT_GRAY8,
                          bitmap->colorOrder, 0, RowPalette(context), nullptr, flags,
                          bitmap->lowBit, bitmap->highBit);
    return RES_SUCCESS;
}

int32_t WriteRowExt(RowAccessContext *context, void *buffer, int32_t row, const int32_t *spans,
                    uint32_t spanCount, int32_t step)
{
    BitmapDescriptor *bitmap = context->bitmap;
    if (context->palettePath && context->work) {
        MapRowToPalette(context->work, buffer, buffer);
    } else {
        ConvertPixelBufferExt(buffer, context->pixelCount,
                              static_cast<int32_t>(context->workFormat), context->storedFormat,
                              static_cast<int32_t>(context->workOrder), bitmap->colorOrder,
                              nullptr, RowPalette(context), context->writeFlags,
                              context->outLowBit, context->outHighBit);
        if (context->keepBits && context->storedRow)
            MergeKeptBits(context, static_cast<uint8_t *>(buffer), row);
    }
    return StoreRow(context, buffer, row, spans, spanCount, step != 0);
}

int32_t WriteRow(RowAccessContext *context, void *buffer, int32_t row, const int32_t *spans,
                 uint32_t spanCount)
{
    return WriteRowExt(context, buffer, row, spans, spanCount, 1);
}

int32_t WriteRowNoProgress(RowAccessContext *context, void *buffer, int32_t row,
                           const int32_t *spans, uint32_t spanCount)
{
    return WriteRowExt(context, buffer, row, spans, spanCount, 0);
}

int32_t WriteRowGray8(RowAccessContext *context, void *buffer, int32_t row, const int32_t *spans,
                      uint32_t spanCount)
{
    BitmapDescriptor *bitmap = context->bitmap;
    // The palette mapping takes rows of the working layout; a grey row maps through it
    // only when that layout is grey itself, otherwise the kernel converts it.
    if (context->palettePath && context->work && context->workFormat == ROW_FORMAT_GRAY8) {
        MapRowToPalette(context->work, buffer, buffer);
    } else {
        ConvertPixelBufferExt(buffer, context->pixelCount, ROW_FORMAT_GRAY8, context->storedFormat,
                              static_cast<int32_t>(context->workOrder), bitmap->colorOrder,
                              nullptr, RowPalette(context), context->writeFlags, bitmap->lowBit,
                              bitmap->highBit);
    }
    return StoreRow(context, buffer, row, spans, spanCount, true);
}

int32_t SetRowAccessBitRange(RowAccessContext *context, int32_t lowBit, int32_t highBit)
{
    context->outLowBit = lowBit;
    context->outHighBit = highBit;
    const int32_t bpp = context->bitmap->bitsPerPixel;
    int32_t count = 0;
    uint32_t mask = 0;
    uint32_t shift = 0;
    const int32_t result = GetBitRangeParams(bpp, bpp, lowBit, highBit, &count, &mask, &shift);
    context->keepMask = mask;
    context->keepShift = shift;
    return result;
}

int32_t GetRowAccessRect(const RowAccessContext *context, RECT *rect)
{
    *rect = context->rect;
    return RES_SUCCESS;
}

uint32_t GetRowWorkBytes(const RowAccessContext *context)
{
    return context->workRowBytes;
}

uint32_t GetRowWorkChannels(const RowAccessContext *context)
{
    return (context->workFormat == ROW_FORMAT_GRAY8 || context->workFormat == ROW_FORMAT_GRAY16)
               ? 1u
               : 3u;
}

uint32_t GetRowWorkBitsPerChannel(const RowAccessContext *context)
{
    return (context->workFormat == ROW_FORMAT_GRAY16 || context->workFormat == ROW_FORMAT_BGR16)
               ? 16u
               : 8u;
}

void *AllocRowBuffer(const RowAccessContext *context)
{
    const uint64_t slack = GetRowWorkChannels(context) == 1 ? 4 : 12;
    return AllocMemory(static_cast<uint64_t>(context->workRowBytes) + slack);
}

int32_t *AllocRowSpanBuffer(const RowAccessContext *context)
{
    uint32_t entries = 0;
    GetBitmapRegionSize(context->bitmap, &entries);
    return static_cast<int32_t *>(AllocMemory(4ull * std::max<uint32_t>(entries, 2)));
}

int32_t CloseRowAccess(RowAccessContext *context)
{
    if (!context)
        return RES_SUCCESS;
    BitmapDescriptor *bitmap = context->bitmap;
    const int32_t low = context->outLowBit;
    const int32_t high = context->outHighBit;
    ReleaseContext(context);
    bitmap->lowBit = low;
    bitmap->highBit = high;
    return RES_SUCCESS;
}
