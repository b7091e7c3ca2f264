// Multiscale enhancement: a Laplacian pyramid whose detail layers pass through contrast
// curves before the image is rebuilt from them.
#include "frame/scoped.h"
#include "medical/medical.h"

#include <algorithm>
#include <cmath>

namespace {

// Splits a bitmap into ever smaller levels, keeps what each reduction lost as two difference
// bitmaps, bends those differences through a contrast curve and adds them back from the smallest
// level up. The exported function settles how signed samples are read and passes the work to
// MultiScaleEnhancementImpl, which runs both passes on a private copy. The first pass fills the
// difference sets from the largest level down; the second consumes them in reverse, so both must
// agree on sizes and level numbers. Small owner types release bitmaps and restore the status
// callback on early returns. The caller's pixels are written once, after the last progress step
// has succeeded.
constexpr uint32_t kFineDefault = 3, kFineGainDefault = 170, kCoarseDefault = 5, kCoarseGainDefault = 140;
constexpr uint32_t kMethodMask = 0x3u;

// A bitmap held by the worker, freed unless handed on.
struct HeldBitmap {
    BitmapDescriptor d{};
    ~HeldBitmap() { Free(); }
    // Clearing the descriptor after the release makes a second Free, including the destructor's,
    // do nothing. Pixels are handed on by copying d and then resetting it, as the first pass does
    // with its level bitmap.
    void Free() {
        if (d.flags & BITMAP_FLAG_ALLOCATED) FreeBitmap(&d);
        d = BitmapDescriptor{};
    }
};

// L + 1 detail bitmaps of one kind, freed on every path.
struct LevelSet {
    // The destructor tests the flags of each slot, even those the first pass never reached, so a
    // slot must not look allocated before it is filled. Its body runs before items is destroyed,
    // so the bitmaps go before the array that describes them.
    KernelBuffer<BitmapDescriptor> items;
    size_t count = 0;
    bool Allocate(size_t n) {
        items.reset(static_cast<BitmapDescriptor *>(AllocMemoryFlags(sizeof(BitmapDescriptor) * std::max<size_t>(n, 1), 1)));
        count = items ? n : 0;
        return items != nullptr;
    }
    BitmapDescriptor &operator[](size_t i) { return items.get()[i]; }
    void Free(size_t i) {
        if ((*this)[i].flags & BITMAP_FLAG_ALLOCATED) FreeBitmap(&(*this)[i]);
        (*this)[i] = BitmapDescriptor{};
    }
    ~LevelSet() {
        for (size_t i = 0; i < count; ++i) Free(i);
    }
};

// Gives the caller's status callback back on every exit (the progress record silenced it).
struct CallbackBack {
    ProgressRange *record;
    // Construct this only after InitProgress has succeeded, and declare it after the record, so
    // that the record still exists when the destructor reads it.
    ~CallbackBack() {
        if (record->callback) SetStatusCallback(record->callback, record->userData, nullptr, nullptr);
    }
};

uint32_t ExpandFlag(uint32_t method) { return method == 1 ? 2u : (method == 2 ? 4u : 0u); }

// The half size is rounded up, so 5 becomes 3, 4 becomes 2 and a side of 1 stays 1; no side
// reaches 0 however many levels run.
int32_t Reduce(BitmapDescriptor *image, uint32_t method) {
    if (method == 0) return PyramidReduce(image);
    return ResizeBitmapData(image, static_cast<int32_t>((image->width + 1.0) * 0.5),
                            static_cast<int32_t>((image->height + 1.0) * 0.5), 1);
}

// The target size must be passed in, since it cannot be told from the reduced one: sides of 5 and
// 6 both reduce to 3.
int32_t Expand(BitmapDescriptor *image, int32_t width, int32_t height, uint32_t method) {
    if (method == 0) return PyramidExpand(image, width, height);
    return ResizeBitmapData(image, width, height, ExpandFlag(method));
}

}  // namespace

// Rounds the base 2 logarithm of the longer side up: 600 pixels give 9.23 and so 10 levels. A side
// of 1 or less gives 0, and then both passes are skipped.
int32_t EnhancementLevels(int32_t width, int32_t height) {
    const int32_t side = std::max(width, height);
    if (side <= 1) return 0;
    return static_cast<int32_t>(std::ceil(std::log(static_cast<double>(side)) / std::log(2.0)));
}

