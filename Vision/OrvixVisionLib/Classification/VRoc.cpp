/*
 * Computes error rates of a two-class scored set by sweeping a threshold upwards through the
 * sorted scores. is_scored_set admits the input and split_sorted separates it; compute then stores
 * the negatives followed by the positives in one array, where n_neg marks the border. The queries
 * point a Walk at the two halves and read its rates as it advances, so each query starts afresh
 * and leaves the stored set unchanged. The static functions take arrays of their own and need no
 * earlier compute. inq_roc_string can also count errors directly at evenly spaced thresholds.
 */
#include "Vision/OrvixVisionLib/Classification/VRoc.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace OrvixVisionLib {

namespace {

// The two groups of a scored set, each sorted ascending.
struct Groups {
    std::vector<double> negatives;
    std::vector<double> positives;
};

// Whether the arrays form a scored set: vectors (a row or a column each) of
// the same length, at least one sample, labels exactly 0 or 1, finite scores.
bool is_scored_set(const VArray& scores, const VArray& labels)
{
    if (scores.is_empty() || labels.is_empty() || !scores.is_vector() || !labels.is_vector())
        return false;
    if (scores.inq_no_elements() != labels.inq_no_elements())
        return false;
    for (int k = 0; k < labels.inq_no_elements(); ++k) {
        if (labels(k) != 0.0 && labels(k) != 1.0)
            return false;
        // std::sort in split_sorted needs a consistent order, which a NaN score would break.
        if (!std::isfinite(scores(k)))
            return false;
    }
    return true;
}

Groups split_sorted(const VArray& scores, const VArray& labels)
{
    Groups groups;
    for (int k = 0; k < labels.inq_no_elements(); ++k)
        (labels(k) == 0.0 ? groups.negatives : groups.positives).push_back(scores(k));
    std::sort(groups.negatives.begin(), groups.negatives.end());
    std::sort(groups.positives.begin(), groups.positives.end());
    return groups;
}

} // namespace

// The walk over N (negatives) and Q (positives), both ascending: i and j
// samples passed, e negatives still above the threshold, g positives at or
// below it.
struct VRoc::Walk {
    // The sweep starts below every score: all negatives are accepted, so e is no_negatives, and no
    // positive is rejected. The pointers are borrowed, so the arrays must outlive the walk.
    Walk(const double* negatives, int no_negatives, const double* positives, int no_positives)
        : N(negatives), n_neg(no_negatives), Q(positives), n_pos(no_positives), e(no_negatives)
    {
    }
    // Moves when the next negative is strictly below the next positive, or when no positive is
    // left; positive_step tests the opposite, so until the end exactly one of the two can move
    // from a given state. On a tie the positive goes first, because passing the negative first
    // would show a state that no threshold reaches. With one negative and one positive both at 2,
    // it would show e = 0 and g = 0, no errors, although a threshold accepts both or neither.
    bool negative_step()
    {
        if (i < n_neg && (j == n_pos || Q[j] > N[i])) {
            ++i;
            --e;
            return true;
        }
        return false;
    }
    bool positive_step()
    {
        if (j < n_pos && (i == n_neg || !(Q[j] > N[i]))) {
            ++j;
            ++g;
            return true;
        }
        return false;
    }
    bool finished() const { return i == n_neg && j == n_pos; }
    // Both rates divide by their group's size, so callers must rule out an empty group first.
    double far() const { return static_cast<double>(e) / n_neg; }
    double frr() const { return static_cast<double>(g) / n_pos; }
    // Runs cycles until FRR reaches FAR, checked after each half-cycle. Both
    // groups must be non-empty: once both are passed FRR is 1 and FAR 0.
    void to_equal_error()
    {
        for (;;) {
            // With negatives 1, 3 and positives 2, 4, passing 1 gives FAR 0.5 and FRR 0; passing 2
            // lifts FRR to 0.5, and the walk stops with i = 1 and j = 1.
            const bool moved_negative = negative_step();
            if (frr() >= far())
                return;
            const bool moved_positive = positive_step();
            if (frr() >= far())
                return;
            if (!moved_negative && !moved_positive)
                return;
        }
    }

    const double* N;
    int n_neg;
    const double* Q;
    int n_pos;
    int i = 0;
    int j = 0;
    int e;
    int g = 0;
};

VRoc::VRoc(const VArray& scores_in, const VArray& labels_in)
{
    compute(scores_in, labels_in);
}

