// Shared test fixtures (bitmaps from sample lists, sample read-back, callback recorders).
// Rows are packed here independently of the kernel's conversions so that tests of those
// conversions compare against a second, plain implementation.
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

namespace pxtest {

// With its flags zeroed, a fresh object owns nothing, so destroying one that never reached
// CreateBitmap frees nothing.
Bitmap::Bitmap() { std::memset(&descriptor_, 0, sizeof(descriptor_)); }

// Frees only when the size field is intact and the allocated flag is set, so a zeroed or
// moved-from descriptor is passed over.
Bitmap::~Bitmap() {
    if (descriptor_.size == PX_DESCRIPTOR_SIZE && (descriptor_.flags & BITMAP_FLAG_ALLOCATED))
        FreeBitmap(&descriptor_);
}

Bitmap::Bitmap(Bitmap &&other) noexcept : descriptor_(other.descriptor_) {
    // The copy above duplicates the data pointer, so the source is zeroed to leave a single owner;
    // otherwise both destructors would free the same bitmap.
    std::memset(&other.descriptor_, 0, sizeof(other.descriptor_));
}

Bitmap &Bitmap::operator=(Bitmap &&other) noexcept {
    // Assigning an object to itself must do nothing, since the steps below would free its own
    // bitmap and then wipe the descriptor.
    if (this != &other) {
        this->~Bitmap();
        descriptor_ = other.descriptor_;
        std::memset(&other.descriptor_, 0, sizeof(other.descriptor_));
    }
    return *this;
}

// The colour order is accepted but unused because it changes where samples are stored, not how
// many there are. Depths 0, 1, 4, 8, 12 and 16 all fall to the default of one.
int SamplesPerPixel(int bpp, int) {
    switch (bpp) {
    case 24: case 48: return 3;
    case 32: case 64: return 4;
    default: return 1;
    }
}

namespace {

// Byte positions of blue, green, red and the fourth sample within a colour pixel.
void ColourPositions(int bpp, int order, int at[4]) {
    // The index into at is the logical sample and the value is its stored position. In
    // three-sample pixels the alternative order is the same as RGB, so at[0] = 2 puts blue last.
    bool four = bpp == 32 || bpp == 64;
    if (order == BITMAP_ORDER_RGB || (order == BITMAP_ORDER_ALT && !four)) {
        at[0] = 2, at[1] = 1, at[2] = 0, at[3] = 3;
    } else if (order == BITMAP_ORDER_ALT) {
        // Four-sample pixels in the alternative order are fully reversed: the fourth sample comes
        // first, then red, green and blue.
        at[0] = 3, at[1] = 2, at[2] = 1, at[3] = 0;
    } else {
        at[0] = 0, at[1] = 1, at[2] = 2, at[3] = 3;
    }
}

// Rounds up to whole bytes without line padding: 3 pixels of 12 bits are 36 bits and take 5 bytes.
size_t RowBytes(int pixels, int bpp) { return ((size_t)pixels * (bpp == 0 ? 8 : bpp) + 7) / 8; }

}  // namespace

// The pixel count comes from the list length, so the list must hold whole pixels. The row starts
// zeroed because the sub-byte depths only set bits and the 12-bit branch merges nibbles into what
// is already there.
std::vector<uint8_t> PackRow(const std::vector<uint32_t> &samples, int bpp, int order) {
    int per = SamplesPerPixel(bpp, order);
    int pixels = (int)samples.size() / per;
    std::vector<uint8_t> row(RowBytes(pixels, bpp) + 1, 0);
    for (int x = 0; x < pixels; ++x) {
        const uint32_t *s = &samples[(size_t)x * per];
        if (bpp >= 1 && bpp <= 8 && bpp != 8) {
            for (int b = 0; b < bpp; ++b) {
                // Bits are numbered from the top of each byte, most significant sample bit first.
                // At 4 bits per pixel, value 5 in pixel 1 sets bits 5 and 7, giving the low nibble
                // 0x05 beside pixel 0 in the high nibble.
                size_t bit = (size_t)x * bpp + b;
                if ((s[0] >> (bpp - 1 - b)) & 1) row[bit / 8] |= (uint8_t)(0x80 >> (bit % 8));
            }
        } else if (bpp == 0 || bpp == 8) {
            row[x] = (uint8_t)s[0];
        } else if (bpp == 12) {
            // Two pixels share three bytes, and each masks the middle byte to keep its neighbour's
            // nibble. The pair 0xABC, 0x123 becomes BC 3A 12.
            size_t p = (size_t)(x / 2) * 3;
            if (x % 2 == 0) {
                row[p] = (uint8_t)s[0];
                row[p + 1] = (uint8_t)((row[p + 1] & 0xF0) | ((s[0] >> 8) & 0x0F));
            } else {
                row[p + 1] = (uint8_t)((row[p + 1] & 0x0F) | ((s[0] & 0x0F) << 4));
                row[p + 2] = (uint8_t)(s[0] >> 4);
            }
        } else if (bpp == 16) {
            row[(size_t)x * 2] = (uint8_t)s[0];
            row[(size_t)x * 2 + 1] = (uint8_t)(s[0] >> 8);
        } else {
            int at[4];
            ColourPositions(bpp, order, at);
            int width = bpp >= 48 ? 2 : 1;
            uint8_t *p = &row[(size_t)x * (bpp / 8)];
            for (int c = 0; c < per; ++c) {
                // Positions count samples, not bytes, so they are scaled by the sample width;
                // 16-bit samples are stored low byte first.
                p[at[c] * width] = (uint8_t)s[c];
                if (width == 2) p[at[c] * 2 + 1] = (uint8_t)(s[c] >> 8);
            }
        }
    }
    row.resize(RowBytes(pixels, bpp));
    return row;
}

// Mirrors PackRow branch by branch, so a change of layout in one has to be made in the other. The
// row must hold at least RowBytes(pixels, bpp) bytes.
std::vector<uint32_t> UnpackRow(const uint8_t *row, int pixels, int bpp, int order) {
    int per = SamplesPerPixel(bpp, order);
    std::vector<uint32_t> out((size_t)pixels * per);
    for (int x = 0; x < pixels; ++x) {
        uint32_t *s = &out[(size_t)x * per];
        if (bpp >= 1 && bpp < 8) {
            uint32_t v = 0;
            for (int b = 0; b < bpp; ++b) {
                size_t bit = (size_t)x * bpp + b;
                v = (v << 1) | ((row[bit / 8] >> (7 - bit % 8)) & 1);
            }
            s[0] = v;
        } else if (bpp == 0 || bpp == 8) {
            s[0] = row[x];
        } else if (bpp == 12) {
            const uint8_t *p = row + (size_t)(x / 2) * 3;
            // An even pixel takes its top four bits from the low nibble of the middle byte, an odd
            // pixel its bottom four from the high nibble: BC 3A 12 gives 0xABC, then 0x123.
            s[0] = x % 2 == 0 ? p[0] | ((p[1] & 0x0Fu) << 8) : (p[1] >> 4) | ((uint32_t)p[2] << 4);
        } else if (bpp == 16) {
            s[0] = row[(size_t)x * 2] | ((uint32_t)row[(size_t)x * 2 + 1] << 8);
        } else {
            int at[4];
            ColourPositions(bpp, order, at);
            int width = bpp >= 48 ? 2 : 1;
            const uint8_t *p = row + (size_t)x * (bpp / 8);
            for (int c = 0; c < per; ++c)
                s[c] = width == 2 ? p[at[c] * 2] | ((uint32_t)p[at[c] * 2 + 1] << 8) : p[at[c]];
        }
    }
    return out;
}

void WriteSamples(BitmapDescriptor &bitmap, const std::vector<uint32_t> &samples) {
    int per = SamplesPerPixel(bitmap.bitsPerPixel, bitmap.colorOrder);
    size_t rowSamples = (size_t)bitmap.width * per;
    // A wrong count fails the test and returns here, before the iterators below could run past the
    // list and before a row is changed.
    ASSERT_EQ(samples.size(), rowSamples * bitmap.height) << "sample count";
    for (int y = 0; y < bitmap.height; ++y) {
        std::vector<uint32_t> line(samples.begin() + y * rowSamples, samples.begin() + (y + 1) * rowSamples);
        std::vector<uint8_t> packed = PackRow(line, bitmap.bitsPerPixel, bitmap.colorOrder);
        // Rows are placed by bytesPerLine, but only the packed bytes are copied, so padding at the
        // end of a line keeps its contents.
        std::memcpy(bitmap.data + (size_t)y * bitmap.bytesPerLine, packed.data(), packed.size());
    }
}

Bitmap MakeBitmap(int width, int height, int bpp, const std::vector<uint32_t> &samples, int order,
                  const std::vector<PaletteEntry> &palette) {
    Bitmap bitmap;
    // The kernel copies 2^bpp entries; a shorter palette is padded and its count kept.
    std::vector<PaletteEntry> padded = palette;
    if (!padded.empty() && padded.size() < 256) padded.resize(256, PaletteEntry{0, 0, 0, 0});
    int32_t result = CreateBitmap(bitmap.get(), PX_DESCRIPTOR_SIZE, 1, width, height, bpp, order,
                                  padded.empty() ? nullptr : padded.data(), 1, nullptr, 0);
    EXPECT_EQ(result, RES_SUCCESS) << "CreateBitmap " << width << "x" << height << " bpp " << bpp;
    if (result != RES_SUCCESS) return bitmap;
    // The padding above exists only for the copy, so the count is lowered afterwards: a 2-colour
    // palette on an 8-bit bitmap is passed as 256 entries and then reported as 2.
    if (!palette.empty() && (int)palette.size() < bitmap->paletteEntries)
        bitmap->paletteEntries = (int32_t)palette.size();
    if (!samples.empty()) WriteSamples(*bitmap, samples);
    return bitmap;
}

std::vector<uint32_t> ReadSamples(const BitmapDescriptor &bitmap) {
    std::vector<uint32_t> out;
    for (int y = 0; y < bitmap.height; ++y) {
        std::vector<uint32_t> line = UnpackRow(bitmap.data + (size_t)y * bitmap.bytesPerLine, bitmap.width,
                                               bitmap.bitsPerPixel, bitmap.colorOrder);
        out.insert(out.end(), line.begin(), line.end());
    }
    return out;
}

std::vector<PaletteEntry> GreyPalette(int entries) {
    std::vector<PaletteEntry> palette((size_t)entries);
    for (int i = 0; i < entries; ++i) {
        // Integer steps reach exactly 255 at the last entry: 4 entries give 0, 85, 170, 255. A
        // single entry is black, which also avoids dividing by zero.
        uint8_t v = entries > 1 ? (uint8_t)(i * 255 / (entries - 1)) : 0;
        palette[(size_t)i] = PaletteEntry{v, v, v, 0};
    }
    return palette;
}

std::vector<PaletteEntry> Palette(const std::vector<std::vector<int>> &rgb) {
    std::vector<PaletteEntry> palette;
    // Each triple needs three values and is reversed, because the entry is filled blue first.
    for (const auto &c : rgb) palette.push_back(PaletteEntry{(uint8_t)c[2], (uint8_t)c[1], (uint8_t)c[0], 0});
    return palette;
}

// The callback receives this object's address, so the object must stay in place while installed.
// The previous callback and its data are saved here for the destructor.
StatusRecorder::StatusRecorder(int stopAtCall, int32_t answer) : stopAtCall_(stopAtCall), answer_(answer) {
    userData_ = this;
    SetStatusCallback(&StatusRecorder::Record, this, &oldCallback_, &oldUserData_);
}

// Nested recorders must end in reverse order of creation, or an older callback is put back too
// early.
StatusRecorder::~StatusRecorder() { SetStatusCallback(oldCallback_, oldUserData_, nullptr, nullptr); }

int32_t PXAPI StatusRecorder::Record(int32_t percent, void *userData) {
    StatusRecorder *self = static_cast<StatusRecorder *>(userData);
    self->percents.push_back(percent);
    // The percentage is stored before the comparison, so the size is the 1-based call number. The
    // default stopAtCall of 0 never matches, and every call then answers 1.
    return (int)self->percents.size() == self->stopAtCall_ ? self->answer_ : 1;
}

}  // namespace pxtest
