/*
 * Learns a mean landmark shape by repeated alignment and averaging, and fits other shapes to it
 * with a similarity transform. Training normalises one shape as the first template; each pass then
 * aligns the shapes to it, averages them and normalises the result into the next template. That
 * template is the state shared by alignment, the XML calls and the accessors, so training or
 * reading comes before aligning. Array input uses all landmarks, while point-vector input leaves
 * invalid ones out of the averages. The static conversions link the three shape layouts and also
 * serve VKProcrustes.
 */
#include "Vision/OrvixVisionLib/Shape/VProcrustes.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <cmath>

namespace OrvixVisionLib {

VProcrustes::VProcrustes(std::vector<VArray>& shapes)
{
    train(shapes);
}

VProcrustes::VProcrustes(const VArray& data)
{
    train(data);
}

// The list is taken by value and moved on, so training realigns its own copy.
VProcrustes::VProcrustes(std::vector<VPoint2DVec> shapes)
{
    train(std::move(shapes));
}

VProcrustes::~VProcrustes() = default;

VXmlNode VProcrustes::write_config_to_xml() const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VProcrustes");
    node.add_property("no_iteration", static_cast<int>(no_iteration));
    return node;
}

VXmlNode VProcrustes::write_params_to_xml(const VString&) const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VProcrustesParams");
    node.add_property("template", template_shape, doc);
    return node;
}

// The result is true even when a negative number is refused, so the return value does not tell
// whether the setting changed.
bool VProcrustes::read_config_from_xml(const VXmlNode& node)
{
    int value = 0;
    if (node.inq_prop_val("no_iteration", value)) {
        if (value < 0)
            report_diagnostic("VProcrustes::read_config_from_xml -- no_iteration %d is negative\n", value);
        else
            no_iteration = static_cast<uint32_t>(value);
    }
    return true;
}

// The result is true with or without a usable template; after a refusal or a missing entry the
// earlier template stays.
bool VProcrustes::read_params_from_xml(const VXmlNode& node)
{
    VPoint2DVec read;
    if (node.inq_prop_val("template", read)) {
        if (read.inq_has_nan() || !VArray(read).inq_is_finite())
            report_diagnostic("VProcrustes::read_params_from_xml -- the template holds values that are not finite\n");
        else
            template_shape = read;
    }
    return true;
}

// Splits interleaved coordinates into an x row and a y row: the column 1, 2, 3, 4, 5, 6 becomes x
// = 1, 3, 5 and y = 2, 4, 6. The row count must be even, because halving drops an odd last row;
// the matrix forms of train and align check this first.
VArray VProcrustes::column_to_shape(const VArray& data, int column)
{
    const int d = data.inq_no_rows() / 2;
    VArray shape(2, d);
    for (int k = 0; k < d; ++k) {
        shape(0, k) = data(2 * k, column);
        shape(1, k) = data(2 * k + 1, column);
    }
    return shape;
}

// Inverse of column_to_shape: landmark k goes to rows 2k and 2k + 1.
VArray VProcrustes::shape_to_column(const VArray& shape)
{
    const int d = shape.inq_no_cols();
    VArray column(2 * d, 1);
    for (int k = 0; k < d; ++k) {
        column(2 * k) = shape(0, k);
        column(2 * k + 1) = shape(1, k);
    }
    return column;
}

VPoint2DVec VProcrustes::array_to_points(const VArray& shape)
{
    VPoint2DVec points;
    for (int k = 0; k < shape.inq_no_cols(); ++k)
        points.append_point(VPoint2D(shape(0, k), shape(1, k)));
    return points;
}

// Copies the coordinates of invalid points too, so the column number stays equal to the landmark
// number.
VArray VProcrustes::points_to_array(const VPoint2DVec& points)
{
    VArray shape(2, points.size());
    for (int k = 0; k < points.size(); ++k) {
        shape(0, k) = points[k].x;
        shape(1, k) = points[k].y;
    }
    return shape;
}

VArray VProcrustes::inq_template_array() const
{
    return points_to_array(template_shape);
}

