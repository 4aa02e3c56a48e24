#pragma once

#include "Vision/OrvixVisionLib/Features/VTopoBase.h"

namespace OrvixVisionLib {

class VRect;

// Dense feature maps whose descriptors cover a region of any size, chosen per
// query.
class VTopoScaleBase : public VTopoBase
{
public:
    VTopoScaleBase() = default;
    VTopoScaleBase(const VTopoScaleBase&) = default;
    ~VTopoScaleBase() override;

    VString inq_component_name() const override { return "VTopoScaleBase"; }

    // The size x size region centred at the position rounded half away from
    // zero.
    virtual VArray inq_scaled_descriptor(double x, double y, double size) const;
    virtual VArray inq_scaled_descriptor(int x, int y, double size) const = 0;
    // Where regions of the size fit.
    virtual VRect inq_valid_rect(double size) const = 0;
};

} // namespace OrvixVisionLib
