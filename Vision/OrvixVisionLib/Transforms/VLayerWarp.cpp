#include "Vision/OrvixVisionLib/Transforms/VLayerWarp.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayF.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstddef>

namespace OrvixVisionLib {

namespace {

// Bilinear interpolation with outliers filled (flags 9), constant border 0.
constexpr int warp_flags = cv::INTER_LINEAR | cv::WARP_FILL_OUTLIERS;

// Warps every plane of a planar buffer (layer after layer, rows of cols) into
// the planes of another one of the same element type.
template <class T>
void warp_planes(const VArrayBase& source, void* target, int rows, int cols, const cv::Mat& map, bool projective)
{
    const int depth = cv::DataType<T>::depth;
    const int source_rows = source.inq_no_rows();
    const int source_cols = source.inq_no_cols();
    const std::size_t source_plane = static_cast<std::size_t>(source_rows) * static_cast<std::size_t>(source_cols);
    const std::size_t target_plane = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
    const T* from = static_cast<const T*>(source.inq_data());
    T* to = static_cast<T*>(target);
    if (to == nullptr)
        return; // the output was too large to allocate: the caller's result stays empty
    for (int l = 0; l < source.inq_no_layers(); ++l) {
        const cv::Mat in(source_rows, source_cols, depth, const_cast<T*>(from + source_plane * static_cast<std::size_t>(l)));
        cv::Mat out(rows, cols, depth, to + target_plane * static_cast<std::size_t>(l));
        if (projective)
            cv::warpPerspective(in, out, map, out.size(), warp_flags, cv::BORDER_CONSTANT, cv::Scalar(0));
        else
            cv::warpAffine(in, out, map, out.size(), warp_flags, cv::BORDER_CONSTANT, cv::Scalar(0));
    }
}

cv::Mat map_matrix(const double* m, bool projective)
{
    cv::Mat map(projective ? 3 : 2, 3, CV_64F);
    for (int i = 0; i < map.rows * 3; ++i)
        map.at<double>(i / 3, i % 3) = m[i];
    return map;
}

bool nothing_to_warp(const VArrayBase& source, int rows, int cols)
{
    return source.inq_no_elements() == 0 || rows <= 0 || cols <= 0;
}

VArray warp_array(const VArrayBase& source, const double* m, bool projective, int rows, int cols)
{
    if (nothing_to_warp(source, rows, cols))
        return VArray();
    const cv::Mat map = map_matrix(m, projective);
    const int layers = source.inq_no_layers();
    switch (source.inq_type()) {
    case 'd': {
        VArray result(rows, cols, layers);
        warp_planes<double>(source, result.inq_data(), rows, cols, map, projective);
        return result;
    }
    case 'f': {
        VArrayF result(rows, cols, layers);
        warp_planes<float>(source, result.inq_data(), rows, cols, map, projective);
        return VArray(result);
    }
    case 'c': {
        VImage result = VImage::zeros_image(rows, cols, layers);
        warp_planes<unsigned char>(source, result.inq_data(), rows, cols, map, projective);
        return VArray(result);
    }
    default: {
        // OpenCV has no bilinear warp of 32-bit integers: go through doubles.
        const VArray doubles(source);
        VArray result(rows, cols, layers);
        warp_planes<double>(doubles, result.inq_data(), rows, cols, map, projective);
        return result;
    }
    }
}

VImage warp_image(const VImage& source, const double* m, bool projective, int rows, int cols)
{
    if (nothing_to_warp(source, rows, cols))
        return VImage();
    VImage result = VImage::zeros_image(rows, cols, source.inq_no_layers());
    warp_planes<unsigned char>(source, result.inq_data(), rows, cols, map_matrix(m, projective), projective);
    return result;
}

} // namespace

VArray VLayerWarp::warp_affine(const VArrayBase& source, const double m[6], int rows, int cols)
{
    return warp_array(source, m, false, rows, cols);
}

VImage VLayerWarp::warp_affine(const VImage& source, const double m[6], int rows, int cols)
{
    return warp_image(source, m, false, rows, cols);
}

VArray VLayerWarp::warp_perspective(const VArrayBase& source, const double m[9], int rows, int cols)
{
    return warp_array(source, m, true, rows, cols);
}

VImage VLayerWarp::warp_perspective(const VImage& source, const double m[9], int rows, int cols)
{
    return warp_image(source, m, true, rows, cols);
}

} // namespace OrvixVisionLib
