#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/ImageOperations/ImageAdjuster.h"
#include "AuthoringTools/BodySculpting/ImageOperations/ImageRetexturer.h"
#include "AuthoringTools/BodySculpting/ImageWarp/FaceManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageMeshes.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarperFace.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VMesh.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VWarpImage.h"

#include <algorithm>
#include <cmath>
#include <utility>

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

const char* const warper_failed = "ImageManipulator::inq_image_warper(): Image warper initialisation failed\n";
const char* const face_manipulator_failed =
    "ImageManipulator::inq_face_manipulator(): Face manipulator initialisation failed\n";

BodyModelProjectImage* image_of(BodyModelProject* project)
{
    return project != nullptr ? project->inq_image() : nullptr;
}

} // namespace

ImageManipulator::ImageManipulator(BodyModelProject* project_in) : project(project_in) {}

ImageManipulator::~ImageManipulator()
{
    // The face manipulator goes first: its signals reach this object's slots,
    // which reach the warper.
    face_manipulator.reset();
    image_retexturer.reset();
    image_global_effects.reset();
    image_warper.reset();
    spare_pixel_map.reset();
    animation_pixel_map.reset();
}

// ---- engines ----------------------------------------------------------------------

bool ImageManipulator::create_image_warper()
{
    if (image_warper)
        return true;
    const BodyModelProjectImage* image = image_of(project);
    if (image == nullptr || project->inq_no_body_models() < 1 || image->inq_original_image() == nullptr)
        return false;
    image_warper = std::make_unique<ImageWarper>(project);
    return true;
}

ImageWarper* ImageManipulator::inq_image_warper()
{
    if (create_image_warper())
        return image_warper.get();
    // Nothing to reshape without a person: not a failure.
    if (project != nullptr && project->inq_no_body_models() > 0)
        report_diagnostic("%s", warper_failed);
    return nullptr;
}

// Made for one person: the skin layers are measured in that person's scale unit (0.05 x
// the face height) and take the stored torsos of that person's gender. A project without
// people still has skin layers, measured in a unit of 0.
bool ImageManipulator::inq_retexturer_settings(int model, double& scale, bool& female) const
{
    const BodyModelProjectImage* image = image_of(project);
    if (image == nullptr || image->inq_original_image() == nullptr)
        return false;
    scale = 0.0;
    female = true;
    if (model >= 0 && model < project->inq_no_body_models())
        if (const BodyModelFace* face = project->inq_body_model(static_cast<unsigned>(model))->inq_face()) {
            scale = 0.05 * face->inq_face_rect().height;
            female = face->is_female();
        }
    return true;
}

bool ImageManipulator::create_image_retexturer(int model)
{
    if (image_retexturer)
        return true;
    double scale = 0.0;
    bool female = true;
    if (!inq_retexturer_settings(model, scale, female))
        return false;
    image_retexturer = std::make_unique<ImageRetexturer>(project, scale, female);
    return true;
}

bool ImageManipulator::adopt_image_retexturer(std::unique_ptr<ImageRetexturer> made)
{
    if (image_retexturer || !made)
        return false;
    image_retexturer = std::move(made);
    return true;
}

ImageRetexturer* ImageManipulator::inq_image_retexturer()
{
    if (create_image_retexturer(0))
        return image_retexturer.get();
    report_diagnostic("ImageManipulator::inq_image_retexturer(): Image retexturer initialisation failed\n");
    return nullptr;
}

// The picture adjuster samples the unedited photograph once, so it waits for one.
bool ImageManipulator::create_image_global_effects()
{
    if (image_global_effects)
        return true;
    const BodyModelProjectImage* image = image_of(project);
    if (image == nullptr || image->inq_original_image() == nullptr || !image->inq_original_image()->has_pixels())
        return false;
    image_global_effects = std::make_unique<ImageAdjuster>(image->inq_original_image());
    return true;
}

ImageAdjuster* ImageManipulator::inq_image_global_effects()
{
    if (create_image_global_effects())
        return image_global_effects.get();
    report_diagnostic("ImageManipulator::inq_image_global_effects(): Image global effects initialisation failed\n");
    return nullptr;
}

bool ImageManipulator::create_face_manipulator()
{
    if (face_manipulator)
        return true;
    if (project == nullptr)
        return false;
    face_manipulator = std::make_unique<FaceManipulator>(project);
    // Without a working face editor the manipulator stays, answering as
    // without a face; only a started editor sends point changes.
    if (face_manipulator->init()) {
        connect(face_manipulator.get(), &FaceManipulator::warped_qz_points_changed, this,
                &ImageManipulator::warped_qz_points_changed);
        connect(face_manipulator.get(), &FaceManipulator::original_qz_points_changed, this,
                &ImageManipulator::original_qz_points_changed);
    }
    return true;
}

