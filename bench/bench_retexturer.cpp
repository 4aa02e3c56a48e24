// The skin layers' full-resolution composite (ImageRetexturer::update_retextured) of a
// 24-megapixel photograph (6000 x 4000, BGRA8) beside cv::blendLinear of the same
// retextured and smoothed maps with per-pixel float weights from the skin map.

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/BodyModel/PhotometricParameters.h"
#include "AuthoringTools/BodySculpting/ImageOperations/ImageRetexturer.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"
#include "BenchAgainst.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <omp.h>

#include <cstring>
#include <random>

using BodySculpting::BodyModel;
using BodySculpting::ImageRetexturer;

namespace {

constexpr int WIDTH = 6000;
constexpr int HEIGHT = 4000;

// Draws random bytes for one row only and copies that row to the whole map, which costs far fewer
// draws than filling each pixel. Row y then has the byte at offset y % n replaced, where n is the
// row length in bytes without padding: 24,000 for BGRA8 and 6000 for Alpha8 at this width.
void fill_random(ZGeneralPixelMap& map, unsigned seed)
{
    std::mt19937 random(seed);
    const int n = map.width * ZGeneralPixelMap::inq_bytes_per_pixel(map.type);
    std::vector<uint8_t> row(static_cast<size_t>(n));
    for (auto& b : row)
        b = static_cast<uint8_t>(random());
    for (int y = 0; y < map.height; ++y)
        std::memcpy(map.row(y), row.data() + 0, static_cast<size_t>(n));
    // Different rows: shift each by a few bytes.
    for (int y = 0; y < map.height; ++y)
        map.row(y)[y % n] = static_cast<uint8_t>(random());
}

// Wraps the map's memory without copying, so the map must outlive the result and cv_type must
// match its pixel size. Passing the stride keeps rows aligned when they are padded.
cv::Mat view(const ZGeneralPixelMap& map, int cv_type)
{
    return cv::Mat(map.height, map.width, cv_type, map.data, static_cast<size_t>(map.stride));
}

void BM_CompositeAgainstBlendLinear(benchmark::State& state)
{
    cv::setNumThreads(omp_get_max_threads());
    // The copies serve to give the maps the same size and type; their contents are overwritten
    // below.
    ZGeneralPixelMap original(WIDTH, HEIGHT, ZGeneralPixelMap::BGRA8), retextured(original), smoothed(original);
    ZGeneralPixelMap probability(WIDTH, HEIGHT, ZGeneralPixelMap::Alpha8), markup(probability);
    fill_random(original, 1);
    fill_random(retextured, 2);
    fill_random(smoothed, 3);
    fill_random(probability, 4);
    // Mostly neutral markup with some smoothing strokes.
    fill_random(markup, 5);
    // Values from 0 to 159 become 64 and the others stay: 159 turns into 64, 160 is kept. For
    // evenly spread bytes that is about five pixels in eight.
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x)
            if (markup.row(y)[x] < 160)
                markup.row(y)[x] = 64;
    BodyModel model;
    model.inq_photometric_parameters().skin_smooth_weight = 0.5;
    ZGeneralPixelMap output(original);

    cv::Mat weights;
    // blendLinear takes float weights, so bytes are scaled to the range 0 to 1: 51 becomes 0.2.
    // This happens before the timing starts.
    view(probability, CV_8UC1).convertTo(weights, CV_32F, 1.0 / 255.0);
    // The two weights of a pixel add up to 1, so a probability of 51 mixes 0.2 of retextured with
    // 0.8 of smoothed.
    const cv::Mat others = 1.0f - weights;
    cv::Mat blended;
    // The reference mixes two images by one weight map, while our side is also given the markup,
    // the original and the model.
    run_against(
        state, "blendLinear",
        [&] { ImageRetexturer::update_retextured(model, probability, markup, original, retextured, smoothed, output); },
        [&] { cv::blendLinear(view(retextured, CV_8UC4), view(smoothed, CV_8UC4), weights, others, blended); });
    state.counters["megapixels"] = WIDTH * HEIGHT / 1e6;
}

} // namespace

BENCHMARK(BM_CompositeAgainstBlendLinear)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);
