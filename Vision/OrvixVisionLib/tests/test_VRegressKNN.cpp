/*
 * Checks a k-nearest-neighbour regressor against a brute-force search, against hand-worked
 * predictions and against side files built byte by byte. Samples are columns, and both features
 * and targets are standardised before neighbours are searched and averaged. Some tests train a
 * model, while others fill its public fields directly to work in known coordinates. The file tests
 * write a model in one of two binary layouts, load it, and then shorten or alter the bytes to see
 * that a failed load leaves the model as it was.
 */
#include "Vision/OrvixVisionLib/Files/VException.h"
#include "Vision/OrvixVisionLib/Regression/VRegressKNN.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"
#include "XmlTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <random>

using namespace OrvixVisionLib;

// The helpers below append numbers in the machine's own byte order, and the result is compared
// byte for byte with what the library writes.
static_assert(std::endian::native == std::endian::little, "the hand-made side files are little-endian");

namespace {

// One sample per column. The mean of 2 and deviation of 3 are far from 0 and 1, so a missing
// standardisation step would change the predictions.
VArray knn_data(int rows, int cols, unsigned seed)
{
    std::mt19937 engine(seed);
    std::normal_distribution<double> normal(2.0, 3.0);
    VArray a(rows, cols);
    for (int i = 0; i < a.inq_no_elements(); ++i)
        a(i) = normal(engine);
    return a;
}

// The prediction by a brute-force search written out here.
double brute_force(const VArray& x, const VArray& y, const VArray& sample, int k, int metric, bool weighted, double sigma)
{
    const int d = x.inq_no_rows();
    const int n = x.inq_no_cols();
    std::vector<double> mean(d, 0), spread(d, 0);
    // Mean and spread of each feature, dividing by n and not n - 1. The mean must be complete
    // before the second loop uses it. Values 0, 1, 2 give mean 1 and spread sqrt(2/3). A constant
    // feature would divide by zero further down, so the data must vary.
    for (int r = 0; r < d; ++r) {
        for (int j = 0; j < n; ++j)
            mean[r] += x(r, j) / n;
        for (int j = 0; j < n; ++j)
            spread[r] += (x(r, j) - mean[r]) * (x(r, j) - mean[r]) / n;
        spread[r] = std::sqrt(spread[r]);
    }
    double ym = 0, ys = 0;
    for (int j = 0; j < n; ++j)
        ym += y(j) / n;
    for (int j = 0; j < n; ++j)
        ys += (y(j) - ym) * (y(j) - ym) / n;
    ys = std::sqrt(ys);
    std::vector<std::pair<double, int>> distances;
    for (int j = 0; j < n; ++j) {
        double s = 0;
        for (int r = 0; r < d; ++r) {
            // The mean cancels out, so the difference is simply the raw one divided by the spread.
            const double e = (sample(r) - mean[r]) / spread[r] - (x(r, j) - mean[r]) / spread[r];
            s += metric == 1 ? std::fabs(e) : e * e;
        }
        // The distance comes first in the pair, so sorting orders by distance and breaks ties by
        // the lower sample index.
        distances.push_back({metric == 1 ? s : std::sqrt(s), j});
    }
    std::sort(distances.begin(), distances.end());
    double total = 0, v = 0;
    // Needs k to be no larger than the number of samples; there is no clamp here.
    for (int i = 0; i < k; ++i) {
        // The weight falls with distance: at a distance equal to sigma it is e^-1, about 0.37.
        const double w = weighted ? std::exp(-distances[i].first / sigma) : 1.0;
        total += w;
        v += w * (y(distances[i].second) - ym) / ys;
    }
    // The average is taken over standardised targets, so the spread and mean are put back at the
    // end.
    return v / total * ys + ym;
}

// A regressor set up directly in its standardised space (means 0, spreads 1).
VRegressKNN one_dimensional(std::initializer_list<double> positions, std::initializer_list<double> targets)
{
    // The target mean and scale keep their initial values, as do k, sigma and the weighting flag.
    // Tests using this model count on 3 neighbours, sigma 0.5, weighting on and predictions in the
    // units of the given targets.
    VRegressKNN r;
    r.training_data = row(positions);
    r.training_targets = row(targets);
    r.feature_means = column({0});
    r.feature_scales = column({1});
    r.no_dimensions = 1;
    return r;
}

void put_int(QByteArray& bytes, int32_t v)
{
    bytes.append(reinterpret_cast<const char*>(&v), 4);
}
void put_double(QByteArray& bytes, double v)
{
    bytes.append(reinterpret_cast<const char*>(&v), 8);
}
void put_array(QByteArray& bytes, int rows, int cols, const std::vector<double>& values, bool compact)
{
    // An array starts with the number 5 and five extents, columns before rows and the rest 1. That
    // is 24 bytes before the first value.
    put_int(bytes, 5);
    for (int d : {cols, rows, 1, 1, 1})
        put_int(bytes, d);
    for (double v : values) {
        const float f = float(v);
        // Values are 4-byte floats in the compact layout and 8-byte doubles otherwise. The comma
        // expression gives both branches the same type.
        compact ? bytes.append(reinterpret_cast<const char*>(&f), 4) : (put_double(bytes, v), bytes);
    }
}

// Two samples of two dimensions in either layout.
QByteArray side_file(bool compact)
{
    QByteArray bytes;
    // The compact layout begins with a 0, where the other begins directly with the dimension
    // count. The files come to 160 and 196 bytes.
    if (compact)
        put_int(bytes, 0);
    put_int(bytes, 2);
    put_double(bytes, 10);  // target mean
    put_double(bytes, 2);   // target spread
    // Values go row by row, so the samples are the columns (-1, 0.5) and (1, -0.5). The numbers in
    // this file are exact as floats, which lets both layouts load to equal models.
    put_array(bytes, 2, 2, {-1, 1, 0.5, -0.5}, compact);
    put_array(bytes, 1, 2, {-1, 1}, compact);
    // Feature means 3 and 4, followed by the feature scales 2 and 0.5.
    put_array(bytes, 2, 1, {3, 4}, compact);
    put_array(bytes, 2, 1, {2, 0.5}, compact);
    return bytes;
}

class KnnFiles : public TemporaryFolderTest
{
};

} // namespace