// Each entry is position^exponent times the level's gain, scaled to 0..n - 1. n must be at least
// 2, because n - 1 is a divisor. Gains are percentages, so 170 multiplies by 1.7.
void BuildEnhancementCurve(uint32_t *curve, uint32_t n, uint32_t contrast, uint32_t flags, int32_t levels,
                           int32_t level, uint32_t fineLevels, uint32_t fineGain, uint32_t coarseLevels,
                           uint32_t coarseGain) {
    const double fine = fineLevels == MULTISCALE_DEFAULT ? kFineDefault : fineLevels;
    const double g = (fineGain == MULTISCALE_DEFAULT ? kFineGainDefault : fineGain) * 0.01;
    const double coarse = coarseLevels == MULTISCALE_DEFAULT ? kCoarseDefault : coarseLevels;
    const double h = (coarseGain == MULTISCALE_DEFAULT ? kCoarseGainDefault : coarseGain) * 0.01;
    // Contrast 0 gives exponent 1, a straight line; higher contrast lowers the exponent and lifts
    // small differences most. With contrast 5000, n = 256 and no gain, entry 64 becomes 128.
    const double exponent = 1.0 - std::min(contrast, 10000u) * 0.0001;
    const double top = static_cast<double>(n - 1);
    // The gains fall off with the level in double precision: level / F is a fraction.
    double factor = 1.0;
    // The gain is full at level 0 and fades to 1 at level F: with 170 percent over 3 levels the
    // factors are 1.7, 1.42 and 1.19, and level 3 is untouched.
    if ((flags & MULTISCALE_STRENGTHEN_FINE) && level < fine) factor *= std::pow(g, 1.0 - level / fine);
    // The exponent is negative here, so a gain above 100 percent weakens. With 10 levels, 140
    // percent and 5 coarse levels, level 5 gets 1.4^-0.2 = 0.93 and level 9 gets 1/1.4 = 0.71.
    if ((flags & MULTISCALE_WEAKEN_COARSE) && level >= levels - coarse)
        factor *= std::pow(h, (levels - coarse - level - 1) / coarse);
    for (uint32_t i = 0; i < n; ++i) {
        const double x = i / top;
        // The clamp keeps a gain above 1 from producing an entry beyond n - 1.
        const double y = std::clamp(std::pow(x, exponent) * factor, 0.0, 1.0);
        curve[i] = static_cast<uint32_t>(top * y + 0.5);
    }
}

