/*
 * Links the 49-point, 77-point internal and 68-point numberings through constant tables, and
 * lists, converts and mirrors points with them. The table internal_of_point is the hub:
 * conversions between the 49 and 77 layouts gather or scatter through it, and the hand-written
 * index lists name the same points on both sides of it. The two mirror tables agree with it as
 * well, so mirroring pairs the same points in either layout. A change to one table therefore has
 * to be carried through the others and the lists. No function keeps state, so calls may come in
 * any order.
 */
#include "Vision/OrvixFaceLib/Landmarks/VFaceFeatures.h"

#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <array>

using namespace OrvixVisionLib;

namespace OrvixFaceLib {

namespace {

// The entries are distinct, which makes the reverse lookup unambiguous. They cover 49 of the 77
// internal points; the other 28, such as 0 and 5, have no counterpart.
constexpr std::array<int, 49> internal_of_point = {
    34, 30, 33, 31, 35, 37, 44, 40, 41, 43, 47, 45, 18, 21, 16, 20, 25, 22, 23, 27, 58, 54, 52, 59, 65,
    62, 67, 70, 74, 60, 61, 63, 64, 76, 75, 73, 72, 6,  3,  9,  14, 2,  10, 4,  8,  68, 66, 69, 71};

// 68-point numbers (from 1); 0 where that numbering has no such point.
constexpr std::array<int, 49> number_68_of_point = {
    37, 40, 38, 39, 42, 41, 46, 43, 44, 45, 48, 47, 18, 22, 0,  0,  27, 23, 0,  0,  32, 36, 34, 49, 55,
    52, 63, 67, 58, 50, 51, 53, 54, 60, 59, 57, 56, 9,  4,  14, 0,  2,  16, 7,  11, 62, 64, 68, 66};

// Its own inverse: 0 gives 6 and 6 gives 0. Points on the midline, such as 22 and 37, map to
// themselves. It matches mirror_of_internal: point 0 is internal 34, whose mirror is 44, which is
// point 6.
constexpr std::array<int, 49> mirror_of_point = {
    6,  7,  9,  8,  11, 10, 0,  1,  3,  2,  5,  4,  16, 17, 18, 19, 12, 13, 14, 15, 21, 20, 22, 24, 23,
    25, 26, 27, 28, 32, 31, 30, 29, 36, 35, 34, 33, 37, 39, 38, 40, 42, 41, 44, 43, 46, 45, 48, 47};

// Also its own inverse, for example 0 with 12 and 30 with 40; 14 stays in place.
constexpr std::array<int, 77> mirror_of_internal = {
    12, 11, 10, 9,  8,  7,  6,  5,  4,  3,  2,  1,  0,  15, 14, 13, 23, 24, 25, 26, 27, 22, 21, 16, 17, 18,
    19, 20, 29, 28, 40, 41, 42, 43, 44, 45, 46, 47, 39, 38, 30, 31, 32, 33, 34, 35, 36, 37, 50, 49, 48, 53,
    52, 51, 58, 57, 56, 55, 54, 65, 64, 63, 62, 61, 60, 59, 68, 67, 66, 71, 70, 69, 76, 75, 74, 73, 72};

// Must follow the order of FeatureId, since a name's position is its id. Too few names would still
// compile and leave null pointers at the end.
constexpr const char* feature_names[VFaceFeatures::FID_COUNT] = {
    "FID_LEFT_EYE_OUTER",      "FID_LEFT_EYE_INNER",       "FID_LEFT_EYE_TOP_L",     "FID_LEFT_EYE_TOP_R",
    "FID_LEFT_EYE_BOTTOM_L",   "FID_LEFT_EYE_BOTTOM_R",    "FID_RIGHT_EYE_OUTER",    "FID_RIGHT_EYE_INNER",
    "FID_RIGHT_EYE_TOP_L",     "FID_RIGHT_EYE_TOP_R",      "FID_RIGHT_EYE_BOTTOM_L", "FID_RIGHT_EYE_BOTTOM_R",
    "FID_LEFT_EYEBROW_OUTER",  "FID_LEFT_EYEBROW_INNER",   "FID_LEFT_EYEBROW_TOP",   "FID_LEFT_EYEBROW_BOTTOM",
    "FID_RIGHT_EYEBROW_OUTER", "FID_RIGHT_EYEBROW_INNER",  "FID_RIGHT_EYEBROW_TOP",  "FID_RIGHT_EYEBROW_BOTTOM",
    "FID_NOSE_LEFT",           "FID_NOSE_RIGHT",           "FID_NOSE_TIP",           "FID_MOUTH_LEFT",
    "FID_MOUTH_RIGHT",         "FID_TOP_LIP_TOP",          "FID_TOP_LIP_BOTTOM",     "FID_BOTTOM_LIP_TOP",
    "FID_BOTTOM_LIP_BOTTOM",   "FID_CHIN",                 "FID_LEFT_CHEEK",         "FID_RIGHT_CHEEK",
    "FID_FOREHEAD",            "FID_LEFT_EAR",             "FID_RIGHT_EAR",          "FID_LEFT_JAW",
    "FID_RIGHT_JAW"};

VArrayInt column(std::initializer_list<int> values)
{
    // One row per value in a single column, keeping the order of the list.
    VArrayInt result(static_cast<int>(values.size()), 1);
    int row = 0;
    for (int v : values)
        result.set(row++, 0, v);
    return result;
}

} // namespace

std::vector<VString> VFaceFeatures::inq_feature_names()
{
    std::vector<VString> names;
    names.reserve(FID_COUNT);
    for (const char* name : feature_names)
        names.emplace_back(name);
    return names;
}

int VFaceFeatures::inq_internal_index(int i) { return internal_of_point[static_cast<std::size_t>(i)]; }

int VFaceFeatures::inq_index_of_internal(int k)
{
    // A linear search through the table: 34 is found at 0, while 0 is not in the table and gives
    // -1.
    for (std::size_t i = 0; i < internal_of_point.size(); ++i)
        if (internal_of_point[i] == k)
            return static_cast<int>(i);
    return -1;
}

int VFaceFeatures::inq_68_point_index(int i)
{
    const int number = number_68_of_point[static_cast<std::size_t>(i)];
    // The table counts from 1 so that 0 can mean absent: point 0 holds 37 and gives 36, point 14
    // holds 0 and gives -2.
    return number == 0 ? -2 : number - 1;
}

int VFaceFeatures::inq_mirror_index(int i) { return mirror_of_point[static_cast<std::size_t>(i)]; }

int VFaceFeatures::inq_internal_mirror_index(int k) { return mirror_of_internal[static_cast<std::size_t>(k)]; }

// Around the eye: inner corner, upper lid inner then outer half, outer corner,
// lower lid outer then inner half.
VArrayInt VFaceFeatures::inq_eye_indices(bool left, bool internal)
{
    // Both lists name the same points in the same order: 1, 3, 2, 0, 4, 5 are internal 30, 31, 33,
    // 34, 35, 37.
    if (internal)
        return left ? column({30, 31, 33, 34, 35, 37}) : column({40, 41, 43, 44, 45, 47});
    return left ? column({1, 3, 2, 0, 4, 5}) : column({7, 8, 9, 6, 11, 10});
}

// Outer end, top, inner end, bottom.
VArrayInt VFaceFeatures::inq_eyebrow_indices(bool left)
{
    return left ? column({12, 14, 13, 15}) : column({16, 18, 17, 19});
}

// Left wing, right wing, tip.
VArrayInt VFaceFeatures::inq_nose_indices(bool internal)
{
    return internal ? column({58, 54, 52}) : column({20, 21, 22});
}

// Element for element the internal points 59 to 76.
VArrayInt VFaceFeatures::inq_mouth_indices(bool internal)
{
    if (internal) {
        VArrayInt result(18, 1);
        for (int k = 0; k < 18; ++k)
            result.set(k, 0, 59 + k);
        return result;
    }
    return column({23, 29, 30, 25, 31, 32, 24, 46, 26, 45, 47, 27, 48, 36, 35, 28, 34, 33});
}

// From the upper left side of the face down over the chin to the upper right.
VArrayInt VFaceFeatures::inq_jaw_indices(bool internal)
{
    // Internal points 5 and 7 are left out because the 49-point layout has no counterpart for
    // them, so the two lists stay aligned.
    return internal ? column({2, 3, 4, 6, 8, 9, 10}) : column({41, 38, 43, 37, 44, 39, 42});
}

// Left corner, upper inner left, upper lip bottom, upper inner right, right
// corner, lower inner right, lower lip top, lower inner left.
VArrayInt VFaceFeatures::inq_inner_mouth_indices(bool internal)
{
    if (internal)
        report_diagnostic("inq_inner_mouth_indices: stasm internal format not supported");
    return column({23, 45, 26, 46, 24, 48, 27, 47});
}

VPoint2DVec VFaceFeatures::inq_points_from_internal(const VPoint2DVec& internal_points)
{
    if (internal_points.size() != 77)
        return VPoint2DVec();
    VPoint2DVec result(49);
    // Whole points are copied, so the valid flag travels with the position.
    for (int i = 0; i < 49; ++i)
        result[i] = internal_points[inq_internal_index(i)];
    return result;
}

std::vector<VPoint2D> VFaceFeatures::inq_point_vector_from_internal(const VPoint2DVec& internal_points)
{
    // The size check is left to the conversion: a wrong count gives an empty list and so an empty
    // vector.
    const VPoint2DVec points = inq_points_from_internal(VPoint2DVec(internal_points));
    std::vector<VPoint2D> result;
    result.reserve(static_cast<std::size_t>(points.size()));
    for (int i = 0; i < points.size(); ++i)
        result.push_back(points[i]);
    return result;
}

VPoint2DVec VFaceFeatures::inq_internal_from_points(const VPoint2DVec& points)
{
    if (points.size() != 49)
        return VPoint2DVec();
    // The 28 internal points without a counterpart keep the state they are constructed with. Going
    // to the internal layout and back restores the 49 points; the opposite round trip loses those
    // 28.
    VPoint2DVec result(77);
    for (int i = 0; i < 49; ++i)
        result[inq_internal_index(i)] = points[i];
    return result;
}

std::vector<double> VFaceFeatures::inq_values_from_internal(const std::vector<double>& internal_values)
{
    if (internal_values.size() != 77)
        return {};
    std::vector<double> result(49);
    for (int i = 0; i < 49; ++i)
        result[static_cast<std::size_t>(i)] = internal_values[static_cast<std::size_t>(inq_internal_index(i))];
    return result;
}

VPoint2DVec VFaceFeatures::inq_internal_mirror_order(const VPoint2DVec& internal_points)
{
    if (internal_points.size() != 77)
        return VPoint2DVec();
    VPoint2DVec result(77);
    // Because the permutation is its own inverse, reading from the mirror index equals writing to
    // it, and applying this twice restores the input.
    for (int k = 0; k < 77; ++k)
        result[k] = internal_points[inq_internal_mirror_index(k)];
    return result;
}

std::vector<double> VFaceFeatures::inq_internal_values_mirror_order(const std::vector<double>& internal_values)
{
    if (internal_values.size() != 77)
        return {};
    std::vector<double> result(77);
    for (int k = 0; k < 77; ++k)
        result[static_cast<std::size_t>(k)] = internal_values[static_cast<std::size_t>(inq_internal_mirror_index(k))];
    return result;
}

VPoint2DVec VFaceFeatures::inq_mirrored_internal_points(const VPoint2DVec& internal_points, double width)
{
    // Relabelling is needed because reflection moves the left eye to the right side. With width
    // 100, internal point 40 at x = 70 becomes point 30 at x = 30. A wrong-sized list is already
    // empty here, so the loop does nothing.
    VPoint2DVec result = inq_internal_mirror_order(internal_points);
    for (int k = 0; k < result.size(); ++k) {
        if (result[k].valid)
            result[k].x = width - result[k].x;
        else
            result[k] = VPoint2D();
    }
    return result;
}

VPoint2DVec VFaceFeatures::inq_mirrored_points(const VPoint2DVec& points, double width)
{
    if (points.size() != 49)
        return VPoint2DVec();
    VPoint2DVec result(49);
    for (int i = 0; i < 49; ++i) {
        result[i] = points[inq_mirror_index(i)];
        // Reflected whatever the flag says, so an invalid point at (0, 0) ends at (width, 0),
        // still invalid.
        result[i].x = width - result[i].x;
    }
    return result;
}

} // namespace OrvixFaceLib