FaceManipulator* ImageManipulator::inq_face_manipulator()
{
    if (create_face_manipulator())
        return face_manipulator.get();
    report_diagnostic("%s", face_manipulator_failed);
    return nullptr;
}

void ImageManipulator::reset_image_warper()
{
    image_warper.reset();
    if (create_image_warper())
        image_warper->initialise_constraints(false);
}

void ImageManipulator::delete_face_manipulator()
{
    face_manipulator.reset();
}

// ---- working image ----------------------------------------------------------------

void ImageManipulator::update_working_image(bool retexture, bool face_effects, bool adjust, int model)
{
    if (result_renders_out > 0) {
        // A picture is being drawn from the working image: it is made once that is done.
        working_asked = WorkingEffects{retexture, face_effects, adjust, model};
        return;
    }
    working_effects = WorkingEffects{retexture, face_effects, adjust, model};
    BodyModelProjectImage* image = image_of(project);
    if (image == nullptr || image->inq_original_image() == nullptr)
        return;
    const ZGeneralPixelMap& original = *image->inq_original_image();
    // The working image starts again from the original's pixels, made on the first
    // effect that changes them: while none does, the readers draw the original itself
    // and no copy of the photograph is held.
    ZGeneralPixelMap* working = nullptr;
    const auto take_working = [&]() -> ZGeneralPixelMap& {
        if (working == nullptr)
            working = &image->refill_adjusted_image(original);
        return *working;
    };
    // The skin layers of the person go over the original's pixels first.
    if (retexture && image_retexturer && model >= 0 && model < project->inq_no_body_models())
        image_retexturer->apply(*project->inq_body_model(static_cast<unsigned>(model)), take_working());
    if (face_manipulator) {
        // Pixels still equal to the photograph's are handed over as the photograph, which
        // the face editor shares instead of copying.
        face_manipulator->set_source_image(working != nullptr ? *working : original);
        if (face_effects)
            face_manipulator->render_face_effects_all(take_working);
    }
    // The picture adjustments come last, over the whole working image.
    if (adjust && image_global_effects && !image_global_effects->is_all_neutral()) {
        ZGeneralPixelMap& adjusted = take_working();
        image_global_effects->adjust_image(adjusted, adjusted, VRect(adjusted));
    }
    if (working != nullptr)
        image->rebuild_adjusted_pyramid();
    else
        image->clear_adjusted_image();
}

void ImageManipulator::apply_global_effects(ZGeneralPixelMap& pixel_map, const VRect& view)
{
    if (ImageAdjuster* effects = inq_image_global_effects())
        effects->adjust_image(pixel_map, pixel_map, view);
}

ZPixelMapPyramid* ImageManipulator::inq_source_pyramid(bool use_working) const
{
    const BodyModelProjectImage* image = image_of(project);
    if (image == nullptr)
        return nullptr;
    if (use_working && image->inq_adjusted_pyramid() != nullptr)
        return image->inq_adjusted_pyramid();
    return image->inq_image_pyramid();
}

// ---- rendering --------------------------------------------------------------------

void ImageManipulator::render_display_image(const VRect& view, int model)
{
    FaceManipulator* faces = inq_face_manipulator();
    if (faces == nullptr)
        return;
    BodyModelProjectImage* image = image_of(project);
    ZGeneralPixelMap* display = image->inq_display_image();
    if (!image_warper || display == nullptr) {
        report_diagnostic("ImageManipulator::render_display_image() -- no image warper or display image\n");
        return;
    }
    ZPixelMapPyramid* working = render_face_into_working(view, model);
    if (working == nullptr)
        return;
    note_warp_drawn(image_warper->render_warped_image(*working, *display, view, 1.0));
    note_warp_folds(*image_warper);
}

ZPixelMapPyramid* ImageManipulator::render_face_into_working(const VRect& view, int model)
{
    FaceManipulator* faces = inq_face_manipulator();
    BodyModelProjectImage* image = image_of(project);
    if (faces == nullptr || image == nullptr)
        return nullptr;
    VRect changed;
    changed = faces->render_face_effects(changed, view, model);
    // The working pyramid when some effect made one (the face's among them), else the
    // photograph's own.
    ZPixelMapPyramid* working = inq_source_pyramid(true);
    if (working == nullptr)
        return nullptr;
    // The changed face box, in the pyramid's bottom-up rows, grown by a pixel
    // for the truncated corners and kept inside the picture.
    const ZGeneralPixelMap& base = working->inq_level(0);
    if (working == image->inq_adjusted_pyramid() && changed.width > 0.0 && changed.height > 0.0) {
        ZIntRect box = changed.to_box(base.height);
        box.inflate(1);
        box.intersect(ZIntRect(0, 0, base.width, base.height));
        if (!box.is_empty())
            working->update_region(box);
    }
    return working;
}

