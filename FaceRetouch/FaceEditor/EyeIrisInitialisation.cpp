#include "FaceRetouch/FaceEditor/EyeIrisInitialisation.h"

#include "FaceRetouch/Engine/B3EllipseRegion.h"
#include "FaceRetouch/Engine/B3FaceModel.h"
#include "FaceRetouch/Engine/B3FacePointTables.h"
#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/FaceEditor/AutoMarkupImageRef.h"
#include "FaceRetouch/FaceEditor/QZFaceEditor.h"
#include "FaceRetouch/Retouch/FindIrisOperation.h"
#include "FaceRetouch/Retouch/PixelOperation.h"
#include "Utility/Geometry/ZDoublePoint.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Maths/ZVector.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Vision/OrvixFaceLib/Analysis/AutoMarkupImage.h"
#include "Vision/OrvixFaceLib/EyeFinder/EyeIrisFinder.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VEllipse.h"

#include <array>
#include <vector>

using OrvixFaceLib::EyeCornerPoints;
using OrvixFaceLib::EyeFindResult;
using OrvixFaceLib::EyeIrisFinder;
using OrvixVisionLib::VEllipse;
using OrvixVisionLib::VPoint2D;

namespace {

bool is_profile(int pose)
{
    return pose == 1 || pose == 2;
}

}  // namespace

bool find_eyes(const AutoMarkupImageRef& holder, QZFaceEditor& editor, unsigned long wait_ms)
{
    if (!editor.inq_engine())
        return false;
    quick_init_irises(editor);
    bool result = false;
    if (is_profile(editor.inq_profile_side())) {
        result = find_profile_iris(holder, editor);
    } else {
        result = run_eye_finder(holder, editor, wait_ms);
        if (result)
            editor.regularise_markup();
    }
    // The points and both regions, moved from the engine's working frame into the
    // photograph's, go into the current face.
    if (result)
        editor.store_engine_markup();
    return result;
}

void quick_init_irises(QZFaceEditor& editor)
{
    Beautifier3* engine = editor.inq_engine();
    if (!engine)
        return;
    switch (editor.inq_profile_side()) {
    case 1:
        init_iris_region(*engine, 1, true);
        break;
    case 2:
        init_iris_region(*engine, 0, true);
        break;
    default:
        init_iris_region(*engine, 0, false);
        init_iris_region(*engine, 1, false);
        break;
    }
}

void init_iris_region(Beautifier3& engine, int slot, bool narrow)
{
    B3EllipseRegion* region = slot == 0 || slot == 1 ? engine.inq_region(slot) : nullptr;
    if (!region || region->valid)
        return;
    const ZDoublePoint c = estimate_eye_centre(engine, slot);
    const double s = engine.inq_face_model().inq_scale_unit();
    region->set_circle(c.x, c.y, s, 0.5 * s, narrow);
    // Half the radius whatever the unit (a face without its scale points has s = 0).
    region->inner_ratio = 0.5;
    region->inner_ratio_sq = 0.25;
    region->update_det();
    region->valid = 0;
}

ZDoublePoint estimate_eye_centre(Beautifier3& engine, int eye)
{
    return engine.inq_face_model().inq_markup_eye_centre(eye);
}

