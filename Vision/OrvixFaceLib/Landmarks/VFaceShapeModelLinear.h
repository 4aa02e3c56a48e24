#pragma once

#include "Vision/OrvixFaceLib/Landmarks/VFaceShapeModelBase.h"
#include "Vision/OrvixVisionLib/Arrays/VArray.h"

namespace OrvixVisionLib {
class VTransform2DSim;
}

namespace OrvixFaceLib {

class VFaceFinderBase;

// A principal-component model of one point layout: mean shape m (2n x 1,
// x0, y0, x1, ...), modes P (one per row, by decreasing eigenvalue) and their
// eigenvalues. A pose (t, s, a) places the model frame in the image:
// p -> s R(a) p + t. Operations asked for more modes than stored use all
// stored modes; a shape whose point count differs from the model's is
// reported and left as it is.
class VFaceShapeModelLinear : public VFaceShapeModelBase
{
public:
    // Point layout and purpose of a model.
    enum Kind : int { kind_77 = 0, kind_49 = 1, kind_error_a = 2, kind_error_b = 3, kind_51 = 4 };

    VFaceShapeModelLinear() = default;
    VFaceShapeModelLinear(const VFaceShapeModelLinear&) = default;
    VFaceShapeModelLinear& operator=(const VFaceShapeModelLinear&) = default;
    VFaceShapeModelLinear(VFaceShapeModelLinear&&) = default;
    VFaceShapeModelLinear& operator=(VFaceShapeModelLinear&&) = default;
    ~VFaceShapeModelLinear() = default;

    OrvixVisionLib::VPoint2DVec fill_missing_points(const OrvixVisionLib::VPoint2DVec& shape,
                                                    int no_modes) const override;
    OrvixVisionLib::VPoint2DVec constrain_shape(const OrvixVisionLib::VPoint2DVec& shape, int no_modes,
                                                double limit) const override;
    bool write(OrvixVisionLib::VFile& file) const override;
    // mean, covariance, modes, eigenvalues, no_training, kind: refused unless
    // the sizes agree (2n x 1, 2n x 2n, k x 2n with k <= 2n, k x 1), every
    // value is finite, the eigenvalues are not negative and kind is 0-4.
    bool read(OrvixVisionLib::VFile& file) override;
    int inq_model_type() const override { return linear; }
    OrvixVisionLib::VPoint2DVec inq_perturbed_shape(const OrvixVisionLib::VPoint2DVec& shape, int no_modes,
                                                    double shape_sd, double translation_sd, double log_scale_sd,
                                                    double angle_sd) const override;
    int inq_no_points() const override { return mean.inq_no_elements() / 2; }
    int inq_no_modes() const { return eigenvalues.inq_no_elements(); }

    // Model data set directly (by the builder and the tests): refused, with
    // a report, unless the sizes and values are those read accepts.
    bool set_model(const OrvixVisionLib::VArray& mean_in, const OrvixVisionLib::VArray& covariance_in,
                   const OrvixVisionLib::VArray& modes_in, const OrvixVisionLib::VArray& eigenvalues_in,
                   int no_training_in, int kind_in);

    // Estimates the pose of the shape relative to the mean by the alignment
    // mode (3: the stored mode); any other mode leaves the pose as passed.
    void compute_pose(const OrvixVisionLib::VPoint2DVec& shape, int mode, OrvixVisionLib::VTransform2DSim& pose) const;
    // The projection: the pose by compute_pose, then the first k parameters
    // of the shape's residual over its valid points. distances, when given,
    // receives each point's distance (model units) to its reconstruction, 0
    // at missing points.
    OrvixVisionLib::VArray inq_parameters(const OrvixVisionLib::VPoint2DVec& shape,
                                          OrvixVisionLib::VTransform2DSim& pose, int k,
                                          OrvixVisionLib::VArray* distances, int mode) const;
    OrvixVisionLib::VArray inq_mean_transformed(const OrvixVisionLib::VTransform2DSim& pose) const;
    // Rows first to last (-1: the last) of the modes, each pair turned by the
    // angle and scaled.
    OrvixVisionLib::VArray inq_modes_transformed(double angle, double scale, int first, int last) const;
    // The mean placed by the pose plus the first k modes weighted by b.
    OrvixVisionLib::VArray inq_shape_array(double x_offset, double y_offset, double scale, double angle,
                                           const double* b, int k) const;
    OrvixVisionLib::VArray inq_shape_array(const OrvixVisionLib::VTransform2DSim& pose,
                                           const OrvixVisionLib::VArray& b) const;
    // x_offset, y_offset, scale, then the angle (angle_given) or a pair
    // (c, d) with angle atan2(d, c), then k parameters.
    OrvixVisionLib::VArray inq_shape_array_from_packed(const OrvixVisionLib::VArray& packed, int k,
                                                       bool angle_given) const;
    OrvixVisionLib::VPoint2DVec inq_mean_shape() const;
    double inq_eigenvalue(int j) const;
    OrvixVisionLib::VPoint2DVec inq_mode_shape(int j) const;
    // -1/2 sum b_j^2 / (x lambda_j) over the first k parameters.
    double inq_parameter_log_term(const OrvixVisionLib::VPoint2DVec& shape, int k, double x) const;
    // The log term plus -1/2 sum ln(x lambda_j).
    double inq_log_likelihood(const OrvixVisionLib::VPoint2DVec& shape, int k, double x) const;
    // Each b_j into [-limit sqrt(lambda_j), limit sqrt(lambda_j)].
    void clamp_parameters(OrvixVisionLib::VArray& b, double limit) const;
    // Raw sums for a builder: v added to mean and v v^T to covariance (the
    // first shape sets the sizes; another size is reported and ignored).
    void add_training_shape(const OrvixVisionLib::VPoint2DVec& shape);
    void fill_missing_points_in_place(OrvixVisionLib::VPoint2DVec& shape, int no_modes) const;

    const OrvixVisionLib::VArray& inq_mean() const { return mean; }
    const OrvixVisionLib::VArray& inq_modes() const { return modes; }
    const OrvixVisionLib::VArray& inq_eigenvalues() const { return eigenvalues; }
    const OrvixVisionLib::VArray& inq_covariance() const { return covariance; }

    OrvixVisionLib::VArray covariance;
    OrvixVisionLib::VArray mean;
    OrvixVisionLib::VArray modes;
    OrvixVisionLib::VArray eigenvalues;
    int no_training = 0;
    int kind = kind_77;
    // Used only while an error model is built; not stored.
    std::shared_ptr<VFaceFinderBase> face_finder;
    // Per point or coordinate, the training shapes in which it was valid;
    // filled while building; not stored.
    OrvixVisionLib::VArray valid_counts;

private:
    // The shape has the model's point count (else reported with the caller's
    // name).
    bool accepts(const OrvixVisionLib::VPoint2DVec& shape, const char* operation) const;
    int clamped_modes(int k) const;
};

} // namespace OrvixFaceLib
