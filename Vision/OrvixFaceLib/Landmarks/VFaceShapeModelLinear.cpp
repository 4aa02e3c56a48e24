/*
 * Implements a model in which a shape is a mean plus a weighted sum of modes, placed by rotation,
 * scale and offset. In a fit, inq_parameters has compute_pose map the mean onto the shape, then
 * projects the leftover offsets onto the rotated modes to get the weights b. inq_shape_array runs
 * the other way, so filling, constraining and perturbing are each a fit followed by a rebuild.
 * Pose and b of one fit belong together. Coordinates interleave x and y, modes lie one per row,
 * and consistent checks these sizes before set_model or read stores anything.
 */
#include "Vision/OrvixFaceLib/Landmarks/VFaceShapeModelLinear.h"

#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"

#include <algorithm>
#include <cmath>

namespace OrvixFaceLib {

using OrvixVisionLib::report_diagnostic;
using OrvixVisionLib::VArray;
using OrvixVisionLib::VFile;
using OrvixVisionLib::VPoint2D;
using OrvixVisionLib::VPoint2DVec;
using OrvixVisionLib::VTransform2DSim;

namespace {

// Modes beyond these are not perturbed when a shape is drawn.
constexpr int perturbed_modes = 16;

// An empty array passes, which a model without modes depends on.
bool all_finite(const VArray& a)
{
    const double* p = a.inq_data_ptr();
    for (int i = 0; i < a.inq_no_elements(); ++i)
        if (!std::isfinite(p[i]))
            return false;
    return true;
}

bool is_matrix(const VArray& a, int rows, int cols)
{
    return a.inq_no_rows() == rows && a.inq_no_cols() == cols && a.inq_no_layers() == 1 &&
           a.inq_no_elements() == rows * cols;
}

// Whether the arrays and numbers form a usable model.
bool consistent(const VArray& mean, const VArray& covariance, const VArray& modes, const VArray& eigenvalues,
                int no_training, int kind)
{
    // The mean holds an x and a y per point, so d is even and at least 2. Sizes are settled before
    // the finiteness and sign checks, because the loops there index by them.
    const int d = mean.inq_no_rows();
    if (d < 2 || d % 2 != 0 || !is_matrix(mean, d, 1) || !is_matrix(covariance, d, d))
        return false;
    // A model without modes has empty mode and eigenvalue arrays.
    const int k = eigenvalues.is_empty() ? 0 : eigenvalues.inq_no_rows();
    if (k > d || !(k == 0 ? modes.is_empty() : is_matrix(eigenvalues, k, 1) && is_matrix(modes, k, d)))
        return false;
    if (!all_finite(mean) || !all_finite(covariance) || !all_finite(modes) || !all_finite(eigenvalues))
        return false;
    // Eigenvalues act as variances whose square root is taken, so a negative one would make a
    // clamping bound NaN.
    for (int j = 0; j < k; ++j)
        if (eigenvalues(j) < 0.0)
            return false;
    return no_training >= 0 && kind >= 0 && kind <= 4;
}

VPoint2DVec points_from_column(const VArray& column)
{
    const int n = column.inq_no_elements() / 2;
    VPoint2DVec points(n);
    for (int i = 0; i < n; ++i)
        points[i] = VPoint2D(column(2 * i), column(2 * i + 1));
    return points;
}

} // namespace

bool VFaceShapeModelLinear::set_model(const VArray& mean_in, const VArray& covariance_in, const VArray& modes_in,
                                      const VArray& eigenvalues_in, int no_training_in, int kind_in)
{
    // Nothing is assigned until all the values have passed together, so a refusal leaves the
    // present model as it was.
    if (!consistent(mean_in, covariance_in, modes_in, eigenvalues_in, no_training_in, kind_in)) {
        report_diagnostic("VFaceShapeModelLinear::set_model -- the arrays do not form a shape model\n");
        return false;
    }
    mean = mean_in;
    covariance = covariance_in;
    modes = modes_in;
    eigenvalues = eigenvalues_in;
    no_training = no_training_in;
    kind = kind_in;
    return true;
}

bool VFaceShapeModelLinear::write(VFile& file) const
{
    // read takes the values in this same order, so the two have to change together.
    return file.write(mean) && file.write(covariance) && file.write(modes) && file.write(eigenvalues) &&
           file.write(no_training) && file.write(kind);
}

bool VFaceShapeModelLinear::read(VFile& file)
{
    // Locals take the whole body first: a short file or an inconsistent set returns before a
    // member has changed.
    VArray m, c, p, e;
    int n_training = 0;
    int k = -1;
    if (!(file.read(m) && file.read(c) && file.read(p) && file.read(e) && file.read(n_training) && file.read(k)))
        return false;
    if (!consistent(m, c, p, e, n_training, k)) {
        report_diagnostic("VFaceShapeModelLinear::read -- the stored arrays do not form a shape model\n");
        return false;
    }
    mean = std::move(m);
    covariance = std::move(c);
    modes = std::move(p);
    eigenvalues = std::move(e);
    no_training = n_training;
    kind = k;
    return true;
}

// An empty model refuses every shape, even an empty one. Past this check, callers can index the
// mean by the shape's points.
bool VFaceShapeModelLinear::accepts(const VPoint2DVec& shape, const char* operation) const
{
    if (shape.size() == inq_no_points() && inq_no_points() > 0)
        return true;
    report_diagnostic("VFaceShapeModelLinear::%s -- the shape has %d points, the model %d\n", operation, shape.size(),
                      inq_no_points());
    return false;
}

// The result is a valid loop bound over modes and eigenvalues: a negative request gives 0, one too
// large gives the number of modes.
int VFaceShapeModelLinear::clamped_modes(int k) const
{
    return std::clamp(k, 0, inq_no_modes());
}

// The pose maps the mean into the shape's coordinates, the direction in which inq_mean_transformed
// applies it. A size mismatch or an unlisted mode leaves pose as the caller passed it.
void VFaceShapeModelLinear::compute_pose(const VPoint2DVec& shape, int mode, VTransform2DSim& pose) const
{
    // Resolved before the weighted test, so that a stored align_weighted goes through it too. A
    // stored mode of align_stored would name no method and becomes least squares.
    if (mode == align_stored)
        mode = alignment_mode == align_stored ? align_least_squares : alignment_mode;
    const VPoint2DVec reference = inq_mean_shape();
    if (shape.size() != reference.size())
        return;
    int valid = 0;
    for (int i = 0; i < shape.size(); ++i)
        valid += shape[i].valid ? 1 : 0;
    // The weighted fit is kept for shapes with at most 10 valid points.
    if (mode == align_weighted && valid >= 11)
        mode = align_least_squares;
    switch (mode) {
    case align_least_squares:
        pose.compute(reference, shape);
        break;
    case align_ransac: {
        double left = 0.0, right = 0.0;
        bool first = true;
        for (int i = 0; i < shape.size(); ++i) {
            if (!shape[i].valid)
                continue;
            // The first valid point sets both ends; starting from 0 would stretch the range to the
            // coordinate origin.
            left = first ? shape[i].x : std::min(left, shape[i].x);
            right = first ? shape[i].x : std::max(right, shape[i].x);
            first = false;
        }
        // The tolerance follows the width of the valid points: x from 100 to 300 gives 0.05 * 200
        // = 10.
        pose.compute_robust(reference, shape, 0.05 * (right - left), 500, 40);
        break;
    }
    case align_weighted: {
        VArray weights(shape.size(), 1);
        for (int i = 0; i < shape.size(); ++i)
            weights(i) = shape[i].valid ? 1.0 : 0.0;
        // The nose tip anchors a pose fitted from few points.
        const int anchor = shape.size() == 49 ? 37 : shape.size() == 77 ? 6 : -1;
        // A missing anchor keeps weight 0, otherwise its meaningless position would steer the
        // pose.
        if (anchor >= 0 && shape[anchor].valid)
            weights(anchor) = 5.0;
        pose.compute(reference, shape, weights);
        break;
    }
    default:
        break;
    }
}

VArray VFaceShapeModelLinear::inq_mean_transformed(const VTransform2DSim& pose) const
{
    const int n = inq_no_points();
    VArray result(2 * n, 1);
    // Rotation and scale are folded into c and s. At scale 2 and a quarter turn they are 0 and 2,
    // so mean point (1, 0) lands at (0, 2) plus the offset.
    const double c = pose.scale * std::cos(pose.angle);
    const double s = pose.scale * std::sin(pose.angle);
    for (int i = 0; i < n; ++i) {
        const double x = mean(2 * i), y = mean(2 * i + 1);
        result(2 * i) = c * x - s * y + pose.x_offset;
        result(2 * i + 1) = s * x + c * y + pose.y_offset;
    }
    return result;
}

// Modes are displacements, so they are turned and scaled but get no offset. A last below 0 or past
// the end means the final mode: with 10 modes, first 2 and last -1 give 8 rows, row 0 being mode
// 2. A model without modes gives an empty array.
VArray VFaceShapeModelLinear::inq_modes_transformed(double angle, double scale, int first, int last) const
{
    const int k = inq_no_modes();
    if (last < 0 || last >= k)
        last = k - 1;
    first = std::max(first, 0);
    const int d = mean.inq_no_elements();
    if (last < first)
        return VArray();
    VArray result(last - first + 1, d);
    const double c = scale * std::cos(angle);
    const double s = scale * std::sin(angle);
    for (int j = first; j <= last; ++j)
        for (int i = 0; i < d / 2; ++i) {
            const double x = modes(j, 2 * i), y = modes(j, 2 * i + 1);
            result(j - first, 2 * i) = c * x - s * y;
            result(j - first, 2 * i + 1) = s * x + c * y;
        }
    return result;
}

// The weights in b are in the mean's units, and scale enters through the transformed modes. b must
// hold at least as many values as the clamped k; values beyond the number of modes are ignored.
VArray VFaceShapeModelLinear::inq_shape_array(double x_offset, double y_offset, double scale, double angle,
                                              const double* b, int k) const
{
    VArray result = inq_mean_transformed(VTransform2DSim(angle, scale, x_offset, y_offset));
    k = clamped_modes(k);
    if (k == 0)
        return result;
    const VArray d = inq_modes_transformed(angle, scale, 0, k - 1);
    for (int j = 0; j < k; ++j)
        for (int r = 0; r < result.inq_no_elements(); ++r)
            result(r) += b[j] * d(j, r);
    return result;
}

VArray VFaceShapeModelLinear::inq_shape_array(const VTransform2DSim& pose, const VArray& b) const
{
    return inq_shape_array(pose.x_offset, pose.y_offset, pose.scale, pose.angle, b.inq_data_ptr(),
                           b.inq_no_elements());
}

VArray VFaceShapeModelLinear::inq_shape_array_from_packed(const VArray& packed, int k, bool angle_given) const
{
    // The layout is x offset, y offset, scale, then either the angle or a cosine and sine pair,
    // then the k parameters. With k = 3 that takes 7 or 8 values.
    const int lead = angle_given ? 4 : 5;
    if (k < 0 || packed.inq_no_elements() < lead + k) {
        report_diagnostic("VFaceShapeModelLinear::inq_shape_array_from_packed -- %d values cannot hold %d parameters\n",
                          packed.inq_no_elements(), k);
        return VArray();
    }
    // atan2 needs only the direction of the pair, not unit length: packed(3) = 0 and packed(4) = 2
    // give a quarter turn.
    const double angle = angle_given ? packed(3) : std::atan2(packed(4), packed(3));
    return inq_shape_array(packed(0), packed(1), packed(2), angle, packed.inq_data_ptr() + lead, k);
}

VArray VFaceShapeModelLinear::inq_parameters(const VPoint2DVec& shape, VTransform2DSim& pose, int k,
                                             VArray* distances, int mode) const
{
    if (!accepts(shape, "inq_parameters"))
        return VArray();
    compute_pose(shape, mode, pose);
    k = clamped_modes(k);
    const int n = inq_no_points();
    const VArray placed = inq_mean_transformed(pose);
    // Residuals are brought to the mean's scale but keep the shape's orientation, which is why the
    // modes below are rotated with scale 1. At scale 2, a point 6 to the right of its placed mean
    // leaves 3. A zero scale yields zero residuals instead of a division by zero.
    const double inv_s = pose.scale != 0.0 ? 1.0 / pose.scale : 0.0;
    std::vector<double> r(static_cast<std::size_t>(2 * n), 0.0);
    for (int i = 0; i < n; ++i)
        if (shape[i].valid) {
            r[2 * i] = (shape[i].x - placed(2 * i)) * inv_s;
            r[2 * i + 1] = (shape[i].y - placed(2 * i + 1)) * inv_s;
        }
    VArray b(k, 1);
    // Callers take the number of parameters from the size of b, so no modes has to mean an empty
    // array.
    if (k == 0) {
        b = VArray();
    }
    const VArray d = k > 0 ? inq_modes_transformed(pose.angle, 1.0, 0, k - 1) : VArray();
    // Missing points contribute nothing: their residual entries are 0.
    for (int j = 0; j < k; ++j) {
        // The dot product of residual and mode is the least-squares weight when the modes are
        // orthonormal and no point is missing.
        double sum = 0.0;
        for (int c = 0; c < 2 * n; ++c)
            sum += d(j, c) * r[static_cast<std::size_t>(c)];
        b(j) = sum;
    }
    // Each distance is the part of a point's offset that the k modes do not explain. It is in the
    // mean's units; multiplying by pose.scale gives the shape's.
    if (distances) {
        *distances = VArray(n, 1);
        for (int i = 0; i < n; ++i) {
            if (!shape[i].valid) {
                (*distances)(i) = 0.0;
                continue;
            }
            double rx = 0.0, ry = 0.0;
            for (int j = 0; j < k; ++j) {
                rx += d(j, 2 * i) * b(j);
                ry += d(j, 2 * i + 1) * b(j);
            }
            (*distances)(i) = std::hypot(rx - r[2 * i], ry - r[2 * i + 1]);
        }
    }
    return b;
}

void VFaceShapeModelLinear::fill_missing_points_in_place(VPoint2DVec& shape, int no_modes) const
{
    bool missing = false;
    for (int i = 0; i < shape.size(); ++i)
        missing = missing || !shape[i].valid;
    // Looking for missing points comes first, so a complete shape of another size returns
    // unchanged without a report.
    if (!missing || !accepts(shape, "fill_missing_points"))
        return;
    VTransform2DSim pose;
    // The valid points alone determine the fit. Its parameters are not clamped here, unlike in
    // constrain_shape, so the filled points follow the shape even where it is extreme.
    const VArray b = inq_parameters(shape, pose, no_modes, nullptr, align_stored);
    const VArray rebuilt = inq_shape_array(pose, b);
    for (int i = 0; i < shape.size(); ++i)
        if (!shape[i].valid)
            shape[i] = VPoint2D(rebuilt(2 * i), rebuilt(2 * i + 1));
}

VPoint2DVec VFaceShapeModelLinear::fill_missing_points(const VPoint2DVec& shape, int no_modes) const
{
    VPoint2DVec result(shape);
    fill_missing_points_in_place(result, no_modes);
    return result;
}

void VFaceShapeModelLinear::clamp_parameters(VArray& b, double limit) const
{
    const int k = std::min(b.inq_no_elements(), inq_no_modes());
    for (int j = 0; j < k; ++j) {
        // With eigenvalue 4 and limit 2 the bound is 2 * 2 = 4, so -7 becomes -4 and 3 stays. An
        // eigenvalue of 0 forces its parameter to 0.
        const double bound = limit * std::sqrt(eigenvalues(j));
        if (std::abs(b(j)) > bound)
            b(j) = b(j) < 0.0 ? -bound : bound;
    }
}

VPoint2DVec VFaceShapeModelLinear::constrain_shape(const VPoint2DVec& shape, int no_modes, double limit) const
{
    // A shape of another size comes back as it was, after the report.
    if (!accepts(shape, "constrain_shape"))
        return shape;
    VTransform2DSim pose;
    VArray b = inq_parameters(shape, pose, no_modes, nullptr, align_stored);
    clamp_parameters(b, limit);
    return points_from_column(inq_shape_array(pose, b));
}

VPoint2DVec VFaceShapeModelLinear::inq_perturbed_shape(const VPoint2DVec& shape, int no_modes, double shape_sd,
                                                       double translation_sd, double log_scale_sd,
                                                       double angle_sd) const
{
    if (!accepts(shape, "inq_perturbed_shape"))
        return shape;
    VTransform2DSim pose;
    const VArray b = inq_parameters(shape, pose, no_modes, nullptr, align_stored);
    // The perturbation covers the first 16 modes and the fitted parameters,
    // as far as the model has modes; all 16 draws are taken in order.
    const int k = clamped_modes(std::max(perturbed_modes, b.inq_no_elements()));
    VArray e = VArray::zeros_array(k, 1, 1);
    // Drawing even for modes the model lacks fixes the use of the generator at 20 values per call,
    // 16 here and 4 for the pose, so later draws do not depend on the model's size.
    for (int j = 0; j < perturbed_modes; ++j) {
        const double draw = OrvixVisionLib::random_normal();
        if (j >= k)
            continue;
        const double sd = std::sqrt(eigenvalues(j));
        // The noise stays within half a standard deviation: eigenvalue 4 gives sd 2, and a draw of
        // 1.5 with shape_sd 0.5 gives 1.5, cut to 1.
        e(j) = std::clamp(sd * draw * shape_sd, -0.5 * sd, 0.5 * sd);
    }
    for (int j = 0; j < b.inq_no_elements() && j < k; ++j)
        e(j) += b(j);
    // Clamping the sum rather than the noise keeps the final shape within two standard deviations
    // per mode, even if the fit itself lay outside.
    clamp_parameters(e, 2.0);
    VTransform2DSim moved(pose);
    // Multiplying by the scale makes translation_sd a length in the mean's units, so large and
    // small faces shift in proportion. The order of these four draws decides which value each pose
    // term gets.
    moved.x_offset += OrvixVisionLib::random_normal() * pose.scale * translation_sd;
    moved.y_offset += OrvixVisionLib::random_normal() * pose.scale * translation_sd;
    moved.angle += OrvixVisionLib::random_normal() * angle_sd;
    // The exponential keeps the sign of the scale: a draw of 1 with log_scale_sd 0.1 multiplies it
    // by about 1.105.
    moved.scale *= std::exp(OrvixVisionLib::random_normal() * log_scale_sd);
    return points_from_column(inq_shape_array(moved, e));
}

VPoint2DVec VFaceShapeModelLinear::inq_mean_shape() const
{
    return points_from_column(mean);
}

double VFaceShapeModelLinear::inq_eigenvalue(int j) const
{
    if (j < 0 || j >= inq_no_modes()) {
        report_diagnostic("VFaceShapeModelLinear::inq_eigenvalue -- mode %d out of range\n", j);
        return 0.0;
    }
    return eigenvalues(j);
}

// The returned points are displacements for a parameter of 1, not positions; adding them to the
// mean shape gives a face.
VPoint2DVec VFaceShapeModelLinear::inq_mode_shape(int j) const
{
    if (j < 0 || j >= inq_no_modes()) {
        report_diagnostic("VFaceShapeModelLinear::inq_mode_shape -- mode %d out of range\n", j);
        return VPoint2DVec();
    }
    VPoint2DVec points(inq_no_points());
    for (int i = 0; i < points.size(); ++i)
        points[i] = VPoint2D(modes(j, 2 * i), modes(j, 2 * i + 1));
    return points;
}

// The exponent of a Gaussian over the parameters, with x multiplying every variance: b = 2,
// eigenvalue 4 and x = 1 give -0.5 * 4 / 4 = -0.5. A refused shape has no parameters and so adds
// nothing.
double VFaceShapeModelLinear::inq_parameter_log_term(const VPoint2DVec& shape, int k, double x) const
{
    VTransform2DSim pose;
    const VArray b = inq_parameters(shape, pose, k, nullptr, align_stored);
    double sum = 0.0;
    for (int j = 0; j < b.inq_no_elements(); ++j)
        sum += b(j) * b(j) / (x * eigenvalues(j));
    return -0.5 * sum;
}

// Adds the log determinant of the scaled variances to the exponent. The constant k / 2 * ln(2 pi)
// is left out, so values are comparable for equal k. A refused shape uses no modes and gives 0.
double VFaceShapeModelLinear::inq_log_likelihood(const VPoint2DVec& shape, int k, double x) const
{
    double sum = 0.0;
    const int used = accepts(shape, "inq_log_likelihood") ? clamped_modes(k) : 0;
    for (int j = 0; j < used; ++j)
        sum += std::log(x * eigenvalues(j));
    return inq_parameter_log_term(shape, k, x) - 0.5 * sum;
}

// Accumulates raw sums: mean collects the coordinates and covariance their products, neither
// divided by a count. The first shape fixes the size, and no_training, the modes and the valid
// flags play no part.
void VFaceShapeModelLinear::add_training_shape(const VPoint2DVec& shape)
{
    const int d = 2 * shape.size();
    if (d == 0)
        return;
    if (mean.is_empty()) {
        mean = VArray::zeros_array(d, 1, 1);
        covariance = VArray::zeros_array(d, d, 1);
    } else if (mean.inq_no_elements() != d) {
        report_diagnostic("VFaceShapeModelLinear::add_training_shape -- the shape has %d points, the sums %d\n",
                          shape.size(), mean.inq_no_elements() / 2);
        return;
    }
    std::vector<double> v(static_cast<std::size_t>(d));
    for (int i = 0; i < shape.size(); ++i) {
        v[2 * i] = shape[i].x;
        v[2 * i + 1] = shape[i].y;
    }
    // First coordinates 1 and 3 from two shapes leave mean(0) = 4 and covariance(0, 0) = 1 + 9 =
    // 10. The mean is not subtracted from the products.
    for (int r = 0; r < d; ++r) {
        mean(r) += v[r];
        for (int c = 0; c < d; ++c)
            covariance(r, c) += v[r] * v[c];
    }
}

} // namespace OrvixFaceLib
