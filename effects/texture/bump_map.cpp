// Bump map: a second bitmap's grey levels as heights, whose gradients light the image
// through the shared Lambert shade, placed once at a point or repeated across the image.
#include "effects/texture/texture.h"
#include "frame/scoped.h"

#include <cmath>

namespace {

constexpr double kPi = 3.1415926535;

// The remainder of v by n, moved into 0 .. n - 1: % keeps the sign of v, so Wrap(-3, 10) gets r =
// -3 and returns 7. n must be positive; the caller here tests both tile sizes before wrapping by
// them.
inline int64_t Wrap(int64_t v, int64_t n) {
    const int64_t r = v % n;
    return r < 0 ? r + n : r;
}

// Owns one region handle, filled in through its address and deleted at scope end. It is handed on
// by pointer, since a copy would delete the same region a second time.
struct HandleDelete {
    HRGN handle = nullptr;
    ~HandleDelete() {
        if (handle)
            DeleteObject(handle);
    }
};

// Everything both placements need: the two contexts, the bump rows with their gradients,
// the sample tables and the light.
struct BumpWork {
    RowAccessPtr image, bump;
    KernelBuffer<uint8_t> row;
    KernelBuffer<uint8_t> slot[3];
    // The bump row whose heights each slot holds; -1 means none, which no clamped row number can
    // equal.
    int32_t slotRow[3] = {-1, -1, -1};
    // One gradient per bump column for the row last passed to Gradients, overwritten by the next
    // call.
    KernelBuffer<HeightGradient> bumpPairs;
    // Level tables indexed by an image sample: brightness is applied before the light and
    // intensity after it.
    KernelBuffer<int32_t> brightness, intensity;
    LightVector light{};
    // Borrowed from the options, not owned. Null means that the grey levels themselves are the
    // heights.
    const uint32_t *heightTable = nullptr;
    int32_t bumpWidth = 0, bumpHeight = 0;
    uint32_t channels = 0, bits = 0;

    // Must succeed before Gradients or ShadeImageRow is called. A failure part-way needs no
    // cleanup by the caller, as whatever was opened or allocated sits in owning members.
    int32_t Open(BitmapDescriptor *bitmap, BitmapDescriptor *bumpBitmap, const BumpMapOptions &o) {
        // The bump map is read as 8-bit grey whatever the image's depth, so a height is one byte
        // and the slots can be indexed by column.
        int32_t result = OpenScopedRowAccess(bumpBitmap, ROW_ACCESS_WHOLE | ROW_ACCESS_GRAY8, &bump);
        if (result != RES_SUCCESS)
            return result;
        result = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE, &image);
        if (result != RES_SUCCESS)
            return result;
        channels = GetRowWorkChannels(image.get());
        bits = GetRowWorkBitsPerChannel(image.get());
        bumpWidth = bumpBitmap->width;
        bumpHeight = bumpBitmap->height;
        heightTable = o.heightTable;
        row.reset(static_cast<uint8_t *>(AllocRowBuffer(image.get())));
        if (!row)
            return RES_NO_MEMORY;
        for (auto &s : slot) {
            s.reset(static_cast<uint8_t *>(AllocRowBuffer(bump.get())));
            if (!s)
                return RES_NO_MEMORY;
        }
        bumpPairs = AllocKernelArray<HeightGradient>(static_cast<size_t>(std::max(bumpWidth, 1)));
        // The tables follow the image's sample depth, not the bump map's.
        const int64_t n = bits == 16 ? 65536 : 256;
        brightness = AllocKernelArray<int32_t>(static_cast<size_t>(n));
        intensity = AllocKernelArray<int32_t>(static_cast<size_t>(n));
        if (!bumpPairs || !brightness || !intensity)
            return RES_NO_MEMORY;
        // Options are thousandths of the range, with 500 added before a division that truncates
        // toward zero. For 8 bits, 100 gives 26100 / 1000 = 26 while -100 gives -25100 / 1000 =
        // -25.
        const int64_t ob = (n * o.brightness + 500) / 1000, oi = (n * o.intensity + 500) / 1000;
        // Clamping here makes each entry a valid sample, so ShadeRow can store an intensity entry
        // without testing it again.
        for (int64_t v = 0; v < n; ++v) {
            brightness.get()[v] = static_cast<int32_t>(std::clamp<int64_t>(v + ob, 0, n - 1));
            intensity.get()[v] = static_cast<int32_t>(std::clamp<int64_t>(v + oi, 0, n - 1));
        }
        // Negative azimuths become the same direction counted from 0: -90 is used as 270.
        const int32_t a = o.azimuth < 0 ? o.azimuth + 360 : o.azimuth;
        // The long factor is 1 / 180, which together with kPi turns whole degrees into radians.
        MakeLightVector(&light, kPi * a * 0.005555555555555556, o.elevation * kPi * 0.005555555555555556, o.depth);
        return RES_SUCCESS;
    }

