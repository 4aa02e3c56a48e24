/*
 * Checks a two-class classifier that fits one Gaussian mixture per class and turns the difference
 * of their log likelihoods into probabilities. Some tests place hand-made mixtures into the public
 * members, which gives results that can be worked out on paper; another trains on random samples
 * to check the sample limit and the refusals. Only the configuration is stored, so a classifier
 * read back has to be trained again.
 */
#include "Vision/OrvixVisionLib/Classification/VClassifyBinaryBase.h"
#include "Vision/OrvixVisionLib/Classification/VClassifyGMM.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include "ClassifierTestSupport.h"
#include "ReportCapture.h"
#include "VisionTestSupport.h"
#include "XmlTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace OrvixVisionLib;

namespace {

// A one-component mixture over one dimension: N(mean, variance).
VProbModelMixGauss one_gaussian(double mean, double variance)
{
    VProbModelMixGauss mixture(1, 1, 2);
    mixture.set_gaussian(0, VProbModelMVarGauss(column({mean}), matrix(1, 1, {variance})));
    return mixture;
}

} // namespace

TEST(VClassifyGMM, ProbabilitiesComeFromTheLogLikelihoodDifference)
{
    VClassifyGMM gmm;
    {
        // Untrained: reported, an even answer.
        ReportCapture capture;
        // An untrained classifier still returns two values, so an even answer alone does not tell
        // a caller that training is missing.
        const VArray p = gmm.classify_one(column({0.0}));
        ASSERT_EQ(p.inq_no_elements(), 2);
        EXPECT_EQ(p(0), 0.5);
        EXPECT_EQ(p(1), 0.5);
        EXPECT_EQ(capture.count(), 1);
    }
    // At 0, N(0, 1) leads N(0, 9) by half of log 9 = log 3.
    gmm.d = 1;
    // Filling the mixtures by hand replaces training. The dimension has to be set along with them,
    // since samples are checked against it.
    gmm.mixture_0 = one_gaussian(0.0, 9.0);
    gmm.mixture_1 = one_gaussian(0.0, 1.0);
    struct Case {
        double x;
        double p1;
    };
    // At 0 the difference is log 3, and 1 / (1 + 1/3) = 0.75. At 1.5 it is log 3 - 1, about
    // 0.0986, which gives about 0.525.
    const Case cases[] = {{0.0, 0.75},
                          // l1 - l0 = log 3 - x^2 (1 - 1/9) / 2.
                          {1.5, 1.0 / (1.0 + std::exp(-(std::log(3.0) - 1.125 * 8.0 / 9.0)))},
                          // Far from both: the wider mixture wins, no [0, 0].
                          {1e3, 0.0}};
    for (const Case& c : cases) {
        const VArray p = gmm.classify_one(column({c.x}));
        ASSERT_EQ(p.inq_no_elements(), 2);
        EXPECT_NEAR(p(1), c.p1, 1e-12) << c.x;
        EXPECT_NEAR(p(0) + p(1), 1.0, 1e-12);
    }
    // At 1000 both densities underflow to zero, so dividing them would give no answer. The
    // difference of the logarithms is about -444443, and class 0 gets exactly 1.
    const VArray far = gmm.classify_one(column({1e3}));
    EXPECT_EQ(far(0), 1.0);
    // One ratio per column; positive values favour class 1. At 3 it is log 3 - 4, about -2.9.
    const VArray ratio = gmm.inq_log_likelihood_ratio(matrix(1, 2, {0.0, 3.0}));
    ASSERT_EQ(ratio.inq_no_elements(), 2);
    EXPECT_NEAR(ratio(0), std::log(3.0), 1e-12);
    EXPECT_NEAR(ratio(1), std::log(3.0) - 4.5 * 8.0 / 9.0, 1e-12);
    ReportCapture capture;
    // Two values for a one-dimensional model: a trained classifier answers a sample of the wrong
    // size with an empty array, not with even odds.
    EXPECT_TRUE(gmm.classify_one(column({1.0, 2.0})).is_empty());
}

