/*
 * Unpacks and packs converted pixels from one table of field sizes, and computes colour values in
 * floating point to compare against. Packing, unpacking and the byte count all walk the same
 * table, so a change of layout is made in one place. The Lab conversion builds on the XYZ one,
 * after scaling its samples to 0..1.
 */
#include "support/color_reference.h"

#include <cmath>
#include <cstring>

namespace pxtest {

namespace {

// Field sizes in bytes; negative for signed fields.
std::vector<int> Layout(int code, int bits) {
    // Codes 16 to 26 share the layouts of 0 to 10, so 21 is laid out as 5. Codes 11 to 15 match no
    // case and give an empty layout, hence zero bytes and no fields.
    const int c = code >= 16 ? code - 16 : code;
    const bool deep = bits == 16;
    switch (c) {
    case 0: case 3: case 7: return deep ? std::vector<int>{2, 2, 2} : std::vector<int>{1, 1, 1};
    case 1: case 2: return deep ? std::vector<int>{4, 2, 2} : std::vector<int>{2, 1, 1};
    case 4: case 6: case 9: return deep ? std::vector<int>{2, -2, -2} : std::vector<int>{1, -1, -1};
    case 5: return deep ? std::vector<int>{2, -2, -4} : std::vector<int>{1, -1, -2};
    case 8: return deep ? std::vector<int>{2, 2, 2, 2} : std::vector<int>{1, 1, 1, 1};
    case 10: return deep ? std::vector<int>{4, 2, 2} : std::vector<int>{2, 2, 2};
    default: return {};
    }
}

}  // namespace

int SpaceLayoutBytes(int code, int bits) {
    int n = 0;
    for (int f : Layout(code, bits)) n += f < 0 ? -f : f;
    return n;
}

std::vector<int64_t> UnpackSpacePixel(int code, int bits, const uint8_t *pixel) {
    std::vector<int64_t> out;
    for (int f : Layout(code, bits)) {
        const int n = f < 0 ? -f : f;
        uint64_t v = 0;
        // Fields are stored with the lowest byte first, whatever the byte order of the machine.
        for (int i = 0; i < n; ++i) v |= static_cast<uint64_t>(pixel[i]) << (8 * i);
        int64_t s = static_cast<int64_t>(v);
        // Extends the sign: the single byte 0xFF reads as 255, its top bit is set, and 255 - 256
        // gives -1.
        if (f < 0 && (v >> (8 * n - 1)) & 1) s -= static_cast<int64_t>(1) << (8 * n);
        out.push_back(s);
        pixel += n;
    }
    return out;
}

void PackSpacePixel(int code, int bits, const std::vector<int64_t> &fields, uint8_t *pixel) {
    const std::vector<int> layout = Layout(code, bits);
    // Stops at the shorter of the two lists, so bytes of fields that were not given keep their old
    // contents. Values are cut to the field's low bytes without clamping: 256 in one byte becomes
    // 0.
    for (size_t k = 0; k < layout.size() && k < fields.size(); ++k) {
        const int n = layout[k] < 0 ? -layout[k] : layout[k];
        const uint64_t v = static_cast<uint64_t>(fields[k]);
        for (int i = 0; i < n; ++i) pixel[i] = static_cast<uint8_t>(v >> (8 * i));
        pixel += n;
    }
}

void IdealXyz(double r, double g, double b, double xyz[3]) {
    // The rows add up to 0.950456, 1 and 1.088754, exactly the white point used for Lab, so equal
    // samples give a* and b* of zero apart from rounding.
    xyz[0] = 0.412453 * r + 0.357580 * g + 0.180423 * b;
    xyz[1] = 0.212671 * r + 0.715160 * g + 0.072169 * b;
    xyz[2] = 0.019334 * r + 0.119193 * g + 0.950227 * b;
}

void IdealLab(double r, double g, double b, double full, double lab[3]) {
    double xyz[3];
    IdealXyz(r / full, g / full, b / full, xyz);
    const double white[3] = {0.950456, 1.0, 1.088754};
    double f[3];
    for (int i = 0; i < 3; ++i) {
        const double t = xyz[i] / white[i];
        const double e = 6.0 / 29.0;
        // Below (6/29)^3, about 0.008856, a straight line replaces the cube root. Both give 6/29
        // at the joint, and black gives 4/29, which makes L* 116 * 4/29 - 16 = 0.
        f[i] = t > e * e * e ? std::cbrt(t) : t / (3 * e * e) + 4.0 / 29.0;
    }
    lab[0] = 116 * f[1] - 16;
    lab[1] = 500 * (f[0] - f[1]);
    lab[2] = 200 * (f[1] - f[2]);
}

void IdealYCbCr(double r, double g, double b, double out[3]) {
    out[0] = 0.299 * r + 0.587 * g + 0.114 * b;
    // The weights of each chroma row add up to zero, so greys give 0 and no middle offset is
    // added. Pure blue of 255 gives 127.5 here.
    out[1] = -0.168736 * r - 0.331264 * g + 0.5 * b;
    out[2] = 0.5 * r - 0.418688 * g - 0.081312 * b;
}

}  // namespace pxtest