    // A bump row as heights. The three rows of one gradient are consecutive (or repeated),
    // so slot row mod 3 keeps each while the next gradients still need it.
    int32_t HeightRow(int32_t r, const uint8_t **out) {
        // r is never negative here because Gradients clamps it first. Three consecutive rows fall
        // into three different slots, and a repeated row finds its own slot again.
        const int i = r % 3;
        uint8_t *buffer = slot[i].get();
        *out = buffer;
        if (slotRow[i] == r)
            return RES_SUCCESS;
        // Forgotten before the read, so that a failed or partial read can't leave the slot passing
        // for the row it held earlier.
        slotRow[i] = -1;
        const int32_t result = ReadRow(bump.get(), buffer, r, nullptr, nullptr);
        if (result != RES_SUCCESS)
            return result;
        // The table is indexed by a byte, so it needs 256 entries; the low eight bits of an entry
        // are kept as the height.
        if (heightTable)
            for (int32_t x = 0; x < bumpWidth; ++x)
                buffer[x] = static_cast<uint8_t>(heightTable[buffer[x]]);
        // Recorded once the table has been applied, so a later hit returns finished heights and
        // never maps them twice.
        slotRow[i] = r;
        return RES_SUCCESS;
    }

    // Gradients of bump row r over every bump column. Rows are limited to 0 .. height - 2
    // (the last row is never read); a bump map one row high uses its only row.
    int32_t Gradients(int32_t r) {
        // A map five rows high gives last = 3. Row 0 then uses rows 0, 0, 1 and row 4 uses row 3
        // three times, so the edges have no out-of-range neighbour.
        const int32_t last = std::max(bumpHeight - 2, 0);
        const uint8_t *rows[3];
        // When r rises by one per call, two of the three rows are usually still in their slots and
        // one is read. Other orders work too, since HeightRow checks the row number and not the
        // sequence.
        for (int i = 0; i < 3; ++i) {
            const int32_t result = HeightRow(std::clamp(r - 1 + i, 0, last), &rows[i]);
            if (result != RES_SUCCESS)
                return result;
        }
        ComputeHeightMapNormals(rows, bumpPairs.get(), bumpWidth - 1, 0, 1, 2);
        return RES_SUCCESS;
    }

    // T must match the image's depth, as ShadeImageRow arranges. pixels starts at column 0 of the
    // image, while pairs[0] belongs to column left.
    template <typename T>
    void ShadeRow(T *pixels, int32_t left, int32_t count, const HeightGradient *pairs) const {
        const int32_t limit = bits == 16 ? 65535 : 255;
        const int32_t *tb = brightness.get(), *ti = intensity.get();
        for (int32_t i = 0; i < count; ++i) {
            // The shade is found once per pixel and shared by its channels, so the light scales
            // them alike.
            const auto s = static_cast<int64_t>(ShadeFromNormal(pairs[i].nx, pairs[i].ny, light));
            T *p = pixels + static_cast<size_t>(left + i) * channels;
            for (uint32_t c = 0; c < channels; ++c) {
                // A shade of 255 keeps the brightened level; level 100 under shade 128 gives 12800
                // / 255 = 50. The product is 64 bits wide, and the upper limit is needed because w
                // indexes the intensity table. The shade must not be negative for the same reason.
                const int64_t w = std::min<int64_t>(tb[p[c]] * s / 255, limit);
                p[c] = static_cast<T>(ti[w]);
            }
        }
    }

    // Reads image row y, shades `count` pixels from column `left` by the pairs, writes it.
    int32_t ShadeImageRow(int32_t y, int32_t left, int32_t count, const HeightGradient *pairs) {
        // The whole row is read first, so samples outside left .. left + count - 1 go back as they
        // came.
        int32_t result = ReadRow(image.get(), row.get(), y, nullptr, nullptr);
        if (result != RES_SUCCESS)
            return result;
        if (bits == 16)
            ShadeRow(reinterpret_cast<uint16_t *>(row.get()), left, count, pairs);
        else
            ShadeRow(row.get(), left, count, pairs);
        return WriteRow(image.get(), row.get(), y, nullptr, 0);
    }
};

