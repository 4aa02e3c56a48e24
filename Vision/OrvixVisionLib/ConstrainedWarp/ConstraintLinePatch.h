#pragma once

#include "Vision/OrvixVisionLib/Arrays/VCharCompressedArray.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/ConstraintPatch.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"

#include <utility>
#include <vector>

namespace OrvixVisionLib {

// A thick straight line drawn as a constraint: start and end points, a width
// in pixels and gaps where the line does not hold the picture. A gap is an
// interval (from, to) of distances from the start point along the line; the
// list stays sorted, without overlaps, inside [0, length], each with from <
// to. The solid segments are the parts outside every gap.
//
// Derived from them, and rebuilt after every change: one closed rectangle
// contour per solid segment (corners top-left, bottom-left, bottom-right,
// top-right of the rectangle along the segment), the outline of the whole
// line (gaps ignored), and the mask (255 inside the segment rectangles) over
// the pixels of the outline's bounding rectangle.
class ConstraintLinePatch : public ConstraintPatch<ConstraintLinePatch>
{
public:
    using Interval = std::pair<double, double>;

    // The gaps are added in order as add_gap(from, to, true) adds them.
    // Notifies nobody.
    ConstraintLinePatch(const VPoint2D& start_in, const VPoint2D& end_in, double width_in,
                        const std::vector<Interval>& gaps_in = {});

    const VCharCompressedArray& inq_mask() const override { return mask; }
    VRect inq_bounding_rect() const override;
    const VContourVec& inq_contours() const override { return segment_contours; }
    std::unique_ptr<ConstraintLinePatch> clone() const override;
    // One unselected line per solid segment, without gaps.
    std::vector<std::unique_ptr<ConstraintLinePatch>> split() const override;

    VPoint2D inq_start_point() const { return start; }
    VPoint2D inq_end_point() const { return end; }
    double inq_width() const { return width; }
    double inq_length() const;
    int inq_gap_count() const { return static_cast<int>(gaps.size()); }
    // Unchecked indices.
    Interval inq_gap(int i) const { return gaps[static_cast<std::size_t>(i)]; }
    const std::vector<Interval>& inq_gaps() const { return gaps; }
    int inq_segment_contour_count() const { return segment_contours.size(); }
    VContour inq_segment_contour(int i) const { return segment_contours[i]; }
    VContour inq_outline() const { return outline; }
    // The intervals of [0, length] no gap covers.
    std::vector<Interval> inq_solid_intervals() const;

    // Clamps the gap into [0, length] (a from that is not a number counts as
    // 0); an empty result changes nothing. at_end appends it after the last
    // gap (merging when the last one ends exactly at from); otherwise it
    // goes before the first (merging when the first starts exactly at to). A
    // gap that would overlap its neighbour changes nothing. Notifies nobody.
    void add_gap(double from, double to, bool at_end);
    // Moving the start keeps every gap at its distance from the end point;
    // with keep_start_gap a gap starting at 0 stays anchored at the start.
    void set_start_point(const VPoint2D& p, bool keep_start_gap);
    // With stretch_end_gap a last gap that reached the old end reaches the
    // new one.
    void set_end_point(const VPoint2D& p, bool stretch_end_gap);
    void set_width(double w);
    // Start, end, width and gaps as the other's (nothing for itself).
    void assign(const ConstraintLinePatch& other);

    // Equal points (x and y), widths and gap lists.
    bool operator==(const ConstraintLinePatch& other) const;
    bool operator!=(const ConstraintLinePatch& other) const { return !(*this == other); }

private:
    // The list change of add_gap; true when a gap was added or merged.
    bool insert_gap(double from, double to, bool at_end);
    // Each gap clamped into [0, length]; empty ones dropped; order kept.
    void normalise_gaps();
    void update_contours();
    void update_mask();
    // The point at distance s from the start.
    VPoint2D point_at_distance(double s) const;

    VPoint2D start;
    VPoint2D end;
    double width = 0.0;
    std::vector<Interval> gaps;
    VContourVec segment_contours;
    VContour outline;
    VCharCompressedArray mask;
};

} // namespace OrvixVisionLib