TEST(VClassifyGMM, EachClassFitsAtMostMaxSamples)
{
    std::mt19937 engine(3);
    std::normal_distribution<double> normal;
    // Class 0 lies above the default limit of 2000 samples and class 1 below it, so one is cut and
    // the other is used whole.
    const int n0 = 5000;
    const int n1 = 300;
    const int n2 = 40;
    VArray data(2, n0 + n1 + n2);
    VArray labels(1, n0 + n1 + n2);
    for (int i = 0; i < data.inq_no_cols(); ++i) {
        // Labels come in blocks, and class c is centred on (3c, -c). The column ranges used
        // further down depend on this order.
        const int label = i < n0 ? 0 : i < n0 + n1 ? 1 : 2;
        labels(i) = label;
        data(0, i) = normal(engine) + 3.0 * label;
        data(1, i) = normal(engine) - label;
    }
    VClassifyGMM gmm;
    gmm.no_components_0 = 2;
    gmm.no_components_1 = 2;
    gmm.gmm_max_iterations = 30;
    {
        ReportCapture capture;
        // The class count passed in decides, not the labels: 3 is refused, and the same labels are
        // accepted with 2.
        EXPECT_FALSE(gmm.train_classifier(data, labels, 3));
        EXPECT_EQ(capture.last(), "VClassifyGMM::train_classifier - can only train with binary data\n");
    }
    ASSERT_TRUE(gmm.train_classifier(data, labels, 2));
    // Labels of 2 belong to neither class.
    EXPECT_EQ(gmm.no_fitted_0, 2000);
    EXPECT_EQ(gmm.no_fitted_1, 300);
    // n counts all 5340 columns, including those of label 2 and those beyond the limit; only the
    // no_fitted members tell how many samples were used.
    EXPECT_EQ(gmm.n, n0 + n1 + n2);
    EXPECT_EQ(gmm.d, 2);
    EXPECT_EQ(gmm.mixture_0.max_iterations, 30);
    EXPECT_EQ(gmm.mixture_0.inq_no_gaussians(), 2);
    EXPECT_GT(gmm.classify_one(column({3.0, -1.0}))(1), 0.9);
    EXPECT_GT(gmm.classify_one(column({0.0, 0.0}))(0), 0.9);
    // The copy classifies alike; the batch keeps the ROC of its labels.
    const auto copy = gmm.clone();
    EXPECT_EQ(copy->classify_one(column({1.5, -0.5}))(1), gmm.classify_one(column({1.5, -0.5}))(1));
    // Columns 4700 to 5299, both included: the last 300 samples of class 0 and all 300 of class 1.
    const VArray probabilities = gmm.classify_many(data.inq_cols(n0 - 300, n0 + n1 - 1), labels.inq_cols(n0 - 300, n0 + n1 - 1));
    EXPECT_EQ(probabilities.inq_no_cols(), 600);
    // The error rate comes from the labels given to classify_many, so that call has to come first.
    EXPECT_LT(gmm.GetERR(), 0.1);

    // A class without samples is refused, the mixtures unchanged.
    ReportCapture capture;
    // The first 100 columns are all of class 0, which leaves class 1 empty.
    EXPECT_FALSE(gmm.train_classifier(data.inq_cols(0, 99), labels.inq_cols(0, 99), 2));
    EXPECT_EQ(gmm.no_fitted_1, 300);
}

TEST(VClassifyGMM, OnlyTheConfigurationIsPersistent)
{
    VClassifyGMM gmm;
    gmm.no_components_0 = 3;
    gmm.max_samples = 77;
    gmm.gmm_max_iterations = 12;
    // Gives the source usable mixtures, so that an untrained copy shows they were not stored.
    gmm.d = 1;
    gmm.mixture_0 = one_gaussian(0.0, 9.0);
    gmm.mixture_1 = one_gaussian(0.0, 1.0);
    // A null node means there are no parameters to store.
    EXPECT_TRUE(gmm.write_params_to_xml("gmm.xml").is_null());
    VXmlDoc doc;
    doc.append_node(gmm.write_component_node("gmm.xml"));
    const auto back = std::dynamic_pointer_cast<VClassifyGMM>(VPipelineComponentBase::read_component(doc.inq_root(), true));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->no_components_0, 3u);
    // Not set above, so this is the default number of components.
    EXPECT_EQ(back->no_components_1, 5u);
    EXPECT_EQ(back->max_samples, 77u);
    EXPECT_EQ(back->gmm_max_iterations, 12);
    EXPECT_FALSE(back->is_trained());
    ReportCapture capture;
    // The source would answer 0.75 here; the copy read back falls back to the even answer.
    EXPECT_EQ(back->classify_one(column({0.0}))(1), 0.5);
}

TEST(VClassifyGMM, MadeByTheBinaryFactory)
{
    ReportCapture capture;
    const auto gmm = VClassifyBinaryBase::new_instance("VClassifyGMM");
    ASSERT_TRUE(std::dynamic_pointer_cast<VClassifyGMM>(gmm));
    EXPECT_EQ(capture.count(), 0);
    // The component name is that of the binary family, not of the class itself.
    EXPECT_EQ(gmm->inq_component_name(), "VClassifyBinaryBase");
}
