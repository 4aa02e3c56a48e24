#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"

#include "AuthoringTools/BodySculpting/ImageOperations/ImageAdjuster.h"
#include "AuthoringTools/BodySculpting/ImageWarp/FaceManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

using namespace OrvixVisionLib;

namespace BodySculpting {

ImageManipulator::ImageManipulator(BodyModelProject* project_in) : project(project_in) {}
ImageManipulator::~ImageManipulator() = default;

ImageWarper* ImageManipulator::inq_image_warper() { return image_warper.get(); }
ImageRetexturer* ImageManipulator::inq_image_retexturer() { return nullptr; }
ImageAdjuster* ImageManipulator::inq_image_global_effects() { return image_global_effects.get(); }
FaceManipulator* ImageManipulator::inq_face_manipulator() { return face_manipulator.get(); }
bool ImageManipulator::create_face_manipulator() { return false; }
bool ImageManipulator::create_image_global_effects() { return false; }
bool ImageManipulator::create_image_retexturer(int) { return false; }
bool ImageManipulator::create_image_warper() { return false; }
void ImageManipulator::update_working_image(bool, bool, bool, int) {}
void ImageManipulator::apply_global_effects(ZGeneralPixelMap&, const VRect&) {}
void ImageManipulator::render_display_image(const VRect&, int) {}
void ImageManipulator::render_warped_display_image(const VRect&, double, const VRect&, bool) {}
void ImageManipulator::render_unwarped_display_image(const VRect&, double, const VRect&, bool) {}
std::unique_ptr<ZGeneralPixelMap> ImageManipulator::render_result_image() { return nullptr; }
void ImageManipulator::render_animation_frame(const VRect&, double, const VRect&, double) {}
void ImageManipulator::reset_image_warper() {}
void ImageManipulator::delete_face_manipulator() { face_manipulator.reset(); }
void ImageManipulator::warped_qz_points_changed() {}
void ImageManipulator::original_qz_points_changed() {}

} // namespace BodySculpting