// Expects a non-null bitmap whose samples are read as unsigned. Returns 1 on success; any other
// answer from a step, progress included, ends the work at once.
int32_t MultiScaleEnhancementImpl(BitmapDescriptor *bitmap, uint32_t contrast, uint32_t fineLevels, uint32_t fineGain,
                                  uint32_t coarseLevels, uint32_t coarseGain, uint32_t flags, int32_t start,
                                  int32_t end) {
    uint32_t bits = 8, channels = 1;
    {
        RowAccessPtr probe;
        const int32_t answer = OpenScopedRowAccess(bitmap, ROW_ACCESS_WHOLE, &probe);
        if (answer != 1) return answer;
        bits = GetRowWorkBitsPerChannel(probe.get());
        channels = GetRowWorkChannels(probe.get());
    }
    const int32_t levels = EnhancementLevels(bitmap->width, bitmap->height);
    // A count must lie in 1..levels unless it is the default marker, and it is checked only when
    // its flag is set, so unused counts may hold anything.
    auto outside = [levels](uint32_t count) {
        return count != MULTISCALE_DEFAULT && (count == 0 || count > static_cast<uint32_t>(levels));
    };
    if ((flags & MULTISCALE_STRENGTHEN_FINE) && outside(fineLevels)) return RES_INVALID_PARAMETER;
    if ((flags & MULTISCALE_WEAKEN_COARSE) && outside(coarseLevels)) return RES_INVALID_PARAMETER;
    contrast = std::min(contrast, 10000u);
    const uint32_t method = flags & kMethodMask;
    const bool perLevel = (flags & (MULTISCALE_STRENGTHEN_FINE | MULTISCALE_WEAKEN_COARSE)) != 0;

    ProgressRange record{};
    int32_t answer = InitProgress(&record, start, end, 100, bitmap);
    if (answer != 1) return answer;
    CallbackBack callbackBack{&record};
    // The first pass gets nine tenths of the progress range and the rebuild the rest: 0..100
    // splits at 90.
    const int32_t mid = start + static_cast<int32_t>((end - start) * 0.9 + 0.5);

    // The curve needs one entry per sample value: 12-bit grey works in 16-bit words but takes 4096
    // entries, while 16-bit colour channels take 65536.
    const uint32_t n = (channels == 1 && bits == 16) ? (1u << bitmap->bitsPerPixel) : (1u << bits);
    auto curve = AllocKernelArray<uint32_t>(n);
    if (!curve) return RES_NO_MEMORY;
    // Without the fine or coarse flag the gain is 1 at every level, so one curve serves them all.
    if (!perLevel)
        BuildEnhancementCurve(curve.get(), n, contrast, flags, levels, 0, fineLevels, fineGain, coarseLevels, coarseGain);

    // The work runs on a copy (of the region's rectangle, without its region) turned to
    // orientation 1, so the caller's bitmap changes only when the result is pasted back
    // at the end (the paste takes corners in that view).
    const bool region = BitmapHasRegion(bitmap) != 0;
    const bool upright = bitmap->orientation == BITMAP_ORIENTATION_TOP_LEFT || bitmap->orientation == 0;
    RECT bounds{0, 0, bitmap->width, bitmap->height};
    HeldBitmap image;
    if (upright && region) {
        GetBitmapRegionBounds(bitmap, nullptr, &bounds);
        // For an empty rectangle nothing is copied and answer keeps the 1 from InitProgress; the
        // bounds test below then ends the call as a success.
        if (bounds.right > bounds.left && bounds.bottom > bounds.top)
            answer = CopyBitmapRect(&image.d, bitmap, PX_DESCRIPTOR_SIZE, bounds.left, bounds.top,
                                    bounds.right - bounds.left, bounds.bottom - bounds.top);
    } else {
        answer = CopyBitmap(&image.d, bitmap, PX_DESCRIPTOR_SIZE);
        if (answer == 1 && !upright)
            answer = ChangeBitmapOrientation(nullptr, &image.d, PX_DESCRIPTOR_SIZE, BITMAP_ORIENTATION_TOP_LEFT, 0);
        if (answer == 1 && region) {
            // Turning the copy can swap width and height, so the bounds are taken again from the
            // turned copy.
            bounds = RECT{0, 0, image.d.width, image.d.height};
            GetBitmapRegionBounds(&image.d, nullptr, &bounds);
            if (bounds.right > bounds.left && bounds.bottom > bounds.top)
                answer = CropBitmap(&image.d, bounds.left, bounds.top, bounds.right - bounds.left,
                                    bounds.bottom - bounds.top);
        }
    }
    if (answer != 1) return answer;
    if (bounds.right <= bounds.left || bounds.bottom <= bounds.top) return StepProgress(&record, end);  // no pixel
    if (region && (answer = FreeBitmapRegion(&image.d)) != 1) return answer;
    const int32_t width = image.d.width, height = image.d.height;

    // Unsigned samples cannot hold a signed difference, so it is split in two: image 120 over
    // prediction 100 goes to P as 20, image 90 under it goes to Q as 10.
    LevelSet above, below;  // P: image over its prediction; Q: prediction over the image
    if (!above.Allocate(static_cast<size_t>(levels) + 1) || !below.Allocate(static_cast<size_t>(levels) + 1))
        return RES_NO_MEMORY;

    double total = 0;
    for (int32_t j = 0; j < levels; ++j) total += std::ldexp(1.0, 2 * j);
    int32_t s = start;
    // Level l has about 4^(levels - 1 - l) units of the work. With 3 levels the shares are 16, 4
    // and 1 of 21, so 0..90 ends its steps at 69, 86 and 90. It reads s by reference, so each loop
    // must set s = e before the next call.
    auto share = [&](int32_t l, int32_t from, int32_t limit) {
        return std::min(static_cast<int32_t>(s + std::ldexp(1.0, 2 * (levels - 1 - l)) / total * (limit - from) + 0.5),
                        limit);
    };

    for (int32_t l = 0; l < levels; ++l) {
        const int32_t e = share(l, start, mid);
        auto at = [&](int32_t percent) { return s + (e - s) * percent / 100; };
        const int32_t w = image.d.width, h = image.d.height;
        HeldBitmap level, prediction;
        // The unsmoothed level is kept here, because image is smoothed and reduced in place and
        // becomes the input of the next pass.
        if ((answer = CopyBitmap(&level.d, &image.d, PX_DESCRIPTOR_SIZE)) != 1) return answer;
        if ((answer = BinomialSmoothBitmap(&image.d)) != 1) return answer;
        if ((answer = StepProgress(&record, at(40))) != 1) return answer;
        if ((answer = Reduce(&image.d, method)) != 1) return answer;
        if ((answer = StepProgress(&record, at(45))) != 1) return answer;
        if ((answer = CopyBitmap(&prediction.d, &image.d, PX_DESCRIPTOR_SIZE)) != 1) return answer;
        if ((answer = Expand(&prediction.d, w, h, method)) != 1) return answer;
        if ((answer = StepProgress(&record, at(50))) != 1) return answer;
        BitmapDescriptor &p = above[static_cast<size_t>(l)];
        if ((answer = CopyBitmap(&p, &prediction.d, PX_DESCRIPTOR_SIZE)) != 1) return answer;
        answer = PX_CombineBitmapExt(&p, 0, 0, prediction.d.width, prediction.d.height, &level.d, 0, 0,
                                     COMBINE_SRC_MINUS_DST);
        if (answer != 1) return answer;
        if ((answer = StepProgress(&record, at(65))) != 1) return answer;
        if (perLevel)
            BuildEnhancementCurve(curve.get(), n, contrast, flags, levels, l, fineLevels, fineGain, coarseLevels,
                                  coarseGain);
        // P and Q go through the same curve, so differences up and down are strengthened alike.
        if ((answer = PX_RemapBitmapIntensity(&p, curve.get(), n, 0)) != 1) return answer;
        if ((answer = StepProgress(&record, at(75))) != 1) return answer;
        BitmapDescriptor &q = below[static_cast<size_t>(l)];
        q = level.d;  // takes the level's pixels over
        // Without this reset the level's destructor would free the pixels that q now owns.
        level.d = BitmapDescriptor{};
        answer = PX_CombineBitmapExt(&q, 0, 0, q.width, q.height, &prediction.d, 0, 0, COMBINE_SRC_MINUS_DST);
        if (answer != 1) return answer;
        if ((answer = StepProgress(&record, at(90))) != 1) return answer;
        if ((answer = PX_RemapBitmapIntensity(&q, curve.get(), n, 0)) != 1) return answer;
        if ((answer = StepProgress(&record, e)) != 1) return answer;
        s = e;
    }

    // Starts from the smallest image left by the first pass. Each turn expands it with the same
    // method that made the prediction, then applies prediction + P - Q, undoing the split.
    for (int32_t l = levels - 1; l >= 0; --l) {
        const int32_t e = share(l, mid, end);
        BitmapDescriptor &p = above[static_cast<size_t>(l)];
        BitmapDescriptor &q = below[static_cast<size_t>(l)];
        if ((answer = Expand(&image.d, p.width, p.height, method)) != 1) return answer;
        if ((answer = StepProgress(&record, s + (e - s) * 20 / 100)) != 1) return answer;
        answer = PX_CombineBitmapExt(&image.d, 0, 0, image.d.width, image.d.height, &p, 0, 0, COMBINE_ADD);
        if (answer != 1) return answer;
        if ((answer = StepProgress(&record, s + (e - s) * 80 / 100)) != 1) return answer;
        // Each difference bitmap is released as soon as it has been applied, so memory use falls
        // as the image grows.
        above.Free(static_cast<size_t>(l));
        answer = PX_CombineBitmapExt(&image.d, 0, 0, image.d.width, image.d.height, &q, 0, 0, COMBINE_DST_MINUS_SRC);
        if (answer != 1) return answer;
        if ((answer = StepProgress(&record, e)) != 1) return answer;
        below.Free(static_cast<size_t>(l));
        s = e;
    }
    if ((answer = StepProgress(&record, end)) != 1) return answer;

    // The result goes back through the caller's region; the paste reports nothing.
    {
        SilentStatusCallback silent;
        // The destination counts as zero and is ORed with the source, which amounts to a plain
        // copy.
        answer = PX_CombineBitmapExt(bitmap, bounds.left, bounds.top, width, height, &image.d, 0, 0,
                                     COMBINE_OR | COMBINE_DST_ZERO);
    }
    if (answer != 1) return answer;
    MarkBitmapModified(bitmap);
    return 1;
}

