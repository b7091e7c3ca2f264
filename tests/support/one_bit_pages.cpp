/*
 * Converts between text pictures and 1-bit bitmaps, so tests can draw a page and compare the
 * result as text. Drawing maps ink to whichever palette index is black, while reading back goes by
 * the pixel's colour, so both palette orders give the same picture.
 */
#include "support/one_bit_pages.h"

namespace pxtest {

Bitmap OneBitPage(const Picture &picture, bool whiteFirst) {
    const uint32_t ink = whiteFirst ? 1 : 0;
    std::vector<uint32_t> samples;
    // The picture needs at least one line, and lines of equal length, since the first sets the
    // width.
    for (const std::string &line : picture)
        for (char c : line) samples.push_back(c == '#' ? ink : 1 - ink);
    return MakeBitmap(static_cast<int>(picture[0].size()), static_cast<int>(picture.size()), 1, samples,
                      BITMAP_ORDER_BGR,
                      whiteFirst ? Palette({{255, 255, 255}, {0, 0, 0}}) : Palette({{0, 0, 0}, {255, 255, 255}}));
}

Picture InkPicture(const BitmapDescriptor &page) {
    Picture p;
    for (int y = 0; y < page.height; ++y) {
        std::string line;
        for (int x = 0; x < page.width; ++x) line += (GetPixelColor(&page, y, x) & 0xFFFFFF) == 0 ? '#' : '.';
        p.push_back(line);
    }
    return p;
}

Picture InkBoxes(int w, int h, const std::vector<std::vector<int>> &boxes) {
    Picture p(static_cast<size_t>(h), std::string(static_cast<size_t>(w), '.'));
    // Boxes may overlap but must fit inside the picture, because they are not clipped.
    for (const auto &b : boxes)
        for (int y = b[1]; y < b[1] + b[3]; ++y)
            for (int x = b[0]; x < b[0] + b[2]; ++x) p[static_cast<size_t>(y)][static_cast<size_t>(x)] = '#';
    return p;
}

}  // namespace pxtest
