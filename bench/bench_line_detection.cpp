// Straight-line detection on a 12-megapixel photograph (4242 x 2828, grey,
// rectangles of several sizes and tilts with noise) beside OpenCV's Gaussian
// blur and Canny on the same picture (the detection's own first two steps), and
// the automatic line constraints: update_constraints with 200 lines on a
// constrained warp beside that warp's output-mesh time.

#include "BenchAgainst.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VLineConstraintBuilder.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VTransform2DConstrainedMLSAff.h"
#include "Vision/OrvixVisionLib/ConstrainedWarp/VWarpConstraintManager.h"
#include "Vision/OrvixVisionLib/Features/VLineDetection.h"
#include "Vision/OrvixVisionLib/Geometry/VLineSegment2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <random>
#include <vector>

using namespace OrvixVisionLib;

namespace {

// Two separate measurements share these helpers. The first renders a noisy picture once, copies it
// to an 8-bit matrix and times line detection against blur plus Canny. The second builds a
// control-point warp and random segments, and times the constraint update against computing the
// output mesh. Results wanted as counters are written to variables outside the timed lambdas,
// because the objects that produce them die with each call.
constexpr int rows = 2828, cols = 4242;

const VArray& picture()
{
    // The static local is built on the first call and then shared, so drawing twelve million noisy
    // pixels happens once and outside the timed lambdas.
    static const VArray image = [] {
        std::mt19937 engine(4);
        std::normal_distribution<double> noise(0.0, 4.0);
        VArray a(rows, cols);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                // Window frames: a grid of dark rectangles on a light wall.
                const bool frame = (c % 600 < 420 && c % 600 > 60) && (r % 500 < 380 && r % 500 > 80);
                // The ramp adds up to about 42 grey levels at the right edge, so the wall there is
                // near 232 before noise of deviation 4. The clamp keeps outliers within 0 to 255,
                // which also makes the later cast to unsigned char well defined.
                a(r, c) = std::clamp((frame ? 70.0 : 190.0) + 0.01 * c + noise(engine), 0.0, 255.0);
            }
        return a;
    }();
    return image;
}

void BM_DetectLines12MP(benchmark::State& state)
{
    const VArray& image = picture();
    cv::Mat grey(rows, cols, CV_8UC1);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            grey.at<unsigned char>(r, c) = static_cast<unsigned char>(image(r, c));
    std::size_t found = 0;
    run_against(
        state, "blur_canny",
        [&] {
            VLineDetectionParams params;
            VArrayInt labels;
            std::vector<VLineSegment2D> lines;
            VLineDetection::detect_lines(params, labels, image, &lines, nullptr);
            found = lines.size();
        },
        [&] {
            cv::Mat blurred, edges;
            cv::GaussianBlur(grey, blurred, cv::Size(7, 7), 1.5, 1.5, cv::BORDER_REPLICATE);
            cv::Canny(blurred, edges, 30, 90, 3, false);
            benchmark::DoNotOptimize(edges.data);
        });
    state.counters["lines"] = static_cast<double>(found);
}
BENCHMARK(BM_DetectLines12MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// With both ends included, the mesh has 3000 / 50 + 1 = 61 points across and 41 down, 2,501 in
// all.
constexpr int warp_width = 3000, warp_height = 2000, spacing = 50;

struct Warp {
    // The manager must stay declared before the transform: members are initialised in declaration
    // order, and the transform's initialiser takes this pointer.
    std::shared_ptr<VWarpConstraintManager> manager = std::make_shared<VWarpConstraintManager>();
    std::shared_ptr<VTransform2DConstrainedMLSAff> transform = std::make_shared<VTransform2DConstrainedMLSAff>(manager);

    Warp()
    {
        VPoint2DVec mesh, input, output;
        for (int y = 0; y <= warp_height; y += spacing)
            for (int x = 0; x <= warp_width; x += spacing)
                mesh.append_point(VPoint2D(x, y));
        for (int k = 0; k < 150; ++k) {
            const double a = 2.0 * M_PI * k / 150.0;
            // The 150 control points lie on an ellipse around the image centre, x from 1050 to
            // 1950 and y from 150 to 1850.
            const VPoint2D p(1500.0 + 450.0 * std::cos(a), 1000.0 + 850.0 * std::sin(a));
            input.append_point(p);
            // The target is 8% wider about x = 1500 and ripples vertically by up to 20 pixels,
            // three waves per turn. The first point, (1950, 1000), goes to (1986, 1000).
            output.append_point(VPoint2D(1500.0 + 1.08 * (p.x - 1500.0), p.y + 20.0 * std::sin(3.0 * a)));
        }
        transform->set_control_points(input);
        transform->set_mesh_points(mesh);
        transform->set_output_control_points(output);
    }
};

std::vector<VLineSegment2D> background_lines()
{
    std::mt19937 engine(9);
    // Angles over half a turn cover every direction of an undirected segment.
    std::uniform_real_distribution<double> x(0.0, warp_width), y(0.0, warp_height), angle(0.0, M_PI);
    std::vector<VLineSegment2D> lines;
    for (int i = 0; i < 200; ++i) {
        const VPoint2D a(x(engine), y(engine));
        const double t = angle(engine);
        // Each segment is 120 pixels long, and its far end may fall outside the image.
        lines.emplace_back(a, VPoint2D(a.x + 120.0 * std::cos(t), a.y + 120.0 * std::sin(t)));
    }
    return lines;
}

void BM_UpdateConstraints200Lines(benchmark::State& state)
{
    const std::vector<VLineSegment2D> lines = background_lines();
    int regions = 0;
    run_against(
        state, "output_mesh",
        [&] {
            // Both sides construct a new Warp per call, so its set-up cost is in both times and
            // constraints added by one call cannot carry over into the next.
            Warp warp;
            VLineConstraintBuilder builder(lines, VArray(), warp.transform);
            builder.set_image_size(warp_width, warp_height);
            builder.auto_constraint_threshold = 1.0;
            benchmark::DoNotOptimize(builder.update_constraints());
            // The manager is shared with the transform given to the builder, so the count is read
            // here, before warp is destroyed.
            regions = warp.manager->inq_constraint_count();
        },
        [&] {
            Warp warp;
            benchmark::DoNotOptimize(warp.transform->calculate_output_mesh());
        });
    state.counters["regions"] = regions;
}
BENCHMARK(BM_UpdateConstraints200Lines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
