// Deskew: measure the angle of a page's text lines with the skew search and turn the page
// straight. The search runs on a copy of the page (reduced for large pages), on a band
// mask in which the ink of each line is grown into one band, or on the page itself, and
// on an enlarged copy when that bitmap is too small for the correlation.
#include "document/document.h"
#include "frame/scoped.h"
#include "tone/tone.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace {

constexpr double PI = 3.1415926535;
// The plain search: W = 256 columns, shifts up to 46 rows (atan(46 / 256) = 10.19 degrees).
constexpr int32_t PLAIN_COLUMN_OFFSET = 256;
constexpr int32_t PLAIN_LARGEST_SHIFT = 46;

// The checks every deskew step repeats: bitmap, size, signed samples, flag fields.
int32_t CheckDeskewFlags(uint32_t flags) {
    const uint32_t fill = flags & 0xF0u;
    if (fill != 0 && fill != DESKEW_AUTO_FILL) return RES_INVALID_PARAMETER;
    if ((flags & 0xFu) > DESKEW_MEASURE_ONLY) return RES_INVALID_PARAMETER;
    return RES_SUCCESS;
}

int32_t CheckDeskewBitmap(const BitmapDescriptor *bitmap) {
    if (!bitmap) return RES_NULL_POINTER;
    if (bitmap->size != PX_DESCRIPTOR_SIZE) return RES_INVALID_STRUCT_SIZE;
    return RES_SUCCESS;
}

int32_t CheckDeskewEntry(const BitmapDescriptor *bitmap, uint32_t flags) {
    if (const int32_t r = CheckDeskewBitmap(bitmap); r != RES_SUCCESS) return r;
    if (bitmap->flags & BITMAP_FLAG_SIGNED) return RES_SIGNED_DATA_NOT_SUPPORTED;
    return CheckDeskewFlags(flags);
}

uint32_t RotationMode(uint32_t flags) {
    switch (flags & 0xF000u) {
    case 0x1000u: return 2;
    case 0x2000u: return 4;
    default: return 0;
    }
}

// Shrinks a copy as the plain search wants it, with the kernel silent.
int32_t ReduceForSearch(BitmapDescriptor *copy) {
    int32_t width = 0, height = 0;
    DeskewReducedSize(copy->width, copy->height, &width, &height);
    if (width == copy->width && height == copy->height) return RES_SUCCESS;
    SilentStatusCallback quiet;
    return ResizeBitmapData(copy, width, height, 0);
}

struct Application {
    BitmapDescriptor *analysis;
    BitmapDescriptor *target;
    int32_t *angle;
    ColorValue fill;
    uint32_t flags;
    int32_t largestShift;   // S
    int32_t columnOffset;   // W
    int32_t divisor;        // progress q
    int32_t offset;         // progress o
    bool extended;
};

int32_t Percent(const Application &a, int32_t nominal) { return a.offset + nominal / a.divisor; }

// The search on the analysis bitmap, or on an enlarged copy of it when it is too small.
int32_t RunSearch(const Application &a, uint32_t *scores, int32_t *angle) {
    std::optional<SilentStatusCallback> quiet;
    if (a.extended) quiet.emplace();
    auto search = [&](BitmapDescriptor *b) {
        return a.extended ? SearchSkewShiftExt(b, scores, angle, 0, 100, a.flags, a.columnOffset, a.largestShift)
                          : SearchSkewShift(b, scores, angle, 0, 100, a.flags, a.columnOffset, a.largestShift);
    };
    BitmapDescriptor *analysis = a.analysis;
    if (int64_t{analysis->width} >= 4 * int64_t{a.columnOffset} &&
        int64_t{analysis->height} >= 15 * int64_t{a.largestShift})
        return search(analysis);
    int32_t width = 0, height = 0;
    DeskewSearchSize(analysis->width, analysis->height, a.columnOffset, a.largestShift, &width, &height);
    if (DeskewSearchCopyTooLarge(analysis->width, analysis->height, width, height)) {
        // Stretched that far the rows hold no lines to compare: every shift scores 0.
        std::fill(scores, scores + 2 * static_cast<size_t>(a.largestShift) + 1, 0u);
        *angle = SkewShiftAngle(-a.largestShift, a.columnOffset, analysis->orientation);
        return RES_SUCCESS;
    }
    LocalBitmap enlarged;
    if (IsPackedOneBit(analysis)) {
        // The nearest pixels straight from the packed rows, as the resize would pick them.
        const int32_t result = NearestOneBitCopy(analysis, width, height, &enlarged.d);
        if (result != RES_SUCCESS) return result;
    } else {
        SilentStatusCallback inner;
        const int32_t orientation = analysis->orientation;
        int32_t result = ChangeBitmapOrientation(&enlarged.d, analysis, PX_DESCRIPTOR_SIZE,
                                                 orientation == 0 ? 1 : orientation, 0xF);
        if (result != RES_SUCCESS) return result;
        enlarged.d.orientation = orientation;  // the same stored rows; the search reads the field
        result = ResizeBitmapData(&enlarged.d, width, height, 0);
        if (result != RES_SUCCESS) return result;
    }
    return search(&enlarged.d);
}

}  // namespace

