/*
 * Trains a Gaussian classifier on generated blobs and checks its posteriors against the same model
 * worked out independently with Eigen. The other tests cover refused samples and training sets,
 * the configuration element, and storage. A trained model is stored as an XML file plus a binary
 * side file, and its parameters are read back through an element whose "src" property names that
 * side file. Failed calls are judged by three things: the return value, the captured messages, and
 * whether the earlier model still answers as before.
 */
#include "Vision/OrvixVisionLib/Classification/VClassifyBayesian.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyBase.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyMultiClassBase.h"
#include "Vision/OrvixVisionLib/Files/VException.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include "ClassifierTestSupport.h"
#include "ReportCapture.h"
#include "VisionTestSupport.h"
#include "XmlTestSupport.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <QFile>

#include <cmath>
#include <stdexcept>

using namespace OrvixVisionLib;

namespace {

// The class posteriors of one sample under per-class Gaussians fitted in the
// test with Eigen: maximum-likelihood means and 1/N covariances of the given
// shape, reg added to every variance, equal priors.
Eigen::VectorXd eigen_posteriors(const Blobs& blobs, int k, int type, double reg, const Eigen::VectorXd& x)
{
    // Samples are columns and dimensions are rows. A class without samples would divide by zero
    // below, so the training set must hold at least one sample of every class below k.
    const int d = blobs.data.inq_no_rows();
    const int n = blobs.data.inq_no_cols();
    Eigen::VectorXd log_densities(k);
    for (int c = 0; c < k; ++c) {
        std::vector<Eigen::VectorXd> samples;
        for (int i = 0; i < n; ++i) {
            if (blobs.labels(i) != c)
                continue;
            Eigen::VectorXd s(d);
            for (int j = 0; j < d; ++j)
                s(j) = blobs.data(j, i);
            samples.push_back(s);
        }
        Eigen::VectorXd mean = Eigen::VectorXd::Zero(d);
        for (const auto& s : samples)
            mean += s;
        mean /= double(samples.size());
        Eigen::MatrixXd sigma = Eigen::MatrixXd::Zero(d, d);
        for (const auto& s : samples)
            sigma += (s - mean) * (s - mean).transpose();
        sigma /= double(samples.size());
        // Type 0 keeps the full matrix, 1 keeps only the variances and 2 spreads their average
        // over the diagonal, so variances 1 and 3 both become 2. The diagonal is built as a
        // separate matrix first because the expression reads sigma while sigma is being assigned.
        if (type == 1)
            sigma = Eigen::MatrixXd(sigma.diagonal().asDiagonal());
        else if (type == 2)
            sigma = Eigen::MatrixXd::Identity(d, d) * (sigma.trace() / d);
        // Added after the shape has been applied, so the averaged variance of type 2 grows by
        // exactly reg as well.
        sigma += reg * Eigen::MatrixXd::Identity(d, d);
        const Eigen::LLT<Eigen::MatrixXd> llt(sigma);
        // With sigma = L L^T, solving L r = x - mean makes the squared norm of r the Mahalanobis
        // distance, without inverting sigma.
        const Eigen::VectorXd r = llt.matrixL().solve(x - mean);
        // The determinant of sigma is the squared product of L's diagonal. Summing logarithms
        // avoids forming that product, which could underflow for small variances.
        const double log_det = 2.0 * llt.matrixLLT().diagonal().array().log().sum();
        log_densities(c) = -0.5 * (r.squaredNorm() + log_det + d * std::log(2.0 * M_PI));
    }
    // Subtracting the largest log density makes the largest exponential 1, so the sum cannot
    // underflow to zero far from all means. Log densities of -1000 and -1001 become 1 and 0.368,
    // which gives posteriors of about 0.731 and 0.269.
    const Eigen::VectorXd p = (log_densities.array() - log_densities.maxCoeff()).exp();
    return p / p.sum();
}

VXmlNode parsed_config(const char* type, const char* reg)
{
    VXmlDoc doc;
    VXmlNode node(doc, "classifier_config");
    // An empty argument leaves its attribute out of the element instead of writing an empty value.
    if (*type)
        node.add_property("covariance_type", type);
    if (*reg)
        node.add_property("regularisation_value", reg);
    return node;
}

} // namespace

