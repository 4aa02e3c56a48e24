/*
 * Maps points, lines and images through the 3 x 3 matrix h and fits that matrix to point pairs.
 * The fitting constructors all go through compute, which hands four pairs to compute_four_points
 * and takes larger sets through a linear estimate, normalisation and an iterative refinement.
 * During the refinement the optimiser base works through inq_cost and compute_gradient, which
 * share h, source_points and target_points with compute, so h holds intermediate values until the
 * normalisation is undone. Image warps shift h to the output rectangle's corner and leave the
 * resampling to VLayerWarp. A failed matrix inverse shows up as an array without nine elements,
 * which is tested before use.
 */
#include "Vision/OrvixVisionLib/Transforms/VTransform2DProj.h"

#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VAllocation.h"
#include "Vision/OrvixVisionLib/Core/VMaths.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Geometry/VQuad.h"
#include "Vision/OrvixVisionLib/Geometry/VRect.h"
#include "Vision/OrvixVisionLib/Transforms/VLayerWarp.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DAff.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace OrvixVisionLib {

namespace {

const char* const aligned_message = "VTransform2DProj::apply -- bounding box must be aligned to axes";
// Name i belongs to element i of h in row order; the XML writer and reader both index this list,
// so its order must stay in step with the matrix layout.
const char* const element_names[9] = {"h11", "h12", "h13", "h21", "h22", "h23", "h31", "h32", "h33"};

VArray identity_matrix()
{
    const double m[9] = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
    return VArray(3, 3, m);
}

// The bottom row 0 0 1 makes w = 1 for every point, so the homography reproduces the affine map.
// Similarities are converted to VTransform2DAff first to use this too.
VArray affine_matrix(const VTransform2DAff& a)
{
    const double m[9] = {a.a11, a.a12, a.x_offset, a.a21, a.a22, a.y_offset, 0.0, 0.0, 1.0};
    return VArray(3, 3, m);
}

// Computes a * b into a new array, so h can be an operand and also receive the result. Both
// operands must hold nine elements, as nothing is checked here.
VArray product(const VArray& a, const VArray& b)
{
    VArray c(3, 3);
    const double* x = a.inq_data_ptr();
    const double* y = b.inq_data_ptr();
    double* z = c.inq_data_ptr();
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) {
            double sum = 0.0;
            for (int j = 0; j < 3; ++j)
                sum += x[3 * r + j] * y[3 * j + k];
            z[3 * r + k] = sum;
        }
    return c;
}

// The loops in this code read nine elements through raw pointers, so a matrix from a caller has to
// pass this test before it becomes h.
bool is_matrix_shape(const VArrayBase& m)
{
    return m.is_square() && m.inq_no_cols() == 3;
}

// An array with no elements passes, which is why compute_four_points tests the element count of
// the inverse before calling this.
bool all_finite(const VArray& a)
{
    for (int i = 0; i < a.inq_no_elements(); ++i)
        if (!std::isfinite(a.inq_data_ptr()[i]))
            return false;
    return true;
}

bool is_2xn(const VArrayBase& a, int n)
{
    return a.inq_no_rows() == 2 && a.inq_no_cols() == n && a.is_2d();
}

// The similarity that moves a 2 x N point set's centroid to the origin and
// scales its mean distance from it to sqrt(2), as a 3 x 3 matrix; the points
// are replaced by their images. A set without spread is only moved.
VArray normalise_points(VArray& points)
{
    const int n = points.inq_no_cols();
    double* x = points.inq_data_ptr();
    double* y = x + n;
    double cx = 0.0, cy = 0.0;
    for (int j = 0; j < n; ++j) {
        cx += x[j];
        cy += y[j];
    }
    cx /= n;
    cy /= n;
    // For the corners of a square from (0, 0) to (20, 20) the centroid is (10, 10), the mean
    // distance 14.14 and the scale 0.1, so (0, 0) becomes (-1, -1). Coincident points have spread
    // 0 and take scale 1, which avoids a division by zero.
    double spread = 0.0;
    for (int j = 0; j < n; ++j)
        spread += std::hypot(x[j] - cx, y[j] - cy);
    spread /= n;
    const double scale = spread > 0.0 && std::isfinite(spread) ? std::sqrt(2.0) / spread : 1.0;
    for (int j = 0; j < n; ++j) {
        x[j] = (x[j] - cx) * scale;
        y[j] = (y[j] - cy) * scale;
    }
    const double m[9] = {scale, 0.0, -scale * cx, 0.0, scale, -scale * cy, 0.0, 0.0, 1.0};
    return VArray(3, 3, m);
}

