#pragma once

#include <cstddef>
#include <vector>

namespace OrvixVisionLib {

class VArray;

// The working set of a stage-wise boosted fit: every sample's coordinates
// (as the model maps them, row-major, one row of d values per sample), its
// target and the summed output of the stages already fitted.
struct VBoostSampleSet {
    // How a deviation from the mean becomes a coordinate: multiplied by the
    // dimension's factor, or divided by it (a factor of 0 then gives 0).
    enum class Scaling { multiply, divide };

    // Fills the set from d x n data: coordinate j of a sample is
    // (x_j - means_j) scaled by factors_j. Targets are the n label values as
    // given; the cache starts at 0.
    void assign(const VArray& data, const VArray& labels, const std::vector<double>& means,
                const std::vector<double>& factors, Scaling scaling);
    // One coordinate as assign makes it.
    static double coordinate(double x, double mean, double factor, Scaling scaling)
    {
        if (scaling == Scaling::multiply)
            return (x - mean) * factor;
        return factor == 0.0 ? 0.0 : (x - mean) / factor;
    }
    void clear();
    const double* inq_sample(int i) const { return coordinates.data() + static_cast<std::size_t>(i) * d; }

    int n = 0;
    int d = 0;
    std::vector<double> coordinates;
    std::vector<double> targets;
    std::vector<double> cached;
};

} // namespace OrvixVisionLib
