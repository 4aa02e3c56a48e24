#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"
#include "Vision/OrvixVisionLib/Geometry/VMesh.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QObject>

#include <memory>
#include <vector>

namespace OrvixVisionLib {
class VRect;
}

namespace BodySculpting {

class BodyModelProject;
class ImageWarperFace;

// The triangle meshes through which the photograph is warped. The base mesh
// covers the unwarped image; the final mesh has the same triangles, each
// vertex at the sum of three separately kept displacements: the constrained
// transform's output position (the warp mesh), the free-hand brush offset
// and the face editor's offset. Keeping them apart lets a slider re-run the
// transform without losing brush strokes or face edits.
//
// Base-mesh vertex order after a rebuild: the four image corners, the kept
// grid points in grid order, then the points the body segments, constraint
// segments and face geometry add.
//
// GUI thread, or the mode initialiser thread while the GUI thread waits.
class ImageMeshes : public QObject
{
    Q_OBJECT

public:
    explicit ImageMeshes(BodyModelProject* project);
    ~ImageMeshes() override;
    ImageMeshes(const ImageMeshes&) = delete;
    ImageMeshes& operator=(const ImageMeshes&) = delete;

    // Rebuilds the base mesh over the image with the body contours, the
    // constraint lines and the face geometry as constrained edges; brush
    // offsets follow their vertices; the final mesh becomes a copy.
    void rebuild_meshes(const std::vector<OrvixVisionLib::VLineSegment2D>& constraint_segments);

    void set_warp_mesh(const OrvixVisionLib::VPoint2DVec& points, bool update);
    const OrvixVisionLib::VPoint2DVec& inq_warp_mesh() const { return warp_mesh; }
    // A count other than the current brush-offset count (one per base-mesh
    // vertex after a rebuild) is reported with "Brush offset count wrong\n"
    // and refused: the offsets keep their count.
    void set_brush_offsets(const OrvixVisionLib::VPoint2DVec& offsets, bool update);
    const OrvixVisionLib::VPoint2DVec& inq_brush_offsets() const { return brush_offsets; }
    // One zero offset per base-mesh vertex.
    void reset_brush_offsets();

    const OrvixVisionLib::VMesh& inq_base_mesh() const { return base_mesh; }
    const OrvixVisionLib::VMesh& inq_final_mesh() const { return final_mesh; }
    const OrvixVisionLib::VPoint2DVec& inq_base_vertices() const { return base_mesh.inq_vertex_vector(); }
    const OrvixVisionLib::VPoint2DVec& inq_final_vertices() const { return final_mesh.inq_vertex_vector(); }
    // base x (1 - t) + final x t per vertex.
    OrvixVisionLib::VPoint2DVec inq_interpolated_vertices(double t) const;
    ImageWarperFace* inq_face_warper() const { return face_warper.get(); }
    // One flag per grid point of the last rebuild: 1 kept as a vertex, 0 dropped.
    const OrvixVisionLib::VArrayInt& inq_grid_mask() const { return grid_mask; }

    // The body contours (target or original models) with a point inserted at
    // the arc parameter of every base-mesh vertex recorded on the original
    // contour at the last rebuild, so that those vertices are contour points.
    OrvixVisionLib::VContourVec inq_warp_contours(bool use_target) const;

    // Barycentric mapping between the two meshes; a point in no triangle is
    // returned unchanged. Safe to call from several threads at once while
    // the meshes do not change.
    OrvixVisionLib::VPoint2D map_to_warped(const OrvixVisionLib::VPoint2D& p) const;
    OrvixVisionLib::VPoint2D map_to_original(const OrvixVisionLib::VPoint2D& p) const;
    OrvixVisionLib::VContour map_contour_to_warped(const OrvixVisionLib::VContour& contour) const;

