// Displacement map: every pixel moves by an amount read from a map bitmap, its red channel
// horizontally and its green channel vertically, 128 meaning no move. The map tiles the
// work rectangle from its top left corner, or is first stretched to the bitmap's size.
#include "distort/distort.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// What one map column makes of a pixel, whatever its row: the horizontal move in pixels,
// the ring position's truncation and its row pair, and the four weights.
struct DisplacementEntry {
    double moveX;
    int64_t truncY;      // trunc(Yr), Yr = h + the vertical move
    int64_t ringRow;     // trunc(Yr) limited to 0 .. n - 2: the upper of the pair
    const uint32_t *weights;
};

struct DisplaceJob {
    RowAccessContext *mapContext;   // large maps: one map row read per output row
    uint8_t *mapRow;
    DisplacementEntry *entries;     // mapRows rows of mapW entries
    int64_t mapW;
    int64_t mapH;
    RECT mapRect;
    bool largeMap;
    int64_t rw;
    int64_t rh;
    int64_t ringRows;
    uint32_t horizontalFactor;
    uint32_t verticalFactor;
    uint32_t edge;
};

// Fraction of a move between its floor and ceiling pixel, in hundredths (also below 0).
inline uint32_t FloorFraction(int32_t hundredths)
{
    const double v = hundredths * 0.01;
    const double t = std::fabs(std::trunc(v)) + 10 + v;
    return static_cast<uint32_t>((t - std::trunc(t)) * 100);
}

// One table row from one map row (three 8-bit channels, blue, green, red).
void BuildDisplaceRowTable(const uint8_t *mapRow, BilinearWeightTable weights, DisplacementEntry *entries,
                           const DisplaceJob &job)
{
    const auto h = static_cast<double>(job.ringRows / 2);
    for (int64_t m = 0; m < job.mapW; ++m) {
        const uint8_t *p = mapRow + (job.mapRect.left + m) * 3;
        const int64_t green = p[1], red = p[2];
        const auto dx = static_cast<int32_t>(double((red - 128) * job.rw * job.horizontalFactor) * 0.00390625);
        const auto dy =
            static_cast<int32_t>(double(std::llabs(job.rh) * (green - 128) * job.verticalFactor) * 0.00390625);
        const double Yr = h + dy * 0.01;
        DisplacementEntry &e = entries[m];
        e.moveX = dx * 0.01;
        e.truncY = distort_detail::TruncCoordinate(Yr);
        e.ringRow = std::clamp<int64_t>(e.truncY, 0, job.ringRows - 2);
        e.weights = weights[FloorFraction(dx)][FloorFraction(dy)].w;
    }
}

template <typename T, int Channels>
void DisplaceMapRow(const WaveWork &w, const WaveRows &rows, const DisplacementEntry *entries, const DisplaceJob &job)
{
    constexpr uint32_t kDivisor = sizeof(T) == 1 ? 9990 : 10000;
    // 8-bit colour rows two pixels wide or more: the samples a block at a time through the
    // weighted list sampler.
    const bool listed = sizeof(T) == 1 && Channels == 3 && w.width >= 2;
    const WeightedPointsBgr8Fn sampler = listed ? PickKernel(kWeightedPointsBgr8) : nullptr;
    const uint8_t *top[kPointBlock], *bottom[kPointBlock];
    const uint32_t *weights[kPointBlock];
    int32_t at[kPointBlock];
    size_t n = 0;
    T *out = static_cast<T *>(rows.out);
    // The map column m = (x - left) mod mapW, stepped along the row.
    int64_t m = -1;
    for (int64_t x = w.rect.left; x < w.rect.right; ++x) {
        m = m + 1 == job.mapW ? 0 : m + 1;
        const DisplacementEntry &e = entries[m];
        const double X = double(x) + e.moveX;
        T *o = out + x * Channels;
        if (WaveColumnOutside(w, X) || WaveRowOutside(w, rows.first + e.truncY)) {
            if (job.edge == EDGE_MODE_FILL) {
                WriteFillPixel<T, Channels>(w.fill, o);
                continue;
            }
            // Mode 3 takes the current row's pixel at the target's own column: it keeps.
            if (job.edge != EDGE_MODE_CLAMP) {
                CopyOwnPixel<T, Channels>(rows, x, o);
                continue;
            }
        }
        int64_t x0, x1;
        WaveColumns(w, X, &x0, &x1);
        const void *row0 = rows.Ring(e.ringRow), *row1 = rows.Ring(e.ringRow + 1);
        if (!listed) {
            BlendWeightedPixel<T, Channels, kDivisor>(row0, row1, x0, x1, e.weights, o);
            continue;
        }
        top[n] = static_cast<const uint8_t *>(row0) + 3 * x0;
        bottom[n] = static_cast<const uint8_t *>(row1) + 3 * x0;
        weights[n] = e.weights;
        at[n] = static_cast<int32_t>(x);
        if (++n == kPointBlock) {
            sampler(top, bottom, weights, at, n, kDivisor, reinterpret_cast<uint8_t *>(out));
            n = 0;
        }
    }
    if (n > 0)
        sampler(top, bottom, weights, at, n, kDivisor, reinterpret_cast<uint8_t *>(out));
}

