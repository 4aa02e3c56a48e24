/*
 * Computes a weighted mean that is less swayed by extreme values. Weights are scaled to sum to 1,
 * reduced from both ends of the sorted order, and then used for the mean.
 */
#include "Vision/OrvixVisionLib/Core/VMathFunction.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

namespace OrvixVisionLib {

void take_amount_in_order(const VArray& order, VArray& values, double amount, bool from_front)
{
    // Written as a negation so that NaN also returns here.
    if (!(amount > 0))
        return;
    const int n = order.inq_no_elements();
    double taken = 0.0;
    for (int step = 0; step < n && taken < amount; ++step) {
        const int k = static_cast<int>(order(from_front ? step : n - 1 - step));
        if (k < 0 || k >= values.inq_no_elements())
            continue;
        const double remainder = amount - taken;
        if (values(k) > remainder) {
            values(k) -= remainder;
            return;
        }
        taken += values(k);
        values(k) = 0.0;
    }
}

double VMathFunction::trimmed_weighted_mean(const VArray& values, const VArray& weights, double trim_alpha)
{
    if (trim_alpha >= 0.5) {
        report_diagnostic(
            "VMathFunction::trimmed_weighted_mean - incorrect trim_alpha value - outputting unweighted mean\n");
        return values.inq_mean();
    }
    VArray w = weights / weights.inq_sum();
    const VArray order = values.inq_sort_index();
    // Values 10, 20, 30, 40 with equal weights and trim 0.3: each pass zeroes an outer 0.25 and
    // takes 0.05 from its neighbour, leaving 0, 0.2, 0.2, 0 and a mean of 25.
    take_amount_in_order(order, w, trim_alpha, true);
    take_amount_in_order(order, w, trim_alpha, false);
    double weighted = 0.0;
    double total = 0.0;
    const int n = values.inq_no_elements() < w.inq_no_elements() ? values.inq_no_elements() : w.inq_no_elements();
    for (int k = 0; k < n; ++k) {
        weighted += w(k) * values(k);
        total += w(k);
    }
    // Trimming leaves total below 1, so the sum must be divided by it.
    return weighted / total;
}

} // namespace OrvixVisionLib
