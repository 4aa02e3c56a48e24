/*
 * Holds the brush size and hardness within their ranges, signals only real changes, and turns the
 * size into a radius in pixels.
 */
#include "AuthoringTools/Torvane/Constraints/ConstrainedWarpingInterfaceConfig.h"

#include <algorithm>
#include <cmath>

ConstrainedWarpingInterfaceConfig::ConstrainedWarpingInterfaceConfig(QObject* parent) : QObject(parent) {}

void ConstrainedWarpingInterfaceConfig::set_brush_size(double size)
{
    // This has to come before the clamp, which would let a NaN through.
    if (!std::isfinite(size))
        return;
    size = std::clamp(size, -1.0, 1.0);
    if (size == brush_size)
        return;
    brush_size = size;
    emit brushSizeChanged(size);
}

void ConstrainedWarpingInterfaceConfig::set_brush_hardness(double hardness)
{
    if (!std::isfinite(hardness))
        return;
    hardness = std::clamp(hardness, 0.0, 1.0);
    if (hardness == brush_hardness)
        return;
    brush_hardness = hardness;
    emit brushHardnessChanged(hardness);
}

double ConstrainedWarpingInterfaceConfig::inq_brush_radius(double shorter_side) const
{
    const double f = (brush_size + 1.0) / 2.0;
    // Size 0 gives f = 0.5 and a fraction of 0.01 * sqrt(20), about 0.045: some 89 pixels on a
    // shorter side of 2000.
    const double fraction = smallest_radius * std::pow(largest_radius / smallest_radius, f);
    return std::max(1.0, fraction * shorter_side);
}