bool find_profile_iris(const AutoMarkupImageRef& holder, QZFaceEditor& editor)
{
    Beautifier3* engine = editor.inq_engine();
    const std::shared_ptr<ZGeneralPixelMap> photo = holder.inq_image() ? holder.inq_image()->inq_photo() : nullptr;
    if (!engine || !photo || !photo->has_pixels())
        return true;
    const int eye = editor.inq_profile_side() == 1 ? 1 : 0;
    const B3FaceModel& model = engine->inq_face_model();
    const B3FacePointTables* tables = model.inq_point_tables();
    if (!tables)
        return true;

    // The markup is on the editing canvas; the search runs on the photograph.
    const ZIntPoint& origin = editor.inq_origin();
    const ZVector positions = model.inq_markup_positions();
    std::vector<ZDoublePoint> points(size_t(positions.inq_count() / 2));
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = ZDoublePoint(positions[int(2 * i)] + origin.x, positions[int(2 * i + 1)] + origin.y);
    std::array<PixelOutline, 2> outlines;
    for (int e = 0; e < 2; ++e)
        for (int lid = 0; lid < 2; ++lid) {
            std::vector<uint32_t>& list = lid == 0 ? outlines[size_t(e)].first : outlines[size_t(e)].second;
            for (int k = 0; k < 5; ++k) {
                const int32_t index = tables->eye_lids[e][lid][k];
                list.push_back(index < 0 ? kMissingOutlinePoint : uint32_t(index));
            }
        }

    B3EllipseRegion work[2];
    work[0].clear();
    work[1].clear();
    find_irises(*photo, points, outlines, work, model.inq_scale_unit(), eye, true);
    // The search writes an iris with a positive radius or leaves the region cleared (an
    // eye it cannot place); a cleared region would put the iris at the origin with no size.
    const B3EllipseRegion& found = work[eye];
    if (!(found.axis2_y > 0))
        return true;
    B3EllipseRegion& region = *engine->inq_region(eye);
    region = found;
    region.centre_x -= origin.x;
    region.centre_y -= origin.y;
    region.inner_ratio_sq = region.inner_ratio * region.inner_ratio;
    region.update_det();
    region.valid = 1;
    return true;
}

bool run_eye_finder(const AutoMarkupImageRef& holder, QZFaceEditor& editor, unsigned long wait_ms)
{
    const std::shared_ptr<OrvixFaceLib::AutoMarkupImage>& image = holder.inq_image();
    if (!image || !editor.inq_engine())
        return false;
    // The corners are on the editing canvas; the finder searches the photograph.
    const ZIntPoint& origin = editor.inq_origin();
    EyeCornerPoints corners;
    for (int eye = 0; eye < 2; ++eye) {
        ZDoublePoint outer, inner;
        if (!editor.inq_eye_corner_points(outer, inner, eye))
            return false;
        corners.outer[eye] = VPoint2D(outer.x + origin.x, outer.y + origin.y);
        corners.inner[eye] = VPoint2D(inner.x + origin.x, inner.y + origin.y);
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
        if (!(result.iris[eye].inq_area() > 0))
            continue;
        const double radii[2] = {result.pupil[eye].width, result.pupil[eye].height};
        set_iris_from_ellipse(editor, eye, result.iris[eye], radii, height, scale);
    }
    return true;
}

bool set_iris_from_ellipse(QZFaceEditor& editor, int slot, const VEllipse& ellipse, const double radii[2], int height,
                           double k)
{
    Beautifier3* engine = editor.inq_engine();
    // Only the two photograph irises (slots 2 and 3 are the engine's working copies).
    B3EllipseRegion* region = engine && (slot == 0 || slot == 1) ? engine->inq_region(slot) : nullptr;
    if (!region || !(k > 0))
        return false;
    // The ends of the width and the height axis: unit coordinates (1, 0.5) and (0.5, 1)
    // of the rotated bounding rectangle.
    const VPoint2D p2 = ellipse.inq_point_from_normalised(VPoint2D(0.5, 0));
    const VPoint2D p1 = ellipse.inq_point_from_normalised(VPoint2D(0, 0.5));
    const double x0 = ellipse.centre.x / k, y0 = (height - ellipse.centre.y) / k;
    // The photograph's point on the editing canvas, whose corner is the origin.
    const ZIntPoint& origin = editor.inq_origin();
    region->centre_x = x0 - origin.x;
    region->centre_y = y0 - origin.y;
    region->axis1_x = p2.x / k - x0;
    region->axis1_y = (height - p2.y) / k - y0;
    region->axis2_x = p1.x / k - x0;
    region->axis2_y = (height - p1.y) / k - y0;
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
    region->valid = 1;
    return true;
}
