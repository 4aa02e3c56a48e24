#pragma once

#include "Vision/OrvixVisionLib/Arrays/VArray.h"

namespace OrvixVisionLib {

class VCameraIntrinsic;
class VPoint2DVec;
class VTransform2DSim;
class VTransform3DEuc;
class VTransform3DRot;

// An adapter between one caller-owned object (the target) and its slice of
// the optimiser's flat variable vector. It packs the target into variables,
// unpacks variables back into the target, pushes a gradient stored in the
// target's own terms through its reparameterisation, and may add a smooth
// penalty to the cost. Constrained targets stay valid for every variable
// vector: positive scalars are squares, bounded scalars logistic functions,
// positive-definite matrices L L^T, proportions a softmax and rotations
// unnormalised quaternions.
//
// Adapters are made by VOptNonLin's add operations and owned by it; the
// targets must outlive the optimiser's use of them. Adapters report nothing:
// the limits of each packing rule are the caller's to respect.
class VOptNonLinParamBase
{
public:
    VOptNonLinParamBase() = default;
    VOptNonLinParamBase(const VOptNonLinParamBase&) = delete;
    VOptNonLinParamBase& operator=(const VOptNonLinParamBase&) = delete;
    virtual ~VOptNonLinParamBase();

    virtual int inq_no_values() const = 0;
    // The target packed into its variables (a column).
    virtual VArray inq_values() const = 0;
    // Writes the variables (a column of inq_no_values entries) into the target.
    virtual void set_values(const VArray& values) = 0;
    // Empty when no gradient was stored for this evaluation; otherwise the
    // gradient with respect to the variables, penalty gradient included.
    virtual VArray inq_gradient() const = 0;
    virtual double inq_penalty() const { return 0.0; }
    virtual int inq_param_type() const = 0;

    // Copies the target into an object of the target's type; false (and the
    // output untouched) when out is of another type.
    virtual bool copy_value_to(VArray& out) const;
    virtual bool copy_value_to(double& out) const;
    virtual bool copy_value_to(double* out) const;
    virtual bool copy_value_to(VPoint2DVec& out) const;
    virtual bool copy_value_to(VTransform2DSim& out) const;
    virtual bool copy_value_to(VTransform3DEuc& out) const;
    virtual bool copy_value_to(VTransform3DRot& out) const;
    virtual bool copy_value_to(VCameraIntrinsic& out) const;

    // Stores a copy of the gradient in the target's own terms.
    void set_gradient(const VArray& gradient_in);
    void clear_gradient() { gradient_set = false; }

    bool sparse = false;
    bool gradient_set = false;
    VArray gradient;
};

// A double with the penalty w x^2.
class VOptNonLinParamDouble final : public VOptNonLinParamBase
{
public:
    VOptNonLinParamDouble(double& target_in, double weight_in) : target(target_in), weight(weight_in) {}
    int inq_no_values() const override { return 1; }
    VArray inq_values() const override;
    void set_values(const VArray& values) override;
    VArray inq_gradient() const override;
    double inq_penalty() const override { return weight * target * target; }
    int inq_param_type() const override { return 0; }
    bool copy_value_to(double& out) const override;

    double& target;
    double weight;
};

// A non-negative double x = y^2.
class VOptNonLinParamDoublePos final : public VOptNonLinParamBase
{
public:
    explicit VOptNonLinParamDoublePos(double& target_in) : target(target_in) {}
    int inq_no_values() const override { return 1; }
    VArray inq_values() const override;
    void set_values(const VArray& values) override;
    VArray inq_gradient() const override;
    int inq_param_type() const override { return 1; }
    bool copy_value_to(double& out) const override;

    double& target;
};

// A double in (min, max): x = min + (max - min) / (1 + e^-y).
class VOptNonLinParamDoubleConstrained final : public VOptNonLinParamBase
{
public:
    VOptNonLinParamDoubleConstrained(double& target_in, double min_in, double max_in)
        : target(target_in), min(min_in), max(max_in)
    {
    }
    int inq_no_values() const override { return 1; }
    VArray inq_values() const override;
    void set_values(const VArray& values) override;
    VArray inq_gradient() const override;
    int inq_param_type() const override { return 2; }
    bool copy_value_to(double& out) const override;

    double& target;
    double min;
    double max;
};

// count consecutive doubles at an address, penalty w sum x^2.
class VOptNonLinParamDoublePtr final : public VOptNonLinParamBase
{
public:
    VOptNonLinParamDoublePtr(double* target_in, int count_in, double weight_in)
        : target(target_in), count(count_in), weight(weight_in)
    {
    }
    int inq_no_values() const override { return count; }
    VArray inq_values() const override;
    void set_values(const VArray& values) override;
    VArray inq_gradient() const override;
    double inq_penalty() const override;
    int inq_param_type() const override { return 3; }
    bool copy_value_to(double* out) const override;