// For the points (0, 0) and (2, 0) the centre is (1, 0) and the squared distances sum to 2, so the
// result is about (-0.707, 0) and (0.707, 0).
VPoint2DVec VProcrustes::normalise_shape(const VPoint2DVec& shape)
{
    VPoint2DVec result = shape;
    double cx = 0.0;
    double cy = 0.0;
    int n = 0;
    for (int k = 0; k < shape.size(); ++k) {
        if (shape[k].valid) {
            cx += shape[k].x;
            cy += shape[k].y;
            ++n;
        }
    }
    // Leaves before the division by n when no point is valid.
    if (n == 0)
        return result;
    cx /= n;
    cy /= n;
    double ss = 0.0;
    for (int k = 0; k < shape.size(); ++k) {
        if (shape[k].valid)
            ss += (shape[k].x - cx) * (shape[k].x - cx) + (shape[k].y - cy) * (shape[k].y - cy);
    }
    const double s = std::sqrt(ss);
    // Written as a negated comparison so that NaN, for which s > 0 is false, is caught together
    // with 0.
    if (!(s > 0.0) || !std::isfinite(s))
        return result;
    for (int k = 0; k < shape.size(); ++k) {
        if (shape[k].valid)
            result[k] = VPoint2D((shape[k].x - cx) / s, (shape[k].y - cy) / s);
    }
    return result;
}

VArray VProcrustes::normalise_shape(const VArray& shape)
{
    VArray result = shape;
    const int d = shape.inq_no_cols();
    if (d == 0 || shape.inq_no_rows() != 2)
        return result;
    // Each row is centred by itself, which moves the centroid to the origin; the Frobenius norm
    // taken afterwards then measures spread alone and not position.
    for (int r = 0; r < 2; ++r) {
        double mean = 0.0;
        for (int k = 0; k < d; ++k)
            mean += shape(r, k);
        mean /= d;
        for (int k = 0; k < d; ++k)
            result(r, k) -= mean;
    }
    const double norm = result.inq_frobenius_norm();
    if (norm > 0.0 && std::isfinite(norm))
        result /= norm;
    return result;
}

// The transform is computed from the shape to the template and applied to the same shape; the
// argument itself is not changed.
VArray VProcrustes::align_shape(const VArray& shape) const
{
    VTransform2DSim transform;
    transform.compute(shape, inq_template_array());
    return transform.apply(shape);
}

VArray VProcrustes::align(const VArray& shape) const
{
    // Two rows are taken as a single shape before the matrix form is considered. With a
    // one-landmark template, where 2D is also 2, a 2 x N input is therefore handled as one shape
    // of N landmarks.
    if (shape.inq_no_rows() == 2 && shape.is_2d())
        return align_shape(shape);
    const int d = template_shape.size();
    // The test d > 0 refuses matrix input while there is no template; for a template of 5
    // landmarks the matrix needs 10 rows.
    if (d > 0 && shape.is_2d() && shape.inq_no_rows() == 2 * d) {
        VArray result(shape.inq_no_rows(), shape.inq_no_cols());
        for (int i = 0; i < shape.inq_no_cols(); ++i)
            result.set_col(i, shape_to_column(align_shape(column_to_shape(shape, i))));
        return result;
    }
    report_diagnostic("VProcrustes::align -- data must be 2xD or 2D x N\n");
    return VArray();
}

VPoint2DVec VProcrustes::align(const VPoint2DVec& shape) const
{
    VTransform2DSim transform;
    transform.compute(shape, template_shape);
    VPoint2DVec result(shape.size());
    for (int k = 0; k < shape.size(); ++k) {
        if (shape[k].valid)
            result[k] = transform.apply(shape[k]);
    }
    return result;
}

std::vector<VArray> VProcrustes::align(const std::vector<VArray>& shapes) const
{
    std::vector<VArray> result;
    result.reserve(shapes.size());
    for (const VArray& shape : shapes)
        result.push_back(align(shape));
    return result;
}

std::vector<VPoint2DVec> VProcrustes::align(const std::vector<VPoint2DVec>& shapes) const
{
    std::vector<VPoint2DVec> result;
    result.reserve(shapes.size());
    for (const VPoint2DVec& shape : shapes)
        result.push_back(align(shape));
    return result;
}

