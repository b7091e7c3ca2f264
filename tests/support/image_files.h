// Picture files for tests that read folders: a temporary folder and 24-bit BMP files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pxtest {

// A new folder under /tmp, removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    const std::string &path() const { return path_; }
    std::u16string Wide() const;  // the path as UTF-16
    std::string File(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Writes a 24-bit bottom-up BMP of width x height; bgr holds blue, green, red per pixel,
// rows from the picture's top. False when the file cannot be written.
bool WriteBmpFile(const std::string &path, int width, int height, const std::vector<uint8_t> &bgr);
// The same with every pixel of one colour.
bool WriteBmpFile(const std::string &path, int width, int height, uint8_t blue, uint8_t green, uint8_t red);

}  // namespace pxtest
