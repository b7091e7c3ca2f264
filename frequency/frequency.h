// Engines the frequency operations share: binding an FTArray to a bitmap and its table of
// row pointers, the twiddle tables, the spectrum selection and the output stage of an
// inverse, the upright sample plane and progress positions.
#pragma once

#include "frame/frame.h"
#include "frame/scoped.h"

#include <cmath>
#include <cstdint>

namespace pxfreq {

// Pi as the transforms write it out; 2 pi is formed as pi + pi.
constexpr double kPi = 3.1415926535;

// ---- binding an array ----------------------------------------------------------------
// Null RES_NULL_POINTER, a structure size other than FT_ARRAY_SIZE RES_INVALID_STRUCT_SIZE.
int32_t CheckFTArray(const FTArray *array);
// Height, then width, must equal the bitmap's as its descriptor shows them; a bitmap in
// orientation 5 to 8 must be square, since it is worked on with its sides exchanged.
// RES_INVALID_PARAMETER otherwise.
int32_t CheckFTArraySides(const FTArray *array, const BitmapDescriptor *bitmap);

// Row y of the array starts at rows[y]; elements are only 4-byte aligned.
struct FTRows {
    KernelBuffer<FTComplex *> table;
    uint32_t width = 0;
    uint32_t height = 0;
    FTComplex *Row(size_t y) const { return table.get()[y]; }
};
// RES_NO_MEMORY when the table cannot be had.
int32_t BuildFTRows(FTArray *array, FTRows *rows);

// The first checks of an operation on a bitmap and an array, in their fixed order:
// bitmap (null, size, signed samples), array (null, size), pixels, sides, row table.
int32_t BindBitmapFTArray(BitmapDescriptor *bitmap, FTArray *array, FTRows *rows);

// ---- twiddle tables --------------------------------------------------------------------
// cosN[k] = cos(k (2 pi / N)), sinN[k] likewise, k = 0 .. N - 1, for the width and height.
struct TwiddleTables {
    KernelBuffer<double> block;
    const double *cosW = nullptr, *sinW = nullptr, *cosH = nullptr, *sinH = nullptr;
};
int32_t BuildTwiddleTables(TwiddleTables *tables, uint32_t width, uint32_t height);

// ---- flags -----------------------------------------------------------------------------
// Direction, channel and, for an inverse, spectrum part and output mode; RES_INVALID_PARAMETER.
int32_t CheckFTFlags(uint32_t flags);

// In place over the array, N = W x H: magnitude |c| / N; phase c / (|c| N), with 0 for a
// coefficient of magnitude 0; both c / N.
void SelectSpectrumPart(const FTRows &rows, uint32_t part);
// One coefficient as the selection leaves it, with n = N and inverseN = 1 / N as doubles.
inline FTComplex SelectedCoefficient(FTComplex c, uint32_t part, double n, double inverseN) {
    const double re = c.re, im = c.im;
    if (part == FT_INVERSE_MAGNITUDE) return FTComplex{std::sqrt(re * re + im * im) / n, 0.0};
    if (part == FT_INVERSE_PHASE) {
        const double magnitude = std::sqrt(re * re + im * im);
        // A coefficient of magnitude 0 has no phase: it contributes nothing instead of a
        // value that is not a number spreading through the inverse.
        if (magnitude == 0.0) return FTComplex{0.0, 0.0};
        const double f = 1.0 / (magnitude * n);
        return FTComplex{re * f, im * f};
    }
    return FTComplex{re * inverseN, im * inverseN};
}

// ---- progress --------------------------------------------------------------------------
// A ProgressRange started with InitProgressFull; while it lives the caller's callback and
// user data are put back on every exit, as they were at entry.
class FTProgress {
public:
    FTProgress() { saved_ = GetStatusCallback(&savedUser_); }
    ~FTProgress() { SetStatusCallback(saved_, savedUser_, nullptr, nullptr); }
    FTProgress(const FTProgress &) = delete;
    FTProgress &operator=(const FTProgress &) = delete;

