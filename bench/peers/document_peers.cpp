// Side-by-side cases of the document cleanups on one generated A4 scan at 300 dpi (2480 x
// 3508, 1 bit: text, ruled lines, specks, punch holes, scanner bands, turned 2 degrees) and
// on 2 x 2 such sheets. Leptonica takes part where installed; OpenCV works on the same page
// unpacked to 8 bits. Each case says what differs between the two jobs.
#include "bench/peers/peer_bench.h"
#include "tests/support/document_pages.h"

#include <opencv2/imgproc.hpp>

#ifdef PX_PEER_LEPTONICA
#include <leptonica/allheaders.h>
#endif

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using pxpeers::BestMs;
using pxpeers::kRuns;
using pxpeers::Outcome;

const pxtest::OneBitScan &Scan(int sheets) {
    static const pxtest::OneBitScan one = pxtest::A4Scan(1, 1);
    static const pxtest::OneBitScan four = pxtest::A4Scan(2, 2);
    return sheets == 1 ? one : four;
}

// Our 1-bit page of the scan: palette black then white, ink 0.
struct OnePage {
    BitmapDescriptor d{};
    const pxtest::OneBitScan *scan;
    explicit OnePage(const pxtest::OneBitScan &s) : scan(&s) {
        const PaletteEntry blackWhite[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
        CreateBitmap(&d, PX_DESCRIPTOR_SIZE, 0, s.width, s.height, 1, BITMAP_ORDER_BGR, blackWhite, 1, nullptr, 0);
        Reset();
    }
    ~OnePage() {
        if (d.flags & BITMAP_FLAG_ALLOCATED) FreeBitmap(&d);
    }
    // Back to the scan (the turn may leave another descriptor behind: same size, 1 bit).
    void Reset() {
        for (int y = 0; y < scan->height; ++y)
            std::memcpy(d.data + static_cast<size_t>(y) * d.bytesPerLine,
                        scan->rows.data() + static_cast<size_t>(y) * scan->bytesPerLine,
                        static_cast<size_t>(scan->bytesPerLine));
    }
    // 0 ink, 255 paper.
    cv::Mat Grey() const {
        cv::Mat m(d.height, d.width, CV_8UC1);
        for (int y = 0; y < d.height; ++y) {
            const uint8_t *row = d.data + static_cast<size_t>(y) * d.bytesPerLine;
            for (int x = 0; x < d.width; ++x) m.at<uint8_t>(y, x) = (row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
        }
        return m;
    }
};

cv::Mat ScanGrey(const pxtest::OneBitScan &s) {
    OnePage p(s);
    return p.Grey();
}

double InkShareDiffering(const cv::Mat &a, const cv::Mat &b) {
    cv::Mat diff;
    cv::compare(a, b, diff, cv::CMP_NE);
    return 100.0 * cv::countNonZero(diff) / static_cast<double>(a.total());
}

std::string Percent(const char *what, double share) {
    char text[96];
    std::snprintf(text, sizeof text, "%s %.2f%% of pixels differ", what, share);
    return text;
}

#ifdef PX_PEER_LEPTONICA
// Leptonica's 1-bit page of the scan: 1 is ink.
PIX *LeptonicaPage(const pxtest::OneBitScan &s) {
    PIX *pix = pixCreate(s.width, s.height, 1);
    l_uint32 *data = pixGetData(pix);
    const int wpl = pixGetWpl(pix);
    for (int y = 0; y < s.height; ++y) {
        const uint8_t *row = s.rows.data() + static_cast<size_t>(y) * s.bytesPerLine;
        for (int w = 0; w < wpl; ++w) {
            const uint8_t *b = row + 4 * w;
            data[static_cast<size_t>(y) * wpl + w] =
                ~((l_uint32{b[0]} << 24) | (l_uint32{b[1]} << 16) | (l_uint32{b[2]} << 8) | b[3]);
        }
    }
    // Padding bits stay paper.
    const int rest = s.width % 32;
    if (rest)
        for (int y = 0; y < s.height; ++y) data[static_cast<size_t>(y) * wpl + wpl - 1] &= ~0u << (32 - rest);
    return pix;
}

cv::Mat LeptonicaGrey(PIX *pix) {
    cv::Mat m(pixGetHeight(pix), pixGetWidth(pix), CV_8UC1);
    for (int y = 0; y < m.rows; ++y)
        for (int x = 0; x < m.cols; ++x) {
            l_uint32 v = 0;
            pixGetPixel(pix, x, y, &v);
            m.at<uint8_t>(y, x) = v ? 0 : 255;
        }
    return m;
}

// Measure and turn: ours searches a quarter-size copy over +-10.2 degrees in steps of
// about 0.22 and turns by nearest pixels about the centre; Leptonica reduces by 4 with OR,
// sweeps and refines the angle by bisection, and turns by shears (so the pages differ in
// the turned pixels; the angles are compared).
Outcome DeskewCase(int sheets) {
    Outcome o;
    OnePage ours(Scan(sheets));
    int32_t angle = 0;
    PX_DeskewBitmap(&ours.d, &angle, 0xFFFFFF, 0);
    PIX *page = LeptonicaPage(Scan(sheets));
    l_float32 peerAngle = 0, confidence = 0;
    PIX *turned = pixDeskewGeneral(page, 0, 0, 0, 0, 0, &peerAngle, &confidence);
    o.agreed = turned && std::fabs(std::fabs(angle / 100.0) - std::fabs(peerAngle)) < 0.3;
    char text[128];
    std::snprintf(text, sizeof text, "angles %.2f and %.2f degrees", angle / 100.0, peerAngle);
    o.check = text;
    pixDestroy(&turned);
    o.oursMs = BestMs(kRuns, [&] { ours.Reset(); }, [&] { PX_DeskewBitmap(&ours.d, &angle, 0xFFFFFF, 0); });
    o.peerMs = BestMs(kRuns, [&] {
        PIX *t = pixDeskew(page, 0);
        pixDestroy(&t);
    });
    pixDestroy(&page);
    return o;
}

// The measure alone: ours as above, Leptonica's default sweep and search on a 4x reduction.
Outcome FindSkewCase(int sheets) {
    Outcome o;
    OnePage ours(Scan(sheets));
    int32_t angle = 0;
    PX_DeskewBitmap(&ours.d, &angle, 0, DESKEW_MEASURE_ONLY);
    PIX *page = LeptonicaPage(Scan(sheets));
    l_float32 peerAngle = 0, confidence = 0;
    pixFindSkew(page, &peerAngle, &confidence);
    o.agreed = std::fabs(std::fabs(angle / 100.0) - std::fabs(peerAngle)) < 0.3;
    char text[128];
    std::snprintf(text, sizeof text, "angles %.2f and %.2f degrees", angle / 100.0, peerAngle);
    o.check = text;
    o.oursMs = BestMs(kRuns, [&] { PX_DeskewBitmap(&ours.d, &angle, 0, DESKEW_MEASURE_ONLY); });
    o.peerMs = BestMs(kRuns, [&] { pixFindSkew(page, &peerAngle, &confidence); });
    pixDestroy(&page);
    return o;
}

// Four sides: ours follows each row's run of ink from the side (up to 20% of the page,
// no gap, growth of 3 between rows) and paints accepted bands white; Leptonica removes
// every 8-connected component that touches the page's edge, text joined to a band
// included. The pages are compared.
Outcome BorderCase(int sheets) {
    Outcome o;
    OnePage ours(Scan(sheets));
    PX_BorderRemoveBitmap(&ours.d, nullptr, nullptr, nullptr);
    PIX *page = LeptonicaPage(Scan(sheets));
    PIX *cleaned = pixRemoveBorderConnComps(page, 8);
    const double share = InkShareDiffering(ours.Grey(), LeptonicaGrey(cleaned));
    o.agreed = share < 1.0;
    o.check = Percent("pages:", share);
    pixDestroy(&cleaned);
    o.oursMs = BestMs(kRuns, [&] { ours.Reset(); }, [&] { PX_BorderRemoveBitmap(&ours.d, nullptr, nullptr, nullptr); });
    o.peerMs = BestMs(kRuns, [&] {
        PIX *t = pixRemoveBorderConnComps(page, 8);
        pixDestroy(&t);
    });
    pixDestroy(&page);
    return o;
}

// Specks up to 3 x 3: ours traces every object, tests its size and paints the small ones
// white; Leptonica selects the 8-connected components no larger than 3 x 3 and subtracts
// them. The same specks go, so the pages should agree but for objects traced differently.
Outcome DotCase(int sheets) {
    Outcome o;
    OnePage ours(Scan(sheets));
    auto remove = [&] {
        DotRemoveOptions options{};
        options.structSize = DOT_REMOVE_OPTIONS_SIZE;
        options.minWidth = 1, options.minHeight = 1, options.maxWidth = 3, options.maxHeight = 3;
        PX_DotRemoveBitmap(&ours.d, &options, nullptr, nullptr);
    };
    remove();
    PIX *page = LeptonicaPage(Scan(sheets));
    auto select = [&] {
        PIX *small = pixSelectBySize(page, 3, 3, 8, L_SELECT_IF_BOTH, L_SELECT_IF_LTE, nullptr);
        PIX *cleaned = pixSubtract(nullptr, page, small);
        pixDestroy(&small);
        return cleaned;
    };
    PIX *cleaned = select();
    const double share = InkShareDiffering(ours.Grey(), LeptonicaGrey(cleaned));
    o.agreed = share < 0.1;
    o.check = Percent("pages:", share);
    pixDestroy(&cleaned);
    o.oursMs = BestMs(kRuns, [&] { ours.Reset(); }, remove);
    o.peerMs = BestMs(kRuns, [&] {
        PIX *t = select();
        pixDestroy(&t);
    });
    pixDestroy(&page);
    return o;
}

PX_PEER_CASE(DotsA4, "dot removal up to 3 x 3, A4 1-bit (Leptonica pixSelectBySize)") { return DotCase(1); }
PX_PEER_CASE(DotsSheets, "dot removal up to 3 x 3, 2 x 2 A4 1-bit (Leptonica pixSelectBySize)") {
    return DotCase(4);
}
PX_PEER_CASE(DeskewA4, "deskew measure + turn, A4 1-bit (Leptonica pixDeskew)") { return DeskewCase(1); }
PX_PEER_CASE(DeskewSheets, "deskew measure + turn, 2 x 2 A4 1-bit (Leptonica pixDeskew)") { return DeskewCase(4); }
PX_PEER_CASE(FindSkewA4, "deskew measure, A4 1-bit (Leptonica pixFindSkew)") { return FindSkewCase(1); }
PX_PEER_CASE(FindSkewSheets, "deskew measure, 2 x 2 A4 1-bit (Leptonica pixFindSkew)") { return FindSkewCase(4); }
PX_PEER_CASE(BorderA4, "border removal four sides, A4 1-bit (Leptonica pixRemoveBorderConnComps)") {
    return BorderCase(1);
}
PX_PEER_CASE(BorderSheets, "border removal four sides, 2 x 2 A4 1-bit (Leptonica pixRemoveBorderConnComps)") {
    return BorderCase(4);
}
#endif

// The scan as an 8-bit grey page: ink 30..69 and paper 190..229, grainy.
cv::Mat GreyScan(int sheets) {
    cv::Mat grey = ScanGrey(Scan(sheets));
    uint32_t state = 41;
    for (int y = 0; y < grey.rows; ++y)
        for (int x = 0; x < grey.cols; ++x) {
            state = state * 1664525u + 1013904223u;
            uint8_t &v = grey.at<uint8_t>(y, x);
            v = static_cast<uint8_t>((v ? 190 : 30) + (state >> 26));
        }
    return grey;
}

// Local binarisation over 15 x 15 windows of the grey page: ours compares each pixel with
// the middle of its window's darkest and lightest levels (contrast above 32; flat windows
// by their lightest level), OpenCV with the window's mean (constant 0), so the pages
// differ where a window holds paper only.
Outcome DynamicBinaryCase(int sheets) {
    Outcome o;
    const cv::Mat grey = GreyScan(sheets);
    pxpeers::PeerBitmap ours(grey.cols, grey.rows, 8);
    ours.CopyFrom(grey);
    cv::Mat peer;
    PX_DynamicBinaryBitmap(&ours.d, 15, 32);
    cv::adaptiveThreshold(grey, peer, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, 15, 0);
    const double share = InkShareDiffering(ours.View(), peer);
    o.agreed = share < 50;
    o.check = Percent("pages:", share);
    o.oursMs = BestMs(kRuns, [&] { ours.CopyFrom(grey); }, [&] { PX_DynamicBinaryBitmap(&ours.d, 15, 32); });
    o.peerMs = BestMs(kRuns, [&] {
        cv::adaptiveThreshold(grey, peer, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, 15, 0);
    });
    o.copyMs = pxpeers::CopyMs(grey.total());
    return o;
}

// Global binarisation of the grey page: ours thresholds at the emptiest bin between the
// histogram's two peaks, OpenCV at Otsu's threshold; both split ink from paper here.
Outcome AutoBinaryCase(int sheets) {
    Outcome o;
    const cv::Mat grey = GreyScan(sheets);
    pxpeers::PeerBitmap ours(grey.cols, grey.rows, 8);
    ours.CopyFrom(grey);
    cv::Mat peer;
    PX_AutoBinaryBitmap(&ours.d);
    cv::threshold(grey, peer, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    // Ours may answer through the palette: compare the levels the pixels show.
    cv::Mat shown = ours.View().clone();
    if (ours.d.palette)
        for (int y = 0; y < shown.rows; ++y)
            for (int x = 0; x < shown.cols; ++x) shown.at<uint8_t>(y, x) = ours.d.palette[shown.at<uint8_t>(y, x)].red;
    const double share = InkShareDiffering(shown, peer);
    o.agreed = share < 0.1;
    o.check = Percent("pages:", share);
    o.oursMs = BestMs(kRuns, [&] { ours.CopyFrom(grey); }, [&] { PX_AutoBinaryBitmap(&ours.d); });
    o.peerMs = BestMs(kRuns, [&] { cv::threshold(grey, peer, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU); });
    o.copyMs = pxpeers::CopyMs(grey.total());
    return o;
}

PX_PEER_CASE(AutoBinaryA4, "global binarisation, A4 8-bit (OpenCV Otsu threshold)") { return AutoBinaryCase(1); }
PX_PEER_CASE(AutoBinarySheets, "global binarisation, 2 x 2 A4 8-bit (OpenCV Otsu threshold)") {
    return AutoBinaryCase(4);
}
PX_PEER_CASE(DynamicBinaryA4, "local binarisation 15 x 15, A4 8-bit (OpenCV adaptiveThreshold)") {
    return DynamicBinaryCase(1);
}
PX_PEER_CASE(DynamicBinarySheets, "local binarisation 15 x 15, 2 x 2 A4 8-bit (OpenCV adaptiveThreshold)") {
    return DynamicBinaryCase(4);
}

// Despeckle 3 x 3: ours on the 1-bit page flips a pixel when at most one of its eight
// neighbours shares its value; OpenCV's 3 x 3 median on the page unpacked to 8 bits flips
// it when at most four do, so the pages differ along thin strokes and pairs of specks.
Outcome DespeckleCase(int sheets) {
    Outcome o;
    OnePage ours(Scan(sheets));
    cv::Mat grey = ScanGrey(Scan(sheets)), peer;
    PX_DespeckleBitmap(&ours.d);
    cv::medianBlur(grey, peer, 3);
    const double share = InkShareDiffering(ours.Grey(), peer);
    o.agreed = share < 1.0;
    o.check = Percent("pages:", share);
    o.oursMs = BestMs(kRuns, [&] { ours.Reset(); }, [&] { PX_DespeckleBitmap(&ours.d); });
    o.peerMs = BestMs(kRuns, [&] { cv::medianBlur(grey, peer, 3); });
    return o;
}

PX_PEER_CASE(DespeckleA4, "despeckle 3 x 3, A4 1-bit (OpenCV medianBlur on 8-bit)") { return DespeckleCase(1); }
PX_PEER_CASE(DespeckleSheets, "despeckle 3 x 3, 2 x 2 A4 1-bit (OpenCV medianBlur on 8-bit)") {
    return DespeckleCase(4);
}

}  // namespace