PX_EXPORT int32_t PXAPI PX_MultiScaleEnhancementBitmap(BitmapDescriptor *bitmap, uint32_t contrast,
                                                       uint32_t fineLevels, uint32_t fineGain, uint32_t coarseLevels,
                                                       uint32_t coarseGain, MultiScaleFlags flags) {
    if (!bitmap) return RES_NULL_POINTER;
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    if (!(bitmap->flags & BITMAP_FLAG_SIGNED))
        return MultiScaleEnhancementImpl(bitmap, contrast, fineLevels, fineGain, coarseLevels, coarseGain, flags, 0,
                                         100);
    // Signed data are enhanced in their offset reading; the same pixels go back to the
    // signed reading afterwards (the worker leaves them unchanged when it fails).
    int32_t answer = ConvertSignedToUnsigned(bitmap, SIGNED_TO_UNSIGNED_OFFSET);
    if (answer != 1) return answer;
    answer = MultiScaleEnhancementImpl(bitmap, contrast, fineLevels, fineGain, coarseLevels, coarseGain, flags, 0, 100);
    // The conversion back runs even when the enhancement failed, or the caller would be left with
    // offset samples. A failure of the enhancement takes precedence in the answer.
    const int32_t back = OffsetBackToSigned(bitmap);
    return answer != 1 ? answer : back;
}