// The inverse of a matrix made by normalise_points.
VArray inverse_normalisation(const VArray& t)
{
    const double* m = t.inq_data_ptr();
    const double scale = m[0];
    const double inv[9] = {1.0 / scale, 0.0, -m[2] / scale, 0.0, 1.0 / scale, -m[5] / scale, 0.0, 0.0, 1.0};
    return VArray(3, 3, inv);
}

// The matrix divided by its Frobenius norm (kept when that is 0).
void scale_to_unit_norm(VArray& m)
{
    double sum = 0.0;
    for (int i = 0; i < 9; ++i)
        sum += m.inq_data_ptr()[i] * m.inq_data_ptr()[i];
    if (sum > 0.0 && std::isfinite(sum))
        for (int i = 0; i < 9; ++i)
            m.inq_data_ptr()[i] /= std::sqrt(sum);
}

} // namespace

VTransform2DProj::VTransform2DProj() : h(identity_matrix()) {}

// h starts as the identity because compute can return early without assigning it itself. The
// returned bool is dropped here, as in the other fitting constructors.
VTransform2DProj::VTransform2DProj(const VArray& source, const VArray& target) : h(identity_matrix())
{
    compute(static_cast<const VArrayBase&>(source), static_cast<const VArrayBase&>(target));
}

VTransform2DProj::VTransform2DProj(const VArray& matrix) : h(identity_matrix())
{
    if (is_matrix_shape(matrix))
        h = matrix;
}

VTransform2DProj::VTransform2DProj(const VPoint2DVec& source, const VPoint2DVec& target) : h(identity_matrix())
{
    compute(static_cast<const VArrayBase&>(VPoint2D::point_vector_to_array(source)),
            static_cast<const VArrayBase&>(VPoint2D::point_vector_to_array(target)));
}

VTransform2DProj::VTransform2DProj(const VQuad& source, const VQuad& target) : h(identity_matrix())
{
    compute(static_cast<const VArrayBase&>(VArray(source)), static_cast<const VArrayBase&>(VArray(target)));
}

VTransform2DProj::VTransform2DProj(const VRect& source, const VRect& target) : h(identity_matrix())
{
    compute(static_cast<const VArrayBase&>(VPoint2D::point_vector_to_array(source.inq_corners())),
            static_cast<const VArrayBase&>(VPoint2D::point_vector_to_array(target.inq_corners())));
}

VTransform2DProj::VTransform2DProj(const VTransform2DAff& aff) : h(affine_matrix(aff)) {}

VTransform2DProj::VTransform2DProj(const VTransform2DSim& sim) : h(affine_matrix(VTransform2DAff(sim))) {}

VTransform2DProj::VTransform2DProj(double h11, double h12, double h13, double h21, double h22, double h23, double h31,
                                   double h32, double h33)
{
    const double m[9] = {h11, h12, h13, h21, h22, h23, h31, h32, h33};
    h = VArray(3, 3, m);
}

VTransform2DProj& VTransform2DProj::operator=(const VTransform2DAff& aff)
{
    h = affine_matrix(aff);
    return *this;
}

VTransform2DProj& VTransform2DProj::operator=(const VTransform2DSim& sim)
{
    h = affine_matrix(VTransform2DAff(sim));
    return *this;
}

VTransform2DProj::~VTransform2DProj() = default;

void VTransform2DProj::set_identity()
{
    h = identity_matrix();
}

