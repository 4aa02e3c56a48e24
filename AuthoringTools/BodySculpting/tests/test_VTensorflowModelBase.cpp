/*
 * Checks how compute graphs are read from disk, loaded into a session and run, and how tensors
 * convert to arrays and images. The session tests build a small graph in memory, write it into the
 * fixture's temporary folder, point a model at that path, allocate its session and, where results
 * matter, compare the outputs with values worked out in plain code. Running needs an allocated
 * session, and a new path or a failed load leaves the model without one. Load failures arrive as
 * exceptions whose text names the file or operation, while run failures arrive in a returned
 * status. The conversion tests at the end use neither files nor sessions.
 */
#include "AuthoringTools/BodySculpting/Fitting/GraphTensor.h"
#include "AuthoringTools/BodySculpting/Fitting/VTensorflowModelBase.h"
#include "AuthoringTools/BodySculpting/tests/TinyGraphs.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayF.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <google/protobuf/util/message_differencer.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using BodySculpting::GraphRunStatus;
using BodySculpting::GraphTensor;
using OrvixVisionLib::VArray;
using OrvixVisionLib::VArrayF;
using OrvixVisionLib::VImage;
using OrvixVisionLib::VString;
using namespace tiny_graphs;

namespace {

// The two channel counts differ, so a result with input and output channels swapped has the wrong
// shape.
constexpr int in_channels = 3;
constexpr int out_channels = 4;

// in (float, open extents) -> 3 x 3 convolution -> "net/out/BiasAdd", an
// Identity of it and a float-to-float Cast of it.
tensorflow::GraphDef conv_graph(const ConvWeights& w)
{
    tensorflow::GraphDef graph;
    add_placeholder(graph, "in", tensorflow::DT_FLOAT, {1, -1, -1, in_channels});
    add_conv_block(graph, "in", w, "net/out", "net/out/BiasAdd");
    // Neither the Identity nor the Cast changes a value, so asking for any of the three nodes must
    // give the convolution's result, even if the loader folds them away.
    add_node(graph, "net/identity", "Identity", {"net/out/BiasAdd"});
    add_cast(graph, "net/cast", "net/identity", tensorflow::DT_FLOAT, tensorflow::DT_FLOAT);
    return graph;
}

// The shape must have room for at least as many elements as there are values, because the copy
// does not check the tensor's size.
GraphTensor float_tensor(const std::vector<float>& values, std::vector<int> shape)
{
    GraphTensor tensor(GraphTensor::ElementType::Float, std::move(shape));
    std::copy(values.begin(), values.end(), tensor.inq_floats());
    return tensor;
}

// The sizes are compared first because the loop indexes the tensor by the expected length. A
// failed ASSERT leaves just this helper, and the calling test carries on.
void expect_near_all(const GraphTensor& tensor, const std::vector<float>& expected, double tolerance)
{
    ASSERT_EQ(tensor.inq_no_elements(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_NEAR(tensor.inq_value(i), expected[i], tolerance) << "element " << i;
}

// Gives the text of a failed allocation, or an empty string when it succeeds. Exceptions other
// than std::runtime_error pass through and fail the test.
std::string thrown_message(BodySculpting::VTensorflowModelBase& model)
{
    try
    {
        model.allocate_session();
    }
    catch (const std::runtime_error& e)
    {
        return e.what();
    }
    return "";
}

// Compares field by field rather than by serialised bytes, since node attributes are a protobuf
// map and its byte order is not fixed. The order of the nodes does count.
bool same_graph(const tensorflow::GraphDef& a, const tensorflow::GraphDef& b)
{
    return google::protobuf::util::MessageDifferencer::Equals(a, b);
}

// The message of the failed read; empty when it succeeds.
std::string read_failure(const std::string& path)
{
    tensorflow::GraphDef read;
    try
    {
        BodySculpting::read_graph_file(VString(path), read);
    }
    catch (const std::runtime_error& e)
    {
        return e.what();
    }
    return "";
}

// The whole text a failed load must carry, line break and quotes included. The tests compare it
// for equality, so a change of wording in the loader has to be made here too.
std::string load_failure(const std::string& path)
{
    return "Failed to load compute graph at\n\"" + path + "\"";
}

// GoogleTest makes a new fixture for each test, so each starts with an empty folder and may reuse
// file names. The folder and its files are removed when the fixture is destroyed.
class VTensorflowModelBaseTest : public ::testing::Test
{
protected:
    std::string path(const char* name) const { return folder.path().toStdString() + "/" + name; }

    QTemporaryDir folder;
    const ConvWeights weights = seeded_conv(3, 3, in_channels, out_channels, 17);
};

} // namespace

TEST_F(VTensorflowModelBaseTest, ConvolutionOutputsEqualPlainConvolutionThroughFusedAndDroppedNames)
{
    // Rows and columns differ, so exchanging them anywhere would change the output shape.
    const int rows = 7, cols = 9;
    const std::vector<float> input = seeded_values(size_t(rows * cols * in_channels), 5, -2.0f, 2.0f);
    const std::vector<float> expected = reference_conv(input, rows, cols, weights);

    // The same graph from a plain file and from a container of three chunks.
    write_pb(path("conv.pb"), conv_graph(weights));
    write_zsd(path("conv.zsd"), conv_graph(weights), 3);
    for (const char* name : {"conv.pb", "conv.zsd"})
    {
        SCOPED_TRACE(name);
        TinyGraphModel model(VString(path(name)));
        model.allocate_session();
        std::vector<GraphTensor> outputs;
        // The names are listed in a different order from the graph's, and one carries the \":0\"
        // suffix with which TensorFlow names a node's first output. Both forms must be accepted.
        const GraphRunStatus status =
            model.run_session({{"in", float_tensor(input, {1, rows, cols, in_channels})}},
                              {"net/cast", "net/out/BiasAdd", "net/identity:0"}, outputs);
        ASSERT_TRUE(status.ok) << status.message;
        ASSERT_EQ(outputs.size(), 3u);
        for (const GraphTensor& output : outputs)
        {
            EXPECT_EQ(output.inq_shape(), (std::vector<int>{1, rows, cols, out_channels}));
            EXPECT_EQ(output.inq_type(), GraphTensor::ElementType::Float);
            // The tolerance allows for float rounding, as the network may add the products in
            // another order than the reference does.
            expect_near_all(output, expected, 1e-5);
        }
    }
}

TEST_F(VTensorflowModelBaseTest, ByteInputAndByteOutputThroughCasts)
{
    // Weights of quarters, so every sum is exact and the truncation of the
    // final cast is the same in any summation order.
    ConvWeights w{1, 1, 3, 1, {0.5f, 0.25f, 0.25f}, {-10.0f}};
    // The path is bytes, cast to float, a 1 x 1 convolution that mixes three channels into one,
    // and a cast back to bytes.
    tensorflow::GraphDef graph;
    add_placeholder(graph, "x", tensorflow::DT_UINT8, {1, -1, -1, 3});
    add_cast(graph, "x_float", "x", tensorflow::DT_UINT8, tensorflow::DT_FLOAT);
    add_conv_block(graph, "x_float", w, "skin", "skin/BiasAdd");
    add_cast(graph, "y", "skin/BiasAdd", tensorflow::DT_FLOAT, tensorflow::DT_UINT8);
    write_pb(path("bytes.pb"), graph);

    const int rows = 5, cols = 6;
    GraphTensor input(GraphTensor::ElementType::Byte, {1, rows, cols, 3});
    std::mt19937 random(9);
    for (size_t i = 0; i < input.inq_no_elements(); ++i)
        input.inq_bytes()[i] = uint8_t(random() % 256);

    TinyGraphModel model(VString(path("bytes.pb")));
    model.allocate_session();
    std::vector<GraphTensor> outputs;
    const GraphRunStatus status = model.run_session({{"x", input}}, {"y"}, outputs);
    ASSERT_TRUE(status.ok) << status.message;
    ASSERT_EQ(outputs.size(), 1u);
    ASSERT_EQ(outputs[0].inq_type(), GraphTensor::ElementType::Byte);
    ASSERT_EQ(outputs[0].inq_shape(), (std::vector<int>{1, rows, cols, 1}));
    for (int p = 0; p < rows * cols; ++p)
    {
        // Channels are interleaved, so pixel p starts at byte 3 * p.
        const uint8_t* rgb = input.inq_bytes() + 3 * p;
        const double v = 0.5 * rgb[0] + 0.25 * rgb[1] + 0.25 * rgb[2] - 10.0;
        // The weights add up to 1 and the bias is -10, so v lies between -10 and 245 and can leave
        // the byte range only below, where 0 is expected. Pixel (10, 4, 7) gives -2.25 and so 0;
        // pixel (100, 50, 25) gives 58.75, cut to 58.
        EXPECT_EQ(outputs[0].inq_bytes()[p], v < 0 ? 0 : int(v)) << p;
    }
}

TEST_F(VTensorflowModelBaseTest, GraphsWithOperationsThatCannotRunFailToLoadNamingTheOperation)
{
    // The last one is unknown to OpenCV as well: its layer cannot be made.
    for (const char* op : {"Switch", "Merge", "Square", "Rsqrt", "Log", "NoSuchOperation"})
    {
        SCOPED_TRACE(op);
        tensorflow::GraphDef graph;
        add_placeholder(graph, "in", tensorflow::DT_FLOAT, {1, 4, 4, in_channels});
        add_conv_block(graph, "in", weights, "net/out", "net/out/BiasAdd");
        // Neither the node's name nor the file's name contains any of the operation names, so a
        // match in the message comes from the operation itself.
        add_node(graph, "net/odd", op, {"net/out/BiasAdd"});
        write_pb(path("odd.pb"), graph);
        TinyGraphModel model(VString(path("odd.pb")));
        const std::string message = thrown_message(model);
        EXPECT_NE(message.find(op), std::string::npos) << message;
        EXPECT_FALSE(model.is_allocated());
    }
}

TEST_F(VTensorflowModelBaseTest, ArgMaxOverTheChannelsOfAnImageTensor)
{
    const int rows = 6, cols = 5;
    const std::vector<float> input = seeded_values(size_t(rows * cols * in_channels), 23, -2.0f, 2.0f);
    // The expected labels come from the reference convolution and not from the network, so an
    // error in either the convolution or the ArgMax shows.
    const std::vector<float> conv = reference_conv(input, rows, cols, weights);
    std::vector<float> expected;
    for (int p = 0; p < rows * cols; ++p)
    {
        // The values of one pixel lie next to each other, out_channels at a time. For 0.1, 0.9,
        // -0.3, 0.4 the label is 1, the distance of the largest from the first.
        const auto first = conv.begin() + p * out_channels;
        expected.push_back(float(std::max_element(first, first + out_channels) - first));
    }
    // The channel axis counted from the front and from the back.
    for (int axis : {3, -1})
    {
        SCOPED_TRACE(axis);
        tensorflow::GraphDef graph;
        add_placeholder(graph, "in", tensorflow::DT_FLOAT, {1, -1, -1, in_channels});
        add_conv_block(graph, "in", weights, "net/out", "net/out/BiasAdd");
        // ArgMax takes its axis as a second input, hence the constant node. With four axes, -1 and
        // 3 mean the same one.
        add_int_const(graph, "net/axis", axis);
        add_node(graph, "net/label", "ArgMax", {"net/out/BiasAdd", "net/axis"});
        write_pb(path("argmax.pb"), graph);
        TinyGraphModel model(VString(path("argmax.pb")));
        model.allocate_session();
        std::vector<GraphTensor> outputs;
        const GraphRunStatus status =
            model.run_session({{"in", float_tensor(input, {1, rows, cols, in_channels})}}, {"net/label"}, outputs);
        ASSERT_TRUE(status.ok) << status.message;
        ASSERT_EQ(outputs.size(), 1u);
        // The axis searched disappears from the shape, leaving one label for each pixel.
        EXPECT_EQ(outputs[0].inq_shape(), (std::vector<int>{1, rows, cols}));
        // Labels are small whole numbers, which a float holds exactly, so no tolerance is needed.
        expect_near_all(outputs[0], expected, 0.0);
    }
}

// The steps form one sequence on a single model: each relies on the state left by the one before,
// so their order matters.
TEST_F(VTensorflowModelBaseTest, SessionStates)
{
    write_pb(path("a.pb"), conv_graph(weights));
    write_pb(path("b.pb"), conv_graph(weights));
    TinyGraphModel model(VString(path("a.pb")));
    EXPECT_FALSE(model.is_allocated());
    try
    {
        model.require_session();
        ADD_FAILURE() << "no exception";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Must call allocate_session() before calling reconstruct or sample");
    }
    std::vector<GraphTensor> outputs;
    // Without a session, running reports failure through the status, whereas require_session
    // throws.
    EXPECT_FALSE(model.run_session({}, {"net/out/BiasAdd"}, outputs).ok);

    model.allocate_session();
    EXPECT_TRUE(model.is_allocated());
    EXPECT_NO_THROW(model.require_session());
    model.set_graph_path(VString(path("a.pb")));
    EXPECT_TRUE(model.is_allocated()) << "the same path keeps the session";
    model.set_graph_path(VString(path("b.pb")));
    EXPECT_FALSE(model.is_allocated()) << "a new path closes it";

    // A failed load leaves no session; the model can be allocated later.
    model.set_graph_path(VString(path("missing.pb")));
    EXPECT_EQ(thrown_message(model), load_failure(path("missing.pb")));
    EXPECT_FALSE(model.is_allocated());
    // The path is set again because the model still points at the missing file.
    model.set_graph_path(VString(path("b.pb")));
    model.allocate_session();
    EXPECT_TRUE(model.is_allocated());
    model.close_session();
    EXPECT_FALSE(model.is_allocated());
}

TEST_F(VTensorflowModelBaseTest, GraphFileNames)
{
    // The two graphs differ just in their weights, so comparing what was read with each of them
    // tells which file was used.
    tensorflow::GraphDef plain = conv_graph(weights);
    tensorflow::GraphDef contained = conv_graph(seeded_conv(3, 3, in_channels, out_channels, 99));
    ASSERT_FALSE(same_graph(plain, contained));
    // The base has no extension, which leaves the choice between \".pb\" and \".zsd\" to the
    // reader. The steps below add, damage and remove files under this one base, so each depends on
    // the files left before it.
    const std::string base = path("model");
    tensorflow::GraphDef read;

    // Neither file.
    EXPECT_FALSE(BodySculpting::graph_file_exists(VString(base)));
    // With neither file there, the message names the container's path.
    EXPECT_EQ(read_failure(base), load_failure(base + ".zsd"));

    // Only the container.
    write_zsd(base + ".zsd", contained);
    EXPECT_TRUE(BodySculpting::graph_file_exists(VString(base)));
    EXPECT_TRUE(BodySculpting::read_graph_file(VString(base), read));
    EXPECT_TRUE(same_graph(read, contained));

    // Both: the plain file is read.
    write_pb(base + ".pb", plain);
    EXPECT_TRUE(BodySculpting::graph_file_exists(VString(base)));
    EXPECT_TRUE(BodySculpting::read_graph_file(VString(base), read));
    EXPECT_TRUE(same_graph(read, plain));

    // A damaged plain file fails with its own path; the container is not tried.
    write_file_bytes(base + ".pb", Bytes{0x0a, 0x7f, 0x01});
    EXPECT_TRUE(BodySculpting::graph_file_exists(VString(base)));
    EXPECT_EQ(read_failure(base), load_failure(base + ".pb"));

    // Only the plain file.
    ASSERT_EQ(std::remove((base + ".zsd").c_str()), 0);
    write_pb(base + ".pb", plain);
    EXPECT_TRUE(BodySculpting::graph_file_exists(VString(base)));

    // A folder under a graph's name is no graph.
    ASSERT_TRUE(QDir(folder.path()).mkdir("folder.pb"));
    EXPECT_EQ(read_failure(path("folder.pb")), load_failure(path("folder.pb")));

    // A path with an extension names exactly that file.
    EXPECT_FALSE(BodySculpting::graph_file_exists(VString(base + ".zsd")));
    EXPECT_TRUE(BodySculpting::graph_file_exists(VString(base + ".pb")));
}

TEST_F(VTensorflowModelBaseTest, ExtensionsAreCaseSensitiveAndBadContainersFail)
{
    const tensorflow::GraphDef graph = conv_graph(weights);
    tensorflow::GraphDef read;

    // A plain message under ".ZSD" is read as a plain file.
    write_pb(path("upper.ZSD"), graph);
    EXPECT_TRUE(BodySculpting::read_graph_file(VString(path("upper.ZSD")), read));
    EXPECT_TRUE(same_graph(read, graph));

    // Two chunks, each a whole serialised graph (together one graph with
    // the nodes of both). Cut inside the second chunk, the first still parses
    // as a complete graph: the damage must fail the load all the same.
    tensorflow::GraphDef extra;
    add_node(extra, "extra", "NoOp");
    const Bytes whole = container_bytes(make_chunks({serialised(graph), serialised(extra)}));
    write_file_bytes(path("whole.zsd"), whole);
    ASSERT_TRUE(BodySculpting::read_graph_file(VString(path("whole.zsd")), read));
    // Protobuf appends repeated fields when serialised messages are joined, so the nodes of the
    // second chunk follow those of the first.
    EXPECT_EQ(read.node_size(), graph.node_size() + 1);

    // The offset at which the first chunk ends. Keeping five bytes more leaves that chunk whole
    // and the second one barely begun.
    const long first_end = long(8 + 8 + make_chunk(serialised(graph)).compressed);
    Bytes bad = whole;
    bad[2] = 'X';
    write_file_bytes(path("bad.zsd"), bad);
    write_file_bytes(path("short_payload.zsd"), Bytes(whole.begin(), whole.end() - 3));
    write_file_bytes(path("short_header.zsd"), Bytes(whole.begin(), whole.begin() + first_end + 5));
    for (const char* name : {"bad.zsd", "short_payload.zsd", "short_header.zsd"})
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(read_failure(path(name)), load_failure(path(name)));
    }
}

TEST(GraphTensorConversions, ArraysAndImagesMapToRowMajorTensorsAndBack)
{
    const int rows = 3, cols = 4, layers = 2;
    VArrayF array(rows, cols, layers);
    VImage image(rows, cols, layers);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            for (int l = 0; l < layers; ++l)
            {
                // Each value spells out its own indices, so a misplaced element can be recognised:
                // row 2, column 3, layer 1 holds 231.5. The half would be lost if a conversion
                // went through integers. The image's values use another pattern, at most 123,
                // which fits a byte.
                array(r, c, l) = float(100 * r + 10 * c + l) + 0.5f;
                *image.inq_ptr(r, c, l) = uint8_t(100 * l + 10 * r + c);
            }
    const GraphTensor from_array = BodySculpting::tensor_from_array(array);
    const GraphTensor from_image = BodySculpting::tensor_from_image(image);
    EXPECT_EQ(from_array.inq_shape(), (std::vector<int>{1, rows, cols, layers}));
    EXPECT_EQ(from_image.inq_shape(), (std::vector<int>{1, rows, cols, layers}));
    EXPECT_EQ(from_image.inq_type(), GraphTensor::ElementType::Byte);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            for (int l = 0; l < layers; ++l)
            {
                // Layers vary fastest, then columns, then rows. Row 2, column 3, layer 1 is at (2
                // * 4 + 3) * 2 + 1 = 23, the last of 24 elements.
                const size_t i = size_t((r * cols + c) * layers + l);
                EXPECT_EQ(from_array.inq_floats()[i], float(100 * r + 10 * c + l) + 0.5f);
                EXPECT_EQ(from_image.inq_bytes()[i], 100 * l + 10 * r + c);
            }

    const VArray back = BodySculpting::array_from_tensor(from_array);
    const VArrayF back_f = BodySculpting::float_array_from_tensor(from_array);
    const VImage back_image = BodySculpting::image_from_tensor(from_image);
    ASSERT_EQ(back.inq_no_rows(), rows);
    ASSERT_EQ(back.inq_no_cols(), cols);
    ASSERT_EQ(back.inq_no_layers(), layers);
    ASSERT_TRUE(back_f == array);
    ASSERT_TRUE(back_image == image);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            for (int l = 0; l < layers; ++l)
                EXPECT_EQ(back(r, c, l), double(array(r, c, l)));
}

TEST(GraphTensorConversions, ShapesByRank)
{
    struct Case
    {
        std::vector<int> shape;
        int rows, cols, layers;        // of array_from_tensor; rows 0 for empty
        int f_rows, f_cols, f_layers;  // of float_array_from_tensor
        bool image;                    // image_from_tensor not empty
    };
    // For array_from_tensor, two axes are rows and columns with one layer, three add the layers,
    // and four need a leading 1, which is dropped. The float version takes two or four axes and
    // needs the leading 1 in both cases, so {2, 5} comes back empty and {1, 6} does not. Of these
    // shapes, only {1, 2, 3, 4} makes an image.
    const Case cases[] = {
        {{2, 5}, 2, 5, 1, 0, 0, 0, false},
        {{1, 6}, 1, 6, 1, 1, 6, 1, false},
        {{2, 3, 4}, 2, 3, 4, 0, 0, 0, false},
        {{1, 2, 3, 4}, 2, 3, 4, 2, 3, 4, true},
        {{2, 2, 3, 4}, 0, 0, 0, 0, 0, 0, false},
        {{6}, 0, 0, 0, 0, 0, 0, false},
        {{1, 1, 2, 3, 2}, 0, 0, 0, 0, 0, 0, false},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(k.shape));
        GraphTensor tensor(GraphTensor::ElementType::Float, k.shape);
        // Each element holds its own index, so the last one holds the element count less one, 23
        // for {2, 3, 4}.
        for (size_t i = 0; i < tensor.inq_no_elements(); ++i)
            tensor.inq_floats()[i] = float(i);
        const VArray a = BodySculpting::array_from_tensor(tensor);
        const VArrayF f = BodySculpting::float_array_from_tensor(tensor);
        EXPECT_EQ(a.is_empty(), k.rows == 0);
        // An empty array has no last element to read, so its extents and contents are skipped.
        if (k.rows)
        {
            EXPECT_EQ(a.inq_no_rows(), k.rows);
            EXPECT_EQ(a.inq_no_cols(), k.cols);
            EXPECT_EQ(a.inq_no_layers(), k.layers);
            // The last element of the tensor is the last row, column and layer.
            EXPECT_EQ(a(k.rows - 1, k.cols - 1, k.layers - 1), double(tensor.inq_no_elements() - 1));
        }
        EXPECT_EQ(f.is_empty(), k.f_rows == 0);
        if (k.f_rows)
        {
            EXPECT_EQ(f.inq_no_rows(), k.f_rows);
            EXPECT_EQ(f.inq_no_cols(), k.f_cols);
            EXPECT_EQ(f.inq_no_layers(), k.f_layers);
        }
        EXPECT_EQ(BodySculpting::image_from_tensor(tensor).is_empty(), !k.image);
    }
}
