#pragma once

#include "Vision/OrvixVisionLib/Learning/VOptMethodBase.h"

namespace OrvixVisionLib {

// A constant candidate, evaluated again at every step (the given start, or
// one drawn from the grids). It never finishes by itself.
class VOptMethodConst : public VOptMethodBase
{
public:
    using VOptMethodBase::VOptMethodBase;

    int inq_progress() const override;

protected:
    void initialise(bool choose_start) override;
    void update(double fitness) override;
};

} // namespace OrvixVisionLib
