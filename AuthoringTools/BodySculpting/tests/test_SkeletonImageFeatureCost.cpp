/*
 * Exercises the image-feature cost for skeleton joints through NearestMeanCost, from its settings
 * to patches, colour scores, example loading, training and evaluation. The early tests build a
 * cost on a small synthetic image, so expected patch values can be worked out by geometry. The
 * file-based tests write examples into a temporary folder, make it the current folder and then
 * load, because the loaders take no path. Loading fills parallel lists of images, skeletons and
 * joint masks, and training and cross-validation draw on them, so a mask of 1 removes that joint's
 * positive example but not its null examples.
 */
#include "AuthoringTools/BodySculpting/Skeleton/SkeletonImageFeatureCostBase.h"

#include "AuthoringTools/BodySculpting/BodyModel/BodyModels.h"
#include "AuthoringTools/BodySculpting/Skeleton/Skeleton.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Files/VException.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Geometry/VPartition.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelMixGauss.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"
#include "Vision/OrvixVisionLib/tests/ReportCapture.h"
#include "Vision/OrvixVisionLib/tests/VisionTestSupport.h"
#include "BodyModelTestSupport.h"
#include "FeatureCostTestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace BodySculpting;
using namespace OrvixVisionLib;

namespace {

// A figure inside a 64 x 64 image, joints in the standard order.
const double small_pose[16][2] = {
    {32, 4},  {32, 12}, {32, 18}, {40, 18}, {44, 26}, {46, 34}, {24, 18}, {20, 26},
    {18, 34}, {32, 36}, {36, 38}, {37, 48}, {38, 58}, {28, 38}, {27, 48}, {26, 58},
};

VPoint2DVec small_pose_points()
{
    VPoint2DVec points;
    for (const auto& p : small_pose)
        points.append_point(VPoint2D(p[0], p[1]));
    return points;
}

// The same sizes and seed give the same pixels again, so a test can rebuild an image it wrote to a
// file and compare it with the one loaded.
VImage noise_image(int rows, int cols, int layers, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> value(0, 255);
    VImage image(rows, cols, layers);
    for (int l = 0; l < layers; ++l)
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                image.set(r, c, l, static_cast<unsigned char>(value(rng)));
    return image;
}

} // namespace

TEST(SkeletonImageFeatureCost, RegionSizeFactorsFollowTheJointGroups)
{
    NearestMeanCost cost(VImage(10, 10, 1));
    // Classes 0 to 13 stand for joints 2 to 15, since forehead and chin have none. The first
    // factor goes to chest and pelvis (classes 0 and 7), the second to shoulders and hips (1, 4,
    // 8, 11), the third to the remaining limb joints.
    const double expected[14] = {2, 1.5, 1, 1, 1.5, 1, 1, 2, 1.5, 1, 1, 1.5, 1, 1};
    cost.set_region_size_factors(2.0, 1.5, 1.0);
    ASSERT_EQ(cost.inq_region_size_factors().inq_no_elements(), 14);
    for (int j = 0; j < 14; ++j)
        EXPECT_EQ(cost.inq_region_size_factors()(j), expected[j]) << "class " << j;
}

TEST(SkeletonImageFeatureCost, HyperParametersSetFactorsAndNullExamples)
{
    // The parameters must be prepared before a state can be set, and the chosen values are read
    // back after update_fom_opt_parameters. The third parameter has four values and is set to
    // state 4, so states are not counted from zero.
    NearestMeanCost cost(VImage(10, 10, 1));
    ASSERT_TRUE(cost.prepare_opt_parameters());
    ASSERT_EQ(cost.opt_parameters.size(), 4u);
    const struct {
        const char* name;
        int no_values;
        int state;
    } table[4] = {
        {"region_size_face_length_factor_chest_pelvis", 5, 3},
        {"region_size_face_length_factor_shoulder_hip", 6, 2},
        {"region_size_face_length_factor_elbow_wrist_knee_ankle", 4, 4},
        {"no_null_examples", 5, 2},
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(cost.opt_parameters[i].GetName(), VString(table[i].name));
        EXPECT_EQ(cost.opt_parameters[i].inq_no_values(), table[i].no_values) << table[i].name;
        cost.opt_parameters[i].SetState(table[i].state);
    }
    ASSERT_TRUE(cost.update_fom_opt_parameters());
    // States 3, 2, 4 and 2 select 2.0, 1.0, 2.0 and 6.
    EXPECT_EQ(cost.inq_region_size_factors()(0), 2.0);  // chest
    EXPECT_EQ(cost.inq_region_size_factors()(1), 1.0);  // left shoulder
    EXPECT_EQ(cost.inq_region_size_factors()(2), 2.0);  // left elbow
    EXPECT_EQ(cost.inq_region_size_factors()(13), 2.0); // right ankle
    EXPECT_EQ(cost.no_null_examples, 6);
}

