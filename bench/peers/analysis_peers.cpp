// Side-by-side cases of shape analysis on the generated A4 scan of the document cases (300
// dpi, 2480 x 3508, 1 bit) and on 2 x 2 such sheets, one thread.
// The ink is the object: a region of the ink pixels for the region measures, white strokes
// on black in 1 bit for the thinning, the grey page for the weighted moments.
#include "bench/peers/peer_bench.h"
#include "platform/view/region_record.h"
#include "platform/view/span_engine.h"
#include "tests/support/document_pages.h"

#include <opencv2/imgproc.hpp>
#ifdef PX_PEER_XIMGPROC
#include <opencv2/ximgproc.hpp>
#endif
#ifdef PX_PEER_LEPTONICA
#include <leptonica/allheaders.h>
#endif

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace {

using pxpeers::BestMs;
using pxpeers::kRuns;
using pxpeers::Outcome;
using pxpeers::PeerBitmap;

// The shared generated scan (text, ruled lines, specks, punch holes, scanner bands, turned
// 2 degrees) on `sheets` x `sheets` sheets as grey levels, 255 paper and 0 ink; made once
// per size.
const cv::Mat &GreyPage(int sheets) {
    static std::map<int, cv::Mat> pages;
    cv::Mat &page = pages[sheets];
    if (page.empty()) {
        const pxtest::OneBitScan scan = pxtest::A4Scan(sheets, sheets);
        page.create(scan.height, scan.width, CV_8UC1);
        for (int y = 0; y < scan.height; ++y) {
            const uint8_t *row = scan.rows.data() + static_cast<size_t>(y) * scan.bytesPerLine;
            for (int x = 0; x < scan.width; ++x) page.at<uint8_t>(y, x) = (row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
        }
    }
    return page;
}

// Ink 255, paper 0.
cv::Mat InkMask(int sheets) {
    cv::Mat ink;
    cv::threshold(GreyPage(sheets), ink, 127, 255, cv::THRESH_BINARY_INV);
    return ink;
}

// The nonzero pixels of a mask as a region record.
RegionData *MaskRecord(const cv::Mat &mask) {
    pxview::RecordBuilder builder;
    pxview::BeginRecord(builder, 0);
    for (int y = 0; y < mask.rows; ++y) {
        const uint8_t *row = mask.ptr<uint8_t>(y);
        for (int x = 0; x < mask.cols;) {
            if (!row[x]) {
                ++x;
                continue;
            }
            const int first = x;
            while (x < mask.cols && row[x]) ++x;
            pxview::AddRecordSpan(builder, first, x);
        }
        pxview::EndRecordRow(builder);
    }
    return pxview::FinishRecord(builder);
}

// The bitmap's region over its area as a mask (255 inside).
cv::Mat RegionMask(const BitmapDescriptor &b) {
    cv::Mat mask(b.height, b.width, CV_8UC1, cv::Scalar(0));
    for (int y = 0; y < b.height; ++y) {
        const int32_t *spans = nullptr;
        const uint32_t values = pxview::RecordRow(b.regionData, y, &spans);
        for (uint32_t k = 0; k + 1 < values; k += 2)
            for (int32_t x = std::max(spans[k], 0); x < std::min(spans[k + 1], b.width); ++x) mask.at<uint8_t>(y, x) = 255;
    }
    return mask;
}

const cv::Mat kCross = cv::getStructuringElement(cv::MORPH_CROSS, cv::Size(3, 3));

// The border ring of the peer: the mask less its erosion by the cross, outside counting as
// paper.
void PeerRing(const cv::Mat &mask, cv::Mat &eroded, cv::Mat &ring) {
    cv::erode(mask, eroded, kCross, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::subtract(mask, eroded, ring);
}

// A 1-bit page of the sheets' size (black and white palette) carrying the ink as its region.
struct RegionPage {
    PeerBitmap bitmap;
    pxview::RecordPtr region;
    cv::Mat ink;
    explicit RegionPage(int sheets)
        : bitmap(InkMask(sheets).cols, InkMask(sheets).rows, 1), region(MaskRecord(InkMask(sheets))),
          ink(InkMask(sheets)) {}
    void Install() {
        FreeRegionData(bitmap.d.regionData);
        bitmap.d.regionData = CopyRegionRecord(region.get());
    }
};

// Ours counts the ring of the region's spans; the peer erodes the 8-bit mask, subtracts and
// counts.
Outcome Perimeter(int sheets) {
    Outcome o;
    RegionPage page(sheets);
    page.Install();
    uint32_t length = 0;
    const int32_t answer = PX_GetRgnPerimeterLength(&page.bitmap.d, nullptr, &length);
    cv::Mat eroded, ring;
    PeerRing(page.ink, eroded, ring);
    const int peer = cv::countNonZero(ring);
    o.agreed = answer == RES_SUCCESS && static_cast<int>(length) == peer;
    o.check = "length " + std::to_string(length) + (o.agreed ? " equal" : " against " + std::to_string(peer));
    o.oursMs = BestMs(kRuns, [&] { PX_GetRgnPerimeterLength(&page.bitmap.d, nullptr, &length); });
    o.peerMs = BestMs(kRuns, [&] {
        PeerRing(page.ink, eroded, ring);
        cv::countNonZero(ring);
    });
    return o;
}

// Ours grows the region record by 5 layers (and keeps what reaches past the bitmap); the
// peer dilates the 8-bit mask 5 times with the cross.
Outcome Grow5(int sheets) {
    Outcome o;
    RegionPage page(sheets);
    page.Install();
    const int32_t answer = PX_ResizeBitmapRgn(&page.bitmap.d, 5, 1, 0);
    cv::Mat grown;
    cv::dilate(page.ink, grown, kCross, cv::Point(-1, -1), 5, cv::BORDER_CONSTANT, cv::Scalar(0));
    pxpeers::Compare(o, RegionMask(page.bitmap.d), grown, 0);
    if (answer != RES_SUCCESS) o.agreed = false;
    o.oursMs = BestMs(kRuns, [&] { page.Install(); }, [&] { PX_ResizeBitmapRgn(&page.bitmap.d, 5, 1, 0); });
    o.peerMs = BestMs(kRuns, [&] {
        cv::dilate(page.ink, grown, kCross, cv::Point(-1, -1), 5, cv::BORDER_CONSTANT, cv::Scalar(0));
    });
    return o;
}

void FreePoints(POINT *&points) {
    if (!points) return;
    GlobalUnlock(GlobalHandle(points));
    GlobalFree(GlobalHandle(points));
    points = nullptr;
}

// Ours lists the ring's pixels into a global block; the peer erodes, subtracts and lists
// the nonzero pixels (both in raster order).
Outcome Contour(int sheets) {
    Outcome o;
    RegionPage page(sheets);
    page.Install();
    POINT *points = nullptr;
    uint32_t count = 0;
    const int32_t answer = PX_GetRgnContourPoints(&page.bitmap.d, nullptr, &points, &count);
    cv::Mat eroded, ring;
    std::vector<cv::Point> peer;
    PeerRing(page.ink, eroded, ring);
    cv::findNonZero(ring, peer);
    o.agreed = answer == RES_SUCCESS && count == peer.size();
    for (uint32_t i = 0; o.agreed && i < count; ++i)
        o.agreed = points[i].x == peer[i].x && points[i].y == peer[i].y;
    o.check = std::to_string(count) + (o.agreed ? " equal points" : " points, differing");
    FreePoints(points);
    o.oursMs = BestMs(kRuns, [&] { FreePoints(points); },
                      [&] { PX_GetRgnContourPoints(&page.bitmap.d, nullptr, &points, &count); });
    FreePoints(points);
    o.peerMs = BestMs(kRuns, [&] {
        PeerRing(page.ink, eroded, ring);
        cv::findNonZero(ring, peer);
    });
    return o;
}

// Ours: centre, angle and moment ratio of the grey page weighted by its levels, in fixed
// units; the peer's spatial and central moments of the same page give the same quantities.
Outcome WeightedObjectInfo(int sheets) {
    Outcome o;
    const cv::Mat &grey = GreyPage(sheets);
    PeerBitmap page(grey.cols, grey.rows, 8, BITMAP_ORDER_GRAY);
    page.CopyFrom(grey);
    int32_t cx = 0, cy = 0, angle = 0, ratio = 0;
    const int32_t answer = PX_GetObjectInfo(&page.d, &cx, &cy, &angle, &ratio, 1);
    cv::Moments m = cv::moments(grey, false);
    const double theta = 0.5 * std::atan2(2 * m.mu11, m.mu20 - m.mu02);
    const auto peerCx = static_cast<int32_t>(100 * (m.m10 / m.m00)), peerCy = static_cast<int32_t>(100 * (m.m01 / m.m00));
    const auto peerAngle = static_cast<int32_t>(theta * 18000 / 3.1415926535);
    o.agreed = answer == RES_SUCCESS && std::abs(cx - peerCx) <= 1 && std::abs(cy - peerCy) <= 1 &&
               std::abs(angle - peerAngle) <= 1;
    o.check = "centre " + std::to_string(cx) + ", " + std::to_string(cy) + " angle " + std::to_string(angle) +
              (o.agreed ? " within 1" : " against " + std::to_string(peerCx) + ", " + std::to_string(peerCy) + " " +
                                            std::to_string(peerAngle));
    o.oursMs = BestMs(kRuns, [&] { PX_GetObjectInfo(&page.d, &cx, &cy, &angle, &ratio, 1); });
    o.peerMs = BestMs(kRuns, [&] { m = cv::moments(grey, false); });
    return o;
}

// The ink as white strokes on black in 1 bit (index 1 white), the objects of the thinning.
void InkBits(const cv::Mat &ink, BitmapDescriptor &d) {
    for (int y = 0; y < ink.rows; ++y) {
        uint8_t *row = d.data + static_cast<size_t>(y) * d.bytesPerLine;
        std::memset(row, 0, static_cast<size_t>(d.bytesPerLine));
        const uint8_t *in = ink.ptr<uint8_t>(y);
        for (int x = 0; x < ink.cols; ++x)
            if (in[x]) row[x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
    }
}

cv::Mat BitsMask(const BitmapDescriptor &d) {
    cv::Mat mask(d.height, d.width, CV_8UC1);
    for (int y = 0; y < d.height; ++y) {
        const uint8_t *row = d.data + static_cast<size_t>(y) * d.bytesPerLine;
        for (int x = 0; x < d.width; ++x) mask.at<uint8_t>(y, x) = (row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
    }
    return mask;
}

// Our thinning of the 1-bit page against `peer` on the same strokes; the pixels that differ
// are counted, not required to be equal (the rules differ as the case names say).
Outcome Thinning(int sheets, const std::function<void(const cv::Mat &, cv::Mat &)> &peer, double tolerance,
                 const std::function<void()> &peerTimed) {
    Outcome o;
    const cv::Mat ink = InkMask(sheets);
    PeerBitmap page(ink.cols, ink.rows, 1);
    InkBits(ink, page.d);
    const int32_t answer = PX_SkeletonBitmap(&page.d, 128);
    cv::Mat thinned;
    peer(ink, thinned);
    cv::Mat differ;
    cv::compare(BitsMask(page.d), thinned, differ, cv::CMP_NE);
    const double share = 100.0 * cv::countNonZero(differ) / cv::countNonZero(ink);
    o.agreed = answer == RES_SUCCESS && share <= tolerance;
    char text[64];
    std::snprintf(text, sizeof text, "%.2f%% of ink pixels differ", share);
    o.check = text;
    const int runs = 3;
    o.oursMs = BestMs(runs, [&] { InkBits(ink, page.d); }, [&] { PX_SkeletonBitmap(&page.d, 128); });
    o.peerMs = BestMs(runs, peerTimed);
    return o;
}

#ifdef PX_PEER_XIMGPROC
// The same deletion test with the two stages in the other order (the peer's first stage
// keeps the pixels whose N, E, S or E, S, W are all objects), and at the page's edge the
// peer counts what lies beyond as background where ours repeats the edge pixels. On the
// page turned half a turn ours runs the peer's order, and on a page framed by one pixel of
// background the edges agree: that result, turned back, must equal the peer's pixel for
// pixel. The time is of ours and the peer on the page as it is.
Outcome ThinningZhangSuen(int sheets) {
    const cv::Mat ink = InkMask(sheets);
    cv::Mat framed, thinned, turned;
    cv::copyMakeBorder(ink, framed, 1, 1, 1, 1, cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::ximgproc::thinning(framed, thinned, cv::ximgproc::THINNING_ZHANGSUEN);
    cv::rotate(framed, turned, cv::ROTATE_180);
    PeerBitmap check(framed.cols, framed.rows, 1);
    InkBits(turned, check.d);
    const int32_t answer = PX_SkeletonBitmap(&check.d, 128);
    cv::Mat ours;
    cv::rotate(BitsMask(check.d), ours, cv::ROTATE_180);
    Outcome o;
    pxpeers::Compare(o, ours, thinned, 0);
    o.check += " (framed page turned half a turn)";
    if (answer != RES_SUCCESS) o.agreed = false;
    PeerBitmap page(ink.cols, ink.rows, 1);
    o.oursMs = BestMs(3, [&] { InkBits(ink, page.d); }, [&] { PX_SkeletonBitmap(&page.d, 128); });
    o.peerMs = BestMs(3, [&] { cv::ximgproc::thinning(ink, thinned, cv::ximgproc::THINNING_ZHANGSUEN); });
    return o;
}
PX_PEER_CASE(ThinPageXimgproc, "thinning A4 1-bit / ximgproc") { return ThinningZhangSuen(1); }
PX_PEER_CASE(ThinSheetsXimgproc, "thinning 2x2 A4 1-bit / ximgproc") { return ThinningZhangSuen(2); }
#endif

#ifdef PX_PEER_LEPTONICA
// Another thinning rule (connectivity-preserving structuring elements, 4-connected lines)
// on the same strokes: the pixel counts differ by design, only the time is compared.
Pix *InkPix(const cv::Mat &ink) {
    Pix *pix = pixCreate(ink.cols, ink.rows, 1);
    for (int y = 0; y < ink.rows; ++y) {
        const uint8_t *in = ink.ptr<uint8_t>(y);
        for (int x = 0; x < ink.cols; ++x)
            if (in[x]) pixSetPixel(pix, x, y, 1);
    }
    return pix;
}
Outcome ThinningLeptonica(int sheets) {
    const cv::Mat ink = InkMask(sheets);
    Pix *source = InkPix(ink);
    const auto peer = [source](const cv::Mat &, cv::Mat &thinned) {
        Pix *out = pixThinConnected(source, L_THIN_FG, 4, 0);
        thinned.create(pixGetHeight(out), pixGetWidth(out), CV_8UC1);
        for (int y = 0; y < thinned.rows; ++y)
            for (int x = 0; x < thinned.cols; ++x) {
                l_uint32 v = 0;
                pixGetPixel(out, x, y, &v);
                thinned.at<uint8_t>(y, x) = v ? 255 : 0;
            }
        pixDestroy(&out);
    };
    Outcome o = Thinning(sheets, peer, 100.0, [source] {
        Pix *out = pixThinConnected(source, L_THIN_FG, 4, 0);
        pixDestroy(&out);
    });
    pixDestroy(&source);
    return o;
}
PX_PEER_CASE(ThinPageLeptonica, "thinning A4 1-bit / Leptonica thin") { return ThinningLeptonica(1); }
PX_PEER_CASE(ThinSheetsLeptonica, "thinning 2x2 A4 1-bit / Leptonica") { return ThinningLeptonica(2); }
#endif

PX_PEER_CASE(PerimeterPage, "perimeter A4 ink region") { return Perimeter(1); }
PX_PEER_CASE(PerimeterSheets, "perimeter 2x2 A4 ink region") { return Perimeter(2); }
PX_PEER_CASE(GrowPage, "grow 5 A4 ink region") { return Grow5(1); }
PX_PEER_CASE(GrowSheets, "grow 5 2x2 A4 ink region") { return Grow5(2); }
PX_PEER_CASE(ContourPage, "contour points A4 ink region") { return Contour(1); }
PX_PEER_CASE(ContourSheets, "contour points 2x2 A4 ink region") { return Contour(2); }
PX_PEER_CASE(MomentsPage, "weighted object info A4 grey") { return WeightedObjectInfo(1); }
PX_PEER_CASE(MomentsSheets, "weighted object info 2x2 A4 grey") { return WeightedObjectInfo(2); }

}  // namespace
