#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"

#include <vector>

namespace OrvixVisionLib {

class VArrayInt;
class VFile;
class VProbModelDir;

// The categorical distribution: the probabilities of the categories with
// their logarithms. They are stored as given, not normalised.
//
// Data handed to the fits and lookups is a vector of category indices, either
// a VArray (entries truncated to unsigned integers) or a list of unsigned
// integers. The fits report entries outside 0 ... K - 1 and leave them out of
// the counts; the lookups report them and count -1 in their place.
class VProbModelCat
{
public:
    // K = 0, both arrays 1 x 1 holding 0.
    VProbModelCat();
    // K = 1 with probability 1 (log probability 0).
    static VProbModelCat one_category();

    // A row or column vector becomes the probabilities; anything else reports
    // and changes nothing.
    bool set(const VArray& probabilities_in);
    const VArray& inq_probabilities() const { return probabilities; }
    const VArray& inq_log_probabilities() const { return log_probabilities; }
    unsigned int inq_no_categories() const { return no_categories; }

    // Fits with K categories; each answers inq_log_likelihood(data) under the
    // new probabilities. ML: p_j = n_j / N; MAP under a Dirichlet prior a:
    // p_j = (a_j + n_j - 1) / (A + N - K); Bayes: the posterior mean
    // (a_j + n_j) / (A + N), without a prior (1 + n_j) / (K + N).
    double fit_ml(const VArray& data, unsigned int k);
    double fit_ml(const std::vector<unsigned int>& data, unsigned int k);
    double fit_map(const VArray& data, unsigned int k, const VProbModelDir& prior);
    double fit_map(const std::vector<unsigned int>& data, unsigned int k, const VProbModelDir& prior);
    double fit_bayes(const VArray& data, unsigned int k, const VProbModelDir& prior);
    double fit_bayes(const std::vector<unsigned int>& data, unsigned int k, const VProbModelDir& prior);
    double fit_bayes(const VArray& data, unsigned int k);
    double fit_bayes(const std::vector<unsigned int>& data, unsigned int k);

    double inq_log_prob(unsigned int index) const;
    // 1 x N: the log probability of each entry, in order.
    VArray inq_log_prob(const VArray& data) const;
    double inq_prob(unsigned int index) const;
    double inq_log_likelihood(const VArray& data) const;
    double inq_log_likelihood(const std::vector<unsigned int>& data) const;
    double inq_max_prob() const;
    // The index of the largest log probability, the first one on ties.
    int inq_most_probable() const;

    // A draw u in [0, 1) from the calling thread's generator: the first
    // category whose running sum of probabilities exceeds u, else K - 1.
    unsigned int inq_sample() const;
    // 1 x n of draws in draw order.
    VArrayInt inq_samples(int n) const;

    // K as a 4-byte int, then the probabilities in the array's file form. Read
    // refuses (false, model unchanged) a form whose K (when not 0) disagrees with the
    // probabilities it holds.
    bool Write(VFile& file) const;
    bool Read(VFile& file);

private:
    // Counts the entries into K bins (entries outside are reported under the
    // operation's name and skipped), then stores p_j = (a_j + n_j + offset) /
    // (A + N + K * offset) with a_j = prior_j, A = their sum.
    double fit_counts(const std::vector<double>& entries, unsigned int k, const std::vector<double>& prior,
                      double offset, const char* operation);
    double log_prob_of_entry(double entry) const;
    void update_log_probabilities();

    VArray probabilities;
    VArray log_probabilities;
    unsigned int no_categories = 0;
};

} // namespace OrvixVisionLib