TEST(SkeletonImageFeatureCost, ConfigurationRoundTrip)
{
    NearestMeanCost cost(VImage(10, 10, 1));
    cost.number_of_folds = 4;
    cost.no_null_examples = 5;
    cost.output_folder = "results/";
    // Three different factors, so that a reader or writer that swaps two joint groups shows up in
    // the comparison of all 14 classes below.
    cost.set_region_size_factors(2.5, 1.5, 0.5);
    VXmlDoc written;
    ASSERT_TRUE(written.append_node(cost.write_config_to_xml()));
    const VXmlNode node = written.inq_root();
    EXPECT_EQ(node.inq_name(), VString("optimise_image_descriptors_config"));
    int folds = 0;
    int nulls = 0;
    double shoulder = 0.0;
    ASSERT_TRUE(node.inq_prop_val("number_of_folds", folds));
    ASSERT_TRUE(node.inq_prop_val("no_null_examples", nulls));
    ASSERT_TRUE(node.inq_prop_val("region_size_face_length_factor_shoulder_hip", shoulder));
    EXPECT_EQ(folds, 4);
    EXPECT_EQ(nulls, 5);
    EXPECT_EQ(shoulder, 1.5);

    NearestMeanCost other(VImage(10, 10, 1));
    ASSERT_TRUE(other.read_config_from_xml(node));
    EXPECT_EQ(other.number_of_folds, 4);
    EXPECT_EQ(other.no_null_examples, 5);
    EXPECT_EQ(other.output_folder, VString("results/"));
    for (int j = 0; j < 14; ++j)
        EXPECT_EQ(other.inq_region_size_factors()(j), cost.inq_region_size_factors()(j));
    VXmlDoc params;
    ASSERT_TRUE(params.append_node(cost.write_params_to_xml("x.xml")));
    // The root name is compared exactly, including the lower-case f in "feature".
    EXPECT_EQ(params.inq_root().inq_name(), VString("SkeletonImagefeatureCostBaseParams"));
}

