/*
 * Converts between network tensors and the vision library's arrays and images. Tensors keep their
 * elements in row-major order with the layer index fastest, while arrays and images are addressed
 * by row, column and layer, so conversions go element by element and not by block copy. Outgoing
 * tensors get a leading extent of 1; incoming ones are checked for a supported shape first, and an
 * unsupported or empty tensor gives an empty result.
 */
#include "AuthoringTools/BodySculpting/Fitting/GraphTensor.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayF.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace BodySculpting {

using OrvixVisionLib::VArray;
using OrvixVisionLib::VArrayF;
using OrvixVisionLib::VImage;

// Negative extents are clamped to 0 in the stored shape too, so shape and element count agree: {1,
// 4, -1, 3} becomes {1, 4, 0, 3} with no elements. An empty shape leaves the count at 1. Only the
// buffer of the chosen element type is filled.
GraphTensor::GraphTensor(ElementType type, std::vector<int> shape_in) : type(type), shape(std::move(shape_in))
{
    count = 1;
    for (int& extent : shape)
    {
        extent = std::max(extent, 0);
        count *= std::size_t(extent);
    }
    if (type == ElementType::Float)
        floats.assign(count, 0.0f);
    else
        bytes.assign(count, 0);
}

double GraphTensor::inq_value(std::size_t i) const
{
    return type == ElementType::Float ? double(floats[i]) : double(bytes[i]);
}

namespace {

// An image-shaped tensor [1, h, w, c] gives h, w and c.
bool image_shape(const GraphTensor& tensor, int& rows, int& cols, int& layers)
{
    // Refuses a leading extent other than 1, so several images in one tensor are not silently cut
    // to the first. On failure the outputs are left unchanged.
    const std::vector<int>& shape = tensor.inq_shape();
    if (shape.size() != 4 || shape[0] != 1)
        return false;
    rows = shape[1];
    cols = shape[2];
    layers = shape[3];
    return true;
}

// Copies the tensor's elements, read as rows x cols x layers in row-major
// order, into the array's planar layout.
template <class Array>
void fill_array(const GraphTensor& tensor, int rows, int cols, int layers, Array& array)
{
    // The running index equals (r * cols + c) * layers + l. With 2 columns and 3 layers, element
    // (1, 0, 2) is number 8. The callers take the extents from the tensor's own shape, which keeps
    // the index within its element count.
    std::size_t i = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            for (int l = 0; l < layers; ++l, ++i)
                array(r, c, l) = std::remove_reference_t<decltype(array(r, c, l))>(tensor.inq_value(i));
}

// Writes the array's elements (r, c, l) in row-major order, layers fastest.
template <class Array, class Element, class Read>
void fill_tensor(const Array& array, Element* out, Read read)
{
    // The output must have room for rows * cols * layers elements; both callers size the tensor
    // from the same array. The loop order matches fill_array, so a round trip keeps every element
    // in place.
    for (int r = 0; r < array.inq_no_rows(); ++r)
        for (int c = 0; c < array.inq_no_cols(); ++c)
            for (int l = 0; l < array.inq_no_layers(); ++l)
                *out++ = read(array, r, c, l);
}

uint8_t saturated_byte(double v)
{
    // Fractions are cut off, not rounded: 254.9 gives 254. NaN fails both comparisons and ends as
    // 0, which avoids an undefined conversion to a byte.
    if (v > 255.0)
        return 255;
    if (v >= 0.0)
        return uint8_t(v);
    return 0;
}

} // namespace

GraphTensor tensor_from_array(const VArrayF& array)
{
    GraphTensor tensor(GraphTensor::ElementType::Float,
                       {1, array.inq_no_rows(), array.inq_no_cols(), array.inq_no_layers()});
    fill_tensor(array, tensor.inq_floats(), [](const VArrayF& a, int r, int c, int l) { return a(r, c, l); });
    return tensor;
}

GraphTensor tensor_from_image(const VImage& image)
{
    GraphTensor tensor(GraphTensor::ElementType::Byte,
                       {1, image.inq_no_rows(), image.inq_no_cols(), image.inq_no_layers()});
    fill_tensor(image, tensor.inq_bytes(), [](const VImage& a, int r, int c, int l) { return *a.inq_ptr(r, c, l); });
    return tensor;
}

VArray array_from_tensor(const GraphTensor& tensor)
{
    const std::vector<int>& shape = tensor.inq_shape();
    int rows = 0, cols = 0, layers = 1;
    // Two extents are read as a single layer, and three as rows, columns and layers without a
    // leading 1. Four need the leading 1, and other ranks give an empty array.
    if (shape.size() == 2)
    {
        rows = shape[0];
        cols = shape[1];
    }
    else if (shape.size() == 3)
    {
        rows = shape[0];
        cols = shape[1];
        layers = shape[2];
    }
    else if (!image_shape(tensor, rows, cols, layers))
        return VArray();
    if (tensor.is_empty())
        return VArray();
    VArray array(rows, cols, layers);
    fill_array(tensor, rows, cols, layers, array);
    return array;
}

VArrayF float_array_from_tensor(const GraphTensor& tensor)
{
    const std::vector<int>& shape = tensor.inq_shape();
    int rows = 0, cols = 0, layers = 1;
    // Stricter than array_from_tensor: two extents are taken only as one row of values, {1, n},
    // and three extents are refused.
    if (shape.size() == 2 && shape[0] == 1)
    {
        rows = 1;
        cols = shape[1];
    }
    else if (!image_shape(tensor, rows, cols, layers))
        return VArrayF();
    if (tensor.is_empty())
        return VArrayF();
    VArrayF array(rows, cols, layers);
    fill_array(tensor, rows, cols, layers, array);
    return array;
}

VImage image_from_tensor(const GraphTensor& tensor)
{
    int rows = 0, cols = 0, layers = 0;
    if (!image_shape(tensor, rows, cols, layers) || tensor.is_empty())
        return VImage();
    VImage image(rows, cols, layers);
    // Bytes are copied as they are. Floats are clamped but not rescaled, so they must already lie
    // on the 0 to 255 scale: 200.6 becomes 200 and -3 becomes 0.
    std::size_t i = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            for (int l = 0; l < layers; ++l, ++i)
                *image.inq_ptr(r, c, l) = tensor.inq_type() == GraphTensor::ElementType::Byte
                                              ? tensor.inq_bytes()[i]
                                              : saturated_byte(tensor.inq_floats()[i]);
    return image;
}

} // namespace BodySculpting