// The comparison is exact, with no tolerance. A multiple such as diag(2, 2, 2) passes, because a
// common factor cancels in the division by w.
bool VTransform2DProj::is_identity() const
{
    const double* m = h.inq_data_ptr();
    return m[0] == m[4] && m[4] == m[8] && m[1] == 0.0 && m[2] == 0.0 && m[3] == 0.0 && m[5] == 0.0 && m[6] == 0.0 &&
           m[7] == 0.0;
}

VPoint2D VTransform2DProj::apply(const VPoint2D& p) const
{
    if (!p.valid)
        return p;
    const double* m = h.inq_data_ptr();
    // With h31 = 0.5 and the rest of H the identity, the point (2, 4) has w = 2 and goes to (1,
    // 2).
    const double w = m[6] * p.x + m[7] * p.y + m[8];
    return VPoint2D((m[0] * p.x + m[1] * p.y + m[2]) / w, (m[3] * p.x + m[4] * p.y + m[5]) / w);
}

// Subtracting the origin after the division equals subtracting origin times the third row before
// it: X / w - ox = (X - ox w) / w. With H the identity and origin (10, 20), p[2] = -10 and p[5] =
// -20, so the point (10, 20) lands on output pixel (0, 0). h itself is not touched.
void VTransform2DProj::shifted_matrix(const VPoint2D& origin, double p[9]) const
{
    const double* m = h.inq_data_ptr();
    for (int c = 0; c < 3; ++c) {
        p[c] = m[c] - origin.x * m[6 + c];
        p[3 + c] = m[3 + c] - origin.y * m[6 + c];
        p[6 + c] = m[6 + c];
    }
}

VImage VTransform2DProj::apply(const VImage& image, const VRect& output) const
{
    // shifted_matrix accounts only for the rectangle's top-left corner, so a rotated rectangle has
    // to be refused; its angle would otherwise be silently ignored.
    if (output.angle != 0.0) {
        report_diagnostic("%s", aligned_message);
        return VImage();
    }
    double p[9];
    shifted_matrix(output.inq_top_left(), p);
    return VLayerWarp::warp_perspective(image, p, round_up(output.height), round_up(output.width));
}

VArray VTransform2DProj::apply(const VArrayBase& image, const VRect& output) const
{
    if (!image.is_three_layer() && !image.is_2d()) {
        report_diagnostic("VTransform2DProj::apply -- size of the image is not appropriate");
        return VArray();
    }
    if (output.angle != 0.0) {
        report_diagnostic("%s", aligned_message);
        return VArray();
    }
    double p[9];
    shifted_matrix(output.inq_top_left(), p);
    return VLayerWarp::warp_perspective(image, p, round_up(output.height), round_up(output.width));
}

cv::Mat VTransform2DProj::apply(const cv::Mat& source, const VRect& output) const
{
    if (output.angle != 0.0) {
        report_diagnostic("%s", aligned_message);
        return cv::Mat(0, 0, source.type());
    }
    const int rows = round_up(output.height);
    const int cols = round_up(output.width);
    // Every refusal returns a 0 x 0 matrix that still carries the source's element type, so
    // callers can test for emptiness.
    if (source.empty() || rows <= 0 || cols <= 0)
        return cv::Mat(0, 0, source.type());
    // The budget is checked before the output is allocated. The cast makes the product 64-bit:
    // 50000 x 50000 is 2.5e9 pixels, more than a 32-bit int holds.
    if (!fits_allocation_budget(static_cast<std::int64_t>(rows) * cols, source.elemSize())) {
        report_diagnostic("VTransform2DProj::apply -- no memory for a %d x %d output\n", rows, cols);
        return cv::Mat(0, 0, source.type());
    }
    double p[9];
    shifted_matrix(output.inq_top_left(), p);
    cv::Mat warped(rows, cols, source.type(), cv::Scalar::all(0));
    if (!VLayerWarp::warp_mat(source, warped, p, true, "VTransform2DProj::apply"))
        return cv::Mat(0, 0, source.type());
    return warped;
}

