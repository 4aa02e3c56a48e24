#include "Utility/Colour/ZDoubleColour.h"

#include <algorithm>
#include <cmath>

#include "Utility/Colour/ZFloatColour.h"

bool nearly_equal(double a, double b)
{
    return std::fabs(a - b) < 1e-5;
}

unsigned channel_to_byte(double x)
{
    const double v = x * 255 + 0.5;
    if (!(v > 0))
        return 0;
    // Keeps the conversion defined for any fraction; to_pixel limits it to a byte.
    return static_cast<unsigned>(std::min(v, 4294967295.0));
}

bool ZDoubleColour::operator==(const ZDoubleColour& other) const
{
    return nearly_equal(b, other.b) && nearly_equal(g, other.g) && nearly_equal(r, other.r) &&
           nearly_equal(a, other.a);
}

ZFloatColour ZDoubleColour::to_float_colour() const
{
    return ZFloatColour(r, g, b, a);
}

ZPixelBGRA8 ZDoubleColour::to_pixel() const
{
    // A channel outside [0, 1] saturates instead of wrapping round in the byte.
    auto byte = [](double x) { return static_cast<int>(std::min(channel_to_byte(x), 255u)); };
    return ZPixelBGRA8(byte(r), byte(g), byte(b), byte(a));
}

double ZDoubleColour::inq_luminance() const
{
    return 0.299 * r + 0.587 * g + 0.114 * b;
}