// The patches against bilinear sampling of a ramp (value x + y, which the
// interpolation reproduces exactly) at the points the rectangle maps.
TEST(SkeletonImageFeatureCost, PatchesSampleTheTurnedRectangle)
{
    // The largest pixel is 119 + 119 = 238, so the sum fits an unsigned char and the ramp never
    // wraps.
    VImage ramp(120, 120, 1);
    for (int r = 0; r < 120; ++r)
        for (int c = 0; c < 120; ++c)
            ramp.set(r, c, static_cast<unsigned char>(r + c));
    VPoint2DVec points = small_pose_points();
    points.set(6, VPoint2D(40, 55));  // right shoulder: the elbow's parent
    points.set(7, VPoint2D(60, 70));  // right elbow, joint class 5
    points.set(0, VPoint2D(50, 30));  // forehead and chin: face length 20
    points.set(1, VPoint2D(50, 50));
    const Skeleton skeleton = Skeleton::build_from_points(points);
    const VPoint2D p(60, 70);
    const VPoint2D q(40, 55);
    // Direction from the joint towards its parent. The step is (-20, -15), so the cosine is -0.8
    // and the sine -0.6, and a patch that mixed up the two axes or the sign would give other
    // values.
    const double angle = std::atan2(q.y - p.y, q.x - p.x);

    struct Case {
        const char* name;
        int region_width;
        int region_height;
    };
    for (const Case& k : {Case {"square", 8, 8}, Case {"wide", 8, 6}}) {
        SCOPED_TRACE(k.name);
        NearestMeanCost cost(ramp);
        cost.descriptor = std::make_shared<PixelDescriptor>(k.region_width, k.region_height);
        cost.set_region_size_factors(1.0, 1.0, 1.5);

        // Bone patch: from P half a bone beyond both ends along the columns
        // (region height of them), region width rows across.
        const VArray bone = cost.inq_bone_patch(p, 5, skeleton);
        // The bone is 25 long, so the patch covers 50 along it. Across it covers 50 in the 8 by 8
        // case and 50 * 8 / 6 = 66.7 in the 8 by 6 case, which keeps the sample spacing equal in
        // both directions: 50 / 6 = 66.7 / 8 = 8.33.
        const double d = p.inq_dist(q);
        const double length = 2.0 * d;
        const double across = 2.0 * d * k.region_width / k.region_height;
        const int bone_cols = k.region_height;
        const int bone_rows = k.region_width;
        ASSERT_EQ(bone.inq_no_rows(), bone_rows);
        ASSERT_EQ(bone.inq_no_cols(), bone_cols);
        const VPoint2D centre = (p + q) * 0.5;
        for (int r = 0; r < bone_rows; ++r)
            for (int c = 0; c < bone_cols; ++c) {
                // Sample bone_cols / 2 lies exactly on the centre, so the grid is not symmetric:
                // with 8 columns and a length of 50, u runs from -25 to 18.75 in steps of 6.25.
                const double u = (c - bone_cols / 2.0) * length / bone_cols;
                const double v = (r - bone_rows / 2.0) * across / bone_rows;
                const double x = centre.x + std::cos(angle) * u - std::sin(angle) * v;
                const double y = centre.y + std::sin(angle) * u + std::cos(angle) * v;
                // On the ramp the expected value is just x + y. The tolerance of 0.6 also admits
                // samples rounded to whole grey values, which can be off by 0.5.
                EXPECT_NEAR(bone(r, c), x + y, 0.6) << r << ", " << c;
            }

        // The checks below use one n for rows and columns, so they hold for the square region
        // only.
        if (k.region_width != k.region_height)
            continue;
        // Joint patch: a square of face length x factor about P, turned
        // towards the parent; the axis patch is the same square upright.
        const double side = 20.0 * 1.5;
        const int n = k.region_width;
        const VArray joint = cost.inq_joint_patch(p, 5, skeleton);
        const VArray axis = cost.inq_axis_patch(p, 5, skeleton);
        ASSERT_EQ(joint.inq_no_rows(), n);
        ASSERT_EQ(axis.inq_no_rows(), n);
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) {
                const double u = (c - n / 2.0) * side / n;
                const double v = (r - n / 2.0) * side / n;
                // This is x + y of the turned sample point: x adds cos * u - sin * v and y adds
                // sin * u + cos * v, and the terms are collected by u and v. The upright patch is
                // the same with angle 0, which leaves u + v.
                EXPECT_NEAR(joint(r, c), p.x + p.y + (std::cos(angle) + std::sin(angle)) * u +
                                             (std::cos(angle) - std::sin(angle)) * v,
                            0.6);
                EXPECT_NEAR(axis(r, c), p.x + p.y + u + v, 0.6);
            }
    }
}

TEST(SkeletonImageFeatureCost, PointsOutsideTheImageGiveZeroPatches)
{
    // With every pixel at 200, a patch that took anything from the image would have a maximum
    // above zero.
    NearestMeanCost cost(VImage::ones_image(64, 64, 1) * 200.0);
    cost.descriptor = std::make_shared<PixelDescriptor>(6, 6);
    const Skeleton skeleton = Skeleton::build_from_points(small_pose_points());
    // The limits are not the same on both axes: y = 0 counts as outside, while x = 0 is still
    // inside, as the last check shows. A coordinate equal to the image size, 64, is outside on
    // either axis.
    for (const VPoint2D& p : {VPoint2D(-1.0, 30.0), VPoint2D(30.0, 0.0), VPoint2D(64.0, 30.0), VPoint2D(30.0, 64.0)}) {
        for (const VArray& patch : {cost.inq_bone_patch(p, 2, skeleton), cost.inq_joint_patch(p, 2, skeleton)}) {
            // The patch keeps its full 6 by 6 size when the point is outside, so the descriptor
            // still gets input of the expected shape.
            ASSERT_EQ(patch.inq_no_elements(), 36);
            EXPECT_EQ(patch.inq_abs().inq_max(), 0.0) << p.x << ", " << p.y;
        }
    }
    // A point just inside takes its patch from the image.
    EXPECT_GT(cost.inq_bone_patch(VPoint2D(0.0, 30.0), 2, skeleton).inq_max(), 0.0);
}

