// The hottest path of the program: one step of a shape slider on a
// 24-megapixel photograph (6000 x 4000). The target model is rebuilt from the
// slider's vector, the warper computes the output mesh of the constrained
// transform (two constraint regions) and the final mesh, and draws the
// photograph's pyramid through the meshes into a 2560 x 1440 display. Beside
// it, OpenCV's cv::remap fills the same display from the same pyramid level
// through a precomputed float map of the same view, on the same threads: the
// cost of the drawing alone with every sample position already known. The
// person carries a skin map of the photograph's size, as after the skin markup.
// Counters give the milliseconds of the model, warp and drawing steps, and
// of gathering the target control points within the warp step.
//
// A second benchmark runs the step as the shape mode runs it: the slider
// values turned into the target model (slider vector, curve-driven body warp,
// target written), the target rounded to the form the project file keeps, the
// re-warp into the display, and the display handed to the image canvas as its
// picture. Its counters give every part ("sliders", "round", "warp" for the
// output mesh, "draw", "picture") and the whole "step" with the mean,
// the best and the processor time, and the best step beside the best cv::remap,
// and what one deep copy of the skin map would cost.
//
// A third times the fold measure alone, which every final mesh takes: the area of the
// triangles turned over between the base mesh and the final mesh of a slider step.
//
// A fourth fits one body curve's spline to its knots, the fit every curve of a
// reshaped person goes through at every step, beside the dense LU of its system.

#include "AuthoringTools/BodySculpting/BodyModel/BodyShapeSliders.h"
#include "BenchAgainst.h"

#include "AuthoringTools/Torvane/Canvas/TorvaneImageCanvas.h"
#include "BenchBodies.h"
#include "BenchPhotograph.h"

#include "AuthoringTools/BodySculpting/tests/BodyModelTestSupport.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModelStoredForm.h"
#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/BodyModel/SkinMap.h"
#include "AuthoringTools/BodySculpting/Fitting/BodyModelVectoriser.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageMeshes.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarpConstraintManagerInterface.h"
#include "AuthoringTools/BodySculpting/ImageWarp/ImageWarper.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProject.h"
#include "AuthoringTools/BodySculpting/Project/BodyModelProjectImage.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VContour.h"
#include "Vision/OrvixVisionLib/Geometry/VCubicSplineCurve2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/tests/SplineTestSupport.h"

#include "BenchApplication.h"

#include <benchmark/benchmark.h>
#include <omp.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

constexpr int display_width = 2560, display_height = 1440;
constexpr int slider_steps = 8;

// Skin over an upright ellipse around the person, falling off over 200 pixels, with
// some noise; rows in vision order (y up).
VImage skin_probability()
{
    std::mt19937 random(23);
    VImage image(photo_height, photo_width);
    const double cx = photo_width / 2.0, cy = photo_height / 2.0, ax = 900, ay = 1800;
    for (int r = 0; r < photo_height; ++r)
        for (int c = 0; c < photo_width; ++c) {
            const double d = std::hypot((c - cx) / ax, (r - cy) / ay);
            const double inside = std::clamp((1.0 - d) * std::min(ax, ay) / 200.0 + 0.5, 0.0, 1.0);
            *image.inq_ptr(r, c, 0) = static_cast<unsigned char>(std::lround(225 * inside) + random() % 24);
        }
    return image;
}

struct SliderScene
{
    std::unique_ptr<BodyModelProject> project;
    std::unique_ptr<ImageWarper> warper;
    BodyModelVectoriser vectoriser;
    // The slider's vectors: every knot distance from the bones scaled by
    // 1 + 0.01 k, k = 1 ... slider_steps.
    std::vector<VArray> steps;
};

SliderScene& scene()
{
    static SliderScene made = [] {
        SliderScene s;
        s.project = std::make_unique<BodyModelProject>(photograph_image());
        s.project->add_body_model_copy(*fitted_model(photograph_skeleton()));
        s.project->inq_body_model(0)->set_skin_map(SkinMap(skin_probability()));
        s.project->reset_target_body_models(true);
        s.warper = std::make_unique<ImageWarper>(s.project.get());
        ImageWarpConstraintManagerInterface& constraints = *s.warper->inq_constraint_manager_interface();
        for (const double x : {600.0, 4600.0})
            constraints.add_constraint_from_contour(VContour(VPoint2D(x, 1200), VPoint2D(x + 800, 1200),
                                                             VPoint2D(x + 800, 2800), VPoint2D(x, 2800), true));
        const BodyModel& original = *s.project->inq_body_model(0);
        const VArray vector = s.vectoriser.inq_vector(original);
        const VArray mask = s.vectoriser.inq_distance_mask(original);
        for (int k = 1; k <= slider_steps; ++k) {
            VArray step = vector;
            for (int i = 0; i < step.inq_no_elements(); ++i)
                if (mask(i) != 0.0)
                    step(i) *= 1.0 + 0.01 * k;
            s.steps.push_back(step);
        }
        // The preprocessing of mesh and constraints happens once, before the slider moves.
        s.warper->update_warp();
        return s;
    }();
    return made;
}

