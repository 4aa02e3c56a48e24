#include "AuthoringTools/BodySculpting/Fitting/VTensorflowModelBase.h"

#include "AuthoringTools/BodySculpting/Fitting/ScrambledFileReader.h"
#include "Utility/Core/ZException.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Streams/ZRFile.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFileFunctions.h"

#include "tensorflow/core/framework/graph.pb.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl.h>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/dnn/layer.details.hpp>

#include <fcntl.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

namespace BodySculpting {

using OrvixVisionLib::VString;

namespace {

// The most bytes a graph may hold.
constexpr int graph_bytes_limit = 1 << 30;

const char* const no_session_message = "Must call allocate_session() before calling reconstruct or sample";

std::string load_failure_message(const VString& path)
{
    return "Failed to load compute graph at\n\"" + path.to_std_string() + "\"";
}

// ---- reading graph files ---------------------------------------------------

bool parse_with_limit(google::protobuf::io::ZeroCopyInputStream& input, google::protobuf::MessageLite& message)
{
    google::protobuf::io::CodedInputStream coded(&input);
    coded.SetTotalBytesLimit(graph_bytes_limit);
    message.Clear();
    return message.ParseFromCodedStream(&coded);
}

bool read_container(const VString& path, google::protobuf::MessageLite& message)
{
    ZRFile file;
    bool parsed = false;
    try
    {
        file.open(path.to_z_path());
        ScrambledFileReader reader(file);
        parsed = parse_with_limit(reader, message) && !reader.is_damaged();
    }
    catch (const ZException&)
    {
        // A missing file, a wrong magic or a read error: the load fails.
        parsed = false;
    }
    try
    {
        file.close();
    }
    catch (const ZException&)
    {
        parsed = false;
    }
    return parsed;
}

bool read_plain(const VString& path, google::protobuf::MessageLite& message)
{
    const int fd = ::open(path.to_z_path().inq_native_path().constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool parsed = false;
    {
        google::protobuf::io::FileInputStream input(fd);
        // A read error (a folder under the graph's name) is not the end of
        // the input.
        parsed = parse_with_limit(input, message) && input.GetErrno() == 0;
    }
    ::close(fd);
    return parsed;
}

// From the name's last dot on, the dot included; empty without a dot.
VString extension_of(const VString& path)
{
    return VString(path.to_z_path().inq_extension());
}

// ---- the network -------------------------------------------------------------

// Type conversions run as identities: the network computes in floats, and an
// output whose node produces bytes is converted when it is fetched.
class CastLayer : public cv::dnn::Layer
{
public:
    explicit CastLayer(const cv::dnn::LayerParams& params) : cv::dnn::Layer(params) {}

    static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params) { return cv::makePtr<CastLayer>(params); }

    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int, std::vector<cv::dnn::MatShape>& outputs,
                         std::vector<cv::dnn::MatShape>&) const override
    {
        outputs.assign(1, inputs.at(0));
        return false;
    }

    void forward(cv::InputArrayOfArrays inputs_arr, cv::OutputArrayOfArrays outputs_arr,
                 cv::OutputArrayOfArrays) override
    {
        std::vector<cv::Mat> inputs, outputs;
        inputs_arr.getMatVector(inputs);
        outputs_arr.getMatVector(outputs);
        inputs.at(0).copyTo(outputs.at(0));
    }
};

// Once per process: the type-conversion layer, and OpenCV's worker count set
// to the program's own OpenMP worker count, so that network runs and the
// program's parallel loops share the processors alike.
void prepare_dnn_module()
{
    static std::once_flag once;
    std::call_once(once, [] {
        cv::dnn::LayerFactory::registerLayer("Cast", &CastLayer::create);
        cv::setNumThreads(std::max(1, omp_get_max_threads()));
    });
}

// Operations the program cannot run. OpenCV would import some of them in a
// way that changes what the graph computes (training-time switches, or
// nothing at all), so a graph that uses one is refused when it is loaded.
const std::set<std::string>& refused_operations()
{
    static const std::set<std::string> ops = {"Switch", "Merge", "Square", "Rsqrt", "Log"};
    return ops;
}

// Operations that pass their first input on unchanged as far as the fetched
// values go: OpenCV drops them or fuses them into the layer before (a bias
// addition into its convolution), so their names are not layers of the net.
const std::set<std::string>& pass_through_operations()
{
    static const std::set<std::string> ops = {"BiasAdd", "Identity", "StopGradient", "Snapshot",
                                              "PlaceholderWithDefault"};
    return ops;
}

// "node:0" names output 0 of the node, as "node" does.
std::string node_name(const std::string& tensor_name)
{
    std::string name = tensor_name;
    if (!name.empty() && name[0] == '^')
        name.erase(0, 1);
    const auto colon = name.rfind(':');
    if (colon != std::string::npos && name.compare(colon, std::string::npos, ":0") == 0)
        name.erase(colon);
    return name;
}

} // namespace

