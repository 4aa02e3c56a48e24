#include "AuthoringTools/BodySculpting/Fitting/VPointAttrPredictionTF.h"
#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegression.h"

#include "AuthoringTools/BodySculpting/tests/TinyGraphs.h"
#include "Vision/OrvixFaceLib/Landmarks/VFeaturesResultBase.h"
#include "Vision/OrvixFaceLib/Landmarks/VNormalisedPatch.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using BodySculpting::VPointAttrPredictionTF;
using OrvixFaceLib::VFeaturesResultBase;
using OrvixVisionLib::VArray;
using OrvixVisionLib::VImage;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VRect;
using OrvixVisionLib::VString;
using namespace tiny_graphs;

namespace {

constexpr int no_points = 49;

// The six distinct attribute outputs and the value each one gives.
const std::vector<std::pair<std::string, float>> attribute_values = {
    {"pred_ethnicity", 0.25f}, {"pred_glasses", -1.5f}, {"pred_mouth_open", 0.75f},
    {"pred_hat", 2.0f},        {"pred_fringe", -0.5f},  {"pred_sex", 1.25f}};

// A 1 x 1 convolution of "ip_image" whose weights are all zero, so that every
// pixel holds the biases whatever the input, then a max-pooling over the whole
// size x size patch: [1, 1, 1, n] holding the values.
void add_constant_output(tensorflow::GraphDef& graph, int size, const std::string& name,
                         const std::vector<float>& values)
{
    const int n = static_cast<int>(values.size());
    ConvWeights w{1, 1, 3, n, std::vector<float>(static_cast<std::size_t>(3 * n), 0.0f), values};
    add_conv_block(graph, "ip_image", w, name + "/conv", name + "/BiasAdd");
    tensorflow::NodeDef& pool = add_node(graph, name, "MaxPool", {name + "/BiasAdd"});
    set_type(pool, "T", tensorflow::DT_FLOAT);
    (*pool.mutable_attr())["padding"].set_s("VALID");
    (*pool.mutable_attr())["data_format"].set_s("NHWC");
    for (const char* key : {"ksize", "strides"})
        for (const int extent : {1, size, size, 1})
            (*pool.mutable_attr())[key].mutable_list()->add_i(extent);
}

// The point network's interface: points and log-variances as given, the
// occlusion output the network's input itself (an identity convolution), the
// attributes constant.
tensorflow::GraphDef point_graph(int size, const std::vector<float>& points, const std::vector<float>& log_variances)
{
    tensorflow::GraphDef graph;
    add_placeholder(graph, "ip_image", tensorflow::DT_FLOAT, {1, size, size, 3});
    add_constant_output(graph, size, "pred_pts", points);
    add_constant_output(graph, size, "pred_var", log_variances);
    ConvWeights identity{1, 1, 3, 3, std::vector<float>(9, 0.0f), std::vector<float>(3, 0.0f)};
    for (int c = 0; c < 3; ++c)
        identity.at(0, 0, c, c) = 1.0f;
    add_conv_block(graph, "ip_image", identity, "pred_occs_conv", "pred_occs");
    for (const auto& [name, value] : attribute_values)
        add_constant_output(graph, size, name, {value});
    return graph;
}

std::string load_error(VPointAttrPredictionTF& model)
{
    try {
        model.prepare();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

class VPointAttrPredictionTFTest : public ::testing::Test
{
protected:
    // Writes the graph where the model of that kind looks for it.
    void write_graph(bool tracking, const tensorflow::GraphDef& graph) const
    {
        const std::string folder = root.path().toStdString() + (tracking ? "/track" : "/cr");
        QDir().mkpath(QString::fromStdString(folder));
        write_zsd(folder + (tracking ? "/tf_track.zsd" : "/ff.zsd"), graph);
    }
    VString model_folder() const { return VString(root.path().toStdString()); }

    QTemporaryDir root;
};

} // namespace

TEST_F(VPointAttrPredictionTFTest, GraphFileAndInputSizeFollowTheKind)
{
    for (const bool tracking : {true, false}) {
        SCOPED_TRACE(tracking);
        VPointAttrPredictionTF model(model_folder(), tracking);
        const std::string path =
            root.path().toStdString() + (tracking ? "/track/tf_track.zsd" : "/cr/ff.zsd");
        EXPECT_EQ(model.inq_graph_path().to_std_string(), path);
        EXPECT_EQ(model.inq_input_size(), tracking ? 48u : 80u);
        EXPECT_FALSE(model.is_allocated());
        // No graph file: preparing fails naming it; predicting needs a session.
        EXPECT_EQ(load_error(model), "Failed to load compute graph at\n\"" + path + "\"");
        VFeaturesResultBase result;
        try {
            model.predict(result, VImage::zeros_image(48, 48, 3));
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Must call allocate_session() before calling reconstruct or sample");
        }
    }
}

// A grey patch runs as three equal layers of v / 127.5 - 1; a predicted value
// v for a coordinate is v x 48 patch pixels for the tracking network.
TEST_F(VPointAttrPredictionTFTest, PredictScalesInputsAndPoints)
{
    std::vector<float> points = seeded_values(2 * no_points, 5, 0.0f, 1.0f);
    points[0] = 0.5f;
    const std::vector<float> log_variances = seeded_values(no_points, 6, -3.0f, 1.0f);
    write_graph(true, point_graph(48, points, log_variances));
    VPointAttrPredictionTF model(model_folder(), true);
    model.prepare();

    VImage grey(48, 48, 1);
    std::mt19937 random(11);
    for (int i = 0; i < grey.inq_no_elements(); ++i)
        grey.set(i, static_cast<unsigned char>(random() % 256));
    grey.set(0, 0);
    grey.set(1, 255);
    VFeaturesResultBase result;
    model.predict(result, grey);

    ASSERT_EQ(result.points.size(), no_points);
    EXPECT_NEAR(result.points[0].x, 24.0, 1e-5);
    for (int p = 0; p < no_points; ++p) {
        EXPECT_NEAR(result.points[p].x, points[2 * p] * 48.0, 1e-4) << p;
        EXPECT_NEAR(result.points[p].y, points[2 * p + 1] * 48.0, 1e-4) << p;
        EXPECT_TRUE(result.points[p].valid);
    }
    // The occlusion output is the input the network saw.
    const VArray& seen = result.network_output;
    ASSERT_EQ(seen.inq_no_rows(), 48);
    ASSERT_EQ(seen.inq_no_cols(), 48);
    ASSERT_EQ(seen.inq_no_layers(), 3);
    EXPECT_NEAR(seen(0, 0, 0), -1.0, 1e-6);
    EXPECT_NEAR(seen(0, 1, 2), 1.0, 1e-6);
    for (int r = 0; r < 48; ++r)
        for (int c = 0; c < 48; ++c)
            for (int l = 0; l < 3; ++l)
                ASSERT_NEAR(seen(r, c, l), grey.inq(r, c) / 127.5 - 1.0, 1e-6) << r << ", " << c << ", " << l;
    // Log-variances as the network gave them; attributes under their names.
    EXPECT_NEAR(result.point_log_variances(0, 0, 7), log_variances[7], 1e-6);
    ASSERT_EQ(result.attributes.size(), attribute_values.size());
    for (const auto& [name, value] : attribute_values) {
        ASSERT_TRUE(result.attributes.contains(name)) << name;
        EXPECT_NEAR(result.attributes.at(name)(0), value, 1e-6) << name;
    }
}

// Points come back through the inverse of the map that takes the face
// rectangle grown by 1.4 onto the patch; variances exp(v) times the square of
// the image length of the whole patch.
TEST_F(VPointAttrPredictionTFTest, FaceRectangleResultsInImageCoordinates)
{
    const std::vector<float> points = seeded_values(2 * no_points, 7, 0.0f, 1.0f);
    const std::vector<float> log_variances = seeded_values(no_points, 8, -6.0f, -1.0f);
    write_graph(false, point_graph(80, points, log_variances));
    VPointAttrPredictionTF model(model_folder(), false);
    model.prepare();

    cv::Mat photo(400, 360, CV_8UC3);
    cv::RNG(3).fill(photo, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(photo, photo, cv::Size(5, 5), 1.5);
    const VImage image(photo, false);
    const VRect face(VPoint2D(170.0, 210.0), 120.0, 120.0, 0.35);
    const VFeaturesResultBase result = model.init_from_face_rect(image, face);

    // The patch's corners: the grown face's top-left, top-right, bottom-left.
    const double side = 1.4 * face.width;
    const double ca = std::cos(face.angle), sa = std::sin(face.angle);
    const cv::Point2d origin(face.centre.x - ca * side / 2 + sa * side / 2,
                             face.centre.y - sa * side / 2 - ca * side / 2);
    const cv::Point2d along(ca * side / 80, sa * side / 80);
    const cv::Point2d down(-sa * side / 80, ca * side / 80);
    ASSERT_EQ(result.points.size(), no_points);
    for (int p = 0; p < no_points; ++p) {
        const cv::Point2d expected = origin + along * (points[2 * p] * 80.0) + down * (points[2 * p + 1] * 80.0);
        EXPECT_NEAR(result.points[p].x, expected.x, 1e-6) << p;
        EXPECT_NEAR(result.points[p].y, expected.y, 1e-6) << p;
    }
    for (int p = 0; p < no_points; ++p)
        EXPECT_NEAR(result.point_log_variances(0, 0, p), std::exp(log_variances[p]) * side * side,
                    1e-6 * std::exp(log_variances[p]) * side * side)
            << p;
    // The network saw the sampler's patch of the grown rectangle.
    const VImage patch = OrvixFaceLib::extract_normalised_patch(image, face.inq_scaled_size(1.4), 80, 2.355);
    for (int r = 0; r < 80; ++r)
        for (int c = 0; c < 80; ++c)
            for (int l = 0; l < 3; ++l)
                ASSERT_NEAR(result.network_output(r, c, l), patch.inq(r, c, l) / 127.5 - 1.0, 1e-6);
}

// A patch of another size, or a point output too short for 49 points, is
// reported and leaves the result as it was.
TEST_F(VPointAttrPredictionTFTest, WrongShapesAreReportedAndLeaveTheResult)
{
    write_graph(true, point_graph(48, seeded_values(10, 9, 0.0f, 1.0f), seeded_values(no_points, 10, -1.0f, 1.0f)));
    VPointAttrPredictionTF model(model_folder(), true);
    model.prepare();
    VFeaturesResultBase result;
    result.points.push_back(VPoint2D(1.0, 2.0));
    const struct {
        VImage patch;
        const char* message;
    } cases[] = {
        {VImage::zeros_image(48, 48, 3), "VPointAttrPredictionTF::predict -- the point output holds 10 values, not 98"},
        {VImage::zeros_image(40, 48, 3), "VPointAttrPredictionTF::predict -- the patch is 40 x 48 x 3"},
        {VImage::zeros_image(48, 48, 2), "VPointAttrPredictionTF::predict -- the patch is 48 x 48 x 2"},
    };
    for (const auto& c : cases) {
        ReportCapture capture;
        model.predict(result, c.patch);
        EXPECT_TRUE(capture.last().startsWith(c.message)) << capture.last().toStdString();
        ASSERT_EQ(result.points.size(), 1);
        EXPECT_EQ(result.points[0].x, 1.0);
        EXPECT_TRUE(result.attributes.empty());
        EXPECT_EQ(result.network_output.inq_no_elements(), 0);
    }
}

TEST_F(VPointAttrPredictionTFTest, InstalledAsTheLandmarkFittersStartingShapeSource)
{
    OrvixFaceLib::VCascadedRegression finder;
    EXPECT_FALSE(finder.create_point_predictor(model_folder() + VString("/"), false));
    BodySculpting::install_point_attr_prediction();
    // The network is made and prepared; without its graph file preparing fails,
    // which the fitter turns into fits from the mean shape.
    EXPECT_THROW(finder.create_point_predictor(model_folder() + VString("/"), false), std::runtime_error);
    OrvixFaceLib::VCascadedRegression::install_point_predictor_creator({});
    EXPECT_FALSE(finder.create_point_predictor(model_folder() + VString("/"), false));
}
