/*
 * Fits, evaluates, samples and stores a distribution over k categories numbered from 0. Every fit
 * variant turns its data into doubles and its prior into a vector, then goes through fit_counts,
 * which differs between variants only in the prior and an offset. The probabilities, their
 * logarithms and the category count form one state: whatever replaces the probabilities must
 * refresh the other two, since lookups test against the count and read the logarithms. Single
 * lookups of log probability and the likelihood sums share log_prob_of_entry, so they treat bad
 * entries alike.
 */
#include "Vision/OrvixVisionLib/Probability/VProbModelCat.h"

#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Probability/VProbModelDir.h"

#include <cmath>
#include <cstdint>

namespace OrvixVisionLib {

namespace {

// Both overloads convert to double, so one counting routine serves arrays and index vectors; a
// 32-bit unsigned index is represented exactly.
std::vector<double> entries_of(const VArray& data)
{
    return std::vector<double>(data.inq_data_ptr(), data.inq_data_ptr() + data.inq_no_elements());
}

std::vector<double> entries_of(const std::vector<unsigned int>& data)
{
    return std::vector<double>(data.begin(), data.end());
}

// The prior's parameters for k categories; empty (reported) when it has
// another number of categories.
std::vector<double> prior_of(const VProbModelDir& prior, unsigned int k, const char* operation)
{
    // The sign is tested before the cast, because a negative count would otherwise turn into a
    // large unsigned number.
    if (prior.inq_no_categories() < 0 || static_cast<unsigned int>(prior.inq_no_categories()) != k) {
        report_diagnostic("VProbModelCat::%s -- the prior does not have the number of categories\n", operation);
        return {};
    }
    std::vector<double> alpha(k);
    for (unsigned int j = 0; j < k; ++j)
        alpha[j] = prior.inq(j);
    return alpha;
}

} // namespace

VProbModelCat::VProbModelCat() : probabilities(1, 1), log_probabilities(1, 1) {}

// The certain distribution: the logarithm is written directly as log 1 = 0, keeping both arrays
// consistent.
VProbModelCat VProbModelCat::one_category()
{
    VProbModelCat model;
    model.probabilities(0) = 1.0;
    model.log_probabilities(0) = 0.0;
    model.no_categories = 1;
    return model;
}

// The values are stored as given, without normalising, so the caller must pass ones that sum to 1
// for sampling to follow them. A rejected input leaves the model unchanged.
bool VProbModelCat::set(const VArray& probabilities_in)
{
    if (!probabilities_in.is_vector()) {
        report_diagnostic("VProbModelCat::set -- must initialise with vector");
        return false;
    }
    probabilities = probabilities_in;
    update_log_probabilities();
    no_categories = static_cast<unsigned int>(probabilities.inq_no_elements());
    return true;
}

// Must follow each change of the probabilities. A probability of 0 becomes minus infinity, which
// makes the likelihood of data containing that category minus infinity too.
void VProbModelCat::update_log_probabilities()
{
    log_probabilities = probabilities;
    for (int i = 0; i < log_probabilities.inq_no_elements(); ++i)
        log_probabilities(i) = std::log(probabilities(i));
}

// Returns the log likelihood of the entries under the newly fitted model. The prior must hold k
// values, since it is indexed by category.
double VProbModelCat::fit_counts(const std::vector<double>& entries, unsigned int k, const std::vector<double>& prior,
                                 double offset, const char* operation)
{
    std::vector<double> counts(k, 0.0);
    double n = 0.0;
    int skipped = 0;
    for (double entry : entries) {
        // Negative, NaN and too large indices have no bin.
        if (!(entry >= 0.0 && entry < static_cast<double>(k))) {
            ++skipped;
            continue;
        }
        // The cast truncates, so an entry of 2.7 counts for category 2.
        counts[static_cast<unsigned int>(entry)] += 1.0;
        n += 1.0;
    }
    if (skipped > 0)
        report_diagnostic("VProbModelCat::%s -- %d entries outside the %u categories are skipped\n", operation,
                          skipped, k);
    double total = 0.0;
    for (double a : prior)
        total += a;
    // Adding the offset k times here matches adding it once to each numerator, so the results sum
    // to 1. For entries 0, 0, 1 with k = 3 and a prior of ones, offset -1 gives 2/3, 1/3, 0 and
    // offset 0 gives 3/6, 2/6, 1/6.
    const double denominator = total + n + static_cast<double>(k) * offset;
    probabilities = VArray(static_cast<int>(k), 1);
    for (unsigned int j = 0; j < k; ++j)
        probabilities(static_cast<int>(j)) = (prior[j] + counts[j] + offset) / denominator;
    update_log_probabilities();
    // Set before the loop below, because log_prob_of_entry checks each entry against this count.
    no_categories = k;
    double log_likelihood = 0.0;
    for (double entry : entries)
        log_likelihood += log_prob_of_entry(entry);
    return log_likelihood;
}

// A prior of ones and an offset of -1 cancel, leaving count / n. At least one entry must therefore
// fall in range, or the denominator is 0.
double VProbModelCat::fit_ml(const VArray& data, unsigned int k)
{
    return fit_counts(entries_of(data), k, std::vector<double>(k, 1.0), -1.0, "fit_ml");
}

double VProbModelCat::fit_ml(const std::vector<unsigned int>& data, unsigned int k)
{
    return fit_counts(entries_of(data), k, std::vector<double>(k, 1.0), -1.0, "fit_ml");
}

// Uses the mode of the posterior: each prior parameter enters reduced by 1. With parameters 2, 2,
// 2 and entries 0, 0, 1 the result is 3/6, 2/6, 1/6. If the prior has the wrong size, 0.0 is
// returned and the model keeps its state.
double VProbModelCat::fit_map(const VArray& data, unsigned int k, const VProbModelDir& prior)
{
    const std::vector<double> alpha = prior_of(prior, k, "fit_map");
    return alpha.size() == k ? fit_counts(entries_of(data), k, alpha, -1.0, "fit_map") : 0.0;
}

double VProbModelCat::fit_map(const std::vector<unsigned int>& data, unsigned int k, const VProbModelDir& prior)
{
    const std::vector<double> alpha = prior_of(prior, k, "fit_map");
    return alpha.size() == k ? fit_counts(entries_of(data), k, alpha, -1.0, "fit_map") : 0.0;
}

// Uses the posterior mean, so the prior parameters enter in full and a category without data keeps
// a positive probability when its parameter is positive.
double VProbModelCat::fit_bayes(const VArray& data, unsigned int k, const VProbModelDir& prior)
{
    const std::vector<double> alpha = prior_of(prior, k, "fit_bayes");
    return alpha.size() == k ? fit_counts(entries_of(data), k, alpha, 0.0, "fit_bayes") : 0.0;
}

double VProbModelCat::fit_bayes(const std::vector<unsigned int>& data, unsigned int k, const VProbModelDir& prior)
{
    const std::vector<double> alpha = prior_of(prior, k, "fit_bayes");
    return alpha.size() == k ? fit_counts(entries_of(data), k, alpha, 0.0, "fit_bayes") : 0.0;
}

// Without a given prior, each category starts with one pseudo-count, so unseen categories do not
// get probability 0.
double VProbModelCat::fit_bayes(const VArray& data, unsigned int k)
{
    return fit_counts(entries_of(data), k, std::vector<double>(k, 1.0), 0.0, "fit_bayes");
}

double VProbModelCat::fit_bayes(const std::vector<unsigned int>& data, unsigned int k)
{
    return fit_counts(entries_of(data), k, std::vector<double>(k, 1.0), 0.0, "fit_bayes");
}

// The negated test also catches NaN, for which both comparisons are false. A bad entry is reported
// and yields -1.0, which the summing callers add like any other term.
double VProbModelCat::log_prob_of_entry(double entry) const
{
    if (!(entry >= 0.0 && entry < static_cast<double>(no_categories))) {
        report_diagnostic("VProbModelCat::inq_log_prob - data exceeds number of categories\n");
        return -1.0;
    }
    return log_probabilities(static_cast<int>(static_cast<unsigned int>(entry)));
}

double VProbModelCat::inq_log_prob(unsigned int index) const
{
    return log_prob_of_entry(static_cast<double>(index));
}

// The result is a single row with one value per element, whatever the shape of the input.
VArray VProbModelCat::inq_log_prob(const VArray& data) const
{
    VArray result(1, data.inq_no_elements());
    for (int i = 0; i < data.inq_no_elements(); ++i)
        result(i) = log_prob_of_entry(data(i));
    return result;
}

double VProbModelCat::inq_prob(unsigned int index) const
{
    if (index >= no_categories) {
        report_diagnostic("VProbModelCat::inq_log_prob - data exceeds number of categories\n");
        return -1.0;
    }
    return probabilities(static_cast<int>(index));
}

double VProbModelCat::inq_log_likelihood(const VArray& data) const
{
    double total = 0.0;
    for (int i = 0; i < data.inq_no_elements(); ++i)
        total += log_prob_of_entry(data(i));
    return total;
}

double VProbModelCat::inq_log_likelihood(const std::vector<unsigned int>& data) const
{
    double total = 0.0;
    for (unsigned int entry : data)
        total += log_prob_of_entry(static_cast<double>(entry));
    return total;
}

double VProbModelCat::inq_max_prob() const
{
    return probabilities.inq_max();
}

// The logarithm is increasing, so comparing logs picks the same category as comparing
// probabilities. The strict comparison gives ties to the lowest index.
int VProbModelCat::inq_most_probable() const
{
    int best = 0;
    for (int i = 1; i < log_probabilities.inq_no_elements(); ++i)
        if (log_probabilities(i) > log_probabilities(best))
            best = i;
    return best;
}

unsigned int VProbModelCat::inq_sample() const
{
    // Inverts the cumulative sum: with probabilities 0.2, 0.5, 0.3 and u = 0.65, the sums 0.2 and
    // 0.7 lead to category 1. Because the comparison is strict, a category of probability 0 is not
    // chosen inside the loop.
    const double u = random_unit();
    double cumulative = 0.0;
    for (unsigned int j = 0; j < no_categories; ++j) {
        cumulative += probabilities(static_cast<int>(j));
        if (u < cumulative)
            return j;
    }
    // Reached when rounding leaves the total at or just below u; the last category takes the
    // remainder.
    return no_categories - 1;
}

// A zero or negative n gives an array with no columns, and the loop does not run.
VArrayInt VProbModelCat::inq_samples(int n) const
{
    VArrayInt samples(1, n > 0 ? n : 0);
    for (int i = 0; i < n; ++i)
        *samples.inq_ptr(i) = static_cast<int>(inq_sample());
    return samples;
}

// Writes the count first and the probabilities second, the order Read depends on. The logarithms
// are left out because Read recomputes them.
bool VProbModelCat::Write(VFile& file) const
{
    return file.write(static_cast<int>(no_categories)) && probabilities.Write(file);
}

bool VProbModelCat::Read(VFile& file)
{
    // Reading into locals first means a failed or mismatched read leaves the model as it was.
    std::int32_t k = 0;
    VArray read_probabilities;
    if (!file.read(k) || !read_probabilities.Read(file))
        return false;
    // A count of 0 is accepted with an array of any size; a positive count must equal the number
    // of elements.
    if (k < 0 || (k > 0 && k != read_probabilities.inq_no_elements())) {
        report_diagnostic("VProbModelCat::Read -- the number of categories does not match the probabilities\n");
        return false;
    }
    probabilities = std::move(read_probabilities);
    update_log_probabilities();
    no_categories = static_cast<unsigned int>(k);
    return true;
}

} // namespace OrvixVisionLib
