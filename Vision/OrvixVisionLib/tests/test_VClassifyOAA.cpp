/*
 * Trains sets of two-class members, where member i separates class i from the others, and checks
 * what the members are given and how their answers are joined. Recording members keep their
 * training columns and return a probability chosen by the test, so sample selection and
 * normalisation can be checked with exact numbers. Logistic members are compared with classifiers
 * trained alone, and boosted ones are trained briefly. Settings are made on the set's prototype
 * before training and reach the members from there. The file tests write one side file per member
 * and read the set back.
 */
#include "Vision/OrvixVisionLib/Classification/VClassifyBinaryBase.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyLogBoostArcTanOAA.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyLogBoostRBFProjOAA.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyLogReg.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyLogRegOAA.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyMultiClassBase.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyOAABase.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include "ClassifierTestSupport.h"
#include "ReportCapture.h"
#include "VisionTestSupport.h"
#include "XmlTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

#include <set>

using namespace OrvixVisionLib;

namespace {

// A member that keeps what it was trained on and answers a class-1
// probability set by the test.
class Recorder : public VClassifyBinaryBase
{
public:
    VString inq_component_sub_type() const override { return "Recorder"; }
    VXmlNode write_config_to_xml() const override { return VXmlNode(); }
    bool read_config_from_xml(const VXmlNode&) override { return true; }
    // Training always succeeds here, so a false result from the set must come from the set's own
    // checks.
    bool train_classifier(const VArray& data, const VArray& labels, int no_classes) override
    {
        trained_data = data;
        trained_labels = labels;
        classes = no_classes;
        return true;
    }
    // Entry 1 is the probability of belonging to the member's class, and the sample is ignored.
    // With p = 0.2 the answer is {0.8, 0.2}.
    VArray classify_one(const VArray&) override { return column({1.0 - p, p}); }
    // Copying the whole object carries p and the recorded arrays along, which the check for a deep
    // copy of the set relies on.
    std::shared_ptr<VClassifyBase> clone() const override { return std::make_shared<Recorder>(*this); }

    VArray trained_data;
    VArray trained_labels;
    int classes = 0;
    double p = 0.5;
};

// Smallest concrete set around Recorder members: it supplies the member type and opens the members
// to the tests.
class RecordingOAA : public VClassifyOAABase
{
public:
    // Called from this constructor because during the base class's constructor the new_member
    // override could not yet be reached by a virtual call.
    RecordingOAA() { create_prototype(); }
    VString inq_component_sub_type() const override { return "RecordingOAA"; }
    std::shared_ptr<VClassifyBase> clone() const override { return std::make_shared<RecordingOAA>(*this); }
    std::shared_ptr<VClassifyBinaryBase> new_member() const override { return std::make_shared<Recorder>(); }
    // The cast holds because new_member makes Recorders and Recorder::clone returns them too. The
    // index is not checked, so training must have succeeded first.
    Recorder& member(int i) { return static_cast<Recorder&>(*members[static_cast<std::size_t>(i)]); }
};

// One row holding each sample's column number, labels by class sizes.
void sized_classes(const std::vector<int>& sizes, VArray& data, VArray& labels)
{
    int n = 0;
    for (int s : sizes)
        n += s;
    // Sizes {2, 2, 2} give the data 0 1 2 3 4 5 and the labels 0 0 1 1 2 2. A value found later in
    // a member's training data thus names the column it came from.
    data = VArray(1, n);
    labels = VArray(1, n);
    int i = 0;
    for (std::size_t c = 0; c < sizes.size(); ++c)
        for (int m = 0; m < sizes[c]; ++m, ++i) {
            data(i) = i;
            labels(i) = double(c);
        }
}

} // namespace

