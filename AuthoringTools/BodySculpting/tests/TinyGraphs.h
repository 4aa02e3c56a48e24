#pragma once

// Small frozen graphs built by the tests with the program's graph message
// classes, the files they are stored in (".pb" and ".zsd"), and the plain
// convolution that checks what the networks compute.

#include "AuthoringTools/BodySculpting/Fitting/VTensorflowModelBase.h"
#include "AuthoringTools/BodySculpting/tests/ModelContainerTestSupport.h"

#include "tensorflow/core/framework/graph.pb.h"

#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

namespace tiny_graphs {

// A model whose runs the tests call directly.
class TinyGraphModel : public BodySculpting::VTensorflowModelBase
{
public:
    using BodySculpting::VTensorflowModelBase::VTensorflowModelBase;
    using BodySculpting::VTensorflowModelBase::run_session;
};

inline tensorflow::NodeDef& add_node(tensorflow::GraphDef& graph, const std::string& name, const std::string& op,
                                     std::initializer_list<std::string> inputs = {})
{
    tensorflow::NodeDef& node = *graph.add_node();
    node.set_name(name);
    node.set_op(op);
    for (const std::string& input : inputs)
        node.add_input(input);
    return node;
}

inline void set_type(tensorflow::NodeDef& node, const std::string& key, tensorflow::DataType type)
{
    (*node.mutable_attr())[key].set_type(type);
}

// An input of the given element type; -1 marks an extent left open.
inline void add_placeholder(tensorflow::GraphDef& graph, const std::string& name, tensorflow::DataType type,
                            const std::vector<int64_t>& shape)
{
    tensorflow::NodeDef& node = add_node(graph, name, "Placeholder");
    set_type(node, "dtype", type);
    tensorflow::TensorShapeProto& proto = *(*node.mutable_attr())["shape"].mutable_shape();
    for (int64_t extent : shape)
        proto.add_dim()->set_size(extent);
}

// A float constant, its values packed little-endian in row-major order.
inline void add_const(tensorflow::GraphDef& graph, const std::string& name, const std::vector<float>& values,
                      const std::vector<int64_t>& shape)
{
    tensorflow::NodeDef& node = add_node(graph, name, "Const");
    set_type(node, "dtype", tensorflow::DT_FLOAT);
    tensorflow::TensorProto& tensor = *(*node.mutable_attr())["value"].mutable_tensor();
    tensor.set_dtype(tensorflow::DT_FLOAT);
    for (int64_t extent : shape)
        tensor.mutable_tensor_shape()->add_dim()->set_size(extent);
    tensor.set_tensor_content(std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float)));
}

// A 32-bit integer scalar constant.
inline void add_int_const(tensorflow::GraphDef& graph, const std::string& name, int32_t value)
{
    tensorflow::NodeDef& node = add_node(graph, name, "Const");
    set_type(node, "dtype", tensorflow::DT_INT32);
    tensorflow::TensorProto& tensor = *(*node.mutable_attr())["value"].mutable_tensor();
    tensor.set_dtype(tensorflow::DT_INT32);
    tensor.add_int_val(value);
}

inline void add_cast(tensorflow::GraphDef& graph, const std::string& name, const std::string& input,
                     tensorflow::DataType from, tensorflow::DataType to)
{
    tensorflow::NodeDef& node = add_node(graph, name, "Cast", {input});
    set_type(node, "SrcT", from);
    set_type(node, "DstT", to);
}

// The weights of one convolution: filter kh x kw x in x out (height, width,
// input channel, output channel, the last fastest) and one bias per output.
struct ConvWeights
{
    int kh = 1, kw = 1, in = 1, out = 1;
    std::vector<float> filter;
    std::vector<float> bias;

    float& at(int i, int j, int c, int o) { return filter[size_t(((i * kw + j) * in + c) * out + o)]; }
    float at(int i, int j, int c, int o) const { return filter[size_t(((i * kw + j) * in + c) * out + o)]; }
};

// Weights drawn uniformly from [-1, 1] by a seeded generator.
inline ConvWeights seeded_conv(int kh, int kw, int in, int out, unsigned seed)
{
    ConvWeights w{kh, kw, in, out, std::vector<float>(size_t(kh * kw * in * out)), std::vector<float>(size_t(out))};
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (float& v : w.filter)
        v = uniform(random);
    for (float& v : w.bias)
        v = uniform(random);
    return w;
}

// n values drawn uniformly from [low, high) by a seeded generator.
inline std::vector<float> seeded_values(size_t n, unsigned seed, float low, float high)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(low, high);
    std::vector<float> out(n);
    for (float& v : out)
        v = uniform(random);
    return out;
}

