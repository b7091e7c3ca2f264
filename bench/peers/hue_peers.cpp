// Side-by-side cases of the hue and saturation edits on a 4096 x 4096 24-bit picture. The
// edits work in hue forms of their own (an HSV with 256 hue steps, an HLS with 255); the
// peer does the same job in its own full-range HSV and HLS: convert, change the channel
// through a table, convert back. The pictures are compared with the tolerance the two
// forms leave: their hue steps and roundings differ, most on dark and on grey-ish pixels.
#include "bench/peers/peer_bench.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <vector>

namespace {

using pxpeers::BestMs;
using pxpeers::Compare;
using pxpeers::kRuns;
using pxpeers::Outcome;
using pxpeers::PeerBitmap;

constexpr int32_t kSide = 4096;

// Ours on a fresh copy of the noise picture each run; the peer converts to `to`, maps the
// channels through `table` (three channels, 256 entries each) and converts back with `back`.
template <typename Ours>
Outcome HueEdit(Ours ours, int to, int back, const cv::Mat &table, double tolerance) {
    Outcome o;
    PeerBitmap input(kSide, kSide, 24), work(kSide, kSide, 24);
    input.FillNoise(21);
    cv::Mat space, peer;
    const auto peerRun = [&] {
        cv::cvtColor(input.View(), space, to);
        cv::LUT(space, table, space);
        cv::cvtColor(space, peer, back);
    };
    input.View().copyTo(work.View());
    ours(&work.d);
    peerRun();
    Compare(o, work.View(), peer, tolerance);
    o.oursMs = BestMs(kRuns, [&] { input.View().copyTo(work.View()); }, [&] { ours(&work.d); });
    o.peerMs = BestMs(kRuns, peerRun);
    o.copyMs = pxpeers::CopyMs(static_cast<size_t>(input.d.bytesPerLine) * kSide);
    return o;
}

// A three-channel table: `first`, `second` and `third` give each channel's entries.
template <typename F1, typename F2, typename F3>
cv::Mat Table(F1 first, F2 second, F3 third) {
    cv::Mat table(1, 256, CV_8UC3);
    for (int i = 0; i < 256; ++i) table.at<cv::Vec3b>(0, i) = cv::Vec3b(cv::saturate_cast<uint8_t>(first(i)),
                                                                        cv::saturate_cast<uint8_t>(second(i)),
                                                                        cv::saturate_cast<uint8_t>(third(i)));
    return table;
}

const auto kSame = [](int i) { return i; };

PX_PEER_CASE(HueRemapNoTables, "hue remap, no tables (256-step HSV vs HSV_FULL both ways)") {
    return HueEdit([](BitmapDescriptor *b) { PX_RemapBitmapHue(b, nullptr, nullptr, nullptr, nullptr, 256); },
                   cv::COLOR_BGR2HSV_FULL, cv::COLOR_HSV2BGR_FULL, Table(kSame, kSame, kSame), 24);
}

PX_PEER_CASE(HueTurn, "hue turn 90 degrees (256-step HSV vs HSV_FULL + hue table)") {
    return HueEdit([](BitmapDescriptor *b) { PX_ChangeBitmapHue(b, 90); }, cv::COLOR_BGR2HSV_FULL,
                   cv::COLOR_HSV2BGR_FULL, Table([](int i) { return (i + 64) & 255; }, kSame, kSame), 96);
}

PX_PEER_CASE(SaturationUp, "saturation +50% (255-step HLS vs HLS_FULL + saturation table)") {
    return HueEdit([](BitmapDescriptor *b) { PX_ChangeBitmapSaturation(b, 500); }, cv::COLOR_BGR2HLS_FULL,
                   cv::COLOR_HLS2BGR_FULL, Table(kSame, kSame, [](int i) { return i + i * 128 / 256; }), 16);
}

}  // namespace
