/*
 * Checks a categorical distribution and the Dirichlet prior used to fit it. The fits turn category
 * indices into counts, combine them with the prior where there is one, and return the log
 * likelihood of the data under the fitted probabilities. Sampling is compared with uniform draws
 * from the same seed, so those tests depend on reseeding before each run. Bad indices give -1 from
 * the lookups, while refused settings, priors and files must leave the existing model in place.
 */
#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelCat.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelDir.h"

#include "ReportCapture.h"
#include "VisionTestSupport.h"

#include <cmath>
#include <limits>
#include <vector>

using namespace OrvixVisionLib;

namespace {

// The log probability of a category that a maximum likelihood fit has seen no data for.
const double minus_infinity = -std::numeric_limits<double>::infinity();

// Builds a symmetric prior: k categories that share one value.
VProbModelDir dirichlet(int k, double value)
{
    VProbModelDir prior;
    prior.set(k, value);
    return prior;
}

} // namespace

TEST(VProbModelDir, SetInqAndTotal)
{
    VProbModelDir d;
    EXPECT_EQ(d.inq_no_categories(), 0);
    {
        ReportCapture capture;
        EXPECT_EQ(d.inq(0u), -1.0);
        EXPECT_TRUE(capture.last().contains("VProbModelDir::inq - index exceeds number of categories"));
    }
    // The type of the first argument picks the overload. An int resizes to that many categories
    // with equal values; an unsigned, as in set(2u, 4.0) below, changes one entry and returns
    // false when the index is out of range.
    d.set(3, 0.5);
    EXPECT_EQ(elements_of(d.inq_alpha()), (std::vector<double> {0.5, 0.5, 0.5}));
    EXPECT_EQ(d.inq_alpha().inq_no_rows(), 3);
    EXPECT_DOUBLE_EQ(d.inq_total(), 1.5);
    EXPECT_TRUE(d.set(2u, 4.0));
    EXPECT_DOUBLE_EQ(d.inq(2u), 4.0);
    {
        ReportCapture capture;
        EXPECT_EQ(d.inq(3u), -1.0);
        EXPECT_FALSE(d.set(3u, 9.0));
        EXPECT_TRUE(capture.last().contains("VProbModelDir::set - index exceeds number of categories"));
    }
    // The total follows the changed entry: 0.5 + 0.5 + 4 = 5. The refused write of 9 adds nothing.
    EXPECT_DOUBLE_EQ(d.inq_total(), 5.0);
    d.set(column({1, 2, 3, 4}));
    EXPECT_EQ(d.inq_no_categories(), 4);
    EXPECT_DOUBLE_EQ(d.inq_total(), 10.0);
}