bool VRoc::compute(const VArray& scores_in, const VArray& labels_in)
{
    // Emptied before the check, so a refused set leaves no figures of the previous one behind.
    n = 0;
    n_neg = 0;
    scores.clear();
    labels.clear();
    if (!is_scored_set(scores_in, labels_in)) {
        report_diagnostic("VRoc::VRoc -- incoming arrays must be vectors of matching size\n");
        return false;
    }
    const Groups groups = split_sorted(scores_in, labels_in);
    const int count = labels_in.inq_no_elements();
    scores = VArray(1, count);
    labels = VArray(1, count);
    int k = 0;
    for (double s : groups.negatives)
        scores(k++) = s;
    // Only the positives get a label written; the 0 of the negatives relies on a new VArray being
    // zero-filled.
    for (double s : groups.positives) {
        labels(k) = 1.0;
        scores(k++) = s;
    }
    n = count;
    n_neg = static_cast<int>(groups.negatives.size());
    return true;
}

bool VRoc::has_both_classes(const char* message) const
{
    if (n == 0) {
        report_diagnostic("%s", message);
        return false;
    }
    if (n_neg == 0 || n_neg == n) {
        report_diagnostic("VRoc -- the set holds only %s: no equal error point\n", n_neg == 0 ? "positives" : "negatives");
        return false;
    }
    return true;
}

int VRoc::walk_to_equal_error(double& far, double& frr)
{
    const double* data = scores.inq_data_ptr();
    Walk walk(data, n_neg, data + n_neg, n - n_neg);
    walk.to_equal_error();
    far = walk.far();
    frr = walk.frr();
    // i counts the negatives passed, so as an index into scores it names the lowest negative not
    // yet passed, or the lowest positive once all negatives are passed. Both groups are non-empty,
    // so it stays below n.
    return walk.i;
}

double VRoc::GetERR()
{
    if (!has_both_classes("VRoc:GetERR -- must call ApplyClassifierToSet before can retrieve stats\n"))
        return -1.0;
    double far = 0.0;
    double frr = 0.0;
    const int index = walk_to_equal_error(far, frr);
    report_message("Threshold = %f\n", scores(index));
    report_message("False alarm rate = %f\n", far);
    report_message("False reject rate = %f\n", frr);
    return (far + frr) * 0.5;
}

double VRoc::inq_err_threshold()
{
    if (!has_both_classes("VRoc:GetERR -- must call ApplyClassifierToSet before can retrieve stats\n"))
        return -1.0;
    double far = 0.0;
    double frr = 0.0;
    const double threshold = scores(walk_to_equal_error(far, frr));
    report_message("Threshold = %f\n", threshold);
    return threshold;
}

double VRoc::inq_frr(double far)
{
    // Written as a negated range test so that NaN is refused too.
    if (!(far > 0.0 && far < 1.0)) {
        report_diagnostic("VRoc::inq_frr -- desired false acceptance rate is not within the range (0,1)\n");
        return -1.0;
    }
    if (!has_both_classes("VRoc:inq_frr -- must call ApplyClassifierToSet before can retrieve stats\n"))
        return -1.0;
    const double* data = scores.inq_data_ptr();
    Walk walk(data, n_neg, data + n_neg, n - n_neg);
    while (!walk.finished()) {
        const bool moved_negative = walk.negative_step();
        // FAR changes only when a negative is passed, so it is tested only then. With negatives 1,
        // 2, 3, 4, positives 2.5, 5 and far 0.3, passing 1 and 2 leaves FAR at 0.5, passing 2.5
        // raises FRR to 0.5, and passing 3 gives FAR 0.25, so the answer is 0.5. FAR is 0 after
        // the last negative, so the walk returns here at the latest then.
        if (moved_negative && walk.far() <= far)
            return walk.frr();
        const bool moved_positive = walk.positive_step();
        if (!moved_negative && !moved_positive)
            break;
    }
    return walk.frr();
}

