#pragma once

#include <cstdint>
#include <vector>

namespace OrvixVisionLib {

class VArray;
class VFile;

// The logistic gate shared by the trees whose nodes split on a hyperplane:
// weights w over a sample extended by a leading 1 (w_0 the bias), a sample
// going right when w . [1; x] > 0. The trees fit the gate on samples scaled
// to unit spread per element and store it for raw samples.
class VTreeLogisticGate
{
public:
    // w . x over the weights' length (x at least as long).
    static double activation(const VArray& weights, const VArray& x);
    // 1 / (1 + e^-a) clamped to [1e-10, 0.9999999999].
    static double probability(double a);
    // The derivative of probability(a): e^-a p^2, and 0 where the clamp holds.
    static double probability_slope(double a);
    // The side of a sample that carries the leading 1 (as many elements as
    // weights) or not (one fewer); false without weights or for any other
    // length.
    static bool goes_right(const VArray& weights, const VArray& x);
    // k scale factors: 1 for element 0, 1 / sigma_i for element i of the
    // samples (1 where sigma is 0 or not a number).
    static VArray input_scales(const std::vector<VArray>& samples, int k);
    // Every sample multiplied element by element by the scales.
    static void scale(std::vector<VArray>& samples, const VArray& scales);
    // The gate record: the weights' double array record (empty for a node
    // that never fitted one).
    static bool write(VFile& file, const VArray& weights);
    // Reads a record; false, weights unchanged, for one that is damaged or
    // holds values that are not finite.
    static bool read(VFile& file, VArray& weights);
    // Whether weights suit a node of dims inputs: a vector of dims + 1, or
    // none when the node need not decide (a leaf).
    static bool fits(const VArray& weights, uint32_t dims, bool required);
};

} // namespace OrvixVisionLib