TEST(VClassifyBayesian, PosteriorsMatchGaussiansFittedWithEigen)
{
    struct Case {
        int type;
        double reg;
        int k;
        int d;
    };
    // Every covariance type runs with a negligible and with a noticeable regulariser. The class
    // count differs from the dimension count in each case, so swapped rows and columns would show
    // up.
    const Case cases[] = {{0, 1e-9, 3, 2}, {1, 1e-9, 3, 2}, {2, 1e-9, 3, 2}, {0, 0.01, 4, 3}, {1, 0.5, 4, 3}, {2, 0.1, 4, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " reg " << c.reg << " k " << c.k);
        const Blobs blobs = make_class_blobs(c.d, 60, c.k, 17u + c.type);
        VClassifyBayesian bayes;
        bayes.covariance_type = c.type;
        bayes.regularisation_value = c.reg;
        // The checks below need a trained model, so a failed training ends the test here.
        ASSERT_TRUE(bayes.train_classifier(blobs.data, blobs.labels, c.k));
        EXPECT_EQ(bayes.no_labels, unsigned(c.k));
        EXPECT_EQ(bayes.inq_no_dimensions(), c.d);
        // The probes use a seed of their own, so the posteriors are compared at points drawn
        // separately from the training set.
        const Blobs probes = make_class_blobs(c.d, 10, c.k, 99u);
        // One column per probe and one row per class, which is why the row count is compared with
        // k.
        const VArray all = bayes.classify_many(probes.data, probes.labels);
        ASSERT_EQ(all.inq_no_rows(), c.k);
        for (int i = 0; i < probes.data.inq_no_cols(); ++i) {
            Eigen::VectorXd x(c.d);
            for (int j = 0; j < c.d; ++j)
                x(j) = probes.data(j, i);
            const Eigen::VectorXd expected = eigen_posteriors(blobs, c.k, c.type, c.reg, x);
            const VArray got = bayes.classify_one(probes.data.inq_col(i));
            ASSERT_EQ(got.inq_no_elements(), c.k);
            double sum = 0.0;
            for (int m = 0; m < c.k; ++m) {
                // The comparison with Eigen needs a tolerance because the two computations round
                // differently.
                EXPECT_NEAR(got(m), expected(m), 1e-9);
                // The batch and the single-sample call must agree to the last bit, so a change to
                // one path that alters rounding has to be made in the other too.
                EXPECT_EQ(all(m, i), got(m));
                sum += got(m);
            }
            EXPECT_NEAR(sum, 1.0, 1e-12);
        }
    }
}

TEST(VClassifyBayesian, RefusesSamplesOfTheWrongShapeAndBadTrainingSets)
{
    const Blobs blobs = make_class_blobs(2, 20, 3, 5u);
    VClassifyBayesian bayes;
    {
        // Untrained: there is no dimensionality to compare with.
        ReportCapture capture;
        EXPECT_TRUE(bayes.classify_one(column({1.0, 2.0})).is_empty());
        EXPECT_EQ(capture.last(), "VClassifyBayesian:: classify one - data is not correct size");
    }
    ASSERT_TRUE(bayes.train_classifier(blobs.data, blobs.labels, 3));
    // The row holds two values, as many as the model has dimensions, and is still refused:
    // orientation counts, not just the number of elements.
    for (const VArray& sample : {row({1.0, 2.0}), column({1.0, 2.0, 3.0}), column({1.0}), VArray()}) {
        ReportCapture capture;
        EXPECT_TRUE(bayes.classify_one(sample).is_empty());
        ASSERT_EQ(capture.count(), 1);
        EXPECT_EQ(capture.last(), "VClassifyBayesian:: classify one - data is not correct size");
    }
    // Taken after the refused samples and before the bad training sets, as the reference for an
    // unchanged model.
    const VArray before = bayes.classify_one(column({0.5, 0.5}));
    // A class without samples, a label count that does not match and data
    // that are not finite change nothing.
    VArray nan_data = blobs.data;
    nan_data(1, 3) = nan_value;
    struct Bad {
        VArray data;
        VArray labels;
        int k;
    };
    // In order: class 3 has no samples, only 11 labels are passed because inq_cols includes both
    // ends, one value is NaN, and there are no classes at all.
    const Bad bad[] = {{blobs.data, blobs.labels, 4},
                       {blobs.data, blobs.labels.inq_cols(0, 10), 3},
                       {nan_data, blobs.labels, 3},
                       {blobs.data, blobs.labels, 0}};
    for (const Bad& b : bad) {
        ReportCapture capture;
        EXPECT_FALSE(bayes.train_classifier(b.data, b.labels, b.k));
        // A refusal reports exactly one message, so a check added to training must not report the
        // same failure twice.
        EXPECT_EQ(capture.count(), 1);
    }
    // Three elements and an identical first posterior show that the failed trainings left the
    // earlier model in place.
    EXPECT_EQ(bayes.classify_one(column({0.5, 0.5})).inq_no_elements(), 3);
    EXPECT_EQ(bayes.classify_one(column({0.5, 0.5}))(0), before(0));
    // A single sample per class without regularisation has no full covariance.
    VClassifyBayesian degenerate;
    // One sample equals its own mean, so the covariance is all zeros. With nothing added to the
    // variances it has no Cholesky factor with a positive diagonal, and training must fail without
    // leaving partial models behind.
    degenerate.regularisation_value = 0.0;
    ReportCapture capture;
    EXPECT_FALSE(degenerate.train_classifier(blobs.data.inq_cols(0, 2), blobs.labels.inq_cols(0, 2), 3));
    EXPECT_TRUE(degenerate.class_models.empty());
    // Copying is refused with an exception, not with a null pointer, even for a trained model.
    EXPECT_THROW(bayes.clone(), std::logic_error);
}

