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
