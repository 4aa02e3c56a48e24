/*
 * Checks the wrappers that build a regressor with several outputs from one single-output regressor
 * per target row. A wrapper holds a prototype; training or create_regressors makes the members and
 * hands them settings from it. The tests compare the members' settings with the prototype, then
 * compare each wrapper with single regressors trained one by one from the same random seed. The
 * trained wrapper is then saved and read back along several routes, which must all predict the
 * same.
 */
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Regression/VRegressBoostArcTan.h"
#include "Vision/OrvixVisionLib/Regression/VRegressBoostRBFProj.h"
#include "Vision/OrvixVisionLib/Regression/VRegressKNN.h"
#include "Vision/OrvixVisionLib/Regression/VRegressLinear.h"
#include "Vision/OrvixVisionLib/Regression/VRegressMultiBoostArcTan.h"
#include "Vision/OrvixVisionLib/Regression/VRegressMultiBoostRBFProj.h"
#include "Vision/OrvixVisionLib/Regression/VRegressMultiKNN.h"
#include "Vision/OrvixVisionLib/Regression/VRegressMultiLinear.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"
#include "XmlTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

using namespace OrvixVisionLib;

namespace {

// Three input rows with n samples as columns, uniform between -2 and 2; the same seed gives the
// same data again.
VArray inputs(int n, unsigned seed)
{
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> uniform(-2.0, 2.0);
    VArray x(3, n);
    for (int i = 0; i < x.inq_no_elements(); ++i)
        x(i) = uniform(engine);
    return x;
}

// Three target rows of different functions of the inputs.
VArray three_targets(const VArray& x)
{
    VArray y(3, x.inq_no_cols());
    for (int j = 0; j < x.inq_no_cols(); ++j) {
        // The rows differ in shape and level, so members that were swapped or trained on the wrong
        // row would not pass. For the input (0, 1, 2) they give 1, 5 - 4 + 0 = 1 and tanh(3).
        y(0, j) = std::sin(x(0, j)) + x(1, j);
        y(1, j) = 5.0 - 2.0 * x(2, j) + 0.1 * x(0, j) * x(1, j);
        y(2, j) = std::tanh(x(1, j) + x(2, j));
    }
    return y;
}

// Cuts out one target as a 1 by n array, the form in which a single-output regressor takes its
// training targets and returns its predictions.
VArray row(const VArray& y, int r)
{
    VArray out(1, y.inq_no_cols());
    for (int j = 0; j < y.inq_no_cols(); ++j)
        out(j) = y(r, j);
    return out;
}

class MultiWrapperFiles : public TemporaryFolderTest
{
};

} // namespace