void VProcrustes::train(std::vector<VArray>& shapes)
{
    if (shapes.empty()) {
        report_diagnostic("VProcrustes::train -- there are no shapes to train on\n");
        return;
    }
    const int d = shapes.front().inq_no_cols();
    // The whole list is checked before the template or a shape is touched, so a refusal leaves
    // both as they were.
    for (const VArray& shape : shapes) {
        if (shape.inq_no_rows() != 2 || shape.inq_no_cols() != d || !shape.is_2d() || d == 0) {
            report_diagnostic("VProcrustes::train -- every shape must be 2 x D with the landmark count of the first\n");
            return;
        }
    }
    // The first shape sets the orientation of the template. With no_iteration at 0 this is the
    // final template and the shapes stay unaligned.
    template_shape = normalise_shape(array_to_points(shapes.front()));
    for (uint32_t pass = 0; pass < no_iteration; ++pass) {
        VArray sum(2, d);
        for (VArray& shape : shapes) {
            // The aligned shape replaces the input, so the next pass refines this alignment rather
            // than starting again from the original.
            shape = align_shape(shape);
            sum += shape;
        }
        // The sum need not be divided by the number of shapes, because normalising takes out that
        // factor. It also returns the template to unit size on each pass, which keeps its scale
        // from drifting.
        template_shape = normalise_shape(array_to_points(sum));
    }
}

void VProcrustes::train(const VArray& data)
{
    if (data.is_empty()) {
        report_diagnostic("VProcrustes::train -- the data matrix is empty\n");
        return;
    }
    if (!data.is_2d() || data.inq_no_rows() % 2 != 0) {
        report_diagnostic("VProcrustes::train -- the data matrix must have 2D rows\n");
        return;
    }
    // Training realigns these copies, so the caller's matrix keeps its values.
    std::vector<VArray> shapes;
    shapes.reserve(static_cast<std::size_t>(data.inq_no_cols()));
    for (int i = 0; i < data.inq_no_cols(); ++i)
        shapes.push_back(column_to_shape(data, i));
    train(shapes);
}

void VProcrustes::train(std::vector<VPoint2DVec> shapes)
{
    if (shapes.empty()) {
        report_diagnostic("VProcrustes::train -- there are no shapes to train on\n");
        return;
    }
    const int d = shapes.front().size();
    std::size_t seed = 0;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        if (shapes[i].size() != d) {
            report_diagnostic("VProcrustes::train -- every shape must have the landmark count of the first\n");
            return;
        }
        // The shape with the most valid points becomes the first template, which gives the other
        // shapes as many landmarks as possible to fit against. The strict comparison keeps the
        // earliest on a tie: valid counts of 4, 6, 6 select index 1.
        if (shapes[i].inq_no_valid_points() > shapes[seed].inq_no_valid_points())
            seed = i;
    }
    template_shape = normalise_shape(shapes[seed]);
    for (uint32_t pass = 0; pass < no_iteration; ++pass) {
        std::vector<double> sx(static_cast<std::size_t>(d), 0.0);
        std::vector<double> sy(static_cast<std::size_t>(d), 0.0);
        // Counts are kept per landmark because a landmark may be valid in some shapes only.
        std::vector<int> counts(static_cast<std::size_t>(d), 0);
        for (VPoint2DVec& shape : shapes) {
            shape = align(shape);
            for (int k = 0; k < d; ++k) {
                if (shape[k].valid) {
                    sx[static_cast<std::size_t>(k)] += shape[k].x;
                    sy[static_cast<std::size_t>(k)] += shape[k].y;
                    ++counts[static_cast<std::size_t>(k)];
                }
            }
        }
        // A landmark valid in no shape keeps its template point.
        VPoint2DVec mean = template_shape;
        for (int k = 0; k < d; ++k) {
            const auto i = static_cast<std::size_t>(k);
            // Here the division is needed, unlike in the array form: landmarks can have different
            // counts, and plain sums would distort the shape. A landmark valid in 2 of 3 shapes
            // with x at 0.1 and 0.3 gets 0.2.
            if (counts[i] > 0)
                mean[k] = VPoint2D(sx[i] / counts[i], sy[i] / counts[i]);
        }
        // Averages over different subsets of shapes can shift the centre and the size, so the mean
        // is normalised again before the next pass aligns to it.
        template_shape = normalise_shape(mean);
    }
}

} // namespace OrvixVisionLib
