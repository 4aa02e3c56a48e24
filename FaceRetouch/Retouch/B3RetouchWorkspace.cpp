/*
 * Builds two kinds of look-up table and keeps the latest of each kind per bit depth, slot 0 for
 * 256 entries and slot 1 for 65536. A request locks the mutex of its kind, compares the wanted
 * parameters with those stored in the cached table and swaps in a new table when they differ. The
 * caller shares ownership of the result, so its table outlives a later swap.
 */
#include "FaceRetouch/Retouch/B3RetouchWorkspace.h"

#include "Utility/Colour/ZPixelMapHSVConverter.h"
#include "Utility/Maths/ZCubicSegment.h"

#include <QMutexLocker>

#include <algorithm>
#include <cmath>

B3RetouchWorkspace::B3RetouchWorkspace(uint8_t flag) : hair_table(3 * 65536), blur_flag(flag)
{
    ZPixelMapHSVConverter::init_table();
}

B3RetouchWorkspace::~B3RetouchWorkspace() = default;

namespace {

// Values above 1 - 0.8 level of the range go towards white with a quadratic onset.
std::shared_ptr<const B3CurveTable> build_value_lift(int max, double level)
{
    auto table = std::make_shared<B3CurveTable>();
    table->entries.resize(static_cast<size_t>(max) + 1);
    table->parameters[0] = level;
    const double m = max;
    for (int i = 0; i <= max; ++i) {
        double o = (i / m - (1 - 0.8 * level)) * 3;
        // Multiplying by the absolute value squares but keeps the sign, so levels below the onset
        // stay negative and clamp to no lift; a plain square would brighten them. With max 255 and
        // level 0.5 the onset is 0.6: i = 204 gives 0.2 x 3 = 0.6, t = 0.36 and the entry 222.
        o = o * std::fabs(o);
        const double t = std::clamp(o, 0.0, 1.0);
        const double e = (1 - t) * i + t * m;
        table->entries[static_cast<size_t>(i)] = static_cast<uint16_t>(std::clamp(std::trunc(e), 0.0, m));
    }
    return table;
}

// A cubic Hermite curve from (0, 0) to (1, 1) with end slopes 1 - 2 contrast, raised by
// the gain and bent by the shadows.
std::shared_ptr<const B3CurveTable> build_tone_curve(int max, double gain, double contrast, double shadows)
{
    auto table = std::make_shared<B3CurveTable>();
    table->entries.resize(static_cast<size_t>(max) + 1);
    table->parameters[0] = gain;
    table->parameters[1] = contrast;
    table->parameters[2] = shadows;
    const float slope = static_cast<float>(1 - 2 * contrast);
    const ZCubicSegment curve(0.0f, 1.0f, 0.0f, 1.0f, slope, slope);
    const double m = max;
    for (int i = 0; i <= max; ++i) {
        const float x = static_cast<float>(i / m);
        const double base = curve.value(x) * (gain + 1);
        // With gain and shadows 0 this reduces to base x (1 - base) + base x base = base, the
        // plain contrast curve.
        const double e = (std::pow(base, 1 - shadows * 0.5) * (1 - base) + base * base) * m;
        // A negative base has no power: its entry is 0, as is anything below 0.
        const double entry = std::isnan(e) ? 0.0 : std::clamp(std::trunc(e), 0.0, m);
        table->entries[static_cast<size_t>(i)] = static_cast<uint16_t>(entry);
    }
    return table;
}

}  // namespace

std::shared_ptr<const B3CurveTable> B3RetouchWorkspace::value_lift_table(int max, double level)
{
    const int slot = max > 255 ? 1 : 0;
    QMutexLocker lock(&value_lift_mutex);
    if (!value_lift[slot] || value_lift[slot]->parameters[0] != level) {
        value_lift[slot] = build_value_lift(slot ? 65535 : 255, level);
        ++value_lift_builds;
    }
    return value_lift[slot];
}

std::shared_ptr<const B3CurveTable> B3RetouchWorkspace::tone_curve_table(int max, double gain, double contrast,
                                                                         double shadows)
{
    const int slot = max > 255 ? 1 : 0;
    QMutexLocker lock(&tone_curve_mutex);
    const B3CurveTable* t = tone_curve[slot].get();
    // The comparison is exact and a slot holds one table, so callers alternating between two
    // parameter sets rebuild it at each call.
    if (!t || t->parameters[0] != gain || t->parameters[1] != contrast || t->parameters[2] != shadows) {
        tone_curve[slot] = build_tone_curve(slot ? 65535 : 255, gain, contrast, shadows);
        ++tone_curve_builds;
    }
    return tone_curve[slot];
}
