// The skin section's slider steps on a 24-megapixel project (6000 x 4000 photograph, the
// standing person reshaped a little, a skin map with smoothing and removal strokes), drawn
// into a 2560 x 1440 display as the skin mode draws its right canvas.
//
// - BM_SmoothSkinStep: a step of the smooth-skin slider (the weight set, the display
//   redrawn).
// - BM_TummyTuckStep: a step of the tummy-tuck slider (the amount set, the tuck written
//   into the retouched layer with its pyramid and the smoothing refresh over the torso,
//   then the display redrawn). The torso is treated with a template laid exactly on the
//   person's torso curves, written into a data folder of the benchmark's own, the way the
//   retexturer's tests do it: without torso templates the program leaves the tuck off.
//
// Argument "path" 0: the redraw as the skin mode makes it, through its SkinDisplayComposer
// (the warped picture and the four layers kept between steps, each drawn again only where
// its pyramid changed, the blend only where something changed, the result copied into the
// display map and handed to the image canvas once). 1: as the mode made it before: the
// warped working picture, then the retouched layer, the smoothed layer, the skin
// probability and the skin edits each drawn through the same warp into display-size maps,
// blended over the picture by ImageRetexturer::update_retextured, the display handed to the
// image canvas twice (after the picture and after the blend). BM_TummyTuckStep also runs
// the old path with the smart blur one pixel at a time. BM_SkinLayersMade times the layers
// made from the photograph at the mode's first start, both ways.
//
// Beside each step, the warped picture alone drawn into the same display. Counters give
// the parts ("photograph", "layers", "blend", "picture", on the composer's path "compose"
// and the megapixels it blended, and for the tuck "tuck"), the whole "step" with its mean,
// best and processor time, the reference's mean and best, the ratios, the step in 60 Hz
// display frames and the machine's load average.

#include "BenchAgainst.h"
#include "BenchApplication.h"
#include "BenchBodies.h"
#include "BenchPhotograph.h"

#include "AuthoringTools/BodySculpting/tests/BodyModelTestSupport.h"
#include "AuthoringTools/BodySculpting/tests/TorsoTemplateTestSupport.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelFace.h"
#include "AuthoringTools/BodySculpting/BodyModel/PhotometricParameters.h"
#include "AuthoringTools/BodySculpting/BodyModel/SkinMap.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyModelVectoriser.h"
#include "AuthoringTools/BodySculpting/ImageOperations/ImageRetexturer.h"
#include "AuthoringTools/BodySculpting/ImageOperations/SmartBlurPassAvx2.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageManipulator.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/Torvane/Canvas/TorvaneImageCanvas.h"
#include "AuthoringTools/Torvane/Modes/SkinDisplayComposer.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

constexpr int display_width = 2560, display_height = 1440;
constexpr int slider_steps = 8;

// The projects made here have no data files but the torso templates: their reports are
// not wanted.
void drop_messages(QtMsgType, const QMessageLogContext&, const QString&) {}

// Skin over an upright ellipse around the person (about a fifth of the photograph),
// falling off over 200 pixels, with some noise; rows in vision order (y up).
VImage skin_probability()
{
    std::mt19937 random(23);
    VImage image(photo_height, photo_width);
    const double cx = photo_width / 2.0, cy = 200 + 350 * 5.0, ax = 900, ay = 1800;
    for (int r = 0; r < photo_height; ++r)
        for (int c = 0; c < photo_width; ++c) {
            const double d = std::hypot((c - cx) / ax, (r - cy) / ay);
            const double inside = std::clamp((1.0 - d) * std::min(ax, ay) / 200.0 + 0.5, 0.0, 1.0);
            *image.inq_ptr(r, c, 0) = static_cast<unsigned char>(std::lround(225 * inside) + random() % 24);
        }
    return image;
}

struct SkinScene
{
    QTemporaryDir data;
    std::unique_ptr<BodyModelProject> project;
    std::unique_ptr<ImageManipulator> manipulator;
    BodyModel* model = nullptr;
    ImageRetexturer* retexturer = nullptr;
    const VRect canvas{double(display_width), double(display_height)};
    const VRect view{double(photo_width), double(photo_height)};
    // The display-size renders of the four layers and the picture before the blend.
    std::unique_ptr<ZGeneralPixelMap> shown[5];
    TorvaneImageCanvas* image_canvas = nullptr;
};

