// Side-by-side cases of the Fourier transforms on 8-bit grey pictures, one thread. The
// library's direct transform does the direct sums for any size, which is its job; the
// peer transforms the same samples to the same full complex spectrum with its fast
// algorithm of any size.
#include "bench/peers/peer_bench.h"

#include <opencv2/core.hpp>

#ifdef PX_PEER_FFTW
#include <fftw3.h>
#endif

#include <complex>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using pxpeers::BestMs;
using pxpeers::Compare;
using pxpeers::kRuns;
using pxpeers::Outcome;
using pxpeers::PeerBitmap;

// A relative difference in the check column, in floating-point notation.
std::string RelativeText(const char *what, double relative) {
    char text[64];
    std::snprintf(text, sizeof text, "%s %.1e", what, relative);
    return text;
}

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
    o.check = RelativeText("relative diff", relative);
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


constexpr int32_t kFftSide = 1024;

// The peer's forward job: the 8-bit samples to doubles, then a full complex spectrum.
PX_PEER_CASE(FftForward, "FFT forward 1024^2 (vs cv::dft 64F, complex output)") {
    Outcome o;
    PeerBitmap picture(kFftSide, kFftSide, 8, BITMAP_ORDER_GRAY);
    picture.FillNoise(33);
    FTArray *array = nullptr;
    if (PX_AllocFTArray(&picture.d, &array, FT_ARRAY_SIZE) != RES_SUCCESS) return o;
    cv::Mat samples, spectrum;
    const auto peerRun = [&] {
        picture.View().convertTo(samples, CV_64F);
        cv::dft(samples, spectrum, cv::DFT_COMPLEX_OUTPUT);
    };
    PX_FFTBitmap(&picture.d, array, FT_FORWARD | FT_CHANNEL_GRAY);
    peerRun();
    CompareSpectra(o, array, spectrum);
    o.oursMs = BestMs(kRuns, [&] { PX_FFTBitmap(&picture.d, array, FT_FORWARD | FT_CHANNEL_GRAY); });
    o.peerMs = BestMs(kRuns, peerRun);
    PX_FreeFTArray(array);
    return o;
}

// The peer's inverse job: the complex spectrum back, scaled, its real part to 8 bits.
PX_PEER_CASE(FftInverse, "FFT inverse 1024^2 to 8 bits (vs cv::idft 64F + convert)") {
    Outcome o;
    PeerBitmap picture(kFftSide, kFftSide, 8, BITMAP_ORDER_GRAY);
    picture.FillNoise(34);
    FTArray *array = nullptr;
    if (PX_AllocFTArray(&picture.d, &array, FT_ARRAY_SIZE) != RES_SUCCESS) return o;
    const cv::Mat original = picture.View().clone();
    cv::Mat samples, spectrum, back, real, peer;
    PX_FFTBitmap(&picture.d, array, FT_FORWARD | FT_CHANNEL_GRAY);
    original.convertTo(samples, CV_64F);
    cv::dft(samples, spectrum, cv::DFT_COMPLEX_OUTPUT);
    const size_t bytes = sizeof(FTComplex) * kFftSide * kFftSide;
    std::vector<FTComplex> kept(array->elements, array->elements + kFftSide * kFftSide);
    const uint32_t flags = FT_INVERSE | FT_CHANNEL_GRAY | FT_INVERSE_BOTH | FT_OUTPUT_CLIP;
    const auto peerRun = [&] {
        cv::idft(spectrum, back, cv::DFT_SCALE | cv::DFT_COMPLEX_OUTPUT);
        cv::extractChannel(back, real, 0);
        real.convertTo(peer, CV_8U);
    };
    PX_FFTBitmap(&picture.d, array, flags);
    peerRun();
    // Ours truncates where the peer rounds: both give the picture back within 1.
    Compare(o, picture.View(), original, 1);
    o.oursMs = BestMs(kRuns, [&] { std::memcpy(static_cast<void *>(array->elements), kept.data(), bytes); },
                      [&] { PX_FFTBitmap(&picture.d, array, flags); });
    o.peerMs = BestMs(kRuns, peerRun);
    PX_FreeFTArray(array);
    return o;
}

