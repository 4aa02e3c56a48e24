#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"

#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarpConstraintManagerInterface.h"
#include "AuthoringTools/BodySculpting/ImageWarp/WarpParameterInterface.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VTransform2DConstrainedMLSBase.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

using namespace OrvixVisionLib;

namespace BodySculpting {

ImageWarper::ImageWarper(BodyModelProject* project_in) : project(project_in), meshes(project_in)
{
    constraint_interface = new ImageWarpConstraintManagerInterface(project->inq_image()->inq_image_size());
    parameter_interface = std::make_shared<WarpParameterInterface>(project, this);
    constraint_interface->set_parameter_interface(parameter_interface);
}

ImageWarper::~ImageWarper()
{
    delete constraint_interface;
}

std::shared_ptr<VTransform2DConstrainedMLSBase> ImageWarper::inq_constrained_transform() const
{
    return std::dynamic_pointer_cast<VTransform2DConstrainedMLSBase>(transform);
}

void ImageWarper::set_constraint_manager_interface(ImageWarpConstraintManagerInterface* constraint_interface_in)
{
    ImageWarpConstraintManagerInterface* old = constraint_interface;
    constraint_interface = constraint_interface_in;
    delete old;
}

void ImageWarper::update_mesh_preprocessing() {}
void ImageWarper::update_warp() {}
VPoint2DVec ImageWarper::inq_image_border_points() const { return VPoint2DVec(); }
VPoint2DVec ImageWarper::inq_body_control_points(bool) const { return VPoint2DVec(); }

void ImageWarper::render_warped_image(ZPixelMapPyramid&, ZGeneralPixelMap&, const VRect&, double) {}
void ImageWarper::render_current_warp(ZPixelMapPyramid&, ZGeneralPixelMap&, const VRect&) {}
void ImageWarper::render_interpolated_warp(ZPixelMapPyramid&, ZGeneralPixelMap&, const VRect&, double) {}
VArray& ImageWarper::warp_array(VArray& destination, const VArray&) { return destination; }
VArray& ImageWarper::warp_working_image(VArray& destination, double) { return destination; }

void ImageWarper::set_constraints_off(bool) {}
void ImageWarper::update_face_constraints() {}
void ImageWarper::initialise_constraints(bool) {}
bool ImageWarper::has_folded_triangles() { return false; }
double ImageWarper::inq_folded_area_percentage() { return 0.0; }

void ImageWarper::clear_warp_preprocessing() {}
void ImageWarper::set_mesh_dirty()
{
    mesh_dirty = true;
    constraints_dirty = true;
}

void ImageWarper::run_mesh_preprocessing() {}
void ImageWarper::run_constraint_preprocessing() {}
void ImageWarper::connect_constraint_interface() {}

} // namespace BodySculpting