VXmlNode VTransform2DProj::write_params_to_xml(VXmlDoc& doc, VString) const
{
    VXmlNode node(doc, "VTransform2DProj");
    for (int i = 0; i < 9; ++i)
        node.add_property(element_names[i], h.inq_data_ptr()[i]);
    return node;
}

// Values go straight into the elements of h, so a node holding only some of them leaves a mix of
// new and old ones. The result is true in every case.
bool VTransform2DProj::read_params_from_xml(const VXmlNode& node)
{
    // A missing attribute keeps its element.
    for (int i = 0; i < 9; ++i)
        node.inq_prop_val(element_names[i], h.inq_data_ptr()[i]);
    return true;
}

bool VTransform2DProj::compute(const VArrayBase& source, const VArrayBase& target)
{
    if (!accept_fit_arrays(source, target, 4, "VTransform2DProb::compute -- the data must be in matching 2 x N arrays\n",
                           "VTransform2DProj::compute - need at least 4 data points"))
        return false;
    const int n = source.inq_no_cols();
    // Four pairs give eight equations for the eight degrees of freedom of H, so they are solved
    // directly without least squares or refinement.
    if (n == 4)
        return compute_four_points(source, target);
    // The direct linear estimate: the null direction of the 2N x 9 system.
    const VArray s(source);
    const VArray t(target);
    // Each pair gives two rows, from v w - (h21 x + h22 y + h23) = 0 and (h11 x + h12 y + h13) - u
    // w = 0. For (2, 3) going to (5, 7) they are 0 0 0 -2 -3 -1 14 21 7 and 2 3 1 0 0 0 -10 -15
    // -5. The zeros are not written in the loop, so it relies on the new array starting at zero.
    VArray a(2 * n, 9);
    for (int j = 0; j < n; ++j) {
        const double x = s.inq_data_ptr()[j];
        const double y = s.inq_data_ptr()[n + j];
        const double u = t.inq_data_ptr()[j];
        const double v = t.inq_data_ptr()[n + j];
        double* r0 = a.inq_data_ptr() + 9 * (2 * j);
        double* r1 = r0 + 9;
        r0[3] = -x;
        r0[4] = -y;
        r0[5] = -1.0;
        r0[6] = v * x;
        r0[7] = v * y;
        r0[8] = v;
        r1[0] = x;
        r1[1] = y;
        r1[2] = 1.0;
        r1[6] = -u * x;
        r1[7] = -u * y;
        r1[8] = -u;
    }
    const VArray direction = VArray::solve_minimum_direction(a);
    if (direction.inq_no_elements() != 9) {
        set_identity();
        return false;
    }
    // The direction is H row by row, known only up to sign and scale; both cancel when a point is
    // divided by w.
    h = VArray(3, 3, direction.inq_data_ptr());

    // Refinement of the transfer error. Raw pixel coordinates give entries
    // that differ by orders of magnitude and an ill-conditioned problem, so
    // it runs on both point sets normalised (centroid at the origin, mean
    // distance sqrt(2)): H' = T_t H T_s^-1. T_t is a similarity, so the
    // normalised error is the original one times a constant and has the same
    // optimum. Its outcome leaves the best point the minimiser reached.
    source_points = s;
    target_points = t;
    const VArray t_source = normalise_points(source_points);
    const VArray t_target = normalise_points(target_points);
    h = product(product(t_target, h), inverse_normalisation(t_source));
    // Leaves the mapping as it is, since scale cancels, but gives the optimiser a start whose
    // entries are at most 1 in magnitude.
    scale_to_unit_norm(h);
    set_options(200, -1);
    // H is registered as parameter 0, the index that inq_cost and compute_gradient use. Clearing
    // the parameters afterwards keeps H at index 0 in the next fit on this object.
    add_parameter(h, 0.0);
    optimise();
    clear_parameters();
    // Undoes the normalisation, H = T_t^-1 H' T_s. Until this line h maps normalised points, not
    // the caller's coordinates.
    h = product(product(inverse_normalisation(t_target), h), t_source);
    scale_to_unit_norm(h);
    return true;
}

