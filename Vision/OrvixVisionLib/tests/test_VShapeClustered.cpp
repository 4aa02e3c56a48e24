/*
 * Checks shape models that cluster their training shapes and keep one model per cluster. Two
 * generated families are trained together, and then fitting, completion and a round trip through
 * files must all work with the model of the right family. The other test covers the rules for
 * untrained models and which settings pass from the prototype to the cluster models. The prototype
 * must be set up before training or model creation, as the cluster models take their settings from
 * it.
 */
#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Shape/VShapeClusteredBase.h"
#include "Vision/OrvixVisionLib/Shape/VShapeFactor.h"
#include "Vision/OrvixVisionLib/Shape/VShapeFactorClosest.h"

#include "ReportCapture.h"
#include "ShapeTestSupport.h"
#include "XmlTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace OrvixVisionLib;
using namespace shape_test;

namespace {

// Only builds the path; the directory and whatever is written there go away with the
// QTemporaryDir, so dir must outlive the reading.
VString temp_file(const QTemporaryDir& dir, const char* name)
{
    return VString((dir.path() + "/" + name).toStdString().c_str());
}

// 300 shapes of the round family followed by 300 of the flat one.
VArray two_families(VPoint2DVec& round_truth, VPoint2DVec& flat_truth)
{
    ShapeGenerator round(41, 0.3);
    ShapeGenerator flat(42, 0.3);
    flat.flatten = 0.35;
    // Shapes are columns, so joining on the right gives 600 shapes with the round ones first.
    VArray data = round.data(300);
    data.concat_right(flat.data(300));
    // The truth is a further shape drawn after the training data, and is copied from clean right
    // after next().
    round.next();
    round_truth = round.clean;
    flat.next();
    flat_truth = flat.clean;
    return data;
}

} // namespace

TEST(VShapeClustered, PicksTheRightClusterAndRoundTrips)
{
    // k-means starts from a random permutation of the thread's generator.
    set_random_seed(1);
    VPoint2DVec round_truth, flat_truth;
    const VArray data = two_families(round_truth, flat_truth);
    VShapeClusteredFactor model;
    model.kprocrustes.no_desired_clusters = 2;
    // With 300 shapes per family, a minimum of 100 leaves room for both clusters even if a few
    // shapes go to the wrong one.
    model.kprocrustes.min_examples_per_cluster = 100;
    static_cast<VShapeFactor*>(model.inq_prototype())->no_factors = 2;
    ASSERT_TRUE(model.train(data));
    ASSERT_EQ(model.inq_no_models(), 2);
    // Shows that training handed the prototype's number of factors on to the cluster's own model.
    EXPECT_EQ(static_cast<VShapeFactor*>(model.inq_model(0))->no_factors, 2);

    // Which family becomes cluster 0 depends on the random start, so the index is looked up and
    // not assumed.
    const int round_cluster = static_cast<int>(model.kprocrustes.inq_cluster_index(round_truth));
    const int flat_cluster = static_cast<int>(model.kprocrustes.inq_cluster_index(flat_truth));
    EXPECT_NE(round_cluster, flat_cluster);
    // The maps are built around the flat truth alone, so the fit comes close to it only if the
    // flat family's model is used. They have to stay alive while the pointers are in use.
    MapSet maps(flat_truth, 2.0);
    const VPoint2DVec fitted = model.fit(maps.pointers());
    EXPECT_LT(max_distance(fitted, flat_truth), 1.5);

    // The parameter node: templates first, then one node per cluster.
    QTemporaryDir dir;
    const VString xml = temp_file(dir, "clustered.xml");
    ParsedNode params(model.write_params_to_xml(xml));
    EXPECT_EQ(params.root.inq_name(), VString("VShapeClusteredFactor"));
    VXmlNode child = params.root.inq_first_child();
    EXPECT_EQ(child.inq_name(), VString("VKProcrustesParams"));
    child = child.inq_next_sibling();
    EXPECT_EQ(child.inq_name(), VString("VShapeFactorParams"));
    VString side;
    child.inq_prop_val("factor_analyser_filename", side);
    // The binary side file takes its name from the XML file and the cluster's number, which keeps
    // the clusters from overwriting each other's data.
    EXPECT_TRUE(side.to_std_string().ends_with("clustered_0_FA.bin"));
    EXPECT_EQ(child.inq_next_sibling().inq_name(), VString("VShapeFactorParams"));

    // Written and read back through the factory, it fits identically.
    const auto read = round_trip(model, xml);
    auto* copy = dynamic_cast<VShapeClusteredFactor*>(read.get());
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->inq_no_models(), 2);
    // Random restarts are turned off in both models, as they could make two fits differ by chance.
    // Only the flat cluster needs this, since the maps show a flat shape.
    static_cast<VShapeFactor*>(model.inq_model(flat_cluster))->max_rand_starts = 0;
    static_cast<VShapeFactor*>(copy->inq_model(flat_cluster))->max_rand_starts = 0;
    EXPECT_TRUE(copy->fit(maps.pointers()) == model.fit(maps.pointers()));

    // Completion goes to the flat family's model.
    VPoint2DVec partial = flat_truth;
    // Point 6 is marked as missing but its old coordinates stay in place; the completed point must
    // come within 3 units of the truth.
    partial[6].valid = false;
    const VPoint2DVec completed = model.complete_shape(partial);
    EXPECT_LT(std::hypot(completed[6].x - flat_truth[6].x, completed[6].y - flat_truth[6].y), 3.0);
}

