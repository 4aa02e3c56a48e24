/*
 * Keeps a rotation about the origin as a 3 x 3 matrix and turns quaternions, rotation vectors,
 * rigid transforms and roughly orthogonal matrices into that one form. Points are mapped by apply,
 * which the array product calls once per column. The matrix is always left 3 x 3 by the array
 * setters and the XML reader, which apply depends on when it indexes the entries. Fitting is left
 * to fit_rotation, after a pair of points has been extended to three.
 */
#include "Vision/OrvixVisionLib/Transforms/VTransform3DRot.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Transforms/VRotation3DQuat.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform3DEuc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <Eigen/Dense>

namespace OrvixVisionLib {

namespace {

// Each place that stores a caller's or a file's array unchanged tests this first; it looks at the
// shape alone, not at whether the matrix is orthonormal.
bool is_rotation_shape(const VArray& r)
{
    return r.inq_no_dims() <= 2 && r.inq_no_rows() == 3 && r.inq_no_cols() == 3;
}

Eigen::MatrixXd to_eigen(const VArray& a)
{
    // The entries are copied one by one through both index operators, so the result does not
    // depend on how either library orders its storage.
    Eigen::MatrixXd m(a.inq_no_rows(), a.inq_no_cols());
    for (int i = 0; i < a.inq_no_rows(); ++i)
        for (int j = 0; j < a.inq_no_cols(); ++j)
            m(i, j) = a(i, j);
    return m;
}

// U V^T of the thin singular value decomposition: the nearest matrix with
// orthonormal rows (or columns).
Eigen::MatrixXd nearest_orthonormal(const Eigen::MatrixXd& m)
{
    // The thin factors make the product come out in the shape of m: for 2 x 3 input U is 2 x 2 and
    // V is 3 x 2, so U V^T is 2 x 3 again.
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(m, Eigen::ComputeThinU | Eigen::ComputeThinV);
    return svd.matrixU() * svd.matrixV().transpose();
}

} // namespace

VTransform3DRot::VTransform3DRot()
{
    set_identity();
}

VTransform3DRot::VTransform3DRot(const VArray& array)
{
    set(array);
}

VTransform3DRot::VTransform3DRot(const VPoint3D& rotation_vector)
{
    rotation_matrix = VRotation3DQuat(rotation_vector).inq_rotation_matrix();
}

VTransform3DRot::VTransform3DRot(const VRotation3DQuat& quaternion)
{
    rotation_matrix = quaternion.inq_rotation_matrix();
}

VTransform3DRot::VTransform3DRot(const VTransform3DEuc& transform)
{
    rotation_matrix = transform.inq_rotation_matrix();
}

void VTransform3DRot::set(const VArray& array)
{
    // Four entries may come as a row or a column, while the rotation vector further down must be a
    // column; a 1 x 3 row reaches the diagnostic and gives the identity.
    if (array.is_vector() && array.inq_largest_dim() == 4) {
        rotation_matrix = VRotation3DQuat(array(0), array(1), array(2), array(3)).inq_rotation_matrix();
        return;
    }
    if (is_rotation_shape(array)) {
        rotation_matrix = array;
        return;
    }
    if (array.is_col_vector() && array.inq_length() == 3) {
        rotation_matrix = VRotation3DQuat(VPoint3D(array(0), array(1), array(2))).inq_rotation_matrix();
        return;
    }
    report_diagnostic("VTransform3DRot::set -- incoming array is not correct size\n");
    set_identity();
}

void VTransform3DRot::set_closest(const VArray& m)
{
    // The shape is settled before anything is written, so a refused matrix leaves the current
    // rotation as it was.
    const bool two_rows = m.inq_no_dims() <= 2 && m.inq_no_rows() == 2 && m.inq_no_cols() == 3;
    const bool two_cols = m.inq_no_dims() <= 2 && m.inq_no_rows() == 3 && m.inq_no_cols() == 2;
    if (!is_rotation_shape(m) && !two_rows && !two_cols) {
        report_diagnostic("VTranform3DEuc::set_closest -- input matrix must be 3x3, 2x3 or 3x2\n");
        return;
    }
    const Eigen::MatrixXd closest = nearest_orthonormal(to_eigen(m));
    Eigen::Matrix3d r;
    if (two_rows) {
        // The two rows are already orthonormal, so their cross product is the unit row that
        // completes a right-handed set. For rows (2, 0, 0) and (0, 3, 0) the pair becomes (1, 0,
        // 0) and (0, 1, 0), and the third row (0, 0, 1).
        r.row(0) = closest.row(0);
        r.row(1) = closest.row(1);
        r.row(2) = r.row(0).cross(r.row(1));
        if (r.determinant() < 0.0)
            r.row(2) = -r.row(2);
    } else if (two_cols) {
        // The same completion by columns, for input that holds the first two columns of a
        // rotation.
        r.col(0) = closest.col(0);
        r.col(1) = closest.col(1);
        r.col(2) = r.col(0).cross(r.col(1));
        if (r.determinant() < 0.0)
            r.col(2) = -r.col(2);
    } else {
        r = closest;
    }
    rotation_matrix = VArray(3, 3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            rotation_matrix(i, j) = r(i, j);
}

VArray VTransform3DRot::operator*(const VArray& points) const
{
    if (points.inq_no_rows() != 3) {
        report_diagnostic("Transform3DRot:: * -- data dimension must be 3\n");
        return VArray();
    }
    // An array with three rows and no columns passes the test above and gives a 3 x 0 result.
    const int n = points.inq_no_cols();
    VArray result(3, n);
    for (int k = 0; k < n; ++k) {
        const VPoint3D p = apply(VPoint3D(points(0, k), points(1, k), points(2, k)));
        result(0, k) = p.x;
        result(1, k) = p.y;
        result(2, k) = p.z;
    }
    return result;
}

VTransform3DRot VTransform3DRot::operator*(const VTransform3DRot& other) const
{
    VTransform3DRot result;
    // The operands are swapped on purpose of the class's convention: a * b applies a first here,
    // whereas the product of two VTransform3DEuc applies the right operand first. Code moved from
    // one class to the other has to reverse its factors.
    result.rotation_matrix = other.rotation_matrix * rotation_matrix;
    return result;
}

VTransform3DRot VTransform3DRot::inq_inverse() const
{
    VTransform3DRot result;
    // Transposing inverts only an orthonormal matrix, and set does not check a 3 x 3 array for
    // that.
    result.rotation_matrix = rotation_matrix.inq_transpose();
    return result;
}

VTransform3DRot VTransform3DRot::random()
{
    const VArray v = VArray::randn_array(3);
    return VTransform3DRot(VPoint3D(v(0), v(1), v(2)));
}

bool VTransform3DRot::inq_equal(const VTransform3DRot& other, double tolerance) const
{
    return rotation_matrix.is_equal_within(other.rotation_matrix, tolerance);
}

void VTransform3DRot::print(const VString& message) const
{
    report_line("%s", message.c_str());
    for (int i = 0; i < 3; ++i)
        report_line("%3.3f %3.3f %3.3f", rotation_matrix(i, 0), rotation_matrix(i, 1), rotation_matrix(i, 2));
}

void VTransform3DRot::set_identity()
{
    rotation_matrix = VArray::eye_array(3);
}

bool VTransform3DRot::is_identity() const
{
    // An exact comparison; a rotation that has gone through products or a fit is better compared
    // by inq_equal with a tolerance.
    return rotation_matrix == VArray::eye_array(3);
}

VPoint3D VTransform3DRot::apply(const VPoint3D& p) const
{
    double q[3];
    for (int i = 0; i < 3; ++i)
        q[i] = rotation_matrix(i, 0) * p.x + rotation_matrix(i, 1) * p.y + rotation_matrix(i, 2) * p.z;
    return VPoint3D(q[0], q[1], q[2]);
}

VXmlNode VTransform3DRot::write_params_to_xml(VXmlDoc& doc) const
{
    VXmlNode node(doc, VString("VTransform3DRot"));
    node.add_property(VString("rotation_matrix"), rotation_matrix, doc);
    return node;
}

bool VTransform3DRot::read_params_from_xml(const VXmlNode& node)
{
    // The read goes into a copy, so a missing property leaves the rotation unchanged, while an
    // array of the wrong shape resets it to the identity.
    VArray rotation = rotation_matrix;
    if (!node.inq_prop_val(VString("rotation_matrix"), rotation))
        return false;
    // An array from a file is checked before the point mapping indexes it.
    if (!is_rotation_shape(rotation)) {
        report_diagnostic("VTransform3DRot::set -- incoming array is not correct size\n");
        set_identity();
        return false;
    }
    rotation_matrix = rotation;
    return true;
}

bool VTransform3DRot::compute(const VArray& source, const VArray& target)
{
    // Two points are enough to pass here, because the branch below makes a third from them.
    if (!accept_fit_arrays(source, target, 2, "VTransform3DRot::compute -- the data must be in matching 3 x N arrays\n",
                           "VTransform3DRot::compute - need at least 3 data points"))
        return false;
    const int n = source.inq_no_cols();
    if (n == 2) {
        // A third point, the pair's sum over 3, ties the pair to the origin.
        VArray a = source, b = target;
        // Centring a pair alone leaves a single direction, and the turn about it would be
        // undetermined. For (3, 0, 0) and (0, 3, 0) the added point is (1, 1, 0), which gives the
        // centred set a second direction. Source and target get their extra point by the same
        // formula, so the three columns still match.
        VArray extra_a(3, 1), extra_b(3, 1);
        for (int i = 0; i < 3; ++i) {
            extra_a(i) = (source(i, 0) + source(i, 1)) / 3.0;
            extra_b(i) = (target(i, 0) + target(i, 1)) / 3.0;
        }
        // The inputs are const and the fit needs the extra column, so it is appended to the local
        // copies.
        a.concat_right(extra_a);
        b.concat_right(extra_b);
        rotation_matrix = fit_rotation(a, b);
        return true;
    }
    rotation_matrix = fit_rotation(source, target);
    return true;
}

} // namespace OrvixVisionLib