// Differentiates the cost at the current h, which is not fetched from the optimiser here, so h
// must already hold the point in question, as inq_cost leaves it.
void VTransform2DProj::compute_gradient()
{
    const int n = source_points.inq_no_cols();
    const double* x = source_points.inq_data_ptr();
    const double* t = target_points.inq_data_ptr();
    const double* m = h.inq_data_ptr();
    double g[9] = {};
    for (int j = 0; j < n; ++j) {
        const double px = x[j], py = x[n + j];
        const double w = m[6] * px + m[7] * py + m[8];
        const double u = (m[0] * px + m[1] * py + m[2]) / w;
        const double v = (m[3] * px + m[4] * py + m[5]) / w;
        // The chain rule through the division: du/dh1k = p_k / w and du/dh3k = -u p_k / w, so the
        // third row collects both residuals in ew. With H the identity, (1, 2) and target (0, 2)
        // give eu = 2, ev = 0, ew = -2, adding 2 4 2 to the first row and -2 -4 -2 to the third.
        const double eu = 2.0 * (u - t[j]) / w, ev = 2.0 * (v - t[n + j]) / w;
        const double ew = -(eu * u + ev * v);
        const double p3[3] = {px, py, 1.0};
        for (int k = 0; k < 3; ++k) {
            g[k] += eu * p3[k];
            g[3 + k] += ev * p3[k];
            g[6 + k] += ew * p3[k];
        }
    }
    set_opt_param_gradient(0, VArray(3, 3, g));
}

double VTransform2DProj::inq_cost()
{
    // Copies the optimiser's trial matrix into h first, because apply reads h. Evaluating the cost
    // therefore changes the object's transform.
    inq_opt_param(0, h);
    const int n = source_points.inq_no_cols();
    const double* x = source_points.inq_data_ptr();
    const double* t = target_points.inq_data_ptr();
    double e = 0.0;
    for (int j = 0; j < n; ++j) {
        const VPoint2D q = apply(VPoint2D(x[j], x[n + j]));
        e += (q.x - t[j]) * (q.x - t[j]) + (q.y - t[n + j]) * (q.y - t[n + j]);
    }
    return e;
}

bool VTransform2DProj::compute_from_unit_square(const VArrayBase& corners)
{
    if (!is_2xn(corners, 4)) {
        report_diagnostic("VTransform2DProj::compute_from_unit_square -- input array not correct size");
        return false;
    }
    const VArray p(corners);
    const double* x = p.inq_data_ptr();
    const double* y = x + 4;
    // g and k are h31 and h32, solved by Cramer's rule from the demand that (1, 1) reach column 3;
    // the other three corners fit by construction. Columns (0, 0), (0, 2), (4, 0), (2, 2) give e =
    // 1/4, g = 0, k = 1, and (1, 1) maps to (4/2, 4/2) = (2, 2). A parallelogram gives g = k = 0,
    // an affine map.
    const double e = 1.0 / ((y[2] - y[3]) * (x[1] - x[3]) - (x[2] - x[3]) * (y[1] - y[3]));
    const double g = e * ((x[1] - x[3]) * (y[0] - y[1] - y[2] + y[3]) - (y[1] - y[3]) * (x[0] - x[1] - x[2] + x[3]));
    const double k = e * ((y[2] - y[3]) * (x[0] - x[1] - x[2] + x[3]) - (x[2] - x[3]) * (y[0] - y[1] - y[2] + y[3]));
    const double m[9] = {(g + 1) * x[2] - x[0], (k + 1) * x[1] - x[0], x[0], (g + 1) * y[2] - y[0],
                         (k + 1) * y[1] - y[0], y[0], g, k, 1.0};
    h = VArray(3, 3, m);
    return true;
}

