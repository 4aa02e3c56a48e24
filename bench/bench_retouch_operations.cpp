// The retouch pixel operations on a 24-megapixel tile: the value member run over a lip
// band through the family's apply loop (one virtual call per pixel) beside the same loop
// written here as a non-virtual template with the formula inlined; and the value lift and
// tone curve (table look-ups on the HSV value) beside cv::LUT on the value channel. The
// counters give both times and the ratio ours / reference.

#include <benchmark/benchmark.h>
#include "BenchAgainst.h"
#include "BenchPhotograph.h"

#include <opencv2/core.hpp>

#include "FaceRetouch/Retouch/B3RetouchWorkspace.h"
#include "FaceRetouch/Retouch/HSVPixelOperations.h"
#include "FaceRetouch/Retouch/MaskedHSVAdjustments.h"
#include "Utility/Geometry/ZIntRect.h"

#include <cmath>

namespace {

// A lip band across most of the tile: upper and lower contours of seven points.
struct LipBand {
    std::vector<ZDoublePoint> points;
    PixelOutline outline;
    LipBand(int w, int h)
    {
        for (int list = 0; list < 2; ++list)
            for (int k = 0; k < 7; ++k) {
                const double x = w * (0.1 + 0.8 * k / 6.0);
                const double bulge = std::sin(M_PI * k / 6.0);
                const double y = list == 0 ? h * (0.5 + 0.25 * bulge) : h * (0.5 - 0.2 * bulge);
                points.emplace_back(x, y);
                (list == 0 ? outline.first : outline.second).push_back(static_cast<uint32_t>(points.size() - 1));
            }
    }
};

// The apply loop of the family written as a template over an inlined pixel function,
// for the value channel of the 8-bit HSV pixel: same columns, weights and feathering.
template <class PixelFunction>
void templated_band_loop(ZGeneralPixelMap& image, const LipBand& band, int count, PixelFunction&& f)
{
    int as[20], ac[20], bs[20], bc[20];
    for (int k = 0; k < count; ++k) {
        as[k] = static_cast<int>(band.points[band.outline.first[k]].x);
        ac[k] = static_cast<int>(band.points[band.outline.first[k]].y);
        bs[k] = static_cast<int>(band.points[band.outline.second[k]].x);
        bc[k] = static_cast<int>(band.points[band.outline.second[k]].y);
    }
    const int first = as[0], last = as[count - 1], mid = (first + last) / 2;
    const double feather = feather_width;
    int i = 0, j = 0;
    for (int s = std::max(0, first); s < std::min(image.width, last); ++s) {
        while (i < count - 2 && s > as[i + 1])
            ++i;
        while (j < count - 2 && s > bs[j + 1])
            ++j;
        const double ta = (s - as[i]) / (as[i + 1] + 0.001 - as[i]), tb = (s - bs[j]) / (bs[j + 1] + 0.001 - bs[j]);
        const int ca = static_cast<int>(ac[i] * (1 - ta) + ac[i + 1] * ta);
        const int cb = static_cast<int>(bc[j] * (1 - tb) + bc[j + 1] * tb);
        const int lo = std::min(ca, cb), hi = std::max(ca, cb);
        const double q = 2.0 * (s - mid) / (last - first);
        const double along = 1 - q * q * q * q;
        for (int c = std::max(0, lo); c < std::min(image.height, hi); ++c) {
            const double u = 2.0 * (c - (lo + hi) * 0.5) / (hi - lo);
            const double w = (1 - u * u * u * u) * along;
            uint8_t* v = image.row(c) + 4 * static_cast<ptrdiff_t>(s) + 2;
            const uint8_t saved = *v;
            *v = f(*v, w);
            const double alpha = std::min(std::min(s - first, last - s), std::min(c - lo, hi - c)) / feather;
            if (alpha < 1)
                *v = static_cast<uint8_t>(*v * alpha + saved * (1 - alpha));
        }
    }
}

void BM_ValueMemberOverLipBand(benchmark::State& state)
{
    const auto [width, height] = photo_size(24);
    ZGeneralPixelMap ours = make_photograph(width, height, ZGeneralPixelMap::BGRA8);
    ZGeneralPixelMap theirs(ours);
    const LipBand band(width, height);
    const double a = 1.2, b = 0.02;
    run_against(
        state, "template",
        [&] {
            ValueOperation<Z8_PixelHSV_tag> op;
            op.apply(ours, 0, 0, width, height, band.points, band.outline, 7, 255, a, b, 0);
        },
        [&] {
            templated_band_loop(theirs, band, 7, [&](uint8_t v, double w) {
                const double h = 127.5;
                const double out = (std::pow(v / h, a) / (0.4 * a + 0.6) - b) * h * w + (1 - w) * v;
                return out < 0 ? uint8_t(0) : static_cast<uint8_t>(std::min(255.0, out));
            });
        });
}

// An HSV tile of 24 megapixels and a full mask; the value channel through a table.
void BM_ValueLiftAgainstLUT(benchmark::State& state)
{
    const auto [width, height] = photo_size(24);
    ZGeneralPixelMap tile = make_photograph(width, height, ZGeneralPixelMap::BGRA8);
    ZGeneralPixelMap mask(width, height, ZGeneralPixelMap::Alpha8);
    std::fill(mask.data, mask.data + static_cast<size_t>(mask.stride) * height, uint8_t(255));
    B3RetouchWorkspace workspace(0);
    const double level = state.range(0) / 10.0;
    const auto table = workspace.value_lift_table(255, level);
    cv::Mat lut(1, 256, CV_8UC4);
    for (int i = 0; i < 256; ++i)
        lut.at<cv::Vec4b>(0, i) = cv::Vec4b(uint8_t(i), uint8_t(i), uint8_t(table->entries[i]), uint8_t(i));
    ZGeneralPixelMap copy(tile);
    const cv::Mat input = opencv_header(copy);
    cv::Mat output;
    run_against(
        state, "cv_lut",
        [&] { lift_value_masked(workspace, tile, mask, ZIntRect(0, 0, width, height), ZIntPoint(), level, 0); },
        [&] { cv::LUT(input, lut, output); });
}

void BM_ToneCurveAgainstLUT(benchmark::State& state)
{
    const auto [width, height] = photo_size(24);
    ZGeneralPixelMap tile = make_photograph(width, height, ZGeneralPixelMap::BGRA8);
    B3RetouchWorkspace workspace(0);
    const auto table = workspace.tone_curve_table(255, 0.1, 0.2, 0.3);
    cv::Mat lut(1, 256, CV_8UC4);
    for (int i = 0; i < 256; ++i)
        lut.at<cv::Vec4b>(0, i) = cv::Vec4b(uint8_t(i), uint8_t(i), uint8_t(table->entries[i]), uint8_t(i));
    ZGeneralPixelMap copy(tile);
    const cv::Mat input = opencv_header(copy);
    cv::Mat output;
    run_against(
        state, "cv_lut",
        [&] { apply_tone_curve(workspace, tile, ZIntRect(0, 0, width, height), ZIntPoint(), 0.1, 0.2, 0.3); },
        [&] { cv::LUT(input, lut, output); });
}

}  // namespace

BENCHMARK(BM_ValueMemberOverLipBand)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ValueLiftAgainstLUT)->ArgNames({"level_x10"})->Arg(5)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ToneCurveAgainstLUT)->Unit(benchmark::kMillisecond)->UseManualTime();