// Places the bump map once. The overlap is worked out in 64 bits, the image's region is narrowed
// if the bump map has one, and then gradient row bT + m lights image row aT + m.
int32_t BumpMapRegionImpl(BitmapDescriptor *bitmap, BitmapDescriptor *bump, const BumpMapOptions &o) {
    // The image's own region (or none) is given back on every path.
    HandleDelete kept;
    // Remembered before any change, because the region is replaced further down and RegionRestore
    // must know whether to set the old one or free the new one.
    const bool hadRegion = BitmapHasRegion(bitmap) != 0;
    if (hadRegion) {
        const int32_t result = GetBitmapRegionHandle(bitmap, nullptr, &kept.handle);
        if (result != RES_SUCCESS)
            return result;
    }
    // Declared after kept and before work: locals are destroyed in reverse, so the rows are closed
    // first, then the region is put back, and the saved handle is deleted last.
    struct RegionRestore {
        BitmapDescriptor *b;
        HandleDelete *kept;
        bool had;
        bool armed = false;
        ~RegionRestore() {
            if (!armed)
                return;
            if (had)
                SetBitmapRegionHandle(b, nullptr, kept->handle, REGION_MODE_SET);
            else
                FreeBitmapRegion(b);
        }
    } restore{bitmap, &kept, hadRegion};

    // Bounds are taken before the region is narrowed; the overlap below is built on the caller's
    // own region.
    RECT iR{}, bR{};
    GetBitmapRegionBounds(bitmap, nullptr, &iR);
    GetBitmapRegionBounds(bump, nullptr, &bR);
    const int64_t W = bitmap->width, H = bitmap->height;
    // aL, aT and bL, bT are the image and bump positions that meet at the start. Capping them at
    // the region's far edge makes the extent zero or negative when the placement lies beyond it,
    // which the test on cw and ch catches.
    int64_t aL = std::min<int64_t>(iR.right, o.destX), aT = std::min<int64_t>(iR.bottom, o.destY);
    const int64_t aR = std::min<int64_t>(iR.right, W + o.destX), aB = std::min<int64_t>(iR.bottom, H + o.destY);
    int64_t bL = std::min<int64_t>(bR.right, o.originX), bT = std::min<int64_t>(bR.bottom, o.originY);
    const int64_t bRt = std::min<int64_t>(bR.right, W + o.originX), bBt = std::min<int64_t>(bR.bottom, H + o.originY);
    // A negative start is moved to 0 on one bitmap and the other advances by the same distance.
    // destX = -10 with originX = 0 gives aL = 0, bL = 10. destX = -5 with originX = -20 gives bL =
    // 0, aL = -5 + 20 = 15, still the same pairing of columns.
    if (o.destX < 0 || o.originX < 0) {
        if (o.destX >= o.originX) {
            aL += std::abs(bL);
            bL = 0;
        } else {
            bL += std::abs(aL);
            aL = 0;
        }
    }
    if (o.destY < 0 || o.originY < 0) {
        if (o.destY >= o.originY) {
            aT += std::abs(bT);
            bT = 0;
        } else {
            bT += std::abs(aT);
            aT = 0;
        }
    }
    bool empty = false;
    if (BitmapHasRegion(bump)) {
        // The bump map's region, moved to where it lies over the image, narrows the
        // image's region; the bump map itself is not touched.
        HandleDelete moved;
        RegionTransform shift{};
        // The distance from a bump position to the image position it covers, which holds after the
        // corrections for negative starts.
        shift.xOffset = static_cast<int32_t>(aL - bL);
        shift.yOffset = static_cast<int32_t>(aT - bT);
        int32_t result = GetBitmapRegionHandle(bump, &shift, &moved.handle);
        if (result != RES_SUCCESS)
            return result;
        // Armed before the call, so the old region comes back even if the narrowing itself fails.
        restore.armed = true;
        result = SetBitmapRegionHandle(bitmap, nullptr, moved.handle, REGION_MODE_AND);
        if (result != RES_SUCCESS)
            return result;
        RECT narrowed{};
        GetBitmapRegionBounds(bitmap, nullptr, &narrowed);
        // The two regions may not meet at all; this ends in the same quiet finish as a placement
        // without overlap.
        empty = narrowed.right <= narrowed.left || narrowed.bottom <= narrowed.top;
    }
    // The smaller of what is left of the image and of the bump map, so neither is indexed past its
    // region's right or bottom edge.
    const int64_t cw = std::min(aR - aL, bRt - bL), ch = std::min(aB - aT, bBt - bT);
    if (empty || cw <= 0 || ch <= 0)
        return ReportProgressDone(bitmap);

    // Opened after the region has been narrowed, and closed before it is restored.
    BumpWork work;
    int32_t result = work.Open(bitmap, bump, o);
    if (result != RES_SUCCESS)
        return result;
    const RECT c{static_cast<int32_t>(aL), static_cast<int32_t>(aT), static_cast<int32_t>(aL + cw),
                 static_cast<int32_t>(aT + ch)};
    for (int i = 0; i < 2; ++i) {
        result = InitRectRowProgressFull(work.image.get(), &c, bitmap);
        if (result != RES_SUCCESS)
            return result;
    }
    for (int64_t m = 0; m < ch; ++m) {
        result = work.Gradients(static_cast<int32_t>(bT + m));
        if (result != RES_SUCCESS)
            return result;
        // The pairs start at bump column bL, so the first of them meets image column c.left.
        result = work.ShadeImageRow(static_cast<int32_t>(aT + m), c.left, static_cast<int32_t>(cw),
                                    work.bumpPairs.get() + bL);
        if (result != RES_SUCCESS)
            return result;
    }
    work.image.reset();
    work.bump.reset();
    MarkBitmapModified(bitmap);
    MarkBitmapModified(bump);
    return RES_SUCCESS;
}