// The fits of the data (0, 0, 1) with K = 3 under each estimator.
TEST(VProbModelCat, FitsOfAWorkedExample)
{
    struct Case {
        const char* name;
        int fit; // 0 ML, 1 MAP, 2 Bayes with prior, 3 Bayes without prior
        double prior_value;
        std::vector<double> expected;
    };
    // The counts are 2, 1 and 0. The MAP fit adds the prior value minus one to each count, so ones
    // change nothing and twos give (3, 2, 1) / 6. The Bayes fit adds the prior value itself, so
    // ones already give (3, 2, 1) / 6, and leaving the prior out means the same as ones.
    const std::vector<Case> cases = {
        {"ml", 0, 0.0, {2.0 / 3, 1.0 / 3, 0.0}},
        {"map ones equals ml", 1, 1.0, {2.0 / 3, 1.0 / 3, 0.0}},
        {"map twos", 1, 2.0, {3.0 / 6, 2.0 / 6, 1.0 / 6}},
        {"bayes ones", 2, 1.0, {3.0 / 6, 2.0 / 6, 1.0 / 6}},
        {"bayes without prior", 3, 0.0, {3.0 / 6, 2.0 / 6, 1.0 / 6}},
    };
    const VArray data = row({0, 0, 1});
    const std::vector<unsigned> list = {0, 0, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both input forms, the array of doubles and the vector of indices, must give the same
        // fit.
        for (int form = 0; form < 2; ++form) {
            VProbModelCat m;
            const VProbModelDir prior = dirichlet(3, c.prior_value);
            double ll = 0.0;
            switch (c.fit) {
            case 0: ll = form ? m.fit_ml(list, 3) : m.fit_ml(data, 3); break;
            case 1: ll = form ? m.fit_map(list, 3, prior) : m.fit_map(data, 3, prior); break;
            case 2: ll = form ? m.fit_bayes(list, 3, prior) : m.fit_bayes(data, 3, prior); break;
            default: ll = form ? m.fit_bayes(list, 3) : m.fit_bayes(data, 3); break;
            }
            ASSERT_EQ(m.inq_no_categories(), 3u);
            EXPECT_EQ(m.inq_probabilities().inq_no_rows(), 3);
            for (unsigned j = 0; j < 3; ++j) {
                EXPECT_NEAR(m.inq_prob(j), c.expected[j], 1e-15);
                // Exact equality also holds for a zero probability, as both sides are then minus
                // infinity.
                EXPECT_EQ(m.inq_log_prob(j), std::log(m.inq_prob(j)));
            }
            // Only the data terms count, without a term for the prior. With (3, 2, 1) / 6 this is
            // 2 ln 0.5 + ln(1/3), about -2.485. Category 2 does not occur in the data, so its zero
            // probability never enters the sum.
            EXPECT_NEAR(ll, 2 * std::log(c.expected[0]) + std::log(c.expected[1]), 1e-14);
        }
    }
    VProbModelCat ml;
    ml.fit_ml(data, 3);
    EXPECT_EQ(ml.inq_log_prob(2u), minus_infinity);
    EXPECT_DOUBLE_EQ(ml.inq_max_prob(), 2.0 / 3);
    EXPECT_EQ(ml.inq_most_probable(), 0);
}

TEST(VProbModelCat, FitsSkipIndicesOutsideTheCategories)
{
    VProbModelCat m;
    ReportCapture capture;
    // The entries -1, 3, 7.5 and NaN name no category out of three; they are skipped with a report
    // and do not make the fit fail.
    m.fit_ml(row({0, -1, 1, 3, 7.5, nan_value, 1}), 3);
    EXPECT_FALSE(capture.inq_messages().filter("VProbModelCat::fit_ml").isEmpty());
    // Only the in-range entries (0, 1, 1) are counted.
    EXPECT_NEAR(m.inq_prob(0u), 1.0 / 3, 1e-15);
    EXPECT_NEAR(m.inq_prob(1u), 2.0 / 3, 1e-15);
    EXPECT_EQ(m.inq_prob(2u), 0.0);

    // A prior of another size is refused and leaves the model.
    EXPECT_EQ(m.fit_map(row({0, 1}), 3, dirichlet(2, 1.0)), 0.0);
    EXPECT_NEAR(m.inq_prob(1u), 2.0 / 3, 1e-15);
}

TEST(VProbModelCat, LookupsAndConstruction)
{
    VProbModelCat m;
    EXPECT_EQ(m.inq_no_categories(), 0u);
    // The array has one element even without categories, so its size can't stand in for the
    // category count.
    EXPECT_EQ(m.inq_probabilities().inq_no_elements(), 1);
    const VProbModelCat one = VProbModelCat::one_category();
    EXPECT_EQ(one.inq_no_categories(), 1u);
    EXPECT_EQ(one.inq_prob(0u), 1.0);
    EXPECT_EQ(one.inq_log_prob(0u), 0.0);

    ASSERT_TRUE(m.set(row({0.5, 0.25, 0.25})));
    {
        ReportCapture capture;
        EXPECT_EQ(m.inq_log_prob(3u), -1.0);
        EXPECT_TRUE(capture.last().contains("VProbModelCat::inq_log_prob - data exceeds number of categories"));
        EXPECT_EQ(m.inq_prob(3u), -1.0);
        // Real entries are truncated to an index, so 0.9 reads category 0. The out-of-range 5
        // gives -1 in its own place without disturbing its neighbours.
        const VArray lp = m.inq_log_prob(row({1, 5, 0.9}));
        ASSERT_EQ(lp.inq_no_rows(), 1);
        EXPECT_EQ(elements_of(lp), (std::vector<double> {std::log(0.25), -1.0, std::log(0.5)}));
        // The -1 of an invalid entry is added into the sum like a real log probability: ln 0.25 -
        // 1, about -2.386.
        EXPECT_DOUBLE_EQ(m.inq_log_likelihood(row({1, 5})), std::log(0.25) - 1.0);
    }
    {
        ReportCapture capture;
        EXPECT_FALSE(m.set(VArray(2, 2)));
        EXPECT_TRUE(capture.last().contains("VProbModelCat::set -- must initialise with vector"));
        EXPECT_EQ(m.inq_no_categories(), 3u);
    }
    // Categories 1 and 2 tie, and the lower index wins.
    m.set(row({0.1, 0.4, 0.4}));
    EXPECT_EQ(m.inq_most_probable(), 1);
}

