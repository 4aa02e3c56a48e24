#pragma once

// The dlib side of the hair network: its own input layer (three colour
// channels and two position channels), its binary log loss whose label is an
// 8-bit probability image, and the network type. Included only by .cpp files
// and tests, never by other headers.

#include "Vision/OrvixFaceLib/HairPrior/HairClassNet.h"

#include <dlib/dnn.h>

#include <cmath>
#include <iostream>
#include <iterator>
#include <string>

namespace OrvixFaceLib {

// Channels 0-2: (red - 122.782) / 256, (green - 117.001) / 256,
// (blue - 104.298) / 256. Channels 3 and 4: the pixel's position within the
// sample's rectangle divided by the frame height 640, minus 0.5; the column
// and row fractions j / cols and i / rows are formed in single precision, the
// rest in double.
class input_rgbxy
{
public:
    typedef rgbxy input_type;

    template <typename forward_iterator>
    void to_tensor(forward_iterator ibegin, forward_iterator iend, dlib::resizable_tensor& data) const
    {
        DLIB_CASSERT(std::distance(ibegin, iend) > 0);
        const long rows = ibegin->image.inq_no_rows();
        const long cols = ibegin->image.inq_no_cols();
        for (forward_iterator i = ibegin; i != iend; ++i)
            DLIB_CASSERT(i->image.inq_no_rows() == rows && i->image.inq_no_cols() == cols &&
                             i->image.inq_no_layers() == 3,
                         "every sample needs three layers and the first sample's size");
        data.set_size(std::distance(ibegin, iend), 5, rows, cols);
        float* out = data.host();
        const float column_step = 1.0f / static_cast<float>(cols);
        const float row_step = 1.0f / static_cast<float>(rows);
        const std::size_t plane = static_cast<std::size_t>(rows * cols);
        for (forward_iterator s = ibegin; s != iend; ++s, out += 5 * plane) {
            const double left = s->rect.centre.x - s->rect.width / 2.0;
            const double right = s->rect.centre.x + s->rect.width / 2.0;
            const double top = s->rect.centre.y - s->rect.height / 2.0;
            const double bottom = s->rect.centre.y + s->rect.height / 2.0;
            const unsigned char* red = s->image.inq_data_ptr();
            const unsigned char* green = red + plane;
            const unsigned char* blue = green + plane;
            for (long i = 0; i < rows; ++i) {
                const float fi = static_cast<float>(i) * row_step;
                const float y = static_cast<float>((top + (bottom - top) * fi) * 0.0015625 - 0.5);
                for (long j = 0; j < cols; ++j) {
                    const std::size_t at = static_cast<std::size_t>(i * cols + j);
                    const float fj = static_cast<float>(j) * column_step;
                    out[at] = static_cast<float>((red[at] - 122.782) / 256.0);
                    out[at + plane] = static_cast<float>((green[at] - 117.001) / 256.0);
                    out[at + 2 * plane] = static_cast<float>((blue[at] - 104.298) / 256.0);
                    out[at + 3 * plane] = static_cast<float>((left + (right - left) * fj) * 0.0015625 - 0.5);
                    out[at + 4 * plane] = y;
                }
            }
        }
    }

    friend void serialize(const input_rgbxy&, std::ostream& out) { dlib::serialize(std::string("input_rgbxy"), out); }

    friend void deserialize(input_rgbxy&, std::istream& in)
    {
        std::string version;
        dlib::deserialize(version, in);
        if (version != "input_rgbxy")
            throw dlib::serialization_error("Unexpected version found while deserializing dlib::input_rgbxy.");
    }

    friend std::ostream& operator<<(std::ostream& out, const input_rgbxy&)
    {
        out << "input_rgbxy";
        return out;
    }

    friend void to_xml(const input_rgbxy&, std::ostream& out) { out << "<input_rgbxy/>"; }
};

// The label of a raw output q: 255 / (1 + e^-q), truncated, within 0-255.
inline unsigned char hair_label_of(float q)
{
    const double v = 255.0 / (1.0 + std::exp(-static_cast<double>(q)));
    if (!(v > 0.0))
        return 0;
    return v >= 255.0 ? 255 : static_cast<unsigned char>(v);
}

// Binary log loss over a one-value-per-block output; the label of a sample
// is a one-layer 8-bit image of the output's size (training: above 127 is
// hair).
class loss_binary_log_vimage_
{
public:
    typedef OrvixVisionLib::VImage training_label_type;
    typedef OrvixVisionLib::VImage output_label_type;

