/*
 * Keeps an ordered list of contours in one std::vector and answers questions about the whole list
 * by combining what each contour returns. Contours enter from a mask image, from other vectors or
 * from one of three stored forms. Queries over the list start from a neutral value and fold in one
 * contour at a time, so that value is what an empty list returns. The stored forms put the contour
 * count first, and the matching reader uses it to know when to stop, so writer and reader must
 * change together.
 */
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"

#include "Utility/Streams/ZRStream.h"
#include "Utility/Streams/ZWStream.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Geometry/VCubicSplineCurve2D.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>

namespace OrvixVisionLib {

VContourVec::VContourVec(const VContour& c1) : contours{c1} {}

VContourVec::VContourVec(const VContour& c1, const VContour& c2) : contours{c1, c2} {}

VContourVec::VContourVec(const VContour& c1, const VContour& c2, const VContour& c3) : contours{c1, c2, c3} {}

// The pixels are read in place as rows of cols bytes without padding, so the image has to stay
// alive and unchanged during the call. An image without pixels leaves the vector empty.
VContourVec::VContourVec(const VImage& image)
{
    const int rows = image.inq_no_rows();
    const int cols = image.inq_no_cols();
    if (rows <= 0 || cols <= 0 || image.inq_data_ptr() == nullptr)
        return;
    // A view of the first layer; findContours does not change its input.
    const cv::Mat view(rows, cols, CV_8UC1, const_cast<unsigned char*>(image.inq_data_ptr()));
    // Both vectors share one index: hierarchy[k] holds the next, previous, first child and parent
    // indices of found[k], with -1 for none.
    std::vector<std::vector<cv::Point>> found;
    std::vector<cv::Vec4i> hierarchy;
    cv::findContours(view, found, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_NONE, cv::Point(0, 0));
    for (std::size_t k = 0; k < found.size(); ++k) {
        // With RETR_CCOMP a hole boundary has its surrounding outer boundary as parent, while
        // outer boundaries have none. A region lying inside a hole is again top level, so a ring
        // with a dot in its middle gives two contours.
        if (hierarchy[k][3] != -1)
            continue;
        VContour contour(true);
        for (const cv::Point& p : found[k])
            contour.append_point(VPoint2D(p.x, p.y));
        contours.push_back(std::move(contour));
    }
}

// A negative n counts as 0, since the cast to size_t would otherwise turn it into a huge size.
// Shrinking drops contours from the end.
void VContourVec::resize(int n)
{
    contours.resize(static_cast<std::size_t>(std::max(n, 0)));
}

VContourVec VContourVec::append(const VContourVec& other)
{
    // The copy makes v.append(v) work: insert must not be given iterators into the vector it is
    // growing. Two contours appended to themselves give four.
    const std::vector<VContour> copy = other.contours;
    contours.insert(contours.end(), copy.begin(), copy.end());
    return *this;
}

VContourVec VContourVec::append_and_copy(const VContour& contour)
{
    contours.push_back(contour);
    return *this;
}

// The index must be in 0 ... size() - 1. Later contours move down by one, so indices held by a
// caller go stale.
void VContourVec::erase(int index)
{
    contours.erase(contours.begin() + index);
}

void VContourVec::remove_last()
{
    if (!contours.empty())
        contours.pop_back();
}

VContour VContourVec::take_first()
{
    if (contours.empty())
        return VContour();
    // The contour is moved out before its emptied slot is erased; the remaining contours then
    // shift down, which costs time linear in their number.
    VContour first = std::move(contours.front());
    contours.erase(contours.begin());
    return first;
}

VContour VContourVec::inq_last() const
{
    return contours.empty() ? VContour() : contours.back();
}

// first >= end gives an empty result; inq_range(1, 3) gives contours 1 and 2.
VContourVec VContourVec::inq_range(int first, int end) const
{
    VContourVec result;
    for (int i = first; i < end; ++i)
        result.contours.push_back(contours[static_cast<std::size_t>(i)]);
    return result;
}

std::vector<VCubicSplineCurve2D> VContourVec::inq_spline_curves() const
{
    std::vector<VCubicSplineCurve2D> result;
    result.reserve(contours.size());
    for (const VContour& contour : contours)
        result.emplace_back(contour);
    return result;
}

VContourVec VContourVec::operator+(const VContour& contour) const
{
    VContourVec result = *this;
    result.contours.push_back(contour);
    return result;
}

VContourVec VContourVec::operator+(const VContourVec& other) const
{
    VContourVec result = *this;
    result.contours.insert(result.contours.end(), other.contours.begin(), other.contours.end());
    return result;
}

VPoint2DVec VContourVec::inq_points() const
{
    VPoint2DVec result;
    for (const VContour& c : contours)
        for (int i = 0; i < c.size(); ++i)
            result.append_point(c.inq_points()[i]);
    return result;
}

VLineSegment2DVec VContourVec::inq_line_segments() const
{
    VLineSegment2DVec result;
    for (const VContour& c : contours)
        result.append(c.inq_line_segments());
    return result;
}

bool VContourVec::inq_is_inside(const VPoint2D& p) const
{
    for (const VContour& c : contours)
        if (c.is_closed() && c.inq_is_inside(p))
            return true;
    return false;
}

// The minimum respects the sign, so distances of -5 and 2 give -5, not the value nearest to zero.
double VContourVec::inq_dist_to_point(const VPoint2D& p) const
{
    double best = std::numeric_limits<double>::max();
    for (const VContour& c : contours)
        best = std::min(best, c.inq_dist_to_point(p, false));
    return best;
}

// Each contour weighs the same whatever its number of points: averages of 1 and 3 give 2.
double VContourVec::inq_average_spacing() const
{
    double sum = 0.0;
    for (const VContour& c : contours)
        sum += c.inq_average_spacing();
    return sum / static_cast<double>(contours.size());
}

int VContourVec::inq_widest_spacing_index() const
{
    int best = 0;
    double widest = 0.0;
    for (std::size_t k = 0; k < contours.size(); ++k) {
        const double s = contours[k].inq_average_spacing();
        // The strict comparison keeps the earliest contour on a tie and passes over NaN: spacings
        // 2, 5, 5 give index 1.
        if (s > widest) {
            widest = s;
            best = static_cast<int>(k);
        }
    }
    return best;
}

double VContourVec::inq_min_point_dist(const VContourVec& other) const
{
    double best = std::numeric_limits<double>::max();
    for (const VContour& c : contours)
        best = std::min(best, c.inq_min_point_dist(other));
    return best;
}

// Contour minima of 2 and 7 give 7 here, where inq_min_point_dist gives 2. The measure is
// one-sided: swapping the two vectors can change the result.
double VContourVec::inq_max_min_point_dist(const VContourVec& other) const
{
    double best = 0.0;
    for (const VContour& c : contours)
        best = std::max(best, c.inq_min_point_dist(other));
    return best;
}

// Contour 0 screens the whole grid and each further contour tests just the survivors, adding its
// distance to their totals. The right and bottom extremes are excluded: a span from 0 to 3 is
// sampled at 0, 1 and 2.
VPoint2DVec VContourVec::inq_points_near_all(const VRect& r, double t) const
{
    VPoint2DVec result;
    if (contours.empty())
        return result;
    struct Kept
    {
        VPoint2D p;
        double total;
    };
    std::vector<Kept> kept;
    const double right = r.inq_rightmost();
    const double bottom = r.inq_bottommost();
    for (double x = r.inq_leftmost(); x < right; x += 1.0)
        for (double y = r.inq_topmost(); y < bottom; y += 1.0) {
            const double d = contours[0].inq_dist_to_point(VPoint2D(x, y), true);
            if (d < t)
                kept.push_back({VPoint2D(x, y), d});
        }
    for (std::size_t k = 1; k < contours.size(); ++k) {
        std::vector<Kept> still;
        for (const Kept& point : kept) {
            const double d = contours[k].inq_dist_to_point(point.p, true);
            if (d < t)
                still.push_back({point.p, point.total + d});
        }
        kept = std::move(still);
    }
    // The stable sort leaves points with equal totals in scan order, column by column from the
    // left and from the top down.
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.total < b.total; });
    for (const Kept& point : kept)
        result.append_point(point.p);
    return result;
}

