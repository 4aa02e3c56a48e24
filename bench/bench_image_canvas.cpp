// The photograph handed to an image canvas, as on every view change: a 5120 x 2880 BGRA8
// display map turned top to bottom into the canvas's pixmap (TorvaneImageCanvas::set_image),
// beside cv::flip turning the same pixels into another matrix. The counters give both
// times and the ratio ours / OpenCV's; a second benchmark adds the muting of a markup mode.

#include <benchmark/benchmark.h>
#include "BenchAgainst.h"

#include "BenchApplication.h"

#include <opencv2/core.hpp>

#include <QString>

#include <cstdint>
#include <random>

#include "AuthoringTools/Torvane/Canvas/TorvaneImageCanvas.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace {

constexpr int width = 5120;
constexpr int height = 2880;

// An opaque display map of smooth gradients with some noise, like a photograph's pixels.
void fill_photograph_like(ZGeneralPixelMap& map)
{
    std::mt19937 random(77);
    for (int y = 0; y < map.height; ++y) {
        uint8_t* p = map.row(y);
        for (int x = 0; x < map.width; ++x, p += 4) {
            const int noise = int(random() % 16);
            p[0] = uint8_t((x / 24 + noise) & 0xff);
            p[1] = uint8_t((y / 12 + noise) & 0xff);
            p[2] = uint8_t(((x + y) / 32 + noise) & 0xff);
            p[3] = 255;
        }
    }
}

void BM_ImageCanvasSetImageAgainstFlip(benchmark::State& state)
{
    application();
    ZGeneralPixelMap map(width, height, ZGeneralPixelMap::BGRA8);
    fill_photograph_like(map);
    TorvaneImageCanvas item;

    const cv::Mat source(height, width, CV_8UC4, map.data, static_cast<size_t>(map.stride));
    cv::Mat flipped(height, width, CV_8UC4);
    run_against(
        state, "opencv", [&] { item.set_image(&map, 1.0); }, [&] { cv::flip(source, flipped, 0); });
    benchmark::DoNotOptimize(item.inq_pixmap().cacheKey());
    benchmark::DoNotOptimize(flipped.data);
}

// A muted mode whose canvas shows the whole display map.
class WholeMapMode : public TorvaneModeBase
{
public:
    WholeMapMode() : TorvaneModeBase(nullptr) { set_mute_colours(true); }
    QString inq_name() const override { return QStringLiteral("MARKUP_FACE"); }
    OrvixVisionLib::VRect inq_visible_image_rect() const override { return OrvixVisionLib::VRect(width, height); }
};

// The same with the muting a markup mode applies first, beside cv::transform mixing the
// colours (grey = (25 B + 154 G + 77 R) 200 / 65280, each channel 0.2 c + 0.8 grey, alpha
// kept) followed by cv::flip.
void BM_ImageCanvasMutedSetImageAgainstTransformAndFlip(benchmark::State& state)
{
    application();
    ZGeneralPixelMap map(width, height, ZGeneralPixelMap::BGRA8);
    fill_photograph_like(map);
    TorvaneImageCanvas item;
    WholeMapMode mode;

    const double g = 0.8 * 200.0 / 65280.0;
    const cv::Matx44f mix(float(0.2 + 25 * g), float(154 * g), float(77 * g), 0.f,  //
                          float(25 * g), float(0.2 + 154 * g), float(77 * g), 0.f,  //
                          float(25 * g), float(154 * g), float(0.2 + 77 * g), 0.f,  //
                          0.f, 0.f, 0.f, 1.f);
    const cv::Mat source(height, width, CV_8UC4, map.data, static_cast<size_t>(map.stride));
    cv::Mat mixed(height, width, CV_8UC4);
    cv::Mat flipped(height, width, CV_8UC4);
    run_against(
        state, "opencv",
        [&] {
            mode.apply_muted_colours(map);
            item.set_image(&map, 1.0);
        },
        [&] {
            cv::transform(source, mixed, mix);
            cv::flip(mixed, flipped, 0);
        });
    benchmark::DoNotOptimize(item.inq_pixmap().cacheKey());
    benchmark::DoNotOptimize(flipped.data);
}

} // namespace

BENCHMARK(BM_ImageCanvasMutedSetImageAgainstTransformAndFlip)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ImageCanvasSetImageAgainstFlip)->Unit(benchmark::kMillisecond)->UseManualTime();
