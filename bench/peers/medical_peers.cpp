// Side-by-side cases of the medical grey operations on 16-bit grey pictures of 2048 x 2048
// and 4096 x 4096: window levelling to 8 bits, the linear modality table, the multiply
// and add-constant tables and the value range. Each name says what differs between the
// two jobs: ours goes through a table or computes a line (and may measure the range
// first), the peer computes a straight line.
#include "bench/peers/peer_bench.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#ifdef PX_PEER_VIPS
#include <vips/vips.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using pxpeers::BestMs;
using pxpeers::Compare;
using pxpeers::kRuns;
using pxpeers::Outcome;
using pxpeers::PeerBitmap;

size_t Bytes(const PeerBitmap &b) { return static_cast<size_t>(b.d.bytesPerLine) * b.d.height; }

// Noise samples kept to the bits 0..bits-1.
cv::Mat GreyNoise(int32_t side, int32_t bits, uint32_t seed) {
    cv::Mat m(side, side, CV_16UC1);
    const uint32_t mask = (1u << bits) - 1;
    for (int y = 0; y < side; ++y) {
        uint16_t *row = m.ptr<uint16_t>(y);
        for (int x = 0; x < side; ++x) {
            seed = seed * 1664525u + 1013904223u;
            row[x] = static_cast<uint16_t>((seed >> 12) & mask);
        }
    }
    return m;
}

std::unique_ptr<PeerBitmap> Grey16(const cv::Mat &start, int32_t lowBit, int32_t highBit) {
    auto b = std::make_unique<PeerBitmap>(start.cols, start.rows, 16, BITMAP_ORDER_GRAY);
    b->CopyFrom(start);
    b->d.lowBit = lowBit;
    b->d.highBit = highBit;
    return b;
}

// Window levelling of a 12-bit field to 8 bits through a 4096-entry grey table that holds
// the line v / 4 - 384 rounded as the peer rounds (halves to even).
Outcome WindowLevel(int32_t side) {
    Outcome o;
    const cv::Mat start = GreyNoise(side, 12, 7);
    std::vector<PaletteEntry> table(4096);
    for (int v = 0; v < 4096; ++v) {
        const double level = std::clamp(std::nearbyint(v * 0.25 - 384.0), 0.0, 255.0);
        const uint8_t l = static_cast<uint8_t>(level);
        table[v] = PaletteEntry{l, l, l, 0};
    }
    std::unique_ptr<PeerBitmap> ours = Grey16(start, 0, 11);
    PX_WindowLevelBitmap(&ours->d, 0, 11, table.data(), 4096, 0);
    cv::Mat peer;
    start.convertTo(peer, CV_8U, 0.25, -384.0);
    Compare(o, ours->View(), peer, 0);
    o.oursMs = BestMs(kRuns, [&] { ours = Grey16(start, 0, 11); },
                      [&] { PX_WindowLevelBitmap(&ours->d, 0, 11, table.data(), 4096, 0); });
    o.peerMs = BestMs(kRuns, [&] { start.convertTo(peer, CV_8U, 0.25, -384.0); });
    o.copyMs = pxpeers::CopyMs(static_cast<size_t>(side) * side * 3);
    return o;
}

PX_PEER_CASE(WindowLevel2048, "window level 2048 (table/line)") { return WindowLevel(2048); }
PX_PEER_CASE(WindowLevel4096, "window level 4096 (table/line)") { return WindowLevel(4096); }

