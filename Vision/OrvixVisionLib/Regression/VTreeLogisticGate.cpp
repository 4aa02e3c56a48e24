/*
 * Evaluates, scales and stores the hyperplane gate without keeping any state of its own. A tree
 * scales its samples with input_scales and scale, fits weights through activation, probability and
 * probability_slope, and later routes samples with goes_right. Weights and samples passed together
 * must be in the same units.
 */
#include "Vision/OrvixVisionLib/Regression/VTreeLogisticGate.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"

#include <algorithm>
#include <cmath>

namespace OrvixVisionLib {

double VTreeLogisticGate::activation(const VArray& weights, const VArray& x)
{
    const int n = weights.inq_no_elements();
    double a = 0.0;
    for (int i = 0; i < n; ++i)
        a += weights(i) * x(i);
    return a;
}

double VTreeLogisticGate::probability(double a)
{
    // For a very negative a, the exponential overflows to infinity and the quotient becomes 0,
    // which the clamp lifts to 1e-10.
    return std::clamp(1.0 / (1.0 + std::exp(-a)), 0.0000000001, 0.9999999999);
}

double VTreeLogisticGate::probability_slope(double a)
{
    const double p = probability(a);
    // The cost is flat where the clamp holds: a non-zero slope there would
    // mislead the line search.
    return 1.0 / (1.0 + std::exp(-a)) == p ? std::exp(-a) * p * p : 0.0;
}

bool VTreeLogisticGate::goes_right(const VArray& weights, const VArray& x)
{
    const int n = weights.inq_no_elements();
    if (n == 0)
        return false;
    // Weights (-3, 1) send both (1, 5) and the bare (5) right, as a = 2. A length that fits
    // neither form leaves a at 0, and 0 counts as left.
    double a = 0.0;
    if (x.inq_no_elements() == n) {
        a = activation(weights, x);
    } else if (x.inq_no_elements() == n - 1) {
        a = weights(0);
        for (int i = 0; i < n - 1; ++i)
            a += weights(i + 1) * x(i);
    }
    return a > 0.0;
}

VArray VTreeLogisticGate::input_scales(const std::vector<VArray>& samples, int k)
{
    VArray scales(k, 1);
    scales(0) = 1.0;
    const double n = static_cast<double>(samples.size());
    for (int i = 1; i < k; ++i) {
        double mean = 0.0;
        double square = 0.0;
        for (const VArray& x : samples) {
            mean += x(i) / n;
            square += x(i) * x(i) / n;
        }
        const double s = std::sqrt(square - mean * mean);
        // Values 2 and 6 have mean 4 and mean square 20, so s = 2 and the scale is 0.5. For a
        // constant element, rounding can make the difference negative and its root NaN.
        scales(i) = (std::isfinite(s) && s != 0.0) ? 1.0 / s : 1.0;
    }
    return scales;
}

void VTreeLogisticGate::scale(std::vector<VArray>& samples, const VArray& scales)
{
    for (VArray& x : samples)
        for (int i = 0; i < x.inq_no_elements() && i < scales.inq_no_elements(); ++i)
            x(i) *= scales(i);
}

bool VTreeLogisticGate::write(VFile& file, const VArray& weights)
{
    return file.write(weights);
}

bool VTreeLogisticGate::read(VFile& file, VArray& weights)
{
    VArray read_weights;
    if (!file.read(read_weights) || !read_weights.inq_is_finite())
        return false;
    weights = std::move(read_weights);
    return true;
}

bool VTreeLogisticGate::fits(const VArray& weights, uint32_t dims, bool required)
{
    const int n = weights.inq_no_elements();
    // The count alone is not enough: for three inputs, a 2 by 2 matrix also has four elements.
    const bool shaped = weights.inq_no_rows() == 1 || weights.inq_no_cols() == 1;
    if (n == 0)
        return !required;
    return shaped && n == static_cast<int>(dims) + 1;
}

} // namespace OrvixVisionLib
