/*
 * Changes one parameter per candidate and remembers its old value, so that the next update can
 * take the change back if the reported fitness was worse. last_index and saved_value describe the
 * single pending change and best_seen is the level it must reach; initialise sets all three before
 * the first update.
 */
#include "Vision/OrvixVisionLib/Learning/VOptMethodClimb.h"

#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <ctime>

namespace OrvixVisionLib {

void VOptMethodClimb::initialise(bool choose_start)
{
    if (choose_start) {
        const auto seconds = static_cast<std::int32_t>(std::time(nullptr));
        // A time of zero is replaced by 1, so the seed is never zero. A supplied start does no
        // seeding and continues the generator's present sequence.
        set_random_seed(seconds != 0 ? seconds : 1);
        for (int i = 0; i < no_params; ++i)
            current[static_cast<size_t>(i)] = random_grid_value(i);
    }
    last_index = 0;
    best_seen = -1e30;
    // No change is pending yet, so undoing restores the value parameter 0 already has.
    saved_value = no_params > 0 ? current[0] : 0.0;
}

void VOptMethodClimb::update(double fitness)
{
    if (no_params == 0) {
        done = true;
        return;
    }
    // Equal fitness counts as success, which lets the search wander across a plateau instead of
    // stopping at its edge.
    if (fitness >= best_seen)
        best_seen = fitness;
    else
        current[static_cast<size_t>(last_index)] = saved_value;

    // Only parameters with a second grid value can move; without any, drawing
    // one would never end.
    bool movable = false;
    for (int i = 0; i < no_params && !movable; ++i)
        movable = descriptions[i].lower + descriptions[i].step <= descriptions[i].upper;
    if (!movable) {
        report_diagnostic("VOptMethodClimb::update -- no parameter has a second value to move to\n");
        done = true;
        return;
    }
    int idx = 0;
    do {
        idx = random_index(no_params - 1);
    } while (!(descriptions[idx].lower + descriptions[idx].step <= descriptions[idx].upper));

    last_index = idx;
    double& v = current[static_cast<size_t>(idx)];
    // The old value must be saved before v is changed, since it is all that the next update has
    // for undoing the move.
    saved_value = v;
    const VOptParamDescription& d = descriptions[idx];
    if (d.numeric) {
        // A value off the grid's range on both sides has no legal neighbour;
        // it is brought back into the range instead of drawing forever.
        if (v + d.step > d.upper && v - d.step < d.lower) {
            v = d.lower;
            return;
        }
        // A direction that would leave the range is drawn again. On a grid from 1 to 5, position 5
        // can only go to 4. The check above guarantees that at least one direction is open, so the
        // loop can end.
        for (;;) {
            if (random_index(1) == 1) {
                const double up = v + d.step;
                if (up > d.upper)
                    continue;
                v = up;
            } else {
                const double down = v - d.step;
                if (down < d.lower)
                    continue;
                v = down;
            }
            break;
        }
    } else {
        // The draw covers the whole grid, the present value included, so a candidate may repeat
        // the last one.
        v = random_grid_value(idx);
    }
}

int VOptMethodClimb::inq_progress() const
{
    return 0;
}

} // namespace OrvixVisionLib