// The log magnitude shown as 8-bit grey with zero frequency in the middle. The peer splits
// the spectrum, takes magnitudes and their logarithm, scales by the largest to 0..255 and
// swaps the quadrants; its logarithm is an approximation, so values may differ by 1.
PX_PEER_CASE(SpectrumDisplayLog, "spectrum display log magnitude 1024^2 (vs split + magnitude + log + shift)") {
    Outcome o;
    PeerBitmap picture(kFftSide, kFftSide, 8, BITMAP_ORDER_GRAY), shown(kFftSide, kFftSide, 8, BITMAP_ORDER_GRAY);
    picture.FillNoise(36);
    FTArray *array = nullptr;
    if (PX_AllocFTArray(&picture.d, &array, FT_ARRAY_SIZE) != RES_SUCCESS) return o;
    PX_FFTBitmap(&picture.d, array, FT_FORWARD | FT_CHANNEL_GRAY);
    const cv::Mat spectrum(kFftSide, kFftSide, CV_64FC2, static_cast<void *>(array->elements));
    cv::Mat planes[2], magnitude, peer(kFftSide, kFftSide, CV_8U);
    const uint32_t flags = FT_DISPLAY_MAGNITUDE | FT_DISPLAY_LOG;
    const auto peerRun = [&] {
        cv::split(spectrum, planes);
        cv::magnitude(planes[0], planes[1], magnitude);
        cv::log(magnitude, magnitude);
        double largest = 0;
        cv::minMaxLoc(magnitude, nullptr, &largest);
        cv::Mat scaled;
        magnitude.convertTo(scaled, CV_8U, largest > 0 ? 255.0 / largest : 0.0);
        const int half = kFftSide / 2;
        const cv::Rect a(0, 0, half, half), b(half, 0, half, half), c(0, half, half, half), d(half, half, half, half);
        scaled(a).copyTo(peer(d)), scaled(d).copyTo(peer(a)), scaled(b).copyTo(peer(c)), scaled(c).copyTo(peer(b));
    };
    PX_FTDisplayBitmap(&shown.d, array, flags);
    peerRun();
    Compare(o, shown.View(), peer, 1);
    o.oursMs = BestMs(kRuns, [&] { PX_FTDisplayBitmap(&shown.d, array, flags); });
    o.peerMs = BestMs(kRuns, peerRun);
    PX_FreeFTArray(array);
    return o;
}

#ifdef PX_PEER_FFTW
// The same forward job through FFTW's planned transforms: complex to complex (the same
// job) and real to complex (half the spectrum, less work than ours).
Outcome FftwForward(bool realInput) {
    Outcome o;
    PeerBitmap picture(kFftSide, kFftSide, 8, BITMAP_ORDER_GRAY);
    picture.FillNoise(35);
    FTArray *array = nullptr;
    if (PX_AllocFTArray(&picture.d, &array, FT_ARRAY_SIZE) != RES_SUCCESS) return o;
    const size_t n = size_t{kFftSide} * kFftSide;
    fftw_complex *in = fftw_alloc_complex(n), *out = fftw_alloc_complex(n);
    double *real = fftw_alloc_real(n);
    fftw_plan plan = realInput ? fftw_plan_dft_r2c_2d(kFftSide, kFftSide, real, out, FFTW_MEASURE)
                               : fftw_plan_dft_2d(kFftSide, kFftSide, in, out, FFTW_FORWARD, FFTW_MEASURE);
    const cv::Mat view = picture.View();
    const auto peerRun = [&] {
        for (int32_t y = 0; y < kFftSide; ++y) {
            const uint8_t *row = view.ptr<uint8_t>(y);
            for (int32_t x = 0; x < kFftSide; ++x) {
                const size_t i = size_t(y) * kFftSide + x;
                if (realInput) real[i] = row[x];
                else in[i][0] = row[x], in[i][1] = 0.0;
            }
        }
        fftw_execute(plan);
    };
    PX_FFTBitmap(&picture.d, array, FT_FORWARD | FT_CHANNEL_GRAY);
    peerRun();
    // The first row's coefficients, which both hold.
    double worst = 0, largest = 0;
    for (int32_t x = 0; x < kFftSide / 2; ++x) {
        const FTComplex &e = array->elements[x];
        worst = std::max(worst, std::abs(std::complex<double>(e.re - out[x][0], e.im - out[x][1])));
        largest = std::max(largest, std::abs(std::complex<double>(out[x][0], out[x][1])));
    }
    o.agreed = worst / largest < 1e-9;
    o.check = RelativeText("first row relative diff", worst / largest);
    o.oursMs = BestMs(kRuns, [&] { PX_FFTBitmap(&picture.d, array, FT_FORWARD | FT_CHANNEL_GRAY); });
    o.peerMs = BestMs(kRuns, peerRun);
    fftw_destroy_plan(plan);
    fftw_free(in), fftw_free(out), fftw_free(real);
    PX_FreeFTArray(array);
    return o;
}

