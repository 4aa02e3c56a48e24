#pragma once

#include <cstdint>

namespace OrvixVisionLib {

class VArray;

// Helpers shared by the regressors that fit on standardised data and keep
// their model in side files.
class VRegressStandardiser
{
public:
    // means and scales become R x 1 (per-row mean and spread about it, 1/N
    // normalisation); out = (data - mean) / scale row by row. A row without
    // spread is scaled by 1, so constant features and targets stay finite.
    static void standardise_rows(const VArray& data, VArray& means, VArray& scales, VArray& out);
    // A 2-D array of exactly rows x cols.
    static bool has_shape(const VArray& array, int rows, int cols);
    // Every element above zero.
    static bool all_positive(const VArray& array);
    // A configuration value as a count: truncated toward zero, negative and
    // not-finite values give 0, huge ones the largest count.
    static uint32_t to_count(double value);
};

} // namespace OrvixVisionLib
