// The hair network over the 394 x 352 crop of the template frame: classify_in_bands
// with two and four network instances (bands on OpenMP threads) beside one network
// over the whole crop, on the same crop in the same run.

#include "BenchAgainst.h"

#include "Vision/OrvixFaceLib/HairPrior/HairPriorFinder.h"
#include "Vision/OrvixFaceLib/tests/HairPriorTestSupport.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace OrvixFaceLib;

// A finder's folder written once: a network of set weights, the three-view
// model and uniform priors.
const std::string& folder()
{
    static const std::string path = [] {
        char name[] = "/tmp/bench_hair_prior_XXXXXX";
        const char* made = mkdtemp(name);
        const std::string f = made ? made : "/tmp";
        test_faces::write_hair_prior_folder(
            f, 0.5f, std::vector<OrvixVisionLib::VImage>(4, OrvixVisionLib::VImage::zeros_image(640, 480, 1)), 1.0f);
        return f;
    }();
    return path;
}

const OrvixVisionLib::VImage& crop()
{
    static const OrvixVisionLib::VImage c = [] {
        cv::Mat picture(352, 394, CV_8UC3);
        cv::randu(picture, 0, 255);
        cv::GaussianBlur(picture, picture, cv::Size(0, 0), 2.0);
        return OrvixVisionLib::VImage(picture, false);
    }();
    return c;
}

void BM_ClassifyInBands(benchmark::State& state)
{
    static test_faces::InstalledTemplates templates;
    const int networks = static_cast<int>(state.range(0));
    HairPriorFinder banded(OrvixVisionLib::VString(folder().c_str()), networks);
    HairPriorFinder whole(OrvixVisionLib::VString(folder().c_str()), 1);
    int rows = 0;
    run_against(
        state, "one_network", [&] { rows = banded.classify_in_bands(crop()).inq_no_rows(); },
        [&] { rows = whole.classify_in_bands(crop()).inq_no_rows(); });
    state.counters["networks"] = networks;
    state.counters["rows"] = rows;
}

} // namespace

BENCHMARK(BM_ClassifyInBands)->Arg(2)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond);
