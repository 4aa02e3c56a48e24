/*
 * Holds a rotation matrix and a translation as one rigid transform that can be composed, inverted,
 * fitted, printed and stored as XML. The setters that take arrays and the XML reader check shapes
 * before they assign, so the matrix stays 3 x 3 and the translation 3 x 1, and the mapping loops
 * index them without tests of their own. Only shapes are checked there: a 3 x 3 matrix is stored
 * as given, rotation or not. The seven-parameter form goes through a quaternion both ways, and a
 * fit finds the rotation first because the translation is derived from it.
 */
#include "Vision/OrvixVisionLib/Transforms/VTransform3DEuc.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Transforms/VRotation3DQuat.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform3DRot.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

namespace OrvixVisionLib {

namespace {

// The dimension test keeps out an array with further dimensions whose rows and columns happen to
// be 3 x 3.
bool is_rotation_shape(const VArray& r)
{
    return r.inq_no_dims() <= 2 && r.inq_no_rows() == 3 && r.inq_no_cols() == 3;
}

// A 1 x 3 row is refused; the translation has to be a column for the matrix products and sums
// below.
bool is_translation_shape(const VArray& t)
{
    return t.is_col_vector() && t.inq_no_rows() == 3;
}

// The column means of a 3 x N array (N > 0).
void column_mean(const VArray& a, double mean[3])
{
    // The sum is divided by n, so the caller must guarantee at least one column; compute does so
    // by asking for three points.
    const int n = a.inq_no_cols();
    for (int i = 0; i < 3; ++i) {
        double sum = 0.0;
        for (int k = 0; k < n; ++k)
            sum += a(i, k);
        mean[i] = sum / n;
    }
}

} // namespace

VTransform3DEuc::VTransform3DEuc()
{
    set_identity();
}

VTransform3DEuc::VTransform3DEuc(const VArray& rotation, const VArray& translation)
{
    set(rotation, translation);
}

VTransform3DEuc::VTransform3DEuc(const VArray& rotation, const VPoint3D& translation)
{
    set(rotation, VArray(translation));
}

VTransform3DEuc::VTransform3DEuc(const VArray& params)
{
    set(params);
}

void VTransform3DEuc::set(const VArray& params)
{
    // A row or a column of seven is accepted. For example (1, 0, 0, 0, 5, 6, 7) gives the identity
    // rotation and the translation (5, 6, 7). The two accepted forms cannot be confused, since a
    // vector of seven has either one column or seven, never four.
    if (params.is_vector() && params.inq_largest_dim() == 7) {
        const VRotation3DQuat q(params(0), params(1), params(2), params(3));
        rotation_matrix = q.inq_rotation_matrix();
        translation_vector = VArray(3, 1);
        for (int i = 0; i < 3; ++i)
            translation_vector(i) = params(4 + i);
        return;
    }
    // Only the first layer of a matrix of at least three rows is read.
    if (params.inq_no_cols() == 4 && params.inq_no_rows() >= 3) {
        // A 4 x 4 homogeneous matrix is accepted as well as a 3 x 4 one; its fourth row is neither
        // read nor checked.
        rotation_matrix = VArray(3, 3);
        translation_vector = VArray(3, 1);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                rotation_matrix(i, j) = params(i, j);
            translation_vector(i) = params(i, 3);
        }
        return;
    }
    report_diagnostic("VTransform3DEuc::set -- incoming array is not correct size\n");
    set_identity();
}

void VTransform3DEuc::set(const VArray& rotation, const VArray& translation)
{
    // Both shapes are tested before either member is assigned, so a refused pair never leaves a
    // new rotation beside an old translation.
    if (!is_rotation_shape(rotation) || !is_translation_shape(translation)) {
        report_diagnostic("VTransform3DEuc::set(rotationmatrix, translationvector) -- inputs incorrect size\n");
        set_identity();
        return;
    }
    rotation_matrix = rotation;
    translation_vector = translation;
}

void VTransform3DEuc::set(const VTransform3DRot& rotation)
{
    rotation_matrix = rotation.inq_rotation_matrix();
    // A new VArray serves as the zero vector here, as it does in set_identity and is_identity.
    translation_vector = VArray(3, 1);
}

void VTransform3DEuc::set_rotation_matrix(const VArray& rotation)
{
    // Unlike set, a refusal here keeps the current rotation and translation instead of falling
    // back to the identity.
    if (!is_rotation_shape(rotation)) {
        report_diagnostic("VTransform3DEuc::set_rotation_matrix -- input matrix wrong size\n");
        return;
    }
    rotation_matrix = rotation;
}

VTransform3DRot VTransform3DEuc::inq_rotation() const
{
    return VTransform3DRot(rotation_matrix);
}

VArray VTransform3DEuc::inq_params() const
{
    // The order of the entries matches what set(params) reads. A quaternion and its negative
    // describe the same rotation, so the four values may differ in sign from those once passed in.
    VRotation3DQuat q;
    q.set(rotation_matrix);
    VArray params(7, 1);
    params(0) = q.w;
    params(1) = q.x;
    params(2) = q.y;
    params(3) = q.z;
    for (int i = 0; i < 3; ++i)
        params(4 + i) = translation_vector(i);
    return params;
}

