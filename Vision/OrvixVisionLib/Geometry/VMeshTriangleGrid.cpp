#include "Vision/OrvixVisionLib/Geometry/VMeshTriangleGrid.h"

#include "Vision/OrvixVisionLib/Geometry/VMesh.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <algorithm>
#include <cmath>

namespace OrvixVisionLib {

namespace {

// A triangle's containment test divides by the determinant below (the same expression
// as VTriangle2D::inq_barycentric). When |det| is at least this share of the squared
// extent, the test's rounding moves an accepted point less than 1e-8 extents from the
// triangle, far inside the margin; below it, the triangle is a candidate everywhere.
constexpr double conditioned_share = 1e-6;
// The bounding box is widened by this share of the triangle's extent.
constexpr double margin_share = 1e-6;
// Cells per side at most.
constexpr int most_cells_per_side = 2048;

struct Box
{
    double left, top, right, bottom;
};

} // namespace

VMeshTriangleGrid::VMeshTriangleGrid(const VPoint2DVec& vertices, const std::vector<VMeshTriangle>& triangles)
{
    const int n = vertices.size();
    std::vector<Box> boxes(triangles.size());
    std::vector<std::int32_t> gridded;
    gridded.reserve(triangles.size());
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        const VMeshTriangle& t = triangles[i];
        if (t.a < 0 || t.a >= n || t.b < 0 || t.b >= n || t.c < 0 || t.c >= n)
            continue;
        const VPoint2D &p1 = vertices[t.a], &p2 = vertices[t.b], &p3 = vertices[t.c];
        const double det = (p2.y - p3.y) * (p1.x - p3.x) + (p3.x - p2.x) * (p1.y - p3.y);
        if (det == 0)
            continue;
        const double left = std::min({p1.x, p2.x, p3.x}), right = std::max({p1.x, p2.x, p3.x});
        const double top = std::min({p1.y, p2.y, p3.y}), bottom = std::max({p1.y, p2.y, p3.y});
        const double extent = std::max(right - left, bottom - top);
        // Not finite, overflowing or nearly flat (NaN fails the comparison too).
        if (!(std::fabs(det) >= conditioned_share * extent * extent) || !std::isfinite(extent * extent)) {
            everywhere.push_back(static_cast<std::int32_t>(i));
            continue;
        }
        const double margin = margin_share * extent;
        boxes[i] = {left - margin, top - margin, right + margin, bottom + margin};
        gridded.push_back(static_cast<std::int32_t>(i));
    }
    if (gridded.empty())
        return;
    x0 = y0 = INFINITY;
    x1 = y1 = -INFINITY;
    for (const std::int32_t i : gridded) {
        const Box& b = boxes[static_cast<std::size_t>(i)];
        x0 = std::min(x0, b.left);
        y0 = std::min(y0, b.top);
        x1 = std::max(x1, b.right);
        y1 = std::max(y1, b.bottom);
    }
    // About one cell per triangle, square-ish cells.
    const double width = x1 - x0, height = y1 - y0;
    const double count = static_cast<double>(gridded.size());
    const double aspect = width / height;
    columns = static_cast<int>(std::clamp(std::round(std::sqrt(count * aspect)), 1.0, double(most_cells_per_side)));
    rows = static_cast<int>(std::clamp(std::round(count / columns), 1.0, double(most_cells_per_side)));
    cell_width = width / columns;
    cell_height = height / rows;
    if (!(cell_width > 0) || !(cell_height > 0) || !std::isfinite(cell_width) || !std::isfinite(cell_height)) {
        // A grid of one cell: every gridded triangle is listed in it.
        columns = rows = 1;
        cell_width = cell_height = 1;
        cell_start = {0, static_cast<std::uint32_t>(gridded.size())};
        members = gridded;
        return;
    }
    const std::size_t cells = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
    std::vector<std::uint32_t> count_in(cells + 1, 0);
    const auto each_cell = [&](const Box& b, auto&& visit) {
        const int c0 = column_of(b.left), c1 = column_of(b.right);
        const int r0 = row_of(b.top), r1 = row_of(b.bottom);
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c)
                visit(static_cast<std::size_t>(r) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(c));
    };
    for (const std::int32_t i : gridded)
        each_cell(boxes[static_cast<std::size_t>(i)], [&](std::size_t k) { ++count_in[k + 1]; });
    for (std::size_t k = 0; k < cells; ++k)
        count_in[k + 1] += count_in[k];
    cell_start = count_in;
    members.resize(cell_start[cells]);
    // Filled in triangle order, so each cell's list is increasing.
    for (const std::int32_t i : gridded)
        each_cell(boxes[static_cast<std::size_t>(i)], [&](std::size_t k) { members[count_in[k]++] = i; });
}

int VMeshTriangleGrid::column_of(double x) const
{
    // (x - x0) / cell_width never decreases as x grows, so a point inside a box falls in
    // a column of the box's range.
    return std::clamp(static_cast<int>(std::floor((x - x0) / cell_width)), 0, columns - 1);
}

int VMeshTriangleGrid::row_of(double y) const
{
    return std::clamp(static_cast<int>(std::floor((y - y0) / cell_height)), 0, rows - 1);
}

VMeshTriangleGrid::Candidates VMeshTriangleGrid::inq_cell_candidates(const VPoint2D& p) const
{
    if (columns == 0 || !(p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1))
        return {};
    const std::size_t k =
        static_cast<std::size_t>(row_of(p.y)) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(column_of(p.x));
    return {members.data() + cell_start[k], members.data() + cell_start[k + 1]};
}

} // namespace OrvixVisionLib