SkinScene& scene()
{
    static SkinScene* made = [] {
        application();
        qInstallMessageHandler(drop_messages);
        auto* s = new SkinScene;
        qputenv("TORVANE_DATA_DIR", s->data.path().toUtf8());
        s->project = std::make_unique<BodyModelProject>(photograph_image());
        s->project->add_body_model_copy(*fitted_model(photograph_skeleton()));
        s->project->reset_target_body_models(true);
        s->model = s->project->inq_body_model(0);
        s->model->set_belly_button(VPoint2D(photo_width / 2.0, 200 + 260 * 5.0), true);

        // The skin map, with a smoothing stroke over the chest and a removal stroke on an arm.
        s->model->set_skin_map(SkinMap(skin_probability()));
        SkinMap& skin = s->model->inq_skin_map();
        ZGeneralPixelMap smoothing(500, 300, ZGeneralPixelMap::Alpha8), removal(200, 400, ZGeneralPixelMap::Alpha8);
        smoothing.fill(200);
        removal.fill(8);
        skin.paste_edit_region(smoothing, ZIntRect(2750, 2800, 3250, 3100));
        skin.paste_edit_region(removal, ZIntRect(3600, 2600, 3800, 3000));

        // The person reshaped a little, so that the drawing goes through a real warp.
        const BodyModelVectoriser vectoriser;
        BodyModel& original = *s->project->inq_body_model(0);
        VArray vector = vectoriser.inq_vector(original);
        const VArray mask = vectoriser.inq_distance_mask(original);
        for (int i = 0; i < vector.inq_no_elements(); ++i)
            if (mask(i) != 0.0)
                vector(i) *= 1.04;
        vectoriser.apply_vector_to_copy(*s->project->inq_target_body_model(0), original, vector);

        // A torso template laid on the person's own torso curves, with a noise texture, for
        // both genders.
        const VRect torso = ImageRetexturer(s->project.get(), 1.0, true).inq_curve_set_rect(original, ImageRetexturer::torso_area);
        const std::string bytes = torso_templates::template_file(
            ImageRetexturer::torso_area, {torso_templates::part_on_model(original, torso, 0, 0, 17)});
        for (const char* name : {"torso_female.bin", "torso_male.bin"}) {
            QFile file(s->data.filePath(QString::fromLatin1(name)));
            if (file.open(QIODevice::WriteOnly))
                file.write(bytes.data(), qint64(bytes.size()));
        }

        // What the skin mode's start does: the retexturer with its layers, the torso
        // prepared and the tuck applied, the working picture without the skin.
        s->manipulator = std::make_unique<ImageManipulator>(s->project.get());
        s->manipulator->create_image_retexturer(0);
        s->retexturer = s->manipulator->inq_image_retexturer();
        s->retexturer->reset_layers(true);
        s->retexturer->prepare_torso(*s->model);
        s->retexturer->apply_tummy_tuck(*s->model);
        s->manipulator->update_working_image(false, true, false, 0);
        s->manipulator->inq_image_warper()->update_warp();
        s->image_canvas = new TorvaneImageCanvas;
        return s;
    }();
    return *made;
}

// The warped working picture into the display map, as the editing base draws it.
void render_photograph(SkinScene& s)
{
    s.manipulator->render_warped_display_image(s.canvas, 1.0, s.view, true);
}

// The four layers through the warp into display-size maps, as the skin mode renders them:
// the picture layers in the display's pixel type, the skin maps in their one byte.
void render_layers(SkinScene& s, const ZGeneralPixelMap& display)
{
    SkinMap& skin = s.model->inq_skin_map();
    ZPixelMapPyramid* sources[4] = {s.retexturer->inq_retextured_pyramid(), s.retexturer->inq_smoothed_pyramid(),
                                    skin.inq_first_pyramid_to_read(), skin.inq_second_pyramid_to_read()};
    ImageWarper* warper = s.manipulator->inq_image_warper();
    for (int i = 0; i < 4; ++i) {
        const int type = i < 2 ? display.type : sources[i]->inq_level(0).type;
        std::unique_ptr<ZGeneralPixelMap>& shown = s.shown[i];
        if (!shown || shown->width != display.width || shown->height != display.height || shown->type != type)
            shown = std::make_unique<ZGeneralPixelMap>(display.width, display.height, type);
        warper->render_warped_image(*sources[i], *shown, s.view, 1.0);
    }
}

