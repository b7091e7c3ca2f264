// Displacement map: every pixel moves by an amount read from a map bitmap, its red channel
// horizontally and its green channel vertically, 128 meaning no move. The map tiles the
// work rectangle from its top left corner, or is first stretched to the bitmap's size.
#include "distort/distort.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// One map column's move in hundredths of a pixel and two of its four weights.
struct DisplacementEntry {
    int32_t displacement;
    uint16_t weight0;
    uint16_t weight1;
};

struct DisplaceJob {
    RowAccessContext *mapContext;   // large maps: one map row read per output row
    uint8_t *mapRow;
    DisplacementEntry *horizontal;  // mapRows rows of mapW entries
    DisplacementEntry *vertical;
    int64_t mapW;
    int64_t mapH;
    RECT mapRect;
    bool largeMap;
    int64_t rw;
    int64_t rh;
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
void BuildDisplaceRowTable(const uint8_t *mapRow, BilinearWeightTable weights, DisplacementEntry *horizontal,
                           DisplacementEntry *vertical, const DisplaceJob &job)
{
    for (int64_t m = 0; m < job.mapW; ++m) {
        const uint8_t *p = mapRow + (job.mapRect.left + m) * 3;
        const int64_t green = p[1], red = p[2];
        const auto dx = static_cast<int32_t>(double((red - 128) * job.rw * job.horizontalFactor) * 0.00390625);
        const auto dy =
            static_cast<int32_t>(double(std::llabs(job.rh) * (green - 128) * job.verticalFactor) * 0.00390625);
        const uint32_t *w = weights[FloorFraction(dx)][FloorFraction(dy)].w;
        horizontal[m] = {dx, uint16_t(w[0]), uint16_t(w[1])};
        vertical[m] = {dy, uint16_t(w[2]), uint16_t(w[3])};
    }
}

template <typename T, int Channels>
void DisplaceMapRow(const WaveWork &w, const WaveRows &rows, const DisplacementEntry *horizontal,
                    const DisplacementEntry *vertical, const DisplaceJob &job)
{
    constexpr uint32_t kDivisor = sizeof(T) == 1 ? 9990 : 10000;
    T *out = static_cast<T *>(rows.out);
    const auto h = static_cast<double>(w.half);
    // The map column m = (x - left) mod mapW, stepped along the row.
    int64_t m = -1;
    for (int64_t x = w.rect.left; x < w.rect.right; ++x) {
        m = m + 1 == job.mapW ? 0 : m + 1;
        const double X = double(x) + horizontal[m].displacement * 0.01;
        const double Yr = h + vertical[m].displacement * 0.01;
        T *o = out + x * Channels;
        if (WaveRingOutside(w, rows, X, Yr)) {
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
        const int64_t r0 = std::clamp<int64_t>(distort_detail::TruncCoordinate(Yr), 0, w.ringRows - 2);
        const uint32_t weights[4] = {horizontal[m].weight0, horizontal[m].weight1, vertical[m].weight0,
                                     vertical[m].weight1};
        BlendWeightedPixel<T, Channels, kDivisor>(rows.Ring(r0), rows.Ring(r0 + 1), x0, x1, weights, o);
    }
}

int32_t DisplaceMapRowFunction(const WaveWork &w, const WaveRows &rows, void *user)
{
    const auto &job = *static_cast<const DisplaceJob *>(user);
    const DisplacementEntry *horizontal = job.horizontal;
    const DisplacementEntry *vertical = job.vertical;
    if (job.largeMap) {
        // The absolute row picks the map row, not the row within the rectangle.
        const auto mapRow = static_cast<int32_t>(rows.y % job.mapH + job.mapRect.top);
        const int32_t result = ReadRow(job.mapContext, job.mapRow, mapRow, nullptr, nullptr);
        if (result != RES_SUCCESS)
            return result;
        BuildDisplaceRowTable(job.mapRow, w.weights, job.horizontal, job.vertical, job);
    } else {
        const int64_t row = (rows.y - w.rect.top) % job.mapH;
        horizontal += row * job.mapW;
        vertical += row * job.mapW;
    }
    DispatchPixelLayout(
        w, [&]<typename T, int Channels>() { DisplaceMapRow<T, Channels>(w, rows, horizontal, vertical, job); });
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
    KernelBuffer<DisplacementEntry> horizontal = AllocKernelArray<DisplacementEntry>(size_t(tableRows * job.mapW));
    KernelBuffer<DisplacementEntry> vertical =
        horizontal ? AllocKernelArray<DisplacementEntry>(size_t(tableRows * job.mapW)) : nullptr;
    KernelBuffer<uint8_t> mapRow(vertical ? static_cast<uint8_t *>(AllocRowBuffer(mapContext.get())) : nullptr);
    std::unique_ptr<BilinearWeights *, void (*)(BilinearWeightTable)> weights(
        mapRow ? AllocBilinearWeightTable() : nullptr, FreeBilinearWeightTable);
    if (!weights)
        return RES_NO_MEMORY;
    job.horizontal = horizontal.get();
    job.vertical = vertical.get();
    job.mapRow = mapRow.get();
    if (job.largeMap) {
        job.mapContext = mapContext.get();
    } else {
        for (int64_t j = 0; j < job.mapH; ++j) {
            result = ReadRow(mapContext.get(), mapRow.get(), static_cast<int32_t>(mapRect.top + j), nullptr, nullptr);
            if (result != RES_SUCCESS)
                return result;
            BuildDisplaceRowTable(mapRow.get(), weights.get(), job.horizontal + j * job.mapW,
                                  job.vertical + j * job.mapW, job);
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
