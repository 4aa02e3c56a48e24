#pragma once

#include <cstdint>
#include <vector>

namespace OrvixVisionLib {

class VPoint2D;
class VPoint2DVec;
struct VMeshTriangle;

// A uniform grid over a mesh's triangles for point location. Each cell lists, in
// triangle order, the triangles whose bounding box, widened by far more than the rounding
// of the containment test (VTriangle2D::inq_contains) can reach, meets the cell. Triangles
// whose test is badly conditioned (nearly flat, huge or not finite) are candidates for
// every point instead. So a point's candidates include every triangle whose test can
// accept it, and the first candidate that accepts it is the first triangle of the whole
// list that does. Left out: triangles with a zero determinant (their test accepts no
// point) and those with a vertex index outside the vertex list.
//
// A grid describes the vertex positions and triangle list it was built from; its owner
// builds a new one whenever either changes.
class VMeshTriangleGrid
{
public:
    VMeshTriangleGrid(const VPoint2DVec& vertices, const std::vector<VMeshTriangle>& triangles);

    struct Candidates
    {
        const std::int32_t* begin = nullptr;
        const std::int32_t* end = nullptr;
    };
    // The triangles listed for the cell of p (none outside the grid), in increasing
    // index. p must be finite.
    Candidates inq_cell_candidates(const VPoint2D& p) const;
    // The triangles that are candidates for every point, in increasing index.
    Candidates inq_everywhere() const { return {everywhere.data(), everywhere.data() + everywhere.size()}; }
    int inq_no_columns() const { return columns; }
    int inq_no_rows() const { return rows; }

private:
    int column_of(double x) const;
    int row_of(double y) const;

    double x0 = 0, y0 = 0, x1 = -1, y1 = -1, cell_width = 1, cell_height = 1;
    int columns = 0, rows = 0;
    // Cell (column, row) lists members[cell_start[k] .. cell_start[k + 1]), k = row x
    // columns + column.
    std::vector<std::uint32_t> cell_start;
    std::vector<std::int32_t> members;
    std::vector<std::int32_t> everywhere;
};

} // namespace OrvixVisionLib
