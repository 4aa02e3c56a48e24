/*
 * Turns a data set with one sample per column into contiguous rows, one per sample, so that a fit
 * can walk a sample's coordinates through inq_sample.
 */
#include "Vision/OrvixVisionLib/Learning/VBoostSampleSet.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"

namespace OrvixVisionLib {

// means and factors need at least d entries and labels at least n; none of this is checked.
void VBoostSampleSet::assign(const VArray& data, const VArray& labels, const std::vector<double>& means,
                             const std::vector<double>& factors, Scaling scaling)
{
    d = data.inq_no_rows();
    n = data.is_empty() ? 0 : data.inq_no_cols();
    coordinates.assign(static_cast<std::size_t>(n) * d, 0.0);
    targets.assign(static_cast<std::size_t>(n), 0.0);
    cached.assign(static_cast<std::size_t>(n), 0.0);
    for (int i = 0; i < n; ++i) {
        // With d = 3, sample 2 starts at element 6.
        double* row = coordinates.data() + static_cast<std::size_t>(i) * d;
        for (int j = 0; j < d; ++j)
            row[j] = coordinate(data(j, i), means[static_cast<std::size_t>(j)], factors[static_cast<std::size_t>(j)],
                                scaling);
        targets[static_cast<std::size_t>(i)] = labels(i);
    }
}

void VBoostSampleSet::clear()
{
    n = 0;
    d = 0;
    coordinates.clear();
    // Only the n x d block is asked to give back its memory; the two shorter vectors keep their
    // capacity.
    coordinates.shrink_to_fit();
    targets.clear();
    cached.clear();
}

} // namespace OrvixVisionLib