PX_PEER_CASE(FftwC2c, "FFT forward 1024^2 (vs FFTW c2c MEASURE)") { return FftwForward(false); }

// The inverse job through FFTW's planned complex transform: the spectrum back, scaled, its
// real part to 8 bits.
PX_PEER_CASE(FftwInverseC2c, "FFT inverse 1024^2 to 8 bits (vs FFTW c2c MEASURE + convert)") {
    Outcome o;
    PeerBitmap picture(kFftSide, kFftSide, 8, BITMAP_ORDER_GRAY);
    picture.FillNoise(37);
    FTArray *array = nullptr;
    if (PX_AllocFTArray(&picture.d, &array, FT_ARRAY_SIZE) != RES_SUCCESS) return o;
    const cv::Mat original = picture.View().clone();
    const size_t n = size_t{kFftSide} * kFftSide;
    fftw_complex *in = fftw_alloc_complex(n), *out = fftw_alloc_complex(n);
    fftw_plan plan = fftw_plan_dft_2d(kFftSide, kFftSide, in, out, FFTW_BACKWARD, FFTW_MEASURE);
    PX_FFTBitmap(&picture.d, array, FT_FORWARD | FT_CHANNEL_GRAY);
    for (size_t i = 0; i < n; ++i) in[i][0] = array->elements[i].re, in[i][1] = array->elements[i].im;
    std::vector<FTComplex> kept(array->elements, array->elements + n);
    cv::Mat peer(kFftSide, kFftSide, CV_8U);
    const auto peerRun = [&] {
        fftw_execute(plan);
        const double scale = 1.0 / static_cast<double>(n);
        for (int32_t y = 0; y < kFftSide; ++y) {
            uint8_t *row = peer.ptr<uint8_t>(y);
            for (int32_t x = 0; x < kFftSide; ++x) {
                const double v = out[size_t(y) * kFftSide + x][0] * scale;
                row[x] = static_cast<uint8_t>(v <= 0.0 ? 0.0 : v >= 255.0 ? 255.0 : v + 0.5);
            }
        }
    };
    const uint32_t flags = FT_INVERSE | FT_CHANNEL_GRAY | FT_INVERSE_BOTH | FT_OUTPUT_CLIP;
    PX_FFTBitmap(&picture.d, array, flags);
    peerRun();
    // Both give the picture back within 1 (ours truncates, the peer here rounds).
    Compare(o, picture.View(), original, 1);
    o.oursMs = BestMs(kRuns, [&] { std::memcpy(static_cast<void *>(array->elements), kept.data(), sizeof(FTComplex) * n); },
                      [&] { PX_FFTBitmap(&picture.d, array, flags); });
    o.peerMs = BestMs(kRuns, peerRun);
    fftw_destroy_plan(plan);
    fftw_free(in), fftw_free(out);
    PX_FreeFTArray(array);
    return o;
}
PX_PEER_CASE(FftwR2c, "FFT forward 1024^2 (vs FFTW r2c MEASURE: half the spectrum)") { return FftwForward(true); }
#endif

}  // namespace