// The level the drawing takes for the view, and the reference map from display pixel
// centres (bottom-up rows) to that level (bottom-up rows).
struct RemapReference
{
    RemapReference(ZPixelMapPyramid& pyramid, const VRect& view)
    {
        const double scale = std::min(display_width / view.width, display_height / view.height);
        level = std::max(0, int(std::round(std::log2(1.0 / scale))));
        ZGeneralPixelMap& level_map = pyramid.inq_level(level);
        source = opencv_header(level_map);
        const double to_level = double(level_map.width) / photo_width;
        const double dx = display_width * 0.5 - view.width * scale * 0.5;
        const double dy = display_height * 0.5 - view.height * scale * 0.5;
        map_x.create(display_height, display_width, CV_32FC1);
        map_y.create(display_height, display_width, CV_32FC1);
        for (int r = 0; r < display_height; ++r)
            for (int c = 0; c < display_width; ++c) {
                const VPoint2D p((c + 0.5 - dx) / scale * to_level, (display_height - r - 0.5 - dy) / scale * to_level);
                map_x.at<float>(r, c) = static_cast<float>(p.x - 0.5);
                map_y.at<float>(r, c) = static_cast<float>(level_map.height - p.y - 0.5);
            }
    }
    int level = 0;
    cv::Mat source, map_x, map_y;
};

void BM_SliderStepWarp(benchmark::State& state)
{
    using clock = std::chrono::steady_clock;
    SliderScene& s = scene();
    cv::setNumThreads(omp_get_max_threads());
    BodyModelProjectImage& image = *s.project->inq_image();
    ZPixelMapPyramid& pyramid = *image.inq_image_pyramid();
    pyramid.build_all_levels();
    const VRect view(photo_width, photo_height);
    ZGeneralPixelMap display(display_width, display_height, ZGeneralPixelMap::BGRA8);

    const RemapReference ref(pyramid, view);
    const int level = ref.level;
    cv::Mat source_mat = ref.source;
    const cv::Mat& map_x = ref.map_x;
    const cv::Mat& map_y = ref.map_y;
    cv::Mat reference(display_height, display_width, CV_8UC4);

    BodyModel& original = *s.project->inq_body_model(0);
    BodyModel& target = *s.project->inq_target_body_model(0);
    double model_seconds = 0, warp_seconds = 0, draw_seconds = 0;
    long long updates = 0;
    run_against(
        state, "opencv_remap",
        [&] {
            const auto t0 = clock::now();
            s.vectoriser.apply_vector_to_copy(target, original, s.steps[updates % slider_steps]);
            const auto t1 = clock::now();
            s.warper->update_warp();
            const auto t2 = clock::now();
            s.warper->render_warped_image(pyramid, display, view, 1.0);
            const auto t3 = clock::now();
            model_seconds += std::chrono::duration<double>(t1 - t0).count();
            warp_seconds += std::chrono::duration<double>(t2 - t1).count();
            draw_seconds += std::chrono::duration<double>(t3 - t2).count();
            ++updates;
        },
        [&] { cv::remap(source_mat, reference, map_x, map_y, cv::INTER_LINEAR, cv::BORDER_CONSTANT); });
    // render_warped_image brings the warp up to date itself; the separate
    // update_warp above only splits the time (the second call finds nothing
    // new and returns the cached output mesh).
    const double n = updates > 0 ? double(updates) : 1.0;
    state.counters["ms_per_update"] = state.counters["ours_ms"];
    state.counters["model_ms"] = 1000 * model_seconds / n;
    state.counters["warp_ms"] = 1000 * warp_seconds / n;
    state.counters["draw_ms"] = 1000 * draw_seconds / n;
    // Of the warp step: gathering the target control points (body contours
    // with their mesh vertices, head joints, border points).
    const auto g0 = clock::now();
    for (int k = 0; k < 10; ++k)
        benchmark::DoNotOptimize(s.warper->inq_body_control_points(true).size());
    state.counters["control_points_ms"] = 100 * std::chrono::duration<double>(clock::now() - g0).count();
    state.counters["pyramid_level"] = level;
    state.counters["mesh_vertices"] = s.warper->inq_image_meshes()->inq_base_vertices().size();
}

