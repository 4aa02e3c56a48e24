#include "Vision/OrvixVisionLib/Segmentation/VMaskContours.h"

#include "Vision/OrvixVisionLib/Arrays/VCharCompressedArray.h"

#include <cstddef>
#include <cstdint>

namespace OrvixVisionLib {

namespace {

// Neighbour steps, clockwise from east (x to the right, y downward).
constexpr int step_x[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int step_y[8] = {0, 1, 1, 1, 0, -1, -1, -1};

// The raster of one trace: the mask's bytes (non-zero inside) and one label a
// pixel: 0 not yet met, -1 a background pixel met while tracing, k > 0 a pixel
// of the area of outer outline k.
class MaskTracer
{
public:
    MaskTracer(const unsigned char* bytes_in, int rows_in, int cols_in)
        : bytes(bytes_in), rows(rows_in), cols(cols_in),
          labels(static_cast<std::size_t>(rows_in) * static_cast<std::size_t>(cols_in), 0)
    {
    }

    bool inside(int x, int y) const { return bytes[index(x, y)] != 0; }
    int& label(int x, int y) { return labels[index(x, y)]; }

    // Follows the outline through (x0, y0), looking first in direction start
    // and turning clockwise past background; after each move it looks two
    // steps back anticlockwise. Pixels that already carry the outline's label
    // are walked through but not added again.
    VContour trace(int x0, int y0, int start)
    {
        VContour contour(true);
        contour.append_point(VPoint2D(x0, y0));
        const int own = label(x0, y0);
        int x = x0, y = y0, d = start;
        // Every (pixel, direction) state occurs at most once before the walk
        // returns to its start; the bound only guards against a mask that
        // changes under the walk.
        const std::int64_t limit = 8 * static_cast<std::int64_t>(rows) * cols + 8;
        for (std::int64_t steps = 0; steps < limit; ++steps) {
            const int nx = x + step_x[d], ny = y + step_y[d];
            if (nx < 0 || ny < 0 || nx >= cols || ny >= rows) {
                d = (d + 1) % 8;
            } else if (!inside(nx, ny)) {
                label(nx, ny) = -1;
                d = (d + 1) % 8;
            } else {
                x = nx;
                y = ny;
                if (label(x, y) != own)
                    contour.append_point(VPoint2D(x, y));
                label(x, y) = own;
                d = (d + 6) % 8;
            }
            if (x == x0 && y == y0 && d == start)
                break;
        }
        return contour;
    }

    const unsigned char* bytes;
    int rows;
    int cols;

private:
    std::size_t index(int x, int y) const
    {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(x);
    }

    std::vector<int> labels;
};

} // namespace

VContourVec trace_mask_contours(const VCharCompressedArray& mask, VContourVec* outer, std::vector<VContourVec>* holes)
{
    const VImage& image = mask.inq_cropped_data();
    const int rows = image.inq_no_rows();
    const int cols = image.inq_no_cols();

    VContourVec outers;
    std::vector<VContourVec> hole_lists;
    if (rows > 0 && cols > 0 && image.inq_no_layers() > 0) {
        MaskTracer tracer(image.inq_data_ptr(), rows, cols);
        int counter = 0;
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < cols; ++x) {
                if (!tracer.inside(x, y))
                    continue;
                if (tracer.label(x, y) == 0 && (y == 0 || !tracer.inside(x, y - 1))) {
                    tracer.label(x, y) = ++counter;
                    outers.append_contour(tracer.trace(x, y, 7));
                    hole_lists.emplace_back();
                }
                // The same pixel may also lie above a hole that no outline
                // reached: the hole starts here too, or its lower edge would
                // later be taken for the outline of another area.
                if (y + 1 < rows && !tracer.inside(x, y + 1) && tracer.label(x, y + 1) == 0) {
                    // A pixel inside an area that no outline has reached yet
                    // takes the label of its area: that of the nearest
                    // labelled pixel to its left in the same run, which lies
                    // on an outline of the area traced earlier in the scan.
                    if (tracer.label(x, y) <= 0) {
                        int owner = 0;
                        for (int k = x - 1; k >= 0 && tracer.inside(k, y) && owner <= 0; --k)
                            owner = tracer.label(k, y);
                        if (owner <= 0)
                            owner = counter;
                        tracer.label(x, y) = owner;
                        if (x > 0 && tracer.inside(x - 1, y) && tracer.label(x - 1, y) == 0)
                            tracer.label(x - 1, y) = owner;
                    }
                    const int owner = tracer.label(x, y);
                    VContour hole = tracer.trace(x, y, 3);
                    if (owner >= 1 && owner <= static_cast<int>(hole_lists.size()))
                        hole_lists[static_cast<std::size_t>(owner - 1)].append_contour(hole);
                }
            }
        }
    }

    const VPoint2D origin(mask.inq_roi().inq_leftmost(), mask.inq_roi().inq_topmost());
    if (rows > 0 && cols > 0) {
        outers += origin;
        for (VContourVec& list : hole_lists)
            list += origin;
    }
    VContourVec all = outers;
    for (const VContourVec& list : hole_lists)
        all.append(list);
    if (outer)
        *outer = outers;
    if (holes)
        *holes = hole_lists;
    return all;
}

} // namespace OrvixVisionLib
