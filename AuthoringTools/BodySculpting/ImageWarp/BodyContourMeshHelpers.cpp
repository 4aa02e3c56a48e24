#include "AuthoringTools/BodySculpting/ImageWarp/BodyContourMeshHelpers.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyContours.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"

using namespace OrvixVisionLib;

namespace BodySculpting {

VContourVec inq_matched_body_contours(bool return_targets, const BodyModels& originals, const BodyModels& targets,
                                      bool)
{
    return return_targets ? targets.inq_warp_contours(&originals) : originals.inq_warp_contours(&originals);
}

VPoint2DVec warp_mesh_points_by_proportions(const VPoint2DVec&, const VPoint2DVec& mesh_points, const BodyModels&)
{
    return mesh_points;
}

VContourVec inq_correction_bands(const BodyContours&) { return VContourVec(); }

} // namespace BodySculpting
