// Side-by-side cases of the point operations, tables, histograms, grey conversions, colour
// spaces and the combine engine, on 4096 x 4096 pictures.
#include "bench/peers/peer_bench.h"
#include "tone/color_space.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

namespace {

using pxpeers::BestMs;
using pxpeers::Compare;
using pxpeers::kRuns;
using pxpeers::Outcome;
using pxpeers::PeerBitmap;

// Each case runs a library operation and its OpenCV counterpart on the same noise, compares the
// results, then times both sides and a plain copy of as many bytes. The comparison comes first
// because the timed runs overwrite or replace the pictures it reads. Operations that would drift
// when repeated get a step restoring their input before each run. The colour space cases convert
// row by row through a one-row buffer, while the peer converts whole pictures, and only one
// channel of theirs is compared.
constexpr int32_t kSide = 4096;

// Counts whole rows, including any padding in the stride; the cast comes first so that the product
// is formed in size_t.
size_t Bytes(const PeerBitmap &b) { return static_cast<size_t>(b.d.bytesPerLine) * b.d.height; }

PX_PEER_CASE(Invert24, "invert 24-bit") {
    Outcome o;
    PeerBitmap ours(kSide, kSide, 24);
    ours.FillNoise(1);
    // The clone is taken before the inversion, so both sides start from the same bytes.
    cv::Mat peer = ours.View().clone();
    PX_InvertBitmap(&ours.d);
    cv::bitwise_not(peer, peer);
    Compare(o, ours.View(), peer, 0);
    // No restore is needed: inverting twice gives the bytes back, so the runs alternate between
    // two pictures.
    o.oursMs = BestMs(kRuns, [&] { PX_InvertBitmap(&ours.d); });
    o.peerMs = BestMs(kRuns, [&] { cv::bitwise_not(peer, peer); });
    o.copyMs = pxpeers::CopyMs(Bytes(ours));
    return o;
}

PX_PEER_CASE(Table24, "caller table 24-bit") {
    Outcome o;
    PeerBitmap ours(kSide, kSide, 24);
    ours.FillNoise(2);
    cv::Mat peer = ours.View().clone();
    std::vector<uint32_t> table(256);
    cv::Mat lut(1, 256, CV_8UC1);
    for (int i = 0; i < 256; ++i) {
        // As 3 is odd, the 256 entries are all different: 85 gives 256 % 256 = 0 and 86 gives 259
        // % 256 = 3. The table only permutes the values, so applying it again and again below
        // never collapses the noise to a few levels.
        table[i] = static_cast<uint32_t>((i * 3 + 1) % 256);
        lut.at<uint8_t>(i) = static_cast<uint8_t>(table[i]);
    }
    PX_RemapBitmapIntensity(&ours.d, table.data(), 256, 0);
    cv::LUT(peer, lut, peer);
    Compare(o, ours.View(), peer, 0);
    o.oursMs = BestMs(kRuns, [&] { PX_RemapBitmapIntensity(&ours.d, table.data(), 256, 0); });
    o.peerMs = BestMs(kRuns, [&] { cv::LUT(peer, lut, peer); });
    o.copyMs = pxpeers::CopyMs(Bytes(ours));
    return o;
}

// A point operation through the table it builds; the peer applies the same table.
PX_PEER_CASE(Gamma24, "gamma 24-bit (point operation)") {
    Outcome o;
    PeerBitmap ours(kSide, kSide, 24);
    ours.FillNoise(10);
    // Kept untouched as the starting point of every timed run, since repeated correction would
    // push the noise towards white.
    const cv::Mat start = ours.View().clone();
    cv::Mat peer = start.clone();
    constexpr uint32_t kGamma = 220;
    cv::Mat lut(1, 256, CV_8UC1);
    // The gamma is in hundredths, so 220 gives the exponent 100 / 220 = 0.4545. Level 64 becomes
    // 0.251 ^ 0.4545 * 255 = 136.03, stored as 136; 0 and 255 stay as they are. Adding 0.5 before
    // the cast rounds to nearest, and with tolerance 0 one entry rounded otherwise would show.
    for (int i = 0; i < 256; ++i)
        lut.at<uint8_t>(i) = static_cast<uint8_t>(std::pow(i / 255.0, 100.0 / kGamma) * 255.0 + 0.5);
    PX_GammaCorrectBitmap(&ours.d, kGamma);
    cv::LUT(peer, lut, peer);
    Compare(o, ours.View(), peer, 0);
    o.oursMs = BestMs(kRuns, [&] { ours.CopyFrom(start); }, [&] { PX_GammaCorrectBitmap(&ours.d, kGamma); });
    o.peerMs = BestMs(kRuns, [&] { start.copyTo(peer); }, [&] { cv::LUT(peer, lut, peer); });
    o.copyMs = pxpeers::CopyMs(Bytes(ours));
    return o;
}

PX_PEER_CASE(Histogram8, "histogram 8-bit grey") {
    Outcome o;
    PeerBitmap ours(kSide, kSide, 8);
    ours.FillNoise(3);
    // A header on the same pixels, not a clone: both sides only count them.
    cv::Mat peer = ours.View();
    std::vector<uint32_t> histogram(256);
    cv::Mat counts;
    const int channels[] = {0};
    const int size[] = {256};
    // The upper bound is exclusive, so 256 bins over 0 to 256 give each level its own bin; an end
    // of 255 would leave the brightest level out.
    const float range[] = {0, 256};
    const float *ranges[] = {range};
    auto peerRun = [&] { cv::calcHist(&peer, 1, channels, cv::Mat(), counts, 1, size, ranges); };
    PX_GetBitmapHistogram(&ours.d, histogram.data(), 256, 0);
    peerRun();
    // calcHist delivers a 256 x 1 float column, so our counts are brought to that shape. The
    // conversion is exact: no count exceeds 4096 * 4096 = 2^24, and a float holds every integer up
    // to there.
    cv::Mat mine(256, 1, CV_32F);
    for (int i = 0; i < 256; ++i) mine.at<float>(i) = static_cast<float>(histogram[i]);
    Compare(o, mine, counts, 0);
    o.oursMs = BestMs(kRuns, [&] { PX_GetBitmapHistogram(&ours.d, histogram.data(), 256, 0); });
    o.peerMs = BestMs(kRuns, peerRun);
    o.copyMs = pxpeers::CopyMs(Bytes(ours));
    return o;
}

PX_PEER_CASE(AddSaturated24, "saturating add 24-bit") {
    Outcome o;
    PeerBitmap ours(kSide, kSide, 24), source(kSide, kSide, 24);
    ours.FillNoise(4);
    source.FillNoise(5);
    const cv::Mat start = ours.View().clone();
    cv::Mat peer = start.clone();
    const cv::Mat other = source.View();
    auto oursRun = [&] { PX_CombineBitmapExt(&ours.d, 0, 0, kSide, kSide, &source.d, 0, 0, COMBINE_ADD); };
    oursRun();
    cv::add(peer, other, peer);
    Compare(o, ours.View(), peer, 0);
    // Both sides return to the start before each run, as adding the source repeatedly would drive
    // the samples to 255.
    o.oursMs = BestMs(kRuns, [&] { ours.CopyFrom(start); }, oursRun);
    o.peerMs = BestMs(kRuns, [&] { start.copyTo(peer); }, [&] { cv::add(peer, other, peer); });
    o.copyMs = pxpeers::CopyMs(Bytes(ours));
    return o;
}

PX_PEER_CASE(WeightedGrey24, "weighted grey 24-bit (in format)") {
    Outcome o;
    PeerBitmap ours(kSide, kSide, 24);
    ours.FillNoise(6);
    const cv::Mat start = ours.View().clone();
    cv::Mat peer = start.clone(), grey;
    // The peer's fastest equivalent: its grey conversion and back to three channels.
    auto peerRun = [&] {
        cv::cvtColor(peer, grey, cv::COLOR_BGR2GRAY);
        cv::cvtColor(grey, peer, cv::COLOR_GRAY2BGR);
    };
    // The weights are thousandths that add up to 1000, matching the peer's 0.299, 0.587 and 0.114.
    // The tolerance of 1 below leaves room for different rounding.
    PX_GrayScaleBitmapExt(&ours.d, 299, 587, 114);
    peerRun();
    Compare(o, ours.View(), peer, 1);
    o.oursMs = BestMs(kRuns, [&] { ours.CopyFrom(start); }, [&] { PX_GrayScaleBitmapExt(&ours.d, 299, 587, 114); });
    o.peerMs = BestMs(kRuns, [&] { start.copyTo(peer); }, peerRun);
    o.copyMs = pxpeers::CopyMs(Bytes(ours));
    return o;
}

PX_PEER_CASE(GreyConvert24, "24-bit to 8-bit grey") {
    Outcome o;
    PeerBitmap input(kSide, kSide, 24);
    input.FillNoise(7);
    const cv::Mat source = input.View();
    BitmapDescriptor work{};
    cv::Mat peer;
    auto prepare = [&] {
        // The empty descriptor has no flags set, so the first call skips the release. Later calls
        // free the grey result of the previous run, whose storage would otherwise be lost when the
        // copy fills the descriptor.
        if (work.flags & BITMAP_FLAG_ALLOCATED) FreeBitmap(&work);
        CopyBitmap(&work, &input.d, PX_DESCRIPTOR_SIZE);
    };
    prepare();
    ConvertToGrayBitmap(&work, 8);
    cv::cvtColor(source, peer, cv::COLOR_BGR2GRAY);
    // The two sides weigh the channels differently: ours is (2R + 5G + B + 4) / 8,
    // checked exactly; the peer's is only compared for being near.
    cv::Mat mine(kSide, kSide, CV_8UC1, work.data, static_cast<size_t>(work.bytesPerLine));
    bool exact = work.bitsPerPixel == 8;
    for (int y = 0; y < kSide && exact; ++y)
        for (int x = 0; x < kSide; ++x) {
            // The samples lie in the order B, G, R. For R 100, G 200, B 50 ours is (200 + 1000 +
            // 50 + 4) / 8 = 156, where the peer gives 153.
            const cv::Vec3b p = source.at<cv::Vec3b>(y, x);
            if (mine.at<uint8_t>(y, x) != (2 * p[2] + 5 * p[1] + p[0] + 4) / 8) {
                exact = false;
                break;
            }
        }
    // The weights differ most for red: a pure 255 gives 64 here and 76 in the peer, well inside
    // the 24 allowed.
    Compare(o, mine, peer, 24);
    o.check = std::string(exact ? "ours exact, " : "ours INEXACT, ") + o.check + " (other weights)";
    o.agreed = o.agreed && exact;
    // The conversion replaces the bitmap's storage, so releasing the colour rows is part of
    // its work; the peer converts a copy of the colour picture and releases that copy,
    // timed together, as a caller replacing its picture by the grey one would.
    cv::Mat colour;
    o.oursMs = BestMs(kRuns, prepare, [&] { ConvertToGrayBitmap(&work, 8); });
    auto peerPrepare = [&] {
        // With its output released, the peer has to allocate the grey picture within the run.
        peer.release();
        colour = source.clone();
    };
    o.peerMs = BestMs(kRuns, peerPrepare, [&] {
        cv::cvtColor(colour, peer, cv::COLOR_BGR2GRAY);
        colour.release();
    });
    o.copyMs = pxpeers::CopyMs(Bytes(input));
    if (work.flags & BITMAP_FLAG_ALLOCATED) FreeBitmap(&work);
    return o;
}

PX_PEER_CASE(HsvRoundTrip8, "HSV out and back 8-bit rows") {
    Outcome o;
    PeerBitmap input(kSide, kSide, 24);
    input.FillNoise(8);
    cv::Mat picture = input.View().clone();
    std::vector<uint8_t> hsv(static_cast<size_t>(kSide) * 4);
    cv::Mat peerHsv, peer;
    auto oursRun = [&] {
        for (int32_t y = 0; y < kSide; ++y) {
            uint8_t *row = picture.ptr<uint8_t>(y);
            // The way back writes over the row it came from, so picture no longer equals the input
            // after a run.
            ConvertRowsColorSpace8(COLOR_SPACE_HSV, row, hsv.data(), nullptr, 0, kSide);
            ConvertRowsColorSpace8(static_cast<ColorSpaceCode>(COLOR_SPACE_HSV + COLOR_SPACE_TO_BGR), row, hsv.data(), nullptr, 0, kSide);
        }
    };
    auto peerRun = [&] {
        cv::cvtColor(input.View(), peerHsv, cv::COLOR_BGR2HSV_FULL);
        cv::cvtColor(peerHsv, peer, cv::COLOR_HSV2BGR_FULL);
    };
    // Hue and saturation scales differ (degrees and percent against 256 steps); the value
    // channel is the largest sample on both sides.
    cv::Mat values(kSide, kSide, CV_8UC1), peerValues;
    // Must run before oursRun, while picture still holds the input. Each pixel takes four bytes,
    // with the value in the last.
    for (int32_t y = 0; y < kSide; ++y) {
        ConvertRowsColorSpace8(COLOR_SPACE_HSV, picture.ptr<uint8_t>(y), hsv.data(), nullptr, 0, kSide);
        for (int32_t x = 0; x < kSide; ++x) values.at<uint8_t>(y, x) = hsv[4 * x + 3];
    }
    peerRun();
    cv::extractChannel(peerHsv, peerValues, 2);
    Compare(o, values, peerValues, 0);
    // Says what the check covers: hue, saturation and the way back are not compared.
    o.check = "value channel " + o.check;
    o.oursMs = BestMs(kRuns, [&] { input.View().copyTo(picture); }, oursRun);
    // Needs no restore, since the peer reads the input and writes only to its own pictures.
    o.peerMs = BestMs(kRuns, peerRun);
    o.copyMs = pxpeers::CopyMs(Bytes(input));
    return o;
}

// Out to a space and back row by row; the peer's luma is compared (its chroma is offset by
// 128 and ordered otherwise).
Outcome SpaceRoundTrip(ColorSpaceCode code, int32_t pixelBytes, int toPeer, int fromPeer, int lumaAt,
                       int32_t oursLumaAt = 0) {
    Outcome o;
    PeerBitmap input(kSide, kSide, 24);
    input.FillNoise(9);
    cv::Mat picture = input.View().clone();
    std::vector<uint8_t> space(static_cast<size_t>(kSide) * pixelBytes);
    cv::Mat peerSpace, peer;
    const auto back = static_cast<ColorSpaceCode>(code + COLOR_SPACE_TO_BGR);
    auto oursRun = [&] {
        for (int32_t y = 0; y < kSide; ++y) {
            uint8_t *row = picture.ptr<uint8_t>(y);
            ConvertRowsColorSpace8(code, row, space.data(), nullptr, 0, kSide);
            ConvertRowsColorSpace8(back, row, space.data(), nullptr, 0, kSide);
        }
    };
    auto peerRun = [&] {
        cv::cvtColor(input.View(), peerSpace, toPeer);
        cv::cvtColor(peerSpace, peer, fromPeer);
    };
    cv::Mat luma(kSide, kSide, CV_8UC1), peerLuma;
    for (int32_t y = 0; y < kSide; ++y) {
        ConvertRowsColorSpace8(code, picture.ptr<uint8_t>(y), space.data(), nullptr, 0, kSide);
        // oursLumaAt is a byte offset within our pixel, while lumaAt is a channel index of the
        // peer. For HLS, with 4 bytes and offset 2, pixel 3 is read at 4 * 3 + 2 = 14.
        for (int32_t x = 0; x < kSide; ++x)
            luma.at<uint8_t>(y, x) = space[static_cast<size_t>(pixelBytes) * x + static_cast<size_t>(oursLumaAt)];
    }
    peerRun();
    cv::extractChannel(peerSpace, peerLuma, lumaAt);
    Compare(o, luma, peerLuma, 1);
    o.check = "luma " + o.check;
    o.oursMs = BestMs(kRuns, [&] { input.View().copyTo(picture); }, oursRun);
    o.peerMs = BestMs(kRuns, peerRun);
    o.copyMs = pxpeers::CopyMs(Bytes(input));
    return o;
}

// Lightness is (max + min) / 2 on both sides, rounded alike.
PX_PEER_CASE(HlsRoundTrip8, "HLS out and back 8-bit rows") {
    return SpaceRoundTrip(COLOR_SPACE_HLS, 4, cv::COLOR_BGR2HLS_FULL, cv::COLOR_HLS2BGR_FULL, 1, 2);
}
PX_PEER_CASE(YcbcrRoundTrip8, "YCbCr out and back 8-bit rows") {
    return SpaceRoundTrip(COLOR_SPACE_YCBCR, 3, cv::COLOR_BGR2YCrCb, cv::COLOR_YCrCb2BGR, 0);
}
// Four bytes are stepped per pixel, against three for YCbCr; the luma is the first byte in both.
PX_PEER_CASE(YuvRoundTrip8, "YUV out and back 8-bit rows") {
    return SpaceRoundTrip(COLOR_SPACE_YUV, 4, cv::COLOR_BGR2YUV, cv::COLOR_YUV2BGR, 0);
}

}  // namespace
