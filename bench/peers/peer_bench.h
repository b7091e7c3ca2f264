// Side-by-side runs against a peer image library on the same input, one thread: each case
// checks that both sides agree, then times both (best of a few runs) and prints the ratio.
// A development aid only, built when the peer library is installed.
#pragma once

#include "pxproc.h"

#include <opencv2/core.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pxpeers {

// What a case hands back to the runner.
struct Outcome {
    bool agreed = false;   // outputs compared and within the stated tolerance
    std::string check;     // how they were compared, e.g. "equal bytes", "max diff 1"
    double oursMs = 0;     // best time of our side
    double peerMs = 0;     // best time of the peer side
    double copyMs = 0;     // memcpy of the bytes the case reads and writes once (0: none)
};

struct Case {
    std::string name;
    std::function<Outcome()> run;
};

// Registers a case at start-up.
struct Register {
    Register(const char *name, std::function<Outcome()> run);
};
std::vector<Case> &Cases();

// Best wall time of `runs` calls, in milliseconds; `prepare` runs untimed before each.
template <typename Prepare, typename Work>
double BestMs(int runs, Prepare prepare, Work work) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        prepare();
        const auto start = std::chrono::steady_clock::now();
        work();
        const auto stop = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(stop - start).count());
    }
    return best;
}
template <typename Work>
double BestMs(int runs, Work work) {
    return BestMs(runs, [] {}, work);
}

constexpr int kRuns = 5;

// Time of copying `bytes` bytes between two buffers (both touched beforehand).
double CopyMs(size_t bytes);

// A bitmap the case owns; its pixels seen as a matrix of the same bytes (no copy).
struct PeerBitmap {
    BitmapDescriptor d{};
    bool ok = false;
    PeerBitmap(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t order = BITMAP_ORDER_BGR);
    ~PeerBitmap();
    PeerBitmap(const PeerBitmap &) = delete;
    PeerBitmap &operator=(const PeerBitmap &) = delete;
    cv::Mat View();  // CV_8UCn or CV_16UCn over the stored rows
    void FillNoise(uint32_t seed);
    void CopyFrom(const cv::Mat &m);  // same size and type as View()
};

// Largest absolute difference of two matrices of one size and type (-1: they differ in
// size or type).
double MaxDifference(const cv::Mat &a, const cv::Mat &b);
// "equal bytes" when the difference is 0, else "max diff N"; agreed when within tolerance.
void Compare(Outcome &outcome, const cv::Mat &ours, const cv::Mat &peer, double tolerance);

// An in-place operation of ours on a fresh copy of a noise picture each run, against the
// peer writing its own matrix from the same picture; the outputs are compared inside a
// margin of `border` pixels.
Outcome InPlace(int32_t width, int32_t height, int32_t bpp, const std::function<int32_t(BitmapDescriptor *)> &ours,
                const std::function<void(const cv::Mat &, cv::Mat &)> &peer, double tolerance, int border = 0);

}  // namespace pxpeers

#define PX_PEER_CASE(id, name) \
    static pxpeers::Outcome id(); \
    static const pxpeers::Register id##_registered(name, id); \
    static pxpeers::Outcome id()