TEST(SkeletonImageFeatureCost, ColourScoreIsTheMeanLikelihoodOfThePatch)
{
    // Skin-coloured left half, blue right half; every joint on the left.
    VImage image(60, 80, 3);
    for (int r = 0; r < 60; ++r)
        for (int c = 0; c < 80; ++c) {
            const bool left = c < 40;
            image.set_colour(r, c, left ? VColorRGB(200, 150, 120) : VColorRGB(30, 60, 90));
        }
    // Without this pixel the left half would hold a single colour, with zero variance for a colour
    // model to be fitted to. It lies right beside joint 0 at (8, 8).
    image.set_colour(7, 7, VColorRGB(190, 140, 110));
    VPoint2DVec points;
    for (int i = 0; i < 16; ++i)
        points.append_point(VPoint2D(8 + (i % 4) * 7, 8 + (i / 4) * 12));
    NearestMeanCost cost(image);
    // The colour model exists only once set_skeleton has been called. Until then a score is 0 and
    // each request for one files a report.
    EXPECT_EQ(cost.inq_colour_model(), nullptr);
    {
        ReportCapture reports;
        EXPECT_EQ(cost.inq_colour_score(VPoint2D(20, 20)), 0.0);
        EXPECT_EQ(reports.count(), 1);
    }
    cost.set_skeleton(Skeleton::build_from_points(points));
    ASSERT_NE(cost.inq_colour_model(), nullptr);

    VArray skin(3, 1);
    skin(0) = 200;
    skin(1) = 150;
    skin(2) = 120;
    // The surroundings of (20, 40) are plain skin colour, so the mean over the patch equals the
    // value of one such pixel. These are log-probabilities and may be negative, hence the absolute
    // value in the tolerance.
    const double expected = cost.inq_colour_model()->inq_log_prob(skin)(0);
    EXPECT_NEAR(cost.inq_colour_score(VPoint2D(20, 40)), expected, 1e-9 * std::fabs(expected) + 1e-9);
    // Far from every fitted colour the score stays finite and lower.
    const double blue = cost.inq_colour_score(VPoint2D(60, 40));
    EXPECT_TRUE(std::isfinite(blue));
    EXPECT_LT(blue, expected);
}

class SkeletonImageFeatureCostFiles : public TemporaryFolderTest
{
protected:
    // One example file: an image and a point list of `count` points of which
    // `written` are present.
    void write_example(const char* name, int count, int written, const VPoint2DVec& points, unsigned seed)
    {
        // The order is image, point count, points, and the loader reads the same layout. The count
        // is written as given, even if fewer points follow, which is how a truncated list is made.
        // A failing ASSERT here only leaves this helper; the calling test carries on.
        VFile file(VString(dir.filePath(QString("bodymodelprojects/") + name)), VFile::binary_write);
        ASSERT_TRUE(file.write(noise_image(64, 64, 3, seed)));
        ASSERT_TRUE(file.write(count));
        for (int i = 0; i < written; ++i)
            ASSERT_TRUE(file.write(points[i]));
    }
};

