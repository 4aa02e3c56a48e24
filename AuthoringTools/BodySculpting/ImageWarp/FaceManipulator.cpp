#include "AuthoringTools/BodySculpting/ImageWarp/FaceManipulator.h"

#include "AuthoringTools/BodySculpting/ImageWarp/FaceEditorHost.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

using namespace OrvixVisionLib;

namespace BodySculpting {

FaceManipulator::FaceManipulator() = default;
FaceManipulator::FaceManipulator(BodyModelProject* project_in) : project(project_in) {}
FaceManipulator::~FaceManipulator() = default;

bool FaceManipulator::init() { return true; }
bool FaceManipulator::set_qz_face_editor_data(const ZByteBuffer&) { return false; }
bool FaceManipulator::write_face_editor_data(ZByteBuffer&) { return false; }
bool FaceManipulator::select_face(int) { return false; }
void FaceManipulator::find_face_features(int, bool) {}
void FaceManipulator::update_faces() {}
bool FaceManipulator::has_all_faces() { return false; }
void FaceManipulator::refresh_face(int) {}
void FaceManipulator::update_face_mask(int) {}
VPoint2DVec FaceManipulator::inq_original_face_points() { return VPoint2DVec(); }
VPoint2DVec FaceManipulator::inq_warped_face_points() { return VPoint2DVec(); }
VPoint2D FaceManipulator::inq_face_point(int) { return VPoint2D(); }
VArrayInt FaceManipulator::inq_face_region_indices() { return VArrayInt(); }
VArrayInt FaceManipulator::inq_face_outline_indices() { return VArrayInt(); }
VPoint2DVec FaceManipulator::inq_markup_points() { return VPoint2DVec(); }
void FaceManipulator::move_face_point(int, const VPoint2D&, bool) {}
double FaceManipulator::inq_control_value(int) { return 0.0; }
int FaceManipulator::inq_slider_value(int) { return 0; }
int FaceManipulator::inq_slider_maximum(int) { return 100; }
int FaceManipulator::inq_slider_minimum(int) { return 0; }
void FaceManipulator::set_control_value(int, int, double) {}
bool FaceManipulator::is_point_control(int) { return false; }
void FaceManipulator::set_special_control(int, int, double) {}
bool FaceManipulator::inq_special_control(int) { return false; }
bool FaceManipulator::is_editor_ready() { return false; }
void FaceManipulator::set_source_image(const ZGeneralPixelMap&) {}
VRect FaceManipulator::render_face_effects(VRect& rect, const VRect&, int) { return rect; }
void FaceManipulator::render_face_effects_all(ZGeneralPixelMap&) {}
std::shared_ptr<ZGeneralPixelMap> FaceManipulator::inq_effect_mask() { return nullptr; }

} // namespace BodySculpting