bool VTransform2DProj::compute_to_unit_square(const VArrayBase& corners)
{
    if (!compute_from_unit_square(corners))
        return false;
    // h serves as the work matrix here: a wrong shape leaves it unchanged, but a failed inverse
    // resets it to the identity, since it already holds the forward map.
    const VArray inverse = h.inq_inverse();
    if (inverse.inq_no_elements() != 9) {
        set_identity();
        return false;
    }
    h = inverse;
    return true;
}

bool VTransform2DProj::compute_four_points(const VArrayBase& source, const VArrayBase& target)
{
    // Goes source to unit square to target. Column i of both sets is tied to the same unit corner,
    // so the columns may come in any order as long as both sets use the same one.
    VTransform2DProj from_source;
    VTransform2DProj from_target;
    if (!from_source.compute_from_unit_square(source) || !from_target.compute_from_unit_square(target)) {
        set_identity();
        return false;
    }
    // Three corners of a quad on one line leave no map between the quads.
    const VArray inverse = all_finite(from_source.h) ? from_source.h.inq_inverse() : VArray();
    // Non-finite elements arise when columns 1, 2 and 3 lie on one line, which makes the
    // denominator in compute_from_unit_square 0.
    if (inverse.inq_no_elements() != 9 || !all_finite(inverse) || !all_finite(from_target.h)) {
        report_diagnostic("VTransform2DProj::compute - the points are degenerate\n");
        set_identity();
        return false;
    }
    // The product keeps its own scale; unlike the path for five or more pairs, this one does not
    // bring H to unit norm.
    h = product(from_target.h, inverse);
    return true;
}

// When the matrix has no inverse the result is the identity, with no report from here, so a caller
// cannot tell that case from a true identity by the result alone.
VTransform2DProj VTransform2DProj::inq_inverse() const
{
    const VArray inverse = h.inq_inverse();
    if (inverse.inq_no_elements() != 9)
        return VTransform2DProj();
    return VTransform2DProj(inverse);
}

// If this doubles coordinates and other shifts x by 3, (1, 0) goes to (4, 0) and then to (8, 0).
VTransform2DProj VTransform2DProj::compose(const VTransform2DProj& other) const
{
    return VTransform2DProj(product(h, other.h));
}

VTransform2DProj VTransform2DProj::compose(const VTransform2DAff& other) const
{
    return VTransform2DProj(product(h, affine_matrix(other)));
}

VTransform2DProj VTransform2DProj::compose(const VTransform2DSim& other) const
{
    return VTransform2DProj(product(h, affine_matrix(VTransform2DAff(other))));
}

VPoint2D VTransform2DProj::operator*(const VPoint2D& p) const
{
    return apply(p);
}

// The sums run down the columns of the inverse, which applies its transpose. For a shift of x by
// 5, the line x = 2, (1, 0, -2), becomes (1, 0, -7), that is x = 7. If H has no inverse,
// inq_inverse supplies the identity and the line comes back unchanged.
std::array<double, 3> VTransform2DProj::apply_to_line(const std::array<double, 3>& line) const
{
    const VArray inverse = inq_inverse().h;
    const double* m = inverse.inq_data_ptr();
    return {m[0] * line[0] + m[3] * line[1] + m[6] * line[2], m[1] * line[0] + m[4] * line[1] + m[7] * line[2],
            m[2] * line[0] + m[5] * line[1] + m[8] * line[2]};
}

void VTransform2DProj::set_matrix(const VArray& matrix)
{
    h = is_matrix_shape(matrix) ? matrix : identity_matrix();
}

void VTransform2DProj::normalise()
{
    double sum = 0.0;
    for (int i = 0; i < 9; ++i)
        sum += h.inq_data_ptr()[i] * h.inq_data_ptr()[i];
    const double norm = std::sqrt(sum);
    for (int i = 0; i < 9; ++i)
        h.inq_data_ptr()[i] /= norm;
}

// Compares elements, not mappings: H and 2H move points alike but can differ here. Calling
// normalise on both removes a difference in scale, though not one in sign.
bool VTransform2DProj::is_equal(const VTransform2DProj& other, double tolerance) const
{
    return h.is_equal_within(other.h, tolerance);
}

} // namespace OrvixVisionLib
