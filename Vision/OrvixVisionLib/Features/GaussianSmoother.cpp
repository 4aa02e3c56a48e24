#include "Vision/OrvixVisionLib/Features/GaussianSmoother.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"

#include <opencv2/imgproc.hpp>

namespace OrvixVisionLib {

VArray GaussianSmoother::smooth(const VArray& array) const
{
    VArray result(array);
    const int rows = result.inq_no_rows();
    const int cols = result.inq_no_cols();
    const int layers = result.inq_no_layers();
    if (result.is_empty() || rows * cols * layers != result.inq_no_elements())
        return result;
    // A layer is stored row by row and contiguously, so a matrix header over
    // it lets OpenCV filter it in place.
    for (int layer = 0; layer < layers; ++layer) {
        cv::Mat plane(rows, cols, CV_64F, result.inq_data_ptr() + static_cast<std::size_t>(layer) * rows * cols);
        cv::GaussianBlur(plane, plane, cv::Size(kernel_size, kernel_size), sigma, sigma, cv::BORDER_REPLICATE);
    }
    return result;
}

VArray blur_array(const VArray& array, double sigma)
{
    GaussianSmoother smoother;
    smoother.sigma = sigma;
    smoother.kernel_size = 0;
    return smoother.smooth(array);
}

} // namespace OrvixVisionLib
