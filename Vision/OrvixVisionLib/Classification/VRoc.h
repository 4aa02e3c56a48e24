#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VString.h"

namespace OrvixVisionLib {

// Receiver-operating-characteristic figures of a scored two-class set:
// label 0 marks a negative, label 1 a positive, and a score above the
// threshold accepts a sample as class 1. The false-acceptance rate (FAR) is
// the share of negatives accepted, the false-reject rate (FRR) the share of
// positives rejected.
//
// The figures come from one walk over both groups sorted ascending, always
// passing the smaller score first and, on equal scores, the positive before
// the negative. A set that lacks one of the classes has no crossing of the
// two rates: its queries report and answer -1.
class VRoc
{
public:
    VRoc() = default;
    // compute (scores, labels).
    VRoc(const VArray& scores, const VArray& labels);

    // Keeps the scores and labels, negatives first. Both must be vectors (a
    // row or a column each) of the same length, the labels exactly 0 or 1 and the scores
    // finite; otherwise the set is refused (reported) and the object is left
    // empty.
    bool compute(const VArray& scores, const VArray& labels);
    bool is_empty() const { return n == 0; }
    int inq_no_samples() const { return n; }
    int inq_no_negatives() const { return n_neg; }

    // The equal error rate as a fraction, (FAR + FRR) / 2 at the first point
    // of the walk where FRR reaches FAR; the threshold and both rates go out
    // as message lines. -1 (reported) for an empty or one-class set.
    double GetERR();
    // The score at that point (reported as a message line); -1 as above.
    double inq_err_threshold();
    // The FRR at the first point of the walk where FAR is at most far, far in
    // the open interval (0, 1); -1 (reported) otherwise or as above.
    double inq_frr(double far);
    // "Threshold\tfrr\t\tfar\n" and the table: with points 0, or with 1 or 2
    // points, or over scores that are all equal, one line per sample of the
    // walk ("%f\t%f\t%f\n": score, FRR, FAR); otherwise points sampled
    // thresholds from the lowest to the highest score ("%f\t%.12f\t%.12f\n").
    // Only the header (reported) for an empty or one-class set.
    VString inq_roc_string(int points);

    // Percentages of a scored set. The labels must all be exactly 0 or 1 and
    // both arrays non-empty vectors of the same length; otherwise 0 (reported).
    // Samples correct at the threshold: label 0 at or below, label 1 above.
    static double compute_percent_correct(const VArray& scores, const VArray& labels, double threshold);
    // The percent correct at the equal-error point; -1 (reported) for a
    // one-class set.
    static double compute_equal_error_percent(const VArray& scores, const VArray& labels);
    // The best percent correct over all thresholds.
    static double compute_best_error_percent(const VArray& scores, const VArray& labels);

private:
    // The state of the threshold walk.
    struct Walk;
    // Both classes present; otherwise reports the message and false.
    bool has_both_classes(const char* message) const;
    // Walks to the equal-error point; the index of the stored score there.
    int walk_to_equal_error(double& far, double& frr);

    VArray scores;
    VArray labels;
    int n = 0;
    int n_neg = 0;
};

} // namespace OrvixVisionLib
