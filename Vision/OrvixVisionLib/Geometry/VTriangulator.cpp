/*
 * Builds polylines and excluded regions on top of the virtual insert functions that a concrete
 * triangulator supplies. Region points go both into the mesh and into the regions list, and
 * inq_triangles_outside_regions later matches triangle corners against that list.
 */
#include "Vision/OrvixVisionLib/Geometry/VTriangulator.h"

#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2DVec.h"

namespace OrvixVisionLib {

VTriangulator::~VTriangulator() = default;

const VPoint2DVec& VTriangulator::inq_crossing_points() const
{
    // A static empty list lets the function return a reference that stays valid after the call.
    static const VPoint2DVec none;
    return none;
}

void VTriangulator::add_constraint_polyline(const VPoint2DVec& points, bool closed)
{
    const VLineSegment2DVec segments = VContour(points, closed).inq_line_segments();
    for (int i = 0; i < segments.size(); ++i)
        insert_segment(segments[i]);
}

void VTriangulator::add_excluded_region(const VPoint2DVec& outline, const VPoint2DVec& inner_points)
{
    regions.push_back(outline.inq_concatenated(inner_points));
    if (outline.size() > 1)
        add_constraint_polyline(outline, true);
    else if (outline.size() == 1)
        insert_point(outline[0]);
    for (int i = 0; i < inner_points.size(); ++i)
        insert_point(inner_points[i]);
}

std::vector<VTriangleIndices> VTriangulator::inq_triangles_outside_regions() const
{
    std::vector<VTriangleIndices> triangles = inq_triangles();
    if (regions.empty())
        return triangles;
    std::vector<VTriangleIndices> kept;
    kept.reserve(triangles.size());
    for (const VTriangleIndices& t : triangles) {
        const VPoint2D a = inq_vertex(t[0]);
        const VPoint2D b = inq_vertex(t[1]);
        const VPoint2D c = inq_vertex(t[2]);
        bool inside = false;
        for (const VPoint2DVec& region : regions) {
            // The corners must all be in the same region's list; a triangle that joins points of
            // two regions is kept.
            if (region.contains(a) && region.contains(b) && region.contains(c)) {
                inside = true;
                break;
            }
        }
        if (!inside)
            kept.push_back(t);
    }
    return kept;
}

} // namespace OrvixVisionLib
