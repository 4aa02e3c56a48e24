#pragma once

// Helpers shared by the skeleton tests.

#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <cmath>
#include <random>

// 16 valid joint positions inside a width x height image, drawn from a seeded
// generator: the chin 40 to 200 pixels from the forehead, the other joints
// anywhere in the image.
inline OrvixVisionLib::VPoint2DVec random_standard_points(unsigned seed, double width, double height)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> ux(0.0, width);
    std::uniform_real_distribution<double> uy(0.0, height);
    std::uniform_real_distribution<double> length(40.0, 200.0);
    std::uniform_real_distribution<double> angle(-3.14159, 3.14159);
    OrvixVisionLib::VPoint2DVec points;
    const OrvixVisionLib::VPoint2D forehead(ux(rng), uy(rng));
    const double l = length(rng);
    const double a = angle(rng);
    points.append_point(forehead);
    points.append_point(forehead + OrvixVisionLib::VPoint2D(std::cos(a), std::sin(a)) * l);
    for (int i = 2; i < 16; ++i)
        points.append_point(OrvixVisionLib::VPoint2D(ux(rng), uy(rng)));
    return points;
}
