#pragma once

#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

namespace BodySculpting {

class BodyContours;
class BodyModels;

// The body contours of the original (return_targets false) or the target
// models, with a vertex inserted wherever a point of a model's contour record
// (its markup contours with use_markup, else the points of its estimated
// contours' proportion sections) falls between two vertices, so that those
// points have a matching vertex on both sides. Each model's contour j
// addresses that model's own contours in the joined lists.
OrvixVisionLib::VContourVec inq_matched_body_contours(bool return_targets, const BodyModels& originals,
                                                      const BodyModels& targets, bool use_markup);

// The mesh points with those inside a bulge-correction band moved by an
// affine moving-least-squares warp from the sections to their corrected
// positions; points that lie on a control point of the body warp hold still.
// Same length and order as mesh_points.
OrvixVisionLib::VPoint2DVec warp_mesh_points_by_proportions(const OrvixVisionLib::VPoint2DVec& control_points,
                                                            const OrvixVisionLib::VPoint2DVec& mesh_points,
                                                            const BodyModels& targets);

// The bulge-correction bands of one record: per proportion section, the
// closed polygon of the section followed by the same section moved by its
// warp proportions, in reverse order (not resampled).
OrvixVisionLib::VContourVec inq_correction_bands(const BodyContours& record);

} // namespace BodySculpting