class VTensorflowModelBase::Session
{
public:
    // Builds the network; false with the reason in `message` when the graph
    // cannot be run.
    bool create(tensorflow::GraphDef graph_in, std::string& message)
    {
        graph = std::move(graph_in);
        for (int i = 0; i < graph.node_size(); ++i)
        {
            const tensorflow::NodeDef& node = graph.node(i);
            if (refused_operations().count(node.op()))
            {
                message = "Unsupported operation " + node.op() + " in node \"" + node.name() + "\"";
                return false;
            }
            nodes[node.name()] = i;
        }
        if (!map_reduction_axes(message))
            return false;
        std::string bytes;
        if (!graph.SerializeToString(&bytes))
        {
            message = "The graph could not be serialised";
            return false;
        }
        try
        {
            net = cv::dnn::readNetFromTensorflow(bytes.data(), bytes.size());
            // Layers are made lazily: make each now, so that an operation
            // without a layer fails the load rather than the first run.
            for (const cv::String& name : net.getLayerNames())
                net.getLayer(name);
        }
        catch (const cv::Exception& e)
        {
            message = unsupported_message(e);
            return false;
        }
        catch (const std::exception& e)
        {
            message = e.what();
            return false;
        }
        if (net.empty())
        {
            message = "The graph holds no network";
            return false;
        }
        return true;
    }

    GraphRunStatus run(const std::vector<std::pair<std::string, GraphTensor>>& inputs,
                       const std::vector<std::string>& output_names, std::vector<GraphTensor>& outputs)
    {
        GraphRunStatus status;
        std::vector<cv::String> layers;
        for (const std::string& name : output_names)
        {
            std::string layer;
            if (!trace_to_layer(name, layer))
                return {false, "Output \"" + name + "\" is not in the graph"};
            layers.push_back(layer);
        }
        std::vector<GraphTensor> results;
        try
        {
            for (const auto& [name, tensor] : inputs)
                net.setInput(to_blob(tensor), node_name(name));
            if (layers.empty())
            {
                outputs.clear();
                return status;
            }
            std::vector<cv::Mat> blobs;
            net.forward(blobs, layers);
            for (size_t i = 0; i < blobs.size(); ++i)
                results.push_back(from_blob(blobs[i], produces_bytes(output_names[i])));
        }
        catch (const std::exception& e)
        {
            return {false, e.what()};
        }
        outputs = std::move(results);
        return status;
    }

private:
    // OpenCV runs image tensors channels first ([1, c, h, w]) and takes the
    // axis of ArgMax / ArgMin as it stands, while the graph counts it on
    // [1, h, w, c]: over an image tensor the axis is renumbered through a
    // constant of its own.
    bool map_reduction_axes(std::string& message)
    {
        static const int to_channels_first[4] = {0, 2, 3, 1};
        const int count = graph.node_size();
        for (int i = 0; i < count; ++i)
        {
            tensorflow::NodeDef& node = *graph.mutable_node(i);
            if ((node.op() != "ArgMax" && node.op() != "ArgMin") || node.input_size() < 2 ||
                !produces_image_tensor(node.input(0)))
                continue;
            int axis = 0;
            if (!constant_integer(node.input(1), axis) || axis < -4 || axis > 3)
            {
                message = "The axis of " + node.op() + " node \"" + node.name() + "\" is not a constant of an image axis";
                return false;
            }
            const int32_t mapped = to_channels_first[axis < 0 ? axis + 4 : axis];
            const std::string name = node.name() + "/channels_first_axis";
            node.set_input(1, name);
            tensorflow::NodeDef& constant = *graph.add_node();
            constant.set_name(name);
            constant.set_op("Const");
            (*constant.mutable_attr())["dtype"].set_type(tensorflow::DT_INT32);
            tensorflow::TensorProto& tensor = *(*constant.mutable_attr())["value"].mutable_tensor();
            tensor.set_dtype(tensorflow::DT_INT32);
            tensor.set_tensor_content(std::string(reinterpret_cast<const char*>(&mapped), sizeof(mapped)));
            nodes[name] = graph.node_size() - 1;
        }
        return true;
    }

    // The one value of an integer tensor, packed or listed; clamped to a
    // range that holds every axis.
    template <class Integer, class List>
    static bool single_integer(const tensorflow::TensorProto& tensor, const List& list, int& value)
    {
        const std::string& content = tensor.tensor_content();
        Integer v = 0;
        if (content.size() == sizeof(v))
            std::memcpy(&v, content.data(), sizeof(v));
        else if (content.empty() && list.size() == 1)
            v = list.Get(0);
        else
            return false;
        value = int(std::clamp<int64_t>(v, -5, 5));
        return true;
    }