TEST(VRegressKNN, EqualsBruteForceSearch)
{
    const VArray x = knn_data(4, 60, 1);
    const VArray y = knn_data(1, 60, 2);
    const VArray samples = knn_data(4, 20, 3);
    struct Case
    {
        int k;
        int metric;
        bool weighted;
        double sigma;
    };
    // Metric 1 is the city-block distance and 2 the Euclidean one. The cases mix both with
    // weighted and unweighted averages and several values of k.
    for (const Case& c : {Case {1, 2, false, 0.5}, Case {5, 2, false, 0.5}, Case {5, 1, true, 0.5},
                          Case {7, 2, true, 2.0}, Case {3, 1, false, 1.0}}) {
        SCOPED_TRACE(testing::Message() << "k " << c.k << " metric " << c.metric << " weighted " << c.weighted);
        VRegressKNN r;
        r.k = c.k;
        r.distance_metric = c.metric;
        r.weighted_regression_flag = c.weighted;
        r.distance_sigma = c.sigma;
        ASSERT_TRUE(r.train(x, y));
        EXPECT_EQ(r.no_dimensions, 4);
        for (int j = 0; j < samples.inq_no_cols(); ++j) {
            // Starts at -1 so that the 0 expected below must have been written by the call.
            double second = -1;
            EXPECT_NEAR(r.predict_one(samples.inq_col(j), &second),
                        brute_force(x, y, samples.inq_col(j), c.k, c.metric, c.weighted, c.sigma), 1e-9);
            EXPECT_EQ(second, 0);
        }
        // k = 1 unweighted returns the target of a training sample itself.
        if (c.k == 1)
            for (int j = 0; j < 60; j += 7)
                EXPECT_NEAR(r.predict_one(x.inq_col(j)), y(j), 1e-12);
    }
}