TEST(VClassifyOAA, BalancedMembersTakeTheirClassAndAQuotaOfEachOther)
{
    struct Case {
        std::vector<int> sizes;
        bool balanced;
        std::vector<int> columns;
    };
    // A balanced member takes its whole class and, from each other class, its own size divided by
    // the number of other classes, as far as that class has samples. For sizes 10, 40, 50 this
    // gives 10 + 5 + 5 = 20, then 40 + 10 + 20 = 70 with the first class used up, then 50 + 10 +
    // 25 = 85. In the last row 5 / 3 becomes 2, so 5 + 1 + 2 + 2 = 10. Unbalanced members get all
    // 100 columns.
    const Case cases[] = {
        {{10, 40, 50}, true, {20, 70, 85}},
        {{10, 40, 50}, false, {100, 100, 100}},
        // A class smaller than the others' count: the positives plus one of
        // each other class, more than three times its size.
        {{1, 5, 5, 5}, true, {4, 10, 10, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sizes[0] << " balanced " << c.balanced);
        VArray data;
        VArray labels;
        sized_classes(c.sizes, data, labels);
        RecordingOAA oaa;
        oaa.balanced_training = c.balanced;
        ASSERT_TRUE(oaa.train_classifier(data, labels, int(c.sizes.size())));
        EXPECT_EQ(oaa.no_labels, c.sizes.size());
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            Recorder& member = oaa.member(int(i));
            // A fatal check, since the loop below would otherwise run over a wrong number of
            // columns.
            ASSERT_EQ(member.trained_data.inq_no_cols(), c.columns[i]) << i;
            EXPECT_EQ(member.classes, 2);
            // Positives first, labelled 1; every column at most once; the
            // labels say which columns belong to the member's class.
            std::set<int> seen;
            int positives = 0;
            for (int m = 0; m < member.trained_data.inq_no_cols(); ++m) {
                // The data value is the original column number, so the true label can be looked up
                // independently of the labels the member was given.
                const int column_index = int(member.trained_data(m));
                EXPECT_TRUE(seen.insert(column_index).second);
                const bool own = labels(column_index) == double(i);
                EXPECT_EQ(member.trained_labels(m), own ? 1.0 : 0.0);
                // Own samples are required to come first only in balanced training; without it the
                // order is left open.
                if (c.balanced) {
                    EXPECT_EQ(own, m < c.sizes[i]);
                }
                positives += own ? 1 : 0;
            }
            // Together with the uniqueness check this proves that the member's class is used
            // completely, never thinned out.
            EXPECT_EQ(positives, c.sizes[i]);
        }
    }
}