void ImageManipulator::render_display_map(const VRect& canvas, double ratio, const VRect& view, bool use_working,
                                          bool warped)
{
    BodyModelProjectImage* image = image_of(project);
    if (image == nullptr)
        return;
    image->set_display_size(canvas, ratio);
    ZPixelMapPyramid* source = inq_source_pyramid(use_working);
    ZGeneralPixelMap* display = warped ? image->inq_display_image() : image->inq_display_image2();
    if (source == nullptr || display == nullptr)
        return;
    // Without a person to reshape the warped picture is the picture as it is.
    ImageWarper* warper = warped ? inq_image_warper() : nullptr;
    if (warper != nullptr) {
        note_warp_drawn(warper->render_warped_image(*source, *display, view, 1.0));
        note_warp_folds(*warper);
        return;
    }
    VWarpImage::render_image(*source, *display, view, VWarpImage::display_background());
    if (warped) {
        note_warp_drawn(true);
        set_warp_folded(false);
    }
}

void ImageManipulator::render_warped_display_image(const VRect& canvas, double ratio, const VRect& view,
                                                   bool use_working)
{
    render_display_map(canvas, ratio, view, use_working, true);
}

void ImageManipulator::render_unwarped_display_image(const VRect& canvas, double ratio, const VRect& view,
                                                     bool use_working)
{
    render_display_map(canvas, ratio, view, use_working, false);
}

struct ImageManipulator::ResultRender::Taken
{
    ZPixelMapPyramid* source = nullptr;
    VRect size;
    bool warp = false;
    VMesh mesh;
    VPoint2DVec warped;
    WorkingEffects shown;
};

ImageManipulator::ResultRender::ResultRender() : taken(std::make_unique<Taken>()) {}

ImageManipulator::ResultRender::~ResultRender() = default;

std::unique_ptr<ZGeneralPixelMap> ImageManipulator::ResultRender::draw(bool& warp_drawn) const
{
    auto result = std::make_unique<ZGeneralPixelMap>(taken->source->inq_level(0));
    // Without a person the finished picture is the working image itself, and no earlier
    // refusal stands against it.
    warp_drawn = !taken->warp || VWarpImage::render_mesh_warp(*taken->source, *result, taken->size, taken->mesh,
                                                              taken->warped);
    return result;
}

std::unique_ptr<ImageManipulator::ResultRender> ImageManipulator::begin_result_render()
{
    BodyModelProjectImage* image = image_of(project);
    if (image == nullptr || image->inq_original_image() == nullptr)
        return nullptr;
    std::unique_ptr<ResultRender> render(new ResultRender());
    ResultRender::Taken& taken = *render->taken;
    // The section shown may draw from a working image made without some effects, which it
    // adds itself: it gets that image back once the picture is made.
    taken.shown = working_effects;
    update_working_image(true, true, true, taken.shown.model);
    taken.source = inq_source_pyramid(true);
    taken.size = image->inq_image_size();
    if (ImageWarper* warper = inq_image_warper()) {
        warper->update_warp();
        taken.warp = true;
        taken.mesh = warper->inq_image_meshes()->inq_base_mesh();
        taken.warped = warper->inq_image_meshes()->inq_final_vertices();
    }
    ++result_renders_out;
    return render;
}

void ImageManipulator::end_result_render(const ResultRender& render, bool warp_drawn)
{
    if (result_renders_out > 0)
        --result_renders_out;
    note_warp_drawn(warp_drawn);
    if (result_renders_out > 0)
        return;
    const WorkingEffects& shown = render.taken->shown;
    const std::optional<WorkingEffects> asked = std::exchange(working_asked, std::nullopt);
    if (asked)
        update_working_image(asked->retexture, asked->face_effects, asked->adjust, asked->model);
    else if (!shown.retexture || !shown.face_effects || !shown.adjust)
        update_working_image(shown.retexture, shown.face_effects, shown.adjust, shown.model);
}

std::unique_ptr<ZGeneralPixelMap> ImageManipulator::render_result_image()
{
    const std::unique_ptr<ResultRender> render = begin_result_render();
    if (!render)
        return nullptr;
    bool drawn = true;
    std::unique_ptr<ZGeneralPixelMap> result;
    try {
        result = render->draw(drawn);
    } catch (...) {
        end_result_render(*render, true);
        throw;
    }
    end_result_render(*render, drawn);
    return result;
}

