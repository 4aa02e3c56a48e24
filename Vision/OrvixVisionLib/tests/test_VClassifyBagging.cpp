/*
 * Tests the bagging classifiers: an ensemble makes its members from a prototype, trains them on
 * random subsets of the columns and averages their class probabilities. FixedMember and
 * FixedBagging stand in for real classifiers where a test must see what a member was given or
 * dictate its answer. The logistic and boosted ensembles are used for side files, XML round trips
 * and real training. Settings go into the prototype before members are created, since members take
 * their values at creation. ReportCapture collects the library's reports, so a refusal is checked
 * by its message count as well as by its result.
 */
#include "Vision/OrvixVisionLib/Classification/VClassifyBinaryBaggingBase.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyLogBoostArcTan.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyLogBoostArcTanBagging.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyLogBoostRBFProj.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyLogBoostRBFProjBagging.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyLogReg.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyLogRegBagging.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include "ClassifierTestSupport.h"
#include "ReportCapture.h"
#include "VisionTestSupport.h"
#include "XmlTestSupport.h"

#include <gtest/gtest.h>

using namespace OrvixVisionLib;

namespace {

// A member that answers a fixed class-1 probability and remembers what it
// was trained on.
class FixedMember : public VClassifyBinaryBase
{
public:
    VString inq_component_sub_type() const override { return "FixedMember"; }
    unsigned int inq_no_opt_parameters() const override { return 0; }
    bool update_fom_opt_parameters() override { return true; }
    bool init_opt_parameters() override { return true; }
    VXmlNode write_config_to_xml() const override
    {
        VXmlDoc doc;
        return VXmlNode(doc, "classifier_config");
    }
    bool read_config_from_xml(const VXmlNode& node) override { return !node.is_null(); }
    // The input is stored before the answer is given, so a member told to fail still shows which
    // columns reached it. The failure test relies on this.
    bool train_classifier(const VArray& data, const VArray& labels, int no_classes) override
    {
        trained_on = data;
        trained_labels = labels;
        classes = no_classes;
        return !fail;
    }
    // Class 0 comes first and class 1 second, so p = 0.8 answers {0.2, 0.8}.
    VArray classify_one(const VArray&) override { return column({1.0 - p, p}); }
    std::shared_ptr<VClassifyBase> clone() const override { return std::make_shared<FixedMember>(*this); }
    // p is the one configuration value, so the copy from the prototype to a new member has a value
    // to carry.
    int inq_no_config_values() const override { return 1; }
    bool inq_config_value(int, double& value) const override
    {
        value = p;
        return true;
    }
    bool set_config_value(int, double value) override
    {
        p = value;
        return true;
    }

