#pragma once

#include "Vision/OrvixVisionLib/Learning/VOptMethodBase.h"

namespace OrvixVisionLib {

// Random search: every candidate draws each parameter uniformly from its
// grid with the calling thread's generator. It never finishes by itself.
class VOptMethodRandom : public VOptMethodBase
{
public:
    using VOptMethodBase::VOptMethodBase;

    int inq_progress() const override;

protected:
    void initialise(bool choose_start) override;
    void update(double fitness) override;
};

} // namespace OrvixVisionLib
