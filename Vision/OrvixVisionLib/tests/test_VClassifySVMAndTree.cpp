/*
 * Checks a support vector machine and a decision tree against OpenCV models that the test trains
 * itself. The test standardises the samples on its own, feeds them to the oracle, and requires the
 * same label for each probe. Further tests cover constant dimensions, refused input, and
 * configuration by name and by number. The file tests save a classifier as XML with two side
 * files, one for the standardisation and one for the OpenCV model, then damage these and check
 * that a failed load changes nothing.
 */
#include "Vision/OrvixVisionLib/Classification/VClassifyMultiClassBase.h"
#include "Vision/OrvixVisionLib/Classification/VClassifySVM.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyTree.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include "ClassifierTestSupport.h"
#include "ReportCapture.h"
#include "VisionTestSupport.h"
#include "XmlTestSupport.h"

#include <gtest/gtest.h>
#include <opencv2/ml.hpp>

#include <QFile>

#include <cmath>
#include <stdexcept>

using namespace OrvixVisionLib;

namespace {

// Samples as float rows standardised in the test: population mean and
// deviation of each dimension over the training set.
struct Standardised {
    cv::Mat train;
    cv::Mat probes;
    cv::Mat labels;
};

// The probes are scaled with the training set's mean and deviation, never their own. With training
// values 1 and 3 the mean is 2 and the deviation 1, so a probe of 5 becomes 3.
Standardised standardise(const Blobs& train, const VArray& probes)
{
    const int d = train.data.inq_no_rows();
    const int n = train.data.inq_no_cols();
    // OpenCV is given one sample per row, so the column-wise data are transposed here. Integer
    // labels make it treat the responses as classes rather than as values to regress.
    Standardised s {cv::Mat(n, d, CV_32F), cv::Mat(probes.inq_no_cols(), d, CV_32F), cv::Mat(n, 1, CV_32S)};
    for (int j = 0; j < d; ++j) {
        double mean = 0.0;
        for (int i = 0; i < n; ++i)
            mean += train.data(j, i) / n;
        double var = 0.0;
        for (int i = 0; i < n; ++i)
            var += (train.data(j, i) - mean) * (train.data(j, i) - mean) / n;
        // A dimension without spread would divide by zero; with 1.0 its training values all become
        // 0.
        const double sd = var > 0.0 ? std::sqrt(var) : 1.0;
        for (int i = 0; i < n; ++i)
            s.train.at<float>(i, j) = float((train.data(j, i) - mean) / sd);
        for (int i = 0; i < probes.inq_no_cols(); ++i)
            s.probes.at<float>(i, j) = float((probes(j, i) - mean) / sd);
    }
    for (int i = 0; i < n; ++i)
        s.labels.at<int>(i) = int(train.labels(i));
    return s;
}

// The one-hot columns of a classifier's answers must name the oracle's labels.
void expect_same_predictions(VClassifyBase& classifier, const VArray& probes, const cv::Mat& oracle_labels, int k)
{
    // The labels are left empty, which shows that the batch call does not need them to classify.
    const VArray all = classifier.classify_many(probes, VArray());
    ASSERT_EQ(all.inq_no_rows(), k);
    for (int i = 0; i < probes.inq_no_cols(); ++i) {
        // OpenCV returns predicted labels as floats even though it was trained on integers, so
        // they are read as float and then converted.
        const int expected = int(oracle_labels.at<float>(i));
        for (int c = 0; c < k; ++c)
            EXPECT_EQ(all(c, i), c == expected ? 1.0 : 0.0) << "sample " << i;
    }
}

VString attribute(const VXmlNode& node, const char* name)
{
    VString text;
    node.inq_prop_val(name, text);
    return text;
}

} // namespace

