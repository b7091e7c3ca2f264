// Colour-space references for tests: the field layout of converted pixels, and
// textbook floating-point conversions to compare the integer ones against.
#pragma once

#include <cstdint>
#include <vector>

namespace pxtest {

// Fields of one converted pixel of a colour-space code (0..10 or 16..26) at 8 or 16
// bits per sample, widened to 64 bits with their signs.
std::vector<int64_t> UnpackSpacePixel(int code, int bitsPerSample, const uint8_t *pixel);
// The reverse: writes the fields in the layout of the code.
void PackSpacePixel(int code, int bitsPerSample, const std::vector<int64_t> &fields, uint8_t *pixel);
// Bytes of that layout (also for the table-driven L*a*b*).
int SpaceLayoutBytes(int code, int bitsPerSample);

// CIE L*a*b* of samples taken as linear values on a scale of `full` (255 or 65535), with
// the exact cube root: L* 0..100, a*, b*.
void IdealLab(double red, double green, double blue, double full, double lab[3]);
// CIE XYZ (sRGB primaries, D65) on the scale of the samples.
void IdealXyz(double red, double green, double blue, double xyz[3]);
// Y, Cb, Cr with signed chroma on the scale of the samples.
void IdealYCbCr(double red, double green, double blue, double ycbcr[3]);

}  // namespace pxtest
