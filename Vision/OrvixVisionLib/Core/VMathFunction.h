#pragma once

namespace OrvixVisionLib {

class VArray;

class VMathFunction
{
public:
    // The weighted mean of the values after trimming trim_alpha of the
    // normalised weight from each end of the sorted values. trim_alpha of
    // 0.5 or more reports and gives the plain mean; a negative one trims
    // nothing.
    static double trimmed_weighted_mean(const VArray& values, const VArray& weights, double trim_alpha);
};

// Takes up to amount in total out of values[order[i]], walking order from its
// first entry (from_front) or from its last; never passes either end.
void take_amount_in_order(const VArray& order, VArray& values, double amount, bool from_front);

} // namespace OrvixVisionLib