    // Some triangle turned over: clockwise in one mesh and not in the other.
    bool has_folded_triangles() const;
    // Base-mesh area of the turned-over triangles as a percentage of the
    // rectangle through the first four base vertices (the image corners).
    double inq_folded_area_percentage() const;
    // Area in the final mesh (square image pixels) of the triangles turned over there:
    // worked out with the final mesh, so reading it costs nothing.
    double inq_folded_final_area() const { return folded_final_area; }
    // Area in the final mesh (square image pixels) of its largest fold: the turned-over
    // triangles joined through shared corners, worked out with the final mesh.
    double inq_largest_fold_final_area() const { return largest_fold_final_area; }
    // Where that fold lies in the final mesh: the rectangle round its triangles' corners
    // there (empty without a turned-over triangle).
    const OrvixVisionLib::VRect& inq_largest_fold_final_box() const { return largest_fold_final_box; }
    // Area at the moved positions of the mesh's triangles whose signed area there has
    // the opposite sign to the one at the mesh's own vertices. A triangle flattened to
    // nothing, or one that had no area, is not turned over; a triangle with an index
    // past either list, or a corner not finite, counts nothing.
    static double inq_folded_area(const OrvixVisionLib::VMesh& mesh, const OrvixVisionLib::VPoint2DVec& moved);
    // The largest of those turned-over areas that hang together: triangles sharing a
    // corner are one fold, whose area is the sum of theirs; 0 without a turned-over triangle.
    // With `box`, the rectangle round that fold's corners at the moved positions goes there
    // (empty without a turned-over triangle).
    static double inq_largest_fold_area(const OrvixVisionLib::VMesh& mesh, const OrvixVisionLib::VPoint2DVec& moved,
                                        OrvixVisionLib::VRect* box = nullptr);

    void set_use_markup_contours(bool use) { use_markup_contours = use; }
    bool inq_use_markup_contours() const { return use_markup_contours; }
    // Grid cells along the shorter image side.
    static int inq_grid_density() { return 40; }

    // Base-mesh points between the original model contours where two come
    // close, and the original model contours themselves (resampled) as mesh
    // lines; both leave the base mesh to be triangulated again.
    void add_close_contour_points();
    void add_model_contours();

    // Writes the grid mask for the grid (the four image corners first): the
    // face warper's flags, then every grid point after the corners dropped
    // that lies off the image border and near a body segment (1/g + 1/f <
    // 1/D with f, g its squared distances to the segment's ends and D to the
    // segment: the point sees the segment at an obtuse angle), or within 0.025 x 0.2 x min(width, height) of a constraint
    // segment, or inside a bulge-correction band of a target model.
    void select_grid_points(const OrvixVisionLib::VPoint2DVec& grid,
                            const std::vector<OrvixVisionLib::VLineSegment2D>& body_segments,
                            const std::vector<OrvixVisionLib::VLineSegment2D>& constraint_segments);

    // The brush offsets carried over a rebuild. Grid points kept in both
    // grids keep theirs (matched through the two masks), a grid point newly
    // kept gets zero; every vertex after the kept grid points takes the
    // offset of the old vertex nearest to it, scanning from the last old
    // vertex and taking at once the first within a squared distance of 1.
    // Without old offsets: one zero per new vertex. Never reads beyond the
    // old offsets or the shorter of the two masks.
    static OrvixVisionLib::VPoint2DVec inq_remapped_offsets(const OrvixVisionLib::VPoint2DVec& new_vertices,
                                                            const OrvixVisionLib::VArrayInt& new_mask,
                                                            const OrvixVisionLib::VPoint2DVec& old_vertices,
                                                            const OrvixVisionLib::VPoint2DVec& old_offsets,
                                                            const OrvixVisionLib::VArrayInt& old_mask);

public slots:
    // final = warp + brush + face, vertex by vertex; lists whose lengths
    // differ from each other or from the final mesh's vertex count are
    // reported and leave the final mesh as it was.
    void update_final_mesh();

private:
    // The image rectangle; empty without a project or photograph.
    OrvixVisionLib::VRect inq_image_rect() const;
    void add_face_geometry();
    void record_contour_vertices(const OrvixVisionLib::VContourVec& contours);
    void remap_brush_offsets(const OrvixVisionLib::VPoint2DVec& old_vertices,
                             const OrvixVisionLib::VPoint2DVec& old_offsets, const OrvixVisionLib::VArrayInt& old_mask);

    BodyModelProject* project;
    std::unique_ptr<ImageWarperFace> face_warper;
    OrvixVisionLib::VMesh base_mesh;
    OrvixVisionLib::VMesh final_mesh;
    OrvixVisionLib::VPoint2DVec brush_offsets;
    OrvixVisionLib::VPoint2DVec warp_mesh;
    OrvixVisionLib::VArrayInt grid_mask;
    std::vector<std::vector<double>> contour_vertex_parameters;
    double folded_final_area = 0.0;
    double largest_fold_final_area = 0.0;
    OrvixVisionLib::VRect largest_fold_final_box;
    bool use_markup_contours = false;
};

} // namespace BodySculpting
