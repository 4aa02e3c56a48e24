#pragma once

#include "Vision/OrvixVisionLib/Learning/VOptMethodBase.h"

namespace OrvixVisionLib {

// Exhaustive grid search in odometer order: the last parameter changes
// fastest; after the last grid point there is no further candidate.
class VOptMethodBrute : public VOptMethodBase
{
public:
    using VOptMethodBase::VOptMethodBase;

    int inq_progress() const override;

protected:
    void initialise(bool choose_start) override;
    void update(double fitness) override;
};

} // namespace OrvixVisionLib