// Repeats the bump region across the work rectangle. The outer loop runs over the rows of one
// tile, so the gradients of a bump row are computed once and used for all image rows that repeat
// it.
int32_t BumpMapRectImpl(BitmapDescriptor *bitmap, BitmapDescriptor *bump, const BumpMapOptions &o) {
    RECT iR{}, bR{};
    GetBitmapRegionBounds(bitmap, nullptr, &iR);
    GetBitmapRegionBounds(bump, nullptr, &bR);
    const int64_t bw = bR.right - bR.left, bh = bR.bottom - bR.top;
    // The image's own extent moved by the destination, cut to the region's bounds.
    const int64_t wl = std::max<int64_t>(o.destX, iR.left), wt = std::max<int64_t>(o.destY, iR.top);
    const int64_t wr = std::min<int64_t>(int64_t{bitmap->width} + o.destX, iR.right);
    const int64_t wb = std::min<int64_t>(int64_t{bitmap->height} + o.destY, iR.bottom);
    // Nothing to repeat (a bump region without pixels) or nowhere to put it.
    if (bw <= 0 || bh <= 0 || wr <= wl || wb <= wt)
        return RES_SUCCESS;
    // Origins may be negative or larger than the tile; after this they are a start within it, so
    // -3 in a tile 10 wide becomes 7.
    const int64_t ox = Wrap(o.originX, bw), oy = Wrap(o.originY, bh);
    // With a negative destX the pattern begins left of the image, so that many prepared columns
    // are skipped. The work rectangle is shorter by the same amount, which keeps the reads within
    // the tiled row.
    const int64_t s0 = o.destX < 0 ? -int64_t{o.destX} : 0;

    BumpWork work;
    int32_t result = work.Open(bitmap, bump, o);
    if (result != RES_SUCCESS)
        return result;
    const int32_t width = bitmap->width;
    KernelBuffer<HeightGradient> tiled = AllocKernelArray<HeightGradient>(static_cast<size_t>(std::max(width, 1)));
    if (!tiled)
        return RES_NO_MEMORY;
    const RECT rect{static_cast<int32_t>(wl), static_cast<int32_t>(wt), static_cast<int32_t>(wr),
                    static_cast<int32_t>(wb)};
    result = InitRectRowProgressFull(work.image.get(), &rect, bitmap);
    if (result != RES_SUCCESS)
        return result;
    for (int64_t k = 0; k < bh; ++k) {
        // The first row from wt downward that shows tile row k. With bh = 4, wt = destY = 0 and oy
        // = 1, k = 1 starts at row 0 and k = 0 at row 3.
        const int64_t first = wt + Wrap(k - (wt - o.destY + oy), bh);
        // In a rectangle lower than one tile some tile rows never appear; they are passed over
        // before their gradients cost anything.
        if (first >= wb)
            continue;
        result = work.Gradients(static_cast<int32_t>(bR.top + k));
        if (result != RES_SUCCESS)
            return result;
        const HeightGradient *pairs = work.bumpPairs.get() + bR.left;
        // One gradient row laid out over the full image width, so the rows below can share it
        // without wrapping per pixel.
        for (int64_t j = 0; j < width; ++j)
            tiled.get()[j] = pairs[(ox + j) % bw];
        // Image rows are visited bh apart and not from top to bottom; each row belongs to a single
        // k, so none is shaded twice.
        for (int64_t y = first; y < wb; y += bh) {
            result = work.ShadeImageRow(static_cast<int32_t>(y), rect.left, rect.right - rect.left,
                                        tiled.get() + s0);
            if (result != RES_SUCCESS)
                return result;
        }
    }
    work.image.reset();
    work.bump.reset();
    MarkBitmapModified(bitmap);
    MarkBitmapModified(bump);
    return RES_SUCCESS;
}