VString VRoc::inq_roc_string(int points)
{
    VString text("Threshold\tfrr\t\tfar\n");
    if (!has_both_classes("VRoc:inq_roc_string -- must call classify_many before can retrieve stats\n"))
        return text;
    const double* data = scores.inq_data_ptr();
    // The array is two sorted runs, not one, so its first and last entries need not be the
    // extremes.
    const double lo = *std::min_element(data, data + n);
    const double hi = *std::max_element(data, data + n);
    const int n_pos = n - n_neg;
    if (points == 0 || points == 1 || points == 2 || points < 0 || lo == hi) {
        // The exact table: one line for every sample passed.
        Walk walk(data, n_neg, data + n_neg, n_pos);
        while (!walk.finished()) {
            // The step has already advanced i, so the score just passed is at i - 1, and the rates
            // on the line include it.
            if (walk.negative_step())
                text.append(VString::format("%f\t%f\t%f\n", walk.N[walk.i - 1], walk.frr(), walk.far()));
            if (walk.positive_step())
                text.append(VString::format("%f\t%f\t%f\n", walk.Q[walk.j - 1], walk.frr(), walk.far()));
        }
        return text;
    }
    // points is at least 3 here, so the divisor is positive. With points 6 and scores from 0 to 1
    // the step is 0.25 and the lines run from 0 to 1.25, six in all.
    const double step = (hi - lo) / (points - 2);
    // The thresholds run from lo in steps until one step past hi; the count
    // bound guards against rounding in the running sum.
    double t = lo;
    for (int line = 0; t <= hi + step && line <= points + 1; ++line, t += step) {
        // Both comparisons are strict, so a score equal to t counts as an error in neither group.
        int false_accepts = 0;
        for (int k = 0; k < n_neg; ++k)
            false_accepts += data[k] > t ? 1 : 0;
        int false_rejects = 0;
        for (int k = n_neg; k < n; ++k)
            false_rejects += data[k] < t ? 1 : 0;
        text.append(VString::format("%f\t%.12f\t%.12f\n", t, static_cast<double>(false_rejects) / n_pos,
                                    static_cast<double>(false_accepts) / n_neg));
    }
    return text;
}

double VRoc::compute_percent_correct(const VArray& scores_in, const VArray& labels_in, double threshold)
{
    if (!is_scored_set(scores_in, labels_in)) {
        report_diagnostic("VRoc::compute_percent_correct -- problem with input arguments\n");
        return 0.0;
    }
    const int count = labels_in.inq_no_elements();
    int correct = 0;
    for (int k = 0; k < count; ++k) {
        const bool positive = labels_in(k) == 1.0;
        // The threshold itself belongs to the negative side: at threshold 2, a score of 2 is
        // correct for label 0 and wrong for label 1.
        correct += (positive ? scores_in(k) > threshold : scores_in(k) <= threshold) ? 1 : 0;
    }
    return 100.0 * correct / count;
}

double VRoc::compute_equal_error_percent(const VArray& scores_in, const VArray& labels_in)
{
    if (!is_scored_set(scores_in, labels_in)) {
        report_diagnostic("VRoc::compute_equal_error_percent -- problem with input arguments\n");
        return 0.0;
    }
    const Groups groups = split_sorted(scores_in, labels_in);
    if (groups.negatives.empty() || groups.positives.empty()) {
        report_diagnostic("VRoc::compute_equal_error_percent -- the set holds only one class: no equal error point\n");
        return -1.0;
    }
    Walk walk(groups.negatives.data(), static_cast<int>(groups.negatives.size()), groups.positives.data(),
              static_cast<int>(groups.positives.size()));
    walk.to_equal_error();
    // This is 100 times one minus the mean of the two rates: FRR 0.5 and FAR 0.25 give 62.5. Each
    // class weighs the same, whatever its size.
    return 100.0 - 50.0 * (walk.frr() + walk.far());
}

double VRoc::compute_best_error_percent(const VArray& scores_in, const VArray& labels_in)
{
    if (!is_scored_set(scores_in, labels_in)) {
        report_diagnostic("VRoc::compute_best_error_percent -- problem with input arguments\n");
        return 0.0;
    }
    const Groups groups = split_sorted(scores_in, labels_in);
    Walk walk(groups.negatives.data(), static_cast<int>(groups.negatives.size()), groups.positives.data(),
              static_cast<int>(groups.positives.size()));
    // e + g is the number of wrong samples at the current threshold, and the start, with
    // everything accepted, is a candidate too. Negatives 1, 3 and positives 2, 4 give the counts
    // 2, 1, 2, 1, 2, so the best is 1 wrong of 4, or 75 percent. No rate is computed here, so a
    // one-class set works as well and gives 100.
    int smallest = walk.e + walk.g;
    while (!walk.finished()) {
        if (walk.negative_step())
            smallest = std::min(smallest, walk.e + walk.g);
        if (walk.positive_step())
            smallest = std::min(smallest, walk.e + walk.g);
    }
    const int count = labels_in.inq_no_elements();
    return (count - smallest) * 100.0 / count;
}

} // namespace OrvixVisionLib