TEST(VClassifyOAA, RefusesLabelsThatAreNotTheClasses)
{
    VArray data;
    VArray labels;
    sized_classes({3, 3, 3}, data, labels);
    // Only one sample in the middle is changed, so the check has to look at more than the first
    // and last labels.
    VArray half = labels;
    half(4) = 0.5;
    // Samples 3 to 5 move from class 1 to class 2, giving 0 0 0 2 2 2 2 2 2. Member 1 would have
    // no positive sample.
    VArray gap = labels;
    for (int i = 3; i < 6; ++i)
        gap(i) = 2.0;
    struct Case {
        const char* what;
        VArray labels;
        int n;
    };
    // Each row breaks one rule. Labels 0 to 2 with a count of 2 leave label 2 without a member,
    // and the first six labels do not cover nine samples.
    const Case cases[] = {{"one class", VArray(1, 9), 1},
                          {"a class absent", gap, 3},
                          {"not a whole number", half, 3},
                          {"above the count", labels, 2},
                          {"count mismatch", labels.inq_cols(0, 5), 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingOAA oaa;
        ReportCapture capture;
        EXPECT_FALSE(oaa.train_classifier(data, c.labels, c.n));
        // One message per refusal and no members: the checks come before any member is put into
        // the set.
        EXPECT_EQ(capture.count(), 1);
        EXPECT_TRUE(oaa.members.empty());
    }
}

TEST(VClassifyOAA, ProbabilitiesAreTheMembersNormalised)
{
    VArray data;
    VArray labels;
    sized_classes({2, 2, 2}, data, labels);
    RecordingOAA oaa;
    ASSERT_TRUE(oaa.train_classifier(data, labels, 3));
    struct Case {
        double p[3];
        double expected[3];
        int messages;
    };
    // The second row sums to 2, so each value is halved. The third sums to 0, which cannot be
    // divided by: the answer is then one third each, with a message.
    const Case cases[] = {{{0.2, 0.2, 0.6}, {0.2, 0.2, 0.6}, 0},
                          {{0.5, 0.5, 1.0}, {0.25, 0.25, 0.5}, 0},
                          {{0.0, 0.0, 0.0}, {1.0 / 3, 1.0 / 3, 1.0 / 3}, 1}};
    for (const Case& c : cases) {
        for (int i = 0; i < 3; ++i)
            oaa.member(i).p = c.p[i];
        ReportCapture capture;
        const VArray out = oaa.classify_one(column({0.0}));
        ASSERT_EQ(out.inq_no_elements(), 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_DOUBLE_EQ(out(i), c.expected[i]);
        EXPECT_EQ(capture.count(), c.messages);
        // With a label argument the member's own probability comes back without normalising: in
        // the second row 1.0, where the joined answer has 0.5.
        EXPECT_EQ(oaa.classify_one(column({0.0}), 2), c.p[2]);
    }
    ReportCapture capture;
    // Valid labels are 0 to 2, so 3 is the first one outside. The -1.0 cannot be mistaken for a
    // probability.
    EXPECT_EQ(oaa.classify_one(column({0.0}), 3), -1.0);
    EXPECT_EQ(capture.last(), "VClassifyOAABase::classify_one -- input label is outside valid range\n");
    EXPECT_EQ(oaa.classify_one(column({0.0}), -1), -1.0);
    // The copy is deep.
    const auto copy = std::static_pointer_cast<RecordingOAA>(oaa.clone());
    copy->member(0).p = 0.9;
    // The last case above set p to 0.0 in the original, so a shared member would show 0.9 here.
    EXPECT_EQ(oaa.member(0).p, 0.0);
}

TEST(VClassifyOAA, LogisticMembersEqualLogisticClassifiersTrainedAlone)
{
    const Blobs blobs = make_class_blobs(3, 40, 3, 12u);
    VClassifyLogRegOAA oaa;
    auto& prototype = static_cast<VClassifyLogReg&>(*oaa.prototype);
    // Set before training, because the members take their settings from the prototype; the loop
    // below finds 0.05 in each of them.
    prototype.regularisation_factor = 0.05;
    ASSERT_TRUE(oaa.train_classifier(blobs.data, blobs.labels, 3));
    const Blobs probes = make_class_blobs(3, 10, 3, 13u);
    for (int i = 0; i < 3; ++i) {
        const auto& member = static_cast<const VClassifyLogReg&>(*oaa.members[std::size_t(i)]);
        EXPECT_EQ(member.regularisation_factor, 0.05);
        // Relabels class i as 1 and the rest as 0, which is the two-class problem that member i
        // has to solve.
        VArray own(1, blobs.labels.inq_no_elements());
        for (int m = 0; m < own.inq_no_elements(); ++m)
            own(m) = blobs.labels(m) == i ? 1.0 : 0.0;
        VClassifyLogReg alone;
        alone.regularisation_factor = 0.05;
        ASSERT_TRUE(alone.train_classifier(blobs.data, own, 2));
        // The member's raw probability is compared with entry 1 of the lone classifier. The
        // normalised answer would differ, since it also depends on the other two members.
        for (int m = 0; m < probes.data.inq_no_cols(); ++m)
            EXPECT_NEAR(oaa.classify_one(probes.data.inq_col(m), i), alone.classify_one(probes.data.inq_col(m))(1), 1e-4);
    }
    const VArray all = oaa.classify_many(probes.data, probes.labels);
    for (int m = 0; m < probes.data.inq_no_cols(); ++m)
        EXPECT_NEAR(all(0, m) + all(1, m) + all(2, m), 1.0, 1e-12);
}

TEST(VClassifyOAA, ConfigurationTakesItsOwnElementOrAMembers)
{
    VClassifyLogRegOAA oaa;
    // The flag and the iteration limit are stored on different objects, the set and its prototype;
    // the round trip has to bring back both.
    oaa.balanced_training = true;
    static_cast<VClassifyLogReg&>(*oaa.prototype).max_opt_iterations = 17;
    ParsedNode written(oaa.write_config_to_xml());
    // The element name tells a set's configuration from a single member's classifier_config, which
    // the same reader also takes.
    EXPECT_EQ(written.root.inq_name(), "oaa_classifier_config");
    VClassifyLogRegOAA back;
    EXPECT_TRUE(back.read_config_from_xml(written.root));
    EXPECT_TRUE(back.balanced_training);
    EXPECT_EQ(static_cast<VClassifyLogReg&>(*back.prototype).max_opt_iterations, 17);
    // A member's own element: balanced training off, the prototype configured.
    VXmlDoc doc;
    VXmlNode member(doc, "classifier_config");
    member.add_property("regularisation_factor", 0.5);
    ParsedNode parsed(member);
    EXPECT_TRUE(back.read_config_from_xml(parsed.root));
    // The previous read left the flag true, so false here means that a member's element actively
    // switches it off.
    EXPECT_FALSE(back.balanced_training);
    EXPECT_EQ(static_cast<VClassifyLogReg&>(*back.prototype).regularisation_factor, 0.5);
    // The search tunes the prototype.
    EXPECT_EQ(back.inq_shared_this().get(), static_cast<VOptObject*>(back.prototype.get()));
}

class VClassifyOAAFiles : public TemporaryFolderTest
{
};

TEST_F(VClassifyOAAFiles, MemberFilesAndRoundTrips)
{
    const Blobs blobs = make_class_blobs(2, 30, 3, 40u);
    VClassifyLogRegOAA oaa;
    oaa.balanced_training = true;
    ASSERT_TRUE(oaa.train_classifier(blobs.data, blobs.labels, 3));
    const VString file = path("oaa.xml");
    ParsedNode params(oaa.write_params_to_xml(file));
    EXPECT_EQ(params.root.inq_name(), "VClassifyLogRegOAA");
    int i = 0;
    for (VXmlNode child = params.root.inq_first_child(); !child.is_null(); child = child.inq_next_sibling(), ++i) {
        VString src;
        ASSERT_TRUE(child.inq_prop_val("src", src));
        // The name is built from the XML path and the member's index, so oaa.xml gives oaa_0.bin,
        // oaa_1.bin and oaa_2.bin. The children stand in member order, and that order carries the
        // class numbers.
        EXPECT_EQ(src, path(VString::format("oaa_%d.bin", i).c_str()));
        EXPECT_TRUE(QFile::exists(src.to_qstring()));
    }
    EXPECT_EQ(i, 3);

    VXmlDoc doc;
    // The document is read back from memory without being saved; the members' data come from their
    // side files.
    doc.append_node(oaa.write_component_node(file));
    const auto back =
        std::dynamic_pointer_cast<VClassifyLogRegOAA>(VPipelineComponentBase::read_component(doc.inq_root(), true));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->balanced_training);
    EXPECT_EQ(back->no_labels, 3u);
    EXPECT_EQ(elements_of(back->classify_many(blobs.data, blobs.labels)), elements_of(oaa.classify_many(blobs.data, blobs.labels)));

    // Members loaded from their side files by name.
    VClassifyLogRegOAA loaded;
    {
        ReportCapture capture;
        EXPECT_FALSE(loaded.load_classifiers(3, {path("oaa_0.bin"), path("oaa_1.bin")}));
        EXPECT_EQ(capture.last(), "VClassifyLogRegOAA::load_classifiers -- number of classifiers differs between "
                                  "n_label and size of file_names\n");
        // The refused call has already taken over the new label count, while the members stay
        // empty. The member list, not no_labels, shows whether anything was loaded.
        EXPECT_EQ(loaded.no_labels, 3u);
        EXPECT_TRUE(loaded.members.empty());
    }
    // The position in the list decides the class: the first file becomes the member for class 0.
    // Another order would assign the probabilities to the wrong classes.
    ASSERT_TRUE(loaded.load_classifiers(3, {path("oaa_0.bin"), path("oaa_1.bin"), path("oaa_2.bin")}));
    EXPECT_EQ(elements_of(loaded.classify_many(blobs.data, blobs.labels)), elements_of(oaa.classify_many(blobs.data, blobs.labels)));

    // A parameter element whose count disagrees with its children, or with a
    // member that cannot be read, changes nothing.
    VXmlDoc bad_doc;
    VXmlNode bad(bad_doc, "VClassifyLogRegOAA");
    // Claims four members while only the three real children are added below.
    bad.add_property("no_labels", 4);
    for (VXmlNode child = params.root.inq_first_child(); !child.is_null(); child = child.inq_next_sibling())
        bad.add_child(child);
    ParsedNode bad_parsed(bad);
    ReportCapture capture;
    EXPECT_FALSE(back->read_params_from_xml(bad_parsed.root));
    EXPECT_EQ(back->members.size(), 3u);
    // Member 0 can still be read before member 1 fails, so the new members must be complete before
    // they replace the old three.
    QFile::remove(path("oaa_1.bin").to_qstring());
    EXPECT_FALSE(back->read_params_from_xml(params.root));
    EXPECT_EQ(back->members.size(), 3u);
}

TEST(VClassifyOAA, BoostedMembersTrain)
{
    const Blobs blobs = make_class_blobs(2, 25, 3, 50u);
    // Held through the common base so that both kinds run the same steps; config value 2 is the
    // stage count in either of them.
    std::vector<std::shared_ptr<VClassifyOAABase>> sets = {std::make_shared<VClassifyLogBoostArcTanOAA>(),
                                                           std::make_shared<VClassifyLogBoostRBFProjOAA>()};
    for (const auto& oaa : sets) {
        SCOPED_TRACE(oaa->inq_component_sub_type().to_std_string());
        // Few stages: this checks the wiring, not the boosting.
        ASSERT_TRUE(oaa->prototype->set_config_value(2, 3.0));
        ReportCapture capture;
        ASSERT_TRUE(oaa->train_classifier(blobs.data, blobs.labels, 3));
        double stages = 0.0;
        // Asks the last member, to show that the prototype's setting of 3 stages reached it
        // through training.
        oaa->members[2]->inq_config_value(2, stages);
        EXPECT_EQ(stages, 3.0);
        const VArray p = oaa->classify_one(blobs.data.inq_col(4));
        ASSERT_EQ(p.inq_no_elements(), 3);
        EXPECT_NEAR(p(0) + p(1) + p(2), 1.0, 1e-12);
    }
}

TEST(VClassifyOAA, MadeByTheirFactories)
{
    // Both factories must know each listed name: the one for sets, and the general multi-class
    // one. A type added to the list but not to the latter fails here.
    for (const VString& name : VClassifyOAABase::inq_valid_types()) {
        ReportCapture capture;
        const auto oaa = VClassifyOAABase::new_instance(name);
        ASSERT_TRUE(oaa);
        EXPECT_EQ(oaa->inq_component_sub_type(), name);
        EXPECT_TRUE(oaa->prototype);
        EXPECT_TRUE(VClassifyMultiClassBase::new_instance(name));
        EXPECT_EQ(capture.count(), 0);
    }
}
