// Side-by-side cases of the rank filters, the box mean, a 3 x 3 convolution and the
// Gaussian blur. Both sides repeat the edge; where their rounding differs the comparison
// allows it and says so.
#include "bench/peers/peer_bench.h"

#include <opencv2/imgproc.hpp>

#include <functional>
#include <string>

namespace {

using pxpeers::Outcome;

using pxpeers::InPlace;

Outcome Median(int32_t bpp, int dim) {
    return InPlace(1920, 1080, bpp, [dim](BitmapDescriptor *b) { return PX_MedianFilterBitmap(b, static_cast<uint32_t>(dim)); },
                  [dim](const cv::Mat &s, cv::Mat &d) { cv::medianBlur(s, d, dim); }, 0);
}

PX_PEER_CASE(Median3Grey, "median 3 1920x1080 grey") { return Median(8, 3); }
PX_PEER_CASE(Median3Colour, "median 3 1920x1080 24-bit") { return Median(24, 3); }
PX_PEER_CASE(Median5Grey, "median 5 1920x1080 grey") { return Median(8, 5); }
PX_PEER_CASE(Median5Colour, "median 5 1920x1080 24-bit") { return Median(24, 5); }
PX_PEER_CASE(Median15Grey, "median 15 1920x1080 grey") { return Median(8, 15); }
PX_PEER_CASE(Median31Grey, "median 31 1920x1080 grey") { return Median(8, 31); }
PX_PEER_CASE(Median63Grey, "median 63 1920x1080 grey") { return Median(8, 63); }

PX_PEER_CASE(Min7Grey, "min 7x7 1920x1080 grey") {
    const cv::Mat element = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(7, 7));
    return InPlace(1920, 1080, 8, [](BitmapDescriptor *b) { return PX_MinFilterBitmap(b, 7); },
                  [&](const cv::Mat &s, cv::Mat &d) { cv::erode(s, d, element); }, 0);
}

PX_PEER_CASE(Max7Grey, "max 7x7 1920x1080 grey") {
    const cv::Mat element = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(7, 7));
    return InPlace(1920, 1080, 8, [](BitmapDescriptor *b) { return PX_MaxFilterBitmap(b, 7); },
                  [&](const cv::Mat &s, cv::Mat &d) { cv::dilate(s, d, element); }, 0);
}

// Ours truncates the mean, the peer rounds it.
PX_PEER_CASE(Box15Colour, "box mean 15 2560x1600 24-bit") {
    return InPlace(2560, 1600, 24, [](BitmapDescriptor *b) { return PX_AverageFilterBitmap(b, 15); },
                  [](const cv::Mat &s, cv::Mat &d) { cv::blur(s, d, cv::Size(15, 15), cv::Point(-1, -1), cv::BORDER_REPLICATE); },
                  1);
}

PX_PEER_CASE(Box9Colour, "box mean 9 2560x1600 24-bit") {
    return InPlace(2560, 1600, 24, [](BitmapDescriptor *b) { return PX_AverageFilterBitmap(b, 9); },
                  [](const cv::Mat &s, cv::Mat &d) { cv::blur(s, d, cv::Size(9, 9), cv::Point(-1, -1), cv::BORDER_REPLICATE); },
                  1);
}

// The same 9 x 9 box through the caller-kernel filter (weights 1, divisor 81, centred
// anchor): ours truncates the mean, the peer rounds it. Beside the box mean above.
PX_PEER_CASE(UserBox9Colour, "user filter 9x9 box 2560x1600 24-bit") {
    struct {
        UserFilterKernel head;
        int32_t rest[80];
    } kernel{};
    kernel.head.size = USER_FILTER_KERNEL_SIZE;
    kernel.head.width = kernel.head.height = 9;
    kernel.head.centerX = kernel.head.centerY = 4;
    kernel.head.divisor = 81;
    kernel.head.type = USER_FILTER_SUM;
    int32_t *matrix = kernel.head.matrix;
    for (int i = 0; i < 81; ++i) matrix[i] = 1;
    return InPlace(2560, 1600, 24, [&](BitmapDescriptor *b) { return PX_UserFilterBitmap(b, &kernel.head); },
                  [](const cv::Mat &s, cv::Mat &d) { cv::blur(s, d, cv::Size(9, 9), cv::Point(-1, -1), cv::BORDER_REPLICATE); },
                  1);
}

PX_PEER_CASE(Sharpen3Colour, "3x3 convolution 2560x1600 24-bit") {
    struct {
        SpatialFilterKernel head;
        int32_t rest[8];
    } kernel{};
    kernel.head.size = SPATIAL_FILTER_KERNEL_SIZE;
    kernel.head.divisor = 1;
    kernel.head.dimension = 3;
    const int32_t weights[9] = {0, -1, 0, -1, 5, -1, 0, -1, 0};
    int32_t *matrix = kernel.head.matrix;
    for (int i = 0; i < 9; ++i) matrix[i] = weights[i];
    const cv::Mat taps = (cv::Mat_<float>(3, 3) << 0, -1, 0, -1, 5, -1, 0, -1, 0);
    return InPlace(2560, 1600, 24, [&](BitmapDescriptor *b) { return PX_SpatialFilterBitmap(b, &kernel.head); },
                  [&](const cv::Mat &s, cv::Mat &d) { cv::filter2D(s, d, -1, taps, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE); },
                  0, 1);
}

// The same taps on both sides (sigma as ours derives it from the radius, 1 + 2 trunc(3
// sigma) taps); ours integrates the curve over each tap, the peer samples it.
Outcome Gaussian(int32_t radius) {
    const double sigma = (2.0 * (0.1 * radius + 1.0) + 0.5) / 3.0;
    const int side = 1 + 2 * static_cast<int>(3.0 * sigma);
    return InPlace(2560, 1600, 24, [radius](BitmapDescriptor *b) { return PX_GaussianFilterBitmap(b, radius); },
                  [&](const cv::Mat &s, cv::Mat &d) {
                      cv::GaussianBlur(s, d, cv::Size(side, side), sigma, sigma, cv::BORDER_REPLICATE);
                  },
                  8);
}

PX_PEER_CASE(Gaussian1, "Gaussian radius 1 2560x1600 24-bit") { return Gaussian(1); }
PX_PEER_CASE(Gaussian10, "Gaussian radius 10 2560x1600 24-bit") { return Gaussian(10); }
PX_PEER_CASE(Gaussian30, "Gaussian radius 30 2560x1600 24-bit") { return Gaussian(30); }

}  // namespace