int32_t DisplaceMapRowFunction(const WaveWork &w, const WaveRows &rows, void *user)
{
    const auto &job = *static_cast<const DisplaceJob *>(user);
    const DisplacementEntry *entries = job.entries;
    if (job.largeMap) {
        // The absolute row picks the map row, not the row within the rectangle.
        const auto mapRow = static_cast<int32_t>(rows.y % job.mapH + job.mapRect.top);
        const int32_t result = ReadRow(job.mapContext, job.mapRow, mapRow, nullptr, nullptr);
        if (result != RES_SUCCESS)
            return result;
        BuildDisplaceRowTable(job.mapRow, w.weights, job.entries, job);
    } else {
        entries += (rows.y - w.rect.top) % job.mapH * job.mapW;
    }
    DispatchPixelLayout(w, [&]<typename T, int Channels>() { DisplaceMapRow<T, Channels>(w, rows, entries, job); });
    return RES_SUCCESS;
}

int32_t DisplaceMapImpl(BitmapDescriptor *bitmap, BitmapDescriptor *map, int64_t ringRows, uint32_t horizontalFactor,
                        uint32_t verticalFactor, ColorValue fillColor, uint32_t edge)
{
    const RECT rect = DistortionWorkRect(bitmap);
    const RECT mapRect = DistortionWorkRect(map);
    DisplaceJob job{};
    job.rw = int64_t{rect.right} - rect.left;
    job.rh = int64_t{rect.bottom} - rect.top;
    job.mapW = int64_t{mapRect.right} - mapRect.left;
    job.mapH = int64_t{mapRect.bottom} - mapRect.top;
    job.mapRect = mapRect;
    job.horizontalFactor = horizontalFactor;
    job.verticalFactor = verticalFactor;
    job.ringRows = ringRows;
    job.edge = edge;
    // Nothing to move, or no map to tile with: settled before any division by the areas.
    if (job.rw <= 0 || job.rh <= 0 || job.mapW <= 0 || job.mapH <= 0)
        return ReportProgressDone(bitmap);
    const int64_t mapArea = job.mapW * job.mapH;
    job.largeMap = mapArea * 100 / (job.rw * job.rh) >= 51 || mapArea > 250000;

    RowAccessPtr mapContext;
    int32_t result = OpenScopedRowAccess(map, ROW_ACCESS_NO_DEEP16 | ROW_ACCESS_WHOLE | ROW_ACCESS_BGR8, &mapContext);
    if (result != RES_SUCCESS)
        return result;
    const int64_t tableRows = job.largeMap ? 1 : job.mapH;
    if (tableRows > int64_t(SIZE_MAX / sizeof(DisplacementEntry)) / job.mapW)
        return RES_NO_MEMORY;
    KernelBuffer<DisplacementEntry> entries = AllocKernelArray<DisplacementEntry>(size_t(tableRows * job.mapW));
    KernelBuffer<uint8_t> mapRow(entries ? static_cast<uint8_t *>(AllocRowBuffer(mapContext.get())) : nullptr);
    std::unique_ptr<BilinearWeights *, void (*)(BilinearWeightTable)> weights(
        mapRow ? AllocBilinearWeightTable() : nullptr, FreeBilinearWeightTable);
    if (!weights)
        return RES_NO_MEMORY;
    job.entries = entries.get();
    job.mapRow = mapRow.get();
    if (job.largeMap) {
        job.mapContext = mapContext.get();
    } else {
        for (int64_t j = 0; j < job.mapH; ++j) {
            result = ReadRow(mapContext.get(), mapRow.get(), static_cast<int32_t>(mapRect.top + j), nullptr, nullptr);
            if (result != RES_SUCCESS)
                return result;
            BuildDisplaceRowTable(mapRow.get(), weights.get(), job.entries + j * job.mapW, job);
        }
        mapContext.reset();
    }
    return RunWaveWorker(bitmap, WaveWorkerSetup{ringRows, fillColor}, DisplaceMapRowFunction, &job);
}

