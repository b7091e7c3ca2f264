// Runner of the side-by-side cases: `pxpeers [substring] [--path scalar|sse4.1|avx2|avx512]`.
#include "bench/peers/peer_bench.h"
#include "frame/cpu_dispatch.h"

#include <opencv2/core/utility.hpp>

#include <cstdio>
#include <cstring>

namespace pxpeers {

// Gathers cases that register themselves during static initialisation, runs those whose name
// contains the filter, and prints one line of timings for each. The list is a function-local
// static, built on first call, because registering objects in other translation units may be
// initialised before anything here. The CPU path and the peer's thread count are set before the
// first case runs, since a case does both its comparison and its timing in one call. The exit code
// is 1 if a case that ran disagreed.
std::vector<Case> &Cases() {
    static std::vector<Case> cases;
    return cases;
}

Register::Register(const char *name, std::function<Outcome()> run) { Cases().push_back(Case{name, std::move(run)}); }

double CopyMs(size_t bytes) {
    // Filling both buffers touches their pages, so page faults stay out of the timing.
    std::vector<uint8_t> a(bytes, 1), b(bytes, 2);
    return BestMs(kRuns, [&] {
        std::memcpy(b.data(), a.data(), bytes);
        // Makes the compiler assume the copy is read, so it cannot drop the memcpy as a dead
        // store.
        asm volatile("" : : "r"(b.data()) : "memory");
    });
}

PeerBitmap::PeerBitmap(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t order) {
    ok = CreateBitmap(&d, PX_DESCRIPTOR_SIZE, 1, width, height, bitsPerPixel, order, nullptr, 1, nullptr, 0) ==
         RES_SUCCESS;
}
PeerBitmap::~PeerBitmap() {
    if (d.flags & BITMAP_FLAG_ALLOCATED) FreeBitmap(&d);
}
// The matrix borrows the bitmap's pixels and row stride, so writes through it change the bitmap
// and it must not outlive it.
cv::Mat PeerBitmap::View() {
    const int bpp = d.bitsPerPixel;
    const int type = bpp == 8 ? CV_8UC1 : bpp == 16 ? CV_16UC1 : bpp == 24 ? CV_8UC3 : bpp == 32 ? CV_8UC4
                   : bpp == 48 ? CV_16UC3 : CV_16UC4;
    return cv::Mat(d.height, d.width, type, d.data, static_cast<size_t>(d.bytesPerLine));
}
void PeerBitmap::FillNoise(uint32_t seed) {
    const size_t bytes = static_cast<size_t>(d.bytesPerLine) * d.height;
    for (size_t i = 0; i < bytes; ++i) {
        // Wraps modulo 2^32; the top byte is taken because the low bits of such a generator repeat
        // quickly.
        seed = seed * 1664525u + 1013904223u;
        d.data[i] = static_cast<uint8_t>(seed >> 24);
    }
}
void PeerBitmap::CopyFrom(const cv::Mat &m) {
    cv::Mat view = View();
    // Lands in the bitmap only while size and type match; otherwise copyTo would give the local
    // view a new buffer and leave the bitmap unchanged.
    m.copyTo(view);
}

double MaxDifference(const cv::Mat &a, const cv::Mat &b) {
    if (a.size() != b.size() || a.type() != b.type()) return -1;
    return cv::norm(a, b, cv::NORM_INF);
}

void Compare(Outcome &outcome, const cv::Mat &ours, const cv::Mat &peer, double tolerance) {
    const double difference = MaxDifference(ours, peer);
    if (difference < 0) {
        outcome.agreed = false;
        outcome.check = "shapes differ";
        return;
    }
    outcome.agreed = difference <= tolerance;
    outcome.check = difference == 0 ? "equal bytes" : "max diff " + std::to_string(static_cast<int>(difference));
}

Outcome InPlace(int32_t width, int32_t height, int32_t bpp, const std::function<int32_t(BitmapDescriptor *)> &ours,
                const std::function<void(const cv::Mat &, cv::Mat &)> &peer, double tolerance, int border) {
    Outcome o;
    PeerBitmap input(width, height, bpp), work(width, height, bpp);
    input.FillNoise(static_cast<uint32_t>(width + bpp));
    const cv::Mat source = input.View();
    cv::Mat result;
    work.CopyFrom(source);
    const int32_t answer = ours(&work.d);
    peer(source, result);
    // A width of 100 with border 2 compares columns 2 to 97.
    const cv::Rect inside(border, border, width - 2 * border, height - 2 * border);
    Compare(o, work.View()(inside), result(inside), tolerance);
    // A failed call overrides the comparison, even when the pixels match.
    if (answer != RES_SUCCESS) {
        o.agreed = false;
        o.check = "ours answered " + std::to_string(answer);
    }
    if (border) o.check += " inside " + std::to_string(border);
    // Ours overwrites its input, so each run restores it untimed; the peer only reads the source.
    o.oursMs = BestMs(kRuns, [&] { work.CopyFrom(source); }, [&] { ours(&work.d); });
    o.peerMs = BestMs(kRuns, [&] { peer(source, result); });
    o.copyMs = CopyMs(static_cast<size_t>(input.d.bytesPerLine) * height);
    return o;
}

}  // namespace pxpeers

int main(int argc, char **argv) {
    const char *filter = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--path") && i + 1 < argc) {
            const char *name = argv[++i];
            // Relies on the path values being consecutive.
            for (int p = CPU_PATH_SCALAR; p <= CPU_PATH_AVX512; ++p)
                if (!std::strcmp(name, CpuPathName(static_cast<CpuPath>(p)))) SelectCpuPath(static_cast<CpuPath>(p));
        } else {
            filter = argv[i];
        }
    }
    cv::setNumThreads(1);
    std::printf("path %s (detected %s), peer %s, one thread, best of %d\n", CpuPathName(ActiveCpuPath()),
                CpuPathName(DetectedCpuPath()), CV_VERSION, pxpeers::kRuns);
    std::printf("%-34s %10s %10s %8s %10s  %s\n", "case", "ours ms", "peer ms", "ratio", "vs copy", "check");
    int failures = 0;
    for (const pxpeers::Case &c : pxpeers::Cases()) {
        if (filter && c.name.find(filter) == std::string::npos) continue;
        const pxpeers::Outcome o = c.run();
        if (!o.agreed) ++failures;
        char copy[32] = "-";
        // 12 ms against a 4 ms copy prints 3.00x; without a copy time the dash stays.
        if (o.copyMs > 0) std::snprintf(copy, sizeof copy, "%.2fx", o.oursMs / o.copyMs);
        std::printf("%-34s %10.2f %10.2f %7.2fx %10s  %s%s\n", c.name.c_str(), o.oursMs, o.peerMs,
                    o.peerMs > 0 ? o.oursMs / o.peerMs : 0.0, copy, o.check.c_str(), o.agreed ? "" : "  DISAGREE");
        // Shows each result while later cases are still running.
        std::fflush(stdout);
    }
    return failures ? 1 : 0;
}
