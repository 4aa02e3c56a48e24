// Conversions of a 24-megapixel picture (6000 x 4000, three layers) between the
// vision library's planar arrays and cv::Mat / QImage, each beside the plain operation
// that moves the same pixels: cv::merge of three float planes into a new matrix (array
// to matrix), cv::split of an 8-bit three-channel matrix (matrix to array) and a memcpy
// of the 32-bit pixels, into a new QImage where ours makes one (array to and from
// QImage). Every benchmark runs both once to warm the buffers, then times ours and the
// reference in the same iteration on one thread and reports ours_ms, ref_ms and
// ratio = ours / reference.

#include <benchmark/benchmark.h>
#include "BenchAgainst.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayF.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayIOFunctions.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"

#include <QImage>

#include <opencv2/core.hpp>

#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

using namespace OrvixVisionLib;

namespace {

constexpr int WIDTH = 6000;
constexpr int HEIGHT = 4000;

// Smooth gradients with noise, as 8-bit values in every element type.
template <class A>
const A& picture()
{
    static const A a = [] {
        VArray d(HEIGHT, WIDTH, 3);
        std::mt19937 random(1);
        for (int l = 0; l < 3; ++l)
            for (int r = 0; r < HEIGHT; ++r)
                for (int c = 0; c < WIDTH; ++c)
                    d(r, c, l) = (c * 255 / WIDTH + r * 255 / HEIGHT * l + int(random() % 16)) % 256;
        return A(d);
    }();
    return a;
}

const cv::Mat& bgr_matrix()
{
    static const cv::Mat m = [] {
        cv::Mat bgr(HEIGHT, WIDTH, CV_8UC3);
        cv::randu(bgr, 0, 256);
        return bgr;
    }();
    return m;
}

const QImage& rgb32_image()
{
    static const QImage image = picture<VImage>().convert_to_q_image(false);
    return image;
}

// A new image of the same pixels: allocation and one memcpy.
QImage new_copy(const QImage& image)
{
    QImage copy(image.width(), image.height(), image.format());
    std::memcpy(copy.bits(), image.constBits(), static_cast<std::size_t>(image.sizeInBytes()));
    return copy;
}

// One warm-up run of each (first-touch allocation), then both timed in every iteration.
void compare(benchmark::State& state, const std::function<void()>& ours, const std::function<void()>& reference)
{
    cv::setNumThreads(1);
    ours();
    reference();
    run_against(state, "ref", ours, reference);
}

// Three float planes of the picture, as cv::merge takes them.
std::vector<cv::Mat> float_planes()
{
    const VArrayF& f = picture<VArrayF>();
    std::vector<cv::Mat> planes;
    for (int l = 2; l >= 0; --l)
        planes.emplace_back(HEIGHT, WIDTH, CV_32F, const_cast<float*>(f.inq_data_ptr()) + std::size_t(WIDTH) * HEIGHT * l);
    return planes;
}

void BM_FloatArrayToMat(benchmark::State& state)
{
    const VArrayF& f = picture<VArrayF>();
    const std::vector<cv::Mat> planes = float_planes();
    cv::Mat ours, theirs;
    compare(state, [&] { ours = f.to_cv_mat(); }, [&] { theirs = cv::Mat(); cv::merge(planes, theirs); });
}

void BM_DoubleArrayToMat(benchmark::State& state)
{
    const VArray& d = picture<VArray>();
    const std::vector<cv::Mat> planes = float_planes();
    cv::Mat ours, theirs;
    compare(state, [&] { ours = d.to_cv_mat(); }, [&] { theirs = cv::Mat(); cv::merge(planes, theirs); });
}

// The same into matrices that already have the size and type (no page faults).
void BM_FloatArrayIntoMat(benchmark::State& state)
{
    const VArrayF& f = picture<VArrayF>();
    const std::vector<cv::Mat> planes = float_planes();
    cv::Mat ours, theirs;
    compare(state, [&] { VArrayIOFunctions<float>::convert_to_cv_mat(f, ours); }, [&] { cv::merge(planes, theirs); });
}

void BM_DoubleArrayIntoMat(benchmark::State& state)
{
    const VArray& d = picture<VArray>();
    const std::vector<cv::Mat> planes = float_planes();
    cv::Mat ours, theirs;
    compare(state, [&] { VArrayIOFunctions<double>::convert_to_cv_mat(d, ours); }, [&] { cv::merge(planes, theirs); });
}

void BM_MatToByteImage(benchmark::State& state)
{
    VImage ours;
    std::vector<cv::Mat> theirs;
    compare(state, [&] { ours.convert_from_cv_mat(bgr_matrix()); }, [&] { cv::split(bgr_matrix(), theirs); });
}

void BM_MatToDoubleArray(benchmark::State& state)
{
    VArray ours;
    std::vector<cv::Mat> theirs;
    compare(state, [&] { ours.convert_from_cv_mat(bgr_matrix()); }, [&] { cv::split(bgr_matrix(), theirs); });
}

void BM_ByteImageToQImage(benchmark::State& state)
{
    const VImage& image = picture<VImage>();
    QImage ours, theirs;
    compare(state, [&] { ours = image.convert_to_q_image(false); }, [&] { theirs = new_copy(rgb32_image()); });
}

void BM_DoubleArrayToQImage(benchmark::State& state)
{
    const VArray& d = picture<VArray>();
    QImage ours, theirs;
    compare(state, [&] { ours = d.convert_to_q_image(false); }, [&] { theirs = new_copy(rgb32_image()); });
}

void BM_QImageToByteImage(benchmark::State& state)
{
    std::vector<unsigned char> copy(std::size_t(WIDTH) * HEIGHT * 4);
    VImage ours;
    compare(state, [&] { ours.convert_from_q_image(rgb32_image()); },
            [&] { std::memcpy(copy.data(), rgb32_image().constBits(), copy.size()); });
}

void BM_QImageToDoubleArray(benchmark::State& state)
{
    std::vector<unsigned char> copy(std::size_t(WIDTH) * HEIGHT * 4);
    VArray ours;
    compare(state, [&] { ours.convert_from_q_image(rgb32_image()); },
            [&] { std::memcpy(copy.data(), rgb32_image().constBits(), copy.size()); });
}

} // namespace

BENCHMARK(BM_FloatArrayToMat)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DoubleArrayToMat)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloatArrayIntoMat)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DoubleArrayIntoMat)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatToByteImage)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatToDoubleArray)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ByteImageToQImage)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DoubleArrayToQImage)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QImageToByteImage)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QImageToDoubleArray)->UseManualTime()->Unit(benchmark::kMillisecond);
