#include "Vision/OrvixVisionLib/Optimisation/VLineSearch.h"

namespace OrvixVisionLib {

double VLineSearch::search(double lower, double upper, double tolerance, void* context)
{
    if (tolerance <= 0.0)
        tolerance = 0.001 * (upper - lower);
    while (upper - lower > tolerance) {
        const double h = (upper - lower) / 3.0;
        const double x1 = lower + h;
        const double x2 = lower + 2.0 * h;
        const double old_lower = lower;
        const double old_upper = upper;
        if (evaluate(x1, context) < evaluate(x2, context))
            upper = x2;
        else
            lower = x1;
        // A tolerance below the spacing of doubles there cannot be reached:
        // stop once a step no longer narrows the interval.
        if (lower == old_lower && upper == old_upper)
            break;
    }
    return evaluate(lower, context) > evaluate(upper, context) ? upper : lower;
}

} // namespace OrvixVisionLib
