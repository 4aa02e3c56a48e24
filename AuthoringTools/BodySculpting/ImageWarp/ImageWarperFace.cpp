#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarperFace.h"

#include "Vision/OrvixVisionLib/Geometry/VMesh.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DMLSAff.h"

using namespace OrvixVisionLib;

namespace BodySculpting {

ImageWarperFace::ImageWarperFace(VMesh* base_mesh_in)
    : mls_warp(std::make_unique<VTransform2DMLSAff>()), base_mesh(base_mesh_in)
{
    mesh_offsets = VPoint2DVec(base_mesh->inq_vertex_vector().size());
}

ImageWarperFace::~ImageWarperFace() = default;

void ImageWarperFace::set_original_face_points(const VPoint2DVec& points) { original_face_points = points; }
void ImageWarperFace::set_face_region_indices(const VArrayInt& indices) { face_region_indices = indices; }
void ImageWarperFace::set_face_outline_indices(const VArrayInt& indices) { face_outline_indices = indices; }

void ImageWarperFace::set_warped_face_points(const VPoint2DVec& points)
{
    if (points == warped_face_points)
        return;
    warped_face_points = points;
    update_mesh_offsets();
    emit warped_qz_mesh_points_changed();
}

VContourVec ImageWarperFace::inq_face_outline_contours() const { return VContourVec(); }

VArrayInt ImageWarperFace::update_face_mesh_points(const VPoint2DVec& points)
{
    return VArrayInt::ones_array(points.size(), 1, 1);
}

void ImageWarperFace::update_mesh_offsets() { mesh_offsets = VPoint2DVec(base_mesh->inq_vertex_vector().size()); }

} // namespace BodySculpting
