// The face editor background's working images on a 24-megapixel pair: mixing (every pixel
// whose colour equals the picture's cleared) and unmixing (the cleared pixels filled from
// the picture) in one round trip, beside the same two steps done with OpenCV:
// cv::compare for the masks, setTo to clear and copyTo to fill. A tenth of the pixels
// differ from the picture. The counters give both times and the ratio ours / reference.

#include <benchmark/benchmark.h>
#include "BenchAgainst.h"
#include "BenchPhotograph.h"

#include <opencv2/core.hpp>

#include "FaceRetouch/Document/QZBackground.h"
#include "Utility/Colour/ZFloatColour.h"
#include "Utility/Geometry/ZIntRect.h"

#include <memory>

namespace {

void BM_MixAndUnmixAgainstCompareCopyTo(benchmark::State& state)
{
    const auto [width, height] = photo_size(24);
    auto picture = std::make_shared<ZGeneralPixelMap>(make_photograph(width, height, ZGeneralPixelMap::BGRA8));
    // The working image: the picture with a band of other colours (a tenth of the rows).
    auto member = std::make_shared<ZGeneralPixelMap>(*picture);
    member->fill_rect(ZFloatColour(0.2, 0.6, 0.3, 1.0), ZIntRect(0, height / 2, width, height / 2 + height / 10));
    QZBackground background;
    background.set_unmixed_background(member);
    background.set_mixed_flag(false);

    ZGeneralPixelMap reference_member(*member);
    ZGeneralPixelMap reference_picture(*picture);
    cv::Mat ref_member = opencv_header(reference_member);
    const cv::Mat ref_picture = opencv_header(reference_picture);
    // Both as one 32-bit integer a pixel: colour bytes compared under a mask of B, G, R.
    const cv::Mat member_words(height, width, CV_32SC1, reference_member.data, size_t(reference_member.stride));
    const cv::Mat picture_words(height, width, CV_32SC1, reference_picture.data, size_t(reference_picture.stride));
    cv::Mat difference, equal, holes;
    run_against(
        state, "cv_compare",
        [&] {
            background.set_mixed(true, picture, nullptr);
            background.set_mixed(false, picture, nullptr);
        },
        [&] {
            cv::bitwise_xor(member_words, picture_words, difference);
            cv::bitwise_and(difference, cv::Scalar(0x00FFFFFF), difference);
            cv::compare(difference, 0, equal, cv::CMP_EQ);
            ref_member.setTo(cv::Scalar::all(0), equal);
            cv::compare(member_words, 0, holes, cv::CMP_EQ);
            ref_picture.copyTo(ref_member, holes);
        });
    state.counters["pixels"] = double(width) * height;
}

}  // namespace

BENCHMARK(BM_MixAndUnmixAgainstCompareCopyTo)->Unit(benchmark::kMillisecond)->UseManualTime();
