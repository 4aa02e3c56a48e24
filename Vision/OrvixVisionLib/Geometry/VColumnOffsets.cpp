/*
 * Fills gaps in a per-column height profile from the nearest found column, then spreads the
 * profile down the rows, one less per row.
 */
#include "Vision/OrvixVisionLib/Geometry/VColumnOffsets.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"

#include <algorithm>

namespace OrvixVisionLib {

VArray column_offset_array(std::vector<double> heights, const std::vector<char>& found, int rows)
{
    const int cols = static_cast<int>(heights.size());
    VArray result(std::max(rows, 0), cols);
    if (rows <= 0 || cols == 0)
        return result;
    int nearest = -1;
    for (int i = 0; i < cols; ++i) {
        if (found[static_cast<std::size_t>(i)]) {
            nearest = i;
            continue;
        }
        int right = i + 1;
        while (right < cols && !found[static_cast<std::size_t>(right)])
            ++right;
        int source = -1;
        // With columns 0 and 4 found, column 2 is 2 from both and takes 0; column 3 takes 4.
        if (nearest >= 0 && (right >= cols || i - nearest <= right - i))
            source = nearest;
        else if (right < cols)
            source = right;
        // source stays -1 only when no column is found, so the untouched result is returned.
        if (source < 0)
            return result;
        heights[static_cast<std::size_t>(i)] = heights[static_cast<std::size_t>(source)];
    }
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i)
            result(j, i) = heights[static_cast<std::size_t>(i)] - j;
    return result;
}

} // namespace OrvixVisionLib