    double* target;
    int32_t count;
    double weight;
};

// The elements of an array in storage order (shape kept), penalty w sum x^2.
class VOptNonLinParamArray final : public VOptNonLinParamBase
{
public:
    VOptNonLinParamArray(VArray& target_in, double weight_in) : target(target_in), weight(weight_in) {}
    int inq_no_values() const override { return target.inq_no_elements(); }
    VArray inq_values() const override;
    void set_values(const VArray& values) override;
    VArray inq_gradient() const override;
    double inq_penalty() const override;
    int inq_param_type() const override { return 4; }
    bool copy_value_to(VArray& out) const override;

    VArray& target;
    double weight;
};

// An array under the optimiser's L1 term: the variables are w x, so the
// library's unit L1 coefficient weighs the elements by w (w must not be 0).
// Unpacking leaves the target a column.
class VOptNonLinParamArraySparse final : public VOptNonLinParamBase
{
public:
    VOptNonLinParamArraySparse(VArray& target_in, double weight_in) : target(target_in), weight(weight_in)
    {
        sparse = true;
    }
    int inq_no_values() const override { return target.inq_no_elements(); }
    VArray inq_values() const override;
    void set_values(const VArray& values) override;
    VArray inq_gradient() const override;
    int inq_param_type() const override { return 4; }
    bool copy_value_to(VArray& out) const override;

    VArray& target;
    double weight;
};

// K positive proportions summing to 1 as the softmax of (0, y1, ..., yK-1).
class VOptNonLinParamProportions final : public VOptNonLinParamBase
{
public:
    explicit VOptNonLinParamProportions(VArray& target_in) : target(target_in) {}
    int inq_no_values() const override { return target.inq_no_elements() - 1; }
    VArray inq_values() const override;
    void set_values(const VArray& values) override;
    VArray inq_gradient() const override;
    int inq_param_type() const override { return 5; }
    bool copy_value_to(VArray& out) const override;

    VArray& target;
};

// A symmetric positive-definite n x n matrix A = L L^T; the variables are the
// lower triangle of L row by row. The current factor is kept.
class VOptNonLinParamPosDef final : public VOptNonLinParamBase
{
public:
    explicit VOptNonLinParamPosDef(VArray& target_in) : target(target_in) {}
    int inq_no_values() const override;
    VArray inq_values() const override;
    void set_values(const VArray& values) override;
    VArray inq_gradient() const override;
    int inq_param_type() const override { return 6; }
    bool copy_value_to(VArray& out) const override;

    VArray& target;
    // Packing computes the factor, so the packing query updates it.
    mutable VArray factor;
};

// The five intrinsic values of a pinhole camera in stored order.
class VOptNonLinParamIntrinsic final : public VOptNonLinParamBase
{
public:
    explicit VOptNonLinParamIntrinsic(VCameraIntrinsic& target_in) : target(target_in) {}
    int inq_no_values() const override { return 5; }
    VArray inq_values() const override;
    void set_values(const VArray& values) override;
    VArray inq_gradient() const override;
    int inq_param_type() const override { return 7; }
    bool copy_value_to(VCameraIntrinsic& out) const override;

    VCameraIntrinsic& target;
};

// A rigid 3-D transform as (qw, qx, qy, qz, tx, ty, tz).
class VOptNonLinParam3DEuc final : public VOptNonLinParamBase
{
public:
    explicit VOptNonLinParam3DEuc(VTransform3DEuc& target_in) : target(target_in) {}
    int inq_no_values() const override { return 7; }
    VArray inq_values() const override;
    void set_values(const VArray& values) override;
    VArray inq_gradient() const override;
    int inq_param_type() const override { return 8; }
    bool copy_value_to(VTransform3DEuc& out) const override;

    VTransform3DEuc& target;
};

// A 2-D similarity as (angle, scale, x_offset, y_offset).
class VOptNonLinParam2DSim final : public VOptNonLinParamBase
{
public:
    explicit VOptNonLinParam2DSim(VTransform2DSim& target_in) : target(target_in) {}
    int inq_no_values() const override { return 4; }
    VArray inq_values() const override;
    void set_values(const VArray& values) override;
    VArray inq_gradient() const override;
    int inq_param_type() const override { return 9; }
    bool copy_value_to(VTransform2DSim& out) const override;

    VTransform2DSim& target;
};

// N points as x0 ... xN-1, y0 ... yN-1.
class VOptNonLinParamPointVec final : public VOptNonLinParamBase
{
public:
    explicit VOptNonLinParamPointVec(VPoint2DVec& target_in) : target(target_in) {}
    int inq_no_values() const override;
    VArray inq_values() const override;
    void set_values(const VArray& values) override;
    VArray inq_gradient() const override;
    int inq_param_type() const override { return 10; }
    bool copy_value_to(VPoint2DVec& out) const override;

    VPoint2DVec& target;
};

// A 3-D rotation as an unnormalised quaternion (qw, qx, qy, qz).
class VOptNonLinParam3DRot final : public VOptNonLinParamBase
{
public:
    explicit VOptNonLinParam3DRot(VTransform3DRot& target_in) : target(target_in) {}
    int inq_no_values() const override { return 4; }
    VArray inq_values() const override;
    void set_values(const VArray& values) override;
    VArray inq_gradient() const override;
    int inq_param_type() const override { return 11; }
    bool copy_value_to(VTransform3DRot& out) const override;

    VTransform3DRot& target;
};

} // namespace OrvixVisionLib
