#include "Vision/OrvixVisionLib/Geometry/VAngles.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include <cmath>

namespace OrvixVisionLib {

namespace {

constexpr double pi = 3.141592653589793;
constexpr double two_pi = 6.283185307179586;

// Steps of 2 pi until lo <= x < hi. Far values are brought within a few
// steps by a remainder first; a range so far out that a step of 2 pi no longer
// moves a value is left alone after a bounded number of steps.
double move_into_range(double x, double lo, double hi)
{
    if (!std::isfinite(x) || !std::isfinite(lo) || !std::isfinite(hi))
        return x;
    if (std::fabs(x - lo) > 1024.0 * two_pi)
        x = lo + std::fmod(x - lo, two_pi);
    for (int i = 0; i < 64 && x < lo; ++i)
        x += two_pi;
    for (int i = 0; i < 64 && x >= hi; ++i)
        x -= two_pi;
    return x;
}

} // namespace

double normalise_angle(double x)
{
    return move_into_range(x, -pi, pi);
}

double normalise_angle_positive(double x)
{
    return move_into_range(x, 0.0, two_pi);
}

double unwrap_angle(double x, double ref)
{
    return move_into_range(x, ref - pi, ref + pi);
}

VArray unwrap_angles(const VArray& x, double ref)
{
    VArray result(x);
    double* values = result.inq_data_ptr();
    for (int i = 0; i < result.inq_no_elements(); ++i)
        values[i] = unwrap_angle(values[i], ref);
    return result;
}

double inq_angle_between(const VPoint2D& a, const VPoint2D& b)
{
    return normalise_angle_positive(std::atan2(b.y, b.x) - std::atan2(a.y, a.x));
}

double inq_angle_difference(double a, double b)
{
    const double d = std::fabs(normalise_angle_positive(a) - normalise_angle_positive(b));
    return d <= pi ? d : two_pi - d;
}

} // namespace OrvixVisionLib