// Window levelling of a 12-bit field to 24-bit colour through a 4096-entry colour table
// that holds a false-colour map of the levels of the line above; the peer draws the line
// to 8 bits and then maps the levels to colours (two passes, a line and a table, against
// our one pass through a table).
Outcome WindowLevelColour(int32_t side) {
    Outcome o;
    const cv::Mat start = GreyNoise(side, 12, 29);
    cv::Mat colours(256, 1, CV_8UC3);
    for (int v = 0; v < 256; ++v)
        colours.at<cv::Vec3b>(v) = cv::Vec3b(static_cast<uint8_t>(v), static_cast<uint8_t>(255 - v),
                                              static_cast<uint8_t>(v * 7));
    std::vector<PaletteEntry> table(4096);
    for (int v = 0; v < 4096; ++v) {
        const int level = static_cast<int>(std::clamp(std::nearbyint(v * 0.25 - 384.0), 0.0, 255.0));
        const cv::Vec3b c = colours.at<cv::Vec3b>(level);
        table[v] = PaletteEntry{c[0], c[1], c[2], 0};
    }
    std::unique_ptr<PeerBitmap> ours = Grey16(start, 0, 11);
    PX_WindowLevelBitmap(&ours->d, 0, 11, table.data(), 4096, 0);
    cv::Mat levels, peer;
    auto run = [&] {
        start.convertTo(levels, CV_8U, 0.25, -384.0);
        cv::applyColorMap(levels, peer, colours);
    };
    run();
    Compare(o, ours->View(), peer, 0);
    o.oursMs = BestMs(kRuns, [&] { ours = Grey16(start, 0, 11); },
                      [&] { PX_WindowLevelBitmap(&ours->d, 0, 11, table.data(), 4096, 0); });
    o.peerMs = BestMs(kRuns, run);
    o.copyMs = pxpeers::CopyMs(static_cast<size_t>(side) * side * 5);
    return o;
}

PX_PEER_CASE(WindowLevelColour2048, "window level to colour 2048 (table/line+applyColorMap)") {
    return WindowLevelColour(2048);
}
PX_PEER_CASE(WindowLevelColour4096, "window level to colour 4096 (table/line+applyColorMap)") {
    return WindowLevelColour(4096);
}

#ifdef PX_PEER_VIPS
// The same job against libvips' own table mapping: a table on both sides.
Outcome WindowLevelVips(int32_t side) {
    Outcome o;
    static const bool started = [] {
        if (VIPS_INIT("pxpeers")) return false;
        vips_concurrency_set(1);
        vips_cache_set_max(0);
        return true;
    }();
    if (!started) {
        o.check = "libvips did not start";
        return o;
    }
    const cv::Mat start = GreyNoise(side, 12, 7);
    std::vector<PaletteEntry> table(4096);
    std::vector<uint8_t> levels(4096);
    for (int v = 0; v < 4096; ++v) {
        levels[v] = static_cast<uint8_t>(std::clamp(std::nearbyint(v * 0.25 - 384.0), 0.0, 255.0));
        table[v] = PaletteEntry{levels[v], levels[v], levels[v], 0};
    }
    std::unique_ptr<PeerBitmap> ours = Grey16(start, 0, 11);
    PX_WindowLevelBitmap(&ours->d, 0, 11, table.data(), 4096, 0);
    VipsImage *lut = vips_image_new_from_memory(levels.data(), levels.size(), 4096, 1, 1, VIPS_FORMAT_UCHAR);
    VipsImage *in = vips_image_new_from_memory(start.data, start.total() * 2, side, side, 1, VIPS_FORMAT_USHORT);
    cv::Mat peer(side, side, CV_8UC1);
    auto run = [&] {
        VipsImage *out = nullptr;
        if (vips_maplut(in, &out, lut, nullptr)) return;
        size_t size = 0;
        void *bytes = vips_image_write_to_memory(out, &size);
        if (bytes && size == peer.total()) std::memcpy(peer.data, bytes, size);
        g_free(bytes);
        g_object_unref(out);
    };
    run();
    Compare(o, ours->View(), peer, 0);
    o.oursMs = BestMs(kRuns, [&] { ours = Grey16(start, 0, 11); },
                      [&] { PX_WindowLevelBitmap(&ours->d, 0, 11, table.data(), 4096, 0); });
    o.peerMs = BestMs(kRuns, run);
    o.copyMs = pxpeers::CopyMs(static_cast<size_t>(side) * side * 3);
    g_object_unref(in);
    g_object_unref(lut);
    return o;
}

PX_PEER_CASE(WindowLevelVips2048, "window level 2048 (vips maplut)") { return WindowLevelVips(2048); }
PX_PEER_CASE(WindowLevelVips4096, "window level 4096 (vips maplut)") { return WindowLevelVips(4096); }
#endif

