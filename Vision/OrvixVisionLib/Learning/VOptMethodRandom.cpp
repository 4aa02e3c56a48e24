/*
 * Draws a whole new vector in each update and ignores the fitness; only the base class remembers
 * the best candidate.
 */
#include "Vision/OrvixVisionLib/Learning/VOptMethodRandom.h"

namespace OrvixVisionLib {

void VOptMethodRandom::initialise(bool choose_start)
{
    if (choose_start)
        for (int i = 0; i < no_params; ++i)
            current[static_cast<size_t>(i)] = random_grid_value(i);
}

void VOptMethodRandom::update(double)
{
    for (int i = 0; i < no_params; ++i)
        current[static_cast<size_t>(i)] = random_grid_value(i);
}

int VOptMethodRandom::inq_progress() const
{
    return 0;
}

} // namespace OrvixVisionLib
