/*
 * Blurs each layer with OpenCV's Gaussian filter through matrix headers laid over the arrays' own
 * memory. The array and image functions write into a copy of their input; the byte buffer form
 * overwrites the caller's data. They differ mainly in the kernel size, which is either left to
 * OpenCV or computed from sigma. An array or image whose element count is not rows x columns x
 * layers comes back as an unblurred copy.
 */
#include "Vision/OrvixVisionLib/Features/GaussianSmoother.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

namespace OrvixVisionLib {

namespace {

// Whether every element of the array lies in its layers (at most three dims).
bool is_layered(const VArrayBase& array)
{
    // The product is formed in long long so that it is not limited to the range of int before the
    // comparison.
    return !array.is_empty() &&
           static_cast<long long>(array.inq_no_rows()) * array.inq_no_cols() * array.inq_no_layers() ==
               array.inq_no_elements();
}

// Every layer of a double array blurred in place through a matrix header.
void blur_double_layers(VArray& result, int ksize, double sigma)
{
    if (!is_layered(result))
        return;
    const int rows = result.inq_no_rows();
    const int cols = result.inq_no_cols();
    for (int layer = 0; layer < result.inq_no_layers(); ++layer) {
        // A layer is stored row by row and contiguously, so a matrix header
        // over it lets OpenCV filter it in place.
        cv::Mat plane(rows, cols, CV_64F, result.inq_data_ptr() + static_cast<std::size_t>(layer) * rows * cols);
        cv::GaussianBlur(plane, plane, cv::Size(ksize, ksize), sigma, sigma, cv::BORDER_REPLICATE);
    }
}

} // namespace

VArray GaussianSmoother::smooth(const VArray& array) const
{
    VArray result(array);
    blur_double_layers(result, kernel_size, sigma);
    return result;
}

VArray blur_array(const VArray& array, double sigma)
{
    GaussianSmoother smoother;
    smoother.sigma = sigma;
    smoother.kernel_size = 0;
    return smoother.smooth(array);
}

int gaussian_kernel_size(double sigma)
{
    // A sigma of 0.3 gives 0.75, truncated to 0 and raised to 1; a 1 x 1 kernel leaves the pixels
    // as they are.
    int k = static_cast<int>(std::trunc(2.5 * sigma));
    if (k % 2 == 0)
        ++k;
    return k;
}

VArray blur_layers(const VArray& array, double sigma)
{
    VArray result(array);
    blur_double_layers(result, gaussian_kernel_size(sigma), sigma);
    return result;
}

VImage blur_image(const VImage& image, double sigma)
{
    VImage result(image);
    if (!is_layered(image))
        return result;
    const int rows = image.inq_no_rows();
    const int cols = image.inq_no_cols();
    const int k = gaussian_kernel_size(sigma);
    for (int layer = 0; layer < image.inq_no_layers(); ++layer) {
        const std::size_t offset = static_cast<std::size_t>(layer) * rows * cols;
        // The header needs a non-const pointer, but the filter only reads from in.
        const cv::Mat in(rows, cols, CV_8U, const_cast<unsigned char*>(image.inq_data_ptr() + offset));
        // out already has the size and type of in, so OpenCV writes straight into result instead
        // of allocating.
        cv::Mat out(rows, cols, CV_8U, result.inq_data_ptr() + offset);
        cv::GaussianBlur(in, out, cv::Size(k, k), sigma, sigma, cv::BORDER_REPLICATE);
    }
    return result;
}

VArray blur_array_3d(const VArray& array, double sigma)
{
    // Within a layer OpenCV picks the kernel size, along the layers gaussian_kernel_size does: for
    // sigma 1 that is 9 and 3.
    VArray result = blur_array(array, sigma);
    if (!is_layered(result))
        return result;
    const int layers = result.inq_no_layers();
    const std::size_t plane = static_cast<std::size_t>(result.inq_no_rows()) * result.inq_no_cols();
    const int k = gaussian_kernel_size(sigma);
    std::vector<double> values(static_cast<std::size_t>(layers));
    double* data = result.inq_data_ptr();
    for (std::size_t p = 0; p < plane; ++p) {
        // The values of one pixel lie a whole plane apart, so they are gathered into a contiguous
        // row, blurred and scattered back.
        for (int l = 0; l < layers; ++l)
            values[static_cast<std::size_t>(l)] = data[p + l * plane];
        cv::Mat row(1, layers, CV_64F, values.data());
        cv::GaussianBlur(row, row, cv::Size(k, 1), sigma, 0.0, cv::BORDER_REPLICATE);
        for (int l = 0; l < layers; ++l)
            data[p + l * plane] = values[static_cast<std::size_t>(l)];
    }
    return result;
}

void blur_byte_buffer(unsigned char* buffer, int rows, int cols, double sigma)
{
    if (!buffer || rows <= 0 || cols <= 0)
        return;
    cv::Mat plane(rows, cols, CV_8U, buffer);
    const int k = gaussian_kernel_size(sigma);
    cv::GaussianBlur(plane, plane, cv::Size(k, k), sigma, sigma, cv::BORDER_REPLICATE);
}

} // namespace OrvixVisionLib