TEST(VRegressMultiWrappers, PrototypesAndMembersTakeTheirSettings)
{
    const VArray x = inputs(40, 1);
    const VArray y = three_targets(x);
    VRegressMultiLinear linear;
    EXPECT_EQ(linear.inq_component_sub_type(), "Linear_Multi");
    // The cast keeps a typed handle on the wrapper's own prototype, so the change made through it
    // further down acts on the wrapper.
    auto proto = std::dynamic_pointer_cast<VRegressLinear>(linear.prototype);
    ASSERT_TRUE(proto);
    EXPECT_EQ(proto->regularisation_factor, 1e-5);
    ASSERT_TRUE(linear.train(x, y));
    ASSERT_EQ(linear.regressors.size(), 3u);
    for (const auto& m : linear.regressors) {
        auto member = std::dynamic_pointer_cast<VRegressLinear>(m);
        ASSERT_TRUE(member);
        EXPECT_EQ(member->regularisation_factor, 1e-5);
        EXPECT_EQ(member->dual_flag, 0.0);
    }
    // Changing the prototype reaches the members only at the next training.
    proto->regularisation_factor = 0.5;
    EXPECT_EQ(std::static_pointer_cast<VRegressLinear>(linear.regressors[0])->regularisation_factor, 1e-5);

    // KNN: k and the metric are copied, the weighting flag is not.
    VRegressMultiKNN knn;
    VXmlDoc doc;
    VXmlNode config(doc, "regressor_config");
    config.add_property("k", 5);
    config.add_property("weighted_regression_flag", 0);
    ParsedNode parsed(config);
    ASSERT_TRUE(knn.read_config_from_xml(parsed.root));
    EXPECT_FALSE(std::static_pointer_cast<VRegressKNN>(knn.prototype)->weighted_regression_flag);
    ASSERT_TRUE(knn.train(x, y));
    for (const auto& m : knn.regressors) {
        auto member = std::static_pointer_cast<VRegressKNN>(m);
        EXPECT_EQ(member->k, 5u);
        EXPECT_TRUE(member->weighted_regression_flag);
    }

    VRegressMultiBoostArcTan arctan;
    auto arctan_proto = std::static_pointer_cast<VRegressBoostArcTan>(arctan.prototype);
    // Parameters 0 to 3 become 2 to 5, all different, so a setting copied to the wrong index would
    // be found.
    for (int i = 0; i < 4; ++i)
        arctan_proto->set_parameter(i, 2 + i);
    VRegressMultiBoostRBFProj rbf;
    auto rbf_proto = std::static_pointer_cast<VRegressBoostRBFProj>(rbf.prototype);
    // Parameters 0 to 7 become 2 to 9 and the last one becomes -1, again without repeats.
    for (int i = 0; i < 9; ++i)
        rbf_proto->set_parameter(i, i == 8 ? -1 : 2 + i);
    // Members can be created without training, which is enough to see what they take over from the
    // prototype.
    ASSERT_TRUE(arctan.create_regressors(2));
    ASSERT_TRUE(rbf.create_regressors(2));
    for (int i = 0; i < 9; ++i) {
        // One loop serves both wrappers: nine parameters are compared for the RBF members and only
        // the first four for the arctangent ones.
        if (i < 4) {
            EXPECT_EQ(std::static_pointer_cast<VRegressBoostArcTan>(arctan.regressors[1])->inq_parameter(i),
                      arctan_proto->inq_parameter(i));
        }
        EXPECT_EQ(std::static_pointer_cast<VRegressBoostRBFProj>(rbf.regressors[1])->inq_parameter(i),
                  rbf_proto->inq_parameter(i));
    }
}

