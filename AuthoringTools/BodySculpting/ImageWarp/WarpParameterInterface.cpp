#include "AuthoringTools/BodySculpting/ImageWarp/WarpParameterInterface.h"

#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarpConstraintManagerInterface.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"

namespace BodySculpting {

WarpParameterInterface::WarpParameterInterface(BodyModelProject* project_in, ImageWarper* warper_in)
    : VWarpConstraintParameterInterface(warper_in ? warper_in->inq_constraint_manager_interface() : nullptr),
      project(project_in), warper(warper_in)
{
}

WarpParameterInterface::~WarpParameterInterface() = default;

void WarpParameterInterface::set_border_strength(double c) { VWarpConstraintParameterInterface::set_border_strength(c); }
double WarpParameterInterface::map_border_strength(double) const { return 0.0; }
double WarpParameterInterface::unmap_border_strength(double) const { return 0.0; }
double WarpParameterInterface::map_strength(double) const { return 0.0; }
double WarpParameterInterface::unmap_strength(double) const { return 0.0; }
void WarpParameterInterface::update_statistics() {}
void WarpParameterInterface::update_parameter_defaults() {}
bool WarpParameterInterface::inq_fix_borders() { return false; }
void WarpParameterInterface::set_fix_borders(bool) {}
double WarpParameterInterface::inq_mls_max_weight() { return 0.0; }
void WarpParameterInterface::set_mls_max_weight(double) {}
double WarpParameterInterface::inq_mls_weight_parameter() { return 0.0; }
void WarpParameterInterface::set_mls_weight_parameter(double) {}
void WarpParameterInterface::set_weight_scale(double scale) { weight_scale = scale; }
ImageWarpConstraintManagerInterface* WarpParameterInterface::inq_constraint_manager_interface() const
{
    return warper ? warper->inq_constraint_manager_interface() : nullptr;
}
void WarpParameterInterface::set_owner(ImageWarpConstraintManagerInterface* constraint_interface)
{
    owner = constraint_interface;
}

} // namespace BodySculpting
