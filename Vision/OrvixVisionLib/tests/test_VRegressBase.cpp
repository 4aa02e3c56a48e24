#include "Vision/OrvixVisionLib/Learning/VPipelineComponentFactory.h"
#include "Vision/OrvixVisionLib/Regression/VRegressMultiLinearLeastSquares.h"
#include "Vision/OrvixVisionLib/Regression/VRegressMultiPredBase.h"
#include "Vision/OrvixVisionLib/Regression/VRegressSinglePredBase.h"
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

// A single-output regressor that predicts its sample's first value plus a
// configured offset, with 0.5 as second output; it counts what is read into it.
class EchoRegressor : public VRegressSinglePredBase
{
public:
    VString inq_component_sub_type() const override { return "Echo"; }
    VXmlNode write_config_to_xml() const override
    {
        VXmlDoc doc;
        VXmlNode node(doc, "regressor_config");
        node.add_property("offset", offset);
        return node;
    }
    // An untrained regressor answers with a null node. The save test relies on this to get a file
    // without a parameter element.
    VXmlNode write_params_to_xml(const VString&) const override
    {
        VXmlDoc doc;
        return trained ? VXmlNode(doc, "regressor_params") : VXmlNode();
    }
    // The offset is taken before the configured answer is returned, so a test can make the reading
    // fail and still see that the value arrived.
    bool read_config_from_xml(const VXmlNode& node) override
    {
        ++config_reads;
        node.inq_prop_val("offset", offset);
        return config_answer;
    }
    bool read_params_from_xml(const VXmlNode&) override
    {
        ++params_reads;
        return true;
    }
    // Assigns and returns in one step: training succeeds whatever the data and only sets the flag.
    bool train(const VArray&, const VArray&) override { return trained = true; }
    bool is_trained() const override { return trained; }
    // The second output is optional, and a null pointer means that the caller does not want it.
    double predict_one(const VArray& sample, double* second) override
    {
        if (second)
            *second = 0.5;
        return sample(0) + offset;
    }

    double offset = 0.0;
    bool trained = false;
    bool config_answer = true;
    int config_reads = 0;
    int params_reads = 0;
};

// A multi-output regressor that predicts the sample itself.
class EchoMulti : public VRegressMultiPredBase
{
public:
    // Set here because train does nothing in this class and so cannot learn the number of
    // dimensions from its targets.
    EchoMulti() { no_predicted_dimensions = 2; }
    VString inq_component_sub_type() const override { return "EchoMulti"; }
    unsigned int inq_no_opt_parameters() const override { return 0; }
    bool update_fom_opt_parameters() override { return true; }
    bool init_opt_parameters() override { return true; }
    VXmlNode write_config_to_xml() const override { return VXmlNode(); }
    bool read_config_from_xml(const VXmlNode&) override { return true; }
    bool train(const VArray&, const VArray&) override { return true; }
    bool is_trained() const override { return true; }
    // With all-zero samples the predictions are zero too, so the targets in the tests are the
    // errors themselves, apart from their sign.
    VArray predict_one(const VArray& sample, VArray* second) override
    {
        if (second)
            *second = column({1, 2});
        return sample;
    }
};

// The predictions 0 against targets whose absolute values are the errors.
void store_errors(EchoRegressor& r, std::vector<double> errors)
{
    // One row with a column for each sample. Targets at odd positions are negated, so {4, 1, 3, 2}
    // becomes 4, -1, 3, -2, and a statistic that forgot the absolute value would fail. The offset
    // of r has to be 0 for this to hold.
    VArray data(1, static_cast<int>(errors.size()));
    for (std::size_t i = 0; i < errors.size(); ++i)
        errors[i] = i % 2 ? -errors[i] : errors[i];
    r.predict_many(data, row(errors));
}

// A text that ends in a line feed gives one last, empty entry, which the line counts have to
// include.
QStringList lines_of(const VString& text)
{
    return QString::fromUtf8(text.c_str()).split('\n');
}

} // namespace

