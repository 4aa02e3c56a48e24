#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Geometry/VContourVec.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"
#include "Vision/OrvixVisionLib/Geometry/VMesh.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <QObject>

#include <memory>
#include <vector>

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
    // A count other than one per base-mesh vertex is refused with "Brush
    // offset count wrong\n".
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
    const OrvixVisionLib::VArrayInt& inq_grid_mask() const { return grid_mask; }

    // The body contours (target or original models) with a point at every
    // base-mesh vertex recorded on them at the last rebuild.
    OrvixVisionLib::VContourVec inq_warp_contours(bool use_target) const;

    // Barycentric mapping between the two meshes; a point in no triangle is
    // returned unchanged.
    OrvixVisionLib::VPoint2D map_to_warped(const OrvixVisionLib::VPoint2D& p) const;
    OrvixVisionLib::VPoint2D map_to_original(const OrvixVisionLib::VPoint2D& p) const;
    OrvixVisionLib::VContour map_contour_to_warped(const OrvixVisionLib::VContour& contour) const;

    bool has_folded_triangles() const;
    // Base-mesh area of the folded triangles as a percentage of the image.
    double inq_folded_area_percentage() const;

    void set_use_markup_contours(bool use) { use_markup_contours = use; }
    bool inq_use_markup_contours() const { return use_markup_contours; }
    // Grid cells along the shorter image side.
    static int inq_grid_density() { return 40; }

    void add_close_contour_points();
    void add_model_contours();

public slots:
    // final = warp + brush + face, vertex by vertex; mismatched lengths are
    // reported and leave the final mesh as it was.
    void update_final_mesh();

private:
    void select_grid_points(const OrvixVisionLib::VPoint2DVec& grid,
                            const std::vector<OrvixVisionLib::VLineSegment2D>& body_segments,
                            const std::vector<OrvixVisionLib::VLineSegment2D>& constraint_segments);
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
    bool use_markup_contours = false;
};

} // namespace BodySculpting