// Each wrapper predicts exactly what separately trained single-output
// regressors of the same settings predict, and its files (the member side
// files named "_<d>") read back to identical predictions through Load, the
// factory and the component reader.
TEST_F(MultiWrapperFiles, EqualSeparateFitsAndRoundTrip)
{
    const VArray x = inputs(50, 2);
    const VArray y = three_targets(x);
    struct Case
    {
        const char* name;
        // Factories instead of objects, because every case needs a fresh wrapper twice, once for
        // training and once as an empty target for reading, and a new single regressor for each
        // row.
        std::function<std::shared_ptr<VRegressSingleToMultiBase>()> wrapper;
        std::function<std::shared_ptr<VRegressSinglePredBase>()> single;
    };
    // The wrapper's prototype and the single regressors both come from this function, so their
    // settings cannot drift apart.
    auto quiet_rbf = [] {
        auto r = std::make_shared<VRegressBoostRBFProj>();
        r->set_parameter(2, 2);
        r->set_parameter(3, 20);
        r->set_parameter(8, -1);
        return r;
    };
    auto small_arctan = [] {
        auto r = std::make_shared<VRegressBoostArcTan>();
        r->set_parameter(2, 2);
        r->set_parameter(3, 20);
        return r;
    };
    const Case cases[] = {
        {"Linear_Multi", [] { return std::make_shared<VRegressMultiLinear>(); },
         [] { return std::make_shared<VRegressLinear>(); }},
        {"KNN_Multi", [] { return std::make_shared<VRegressMultiKNN>(); }, [] { return std::make_shared<VRegressKNN>(); }},
        {"BoostArcTan_Multi",
         [&] {
             auto w = std::make_shared<VRegressMultiBoostArcTan>();
             w->prototype = small_arctan();
             return w;
         },
         small_arctan},
        {"BoostRBFProj_Multi",
         [&] {
             auto w = std::make_shared<VRegressMultiBoostRBFProj>();
             w->prototype = quiet_rbf();
             return w;
         },
         quiet_rbf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto wrapper = c.wrapper();
        EXPECT_EQ(wrapper->inq_component_sub_type(), c.name);
        // Only one capture of the output can be active in googletest. The results of training are
        // therefore kept in flags and asserted after the capture has ended, so that no failed
        // assertion leaves it open.
        testing::internal::CaptureStdout();
        set_random_seed(77);
        const bool trained = wrapper->train(x, y);
        // Seeding again replays the random numbers the wrapper used. The singles must be trained
        // in the order 0, 1, 2 without seeding in between, since each one goes on where the one
        // before stopped.
        set_random_seed(77);
        std::vector<std::shared_ptr<VRegressSinglePredBase>> singles;
        bool singles_trained = true;
        for (int d = 0; d < 3; ++d) {
            singles.push_back(c.single());
            // train stands to the left of && so that it runs even after an earlier failure; the
            // other way round, the remaining rows would be skipped.
            singles_trained = singles.back()->train(x, row(y, d)) && singles_trained;
        }
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(trained);
        ASSERT_TRUE(singles_trained);
        const VArray joint = wrapper->predict(x);
        ASSERT_EQ(joint.inq_no_rows(), 3);
        for (int d = 0; d < 3; ++d)
            EXPECT_EQ(singles[static_cast<std::size_t>(d)]->predict(x), row(joint, d)) << d;

        const VString file = path((std::string(c.name) + ".xml").c_str());
        ASSERT_TRUE(wrapper->save(file));
        // Three members are numbered from 0, so "_2" is the last. Its extension depends on the
        // kind of regressor, and either one is accepted.
        EXPECT_TRUE(QFile::exists(path((std::string(c.name) + "_2.bin").c_str()).to_qstring()) ||
                    QFile::exists(path((std::string(c.name) + "_2.xml").c_str()).to_qstring()));
        // The nearest-neighbour and RBF side files keep floats: compare
        // exactly after one read.
        auto loaded = std::dynamic_pointer_cast<VRegressSingleToMultiBase>(VRegressBase::LoadVRegressBase(file));
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->inq_component_sub_type(), c.name);
        const VArray read_back = loaded->predict(x);
        EXPECT_TRUE(read_back.is_equal_within(joint, 1e-3));
        // These two kinds come back without any loss, so the tolerance above is tightened to
        // equality for them.
        if (std::string(c.name) == "Linear_Multi" || std::string(c.name) == "BoostArcTan_Multi") {
            EXPECT_EQ(read_back, joint);
        }
        // The parameter element read straight into a new wrapper.
        VXmlDoc file_doc(file);
        // The parameters are the second child of the root, so the first child is stepped over.
        const VXmlNode params = file_doc.inq_root().inq_first_child().inq_next_sibling();
        auto target = c.wrapper();
        ASSERT_TRUE(target->read_params_from_xml(params));
        // Compared with the values read back, not with the original ones: both wrappers have gone
        // through the same file and so must agree exactly.
        EXPECT_EQ(target->predict(x), read_back);
        {
            VXmlDoc doc;
            // The component is written from the loaded wrapper, whose values have already been
            // rounded to floats where the format does so. Writing them once more changes nothing,
            // which allows the exact comparison at the end.
            doc.append_node(loaded->write_component_node(path("component.xml")));
            doc.save(path("component.xml"));
        }
        VXmlDoc doc(path("component.xml"));
        auto component = std::dynamic_pointer_cast<VRegressMultiPredBase>(
            VPipelineComponentBase::read_component(doc.inq_root(), true));
        ASSERT_TRUE(component);
        EXPECT_EQ(component->predict(x), read_back);
    }
}