TEST(VRegressSinglePredBase, StatisticsOfErrorsOneToFour)
{
    EchoRegressor r;
    // Given out of order, so the percentiles depend on the sorting. The mean is 10 / 4 = 2.5 and
    // the mean square (16 + 1 + 9 + 4) / 4 = 7.5.
    store_errors(r, {4, 1, 3, 2});
    EXPECT_DOUBLE_EQ(r.inq_mean_error(), 2.5);
    EXPECT_DOUBLE_EQ(r.inq_mean_squared_error(), 7.5);
    struct Case
    {
        double p;
        double expected;
    };
    // The expected values fit the sorted position p * n / 100, cut to a whole number and held
    // within the array. For four errors, 50 gives position 2 and so the error 3, 99 gives 3.96 and
    // so the last one, and -5 and 150 are held at the two ends.
    for (const Case& c : {Case {0, 1}, Case {50, 3}, Case {99, 4}, Case {100, 4}, Case {-5, 1}, Case {150, 4}}) {
        SCOPED_TRACE(c.p);
        EXPECT_EQ(r.inq_percentile_error(c.p), c.expected);
    }
    // Here p is an error value and the expected number a percentage. For 2.5, the errors 1 and 2
    // out of four are not above it, which gives 50.
    for (const Case& c : {Case {2, 50}, Case {0.5, 0}, Case {4, 100}, Case {2.5, 50}, Case {1, 25}}) {
        SCOPED_TRACE(c.p);
        EXPECT_EQ(r.inq_percent_better_than_this(c.p), c.expected);
    }
    // An error equal to the value counts as not above it.
    store_errors(r, {1, 2});
    EXPECT_EQ(r.inq_percent_better_than_this(1), 50);
}

TEST(VRegressSinglePredBase, ReportHasMeanHeaderAndOneHundredAndOneLines)
{
    EchoRegressor r;
    store_errors(r, {1, 2, 3, 4});
    const QStringList lines = lines_of(r.inq_stats_string());
    // One line for the mean, one empty, one header and 101 for the percentiles 0 to 100 make 104.
    // The percentile p therefore stands at index 3 + p, as 50 does at 53.
    ASSERT_EQ(lines.size(), 105); // 104 lines, each ending in a line feed
    EXPECT_EQ(lines[0], "Mean error 2.500000");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "Percent of error below \tError");
    EXPECT_EQ(lines[3], "0.000\t\t1.000");
    EXPECT_EQ(lines[53], "50.000\t\t3.000");
    EXPECT_EQ(lines[103], "100.000\t\t4.000");
    EXPECT_EQ(lines[104], "");
}

TEST(VRegressSinglePredBase, BatchPredictionKeepsEarlierErrors)
{
    EchoRegressor r;
    r.offset = 1;
    VArray second;
    // The offset of 1 turns 1, 2, 3 into 2, 3, 4. Against the targets 2, 4, 10 the errors are 0, 1
    // and 6.
    const VArray p = r.predict_many(row({1, 2, 3}), row({2, 4, 10}), &second);
    EXPECT_EQ(p, row({2, 3, 4}));
    EXPECT_EQ(second, row({0.5, 0.5, 0.5}));
    EXPECT_EQ(r.sorted_errors, row({0, 1, 6}));
    // A later plain prediction keeps the errors of the earlier batch.
    EXPECT_EQ(r.predict(row({5})), row({6}));
    // The predictions are replaced while the errors are not, so after a plain predict the two
    // members belong to different batches.
    EXPECT_EQ(r.predictions, row({6}));
    EXPECT_DOUBLE_EQ(r.inq_mean_error(), 7.0 / 3);
    // The list form does the same over separate samples.
    EXPECT_EQ(r.predict_many(std::vector<VArray> {column({1}), column({7})}, row({0, 0})), row({2, 8}));
    EXPECT_EQ(r.sorted_errors, row({2, 8}));
}