    // The single integer of a constant node.
    bool constant_integer(const std::string& tensor_name, int& value) const
    {
        const auto found = nodes.find(node_name(tensor_name));
        if (found == nodes.end())
            return false;
        const tensorflow::NodeDef& node = graph.node(found->second);
        const auto attr = node.attr().find("value");
        if (node.op() != "Const" || attr == node.attr().end() || !attr->second.has_tensor())
            return false;
        const tensorflow::TensorProto& tensor = attr->second.tensor();
        if (tensor.dtype() == tensorflow::DT_INT32)
            return single_integer<int32_t>(tensor, tensor.int_val(), value);
        if (tensor.dtype() == tensorflow::DT_INT64)
            return single_integer<int64_t>(tensor, tensor.int64_val(), value);
        return false;
    }

    // Whether the named tensor is image-shaped ([1, h, w, c]): found by
    // walking back through operations that keep the shape of their first
    // input to the operation that made it.
    bool produces_image_tensor(const std::string& tensor_name) const
    {
        static const std::set<std::string> spatial = {
            "Conv2D", "DepthwiseConv2dNative", "Conv2DBackpropInput", "MaxPool", "AvgPool", "ResizeBilinear",
            "ResizeNearestNeighbor", "FusedBatchNorm", "FusedBatchNormV3", "SpaceToDepth", "DepthToSpace"};
        static const std::set<std::string> shape_keeping = {
            "BiasAdd", "Identity", "StopGradient", "Snapshot", "Cast", "Relu", "Relu6", "Elu", "LeakyRelu",
            "Sigmoid", "Tanh", "Softmax", "Add", "AddV2", "Sub", "Mul", "Maximum", "Minimum"};
        std::string name = node_name(tensor_name);
        for (int step = 0; step <= graph.node_size(); ++step)
        {
            const auto found = nodes.find(name);
            if (found == nodes.end())
                return false;
            const tensorflow::NodeDef& node = graph.node(found->second);
            if (spatial.count(node.op()))
                return true;
            if (node.op() == "Placeholder")
            {
                const auto shape = node.attr().find("shape");
                return shape != node.attr().end() && shape->second.has_shape() &&
                       shape->second.shape().dim_size() == 4;
            }
            if (!shape_keeping.count(node.op()) || node.input_size() == 0)
                return false;
            name = node_name(node.input(0));
        }
        return false;
    }

    // The layer of the net whose output is the named tensor, found by
    // following pass-through operations back to their first input.
    bool trace_to_layer(const std::string& tensor_name, std::string& layer) const
    {
        std::string name = node_name(tensor_name);
        for (int step = 0; step <= graph.node_size(); ++step)
        {
            if (net.getLayerId(name) >= 0)
            {
                layer = name;
                return true;
            }
            const auto found = nodes.find(name);
            if (found == nodes.end())
                return false;
            const tensorflow::NodeDef& node = graph.node(found->second);
            if (!pass_through_operations().count(node.op()) || node.input_size() == 0)
                return false;
            name = node_name(node.input(0));
        }
        return false;
    }

    // Whether the named node declares bytes as its output type.
    bool produces_bytes(const std::string& tensor_name) const
    {
        const auto found = nodes.find(node_name(tensor_name));
        if (found == nodes.end())
            return false;
        const auto& attrs = graph.node(found->second).attr();
        for (const char* key : {"DstT", "T", "dtype"})
        {
            const auto attr = attrs.find(key);
            if (attr != attrs.end() && attr->second.value_case() == tensorflow::AttrValue::kType)
                return attr->second.type() == tensorflow::DT_UINT8;
        }
        return false;
    }

    // The failure to make a layer names the layer: the message names the
    // operation of its node as well.
    std::string unsupported_message(const cv::Exception& e) const
    {
        for (const auto& [name, index] : nodes)
        {
            const std::string quoted = "\"" + name + "\"";
            if (e.err.find(quoted) != std::string::npos && e.err.find("Can't create layer") != std::string::npos)
                return "Unsupported operation " + graph.node(index).op() + " in node " + quoted + ": " + e.err;
        }
        return e.err.empty() ? std::string(e.what()) : e.err;
    }

