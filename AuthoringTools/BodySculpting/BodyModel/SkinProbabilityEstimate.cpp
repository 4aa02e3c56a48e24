/*
 * Runs the skin network on a working image and returns its probability image, either for the whole
 * picture or for a rectangle around one person. Both entry points end in the same timed call and
 * differ only in the rectangle they hand it. For a person, the face and bone points are gathered
 * first, then boxed, enlarged and clipped to the image.
 */
#include "AuthoringTools/BodySculpting/BodyModel/SkinProbabilityEstimate.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/Fitting/VBodySkinDetectionTF.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VTimer.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

// The region around a person is this much wider and taller than the box of
// its face and bone contours.
constexpr double person_region_growth = 1.5;

VImage timed_skin_run(VBodySkinDetectionTF& skin_model, const VImage& image, const VRect& rect)
{
    // Created just before the detection and printed just after it, so the time covers the network
    // call alone.
    const VTimer timer;
    VImage estimate = skin_model.detect_skin(image, rect);
    timer.print_elapsed_time("tensorflow skin");
    return estimate;
}

// The face rectangle's corners, then every point of every bone contour.
VPoint2DVec person_points(const BodyModel& model)
{
    VPoint2DVec points;
    // A model without a face is still boxed, from its bone contours alone.
    if (const BodyModelFace* face = model.inq_face()) {
        const VRect rect = face->inq_face_rect();
        for (const VPoint2D& p : {rect.inq_top_left(), rect.inq_bottom_left(), rect.inq_bottom_right(),
                                  rect.inq_top_right()})
            points.append_point(p);
    }
    const VContourVec contours = model.inq_bone_contours();
    for (int i = 0; i < contours.size(); ++i)
        for (int k = 0; k < contours[i].size(); ++k)
            points.append_point(contours[i].inq_point(k));
    return points;
}

} // namespace

VImage estimate_skin_whole_image(VBodySkinDetectionTF& skin_model, const VImage& working_image)
{
    // The default rectangle stands for no restriction, so the network covers the full image.
    return timed_skin_run(skin_model, working_image, VRect());
}

VImage estimate_skin_for_person(VBodySkinDetectionTF& skin_model, const VImage& working_image,
                                const BodyModel& model)
{
    VRect region(person_points(model), true);
    // Growing has to come before clipping, or the enlarged box could reach outside the image
    // again. A box from x = 0 to 200 grows to -50 .. 250 and is then cut to 0 .. 250.
    region.scale_size(person_region_growth);
    region = region.inq_intersection(VRect(working_image.inq_no_cols(), working_image.inq_no_rows()));
    return timed_skin_run(skin_model, working_image, region);
}

} // namespace BodySculpting
