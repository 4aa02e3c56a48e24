/*
 * Re-fits one landmark group of a full face shape. The group's type selects a fixed index list,
 * and that list drives the whole flow: it picks the points out of the full shape, sets the size
 * the mean shape must have when a model is loaded, and puts the fitted points back in their
 * places. The region to cut the patch from is also computed from the full shape, so a caller asks
 * for the rectangle first and then fits in the patch taken from it.
 */
#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionModelRefiner.h"

#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionResult.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <algorithm>
#include <cmath>

namespace OrvixFaceLib {

using OrvixVisionLib::report_diagnostic;
using OrvixVisionLib::VArrayInt;
using OrvixVisionLib::VFile;
using OrvixVisionLib::VImage;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VPoint2DVec;
using OrvixVisionLib::VRect;
using OrvixVisionLib::VString;

namespace {

VPoint2D midpoint(const VPoint2D& a, const VPoint2D& b)
{
    return VPoint2D((a.x + b.x) * 0.5, (a.y + b.y) * 0.5);
}

// Angle in radians of the line from a to b. The order of the points matters: b straight to the
// right of a gives 0, and swapping the two turns the result by half a circle.
double direction(const VPoint2D& a, const VPoint2D& b)
{
    return std::atan2(b.y - a.y, b.x - a.x);
}

double farthest(const VPoint2D& c, std::initializer_list<VPoint2D> points)
{
    double d = 0.0;
    for (const VPoint2D& p : points)
        d = std::max(d, std::hypot(p.x - c.x, p.y - c.y));
    return d;
}

} // namespace

// Position k in a list is the group's own point k, so the order is part of the contract with the
// stored models and must not be sorted. The largest index is 48, which is why shapes under 49
// points are refused elsewhere. Index 40 belongs to no group, so no refiner moves that point. An
// unknown type gives an empty list, which read relies on to reject it.
std::vector<int> VCascadedRegressionModelRefiner::inq_point_indices(int type)
{
    switch (type) {
    case 0:
        return {1, 3, 2, 0, 4, 5};
    case 1:
        return {7, 8, 9, 6, 11, 10};
    case 2:
        return {23, 29, 30, 25, 31, 32, 24, 46, 26, 45, 47, 27, 48, 36, 35, 28, 34, 33};
    case 3:
        return {12, 14, 13, 15};
    case 4:
        return {16, 18, 17, 19};
    case 5:
        return {41, 38, 43, 37, 44, 39, 42};
    case 6:
        return {20, 21, 22};
    default:
        return {};
    }
}

VArrayInt VCascadedRegressionModelRefiner::inq_point_indices() const
{
    const std::vector<int> indices = inq_point_indices(refiner_type);
    return VArrayInt(indices);
}

void VCascadedRegressionModelRefiner::set_group_points(VPoint2DVec& shape, const VPoint2DVec& group) const
{
    const std::vector<int> indices = inq_point_indices(refiner_type);
    // Both sizes are checked, so a short group or a short shape is filled only as far as it
    // reaches. For type 6, group point 1 lands in shape[21], and points outside the group keep
    // their values.
    for (std::size_t k = 0; k < indices.size() && static_cast<int>(k) < group.size(); ++k)
        if (indices[k] < shape.size())
            shape[indices[k]] = group[static_cast<int>(k)];
}

VFeatureStatePtr VCascadedRegressionModelRefiner::fit(const VCascadeState& state, const VImage& patch,
                                                      int max_stages) const
{
    if (!state)
        return {};
    const std::vector<int> indices = inq_point_indices(refiner_type);
    // The stages work on a copy, so the caller's full shape is not cut down to the group, while
    // the other fields of the state still reach them.
    auto copy = std::make_shared<VCascadedRegressionResult>(*state);
    // A shape with as many points as the group is taken to be the group already; the indices
    // address the full shape and would not fit it.
    const bool select = static_cast<int>(indices.size()) != state->points.size();
    if (select) {
        if (state->points.size() < 49) {
            report_diagnostic("VCascadedRegressionModelRefiner::fit -- a shape of %d points has no group to refine\n",
                              state->points.size());
            return {};
        }
        VPoint2DVec group(static_cast<int>(indices.size()));
        for (std::size_t k = 0; k < indices.size(); ++k)
            group[static_cast<int>(k)] = state->points[indices[k]];
        copy->points = group;
    }
    VFeatureStatePtr fs = VCascadedRegressionModelBase::fit(copy, patch, max_stages);
    if (select)
        set_group_points(state->points, copy->points);
    return fs;
}

VCascadeState VCascadedRegressionModelRefiner::init_average_face_points_from_face_detection(
    const VFaceDetection&) const
{
    report_diagnostic("VCascadedRegressionModelRefiner::init_average_face_points_from_face_detection - function not "
                      "implemented for this model");
    return std::make_shared<VCascadedRegressionResult>();
}

VString VCascadedRegressionModelRefiner::inq_type_name() const
{
    return "refiner";
}

VRect VCascadedRegressionModelRefiner::inq_face_rect(const VCascadedRegressionResult& state) const
{
    const VPoint2DVec& p = state.points;
    if (p.size() < 49)
        return VRect();
    switch (refiner_type) {
    // The eye regions are squares of 1.2 times the distance between two of the eye's points,
    // turned along the line joining them: points 40 pixels apart give a side of 48.
    case 0:
        return VRect(midpoint(p[0], p[1]), 1.2 * std::hypot(p[1].x - p[0].x, p[1].y - p[0].y),
                     1.2 * std::hypot(p[1].x - p[0].x, p[1].y - p[0].y), direction(p[0], p[1]));
    case 1:
        return VRect(midpoint(p[7], p[6]), 1.2 * std::hypot(p[6].x - p[7].x, p[6].y - p[7].y),
                     1.2 * std::hypot(p[6].x - p[7].x, p[6].y - p[7].y), direction(p[7], p[6]));
    case 2: {
        const VPoint2D c = midpoint(p[27], p[26]);
        // Twice the largest distance from the centre makes a square that holds these points at
        // whatever angle it is turned: a farthest point at 30 gives a side of 60. The same rule
        // sizes types 5 and 6.
        const double side = 2.0 * farthest(c, {p[23], p[24], p[25], p[28]});
        return VRect(c, side, side, direction(p[23], p[24]));
    }
    case 5: {
        // The centre lies halfway between point 37 and the middle of the line from 41 to 42.
        const VPoint2D c = midpoint(midpoint(p[41], p[42]), p[37]);
        const double side = 2.0 * farthest(c, {p[41], p[42], p[37]});
        return VRect(c, side, side, direction(p[41], p[42]));
    }
    case 6: {
        const VPoint2D c((p[20].x + p[21].x + p[22].x) / 3.0, (p[20].y + p[21].y + p[22].y) / 3.0);
        const double side = 2.0 * farthest(c, {p[20], p[21], p[22]});
        return VRect(c, side, side, direction(p[20], p[21]));
    }
    default:
        // The eyebrows have no region of their own.
        return VRect();
    }
}

bool VCascadedRegressionModelRefiner::read(VFile& file)
{
    VCascadedRegressionModelRefiner fresh;
    int type = -1;
    if (!fresh.read_frontal_body(file) || !file.read(type) || !fresh.settings_usable())
        return false;
    const int group = static_cast<int>(inq_point_indices(type).size());
    // An unknown type has no indices and so a group size of 0. For a known one the mean shape must
    // match the list exactly: type 2 needs 18 points and type 3 needs 4.
    if (group == 0 || fresh.mean_shape.size() != group) {
        report_diagnostic("VCascadedRegressionModelRefiner::read -- refiner type %d with a mean shape of %d points\n",
                          type, fresh.mean_shape.size());
        return false;
    }
    // Set only once the type is known to be valid; this object is replaced after the cascade check
    // below has passed too.
    fresh.refiner_type = type;
    if (!fresh.cascade_consistent(fresh.features, fresh.regressors, fresh.dim_reds, group))
        return false;
    *this = std::move(fresh);
    return true;
}

} // namespace OrvixFaceLib
