// Side-by-side cases of the tile effects on 24-bit noise pictures, one thread.
#include "bench/peers/peer_bench.h"

#include <opencv2/imgproc.hpp>

namespace {

using pxpeers::BestMs;
using pxpeers::Compare;
using pxpeers::kRuns;
using pxpeers::Outcome;
using pxpeers::PeerBitmap;

// 16 x 16 cells given their average. The peer averages the cells by an area reduction and
// spreads them back by the nearest pixel; it rounds the averages where the effect rounds
// them down, so the two differ by at most 1.
Outcome PixelateAverage(int32_t width, int32_t height) {
    Outcome o;
    PeerBitmap input(width, height, 24), work(width, height, 24);
    input.FillNoise(41);
    cv::Mat small, peer;
    const auto ours = [&] {
        PX_PixelateBitmap(&work.d, 16, 16, 100, 0, 0,
                          PIXELATE_RECTANGLES | PIXELATE_WIDTH_SIZE | PIXELATE_HEIGHT_SIZE | PIXELATE_AVERAGE);
    };
    const auto peerRun = [&] {
        cv::resize(input.View(), small, cv::Size(width / 16, height / 16), 0, 0, cv::INTER_AREA);
        cv::resize(small, peer, cv::Size(width, height), 0, 0, cv::INTER_NEAREST);
    };
    input.View().copyTo(work.View());
    ours();
    peerRun();
    Compare(o, work.View(), peer, 1);
    o.oursMs = BestMs(kRuns, [&] { input.View().copyTo(work.View()); }, ours);
    o.peerMs = BestMs(kRuns, peerRun);
    o.copyMs = pxpeers::CopyMs(static_cast<size_t>(input.d.bytesPerLine) * height);
    return o;
}

PX_PEER_CASE(PixelateSmall, "pixelate 16 x 16 average 2048 x 1024 (vs area + nearest resize)") {
    return PixelateAverage(2048, 1024);
}
PX_PEER_CASE(PixelateLarge, "pixelate 16 x 16 average 4096 x 2048 (vs area + nearest resize)") {
    return PixelateAverage(4096, 2048);
}

}  // namespace
