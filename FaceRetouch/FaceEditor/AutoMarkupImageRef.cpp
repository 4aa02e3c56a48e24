/*
 * Finds both eyes on the analysis image and stores their irises as ellipse regions in the engine.
 * find_eyes collects the eye corners, runs the finder, shifts its result and passes each iris to
 * set_iris_from_ellipse, which converts it to the region's frame.
 */
#include "FaceRetouch/FaceEditor/AutoMarkupImageRef.h"

#include "FaceRetouch/Engine/B3EllipseRegion.h"
#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/FaceEditor/QZFaceEditor.h"
#include "Utility/Geometry/ZDoublePoint.h"
#include "Vision/OrvixFaceLib/Analysis/AutoMarkupImage.h"
#include "Vision/OrvixFaceLib/EyeFinder/EyeIrisFinder.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VEllipse.h"

using OrvixFaceLib::EyeCornerPoints;
using OrvixFaceLib::EyeFindResult;
using OrvixFaceLib::EyeIrisFinder;
using OrvixVisionLib::VEllipse;
using OrvixVisionLib::VPoint2D;

bool set_iris_from_ellipse(QZFaceEditor& editor, int slot, const VEllipse& ellipse, const double radii[2], int height,
                           double k)
{
    Beautifier3* engine = editor.inq_engine();
    // Only the two photograph irises (slots 2 and 3 are the engine's working copies).
    B3EllipseRegion* region = engine && (slot == 0 || slot == 1) ? engine->inq_region(slot) : nullptr;
    // Written as a negation so that a NaN scale is refused along with zero and negative ones,
    // before anything is divided by it.
    if (!region || !(k > 0))
        return false;
    const VPoint2D p2 = ellipse.inq_point_from_normalised(VPoint2D(0.5, 0));
    const VPoint2D p1 = ellipse.inq_point_from_normalised(VPoint2D(0, 0.5));
    // Undoes the scale and flips y: with height 400, k = 0.5 and a centre at y = 100, y0 is (400 -
    // 100) / 0.5 = 600.
    const double x0 = ellipse.centre.x / k, y0 = (height - ellipse.centre.y) / k;
    region->centre_x = x0;
    region->centre_y = y0;
    // The axes are stored as vectors from the centre, so the image height cancels out of their y
    // parts.
    region->axis1_x = p2.x / k - x0;
    region->axis1_y = (height - p2.y) / k - y0;
    region->axis2_x = p1.x / k - x0;
    region->axis2_y = (height - p1.y) / k - y0;
    // The ratio is taken along the longer axis: an iris 40 wide and 30 high with radii[0] = 12
    // gives 0.3, squared 0.09. The 0.25 remains only when neither side gives a usable divisor.
    double r = 0.25;
    if (ellipse.width > ellipse.height)
        r = radii[0] / ellipse.width;
    else if (ellipse.height > 0)
        r = radii[1] / ellipse.height;
    region->inner_ratio = r;
    region->inner_ratio_sq = r * r;
    region->aux_x = 0;
    region->aux_y = 0;
    region->update_det();
    // init_iris_region skips a region marked valid, so the quick estimate does not overwrite a
    // found iris.
    region->valid = 1;
    return true;
}

bool AutoMarkupImageRef::find_eyes(QZFaceEditor& editor, unsigned long wait_ms) const
{
    if (!image || !editor.inq_engine())
        return false;
    EyeCornerPoints corners;
    for (int eye = 0; eye < 2; ++eye) {
        ZDoublePoint outer, inner;
        if (!editor.inq_eye_corner_points(outer, inner, eye))
            return false;
        corners.outer[eye] = VPoint2D(outer.x, outer.y);
        corners.inner[eye] = VPoint2D(inner.x, inner.y);
    }
    EyeFindResult result;
    if (!EyeIrisFinder::instance().find_eyes_when_ready(*image, corners, result, wait_ms))
        return false;
    const auto analysis = image->inq_analysis_image();
    const int height = analysis->inq_no_rows();
    const double scale = image->inq_scale();
    // The region conversion takes pixel edges; the shift puts pixel centres onto pixel
    // centres, as the corners were carried into the finder.
    result.translate(EyeIrisFinder::ellipse_shift(scale));
    for (int eye = 0; eye < 2; ++eye) {
        // An eye without an iris area keeps its region, so a true result does not mean that both
        // irises were set.
        if (!(result.iris[eye].inq_area() > 0))
            continue;
        const double radii[2] = {result.pupil[eye].width, result.pupil[eye].height};
        set_iris_from_ellipse(editor, eye, result.iris[eye], radii, height, scale);
    }
    return true;
}
