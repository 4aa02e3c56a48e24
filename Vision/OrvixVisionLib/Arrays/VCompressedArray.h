#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"

namespace OrvixVisionLib {

class VFile;

// A double array of an image's size held only over an axis-aligned region
// of interest (ROI): the rectangle of the whole array (the original
// rectangle), the ROI inside it and the values of the ROI (rows = ROI
// height, columns = ROI width, any number of layers). The double twin of
// VCharCompressedArray; distance maps of constraint regions live in one.
//
// Image position (row, col) is cropped position (row - top, col - left) with
// top and left the ROI's topmost and leftmost coordinates, each difference
// truncated toward zero. The data must have the ROI's size (the truncated
// bottom minus the truncated top rows, likewise columns): the constructors
// and read refuse other data (reported; the object then holds no data), so
// inq and set never reach outside the values.
class VCompressedArray
{
public:
    // No data; both rectangles 0 x 0 at the origin.
    VCompressedArray();
    // Copies of the three. A ROI outside the original rectangle or a
    // rectangle with a non-zero angle is reported and stored all the same.
    VCompressedArray(const VArray& cropped_data_in, const VRect& roi_in, const VRect& original_rect_in);
    // The original rectangle is the array's (cols x rows at the origin); the
    // data are the array's values under the ROI.
    VCompressedArray(const VArray& full, const VRect& roi_in);

    // The stored value; outside the ROI "VCompressedArray::inq: index outside
    // of ROI" is reported and 0.0 returned.
    double inq(unsigned row, unsigned col, unsigned layer) const;
    // Inside the ROI the value is stored; outside "VCompressedArray::set:
    // Point outside of image" is reported and nothing changes.
    void set(unsigned row, unsigned col, unsigned layer, double value);
    void set(unsigned row, unsigned col, double value) { set(row, col, 0, value); }

    VRect inq_original_rect() const { return original_rect; }
    VRect inq_roi() const { return roi; }
    // (leftmost x, topmost y) of the ROI, valid.
    VPoint2D inq_roi_origin() const;
    // The box from the ROI's first pixel to its last: top-left to
    // bottom-right minus (1, 1).
    VRect inq_roi_box() const;
    const VArray& inq_cropped_data() const { return cropped_data; }
    // The full array of the original rectangle with zeros outside the ROI;
    // empty when the original rectangle has no width.
    VArray decompress() const;

    // File form: the original rectangle and the ROI (VRect file forms), then
    // the data (VArray file form). read starts from empty members and
    // refuses data of another size than the ROI's.
    bool write(VFile& file) const;
    bool read(VFile& file);

private:
    // The cropped element of an image position; false outside the ROI or
    // the data.
    bool to_cropped(unsigned row, unsigned col, unsigned layer, int& index) const;
    // The data have the ROI's rows and columns.
    bool data_fit_roi() const;
    // Reports and drops data that do not fit the ROI.
    void refuse_misfit_data(const char* method);

    VRect original_rect;
    VRect roi;
    VArray cropped_data;
};

} // namespace OrvixVisionLib
