#pragma once

#include <vector>

namespace OrvixVisionLib {

class VArray;

// The rows x columns array of vertical offsets from one height per column:
// element (j, i) = heights[i] - j. A column not marked found takes the
// height of the nearest column that is (the left one on ties); the array is
// all zero when no column is found. Rows below 0 count as 0.
VArray column_offset_array(std::vector<double> heights, const std::vector<char>& found, int rows);

} // namespace OrvixVisionLib
