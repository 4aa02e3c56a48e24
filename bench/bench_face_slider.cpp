// One step of a face slider on a 24-megapixel photograph (6000 x 4000), as the face
// section runs it: the slider's control changed in the face's controls, which hand the
// engine its settings; the face engine's interactive render of the face's region (the
// face's rectangle grown by the working margin) into the adjusted photograph, whose
// pyramid takes the changed region; and the warped photograph drawn from that pyramid into
// a 2560 x 1440 display. Beside it, the display drawn alone: the warped photograph into
// the same display, the step every body slider pays as well. The face is the render
// tests' drawn face, five times its size (about 800 x 1000 pixels), in the upper middle
// of the photograph; the slider is the first one of the skin section.
//
// The counters give the parts ("control", "face_render", "pyramid", "display") and the
// whole "step" in milliseconds, the step over the display alone, and the step in display
// frames.

#include "bench/BenchAgainst.h"
#include "bench/BenchBodies.h"
#include "bench/BenchPhotograph.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/BodySculpting/tests/BodyModelTestSupport.h"
#include "FaceRetouch/Controls/ZBaseNode.h"
#include "FaceRetouch/Document/FaceControlSet.h"
#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Engine/Beautifier3.h"
#include "FaceRetouch/FaceEditor/QZFaceEditor.h"
#include "FaceRetouch/tests/DrawnFaceFixture.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <omp.h>

#include <cmath>
#include <memory>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

constexpr int display_width = 2560, display_height = 1440;
// The interactive render's margin factor.
constexpr double interactive_margin = 0.5;

struct FaceSliderScene
{
    std::unique_ptr<BodyModelProject> project;
    std::unique_ptr<ImageWarper> warper;
    DrawnFace::Pictures pictures;
    std::unique_ptr<Beautifier3> engine;
    FaceEditState face;
    ZSliderNode* slider = nullptr;
    ZIntRect region;
};

FaceSliderScene& scene()
{
    static FaceSliderScene* made = [] {
        auto* s = new FaceSliderScene;
        s->project = std::make_unique<BodyModelProject>(photograph_image());
        s->project->add_body_model_copy(*fitted_model(photograph_skeleton()));
        s->project->reset_target_body_models(true);
        s->warper = std::make_unique<ImageWarper>(s->project.get());
        s->warper->update_warp();
        BodyModelProjectImage& image = *s->project->inq_image();
        image.set_adjusted_image(*image.inq_original_image());
        image.inq_adjusted_pyramid()->build_all_levels();

        // The engine on the photograph, the drawn face placed in it.
        auto photo = std::make_shared<ZGeneralPixelMap>(*image.inq_original_image());
        DrawnFace::Placement at;
        at.scale = 5.0;
        at.dx = photo->width / 2.0 - 80.0 * at.scale;
        at.dy = photo->height / 3.0 - 100.0 * at.scale;
        s->engine = DrawnFace::engine_for(photo, omp_get_max_threads(), s->pictures, at);
        const ZDoubleRect bounds = markup_face_bounds(s->engine->inq_face_model().inq_markup().get());
        s->engine->set_face_rect(ZIntRect(int32_t(std::floor(bounds.left)), int32_t(std::floor(bounds.top)),
                                          int32_t(std::floor(bounds.right)) + 1,
                                          int32_t(std::floor(bounds.bottom)) + 1));
        s->region = s->engine->inq_face_region(interactive_margin);

        // The first slider of the skin section, and the engine on the face's settings.
        for (const FaceControlSet::SettingSlot& slot : s->face.inq_controls().inq_setting_slots())
            if (slot.slider && slot.slider->inq_section_id() == 101) {
                s->slider = slot.slider;
                break;
            }
        s->face.inq_controls().apply_to_engine(s->face, *s->engine, false);
        return s;
    }();
    return *made;
}

void BM_FaceSliderStep(benchmark::State& state)
{
    FaceSliderScene& s = scene();
    if (!s.slider || s.region.is_empty()) {
        state.SkipWithError("no skin slider or no face region");
        return;
    }
    BodyModelProjectImage& image = *s.project->inq_image();
    ZPixelMapPyramid& pyramid = *image.inq_adjusted_pyramid();
    const VRect view(photo_width, photo_height);
    ZGeneralPixelMap display(display_width, display_height, ZGeneralPixelMap::BGRA8);
    FaceControlSet& controls = s.face.inq_controls();
    // A first render from the beginning: the drag's steps re-render from the stage the
    // slider lowers the engine to.
    {
        ZIntRect region = s.region;
        ZGeneralPixelMap part = ZGeneralPixelMap::view_of(pyramid.inq_level(0), region);
        s.engine->render_region(&part, region, 0, false, 1, false, interactive_margin);
    }
    PartTimes control, face_render, pyramid_update, draw, step, alone;
    long long updates = 0;
    run_against(
        state, "display_alone",
        [&] {
            const auto t0 = PartTimes::now();
            controls.set_slider_value(s.slider->inq_id(), int32_t(20 + 5 * (updates % 8)));
            controls.on_control_changed(s.face, *s.engine, *s.slider);
            const auto t1 = PartTimes::now();
            ZIntRect region = s.region;
            ZGeneralPixelMap part = ZGeneralPixelMap::view_of(pyramid.inq_level(0), region);
            s.engine->render_region(&part, region, 0, false, 1, false, interactive_margin);
            const auto t2 = PartTimes::now();
            pyramid.update_region(s.region);
            const auto t3 = PartTimes::now();
            s.warper->render_interpolated_warp(pyramid, display, view, 1.0);
            const auto t4 = PartTimes::now();
            control.add(t0, t1);
            face_render.add(t1, t2);
            pyramid_update.add(t2, t3);
            draw.add(t3, t4);
            step.add(t0, t4);
            ++updates;
        },
        [&] {
            const auto t0 = PartTimes::now();
            s.warper->render_interpolated_warp(pyramid, display, view, 1.0);
            alone.add(t0, PartTimes::now());
        });
    control.report(state, "control");
    face_render.report(state, "face_render");
    pyramid_update.report(state, "pyramid");
    draw.report(state, "display");
    report_step_beside(state, step, alone, "display_alone");
    state.counters["face_region_mpx"] = double(s.region.inq_width()) * double(s.region.inq_height()) / 1e6;
}

}  // namespace

BENCHMARK(BM_FaceSliderStep)->UseManualTime()->Unit(benchmark::kMillisecond);
