/*
 * Keeps the values of a double array only under a rectangle and answers in the coordinates of the
 * whole array. The data constructors and read check through data_fit_roi that the truncated extent
 * of the ROI matches the rows and columns held. inq and set reach a value through to_cropped,
 * which turns an image position into a flat index or refuses it; decompress lays the held block
 * onto zeros.
 */
#include "Vision/OrvixVisionLib/Arrays/VCompressedArray.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"

#include <cmath>

namespace OrvixVisionLib {

namespace {

// The integer rows (columns) a ROI spans: truncated end minus truncated start.
long long span(double first, double last)
{
    // Casting a NaN or infinite edge to an integer is undefined, so -1 is returned, which matches
    // no row or column count.
    if (!std::isfinite(first) || !std::isfinite(last))
        return -1;
    // Each edge is truncated before subtracting, which can differ from truncating the height:
    // edges 2.5 and 6.2 give 6 - 2 = 4, though the height is 3.7.
    return static_cast<long long>(std::trunc(last)) - static_cast<long long>(std::trunc(first));
}

} // namespace

VCompressedArray::VCompressedArray() : original_rect(0.0, 0.0), roi(0.0, 0.0) {}

VCompressedArray::VCompressedArray(const VArray& cropped_data_in, const VRect& roi_in, const VRect& original_rect_in)
    : original_rect(original_rect_in), roi(roi_in), cropped_data(cropped_data_in)
{
    if (!roi.inq_is_inside_rect(original_rect))
        report_diagnostic("VCompressedArray::VCompressedArray: roi bounding box not included by original box");
    // An angle on the ROI also makes data_fit_roi fail for non-empty data, so those values are
    // dropped below; an angle on the original rectangle alone leaves them in place.
    if (roi.angle != 0.0 || original_rect.angle != 0.0)
        report_diagnostic("VCompressedArray::VCompressedArray: bounding box has a non-zero angle");
    refuse_misfit_data("VCompressedArray");
}

VCompressedArray::VCompressedArray(const VArray& full, const VRect& roi_in)
    : original_rect(full), roi(roi_in), cropped_data(full.inq_sub_image(roi_in))
{
    if (roi.angle != 0.0)
        report_diagnostic("VCompressedArray::VCompressedArray: bounding box of compressed array has a non-zero angle");
    refuse_misfit_data("VCompressedArray");
}

bool VCompressedArray::data_fit_roi() const
{
    const bool empty_roi = roi.width <= 0.0 || roi.height <= 0.0;
    if (cropped_data.is_empty())
        return empty_roi;
    return roi.angle == 0.0 &&
           span(roi.inq_topmost(), roi.inq_bottommost()) == cropped_data.inq_no_rows() &&
           span(roi.inq_leftmost(), roi.inq_rightmost()) == cropped_data.inq_no_cols();
}

void VCompressedArray::refuse_misfit_data(const char* method)
{
    if (data_fit_roi())
        return;
    report_diagnostic("VCompressedArray::%s: data size does not match the roi", method);
    // The rectangles stay as given; with no values left, inq reports and answers 0.0.
    cropped_data.clear();
}

bool VCompressedArray::to_cropped(unsigned row, unsigned col, unsigned layer, int& index) const
{
    const double dr_real = static_cast<double>(row) - roi.inq_topmost();
    const double dc_real = static_cast<double>(col) - roi.inq_leftmost();
    // The comparisons are negated so that NaN is refused too. Differences just above -1 pass
    // because truncation takes them to 0: with a top of 2.5, row 2 gives -0.5 and lands on cropped
    // row 0.
    if (!(dr_real > -1.0) || !(dc_real > -1.0) || !(dr_real < roi.height) || !(dc_real < roi.width))
        return false;
    const int dr = static_cast<int>(dr_real), dc = static_cast<int>(dc_real);
    const int rows = cropped_data.inq_no_rows(), cols = cropped_data.inq_no_cols();
    // A fractional height can let one row too many through the ROI test: top 0 and height 3.5 hold
    // 3 rows, yet row 3 passes 3.0 < 3.5 and is stopped here.
    if (dr < 0 || dc < 0 || dr >= rows || dc >= cols || layer >= static_cast<unsigned>(cropped_data.inq_no_layers()))
        return false;
    // Columns run fastest, then rows, then layers: with 4 rows and 5 columns, cropped row 1,
    // column 2, layer 1 is 2 + (1 + 4) * 5 = 27.
    index = dc + (dr + static_cast<int>(layer) * rows) * cols;
    return true;
}

double VCompressedArray::inq(unsigned row, unsigned col, unsigned layer) const
{
    int index = 0;
    if (!to_cropped(row, col, layer, index)) {
        report_diagnostic("VCompressedArray::inq: index outside of ROI");
        return 0.0;
    }
    return cropped_data(index);
}

void VCompressedArray::set(unsigned row, unsigned col, unsigned layer, double value)
{
    int index = 0;
    if (!to_cropped(row, col, layer, index)) {
        report_diagnostic("VCompressedArray::set: Point outside of image");
        return;
    }
    cropped_data(index) = value;
}

VPoint2D VCompressedArray::inq_roi_origin() const
{
    return VPoint2D(roi.inq_leftmost(), roi.inq_topmost());
}

VRect VCompressedArray::inq_roi_box() const
{
    const VPoint2D top_left = inq_roi_origin();
    const VPoint2D bottom_right(roi.inq_rightmost() - 1.0, roi.inq_bottommost() - 1.0);
    return VRect(top_left, bottom_right);
}

VArray VCompressedArray::decompress() const
{
    if (!(original_rect.width > 0.0))
        return VArray();
    VArray full;
    const int layers = cropped_data.is_empty() ? 1 : cropped_data.inq_no_layers();
    if (!full.zeros(static_cast<int>(original_rect.height), static_cast<int>(original_rect.width), layers))
        return VArray();
    if (roi.width > 0.0 && !cropped_data.is_empty())
        full.set_sub_array(static_cast<int>(roi.inq_topmost()), static_cast<int>(roi.inq_leftmost()), cropped_data);
    return full;
}

bool VCompressedArray::write(VFile& file) const
{
    return file.write(original_rect) && file.write(roi) && cropped_data.Write(file);
}

bool VCompressedArray::read(VFile& file)
{
    *this = VCompressedArray();
    // A failure partway can leave the rectangles filled without their data, so the whole object is
    // reset.
    if (!file.read(original_rect) || !file.read(roi) || !cropped_data.Read(file)) {
        *this = VCompressedArray();
        return false;
    }
    if (!data_fit_roi()) {
        report_diagnostic("VCompressedArray::read: data size does not match the roi");
        *this = VCompressedArray();
        return false;
    }
    return true;
}

} // namespace OrvixVisionLib