TEST(VRegressSinglePredBase, RefusalsAndEmptyBatches)
{
    EchoRegressor r;
    {
        ReportCapture capture;
        // Stored errors are absolute values, so -1 cannot be mistaken for a real result.
        EXPECT_EQ(r.inq_mean_error(), -1);
        EXPECT_EQ(capture.last(),
                  "VRegressSinglePredBase::inq_mean_error - must call predict_many before can compute mean error");
        EXPECT_EQ(r.inq_percentile_error(50), -1);
        EXPECT_EQ(r.inq_percent_better_than_this(1), -1);
        EXPECT_TRUE(r.inq_stats_string().is_empty());
        EXPECT_EQ(capture.last(),
                  "VRegressSinglePredBase:inq_stats_string -- must call predict_many before can retrieve stats");
    }
    // Targets shorter than the data are refused; nothing changes.
    store_errors(r, {1, 2});
    {
        ReportCapture capture;
        EXPECT_TRUE(r.predict_many(row({1, 2, 3}), row({1, 2})).is_empty());
        EXPECT_EQ(capture.count(), 1);
        EXPECT_EQ(r.sorted_errors, row({1, 2}));
    }
    // No columns: empty predictions, and the statistics report.
    EXPECT_TRUE(r.predict_many(VArray(1, 0), VArray()).is_empty());
    EXPECT_EQ(r.inq_mean_error(), -1);
    // set_results takes equal sizes only.
    {
        ReportCapture capture;
        r.set_results(row({1, 2}), row({1, 2, 3}));
        EXPECT_EQ(capture.last(), "VRegressSinglePredBase::set_results -- the incoming arrays must be the same size\n");
    }
    // The true values come first and the predictions second, as the check of r.predictions shows.
    // The errors 1, 3 and 0 are stored in rising order.
    r.set_results(row({1, 5, 0}), row({2, 2, 0}));
    EXPECT_EQ(r.sorted_errors, row({0, 1, 3}));
    EXPECT_EQ(r.predictions, row({2, 2, 0}));
    // The defaults of flip_about and load_binary fail softly.
    ReportCapture capture;
    r.flip_about(1);
    EXPECT_EQ(capture.last(), "VRegressSinglePredBase::flip_about -- Flip not yet implemented for this regressor");
    EXPECT_FALSE(r.load_binary("x.bin"));
}

TEST(VRegressMultiPredBase, SampleErrorsAreCityBlockInBatchesAndEuclideanInSetResults)
{
    EchoMulti r;
    // The same difference of (3, 4) is measured in two ways: 3 + 4 = 7 for a batch, and the root
    // of 9 + 16, which is 5, for set_results. Mean errors from the two routes can therefore not be
    // compared.
    r.predict_many(column({0, 0}), column({3, 4}));
    EXPECT_EQ(r.sorted_sample_errors, row({7}));
    r.set_results(column({3, 4}), column({0, 0}));
    EXPECT_EQ(r.sorted_sample_errors, row({5}));

    // Per-dimension statistics read the sorted row of their dimension.
    VArray second;
    // Each column is a sample and each row a dimension. The absolute errors are 1, 2, 3 in row 0
    // and 10, 20, 60 in row 1. Summed by column they give 11, 22 and 63, with a mean of 32.
    r.predict_many(matrix(2, 3, {0, 0, 0, 0, 0, 0}), matrix(2, 3, {1, -2, 3, 10, 20, -60}));
    EXPECT_DOUBLE_EQ(r.inq_mean_error(0), 2.0);
    EXPECT_DOUBLE_EQ(r.inq_mean_error(1), 30.0);
    EXPECT_DOUBLE_EQ(r.inq_mean_squared_error(1), (100 + 400 + 3600) / 3.0);
    EXPECT_EQ(r.inq_percentile_error(1, 50), 20);
    // Errors 1 and 2 of the three are not above 2.
    EXPECT_EQ(r.inq_percent_better_than_this(0, 2), 200.0 / 3);
    EXPECT_EQ(r.sorted_sample_errors, row({11, 22, 63}));
    EXPECT_DOUBLE_EQ(r.inq_mean_error(), 32.0);
    // A plain prediction leaves the stored errors alone, so the mean of 32 still stands after it.
    r.predict(matrix(2, 1, {5, 6}), &second);
    EXPECT_EQ(second, column({1, 2}));
    EXPECT_DOUBLE_EQ(r.inq_mean_error(), 32.0);

    // Dimensions that are not stored and targets of the wrong shape are refused.
    ReportCapture capture;
    // Two dimensions are stored, so 0 and 1 are the valid indices. Each request outside them adds
    // one report.
    EXPECT_EQ(r.inq_mean_error(2), -1);
    EXPECT_EQ(r.inq_percentile_error(-1, 50), -1);
    EXPECT_EQ(capture.count(), 2);
    // Three target rows for two dimensions, then one target column for two samples. After both
    // refusals the earlier statistics must be intact.
    EXPECT_TRUE(r.predict_many(matrix(2, 2, {}), matrix(3, 2, {})).is_empty());
    EXPECT_TRUE(r.predict_many(matrix(2, 2, {}), matrix(2, 1, {})).is_empty());
    EXPECT_EQ(capture.count(), 4);
    EXPECT_DOUBLE_EQ(r.inq_mean_error(), 32.0);
}

