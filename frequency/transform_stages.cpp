// Stages the fast and direct transforms share: twiddle tables, flag checks, the spectrum
// selection before an inverse, the upright sample plane and the output stage.
#include "frequency/frequency.h"
#include "frequency/fft_kernels.h"

#include <cmath>

// Steps shared by the transforms, built around one 8-bit plane that holds the chosen channel in
// upright row order. FTBitmapAccess::Open has to succeed first, since it supplies the row context,
// the orientation map, the plane and the row buffer that the later steps use. ReadUprightPlane
// scatters stored rows into the plane and StoreUprightRow gathers them back through the same map.
// On the inverse side WriteInverseOutput fills the plane from the coefficients and
// StoreInverseRows sends it to the bitmap row by row, stopping at the first failure.
static_assert(sizeof(FTComplex) == 16 && alignof(FTComplex) == 4, "FTComplex layout");
static_assert(sizeof(FTArray) == FT_ARRAY_SIZE && offsetof(FTArray, elements) == 12, "FTArray layout");

namespace pxfreq {

// The four tables are slices of one allocation, so the pointers set at the end are valid only
// while `block` lives. With width 4 and height 2 the block has 12 doubles and the slices start at
// 0, 4, 8 and 10.
int32_t BuildTwiddleTables(TwiddleTables *tables, uint32_t width, uint32_t height) {
    const size_t w = width, h = height;
    tables->block = AllocKernelArray<double>(2 * (w + h));
    if (!tables->block) return RES_NO_MEMORY;
    double *cosW = tables->block.get(), *sinW = cosW + w, *cosH = sinW + w, *sinH = cosH + h;
    const double twoPi = kPi + kPi;
    const double stepW = twoPi / static_cast<double>(w), stepH = twoPi / static_cast<double>(h);
    for (size_t k = 0; k < w; ++k) {
        // Each angle is k times the step rather than a running sum, so rounding errors do not
        // build up along the table. For width 4, k = 1 gives a quarter turn: cosine about 0, sine
        // 1.
        cosW[k] = std::cos(static_cast<double>(k) * stepW);
        sinW[k] = std::sin(static_cast<double>(k) * stepW);
    }
    for (size_t k = 0; k < h; ++k) {
        cosH[k] = std::cos(static_cast<double>(k) * stepH);
        sinH[k] = std::sin(static_cast<double>(k) * stepH);
    }
    tables->cosW = cosW;
    tables->sinW = sinW;
    tables->cosH = cosH;
    tables->sinH = sinH;
    return RES_SUCCESS;
}

int32_t CheckFTFlags(uint32_t flags) {
    const uint32_t direction = flags & 0xFu, channel = flags & 0xF0u;
    if (direction != FT_FORWARD && direction != FT_INVERSE) return RES_INVALID_PARAMETER;
    // A range test, so it relies on the channel constants lying between blue and grey in value.
    if (channel < FT_CHANNEL_BLUE || channel > FT_CHANNEL_GRAY) return RES_INVALID_PARAMETER;
    // Part and output bits are examined for an inverse only; a forward call may carry anything
    // there.
    if (direction == FT_INVERSE) {
        const uint32_t part = flags & 0xF00u, output = flags & 0xF000u;
        if (part != FT_INVERSE_MAGNITUDE && part != FT_INVERSE_PHASE && part != FT_INVERSE_BOTH)
            return RES_INVALID_PARAMETER;
        if (output != FT_OUTPUT_CLIP && output != FT_OUTPUT_SCALE) return RES_INVALID_PARAMETER;
    }
    return RES_SUCCESS;
}

// Works in place: the coefficients passed in are overwritten by the selected ones.
void SelectSpectrumPart(const FTRows &rows, uint32_t part) {
    // Multiplied as doubles, so a large width times height cannot wrap around in 32 bits.
    const double n = static_cast<double>(rows.width) * static_cast<double>(rows.height);
    const double inverseN = 1.0 / n;
    for (size_t y = 0; y < rows.height; ++y) {
        FTComplex *row = rows.Row(y);
        for (size_t x = 0; x < rows.width; ++x) row[x] = SelectedCoefficient(row[x], part, n, inverseN);
    }
}

// The result places stored sample (sx, sy) at plane index base + sy * rowStep + sx * columnStep.
// For bottom-left, 3 wide and 2 high, base is 3 and rowStep -3: stored row 0 fills indexes 3 to 5,
// the lower upright row, and stored row 1 fills 0 to 2.
UprightMap MakeUprightMap(int32_t orientation, int32_t width, int32_t height) {
    UprightMap m;
    m.width = width;
    m.height = height;
    const int64_t w = width, h = height;
    // Stored (sx, sy) of upright (x, y), by the orientation's definition: 2 mirrors the
    // columns, 3 turns by half, 4 mirrors the rows; 5 to 8 store upright columns as rows
    // (square sides only: w == h).
    switch (orientation) {
    case BITMAP_ORIENTATION_TOP_RIGHT: m.base = w - 1, m.rowStep = w, m.columnStep = -1; break;
    case BITMAP_ORIENTATION_BOTTOM_RIGHT: m.base = (h - 1) * w + w - 1, m.rowStep = -w, m.columnStep = -1; break;
    case BITMAP_ORIENTATION_BOTTOM_LEFT: m.base = (h - 1) * w, m.rowStep = -w, m.columnStep = 1; break;
    case BITMAP_ORIENTATION_LEFT_TOP: m.base = 0, m.rowStep = 1, m.columnStep = w; break;
    case BITMAP_ORIENTATION_RIGHT_TOP: m.base = w - 1, m.rowStep = -1, m.columnStep = w; break;
    case BITMAP_ORIENTATION_RIGHT_BOTTOM: m.base = (h - 1) * w + w - 1, m.rowStep = -1, m.columnStep = -w; break;
    case BITMAP_ORIENTATION_LEFT_BOTTOM: m.base = (h - 1) * w, m.rowStep = 1, m.columnStep = -w; break;
    default: m.base = 0, m.rowStep = w, m.columnStep = 1; break; // 1, and 0 read as 1
    }
    m.storedRowsReversed = orientation == BITMAP_ORIENTATION_BOTTOM_RIGHT || orientation == BITMAP_ORIENTATION_BOTTOM_LEFT;
    m.transposed = orientation >= BITMAP_ORIENTATION_LEFT_TOP && orientation <= BITMAP_ORIENTATION_LEFT_BOTTOM;
    return m;
}

int32_t FTBitmapAccess::Open(BitmapDescriptor *bitmap, uint32_t flags) {
    const uint32_t channel = flags & 0xF0u;
    // A grey bitmap is opened with one grey sample per pixel whatever channel was asked for.
    const bool grey = IsGrayScaleBitmap(bitmap) != 0 || channel == FT_CHANNEL_GRAY;
    // Deep colour bitmaps come as 8-bit samples too, so every pixel is three bytes.
    const uint32_t mode = grey ? ROW_ACCESS_WHOLE | ROW_ACCESS_GRAY8
                               : ROW_ACCESS_WHOLE | ROW_ACCESS_BGR8 | ROW_ACCESS_NO_DEEP16;
    const int32_t result = OpenScopedRowAccess(bitmap, mode, &context);
    if (result != RES_SUCCESS) return result;
    channelOffset = 0;
    // Samples lie in blue, green, red order, hence offsets 0, 1 and 2; with a single working
    // channel the offset has to stay 0.
    if (GetRowWorkChannels(context.get()) == 3)
        channelOffset = channel == FT_CHANNEL_GREEN ? 1u : channel == FT_CHANNEL_RED ? 2u : 0u;
    map = MakeUprightMap(bitmap->orientation, bitmap->width, bitmap->height);
    plane = AllocKernelArray<uint8_t>(static_cast<size_t>(bitmap->width) * static_cast<size_t>(bitmap->height));
    rowBuffer.reset(static_cast<uint8_t *>(AllocRowBuffer(context.get())));
    // Both allocations are tested together; if just one succeeded, the access object still owns
    // it.
    return plane && rowBuffer ? RES_SUCCESS : RES_NO_MEMORY;
}

int32_t ReadUprightPlane(RowAccessContext *context, const UprightMap &map, uint32_t channelOffset, uint8_t *plane,
                         uint8_t *rowBuffer) {
    const uint32_t step = GetRowWorkChannels(context);
    for (int32_t sy = 0; sy < map.height; ++sy) {
        const int32_t result = ReadRow(context, rowBuffer, sy, nullptr, nullptr);
        if (result != RES_SUCCESS) return result;
        const uint8_t *sample = rowBuffer + channelOffset;
        uint8_t *target = plane + map.base + sy * map.rowStep;
        // Adjacent samples on both sides allow a block copy. This also serves rows stored bottom
        // up, where only the row step is negative.
        if (map.columnStep == 1 && step == 1) {
            std::copy(sample, sample + map.width, target);
            continue;
        }
        for (int32_t sx = 0; sx < map.width; ++sx, sample += step, target += map.columnStep) *target = *sample;
    }
    return RES_SUCCESS;
}

int32_t StoreUprightRow(RowAccessContext *context, const UprightMap &map, uint32_t channelOffset, const uint8_t *plane,
                        uint8_t *rowBuffer, int32_t i, int32_t writeStep) {
    const uint32_t step = GetRowWorkChannels(context);
    const int32_t sy = map.transposed ? i : map.StoredRowOf(i);
    // With several channels just one byte per pixel is replaced below, so the stored row is read
    // first to keep the others. With one channel the whole width is overwritten and no read is
    // needed.
    if (step != 1) {
        const int32_t result = ReadRow(context, rowBuffer, sy, nullptr, nullptr);
        if (result != RES_SUCCESS) return result;
    }
    uint8_t *sample = rowBuffer + channelOffset;
    // Same index formula as in ReadUprightPlane, with source and target exchanged, so each sample
    // returns to the position it came from.
    const uint8_t *source = plane + map.base + sy * map.rowStep;
    if (map.columnStep == 1 && step == 1)
        std::copy(source, source + map.width, sample);
    else
        for (int32_t sx = 0; sx < map.width; ++sx, sample += step, source += map.columnStep) *sample = *source;
    return WriteRowExt(context, rowBuffer, sy, nullptr, 0, writeStep);
}

int32_t WriteInverseOutput(FTBitmapAccess &access, const FTRows &rows, uint32_t outputMode, double minimum,
                           double maximum, FTProgress *progress) {
    const bool scale = outputMode == FT_OUTPUT_SCALE;
    // Equal extremes would divide by zero, so the factor becomes 1. Extremes of -10 and 41 give
    // 255 / 51 = 5.
    const double factor = maximum == minimum ? 1.0 : 255.0 / (maximum - minimum);
    const InverseSamplesRowFn samplesOf = PickKernel(kInverseSamplesRow);
    // The whole plane is filled before any row is stored, because under a transposed orientation
    // one stored row takes a sample from every plane row.
    for (size_t y = 0; y < rows.height; ++y)
        samplesOf(rows.Row(y), rows.width, scale, minimum, factor, access.plane.get() + y * size_t{rows.width});
    return StoreInverseRows(access, progress);
}

int32_t StoreInverseRows(FTBitmapAccess &access, FTProgress *progress) {
    FTProgress::Band band = progress->MakeBand(90);
    const int32_t h = access.map.height;
    for (int32_t i = 0; i < h; ++i) {
        int32_t result = access.StoreRow(i, 0);
        if (result != RES_SUCCESS) return result;
        // Runs from 0 to 10 over the rows: with 5 rows 0, 2, 5, 7, 10. A single row reports 10
        // directly, avoiding a division by zero, and the 64-bit product keeps 10 * i from
        // overflowing.
        const int32_t p = h == 1 ? 10 : static_cast<int32_t>((10 * int64_t{i}) / (h - 1));
        if ((result = band.Step(i, p)) != RES_SUCCESS) return result;
    }
    return RES_SUCCESS;
}

}  // namespace pxfreq