    // An image tensor [1, h, w, c] becomes the net's [1, c, h, w] blob;
    // other shapes keep theirs.
    static cv::Mat to_blob(const GraphTensor& tensor)
    {
        const bool bytes = tensor.inq_type() == GraphTensor::ElementType::Byte;
        const int type = bytes ? CV_8U : CV_32F;
        std::vector<int> shape = tensor.inq_shape();
        if (shape.size() == 4)
        {
            const int n = shape[0], h = shape[1], w = shape[2], c = shape[3];
            cv::Mat blob(std::vector<int>{n, c, h, w}, type);
            size_t i = 0;
            for (int b = 0; b < n; ++b)
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        for (int l = 0; l < c; ++l, ++i)
                        {
                            const int index[4] = {b, l, y, x};
                            if (bytes)
                                blob.at<uint8_t>(index) = tensor.inq_bytes()[i];
                            else
                                blob.at<float>(index) = tensor.inq_floats()[i];
                        }
            return blob;
        }
        if (shape.size() < 2)
            shape.insert(shape.begin(), 2 - shape.size(), 1);
        cv::Mat blob(shape, type);
        if (bytes)
            std::copy_n(tensor.inq_bytes(), tensor.inq_no_elements(), blob.ptr<uint8_t>());
        else
            std::copy_n(tensor.inq_floats(), tensor.inq_no_elements(), blob.ptr<float>());
        return blob;
    }

    // The net's [n, c, h, w] output becomes [n, h, w, c]; other shapes keep
    // theirs. A byte output saturates as the program's images do.
    static GraphTensor from_blob(const cv::Mat& blob_in, bool bytes)
    {
        cv::Mat blob;
        blob_in.convertTo(blob, CV_32F);
        std::vector<int> shape(blob.size.p, blob.size.p + blob.dims);
        const float* in = blob.ptr<float>();
        std::vector<float> values(blob.total());
        if (shape.size() == 4)
        {
            const int n = shape[0], c = shape[1], h = shape[2], w = shape[3];
            size_t i = 0;
            for (int b = 0; b < n; ++b)
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        for (int l = 0; l < c; ++l, ++i)
                            values[i] = in[((size_t(b) * c + l) * h + y) * w + x];
            shape = {n, h, w, c};
        }
        else
            std::copy_n(in, values.size(), values.begin());
        GraphTensor tensor(bytes ? GraphTensor::ElementType::Byte : GraphTensor::ElementType::Float, shape);
        for (size_t i = 0; i < values.size(); ++i)
        {
            if (!bytes)
                tensor.inq_floats()[i] = values[i];
            else
                tensor.inq_bytes()[i] = values[i] > 255.0f ? 255 : values[i] >= 0.0f ? uint8_t(values[i]) : 0;
        }
        return tensor;
    }

    tensorflow::GraphDef graph;
    std::map<std::string, int> nodes;
    cv::dnn::Net net;
};

// ---- VTensorflowModelBase ----------------------------------------------------

VTensorflowModelBase::VTensorflowModelBase() = default;

VTensorflowModelBase::VTensorflowModelBase(const VString& graph_path) : graph_path(graph_path) {}

VTensorflowModelBase::~VTensorflowModelBase()
{
    close_session();
}

void VTensorflowModelBase::set_graph_path(const VString& path)
{
    if (path != graph_path)
    {
        graph_path = path;
        close_session();
    }
}

void VTensorflowModelBase::allocate_session()
{
    close_session();
    tensorflow::GraphDef graph;
    read_graph_file(graph_path, graph);
    prepare_dnn_module();
    auto created = std::make_unique<Session>();
    std::string message;
    if (!created->create(std::move(graph), message))
    {
        OrvixVisionLib::report_message_vstring("%s\n", message.c_str());
        throw std::runtime_error(message);
    }
    session = std::move(created);
    allocated = true;
}

void VTensorflowModelBase::require_session() const
{
    if (!allocated)
        throw std::runtime_error(no_session_message);
}

void VTensorflowModelBase::close_session()
{
    session.reset();
    allocated = false;
}

GraphRunStatus VTensorflowModelBase::run_session(const std::vector<std::pair<std::string, GraphTensor>>& inputs,
                                                 const std::vector<std::string>& output_names,
                                                 std::vector<GraphTensor>& outputs)
{
    if (!session)
        return {false, no_session_message};
    return session->run(inputs, output_names, outputs);
}

// ---- graph files -------------------------------------------------------------

bool graph_file_exists(const VString& path)
{
    if (!extension_of(path).is_empty())
        return OrvixVisionLib::file_exists(path);
    return OrvixVisionLib::file_exists(path + ".zsd") || OrvixVisionLib::file_exists(path + ".pb");
}

bool read_graph_file(const VString& path, google::protobuf::MessageLite& message)
{
    if (extension_of(path).is_empty())
    {
        const VString plain = path + ".pb";
        return read_graph_file(OrvixVisionLib::file_exists(plain) ? plain : path + ".zsd", message);
    }
    const bool read = extension_of(path) == ".zsd" ? read_container(path, message)
                                                                  : read_plain(path, message);
    if (!read)
        throw std::runtime_error(load_failure_message(path));
    return true;
}

} // namespace BodySculpting