TEST_F(SkeletonImageFeatureCostFiles, ProjectExamplesRefuseBadPointCounts)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath("bodymodelprojects"));
    VPoint2DVec outside = small_pose_points();
    outside.set(15, VPoint2D(26, 70)); // the right ankle below the image
    // Four kinds of file: a joint outside the image, which is kept but masked; a count other than
    // 16; a count of 16 with only 10 points behind it; and a sound example.
    write_example("a.bin", 16, 16, outside, 1);
    write_example("b.bin", 15, 15, small_pose_points(), 2);
    write_example("c.bin", 16, 10, small_pose_points(), 3);
    write_example("e.bin", 16, 16, small_pose_points(), 4);
    put_bytes(path("bodymodelprojects/notes.txt"), "not an example");

    ScopedCurrentFolder current(dir.path());
    // The constructor taking an image is used because the default one loads the body model
    // examples itself and throws if their file is missing.
    NearestMeanCost cost(VImage(10, 10, 1));
    ReportCapture reports;
    // One refused file makes the result false, yet the good files are still added: example 0 is
    // a.bin and example 1 is e.bin.
    EXPECT_FALSE(cost.load_body_model_projects());
    ASSERT_EQ(cost.inq_no_examples(), 2);
    EXPECT_TRUE(reports.inq_messages().filter("b.bin").size() == 1);
    EXPECT_TRUE(reports.inq_messages().filter("c.bin").size() == 1);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(cost.joint_masks[0](i), i == 15 ? 1.0 : 0.0) << i;
        EXPECT_EQ(cost.joint_masks[1](i), 0.0) << i;
        EXPECT_TRUE(cost.training_skeletons[1]->inq_vertex(static_cast<unsigned>(i))->inq_pinned_flag());
        EXPECT_EQ(cost.training_skeletons[1]->inq_vertex_position(static_cast<unsigned>(i)).x, small_pose[i][0]);
    }
    // Seed 4 belongs to e.bin, so this also shows that the refused files left no image behind in
    // the list.
    EXPECT_EQ(cost.training_images[1], noise_image(64, 64, 3, 4));
}

// Training takes every valid column of the 28 classes, labelled with its
// class; cross-validation tests each valid column once.
TEST_F(SkeletonImageFeatureCostFiles, TrainingAndEvaluationUseTheValidExamples)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath("bodymodelprojects"));
    VPoint2DVec outside = small_pose_points();
    outside.set(15, VPoint2D(26, 70));
    write_example("a.bin", 16, 16, outside, 1);
    write_example("b.bin", 16, 16, small_pose_points(), 2);
    ScopedCurrentFolder current(dir.path());
    NearestMeanCost cost(VImage(10, 10, 1));
    ASSERT_TRUE(cost.load_body_model_projects());
    cost.descriptor = std::make_shared<PixelDescriptor>(4, 4);
    cost.no_null_examples = 2;

    // With a single fold nothing can be held out for testing, and the score is 0.
    cost.number_of_folds = 1;
    EXPECT_EQ(cost.evaluate().inq_score(), 0.0);
    ASSERT_TRUE(cost.train());
    // 13 + 14 joints, each with two null examples.
    ASSERT_EQ(cost.trained_features.inq_no_cols(), 27 * 3);
    EXPECT_EQ(cost.trained_features.inq_no_rows(), 16);
    int right_ankle = 0;
    int right_ankle_null = 0;
    // A joint's null examples carry its class plus 14, so the right ankle is 13 and its nulls are
    // 27. It is masked in a.bin, which leaves one positive, but both examples still supply a null.
    for (int col = 0; col < cost.trained_labels.inq_no_elements(); ++col) {
        right_ankle += cost.trained_labels(col) == 13 ? 1 : 0;
        right_ankle_null += cost.trained_labels(col) == 27 ? 1 : 0;
    }
    EXPECT_EQ(right_ankle, 1);
    EXPECT_EQ(right_ankle_null, 2);

    cost.number_of_folds = 3;
    // Reset so that only the calls of the evaluation below are counted. The 81 expected calls are
    // the 27 valid joints times one positive and two null examples.
    cost.calls = 0;
    const VPipelineResults results = cost.evaluate();
    EXPECT_EQ(cost.calls.load(), 27 * 3);
    const double positive = results.inq_value("Positive_example_accuracy");
    const double negative = results.inq_value("Negative_example_accuracy");
    EXPECT_GE(positive, 0.0);
    EXPECT_LE(positive, 1.0);
    EXPECT_GE(negative, 0.0);
    EXPECT_LE(negative, 1.0);
    // Positives weigh three times as much as negatives: accuracies of 1.0 and 0.5 would give 0.75
    // + 0.125 = 0.875.
    EXPECT_DOUBLE_EQ(results.inq_score(), 0.75 * positive + 0.25 * negative);
}