// A 1-bit page is turned as 8-bit grey and thresholded back. The work is done on a copy
// that replaces the page only once every step has succeeded.
int32_t TurnOneBitPageThroughGrey(BitmapDescriptor *target, int32_t angle, uint32_t mode, ColorValue fill,
                                  int32_t start, int32_t end) {
    if (!target->palette) return RES_FAILURE;
    struct PaletteHandle {
        HPALETTE h;
        ~PaletteHandle() {
            if (h) DeleteObject(h);
        }
    } palette{CreatePaletteHandle(target)};
    if (!palette.h) return RES_NO_MEMORY;
    LocalBitmap work;
    int32_t result;
    {
        SilentStatusCallback quiet;
        result = CopyBitmap(&work.d, target, PX_DESCRIPTOR_SIZE);
        if (result == RES_SUCCESS)
            result = ConvertBitmapBits(&work.d, &work.d, PX_DESCRIPTOR_SIZE, 8, CONVERT_LUT_RGB, 0, nullptr, nullptr,
                                       nullptr, nullptr);
    }
    if (result != RES_SUCCESS) return result;
    result = RotateBitmapAboutCenter(&work.d, angle, mode, fill, start, end, work.d.width / 2, work.d.height / 2);
    if (result != RES_SUCCESS) return result;
    {
        SilentStatusCallback quiet;
        result = PX_IntensityDetectBitmap(&work.d, 200, 255, 0xFFFFFF, 0, 0);
        if (result == RES_SUCCESS)
            result = ConvertBitmapBits(&work.d, &work.d, PX_DESCRIPTOR_SIZE, 1, CONVERT_USE_PALETTE, 0, palette.h,
                                       nullptr, nullptr, nullptr);
    }
    if (result != RES_SUCCESS) return result;
    TakeBitmapContents(target, &work.d);
    return RES_SUCCESS;
}

int32_t TurnOneBitPage(BitmapDescriptor *target, int32_t angle, uint32_t mode, ColorValue fill, int32_t start,
                       int32_t end) {
    if (!target->palette) return RES_FAILURE;
    int32_t a = angle % 36000;
    if (a < 0) a += 36000;
    // Nearest pixels (mode 0) of a black-and-white page without a region, turned by at most
    // 45 degrees either way: each pixel keeps its bit, and the uncovered corners take the
    // bit the grey round trip gives the fill, found on a probe of four pixels.
    if (mode != 0 || (a > 4500 && a < 31500) || !IsPackedOneBit(target) || BitmapHasRegion(target) ||
        GetBinaryPolarity(target) == BINARY_POLARITY_NONE)
        return TurnOneBitPageThroughGrey(target, angle, mode, fill, start, end);
    bool fillSet = false;
    {
        // Turned by 180 degrees about its third pixel (the centre of a 4 x 1 page), the
        // probe (0, 1, 0, 0) becomes (fill, 0, 0, 1) through the same steps.
        SilentStatusCallback quiet;
        LocalBitmap probe;
        int32_t result = CreateBitmap(&probe.d, PX_DESCRIPTOR_SIZE, 0, 4, 1, 1, target->colorOrder,
                                      target->palette, 1, nullptr, 0);
        if (result != RES_SUCCESS) {
            probe.d.flags = 0;
            return result;
        }
        probe.d.data[0] = 0x40;
        result = TurnOneBitPageThroughGrey(&probe.d, 18000, 0, fill, 0, 0);
        if (result != RES_SUCCESS) return result;
        const uint8_t bits = probe.d.data[0];
        if (probe.d.bitsPerPixel != 1 || (bits & 0x70u) != 0x10u)
            return TurnOneBitPageThroughGrey(target, angle, mode, fill, start, end);
        fillSet = (bits & 0x80u) != 0;
    }
    // The turn's progress, start and end, is reported before the rows change.
    struct Reports {
        StatusCallback callback;
        void *user;
        int32_t start, end;
        static int32_t Ready(void *data) {
            const auto *r = static_cast<const Reports *>(data);
            if (!r->callback) return RES_SUCCESS;
            if (const int32_t answer = r->callback(r->start, r->user); answer != RES_SUCCESS) return answer;
            return r->end == r->start ? RES_SUCCESS : r->callback(r->end, r->user);
        }
    } reports{nullptr, nullptr, start, end};
    reports.callback = GetStatusCallback(&reports.user);
    const int32_t result =
        TurnOneBitRows(target, a, target->width / 2, target->height / 2, fillSet, Reports::Ready, &reports);
    if (result != RES_SUCCESS) return result;
    MarkBitmapModified(target);
    return RES_SUCCESS;
}

