// The plane family's entry checks, colour unpacking, fog and row frame.
#include "distort/plane.h"

FillColorComponents MakePlaneColor(const BitmapDescriptor *bitmap, ColorValue colour, uint32_t workBitsPerChannel)
{
    const bool grey16 = (colour & COLOR_VALUE_GRAY16) != 0;
    // With the flag set, the low 16 bits are one grey level and its high byte serves 8-bit work:
    // 0xABCD gives 0xAB.
    uint32_t red = grey16 ? (colour >> 8) & 0xFFu : colour & 0xFFu;
    uint32_t green = grey16 ? red : (colour >> 8) & 0xFFu;
    uint32_t blue = grey16 ? red : (colour >> 16) & 0xFFu;
    // Widened by the working samples, not by the stored depth: 16-bit 5-5-5 colour works in
    // 8-bit samples.
    if (workBitsPerChannel == 16) {
        if (grey16) {
            red = green = blue = colour & 0xFFFFu;
        } else {
            // Scaling by 256 takes 255 to 65280, not to 65535.
            red *= 256;
            green *= 256;
            blue *= 256;
        }
    }
    // The weights add up to 8, so equal components keep their value.
    if (bitmap->colorOrder == BITMAP_ORDER_GRAY)
        red = green = blue = (2 * red + 5 * green + blue) / 8;
    return FillColorComponents{{blue, green, red}};
}

PlaneColors MakePlaneColors(const BitmapDescriptor *bitmap, ColorValue fill, ColorValue fog)
{
    PlaneColors c{};
    for (int i = 0; i < 2; ++i) {
        // Index 0 holds the colours for 8-bit samples, index 1 those for 16-bit samples.
        c.fill[i] = MakePlaneColor(bitmap, fill, i ? 16 : 8);
        c.fog[i] = MakePlaneColor(bitmap, fog, i ? 16 : 8);
    }
    return c;
}

PlaneFog::PlaneFog(uint32_t fogNear, uint32_t fogFar, int64_t distance100)
{
    base = fogNear * 0.01;
    // Converted before subtracting, since the unsigned difference would wrap when fogFar is below
    // fogNear.
    const double rise = static_cast<double>(fogFar) - static_cast<double>(fogNear);
    // Zero distance would divide by zero, so the fog jumps to an end value instead. Otherwise 20
    // to 80 over 3000 gives a slope of 0.0002, a rise of 0.6.
    if (distance100 == 0)
        atOnce = rise > 0 ? 1.0 : rise < 0 ? 0.0 : base;
    else
        slope = rise / (static_cast<double>(distance100) * 100);
}

int32_t RunPlaneWorker(BitmapDescriptor *bitmap, DistortionRowFunction fn, void *user)
{
    const RECT rect = DistortionWorkRect(bitmap);
    if (rect.left >= rect.right || rect.top >= rect.bottom)
        return RES_SUCCESS;
    DistortionWorkerSetup setup{INT64_MAX};
    return RunDistortionWorker(bitmap, setup, fn, user);
}

PlaneTilt MakePlaneTilt(int32_t angle)
{
    // Hundredths of a degree to radians: 4500 is 45 degrees, giving about 0 and 1.414.
    const double theta = angle * kDistortPi * (1.0 / 18000);
    const double c = std::cos(theta), s = std::sin(theta);
    return PlaneTilt{std::fabs(c - s), std::fabs(s + c)};
}
