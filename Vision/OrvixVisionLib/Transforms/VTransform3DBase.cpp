/*
 * Supplies the shared part of the 3-D transforms: default answers, list and array forms that end
 * in the virtual single-point mapping or the virtual array fit, and creation by type number or
 * name. It also holds two helpers for fits from matched points, one that refuses unsuitable arrays
 * and one that computes the best rotation. The refusal check has to come before the rotation,
 * which divides by the number of columns.
 */
#include "Vision/OrvixVisionLib/Transforms/VTransform3DBase.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform3DEuc.h"
#include "Vision/OrvixVisionLib/Transforms/VTransform3DRot.h"

namespace OrvixVisionLib {

VTransform3DBase::~VTransform3DBase() = default;

bool VTransform3DBase::is_identity() const
{
    return false;
}

std::vector<VPoint3D> VTransform3DBase::apply(const std::vector<VPoint3D>& points) const
{
    std::vector<VPoint3D> result;
    result.reserve(points.size());
    for (const VPoint3D& p : points)
        result.push_back(apply(p));
    return result;
}

bool VTransform3DBase::compute(const VArray&, const VArray&)
{
    return false;
}

int VTransform3DBase::inq_min_no_points() const
{
    return 0;
}

VArray VTransform3DBase::apply(const VArray& points) const
{
    return VArray(apply(VPoint3D::array_to_point_vector(points)));
}

// Ends in the virtual array fit, so a transform that does not override that one answers false here
// too.
bool VTransform3DBase::compute(const std::vector<VPoint3D>& source, const std::vector<VPoint3D>& target)
{
    return compute(VArray(source), VArray(target));
}

VString VTransform3DBase::type_to_string(int type)
{
    switch (type) {
    case 0: return VString("Rotation");
    case 1: return VString("Euclidean");
    default: return VString("Unknown");
    }
}

// Not a full inverse of type_to_string: "Unknown" comes back as 1. The name form of new_transform
// therefore never returns null.
int VTransform3DBase::string_to_type(const VString& name)
{
    return name.inq_lower() == "rotation" ? 0 : 1;
}

std::unique_ptr<VTransform3DBase> VTransform3DBase::new_transform(int type)
{
    switch (type) {
    case 0: return std::make_unique<VTransform3DRot>();
    case 1: return std::make_unique<VTransform3DEuc>();
    default: return nullptr;
    }
}

std::unique_ptr<VTransform3DBase> VTransform3DBase::new_transform(const VString& name)
{
    return new_transform(string_to_type(name));
}

// Each entry is a separate object owned by the returned vector; a count of zero or less gives an
// empty vector.
std::vector<std::unique_ptr<VTransform3DBase>> VTransform3DBase::new_transform(int type, int count)
{
    std::vector<std::unique_ptr<VTransform3DBase>> transforms;
    for (int i = 0; i < count; ++i)
        transforms.push_back(new_transform(type));
    return transforms;
}

VArray VTransform3DBase::fit_rotation(const VArray& source, const VArray& target)
{
    const int n = source.inq_no_cols();
    VArray ac(3, n), bc(3, n);
    for (int i = 0; i < 3; ++i) {
        double sum_a = 0.0, sum_b = 0.0;
        for (int k = 0; k < n; ++k) {
            sum_a += source(i, k);
            sum_b += target(i, k);
        }
        const double mean_a = sum_a / n, mean_b = sum_b / n;
        for (int k = 0; k < n; ++k) {
            ac(i, k) = source(i, k) - mean_a;
            bc(i, k) = target(i, k) - mean_b;
        }
    }
    // Target times source transposed makes the result turn source onto target; the other order
    // would give the inverse rotation.
    const VArray h = bc * ac.inq_transpose();
    VArray u, s, v;
    h.inq_svd(u, s, v);
    // A proper rotation: when U V^T would reflect (coplanar or noisy sets,
    // among them every set of three points), the singular pair of the
    // smallest value (the last, as the values are sorted) turns the other way.
    if ((u * v).inq_det() < 0.0)
        for (int i = 0; i < 3; ++i)
            u(i, 2) = -u(i, 2);
    return u * v;
}

bool VTransform3DBase::accept_fit_arrays(const VArray& source, const VArray& target, int min_points,
                                         const char* shape_message, const char* count_message)
{
    // The shape is tested first, so the column count is only judged on 3-row arrays of equal size.
    // Two 3 x 2 arrays with min_points 3 get count_message.
    const char* refusal = nullptr;
    if (source.inq_no_dims() > 2 || target.inq_no_dims() > 2 || source.inq_no_rows() != 3 ||
        !source.is_same_size(target))
        refusal = shape_message;
    else if (source.inq_no_cols() < min_points)
        refusal = count_message;
    if (refusal == nullptr)
        return true;
    report_diagnostic("%s", refusal);
    set_identity();
    return false;
}

} // namespace OrvixVisionLib
