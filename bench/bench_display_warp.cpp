// The display path: a BGRA8 photograph of 2, 12 or 24 megapixels drawn through a
// warped 60 x 40-cell mesh into a 2560 x 1440 display (the whole photograph fitted,
// and a window at 100 %), the display kept across frames, beside OpenCV's cv::remap of the same display from
// a precomputed float map on the same number of threads. The map is the view
// mapping with the mesh's displacement taken off: close to the inverse of the
// warp, which is all a timing needs.

#include "BenchAgainst.h"
#include "BenchPhotograph.h"

#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "Vision/OrvixVisionLib/Geometry/VMesh.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VWarpImage.h"

#include <benchmark/benchmark.h>
#include <omp.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <map>
#include <memory>

using namespace OrvixVisionLib;

namespace {

constexpr int display_width = 2560, display_height = 1440;

VPoint2D displacement(const VPoint2D& p)
{
    return VPoint2D(40 * std::sin(p.y / 700.0), 30 * std::cos(p.x / 900.0));
}

struct Scene
{
    std::unique_ptr<ZGeneralPixelMap> source;
    cv::Mat source_mat;
    VMesh mesh;
    VPoint2DVec warped;
};

// The scene of a photograph of the given size, made once.
Scene& scene(int megapixels)
{
    static std::map<int, Scene> scenes;
    auto found = scenes.find(megapixels);
    if (found != scenes.end())
        return found->second;
    const auto [width, height] = photo_size(megapixels);
    Scene& made = scenes[megapixels];
    made.source = std::make_unique<ZGeneralPixelMap>(make_photograph(width, height, ZGeneralPixelMap::BGRA8));
    made.source_mat = opencv_header(*made.source);
    made.mesh = VMesh(VRect(width, height));
    const VPoint2DVec grid = VPoint2D::grid_vector(VRect(width, height), 61, 41);
    for (int i = 4; i < grid.size(); ++i)
        made.mesh.add_point(grid[i]);
    made.mesh.update();
    const VPoint2DVec& v = made.mesh.inq_vertex_vector();
    for (int i = 0; i < v.size(); ++i)
        made.warped.append_point(i < 4 ? v[i] : v[i] + displacement(v[i]));
    return made;
}

void display_warp(benchmark::State& state, Scene& s, const VRect& view)
{
    const int height = s.source->height;
    cv::setNumThreads(omp_get_max_threads());
    ZPixelMapPyramid pyramid(*s.source, true, false);
    pyramid.build_all_levels();
    ZGeneralPixelMap display(display_width, display_height, ZGeneralPixelMap::BGRA8);
    // The reference map: display pixel centre to source coordinates, bottom-up
    // display rows against the top-down source matrix.
    const double scale = std::min(display_width / view.width, display_height / view.height);
    const double dx = display_width * 0.5 - view.width * scale * 0.5;
    const double dy = display_height * 0.5 - view.height * scale * 0.5;
    cv::Mat map_x(display_height, display_width, CV_32FC1), map_y(display_height, display_width, CV_32FC1);
    for (int r = 0; r < display_height; ++r)
        for (int c = 0; c < display_width; ++c) {
            const VPoint2D d(c + 0.5, display_height - r - 0.5);
            VPoint2D p((d.x - dx) / scale + view.inq_leftmost(), (d.y - dy) / scale + view.inq_topmost());
            p = p - displacement(p);
            map_x.at<float>(r, c) = static_cast<float>(p.x - 0.5);
            map_y.at<float>(r, c) = static_cast<float>(height - p.y - 0.5);
        }
    cv::Mat reference(display_height, display_width, CV_8UC4);
    run_against(
        state, "opencv_remap",
        [&] { VWarpImage::render_mesh_warp(pyramid, display, view, s.mesh, s.warped); },
        [&] { cv::remap(s.source_mat, reference, map_x, map_y, cv::INTER_LINEAR, cv::BORDER_CONSTANT); });
}

// Argument: megapixels.
void BM_DisplayWarpFitted(benchmark::State& state)
{
    Scene& s = scene(int(state.range(0)));
    display_warp(state, s, VRect(s.source->width, s.source->height));
}

// Argument: megapixels.
void BM_DisplayWarpFullSize(benchmark::State& state)
{
    Scene& s = scene(int(state.range(0)));
    display_warp(state, s,
                 VRect(VPoint2D(s.source->width / 2.0, s.source->height / 2.0), display_width, display_height, 0));
}

} // namespace

BENCHMARK(BM_DisplayWarpFitted)->ArgName("MP")->Arg(2)->Arg(12)->Arg(24)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplayWarpFullSize)->ArgName("MP")->Arg(2)->Arg(12)->Arg(24)->UseManualTime()->Unit(benchmark::kMillisecond);
