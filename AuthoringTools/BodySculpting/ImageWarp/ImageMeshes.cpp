#include "AuthoringTools/BodySculpting/ImageWarp/ImageMeshes.h"

#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarperFace.h"

using namespace OrvixVisionLib;

namespace BodySculpting {

ImageMeshes::ImageMeshes(BodyModelProject* project_in)
    : project(project_in), face_warper(std::make_unique<ImageWarperFace>(&base_mesh))
{
    connect(face_warper.get(), &ImageWarperFace::warped_qz_mesh_points_changed, this, &ImageMeshes::update_final_mesh);
}

ImageMeshes::~ImageMeshes() = default;

void ImageMeshes::rebuild_meshes(const std::vector<VLineSegment2D>&) {}

void ImageMeshes::set_warp_mesh(const VPoint2DVec& points, bool update)
{
    warp_mesh = points;
    if (update)
        update_final_mesh();
}

void ImageMeshes::set_brush_offsets(const VPoint2DVec& offsets, bool update)
{
    brush_offsets = offsets;
    if (update)
        update_final_mesh();
}

void ImageMeshes::reset_brush_offsets() { brush_offsets = VPoint2DVec(base_mesh.inq_vertex_vector().size()); }

VPoint2DVec ImageMeshes::inq_interpolated_vertices(double) const { return inq_final_vertices(); }

VContourVec ImageMeshes::inq_warp_contours(bool) const { return VContourVec(); }

VPoint2D ImageMeshes::map_to_warped(const VPoint2D& p) const { return p; }
VPoint2D ImageMeshes::map_to_original(const VPoint2D& p) const { return p; }
VContour ImageMeshes::map_contour_to_warped(const VContour& contour) const { return contour; }

bool ImageMeshes::has_folded_triangles() const { return false; }
double ImageMeshes::inq_folded_area_percentage() const { return 0.0; }

void ImageMeshes::add_close_contour_points() {}
void ImageMeshes::add_model_contours() {}

void ImageMeshes::update_final_mesh() {}

void ImageMeshes::select_grid_points(const VPoint2DVec&, const std::vector<VLineSegment2D>&,
                                     const std::vector<VLineSegment2D>&)
{
}
void ImageMeshes::add_face_geometry() {}
void ImageMeshes::record_contour_vertices(const VContourVec&) {}
void ImageMeshes::remap_brush_offsets(const VPoint2DVec&, const VPoint2DVec&, const VArrayInt&) {}

} // namespace BodySculpting