TEST(VRegressKNN, WeightsDistancesAndClamps)
{
    // Nearest distances 0, 0.5 and 1 with sigma 0.5: weights 1, e^-1, e^-2.
    VRegressKNN r = one_dimensional({0, 0.5, 1, 5}, {1, 2, 3, 100});
    // The three nearest samples have targets 1, 2 and 3. The one at position 5 with target 100 is
    // the fourth and must not count.
    const double e1 = std::exp(-1.0), e2 = std::exp(-2.0);
    EXPECT_NEAR(r.predict_one(column({0})), (1 + 2 * e1 + 3 * e2) / (1 + e1 + e2), 1e-12);
    r.weighted_regression_flag = false;
    // Equal weights over the three nearest: (1 + 2 + 3) / 3 = 2.
    EXPECT_NEAR(r.predict_one(column({0})), 2, 1e-12);
    // k above the training count is clamped to it.
    r.k = 10;
    EXPECT_NEAR(r.predict_one(column({0})), 106.0 / 4, 1e-12);
    // Weights that all underflow fall back to equal weights.
    r.k = 2;
    r.weighted_regression_flag = true;
    r.distance_sigma = 1e-300;
    // The neighbours lie at 0.2 and 0.3. Divided by 1e-300 both exponents are so large that the
    // weights become 0, and the result is (1 + 2) / 2.
    EXPECT_NEAR(r.predict_one(column({0.2})), 1.5, 1e-12);
    r.distance_sigma = 0;
    // With sigma 0 the neighbour at distance 0 would give 0 / 0, which is not a number. The
    // expected result is again the plain average.
    EXPECT_NEAR(r.predict_one(column({0})), 1.5, 1e-12);

    // City-block and Euclidean distances of a difference (3, 4).
    VRegressKNN two;
    // The distance functions work directly on the stored data, so no scales or targets are needed.
    two.training_data = matrix(2, 1, {0, 0});
    EXPECT_EQ(two.inq_distances_city_block(column({3, 4})), row({7}));
    EXPECT_EQ(two.inq_distances_euclidean(column({3, 4})), row({5}));

    // Zero spreads: a constant dimension and constant targets.
    VRegressKNN constant;
    // The first feature is constant, so its spread of 0 is replaced by 1. The second holds 0, 1, 2
    // and keeps sqrt(2/3). Constant targets get a scale of 1 in the same way.
    ASSERT_TRUE(constant.train(matrix(2, 3, {1, 1, 1, 0, 1, 2}), row({4, 4, 4})));
    EXPECT_EQ(constant.feature_scales, column({1, std::sqrt(2.0 / 3)}));
    EXPECT_EQ(constant.target_scale, 1);
    EXPECT_EQ(constant.predict_one(column({1, 0.7})), 4);

    ReportCapture capture;
    EXPECT_EQ(constant.predict_one(matrix(2, 2, {})), 0);
    EXPECT_EQ(capture.last(), "VRegressKNN::predict_one - expected a single column vector\n");
    // Three values for a model of two dimensions: the call returns 0 and reports the mismatch.
    EXPECT_EQ(constant.predict_one(column({1, 2, 3})), 0);
    EXPECT_EQ(capture.last(),
              "VRegressKNN:predict one -- the data is not the correct size or the classifier was not learned\n");
    VRegressKNN untrained;
    EXPECT_EQ(untrained.predict_one(column({1})), 0);
    // Three samples with two targets are refused, and so is an infinite input on the next line.
    EXPECT_FALSE(untrained.train(matrix(1, 3, {1, 2, 3}), row({1, 2})));
    EXPECT_FALSE(untrained.train(matrix(1, 2, {1, INFINITY}), row({1, 2})));

    // Parameters by index.
    struct Case
    {
        int index;
        double value;
        double read;
    };
    // Whole-number parameters drop the fraction (5.9 reads 5), any non-zero flag reads 1, and a
    // negative count becomes 0. Index 3 keeps its fraction.
    for (const Case& c : {Case {0, 5.9, 5}, Case {1, 1.2, 1}, Case {2, 0.5, 1}, Case {2, 0, 0}, Case {3, 0.25, 0.25},
                          Case {0, -3, 0}}) {
        EXPECT_TRUE(r.set_parameter(c.index, c.value));
        EXPECT_EQ(r.inq_parameter(c.index), c.read);
    }
    // An index that stands for no parameter reads as 1.
    EXPECT_EQ(r.inq_parameter(9), 1);
    ASSERT_TRUE(r.prepare_opt_parameters());
    EXPECT_EQ(r.opt_parameters[0].GetName(), "k");
    EXPECT_EQ(r.opt_parameters[0].inq_no_values(), 50);
    EXPECT_EQ(r.opt_parameters[1].GetName(), "sigma");
    // The state is a position in the list of candidate values, not the value itself: state 3
    // stands for 5 neighbours.
    r.opt_parameters[0].SetState(3);
    EXPECT_TRUE(r.update_fom_opt_parameters());
    EXPECT_EQ(r.k, 5u);
}

