#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace OrvixVisionLib {
class VArray;
class VArrayF;
class VImage;
} // namespace OrvixVisionLib

namespace BodySculpting {

// A tensor fed to or fetched from a network graph: 32-bit floats or bytes,
// stored densely in row-major order of its shape (the last dimension
// fastest), as the graphs lay out their tensors ([1, rows, cols, layers] for
// an image, batch 1).
class GraphTensor
{
public:
    enum class ElementType
    {
        Float,
        Byte
    };

    // The empty float tensor: rank 0, no elements.
    GraphTensor() = default;
    // A zero-filled tensor of the given shape; a negative extent counts as 0.
    GraphTensor(ElementType type, std::vector<int> shape);

    ElementType inq_type() const { return type; }
    const std::vector<int>& inq_shape() const { return shape; }
    int inq_rank() const { return int(shape.size()); }
    std::size_t inq_no_elements() const { return count; }
    bool is_empty() const { return count == 0; }

    // The element buffers; only the one of the tensor's type holds data.
    float* inq_floats() { return floats.data(); }
    const float* inq_floats() const { return floats.data(); }
    uint8_t* inq_bytes() { return bytes.data(); }
    const uint8_t* inq_bytes() const { return bytes.data(); }

    // Element i of either type as a double.
    double inq_value(std::size_t i) const;

private:
    ElementType type = ElementType::Float;
    std::vector<int> shape;
    std::size_t count = 0;
    std::vector<float> floats;
    std::vector<uint8_t> bytes;
};

// Element (r, c, l) of the array to index [0, r, c, l] of a float tensor of
// shape [1, rows, cols, layers].
GraphTensor tensor_from_array(const OrvixVisionLib::VArrayF& array);
// The image's bytes as a byte tensor [1, rows, cols, layers].
GraphTensor tensor_from_image(const OrvixVisionLib::VImage& image);
// Shape [r, c] gives an r x c array, [r, c, l] r x c x l and [1, h, w, c]
// h x w x c; any other shape gives the empty array.
OrvixVisionLib::VArray array_from_tensor(const GraphTensor& tensor);
// Shape [1, n] gives one row of n values and [1, h, w, c] h x w x c; any
// other shape gives the empty array.
OrvixVisionLib::VArrayF float_array_from_tensor(const GraphTensor& tensor);
// Shape [1, h, w, c] gives an h x w x c image (float values saturated as the
// image saturates: above 255 to 255, negative and NaN to 0, the rest
// truncated); any other shape gives the empty image.
OrvixVisionLib::VImage image_from_tensor(const GraphTensor& tensor);

} // namespace BodySculpting
