// One landmark fit of a small face on a 24-megapixel photograph: the main
// cascade and three refiners, each cutting its normalised patch (which
// blurs only the patch's surroundings), beside the same fit preceded by a
// Gaussian blur of the whole photograph for every patch, as a sampler that
// blurs the whole image would do. The counters give milliseconds per fit and
// the ratio ours / whole-image blur.

#include <benchmark/benchmark.h>
#include "BenchAgainst.h"

#include "Vision/OrvixFaceLib/Detection/VFaceDetection.h"
#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionModelRefiner.h"
#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionResult.h"
#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionSession.h"
#include "Vision/OrvixFaceLib/tests/CascadeModelWriter.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace {

using namespace OrvixFaceLib;
using namespace OrvixVisionLib;

VPoint2DVec grid(int n)
{
    VPoint2DVec points(n);
    for (int i = 0; i < n; ++i)
        points[i] = VPoint2D(0.25 + 0.5 * (i % 7) / 6.0, 0.25 + 0.5 * (i / 7) / 7.0 + 0.005 * (i % 3));
    return points;
}

void BM_fit_small_face_24mp(benchmark::State& state)
{
    cv::Mat picture(4000, 6000, CV_8UC1);
    cv::randu(picture, 0, 255);
    auto image = std::make_shared<const VImage>(picture, false);
    auto main = cascade_writer::shifting<VCascadedRegressionModelFrontal>(grid(49), 0.0, 0.0);
    main->patch_size = 64;
    std::vector<std::shared_ptr<const VCascadedRegressionModelRefiner>> refiners;
    for (int type : {0, 1, 2}) {
        const int n = static_cast<int>(VCascadedRegressionModelRefiner::inq_point_indices(type).size());
        auto r = cascade_writer::shifting<VCascadedRegressionModelRefiner>(grid(n), 0.0, 0.0);
        r->refiner_type = type;
        refiners.push_back(r);
    }
    VCascadedRegressionSession session(main, image, nullptr, refiners);
    VFaceDetection face;
    face.rect = VRect(VPoint2D(3000, 2000), 100, 100, 0.0);
    const double sigma = (100.0 / 64.0) / 2.355;
    cv::Mat blurred;
    run_against(
        state, "whole_blur", [&] { benchmark::DoNotOptimize(session.fit_from_face_detection(face, 999)); },
        [&] {
            for (std::size_t k = 0; k < 1 + refiners.size(); ++k)
                cv::GaussianBlur(picture, blurred, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
            benchmark::DoNotOptimize(session.fit_from_face_detection(face, 999));
        });
}

} // namespace

BENCHMARK(BM_fit_small_face_24mp)->Unit(benchmark::kMillisecond)->Iterations(5);
