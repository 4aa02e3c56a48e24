/*
 * Turns images by an angle into a frame that just holds the result, and carries images and
 * rectangles back again. The constructor works out one source-to-frame matrix, and both warps and
 * the rectangle mapping use it, so they agree on position. The size, the angle and the matrix
 * belong together: changing one field alone breaks the round trip.
 */
#include "Vision/OrvixFaceLib/EyeFinder/RotationFrame.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace OrvixFaceLib {

RotationFrame::RotationFrame(double angle_in, cv::Size source) : source_size(source), angle(angle_in)
{
    const double c = std::cos(angle), s = std::sin(angle);
    const double w = source.width, h = source.height;
    const double xs[4] = {0, w, 0, w}, ys[4] = {0, 0, h, h};
    // The turned corners give the bounding box. A 100 x 50 source at 90 degrees spans x 0 to 50
    // and y -100 to 0, so the frame is 50 x 100 with tx 0 and ty 100.
    double min_x = 1e300, max_x = -1e300, min_y = 1e300, max_y = -1e300;
    for (int i = 0; i < 4; ++i) {
        const double rx = c * xs[i] + s * ys[i];
        const double ry = -s * xs[i] + c * ys[i];
        min_x = std::min(min_x, rx);
        max_x = std::max(max_x, rx);
        min_y = std::min(min_y, ry);
        max_y = std::max(max_y, ry);
    }
    const double span_x = max_x - min_x, span_y = max_y - min_y;
    rotated_size = cv::Size(static_cast<int>(std::nearbyint(span_x)), static_cast<int>(std::nearbyint(span_y)));
    const double tx = (rotated_size.width - span_x) / 2 - min_x;
    const double ty = (rotated_size.height - span_y) / 2 - min_y;
    matrix[0][0] = c;
    matrix[0][1] = s;
    matrix[0][2] = tx;
    matrix[1][0] = -s;
    matrix[1][1] = c;
    matrix[1][2] = ty;
}

cv::Mat RotationFrame::inq_matrix() const
{
    cv::Mat m(2, 3, CV_64F);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            m.at<double>(r, c) = matrix[r][c];
    return m;
}

cv::Mat RotationFrame::warp_forward(const cv::Mat& image, bool replicate, bool with_mask) const
{
    cv::Mat warped;
    if (image.empty() || rotated_size.area() == 0)
        return warped;
    cv::warpAffine(image, warped, inq_matrix(), rotated_size, cv::INTER_LINEAR,
                   replicate ? cv::BORDER_REPLICATE : cv::BORDER_CONSTANT, cv::Scalar::all(0));
    if (!with_mask)
        return warped;
    // The mask is warped with a zero border even when the picture's border is replicated, so it
    // still marks real content. Merging needs equal depths, so the image must be 8-bit here.
    cv::Mat ones(source_size, CV_8UC1, cv::Scalar(255)), mask;
    cv::warpAffine(ones, mask, inq_matrix(), rotated_size, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
    std::vector<cv::Mat> planes;
    cv::split(warped, planes);
    planes.push_back(mask);
    cv::Mat merged;
    cv::merge(planes, merged);
    return merged;
}

cv::Mat RotationFrame::warp_back(const cv::Mat& image) const
{
    cv::Mat out;
    warp_back_into(image, out, true);
    return out;
}

void RotationFrame::warp_back_into(const cv::Mat& image, cv::Mat& output, bool replicate) const
{
    if (image.empty() || source_size.area() == 0) {
        output.release();
        return;
    }
    // The inverse flag makes OpenCV read the matrix as output to input, which source to frame
    // already is here.
    cv::warpAffine(image, output, inq_matrix(), source_size, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   replicate ? cv::BORDER_REPLICATE : cv::BORDER_CONSTANT, cv::Scalar::all(0));
}

cv::RotatedRect RotationFrame::map_rect(const cv::Rect& rect) const
{
    const float half_w = static_cast<float>(rect.width - 1) / 2.0f;
    const float half_h = static_cast<float>(rect.height - 1) / 2.0f;
    // Takes the rectangle's centre, removes the translation and applies the transposed rotation,
    // which is its inverse.
    const double u = rect.x + static_cast<double>(half_w) + 0.5 - matrix[0][2];
    const double v = rect.y + static_cast<double>(half_h) + 0.5 - matrix[1][2];
    const double c = std::cos(angle), s = std::sin(angle);
    return cv::RotatedRect(cv::Point2f(static_cast<float>(u * c - v * s - 0.5), static_cast<float>(u * s + v * c - 0.5)),
                           cv::Size2f(static_cast<float>(rect.width), static_cast<float>(rect.height)),
                           static_cast<float>(angle * 180.0 / M_PI));
}

} // namespace OrvixFaceLib