void VContourVec::write(ZWStream& stream) const
{
    stream.write_int32(static_cast<std::int32_t>(contours.size()));
    for (const VContour& c : contours)
        c.write(stream);
}

bool VContourVec::read(ZRStream& stream)
{
    contours.clear();
    std::int32_t count = 0;
    if (!stream.read_int32(count) || count < 0)
        return false;
    // The count comes from outside: contours are appended as they arrive, so
    // a false count cannot claim memory the stream does not back.
    for (std::int32_t k = 0; k < count; ++k) {
        VContour c;
        // A contour that fails is dropped, unlike in read_file, so the vector ends with the last
        // good one.
        if (!c.read(stream) || stream.inq_state() != ZRStream::STATE_OK)
            return false;
        contours.push_back(std::move(c));
    }
    return true;
}

bool VContourVec::write_file(VFile& file) const
{
    if (!file.write(static_cast<unsigned>(contours.size())))
        return false;
    for (const VContour& c : contours)
        if (!c.write_file(file))
            return false;
    return true;
}

// Existing contours stay in place. The count is widened to 64 bits before the multiplication,
// because 536870912 * 8 would wrap to 0 in 32 bits and pass the size check.
bool VContourVec::read_file(VFile& file)
{
    unsigned count = 0;
    if (!file.read(count))
        return false;
    // Every contour takes at least its point count and its flag (8 bytes).
    if (static_cast<std::int64_t>(count) * 8 > file.inq_bytes_left()) {
        report_diagnostic("VContourVec::read_file -- the contour count exceeds the file\n");
        return false;
    }
    bool ok = true;
    for (unsigned k = 0; k < count; ++k) {
        VContour c;
        // After the first failure ok stops further reads, as the file position no longer marks the
        // start of a contour. With a count of 4 and a failure at the second, one read contour and
        // three empty ones are appended.
        if (ok && !c.read_file(file)) {
            ok = false;
            // Discards whatever the failed read had already put into the contour.
            c = VContour();
        }
        contours.push_back(std::move(c));
    }
    return ok;
}

VXmlNode VContourVec::write_to_xml(VXmlDoc& doc) const
{
    VXmlNode node(doc, "ContourVec");
    node.add_property("no_contours", static_cast<unsigned>(contours.size()));
    for (const VContour& c : contours)
        node.add_child(c.write_to_xml(doc));
    return node;
}

bool VContourVec::read_from_xml(const VXmlNode& node)
{
    contours.clear();
    unsigned count = 0;
    node.inq_prop_val("no_contours", count);
    VXmlNode child = node.inq_first_child();
    // Running out of children ends the loop early: a count of 3 with two children leaves two
    // contours and returns false, while extra children are ignored.
    for (unsigned k = 0; k < count && !child.is_null(); ++k) {
        VContour c;
        c.read_from_xml(child);
        contours.push_back(std::move(c));
        child = child.inq_next_sibling();
    }
    return contours.size() == count;
}

} // namespace OrvixVisionLib