// The layers blended over a copy of the picture, into the display.
void blend_layers(SkinScene& s, ZGeneralPixelMap& display)
{
    std::unique_ptr<ZGeneralPixelMap>& base = s.shown[4];
    if (!base || base->width != display.width || base->height != display.height || base->type != display.type)
        base = std::make_unique<ZGeneralPixelMap>(display.width, display.height, display.type);
    base->copy_pixels(display);
    ImageRetexturer::update_retextured(*s.model, *s.shown[2], *s.shown[3], *base, *s.shown[0], *s.shown[1], display);
}

double load_average()
{
    double load[1] = {0.0};
    return getloadavg(load, 1) == 1 ? load[0] : -1.0;
}

// One slider step: `set_value` (timed as its own part when named) and the right canvas
// redrawn, through the composer (`composed`) or as before, beside the warped picture alone.
void slider_step(benchmark::State& state, const std::string& value_part,
                 const std::function<void(SkinScene&, double)>& set_value, bool composed)
{
    SkinScene& s = scene();
    cv::setNumThreads(omp_get_max_threads());
    render_photograph(s);
    ZGeneralPixelMap& display = *s.project->inq_image()->inq_display_image();
    render_layers(s, display);
    SkinMap& skin = s.model->inq_skin_map();
    ZPixelMapPyramid* const sources[SkinDisplayComposer::layer_count] = {
        s.retexturer->inq_retextured_pyramid(), s.retexturer->inq_smoothed_pyramid(), skin.inq_first_pyramid_to_read(),
        skin.inq_second_pyramid_to_read()};
    ImageWarper* warper = s.manipulator->inq_image_warper();
    SkinDisplayComposer composer;
    // The mode's redraw: the picture drawn only when the kept one is not what drawing it
    // now gives, the composition copied into the display and handed over once. The parts:
    // photograph (when drawn), composition, hand-over.
    const auto redraw = [&](PartTimes* photograph, PartTimes* compose, PartTimes* picture) {
        const auto t0 = PartTimes::now();
        composer.set_frame(warper, s.view, display);
        const BodyModelProjectImage& image = *s.project->inq_image();
        const ZPixelMapPyramid* drawn_from =
            image.inq_adjusted_pyramid() != nullptr ? image.inq_adjusted_pyramid() : image.inq_image_pyramid();
        const SkinDisplayComposer::PictureSource source{drawn_from != nullptr ? drawn_from->inq_revision() : 0, false};
        if (!composer.has_picture(source)) {
            render_photograph(s);
            composer.set_picture(display, source);
        }
        const auto t1 = PartTimes::now();
        const ZGeneralPixelMap* shown = composer.compose(*s.model, sources, nullptr, &display);
        const auto t2 = PartTimes::now();
        s.image_canvas->set_image(shown, 1.0);
        const auto t3 = PartTimes::now();
        if (photograph != nullptr) {
            photograph->add(t0, t1);
            compose->add(t1, t2);
            picture->add(t2, t3);
        }
    };
    if (composed)
        redraw(nullptr, nullptr, nullptr);
    const double load_before = load_average();
    PartTimes value, photograph, layers, blend, picture, step, reference;
    long long updates = 0;
    double blended_megapixels = 0.0;
    run_against(
        state, "photograph",
        [&] {
            const double v = 0.1 * double(1 + updates % slider_steps);
            const auto t0 = PartTimes::now();
            set_value(s, v);
            const auto t1 = PartTimes::now();
            if (composed) {
                redraw(&photograph, &layers, &picture);
                blended_megapixels += double(composer.inq_redrawn().blended_pixels()) / 1e6;
            } else {
                render_photograph(s);
                s.image_canvas->set_image(&display, 1.0);
                const auto t2 = PartTimes::now();
                render_layers(s, display);
                const auto t3 = PartTimes::now();
                blend_layers(s, display);
                const auto t4 = PartTimes::now();
                s.image_canvas->set_image(&display, 1.0);
                const auto t5 = PartTimes::now();
                photograph.add(t1, t2);
                layers.add(t2, t3);
                blend.add(t3, t4);
                picture.add(t4, t5);
            }
            const auto t6 = PartTimes::now();
            value.add(t0, t1);
            step.add(t0, t6);
            ++updates;
        },
        [&] {
            const auto t0 = PartTimes::now();
            render_photograph(s);
            reference.add(t0, PartTimes::now());
        });
    if (!value_part.empty())
        value.report(state, value_part);
    photograph.report(state, "photograph_part");
    if (composed) {
        layers.report(state, "compose");
        state.counters["blended_megapixels"] = updates > 0 ? blended_megapixels / double(updates) : 0.0;
    } else {
        layers.report(state, "layers");
        blend.report(state, "blend");
    }
    picture.report(state, "picture");
    report_step_beside(state, step, reference, "photograph");
    state.counters["load"] = (load_before + load_average()) / 2;
    state.counters["scale_unit"] = s.retexturer->inq_scale();
}

