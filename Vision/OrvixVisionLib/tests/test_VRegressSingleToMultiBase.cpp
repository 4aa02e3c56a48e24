/*
 * Trains a wrapper that holds one ridge regressor per output row and checks it against regressors
 * trained alone on the same rows. The small wrapper class supplies the prototype and builds the
 * members from it, so settings have to be put on the prototype before training. The second test
 * sends a trained wrapper through XML and binary side files and back, then reads nodes with too
 * few and too many member elements.
 */
#include "Vision/OrvixVisionLib/Regression/VRegressLinear.h"
#include "Vision/OrvixVisionLib/Regression/VRegressSingleToMultiBase.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"
#include "XmlTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace OrvixVisionLib;

namespace {

// A wrapper of ridge regressors, each configured like the prototype.
class LinearWrapper : public VRegressSingleToMultiBase
{
public:
    // A virtual call inside a constructor runs this class's own override, so the prototype exists
    // before a test changes its settings.
    LinearWrapper() { create_prototype(); }
    VString inq_component_sub_type() const override { return "Linear_Multi"; }
    bool create_prototype() override
    {
        // An existing prototype is kept, so settings already made on it survive a repeated call.
        if (!prototype)
            prototype = std::make_shared<VRegressLinear>();
        return true;
    }
    bool create_regressors(int count) override
    {
        // Old members are dropped first, so a second call leaves count members and not the sum of
        // both calls.
        regressors.clear();
        // The cast holds because create_prototype stores nothing but a VRegressLinear.
        const auto& p = static_cast<const VRegressLinear&>(*prototype);
        for (int i = 0; i < count; ++i) {
            auto member = std::make_shared<VRegressLinear>();
            member->set_parameter(0, p.inq_parameter(0));
            member->set_parameter(1, p.inq_parameter(1));
            regressors.push_back(member);
        }
        return true;
    }
};

// Samples are columns and dimensions are rows: five samples of two inputs, with one target row per
// output.
const VArray data = matrix(2, 5, {0, 1, 2, 3, 4, 1, 0, 1, 0, 2});
const VArray targets = matrix(2, 5, {1, 2, 4, 5, 8, -1, 0, 3, 1, 2});

class WrapperFiles : public TemporaryFolderTest
{
};

} // namespace

TEST(VRegressSingleToMultiBase, OneMemberPerOutput)
{
    LinearWrapper w;
    static_cast<VRegressLinear&>(*w.prototype).regularisation_factor = 0.5;
    ASSERT_TRUE(w.train(data, targets));
    ASSERT_EQ(w.regressors.size(), 2u);
    EXPECT_EQ(w.no_predicted_dimensions, 2);
    EXPECT_TRUE(w.is_trained());
    // Each member is the ridge regressor of its row, configured like the prototype.
    for (int d = 0; d < 2; ++d) {
        VRegressLinear alone;
        alone.regularisation_factor = 0.5;
        ASSERT_TRUE(alone.train(data, targets.inq_row(d)));
        VArray second;
        const VArray p = w.predict_one(data.inq_col(3), &second);
        // Exact equality is meant: the member has to do the same arithmetic as the regressor
        // trained alone.
        EXPECT_EQ(p(d), alone.predict_one(data.inq_col(3)));
        EXPECT_EQ(second(d), alone.residual_variance);
    }
    EXPECT_EQ(w.predict(data).inq_no_rows(), 2);
    EXPECT_EQ(w.inq_shared_this(), w.prototype);

    ReportCapture capture;
    const double before = w.predict_one(data.inq_col(0))(1);
    // Flipping about 10 turns a prediction p of output 1 into 10 - p; indices start at 0, so 2 is
    // the first one out of range.
    w.flip_about(1, 10);
    EXPECT_NEAR(w.predict_one(data.inq_col(0))(1), 10 - before, 1e-12);
    w.flip_about(2, 10);
    EXPECT_EQ(capture.last(), "VRegressSingleToMultiBase::flip_about -- regressor index out of range\n");
    // Four target columns cannot pair with five samples.
    EXPECT_FALSE(w.train(data, matrix(2, 4, {})));
    EXPECT_FALSE(w.load_regressor_binary(5, "x.bin"));
    w.reset();
    EXPECT_FALSE(w.is_trained());
}

TEST_F(WrapperFiles, MemberFilesAndReading)
{
    LinearWrapper w;
    ASSERT_TRUE(w.train(data, targets));
    const VXmlNode params = w.write_params_to_xml(path("model.xml"));
    const ParsedNode parsed(params);
    EXPECT_EQ(parsed.root.inq_name(), "Linear_Multi");
    unsigned int dimensions = 0;
    EXPECT_TRUE(parsed.root.inq_prop_val("no_predicted_dimensions", dimensions));
    EXPECT_EQ(dimensions, 2u);
    // Member d names its side file after model_<d>.xml.
    EXPECT_TRUE(QFile::exists(path("model_0.bin").to_qstring()));
    EXPECT_TRUE(QFile::exists(path("model_1.bin").to_qstring()));
    // The member's XML name only serves to derive the .bin name; no such XML file is written.
    EXPECT_FALSE(QFile::exists(path("model_0.xml").to_qstring()));

    LinearWrapper back;
    ASSERT_TRUE(back.read_params_from_xml(parsed.root));
    // Exact equality also shows that the stored coefficients lose no digits on the way.
    EXPECT_EQ(back.predict(data), w.predict(data));

    // No member elements: D new untrained members.
    VXmlDoc doc;
    VXmlNode empty(doc, "Linear_Multi");
    empty.add_property("no_predicted_dimensions", 3);
    LinearWrapper fresh;
    EXPECT_TRUE(fresh.read_params_from_xml(ParsedNode(empty).root));
    EXPECT_EQ(fresh.regressors.size(), 3u);
    EXPECT_FALSE(fresh.is_trained());

    // More member elements than dimensions are refused before any is read.
    VXmlNode extra(doc, "Linear_Multi");
    extra.add_property("no_predicted_dimensions", 1);
    extra.add_child(VXmlNode(doc, "regressor_params"));
    extra.add_child(VXmlNode(doc, "regressor_params"));
    ReportCapture capture;
    EXPECT_FALSE(back.read_params_from_xml(ParsedNode(extra).root));
    // The refused read leaves the two members loaded earlier in place and trained.
    EXPECT_EQ(back.regressors.size(), 2u);
    EXPECT_TRUE(back.is_trained());
}
