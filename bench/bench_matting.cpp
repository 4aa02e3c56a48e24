// The skin matte's full-resolution tail (scale-up by 8, blur of radius 8 over the smoothed
// region, artefact map) on a 24-megapixel matte (6000 × 4000; the face's crop 3000 × 4000)
// beside cv::resize (nearest) + cv::GaussianBlur (σ 8) + cv::LUT; and the edge-following
// matte blur (σ 128, its two passes) on a 600 × 900 crop beside
// cv::ximgproc::jointBilateralFilter (σ colour 50 = √2500, σ space 128, a 31-pixel window:
// the full 1.5 σ window would take minutes).

#include "BenchAgainst.h"

#include "SkinHairFinder/Matting/B3Matte.h"
#include "SkinHairFinder/Matting/MatteSmartBlur.h"
#include "Utility/Geometry/ZIntPoint.h"
#include "Utility/Geometry/ZIntRect.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc/edge_filter.hpp>

#include <omp.h>

#include <random>

namespace {

// A smooth matte of skin values (0 … 127) over v's size.
ZGeneralPixelMap half_resolution_matte(int w, int h)
{
    ZGeneralPixelMap v(w, h, ZGeneralPixelMap::Alpha8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The value falls off as a paraboloid that reaches zero on an ellipse with half-axes
            // of 0.4 of the width and height. In a 375 x 500 map, (187, 350) is half-way out
            // vertically and gets 127 * 0.75, stored as 95. Outside the ellipse the maximum stops
            // negative values from wrapping in the byte.
            const double dx = (x - w / 2.0) / (w / 2.5), dy = (y - h / 2.0) / (h / 2.5);
            v.row(y)[x] = static_cast<uint8_t>(std::max(0.0, 127.0 * (1.0 - dx * dx - dy * dy)));
        }
    return v;
}

cv::Mat as_mat(ZGeneralPixelMap& map, int type)
{
    // The header shares the map's pixels without copying, so writes through it change the map, and
    // the map must outlive it. Passing the stride lets rows carry padding.
    return cv::Mat(map.height, map.width, type, map.data, static_cast<size_t>(map.stride));
}

void BM_MatteTailAgainstOpenCv(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    omp_set_num_threads(threads);
    cv::setNumThreads(threads);
    const int level = 3; // v at an eighth of the full resolution
    // Scaled by 2^3 = 8, the 375 x 500 matte becomes the 3000 x 4000 crop.
    ZGeneralPixelMap v = half_resolution_matte(375, 500);
    const ZIntRect half(0, 0, 375, 500);
    const ZIntRect region(0, 0, 375, 500);
    ZGeneralPixelMap matte(6000, 4000, ZGeneralPixelMap::Alpha8);
    cv::Mat lut(1, 256, CV_8UC1);
    // Tabulating the function for all 256 byte values lets cv::LUT apply exactly the same mapping.
    for (int p = 0; p < 256; ++p)
        lut.at<uchar>(p) = static_cast<uchar>(remove_matte_artefact8(p));
    ZGeneralPixelMap reference(6000, 4000, ZGeneralPixelMap::Alpha8);
    cv::Mat reference_mat = as_mat(reference, CV_8UC1);
    const cv::Mat v_mat = as_mat(v, CV_8UC1);
    run_against(
        state, "opencv", [&] { finish_matte(v, half, region, level, matte, true, true); },
        [&] {
            // The previous iteration left mapped values in the whole picture, and the crop covers
            // only its left half, so the rest has to be cleared again.
            reference_mat.setTo(0);
            cv::Mat roi = reference_mat(cv::Rect(0, 0, 3000, 4000));
            // The region is a view that already has the target size and type, so resize writes
            // into reference_mat instead of allocating a new image.
            cv::resize(v_mat, roi, roi.size(), 0, 0, cv::INTER_NEAREST);
            cv::GaussianBlur(roi, roi, cv::Size(0, 0), 8.0);
            cv::LUT(reference_mat, lut, reference_mat);
        });
    state.counters["megapixels"] = 24;
}

void BM_MatteSmartBlurAgainstJointBilateral(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    omp_set_num_threads(threads);
    cv::setNumThreads(threads);
    const int w = 600, h = 900;
    ZGeneralPixelMap guide(w, h, ZGeneralPixelMap::BGRA8);
    ZGeneralPixelMap matte(w, h, ZGeneralPixelMap::Alpha8);
    std::mt19937 rng(3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = guide.row(y) + 4 * x;
            // Cells of 61 x 47 pixels cycle through three colours along the diagonals. Pixel (130,
            // 100) gives (2 + 2) % 3 = 1, so its first channel is 130 to 137 and its matte 200 to
            // 239.
            const int block = ((x / 61) + (y / 47)) % 3;
            // The largest value a channel can reach is 60 + 140 + 7 = 207, so the casts to a byte
            // lose nothing.
            p[0] = uint8_t(60 + 70 * block + rng() % 8), p[1] = uint8_t(90 + 50 * block + rng() % 8);
            p[2] = uint8_t(120 + 40 * block + rng() % 8), p[3] = 255;
            // The matte is high in cells of colour 1 and below 30 in the others, so its edges
            // coincide with colour edges that an edge-following blur can use.
            matte.row(y)[x] = uint8_t(block == 1 ? 200 + rng() % 40 : rng() % 30);
        }
    ZGeneralPixelMap out(w, h, ZGeneralPixelMap::Alpha8);
    cv::Mat bgr;
    // The joint filter takes a guide of one or three channels, so alpha is dropped here, before
    // timing.
    cv::cvtColor(as_mat(guide, CV_8UC4), bgr, cv::COLOR_BGRA2BGR);
    const cv::Mat src = as_mat(matte, CV_8UC1);
    cv::Mat theirs;
    const ZIntRect all(0, 0, w, h);
    MatteSmartBlur blur;
    blur.mix = -2.0;
    run_against(
        state, "opencv", [&] { blur.smooth(guide, all, matte, all, out, ZIntPoint(0, 0), 128, 2500); },
        [&] { cv::ximgproc::jointBilateralFilter(bgr, src, theirs, 31, 50.0, 128.0); });
}

} // namespace

BENCHMARK(BM_MatteTailAgainstOpenCv)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_MatteSmartBlurAgainstJointBilateral)
    ->Arg(1)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