// The examples file of body models: the set, the images and one image index
// per body model.
class SkeletonImageFeatureCostModels : public TemporaryFolderTest
{
protected:
    void SetUp() override
    {
        models.add_body_model(fitted_model());
        models.add_body_model(fitted_model());
        // The second person's first curve is hidden over its first half.
        BodyCurve* curve = models.inq(1)->collect_curves().front();
        ASSERT_TRUE(curve->is_valid());
        VPartition hidden(1);
        hidden.set_negative_region(0.0, curve->inq_no_splines() / 2.0);
        curve->set_visibility(hidden);
        // Taken from the model rather than written as a number, so the expected mask follows the
        // curve that was hidden. The hidden half starts at parameter 0, and the joint it covers is
        // the bone's first vertex.
        hidden_joint = curve->inq_bone()->inq_vertex1()->inq_index();
    }

    // Entry i of the indices names the image of body model i. The list comes last in the file,
    // after the models and the images.
    void write(const std::vector<int>& indices)
    {
        VFile file(path("bodymodels_images.bin"), VFile::binary_write);
        models.write_binary(file);
        ASSERT_TRUE(file.write(images));
        ASSERT_TRUE(file.write(indices));
    }

    BodyModels models;
    // All joints inside the first; the ankles (y = 650) below the second.
    std::vector<VImage> images = {noise_image(700, 400, 1, 5), noise_image(600, 400, 1, 6)};
    int hidden_joint = -1;
};

TEST_F(SkeletonImageFeatureCostModels, ExamplesMarkJointsOutsideTheImageOrCovered)
{
    // The order is swapped on purpose, so a loader that ignored the indices would fail. Model 0
    // gets the 600-row image, where the ankles at y = 650 (joints 12 and 15) fall outside; model 1
    // gets the 700-row image and loses only its covered joint.
    write({1, 0});
    ScopedCurrentFolder current(dir.path());
    NearestMeanCost cost;
    EXPECT_EQ(cost.number_of_folds, 4);
    EXPECT_EQ(cost.no_null_examples, 5);
    ASSERT_EQ(cost.inq_no_examples(), 2);
    EXPECT_EQ(cost.training_images[0], images[1]);
    EXPECT_EQ(cost.training_images[1], images[0]);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(cost.joint_masks[0](i), i == 12 || i == 15 ? 1.0 : 0.0) << i;
        EXPECT_EQ(cost.joint_masks[1](i), i == hidden_joint ? 1.0 : 0.0) << i;
        EXPECT_EQ(cost.training_skeletons[1]->inq_vertex_position(static_cast<unsigned>(i)).y,
                  models.inq(1)->inq_skeleton().inq_vertex_position(static_cast<unsigned>(i)).y);
    }
    VXmlDoc written;
    ASSERT_TRUE(written.append_node(cost.write_config_to_xml()));
    int folds = 0;
    int nulls = 0;
    ASSERT_TRUE(written.inq_root().inq_prop_val("number_of_folds", folds));
    ASSERT_TRUE(written.inq_root().inq_prop_val("no_null_examples", nulls));
    EXPECT_EQ(folds, 4);
    EXPECT_EQ(nulls, 5);
}

TEST_F(SkeletonImageFeatureCostModels, FilesWhoseListsDisagreeAddNothing)
{
    struct Case {
        const char* name;
        std::vector<int> indices;
        int cut_bytes;
    };
    const Case cases[] = {
        {"one index for two models", {0}, 0},
        {"index past the images", {0, 2}, 0},
        {"negative index", {-1, 0}, 0},
        {"short file", {0, 1}, 2},
    };
    ScopedCurrentFolder current(dir.path());
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        write(k.indices);
        // The indices end the file, so dropping two bytes leaves the last one incomplete.
        if (k.cut_bytes > 0)
            put_bytes(path("bodymodels_images.bin"), bytes_of(path("bodymodels_images.bin")).chopped(k.cut_bytes));
        NearestMeanCost cost(VImage(10, 10, 1));
        ReportCapture reports;
        EXPECT_FALSE(cost.load_body_model_images());
        // Nothing is added even where the first entry was usable, as in {0, 2}: the file counts as
        // a whole or not at all.
        EXPECT_EQ(cost.inq_no_examples(), 0);
        EXPECT_EQ(reports.inq_messages().filter("SkeletonImageFeatureCostBase::load_body_model_images").size(), 1);
    }
    QFile::remove(dir.filePath("bodymodels_images.bin"));
    // A missing file is an exception in the default constructor, whereas the explicit load above
    // reports bad contents and returns false.
    EXPECT_THROW(NearestMeanCost(), VException);
}