void ImageManipulator::render_animation_frame(const VRect& canvas, double ratio, const VRect& view, double t)
{
    BodyModelProjectImage* image = image_of(project);
    if (image == nullptr || !image_warper || image->inq_image_pyramid() == nullptr) {
        report_diagnostic("ImageManipulator::render_animation_frame() -- no image warper\n");
        return;
    }
    image->set_display_size(canvas, ratio);
    ZGeneralPixelMap* display = image->inq_display_image();
    if (display == nullptr)
        return;
    if (!animation_pixel_map || animation_pixel_map->width != display->width ||
        animation_pixel_map->height != display->height || animation_pixel_map->type != display->type)
        animation_pixel_map = std::make_unique<ZGeneralPixelMap>(*display);
    ZPixelMapPyramid* working = inq_source_pyramid(true);

    // The edited picture and the original, both on the meshes part-way to
    // the warp, cross-faded: all edited at t = 1, all original at t = 0.
    note_warp_drawn(image_warper->render_interpolated_warp(*working, *display, view, t));
    image_warper->render_interpolated_warp(*image->inq_image_pyramid(), *animation_pixel_map, view, t);
    display->set_alpha(static_cast<int>(t * 255));
    display->blend(*animation_pixel_map, 1.0 - t);
    display->set_alpha(255);
}

void ImageManipulator::note_warp_drawn(bool drawn)
{
    if (warp_refused.exchange(!drawn) == !drawn)
        return;
    emit warp_refused_changed(!drawn);
}

void ImageManipulator::note_warp_as_it_stands()
{
    if (!image_warper)
        return;
    image_warper->update_warp();
    const ImageMeshes& meshes = *image_warper->inq_image_meshes();
    note_warp_drawn(VWarpImage::is_drawable(meshes.inq_base_mesh(), meshes.inq_final_vertices()));
    note_warp_folds(*image_warper);
}

void ImageManipulator::note_warp_folds(ImageWarper& warper)
{
    const ImageMeshes& meshes = *warper.inq_image_meshes();
    const bool folded = !warp_refused && shows_visible_fold(meshes);
    set_warp_folded(folded, folded ? meshes.inq_largest_fold_final_box() : VRect());
}

VRect ImageManipulator::inq_warp_fold_box() const
{
    std::lock_guard<std::mutex> lock(warp_fold_box_mutex);
    return warp_fold_box;
}

bool ImageManipulator::shows_visible_fold(const ImageMeshes& meshes)
{
    // The folded area is kept with the final mesh; the photograph's frame is the
    // rectangle through the base mesh's first four vertices, its corners.
    const VPoint2DVec& base = meshes.inq_base_vertices();
    if (base.size() < 4)
        return false;
    const VRect frame(base.inq(0, 3), true);
    // One fold that shows as a notch at the photograph's own size (a wedge torn into a
    // limb) is told on its own; slivers scattered along seams are told once together they
    // cover a visible patch.
    return meshes.inq_largest_fold_final_area() >= inq_visible_fold_region_area(frame.width, frame.height) ||
           meshes.inq_folded_final_area() >= inq_visible_fold_area(frame.width, frame.height);
}

double ImageManipulator::inq_visible_fold_area(double width, double height)
{
    return std::max(visible_fold_area, visible_fold_fraction * width * height);
}

double ImageManipulator::inq_visible_fold_region_area(double width, double height)
{
    return std::max(visible_fold_region_area,
                    std::min(visible_fold_region_fraction * width * height, visible_fold_region_pixels));
}

void ImageManipulator::set_warp_folded(bool folded, const VRect& box)
{
    bool moved = false;
    {
        std::lock_guard<std::mutex> lock(warp_fold_box_mutex);
        moved = !(warp_fold_box == box);
        warp_fold_box = box;
    }
    if (warp_folded.exchange(folded) != folded)
        emit warp_folded_changed(folded);
    else if (moved)
        emit warp_fold_box_changed();
}

// ---- face points ------------------------------------------------------------------

void ImageManipulator::warped_qz_points_changed()
{
    ImageWarper* warper = inq_image_warper();
    if (warper == nullptr)
        return;
    if (warper->is_warp_dirty() && warper->inq_image_meshes()->inq_base_vertices().size() > 0)
        warper->update_warp();
    FaceManipulator* faces = inq_face_manipulator();
    if (faces == nullptr)
        return;
    warper->inq_image_meshes()->inq_face_warper()->set_warped_face_points(faces->inq_warped_face_points());
}

void ImageManipulator::original_qz_points_changed()
{
    FaceManipulator* faces = inq_face_manipulator();
    if (faces == nullptr)
        return;
    const VPoint2DVec points = faces->inq_original_face_points();
    ImageWarper* warper = inq_image_warper();
    if (warper == nullptr)
        return;
    ImageWarperFace* face_warper = warper->inq_image_meshes()->inq_face_warper();
    if (!(points != face_warper->inq_original_face_points()))
        return;
    face_warper->set_original_face_points(points);
    face_warper->set_face_region_indices(faces->inq_face_region_indices());
    face_warper->set_face_outline_indices(faces->inq_face_outline_indices());
    warper->set_mesh_dirty();
}

} // namespace BodySculpting
