// The body-model estimator and the head detector with a pose network: tiny
// graphs written by the test, whose outputs are one heat-map cell per 8 x 8
// block of the input.

#include "AuthoringTools/BodySculpting/Fitting/BodyModelEstimator.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModel.h"
#include "AuthoringTools/BodySculpting/Fitting/CurveEstimator.h"
#include "AuthoringTools/BodySculpting/tests/TinyGraphs.h"
#include "BodyModelTestSupport.h"
#include "DataFolderTestSupport.h"
#include "SkeletonTrainingSupport.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2D.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

constexpr int cell = 8;

// A convolution over whole 8 x 8 blocks: the tiny graphs' block with the
// kernel moved by its own size ("VALID" padding).
void add_cell_block(tensorflow::GraphDef& graph, const tiny_graphs::ConvWeights& w, const std::string& prefix,
                    const std::string& output)
{
    tiny_graphs::add_conv_block(graph, "norm_image_in", w, prefix, output);
    for (tensorflow::NodeDef& node : *graph.mutable_node()) {
        if (node.name() != prefix + "/Conv2D")
            continue;
        (*node.mutable_attr())["padding"].set_s("VALID");
        auto* strides = (*node.mutable_attr())["strides"].mutable_list();
        strides->clear_i();
        for (int s : {1, cell, cell, 1})
            strides->add_i(s);
    }
}

tiny_graphs::ConvWeights cell_weights(int out)
{
    const std::size_t n = static_cast<std::size_t>(cell * cell * 3 * out);
    return tiny_graphs::ConvWeights{cell, cell, 3, out, std::vector<float>(n, 0.0f),
                                    std::vector<float>(static_cast<std::size_t>(out), 0.0f)};
}

// The pose network's four outputs the estimator asks for: joint maps from
// the given weights, flat polygon, curve and priority maps.
tensorflow::GraphDef pose_graph(const tiny_graphs::ConvWeights& parts)
{
    tensorflow::GraphDef graph;
    tiny_graphs::add_placeholder(graph, "norm_image_in", tensorflow::DT_FLOAT, {1, -1, -1, 3});
    add_cell_block(graph, parts, "pose/part_pred/block4", "pose/part_pred/block4/BiasAdd");
    add_cell_block(graph, cell_weights(1), "pose/polygon_pred/block4", "pose/polygon_pred/block4/BiasAdd");
    add_cell_block(graph, cell_weights(18), "pose/curve_pred/block4", "pose/curve_pred/block4/BiasAdd");
    add_cell_block(graph, cell_weights(9), "pose/priority_pred/block4", "pose/priority_pred/block4/BiasAdd");
    return graph;
}

// A data folder with the skeleton file and the pose network.
class PoseNetworkFolder : public ::testing::Test
{
protected:
    void write_network(const tensorflow::GraphDef& graph)
    {
        ASSERT_TRUE(folder.isValid());
        write_file(folder.filePath("skeletons.bin"), training_file_bytes(make_training_set(60, 11)));
        tiny_graphs::write_zsd(folder.filePath("pe.zsd").toStdString(), graph);
        estimator = BodyModelEstimator::create_for_data_folder(VString(folder.path()));
        ASSERT_TRUE(estimator);
    }

    QTemporaryDir folder;
    ScopedDataFolder data{folder.path()};
    std::shared_ptr<BodyModelEstimator> estimator;
};

VImage dark_photo(int rows, int cols)
{
    return VImage::colour_image(rows, cols, 0, 0, 0);
}

// A bright disc of one colour layer with a soft edge.
void add_disc(VImage& image, int layer, double x, double y, double radius)
{
    for (int r = 0; r < image.inq_no_rows(); ++r)
        for (int c = 0; c < image.inq_no_cols(); ++c) {
            const double d = std::hypot(c + 0.5 - x, r + 0.5 - y);
            const double v = 255.0 * std::exp(-0.5 * (d / radius) * (d / radius));
            if (v > image.inq(r, c, layer))
                image.set(r, c, layer, static_cast<unsigned char>(v));
        }
}

} // namespace