TEST(VClassifySVM, PredictsAsAnOpenCVModelOnTheSameStandardisedData)
{
    struct Case {
        int kernel;
        int type;
        double c;
        double nu;
        double gamma;
        int k;
    };
    // The kernel numbers are OpenCV's own, 0 for linear and 2 for RBF. Type 1 selects the nu
    // variant, which uses nu instead of C. The rows cover both types, both kernels, and three and
    // four classes.
    const Case cases[] = {{2, 0, 1.0, 0.0, 1.0, 3}, {0, 0, 2.5, 0.0, 1.0, 4}, {2, 1, 1.0, 0.2, 0.49, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kernel " << c.kernel << " type " << c.type << " k " << c.k);
        const Blobs train = make_class_blobs(3, 40, c.k, 3u + c.kernel);
        const Blobs probes = make_class_blobs(3, 20, c.k, 50u);
        VClassifySVM svm;
        svm.kernel_type = c.kernel;
        svm.svm_type = c.type;
        svm.c_value = c.c;
        svm.nu_value = c.nu;
        svm.gamma = c.gamma;
        ASSERT_TRUE(svm.train_classifier(train.data, train.labels, c.k));
        EXPECT_EQ(svm.no_labels, unsigned(c.k));

        const Standardised s = standardise(train, probes.data);
        cv::Ptr<cv::ml::SVM> oracle = cv::ml::SVM::create();
        // The classifier's 0 and 1 are not OpenCV's type constants and have to be translated,
        // unlike the kernel number, which is passed on as it is.
        oracle->setType(c.type ? cv::ml::SVM::NU_SVC : cv::ml::SVM::C_SVC);
        oracle->setKernel(c.kernel);
        oracle->setC(c.c);
        oracle->setNu(c.nu);
        oracle->setGamma(c.gamma);
        // Degree and coef0 play no part in the linear and RBF kernels, nor p in classification, so
        // zero has no influence on the result.
        oracle->setDegree(0.0);
        oracle->setCoef0(0.0);
        oracle->setP(0.0);
        // Type 3 combines both stopping rules, 1000 iterations or a change below 1e-10, whichever
        // comes first. Different limits could move the boundary and change single predictions.
        oracle->setTermCriteria(cv::TermCriteria(3, 1000, 1e-10));
        oracle->train(s.train, cv::ml::ROW_SAMPLE, s.labels);
        cv::Mat expected;
        oracle->predict(s.probes, expected);
        expect_same_predictions(svm, probes.data, expected, c.k);
    }
}

TEST(VClassifyTree, PredictsAsAnOpenCVTreeOnTheSameStandardisedData)
{
    for (int k : {3, 4}) {
        SCOPED_TRACE(k);
        const Blobs train = make_class_blobs(4, 50, k, 11u + k);
        const Blobs probes = make_class_blobs(4, 25, k, 60u);
        VClassifyTree tree;
        // Depth 5 and minimum count 4 are repeated in the oracle below; a change here must be made
        // there too.
        tree.maximum_tree_depth = 5;
        tree.minimum_samples_per_node = 4;
        // Has to exist before training, since the message counted below is reported by that call.
        ReportCapture capture;
        ASSERT_TRUE(tree.train_classifier(train.data, train.labels, k));
        // The defaults ask for what OpenCV's trees lack: said once.
        EXPECT_EQ(capture.count(), 1);

        const Standardised s = standardise(train, probes.data);
        cv::Ptr<cv::ml::DTrees> oracle = cv::ml::DTrees::create();
        oracle->setMaxDepth(5);
        oracle->setMinSampleCount(4);
        oracle->setRegressionAccuracy(0.0f);
        oracle->setUseSurrogates(false);
        oracle->setMaxCategories(15);
        // With no folds OpenCV does not prune by cross-validation, so the oracle keeps the tree as
        // it was grown.
        oracle->setCVFolds(0);
        oracle->train(s.train, cv::ml::ROW_SAMPLE, s.labels);
        cv::Mat expected;
        oracle->predict(s.probes, expected);
        expect_same_predictions(tree, probes.data, expected, k);
    }
}

TEST(VClassifySVM, ConstantDimensionsStandardiseWithOne)
{
    Blobs train = make_class_blobs(3, 30, 3, 2u);
    // Makes the second dimension constant, so its variance is zero and the fallback deviation is
    // needed.
    for (int i = 0; i < train.data.inq_no_cols(); ++i)
        train.data(1, i) = 4.0;
    VClassifySVM svm;
    ASSERT_TRUE(svm.train_classifier(train.data, train.labels, 3));
    EXPECT_EQ(svm.std(1), 1.0);
    EXPECT_EQ(svm.mean(1), 4.0);
    VClassifyTree tree;
    ASSERT_TRUE(tree.train_classifier(train.data, train.labels, 3));
    for (VClassifyBase* classifier : {static_cast<VClassifyBase*>(&svm), static_cast<VClassifyBase*>(&tree)}) {
        // The probe has the constant value 4.0 in that dimension, so it standardises to (4 - 4) /
        // 1 = 0, the value found in training.
        const VArray p = classifier->classify_one(column({3.0, 4.0, 0.0}));
        ASSERT_EQ(p.inq_no_elements(), 3);
        // The answer is one-hot, so the sum is exactly 1. A division by zero on the way could have
        // led to an empty or invalid answer instead.
        EXPECT_EQ(p(0) + p(1) + p(2), 1.0);
    }
}

TEST(VClassifySVM, RefusesWhatItCannotTake)
{
    const Blobs train = make_class_blobs(2, 20, 3, 6u);
    VClassifySVM svm;
    ReportCapture capture;
    EXPECT_TRUE(svm.classify_one(column({0.0, 0.0})).is_empty());
    // The labels run from 0 to 2, so a class count of 2 is refused, and the classifier remains
    // untrained.
    EXPECT_FALSE(svm.train_classifier(train.data, train.labels, 2));
    EXPECT_FALSE(svm.is_trained());
    ASSERT_TRUE(svm.train_classifier(train.data, train.labels, 3));
    EXPECT_TRUE(svm.classify_one(row({0.0, 0.0})).is_empty());
    // Three entries against a model of two dimensions: the length is checked as well as the column
    // shape.
    EXPECT_TRUE(svm.classify_one(column({0.0, 0.0, 0.0})).is_empty());
    EXPECT_THROW(svm.clone(), std::logic_error);
    // OpenCV's own refusals propagate; the classifier stays as it was.
    VClassifySVM nu;
    // Only the type is changed and nu_value keeps its default. Unlike the refusals above, this one
    // arrives as an exception, so callers need to handle both forms.
    nu.svm_type = 1;
    EXPECT_THROW(nu.train_classifier(train.data, train.labels, 3), cv::Exception);
    EXPECT_FALSE(nu.is_trained());
}

TEST(VClassifySVM, ConfigurationNamesAndNumbers)
{
    VClassifySVM svm;
    ParsedNode written(svm.write_config_to_xml());
    // The attribute shows six decimals, and a value too small for them, such as 1e-10, would be
    // written the same way. The read below gives exactly 0.0.
    EXPECT_EQ(attribute(written.root, "tolerance"), "0.000000");
    EXPECT_EQ(attribute(written.root, "svm_type"), "c");
    EXPECT_EQ(attribute(written.root, "kernel_type"), "rbf");
    EXPECT_EQ(attribute(written.root, "max_iterations"), "1000");
    VClassifySVM back;
    EXPECT_TRUE(back.read_config_from_xml(written.root));
    EXPECT_EQ(back.tolerance, 0.0);

    struct Case {
        const char* kernel;
        const char* type;
        int expected_kernel;
        int expected_type;
    };
    // Names are matched by case: "RBF" in capitals is not taken and the kernel stays at the preset
    // 1, as it does for an empty name. The read still returns true.
    const Case cases[] = {{"linear", "nu", 0, 1}, {"RBF", "C", 1, 0}, {"sigmoid", "", 3, 0}, {"", "x", 1, 0}};
    for (const Case& c : cases) {
        VXmlDoc doc;
        VXmlNode node(doc, "classifier_config");
        node.add_property("kernel_type", c.kernel);
        node.add_property("svm_type", c.type);
        ParsedNode parsed(node);
        VClassifySVM target;
        // None of the accepted names in the table leads to 1, so a 1 afterwards means that the
        // kernel was left alone.
        target.kernel_type = 1;
        EXPECT_TRUE(target.read_config_from_xml(parsed.root));
        EXPECT_EQ(target.kernel_type, c.expected_kernel) << c.kernel;
        EXPECT_EQ(target.svm_type, c.expected_type) << c.type;
    }
    EXPECT_EQ(svm.inq_no_opt_parameters(), 10u);
    // Values are set by position and converted from double: 0 is the type, 3 the kernel, and 9 the
    // iteration limit, where 77.9 is cut to 77. The later 7.0 is no valid kernel, so the 0 set
    // here must survive it.
    svm.set_config_value(3, 0.0);
    svm.set_config_value(0, 1.0);
    svm.set_config_value(9, 77.9);
    svm.set_config_value(3, 7.0);
    EXPECT_EQ(svm.kernel_type, 0);
    EXPECT_EQ(svm.svm_type, 1);
    EXPECT_EQ(svm.max_iterations, 77u);
    VClassifyTree tree;
    EXPECT_EQ(tree.inq_no_opt_parameters(), 7u);
    tree.set_config_value(2, 0.0);
    // The fold count is cut to a whole number as well, so 3.7 gives 3, and a flag takes 0.0 as
    // false.
    tree.set_config_value(4, 3.7);
    EXPECT_FALSE(tree.use_surrogates_flag);
    EXPECT_EQ(tree.no_cross_validation_folds, 3u);
    ParsedNode tree_written(tree.write_config_to_xml());
    EXPECT_EQ(attribute(tree_written.root, "use_surrogates_flag"), "false");
    VClassifyTree tree_back;
    tree_back.read_config_from_xml(tree_written.root);
    EXPECT_FALSE(tree_back.use_surrogates_flag);
    EXPECT_EQ(tree_back.no_cross_validation_folds, 3u);
}

class VClassifyCvModelFiles : public TemporaryFolderTest
{
};

TEST_F(VClassifyCvModelFiles, SaveAndLoadClassifyIdentically)
{
    const Blobs train = make_class_blobs(3, 30, 3, 31u);
    const Blobs probes = make_class_blobs(3, 20, 3, 32u);
    struct Case {
        const char* model_file;
        const char* model_key;
        // A plain function pointer, so the lambdas below capture nothing. They build the pointer
        // to the base type explicitly because their return type must match this one.
        std::shared_ptr<VClassifyBase> (*make)();
    };
    const Case cases[] = {
        {"model_svm.bin", "svm_src", [] { return std::shared_ptr<VClassifyBase>(std::make_shared<VClassifySVM>()); }},
        {"model_tree.bin", "tree_src", [] { return std::shared_ptr<VClassifyBase>(std::make_shared<VClassifyTree>()); }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model_file);
        // The tree's round would otherwise find the model.bin left by the support vector machine,
        // and the check that an untrained save writes none would fail.
        QFile::remove(path("model.bin").to_qstring());
        const VString file = path("model.xml");
        {
            // Untrained: the configuration alone.
            const auto untrained = c.make();
            // Saving works without training, but the file then has no parameter element, so Load
            // returns false and says so.
            untrained->save(file);
            ReportCapture capture;
            EXPECT_FALSE(c.make()->Load(file));
            EXPECT_EQ(capture.last(), "VClassifyBase::Load - Cannot find classifier parameter field");
            EXPECT_FALSE(QFile::exists(path("model.bin").to_qstring()));
        }
        const auto classifier = c.make();
        {
            // Takes the messages of training, such as the tree's remark about its defaults, which
            // do not matter here.
            ReportCapture quiet;
            ASSERT_TRUE(classifier->train_classifier(train.data, train.labels, 3));
        }
        classifier->save(file);
        // Both classifiers use model.bin for the standardisation; the OpenCV model goes to a file
        // whose name differs by type.
        EXPECT_TRUE(QFile::exists(path("model.bin").to_qstring()));
        EXPECT_TRUE(QFile::exists(path(c.model_file).to_qstring()));
        const VArray expected = classifier->classify_many(probes.data, probes.labels);
        const auto back = c.make();
        ASSERT_TRUE(back->Load(file));
        EXPECT_EQ(back->no_labels, 3u);
        EXPECT_EQ(elements_of(back->classify_many(probes.data, probes.labels)), elements_of(expected));

        // The component file names the sub-type the class reports.
        VXmlDoc doc;
        // Another base name is used so that the model files stay as they are for the damage checks
        // below.
        doc.append_node(classifier->write_component_node(path("component.xml")));
        const auto component = std::dynamic_pointer_cast<VClassifyBase>(
            VPipelineComponentBase::read_component(doc.inq_root(), true));
        ASSERT_TRUE(component);
        EXPECT_EQ(component->inq_component_sub_type(), classifier->inq_component_sub_type());
        EXPECT_EQ(elements_of(component->classify_many(probes.data, probes.labels)), elements_of(expected));

        // Short, long and bit-flipped standardisation files: refused without
        // change, or sound.
        const VString side = path("model.bin");
        const QByteArray good = bytes_of(side);
        // For three dimensions this is 4 + 2 * 48 = 100 bytes; the 3 * 8 in each half is one
        // double per dimension. A change of the file layout shows up here first.
        EXPECT_EQ(good.size(), 4 + 2 * (24 + 3 * 8));
        for (int length = 0; length <= good.size() + 8; length += 5) {
            // At length 100 the intact file would be written and the load would rightly succeed.
            // The last round, 105, stands for the longer file of 108 bytes.
            if (length == good.size())
                continue;
            put_bytes(side, length < good.size() ? good.left(length) : good + "12345678");
            const auto target = c.make();
            ReportCapture capture;
            EXPECT_FALSE(target->Load(file)) << length;
            EXPECT_TRUE(target->classify_one(probes.data.inq_col(0)).is_empty());
        }
        // The file is small enough to damage each byte in turn.
        for (int byte = 0; byte < good.size(); ++byte) {
            QByteArray damaged = good;
            damaged[byte] = char(damaged[byte] ^ 0x41);
            put_bytes(side, damaged);
            const auto target = c.make();
            ReportCapture capture;
            // Damage in a mean or deviation can still leave a readable file, so a load may
            // succeed. The answer must then have three entries or be empty.
            const VArray r = target->Load(file) ? target->classify_one(probes.data.inq_col(0)) : VArray();
            EXPECT_TRUE(r.is_empty() || r.inq_no_elements() == 3);
        }
        // The narrowed parameters below refer to this file again, so the good bytes have to be
        // back.
        put_bytes(side, good);

        // A category count below the model's labels: a predicted label that
        // is not a class is refused rather than written past the column.
        VXmlDoc narrowed_doc;
        VXmlNode narrowed_params(narrowed_doc, "classifier_params");
        narrowed_params.add_property("no_dimensions", 3);
        // The model itself still predicts 0, 1 or 2, but with one category only label 0 has a
        // place in the answer.
        narrowed_params.add_property("no_categories", 1);
        narrowed_params.add_property("src", side);
        narrowed_params.add_property(c.model_key, path(c.model_file));
        ParsedNode params(narrowed_params);
        const auto narrowed = c.make();
        ASSERT_TRUE(narrowed->read_params_from_xml(params.root));
        ReportCapture capture;
        int refused = 0;
        for (int i = 0; i < probes.data.inq_no_cols(); ++i)
            refused += narrowed->classify_one(probes.data.inq_col(i)).is_empty() ? 1 : 0;
        // At least one probe must be predicted as 1 or 2, or the refusal would not be tested at
        // all. The next check asks for one message per refused sample.
        EXPECT_GT(refused, 0);
        EXPECT_EQ(capture.count(), refused);
    }
}

TEST(VClassifySVMAndTree, MultiClassFactoryTakesBothNames)
{
    // Each pair holds the requested name and the sub-type that the object reports. The class name
    // and the sub-type name both lead to the same class.
    const char* const names[][2] = {{"VClassifySVM", "SupportVectorMachine"}, {"SupportVectorMachine", "SupportVectorMachine"},
                                    {"VClassifyTree", "ClassificationTree"}, {"ClassificationTree", "ClassificationTree"}};
    for (const auto& name : names) {
        ReportCapture capture;
        const auto classifier = VClassifyMultiClassBase::new_instance(name[0]);
        ASSERT_TRUE(classifier) << name[0];
        EXPECT_EQ(classifier->inq_component_sub_type(), name[1]);
        EXPECT_EQ(capture.count(), 0);
    }
}

TEST_F(VClassifyCvModelFiles, DamagedModelFilesLeaveTheClassifierAsItWas)
{
    const Blobs train = make_class_blobs(3, 30, 3, 71u);
    // The target is trained on other samples than the saved file, so parts taken over from that
    // file could show up as changed answers.
    const Blobs other = make_class_blobs(3, 30, 3, 72u);
    VClassifySVM svm;
    ASSERT_TRUE(svm.train_classifier(train.data, train.labels, 3));
    const VString file = path("model.xml");
    svm.save(file);
    const VString model_file = path("model_svm.bin");
    const QByteArray good = bytes_of(model_file);
    // With more than 100 bytes the four lengths below are distinct and all shorter than the good
    // file.
    ASSERT_GT(good.size(), 100);
    for (int length : {0, 10, int(good.size()) / 2, int(good.size()) - 12}) {
        SCOPED_TRACE(length);
        // The XML and the standardisation file stay intact, so a load may read a valid mean and
        // deviation before it meets the damaged model. These must not replace the target's own
        // values unless the model loads too.
        put_bytes(model_file, good.left(length));
        VClassifySVM target;
        ASSERT_TRUE(target.train_classifier(other.data, other.labels, 3));
        const VArray before = target.classify_many(other.data, other.labels);
        // OpenCV's refusal propagates (or the model is refused); the
        // classifier keeps what it had.
        bool loaded = false;
        ReportCapture capture;
        // A refusal may come as a false return or as an OpenCV exception; both are brought to the
        // same flag so that one check covers them.
        try {
            loaded = target.Load(file);
        } catch (const cv::Exception&) {
            loaded = false;
        }
        if (!loaded) {
            EXPECT_EQ(elements_of(target.classify_many(other.data, other.labels)), elements_of(before));
        }
    }
}
