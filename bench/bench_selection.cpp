// The smart selection brush on a 24-megapixel photograph with a colour edge: a learning dab
// and a following dab of radius 200 beside OpenCV's Gaussian blur of the dab's rectangle
// (the cost of touching those pixels once with a kernel of that reach), with the number of
// probability lookups a dab makes; and the soft maximum filter beside cv::dilate with an
// elliptical kernel of the same reach. Counters give both times and ours / OpenCV's.

#include <benchmark/benchmark.h>

#include <omp.h>

#include <opencv2/imgproc.hpp>

#include "AuthoringTools/BodySculpting/ImageOperations/OmpWorkerCount.h"
#include "AuthoringTools/BodySculpting/ImageOperations/PMOInternal.h"
#include "AuthoringTools/BodySculpting/ImageOperations/SoftMaxInternal.h"
#include "FaceRetouch/Selection/GraphCutSegmenter.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Utility/PixelMap/ZPixelMapPyramid.h"
#include "BenchAgainst.h"
#include "BenchPhotograph.h"

namespace {

// The benchmark photograph with its right half recoloured: a straight colour edge at x = 3000.
const ZGeneralPixelMap& edge_photograph()
{
    static const ZGeneralPixelMap photo = [] {
        ZGeneralPixelMap map(photograph());
        for (int y = 0; y < map.height; ++y) {
            uint8_t* p = map.row(y) + 4 * (map.width / 2);
            for (int x = map.width / 2; x < map.width; ++x, p += 4) {
                p[0] = uint8_t(255 - p[0]);
                p[2] = uint8_t(p[2] / 2);
            }
        }
        return map;
    }();
    return photo;
}

// Pixels of the dab whose probability a dab looks up: the stamp's non-zero pixels on the
// grid of every second row and column (the photograph has more than 4 megapixels).
int64_t lookups_of(const GraphCutSegmenter& seg, int x, int y)
{
    const ZGeneralPixelMap& stamp = *seg.inq_stamp();
    const int r = seg.inq_outer_radius();
    int64_t n = 0;
    for (int i = 0; i < stamp.height; ++i)
        for (int j = 0; j < stamp.width; ++j)
            n += ((y - r + i) % 2 == 0 && (x - r + j) % 2 == 0 && stamp.row(i)[j] != 0);
    return n;
}

// Argument: 1 for the learning dab, 0 for a following dab of the same stroke.
void BM_SmartDabAgainstGaussianBlur(benchmark::State& state)
{
    BodySculpting::OmpWorkerCount::set_up();
    cv::setNumThreads(omp_get_max_threads());
    const bool learn = state.range(0) != 0;
    ZGeneralPixelMap photo(edge_photograph());
    ZPixelMapPyramid pyramid(photo, true, false);
    ZGeneralPixelMap mask(photo.width, photo.height, ZGeneralPixelMap::Alpha8), base(mask);
    mask.clear();
    base.clear();
    GraphCutSegmenter seg(&mask, &base, &pyramid);
    seg.set_brush(167, 0.3, 1.0, true, false);  // outer radius 200
    seg.set_value(1);
    const int x = 2900, y = 2000;
    ZIntRect changed;
    seg.fill_region(x - 60, y - 60, changed, true);  // the stroke's learning dab
    const ZIntRect dab(x - 200, y - 200, x + 201, y + 201);
    const cv::Mat whole(photo.height, photo.width, CV_8UC4, photo.data, size_t(photo.stride));
    const cv::Mat block = whole(cv::Rect(dab.left, dab.top, dab.inq_width(), dab.inq_height()));
    cv::Mat blurred;
    run_against(
        state, "opencv",
        [&] {
            mask.copy_region(base, dab, dab.inq_top_left(), false);
            ZIntRect touched;
            seg.fill_region(x, y, touched, learn);
        },
        [&] { cv::GaussianBlur(block, blurred, cv::Size(401, 401), 200.0 / 3.0); });
    state.counters["lookups"] = double(lookups_of(seg, x, y));
    state.counters["painted"] = mask.row(y)[x];
}

// Arguments: sigma. The soft maximum of an 8-bit 24-megapixel mask of scattered spots
// through the banded driver, beside cv::dilate with the ellipse of diameter 2 ceil(sigma) + 1.
void BM_SoftMaxAgainstDilate(benchmark::State& state)
{
    BodySculpting::OmpWorkerCount::set_up();
    cv::setNumThreads(omp_get_max_threads());
    const double sigma = double(state.range(0));
    ZGeneralPixelMap source(photo_width, photo_height, ZGeneralPixelMap::Alpha8);
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x)
            source.row(y)[x] = uint8_t(((x * 7919 + y * 104729) % 997) == 0 ? 255 : (x + y) % 40);
    ZGeneralPixelMap ours(source);
    BodySculpting::SoftMaxInternalTyped<unsigned char> soft(1);
    soft.setup(sigma, 1.0);
    const int r = static_cast<int>(std::ceil(sigma));
    const cv::Mat input(source.height, source.width, CV_8U, source.data, size_t(source.stride));
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * r + 1, 2 * r + 1));
    cv::Mat dilated;
    run_against(
        state, "opencv",
        [&] {
            ZIntRect whole;
            BodySculpting::apply_banded(soft, source, &ours, whole);
        },
        [&] { cv::dilate(input, dilated, kernel); });
}

} // namespace

BENCHMARK(BM_SmartDabAgainstGaussianBlur)->ArgName("learn")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_SoftMaxAgainstDilate)->ArgName("sigma")->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseManualTime();