// A stride-1 convolution with "SAME" padding of `input` (NHWC) followed by a
// bias addition: "<prefix>/Conv2D" with its constants, then the BiasAdd node
// `output` (a separate name, as the networks' outputs are named).
inline void add_conv_block(tensorflow::GraphDef& graph, const std::string& input, const ConvWeights& w,
                           const std::string& prefix, const std::string& output)
{
    add_const(graph, prefix + "/weights", w.filter, {w.kh, w.kw, w.in, w.out});
    add_const(graph, prefix + "/biases", w.bias, {w.out});
    tensorflow::NodeDef& conv = add_node(graph, prefix + "/Conv2D", "Conv2D", {input, prefix + "/weights"});
    set_type(conv, "T", tensorflow::DT_FLOAT);
    (*conv.mutable_attr())["padding"].set_s("SAME");
    (*conv.mutable_attr())["data_format"].set_s("NHWC");
    auto* strides = (*conv.mutable_attr())["strides"].mutable_list();
    for (int i = 0; i < 4; ++i)
        strides->add_i(1);
    tensorflow::NodeDef& bias = add_node(graph, output, "BiasAdd", {prefix + "/Conv2D", prefix + "/biases"});
    set_type(bias, "T", tensorflow::DT_FLOAT);
    (*bias.mutable_attr())["data_format"].set_s("NHWC");
}

// The plain convolution: rows x cols x in (row-major, channels fastest) in,
// rows x cols x out out; odd kernels centred, zeros beyond the border.
inline std::vector<float> reference_conv(const std::vector<float>& input, int rows, int cols, const ConvWeights& w)
{
    std::vector<float> out(size_t(rows * cols * w.out));
    const int top = (w.kh - 1) / 2, left = (w.kw - 1) / 2;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            for (int o = 0; o < w.out; ++o)
            {
                double sum = w.bias[size_t(o)];
                for (int i = 0; i < w.kh; ++i)
                    for (int j = 0; j < w.kw; ++j)
                    {
                        const int yy = y + i - top, xx = x + j - left;
                        if (yy < 0 || yy >= rows || xx < 0 || xx >= cols)
                            continue;
                        for (int c = 0; c < w.in; ++c)
                            sum += double(input[size_t((yy * cols + xx) * w.in + c)]) * w.at(i, j, c, o);
                    }
                out[size_t((y * cols + x) * w.out + o)] = float(sum);
            }
    return out;
}

// The skin network's interface: bytes "x" [1, rows, cols, 3] -> cast to
// floats -> 1 x 1 convolution with `w` -> cast to bytes "y" [1, rows, cols, 1].
inline tensorflow::GraphDef skin_graph(const ConvWeights& w)
{
    tensorflow::GraphDef graph;
    add_placeholder(graph, "x", tensorflow::DT_UINT8, {1, -1, -1, 3});
    add_cast(graph, "x_float", "x", tensorflow::DT_UINT8, tensorflow::DT_FLOAT);
    add_conv_block(graph, "x_float", w, "skin", "skin/BiasAdd");
    add_cast(graph, "y", "skin/BiasAdd", tensorflow::DT_FLOAT, tensorflow::DT_UINT8);
    return graph;
}

// The pose network's interface: float "norm_image_in" [1, rows, cols, 3] and
// five convolution outputs under their "/BiasAdd" names, each with its own
// channel count so that the tests tell them apart.
struct PoseGraph
{
    // Part maps: the input passed through (identity 1 x 1, no bias).
    ConvWeights part{1, 1, 3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}};
    ConvWeights polygon = seeded_conv(1, 1, 3, 2, 41);
    ConvWeights curve = seeded_conv(3, 3, 3, 4, 42);
    ConvWeights priority = seeded_conv(1, 1, 3, 5, 43);
    ConvWeights mask = seeded_conv(1, 1, 3, 1, 44);

    tensorflow::GraphDef graph() const
    {
        tensorflow::GraphDef g;
        add_placeholder(g, "norm_image_in", tensorflow::DT_FLOAT, {1, -1, -1, 3});
        add_conv_block(g, "norm_image_in", part, "pose/part_pred/block4", "pose/part_pred/block4/BiasAdd");
        add_conv_block(g, "norm_image_in", polygon, "pose/polygon_pred/block4", "pose/polygon_pred/block4/BiasAdd");
        add_conv_block(g, "norm_image_in", curve, "pose/curve_pred/block4", "pose/curve_pred/block4/BiasAdd");
        add_conv_block(g, "norm_image_in", priority, "pose/priority_pred/block4",
                       "pose/priority_pred/block4/BiasAdd");
        add_conv_block(g, "norm_image_in", mask, "pose/Conv2dmask_pred", "pose/Conv2dmask_pred/BiasAdd");
        return g;
    }
};

inline Bytes serialised(const tensorflow::GraphDef& graph)
{
    const std::string bytes = graph.SerializeAsString();
    return Bytes(bytes.begin(), bytes.end());
}

inline void write_pb(const std::string& path, const tensorflow::GraphDef& graph)
{
    write_file_bytes(path, serialised(graph));
}

// The graph in a model container, cut into `chunks` chunks of about equal size.
inline void write_zsd(const std::string& path, const tensorflow::GraphDef& graph, int chunks = 3)
{
    const Bytes bytes = serialised(graph);
    std::vector<int> sizes(size_t(chunks), int(bytes.size()) / chunks);
    write_file_bytes(path, container_bytes(make_chunks(cut(bytes, sizes))));
}

} // namespace tiny_graphs
