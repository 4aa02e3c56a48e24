#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"

#include <memory>

namespace OrvixVisionLib {

class VImage;
class VPoint2D;
class VTransform2DSim;

// The horizontal and vertical Sobel responses of a grey image, and how
// strongly the image has an edge across a given direction at a point: the
// gradient magnitude times the cosine of the angle between the direction and
// the gradient (either sign of the gradient). Image points are mapped into
// the map through image_to_map (the identity unless the map was built at a
// reduced scale).
class VEdgeMapBase
{
public:
    VEdgeMapBase();
    VEdgeMapBase(const VEdgeMapBase& other);
    VEdgeMapBase& operator=(const VEdgeMapBase& other);
    virtual ~VEdgeMapBase();
    virtual bool inq_valid() const = 0;

    // 0 for a point outside the map.
    double inq_edge_strength(const VPoint2D& point, double angle) const;
    double inq_edge_strength(const VPoint2D& point, const VPoint2D& direction) const;
    // The strength of every cell for the direction, from the cell's own
    // gradients.
    static VArray inq_edge_strength_map(const VEdgeMapBase& map, const VPoint2D& direction);

    const VArray& inq_x_gradient() const { return x_gradient; }
    const VArray& inq_y_gradient() const { return y_gradient; }
    const VTransform2DSim& inq_image_to_map() const { return *image_to_map; }

protected:
    VArray x_gradient;
    VArray y_gradient;
    std::unique_ptr<VTransform2DSim> image_to_map;
};

class VEdgeMap : public VEdgeMapBase
{
public:
    VEdgeMap() = default;
    ~VEdgeMap() override;
    bool inq_valid() const override { return true; }

    // The gradients of the image's grey version, resampled to 1 / scale of
    // its size first when scale is not 1 (a scale that is not positive and
    // finite is reported and builds nothing).
    void set_image(const VImage& image, double scale);
};

} // namespace OrvixVisionLib