    double p = 0.5;
    bool fail = false;
    VArray trained_on;
    VArray trained_labels;
    int classes = 0;
};

class FixedBagging : public VClassifyBinaryBaggingBase
{
public:
    // A virtual call made while this constructor runs reaches FixedBagging's own new_member, even
    // when a derived class overrides it.
    FixedBagging() { create_prototype(); }
    VString inq_component_sub_type() const override { return "FixedBagging"; }
    std::shared_ptr<VClassifyBase> clone() const override { return std::make_shared<FixedBagging>(*this); }
    std::shared_ptr<VClassifyBinaryBase> new_member() const override { return std::make_shared<FixedMember>(); }
    // The cast is unchecked. It holds because new_member makes nothing but FixedMember objects; i
    // must be a valid index into members.
    FixedMember& member(int i) { return static_cast<FixedMember&>(*members[i]); }
};

class VClassifyBaggingTest : public TemporaryFolderTest
{
protected:
    // A logistic member file of one dimension.
    void write_member(const char* name, double weight)
    {
        // The order and width of the fields must match what the logistic reader expects. With the
        // other values fixed as here, the member answers 1 / (1 + exp(-weight * x)) for class 1,
        // which the averaging check below depends on.
        put_bytes(path(name), SideFileBytes().i32(1).f64(0.0).f64(weight).f64(1.0).bytes);
    }
};

TEST_F(VClassifyBaggingTest, EnsemblesHoldAPrototypeOfTheirMemberType)
{
    VClassifyLogRegBagging logreg;
    VClassifyLogBoostArcTanBagging arctan;
    VClassifyLogBoostRBFProjBagging rbf;
    // The dynamic cast gives null for any other member type, so these checks pin the type and not
    // just the presence of a prototype.
    EXPECT_TRUE(std::dynamic_pointer_cast<VClassifyLogReg>(logreg.prototype));
    EXPECT_TRUE(std::dynamic_pointer_cast<VClassifyLogBoostArcTan>(arctan.prototype));
    EXPECT_TRUE(std::dynamic_pointer_cast<VClassifyLogBoostRBFProj>(rbf.prototype));
    EXPECT_EQ(rbf.no_classifiers, 10);
    EXPECT_EQ(rbf.prop_data_train, 0.8);
    EXPECT_EQ(rbf.inq_component_sub_type(), "VClassifyLogBoostRBFProjBagging");
    // The configuration values go from the prototype to every new member; an
    // RBF member rebuilds its centres.
    auto prototype = std::static_pointer_cast<VClassifyLogBoostRBFProj>(rbf.prototype);
    // Index 4 shows up below as n_rbf and index 2 as n_weak. Going through set_config_value
    // matters, because the members are filled by the same indexed values.
    prototype->set_config_value(4, 3);
    prototype->set_config_value(2, 12);
    // This is a plain field and not one of the copied configuration values, so the members are
    // expected to keep their own -1 and not take the 5.
    prototype->display_opt_every_n = 5;
    ASSERT_TRUE(rbf.create_members(2));
    for (const auto& member : rbf.members) {
        const auto typed = std::static_pointer_cast<VClassifyLogBoostRBFProj>(member);
        EXPECT_EQ(typed->n_rbf, 3u);
        // Three centres spread evenly from -3 to 3 lie 3 apart. Centres left over from another
        // n_rbf would differ in number and spacing.
        EXPECT_EQ(typed->centres, (std::vector<double> {-3, 0, 3}));
        EXPECT_EQ(typed->n_weak, 12u);
        EXPECT_EQ(typed->display_opt_every_n, -1);
    }
    // The hyper-parameter search tunes the prototype.
    const auto made = VClassifyBinaryBase::new_instance("VClassifyLogRegBagging");
    ASSERT_TRUE(made);
    // The ensemble hands out its prototype as the object to optimise. The cast brings both sides
    // to the same base class, so the same address is compared.
    EXPECT_EQ(made->inq_shared_this().get(),
              static_cast<VOptObject*>(std::static_pointer_cast<VClassifyLogRegBagging>(made)->prototype.get()));
}

TEST_F(VClassifyBaggingTest, LoadMembersReadsNumberedLogisticFiles)
{
    VClassifyLogRegBagging bagging;
    // A count of zero is a valid request: no file is needed, and the result is an empty ensemble.
    EXPECT_TRUE(bagging.load_members(dir.path() + "/", "mcc_trained", 0));
    EXPECT_EQ(bagging.no_classifiers, 0);
    EXPECT_TRUE(bagging.members.empty());

    // Number 3 is left out on purpose, while 4 to 19 exist, to show where loading stops.
    for (int i = 0; i < 20; ++i)
        if (i != 3)
            write_member(VString::format("mcc_trained_%d.bin", i).c_str(), 0.1 * i);
    ReportCapture capture;
    // The gap makes the call fail without a report, yet the ensemble already has its 20 members.
    EXPECT_FALSE(bagging.load_members(dir.path() + "/", "mcc_trained", 20));
    EXPECT_EQ(capture.count(), 0);
    ASSERT_EQ(bagging.members.size(), 20u);
    EXPECT_EQ(bagging.no_classifiers, 20);
    // Only members 0, 1 and 2 are trained. Files 4 to 19 are present but not read, so loading ends
    // at the first file that fails.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(std::static_pointer_cast<VClassifyLogReg>(bagging.members[i])->is_trained(), i < 3) << i;

    write_member("mcc_trained_3.bin", 0.3);
    ASSERT_TRUE(bagging.load_members(dir.path() + "/", "mcc_trained", 20));
    // The members' probabilities averaged: weights 0, 0.1, ..., 1.9 at x = 1.
    double sum = 0.0;
    // This repeats the expected member formula: member 0 has weight 0 and gives 0.5, member 10 has
    // weight 1 and gives about 0.731.
    for (int i = 0; i < 20; ++i)
        sum += 1.0 / (1.0 + std::exp(-0.1 * i));
    // Classifying through the clone shows that a copy brings its loaded members along.
    const auto copy = bagging.clone();
    EXPECT_NEAR(copy->classify_one(column({1.0}))(1), sum / 20, 1e-15);
    // A negative count is refused before anything is touched, so the 20 members loaded earlier
    // remain.
    EXPECT_FALSE(bagging.load_members(dir.path() + "/", "mcc_trained", -1));
    EXPECT_EQ(bagging.members.size(), 20u);
}

TEST_F(VClassifyBaggingTest, ClassificationAveragesTheMembers)
{
    FixedBagging bagging;
    ASSERT_TRUE(bagging.create_members(3));
    for (int i = 0; i < 3; ++i)
        bagging.member(i).p = 0.8;
    VArray p = bagging.classify_one(column({1}));
    EXPECT_NEAR(p(0), 0.2, 1e-15);
    EXPECT_NEAR(p(1), 0.8, 1e-15);
    // Creating members replaces the former ones. If the two were added to the three at 0.8, the
    // mean below would not be (0.6 + 0.9) / 2 = 0.75.
    ASSERT_TRUE(bagging.create_members(2));
    bagging.member(0).p = 0.6;
    bagging.member(1).p = 0.9;
    p = bagging.classify_one(column({1}));
    EXPECT_NEAR(p(0), 0.25, 1e-15);
    EXPECT_NEAR(p(1), 0.75, 1e-15);
    // Without members there is nothing to average.
    bagging.members.clear();
    ReportCapture capture;
    // An empty array tells the caller that there is no answer, and the single report says so;
    // dividing by a count of zero must not happen.
    EXPECT_TRUE(bagging.classify_one(column({1})).is_empty());
    EXPECT_EQ(capture.count(), 1);
}

TEST_F(VClassifyBaggingTest, EveryMemberTrainsOnItsOwnSubset)
{
    struct Case {
        int n;
        double proportion;
        int expected;
    };
    // 0.85 of 10 columns is 8.5 and gives 8, while 0.8 of a single column still gives 1, so a tiny
    // data set leaves no member without data. A proportion of 1 hands over all 7 columns.
    for (const Case& c : {Case {1, 0.8, 1}, Case {10, 0.85, 8}, Case {100, 0.8, 80}, Case {7, 1.0, 7}}) {
        SCOPED_TRACE(c.n);
        FixedBagging bagging;
        bagging.no_classifiers = 4;
        bagging.prop_data_train = c.proportion;
        VArray data = counting(2, c.n);
        VArray labels(c.n, 1);
        // The label is the parity of the column index, so a label that got separated from its
        // column can be noticed.
        for (int i = 0; i < c.n; ++i)
            labels(i) = i % 2;
        ReportCapture capture;
        ASSERT_TRUE(bagging.train_classifier(data, labels, 2));
        EXPECT_EQ(capture.inq_messages().filter("Training classifier").size(), 4);
        // Messages count from 1 although members are indexed from 0, so the message at index 3
        // reads "4 of 4".
        EXPECT_EQ(capture.inq_messages()[3], "Training classifier 4 of 4\n");
        for (int m = 0; m < 4; ++m) {
            const FixedMember& member = bagging.member(m);
            ASSERT_EQ(member.trained_on.inq_no_cols(), c.expected);
            EXPECT_EQ(member.classes, 2);
            // Columns and labels stay paired; no column is drawn twice.
            std::vector<int> seen;
            for (int i = 0; i < c.expected; ++i) {
                // The first row carries the column's index in the full data, which lets a subset
                // be traced back to its source columns.
                const int column_index = static_cast<int>(member.trained_on(0, i));
                EXPECT_EQ(member.trained_labels(i), column_index % 2);
                EXPECT_EQ(std::count(seen.begin(), seen.end(), column_index), 0);
                seen.push_back(column_index);
            }
        }
    }
}

TEST_F(VClassifyBaggingTest, FirstFailingMemberStopsTheTraining)
{
    // The second member made fails its training.
    class FailingBagging : public FixedBagging
    {
    public:
        std::shared_ptr<VClassifyBinaryBase> new_member() const override
        {
            auto member = std::make_shared<FixedMember>();
            // The counter is raised first and then compared, so just the second member made gets
            // fail set.
            member->fail = ++made == 2;
            return member;
        }
        // It is mutable because new_member is const. Building the prototype in the base
        // constructor cannot raise it, as the override is not yet in force there; hence the count
        // matches the members made for training.
        mutable int made = 0;
    } failing;
    failing.no_classifiers = 3;
    ReportCapture capture;
    EXPECT_FALSE(failing.train_classifier(counting(1, 10), VArray(1, 10), 2));
    // Every progress line is still reported.
    EXPECT_EQ(capture.inq_messages().filter("Training classifier").size(), 3);
    // All three members exist even though training broke off at the second.
    ASSERT_EQ(failing.members.size(), 3u);
    EXPECT_EQ(failing.member(0).trained_on.inq_no_cols(), 8);
    // The failing member did receive its 8 of 10 columns, since FixedMember stores them before it
    // answers.
    EXPECT_EQ(failing.member(1).trained_on.inq_no_cols(), 8);
    // Zero columns means that the third member's training was not called, although its progress
    // line was reported.
    EXPECT_EQ(failing.member(2).trained_on.inq_no_cols(), 0);
}

TEST_F(VClassifyBaggingTest, TrainingRefusesWhatItCannotUse)
{
    // The accepted range is above 0 and up to 1. NaN is listed because every ordered comparison
    // with it is false, so a test for "too small or too large" alone would let it through.
    for (double proportion : {0.0, -0.5, 1.5, nan_value}) {
        FixedBagging bagging;
        bagging.prop_data_train = proportion;
        ReportCapture capture;
        EXPECT_FALSE(bagging.train_classifier(counting(1, 10), VArray(1, 10), 2));
        EXPECT_EQ(capture.count(), 1);
        // The refusal comes before any member is made.
        EXPECT_TRUE(bagging.members.empty());
    }
    FixedBagging bagging;
    // Ten columns with nine labels cannot be paired.
    EXPECT_FALSE(bagging.train_classifier(counting(1, 10), VArray(1, 9), 2));
}

TEST_F(VClassifyBaggingTest, ConfigurationRoundTripAndRefusals)
{
    VClassifyLogRegBagging bagging;
    bagging.no_classifiers = 4;
    bagging.prop_data_train = 0.6;
    std::static_pointer_cast<VClassifyLogReg>(bagging.prototype)->regularisation_factor = 0.25;
    ParsedNode written(bagging.write_config_to_xml());
    EXPECT_EQ(written.root.inq_name(), "VClassifyLogRegBagging_config");
    VClassifyLogRegBagging reader;
    ASSERT_TRUE(reader.read_config_from_xml(written.root));
    // These are exact comparisons, also for the doubles, so the written text must read back as the
    // very same 0.6 and 0.25.
    EXPECT_EQ(reader.no_classifiers, 4);
    EXPECT_EQ(reader.prop_data_train, 0.6);
    EXPECT_EQ(std::static_pointer_cast<VClassifyLogReg>(reader.prototype)->regularisation_factor, 0.25);

    struct Case {
        const char* what;
        const char* text;
    };
    // Each entry breaks one rule. The last one has an acceptable count of 3 and fails only inside
    // the prototype element.
    const Case refused[] = {
        {"no prototype element", "<c no_classifiers=\"3\" prop_data_train=\"0.5\"/>"},
        {"proportion above 1", "<c prop_data_train=\"1.5\"><classifier_config/></c>"},
        {"proportion 0", "<c prop_data_train=\"0\"><classifier_config/></c>"},
        {"too many members", "<c no_classifiers=\"1000000\"><classifier_config/></c>"},
        {"prototype value out of range", "<c no_classifiers=\"3\"><classifier_config regularisation_factor=\"-1\"/></c>"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        put_bytes(path("c.xml"), c.text);
        VXmlDoc doc;
        ASSERT_TRUE(doc.load(path("c.xml")));
        ReportCapture capture;
        // The same reader serves all cases, so a value taken over by a refused read would show up
        // here. In the last case, for example, 3 must not replace the 4.
        EXPECT_FALSE(reader.read_config_from_xml(doc.inq_root()));
        EXPECT_EQ(capture.count(), 1);
        EXPECT_EQ(reader.no_classifiers, 4);
        EXPECT_EQ(reader.prop_data_train, 0.6);
    }
}

TEST_F(VClassifyBaggingTest, MemberFilesAreNamedAfterTheXmlFile)
{
    for (int i = 0; i < 3; ++i)
        write_member(VString::format("m_%d.bin", i).c_str(), 1.0 + i);
    VClassifyLogRegBagging bagging;
    ASSERT_TRUE(bagging.load_members(dir.path() + "/", "m", 3));
    // The XML path supplies the names: its extension is dropped and the member number added, so
    // model.xml leads to model_0.bin, model_1.bin and model_2.bin.
    ParsedNode params(bagging.write_params_to_xml(path("model.xml")));
    EXPECT_EQ(params.root.inq_name(), "VClassifyLogRegBagging_params");
    int i = 0;
    for (VXmlNode child = params.root.inq_first_child(); !child.is_null(); child = child.inq_next_sibling(), ++i) {
        VString src;
        ASSERT_TRUE(child.inq_prop_val("src", src));
        EXPECT_EQ(src, path(VString::format("model_%d.bin", i).c_str()));
        // The side files carry the same bytes as the files the members came from, so nothing is
        // lost in reading and writing.
        EXPECT_EQ(bytes_of(src), bytes_of(path(VString::format("m_%d.bin", i).c_str())));
    }
    // Without this count the loop would also pass on an element with no children.
    EXPECT_EQ(i, 3);

    // Read back: exactly no_classifiers children, or nothing changes.
    VClassifyLogRegBagging reader;
    // The count comes from the configuration, so it must be set before the parameters are read.
    // Here 2 are expected and 3 found.
    reader.no_classifiers = 2;
    ReportCapture capture;
    EXPECT_FALSE(reader.read_params_from_xml(params.root));
    EXPECT_EQ(capture.count(), 1);
    EXPECT_TRUE(reader.members.empty());
    reader.no_classifiers = 3;
    ASSERT_TRUE(reader.read_params_from_xml(params.root));
    EXPECT_EQ(reader.classify_one(column({0.5}))(1), bagging.classify_one(column({0.5}))(1));
    // A member file that has gone: refused, the members read before stay.
    QFile::remove(path("model_1.bin").to_qstring());
    // The first file is still readable, so a reader that replaced its members one by one would end
    // up half changed.
    EXPECT_FALSE(reader.read_params_from_xml(params.root));
    EXPECT_EQ(reader.classify_one(column({0.5}))(1), bagging.classify_one(column({0.5}))(1));
}

TEST_F(VClassifyBaggingTest, TrainedEnsembleRoundTripsThroughItsComponentElement)
{
    // The subsets are drawn at random; a fixed seed makes the error rate below repeatable.
    set_random_seed(17);
    const Blobs train = make_blobs(3, 60, 2.0, 41);
    const Blobs held_out = make_blobs(3, 60, 2.0, 42);
    VClassifyLogRegBagging bagging;
    bagging.no_classifiers = 5;
    ReportCapture quiet;
    ASSERT_TRUE(bagging.train_classifier(train.data, train.labels, 2));
    bagging.classify_many(held_out.data, held_out.labels);
    // GetERR refers to the latest classify_many call, here the one on samples that were not used
    // for training.
    EXPECT_LT(bagging.GetERR(), 0.15);

    VXmlDoc doc;
    // The path given here names the members' side files, so it is the same one the document is
    // then saved under.
    doc.append_node(bagging.write_component_node(path("bag.xml")));
    ASSERT_TRUE(doc.save(path("bag.xml")));
    VXmlDoc loaded;
    ASSERT_TRUE(loaded.load(path("bag.xml")));
    const auto component = VPipelineComponentBase::read_component(loaded.inq_root(), true);
    // The component reader returns a base pointer; the cast gives null if the element led to
    // another type.
    const auto reader = std::dynamic_pointer_cast<VClassifyLogRegBagging>(component);
    ASSERT_TRUE(reader);
    ASSERT_EQ(reader->members.size(), 5u);
    for (int i = 0; i < held_out.data.inq_no_cols(); ++i)
        EXPECT_EQ(reader->classify_one(held_out.data.inq_col(i))(1), bagging.classify_one(held_out.data.inq_col(i))(1));
}

TEST_F(VClassifyBaggingTest, BoostedEnsemblesTrainTheirMembers)
{
    set_random_seed(5);
    const Blobs train = make_blobs(2, 40, 2.5, 51);
    VClassifyLogBoostArcTanBagging arctan;
    VClassifyLogBoostRBFProjBagging rbf;
    std::static_pointer_cast<VClassifyLogBoostArcTan>(arctan.prototype)->set_config_value(2, 2);
    // Index 2 is n_weak for this classifier, so two weak learners keep training short. It must be
    // set before training, which creates the members.
    std::static_pointer_cast<VClassifyLogBoostRBFProj>(rbf.prototype)->set_config_value(2, 2);
    // The casts give both addresses one pointer type, without which the braced list has no common
    // element type.
    for (VClassifyBinaryBaggingBase* bagging : {static_cast<VClassifyBinaryBaggingBase*>(&arctan),
                                                 static_cast<VClassifyBinaryBaggingBase*>(&rbf)}) {
        SCOPED_TRACE(bagging->inq_component_sub_type().c_str());
        bagging->no_classifiers = 3;
        ReportCapture quiet;
        ASSERT_TRUE(bagging->train_classifier(train.data, train.labels, 2));
        bagging->classify_many(train.data, train.labels);
        // The error is measured on the training samples themselves, so it shows that the members
        // learned, not how well they generalise.
        EXPECT_LT(bagging->GetERR(), 0.15);
    }
}

} // namespace