// Option checks: brightness offsets out of range are errors; positions, angles or a
// depth that place nothing answer 2 so that the export returns 1 untouched.
int32_t CheckBumpMapOptions(const BitmapDescriptor *bitmap, const BitmapDescriptor *bump, const BumpMapOptions &o) {
    if (o.intensity < -1000 || o.intensity > 1000 || o.brightness < -1000 || o.brightness > 1000)
        return RES_INVALID_PARAMETER;
    // Both limits are accepted: for a width of 100, -100 and 100 pass and 101 does not. The 64-bit
    // negation can't overflow.
    auto outside = [](int32_t v, int32_t n) { return v < -int64_t{n} || v > int64_t{n}; };
    if (outside(o.destX, bitmap->width) || outside(o.destY, bitmap->height) || outside(o.originX, bump->width) ||
        outside(o.originY, bump->height) || o.azimuth < -360 || o.azimuth > 360 || o.elevation > 180 ||
        o.depth == 0)
        return 2;
    return RES_SUCCESS;
}

} // namespace

// Bitmaps and options are checked before a field is read. The internal answer 2 becomes success
// here, and tiled then chooses between the two placements.
PX_EXPORT int32_t PXAPI PX_BumpMapBitmap(BitmapDescriptor *bitmap, BitmapDescriptor *bumpBitmap,
                                         const BumpMapOptions *options) {
    int32_t result = CheckBitmapEntry(bitmap, ENTRY_REFUSE_SIGNED);
    if (result == RES_SUCCESS)
        result = CheckBitmapEntry(bumpBitmap, ENTRY_REFUSE_SIGNED);
    if (result == RES_SUCCESS)
        result = CheckRecordEntry(options, sizeof(BumpMapOptions));
    if (result != RES_SUCCESS)
        return result;
    result = CheckBumpMapOptions(bitmap, bumpBitmap, *options);
    if (result != RES_SUCCESS)
        return result == 2 ? RES_SUCCESS : result;
    // A bump map that is the image itself is read from a copy taken before any change.
    BitmapCopy self;
    if (bumpBitmap == bitmap) {
        self.reset(static_cast<BitmapDescriptor *>(AllocMemory(PX_DESCRIPTOR_SIZE)));
        if (!self)
            return RES_NO_MEMORY;
        *self = BitmapDescriptor{};
        // A failed copy leaves the descriptor cleared before BitmapCopy disposes of it, and the
        // failure is reported as lack of memory.
        if (ChangeBitmapOrientation(self.get(), bitmap, PX_DESCRIPTOR_SIZE, 1, 7) != RES_SUCCESS) {
            *self = BitmapDescriptor{};
            return RES_NO_MEMORY;
        }
        bumpBitmap = self.get();
    }
    const BumpMapOptions o = *options;
    BitmapDescriptor *bump = bumpBitmap;
    // The work is finished when this returns, so self, which bump may point into, outlives each
    // use of it.
    return WorkInOrientation(bitmap, 1, [&](BitmapDescriptor *image) {
        return o.tiled ? BumpMapRectImpl(image, bump, o) : BumpMapRegionImpl(image, bump, o);
    });
}
