/*
 * Keeps an ordered list of image points and converts it to and from arrays, contours, keypoints,
 * OpenCV and pixel-map types, and streams. The work is done on the points vector, where a point
 * that was not found keeps its place with its valid flag off. Methods differ in how they treat
 * that flag: the valid means and the nearest and farthest valid searches skip invalid points,
 * while the bounds, the centroid and the plain distances use them like any other. Many copying
 * operations duplicate the list and run the in-place form on the copy, which keeps the flags;
 * those that build points with the VPoint2D operators return valid points.
 */
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include "Utility/Geometry/ZDoublePoint.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Maths/ZIntVector.h"
#include "Utility/Maths/ZRounding.h"
#include "Utility/Maths/ZShortVector.h"
#include "Utility/Maths/ZVector.h"
#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Features/VKeypoint.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VLine2D.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"
#include "Vision/OrvixVisionLib/Geometry/VQuad.h"
#include "Utility/Core/ZParallelFailure.h"

#include <opencv2/core/types.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <set>

namespace OrvixVisionLib {

namespace {

// c in units of 1/256, rounded to nearest with halves toward minus infinity.
std::int32_t fixed_point_256(double c)
{
    return round_half_down(c * 256.0);
}

} // namespace

// The n entries are default points, (0, 0) and invalid, unlike those of zeros(n), which are valid.
// A negative n gives an empty list.
VPoint2DVec::VPoint2DVec(int n) : points(static_cast<std::size_t>(n > 0 ? n : 0)) {}

VPoint2DVec::VPoint2DVec(const VPoint2D& p1) : points{p1} {}

VPoint2DVec::VPoint2DVec(const VPoint2D& p1, const VPoint2D& p2) : points{p1, p2} {}

VPoint2DVec::VPoint2DVec(const VPoint2D& p1, const VPoint2D& p2, const VPoint2D& p3) : points{p1, p2, p3} {}

VPoint2DVec::VPoint2DVec(const VPoint2D& p1, const VPoint2D& p2, const VPoint2D& p3, const VPoint2D& p4)
    : points{p1, p2, p3, p4}
{
}

VPoint2DVec::VPoint2DVec(const VPoint2D& p1, const VPoint2D& p2, const VPoint2D& p3, const VPoint2D& p4,
                         const VPoint2D& p5)
    : points{p1, p2, p3, p4, p5}
{
}

VPoint2DVec::VPoint2DVec(VPoint2DVec&& other) noexcept : points(std::move(other.points))
{
    other.points.clear();
}

VPoint2DVec::VPoint2DVec(const VArray& array)
{
    const int n = array.inq_no_elements();
    // A row or column is read as interleaved pairs, so 1, 2, 3, 4 gives (1, 2) and (3, 4).
    if ((array.is_row_vector() || array.is_col_vector()) && n > 0 && n % 2 == 0) {
        for (int k = 0; k < n / 2; ++k)
            points.emplace_back(array(2 * k), array(2 * k + 1));
        return;
    }
    // Here a column of the array is one point, with x in row 0 and y in row 1. Anything else, an
    // empty array included, is reported and leaves the list empty.
    if (array.inq_no_rows() == 2 && array.inq_no_layers() == 1 && array.inq_no_dims() <= 2 && n > 0) {
        for (int k = 0; k < array.inq_no_cols(); ++k)
            points.emplace_back(array(0, k), array(1, k));
        return;
    }
    report_diagnostic("VPoint2DVec::VPoint2DVec (VArray) -- needs 2 x N array or vector \n");
}

VPoint2DVec::VPoint2DVec(const VQuad& quad)
    : points{quad.inq_point_1(), quad.inq_point_2(), quad.inq_point_3(), quad.inq_point_4()}
{
}

VPoint2DVec::VPoint2DVec(const VContour& contour) : points(contour.inq_points().inq_points()) {}

// The contours are run together in order, and the list does not record where one ends and the next
// begins.
VPoint2DVec::VPoint2DVec(const VContourVec& contours)
{
    for (int i = 0; i < contours.size(); ++i)
        append(contours[i].inq_points());
}

VPoint2DVec::VPoint2DVec(const std::vector<VContour>& contours)
{
    for (const VContour& contour : contours)
        append(contour.inq_points());
}

VPoint2DVec::VPoint2DVec(const std::vector<VPoint2DVec>& vectors)
{
    for (const VPoint2DVec& v : vectors)
        append(v);
}

VPoint2DVec::VPoint2DVec(const std::vector<cv::Point_<float>>& source)
{
    points.reserve(source.size());
    for (const cv::Point_<float>& p : source)
        points.emplace_back(p.x, p.y);
}

VPoint2DVec::VPoint2DVec(const std::vector<cv::Point_<int>>& source)
{
    points.reserve(source.size());
    for (const cv::Point_<int>& p : source)
        points.emplace_back(p.x, p.y);
}

// The flip is applied for any height, so image_height 0 turns y into -y. The ZVector constructors
// below take 0 to mean no flip.
VPoint2DVec::VPoint2DVec(const std::vector<ZDoublePoint>& source, int image_height)
{
    points.reserve(source.size());
    for (const ZDoublePoint& p : source)
        points.emplace_back(p.x, image_height - p.y);
}

// An odd number of coordinates cannot be paired and gives an empty list without a report. With
// image_height 480 a y of 100 becomes 380.
VPoint2DVec::VPoint2DVec(const ZVector& coords, int image_height)
{
    const int n = coords.inq_count();
    if (n % 2 != 0)
        return;
    for (int k = 0; k < n / 2; ++k) {
        const double y = coords[2 * k + 1];
        points.emplace_back(coords[2 * k], image_height != 0 ? image_height - y : y);
    }
}

// The mask needs one entry per point, that is half the coordinate count; otherwise the list stays
// empty. Points whose entry is not exactly 1 are left out, not marked invalid, so later points
// move down to lower indices.
VPoint2DVec::VPoint2DVec(const ZVector& coords, const ZShortVector& mask, int image_height)
{
    const int n = coords.inq_count();
    const int m = mask.inq_count();
    if (n % 2 != 0 || n != 2 * m)
        return;
    for (int k = 0; k < m; ++k) {
        if (mask[k] != 1)
            continue;
        const double y = coords[2 * k + 1];
        points.emplace_back(coords[2 * k], image_height != 0 ? image_height - y : y);
    }
}

// Building from bare coordinates marks the points valid, whatever flag the keypoint had.
VPoint2DVec::VPoint2DVec(const std::vector<VKeypoint>& keypoints)
{
    points.reserve(keypoints.size());
    for (const VKeypoint& k : keypoints)
        points.emplace_back(k.x, k.y);
}

// n counts points, so values must hold 2n doubles.
VPoint2DVec::VPoint2DVec(const double* values, unsigned n)
{
    points.reserve(n);
    for (unsigned k = 0; k < n; ++k)
        points.emplace_back(values[2 * k], values[2 * k + 1]);
}

VPoint2DVec VPoint2DVec::zeros(int n)
{
    VPoint2DVec v;
    v.set_zeros(n);
    return v;
}

VPoint2DVec VPoint2DVec::random_points(const VPoint2D& extent, unsigned n)
{
    VPoint2DVec v;
    v.points.reserve(n);
    for (unsigned k = 0; k < n; ++k) {
        // y is drawn before x. Swapping the two would give different points for the same generator
        // state.
        const double y = random_uniform(0.0, extent.y - 1);
        const double x = random_uniform(0.0, extent.x - 1);
        v.points.emplace_back(x, y);
    }
    return v;
}

bool VPoint2DVec::set(unsigned i, const VPoint2D& p)
{
    if (i >= points.size()) {
        report_diagnostic("VPoint2DVec::set -- index out of range\n");
        return false;
    }
    points[i] = p;
    return true;
}

bool VPoint2DVec::set_from(const VPoint2DVec& other)
{
    points = other.points;
    return true;
}

// The self check matters: without it, clearing other would empty this very list. The clear is
// needed because the standard leaves a vector unspecified after it has been moved from by
// assignment.
VPoint2DVec& VPoint2DVec::operator=(VPoint2DVec&& other) noexcept
{
    if (this != &other) {
        points = std::move(other.points);
        other.points.clear();
    }
    return *this;
}

void VPoint2DVec::prepend_point(const VPoint2D& p)
{
    points.insert(points.begin(), p);
}

// i may run from 0 to size(), where size() appends. It is not checked, and later points move up by
// one.
void VPoint2DVec::insert_point(int i, const VPoint2D& p)
{
    points.insert(points.begin() + i, p);
}

// i must be an existing index, 0 to size() - 1.
void VPoint2DVec::remove_point(int i)
{
    points.erase(points.begin() + i);
}

// Growing adds invalid (0, 0) points at the end, and shrinking drops points from the end.
void VPoint2DVec::resize(int n)
{
    points.resize(static_cast<std::size_t>(n > 0 ? n : 0));
}

void VPoint2DVec::set_zeros(int n)
{
    resize(n);
    // The fill covers the points that were there before as well, and makes them all valid.
    std::fill(points.begin(), points.end(), VPoint2D(0.0, 0.0));
}

VPoint2DVec VPoint2DVec::append(const VPoint2DVec& other)
{
    // Inserting a vector's own range into itself is undefined, because the insertion can move the
    // elements being read; appending a list to itself therefore goes through a copy.
    if (&other == this) {
        const std::vector<VPoint2D> copy = other.points;
        points.insert(points.end(), copy.begin(), copy.end());
    } else {
        points.insert(points.end(), other.points.begin(), other.points.end());
    }
    // The caller gets a copy of the lengthened list, so a second append chained to this result
    // does not reach this object.
    return *this;
}

VPoint2DVec VPoint2DVec::inq_concatenated(const VPoint2DVec& other) const
{
    VPoint2DVec result(*this);
    result.points.insert(result.points.end(), other.points.begin(), other.points.end());
    return result;
}

// Both ends are included, and a greater than b walks backwards: inq(1, 3) gives points 1, 2, 3 and
// inq(3, 1) gives 3, 2, 1.
VPoint2DVec VPoint2DVec::inq(unsigned a, unsigned b) const
{
    VPoint2DVec result;
    if (a >= points.size() || b >= points.size()) {
        report_diagnostic("VPoint2DVec::inq() -- arguments are invalid\n");
        return result;
    }
    if (a <= b) {
        for (unsigned k = a; k <= b; ++k)
            result.points.push_back(points[k]);
    } else {
        // The index is compared before it is decremented, so the loop also ends properly for b =
        // 0, where an unsigned k >= b test would hold forever.
        for (unsigned k = a + 1; k-- > b;)
            result.points.push_back(points[k]);
    }
    return result;
}

void VPoint2DVec::reverse()
{
    std::reverse(points.begin(), points.end());
}

bool VPoint2DVec::assign(const std::vector<VPoint2D>& new_points)
{
    points = new_points;
    return true;
}

// Compares coordinates exactly and in order. The flags play no part, and a list holding NaN is not
// equal even to a copy of itself.
bool VPoint2DVec::operator==(const VPoint2DVec& other) const
{
    return points == other.points;
}

bool VPoint2DVec::contains(const VPoint2D& p) const
{
    return std::find(points.begin(), points.end(), p) != points.end();
}

// Matches within 1e-10, whereas contains needs exact equality, so a point can have an index here
// and still not be contained there. The first match wins.
int VPoint2DVec::inq_index_of(const VPoint2D& p) const
{
    for (int k = 0; k < size(); ++k)
        if (points[static_cast<std::size_t>(k)].inq_is_near(p, 1e-10) != 0.0)
            return k;
    return -1;
}

int VPoint2DVec::inq_no_valid_points() const
{
    return static_cast<int>(std::count_if(points.begin(), points.end(), [](const VPoint2D& p) { return p.valid; }));
}

bool VPoint2DVec::inq_all_valid() const
{
    return std::all_of(points.begin(), points.end(), [](const VPoint2D& p) { return p.valid; });
}

bool VPoint2DVec::inq_has_nan() const
{
    return std::any_of(points.begin(), points.end(), [](const VPoint2D& p) { return p.is_nan(); });
}

// For sources that write (0, 0) where no point was found. A real point exactly at the origin is
// marked invalid as well.
void VPoint2DVec::invalidate_zero_points()
{
    for (VPoint2D& p : points)
        if (p.x == 0.0 && p.y == 0.0)
            p.valid = false;
}

// With repeat 2 the entries line up with the interleaved column of inq_xy_array: a valid point
// followed by an invalid one gives 1, 1, 0, 0.
VArray VPoint2DVec::inq_valid_array(int repeat) const
{
    VArray result(repeat * size(), 1);
    for (int k = 0; k < size(); ++k)
        for (int r = 0; r < repeat; ++r)
            result(repeat * k + r) = points[static_cast<std::size_t>(k)].valid ? 1.0 : 0.0;
    return result;
}

// b must have at least as many points as a, whose length sets the size of the mask.
VArray VPoint2DVec::inq_common_valid_mask(const VPoint2DVec& a, const VPoint2DVec& b)
{
    VArray result(a.size(), 1);
    for (int k = 0; k < a.size(); ++k)
        result(k) = (a[k].valid && b[k].valid) ? 1.0 : 0.0;
    return result;
}

// Each product is a newly built point, so the result is valid throughout, even where this list has
// invalid points. The in-place form and operator/ keep the flags.
VPoint2DVec VPoint2DVec::operator*(double s) const
{
    VPoint2DVec result;
    result.points.reserve(points.size());
    for (const VPoint2D& p : points)
        result.points.push_back(p * s);
    return result;
}

VPoint2DVec VPoint2DVec::operator*=(double s)
{
    scale(s);
    return *this;
}

void VPoint2DVec::scale(double s)
{
    for (VPoint2D& p : points)
        p *= s;
}

VPoint2DVec VPoint2DVec::operator/(double s) const
{
    VPoint2DVec result(*this);
    result /= s;
    return result;
}

VPoint2DVec& VPoint2DVec::operator/=(double s)
{
    for (VPoint2D& p : points)
        p /= s;
    return *this;
}

VPoint2DVec VPoint2DVec::operator*(const VArray& w) const
{
    VPoint2DVec result(*this);
    result *= w;
    return result;
}

// w must hold at least size() elements, one factor per point; the length is not checked here.
VPoint2DVec& VPoint2DVec::operator*=(const VArray& w)
{
    for (int k = 0; k < size(); ++k)
        points[static_cast<std::size_t>(k)] *= w(k);
    return *this;
}

VPoint2DVec& VPoint2DVec::operator/=(const VArray& w)
{
    // Too few divisors leave the whole list unchanged instead of dividing part of it. Extra
    // divisors are ignored.
    if (w.inq_no_elements() < size()) {
        report_diagnostic("VPoint2DVec::operator/=(const VArray): Varray does not have enough elements");
        return *this;
    }
    for (int k = 0; k < size(); ++k)
        points[static_cast<std::size_t>(k)] /= w(k);
    return *this;
}

// Builds new points, so the sums are valid whatever the flags were. Subtracting a point works on a
// copy in place and keeps them.
VPoint2DVec VPoint2DVec::operator+(const VPoint2D& p) const
{
    VPoint2DVec result;
    result.points.reserve(points.size());
    for (const VPoint2D& q : points)
        result.points.push_back(q + p);
    return result;
}

VPoint2DVec VPoint2DVec::operator-(const VPoint2D& p) const
{
    VPoint2DVec result(*this);
    result -= p;
    return result;
}

VPoint2DVec VPoint2DVec::operator+=(const VPoint2D& p)
{
    translate(p);
    return *this;
}

VPoint2DVec VPoint2DVec::operator-=(const VPoint2D& p)
{
    for (VPoint2D& q : points)
        q -= p;
    return *this;
}

void VPoint2DVec::translate(const VPoint2D& p)
{
    for (VPoint2D& q : points)
        q += p;
}

// The flags come from this list: an invalid point in other still adds its stored coordinates and
// leaves no mark on the result. Lists of unequal length give an empty list.
VPoint2DVec VPoint2DVec::inq_add(const VPoint2DVec& other) const
{
    if (other.size() != size()) {
        report_diagnostic("VPoint2DVec::inq_add: Attempted to add VPoint2DVec of unequal length");
        return VPoint2DVec();
    }
    VPoint2DVec result(*this);
    result.add(other);
    return result;
}

VPoint2DVec VPoint2DVec::operator-(const VPoint2DVec& other) const
{
    if (other.size() != size()) {
        report_diagnostic("VPoint2DVec::operator-: Attempted to subtract VPoint2DVec of unequal length");
        return VPoint2DVec();
    }
    VPoint2DVec result(*this);
    for (int k = 0; k < size(); ++k)
        result.points[static_cast<std::size_t>(k)] -= other[k];
    return result;
}

// A difference in length is reported, but the common leading part is still added, unlike inq_add,
// which returns nothing. subtract, and operator-= through it, behave the same way.
void VPoint2DVec::add(const VPoint2DVec& other)
{
    if (other.size() != size())
        report_diagnostic("VPoint2DVec::add: Attempted to add VPoint2DVec of unequal length");
    const int n = std::min(size(), other.size());
    for (int k = 0; k < n; ++k)
        points[static_cast<std::size_t>(k)] += other[k];
}

void VPoint2DVec::subtract(const VPoint2DVec& other)
{
    if (other.size() != size())
        report_diagnostic("VPoint2DVec::subtract: Attempted to subtract VPoint2DVec of unequal length");
    const int n = std::min(size(), other.size());
    for (int k = 0; k < n; ++k)
        points[static_cast<std::size_t>(k)] -= other[k];
}

VPoint2DVec& VPoint2DVec::operator-=(const VPoint2DVec& other)
{
    subtract(other);
    return *this;
}

// t = 0 gives this list and t = 1 the other; at t = 0.25, (0, 0) and (8, 4) give (2, 1). Both
// products are built from new points, so the result is valid throughout. The lists should be
// equally long, as surplus points of this list would merely be scaled by 1 - t.
VPoint2DVec VPoint2DVec::inq_interpolated(double t, const VPoint2DVec& other) const
{
    VPoint2DVec result = *this * (1.0 - t);
    result.add(other * t);
    return result;
}

// The mask needs an entry for each point of the list. Zero and negative entries leave the point
// out, and the kept points keep their order and flags.
VPoint2DVec VPoint2DVec::inq_selected(const VArray& mask) const
{
    VPoint2DVec result;
    for (int k = 0; k < size(); ++k)
        if (mask(k) > 0)
            result.points.push_back(points[static_cast<std::size_t>(k)]);
    return result;
}

VPoint2DVec VPoint2DVec::inq_selected(const VArrayInt& mask) const
{
    VPoint2DVec result;
    for (int k = 0; k < size(); ++k)
        if (mask.inq(k) > 0)
            result.points.push_back(points[static_cast<std::size_t>(k)]);
    return result;
}

void VPoint2DVec::remove_unselected(const VArrayInt& mask)
{
    // Runs from the back, because erasing a point shifts the later ones down and a forward pass
    // would then test the wrong mask entries. Mask entries past the end of the list are skipped,
    // and points past the end of the mask stay.
    for (int k = mask.inq_no_elements() - 1; k >= 0; --k)
        if (mask.inq(k) <= 0 && k < size())
            points.erase(points.begin() + k);
}

// The result follows the order of the indices, and an index may occur more than once. Each must be
// an existing position, since nothing is checked.
VPoint2DVec VPoint2DVec::inq_indexed(const std::vector<int>& indices) const
{
    VPoint2DVec result;
    result.points.reserve(indices.size());
    for (int i : indices)
        result.points.push_back(points[static_cast<std::size_t>(i)]);
    return result;
}

VPoint2DVec VPoint2DVec::inq_indexed(const VArrayInt& indices) const
{
    VPoint2DVec result;
    for (int k = 0; k < indices.inq_no_elements(); ++k)
        result.points.push_back(points[static_cast<std::size_t>(indices.inq(k))]);
    return result;
}

// The counterpart of inq_selected: values are used up in order, one per selected position. With
// the mask 0, 1, 1, point 1 takes values[0] and point 2 takes values[1], so values needs as many
// points as the mask selects.
void VPoint2DVec::set_selected(const VPoint2DVec& values, const VArray& mask)
{
    int next = 0;
    for (int k = 0; k < mask.inq_no_elements(); ++k)
        if (mask(k) > 0)
            points[static_cast<std::size_t>(k)] = values[next++];
}

// values[k] goes to position indices[k]. When an index is repeated, the last value written stays.
void VPoint2DVec::set_indexed(const VPoint2DVec& values, const VArrayInt& indices)
{
    for (int k = 0; k < indices.inq_no_elements(); ++k)
        points[static_cast<std::size_t>(indices.inq(k))] = values[k];
}

VPoint2DVec VPoint2DVec::inq_points_near_line(const VLine2D& line, double d) const
{
    VPoint2DVec result;
    for (const VPoint2D& p : points)
        if (inq_dist_point_to_line(line, p) < d)
            result.points.push_back(p);
    return result;
}

VPoint2DVec VPoint2DVec::inq_points_near_segment(const VLineSegment2D& segment, double d) const
{
    VPoint2DVec result;
    for (const VPoint2D& p : points)
        if (segment.inq_dist_to_point(p, false, false) < d)
            result.points.push_back(p);
    return result;
}

// The window is an open square of side 2h: around (10, 10) with h = 2, x and y must lie strictly
// between 8 and 12. Threads add points as they find them, so the order of the result need not
// follow the list.
VPoint2DVec VPoint2DVec::inq_points_in_window(const VPoint2D& c, double h) const
{
    VPoint2DVec result;
    const int n = size();
    // push_back can throw when memory runs out, and an exception must not leave an OpenMP region.
    // It is held here and thrown again once the loop has ended.
    ZParallelFailure failure;
#pragma omp parallel for schedule(static)
    for (int k = 0; k < n; ++k) {
        const VPoint2D& p = points[static_cast<std::size_t>(k)];
        if (std::fabs(p.x - c.x) < h && std::fabs(p.y - c.y) < h) {
            // Nothing may be thrown out of the critical section either.
#pragma omp critical
            failure.run([&] { result.points.push_back(p); });
        }
    }
    failure.rethrow_if_failed();
    return result;
}

// The set orders points by x and then y and does not see the flag, so a valid and an invalid point
// at one position are duplicates, and the first survives with its own flag. NaN coordinates would
// break the ordering the set relies on.
void VPoint2DVec::remove_later_duplicates()
{
    std::set<VPoint2D> seen;
    std::vector<VPoint2D> kept;
    kept.reserve(points.size());
    for (const VPoint2D& p : points)
        if (seen.insert(p).second)
            kept.push_back(p);
    points = std::move(kept);
}

void VPoint2DVec::remove_earlier_duplicates()
{
    std::set<VPoint2D> seen;
    std::vector<VPoint2D> kept;
    kept.reserve(points.size());
    // Going backwards makes the last occurrence the first one seen, and the reversal below
    // restores the list order. A, B, A becomes B, A here and A, B in remove_later_duplicates.
    for (auto it = points.rbegin(); it != points.rend(); ++it)
        if (seen.insert(*it).second)
            kept.push_back(*it);
    std::reverse(kept.begin(), kept.end());
    points = std::move(kept);
}

// Invalid points add neither position nor weight. The offset enlarges only the divisor and so
// pulls the mean toward the origin: (2, 0) and (4, 0) with weights 1 give (3, 0), and with offset
// 1 they give (6 / 3, 0) = (2, 0).
VPoint2D VPoint2DVec::inq_mean(const VArray& weights, double weight_offset) const
{
    if (weights.inq_no_elements() != size()) {
        report_diagnostic("VPoint2DVec::inq_mean(const VArray & weights): number of weights not equal to the number of points");
        return VPoint2D();
    }
    double sx = 0.0;
    double sy = 0.0;
    double sw = 0.0;
    for (int k = 0; k < size(); ++k) {
        const VPoint2D& p = points[static_cast<std::size_t>(k)];
        if (!p.valid)
            continue;
        const double w = weights(k);
        sx += w * p.x;
        sy += w * p.y;
        sw += w;
    }
    return VPoint2D(sx / (sw + weight_offset), sy / (sw + weight_offset));
}

// Takes in invalid points as well; inq_valid_mean is the form that leaves them out. An empty list
// gives NaN coordinates, since it divides zero by zero.
VPoint2D VPoint2DVec::inq_centroid() const
{
    double sx = 0.0;
    double sy = 0.0;
    for (const VPoint2D& p : points) {
        sx += p.x;
        sy += p.y;
    }
    const double n = static_cast<double>(points.size());
    return VPoint2D(sx / n, sy / n);
}

VPoint2D VPoint2DVec::inq_valid_mean() const
{
    // The mean constructor gives NaN coordinates marked valid when there is nothing to average, so
    // that case is answered here with an invalid point.
    if (inq_no_valid_points() == 0)
        return VPoint2D();
    return VPoint2D(*this);
}

namespace {

// The member pointer selects x or y and better selects the direction, so one loop serves all four
// extremes. Flags are not looked at, the first of equal values wins, and index stays untouched
// when no coordinate beats the start value, as with an empty list.
template <class Better>
double extreme(const std::vector<VPoint2D>& points, double start, int* index, double VPoint2D::*coordinate, Better better)
{
    double best = start;
    for (std::size_t k = 0; k < points.size(); ++k) {
        if (better(points[k].*coordinate, best)) {
            best = points[k].*coordinate;
            if (index)
                *index = static_cast<int>(k);
        }
    }
    return best;
}

// The index of the valid point whose distance beats the bound and every
// earlier valid point's (the first of equals); -1 when none does.
template <class Distance, class Better>
int extreme_valid_index(const std::vector<VPoint2D>& points, double bound, Distance distance, Better better)
{
    double best = bound;
    int best_index = -1;
    for (std::size_t k = 0; k < points.size(); ++k) {
        if (!points[k].valid)
            continue;
        const double d = distance(points[k]);
        if (better(d, best)) {
            best = d;
            best_index = static_cast<int>(k);
        }
    }
    return best_index;
}

// The point at the index, or the invalid point for -1.
VPoint2D point_or_invalid(const std::vector<VPoint2D>& points, int k)
{
    return k < 0 ? VPoint2D() : points[static_cast<std::size_t>(k)];
}

} // namespace

double VPoint2DVec::inq_max_x(int* index) const
{
    return extreme(points, -1e20, index, &VPoint2D::x, std::greater<double>());
}

double VPoint2DVec::inq_max_y(int* index) const
{
    return extreme(points, -1e20, index, &VPoint2D::y, std::greater<double>());
}

double VPoint2DVec::inq_min_x(int* index) const
{
    return extreme(points, 1e20, index, &VPoint2D::x, std::less<double>());
}

double VPoint2DVec::inq_min_y(int* index) const
{
    return extreme(points, 1e20, index, &VPoint2D::y, std::less<double>());
}

// Searches invalid points too. The bound is on the squared distance, so 1e10 stands for a distance
// of 1e5; if no point is nearer than that, the first one is returned.
VPoint2D VPoint2DVec::inq_nearest_point(const VPoint2D& p) const
{
    if (points.empty())
        return VPoint2D();
    double best = 1e10;
    std::size_t best_index = 0;
    for (std::size_t k = 0; k < points.size(); ++k) {
        const double d = points[k].inq_squared_dist(p);
        if (d < best) {
            best = d;
            best_index = k;
            if (d == 0.0)
                break;
        }
    }
    return points[best_index];
}

int VPoint2DVec::inq_nearest_valid_index(const VPoint2D& p) const
{
    return extreme_valid_index(points, std::numeric_limits<double>::max(),
                               [&p](const VPoint2D& q) { return q.inq_dist(p); }, std::less<double>());
}

VPoint2D VPoint2DVec::inq_nearest_valid_point(const VPoint2D& p) const
{
    return point_or_invalid(points, inq_nearest_valid_index(p));
}

// The bound is -1 so that a distance of 0 still beats it; a single valid point lying exactly on p
// is found.
int VPoint2DVec::inq_farthest_valid_index(const VPoint2D& p) const
{
    return extreme_valid_index(points, -1.0, [&p](const VPoint2D& q) { return q.inq_dist(p); },
                               std::greater<double>());
}

VPoint2D VPoint2DVec::inq_farthest_valid_point(const VPoint2D& p) const
{
    return point_or_invalid(points, inq_farthest_valid_index(p));
}

VPoint2D VPoint2DVec::inq_nearest_valid_point(const VLineSegment2D& segment) const
{
    const auto distance = [&segment](const VPoint2D& q) { return segment.inq_dist_to_point(q, false, false); };
    return point_or_invalid(points, extreme_valid_index(points, std::numeric_limits<double>::max(), distance, std::less<double>()));
}

VPoint2D VPoint2DVec::inq_farthest_valid_point(const VLineSegment2D& segment) const
{
    const auto distance = [&segment](const VPoint2D& q) { return segment.inq_dist_to_point(q, false, false); };
    return point_or_invalid(points, extreme_valid_index(points, -1.0, distance, std::greater<double>()));
}

// Invalid points take part, and an empty list gives 1e10. A distance of 0 cannot be improved on,
// so the search stops there.
double VPoint2DVec::inq_min_dist(const VPoint2D& p) const
{
    double best = 1e10;
    for (const VPoint2D& q : points) {
        const double d = q.inq_dist(p);
        if (d < best) {
            best = d;
            if (d == 0.0)
                break;
        }
    }
    return best;
}

VArray VPoint2DVec::inq_squared_dist(const VPoint2DVec& other) const
{
    if (other.size() != size()) {
        report_diagnostic("VPoint2DVec::inq_squared_dist To calculate distances between arrays they must be the same size");
        return VArray();
    }
    VArray result(size(), 1);
    for (int k = 0; k < size(); ++k)
        result(k) = points[static_cast<std::size_t>(k)].inq_squared_dist(other[k]);
    return result;
}

// Takes the roots in place on the squared distances. When the sizes differ that array comes back
// empty, and the loop has nothing to do.
VArray VPoint2DVec::inq_dist(const VPoint2DVec& other) const
{
    VArray result = inq_squared_dist(other);
    double* values = result.inq_data_ptr();
    for (int k = 0; k < result.inq_no_elements(); ++k)
        values[k] = std::sqrt(values[k]);
    return result;
}

// Row i belongs to this list and column j to the other, so the two lengths may differ.
VArray VPoint2DVec::inq_dist_matrix(const VPoint2DVec& other) const
{
    VArray result(size(), other.size());
    for (int i = 0; i < size(); ++i)
        for (int j = 0; j < other.size(); ++j)
            result(i, j) = points[static_cast<std::size_t>(i)].inq_dist(other[j]);
    return result;
}

VArray VPoint2DVec::inq_x_values() const
{
    VArray result(size(), 1);
    for (int k = 0; k < size(); ++k)
        result(k) = points[static_cast<std::size_t>(k)].x;
    return result;
}

VArray VPoint2DVec::inq_y_values() const
{
    VArray result(size(), 1);
    for (int k = 0; k < size(); ++k)
        result(k) = points[static_cast<std::size_t>(k)].y;
    return result;
}

// The flags are lost in this form; inq_valid_array(2) gives them in the same layout.
VArray VPoint2DVec::inq_xy_array() const
{
    VArray result(2 * size(), 1);
    for (int k = 0; k < size(); ++k) {
        result(2 * k) = points[static_cast<std::size_t>(k)].x;
        result(2 * k + 1) = points[static_cast<std::size_t>(k)].y;
    }
    return result;
}

// Rounding a copy in place keeps the flags, whereas VPoint2D::inq_rounded returns a valid point.
VPoint2DVec VPoint2DVec::inq_rounded() const
{
    VPoint2DVec result(*this);
    result.round();
    return result;
}

void VPoint2DVec::round()
{
    for (VPoint2D& p : points)
        p.round();
}

VPoint2DVec VPoint2DVec::inq_flipped_x(double width) const
{
    VPoint2DVec result(*this);
    result.flip_x(width);
    return result;
}

void VPoint2DVec::flip_x(double width)
{
    for (VPoint2D& p : points)
        p.flip_x(width);
}

void VPoint2DVec::flip_y(double height)
{
    for (VPoint2D& p : points)
        p.flip_y(height);
}

// With width 640 an x of 100 becomes 540. Invalid points are not mirrored but reset to (0, 0) and
// kept as invalid entries, so indices still match the input; flip_x runs on every point.
VPoint2DVec VPoint2DVec::mirror_x(const VPoint2DVec& p, double width)
{
    VPoint2DVec result;
    result.points.reserve(p.points.size());
    for (const VPoint2D& q : p.points)
        result.points.push_back(q.valid ? VPoint2D(width - q.x, q.y) : VPoint2D());
    return result;
}

void VPoint2DVec::normalise()
{
    for (VPoint2D& p : points)
        p.normalise();
}

// The OpenCV points have no flag, so an invalid point comes out as an ordinary one at its stored
// coordinates. The same holds for the integer form below.
std::vector<cv::Point_<float>> VPoint2DVec::to_cv_point2f_vector() const
{
    std::vector<cv::Point_<float>> result;
    result.reserve(points.size());
    for (const VPoint2D& p : points)
        result.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
    return result;
}

std::vector<cv::Point_<int>> VPoint2DVec::to_cv_point_vector() const
{
    std::vector<cv::Point_<int>> result;
    result.reserve(points.size());
    for (const VPoint2D& p : points)
        result.emplace_back(truncate_to_int32(p.x), truncate_to_int32(p.y));
    return result;
}

std::vector<ZIntPoint> VPoint2DVec::to_z_int_point_vector(int image_height) const
{
    std::vector<ZIntPoint> result;
    result.reserve(points.size());
    for (const VPoint2D& p : points)
        result.push_back(p.to_z_int_point(image_height));
    return result;
}

std::vector<ZDoublePoint> VPoint2DVec::to_z_double_point_array(int image_height) const
{
    std::vector<ZDoublePoint> result;
    result.reserve(points.size());
    for (const VPoint2D& p : points)
        result.push_back(p.to_z_double_point(image_height));
    return result;
}

// The flip is applied for any height, so 0 gives -y, and invalid points keep their coordinates
// instead of becoming (0, 0) as in the point conversions above.
ZVector VPoint2DVec::to_z_vector(int image_height) const
{
    ZVector result(2 * size());
    for (int k = 0; k < size(); ++k) {
        result[2 * k] = points[static_cast<std::size_t>(k)].x;
        result[2 * k + 1] = image_height - points[static_cast<std::size_t>(k)].y;
    }
    return result;
}

// Coordinates are stored in steps of 1/256: (1.5, 2) becomes 384, 512.
ZIntVector VPoint2DVec::to_z_int_vector() const
{
    ZIntVector result(2 * size());
    for (int k = 0; k < size(); ++k) {
        result[2 * k] = fixed_point_256(points[static_cast<std::size_t>(k)].x);
        result[2 * k + 1] = fixed_point_256(points[static_cast<std::size_t>(k)].y);
    }
    return result;
}

ZShortVector VPoint2DVec::to_z_short_vector() const
{
    ZShortVector result(2 * size());
    for (int k = 0; k < size(); ++k) {
        result[2 * k] = static_cast<std::int16_t>(fixed_point_256(points[static_cast<std::size_t>(k)].x));
        result[2 * k + 1] = static_cast<std::int16_t>(fixed_point_256(points[static_cast<std::size_t>(k)].y));
    }
    return result;
}

void VPoint2DVec::print(const VString& title) const
{
    report_message("%s", title.c_str());
    report_message("\n");
    for (const VPoint2D& p : points)
        report_message("%3.3f %3.3f", p.x, p.y);
    report_message("\n");
}

VContour VPoint2DVec::inq_convex_hull() const
{
    return VPoint2D::convex_hull(*this);
}

// The count goes first because read depends on it to know how many points follow. Coordinates are
// stored as 32-bit floats, so a list read back can differ slightly from the one written.
void VPoint2DVec::write(ZWStream& stream) const
{
    stream.write_int32(size());
    for (const VPoint2D& p : points)
        p.write(stream);
}

// The old content is dropped before anything is read, so a failure does not bring it back: the
// list then holds the points that arrived complete, and false is returned. A count of 0 is a
// successful read of an empty list.
bool VPoint2DVec::read(ZRStream& stream)
{
    points.clear();
    std::int32_t count = 0;
    if (!stream.read_int32(count) || count < 0)
        return false;
    // The count comes from outside: points are appended as they arrive, so a
    // false count cannot claim memory the stream does not back.
    for (std::int32_t k = 0; k < count; ++k) {
        VPoint2D p;
        p.read(stream);
        // A point cut short by the end of the stream is left invalid, so the state is tested
        // before the point is added.
        if (stream.inq_state() != ZRStream::STATE_OK)
            return false;
        points.push_back(p);
    }
    return true;
}

bool VPoint2DVec::read(VFile& file)
{
    return file.read(points);
}

bool VPoint2DVec::write(VFile& file) const
{
    return file.write(points);
}

} // namespace OrvixVisionLib