    int32_t Start(const BitmapDescriptor *bitmap) { return InitProgressFull(&record_, bitmap); }
    int32_t Report(int32_t position) { return StepProgress(&record_, position); }
    // Whether a report can stop the call: only a status callback can.
    bool CanStop() const { return record_.callback != nullptr; }
    // A band of positions base + p: reported when p differs from the band's last one and
    // the line is not the band's first.
    struct Band {
        FTProgress *progress;
        int32_t base;
        int32_t last = 0;
        int32_t Step(int64_t index, int32_t p) {
            if (p == last || index == 0) return RES_SUCCESS;
            last = p;
            return progress->Report(base + p);
        }
    };
    Band MakeBand(int32_t base) { return Band{this, base}; }

private:
    ProgressRange record_{};
    StatusCallback saved_ = nullptr;
    void *savedUser_ = nullptr;
};

// ---- the upright plane ----------------------------------------------------------------
// The operations work on the picture as shown in orientation 1. Instead of turning the
// bitmap they read its stored rows into a plane of 8-bit samples laid out upright, and
// store rows from such a plane. Upright (x, y) is plane[y * width + x]; stored pixel
// (column sx, row sy) is plane[base + sy * rowStep + sx * columnStep].
struct UprightMap {
    int32_t width = 0, height = 0; // upright sides (orientations 5 to 8: square)
    int64_t base = 0, rowStep = 0, columnStep = 0;
    bool storedRowsReversed = false; // upright row y is stored row height - 1 - y (3, 4)
    bool transposed = false;         // upright rows are stored columns (5 to 8)
    // The stored row that holds upright row y, for orientations 1 to 4; for 5 to 8 the
    // rows are stored in their own order.
    int32_t StoredRowOf(int32_t y) const { return storedRowsReversed ? height - 1 - y : y; }
};
UprightMap MakeUprightMap(int32_t orientation, int32_t width, int32_t height);

// Reads every stored row (ReadRow) into the upright plane, the sample at channelOffset of
// each pixel (channels from the context). rowBuffer holds a working row.
int32_t ReadUprightPlane(RowAccessContext *context, const UprightMap &map, uint32_t channelOffset,
                         uint8_t *plane, uint8_t *rowBuffer);

// Stores row i of the writing order (i = 0 .. height - 1): upright row i for orientations
// 1 to 4, stored row i for 5 to 8. One-channel rows are written whole; three-channel rows
// are read first and only the channel's byte replaced.
// writeStep 0 writes without stepping the context's row progress.
int32_t StoreUprightRow(RowAccessContext *context, const UprightMap &map, uint32_t channelOffset,
                        const uint8_t *plane, uint8_t *rowBuffer, int32_t i, int32_t writeStep);

// The bitmap side of an operation: whole-bitmap row access in 8-bit samples, one grey
// channel for grey bitmaps or FT_CHANNEL_GRAY (mode 0x12), else three channels (8-bit
// also for 48/64-bit bitmaps) with the byte offset of the flags' channel; the upright
// plane and a working row.
struct FTBitmapAccess {
    RowAccessPtr context;
    uint32_t channelOffset = 0;
    UprightMap map;
    KernelBuffer<uint8_t> plane;
    KernelBuffer<uint8_t> rowBuffer;

    // OpenRowAccess's answer, or RES_NO_MEMORY.
    int32_t Open(BitmapDescriptor *bitmap, uint32_t flags);
    int32_t ReadPlane() { return ReadUprightPlane(context.get(), map, channelOffset, plane.get(), rowBuffer.get()); }
    int32_t StoreRow(int32_t i, int32_t writeStep) {
        return StoreUprightRow(context.get(), map, channelOffset, plane.get(), rowBuffer.get(), i, writeStep);
    }
};

// ---- output stage of an inverse ---------------------------------------------------------
// The real parts as 8-bit samples (FT_OUTPUT_CLIP: as they are; FT_OUTPUT_SCALE: (v - min)
// x 255 / (max - min), or x 1 when max equals min), clamped to 0..255 and truncated; a
// value that is not a number gives 0. Rows are written with positions 90 .. 100.
int32_t WriteInverseOutput(FTBitmapAccess &access, const FTRows &rows, uint32_t outputMode, double minimum,
                           double maximum, FTProgress *progress);
// Its second half, the rows of samples already in the plane written with their positions.
int32_t StoreInverseRows(FTBitmapAccess &access, FTProgress *progress);

// 0..255 from a double: below 0 (and not a number) 0, above 255 255, else truncated.
inline uint8_t ClampToSample(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 255.0) return 255;
    return static_cast<uint8_t>(v);
}

}  // namespace pxfreq