int32_t CheckDisplaceEntry(const BitmapDescriptor *bitmap)
{
    if (const int32_t entry = CheckWaveEntry(bitmap); entry != RES_SUCCESS)
        return entry;
    return RES_SUCCESS;
}

} // namespace

PX_EXPORT int32_t PXAPI PX_DisplaceMapBitmap(BitmapDescriptor *bitmap, BitmapDescriptor *mapBitmap,
                                             uint32_t horizontalFactor, uint32_t verticalFactor,
                                             ColorValue fillColor, DistortionFlags flags)
{
    int32_t result = CheckDisplaceEntry(bitmap);
    if (result == RES_SUCCESS)
        result = CheckDisplaceEntry(mapBitmap);
    if (result != RES_SUCCESS)
        return result;
    if (verticalFactor > 100 || horizontalFactor > 100)
        return RES_INVALID_PARAMETER;
    const uint32_t edge = flags & DISTORTION_EDGE_MODE_MASK;
    if (edge > 3 || ((flags >> 4) & 0xFu) > 1)
        return RES_INVALID_PARAMETER;
    const RECT rect = DistortionWorkRect(bitmap);
    const int64_t rows = std::llabs(int64_t{rect.bottom} - rect.top);
    const int64_t ringRows = rows * verticalFactor / 100 + 3;

    // The map is read in the bitmap's orientation, from a turned copy where they differ;
    // the caller's map is left as it is.
    BitmapCopy turned;
    BitmapDescriptor *map = mapBitmap;
    const int32_t want = bitmap->orientation == 0 ? 1 : bitmap->orientation;
    const int32_t have = mapBitmap->orientation == 0 ? 1 : mapBitmap->orientation;
    if (want != have) {
        turned.reset(static_cast<BitmapDescriptor *>(AllocMemoryFlags(sizeof(BitmapDescriptor), 1)));
        if (!turned)
            return RES_NO_MEMORY;
        result = ChangeBitmapOrientation(turned.get(), mapBitmap, PX_DESCRIPTOR_SIZE, want, 7);
        if (result != RES_SUCCESS)
            return result;
        map = turned.get();
    }
    BitmapCopy stretched;
    if (flags & DISTORTION_FLAG_STRETCH_MAP) {
        stretched.reset(static_cast<BitmapDescriptor *>(AllocMemoryFlags(sizeof(BitmapDescriptor), 1)));
        if (!stretched)
            return RES_NO_MEMORY;
        SilentStatusCallback silent;
        result = CopyBitmap(stretched.get(), map, PX_DESCRIPTOR_SIZE);
        if (result == RES_SUCCESS)
            result = ResizeBitmapData(stretched.get(), bitmap->width, bitmap->height, 0);
        if (result != RES_SUCCESS)
            return result;
        map = stretched.get();
    }
    return DisplaceMapImpl(bitmap, map, ringRows, horizontalFactor, verticalFactor, fillColor, edge);
}
