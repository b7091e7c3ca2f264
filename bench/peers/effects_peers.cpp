// Side-by-side cases of the effects: a solid border around the picture against a constant
// border of the peer, and the oil paint against the peer's oil painting (another job: see
// the case).
#include "bench/peers/peer_bench.h"

#include <opencv2/core.hpp>
#ifdef PX_PEER_XPHOTO
#include <opencv2/xphoto/oilpainting.hpp>
#endif

#include <memory>
#include <string>

namespace {

using pxpeers::BestMs;
using pxpeers::Compare;
using pxpeers::kRuns;
using pxpeers::Outcome;
using pxpeers::PeerBitmap;

// A 32-pixel border of one colour around a 24-bit picture: each side writes a new block of
// the canvas's size in every call, and both hold the same bytes.
Outcome SolidBorder(int32_t width, int32_t height) {
    constexpr int32_t kWidth = 32;
    Outcome o;
    PeerBitmap input(width, height, 24);
    input.FillNoise(static_cast<uint32_t>(width));
    const cv::Mat source = input.View();
    BorderOptions options{};
    options.structSize = BORDER_OPTIONS_SIZE;
    options.left = options.top = options.right = options.bottom = kWidth;
    options.location = BORDER_LOCATION_AROUND;
    options.fillStyle = BORDER_FILL_SOLID;
    options.color = MAKE_COLOR_VALUE(0x20, 0x80, 0xE0);
    const cv::Scalar colour(0xE0, 0x80, 0x20);  // blue, green, red as stored

    std::unique_ptr<PeerBitmap> work;
    auto fresh = [&] {
        work = std::make_unique<PeerBitmap>(width, height, 24);
        work->CopyFrom(source);
    };
    fresh();
    BorderOptions copy = options;
    const int32_t answer = PX_AddBorder(&work->d, &copy);
    cv::Mat result;
    cv::copyMakeBorder(source, result, kWidth, kWidth, kWidth, kWidth, cv::BORDER_CONSTANT, colour);
    Compare(o, work->View(), result, 0);
    if (answer != RES_SUCCESS) {
        o.agreed = false;
        o.check = "ours answered " + std::to_string(answer);
    }
    o.oursMs = BestMs(kRuns, fresh, [&] {
        BorderOptions each = options;
        PX_AddBorder(&work->d, &each);
    });
    // Each call of either side writes a fresh block of the canvas's size and lets a block of
    // the picture's size go: ours its old pixels, the peer's its result.
    o.peerMs = BestMs(kRuns, [&] {
        cv::Mat canvas;
        cv::copyMakeBorder(source, canvas, kWidth, kWidth, kWidth, kWidth, cv::BORDER_CONSTANT, colour);
    });
    o.copyMs = pxpeers::CopyMs(static_cast<size_t>(result.step) * static_cast<size_t>(result.rows));
    return o;
}

PX_PEER_CASE(BorderSolid2048, "border 32 solid 2048x1024 24-bit") { return SolidBorder(2048, 1024); }
PX_PEER_CASE(BorderSolid4096, "border 32 solid 4096x2048 24-bit") { return SolidBorder(4096, 2048); }

#ifdef PX_PEER_XPHOTO
// Oil paint of a window of side 2 size + 1. The jobs differ, so the outputs are not
// compared: the peer takes the most frequent intensity of the window (one histogram of the
// first plane of a grey conversion) and writes the mean colour of the pixels that have it;
// ours takes the most frequent value of each channel on its own, ties settled by the order
// the samples entered the window.
// `smooth`: a picture of soft gradients with a little grain, where windows hold few values,
// as photographs do; otherwise noise, where every window holds many.
Outcome OilPaint(int32_t width, int32_t height, int size, bool smooth = false) {
    Outcome o;
    PeerBitmap input(width, height, 24), work(width, height, 24);
    input.FillNoise(static_cast<uint32_t>(width + size));
    cv::Mat picture = input.View();
    const cv::Mat source = picture;
    if (smooth)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                cv::Vec3b &p = picture.ptr<cv::Vec3b>(y)[x];
                p = cv::Vec3b(static_cast<uint8_t>((x / 8 + p[0] % 4) & 255), static_cast<uint8_t>((y / 6 + p[1] % 4) & 255),
                              static_cast<uint8_t>(((x + y) / 16 + p[2] % 4) & 255));
            }
    cv::Mat result;
    work.CopyFrom(source);
    const int32_t answer = PX_OilifyBitmap(&work.d, static_cast<uint32_t>(2 * size + 1));
    o.agreed = answer == RES_SUCCESS;
    o.check = answer == RES_SUCCESS ? "not compared: mode per channel against mode of intensity"
                                    : "ours answered " + std::to_string(answer);
    o.oursMs = BestMs(kRuns, [&] { work.CopyFrom(source); },
                      [&] { PX_OilifyBitmap(&work.d, static_cast<uint32_t>(2 * size + 1)); });
    o.peerMs = BestMs(kRuns, [&] { cv::xphoto::oilPainting(source, result, size, 1); });
    o.copyMs = pxpeers::CopyMs(static_cast<size_t>(input.d.bytesPerLine) * static_cast<size_t>(height));
    return o;
}

PX_PEER_CASE(OilPaint1, "oil paint 3x3 1920x1080 24-bit") { return OilPaint(1920, 1080, 1); }
PX_PEER_CASE(OilPaint3, "oil paint 7x7 1920x1080 24-bit") { return OilPaint(1920, 1080, 3); }
PX_PEER_CASE(OilPaint5, "oil paint 11x11 1920x1080 24-bit") { return OilPaint(1920, 1080, 5); }
PX_PEER_CASE(OilPaintSmooth1, "oil paint 3x3 1920x1080 smooth") { return OilPaint(1920, 1080, 1, true); }
PX_PEER_CASE(OilPaintSmooth3, "oil paint 7x7 1920x1080 smooth") { return OilPaint(1920, 1080, 3, true); }
#endif

}  // namespace