// A 16-bit straight line through our call against the peer's convertTo with the same
// scale and offset, on noise of the bits 0..bits-1 plus `floor`. Both work in place on a
// bitmap of our allocator (where the rows start within a cache line changes the time by
// as much as the work). tolerance: ours truncates where the peer rounds.
template <typename Ours>
Outcome AgainstConvert(int32_t side, uint32_t seed, Ours ours, double scale, double offset, int32_t bits = 16,
                       uint16_t floor = 0, double tolerance = 0) {
    Outcome o;
    cv::Mat start = GreyNoise(side, bits, seed);
    start += cv::Scalar(floor);
    std::unique_ptr<PeerBitmap> bitmap = Grey16(start, 0, 15), peerBitmap = Grey16(start, 0, 15);
    ours(&bitmap->d);
    cv::Mat peer = peerBitmap->View();
    peer.convertTo(peer, CV_16U, scale, offset);
    Compare(o, bitmap->View(), peer, tolerance);
    o.oursMs = BestMs(kRuns, [&] { bitmap->CopyFrom(start); }, [&] { ours(&bitmap->d); });
    o.peerMs = BestMs(kRuns, [&] { peerBitmap->CopyFrom(start); }, [&] { peer.convertTo(peer, CV_16U, scale, offset); });
    o.copyMs = pxpeers::CopyMs(Bytes(*bitmap));
    return o;
}

// Linear modality, slope 2 and intercept 0 on 16-bit data: ours measures the range (which
// ends early once both ends of the field are found, as on full-range noise), plans the
// field and computes the line; the peer draws the saturated line.
Outcome LinearModality(int32_t side) {
    return AgainstConvert(side, 11, [](BitmapDescriptor *b) { PX_ApplyLinearModalityLUT(b, 0.0, 2.0, 0); }, 2.0, 0.0);
}

PX_PEER_CASE(LinearModality2048, "linear modality 2048 (range+line/line)") { return LinearModality(2048); }
PX_PEER_CASE(LinearModality4096, "linear modality 4096 (range+line/line)") { return LinearModality(4096); }

// The same on data 1000..33767, which never reaches the field's ends: the range pass reads
// every row.
Outcome LinearModalityInside(int32_t side) {
    return AgainstConvert(side, 11, [](BitmapDescriptor *b) { PX_ApplyLinearModalityLUT(b, 0.0, 2.0, 0); }, 2.0, 0.0, 15,
                          1000);
}

PX_PEER_CASE(LinearModalityInside2048, "linear modality 2048, ends not reached (full range+line/line)") {
    return LinearModalityInside(2048);
}
PX_PEER_CASE(LinearModalityInside4096, "linear modality 4096, ends not reached (full range+line/line)") {
    return LinearModalityInside(4096);
}

// Slopes that are not whole: 1.5, a binary fraction, is computed as a line; 1.2 is not one
// and ours looks the truncated line up in its table. The peer rounds (outputs within 1).
Outcome LinearModalityFraction(int32_t side, double slope) {
    return AgainstConvert(side, 11, [slope](BitmapDescriptor *b) { PX_ApplyLinearModalityLUT(b, 0.0, slope, 0); },
                          slope, 0.0, 16, 0, 1);
}

PX_PEER_CASE(LinearModalityHalves2048, "linear modality 2048, slope 1.5 (range+truncated line/rounded line)") {
    return LinearModalityFraction(2048, 1.5);
}
PX_PEER_CASE(LinearModalityHalves4096, "linear modality 4096, slope 1.5 (range+truncated line/rounded line)") {
    return LinearModalityFraction(4096, 1.5);
}
PX_PEER_CASE(LinearModalityFifths2048, "linear modality 2048, slope 1.2 (range+table/rounded line)") {
    return LinearModalityFraction(2048, 1.2);
}
PX_PEER_CASE(LinearModalityFifths4096, "linear modality 4096, slope 1.2 (range+table/rounded line)") {
    return LinearModalityFraction(4096, 1.2);
}

// The usual modality of 12-bit data in 16-bit words, intercept -1024 and slope 1 with the
// field widened: ours gives 13-bit two's complement samples in bits 0..12 (compared after
// sign extension), the peer signed 16-bit values.
Outcome SignedModality(int32_t side) {
    Outcome o;
    const cv::Mat start = GreyNoise(side, 12, 23);
    constexpr uint32_t kWiden = 0x8;
    std::unique_ptr<PeerBitmap> ours = Grey16(start, 0, 11);
    PX_ApplyLinearModalityLUT(&ours->d, -1024.0, 1.0, kWiden);
    cv::Mat peer;
    start.convertTo(peer, CV_16S, 1.0, -1024.0);
    cv::Mat extended(side, side, CV_16S);
    const cv::Mat view = ours->View();
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            extended.at<int16_t>(y, x) = static_cast<int16_t>(static_cast<uint16_t>(view.at<uint16_t>(y, x) << 3)) >> 3;
    Compare(o, extended, peer, 0);
    o.agreed = o.agreed && ours->d.lowBit == 0 && ours->d.highBit == 12;
    o.oursMs = BestMs(kRuns, [&] { ours = Grey16(start, 0, 11); },
                      [&] { PX_ApplyLinearModalityLUT(&ours->d, -1024.0, 1.0, kWiden); });
    o.peerMs = BestMs(kRuns, [&] { start.convertTo(peer, CV_16S, 1.0, -1024.0); });
    o.copyMs = pxpeers::CopyMs(Bytes(*ours));
    return o;
}