TEST(VClassifyBayesian, ConfigurationNamesAndNumbers)
{
    struct Case {
        const char* type;
        int expected;
        bool message;
    };
    // Names are matched with their letter case, so "Diagonal" is not understood and falls back to
    // full with a message.
    const Case cases[] = {{"full", 0, false},     {"diagonal", 1, false}, {"spherical", 2, false},
                          {"Diagonal", 0, true},  {"SPHERICAL", 0, true}, {"", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        VClassifyBayesian bayes;
        // Starts away from 0, so a fallback to full has to be written by the reader and cannot be
        // a leftover.
        bayes.covariance_type = 2;
        ReportCapture capture;
        ParsedNode parsed(parsed_config(c.type, ""));
        // An unknown name is reported but does not make reading fail; callers cannot detect the
        // fallback from the return value.
        EXPECT_TRUE(bayes.read_config_from_xml(parsed.root));
        EXPECT_EQ(bayes.covariance_type, c.expected);
        EXPECT_EQ(capture.count(), c.message ? 1 : 0);
        if (c.message) {
            EXPECT_EQ(capture.last(),
                      "VClassifyBayesian::read_config_from_xml -- could not understand covariance type, defaulting to "
                      "full\n");
        }
        EXPECT_EQ(bayes.regularisation_value, 1e-9);
    }
    // The default regulariser is written with six decimals and reads back as 0.
    VClassifyBayesian bayes;
    bayes.covariance_type = 1;
    // Six decimals cannot hold 1e-9, so a configuration written with the default regulariser does
    // not restore it. Values such as 0.25 survive the trip.
    ParsedNode written(bayes.write_config_to_xml());
    VString text;
    ASSERT_TRUE(written.root.inq_prop_val("regularisation_value", text));
    EXPECT_EQ(text, "0.000000");
    ASSERT_TRUE(written.root.inq_prop_val("covariance_type", text));
    EXPECT_EQ(text, "diagonal");
    VClassifyBayesian back;
    back.read_config_from_xml(written.root);
    EXPECT_EQ(back.regularisation_value, 0.0);
    EXPECT_EQ(back.covariance_type, 1);

    // Tuning and indexed values.
    EXPECT_EQ(bayes.inq_no_opt_parameters(), 2u);
    // Index 1 is the covariance type and index 0 the regulariser. Both 2.7 and 3.0 are accepted
    // and end at 2, the highest type, so a tuner working with real numbers cannot leave the valid
    // range.
    EXPECT_TRUE(bayes.set_config_value(1, 2.7));
    EXPECT_EQ(bayes.covariance_type, 2);
    EXPECT_TRUE(bayes.set_config_value(1, 3.0));
    EXPECT_EQ(bayes.covariance_type, 2);
    EXPECT_TRUE(bayes.set_config_value(0, 0.25));
    EXPECT_EQ(bayes.regularisation_value, 0.25);
}

class VClassifyBayesianFiles : public TemporaryFolderTest
{
};

TEST_F(VClassifyBayesianFiles, SaveAndLoadClassifyIdentically)
{
    const Blobs blobs = make_class_blobs(3, 40, 4, 8u);
    VClassifyBayesian bayes;
    const VString file = path("model.xml");
    {
        // Untrained: the configuration alone, which Load refuses after reading it.
        ReportCapture capture;
        // Saving an untrained model still writes the XML file but no side file next to it. Loading
        // then fails for lack of parameters.
        bayes.save(file);
        VClassifyBayesian back;
        EXPECT_FALSE(back.Load(file));
        EXPECT_EQ(capture.last(), "VClassifyBase::Load - Cannot find classifier parameter field");
        EXPECT_FALSE(QFile::exists(path("model.bin").to_qstring()));
    }
    bayes.covariance_type = 1;
    // Six decimals represent 0.125 exactly, which lets the loaded value be compared for equality.
    bayes.regularisation_value = 0.125;
    ASSERT_TRUE(bayes.train_classifier(blobs.data, blobs.labels, 4));
    bayes.save(file);
    // The side file takes the name of the XML file with the extension replaced by "bin".
    EXPECT_TRUE(QFile::exists(path("model.bin").to_qstring()));
    // A fresh object, so the type, the regulariser and the class count must all come from the
    // files.
    VClassifyBayesian back;
    ASSERT_TRUE(back.Load(file));
    EXPECT_EQ(back.no_labels, 4u);
    EXPECT_EQ(back.covariance_type, 1);
    EXPECT_EQ(back.regularisation_value, 0.125);
    const VArray expected = bayes.classify_many(blobs.data, blobs.labels);
    EXPECT_EQ(elements_of(back.classify_many(blobs.data, blobs.labels)), elements_of(expected));

    // The component file names the sub-type the class reports, which the
    // multi-class factory takes.
    VXmlDoc doc;
    // Writing the component node also stores the parameters under the given path, and
    // read_component then picks the class from the element alone.
    doc.append_node(bayes.write_component_node(path("component.xml")));
    const auto component =
        std::dynamic_pointer_cast<VClassifyBayesian>(VPipelineComponentBase::read_component(doc.inq_root(), true));
    ASSERT_TRUE(component);
    EXPECT_EQ(elements_of(component->classify_many(blobs.data, blobs.labels)), elements_of(expected));

    // The legacy element, its type in mixed letter case, children in any
    // order with others between them.
    {
        VXmlDoc legacy_doc;
        VXmlNode legacy(legacy_doc, "classifier");
        legacy.add_property("type", "vBinClassBAYESian");
        VXmlDoc scratch;
        // The parameters come before the configuration here, with an unrelated element between
        // them, so the loader has to find its children by name and not by position.
        legacy.add_child(bayes.write_params_to_xml(path("legacy.xml")));
        legacy.add_child(VXmlNode(scratch, "notes"));
        legacy.add_child(bayes.write_config_to_xml());
        ParsedNode parsed(legacy);
        const auto loaded = VClassifyBase::load_classifier(parsed.root);
        ASSERT_TRUE(std::dynamic_pointer_cast<VClassifyBayesian>(loaded));
        EXPECT_EQ(elements_of(loaded->classify_many(blobs.data, blobs.labels)), elements_of(expected));
    }

    // A side file that cannot be opened throws.
    VXmlDoc scratch;
    // The two failures differ: a named file that cannot be opened throws, while a missing name
    // only returns false. Callers have to handle both.
    VXmlNode params(scratch, "classifier_params");
    params.add_property("src", path("none.bin"));
    ParsedNode missing(params);
    EXPECT_THROW(back.read_params_from_xml(missing.root), VException);
    // Without "src": an information line, false, nothing changed.
    VXmlNode bare(scratch, "classifier_params");
    ParsedNode no_src(bare);
    ReportCapture capture;
    EXPECT_FALSE(back.read_params_from_xml(no_src.root));
    EXPECT_EQ(capture.last(), "VRegressTree::read_params_from_xml - Cannot read binary filename");
    // The four models loaded earlier are still there after both failed reads.
    EXPECT_EQ(back.class_models.size(), 4u);
}

TEST_F(VClassifyBayesianFiles, SideFileCountDecidesTheClassCount)
{
    // Two class models written by the Gaussian's own writer; the element
    // claims five categories.
    const VString side = path("two.bin");
    {
        VFile file(side, VFile::binary_write);
        // The side file starts with the number of models, followed by the models one after
        // another.
        file.write(2);
        // A matrix as second argument gives a full covariance, while a column of values gives the
        // diagonal type that is checked after reading.
        VProbModelMVarGauss(column({0.0, 0.0}), matrix(2, 2, {1.0, 0.2, 0.2, 2.0})).Write(file);
        VProbModelMVarGauss(column({2.0, 1.0}), column({0.5, 0.25})).Write(file);
    }
    VXmlDoc doc;
    VXmlNode params(doc, "classifier_params");
    // Both numbers in the element contradict the side file. The file wins: the classifier ends up
    // with two dimensions and two classes, not seven and five.
    params.add_property("no_dimensions", 7);
    params.add_property("no_categories", 5);
    params.add_property("src", side);
    ParsedNode parsed(params);
    VClassifyBayesian bayes;
    ASSERT_TRUE(bayes.read_params_from_xml(parsed.root));
    EXPECT_EQ(bayes.no_labels, 2u);
    EXPECT_EQ(bayes.inq_no_dimensions(), 2);
    EXPECT_EQ(bayes.class_models[1].inq_covariance_type(), 1);
    // The sample is the second mean, so its distance there is 0, while its squared distance under
    // the first model is 8.2 / 1.96, about 4.18.
    const VArray p = bayes.classify_one(column({2.0, 1.0}));
    ASSERT_EQ(p.inq_no_elements(), 2);
    EXPECT_GT(p(1), p(0));

    // Short, long and bit-flipped side files: refused without change, or sound.
    const QByteArray good = bytes_of(side);
    for (int length = 0; length <= good.size() + 8; length += 3) {
        // The exact length is the sound file and would load, so it is left out of the refusals.
        if (length == good.size())
            continue;
        // Overwrites the very file that the parsed element names, so the element can be reused.
        // Beyond the good length, eight extra bytes are appended whatever the value of length.
        put_bytes(side, length < good.size() ? good.left(length) : good + "12345678");
        VClassifyBayesian target;
        EXPECT_FALSE(target.read_params_from_xml(parsed.root)) << length;
        EXPECT_TRUE(target.class_models.empty());
        EXPECT_EQ(target.no_labels, 0u);
    }
    for (int byte = 0; byte < good.size(); ++byte) {
        QByteArray damaged = good;
        // Flips bits 0 and 6 of one byte. Where the count's low byte is stored first, 2 becomes
        // 67, far more models than the file holds.
        damaged[byte] = char(damaged[byte] ^ 0x41);
        put_bytes(side, damaged);
        VClassifyBayesian target;
        // Damage inside a mean can still leave a usable model, so both results are allowed. What
        // must hold is that a loaded model is consistent and a refused one leaves the target
        // empty.
        if (target.read_params_from_xml(parsed.root)) {
            EXPECT_EQ(target.no_labels, target.class_models.size());
            const VArray q = target.classify_one(column({1.0, 1.0}));
            EXPECT_EQ(q.inq_no_elements(), int(target.no_labels));
        } else {
            EXPECT_TRUE(target.class_models.empty());
        }
    }
}

TEST(VClassifyBayesian, MultiClassFactoryTakesBothNames)
{
    // Both names create the same class, and the object reports "BayesianClassifier" as its
    // sub-type whichever name was asked for.
    for (const char* name : {"VClassifyBayesian", "BayesianClassifier"}) {
        ReportCapture capture;
        const auto classifier = VClassifyMultiClassBase::new_instance(name);
        ASSERT_TRUE(std::dynamic_pointer_cast<VClassifyBayesian>(classifier)) << name;
        EXPECT_EQ(capture.count(), 0);
        EXPECT_EQ(classifier->inq_component_sub_type(), "BayesianClassifier");
        EXPECT_EQ(classifier->inq_component_name(), "VClassifyMultiClassBase");
    }
    ReportCapture capture;
    // The factory compares letter case, unlike the type of the legacy element, and answers an
    // unknown name with a null pointer and one message.
    EXPECT_FALSE(VClassifyMultiClassBase::new_instance("bayesianclassifier"));
    EXPECT_EQ(capture.count(), 1);
}
