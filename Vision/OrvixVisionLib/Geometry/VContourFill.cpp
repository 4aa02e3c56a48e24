// Contours filled into arrays, byte images and compressed masks, the outline
// array of a contour vector, the column-offset map and the region trace.
// Pixel (row r, column c) stands for the point (c, r); it belongs to a
// contour when the contour's polygon form covers that point, boundary
// included.

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Arrays/VCharCompressedArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VColumnOffsets.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VContourPolygon.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Utility/Core/ZParallelFailure.h"

#include <boost/geometry.hpp>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace OrvixVisionLib {

namespace {

// Coordinates beyond this are refused by the fills: the pixel arithmetic
// works in int.
constexpr double coordinate_limit = 1073741824.0;

bool has_usable_points(const VPoint2DVec& points)
{
    for (int i = 0; i < points.size(); ++i)
        if (!(std::fabs(points[i].x) <= coordinate_limit && std::fabs(points[i].y) <= coordinate_limit))
            return false;
    return true;
}

// Halves away from zero; the argument is within the coordinate limit.
double round_half_away(double v)
{
    return v > 0 ? std::floor(v + 0.5) : std::ceil(v - 0.5);
}

int clamp_to_int(double v, int lo, int hi)
{
    return static_cast<int>(std::clamp(v, static_cast<double>(lo), static_cast<double>(hi)));
}

bool covers(const VPolygon& polygon, double x, double y)
{
    return boost::geometry::covered_by(VPolygonPoint(x, y), polygon);
}

// For every whole number v in [first, last], the indices (ascending) of the
// items whose span [lo, hi] holds v, with a margin far beyond the rounding
// of the library's equality tests: a table of item lists per row or column.
class SpanIndex
{
public:
    template <typename Span>
    SpanIndex(int first_in, int last_in, int items, Span span) : first(first_in), lists(static_cast<std::size_t>(std::max(last_in - first_in + 1, 0)))
    {
        for (int i = 0; i < items; ++i) {
            double lo = 0, hi = 0;
            span(i, lo, hi);
            const double from = std::max(std::ceil(lo - 1e-6), static_cast<double>(first));
            const double to = std::min(std::floor(hi + 1e-6), static_cast<double>(last_in));
            for (double v = from; v <= to; v += 1.0)
                lists[static_cast<std::size_t>(v - first)].push_back(i);
        }
    }
    const std::vector<int>& at(int v) const { return lists[static_cast<std::size_t>(v - first)]; }

private:
    int first;
    std::vector<std::vector<int>> lists;
};

// The covered-by test of whole-column points against the polygon, exactly
// as the polygon library decides it (its winding strategy walks the ring's
// edges; an edge whose x-span misses the point's column adds nothing), but
// over the edges spanning the column only.
class ColumnCoverage
{
public:
    ColumnCoverage(const VPolygon& polygon, int first, int last)
        : ring(polygon.outer()), usable(ring.size() >= 4),
          columns(first, last, usable ? static_cast<int>(ring.size()) - 1 : 0, [this](int i, double& lo, double& hi) {
              lo = std::min(ring[static_cast<std::size_t>(i)].x(), ring[static_cast<std::size_t>(i) + 1].x());
              hi = std::max(ring[static_cast<std::size_t>(i)].x(), ring[static_cast<std::size_t>(i) + 1].x());
          })
    {
    }
    bool operator()(int c, double y) const
    {
        if (!usable)
            return false;
        const VPolygonPoint p(c, y);
        Strategy strategy;
        typename Strategy::state_type state;
        for (const int i : columns.at(c))
            if (!strategy.apply(p, ring[static_cast<std::size_t>(i)], ring[static_cast<std::size_t>(i) + 1], state))
                break;
        return strategy.result(state) >= 0;
    }

private:
    using Strategy =
        typename boost::geometry::strategy::covered_by::services::default_strategy<VPolygonPoint, VPolygon>::type;
    const VPolygon::ring_type& ring;
    bool usable;
    SpanIndex columns;
};

// One scan row of the image fill: sets the covered pixels of row y between
// columns x0 and x1 (both included) to byte. Pixels next to a crossing are
// tested one by one; a stretch between crossings holds no crossing, so one
// of its pixels decides it.
void fill_row(const ColumnCoverage& covered, const VLineSegment2DVec& segments, const std::vector<int>& candidates,
              int y, int x0, int x1, int cols, unsigned char* row, unsigned char byte)
{
    const VPoint2DVec hits = segments.inq_intersections(VLineSegment2D(VPoint2D(x0, y), VPoint2D(x1, y)), candidates);
    std::vector<double> xs(static_cast<std::size_t>(hits.size()));
    // A crossing with an edge that is almost along the row can land far off the
    // scanned stretch; the stretch bounds the columns that are tested.
    for (int i = 0; i < hits.size(); ++i)
        xs[static_cast<std::size_t>(i)] = std::clamp(hits[i].x, static_cast<double>(x0), static_cast<double>(x1));
    std::sort(xs.begin(), xs.end());
    for (double& x : xs) {
        const double whole = std::round(x);
        if (std::fabs(x - whole) < 1e-5)
            x = whole;
    }
    const auto set_if_covered = [&](long c) {
        if (c >= 0 && c < cols && covered(static_cast<int>(c), y))
            row[c] = byte;
    };
    // Pixels e ... v (v need not be whole) when the stretch is covered.
    const auto set_run_if_covered = [&](long e, double v) {
        const long first = std::max(e, 0L);
        const long last = std::min(static_cast<long>(std::floor(v)), static_cast<long>(cols) - 1);
        if (first > last || !covered(static_cast<int>(last), y))
            return;
        std::fill(row + first, row + last + 1, byte);
    };
    long e = x0;
    const std::size_t n = xs.size();
    for (std::size_t i = 0; i < n; ++i) {
        const double x = xs[i];
        if (i + 1 == n || xs[i + 1] >= x + 1.0) {
            if (x == std::floor(x)) {
                const long k = static_cast<long>(x);
                for (long c = k - 1; c <= k + 1; ++c)
                    set_if_covered(c);
                set_run_if_covered(e, x - 2.0);
                e = k + 2;
            } else {
                const long k = static_cast<long>(std::floor(x));
                for (long c = k - 1; c <= k + 2; ++c)
                    set_if_covered(c);
                set_run_if_covered(e, static_cast<double>(k - 2));
                e = k + 3;
            }
        } else {
            const double x2 = xs[i + 1];
            const long m = static_cast<long>(std::floor(x));
            const long t = static_cast<long>(std::ceil(x2));
            set_if_covered(m);
            set_if_covered(t);
            if (t - m == 2)
                set_if_covered(t - 1);
            set_run_if_covered(e, x2 - 1.0);
            e = static_cast<long>(std::floor(x2)) + 1;
            ++i;
        }
    }
    // The stretch after the last crossing, also after a pair: where the
    // contour runs off the image's right side it is inside.
    set_run_if_covered(e, static_cast<double>(x1));
}

} // namespace

