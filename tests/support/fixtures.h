// Shared test fixtures: bitmaps of any depth built from sample lists, sample read-back
// and status-callback recording.
#pragma once

#include "pxproc.h"

#include <cstdint>
#include <vector>

namespace pxtest {

// Owns a descriptor and frees its bitmap on destruction.
class Bitmap {
public:
    Bitmap();
    ~Bitmap();
    Bitmap(Bitmap &&other) noexcept;
    Bitmap &operator=(Bitmap &&other) noexcept;
    Bitmap(const Bitmap &) = delete;
    Bitmap &operator=(const Bitmap &) = delete;

    BitmapDescriptor *get() { return &descriptor_; }
    const BitmapDescriptor *get() const { return &descriptor_; }
    BitmapDescriptor *operator->() { return &descriptor_; }
    const BitmapDescriptor *operator->() const { return &descriptor_; }
    BitmapDescriptor &operator*() { return descriptor_; }

private:
    BitmapDescriptor descriptor_;
};

// Values per pixel in a sample list: 1 for palette indices, grey levels (bpp 0, 12,
// 16 with order 2) and 5-5-5 words (the stored 16-bit word); 3 (blue, green, red) for 24
// and 48 bits; 4 (blue, green, red, fourth) for 32 and 64 bits. Colour samples are given
// in that logical order whatever the colour order; 48/64-bit samples are 16-bit values.
int SamplesPerPixel(int bitsPerPixel, int colorOrder);

// A bitmap of width x height from row-major samples (all zero when the list is empty);
// bpp 0 gives 8-bit grey. A palette, when given, replaces the default one. Fails the
// current test and returns an empty bitmap when the kernel refuses.
Bitmap MakeBitmap(int width, int height, int bitsPerPixel, const std::vector<uint32_t> &samples,
                  int colorOrder = BITMAP_ORDER_BGR, const std::vector<PaletteEntry> &palette = {});

// Every sample of the bitmap, row-major, in the form MakeBitmap takes.
std::vector<uint32_t> ReadSamples(const BitmapDescriptor &bitmap);

// Writes samples into the stored rows (the form MakeBitmap takes).
void WriteSamples(BitmapDescriptor &bitmap, const std::vector<uint32_t> &samples);

// Packs one row of samples as the kernel stores it, and the reverse.
std::vector<uint8_t> PackRow(const std::vector<uint32_t> &samples, int bitsPerPixel, int colorOrder);
std::vector<uint32_t> UnpackRow(const uint8_t *row, int pixels, int bitsPerPixel, int colorOrder);

// A grey ramp palette of n entries, and a palette from (red, green, blue) triples.
std::vector<PaletteEntry> GreyPalette(int entries);
std::vector<PaletteEntry> Palette(const std::vector<std::vector<int>> &redGreenBlue);

// Installs itself as the status callback and records every percentage; the n-th call
// (1-based) answers `answer` instead of 1. The previous callback is restored on
// destruction.
class StatusRecorder {
public:
    explicit StatusRecorder(int stopAtCall = 0, int32_t answer = 0);
    ~StatusRecorder();
    StatusRecorder(const StatusRecorder &) = delete;
    StatusRecorder &operator=(const StatusRecorder &) = delete;

    std::vector<int32_t> percents;
    void *userData() const { return userData_; }

private:
    static int32_t PXAPI Record(int32_t percent, void *userData);
    int stopAtCall_;
    int32_t answer_;
    StatusCallback oldCallback_ = nullptr;
    void *oldUserData_ = nullptr;
    void *userData_ = nullptr;
};

}  // namespace pxtest