// The session's estimator runs the network on the normalised photograph and
// builds the same model as from the same (flat) maps supplied directly.
TEST_F(PoseNetworkFolder, EstimateRunsTheNetworkOnTheNormalisedPhotograph)
{
    write_network(pose_graph(cell_weights(BodyModelEstimator::part_layers)));
    EXPECT_EQ(estimator->inq_curve_estimator()->inq_score_floor(), -1.0e10);
    estimator->initialise();

    const VImage photo = dark_photo(480, 320);
    const VRect head(VPoint2D(160.25, 40.75), 36, 48, 0.0);
    const VRect input = estimator->prepare_image(photo, head, 2.0);
    ASSERT_FALSE(input.is_empty());
    *estimator->inq_model() = BodyModel();
    const std::shared_ptr<BodyModel> model = estimator->estimate(1, 0);
    ASSERT_TRUE(model);
    const VPoint2DVec joints = model->inq_skeleton().inq_vertex_position_vector();
    const std::vector<VPoint2D> knots = knot_points(*model);
    ASSERT_FALSE(knots.empty());

    const int rows = static_cast<int>(input.height) / cell;
    const int cols = static_cast<int>(input.width) / cell;
    ASSERT_TRUE(estimator->normalise_image(head, photo, 2.0, true));
    *estimator->inq_model() = BodyModel();
    const std::shared_ptr<BodyModel> supplied = estimator->estimate_from_heat_maps(
        VArray(rows, cols, BodyModelEstimator::part_layers), VArray(rows, cols, 18), VArray(rows, cols, 9), 1, 0);
    ASSERT_TRUE(supplied);
    const VPoint2DVec supplied_joints = supplied->inq_skeleton().inq_vertex_position_vector();
    ASSERT_EQ(joints.size(), supplied_joints.size());
    for (int i = 0; i < joints.size(); ++i) {
        EXPECT_NEAR(joints[i].x, supplied_joints[i].x, 1e-9) << i;
        EXPECT_NEAR(joints[i].y, supplied_joints[i].y, 1e-9) << i;
    }
    expect_near_points(knots, knot_points(*supplied), 1e-9);
}

// Joint maps that are the block means of one colour each (forehead red,
// chin green, left shoulder blue, less the network's channel means, over
// 25), every other joint map far below any peak: a red disc above a green
// one with a blue one beside make a head, strong enough at the first size,
// mapped back onto the photograph. A dark photograph has none.
TEST_F(PoseNetworkFolder, HeadIsFoundFromColouredPeaks)
{
    tiny_graphs::ConvWeights parts = cell_weights(BodyModelEstimator::part_layers);
    for (float& b : parts.bias)
        b = -10.0f;
    const int sources[][2] = {{0, 0}, {1, 1}, {3, 2}};
    for (const auto& [channel, layer] : sources) {
        parts.bias[static_cast<std::size_t>(channel)] = 0.0f;
        for (int i = 0; i < cell; ++i)
            for (int j = 0; j < cell; ++j)
                parts.at(i, j, layer, channel) = 1.0f / (cell * cell * 25.0f);
    }
    write_network(pose_graph(parts));

    // 600 x 800: head sizes 120, 75 and 60 pixels; at 120 a cell is 20
    // photograph pixels. The discs sit in the middles of the cells (20, 9)
    // and (20, 15), 6 cells apart; a peak's position is its cell's index,
    // which maps back onto the cell's top-left corner.
    VImage photo = dark_photo(600, 800);
    add_disc(photo, 0, 410, 190, 24);
    add_disc(photo, 1, 410, 310, 24);
    add_disc(photo, 2, 500, 350, 24);
    const OrvixFaceLib::VFaceDetection head = estimator->detect_head(photo, VPoint2D(0, 0));
    ASSERT_FALSE(head.rect.is_empty());
    EXPECT_GT(head.score, 3.0);
    const VPoint2D top = (head.rect.inq_top_left() + head.rect.inq_top_right()) / 2.0;
    const VPoint2D bottom = (head.rect.inq_bottom_left() + head.rect.inq_bottom_right()) / 2.0;
    EXPECT_NEAR(top.x, 400.0, 3.0);
    EXPECT_NEAR(top.y, 180.0, 3.0);
    EXPECT_NEAR(bottom.x, 400.0, 3.0);
    EXPECT_NEAR(bottom.y, 300.0, 3.0);
    EXPECT_NEAR(head.rect.height, 120.0, 3.0);

    const OrvixFaceLib::VFaceDetection none = estimator->detect_head(dark_photo(600, 800), VPoint2D(0, 0));
    EXPECT_TRUE(none.rect.is_empty());
    EXPECT_EQ(none.score, 0.0);
}
