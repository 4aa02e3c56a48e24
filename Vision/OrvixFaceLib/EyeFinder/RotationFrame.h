#pragma once

#include <opencv2/core/mat.hpp>

namespace OrvixFaceLib {

// A frame that receives an image turned by `angle` radians, just large enough for the
// turned content, which sits centred in it. `matrix` maps source to frame coordinates:
// (x, y) -> (x cos a + y sin a + tx, -x sin a + y cos a + ty).
struct RotationFrame {
    RotationFrame() = default;
    RotationFrame(double angle, cv::Size source_size);

    // Bilinear warp into the frame; border replicated or 0. With `with_mask` a validity
    // channel (255 inside, 0 outside, soft at the edge) is appended.
    cv::Mat warp_forward(const cv::Mat& image, bool replicate, bool with_mask) const;
    // Back into the source size; border replicated.
    cv::Mat warp_back(const cv::Mat& image) const;
    void warp_back_into(const cv::Mat& image, cv::Mat& output, bool replicate) const;
    // The source's rotated rectangle under a frame rectangle.
    cv::RotatedRect map_rect(const cv::Rect& rect) const;

    cv::Size source_size;
    double angle = 0.0;
    cv::Size rotated_size;
    // 2 x 3 doubles, row-major.
    double matrix[2][3] = {{1, 0, 0}, {0, 1, 0}};

    cv::Mat inq_matrix() const;
};

} // namespace OrvixFaceLib