TEST_F(KnnFiles, SideFileLayoutsAndRoundTrips)
{
    // Both layouts read to the same model.
    for (bool compact : {true, false}) {
        SCOPED_TRACE(compact);
        put_bytes(path("knn.bin"), side_file(compact));
        VRegressKNN r;
        ASSERT_TRUE(r.load_binary(path("knn.bin")));
        EXPECT_EQ(r.no_dimensions, 2);
        EXPECT_EQ(r.target_mean, 10);
        EXPECT_EQ(r.target_scale, 2);
        EXPECT_EQ(r.training_data, matrix(2, 2, {-1, 1, 0.5, -0.5}));
        EXPECT_EQ(r.feature_scales, column({2, 0.5}));
        r.k = 1;
        r.weighted_regression_flag = false;
        // (1, 4.25) standardises to (-1, 0.5): the first sample, target -1 -> 8.
        EXPECT_EQ(r.predict_one(column({1, 4.25})), 8);
    }
    // The writer produces the compact layout.
    VRegressKNN r;
    // The last pass of the loop left the layout with doubles in knn.bin, so saving it again
    // converts it to the compact one.
    ASSERT_TRUE(r.load_binary(path("knn.bin")));
    ASSERT_TRUE(r.save_binary(path("written.bin")));
    EXPECT_EQ(bytes_of(path("written.bin")), side_file(true));

    // Round trips through Load, LoadVRegressBase and the component factory.
    const VArray x = knn_data(3, 40, 4);
    const VArray y = knn_data(1, 40, 5);
    VRegressKNN trained;
    // Four neighbours and sigma 0.75 differ from the initial 3 and 0.5, so settings lost on the
    // way through the file would show.
    trained.k = 4;
    trained.distance_metric = 1;
    trained.distance_sigma = 0.75;
    ASSERT_TRUE(trained.train(x, y));
    trained.save(path("model.xml"));
    const VArray expected = trained.predict(x);
    VRegressKNN loaded;
    ASSERT_TRUE(loaded.Load(path("model.xml")));
    EXPECT_EQ(loaded.k, 4u);
    EXPECT_EQ(loaded.distance_metric, 1u);
    EXPECT_EQ(loaded.distance_sigma, 0.75);
    auto made = VRegressBase::LoadVRegressBase(path("model.xml"));
    ASSERT_TRUE(made);
    {
        VXmlDoc doc;
        doc.append_node(trained.write_component_node(path("component.xml")));
        doc.save(path("component.xml"));
    }
    VXmlDoc doc(path("component.xml"));
    auto component = std::dynamic_pointer_cast<VRegressBase>(VPipelineComponentBase::read_component(doc.inq_root(), true));
    ASSERT_TRUE(component);
    // Plain pointers let one loop check the three ways of loading. The shared pointers above keep
    // two of the models alive meanwhile.
    for (VRegressBase* back : {static_cast<VRegressBase*>(&loaded), made.get(), component.get()}) {
        const VArray p = back->predict(x);
        // The compact layout keeps the arrays as floats, so the predictions agree to a relative
        // tolerance and not exactly.
        for (int j = 0; j < 40; ++j)
            EXPECT_NEAR(p(j), expected(j), 1e-5 * (1 + std::fabs(expected(j))));
    }

    // Saved untrained: "dimensions" 0 and empty arrays, read back untrained.
    VRegressKNN untrained;
    untrained.save(path("untrained.xml"));
    EXPECT_TRUE(bytes_of(path("untrained.xml")).contains("dimensions=\"0\""));
    EXPECT_TRUE(QFile::exists(path("untrained.bin").to_qstring()));
    auto read = VRegressBase::LoadVRegressBase(path("untrained.xml"));
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->is_trained());
}

