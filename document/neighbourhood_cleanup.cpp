// Neighbourhood cleanups of 1-bit pages without the object engine: specks with no ink at
// any distance up to n in the eight compass directions are cleared, paper pixels with at
// least three inked direct neighbours in a reference page are filled, and the staple
// check answers that staple removal is not available.
//
// Both changing operations work on whole stored rows: the page's own storage when it is
// addressable, else a copy read (and written back) through the kernel; a region is kept
// as a mask of the same layout, so the pixel loops test bits and call nothing.
#include "document/document.h"

#include <cstring>

namespace {

// The stored rows of a 1-bit bitmap as one block: its storage, or a copy of it.
struct PackedRows {
    uint8_t *base = nullptr;
    size_t stride = 0;
    KernelBuffer<uint8_t> copy;

    int32_t Load(const BitmapDescriptor *bitmap) {
        stride = static_cast<size_t>(bitmap->bytesPerLine);
        if (!UsesRowBuffer(bitmap)) {
            base = bitmap->data;
            return RES_SUCCESS;
        }
        copy = AllocKernelArray<uint8_t>(stride * static_cast<size_t>(bitmap->height));
        if (!copy) return RES_NO_MEMORY;
        base = copy.get();
        std::memset(base, 0, stride * static_cast<size_t>(bitmap->height));
        for (int32_t r = 0; r < bitmap->height; ++r) {
            const int32_t read = GetBitmapRow(bitmap, Row(r), r, static_cast<uint32_t>(stride));
            if (read < 0) return read;
        }
        return RES_SUCCESS;
    }
    uint8_t *Row(int32_t r) const { return base + static_cast<size_t>(r) * stride; }
    // Writes rows first .. end - 1 of a copy back.
    int32_t Store(BitmapDescriptor *bitmap, int32_t first, int32_t end) const {
        if (!copy) return RES_SUCCESS;
        for (int32_t r = first; r < end; ++r) {
            const int32_t written = PutBitmapRow(bitmap, Row(r), r, static_cast<uint32_t>(stride));
            if (written < 0) return written;
        }
        return RES_SUCCESS;
    }
};

// Bits set for the pixels a test may read: inside the region (clipped to the bitmap),
// or, without a region, every pixel of the bitmap; `stride` bytes a row.
KernelBuffer<uint8_t> ReadableMask(const BitmapDescriptor *bitmap, size_t stride, bool useRegion) {
    const size_t rows = static_cast<size_t>(bitmap->height);
    KernelBuffer<uint8_t> mask = AllocKernelArray<uint8_t>(stride * rows);
    uint32_t capacity = 0;
    GetBitmapRegionSize(bitmap, &capacity);
    KernelBuffer<int32_t> spans = AllocKernelArray<int32_t>(std::max<uint32_t>(capacity, 2));
    if (!mask || !spans) return KernelBuffer<uint8_t>();
    std::memset(mask.get(), 0, stride * rows);
    for (int32_t r = 0; r < bitmap->height; ++r) {
        uint32_t count = 2;
        spans.get()[0] = 0;
        spans.get()[1] = bitmap->width;
        if (useRegion) GetBitmapRegionRowSpans(bitmap, r, spans.get(), &count);
        uint8_t *row = mask.get() + static_cast<size_t>(r) * stride;
        for (uint32_t k = 0; k + 1 < count; k += 2) {
            const int32_t first = std::max(spans.get()[k], 0), end = std::min(spans.get()[k + 1], bitmap->width);
            if (first < end) SetRowBitSpan(row, first, end - 1);
        }
    }
    return mask;
}

inline uint32_t Bit(const uint8_t *row, int64_t column) {
    return (row[column >> 3] >> (7 - (column & 7))) & 1u;
}

// ---- neighbourhood despeckle -----------------------------------------------------------
// In place: a pixel cleared earlier is paper to the pixels after it. Pixels within n of an
// edge are never changed.
void DespeckleNImpl(const PackedRows &page, const uint8_t *mask, int32_t width, int32_t height, int32_t n,
                    uint32_t inkBit) {
    if (n >= height - n) return;
    const size_t stride = page.stride;
    auto ink = [&](int64_t r, int64_t c) {
        const size_t at = static_cast<size_t>(r) * stride;
        return Bit(page.base + at, c) == inkBit && (!mask || Bit(mask + at, c));
    };
    for (int32_t r = n; r < height - n; ++r) {
        uint8_t *row = page.Row(r);
        const uint8_t *maskRow = mask ? mask + static_cast<size_t>(r) * stride : nullptr;
        for (int32_t c = n; c < width - n; ++c) {
            // Whole bytes without ink are passed at once.
            if ((c & 7) == 0) {
                uint8_t inked = static_cast<uint8_t>(inkBit ? row[c >> 3] : ~row[c >> 3]);
                if (maskRow) inked &= maskRow[c >> 3];
                if (inked == 0) {
                    c += 7;
                    continue;
                }
            }
            if (!ink(r, c)) continue;
            bool alone = true;
            for (int32_t k = 1; k <= n && alone; ++k)
                alone = !(ink(r, c + k) || ink(r, c - k) || ink(r + k, c) || ink(r - k, c) || ink(r - k, c - k) ||
                          ink(r - k, c + k) || ink(r + k, c + k) || ink(r + k, c - k));
            if (!alone) continue;
            const uint8_t bit = static_cast<uint8_t>(0x80u >> (c & 7));
            row[c >> 3] = static_cast<uint8_t>(inkBit ? row[c >> 3] & ~bit : row[c >> 3] | bit);
        }
    }
}

// ---- dot fill ------------------------------------------------------------------------------
// Ink bytes of reference row r for the target's columns, with one byte of paper on each
// side: pixels beyond the reference or outside the readable mask are paper.
void ReferenceInkRow(const PackedRows &reference, const uint8_t *mask, int32_t width, int32_t height, int32_t r,
                     uint32_t inkBit, uint8_t *out, size_t bytes) {
    std::memset(out, 0, bytes + 2);
    if (r < 0 || r >= height || width <= 0) return;
    const uint8_t *row = reference.Row(r);
    const uint8_t *maskRow = mask ? mask + static_cast<size_t>(r) * reference.stride : nullptr;
    // The target's bytes and the one after them (east of its last column).
    const size_t own = std::min(bytes + 1, (static_cast<size_t>(width) + 7) / 8);
    for (size_t i = 0; i < own; ++i) {
        uint8_t inked = static_cast<uint8_t>(inkBit ? row[i] : ~row[i]);
        if (maskRow) inked &= maskRow[i];
        out[i + 1] = inked;
    }
    // Bits past the reference's last column are not pixels.
    if (own * 8 > static_cast<size_t>(width))
        out[own] &= static_cast<uint8_t>(0xFFu << (own * 8 - static_cast<size_t>(width)));
}

void DotFillImpl(const PackedRows &reference, const uint8_t *referenceMask, int32_t referenceWidth,
                 int32_t referenceHeight, const PackedRows &target, const uint8_t *targetMask, int32_t width,
                 int32_t height, uint32_t inkBit, uint8_t *work) {
    const size_t bytes = (static_cast<size_t>(width) + 7) / 8;
    uint8_t *rows[3] = {work, work + bytes + 2, work + 2 * (bytes + 2)};
    ReferenceInkRow(reference, referenceMask, referenceWidth, referenceHeight, -1, inkBit, rows[0], bytes);
    ReferenceInkRow(reference, referenceMask, referenceWidth, referenceHeight, 0, inkBit, rows[1], bytes);
    for (int32_t r = 0; r < height; ++r) {
        ReferenceInkRow(reference, referenceMask, referenceWidth, referenceHeight, r + 1, inkBit, rows[2], bytes);
        const uint8_t *up = rows[0] + 1, *mid = rows[1] + 1, *down = rows[2] + 1;
        uint8_t *row = target.Row(r);
        const uint8_t *maskRow = targetMask + static_cast<size_t>(r) * target.stride;
        for (size_t i = 0; i < bytes; ++i) {
            // The four direct neighbours of each pixel of the byte, bit by bit.
            const uint32_t west = ((mid[i] >> 1) | (mid[static_cast<ptrdiff_t>(i) - 1] << 7)) & 0xFFu;
            const uint32_t east = ((mid[i] << 1) | (mid[i + 1] >> 7)) & 0xFFu;
            const uint32_t north = up[i], south = down[i];
            const uint32_t three = (north & south & (east | west)) | (east & west & (north | south));
            const uint32_t paper = (inkBit ? ~row[i] : row[i]) & 0xFFu;
            // Paper pixels of the target's readable area (its region) are filled.
            const uint8_t fill = static_cast<uint8_t>(three & paper & maskRow[i]);
            row[i] = static_cast<uint8_t>(inkBit ? row[i] | fill : row[i] & ~fill);
        }
        std::swap(rows[0], rows[1]);
        std::swap(rows[1], rows[2]);
    }
}

}  // namespace

