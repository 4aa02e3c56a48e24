#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <map>
#include <string>

namespace OrvixFaceLib {

// A landmark result: the points found on one face and what the landmark
// initialiser predicted with them. Copies are deep (points, map and arrays);
// a default result has no points, an empty map, empty arrays, aux_flag false
// and aux_value -1.0.
class VFeaturesResultBase
{
public:
    // The landmarks, in image coordinates outside a fit.
    OrvixVisionLib::VPoint2DVec points;
    // Named predictions of the initialiser (such as "pred_mouth_open"), in
    // the order of their names; the cascades never change them.
    std::map<std::string, OrvixVisionLib::VArray> attributes;
    // A further array output of the network initialiser: its per-point
    // occlusion values.
    OrvixVisionLib::VArray network_output;
    // Carried with the result; nothing here writes them.
    bool aux_flag = false;
    double aux_value = -1.0;
    // The network initialiser's per-point uncertainty brought to image scale:
    // its log-variances with the patch scale added, exponentiated into
    // variances in squared image pixels.
    OrvixVisionLib::VArray point_log_variances;

    // The 77-point form of a 49-point result (the other 28 points absent);
    // empty for any other point count.
    OrvixVisionLib::VPoint2DVec inq_points_77() const;
    // The attribute arrays joined side by side in key order; empty without
    // attributes, or (reported) when their row counts differ.
    OrvixVisionLib::VArray inq_attribute_vector() const;
};

} // namespace OrvixFaceLib