VArray VContour::inq_filled_array(int rows, int cols) const
{
    VArray result(std::max(rows, 0), std::max(cols, 0));
    if (!closed || !has_usable_points(points) || points.empty())
        return result;
    const VContourPolygon polygon = inq_polygon();
    const VRect box = inq_bounding_rect();
    const int r_first = clamp_to_int(std::trunc(box.inq_topmost()), 0, rows);
    const int r_end = clamp_to_int(round_half_away(box.inq_bottommost()), 0, rows);
    const int c_first = clamp_to_int(std::trunc(box.inq_leftmost()), 0, cols);
    const int c_end = clamp_to_int(round_half_away(box.inq_rightmost()), 0, cols);
    for (int r = r_first; r < r_end; ++r)
        for (int c = c_first; c < c_end; ++c)
            if (covers(polygon.polygon, c, r))
                result(r, c) = 1.0;
    return result;
}

VArray VContour::inq_filled_array(const VArrayBase& size_pattern) const
{
    return inq_filled_array(size_pattern.inq_no_rows(), size_pattern.inq_no_cols());
}

VImage VContour::inq_filled_image(int rows, int cols, int value) const
{
    VImage image(std::max(rows, 0), std::max(cols, 0));
    if (closed && points.size() > 2)
        fill_image(image, value);
    return image;
}