VArray VTransform3DEuc::operator*(const VArray& points) const
{
    if (points.inq_no_rows() != 3) {
        report_diagnostic("VTransform3DEuc::operator * -- not an array of 3D points\n");
        return VArray();
    }
    const int n = points.inq_no_cols();
    VArray result(3, n);
    for (int k = 0; k < n; ++k)
        for (int i = 0; i < 3; ++i)
            result(i, k) = rotation_matrix(i, 0) * points(0, k) + rotation_matrix(i, 1) * points(1, k) +
                           rotation_matrix(i, 2) * points(2, k) + translation_vector(i);
    return result;
}

VTransform3DEuc VTransform3DEuc::operator*(const VTransform3DEuc& other) const
{
    VTransform3DEuc result;
    // From R1 (R2 p + t2) + t1 the rotation is R1 R2 and the translation R1 t2 + t1, so the right
    // operand acts on the point first.
    result.rotation_matrix = rotation_matrix * other.rotation_matrix;
    result.translation_vector = rotation_matrix * other.translation_vector + translation_vector;
    return result;
}

VTransform3DEuc VTransform3DEuc::inq_inverse() const
{
    VTransform3DEuc result;
    result.rotation_matrix = rotation_matrix.inq_transpose();
    result.translation_vector = result.rotation_matrix * translation_vector * -1.0;
    return result;
}

VTransform3DEuc VTransform3DEuc::random()
{
    // The rotation vector is drawn before the translation; swapping the two draws would change the
    // transform obtained from a given generator state.
    const VArray v = VArray::randn_array(3);
    const VArray t = VArray::randn_array(3);
    const VRotation3DQuat q(VPoint3D(v(0), v(1), v(2)));
    return VTransform3DEuc(q.inq_rotation_matrix(), t);
}

bool VTransform3DEuc::operator==(const VTransform3DEuc& other) const
{
    return rotation_matrix == other.rotation_matrix && translation_vector == other.translation_vector;
}

bool VTransform3DEuc::inq_equal(const VTransform3DEuc& other, double tolerance) const
{
    return rotation_matrix.is_equal_within(other.rotation_matrix, tolerance) &&
           translation_vector.is_equal_within(other.translation_vector, tolerance);
}

void VTransform3DEuc::print(const VString& message) const
{
    report_message("%s\n", message.c_str());
    for (int i = 0; i < 3; ++i)
        report_message("%3.3f %3.3f %3.3f   %3.3f\n", rotation_matrix(i, 0), rotation_matrix(i, 1),
                       rotation_matrix(i, 2), translation_vector(i));
}

void VTransform3DEuc::set_identity()
{
    rotation_matrix = VArray::eye_array(3);
    translation_vector = VArray(3, 1);
}

bool VTransform3DEuc::is_identity() const
{
    // The comparison is exact, so a transform multiplied by its own inverse may fail it through
    // rounding; inq_equal against a default transform allows for that.
    return rotation_matrix == VArray::eye_array(3) && translation_vector == VArray(3, 1);
}

VPoint3D VTransform3DEuc::apply(const VPoint3D& p) const
{
    double q[3];
    for (int i = 0; i < 3; ++i)
        q[i] = rotation_matrix(i, 0) * p.x + rotation_matrix(i, 1) * p.y + rotation_matrix(i, 2) * p.z +
               translation_vector(i);
    return VPoint3D(q[0], q[1], q[2]);
}

VXmlNode VTransform3DEuc::write_params_to_xml(VXmlDoc& doc) const
{
    VXmlNode node(doc, VString("VTransform3DEuc"));
    node.add_property(VString("rotation_matrix"), rotation_matrix, doc);
    node.add_property(VString("translation_vector"), translation_vector, doc);
    return node;
}

bool VTransform3DEuc::read_params_from_xml(const VXmlNode& node)
{
    // The copies start from the current values, so nothing in this object changes until the shapes
    // of both arrays have been checked.
    VArray rotation = rotation_matrix;
    VArray translation = translation_vector;
    if (!node.inq_prop_val(VString("rotation_matrix"), rotation))
        return false;
    // A missing translation does not stop the read: the copy still holds the current one, the new
    // rotation is stored, and the result is false.
    const bool translation_read = node.inq_prop_val(VString("translation_vector"), translation);
    // Arrays from a file are checked before the point mapping indexes them.
    if (!is_rotation_shape(rotation) || !is_translation_shape(translation)) {
        set(rotation, translation);
        return false;
    }
    rotation_matrix = rotation;
    translation_vector = translation;
    return translation_read;
}

bool VTransform3DEuc::compute(const VArray& source, const VArray& target)
{
    if (!accept_fit_arrays(source, target, 3, "VTransform3DEuc::compute -- the data must be in matching 3 x N arrays\n",
                           "VTransform3DEuc::compute - need at least 3 data points"))
        return false;
    rotation_matrix = fit_rotation(source, target);
    // With R fixed, the translation with the least squared error is the mean of what the rotation
    // leaves over, so the fit of R must come first. If every target column is its source column
    // plus (1, 2, 3), R is the identity and the mean is (1, 2, 3).
    const VArray residual = target - rotation_matrix * source;
    translation_vector = VArray(3, 1);
    double mean_t[3];
    column_mean(residual, mean_t);
    for (int i = 0; i < 3; ++i)
        translation_vector(i) = mean_t[i];
    return true;
}

} // namespace OrvixVisionLib