TEST_F(KnnFiles, DamagedSideFilesFailCleanly)
{
    for (bool compact : {true, false}) {
        const QByteArray whole = side_file(compact);
        // Tries each shorter length, starting with an empty file.
        for (int length = 0; length < whole.size(); ++length) {
            put_bytes(path("knn.bin"), whole.left(length));
            // Begins with a known model so that a load which fails halfway and has already changed
            // a field is noticed.
            VRegressKNN r = one_dimensional({1}, {2});
            EXPECT_FALSE(r.load_binary(path("knn.bin"))) << length;
            EXPECT_EQ(r.training_data, row({1}));
            EXPECT_EQ(r.no_dimensions, 1);
        }
        // Flips one bit at a time over the whole file, which is 1280 files for the compact layout
        // and 1568 for the other.
        for (int byte = 0; byte < whole.size(); ++byte)
            for (int bit = 0; bit < 8; ++bit) {
                QByteArray damaged = whole;
                damaged[byte] = char(damaged[byte] ^ (1 << bit));
                put_bytes(path("knn.bin"), damaged);
                VRegressKNN r;
                // A changed value may be huge, but what is read is a
                // consistent model that predicts without reading past it.
                if (r.load_binary(path("knn.bin")) && r.is_trained()) {
                    EXPECT_TRUE(r.training_data.inq_is_finite());
                    // The result is not compared, since altered values may give any number. What
                    // matters is that the call completes.
                    r.predict_one(column({1, 2}));
                }
            }
    }
    ReportCapture capture;
    VRegressKNN r;
    EXPECT_FALSE(r.load_binary(path("missing.bin")));
    EXPECT_EQ(capture.last(), QString("VRegressKNN::load_binary -- %1 does not exist\n").arg(path("missing.bin").to_qstring()));
    VXmlDoc doc;
    // The node names no side file, so reading stops with a report.
    EXPECT_FALSE(r.read_params_from_xml(ParsedNode(VXmlNode(doc, "regressor_params")).root));
    EXPECT_EQ(capture.last(), "VRegressKNN::read_params_from_xml - Cannot read binary filename\n");
    // "dimensions" must agree with the side file.
    put_bytes(path("knn.bin"), side_file(true));
    VXmlNode params(doc, "regressor_params");
    // The side file holds two dimensions, so 3 must be refused and the model left untrained.
    params.add_property("dimensions", 3);
    params.add_property("src", path("knn.bin"));
    EXPECT_FALSE(r.read_params_from_xml(ParsedNode(params).root));
    EXPECT_FALSE(r.is_trained());
}