namespace {

// Search, store the angle, choose the fill and turn the target.
int32_t ApplyDeskewWith(const Application &a) {
    if (const int32_t r = CheckDeskewEntry(a.analysis, a.flags); r != RES_SUCCESS) return r;
    auto scores = AllocKernelArray<uint32_t>(2 * static_cast<size_t>(a.largestShift) + 1);
    if (!scores) return RES_NO_MEMORY;
    int32_t angle = 0;
    int32_t result = RunSearch(a, scores.get(), &angle);
    if (result != RES_SUCCESS) return result;
    if (a.angle) *a.angle = angle;

    if ((a.flags & 0xF00u) && a.analysis->height > 0) {
        const double drift = std::fabs(std::tan(angle * PI * 0.01 / 180)) * a.analysis->width / a.analysis->height;
        if (drift <= 0.005) return RES_SUCCESS;
    }
    const bool measureOnly = (a.flags & 0xFu) == DESKEW_MEASURE_ONLY;
    const bool autoFill = (a.flags & 0xF0u) == DESKEW_AUTO_FILL;
    ColorValue fill = autoFill ? 0 : a.fill;
    if (angle != 0 && !measureOnly && autoFill) {
        // The most frequent grey of the whole page, whatever its region.
        uint32_t histogram[256];
        {
            std::optional<SilentStatusCallback> quiet;
            if (a.extended) quiet.emplace();
            RegionSetAside aside(a.target);
            aside.Take();
            result = BuildHistogram256(a.target, histogram, 0, Percent(a, 34), Percent(a, 66));
        }
        if (result != RES_SUCCESS) return result;
        uint32_t level = 0;
        for (uint32_t i = 1; i < 256; ++i)
            if (histogram[i] > histogram[level]) level = i;
        fill = level * 0x010101u;
    }
    if (measureOnly) return RES_SUCCESS;  // the page is left exactly as it was
    const uint32_t mode = RotationMode(a.flags);
    const int32_t start = Percent(a, autoFill ? 67 : 34), end = Percent(a, 100);
    if (a.target->bitsPerPixel == 1) return TurnOneBitPage(a.target, angle, mode, fill, start, end);
    return RotateBitmapAboutCenter(a.target, angle, mode, fill, start, end, a.target->width / 2,
                                   a.target->height / 2);
}

// A black-and-white copy in which the ink of each text line is grown into one band.
int32_t DeskewFromBandMaskWith(Application a) {
    LocalBitmap mask;
    std::optional<SilentStatusCallback> quiet;
    if (a.extended) quiet.emplace();
    int32_t result = CopyBitmap(&mask.d, a.target, PX_DESCRIPTOR_SIZE);
    if (result != RES_SUCCESS) return result;
    if (!a.extended) {
        quiet.emplace();
        result = ReduceForSearch(&mask.d);
        if (result != RES_SUCCESS) return result;
    }
    BitmapDescriptor *copy = &mask.d;
    result = ConvertToGrayBitmap(copy, 8);
    if (result == RES_SUCCESS) result = PX_IntensityDetectBitmap(copy, 128, 255, 0xFFFFFF, 0, 0);
    if (result == RES_SUCCESS)
        result = ConvertBitmapBits(copy, copy, PX_DESCRIPTOR_SIZE, 1, CONVERT_FIXED_PALETTE, 0, nullptr, nullptr,
                                   nullptr, nullptr);
    if (result != RES_SUCCESS) return result;
    uint32_t histogram[256];
    result = BuildHistogram256(copy, histogram, 0, 0, 100);
    if (result != RES_SUCCESS) return result;
    // Shares in thousandths, in 64 bits: a full-size page has millions of pixels.
    const uint64_t black = histogram[0], white = histogram[255], total = black + white;
    const uint64_t blackShare = total ? 1000 * black / total : 0;
    const uint64_t whiteShare = total ? 1000 * white / total : 0;
    const double diagonal = std::sqrt(double(copy->width) * copy->width + double(copy->height) * copy->height);
    const int64_t base = std::clamp<int64_t>(static_cast<int64_t>(diagonal) * 15 / 1200, 5, 15);
    const int64_t side =
        std::clamp<int64_t>((1000 - static_cast<int64_t>(std::min(blackShare, whiteShare))) * base / 900, 5, 15);
    // Grow the colour that covers less of the page: the ink.
    result = blackShare > whiteShare ? PX_MaxFilterBitmap(copy, static_cast<int32_t>(side))
                                     : PX_MinFilterBitmap(copy, static_cast<int32_t>(side));
    if (result != RES_SUCCESS) return result;
    quiet.reset();
    a.analysis = copy;
    return ApplyDeskewWith(a);
}

}  // namespace