extern "C" {

PX_EXPORT int32_t PXAPI PX_DespeckleN(BitmapDescriptor *bitmap, int32_t n) {
    if (!bitmap) return RES_NULL_POINTER;
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    if (!(bitmap->flags & BITMAP_FLAG_ALLOCATED)) return RES_FAILURE;
    if (bitmap->flags & BITMAP_FLAG_SIGNED) return RES_SIGNED_DATA_NOT_SUPPORTED;
    BinaryPolarity polarity = BINARY_POLARITY_NONE;
    int32_t result = CheckBlackAndWhitePage(bitmap, &polarity);
    if (result != RES_SUCCESS) return result;
    // A negative distance would reach outside the page.
    if (n < 0) return RES_INVALID_PARAMETER;
    if (n >= bitmap->height - n) return RES_SUCCESS;

    const uint32_t access = BeginBitmapAccess(bitmap);
    PackedRows page;
    result = page.Load(bitmap);
    KernelBuffer<uint8_t> mask;
    if (result == RES_SUCCESS && BitmapHasRegion(bitmap)) {
        mask = ReadableMask(bitmap, page.stride, true);
        if (!mask) result = RES_NO_MEMORY;
    }
    if (result == RES_SUCCESS) {
        DespeckleNImpl(page, mask.get(), bitmap->width, bitmap->height, n,
                       polarity == BINARY_POLARITY_BLACK_ZERO ? 0u : 1u);
        result = page.Store(bitmap, n, bitmap->height - n);
    }
    EndBitmapAccess(bitmap, access);
    if (result != RES_SUCCESS) return result;
    MarkBitmapModified(bitmap);
    return RES_SUCCESS;
}

PX_EXPORT int32_t PXAPI PX_DotFill(BitmapDescriptor *reference, BitmapDescriptor *target) {
    for (const BitmapDescriptor *b : {target, reference}) {
        if (!b) return RES_NULL_POINTER;
        if (b->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
        if (b->flags & BITMAP_FLAG_SIGNED) return RES_SIGNED_DATA_NOT_SUPPORTED;
    }
    BinaryPolarity polarity = BINARY_POLARITY_NONE;
    int32_t result = CheckBlackAndWhitePage(target, &polarity);
    if (result != RES_SUCCESS) return result;
    // Both pages are read, so both must have pixels.
    if (!(target->flags & BITMAP_FLAG_ALLOCATED) || !(reference->flags & BITMAP_FLAG_ALLOCATED)) return RES_FAILURE;

    // The target's region guards both pages: with one, each page's own region limits what
    // is read of it (a page without a region reads whole); without one, both read whole.
    const bool guarded = BitmapHasRegion(target) != 0;
    const uint32_t targetAccess = BeginBitmapAccess(target);
    const uint32_t referenceAccess = reference == target ? 0 : BeginBitmapAccess(reference);
    PackedRows targetRows, referenceRows;
    KernelBuffer<uint8_t> targetMask, referenceMask;
    const size_t bytes = (static_cast<size_t>(std::max(target->width, 0)) + 7) / 8;
    KernelBuffer<uint8_t> work = AllocKernelArray<uint8_t>(3 * (bytes + 2));
    result = work ? targetRows.Load(target) : RES_NO_MEMORY;
    if (result == RES_SUCCESS) result = referenceRows.Load(reference);
    if (result == RES_SUCCESS) {
        targetMask = ReadableMask(target, targetRows.stride, guarded);
        if (guarded && BitmapHasRegion(reference)) referenceMask = ReadableMask(reference, referenceRows.stride, true);
        if (!targetMask || (guarded && BitmapHasRegion(reference) && !referenceMask)) result = RES_NO_MEMORY;
    }
    if (result == RES_SUCCESS) {
        // The reference is read as a 1-bit page in the target's palette order.
        DotFillImpl(referenceRows, referenceMask.get(), reference->width, reference->height, targetRows,
                    targetMask.get(), target->width, target->height,
                    polarity == BINARY_POLARITY_BLACK_ZERO ? 0u : 1u, work.get());
        result = targetRows.Store(target, 0, target->height);
    }
    if (reference != target) EndBitmapAccess(reference, referenceAccess);
    EndBitmapAccess(target, targetAccess);
    if (result != RES_SUCCESS) return result;
    MarkBitmapModified(target);
    return RES_SUCCESS;
}

PX_EXPORT int32_t PXAPI PX_StapleRemoveBitmap(BitmapDescriptor *bitmap, StapleRemoveOptions *options,
                                              CleanupObjectCallback callback, void *userData) {
    (void)callback;  // never called: there is nothing to remove
    (void)userData;
    int32_t result = CheckCleanupBitmap(bitmap);
    if (result != RES_SUCCESS) return result;
    if (!options) return RES_NULL_POINTER;
    if (options->structSize != STAPLE_REMOVE_OPTIONS_SIZE) return RES_INVALID_STRUCT_SIZE;
    KernelBuffer<StapleRemoveOptions> copy = AllocKernelArray<StapleRemoveOptions>(1);
    if (!copy) return RES_NO_MEMORY;
    *copy = *options;
    BinaryPolarity polarity = BINARY_POLARITY_NONE;
    result = CheckBlackAndWhitePage(bitmap, &polarity);
    if (result != RES_SUCCESS) return result;
    const StapleRemoveOptions &o = *copy;
    if (o.structSize != STAPLE_REMOVE_OPTIONS_SIZE) return RES_INVALID_PARAMETER;
    result = CheckRegionFlags(o.flags, 0xBFu, o.regionBitmap);
    if (result != RES_SUCCESS) return result;
    if ((o.flags & CLEANUP_USE_SIZE) && (o.maxSize < o.minSize || o.minSize < 0)) return RES_INVALID_PARAMETER;
    if ((o.flags & STAPLE_USE_LOCATION) && (o.location < 1 || o.location > 4)) return RES_INVALID_PARAMETER;
    return RES_NOT_AVAILABLE;
}

}  // extern "C"
