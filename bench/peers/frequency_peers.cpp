// Side-by-side cases of the Fourier transforms on 8-bit grey pictures, one thread. The
// library's direct transform does the direct sums for any size, which is its job; the
// peer transforms the same samples to the same full complex spectrum with its fast
// algorithm of any size.
#include "bench/peers/peer_bench.h"

#include <opencv2/core.hpp>

#include <complex>

namespace {

using pxpeers::BestMs;
using pxpeers::kRuns;
using pxpeers::Outcome;
using pxpeers::PeerBitmap;

// Largest |ours - peer| over the spectrum, against the largest coefficient.
void CompareSpectra(Outcome &o, const FTArray *array, const cv::Mat &spectrum) {
    double worst = 0, largest = 0;
    for (int32_t y = 0; y < static_cast<int32_t>(array->height); ++y)
        for (int32_t x = 0; x < static_cast<int32_t>(array->width); ++x) {
            const FTComplex &e = array->elements[static_cast<size_t>(y) * array->width + x];
            const cv::Vec2d p = spectrum.at<cv::Vec2d>(y, x);
            worst = std::max(worst, std::abs(std::complex<double>(e.re - p[0], e.im - p[1])));
            largest = std::max(largest, std::abs(std::complex<double>(p[0], p[1])));
        }
    const double relative = largest > 0 ? worst / largest : worst;
    o.agreed = relative < 1e-9;
    o.check = "relative diff " + std::to_string(relative);
}

PX_PEER_CASE(DftForward640x480, "DFT forward 640 x 480 (direct sums vs fast, any size)") {
    Outcome o;
    PeerBitmap picture(640, 480, 8, BITMAP_ORDER_GRAY);
    picture.FillNoise(31);
    FTArray *array = nullptr;
    if (PX_AllocFTArray(&picture.d, &array, FT_ARRAY_SIZE) != RES_SUCCESS) return o;
    const uint32_t flags = FT_FORWARD | FT_CHANNEL_GRAY | DFT_AREA_WHOLE;
    cv::Mat samples, spectrum;
    const auto peerRun = [&] {
        picture.View().convertTo(samples, CV_64F);
        cv::dft(samples, spectrum, cv::DFT_COMPLEX_OUTPUT);
    };
    PX_DFTBitmap(&picture.d, array, nullptr, flags);
    peerRun();
    CompareSpectra(o, array, spectrum);
    o.oursMs = BestMs(2, [&] { PX_DFTBitmap(&picture.d, array, nullptr, flags); });
    o.peerMs = BestMs(kRuns, peerRun);
    PX_FreeFTArray(array);
    return o;
}

}  // namespace
