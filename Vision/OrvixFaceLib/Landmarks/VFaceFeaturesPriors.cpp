// The face shape priors of VFaceFeatures and the normalised face frame.
#include "Vision/OrvixFaceLib/Landmarks/VFaceFeatures.h"

#include "Vision/OrvixFaceLib/Landmarks/VFaceShapePriors.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint3D.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include <algorithm>
#include <vector>

using namespace OrvixVisionLib;

namespace OrvixFaceLib {

namespace {

// Drops the depth and keeps one entry per table row. A row that is not valid becomes a default
// point rather than being skipped, so the indices still match the landmark numbers.
VPoint2DVec points_of(VFaceShapePriors::Table table)
{
    VPoint2DVec points;
    for (const VPoint3D& p : VFaceShapePriors::inq_installed()->inq_table(table))
        points.push_back(p.valid ? VPoint2D(p.x, p.y) : VPoint2D());
    return points;
}

} // namespace

// Three tables serve five categories: 2 has its own, 1 and 3 share one, and 0 and 4 share another.
// Categories 0 and 1 are the mirrored readings, so category 0 gives the category 4 shape turned
// over.
VPoint2DVec VFaceFeatures::inq_mean_stasm_internal_posns(int category)
{
    // The cast turns a negative category into a very large number, so one comparison rejects both
    // ends of the range.
    if (static_cast<unsigned>(category) > 4u) {
        report_diagnostic("VFaceFeatures::inq_mean_stasm_internal_posns -- pose category out of range\n");
        return VPoint2DVec();
    }
    const VFaceShapePriors::Table table = category == 2 ? VFaceShapePriors::mean_category_2
                                          : (category == 1 || category == 3) ? VFaceShapePriors::mean_category_3
                                                                             : VFaceShapePriors::mean_category_4;
    const VPoint2DVec points = points_of(table);
    return category <= 1 ? inq_mirrored_internal_points(points, 0.0) : points;
}

VPoint2DVec VFaceFeatures::inq_mean_frontal_internal_shape()
{
    return points_of(VFaceShapePriors::frontal_template);
}

VPoint2DVec VFaceFeatures::inq_mean_three_quarter_internal_shape()
{
    return points_of(VFaceShapePriors::three_quarter_template);
}

// Mirroring takes two steps: x changes sign, then the points are renumbered. Without the second
// step each left-side number would hold a right-side point.
VPoint2DVec VFaceFeatures::inq_mean_three_quarter_internal_shape_mirrored()
{
    // Points the table lacks stay not valid: a mirror makes none up.
    VPoint2DVec points = inq_mean_three_quarter_internal_shape();
    for (int k = 0; k < points.size(); ++k)
        if (points[k].valid)
            points[k].x = -points[k].x;
    return inq_internal_mirror_order(points);
}

VPoint2DVec VFaceFeatures::inq_mean_frontal_shape()
{
    return inq_points_from_internal(inq_mean_frontal_internal_shape());
}

// The mirroring is done on the 77 points, whose renumbering it uses, and the conversion to the
// 49-point layout follows.
VPoint2DVec VFaceFeatures::inq_mean_three_quarter_shape_mirrored()
{
    return inq_points_from_internal(inq_mean_three_quarter_internal_shape_mirrored());
}

// A sparse model indexed like the 77 internal points: fourteen entries are filled and the others
// stay default. Point 52 is the origin, and paired points such as 30 and 40 differ only in the
// sign of x.
std::vector<VPoint3D> VFaceFeatures::inq_pose_model_3d()
{
    struct Row
    {
        int point;
        double x, y, z;
    };
    static constexpr Row rows[] = {
        {6, 0, 0.738, -0.287},          {18, -0.48, -0.4719, -0.3853},  {21, -0.1065, -0.4981, -0.2128},
        {22, 0.1065, -0.4981, -0.2128}, {25, 0.48, -0.4719, -0.3853},   {30, -0.1632, -0.308, -0.3794},
        {34, -0.4472, -0.3211, -0.442}, {40, 0.1632, -0.308, -0.3794},  {44, 0.4472, -0.3211, -0.442},
        {52, 0, 0, 0},                  {55, 0.17, 0.0757, -0.2706},    {57, -0.17, 0.0757, -0.2706},
        {59, -0.2725, 0.3472, -0.3293}, {65, 0.2725, 0.3472, -0.3293},
    };
    std::vector<VPoint3D> model(77, VPoint3D());
    for (const Row& r : rows)
        model[static_cast<std::size_t>(r.point)] = VPoint3D(r.x, r.y, r.z);
    return model;
}

std::vector<VPoint3D> VFaceFeatures::inq_mean_internal_shape_3d()
{
    return VFaceShapePriors::inq_installed()->inq_table(VFaceShapePriors::mean_3d);
}

// Built from three transforms applied right to left: b lays the face on the category's mean shape,
// a places that mean in the frame, and c scales about the frame's centre.
VTransform2DSim VFaceFeatures::inq_normalising_transform(const VPoint2DVec& points, int category, int size,
                                                         double scale)
{
    const VPoint2DVec mean = inq_mean_stasm_internal_posns(category);
    if (mean.size() != inq_no_internal_points())
        return VTransform2DSim(); // reported by the look-up: no points to place
    // The target positions are written for a frame of 250, where s is 1. At size 500 s is 2, and
    // the first eye target moves from (88, 101) to (176, 202).
    const double s = size * 0.004;
    // The lip sits one unit to either side of the frame's middle, 125, depending on whether the
    // category is mirrored.
    const VPoint2D lip(category <= 1 ? 126.0 : 124.0, 153.0);
    const VTransform2DSim a(mean[34], mean[44], mean[62], VPoint2D(88.0 * s, 101.0 * s), VPoint2D(162.0 * s, 101.0 * s),
                            VPoint2D(lip.x * s, lip.y * s));
    // The face onto the mean, over the points the mean holds (all of them with a full
    // priors file).
    VTransform2DSim b;
    // With a wrong count b stays the default transform, and the result is still composed from a
    // and c.
    if (points.size() != inq_no_internal_points()) {
        report_diagnostic("VFaceFeatures::inq_normalising_transform -- %d face points given, 77 needed\n",
                          points.size());
    } else {
        VPoint2DVec from, to;
        for (int k = 0; k < points.size(); ++k)
            if (mean[k].valid) {
                // Both lists grow together, so each face point stays paired with the mean point of
                // the same number.
                from.push_back(points[k]);
                to.push_back(mean[k]);
            }
        b = VTransform2DSim(from, to);
    }
    const VPoint2D centre(size / 2.0, size / 2.0);
    // A negative scale counts as 0. At size 250 and scale 0.8 the frame's square maps to one of
    // 200 about the same centre, so the face comes out smaller.
    const double grown = size * std::max(scale, 0.0);
    const VTransform2DSim c(VRect(centre, size, size, 0.0), VRect(centre, grown, grown, 0.0));
    return c * (a * b);
}

// The output square is centred at half its size, so it spans 0 to size on both axes, the frame the
// transform was built for.
VArray VFaceFeatures::warp_to_normalised_frame(const VArray& image, const VPoint2DVec& points, int category, int size,
                                               double scale)
{
    const VTransform2DSim t = inq_normalising_transform(points, category, size, scale);
    return t.apply(image, VRect(VPoint2D(size / 2.0, size / 2.0), size, size, 0.0));
}

} // namespace OrvixFaceLib
