#include "Vision/OrvixVisionLib/Transforms/VLayerWarp.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayF.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace OrvixVisionLib {

namespace {

// Bilinear interpolation with outliers filled (flags 9), constant border 0.
constexpr int warp_flags = cv::INTER_LINEAR | cv::WARP_FILL_OUTLIERS;

// OpenCV's remap asserts sources (and targets) under SHRT_MAX a side.
constexpr int remap_limit = 32767;
// The output tiles of a warp from a larger source.
constexpr int tile_size = 1024;
// Pixels added around the part of the source a tile samples: the bilinear
// neighbours and the rounding of the fixed-point coordinates.
constexpr int tile_margin = 3;

void warp_whole(const cv::Mat& source, cv::Mat& target, const cv::Matx33d& map, bool projective)
{
    if (projective)
        cv::warpPerspective(source, target, cv::Mat(map), target.size(), warp_flags, cv::BORDER_CONSTANT,
                            cv::Scalar::all(0));
    else
        cv::warpAffine(source, target, cv::Mat(map).rowRange(0, 2), target.size(), warp_flags, cv::BORDER_CONSTANT,
                       cv::Scalar::all(0));
}

// The bounding box in source coordinates of the output rectangle [x0, x1) x
// [y0, y1) taken back through the inverse map; false when the inverse map
// sends part of it to infinity or beyond any sensible coordinate.
bool source_box(const cv::Matx33d& inverse, double x0, double y0, double x1, double y1, double box[4])
{
    const double xs[2] = {x0, x1};
    const double ys[2] = {y0, y1};
    double w_sign = 0.0;
    box[0] = box[1] = HUGE_VAL;
    box[2] = box[3] = -HUGE_VAL;
    for (const double x : xs) {
        for (const double y : ys) {
            const double w = inverse(2, 0) * x + inverse(2, 1) * y + inverse(2, 2);
            // All four corners on one side of the horizon: the tile's image is
            // the hull of the corners' images.
            if (!(w != 0.0) || (w_sign != 0.0 && (w > 0) != (w_sign > 0)))
                return false;
            w_sign = w;
            const double u = (inverse(0, 0) * x + inverse(0, 1) * y + inverse(0, 2)) / w;
            const double v = (inverse(1, 0) * x + inverse(1, 1) * y + inverse(1, 2)) / w;
            if (!(std::fabs(u) < 1e9 && std::fabs(v) < 1e9))
                return false;
            box[0] = std::min(box[0], u);
            box[1] = std::min(box[1], v);
            box[2] = std::max(box[2], u);
            box[3] = std::max(box[3], v);
        }
    }
    return true;
}

// Warps a source too large for remap tile by tile. Each output tile is made
// from the part of the source it samples (plus a margin), with the map moved
// to that part's origin and the tile's; tiles that sample nothing of the
// source keep the target's zeros. False when a tile needs too large a part.
bool warp_tiled(const cv::Mat& source, cv::Mat& target, const cv::Matx33d& map, bool projective)
{
    const cv::Matx33d inverse = map.inv(cv::DECOMP_LU);
    for (int ty = 0; ty < target.rows; ty += tile_size) {
        for (int tx = 0; tx < target.cols; tx += tile_size) {
            const int th = std::min(tile_size, target.rows - ty);
            const int tw = std::min(tile_size, target.cols - tx);
            double box[4];
            if (!source_box(inverse, tx - 1.0, ty - 1.0, tx + tw + 1.0, ty + th + 1.0, box))
                return false;
            const int left = std::max(0, static_cast<int>(std::floor(box[0])) - tile_margin);
            const int top = std::max(0, static_cast<int>(std::floor(box[1])) - tile_margin);
            const int right = std::min(source.cols, static_cast<int>(std::ceil(box[2])) + tile_margin + 1);
            const int bottom = std::min(source.rows, static_cast<int>(std::ceil(box[3])) + tile_margin + 1);
            if (right <= left || bottom <= top)
                continue; // the tile lies wholly outside the source
            if (right - left >= remap_limit || bottom - top >= remap_limit)
                return false;
            // output = map(input); input = part + (left, top); tile = output - (tx, ty).
            const cv::Matx33d to_part(1, 0, left, 0, 1, top, 0, 0, 1);
            const cv::Matx33d to_tile(1, 0, -tx, 0, 1, -ty, 0, 0, 1);
            const cv::Matx33d tile_map = to_tile * map * to_part;
            const cv::Mat part = source(cv::Range(top, bottom), cv::Range(left, right));
            cv::Mat tile = target(cv::Range(ty, ty + th), cv::Range(tx, tx + tw));
            warp_whole(part, tile, tile_map, projective);
        }
    }
    return true;
}

// Warps every plane of a planar buffer (layer after layer, rows of cols) into
// the planes of another one of the same element type.
template <class T>
bool warp_planes(const VArrayBase& source, void* target, int rows, int cols, const double* m, bool projective,
                 const char* caller)
{
    const int depth = cv::DataType<T>::depth;
    const int source_rows = source.inq_no_rows();
    const int source_cols = source.inq_no_cols();
    const std::size_t source_plane = static_cast<std::size_t>(source_rows) * static_cast<std::size_t>(source_cols);
    const std::size_t target_plane = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
    const T* from = static_cast<const T*>(source.inq_data());
    T* to = static_cast<T*>(target);
    if (to == nullptr) {
        report_diagnostic("%s -- no memory for a %d x %d x %d output\n", caller, rows, cols, source.inq_no_layers());
        return false;
    }
    for (int l = 0; l < source.inq_no_layers(); ++l) {
        const cv::Mat in(source_rows, source_cols, depth, const_cast<T*>(from + source_plane * static_cast<std::size_t>(l)));
        cv::Mat out(rows, cols, depth, to + target_plane * static_cast<std::size_t>(l));
        if (!VLayerWarp::warp_mat(in, out, m, projective, caller))
            return false;
    }
    return true;
}

bool nothing_to_warp(const VArrayBase& source, int rows, int cols)
{
    return source.inq_no_elements() == 0 || rows <= 0 || cols <= 0;
}

template <class T, class Result>
Result warp_typed(const VArrayBase& source, Result result, int rows, int cols, const double* m, bool projective,
                  const char* caller)
{
    if (!warp_planes<T>(source, result.inq_data(), rows, cols, m, projective, caller))
        return Result();
    return result;
}

VArray warp_array(const VArrayBase& source, const double* m, bool projective, int rows, int cols, const char* caller)
{
    if (nothing_to_warp(source, rows, cols))
        return VArray();
    const int layers = source.inq_no_layers();
    switch (source.inq_type()) {
    case 'd': return warp_typed<double>(source, VArray(rows, cols, layers), rows, cols, m, projective, caller);
    case 'f':
        return VArray(warp_typed<float>(source, VArrayF(rows, cols, layers), rows, cols, m, projective, caller));
    case 'c':
        return VArray(warp_typed<unsigned char>(source, VImage::zeros_image(rows, cols, layers), rows, cols, m,
                                                projective, caller));
    default:
        // OpenCV has no bilinear warp of 32-bit integers: go through doubles.
        return warp_typed<double>(VArray(source), VArray(rows, cols, layers), rows, cols, m, projective, caller);
    }
}

VImage warp_image(const VImage& source, const double* m, bool projective, int rows, int cols, const char* caller)
{
    if (nothing_to_warp(source, rows, cols))
        return VImage();
    return warp_typed<unsigned char>(source, VImage::zeros_image(rows, cols, source.inq_no_layers()), rows, cols, m,
                                     projective, caller);
}

const char* const affine_caller = "VLayerWarp::warp_affine";
const char* const perspective_caller = "VLayerWarp::warp_perspective";

} // namespace