void BM_SmoothSkinStep(benchmark::State& state)
{
    slider_step(
        state, "",
        [](SkinScene& s, double weight) { s.model->inq_photometric_parameters().skin_smooth_weight = weight; },
        state.range(0) == 0);
}

// Argument "path" as above; "wide_blur" 1: the smart blur of the smoothing refresh eight
// pixels at a time (where the processor has AVX2), 0: one pixel at a time (the same bytes).
void BM_TummyTuckStep(benchmark::State& state)
{
    SkinScene& s = scene();
    if (s.retexturer->inq_torso_backup() == nullptr) {
        state.SkipWithError("the torso layers were not made");
        return;
    }
    const bool wide_before = smart_blur_pass::set_wide_passes(state.range(1) != 0);
    state.counters["wide_blur"] = smart_blur_pass::wide_passes_enabled();
    const ZIntRect torso = s.retexturer->inq_torso_box();
    state.counters["torso_megapixels"] = double(torso.inq_width()) * torso.inq_height() / 1e6;
    slider_step(
        state, "tuck",
        [](SkinScene& scene_in, double amount) {
            scene_in.model->inq_photometric_parameters().set_tuck_belly(amount);
            scene_in.retexturer->apply_tummy_tuck(*scene_in.model);
        },
        state.range(0) == 0);
    smart_blur_pass::set_wide_passes(wide_before);
}

// The layers made again from the photograph as the skin mode's first start makes them
// (the retouched copy, the smoothed layer from the half-size level, both pyramids).
// Argument 1: the smart blur eight pixels at a time; 0: one pixel at a time.
void BM_SkinLayersMade(benchmark::State& state)
{
    SkinScene& s = scene();
    const bool wide_before = smart_blur_pass::set_wide_passes(state.range(0) != 0);
    state.counters["wide_blur"] = smart_blur_pass::wide_passes_enabled();
    PartTimes made;
    for (auto _ : state) {
        const auto t0 = PartTimes::now();
        s.retexturer->reset_layers(true);
        const auto t1 = PartTimes::now();
        made.add(t0, t1);
        state.SetIterationTime(std::chrono::duration<double>(t1.wall - t0.wall).count());
    }
    made.report(state, "layers_made");
    smart_blur_pass::set_wide_passes(wide_before);
    // The torso layers go with the layers: the steps that follow need them again.
    s.retexturer->prepare_torso(*s.model);
    s.retexturer->apply_tummy_tuck(*s.model);
}

} // namespace

BENCHMARK(BM_SmoothSkinStep)->ArgName("path")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(48);
BENCHMARK(BM_TummyTuckStep)->ArgNames({"path", "wide_blur"})->Args({0, 1})->Args({1, 1})->Args({1, 0})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(32);
BENCHMARK(BM_SkinLayersMade)->ArgName("wide_blur")->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);