void DeskewReducedSize(int32_t width, int32_t height, int32_t *reducedWidth, int32_t *reducedHeight) {
    int32_t divisor = 1;
    if (width > 2000 && height > 2000)
        divisor = 4;
    else if (width > 1000 && height > 1000)
        divisor = 2;
    *reducedWidth = width / divisor;
    *reducedHeight = height / divisor;
}

void DeskewSearchSize(int32_t width, int32_t height, int32_t columnOffset, int32_t largestShift,
                      int32_t *searchWidth, int32_t *searchHeight) {
    const int64_t w = std::max(width, 1), h = std::max(height, 1);
    const int64_t fourW = 4 * int64_t{columnOffset}, fifteenS = 15 * int64_t{largestShift};
    const int64_t w1 = w * fifteenS / h;
    int64_t outW, outH;
    if (fourW > w1) {
        outW = fourW;
        outH = h * fourW / w;
    } else {
        outW = w1;
        outH = fifteenS;
    }
    *searchWidth = static_cast<int32_t>(std::clamp<int64_t>(outW, 1, INT32_MAX));
    *searchHeight = static_cast<int32_t>(std::clamp<int64_t>(outH, 1, INT32_MAX));
}

bool DeskewSearchCopyTooLarge(int32_t width, int32_t height, int32_t searchWidth, int32_t searchHeight) {
    const int64_t copy = int64_t{searchWidth} * searchHeight;
    const int64_t own = int64_t{std::max(width, 0)} * std::max(height, 0);
    return copy > DESKEW_SEARCH_PIXELS && copy > 4 * own;
}

int32_t DeskewImpl(BitmapDescriptor *bitmap, int32_t *angle, ColorValue fill, uint32_t flags) {
    if (const int32_t r = CheckDeskewBitmap(bitmap); r != RES_SUCCESS) return r;
    NormalizeBitRange(bitmap);
    if (const int32_t r = CheckDeskewEntry(bitmap, flags); r != RES_SUCCESS) return r;
    Application a{bitmap, bitmap, angle, fill, flags, PLAIN_LARGEST_SHIFT, PLAIN_COLUMN_OFFSET, 1, 0, false};
    if (flags & 0xF0000u) return DeskewFromBandMaskWith(a);
    LocalBitmap copy;
    int32_t result;
    if (IsPackedOneBit(bitmap)) {
        // The reduced copy picked straight from the packed rows.
        int32_t width = 0, height = 0;
        DeskewReducedSize(bitmap->width, bitmap->height, &width, &height);
        result = NearestOneBitCopy(bitmap, width, height, &copy.d);
    } else {
        result = CopyBitmap(&copy.d, bitmap, PX_DESCRIPTOR_SIZE);
        if (result == RES_SUCCESS) result = ReduceForSearch(&copy.d);
    }
    if (result != RES_SUCCESS) return result;
    a.analysis = &copy.d;
    return ApplyDeskewWith(a);
}

PX_EXPORT int32_t PXAPI PX_DeskewBitmap(BitmapDescriptor *bitmap, int32_t *angle, ColorValue fill, uint32_t flags) {
    return DeskewImpl(bitmap, angle, fill, flags);
}

PX_EXPORT int32_t PXAPI PX_DeskewBitmapExt(BitmapDescriptor *bitmap, int32_t *angle, uint32_t largestAngle,
                                           uint32_t stepAngle, ColorValue fill, uint32_t flags) {
    if (const int32_t r = CheckDeskewEntry(bitmap, flags); r != RES_SUCCESS) return r;
    if (largestAngle > 4500 || stepAngle > largestAngle) return RES_INVALID_PARAMETER;
    // A step of 0 gives no column offset at all, and 90 degrees or more no meaningful one.
    if (stepAngle == 0 || stepAngle >= 900) return RES_INVALID_PARAMETER;
    // The largest angle is kept below the angle of the page's diagonal to its nearer side.
    double diagonal = 0;
    if (bitmap->width > 0 && bitmap->height > 0) {
        const double w = bitmap->width, h = bitmap->height;
        diagonal = std::trunc(std::min(std::atan(w / h), std::atan(h / w)) * 18000 / PI);
    }
    const double largest = std::min(diagonal, static_cast<double>(largestAngle));
    const double columns = std::ceil(1 / std::fabs(std::tan(stepAngle * PI / 1800)));
    const double shifts = std::ceil(columns * std::fabs(std::tan(largest * PI / 18000)));
    Application a{bitmap, bitmap, angle, fill, flags, static_cast<int32_t>(shifts), static_cast<int32_t>(columns),
                  1, 0, true};
    if (flags & 0xF0000u) return ApplyDeskewWith(a);
    a.divisor = 2;
    a.offset = 50;
    return DeskewFromBandMaskWith(a);
}
