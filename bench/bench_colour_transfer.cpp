// The colour model's ratio transfer over a 24-megapixel band (photograph, smoothed base and
// warped target face of one size, the target's alpha a soft face weight so that the pure
// ratio, the tone tables and the blend of both with its edge search all run) beside
// cv::addWeighted of the photograph and the target: both read two images and write one, so
// the reference is the memory-bound floor of such a pass. 8 and 16 bits. The counters give
// both times and the ratio ours / reference.

#include <benchmark/benchmark.h>
#include "BenchAgainst.h"
#include "BenchPhotograph.h"

#include <opencv2/core.hpp>

#include "FaceRetouch/ColourModel/B3ColourModel.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

#include <cmath>

namespace {

template <class T>
void set_face_weight(ZGeneralPixelMap& target, int full)
{
    const double cx = target.width * 0.5, cy = target.height * 0.5;
    const double r = std::min(cx, cy) * 0.8;
    for (int y = 0; y < target.height; ++y) {
        T* row = reinterpret_cast<T*>(target.row(y));
        for (int x = 0; x < target.width; ++x) {
            const double d = std::hypot(x - cx, y - cy) / r;
            const double w = std::clamp(1.5 - d, 0.0, 1.0);
            row[4 * x + 3] = T(std::lround(w * full));
        }
    }
}

void BM_RatioTransferAgainstAddWeighted(benchmark::State& state)
{
    const auto type = ZGeneralPixelMap::PixelType(state.range(0));
    const bool sixteen = type == ZGeneralPixelMap::BGRA16;
    const int D = sixteen ? 65535 : 255;
    const auto [width, height] = photo_size(24);
    ZGeneralPixelMap photo = make_photograph(width, height, type);
    ZGeneralPixelMap base = make_photograph(width, height, type);
    ZGeneralPixelMap target = make_photograph(width, height, type);
    if (sixteen)
        set_face_weight<uint16_t>(target, D);
    else
        set_face_weight<uint8_t>(target, D);
    B3ColourModel model(ZFilePath("/nonexistent", true));
    for (auto& table : model.tone_tables) {
        table.resize(size_t(D) + 1);
        for (int i = 0; i <= D; ++i)
            table[size_t(i)] = std::min(D, i + i / 16);
    }
    const ZIntRect all(0, 0, width, height);
    ZGeneralPixelMap output(photo);
    const cv::Mat a = opencv_header(photo);
    const cv::Mat b = opencv_header(target);
    cv::Mat blended;
    run_against(
        state, "cv_addweighted",
        // In place, as in the render: later rounds work on values already moved, which
        // changes the branch taken by no pixel (the target's alpha decides it).
        [&] { model.ratio_transfer(base, output, target, all, all, 0); },
        [&] {
            cv::addWeighted(a, 0.5, b, 0.5, 0.0, blended);
        });
}

} // namespace

BENCHMARK(BM_RatioTransferAgainstAddWeighted)
    ->ArgNames({"type"})
    ->Arg(ZGeneralPixelMap::BGRA8)
    ->Arg(ZGeneralPixelMap::BGRA16)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
