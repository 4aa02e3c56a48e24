// The multi-view face detector with dlib's built-in frontal bank on a 24-megapixel
// photograph (the astronaut of python3-skimage's sample data enlarged to 4899 x 4899,
// else a synthetic picture with no face): the full-resolution search (detect) and the
// coarse-to-fine one (find_faces) beside dlib's own object_detector running the same five
// filters on the same grey picture, one thread each; and one click of the face markup
// (find_face_at at the face) in milliseconds.

#include "BenchAgainst.h"

#include "Utility/tests/RealPhotographTestSupport.h"
#include "Vision/OrvixFaceLib/Detection/VMultiViewFaceDetector.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"

#include <benchmark/benchmark.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>

namespace {

struct Picture
{
    cv::Mat grey;
    OrvixVisionLib::VImage image; // the grey picture, one layer
    dlib::array2d<unsigned char> dlib_grey;
    OrvixVisionLib::VPoint2D face; // where a click finds the face
    bool real = false;
};

const Picture& picture()
{
    static const Picture p = [] {
        Picture q;
        std::string reason;
        const QString path = fetch_skimage_photograph(QStringLiteral("astronaut.png"), reason);
        cv::Mat source = path.isEmpty() ? cv::Mat() : cv::imread(path.toStdString(), cv::IMREAD_GRAYSCALE);
        const double factor = std::sqrt(24e6) / 512.0;
        if (!source.empty()) {
            cv::resize(source, q.grey, cv::Size(), factor, factor, cv::INTER_CUBIC);
            q.real = true;
        } else {
            std::fprintf(stderr, "astronaut.png unavailable (%s): a synthetic picture without a face\n",
                         reason.c_str());
            q.grey = cv::Mat(4899, 4899, CV_8UC1);
            cv::randu(q.grey, 0, 255);
            cv::GaussianBlur(q.grey, q.grey, cv::Size(0, 0), 3.0);
        }
        q.face = OrvixVisionLib::VPoint2D(222.0 * q.grey.cols / 512.0, 118.0 * q.grey.rows / 512.0);
        q.image = OrvixVisionLib::VImage(q.grey, false);
        q.dlib_grey.set_size(q.grey.rows, q.grey.cols);
        for (int r = 0; r < q.grey.rows; ++r)
            for (int c = 0; c < q.grey.cols; ++c)
                q.dlib_grey[r][c] = q.grey.at<unsigned char>(r, c);
        return q;
    }();
    return p;
}

void BM_Detect(benchmark::State& state)
{
    const Picture& p = picture();
    OrvixFaceLib::VMultiViewFaceDetector ours;
    dlib::frontal_face_detector theirs = dlib::get_frontal_face_detector();
    std::size_t ours_found = 0, theirs_found = 0;
    run_against(
        state, "dlib",
        [&] { ours_found = ours.detect(p.image, 0.0, -1000.0).size(); },
        [&] { theirs_found = theirs(p.dlib_grey).size(); });
    state.counters["megapixels"] = p.grey.total() / 1e6;
    state.counters["ours_faces"] = static_cast<double>(ours_found);
    state.counters["dlib_faces"] = static_cast<double>(theirs_found);
}

void BM_FindFaces(benchmark::State& state)
{
    const Picture& p = picture();
    OrvixFaceLib::VMultiViewFaceDetector ours;
    dlib::frontal_face_detector theirs = dlib::get_frontal_face_detector();
    std::size_t ours_found = 0;
    run_against(
        state, "dlib",
        [&] { ours_found = ours.find_faces(p.image, -0.25, 0.0, true).size(); },
        [&] { benchmark::DoNotOptimize(theirs(p.dlib_grey)); });
    state.counters["ours_faces"] = static_cast<double>(ours_found);
}

void BM_FindFaceAt(benchmark::State& state)
{
    const Picture& p = picture();
    OrvixFaceLib::VMultiViewFaceDetector ours;
    bool found = false;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        found = !ours.find_face_at(p.image, p.face, 0, nullptr).rect.is_empty();
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.counters["found"] = found ? 1.0 : 0.0;
    state.counters["last_size"] = ours.inq_last_size();
}

void BM_MakeDetector(benchmark::State& state)
{
    // After the first, a construction shares the built-in bank.
    OrvixFaceLib::VMultiViewFaceDetector first;
    for (auto _ : state) {
        OrvixFaceLib::VMultiViewFaceDetector another;
        benchmark::DoNotOptimize(another.inq_entries().size());
    }
}

} // namespace

BENCHMARK(BM_Detect)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);
BENCHMARK(BM_FindFaces)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);
BENCHMARK(BM_FindFaceAt)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_MakeDetector)->Unit(benchmark::kMillisecond);