TEST(VRegressMultiPredBase, ReportHasOneBlockPerDimension)
{
    EchoMulti r;
    // The samples are all zero, so the column sums of the targets, 5, 7 and 9, are the overall
    // errors, with mean 7 and smallest value 5.
    r.predict_many(matrix(2, 3, {}), matrix(2, 3, {1, 2, 3, 4, 5, 6}));
    const QString text = QString::fromUtf8(r.inq_stats_string().c_str());
    EXPECT_TRUE(text.startsWith("Overall Mean error 7.000000\n\nPercent of overall error below \tError\n0.000\t\t5.000\n"));
    EXPECT_EQ(text.count("Percent of overall error below \tError\n"), 3);
    // One overall block and one for each of the two dimensions, with 101 lines each. The header
    // holds a single tab and so is not counted.
    EXPECT_EQ(text.count("\t\t"), 3 * 101);
    // Dimensions are numbered from 0 in the text, so this is the second row, with errors 4, 5 and
    // 6.
    EXPECT_TRUE(text.contains("\n\nDimension 1\nOverall Mean error 5.000000\n\n"));
    ReportCapture capture;
    EchoMulti fresh;
    EXPECT_TRUE(fresh.inq_stats_string().is_empty());
    EXPECT_EQ(capture.last(),
              "VRegressMultiPredBase:inq_stats_string -- must call predict_many before can retrieve stats\n");
    EXPECT_FALSE(fresh.clone());
    // The constructor sets no_predicted_dimensions to 2, yet this answers 0, so it does not simply
    // return that field.
    EXPECT_EQ(fresh.inq_no_outputs(), 0u);
}

