#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/BodySculpting/ImageWarp/MeshBrushes.h"

namespace BodySculpting {

void ImageWarper::apply_mesh_brush(const MeshBrushBase&) {}
void ImageWarper::apply_warp_brush(const MeshBrushWarpBase&) {}
void ImageWarper::apply_warp_brush_to_curves(int, const MeshBrushWarpBase&) {}
void ImageWarper::apply_warp_brush_to_skeleton(int, const MeshBrushWarpBase&) {}
void ImageWarper::apply_warp_brush_to_mesh(const MeshBrushWarpBase&) {}
void ImageWarper::apply_revert_brush(const MeshBrushRevert&) {}
void ImageWarper::refit_curve_sets(int, const MeshBrushBase&) {}

} // namespace BodySculpting
