// Side-by-side cases of the effects that sit on 3 x 3 tap sums: the shadow's compass
// kernel, the fragment's four diagonal taps and the edge effect's Sobel magnitude, each
// against OpenCV doing the same job; where the two jobs differ the case says so.
#include "bench/peers/peer_bench.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <functional>
#include <string>

namespace {

using pxpeers::Outcome;

using pxpeers::InPlace;

// Direction 0, level 0, every channel: the sample plus its gradient is the correlation
// with the compass kernel plus 1 at its centre, saturated: the same job, the same bytes.
Outcome Shadow(int32_t width, int32_t height) {
    const cv::Mat taps = (cv::Mat_<float>(3, 3) << -1, 0, 1, -2, 1, 2, 0, 0, 0);
    return InPlace(width, height, 24, [](BitmapDescriptor *b) { return PX_AddShadowBitmap(b, 0, 0, 0); },
                  [&](const cv::Mat &s, cv::Mat &d) { cv::filter2D(s, d, -1, taps, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE); },
                  0);
}

PX_PEER_CASE(Shadow2048, "shadow compass 2048x1024 24-bit") { return Shadow(2048, 1024); }
PX_PEER_CASE(Shadow4096, "shadow compass 4096x2048 24-bit") { return Shadow(4096, 2048); }

// Offset 2, opacity 100: ours halves two pair sums, truncating each, and halves again;
// the peer weighs the four corners of a 5 x 5 window by a quarter and rounds once.
Outcome Fragment(int32_t width, int32_t height) {
    cv::Mat taps = cv::Mat::zeros(5, 5, CV_32F);
    taps.at<float>(0, 0) = taps.at<float>(0, 4) = taps.at<float>(4, 0) = taps.at<float>(4, 4) = 0.25f;
    return InPlace(width, height, 24, [](BitmapDescriptor *b) { return PX_FragmentBitmap(b, 2, 100); },
                  [&](const cv::Mat &s, cv::Mat &d) { cv::filter2D(s, d, -1, taps, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE); },
                  1);
}

PX_PEER_CASE(Fragment2048, "fragment 4 taps 2048x1024 24-bit") { return Fragment(2048, 1024); }
PX_PEER_CASE(Fragment4096, "fragment 4 taps 4096x2048 24-bit") { return Fragment(4096, 2048); }

// Level 50, threshold 0, grey levels: the Sobel magnitude per channel, ours truncated
// through a table of roots, the peer's float magnitude rounded when saturated to 8 bits.
Outcome EdgeEffect(int32_t width, int32_t height) {
    return InPlace(width, height, 24, [](BitmapDescriptor *b) { return PX_EdgeDetectEffectBitmap(b, 50, 0, 0); },
                  [](const cv::Mat &s, cv::Mat &d) {
                      cv::Mat gx, gy, magnitude;
                      cv::Sobel(s, gx, CV_32F, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
                      cv::Sobel(s, gy, CV_32F, 0, 1, 3, 1, 0, cv::BORDER_REPLICATE);
                      cv::magnitude(gx.reshape(1), gy.reshape(1), magnitude);
                      magnitude.reshape(s.channels()).convertTo(d, CV_8U);
                  },
                  1);
}

PX_PEER_CASE(EdgeEffect2048, "edge effect Sobel 2048x1024 24-bit") { return EdgeEffect(2048, 1024); }
PX_PEER_CASE(EdgeEffect4096, "edge effect Sobel 4096x2048 24-bit") { return EdgeEffect(4096, 2048); }

}  // namespace
