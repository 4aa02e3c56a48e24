/*
 * Computes Euclidean and city-block distance maps of byte images, either kept in an object or
 * written into a caller's array. On an object, calculate hands layer 0 of the stored image to
 * OpenCV and keeps the result; replace_image alone leaves the earlier map, so calculate must
 * follow before image and map agree. The static transforms hold no state: the Euclidean one wraps
 * cv::distanceTransform, the city-block ones seed an array and relax it in city_block_passes. The
 * neighbourhood masks reduce their input to 0/1 bytes, run one of these transforms towards 1 and
 * threshold the distances.
 */
#include "Vision/OrvixVisionLib/Segmentation/VDistanceTransform.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayF.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <opencv2/imgproc.hpp>

#include <cstddef>

namespace OrvixVisionLib {

namespace {

// Layer 0 of the image as an 8-bit OpenCV matrix over the image's own bytes.
cv::Mat layer_zero(const VImage& image)
{
    // The matrix neither copies nor owns the bytes, so the image must outlive it. The const_cast
    // only satisfies the constructor; callers use the result as a source.
    return cv::Mat(image.inq_no_rows(), image.inq_no_cols(), CV_8UC1,
                   const_cast<unsigned char*>(image.inq_data_ptr()));
}

// The 0/1 image of a double array: 1 where the element, converted to a byte
// (rounded, saturated), is above 0.
VImage positive_bytes(const VArray& in)
{
    const VImage bytes(in);
    VImage out;
    if (bytes.is_empty() || !out.zeros(bytes.inq_no_rows(), bytes.inq_no_cols(), 1))
        return out;
    const int n = out.inq_no_pixels();
    for (int i = 0; i < n; ++i)
        out.set(i, bytes.inq(i) > 0 ? 1 : 0);
    return out;
}

// The two raster passes of the city-block transforms. relax(i, j) offers
// pixel j's value to its neighbour i (linear indices); the visiting order is
// the forward pass (first row left to right; then every row: its first
// pixel from above, the others from above and then from the left) and the
// backward pass (the mirror image).
template <typename Relax>
void city_block_passes(int rows, int cols, Relax relax)
{
    const auto at = [cols](int r, int c) { return r * cols + c; };
    // The first row has no row above it. Both dimensions must be at least 1, which the callers
    // ensure by returning early on an empty image.
    for (int c = 1; c < cols; ++c)
        relax(at(0, c), at(0, c - 1));
    for (int r = 1; r < rows; ++r) {
        relax(at(r, 0), at(r - 1, 0));
        for (int c = 1; c < cols; ++c) {
            relax(at(r, c), at(r - 1, c));
            relax(at(r, c), at(r, c - 1));
        }
    }
    for (int c = cols - 2; c >= 0; --c)
        relax(at(rows - 1, c), at(rows - 1, c + 1));
    for (int r = rows - 2; r >= 0; --r) {
        relax(at(r, cols - 1), at(r + 1, cols - 1));
        for (int c = cols - 2; c >= 0; --c) {
            relax(at(r, c), at(r + 1, c));
            relax(at(r, c), at(r, c + 1));
        }
    }
}

// A nearest-pixel array must be rows x cols x 1; reports otherwise.
bool nearest_fits(const VArrayInt* nearest, int rows, int cols, const char* method)
{
    if (!nearest)
        return true;
    if (nearest->inq_no_rows() == rows && nearest->inq_no_cols() == cols && nearest->inq_no_layers() == 1)
        return true;
    report_diagnostic("VDistanceTransform::%s -- optional argument out_arg_min has wrong size", method);
    return false;
}

} // namespace

VDistanceTransform::VDistanceTransform() = default;

VDistanceTransform::~VDistanceTransform() = default;

void VDistanceTransform::set_image(const VArray& array)
{
    replace_image(array);
    calculate();
}

void VDistanceTransform::set_image(const VImage& image_in)
{
    replace_image(image_in);
    calculate();
}

void VDistanceTransform::replace_image(const VArray& array)
{
    image = std::make_unique<VImage>(array);
}

void VDistanceTransform::replace_image(const VImage& image_in)
{
    image = std::make_unique<VImage>(image_in);
}

void VDistanceTransform::calculate()
{
    // Dropped before the check so that an empty image leaves no map instead of the one from the
    // previous image.
    distance_map.reset();
    if (!image || image->is_empty())
        return;
    cv::Mat result;
    cv::distanceTransform(layer_zero(*image), result, cv::DIST_L2, cv::DIST_MASK_5, CV_32F);
    distance_map = std::make_unique<VArray>(result);
}

VArray VDistanceTransform::inq_distance_map() const
{
    return distance_map ? *distance_map : VArray();
}

VArray VDistanceTransform::inq_image() const
{
    return image ? VArray(*image) : VArray();
}

VArray& VDistanceTransform::calculate_distance_map(VArray& out, const VArray& in)
{
    VDistanceTransform transform;
    transform.set_image(in);
    out = transform.inq_distance_map();
    return out;
}

VArrayF& VDistanceTransform::calculate_L2_distance_transform(VArrayF& out, const VImage& image_in,
                                                               unsigned char value, int mask_size)
{
    out.clear();
    if (mask_size != 0 && mask_size != 3 && mask_size != 5) {
        report_diagnostic("VDistanceTransform::calculate_L2_distance_transform -- mask size %d is not 0, 3 or 5",
                          mask_size);
        return out;
    }
    if (image_in.is_empty())
        return out;
    const int rows = image_in.inq_no_rows(), cols = image_in.inq_no_cols();
    VImage binary;
    const VImage* source = &image_in;
    // OpenCV measures to the nearest zero byte, so any other target value is first turned into 0:
    // with value 7 the bytes 0 7 9 become 1 0 1.
    if (value != 0) {
        if (!binary.zeros(rows, cols, 1))
            return out;
        for (int i = 0; i < rows * cols; ++i)
            binary.set(i, image_in.inq(i) == value ? 0 : 1);
        source = &binary;
    }
    if (!out.zeros(rows, cols, 1))
        return out;
    // Wraps the buffer that zeros has just sized; OpenCV keeps a destination whose size and type
    // already match, so normally no copy is needed.
    cv::Mat result(rows, cols, CV_32FC1, out.inq_data_ptr());
    cv::distanceTransform(layer_zero(*source), result, cv::DIST_L2, mask_size, CV_32F);
    // OpenCV writes into the array's own buffer when the sizes agree; copy
    // back should it ever have reallocated.
    if (result.ptr<float>() != out.inq_data_ptr())
        out.convert_from_cv_mat(result);
    return out;
}

// The comparison is strict: radius 1 keeps just the set pixels themselves, radius 2 adds their
// four direct neighbours, and 0 or less keeps none.
VImage& VDistanceTransform::calculate_L1_neighbourhood_mask(VImage& out, const VArray& in, int radius)
{
    out.clear();
    VArray distances;
    calculate_L1_distance_transform(distances, positive_bytes(in), 1);
    if (distances.is_empty() || !out.zeros(distances.inq_no_rows(), distances.inq_no_cols(), 1))
        return out;
    // The distances are whole numbers: the comparison is that of VArrayInt.
    for (int i = 0; i < distances.inq_length(); ++i)
        out.set(i, static_cast<int>(distances(i)) < radius ? 1 : 0);
    return out;
}

VImage& VDistanceTransform::calculate_L2_neighbourhood_mask(VImage& out, const VArray& in, int radius)
{
    out.clear();
    VArrayF distances;
    calculate_L2_distance_transform(distances, positive_bytes(in), 1, 3);
    if (distances.is_empty() || !out.zeros(distances.inq_no_rows(), distances.inq_no_cols(), 1))
        return out;
    // Dropping the fraction does not change the outcome for a whole radius: with radius 3, 2.8
    // becomes 2 and passes, 3.1 becomes 3 and fails.
    for (int i = 0; i < distances.inq_length(); ++i)
        out.set(i, static_cast<int>(distances(i)) < radius ? 1 : 0);
    return out;
}

VArray& VDistanceTransform::calculate_L1_distance_transform(VArray& out, const VImage& image_in,
                                                              unsigned char value, VArrayInt* nearest)
{
    out.clear();
    const int rows = image_in.inq_no_rows(), cols = image_in.inq_no_cols();
    if (!nearest_fits(nearest, rows, cols, "calculate_L1_distance_transform") || image_in.is_empty())
        return out;
    if (!out.zeros(rows, cols, 1))
        return out;
    // The largest city-block distance inside the image is rows + cols - 2, so this start value
    // marks a pixel as not reached. It never spreads, because far + 1 is not below far.
    const double far = static_cast<double>(rows) + cols;
    double* d = out.inq_data_ptr();
    const int n = rows * cols;
    for (int i = 0; i < n; ++i)
        d[i] = image_in.inq(i) == value ? 0.0 : far;
    int* index = nearest ? nearest->inq_ptr(0) : nullptr;
    if (index)
        for (int i = 0; i < n; ++i)
            index[i] = i;
    city_block_passes(rows, cols, [&](int i, int j) {
        // Strictly less, so on a tie the pixel found first keeps its place in index. For one row
        // of 4 with the target in column 2, far is 5 and the start is 5 5 0 5; the forward pass
        // gives 5 5 0 1, the backward pass 2 1 0 1.
        if (d[j] + 1.0 < d[i]) {
            d[i] = d[j] + 1.0;
            if (index)
                index[i] = index[j];
        }
    });
    return out;
}

VArrayInt& VDistanceTransform::calculate_signed_L1_distance_transform(VArrayInt& out, const VImage& image_in,
                                                                        VArrayInt* nearest)
{
    out.clear();
    const int rows = image_in.inq_no_rows(), cols = image_in.inq_no_cols();
    if (!nearest_fits(nearest, rows, cols, "calculate_signed_L1_distance_transform") || image_in.is_empty())
        return out;
    if (!out.zeros(rows, cols, 1))
        return out;
    const int far = rows + cols;
    int* d = out.inq_ptr(0);
    const int n = rows * cols;
    // The sign marks the kind of pixel and no value ever becomes 0, so the passes can tell from a
    // neighbour's sign whether it is of the other kind.
    for (int i = 0; i < n; ++i)
        d[i] = image_in.inq(i) != 0 ? far : -far;
    int* index = nearest ? nearest->inq_ptr(0) : nullptr;
    if (index)
        for (int i = 0; i < n; ++i)
            index[i] = i;
    // Bytes 0 0 5 5 start as -5 -5 5 5; the forward pass gives -5 -5 1 2, the backward pass -2 -1
    // 1 2, with nearest indices 2 2 1 1.
    city_block_passes(rows, cols, [&](int i, int j) {
        const int v = d[j];
        if (image_in.inq(i) != 0) {
            if (v + 1 < d[i]) {
                // A negative neighbour is of the other kind, so the distance is 1 and j itself is
                // the nearest pixel; index[j] could name a pixel of i's own kind.
                d[i] = v < 0 ? 1 : v + 1;
                if (index)
                    index[i] = v < 0 ? j : index[j];
            }
        } else if (d[i] < v - 1) {
            d[i] = v >= 1 ? -1 : v - 1;
            if (index)
                index[i] = v >= 1 ? j : index[j];
        }
    });
    return out;
}

} // namespace OrvixVisionLib