TEST(VShapeClustered, UntrainedModelsAndConfigurationRules)
{
    // Going through the registered names means that a clustered type added later is tested here
    // without a change.
    for (const VString& name : VShapeBase::inq_valid_types()) {
        if (!name.to_std_string().starts_with("VShapeClustered"))
            continue;
        const auto model = std::dynamic_pointer_cast<VShapeClusteredBase>(VShapeBase::new_instance(name));
        ASSERT_TRUE(model) << name.c_str();
        EXPECT_TRUE(model->inq_prototype());
        GaussianMap map(VPoint2D(1, 2), 1.0);
        ReportCapture capture;
        // An untrained model returns no points and reports once per call. The count is checked
        // before train(), so that reports from training cannot disturb it.
        EXPECT_EQ(model->fit(VConfidenceMaps {&map, &map, &map}).size(), 0);
        EXPECT_EQ(model->complete_shape(VPoint2DVec(3)).size(), 0);
        EXPECT_EQ(capture.count(), 2) << name.c_str();
        // Too few shapes for any cluster: training fails.
        EXPECT_FALSE(model->train(VArray(24, 10)));
    }

    // The closest-examples variant passes only no_closest to its clusters.
    VShapeClusteredFactorClosest closest;
    auto* prototype = static_cast<VShapeFactorClosest*>(closest.inq_prototype());
    prototype->no_closest = 17;
    prototype->no_factors = 5;
    closest.create_models(2);
    const auto* member = static_cast<VShapeFactorClosest*>(closest.inq_model(1));
    // The 17 reaches the cluster model, whereas the prototype's 5 factors do not: the member has
    // 3.
    EXPECT_EQ(member->no_closest, 17);
    EXPECT_EQ(member->no_factors, 3);

    // The configuration node holds the templates' and the prototype's.
    ParsedNode config(closest.write_config_to_xml());
    // The configuration root carries the base class name, unlike the parameter node above, which
    // carries the concrete type's.
    EXPECT_EQ(config.root.inq_name(), VString("VShapeClusteredBase"));
    EXPECT_EQ(config.root.inq_first_child().inq_name(), VString("VKProcrustes"));
    EXPECT_EQ(config.root.inq_first_child().inq_next_sibling().inq_name(), VString("VShapeFactorClosest"));
    VShapeClusteredFactorClosest read;
    EXPECT_TRUE(read.read_config_from_xml(config.root));
    // Reading into a fresh object must restore the prototype's setting, not just accept the node.
    EXPECT_EQ(static_cast<VShapeFactorClosest*>(read.inq_prototype())->no_closest, 17);
}
