/*
 * Tests what the classifiers share: the name lists and factories, loading and saving as XML, and
 * batch classification. EchoBinary and EchoMulti turn a sample directly into probabilities, so
 * expected batch results can be worked out by hand, and EchoBinary also counts its reads to show
 * how far a load got. The factory tests compare both the object made and the reports, since one
 * call may try two factories in turn. The file tests set the strict Load, which fills an existing
 * object, against load_classifier, which picks the type from a legacy name.
 */
#include "Vision/OrvixVisionLib/Classification/VClassifyBase.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyBinaryBase.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyLogReg.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyMultiClassBase.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyOAABase.h"
#include "Vision/OrvixVisionLib/Learning/VPipelineComponentFactory.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"
#include "XmlTestSupport.h"

#include <gtest/gtest.h>

using namespace OrvixVisionLib;

namespace {

// The binary and the multi-class factory both report this text, so the message alone does not tell
// which one refused. The comparison is exact, including the line break at the end.
const char* const invalid_type = "VObjDetBase:: new instance -- proposed type is not valid\n";

// A binary classifier whose class-1 probability is the sample's first value;
// it writes a parameter element only once "trained" and counts its reads.
class EchoBinary : public VClassifyBinaryBase
{
public:
    unsigned int inq_no_opt_parameters() const override { return 0; }
    bool update_fom_opt_parameters() override { return true; }
    bool init_opt_parameters() override { return true; }
    VString inq_component_sub_type() const override { return "EchoBinary"; }
    VXmlNode write_config_to_xml() const override
    {
        VXmlDoc doc;
        VXmlNode node(doc, "classifier_config");
        node.add_property("offset", offset);
        return node;
    }
    // An untrained object answers with a null node, which makes the saved file lack the parameter
    // element.
    VXmlNode write_params_to_xml(const VString&) const override
    {
        VXmlDoc doc;
        return trained ? VXmlNode(doc, "classifier_params") : VXmlNode();
    }
    // The offset is taken over before the answer is returned, so a read that reports failure has
    // still changed the object. A missing offset is not treated as an error.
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
    // The assignment is also the return value: the data is ignored, trained becomes true and true
    // is returned.
    bool train_classifier(const VArray&, const VArray&, int) override { return trained = true; }
    VArray classify_one(const VArray& sample) override
    {
        // An empty array stands for a sample the classifier refuses; the batch test uses it with
        // two-row data.
        if (sample.inq_no_elements() > 1)
            return VArray();
        // A sample of 0.8 gives {0.2, 0.8}: class 0 first, class 1 second.
        return column({1.0 - sample(0), sample(0)});
    }
    std::shared_ptr<VClassifyBase> clone() const override { return std::make_shared<EchoBinary>(*this); }

