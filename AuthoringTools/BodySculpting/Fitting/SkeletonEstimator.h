#pragma once

#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <memory>

namespace OrvixVisionLib {
class VArray;
class VPoint2D;
class VRect;
class VString;
} // namespace OrvixVisionLib

namespace BodySculpting {

class BodyModel;
class SkeletonPositionerMVG;

// Turns the pose network's joint heat maps into the 16 joints of a skeleton
// and the belly button of a body model. Local maxima of every channel are
// candidates; limbs are hypothesised from the candidates of their joints and
// of the points along their bones, and a left and a right limb are chosen by
// score or by agreement with a statistical skeleton model, which also fills
// the joints no heat map gave. The model is written in heat-map cells.
class SkeletonEstimator
{
public:
    // The folder is not used; the stride is the input pixels per heat-map
    // cell, the face size the reference head height in input pixels.
    SkeletonEstimator(const OrvixVisionLib::VString& data_folder, int stride_in, int face_size_in);
    ~SkeletonEstimator();

    // Places the skeleton, belly button and face rectangle of the model from
    // the heat maps (41 layers). Both rectangles are in network-input pixels;
    // a head rectangle of width 0 or less means no head is known.
    void estimate(const OrvixVisionLib::VArray& heat_maps, const OrvixVisionLib::VRect& search_rect,
                  const OrvixVisionLib::VRect& head_rect, std::shared_ptr<BodyModel> model);

    // The point (in heat-map cells) snapped to a maximum of one channel.
    OrvixVisionLib::VPoint2D inq_snapped_point(const OrvixVisionLib::VPoint2D& point,
                                               const OrvixVisionLib::VArray& heat_maps, int channel) const;

private:
    OrvixVisionLib::VPoint2DVec points;
    std::shared_ptr<SkeletonPositionerMVG> positioner;
    int stride = 8;
    int face_size = 48;
    double agree_radius = 1.0;
};

} // namespace BodySculpting
