// Contours derived from a contour: point arithmetic, flips, offsets along
// the vertex normals, expansion, resampling, subdivision, simplification,
// the convex hull, the mirrored extension of an open end and blends; and the
// same per contour of a vector.

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"

#include <cmath>
#include <deque>
#include <vector>

namespace OrvixVisionLib {

namespace {

// The truncated value, plus one when a fraction remains.
long ceiling(double v)
{
    // The cast truncates toward zero, so a positive fraction needs one more and a negative one is
    // already rounded up: 2.3 gives 3, 3.0 stays 3, -2.3 gives -2. The value must fit a long,
    // which callers have to see to.
    const long t = static_cast<long>(v);
    return (static_cast<double>(t) < v) ? t + 1 : t;
}

double round_half_away(double v)
{
    // Rounds on the magnitude in both directions: 2.5 becomes 3 and -2.5 becomes -3.
    return v > 0 ? std::floor(v + 0.5) : std::ceil(v - 0.5);
}

// A contour with every point mapped by f, the flag kept.
template <typename F>
VContour mapped(const VContour& c, F f)
{
    // The point returned by f is appended as it is, so f decides about the valid flag. A function
    // that builds a new point from two coordinates gives a valid one; a function that edits its
    // by-value copy, as in inq_scaled and inq_rounded, keeps the flag of the input.
    VContour result(c.is_closed());
    for (int i = 0; i < c.size(); ++i)
        result.append_point(f(c.inq_points()[i]));
    return result;
}

} // namespace

VContour VContour::operator*(double f) const
{
    return mapped(*this, [f](const VPoint2D& p) { return VPoint2D(p.x * f, p.y * f); });
}

VContour VContour::operator+(const VPoint2D& d) const
{
    return mapped(*this, [&d](const VPoint2D& p) { return VPoint2D(p.x + d.x, p.y + d.y); });
}

VContour VContour::operator+(const VContour& other) const
{
    // The copy grows while other is only read, so adding a contour to itself works and doubles its
    // points.
    VContour result = *this;
    for (int i = 0; i < other.size(); ++i)
        result.append_point(other.points[i]);
    return result;
}

VContour VContour::operator-(const VPoint2D& d) const
{
    return mapped(*this, [&d](const VPoint2D& p) { return VPoint2D(p.x - d.x, p.y - d.y); });
}

VContour& VContour::operator*=(double f)
{
    for (int i = 0; i < points.size(); ++i) {
        points[i].x *= f;
        points[i].y *= f;
    }
    return *this;
}

VContour& VContour::operator+=(const VPoint2D& d)
{
    for (int i = 0; i < points.size(); ++i) {
        points[i].x += d.x;
        points[i].y += d.y;
    }
    return *this;
}

VContour& VContour::operator-=(const VPoint2D& d)
{
    for (int i = 0; i < points.size(); ++i) {
        points[i].x -= d.x;
        points[i].y -= d.y;
    }
    return *this;
}

// The mapped contour is finished before it is assigned, so d may refer to one of this contour's
// own points.
void VContour::translate(const VPoint2D& d)
{
    *this = mapped(*this, [&d](const VPoint2D& p) { return VPoint2D(p.x + d.x, p.y + d.y); });
}

VContour VContour::inq_scaled(double sx, double sy) const
{
    return mapped(*this, [sx, sy](VPoint2D p) {
        p.x *= sx;
        p.y *= sy;
        return p;
    });
}

VContour VContour::inq_rounded() const
{
    return mapped(*this, [](VPoint2D p) {
        p.x = round_half_away(p.x);
        p.y = round_half_away(p.y);
        return p;
    });
}

VContour VContour::inq_reversed() const
{
    // The flag is kept and the point order turned round, so a closed contour has the same edges
    // but the opposite orientation.
    VContour result(closed);
    for (int i = points.size() - 1; i >= 0; --i)
        result.append_point(points[i]);
    return result;
}

VContour VContour::inq_flipped_x(double w) const
{
    // Mirrors pixel columns onto pixel columns: with w = 10, x = 0 becomes 9 and x = 9 becomes 0.
    // The point order stays, so the mirror image of a closed contour has the opposite orientation.
    return mapped(*this, [w](const VPoint2D& p) { return VPoint2D(w - 1 - p.x, p.y); });
}

void VContour::flip_x(double w)
{
    *this = inq_flipped_x(w);
}

VContour VContour::inq_flipped_y(double h) const
{
    return mapped(*this, [h](const VPoint2D& p) { return VPoint2D(p.x, h - 1 - p.y); });
}

void VContour::flip_y(double h)
{
    *this = inq_flipped_y(h);
}

VContour VContour::inq_offset_outward(double d) const
{
    if (!closed)
        return *this;
    const int n = points.size();
    VContour result(true);
    for (int i = 0; i < n; ++i) {
        // The first point is preceded by the closing segment, index n - 1.
        const unsigned before = static_cast<unsigned>(i == 0 ? n - 1 : i - 1);
        // The summed normal is scaled to unit length, so d is the distance the vertex moves, not
        // the distance between old and new edges. At a square's corner with normals (-1, 0) and
        // (0, -1), d = 2 moves the point by about (-1.41, -1.41), and each edge shifts by only
        // 1.41.
        const VPoint2D v = (inq_segment_normal(before) + inq_segment_normal(static_cast<unsigned>(i))).inq_normalised();
        result.append_point(VPoint2D(points[i].x + d * v.x, points[i].y + d * v.y));
    }
    return result;
}

void VContour::offset_outward(double d)
{
    if (closed)
        *this = inq_offset_outward(d);
}

VContour VContour::inq_offset_inward(double d) const
{
    // Outward normals with a negative distance point the move inwards, so both directions share
    // one implementation.
    return inq_offset_outward(-d);
}

void VContour::offset_inward(double d)
{
    offset_outward(-d);
}

VContour VContour::inq_expand_contour(double f) const
{
    if (!closed)
        report_diagnostic("VContour::inq_expand_contour only works for closed contours\n");
    const VPoint2D c = closed ? inq_centroid() : VPoint2D(0.0, 0.0);
    VContour result = mapped(*this, [&c, f](const VPoint2D& p) {
        // With c = (10, 10) and f = 2, the point (12, 10) goes to (14, 10). A factor of 1 leaves
        // the points in place, one between 0 and 1 shrinks the contour.
        return VPoint2D((p.x - c.x) * f + c.x, (p.y - c.y) * f + c.y);
    });
    // mapped carries over the input's flag, so an open input would stay open without this.
    result.closed = true;
    return result;
}

VContour VContour::inq_resampled(double spacing) const
{
    const int n = points.size();
    if (n <= 1)
        return *this;
    // Written as a negation so that a NaN spacing is refused too.
    if (!(spacing > 0)) {
        report_diagnostic("VContour::inq_resampled -- the spacing must be positive\n");
        return *this;
    }
    VContour result(closed);
    const int segments = closed ? n : n - 1;
    for (int i = 0; i < segments; ++i) {
        const VPoint2D& a = points[i];
        const VPoint2D& b = points[(i + 1) % n];
        // Rounding the number of parts up keeps the step within the spacing: a segment of length
        // 10 with spacing 4 gives k = 3 and points 3.33 apart.
        const long k = ceiling(a.inq_dist(b) / spacing);
        // k is 1 for a segment no longer than the spacing and 0 for coincident points. Copying the
        // start point covers both and keeps its valid flag.
        if (k < 2) {
            result.append_point(a);
            continue;
        }
        // Stops before the segment's end b, which the next segment adds as its own start.
        // Including it here would double every vertex.
        for (long j = 0; j < k; ++j) {
            const double t = static_cast<double>(j) / static_cast<double>(k);
            result.append_point(VPoint2D(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t));
        }
    }
    if (!closed)
        result.append_point(points[n - 1]);
    return result;
}

void VContour::resample_equidistant(double spacing)
{
    *this = inq_resampled(spacing);
}

VContour VContour::inq_subdivided(int k) const
{
    const int n = points.size();
    VContour result(closed);
    const double step = 1.0 / k;
    const auto add_segment = [&](const VPoint2D& a, const VPoint2D& b) {
        // The end point b is left out for the following segment to add. With k = 4 the points lie
        // at 0, 0.25, 0.5 and 0.75, so a closed contour of n > 1 points yields n k points and an
        // open one (n - 1) k + 1.
        for (int j = 0; j < k; ++j)
            result.append_point(VPoint2D(a.x + (b.x - a.x) * (j * step), a.y + (b.y - a.y) * (j * step)));
    };
    for (int i = 0; i + 1 < n; ++i)
        add_segment(points[i], points[i + 1]);
    if (n > 1) {
        if (closed)
            add_segment(points[n - 1], points[0]);
        else
            result.append_point(points[n - 1]);
    }
    return result;
}

void VContour::subdivide(int k)
{
    *this = inq_subdivided(k);
}

VContour VContour::inq_simplified(double tolerance) const
{
    const int n = points.size();
    if (n <= 2)
        return *this;
    VContour result(closed);
    result.append_point(points[0]);
    // anchor is the last point kept; run holds the points passed since then, which the chord from
    // anchor to the next candidate has to represent.
    VPoint2D anchor = points[0];
    std::vector<VPoint2D> run{points[1]};
    const auto largest_distance = [&](const VPoint2D& to) {
        const VLineSegment2D chord(anchor, to);
        double m = 0.0;
        for (const VPoint2D& p : run)
            m = std::max(m, chord.inq_dist_to_point(p, false, false));
        return m;
    };
    for (int i = 2; i < n; ++i) {
        if (largest_distance(points[i]) >= tolerance) {
            if (i == n - 1)
                break;
            // The chord to point i strays too far, so the point before it is kept and starts the
            // next chord. With tolerance 0.5 and points (0, 0), (1, 0), (2, 0), (2, 1), the chord
            // to (2, 1) misses (2, 0) by 0.89, so (2, 0) is kept. run is never empty here, because
            // each pass that goes on ends by pushing its point.
            anchor = run.back();
            result.append_point(anchor);
            run.clear();
        }
        run.push_back(points[i]);
    }
    if (closed) {
        if (!run.empty() && largest_distance(points[0]) > tolerance)
            result.append_point(run.back());
    } else {
        result.append_point(points[n - 1]);
    }
    return result;
}

VContour VContour::inq_convex_hull() const
{
    const int n = points.size();
    if (n <= 2)
        return *this;
    const auto side = [](const VPoint2D& a, const VPoint2D& b, const VPoint2D& c) {
        // The cross product of b - a and c - a: positive when c lies left of the line from a to b
        // with y up. Magnitudes below 0.001 count as collinear; the threshold is absolute, so it
        // depends on the coordinates' scale.
        const double s = (c.y - a.y) * (b.x - a.x) - (b.y - a.y) * (c.x - a.x);
        return std::fabs(s) < 0.001 ? 0 : (s > 0 ? 1 : -1);
    };
    std::deque<VPoint2D> hull;
    // Both branches lay out the first triangle counter-clockwise (y up) with the newest hull point
    // at both ends of the deque. The loop below relies on this and restores it for each point it
    // adds.
    if (side(points[0], points[1], points[2]) <= 0)
        hull = {points[2], points[1], points[0], points[2]};
    else
        hull = {points[2], points[0], points[1], points[2]};
    for (int i = 3; i < n; ++i) {
        const VPoint2D& q = points[i];
        const std::size_t k = hull.size();
        // q lies within both edges that meet at the newest hull point. For a polyline that doesn't
        // cross itself this means q is inside the hull, so it can be skipped.
        if (side(q, hull[0], hull[1]) >= 0 && side(hull[k - 2], hull[k - 1], q) >= 0)
            continue;
        // Drops points at the back that would no longer make a left turn towards q; the loop at
        // the front does the same from the other end. Then q goes on both ends.
        while (hull.size() >= 2 && side(hull[hull.size() - 2], hull[hull.size() - 1], q) <= 0)
            hull.pop_back();
        hull.push_back(q);
        while (hull.size() >= 2 && side(q, hull[0], hull[1]) <= 0)
            hull.pop_front();
        hull.push_front(q);
    }
    VContour result(true);
    // The deque's last point repeats its first, and the closed flag already implies that edge.
    for (std::size_t i = 0; i + 1 < hull.size(); ++i)
        result.append_point(hull[i]);
    return result;
}

void VContour::extend_end(double x)
{
    if (!(x > 0))
        return;
    const int n = points.size();
    const double wanted = std::ceil(n * x);
    // Compared as a double before the conversion to long, so a huge or infinite request is refused
    // without being cast. An empty contour is refused as well (0 <= -1 fails), which keeps the
    // access to the last point in range.
    if (!(wanted <= n - 1)) {
        report_diagnostic("VContour::extend_end -- the extension is longer than the contour\n");
        return;
    }
    const long c = ceiling(n * x);
    const VPoint2D last = points[n - 1];
    for (long i = 0; i < c; ++i) {
        // The source index runs backwards from n - 2 through the original points, while the
        // appends land behind them. With the last point at x = 9, a neighbour at x = 7 is mirrored
        // to 11. For n = 10 and x = 0.25, three points are added.
        const VPoint2D& p = points[static_cast<int>(n - 2 - i)];
        points.append_point(VPoint2D(2 * last.x - p.x, 2 * last.y - p.y));
    }
}

VContour VContour::inq_blended(const VContour& a, const VPoint2DVec& b, const VArray& w)
{
    const int n = a.size();
    VContour result(a.closed);
    // Only the first n points and weights are used, so longer inputs are accepted.
    if (b.size() < n || w.inq_no_elements() < n) {
        report_diagnostic("VContour::inq_blended -- too few points or weights for the contour\n");
        return result;
    }
    for (int i = 0; i < n; ++i) {
        const double wi = w(i);
        const VPoint2D& p = a.points[i];
        // Weight 1 gives a's point and weight 0 gives b's: a weight of 0.25 with x values 8 and 4
        // gives 2 + 3 = 5.
        result.append_point(VPoint2D(wi * p.x + (1 - wi) * b[i].x, wi * p.y + (1 - wi) * b[i].y));
    }
    return result;
}

// ---- per contour of a vector -------------------------------------------------

namespace {

// Appends one result per contour in the same order, so indices in the input and the result
// correspond.
template <typename F>
VContourVec each(const VContourVec& v, F f)
{
    VContourVec result;
    for (int i = 0; i < v.size(); ++i)
        result.append_contour(f(v[i]));
    return result;
}

} // namespace

VContourVec VContourVec::operator*(double f) const
{
    // Goes through inq_scaled, which keeps the points' valid flags, whereas VContour's own
    // operator* makes every point valid.
    return inq_scaled(f, f);
}

VContourVec& VContourVec::operator*=(double f)
{
    return *this = inq_scaled(f, f);
}

VContourVec VContourVec::operator/(double f) const
{
    return inq_scaled(1 / f, 1 / f);
}

VContourVec& VContourVec::operator/=(double f)
{
    return *this = inq_scaled(1 / f, 1 / f);
}

VContourVec VContourVec::inq_scaled(double sx, double sy) const
{
    return each(*this, [sx, sy](const VContour& c) { return c.inq_scaled(sx, sy); });
}

VContourVec VContourVec::operator+(const VPoint2D& d) const
{
    return each(*this, [&d](const VContour& c) { return c + d; });
}

VContourVec& VContourVec::operator+=(const VPoint2D& d)
{
    // The sum is built completely before the assignment. Its points are new and valid, unlike
    // those of VContour's in-place +=, which keep their flags.
    return *this = *this + d;
}

VContourVec VContourVec::operator-(const VPoint2D& d) const
{
    return each(*this, [&d](const VContour& c) { return c - d; });
}

VContourVec& VContourVec::operator-=(const VPoint2D& d)
{
    return *this = *this - d;
}

VContourVec VContourVec::inq_offset_outward(double d) const
{
    // Open contours in the vector come through unmoved.
    return each(*this, [d](const VContour& c) { return c.inq_offset_outward(d); });
}

VContourVec VContourVec::inq_resampled(double spacing) const
{
    // A spacing that isn't positive is reported once for each contour of more than one point, and
    // the contours are copied unchanged.
    return each(*this, [spacing](const VContour& c) { return c.inq_resampled(spacing); });
}

void VContourVec::resample_equidistant(double spacing)
{
    *this = inq_resampled(spacing);
}

VContourVec VContourVec::inq_simplified(double tolerance) const
{
    return each(*this, [tolerance](const VContour& c) { return c.inq_simplified(tolerance); });
}

} // namespace OrvixVisionLib
