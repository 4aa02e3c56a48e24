// The eye and iris finder's costs. The analysis copy of a 12000 x 6000 photograph (a
// pyramid level and its conversion) beside cv::resize with pixel-area averaging to the
// same size; one search of both eyes of a synthetic 24-megapixel face with the compact
// tree set (written for that face) beside OpenCV's Gaussian blur and Sobel gradients of
// its two eye regions at full size. The counters give milliseconds per photograph or
// face and the ratio ours / OpenCV's.

#include <benchmark/benchmark.h>
#include "BenchAgainst.h"

#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "Vision/OrvixFaceLib/Analysis/AutoMarkupImage.h"
#include "Vision/OrvixFaceLib/EyeFinder/EyeIrisFinder.h"
#include "Vision/OrvixFaceLib/tests/EyeFinderTestData.h"

#include <QTemporaryDir>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>

namespace {

using OrvixFaceLib::AutoMarkupImage;
using OrvixFaceLib::EyeCornerPoints;
using OrvixFaceLib::EyeFindResult;
using OrvixFaceLib::EyeIrisFinder;
using OrvixVisionLib::VPoint2D;

std::shared_ptr<ZGeneralPixelMap> to_map(const cv::Mat& picture)
{
    auto map = std::make_shared<ZGeneralPixelMap>(picture.cols, picture.rows, ZGeneralPixelMap::BGRA8);
    for (int y = 0; y < picture.rows; ++y) {
        uint8_t* row = map->row(picture.rows - 1 - y);
        const cv::Vec3b* in = picture.ptr<cv::Vec3b>(y);
        for (int x = 0; x < picture.cols; ++x) {
            row[4 * x] = in[x][0];
            row[4 * x + 1] = in[x][1];
            row[4 * x + 2] = in[x][2];
            row[4 * x + 3] = 255;
        }
    }
    return map;
}

void BM_AnalysisImageAgainstResize(benchmark::State& state)
{
    cv::Mat picture(6000, 12000, CV_8UC4);
    cv::randu(picture, cv::Scalar::all(0), cv::Scalar::all(256));
    auto photo = std::make_shared<ZGeneralPixelMap>(12000, 6000, ZGeneralPixelMap::BGRA8);
    for (int y = 0; y < 6000; ++y)
        std::memcpy(photo->row(y), picture.ptr(y), 12000 * 4);
    cv::Mat theirs;
    run_against(
        state, "opencv",
        [&] {
            const AutoMarkupImage image(photo);
            benchmark::DoNotOptimize(image.inq_analysis_image().get());
        },
        [&] { cv::resize(picture, theirs, cv::Size(6000, 3000), 0, 0, cv::INTER_AREA); });
}

void BM_FindEyesAgainstEyeRegionFilters(benchmark::State& state)
{
    // 400 x 300 at zoom sqrt(200): 5657 x 4243, 24 megapixels.
    const double zoom = std::sqrt(200.0);
    static QTemporaryDir folder;
    eye_test_data::write_face_trees(folder.path().toStdString(), eye_test_data::FACE_CORNER_OFFSET);
    EyeIrisFinder::instance().initialise(folder.path().toStdString(), false);
    const cv::Mat picture = eye_test_data::draw_face(zoom);
    const auto image = std::make_shared<AutoMarkupImage>(to_map(picture));
    const eye_test_data::Face face;
    EyeCornerPoints corners;
    for (int e = 0; e < 2; ++e) {
        const cv::Point2d o = face.outer[e] * zoom, i = face.inner[e] * zoom;
        corners.outer[e] = VPoint2D(o.x, picture.rows - 1 - o.y);
        corners.inner[e] = VPoint2D(i.x, picture.rows - 1 - i.y);
    }
    // The eye regions: each eye's corner span widened by half of it on every side.
    std::vector<cv::Rect> regions;
    for (int e = 0; e < 2; ++e) {
        const double w = (face.inner[0].x - face.outer[0].x) * zoom;
        const cv::Point2d c = face.centre[e] * zoom;
        regions.emplace_back(static_cast<int>(c.x - w), static_cast<int>(c.y - w / 2), static_cast<int>(2 * w),
                             static_cast<int>(w));
    }
    bool found = true;
    cv::Mat blurred, gx, gy;
    run_against(
        state, "opencv",
        [&] {
            EyeFindResult result;
            found = EyeIrisFinder::instance().find_eyes(*image, corners, result) && found;
        },
        [&] {
            for (const cv::Rect& r : regions) {
                cv::GaussianBlur(picture(r), blurred, cv::Size(0, 0), 2.0);
                cv::Sobel(blurred, gx, CV_32F, 1, 0);
                cv::Sobel(blurred, gy, CV_32F, 0, 1);
            }
        });
    if (!found)
        state.SkipWithError("the eyes were not found");
}

} // namespace

BENCHMARK(BM_AnalysisImageAgainstResize)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_FindEyesAgainstEyeRegionFilters)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