    double offset = 0.0;
    bool trained = false;
    // This is what read_config_from_xml returns; a test clears it to make the configuration step
    // fail.
    bool config_answer = true;
    int config_reads = 0;
    int params_reads = 0;
};

// Three classes: the probabilities are the sample itself.
class EchoMulti : public VClassifyMultiClassBase
{
public:
    // The count matches the three rows that the batch test passes in, because a sample is returned
    // unchanged as its own probabilities.
    EchoMulti() { no_labels = 3; }
    VString inq_component_sub_type() const override { return "EchoMulti"; }
    VXmlNode write_config_to_xml() const override { return VXmlNode(); }
    bool read_config_from_xml(const VXmlNode&) override { return true; }
    bool train_classifier(const VArray&, const VArray&, int) override { return true; }
    VArray classify_one(const VArray& sample) override { return sample; }
    std::shared_ptr<VClassifyBase> clone() const override { return std::make_shared<EchoMulti>(*this); }
};

TEST(VClassifyFactories, ValidTypeListsHoldEveryNameInOrder)
{
    const std::vector<VString> binary = {"VClassifyLogReg",
                                         "VClassifyLogBoostArcTan",
                                         "VClassifyLogBoostRBFProj",
                                         "VClassifyLogRegBagging",
                                         "VClassifyLogBoostArcTanBagging",
                                         "VClassifyLogBoostRBFProjBagging",
                                         "VClassifyGMM"};
    const std::vector<VString> multi = {"VClassifyTree",
                                        "VClassifySVM",
                                        "VClassifyBayesian",
                                        "VTreeDiscreteLogReg",
                                        "VClassifyNearestNeighbour",
                                        "VClassifyLogBoostArcTanOAA",
                                        "VClassifyLogBoostRBFProjOAA",
                                        "VClassifyLogRegOAA"};
    EXPECT_EQ(VClassifyBinaryBase::inq_valid_types(), binary);
    // The one-against-all names belong to the multi-class list as well, but in another order than
    // in their own list below. The comparisons depend on order, so neither list can be derived
    // from the other by filtering.
    EXPECT_EQ(VClassifyMultiClassBase::inq_valid_types(), multi);
    EXPECT_EQ(VClassifyOAABase::inq_valid_types(),
              (std::vector<VString>{"VClassifyLogRegOAA", "VClassifyLogBoostArcTanOAA", "VClassifyLogBoostRBFProjOAA"}));
    std::vector<VString> all = binary;
    // The overall list is the binary names followed by the multi-class ones. The one-against-all
    // names are not added a second time.
    all.insert(all.end(), multi.begin(), multi.end());
    EXPECT_EQ(VClassifyBase::inq_valid_types(), all);
}

// A factory call: the sub-type it should create (empty: none) and the
// reports it should make.
struct FactoryCase {
    const char* name;
    const char* created;
    int reports;
};

TEST(VClassifyFactories, BinaryFactoryTakesExactNamesOnly)
{
    // Letter case counts, and a valid name of the other family, such as VClassifySVM, is refused
    // just like an unknown or empty one.
    const FactoryCase cases[] = {
        {"VClassifyLogReg", "VClassifyLogReg", 0},
        {"VClassifyLogBoostArcTan", "VClassifyLogBoostArcTan", 0},
        {"VClassifyLogBoostRBFProj", "VClassifyLogBoostRBFProj", 0},
        {"VClassifyLogRegBagging", "VClassifyLogRegBagging", 0},
        {"VClassifyLogBoostArcTanBagging", "VClassifyLogBoostArcTanBagging", 0},
        {"VClassifyLogBoostRBFProjBagging", "VClassifyLogBoostRBFProjBagging", 0},
        {"vclassifylogreg", "", 1},
        {"vclassifylogboostrbfprojbagging", "", 1},
        {"VCLASSIFYLOGREG", "", 1},
        {"VClassifySVM", "", 1},
        {"", "", 1},
        {"VClassifyGMM", "VClassifyGMM", 0},
        {"vclassifygmm", "", 1},
    };
    for (const FactoryCase& c : cases) {
        SCOPED_TRACE(c.name);
        ReportCapture capture;
        const auto classifier = VClassifyBinaryBase::new_instance(c.name);
        EXPECT_EQ(capture.count(), c.reports);
        if (c.reports) {
            EXPECT_EQ(capture.last(), invalid_type);
        }
        // An empty string has the terminating zero as its first character, so this branch is taken
        // only where a classifier is expected.
        if (*c.created) {
            ASSERT_TRUE(classifier);
            EXPECT_EQ(classifier->inq_component_sub_type(), c.created);
            EXPECT_EQ(classifier->inq_component_name(), "VClassifyBinaryBase");
            EXPECT_EQ(classifier->no_labels, 2u);
            // Made in shared ownership: it hands out further owners.
            EXPECT_EQ(classifier->shared_from_this().get(), static_cast<VOptObject*>(classifier.get()));
        } else {
            EXPECT_FALSE(classifier);
        }
    }
}

TEST(VClassifyFactories, MultiClassAndOneAgainstAllFactoriesReportTheirOwnMessages)
{
    // Every listed name is made silently.
    for (const VString& name : VClassifyMultiClassBase::inq_valid_types()) {
        SCOPED_TRACE(name.to_std_string());
        ReportCapture capture;
        const auto classifier = VClassifyMultiClassBase::new_instance(name);
        ASSERT_TRUE(classifier);
        EXPECT_TRUE(classifier->is_multi_class());
        // The component name is that of the family, not of the class. This also holds for the
        // one-against-all types, which the multi-class factory makes too.
        EXPECT_EQ(classifier->inq_component_name(), "VClassifyMultiClassBase");
        EXPECT_EQ(capture.count(), 0);
    }
    // A name in lower case, a name with a trailing space and an unrelated name: the factory
    // neither folds case nor trims.
    for (const char* name : {"vclassifybayesian", "VClassifyBayesian ", "bayesianclassifier"}) {
        ReportCapture capture;
        EXPECT_FALSE(VClassifyMultiClassBase::new_instance(name));
        EXPECT_EQ(capture.count(), 1);
    }
    // VClassifySVM is a valid multi-class name, but this factory accepts just the three
    // one-against-all types.
    for (const char* name : {"vclassifylogregoaa", "VClassifyLogReg", "VClassifySVM"}) {
        ReportCapture capture;
        EXPECT_FALSE(VClassifyOAABase::new_instance(name));
        EXPECT_EQ(capture.count(), 1);
        EXPECT_EQ(capture.last(), "VClassifyOAABase::new_instance -- proposed type is not valid\n");
    }
}

TEST(VClassifyFactories, EntryPointTriesBinaryThenMultiClass)
{
    {
        ReportCapture capture;
        const auto classifier = VClassifyBase::new_instance("VClassifyLogReg");
        ASSERT_TRUE(classifier);
        EXPECT_FALSE(classifier->is_multi_class());
        // The binary factory succeeds at once, so the second factory and its possible message do
        // not come into play.
        EXPECT_EQ(capture.count(), 0);
    }
    {
        // A multi-class name: the binary factory's message once, then the
        // multi-class classifier.
        ReportCapture capture;
        const auto classifier = VClassifyBase::new_instance("VClassifySVM");
        ASSERT_TRUE(classifier);
        // The sub-type differs from the name given to the factory. Code that feeds a sub-type back
        // into a factory cannot assume that the two are equal.
        EXPECT_EQ(classifier->inq_component_sub_type(), "SupportVectorMachine");
        ASSERT_EQ(capture.count(), 1);
        EXPECT_EQ(capture.last(), invalid_type);
    }
    for (const char* name : {"Nothing", "vclassifysvm"}) {
        ReportCapture capture;
        EXPECT_FALSE(VClassifyBase::new_instance(name));
        // An assertion and not an expectation, because the next lines index into the messages.
        // There are two since both factories were tried and both refused.
        ASSERT_EQ(capture.count(), 2);
        EXPECT_EQ(capture.inq_messages()[0], invalid_type);
        EXPECT_EQ(capture.inq_messages()[1], invalid_type);
    }
}

TEST(VClassifyFactories, ComponentReaderCallsTheFamilyFactories)
{
    const auto factory = VPipelineComponentFactory::inq_factory();
    // The component reader finds a factory by family name, so a family that is not registered
    // could not be read from XML.
    for (const char* family : {"VClassifyBinaryBase", "VClassifyMultiClassBase", "VClassifyOAABase"})
        EXPECT_TRUE(factory->is_registered(family)) << family;
    VXmlDoc doc;
    VXmlNode node(doc, "VPipelineComponent");
    // The family name selects the factory, and the sub-type is the name that factory is asked for.
    // No configuration child is present, and a component is still made.
    node.add_property("component_name", "VClassifyBinaryBase");
    node.add_property("component_sub_type", "VClassifyLogReg");
    ParsedNode parsed(node);
    const auto component = factory->read_component_from_xml(parsed.root);
    ASSERT_TRUE(component);
    EXPECT_EQ(component->inq_component_sub_type(), "VClassifyLogReg");
}

class VClassifyFiles : public TemporaryFolderTest
{
protected:
    // Writing under the same name replaces the former content, so a table of cases can reuse one
    // file.
    VString write(const char* name, const char* text)
    {
        const VString file = path(name);
        put_bytes(file, QByteArray(text));
        return file;
    }
};

TEST_F(VClassifyFiles, LoadTakesOnlyItsOwnWellFormedFile)
{
    struct Case {
        const char* what;
        const char* text;
        const char* message;
        bool result;
        // The two counts show how far a load came: 0 and 0 mean it was refused before any reading,
        // 1 and 0 that the parameters were missing after the configuration had been read.
        int config_reads;
        int params_reads;
    };
    // The order of the children matters here: with the parameter element ahead of the
    // configuration, the configuration counts as not found. An empty type is treated like a
    // missing one, and the type is compared with letter case.
    const Case cases[] = {
        {"not XML", "<classifier", "VClassifyBase::Load - Could not load Xml document", false, 0, 0},
        {"another root", "<regressor type=\"EchoBinary\"/>", "VClassifyBase::Load - Cannot find classifier tag in Xml file",
         false, 0, 0},
        {"no type", "<classifier><classifier_config/><classifier_params/></classifier>",
         "VClassifyBase::Load - Could not read classifier type", false, 0, 0},
        {"empty type", "<classifier type=\"\"><classifier_config/><classifier_params/></classifier>",
         "VClassifyBase::Load - Could not read classifier type", false, 0, 0},
        {"another letter case", "<classifier type=\"echobinary\"><classifier_config/><classifier_params/></classifier>",
         "VClassifyBase::Load - Classifier type is not EchoBinary", false, 0, 0},
        {"parameters first",
         "<classifier type=\"EchoBinary\"><classifier_params/><classifier_config/></classifier>",
         "VClassifyBase::Load - Cannot find classifier config field", false, 0, 0},
        {"no parameters", "<classifier type=\"EchoBinary\"><classifier_config offset=\"2\"/></classifier>",
         "VClassifyBase::Load - Cannot find classifier parameter field", false, 1, 0},
        {"well formed",
         "<classifier type=\"EchoBinary\"><classifier_config offset=\"2\"/><classifier_params/></classifier>", "", true,
         1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const VString file = write("c.xml", c.text);
        // A fresh object for every case makes the read counts start from zero.
        EchoBinary echo;
        ReportCapture capture;
        EXPECT_EQ(echo.Load(file), c.result);
        if (*c.message) {
            ASSERT_EQ(capture.count(), 1);
            EXPECT_EQ(capture.last(), c.message);
        } else {
            EXPECT_EQ(capture.count(), 0);
        }
        EXPECT_EQ(echo.config_reads, c.config_reads);
        EXPECT_EQ(echo.params_reads, c.params_reads);
    }
    EchoBinary missing;
    // A path with no file behind it gives false and not an exception.
    EXPECT_FALSE(missing.Load(path("none.xml")));
}

TEST_F(VClassifyFiles, ConfigurationFailureSkipsTheParameters)
{
    const VString file =
        write("c.xml", "<classifier type=\"EchoBinary\"><classifier_config offset=\"3\"/><classifier_params/></classifier>");
    EchoBinary echo;
    echo.config_answer = false;
    EXPECT_FALSE(echo.Load(file));
    // Load does not undo what a failed configuration read has changed: the object keeps the 3 from
    // the file. A caller must not take false to mean "unchanged".
    EXPECT_EQ(echo.offset, 3.0);
    EXPECT_EQ(echo.params_reads, 0);
}

TEST_F(VClassifyFiles, SavedUntrainedClassifierHasNoParameterElement)
{
    EchoBinary echo;
    echo.offset = 1.5;
    const VString file = path("echo.xml");
    ReportCapture capture;
    // Saving an untrained classifier counts as success; the gap shows only when the file is loaded
    // again.
    EXPECT_TRUE(echo.save(file));
    EXPECT_EQ(capture.last(), "Saving classifier");
    const QByteArray text = bytes_of(file);
    EXPECT_TRUE(text.contains("<classifier type=\"EchoBinary\">"));
    EXPECT_FALSE(text.contains("classifier_params"));
    EchoBinary reader;
    // The load fails for want of parameters, but by then the configuration has been applied, so
    // the offset is already 1.5.
    EXPECT_FALSE(reader.Load(file));
    EXPECT_EQ(capture.last(), "VClassifyBase::Load - Cannot find classifier parameter field");
    EXPECT_EQ(reader.offset, 1.5);
    // Once trained is set, the same object writes the parameter element, and the file becomes
    // loadable for the same reader.
    echo.trained = true;
    echo.save(file);
    EXPECT_TRUE(reader.Load(file));
}

TEST_F(VClassifyFiles, LegacyLoaderTakesTheOldNamesInAnyLetterCase)
{
    // Parameters before the configuration and a stranger between: all read.
    const VString file = write("legacy.xml",
                               "<classifier type=\"VBinClassLogReg\"><classifier_params/><other/>"
                               "<classifier_config regularisation_factor=\"0.5\" max_opt_iterations=\"7\"/></classifier>");
    ReportCapture capture;
    // Unlike Load, this loader does not depend on the order of the children and passes over
    // elements it does not know.
    const auto classifier = VClassifyBase::load_classifier(file);
    ASSERT_TRUE(classifier);
    const auto logreg = std::dynamic_pointer_cast<VClassifyLogReg>(classifier);
    ASSERT_TRUE(logreg);
    EXPECT_EQ(logreg->regularisation_factor, 0.5);
    EXPECT_EQ(logreg->max_opt_iterations, 7);
    // The parameter element without a side file was refused.
    EXPECT_EQ(capture.count(), 1);
    EXPECT_EQ(capture.last(), "VClassifyLogReg::read_params_from_xml - Cannot read binary filename\n");

    struct Case {
        const char* text;
        const char* message;
    };
    // One name is in capitals and the other in small letters, and the file has no parameter
    // element at all; a classifier is made in both cases.
    for (const char* legacy : {"VBINCLASSLOGBOOSTARCTAN", "vbinclasslogboostrbfproj"}) {
        const auto made = VClassifyBase::load_classifier(write("legacy.xml", (std::string("<classifier type=\"") + legacy +
                                                                              "\"><classifier_config/></classifier>")
                                                                                 .c_str()));
        ASSERT_TRUE(made) << legacy;
        // The old prefix maps to the new one: vbinclasslogboostarctan becomes
        // vclassifylogboostarctan. Both sides are lowered first, as the legacy name comes in any
        // case.
        EXPECT_EQ(made->inq_component_sub_type().inq_lower(), VString(legacy).inq_lower().inq_replace("vbinclass", "vclassify"));
    }
    // The current names are not accepted here, only the legacy ones. An unknown or missing type is
    // refused silently, whereas a wrong root element or broken XML is reported.
    const Case refused[] = {
        {"<classifier type=\"VClassifyLogReg\"/>", ""},
        {"<classifier/>", ""},
        {"<regressor type=\"vbinclasslogreg\"/>", "VClassifyBase::load_classifier -- expecting classifier node"},
        {"<classifier", "VClassifyBase::load_classifier - Could not load Xml document"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.text);
        ReportCapture refusal;
        EXPECT_FALSE(VClassifyBase::load_classifier(write("legacy.xml", c.text)));
        // An empty message in the table means that no report is expected.
        EXPECT_EQ(refusal.count(), *c.message ? 1 : 0);
        if (*c.message) {
            EXPECT_EQ(refusal.last(), c.message);
        }
    }
}

TEST(VClassifyBatches, BinaryBatchKeepsItsRocUntilTheNext)
{
    EchoBinary echo;
    const VArray data = row({0.4, 0.35, 0.1, 0.8});
    // Class 1 has the scores 0.35 and 0.8, class 0 has 0.4 and 0.1. The two middle scores are in
    // the wrong order, so no threshold separates the classes.
    const VArray probabilities = echo.classify_many(data, column({0, 1, 0, 1}));
    ASSERT_EQ(probabilities.inq_no_rows(), 2);
    ASSERT_EQ(probabilities.inq_no_cols(), 4);
    EXPECT_EQ(probabilities(1, 3), 0.8);
    // 1.0 - 0.8 is not exactly 0.2 in binary floating point, hence the tolerance; the 0.8 above is
    // passed through unchanged.
    EXPECT_NEAR(probabilities(0, 3), 0.2, 1e-15);
    // At threshold 0.4 one of the two class-0 samples is accepted (0.4) and one of the two class-1
    // samples is rejected (0.35), so both error rates are 1/2 and meet there.
    EXPECT_DOUBLE_EQ(echo.GetERR(), 0.5);
    EXPECT_DOUBLE_EQ(echo.inq_err_threshold(), 0.4);
    // The argument is a false accept rate and not a threshold; at a threshold of 0.25 no class-1
    // sample would be rejected. The rejection rate is 0.5 both with no false accepts (threshold
    // 0.8) and with half of them (threshold 0.4), so it is 0.5 in between as well.
    EXPECT_DOUBLE_EQ(echo.inq_frr(0.25), 0.5);
    // The table begins at the lowest score, 0.1.
    EXPECT_TRUE(echo.inq_stats_string().to_std_string().starts_with("Threshold\tfrr\t\tfar\n0.100000\t"));

    // Labels that do not match: the probabilities still come back, the ROC
    // is left empty.
    ReportCapture capture;
    const VArray again = echo.classify_many(data, row({0, 1, 0}));
    EXPECT_EQ(again.inq_no_cols(), 4);
    EXPECT_EQ(capture.last(), "VRoc::VRoc -- incoming arrays must be vectors of matching size\n");
    // The value -1 marks an empty ROC. The 0.5 of the batch before is gone, so the figures of an
    // earlier batch are not mistaken for those of the latest.
    EXPECT_EQ(echo.GetERR(), -1.0);
    // A sample the classifier refuses leaves its column at zero.
    const VArray refused = echo.classify_many(matrix(2, 2, {0.1, 0.2, 0.3, 0.4}), row({0, 1}));
    EXPECT_EQ(refused.inq_no_cols(), 2);
    EXPECT_EQ(refused(1, 0), 0.0);
}

TEST(VClassifyBatches, MultiClassBatchGivesOneColumnPerSample)
{
    EchoMulti multi;
    // The values are listed row by row, so the first sample is 0.2, 0.3, 0.5 and sums to 1. The
    // labels may be empty here: the multi-class batch returns its probabilities without them.
    const VArray probabilities = multi.classify_many(matrix(3, 2, {0.2, 0.1, 0.3, 0.6, 0.5, 0.3}), VArray());
    EXPECT_EQ(probabilities.inq_no_rows(), 3);
    EXPECT_EQ(probabilities.inq_no_cols(), 2);
    // Row 2 of column 1 is the third class of the second sample, which EchoMulti passes through
    // unchanged.
    EXPECT_EQ(probabilities(2, 1), 0.3);
    EXPECT_EQ(multi.inq_stats_string(), "Todo - write code to return stats for multi-class case");
    EXPECT_TRUE(multi.is_multi_class());
    EXPECT_EQ(multi.inq_component_name(), "VClassifyMultiClassBase");
}

} // namespace
