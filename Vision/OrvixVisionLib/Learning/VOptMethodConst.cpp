/*
 * Leaves current as start set it: update does nothing, so next answers the same vector every time.
 */
#include "Vision/OrvixVisionLib/Learning/VOptMethodConst.h"

namespace OrvixVisionLib {

void VOptMethodConst::initialise(bool choose_start)
{
    if (choose_start)
        for (int i = 0; i < no_params; ++i)
            current[static_cast<size_t>(i)] = random_grid_value(i);
}

void VOptMethodConst::update(double)
{
}

int VOptMethodConst::inq_progress() const
{
    return 0;
}

} // namespace OrvixVisionLib