    template <typename SUB_TYPE, typename label_iterator>
    static void to_label(const dlib::tensor& input_tensor, const SUB_TYPE& sub, label_iterator iter)
    {
        const dlib::tensor& output_tensor = sub.get_output();
        DLIB_CASSERT(output_tensor.k() == 1);
        DLIB_CASSERT(input_tensor.num_samples() == output_tensor.num_samples());
        const float* const values = output_tensor.host();
        const long rows = output_tensor.nr();
        const long cols = output_tensor.nc();
        for (long n = 0; n < output_tensor.num_samples(); ++n, ++iter) {
            OrvixVisionLib::VImage label(static_cast<int>(rows), static_cast<int>(cols), 1);
            unsigned char* to = label.inq_data_ptr();
            for (long r = 0; r < rows; ++r)
                for (long c = 0; c < cols; ++c)
                    to[r * cols + c] = hair_label_of(values[dlib::tensor_index(output_tensor, n, 0, r, c)]);
            *iter = std::move(label);
        }
    }

    template <typename const_label_iterator, typename SUBNET>
    double compute_loss_value_and_gradient(const dlib::tensor& input_tensor, const_label_iterator truth,
                                           SUBNET& sub) const
    {
        const dlib::tensor& output_tensor = sub.get_output();
        dlib::tensor& grad = sub.get_gradient_input();
        DLIB_CASSERT(input_tensor.num_samples() != 0);
        DLIB_CASSERT(input_tensor.num_samples() == output_tensor.num_samples());
        DLIB_CASSERT(output_tensor.k() == 1);
        const long rows = output_tensor.nr();
        const long cols = output_tensor.nc();
        const double scale = 1.0 / static_cast<double>(output_tensor.num_samples() * rows * cols);
        const float* const out = output_tensor.host();
        float* const g = grad.host();
        double loss = 0.0;
        for (long n = 0; n < output_tensor.num_samples(); ++n, ++truth) {
            DLIB_CASSERT(truth->inq_no_rows() == rows && truth->inq_no_cols() == cols,
                         "the label image must have the output's size");
            for (long r = 0; r < rows; ++r)
                for (long c = 0; c < cols; ++c) {
                    const std::size_t at = dlib::tensor_index(output_tensor, n, 0, r, c);
                    const double y = truth->inq(static_cast<int>(r), static_cast<int>(c)) > 127 ? 1.0 : -1.0;
                    const double temp = dlib::log1pexp(-y * out[at]);
                    loss += scale * temp;
                    g[at] = static_cast<float>(scale * -y / (1.0 + std::exp(y * out[at])));
                }
        }
        return loss;
    }

    friend void serialize(const loss_binary_log_vimage_&, std::ostream& out)
    {
        dlib::serialize(std::string("loss_binary_log_vimage_"), out);
    }

    // Networks trained with the older label forms carry their tags; they are
    // read exactly like this one.
    friend void deserialize(loss_binary_log_vimage_&, std::istream& in)
    {
        std::string version;
        dlib::deserialize(version, in);
        if (version != "loss_binary_log_vimage_" && version != "loss_binary_log_image_" &&
            version != "loss_binary_log_image_center_") {
            std::cout << "Problem\n";
            throw dlib::serialization_error("Unexpected version found while deserializing dlib::loss_binary_log_vimage.");
        }
    }

    friend std::ostream& operator<<(std::ostream& out, const loss_binary_log_vimage_&)
    {
        out << "loss_binary_log_vimage";
        return out;
    }

    friend void to_xml(const loss_binary_log_vimage_&, std::ostream& out) { out << "<loss_binary_log_vimage/>"; }
};

template <typename SUBNET>
using loss_binary_log_vimage = dlib::add_loss_layer<loss_binary_log_vimage_, SUBNET>;

// Input to output: three stages of 5 x 5 convolution (6, 16, 32 filters),
// ReLU and 2 x 2 max pooling, two 7 x 7 convolutions (120, 84) with ReLU, and
// a 1 x 1 convolution to one value per 8 x 8 block.
using hair_class_net_type = loss_binary_log_vimage<
    dlib::con<1, 1, 1, 1, 1,
    dlib::relu<dlib::con<84, 7, 7, 1, 1,
    dlib::relu<dlib::con<120, 7, 7, 1, 1,
    dlib::max_pool<2, 2, 2, 2, dlib::relu<dlib::con<32, 5, 5, 1, 1,
    dlib::max_pool<2, 2, 2, 2, dlib::relu<dlib::con<16, 5, 5, 1, 1,
    dlib::max_pool<2, 2, 2, 2, dlib::relu<dlib::con<6, 5, 5, 1, 1,
    input_rgbxy>>>>>>>>>>>>>>>;

struct HairClassNet::Net
{
    hair_class_net_type net;
};

} // namespace OrvixFaceLib
