#pragma once

namespace OrvixVisionLib {

// The base of the probability models, owned through base pointers.
class VProbModelBase
{
public:
    virtual ~VProbModelBase();

    // 0 until the model has been set or fitted.
    int inq_fit_state() const { return fit_state; }

protected:
    int fit_state = 0;
};

} // namespace OrvixVisionLib