TEST(VRegressFactories, NamesAndTheirCases)
{
    struct Case
    {
        const char* name;
        bool multi_factory;
        const char* made; // sub-type made, null for none
        bool reported;
    };
    // The single-output factory ignores letter case for its own names, but passes on only names
    // that contain "_Multi" in exactly that spelling. On an unknown name it returns null without a
    // word, while the multi-output factory reports. The rows from vregressboostarctan to the end
    // each expect a regressor to be made, with the sub-type in the table's spelling.
    const Case cases[] = {
        // The single-output names in any letter case.
        {"VRegressLinear", false, "VRegressLinear", false},
        {"vregresslinear", false, "VRegressLinear", false},
        {"VREGRESSLINEAR", false, "VRegressLinear", false},
        {"VRegressKnn", false, "VRegressKNN", false},
        {"VRegressLinear", true, nullptr, true},
        {"Linear_Least_Squares_Multi", false, "Linear_Least_Squares_Multi", false},
        {"Linear_Least_Squares_Multi", true, "Linear_Least_Squares_Multi", false},
        // Lower case: no single-output name matches and "_Multi" is not contained.
        {"linear_least_squares_multi", false, nullptr, false},
        {"linear_least_squares_multi", true, nullptr, true},
        {"Nonsense", false, nullptr, false},
        {"Nonsense", true, nullptr, true},
        // Regressor families this library does not hold yet: refused, never a stand-in.
        {"vregressboostarctan", false, "VRegressBoostArcTan", false},
        {"VRegressGPRBF", false, "VRegressGPRBF", false},
        {"vregressgplinear", false, "VRegressGPLinear", false},
        {"VRegressGPPolynomial", false, "VRegressGPPolynomial", false},
        {"VRegressBoostRBFProj", false, "VRegressBoostRBFProj", false},
        {"VTreeContinuousLogReg", false, "VTreeContinuousLogReg", false},
        {"vtreecontinuouslogregfixedvar", false, "VTreeContinuousLogRegFixedVar", false},
        {"BoostArcTan_Multi", false, "BoostArcTan_Multi", false},
        {"BoostRBFProj_Multi", true, "BoostRBFProj_Multi", false},
        {"KNN_Multi", true, "KNN_Multi", false},
        {"Linear_Multi", false, "Linear_Multi", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.multi_factory ? " (multi)" : " (single)"));
        ReportCapture capture;
        // Both factories deliver into the common base, so one set of checks serves for every row.
        std::shared_ptr<VRegressBase> made;
        if (c.multi_factory)
            made = VRegressMultiPredBase::new_instance(c.name);
        else
            made = VRegressSinglePredBase::new_instance(c.name);
        if (c.made) {
            ASSERT_TRUE(made);
            EXPECT_EQ(made->inq_component_sub_type(), c.made);
            // A single-to-multi wrapper hands tuning its prototype.
            const auto wrapper = std::dynamic_pointer_cast<VRegressSingleToMultiBase>(made);
            // Casting to a void pointer with dynamic_cast gives the address of the complete
            // object. Pointers of different static types can then be compared by the object they
            // belong to.
            EXPECT_EQ(dynamic_cast<const void*>(made->inq_shared_this().get()),
                      wrapper ? dynamic_cast<const void*>(wrapper->prototype.get())
                              : dynamic_cast<const void*>(made.get()));
        } else {
            EXPECT_FALSE(made);
        }
        if (c.reported)
            EXPECT_EQ(capture.last(), "VRegressMultiPredBase:: new instance -- proposed type is not valid\n");
        else
            EXPECT_EQ(capture.count(), 0);
    }
    // The comparison includes the order of the list, not just its contents.
    EXPECT_EQ(VRegressMultiPredBase::inq_valid_types(),
              (std::vector<VString> {"Linear_Multi", "Linear_Least_Squares_Multi", "BoostArcTan_Multi",
                                     "BoostRBFProj_Multi", "KNN_Multi"}));
}

TEST(VRegressFactories, ComponentFactoryMakesRegressors)
{
    VXmlDoc doc;
    VXmlNode node(doc, "VPipelineComponent");
    node.add_property("component_name", "VRegressMultiPredBase");
    node.add_property("component_sub_type", "Linear_Least_Squares_Multi");
    // The component name chooses the family and the sub-type chooses the class within it. The
    // temporary ParsedNode lives until the end of this statement, so its root stays valid during
    // the call.
    const auto made = VPipelineComponentFactory::inq_factory()->read_component_from_xml(ParsedNode(node).root);
    ASSERT_TRUE(made);
    EXPECT_TRUE(std::dynamic_pointer_cast<VRegressMultiLinearLeastSquares>(made));
    EXPECT_EQ(made->inq_component_name(), "VRegressMultiPredBase");
}

