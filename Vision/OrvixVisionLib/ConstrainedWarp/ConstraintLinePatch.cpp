/*
 * Models a thick line by its end points, width and gaps, and derives the rest from these. Gaps are
 * turned into solid intervals, those into rectangle contours, and the contours are filled into the
 * mask; update_contours therefore has to run before update_mask, which reads its results. The
 * setters return early when nothing changes, otherwise bring the gaps into range where the length
 * may have changed, rebuild and notify last.
 */
#include "Vision/OrvixVisionLib/ConstrainedWarp/ConstraintLinePatch.h"

#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <algorithm>
#include <cmath>

namespace OrvixVisionLib {

namespace {

// The closed rectangle contour of width w along p -> q.
VContour segment_rectangle(const VPoint2D& p, const VPoint2D& q, double w)
{
    // The rectangle is centred between the points and turned to the line's angle: (0, 0) to (10,
    // 0) with w = 4 gives centre (5, 0), size 10 by 4 and angle 0.
    const VRect rect((p + q) * 0.5, p.inq_dist(q), w, std::atan2(q.y - p.y, q.x - p.x));
    return rect.to_contour();
}

double not_nan(double v)
{
    // Needed before std::max(v, 0.0), which would return a first argument that is not a number
    // unchanged.
    return std::isnan(v) ? 0.0 : v;
}

} // namespace

ConstraintLinePatch::ConstraintLinePatch(const VPoint2D& start_in, const VPoint2D& end_in, double width_in,
                                         const std::vector<Interval>& gaps_in)
    : start(start_in), end(end_in), width(width_in)
{
    // insert_gap is used instead of add_gap so that contours and mask are built once, after the
    // last gap.
    for (const Interval& gap : gaps_in)
        insert_gap(gap.first, gap.second, true);
    update_contours();
    update_mask();
}

double ConstraintLinePatch::inq_length() const
{
    return start.inq_dist(end);
}

VRect ConstraintLinePatch::inq_bounding_rect() const
{
    return VRect(outline);
}

VPoint2D ConstraintLinePatch::point_at_distance(double s) const
{
    const double length = inq_length();
    // A line of zero length would divide by zero here; it yields the start point instead.
    return VLineSegment2D(start, end).inq_point_at(length > 0.0 ? s / length : 0.0);
}

std::vector<ConstraintLinePatch::Interval> ConstraintLinePatch::inq_solid_intervals() const
{
    const double length = inq_length();
    std::vector<Interval> solid;
    // c is the position up to which the line has been dealt with. For length 100 and gaps (20, 30)
    // and (60, 100) the result is (0, 20) and (30, 60); the last gap moves c to 100, so no tail is
    // added.
    double c = 0.0;
    for (const Interval& gap : gaps) {
        if (gap.first >= length)
            break;
        if (c < gap.first)
            solid.emplace_back(c, gap.first);
        c = std::min(gap.second, length);
    }
    if (c < length)
        solid.emplace_back(c, length);
    return solid;
}

void ConstraintLinePatch::update_contours()
{
    outline = segment_rectangle(start, end, width);
    segment_contours.clear();
    for (const Interval& solid : inq_solid_intervals())
        segment_contours.append_contour(
            segment_rectangle(point_at_distance(solid.first), point_at_distance(solid.second), width));
}

void ConstraintLinePatch::update_mask()
{
    mask = VCharCompressedArray(pixel_box(inq_bounding_rect()));
    for (int i = 0; i < segment_contours.size(); ++i)
        segment_contours[i].fill_compressed(mask, 255);
}

void ConstraintLinePatch::normalise_gaps()
{
    const double length = inq_length();
    std::vector<Interval> kept;
    for (const Interval& gap : gaps) {
        // For length 50, a gap (40, 80) becomes (40, 50), while (60, 80) becomes (60, 50) and is
        // dropped because its end is no longer above its start.
        const Interval clamped(std::max(not_nan(gap.first), 0.0), std::min(gap.second, length));
        if (clamped.second > clamped.first)
            kept.push_back(clamped);
    }
    gaps = std::move(kept);
}

bool ConstraintLinePatch::insert_gap(double from, double to, bool at_end)
{
    from = std::max(not_nan(from), 0.0);
    to = std::min(to, inq_length());
    // Written as a negation so that a to that is not a number is refused too, since every
    // comparison with it is false.
    if (!(from < to))
        return false;
    if (gaps.empty()) {
        gaps.emplace_back(from, to);
        return true;
    }
    if (at_end) {
        // Only the last gap needs checking because the list is sorted. With a last gap (10, 20),
        // adding (20, 30) extends it to (10, 30), (25, 30) is appended and (15, 30) is refused.
        Interval& last = gaps.back();
        if (last.second == from) {
            last.second = to;
            return true;
        }
        if (from >= last.second) {
            gaps.emplace_back(from, to);
            return true;
        }
        return false;
    }
    Interval& first = gaps.front();
    if (first.first == to) {
        first.first = from;
        return true;
    }
    if (!(to > first.first)) {
        gaps.insert(gaps.begin(), Interval(from, to));
        return true;
    }
    return false;
}

void ConstraintLinePatch::add_gap(double from, double to, bool at_end)
{
    if (!insert_gap(from, to, at_end))
        return;
    update_contours();
    update_mask();
}

void ConstraintLinePatch::set_start_point(const VPoint2D& p, bool keep_start_gap)
{
    if (p == start)
        return;
    const double old_length = inq_length();
    start = p;
    // Gap distances count from the start, so moving it by d in length shifts them by d to hold
    // their place relative to the end. When the length grows from 100 to 120, (20, 30) becomes
    // (40, 50), still 70 short of the end; an anchored (0, 10) becomes (0, 30).
    const double d = inq_length() - old_length;
    for (Interval& gap : gaps) {
        gap.second += d;
        if (!(keep_start_gap && gap.first == 0.0))
            gap.first += d;
    }
    normalise_gaps();
    update_contours();
    update_mask();
    notify_patch_changed();
}

void ConstraintLinePatch::set_end_point(const VPoint2D& p, bool stretch_end_gap)
{
    if (p == end)
        return;
    const double old_length = inq_length();
    end = p;
    // Exact equality works because clamping stores the computed length itself. When the length
    // grows from 100 to 150, (80, 100) becomes (80, 150) with the flag and stays as it is without
    // it.
    if (stretch_end_gap && !gaps.empty() && gaps.back().second == old_length)
        gaps.back().second = inq_length();
    normalise_gaps();
    update_contours();
    update_mask();
    notify_patch_changed();
}

void ConstraintLinePatch::set_width(double w)
{
    if (w == width)
        return;
    width = w;
    update_contours();
    update_mask();
    notify_patch_changed();
}

void ConstraintLinePatch::assign(const ConstraintLinePatch& other)
{
    if (&other == this)
        return;
    start = other.start;
    end = other.end;
    width = other.width;
    gaps = other.gaps;
    // The gaps need no clamping, as they come from a line of the same length. Listeners and the
    // selected flag stay this line's own.
    update_contours();
    update_mask();
    notify_patch_changed();
}

std::unique_ptr<ConstraintLinePatch> ConstraintLinePatch::clone() const
{
    auto copy = std::make_unique<ConstraintLinePatch>(start, end, width, gaps);
    copy->set_selected(is_selected());
    return copy;
}

std::vector<std::unique_ptr<ConstraintLinePatch>> ConstraintLinePatch::split() const
{
    std::vector<std::unique_ptr<ConstraintLinePatch>> pieces;
    // A line wholly covered by gaps, or one of zero length, has no solid interval and gives an
    // empty list.
    for (const Interval& solid : inq_solid_intervals())
        pieces.push_back(std::make_unique<ConstraintLinePatch>(point_at_distance(solid.first),
                                                               point_at_distance(solid.second), width));
    return pieces;
}

bool ConstraintLinePatch::operator==(const ConstraintLinePatch& other) const
{
    return start == other.start && end == other.end && width == other.width && gaps == other.gaps;
}

} // namespace OrvixVisionLib