bool VLayerWarp::warp_mat(const cv::Mat& source, cv::Mat& target, const double* m, bool projective, const char* caller)
{
    cv::Matx33d map(m[0], m[1], m[2], m[3], m[4], m[5], 0.0, 0.0, 1.0);
    if (projective)
        map = cv::Matx33d(m);
    try {
        if (source.rows < remap_limit && source.cols < remap_limit) {
            warp_whole(source, target, map, projective);
            return true;
        }
        if (warp_tiled(source, target, map, projective))
            return true;
        report_diagnostic("%s -- a %d x %d source is too large for this map\n", caller, source.rows, source.cols);
    } catch (const cv::Exception& e) {
        report_diagnostic("%s -- OpenCV failed: %s\n", caller, e.what());
    }
    return false;
}

VArray VLayerWarp::warp_affine(const VArrayBase& source, const double m[6], int rows, int cols)
{
    return warp_array(source, m, false, rows, cols, affine_caller);
}

VImage VLayerWarp::warp_affine(const VImage& source, const double m[6], int rows, int cols)
{
    return warp_image(source, m, false, rows, cols, affine_caller);
}

VArray VLayerWarp::warp_perspective(const VArrayBase& source, const double m[9], int rows, int cols)
{
    return warp_array(source, m, true, rows, cols, perspective_caller);
}

VImage VLayerWarp::warp_perspective(const VImage& source, const double m[9], int rows, int cols)
{
    return warp_image(source, m, true, rows, cols, perspective_caller);
}

} // namespace OrvixVisionLib
