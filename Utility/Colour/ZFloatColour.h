#pragma once

#include <memory>

class ZDoubleColour;
class ZKV;
class ZKVFloat;
class ZString;

// A colour of four float channels in the order red, green, blue, alpha; 0 is none, 1 full.
// Used where colours are computed and blended (face-markup groups, background layers) and
// stored in key-value files as a float entry of four values. Constructors take doubles and
// store them as floats.
class ZFloatColour
{
public:
    ZFloatColour() = default;
    // Grey v, opaque.
    explicit ZFloatColour(double v) : ZFloatColour(v, v, v, 1.0) {}
    // Grey v with alpha a.
    ZFloatColour(double v, double alpha) : ZFloatColour(v, v, v, alpha) {}
    ZFloatColour(double red, double green, double blue) : ZFloatColour(red, green, blue, 1.0) {}
    ZFloatColour(double red, double green, double blue, double alpha)
        : r(static_cast<float>(red)), g(static_cast<float>(green)), b(static_cast<float>(blue)),
          a(static_cast<float>(alpha))
    {
    }
    // From a float entry of exactly four values (red, green, blue, alpha); the key-value
    // check raises ZKVDException for another type or count.
    explicit ZFloatColour(const ZKV& entry);

    void clear() { r = g = b = a = 0.0f; }

    // A float entry named `key` holding red, green, blue, alpha (mode 0, precision 6).
    std::unique_ptr<ZKVFloat> to_kv(const ZString& key) const;

    // Exact comparison of the four floats.
    bool operator==(const ZFloatColour& other) const = default;

    ZDoubleColour to_double_colour() const;
    // Adds c channel by channel, alpha included, then limits each channel to [0, 1].
    void add_clamped(const ZFloatColour& c);
    // 0.3 red + 0.6 green + 0.1 blue, in double precision.
    double inq_luminance() const;
    // This + (to - this) x t, channel by channel.
    ZFloatColour interpolate(const ZFloatColour& to, double t) const;
    void interpolate_in_place(const ZFloatColour& to, double t);
    // Composites src over this colour (straight alpha); a source with alpha not above 1e-6
    // changes nothing.
    void blend_over(const ZFloatColour& src);

    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
};
