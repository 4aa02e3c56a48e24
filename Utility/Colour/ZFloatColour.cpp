/*
 * Does colour arithmetic on float channels with mostly double intermediates, and converts colours
 * to and from key-value entries and double colours. The entry constructor and to_kv use the same
 * order, red, green, blue, alpha, and must change together or stored colours would swap channels.
 */
#include "Utility/Colour/ZFloatColour.h"

#include <algorithm>

#include "Utility/Colour/ZDoubleColour.h"
#include "Utility/Core/ZString.h"
#include "Utility/KeyValue/ZKV.h"
#include "Utility/KeyValue/ZKVFloat.h"

ZFloatColour::ZFloatColour(const ZKV& entry)
{
    const double* v = entry.as_float(4).values();
    r = static_cast<float>(v[0]);
    g = static_cast<float>(v[1]);
    b = static_cast<float>(v[2]);
    a = static_cast<float>(v[3]);
}

std::unique_ptr<ZKVFloat> ZFloatColour::to_kv(const ZString& key) const
{
    return std::make_unique<ZKVFloat>(key, static_cast<double>(r), static_cast<double>(g),
                                      static_cast<double>(b), static_cast<double>(a),
                                      ZKVFloat::MODE_AUTOMATIC, 6);
}

ZDoubleColour ZFloatColour::to_double_colour() const
{
    return ZDoubleColour(r, g, b, a);
}

void ZFloatColour::add_clamped(const ZFloatColour& c)
{
    // The limit applies after the sum: 0.8 + 0.5 becomes 1, and a negative channel in c subtracts
    // down to 0 at the lowest.
    r = std::clamp(r + c.r, 0.0f, 1.0f);
    g = std::clamp(g + c.g, 0.0f, 1.0f);
    b = std::clamp(b + c.b, 0.0f, 1.0f);
    a = std::clamp(a + c.a, 0.0f, 1.0f);
}

double ZFloatColour::inq_luminance() const
{
    // Evaluated as (0.6 g + 0.3 r) + 0.1 b, the same value as 0.3 r + 0.6 g + 0.1 b.
    return (0.6 * g + 0.3 * r) + 0.1 * b;
}

ZFloatColour ZFloatColour::interpolate(const ZFloatColour& to, double t) const
{
    ZFloatColour result(*this);
    result.interpolate_in_place(to, t);
    return result;
}

void ZFloatColour::interpolate_in_place(const ZFloatColour& to, double t)
{
    // t is not limited, so values outside 0 ... 1 extrapolate. From 0.2 to 0.6 with t = 0.25 the
    // channel becomes 0.3.
    r = static_cast<float>(r + (to.r - r) * t);
    g = static_cast<float>(g + (to.g - g) * t);
    b = static_cast<float>(b + (to.b - b) * t);
    a = static_cast<float>(a + (to.a - a) * t);
}

void ZFloatColour::blend_over(const ZFloatColour& src)
{
    // The negated test also turns away a NaN alpha. For alphas within 0 ... 1 it keeps out_alpha
    // above zero for the divisions below.
    if (!(src.a > 1e-6))
        return;
    const double sa = src.a, da = a;
    const double out_alpha = sa + da - sa * da;
    // The share of this colour still visible through src. With both alphas 0.5, out_alpha is 0.75
    // and w is 0.25, so red 1 over red 0 gives 0.5 / 0.75, about 0.667.
    const double w = (1 - sa) * da;
    r = static_cast<float>((src.r * sa + r * w) / out_alpha);
    g = static_cast<float>((src.g * sa + g * w) / out_alpha);
    b = static_cast<float>((src.b * sa + b * w) / out_alpha);
    a = static_cast<float>(out_alpha);
}