void BM_ShapeSliderStep(benchmark::State& state)
{
    application();
    SliderScene& s = scene();
    cv::setNumThreads(omp_get_max_threads());
    ZPixelMapPyramid& pyramid = *s.project->inq_image()->inq_image_pyramid();
    pyramid.build_all_levels();
    const VRect view(photo_width, photo_height);
    ZGeneralPixelMap display(display_width, display_height, ZGeneralPixelMap::BGRA8);
    const RemapReference ref(pyramid, view);
    cv::Mat reference(display_height, display_width, CV_8UC4);
    TorvaneImageCanvas canvas;

    const BodyModel& original = *s.project->inq_body_model(0);
    BodyModel& target = *s.project->inq_target_body_model(0);
    // The waist slider dragged in small steps.
    const int waist = find_shape_slider("waist");
    std::vector<double> values(shape_slider_definitions().size(), 0.0);
    // One reshaper for the drag, as the shape mode keeps one.
    BodyShapeSliders reshaper;
    PartTimes sliders, round, warp, draw, picture, step, remap;
    long long updates = 0;
    run_against(
        state, "opencv_remap",
        [&] {
            values[static_cast<std::size_t>(waist)] = 0.05 * double(1 + updates % slider_steps);
            const auto t0 = PartTimes::now();
            reshaper.apply(original, target, values);
            const auto tr = PartTimes::now();
            round_to_stored_form(target);
            const auto t1 = PartTimes::now();
            // render_warped_image is update_warp and then render_interpolated_warp:
            // the two called apart split the time.
            s.warper->update_warp();
            const auto t2 = PartTimes::now();
            s.warper->render_interpolated_warp(pyramid, display, view, 1.0);
            const auto t3 = PartTimes::now();
            canvas.set_image(&display, 1.0);
            const auto t4 = PartTimes::now();
            sliders.add(t0, tr);
            round.add(tr, t1);
            warp.add(t1, t2);
            draw.add(t2, t3);
            picture.add(t3, t4);
            step.add(t0, t4);
            ++updates;
        },
        [&] {
            const auto t0 = PartTimes::now();
            cv::remap(ref.source, reference, ref.map_x, ref.map_y, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
            remap.add(t0, PartTimes::now());
        });
    sliders.report(state, "sliders");
    round.report(state, "round");
    warp.report(state, "warp");
    draw.report(state, "draw");
    picture.report(state, "picture");
    report_step_beside(state, step, remap, "opencv_remap");
    // What one deep copy of the person's skin map costs (maps and both pyramids): the
    // step shares the map instead of paying this for each of its model copies.
    PartTimes skin_copy;
    const auto c0 = PartTimes::now();
    const SkinMap copy(*original.inq_shared_skin_map());
    benchmark::DoNotOptimize(copy.inq_threshold());
    skin_copy.add(c0, PartTimes::now());
    skin_copy.report(state, "skin_map_copy");
}

// The fold measure the final mesh takes with every slider step: the area of the triangles
// turned over between the base mesh and the final mesh of the last slider step.
void BM_FoldedArea(benchmark::State& state)
{
    SliderScene& s = scene();
    s.vectoriser.apply_vector_to_copy(*s.project->inq_target_body_model(0), *s.project->inq_body_model(0),
                                      s.steps.back());
    s.warper->update_warp();
    const ImageMeshes& meshes = *s.warper->inq_image_meshes();
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageMeshes::inq_folded_area(meshes.inq_base_mesh(), meshes.inq_final_vertices()));
    state.counters["triangles"] = double(meshes.inq_base_mesh().inq_mesh_triangles().size());
}

// One body curve's spline fitted to its knots as the curve sets fit it at every slider step
// (26 knots, two of them inside their segments), against the dense LU of the same system
// for x and y. Argument 0: the same knot places at every step, as during a drag; 1: new
// knot places at every step (nothing of an earlier fit can be reused).
void BM_SliderCurveFit(benchmark::State& state)
{
    constexpr int knots = 26;
    const bool new_places = state.range(0) != 0;
    std::vector<double> x(knots), y(knots), t(knots, 0.0);
    for (int k = 0; k < knots; ++k) {
        x[static_cast<std::size_t>(k)] = 1200.0 + 40.0 * k + 25.0 * std::sin(0.4 * k);
        y[static_cast<std::size_t>(k)] = 900.0 + 180.0 * std::cos(0.13 * k);
    }
    t[7] = 0.35;
    t[16] = 0.8;
    VPoint2DVec points;
    for (int k = 0; k < knots; ++k)
        points.append_point(VPoint2D(x[static_cast<std::size_t>(k)], y[static_cast<std::size_t>(k)]));
    VArray fractions(1, knots);
    long long step = 0;
    run_against(
        state, "dense_lu",
        [&] {
            for (int k = 0; k < knots; ++k)
                fractions(k) = t[static_cast<std::size_t>(k)];
            if (new_places)
                fractions(7) = 0.35 + 1e-6 * double(step++ % 100000);
            const VCubicSplineCurve2D curve(points, fractions, false);
            benchmark::DoNotOptimize(curve.inq_no_splines());
        },
        [&] {
            benchmark::DoNotOptimize(dense_open_with_offsets(x, t).inq_no_elements());
            benchmark::DoNotOptimize(dense_open_with_offsets(y, t).inq_no_elements());
        });
}

} // namespace

BENCHMARK(BM_SliderCurveFit)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SliderStepWarp)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShapeSliderStep)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FoldedArea)->Unit(benchmark::kMicrosecond);
