/*
 * Gives tests a temporary folder that lives as long as its object, and writes uncompressed 24-bit
 * BMP files into any given path. The whole file is built in memory first and then written in one
 * call; the single-colour overload fills a pixel list and passes it to the general one.
 */
#include "support/image_files.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace pxtest {

TempFolder::TempFolder() {
    // mkdtemp overwrites the X characters in place, so the name must be a writable array. On
    // failure path_ stays empty and the destructor removes nothing.
    char name[] = "/tmp/pxtest_XXXXXX";
    if (const char *made = mkdtemp(name)) path_ = made;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::u16string TempFolder::Wide() const { return std::u16string(path_.begin(), path_.end()); }

bool WriteBmpFile(const std::string &path, int width, int height, const std::vector<uint8_t> &bgr) {
    if (width < 1 || height < 1 || bgr.size() != size_t(width) * height * 3) return false;
    // Each row is padded to a multiple of 4 bytes: width 3 needs 9 and takes 12.
    const uint32_t stride = (uint32_t(width) * 3 + 3) / 4 * 4, offset = 54;
    std::vector<uint8_t> b;
    auto put16 = [&](uint32_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); };
    auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
    b.push_back('B'), b.push_back('M');
    put32(offset + stride * uint32_t(height));
    put32(0);
    put32(offset);
    put32(40);
    put32(uint32_t(width));
    put32(uint32_t(height));
    put16(1);
    put16(24);
    for (int i = 0; i < 6; ++i) put32(0);
    // The positive height in the header means bottom-up storage, so the last picture row goes
    // first.
    for (int r = height - 1; r >= 0; --r) {
        const size_t start = b.size();
        b.insert(b.end(), bgr.begin() + ptrdiff_t(size_t(r) * width * 3), bgr.begin() + ptrdiff_t(size_t(r + 1) * width * 3));
        b.resize(start + stride, 0);
    }
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    // The file is closed even after a short write, and a failing close also counts as failure.
    return std::fclose(f) == 0 && ok;
}

bool WriteBmpFile(const std::string &path, int width, int height, uint8_t blue, uint8_t green, uint8_t red) {
    std::vector<uint8_t> bgr;
    for (int i = 0; i < width * height; ++i) bgr.push_back(blue), bgr.push_back(green), bgr.push_back(red);
    return WriteBmpFile(path, width, height, bgr);
}

}  // namespace pxtest