TEST(VProbModelCat, SamplingWalksTheRunningSum)
{
    VProbModelCat m;
    m.set(row({0.2, 0.2}));
    // Each draw is compared with the uniform value the same seed gives.
    for (int seed = 1; seed <= 200; ++seed) {
        set_random_seed(seed);
        const double u = random_unit();
        // Seeding again makes inq_sample draw the same u. The probabilities sum to only 0.4, so a
        // draw such as 0.7 lies past the running sum and falls to the last category.
        set_random_seed(seed);
        EXPECT_EQ(m.inq_sample(), u < 0.2 ? 0u : 1u) << u;
    }
    set_random_seed(11);
    std::vector<unsigned> expected;
    for (int i = 0; i < 50; ++i)
        expected.push_back(m.inq_sample());
    set_random_seed(11);
    // A batch must use up the generator exactly as fifty single draws do, or the sequences drift
    // apart.
    const VArrayInt samples = m.inq_samples(50);
    ASSERT_EQ(samples.inq_no_rows(), 1);
    ASSERT_EQ(samples.inq_no_cols(), 50);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(static_cast<unsigned>(*samples.inq_ptr(i)), expected[static_cast<std::size_t>(i)]);
}

// Adds nothing of its own; it gives the file tests a suite name and the temporary folder helpers.
class VProbModelCatFile : public TemporaryFolderTest
{
};

TEST_F(VProbModelCatFile, RoundTripAndDamagedFiles)
{
    VProbModelCat m;
    // The counts 1, 1, 2, 0 plus one each give (2, 2, 3, 1) / 8, so no log probability is
    // infinite.
    m.fit_bayes(row({0, 2, 2, 1}), 4);
    {
        VFile f(path("cat.bin"), VFile::binary_write);
        ASSERT_TRUE(m.Write(f));
    }
    const QByteArray bytes = bytes_of(path("cat.bin"));
    // The file opens with the category count as four bytes, low byte first.
    ASSERT_EQ(bytes.left(4), QByteArray::fromHex("04000000"));
    {
        VProbModelCat back;
        VFile f(path("cat.bin"), VFile::binary_read);
        ASSERT_TRUE(back.Read(f));
        EXPECT_EQ(back.inq_no_categories(), 4u);
        EXPECT_EQ(elements_of(back.inq_probabilities()), elements_of(m.inq_probabilities()));
        EXPECT_EQ(elements_of(back.inq_log_probabilities()), elements_of(m.inq_log_probabilities()));
    }
    // Every truncation fails and leaves the model; so does a count that
    // disagrees with the probabilities.
    VProbModelCat kept;
    kept.set(row({1.0}));
    // Runs over the proper prefixes from the empty file up to one byte short of the whole.
    for (int size = 0; size < bytes.size(); ++size) {
        put_bytes(path("cut.bin"), bytes.left(size));
        VFile f(path("cut.bin"), VFile::binary_read);
        EXPECT_FALSE(kept.Read(f)) << size;
        EXPECT_EQ(kept.inq_no_categories(), 1u);
    }
    QByteArray wrong = bytes;
    // Changes the low byte of the count, so the file claims nine categories while its arrays still
    // hold four.
    wrong[0] = 9;
    put_bytes(path("wrong.bin"), wrong);
    ReportCapture capture;
    VFile f(path("wrong.bin"), VFile::binary_read);
    EXPECT_FALSE(kept.Read(f));
    EXPECT_EQ(kept.inq_no_categories(), 1u);
}
