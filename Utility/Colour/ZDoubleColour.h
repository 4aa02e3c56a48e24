#pragma once

#include "Utility/Colour/ZPixelBGRA.h"

class ZFloatColour;

// |a - b| < 1e-5: the tolerance of colour comparisons.
bool nearly_equal(double a, double b);
// A channel fraction as a byte value: the integer part of x x 255 + 0.5. Fractions not
// above 0 (NaN included) give 0.
unsigned channel_to_byte(double x);

// A colour of four double channels, 0 none and 1 full, held in the memory order of a BGRA
// pixel; constructed from red, green, blue and alpha. The form in which pixel maps hand
// out and accept a colour and in which the retouching code mixes colours.
class ZDoubleColour
{
public:
    ZDoubleColour() = default;
    ZDoubleColour(double red, double green, double blue, double alpha) : b(blue), g(green), r(red), a(alpha) {}

    void set(double red, double green, double blue, double alpha)
    {
        b = blue;
        g = green;
        r = red;
        a = alpha;
    }

    // Equal when every channel differs by less than 1e-5.
    bool operator==(const ZDoubleColour& other) const;
    bool operator!=(const ZDoubleColour& other) const { return !(*this == other); }

    ZFloatColour to_float_colour() const;
    // Each channel through channel_to_byte, limited to 255.
    ZPixelBGRA8 to_pixel() const;
    // 0.299 red + 0.587 green + 0.114 blue.
    double inq_luminance() const;

    double b = 0;
    double g = 0;
    double r = 0;
    double a = 0;
};
