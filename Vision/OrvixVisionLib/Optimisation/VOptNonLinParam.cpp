/*
 * Adapters that present each kind of registered object to the optimiser as a column of
 * unconstrained variables. inq_values maps the object to its variables and set_values maps
 * variables back, so that any step of the minimiser yields a permitted object. Between the two,
 * compute_gradient may store a gradient in the object's own terms, which inq_gradient converts by
 * the chain rule at the object's current contents. An empty result from inq_gradient asks the
 * optimiser for finite differences. Both mappings and the gradient must use the same order of
 * variables.
 */
#include "Vision/OrvixVisionLib/Optimisation/VOptNonLinParam.h"

#include "Vision/OrvixVisionLib/Camera/VCameraIntrinsic.h"
#include "Vision/OrvixVisionLib/Geometry/VPoint2DVec.h"
#include "Vision/OrvixVisionLib/Transforms/VRotation3DQuat.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform2DSim.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform3DEuc.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform3DRot.h"

#include <cmath>

namespace OrvixVisionLib {

namespace {

// A count of 0 gives an empty 0 x 1 column without touching the pointer.
VArray column_of(const double* values, int count)
{
    return count > 0 ? VArray(values, count) : VArray(0, 1);
}

VArray scalar(double x)
{
    return column_of(&x, 1);
}

// The array's elements with w x added element by element (the gradient of
// the quadratic penalty w sum x^2 is 2 w x).
VArray plus_penalty_gradient(const VArray& g, const double* x, int count, double weight)
{
    // Elements missing from g count as 0, so the penalty part is still added. With g = 1, w = 0.5
    // and x = 3 the result is 1 + 2 * 0.5 * 3 = 4.
    VArray r(count, 1);
    for (int i = 0; i < count; ++i)
        r(i) = (i < g.inq_no_elements() ? g(i) : 0.0) + 2.0 * weight * x[i];
    return r;
}

// M . vec(G) for a rotation matrix R: the gradient with respect to the unit
// quaternion q of R of a cost whose gradient with respect to R is G (3 x 3,
// row by row in g). R = Q(q) / N with N = |q|^2.
void quaternion_gradient(const VArray& rotation, const double g[9], double out[4])
{
    double r[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = rotation(i, j);
    VRotation3DQuat q;
    q.set_rotation_matrix(r);
    const double w = q.w, x = q.x, y = q.y, z = q.z;
    const double n = w * w + x * x + y * y + z * z;
    // Row k holds the derivatives of the nine entries of Q, row by row, with respect to w, x, y
    // and z in turn.
    const double dq[4][9] = {
        {2 * w, -2 * z, 2 * y, 2 * z, 2 * w, -2 * x, -2 * y, 2 * x, 2 * w},
        {2 * x, 2 * y, 2 * z, 2 * y, -2 * x, -2 * w, 2 * z, 2 * w, -2 * x},
        {-2 * y, 2 * x, 2 * w, 2 * x, 2 * y, 2 * z, -2 * w, 2 * z, -2 * y},
        {-2 * z, -2 * w, 2 * x, 2 * w, -2 * z, 2 * y, 2 * x, 2 * y, 2 * z},
    };
    const double qk[4] = {w, x, y, z};
    for (int k = 0; k < 4; ++k) {
        double s = 0.0;
        // Quotient rule for Q / N: as dN/dq_k = 2 q_k, each entry's derivative is (dQ - 2 q_k R) /
        // N. At q = (1, 0, 0, 0) the w row cancels to 0, since scaling q does not turn R, and the
        // x component is 2 (g[7] - g[5]).
        for (int e = 0; e < 9; ++e)
            s += (dq[k][e] - 2.0 * qk[k] * r[e / 3][e % 3]) / n * g[e];
        out[k] = s;
    }
}

// Gives the order w, x, y, z, which the set_values methods pass back to the VRotation3DQuat
// constructor.
VArray quaternion_of(const VArray& rotation)
{
    double r[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = rotation(i, j);
    VRotation3DQuat q;
    q.set_rotation_matrix(r);
    const double v[4] = {q.w, q.x, q.y, q.z};
    return VArray(v, 4);
}

} // namespace

// ---- base --------------------------------------------------------------------

VOptNonLinParamBase::~VOptNonLinParamBase() = default;

// This and the overloads below are the answer for a type the adapter does not hold: false, with
// the output untouched. A concrete adapter overrides the one that matches its object.
bool VOptNonLinParamBase::copy_value_to(VArray&) const
{
    return false;
}
bool VOptNonLinParamBase::copy_value_to(double&) const
{
    return false;
}
bool VOptNonLinParamBase::copy_value_to(double*) const
{
    return false;
}
bool VOptNonLinParamBase::copy_value_to(VPoint2DVec&) const
{
    return false;
}
bool VOptNonLinParamBase::copy_value_to(VTransform2DSim&) const
{
    return false;
}
bool VOptNonLinParamBase::copy_value_to(VTransform3DEuc&) const
{
    return false;
}
bool VOptNonLinParamBase::copy_value_to(VTransform3DRot&) const
{
    return false;
}
bool VOptNonLinParamBase::copy_value_to(VCameraIntrinsic&) const
{
    return false;
}

// The length is not checked here; the inq_gradient methods deal with it. A separate flag records
// that a gradient was given, because the scalar adapters read an empty stored array as a
// derivative of 0.
void VOptNonLinParamBase::set_gradient(const VArray& gradient_in)
{
    gradient = gradient_in;
    gradient_set = true;
}

// ---- Double ------------------------------------------------------------------

VArray VOptNonLinParamDouble::inq_values() const
{
    return scalar(target);
}

void VOptNonLinParamDouble::set_values(const VArray& values)
{
    target = values(0);
}

VArray VOptNonLinParamDouble::inq_gradient() const
{
    // Without a stored gradient the empty array sends collect_gradient to forward differences; the
    // other adapters do the same.
    if (!gradient_set)
        return VArray();
    return plus_penalty_gradient(gradient, &target, 1, weight);
}

bool VOptNonLinParamDouble::copy_value_to(double& out) const
{
    out = target;
    return true;
}

// ---- DoublePos -----------------------------------------------------------------

VArray VOptNonLinParamDoublePos::inq_values() const
{
    // The variable is the square root, 3 for a value of 9, so the value must not be negative.
    return scalar(std::sqrt(target));
}

void VOptNonLinParamDoublePos::set_values(const VArray& values)
{
    // Squaring keeps the value at 0 or above whatever step the minimiser takes.
    target = values(0) * values(0);
}

VArray VOptNonLinParamDoublePos::inq_gradient() const
{
    if (!gradient_set)
        return VArray();
    // With a value of 9 and a stored derivative of 0.5 this gives 0.5 * 2 * 3 = 3. At a value of 0
    // the factor is 0, and so is the result.
    return scalar((gradient.is_empty() ? 0.0 : gradient(0)) * 2.0 * std::sqrt(target));
}

bool VOptNonLinParamDoublePos::copy_value_to(double& out) const
{
    out = target;
    return true;
}

// ---- DoubleConstrained ---------------------------------------------------------

VArray VOptNonLinParamDoubleConstrained::inq_values() const
{
    // Inverse of the logistic curve in set_values. For bounds 0 and 10 and a value of 2.5 it gives
    // -log(4 - 1), about -1.1. The value must lie strictly inside the bounds, since at either of
    // them the result is infinite.
    return scalar(-std::log((max - min) / (target - min) - 1.0));
}

void VOptNonLinParamDoubleConstrained::set_values(const VArray& values)
{
    // Maps the whole real line into the range from min to max: -1.1 comes back as 10 / (1 + 3) =
    // 2.5. Far from 0 the curve flattens and the value hardly moves.
    target = min + (max - min) / (1.0 + std::exp(-values(0)));
}

VArray VOptNonLinParamDoubleConstrained::inq_gradient() const
{
    if (!gradient_set)
        return VArray();
    // Recomputes the variable from the value, as the adapter does not keep it. In the example e is
    // 3, so the factor is 10 * 3 / 16 = 1.875, which equals (value - min)(max - value) / (max -
    // min).
    const double y = -std::log((max - min) / (target - min) - 1.0);
    const double e = std::exp(-y);
    return scalar((gradient.is_empty() ? 0.0 : gradient(0)) * (max - min) * e / ((1.0 + e) * (1.0 + e)));
}

bool VOptNonLinParamDoubleConstrained::copy_value_to(double& out) const
{
    out = target;
    return true;
}

// ---- DoublePtr -----------------------------------------------------------------

VArray VOptNonLinParamDoublePtr::inq_values() const
{
    return column_of(target, count);
}

void VOptNonLinParamDoublePtr::set_values(const VArray& values)
{
    // Writes straight into the caller's memory; values must have count elements.
    for (int i = 0; i < count; ++i)
        target[i] = values(i);
}

VArray VOptNonLinParamDoublePtr::inq_gradient() const
{
    if (!gradient_set)
        return VArray();
    return plus_penalty_gradient(gradient, target, count, weight);
}

double VOptNonLinParamDoublePtr::inq_penalty() const
{
    // For the values 2 and 3 and a weight of 0.1 this is 0.1 * 13 = 1.3. inq_gradient adds the
    // matching derivatives, 0.4 and 0.6; the two must change together.
    double s = 0.0;
    for (int i = 0; i < count; ++i)
        s += target[i] * target[i];
    return weight * s;
}

bool VOptNonLinParamDoublePtr::copy_value_to(double* out) const
{
    for (int i = 0; i < count; ++i)
        out[i] = target[i];
    return true;
}

// ---- Array ---------------------------------------------------------------------

VArray VOptNonLinParamArray::inq_values() const
{
    return column_of(target.inq_data_ptr(), target.inq_no_elements());
}

void VOptNonLinParamArray::set_values(const VArray& values)
{
    // Written in place, so the array keeps its shape; the variables are its elements in storage
    // order.
    double* x = target.inq_data_ptr();
    for (int i = 0; i < target.inq_no_elements(); ++i)
        x[i] = values(i);
}

VArray VOptNonLinParamArray::inq_gradient() const
{
    if (!gradient_set)
        return VArray();
    return plus_penalty_gradient(gradient, target.inq_data_ptr(), target.inq_no_elements(), weight);
}

double VOptNonLinParamArray::inq_penalty() const
{
    // Saves the pass over the elements when there is no penalty.
    if (weight == 0.0)
        return 0.0;
    const double* x = target.inq_data_ptr();
    double s = 0.0;
    for (int i = 0; i < target.inq_no_elements(); ++i)
        s += x[i] * x[i];
    return weight * s;
}

bool VOptNonLinParamArray::copy_value_to(VArray& out) const
{
    out = target;
    return true;
}

// ---- ArraySparse -----------------------------------------------------------------

VArray VOptNonLinParamArraySparse::inq_values() const
{
    // The variable is weight times element, so the library's L1 term with coefficient 1 comes to
    // weight times the absolute element: with weight 2 and element -1.5 the variable is -3 and
    // adds 3. This lets arrays of different weights share one L1 range.
    const int n = target.inq_no_elements();
    VArray v(n, 1);
    for (int i = 0; i < n; ++i)
        v(i) = weight * target(i);
    return v;
}

void VOptNonLinParamArraySparse::set_values(const VArray& values)
{
    const int n = target.inq_no_elements();
    VArray x(n, 1);
    // Undoes the scaling, which is why the weight must not be 0.
    for (int i = 0; i < n; ++i)
        x(i) = values(i) / weight;
    target = std::move(x);
}

VArray VOptNonLinParamArraySparse::inq_gradient() const
{
    if (!gradient_set)
        return VArray();
    const int n = target.inq_no_elements();
    VArray g(n, 1);
    // As element = variable / weight, the derivative is divided by the weight: 6 becomes 3 for a
    // weight of 2. The L1 term has no part in it, because the library handles that itself.
    for (int i = 0; i < n; ++i)
        g(i) = (i < gradient.inq_no_elements() ? gradient(i) : 0.0) / weight;
    return g;
}

bool VOptNonLinParamArraySparse::copy_value_to(VArray& out) const
{
    out = target;
    return true;
}

// ---- Proportions -----------------------------------------------------------------

VArray VOptNonLinParamProportions::inq_values() const
{
    // K proportions have K - 1 variables, since their sum is fixed. (0.2, 0.3, 0.5) gives log 1.5
    // and log 2.5. Only ratios count, so the start need not sum to 1, but every entry must be
    // positive.
    const int k = target.inq_no_elements();
    VArray v(k - 1, 1);
    for (int i = 1; i < k; ++i)
        v(i - 1) = std::log(target(i) / target(0));
    return v;
}

void VOptNonLinParamProportions::set_values(const VArray& values)
{
    const int k = target.inq_no_elements();
    VArray p(k, 1);
    double sum = 0.0;
    for (int i = 0; i < k; ++i) {
        // Entry 0 is the reference with exponent 0. The example gives 1, 1.5 and 2.5 with sum 5,
        // and dividing by it returns 0.2, 0.3 and 0.5. The results sum to 1 up to rounding.
        p(i) = std::exp(i == 0 ? 0.0 : values(i - 1));
        sum += p(i);
    }
    for (int i = 0; i < k; ++i)
        p(i) /= sum;
    target = std::move(p);
}

VArray VOptNonLinParamProportions::inq_gradient() const
{
    if (!gradient_set)
        return VArray();
    // dp_i/dz_k = p_i (delta_ik - p_k) for z = (0, y1, ..., yK-1); the
    // variables are z_1 ... z_K-1.
    const int k = target.inq_no_elements();
    VArray r(k - 1, 1);
    // Entry 0 has no variable, so c starts at 1. For proportions (0.2, 0.3, 0.5) and a stored
    // gradient (0, 1, 0) the results are 0.3 * 0.7 = 0.21 and 0.3 * -0.5 = -0.15.
    for (int c = 1; c < k; ++c) {
        double s = 0.0;
        for (int i = 0; i < k; ++i) {
            const double g = i < gradient.inq_no_elements() ? gradient(i) : 0.0;
            s += target(i) * ((i == c ? 1.0 : 0.0) - target(c)) * g;
        }
        r(c - 1) = s;
    }
    return r;
}

bool VOptNonLinParamProportions::copy_value_to(VArray& out) const
{
    out = target;
    return true;
}

// ---- PosDef ----------------------------------------------------------------------

int VOptNonLinParamPosDef::inq_no_values() const
{
    // One variable for each element of the lower triangle, including the diagonal.
    const int n = target.inq_no_rows();
    return n * (n + 1) / 2;
}

VArray VOptNonLinParamPosDef::inq_values() const
{
    // The factor is kept as well as packed, because inq_gradient multiplies by it. An empty factor
    // is packed as zeros.
    factor = target.inq_is_cholesky();
    const int n = target.inq_no_rows();
    VArray v(n * (n + 1) / 2, 1);
    int k = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j)
            v(k++) = factor.is_empty() ? 0.0 : factor(i, j);
    return v;
}

void VOptNonLinParamPosDef::set_values(const VArray& values)
{
    const int n = target.inq_no_rows();
    // Fills the lower triangle row by row, in the order inq_values packed it. For n = 2 the
    // variables 2, 1, 3 give L with rows (2, 0) and (1, 3).
    VArray l(n, n);
    int k = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j)
            l(i, j) = values(k++);
    // The product of L and its transpose is symmetric with no negative eigenvalues for any
    // variables, which is what frees the minimiser from the constraint. The example gives rows (4,
    // 2) and (2, 10). The sum stops at min(i, j) because L is 0 above its diagonal.
    VArray a(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double s = 0.0;
            for (int m = 0; m <= std::min(i, j); ++m)
                s += l(i, m) * l(j, m);
            a(i, j) = s;
        }
    // Factor and target must change together, or inq_gradient would combine the gradient at one
    // matrix with the factor of another.
    factor = std::move(l);
    target = std::move(a);
}

VArray VOptNonLinParamPosDef::inq_gradient() const
{
    if (!gradient_set)
        return VArray();
    // d/dL_pq of sum_ij G_ij (L L^T)_ij = ((G + G^T) L)_pq.
    const int n = target.inq_no_rows();
    VArray r(n * (n + 1) / 2, 1);
    if (factor.inq_no_rows() != n || gradient.inq_no_elements() < n * n)
        return r;
    int k = 0;
    // Uses the same triangle order as the variables. For a 1 x 1 matrix with L = 2 and a stored
    // derivative of 3 this gives (3 + 3) * 2 = 12, the derivative of 3 L^2.
    for (int p = 0; p < n; ++p)
        for (int q = 0; q <= p; ++q) {
            double s = 0.0;
            for (int m = 0; m < n; ++m)
                s += (gradient(p * n + m) + gradient(m * n + p)) * factor(m, q);
            r(k++) = s;
        }
    return r;
}

bool VOptNonLinParamPosDef::copy_value_to(VArray& out) const
{
    out = target;
    return true;
}

// ---- Intrinsic -------------------------------------------------------------------

VArray VOptNonLinParamIntrinsic::inq_values() const
{
    // This order must match the constructor call in set_values.
    const double v[5] = {target.focal_x, target.focal_y, target.centre_x, target.centre_y, target.skew};
    return VArray(v, 5);
}

void VOptNonLinParamIntrinsic::set_values(const VArray& values)
{
    target = VCameraIntrinsic(values(0), values(1), values(2), values(3), values(4));
}

VArray VOptNonLinParamIntrinsic::inq_gradient() const
{
    // The variables are the fields themselves, so the gradient passes through unchanged and must
    // be stored in the order of inq_values.
    return gradient_set ? gradient : VArray();
}

bool VOptNonLinParamIntrinsic::copy_value_to(VCameraIntrinsic& out) const
{
    out = target;
    return true;
}

// ---- 3DEuc -----------------------------------------------------------------------

VArray VOptNonLinParam3DEuc::inq_values() const
{
    // Seven variables: the quaternion as w, x, y, z and then the translation.
    const VArray q = quaternion_of(target.inq_rotation_matrix());
    const VArray t = target.inq_translation_vector();
    const double v[7] = {q(0), q(1), q(2), q(3), t(0), t(1), t(2)};
    return VArray(v, 7);
}

void VOptNonLinParam3DEuc::set_values(const VArray& values)
{
    // The minimiser moves the four components freely, and they are passed on without being
    // normalised here.
    const VRotation3DQuat q(values(0), values(1), values(2), values(3));
    const double t[3] = {values(4), values(5), values(6)};
    target.set(q.inq_rotation_matrix(), VArray(t, 3));
}

VArray VOptNonLinParam3DEuc::inq_gradient() const
{
    if (!gradient_set)
        return VArray();
    VArray r(7, 1);
    // The loops below read up to element 11, so a shorter gradient is not used. The returned
    // column is not empty, so no differences are taken either.
    if (gradient.inq_no_elements() < 12)
        return r;
    // The stored gradient is 3 x 4: [dC/dR | dC/dt].
    double g[9];
    // A row of the stored gradient has four elements, the last for the translation. Entry (1, 2)
    // of the rotation part is therefore element 6 and goes to g[5], while elements 3, 7 and 11 are
    // left for the translation.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            g[i * 3 + j] = gradient(i * 4 + j);
    double q[4];
    quaternion_gradient(target.inq_rotation_matrix(), g, q);
    for (int k = 0; k < 4; ++k)
        r(k) = q[k];
    for (int i = 0; i < 3; ++i)
        r(4 + i) = gradient(i * 4 + 3);
    return r;
}

bool VOptNonLinParam3DEuc::copy_value_to(VTransform3DEuc& out) const
{
    out = target;
    return true;
}

// ---- 2DSim -----------------------------------------------------------------------

VArray VOptNonLinParam2DSim::inq_values() const
{
    const double v[4] = {target.angle, target.scale, target.x_offset, target.y_offset};
    return VArray(v, 4);
}

void VOptNonLinParam2DSim::set_values(const VArray& values)
{
    target.set_params(values(0), values(1), values(2), values(3));
}

VArray VOptNonLinParam2DSim::inq_gradient() const
{
    if (!gradient_set)
        return VArray();
    // Two forms are accepted: four elements are derivatives by field and need no conversion, six
    // or more are derivatives by affine matrix entry and go through the Jacobian below.
    if (gradient.inq_no_elements() == 4)
        return gradient.inq_reshape_to_column();
    VArray r(4, 1);
    if (gradient.inq_no_elements() < 6)
        return r;
    // Rows of the Jacobian of the affine entries (a11 a12 a13 a21 a22 a23)
    // with respect to angle, scale, x and y.
    const double c = std::cos(target.angle), s = std::sin(target.angle), k = target.scale;
    // Follows from a11 = a22 = k c, a21 = k s and a12 = -k s, with a13 and a23 the offsets. At
    // angle 0 and scale 2 the angle derivative is 2 (gradient(3) - gradient(1)) and the scale
    // derivative is gradient(0) + gradient(4).
    const double j[4][6] = {
        {-k * s, -k * c, 0, k * c, -k * s, 0},
        {c, -s, 0, s, c, 0},
        {0, 0, 1, 0, 0, 0},
        {0, 0, 0, 0, 0, 1},
    };
    for (int row = 0; row < 4; ++row) {
        double sum = 0.0;
        for (int e = 0; e < 6; ++e)
            sum += j[row][e] * gradient(e);
        r(row) = sum;
    }
    return r;
}

bool VOptNonLinParam2DSim::copy_value_to(VTransform2DSim& out) const
{
    out = target;
    return true;
}

// ---- PointVec --------------------------------------------------------------------

int VOptNonLinParamPointVec::inq_no_values() const
{
    // Read from the vector at each call, so the number of points must not change during a run, or
    // the offsets of later parameters would shift.
    return 2 * target.size();
}

VArray VOptNonLinParamPointVec::inq_values() const
{
    const int n = target.size();
    VArray v(2 * n, 1);
    // All x come first and then all y: for three points, point 1 has variables 1 and 4. set_values
    // and the 2 x N gradient use the same order.
    for (int i = 0; i < n; ++i) {
        v(i) = target[i].x;
        v(n + i) = target[i].y;
    }
    return v;
}

void VOptNonLinParamPointVec::set_values(const VArray& values)
{
    const int n = target.size();
    for (int i = 0; i < n; ++i)
        target[i] = VPoint2D(values(i), values(n + i));
}

VArray VOptNonLinParamPointVec::inq_gradient() const
{
    return gradient_set ? gradient.inq_reshape_to_column() : VArray();
}

bool VOptNonLinParamPointVec::copy_value_to(VPoint2DVec& out) const
{
    out = target;
    return true;
}

// ---- 3DRot -----------------------------------------------------------------------

VArray VOptNonLinParam3DRot::inq_values() const
{
    // Four variables describe three degrees of freedom; the length of the quaternion is the spare
    // one.
    return quaternion_of(target.inq_rotation_matrix());
}

void VOptNonLinParam3DRot::set_values(const VArray& values)
{
    const VRotation3DQuat q(values(0), values(1), values(2), values(3));
    target.set(q.inq_rotation_matrix());
}

VArray VOptNonLinParam3DRot::inq_gradient() const
{
    if (!gradient_set)
        return VArray();
    VArray r(4, 1);
    // The stored gradient is the 3 x 3 derivative by matrix entry, row by row, so nine elements
    // are needed.
    if (gradient.inq_no_elements() < 9)
        return r;
    double g[9];
    for (int e = 0; e < 9; ++e)
        g[e] = gradient(e);
    double q[4];
    quaternion_gradient(target.inq_rotation_matrix(), g, q);
    for (int k = 0; k < 4; ++k)
        r(k) = q[k];
    return r;
}

bool VOptNonLinParam3DRot::copy_value_to(VTransform3DRot& out) const
{
    out = target;
    return true;
}

} // namespace OrvixVisionLib
