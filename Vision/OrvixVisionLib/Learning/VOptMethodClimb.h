#pragma once

#include "Vision/OrvixVisionLib/Learning/VOptMethodBase.h"

namespace OrvixVisionLib {

// Random-coordinate hill climbing: one parameter moves one grid step (or,
// for a text parameter, to a random value) per candidate; a change whose
// fitness falls below the best seen is undone. It never finishes by itself,
// except when no parameter has a second grid value to move to: then it
// reports that and has no further candidate.
class VOptMethodClimb : public VOptMethodBase
{
public:
    using VOptMethodBase::VOptMethodBase;

    int inq_progress() const override;

protected:
    void initialise(bool choose_start) override;
    void update(double fitness) override;

private:
    int32_t last_index = 0;
    double saved_value = 0.0;
    double best_seen = -1e30;
};

} // namespace OrvixVisionLib