PX_PEER_CASE(SignedModality2048, "CT modality 2048 (range+line/line)") { return SignedModality(2048); }
PX_PEER_CASE(SignedModality4096, "CT modality 4096 (range+line/line)") { return SignedModality(4096); }

// Multiply by 300 percent: our floored, saturated percentage against the peer's rounded,
// saturated scale (the same words for a whole factor).
Outcome Multiply(int32_t side) {
    return AgainstConvert(side, 13, [](BitmapDescriptor *b) { PX_MultiplyBitmap(b, 300); }, 3.0, 0.0);
}

PX_PEER_CASE(Multiply2048, "multiply 16-bit 2048 (floored percent/rounded scale)") { return Multiply(2048); }
PX_PEER_CASE(Multiply4096, "multiply 16-bit 4096 (floored percent/rounded scale)") { return Multiply(4096); }

// Add 1000 with saturation: the math-logic operation (a saturating add, no table) against
// cv::add, both in place on a bitmap of our allocator.
Outcome AddConstant(int32_t side) {
    Outcome o;
    const cv::Mat start = GreyNoise(side, 16, 17);
    std::unique_ptr<PeerBitmap> ours = Grey16(start, 0, 15), peerBitmap = Grey16(start, 0, 15);
    constexpr uint32_t kAdd = 0x300;
    PX_ApplyMathLogicBitmap(&ours->d, 1000, kAdd);
    cv::Mat peer = peerBitmap->View();
    cv::add(peer, cv::Scalar(1000), peer);
    Compare(o, ours->View(), peer, 0);
    o.oursMs = BestMs(kRuns, [&] { ours->CopyFrom(start); }, [&] { PX_ApplyMathLogicBitmap(&ours->d, 1000, kAdd); });
    o.peerMs = BestMs(kRuns, [&] { peerBitmap->CopyFrom(start); }, [&] { cv::add(peer, cv::Scalar(1000), peer); });
    o.copyMs = pxpeers::CopyMs(Bytes(*ours));
    return o;
}

PX_PEER_CASE(AddConstant2048, "add constant 16-bit 2048 (saturating add/add)") { return AddConstant(2048); }
PX_PEER_CASE(AddConstant4096, "add constant 16-bit 4096 (saturating add/add)") { return AddConstant(4096); }

// Smallest and largest value of a 12-bit field: the field taken from each word first.
Outcome MinMax(int32_t side) {
    Outcome o;
    const cv::Mat start = GreyNoise(side, 12, 19);
    std::unique_ptr<PeerBitmap> ours = Grey16(start, 0, 11);
    int32_t low = 0, high = 0;
    PX_GetMinMaxVal(&ours->d, &low, &high);
    double peerLow = 0, peerHigh = 0;
    cv::minMaxLoc(start, &peerLow, &peerHigh);
    o.agreed = low == static_cast<int32_t>(peerLow) && high == static_cast<int32_t>(peerHigh);
    o.check = o.agreed ? "equal range" : "ranges differ";
    o.oursMs = BestMs(kRuns, [&] { PX_GetMinMaxVal(&ours->d, &low, &high); });
    o.peerMs = BestMs(kRuns, [&] { cv::minMaxLoc(start, &peerLow, &peerHigh); });
    o.copyMs = pxpeers::CopyMs(Bytes(*ours) / 2);
    return o;
}

PX_PEER_CASE(MinMax2048, "min/max 12-bit field 2048 (field/minMaxLoc)") { return MinMax(2048); }
PX_PEER_CASE(MinMax4096, "min/max 12-bit field 4096 (field/minMaxLoc)") { return MinMax(4096); }

}  // namespace
