/*
 * Steps current through the grid like a counter, with one digit per parameter, and sets done when
 * the first digit runs over. A supplied start is kept as it is, so the grid points before it in
 * this order are not visited.
 */
#include "Vision/OrvixVisionLib/Learning/VOptMethodBrute.h"

#include <cmath>

namespace OrvixVisionLib {

void VOptMethodBrute::initialise(bool choose_start)
{
    if (choose_start)
        for (int i = 0; i < no_params; ++i)
            current[static_cast<size_t>(i)] = descriptions[i].lower;
}

void VOptMethodBrute::update(double)
{
    if (no_params == 0) {
        done = true;
        return;
    }
    // Two parameters that each run from 1 to 2 give (1,1), (1,2), (2,1), (2,2): a digit past upper
    // returns to lower and carries into the one before it.
    for (int i = no_params - 1; i >= 0; --i) {
        double& v = current[static_cast<size_t>(i)];
        v += descriptions[i].step;
        if (v <= descriptions[i].upper)
            return;
        if (i == 0) {
            done = true;
            return;
        }
        v = descriptions[i].lower;
    }
}

int VOptMethodBrute::inq_progress() const
{
    if (no_params == 0)
        return 0;
    // Progress follows the first parameter alone, the slowest digit. When it has a single value
    // the range is 0, so lower replaces it as a divisor that is not zero.
    double d = descriptions[0].upper - descriptions[0].lower;
    if (d == 0.0)
        d = descriptions[0].lower;
    if (d == 0.0)
        return 0;
    return static_cast<int>(std::lround((current[0] - descriptions[0].lower) / d * 100.0));
}

} // namespace OrvixVisionLib