void VContour::fill_image(VImage& image, int value) const
{
    if (!closed || points.size() < 2 || !has_usable_points(points))
        return;
    const int rows = image.inq_no_rows();
    const int cols = image.inq_no_cols();
    if (rows <= 0 || cols <= 0 || image.inq_data_ptr() == nullptr)
        return;
    const VContourPolygon polygon = inq_polygon();
    const VLineSegment2DVec segments = inq_line_segments();
    const VRect box = inq_bounding_rect();
    const int r_first = clamp_to_int(std::floor(box.inq_topmost()) - 1.0, 0, rows);
    const int r_end = clamp_to_int(round_half_away(box.inq_bottommost() + 1.0), 0, rows);
    const int x0 = clamp_to_int(std::floor(box.inq_leftmost()) - 1.0, 0, cols - 1);
    const int x1 = clamp_to_int(round_half_away(box.inq_rightmost() + 1.0), -1, cols - 1);
    if (x1 < x0 || r_end <= r_first)
        return;
    // The polygon form and the edges that can meet each scan row and each
    // tested column, built once per fill.
    const ColumnCoverage covered(polygon.polygon, std::max(x0 - 2, 0), std::min(x1 + 2, cols - 1));
    const SpanIndex row_edges(r_first, r_end - 1, segments.size(), [&segments](int i, double& lo, double& hi) {
        lo = std::min(segments[i].inq_point_1().y, segments[i].inq_point_2().y);
        hi = std::max(segments[i].inq_point_1().y, segments[i].inq_point_2().y);
    });
    const unsigned char byte = static_cast<unsigned char>(value);
    // Every row is filled on its own: each thread writes only its rows.
    ZParallelFailure failure;
#pragma omp parallel for schedule(static)
    for (int y = r_first; y < r_end; ++y)
        failure.run([&] {
            fill_row(covered, segments, row_edges.at(y), y, x0, x1, cols, image.inq_ptr(y, 0), byte);
        });
    failure.rethrow_if_failed();
}

void VContour::fill_compressed(VCharCompressedArray& mask, int value) const
{
    if (!closed || points.size() < 2 || !has_usable_points(points))
        return;
    VPoint2DVec rounded = points;
    for (int i = 0; i < rounded.size(); ++i) {
        rounded[i].x = round_half_away(rounded[i].x);
        rounded[i].y = round_half_away(rounded[i].y);
    }
    mask.extend_roi(VRect(rounded, true).inq_expanded(1.0).inq_rounded());
    const VPoint2D origin = mask.inq_roi_top_left();
    VContour shifted(closed);
    for (int i = 0; i < points.size(); ++i)
        if (points[i].valid)
            shifted.append_point(VPoint2D(points[i].x - origin.x, points[i].y - origin.y));
    if (mask.inq_no_layers() >= 1)
        shifted.fill_image(mask.inq_cropped_data(), value);
}

