#pragma once

#include "Vision/OrvixVisionLib/Learning/VOptMethodBase.h"

namespace OrvixVisionLib {

// Simulated annealing over the grids, drawing from the calling thread's
// 15-bit generator (ZCRand, 0 ... 32767). The temperature falls by 0.001 per
// update from 1 and the thousandth update ends the run.
class VOptMethodSimAnn : public VOptMethodBase
{
public:
    using VOptMethodBase::VOptMethodBase;

    int inq_progress() const override;

protected:
    void initialise(bool choose_start) override;
    void update(double fitness) override;

private:
    void perturb();
    double current_fitness = 0.0;
    double temperature = 1.0;
    std::vector<double> accepted;
    std::vector<unsigned char> visited;
};

} // namespace OrvixVisionLib