class VRegressFile : public TemporaryFolderTest
{
protected:
    // A regressor file with this root element text.
    VString write(const char* name, const QByteArray& body)
    {
        const VString file = path(name);
        // Puts the XML declaration in front and returns the full path, so the result can be passed
        // straight to a load call.
        put_bytes(file, "<?xml version=\"1.0\"?>\n" + body);
        return file;
    }
};

TEST_F(VRegressFile, LoadRulesAndMessages)
{
    struct Case
    {
        const char* body;
        const char* message; // null: loads
        int config_reads;
        int params_reads;
    };
    // The rows follow the order of the checks in Load: document, root name, type, matching type,
    // configuration, parameters. The type must match in letter case too, so "echo" is refused. The
    // messages are compared in full, including those that say "classifier" about a regressor file.
    const Case cases[] = {
        {"<regressor type=\"Echo\"><regressor_config offset=\"2\"/><regressor_params/></regressor>", nullptr, 1, 1},
        {"not xml", "VRegressBase::Load - Could not load Xml document", 0, 0},
        {"<classifier type=\"Echo\"/>", "VRegressBase::Load - Cannot find classifier tag in Xml file", 0, 0},
        {"<regressor><regressor_config/></regressor>", "VRegressBase::load - Could not read regressor type", 0, 0},
        {"<regressor type=\"\"><regressor_config/></regressor>", "VRegressBase::load - Could not read regressor type", 0,
         0},
        {"<regressor type=\"echo\"><regressor_config/><regressor_params/></regressor>",
         "VRegressBase::load - regressor type is not Echo", 0, 0},
        {"<regressor type=\"Echo\"><config/><regressor_params/></regressor>",
         "VRegressBase::load - Cannot find regressor config field", 0, 0},
        {"<regressor type=\"Echo\"/>", "VRegressBase::load - Cannot find regressor config field", 0, 0},
        // Saved untrained: the configuration is read, then the missing parameters refuse the file.
        {"<regressor type=\"Echo\"><regressor_config offset=\"2\"/></regressor>",
         "VRegressBase::load - Cannot find classifier parameter field", 1, 0},
        {"<regressor type=\"Echo\"><regressor_config/><Linear_Multi/></regressor>",
         "VRegressBase::load - Cannot find classifier parameter field", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // A fresh object for each row, so the read counters start at 0 and show how far Load got
        // before it stopped.
        EchoRegressor r;
        ReportCapture capture;
        EXPECT_EQ(r.Load(write("r.xml", c.body)), c.message == nullptr);
        if (c.message)
            EXPECT_EQ(capture.last(), c.message);
        EXPECT_EQ(r.config_reads, c.config_reads);
        EXPECT_EQ(r.params_reads, c.params_reads);
    }
    // A configuration that fails to read stops before the parameters.
    EchoRegressor r;
    r.config_answer = false;
    EXPECT_FALSE(r.Load(write("r.xml", "<regressor type=\"Echo\"><regressor_config offset=\"3\"/><regressor_params/>"
                                       "</regressor>")));
    // A failed Load does not put back the old settings: the offset of 3 read from the file stays
    // in the object.
    EXPECT_EQ(r.offset, 3);
    EXPECT_EQ(r.params_reads, 0);
}

TEST_F(VRegressFile, SaveWritesTypeConfigAndParameters)
{
    EchoRegressor r;
    r.offset = 1.5;
    ReportCapture capture;
    // Saving an untrained regressor succeeds. Its parameter node is null, so the root holds the
    // configuration as its only child, as the sibling check below confirms.
    EXPECT_TRUE(r.save(path("echo.xml")));
    EXPECT_EQ(capture.inq_messages().first(), "Saving regressor");
    VXmlDoc doc(path("echo.xml"));
    VXmlNode root = doc.inq_root();
    EXPECT_EQ(root.inq_name(), "regressor");
    VString type;
    EXPECT_TRUE(root.inq_prop_val("type", type));
    EXPECT_EQ(type, "Echo");
    EXPECT_EQ(root.inq_first_child().inq_name(), "regressor_config");
    EXPECT_TRUE(root.inq_first_child().inq_next_sibling().is_null());
    // Once trained, the parameter element is written as well, and the same path can be loaded
    // back.
    r.trained = true;
    r.save(path("echo.xml"));
    EchoRegressor back;
    EXPECT_TRUE(back.Load(path("echo.xml")));
    EXPECT_EQ(back.offset, 1.5);
    // Tab indentation.
    EXPECT_TRUE(bytes_of(path("echo.xml")).contains("\n\t<regressor_config"));
}

TEST_F(VRegressFile, LoadVRegressBaseRules)
{
    {
        ReportCapture capture;
        VXmlDoc doc;
        // The loader takes either a parsed node or a file path, and each form has its own message.
        EXPECT_FALSE(VRegressBase::LoadVRegressBase(ParsedNode(VXmlNode(doc, "classifier")).root));
        EXPECT_EQ(capture.last(), "VRegressBase::LoadVRegressBase -- expecting regressor node");
        EXPECT_FALSE(VRegressBase::LoadVRegressBase(path("missing.xml")));
        EXPECT_EQ(capture.last(), "VRegressBase::LoadVRegressBase - Could not load xml document");
    }
    {
        ReportCapture capture;
        // A file without a type and one with an unknown type both give null without any report, so
        // the caller has only the null result to go by.
        EXPECT_FALSE(VRegressBase::LoadVRegressBase(write("a.xml", "<regressor><regressor_config/></regressor>")));
        EXPECT_FALSE(VRegressBase::LoadVRegressBase(write("b.xml", "<regressor type=\"Unknown\"/>")));
        EXPECT_EQ(capture.count(), 0);
    }
    // A "_Multi" type reads only its second child, whatever its name; the
    // configuration stays at its default.
    VRegressMultiLinearLeastSquares trained;
    // Set away from the default of 100, so that the check further down can tell a configuration
    // that was read from one that was skipped.
    trained.ransac_min_no_inliers = 7;
    // The samples are the columns (1, 0), (0, 1) and (1, 1), and the targets 2, 3 and 5 fit them
    // exactly, since 2 + 3 = 5.
    ASSERT_TRUE(trained.train(matrix(2, 3, {1, 0, 1, 0, 1, 1}), row({2, 3, 5})));
    trained.save(path("lsq.xml"));
    auto read = std::dynamic_pointer_cast<VRegressMultiLinearLeastSquares>(VRegressBase::LoadVRegressBase(path("lsq.xml")));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->ransac_min_no_inliers, 100);
    // The trained weights do come back, although the configuration does not. A caller who needs
    // both has to use Load on an object of the right type.
    EXPECT_TRUE(read->weights.is_equal_within(trained.weights, 1e-12));
    // Saved untrained: a parameter element without a side file, which Load
    // cannot read; LoadVRegressBase still makes the regressor.
    VRegressMultiLinearLeastSquares untrained;
    untrained.save(path("untrained.xml"));
    // The side file is named after the XML file with an index added, and without training none is
    // written.
    EXPECT_FALSE(QFile::exists(path("untrained_0.bin").to_qstring()));
    auto made = VRegressBase::LoadVRegressBase(path("untrained.xml"));
    ASSERT_TRUE(made);
    // A non-null result therefore does not mean a usable regressor, and callers have to ask
    // is_trained before predicting.
    EXPECT_FALSE(made->is_trained());
    VRegressMultiLinearLeastSquares target;
    ReportCapture capture;
    // Load on the same file is stricter: the parameter element is there but names no side file, so
    // reading it fails with a report.
    EXPECT_FALSE(target.Load(path("untrained.xml")));
    EXPECT_EQ(capture.last(), "VRegressMultiLinearLeastSquare::read_params_from_xml - Cannot read binary filename\n");
}