VArray VContour::inq_column_offsets(int cols, int rows) const
{
    VArray result(std::max(rows, 0), std::max(cols, 0));
    if (points.empty() || cols <= 0 || rows <= 0)
        return result;
    double y_min = points[0].y, y_max = points[0].y;
    for (int i = 1; i < points.size(); ++i) {
        y_min = std::min(y_min, points[i].y);
        y_max = std::max(y_max, points[i].y);
    }
    const VLineSegment2DVec segments = inq_line_segments();
    const auto first_crossing = [&](const VLineSegment2D& probe, double& y) {
        const VPoint2DVec hits = segments.inq_intersections(probe);
        if (hits.empty())
            return false;
        y = hits[0].y;
        return true;
    };
    // The crossing height of every column; columns that miss the contour
    // take the nearest column that meets it (zeros when none does).
    std::vector<double> heights(static_cast<std::size_t>(cols), 0.0);
    std::vector<char> found(static_cast<std::size_t>(cols), 0);
    for (int i = 0; i < cols; ++i) {
        double y = 0.0;
        bool hit = first_crossing(VLineSegment2D(VPoint2D(i, y_min - 1), VPoint2D(i, y_max + 1)), y);
        if (!hit && i == 0 && cols > 1)
            hit = first_crossing(VLineSegment2D(VPoint2D(1, y_min - 1), VPoint2D(0, y_max + 1)), y);
        if (!hit && i == cols - 1 && cols > 1)
            hit = first_crossing(VLineSegment2D(VPoint2D(cols - 2, y_min - 1), VPoint2D(cols - 1, y_max + 1)), y);
        heights[static_cast<std::size_t>(i)] = y;
        found[static_cast<std::size_t>(i)] = hit;
    }
    return column_offset_array(std::move(heights), found, rows);
}

VContour VContour::trace_region(VArrayInt labels, int start)
{
    VContour result;
    const int w = labels.inq_no_cols();
    const int h = labels.inq_no_rows();
    if (w <= 0 || h <= 0 || start < 0 || start >= w * h)
        return result;
    static const int dx[8] = {0, 1, 1, 1, 0, -1, -1, -1};
    static const int dy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
    const int x0 = start % w;
    const int y0 = start / w;
    const int label = labels.inq(y0, x0);
    result.append_point(VPoint2D(x0, y0));
    int x = x0, y = y0, d = 0;
    // A walk that the fixed scan order leads away from its start ends after
    // as many steps as the array has pixels, with the contour so far.
    const long long max_steps = static_cast<long long>(w) * h;
    for (long long step = 0; step < max_steps; ++step) {
        int nx = x, ny = y;
        for (int tries = 0; tries < 8; ++tries) {
            nx = x + dx[d];
            ny = y + dy[d];
            if (nx > 0 && nx < w && ny > 0 && ny < h && labels.inq(ny, nx) == label)
                break;
            d = (d + 1) % 8;
        }
        // After eight failed tries the last tried neighbour is taken; it may
        // lie outside the array, where the walk cannot go on.
        if (nx < 0 || nx >= w || ny < 0 || ny >= h)
            break;
        x = nx;
        y = ny;
        result.append_point(VPoint2D(x, y));
        if (x == x0 && y == y0)
            break;
    }
    return result;
}

VArray VContourVec::inq_filled_array(int rows, int cols) const
{
    VArray result(std::max(rows, 0), std::max(cols, 0));
    for (const VContour& contour : contours) {
        const VArray filled = contour.inq_filled_array(rows, cols);
        for (int i = 0; i < filled.inq_no_elements(); ++i)
            if (filled(i) > 0)
                result(i) = 1.0;
    }
    return result;
}

VArray VContourVec::inq_filled_array(const VArrayBase& size_pattern) const
{
    return inq_filled_array(size_pattern.inq_no_rows(), size_pattern.inq_no_cols());
}

VImage VContourVec::inq_filled_image(int rows, int cols, int value) const
{
    if (contours.empty())
        return VImage(std::max(rows, 0), std::max(cols, 0));
    VImage image = contours[0].inq_filled_image(rows, cols, value);
    for (std::size_t k = 1; k < contours.size(); ++k)
        contours[k].fill_image(image, value);
    return image;
}

void VContourVec::fill_image(VImage& image, int value) const
{
    for (const VContour& contour : contours)
        contour.fill_image(image, value);
}

VArray VContourVec::inq_outline_array(int rows, int cols, double value) const
{
    VArray result(std::max(rows, 0), std::max(cols, 0));
    for (const VContour& contour : contours)
        contour.inq_line_segments().draw(result, value);
    return result;
}

} // namespace OrvixVisionLib
