#pragma once

#include "Vision/OrvixVisionLib/Learning/VPipelineComponentBase.h"

#include <memory>

namespace OrvixVisionLib {

class VArray;
class VRect;

// The family of dense feature maps: a map is computed once for a whole
// image and then answers, for any pixel, the feature column that describes
// the image there. Maps are held by shared pointers; each compute replaces
// what the previous one kept.
class VTopoBase : public VPipelineComponentBase
{
public:
    VTopoBase() = default;
    ~VTopoBase() override;

    VString inq_component_name() const override { return "VTopoBase"; }

    virtual bool compute(const VArray& image) = 0;
    // The pixel nearest the position (halves rounded away from zero).
    virtual VArray inq_descriptor(double x, double y) const;
    // The feature column at column x, row y; reported and empty where the map
    // has none.
    virtual VArray inq_descriptor(int x, int y) const = 0;
    virtual int inq_descriptor_length() const = 0;
    // inq_width x inq_height with its top-left corner at the origin.
    virtual VRect inq_valid_region() const;
    virtual double inq_width() const { return width; }
    virtual double inq_height() const { return height; }

    // A new default map of the class named exactly (letter case included);
    // other names are reported and give null.
    static std::shared_ptr<VTopoBase> new_instance(const VString& sub_type);

protected:
    double width = 0.0;
    double height = 0.0;
};

} // namespace OrvixVisionLib
